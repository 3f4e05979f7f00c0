/*
 * Runs Pix charge, query, refund and location operations against a payment provider and hands each
 * result to that operation's event. Most operations check the receiver's key, build a path and
 * perhaps a body, and go through Operacao, which gets a new token, sends the request and reads the
 * reply. A static charge is built locally without a request, and the payment simulation sends its
 * own. The settings in PSP, Developer, TitularPix and Seguranca must be filled first; fToken and
 * Retorno carry state between steps. Most failures reach the event as a null result with a text,
 * but an invalid key throws to the caller.
 */
#include "pix/VrixPix.h"

#include "pix/KvPIXBRCode.h"
#include "platform/HttpTransport.h"

#include <nlohmann/json.hpp>

#include <QUrl>
#include <QUuid>

// One request together with its transport options, built anew for each call so that headers do not
// leak from one operation to the next.
struct TVrixPix::Pedido {
    kv::HttpRequest req;
    kv::HttpOptions opt;
    // Sets a header instead of adding a second one: names are compared without regard to case and
    // an existing value is replaced. The token request relies on this to turn the default JSON
    // Content-Type into the form type.
    void Cabecalho(const QByteArray& nome, const QByteArray& valor)
    {
        for (auto& h : req.headers)
            if (h.name.compare(nome, Qt::CaseInsensitive) == 0) {
                h.value = valor;
                return;
            }
        req.headers.append(kv::HttpHeader{nome, valor});
    }
};

namespace {

// Joins the pairs in the order given, with both sides percent-encoded. A space becomes %20, so
// scope with "cob.read cob.write" gives scope=cob.read%20cob.write.
QByteArray formulario(const QList<QPair<QString, QString>>& campos)
{
    QByteArray r;
    for (const auto& [k, v] : campos) {
        if (!r.isEmpty())
            r += '&';
        r += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    return r;
}

// User and secret are joined by a colon before encoding: "a" and "b" give "Basic YTpi".
QByteArray basic(const QString& u, const QString& s) { return "Basic " + (u.toUtf8() + ':' + s.toUtf8()).toBase64(); }

} // namespace

// SSLVersions is the field that ConfigurarClienteRESTVrix compares to decide on the TLS minimum;
// SSLMethod is not read there.
TVrixPix::TVrixPix()
{
    Seguranca.UseSSL = true;
    Seguranca.VerifyCert = true;
    Seguranca.SSLMethod = sslvTLSv1_2;
    Seguranca.SSLVersions = {sslvTLSv1_2};
}

// Uniqueness comes from the random UUID; hashing turns it into 32 hexadecimal characters without
// braces or hyphens, within the 26 to 35 letters and digits that Pix takes for a charge id.
QString TVrixPix::GerarTXID() const { return GerarMD5Hex(QUuid::createUuid().toString(QUuid::WithBraces).toUpper()); }
QString TVrixPix::GerarTXIDDEV() const { return GerarTXID(); }

// Has three outcomes: true for an accepted key, an exception with a specific text for a malformed
// one, and false for a key type without a case. Callers run it outside their try blocks, so the
// exception leaves the public method without an event.
bool TVrixPix::ValidarChavePixVrix() const
{
    const QString& k = TitularPix.ChavePix;
    const QString inicio = QStringLiteral("A Chave Pix informada: ") + k;
    switch (TitularPix.TipoChavePix) {
    case tcCPF:
        if (!CPFValido(k))
            throw EVrixPix(inicio + QStringLiteral(" não é um CPF válido."));
        return true;
    case tcCNPJ:
        if (!CNPJValido(k))
            throw EVrixPix(inicio + QStringLiteral(" não é um CNPJ válido."));
        return true;
    case tcTelefone:
        if (!TelefonePixValido(k))
            throw EVrixPix(inicio + QStringLiteral(" não é um Nº de TELEFONE válido.\rInforme o Nº como no Ex: +5544988887777"));
        return true;
    case tcEmail:
        if (!EmailValido(k))
            throw EVrixPix(inicio + QStringLiteral(" não é um E-MAIL válido."));
        return true;
    // A random key is accepted as it stands, with no format check.
    case tcAleatoria:
        return true;
    }
    return false;
}

TVrixPix::Pedido TVrixPix::ConfigurarClienteRESTVrix() const
{
    Pedido p;
    p.opt.timeoutMs = 90000 + 90000; // connection and request, 90 s each
    p.opt.verifyPeer = Seguranca.VerifyCert;
    p.opt.clientCertFile = Seguranca.CertFile;
    p.opt.clientKeyFile = Seguranca.CertKeyFile;
    // True only if the set holds TLS 1.2 and nothing else; a second version beside it makes this
    // false.
    p.opt.tls12Minimum = Seguranca.SSLVersions == std::set<TVersaoSSL>{sslvTLSv1_2};
    p.Cabecalho("Accept", "*/*");
    p.Cabecalho("Content-Type", "application/json;charset=UTF-8");
    return p;
}

// An HTTP error status is returned like any other reply, so the caller has to judge it. Status 0
// means that no HTTP reply came, and just then is erroRede filled, with the address as fallback
// text.
TVrixPix::Resposta TVrixPix::Enviar(const Pedido& p) const
{
    const kv::HttpResponse r = kv::httpPerform(p.req, p.opt);
    Resposta out;
    out.status = r.status;
    out.corpo = r.body;
    if (r.status == 0)
        out.erroRede = r.errorText.isEmpty() ? QStringLiteral("Falha de comunicação com ") + p.req.url : r.errorText;
    return out;
}

// Asks for a token with the provider's own mix of form fields and headers. It returns false and
// fills Erro instead of throwing; on success Erro is left as it was.
bool TVrixPix::SolicitarTokenVrix(QString& Erro)
{
    Pedido p = ConfigurarClienteRESTVrix();
    const QString grant = QStringLiteral("client_credentials");
    const QString escopo = QStringLiteral("cob.read cob.write pix.read pix.write");
    QList<QPair<QString, QString>> campos{{QStringLiteral("grant_type"), grant}, {QStringLiteral("scope"), escopo}};
    p.req.url = PSP.UrlToken;
    // Providers without a case go out like pspSicredi: grant type and scope in the form, with no
    // client id and no Authorization header.
    switch (PSP.TipoPsp()) {
    case pspSicredi:
        break;
    case pspBancoDoBrasil:
    case pspBradesco:
    case pspPagSeguro:
        p.Cabecalho("Authorization", basic(Developer.Client_ID, Developer.Client_Secret));
        break;
    // The grant type travels in the query string here, so the form is replaced, not extended, and
    // holds just the client id and secret.
    case pspSantander:
        campos = {{QStringLiteral("client_id"), Developer.Client_ID}, {QStringLiteral("client_secret"), Developer.Client_Secret}};
        p.req.url = PSP.UrlToken + QStringLiteral("?grant_type=client_credentials");
        break;
    case pspSicoob:
        campos = {{QStringLiteral("grant_type"), grant},
                  {QStringLiteral("client_id"), Developer.Client_ID},
                  {QStringLiteral("client_secret"), Developer.Client_Secret},
                  {QStringLiteral("scope"), escopo}};
        break;
    // The form is cut down to the grant type; the default scope is dropped and the credentials go
    // in the header.
    case pspGerencianet:
        campos = {{QStringLiteral("grant_type"), grant}};
        p.Cabecalho("Authorization", basic(Developer.Client_ID, Developer.Client_Secret));
        break;
    }
    p.req.method = "POST";
    p.req.body = formulario(campos);
    p.Cabecalho("Content-Type", "application/x-www-form-urlencoded");
    try {
        const Resposta r = Enviar(p);
        if (r.status != 200)
            throw EVrixPix(r.status == 0 ? r.erroRede : ErroHTTPToken(r.status));
        bool vazio = false;
        const QJsonObject o = VrixObjetoJSON(r.corpo, &vazio);
        // The reply is collected in a separate object and checked before fToken changes. A missing
        // access_token reads as an empty string, which the test below turns into an error, so a
        // 200 without a token does not count as success.
        TToken novo;
        novo.AcessToken = o.value(QStringLiteral("access_token")).toString();
        novo.TokenType = o.value(QStringLiteral("token_type")).toString();
        novo.Expires_in = o.value(QStringLiteral("expires_in")).toInt();
        if (novo.AcessToken.trimmed().isEmpty())
            throw EVrixPix(QStringLiteral("Token não informado pelo PSP"));
        fToken = novo;
        if (OnToken)
            OnToken(this, &fToken, QString());
        return true;
    } catch (const std::exception& e) {
        // The previous token is not sent again after a failed renewal.
        fToken = TToken();
        Erro = QString::fromUtf8(e.what());
        if (OnToken)
            OnToken(this, nullptr, Erro);
        return false;
    }
}

// Common course of the operations: token, request, status check, parsing, then the event. Aceitos
// lists the statuses taken as success and ErroTexto words the others. Completar may finish the
// result before Evento sees it, and by throwing it turns an accepted reply into an error.
// ListaComQuery says that Caminho already has a query string, and LerCorpo false skips the body.
template <class R>
void TVrixPix::Operacao(const QByteArray& Metodo, QString Caminho, const QByteArray& Corpo, std::initializer_list<int> Aceitos,
                        QString (*ErroTexto)(int), const TVrixPixEvento<R>& Evento, bool ListaComQuery,
                        const std::function<void(R&)>& Completar, bool LerCorpo)
{
    const auto avisar = [&](const R* r, const QString& erro) {
        if (Evento)
            Evento(this, r, erro);
    };
    QString erroToken;
    // A token is requested for every operation; the stored lifetime is not consulted. If that
    // fails, the provider's API is not called and the event gets the token error.
    if (!SolicitarTokenVrix(erroToken)) {
        avisar(nullptr, erroToken);
        return;
    }
    try {
        Pedido p = ConfigurarClienteRESTVrix();
        QString url = PSP.UrlApi + Caminho;
        // The application key must join the query correctly: a path like /cob/abc takes "?", while
        // /pix?inicio=... already has one and takes "&".
        if (!Developer.Application_key.isEmpty())
            url += (ListaComQuery ? QStringLiteral("&gw-dev-app-key=") : QStringLiteral("?gw-dev-app-key=")) +
                   Developer.Application_key;
        p.req.url = url;
        p.req.method = Metodo;
        p.Cabecalho("Authorization", "Bearer " + fToken.AcessToken.toUtf8());
        // Replaces the default value, which carries a charset, with the bare media type for this
        // provider.
        if (PSP.TipoPsp() == pspSicoob)
            p.Cabecalho("Content-Type", "application/json");
        // Queries pass an empty body and send none; the others get a line break after the JSON.
        if (!Corpo.isEmpty())
            p.req.body = Corpo + "\r\n";
        const Resposta r = Enviar(p);
        if (r.status == 0)
            throw EVrixPix(r.erroRede);
        if (std::find(Aceitos.begin(), Aceitos.end(), r.status) == Aceitos.end()) {
            QString erro = ErroTexto ? ErroTexto(r.status) : QString();
            // Used when there is no text function or it knows no text for the status. The status
            // is filled in first and the body last, so a "%1" inside the body is left alone.
            if (erro.isEmpty())
                erro = QStringLiteral("Cód. Erro: %1\r%2").arg(r.status).arg(QString::fromUtf8(r.corpo));
            avisar(nullptr, erro);
            return;
        }
        // R keeps its default values except for what Completar sets, and Retorno still holds the
        // text of an earlier operation.
        if (!LerCorpo) {
            R feito;
            if (Completar)
                Completar(feito);
            avisar(&feito, QString());
            return;
        }
        // Stored before parsing, so the raw text can still be inspected if the parsing fails.
        // Replies with a refused status do not get here and leave Retorno unchanged.
        Retorno = QString::fromUtf8(r.corpo);
        std::unique_ptr<R> resp = VrixLerResposta<R>(r.corpo);
        if (!resp) {
            avisar(nullptr, QStringLiteral("Cód. Erro: %1\rResposta sem conteúdo").arg(r.status));
            return;
        }
        if (Completar)
            Completar(*resp);
        // The result belongs to this method and is destroyed after the event, so a handler must
        // copy what it wants to keep.
        avisar(resp.get(), QString());
    } catch (const std::exception& e) {
        avisar(nullptr, QString::fromUtf8(e.what()));
    }
}

namespace {

// The provider's own code is checked as a payer's app reads it: a new charge
// with a bad one fails, a query drops it and writes the code from the location.
void completarQRCode(const TVrixPix& v, TPix_Parametros& r, bool criacao)
{
    if (!r.textoImagemQRcode.trimmed().isEmpty()) {
        // ValidarBRCode returns an empty text for a good code and the reason otherwise. When this
        // runs as Completar, the exception below is caught in Operacao and reaches the event as an
        // error.
        if (const QString erro = ValidarBRCode(r.textoImagemQRcode.trimmed()); !erro.isEmpty()) {
            if (criacao)
                throw EVrixPix(erro);
            r.textoImagemQRcode.clear();
        }
    }
    if (r.textoImagemQRcode.isEmpty())
        r.textoImagemQRcode = v.MontarBRCodeVrix(r.valor.original, r.txid, r.location);
}

// The template is taken by value, so the configured endpoint keeps its markers. For instance,
// "/cob/{txid}" with the value abc123 gives "/cob/abc123".
QString caminho(QString modelo, std::initializer_list<std::pair<const char*, QString>> valores)
{
    for (const auto& [marca, valor] : valores)
        modelo.replace(QLatin1String(marca), valor);
    return modelo;
}

} // namespace

// Creates a charge, either locally for a static code or at the provider for a dynamic one. Both
// ways deliver a TRespCobPut to OnCobPut, so a handler need not know which was used.
void TVrixPix::CriarCobranca(double cValor, const QString& sTXID, const QString& sMensagem)
{
    if (!ValidarChavePixVrix()) {
        if (OnCobPut)
            OnCobPut(this, nullptr, QStringLiteral("Chave Invalida"));
        return;
    }
    // Serves as the argument check, since its setters throw on a refused value, and then supplies
    // the id and the formatted amount used below.
    TPixCobranca cob;
    try {
        cob.SetMensagem(sMensagem);
        cob.SetValor(cValor);
        cob.SetTXID(sTXID);
    } catch (const EVrixPix& e) {
        // A refused argument is reported like the other operations do.
        if (OnCobPut)
            OnCobPut(this, nullptr, e.Message());
        return;
    }
    if (TitularPix.TipoQRCode == tqEstatico) {
        Retorno = QString::fromUtf8(VrixModeloCobrancaEstatica);
        // The model constant is parsed as if a provider had sent it. It must stay readable as a
        // TRespCobPut, because the result is used without a null test.
        auto r = VrixLerResposta<TRespCobPut>(QByteArray(VrixModeloCobrancaEstatica));
        r->solicitacaoPagador = sMensagem;
        r->txid = cob.TXID();
        r->chave = TitularPix.ChavePix;
        r->valor.original = cob.ValorToString();
        // Comes after the assignments above because the code is built from the amount in the reply
        // object. With false, a model code that fails the check is rebuilt instead of causing an
        // exception outside a try block.
        completarQRCode(*this, *r, false);
        if (OnCobPut)
            OnCobPut(this, r.get(), QString());
        return;
    }
    // Members in the order the providers document them.
    nlohmann::ordered_json corpo;
    // The setting is in minutes and the message in seconds: 60 becomes 3600.
    corpo["calendario"]["expiracao"] = TitularPix.DuracaoMinutos * 60;
    corpo["valor"]["original"] = cob.ValorToString().toStdString();
    corpo["chave"] = TitularPix.ChavePix.toStdString();
    // Accents are removed for the provider only; the static branch hands the message back as
    // given.
    corpo["solicitacaoPagador"] = RemoverAcentos(sMensagem).toStdString();
    const QByteArray json = QByteArray::fromStdString(corpo.dump());
    Operacao<TRespCobPut>("PUT", caminho(PSP.EndPoints.CobPut, {{"{txid}", cob.TXID()}}), json, {200, 201}, ErroHTTPCobranca,
                          OnCobPut, false, [this](TRespCobPut& r) { completarQRCode(*this, r, true); });
}

void TVrixPix::ConsultarCobranca(const QString& sTXID)
{
    if (!ValidarChavePixVrix())
        return;
    // Exists only to have SetTXID refuse a bad id before a token is requested.
    TPixCobranca cob;
    try {
        cob.SetTXID(sTXID);
    } catch (const EVrixPix& e) {
        if (OnCobGet)
            OnCobGet(this, nullptr, e.Message());
        return;
    }
    // An existing charge stays readable even if its code fails the check: false makes
    // completarQRCode replace the code instead of failing the query.
    Operacao<TRespCobGet>("GET", caminho(PSP.EndPoints.CobGet, {{"{txid}", sTXID}}), {}, {200}, ErroHTTPConsultaCobranca,
                          OnCobGet, false, [this](TRespCobGet& r) { completarQRCode(*this, r, false); });
}

void TVrixPix::CancelarCobranca(const QString& sTXID)
{
    if (!ValidarChavePixVrix())
        return;
    // An empty id would turn a path such as /cob/{txid} into /cob/, which names no charge.
    if (sTXID.isEmpty()) {
        if (OnCobPatch)
            OnCobPatch(this, nullptr, QStringLiteral("Não foi informado o TXID"));
        return;
    }
    // The reply body is not read (nor kept): success is reported with a fixed status.
    Operacao<TRespCobPatch>("PATCH", caminho(PSP.EndPoints.CobPatch, {{"{txid}", sTXID}}),
                            R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})", {200, 201}, ErroHTTPCobranca, OnCobPatch, false,
                            [](TRespCobPatch& r) { r.status = QStringLiteral("Cobrança Removida Com Sucesso!"); }, false);
}

// OnPixGet also receives the results of the period list and the refund query, so the event alone
// does not tell which of them was called.
void TVrixPix::ConsultarPixRecebido(const QString& sE2eid)
{
    if (!ValidarChavePixVrix())
        return;
    Operacao<TRespPixGet>("GET", caminho(PSP.EndPoints.PixGetCP, {{"{e2eid}", sE2eid}}), {}, {200}, ErroHTTPConsultaPix, OnPixGet);
}

void TVrixPix::ConsultarListPixsRecebPeriodo(const QDateTime& dtData_Hora_Inicial, const QDateTime& dtData_Hora_Final,
                                             int iPagIndex)
{
    if (!ValidarChavePixVrix())
        return;
    TPix_ListPixsRecebPeriodo periodo;
    periodo.PSP = PSP.TipoPsp();
    periodo.SetData_Hora_Ini(dtData_Hora_Inicial);
    periodo.SetData_Hora_Fim(dtData_Hora_Final);
    periodo.Index_Pag = iPagIndex;
    QString c = PSP.EndPoints.PixGetCPR + QStringLiteral("?inicio=") + periodo.Data_Hora_Ini_ToStr() + QStringLiteral("&fim=") +
                periodo.Data_Hora_Fim_ToStr();
    // Page 0 or a negative index leaves the parameter out, while 2 adds &paginaAtual=2.
    if (iPagIndex > 0)
        c += QStringLiteral("&paginaAtual=") + QString::number(iPagIndex);
    // The final true marks that the path already has its "?", so an application key is added with
    // "&".
    Operacao<TRespPixGet>("GET", c, {}, {200}, ErroHTTPConsultaPix, OnPixGet, true);
}

void TVrixPix::ConsultarDevolucaoPix(const QString& sE2eid, const QString& sTXIDDev)
{
    if (!ValidarChavePixVrix())
        return;
    Operacao<TRespPixGet>("GET", caminho(PSP.EndPoints.PixGetCD, {{"{e2eid}", sE2eid}, {"{id}", sTXIDDev}}), {}, {200},
                          ErroHTTPConsultaPix, OnPixGet);
}

void TVrixPix::SolicitarDevolucaoPix(const QString& sEndToEndId, const QString& sTXIDDev, double cValor)
{
    if (!ValidarChavePixVrix())
        return;
    TPIXSolicitaDevolocao d;
    // ValidaDaddos runs last because it checks the object as a whole, after amount, refund id and
    // payment id are set. A refusal goes to OnPixPut before any request is made.
    try {
        d.Setvalor(cValor);
        d.TXIDDev = sTXIDDev;
        d.endToEndId = sEndToEndId;
        d.ValidaDaddos();
    } catch (const EVrixPix& e) {
        if (OnPixPut)
            OnPixPut(this, nullptr, e.Message());
        return;
    }
    Operacao<TRespPixPut>("PUT", caminho(PSP.EndPoints.PixPut, {{"{e2eid}", sEndToEndId}, {"{id}", sTXIDDev}}),
                          "{\"valor\":\"" + d.ValorToString().toUtf8() + "\"}", {200, 201}, ErroHTTPDevolucao, OnPixPut);
}

void TVrixPix::GerarQRCodelocation(int locId)
{
    if (!ValidarChavePixVrix())
        return;
    // No text function is given, so a refused status is reported with its number and the reply
    // body.
    Operacao<TRespLocGet>("GET", caminho(PSP.EndPoints.LocGetGQL, {{"{locId}", QString::number(locId)}}), {}, {200, 201},
                          nullptr, OnLocGet, false, [](TRespLocGet& r) {
                              // This reply has no fallback code to build, so a code that fails the
                              // check turns the whole result into an error on OnLocGet.
                              if (const QString erro = ValidarBRCode(r.qrcode.trimmed()); !erro.isEmpty())
                                  throw EVrixPix(erro);
                          });
}

void TVrixPix::SimularPagamentoPix(const QString& Payload)
{
    // Thrown outside the try block, so the caller gets this exception directly, while later
    // failures arrive through OnCobGet.
    if (PSP.TipoPsp() != pspBancoDoBrasil)
        throw EVrixPix(QStringLiteral("A Simulação de pagamente esta disponivel apenas para o Banco do Brasil"));
    try {
        kv::HttpRequest req;
        req.method = "POST";
        req.url = UrlPortalTestes + QStringLiteral("/testes-portal-desenvolvedor/v1/boletos-pix/pagar?gw-app-key=") +
                  ChaveAppPortalTestes;
        req.headers.append(kv::HttpHeader{"Content-Type", "application/json"});
        req.body = "{\"pix\": \"{" + Payload.toUtf8() + "}\"}";
        // Fresh options instead of ConfigurarClienteRESTVrix: the client certificate and the other
        // Seguranca settings play no part here, and no token is requested.
        kv::HttpOptions opt;
        opt.tls12Minimum = true;
        const kv::HttpResponse r = kv::httpPerform(req, opt);
        if (r.status != 200)
            throw EVrixPix(r.status == 0 ? r.errorText : ErroHTTPConsultaCobranca(r.status));
        Retorno = QString::fromUtf8(r.body);
        auto resp = VrixLerResposta<TRespCobGet>(r.body);
        if (!resp)
            throw EVrixPix(QStringLiteral("Cód. Erro: 200\rResposta sem conteúdo"));
        if (resp->textoImagemQRcode.isEmpty())
            resp->textoImagemQRcode = MontarBRCodeVrix(QStringLiteral("0"), {}, {});
        if (OnCobGet)
            OnCobGet(this, resp.get(), QString());
    } catch (const std::exception& e) {
        if (OnCobGet)
            OnCobGet(this, nullptr, QString::fromUtf8(e.what()));
    }
}

// Writes one field as id, two-digit length and value: "00" with "br.gov.bcb.pix" gives
// "0014br.gov.bcb.pix". The length is taken after padding, so it matches the text written. Values
// must stay within 99 characters to fit the two digits.
QString TVrixPix::MontarCampoTLV(const QString& Id, const QString& Valor)
{
    const QString v = CompletarComZeros(Valor, 2);
    return Id + CompletarComZeros(QString::number(v.size()), 2) + v;
}

// Builds the text behind the QR code. A static code carries the key and, if given, the amount; a
// dynamic one carries the location, and its amount is not written. The second argument is unnamed
// because the id is not used: field 62 always holds "***".
QString TVrixPix::MontarBRCodeVrix(const QString& Valor, const QString&, const QString& Location) const
{
    const bool estatico = TitularPix.TipoQRCode == tqEstatico;
    QString valor = Valor;
    // The amount is written with a decimal point, so "10,50" becomes "10.50".
    valor.replace(QLatin1Char(','), QLatin1Char('.'));
    // The account data is a field made of fields. It is assembled completely before being wrapped
    // as field 26, whose length must cover all of its parts.
    QString conta = MontarCampoTLV(QStringLiteral("00"), QStringLiteral("br.gov.bcb.pix"));
    if (estatico && !TitularPix.ChavePix.isEmpty())
        conta += MontarCampoTLV(QStringLiteral("01"), TitularPix.ChavePix);
    else if (!estatico && !Location.isEmpty())
        conta += MontarCampoTLV(QStringLiteral("25"), Location);
    QString s = MontarCampoTLV(QStringLiteral("00"), QStringLiteral("01"));
    // Point of initiation: 11 for a static code (may be paid again), 12 for a dynamic one.
    s += MontarCampoTLV(QStringLiteral("01"), estatico ? QStringLiteral("11") : QStringLiteral("12"));
    s += MontarCampoTLV(QStringLiteral("26"), conta);
    s += MontarCampoTLV(QStringLiteral("52"), QStringLiteral("0000"));
    s += MontarCampoTLV(QStringLiteral("53"), QStringLiteral("986"));
    if (estatico && !valor.isEmpty())
        s += MontarCampoTLV(QStringLiteral("54"), valor);
    s += MontarCampoTLV(QStringLiteral("58"), QStringLiteral("BR"));
    s += MontarCampoTLV(QStringLiteral("59"), TitularPix.NomeTitularConta());
    s += MontarCampoTLV(QStringLiteral("60"), TitularPix.CidadeTitularConta());
    // Nested in the same way: the inner field is "0503***", seven characters, so the result is
    // "62070503***".
    s += MontarCampoTLV(QStringLiteral("62"), MontarCampoTLV(QStringLiteral("05"), QStringLiteral("***")));
    // The checksum covers its own id and length, so "6304" has to be in place before it is
    // calculated. The result is padded to four upper-case hexadecimal digits, such as 01AB for
    // 0x1ab; the rest of the text keeps its case.
    s += QStringLiteral("6304");
    return s + QStringLiteral("%1").arg(CalcularCRC16(s), 4, 16, QLatin1Char('0')).toUpper();
}
