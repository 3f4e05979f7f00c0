// The device component: port-string grammar, port and kind rules, and the
// file and TCP port kinds.
#include "FakePrinter.h"
#include "printing/KvDevice.h"
#include "printing/KvDeviceTCP.h"
#include "printing/KvEspera.h"
#include "PrinterFixture.h"
#include "support/TestStation.h"
#include "platform/Clock.h"
#include "platform/Timer.h"
#include "AjudaImpressao.h"

#include <QFile>

using namespace kvtest;

namespace {

// The printer list is set through a static call, so every device in the process sees it. TearDown
// puts back a null provider to keep the two made-up printers out of later tests. The clock is
// declared before the device, so it is built first and outlives it.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TKvDevice::setListaImpressoras([] { return QStringList{QStringLiteral("EPSON TM-T20"), QStringLiteral("USB Printer")}; });
    }
    void TearDown() override
    {
        TKvDevice::setListaImpressoras(nullptr);
    }
    kvtest::FakeClock clock;
    TKvDevice d;
};

} // namespace

TEST_F(DeviceTest, PortStringGrammar)
{
    // Rows differ in small ways that matter: "TCP:" needs its colon, so "TCPIP" is no port at all,
    // while "USB" counts with or without a suffix. "epson tm-t20" is found in the printer list
    // despite its case, and unknown or empty text gives dtNenhum.
    struct Caso {
        const char* porta;
        TKvDeviceType tipo;
    } casos[] = {
        {"*", dtRawPrinter},
        {"NULL", dtNenhum},
        {"null", dtNenhum},
        {"TCP:192.168.0.50", dtTCP},
        {"tcp:10.0.0.1:4000", dtTCP},
        {"TCPIP", dtNenhum},
        {"RAW:*", dtRawPrinter},
        {"BTH:Impressora", dtBlueTooth},
        {"c:\\Carteiras\\Impressao.txt", dtFile},
        {"C:\\X\\RECIBO.txt", dtFile},
        {"FILE:c:\\x.prn", dtFile},
        {"c:\\x.prn", dtFile},
        {"LPT1", dtParallel},
        {"COM3", dtSerial},
        {"\\\\.\\COM12", dtSerial},
        {"DLL:EPSON", dtHook},
        {"USB", dtUSB},
        {"USB:EPSON TM-T20", dtUSB},
        {"\\\\?\\usb#vid_04b8", dtUSB},
        {"epson tm-t20", dtRawPrinter},
        {"USB Printer", dtUSB}, // prefix rules come before the printer list
        {"XYZ", dtNenhum},
        {"", dtNenhum},
    };
    for (const auto& c : casos)
        EXPECT_EQ(d.DeduzirTipoPorta(QString::fromLatin1(c.porta)), c.tipo) << c.porta;
}

// setPorta normalises what it stores: serial and parallel names go to upper case, while a file
// name keeps its case and loses the surrounding spaces. Each new port also decides the kind again.
TEST_F(DeviceTest, SettingThePortAndForcingTheKind)
{
    d.setPorta(QStringLiteral("com1"));
    EXPECT_EQ(d.Porta(), QStringLiteral("COM1"));
    EXPECT_TRUE(d.IsSerialPort());
    d.setPorta(QStringLiteral("lpt1"));
    EXPECT_EQ(d.Porta(), QStringLiteral("LPT1"));
    d.setPorta(QStringLiteral("  Recibo.txt "));
    EXPECT_EQ(d.Porta(), QStringLiteral("Recibo.txt"));
    EXPECT_TRUE(d.IsTXTFilePort());

    d.setPorta(QStringLiteral("COM1"));
    d.setDeviceType(dtFile); // file and serial may stand for each other
    EXPECT_EQ(d.DeviceType(), dtFile);
    // COM1 can't stand for a TCP address, so the change throws. The next check makes sure a
    // refused kind leaves the earlier one, dtFile, in place.
    EXPECT_EQ(mensagemDe([&] { d.setDeviceType(dtTCP); }),
              QStringLiteral("Tipo de dispositivo informado não condiz com o valor da Porta"));
    EXPECT_EQ(d.DeviceType(), dtFile);

    // Zero is not taken as "no wait": it becomes 1000 ms. The time-out is held in milliseconds and
    // read in whole seconds, rounded down, so 1500 ms reads back as 1.
    d.setTimeOut(0);
    EXPECT_EQ(d.TimeOutMilissegundos(), 1000);
    d.setTimeOutMilissegundos(1500);
    EXPECT_EQ(d.TimeOut(), 1);
}

TEST_F(DeviceTest, ActivationRules)
{
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Porta não definida"));
    // A port that was set but not recognised is refused with the same message as one never set,
    // since both leave the kind at dtNenhum.
    d.setPorta(QStringLiteral("XYZ"));
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Porta não definida"));
    EXPECT_FALSE(d.Ativo());

    // "null" also has the kind dtNenhum, yet it activates: it swallows what is sent and a read
    // comes back empty without an exception.
    d.setPorta(QStringLiteral("null"));
    d.Ativar();
    EXPECT_TRUE(d.Ativo());
    d.EnviaString("descartado");
    EXPECT_EQ(d.LeString(10, 0, {}), QByteArray());
    d.setPorta(QStringLiteral("null")); // the same port again is fine
    // The port is locked while the device is active. Only a different value throws, so callers
    // must call Desativar before moving to another port.
    EXPECT_EQ(mensagemDe([&] { d.setPorta(QStringLiteral("COM1")); }),
              QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    d.Desativar();
    EXPECT_FALSE(d.Ativo());

    // A serial port that is not there fails clearly on opening.
    d.setPorta(QStringLiteral("\\\\.\\ttyKvNaoExiste"));
    EXPECT_THROW(d.Ativar(), EKvDeviceError);
    EXPECT_FALSE(d.Ativo());

    // With false, the string lists every parameter, defaults included. ParamsString below lists
    // just those changed from the default, so after setting baud and parity it holds these two
    // alone.
    EXPECT_EQ(d.DeviceToString(false),
              QStringLiteral("BAUD=9600 DATA=8 PARITY=N STOP=1 HANDSHAKE= MAXBANDWIDTH=0 SENDBYTESCOUNT=0 SENDBYTESINTERVAL=0"));
    d.setBaud(115200);
    d.setParity(pEven);
    EXPECT_EQ(d.ParamsString(), QStringLiteral("BAUD=115200 PARITY=E"));
}

TEST_F(DeviceTest, FilePort)
{
    TestStation st;
    const QString arq = st.file(QStringLiteral("Impressao.txt"));
    st.write(QStringLiteral("Impressao.txt"), "velho");

    // A relative Windows path lands in the station folder.
    d.setPorta(QStringLiteral("Impressao.txt"));
    d.Ativar();
    EXPECT_EQ(st.read(QStringLiteral("Impressao.txt")), QByteArray()); // emptied on activation
    // The device stays active while the file is read back, so sent bytes must reach the disk at
    // once and not wait for Desativar.
    d.EnviaString("abc\x1B");
    d.EnviaString({});
    // With blocks of 2, the five bytes of "defgh" divide as 2, 2 and 1. The file must hold them in
    // order with nothing added between blocks, and the empty send before them must leave no trace.
    d.SendBytesCount = 2;
    d.EnviaString("defgh");
    // The literal is split because a hex escape takes every hex digit that follows: joined,
    // "\x1Bdef" would be read as one oversized escape.
    EXPECT_EQ(st.read(QStringLiteral("Impressao.txt")), QByteArray("abc\x1B" "defgh"));
    d.Desativar();

    TKvDevice outro;
    outro.setPorta(QStringLiteral("FILE:") + st.file(QStringLiteral("x.prn")));
    outro.Ativar();
    outro.EnviaString("1");
    EXPECT_EQ(st.read(QStringLiteral("x.prn")), QByteArray("1"));

    // Activation doesn't create missing folders. It throws, the device stays inactive and no file
    // is left behind.
    TKvDevice semPasta;
    semPasta.setPorta(st.file(QStringLiteral("nao/existe/Impressao.txt")));
    EXPECT_THROW(semPasta.Ativar(), EKvDeviceError);
    EXPECT_FALSE(semPasta.Ativo());
    EXPECT_FALSE(QFile::exists(st.file(QStringLiteral("nao/existe/Impressao.txt"))));
}

// SepararPorta fills both output strings from the text after "TCP:". A missing or empty port
// number becomes 9100, and a longer one is cut to five characters, so "9101234" gives "91012". The
// host is passed on as written, name or address.
TEST(DeviceTCP, PortStringParts)
{
    struct Caso {
        const char* porta;
        const char* ip;
        const char* tcp;
    } casos[] = {
        {"TCP:192.168.0.50", "192.168.0.50", "9100"},
        {"TCP:192.168.0.50:4000", "192.168.0.50", "4000"},
        {"TCP:192.168.0.50:", "192.168.0.50", "9100"},
        {"TCP:impressora.local:9101234", "impressora.local", "91012"},
    };
    for (const auto& c : casos) {
        QString ip, tcp;
        TKvDeviceTCP::SepararPorta(QString::fromLatin1(c.porta), ip, tcp);
        EXPECT_EQ(ip, QString::fromLatin1(c.ip)) << c.porta;
        EXPECT_EQ(tcp, QString::fromLatin1(c.tcp)) << c.porta;
    }
}

TEST_F(DeviceTest, TcpSendAndReads)
{
    FakePrinter fake;
    d.setPorta(QString::fromLatin1(fake.portString()));
    d.Ativar();
    // Blocks of 3 split these 8 bytes as 3, 3 and 2. The wait is for the total, since TCP keeps no
    // block boundaries.
    d.SendBytesCount = 3;
    d.EnviaString(hex("1B 40") + "recibo");
    EXPECT_EQ(fake.waitReceived(8), hex("1B 40") + "recibo");

    fake.setInfo(0x42, "EPSON");
    d.EnviaString(hex("1D 49 42"));
    // A count of 0 with a terminator reads up to that byte, here a zero, and leaves it out of the
    // result. The status read below works the other way: a count of 1 and no terminator.
    EXPECT_EQ(d.LeString(500, 0, QByteArray(1, '\0')), QByteArray("_EPSON"));
    d.EnviaString(hex("10 04 01"));
    EXPECT_EQ(d.LeString(500, 1, {}), hex("16"));

    fake.setSilent(true);
    d.EnviaString(hex("10 04 01"));
    // A printer that doesn't answer raises EKvDeviceTimeout once the 50 ms are over; the caller
    // doesn't get an empty result.
    EXPECT_THROW(d.LeString(50, 1, {}), EKvDeviceTimeout);
    d.Desativar();
    EXPECT_TRUE(fake.waitClosed());

    // Nobody listens on port 1 of the loopback: refused at once.
    TKvDevice recusado;
    recusado.setTimeOutMilissegundos(200);
    recusado.setPorta(QStringLiteral("TCP:127.0.0.1:1"));
    EXPECT_THROW(recusado.Ativar(), EKvDeviceError);
    EXPECT_FALSE(recusado.Ativo());
}

TEST(Espera, BoundedWaitsRunOnTheClockInSlices)
{
    kvtest::FakeClock clock;
    struct Case {
        int ms;
        // The wait is cut into slices of at most 10 ms, and the clock moves on after a slice that
        // wasn't ready. Ready on the third call of 100 ms, 20 ms have gone by. A wait of 35 ms
        // that fails gives 10, 10, 10 and 5, then a last check with 0, so a reply arriving at the
        // limit still counts. A wait of 0 checks once.
        int prontoNaChamada; // 0: never
        bool esperado;
        std::vector<int> fatias;
        qint64 decorrido;
    } cases[] = {
        {100, 3, true, {10, 10, 10}, 20},
        {35, 0, false, {10, 10, 10, 5, 0}, 35},
        {0, 0, false, {0}, 0},
        {0, 1, true, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        std::vector<int> fatias;
        // The clock isn't reset between rows, so each row measures from its own start.
        const qint64 inicio = clock.elapsedMs();
        const bool r = kvprint::aguardar(c.ms, [&](int fatia) {
            fatias.push_back(fatia);
            // The slice is recorded before this test, so the size is at least 1 and a
            // prontoNaChamada of 0 never matches.
            return int(fatias.size()) == c.prontoNaChamada;
        });
        EXPECT_EQ(r, c.esperado);
        EXPECT_EQ(fatias, c.fatias);
        EXPECT_EQ(clock.elapsedMs() - inicio, c.decorrido);
    }

    // A pause holds the thread: a timer due meanwhile fires only once events are served.
    kv::Timer timer;
    timer.setSingleShot(true);
    int disparos = 0;
    QObject::connect(&timer, &kv::Timer::timeout, [&] { ++disparos; });
    timer.start(100);
    // The pause runs 400 ms past the timer's due time and must not serve it. Serving events
    // afterwards fires it once, as it is single-shot, however late it is.
    kvprint::pausa(500);
    EXPECT_EQ(disparos, 0);
    kv::sleepProcessing(0);
    EXPECT_EQ(disparos, 1);
}
