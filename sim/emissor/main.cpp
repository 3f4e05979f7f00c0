// kv-emissor: the NFC-e emission-service stand-in for the demo run.
//   kv-emissor --store FILE                         (SQLite store of the station)
//   kv-emissor --pg-host H [--pg-port P] --pg-database D --pg-user U
//              [--pg-password-file FILE]            (else $KV_EMISSOR_PG_PASSWORD)
// Answers: --mode autorizar|rejeitar|contingencia|atrasar|nunca (default
// autorizar), --rule COO=MODE (repeatable), --late-ms N, --interval-ms N,
// --late-percent N and --never-percent N (shares of coupons, drawn per coupon).
// The CSC of the QR code: --csc-id N and $KV_EMISSOR_CSC (a test value when
// unset); --ambiente 1|2 (default 2, homologation). The documents are signed
// with a test certificate of its own, kept in --cert-dir (default: the
// program's folder) and made there at the first start.
#include "sim/emissor/Emissor.h"
#include "sim/stationserver/StandInProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const auto opt = [&](const char* nome, const char* ajuda, const char* valor, const char* padrao = nullptr) {
        QCommandLineOption o(QString::fromLatin1(nome), QString::fromUtf8(ajuda), QString::fromLatin1(valor));
        if (padrao)
            o.setDefaultValue(QString::fromLatin1(padrao));
        p.addOption(o);
    };
    kvsim::opcoesLoja(p, "KV_EMISSOR_PG_PASSWORD");
    opt("mode", "default answer", "mode", "autorizar");
    opt("rule", "answer for one coupon: COO=MODE", "rule");
    opt("late-ms", "delay of a late answer", "ms", "30000");
    opt("late-percent", "share of coupons answered late", "n", "0");
    opt("never-percent", "share of coupons never answered", "n", "0");
    opt("interval-ms", "polling interval", "ms", "500");
    opt("csc-id", "CSC identifier", "id", "1");
    opt("ambiente", "1 production, 2 homologation", "n", "2");
    opt("cert-dir", "folder of the test signing certificate (made when missing)", "dir");
    p.process(app);

    QTextStream err(stderr);
    kvsim::EmissorSettings s;
    QString erroLoja;
    if (!kvsim::lerLoja(p, "KV_EMISSOR_PG_PASSWORD", s.store, erroLoja)) {
        err << "kv-emissor: " << erroLoja << "\n";
        return 2;
    }
    if (!kvsim::lerResposta(p.value(QStringLiteral("mode")), s.padrao)) {
        err << "kv-emissor: unknown mode " << p.value(QStringLiteral("mode")) << "\n";
        return 2;
    }
    for (const QString& regra : p.values(QStringLiteral("rule"))) {
        const QStringList partes = regra.split(QLatin1Char('='));
        bool ok = false;
        const int coo = partes.value(0).toInt(&ok);
        kvsim::RespostaEmissor r{};
        if (partes.size() != 2 || !ok || !kvsim::lerResposta(partes[1], r)) {
            err << "kv-emissor: bad rule " << regra << " (COO=MODE)\n";
            return 2;
        }
        s.regras.insert(coo, r);
    }
    s.atrasoMs = p.value(QStringLiteral("late-ms")).toInt();
    s.atrasarPorCento = p.value(QStringLiteral("late-percent")).toInt();
    s.nuncaPorCento = p.value(QStringLiteral("never-percent")).toInt();
    s.intervaloMs = p.value(QStringLiteral("interval-ms")).toInt();
    s.nfce.idCSC = p.value(QStringLiteral("csc-id"));
    s.nfce.ambiente = p.value(QStringLiteral("ambiente")) == QLatin1String("1") ? 1 : 2;
    s.nfce.pastaCertificado =
        p.isSet(QStringLiteral("cert-dir")) ? p.value(QStringLiteral("cert-dir")) : QCoreApplication::applicationDirPath();
    // A test CSC unless one is given; a real one never goes on the command line.
    s.nfce.csc = qEnvironmentVariable("KV_EMISSOR_CSC", QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"));

    kvsim::Emissor emissor(s);
    try {
        emissor.start();
    } catch (const std::exception& e) {
        err << "kv-emissor: " << e.what() << "\n";
        return 1;
    }
    QObject::connect(&emissor, &kvsim::Emissor::respondido, [](int coo, const QString& serial, const QString& op,
                                                               const QString& flag) {
        QTextStream(stdout) << "kv-emissor: " << op << " " << coo << "/" << serial << " -> " << flag << Qt::endl;
    });
    QTextStream(stdout) << "kv-emissor watching " << kv::db::storeName(s.store) << Qt::endl;
    return app.exec();
}
