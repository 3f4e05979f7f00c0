// Receipt tag engine: any text printed as tags on an ESC/POS printer whose
// sends are captured; and any text escaped with Escapar, which must print
// as plain text whatever it holds.
#include "platform/Clock.h"
#include "printing/KvPosPrinter.h"
#include "support/FakeClock.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Impressora {
    kvtest::FakeClock relogio; // installs itself
    TKvPosPrinter p;
    QByteArray enviado;

    Impressora()
    {
        p.setModelo(ppEscPosEpson);
        p.setPorta(QStringLiteral("NULL"));
        p.OnEnviarStringDevice = [this](const QByteArray& s, bool& tratado) {
            enviado += s;
            tratado = true;
        };
        p.Ativar();
        p.Imprimir(QStringLiteral("x")); // the initialisation goes out once
    }
};

// Bytes that start printer commands (ESC, GS, FS, DLE) or feed a page.
bool temComando(const QByteArray& b)
{
    for (char c : b) {
        const auto u = uchar(c);
        if (u < 0x20 && u != '\n' && u != '\r')
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Impressora imp;
    if (size == 0)
        return 0;
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    TKvPosPrinter& p = imp.p;
    p.setTraduzirTags(true);
    p.setIgnorarTags(false);
    try {
        imp.enviado.clear();
        if (data[0] & 1) {
            // Outside text, escaped: nothing in it may become a command.
            p.setTraduzirTags(data[0] & 2);
            p.Imprimir(p.Escapar(texto));
            if (temComando(imp.enviado))
                std::abort();
        } else {
            p.Imprimir(texto);
        }
    } catch (const EKvPrinterError&) {
        // A bad block (file, picture, QR too large) is refused with a message.
    }
    p.Imprimir(QStringLiteral("</zera>"));
    return 0;
}
