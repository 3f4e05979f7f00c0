#pragma once
// Client of the station server and of the update server: SQL statements sent
// over HTTP with basic authentication, answered as JSON rows.
//
// Wire: POST http://host:port/sql with {"pooler":..., "sql":..., "params":{...}}
// answers 200 {"columns":[...], "rows":[[...]], "rowsAffected":n}, 401 when the
// login is refused, other codes {"error":"..."}. GET /ping answers 200 when
// the login is accepted; connect() uses it.
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <stdexcept>

namespace kv {

// A statement value as it travels on the wire (both directions).
QJsonValue remoteSqlJsonValue(const QVariant& v);

class RemoteSqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RemoteSqlResult {
    QStringList columns;
    QList<QVariantList> rows;
    qint64 rowsAffected = 0;
    bool isEmpty() const { return rows.isEmpty(); }
    // Value of a column (case-insensitive) in a row; invalid when missing.
    QVariant value(int row, const QString& column) const;
};

// The rows of an answer to /sql, or the server's refusal as RemoteSqlError.
RemoteSqlResult remoteSqlAnswer(int status, const QByteArray& data);

class RemoteSqlClient {
public:
    QString host;
    int port = 0;
    QString user;
    QString password; // never logged
    QString poolerName;
    int connectTimeoutMs = 3000;
    int requestTimeoutMs = 10000;
    // Answers longer than this are cut off with an error (the HTTP
    // transport's kMaxHttpBodyBytes).
    qint64 maxAnswerBytes = 16 * 1024 * 1024;
    // HTTPS with the server's certificate verified (against caFile when given,
    // else the process-wide CA file of the HTTP transport, else the system store).
    bool tls = false;
    QString caFile;

    // Checks that the server answers and accepts the login. False, with
    // lastError() set, otherwise.
    bool connect();
    void disconnect() { connected_ = false; }
    bool isConnected() const { return connected_; }
    QString lastError() const { return lastError_; }

    // Runs a statement on the server; throws RemoteSqlError on any failure.
    RemoteSqlResult query(const QString& sql, const QVariantMap& params = {});

private:
    QByteArray request(const QString& path, const QByteArray* body, int timeoutMs, int* status);

    bool connected_ = false;
    QString lastError_;
};

} // namespace kv
