#include "core/udmAtualiza.h"

#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "core/uFuncoes.h"

#include <QStringList>
#include <algorithm>

TdmAtualiza::TdmAtualiza(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("dmAtualiza"));
    RESTDataBase.port = 8083;
    RESTDataBase.poolerName = QStringLiteral("TDmPrincipal.RESTDWPoolerDB1");
    RESTDataBase.connectTimeoutMs = 3000;
    RESTDataBase.requestTimeoutMs = 10000;
}

void TdmAtualiza::DataModuleCreate()
{
    // The update server's address and login are installation settings kept,
    // enciphered like the other connection values, in ConfigGeral.ini.
    try {
        kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        RESTDataBase.host = TExec::Crypt(QStringLiteral("D"), ini.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("SERVIDOR")));
        const QString porta = TExec::Crypt(QStringLiteral("D"), ini.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("PORTA")));
        if (!porta.isEmpty())
            RESTDataBase.port = porta.toInt();
        RESTDataBase.user = TExec::Crypt(QStringLiteral("D"), ini.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("USUARIO")));
        RESTDataBase.password = TExec::Crypt(QStringLiteral("D"), ini.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("SENHA")));
        PermitirSemTLS = ini.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("SEMTLS"), QStringLiteral("N")) == QLatin1String("S");
        if (!RESTDataBase.isConnected() && !RESTDataBase.host.isEmpty())
            Conectar();
    } catch (const std::exception&) {
        // A start without an update server is normal.
    }
}

bool TdmAtualiza::Conectar()
{
    // The version row carries the archive's digest and the download address,
    // so it comes over verified TLS unless a setting allows plain HTTP.
    RESTDataBase.tls = true;
    if (RESTDataBase.connect() || !PermitirSemTLS)
        return RESTDataBase.isConnected();
    RESTDataBase.tls = false;
    return RESTDataBase.connect();
}

namespace {

// The parts of a version as digit strings without leading zeros; a text that
// is not a version gives {"0"}.
QStringList partesVersao(const QString& texto)
{
    QStringList partes = texto.trimmed().split(QLatin1Char('.'));
    for (QString& p : partes) {
        if (p.isEmpty())
            return {QStringLiteral("0")};
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {QStringLiteral("0")};
        while (p.size() > 1 && p.front() == QLatin1Char('0'))
            p.remove(0, 1);
    }
    return partes;
}

} // namespace

int TdmAtualiza::CompararVersao(const QString& a, const QString& b)
{
    const QStringList pa = partesVersao(a);
    const QStringList pb = partesVersao(b);
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const QString x = i < pa.size() ? pa.at(i) : QStringLiteral("0");
        const QString y = i < pb.size() ? pb.at(i) : QStringLiteral("0");
        // Same-length digit strings compare as numbers; any length works.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int c = x.compare(y); c != 0)
            return c < 0 ? -1 : 1;
    }
    return 0;
}
