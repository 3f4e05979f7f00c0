#pragma once
// What the stand-in programs share around their server: reading a secret
// that must not be on the command line, and waiting for the stop signal.
#include "platform/DbError.h"

#include <QCommandLineParser>
#include <QFile>
#include <QString>
#include <csignal>
#include <pthread.h>

namespace kvsim {

// First line of the file, or the environment variable; false when neither.
inline bool lerSegredo(const QString& file, const char* env, QString& out)
{
    if (file.isEmpty()) {
        out = qEnvironmentVariable(env);
        return qEnvironmentVariableIsSet(env);
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = QString::fromUtf8(f.readLine()).trimmed();
    return true;
}

// The store options of the stand-ins that work in the station's store:
// --store FILE (SQLite) or --pg-host, --pg-port, --pg-database, --pg-user
// with the password from --pg-password-file or the environment variable.
inline void opcoesLoja(QCommandLineParser& p, const char* env)
{
    p.addOption({QStringLiteral("store"), QStringLiteral("SQLite store file"), QStringLiteral("file")});
    p.addOption({QStringLiteral("pg-host"), QStringLiteral("PostgreSQL host"), QStringLiteral("host")});
    p.addOption({QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port"), QStringLiteral("port"), QStringLiteral("5432")});
    p.addOption({QStringLiteral("pg-database"), QStringLiteral("PostgreSQL database"), QStringLiteral("name")});
    p.addOption({QStringLiteral("pg-user"), QStringLiteral("PostgreSQL user"), QStringLiteral("user")});
    p.addOption({QStringLiteral("pg-password-file"),
                 QStringLiteral("file whose first line is the PostgreSQL password (else $") + QLatin1String(env) +
                     QLatin1Char(')'),
                 QStringLiteral("file")});
}

// False with the reason when neither store is given or the password is missing.
inline bool lerLoja(const QCommandLineParser& p, const char* env, kv::db::ConnectionSettings& s, QString& erro)
{
    if (p.isSet(QStringLiteral("store"))) {
        s.engine = kv::db::Engine::SQLite;
        s.database = p.value(QStringLiteral("store"));
        return true;
    }
    if (!p.isSet(QStringLiteral("pg-host"))) {
        erro = QStringLiteral("give --store or --pg-host");
        return false;
    }
    s.engine = kv::db::Engine::PostgreSQL;
    s.host = p.value(QStringLiteral("pg-host"));
    s.port = p.value(QStringLiteral("pg-port")).toInt();
    s.database = p.value(QStringLiteral("pg-database"));
    s.user = p.value(QStringLiteral("pg-user"));
    if (!lerSegredo(p.value(QStringLiteral("pg-password-file")), env, s.password)) {
        erro = QStringLiteral("no password: give --pg-password-file or set ") + QLatin1String(env);
        return false;
    }
    return true;
}

// Blocks SIGINT and SIGTERM at construction, before the server threads start
// (they inherit the mask), and takes them with sigwait: a flag checked before
// pause() could miss a signal that came in between and wait for ever.
class StopSignals {
public:
    StopSignals()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    }
    void wait()
    {
        int sig = 0;
        sigwait(&set_, &sig);
    }

private:
    sigset_t set_;
};

} // namespace kvsim
