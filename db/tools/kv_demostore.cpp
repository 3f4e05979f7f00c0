// kv-demostore <station-folder> [--force]
// Creates the demo store (KorviPDV.db) and the audit database
// (KorviAuditoria.db) in the station folder.
// kv-demostore <station-folder> --settings
// Adds the demo's printer and scale-label settings to the station's files.
#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include "db/DemoStore.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QTextStream out(stdout);

    QString folder;
    bool force = false;
    bool settings = false;
    const QStringList args = app.arguments().mid(1);
    for (const QString& a : args) {
        if (a == QLatin1String("--force")) {
            force = true;
        } else if (a == QLatin1String("--settings")) {
            settings = true;
        } else if (a.startsWith(QLatin1String("-")) || !folder.isEmpty()) {
            folder.clear();
            break;
        } else {
            folder = a;
        }
    }
    if (folder.isEmpty()) {
        err << "uso: kv-demostore <pasta-da-estacao> [--force | --settings]\n";
        return 2;
    }
    if (settings) {
        if (!kv::storedb::writeDemoStationSettings(folder)) {
            err << "kv-demostore: não foi possível gravar as configurações em " << folder << "\n";
            return 1;
        }
        return 0;
    }
    try {
        kv::storedb::createDemoStation(folder, force);
    } catch (const std::exception& e) {
        err << "kv-demostore: " << QString::fromUtf8(e.what()) << "\n";
        return 1;
    }
    out << "Loja de demonstração criada em " << folder << "\n";
    return 0;
}
