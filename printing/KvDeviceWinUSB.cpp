/*
 * Finds USB printers, names them from a vendor and product catalogue, and moves bytes to and from
 * the one that is open. A scan turns the backend's interface paths into list entries, and each
 * entry looks up its catalogue data only when first asked. Connect picks an entry by name, or
 * takes a raw path, and opens it on the backend; sending and receiving packets need that open
 * state. Bytes read beyond what a caller asked for wait in FInternalBuffer for the next counted or
 * terminated read. TKvDeviceWinUSB puts all this behind the general device interface.
 */
#include "printing/KvDeviceWinUSB.h"

#include "printing/KvEspera.h"
#include "printing/KvLog.h"
#include "platform/Clock.h"
#include "platform/StationPaths.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Upper limit in bytes for one backend read, not an amount that has to arrive.
constexpr int kTamPacote = 1024;

// An empty string passes, since no character fails the test; callers that need digits must check
// the length themselves.
bool ehHex(const QString& s)
{
    for (QChar c : s)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    return true;
}

QString codigoHex(int codigo)
{
    // The unsigned cast shows negative codes as eight two's complement digits: -7 becomes
    // FFFFFFF9.
    return QStringLiteral("%1").arg(quint32(codigo), 8, 16, QLatin1Char('0')).toUpper();
}

// Joins with a comma only when both sides have text, so "Epson" and "TM-T20" give "Epson, TM-T20",
// while a blank side leaves the other one alone.
QString juntar(const QString& a, const QString& b)
{
    if (b.trimmed().isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    return a + QStringLiteral(", ") + b;
}

void verificarHex(const char* campo, const QString& v)
{
    if (!ehHex(v))
        throw EKvDeviceError(QStringLiteral("%1 inválido [%2]").arg(QString::fromLatin1(campo), v));
}

} // namespace

// ---- catalogue ----

QByteArray TKvUSBIDDataBase::CatalogoInterno()
{
    // The kind is the numeric value of TKvUSBHardwareType, so reordering that enum changes what
    // these lines mean. Trailing fields may be missing and then read as 0. A comma inside a
    // description means that it already carries a brand, which CatalogName relies on to avoid
    // putting the vendor in front.
    return QByteArrayLiteral(
        "; Known USB equipment: [Vendors] names the makers; one section per maker\r\n"
        "; lists its products as description;kind;protocol\r\n"
        "[Vendors]\r\n"
        "0483=STMicroelectronics\r\n"
        "04b8=Epson\r\n"
        "0525=PLX Technology\r\n"
        "067b=Prolific\r\n"
        "0a5f=Zebra\r\n"
        "0b1b=Bematech\r\n"
        "0dd4=Custom\r\n"
        "0fe6=Sospita\r\n"
        "154f=Shandong New\r\n"
        "1753=Gertec\r\n"
        "1cbe=Texas Instruments\r\n"
        "1c8a=Shin Heung\r\n"
        "20d1=Dascom\r\n"
        "23b8=Daruma\r\n"
        "2d84=Zhuhai J-Speed\r\n"
        "3036=Control iD\r\n"
        "324f=Sunmi\r\n"
        "[0483]\r\n5742=Tec Toy,Q4;1;10\r\n5743=Tanca,TP-550;1;10\r\n"
        "[04b8]\r\n0202=USB Controller;0;1\r\n0e03=TM-T20;1;1\r\n0e27=TM-T20X;1;1\r\n"
        "[0525]\r\na4a7=Tanca, TS-1000;3;2\r\n"
        "[067b]\r\n2303=USB-to-Serial Comm Port;0\r\n"
        "[0a5f]\r\n00d3=GC420t;2;0\r\n"
        "[0b1b]\r\n0003=MP-4200 TH;1;0\r\n0006=MP-5100 TH;1;2\r\n0007=MP-2800 TH;1;1\r\n"
        "[0dd4]\r\n018e=Q3X;1;7\r\n818e=Q3X;1;7\r\n"
        "[0fe6]\r\n811e=Tanca, TP-650;1;10\r\n"
        "[154f]\r\n1000=Elgin, L42;2;0\r\n1300=Sunmi, NT210;1;0\r\n"
        "[1cbe]\r\n0002=Dimep, D-Print 250;1;1\r\n"
        "[1c8a]\r\n3001=Sweda, SI-300S;1;1\r\n3002=Sweda, SI-300S;1;1\r\n"
        "[1753]\r\n0b00=G250\r\n"
        "[20d1]\r\n0700=Elgin, L42 PRO;2;0\r\n7007=Elgin, I7;1;1\r\n7008=Elgin, I9;1;1\r\n"
        "[2d84]\r\n7589=Elgin, L42DT;2;0\r\n71a9=Tanca, TLP-300;2;0\r\n"
        "[23b8]\r\n0005=DR800;1;3\r\n"
        "[3036]\r\n0001=Print iD;1;1\r\n"
        "[324f]\r\n00d2=NT312;1;12\r\n");
}

// Nothing is read here; the first FindDeviceByID loads the catalogue.
TKvUSBIDDataBase::TKvUSBIDDataBase(const QString& fileName, const QString& resourceName)
    : FFileName(fileName.isEmpty() ? kv::stationPath(QStringLiteral("KvUSBID.ini")) : fileName),
      FResourceName(resourceName.isEmpty() ? QStringLiteral("KvUSBID") : resourceName)
{
}

void TKvUSBIDDataBase::setFileName(const QString& nome)
{
    if (nome == FFileName)
        return;
    // Checked before the assignment, so a missing file throws and leaves the old name and
    // catalogue in place. An empty name is accepted and makes Load use the built-in text.
    if (!nome.isEmpty() && !QFile::exists(nome))
        throw EKvDeviceError(QStringLiteral("Arquivo: %1 não encontrado").arg(nome));
    FFileName = nome;
    Load();
}

void TKvUSBIDDataBase::Clear()
{
    FIni.clear();
    FLoaded = false;
}

// Sections and keys are stored in lower case, which lets valor ignore case by lowering what it is
// asked for. Trimming each line also removes the carriage return left by the split on newline.
void TKvUSBIDDataBase::lerTexto(const QByteArray& texto)
{
    QString secao;
    for (const QByteArray& bruta : texto.split('\n')) {
        const QString linha = QString::fromUtf8(bruta).trimmed();
        if (linha.isEmpty() || linha.startsWith(u';'))
            continue;
        if (linha.startsWith(u'[') && linha.endsWith(u']')) {
            secao = linha.mid(1, linha.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype igual = linha.indexOf(u'=');
        // Drops lines without "=" (index -1), lines with an empty key (index 0) and entries that
        // come before the first section.
        if (igual <= 0 || secao.isEmpty())
            continue;
        auto& chaves = FIni[secao];
        const QString chave = linha.left(igual).trimmed().toLower();
        // The first definition of a key wins; later duplicates are ignored.
        if (!chaves.contains(chave))
            chaves.insert(chave, linha.mid(igual + 1).trimmed());
    }
}

// A readable file replaces the built-in catalogue as a whole, with no merging of the two. If the
// file is absent or can't be opened, the built-in text is used, so the result is true either way.
bool TKvUSBIDDataBase::Load()
{
    Clear();
    QFile f(FFileName);
    if (!FFileName.isEmpty() && f.exists() && f.open(QIODevice::ReadOnly))
        lerTexto(f.readAll());
    else
        lerTexto(CatalogoInterno());
    FLoaded = true;
    return true;
}

QString TKvUSBIDDataBase::valor(const QString& secao, const QString& chave) const
{
    // A missing section or key gives an empty string through the hash defaults, and the const
    // lookup adds no entry.
    return FIni.value(secao.toLower()).value(chave.toLower());
}

// Vendor 04b8 with product 0e03 gives "Epson", "TM-T20", htPOSPrinter and protocol 1. The result
// is also true when only the vendor is known, in which case the model is empty and the kind stays
// htUnknown.
bool TKvUSBIDDataBase::FindDeviceByID(const QString& vendorID, const QString& productID, TKvUSBHardwareType& kind,
                                      int& protocol, QString& model, QString& vendorName)
{
    // The outputs are reset before the checks that may throw, so a caller never keeps values from
    // an earlier lookup.
    kind = htUnknown;
    protocol = 0;
    model.clear();
    vendorName.clear();
    verificarHex("VendorID", vendorID);
    verificarHex("ProductID", productID);
    if (!FLoaded)
        Load();
    vendorName = valor(QStringLiteral("Vendors"), vendorID);
    const QString produto = valor(vendorID, productID);
    // Reading with value() yields an empty string for an absent field, which toInt turns into 0;
    // "G250" alone therefore has kind 0 and protocol 0.
    const QStringList campos = produto.split(u';');
    model = campos.value(0);
    const int k = campos.value(1).trimmed().toInt();
    // The range test keeps a number from an edited file from becoming an enum value that doesn't
    // exist.
    kind = (k >= htUnknown && k <= htFiscal) ? TKvUSBHardwareType(k) : htUnknown;
    protocol = campos.value(2).trimmed().toInt();
    return !vendorName.isEmpty() || !produto.isEmpty();
}

// ---- devices ----

QString KvPortaMarcadorCOM(const QString& nome)
{
    // Captures the name without its parentheses: "Serial (COM3)" gives "COM3". Being static, the
    // expression is built only once.
    static const QRegularExpression re(QStringLiteral("\\((COM\\d+)\\)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(nome);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString KvNormalizarNomeUSB(const QString& nome)
{
    const QString porta = KvPortaMarcadorCOM(nome);
    if (porta.isEmpty())
        return nome;
    QString r = nome;
    return r.replace(porta, QStringLiteral("VCOM"));
}

TKvUSBWinDevice::TKvUSBWinDevice(TKvUSBWinDeviceList* owner) : FOwner(owner) {}

// FOwner is kept, because later catalogue lookups still go through the list.
void TKvUSBWinDevice::Clear()
{
    FrendlyName.clear();
    HardwareID.clear();
    DeviceInterface.clear();
    USBPort.clear();
    FClassGUID.clear();
    FGUID.clear();
    FProductID.clear();
    FVendorID.clear();
    FProductModel.clear();
    FVendorName.clear();
    FDeviceKind = htUnknown;
    FKvProtocol = 0;
    FDescriptionsLoaded = false;
}

// Stored in lower case after the hex check; a bad value throws and leaves the old ID. Each
// accepted change drops the cached catalogue data, since it belonged to the previous ID pair.
void TKvUSBWinDevice::setVendorID(const QString& v)
{
    if (v == FVendorID)
        return;
    verificarHex("VendorID", v);
    FVendorID = v.toLower();
    FDescriptionsLoaded = false;
}

void TKvUSBWinDevice::setProductID(const QString& v)
{
    if (v == FProductID)
        return;
    verificarHex("ProductID", v);
    FProductID = v.toLower();
    FDescriptionsLoaded = false;
}

// The getters for kind, protocol, model and vendor call this first, so the catalogue is searched
// once per ID pair. The flag is set after the lookup, so one that throws is tried again next time.
// It reads through FOwner, so the list must outlive the device.
void TKvUSBWinDevice::carregarDescricoes()
{
    if (FDescriptionsLoaded)
        return;
    FOwner->DataBase().FindDeviceByID(FVendorID, FProductID, FDeviceKind, FKvProtocol, FProductModel, FVendorName);
    FDescriptionsLoaded = true;
}

TKvUSBHardwareType TKvUSBWinDevice::DeviceKind()
{
    carregarDescricoes();
    return FDeviceKind;
}

int TKvUSBWinDevice::KvProtocol()
{
    carregarDescricoes();
    return FKvProtocol;
}

QString TKvUSBWinDevice::ProductModel()
{
    carregarDescricoes();
    return FProductModel;
}

QString TKvUSBWinDevice::VendorName()
{
    carregarDescricoes();
    return FVendorName;
}

// With a vendor but no model the result is the vendor alone. With neither, it is the two IDs, such
// as "1234, abcd", a shape that DisplayName recognises.
QString TKvUSBWinDevice::CatalogName()
{
    carregarDescricoes();
    const QString inicio = FProductModel.contains(u',') ? QString() : FVendorName;
    QString r = juntar(inicio, FProductModel);
    if (r.isEmpty())
        r = FVendorID + QStringLiteral(", ") + FProductID;
    return r;
}

QString TKvUSBWinDevice::DisplayName()
{
    const QString nome = CatalogName();
    const qsizetype virgula = nome.indexOf(u',');
    if (FrendlyName.isEmpty() || virgula < 0)
        return nome;
    const QString antes = nome.left(virgula).trimmed();
    const QString depois = nome.mid(virgula + 1).trimmed();
    // The system's name is preferred when the catalogue had only the ID pair (comma at position 4,
    // hex on both sides), or when that name already starts with the brand: "Elgin I9 USB" replaces
    // "Elgin, I9". The brand comparison is case sensitive.
    if ((virgula == 4 && ehHex(antes) && ehHex(depois)) || FrendlyName.startsWith(antes))
        return FrendlyName;
    return nome;
}

// Items are held by pointer, so the returned reference stays valid while the list grows; it ends
// when that item is deleted or the list is cleared.
TKvUSBWinDevice& TKvUSBWinDeviceList::New()
{
    FItens.push_back(std::make_unique<TKvUSBWinDevice>(this));
    return *FItens.back();
}

// The index must be valid. Later items move down by one, which a loop over the list has to allow
// for.
void TKvUSBWinDeviceList::Delete(int i)
{
    FItens.erase(FItens.begin() + i);
}

int TKvUSBWinDeviceList::FindDeviceByGUID(const QString& guid) const
{
    if (FItens.empty() || guid.trimmed().isEmpty())
        return -1;
    // Lowered because setGUID stores its value in lower case.
    const QString g = guid.toLower();
    for (int i = 0; i < Count(); ++i)
        if ((*this)[i].GUID() == g)
            return i;
    return -1;
}

// An empty description picks the first device. Otherwise the description is matched as a prefix,
// ignoring case: "epson" finds "Epson, TM-T20" because the display name is first cut to five
// characters. The first match in list order wins.
int TKvUSBWinDeviceList::FindDeviceByDescription(const QString& descricao) const
{
    if (FItens.empty())
        return -1;
    if (descricao.isEmpty())
        return 0;
    const QString alvo = KvNormalizarNomeUSB(descricao).toUpper();
    for (int i = 0; i < Count(); ++i)
        if (KvNormalizarNomeUSB((*this)[i].DisplayName().left(descricao.size())).toUpper() == alvo)
            return i;
    return -1;
}

// ---- device API ----

TKvUSBWinDeviceAPI::TKvUSBWinDeviceAPI() = default;

// Calls the backend directly rather than Close, which may throw and must not do so from a
// destructor.
TKvUSBWinDeviceAPI::~TKvUSBWinDeviceAPI()
{
    if (FAberto && FBackend)
        FBackend->Fechar();
}

void TKvUSBWinDeviceAPI::setBackend(std::unique_ptr<KvUsbBackend> b)
{
    // The open device belongs to the old backend, so it is closed and the open state reset before
    // the swap. Passing null makes the next Backend() call create the libusb one.
    if (FAberto && FBackend)
        FBackend->Fechar();
    FAberto = false;
    FInterfaceName.clear();
    FBackend = std::move(b);
}

KvUsbBackend& TKvUSBWinDeviceAPI::Backend()
{
    if (!FBackend)
        FBackend = KvCriarUsbBackendLibusb();
    return *FBackend;
}

void TKvUSBWinDeviceAPI::DoLog(const QByteArray& texto, bool traduz, bool horario)
{
    const QByteArray t = traduz ? KvTraduzirBytes(texto) : texto;
    bool tratado = false;
    if (OnLog)
        OnLog(QString::fromUtf8(t), tratado);
    // The OnLog handler sees the text first and can set tratado to keep it out of the file.
    if (tratado || FLogFile.isEmpty())
        return;
    QByteArray linha = "-- ";
    if (horario)
        linha += kv::clock().now().toString(QStringLiteral("dd/MM hh:mm:ss:zzz")).toLatin1() + " - ";
    kvprint::anexarLog(FLogFile, linha + t + "\r\n");
}

// Appends to the list without clearing it, so several classes can be gathered in one list. From a
// path holding "vid_04b8&pid_0e03" it takes the four characters after each marker, "04b8" and
// "0e03". Entries without both markers are skipped.
int TKvUSBWinDeviceAPI::FindUSBDevicesByGUID(const QString& classeInterface, TKvUSBWinDeviceList& lista,
                                             const QString& sufixo)
{
    int n = 0;
    for (const KvUsbInfo& info : Backend().Dispositivos(classeInterface)) {
        QString caminho = info.Caminho;
        // Cut at an embedded NUL, otherwise the suffix would be added after it.
        if (const qsizetype z = caminho.indexOf(QChar(0)); z >= 0)
            caminho.truncate(z);
        caminho = caminho.trimmed();
        const QString baixo = caminho.toLower();
        const qsizetype v = baixo.indexOf(u"vid_");
        const qsizetype p = baixo.indexOf(u"pid_");
        if (v < 0 || p < 0)
            continue;
        const QString vid = baixo.mid(v + 4, 4);
        const QString pid = baixo.mid(p + 4, 4);
        // Tested here because the ID setters throw on non-hex text, and one odd entry must not end
        // the whole scan.
        if (!ehHex(vid) || !ehHex(pid))
            continue;
        TKvUSBWinDevice& d = lista.New();
        d.setVendorID(vid);
        d.setProductID(pid);
        d.setClassGUID(classeInterface);
        d.DeviceInterface = caminho + sufixo;
        d.USBPort = info.Local;
        d.setGUID(info.ClasseSetup);
        d.FrendlyName = info.NomeAmigavel;
        d.HardwareID = info.HardwareID;
        ++n;
    }
    return n;
}

int TKvUSBWinDeviceAPI::FindUSBKnownDevices(TKvUSBWinDeviceList& lista)
{
    const int inicio = lista.Count();
    FindUSBDevicesByGUID(KvUsbClasses::TodosUSB, lista);
    // Only entries added by this scan are filtered; those already in the list stay and serve for
    // the duplicate test. A new one is kept if its kind fits the filter, its vendor is in the
    // catalogue and no earlier entry has the same GUID.
    int i = inicio;
    while (i < lista.Count()) {
        TKvUSBWinDevice& d = lista[i];
        bool manter = (FHardwareType == htUnknown || FHardwareType == d.DeviceKind()) && !d.VendorName().isEmpty();
        for (int j = 0; manter && j < i; ++j)
            if (lista[j].GUID() == d.GUID())
                manter = false;
        // After a deletion the index stays put, because the next item has moved into that
        // position.
        if (manter)
            ++i;
        else
            lista.Delete(i);
    }
    return lista.Count() - inicio;
}

// A null list means the object's own FDeviceList; either way the list is emptied first. The
// known-device scan must come last, since it drops what the earlier scans already found.
int TKvUSBWinDeviceAPI::FindUSBPrinters(TKvUSBWinDeviceList* lista)
{
    TKvUSBWinDeviceList& l = lista ? *lista : FDeviceList;
    l.Clear();
    int n = FindUSBDevicesByGUID(KvUsbClasses::Impressao, l);
    n += FindUSBDevicesByGUID(KvUsbClasses::Portas, l);
    n += FindUSBDevicesByGUID(KvUsbClasses::Impressoras, l);
    n += FindUSBDevicesByGUID(KvUsbClasses::EpsonTM, l, QStringLiteral("\\TM"));
    n += FindUSBKnownDevices(l);
    return n;
}

void TKvUSBWinDeviceAPI::setDeviceIndex(int i)
{
    if (i >= FDeviceList.Count())
        throw EKvDeviceError(QStringLiteral("Dispositivo USB num: %1 não existe").arg(i));
    if (i < 0)
        i = -1;
    // Closing comes before the new index is stored, so if Close throws, the old selection remains.
    if (i != FDeviceIndex)
        Close();
    FDeviceIndex = i;
}

// "USB:Epson" selects by description and "USB" alone takes the first device. Text starting with
// two backslashes is used as the interface path itself. The device list is scanned only if empty,
// so later connections reuse the entries already found.
void TKvUSBWinDeviceAPI::Connect(const QString& porta)
{
    Close();
    QString resto = porta.trimmed();
    // Drops the prefix together with the one separator character after it.
    if (resto.startsWith(u"USB", Qt::CaseInsensitive))
        resto = resto.mid(4);
    if (FDeviceList.Count() == 0)
        FindUSBPrinters();

    QString caminho;
    if (resto.startsWith(u"\\\\")) {
        // A raw path has no list entry behind it, so no index is selected.
        FDeviceIndex = -1;
        caminho = resto;
    } else {
        int idx = -1;
        if (!resto.isEmpty()) {
            idx = FDeviceList.FindDeviceByDescription(resto);
            if (idx < 0)
                throw EKvDeviceError(QStringLiteral("Erro, dispositivo [%1] não encontrado").arg(porta));
        } else {
            if (FDeviceList.Count() == 0)
                throw EKvDeviceError(QStringLiteral("Nenhum dispositivo USB encontrado"));
            idx = 0;
        }
        FDeviceIndex = idx;
        caminho = FDeviceList[idx].DeviceInterface;
    }
    const int erro = Backend().Abrir(caminho);
    if (erro != 0)
        throw EKvDeviceError(QStringLiteral("Erro %1 ao abrir o Porta USB %2").arg(codigoHex(erro), porta));
    // Reached only after a successful open; on failure the object stays closed, as Close left it.
    FAberto = true;
    FInterfaceName = porta;
    // Bytes left over from an earlier connection must not show up as an answer from this one.
    FInternalBuffer.clear();
}

void TKvUSBWinDeviceAPI::Close()
{
    if (!FAberto)
        return;
    // Copied for the error message, because the member is cleared before the throw. With the state
    // reset first, a failed close still leaves the object closed and a second call does nothing.
    const QString porta = FInterfaceName;
    const int erro = Backend().Fechar();
    FAberto = false;
    FInterfaceName.clear();
    FInternalBuffer.clear();
    if (erro != 0)
        throw EKvDeviceError(QStringLiteral("Erro %1 ao fechar a Porta USB %2").arg(codigoHex(erro), porta));
}

void TKvUSBWinDeviceAPI::verificarAberto() const
{
    if (!FAberto)
        throw EKvDeviceError(QStringLiteral("Dispositivo USB não está aberto"));
}

// Does nothing but log when closed, unlike the transfers, which throw.
void TKvUSBWinDeviceAPI::Purge()
{
    DoLog("Purge");
    if (!FAberto)
        return;
    DoLog("  RX");
    DoLog("  TX");
    Backend().Abortar();
    FInternalBuffer.clear();
}

// Returns only when every byte was taken; any other outcome throws. A timeout of zero or less
// stands for FTimeOut.
int TKvUSBWinDeviceAPI::SendData(const QByteArray& dados, int ms)
{
    verificarAberto();
    if (ms <= 0)
        ms = FTimeOut;
    int enviados = 0;
    const int erro = Backend().Escrever(dados, ms, enviados);
    if (erro == KvUsbBackend::ErroTimeOut) {
        // The pending transfer is cancelled before the timeout is reported.
        Backend().Abortar();
        throw EKvDeviceError(QStringLiteral("Erro %1, ao enviar %2 bytes para USB").arg(QStringLiteral("TimeOut")).arg(dados.size()));
    }
    if (erro != 0)
        throw EKvDeviceError(QStringLiteral("Erro %1, ao enviar %2 bytes para USB").arg(codigoHex(erro)).arg(dados.size()));
    if (enviados != dados.size())
        // A short write that the layer did not flag is still a lost receipt part.
        throw EKvDeviceError(QStringLiteral("Erro %1, ao enviar %2 bytes para USB").arg(QStringLiteral("TimeOut")).arg(dados.size()));
    return enviados;
}

// Returns as soon as a read brings data. Timeouts and read errors don't throw but end the wait, so
// an empty result means that nothing arrived. It neither reads nor fills FInternalBuffer.
QByteArray TKvUSBWinDeviceAPI::ReceivePacket(int ms)
{
    verificarAberto();
    if (ms <= 0)
        ms = FTimeOut;
    DoLog("ReceivePacket: TimeOut: " + QByteArray::number(ms));
    kv::Clock& relogio = kv::clock();
    qint64 prazo = relogio.elapsedMs() + ms;
    QByteArray r;
    for (;;) {
        QByteArray lidos;
        const int erro = Backend().Ler(kTamPacote, ms, lidos);
        DoLog("  ReadFile: Err: " + QByteArray::number(erro));
        if (erro == KvUsbBackend::ErroTimeOut) {
            DoLog("  ReadFile: TimeOut");
            Backend().Abortar();
            r += lidos;
            break;
        }
        DoLog("  Err: " + QByteArray::number(erro) + ", BytesReaded: " + QByteArray::number(lidos.size()));
        if (!lidos.isEmpty()) {
            DoLog("  Buffer Lido: " + lidos, true);
            r += lidos;
        }
        // More data is on its way, so the wait starts over: with ms at 1000 and this code seen
        // after 800, the deadline moves to 1800.
        if (erro == KvUsbBackend::ErroIncompleto)
            prazo = relogio.elapsedMs() + ms;
        if (!r.isEmpty())
            break;
        const qint64 resta = prazo - relogio.elapsedMs();
        // The deadline decides whether another read starts; it doesn't shorten one already
        // running.
        if (resta <= 0 || (erro != 0 && erro != KvUsbBackend::ErroIncompleto))
            break;
        // An empty answer at once: rest a slice rather than spin.
        kvprint::pausa(int(std::min<qint64>(resta, 10)));
    }
    return r;
}

// With count 4 and a packet of 6 bytes, it returns 4 and keeps 2 for the next call. When time runs
// out it returns the shorter part that arrived and removes it from the buffer.
QByteArray TKvUSBWinDeviceAPI::ReceiveNumBytes(int count, int ms)
{
    if (count <= 0)
        return {};
    if (ms <= 0)
        ms = FTimeOut;
    DoLog("ReceiveNumBytes: BytesToRead: " + QByteArray::number(count) + ", TimeOut: " + QByteArray::number(ms));
    kv::Clock& relogio = kv::clock();
    const qint64 prazo = relogio.elapsedMs() + ms;
    while (FInternalBuffer.size() < count && relogio.elapsedMs() < prazo)
        FInternalBuffer += ReceivePacket(ms);
    const QByteArray r = FInternalBuffer.left(count);
    FInternalBuffer.remove(0, r.size());
    return r;
}

// Returns the bytes before the terminator and consumes the terminator too: "OK;AB" with ";" gives
// "OK" and leaves "AB". Searching the joined buffer also finds a terminator split over two
// packets. On timeout the result is empty, but the bytes stay buffered for a later call.
QByteArray TKvUSBWinDeviceAPI::ReceiveTerminated(const QByteArray& terminador, int ms)
{
    if (terminador.isEmpty())
        return {};
    if (ms <= 0)
        ms = FTimeOut;
    DoLog("ReceiveTerminated: Terminator: " + terminador + ", TimeOut: " + QByteArray::number(ms), true);
    kv::Clock& relogio = kv::clock();
    const qint64 prazo = relogio.elapsedMs() + ms;
    while (!FInternalBuffer.contains(terminador) && relogio.elapsedMs() < prazo)
        FInternalBuffer += ReceivePacket(ms);
    const qsizetype p = FInternalBuffer.indexOf(terminador);
    if (p < 0)
        return {};
    const QByteArray r = FInternalBuffer.left(p);
    FInternalBuffer.remove(0, p + terminador.size());
    return r;
}

// ---- port kind ----

TKvDeviceWinUSB::TKvDeviceWinUSB(TKvDevice* owner) : TKvDeviceClass(owner) {}

TKvDeviceWinUSB::~TKvDeviceWinUSB() = default;

void TKvDeviceWinUSB::Conectar(const QString& APorta, int ATimeOutMilissegundos)
{
    TKvDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    try {
        fsWinUSB.Connect(APorta);
    } catch (const EKvDeviceError& e) {
        // Logged here and thrown on, so the caller still learns of the failure; the timeout below
        // is then left unchanged.
        GravaLog(e.className().toUtf8() + ": " + e.mensagem().toUtf8());
        throw;
    }
    fsWinUSB.setTimeOut(ATimeOutMilissegundos);
}

void TKvDeviceWinUSB::Desconectar(bool IgnorarErros)
{
    TKvDeviceClass::Desconectar(IgnorarErros);
    try {
        fsWinUSB.Close();
    } catch (const EKvDeviceError&) {
        // Even when the error is swallowed the port counts as closed, because Close resets its
        // state before throwing.
        if (!IgnorarErros)
            throw;
    }
}

void TKvDeviceWinUSB::EnviaString(const QByteArray& data)
{
    GravaLog("  TKvDeviceWinUSB.EnviaString");
    // The 0 makes SendData use the timeout set on fsWinUSB for each block.
    EnviarEmBlocos(data, [this](const QByteArray& b) { fsWinUSB.SendData(b, 0); });
}

// A positive byte count takes priority over a terminator; with neither, whatever the next packet
// brings is returned.
QByteArray TKvDeviceWinUSB::LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador)
{
    if (NumBytes > 0)
        return fsWinUSB.ReceiveNumBytes(NumBytes, ATimeOutMilissegundos);
    if (!Terminador.isEmpty())
        return fsWinUSB.ReceiveTerminated(Terminador, ATimeOutMilissegundos);
    return fsWinUSB.ReceivePacket(ATimeOutMilissegundos);
}

void TKvDeviceWinUSB::Limpar()
{
    fsWinUSB.Purge();
}

// Rescans each time and appends to the caller's list. Each "USB:" name is in the form that Connect
// accepts.
void TKvDeviceWinUSB::AcharPortasUSB(QStringList& lista)
{
    GravaLog("AcharPortasUSB");
    fsWinUSB.FindUSBPrinters();
    for (int i = 0; i < fsWinUSB.DeviceList().Count(); ++i)
        lista << QStringLiteral("USB:") + fsWinUSB.DeviceList()[i].DisplayName();
}

// Takes the first device that fits the port text and leaves both outputs untouched if none does,
// so the caller should set defaults beforehand.
void TKvDeviceWinUSB::DetectarTipoEProtocoloDispositivoUSB(const QString& porta, int& TipoHardware, int& ProtocoloKv)
{
    TKvUSBWinDeviceList& lista = fsWinUSB.DeviceList();
    if (lista.Count() == 0)
        fsWinUSB.FindUSBPrinters();
    if (lista.Count() == 0)
        return;
    const QString p = porta.toUpper();
    const QString tipo = p.left(3);
    // Used for "USB:" names only, as a prefix; with nothing after "USB" it is empty and fits the
    // first device.
    const QString r = KvNormalizarNomeUSB(porta.mid(4)).toUpper();
    for (int i = 0; i < lista.Count(); ++i) {
        TKvUSBWinDevice& d = lista[i];
        bool achou = false;
        // The parentheses keep COM1 from matching a name that ends in "(COM12)".
        if (tipo == u"COM")
            achou = d.FrendlyName.toUpper().contains(u'(' + p + u')');
        else if (tipo == u"\\\\?")
            achou = d.DeviceInterface.toUpper().startsWith(p);
        else if (tipo == u"USB")
            achou = KvNormalizarNomeUSB(d.DisplayName()).left(r.size()).toUpper() == r;
        if (!achou)
            continue;
        TipoHardware = int(d.DeviceKind());
        ProtocoloKv = d.KvProtocol();
        const QString com = KvPortaMarcadorCOM(d.DisplayName());
        // A USB device that shows up as a virtual serial port is switched to that port: a name
        // ending in "(COM3)" sets the owner's port to "COM3".
        if (fpOwner->DeviceType() == dtUSB && !com.isEmpty())
            fpOwner->setPorta(com.toUpper());
        return;
    }
}
