// The Bluetooth services on Qt Bluetooth: the local adapter, the paired
// devices it knows, and RFCOMM sockets. Qt's sockets deliver through the
// event loop, so each wait is a local loop bounded by its time-out, run as
// an exclusive wait: the station's timers hold until the device answers.
#include "printing/KvDeviceBlueTooth.h"

#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QEventLoop>

namespace {

// Runs a local loop until pronto() holds or ms pass.
bool esperar(int ms, const std::function<bool()>& pronto, const QList<std::pair<QObject*, const char*>>& sinais)
{
    if (pronto())
        return true;
    const kv::ExclusiveWait guarda;
    QEventLoop loop;
    for (const auto& [obj, sinal] : sinais)
        QObject::connect(obj, sinal, &loop, SLOT(quit()));
    // Each signal ends one round; the wait ends with the device ready or
    // when a round runs out of the time left.
    const qint64 limite = kv::clock().elapsedMs() + std::max(ms, 1);
    while (!pronto()) {
        const qint64 resta = limite - kv::clock().elapsedMs();
        if (resta <= 0 || !kv::runLoopFor(loop, int(resta), QEventLoop::ExcludeUserInputEvents))
            break;
    }
    return pronto();
}

class SocketQt : public KvBluetoothSocket {
public:
    SocketQt(const QBluetoothAddress& endereco, const QBluetoothUuid& servico)
        : endereco_(endereco), servico_(servico), socket_(QBluetoothServiceInfo::RfcommProtocol)
    {
    }

    bool Conectar(int ms) override
    {
        socket_.connectToService(endereco_, servico_);
        return esperar(ms, [this] { return terminouConexao(); },
                       {{&socket_, SIGNAL(connected())}, {&socket_, SIGNAL(errorOccurred(QBluetoothSocket::SocketError))}}) &&
               Conectado();
    }
    bool Conectado() const override { return socket_.state() == QBluetoothSocket::SocketState::ConnectedState; }
    void Fechar() override { socket_.abort(); }

    void Enviar(const QByteArray& dados) override
    {
        if (!Conectado() || socket_.write(dados) != dados.size())
            throw EKvBluetoothLink(QStringLiteral("Bluetooth: %1").arg(socket_.errorString()));
        esperar(30000, [this] { return socket_.bytesToWrite() == 0 || !Conectado(); },
                {{&socket_, SIGNAL(bytesWritten(qint64))}, {&socket_, SIGNAL(disconnected())}});
        if (socket_.bytesToWrite() > 0)
            throw EKvBluetoothLink(QStringLiteral("Bluetooth: %1").arg(socket_.errorString()));
    }

    QByteArray Receber(int ms) override
    {
        esperar(ms, [this] { return socket_.bytesAvailable() > 0 || !Conectado(); },
                {{&socket_, SIGNAL(readyRead())}, {&socket_, SIGNAL(disconnected())}});
        return socket_.readAll();
    }

private:
    bool terminouConexao() const
    {
        return Conectado() || socket_.error() != QBluetoothSocket::SocketError::NoSocketError;
    }

    QBluetoothAddress endereco_;
    QBluetoothUuid servico_;
    mutable QBluetoothSocket socket_;
};

class PlataformaQt : public KvBluetoothPlataforma {
public:
    bool TemGerenciador() const override { return local_.isValid(); }
    bool Habilitado() const override { return local_.isValid() && local_.hostMode() != QBluetoothLocalDevice::HostPoweredOff; }
    void Habilitar() override
    {
        if (local_.isValid())
            local_.powerOn();
    }
    bool Conectado() const override { return Habilitado(); }

    QList<KvBluetoothDispositivo> Pareados() override
    {
        QList<KvBluetoothDispositivo> r;
        if (!local_.isValid())
            return r;
        // The adapter reports the devices it already knows first; a short
        // scan is enough to list the paired ones.
        QBluetoothDeviceDiscoveryAgent agente;
        bool fim = false;
        QObject::connect(&agente, &QBluetoothDeviceDiscoveryAgent::finished, [&] { fim = true; });
        QObject::connect(&agente, &QBluetoothDeviceDiscoveryAgent::errorOccurred, [&] { fim = true; });
        agente.start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
        esperar(std::min(timeOut_, 5000), [&] { return fim; }, {});
        agente.stop();
        for (const QBluetoothDeviceInfo& d : agente.discoveredDevices()) {
            if (local_.pairingStatus(d.address()) == QBluetoothLocalDevice::Unpaired)
                continue;
            KvBluetoothDispositivo x;
            x.Nome = d.name();
            x.Endereco = d.address().toString();
            x.Classe = quint32(d.majorDeviceClass()) * 256 + quint32(d.minorDeviceClass()) * 4;
            r << x;
        }
        return r;
    }

    std::unique_ptr<KvBluetoothSocket> CriarSocket(const KvBluetoothDispositivo& d, const QString& servico) override
    {
        const QBluetoothAddress endereco(d.Endereco);
        if (endereco.isNull())
            return nullptr;
        return std::make_unique<SocketQt>(endereco, QBluetoothUuid(servico));
    }

    int SocketTimeOut() const override { return timeOut_; }
    void setSocketTimeOut(int ms) override { timeOut_ = ms; }

private:
    QBluetoothLocalDevice local_;
    int timeOut_ = 5000;
};

} // namespace

std::unique_ptr<KvBluetoothPlataforma> KvCriarBluetoothQt()
{
    return std::make_unique<PlataformaQt>();
}
