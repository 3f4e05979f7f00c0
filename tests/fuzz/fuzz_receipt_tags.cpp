// Receipt tag engine: any text printed as tags on an ESC/POS printer whose
// sends are captured; any text escaped with Escapar, which must print as
// plain text whatever it holds; and the card slips' road to the printer: the
// lines of a card gateway's slip, or the card-terminal service's receipt
// reply, printed as the free-text report of the sale, which must send no
// printer command of their own (the report's frame sends the same commands
// whatever the slip says).
#include "payment/RespostaPinTef.h"
#include "printing/KvNFeDANFeESCPOS.h"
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

QByteArray comandos(const QByteArray& b)
{
    QByteArray r;
    for (char c : b)
        if (uchar(c) < 0x20 && c != '\n' && c != '\r')
            r += c;
    return r;
}

// A slip as the sale prints it: the copy's title line around the escaped text.
QByteArray imprimirComprovante(Impressora& imp, TKvNFeDANFeESCPOS& relatorio, const QStringList& slip)
{
    imp.enviado.clear();
    relatorio.ImprimirRelatorio(QStringList{QString(), QStringLiteral("*** Via Cliente ***"), QString()}
                                    + TKvPosPrinter::EscaparTexto(slip),
                                1, true, false);
    return imp.enviado;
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
    if ((data[0] & 0xC0) == 0xC0) {
        // The slip's road: a gateway's lines, or the card-terminal reply read
        // for its receipt (a reply that is not one prints nothing of its own).
        static TKvNFeDANFeESCPOS relatorio;
        relatorio.setPosPrinter(&p);
        static const QByteArray moldura = comandos(imprimirComprovante(imp, relatorio, {}));
        const QStringList slip = (data[0] & 0x20)
                                     ? kv::pintef::ExtrairComprovante(texto.toUtf8(), 121).split(QLatin1Char('\n'))
                                     : texto.split(QLatin1Char('\n'));
        if (comandos(imprimirComprovante(imp, relatorio, slip)) != moldura)
            std::abort();
        p.Imprimir(QStringLiteral("</zera>"));
        return 0;
    }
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
