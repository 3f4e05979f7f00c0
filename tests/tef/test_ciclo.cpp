// The request cycle of each file-exchange gateway against the stand-in
// client program: approve, decline, wrong id, silence, operator abort.
#include "TefFixture.h"
#include "platform/Timer.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

using namespace kv::tef;
using Modo = kv::sim::TefCliente::Modo;

// Each TEST_P body runs once for every gateway in the list further down. SetUp calls criar before
// Inicializar because tefd is used right after it, and since each case has its own fixture object,
// a test may count requests, backups and messages from the start.
class Ciclo : public ::testing::TestWithParam<TKvTEFDTipo>, public TefFixture {
protected:
    void SetUp() override
    {
        criar(GetParam());
        tefd->Inicializar(GetParam());
    }
    TKvTEFDClass* g() { return gp(GetParam()); }
};

TEST_P(Ciclo, ApprovedCardIsBackedUpConfirmedAndPrinted)
{
    ASSERT_TRUE(tefd->CRT(50.0, QStringLiteral("03"), QStringLiteral("VC-12.3")));
    ASSERT_EQ(tefd->RespostasPendentes().Count(), 1);
    TKvTEFDResp* r = tefd->RespostasPendentes().Item(0);
    EXPECT_EQ(r->NSU, QStringLiteral("10001"));
    EXPECT_DOUBLE_EQ(r->ValorTotal, 50.0);
    EXPECT_EQ(r->IndiceFPG_ECF(), QStringLiteral("03"));
    EXPECT_EQ(r->ImagemComprovante1aVia.size(), 3);

    // The request as the client program saw it.
    const auto& req = cli->requisicoes.back();
    EXPECT_EQ(req.header, QStringLiteral("CRT"));
    // The document is sent as digits alone, so "VC-12.3" goes out as 123; the amount goes out in
    // cents, 50.00 as 5000.
    EXPECT_TRUE(req.linhas.contains(QStringLiteral("002-000 = 123")));
    EXPECT_TRUE(req.linhas.contains(QStringLiteral("003-000 = 5000")));
    EXPECT_EQ(req.linhas.last(), QStringLiteral("999-999 = 0"));

    // The backup keeps what confirming or cancelling needs, no card data.
    const QStringList b = backups(GetParam());
    // One approved card makes one backup, named after the gateway and a three-digit number that
    // starts at 001.
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].endsWith(QStringLiteral("Kv_") + g()->Name + QStringLiteral("_001.tef")));
    TKvTEFArquivo copia;
    copia.LeArquivo(b[0]);
    EXPECT_GE(copia.AchaLinha(12, 0), 0);
    EXPECT_GE(copia.AchaLinha(27, 0), 0);
    EXPECT_EQ(copia.LeInformacao(899, 2).AsString(), QStringLiteral("03"));
    EXPECT_LT(copia.AchaLinha(29, 1), 0);
    EXPECT_LT(copia.AchaLinha(10, 4), 0);
    EXPECT_TRUE(QFile::exists(g()->ArqResp())); // stays until confirmation

    estado = QStringLiteral("V");
    // This one call prints both copies, sends the confirmation and then clears up. The backup, the
    // answer file and the pending entry are all gone afterwards, and CNF is the last header the
    // client received.
    tefd->ImprimirTransacoesPendentes();
    EXPECT_EQ(impressos.size(), 2u);
    EXPECT_EQ(cli->headers().last(), QStringLiteral("CNF"));
    EXPECT_TRUE(backups(GetParam()).isEmpty());
    EXPECT_FALSE(QFile::exists(g()->ArqResp()));
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
    EXPECT_TRUE(std::find(passos.begin(), passos.end(), QStringLiteral("Pagamento 03 50.00")) != passos.end());
}

// The station's own timers (forecourt polling, the NFC-e robot) never run
// inside the exchange: what fell due meanwhile is served once, after it.
TEST_P(Ciclo, StationTimersWaitForTheExchange)
{
    // The timer and the exchange run on the same simulated clock, so the waiting inside CRT is
    // what makes the timer fall due.
    kv::Timer polling;
    int disparos = 0;
    QObject::connect(&polling, &kv::Timer::timeout, [&] { ++disparos; });
    polling.start(100);
    const qint64 inicio = relogio.elapsedMs();
    ASSERT_TRUE(tefd->CRT(50.0, QStringLiteral("03")));
    // Without at least two periods elapsed, a count of zero would prove nothing.
    ASSERT_GE(relogio.elapsedMs() - inicio, 200); // due more than once meanwhile
    EXPECT_EQ(disparos, 0);
    // The event loop delivers what was held back. Two or more missed periods come as a single
    // tick, and after that the normal rhythm resumes: another 100 ms gives exactly one more.
    QCoreApplication::processEvents();
    EXPECT_EQ(disparos, 1);
    relogio.advance(100);
    EXPECT_EQ(disparos, 2);
}

TEST_P(Ciclo, DeclinedCardLeavesNothingPending)
{
    // A decline is an ordinary result: CRT returns false instead of throwing, the client's text
    // goes to the operator, and the answer file is removed at once, as there is nothing to
    // confirm.
    cli->modo = Modo::Recusar;
    EXPECT_FALSE(tefd->CRT(20.0, QStringLiteral("03")));
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
    EXPECT_TRUE(backups(GetParam()).isEmpty());
    EXPECT_FALSE(QFile::exists(g()->ArqResp()));
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Transação negada"));
}

TEST_P(Ciclo, AnswerOfAnotherRequestIsDiscardedAndCardDataStaysOutOfTheLog)
{
    // Debug logging is switched on so that there is content in which card data could appear.
    // Neither the leading digits nor the masked form of the number may be logged.
    g()->LogDebug = true;
    cli->modo = Modo::IdErrado;
    // An answer with another request's id does not end the wait. It is dropped with a log entry
    // and the exchange goes on until the matching answer arrives, hence the success and the one
    // pending response.
    EXPECT_TRUE(tefd->CRT(50.0, QStringLiteral("03")));
    const QString tudo = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(tudo.contains(QStringLiteral("Arquivo inválido desprezado")));
    EXPECT_FALSE(tudo.contains(QStringLiteral("476173")));
    EXPECT_FALSE(tudo.contains(QStringLiteral("************1234")));
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 1);
}

TEST_P(Ciclo, SilentClientIsBoundedButAWorkingOneIsAwaited)
{
    // The limit is in seconds while the clock counts milliseconds. The wait must last the full
    // 30000 and may exceed it by less than 10000, which leaves room for the other steps of the
    // exchange.
    tefd->EsperaMaximaResposta = 30;
    cli->modo = Modo::Silencio;
    const qint64 t0 = relogio.elapsedMs();
    EXPECT_THROW(tefd->CRT(50.0, QStringLiteral("03")), EKvTEFDGPNaoResponde);
    EXPECT_GE(relogio.elapsedMs() - t0, 30000);
    EXPECT_LT(relogio.elapsedMs() - t0, 40000);
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
    // The waiting flag has to be cleared on the exception path too, or the gateway would still
    // look busy to the next request.
    EXPECT_FALSE(g()->AguardandoResposta());

    cli->modo = Modo::Atrasado;
    // Ninety seconds is three times the limit and still succeeds: the limit bounds silence, not
    // the time a working client takes.
    cli->atrasoMs = 90000;
    EXPECT_TRUE(tefd->CRT(50.0, QStringLiteral("03")));
}

TEST_P(Ciclo, OperatorAbortEndsTheWait)
{
    cli->modo = Modo::Silencio;
    // The abort surfaces as EKvTEFArquivo, not as the exception for a client that does not answer.
    // The request file has to go as well, or the client could pick it up later and charge a card
    // nobody is waiting for.
    interromperAposSegundos = 3;
    EXPECT_THROW(tefd->CRT(50.0, QStringLiteral("03")), EKvTEFArquivo);
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
    EXPECT_FALSE(QFile::exists(g()->ArqReq()));
}

TEST_P(Ciclo, ClientThatNeverAcknowledges)
{
    cli->modo = Modo::SemStatus;
    try {
        tefd->ATV();
        FAIL();
    } catch (const EKvTEFDGPNaoResponde& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O gerenciador padrão %1 não está ativo !").arg(g()->Name));
    }
}

// These gateways exchange files. gpCliSiTef is not in the list because it talks to a library and
// has tests of its own.
INSTANTIATE_TEST_SUITE_P(Gateways, Ciclo,
                         ::testing::Values(TKvTEFDTipo::gpTefDial, TKvTEFDTipo::gpTefDisc, TKvTEFDTipo::gpGoodCard,
                                           TKvTEFDTipo::gpPetrocard, TKvTEFDTipo::gpPayGo));

TEST(CicloChecks, PaymentChecksAndRequestContent)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpPayGo);
    f.tefd->Identificacao.NomeAplicacao = QStringLiteral("Korvi PDV");
    f.tefd->Identificacao.SoftwareHouse = QStringLiteral("Tarpelux");
    f.tefd->Inicializar(TKvTEFDTipo::gpPayGo);
    try {
        // The amount is judged in cents: 0.004 rounds to 0.00 and is refused as invalid.
        f.tefd->CRT(0.004, QStringLiteral("03"));
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Valor inválido"));
    }
    // A card may not exceed the open amount, and one cent over 50.00 is refused. TrocoMaximo then
    // widens the limit by 10, so 60.00 passes and 60.02 still fails.
    EXPECT_THROW(f.tefd->CRT(50.01, QStringLiteral("03")), EKvTEFDErro);
    f.tefd->TrocoMaximo = 10;
    EXPECT_THROW(f.tefd->CRT(60.02, QStringLiteral("03")), EKvTEFDErro);
    ASSERT_TRUE(f.tefd->CRT(60.0, QStringLiteral("03")));
    const auto& l = f.cli->requisicoes.back().linhas;
    EXPECT_TRUE(l.contains(QStringLiteral("706-000 = 143")));
    EXPECT_TRUE(l.contains(QStringLiteral("716-000 = Tarpelux")));
    EXPECT_TRUE(l.contains(QStringLiteral("725-000 = KvTEFDPayGo 1.0.2")));
    EXPECT_TRUE(l.contains(QStringLiteral("735-000 = Korvi PDV")));
}

TEST(CicloChecks, BackupNumbersAndFullSlots)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpTefDial);
    f.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
    const QString pasta = f.tefd->PathBackup();
    // Builds the same name the controller uses, with the number padded to three digits: 2 gives
    // "_002.tef".
    auto nome = [&](int n) { return pasta + QStringLiteral("/Kv_TEF_DIAL_%1.tef").arg(n, 3, 10, QLatin1Char('0')); };
    // Slots 1 and 3 are taken and 2 is a gap. The new backup must use the first free number, not
    // the one after the highest.
    for (int n : {1, 3}) {
        QFile x(nome(n));
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    }
    // Backups of an earlier sale are not touched by a new card.
    ASSERT_TRUE(f.tefd->CRT(10.0, QStringLiteral("03")));
    EXPECT_TRUE(QFile::exists(nome(2)));
    f.tefd->ApagarRespostasPendentes();

    // Three digits allow 999 backups, and filling them all leaves no slot for the next approval.
    for (int n = 1; n <= 999; ++n) {
        QFile x(nome(n));
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    }
    try {
        f.tefd->CRT(10.0, QStringLiteral("03"));
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Não há número livre")));
    }
    // Without a backup the approval is undone at once.
    EXPECT_EQ(f.cli->headers().last(), QStringLiteral("NCN"));
    EXPECT_EQ(f.tefd->RespostasPendentes().Count(), 0);
}

TEST(CicloChecks, ControllerSettings)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpTefDial);
    // A refused value throws and leaves the previous setting in force.
    EXPECT_THROW(f.tefd->setEsperaSleep(5), EKvTEFDErro);
    EXPECT_EQ(f.tefd->EsperaSleep(), 100);
    f.tefd->setEsperaSleep(500);
    // A gateway that was given its own number of copies keeps it; the controller's value applies
    // to the one that was not.
    f.gp(TKvTEFDTipo::gpTefDisc)->setNumVias(1);
    f.tefd->setNumVias(3);
    EXPECT_EQ(f.gp(TKvTEFDTipo::gpTefDial)->NumVias(), 3);
    EXPECT_EQ(f.gp(TKvTEFDTipo::gpTefDisc)->NumVias(), 1);
    // An unknown state letter is an error rather than a default, while a lower-case letter is
    // accepted and returned in upper case.
    f.estado = QStringLiteral("x");
    EXPECT_THROW(f.tefd->EstadoECF(), EKvTEFDECF);
    f.estado = QStringLiteral("v");
    EXPECT_EQ(f.tefd->EstadoECF(), QLatin1Char('V'));
    f.subtotal = 0;
    // The handler answers in text. A point before a comma separates thousands, so "1.234,56" is
    // 1234.56 and "12,5" is 12.5.
    f.tefd->OnInfoECF = [](TKvTEFDInfoECF, QString& r) { r = QStringLiteral("1.234,56"); };
    EXPECT_DOUBLE_EQ(f.tefd->InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal), 1234.56);
    f.tefd->OnInfoECF = [](TKvTEFDInfoECF, QString& r) { r = QStringLiteral("12,5"); };
    EXPECT_DOUBLE_EQ(f.tefd->InfoECFAsDouble(TKvTEFDInfoECF::ineSubTotal), 12.5);
    // The handler leaves its result untouched, which counts as "not handled" and not as success;
    // the message names the operation concerned.
    f.tefd->OnComandaECF = [](TKvTEFDOperacaoECF, TKvTEFDResp*, int&) {};
    try {
        f.tefd->ComandarECF(TKvTEFDOperacaoECF::opeAbreGerencial);
        FAIL();
    } catch (const EKvTEFDECF& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Operação [opeAbreGerencial] não tratada em \"OnComandaECF\""));
    }
    // Inicializar checks that the handler is assigned, so the omission shows at start-up and not
    // in the middle of a sale.
    f.tefd->OnComandaECF = nullptr;
    try {
        f.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Evento \"OnComandaECF\" não programado"));
    }
}

TEST(CicloChecks, ClientProgramOnlyFromAnAbsoluteExecutablePath)
{
    TefFixture f;
    f.criar(TKvTEFDTipo::gpTefDial);
    // A client that acknowledges nothing looks inactive, which is what makes Inicializar try to
    // start it.
    f.cli->modo = Modo::SemStatus;
    f.tefd->setAutoAtivarGP(true);
    // The name has no directory, and a shell would read its second half as another command. It has
    // to be refused as an executable that was not found.
    f.gp(TKvTEFDTipo::gpTefDial)->setGPExeName(QStringLiteral("tef_dial.exe; rm -rf /"));
    try {
        f.tefd->Inicializar(TKvTEFDTipo::gpTefDial);
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Executável do Gerenciador Padrão não encontrado")))
            << e.message().toStdString();
    }
    // The operator is told of the automatic start before it is attempted, so this message is there
    // even though the start failed.
    EXPECT_EQ(f.ultimaMensagem(),
              QStringLiteral("O Gerenciador Padrão não está ativo e será ativado automaticamente!"));
}
