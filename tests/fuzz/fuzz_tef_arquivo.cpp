// TEF exchange files: any bytes as a client program's answer file, read as
// the file-exchange gateways read it, every line through the typed readers.
#include "tef/KvTEFResp.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes the input to a file in a temporary directory, loads it with LeArquivo, copies the answer
// into a second response type and runs the typed readers over each line. The directory is shared
// by all runs, and truncating the file keeps one input's bytes out of the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("intpos.001"));
    {
        // The block closes the file, and so flushes it, before LeArquivo opens it.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    kv::tef::TKvTEFDRespPayGo pg;
    pg.ViaClienteReduzida = size % 2 == 0;
    try {
        pg.LeArquivo(path);
    } catch (const kv::tef::EKvTEFErro&) {
        return 0;
    }
    kv::tef::TKvTEFDRespTXT txt;
    txt.Assign(pg);
    (void)txt.TransacaoAprovada();
    for (int i = 0; i < pg.Conteudo.Count(); ++i) {
        kv::tef::TKvInformacao& v = pg.Conteudo.Linha(i).Informacao();
        (void)v.AsInt64();
        (void)v.AsFloat();
        (void)v.AsDate();
        (void)v.AsTime();
        (void)v.AsTimeStamp();
        (void)v.AsTimeStampSQL();
        // Binary values must survive a round trip: the bytes read from v, set into a fresh w, have
        // to read back the same.
        const QByteArray b = v.AsBinary();
        kv::tef::TKvInformacao w;
        w.setAsBinary(b);
        if (w.AsBinary() != b)
            __builtin_trap();
    }
    return 0;
}
