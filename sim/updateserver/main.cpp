// kv-updateserver: the update-server stand-in for the demo run.
//   kv-updateserver --folder DIR --store FILE --sql-port N --file-port N
//                   --sql-user U --sql-password P --user U --password P
//                   [--cert PEM --key PEM]
// Files placed under DIR are served by their paths; publish a version with
//   sqlite3 FILE "insert into VERSOES (APP, VERSAO, SHA256) values (...)".
#include "sim/updateserver/UpdateServer.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <csignal>
#include <unistd.h>

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }
}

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
    opt("sql-password", "password of the remote SQL");
    opt("user", "download account");
    opt("password", "password of the download account");
    opt("cert", "server certificate (PEM); none: plain HTTP");
    opt("key", "server key (PEM)");
    p.process(app);

    kvsim::UpdateServerSettings s;
    s.folder = p.value(QStringLiteral("folder"));
    s.database = p.value(QStringLiteral("store"));
    s.sqlUser = p.value(QStringLiteral("sql-user"));
    s.sqlPassword = p.value(QStringLiteral("sql-password"));
    s.fileUser = p.value(QStringLiteral("user"));
    s.filePassword = p.value(QStringLiteral("password"));
    s.certFile = p.value(QStringLiteral("cert"));
    s.keyFile = p.value(QStringLiteral("key"));
    QTextStream err(stderr);
    if (s.folder.isEmpty() || s.database.isEmpty() || s.sqlUser.isEmpty()) {
        err << "kv-updateserver: --folder, --store and --sql-user are required\n";
        return 2;
    }
    kvsim::UpdateServer srv(s);
    if (!srv.start(p.value(QStringLiteral("sql-port")).toInt(), p.value(QStringLiteral("file-port")).toInt())) {
        err << "kv-updateserver: cannot start\n";
        return 1;
    }
    QTextStream(stdout) << "kv-updateserver: SQL on 127.0.0.1:" << srv.sqlPort() << ", files on " << srv.fileAddress()
                        << Qt::endl;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!g_stop)
        pause();
    srv.stop();
    return 0;
}
