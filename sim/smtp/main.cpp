// SMTP sink for the demo run: accepts every message on 127.0.0.1 and keeps
// it as an .eml file in a folder.
//   kv_smtp_sink [port] [folder]     (defaults: 2525, ./mail)
#include "sim/smtp/SmtpSink.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <atomic>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const quint16 port = args.size() > 1 ? args.at(1).toUShort() : 2525;
    const QString folder = args.size() > 2 ? args.at(2) : QStringLiteral("mail");
    QDir().mkpath(folder);

    std::atomic<int> count{0};
    kvsim::SmtpSinkOptions opt;
    opt.port = port;
    opt.onMessage = [&](const kvsim::SmtpMessage& m) {
        const QString name = QStringLiteral("%1-%2.eml")
                                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")))
                                 .arg(++count);
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(m.data);
    };
    kvsim::SmtpSink sink(opt);
    if (sink.port() == 0) {
        QTextStream(stderr) << "kv_smtp_sink: cannot listen on 127.0.0.1:" << port << '\n';
        return 1;
    }
    QTextStream(stdout) << "kv_smtp_sink: listening on 127.0.0.1:" << sink.port() << ", messages in "
                        << QDir(folder).absolutePath() << Qt::endl;
    return app.exec();
}
