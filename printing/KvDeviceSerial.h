#pragma once
// Serial ports ("COM3", "\\.\ttyUSB0") on Qt SerialPort. Also keeps the line
// parameters of the whole device component and their text form.
#include "printing/KvDevice.h"

#include <QMap>
#include <memory>

class QSerialPort;

class TKvDeviceSerial : public TKvDeviceClass {
public:
    explicit TKvDeviceSerial(TKvDevice* owner);
    ~TKvDeviceSerial() override;

    QString ClassName() const override { return QStringLiteral("TKvDeviceSerial"); }
    int MaxSendBandwidth() const override { return fsMaxBandwidth; }
    int TimeOutMilissegundos() const override { return fsTimeOut; }
    void setMaxSendBandwidth(int v) override { fsMaxBandwidth = v; }
    void setTimeOutMilissegundos(int v) override { fsTimeOut = v; }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    bool EmLinha(int ATimeOutMilissegundos) override;
    int BytesParaLer() override;
    void EnviaString(const QByteArray& data) override;
    void EnviaByte(uchar b) override;
    QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador) override;
    uchar LeByte(int ATimeOutMilissegundos) override;
    void Limpar() override;

    void ConfigurarSerial();
    void ValoresPadroes();
    void AcharPortasSeriais(QStringList& lista, int UltimaPorta);

    int Baud() const { return fsBaud; }
    void setBaud(int v);
    int Data() const { return fsData; }
    void setData(int v);
    TKvSerialParity Parity() const;
    void setParity(TKvSerialParity v);
    TKvSerialStop Stop() const { return TKvSerialStop(fsStop); }
    void setStop(TKvSerialStop v);
    TKvHandShake HandShake() const { return fsHandShake; }
    void setHandShake(TKvHandShake v);
    bool HardFlow() const { return fsHardFlow; }
    void setHardFlow(bool v);
    bool SoftFlow() const { return fsSoftFlow; }
    void setSoftFlow(bool v);
    void setParamsString(const QString& texto);

    QSerialPort* Serial() const { return fsSerial.get(); }
    bool Aberta() const;

    // The device file behind a port string: "\\.\ttyUSB0" is /dev/ttyUSB0,
    // "COMn" is the configured device for it, else /dev/ttyS(n-1).
    static QString NomeDispositivo(const QString& porta);
    // COM names mapped to device files ("COM3" -> "/dev/ttyUSB0").
    static void setMapaPortas(const QMap<QString, QString>& mapa);

protected:
    // One buffered write of the line; answers how many bytes went out.
    virtual qint64 escreverBloco(const QByteArray& bloco);

private:
    void abrir(const QString& porta);
    bool aguardarLeitura(int ms, const std::function<bool()>& pronto);
    void limitarBanda(qint64 inicio, qint64 bytes) const;
    [[noreturn]] void erroLeitura() const;

    std::unique_ptr<QSerialPort> fsSerial;
    bool fsHardFlow = false;
    bool fsSoftFlow = false;
    TKvHandShake fsHandShake = hsNenhum;
    char fsParity = 'N';
    int fsData = 8;
    int fsBaud = 9600;
    int fsStop = 0;
    int fsTimeOut = 3000;
    int fsMaxBandwidth = 0;
};
