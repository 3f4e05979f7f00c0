/*
 * Sends SQL with named parameters to a server as JSON over HTTP or HTTPS and turns the JSON answer
 * into columns and rows. query packs the statement, request carries it and remoteSqlAnswer reads
 * the reply; connect only asks for /ping to test the address and login. Each request builds its
 * own network manager and waits in a local event loop, so no open connection passes from one call
 * to the next. Failures travel as RemoteSqlError, which connect turns into lastError_ and query
 * lets through to its caller.
 */
#include "platform/RemoteSqlClient.h"

#include "platform/Clock.h"
#include "platform/HttpTransport.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace kv {

// A row out of range, an unknown column and a row shorter than the column list all give an invalid
// QVariant. If two columns share a name, the first one is read.
QVariant RemoteSqlResult::value(int row, const QString& column) const
{
    if (row < 0 || row >= rows.size())
        return {};
    for (int c = 0; c < columns.size(); ++c)
        if (columns.at(c).compare(column, Qt::CaseInsensitive) == 0)
            return c < rows.at(row).size() ? rows.at(row).at(c) : QVariant();
    return {};
}

QByteArray RemoteSqlClient::request(const QString& path, const QByteArray* body, int timeoutMs, int* status)
{
    *status = 0;
    if (host.isEmpty() || port <= 0 || port > 65535)
        throw RemoteSqlError("servidor ou porta inválidos");
    QUrl url;
    url.setScheme(tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    url.setPort(port);
    url.setPath(path);
    if (!url.isValid())
        throw RemoteSqlError("endereço do servidor inválido");

    QNetworkRequest req(url);
    req.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    // A redirect is not followed: its 3xx status comes back like any other, and both callers treat
    // it as a failure.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(timeoutMs);
    if (tls) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const QString ca = caFile.isEmpty() ? defaultHttpCaFile() : caFile;
        // These are added to the authorities of the default configuration and do not replace them.
        if (!ca.isEmpty())
            ssl.addCaCertificates(QSslCertificate::fromPath(ca));
        req.setSslConfiguration(ssl);
    }

    QNetworkAccessManager nam;
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* reply = nullptr;
    if (body) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
        reply = nam.post(req, *body);
    } else {
        reply = nam.get(req);
    }
    QEventLoop loop;
    // The handlers below capture locals by reference. Using the loop as their context object
    // disconnects them when it is destroyed, which happens before nam goes and takes the reply
    // with it.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The answer is taken as it arrives (the reply reads on only as it is
    // read), and one past the limit, declared or streamed, is cut off there
    // instead of being held whole.
    QByteArray data;
    bool grande = false;
    const auto passou = [&] {
        grande = true;
        data.clear();
        loop.quit();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&, reply] {
        // Without a Content-Length this reads as 0 and passes; the count in readyRead then
        // enforces the limit.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxAnswerBytes)
            passou();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&, reply] {
        if (grande)
            return;
        data += reply->readAll();
        if (data.size() > maxAnswerBytes)
            passou();
    });
    // A reply that already finished would not signal again, so that is tested before waiting. The
    // size cut-off also ends the loop, and grande, read after the wait, keeps it from counting as
    // a time-out. User input stays out while waiting, so a click cannot start another action in
    // the middle of a request.
    const bool esgotou =
        !reply->isFinished() && !kv::runLoopFor(loop, timeoutMs, QEventLoop::ExcludeUserInputEvents) && !grande;
    if (esgotou)
        reply->abort();
    // Picks up bytes that came after the last readyRead, which is why the size is tested once more
    // below.
    if (!grande && !esgotou)
        data += reply->readAll();
    if (grande || data.size() > maxAnswerBytes) {
        reply->abort();
        reply->deleteLater();
        throw RemoteSqlError(httpBodyTooLargeText(maxAnswerBytes).toStdString());
    }
    if (esgotou) {
        // A status may have come before the time ran out: what arrived of the
        // body is not the answer.
        reply->deleteLater();
        throw RemoteSqlError("o servidor não enviou a resposta inteira no tempo de espera");
    }

    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto err = reply->error();
    const QString errText = reply->errorString();
    reply->deleteLater();
    // The transfer's own time limit ends the reply as cancelled.
    if (err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError)
        throw RemoteSqlError("o servidor não enviou a resposta inteira no tempo de espera");
    // A connection that broke after the status leaves a body cut short: the
    // network's errors come before the HTTP ones in the enumeration.
    if (err != QNetworkReply::NoError && (*status == 0 || err < QNetworkReply::ContentAccessDenied))
        throw RemoteSqlError(errText.toStdString());
    return data;
}

// Nothing stays open after this call. lastError_ is set only on failure, so read it after a false
// result.
bool RemoteSqlClient::connect()
{
    connected_ = false;
    try {
        int status = 0;
        request(QStringLiteral("/ping"), nullptr, connectTimeoutMs, &status);
        if (status == 401)
            lastError_ = QStringLiteral("usuário ou senha recusados pelo servidor");
        else if (status != 200)
            lastError_ = QStringLiteral("o servidor respondeu %1").arg(status);
        else
            connected_ = true;
    } catch (const RemoteSqlError& e) {
        lastError_ = QString::fromStdString(e.what());
    }
    return connected_;
}

QJsonValue remoteSqlJsonValue(const QVariant& v)
{
    // Comes before the type switch so that a typed null, such as an empty QDate, is sent as JSON
    // null and not as empty text.
    if (v.isNull() || !v.isValid())
        return QJsonValue::Null;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    // Stays an integer in the JSON; as a double, values above 2^53 could lose their last digits.
    case QMetaType::ULongLong: return QJsonValue(v.toLongLong());
    case QMetaType::Double: return v.toDouble();
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime: return v.toDateTime().toString(Qt::ISODateWithMs);
    default: return v.toString();
    }
}

RemoteSqlResult RemoteSqlClient::query(const QString& sql, const QVariantMap& params)
{
    // Values travel apart from the SQL text, under their parameter names.
    QJsonObject p;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        p.insert(it.key(), remoteSqlJsonValue(it.value()));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("pooler"), poolerName},
                                                      {QStringLiteral("sql"), sql},
                                                      {QStringLiteral("params"), p}})
                                .toJson(QJsonDocument::Compact);
    int status = 0;
    const QByteArray data = request(QStringLiteral("/sql"), &body, requestTimeoutMs, &status);
    return remoteSqlAnswer(status, data);
}

// Needs only a status and the bytes, so it works without a network. Cells are matched to columns
// by position.
RemoteSqlResult remoteSqlAnswer(int status, const QByteArray& data)
{
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    if (status == 401)
        throw RemoteSqlError("usuário ou senha recusados pelo servidor");
    // A body that is not JSON parses to an empty object, so a 502 with an HTML page gives "o
    // servidor respondeu 502".
    if (status != 200)
        throw RemoteSqlError(o.value(QStringLiteral("error")).toString(QStringLiteral("o servidor respondeu %1").arg(status)).toStdString());
    RemoteSqlResult r;
    for (const auto c : o.value(QStringLiteral("columns")).toArray())
        r.columns << c.toString();
    for (const auto row : o.value(QStringLiteral("rows")).toArray()) {
        QVariantList values;
        for (const auto v : row.toArray())
            values << v.toVariant();
        r.rows << values;
    }
    // Reads as 0 when the answer does not carry it.
    r.rowsAffected = o.value(QStringLiteral("rowsAffected")).toInteger();
    return r;
}

} // namespace kv
