/*
 * Wires the voucher tender to the station: its database, permissions, identification dialog,
 * messages and the tender screen's balance. MostrarIdentificacao adapts the shared dialog to one
 * of three modes, runs it and copies its fields out, while clearing it is a separate hook that the
 * tender calls when it is done. The tender is a static object holding pointers to the station's
 * pieces, so those must outlive its use. It shares the station's discount object, through which a
 * customer's price table changes the sale.
 */
#include "payment/ValeVenda.h"

#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormLogin.h"
#include "core/uFuncoes.h"
#include "payment/DescontoVenda.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/VendaTela.h"
#include "sale/uFormIdentificaCliente.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <vector>

namespace {

std::optional<TIdentificacaoVale> MostrarIdentificacao(TFormIdentificaCliente* f, TModoIdentificacao modo)
{
    if (!f)
        return std::nullopt;
    const bool consumidor = modo == TModoIdentificacao::Consumidor;
    const bool vale = modo == TModoIdentificacao::Vale;
    // The dialog is resident and the sale screen uses it too: it gets back
    // the caption, mode and fields it had once this use is over.
    QWidget* const ajustaveis[] = {f->Label4,   f->Label5,        f->EditHodometro,     f->EditPlaca,
                                   f->lbVale,   f->EditVale,      f->PanelEndereco,     f->btnPesquisaCliente};
    std::vector<bool> visiveis;
    // isHidden gives each widget's own setting; isVisible would be false for all of them while the
    // dialog is closed, and restoring from it would hide everything.
    for (QWidget* w : ajustaveis)
        visiveis.push_back(!w->isHidden());
    const QString tituloAntes = f->windowTitle();
    const QString tipoAntes = f->vTipoOperacao;
    f->setWindowTitle(consumidor ? S("Identificação do Consumidor") : S("Identificação de Cliente"));
    // These four show in every mode. The voucher field appears only for Vale, and the address
    // panel and customer search disappear only for Consumidor.
    for (QWidget* w : std::initializer_list<QWidget*>{f->Label4, f->Label5, f->EditHodometro, f->EditPlaca})
        w->setVisible(true);
    f->lbVale->setVisible(vale);
    f->EditVale->setVisible(vale);
    f->PanelEndereco->setVisible(!consumidor);
    f->btnPesquisaCliente->setVisible(!consumidor);
    f->vTipoOperacao = consumidor ? S("C") : QString();
    const bool ok = kv::execModal(f) == QDialog::Accepted;
    // Restored before the result is examined, so a cancelled dialog is put back too. The
    // visibility list is matched to the widgets by index, so both must keep the same order.
    f->setWindowTitle(tituloAntes);
    f->vTipoOperacao = tipoAntes;
    for (size_t i = 0; i < visiveis.size(); ++i)
        ajustaveis[i]->setVisible(visiveis[i]);
    if (!ok)
        return std::nullopt;
    // The fields are still filled after the dialog closes. The customer id and the due-day values
    // are members of the dialog itself, not part of Campos.
    const TCamposIdentificacao c = f->Campos();
    TIdentificacaoVale d;
    d.ID_CLIENTE = f->FIDCliente;
    d.CPF_CNPJ = c.CNPJ;
    d.NOME = c.Nome;
    d.ENDERECO = c.Endereco;
    d.NUMERO = c.Numero;
    d.COMPLEMENTO = c.Complemento;
    d.BAIRRO = c.Bairro;
    d.CEP = c.CEP;
    d.UF = c.UF;
    d.CIDADE = c.Cidade;
    d.CODMUN = c.CMun;
    d.PLACA = c.Placa;
    d.HODOMETRO = c.Hodometro;
    d.VALE = c.Vale;
    d.FDiaVenc = f->FDiaVenc;
    d.FDIAS = f->FDIAS;
    return d;
}

bool FlagPerfilCodigo(kv::db::Connection& loja, int perfil, const QString& flag)
{
    // Only the two release flags are ever asked for.
    const QString coluna = flag == S("FLAG_LIBERADEV") ? S("FLAG_LIBERADEV") : S("FLAG_LIBERALIM");
    // Only "S" grants, in either case and with blanks around it ignored; a null or empty column
    // refuses.
    return loja.scalar(S("select ") + coluna + S(" from PERFIL where CODIGO = :p"), {{S("p"), perfil}})
               .toString()
               .trimmed()
               .toUpper() == S("S");
}

} // namespace

void RegistrarValeVenda(const TServicosPagamento& s, TFormConfirmaPG* tela)
{
    static TValeVenda v;
    if (!s.ok())
        return;
    kv::db::Connection* loja = s.loja;
    v.Loja = loja;
    v.Tabela = &DescontoVendaEstacao();
    v.Serial = [s] { return s.Serie(); };
    // ok() has already ensured that valores and servicos are set, so neither is tested here.
    v.DataVenda = [s] { return s.valores->vDataECF.isValid() ? s.valores->vDataECF : s.servicos->DataHoje(); };
    IVendaTela* venda = s.venda;
    // The dialog is fetched at each use and may be null, which MostrarIdentificacao treats as a
    // cancelled identification.
    const auto dialogo = [venda] { return venda ? venda->DialogoIdentificacao() : nullptr; };
    v.Identificar = [dialogo](TModoIdentificacao modo) { return MostrarIdentificacao(dialogo(), modo); };
    // A leftover customer id would be copied into the next identification, so it is zeroed along
    // with the fields.
    v.LimparDialogo = [dialogo] {
        if (TFormIdentificaCliente* f = dialogo()) {
            f->FIDCliente = 0;
            f->LimparCampos();
        }
    };
    // Without a company row each flag reads as off, and the tender then skips the check that
    // depends on it.
    v.FlagEmpresa = [empresa = s.contribuinte](const QString& flag) {
        return empresa && !empresa->isEmpty() && empresa->value(0, flag).toString().trimmed().toUpper() == S("S");
    };
    v.FlagPerfil = [loja, permissoes = s.permissoes](int usuario, const QString& flag) {
        return FlagPerfilCodigo(*loja, permissoes->RetornaPerfilUsuario(usuario), flag);
    };
    // A cancelled login gives nullopt and a profile without the flag gives false; the tender words
    // the two refusals differently.
    v.LiberacaoOutroUsuario = [loja, permissoes = s.permissoes](const QString& flag) -> std::optional<bool> {
        const std::unique_ptr<TFormLogin> login(new TFormLogin(permissoes->Login));
        if (kv::execModal(login.get()) != QDialog::Accepted)
            return std::nullopt;
        return FlagPerfilCodigo(*loja, login->sqlUsuario.value(S("ID_PERFIL")).toInt(), flag);
    };
    v.Mensagem = [](const QString& m, const QString& titulo, bool erro) {
        TExec::ShowMess(m, titulo, {S("OK")}, erro ? TExec::MessError : TExec::MessAviso);
    };
    // A destroyed screen reports 0, which after a price table makes the tender refuse the charge.
    v.SaldoAtual = [pg = QPointer<TFormConfirmaPG>(tela)] { return pg ? pg->FSaldo() : 0.0; };
    kv::pagamento::registrarVale(&v);
}
