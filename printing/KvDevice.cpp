/*
 * Sends data to and reads it from a printer or similar device through a handler chosen from the
 * text of the port name. setPorta stores the name and deduces the type, setDeviceType points
 * fsDeviceAtivo at the matching handler, and Ativar connects it; Desativar ends the connection.
 * The handlers are created together with the device, so serial settings can be made while another
 * kind of port is selected. Handlers call back into their owner for the log and for the block size
 * and pause that EnviarEmBlocos applies.
 */
#include "printing/KvDevice.h"
#include "printing/KvDeviceBlueTooth.h"
#include "printing/KvDeviceHook.h"
#include "printing/KvDeviceLPT.h"
#include "printing/KvDeviceRaw.h"
#include "printing/KvDeviceSerial.h"
#include "printing/KvDeviceTCP.h"
#include "printing/KvDeviceWinUSB.h"

#include "printing/KvEspera.h"
#include "printing/KvLog.h"
#include "platform/Clock.h"

#include <QFile>

namespace {

// The function that lists printers is shared by every TKvDevice in the program. It is returned by
// reference so that setListaImpressoras can replace it, and created on first use so that no other
// static object can find it uninitialised.
TKvDevice::ListaImpressoras& listaImpressoras()
{
    static TKvDevice::ListaImpressoras f = &TKvDeviceRaw::ImpressorasSpooler;
    return f;
}

} // namespace

QString nomeDeviceType(TKvDeviceType t)
{
    // The enum value is the index, so the names must stay in the order of TKvDeviceType.
    static const char* const nomes[] = {"dtNenhum", "dtFile",  "dtSerial", "dtParallel", "dtTCP",
                                        "dtRawPrinter", "dtHook", "dtUSB", "dtBlueTooth"};
    return QString::fromLatin1(nomes[int(t)]);
}

// Makes raw device data readable in the log: printable ASCII stays, other bytes become a name or a
// decimal number in brackets. The bytes 27, 69 and 200 come out as [ESC]E[200].
QByteArray KvTraduzirBytes(const QByteArray& s)
{
    QByteArray r;
    r.reserve(s.size() + 16);
    for (char ch : s) {
        // Where char is signed, bytes above 127 would be negative; the cast makes them print as
        // 128 to 255.
        const uchar c = uchar(ch);
        if (c >= 32 && c <= 126) {
            r += ch;
            continue;
        }
        switch (c) {
        case 0: r += "[NUL]"; break;
        case 1: r += "[SOH]"; break;
        case 2: r += "[STX]"; break;
        case 3: r += "[ETX]"; break;
        case 5: r += "[ENQ]"; break;
        case 6: r += "[ACK]"; break;
        case 8: r += "[BS]"; break;
        case 9: r += "[TAB]"; break;
        case 10: r += "[LF]"; break;
        case 12: r += "[FF]"; break;
        case 13: r += "[CR]"; break;
        case 17: r += "[WAK]"; break;
        case 21: r += "[NAK]"; break;
        case 27: r += "[ESC]"; break;
        case 28: r += "[FS]"; break;
        case 29: r += "[GS]"; break;
        default: r += '[' + QByteArray::number(c) + ']'; break;
        }
    }
    return r;
}

// ---- TKvDeviceClass ----

TKvDeviceClass::TKvDeviceClass(TKvDevice* owner) : fpOwner(owner)
{
    // GravaLog and EnviarEmBlocos use the owner without a check, so a handler can't exist without
    // one.
    if (!owner)
        throw EKvDeviceError(QStringLiteral("Dono de TKvDeviceClass deve ser TKvDevice"));
}

void TKvDeviceClass::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    // The base class opens nothing; it logs the call and remembers the port. This is what lets a
    // NULL port be activated with no device behind it.
    GravaLog("   " + ClassName().toUtf8() + ".Conectar(" + APorta.toUtf8() + ", " +
             QByteArray::number(ATimeOutMilissegundos) + ")");
    fpPorta = APorta;
}

void TKvDeviceClass::Desconectar(bool IgnorarErros)
{
    GravaLog("   " + ClassName().toUtf8() + ".Desconectar(" + (IgnorarErros ? "True" : "False") + ")");
}

QByteArray TKvDeviceClass::LeString(int, int, const QByteArray&)
{
    // With no device there is nothing to read. LeByte and Limpar are built on this method, so here
    // they give 0 and return at once.
    return {};
}

uchar TKvDeviceClass::LeByte(int ATimeOutMilissegundos)
{
    const QByteArray r = LeString(ATimeOutMilissegundos, 1, {});
    // A 0 can mean either a time-out or a received zero byte; a caller that must tell them apart
    // needs LeString.
    return r.isEmpty() ? 0 : uchar(r[0]);
}

void TKvDeviceClass::Limpar()
{
    // Old input is thrown away until a read of 100 ms brings nothing.
    while (!LeString(100, 0, {}).isEmpty()) {
    }
}

void TKvDeviceClass::GravaLog(const QByteArray& texto, bool traduz) const
{
    fpOwner->GravaLog(texto, traduz);
}

// Cuts data into pieces of SendBytesCount bytes and passes them to write in order, for devices
// with small buffers. With a count of 400, 1000 bytes go out as 400, 400 and 200; a count of zero
// or less sends everything in one piece.
void TKvDeviceClass::EnviarEmBlocos(const QByteArray& data,
                                    const std::function<void(const QByteArray&)>& write) const
{
    const qsizetype tam = fpOwner->SendBytesCount > 0 ? fpOwner->SendBytesCount : data.size();
    const int intervalo = fpOwner->SendBytesInterval;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const QByteArray bloco = data.mid(pos, tam);
        GravaLog("  BytesToSend:" + QByteArray::number(bloco.size()));
        write(bloco);
        pos += bloco.size();
        // The pause follows the last block too, so the next send also starts after it.
        if (intervalo > 0) {
            GravaLog("  Sleep(" + QByteArray::number(intervalo) + ")");
            kvprint::pausa(intervalo);
        }
    }
}

// ---- TKvDevice ----

TKvDevice::TKvDevice()
    : fsDeviceNenhum(std::make_unique<TKvDeviceClass>(this)),
      fsDeviceSerial(std::make_unique<TKvDeviceSerial>(this)),
      fsDeviceTCP(std::make_unique<TKvDeviceTCP>(this)),
      fsDeviceLPT(std::make_unique<TKvDeviceLPT>(this)),
      fsDeviceHook(std::make_unique<TKvDeviceHook>(this)),
      fsDeviceRaw(std::make_unique<TKvDeviceRaw>(this)),
      fsDeviceWinUSB(std::make_unique<TKvDeviceWinUSB>(this)),
      fsDeviceBlueTooth(std::make_unique<TKvDeviceBlueTooth>(this))
{
    // fsDeviceAtivo owns nothing: it points at one of the handlers held by the unique_ptr members,
    // and it must be set before a method that uses it is called.
    fsDeviceAtivo = fsDeviceNenhum.get();
    SetDefaultValues();
}

TKvDevice::~TKvDevice()
{
    GravaLog("Destroy");
}

void TKvDevice::setListaImpressoras(ListaImpressoras f)
{
    // An empty function restores the spooler's list, so the stored function can be called without
    // a test.
    listaImpressoras() = f ? std::move(f) : &TKvDeviceRaw::ImpressorasSpooler;
}

QStringList TKvDevice::ImpressorasInstaladas()
{
    return listaImpressoras()();
}

TKvDeviceClass* TKvDevice::kindFor(TKvDeviceType t) const
{
    // Files and parallel ports share one handler. dtNenhum falls through to the base class, so the
    // result isn't null for the types listed.
    switch (t) {
    case dtFile:
    case dtParallel: return fsDeviceLPT.get();
    case dtSerial: return fsDeviceSerial.get();
    case dtTCP: return fsDeviceTCP.get();
    case dtRawPrinter: return fsDeviceRaw.get();
    case dtHook: return fsDeviceHook.get();
    case dtUSB: return fsDeviceWinUSB.get();
    case dtBlueTooth: return fsDeviceBlueTooth.get();
    case dtNenhum: break;
    }
    return fsDeviceNenhum.get();
}

void TKvDevice::SetDefaultValues()
{
    GravaLog("SetDefaultValues");
    DeviceSerial().ValoresPadroes();
    fsPosImp = QPoint(0, 0);
}

TKvDeviceSerial& TKvDevice::DeviceSerial() const
{
    // The constructor fills this slot with a TKvDeviceSerial, so the downcast needs no run-time
    // check. The accessors below rely on the same pairing of slot and class.
    return static_cast<TKvDeviceSerial&>(*fsDeviceSerial);
}

TKvDeviceWinUSB& TKvDevice::DeviceWinUSB() const
{
    return static_cast<TKvDeviceWinUSB&>(*fsDeviceWinUSB);
}

TKvDeviceBlueTooth& TKvDevice::DeviceBlueTooth() const
{
    return static_cast<TKvDeviceBlueTooth&>(*fsDeviceBlueTooth);
}

QSerialPort* TKvDevice::Serial() const
{
    return DeviceSerial().Serial();
}

TKvUSBWinDeviceAPI& TKvDevice::WinUSB() const
{
    return DeviceWinUSB().WinUSB();
}

// The serial settings are kept in the serial handler itself; this class holds no copy that could
// differ from it.
int TKvDevice::Baud() const { return DeviceSerial().Baud(); }
void TKvDevice::setBaud(int v) { DeviceSerial().setBaud(v); }
int TKvDevice::Data() const { return DeviceSerial().Data(); }
void TKvDevice::setData(int v) { DeviceSerial().setData(v); }
TKvSerialParity TKvDevice::Parity() const { return DeviceSerial().Parity(); }
void TKvDevice::setParity(TKvSerialParity v) { DeviceSerial().setParity(v); }
TKvSerialStop TKvDevice::Stop() const { return DeviceSerial().Stop(); }
void TKvDevice::setStop(TKvSerialStop v) { DeviceSerial().setStop(v); }
TKvHandShake TKvDevice::HandShake() const { return DeviceSerial().HandShake(); }
void TKvDevice::setHandShake(TKvHandShake v) { DeviceSerial().setHandShake(v); }
bool TKvDevice::SoftFlow() const { return DeviceSerial().SoftFlow(); }
void TKvDevice::setSoftFlow(bool v) { DeviceSerial().setSoftFlow(v); }
bool TKvDevice::HardFlow() const { return DeviceSerial().HardFlow(); }
void TKvDevice::setHardFlow(bool v) { DeviceSerial().setHardFlow(v); }

void TKvDevice::setParamsString(const QString& texto)
{
    DeviceSerial().setParamsString(texto);
}

void TKvDevice::setArqLOG(const QString& v)
{
    if (v == fsArqLOG)
        return;
    fsArqLOG = v;
    // The USB layer is given the same log file, so both write to one log.
    WinUSB().setLogFile(v);
}

int TKvDevice::MaxBandwidth() const
{
    return fsMaxBandwidth;
}

void TKvDevice::setMaxBandwidth(int v)
{
    fsMaxBandwidth = v;
    fsDeviceAtivo->setMaxSendBandwidth(v);
}

QString TKvDevice::NomeDocumento()
{
    // A blank name is replaced on reading, so setting one brings back the default.
    if (fsNomeDocumento.isEmpty())
        fsNomeDocumento = QStringLiteral("TKvDevice");
    return fsNomeDocumento;
}

void TKvDevice::setNomeDocumento(const QString& v)
{
    GravaLog("SetNomeDocumento(" + v.toUtf8() + ")");
    fsNomeDocumento = v.trimmed();
}

// Derives the type from the port text alone, without opening anything. The tests run from top to
// bottom and the first match wins, so their order is part of the rule.
TKvDeviceType TKvDevice::DeduzirTipoPorta(const QString& porta) const
{
    const QString u = porta.toUpper();
    TKvDeviceType t = dtNenhum;
    if (porta == u"*")
        t = dtRawPrinter;
    else if (u.startsWith(u"NULL"))
        t = dtNenhum;
    else if (u.startsWith(u"TCP:"))
        t = dtTCP;
    else if (u.startsWith(u"RAW:"))
        t = dtRawPrinter;
    else if (u.startsWith(u"BTH:"))
        t = dtBlueTooth;
    else if (u.endsWith(u".TXT"))
        t = dtFile;
    else if (u.startsWith(u"FILE:"))
        t = dtFile;
    else if (u.startsWith(u"LPT"))
        t = dtParallel;
    else if (u.startsWith(u"COM"))
        t = dtSerial;
    else if (porta.startsWith(u"\\\\.\\"))
        t = dtSerial;
    else if (u.startsWith(u"DLL"))
        t = dtHook;
    else if (u.startsWith(u"USB"))
        t = dtUSB;
    else if (porta.left(7).toLower() == u"\\\\?\\usb")
        t = dtUSB;
    else if (!porta.isEmpty() && listaImpressoras()().contains(porta, Qt::CaseInsensitive))
        t = dtRawPrinter;
    else if (porta.contains(u'\\'))
        t = dtFile;
    GravaLog("  " + nomeDeviceType(t).toUtf8());
    return t;
}

void TKvDevice::setPorta(const QString& porta)
{
    if (porta == fsPorta)
        return;
    GravaLog("SetPorta(" + porta.toUtf8() + ")");
    // The open connection belongs to the handler of the old port, so the port must be closed
    // first.
    if (fsAtivo)
        throw EKvDeviceError(QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    QString p = porta.trimmed();
    const QString u = p.toUpper();
    // LPT and COM names are stored in upper case; file paths and printer names keep their case,
    // which may matter.
    if (u.startsWith(u"LPT") || u.startsWith(u"COM"))
        p = u;
    // The port must be stored before the type is set, because setDeviceType checks the type
    // against fsPorta.
    fsPorta = p;
    setDeviceType(DeduzirTipoPorta(fsPorta));
}

void TKvDevice::setDeviceType(TKvDeviceType t)
{
    if (t == fsDeviceType)
        return;
    GravaLog("SetDeviceType(" + nomeDeviceType(t).toUtf8() + ")");
    // dtNenhum and dtParallel are accepted with any port. File and serial may stand in for each
    // other, so COM3 can be set to dtFile and then goes through the LPT handler. Other types must
    // equal the deduced one.
    if (t != dtNenhum && t != dtParallel) {
        const TKvDeviceType deduzido = DeduzirTipoPorta(fsPorta);
        const bool ok = (t == dtFile || t == dtSerial) ? (deduzido == dtFile || deduzido == dtSerial)
                                                       : deduzido == t;
        // The check comes before the assignments, so a refused type leaves the old type and
        // handler in place.
        if (!ok)
            throw EKvDeviceError(QStringLiteral("Tipo de dispositivo informado não condiz com o valor da Porta"));
    }
    fsDeviceType = t;
    fsDeviceAtivo = kindFor(t);
}

void TKvDevice::setTimeOutMilissegundos(int ms)
{
    if (ms == fsTimeOutMilissegundos)
        return;
    GravaLog("SetTimeOutMilissegundos(" + QByteArray::number(ms) + ")");
    fsTimeOutMilissegundos = ms;
    fsDeviceAtivo->setTimeOutMilissegundos(ms);
}

int TKvDevice::TimeOut() const
{
    // Whole seconds, rounded down but at least 1: 2500 ms reads as 2 and 500 ms as 1.
    return std::max(1, fsTimeOutMilissegundos / 1000);
}

void TKvDevice::setTimeOut(int segundos)
{
    // Zero and negative values become one second.
    const int s = segundos < 2 ? 1 : segundos;
    GravaLog("SetTimeOut(" + QByteArray::number(segundos) + ")");
    fsTimeOutMilissegundos = s * 1000;
    fsDeviceAtivo->setTimeOutMilissegundos(fsTimeOutMilissegundos);
}

void TKvDevice::Ativar()
{
    if (fsAtivo)
        return;
    GravaLog("Ativar - Porta " + nomeDeviceType(fsDeviceType).mid(2).toUtf8() + ": " + fsPorta.toUtf8());
    // dtNenhum alone doesn't tell a deliberate NULL port from an unrecognised name, so the text is
    // checked as well.
    if (fsPorta.isEmpty() || (fsDeviceType == dtNenhum && !fsPorta.toUpper().startsWith(u"NULL")))
        throw EKvDeviceError(QStringLiteral("Porta não definida"));
    fsDeviceAtivo->Conectar(fsPorta, fsTimeOutMilissegundos);
    // Set after Conectar returns: if it throws, the device stays inactive and Ativar can be tried
    // again.
    fsAtivo = true;
}

void TKvDevice::Desativar()
{
    if (!fsAtivo)
        return;
    GravaLog("Desativar");
    // True tells the handler to ignore errors, since the connection is being given up anyway.
    fsDeviceAtivo->Desconectar(true);
    fsAtivo = false;
}

void TKvDevice::EnviaString(const QByteArray& data)
{
    GravaLog("EnviaString(" + data + ")", true);
    fsDeviceAtivo->EnviaString(data);
}

void TKvDevice::EnviaByte(uchar b)
{
    GravaLog("EnviaByte(" + QByteArray::number(b) + ")");
    fsDeviceAtivo->EnviaByte(b);
}

QByteArray TKvDevice::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    // A time-out below 1 stands for the one configured on the device.
    const int ms = ATimeOutMilissegundos < 1 ? fsTimeOutMilissegundos : ATimeOutMilissegundos;
    GravaLog("LeString(" + QByteArray::number(ms) + ", " + QByteArray::number(NumBytes) + ", " + Terminador + ")",
             true);
    const QByteArray r = fsDeviceAtivo->LeString(ms, NumBytes, Terminador);
    GravaLog("  " + r, true);
    return r;
}

uchar TKvDevice::LeByte(int ATimeOutMilissegundos)
{
    const int ms = ATimeOutMilissegundos < 1 ? fsTimeOutMilissegundos : ATimeOutMilissegundos;
    GravaLog("LeByte(" + QByteArray::number(ms) + ")");
    const uchar b = fsDeviceAtivo->LeByte(ms);
    GravaLog("  " + QByteArray::number(b));
    return b;
}

void TKvDevice::Limpar()
{
    GravaLog("Limpar");
    fsDeviceAtivo->Limpar();
}

int TKvDevice::BytesParaLer()
{
    const int n = fsDeviceAtivo->BytesParaLer();
    GravaLog("BytesParaLer: " + QByteArray::number(n));
    return n;
}

bool TKvDevice::EmLinha(int ATimeOutSegundos)
{
    GravaLog("EmLinha(" + QByteArray::number(ATimeOutSegundos) + ")");
    // This argument is in seconds, unlike those of the reads; values below 1 count as one second.
    const bool r = fsDeviceAtivo->EmLinha(std::max(1, ATimeOutSegundos) * 1000);
    GravaLog(QByteArray("  ") + (r ? "True" : "False"));
    return r;
}

// Writes the settings as words separated by blanks. With OnlyException, values equal to the
// defaults are left out: a port at 19200 with the rest at its default gives "BAUD=19200".
QString TKvDevice::DeviceToString(bool OnlyException)
{
    // These three tables are indexed by the enum values and must keep their order.
    static const char paridades[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const stops[] = {"1", "1,5", "2"};
    static const char* const handshakes[] = {"", "XON/XOFF", "RTS/CTS", "DTR/DSR"};
    QStringList w;
    const bool todos = !OnlyException;
    const TKvDeviceSerial& s = DeviceSerial();
    if (todos || s.Baud() != 9600)
        w << QStringLiteral("BAUD=%1").arg(s.Baud());
    if (todos || s.Data() != 8)
        w << QStringLiteral("DATA=%1").arg(s.Data());
    if (todos || s.Parity() != pNone)
        w << QStringLiteral("PARITY=") + QChar::fromLatin1(paridades[int(s.Parity())]);
    if (todos || s.Stop() != s1)
        w << QStringLiteral("STOP=") + QString::fromLatin1(stops[int(s.Stop())]);
    if (todos || s.HandShake() != hsNenhum)
        w << QStringLiteral("HANDSHAKE=") + QString::fromLatin1(handshakes[int(s.HandShake())]);
    // The two flow flags are words without a value, so they appear only when on, even in the full
    // listing.
    if (s.HardFlow())
        w << QStringLiteral("HARDFLOW");
    if (s.SoftFlow())
        w << QStringLiteral("SOFTFLOW");
    if (todos || fsMaxBandwidth > 0)
        w << QStringLiteral("MAXBANDWIDTH=%1").arg(fsMaxBandwidth);
    if (todos || SendBytesCount > 0)
        w << QStringLiteral("SENDBYTESCOUNT=%1").arg(SendBytesCount);
    if (todos || SendBytesInterval > 0)
        w << QStringLiteral("SENDBYTESINTERVAL=%1").arg(SendBytesInterval);
    const QString texto = w.join(u' ').trimmed();
    GravaLog("  DeviceToString: " + texto.toUtf8());
    return texto;
}

void TKvDevice::DetectarTipoEProtocoloDispositivoUSB(int& TipoHardware, int& ProtocoloKv)
{
    // Cleared first, so a port that is neither serial nor USB reports protocol 0; TipoHardware
    // then keeps the caller's value.
    ProtocoloKv = 0;
    if (fsDeviceType == dtSerial || fsDeviceType == dtUSB)
        DeviceWinUSB().DetectarTipoEProtocoloDispositivoUSB(fsPorta, TipoHardware, ProtocoloKv);
}

bool TKvDevice::PedirPermissoesBlueTooth()
{
    GravaLog("PedirPermissoesBlueTooth");
    const bool r = fsDeviceBlueTooth->PedirPermissoes();
    GravaLog(QByteArray("  ") + (r ? "True" : "False"));
    return r;
}

void TKvDevice::AcharPortas(QStringList& lista)
{
    // The four searches fill the same list, so this order is the one the caller sees.
    AcharPortasUSB(lista);
    AcharPortasSeriais(lista, 64);
    AcharPortasRAW(lista);
    AcharPortasBlueTooth(lista, true);
}

void TKvDevice::AcharPortasUSB(QStringList& lista)
{
    DeviceWinUSB().AcharPortasUSB(lista);
}

void TKvDevice::AcharPortasSeriais(QStringList& lista, int UltimaPorta)
{
    DeviceSerial().AcharPortasSeriais(lista, UltimaPorta);
}

void TKvDevice::AcharPortasRAW(QStringList& lista)
{
    static_cast<TKvDeviceRaw&>(*fsDeviceRaw).AcharPortasRAW(lista);
}

void TKvDevice::AcharPortasBlueTooth(QStringList& lista, bool todos)
{
    DeviceBlueTooth().AcharPortasBlueTooth(lista, todos);
}

bool TKvDevice::PedirPermissoes()
{
    GravaLog("PedirPermissoes");
    const bool r = fsDeviceAtivo->PedirPermissoes();
    GravaLog(QByteArray("  ") + (r ? "True" : "False"));
    return r;
}

// Copies the communication settings and the hooks. The port, the device type, the time-out and the
// log file stay as they are, so a connection in use isn't redirected.
void TKvDevice::Assign(const TKvDevice& o)
{
    setBaud(o.Baud());
    setData(o.Data());
    setParity(o.Parity());
    setStop(o.Stop());
    // The setter is used here because it also informs the active handler.
    setMaxBandwidth(o.fsMaxBandwidth);
    SendBytesCount = o.SendBytesCount;
    SendBytesInterval = o.SendBytesInterval;
    setHandShake(o.HandShake());
    setSoftFlow(o.SoftFlow());
    setHardFlow(o.HardFlow());
    ProcessMessages = o.ProcessMessages;
    HookAtivar = o.HookAtivar;
    HookDesativar = o.HookDesativar;
    HookEnviaString = o.HookEnviaString;
    HookLeString = o.HookLeString;
}

void TKvDevice::ImprimePos(int Linha, int Coluna, const QByteArray& texto)
{
    if (texto.isEmpty() || Linha < 0 || Coluna < 0)
        return;
    QByteArray prefixo;
    // Paper doesn't move back, so a line above the current one means a new page.
    if (Linha < fsPosImp.x())
        Eject();
    while (fsPosImp.x() < Linha) {
        prefixo += '\n';
        fsPosImp.rx()++;
    }
    // A line feed is taken to keep the column, so going left needs a carriage return and a count
    // from 0.
    if (Coluna < fsPosImp.y()) {
        prefixo += '\r';
        fsPosImp.setY(0);
    }
    prefixo += QByteArray(Coluna - fsPosImp.y(), ' ');
    EnviaString(prefixo + texto);
    fsPosImp.setY(Coluna + int(texto.size()));
}

void TKvDevice::Eject()
{
    EnviaString(QByteArray(1, '\x0C'));
    // The form feed resets only the line; the column is kept, as after a line feed, and ImprimePos
    // corrects it.
    fsPosImp.setX(0);
}

void TKvDevice::GravaLog(const QByteArray& texto, bool traduz) const
{
    // Logging is off while no file is set, which also covers the calls made during construction.
    if (fsArqLOG.isEmpty())
        return;
    // With traduz the control bytes are spelled out, so printer data can't break the log's own
    // lines.
    const QByteArray linha = "-- " + kv::clock().now().toString(QStringLiteral("dd/MM hh:mm:ss:zzz")).toLatin1() +
                             " " + (traduz ? KvTraduzirBytes(texto) : texto) + "\r\n";
    kvprint::anexarLog(fsArqLOG, linha);
}
