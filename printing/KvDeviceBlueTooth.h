#pragma once
// "BTH:name" ports: a serial-port-profile socket to a paired Bluetooth
// printer, paced as a 9600 bytes/s line, reconnecting when the link breaks.
#include "printing/KvDevice.h"

#include <QList>
#include <memory>
#include <optional>

// The link to the device broke while sending (the socket may be reopened).
class EKvBluetoothLink : public EKvDeviceError {
public:
    using EKvDeviceError::EKvDeviceError;
    QString className() const override { return QStringLiteral("EKvBluetoothLink"); }
};

struct KvBluetoothDispositivo {
    QString Nome;
    QString Endereco;
    quint32 Classe = 0; // major * 256 + minor * 4
};

class KvBluetoothSocket {
public:
    virtual ~KvBluetoothSocket() = default;
    virtual bool Conectar(int ms) = 0;
    virtual bool Conectado() const = 0;
    virtual void Fechar() = 0;
    // Raises EKvBluetoothLink when the link broke, EKvDeviceError otherwise.
    virtual void Enviar(const QByteArray& dados) = 0;
    // What arrives within ms (possibly nothing).
    virtual QByteArray Receber(int ms) = 0;
};

// The platform's Bluetooth services as this port uses them.
class KvBluetoothPlataforma {
public:
    virtual ~KvBluetoothPlataforma() = default;
    virtual bool TemGerenciador() const = 0;
    virtual bool Habilitado() const = 0;
    virtual void Habilitar() = 0;
    virtual bool Conectado() const = 0;
    virtual QList<KvBluetoothDispositivo> Pareados() = 0;
    virtual std::unique_ptr<KvBluetoothSocket> CriarSocket(const KvBluetoothDispositivo& d, const QString& servico) = 0;
    virtual int SocketTimeOut() const = 0;
    virtual void setSocketTimeOut(int ms) = 0;
};

std::unique_ptr<KvBluetoothPlataforma> KvCriarBluetoothQt();

class TKvDeviceBlueTooth : public TKvDeviceClass {
public:
    // Serial port profile.
    static constexpr const char* ServicoSPP = "{00001101-0000-1000-8000-00805F9B34FB}";

    explicit TKvDeviceBlueTooth(TKvDevice* owner);
    ~TKvDeviceBlueTooth() override;

    QString ClassName() const override { return QStringLiteral("TKvDeviceBlueTooth"); }
    int TimeOutMilissegundos() const override;
    void setTimeOutMilissegundos(int v) override;
    bool PedirPermissoes() override;
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const QByteArray& data) override;
    QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador) override;

    std::optional<KvBluetoothDispositivo> GetBluetoothDevice(const QString& nome);
    static bool IsPrinterDevice(const KvBluetoothDispositivo& d);
    void AcharPortasBlueTooth(QStringList& lista, bool todos);

    // The platform services; Qt Bluetooth unless a test put others.
    void setPlataforma(std::unique_ptr<KvBluetoothPlataforma> p);
    KvBluetoothPlataforma& BlueTooth() const;
    KvBluetoothSocket* BlueToothSocket() const { return fsBlueToothSocket.get(); }
    const std::optional<KvBluetoothDispositivo>& BlueToothDevice() const { return fsBlueToothDevice; }

private:
    void TornarUsavel() const;
    void AbrirSocket();
    void FecharSocket();
    QByteArray LerPacote(int ms);

    mutable std::unique_ptr<KvBluetoothPlataforma> fsBluetooth;
    std::unique_ptr<KvBluetoothSocket> fsBlueToothSocket;
    std::optional<KvBluetoothDispositivo> fsBlueToothDevice;
    QByteArray fsInternalBuffer;
    mutable bool fsTemPermissao = false;
};
