/*
 * Runs Pix API calls against a payment provider and builds static and dynamic QR payloads for a
 * receiver. An endpoint method checks its arguments, has the PSP authenticate and reset its
 * request fields, adds path and query parameters, and passes to Executar, which goes through
 * AcessarEndPoint and TransmitirHttp and loads the reply or the problem object. The request fields
 * and the token live in the PSP and are shared by its endpoints, so parameters must be added after
 * PrepararHTTP, which wipes them. The component and the PSP point at each other, and both setters
 * keep the two pointers in step. Event handlers can rewrite requests and replies along the way.
 */
#include "pix/KvPIXCD.h"

#include "pix/KvJSON.h"
#include "pix/KvPIXBRCode.h"
#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "services/KvValidador.h"

#include <QFile>
#include <zlib.h>

namespace {

// Credentials, URL parts and log lines go out as Latin-1 bytes; characters outside Latin-1 do not
// survive.
QByteArray codepage(const QString& s) { return s.toLatin1(); }

// Decodes as UTF-8 and encodes back: invalid bytes turn into replacement characters, so the round
// trip differs and the body is read as Latin-1 instead. Despite its name it also decodes
// successful replies and token answers.
QString decodificarErro(const QByteArray& b)
{
    const QString u = QString::fromUtf8(b);
    if (u.toUtf8() == b)
        return u;
    return QString::fromLatin1(b);
}

// No provider's answer comes near this once inflated; a compressed body
// that grows past it is refused instead of filling the memory.
constexpr qsizetype kMaxDescomprimido = 16 * 1024 * 1024;

// gzip, zlib or raw-deflate bodies, by signature; anything else unchanged.
// *excedeu: the body inflates past kMaxDescomprimido (nothing is returned).
QByteArray descomprimir(const QByteArray& in, bool* feito, bool* excedeu)
{
    *feito = false;
    *excedeu = false;
    // Two bytes are needed to read a signature.
    if (in.size() < 2)
        return in;
    const auto b0 = static_cast<unsigned char>(in[0]), b1 = static_cast<unsigned char>(in[1]);
    int bits;
    // Adding 16 to the window bits makes zlib expect a gzip wrapper. A zlib header has 8 in the
    // low four bits and a 16-bit value divisible by 31: 0x78 0x9C is 30876, or 31 times 996.
    if (b0 == 0x1F && b1 == 0x8B)
        bits = 16 + MAX_WBITS;
    else if ((b0 & 0x0F) == 8 && ((b0 << 8) | b1) % 31 == 0)
        bits = MAX_WBITS;
    else
        return in; // zip archives and plain bodies go through as received
    z_stream zs{};
    if (inflateInit2(&zs, bits) != Z_OK)
        return in;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = static_cast<uInt>(in.size());
    QByteArray out;
    char buf[16384];
    int rc;
    // Inflates in steps of 16 KB and checks the total after each one, so the output can pass the
    // limit by at most one buffer before it is refused.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, static_cast<int>(sizeof buf - zs.avail_out));
        if (out.size() > kMaxDescomprimido) {
            inflateEnd(&zs);
            *excedeu = true;
            return {};
        }
    } while (rc == Z_OK);
    inflateEnd(&zs);
    // A truncated or damaged stream ends the loop with another code. The body is then returned as
    // received, with *feito still false, rather than half inflated.
    if (rc != Z_STREAM_END)
        return in;
    *feito = true;
    return out;
}

// Matches parts of names, so "Set-Cookie" and "X-Api-Key" are both caught. A harmless header that
// contains one of these words is masked too, which costs no more than a less detailed log.
bool cabecalhoSecreto(const QString& nome)
{
    const QString n = nome.trimmed().toLower();
    static const char* const partes[] = {"authorization", "token", "secret", "senha", "password", "key", "cookie",
                                         "signature", "client_id", "client-id", "clientid", "credential"};
    for (const char* p : partes)
        if (n.contains(QLatin1String(p)))
            return true;
    return false;
}

// Builds text for the log and leaves the list itself untouched. The name stays visible and the
// value becomes "****"; a line without a colon is copied as it is.
QString mascararCabecalhos(const QStringList& headers)
{
    QStringList out;
    for (const QString& h : headers) {
        const int p = h.indexOf(QLatin1Char(':'));
        if (p > 0 && cabecalhoSecreto(h.left(p)))
            out << h.left(p + 1) + QStringLiteral(" ****");
        else
            out << h;
    }
    return out.join(QStringLiteral("\r\n"));
}

QString dataLog(const QDateTime& d) { return d.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")); }

// Query date-time form: the value in UTC with "Z", so the window is not
// shifted by the station's offset.
QString dataConsulta(const QDateTime& d)
{
    // An invalid date gives an empty text, and SetValue does not store empty values, so the
    // parameter is left out of the query.
    return d.isValid() ? d.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z') : QString();
}

} // namespace

// ---------------------------------------------------------------- query params

QString KvPixURLEncode(const QString& s)
{
    // Works on Latin-1 bytes, so "ã" becomes %E3 and not the two-byte UTF-8 form. A space becomes
    // %20, and the percent sign is in the list so that literal ones are escaped too.
    static const QByteArray especiais = "\"#%&+/:;<>=?@[]\\^`{}|";
    QString r;
    for (const char ch : codepage(s)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || especiais.contains(static_cast<char>(c)))
            r += QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
        else
            r += QLatin1Char(static_cast<char>(c));
    }
    return r;
}

// Builds a form body in the order given. A pair with an empty value is kept as "name=", whereas
// TKvQueryParams::SetValue drops it.
QString KvPixFormulario(std::initializer_list<std::pair<QString, QString>> pares)
{
    QStringList partes;
    for (const auto& [n, v] : pares)
        partes << KvPixURLEncode(n) + QLatin1Char('=') + KvPixURLEncode(v);
    return partes.join(QLatin1Char('&'));
}

QString TKvQueryParams::AsURL() const
{
    QStringList partes;
    for (const auto& [n, v] : fItens)
        if (!n.isEmpty())
            partes << KvPixURLEncode(n) + QLatin1Char('=') + KvPixURLEncode(v);
    return partes.join(QLatin1Char('&'));
}

void TKvQueryParams::SetAsURL(const QString& s)
{
    fItens.clear();
    QString t = s.trimmed();
    if (t.startsWith(QLatin1Char('?')))
        t = t.mid(1);
    const QString dec = QString::fromLatin1(QByteArray::fromPercentEncoding(t.toLatin1()));
    for (const QString& parte : dec.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so later ones stay in the value. A part without one
        // becomes a name with an empty value.
        const int p = parte.indexOf(QLatin1Char('='));
        fItens.emplace_back(p < 0 ? parte : parte.left(p), p < 0 ? QString() : parte.mid(p + 1));
    }
}

// Setting an empty value removes the parameter, which lets callers pass optional values without
// testing them. Names are matched with case, and a replaced value keeps its place in the query.
void TKvQueryParams::SetValue(const QString& Name, const QString& Value)
{
    for (auto it = fItens.begin(); it != fItens.end(); ++it) {
        if (it->first == Name) {
            if (Value.isEmpty())
                fItens.erase(it);
            else
                it->second = Value;
            // Leaves at once because erase has invalidated the iterator.
            return;
        }
    }
    if (!Value.isEmpty())
        fItens.emplace_back(Name, Value);
}

QString TKvQueryParams::Value(const QString& Name) const
{
    for (const auto& [n, v] : fItens)
        if (n == Name)
            return v;
    return {};
}

// ---------------------------------------------------------------- recebedor

void TKvPixRecebedor::SetNome(const QString& v)
{
    // The raw text is kept next to the folded one so that the same input is recognised, even
    // though folding and cutting to 25 characters may have changed what is stored.
    if (v == fNomeBruto)
        return;
    fNomeBruto = v;
    fNome = KvPixTextoBRCode(v, 25);
}

void TKvPixRecebedor::SetCidade(const QString& v)
{
    if (v == fCidadeBruta)
        return;
    fCidadeBruta = v;
    fCidade = KvPixTextoBRCode(v, 15);
}

void TKvPixRecebedor::SetUF(const QString& v)
{
    const QString t = v.trimmed();
    if (t == fUF)
        return;
    // An empty UF is allowed and clears the field. Validation comes before the assignment, so a
    // refused value leaves the old one in place.
    if (!t.isEmpty()) {
        const QString msg = ValidarUF(t);
        if (!msg.isEmpty())
            throw EKvPixException(msg);
    }
    fUF = t;
}

void TKvPixRecebedor::SetCEP(const QString& v) { fCEP = KvPixSoDigitos(v); }

void TKvPixRecebedor::SetCodCategoriaComerciante(int v)
{
    // Zero means "not set" and is accepted. The values 1 to 99, negative ones and those above 9999
    // are refused.
    if ((v != 0 && v < 100) || v > 9999)
        throw EKvPixException(QStringLiteral("MCC fora da Faixa, 0100-9999"));
    fMCC = v;
}

void TKvPixRecebedor::Clear() { *this = TKvPixRecebedor(); }

// ---------------------------------------------------------------- secrets

namespace {
// The same pass scrambles and unscrambles: a byte is XORed with the key
// character of its position, unless it equals it (then it is kept as it is).
QByteArray embaralhar(QByteArray d, const QByteArray& chave)
{
    // Because a byte equal to its key character is kept, the second pass meets the same equality
    // and keeps it again. For others XOR undoes itself: 0x61 with 0x31 gives 0x50, and 0x50 with
    // 0x31 gives 0x61. Empty data never touches the key, so an unset value can be read.
    for (int i = 0; i < d.size(); ++i) {
        // The index repeats over nine characters: i = 0 uses 0, i = 8 uses 8 and i = 9 uses 0
        // again. The key must therefore have at least nine characters once the data is that long.
        const char k = chave[(i + 1) % 9 == 0 ? 8 : ((i + 1) % 9) - 1];
        if (d[i] != k)
            d[i] = static_cast<char>(d[i] ^ k);
    }
    return d;
}
} // namespace

void TKvPSP::Segredo::Set(const QString& v)
{
    // The time gives the nine digits embaralhar needs, for instance 14:05:09.027 gives
    // "140509027". The key is stored with the data because Get has to repeat the pass with the
    // same one.
    chave = kv::clock().now().toString(QStringLiteral("hhmmsszzz")).toLatin1();
    dados = embaralhar(codepage(v), chave);
}

QString TKvPSP::Segredo::Get() const { return QString::fromLatin1(embaralhar(dados, chave)); }

// ---------------------------------------------------------------- PSP

TKvPSP::TKvPSP()
{
    // The endpoints keep a pointer back to this object and are created while it is still being
    // constructed, so their constructors cannot rely on anything a derived PSP sets up later.
    fEpPix = std::make_unique<TKvPixEndPointPix>(this);
    fEpCob = std::make_unique<TKvPixEndPointCob>(this);
    fEpCobV = std::make_unique<TKvPixEndPointCobV>(this);
}

TKvPSP::~TKvPSP()
{
    // Clears both pointers directly instead of going through the setters, which would call back
    // into an object being destroyed. The component is touched only if it still points here.
    if (fPixCD) {
        TKvPixCD* cd = fPixCD;
        fPixCD = nullptr;
        if (cd->fPSP == this) {
            cd->RegistrarLog(QStringLiteral("Removendo PSP: %1, Nome: %2").arg(QLatin1String(ClassName()), Name));
            cd->fPSP = nullptr;
        }
    }
}

// Together with TKvPixCD::SetPSP this keeps the link mutual. Moving from component A to B first
// empties fPixCD, so A.SetPSP(nullptr) finds nothing to call back; then B.SetPSP(this) finds the
// link already set on this side and stops.
void TKvPSP::SetKvPixCD(TKvPixCD* v)
{
    if (v == fPixCD)
        return;
    TKvPixCD* antigo = fPixCD;
    fPixCD = nullptr;
    if (antigo && antigo->PSP() == this)
        antigo->SetPSP(nullptr);
    fPixCD = v;
    if (v && v->PSP() != this)
        v->SetPSP(this);
}

// The kind is worked out before anything is stored, so an invalid key throws and leaves the old
// key and kind. A key already set cannot be blanked here, because an empty text has no kind.
void TKvPSP::SetChavePIX(const QString& v)
{
    if (v == fChavePIX)
        return;
    const TKvPIXTipoChave t = IdentificarTipoChavePix(v);
    if (t == tchNenhuma)
        throw EKvPixException(QStringLiteral("Chave Inválida: %1").arg(v));
    fChavePIX = v.trimmed();
    fTipoChave = t;
}

QString TKvPSP::ClientID() const { return fClientID.Get(); }
void TKvPSP::SetClientID(const QString& v)
{
    if (v == fClientID.Get())
        return;
    fClientID.Set(v);
    // A token belongs to the credentials that obtained it, so a changed id forces a new login at
    // the next PrepararHTTP. Setting the same value again keeps the session.
    fAutenticado = false;
}
QString TKvPSP::ClientSecret() const { return fClientSecret.Get(); }
void TKvPSP::SetClientSecret(const QString& v)
{
    if (v == fClientSecret.Get())
        return;
    fClientSecret.Set(v);
    fAutenticado = false;
}

void TKvPSP::VerificarPixCDAtribuido() const
{
    if (!fPixCD)
        throw EKvPixException(QStringLiteral("Componente KvPSP não atribuido"));
}


int TKvPSP::NivelLog() const { return fPixCD ? fPixCD->NivelLog : 1; }

// The comparison is strict: a line passed with 2 appears from NivelLog 3 upwards. Without a
// component nothing is logged.
void TKvPSP::RegistrarLog(const QString& linha, int acimaDe) const
{
    if (fPixCD && fPixCD->NivelLog > acimaDe)
        fPixCD->RegistrarLog(linha);
}

QString TKvPSP::ScopeParaTexto(TKvPSPScope s) const
{
    // Indexed directly by the scope value, so the order must follow TKvPSPScope.
    static const char* const t[] = {"cob.write", "cob.read", "cobv.write", "cobv.read", "lotecobv.write", "lotecobv.read",
                                    "pix.write", "pix.read", "webhook.write", "webhook.read", "payloadlocation.write",
                                    "payloadlocation.read"};
    return QLatin1String(t[s]);
}

QString TKvPSP::ScopesParaTexto(const TKvPSPScopes& s) const
{
    QStringList r;
    for (TKvPSPScope x : s)
        r << ScopeParaTexto(x);
    return r.join(QLatin1Char(' '));
}

// There is no default address: a PSP that does not override this fails in CalcularURLEndPoint,
// with its class name in the message.
QString TKvPSP::ObterURLAmbiente(TKvPixCDAmbiente)
{
    throw EKvPixHttpException(QStringLiteral("Método %1 não implementado na Classe %2")
                                  .arg(QStringLiteral("ObterURLAmbiente"), QLatin1String(ClassName())));
}

// Runs on each transmission. The base steps check that a component is assigned; the proxy and
// timeout values themselves are read from it in TransmitirHttp.
void TKvPSP::ConfigurarHTTP()
{
    RegistrarLog(QStringLiteral("ConfigurarHTTP"), 2);
    ConfigurarProxy();
    ConfigurarTimeOut();
}

void TKvPSP::ConfigurarProxy()
{
    RegistrarLog(QStringLiteral("ConfigurarProxy"), 3);
    VerificarPixCDAtribuido();
}

void TKvPSP::ConfigurarTimeOut()
{
    RegistrarLog(QStringLiteral("ConfigurarTimeOut"), 3);
    VerificarPixCDAtribuido();
}

void TKvPSP::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    RegistrarLog(QStringLiteral("ConfigurarHeaders( %1, %2 )").arg(Method, AURL), 2);
    // Appended to the shared header list at each transmission, so the list has to be reset by
    // LimparHTTP between calls or the header would repeat.
    fReqHeaders << QStringLiteral("Accept-Encoding: gzip, compress, deflate");
}

void TKvPSP::ConfigurarAutenticacao(const QString& Method, const QString& EndPoint)
{
    RegistrarLog(QStringLiteral("ConfigurarAutenticacao( %1, %2 )").arg(Method, EndPoint), 2);
    // Without a token no header is added, which suits a PSP that authenticates in another way.
    if (!fToken.isEmpty())
        fReqHeaders.prepend(QStringLiteral("Authorization:Bearer ") + fToken);
}

// Also drops the client certificate, key and HTTP user, so nothing set for the token request leaks
// into the API call that follows. A certificate PSP fills its fields again in ConfigurarHeaders.
// The token is not a request field and stays.
void TKvPSP::LimparHTTP()
{
    RegistrarLog(QStringLiteral("LimparHTTP"), 2);
    fReqHeaders.clear();
    fReqBody.clear();
    fContentType = QStringLiteral("text/html");
    fPathParams.clear();
    fQueryParams.Clear();
    fClientCertFile.clear();
    fClientKeyFile.clear();
    fClientKeyPassword.clear();
    fClientCertPem.clear();
    fClientKeyPem.clear();
    fHttpUser.clear();
    fHttpPassword.clear();
}

// An Authorization header added here takes precedence over fHttpUser and fHttpPassword, which
// TransmitirHttp uses when the request has none.
void TKvPSP::CabecalhoBasic(const QString& Usuario, const QString& Senha)
{
    fReqHeaders << QStringLiteral("Authorization: Basic ") +
                       QString::fromLatin1((codepage(Usuario) + ':' + codepage(Senha)).toBase64());
}

void TKvPSP::ErroHttp(int ResultCode, const QString& Method, const QString& URL)
{
    DispararExcecao(EKvPixHttpException(QStringLiteral("Erro HTTP: %1, Metodo: %2, URL: %3").arg(ResultCode).arg(Method, URL)));
}

// The caller fills the request body and headers first. The call goes straight to TransmitirHttp,
// so it carries no bearer header from ConfigurarAutenticacao and raises no endpoint events.
// VerificarResposta can inspect or reject the answer before any token is taken from it.
void TKvPSP::ObterToken(const QString& URL, int CodigoSucesso, TKvRefresh Refresh,
                        const std::function<void(TKvJSONObject&)>& VerificarResposta, int ValidadeFixaMin)
{
    QByteArray resp;
    int rc = 0;
    // While this flag is set, TransmitirHttp leaves request and response bodies out of the log. It
    // has to be reset on an exception as well, or later API calls would go unlogged.
    fEmAutenticacao = true;
    try {
        TransmitirHttp(QStringLiteral("POST"), URL, resp, rc);
    } catch (...) {
        fEmAutenticacao = false;
        throw;
    }
    fEmAutenticacao = false;
    if (rc != CodigoSucesso)
        ErroHttp(rc, QStringLiteral("POST"), URL);
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(decodificarErro(resp)));
    if (VerificarResposta)
        VerificarResposta(*js);
    const QString token = js->GetAsString("access_token").trimmed();
    if (token.isEmpty())
        DispararExcecao(EKvPixHttpException(QStringLiteral("Erro de Autenticação")));
    const int expira = js->GetAsInteger("expires_in");
    fToken = token;
    // A Refresh value other than these two leaves the stored refresh token as it is.
    if (Refresh == TKvRefresh::Guardar)
        fRefreshToken = js->GetAsString("refresh_token");
    else if (Refresh == TKvRefresh::Limpar)
        fRefreshToken.clear();
    // A fixed validity in minutes wins over the provider's expires_in. With ValidadeFixaMin at 50
    // the token lasts 3000 seconds; with 0 and expires_in 3600 it lasts one hour.
    fValidadeToken = ValidadeFixaMin > 0 ? kv::clock().now().addSecs(qint64(ValidadeFixaMin) * 60)
                                         : kv::clock().now().addMSecs(qint64(expira) * 1000);
    fAutenticado = true;
    RegistrarLog(QStringLiteral("  Token obtido, validade: ") + dataLog(fValidadeToken), 1);
}

// Authentication must come before the reset: a login uses the same header and body fields, and
// LimparHTTP then clears what it left. Callers add their path and query parameters after this
// returns.
void TKvPSP::PrepararHTTP()
{
    RegistrarLog(QStringLiteral("PrepararHTTP"), 2);
    VerificarPixCDAtribuido();
    VerificarAutenticacao();
    LimparHTTP();
}

QString TKvPSP::CalcularURLEndPoint(const QString& Method, const QString& EndPoint)
{
    RegistrarLog(QStringLiteral("CalcularURLEndPoint( %1, %2 )").arg(Method, EndPoint), 3);
    VerificarPixCDAtribuido();
    // AlterarEndPoint may replace the path, and the two parameter hooks below may change the lists
    // before they are joined to the URL.
    const QString caminho = AlterarEndPoint(Method, EndPoint);
    QString url = ObterURLAmbiente(fPixCD->Ambiente);
    // Endpoint paths such as "/cob" bring their own slash, so a base ending in "/v2/" gives
    // "/v2/cob" and not a double slash.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    url += caminho;
    AlterarParametrosPath(Method, EndPoint);
    AlterarParametrosQuery(Method, EndPoint);
    for (const QString& p : fPathParams) {
        if (!url.endsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
        // Each parameter is encoded by itself, so a slash inside a txid becomes %2F and cannot add
        // a path level.
        url += KvPixURLEncode(p);
    }
    const QString q = fQueryParams.AsURL();
    if (!q.isEmpty())
        url += QLatin1Char('?') + q;
    RegistrarLog(QStringLiteral("  ") + url, 3);
    return url;
}

bool TKvPSP::AcessarEndPoint(const QString& Method, const QString& EndPoint, QByteArray& RespostaHttp, int& ResultCode)
{
    RegistrarLog(QStringLiteral("AcessarEndPoint( %1, %2 )").arg(Method, EndPoint), 1);
    // Must precede TransmitirHttp, which reads the header list, and follow PrepararHTTP, which
    // empties it.
    ConfigurarAutenticacao(Method, EndPoint);
    QString url = CalcularURLEndPoint(Method, EndPoint);
    QString metodo = Method;
    if (QuandoAcessarEndPoint) {
        RegistrarLog(QStringLiteral("ChamarEventoQuandoAcessarEndPoint( %1, %2, %3 )").arg(EndPoint, url, metodo), 2);
        // The handler gets copies, so its changes can be compared and logged before they replace
        // the URL and method.
        QString u = url, m = metodo;
        QuandoAcessarEndPoint(EndPoint, u, m);
        if (u != url)
            RegistrarLog(QStringLiteral("  URL modificada: %1 -> %2").arg(url, u), 2);
        if (m != metodo)
            RegistrarLog(QStringLiteral("  Method modificado: %1 -> %2").arg(metodo, m), 2);
        url = u;
        metodo = m;
    }
    const bool ok = TransmitirHttp(metodo, url, RespostaHttp, ResultCode);
    if (QuandoReceberRespostaEndPoint) {
        RegistrarLog(QStringLiteral("ChamarEventoQuandoReceberRespostaEndPoint( %1, %2 )").arg(EndPoint, metodo), 2);
        int rc = ResultCode;
        QByteArray body = RespostaHttp;
        // The handler may rewrite status and body, and Executar judges the call by that status.
        // The returned bool still reflects the transmission alone.
        QuandoReceberRespostaEndPoint(EndPoint, url, metodo, rc, body);
        if (rc != ResultCode)
            RegistrarLog(QStringLiteral("  ResultCode modificado: %1 -> %2").arg(ResultCode).arg(rc), 2);
        ResultCode = rc;
        RespostaHttp = body;
    }
    RegistrarLog(QStringLiteral("  ResultCode:%1").arg(ResultCode), 1);
    return ok;
}

// Sends one request and fills RespostaHttp and ResultCode, for API calls and token requests alike.
// Hooks run first, then the request event, so a handler sees the complete headers. fLastReason
// keeps the status text or the transport error for PreencherProblemaHTTP.
bool TKvPSP::TransmitirHttp(const QString& Method, const QString& AURL, QByteArray& RespostaHttp, int& ResultCode)
{
    RegistrarLog(QStringLiteral("TransmitirHttp( %1, %2 )").arg(Method, AURL), 1);
    VerificarPixCDAtribuido();
    ConfigurarHTTP();
    ConfigurarHeaders(Method, AURL);
    QString url = AURL, metodo = Method;
    if (QuandoTransmitirHttp) {
        RegistrarLog(QStringLiteral("ChamarEventoQuandoTransmitirHttp( %1, %2 )").arg(url, metodo), 2);
        QByteArray body = fReqBody;
        // Headers are passed by reference and change in place, while the body goes as a copy so
        // that a change can be logged.
        QuandoTransmitirHttp(url, metodo, fReqHeaders, body);
        if (body != fReqBody) {
            RegistrarLog(QStringLiteral("  Body Modificado:"), 2);
            fReqBody = body;
        }
    }
    RegistrarLog(QStringLiteral("  Req.Headers:\r\n") + mascararCabecalhos(fReqHeaders), 2);
    if (!fEmAutenticacao)
        RegistrarLog(QStringLiteral("  Req.Body:\r\n") + QString::fromLatin1(fReqBody), 2);

    kv::HttpRequest req;
    req.method = metodo.toLatin1();
    req.url = url;
    req.body = fReqBody;
    for (const QString& h : fReqHeaders) {
        // Splits at the first colon, so a value may contain colons. A line with no colon or no
        // name is not sent.
        const int p = h.indexOf(QLatin1Char(':'));
        if (p > 0)
            req.headers.append({h.left(p).trimmed().toLatin1(), h.mid(p + 1).trimmed().toLatin1()});
    }
    // A GET without a body carries no Content-Type; other methods send it even when the body is
    // empty.
    if (!fReqBody.isEmpty() || metodo != QLatin1String("GET"))
        req.headers.append({"Content-Type", fContentType.toLatin1()});
    // Basic credentials are added when no Authorization header exists, so a bearer token or a
    // CabecalhoBasic header wins and the request does not carry two.
    if (!fHttpUser.isEmpty() || !fHttpPassword.isEmpty()) {
        bool temAuth = false;
        for (const auto& h : req.headers)
            temAuth = temAuth || h.name.compare("Authorization", Qt::CaseInsensitive) == 0;
        if (!temAuth)
            req.headers.append({"Authorization", "Basic " + (codepage(fHttpUser) + ':' + codepage(fHttpPassword)).toBase64()});
    }
    kv::HttpOptions opt;
    opt.timeoutMs = fPixCD->TimeOut != 0 ? fPixCD->TimeOut : 0;
    opt.proxy = fPixCD->Proxy;
    opt.clientCertFile = fClientCertFile;
    opt.clientKeyFile = fClientKeyFile;
    opt.clientCertPem = fClientCertPem;
    opt.clientKeyPem = fClientKeyPem;
    opt.clientKeyPassword = fClientKeyPassword;
    const kv::HttpResponse resp = kv::httpPerform(req, opt);
    ResultCode = resp.status;
    fLastReason = resp.ok() ? QString::fromLatin1(resp.statusText).trimmed() : resp.errorText;
    RegistrarLog(QStringLiteral("  ResultCode: %1 - %2").arg(ResultCode).arg(fLastReason), 1);
    if (!resp.ok())
        RegistrarLog(QStringLiteral("  Sock.LastError: ") + resp.errorText, 3);
    QStringList respHeaders;
    for (const auto& h : resp.headers)
        respHeaders << QString::fromLatin1(h.name + ": " + h.value);
    RegistrarLog(QStringLiteral("  Resp.Headers:\r\n") + mascararCabecalhos(respHeaders), 3);

    RespostaHttp = resp.body;
    const QString enc = QString::fromLatin1(resp.header("Content-Encoding")).toLower();
    // The header merely triggers the attempt; descomprimir decides by the first bytes and returns
    // a plain body unchanged.
    if (enc.contains(QLatin1String("gzip")) || enc.contains(QLatin1String("compress")) || enc.contains(QLatin1String("deflate"))) {
        bool feito = false, excedeu = false;
        RespostaHttp = descomprimir(resp.body, &feito, &excedeu);
        if (feito)
            RegistrarLog(QStringLiteral("    Decompress Content"), 2);
        if (excedeu) {
            // Reported as a failed exchange, as a connection that broke off.
            ResultCode = 0;
            fLastReason = QStringLiteral("Resposta compactada excede %1 bytes ao ser descompactada").arg(kMaxDescomprimido);
            RegistrarLog(QStringLiteral("  ") + fLastReason, 1);
            // Leaves before the response event, so a handler does not see this exchange. The body
            // is empty and the status 0, which matches none of the codes the endpoints expect.
            return false;
        }
    }
    if (QuandoReceberRespostaHttp) {
        RegistrarLog(QStringLiteral("ChamarEventoQuandoReceberRespostaHttp( %1, %2 )").arg(url, metodo), 2);
        int rc = ResultCode;
        QByteArray body = RespostaHttp;
        QuandoReceberRespostaHttp(url, metodo, respHeaders, rc, body);
        ResultCode = rc;
        RespostaHttp = body;
    }
    if (!fEmAutenticacao)
        RegistrarLog(QStringLiteral("Resp.Body:\r\n") + QString::fromLatin1(RespostaHttp), 2);
    return resp.ok();
}

// Fills gaps and nothing more: a status, title or detail that the provider sent in its JSON is
// kept.
void TKvPSP::PreencherProblemaHTTP(TKvPIXProblema& Problema, int ResultCode, const QByteArray& RespostaHttp)
{
    if (Problema.status == 0)
        Problema.status = ResultCode;
    if (Problema.title.isEmpty())
        Problema.title = fLastReason;
    if (Problema.detail.isEmpty())
        Problema.detail = decodificarErro(RespostaHttp);
}

void TKvPSP::TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema)
{
    RegistrarLog(QStringLiteral("TratarRetornoComErro( %1 )").arg(ResultCode), 2);
    // Marks the login as lost so that the next PrepararHTTP authenticates again. The current call
    // is not repeated and still ends as an error.
    if (ResultCode == 401)
        fAutenticado = false;
    Problema.Clear();
    if (!RespostaHttp.trimmed().isEmpty()) {
        try {
            Problema.SetAsJSON(decodificarErro(RespostaHttp));
        } catch (const std::exception&) {
            Problema.Clear(); // not JSON: reported through the HTTP fields below
        }
    }
    // Covers an empty body, a body that is not JSON and JSON without a detail. In the last two
    // cases the raw text becomes the detail.
    if (Problema.detail.isEmpty())
        PreencherProblemaHTTP(Problema, ResultCode, RespostaHttp);
}

// Empties request fields and endpoint objects; the token and its validity stay, so the next call
// needs no new login.
void TKvPSP::Clear()
{
    LimparHTTP();
    fEpPix->Clear();
    fEpCob->Clear();
    fEpCobV->Clear();
}

// The base version contacts nobody and just marks the session as authenticated. fToken stays as it
// was, so with no token set the requests go out without a bearer header.
void TKvPSP::Autenticar()
{
    RegistrarLog(QStringLiteral("Autenticar"), 2);
    fAutenticado = true;
}

void TKvPSP::VerificarValidadeToken()
{
    // No valid expiry date means the token is not renewed by time, as for a PSP without tokens.
    if (!fValidadeToken.isValid())
        return;
    // Renews a margin before the real expiry, so a token does not run out between this check and
    // the request.
    if (kv::clock().now() > fValidadeToken.addSecs(-MargemRenovacaoToken))
        RenovarToken();
}

void TKvPSP::RenovarToken()
{
    RegistrarLog(QStringLiteral("RenovarToken"), 2);
    Autenticar();
    if (OnDepoisAutenticar)
        OnDepoisAutenticar(fToken, fValidadeToken);
}

void TKvPSP::VerificarAutenticacao()
{
    if (!fAutenticado) {
        bool manual = false;
        // The application may supply a token it saved earlier. It counts only with a text and a
        // valid date; otherwise the normal login runs.
        if (OnAntesAutenticar) {
            QString token;
            QDateTime validade;
            OnAntesAutenticar(token, validade);
            if (!token.isEmpty() && validade.isValid()) {
                fToken = token;
                fValidadeToken = validade;
                fAutenticado = true;
                manual = true;
                RegistrarLog(QStringLiteral("Efetuada autenticação manual - Validade: ") + dataLog(validade), 1);
            }
        }
        if (!manual) {
            Autenticar();
            if (OnDepoisAutenticar)
                OnDepoisAutenticar(fToken, fValidadeToken);
        }
    }
    // Runs for a supplied token too, so one that has expired or is about to is renewed before use.
    // It also covers the usual case where fAutenticado was already true.
    VerificarValidadeToken();
}

// ---------------------------------------------------------------- certificate PSP

TKvPSPCertificate::TKvPSPCertificate() = default;
TKvPSPCertificate::~TKvPSPCertificate() = default;

QByteArray TKvPSPCertificate::SenhaPFX() const { return fSenhaPFX.Get().toLatin1(); }

void TKvPSPCertificate::SetSenhaPFX(const QByteArray& v)
{
    if (v == SenhaPFX())
        return;
    fSenhaPFX.Set(QString::fromLatin1(v));
}

// Fills the client certificate and key fields on each transmission, since LimparHTTP empties them.
// A PFX holds both parts and ends the method, so separate certificate and key settings are used
// only without one. In each case data held in memory wins over a file path.
void TKvPSPCertificate::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSP::ConfigurarHeaders(Method, AURL);
    const QByteArray senha = SenhaPFX();
    TKvOpenSSLUtils ssl;
    if (TemPFX(Method, AURL)) {
        if (!fPFX.isEmpty())
            ssl.LoadPFXFromStr(fPFX, senha);
        else
            ssl.LoadPFXFromFile(fArquivoPFX, senha);
        fClientCertPem = ssl.CertificateAsString();
        fClientKeyPem = ssl.PrivateKeyAsString();
        return;
    }
    if (TemCertificado(Method, AURL)) {
        if (!fCertificado.isEmpty()) {
            ssl.LoadCertificateFromString(fCertificado, senha);
            fClientCertPem = ssl.CertificateAsString();
        } else {
            // A certificate file is handed on by path and not opened here, unlike one held in
            // memory, which is loaded and exported again.
            fClientCertFile = fArquivoCertificado;
        }
    }
    if (TemChavePrivada(Method, AURL)) {
        if (!fChavePrivada.isEmpty())
            fClientKeyPem = fChavePrivada;
        else
            fClientKeyFile = fArquivoChavePrivada;
        if (!senha.isEmpty())
            fClientKeyPassword = QString::fromLatin1(senha);
    }
}

// ---------------------------------------------------------------- endpoints

TKvPixEndPoint::TKvPixEndPoint(TKvPSP* AOwner, const QString& AEndPoint) : fPSP(AOwner), fEndPoint(AEndPoint)
{
    if (!AOwner)
        throw EKvPixException(QStringLiteral("Componente KvPSP não atribuido"));
}

void TKvPixEndPoint::ParametroInvalido(const QString& nome) const
{
    throw EKvPixException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(nome));
}

// Endpoint lines are written from NivelLog 2 upwards.
void TKvPixEndPoint::RegistrarLog(const QString& linha) const { fPSP->RegistrarLog(linha, 1); }

// Common end of the endpoint calls. PrepararHTTP must have run already, because it would wipe the
// body set here. Success means exactly the expected status: where 201 is expected, a 200 is
// handled as an error and fills Problema instead of reply.
bool TKvPixEndPoint::Executar(const QString& metodo, const QByteArray& body, int esperado, TKvPIXSchema* reply)
{
    if (!body.isEmpty()) {
        QByteArray b = body;
        fPSP->AlterarBody(metodo, fEndPoint, b);
        fPSP->fReqBody = b;
        fPSP->fContentType = QStringLiteral("application/json");
    }
    // Clears request and reply objects alike, so no data from an earlier call mixes with the new
    // answer. This is possible because the body has already been turned into bytes; the caller
    // must fill the request object again for the next call.
    Clear();
    QByteArray resposta;
    int rc = 0;
    fPSP->AcessarEndPoint(metodo, fEndPoint, resposta, rc);
    if (rc == esperado) {
        reply->SetAsJSON(QString::fromLatin1(resposta).isEmpty() ? QString() : decodificarErro(resposta));
        return true;
    }
    fPSP->TratarRetornoComErro(rc, resposta, Problema);
    return false;
}

// The order object is serialised and checked before PrepararHTTP, so an empty one is refused
// without a login or a request. A txid, when given, becomes the path segment after the endpoint.
bool TKvPixEndPoint::EnviarCobranca(const QString& metodo, const QString& TxId, const TKvPIXSchema& pedido, const char* nomePedido,
                                    int esperado, TKvPIXSchema* reply)
{
    const QString body = pedido.AsJSON().trimmed();
    if (pedido.IsEmpty())
        throw EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QLatin1String(nomePedido)));
    fPSP->PrepararHTTP();
    if (!TxId.isEmpty())
        fPSP->URLPathParams() << TxId;
    return Executar(metodo, body.toLatin1(), esperado, reply);
}

bool TKvPixEndPoint::ConsultarTxId(const QString& TxId, int Revisao, TKvPIXSchema* reply)
{
    if (TxId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("txid"));
    Clear();
    fPSP->PrepararHTTP();
    fPSP->URLPathParams() << TxId;
    // Revision 0 means none was asked for and is left out of the query.
    if (Revisao != 0)
        fPSP->URLQueryParams().SetValue(QStringLiteral("revisao"), QString::number(Revisao));
    return Executar(QStringLiteral("GET"), {}, 200, reply);
}

// Checks the payload the provider returned. After a creation a bad one is raised as an error,
// since it is about to be shown to a payer; after a revision or a query it is logged and blanked,
// and the rest of the charge stays usable. A blank payload is not an error.
void TKvPixEndPoint::VerificarCopiaECola(TKvPIXCobBaseCopiaCola& cob, bool criacao)
{
    const QString codigo = cob.pixCopiaECola.trimmed();
    if (codigo.isEmpty())
        return;
    const QString erro = ValidarBRCode(codigo);
    if (erro.isEmpty())
        return;
    if (criacao)
        fPSP->DispararExcecao(EKvPSPException(erro));
    RegistrarLog(erro);
    cob.pixCopiaECola.clear();
}

namespace {
// The CPF or CNPJ of a query, digits only; empty when none was given.
QString validarDocumento(const QString& CpfCnpj)
{
    const QString d = KvPixSoDigitos(CpfCnpj);
    if (d.isEmpty())
        return d;
    const QString msg = ValidarCNPJouCPF(d);
    if (!msg.isEmpty())
        throw EKvPixException(msg);
    return d;
}
} // namespace

// The length picks the parameter name: 11 digits go as "cpf" and 14 as "cnpj". Without a document
// the query gets neither.
void TKvPixEndPoint::AdicionarQueryDocumento(const QString& CpfCnpj)
{
    const QString d = validarDocumento(CpfCnpj);
    if (d.isEmpty())
        return;
    fPSP->URLQueryParams().SetValue(d.size() > 11 ? QStringLiteral("cnpj") : QStringLiteral("cpf"), d);
}

TKvPixEndPointPix::TKvPixEndPointPix(TKvPSP* AOwner) : TKvPixEndPoint(AOwner, QStringLiteral("/pix")) {}

// The refund request is cleared too, so it has to be filled again before each
// SolicitarDevolucaoPix.
void TKvPixEndPointPix::Clear()
{
    TKvPixEndPoint::Clear();
    Pix.Clear();
    PixConsultados.Clear();
    Devolucao.Clear();
    DevolucaoSolicitada.Clear();
}

bool TKvPixEndPointPix::ConsultarPix(const QString& e2eid)
{
    RegistrarLog(QStringLiteral("ConsultarPix( %1 )").arg(e2eid));
    // Tested separately because ValidarEndToEndId accepts an empty text. The format check below
    // applies just to PSPs that follow the central bank's rules.
    if (e2eid.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("e2eid"));
    if (fPSP->IsBacen()) {
        const QString msg = ValidarEndToEndId(e2eid);
        if (!msg.isEmpty())
            throw EKvPixException(msg);
    }
    Clear();
    fPSP->PrepararHTTP();
    fPSP->URLPathParams() << e2eid;
    return Executar(QStringLiteral("GET"), {}, 200, &Pix);
}

bool TKvPixEndPointPix::ConsultarPixRecebidos(const QDateTime& Inicio, const QDateTime& Fim, const QString& TxId,
                                              const QString& CpfCnpj, int PagAtual, int ItensPorPagina)
{
    RegistrarLog(QStringLiteral("ConsultarPixRecebidos( %1, %2, %3, %4, %5, %6 )")
                     .arg(dataLog(Inicio), dataLog(Fim), TxId, CpfCnpj)
                     .arg(PagAtual)
                     .arg(ItensPorPagina));
    validarDocumento(CpfCnpj); // before Clear(), so a refused query leaves the last answer
    Clear();
    fPSP->PrepararHTTP();
    TKvQueryParams& q = fPSP->URLQueryParams();
    q.SetValue(QStringLiteral("inicio"), dataConsulta(Inicio));
    q.SetValue(QStringLiteral("fim"), dataConsulta(Fim));
    // The txid filter is sent together with txIdPresente=true; a blank txid leaves both out.
    if (!TxId.trimmed().isEmpty()) {
        q.SetValue(QStringLiteral("txid"), TxId.trimmed());
        q.SetValue(QStringLiteral("txIdPresente"), QStringLiteral("true"));
    }
    AdicionarQueryDocumento(CpfCnpj);
    // Page values of zero or less are not sent, which leaves the choice to the provider.
    if (PagAtual > 0)
        q.SetValue(QStringLiteral("paginacao.paginaAtual"), QString::number(PagAtual));
    if (ItensPorPagina > 0)
        q.SetValue(QStringLiteral("paginacao.itensPorPagina"), QString::number(ItensPorPagina));
    return Executar(QStringLiteral("GET"), {}, 200, &PixConsultados);
}

// Sends PUT to /pix/{e2eid}/devolucao/{idDevolucao}. There is no Clear() at the start, as in the
// queries, because it would wipe DevolucaoSolicitada before it is serialised; Executar clears it
// afterwards.
bool TKvPixEndPointPix::SolicitarDevolucaoPix(const QString& e2eid, const QString& idDevolucao)
{
    RegistrarLog(QStringLiteral("SolicitarDevolucaoPix( %1, %2 )").arg(e2eid, idDevolucao));
    if (e2eid.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("e2eid"));
    if (idDevolucao.trimmed().isEmpty() && fPSP->IsBacen())
        ParametroInvalido(QStringLiteral("idDevolucao"));
    const QString body = DevolucaoSolicitada.AsJSON().trimmed();
    if (DevolucaoSolicitada.IsEmpty())
        throw EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("DevolucaoSolicitada")));
    fPSP->PrepararHTTP();
    fPSP->URLPathParams() << e2eid << QStringLiteral("devolucao") << idDevolucao;
    return Executar(QStringLiteral("PUT"), body.toLatin1(), 201, &Devolucao);
}

bool TKvPixEndPointPix::ConsultarDevolucaoPix(const QString& e2eid, const QString& idDevolucao)
{
    RegistrarLog(QStringLiteral("ConsultarDevolucaoPix( %1, %2 )").arg(e2eid, idDevolucao));
    if (e2eid.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("e2eid"));
    if (idDevolucao.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("idDevolucao"));
    Clear();
    fPSP->PrepararHTTP();
    fPSP->URLPathParams() << e2eid << QStringLiteral("devolucao") << idDevolucao;
    return Executar(QStringLiteral("GET"), {}, 200, &Devolucao);
}

TKvPixEndPointCob::TKvPixEndPointCob(TKvPSP* AOwner) : TKvPixEndPoint(AOwner, QStringLiteral("/cob"))
{
    // The flag is copied once, at construction, which happens inside the TKvPSP constructor. The
    // schemas keep the value the owner had at that moment.
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{&CobSolicitada, &CobGerada, &CobRevisada, &CobCompleta, &CobsConsultadas})
        s->SetIsBacen(AOwner->IsBacen());
}

void TKvPixEndPointCob::Clear()
{
    TKvPixEndPoint::Clear();
    CobSolicitada.Clear();
    CobGerada.Clear();
    CobRevisada.Clear();
    CobCompleta.Clear();
    CobsConsultadas.Clear();
}

bool TKvPixEndPointCob::CriarCobrancaImediata(const QString& TxId)
{
    RegistrarLog(QStringLiteral("CriarCobrancaImediata( %1 )").arg(TxId));
    // Without a txid the charge is created by POST and the provider assigns one; with a txid it is
    // a PUT to that id. Both expect 201.
    const bool ok = EnviarCobranca(TxId.isEmpty() ? QStringLiteral("POST") : QStringLiteral("PUT"), TxId, CobSolicitada,
                                   "CobSolicitada", 201, &CobGerada);
    if (ok)
        VerificarCopiaECola(CobGerada, true);
    return ok;
}

bool TKvPixEndPointCob::RevisarCobrancaImediata(const QString& TxId)
{
    RegistrarLog(QStringLiteral("RevisarCobrancaImediata( %1 )").arg(TxId));
    if (TxId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("txid"));
    // The revised charge arrives in CobGerada, while CobRevisada holds the request and is empty
    // afterwards.
    const bool ok = EnviarCobranca(QStringLiteral("PATCH"), TxId, CobRevisada, "CobRevisada", 200, &CobGerada);
    if (ok)
        VerificarCopiaECola(CobGerada, false);
    return ok;
}

bool TKvPixEndPointCob::ConsultarCobrancaImediata(const QString& TxId, int Revisao)
{
    RegistrarLog(QStringLiteral("ConsultarCobrancaImediata( %1, %2 )").arg(TxId).arg(Revisao));
    const bool ok = ConsultarTxId(TxId, Revisao, &CobCompleta);
    if (ok)
        VerificarCopiaECola(CobCompleta, false);
    return ok;
}

bool TKvPixEndPointCob::ConsultarCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj,
                                           bool LocationPresente, TKvPIXStatusCobranca AStatus, int PagAtual, int ItensPorPagina)
{
    RegistrarLog(QStringLiteral("ConsultarCobrancas( %1, %2, %3, %4, %5, %6, %7 )")
                     .arg(dataLog(Inicio), dataLog(Fim), CpfCnpj,
                          LocationPresente ? QStringLiteral("True") : QStringLiteral("False"), StatusCobrancaParaTexto(AStatus))
                     .arg(PagAtual)
                     .arg(ItensPorPagina));
    QueryCobrancas(Inicio, Fim, CpfCnpj, LocationPresente, AStatus, PagAtual, ItensPorPagina);
    return Executar(QStringLiteral("GET"), {}, 200, &CobsConsultadas);
}

// Shared by the /cob and /cobv lists. Clear() is virtual, so it empties the objects of the
// endpoint that called. The dates go out in UTC, and an invalid one is left out.
void TKvPixEndPoint::QueryCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj, bool LocationPresente,
                                    TKvPIXStatusCobranca AStatus, int PagAtual, int ItensPorPagina)
{
    validarDocumento(CpfCnpj); // before Clear(), so a refused query leaves the last answer
    Clear();
    fPSP->PrepararHTTP();
    TKvQueryParams& q = fPSP->URLQueryParams();
    q.SetValue(QStringLiteral("inicio"), dataConsulta(Inicio));
    q.SetValue(QStringLiteral("fim"), dataConsulta(Fim));
    AdicionarQueryDocumento(CpfCnpj);
    // Sent in both cases, so false is a filter of its own and not the absence of one.
    q.SetValue(QStringLiteral("locationPresente"), LocationPresente ? QStringLiteral("true") : QStringLiteral("false"));
    if (AStatus != stcNENHUM)
        q.SetValue(QStringLiteral("status"), StatusCobrancaParaTexto(AStatus));
    if (PagAtual > 0)
        q.SetValue(QStringLiteral("paginacao.paginaAtual"), QString::number(PagAtual));
    if (ItensPorPagina > 0)
        q.SetValue(QStringLiteral("paginacao.itensPorPagina"), QString::number(ItensPorPagina));
}

// ---------------------------------------------------------------- cobv

TKvPixEndPointCobV::TKvPixEndPointCobV(TKvPSP* AOwner) : TKvPixEndPoint(AOwner, QStringLiteral("/cobv")) {}

void TKvPixEndPointCobV::Clear()
{
    TKvPixEndPoint::Clear();
    CobVSolicitada.Clear();
    CobVGerada.Clear();
    CobVRevisada.Clear();
    CobVCompleta.Clear();
    CobsVConsultadas.Clear();
}

bool TKvPixEndPointCobV::CriarCobranca(const QString& TxId)
{
    RegistrarLog(QStringLiteral("CriarCobrancaVencimento( %1 )").arg(TxId));
    // Unlike an immediate charge, this kind has no POST form, so the txid is mandatory.
    if (TxId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("txid"));
    const bool ok = EnviarCobranca(QStringLiteral("PUT"), TxId, CobVSolicitada, "CobVSolicitada", 201, &CobVGerada);
    if (ok)
        VerificarCopiaECola(CobVGerada, true);
    return ok;
}

bool TKvPixEndPointCobV::RevisarCobranca(const QString& TxId)
{
    RegistrarLog(QStringLiteral("RevisarCobranca(%1)").arg(TxId));
    if (TxId.trimmed().isEmpty())
        ParametroInvalido(QStringLiteral("txid"));
    // As with /cob, the answer to a revision replaces CobVGerada, and a bad payload is blanked
    // rather than raised.
    const bool ok = EnviarCobranca(QStringLiteral("PATCH"), TxId, CobVRevisada, "CobVRevisada", 200, &CobVGerada);
    if (ok)
        VerificarCopiaECola(CobVGerada, false);
    return ok;
}

bool TKvPixEndPointCobV::ConsultarCobranca(const QString& TxId, int Revisao)
{
    RegistrarLog(QStringLiteral("ConsultarCobrancaVencimento( %1, %2 )").arg(TxId).arg(Revisao));
    const bool ok = ConsultarTxId(TxId, Revisao, &CobVCompleta);
    if (ok)
        VerificarCopiaECola(CobVCompleta, false);
    return ok;
}

bool TKvPixEndPointCobV::ConsultarCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj,
                                            bool LocationPresente, TKvPIXStatusCobranca AStatus, int PagAtual, int ItensPorPagina)
{
    RegistrarLog(QStringLiteral("ConsultarCobrancas(%1, %2, %3, %4, %5, %6, %7)")
                     .arg(dataLog(Inicio), dataLog(Fim), CpfCnpj,
                          LocationPresente ? QStringLiteral("True") : QStringLiteral("False"), StatusCobrancaParaTexto(AStatus))
                     .arg(PagAtual)
                     .arg(ItensPorPagina));
    QueryCobrancas(Inicio, Fim, CpfCnpj, LocationPresente, AStatus, PagAtual, ItensPorPagina);
    return Executar(QStringLiteral("GET"), {}, 200, &CobsVConsultadas);
}

// ---------------------------------------------------------------- component

TKvPixCD::TKvPixCD() = default;

TKvPixCD::~TKvPixCD()
{
    if (fPSP) {
        TKvPSP* p = fPSP;
        // Cleared first, so that SetKvPixCD finds no link back to this object and does not call
        // SetPSP during destruction.
        fPSP = nullptr;
        p->SetKvPixCD(nullptr);
    }
}

// Counterpart of TKvPSP::SetKvPixCD. fPSP already holds the new value when the old PSP is
// released, so the old one sees that it is no longer linked and does not call back.
void TKvPixCD::SetPSP(TKvPSP* v)
{
    if (v == fPSP)
        return;
    RegistrarLog(v ? QStringLiteral("Atribuindo PSP: %1, Nome: %2").arg(QLatin1String(v->ClassName()), v->Name)
                   : QStringLiteral("Atribuindo PSP: Nil"));
    TKvPSP* antigo = fPSP;
    fPSP = v;
    if (antigo && antigo->KvPixCD() == this)
        antigo->SetKvPixCD(nullptr);
    if (v && v->KvPixCD() != this)
        v->SetKvPixCD(this);
}

void TKvPixCD::RegistrarLog(const QString& linha)
{
    bool tratado = false;
    // The handler sees each line first and can set tratado to keep it out of the file. Without a
    // handler the line goes to ArqLOG, if a name is set.
    if (QuandoGravarLog)
        QuandoGravarLog(linha, tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    // Opened and closed for each line, so earlier lines are already in the file if the program
    // stops.
    QFile f(ArqLOG);
    if (!f.open(QIODevice::Append))
        return; // the log never fails the operation
    f.write(codepage(kv::clock().now().toString(QStringLiteral("dd/MM/yy hh:mm:ss:zzz")) + QStringLiteral(" - ") + linha +
                     QStringLiteral("\r\n")));
}


// Uses the key registered in the PSP, which must therefore be assigned; the overload below takes
// any key and needs no PSP.
QString TKvPixCD::GerarQRCodeEstatico(double Valor, const QString& infoAdicional, const QString& TxId)
{
    if (!fPSP)
        DispararExcecao(EKvPixException(QStringLiteral("Componente KvPSP não atribuido")));
    return GerarQRCodeEstatico(fPSP->ChavePIX(), Valor, infoAdicional, TxId);
}

QString TKvPixCD::GerarQRCodeEstatico(const QString& ChavePix, double Valor, const QString& infoAdicional, const QString& TxId)
{
    RegistrarLog(QStringLiteral("GerarQRCodeEstatico( %1, %2, %3, %4 )").arg(QString::number(Valor), ChavePix, infoAdicional, TxId));
    // Collects the problems and reports them in one message. An empty key produces two lines, "não
    // informada" and "inválida", because it also fails the kind test.
    QString erros;
    if (Recebedor.Nome().isEmpty())
        erros += QStringLiteral("Nome do Recebedor não informado\r\n");
    if (Recebedor.Cidade().isEmpty())
        erros += QStringLiteral("Cidade do Recebedor não informada\r\n");
    if (ChavePix.isEmpty())
        erros += QStringLiteral("Chave Pix não informada\r\n");
    if (IdentificarTipoChavePix(ChavePix) == tchNenhuma)
        erros += QStringLiteral("Chave Pix inválida\r\n");
    if (!erros.isEmpty())
        DispararExcecao(EKvPixException(erros));
    TKvPIXQRCodeEstatico qr;
    qr.SetMerchantName(Recebedor.Nome());
    qr.SetMerchantCity(Recebedor.Cidade());
    qr.SetPostalCode(Recebedor.CEP());
    // The key and the additional text share template 26, so the room left for the text depends on
    // the key; setting the key first lets it be taken into account.
    qr.SetPixKey(ChavePix);
    qr.SetTransactionAmount(Valor);
    qr.SetAdditionalInfo(infoAdicional);
    qr.SetTxId(TxId);
    const QString r = qr.AsString();
    RegistrarLog(QStringLiteral("   ") + r);
    return r;
}

// Needs no Pix key, because the payload carries the location URL instead. The txid and the amount
// are optional and are set only when given.
QString TKvPixCD::GerarQRCodeDinamico(const QString& Location, const QString& TxID, double Valor)
{
    QString linha = QStringLiteral("GerarQRCodeDinamico( ") + Location;
    if (!TxID.isEmpty())
        linha += QStringLiteral(", ") + TxID;
    if (Valor > 0)
        linha += QStringLiteral(", ") + QString::number(Valor);
    RegistrarLog(linha + QStringLiteral(" )"));
    QString erros;
    if (Recebedor.Nome().isEmpty())
        erros += QStringLiteral("Nome do Recebedor não informado\r\n");
    if (Recebedor.Cidade().isEmpty())
        erros += QStringLiteral("Cidade do Recebedor não informada\r\n");
    if (!erros.isEmpty())
        DispararExcecao(EKvPixException(erros));
    TKvPIXQRCodeDinamico qr;
    qr.SetMerchantName(Recebedor.Nome());
    qr.SetMerchantCity(Recebedor.Cidade());
    qr.SetPostalCode(Recebedor.CEP());
    qr.SetURL(Location);
    if (!TxID.isEmpty())
        qr.SetTxId(TxID);
    if (Valor != 0)
        qr.SetTransactionAmount(Valor);
    const QString r = qr.AsString();
    RegistrarLog(QStringLiteral("   ") + r);
    return r;
}
