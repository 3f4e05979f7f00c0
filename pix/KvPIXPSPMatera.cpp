/*
 * Translates standard Pix calls into a provider's account and transaction API, and offers that
 * API's own operations directly. For a standard call, AlterarBody builds the provider's body,
 * AlterarEndPoint and AlterarParametrosQuery rewrite path and filters, QuandoAcessar changes the
 * verb, ConfigurarHeaders signs, and QuandoReceber turns the reply back into standard JSON. Direct
 * operations prepare the request themselves and go through Executar. Both share the objects in
 * Objetos, so one step reads what an earlier one left there. Signed calls need the secret key, and
 * standard calls also need AccountId.
 */
#include "pix/KvPIXPSPMatera.h"

#include "pix/KvJSON.h"
#include "pix/KvOpenSSLUtils.h"
#include "pix/KvPIXBase.h"

#include <QRandomGenerator>
#include <cmath>

namespace {

// Immediate charges and charges with a due date lead to the same provider paths, so the hooks test
// for both together. Which kind a new charge is gets decided in AlterarBody, from its body.
bool ehCob(const QString& ep)
{
    return MesmoTexto(ep, "/cob") || MesmoTexto(ep, "/cobv");
}
// A Pix transaction id has only letters and digits, so the provider's id loses its dashes before
// it is handed out. MateraIdGUID puts them back when the id returns.
QString semTraco(QString s) { return s.remove(QLatin1Char('-')); }
// Whole units, truncated toward zero: 12.99 gives "12".
QString inteiro(double v) { return QString::number(static_cast<qint64>(std::trunc(v))); }
// Raised for a PATCH of a charge and for a call on /pix with a method other than PUT.
const QString kNaoImplementado = QStringLiteral("Endpoint não implementado pelo PSP");

// XOR with a repeating mask, so the same function masks and unmasks. With a mask of 3 bytes, data
// byte 4 meets mask byte 4 % 3 = 1. Empty data never enters the loop, so the mask may be empty
// then; otherwise it needs at least one byte.
QByteArray mascarar(const QByteArray& dados, const QByteArray& mascara)
{
    QByteArray r = dados;
    for (int i = 0; i < r.size(); ++i)
        r[i] = static_cast<char>(r[i] ^ mascara[i % mascara.size()]);
    return r;
}

} // namespace

// Folds the provider's states into the fewer standard ones. A charge that is partly paid or being
// cancelled still counts as ATIVA, and both rejection and expiry become a removal by the PSP. A
// state outside the list gives stcNENHUM.
TKvPIXStatusCobranca MateraStatusParaCobranca(TMateraTransactionStatus s)
{
    switch (s) {
    case mtsCreated:
    case mtsCanceling:
    case mtsPartial:
        return stcATIVA;
    case mtsApproved:
        return stcCONCLUIDA;
    case mtsCanceled:
        return stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    case mtsRejected:
    case mtsExpired:
        return stcREMOVIDA_PELO_PSP;
    default:
        return stcNENHUM;
    }
}

// Serves the status filter of a search, which carries one value, so each standard status picks a
// single provider state. It is not an exact inverse: mtsRejected goes out as stcREMOVIDA_PELO_PSP,
// and that comes back as mtsExpired.
TMateraTransactionStatus CobrancaParaMateraStatus(TKvPIXStatusCobranca s)
{
    switch (s) {
    case stcATIVA: return mtsCreated;
    case stcCONCLUIDA: return mtsApproved;
    case stcREMOVIDA_PELO_USUARIO_RECEBEDOR: return mtsCanceled;
    case stcREMOVIDA_PELO_PSP: return mtsExpired;
    default: return mtsNone;
    }
}

// Restores the 8-4-4-4-12 grouping of a 32-character id: 0123456789abcdef0123456789abcdef becomes
// 01234567-89ab-cdef-0123-456789abcdef.
QString MateraIdGUID(const QString& id)
{
    // An id with a dash counts as already formatted, so passing one through twice changes nothing.
    // Below 20 characters the first four groups (8 + 4 + 4 + 4) cannot be filled, and the id is
    // returned as it came.
    if (id.contains(QLatin1Char('-')) || id.size() < 20)
        return id;
    return id.left(8) + QLatin1Char('-') + id.mid(8, 4) + QLatin1Char('-') + id.mid(12, 4) + QLatin1Char('-') +
           id.mid(16, 4) + QLatin1Char('-') + id.mid(20);
}

// The replies are constructed with the JSON name they are found under, such as "data"; the
// requests have no such envelope. The whole set is created at once by O().
struct TKvPSPMatera::Objetos {
    TMateraCreateAccountTransactionRequest ContaSolicitacao;
    TMateraAccountResponse ContaResposta{QStringLiteral("data")};
    TMateraAliasRequest ChavePIXSolicitacao;
    TMateraRegisterAliasResponse ChavePIXResposta{QStringLiteral("data")};
    TMateraAliasArray ChavesPIXResposta{QStringLiteral("aliases")};
    TMateraQRCodeRequest QRCodeSolicitacao;
    TMateraQRCodeResponse QRCodeResposta{QStringLiteral("data")};
    TMateraTransactionResponseArray TransacoesResposta{QStringLiteral("transactions")};
    TMaterastatementResponse ExtratoECResposta{QStringLiteral("data")};
    TMateraBalanceResponse SaldoECResposta{QStringLiteral("data")};
    TMateraAliasResponseV2 AliasRetiradaResposta{QStringLiteral("data")};
    TMateraReturnCodesQueryResponse DevolucaoMotivos{QStringLiteral("data")};
    TMateraDevolucaoRequest DevolucaoSolicitacao;
    TMateraDevolucaoResponse DevolucaoResposta{QStringLiteral("data")};
    TMateraRetiradaRequest RetiradaSolicitacao;
    TMateraRetiradaResponse RetiradaResposta{QStringLiteral("data")};
    TMateraError ErroResposta{QStringLiteral("error")};
    // The URL that QuandoAcessar saw last, kept for the error report in Executar. Clear leaves it
    // alone; Executar empties it before each request.
    QString UltimaURL;

    void Clear()
    {
        // The list is kept by hand. A schema added to the struct has to be added here too, or its
        // old content would survive into the next call. The two arrays are cleared after the loop.
        for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{
                 &ContaSolicitacao, &ContaResposta, &ChavePIXSolicitacao, &ChavePIXResposta, &QRCodeSolicitacao,
                 &QRCodeResposta, &ExtratoECResposta, &SaldoECResposta, &AliasRetiradaResposta, &DevolucaoMotivos,
                 &DevolucaoSolicitacao, &DevolucaoResposta, &RetiradaSolicitacao, &RetiradaResposta, &ErroResposta})
            s->Clear();
        ChavesPIXResposta.Clear();
        TransacoesResposta.Clear();
    }
};

TKvPSPMatera::TKvPSPMatera()
{
    // The translation hangs on the base's two events, so assigning either of them from outside
    // replaces it, and standard calls are then no longer converted. The lambdas hold this object's
    // address, which ties them to this one instance.
    QuandoAcessarEndPoint = [this](const QString& ep, QString& url, QString& metodo) { QuandoAcessar(ep, url, metodo); };
    QuandoReceberRespostaEndPoint = [this](const QString& ep, const QString& url, const QString& metodo, int& rc,
                                           QByteArray& r) { QuandoReceber(ep, url, metodo, rc, r); };
    // The qualified name spells out what holds in a constructor anyway: a virtual call cannot
    // reach an override in a derived class. The object set does not exist yet, so only the base's
    // part has an effect.
    TKvPSPMatera::Clear();
}

// Defined here because unique_ptr needs the complete Objetos to delete it, and the struct is
// completed only in this source file.
TKvPSPMatera::~TKvPSPMatera() = default;

// Creates the set on first use. Afterwards it is emptied but not replaced, so a reference obtained
// from one of the accessors below stays valid across Clear, for as long as this object lives.
TKvPSPMatera::Objetos& TKvPSPMatera::O()
{
    if (!fObjetos)
        fObjetos = std::make_unique<Objetos>();
    return *fObjetos;
}

// The key is kept masked in memory, as the base keeps the client secret.
QString TKvPSPMatera::SecretKey() const { return QString::fromUtf8(mascarar(fSecretKey, fSecretMask)); }

// Each assignment draws a new mask, written as at most 16 hex digits because 64 bits need no more.
// The mask has to be stored first, since the key is masked with it. SecretKey unmasks with
// whatever mask is stored, so key and mask must change together.
void TKvPSPMatera::SetSecretKey(const QString& v)
{
    fSecretMask = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    fSecretKey = mascarar(v.toUtf8(), fSecretMask);
}

// Rounds before comparing, so a difference below currency precision does not count as a change.
// The fee is copied into the recipient of a standard charge and into a standard refund; direct
// operations send what their request object holds.
void TKvPSPMatera::SetMediatorFee(double v)
{
    v = KvArredondarCurrency(v);
    if (v != fMediatorFee)
        fMediatorFee = v;
}

// The first accessor called creates the whole set. They return live references, and filling a
// request object through one of them is how a caller prepares a direct operation.
TMateraCreateAccountTransactionRequest& TKvPSPMatera::ContaSolicitacao() { return O().ContaSolicitacao; }
TMateraAccountResponse& TKvPSPMatera::ContaResposta() { return O().ContaResposta; }
TMateraAliasRequest& TKvPSPMatera::ChavePIXSolicitacao() { return O().ChavePIXSolicitacao; }
TMateraRegisterAliasResponse& TKvPSPMatera::ChavePIXResposta() { return O().ChavePIXResposta; }
TMateraAliasArray& TKvPSPMatera::ChavesPIXResposta() { return O().ChavesPIXResposta; }
TMateraQRCodeRequest& TKvPSPMatera::QRCodeSolicitacao() { return O().QRCodeSolicitacao; }
TMateraQRCodeResponse& TKvPSPMatera::QRCodeResposta() { return O().QRCodeResposta; }
TMateraTransactionResponseArray& TKvPSPMatera::TransacoesResposta() { return O().TransacoesResposta; }
TMaterastatementResponse& TKvPSPMatera::ExtratoECResposta() { return O().ExtratoECResposta; }
TMateraBalanceResponse& TKvPSPMatera::SaldoECResposta() { return O().SaldoECResposta; }
TMateraAliasResponseV2& TKvPSPMatera::AliasRetiradaResposta() { return O().AliasRetiradaResposta; }
TMateraReturnCodesQueryResponse& TKvPSPMatera::DevolucaoMotivos() { return O().DevolucaoMotivos; }
TMateraDevolucaoRequest& TKvPSPMatera::DevolucaoSolicitacao() { return O().DevolucaoSolicitacao; }
TMateraDevolucaoResponse& TKvPSPMatera::DevolucaoResposta() { return O().DevolucaoResposta; }
TMateraRetiradaRequest& TKvPSPMatera::RetiradaSolicitacao() { return O().RetiradaSolicitacao; }
TMateraRetiradaResponse& TKvPSPMatera::RetiradaResposta() { return O().RetiradaResposta; }
TMateraError& TKvPSPMatera::ErroResposta() { return O().ErroResposta; }

// Any environment other than production uses the homologation host; URLToken follows the same
// rule, so token and calls stay on one host.
QString TKvPSPMatera::ObterURLAmbiente(TKvPixCDAmbiente a) { return a == ambProducao ? URLProducao : URLHomologacao; }

// Trailing slashes are removed because the fixed path begins with one: a host set as "h//" gives
// "h/auth/..." and not "h///auth/...".
QString TKvPSPMatera::URLToken(TKvPixCDAmbiente a) const
{
    QString host = a == ambProducao ? URLProducao : URLHomologacao;
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/auth/realms/Matera/protocol/openid-connect/token");
}

// Empties the request objects along with the replies. An operation that sends an object prepared
// by the caller must therefore not call this, and clears only its own reply instead.
void TKvPSPMatera::Clear()
{
    TKvPSPCertificate::Clear();
    if (fObjetos)
        fObjetos->Clear();
}

// Client-credentials grant: id and secret travel in the form body. The check for an assigned
// component comes early because the environment, and with it the host, is read from KvPixCD. The
// body is set after LimparHTTP so that the clearing cannot take it away.
void TKvPSPMatera::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    VerificarPixCDAtribuido();
    LimparHTTP();
    TKvQueryParams form;
    form.SetValue(QStringLiteral("grant_type"), QStringLiteral("client_credentials"));
    form.SetValue(QStringLiteral("client_id"), ClientID());
    form.SetValue(QStringLiteral("client_secret"), ClientSecret());
    ReqBody() = form.AsURL().toLatin1();
    ReqContentType() = QStringLiteral("application/x-www-form-urlencoded");
    ObterToken(URLToken(KvPixCD()->Ambiente), 200);
}

// ---------------------------------------------------------------- hash

QString TKvPSPMatera::CalcularHash(const QString& Dados)
{
    // An empty key is refused explicitly because HMAC accepts one and would produce a well-formed
    // hash that depends on no secret.
    const QByteArray chave = SecretKey().toLatin1();
    if (chave.isEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("SecretKey não informada: o Transaction-Hash não pode ser calculado")));
    TKvOpenSSLUtils ssl;
    // HMAC-SHA256 over the text. The other side has to arrive at the same text, so the order of
    // the parts, the missing separators and the truncated amounts at the callers are all part of
    // the contract.
    return QString::fromLatin1(ssl.HMACFromString(Dados.toLatin1(), chave, algSHA256));
}

// Appends a header and does not look for an earlier one, so two calls for one request would send
// two hashes. Each request must be signed in one place: in its operation, in ConfigurarHeaders or
// in AlterarEndPoint.
void TKvPSPMatera::AdicionarHash(const QString& Dados)
{
    ReqHeaders() << QStringLiteral("Transaction-Hash: ") + CalcularHash(Dados);
}

// Signs the requests that direct operations and standard calls have in common, payment creation
// and transaction queries, so GerarQRCode and the ConsultarTransacao methods add no hash
// themselves. The method is compared in upper case, and a charge sent with PUT is signed only
// because QuandoAcessar has made it a POST.
void TKvPSPMatera::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSPCertificate::ConfigurarHeaders(Method, AURL);
    if (Method == QLatin1String("POST") && AURL.contains(QLatin1String("/v1/payments"))) {
        const TMateraQRCodeRequest& q = QRCodeSolicitacao();
        // Alias, whole total, account and whole amount of the first recipient, run together. Alias
        // "k1" with a total of 12.99, all for account "77", signs as "k1" + "12" + "77" + "12" =
        // "k1127712".
        QString dados = q.paymentInfo.instantPayment.alias_ + inteiro(q.totalAmount);
        if (q.recipients.Count() > 0)
            dados += q.recipients[0]->account.accountID + inteiro(q.recipients[0]->amount);
        AdicionarHash(dados);
    } else if (Method == QLatin1String("GET") && AURL.contains(QLatin1String("/transactions"))) {
        // The account the request names, so another account's listing is
        // signed for that account.
        QString conta = AccountId;
        const QString marca = QStringLiteral("/v2/accounts/");
        const int p = AURL.indexOf(marca);
        if (p >= 0) {
            // In ".../v2/accounts/77/transactions" ini stands on the first 7 and fim on the slash
            // after the second, which yields "77". With no closing slash (fim is -1) or an empty
            // account (fim equals ini), AccountId stays in use.
            const int ini = p + marca.size();
            const int fim = AURL.indexOf(QLatin1Char('/'), ini);
            if (fim > ini)
                conta = AURL.mid(ini, fim - ini);
        }
        QString dados = QStringLiteral("get:/v2/accounts/") + conta + QStringLiteral("/transactions");
        // A query for one transaction signs its id as well; search filters are not part of the
        // text. The id must already have its final form here, since path and signed text have to
        // agree, and for standard calls AlterarEndPoint sees to that.
        if (URLPathParams().size() == 1)
            dados += QLatin1Char('/') + URLPathParams().first();
        AdicionarHash(dados);
    }
}

// ---------------------------------------------------------------- account operations

void TKvPSPMatera::ParametroInvalido(const QString& nome)
{
    // The callers carry on as if the value were good once this returns, so they depend on
    // DispararExcecao throwing. The same goes for ObjetoNaoPreenchido.
    DispararExcecao(EKvPixException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(nome)));
}

void TKvPSPMatera::ObjetoNaoPreenchido(const QString& nome)
{
    DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(nome)));
}

void TKvPSPMatera::CorpoJSON(const TKvPIXSchema& s)
{
    // Body and content type are set together, so operations with a body need no header for it. The
    // DELETE operations have no body and add the header by hand.
    ReqBody() = s.AsJSON().trimmed().toUtf8();
    ReqContentType() = QStringLiteral("application/json");
}

QString TKvPSPMatera::ContaOuPadrao(const QString& aAccountId) const
{
    // An account of spaces only counts as blank. Any other is returned untrimmed, so path and hash
    // receive it in the same form.
    return aAccountId.trimmed().isEmpty() ? AccountId : aAccountId;
}

// Takes the whole reply, envelope included; the object finds its node by the name it was
// constructed with.
void TKvPSPMatera::LerData(const QByteArray& Resposta, TKvPIXSchema& s) { s.SetAsJSON(QString::fromUtf8(Resposta)); }

void TKvPSPMatera::LerArrayData(const QByteArray& Resposta, TKvPIXSchemaArray& a)
{
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(QString::fromUtf8(Resposta)));
    // The list may come wrapped or bare: {"data":{"transactions":[...]}} and
    // {"transactions":[...]} fill the same array. The data pointer refers into the tree owned by
    // js, so the array is read before js goes out of scope.
    if (js->IsJSONObject(QStringLiteral("data"))) {
        TKvJSONObject* data = js->GetAsJSONObject(QStringLiteral("data"));
        a.ReadFromJSon(*data);
    } else {
        a.ReadFromJSon(*js);
    }
}

// Common path of the direct operations. Ler receives the reply only when the call succeeded and
// its status is listed in Sucesso; an empty Ler means the body is not needed, as in deletions.
// Everything else goes to ErroResposta and ErroHttp. Operations returning bool have no false
// result, so a failure has to reach their caller as an exception.
void TKvPSPMatera::Executar(const QString& Method, const QString& Path, std::initializer_list<int> Sucesso,
                            const std::function<void(const QByteArray&)>& Ler)
{
    QByteArray resp;
    int rc = 0;
    // Emptied first, so a failure that happens before QuandoAcessar runs is not reported with the
    // URL of an earlier request.
    O().UltimaURL.clear();
    const bool ok = AcessarEndPoint(Method, Path, resp, rc);
    if (ok && std::find(Sucesso.begin(), Sucesso.end(), rc) != Sucesso.end()) {
        if (Ler)
            Ler(resp);
        return;
    }
    ErroResposta().Clear();
    if (!resp.trimmed().isEmpty()) {
        // The body of a failed call can be anything, such as an HTML page. A failure to read it
        // must not hide the HTTP error, so it ends here, half-read fields are dropped, and
        // ErroHttp still reports the status.
        try {
            ErroResposta().SetAsJSON(QString::fromUtf8(resp));
        } catch (const std::exception&) {
            ErroResposta().Clear(); // not the provider's error body
        }
    }
    ErroHttp(rc, Method, O().UltimaURL);
}

bool TKvPSPMatera::ContaIncluir()
{
    TMateraCreateAccountTransactionRequest& c = ContaSolicitacao();
    // Emptiness is tested before the defaults below are filled in, as they would make the object
    // look used. The defaults go into the caller's own object and remain there after the call.
    // They must precede CorpoJSON, which fixes the text that is sent.
    if (c.IsEmpty())
        ObjetoNaoPreenchido(QStringLiteral("ContaSolicitada"));
    ContaResposta().Clear();
    if (c.clientType == mctNone)
        c.clientType = mctCorporate;
    if (c.accountType == matNone)
        c.accountType = matUnlimitedOrdinary;
    PrepararHTTP();
    CorpoJSON(c);
    // External id and tax id without a separator: "A1" and "123" sign as "A1123".
    AdicionarHash(c.externalIdentifier + c.client.taxIdentifier.taxId);
    Executar(QStringLiteral("POST"), QStringLiteral("/v1/accounts"), {200}, [this](const QByteArray& r) { LerData(r, ContaResposta()); });
    return true;
}

void TKvPSPMatera::ContaConsultar(const QString& aAccountId)
{
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    // Clear comes first because it also runs the base's Clear. Path parameters, headers and body
    // are added only after PrepararHTTP, an order that all the direct operations keep.
    Clear();
    PrepararHTTP();
    URLPathParams() << aAccountId;
    AdicionarHash(aAccountId);
    Executar(QStringLiteral("GET"), QStringLiteral("/v1/accounts"), {200}, [this](const QByteArray& r) { LerData(r, ContaResposta()); });
}

bool TKvPSPMatera::ContaInativar(const QString& aAccountId)
{
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    Clear();
    PrepararHTTP();
    URLPathParams() << aAccountId;
    ReqHeaders() << QStringLiteral("Content-Type: application/json");
    AdicionarHash(aAccountId);
    // Success is judged by the status alone, as no reader is passed. The text signed above is the
    // bare account id, without the method and path that the alias operations sign.
    Executar(QStringLiteral("DELETE"), QStringLiteral("/v1/accounts"), {200}, {});
    return true;
}

bool TKvPSPMatera::ChavePIXIncluir(const QString& aAccountId)
{
    TMateraAliasRequest& c = ChavePIXSolicitacao();
    if (c.IsEmpty())
        ObjetoNaoPreenchido(QStringLiteral("ChavePIXSolicitacao"));
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    ChavePIXResposta().Clear();
    PrepararHTTP();
    CorpoJSON(c);
    const QString path = QStringLiteral("/v1/accounts/") + aAccountId + QStringLiteral("/aliases");
    // Method in lower case, path and a closing colon: for account 77 the text is
    // "post:/v1/accounts/77/aliases:". The key being registered is not part of it.
    AdicionarHash(QStringLiteral("post:") + path + QLatin1Char(':'));
    // The provider answers a registration with 202, and some of its
    // environments with 200; both carry the registration.
    Executar(QStringLiteral("POST"), path, {200, 202}, [this](const QByteArray& r) { LerData(r, ChavePIXResposta()); });
    return true;
}

bool TKvPSPMatera::ChavePIXExcluir(const QString& aAccountId, const QString& aChavePIX)
{
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    if (aChavePIX.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aChavePIX"));
    Clear();
    PrepararHTTP();
    const QString path = QStringLiteral("/v1/accounts/") + aAccountId + QStringLiteral("/aliases");
    URLPathParams() << aChavePIX;
    ReqHeaders() << QStringLiteral("Content-Type: application/json");
    // The key is sent as a path parameter but signed as part of the path:
    // "delete:/v1/accounts/77/aliases/k1". There is no closing colon here, unlike in the
    // registration.
    AdicionarHash(QStringLiteral("delete:") + path + QLatin1Char('/') + aChavePIX);
    Executar(QStringLiteral("DELETE"), path, {200, 202}, {});
    return true;
}

// Goes out without a Transaction-Hash: none is added here, and the path matches neither case in
// ConfigurarHeaders.
void TKvPSPMatera::ChavesPIXConsultar(const QString& aAccountId)
{
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    ChavesPIXResposta().Clear();
    PrepararHTTP();
    Executar(QStringLiteral("GET"), QStringLiteral("/v1/accounts/") + aAccountId + QStringLiteral("/aliases"), {200},
             [this](const QByteArray& r) { LerArrayData(r, ChavesPIXResposta()); });
}

bool TKvPSPMatera::GerarQRCode()
{
    TMateraQRCodeRequest& q = QRCodeSolicitacao();
    if (q.IsEmpty())
        ObjetoNaoPreenchido(QStringLiteral("QRCodeSolicitacao"));
    if (q.recipients.Count() == 0)
        ObjetoNaoPreenchido(QStringLiteral("recipients"));
    // The account is completed before the body is written because ConfigurarHeaders later signs
    // this same object; filled in afterwards, it would be in the hash but not in the body. An
    // account the caller gave is kept.
    if (q.recipients[0]->account.accountID.isEmpty() && !AccountId.isEmpty())
        q.recipients[0]->account.accountID = AccountId;
    QRCodeResposta().Clear();
    PrepararHTTP();
    CorpoJSON(q);
    Executar(QStringLiteral("POST"), QStringLiteral("/v1/payments"), {200},
             [this](const QByteArray& r) { LerData(r, QRCodeResposta()); });
    return true;
}

void TKvPSPMatera::ConsultarTransacao(const QString& aAccountId, const QString& aTransactionID)
{
    const QString conta = ContaOuPadrao(aAccountId);
    if (conta.trimmed().isEmpty() || aTransactionID.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId/aTransactionID"));
    // The account asked about becomes the default for later calls, standard ones included.
    // ConsultarTransacoes leaves AccountId as it is.
    AccountId = conta;
    TransacoesResposta().Clear();
    PrepararHTTP();
    URLPathParams() << aTransactionID;
    Executar(QStringLiteral("GET"), QStringLiteral("/v2/accounts/") + conta + QStringLiteral("/transactions"), {200},
             [this](const QByteArray& r) { LerArrayData(r, TransacoesResposta()); });
}

void TKvPSPMatera::ConsultarTransacoes(const QString& aAccountId, const QDateTime& aInicio, const QDateTime& aFim,
                                       TMateraTransactionStatus aStatus, const QString& aEndToEndId,
                                       const QString& aHashNextPage, int aPageLimit)
{
    const QString conta = ContaOuPadrao(aAccountId);
    if (conta.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId"));
    const QString status = MateraTransactionStatusToString(aStatus);
    const auto dataLog = [](const QDateTime& d) { return d.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")); };
    // The multi-string form of arg fills %1 to %6 in one pass. It takes no numbers, so the page
    // limit needs a call of its own for %7.
    RegistrarLog(QStringLiteral("ConsultarTransacoes( %1, %2, %3, %4, %5, %6, %7 )")
                     .arg(conta, dataLog(aInicio), dataLog(aFim), status, aEndToEndId, aHashNextPage)
                     .arg(aPageLimit),
                 1);
    Clear();
    PrepararHTTP();
    TKvQueryParams& q = URLQueryParams();
    // Each filter is sent only when given: an invalid date, mtsNone, an empty text or a limit of
    // zero leaves it out. Dates are sent as whole days, so the time of day narrows nothing.
    if (aInicio.isValid())
        q.SetValue(QStringLiteral("begin"), aInicio.toString(QStringLiteral("yyyy-MM-dd")));
    if (aFim.isValid())
        q.SetValue(QStringLiteral("end"), aFim.toString(QStringLiteral("yyyy-MM-dd")));
    if (aStatus != mtsNone)
        q.SetValue(QStringLiteral("status"), status);
    if (!aEndToEndId.isEmpty())
        q.SetValue(QStringLiteral("endToEndId"), aEndToEndId);
    if (!aHashNextPage.isEmpty())
        q.SetValue(QStringLiteral("hashNextPage"), aHashNextPage);
    if (aPageLimit != 0)
        q.SetValue(QStringLiteral("pageLimit"), QString::number(aPageLimit));
    Executar(QStringLiteral("GET"), QStringLiteral("/v2/accounts/") + conta + QStringLiteral("/transactions"), {200},
             [this](const QByteArray& r) { LerArrayData(r, TransacoesResposta()); });
}

void TKvPSPMatera::ConsultarExtratoEC(const QString& aAccountId, const QDateTime& aStart, const QDateTime& aEnding)
{
    const QString conta = ContaOuPadrao(aAccountId);
    if (conta.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId"));
    ExtratoECResposta().Clear();
    PrepararHTTP();
    if (aStart.isValid())
        URLQueryParams().SetValue(QStringLiteral("start"), aStart.toString(QStringLiteral("yyyy-MM-dd")));
    if (aEnding.isValid())
        URLQueryParams().SetValue(QStringLiteral("ending"), aEnding.toString(QStringLiteral("yyyy-MM-dd")));
    // Only the account is signed; the period stays out of the text. An invalid start or end date
    // is simply not sent.
    AdicionarHash(conta);
    Executar(QStringLiteral("GET"), QStringLiteral("/v1/accounts/") + conta + QStringLiteral("/statement"), {200},
             [this](const QByteArray& r) { LerData(r, ExtratoECResposta()); });
}

void TKvPSPMatera::ConsultarSaldoEC(const QString& aAccountId)
{
    const QString conta = ContaOuPadrao(aAccountId);
    if (conta.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId"));
    SaldoECResposta().Clear();
    PrepararHTTP();
    // ConfigurarHeaders looks for "/transactions" and so passes this path by, which is why the
    // hash is added here.
    AdicionarHash(conta);
    Executar(QStringLiteral("GET"), QStringLiteral("/v2/accounts/") + conta + QStringLiteral("/balance"), {200},
             [this](const QByteArray& r) { LerData(r, SaldoECResposta()); });
}

// Unlike balance and statement, this needs the account spelled out and does not fall back to
// AccountId. The alias becomes the last part of the path, and no hash is added.
void TKvPSPMatera::ConsultarAliasRetirada(const QString& aAccountId, const QString& aAlias)
{
    if (aAccountId.trimmed().isEmpty() || aAlias.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId/aAlias"));
    AliasRetiradaResposta().Clear();
    PrepararHTTP();
    Executar(QStringLiteral("GET"), QStringLiteral("/v2/accounts/") + aAccountId + QStringLiteral("/aliases/BRA/") + aAlias,
             {200}, [this](const QByteArray& r) { LerData(r, AliasRetiradaResposta()); });
}

bool TKvPSPMatera::DevolucaoSolicitar(const QString& aAccountId, const QString& aTransactionID)
{
    if (aAccountId.trimmed().isEmpty() || aTransactionID.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("aAccountId/aTransactionID"));
    const TMateraDevolucaoRequest& d = DevolucaoSolicitacao();
    DevolucaoResposta().Clear();
    PrepararHTTP();
    CorpoJSON(d);
    // Whole amount, account, transaction and reason: 12.99 on account 77 for transaction "t1" with
    // reason "MD06" signs as "1277t1MD06". AlterarEndPoint builds the same text for standard
    // refunds, so a change here belongs there too.
    AdicionarHash(inteiro(d.amount) + aAccountId + aTransactionID + d.returnReasonCode);
    Executar(QStringLiteral("POST"),
             QStringLiteral("/v1/accounts/") + aAccountId + QStringLiteral("/instant-payments/") + aTransactionID +
                 QStringLiteral("/returns"),
             {200, 202}, [this](const QByteArray& r) { LerData(r, DevolucaoResposta()); });
    return true;
}

void TKvPSPMatera::DevolucaoConsultarMotivos()
{
    DevolucaoMotivos().Clear();
    PrepararHTTP();
    // The reasons are not bound to an account, so the path names none and nothing is signed.
    Executar(QStringLiteral("GET"), QStringLiteral("/v1/instant-payments/BRA/return-codes"), {200},
             [this](const QByteArray& r) { LerData(r, DevolucaoMotivos()); });
}

bool TKvPSPMatera::RetiradaSolicitar(const QString& aAccountId)
{
    if (aAccountId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("accountId"));
    const TMateraRetiradaRequest& r = RetiradaSolicitacao();
    RetiradaResposta().Clear();
    PrepararHTTP();
    CorpoJSON(r);
    const auto& rec = r.withdrawInfo.instantPayment.recipient;
    // Whole total, account, then the recipient's pspid and tax id: 50.75 on account 77 begins with
    // "5077". The values come from the same object as the body, so it must not change between the
    // two lines.
    AdicionarHash(inteiro(r.totalAmount) + aAccountId + rec.pspid + rec.TaxIdentifierRequest.taxID());
    Executar(QStringLiteral("POST"), QStringLiteral("/v1/accounts/") + aAccountId + QStringLiteral("/withdraw"), {200},
             [this](const QByteArray& resp) { LerData(resp, RetiradaResposta()); });
    return true;
}

// ---------------------------------------------------------------- standard calls

void TKvPSPMatera::AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body)
{
    // The converted request also stays in QRCodeSolicitacao. ConfigurarHeaders signs from it and
    // CobGeradaDoQRCode reads it to complete the reply, so it has to survive until the reply has
    // been handled.
    if (ehCob(EndPoint) && (MesmoTexto(Method, "POST") || MesmoTexto(Method, "PUT"))) {
        QRCodeSolicitacao().Clear();
        URLPathParams().clear(); // the provider assigns the transaction id
        // The body decides, not the endpoint: the due date field belongs to the charge with a due
        // date and is absent from an immediate one.
        if (Body.contains("dataDeVencimento"))
            QRCodeDaCobrancaV(Body);
        else
            QRCodeDaCobranca(Body);
        Body = QRCodeSolicitacao().AsJSON().toUtf8();
    } else if (MesmoTexto(EndPoint, "/pix") && MesmoTexto(Method, "PUT")) {
        TKvPIXDevolucaoSolicitada s;
        s.SetAsJSON(QString::fromUtf8(Body));
        TMateraDevolucaoRequest& d = DevolucaoSolicitacao();
        d.amount = s.valor;
        // Standard refunds all go out with this reason, while DevolucaoSolicitar sends the one its
        // caller set. It is part of the signed text in AlterarEndPoint.
        d.returnReasonCode = QStringLiteral("MD06");
        d.mediatorFee = fMediatorFee;
        // The standard path is /pix/{payment}/devolucao/{id}, so the parameters are payment, fixed
        // word and refund id, and index 2 is the id chosen by the caller. With fewer parameters
        // the field stays empty.
        d.externalIdentifier = URLPathParams().size() > 2 ? URLPathParams().at(2) : QString();
        Body = d.AsJSON().toUtf8();
    }
}

namespace {

// Replaces any recipients with a single one. The callers pass the charge's total as valor, so the
// sum for the recipients equals totalAmount.
void recebedor(TMateraQRCodeRequest& q, const QString& conta, double valor, const QString& comentario, double taxa)
{
    q.recipients.Clear();
    auto* r = q.recipients.New();
    r->account.accountID = conta;
    r->amount = valor;
    r->currency = QStringLiteral("BRL");
    r->recipientComment = comentario;
    r->mediatorfee = taxa;
}

// The image is not rendered by the provider: CobGeradaDoQRCode uses only the text of the code,
// from which an image can be drawn locally.
void especificacaoImagem(TMateraInstantPayment& ip)
{
    ip.qrCodeImageGenerationSpecification.errorCorrectionLevel = QStringLiteral("M");
    ip.qrCodeImageGenerationSpecification.imageWidth = 400;
    ip.qrCodeImageGenerationSpecification.generateImageRendering = false;
}

} // namespace

// Builds the payment request for an immediate charge. The transaction id the caller sent is not
// used: the external id is random, and the id the caller gets back is the provider's.
void TKvPSPMatera::QRCodeDaCobranca(const QByteArray& Body)
{
    TKvPIXCobSolicitada c;
    c.SetAsJSON(QString::fromUtf8(Body));
    TMateraQRCodeRequest& q = QRCodeSolicitacao();
    q.totalAmount = c.valor.original;
    q.currency = QStringLiteral("BRL");
    q.externalIdentifier = GerarTxIdAleatorio();
    q.paymentInfo.transactionType = QStringLiteral("InstantPayment");
    TMateraInstantPayment& ip = q.paymentInfo.instantPayment;
    ip.alias_ = c.chave();
    ip.expiration = c.calendario.expiracao;
    especificacaoImagem(ip);
    ip.additionalInformation.Clear();
    auto* a = ip.additionalInformation.New();
    // One entry is always written: the named payer with the CPF, or the CNPJ when there is no CPF,
    // or else a fixed entry that is not shown.
    if (!c.devedor.nome().isEmpty()) {
        a->name = c.devedor.nome();
        a->content = !c.devedor.cpf().isEmpty() ? c.devedor.cpf() : c.devedor.cnpj();
        a->showToPlayer = true;
    } else {
        a->name = QStringLiteral("Type");
        a->content = QStringLiteral("InstantPayment");
        a->showToPlayer = false;
    }
    recebedor(q, AccountId, c.valor.original, c.solicitacaoPagador(), fMediatorFee);
}

// Counterpart of QRCodeDaCobranca for a charge with a due date. Expiration is zero because
// validity follows from the due date and the days allowed after it: with 30 of them, the charge
// can still be paid 30 days late.
void TKvPSPMatera::QRCodeDaCobrancaV(const QByteArray& Body)
{
    TKvPIXCobVSolicitada c;
    c.SetAsJSON(QString::fromUtf8(Body));
    TMateraQRCodeRequest& q = QRCodeSolicitacao();
    q.totalAmount = c.valor.original;
    q.currency = QStringLiteral("BRL");
    q.externalIdentifier = GerarTxIdAleatorio();
    q.paymentInfo.transactionType = QStringLiteral("InstantPayment");
    TMateraInstantPayment& ip = q.paymentInfo.instantPayment;
    ip.alias_ = c.chave();
    ip.expiration = 0;
    ip.dynamicQRCodeType = mqtBillingDueDate;
    TMateraBillingDueDate& b = ip.billingDueDate;
    b.dueDate = c.calendario.dataDeVencimento();
    b.daysAfterDueDate = c.calendario.validadeAposVencimento;
    b.payerInformation.name = c.devedor.nome();
    b.payerInformation.cpfCnpj = !c.devedor.cpf().isEmpty() ? c.devedor.cpf() : c.devedor.cnpj();
    b.payerInformation.email = c.devedor.email();
    b.payerInformation.addressing.city = c.devedor.cidade();
    b.payerInformation.addressing.uf = c.devedor.uf();
    b.payerInformation.addressing.cep = c.devedor.cep();
    b.payerInformation.addressing.street = c.devedor.logradouro();
    b.fines.valuePerc = c.valor.multa.valorPerc;
    // The modalities are sent as the numeric values of their enums, so those numbers are part of
    // the protocol and must not be reordered.
    b.fines.modality = static_cast<int>(c.valor.multa.modalidade);
    b.reduction.valuePerc = c.valor.abatimento.valorPerc;
    b.reduction.modality = static_cast<int>(c.valor.abatimento.modalidade);
    b.interests.valuePerc = c.valor.juros.valorPerc;
    b.interests.modality = static_cast<int>(c.valor.juros.modalidade);
    // A discount has one of two forms, a single value or a list by date. A non-zero single value
    // wins and the list is then not read; with neither, no discount is filled in.
    if (c.valor.desconto.valorPerc != 0) {
        b.discounts.uniqueDiscount.uniqueValuePercDiscount = c.valor.desconto.valorPerc;
        b.discounts.uniqueDiscount.modality = static_cast<int>(c.valor.desconto.modalidade);
    } else if (c.valor.desconto.descontosDataFixa().Count() > 0) {
        b.discounts.fixedDateDiscountList.modality = static_cast<int>(c.valor.desconto.modalidade);
        for (int i = 0; i < c.valor.desconto.descontosDataFixa().Count(); ++i) {
            auto* d = b.discounts.fixedDateDiscountList.fixedDateDiscounts.New();
            d->date = c.valor.desconto.descontosDataFixa()[i]->data;
            d->valuePerc = c.valor.desconto.descontosDataFixa()[i]->valorPerc;
        }
    }
    especificacaoImagem(ip);
    // A comment of spaces only counts as missing and is replaced. The immediate charge has no such
    // fallback and passes the text on unchanged.
    const QString comentario = c.solicitacaoPagador().trimmed().isEmpty() ? QStringLiteral("Solicitacao") : c.solicitacaoPagador();
    recebedor(q, AccountId, c.valor.original, comentario, fMediatorFee);
    ip.additionalInformation.Clear();
    for (int i = 0; i < c.infoAdicionais().Count(); ++i) {
        auto* a = ip.additionalInformation.New();
        a->name = c.infoAdicionais()[i]->nome();
        a->content = c.infoAdicionais()[i]->valor();
        a->showToPlayer = true;
    }
}

// Gives the provider's path for a standard endpoint. Other paths, those of the direct operations
// among them, are returned merely trimmed. AccountId goes into the path because standard calls
// have no account parameter.
QString TKvPSPMatera::AlterarEndPoint(const QString& Method, const QString& EndPoint)
{
    const QString ep = EndPoint.trimmed();
    if (ehCob(ep)) {
        if (MesmoTexto(Method, "PATCH"))
            DispararExcecao(EKvPixException(kNaoImplementado));
        if (Method.toUpper() == QLatin1String("GET")) {
            // The caller holds the dashless id from an earlier reply, and the provider wants it
            // grouped. A search has no path parameter and uses the same path, so only its query
            // sets it apart.
            if (URLPathParams().size() == 1)
                URLPathParams()[0] = MateraIdGUID(URLPathParams()[0]);
            return QStringLiteral("/v2/accounts/") + AccountId + QStringLiteral("/transactions");
        }
        return QStringLiteral("/v1/payments");
    }
    if (MesmoTexto(ep, "/pix") && Method.toUpper() == QLatin1String("PUT") && URLPathParams().size() >= 2) {
        const QString id = MateraIdGUID(URLPathParams().first());
        // A Transaction-Hash that is already there, in any letter case, is kept, so the request
        // carries just one. Amount and reason come from DevolucaoSolicitacao, which AlterarBody
        // fills; the body has to be converted before this runs, or the values of an earlier refund
        // would be signed.
        bool temHash = false;
        for (const QString& h : ReqHeaders())
            temHash = temHash || h.startsWith(QLatin1String("Transaction-Hash"), Qt::CaseInsensitive);
        if (!temHash) {
            const TMateraDevolucaoRequest& d = DevolucaoSolicitacao();
            AdicionarHash(inteiro(d.amount) + AccountId + id + d.returnReasonCode);
        }
        // The id has been copied out and is now inside the path. Left in the list, the old
        // parameters would follow the new path in the URL.
        URLPathParams().clear();
        return QStringLiteral("/v1/accounts/") + AccountId + QStringLiteral("/instant-payments/") + id + QStringLiteral("/returns");
    }
    return ep;
}

// Renames the filters of a charge search, ignoring letter case: paginacao.itensPorPagina=50
// becomes pageLimit=50, and inicio becomes begin with its time cut off. A filter without a
// counterpart is dropped when at least one other is translated.
void TKvPSPMatera::AlterarParametrosQuery(const QString&, const QString& EndPoint)
{
    if (!ehCob(EndPoint))
        return;
    // Filled separately because the original list is being walked through and cannot be changed
    // meanwhile.
    TKvQueryParams novos;
    for (const auto& [nome, valor] : URLQueryParams().Itens()) {
        const QString n = nome.toLower();
        QString novoNome, novoValor = valor;
        if (n == QLatin1String("inicio") || n == QLatin1String("fim")) {
            novoNome = n == QLatin1String("inicio") ? QStringLiteral("begin") : QStringLiteral("end");
            novoValor = KvLerISODateTime(valor).toString(QStringLiteral("yyyy-MM-dd"));
        } else if (n == QLatin1String("status")) {
            novoNome = QStringLiteral("status");
            novoValor = MateraTransactionStatusToString(CobrancaParaMateraStatus(TextoParaStatusCobranca(valor)));
        } else if (n == QLatin1String("paginacao.itensporpagina")) {
            novoNome = QStringLiteral("pageLimit");
        } else {
            continue;
        }
        RegistrarLog(QStringLiteral("Parametro(Query) alterado: %1 => %2")
                         .arg(nome + QLatin1Char('=') + valor, novoNome + QLatin1Char('=') + novoValor));
        novos.SetValue(novoNome, novoValor);
    }
    // When no filter was recognised, the original query stays in place.
    if (novos.Count() > 0)
        URLQueryParams() = novos;
}

void TKvPSPMatera::QuandoAcessar(const QString& EndPoint, QString& URL, QString& Method)
{
    // Recorded for every request, before any check, because the direct operations need it for
    // their error report.
    O().UltimaURL = URL;
    if (ehCob(EndPoint)) {
        // Standard charges with an id chosen by the caller come as PUT, while new payments are
        // made here with POST. The new verb is also what ConfigurarHeaders and QuandoReceber test
        // for.
        if (MesmoTexto(Method, "PUT"))
            Method = QStringLiteral("POST");
    } else if (MesmoTexto(EndPoint, "/pix")) {
        // Only the refund has a translation on this endpoint; queries of received payments stop
        // here with an exception.
        if (!MesmoTexto(Method, "PUT"))
            DispararExcecao(EKvPixException(kNaoImplementado));
        Method = QStringLiteral("POST");
    }
}

// Joins the reply with the request that led to it: the Pix key is taken from QRCodeSolicitacao.
// Both objects must therefore belong to the same call.
QByteArray TKvPSPMatera::CobGeradaDoQRCode()
{
    const TMateraQRCodeResponse& r = QRCodeResposta();
    const TMateraQRCodeRequest& q = QRCodeSolicitacao();
    TKvPIXCobGerada c;
    // The reply gives a day without a time, so creation is set to midnight. Without a valid day
    // the field is left untouched.
    if (r.transactionDate.isValid())
        c.calendario.criacao = QDateTime(r.transactionDate, QTime(0, 0));
    c.SettxId(semTraco(r.transactionId));
    c.status = MateraStatusParaCobranca(r.financialStatement.status);
    c.pixCopiaECola = r.instantPayment.textContent;
    c.valor.original = r.totalAmount;
    c.Setchave(q.paymentInfo.instantPayment.alias_);
    if (q.paymentInfo.instantPayment.additionalInformation.Count() > 0) {
        const auto* a = q.paymentInfo.instantPayment.additionalInformation[0];
        c.devedor.Setnome(a->name);
        if (a->content.size() < 12)
            c.devedor.Setcpf(a->content);
        else
            c.devedor.Setcnpj(a->content);
    }
    return c.AsJSON().toUtf8();
}

// Fills a standard charge from one transaction of the provider, for a single query as well as for
// each entry of a search.
void TKvPSPMatera::CobCompletaDaTransacao(const TMateraTransactionResponse& t, TKvPIXCobCompleta& c)
{
    c.calendario.criacao = t.transactionDate;
    // One hour in seconds, a fixed value that is not read from the transaction.
    c.calendario.expiracao = 3600;
    c.valor.original = t.totalAmount;
    c.SettxId(semTraco(t.transactionId));
    c.status = MateraStatusParaCobranca(t.transactionStatus);
    // These provider fields have no place in the standard charge, so they travel as additional
    // information under their own names.
    for (const auto& [nome, valor] : {std::pair<const char*, QString>{"accountId", t.accountId},
                                      {"accountHolderId", t.accountHolderId},
                                      {"transactionType", t.transactionType}}) {
        auto* i = c.infoAdicionais().New();
        i->Setnome(QLatin1String(nome));
        i->Setvalor(valor);
    }
    for (int i = 0; i < t.instantPayment.paymentReceived.Count(); ++i) {
        const auto* pr = t.instantPayment.paymentReceived[i];
        auto* p = c.pix.New();
        p->valor = pr->receivedAmount;
        p->SetendToEndId(pr->endToEndId);
        p->SetinfoPagador(pr->sender.name);
        bool ok = false;
        // The timestamp arrives as text in milliseconds since 1970. "1700000000500" gives
        // 1700000000 seconds, the half second being dropped by the integer division. Text that is
        // not a number leaves the time at the start of 1970.
        const qint64 ms = pr->transactionTimestamp.trimmed().toLongLong(&ok);
        p->horario = QDateTime(QDate(1970, 1, 1), QTime(0, 0)).addSecs(ok ? ms / 1000 : 0);
    }
}

// Rewrites status and body in place, so the caller sees a standard reply. EndPoint still has its
// standard name here, while Method is the one QuandoAcessar set, which is why a charge sent with
// PUT is handled as POST. Direct operations use other paths and pass through unchanged.
void TKvPSPMatera::QuandoReceber(const QString& EndPoint, const QString& URL, const QString& Method, int& ResultCode,
                                 QByteArray& RespostaHttp)
{
    if (ehCob(EndPoint) && MesmoTexto(Method, "GET")) {
        // An error reply is left as it came, so the provider's message reaches the problem.
        if (ResultCode < 200 || ResultCode > 202)
            return;
        TransacoesResposta().Clear();
        LerArrayData(RespostaHttp, TransacoesResposta());
        const TMateraTransactionResponseArray& ts = TransacoesResposta();
        if (ts.Count() == 0) {
            RespostaHttp.clear();
        } else if (!URL.contains(QLatin1Char('?'))) {
            // Without a query the request was for one id, so the first transaction is returned as
            // a single charge. A search always has a query and gets a list, even when just one
            // transaction matches.
            TKvPIXCobCompleta c;
            CobCompletaDaTransacao(*ts[0], c);
            RespostaHttp = c.AsJSON().toUtf8();
        } else {
            TKvPIXCobsConsultadas lista;
            for (int i = 0; i < ts.Count(); ++i)
                CobCompletaDaTransacao(*ts[i], *lista.cobs.New());
            RespostaHttp = lista.AsJSON().toUtf8();
        }
    } else if (ehCob(EndPoint) && MesmoTexto(Method, "POST")) {
        // The Pix API answers a created charge with 201 where this provider answers 200. Any other
        // status keeps its body, so that TratarRetornoComErro can read the provider's message.
        if (ResultCode == 200)
            ResultCode = 201;
        if (ResultCode == 201) {
            LerData(RespostaHttp, QRCodeResposta());
            RespostaHttp = CobGeradaDoQRCode();
        }
    } else if (MesmoTexto(EndPoint, "/pix") && MesmoTexto(Method, "POST") && ResultCode == 202) {
        // An accepted refund also becomes 201. Only the id is filled in the standard reply,
        // without its dashes; the full answer remains in DevolucaoResposta.
        ResultCode = 201;
        LerData(RespostaHttp, DevolucaoResposta());
        TKvPIXDevolucao d;
        d.Setid(semTraco(DevolucaoResposta().transactionId));
        RespostaHttp = d.AsJSON().toUtf8();
    }
}

void TKvPSPMatera::TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema)
{
    // The text test spares parsing a body that cannot be the provider's error. Problema is written
    // only after the parse has succeeded, so when that throws, the base receives it unchanged and
    // reads the body its own way.
    if (RespostaHttp.contains("\"error\"")) {
        try {
            TMateraError& e = ErroResposta();
            e.SetAsJSON(QString::fromUtf8(RespostaHttp));
            Problema.title = QStringLiteral("Error: ") + e.code;
            Problema.detail = e.description;
            return;
        } catch (const std::exception&) {
            // not the provider's error body: the base reads it
        }
    }
    TKvPSPCertificate::TratarRetornoComErro(ResultCode, RespostaHttp, Problema);
}
