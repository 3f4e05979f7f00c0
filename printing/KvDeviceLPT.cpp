#include "printing/KvDeviceLPT.h"

#include "platform/Clock.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString TKvDeviceLPT::NomeArquivo(const QString& porta)
{
    QString alvo = porta;
    if (alvo.startsWith(u"FILE:", Qt::CaseInsensitive))
        alvo = alvo.mid(5);
    // A parallel port is a device file here: LPT1 is the first line printer.
    static const QRegularExpression lpt(QStringLiteral("^LPT(\\d+):?$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = lpt.match(alvo);
    if (m.hasMatch())
        return QStringLiteral("/dev/lp%1").arg(std::max(0, m.captured(1).toInt() - 1));
    return kv::mapWindowsPath(alvo);
}

namespace {
// Only the closing slash makes a folder port: a file port whose name is
// taken by a folder must fail, not scatter jobs into it.
// Read on the port as written: the path mapping drops the slash.
bool ehPasta(const QString& porta)
{
    return porta.endsWith(u'/') || porta.endsWith(u'\\');
}
} // namespace

QString TKvDeviceLPT::ArquivoDoTrabalho(const QString& pasta)
{
    // A folder as the port keeps every job: each connection writes a new
    // file named by its time, so nothing printed before is replaced.
    QDir d(pasta);
    if (!d.mkpath(QStringLiteral(".")))
        DoException(EKvDeviceError(QStringLiteral("EInOutError: %1 - não foi possível criar a pasta").arg(pasta)));
    const QString base = kv::clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString nome = d.filePath(base + QStringLiteral(".prn"));
    for (int n = 2; QFile::exists(nome); ++n)
        nome = d.filePath(base + QStringLiteral("-%1.prn").arg(n));
    return nome;
}

void TKvDeviceLPT::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    fsAlvo = NomeArquivo(APorta);
    if (fpOwner->DeviceType() == dtFile && ehPasta(APorta)) {
        // The file appears with the job's first bytes.
        fsAlvo = ArquivoDoTrabalho(fsAlvo);
        return;
    }
    GravaLog("  NomeArq: " + fsAlvo.toUtf8());
    if (fpOwner->DeviceType() == dtFile && QFile::exists(fsAlvo)) {
        GravaLog("  DeleteFile(" + fsAlvo.toUtf8() + ")");
        // Left in place, the old contents would print again ahead of the new.
        if (QFile f(fsAlvo); !f.remove())
            DoException(EKvDeviceError(QStringLiteral("EInOutError: %1 - %2").arg(fsAlvo, f.errorString())));
    }
    // Open and close the target once, so a bad path fails the activation.
    EnviarStringNormal({});
}

void TKvDeviceLPT::Desconectar(bool IgnorarErros)
{
    // Nothing stays open between sends.
    TKvDeviceClass::Desconectar(IgnorarErros);
}

void TKvDeviceLPT::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceLPT.EnviaString ");
    EnviarStringNormal(data);
}

void TKvDeviceLPT::EnviarStringNormal(const QByteArray& data)
{
    if (fsAlvo.isEmpty())
        DoException(EKvDeviceError(QStringLiteral("Porta não definida")));
    QFile f(fsAlvo);
    QIODevice::OpenMode modo = QIODevice::WriteOnly;
    if (fpOwner->DeviceType() == dtFile)
        modo |= QIODevice::Append;
    if (!f.open(modo))
        DoException(EKvDeviceError(QStringLiteral("EInOutError: %1 - %2").arg(fsAlvo, f.errorString())));
    EnviarEmBlocos(data, [&](const QByteArray& bloco) {
        if (f.write(bloco) != bloco.size() || !f.flush()) {
            const QString erro = f.errorString();
            f.close();
            DoException(EKvDeviceError(QStringLiteral("EInOutError: %1 - %2").arg(fsAlvo, erro)));
        }
    });
    f.close();
}
