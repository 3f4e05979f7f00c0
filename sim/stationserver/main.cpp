// kv-stationserver: the station-server stand-in for the demo run.
//   kv-stationserver --port N --store FILE --user U [--password-file FILE]
//   kv-stationserver --port N --pg-host H --pg-port P --pg-database D --pg-user DU --user U ...
// The password comes from the file's first line or from the environment
// variable KV_STATIONSERVER_PASSWORD, never from the command line, which any
// user sees in the process list; the PostgreSQL store's from
// --pg-password-file or KV_STATIONSERVER_PG_PASSWORD. Port 0 takes any free
// port; the one taken is printed.
#include "sim/stationserver/StationServer.h"
#include "sim/stationserver/StandInProcess.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("port"), QStringLiteral("port to listen on (loopback)"), QStringLiteral("port"), QStringLiteral("8082")});
    kvsim::opcoesLoja(p, "KV_STATIONSERVER_PG_PASSWORD");
    p.addOption({QStringLiteral("user"), QStringLiteral("login the station presents"), QStringLiteral("user")});
    p.addOption({QStringLiteral("password-file"), QStringLiteral("file whose first line is the password the station presents (else $KV_STATIONSERVER_PASSWORD)"),
                 QStringLiteral("file")});
    p.process(app);

    kvsim::StationServerSettings s;
    s.user = p.value(QStringLiteral("user"));
    QTextStream err(stderr);
    kv::db::ConnectionSettings loja;
    QString erro;
    if (!kvsim::lerLoja(p, "KV_STATIONSERVER_PG_PASSWORD", loja, erro)) {
        err << "kv-stationserver: " << erro << "\n";
        return 2;
    }
    if (loja.database.isEmpty() || s.user.isEmpty()) {
        err << "kv-stationserver: the store (--store or --pg-database) and --user are required\n";
        return 2;
    }
    s.database = loja.database;
    if (loja.engine == kv::db::Engine::PostgreSQL) {
        s.driver = QStringLiteral("QPSQL");
        s.dbHost = loja.host;
        s.dbPort = loja.port;
        s.dbUser = loja.user;
        s.dbPassword = loja.password;
    }
    if (!kvsim::lerSegredo(p.value(QStringLiteral("password-file")), "KV_STATIONSERVER_PASSWORD", s.password)) {
        err << "kv-stationserver: no password: give --password-file or set KV_STATIONSERVER_PASSWORD\n";
        return 2;
    }
    kvsim::StopSignals stop;
    kvsim::StationServer srv(s);
    const int port = srv.start(p.value(QStringLiteral("port")).toInt());
    if (port < 0) {
        err << "kv-stationserver: cannot listen on port " << p.value(QStringLiteral("port")) << "\n";
        return 1;
    }
    QTextStream(stdout) << "kv-stationserver listening on 127.0.0.1:" << port << Qt::endl;
    stop.wait();
    srv.stop();
    return 0;
}
