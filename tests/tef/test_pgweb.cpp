// The PayGo Web wrapper and gateway against the stand-in library: start-up
// and loading, sales with one and several cards, cancellation, pending
// transactions (the library's own and those a killed run left), the data the
// library asks for, the idle procedure, and what reaches logs and backups.
#include "TefFixture.h"

#include "tef/KvTEFDPayGoWeb.h"
#include "sim/pgweb/PGWebSim.h"

#include "platform/StationPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using namespace kv::tef;
using kv::sim::PGWebSim;

namespace {

const QString kDir = QStringLiteral(KV_SIM_PGWEB_DIR "/");
// The card data are fixed, easily recognised texts, so a test can search logs and backups for them
// after a sale.
const QString kPan = QStringLiteral("4111111111111111");
const QString kValidade = QStringLiteral("0931");
const QString kTitular = QStringLiteral("FULANO DE TAL");

struct CampoPgWeb {
    QString resposta;
    bool cancelado = false;
};

// Runs the gateway g against the simulated library lib. Operator answers wait in menus and campos
// and are used from the front; what the gateway shows is collected in the lists below, where tests
// compare it. A test that replaces the controller must fetch g again and call ligar(), because the
// new gateway has none of these handlers.
class PGWeb : public ::testing::Test, public TefFixture {
protected:
    std::unique_ptr<PGWebSim> lib;
    TKvTEFDPayGoWeb* g = nullptr;
    std::deque<int> menus;            // index answered, -2 cancels
    std::deque<CampoPgWeb> campos;         // typed answers
    QStringList titulosMenu, opcoesMenu, titulosCampo;
    std::vector<std::pair<QString, TKvTEFPGWebAPITerminalMensagem>> exibidas;
    QStringList qrcodes;
    // Compared with the number of waits already made, which starts at 0 and grows, so -1 matches
    // no wait and the read is left to finish.
    int cancelarPinPadApos = -1; // cancel on this wait (0 = first)
    int esperasPinPad = 0;
    // Answer for item 59 that the replaced message handler in the menu test adds in the middle of
    // a transaction.
    QString resposta59;

    void SetUp() override
    {
        lib = std::make_unique<PGWebSim>(kDir + QLatin1String(NomeBibliotecaPGWeb));
        criar(TKvTEFDTipo::gpPayGoWeb);
        g = tefd->TEFPayGoWeb();
        ligar(g);
        subtotal = 50;
    }
    // The variable belongs to the whole process, so it is removed here or a value set by one test
    // would still be there for the next.
    void TearDown() override { qunsetenv("PathPGWebLib"); }

    // Connects a gateway to the queues and lists of this fixture. It also sets the QR code event
    // on tefd, so tefd must already be the controller that owns this gateway.
    void ligar(TKvTEFDPayGoWeb* gw)
    {
        gw->setPathDLL(kDir + QLatin1String(NomeBibliotecaPGWeb));
        gw->OnExibeMenu() = [this](const QString& t, const QStringList& o, int& item, bool& cancelado) {
            titulosMenu << t;
            opcoesMenu = o;
            // An empty queue leaves item and cancelado as the gateway set them; -2 turns into a
            // cancel and other numbers are passed on as the chosen index, valid or not.
            if (!menus.empty()) {
                if (menus.front() == -2)
                    cancelado = true;
                else
                    item = menus.front();
                menus.pop_front();
            }
        };
        gw->OnObtemCampo() = [this](const TKvTEFPGWebAPIDefinicaoCampo& d, QString& r, bool&, bool& cancelado) {
            titulosCampo << d.Titulo;
            // A question the test did not foresee is answered with a cancel, so the transaction
            // ends and the test fails on its result instead of going on with an empty value.
            if (campos.empty()) {
                cancelado = true;
                return;
            }
            r = campos.front().resposta;
            cancelado = campos.front().cancelado;
            campos.pop_front();
        };
        gw->OnExibeMensagem() = [this](const QString& m, TKvTEFPGWebAPITerminalMensagem t, int) {
            exibidas.push_back({m, t});
        };
        gw->OnAguardaPinPad() = [this](TKvTEFPGWebAPIOperacaoPinPad, bool& cancelar) {
            // The increment comes after the comparison, so the first wait compares 0. With
            // cancelarPinPadApos at 0 the first wait is cancelled, and with 1 the second would be.
            cancelar = esperasPinPad++ == cancelarPinPadApos;
        };
        tefd->OnExibeQRCode = [this](const QString& q) { qrcodes << q; };
    }
    void iniciar() { tefd->Inicializar(TKvTEFDTipo::gpPayGoWeb); }

    static QStringList aprovada(const QString& req, const QString& virt, const QString& nsu, const QString& centavos,
                                const QString& doc = QStringLiteral("1"))
    {
        // Script of an approved sale, one INFO=item=value entry for each piece of data. The
        // request number, virtual number, locator and NSU in items 50, 54, 68 and 69, with the
        // network in 53, are what a confirmation must send back. The amount is in cents, and items
        // 82, 84, 193, 194 and 7992 carry the card data that must stay out of the backup.
        return {QStringLiteral("INFO=37=") + centavos,
                QStringLiteral("INFO=38=986"),
                QStringLiteral("INFO=40=") + doc,
                QStringLiteral("INFO=41=1"),
                QStringLiteral("INFO=49=20260102095500"),
                QStringLiteral("INFO=50=") + req,
                QStringLiteral("INFO=53=REDE"),
                QStringLiteral("INFO=54=") + virt,
                QStringLiteral("INFO=56=M") + virt,
                QStringLiteral("INFO=59=1"),
                QStringLiteral("INFO=66=APROVADA"),
                QStringLiteral("INFO=67=1"),
                QStringLiteral("INFO=68=LOC") + nsu,
                QStringLiteral("INFO=69=") + nsu,
                QStringLiteral("INFO=70=AUT") + nsu,
                QStringLiteral("INFO=82=COMPROVANTE\\nCARTAO ") + kPan + QStringLiteral("\\n") + kTitular,
                QStringLiteral("INFO=84=VIA CLIENTE\\n") + kTitular,
                QStringLiteral("INFO=193=") + kPan,
                QStringLiteral("INFO=194=") + kValidade,
                QStringLiteral("INFO=7992=") + kTitular};
    }
    // The calls since the last transaction of that operation started.
    QStringList desde(const QString& oper) const
    {
        const QStringList c = lib->chamadas();
        // The search compares whole entries and starts from the end, so calls of earlier
        // transactions with the same operation are left out. When no such transaction was started
        // the result is an empty list, and parametros() is then empty too.
        const qsizetype i = c.lastIndexOf(QStringLiteral("PW_iNewTransac|") + oper);
        return i < 0 ? QStringList() : c.mid(i);
    }
    QStringList parametros(const QString& oper) const
    {
        // Keeps the PW_iAddParam calls and cuts off the 13 characters of the name and its bar, so
        // an entry reads item|value, such as 37|1050.
        QStringList r;
        for (const QString& c : desde(oper))
            if (c.startsWith(QLatin1String("PW_iAddParam|")))
                r << c.mid(13);
        return r;
    }
    QString backupsTexto()
    {
        QString t;
        for (const QString& b : backups(TKvTEFDTipo::gpPayGoWeb)) {
            QFile f(b);
            if (f.open(QIODevice::ReadOnly))
                t += QString::fromUtf8(f.readAll());
        }
        return t;
    }
};

} // namespace

// ---- start-up and loading --------------------------------------------------------

TEST_F(PGWeb, SettingsAreNormalisedAsWritten)
{
    // The setters clean up what they are given: a leading SE is dropped, the software house is cut
    // to 50 characters and the CNPJ is reduced to its digits.
    TKvTEFPGWebAPI& a = g->PGWebAPI();
    a.setPontoCaptura(QStringLiteral("SE000001"));
    EXPECT_EQ(a.PontoCaptura(), QStringLiteral("000001"));
    a.setSoftwareHouse(QString(60, QLatin1Char('S')));
    EXPECT_EQ(a.SoftwareHouse().size(), 50);
    a.setCNPJEstabelecimento(QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(a.CNPJEstabelecimento(), QStringLiteral("11222333000181"));
    try {
        // Same number with the check digits 00 in place of 81. The refusal must also leave the
        // earlier valid CNPJ in place, which the check after the catch confirms.
        a.setCNPJEstabelecimento(QStringLiteral("11.222.333/0001-00"));
        FAIL() << "an invalid CNPJ is refused";
    } catch (const EKvTEFPayGoWeb& e) {
        EXPECT_TRUE(e.message().startsWith(QLatin1String("SetCNPJEstabelecimento: "))) << e.message().toStdString();
    }
    EXPECT_EQ(a.CNPJEstabelecimento(), QStringLiteral("11222333000181"));
    // The file name is cut from the path and put back by CalcularCaminhoLib(), so a setting may
    // hold either a folder ending in a slash or the full path of the library.
    a.setPathLib(QStringLiteral("/opt/pgweb/libPGWebLib.so"));
    EXPECT_EQ(a.PathLib(), QStringLiteral("/opt/pgweb/"));
    EXPECT_EQ(a.CalcularCaminhoLib(), QStringLiteral("/opt/pgweb/libPGWebLib.so"));
}

TEST_F(PGWeb, LibraryComesOnlyFromAConfiguredAbsolutePath)
{
    TKvTEFPGWebAPI& a = g->PGWebAPI();
    // With no configured path and the variable not allowed, the result is the bare library name.
    // The start then has to throw before PW_iInit is reached, even though the variable points to a
    // folder with a working library.
    a.setPathLib({});
    qputenv("PathPGWebLib", kDir.toLocal8Bit());
    // The variable is not followed unless the settings allow it, and a bare
    // name is never handed to the system's search.
    EXPECT_EQ(a.CalcularCaminhoLib(), QLatin1String(NomeBibliotecaPGWeb));
    EXPECT_THROW(iniciar(), EKvTEFPayGoWeb);
    EXPECT_TRUE(lib->chamadas(QStringLiteral("PW_iInit")).isEmpty());

    a.UsarPathPGWebLibDoAmbiente = true;
    // The variable names a folder; the file name stays the library's.
    qputenv("PathPGWebLib", (kDir + QStringLiteral("outra.so")).toLocal8Bit());
    EXPECT_EQ(a.CalcularCaminhoLib(), kDir + QLatin1String(NomeBibliotecaPGWeb));
    iniciar();
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iInit")).size(), 1);

    // Withdrawing the permission does not undo the start, so the library is still initialised when
    // setPathLib() is called and the change of path is refused.
    a.UsarPathPGWebLibDoAmbiente = false;
    EXPECT_THROW(a.setPathLib(QStringLiteral("/tmp/x/")), EKvTEFPayGoWeb) << "fixed once initialised";
}

TEST_F(PGWeb, StartUpChecksEventsVersionAndLibrary)
{
    iniciar();
    // A second start with the library already initialised must do nothing, which the single
    // PW_iInit call checks.
    iniciar();
    const QStringList init = lib->chamadas(QStringLiteral("PW_iInit"));
    ASSERT_EQ(init.size(), 1);
    EXPECT_EQ(init[0], QStringLiteral("PW_iInit|") + kv::stationPath(QStringLiteral("TEF/PGWeb")));
    EXPECT_TRUE(QDir(kv::stationPath(QStringLiteral("TEF/PGWeb"))).exists());
    EXPECT_EQ(qgetenv("PGWebLibPermiteAtualiza"), QByteArray("False"));
    EXPECT_TRUE(log.contains(QStringLiteral("PayGoWeb Inicializado PayGoWeb")));
    // The library may not replace itself unless the station allows it.
    tefd->DesInicializar(TKvTEFDTipo::gpPayGoWeb);
    EXPECT_EQ(qgetenv("PGWebLibPermiteAtualiza"), QByteArray("False"));
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_End")).size(), 1);
    // The variable still reads False after closing. It changes to True with the next start, so
    // this setting has to be made before Inicializar().
    g->PGWebAPI().AtualizaPGWebLibAutomaticamente = true;
    iniciar();
    tefd->DesInicializar(TKvTEFDTipo::gpPayGoWeb);
    EXPECT_EQ(qgetenv("PGWebLibPermiteAtualiza"), QByteArray("True"));

    // One start-up attempt: a library script, an optional change to the gateway made before the
    // start, and the exact error text expected.
    struct Caso {
        const char* nome;
        QStringList roteiro;
        std::function<void(TKvTEFDPayGoWeb&)> preparar;
        QString erro; // empty: starts
    };
    // The version is compared block by block from the left. 0004.0000.0081.0099 is refused because
    // 81 is below 82, whatever the last block holds, while 0004.0001.0000.0000 passes because its
    // second block is already higher.
    const Caso casos[] = {
        {"already initialised counts as success", {QStringLiteral("INIT=-2494")}, nullptr, {}},
        {"write error names the folder",
         {QStringLiteral("INIT=-2485")},
         nullptr,
         QStringLiteral("Falha de gravação no diretório ") + kv::stationPath(QStringLiteral("TEF/PGWeb"))},
        {"other answers give the library's message",
         {QStringLiteral("INIT=-2587"), QStringLiteral("INFO=66=SEM CONEXAO")},
         nullptr,
         QStringLiteral("SEM CONEXAO")},
        {"older library",
         {QStringLiteral("VERSAO=0004.0000.0081.0099")},
         nullptr,
         QStringLiteral("Biblioteca %1 tem versão 0004.0000.0081.0099, inferior a 0004.0000.0082.0003")
             .arg(kDir + QLatin1String(NomeBibliotecaPGWeb))},
        {"newer library", {QStringLiteral("VERSAO=0004.0001.0000.0000")}, nullptr, {}},
        {"pin-pad wait event missing",
         {},
         [](TKvTEFDPayGoWeb& gw) { gw.OnAguardaPinPad() = nullptr; },
         QStringLiteral("Evento OnAguardaPinPad não atribuido")},
        {"field event checked first",
         {},
         [](TKvTEFDPayGoWeb& gw) {
             // Both events are missing here, and the message must name OnObtemCampo, which fixes
             // the order of the checks.
             gw.OnAguardaPinPad() = nullptr;
             gw.OnObtemCampo() = nullptr;
         },
         QStringLiteral("Evento OnObtemCampo não atribuido")},
        {"missing required entry point",
         {},
         [](TKvTEFDPayGoWeb& gw) {
             gw.setPathDLL(QStringLiteral(KV_SIM_PGWEB_INCOMPLETA_DIR "/") + QLatin1String(NomeBibliotecaPGWeb));
         },
         QStringLiteral("Erro ao carregar a função: PW_iIdleProc de: " KV_SIM_PGWEB_INCOMPLETA_DIR "/")
             + QLatin1String(NomeBibliotecaPGWeb)},
    };
    for (const Caso& c : casos) {
        tefd = std::make_unique<TKvTEFD>();
        criar(TKvTEFDTipo::gpPayGoWeb);
        g = tefd->TEFPayGoWeb();
        // The handlers go in first and preparar then takes one away or changes the path, so each
        // failing case lacks a single thing unless it says otherwise. A case without a function
        // holds an empty std::function, which tests as false.
        ligar(g);
        if (c.preparar)
            c.preparar(*g);
        lib->roteiro(c.roteiro);
        try {
            iniciar();
            EXPECT_TRUE(c.erro.isEmpty()) << c.nome;
            EXPECT_TRUE(g->Inicializado()) << c.nome;
        } catch (const EKvTEFErro& e) {
            EXPECT_EQ(e.message(), c.erro) << c.nome;
        }
    }
}

// ---- sales -------------------------------------------------------------------------

TEST_F(PGWeb, SaleSendsTheAmountAndIsConfirmedWithItsOwnIdentifiers)
{
    // The whole course of a sale: parameters sent, answer kept as pending with a backup, and a
    // confirmation made when the pending ones are closed. Two variants follow, a sale that asks
    // for no confirmation and an operation without an amount.
    iniciar();
    lib->roteiro(aprovada(QStringLiteral("101"), QStringLiteral("V1"), QStringLiteral("900001"), QStringLiteral("1050")));
    // Extra parameters are written as item=value and serve one transaction: the list must be empty
    // after CRT, so a caller has to fill it again before the next sale.
    g->ParametrosAdicionais() << QStringLiteral("41=01");
    ASSERT_TRUE(tefd->CRT(10.50, QStringLiteral("03"), QStringLiteral("DOC1")));
    EXPECT_TRUE(g->ParametrosAdicionais().isEmpty());
    const QStringList p = parametros(QStringLiteral("33"));
    // Both positions are checked before they are compared, because indexOf gives -1 for a missing
    // entry and that would pass as coming before the amount.
    const qsizetype tipo = p.indexOf(QStringLiteral("41|01"));
    const qsizetype valor = p.indexOf(QStringLiteral("37|1050"));
    ASSERT_GE(tipo, 0);
    ASSERT_GE(valor, 0);
    EXPECT_LT(tipo, valor) << "the caller's parameters go before the amount";
    // 399: the controller allows withdrawal and discount.
    for (const char* esperado : {"39|2", "38|986", "40|DOC1", "36|399", "243|KvTEFPGWebAPI 1.0.1", "21|", "22|", "23|"})
        EXPECT_TRUE(p.contains(QLatin1String(esperado))) << esperado;

    auto& pend = tefd->RespostasPendentes();
    ASSERT_EQ(pend.Count(), 1);
    EXPECT_EQ(pend.Item(0)->NSU, QStringLiteral("900001"));
    EXPECT_EQ(pend.Item(0)->NFCeSAT.CodCredenciadora, QStringLiteral("025"));
    EXPECT_EQ(backups(TKvTEFDTipo::gpPayGoWeb).size(), 1);
    EXPECT_TRUE(lib->chamadas(QStringLiteral("PW_iConfirmation")).isEmpty());

    tefd->ConfirmarTransacoesPendentes();
    // The parts after the status are the request number, locator, NSU, virtual number and network,
    // taken from items 50, 68, 69, 54 and 53 of the script. A mix-up between fields would show, as
    // the five values differ.
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              QStringList{QStringLiteral("PW_iConfirmation|289|101|LOC900001|900001|V1|REDE")});
    EXPECT_TRUE(backups(TKvTEFDTipo::gpPayGoWeb).isEmpty());

    // A transaction the library asks no confirmation of gets none.
    QStringList semConfirmar = aprovada(QStringLiteral("102"), QStringLiteral("V1"), QStringLiteral("900002"),
                                        QStringLiteral("500"));
    // Changes item 67 in an otherwise approved script from 1 to 0. This one entry decides whether
    // PW_iConfirmation is called later.
    semConfirmar.replace(semConfirmar.indexOf(QStringLiteral("INFO=67=1")), QStringLiteral("INFO=67=0"));
    lib->roteiro(semConfirmar);
    lib->limpa();
    ASSERT_TRUE(tefd->CRT(5, QStringLiteral("03"), QStringLiteral("DOC2")));
    tefd->ConfirmarTransacoesPendentes();
    EXPECT_TRUE(lib->chamadas(QStringLiteral("PW_iConfirmation")).isEmpty());

    // Amount 0: no amount parameters at all.
    lib->roteiro({QStringLiteral("FIM=0")});
    tefd->ADM(TKvTEFDTipo::gpPayGoWeb);
    const QStringList adm = parametros(QStringLiteral("32"));
    for (const QString& l : adm)
        EXPECT_FALSE(l.startsWith(QLatin1String("37|")) || l.startsWith(QLatin1String("38|"))
                     || l.startsWith(QLatin1String("39|")))
            << l.toStdString();
}

// Runs a full sale and then searches its backup and its log for card data. The answer in memory is
// allowed to keep what the fiscal document needs, which the last two checks confirm.
TEST_F(PGWeb, NoCardDataInLogsOrBackups)
{
    iniciar();
    lib->roteiro(aprovada(QStringLiteral("101"), QStringLiteral("V1"), QStringLiteral("900001"), QStringLiteral("1050")));
    ASSERT_TRUE(tefd->CRT(10.50, QStringLiteral("03"), QStringLiteral("DOC1")));
    const QString b = backupsTexto();
    ASSERT_FALSE(b.isEmpty());
    const QString l = log.join(QLatin1Char('\n'));
    // The expiry is searched with its equals sign because four digits alone could turn up inside
    // another number. The receipt text is barred from the backup but not from the log, hence the
    // exception for COMPROVANTE.
    for (const QString& segredo : {kPan, kTitular, QStringLiteral("=") + kValidade, QStringLiteral("COMPROVANTE")}) {
        EXPECT_FALSE(b.contains(segredo)) << "backup: " << segredo.toStdString();
        if (segredo != QLatin1String("COMPROVANTE")) {
            EXPECT_FALSE(l.contains(segredo)) << "log: " << segredo.toStdString();
        }
    }
    // What confirmation needs is kept.
    for (const char* linha : {"050-000 = 101", "054-000 = V1", "068-000 = LOC900001", "069-000 = 900001"})
        EXPECT_TRUE(b.contains(QLatin1String(linha))) << linha;
    // The response itself still carries the fiscal card data.
    EXPECT_EQ(tefd->RespostasPendentes().Item(0)->NFCeSAT.UltimosQuatroDigitos, QStringLiteral("1111"));
    EXPECT_EQ(tefd->RespostasPendentes().Item(0)->NFCeSAT.DonoCartao, kTitular);
}

// Uses different identifiers for the cards in three sales, so that a confirmation or reversal made
// with the wrong card's data shows in the compared text. The switch for several cards decides when
// the first card is confirmed: at the close, or as soon as the next one starts.
TEST_F(PGWeb, SeveralCardsAreEachConfirmedOrCancelledWithTheirOwnIdentifiers)
{
    // Confirmed together at the close of the sale.
    tefd->setMultiplosCartoes(false);
    iniciar();
    lib->roteiro(aprovada(QStringLiteral("101"), QStringLiteral("V1"), QStringLiteral("810001"), QStringLiteral("3000"),
                          QStringLiteral("C1")));
    ASSERT_TRUE(tefd->CRT(30, QStringLiteral("03"), QStringLiteral("C1")));
    lib->roteiro(aprovada(QStringLiteral("102"), QStringLiteral("V2"), QStringLiteral("810002"), QStringLiteral("2000"),
                          QStringLiteral("C2")));
    ASSERT_TRUE(tefd->CRT(20, QStringLiteral("03"), QStringLiteral("C2")));
    EXPECT_TRUE(lib->chamadas(QStringLiteral("PW_iConfirmation")).isEmpty());
    tefd->ConfirmarTransacoesPendentes();
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              (QStringList{QStringLiteral("PW_iConfirmation|289|101|LOC810001|810001|V1|REDE"),
                           QStringLiteral("PW_iConfirmation|289|102|LOC810002|810002|V2|REDE")}));
    lib->limpa();
    tefd->setMultiplosCartoes(true);

    lib->roteiro(aprovada(QStringLiteral("201"), QStringLiteral("VA"), QStringLiteral("800001"), QStringLiteral("3000"),
                          QStringLiteral("D1")));
    ASSERT_TRUE(tefd->CRT(30, QStringLiteral("03"), QStringLiteral("D1")));
    lib->roteiro(aprovada(QStringLiteral("202"), QStringLiteral("VB"), QStringLiteral("800002"), QStringLiteral("2000"),
                          QStringLiteral("D2")));
    ASSERT_TRUE(tefd->CRT(20, QStringLiteral("03"), QStringLiteral("D2")));
    // With several cards the first is confirmed before the second starts.
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              QStringList{QStringLiteral("PW_iConfirmation|289|201|LOC800001|800001|VA|REDE")});
    // Empties the call list after the first card's confirmation, so that the close must show the
    // second card and nothing else.
    lib->limpa();
    tefd->ConfirmarTransacoesPendentes();
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              QStringList{QStringLiteral("PW_iConfirmation|289|202|LOC800002|800002|VB|REDE")});

    // The same sale cancelled instead: the confirmed card by a full
    // cancellation of its own, the other by a reversal with its own data.
    tefd = std::make_unique<TKvTEFD>();
    criar(TKvTEFDTipo::gpPayGoWeb);
    g = tefd->TEFPayGoWeb();
    ligar(g);
    iniciar();
    lib->roteiro(aprovada(QStringLiteral("301"), QStringLiteral("VC"), QStringLiteral("700001"), QStringLiteral("3000"),
                          QStringLiteral("E1")));
    ASSERT_TRUE(tefd->CRT(30, QStringLiteral("03"), QStringLiteral("E1")));
    lib->roteiro(aprovada(QStringLiteral("302"), QStringLiteral("VD"), QStringLiteral("700002"), QStringLiteral("2000"),
                          QStringLiteral("E2")));
    ASSERT_TRUE(tefd->CRT(20, QStringLiteral("03"), QStringLiteral("E2")));
    // Cleared after both sales, since the first card's confirmation is already in the list and the
    // check below expects the reversal of card 302 alone.
    lib->limpa();
    lib->roteiro({QStringLiteral("INFO=67=0"), QStringLiteral("FIM=0")});
    tefd->CancelarTransacoesPendentes();
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              QStringList{QStringLiteral("PW_iConfirmation|602417|302|LOC700002|700002|VD|REDE")});
    // The confirmed card 301 is cancelled as operation 34 with the data of its own answer. The
    // amount stays in cents as 3000, and the host time 20260102095500 is split into a date of day,
    // month and two-digit year, 020126, and a time, 095500.
    const QStringList cnc = parametros(QStringLiteral("34"));
    for (const char* esperado : {"53|REDE", "88|700001", "96|3000", "120|LOC700001", "114|301", "54|VC", "56|MVC",
                                 "41|1", "59|1", "98|AUT700001", "87|020126", "115|095500"})
        EXPECT_TRUE(cnc.contains(QLatin1String(esperado))) << esperado;
    EXPECT_TRUE(backups(TKvTEFDTipo::gpPayGoWeb).isEmpty());
}

TEST_F(PGWeb, CancellationOfTheCurrentAnswer)
{
    iniciar();
    lib->roteiro(aprovada(QStringLiteral("401"), QStringLiteral("VX"), QStringLiteral("600001"), QStringLiteral("1500")));
    ASSERT_TRUE(tefd->CRT(15, QStringLiteral("03"), QStringLiteral("F1")));
    // The answer is confirmed and no longer pending, but it is still the current one, and that is
    // what the following CNC is matched against.
    tefd->ConfirmarTransacoesPendentes();
    lib->roteiro({QStringLiteral("INFO=67=0"), QStringLiteral("INFO=82=CANCELAMENTO"), QStringLiteral("FIM=0")});
    ASSERT_TRUE(tefd->CNC(QStringLiteral("REDE"), QStringLiteral("600001"), QDateTime(QDate(2026, 1, 2), QTime(9, 55)),
                          15, QStringLiteral("AUT600001")));
    const QStringList p = parametros(QStringLiteral("34"));
    // The network, NSU, date, amount and authorisation come from the arguments of CNC. The
    // locator, request number and virtual number in 120, 114 and 54 are not among them and have to
    // come from the current answer.
    for (const char* esperado : {"53|REDE", "88|600001", "87|020126", "115|095500", "96|1500", "98|AUT600001",
                                 "254|AUT600001", "120|LOC600001", "114|401", "54|VX", "37|1500"})
        EXPECT_TRUE(p.contains(QLatin1String(esperado))) << esperado;
    EXPECT_FALSE(impressos.empty()) << "the cancellation receipt is printed";

    // Another transaction than the current answer gets only its own data.
    lib->roteiro({QStringLiteral("FIM=-2491"), QStringLiteral("INFO=116=NAO CANCELADA")});
    // NSU 123 is not the current answer, so the request number 401 must not be sent with it. The
    // refusal text in item 116 becomes the message for the operator.
    EXPECT_FALSE(tefd->CNC(QStringLiteral("REDE"), QStringLiteral("123"), QDateTime(QDate(2026, 1, 1), QTime(8, 0)), 9));
    const QStringList q = parametros(QStringLiteral("34"));
    EXPECT_FALSE(q.contains(QStringLiteral("114|401")));
    EXPECT_TRUE(q.contains(QStringLiteral("88|123")));
    EXPECT_EQ(tefd->TEF()->Resp().TextoEspecialOperador, QStringLiteral("NAO CANCELADA"));
}

// ---- pending transactions ---------------------------------------------------------

TEST_F(PGWeb, BackupLeftByAKilledRunIsSettledAtStart)
{
    // Each case makes a sale, drops the controller without closing it and starts a new one.
    // confirmar is set on the new gateway, handler adds an event that decides the status, and
    // status is the first value expected in PW_iConfirmation.
    struct Caso {
        const char* nome;
        bool confirmar;
        bool handler;
        QString status;
        QString mensagem;
    };
    const Caso casos[] = {
        {"confirmed by the sale form", true, true, QStringLiteral("12833"), QStringLiteral("Transação TEF Confirmada.")},
        {"confirmed by default", true, false, QStringLiteral("12833"), QStringLiteral("Transação TEF Confirmada.")},
        {"reversed when pending ones are not confirmed", false, false, QStringLiteral("536881"),
         QStringLiteral("Transação TEF Cancelada.")},
    };
    for (const Caso& c : casos) {
        tefd = std::make_unique<TKvTEFD>();
        criar(TKvTEFDTipo::gpPayGoWeb);
        g = tefd->TEFPayGoWeb();
        ligar(g);
        iniciar();
        lib->roteiro(aprovada(QStringLiteral("501"), QStringLiteral("VP"), QStringLiteral("500001"), QStringLiteral("2500")));
        ASSERT_TRUE(tefd->CRT(25, QStringLiteral("03"), QStringLiteral("G1"))) << c.nome;
        ASSERT_EQ(backups(TKvTEFDTipo::gpPayGoWeb).size(), 1) << c.nome;
        // The run ends without the sale's close.
        tefd.reset();
        // Calls, script and messages of the first run are cleared, so what is checked below comes
        // from the second start and the data it read from the backup.
        lib->limpa();
        lib->roteiro({});
        mensagens.clear();

        criar(TKvTEFDTipo::gpPayGoWeb);
        g = tefd->TEFPayGoWeb();
        ligar(g);
        // Has to be set before iniciar(), because the backup is settled during the start itself.
        g->setConfirmarTransacoesPendentes(c.confirmar);
        QStringList avisos;
        if (c.handler)
            g->OnAvaliarTransacaoPendente = [&avisos](uint32_t& st, const QString& m, TKvTEFDResp&) {
                avisos << m;
                st = 12833;
            };
        iniciar();
        EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
                  QStringList{QStringLiteral("PW_iConfirmation|") + c.status + QStringLiteral("|501|LOC500001|500001|VP|REDE")})
            << c.nome;
        EXPECT_TRUE(backups(TKvTEFDTipo::gpPayGoWeb).isEmpty()) << c.nome;
        ASSERT_FALSE(mensagens.empty()) << c.nome;
        EXPECT_TRUE(ultimaMensagem().startsWith(c.mensagem)) << c.nome;
        EXPECT_TRUE(ultimaMensagem().contains(QLatin1String("500001"))) << c.nome;
        if (c.handler) {
            ASSERT_EQ(avisos.size(), 1);
            // The text is built from the stored answer: 2500 cents are shown as R$ 25,00 and the
            // host time as day, month and year with the clock time. Lines are parted by a carriage
            // return and a line feed.
            EXPECT_EQ(avisos[0], QStringLiteral("Transação Pendente.\r\n02/01/2026 09:55:00\r\nR$ 25,00\r\nREDE\r\n"
                                                "NSU: 500001 - Autorização: AUT500001"));
        }
    }
}

TEST_F(PGWeb, PendingTransactionReportedByTheLibrary)
{
    // The operation ends with -2599 and the library describes the transaction it holds in items
    // 32517 to 32521. These values, not those of the operation just tried, must go into the
    // confirmation.
    const QStringList pendente = {QStringLiteral("FIM=-2599"),         QStringLiteral("INFO=66=TRANSACAO PENDENTE"),
                                  QStringLiteral("INFO=32517=REDE"),   QStringLiteral("INFO=32518=VPEND"),
                                  QStringLiteral("INFO=32519=999"),    QStringLiteral("INFO=32520=LOCP"),
                                  QStringLiteral("INFO=32521=NSUP")};
    struct Caso {
        const char* nome;
        bool confirmar;
        int statusHandler; // -1: no handler
        QStringList esperado;
    };
    const Caso casos[] = {
        {"confirmed", true, -1, {QStringLiteral("PW_iConfirmation|12833|999|LOCP|NSUP|VPEND|REDE")}},
        {"reversed", false, -1, {QStringLiteral("PW_iConfirmation|12849|999|LOCP|NSUP|VPEND|REDE")}},
        {"left alone by the handler", true, 0, {}},
    };
    iniciar();
    for (const Caso& c : casos) {
        g->setConfirmarTransacoesPendentes(c.confirmar);
        // Removed on each pass because the handler of an earlier case refers to that pass's
        // avisos, which no longer exists.
        g->OnAvaliarTransacaoPendente = nullptr;
        QStringList avisos;
        if (c.statusHandler >= 0)
            g->OnAvaliarTransacaoPendente = [&avisos, &c](uint32_t& st, const QString& m, TKvTEFDResp&) {
                avisos << m;
                // Status 0 from the handler means that no confirmation call is made, although
                // confirmar is true in this case.
                st = uint32_t(c.statusHandler);
            };
        lib->limpa();
        lib->roteiro(pendente);
        // ADM reports failure in the three cases, settled or not: dealing with the pending
        // transaction does not turn the operation that met it into a success.
        EXPECT_FALSE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb)) << c.nome;
        EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")), c.esperado) << c.nome;
        if (c.statusHandler >= 0) {
            EXPECT_EQ(avisos, QStringList{QStringLiteral("Transação Pendente.\r\nREDE\r\nNSU: NSUP")}) << c.nome;
        }
    }
}

// ---- data capture ------------------------------------------------------------------

namespace {

PW_GetData campo(uint16_t item, uint8_t validacao, uint8_t tipos = PWTYP_AlfaNumEsp)
{
    // Builds a typed field whose four messages differ, so the alert that appears tells which rule
    // refused the entry.
    PW_GetData d = PGWebSim::registro(item, PWDAT_TYPED, "DIGITE");
    d.bValidacaoDado = validacao;
    d.bTiposEntradaPermitidos = tipos;
    PGWebSim::texto(d.szMsgValidacao, "INVALIDO");
    PGWebSim::texto(d.szMsgConfirmacao, "REDIGITE");
    PGWebSim::texto(d.szMsgDadoMenor, "MENOR");
    PGWebSim::texto(d.szMsgDadoMaior, "MAIOR");
    return d;
}

} // namespace

// Feeds typed answers to fields with different rules. A refused entry must raise the field's alert
// and be asked again, and the accepted one must reach the library once, without separators where
// the rule removes them.
TEST_F(PGWeb, TypedFieldsAreValidatedBeforeTheyGoBack)
{
    iniciar();
    struct Caso {
        const char* nome;
        PW_GetData registro;
        std::vector<CampoPgWeb> respostas;
        QString enviado;        // the parameter that reaches the library
        QStringList alertas;    // messages shown to the operator
    };
    PW_GetData minimo = campo(62, PWVAL_NaoVazio, PWTYP_Numerico);
    // Shared by the minimum cases: text that is no number counts as -1. That is below 100 and
    // refused here, whereas the record that leaves the minimum at zero lets the same text through.
    minimo.ulValorMinimo = 100;
    PW_GetData minimoZero = campo(62, PWVAL_NaoVazio, PWTYP_Numerico);
    PW_GetData maximo = campo(62, PWVAL_Nenhuma, PWTYP_Numerico);
    maximo.ulValorMaximo = 50;
    PW_GetData cnpj = campo(28, PWVAL_CPF_CNPJ);
    PW_GetData vezes = campo(62, PWVAL_Nenhuma);
    vezes.bNumeroCapturas = 3;
    PW_GetData oculto = campo(245, PWVAL_Nenhuma);
    // In double typing 1243 does not match 1234, and a third entry of 1234 is enough, so the first
    // typing is kept. In the modulo 10 cases 7992739871 adds up to 67 and needs 3. The slip field
    // 001900000 gives 9 plus twice 1, or 11, and needs 9.
    const Caso casos[] = {
        {"double typing", campo(62, PWVAL_DuplaDigitacao), {{"1234"}, {"1243"}, {"1234"}}, "62|1234", {"INVALIDO"}},
        {"below the minimum reads as -1", minimo, {{"abc"}, {"150"}}, "62|150", {"MENOR"}},
        {"no minimum", minimoZero, {{"abc"}}, "62|abc", {}},
        {"above the maximum", maximo, {{"51"}, {"50"}}, "62|50", {"MAIOR"}},
        {"month and year", campo(62, PWVAL_MMAA), {{"13/25"}, {"12/25"}}, "62|1225", {"INVALIDO"}},
        {"day month and year", campo(62, PWVAL_DDMMAA), {{"30/02/26"}, {"28/02/26"}}, "62|280226", {"INVALIDO"}},
        {"CPF", campo(62, PWVAL_CPF_CNPJ), {{"111.444.777-00"}, {"111.444.777-35"}}, "62|11144477735", {"INVALIDO"}},
        {"merchant CNPJ keeps digits", cnpj, {{"11.222.333/0001-81"}}, "28|11222333000181", {}},
        {"mod 10 check digit", campo(62, PWVAL_Modulo10), {{"7992739871-0"}, {"7992739871-3"}}, "62|79927398713",
         {"INVALIDO"}},
        {"mod 10 of a bank slip field", campo(62, PWVAL_Modulo10), {{"00190.00009"}}, "62|0019000009", {}},
        {"cancelled", campo(62, PWVAL_Nenhuma), {{"x", true}}, {}, {}},
    };
    for (const Caso& c : casos) {
        campos.assign(c.respostas.begin(), c.respostas.end());
        exibidas.clear();
        lib->roteiro({PGWebSim::captura({c.registro}), QStringLiteral("FIM=0")});
        const bool ok = tefd->ADM(TKvTEFDTipo::gpPayGoWeb);
        const QStringList p = parametros(QStringLiteral("32"));
        if (c.enviado.isEmpty()) {
            EXPECT_FALSE(ok) << c.nome;
            EXPECT_FALSE(p.contains(QStringLiteral("62|x"))) << c.nome;
        } else {
            EXPECT_TRUE(ok) << c.nome;
            // Counted, not just looked for: the refused entries and the repeated typing must not
            // send the value a second time.
            EXPECT_EQ(p.count(c.enviado), 1) << c.nome;
        }
        QStringList alertas;
        for (const auto& [m, t] : exibidas)
            if (t == TKvTEFPGWebAPITerminalMensagem::tmOperador)
                alertas << m;
        // Alerts are compared for the cases that send a value. The cancelled one has none listed
        // and is judged by its result.
        if (!c.enviado.isEmpty()) {
            EXPECT_EQ(alertas, c.alertas) << c.nome;
        }
        // An empty queue proves that the field was asked exactly as often as the case has answers;
        // one question more would have been cancelled by the handler.
        EXPECT_TRUE(campos.empty()) << c.nome;
    }

    // Asked three times, sent three times.
    campos = {{"A"}, {"B"}, {"C"}};
    // bNumeroCapturas is 3 in this record, so a single captured field gives three PW_iAddParam
    // calls for item 62.
    lib->roteiro({PGWebSim::captura({vezes}), QStringLiteral("FIM=0")});
    ASSERT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    const QStringList p = parametros(QStringLiteral("32"));
    EXPECT_TRUE(p.contains(QStringLiteral("62|A")) && p.contains(QStringLiteral("62|B")) && p.contains(QStringLiteral("62|C")));

    // A manager's password: titled, hidden, never logged.
    log.clear();
    titulosCampo.clear();
    campos = {{"S3NH4"}};
    lib->roteiro({PGWebSim::captura({oculto}), QStringLiteral("FIM=0")});
    ASSERT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_EQ(titulosCampo, QStringList{QStringLiteral("DIGITE")});
    EXPECT_TRUE(parametros(QStringLiteral("32")).contains(QStringLiteral("245|S3NH4")));
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QLatin1String("S3NH4")));
}

// Mixes a menu with two fields that the settings can answer, then tries an index out of range and
// a menu answered through the extra parameters.
TEST_F(PGWeb, MenusAndAutomaticAnswers)
{
    g->PGWebAPI().setEnderecoIP(QStringLiteral("10.0.0.1"));
    g->PGWebAPI().setPontoCaptura(QStringLiteral("SE000042"));
    iniciar();
    PW_GetData menu = PGWebSim::registro(59, PWDAT_MENU, "FORMA");
    menu.bNumOpcoesMenu = 2;
    // With shortcut keys on, the options are numbered from 1 when shown, and the spaces around A
    // VISTA are trimmed.
    menu.bTeclasDeAtalho = 1;
    PGWebSim::texto(menu.vszTextoMenu[0], " A VISTA ");
    PGWebSim::texto(menu.vszTextoMenu[1], "PARCELADO");
    PGWebSim::texto(menu.vszValorMenu[0], "1");
    PGWebSim::texto(menu.vszValorMenu[1], "2");
    const PW_GetData ip = PGWebSim::registro(27, PWDAT_TYPED);
    const PW_GetData pos = PGWebSim::registro(17, PWDAT_TYPED);

    // The handler answers with an index counted from 0, so 1 picks PARCELADO, and what goes to the
    // library is that option's value, 2.
    menus = {1};
    lib->roteiro({PGWebSim::captura({menu, ip, pos}), QStringLiteral("FIM=0")});
    ASSERT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_EQ(opcoesMenu, (QStringList{QStringLiteral("1 - A VISTA"), QStringLiteral("2 - PARCELADO")}));
    const QStringList p = parametros(QStringLiteral("32"));
    EXPECT_TRUE(p.contains(QStringLiteral("59|2")));
    // No port was configured, so 17502 is added to the address and can be read back from
    // PortaTCP(). The terminal goes out without its SE prefix.
    EXPECT_TRUE(p.contains(QStringLiteral("27|10.0.0.1:17502")));
    EXPECT_TRUE(p.contains(QStringLiteral("17|000042")));
    EXPECT_EQ(g->PGWebAPI().PortaTCP(), QStringLiteral("17502"));
    EXPECT_TRUE(titulosCampo.isEmpty()) << "nothing asked of the operator";

    // An index past the options cancels; the library's cancel text is shown
    // and the transaction reversed when it asked for confirmation.
    menus = {2};
    exibidas.clear();
    lib->roteiro({PGWebSim::captura({menu}), QStringLiteral("INFO=116=OPERACAO CANCELADA"), QStringLiteral("INFO=67=1"),
                  QStringLiteral("INFO=50=77"), QStringLiteral("INFO=53=REDE")});
    lib->limpa();
    EXPECT_FALSE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iConfirmation")),
              QStringList{QStringLiteral("PW_iConfirmation|274737|77||||REDE")});
    bool mostrou = false;
    for (const auto& [m, t] : exibidas)
        mostrou |= m == QLatin1String("OPERACAO CANCELADA") && t == TKvTEFPGWebAPITerminalMensagem::tmOperador;
    EXPECT_TRUE(mostrou);
    EXPECT_EQ(g->Resp().LeInformacao(0).AsString(), QStringLiteral("-2491"));

    // A value given for an item during the transaction answers it without
    // asking, and one that is not among the options is refused.
    menus.clear();
    titulosMenu.clear();
    // Replaces the fixture's handler to add the parameter while the transaction is running, when
    // the library's PROCESSANDO text is shown, and still records the messages for the checks.
    g->OnExibeMensagem() = [this](const QString& m, TKvTEFPGWebAPITerminalMensagem t, int) {
        exibidas.push_back({m, t});
        if (m == QLatin1String("PROCESSANDO"))
            g->ParametrosAdicionais() << QStringLiteral("59=") + resposta59;
    };
    resposta59 = QStringLiteral("1");
    lib->roteiro({QStringLiteral("INFO=111=PROCESSANDO"), PGWebSim::captura({menu}), QStringLiteral("FIM=0")});
    EXPECT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_TRUE(titulosMenu.isEmpty());
    EXPECT_TRUE(parametros(QStringLiteral("32")).contains(QStringLiteral("59|1")));
    resposta59 = QStringLiteral("9");
    // Clears what the previous transaction may have left, so that the value 9 is the one answer on
    // offer for item 59.
    g->ParametrosAdicionais().clear();
    lib->roteiro({QStringLiteral("INFO=111=PROCESSANDO"), PGWebSim::captura({menu}), QStringLiteral("FIM=0")});
    EXPECT_FALSE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_TRUE(titulosMenu.isEmpty());
    bool recusou = false;
    for (const auto& [m, t] : exibidas)
        recusou |= m == QStringLiteral("ParametrosAdicionais: Valor 9 é inválido para PWINFO_FINTYPE");
    EXPECT_TRUE(recusou);
}

// Runs a card request through typing, reading, fallback and cancelling. What must reach the
// library are items 193 and 194 when the number was typed, and neither when the card was read.
TEST_F(PGWeb, CardCaptureWithFallbackAndTypedNumber)
{
    iniciar();
    struct Caso {
        const char* nome;
        uint32_t entrada;
        // Note the sense of the value: with 0 the expiry is asked after a typed number, and with 1
        // it is not, as the first two cases show.
        uint8_t pedirValidade; // bCapturarDataVencCartao
        bool perguntar;
        QStringList pinpad;    // script of the pin-pad
        std::vector<CampoPgWeb> respostas;
        int cancelarEm;
        bool ok;
        QStringList enviados;
    };
    const QString pan = QStringLiteral("5555666677778884");
    // A pin-pad event of -2493 keeps the gateway waiting, 0 ends the read well and -2486 leads to
    // typing. When the wait itself is cancelled, the question that follows depends on perguntar:
    // with it off the operation fails, with it on the number is typed.
    const Caso casos[] = {
        {"typed only, with expiry", 1, 0, false, {}, {{pan}, {"12/29"}}, -1, true,
         {QStringLiteral("193|") + pan, QStringLiteral("194|1229")}},
        {"typed only, no expiry", 1, 1, false, {}, {{pan}}, -1, true, {QStringLiteral("193|") + pan}},
        {"read on the pin-pad", 3, 0, false, {QStringLiteral("PPEVENTO=-2493"), QStringLiteral("PPEVENTO=0")}, {}, -1,
         true, {}},
        {"fallback to typing", 2, 1, false, {QStringLiteral("PPEVENTO=-2486")}, {{pan}}, -1, true,
         {QStringLiteral("193|") + pan}},
        {"operator cancels the read", 3, 1, false, {QStringLiteral("PPEVENTO=-2493")}, {}, 0, false, {}},
        {"operator cancels and types instead", 3, 1, true, {QStringLiteral("PPEVENTO=-2493")}, {{pan}}, 0, true,
         {QStringLiteral("193|") + pan}},
    };
    for (const Caso& c : casos) {
        PW_GetData d = PGWebSim::registro(193, PWDAT_CARDINF, "CARTAO");
        d.ulTipoEntradaCartao = c.entrada;
        d.bCapturarDataVencCartao = c.pedirValidade;
        g->setPerguntarCartaoDigitadoAposCancelarLeitura(c.perguntar);
        campos.assign(c.respostas.begin(), c.respostas.end());
        titulosCampo.clear();
        // The count of waits must restart with each case, since cancelarEm is measured from the
        // first wait of that case.
        esperasPinPad = 0;
        cancelarPinPadApos = c.cancelarEm;
        log.clear();
        QStringList roteiro = c.pinpad;
        roteiro << PGWebSim::captura({d}) << QStringLiteral("FIM=0");
        lib->roteiro(roteiro);
        EXPECT_EQ(tefd->ADM(TKvTEFDTipo::gpPayGoWeb), c.ok) << c.nome;
        QStringList enviados;
        for (const QString& p : parametros(QStringLiteral("32")))
            if (p.startsWith(QLatin1String("193|")) || p.startsWith(QLatin1String("194|")))
                enviados << p;
        // Comparing the filtered list as a whole also checks the order, number before expiry, and
        // that 12/29 is sent as 1229.
        EXPECT_EQ(enviados, c.enviados) << c.nome;
        if (c.pedirValidade == 0 && c.entrada == 1) {
            EXPECT_EQ(titulosCampo, (QStringList{QStringLiteral("CARTAO"), QStringLiteral("VENCIMENTO CARTAO")}));
        }
        // A typed card number never reaches the log in clear.
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(pan)) << c.nome;
        EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QLatin1String("12/29"))) << c.nome;
        EXPECT_TRUE(campos.empty()) << c.nome;
    }
}

// Goes through the steps that need no typed answer: reading and removing a card, showing a QR
// code, a data kind without handling, and an oversized record count.
TEST_F(PGWeb, PinPadStepsQrCodeAndUnknownKinds)
{
    iniciar();
    // Card read, a display message, then removal of the card.
    const PW_GetData leitura = PGWebSim::registro(193, PWDAT_CARDINF);
    const PW_GetData remover = PGWebSim::registro(0, PWDAT_PPREMCRD);
    // The text after the bar in a pin-pad event is a message for the operator, so INSIRA O CARTAO
    // must be displayed while the read goes on to its second event.
    lib->roteiro({QStringLiteral("PPEVENTO=-2495|INSIRA O CARTAO"), QStringLiteral("PPEVENTO=0"),
                  PGWebSim::captura({leitura}), PGWebSim::captura({remover}), QStringLiteral("FIM=0")});
    lib->limpa();
    exibidas.clear();
    ASSERT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    QStringList textos;
    for (const auto& e : exibidas)
        textos << e.first;
    EXPECT_TRUE(textos.contains(QStringLiteral("INSIRA O CARTAO")));
    EXPECT_TRUE(textos.contains(QStringLiteral("REMOVER O CARTAO")));
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iPPGetCard")), QStringList{QStringLiteral("PW_iPPGetCard|0")});
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iPPRemoveCard")).size(), 1);

    // The same QR code asked twice is shown once, and removed at the end.
    PW_GetData qr = PGWebSim::registro(0, PWDAT_DSPQRCODE, "PAGUE COM PIX");
    qrcodes.clear();
    lib->roteiro({QStringLiteral("INFO=8055=00020101QR"), PGWebSim::captura({qr}), QStringLiteral("EXEC=-2493"),
                  PGWebSim::captura({qr}), QStringLiteral("FIM=0")});
    ASSERT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    // The empty text at the end is what takes the code off the screen. The second request, which
    // comes after one more pass of the library, must not add an entry.
    EXPECT_EQ(qrcodes, (QStringList{QStringLiteral("00020101QR"), QString()}));

    // A kind nobody handles ends the transaction with the error shown.
    exibidas.clear();
    lib->roteiro({PGWebSim::captura({PGWebSim::registro(62, 4)}), QStringLiteral("FIM=0")});
    EXPECT_FALSE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    bool mostrou = false;
    for (const auto& [m, t] : exibidas)
        mostrou |= m == QStringLiteral("Não sei tratar Tipo de Dado: 4");
    EXPECT_TRUE(mostrou);
    // The transaction keeps the code of the failure, -2497, and the FIM=0 further on in the script
    // does not replace it.
    EXPECT_EQ(g->Resp().LeInformacao(0).AsString(), QStringLiteral("-2497")) << "the code when it failed";

    // A count beyond the array's room is held to it.
    lib->roteiro({PGWebSim::captura({PGWebSim::registro(0, 0)}, 500), QStringLiteral("FIM=0")});
    // The script announces 500 records but supplies one. The log shows the count after it was
    // limited, 11, which keeps the loop inside the array.
    EXPECT_TRUE(tefd->ADM(TKvTEFDTipo::gpPayGoWeb));
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String("TKvTEFPGWebAPI.ObterDados( 11 )")));
}

TEST_F(PGWeb, CustomerDocumentOnThePinPad)
{
    iniciar();
    lib->roteiro({QStringLiteral("USERDATA=0|11144477735")});
    QString r;
    EXPECT_TRUE(tefd->CDP(QStringLiteral("F"), r));
    EXPECT_EQ(r, QStringLiteral("11144477735"));
    EXPECT_FALSE(log.join(QLatin1Char('\n')).contains(QLatin1String("11144477735")));
    // The two equal lengths make the pin-pad take an exact number of digits: 11 for a CPF here and
    // 14 for the CNPJ asked with J below.
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iPPGetUserData")).last(), QStringLiteral("PW_iPPGetUserData|7|11|11|30"));
    lib->roteiro({QStringLiteral("USERDATA=-2491|")});
    EXPECT_FALSE(tefd->CDP(QStringLiteral("J"), r));
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iPPGetUserData")).last(), QStringLiteral("PW_iPPGetUserData|13|14|14|30"));
    try {
        // A letter other than F and J is refused with an exception, unlike a cancelled capture,
        // which returns false.
        tefd->CDP(QStringLiteral("Z"), r);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Captura Tipo: Z não suportada por: TKvTEFDPayGoWeb"));
    }
    try {
        tefd->AtivarGP(TKvTEFDTipo::gpPayGoWeb);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("AtivarGP não se aplica a PayGoWeb"));
    }
}

// ---- idle procedure ----------------------------------------------------------------

TEST_F(PGWeb, IdleProcedureRunsWhenTheLibraryAsks)
{
    // The test clock is fixed at 11:58, and the times below are measured against it.
    relogio.setNow(QDateTime(QDate(2026, 1, 1), QTime(11, 58)));
    iniciar();
    TKvTEFPGWebAPI& a = g->PGWebAPI();
    struct Caso {
        const char* nome;
        QString tempo;
        bool agora;
        int intervalo; // -1: no timer
    };
    // The text is year, month, day, hour, minute and second in two digits each. 12:00 is 120000 ms
    // away; 11:58 equals the clock and runs at once; 13:00 is 3720000 ms away and is cut to
    // 300000. Text that cannot be read neither runs the procedure nor starts the timer.
    const Caso casos[] = {
        {"two minutes ahead", QStringLiteral("260101120000"), false, 120000},
        {"past", QStringLiteral("260101115800"), true, -1},
        {"an hour ahead waits at most five minutes", QStringLiteral("260101130000"), false, 300000},
        {"undecodable", QStringLiteral("26013X120000"), false, -1},
    };
    for (const Caso& c : casos) {
        lib->limpa();
        a.OnTimerOcioso(); // stops the timer
        // Cleared again because stopping the timer this way goes through the idle handler, which
        // itself calls the library; that call must not count for the case.
        lib->limpa();
        a.TratarTempoOcioso(c.tempo, true);
        EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iIdleProc")).size(), c.agora ? 1 : 0) << c.nome;
        EXPECT_EQ(a.TimerOciosoAtivo(), c.intervalo > 0) << c.nome;
        if (c.intervalo > 0) {
            EXPECT_EQ(a.IntervaloTimerOcioso(), c.intervalo) << c.nome;
        }
    }
    // The timer fires and the library gets its call.
    a.OnTimerOcioso();
    a.TratarTempoOcioso(QStringLiteral("260101120000"), true);
    lib->limpa();
    // Moves the clock by the full interval, so the timer goes off through the clock itself and not
    // by a direct call. It must not stay armed afterwards.
    relogio.advance(120000);
    EXPECT_EQ(lib->chamadas(QStringLiteral("PW_iIdleProc")).size(), 1);
    EXPECT_FALSE(a.TimerOciosoAtivo());

    // The time read back after a transaction arms it too.
    lib->roteiro({QStringLiteral("INFO=32516=260101121000"), QStringLiteral("FIM=0")});
    // The clock now stands at 12:00, and item 32516 in the script names 12:10, a time still ahead,
    // so the timer is expected to be running after an ordinary operation.
    tefd->ADM(TKvTEFDTipo::gpPayGoWeb);
    EXPECT_TRUE(a.TimerOciosoAtivo());
}
