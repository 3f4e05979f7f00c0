/*
 * Gives callers one TKvDevice to print through, while the port itself is driven by an object
 * derived from TKvDeviceClass. The device owns the kind objects and marks one of them as active; a
 * kind keeps a raw pointer back to its device and so must not outlive it. The port string,
 * time-out, pacing and hooks are kept in the device, the connection in the kind. A kind reports a
 * failure through DoException, which writes the log line before the exception leaves.
 */
#pragma once
// The device component: one port string, one of nine port kinds behind a
// common interface, sends with pacing, reads with time-outs, a trace log.
#include "printing/KvPosTypes.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

enum TKvDeviceType { dtNenhum, dtFile, dtSerial, dtParallel, dtTCP, dtRawPrinter, dtHook, dtUSB, dtBlueTooth };
QString nomeDeviceType(TKvDeviceType t);

enum TKvSerialParity { pNone, pOdd, pEven, pMark, pSpace };
enum TKvSerialStop { s1, s1eMeio, s2 };
enum TKvHandShake { hsNenhum, hsXON_XOFF, hsRTS_CTS, hsDTR_DSR };

using TKvDeviceHookAtivar = std::function<void(const QString& APort, const QString& Params)>;
using TKvDeviceHookDesativar = std::function<void(const QString& APort)>;
using TKvDeviceHookEnviaString = std::function<void(const QByteArray& cmd)>;
using TKvDeviceHookLeString = std::function<void(int NumBytes, int ATimeOut, QByteArray& Retorno)>;

// Forward declarations are enough for the references and pointers below. The Bluetooth header
// includes this one, so including it here would make a cycle.
class TKvDevice;
class TKvDeviceSerial;
class TKvDeviceWinUSB;
class TKvDeviceBlueTooth;
class TKvUSBWinDeviceAPI;
class QSerialPort;

// A port kind. This base is also the null port: it discards what it is sent
// and reads nothing.
class TKvDeviceClass {
public:
    explicit TKvDeviceClass(TKvDevice* owner);
    // Virtual because TKvDevice holds the kinds as unique_ptr to this base and deletes them
    // through it.
    virtual ~TKvDeviceClass() = default;
    TKvDeviceClass(const TKvDeviceClass&) = delete;
    TKvDeviceClass& operator=(const TKvDeviceClass&) = delete;

    virtual QString ClassName() const { return QStringLiteral("TKvDeviceClass"); }
    virtual int MaxSendBandwidth() const { return 0; }
    virtual int TimeOutMilissegundos() const { return 100; }
    virtual void setMaxSendBandwidth(int) {}
    // The base drops the value, so a kind that does not override the pair goes on reporting 100
    // whatever was set.
    virtual void setTimeOutMilissegundos(int) {}
    virtual bool PedirPermissoes() { return true; }
    virtual void Conectar(const QString& APorta, int ATimeOutMilissegundos);
    virtual void Desconectar(bool IgnorarErros);
    // A kind with no way to ask the printer for its state counts as on line.
    virtual bool EmLinha(int) { return true; }
    virtual int BytesParaLer() { return 0; }
    virtual void EnviaString(const QByteArray&) {}
    // Goes through the virtual EnviaString, so a kind has to override just that one. The pacing of
    // that method then applies to the single byte: on Bluetooth each byte costs a pause of 100 ms.
    virtual void EnviaByte(uchar b) { EnviaString(QByteArray(1, char(b))); }
    virtual QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador);
    virtual uchar LeByte(int ATimeOutMilissegundos);
    virtual void Limpar();

    TKvDevice* Owner() const { return fpOwner; }
    QString PortaConectada() const { return fpPorta; }

protected:
    void GravaLog(const QByteArray& texto, bool traduz = false) const;
    // Logs the error, then raises it as it is.
    template <typename E>
    [[noreturn]] void DoException(const E& e) const
    {
        GravaLog(e.className().toUtf8() + ": " + e.mensagem().toUtf8());
        // Throws a copy of the static type E. Call this with the concrete exception type: given a
        // reference to a base class, it would log the derived name but throw the sliced base
        // object. A catch block that holds such a reference should log and use a bare throw, as
        // TKvDeviceBlueTooth::EnviaString does.
        throw e;
    }
    // Sends in chunks of SendBytesCount with a pause of SendBytesInterval
    // after each chunk; write() does the actual output of one chunk.
    void EnviarEmBlocos(const QByteArray& data, const std::function<void(const QByteArray&)>& write) const;

    // Borrowed, not owned.
    TKvDevice* fpOwner;
    QString fpPorta;
};

class TKvDevice {
public:
    TKvDevice();
    ~TKvDevice();
    // A kind points back at its device by address, so a copied device could not share or take over
    // the kinds. Deleting the copy operations also rules out moves.
    TKvDevice(const TKvDevice&) = delete;
    TKvDevice& operator=(const TKvDevice&) = delete;

    QString Name = QStringLiteral("KvDevice");

    // Serial line settings, kept by the serial kind whatever the port.
    int Baud() const;
    void setBaud(int v);
    int Data() const;
    void setData(int v);
    TKvSerialParity Parity() const;
    void setParity(TKvSerialParity v);
    TKvSerialStop Stop() const;
    void setStop(TKvSerialStop v);
    TKvHandShake HandShake() const;
    void setHandShake(TKvHandShake v);
    bool SoftFlow() const;
    void setSoftFlow(bool v);
    bool HardFlow() const;
    void setHardFlow(bool v);
    int MaxBandwidth() const;
    void setMaxBandwidth(int v);

    int SendBytesCount = 0;
    int SendBytesInterval = 0;
    bool ProcessMessages = true;

    // The four hooks start empty. Calling an empty std::function throws std::bad_function_call, so
    // test a hook before use.
    TKvDeviceHookAtivar HookAtivar;
    TKvDeviceHookDesativar HookDesativar;
    TKvDeviceHookEnviaString HookEnviaString;
    TKvDeviceHookLeString HookLeString;

    QString ArqLOG() const { return fsArqLOG; }
    void setArqLOG(const QString& v);
    QString NomeDocumento();
    void setNomeDocumento(const QString& v);

    QString Porta() const { return fsPorta; }
    void setPorta(const QString& porta);
    TKvDeviceType DeviceType() const { return fsDeviceType; }
    void setDeviceType(TKvDeviceType t);
    // Const, so asking about a port string leaves fsPorta and fsDeviceType as they are.
    TKvDeviceType DeduzirTipoPorta(const QString& porta) const;

    int TimeOutMilissegundos() const { return fsTimeOutMilissegundos; }
    void setTimeOutMilissegundos(int ms);
    int TimeOut() const;
    void setTimeOut(int segundos);

    bool Ativo() const { return fsAtivo; }
    // Does not compare with fsAtivo first: setting true on an active device calls Ativar again.
    void setAtivo(bool v) { v ? Ativar() : Desativar(); }
    void Ativar();
    void Desativar();

    void SetDefaultValues();
    void EnviaString(const QByteArray& data);
    void EnviaByte(uchar b);
    QByteArray LeString(int ATimeOutMilissegundos = 0, int NumBytes = 0, const QByteArray& Terminador = {});
    uchar LeByte(int ATimeOutMilissegundos = 0);
    void Limpar();
    int BytesParaLer();
    // The time-out here is in seconds, whereas LeString and LeByte take milliseconds.
    bool EmLinha(int ATimeOutSegundos = 1);
    QString DeviceToString(bool OnlyException);
    QString ParamsString() { return DeviceToString(true); }
    void setParamsString(const QString& texto);
    void DetectarTipoEProtocoloDispositivoUSB(int& TipoHardware, int& ProtocoloKv);
    bool PedirPermissoes();

    // These tests read the stored kind, so their answer does not depend on the port being open.
    // dtNenhum and dtBlueTooth have no test of their own and need DeviceType().
    bool IsSerialPort() const { return fsDeviceType == dtSerial; }
    bool IsParallelPort() const { return fsDeviceType == dtParallel; }
    bool IsTCPPort() const { return fsDeviceType == dtTCP; }
    bool IsRawPort() const { return fsDeviceType == dtRawPrinter; }
    bool IsTXTFilePort() const { return fsDeviceType == dtFile; }
    bool IsDLLPort() const { return fsDeviceType == dtHook; }
    bool IsUSBPort() const { return fsDeviceType == dtUSB; }

    void Assign(const TKvDevice& outro);
    QPoint PosImp() const { return fsPosImp; }
    void ImprimePos(int Linha, int Coluna, const QByteArray& texto);
    void Eject();

    // The kind object serving the port now.
    TKvDeviceClass& DeviceAtivo() const { return *fsDeviceAtivo; }

    void GravaLog(const QByteArray& texto, bool traduz = false) const;

    // The kinds and their library objects.
    TKvDeviceSerial& DeviceSerial() const;
    TKvDeviceWinUSB& DeviceWinUSB() const;
    TKvDeviceBlueTooth& DeviceBlueTooth() const;
    QSerialPort* Serial() const;
    TKvUSBWinDeviceAPI& WinUSB() const;

    bool PedirPermissoesBlueTooth();
    void AcharPortas(QStringList& lista);
    void AcharPortasUSB(QStringList& lista);
    void AcharPortasSeriais(QStringList& lista, int UltimaPorta = 64);
    void AcharPortasRAW(QStringList& lista);
    void AcharPortasBlueTooth(QStringList& lista, bool todos = false);

    // Names of the installed spooler printers (port rule 14). Replaceable so
    // tests and stations without a print system answer at once.
    using ListaImpressoras = std::function<QStringList()>;
    // Static, so the function set here serves every device in the process, not one instance.
    static void setListaImpressoras(ListaImpressoras f);
    static QStringList ImpressorasInstaladas();

private:
    // The pointer returned is borrowed from the unique_ptr members below and must not be deleted.
    TKvDeviceClass* kindFor(TKvDeviceType t) const;

    // Eight objects for nine enum values, so kinds and objects do not match one to one. Members
    // are destroyed in reverse order: fsArqLOG and the other strings below go before these objects
    // do, so a kind's destructor must not count on the owner's log unless the kinds were reset
    // earlier.
    std::unique_ptr<TKvDeviceClass> fsDeviceNenhum, fsDeviceSerial, fsDeviceTCP, fsDeviceLPT, fsDeviceHook,
        fsDeviceRaw, fsDeviceWinUSB, fsDeviceBlueTooth;
    // Points into the objects above and owns nothing. DeviceAtivo() dereferences it without a
    // test, so it must be set before the first call.
    TKvDeviceClass* fsDeviceAtivo = nullptr;
    QPoint fsPosImp;
    QString fsPorta;
    QString fsNomeDocumento;
    TKvDeviceType fsDeviceType = dtNenhum;
    // The device's own value, separate from what a kind's TimeOutMilissegundos() reports, which is
    // 100 in the base.
    int fsTimeOutMilissegundos = 3000;
    int fsMaxBandwidth = 0;
    bool fsAtivo = false;
    QString fsArqLOG;
};

// Bytes outside 32..126 shown as "[LF]", "[ESC]", "[200]"... for logs.
QByteArray KvTraduzirBytes(const QByteArray& s);
