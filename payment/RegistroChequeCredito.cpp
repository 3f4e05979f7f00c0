/*
 * Wires the cheque and credit tenders to the station's services and registers both for payment and
 * for the closing writes. They are static objects, so the registered pointers outlive this call;
 * calling again replaces the hooks in the same two objects.
 */
#include "payment/ChequeVenda.h"
#include "payment/CreditoVenda.h"
#include "payment/uFormCredito.h"

#include "core/OperatorSeam.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/Texto.h"

void RegistrarChequeCredito(const TServicosPagamento& s)
{
    static TChequeVenda cheque;
    static TCreditoVenda credito;
    cheque.Servicos = s;
    // Closing the dialog without accepting gives nullopt, which stays distinct from an accepted
    // list.
    credito.EscolherNotas = [s](const TContextoPagamento& ctx) -> std::optional<std::vector<TNotaCredito>> {
        TFormCredito f(TNotaCreditoStore(*s.loja), ctx.tela, s.valores);
        if (kv::execModal(&f) != 1)
            return std::nullopt;
        return f.Selecionadas();
    };
    credito.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    // The clock's date stands in while vDataECF is not valid.
    credito.DataVenda = [s] {
        return s.valores && s.valores->vDataECF.isValid() ? s.valores->vDataECF : kv::clock().now().date();
    };
    credito.CaixaAberto = [s](int idUsuario) { return s.servicos ? s.servicos->GetCaixaAbertoDia(idUsuario) : 0; };
    kv::pagamento::registrarCheque(&cheque);
    kv::pagamento::registrarCredito(&credito);
    kv::pagamento::adicionarGravacaoFechamento(&credito);
    kv::pagamento::adicionarGravacaoFechamento(&cheque);
}
