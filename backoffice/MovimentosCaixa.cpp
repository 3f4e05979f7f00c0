/*
 * Implements the interface through which the sale side opens the withdrawal and expense forms.
 * Each call builds its own form, fills it, runs it modally and destroys it on return, so nothing
 * carries over from one call to the next.
 */
#include "backoffice/MovimentosCaixa.h"

#include "backoffice/uFormDespesa.h"
#include "backoffice/uFormSangria.h"
#include "core/OperatorSeam.h"

#include <QLabel>
#include <memory>

namespace {

class TMovimentosCaixa : public IMovimentosCaixa {
public:
    void Sangria(TCaixaVenda& caixa, const TImpressoraCaixa& impressora, int usuario, int vendedor,
                 const QString& textoVendedor) override
    {
        const auto f = std::make_unique<TFormSangria>(caixa, impressora, usuario);
        f->vVendedor = vendedor;
        f->LabelVendedor->setText(textoVendedor);
        kv::execModal(f.get());
    }

    bool Despesa(const QString& titulo, const QString& textoVendedor,
                 const std::vector<std::pair<int, QString>>& clientes, TEntradaDespesa& entrada) override
    {
        const auto f = std::make_unique<TFormDespesa>();
        f->DefinirTitulo(titulo);
        f->LabelVendedor->setText(textoVendedor);
        f->CarregarClientes(clientes);
        if (kv::execModal(f.get()) != QDialog::Accepted)
            return false;
        // Copied only on acceptance: after a cancel, the caller's entrada still holds what it held
        // before.
        entrada = f->Entrada();
        return true;
    }
};

} // namespace

namespace kv::retaguarda {

void registrarMovimentosCaixa()
{
    // Static because the sale side receives its address, which must stay valid after this function
    // returns.
    static TMovimentosCaixa movimentos;
    kv::venda::registrarMovimentosCaixa(&movimentos);
}

} // namespace kv::retaguarda
