// kv-stationserver: the station-server stand-in for the demo run.
//   kv-stationserver --port N --store FILE --user U [--password-file FILE]
// The password comes from the file's first line or from the environment
// variable KV_STATIONSERVER_PASSWORD, never from the command line, which any
// user sees in the process list. Port 0 takes any free port; the one taken is
// printed.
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
    p.addOption({QStringLiteral("store"), QStringLiteral("SQLite store file"), QStringLiteral("file")});
    p.addOption({QStringLiteral("user"), QStringLiteral("login the station presents"), QStringLiteral("user")});
    p.addOption({QStringLiteral("password-file"), QStringLiteral("file whose first line is the password the station presents (else $KV_STATIONSERVER_PASSWORD)"),
                 QStringLiteral("file")});
    p.process(app);

    kvsim::StationServerSettings s;
    s.database = p.value(QStringLiteral("store"));
    s.user = p.value(QStringLiteral("user"));
    QTextStream err(stderr);
    if (s.database.isEmpty() || s.user.isEmpty()) {
        err << "kv-stationserver: --store and --user are required\n";
        return 2;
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
