// The TicketCar gateway against its stand-in client: approve, decline, an
// answer without authorisation, operator cancel and silence.
#include "TefFixture.h"

#include "tef/KvTEFDTicketCar.h"
#include "sim/ticketcar/TicketCarCliente.h"

#include "platform/StationPaths.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace kv::tef;
using ModoTicket = kv::sim::TicketCarCliente::Modo;

namespace {

class TicketCar : public ::testing::Test, public TefFixture {
protected:
    std::unique_ptr<kv::sim::TicketCarCliente> tcs;
    TKvTEFDTicketCar* g = nullptr;
    QString arqLog;

    void SetUp() override
    {
        criar(TKvTEFDTipo::gpTicketCar);
        g = tefd->TEFTicketCar();
        // A program that does nothing: the in-process stand-in answers.
        g->setGPExeName(QStringLiteral("/bin/true"));
        // These values come back as request lines in the payment test. The text parameter tcs
        // hides the fixture member of the same name; the lambda captures nothing, so it could not
        // reach the member anyway.
        g->OnObtemDadosVenda = [](int& gnf, int& coo, int&, int& prod, int&, int&, int&, QString& tcs, QString& desc,
                                  double& qtd, double& descto, double& unit) {
            gnf = 7;
            coo = 321;
            prod = 55;
            tcs = QStringLiteral("GAS");
            desc = QStringLiteral("GASOLINA COMUM");
            qtd = 1.5;
            descto = 0;
            unit = 8.226;
        };
        tcs = std::make_unique<kv::sim::TicketCarCliente>(kv::mapWindowsPath(QStringLiteral("C:\\TCS")));
        tcs->start(20);
        // The log goes to its file, as on a station.
        tefd->OnGravarLog = nullptr;
        arqLog = kv::stationPath(QStringLiteral("tef.log"));
        tefd->setArqLOG(arqLog);
        // With this on, CRT also registers the payment, which the tests see as a "Pagamento" entry
        // in passos.
        tefd->setAutoEfetuarPagamento(true);
        subtotal = 100;
        tefd->Inicializar(TKvTEFDTipo::gpTicketCar);
    }
    // Reads the whole log at each call. A file that cannot be opened gives an empty text, so a
    // check that something is absent from the log proves nothing until the text is known not to be
    // empty.
    QString logTexto()
    {
        QFile f(arqLog);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(TicketCar, ApprovedPaymentKeepsTheClientNsuAndTheReceipt)
{
    relogio.setNow(QDateTime(QDate(2026, 1, 2), QTime(10, 0, 5)));
    // Debug logging is on so that the check on the card number further down covers the most
    // detailed log.
    g->LogDebug = true;
    ASSERT_TRUE(tefd->CRT(12.34, QStringLiteral("04")));

    ASSERT_EQ(tcs->requisicoes.size(), 1u);
    const QStringList& req = tcs->requisicoes[0];
    // Scales differ by field: quantity 1.5 goes out as 150 and the amount 12.34 as 1234, both in
    // hundredths, while the unit price 8.226 goes out as 8226, in thousandths.
    for (const char* l : {"500-000 = CRT", "501-000 = 36005", "503-000 = 7", "504-000 = 321", "506-000 = GAS",
                          "507-000 = 150", "508-000 = 0", "509-000 = 55", "509-001 = GASOLINA COMUM",
                          "510-000 = 1234", "519-000 = 8226", "999-999 = 0"})
        EXPECT_TRUE(req.contains(QLatin1String(l))) << l;
    EXPECT_EQ(req.last(), QStringLiteral("999-999 = 0"));
    // Request, answer and status files must all be gone, or the next transaction could pick up an
    // old one.
    EXPECT_FALSE(QFile::exists(g->ArqReq()));
    EXPECT_FALSE(QFile::exists(g->ArqResp()));
    EXPECT_FALSE(QFile::exists(g->ArqSTS()));
    // The in-memory log stays empty because its handler was removed in SetUp; the entries are in
    // the file.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(logTexto().contains(QStringLiteral("Executando: /bin/true")));

    ASSERT_EQ(tefd->RespostasPendentes().Count(), 1);
    TKvTEFDResp* r = tefd->RespostasPendentes().Item(0);
    EXPECT_EQ(r->NSU, QStringLiteral("771")); // the client's, not the request time
    EXPECT_EQ(r->Rede, QStringLiteral("TicketCar"));
    EXPECT_EQ(r->Header, QStringLiteral("CRT"));
    EXPECT_DOUBLE_EQ(r->ValorTotal, 12.34);
    EXPECT_EQ(r->LeInformacao(899, 103).AsString(), QStringLiteral("1234"));
    EXPECT_EQ(r->ModalidadePagtoDescrita, QStringLiteral("T.E.F."));
    const QStringList recibo = {QStringLiteral("TICKET CAR"), QStringLiteral("CARTAO 6062821234567890"),
                                QStringLiteral("VALOR APROVADO")};
    EXPECT_EQ(r->ImagemComprovante1aVia, recibo);
    EXPECT_EQ(r->ImagemComprovante2aVia, recibo);
    EXPECT_EQ(r->IndiceFPG_ECF(), QStringLiteral("04"));
    EXPECT_EQ(r->OrdemPagamento(), 2);
    EXPECT_TRUE(std::find(passos.begin(), passos.end(), QStringLiteral("Pagamento 04 12.34")) != passos.end());

    // The backup has what the NSU reprint needs, neither receipt nor card.
    const QStringList b = backups(TKvTEFDTipo::gpTicketCar);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(b[0].endsWith(QStringLiteral("Kv_TicketCar_001.tef")));
    QFile bf(b[0]);
    ASSERT_TRUE(bf.open(QIODevice::ReadOnly));
    const QString copia = QString::fromLatin1(bf.readAll());
    EXPECT_TRUE(copia.contains(QStringLiteral("134-000 = 771")));
    EXPECT_FALSE(copia.contains(QStringLiteral("6062821234567890")));
    EXPECT_FALSE(copia.contains(QStringLiteral("121-000")));

    const QString l = logTexto();
    // Comes first, as an unreadable log would pass the check on the card number below.
    EXPECT_FALSE(l.isEmpty());
    EXPECT_FALSE(l.contains(QStringLiteral("6062821234567890")));

    // Confirmation reaches no client program; the reprint notice lists the NSU.
    g->ConfirmarEReimprimirTransacoesPendentes();
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Transação TEF efetuada.\r\nFavor Re-Imprimir Ultimo Cupom \r\nNSU: 771"));
    EXPECT_TRUE(backups(TKvTEFDTipo::gpTicketCar).isEmpty());
    // Still the single request of the payment, so confirming sent nothing more.
    EXPECT_EQ(tcs->requisicoes.size(), 1u);
}

TEST_F(TicketCar, DeclinedOrUnauthorisedPaymentsLeaveNothingPending)
{
    struct Caso {
        ModoTicket modo;
        bool excecao;
        const char* mensagem;
    };
    // A decline and a missing answer end in an exception, while an answer without authorisation
    // just makes CRT return false. A null mensagem means that the message is not compared for that
    // case.
    const Caso casos[] = {
        {ModoTicket::Recusar, true, "CARTAO BLOQUEADO"},
        {ModoTicket::SemResposta, true, nullptr},
        {ModoTicket::SemAutorizacao, false, "Transação TicketCar não autorizada"},
    };
    for (const Caso& c : casos) {
        // Emptied for each case, so that the last message cannot be one from the case before.
        mensagens.clear();
        tcs->modo = c.modo;
        if (c.excecao) {
            try {
                tefd->CRT(10.0, QStringLiteral("04"));
                // Reached when CRT did not throw. It records the failure without leaving the test,
                // so the remaining modes still run.
                ADD_FAILURE() << int(c.modo);
            } catch (const EKvTEFDErro& e) {
                EXPECT_FALSE(e.message().isEmpty()) << int(c.modo); // never an empty failure
            }
        } else {
            EXPECT_FALSE(tefd->CRT(10.0, QStringLiteral("04")));
        }
        if (c.mensagem) {
            EXPECT_EQ(ultimaMensagem(), QString::fromUtf8(c.mensagem));
        }
        EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
        EXPECT_TRUE(backups(TKvTEFDTipo::gpTicketCar).isEmpty());
        EXPECT_FALSE(QFile::exists(g->ArqReq()));
        EXPECT_FALSE(QFile::exists(g->ArqSTS()));
        // Checked in each round because the same gateway object takes the next payment.
        EXPECT_FALSE(g->AguardandoResposta());
    }
    // passos is not emptied between rounds, so this covers all three modes at once.
    EXPECT_TRUE(std::none_of(passos.begin(), passos.end(), [](const QString& p) { return p.startsWith("Pagamento"); }));
}

TEST_F(TicketCar, OperatorCancelAndSilence)
{
    tcs->modo = ModoTicket::Silencio;
    // The operator gives up after 3 seconds, well before the waiting limit, and this ends in a
    // different exception from the timeout below. The request file has to be removed here too,
    // since no client took it.
    interromperAposSegundos = 3;
    EXPECT_THROW(tefd->CRT(10.0, QStringLiteral("04")), EKvTEFArquivo);
    EXPECT_FALSE(g->AguardandoResposta());
    EXPECT_FALSE(QFile::exists(g->ArqReq()));

    // -1 switches the operator's cancel off, so the silence can run to the limit of 30 seconds.
    interromperAposSegundos = -1;
    tefd->EsperaMaximaResposta = 30;
    const qint64 t0 = relogio.elapsedMs();
    EXPECT_THROW(tefd->CRT(10.0, QStringLiteral("04")), EKvTEFDGPNaoResponde);
    // Time is measured on the fixture's clock. The gateway may not give up before the limit, and
    // has 10 seconds of slack after it for its polling steps.
    EXPECT_GE(relogio.elapsedMs() - t0, 30000);
    EXPECT_LT(relogio.elapsedMs() - t0, 40000);
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);
    EXPECT_FALSE(g->AguardandoResposta());
}

TEST_F(TicketCar, SaleDataHandlerIsRequiredAndProgramPathChecked)
{
    g->OnObtemDadosVenda = nullptr;
    try {
        tefd->CRT(10.0, QStringLiteral("04"));
        FAIL();
    } catch (const EKvTEFDErro& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Evento \"OnObtemDadosVenda\" não programado"));
    }
    // The missing handler is noticed before anything is sent to the client.
    EXPECT_TRUE(tcs->requisicoes.empty());
    // A price update needs OnObtemListaProdutos, which is not set here; the administration test
    // below sets it and the same call succeeds.
    g->AtualizaPrecos = true;
    EXPECT_THROW(tefd->ADM(), EKvTEFDErro);

    // Switched off again so that the next exception can come from the program name alone.
    g->AtualizaPrecos = false;
    // A name with arguments and a shell operator is refused both by ADM, before a request file is
    // left behind, and by AtivarGP itself.
    g->setGPExeName(QStringLiteral("tcs.exe & rm -rf /"));
    EXPECT_THROW(tefd->ADM(), EKvTEFDErro);
    EXPECT_FALSE(QFile::exists(g->ArqReq()));
    EXPECT_THROW(g->AtivarGP(), EKvTEFDErro);
}

TEST_F(TicketCar, AdministrationPrintsItsReceiptAndPriceUpdateSendsTheHandlersLines)
{
    estado = QStringLiteral("L");
    ASSERT_TRUE(tefd->ADM());
    EXPECT_EQ(tcs->requisicoes.back().first(), QStringLiteral("500-000 = ADM"));
    ASSERT_EQ(impressos.size(), 1u);
    EXPECT_EQ(impressos[0].size(), 3);
    EXPECT_EQ(passos.front(), QStringLiteral("opeAbreGerencial"));
    EXPECT_TRUE(backups(TKvTEFDTipo::gpTicketCar).isEmpty()); // nothing left behind
    EXPECT_EQ(tefd->RespostasPendentes().Count(), 0);

    // A printer that fails: asked again, then given up without a failure.
    imprimeRetorno = 0;
    respostas = {mrYes, mrNone};
    ASSERT_TRUE(tefd->ADM());
    EXPECT_EQ(impressos.size(), 3u);
    EXPECT_EQ(ultimaMensagem(), QStringLiteral("Impressora não responde\r\nDeseja imprimir novamente ?"));

    imprimeRetorno = 1;
    // In this mode the request is just the handler's lines, without the usual 500-000 header or
    // 999-999 trailer, and the program is started with /A.
    g->AtualizaPrecos = true;
    g->OnObtemListaProdutos = [](QStringList& l) { l << QStringLiteral("600-000 = 1") << QStringLiteral("601-000 = 5,99"); };
    ASSERT_TRUE(tefd->ADM());
    EXPECT_EQ(tcs->requisicoes.back(), QStringList({QStringLiteral("600-000 = 1"), QStringLiteral("601-000 = 5,99")}));
    EXPECT_TRUE(logTexto().contains(QStringLiteral("Executando: /bin/true /A")));

    // Cheque and cancellation touch no file.
    const auto n = tcs->requisicoes.size();
    // The two calls differ in their result: a cheque is refused with false, while a cancellation
    // reports true although no request goes out.
    EXPECT_FALSE(tefd->CHQ(10.0, QStringLiteral("04")));
    EXPECT_TRUE(tefd->CNC(QStringLiteral("TicketCar"), QStringLiteral("1"), QDateTime(), 10.0));
    EXPECT_EQ(tcs->requisicoes.size(), n);
}

TEST(TicketCarResposta, AnswerLines)
{
    TKvTEFDRespTicketCar r;
    r.Conteudo.GravaInformacao(501, 0, QStringLiteral("0"));
    r.Conteudo.GravaInformacao(130, 0, QStringLiteral("500"));
    r.Conteudo.GravaInformacao(899, 103, QStringLiteral("1000"));
    // The cheque number expected below, 000012, is the six characters of this text from the 21st
    // on.
    r.Conteudo.GravaInformacao(613, 0, QStringLiteral("001000140010000025000000123456"));
    r.Conteudo.GravaInformacao(105, 0, QStringLiteral("20260102100005"));
    r.ConteudoToProperty();
    EXPECT_EQ(r.TipoPessoa, QLatin1Char('J'));
    EXPECT_DOUBLE_EQ(r.Saque, 5.0);
    EXPECT_DOUBLE_EQ(r.ValorTotal, 15.0);
    EXPECT_EQ(r.Cheque, QStringLiteral("000012"));
    EXPECT_EQ(r.DataHoraTransacaoHost, QDateTime(QDate(2026, 1, 2), QTime(10, 0, 5)));
    EXPECT_FALSE(r.TransacaoAprovada());
    // Stored over the old line without a Clear, so the second conversion has to replace J with F.
    r.Conteudo.GravaInformacao(501, 0, QStringLiteral("2"));
    r.Conteudo.GravaInformacao(133, 0, QStringLiteral("A1"));
    r.ConteudoToProperty();
    EXPECT_EQ(r.TipoPessoa, QLatin1Char('F'));
    EXPECT_TRUE(r.TransacaoAprovada());
}
