// kv-updateserver: the update-server stand-in for the demo run.
//   kv-updateserver --folder DIR --store FILE --sql-port N --file-port N
//                   --sql-user U --user U [--cert PEM --key PEM]
//                   [--sql-password-file FILE] [--password-file FILE]
// The passwords come from the files' first lines or from the environment
// variables KV_UPDATESERVER_SQL_PASSWORD and KV_UPDATESERVER_PASSWORD, never
// from the command line, which any user sees in the process list. Port 0
// takes any free port; the ones taken are printed.
// Files placed under DIR are served by their paths; publish a version with
//   sqlite3 FILE "insert into VERSOES (APP, VERSAO, SHA256) values (...)".
#include "sim/updateserver/UpdateServer.h"
#include "sim/stationserver/StandInProcess.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const auto opt = [&](const char* name, const char* help, const char* def = "") {
        p.addOption({QString::fromLatin1(name), QString::fromLatin1(help), QStringLiteral("value"), QString::fromLatin1(def)});
    };
    opt("folder", "folder of the published files");
    opt("store", "SQLite file with VERSOES and FTP");
    opt("sql-port", "port of the remote SQL (loopback)", "8083");
    opt("file-port", "port of the file server (loopback)", "8443");
    opt("sql-user", "login of the remote SQL");
    opt("sql-password-file", "file with the password of the remote SQL (else $KV_UPDATESERVER_SQL_PASSWORD)");
    opt("user", "download account");
    opt("password-file", "file with the password of the download account (else $KV_UPDATESERVER_PASSWORD)");
    opt("cert", "server certificate (PEM); none: plain HTTP");
    opt("key", "server key (PEM)");
    p.process(app);

    kvsim::UpdateServerSettings s;
    s.folder = p.value(QStringLiteral("folder"));
    s.database = p.value(QStringLiteral("store"));
    s.sqlUser = p.value(QStringLiteral("sql-user"));
    s.fileUser = p.value(QStringLiteral("user"));
    s.certFile = p.value(QStringLiteral("cert"));
    s.keyFile = p.value(QStringLiteral("key"));
    QTextStream err(stderr);
    if (s.folder.isEmpty() || s.database.isEmpty() || s.sqlUser.isEmpty()) {
        err << "kv-updateserver: --folder, --store and --sql-user are required\n";
        return 2;
    }
    if (!kvsim::lerSegredo(p.value(QStringLiteral("sql-password-file")), "KV_UPDATESERVER_SQL_PASSWORD", s.sqlPassword)) {
        err << "kv-updateserver: no remote SQL password: give --sql-password-file or set KV_UPDATESERVER_SQL_PASSWORD\n";
        return 2;
    }
    if (!s.fileUser.isEmpty() && !kvsim::lerSegredo(p.value(QStringLiteral("password-file")), "KV_UPDATESERVER_PASSWORD", s.filePassword)) {
        err << "kv-updateserver: no download password: give --password-file or set KV_UPDATESERVER_PASSWORD\n";
        return 2;
    }
    kvsim::StopSignals stop;
    kvsim::UpdateServer srv(s);
    if (!srv.start(p.value(QStringLiteral("sql-port")).toInt(), p.value(QStringLiteral("file-port")).toInt())) {
        err << "kv-updateserver: cannot start\n";
        return 1;
    }
    QTextStream(stdout) << "kv-updateserver: SQL on 127.0.0.1:" << srv.sqlPort() << ", files on " << srv.fileAddress()
                        << Qt::endl;
    stop.wait();
    srv.stop();
    return 0;
}
