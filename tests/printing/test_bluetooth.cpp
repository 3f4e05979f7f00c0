// Bluetooth ports over a fake platform: choosing the paired device, pacing,
// reconnecting on a broken link, reads, and sends without a connection.
#include "printing/KvDevice.h"
#include "printing/KvDeviceBlueTooth.h"
#include "support/FakeClock.h"
#include "platform/Clock.h"
#include "AjudaImpressao.h"

#include <gtest/gtest.h>

namespace {

// Script and log in one: tests queue failures, refusals and incoming data here, and the fakes note
// what was sent. It is kept apart from the sockets because a reconnect replaces them.
struct Registro {
    QList<QByteArray> enviados;
    QList<QByteArray> recebimentos;
    QStringList falhas; // messages of the next sends that fail ("" = success)
    int sockets = 0;
    // Counts down, one refusal for each attempt to connect.
    int conexoesRecusadas = 0;
    QString servico;
};

class FakeSocket : public KvBluetoothSocket {
public:
    explicit FakeSocket(Registro& r) : r_(r) {}
    bool Conectar(int) override
    {
        if (r_.conexoesRecusadas > 0) {
            --r_.conexoesRecusadas;
            return false;
        }
        conectado_ = true;
        return true;
    }
    bool Conectado() const override { return conectado_; }
    void Fechar() override { conectado_ = false; }
    void Enviar(const QByteArray& d) override
    {
        // An empty queue means success, so tests only list the sends that should fail.
        const QString falha = r_.falhas.isEmpty() ? QString() : r_.falhas.takeFirst();
        // The word "link" raises the broken link error; any other text becomes the message of a
        // plain device error. Either way the data is not logged as sent.
        if (falha == u"link")
            throw EKvBluetoothLink(QStringLiteral("Bluetooth: conexão perdida"));
        if (!falha.isEmpty())
            throw EKvDeviceError(falha);
        r_.enviados << d;
    }
    QByteArray Receber(int ms) override
    {
        if (r_.recebimentos.isEmpty()) {
            // Waits on the installed clock, so a read that times out costs fake time that the
            // tests can measure.
            kv::clock().sleep(ms, kv::Clock::Wait::Block);
            return {};
        }
        return r_.recebimentos.takeFirst();
    }

private:
    Registro& r_;
    bool conectado_ = false;
};

class FakePlataforma : public KvBluetoothPlataforma {
public:
    explicit FakePlataforma(Registro& r) : r_(r) {}
    // The two devices differ in their class number, which is what the port search filters on.
    QList<KvBluetoothDispositivo> pareados{{QStringLiteral("Fone"), QStringLiteral("00:11"), 0x0404},
                                           {QStringLiteral("MPT-II"), QStringLiteral("00:22"), 0x0680}};
    bool habilitado = false;
    int timeOut = 5000;

    bool TemGerenciador() const override { return true; }
    bool Habilitado() const override { return habilitado; }
    void Habilitar() override { habilitado = true; }
    bool Conectado() const override { return habilitado; }
    QList<KvBluetoothDispositivo> Pareados() override { return pareados; }
    std::unique_ptr<KvBluetoothSocket> CriarSocket(const KvBluetoothDispositivo&, const QString& servico) override
    {
        ++r_.sockets;
        r_.servico = servico;
        return std::make_unique<FakeSocket>(r_);
    }
    int SocketTimeOut() const override { return timeOut; }
    void setSocketTimeOut(int ms) override { timeOut = ms; }

private:
    Registro& r_;
};

class BluetoothTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto p = std::make_unique<FakePlataforma>(reg);
        // Taken before the move below; the pointer stays usable only while the device keeps this
        // platform.
        plataforma = p.get();
        d.DeviceBlueTooth().setPlataforma(std::move(p));
    }
    kvtest::FakeClock clock;
    // Declared before the device, so it outlives the platform and sockets that hold a reference to
    // it.
    Registro reg;
    FakePlataforma* plataforma = nullptr;
    TKvDevice d;
};

} // namespace

TEST_F(BluetoothTest, ConnectsToThePairedDeviceByNamePrefix)
{
    // Lower case and incomplete, yet it must find "MPT-II".
    d.setPorta(QStringLiteral("BTH:mpt"));
    ASSERT_EQ(d.DeviceType(), dtBlueTooth);
    d.setTimeOutMilissegundos(1200);
    d.Ativar();
    // The adapter started out disabled, so activating the port has switched it on.
    EXPECT_TRUE(plataforma->habilitado);
    EXPECT_EQ(plataforma->timeOut, 1200);
    ASSERT_TRUE(d.DeviceBlueTooth().BlueToothDevice());
    EXPECT_EQ(d.DeviceBlueTooth().BlueToothDevice()->Nome, QStringLiteral("MPT-II"));
    EXPECT_EQ(reg.servico, QStringLiteral("{00001101-0000-1000-8000-00805F9B34FB}"));

    QStringList portas;
    d.AcharPortasBlueTooth(portas, false);
    EXPECT_EQ(portas, QStringList{QStringLiteral("BTH:MPT-II")}); // only the imaging class
    d.AcharPortasBlueTooth(portas, true);
    // The search adds to the list without clearing it: one entry from before plus both paired
    // devices makes three.
    EXPECT_EQ(portas.size(), 3);

    TKvDevice outro;
    outro.DeviceBlueTooth().setPlataforma(std::make_unique<FakePlataforma>(reg));
    outro.setPorta(QStringLiteral("BTH:Impressora"));
    EXPECT_EQ(mensagemDe([&] { outro.Ativar(); }),
              QStringLiteral("Dispositivo [BTH:Impressora] não encontrado ou não pareado"));
    EXPECT_FALSE(outro.Ativo());
    // This time the device is found but its socket refuses, which gives a different message and
    // still leaves the port inactive.
    reg.conexoesRecusadas = 1;
    outro.setPorta(QStringLiteral("BTH:MPT"));
    EXPECT_EQ(mensagemDe([&] { outro.Ativar(); }), QStringLiteral("Erro ao conectar com Dispositivo [MPT-II]"));
    EXPECT_FALSE(outro.Ativo());
}

TEST_F(BluetoothTest, PacingAndSendsWithoutAConnection)
{
    d.setPorta(QStringLiteral("BTH:MPT-II"));
    // Before activation there is no link: the caller hears of it.
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("cedo"); }), QStringLiteral("Dispositivo BlueTooth não conectado: "));
    d.Ativar();
    d.SendBytesCount = 100; // sends go out whole
    // The pauses fit 9600 bytes a second with a floor of 100 ms: 2400 bytes take 250 ms, while 500
    // would take about 52 and are raised to 100.
    struct Caso {
        int bytes;
        qint64 pausa;
    } casos[] = {{2400, 250}, {500, 100}, {1, 100}, {9600, 1000}};
    for (const auto& c : casos) {
        const qint64 antes = clock.elapsedMs();
        d.EnviaString(QByteArray(c.bytes, 'x'));
        EXPECT_EQ(clock.elapsedMs() - antes, c.pausa) << c.bytes;
        EXPECT_EQ(reg.enviados.last().size(), c.bytes);
    }
    d.Desativar();
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("tarde"); }), QStringLiteral("Dispositivo BlueTooth não conectado: BTH:MPT-II"));
}

TEST_F(BluetoothTest, ReconnectsWhenTheLinkBreaks)
{
    d.setPorta(QStringLiteral("BTH:MPT"));
    d.Ativar();
    EXPECT_EQ(reg.sockets, 1);
    // The second failure is a plain device error, but its text also counts as a broken link.
    reg.falhas = {QStringLiteral("link"), QStringLiteral("java.io.IOException: Broken pipe")};
    d.EnviaString("cupom");
    // One socket from the activation and one for each of the two failures; the third try gets
    // through, and the data is logged just once.
    EXPECT_EQ(reg.sockets, 3);
    EXPECT_EQ(reg.enviados, QList<QByteArray>{"cupom"});

    // A sixth break for the same data reaches the caller.
    reg.falhas = QStringList(6, QStringLiteral("link"));
    EXPECT_THROW(d.EnviaString("outro"), EKvBluetoothLink);
    // The first try and five retries use up the six failures. Five reconnects on top of the three
    // sockets make eight.
    EXPECT_EQ(reg.sockets, 8);
    // Other errors are not retried.
    reg.falhas = {QStringLiteral("IOException no início")};
    // Mentions IOException like the retried error above, yet passes straight to the caller without
    // a new socket.
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("x"); }), QStringLiteral("IOException no início"));
    EXPECT_EQ(reg.sockets, 8);
}

TEST_F(BluetoothTest, Reads)
{
    d.setPorta(QStringLiteral("BTH:MPT"));
    d.Ativar();
    reg.recebimentos = {"12", "345", "OK\r", "\nresto"};
    // Takes "12" and two bytes of "345"; the "5" stays for the next read.
    EXPECT_EQ(d.LeString(100, 4, {}), QByteArray("1234"));
    // The terminator is split over two chunks and still recognised. It is left out of the result,
    // and "resto" remains buffered.
    EXPECT_EQ(d.LeString(100, 0, "\r\n"), QByteArray("5OK"));
    // With neither a count nor a terminator, the read returns what is already there.
    EXPECT_EQ(d.LeString(100, 0, {}), QByteArray("resto"));
    const qint64 antes = clock.elapsedMs();
    EXPECT_EQ(d.LeString(300, 1, {}), QByteArray());
    // With nothing to read, the whole timeout passes before the empty result.
    EXPECT_EQ(clock.elapsedMs() - antes, 300);
    reg.recebimentos = {"sem fim"};
    EXPECT_EQ(d.LeString(100, 0, "\n"), QByteArray()); // kept for a later read
    EXPECT_EQ(d.LeString(100, 3, {}), QByteArray("sem"));
}
