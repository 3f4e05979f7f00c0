// kv-ticketcar: stand-in TicketCar client program for the demo run. The
// gateway starts it for every request (with "/A" for a price update); it
// answers the one request waiting in its folder and ends.
//   kv-ticketcar [/A]        folder: $KV_TICKETCAR_PASTA, else the program's own
#include "sim/ticketcar/TicketCarCliente.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray env = qgetenv("KV_TICKETCAR_PASTA");
    const QString pasta = env.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(env);
    kv::sim::TicketCarCliente cliente(pasta);
    if (app.arguments().contains(QStringLiteral("--recusar")))
        cliente.modo = kv::sim::TicketCarCliente::Modo::Recusar;
    QTimer poll, limite;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (cliente.poll())
            app.quit();
    });
    // Started with nothing to answer: it does not linger.
    QObject::connect(&limite, &QTimer::timeout, &app, [&] { app.exit(1); });
    poll.start(100);
    limite.setSingleShot(true);
    limite.start(30000);
    return app.exec();
}
