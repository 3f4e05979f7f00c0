// The D-TEF gateway against the stand-in library: payments built from the
// receipt and fixture logs (a malformed one included), the administrative
// menu, confirmations, and the library missing or incomplete.
#include "TefFixture.h"

#include "tef/KvTEFDCliDTEF.h"
#include "sim/dpos/DposSim.h"

#include "platform/StationPaths.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using namespace kv::tef;

namespace {

// Overwrites text from a position counted from 1, the way the log's fields are numbered, hence the
// de - 1. As many characters go out as come in, so the length holds while the field fits: "CCR" at
// 11 fills indexes 10 to 12. The text is taken by value, so callers must assign the result back.
QString coloca(QString s, int de, const QString& v)
{
    s.replace(de - 1, v.size(), v);
    return s;
}

// A basic log with the fields the gateway reads at their positions.
QString logBasico(const QString& modo, const QString& plano, const QString& saque = QStringLiteral("000000000000"))
{
    // Blank-filled, so positions not set below read as spaces. The last field, twelve characters
    // from 215, ends at 226, inside the 240.
    QString s(240, QLatin1Char(' '));
    s = coloca(s, 11, modo);
    // Day, month and year take positions 14 to 21 and the next field 22 to 27. The approved-card
    // test expects 2 January 2026 at 10:00 from this log.
    s = coloca(s, 14, QStringLiteral("02012026"));
    s = coloca(s, 22, QStringLiteral("100000"));
    s = coloca(s, 60, QStringLiteral("07"));
    s = coloca(s, 112, plano);
    s = coloca(s, 167, QStringLiteral("AUT123"));
    // Takes positions 215 to 226, the range named in the error for a malformed log. A caller can
    // put letters here to spoil this field alone.
    s = coloca(s, 215, saque);
    return s;
}

// The discount is twelve digits in cents, so 000000000150 comes back as 1.50. The other two fields
// return as the brand code 0002 and the acquirer's CNPJ, whose 14 digits end at position 133 of
// 140.
QString logEstendido(const QString& desconto = QStringLiteral("000000000000"))
{
    QString s(140, QLatin1Char(' '));
    s = coloca(s, 51, desconto);
    s = coloca(s, 75, QStringLiteral("0002"));
    s = coloca(s, 120, QStringLiteral("01027058000191"));
    return s;
}

// Joins the shared TEF set-up with the D-TEF gateway g, which is reached through the controller,
// and the simulated library lib, which takes a script and lists the calls it received. The event
// handlers read members of this object, so a test steers the operator's side by changing
// tipoCartao or menus between operations.
class DTEF : public ::testing::Test, public TefFixture {
protected:
    std::unique_ptr<kv::sim::DposSim> lib;
    TKvTEFDCliDTEF* g = nullptr;
    QString pasta;
    int tipoCartao = 1;
    // Answers for the menu event, used from the front: the option index, and whether the operator
    // goes back. When the queue is empty the handler leaves both arguments as the gateway passed
    // them.
    std::deque<std::pair<int, bool>> menus;
    QString arqLog;

    void SetUp() override
    {
        lib = std::make_unique<kv::sim::DposSim>(QStringLiteral(KV_SIM_DPOS_DIR "/libDPOSDRV.so"));
        criar(TKvTEFDTipo::gpCliDTEF);
        g = tefd->TEFCliDTEF();
        g->PathDLL = QStringLiteral(KV_SIM_DPOS_DIR);
        pasta = kv::stationPath(QStringLiteral("DTEF")) + QLatin1Char('/');
        QDir().mkpath(pasta);
        g->setArqResp(pasta);
        g->NumeroTerminal = QStringLiteral("001");
        // Assigned as the sale screen's card-payment hosting must assign them.
        g->OnObtemInformacao = [this](int& item) { item = tipoCartao; };
        g->OnExibeMenu = [this](const QString&, const QStringList&, int& item, bool& voltar) {
            if (!menus.empty()) {
                item = menus.front().first;
                voltar = menus.front().second;
                menus.pop_front();
            }
        };
        tefd->Identificacao.NomeAplicacao = QStringLiteral("Korvi PDV");
        tefd->Identificacao.VersaoAplicacao = QStringLiteral("1.0");
        tefd->OnGravarLog = nullptr;
        arqLog = kv::stationPath(QStringLiteral("tef.log"));
        tefd->setArqLOG(arqLog);
        subtotal = 100;
    }
    // Scripts the library's answers as KEY=value entries. The line breaks in RECIBO are written as
    // a backslash and an n, so four receipt lines travel in one entry. An extra entry goes last
    // and can follow a default with the same key: RECIBO= after the full receipt gives the case
    // with no receipt file.
    void roteiro(const QString& log, const QString& ext = logEstendido(), const QString& extra = {})
    {
        QStringList l = {QStringLiteral("PASTA=") + pasta, QStringLiteral("TERMINAL=001"),
                         QStringLiteral("RECIBO=VIA CLIENTE\\nCARTAO 4761739001010010\\nNSU D-TEF 100000\\nVIA LOJA"),
                         QStringLiteral("LOG=") + log, QStringLiteral("LOGEXT=") + ext};
        if (!extra.isEmpty())
            l << extra;
        lib->roteiro(l);
    }
};

} // namespace

TEST_F(DTEF, InitialisationNeedsBothEventsAndTheWholeLibrary)
{
    auto menu = g->OnExibeMenu;
    g->OnExibeMenu = nullptr;
    try {
        tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Evento \"OnExibeMenu\" não programado"));
    }
    g->OnExibeMenu = menu;
    struct Caso {
        QString pasta;
        const char* funcao;
    };
    // The error names the function that could not be loaded. An empty path and a folder that does
    // not exist both fail at IdentificacaoAutomacaoComercial, while the incomplete library gets as
    // far as ConfirmaCartaoFrota.
    const Caso casos[] = {{QString(), "IdentificacaoAutomacaoComercial"},
                          {QStringLiteral("/nao/existe"), "IdentificacaoAutomacaoComercial"},
                          {QStringLiteral(KV_SIM_DPOS_INCOMPLETA_DIR), "ConfirmaCartaoFrota"}};
    for (const Caso& c : casos) {
        // A separate controller per case leaves the fixture's own one uninitialised for the
        // successful start further down. The handlers are copied over so that the library is what
        // the start lacks.
        TKvTEFD outro;
        outro.OnExibeMsg = tefd->OnExibeMsg;
        outro.OnComandaECF = tefd->OnComandaECF;
        outro.OnComandaECFAbreVinculado = tefd->OnComandaECFAbreVinculado;
        outro.OnComandaECFImprimeVia = tefd->OnComandaECFImprimeVia;
        outro.OnInfoECF = tefd->OnInfoECF;
        outro.TEFCliDTEF()->OnExibeMenu = menu;
        outro.TEFCliDTEF()->OnObtemInformacao = g->OnObtemInformacao;
        outro.TEFCliDTEF()->PathDLL = c.pasta;
        try {
            outro.Inicializar(TKvTEFDTipo::gpCliDTEF);
            ADD_FAILURE();
        } catch (const EKvTEFDErro& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Erro ao carregar a função:") + QLatin1String(c.funcao)
                                       + QStringLiteral(" de: libDPOSDRV.so"));
        }
    }
    tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
    EXPECT_EQ(lib->chamadas().mid(0, 2),
              QStringList({QStringLiteral("InicializaDPOS"), QStringLiteral("Identificacao|Korvi PDV|1.0|11")}));
    EXPECT_THROW(g->AtivarGP(), EKvTEFDErro);
}

// Follows one approved credit card from the library call, through the pending answer and its
// backup, to the confirmation that removes the backup.
TEST_F(DTEF, ApprovedCreditCardBuildsItsAnswerFromReceiptAndLogs)
{
    tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
    roteiro(logBasico(QStringLiteral("CCR"), QStringLiteral("PC")), logEstendido(QStringLiteral("000000000150")));
    ASSERT_TRUE(tefd->CRT(12.34, QStringLiteral("04"), QStringLiteral("57")));
    // The amount goes to the library as twelve digits in cents and the receipt number as six
    // digits: 12.34 becomes 000000001234 and 57 becomes 000057. The last part is the control
    // number, which also names the receipt file and is sent again to confirm.
    EXPECT_EQ(lib->chamadas(QStringLiteral("TransacaoCartaoCredito")).value(0),
              QStringLiteral("TransacaoCartaoCredito|000000001234|000057|100000"));
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("100000.001")));

    ASSERT_EQ(tefd->RespostasPendentes().Count(), 1);
    TKvTEFDResp* r = tefd->RespostasPendentes().Item(0);
    EXPECT_EQ(r->ModalidadePagto, QStringLiteral("0203"));
    EXPECT_EQ(r->ModalidadePagtoExtenso, QStringLiteral("Cartão de Crédito"));
    EXPECT_EQ(r->NSU, QStringLiteral("100000"));
    EXPECT_EQ(r->CodigoAutorizacaoTransacao, QStringLiteral("AUT123"));
    EXPECT_EQ(r->Instituicao, QStringLiteral("07"));
    EXPECT_EQ(r->CodigoBandeiraPadrao, QStringLiteral("0002"));
    EXPECT_EQ(r->NFCeSAT.CNPJCredenciadora, QStringLiteral("01027058000191"));
    EXPECT_EQ(r->DataHoraTransacaoHost, QDateTime(QDate(2026, 1, 2), QTime(10, 0)));
    EXPECT_EQ(r->ImagemComprovante1aVia,
              QStringList({"VIA CLIENTE", "CARTAO 4761739001010010", "NSU D-TEF 100000"}));
    EXPECT_EQ(r->ImagemComprovante2aVia, QStringList({"VIA LOJA"}));
    // The 150 cents of the extended log are taken off the amount asked for: 12.34 less 1.50 leaves
    // 10.84.
    EXPECT_DOUBLE_EQ(r->Desconto, 1.5);
    EXPECT_DOUBLE_EQ(r->ValorTotal, 12.34 - 1.5);
    EXPECT_EQ(r->Rede, QStringLiteral("1"));
    EXPECT_EQ(backups(TKvTEFDTipo::gpCliDTEF).size(), 1);

    // One unconfirmed card: confirmed and finished.
    estado = QStringLiteral("L");
    tefd->ConfirmarTransacoesPendentes();
    // The calls of the sale are still in the list, so the last two are compared. Their order
    // matters: the card is confirmed before the transaction is finished.
    EXPECT_EQ(lib->chamadas().mid(lib->chamadas().size() - 2),
              QStringList({QStringLiteral("ConfirmaCartaoCredito|100000"), QStringLiteral("FinalizaTransacao")}));
    EXPECT_TRUE(backups(TKvTEFDTipo::gpCliDTEF).isEmpty());
    EXPECT_FALSE(QFile(arqLog).open(QIODevice::ReadOnly) && QFile(arqLog).readAll().contains("4761739001010010"));
}

TEST_F(DTEF, RefusalsSilenceAndAMalformedLog)
{
    tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
    struct Caso {
        const char* nome;
        int tipo;
        QString log;
        QString extra;
        const char* erro;
    };
    // The card type has to fit the log: type 1 goes with mode CCR and type 2 with CDB. The
    // malformed log differs from a good one in the last four of the twelve withdrawal digits,
    // which are letters.
    const Caso casos[] = {
        {"no card type", 0, logBasico(QStringLiteral("CCR"), QStringLiteral("AV")), {}, "Tipo de cartão não informado"},
        {"declined", 2, logBasico(QStringLiteral("CDB"), QStringLiteral("AV")), QStringLiteral("STATUS=5"),
         "Retorno DTEF -> 5"},
        {"no receipt file", 1, logBasico(QStringLiteral("CCR"), QStringLiteral("AV")), QStringLiteral("RECIBO="),
         "Arquivo: "},
        {"malformed log", 2, logBasico(QStringLiteral("CDB"), QStringLiteral("AV"), QStringLiteral("00000000ABCD")), {},
         "Log da última transação D-TEF inválido: saque, posições 215 a 226"},
    };
    // Keep the malformed log as the last case. limpa() empties the call list on each pass, so the
    // check after the loop on the last library call sees the calls of the final case alone.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        tipoCartao = c.tipo;
        roteiro(c.log, logEstendido(), c.extra);
        lib->limpa();
        try {
            tefd->CRT(10.0, QStringLiteral("04"));
            ADD_FAILURE();
        } catch (const EKvTEFErro& e) {
            EXPECT_TRUE(e.message().startsWith(QString::fromUtf8(c.erro))) << e.message().toStdString();
        }
        EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
        EXPECT_TRUE(backups(TKvTEFDTipo::gpCliDTEF).isEmpty());
    }
    // The malformed answer was not left hanging on the library.
    EXPECT_EQ(lib->chamadas().last(), QStringLiteral("FinalizaTransacao"));
    QFile f(arqLog);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Log da última transação D-TEF inválido"));
}

TEST_F(DTEF, AdministrativeMenu)
{
    tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
    estado = QStringLiteral("L");
    // Reprint: ULTIMO.PRN printed, then confirmed and finished.
    roteiro(QString());
    menus = {{2, false}};
    lib->limpa();
    ASSERT_TRUE(tefd->ADM());
    EXPECT_EQ(lib->chamadas().value(0), QStringLiteral("TransacaoReimpressaoCupom"));
    ASSERT_EQ(impressos.size(), 1u);
    EXPECT_EQ(impressos[0].first(), QStringLiteral("VIA CLIENTE"));
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("ULTIMO.PRN")));
    EXPECT_TRUE(lib->chamadas().contains(QStringLiteral("ConfirmaCartaoCredito|100000")));
    EXPECT_TRUE(lib->chamadas().contains(QStringLiteral("FinalizaTransacao")));
    EXPECT_TRUE(backups(TKvTEFDTipo::gpCliDTEF).isEmpty());

    // The operator leaves the menu: nothing is called.
    menus = {{30, true}};
    lib->limpa();
    EXPECT_FALSE(tefd->ADM());
    EXPECT_TRUE(lib->chamadas().isEmpty());
    // No valid choice: reported as the library status -1.
    menus = {{9, false}};
    try {
        tefd->ADM();
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Retorno DTEF -> -1"));
    }
    // Cancellation hands back the control number that names its receipt.
    roteiro(QString(), logEstendido(), QStringLiteral("CONTROLE=654321"));
    // The library returns 654321 in place of the 100000 seen so far, which shows that the
    // confirmation and the receipt file name both follow the returned number.
    menus = {{0, false}};
    lib->limpa();
    ASSERT_TRUE(tefd->ADM());
    EXPECT_TRUE(lib->chamadas().contains(QStringLiteral("ConfirmaCartaoCredito|654321")));
    EXPECT_FALSE(QFile::exists(pasta + QStringLiteral("654321.001")));
}

TEST_F(DTEF, ConfirmationOfSeveralCardsAndARefusedConfirmation)
{
    tefd->Inicializar(TKvTEFDTipo::gpCliDTEF);
    roteiro(logBasico(QStringLiteral("CCR"), QStringLiteral("AV")));
    tefd->setMultiplosCartoes(true);
    ASSERT_TRUE(tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("1")));
    relogio.advance(1000);
    roteiro(logBasico(QStringLiteral("CCR"), QStringLiteral("AV")));
    ASSERT_TRUE(tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("1")));
    lib->limpa();
    // Two unconfirmed cards: the first confirmation does not finish.
    TKvTEFDResp* r = tefd->RespostasPendentes().Item(0);
    g->CNF(r->Rede, r->NSU, {}, r->DocumentoVinculado);
    EXPECT_EQ(lib->chamadas(), QStringList({QStringLiteral("ConfirmaCartaoCredito|") + r->NSU}));
    // Clears both answers so that the next confirmation is no longer one of several. With none
    // left pending, FinalizaTransacao is expected even though the library refuses to confirm.
    tefd->ApagarRespostasPendentes();

    // A confirmation the library answers 11 is reported and ended.
    roteiro(logBasico(QStringLiteral("CCR"), QStringLiteral("AV")), logEstendido(), QStringLiteral("CONFIRMA=11"));
    lib->limpa();
    g->CNF(QStringLiteral("1"), QStringLiteral("100000"), {}, QStringLiteral("2"));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Transação não efetuada."));
    EXPECT_EQ(lib->chamadas(), QStringList({QStringLiteral("ConfirmaCartaoCredito|100000"),
                                            QStringLiteral("FinalizaTransacao")}));
}

// Needs neither library nor controller: the answer is filled by hand and ConteudoToProperty()
// turns numbered fields into properties. Letters in field 126 read as 0 instead of raising an
// error, and 0 in field 501 gives the person type J.
TEST(DTEFResposta, ModesAndPlans)
{
    TKvTEFDRespCliDTEF r;
    r.Conteudo.GravaInformacao(126, 0, QStringLiteral("ABC"));
    r.Conteudo.GravaInformacao(501, 0, QStringLiteral("0"));
    r.ConteudoToProperty(); // a copy that holds no number reads 0
    EXPECT_DOUBLE_EQ(r.ValorRecargaCelular, 0);
    EXPECT_EQ(r.TipoPessoa, QLatin1Char('J'));
    EXPECT_TRUE(r.TransacaoAprovada());
}
