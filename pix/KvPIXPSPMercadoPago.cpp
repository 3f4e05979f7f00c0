/*
 * Translates standard Pix calls in two passes around one HTTP exchange. On the way out, the
 * Alterar overrides test the standard verb and rewrite endpoint, path, query and body, while
 * QuandoAcessarEndPoint swaps the verb itself. On the way back, QuandoReceber goes by the swapped
 * verb, parses the payment or refund and puts standard JSON in place of the reply body. The
 * request and reply members are reused from call to call, so they are cleared before a new body is
 * filled. Error replies pass through unconverted to TratarRetornoComErro, where a 401 drops the
 * token and makes Autenticar refuse until SetAccessToken is called.
 */
#include "pix/KvPIXPSPMercadoPago.h"

#include "pix/KvJSON.h"
#include "pix/KvPIXBRCode.h"
#include "pix/KvPIXBase.h"
#include "platform/Clock.h"

using namespace MercadoPago;

namespace {

const QString kNaoImplementado = QStringLiteral("Endpoint não implementado pelo PSP");

} // namespace

// Several payment states fold into one charge state, so the exact payment state cannot be
// recovered from the result. A refunded payment reads as removed by the receiver, just like a
// cancelled one, and a state not listed gives stcNENHUM instead of an error.
TKvPIXStatusCobranca MercadoPagoStatusParaCobranca(TMercadoPagoPaymentStatus s)
{
    switch (s) {
    case mpsPending:
    case mpsAuthorized:
    case mpsInProcess:
    case mpsInMediation:
        return stcATIVA;
    case mpsApproved:
        return stcCONCLUIDA;
    case mpsRejected:
        return stcREMOVIDA_PELO_PSP;
    case mpsCancelled:
    case mpsRefunded:
        return stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    default:
        return stcNENHUM;
    }
}

// Not an exact inverse of MercadoPagoStatusParaCobranca: mpsRejected becomes stcREMOVIDA_PELO_PSP
// there, and that comes back from here as mpsCancelled.
TMercadoPagoPaymentStatus CobrancaParaMercadoPagoStatus(TKvPIXStatusCobranca s)
{
    switch (s) {
    case stcATIVA: return mpsPending;
    case stcCONCLUIDA: return mpsApproved;
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR:
    case stcREMOVIDA_PELO_PSP: return mpsCancelled;
    default: return mpsNone;
    }
}

// Rejected and cancelled refunds both mean that no money went back, so they share
// stdNAO_REALIZADO.
TKvPIXStatusDevolucao MercadoPagoStatusParaDevolucao(TMercadoPagoRefundStatus s)
{
    switch (s) {
    case mrsApproved: return stdDEVOLVIDO;
    case mrsInProcess: return stdEM_PROCESSAMENTO;
    case mrsRejected:
    case mrsCancelled: return stdNAO_REALIZADO;
    default: return stdNENHUM;
    }
}

QString KvDeslocamentoZona(const QDateTime& momento)
{
    // The sign is taken from the seconds and the digits from their absolute value, so offsets
    // under an hour keep their sign. For example, -12600 s gives 210 min and "-03:30", and -1800 s
    // gives "-00:30".
    const int seg = momento.offsetFromUtc();
    const int min = std::abs(seg) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(seg < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(min / 60, 2, 10, QLatin1Char('0'))
        .arg(min % 60, 2, 10, QLatin1Char('0'));
}

TKvPSPMercadoPago::TKvPSPMercadoPago()
    : PagamentoSolicitado(QString()), PagamentoGerado(QString()), PagamentosConsultados(QString()),
      PagamentoAtualizado(QString()), ReembolsoSolicitado(QString()), ReembolsoGerado(QString()), fResponseError(QString())
{
    // The flag is cleared on the adapter and also on each message object below, because each
    // schema is told separately.
    fIsBacen = false;
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{
             &epCob().CobSolicitada, &epCob().CobGerada, &epCob().CobRevisada, &epCob().CobCompleta,
             &epCob().CobsConsultadas, &epPix().Pix, &epPix().PixConsultados, &epPix().Devolucao,
             &epPix().DevolucaoSolicitada})
        s->SetIsBacen(false);
    // The verb is swapped in place, one step per call: PUT becomes POST and PATCH becomes PUT. The
    // else matters, since two independent tests in the opposite order would turn a PATCH into a
    // PUT and then into a POST, creating a payment instead of changing one.
    QuandoAcessarEndPoint = [](const QString& ep, QString&, QString& metodo) {
        if (MesmoTexto(ep, "/pix") || MesmoTexto(ep, "/cob")) {
            if (MesmoTexto(metodo, "PUT"))
                metodo = QStringLiteral("POST");
            else if (MesmoTexto(metodo, "PATCH"))
                metodo = QStringLiteral("PUT");
        }
    };
    // The hook keeps a pointer to this object, so it is valid just as long as the adapter stays
    // alive at the same address.
    QuandoReceberRespostaEndPoint = [this](const QString& ep, const QString& url, const QString& metodo, int& rc,
                                           QByteArray& r) { QuandoReceber(ep, url, metodo, rc, r); };
}

void TKvPSPMercadoPago::SetAccessToken(const QString& v)
{
    // Trimmed so that a token made of blanks counts as missing in Autenticar.
    fToken = v.trimmed();
    fAutenticado = false; // a new token is taken at the next call
}

QString TKvPSPMercadoPago::ObterURLAmbiente(TKvPixCDAmbiente) { return URLAPI; }

void TKvPSPMercadoPago::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    // No token is ever requested: without the one the store was given (or
    // after the provider refused it) nothing can be sent.
    if (fToken.isEmpty())
        DispararExcecao(EKvPixHttpException(QStringLiteral("AccessToken não informado ou recusado pelo PSP")));
    fAutenticado = true;
}

// Empties the four payment messages together, so that a field of the previous charge, such as a
// payer's CNPJ, cannot slip into the next body. The refund messages are cleared separately in
// AlterarBody.
void TKvPSPMercadoPago::LimparPagamentos()
{
    PagamentoGerado.Clear();
    PagamentoSolicitado.Clear();
    PagamentoAtualizado.Clear();
    PagamentosConsultados.Clear();
}

void TKvPSPMercadoPago::Clear()
{
    TKvPSP::Clear();
    LimparPagamentos();
    ReembolsoSolicitado.Clear();
    ReembolsoGerado.Clear();
    fResponseError.Clear();
}

void TKvPSPMercadoPago::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSP::ConfigurarHeaders(Method, AURL);
    // Each POST to a payment address gets a fresh random key, refunds included, because their
    // address also contains "/v1/payments".
    if (Method == QLatin1String("POST") && AURL.contains(QLatin1String("/v1/payments")))
        ReqHeaders() << QStringLiteral("X-Idempotency-Key: ") + FormatarGUID(GerarTxIdAleatorio());
}

// Builds the provider's body from the standard message that the caller filled in, ignoring what
// Body held. The verbs tested are the standard ones: PUT on "/pix" asks for a refund, and PATCH on
// "/cob" revises a charge. Any other combination leaves Body as it came.
void TKvPSPMercadoPago::AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body)
{
    if (MesmoTexto(EndPoint, "/pix") && MesmoTexto(Method, "PUT")) {
        ReembolsoGerado.Clear();
        ReembolsoSolicitado.Clear();
        // A zero value leaves the amount as Clear left it, so no explicit amount is set for the
        // refund.
        if (epPix().DevolucaoSolicitada.valor != 0)
            ReembolsoSolicitado.amount = epPix().DevolucaoSolicitada.valor;
        Body = ReembolsoSolicitado.AsJSON().toUtf8();
    } else if (MesmoTexto(EndPoint, "/cob") && (MesmoTexto(Method, "PUT") || MesmoTexto(Method, "POST"))) {
        LimparPagamentos();
        const TKvPIXCobSolicitada& c = epCob().CobSolicitada;
        PagamentoSolicitado.transactionAmount = c.valor.original;
        // The charge carries a lifetime in seconds, while the payment needs a moment. With 3600 s
        // and a clock at 10:00, the payment expires at 11:00. The offset is computed for the
        // expiry and not for now, so a change of daylight saving time in between is counted.
        const QDateTime expira = kv::clock().now().addSecs(c.calendario.expiracao);
        PagamentoSolicitado.dateExpiration =
            expira.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + KvDeslocamentoZona(expira);
        PagamentoSolicitado.payer.email = EmailPagador;
        PagamentoSolicitado.payer.firstName = c.devedor.nome();
        // The document sent and its type always agree (the CNPJ first).
        if (!c.devedor.cnpj().trimmed().isEmpty()) {
            PagamentoSolicitado.payer.identification.number = c.devedor.cnpj();
            PagamentoSolicitado.payer.identification.type_ = mitCNPJ;
        } else if (!c.devedor.cpf().isEmpty()) {
            PagamentoSolicitado.payer.identification.number = c.devedor.cpf();
            PagamentoSolicitado.payer.identification.type_ = mitCPF;
        }
        Body = PagamentoSolicitado.AsJSON().toUtf8();
    } else if (MesmoTexto(EndPoint, "/cob") && MesmoTexto(Method, "PATCH")) {
        LimparPagamentos();
        // A status without a counterpart goes in as mpsNone.
        PagamentoAtualizado.status = CobrancaParaMercadoPagoStatus(epCob().CobRevisada.status);
        PagamentoAtualizado.transactionAmount = epCob().CobRevisada.valor.original;
        Body = PagamentoAtualizado.AsJSON().toUtf8();
    }
}

// Charges and Pix share one resource here. What tells a query, a refund and a search apart is
// added by AlterarParametrosPath.
QString TKvPSPMercadoPago::AlterarEndPoint(const QString& Method, const QString& EndPoint)
{
    const QString ep = EndPoint.trimmed();
    if (MesmoTexto(ep, "/cob") || MesmoTexto(ep, "/pix"))
        return QStringLiteral("/v1/payments");
    // Due-date charges have no payment form here; refused before anything goes out.
    if (MesmoTexto(ep, "/cobv"))
        DispararExcecao(EKvPixException(kNaoImplementado));
    return TKvPSP::AlterarEndPoint(Method, EndPoint);
}

void TKvPSPMercadoPago::AlterarParametrosPath(const QString& Method, const QString& EndPoint)
{
    QStringList& p = URLPathParams();
    if (MesmoTexto(Method, "PUT") && MesmoTexto(EndPoint, "/cob")) {
        // The txid chosen by the caller is dropped, as a new payment is posted to the bare
        // address. CobDoPagamento later reports the payment's own id as the txid.
        p.clear();
    } else if (MesmoTexto(Method, "PUT") && MesmoTexto(EndPoint, "/pix")) {
        // Keeps the payment id and drops the refund id given by the caller: {"123", "devolucao",
        // "1"} becomes {"123", "refunds"}, hence "/v1/payments/123/refunds".
        if (!p.isEmpty())
            p = QStringList{p.first(), QStringLiteral("refunds")};
    } else if (MesmoTexto(Method, "GET")) {
        for (QString& v : p)
            v.replace(QLatin1String("devolucao"), QLatin1String("refunds"));
        // More than one query parameter marks a listing by period instead of the lookup of one
        // payment.
        if (URLQueryParams().Count() > 1)
            p << QStringLiteral("search");
    }
}

void TKvPSPMercadoPago::AlterarParametrosQuery(const QString& Method, const QString& EndPoint)
{
    // Uses the same limit as the path rewrite, so the search path and the search parameters go
    // together.
    if (!MesmoTexto(Method, "GET") || !MesmoTexto(EndPoint, "/cob") || URLQueryParams().Count() <= 1)
        return;
    const auto itens = URLQueryParams().Itens();
    TKvQueryParams novos;
    novos.SetValue(QStringLiteral("sort"), QStringLiteral("date_created"));
    novos.SetValue(QStringLiteral("criteria"), QStringLiteral("asc"));
    // Just the first two parameters are carried over, with "inicio" and "fim" renamed; later ones
    // are left out of the search.
    for (size_t i = 0; i < 2 && i < itens.size(); ++i) {
        QString nome = itens[i].first;
        if (nome == QLatin1String("inicio"))
            nome = QStringLiteral("begin_date");
        else if (nome == QLatin1String("fim"))
            nome = QStringLiteral("end_date");
        novos.SetValue(nome, itens[i].second);
    }
    URLQueryParams() = novos;
}

// Fills the charge from a payment, for creation replies and queries alike. With criacao set, an
// invalid BR Code is an error, since a new charge is of no use without its code.
void TKvPSPMercadoPago::CobDoPagamento(const TMercadoPagoPayment& p, TKvPIXCobGerada& c, bool criacao)
{
    c.calendario.criacao = p.dateCreated;
    // The lifetime is the distance between the two dates, so it needs both. Created at 10:00 and
    // expiring at 11:00 gives 3600; if either is invalid, expiracao keeps its initial value.
    if (p.dateCreated.isValid() && p.dateExpiration.isValid())
        c.calendario.expiracao = static_cast<int>(std::abs(p.dateCreated.secsTo(p.dateExpiration)));
    c.SettxId(p.id);
    c.status = MercadoPagoStatusParaCobranca(p.status);
    c.pixCopiaECola = p.pointOfInteraction.transactionData.qrcode;
    c.valor.original = p.transactionAmount;
    // An empty code is not an error: it skips both this branch and the decoding below, leaving the
    // location unset.
    if (const QString erro = ValidarBRCode(c.pixCopiaECola.trimmed()); !c.pixCopiaECola.isEmpty() && !erro.isEmpty()) {
        // A code a payer's app would refuse is never shown; a query still
        // reports the payment's state without it.
        RegistrarLog(erro);
        if (criacao)
            throw EKvPSPException(erro);
        c.pixCopiaECola.clear();
    }
    if (!c.pixCopiaECola.isEmpty()) {
        TKvPIXQRCodeDinamico qr;
        // The payment is not asked for a location; it is read out of the URL inside the code.
        qr.SetAsString(c.pixCopiaECola);
        c.location = qr.URL();
        c.loc.location = qr.URL();
        c.loc.tipoCob = tcoCob;
    }
}

// A payment that was neither approved nor refunded received no money, so pix is left untouched.
// Refunded ones pass because their refunds have to be listed.
void TKvPSPMercadoPago::PixDoPagamento(const TMercadoPagoPayment& p, TKvPIX& pix)
{
    if (p.status != mpsApproved && p.status != mpsRefunded)
        return;
    pix.Settxid(p.id);
    pix.valor = p.transactionAmount;
    for (int i = 0; i < p.refunds.Count(); ++i) {
        const TMercadoPagoRefund* r = p.refunds[i];
        auto* d = pix.devolucoes().New();
        d->Setid(QString::number(r->id));
        d->valor = r->amount;
        d->status = MercadoPagoStatusParaDevolucao(r->status);
    }
}

// Works on the swapped verb, so PUT here is the reply to a revision and POST the reply to a
// creation or a refund. RespostaHttp is overwritten with standard JSON, and the provider's own
// answer stays available in PagamentoGerado, PagamentosConsultados or ReembolsoGerado.
void TKvPSPMercadoPago::QuandoReceber(const QString& EndPoint, const QString& URL, const QString& Method, int& ResultCode,
                                      QByteArray& RespostaHttp)
{
    const QString metodo = Method.toUpper();
    // The body is left as received, because TratarRetornoComErro parses it again.
    if (ResultCode < 200 || ResultCode > 202) {
        fResponseError.Clear();
        try {
            if (!RespostaHttp.trimmed().isEmpty())
                fResponseError.SetAsJSON(QString::fromUtf8(RespostaHttp));
        } catch (const std::exception&) {
            fResponseError.Clear(); // not the provider's error body
        }
        return;
    }
    if (MesmoTexto(EndPoint, "/pix")) {
        if (metodo == QLatin1String("GET")) {
            PagamentoGerado.SetAsJSON(QString::fromUtf8(RespostaHttp));
            TKvPIX pix;
            PixDoPagamento(PagamentoGerado, pix);
            RespostaHttp = pix.AsJSON().toUtf8();
        } else if (URL.contains(QLatin1String("/refunds"))) {
            ReembolsoGerado.SetAsJSON(QString::fromUtf8(RespostaHttp));
            TKvPIXDevolucao d;
            d.Setid(QString::number(ReembolsoGerado.id));
            d.valor = ReembolsoGerado.amount;
            d.horario().solicitacao = ReembolsoGerado.dataCreated;
            d.status = MercadoPagoStatusParaDevolucao(ReembolsoGerado.status);
            RespostaHttp = d.AsJSON().toUtf8();
        }
    } else if (MesmoTexto(EndPoint, "/cob")) {
        if (metodo == QLatin1String("PUT")) {
            PagamentoGerado.SetAsJSON(QString::fromUtf8(RespostaHttp));
            TKvPIXCobRevisada r;
            r.status = MercadoPagoStatusParaCobranca(PagamentoGerado.status);
            r.valor.original = PagamentoGerado.transactionAmount;
            RespostaHttp = r.AsJSON().toUtf8();
        } else if (metodo == QLatin1String("POST")) {
            PagamentoGerado.SetAsJSON(QString::fromUtf8(RespostaHttp));
            TKvPIXCobGerada c;
            CobDoPagamento(PagamentoGerado, c, true);
            RespostaHttp = c.AsJSON().toUtf8();
            // Creation is reported as 201 whichever accepted code came, 200 to 202.
            ResultCode = 201;
        } else if (metodo == QLatin1String("GET")) {
            const auto completa = [this](const TMercadoPagoPayment& p, TKvPIXCobCompleta& c) {
                CobDoPagamento(p, c);
                // Tested before New() so that an unpaid charge does not get an empty entry in its
                // pix list.
                if (p.status == mpsApproved || p.status == mpsRefunded)
                    PixDoPagamento(p, *c.pix.New());
            };
            // Still true after AlterarParametrosQuery, which adds "sort" and "criteria" to the
            // period. A lookup by id takes the other branch and yields a single charge.
            if (URLQueryParams().Count() >= 2) {
                PagamentosConsultados.SetAsJSON(QString::fromUtf8(RespostaHttp));
                TKvPIXCobsConsultadas lista;
                for (int i = 0; i < PagamentosConsultados.results.Count(); ++i)
                    completa(*PagamentosConsultados.results[i], *lista.cobs.New());
                RespostaHttp = lista.AsJSON().toUtf8();
            } else {
                PagamentoGerado.SetAsJSON(QString::fromUtf8(RespostaHttp));
                TKvPIXCobCompleta c;
                completa(PagamentoGerado, c);
                RespostaHttp = c.AsJSON().toUtf8();
            }
        }
    }
}

void TKvPSPMercadoPago::TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema)
{
    RegistrarLog(QStringLiteral("TratarRetornoComErro( %1 )").arg(ResultCode), 2);
    if (ResultCode == 401) {
        // The provider refused the token: it is not sent again.
        fAutenticado = false;
        // With the token gone, the next Autenticar fails locally instead of sending a refused
        // credential again.
        fToken.clear();
    }
    Problema.Clear();
    // Without a body there is nothing to parse, so the problem is filled from the HTTP code.
    if (RespostaHttp.trimmed().isEmpty()) {
        PreencherProblemaHTTP(Problema, ResultCode, RespostaHttp);
        return;
    }
    try {
        fResponseError.SetAsJSON(QString::fromUtf8(RespostaHttp));
        Problema.title = fResponseError.error;
        Problema.status = fResponseError.status;
        Problema.detail = fResponseError.message;
    } catch (const std::exception&) {
        Problema.Clear();
    }
}
