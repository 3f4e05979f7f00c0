// kv-tefcliente: stand-in TEF client program for the demo run.
//   kv-tefcliente <pasta> [--recusar|--silencio] [--req F --resp F --sts F]
// <pasta> holds req/intpos.001, resp/intpos.001 and resp/intpos.sts unless
// the file names are given.
#include "sim/tefcliente/TefCliente.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() < 2) {
        std::fprintf(stderr, "uso: kv-tefcliente <pasta> [--recusar|--silencio] [--req F --resp F --sts F]\n");
        return 2;
    }
    const QDir pasta(a[1]);
    QString req = pasta.filePath(QStringLiteral("req/intpos.001"));
    QString resp = pasta.filePath(QStringLiteral("resp/intpos.001"));
    QString sts = pasta.filePath(QStringLiteral("resp/intpos.sts"));
    kv::sim::TefCliente::Modo modo = kv::sim::TefCliente::Modo::Aprovar;
    for (int i = 2; i < a.size(); ++i) {
        if (a[i] == QLatin1String("--recusar"))
            modo = kv::sim::TefCliente::Modo::Recusar;
        else if (a[i] == QLatin1String("--silencio"))
            modo = kv::sim::TefCliente::Modo::Silencio;
        else if (a[i] == QLatin1String("--req") && i + 1 < a.size())
            req = a[++i];
        else if (a[i] == QLatin1String("--resp") && i + 1 < a.size())
            resp = a[++i];
        else if (a[i] == QLatin1String("--sts") && i + 1 < a.size())
            sts = a[++i];
    }
    kv::sim::TefCliente cliente(req, resp, sts);
    cliente.modo = modo;
    cliente.start(100);
    return app.exec();
}
