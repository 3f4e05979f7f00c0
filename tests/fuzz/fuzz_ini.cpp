// INI reader: any bytes as a station's INI file, read key by key, then one
// write and a re-read.
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Saves the input as an INI file, reads each listed key as every type, then writes, reloads and
// deletes a key. Values are not compared; the run only has to end without a crash. The folder is
// shared by all inputs, but truncating the file keeps one input's edits from the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Config.ini"));
    {
        // The inner scope closes the file, flushing its bytes to disk before the reader opens the
        // same path.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    kv::IniFile ini(path);
    for (const QString& secao : ini.readSections()) {
        for (const auto& [chave, valor] : ini.readSectionValues(secao)) {
            ini.readString(secao, chave);
            ini.readInteger(secao, chave, -1);
            ini.readFloat(secao, chave, -1.0);
            ini.readBool(secao, chave);
            ini.valueExists(secao, chave);
            (void)valor;
        }
        ini.readSection(secao);
    }
    if (ini.writeString(QStringLiteral("DADOS"), QStringLiteral("MOTOR"), QStringLiteral("SQLITE"))) {
        ini.reload();
        ini.readString(QStringLiteral("DADOS"), QStringLiteral("MOTOR"));
    }
    ini.deleteKey(QStringLiteral("PDV"), QStringLiteral("NAOFISCAL"));
    return 0;
}
