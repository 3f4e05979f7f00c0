/*
 * Drives a paired Bluetooth printer through a socket obtained from a replaceable platform object.
 * Conectar looks up the device by name and keeps it, so that EnviaString can open a new socket to
 * the same device when the link drops. Reads with a byte count or a terminator gather packets in
 * fsInternalBuffer, and what the caller did not ask for stays there for the next read. Waits are
 * measured against a deadline taken from kv::clock().
 */
#include "printing/KvDeviceBlueTooth.h"

#include "printing/KvEspera.h"
#include "platform/Clock.h"

namespace {

constexpr int kMaxReconexoes = 5;
constexpr int kTimeOutPadrao = 5000;

// Decides whether EnviaString may reopen the socket. An EKvBluetoothLink counts by its type; other
// errors are judged by their message, lower-cased so that capitals make no difference.
bool linkCaiu(const EKvDeviceError& e)
{
    if (dynamic_cast<const EKvBluetoothLink*>(&e))
        return true;
    return e.mensagem().toLower().indexOf(u"ioexception") > 0;
}

} // namespace

TKvDeviceBlueTooth::TKvDeviceBlueTooth(TKvDevice* owner) : TKvDeviceClass(owner) {}

TKvDeviceBlueTooth::~TKvDeviceBlueTooth()
{
    FecharSocket();
}

void TKvDeviceBlueTooth::setPlataforma(std::unique_ptr<KvBluetoothPlataforma> p)
{
    // The open socket came from the old platform object, which the next line destroys, so it is
    // closed first. After a null p, BlueTooth() builds the Qt platform on its next call.
    FecharSocket();
    fsBluetooth = std::move(p);
}

KvBluetoothPlataforma& TKvDeviceBlueTooth::BlueTooth() const
{
    // Created on first use, hence the mutable member in a const method.
    if (!fsBluetooth)
        fsBluetooth = KvCriarBluetoothQt();
    return *fsBluetooth;
}

bool TKvDeviceBlueTooth::PedirPermissoes()
{
    fsTemPermissao = true;
    return true;
}

// Const so that getters can call it, yet it acts on the system: even reading the time-out may
// switch Bluetooth on.
void TKvDeviceBlueTooth::TornarUsavel() const
{
    fsTemPermissao = true;
    if (!BlueTooth().Habilitado())
        BlueTooth().Habilitar();
}

int TKvDeviceBlueTooth::TimeOutMilissegundos() const
{
    TornarUsavel();
    // Without a manager the answer is 5000, and the setter below drops its value.
    return BlueTooth().TemGerenciador() ? BlueTooth().SocketTimeOut() : kTimeOutPadrao;
}

void TKvDeviceBlueTooth::setTimeOutMilissegundos(int v)
{
    TornarUsavel();
    if (BlueTooth().TemGerenciador())
        BlueTooth().setSocketTimeOut(v);
}

// Takes the first paired device whose name begins with nome, ignoring case, so "mtp" finds
// "MTP-2". An empty nome matches the first device in the list.
std::optional<KvBluetoothDispositivo> TKvDeviceBlueTooth::GetBluetoothDevice(const QString& nome)
{
    TornarUsavel();
    for (const auto& d : BlueTooth().Pareados())
        if (d.Nome.startsWith(nome, Qt::CaseInsensitive))
            return d;
    return std::nullopt;
}

bool TKvDeviceBlueTooth::IsPrinterDevice(const KvBluetoothDispositivo& d)
{
    // Both bits must be set. Classe is major * 256 + minor * 4, so major 6 gives 0x600 and passes,
    // while major 4 gives 0x400 and fails.
    return (d.Classe & 0x200) && (d.Classe & 0x400);
}

void TKvDeviceBlueTooth::FecharSocket()
{
    if (fsBlueToothSocket)
        fsBlueToothSocket->Fechar();
    fsBlueToothSocket.reset();
}

void TKvDeviceBlueTooth::AbrirSocket()
{
    FecharSocket();
    const QString nome = fsBlueToothDevice ? fsBlueToothDevice->Nome : QString();
    if (fsBlueToothDevice)
        fsBlueToothSocket = BlueTooth().CriarSocket(*fsBlueToothDevice, QString::fromLatin1(ServicoSPP));
    if (!fsBlueToothSocket || !fsBlueToothSocket->Conectar(BlueTooth().SocketTimeOut()) ||
        !fsBlueToothSocket->Conectado()) {
        // Leaves the pointer null after a failure, which is what EnviaString and the reads test
        // for.
        FecharSocket();
        DoException(EKvDeviceError(QStringLiteral("Erro ao conectar com Dispositivo [%1]").arg(nome)));
    }
}

void TKvDeviceBlueTooth::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    if (!PedirPermissoes())
        DoException(EKvDeviceError(QStringLiteral("Sem Permissão para acesso a Dispositivos BlueTooth")));
    TornarUsavel();
    QString nome = APorta;
    // "bth: MTP-2 " becomes "MTP-2" after the cut and the trim.
    if (nome.startsWith(u"BTH:", Qt::CaseInsensitive))
        nome = nome.mid(4);
    nome = nome.trimmed();
    fsBlueToothDevice = GetBluetoothDevice(nome);
    if (!fsBlueToothDevice)
        DoException(EKvDeviceError(QStringLiteral("Dispositivo [%1] não encontrado ou não pareado").arg(APorta)));
    // Must come before AbrirSocket, which connects with the platform's SocketTimeOut().
    if (BlueTooth().TemGerenciador())
        BlueTooth().setSocketTimeOut(ATimeOutMilissegundos);
    AbrirSocket();
    // Drops unread bytes of an earlier connection. A reconnection inside EnviaString does not pass
    // here and keeps them.
    fsInternalBuffer.clear();
}

void TKvDeviceBlueTooth::Desconectar(bool)
{
    FecharSocket();
    fsTemPermissao = false;
}

void TKvDeviceBlueTooth::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceBlueTooth.EnviaString");
    // Dropping the receipt without a word would leave the sale believing it
    // printed.
    if (!fsBlueToothSocket)
        DoException(EKvDeviceError(QStringLiteral("Dispositivo BlueTooth não conectado: %1").arg(fpPorta)));
    int reconexoes = 0;
    for (;;) {
        try {
            fsBlueToothSocket->Enviar(data);
            // Gives the printer time to take the data: 4800 bytes wait 500 ms, and anything up to
            // 960 bytes waits the minimum of 100 ms. The qint64 keeps the product from overflowing
            // an int.
            kvprint::pausa(std::max<int>(100, int(qint64(data.size()) * 1000 / 9600)));
            return;
        } catch (const EKvDeviceError& e) {
            // Five reconnections allow six attempts at most. The bare throw keeps the exception's
            // real type.
            if (!linkCaiu(e) || reconexoes >= kMaxReconexoes) {
                GravaLog(e.className().toUtf8() + ": " + e.mensagem().toUtf8());
                throw;
            }
            ++reconexoes;
            GravaLog("  Reconectando " + QByteArray::number(reconexoes));
            FecharSocket();
            kvprint::pausa(100);
            // An error raised here leaves EnviaString at once, since this try does not cover its
            // own handler. On success the loop sends data again from its first byte.
            AbrirSocket();
        }
    }
}

// Returns as soon as anything arrives, and empty when the time runs out or there is no socket.
QByteArray TKvDeviceBlueTooth::LerPacote(int ms)
{
    QByteArray r;
    if (!fsBlueToothSocket)
        return r;
    kv::Clock& relogio = kv::clock();
    const qint64 fim = relogio.elapsedMs() + ms;
    for (;;) {
        const qint64 resta = fim - relogio.elapsedMs();
        const qint64 antes = relogio.elapsedMs();
        // The clamp to 0 still allows one read when no time is left.
        r += fsBlueToothSocket->Receber(int(std::max<qint64>(resta, 0)));
        if (!r.isEmpty() || relogio.elapsedMs() >= fim)
            break;
        // A socket that answered at once with nothing: rest a slice.
        if (relogio.elapsedMs() == antes)
            kvprint::pausa(int(std::min<qint64>(fim - antes, 10)));
    }
    return r;
}

QByteArray TKvDeviceBlueTooth::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    // Zero means 5000 ms, not "do not wait".
    const int ms = ATimeOutMilissegundos == 0 ? kTimeOutPadrao : ATimeOutMilissegundos;
    kv::Clock& relogio = kv::clock();
    const qint64 fim = relogio.elapsedMs() + ms;
    // A byte count takes precedence over a terminator. On time-out the shorter answer is returned
    // and removed: asked for 4 with "OK" buffered, it gives "OK".
    if (NumBytes > 0) {
        while (fsInternalBuffer.size() < NumBytes && relogio.elapsedMs() < fim && fsBlueToothSocket)
            fsInternalBuffer += LerPacote(int(fim - relogio.elapsedMs()));
        const QByteArray r = fsInternalBuffer.left(NumBytes);
        fsInternalBuffer.remove(0, r.size());
        return r;
    }
    if (!Terminador.isEmpty()) {
        // Searches the whole buffer each time, so a terminator split between two packets is found.
        while (!fsInternalBuffer.contains(Terminador) && relogio.elapsedMs() < fim && fsBlueToothSocket)
            fsInternalBuffer += LerPacote(int(fim - relogio.elapsedMs()));
        const qsizetype p = fsInternalBuffer.indexOf(Terminador);
        // Nothing is removed here, so a partial answer waits for the next call.
        if (p < 0)
            return {};
        const QByteArray r = fsInternalBuffer.left(p);
        // Removes the terminator too: "ab;cd" read up to ";" returns "ab" and leaves "cd".
        fsInternalBuffer.remove(0, p + Terminador.size());
        return r;
    }
    // With neither limit, buffered bytes are returned at once; the socket is read only if there
    // are none.
    QByteArray r = fsInternalBuffer;
    fsInternalBuffer.clear();
    return r.isEmpty() ? LerPacote(ms) : r;
}

void TKvDeviceBlueTooth::AcharPortasBlueTooth(QStringList& lista, bool todos)
{
    GravaLog("AcharPortasBlueTooth");
    TornarUsavel();
    const bool conectado = BlueTooth().Conectado();
    GravaLog(conectado ? "BlueTooth Conectado!" : "BlueTooth Desconetado!");
    if (!conectado)
        return;
    // Adds to lista without clearing it. The "BTH:" prefix makes each entry a port string that
    // Conectar accepts.
    for (const auto& d : BlueTooth().Pareados())
        if (todos || IsPrinterDevice(d))
            lista << QStringLiteral("BTH:") + d.Nome;
}
