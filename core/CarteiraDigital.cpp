/*
 * Logs in to the wallet gateway and keeps the two tokens it returns. AutenticaShipay gathers the
 * client token from params.ini, the address and timeout from ConfigGeral.ini and the key pair from
 * the company row, posts them as JSON, and reports the outcome through the SinalizarCarteira
 * callback. The static pair enciphers and deciphers the secret key for the database.
 */
#include "core/CarteiraDigital.h"
#include "core/ArquivosEstacao.h"
#include "platform/Database.h"

#include "core/ErroOperador.h"
#include "core/uFuncoes.h"
#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "services/KvHTTP.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {


} // namespace

// Both arguments are kept by reference: they must outlive this object, and a later change of the
// folder is seen at the next login.
TCarteiraDigital::TCarteiraDigital(kv::db::Connection& loja, const QString& caminho)
    : loja_(loja)
    , caminho_(caminho)
{
}

// Does nothing until the callback is set, so a login may run before the main window exists.
void TCarteiraDigital::sinalizar(bool ligada)
{
    if (SinalizarCarteira)
        SinalizarCarteira(ligada);
}

// An empty key stays empty and is not enciphered, so an unset key can still be recognised in the
// row.
QString TCarteiraDigital::CifrarSegredo(const QString& valor)
{
    return valor.isEmpty() ? valor : TExec::Crypt(QStringLiteral("C"), valor);
}

QString TCarteiraDigital::DecifrarSegredo(const QString& gravado)
{
    try {
        return TExec::Crypt(QStringLiteral("D"), gravado);
    } catch (const EConvertError&) {
        // A row written before the key was kept enciphered.
        return gravado;
    }
}

void TCarteiraDigital::AutenticaShipay()
{
    // The station's client token is kept enciphered.
    const kv::config::TArquivoEstacao params(kv::config::Arquivo::Params, caminho_);
    const QString clientId = params.Segredo(QStringLiteral("CARTEIRA"), QStringLiteral("SHICLITOKEN"));
    kv::IniFile geral(caminho_ + u'/' + QStringLiteral("ConfigGeral.ini"));
    const QString endereco = geral.readString(QStringLiteral("CARTEIRA"), QStringLiteral("URLAUTH")).trimmed();

    QString accessKey, secretKey;
    const auto linhas =
        loja_.rows(loja_.top(QStringLiteral("Select ACCESSKEY_SHIPAY, SECRETKEY_SHIPAY from Contribuinte"), 1));
    if (!linhas.empty()) {
        accessKey = linhas.front().value(0).toString();
        secretKey = DecifrarSegredo(linhas.front().value(1).toString());
    }

    // The secret key goes in the body: never to an address without TLS.
    QString recusa;
    if (endereco.isEmpty())
        recusa = QStringLiteral("Endereço da carteira não configurado");
    else if (!endereco.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        recusa = QStringLiteral("O endereço da carteira deve usar HTTPS");
    if (!recusa.isEmpty()) {
        TExec::ShowMess(QStringLiteral("Erro ao Conectar a Carteira Digital ") + recusa, QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessAtencao);
        sinalizar(false);
        return;
    }

    QJsonObject corpo;
    corpo.insert(QStringLiteral("access_key"), accessKey);
    corpo.insert(QStringLiteral("client_id"), clientId);
    corpo.insert(QStringLiteral("secret_key"), secretKey);

    kv::HttpRequest req;
    req.method = "POST";
    QString base = endereco;
    // All trailing slashes go, so the path added below is always joined by exactly one.
    while (base.endsWith(u'/'))
        base.chop(1);
    req.url = base + QStringLiteral("/pdvauth");
    req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // QJsonObject writes its members sorted, which is the order the gateway
    // documents: access_key, client_id, secret_key.
    req.body = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
    kv::HttpOptions opt;
    // The setting is in seconds: the default of 30 becomes 30000 ms.
    opt.timeoutMs = geral.readInteger(QStringLiteral("CARTEIRA"), QStringLiteral("TIMEOUT"), 30) * 1000;
    // A request that got no answer throws; an answer other than 200 is shown with its body and
    // switches the indicator off.
    const kv::HttpResponse resp = kv::httpPerform(req, opt);
    if (!resp.ok())
        throw EKvHTTPError(QStringLiteral("Erro ao Conectar a Carteira Digital: ") + kv::textoErroOperador(resp.errorText));

    if (resp.status == 200) {
        const QJsonObject o = QJsonDocument::fromJson(resp.body).object();
        FToken_Ace = o.value(QStringLiteral("access_token")).toString();
        FToken_Ref = o.value(QStringLiteral("refresh_token")).toString();
        sinalizar(true);
        return;
    }
    TExec::ShowMess(QStringLiteral("Erro ao Conectar a Carteira Digital ") + QString::fromUtf8(resp.body),
                    QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAtencao);
    sinalizar(false);
}
