#pragma once
// USB receipt printers: the present devices and their names (from the USB
// id catalogue, "KvUSBID.ini" or the built-in copy), the port kind that
// talks to one of them over its printer interface, and the detection of the
// equipment behind a serial or USB port.
#include "printing/KvDevice.h"

#include <QHash>
#include <QList>
#include <functional>
#include <memory>
#include <vector>

enum TKvUSBHardwareType { htUnknown, htPOSPrinter, htLabelPrinter, htFiscal };

// Interface classes the device scan asks for, as the Windows device-setup
// services name them (the backend maps them onto what the system offers).
namespace KvUsbClasses {
inline const QString Impressao = QStringLiteral("{28D78FAD-5A12-11D1-AE5B-0000F803A8C2}");
inline const QString Portas = QStringLiteral("{4D36E978-E325-11CE-BFC1-08002BE10318}");
inline const QString Impressoras = QStringLiteral("{4D36E979-E325-11CE-BFC1-08002BE10318}");
inline const QString EpsonTM = QStringLiteral("{5DD901C0-BCF4-11D1-9738-008029E6A5B3}");
inline const QString TodosUSB = QStringLiteral("{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
} // namespace KvUsbClasses

// One device as the system lists it under an interface class.
struct KvUsbInfo {
    QString Caminho;      // interface path; holds "vid_xxxx" and "pid_xxxx"
    QString ClasseSetup;  // setup class identifier
    QString Local;        // location information
    QString HardwareID;
    QString NomeAmigavel; // friendly name; a virtual serial port ends "(COMn)"
};

// The USB layer underneath: device lists and one open device with bulk
// transfers. Errors are the layer's negative codes; 0 is success.
class KvUsbBackend {
public:
    static constexpr int ErroTimeOut = -7;
    static constexpr int ErroIncompleto = -996; // more is coming: wait again

    virtual ~KvUsbBackend() = default;
    virtual QList<KvUsbInfo> Dispositivos(const QString& classeInterface) = 0;
    virtual int Abrir(const QString& caminho) = 0;
    virtual int Fechar() = 0;
    // Bulk OUT of all the data within ms; 'enviados' gets what went out.
    virtual int Escrever(const QByteArray& dados, int ms, int& enviados) = 0;
    // Bulk IN of up to 'maximo' bytes within ms.
    virtual int Ler(int maximo, int ms, QByteArray& lidos) = 0;
    virtual void Abortar() = 0;
};

// The backend on libusb-1.0.
std::unique_ptr<KvUsbBackend> KvCriarUsbBackendLibusb();

class TKvUSBIDDataBase {
public:
    explicit TKvUSBIDDataBase(const QString& fileName = {}, const QString& resourceName = {});

    QString FileName() const { return FFileName; }
    void setFileName(const QString& nome);
    QString ResourceName() const { return FResourceName; }
    bool Loaded() const { return FLoaded; }

    void Clear();
    bool Load();
    bool FindDeviceByID(const QString& vendorID, const QString& productID, TKvUSBHardwareType& kind, int& protocol,
                        QString& model, QString& vendorName);

    // The built-in catalogue, in the file's layout.
    static QByteArray CatalogoInterno();

private:
    void lerTexto(const QByteArray& texto);
    QString valor(const QString& secao, const QString& chave) const;

    QHash<QString, QHash<QString, QString>> FIni;
    QString FFileName;
    QString FResourceName;
    bool FLoaded = false;
};

class TKvUSBWinDeviceList;

class TKvUSBWinDevice {
public:
    explicit TKvUSBWinDevice(TKvUSBWinDeviceList* owner);
    void Clear();

    QString VendorID() const { return FVendorID; }
    void setVendorID(const QString& v);
    QString ProductID() const { return FProductID; }
    void setProductID(const QString& v);
    QString ClassGUID() const { return FClassGUID; }
    void setClassGUID(const QString& v) { FClassGUID = v.toLower(); }
    QString GUID() const { return FGUID; }
    void setGUID(const QString& v) { FGUID = v.toLower(); }

    QString FrendlyName;
    QString HardwareID;
    QString DeviceInterface;
    QString USBPort;

    TKvUSBHardwareType DeviceKind();
    int KvProtocol();
    QString ProductModel();
    QString VendorName();
    QString CatalogName();
    QString DisplayName();

private:
    void carregarDescricoes();

    int FKvProtocol = 0;
    QString FClassGUID;
    TKvUSBHardwareType FDeviceKind = htUnknown;
    QString FGUID;
    TKvUSBWinDeviceList* FOwner;
    QString FProductID;
    QString FProductModel;
    QString FVendorID;
    QString FVendorName;
    bool FDescriptionsLoaded = false;
};

class TKvUSBWinDeviceList {
public:
    TKvUSBWinDeviceList() = default;
    int Count() const { return int(FItens.size()); }
    TKvUSBWinDevice& operator[](int i) const { return *FItens[size_t(i)]; }
    TKvUSBWinDevice& New();
    void Delete(int i);
    void Clear() { FItens.clear(); }
    TKvUSBIDDataBase& DataBase() { return FDataBase; }
    int FindDeviceByGUID(const QString& guid) const;
    int FindDeviceByDescription(const QString& descricao) const;

private:
    std::vector<std::unique_ptr<TKvUSBWinDevice>> FItens;
    TKvUSBIDDataBase FDataBase;
};

// "(COM3)" in a device name: the port it names, and the name with that port
// written as "VCOM" so names compare equal whatever number was assigned.
QString KvPortaMarcadorCOM(const QString& nome);
QString KvNormalizarNomeUSB(const QString& nome);

class TKvUSBWinDeviceAPI {
public:
    TKvUSBWinDeviceAPI();
    ~TKvUSBWinDeviceAPI();
    TKvUSBWinDeviceAPI(const TKvUSBWinDeviceAPI&) = delete;
    TKvUSBWinDeviceAPI& operator=(const TKvUSBWinDeviceAPI&) = delete;

    // The USB layer; the libusb one unless a test put another.
    void setBackend(std::unique_ptr<KvUsbBackend> b);
    KvUsbBackend& Backend();

    TKvUSBWinDeviceList& DeviceList() { return FDeviceList; }
    int FindUSBDevicesByGUID(const QString& classeInterface, TKvUSBWinDeviceList& lista, const QString& sufixo = {});
    int FindUSBPrinters(TKvUSBWinDeviceList* lista = nullptr);
    int FindUSBKnownDevices(TKvUSBWinDeviceList& lista);

    void Connect(const QString& porta);
    void Close();
    bool IsOpen() const { return FAberto; }
    QString InterfaceName() const { return FInterfaceName; }
    void Purge();
    int SendData(const QByteArray& dados, int ms = 0);
    QByteArray ReceivePacket(int ms = 0);
    QByteArray ReceiveNumBytes(int count, int ms = 0);
    QByteArray ReceiveTerminated(const QByteArray& terminador, int ms = 0);

    int DeviceIndex() const { return FDeviceIndex; }
    void setDeviceIndex(int i);
    int TimeOut() const { return FTimeOut; }
    void setTimeOut(int ms) { FTimeOut = ms; }
    TKvUSBHardwareType HardwareType() const { return FHardwareType; }
    void setHardwareType(TKvUSBHardwareType t) { FHardwareType = t; }
    QString LogFile() const { return FLogFile; }
    void setLogFile(const QString& f) { FLogFile = f; }
    std::function<void(const QString& linha, bool& tratado)> OnLog;

    void DoLog(const QByteArray& texto, bool traduz = false, bool horario = true);

private:
    void verificarAberto() const;

    TKvUSBWinDeviceList FDeviceList;
    std::unique_ptr<KvUsbBackend> FBackend;
    bool FAberto = false;
    QString FInterfaceName;
    int FDeviceIndex = -1;
    int FTimeOut = 1000;
    QByteArray FInternalBuffer;
    QString FLogFile;
    TKvUSBHardwareType FHardwareType = htUnknown;
};

class TKvDeviceWinUSB : public TKvDeviceClass {
public:
    explicit TKvDeviceWinUSB(TKvDevice* owner);
    ~TKvDeviceWinUSB() override;

    QString ClassName() const override { return QStringLiteral("TKvDeviceWinUSB"); }
    int TimeOutMilissegundos() const override { return fsWinUSB.TimeOut(); }
    void setTimeOutMilissegundos(int v) override { fsWinUSB.setTimeOut(v); }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const QByteArray& data) override;
    QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador) override;
    void Limpar() override;

    void AcharPortasUSB(QStringList& lista);
    void DetectarTipoEProtocoloDispositivoUSB(const QString& porta, int& TipoHardware, int& ProtocoloKv);

    TKvUSBWinDeviceAPI& WinUSB() { return fsWinUSB; }

private:
    TKvUSBWinDeviceAPI fsWinUSB;
};
