// The sale form's side of cancelling an item or the sale in progress; the
// work itself is TCancelamentoVenda's.
#include "platform/DataSet.h"
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/uFuncoes.h"
#include "sale/PagamentoSeams.h"
#include "sale/CancelamentoVenda.h"
#include "sale/ControladorVenda.h"

#include "core/ValoresEstacao.h"

#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>

TCancelamentoVenda TFormVenda::Cancelamento()
{
    if (!servicos_.loja || !servicos_.valores)
        throw std::runtime_error("Banco de dados não conectado");
    const QString& serie = servicos_.valores->FSerie;
    TCancelamentoVenda c(*Venda, *servicos_.loja, serie.isNull() ? QStringLiteral("") : serie);
    c.OnAviso = [](const QString& t) {
        TExec::ShowMess(t, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    };
    return c;
}

void TFormVenda::CriarAcoesCancelamento()
{
    acCancelarItem->OnExecute = [this](QObject* s) { Proteger([&] { acCancelarItemExecute(s); }); };
    acCancelar->OnExecute = [this](QObject* s) { Proteger([&] { acCancelarExecute(s); }); };
    // Errors go on to the caller: a sale whose fuelings could not be
    // released is not cleared.
    cancelar = [this] {
        if (Controlador) {
            Controlador->Desistir();
            return;
        }
        Cancelamento().LiberarAbastecimentos();
        // Tenders let go of what they took or rewrote for this sale.
        kv::pagamento::vendaAbandonada(*Venda);
        if (LimparMemo)
            LimparMemo();
        LimparVenda();
    };
    // The forecourt's writes name the operator of the form alive.
    if (servicos_.DefinirOperador)
        servicos_.DefinirOperador([f = QPointer<TFormVenda>(this)] { return f ? f->FIDUsuario : 0; });
}

void TFormVenda::acCancelarItemExecute(QObject*)
{
    if (!btnEstado->isHidden() || Venda->cdsItem->isEmpty()) {
        TExec::ShowMess(LabelDisplay->text(), QStringLiteral("AVISO"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    if (Cancelamento().CancelarItem() == TCancelamentoVenda::ResultadoItem::JaCancelado)
        TExec::ShowMess(QStringLiteral("Este Item já Está Cancelado"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
}

void TFormVenda::acCancelarExecute(QObject*)
{
    if (!btnEstado->isHidden() || !editBarras->isEnabled()) {
        TExec::ShowMess(LabelDisplay->text(), QStringLiteral("AVISO"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    if (Controlador) {
        Controlador->CancelarVenda();
        return;
    }
    if (Venda->cdsItem->isEmpty()) {
        TExec::ShowMess(QStringLiteral("Nenhuma venda a ser cancelada."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return;
    }
    // Only an explicit "SIM" cancels: a box closed without a button keeps the sale.
    if (TExec::ShowMess(QStringLiteral("ATENÇÃO: Confirma o cancelamento da Venda?"), QStringLiteral("CANCELAMENTO"),
                        {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta) != 0)
        return;
    const QStringList eletronicos = Cancelamento().PagamentosEletronicos();
    if (!eletronicos.isEmpty())
        TExec::ShowMess(QStringLiteral("Esta venda tem pagamentos já aprovados que o cancelamento não desfaz:\r\n") +
                            eletronicos.join(QStringLiteral("\r\n")) +
                            QStringLiteral("\r\nFaça o estorno manualmente."),
                        QStringLiteral("Atenção"), {QStringLiteral("OK")}, TExec::MessAtencao);
    cancelar();
}
