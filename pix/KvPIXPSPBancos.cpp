/*
 * Adapts the common provider to the individual banks: base addresses, token requests, extra
 * headers and the places where a bank's answers differ from what the endpoint groups expect. The
 * token methods share one pattern: check that a component is attached, choose the address by
 * environment, clear the request, fill body and credentials, then let ObterToken send it and store
 * the token. The endpoint hooks assigned in the constructors run around each endpoint call and
 * rewrite method, address, status or body. Requests outside the groups, such as payment
 * simulations and certificate requests, build the shared request by hand and send it with
 * TransmitirHttp, so they must clear or prepare it first and turn a bad status into an exception
 * themselves.
 */
#include "pix/KvPIXPSPBancos.h"

#include "pix/KvJSON.h"
#include "pix/KvPIXBase.h"
#include "platform/Clock.h"

#include <QFile>
#include <QUuid>

namespace {

const QString kPOST = QStringLiteral("POST");
const QString kPUT = QStringLiteral("PUT");
const QString kGET = QStringLiteral("GET");
const QString kPATCH = QStringLiteral("PATCH");

// Builds a flat JSON object whose values are all strings. Going through TKvJSONObject leaves the
// escaping of quotes and backslashes in values to the JSON writer.
QString corpoJSON(std::initializer_list<std::pair<const char*, QString>> pares)
{
    TKvJSONObject js;
    for (const auto& [n, v] : pares)
        js.AddPair(QLatin1String(n), v);
    return js.ToJSON();
}

// "PUT" on endpoint answered 200 is reported as 201 (created), as the
// endpoint groups expect.
void criado(const QString& ep, const QString& metodo, int& rc, const char* alvo, const char* verbo)
{
    // Exactly 200 is changed. With "/cobv" and "PUT" as targets, a PUT on /cobv answered 200
    // becomes 201, while 422 or a GET answered 200 passes unchanged.
    if (MesmoTexto(ep, alvo) && MesmoTexto(metodo, verbo) && rc == 200)
        rc = 201;
}

// "POST" on /cob becomes "PUT" to the charge's own address with a fresh txid.
void postComTxId(const QString& ep, QString& url, QString& metodo)
{
    // A PUT already carries the caller's own txid, so it is left alone; appending a second one
    // would give a wrong address.
    if (MesmoTexto(ep, "/cob") && MesmoTexto(metodo, "POST")) {
        metodo = kPUT;
        // An address ending in "/cob" becomes "/cob/" plus the generated txid. The txid is new at
        // each call, so repeating the request creates another charge instead of repeating the
        // first.
        url += QLatin1Char('/') + GerarTxIdAleatorio();
    }
}

} // namespace

// ---------------------------------------------------------------- Santander

TKvPSPSantander::TKvPSPSantander()
{
    // Needs no access to the adapter, so it captures nothing; method and address are changed
    // through the references.
    QuandoAcessarEndPoint = [](const QString& ep, QString& url, QString& metodo) {
        postComTxId(ep, url, metodo);
        // Changing a charge lives under version 2 of the address while the rest stays on version
        // 1. In the sandbox "/api/v1/sandbox/cob/x" becomes "/api/v2/sandbox/cob/x". A POST
        // rewritten just above is a PUT by now and does not match.
        if (MesmoTexto(metodo, "PATCH") && (MesmoTexto(ep, "/cob") || MesmoTexto(ep, "/cobv")))
            url.replace(QStringLiteral("/api/v1"), QStringLiteral("/api/v2"));
    };
}

QString TKvPSPSantander::Host(TKvPixCDAmbiente a) const
{
    // All three environments have their own host here, and any value other than the first two
    // falls to the sandbox.
    return a == ambProducao ? URLProducao : a == ambPreProducao ? URLHomologacao : URLSandbox;
}

QString TKvPSPSantander::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // The pre-production host uses the same path as production; the sandbox suffix belongs to
    // ambTeste alone.
    return Host(a) + (a == ambTeste ? QStringLiteral("/api/v1/sandbox") : QStringLiteral("/api/v1"));
}

void TKvPSPSantander::AlterarParametrosQuery(const QString& Method, const QString& EndPoint)
{
    TKvQueryParams& q = URLQueryParams();
    // Touches the listing of received Pix and nothing else; other requests keep their query as
    // built.
    if (!MesmoTexto(Method, "GET") || !MesmoTexto(EndPoint, "/pix") || q.Count() == 0)
        return;
    for (const char* n : {"inicio", "fim"}) {
        const QString v = q.Value(QLatin1String(n));
        // Rewrites the time to whole seconds with a closing Z. The pattern has no fraction, so a
        // time read as 10:20:30.500 goes out as 10:20:30Z. SetValue stores it under the same name.
        if (!v.isEmpty())
            q.SetValue(QLatin1String(n), KvLerISODateTime(v).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + QLatin1Char('Z'));
    }
}

void TKvPSPSantander::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    const TKvPixCDAmbiente a = KvPixCD()->Ambiente;
    // Starts from the host rather than from ObterURLAmbiente, because the token path is not below
    // /api/v1. The grant type travels in the address, so the form below carries just the client's
    // identification.
    const QString url = Host(a) + (a == ambTeste ? QStringLiteral("/sandbox/oauth/token") : QStringLiteral("/oauth/token")) +
                        QStringLiteral("?grant_type=client_credentials");
    LimparHTTP();
    ReqBody() = KvPixFormulario({{"client_id", ClientID()}, {"client_secret", ClientSecret()}}).toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    // Runs on a successful answer before its token is taken. The throw on a different client_id
    // therefore prevents a token issued for another client from being stored.
    ObterToken(url, 200, TKvRefresh::Ignorar, [this](TKvJSONObject& js) {
        if (js.GetAsString("client_id").trimmed() != ClientID())
            throw EKvPixHttpException(QStringLiteral("Cliente_Id diferente do Informado"));
        // Reached after the identity check has passed. The shared fRefreshToken stays untouched
        // because of the Ignorar mode, so this value needs a field of its own.
        fRefreshSantander = js.GetAsString("refresh_token");
    });
}

void TKvPSPSantander::RenovarToken() { TKvPSP::RenovarToken(); }

// ---------------------------------------------------------------- Inter

QString TKvPSPInter::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // The brackets matter: without them the suffix would be added to the sandbox address alone,
    // since + binds tighter than the conditional.
    return (a == ambProducao ? URLProducao : URLSandbox) + QStringLiteral("/pix/v2");
}

void TKvPSPInter::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // The token service sits beside /pix/v2 on the same host, so the address is not derived from
    // ObterURLAmbiente.
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLProducao : URLSandbox) + QStringLiteral("/oauth/v2/token");
    LimparHTTP();
    // Client id and secret travel in the form itself; no Basic credentials are set for this bank.
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"},
                                 {"client_id", ClientID()},
                                 {"client_secret", ClientSecret()},
                                 {"scope", ScopesParaTexto(Scopes)}})
                    .toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    ObterToken(url, 200);
}

// ---------------------------------------------------------------- Bradesco

TKvPSPBradesco::TKvPSPBradesco()
{
    // The group counts 201 as a created charge, so a plain 200 for a new charge with due date
    // would otherwise be treated as a problem.
    QuandoReceberRespostaEndPoint = [](const QString& ep, const QString&, const QString& metodo, int& rc, QByteArray&) {
        criado(ep, metodo, rc, "/cobv", "PUT");
    };
}

QString TKvPSPBradesco::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // Any environment other than production goes to the homologation host.
    return (a == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/v2");
}

void TKvPSPBradesco::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/oauth/token");
    LimparHTTP();
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"}}).toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    // Set after LimparHTTP, which clears both fields; the other order would send the token request
    // without credentials. The form itself holds nothing but the grant type.
    fHttpUser = ClientID();
    fHttpPassword = ClientSecret();
    ObterToken(url, 200);
}

// ---------------------------------------------------------------- GerenciaNet

QString TKvPSPGerenciaNet::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    return (a == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/v2");
}

void TKvPSPGerenciaNet::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    // The inherited step runs first, so the partner header is added to the headers it prepares.
    TKvPSPCertificate::ConfigurarHeaders(Method, AURL);
    // The partner token is optional: when it is blank no header is sent, rather than an empty one.
    if (!PartinerToken.trimmed().isEmpty())
        ReqHeaders() << QStringLiteral("x-partner-token: ") + PartinerToken;
}

void TKvPSPGerenciaNet::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/oauth/token");
    LimparHTTP();
    // This bank takes the grant as JSON, so the content type below must change together with the
    // body.
    ReqBody() = corpoJSON({{"grant_type", QStringLiteral("client_credentials")}}).toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    fHttpUser = ClientID();
    fHttpPassword = ClientSecret();
    ObterToken(url, 200);
}

// ---------------------------------------------------------------- PagSeguro

TKvPSPPagSeguro::TKvPSPPagSeguro()
{
    // Creating a charge without txid is turned into a PUT with a generated one; nothing else is
    // rewritten.
    QuandoAcessarEndPoint = [](const QString& ep, QString& url, QString& metodo) { postComTxId(ep, url, metodo); };
}

QString TKvPSPPagSeguro::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // Applies to the endpoint groups. The token and the payment simulation use other paths, built
    // where they are needed.
    return (a == ambProducao ? URLProducao : URLSandbox) + QStringLiteral("/instant-payments");
}

void TKvPSPPagSeguro::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSPCertificate::ConfigurarHeaders(Method, AURL);
    // The payment simulation is the one address that takes no client certificate.
    if (AURL.contains(QLatin1String("/pix/pay/"))) {
        // Comes after the inherited step, so whatever certificate it chose is dropped again. File
        // names and PEM text are both cleared, because either form alone would still attach a
        // certificate.
        fClientCertFile.clear();
        fClientKeyFile.clear();
        fClientKeyPassword.clear();
        fClientCertPem.clear();
        fClientKeyPem.clear();
    }
}

void TKvPSPPagSeguro::ConfigurarAutenticacao(const QString& Method, const QString& EndPoint)
{
    RegistrarLog(QStringLiteral("ConfigurarAutenticacao( %1, %2 )").arg(Method, EndPoint), 2);
    // The comparison is exact and case-sensitive, so the simulation must pass "/pay" literally.
    // Any other endpoint uses the token obtained by Autenticar.
    const QString bearer = EndPoint == QLatin1String("/pay") ? TokenPay : fToken;
    // Without a token no header is added, which avoids sending "Bearer " with nothing behind it.
    if (!bearer.isEmpty())
        ReqHeaders().prepend(QStringLiteral("Authorization:Bearer ") + bearer);
}

void TKvPSPPagSeguro::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLProducao : URLSandbox) + QStringLiteral("/pix/oauth2");
    LimparHTTP();
    ReqBody() = corpoJSON({{"grant_type", QStringLiteral("client_credentials")}, {"scope", ScopesParaTexto(Scopes)}}).toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    fHttpUser = ClientID();
    fHttpPassword = ClientSecret();
    // Guardar keeps the refresh token of the answer in fRefreshToken next to the access token.
    ObterToken(url, 200, TKvRefresh::Guardar);
}

bool TKvPSPPagSeguro::SimularPagamentoPIX(const QString& aTxID)
{
    // Both arguments are checked before the shared request is touched, so a refused call leaves it
    // as it was.
    if (aTxID.trimmed().isEmpty())
        DispararExcecao(EKvPSPException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(QStringLiteral("txID"))));
    if (TokenPay.isEmpty())
        DispararExcecao(EKvPSPException(QStringLiteral("Token para simular pagamento não informado")));
    VerificarPixCDAtribuido();
    const QString body = corpoJSON({{"status", QStringLiteral("PAID")}, {"tx_id", aTxID}});
    // This call bypasses the endpoint groups, so clearing, body, content type and authorization
    // are done here in that order.
    LimparHTTP();
    ReqBody() = body.toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    ConfigurarAutenticacao(kPOST, QStringLiteral("/pay"));
    // The "/pix/pay/" part is also what ConfigurarHeaders looks for when it removes the
    // certificate; change both together.
    const QString url = URLSimulacao + QStringLiteral("/pix/pay/") + aTxID.trimmed();
    QByteArray resp;
    int rc = 0;
    TransmitirHttp(kPOST, url, resp, rc);
    if (rc != 200)
        ErroHttp(rc, kPOST, url);
    // The result is never false: every failure leaves the method as an exception.
    return true;
}

// ---------------------------------------------------------------- Sicoob

TKvPSPSicoob::TKvPSPSicoob()
{
    QuandoReceberRespostaEndPoint = [](const QString& ep, const QString&, const QString& metodo, int& rc, QByteArray& body) {
        // Evaluated first, but for /pix alone, so it does not influence the test on /cob and /cobv
        // that follows.
        criado(ep, metodo, rc, "/pix", "PUT");
        // The field is renamed in the raw bytes so that the charge schema finds the copy-and-paste
        // code under its usual name. This happens for created charges with status 201; other
        // answers keep their text. The replacement covers every occurrence in the body, not just
        // the field name.
        if (rc == 201
            && ((MesmoTexto(metodo, "PUT") && MesmoTexto(ep, "/cobv"))
                || (MesmoTexto(metodo, "POST") && MesmoTexto(ep, "/cob"))))
            body.replace("brcode", "pixCopiaECola");
    };
    // Inside a constructor this resolves to the class's own Clear, so it does not reach an
    // override in a class derived from it.
    Clear();
}

QString TKvPSPSicoob::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // The two environments differ in path as well as in host, so each branch carries its own
    // suffix.
    return a == ambProducao ? URLProducao + QStringLiteral("/pix/api/v2")
                            : URLSandbox + QStringLiteral("/sicoob/sandbox/pix/api/v2");
}

void TKvPSPSicoob::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSPCertificate::ConfigurarHeaders(Method, AURL);
    // Sent with each request that passes through this step, not just with the token request; left
    // out while no client id is set.
    if (!ClientID().isEmpty())
        ReqHeaders() << QStringLiteral("client_id: ") + ClientID();
}

void TKvPSPSicoob::AlterarParametrosQuery(const QString&, const QString&)
{
    // Asks for a particular status when one was set. The value stays in force for later requests
    // until it is emptied or Clear is called.
    if (!SandboxStatusCode.isEmpty())
        URLQueryParams().SetValue(QStringLiteral("status_code"), SandboxStatusCode);
}

void TKvPSPSicoob::Clear()
{
    TKvPSP::Clear();
    fCorrelationId.clear();
    SandboxStatusCode.clear();
    // Clear also removes the callback, so an application has to assign it again afterwards.
    QuandoNecessitarCredenciais = nullptr;
}

void TKvPSPSicoob::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // Outside production there is no token request: the application supplies the token itself.
    // This covers pre-production as well as test.
    if (KvPixCD()->Ambiente != ambProducao) {
        if (TokenSandbox.trimmed().isEmpty())
            DispararExcecao(EKvPixHttpException(QStringLiteral("Access Token para o ambiente Sandbox não foi informado!")));
        fToken = TokenSandbox.trimmed();
        // 86,400,000 ms are 24 hours. The supplied token brings no expiry of its own, so one day
        // from now is assumed; with the default margin of 60 seconds renewal falls due after 23
        // hours and 59 minutes, and then takes the same token again.
        fValidadeToken = kv::clock().now().addMSecs(86400000);
        fAutenticado = true;
        return;
    }
    LimparHTTP();
    // Identifies the client by its id alone; no secret is sent in this form.
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"}, {"client_id", ClientID()}, {"scope", ScopesParaTexto(Scopes)}})
                    .toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    ObterToken(URLAutenticacao + QStringLiteral("/auth/realms/cooperado/protocol/openid-connect/token"), 200);
}

// ---------------------------------------------------------------- Sicredi

TKvPSPSicredi::TKvPSPSicredi()
{
    // Only a PUT on /pix is adjusted; charges keep the status the bank sent.
    QuandoReceberRespostaEndPoint = [](const QString& ep, const QString&, const QString& metodo, int& rc, QByteArray&) {
        criado(ep, metodo, rc, "/pix", "PUT");
    };
    Clear();
}

QString TKvPSPSicredi::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    return (a == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/api/v2");
}

void TKvPSPSicredi::AlterarParametrosQuery(const QString&, const QString&)
{
    if (!SandboxStatusCode.isEmpty())
        URLQueryParams().SetValue(QStringLiteral("status_code"), SandboxStatusCode);
}

void TKvPSPSicredi::Clear()
{
    // The common part is reset first, then the fields and the callback that this adapter adds.
    TKvPSP::Clear();
    fCorrelationId.clear();
    SandboxStatusCode.clear();
    QuandoNecessitarCredenciais = nullptr;
}

void TKvPSPSicredi::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLProducao : URLHomologacao) + QStringLiteral("/oauth/token");
    LimparHTTP();
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"}, {"scope", ScopesParaTexto(Scopes)}}).toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    // Basic credentials go in as a ready-made header here, so fHttpUser and fHttpPassword stay
    // empty. It follows LimparHTTP, as it belongs to the new request.
    CabecalhoBasic(ClientID(), ClientSecret());
    // Limpar discards any refresh token held from before.
    ObterToken(url, 200, TKvRefresh::Limpar);
}

// ---------------------------------------------------------------- Itaú

TKvPSPItau::TKvPSPItau() = default;

QString TKvPSPItau::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // Production and portal use different path names, not just different hosts, so neither can be
    // derived from the other.
    return a == ambProducao ? URLProducao + QStringLiteral("/pix_recebimentos/v2")
                            : URLPortal + QStringLiteral("/sandboxapi/pix_recebimentos_ext_v2/v2");
}

void TKvPSPItau::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSPCertificate::ConfigurarHeaders(Method, AURL);
    const QString corr = xCorrelationID.trimmed();
    // A configured id is repeated on every request; when it is blank each request gets a new UUID,
    // in the braced form that QUuid::toString gives by default.
    ReqHeaders() << QStringLiteral("x-correlationID: ") + (corr.isEmpty() ? QUuid::createUuid().toString() : corr);
    // The sandbox expects the token in this header as well. It is limited to ambTeste, so
    // pre-production does not send it even though it uses the same portal address. The null check
    // covers a provider without a component.
    if (KvPixCD() && KvPixCD()->Ambiente == ambTeste && !fToken.isEmpty())
        ReqHeaders() << QStringLiteral("x-sandbox-token: ") + fToken;
}

void TKvPSPItau::AlterarParametrosQuery(const QString&, const QString&)
{
    if (!SandboxStatusCode.isEmpty())
        URLQueryParams().SetValue(QStringLiteral("status_code"), SandboxStatusCode);
}

// The certificate goes wherever it is configured; only the request for a
// new one is made without it.
bool TKvPSPItau::TemCertificado(const QString& Method, const QString& AURL)
{
    // Matches the request for a first certificate, when there may be none to present yet. The
    // renewal address ends in "/renovacao" and therefore still offers the current one.
    return !AURL.contains(QLatin1String("/solicitacao")) && TKvPSPCertificate::TemCertificado(Method, AURL);
}

bool TKvPSPItau::TemChavePrivada(const QString& Method, const QString& AURL)
{
    // Follows the same rule as the certificate, so the two are withheld together and a key is not
    // offered without its certificate.
    return !AURL.contains(QLatin1String("/solicitacao")) && TKvPSPCertificate::TemChavePrivada(Method, AURL);
}

void TKvPSPItau::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // Production has a host of its own for tokens; elsewhere the token comes from the portal that
    // also serves the API.
    const QString url = KvPixCD()->Ambiente == ambProducao ? URLToken + QStringLiteral("/as/token.oauth2")
                                                           : URLPortal + QStringLiteral("/api/jwt");
    LimparHTTP();
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"}, {"client_id", ClientID()}, {"client_secret", ClientSecret()}})
                    .toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    ObterToken(url, 200, TKvRefresh::Guardar);
}

void TKvPSPItau::CarregarChavePrivada(TKvOpenSSLUtils& ssl)
{
    // Tries the file, then the key in memory, then the callback. Setting a file name clears the
    // key in memory, so a name that points to no existing file ends at the callback.
    if (!ArquivoChavePrivada().isEmpty() && QFile::exists(ArquivoChavePrivada())) {
        ssl.LoadPrivateKeyFromFile(ArquivoChavePrivada());
    } else if (!ChavePrivada().isEmpty()) {
        ssl.LoadPrivateKeyFromString(ChavePrivada());
    } else {
        QByteArray resposta;
        if (QuandoNecessitarCredenciais)
            QuandoNecessitarCredenciais(crePrivKey, resposta);
        // When the callback is absent or answers nothing, no key is loaded and no error is raised
        // here; the caller goes on with ssl as it is.
        if (!resposta.isEmpty())
            ssl.LoadPEMFromStr(resposta);
    }
}

void TKvPSPItau::GerarCertificadoCSR(QString& CSR)
{
    // Needed before the list below, which dereferences the component for the receiver and
    // application data.
    VerificarPixCDAtribuido();
    TKvOpenSSLUtils ssl;
    CarregarChavePrivada(ssl);
    // Pairs each required value with the property name shown to the user, so the message tells
    // exactly what to fill in.
    const std::pair<QString, QString> exigidos[] = {
        {QStringLiteral("ClientID"), ClientID()},
        {QStringLiteral("KvPixCD.Recebedor.Nome"), KvPixCD()->Recebedor.Nome()},
        {QStringLiteral("KvPixCD.Recebedor.Cidade"), KvPixCD()->Recebedor.Cidade()},
        {QStringLiteral("KvPixCD.Recebedor.UF"), KvPixCD()->Recebedor.UF()},
        {QStringLiteral("KvPixCD.DadosAutomacao.NomeAplicacao"), KvPixCD()->DadosAutomacao.NomeAplicacao}};
    // Stops at the first blank value in list order: with both city and UF missing, the message
    // names the city. A value of spaces counts as blank, because the request is built from trimmed
    // text.
    for (const auto& [nome, valor] : exigidos)
        if (valor.trimmed().isEmpty())
            throw EKvPSPException(QStringLiteral("Propriedade %1 não atribuida").arg(nome));
    // The client id comes first and the arguments are positional, several of them plain strings,
    // so a swapped pair would compile and yield a wrong request. The country is fixed to BR and
    // the signature uses SHA-512.
    CSR = ssl.CreateCertificateSignRequest(ClientID().trimmed(), KvPixCD()->Recebedor.Nome().trimmed(),
                                           KvPixCD()->DadosAutomacao.NomeAplicacao.trimmed(),
                                           KvPixCD()->Recebedor.Cidade().trimmed(), KvPixCD()->Recebedor.UF().trimmed(),
                                           QStringLiteral("BR"), QString(), algSHA512);
}

QString TKvPSPItau::EnviarCSR(const QString& URL, const QString& Bearer, bool Renovacao)
{
    QString csr;
    // Made before the shared request is cleared, so a missing key or property fails without
    // disturbing it.
    GerarCertificadoCSR(csr);
    LimparHTTP();
    // A renewal authenticates as the provider normally does and ignores Bearer. A first request
    // uses the given token directly, since in production it is made before regular access exists.
    if (Renovacao) {
        PrepararHTTP();
        ConfigurarAutenticacao(kPOST, QStringLiteral("/renovacao"));
    } else if (!Bearer.isEmpty()) {
        ReqHeaders().prepend(QStringLiteral("Authorization:Bearer ") + Bearer);
    }
    // Filled in after the branch above, because preparing the request there would come too late
    // for a body already set.
    ReqBody() = csr.toLatin1();
    ReqContentType() = QStringLiteral("text/plain");
    QByteArray resp;
    int rc = 0;
    TransmitirHttp(kPOST, URL, resp, rc);
    if (rc != 200)
        ErroHttp(rc, kPOST, URL);
    // Latin-1 maps each byte to one character, so the certificate text is returned exactly as
    // received.
    return QString::fromLatin1(resp);
}

void TKvPSPItau::SolicitarCertificado(const QString& TokenTemporario, QString& Certificado)
{
    VerificarPixCDAtribuido();
    QString url;
    // Production does not authenticate here and relies on the temporary token; the sandbox needs a
    // regular token first.
    if (KvPixCD()->Ambiente == ambProducao) {
        url = URLToken + QStringLiteral("/seguranca/v1/certificado/solicitacao");
    } else {
        VerificarAutenticacao();
        url = URLPortal + QStringLiteral("/sandboxapi/seguranca/v1/certificado/solicitacao");
    }
    // Read after VerificarAutenticacao, which may just have filled fToken. If both are empty,
    // EnviarCSR sends the request without an Authorization header.
    const QString bearer = TokenTemporario.trimmed().isEmpty() ? fToken : TokenTemporario;
    // Emptied first, so a failed request does not leave an older certificate in the caller's
    // variable.
    Certificado.clear();
    Certificado = EnviarCSR(url, bearer, false);
}

void TKvPSPItau::RenovarCertificado(QString& Certificado)
{
    // Emptied before any check, so every failure in this method leaves the result empty.
    Certificado.clear();
    VerificarPixCDAtribuido();
    QString url;
    if (KvPixCD()->Ambiente == ambProducao) {
        url = URLToken + QStringLiteral("/seguranca/v1/certificado/renovacao");
    } else {
        VerificarAutenticacao();
        url = URLPortal + QStringLiteral("/sandboxapi/seguranca/v1/certificado/renovacao");
    }
    // The empty bearer is not used, since the flag makes EnviarCSR authenticate with the
    // provider's own token.
    Certificado = EnviarCSR(url, {}, true);
}

// ---------------------------------------------------------------- Banco do Brasil

TKvPSPBancoDoBrasil::TKvPSPBancoDoBrasil()
{
    // Captures the adapter to read version and certificate settings at the time of each call, so
    // later changes to them take effect. The hook lives in the same non-copyable object, so the
    // pointer stays valid.
    QuandoAcessarEndPoint = [this](const QString&, QString&, QString& metodo) {
        // In version 1 this applies to every endpoint, not to /cob alone.
        if (BBAPIVersao == apiVersao1 && MesmoTexto(metodo, "POST"))
            metodo = kPUT;
        // Version 2 in production needs a client certificate. A PFX satisfies the check at once;
        // otherwise certificate and key are both required, from file or memory. A certificate
        // without its key is refused here, before anything is sent.
        if (BBAPIVersao == apiVersao2 && KvPixCD() && KvPixCD()->Ambiente == ambProducao && ArquivoPFX().isEmpty() &&
            PFX().isEmpty()) {
            const bool semCert = ArquivoCertificado().isEmpty() && Certificado().isEmpty();
            const bool semChave = ArquivoChavePrivada().isEmpty() && ChavePrivada().isEmpty();
            if (semCert || semChave)
                throw EKvPixHttpException(QStringLiteral("Certificado e/ou Chave Privada não informados"));
        }
    };
    QuandoReceberRespostaEndPoint = [this](const QString& ep, const QString& url, const QString& metodo, int& rc,
                                           QByteArray& body) {
        // "inicio" in the address marks the listing of charges, as opposed to the query of a
        // single one. A listing answered with anything but 200 is reported as not offered by this
        // bank, whatever the actual status was.
        if (MesmoTexto(metodo, "GET") && MesmoTexto(ep, "/cob") && rc != 200
            && url.toLower().contains(QLatin1String("inicio")))
            throw EKvPixException(QStringLiteral("Endpoint não implementado pelo PSP"));
        // Error answers leave here unchanged, so the adjustments below cannot turn a failure into
        // a success.
        if (rc != 200 && rc != 201)
            return;
        // The groups expect 201 for something created, and this bank may answer 200. An answer
        // that is already 201 stays the same.
        if (MesmoTexto(metodo, "PUT") && (MesmoTexto(ep, "/cob") || MesmoTexto(ep, "/cobv") || MesmoTexto(ep, "/pix")))
            rc = 201;
        // The test environment names the copy-and-paste code differently; renaming it in the raw
        // body lets the usual schema read it.
        if (KvPixCD() && KvPixCD()->Ambiente == ambTeste && MesmoTexto(ep, "/cob"))
            body.replace("textoImagemQRcode", "pixCopiaECola");
        // The reverse adjustment: a changed charge must arrive as 200, so a 201 is lowered.
        if (MesmoTexto(metodo, "PATCH") && MesmoTexto(ep, "/cob"))
            rc = 200;
    };
}

QString TKvPSPBancoDoBrasil::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    const QString versao = BBAPIVersao == apiVersao2 ? QStringLiteral("/pix/v2") : QStringLiteral("/pix/v1");
    // In production each version has its own host, while homologation shares one host and differs
    // by path alone.
    if (a == ambProducao)
        return (BBAPIVersao == apiVersao2 ? URLProducaoV2 : URLProducaoV1) + versao;
    return URLHomologacao + versao;
}

void TKvPSPBancoDoBrasil::AlterarParametrosQuery(const QString&, const QString&)
{
    // Added as a query parameter to each endpoint request once a key is set, beside the parameters
    // already there.
    if (!DeveloperApplicationKey.isEmpty())
        URLQueryParams().SetValue(QStringLiteral("gw-dev-app-key"), DeveloperApplicationKey);
}

QString TKvPSPBancoDoBrasil::AlterarEndPoint(const QString& Method, const QString& EndPoint)
{
    QString ep = EndPoint.trimmed();
    if (BBAPIVersao == apiVersao2)
        return ep;
    // Version 1 in the test environment creates charges elsewhere: POST or PUT on "/cob" gives
    // "/cobqrcode/", while GET on "/cob" gives "/cob/". The closing slash is added in both cases.
    if (ep == QLatin1String("/cob")) {
        if (KvPixCD() && KvPixCD()->Ambiente == ambTeste && (MesmoTexto(Method, "POST") || MesmoTexto(Method, "PUT")))
            ep = QStringLiteral("/cobqrcode");
        ep += QLatin1Char('/');
    }
    return ep;
}

void TKvPSPBancoDoBrasil::TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema)
{
    const QString texto = QString::fromUtf8(RespostaHttp);
    // Recognises the bank's own two error formats by the quoted field name. A plain text search
    // comes before parsing, so other bodies go straight to the inherited handling.
    if (texto.contains(QLatin1String("\"ocorrencia\"")) || texto.contains(QLatin1String("\"statusCode\""))) {
        Problema.Clear();
        std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(texto));
        if (texto.contains(QLatin1String("\"ocorrencia\""))) {
            // The type is checked first, so a missing or differently shaped list leads to null and
            // then to the general problem text below.
            TKvJSONArray* erros = js->IsJSONArray("erros") ? js->GetAsJSONArray("erros") : nullptr;
            if (erros && erros->Count() > 0) {
                // Problema has room for one error, so the first entry is taken and later ones are
                // not shown.
                TKvJSONObject* e = erros->GetItemAsJSONObject(0);
                Problema.title = e->GetAsString("ocorrencia");
                bool ok = false;
                const int codigo = e->GetAsString("codigo").trimmed().toInt(&ok);
                // The code arrives as text. "123" becomes 123, while "C12" or an empty text cannot
                // be converted and becomes -1.
                Problema.status = ok ? codigo : -1;
                Problema.detail = e->GetAsString("mensagem");
            }
        } else {
            Problema.title = js->GetAsString("error");
            Problema.status = js->GetAsInteger("statusCode");
            Problema.detail = js->GetAsString("message");
        }
        // Covers an empty list or an error without title, so the caller gets at least a problem
        // built from the HTTP status.
        if (Problema.title.isEmpty())
            PreencherProblemaHTTP(Problema, ResultCode, RespostaHttp);
        return;
    }
    TKvPSPCertificate::TratarRetornoComErro(ResultCode, RespostaHttp, Problema);
}

void TKvPSPBancoDoBrasil::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // Tokens come from hosts separate from those of the API, and the choice does not depend on the
    // API version.
    const QString url = (KvPixCD()->Ambiente == ambProducao ? URLOAuthProducao : URLOAuthHomologacao) + QStringLiteral("/oauth/token");
    LimparHTTP();
    ReqBody() = KvPixFormulario({{"grant_type", "client_credentials"}, {"scope", ScopesParaTexto(Scopes)}}).toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    CabecalhoBasic(ClientID(), ClientSecret());
    ObterToken(url, 200);
}

void TKvPSPBancoDoBrasil::SimularPagamentoPIX(const QString& pixCopiaECola, int& Code, QString& Texto)
{
    if (pixCopiaECola.trimmed().isEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(QStringLiteral("pixCopiaECola"))));
    // Comes before the body and the authorization, which belong to the request it prepares.
    PrepararHTTP();
    ReqBody() = corpoJSON({{"pix", pixCopiaECola}}).toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    ConfigurarAutenticacao(kPOST, QStringLiteral("/boletos-pix/pagar"));
    // The address is passed to TransmitirHttp complete, so the key is written into it here rather
    // than added to URLQueryParams().
    const QString url =
        URLTestesPortal + QStringLiteral("/testes-portal-desenvolvedor/v1/boletos-pix/pagar?gw-app-key=") + ChaveAppTestesPortal;
    QByteArray resp;
    int rc = 0;
    TransmitirHttp(kPOST, url, resp, rc);
    if (rc != 200)
        ErroHttp(rc, kPOST, url);
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(QString::fromUtf8(resp)));
    // Both outputs are filled before the check, so the caller can still read them after catching
    // the exception.
    Code = js->GetAsInteger("code");
    Texto = js->GetAsString("texto");
    // The bank reports a refused simulation with HTTP 200 and a non-zero code, so the status alone
    // does not prove success.
    if (Code != 0)
        DispararExcecao(EKvPixHttpException(QStringLiteral("Code: %1 - %2").arg(Code).arg(Texto)));
}

// ---------------------------------------------------------------- Ailos

TKvPSPAilos::TKvPSPAilos()
{
    // The two calls name different endpoints, so at most one of them changes the status of a given
    // answer.
    QuandoReceberRespostaEndPoint = [](const QString& ep, const QString&, const QString& metodo, int& rc, QByteArray&) {
        criado(ep, metodo, rc, "/pix", "PUT");
        criado(ep, metodo, rc, "/cob", "POST");
    };
    Clear();
}

QString TKvPSPAilos::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // The homologation path has an extra "/qa" in front, so the suffix cannot be shared between
    // the branches.
    return a == ambProducao ? URLProducao + QStringLiteral("/ailos/pix-cobranca/api/v1")
                            : URLHomologacao + QStringLiteral("/qa/ailos/pix-cobranca/api/v1");
}

void TKvPSPAilos::Clear()
{
    TKvPSP::Clear();
    // The root certificate is lost on Clear and must be set again before the next token request.
    RootCrt.clear();
}

void TKvPSPAilos::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // For this bank the token address lies below the API address, so it is derived from
    // ObterURLAmbiente and follows any change made there.
    const QString url = ObterURLAmbiente(KvPixCD()->Ambiente) + QStringLiteral("/client/connect/token");
    LimparHTTP();
    // The root certificate text travels as a form field. KvPixFormulario keeps empty values, so
    // "cacert" is present even when none was set.
    ReqBody() = KvPixFormulario({{"client_id", ClientID()},
                                 {"client_secret", ClientSecret()},
                                 {"scope", ScopesParaTexto(Scopes)},
                                 {"cacert", RootCrt}})
                    .toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    ObterToken(url, 200);
}

// ---------------------------------------------------------------- Cielo

QString TKvPSPCielo::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    // Production and sandbox differ in host and in path. URLAPI also serves the tokens of both
    // environments.
    return a == ambProducao ? URLProducao + QStringLiteral("/cielo-pix/v1") : URLAPI + QStringLiteral("/sandbox/cielo-pix/v1");
}

void TKvPSPCielo::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    // The host is the same in either environment; only the "/sandbox" prefix tells the token
    // services apart.
    const QString url = URLAPI + (KvPixCD()->Ambiente == ambProducao ? QStringLiteral("/v2/oauth/access-token")
                                                                       : QStringLiteral("/sandbox/v2/oauth/access-token"));
    LimparHTTP();
    ReqBody() = corpoJSON({{"grant_type", QStringLiteral("client_credentials")}, {"scope", ScopesParaTexto(Scopes)}}).toUtf8();
    ReqContentType() = QStringLiteral("application/json");
    fHttpUser = ClientID();
    fHttpPassword = ClientSecret();
    // This token service answers 201 on success. Passing 200, as the other adapters do, would make
    // every valid answer count as a failure.
    ObterToken(url, 201);
}
