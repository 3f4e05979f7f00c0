// "DLL" ports: the callback kind, the hook registry, and the two vendor
// hooks against stand-in libraries built in sim/vendorlibs.
#include "printing/KvDevice.h"
#include "printing/KvPosPrinter.h"
#include "printing/KvPosPrinterHook.h"
#include "support/FakeClock.h"
#include "support/TestStation.h"
#include "AjudaImpressao.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <dlfcn.h>

using kvtest::TestStation;

namespace {

// A stand-in library copied into the station folder, and its control
// entry points (the same loaded copy the hook uses).
class Biblioteca {
public:
    // QFile::copy won't overwrite, so the name must not yet exist in the station folder. If the
    // load fails, the three pointers stay null and ok() reports it; the constructor itself doesn't
    // throw.
    Biblioteca(const TestStation& st, const char* origem, const QString& nome)
        : caminho_(st.file(nome))
    {
        QFile::copy(QString::fromLocal8Bit(origem), caminho_);
        // Opening a file that is already loaded returns the same handle with one more reference.
        // That is why values set here are seen by the hook that loads the same path.
        h_ = dlopen(QFile::encodeName(caminho_).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!h_)
            return;
        definir_ = reinterpret_cast<void (*)(const char*, int)>(dlsym(h_, "KvSim_Definir"));
        definirTexto_ = reinterpret_cast<void (*)(const char*, const char*, int)>(dlsym(h_, "KvSim_DefinirTexto"));
        ler_ = reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(h_, "KvSim_Ler"));
    }
    ~Biblioteca()
    {
        // This gives back one reference only. The library stays loaded while a hook still holds
        // its own.
        if (h_)
            dlclose(h_);
    }
    // Check this before using the members below, which call through the pointers without testing
    // them.
    bool ok() const { return definir_ && definirTexto_ && ler_; }
    void definir(const char* chave, int v) { definir_(chave, v); }
    // The length goes along with the data, so the text may contain zero bytes.
    void definir(const char* chave, const QByteArray& t) { definirTexto_(chave, t.constData(), int(t.size())); }
    // With a null buffer of size 0 nothing is copied and the return value is the number itself.
    int numero(const char* chave) { return ler_(chave, nullptr, 0); }
    QByteArray texto(const char* chave)
    {
        QByteArray b(4096, '\0');
        const int n = ler_(chave, b.data(), int(b.size()));
        // The returned length may be larger than the 4096 byte buffer, so it is limited to what
        // was really copied.
        return b.left(std::min<int>(n, int(b.size())));
    }

private:
    QString caminho_;
    void* h_ = nullptr;
    void (*definir_)(const char*, int) = nullptr;
    void (*definirTexto_)(const char*, const char*, int) = nullptr;
    int (*ler_)(const char*, char*, int) = nullptr;
};

} // namespace

TEST(CallbackPort, ForwardsToTheCallbacks)
{
    kvtest::FakeClock clock;
    TKvDevice d;
    d.setPorta(QStringLiteral("DLL:TESTE"));
    ASSERT_TRUE(d.IsDLLPort());
    d.setBaud(19200);
    QStringList chamadas;
    QList<QByteArray> pedacos;
    d.HookAtivar = [&](const QString& p, const QString& params) { chamadas << QStringLiteral("ativar ") + p + u'|' + params; };
    d.HookDesativar = [&](const QString& p) { chamadas << QStringLiteral("desativar ") + p; };
    d.HookEnviaString = [&](const QByteArray& b) { chamadas << QStringLiteral("envia ") + QString::fromLatin1(b); };
    // Each call hands out one prepared chunk, and an empty array once they run out. An empty chunk
    // stands for "nothing yet", not for the end of the data.
    d.HookLeString = [&](int n, int, QByteArray& r) {
        chamadas << QStringLiteral("le %1").arg(n);
        r = pedacos.isEmpty() ? QByteArray() : pedacos.takeFirst();
    };
    d.SendBytesCount = 2; // sends go out whole all the same
    d.Ativar();
    d.EnviaString("abcde");

    // A read by count goes on past the empty chunk and joins the others until it has 3 bytes:
    // "AB", then "", then "C".
    pedacos = {"AB", "", "C"};
    EXPECT_EQ(d.LeString(1000, 3, {}), QByteArray("ABC"));
    // With a terminator the first chunk that comes ends the read, found or not.
    pedacos = {"", "xy", "z\n"};
    EXPECT_EQ(d.LeString(1000, 0, "\n"), QByteArray("xy"));
    // The list is replaced here, so the "z\n" left over from the read above isn't seen. When the
    // terminator does come it is removed from the result.
    pedacos = {"ok\n"};
    EXPECT_EQ(d.LeString(1000, 0, "\n"), QByteArray("ok"));
    // Nothing comes: the read ends at its time-out with nothing.
    const qint64 antes = clock.elapsedMs();
    // Unlike a TCP port, a callback port that stays silent returns an empty array and doesn't
    // throw. The time is measured on the fake clock, so the test doesn't really wait.
    EXPECT_EQ(d.LeString(100, 1, {}), QByteArray());
    EXPECT_GE(clock.elapsedMs() - antes, 100);
    d.Desativar();

    // The number of "le" entries depends on how often the reads poll, so only the first two
    // entries and the last are compared. The activation callback gets the port as set and the full
    // parameter string, defaults included.
    ASSERT_GE(chamadas.size(), 3);
    EXPECT_EQ(chamadas[0], QStringLiteral("ativar DLL:TESTE|BAUD=19200 DATA=8 PARITY=N STOP=1 HANDSHAKE= "
                                          "MAXBANDWIDTH=0 SENDBYTESCOUNT=2 SENDBYTESINTERVAL=0"));
    EXPECT_EQ(chamadas[1], QStringLiteral("envia abcde"));
    EXPECT_EQ(chamadas.last(), QStringLiteral("desativar DLL:TESTE"));
}

TEST(VendorHooks, ChoosingTheLibrary)
{
    TestStation st;
    TKvDevice d;
    std::unique_ptr<TKvPosPrinterHook> hook;

    d.setPorta(QStringLiteral("DLL"));
    // "DLL" without a brand tries the registered hooks in turn, and the station folder holds no
    // library yet.
    EXPECT_EQ(mensagemDe([&] { KvLigarHook(d, hook); }), QStringLiteral("Nenhuma biblioteca de modo USB encontrada"));

    // Only the Epson library present: "DLL" picks it.
    Biblioteca epson(st, KV_SIM_EPSONNF, QStringLiteral("InterfaceEpsonNF.dll"));
    ASSERT_TRUE(epson.ok());
    // Linking the hook also initialises it, so Initialized() is already true although the device
    // was never activated.
    KvLigarHook(d, hook);
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->ClassName(), QStringLiteral("TEpsonUSBPrinter"));
    EXPECT_EQ(hook->PosPrinterModel(), 1);
    EXPECT_TRUE(hook->Initialized());

    // Both present: Elgin, registered first.
    Biblioteca elgin(st, KV_SIM_HPRT, QStringLiteral("HprtPrinter.dll"));
    ASSERT_TRUE(elgin.ok());
    // "DLL" is resolved again on each call. With both libraries present the Epson hook already in
    // place is replaced.
    KvLigarHook(d, hook);
    EXPECT_EQ(hook->ClassName(), QStringLiteral("TElginUSBPrinter"));
    // The address is kept to prove that a repeated call reuses the object and doesn't build
    // another of the same class, which would lose its state.
    const TKvPosPrinterHook* mesmo = hook.get();
    KvLigarHook(d, hook); // the same brand goes on serving
    EXPECT_EQ(hook.get(), mesmo);

    // The brand is compared without regard to case or surrounding spaces.
    d.setPorta(QStringLiteral("DLL: epson "));
    KvLigarHook(d, hook);
    EXPECT_EQ(hook->PrinterName(), QStringLiteral("EPSON"));
    d.setPorta(QStringLiteral("DLL:BEMATECH"));
    EXPECT_EQ(mensagemDe([&] { KvLigarHook(d, hook); }), QStringLiteral("Marca BEMATECH, não tem suporte em modo USB"));

    // Unlinking destroys the hook and also empties the device's callbacks, so the device can't
    // call into an object that is gone.
    KvDesligarHook(d, hook);
    EXPECT_FALSE(hook);
    EXPECT_FALSE(d.HookEnviaString);
}

TEST(VendorHooks, LibrariesLoadOnlyFromAnAbsoluteFolder)
{
    TestStation st;
    Biblioteca epson(st, KV_SIM_EPSONNF, QStringLiteral("InterfaceEpsonNF.dll"));
    ASSERT_TRUE(epson.ok());
    // The library does exist in the station folder, but a relative folder is refused before any
    // search. Init then fails with the message for the first entry point it binds, not with one
    // about the folder.
    TKvPosPrinterHook::setPastaBibliotecas(QStringLiteral("relativa"));
    EXPECT_FALSE(TEpsonUSBPrinter::CanInitilize());
    {
        TEpsonUSBPrinter h;
        EXPECT_EQ(mensagemDe([&] { h.Init(); }),
                  QStringLiteral("Erro ao carregar a função: IniciaPorta na Biblioteca: InterfaceEpsonNF.dll"));
        EXPECT_FALSE(h.Initialized());
    }
    // The folder is a static setting shared by all hooks, so it must be put back for later tests.
    // An empty value returns to the default, where the library is found again.
    TKvPosPrinterHook::setPastaBibliotecas({});
    EXPECT_TRUE(TEpsonUSBPrinter::CanInitilize());

    // A library without the entry points the hook binds.
    QFile::copy(QString::fromLocal8Bit(KV_SIM_EPSONNF), st.file(QStringLiteral("HprtPrinter.dll")));
    // The file is the Epson library under the Elgin name. It loads, but the first function the
    // hook looks for isn't in it, so the hook stays uninitialised and Open refuses to work.
    TElginUSBPrinter h;
    EXPECT_EQ(mensagemDe([&] { h.Init(); }),
              QStringLiteral("Erro ao carregar a função: PrtPrinterCreatorW na Biblioteca: HprtPrinter.dll"));
    EXPECT_FALSE(h.Initialized());
    EXPECT_EQ(mensagemDe([&] { h.Open(QStringLiteral("USB")); }), QStringLiteral("TElginUSBPrinter não foi inicializada"));
}

TEST(VendorHooks, EpsonThroughTheDevice)
{
    TestStation st;
    Biblioteca lib(st, KV_SIM_EPSONNF, QStringLiteral("InterfaceEpsonNF.dll"));
    ASSERT_TRUE(lib.ok());
    TKvDevice d;
    std::unique_ptr<TKvPosPrinterHook> hook;
    d.setPorta(QStringLiteral("DLL:EPSON"));
    KvLigarHook(d, hook);

    // The callbacks are set as soon as the hook is linked, so a send before Ativar gets as far as
    // the hook, which refuses it because its port isn't open.
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("x"); }), QStringLiteral("Não conectado a impressora EPSON"));
    d.Ativar();
    // The library is given "USB", not the "DLL:EPSON" the device was set to.
    EXPECT_EQ(lib.texto("porta"), QByteArray("USB"));
    d.EnviaString("\x1B@texto");
    EXPECT_EQ(lib.texto("gravado"), QByteArray("\x1B@texto"));

    // Real-time status: answered from the library's calls, not sent.
    struct Caso {
        // The same library value maps to different bytes depending on the request: 32 gives 0x20
        // for request 2 but 0x40 for request 4, and 9 gives 0x04 for request 2 but 0x00 for
        // request 3.
        QByteArray pedido;
        const char* funcao;
        int retorno;
        uchar esperado;
    } casos[] = {
        {QByteArray("\x10\x04\x01", 3), "Le_Status_Gaveta", 2, 0x04},
        {QByteArray("\x10\x04\x01", 3), "Le_Status_Gaveta", 0, 0x00},
        {QByteArray("\x10\x04\x02", 3), "Le_Status", 0, 0x40},
        {QByteArray("\x10\x04\x02", 3), "Le_Status", 9, 0x04},
        {QByteArray("\x10\x04\x02", 3), "Le_Status", 32, 0x20},
        {QByteArray("\x10\x04\x04", 3), "Le_Status", 5, 0x04},
        {QByteArray("\x10\x04\x04", 3), "Le_Status", 32, 0x40},
        {QByteArray("\x10\x04\x03", 3), "Le_Status", 9, 0x00},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.funcao) + " " + std::to_string(c.retorno));
        // The value is set before the request goes out, so the row holds whether the library is
        // asked on the send or on the read.
        lib.definir(c.funcao, c.retorno);
        d.EnviaString(c.pedido);
        EXPECT_EQ(d.LeString(100, 1, {}), QByteArray(1, char(c.esperado)));
    }
    lib.definir("slip", QByteArray("101"));
    d.EnviaString(QByteArray("\x10\x04\x05", 3));
    // The four bits add up to 0x2E, returned as a single byte built from the three characters of
    // "101".
    EXPECT_EQ(d.LeString(100, 1, {}), QByteArray(1, char(0x02 | 0x04 | 0x08 | 0x20)));
    EXPECT_EQ(lib.texto("gravado"), QByteArray("\x1B@texto")); // no request went to the printer

    // Identification.
    lib.definir("modelo", QByteArray("TM-H6000IV"));
    lib.definir("serie", QByteArray("  X5QF012345  "));
    // Replies differ in form: the maker's name carries a leading underscore, the model doesn't,
    // request '2' answers one byte of value 10, and the serial number loses its surrounding
    // spaces.
    struct Info {
        char pedido;
        QByteArray esperado;
    } infos[] = {{'B', "_EPSON"}, {'A', "A"}, {'C', "TM-H6000IV"}, {'2', QByteArray(1, 10)}, {'D', "X5QF012345"}};
    for (const auto& i : infos) {
        d.EnviaString(QByteArray("\x1D\x49", 2) + i.pedido);
        // ReadData is called on the hook directly with a count of 0 and still returns the whole
        // pending reply. Each read uses the reply up.
        EXPECT_EQ(hook->ReadData(0, 0), i.esperado) << i.pedido;
    }
    EXPECT_EQ(hook->ReadData(0, 0), QByteArray()); // nothing pending any more
    EXPECT_EQ(lib.numero("n:LeModelo"), 1);        // the model is read once
    // A serial number the library can't supply gives an empty answer, not an exception.
    lib.definir("LeNumeroSerie", 0);
    d.EnviaString(QByteArray("\x1D\x49\x44", 3));
    EXPECT_EQ(hook->ReadData(0, 0), QByteArray());

    // In this library 0 means failure, the reverse of the Elgin one below.
    lib.definir("ComandoTX", 0);
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("y"); }), QStringLiteral("Erro ao Enviar Dados para porta USB da impressora EPSON"));
    // ComandoTX still fails at this point, so the send passing shows that the request is held in
    // the hook. The failed slip status comes out on the read.
    lib.definir("Le_Status_Slip", 0);
    d.EnviaString(QByteArray("\x10\x04\x05", 3));
    EXPECT_THROW(hook->ReadData(1, 0), EKvPrinterError);

    // After a failed close the hook still counts as connected, so the close can be tried again.
    // Desativar then succeeds, which makes two calls to FechaPorta in all.
    lib.definir("FechaPorta", 0);
    EXPECT_EQ(mensagemDe([&] { hook->Close(); }), QStringLiteral("Erro ao Fechar a porta USB da impressora EPSON"));
    EXPECT_TRUE(hook->Connected());
    lib.definir("FechaPorta", 1);
    d.Desativar();
    EXPECT_FALSE(hook->Connected());
    EXPECT_EQ(lib.numero("n:FechaPorta"), 2);

    // A failed open must leave nothing half done: the device is inactive, the hook is not
    // connected and its port name is empty again.
    lib.definir("IniciaPorta", 0);
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Erro ao Abrir porta USB da impressora EPSON"));
    EXPECT_FALSE(d.Ativo());
    EXPECT_FALSE(hook->Connected());
    EXPECT_EQ(hook->Port(), QString());
}

TEST(VendorHooks, ElginThroughTheDevice)
{
    TestStation st;
    Biblioteca lib(st, KV_SIM_HPRT, QStringLiteral("HprtPrinter.dll"));
    ASSERT_TRUE(lib.ok());
    TKvDevice d;
    std::unique_ptr<TKvPosPrinterHook> hook;
    d.setPorta(QStringLiteral("DLL:ELGIN"));

    // Any result but 0 is an error here, and this one is added to the message. The hook object is
    // kept although uninitialised, and the next KvLigarHook call initialises it.
    lib.definir("PrtPrinterCreatorW", 7);
    EXPECT_EQ(mensagemDe([&] { KvLigarHook(d, hook); }),
              QStringLiteral("Erro ao criar instância do Objeto da impressora ELGIN: 7"));
    ASSERT_TRUE(hook);
    EXPECT_FALSE(hook->Initialized());
    lib.definir("PrtPrinterCreatorW", 0);
    KvLigarHook(d, hook);
    EXPECT_TRUE(hook->Initialized());
    EXPECT_EQ(lib.texto("modelo"), QByteArray("i7"));

    d.Ativar();
    EXPECT_EQ(lib.texto("porta"), QByteArray("USB"));
    d.EnviaString("\x1B@abc");
    EXPECT_EQ(lib.texto("gravado"), QByteArray("\x1B@abc"));

    // A read answers what the library reports, up to 1024 bytes, whatever was asked.
    lib.definir("resposta", QByteArray(1500, 'r'));
    EXPECT_EQ(d.LeString(100, 1, {}).size(), 1024);
    lib.definir("resposta", QByteArray("\x12"));
    // A shorter answer is just as valid: 5 bytes are asked for and the single byte available comes
    // back.
    EXPECT_EQ(hook->ReadData(5, 100), QByteArray("\x12"));
    // A library claiming more than the buffer holds is not read past it.
    lib.definir("ContagemLida", 1000000);
    EXPECT_EQ(hook->ReadData(1, 0).size(), 1024);

    lib.definir("PrtDirectIO", -3);
    EXPECT_EQ(mensagemDe([&] { d.EnviaString("x"); }), QStringLiteral("Erro ao Enviar Dados para porta USB da impressora ELGIN"));
    lib.definir("PrtDirectIO", 0);

    // As with the Epson hook, a failed close leaves the connection open for Desativar to close.
    // These two calls are the ones counted at the end.
    lib.definir("PrtPortClose", 1);
    EXPECT_EQ(mensagemDe([&] { hook->Close(); }), QStringLiteral("Erro ao Fechar a porta USB da impressora ELGIN"));
    lib.definir("PrtPortClose", 0);
    d.Desativar();
    EXPECT_FALSE(hook->Connected());

    hook.reset(); // shutting down closes nothing more and unloads the library
    // The counter can still be read after the hook has released the library, because lib holds a
    // reference of its own.
    EXPECT_EQ(lib.numero("n:PrtPortClose"), 2);
}

TEST(VendorHooks, ReceiptPrinterOnADllPort)
{
    kvtest::FakeClock clock;
    TestStation st;
    Biblioteca lib(st, KV_SIM_EPSONNF, QStringLiteral("InterfaceEpsonNF.dll"));
    ASSERT_TRUE(lib.ok());
    TKvPosPrinter p;
    // The text model is set on purpose: activating on a "DLL" port replaces it with the one the
    // hook reports.
    p.setModelo(ppTexto);
    p.setPorta(QStringLiteral("DLL"));
    p.Ativar();
    EXPECT_EQ(p.Modelo(), ppEscPosEpson); // the hook's model
    p.Imprimir(QStringLiteral("Olá"));
    // Only "Ol" is compared, since the bytes of the accented letter depend on the code page in
    // use.
    EXPECT_TRUE(lib.texto("gravado").contains("Ol"));
    p.Desativar();

    // Another kind of port drops the hook and its callbacks.
    p.setPorta(QStringLiteral("NULL"));
    p.Ativar();
    EXPECT_FALSE(p.Device().HookEnviaString);
}
