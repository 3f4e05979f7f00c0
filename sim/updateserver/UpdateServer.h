#pragma once
// In-process stand-in of the maker's update server, for the tests and the
// demo run. Two sides:
//  - remote SQL (the station-server stand-in) over a SQLite file holding
//    VERSOES (APP, VERSAO, SHA256) and FTP (ENDERECO, USUARIO, SENHA);
//  - the published files ("atualizacao/KorviPDV.zip",
//    "atualizacao/ibpt/TabelaIBPTaxSP.csv") over HTTPS (plain HTTP when no
//    certificate is given), behind the download account's basic login.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

namespace httplib { class Server; }

namespace kvsim {

class StationServer;

struct UpdateServerSettings {
    QString folder;      // files served, by their remote paths
    QString database;    // SQLite file of the remote-SQL side
    QString sqlUser;     // login of the remote SQL
    QString sqlPassword;
    QString fileUser;    // the download account
    QString filePassword;
    QString certFile;    // PEM; empty: plain HTTP
    QString keyFile;
};

class UpdateServer {
public:
    explicit UpdateServer(UpdateServerSettings s);
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Both sides on 127.0.0.1 (0: any free port). Creates the tables when
    // missing and publishes the download account in FTP. False on failure.
    bool start(int sqlPort = 0, int filePort = 0);
    void stop();

    int sqlPort() const { return sqlPort_; }
    int filePort() const { return filePort_; }
    // What FTP.ENDERECO holds: "https://127.0.0.1:port".
    QString fileAddress() const;

    // Stores a file under its remote path and, when app is given, publishes
    // it as that app's version with the file's SHA-256.
    void publicar(const QString& app, const QString& versao, const QString& remotePath, const QByteArray& bytes);
    // Writes the VERSOES row as given (tests of wrong or missing digests).
    void publicarVersao(const QString& app, const QString& versao, const QString& sha256);
    // Replaces the download account row.
    void publicarConta(const QString& endereco, const QString& usuario, const QString& senha);
    // Runs one statement on the server's store (tests that remove rows).
    void executar(const QString& sql);

    // The next transfers break after this many bytes (0: never).
    void setCorteApos(qint64 bytes) { corte_ = bytes; }
    // Files sent (whole or not) since start.
    int downloads() const { return downloads_; }

private:
    UpdateServerSettings s_;
    std::unique_ptr<StationServer> sql_;
    std::unique_ptr<httplib::Server> files_;
    std::thread thread_;
    int sqlPort_ = -1;
    int filePort_ = -1;
    std::atomic<qint64> corte_{0};
    std::atomic<int> downloads_{0};
};

} // namespace kvsim
