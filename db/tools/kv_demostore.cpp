// kv-demostore <station-folder> [--force]
// Creates the demo store (KorviPDV.db) and the audit database
// (KorviAuditoria.db) in the station folder.
// kv-demostore --engine postgresql --db-host H [--db-port P] --db-user U
//              --database NAME [--audit-database NAME] [--force]
// Creates them as databases on a PostgreSQL server instead (the audit one
// named KORVI_ADT unless given), with the password in $KORVIPDV_DB_PASSWORD:
// the process list shows arguments.
// kv-demostore <station-folder> --settings
// Adds the demo's printer and scale-label settings to the station's files.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <sys/stat.h>

#include "db/DemoStore.h"
#include "platform/DbError.h"

int main(int argc, char** argv)
{
    // The store it makes (and its journals) is its owner's alone.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);

    QCommandLineParser p;
    const QCommandLineOption force(QStringLiteral("force"));
    const QCommandLineOption settings(QStringLiteral("settings"));
    const QCommandLineOption engine(QStringLiteral("engine"), {}, QStringLiteral("engine"), QStringLiteral("sqlite"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), {}, QStringLiteral("host"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"), {}, QStringLiteral("port"), QStringLiteral("5432"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"), {}, QStringLiteral("user"));
    const QCommandLineOption dbName(QStringLiteral("database"), {}, QStringLiteral("name"));
    const QCommandLineOption auditName(QStringLiteral("audit-database"), {}, QStringLiteral("name"),
                                       kv::storedb::serverAuditDatabase());
    p.addOptions({force, settings, engine, dbHost, dbPort, dbUser, dbName, auditName});
    p.addPositionalArgument(QStringLiteral("folder"), {});

    const QString uso = QStringLiteral(
        "uso: kv-demostore <pasta-da-estacao> [--force | --settings]\n"
        "     kv-demostore --engine postgresql --db-host H [--db-port P] --db-user U --database NOME\n"
        "                  [--audit-database NOME] [--force]   (senha em $KORVIPDV_DB_PASSWORD)\n");
    const QString motor = p.parse(app.arguments()) ? p.value(engine).trimmed().toLower() : QString();
    const QStringList pos = p.positionalArguments();
    const bool servidor = motor == QLatin1String("postgresql");
    bool ok = servidor ? pos.isEmpty() && !p.isSet(settings) && p.isSet(dbHost) && p.isSet(dbUser) &&
                             !p.value(dbName).trimmed().isEmpty()
                       : motor == QLatin1String("sqlite") && pos.size() == 1 && !pos.at(0).isEmpty();
    bool portaOk = false;
    const int porta = p.value(dbPort).toInt(&portaOk);
    ok = ok && (!servidor || (portaOk && porta > 0 && porta < 65536));
    if (!ok) {
        err << uso;
        return 2;
    }

    if (servidor) {
        kv::db::ConnectionSettings loja;
        loja.engine = kv::db::Engine::PostgreSQL;
        loja.host = p.value(dbHost);
        loja.port = porta;
        loja.user = p.value(dbUser);
        loja.password = qEnvironmentVariable("KORVIPDV_DB_PASSWORD");
        loja.database = p.value(dbName);
        try {
            kv::storedb::createDemoDatabases(loja, p.value(auditName), p.isSet(force));
        } catch (const std::exception& e) {
            err << "kv-demostore: " << QString::fromUtf8(e.what()) << "\n";
            return 1;
        }
        out << "Loja de demonstração criada nos bancos " << loja.database << " e " << p.value(auditName) << " de "
            << loja.host << ":" << porta << "\n";
        return 0;
    }

    const QString folder = pos.at(0);
    if (p.isSet(settings)) {
        if (!kv::storedb::writeDemoStationSettings(folder)) {
            err << "kv-demostore: não foi possível gravar as configurações em " << folder << "\n";
            return 1;
        }
        return 0;
    }
    try {
        kv::storedb::createDemoStation(folder, p.isSet(force));
    } catch (const std::exception& e) {
        err << "kv-demostore: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << "Loja de demonstração criada em " << folder << "\n";
    return 0;
}
