// SMTP sink for the demo run: accepts every message on 127.0.0.1 and keeps
// it as an .eml file in a folder.
//   kv_smtp_sink [port] [folder] [--starttls CERT KEY] [--user NAME]
// Defaults: port 2525 (0: any free one), folder ./mail. --starttls offers
// STARTTLS with that PEM certificate and key; --user requires AUTH with that
// name and the password in $KV_SMTP_PASSWORD (kept out of the process list).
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
    QStringList args = app.arguments();
    args.removeFirst();
    kvsim::SmtpSinkOptions opt;
    QStringList posicionais;
    const auto uso = [] {
        QTextStream(stderr) << "usage: kv_smtp_sink [port] [folder] [--starttls CERT KEY] [--user NAME]\n";
        return 2;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--starttls")) {
            if (i + 2 >= args.size())
                return uso();
            opt.offerStartTls = true;
            opt.certFile = args.at(++i);
            opt.keyFile = args.at(++i);
        } else if (a == QLatin1String("--user")) {
            if (i + 1 >= args.size())
                return uso();
            opt.user = args.at(++i).toUtf8();
            opt.password = qEnvironmentVariable("KV_SMTP_PASSWORD").toUtf8();
            if (opt.password.isEmpty()) {
                QTextStream(stderr) << "kv_smtp_sink: --user needs the password in KV_SMTP_PASSWORD\n";
                return 2;
            }
        } else if (a.startsWith(QLatin1String("--"))) {
            return uso();
        } else {
            posicionais << a;
        }
    }
    bool portaOk = true;
    const quint16 port = posicionais.size() > 0 ? posicionais.at(0).toUShort(&portaOk) : 2525;
    if (!portaOk || posicionais.size() > 2)
        return uso();
    const QString folder = posicionais.size() > 1 ? posicionais.at(1) : QStringLiteral("mail");
    QDir().mkpath(folder);

    std::atomic<int> count{0};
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
