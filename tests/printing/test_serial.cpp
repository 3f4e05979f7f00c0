// The serial port kind against a pseudo-terminal pair: the test holds the
// master side as the printer would, the device opens the slave.
#include "printing/KvDevice.h"
#include "printing/KvDeviceSerial.h"
#include "support/FakeClock.h"
#include "platform/Clock.h"
#include "AjudaImpressao.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A printer at the far end of a pseudo-terminal.
class Pty {
public:
    // Opens the pair. caminho_ is filled last and only on success, so a failed openpty leaves it
    // empty and ok() answers false, with both descriptors still at -1 for the destructor.
    Pty()
    {
        char nome[256] = {};
        if (openpty(&master_, &slave_, nome, nullptr, nullptr) != 0)
            return;
        // Raw mode has to be set before traffic: the default terminal settings would echo input,
        // hold it back until a newline and turn "\n" into "\r\n" on output, so the byte
        // comparisons in the tests would fail.
        termios t{};
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        caminho_ = QString::fromLatin1(nome);
    }
    ~Pty()
    {
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }
    bool ok() const { return !caminho_.isEmpty(); }
    // The port string that names it: "\\.\pts/N".
    QString porta() const { return QStringLiteral("\\\\.\\") + caminho_.mid(5); }
    // The test's own descriptor for the slave side. Keeping it open lets a test read the terminal
    // settings the device made, and keeps the master usable while the device has its port closed.
    int slave() const { return slave_; }

    // Waits for readiness, at most ms in all, until n bytes came.
    QByteArray ler(qsizetype n, int ms = 2000)
    {
        QByteArray r;
        QElapsedTimer t;
        t.start();
        while (r.size() < n) {
            // What is left of the whole budget, worked out again on each turn: with ms at 2000 and
            // 1500 already gone, poll gets 500. QElapsedTimer measures real time, so a fake clock
            // in the test does not affect this wait.
            const int resta = ms - int(t.elapsed());
            pollfd p{master_, POLLIN, 0};
            if (resta <= 0 || poll(&p, 1, resta) <= 0)
                break;
            char buf[512];
            // One read may bring more than was still needed, so r can end up longer than n. An
            // equality check on the result therefore also catches extra bytes.
            const ssize_t k = read(master_, buf, sizeof buf);
            if (k <= 0)
                break;
            r.append(buf, k);
        }
        return r;
    }
    // ASSERT_EQ needs a function returning void. On failure it leaves this helper, not the calling
    // test.
    void escrever(const QByteArray& b) { ASSERT_EQ(write(master_, b.constData(), size_t(b.size())), b.size()); }
    void esperarSaidaVazia() { tcdrain(master_); }

private:
    int master_ = -1;
    int slave_ = -1;
    QString caminho_;
};

// The serial kind with a line whose writes answer what the test scripted.
class SerialRoteiro : public TKvDeviceSerial {
public:
    using TKvDeviceSerial::TKvDeviceSerial;
    // Consumed from the front, one answer per call, and handed back without regard to the size of
    // the block offered.
    QList<qint64> respostas; // bytes "written" per call; missing: all of it
    QList<QByteArray> blocos;
    QList<qint64> instantes;

protected:
    // Stands in for the write to the port, so EnviaString can run with no port open. The block and
    // its time are recorded before the answer is chosen, so a call answered with 0 counts as an
    // attempt too.
    qint64 escreverBloco(const QByteArray& b) override
    {
        blocos << b;
        instantes << kv::clock().elapsedMs();
        return respostas.isEmpty() ? b.size() : respostas.takeFirst();
    }
};

} // namespace

TEST(SerialPort, BytesBothWaysTimeOutAndReopening)
{
    kvtest::FakeClock clock;
    Pty pty;
    ASSERT_TRUE(pty.ok());
    TKvDevice d;
    d.setPorta(pty.porta());
    ASSERT_TRUE(d.IsSerialPort());
    // Set before Ativar, since the terminal settings are checked straight after the port opens.
    d.setParamsString(QStringLiteral("BAUD=19200 STOP=2"));
    pty.escrever("lixo antigo"); // stale input is purged on opening
    pty.esperarSaidaVazia();
    d.Ativar();
    ASSERT_TRUE(d.Ativo());

    // The line parameters reached the terminal (a pseudo-terminal keeps
    // 8 data bits without parity whatever it is told, so those stay out).
    termios t{};
    // Asked through the test's own slave descriptor: terminal settings belong to the terminal, not
    // to a descriptor, so what the device set shows here as well.
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);

    // The explicit length keeps the zero bytes at the end; built from the bare literal, the array
    // would stop before the first of them.
    const QByteArray recibo = QByteArray("\x1B@recibo\n\x1DV\x00", 13);
    // Splits the receipt into small blocks: 13 bytes go out as 4, 4, 4 and 1, and must arrive
    // joined and in order.
    d.SendBytesCount = 4;
    d.EnviaString(recibo);
    EXPECT_EQ(pty.ler(recibo.size()), recibo);

    // One burst, taken apart by three reads in turn: by count (2 bytes), by terminator, and with
    // neither, which returns what is left. The terminator is consumed but not returned: "OK" comes
    // without "\r\n", and so does "resto" after it.
    pty.escrever(QByteArray("\x10\x14OK\r\nresto", 11));
    EXPECT_EQ(d.LeString(500, 2, {}), QByteArray("\x10\x14"));
    EXPECT_EQ(d.LeString(500, 0, "\r\n"), QByteArray("OK"));
    EXPECT_EQ(d.LeString(500, 0, {}), QByteArray("resto"));
    // The three reads above emptied the line, so asking for one more byte can end only by running
    // out of time.
    EXPECT_THROW(d.LeString(50, 1, {}), EKvDeviceTimeout);
    EXPECT_TRUE(d.Ativo()); // a read error leaves the port open
    EXPECT_TRUE(d.EmLinha(1));

    d.Desativar();
    EXPECT_FALSE(d.Serial()->isOpen());
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("x"); }), QStringLiteral("Porta serial não aberta: ") + pty.porta());

    // The same object opens the port a second time, with the parameters it already holds, and must
    // both send and receive again.
    d.Ativar();
    d.EnviaString("de novo");
    EXPECT_EQ(pty.ler(7), QByteArray("de novo"));
    pty.escrever("\x06");
    EXPECT_EQ(d.LeByte(500), 6);
    d.Desativar();
}

TEST(SerialPort, MissingPortFailsActivation)
{
    TKvDevice d;
    d.setPorta(QStringLiteral("\\\\.\\ttyKvNaoExiste"));
    // The name keeps its "\\.\" prefix in the message, and the failed opening must leave neither
    // the device active nor the port object open.
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Porta \\\\.\\ttyKvNaoExiste não encontrada"));
    EXPECT_FALSE(d.Ativo());
    EXPECT_FALSE(d.Serial()->isOpen());
}

TEST(SerialPort, DeviceNames)
{
    // The map is static, so it holds for the whole process. Its key matches in any case: "com3"
    // answers for "COM3".
    TKvDeviceSerial::setMapaPortas({{QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0")}});
    EXPECT_EQ(TKvDeviceSerial::NomeDispositivo(QStringLiteral("COM3")), QStringLiteral("/dev/ttyUSB0"));
    // Without a map entry the number drops by one, as COM ports count from 1 and ttyS devices from
    // 0: COM1 is ttyS0 and COM12 is ttyS11. A name that is not a COM port just goes under /dev.
    EXPECT_EQ(TKvDeviceSerial::NomeDispositivo(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(TKvDeviceSerial::NomeDispositivo(QStringLiteral("\\\\.\\COM12")), QStringLiteral("/dev/ttyS11"));
    EXPECT_EQ(TKvDeviceSerial::NomeDispositivo(QStringLiteral("\\\\.\\ttyACM0")), QStringLiteral("/dev/ttyACM0"));
    // Emptying the map restores the plain rule, seen in COM3 becoming ttyS2, and keeps the entry
    // from reaching later tests.
    TKvDeviceSerial::setMapaPortas({});
    EXPECT_EQ(TKvDeviceSerial::NomeDispositivo(QStringLiteral("COM3")), QStringLiteral("/dev/ttyS2"));
}

TEST(SerialPort, ParameterText)
{
    // lidoDeVolta is the text ParamsString writes back. It leaves out values equal to the
    // defaults, so "STOP=3", which is not accepted and leaves s1, reads back as nothing. A
    // handshake also brings its flow word: RTS/CTS adds HARDFLOW, XON/XOFF adds SOFTFLOW.
    struct Caso {
        const char* texto;
        int baud;
        int data;
        TKvSerialParity paridade;
        TKvSerialStop stop;
        TKvHandShake hs;
        bool hardFlow;
        const char* lidoDeVolta;
    } casos[] = {
        {"BAUD=115200 PARITY=E", 115200, 8, pEven, s1, hsNenhum, false, "BAUD=115200 PARITY=E"},
        {"baud = 19200", 19200, 8, pNone, s1, hsNenhum, false, "BAUD=19200"},
        {"STOP=1,5", 9600, 8, pNone, s1eMeio, hsNenhum, false, "STOP=1,5"},
        {"STOP=3", 9600, 8, pNone, s1, hsNenhum, false, ""},
        {"HANDSHAKE=RTS/CTS", 9600, 8, pNone, s1, hsRTS_CTS, true, "HANDSHAKE=RTS/CTS HARDFLOW"},
        {"DATA=7 PARITY=O HANDSHAKE=XON/XOFF", 9600, 7, pOdd, s1, hsXON_XOFF, false, "DATA=7 PARITY=O HANDSHAKE=XON/XOFF SOFTFLOW"},
        {"BAUD=abc PARITY=X HANDSHAKE=?", 9600, 8, pNone, s1, hsNenhum, false, ""},
        {"", 9600, 8, pNone, s1, hsNenhum, false, ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        TKvDevice d;
        // Set before the text is parsed, so that a parser resetting absent words would be noticed.
        d.SendBytesCount = 16;
        d.SendBytesInterval = 50;
        d.setParamsString(QString::fromLatin1(c.texto));
        EXPECT_EQ(d.Baud(), c.baud);
        EXPECT_EQ(d.Data(), c.data);
        EXPECT_EQ(d.Parity(), c.paridade);
        EXPECT_EQ(d.Stop(), c.stop);
        EXPECT_EQ(d.HandShake(), c.hs);
        EXPECT_EQ(d.HardFlow(), c.hardFlow);
        EXPECT_EQ(d.SendBytesCount, 16); // pacing words absent: the device keeps its values
        // With both at zero the pacing words stay out of the text read back, as the expected
        // strings have none.
        d.SendBytesCount = 0;
        d.SendBytesInterval = 0;
        EXPECT_EQ(d.ParamsString(), QString::fromLatin1(c.lidoDeVolta));
    }

    TKvDevice d;
    d.setParamsString(QStringLiteral("MAXBANDWIDTH=300 SENDBYTESCOUNT=8 SENDBYTESINTERVAL=20"));
    EXPECT_EQ(d.MaxBandwidth(), 300);
    EXPECT_EQ(d.SendBytesCount, 8);
    EXPECT_EQ(d.SendBytesInterval, 20);

    // Out of range: refused, the old value stays.
    d.setBaud(19200);
    // 10 lies below the lower limit of 50. The setter throws before storing, so the 19200 set just
    // before is still there.
    EXPECT_EQ(mensagemDe([&] { d.setBaud(10); }),
              QStringLiteral("Valor deve estar na faixa de 50 a 4000000.\nNormalmente os equipamentos Seriais utilizam: 9600"));
    EXPECT_EQ(d.Baud(), 19200);
    EXPECT_EQ(mensagemDe([&] { d.setData(9); }),
              QStringLiteral("Valor deve estar na faixa de 5 a 8.\nNormalmente os equipamentos Seriais utilizam: 7 ou 8"));
    EXPECT_EQ(d.Data(), 8);
}

TEST(SerialPort, SendPacingAndFailureCount)
{
    kvtest::FakeClock clock;
    TKvDevice d;
    // Takes its pacing from d, so changing d between sends changes how s cuts its blocks.
    SerialRoteiro s(&d);
    d.SendBytesCount = 16;
    d.SendBytesInterval = 50;
    const qint64 inicio = clock.elapsedMs();
    s.EnviaString(QByteArray(40, 'x'));
    ASSERT_EQ(s.blocos.size(), 3);
    EXPECT_EQ(s.blocos[0].size(), 16);
    EXPECT_EQ(s.blocos[1].size(), 16);
    EXPECT_EQ(s.blocos[2].size(), 8);
    EXPECT_EQ(s.instantes[1] - s.instantes[0], 50);
    // Three blocks of 50 ms each: the pause follows the last block too, not just the gaps between
    // blocks. The time passes on the fake clock.
    EXPECT_EQ(clock.elapsedMs() - inicio, 150);

    // Nine writes of nothing, one that goes, nine more: the count starts over.
    d.SendBytesCount = 0;
    // With no block size the whole remainder is offered at once, so "abcdef" goes as one block
    // until part of it is accepted.
    d.SendBytesInterval = 0;
    s.blocos.clear();
    for (int i = 0; i < 9; ++i)
        s.respostas << 0;
    s.respostas << 3;
    for (int i = 0; i < 9; ++i)
        s.respostas << 0;
    s.respostas << 3;
    s.EnviaString("abcdef");
    // 9 empty writes, one that takes 3 bytes, 9 more empty ones and the last 3 bytes: 20 calls.
    // The 18 failures do not add up, because progress sets the count back to zero.
    EXPECT_EQ(s.blocos.size(), 20);
    EXPECT_EQ(s.blocos.last(), QByteArray("def")); // resumes after what went out

    s.blocos.clear();
    // Ten empty answers in a row reach the limit: the send gives up after the tenth call and makes
    // no eleventh.
    s.respostas = QList<qint64>(10, 0);
    EXPECT_EQ(mensagemDe([&] { s.EnviaString("abc"); }), QStringLiteral("Erro ao enviar dados para a porta: "));
    EXPECT_EQ(s.blocos.size(), 10);
}
