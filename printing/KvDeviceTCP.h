/*
 * Keeps one TCP socket behind the device interface of TKvDeviceClass, together with the address
 * and port text and the two limits a caller may change. The socket type is only forward declared,
 * so users of this header don't pull in Qt's network headers.
 */
#pragma once
// Raw TCP port of network receipt printers: "TCP:address[:port]", 9100 by default.
#include "printing/KvDevice.h"

#include <memory>

class QTcpSocket;

class TKvDeviceTCP : public TKvDeviceClass {
public:
    explicit TKvDeviceTCP(TKvDevice* owner);
    // Must be defined where QTcpSocket is a complete type, because unique_ptr needs the full type
    // to delete fsSocket.
    ~TKvDeviceTCP() override;

    QString ClassName() const override { return QStringLiteral("TKvDeviceTCP"); }
    int MaxSendBandwidth() const override { return fsMaxBandwidth; }
    int TimeOutMilissegundos() const override { return fsTimeOut; }
    void setMaxSendBandwidth(int v) override { fsMaxBandwidth = v; }
    void setTimeOutMilissegundos(int v) override { fsTimeOut = v; }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    int BytesParaLer() override;
    void EnviaString(const QByteArray& data) override;
    void EnviaByte(uchar b) override;
    QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador) override;
    uchar LeByte(int ATimeOutMilissegundos) override;
    void Limpar() override;

    QString IP() const { return fsIP; }
    QString Porta() const { return fsPorta; }
    // Ownership stays with fsSocket, so callers must not delete the result, and it is null while
    // no socket is held.
    QTcpSocket* Socket() const { return fsSocket.get(); }

    // Splits "TCP:addr:port" into address and TCP port ("9100" when absent).
    static void SepararPorta(const QString& porta, QString& ip, QString& tcpPorta);

private:
    void escrever(const QByteArray& chunk);
    bool aguardarLeitura(int ms, const std::function<bool()>& pronto);

    std::unique_ptr<QTcpSocket> fsSocket;
    QString fsIP;
    QString fsPorta;
    // In milliseconds, as the accessor's name says.
    int fsTimeOut = 3000;
    int fsMaxBandwidth = 0;
};
