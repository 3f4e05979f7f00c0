// kv-bombas: the pump-automation stand-in for the demo run.
//   kv-bombas --port 5088 --store FILE [--interval MS]
//   kv-bombas --port 5088 --pg-host H [--pg-port P] --pg-database D --pg-user U
//             [--pg-password-file FILE] [--interval MS]   (else $KV_BOMBAS_PG_PASSWORD)
// Answers the command channel on 127.0.0.1 and, with an interval, writes a
// finished fueling into the store's fuelings tables every MS milliseconds.
#include "sim/bombas/Bombas.h"
#include "platform/Database.h"
#include "sim/stationserver/StandInProcess.h"

#include <QCoreApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>
#include <thread>

int main(int argc, char** argv)
{
    // Before any thread starts, so that they all inherit the blocked signals.
    kvsim::StopSignals stop;
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({QStringLiteral("port"), QStringLiteral("port to listen on (loopback)"), QStringLiteral("port"), QStringLiteral("5088")});
    kvsim::opcoesLoja(p, "KV_BOMBAS_PG_PASSWORD");
    p.addOption({QStringLiteral("interval"), QStringLiteral("milliseconds between fuelings (0: none)"), QStringLiteral("ms"), QStringLiteral("0")});
    p.process(app);
    QTextStream err(stderr);

    std::unique_ptr<kv::db::Connection> loja;
    std::unique_ptr<kvsim::GravadorAbastecimentos> gravador;
    const int intervalo = p.value(QStringLiteral("interval")).toInt();
    if (intervalo > 0) {
        kv::db::ConnectionSettings s;
        QString erroLoja;
        if (!kvsim::lerLoja(p, "KV_BOMBAS_PG_PASSWORD", s, erroLoja)) {
            err << "kv-bombas: --interval needs the store: " << erroLoja << "\n";
            return 2;
        }
        loja = std::make_unique<kv::db::Connection>();
        try {
            loja->open(s, QStringLiteral("kv-bombas"));
        } catch (const std::exception& e) {
            err << "kv-bombas: " << e.what() << "\n";
            return 1;
        }
        gravador = std::make_unique<kvsim::GravadorAbastecimentos>(*loja);
    }

    kvsim::Bombas bombas;
    const int port = bombas.start(quint16(p.value(QStringLiteral("port")).toInt()));
    if (port < 0) {
        err << "kv-bombas: cannot listen on port " << p.value(QStringLiteral("port")) << "\n";
        return 1;
    }
    QTextStream(stdout) << "kv-bombas listening on 127.0.0.1:" << port << Qt::endl;

    int n = 0;
    QTimer timer;
    if (gravador) {
        QObject::connect(&timer, &QTimer::timeout, [&] {
            try {
                gravador->AbastecerQualquer(n++, QDateTime::currentDateTime(),
                                            [&bombas](const QString& b) { return bombas.precoBico(b); });
            } catch (const std::exception& e) {
                err << "kv-bombas: " << e.what() << Qt::endl;
            }
        });
        timer.start(intervalo);
    }
    std::thread sinais([&] {
        stop.wait();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    const int r = app.exec();
    bombas.stop();
    sinais.join();
    return r;
}
