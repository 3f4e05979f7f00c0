#include "payment/CarteiraHooks.h"

#include "core/CarteiraDigital.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "payment/PedidosCarteira.h"
#include "pix/KvPIXCD.h"
#include "pix/KvPicpay.h"
#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "platform/Texto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// store_ is built from s_ because the parameter has already been moved from. s_.loja must not be
// null.
TCarteiraVendaHooks::TCarteiraVendaHooks(TServicosCarteiraVenda servicos)
    : s_(std::move(servicos))
    , store_(*s_.loja, s_.serial)
{
}

void TCarteiraVendaHooks::Mensagem(const QString& texto, const QString& titulo, int tipo)
{
    if (s_.mensagem)
        s_.mensagem(texto, titulo, tipo);
}

// Reads the company's settings at the first request and keeps them in the caller's optional, so
// several operations sharing it cost one read and a new optional sees fresh settings.
const TEmpresaPix& TCarteiraVendaHooks::Empresa(std::optional<TEmpresaPix>& lida) const
{
    if (!lida)
        lida = TEmpresaPix::Ler(*s_.loja);
    return *lida;
}

std::unique_ptr<TKvPSP> TCarteiraVendaHooks::ConfigurarPix(TKvPixCD& cd)
{
    std::optional<TEmpresaPix> empresa;
    return ConfigurarPix(cd, empresa);
}

std::unique_ptr<TKvPSP> TCarteiraVendaHooks::ConfigurarPix(TKvPixCD& cd, std::optional<TEmpresaPix>& empresa)
{
    // An injected factory replaces the whole setup, and the company's settings are then not read.
    if (s_.criarPSP)
        return s_.criarPSP(cd);
    return ::ConfigurarPix(cd, Empresa(empresa), s_.cfg);
}

TPedidosCarteira TCarteiraVendaHooks::Gateway() const
{
    // The token is fetched each time a gateway object is made, so a token renewed between calls is
    // picked up.
    return TPedidosCarteira(s_.urlGateway, s_.tokenGateway ? s_.tokenGateway() : QString(), s_.tempoGatewayMs);
}

// If Status throws, the assignment does not happen and vStatusCarteira keeps the previous sale's
// answer.
void TCarteiraVendaHooks::VerificaStatusCarteira(const QString& idOrdem) { vStatusCarteira = Gateway().Status(idOrdem); }

void TCarteiraVendaHooks::CancelaOperacaoCarteira(const QString& idVenda)
{
    std::optional<TEmpresaPix> empresa;
    Cancelar(idVenda, empresa);
}

// Cancels a payment and throws when it could not be undone. On the direct path Cancelar may return
// normally after a refusal, so success is judged by reading the row again: anything but "S" in
// cancelado raises the error, with motivo_ in brackets when there is one.
void TCarteiraVendaHooks::DesfazerPagamento(const QString& idVenda)
{
    CancelaOperacaoCarteira(idVenda);
    if (!s_.cfg.chaveShipay.isEmpty())
        return; // the gateway's cancellation throws when refused
    // A refund or cancellation the provider refused leaves the row as it was.
    const std::optional<TLinhaCarteira> l = store_.Primeira(idVenda);
    if (l && l->cancelado != u"S")
        throw std::runtime_error(S("o pagamento %1 não foi devolvido pelo provedor%2; faça o estorno manual")
                                     .arg(idVenda, motivo_.isEmpty() ? QString() : S(" (") + motivo_ + S(")"))
                                     .toStdString());
}

void TCarteiraVendaHooks::Cancelar(const QString& idVenda, std::optional<TEmpresaPix>& empresa)
{
    // Cleared first so that DesfazerPagamento can't quote the reason of an earlier refusal.
    motivo_.clear();
    if (!s_.cfg.chaveShipay.isEmpty()) {
        Gateway().Cancelar(idVenda);
        return;
    }
    const std::optional<TLinhaCarteira> linha = store_.Primeira(idVenda);
    // RegistrarDevolucao identifies the row by these two members, so they are set before any
    // provider is called and blanked when the sale has no row.
    vIDVenda = linha ? linha->idVenda : QString();
    vNCoo = linha ? linha->coo : 0;
    if (!linha)
        return;
    const TLinhaCarteira l = *linha;
    if (l.nome == u"PIX") {
        TKvPixCD cd;
        if (!s_.pasta.isEmpty())
            cd.ArqLOG = s_.pasta + S("/Pix.log");
        std::unique_ptr<TKvPSP> psp = ConfigurarPix(cd, empresa);
        auto& ep = psp->epPix();
        ep.DevolucaoSolicitada.Clear();
        ep.DevolucaoSolicitada.valor = l.valor;
        ep.DevolucaoSolicitada.natureza = ndNENHUMA;
        ep.DevolucaoSolicitada.Setdescricao({});
        // The refund id is derived from the payment's own id by turning each E into D, for example
        // "E12" into "D12". Repeating the attempt for the same payment therefore sends the same
        // id.
        QString idDev = l.endToEnd;
        idDev.replace(u'E', u'D');
        if (!ep.SolicitarDevolucaoPix(l.endToEnd, idDev)) {
            motivo_ = ep.Problema.title;
            if (!ep.Problema.detail.isEmpty())
                motivo_ += (motivo_.isEmpty() ? QString() : S(" - ")) + ep.Problema.detail;
            cd.RegistrarLog(S("Devolução recusada: ") + motivo_);
            return;
        }
        kv::clock().sleep(1000);
        // A failed query shows a message but does not end the method; whether the row is touched
        // depends on the list of refunds below.
        if (!ep.ConsultarPix(l.endToEnd))
            Mensagem(S("Erro ao consultar devolucao\r\n") + ep.Problema.title + S("\r\n") + ep.Problema.detail, S("Erro"),
                     TExec::MessError);
        if (ep.Pix.devolucoes().Count() > 0) {
            // vIDDev has to be stored before the call, since RegistrarDevolucao writes it to the
            // row.
            vIDDev = ep.Pix.devolucoes()[0]->id();
            RegistrarDevolucao(ep.Pix.devolucoes()[0]->status);
        }
        return;
    }
    if (l.nome == u"PICPAY") {
        std::unique_ptr<TKvPicPay> p = s_.criarPicPay ? s_.criarPicPay() : std::make_unique<TKvPicPay>();
        p->SetReferenceId(l.idVenda);
        p->Lojista()->PicpayToken = Empresa(empresa).tokenPicPay;
        // The row records what PicPay answered: cancelled only when it said so.
        if (p->Cancelar(l.endToEnd)) {
            store_.MarcarCancelado(l, p->CancellationId());
        } else {
            // A refusal does not throw here; the reason is left for DesfazerPagamento to report.
            motivo_ = S("o PicPay não confirmou o cancelamento");
            Mensagem(S("O PicPay não confirmou o cancelamento. Tente novamente ou faça o estorno manual."), S("Aviso"),
                     TExec::MessAviso);
        }
    }
}

// Applies a PIX refund status to the row named by vNCoo and vIDVenda. A refund still in progress
// is marked cancelled just like a finished one, with a notice to check the account; the other two
// statuses leave the row unchanged.
void TCarteiraVendaHooks::RegistrarDevolucao(TKvPIXStatusDevolucao status)
{
    TLinhaCarteira l;
    l.coo = vNCoo;
    l.idVenda = vIDVenda;
    switch (status) {
    case stdEM_PROCESSAMENTO:
        Mensagem(S("Devolução do PIX em Processamento Conferir na Conta"), S("Aviso"), TExec::MessAtencao);
        store_.MarcarCancelado(l, vIDDev);
        break;
    case stdDEVOLVIDO:
        store_.MarcarCancelado(l, vIDDev);
        break;
    case stdNAO_REALIZADO:
        // Nothing was refunded: the row stays a paid one.
        Mensagem(S("Devolução do PIX não Realizada, Favor Fazer o Estorno Manual"), S("Aviso"), TExec::MessAtencao);
        break;
    case stdNENHUM:
        break;
    }
}

// Goes through the pending rows once, catching errors row by row so that one failing sale does not
// hold up the others. CANCELAR rows are cancelled and moved on to CONSULTA; CONSULTA rows are
// settled by the gateway's status.
void TCarteiraVendaHooks::TimerConsultaCarteiraTimer()
{
    // Without an internet callback the check is skipped and the connection is assumed to be up.
    if (s_.internet && !s_.internet())
        return;
    std::optional<TEmpresaPix> empresa; // read at most once a tick
    for (const TLinhaCarteira& l : store_.Pendentes()) {
        if (l.tipoPend == u"CANCELAR") {
            try {
                Cancelar(l.idVenda, empresa);
                store_.DefinirPendencia(l, S("S"), S("CONSULTA"), S("N"));
            } catch (const std::exception& e) {
                // Still pending: the next minute's check tries again.
                qWarning("Carteira: cancelamento da venda %s pendente: %s", qUtf8Printable(l.idVenda), e.what());
                // The write has its own try because an exception leaving this handler would end
                // the loop and skip the remaining rows.
                try {
                    store_.DefinirPendencia(l, S("S"), S("CANCELAR"), S("N"));
                } catch (const std::exception& e2) {
                    qWarning("Carteira: pendência da venda %s não gravada: %s", qUtf8Printable(l.idVenda), e2.what());
                }
            }
        } else if (l.tipoPend == u"CONSULTA") {
            try {
                VerificaStatusCarteira(l.idVenda);
            } catch (const std::exception& e) {
                // Still pending: the next minute's check asks again.
                qWarning("Carteira: consulta da venda %s falhou: %s", qUtf8Printable(l.idVenda), e.what());
                try {
                    store_.DefinirPendencia(l, S("S"), S("CONSULTA"), S("N"));
                } catch (const std::exception& e2) {
                    qWarning("Carteira: pendência da venda %s não gravada: %s", qUtf8Printable(l.idVenda), e2.what());
                }
                // Without this, the status left over from an earlier row would be applied to this
                // one.
                continue;
            }
            // "approved" ends the pending state as not cancelled, while "cancelled", "expired" and
            // "refunded" end it as cancelled. "pending" asks again later, and an unknown status
            // writes nothing.
            try {
                if (vStatusCarteira == u"approved")
                    store_.DefinirPendencia(l, {}, {}, S("N"));
                else if (vStatusCarteira == u"pending")
                    store_.DefinirPendencia(l, S("S"), S("CONSULTA"), S("N"));
                else if (vStatusCarteira == u"cancelled" || vStatusCarteira == u"expired" ||
                         vStatusCarteira == u"refunded")
                    store_.DefinirPendencia(l, {}, {}, S("S"));
            } catch (const std::exception& e) {
                // The row keeps its pending state and is asked about again next minute.
                qWarning("Carteira: situação da venda %s não gravada: %s", qUtf8Printable(l.idVenda), e.what());
            }
        }
    }
}

namespace {
std::unique_ptr<TCarteiraVendaHooks> gHooks;
std::function<TServicosPagamento()> gFonteHooks;

// Stands for the hooks from the start of the program, until they can be made.
class TCarteiraVendaAdiada : public ICarteiraVenda {
public:
    void ConsultarCarteira() override
    {
        // CarteiraHooks() may register the real hooks in place of this object while it is still
        // running; that works because gAdiada is a static and is not destroyed by the swap.
        if (TCarteiraVendaHooks* h = CarteiraHooks())
            h->ConsultarCarteira();
    }
};
TCarteiraVendaAdiada gAdiada;
} // namespace

// Builds the hooks on demand and returns null while the source's services are not ready. Each call
// asks the source again until they are.
TCarteiraVendaHooks* CarteiraHooks()
{
    if (!gHooks && gFonteHooks)
        RegistrarCarteiraHooks(gFonteHooks());
    return gHooks.get();
}

void RegistrarCarteiraHooks(std::function<TServicosPagamento()> fonte)
{
    // Hooks already built are dropped so that the next use builds them from the new source. An
    // empty source unregisters the wallet altogether.
    gHooks.reset();
    gFonteHooks = std::move(fonte);
    kv::venda::registrarCarteira(gFonteHooks ? &gAdiada : nullptr);
}

void RegistrarCarteiraHooks(const TServicosPagamento& sp)
{
    // Services that are not ready leave the current registration as it is, so the deferred object
    // keeps waiting.
    if (!sp.ok())
        return;
    TServicosCarteiraVenda s;
    s.loja = sp.loja;
    s.serial = sp.valores->FSerie;
    s.pasta = sp.valores->vCaminho;
    s.cfg = TConfigCarteira::Ler(sp.valores->vCaminho);
    kv::IniFile geral(sp.valores->vCaminho + S("/ConfigGeral.ini"));
    s.urlGateway = geral.readString(S("CARTEIRA"), S("URLAUTH")).trimmed();
    // The setting is in seconds: the default of 30 becomes 30000 ms.
    s.tempoGatewayMs = geral.readInteger(S("CARTEIRA"), S("TIMEOUT"), 30) * 1000;
    // The token is read when the callback runs, not at registration, and is empty when there is no
    // carteira.
    s.tokenGateway = [carteira = sp.carteira] { return carteira ? carteira->FToken_Ace : QString(); };
    s.internet = [] { return TExec::VerificaInternet(); };
    s.mensagem = [](const QString& m, const QString& t, int tipo) {
        TExec::ShowMess(m, t, {S("OK")}, static_cast<TExec::TipoMensagem>(tipo));
    };
    // Unregistered first because the assignment below destroys the previous hooks, which would
    // leave the registry pointing at a dead object.
    kv::venda::registrarCarteira(nullptr);
    gHooks = std::make_unique<TCarteiraVendaHooks>(std::move(s));
    kv::venda::registrarCarteira(gHooks.get());
}
