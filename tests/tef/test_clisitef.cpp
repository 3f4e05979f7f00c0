// The CliSiTef gateway against the stand-in library: the dialogue over a
// table of scripted command sequences, confirmation once per document, the
// library missing or incomplete, and the response mapping.
#include "TefFixture.h"

#include "tef/KvTEFDCliSiTef.h"
#include "sim/clisitef/CliSiTefSim.h"

#include "platform/StationPaths.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace kv::tef;

namespace {

// One scripted reply to a field request. By default the operator typed it, so {"123"} is a
// complete reply; {QString(), false} leaves the field and voltar steps back.
struct Campo {
    QString resposta;
    bool digitado = true;
    bool voltar = false;
};
// One scripted reply to a menu. The item is the position in the list counted from zero, not the
// code the library gave the option.
struct Menu {
    int item = -1;
    bool voltar = false;
};

class CliSiTef : public ::testing::Test, public TefFixture {
protected:
    std::unique_ptr<kv::sim::CliSiTefSim> lib;
    TKvTEFDCliSiTef* g = nullptr;
    // The handlers take one entry from the front per call. With an empty queue they leave the
    // output parameters as the gateway passed them.
    std::deque<Menu> menus;
    std::deque<Campo> campos;
    QStringList titulosMenu, iniciaisCampo;
    int interromperEm23 = 0; // how many "23" waits are interrupted
    QString arqLog;

    void SetUp() override
    {
        // Built on the library file in the directory that setPathDLL receives below, so scripts
        // and recorded calls concern the library the gateway loads.
        lib = std::make_unique<kv::sim::CliSiTefSim>(QStringLiteral(KV_SIM_CLISITEF_DIR "/libCliSiTef32I.so"));
        criar(TKvTEFDTipo::gpCliSiTef);
        g = tefd->TEFCliSiTef();
        g->setPathDLL(QStringLiteral(KV_SIM_CLISITEF_DIR));
        g->ExibirErroRetorno = true;
        g->OnExibeMenu = [this](const QString& t, const QStringList& o, int& item, bool& voltar) {
            titulosMenu << t + QLatin1Char(':') + o.join(QLatin1Char(','));
            if (!menus.empty()) {
                item = menus.front().item;
                voltar = menus.front().voltar;
                menus.pop_front();
            }
        };
        g->OnObtemCampo = [this](const QString&, int, int, int, TKvTEFDCliSiTefOperacaoCampo, QString& resposta,
                                 bool& digitado, bool& voltar) {
            // Recorded before the reply overwrites it: on entry resposta holds what the gateway
            // proposes to the operator, and the cheque and cancellation test checks just that.
            iniciaisCampo << resposta;
            if (!campos.empty()) {
                resposta = campos.front().resposta;
                digitado = campos.front().digitado;
                voltar = campos.front().voltar;
                campos.pop_front();
            }
        };
        // For this gateway the first argument is the number of the command being waited on, not a
        // file name as with the file-exchange gateways.
        tefd->OnAguardaResp = [this](const QString& arq, int, bool& interromper) {
            if (arq == QLatin1String("23") && interromperEm23 > 0) {
                --interromperEm23;
                interromper = true;
            }
        };
        // The handler is removed because the tests below read the log from the file named here.
        tefd->OnGravarLog = nullptr;
        arqLog = kv::stationPath(QStringLiteral("tef.log"));
        tefd->setArqLOG(arqLog);
        // High enough for the largest payment in these tests, 1234.50, since CRT refuses a card
        // above the open amount.
        subtotal = 2000;
    }
    void iniciar() { tefd->Inicializar(TKvTEFDTipo::gpCliSiTef); }
    // The Continua values the library received, in order.
    QStringList continuas() const
    {
        QStringList r;
        // A recorded call is text separated by bars: the function name, the Continua value, then
        // the buffer.
        for (const QString& c : lib->chamadas(QStringLiteral("Continua")))
            r << c.section(QLatin1Char('|'), 1, 1);
        return r;
    }
    QStringList respostasEnviadas() const
    {
        QStringList r;
        // Takes everything after the second bar, so a buffer that itself contains a bar is
        // returned whole.
        for (const QString& c : lib->chamadas(QStringLiteral("Continua")))
            r << c.section(QLatin1Char('|'), 2);
        return r;
    }
    QString logTexto()
    {
        QFile f(arqLog);
        // A log that cannot be opened reads as empty text.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// A script row is command, field, minimum length, maximum length and buffer, which the simulated
// library hands out one per call. Command 0 delivers a field of the result, such as 134 with the
// NSU. The "\\n" is a backslash and an n in the script and reaches the gateway as a real line
// break.
const QStringList kAprovada = {
    QStringLiteral("1|0|0|0|Insira ou passe o cartao"),
    QStringLiteral("0|100|0|0|0203"),
    QStringLiteral("0|156|0|0|REDE"),
    QStringLiteral("0|134|0|0|123456"),
    QStringLiteral("0|133|0|0|999"),
    QStringLiteral("0|105|0|0|20260102100000"),
    QStringLiteral("0|121|0|0|VIA CLIENTE\\nCARTAO 4761739001010010"),
    QStringLiteral("0|122|0|0|VIA LOJA"),
};

} // namespace

TEST_F(CliSiTef, InitialisationSendsTheParameterLineOnce)
{
    g->PortaPinPad = 5;
    g->CNPJEstabelecimento = QStringLiteral("11111111000191");
    g->CNPJSoftwareHouse = QStringLiteral("22222222000191");
    g->EnderecoIP = QStringLiteral("127.0.0.1");
    // Called twice on purpose: a gateway that is already initialised must not configure the
    // library again.
    iniciar();
    iniciar();
    const QStringList c = lib->chamadas(QStringLiteral("Configura"));
    ASSERT_EQ(c.size(), 1);
    // The additional parameters are bracketed groups joined by a semicolon. Within ParmsClient, 1
    // is the shop's number and 2 that of the software house.
    EXPECT_EQ(c[0], QStringLiteral("Configura|127.0.0.1|||0|[PortaPinPad=5];[ParmsClient=1=11111111000191;2=22222222000191]"));
    // A library has no client program to start, so the activation shared with the other gateways
    // is refused here.
    EXPECT_THROW(g->AtivarGP(), EKvTEFDErro);

    // Without this the next Inicializar would do nothing. The additional parameters are emptied so
    // that nothing of the first start can reappear; with port 0 the PortaPinPad group is then left
    // out altogether instead of being sent as zero.
    tefd->DesInicializar(TKvTEFDTipo::gpCliSiTef);
    g->ParametrosAdicionais.clear();
    g->PortaPinPad = 0;
    lib->limpa();
    iniciar();
    EXPECT_EQ(lib->chamadas(QStringLiteral("Configura")).value(0),
              QStringLiteral("Configura|127.0.0.1|||0|[ParmsClient=1=11111111000191;2=22222222000191]"));

    // A configuration refused by the library is reported in the operator's words.
    tefd->DesInicializar(TKvTEFDTipo::gpCliSiTef);
    // Sets the code the configuration call returns; 3 is translated into the message expected
    // below.
    lib->roteiro({QStringLiteral("CONFIGURA=3")});
    try {
        iniciar();
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Código de terminal inválido"));
    }
}

TEST_F(CliSiTef, LibraryOnlyFromAConfiguredPathWithEveryEntryPoint)
{
    struct Caso {
        QString pasta;
        const char* funcao;
    };
    // When nothing can be loaded, the message names the first function looked up. In the last row
    // the library does load, and the message names the function it lacks.
    const Caso casos[] = {
        {QString(), "ConfiguraIntSiTefInterativoEx"},                        // not configured: no system search
        {QStringLiteral("clisitef"), "ConfiguraIntSiTefInterativoEx"},       // relative
        {QStringLiteral("/nao/existe"), "ConfiguraIntSiTefInterativoEx"},    // missing
        {QStringLiteral(KV_SIM_CLISITEF_INCOMPLETA_DIR), "LeDigitoPinPad"}, // an entry point missing
    };
    for (const Caso& c : casos) {
        g->setPathDLL(c.pasta);
        try {
            iniciar();
            ADD_FAILURE() << c.pasta.toStdString();
        } catch (const EKvTEFErro& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Erro ao carregar a função:") + QLatin1String(c.funcao)
                                       + QStringLiteral(" de: libCliSiTef32I.so"));
        }
        // A library with a missing function counts as not loaded at all. Both the gateway and its
        // binding must say so, or a later call could go through a pointer that was never resolved.
        EXPECT_FALSE(g->Inicializado());
        EXPECT_FALSE(g->API().Inicializada());
        // Clears the state of the failed attempt so that the next row starts afresh.
        tefd->DesInicializar(TKvTEFDTipo::gpCliSiTef);
    }
    // Without the binding nothing starts.
    try {
        // After the failed loads above, a function call must stop at this check before it reaches
        // the library.
        g->ExecutarFuncao(0, QStringLiteral("CRT"), {}, {}, 0);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("CliSiTEF não inicializado"));
    }
}

TEST_F(CliSiTef, ApprovedPaymentIsStoredBackedUpAndConfirmedOncePerDocument)
{
    iniciar();
    tefd->Identificacao.SoftwareHouse = QStringLiteral("Tarpelux");
    tefd->OnComandaECFSubtotaliza = [](double, int& r) { r = 1; };
    g->LogDebug = true;
    lib->roteiro(kAprovada);
    ASSERT_TRUE(tefd->CRT(1234.50, QStringLiteral("04"), QStringLiteral("77")));

    const QString inicia = lib->chamadas(QStringLiteral("Inicia")).value(0);
    // The amount goes to the library as text with point and comma, followed by the document and
    // the date and time from the simulated clock. That document, date and time identify the
    // transaction again when it is confirmed.
    EXPECT_EQ(inicia, QStringLiteral("Inicia|0|1.234,50|77|20260102|100000||[10]{TipoTratamento=4}"));
    ASSERT_EQ(tefd->RespostasPendentes().Count(), 1);
    TKvTEFDResp* r = tefd->RespostasPendentes().Item(0);
    EXPECT_EQ(r->NSU, QStringLiteral("123456"));
    EXPECT_EQ(r->Rede, QStringLiteral("REDE"));
    // Field 100 came as 0203 and is read in pairs: 02 makes it credit and 03 makes it instalments
    // granted by the card company, hence parcADM and opParcelado.
    EXPECT_TRUE(r->Credito);
    EXPECT_EQ(r->ParceladoPor, TKvTEFRespParceladoPor::parcADM);
    EXPECT_EQ(r->TipoOperacao, TKvTEFRespTipoOperacao::opParcelado);
    EXPECT_EQ(r->ImagemComprovante1aVia.size(), 2);
    EXPECT_EQ(r->LeInformacao(899, 101).AsInteger(), g->Resp().ID);
    EXPECT_EQ(r->LeInformacao(899, 102).AsString(), QStringLiteral("77"));
    // The controller's own lines sit under 899 beside the library's fields: 101 the request id,
    // 102 the document, 103 the amount in cents, so 1234.50 is stored as 123450.
    EXPECT_EQ(r->LeInformacao(899, 103).AsString(), QStringLiteral("123450"));
    // The line break of the receipt is stored as \x0A because a stored line cannot hold a real
    // one; the receipt property above has it split into two lines.
    EXPECT_EQ(r->LeInformacao(121, 0).AsString(), QStringLiteral("VIA CLIENTE\\x0ACARTAO 4761739001010010"));
    EXPECT_EQ(r->ArqBackup().isEmpty(), false);
    // Approval alone confirms nothing. The library is told after the sale has been settled.
    EXPECT_TRUE(lib->chamadas(QStringLiteral("Finaliza")).isEmpty());

    // A second card of the same document: one library call confirms both.
    lib->roteiro(kAprovada);
    ASSERT_TRUE(tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("77")));
    estado = QStringLiteral("L");
    tefd->ConfirmarTransacoesPendentes();
    // Both cards belong to document 77, and the library confirms by document, so a second Finaliza
    // would repeat the first. The leading 1 means confirm; 0 would undo.
    EXPECT_EQ(lib->chamadas(QStringLiteral("Finaliza")).size(), 1);
    EXPECT_TRUE(lib->chamadas(QStringLiteral("Finaliza")).value(0).startsWith(QStringLiteral("Finaliza|1|77|20260102|100000")));
    EXPECT_TRUE(backups(TKvTEFDTipo::gpCliSiTef).isEmpty());

    // The debug dump and the dialogue left no card number in the log file.
    const QString l = logTexto();
    // Shows that the debug dump did reach the file; the absence of the full card number below
    // would mean nothing otherwise.
    EXPECT_TRUE(l.contains(QStringLiteral("899-103 = 123450")));
    EXPECT_FALSE(l.contains(QStringLiteral("4761739001010010")));
    EXPECT_TRUE(l.contains(QStringLiteral("************0010")));
}

TEST_F(CliSiTef, DialogueOverScriptedCommandSequences)
{
    // One row is a whole dialogue: what the library asks, how the operator reacts, and the final
    // status with everything the gateway sent back. A status of 0 is an approval.
    struct Caso {
        const char* nome;
        QStringList roteiro;
        std::deque<Menu> menus;
        std::deque<Campo> campos;
        std::deque<int> simNao;
        int interromper23 = 0;
        int status;
        QStringList continuas;     // Continua sent on each call
        QStringList respostas;     // buffer sent on each call
        QString mensagem;          // last operator message
    };
    const QString cancelado = QStringLiteral("Operação cancelada pelo operador");
    // The first Continua carries 0 and an empty buffer, and each later one answers the command
    // before it, so eight script rows make nine calls. The value 0 goes on, 1 steps back and -1
    // cancels. A menu sends the option's code, not its position: item 1 of "1:Credito;2:Debito;"
    // sends "2". In "menu back" the position 5 does not exist, but voltar takes precedence and the
    // menu is asked again.
    std::vector<Caso> casos = {
        {"approve", kAprovada, {}, {}, {}, 0, 0, QStringList(9, QStringLiteral("0")), QStringList(9, QString()), {}},
        {"decline", {QStringLiteral("1|0|0|0|Aguarde"), QStringLiteral("FIM=-40")}, {}, {}, {}, 0, -40,
         {"0", "0"}, {"", ""}, QStringLiteral("Transação negada pelo SiTef")},
        {"declined by the acquirer", {QStringLiteral("FIM=5")}, {}, {}, {}, 0, 5, {"0"}, {""},
         QStringLiteral("Negada pelo autorizador (5)")},
        {"no link to the server", {QStringLiteral("INICIA=-5")}, {}, {}, {}, 0, -5, {}, {},
         QStringLiteral("Sem comunicação com o SiTef")},
        {"menu answered", {QStringLiteral("4|0|0|0|Forma"), QStringLiteral("21|0|0|0|1:Credito;2:Debito;")},
         {{1, false}}, {}, {}, 0, 0, {"0", "0", "0"}, {"", "", "2"}, {}},
        {"menu closed", {QStringLiteral("21|0|0|0|1:Credito;2:Debito;")}, {{2, false}}, {}, {}, 0, -2,
         {"0", "-1"}, {"", ""}, cancelado},
        {"menu back", {QStringLiteral("21|0|0|0|1:Credito;2:Debito;")}, {{5, true}, {0, false}}, {}, {}, 0, 0,
         {"0", "1", "0"}, {"", "", "1"}, {}},
        {"typed field", {QStringLiteral("30|512|13|19|Digite o cartao"), QStringLiteral("30|514|3|3|Codigo")},
         {}, {{QStringLiteral("4761739001010010")}, {QStringLiteral("123")}}, {}, 0, 0, {"0", "0", "0"},
         {"", "4761739001010010", "123"}, {}},
        {"field left", {QStringLiteral("30|500|1|9|Codigo")}, {}, {{QString(), false}}, {}, 0, -2, {"0", "-1"},
         {"", ""}, cancelado},
        {"amount", {QStringLiteral("34|130|1|9|Saque")}, {}, {{QStringLiteral("1234.5")}}, {}, 0, 0, {"0", "0"},
         {"", "1.234,50"}, {}},
        {"confirm", {QStringLiteral("20|0|0|0|")}, {}, {}, {mrNone}, 0, 0, {"0", "0"}, {"", "1"},
         QStringLiteral("CONFIRMA ?")},
        {"operator cancel", {QStringLiteral("23|0|0|0|"), QStringLiteral("1|0|0|0|Processando")}, {}, {}, {}, 1, -2,
         {"0", "-1"}, {"", ""}, cancelado},
        {"cancel withdrawn", {QStringLiteral("23|0|0|0|"), QStringLiteral("20|5013|0|0|Cancelar?")}, {}, {},
         {mrNone}, 1, 0, {"0", "-1", "0"}, {"", "", "1"}, {}},
    };
    iniciar();
    for (Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The rows share one gateway and one library, so recorded calls, reply queues, messages
        // and pending responses are all reset before each.
        lib->limpa();
        lib->roteiro(c.roteiro);
        menus = c.menus;
        campos = c.campos;
        respostas = c.simNao;
        interromperEm23 = c.interromper23;
        mensagens.clear();
        tefd->RespostasPendentes().Clear();
        const bool ok = tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("5"));
        EXPECT_EQ(ok, c.status == 0);
        // When Inicia itself fails, no Continua is sent, and the comparison of the last status is
        // waived for that row.
        EXPECT_EQ(g->UltimoSTS() == c.status || (c.continuas.isEmpty() && !ok), true);
        EXPECT_EQ(continuas(), c.continuas);
        EXPECT_EQ(respostasEnviadas(), c.respostas);
        EXPECT_EQ(tefd->RespostasPendentes().Count(), ok ? 1 : 0);
        if (!c.mensagem.isEmpty()) {
            // Searches all messages of the row, because the expected one need not be the last.
            bool achou = false;
            for (const auto& m : mensagens)
                achou = achou || m.second == c.mensagem;
            EXPECT_TRUE(achou) << c.mensagem.toStdString();
        }
        // However the dialogue ended, the waiting flag and the keyboard lock must be released, or
        // the station would stay blocked.
        EXPECT_FALSE(g->AguardandoResposta());
        EXPECT_FALSE(tefd->TecladoBloqueado());
        tefd->ApagarRespostasPendentes();
    }
    // Typed answers never reach the log, not even the stored copy.
    g->LogDebug = true;
    lib->roteiro({QStringLiteral("30|512|13|19|Digite o cartao")});
    campos = {{QStringLiteral("4761739001010010")}};
    tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("5"));
    EXPECT_FALSE(logTexto().contains(QStringLiteral("4761739001010010")));
    // Confirms that the call was logged with its buffer replaced by asterisks, so the number is
    // absent because it was masked and not because nothing was written.
    EXPECT_TRUE(logTexto().contains(QStringLiteral("Chamando: Continua = 0 Buffer = ***")));
}

TEST_F(CliSiTef, AHandlerThatFailsEndsTheDialogueCleanly)
{
    iniciar();
    g->OnExibeMenu = [](const QString&, const QStringList&, int&, bool&) {
        throw EKvTEFDErro(QStringLiteral("menu indisponível"));
    };
    // The first row delivers a field before the menu opens, so the dialogue already holds data
    // when the handler throws. The exception has to reach the caller, and on its way the flags,
    // the copy and the pending entry are cleaned up.
    lib->roteiro({QStringLiteral("0|1|0|0|x"), QStringLiteral("21|0|0|0|1:A;2:B;")});
    EXPECT_THROW(tefd->CRT(10.0, QStringLiteral("04"), QStringLiteral("5")), EKvTEFDErro);
    EXPECT_FALSE(g->AguardandoResposta());
    EXPECT_FALSE(tefd->TecladoBloqueado());
    EXPECT_TRUE(backups(TKvTEFDTipo::gpCliSiTef).isEmpty()); // the dialogue's own copy is gone
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
}

TEST_F(CliSiTef, InterruptedConsultationAndCancellationUndoOrConfirm)
{
    iniciar();
    // Command 52 with the operator's cancel: the transaction is undone at once.
    tefd->OnAguardaResp = [](const QString& arq, int, bool& i) { i = arq == QLatin1String("52"); };
    lib->roteiro({QStringLiteral("0|107|0|0|x"), QStringLiteral("52|0|0|0|")});
    estado = QStringLiteral("V");
    EXPECT_FALSE(tefd->ADM());
    const QStringList f = lib->chamadas(QStringLiteral("Finaliza"));
    ASSERT_EQ(f.size(), 1);
    // The leading 0 undoes the transaction. It is sent once, within ADM itself, without waiting
    // for the caller to react.
    EXPECT_TRUE(f[0].startsWith(QStringLiteral("Finaliza|0|")));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Operação cancelada pelo operador"));

    // A dialogue that saw field 110 is a cancellation: its NCN still confirms.
    tefd->OnAguardaResp = nullptr;
    lib->limpa();
    lib->roteiro({QStringLiteral("0|110|0|0|x"), QStringLiteral("0|134|0|0|654321")});
    ASSERT_TRUE(tefd->CNC(QStringLiteral("REDE"), QStringLiteral("123456"), QDateTime(QDate(2026, 1, 2), QTime(9, 0)),
                          10.0));
    // NCN normally undoes, but undoing a cancellation would bring the original payment back, so
    // after field 110 it sends 1. The NSU passed is the cancellation's own, 654321, and the
    // operator's message shows it; 123456 belonged to the original payment.
    g->NCN(QStringLiteral("REDE"), g->Resp().NSU, {}, 10.0, QStringLiteral("9"));
    EXPECT_TRUE(lib->chamadas(QStringLiteral("Finaliza")).value(0).startsWith(QStringLiteral("Finaliza|1|9|")));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\n654321\r\n"
                                               "(Para Cielo utilizar os 6 últimos dígitos.)"));
}

TEST_F(CliSiTef, PreparedAnswersForChequeAndCancellation)
{
    iniciar();
    lib->roteiro({QStringLiteral("30|517|0|40|Cheque"), QStringLiteral("30|502|0|14|Documento"),
                  QStringLiteral("30|506|0|8|Data")});
    // The typed replies do not matter here. They let the dialogue go on while iniciaisCampo
    // collects what was proposed.
    campos = {{QStringLiteral("x")}, {QStringLiteral("x")}, {QStringLiteral("x")}};
    tefd->CHQ(10.0, QStringLiteral("02"), {}, {}, QLatin1Char('F'), QStringLiteral(" 123.456.789-09 "),
              QDateTime(QDate(2026, 3, 4), QTime(0, 0)), QStringLiteral("1"), QStringLiteral("234"), QStringLiteral("5"),
              QStringLiteral("12345678901"), QStringLiteral("6"), QStringLiteral("42"), QStringLiteral("7"),
              QStringLiteral("18"));
    // The cheque is one string of fixed widths: 018, bank 001, branch 0234 with digit 5, account
    // 1234567890 with digit 6, number 000042 with digit 7. Short parts are padded with zeros, and
    // the eleven-digit account loses its last digit. The document is cut to its digits and the
    // date is written ddMMyyyy.
    EXPECT_EQ(iniciaisCampo, QStringList({QStringLiteral("0:0180010234512345678906000042") + QStringLiteral("7"),
                                          QStringLiteral("12345678909"), QStringLiteral("04032026")}));
    EXPECT_TRUE(lib->chamadas(QStringLiteral("Inicia")).value(0).endsWith(QStringLiteral("|[15;25]")));

    iniciaisCampo.clear();
    lib->roteiro({QStringLiteral("30|146|0|9|Valor"), QStringLiteral("30|515|0|8|Data"),
                  QStringLiteral("30|516|0|9|NSU")});
    campos = {{QStringLiteral("x")}, {QStringLiteral("x")}, {QStringLiteral("x")}};
    // The proposals come from the payment being cancelled. The amount has a comma but no thousands
    // point, 1234,50, unlike the 1.234,50 sent for an amount typed in the dialogue.
    tefd->CNC(QStringLiteral("REDE"), QStringLiteral("123456"), QDateTime(QDate(2026, 1, 2), QTime(9, 0)), 1234.5);
    EXPECT_EQ(iniciaisCampo,
              QStringList({QStringLiteral("1234,50"), QStringLiteral("02012026"), QStringLiteral("123456")}));
}

TEST_F(CliSiTef, PinPadCalls)
{
    iniciar();
    QString doc;
    EXPECT_TRUE(tefd->CDP(QStringLiteral("F"), doc));
    EXPECT_EQ(doc, QStringLiteral("123.456.789-09"));
    // Prompts and mask go out in one string. The second prompt and the mask have 14 characters
    // each and are filled with blanks to 16. The document comes back with the mask's points and
    // dash already in it.
    EXPECT_TRUE(lib->chamadas(QStringLiteral("DadoPinPad")).value(0).endsWith(
        QStringLiteral("|011111DIGITE O CPF                    CONFIRME O CPF  |xxx.xxx.xxx-xx  ")));
    tefd->ExibirMensagemPinPad(QStringLiteral("KORVI"));
    EXPECT_EQ(lib->chamadas(QStringLiteral("MensagemPinPad")).value(0), QStringLiteral("MensagemPinPad|KORVI"));
    EXPECT_TRUE(g->VerificaPresencaPinPad());
    EXPECT_EQ(g->API().LeDigitoPinPad("Tecle"), QStringLiteral("7"));

    QByteArray rx;
    short codigo = -1;
    // The return value is not the size of the answer: the call returns 18 while rx receives 15
    // bytes.
    EXPECT_EQ(g->EnviaRecebeSiTefDireto(1, 2, 10, "0200 4761739001010010=2512", rx, codigo, 30, QStringLiteral("5"),
                                        true, QStringLiteral("op")),
              18);
    EXPECT_EQ(rx, QByteArray("RESPOSTA DIRETA"));
    // The message sent was track data, so both the number before the equals sign and the digits
    // after it have to stay out of the log.
    EXPECT_FALSE(logTexto().contains(QStringLiteral("4761739001010010")));
    EXPECT_FALSE(logTexto().contains(QStringLiteral("2512")));
}

TEST(CliSiTefResposta, StoredFieldsAndTheirMapping)
{
    TKvTEFDRespCliSiTef r;
    // Repeated fields are treated by kind. Each 141 gets the next sequence, 1 and then 2, so both
    // dates survive, while a repeated 134 overwrites sequence 0 and the last value counts.
    r.GravaInformacao(141, "01022026");
    r.GravaInformacao(141, "01032026");
    r.GravaInformacao(134, "1");
    r.GravaInformacao(134, "2");
    r.GravaInformacao(121, "LINHA 1\nLINHA 2\r\nLINHA 3");
    EXPECT_GE(r.Conteudo.AchaLinha(141, 1), 0);
    EXPECT_GE(r.Conteudo.AchaLinha(141, 2), 0);
    EXPECT_EQ(r.LeInformacao(134, 0).AsString(), QStringLiteral("2"));
    EXPECT_EQ(r.LeInformacao(121, 0).AsString(), QStringLiteral("LINHA 1\\x0ALINHA 2\\x0D\\x0ALINHA 3"));
    // Turns the stored lines into properties. The escaped breaks are split again, and \x0D\x0A
    // counts as one break, so no empty line appears between the second and third.
    r.ConteudoToProperty();
    EXPECT_EQ(r.ImagemComprovante1aVia, QStringList({"LINHA 1", "LINHA 2", "LINHA 3"}));
    EXPECT_TRUE(r.Sucesso);

    TKvTEFDRespCliSiTef p;
    // 100.00 in three instalments cannot be split evenly: two of 33.33 and a last one of 33.34
    // that takes the remainder, so the sum is exact. Due dates are 30, 60 and 90 days after the
    // time in field 105: 1 February, 3 March and 2 April 2026.
    p.Conteudo.GravaInformacao(899, 103, QStringLiteral("10000"));
    p.Conteudo.GravaInformacao(505, 0, QStringLiteral("3"));
    p.Conteudo.GravaInformacao(105, 0, QStringLiteral("20260102100000"));
    p.Conteudo.GravaInformacao(100, 0, QStringLiteral("01"));
    p.ConteudoToProperty();
    EXPECT_TRUE(p.Debito);
    EXPECT_EQ(p.TipoOperacao, TKvTEFRespTipoOperacao::opAvista);
    ASSERT_EQ(p.Parcelas.size(), 3u);
    const QDateTime base(QDate(2026, 1, 2), QTime(10, 0));
    const double valores[3] = {33.33, 33.33, 33.34};
    for (int n = 0; n < 3; ++n) {
        EXPECT_DOUBLE_EQ(p.Parcelas[std::size_t(n)].Valor, valores[n]);
        EXPECT_EQ(p.Parcelas[std::size_t(n)].Vencimento, base.addDays(30 * (n + 1)));
    }

    TKvTEFDRespCliSiTef d;
    d.Conteudo.GravaInformacao(899, 103, QStringLiteral("10000"));
    // The discount in 4029 is in cents and is taken off the amount: 100.00 - 5.00 = 95.00.
    d.Conteudo.GravaInformacao(4029, 0, QStringLiteral("500"));
    d.ConteudoToProperty();
    EXPECT_DOUBLE_EQ(d.Desconto, 5.0);
    EXPECT_DOUBLE_EQ(d.ValorTotal, 95.0);
}

// The count comes from the library's answer: one that cannot be a count
// builds no plan (300000 used to take tens of seconds and a gigabyte).
TEST(CliSiTefResposta, InstalmentCountBeyondTwoDigitsGivesNoInstalments)
{
    // 99 is the last count accepted and 100 the first refused. The largest 32-bit integer and a
    // negative number are refused as well, and QtdParcelas itself becomes 0, so the count and the
    // list always agree.
    const struct {
        const char* qtd;
        int parcelas;
    } casos[] = {{"12", 12}, {"99", 99}, {"100", 0}, {"300000", 0}, {"2147483647", 0}, {"-3", 0}};
    for (const auto& c : casos) {
        // Either field can supply the count, so the limit has to hold for both.
        for (const int campo : {505, 511}) {
            TKvTEFDRespCliSiTef r;
            r.Conteudo.GravaInformacao(899, 103, QStringLiteral("10000"));
            r.Conteudo.GravaInformacao(105, 0, QStringLiteral("20260102100000"));
            r.Conteudo.GravaInformacao(campo, 0, QString::fromLatin1(c.qtd));
            r.ConteudoToProperty();
            EXPECT_EQ(r.QtdParcelas, c.parcelas) << campo << " " << c.qtd;
            EXPECT_EQ(int(r.Parcelas.size()), c.parcelas) << campo << " " << c.qtd;
        }
    }
}

TEST(CliSiTefResposta, ErrorTranslations)
{
    // Positive codes are the acquirer's refusals and 0 is no error, hence no text. The code in
    // brackets lets support tell apart cases that share one general wording.
    EXPECT_EQ(TKvTEFCliSiTefAPI::TraduzirErroTransacao(-7), QStringLiteral("Erros detectados internamente pela rotina (-7)"));
    EXPECT_EQ(TKvTEFCliSiTefAPI::TraduzirErroTransacao(5), QStringLiteral("Negada pelo autorizador (5)"));
    EXPECT_EQ(TKvTEFCliSiTefAPI::TraduzirErroTransacao(0), QString());
    // A configuration code without a translation gives empty text, so a caller cannot rely on
    // having a message to show. The text for 10 runs over three lines.
    EXPECT_EQ(TKvTEFCliSiTefAPI::TraduzirErroInicializacao(4), QString());
    EXPECT_EQ(TKvTEFCliSiTefAPI::TraduzirErroInicializacao(10).count(QStringLiteral("\r\n")), 2);
}
