// USB ports: the id catalogue and the names it gives, the device scan and
// port selection, transfers and detection, over a fake USB layer.
#include "printing/KvDevice.h"
#include "printing/KvDeviceWinUSB.h"
#include "printing/KvPosPrinter.h"
#include "support/FakeClock.h"
#include "support/TestStation.h"
#include "platform/Clock.h"
#include "AjudaImpressao.h"

#include <QMap>
#include <gtest/gtest.h>

using kvtest::TestStation;

namespace {

const QString kSetupImpressoras = QStringLiteral("{4d36e979-e325-11ce-bfc1-08002be10318}");
const QString kSetupPortas = QStringLiteral("{4d36e978-e325-11ce-bfc1-08002be10318}");

// The ids exist only inside the path, so whoever reads this entry has to take vendor and product
// from text such as usb#vid_04b8&pid_0e03#1-2#{x}. All entries share the location 1-2, so it
// cannot tell two devices apart.
KvUsbInfo info(const char* vidPid, const QString& setup, const QString& nome = {})
{
    KvUsbInfo i;
    i.Caminho = QStringLiteral("\\\\?\\usb#") + QString::fromLatin1(vidPid) + QStringLiteral("#1-2#{x}");
    i.ClasseSetup = setup;
    i.NomeAmigavel = nome;
    i.Local = QStringLiteral("1-2");
    return i;
}

// Transfers are scripted through two queues, escritas and leituras, each used from the front, one
// step per call. What went out stays in escritos for the test to compare.
class FakeUsb : public KvUsbBackend {
public:
    // Error and byte count are set separately, so a step can fail after part of the data or fall
    // short without any error.
    struct Passo {
        int erro = 0;
        int bytes = -1; // bytes that go out; -1: all
    };
    QMap<QString, QList<KvUsbInfo>> porClasse;
    int erroAbrir = 0;
    QString aberto;
    QList<QByteArray> escritos;
    QList<Passo> escritas;
    QList<std::pair<int, QByteArray>> leituras;
    int abortos = 0;

    // A class the test did not fill gives an empty list, which is how a station with no devices is
    // made.
    QList<KvUsbInfo> Dispositivos(const QString& c) override { return porClasse.value(c); }
    int Abrir(const QString& caminho) override
    {
        // A refused open leaves aberto as it was, so the path is recorded just for opens that
        // succeed.
        if (erroAbrir == 0)
            aberto = caminho;
        return erroAbrir;
    }
    int Fechar() override
    {
        aberto.clear();
        return 0;
    }
    int Escrever(const QByteArray& d, int, int& enviados) override
    {
        // With no step queued the write succeeds in full. A step {ErroTimeOut, 1} for the chunk
        // "def" reports 1 byte sent, records "d" and returns the time-out.
        const Passo p = escritas.isEmpty() ? Passo{} : escritas.takeFirst();
        enviados = p.bytes < 0 ? int(d.size()) : p.bytes;
        escritos << d.left(enviados);
        return p.erro;
    }
    int Ler(int maximo, int ms, QByteArray& lidos) override
    {
        if (leituras.isEmpty()) {
            // The wait goes through the program's clock, so a time-out measured on that clock can
            // run out. Under FakeClock this costs no real time.
            kv::clock().sleep(ms, kv::Clock::Wait::Block); // nothing came within ms
            return ErroTimeOut;
        }
        auto [erro, dados] = leituras.takeFirst();
        // The step has already left the queue, so bytes beyond maximo are lost here. A caller that
        // must keep them has to ask for enough and hold the surplus itself.
        lidos = dados.left(maximo);
        return erro;
    }
    void Abortar() override { ++abortos; }
};

// A station with a receipt printer, a serial adapter, a label printer, and
// what the all-devices scan adds.
FakeUsb* instalar(TKvDevice& d)
{
    auto fake = std::make_unique<FakeUsb>();
    // The order in which the classes are scanned fixes the indexes the tests use: Epson 0, Zebra
    // 1, Prolific 2 and, from the all-devices class, Elgin 3.
    fake->porClasse[KvUsbClasses::Impressao] = {info("vid_04b8&pid_0e03", kSetupImpressoras),
                                                info("vid_0a5f&pid_00d3", kSetupImpressoras)};
    fake->porClasse[KvUsbClasses::Portas] = {
        info("vid_067b&pid_2303", kSetupPortas, QStringLiteral("Prolific USB-to-Serial Comm Port (COM4)"))};
    fake->porClasse[KvUsbClasses::TodosUSB] = {
        info("vid_04b8&pid_0e03", kSetupImpressoras),            // the same printer again: same setup class
        info("vid_1234&pid_abcd", QStringLiteral("{aaaa}")),      // vendor unknown to the catalogue
        info("vid_0a5f&pid_00d3", QStringLiteral("{bbbb}")),      // a label printer: not a receipt printer
        info("vid_20d1&pid_7008", QStringLiteral("{cccc}")),      // Elgin I9: kept
        info("sem ids", QStringLiteral("{dddd}")),
    };
    // The raw pointer is taken before the move because the device becomes the owner of the fake.
    // The test may use it only while that device keeps this backend.
    FakeUsb* p = fake.get();
    d.WinUSB().setBackend(std::move(fake));
    d.WinUSB().setHardwareType(htPOSPrinter);
    return p;
}

} // namespace

TEST(UsbCatalogue, BuiltInCopyAndReplacementFile)
{
    TestStation st;
    // Created before KvUSBID.ini is written below, so these lookups run on the built-in copy.
    TKvUSBIDDataBase db;
    struct Caso {
        const char* vid;
        const char* pid;
        // A known vendor is enough for a hit: 04b8:ffff returns true with the maker Epson, an
        // empty model, htUnknown and protocol 0.
        bool achou;
        TKvUSBHardwareType tipo;
        int protocolo;
        const char* modelo;
        const char* fabricante;
    } casos[] = {
        {"04b8", "0e03", true, htPOSPrinter, 1, "TM-T20", "Epson"},
        {"04B8", "0E27", true, htPOSPrinter, 1, "TM-T20X", "Epson"},
        {"0525", "a4a7", true, htFiscal, 2, "Tanca, TS-1000", "PLX Technology"},
        {"067b", "2303", true, htUnknown, 0, "USB-to-Serial Comm Port", "Prolific"},
        {"1753", "0b00", true, htUnknown, 0, "G250", "Gertec"},
        {"324f", "00d2", true, htPOSPrinter, 12, "NT312", "Sunmi"},
        {"04b8", "ffff", true, htUnknown, 0, "", "Epson"},
        {"1234", "abcd", false, htUnknown, 0, "", ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.vid) + ":" + c.pid);
        // The type and protocol start with values no failed lookup should leave behind. The
        // 1234:abcd row therefore proves that a miss also resets them, to htUnknown and 0.
        TKvUSBHardwareType tipo = htFiscal;
        int protocolo = -1;
        QString modelo, fabricante;
        EXPECT_EQ(db.FindDeviceByID(QString::fromLatin1(c.vid), QString::fromLatin1(c.pid), tipo, protocolo, modelo,
                                    fabricante),
                  c.achou);
        EXPECT_EQ(tipo, c.tipo);
        EXPECT_EQ(protocolo, c.protocolo);
        EXPECT_EQ(modelo, QString::fromLatin1(c.modelo));
        EXPECT_EQ(fabricante, QString::fromLatin1(c.fabricante));
    }
    TKvUSBHardwareType tipo;
    int protocolo;
    QString modelo, fabricante;
    // The g is not a hexadecimal digit, so the id is refused with an error instead of being
    // treated as an unknown vendor.
    EXPECT_EQ(mensagemDe([&] { db.FindDeviceByID(QStringLiteral("04g8"), {}, tipo, protocolo, modelo, fabricante); }),
              QStringLiteral("VendorID inválido [04g8]"));
    EXPECT_EQ(mensagemDe([&] { db.setFileName(st.file(QStringLiteral("nao.ini"))); }),
              QStringLiteral("Arquivo: %1 não encontrado").arg(st.file(QStringLiteral("nao.ini"))));

    // A catalogue file next to the program replaces the built-in copy entirely.
    st.write(QStringLiteral("KvUSBID.ini"), "; minha lista\r\n[Vendors]\r\n1234=Minha\r\n[1234]\r\nABCD=Mini,X;1;9\r\n");
    // A new object, built now that the file exists. In the entry Mini,X;1;9 the semicolons part
    // the fields and the comma stays in the model; the last field is the protocol. The key ABCD is
    // found by the lower-case abcd.
    TKvUSBIDDataBase doArquivo;
    EXPECT_TRUE(doArquivo.FindDeviceByID(QStringLiteral("1234"), QStringLiteral("abcd"), tipo, protocolo, modelo, fabricante));
    EXPECT_EQ(protocolo, 9);
    EXPECT_EQ(modelo, QStringLiteral("Mini,X"));
    EXPECT_FALSE(doArquivo.FindDeviceByID(QStringLiteral("04b8"), QStringLiteral("0e03"), tipo, protocolo, modelo, fabricante));
}

TEST(UsbCatalogue, DeviceNames)
{
    TestStation st;
    TKvUSBWinDeviceList lista;
    struct Caso {
        const char* vid;
        const char* pid;
        const char* amigavel;
        // The rows fix which name wins. A catalogue model beats the friendly name, as in the last
        // row, but the serial adapter keeps its friendly name with the port number. An unknown
        // vendor shows the friendly name, or the bare ids when that is empty.
        const char* exibido;
    } casos[] = {
        {"04b8", "0e03", "", "Epson, TM-T20"},
        {"20d1", "7008", "", "Elgin, I9"},
        {"0483", "5742", "", "Tec Toy,Q4"},
        {"067b", "2303", "Prolific USB-to-Serial Comm Port (COM3)", "Prolific USB-to-Serial Comm Port (COM3)"},
        {"1234", "abcd", "Impressora Nova", "Impressora Nova"},
        {"1234", "abcd", "", "1234, abcd"},
        {"04b8", "0e03", "Outro Nome", "Epson, TM-T20"},
    };
    for (const auto& c : casos) {
        // The devices pile up in the list in row order, and the searches at the end of the test
        // count on it: Epson is 0, Elgin 1, Prolific 3.
        TKvUSBWinDevice& d = lista.New();
        d.setVendorID(QString::fromLatin1(c.vid));
        d.setProductID(QString::fromLatin1(c.pid));
        d.FrendlyName = QString::fromLatin1(c.amigavel);
        EXPECT_EQ(d.DisplayName(), QString::fromLatin1(c.exibido)) << c.vid << ":" << c.pid;
    }
    EXPECT_EQ(mensagemDe([&] { lista.New().setProductID(QStringLiteral("xyz")); }),
              QStringLiteral("ProductID inválido [xyz]"));
    EXPECT_EQ(KvPortaMarcadorCOM(QStringLiteral("Porta (COM12) USB")), QStringLiteral("COM12"));
    // With the number replaced by a fixed mark, a device keeps the same name for comparison when
    // it moves to another COM port.
    EXPECT_EQ(KvNormalizarNomeUSB(QStringLiteral("X (COM12)")), QStringLiteral("X (VCOM)"));
    // The start of a name is enough, in either case.
    EXPECT_EQ(lista.FindDeviceByDescription(QStringLiteral("elgin, i")), 1);
    // The list holds this adapter with COM3. The search for COM9 still finds it, because the port
    // number does not count in the match.
    EXPECT_EQ(lista.FindDeviceByDescription(QStringLiteral("Prolific USB-to-Serial Comm Port (COM9)")), 3);
    // An empty description picks the first device, while an unknown one gives -1 below.
    EXPECT_EQ(lista.FindDeviceByDescription({}), 0);
    EXPECT_EQ(lista.FindDeviceByDescription(QStringLiteral("Nada")), -1);
}

TEST(UsbPort, ScanOpenAndSelection)
{
    // Declared first so that it is destroyed last, after the station and the device that run on
    // it.
    kvtest::FakeClock clock;
    TestStation st;
    TKvDevice d;
    FakeUsb* usb = instalar(d);

    // Eight entries are listed and four remain: both printers, the serial adapter and the Elgin.
    // The repeated Epson, the unknown vendor, the repeated Zebra and the entry without ids drop
    // out.
    EXPECT_EQ(d.WinUSB().FindUSBPrinters(), 4);
    QStringList portas;
    d.AcharPortasUSB(portas);
    EXPECT_EQ(portas, (QStringList{QStringLiteral("USB:Epson, TM-T20"), QStringLiteral("USB:Zebra, GC420t"),
                                   QStringLiteral("USB:Prolific USB-to-Serial Comm Port (COM4)"),
                                   QStringLiteral("USB:Elgin, I9")}));

    // The bare name USB opens the first device of the scan.
    d.setPorta(QStringLiteral("USB"));
    d.Ativar();
    EXPECT_EQ(usb->aberto, QStringLiteral("\\\\?\\usb#vid_04b8&pid_0e03#1-2#{x}"));
    d.Desativar();
    EXPECT_TRUE(usb->aberto.isEmpty());

    d.setPorta(QStringLiteral("USB:epson, tm"));
    d.Ativar();
    EXPECT_EQ(d.WinUSB().DeviceIndex(), 0);
    d.Desativar();
    d.setPorta(QStringLiteral("USB:Elgin, I9"));
    d.Ativar();
    EXPECT_EQ(d.WinUSB().DeviceIndex(), 3);
    d.Desativar();

    // A name that matches nothing is an error; it does not fall back to the first device as plain
    // USB does.
    d.setPorta(QStringLiteral("USB:Bematech"));
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Erro, dispositivo [USB:Bematech] não encontrado"));
    EXPECT_FALSE(d.Ativo());
    // The code is shown as 32-bit hexadecimal, so -4 becomes FFFFFFFC in the message.
    usb->erroAbrir = -4;
    d.setPorta(QStringLiteral("USB"));
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Erro FFFFFFFC ao abrir o Porta USB USB"));
    EXPECT_FALSE(d.Ativo());
    EXPECT_EQ(mensagemDe([&] { d.WinUSB().setDeviceIndex(9); }), QStringLiteral("Dispositivo USB num: 9 não existe"));

    // A scan that finds no device has its own message, apart from the one for a name that is not
    // in the list.
    TKvDevice vazio;
    auto nada = std::make_unique<FakeUsb>();
    vazio.WinUSB().setBackend(std::move(nada));
    vazio.setPorta(QStringLiteral("USB"));
    EXPECT_EQ(mensagemDe([&] { vazio.Ativar(); }), QStringLiteral("Nenhum dispositivo USB encontrado"));
}

TEST(UsbPort, TransfersAndAFailureHalfWay)
{
    kvtest::FakeClock clock;
    TestStation st;
    TKvDevice d;
    FakeUsb* usb = instalar(d);
    d.setPorta(QStringLiteral("USB"));
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("x"); }), QStringLiteral("Dispositivo USB não está aberto"));
    d.Ativar();

    // Eight bytes in chunks of three go out as 3, 3 and 2. The limit stays in force for the sends
    // that follow.
    d.SendBytesCount = 3;
    d.EnviaString("abcdefgh");
    EXPECT_EQ(usb->escritos, (QList<QByteArray>{"abc", "def", "gh"}));

    // The second chunk stops part way: the caller hears of it and no more goes out.
    usb->escritos.clear();
    // The first step passes "abc" whole and the second lets 1 byte of "def" through, so "gh" is
    // never tried. The 3 in the message is the size of the failed chunk, not the 8 bytes of the
    // call.
    usb->escritas = {{0, -1}, {KvUsbBackend::ErroTimeOut, 1}};
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("abcdefgh"); }), QStringLiteral("Erro TimeOut, ao enviar 3 bytes para USB"));
    EXPECT_EQ(usb->escritos, (QList<QByteArray>{"abc", "d"}));
    // A failed send leaves the port open, and the sends below go on using it.
    EXPECT_TRUE(d.Ativo());
    usb->escritas = {{-1, 0}};
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("z"); }), QStringLiteral("Erro FFFFFFFF, ao enviar 1 bytes para USB"));
    // Two of three bytes with error 0 must still raise, so the count has to be checked as well as
    // the code.
    usb->escritas = {{0, 2}}; // short, unflagged
    EXPECT_THROW(d.EnviaString("xyz"), EKvDeviceError);

    // Reads: bytes beyond the count asked wait for the next read.
    usb->leituras = {{0, "12345"}};
    EXPECT_EQ(d.LeString(100, 3, {}), QByteArray("123"));
    // The queue is empty by now, so "45" can come only from what the device kept of the first
    // transfer.
    EXPECT_EQ(d.LeString(100, 2, {}), QByteArray("45"));
    // An incomplete transfer still delivers its "O" and the read goes on to the next one. With
    // count 0 the terminator ends the read; it is cut from the result, and "mais" waits for the
    // next call.
    usb->leituras = {{KvUsbBackend::ErroIncompleto, "O"}, {0, "K\r\nmais"}};
    EXPECT_EQ(d.LeString(100, 0, "\r\n"), QByteArray("OK"));
    EXPECT_EQ(d.LeString(100, 4, {}), QByteArray("mais"));
    // Nothing within the time-out is not an error: the read returns what came.
    const qint64 antes = clock.elapsedMs();
    EXPECT_EQ(d.LeString(200, 1, {}), QByteArray());
    EXPECT_GE(clock.elapsedMs() - antes, 200);
    EXPECT_EQ(d.LeString(50, 0, {}), QByteArray());
    d.Desativar();
}

TEST(UsbPort, DetectionBehindSerialAndUsbPorts)
{
    TestStation st;
    struct Caso {
        const char* porta;
        int tipo;
        int protocolo;
        // The port may be rewritten: the adapter saved as COM7 is matched without its number and
        // becomes COM4, the port in its present friendly name.
        const char* portaDepois;
    } casos[] = {
        {"USB:Epson, TM-T20", 1, 1, "USB:Epson, TM-T20"},
        {"USB:Prolific USB-to-Serial Comm Port (COM7)", 0, 0, "COM4"},
        {"COM4", 0, 0, "COM4"},
        {"USB:Zebra", 2, 0, "USB:Zebra"},
        {"USB:Elgin, I9", 1, 1, "USB:Elgin, I9"},
        {"COM9", 1, 0, "COM9"}, // no device behind it: nothing changes
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.porta);
        // A fresh device for each row, since detection can change the port it holds.
        TKvDevice d;
        instalar(d);
        d.setPorta(QString::fromLatin1(c.porta));
        // Detection writes into these two. The COM9 row expects them back untouched, 1 being
        // htPOSPrinter.
        int tipo = htPOSPrinter;
        int protocolo = 0;
        d.DetectarTipoEProtocoloDispositivoUSB(tipo, protocolo);
        EXPECT_EQ(tipo, c.tipo);
        EXPECT_EQ(protocolo, c.protocolo);
        EXPECT_EQ(d.Porta(), QString::fromLatin1(c.portaDepois));
    }
}

TEST(UsbPort, ReceiptPrinterFollowsTheCatalogue)
{
    kvtest::FakeClock clock;
    TestStation st;
    TKvPosPrinter p;
    FakeUsb* usb = instalar(p.Device());
    // Starts from a model other than the one the catalogue leads to, so the change to
    // ppEscPosEpson below can be seen.
    p.setModelo(ppTexto);

    // The Zebra is in the scan but is a label printer, so activation is refused and the device
    // stays closed.
    p.setPorta(QStringLiteral("USB:Zebra"));
    EXPECT_EQ(mensagemDe([&] { p.Ativar(); }), QStringLiteral("Porta: USB:Zebra não está conectada a uma Impressora"));
    EXPECT_FALSE(p.Device().Ativo());

    p.setPorta(QStringLiteral("USB:Elgin, I9"));
    p.Ativar();
    EXPECT_EQ(p.Modelo(), ppEscPosEpson); // protocol 1 of the catalogue
    EXPECT_TRUE(usb->aberto.contains(u"vid_20d1"));
    p.Desativar();
}
