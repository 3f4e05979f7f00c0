// Wallet-gateway login, the EAD key pair and the loyalty exchange of the main
// data module.
#include "core/udmPrincipal.h"

#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "services/KvEAD.h"
#include "services/KvHTTP.h"
#include "platform/StationPaths.h"
#include "core/uFormPrincipalIntf.h"
#include "core/uFuncoes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>

namespace {

const QString kConfigGeral = QStringLiteral("ConfigGeral.ini");

// A path of the settings: absolute as given, otherwise under the station folder.
QString caminhoConfigurado(const QString& valor)
{
    // An empty setting stays empty, so lerArquivo returns nothing instead of trying to open the
    // station folder itself.
    if (valor.isEmpty())
        return {};
    return QDir::isAbsolutePath(valor) ? valor : kv::stationPath(valor);
}

// A missing or unreadable file gives an empty array, the same as an empty file, so callers cannot
// tell these cases apart.
QByteArray lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    if (caminho.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Does nothing while there is no main form, so the login can also run before or without it.
void sinalizarCarteira(bool ligada)
{
    if (FormPrincipal)
        FormPrincipal->SinalizarCarteira(ligada);
}

} // namespace

// Posts the station's keys to the gateway and keeps the two tokens it answers with. A missing
// address or a status other than 200 shows a message and signals the wallet as off; a transport
// failure throws EKvHTTPError to the caller instead. The stored tokens change only on status 200.
void Tdm::AutenticaShipay()
{
    kv::IniFile params(vCaminho + QStringLiteral("/params.ini"));
    const QString clientId = params.readString(QStringLiteral("CARTEIRA"), QStringLiteral("SHICLITOKEN"));
    kv::IniFile geral(vCaminho + u'/' + kConfigGeral);
    const QString endereco = geral.readString(QStringLiteral("CARTEIRA"), QStringLiteral("URLAUTH")).trimmed();

    QString accessKey, secretKey;
    const auto linhas =
        Conexao.rows(Conexao.top(QStringLiteral("Select ACCESSKEY_SHIPAY, SECRETKEY_SHIPAY from Contribuinte"), 1));
    // With no Contribuinte row both keys stay empty and the request is still sent, leaving the
    // gateway to answer it.
    if (!linhas.empty()) {
        accessKey = linhas.front().value(0).toString();
        secretKey = linhas.front().value(1).toString();
    }

    if (endereco.isEmpty()) {
        TExec::ShowMess(QStringLiteral("Erro ao Conectar a Carteira Digital ") +
                            QStringLiteral("Endereço da carteira não configurado"),
                        QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAtencao);
        sinalizarCarteira(false);
        return;
    }

    QJsonObject corpo;
    corpo.insert(QStringLiteral("access_key"), accessKey);
    corpo.insert(QStringLiteral("client_id"), clientId);
    corpo.insert(QStringLiteral("secret_key"), secretKey);

    kv::HttpRequest req;
    req.method = "POST";
    QString base = endereco;
    // Removes every trailing slash, so a base ending in "//" still joins to "/pdvauth" with a
    // single one.
    while (base.endsWith(u'/'))
        base.chop(1);
    req.url = base + QStringLiteral("/pdvauth");
    req.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // QJsonObject writes its members sorted, which is the order the gateway
    // documents: access_key, client_id, secret_key.
    req.body = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
    kv::HttpOptions opt;
    // The setting is in seconds and the option in milliseconds: the default 30 becomes 30000.
    opt.timeoutMs = geral.readInteger(QStringLiteral("CARTEIRA"), QStringLiteral("TIMEOUT"), 30) * 1000;
    const kv::HttpResponse resp = kv::httpPerform(req, opt);
    // Covers failures in which no usable HTTP answer came back; error statuses from the gateway
    // are handled further down.
    if (!resp.ok())
        throw EKvHTTPError(QStringLiteral("Erro ao Conectar a Carteira Digital: ") + resp.errorText);

    if (resp.status == 200) {
        const QJsonObject o = QJsonDocument::fromJson(resp.body).object();
        FToken_Ace = o.value(QStringLiteral("access_token")).toString();
        FToken_Ref = o.value(QStringLiteral("refresh_token")).toString();
        sinalizarCarteira(true);
        return;
    }
    TExec::ShowMess(QStringLiteral("Erro ao Conectar a Carteira Digital ") + QString::fromUtf8(resp.body),
                    QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessAtencao);
    sinalizarCarteira(false);
}

// The setting and the key file are read again at each call, and an empty Chave is the only sign
// that no key was found.
void Tdm::KvEAD1GetChavePrivada(QByteArray& Chave)
{
    kv::IniFile ini(kv::stationPath(kConfigGeral));
    Chave = lerArquivo(caminhoConfigurado(ini.readString(QStringLiteral("EAD"), QStringLiteral("CHAVEPRIVADA"))));
}

void Tdm::KvEAD1GetChavePublica(QByteArray& Chave)
{
    kv::IniFile ini(kv::stationPath(kConfigGeral));
    Chave = lerArquivo(caminhoConfigurado(ini.readString(QStringLiteral("EAD"), QStringLiteral("CHAVEPUBLICA"))));
}

// Created on first use and then reused. The module is its parent and deletes it, so callers must
// not. Both key hooks are attached before the pointer is handed out.
TKvEAD* Tdm::KvEAD1()
{
    if (!KvEAD1_) {
        KvEAD1_ = new TKvEAD(this);
        KvEAD1_->setObjectName(QStringLiteral("KvEAD1"));
        KvEAD1_->OnGetChavePrivada = [this](QByteArray& c) { KvEAD1GetChavePrivada(c); };
        KvEAD1_->OnGetChavePublica = [this](QByteArray& c) { KvEAD1GetChavePublica(c); };
    }
    return KvEAD1_;
}

// Signing comes first because the value returned in Retorno is then read from the same file.
// Arquivo itself is therefore the input of both steps.
void Tdm::assinatura_digital(const QString& Arquivo, int /*Flag*/, QString& Retorno)
{
    KvEAD1()->AssinarArquivoComEAD(Arquivo, true);
    Retorno = QString::fromLatin1(KvEAD1()->LeEADArquivo(Arquivo));
}

// Exchanges one request and one answer with an outside program through files in the req and resp
// folders, blocking until the answer comes or the wait runs out. Identificacao is filled in when
// empty, and NSU is both input and output. Lines are appended to Cupom without clearing it, so it
// should arrive empty.
bool Tdm::ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros,
                  const QString& Hora, const QString& Data, QString& Identificacao, QString& NSU,
                  const QString& Total, QStringList& Cupom, const QString& FormaPag)
{
    kv::IniFile ini(kv::stationPath(kConfigGeral));
    const QString pasta = caminhoConfigurado(ini.readString(QStringLiteral("SAC"), QStringLiteral("PASTA"),
                                                            QStringLiteral("SAC")));
    const QString programa = ini.readString(QStringLiteral("SAC"), QStringLiteral("PROGRAMA"));
    QDir().mkpath(pasta + QStringLiteral("/req"));
    QDir().mkpath(pasta + QStringLiteral("/resp"));
    const QString arqTmp = pasta + QStringLiteral("/req/IntPos.tmp");
    const QString arqReq = pasta + QStringLiteral("/req/IntPos.001");
    const QString arqResp = pasta + QStringLiteral("/resp/IntPos.001");
    // Old answers go before the new request is published; otherwise the wait below would end at
    // once on a previous answer.
    QFile::remove(arqResp);
    QFile::remove(pasta + QStringLiteral("/resp/IntPos.Sts"));

    // Padded to ten digits, so 42 becomes "0000000042". The check of the answer reads ten
    // characters, so an identification longer than that can never match.
    if (Identificacao.isEmpty())
        Identificacao = QStringLiteral("%1").arg(CreateID(QStringLiteral("SAC")), 10, 10, QLatin1Char('0'));

    QStringList req;
    // A seven-character key plus " = " puts the value at index 10, as in "001-000 = 0000000042".
    // The parsing of the answer relies on the same offset.
    const auto linha = [&req](const QString& chave, const QString& valor) { req << chave + QStringLiteral(" = ") + valor; };
    linha(QStringLiteral("000-000"), Operacao);
    linha(QStringLiteral("001-000"), Identificacao);
    if (NSU == QLatin1String("C"))
        linha(QStringLiteral("998-000"), QStringLiteral("C"));
    if (Operacao == QLatin1String("CNC")) {
        linha(QStringLiteral("003-000"), Total);
        linha(QStringLiteral("010-000"), QStringLiteral("FIDELIZE"));
        linha(QStringLiteral("012-000"), NSU);
        linha(QStringLiteral("022-000"), Data);
        linha(QStringLiteral("023-000"), Hora);
    }
    // Products and litres are numbered from 000 in their own lists, so the second product is
    // 997-001 and the second litre entry 998-001. The two lists should be in the same order for
    // the numbers to correspond.
    if (Operacao == QLatin1String("CRT")) {
        linha(QStringLiteral("990-000"), FormaPag);
        for (int i = 0; i < Produtos.size(); ++i)
            linha(QStringLiteral("997-%1").arg(i, 3, 10, QLatin1Char('0')), Produtos[i]);
        for (int i = 0; i < Litros.size(); ++i)
            linha(QStringLiteral("998-%1").arg(i, 3, 10, QLatin1Char('0')), Litros[i]);
        linha(QStringLiteral("003-000"), Total);
    }
    linha(QStringLiteral("999-999"), QStringLiteral("0"));
    {
        // The inner block closes the file, and so flushes it, before the rename below.
        QFile f(arqTmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error(("Não foi possível gravar " + arqTmp).toStdString());
        f.write((req.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }
    // QFile::rename does not overwrite, so an earlier request must be removed first. Writing under
    // the .tmp name and renaming keeps a reader of IntPos.001 from seeing a half-written request.
    QFile::remove(arqReq);
    QFile::rename(arqTmp, arqReq);

    // Only a program named by an absolute path is started, and without a shell.
    if (QDir::isAbsolutePath(programa) && QFileInfo(programa).isExecutable())
        QProcess::startDetached(programa, {});

    // 200 waits of 500 ms give the other side about 100 seconds to answer.
    int esperas = 0;
    while (!QFile::exists(arqResp) && esperas < 200) {
        kv::sleepProcessing(500);
        ++esperas;
    }
    if (!QFile::exists(arqResp)) {
        TExec::ShowMess(QStringLiteral("Tempo de espera excedido."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return false;
    }

    QStringList resp;
    {
        QFile f(arqResp);
        if (f.open(QIODevice::ReadOnly))
            resp = QString::fromLatin1(f.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")));
    }
    // The identification is expected on the second line of the answer. If the file could not be
    // opened or has just one line, idResp is empty and the answer is rejected, since Identificacao
    // is filled by now.
    const QString idResp = resp.size() > 1 ? resp[1].mid(10, 10) : QString();
    if (idResp != Identificacao) {
        TExec::ShowMess(QStringLiteral("Identificação da Operação não correspondente. Operacao: ") + Identificacao +
                            QStringLiteral(" / ") + idResp,
                        QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        return false;
    }
    QString status, nsu, mensagem;
    // Only the first three characters choose the field, so 029-001 and 029-002 both add a line to
    // Cupom, in file order. For the single-value fields the last occurrence wins.
    for (const QString& l : resp) {
        const QString chave = l.left(3);
        const QString valor = l.mid(10);
        if (chave == QLatin1String("009"))
            status = valor;
        else if (chave == QLatin1String("012"))
            nsu = valor;
        else if (chave == QLatin1String("029"))
            Cupom << valor;
        else if (chave == QLatin1String("030"))
            mensagem = valor;
    }
    if (status != QLatin1String("0"))
        TExec::ShowMess(QStringLiteral("Operação não realizada."), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessConfirma);
    // A CRT operation is judged by its status alone and leaves NSU as it was passed. The other
    // operations take the NSU from the answer, show it, and count as done when Cupom holds at
    // least one line.
    if (Operacao == QLatin1String("CRT"))
        return status == QLatin1String("0");
    NSU = nsu;
    TExec::ShowMess(mensagem + QStringLiteral(" NSU: ") + nsu, QStringLiteral("SAC"), {QStringLiteral("OK")},
                    TExec::MessAviso);
    return !Cupom.isEmpty();
}
