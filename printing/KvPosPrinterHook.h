#pragma once
// Receipt printers driven through their maker's library instead of a port:
// a hook binds the library's entry points and serves the device's four
// callbacks ("DLL" ports). Libraries are loaded only from the configured
// folder, by absolute path.
#include "printing/KvPosTypes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class TKvDevice;

class EKvPosPrinterHook : public EKvPrinterError {
public:
    using EKvPrinterError::EKvPrinterError;
    QString className() const override { return QStringLiteral("EKvPosPrinterHook"); }
};

class TKvPosPrinterHook {
public:
    TKvPosPrinterHook();
    virtual ~TKvPosPrinterHook();
    TKvPosPrinterHook(const TKvPosPrinterHook&) = delete;
    TKvPosPrinterHook& operator=(const TKvPosPrinterHook&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TKvPosPrinterHook"); }
    virtual bool Initialized() const { return fpInitialized; }
    virtual bool Connected() const { return fpConnected; }
    virtual void CheckInitialized() const;
    virtual void CheckConnected() const;
    virtual void BindLibraryFunctions() {}
    virtual void ReleaseLibrary();
    virtual void Init();
    virtual void Shutdown();
    virtual void Open(const QString& APort);
    virtual void Close();
    virtual void WriteData(const QByteArray& AData);
    virtual QByteArray ReadData(int NumBytes, int ATimeOut);

    int PosPrinterModel() const { return fpPosPrinterModel; }
    QString PrinterName() const { return fpPrinterName; }
    QString LibName() const { return fpLibName; }
    QString Port() const { return fpPort; }

    // Folder the vendor libraries are loaded from; must be absolute. Empty
    // (the default) means the station folder.
    static void setPastaBibliotecas(const QString& pasta);
    static QString PastaBibliotecas();
    // Absolute path of a library file in that folder; empty when the folder
    // is not absolute.
    static QString CaminhoBiblioteca(const QString& libName);

protected:
    // Finds a function of the library fpLibName, loading the library first.
    void* BindFunction(const char* nome);
    template <typename F>
    void BindFunction(const char* nome, F& entrada)
    {
        entrada = reinterpret_cast<F>(BindFunction(nome));
    }
    // Shutdown for destructors: a failing close is not thrown out of them.
    void ShutdownSemErros() noexcept;
    // Unloads the library whatever the state (a failed start).
    void DescarregarBiblioteca() noexcept;

    bool fpInitialized = false;
    bool fpConnected = false;
    QString fpPrinterName = QStringLiteral("NONE");
    QString fpLibName;
    int fpPosPrinterModel = 1;
    QString fpPort;

private:
    void* fpHandle = nullptr;
};

class TElginUSBPrinter : public TKvPosPrinterHook {
public:
    TElginUSBPrinter();
    ~TElginUSBPrinter() override;
    QString ClassName() const override { return QStringLiteral("TElginUSBPrinter"); }
    bool Initialized() const override { return FPrinter != nullptr; }
    void BindLibraryFunctions() override;
    void ReleaseLibrary() override;
    void Init() override;
    void Shutdown() override;
    void Open(const QString& APort) override;
    void Close() override;
    void WriteData(const QByteArray& AData) override;
    QByteArray ReadData(int NumBytes, int ATimeOut) override;

    static bool CanInitilize();
    static QString Brand() { return QStringLiteral("ELGIN"); }

private:
    using TCreator = int (*)(void**, const char16_t*);
    using TPortOpen = int (*)(void*, const char16_t*);
    using TPortClose = int (*)(void*);
    using TDirectIO = int (*)(void*, const unsigned char*, unsigned int, unsigned char*, unsigned int, unsigned int*);

    void* FPrinter = nullptr;
    TCreator xPrtPrinterCreatorW = nullptr;
    TPortOpen xPrtPortOpenW = nullptr;
    TPortClose xPrtPortClose = nullptr;
    TDirectIO xPrtDirectIO = nullptr;
};

class TEpsonUSBPrinter : public TKvPosPrinterHook {
public:
    TEpsonUSBPrinter();
    ~TEpsonUSBPrinter() override;
    QString ClassName() const override { return QStringLiteral("TEpsonUSBPrinter"); }
    void BindLibraryFunctions() override;
    void ReleaseLibrary() override;
    void Init() override;
    void Open(const QString& APort) override;
    void Close() override;
    void WriteData(const QByteArray& AData) override;
    QByteArray ReadData(int NumBytes, int ATimeOut) override;

    static bool CanInitilize();
    static QString Brand() { return QStringLiteral("EPSON"); }

private:
    using TTexto = int (*)(const char*);
    using TSemArgs = int (*)();
    using TComando = int (*)(const char*, int);
    using TBuffer = int (*)(char*);

    QByteArray LerTexto(TBuffer f, int tamanho, bool& ok) const;
    QString Modelo();

    TTexto xEpsonIniciaPorta = nullptr;
    TSemArgs xEpsonFechaPorta = nullptr;
    TComando xEpsonComandoTX = nullptr;
    TSemArgs xEpsonLeStatus = nullptr;
    TSemArgs xEpsonLeStatusGaveta = nullptr;
    TBuffer xEpsonLeStatusSlip = nullptr;
    TBuffer xEpsonLeModelo = nullptr;
    TBuffer xEpsonLeNumeroSerie = nullptr;
    TBuffer xEpsonLeMICR = nullptr;
    int FStatusToRead = 0;
    char FInfoToRead = ' ';
    QString FModelo;
};

// A hook class as the registry keeps it.
struct TKvPosPrinterHookClass {
    QString ClassName;
    std::function<std::unique_ptr<TKvPosPrinterHook>()> Criar;
    std::function<bool()> CanInitilize;
    std::function<QString()> Brand;
};

// The registered hook classes in order: Elgin, then Epson.
const QList<TKvPosPrinterHookClass>& KvHookClasses();
// Adds a class unless one of that name is there already.
void KvRegistrarHookClass(const TKvPosPrinterHookClass& c);
void KvRemoverHookClass(const QString& className);

// For a "DLL[:BRAND]" port: keeps the hook when it serves that brand, else
// creates the hook of the brand (or of the first class that can start),
// runs Init and points the device's callbacks to it.
void KvLigarHook(TKvDevice& device, std::unique_ptr<TKvPosPrinterHook>& hook);
// Other ports: clears the callbacks and frees the hook.
void KvDesligarHook(TKvDevice& device, std::unique_ptr<TKvPosPrinterHook>& hook);
