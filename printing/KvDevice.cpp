#include "printing/KvDevice.h"
#include "printing/KvDeviceLPT.h"
#include "printing/KvDeviceTCP.h"

#include "printing/KvEspera.h"
#include "printing/KvLog.h"
#include "platform/Clock.h"

#include <QFile>
#include <QPrinterInfo>

namespace {

// Stand-in for the port kinds this station build does not drive yet
// (serial, spooler, vendor library, USB, Bluetooth): opening fails clearly.
class TKvDeviceIndisponivel : public TKvDeviceClass {
public:
    TKvDeviceIndisponivel(TKvDevice* owner, TKvDeviceType tipo) : TKvDeviceClass(owner), tipo_(tipo) {}
    QString ClassName() const override { return QStringLiteral("TKvDevice") + nomeDeviceType(tipo_).mid(2); }
    void Conectar(const QString& APorta, int ms) override
    {
        TKvDeviceClass::Conectar(APorta, ms);
        DoException(EKvDeviceError(QStringLiteral("Porta do tipo %1 não suportada nesta estação: %2")
                                       .arg(nomeDeviceType(tipo_).mid(2), APorta)));
    }
    void EnviaString(const QByteArray&) override
    {
        DoException(EKvDeviceError(QStringLiteral("Porta não conectada: %1").arg(fpPorta)));
    }

private:
    TKvDeviceType tipo_;
};

TKvDevice::ListaImpressoras& listaImpressoras()
{
    static TKvDevice::ListaImpressoras f = [] { return QPrinterInfo::availablePrinterNames(); };
    return f;
}

} // namespace

QString nomeDeviceType(TKvDeviceType t)
{
    static const char* const nomes[] = {"dtNenhum", "dtFile",  "dtSerial", "dtParallel", "dtTCP",
                                        "dtRawPrinter", "dtHook", "dtUSB", "dtBlueTooth"};
    return QString::fromLatin1(nomes[int(t)]);
}

QByteArray KvTraduzirBytes(const QByteArray& s)
{
    QByteArray r;
    r.reserve(s.size() + 16);
    for (char ch : s) {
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
    if (!owner)
        throw EKvDeviceError(QStringLiteral("Dono de TKvDeviceClass deve ser TKvDevice"));
}

void TKvDeviceClass::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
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
    return {};
}

uchar TKvDeviceClass::LeByte(int ATimeOutMilissegundos)
{
    const QByteArray r = LeString(ATimeOutMilissegundos, 1, {});
    return r.isEmpty() ? 0 : uchar(r[0]);
}

void TKvDeviceClass::Limpar()
{
    while (!LeString(100, 0, {}).isEmpty()) {
    }
}

void TKvDeviceClass::GravaLog(const QByteArray& texto, bool traduz) const
{
    fpOwner->GravaLog(texto, traduz);
}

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
        if (intervalo > 0) {
            GravaLog("  Sleep(" + QByteArray::number(intervalo) + ")");
            kvprint::pausa(intervalo);
        }
    }
}

// ---- TKvDevice ----

TKvDevice::TKvDevice()
    : fsDeviceNenhum(std::make_unique<TKvDeviceClass>(this)),
      fsDeviceSerial(std::make_unique<TKvDeviceIndisponivel>(this, dtSerial)),
      fsDeviceTCP(std::make_unique<TKvDeviceTCP>(this)),
      fsDeviceLPT(std::make_unique<TKvDeviceLPT>(this)),
      fsDeviceHook(std::make_unique<TKvDeviceIndisponivel>(this, dtHook)),
      fsDeviceRaw(std::make_unique<TKvDeviceIndisponivel>(this, dtRawPrinter)),
      fsDeviceWinUSB(std::make_unique<TKvDeviceIndisponivel>(this, dtUSB)),
      fsDeviceBlueTooth(std::make_unique<TKvDeviceIndisponivel>(this, dtBlueTooth))
{
    fsDeviceAtivo = fsDeviceNenhum.get();
    SetDefaultValues();
}

TKvDevice::~TKvDevice()
{
    GravaLog("Destroy");
}

void TKvDevice::setListaImpressoras(ListaImpressoras f)
{
    listaImpressoras() = f ? std::move(f) : [] { return QPrinterInfo::availablePrinterNames(); };
}

TKvDeviceClass* TKvDevice::kindFor(TKvDeviceType t) const
{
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
    Baud = 9600;
    Data = 8;
    Parity = pNone;
    Stop = s1;
    HandShake = hsNenhum;
    SoftFlow = false;
    HardFlow = false;
    fsPosImp = QPoint(0, 0);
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
    if (fsNomeDocumento.isEmpty())
        fsNomeDocumento = QStringLiteral("TKvDevice");
    return fsNomeDocumento;
}

void TKvDevice::setNomeDocumento(const QString& v)
{
    GravaLog("SetNomeDocumento(" + v.toUtf8() + ")");
    fsNomeDocumento = v.trimmed();
}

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
    if (fsAtivo)
        throw EKvDeviceError(QStringLiteral("Não é possível mudar a Porta com o Dispositivo Ativo"));
    QString p = porta.trimmed();
    const QString u = p.toUpper();
    if (u.startsWith(u"LPT") || u.startsWith(u"COM"))
        p = u;
    fsPorta = p;
    setDeviceType(DeduzirTipoPorta(fsPorta));
}

void TKvDevice::setDeviceType(TKvDeviceType t)
{
    if (t == fsDeviceType)
        return;
    GravaLog("SetDeviceType(" + nomeDeviceType(t).toUtf8() + ")");
    if (t != dtNenhum && t != dtParallel) {
        const TKvDeviceType deduzido = DeduzirTipoPorta(fsPorta);
        const bool ok = (t == dtFile || t == dtSerial) ? (deduzido == dtFile || deduzido == dtSerial)
                                                       : deduzido == t;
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
    return std::max(1, fsTimeOutMilissegundos / 1000);
}

void TKvDevice::setTimeOut(int segundos)
{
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
    if (fsPorta.isEmpty() || (fsDeviceType == dtNenhum && !fsPorta.toUpper().startsWith(u"NULL")))
        throw EKvDeviceError(QStringLiteral("Porta não definida"));
    fsDeviceAtivo->Conectar(fsPorta, fsTimeOutMilissegundos);
    fsAtivo = true;
}

void TKvDevice::Desativar()
{
    if (!fsAtivo)
        return;
    GravaLog("Desativar");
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
    const bool r = fsDeviceAtivo->EmLinha(std::max(1, ATimeOutSegundos) * 1000);
    GravaLog(QByteArray("  ") + (r ? "True" : "False"));
    return r;
}

QString TKvDevice::DeviceToString(bool OnlyException)
{
    static const char paridades[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const stops[] = {"1", "1,5", "2"};
    static const char* const handshakes[] = {"", "XON/XOFF", "RTS/CTS", "DTR/DSR"};
    QStringList w;
    const bool todos = !OnlyException;
    if (todos || Baud != 9600)
        w << QStringLiteral("BAUD=%1").arg(Baud);
    if (todos || Data != 8)
        w << QStringLiteral("DATA=%1").arg(Data);
    if (todos || Parity != pNone)
        w << QStringLiteral("PARITY=") + QChar::fromLatin1(paridades[int(Parity)]);
    if (todos || Stop != s1)
        w << QStringLiteral("STOP=") + QString::fromLatin1(stops[int(Stop)]);
    if (todos || HandShake != hsNenhum)
        w << QStringLiteral("HANDSHAKE=") + QString::fromLatin1(handshakes[int(HandShake)]);
    if (HardFlow)
        w << QStringLiteral("HARDFLOW");
    if (SoftFlow)
        w << QStringLiteral("SOFTFLOW");
    if (todos || fsMaxBandwidth > 0)
        w << QStringLiteral("MAXBANDWIDTH=%1").arg(fsMaxBandwidth);
    if (todos || SendBytesCount > 0)
        w << QStringLiteral("SENDBYTESCOUNT=%1").arg(SendBytesCount);
    if (todos || SendBytesInterval > 0)
        w << QStringLiteral("SENDBYTESINTERVAL=%1").arg(SendBytesInterval);
    const QString s = w.join(u' ').trimmed();
    GravaLog("  DeviceToString: " + s.toUtf8());
    return s;
}

void TKvDevice::DetectarTipoEProtocoloDispositivoUSB(int& TipoHardware, int& ProtocoloKv)
{
    // USB equipment detection belongs to the USB kind; without it the
    // configured kind and model stand.
    (void)TipoHardware;
    ProtocoloKv = 0;
}

bool TKvDevice::PedirPermissoes()
{
    GravaLog("PedirPermissoes");
    const bool r = fsDeviceAtivo->PedirPermissoes();
    GravaLog(QByteArray("  ") + (r ? "True" : "False"));
    return r;
}

void TKvDevice::Assign(const TKvDevice& o)
{
    Baud = o.Baud;
    Data = o.Data;
    Parity = o.Parity;
    Stop = o.Stop;
    setMaxBandwidth(o.fsMaxBandwidth);
    SendBytesCount = o.SendBytesCount;
    SendBytesInterval = o.SendBytesInterval;
    HandShake = o.HandShake;
    SoftFlow = o.SoftFlow;
    HardFlow = o.HardFlow;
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
    if (Linha < fsPosImp.x())
        Eject();
    while (fsPosImp.x() < Linha) {
        prefixo += '\n';
        fsPosImp.rx()++;
    }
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
    fsPosImp.setX(0);
}

void TKvDevice::GravaLog(const QByteArray& texto, bool traduz) const
{
    if (fsArqLOG.isEmpty())
        return;
    const QByteArray linha = "-- " + kv::clock().now().toString(QStringLiteral("dd/MM hh:mm:ss:zzz")).toLatin1() +
                             " " + (traduz ? KvTraduzirBytes(texto) : texto) + "\r\n";
    kvprint::anexarLog(fsArqLOG, linha);
}
