/*
 * Signs files with the station's EAD key pair, whose PEM paths stand in ConfigGeral.ini. The
 * signing component is made on first use with the given parent and gets its keys through the two
 * static callbacks, which open the ini file anew on each call.
 */
#include "core/AssinaturaEAD.h"

#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "services/KvEAD.h"

#include <QFile>

namespace {

// An empty path and a file that will not open both give an empty array; nothing is thrown or
// reported here.
QByteArray lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    if (caminho.isEmpty() || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

TAssinaturaEAD::TAssinaturaEAD(QObject* dono)
    : dono_(dono)
{
}

void TAssinaturaEAD::KvEAD1GetChavePrivada(QByteArray& Chave)
{
    kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    Chave = lerArquivo(kv::configuredPath(ini.readString(QStringLiteral("EAD"), QStringLiteral("CHAVEPRIVADA"))));
}

void TAssinaturaEAD::KvEAD1GetChavePublica(QByteArray& Chave)
{
    kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    Chave = lerArquivo(kv::configuredPath(ini.readString(QStringLiteral("EAD"), QStringLiteral("CHAVEPUBLICA"))));
}

TKvEAD* TAssinaturaEAD::KvEAD1()
{
    if (!ead_) {
        ead_ = new TKvEAD(dono_);
        ead_->setObjectName(QStringLiteral("KvEAD1"));
        ead_->OnGetChavePrivada = [](QByteArray& c) { KvEAD1GetChavePrivada(c); };
        ead_->OnGetChavePublica = [](QByteArray& c) { KvEAD1GetChavePublica(c); };
    }
    return ead_;
}

// Signing comes first because the EAD returned is read from the file itself.
void TAssinaturaEAD::assinatura_digital(const QString& Arquivo, int /*Flag*/, QString& Retorno)
{
    KvEAD1()->AssinarArquivoComEAD(Arquivo, true);
    Retorno = QString::fromLatin1(KvEAD1()->LeEADArquivo(Arquivo));
}
