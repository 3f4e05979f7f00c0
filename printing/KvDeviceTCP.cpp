/*
 * Talks to a network printer over one QTcpSocket, with blocking waits held within a time-out.
 * Conectar splits the port text, drops an earlier connection, connects and discards waiting input;
 * it also sets the time-out that escrever uses for later sends. String and byte sends both end in
 * escrever, which returns once Qt's buffer is empty. Reads share aguardarLeitura and remove bytes
 * from the socket only when the condition asked for is met.
 */
#include "printing/KvDeviceTCP.h"

#include "printing/KvEspera.h"

#include <QTcpSocket>

namespace {
// Slice of one blocking socket wait inside a bounded, clock-driven wait.
constexpr int kFatiaMs = 10;
}

TKvDeviceTCP::TKvDeviceTCP(TKvDevice* owner) : TKvDeviceClass(owner), fsSocket(std::make_unique<QTcpSocket>()) {}

TKvDeviceTCP::~TKvDeviceTCP() = default;

void TKvDeviceTCP::SepararPorta(const QString& porta, QString& ip, QString& tcpPorta)
{
    // Four characters are dropped as the prefix without a look at them: "TCP:caixa:9101" gives
    // caixa and 9101. Without a colon, or with nothing after it, the port is 9100. The length of 5
    // fits 65535.
    const QString resto = porta.mid(4, 255);
    const qsizetype dp = resto.indexOf(u':');
    if (dp < 0) {
        ip = resto;
        tcpPorta.clear();
    } else {
        ip = resto.left(dp);
        tcpPorta = resto.mid(dp + 1, 5);
    }
    if (tcpPorta.isEmpty())
        tcpPorta = QStringLiteral("9100");
}

bool TKvDeviceTCP::aguardarLeitura(int ms, const std::function<bool()>& pronto)
{
    if (pronto())
        return true;
    return kvprint::aguardar(ms, [&](int fatia) {
        // After the other side closes no more can come, but bytes received before may still meet
        // the condition, so it is tested without waiting.
        if (fsSocket->state() != QAbstractSocket::ConnectedState)
            return pronto();
        if (fatia > 0)
            fsSocket->waitForReadyRead(fatia);
        return pronto();
    }, kFatiaMs);
}

void TKvDeviceTCP::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    SepararPorta(APorta, fsIP, fsPorta);
    // A socket still connected would refuse connectToHost, so the old connection goes first.
    Desconectar(true);
    GravaLog("  IP:" + fsIP.toUtf8() + ", Porta:" + fsPorta.toUtf8() + ")");
    fsTimeOut = ATimeOutMilissegundos;

    bool ok = false;
    const int numPorta = fsPorta.toInt(&ok);
    // Tested before the cast to quint16, which would turn 65536 into 0.
    if (!ok || numPorta < 1 || numPorta > 65535)
        DoException(EKvDeviceError(QStringLiteral("Porta TCP inválida: %1").arg(fsPorta)));

    fsSocket->connectToHost(fsIP, quint16(numPorta));
    const bool conectou = kvprint::aguardar(std::max(ATimeOutMilissegundos, 1), [&](int fatia) {
        if (fsSocket->state() == QAbstractSocket::ConnectedState)
            return true;
        if (fsSocket->state() == QAbstractSocket::UnconnectedState)
            return true; // refused or unreachable: stop waiting, reported below
        return fatia > 0 && fsSocket->waitForConnected(fatia);
        // One wait for the whole time: a connection wait that runs out resets
        // the socket, so a printer slower to answer than a short slice would
        // never connect.
    }, std::max(ATimeOutMilissegundos, 1));
    if (fsSocket->state() != QAbstractSocket::ConnectedState) {
        // conectou is also true when the attempt was refused, and then the socket has the reason;
        // false means the time ran out. The text is read before abort resets the socket.
        const QString erro = conectou ? fsSocket->errorString() : QStringLiteral("Tempo esgotado ao conectar");
        fsSocket->abort();
        DoException(EKvDeviceError(QStringLiteral("Erro ao conectar em %1:%2 - %3").arg(fsIP, fsPorta, erro)));
    }
    Limpar();
}

void TKvDeviceTCP::Desconectar(bool IgnorarErros)
{
    TKvDeviceClass::Desconectar(IgnorarErros);
    if (fsSocket->state() == QAbstractSocket::UnconnectedState)
        return;
    // disconnectFromHost lets pending bytes go out first; if that takes more than 10 ms, abort
    // drops them and closes at once.
    fsSocket->disconnectFromHost();
    if (fsSocket->state() != QAbstractSocket::UnconnectedState && !fsSocket->waitForDisconnected(kFatiaMs))
        fsSocket->abort();
}

int TKvDeviceTCP::BytesParaLer()
{
    fsSocket->waitForReadyRead(0);
    return int(fsSocket->bytesAvailable());
}

void TKvDeviceTCP::escrever(const QByteArray& chunk)
{
    if (fsSocket->state() != QAbstractSocket::ConnectedState)
        DoException(EKvDeviceError(QStringLiteral("Porta TCP não conectada: %1").arg(fpPorta)));
    // write only fills Qt's buffer, so the full size here means accepted, not sent.
    if (fsSocket->write(chunk) != chunk.size())
        DoException(EKvDeviceError(QStringLiteral("Erro enviando para %1 - %2").arg(fpPorta, fsSocket->errorString())));
    // Push the bytes out before returning, within the time-out.
    const bool enviado = kvprint::aguardar(std::max(fsTimeOut, 1), [&](int fatia) {
        if (fsSocket->bytesToWrite() == 0)
            return true;
        if (fsSocket->state() != QAbstractSocket::ConnectedState)
            return false;
        if (fatia > 0)
            fsSocket->waitForBytesWritten(fatia);
        return fsSocket->bytesToWrite() == 0;
    }, kFatiaMs);
    if (!enviado)
        DoException(EKvDeviceError(QStringLiteral("Erro enviando para %1 - %2").arg(fpPorta, fsSocket->errorString())));
}

void TKvDeviceTCP::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceTCP.EnviaString");
    EnviarEmBlocos(data, [this](const QByteArray& b) { escrever(b); });
}

void TKvDeviceTCP::EnviaByte(uchar b)
{
    escrever(QByteArray(1, char(b)));
}

QByteArray TKvDeviceTCP::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    // A closed connection may still be read while received bytes remain.
    if (fsSocket->state() != QAbstractSocket::ConnectedState && fsSocket->bytesAvailable() == 0)
        DoException(EKvDeviceError(QStringLiteral("Porta TCP não conectada: %1").arg(fpPorta)));
    const int ms = std::max(ATimeOutMilissegundos, 1);
    QByteArray r;
    if (NumBytes > 0) {
        if (!aguardarLeitura(ms, [&] { return fsSocket->bytesAvailable() >= NumBytes; }))
            DoException(EKvDeviceTimeout(QStringLiteral("Tempo esgotado lendo de %1").arg(fpPorta)));
        r = fsSocket->read(NumBytes);
    } else if (!Terminador.isEmpty()) {
        qsizetype fim = -1;
        // Peek, so that what follows the terminator stays for the next read.
        const bool ok = aguardarLeitura(ms, [&] {
            fim = fsSocket->peek(fsSocket->bytesAvailable()).indexOf(Terminador);
            return fim >= 0;
        });
        if (!ok)
            DoException(EKvDeviceTimeout(QStringLiteral("Tempo esgotado lendo de %1").arg(fpPorta)));
        // The terminator is read along with the text so that it does not open the next answer,
        // then cut off by left(fim).
        r = fsSocket->read(fim + Terminador.size()).left(fim);
    } else {
        if (!aguardarLeitura(ms, [&] { return fsSocket->bytesAvailable() > 0; }))
            DoException(EKvDeviceTimeout(QStringLiteral("Tempo esgotado lendo de %1").arg(fpPorta)));
        r = fsSocket->readAll();
    }
    return r;
}

uchar TKvDeviceTCP::LeByte(int ATimeOutMilissegundos)
{
    return uchar(LeString(ATimeOutMilissegundos, 1, {}).at(0));
}

void TKvDeviceTCP::Limpar()
{
    if (fsSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // The wait of zero brings in bytes the system already holds without blocking; readAll then
    // throws them away, so an old answer is not taken for a new one.
    fsSocket->waitForReadyRead(0);
    fsSocket->readAll();
}
