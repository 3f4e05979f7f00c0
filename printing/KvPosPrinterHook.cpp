/*
 * Drives USB receipt printers through vendor libraries that are loaded at run time from one
 * folder. KvLigarHook picks a brand from the port name or by looking for an installed library,
 * creates its hook from the registry, and points the device's open, close, write and read
 * callbacks at it. A hook has to go through Init, which loads the library and binds its functions,
 * before Open, and through Open before data moves; Shutdown undoes this in reverse. The base class
 * keeps the initialized and connected flags, and the brand classes add the native calls around it.
 */
#include "printing/KvPosPrinterHook.h"

#include "printing/KvDevice.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace {

QString& pastaBibliotecas()
{
    static QString p;
    return p;
}

constexpr int kTamLeitura = 1024;

} // namespace

// ---- base ----

TKvPosPrinterHook::TKvPosPrinterHook() = default;

// By now the derived part is gone, so Shutdown resolves to the base version and makes no vendor
// call; that is why the brand classes call ShutdownSemErros in their own destructors. The
// unconditional unload then covers a Shutdown that stopped on an exception.
TKvPosPrinterHook::~TKvPosPrinterHook()
{
    ShutdownSemErros();
    DescarregarBiblioteca();
}

void TKvPosPrinterHook::ShutdownSemErros() noexcept
{
    try {
        Shutdown();
    } catch (...) {
        // The hook goes away all the same; the library is released below.
    }
}

void TKvPosPrinterHook::setPastaBibliotecas(const QString& pasta)
{
    pastaBibliotecas() = pasta;
}

// Falls back to the station folder until a folder is set. A library that is already loaded is not
// affected by a later change.
QString TKvPosPrinterHook::PastaBibliotecas()
{
    return pastaBibliotecas().isEmpty() ? kv::stationFolder() : pastaBibliotecas();
}

// Returns an empty path for a relative folder or for a name with a slash in it, so "../x.so"
// cannot leave the folder; callers treat empty as not found.
QString TKvPosPrinterHook::CaminhoBiblioteca(const QString& libName)
{
    const QString pasta = PastaBibliotecas();
    // Never a bare name: the loader would search its own path for it.
    if (!QDir::isAbsolutePath(pasta) || libName.isEmpty() || libName.contains(u'/'))
        return {};
    return QDir::cleanPath(pasta + u'/' + libName);
}

void TKvPosPrinterHook::CheckInitialized() const
{
    if (!Initialized())
        throw EKvPosPrinterHook(QStringLiteral("%1 não foi inicializada").arg(ClassName()));
}

void TKvPosPrinterHook::CheckConnected() const
{
    if (!Connected())
        throw EKvPosPrinterHook(QStringLiteral("Não conectado a impressora %1").arg(fpPrinterName));
}

// The first call loads the library and later ones reuse the handle. A missing file, a failed load
// and a missing symbol all raise the same error, so a returned pointer is never null. It is valid
// only until the library is unloaded.
void* TKvPosPrinterHook::BindFunction(const char* nome)
{
    const auto erro = [&] {
        return EKvPosPrinterHook(
            QStringLiteral("Erro ao carregar a função: %1 na Biblioteca: %2").arg(QString::fromLatin1(nome), fpLibName));
    };
    if (!fpHandle) {
        const QString caminho = CaminhoBiblioteca(fpLibName);
        if (caminho.isEmpty() || !QFileInfo::exists(caminho))
            throw erro();
        // RTLD_NOW makes unresolved symbols fail here, at load time, instead of in the middle of a
        // print. RTLD_LOCAL keeps one vendor's symbols from being used to resolve another's.
        fpHandle = dlopen(QFile::encodeName(caminho).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!fpHandle)
            throw erro();
    }
    void* f = dlsym(fpHandle, nome);
    if (!f)
        throw erro();
    return f;
}

void TKvPosPrinterHook::DescarregarBiblioteca() noexcept
{
    if (fpHandle)
        dlclose(fpHandle);
    fpHandle = nullptr;
}

// Acts only while the hook is initialized, so Shutdown must call it before clearing that flag.
// DescarregarBiblioteca is the unconditional form.
void TKvPosPrinterHook::ReleaseLibrary()
{
    if (Initialized())
        DescarregarBiblioteca();
}

// The flag goes up only after every function is bound, since BindLibraryFunctions does nothing on
// an initialized hook. A second call returns at once and keeps an open connection.
void TKvPosPrinterHook::Init()
{
    if (Initialized())
        return;
    try {
        BindLibraryFunctions();
    } catch (...) {
        // Half-bound: nothing of the library may stay in use.
        DescarregarBiblioteca();
        throw;
    }
    fpInitialized = true;
    fpConnected = false;
    fpPort.clear();
}

void TKvPosPrinterHook::Shutdown()
{
    if (!Initialized())
        return;
    // The port is closed while the library is still loaded, because the brand classes close it
    // through a library function.
    Close();
    ReleaseLibrary();
    fpInitialized = false;
}

void TKvPosPrinterHook::Open(const QString& APort)
{
    if (fpConnected)
        return;
    const QString u = APort.toUpper();
    // Any port starting with USB or DLL, in either case, becomes plain "USB": "DLL:ELGIN" opens as
    // "USB". Other names pass unchanged.
    fpPort = (u.startsWith(u"USB") || u.startsWith(u"DLL")) ? QStringLiteral("USB") : APort;
    CheckInitialized();
    fpConnected = true;
}

void TKvPosPrinterHook::Close()
{
    if (!fpConnected)
        return;
    fpPort.clear();
    fpConnected = false;
}

// The base version only enforces that the port is open; a brand class does the actual transfer.
void TKvPosPrinterHook::WriteData(const QByteArray&)
{
    CheckConnected();
}

QByteArray TKvPosPrinterHook::ReadData(int, int)
{
    CheckConnected();
    return {};
}

// ---- Elgin ----

TElginUSBPrinter::TElginUSBPrinter()
{
    fpPrinterName = QStringLiteral("ELGIN");
    fpLibName = QStringLiteral("HprtPrinter.dll");
}

// Called here, while this object is still an Elgin hook, so that the virtual Shutdown closes the
// port through the vendor function.
TElginUSBPrinter::~TElginUSBPrinter()
{
    ShutdownSemErros();
}

// Tests only that the file exists, without loading it, so Init can still fail afterwards.
bool TElginUSBPrinter::CanInitilize()
{
    const QString c = CaminhoBiblioteca(QStringLiteral("HprtPrinter.dll"));
    return !c.isEmpty() && QFileInfo::exists(c);
}

void TElginUSBPrinter::BindLibraryFunctions()
{
    if (Initialized())
        return;
    BindFunction("PrtPrinterCreatorW", xPrtPrinterCreatorW);
    BindFunction("PrtPortOpenW", xPrtPortOpenW);
    BindFunction("PrtPortClose", xPrtPortClose);
    BindFunction("PrtDirectIO", xPrtDirectIO);
}

// The pointers lead into the unloaded library, so they are cleared along with it.
void TElginUSBPrinter::ReleaseLibrary()
{
    TKvPosPrinterHook::ReleaseLibrary();
    xPrtPrinterCreatorW = nullptr;
    xPrtPortOpenW = nullptr;
    xPrtPortClose = nullptr;
    xPrtDirectIO = nullptr;
}

void TElginUSBPrinter::Init()
{
    if (Initialized())
        return;
    TKvPosPrinterHook::Init();
    void* impressora = nullptr;
    // The printer object is created once per Init and passed to every later call. Success needs
    // both a zero result and a non-null object.
    const int r = xPrtPrinterCreatorW(&impressora, u"i7");
    if (r != 0 || !impressora) {
        // The base Init has already marked the hook as initialized, so the failure is undone here
        // by hand; a later Init then starts from the beginning.
        fpInitialized = false;
        DescarregarBiblioteca();
        xPrtPrinterCreatorW = nullptr;
        xPrtPortOpenW = nullptr;
        xPrtPortClose = nullptr;
        xPrtDirectIO = nullptr;
        throw EKvPosPrinterHook(QStringLiteral("Erro ao criar instância do Objeto da impressora ELGIN: %1").arg(r));
    }
    FPrinter = impressora;
}

void TElginUSBPrinter::Shutdown()
{
    // The base Shutdown closes the port, which needs FPrinter, so the pointer is cleared
    // afterwards.
    TKvPosPrinterHook::Shutdown();
    FPrinter = nullptr;
}

void TElginUSBPrinter::Open(const QString& APort)
{
    if (fpConnected)
        return;
    try {
        // The base call sets fpPort and marks the hook connected before the vendor opens the port.
        // Any failure therefore has to roll both back, or the next Open would return early as if
        // the port were open.
        TKvPosPrinterHook::Open(APort);
        const int r = xPrtPortOpenW(FPrinter, reinterpret_cast<const char16_t*>(fpPort.utf16()));
        if (r != 0)
            throw EKvPrinterError(QStringLiteral("Erro ao Abrir porta %1 da impressora %2").arg(fpPort, fpPrinterName));
    } catch (...) {
        fpConnected = false;
        fpPort.clear();
        throw;
    }
}

void TElginUSBPrinter::Close()
{
    if (!fpConnected)
        return;
    // The vendor closes first: on an error the exception leaves the connected flag set and fpPort
    // available for the message.
    if (xPrtPortClose(FPrinter) != 0)
        throw EKvPrinterError(QStringLiteral("Erro ao Fechar a porta %1 da impressora %2").arg(fpPort, fpPrinterName));
    TKvPosPrinterHook::Close();
}

void TElginUSBPrinter::WriteData(const QByteArray& AData)
{
    CheckConnected();
    unsigned int lidos = 0;
    // The same library function serves both directions; here the reading side is null with size
    // zero, and ReadData does the opposite.
    const int r = xPrtDirectIO(FPrinter, reinterpret_cast<const unsigned char*>(AData.constData()),
                               unsigned(AData.size()), nullptr, 0, &lidos);
    if (r != 0)
        throw EKvPrinterError(
            QStringLiteral("Erro ao Enviar Dados para porta %1 da impressora %2").arg(fpPort, fpPrinterName));
}

// The requested count and timeout are ignored: one call returns whatever the library delivers, up
// to 1024 bytes.
QByteArray TElginUSBPrinter::ReadData(int, int)
{
    CheckConnected();
    QByteArray buf(kTamLeitura, '\0');
    unsigned int lidos = 0;
    const int r = xPrtDirectIO(FPrinter, nullptr, 0, reinterpret_cast<unsigned char*>(buf.data()), kTamLeitura, &lidos);
    if (r != 0)
        throw EKvPrinterError(
            QStringLiteral("Erro ao Ler Dados da porta %1 da impressora %2").arg(fpPort, fpPrinterName));
    // The count comes from outside: never past the buffer handed in.
    return buf.left(int(std::min<unsigned>(lidos, kTamLeitura)));
}

// ---- Epson ----

TEpsonUSBPrinter::TEpsonUSBPrinter()
{
    fpPrinterName = QStringLiteral("EPSON");
    fpLibName = QStringLiteral("InterfaceEpsonNF.dll");
}

TEpsonUSBPrinter::~TEpsonUSBPrinter()
{
    ShutdownSemErros();
}

bool TEpsonUSBPrinter::CanInitilize()
{
    const QString c = CaminhoBiblioteca(QStringLiteral("InterfaceEpsonNF.dll"));
    return !c.isEmpty() && QFileInfo::exists(c);
}

void TEpsonUSBPrinter::BindLibraryFunctions()
{
    if (Initialized())
        return;
    BindFunction("IniciaPorta", xEpsonIniciaPorta);
    BindFunction("FechaPorta", xEpsonFechaPorta);
    BindFunction("ComandoTX", xEpsonComandoTX);
    BindFunction("Le_Status", xEpsonLeStatus);
    BindFunction("Le_Status_Slip", xEpsonLeStatusSlip);
    BindFunction("Le_Status_Gaveta", xEpsonLeStatusGaveta);
    BindFunction("LeModelo", xEpsonLeModelo);
    BindFunction("LeNumeroSerie", xEpsonLeNumeroSerie);
    BindFunction("LeMICR", xEpsonLeMICR);
}

void TEpsonUSBPrinter::ReleaseLibrary()
{
    TKvPosPrinterHook::ReleaseLibrary();
    xEpsonIniciaPorta = nullptr;
    xEpsonFechaPorta = nullptr;
    xEpsonComandoTX = nullptr;
    xEpsonLeStatus = nullptr;
    xEpsonLeStatusGaveta = nullptr;
    xEpsonLeStatusSlip = nullptr;
    xEpsonLeModelo = nullptr;
    xEpsonLeNumeroSerie = nullptr;
    xEpsonLeMICR = nullptr;
}

void TEpsonUSBPrinter::Init()
{
    if (Initialized())
        return;
    TKvPosPrinterHook::Init();
    // Requests left over from an earlier session are dropped, and the cached model is forgotten so
    // that it is read again.
    FStatusToRead = 0;
    FInfoToRead = ' ';
    FModelo.clear();
}

void TEpsonUSBPrinter::Open(const QString& APort)
{
    if (fpConnected)
        return;
    try {
        TKvPosPrinterHook::Open(APort);
        // This library reports success as 1, where the Elgin one uses 0.
        if (xEpsonIniciaPorta(fpPort.toLatin1().constData()) != 1)
            throw EKvPrinterError(QStringLiteral("Erro ao Abrir porta %1 da impressora %2").arg(fpPort, fpPrinterName));
    } catch (...) {
        fpConnected = false;
        fpPort.clear();
        throw;
    }
}

void TEpsonUSBPrinter::Close()
{
    if (!fpConnected)
        return;
    if (xEpsonFechaPorta() != 1)
        throw EKvPrinterError(QStringLiteral("Erro ao Fechar a porta %1 da impressora %2").arg(fpPort, fpPrinterName));
    TKvPosPrinterHook::Close();
}

// Status and information requests are not transmitted, because this library has separate functions
// for them. They are recognised by their first two bytes and remembered, and the next ReadData
// makes the library call and builds the answer. A newer request of the same kind replaces one
// still waiting; everything else goes to the printer as it is.
void TEpsonUSBPrinter::WriteData(const QByteArray& AData)
{
    CheckConnected();
    // Positions past the end read as 0, so short data can be tested without a length check.
    const auto b = [&](int i) { return i < AData.size() ? uchar(AData[i]) : 0; };
    if (b(0) == 16 && b(1) == 4) {
        FStatusToRead = b(2);
        return;
    }
    if (b(0) == 29 && b(1) == 73) {
        FInfoToRead = AData.size() > 2 ? AData[2] : ' ';
        return;
    }
    if (b(0) == 28 && b(1) == 98) {
        FInfoToRead = 'b';
        return;
    }
    if (xEpsonComandoTX(AData.constData(), int(AData.size())) != 1)
        throw EKvPrinterError(
            QStringLiteral("Erro ao Enviar Dados para porta %1 da impressora %2").arg(fpPort, fpPrinterName));
}

// The text comes back even when the call failed, so callers must look at ok before using it.
QByteArray TEpsonUSBPrinter::LerTexto(TBuffer f, int tamanho, bool& ok) const
{
    // Blank-filled, with room to spare and a terminator the library cannot
    // overwrite within its stated size.
    QByteArray buf(tamanho + 1, ' ');
    buf[tamanho] = '\0';
    ok = f(buf.data()) == 1;
    buf[tamanho] = '\0';
    return QByteArray(buf.constData(), qsizetype(qstrnlen(buf.constData(), size_t(tamanho))));
}

// Asks the library once and caches the answer. A failed or blank reply is not cached, so the next
// call tries again.
QString TEpsonUSBPrinter::Modelo()
{
    if (FModelo.isEmpty()) {
        bool ok = false;
        const QByteArray m = LerTexto(xEpsonLeModelo, 32, ok);
        if (ok)
            FModelo = QString::fromLatin1(m).trimmed();
    }
    return FModelo;
}

QByteArray TEpsonUSBPrinter::ReadData(int, int)
{
    CheckConnected();
    // A waiting status request is answered before an information request. Each is cleared before
    // its library call, so one request gives at most one answer, even if that call raises.
    if (FStatusToRead != 0) {
        const int pedido = FStatusToRead;
        FStatusToRead = 0;
        uchar r = 0;
        switch (pedido) {
        case 1:
            if (xEpsonLeStatusGaveta() == 2)
                r |= 1 << 2;
            break;
        case 2: {
            // Library results are translated into bits of a one-byte reply: 9 gives 0x04 and 32
            // gives 0x20, while a result not listed gives 0.
            const int st = xEpsonLeStatus();
            if (st == 0)
                r |= 1 << 6;
            else if (st == 9)
                r |= 1 << 2;
            else if (st == 32)
                r |= 1 << 5;
            break;
        }
        case 4: {
            // The same library status maps to other bits for this request: 32 sets 0x40 here, not
            // 0x20.
            const int st = xEpsonLeStatus();
            if (st == 5)
                r |= 1 << 2;
            else if (st == 32)
                r |= 1 << 6;
            break;
        }
        case 5: {
            bool ok = false;
            // Padded to three characters so that the tests below can index a shorter reply.
            const QByteArray s = LerTexto(xEpsonLeStatusSlip, 4, ok).leftJustified(3, ' ');
            if (!ok)
                throw EKvPrinterError(
                    QStringLiteral("Erro ao Ler Status da porta %1 da impressora %2").arg(fpPort, fpPrinterName));
            // Two bits are always set and the three characters add the rest: "011" gives 0x06,
            // while "100" gives 0x06 + 0x08 + 0x20 + 0x40 = 0x6E.
            r |= (1 << 1) | (1 << 2);
            if (s[0] == '1')
                r |= 1 << 3;
            if (s[1] != '1')
                r |= 1 << 5;
            if (s[2] != '1')
                r |= 1 << 6;
            break;
        }
        default: break;
        }
        return QByteArray(1, char(r));
    }
    if (FInfoToRead == ' ')
        return {};
    const char pedido = FInfoToRead;
    FInfoToRead = ' ';
    switch (pedido) {
    // If the model cannot be read its name is empty, and the answer is 2.
    case '2': return QByteArray(1, Modelo().contains(u"H6000") ? char(10) : char(2));
    case 'A': return QByteArrayLiteral("A");
    case 'B': return QByteArrayLiteral("_EPSON");
    case 'C': return Modelo().toLatin1();
    case 'D': {
        bool ok = false;
        const QByteArray n = LerTexto(xEpsonLeNumeroSerie, 32, ok).trimmed();
        // Unlike the request 5 status, a failed serial number read gives an empty answer instead
        // of an exception.
        return ok ? n : QByteArray();
    }
    default: return {};
    }
}

// ---- registry ----

namespace {

template <typename H>
TKvPosPrinterHookClass classeDe(const QString& nome)
{
    return {nome, [] { return std::make_unique<H>(); }, [] { return H::CanInitilize(); }, [] { return H::Brand(); }};
}

// Created on first use, so another file's static initializer can already register a class. The
// order matters: a port without a brand takes the first entry whose library is present.
QList<TKvPosPrinterHookClass>& registro()
{
    static QList<TKvPosPrinterHookClass> r{classeDe<TElginUSBPrinter>(QStringLiteral("TElginUSBPrinter")),
                                           classeDe<TEpsonUSBPrinter>(QStringLiteral("TEpsonUSBPrinter"))};
    return r;
}

} // namespace

const QList<TKvPosPrinterHookClass>& KvHookClasses()
{
    return registro();
}

// The first registration of a class name wins; a repeated one is ignored.
void KvRegistrarHookClass(const TKvPosPrinterHookClass& c)
{
    for (const auto& x : registro())
        if (x.ClassName == c.ClassName)
            return;
    registro().append(c);
}

void KvRemoverHookClass(const QString& className)
{
    registro().removeIf([&](const TKvPosPrinterHookClass& c) { return c.ClassName == className; });
}

// The callbacks hold a plain pointer to the hook, so they are removed before the hook is
// destroyed.
void KvDesligarHook(TKvDevice& device, std::unique_ptr<TKvPosPrinterHook>& hook)
{
    device.HookAtivar = nullptr;
    device.HookDesativar = nullptr;
    device.HookEnviaString = nullptr;
    device.HookLeString = nullptr;
    hook.reset();
}

void KvLigarHook(TKvDevice& device, std::unique_ptr<TKvPosPrinterHook>& hook)
{
    const QString porta = device.Porta();
    const qsizetype dp = porta.indexOf(u':');
    // The brand is the upper-cased text after the colon, so "DLL: Elgin" gives "ELGIN", while
    // "DLL" or "DLL:" leaves it empty and starts the search below. A registered brand must be in
    // upper case to be found by name.
    QString marca = dp < 0 ? QString() : porta.mid(dp + 1).trimmed().toUpper();
    if (marca.isEmpty()) {
        for (const auto& c : KvHookClasses())
            if (c.CanInitilize()) {
                marca = c.Brand();
                break;
            }
        if (marca.isEmpty())
            throw EKvPosPrinterHook(QStringLiteral("Nenhuma biblioteca de modo USB encontrada"));
    }
    // A hook of the same brand is kept with its state. Otherwise the new class is looked up first,
    // so an unsupported brand raises while the old hook is still attached.
    if (!hook || hook->PrinterName() != marca) {
        const TKvPosPrinterHookClass* classe = nullptr;
        for (const auto& c : KvHookClasses())
            if (c.Brand() == marca) {
                classe = &c;
                break;
            }
        if (!classe)
            throw EKvPosPrinterHook(QStringLiteral("Marca ") + marca + QStringLiteral(", não tem suporte em modo USB"));
        KvDesligarHook(device, hook);
        hook = classe->Criar();
    }
    // Does nothing on a hook that is already initialized. If it raises on a new one, no callbacks
    // are attached, because that happens only afterwards.
    hook->Init();
    // The callbacks do not own the hook: the caller's unique_ptr must outlive them, or be released
    // through KvDesligarHook.
    TKvPosPrinterHook* h = hook.get();
    device.HookAtivar = [h](const QString& p, const QString&) { h->Open(p); };
    device.HookDesativar = [h](const QString&) { h->Close(); };
    device.HookEnviaString = [h](const QByteArray& d) { h->WriteData(d); };
    device.HookLeString = [h](int n, int ms, QByteArray& r) { r = h->ReadData(n, ms); };
}
