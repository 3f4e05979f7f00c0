#include "udmAtualiza.h"

#include "IniFile.h"
#include "StationPaths.h"
#include "uFuncoes.h"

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
        if (!RESTDataBase.isConnected() && !RESTDataBase.host.isEmpty())
            RESTDataBase.connect();
    } catch (const std::exception&) {
        // A start without an update server is normal.
    }
}
