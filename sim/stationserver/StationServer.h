#pragma once
// In-process stand-in of the station server (remote SQL over HTTP with basic
// authentication), answering from a SQLite or PostgreSQL store. Used by the
// tests and by the demo run.
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace httplib { class Server; }

namespace kvsim {

struct StationServerSettings {
    QString driver = QStringLiteral("QSQLITE"); // or QPSQL
    QString database;                            // SQLite file / PostgreSQL database
    QString dbHost;
    int dbPort = 0;
    QString dbUser;
    QString dbPassword;
    QString user;      // login the clients must present
    QString password;
    QString certFile;  // with keyFile: serve HTTPS instead of HTTP
    QString keyFile;
};

class StationServer {
public:
    explicit StationServer(StationServerSettings s);
    ~StationServer();

    // Listens on 127.0.0.1 (port 0: any free port); returns the port, or -1.
    int start(int port = 0, const QString& address = QStringLiteral("127.0.0.1"));
    void stop();
    int port() const { return port_; }
    // Requests answered so far (tests check that a probe reached the server).
    int requests() const { return requests_; }
    // Makes the next requests fail with a server error (tests of unhappy paths).
    void setFailing(bool f) { failing_ = f; }

private:
    StationServerSettings s_;
    std::unique_ptr<httplib::Server> srv_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<int> requests_{0};
    std::atomic<bool> failing_{false};
};

} // namespace kvsim
