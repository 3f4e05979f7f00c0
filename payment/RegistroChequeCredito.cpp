#include "payment/ChequeVenda.h"
#include "payment/CreditoVenda.h"
#include "payment/uFormCredito.h"

#include "core/OperatorSeam.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"

#define S QStringLiteral

void RegistrarChequeCredito()
{
    static TChequeVenda cheque;
    static TCreditoVenda credito;
    credito.EscolherNotas = [](const TContextoPagamento& ctx) -> std::optional<std::vector<TNotaCredito>> {
        TFormCredito f(TNotaCreditoStore(dm->Conexao), ctx.tela);
        if (kv::execModal(&f) != 1)
            return std::nullopt;
        return f.Selecionadas();
    };
    credito.Aviso = [](const QString& m) { TExec::ShowMess(m, S("Aviso"), {S("OK")}, TExec::MessAviso); };
    credito.DataVenda = [] { return dm && dm->vDataECF.isValid() ? dm->vDataECF : kv::clock().now().date(); };
    credito.CaixaAberto = [](int idUsuario) { return dm ? dm->GetCaixaAbertoDia(idUsuario) : 0; };
    kv::pagamento::registrarCheque(&cheque);
    kv::pagamento::registrarCredito(&credito);
    kv::pagamento::adicionarGravacaoFechamento(&credito);
    kv::pagamento::adicionarGravacaoFechamento(&cheque);
}
