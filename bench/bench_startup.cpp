// Start-up of the station against the demo store, from the program body to
// the end of the stages, without the splash's pacing pauses.
#include "db/DemoStore.h"
#include "support/ScriptedOperator.h"
#include "platform/StationPaths.h"
#include "sim/stationserver/StationServer.h"
#include "core/uFuncoes.h"
#include "core/uPrograma.h"
#include "core/udmPrincipal.h"
#include "sale/uFormPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

namespace {

// Replaces any existing file with the text as UTF-8. It throws when the file can't be opened, so
// the benchmark doesn't go on to run without its configuration.
void writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(text.toUtf8());
}

// Folder, server and ini files are prepared outside the timed loop. An iteration measures
// registering the form, building TPrograma, running Iniciar and destroying the program again.
void BM_StartupToEndOfStages(benchmark::State& state)
{
    // Declared first and so destroyed last: the folder outlives the server, whose database file
    // lies in it.
    QTemporaryDir dir;
    kv::storedb::createDemoStation(dir.path(), true);
    kv::setStationFolder(dir.path());
    kvsim::StationServerSettings s;
    s.database = QDir(dir.path()).filePath(kv::storedb::storeFileName());
    s.user = QStringLiteral("bench");
    s.password = QStringLiteral("bench");
    kvsim::StationServer server(s);
    // The port is known once the server has started, so ConfigGeral.ini has to be written after
    // this call.
    const int port = server.start();
    auto c = [](const QString& v) { return TExec::Crypt(QStringLiteral("C"), v); };
    // The %3 marker stands twice, so one argument fills both API_U and API_S. It must match the
    // user and password given to the server above.
    writeFile(QDir(dir.path()).filePath(QStringLiteral("ConfigGeral.ini")),
              QStringLiteral("[DADOS]\nSERVIDOR=%1\nPORTA=%2\nAPI_U=%3\nAPI_S=%3\n")
                  .arg(c(QStringLiteral("127.0.0.1")), c(QString::number(port)), c(QStringLiteral("bench"))));
    writeFile(QDir(dir.path()).filePath(QStringLiteral("Config.ini")),
              QStringLiteral("[DADOS]\nMOTOR=SQLITE\nBANCO=%1\n").arg(c(kv::storedb::storeFileName())));

    kvtest::ScriptedOperator op; // answers the update-server notice at once
    const QString prefixo = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (auto _ : state) {
        TFormVenda::Registrar();
        TProgramaOpcoes o;
        o.prefixoTrava = prefixo;
        o.pausaPassoMs = 0;
        TPrograma p(o);
        if (p.Iniciar() != TPrograma::Pronto) {
            // Google Benchmark requires leaving the loop after SkipWithError. The break still lets
            // the station folder be reset below.
            state.SkipWithError(op.lastText().toStdString().c_str());
            break;
        }
    }
    kv::setStationFolder({});
}
BENCHMARK(BM_StartupToEndOfStages)->Unit(benchmark::kMillisecond);

} // namespace
