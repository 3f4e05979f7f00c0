// The sale screen's answers to the TEF controller: start-up from TEF.ini,
// the simulated receipt printer (a failed slip is reported as failed), the
// subtotal and state answers, the fuel-card fields and the transaction log.
#include "VendaFixture.h"

#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "platform/Timer.h"
#include "printing/KvPosPrinter.h"
#include "sale/TefVenda.h"
#include "sale/frExibeMensagem.h"
#include "sale/frMenuTEF.h"
#include "sale/frObtemCampo.h"
#include "sim/pgweb/PGWebSim.h"
#include "support/FakeClock.h"
#include "tef/KvTEFDCliSiTef.h"
#include "tef/KvTEFDPayGoWeb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <stdexcept>

using namespace kv::tef;
using namespace vendatest;

namespace {

// Connects a TTefVenda to a sale kept in the test's folder and replaces its outside calls: printed
// slips are collected in impressos, and impressoraFalha makes the printer throw. The sale is
// declared before the TTefVenda built on it, so it is destroyed after it.
class TefVendaTest : public VendaFixture {
protected:
    TVenda venda{st.path()};
    std::unique_ptr<TTefVenda> tef;
    QList<QStringList> impressos;
    bool impressoraFalha = false;

    void SetUp() override
    {
        venda.CriarDataSetsVenda();
        tef = std::make_unique<TTefVenda>(venda);
        tef->Imprimir = [this](const QStringList& l) {
            if (impressoraFalha)
                throw std::runtime_error("Impressora sem papel");
            // Reached only when the printer works, so a failed slip leaves no trace in the list.
            impressos << l;
        };
        tef->NomeFantasia = [] { return QStringLiteral("LOJA DEMO"); };
        tef->Serial = [] { return QStringLiteral("SER01"); };
    }

    // Queues a pending response as if a card payment had been approved. The value and the NSU go
    // into the typed fields, and the transaction type and NSU also into the raw content, since the
    // handlers under test may read either. The list takes ownership of the response.
    void pendente(double valor, const QString& nsu)
    {
        auto r = CriarResposta(TKvTEFDTipo::gpTefDial);
        r->ValorTotal = valor;
        r->NSU = nsu;
        r->Conteudo.GravaInformacao(0, 0, QStringLiteral("CRT"));
        r->Conteudo.GravaInformacao(12, 0, nsu);
        tef->KvTEFD1.RespostasPendentes().Add(std::move(r));
    }
};

// With no TEF.ini in the folder the load must still succeed, start none of the three gateways
// checked and leave usable defaults for the rest.
TEST_F(TefVendaTest, SemTefIniNenhumGerenciadorIniciaComOsPadroes)
{
    tef->CarregaTEF();
    for (TKvTEFDTipo gp : {TKvTEFDTipo::gpTefDial, TKvTEFDTipo::gpCliSiTef, TKvTEFDTipo::gpCliDTEF})
        EXPECT_FALSE(tef->KvTEFD1.Gateway(gp)->Inicializado());
    EXPECT_EQ(tef->KvTEFD1.TEFCliSiTef()->CodigoLoja, QStringLiteral("00000000"));
    // This is derived from the station's serial: SER01 gives SE000001, eight characters long.
    EXPECT_EQ(tef->KvTEFD1.TEFCliSiTef()->NumeroTerminal, QStringLiteral("SE000001"));
    EXPECT_EQ(tef->KvTEFD1.EsperaSleep(), 250);
    EXPECT_EQ(tef->KvTEFD1.EsperaSTS(), 7);
    EXPECT_FALSE(tef->TEF_PinTef);
    // The size is asserted first because the checks below index up to 22. The positions matter as
    // well as the names, with an empty entry at 0.
    ASSERT_EQ(tef->cbxGP.size(), 23);
    EXPECT_EQ(tef->cbxGP[0], QString());
    EXPECT_EQ(tef->cbxGP[16], QStringLiteral("gpCappta"));
    EXPECT_EQ(tef->cbxGP[22], QStringLiteral("GP_PinTef"));
    ASSERT_NE(tef->FormMenuTEFMSG, nullptr);
}

TEST_F(TefVendaTest, TefIniLigaCartaoLocalEConfiguraArquivosDoDial)
{
    st.write(QStringLiteral("TEF.ini"),
             "[TEF]\r\nPINTEF=S\r\nSITEF=s\r\n[CONFIG]\r\nLOJA_TEF=12345678\r\nSLEEP_TEF=100\r\n"
             "CAMINHO_TEF=c:\\TEFX\r\n");
    // PINTEF=S switches its option on while SITEF=s does not. LOJA_TEF and SLEEP_TEF replace the
    // defaults seen in the test above.
    tef->CarregaTEF();
    EXPECT_TRUE(tef->TEF_PinTef);
    EXPECT_FALSE(tef->Tef_Si); // only "S" switches a gateway on
    EXPECT_EQ(tef->KvTEFD1.TEFCliSiTef()->CodigoLoja, QStringLiteral("12345678"));
    EXPECT_EQ(tef->KvTEFD1.EsperaSleep(), 100);
    // The drive letter of c:\TEFX is dropped and the folder is placed under the station's own.
    // cleanPath on both sides evens out separators and doubled slashes before the comparison.
    EXPECT_EQ(QDir::cleanPath(tef->KvTEFD1.TEFDial()->ArqReq()),
              QDir::cleanPath(st.path() + QStringLiteral("/TEFX/req/intpos.001")));
}

TEST_F(TefVendaTest, ComprovanteQueNaoSaiNaImpressoraNaoContaComoImpresso)
{
    // Starts at -1, a value the handler does not use in this test, so 0 and 1 can both be
    // recognised as its own answers.
    int r = -1;
    impressoraFalha = true;
    tef->KvTEFD1ComandaECFImprimeVia(TKvTEFDTipoRelatorio::trVinculado, 1, {QStringLiteral("VIA CLIENTE")}, r);
    EXPECT_EQ(r, 0);
    // The controller turns it into an error instead of moving on.
    EXPECT_THROW(tef->KvTEFD1.ECFImprimeVia(TKvTEFDTipoRelatorio::trGerencial, 1, {QStringLiteral("X")}), EKvTEFDECF);

    impressoraFalha = false;
    tef->KvTEFD1ComandaECFImprimeVia(TKvTEFDTipoRelatorio::trGerencial, 2, {QStringLiteral("VIA LOJA")}, r);
    EXPECT_EQ(r, 1);
    // One slip only: the two attempts on the failing printer threw before anything was added to
    // the list.
    ASSERT_EQ(impressos.size(), 1);
    EXPECT_EQ(impressos[0], QStringList{QStringLiteral("VIA LOJA")});
}

TEST_F(TefVendaTest, ComprovanteCieloGanhaONomeDaLoja)
{
    // The name is added for the upper-case CIELO inside a longer line. The mixed-case "Cielo" and
    // a line with REDE alone do not get it.
    const struct { const char* linha; bool ganha; } casos[] = {
        {"REDE CIELO S.A.", true}, {"Cielo", false}, {"REDE", false}};
    for (const auto& c : casos) {
        impressos.clear();
        int r = -1;
        tef->KvTEFD1ComandaECFImprimeVia(TKvTEFDTipoRelatorio::trVinculado, 1, {QString::fromUtf8(c.linha)}, r);
        ASSERT_EQ(impressos.size(), 1) << c.linha;
        // The store's name has to be the last line of the slip. Comparing the two booleans covers
        // the lines that gain it and those that do not with one check.
        EXPECT_EQ(impressos[0].last() == QStringLiteral("LOJA DEMO"), c.ganha) << c.linha;
    }
}

TEST_F(TefVendaTest, ComprovanteNaoComandaAImpressora)
{
    // A slip line is printed as written: no tag of it is translated and no
    // control byte reaches the printer, the store name included.
    tef->NomeFantasia = [] { return QStringLiteral("LOJA <gaveta>"); };
    int r = -1;
    // Three kinds of line that could drive the printer: a drawer tag, an image tag with a path,
    // and a raw ESC byte followed by p0. The store's name set above adds a fourth, since it holds
    // a tag itself.
    tef->KvTEFD1ComandaECFImprimeVia(TKvTEFDTipoRelatorio::trVinculado, 1,
                                     {QStringLiteral("CIELO </abre_gaveta>"), QStringLiteral("<img>/etc/passwd</img>"),
                                      QStringLiteral("X") + QChar(0x1B) + QStringLiteral("p0")},
                                     r);
    ASSERT_EQ(r, 1);
    ASSERT_EQ(impressos.size(), 1);
    // The slip goes through a real TKvPosPrinter, because whether a tag is translated shows only
    // in the bytes it sends. The hook collects those bytes and marks them as handled.
    TKvPosPrinter p;
    p.setModelo(ppEscPosEpson);
    p.setPorta(QStringLiteral("NULL"));
    QByteArray saida;
    p.OnEnviarStringDevice = [&](const QByteArray& b, bool& tratado) {
        saida += b;
        tratado = true;
    };
    p.Ativar();
    // A first print followed by a clear throws away what the printer sends when it starts, so that
    // only the bytes of the slip are examined.
    p.Imprimir(QStringLiteral("x"));
    saida.clear();
    p.Imprimir(impressos[0].join(QLatin1Char('\n')));
    EXPECT_TRUE(saida.contains("CIELO </abre_gaveta>")) << saida.toStdString();
    EXPECT_TRUE(saida.contains("<img>/etc/passwd</img>"));
    EXPECT_TRUE(saida.contains("LOJA <gaveta>"));
    // ESC p is the ESC/POS command that pulses the cash drawer, so this pair of bytes must not
    // appear even though the slip contained it.
    EXPECT_FALSE(saida.contains('\x1B' + QByteArray("p")));
}

TEST_F(TefVendaTest, InformacoesDaImpressoraSimulada)
{
    // The subtotal answered is the sale's own plus the pending card payments: 100 + 30 + 20 = 150.
    venda.FSubTotal = 100;
    pendente(30, QStringLiteral("1"));
    pendente(20, QStringLiteral("2"));
    QString r;
    tef->KvTEFD1InfoECF(TKvTEFDInfoECF::ineSubTotal, r);
    EXPECT_EQ(r, QStringLiteral("150"));
    // The discount is negative and is added: 150 - 0.555 = 149.445, which is answered as 149,44
    // with a decimal comma.
    venda.FDesconto = -0.555;
    tef->KvTEFD1InfoECF(TKvTEFDInfoECF::ineSubTotal, r);
    EXPECT_EQ(r, QStringLiteral("149,44"));
    tef->KvTEFD1InfoECF(TKvTEFDInfoECF::ineTotalAPagar, r);
    EXPECT_EQ(r, QStringLiteral("0"));

    // Each simulated printer state maps to one letter. The subtotal and total-to-pay states share
    // "O", so the letter alone does not tell those two apart.
    const std::pair<tEstadoEcfSimulado, const char*> estados[] = {
        {tpsLivre, "L"}, {tpsVenda, "V"}, {tpsPagamento, "P"}, {tpsRelatorio, "R"}, {tpsSubTotal, "O"}, {tpsTotalPagar, "O"}};
    for (const auto& [e, letra] : estados) {
        venda.estadoSimuladoEcf = e;
        tef->KvTEFD1InfoECF(TKvTEFDInfoECF::ineEstadoECF, r);
        EXPECT_EQ(r, QLatin1String(letra));
    }
    int ret = 0;
    // The two commands move the simulated state forward: subtotalling leaves it in payment, and
    // the payment then sets it free again.
    tef->KvTEFD1ComandaECFSubtotaliza(0, ret);
    EXPECT_EQ(venda.estadoSimuladoEcf, tpsPagamento);
    tef->KvTEFD1ComandaECFPagamento(QStringLiteral("01"), 10, ret);
    EXPECT_EQ(venda.estadoSimuladoEcf, tpsLivre);
}

TEST_F(TefVendaTest, PetrocardRecebeOsItensNaoCanceladosComCodigo)
{
    postarItem(venda, {1, QStringLiteral("DIESEL"), 1.5, 8.23});
    postarItem(venda, {2, QStringLiteral("GASOLINA"), 2, 6, 0, 0, 0, QStringLiteral("S")});
    postarItem(venda, {3, QStringLiteral("AGUA"), 1, 3});
    // Only items 1 and 2 receive a code. Item 2 is cancelled and item 3 has no code, so only the
    // diesel meets both conditions.
    for (int id : {1, 2}) {
        ASSERT_TRUE(venda.cdsItem->locate(QStringLiteral("ID"), id));
        venda.cdsItem->edit();
        venda.cdsItem->setValue(QStringLiteral("COD_SAC"), QStringLiteral("S%1").arg(id));
        venda.cdsItem->post();
    }
    TKvTEFDReq req;
    req.setHeader(QStringLiteral("CRT"));
    tef->KvTEFD1AntesFinalizarRequisicao(req); // not Petrocard: nothing
    // -1 means that the field is not in the request.
    EXPECT_EQ(req.Conteudo.AchaLinha(990, 0), -1);

    // The same request object is used again, so the fields found below can only come from this
    // second call, made with Petrocard as the current gateway.
    tef->KvTEFD1.setGPAtual(TKvTEFDTipo::gpPetrocard);
    tef->KvTEFD1AntesFinalizarRequisicao(req);
    EXPECT_EQ(req.Conteudo.LeInformacao(990, 0).AsString(), QStringLiteral("D"));
    EXPECT_EQ(req.Conteudo.LeInformacao(997, 0).AsString(), QStringLiteral("S1"));
    // The quantity is sent in thousandths without a separator: 1.5 becomes 1500.
    EXPECT_EQ(req.Conteudo.LeInformacao(998, 0).AsString(), QStringLiteral("1500"));
    EXPECT_EQ(req.Conteudo.AchaLinha(997, 1), -1); // the cancelled one stays out
    // The amount covers the diesel alone, 1.5 x 8.23 = 12.345. The cancelled 12,00 and the 3,00 of
    // the item without a code are not in it.
    EXPECT_EQ(req.Conteudo.LeInformacao(3, 0).AsString(), QStringLiteral("1234")); // 12,345 -> cents, cut
}

TEST_F(TefVendaTest, LogDaTransacaoConfirmadaNaoGuardaOCartao)
{
    venda.FCupom = 120;
    pendente(50, QStringLiteral("777"));
    auto* r = tef->KvTEFD1.RespostasPendentes().Item(0);
    // The card number is placed in the raw content so that a log that copied the response whole
    // would be caught. The NSU has to be in the log, as it identifies the transaction.
    r->Conteudo.GravaInformacao(740, 0, QStringLiteral("4111111111111111"));
    tef->KvTEFD1DepoisConfirmarTransacoes(tef->KvTEFD1.RespostasPendentes());
    // The file name starts with the serial SER01 and the coupon 120. The rest is left open by the
    // pattern.
    const QStringList logs = QDir(st.file(QStringLiteral("TEF"))).entryList({QStringLiteral("SER01120*.txt")});
    ASSERT_EQ(logs.size(), 1);
    const QByteArray texto = st.read(QStringLiteral("TEF/") + logs[0]);
    EXPECT_TRUE(texto.contains("777"));
    EXPECT_FALSE(texto.contains("4111111111111111"));
}

// The cancel click is remembered and is answered by the wait call that comes after it. A wait with
// no click before it leaves the flag as it was.
TEST_F(TefVendaTest, CancelarTefInterrompeAProximaEspera)
{
    bool interromper = false;
    tef->KvTEFD1AguardaResp(QStringLiteral("intpos.001"), 5, interromper);
    EXPECT_FALSE(interromper);
    tef->bCancelarRespClick();
    tef->KvTEFD1AguardaResp(QStringLiteral("intpos.001"), 4, interromper);
    EXPECT_TRUE(interromper);
    // Cancelling the card wait does not cancel the sale itself.
    EXPECT_FALSE(venda.fCancelado);
}

// The controller's messages are answered inside its exchange: nothing queued
// (a click, a timer of the sale screen) runs in the middle of one. "Destaque
// a via" still counts its three seconds down on the clock.
// While a gateway's wait serves events only "Cancelar TEF" (or ESC in its
// place) reaches the sale: another button of the screen starts nothing, and
// a timer of the screen that falls due runs once the exchange has returned.
TEST_F(TefVendaTest, EsperaDoGerenciadorSoOuveOCancelamento)
{
    tef->CarregaTEF();
    tef->KvTEFD1.setGPAtual(TKvTEFDTipo::gpCliSiTef);
    QWidget tela;
    auto* outro = new QPushButton(QStringLiteral("F2 - Produtos"), &tela);
    auto* cancelar = new QPushButton(QStringLiteral("Cancelar TEF"), &tela);
    // The two buttons do not overlap, so an event aimed at the centre of one cannot land on the
    // other.
    outro->setGeometry(0, 0, 100, 30);
    cancelar->setGeometry(0, 40, 100, 30);
    // The button starts hidden because the wait is expected to show it, through the
    // MostrarCancelar callback set below.
    cancelar->hide();
    tela.show();
    int cliques = 0;
    QObject::connect(outro, &QPushButton::clicked, [&] { ++cliques; });
    QObject::connect(cancelar, &QPushButton::clicked, [&] { tef->bCancelarRespClick(); });
    // Tells the wait which widget may still receive events while everything else on the screen is
    // shut out.
    tef->ControleCancelar = cancelar;
    tef->CancelarVisivel = [&] { return !cancelar->isHidden(); };
    tef->MostrarCancelar = [&](bool v) { cancelar->setVisible(v); };
    QString status;
    tef->OnStatus = [&](const QString& t) { status = t; };

    // The events are posted and not sent, so they stay in the queue until the wait serves it. A
    // click needs both the press and the release, and Qt takes ownership of each event posted.
    const auto clicar = [](QWidget* w) {
        const QPointF p = QRectF(w->rect()).center();
        for (const auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                w, new QMouseEvent(t, p, w->mapToGlobal(p), Qt::LeftButton,
                                   t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    };
    // The key goes to the window and not to the button, as it would when the operator presses ESC
    // with the focus elsewhere.
    const auto esc = [&] {
        for (const auto t : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(&tela, new QKeyEvent(t, Qt::Key_Escape, Qt::NoModifier));
    };
    const struct {
        const char* nome;
        std::function<void()> durante; // what the operator does while the wait runs
        bool cancela;
    } casos[] = {
        {"outro botão", [&] { clicar(outro); }, false},
        {"Cancelar TEF", [&] { clicar(cancelar); }, true},
        {"ESC", esc, true},
    };
    using Espera = std::function<bool()>;
    // Both kinds of wait go through the same cases. Each function runs one wait and returns
    // whether it ended as cancelled.
    const std::pair<const char*, Espera> esperas[] = {
        {"resposta",
         [&] {
             bool interromper = false;
             tef->KvTEFD1AguardaResp(QStringLiteral("23"), 10, interromper);
             return interromper;
         }},
        {"pinpad",
         [&] {
             // The first call serves the queued events and the second one reports the result, so a
             // single call would miss the cancellation.
             bool cancela = false;
             tef->KvTEFD1PayGoWebAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad::ppGetCard, cancela);
             // The flag set meanwhile is answered by the next call.
             tef->KvTEFD1PayGoWebAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad::ppGetCard, cancela);
             return cancela;
         }},
    };
    for (const auto& [espera, aguardar] : esperas) {
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(espera) + " / " + c.nome);
            // Everything a run can change is put back, because the six combinations share the same
            // screen and the same sale.
            cancelar->hide();
            venda.fCancelado = false;
            cliques = 0;
            int disparos = 0;
            kv::Timer relogioDaTela;
            relogioDaTela.setSingleShot(true);
            QObject::connect(&relogioDaTela, &kv::Timer::timeout, [&] { ++disparos; });
            // With a delay of 0 the timer is due at once, so it would fire during the wait if
            // timers were served there.
            relogioDaTela.start(0);
            // The operator's action is queued before the wait begins and is met by it as pending
            // input.
            c.durante();
            EXPECT_EQ(aguardar(), c.cancela);
            // This counter belongs to the other button only, so it stays at 0 in the cancelling
            // cases as well.
            EXPECT_EQ(cliques, 0);
            EXPECT_EQ(disparos, 0);
            EXPECT_TRUE(cancelar->isVisible());
            // With the wait over, the held timer fires exactly once, while the click on the other
            // button is gone for good.
            QCoreApplication::processEvents();
            EXPECT_EQ(disparos, 1);
            EXPECT_EQ(cliques, 0); // dropped, not put off
        }
    }
    // The last text the waits leave on the status line is the prompt to cancel with ESC.
    EXPECT_EQ(status, QStringLiteral("Tecle \"ESC\" para cancelar."));
}

TEST_F(TefVendaTest, MensagensDoControladorNaoServemEventosNoMeio)
{
    // The fake clock lets the countdown pass without real waiting and makes its length exact.
    kvtest::FakeClock relogio;
    tef->CarregaTEF();
    tef->KvTEFD1.setGPAtual(TKvTEFDTipo::gpCliSiTef);
    // The list starts with the text shown before the message. StatusAtual returns the newest
    // entry, which is how the countdown knows what to put back when it ends.
    QStringList status{QStringLiteral("ANTES")};
    tef->OnStatus = [&](const QString& t) { status << t; };
    tef->StatusAtual = [&] { return status.last(); };
    using Op = TKvTEFDOperacaoMensagem;
    const QString via = QStringLiteral("Destaque a 1ª Via");
    const struct {
        Op op;
        QString msg;
        qint64 tempo;       // on the clock
        QStringList depois; // the status texts it leaves
        bool janela;        // the message window shown after
    } casos[] = {
        {Op::opmExibirMsgOperador, QStringLiteral("PASSE O CARTAO"), 0, {QStringLiteral("PASSE O CARTAO")}, true},
        {Op::opmExibirMsgCliente, QStringLiteral("DIGITE A SENHA"), 0, {QStringLiteral("DIGITE A SENHA")}, true},
        {Op::opmRemoverMsgOperador, QString(), 0, {QString()}, false},
        {Op::opmDestaqueVia, via, 3200,
         QStringList{via} + QStringList(5, via + QStringLiteral(" 2")) + QStringList(5, via + QStringLiteral(" 1"))
             + QStringList(6, via + QStringLiteral(" 0")) + QStringList{QStringLiteral("ANTES")},
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.msg.toStdString());
        status = QStringList{QStringLiteral("ANTES")};
        // Two things are left waiting before each message: a call queued on this object and a
        // timer of 100 ms. Either one served during the message would raise servidos.
        QObject fila; // what is still queued goes with it
        int servidos = 0;
        QMetaObject::invokeMethod(
            &fila, [&] { ++servidos; }, Qt::QueuedConnection);
        kv::Timer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &kv::Timer::timeout, [&] { ++servidos; });
        timer.start(100);
        const qint64 inicio = relogio.elapsedMs();
        int modal = 0;
        tef->KvTEFD1ExibeMsg(c.op, c.msg, modal);
        EXPECT_EQ(servidos, 0);
        // The countdown writes its text 16 times, once for each 200 ms: once without a number,
        // five times with 2, five with 1 and six with 0. That makes up the 3200 ms, after which
        // the earlier text returns.
        EXPECT_EQ(relogio.elapsedMs() - inicio, c.tempo);
        // The first entry is the seed and not something the message wrote, so it is skipped.
        EXPECT_EQ(status.mid(1), c.depois);
        EXPECT_EQ(tef->FormMenuTEFMSG->isVisible(), c.janela);
        if (c.janela) {
            EXPECT_EQ(tef->FormMenuTEFMSG->MemoMen->text(), c.msg);
        }
        relogio.advance(100); // once it returned the timer is served as usual
        EXPECT_EQ(servidos, 1);
    }
}

TEST_F(TefVendaTest, MenusECamposDoSiTefPelaTela)
{
    // Only the OK button hands back the chosen row. Going back and cancelling both leave the item
    // as the caller passed it, and only going back sets voltar.
    const struct { const char* botao; int resultado; int item; bool voltar; } casos[] = {
        {"btOK", 1, 2, false}, {"btVoltar", 4, 9, true}, {"btCancelar", 2, 9, false}};
    for (const auto& c : casos) {
        // Stands in for the operator when the dialog opens. Row 2 is selected in all cases, so a
        // handler that took the selection without looking at the button would fail in the last
        // two.
        op.modals.push_back([&](QDialog* d) {
            d->show();
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Operação via SiTef"));
            d->findChild<QListWidget*>(QStringLiteral("lbOpcoes"))->setCurrentRow(2);
            d->findChild<QPushButton*>(QLatin1String(c.botao))->click();
            return d->result();
        });
        // 9 is not a row of the three-option menu, so finding it afterwards proves that the item
        // was not touched.
        int item = 9;
        bool voltar = false;
        tef->KvTEFD1CliSiTefExibeMenu(QStringLiteral("Forma"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                                      item, voltar);
        EXPECT_EQ(item, c.item) << c.botao;
        EXPECT_EQ(voltar, c.voltar) << c.botao;
    }

    op.modals.push_back([](QDialog* d) {
        d->show();
        d->findChild<QLineEdit*>(QStringLiteral("edtResposta"))->setText(QStringLiteral("1234"));
        d->done(1);
        return d->result();
    });
    QString resposta = QStringLiteral("0");
    // Both flags start opposite to what is expected, so the handler must set them itself.
    bool digitado = false, voltar = true;
    tef->KvTEFD1CliSiTefObtemCampo(QStringLiteral("Senha"), 1, 8, resposta, digitado, voltar);
    EXPECT_EQ(resposta, QStringLiteral("1234"));
    EXPECT_TRUE(digitado);
    EXPECT_FALSE(voltar);
}

TEST_F(TefVendaTest, PayGoWebRecebeOsAjustesDoTefIni)
{
    // Set before the load, which passes it on to the gateway.
    tef->CNPJ = [] { return QStringLiteral("11222333000181"); };
    // The same pointer is used after both loads, so the second one has to update the existing
    // gateway.
    TKvTEFDPayGoWeb* pgw = tef->KvTEFD1.TEFPayGoWeb();
    ASSERT_NE(pgw, nullptr);
    tef->CarregaTEF();
    EXPECT_EQ(pgw->PontoCaptura(), QStringLiteral("000001")); // the library takes the digits
    EXPECT_EQ(pgw->PortaPinPad(), 0);
    EXPECT_EQ(pgw->CNPJEstabelecimento(), QStringLiteral("11222333000181"));
    EXPECT_EQ(pgw->ExibicaoQRCode(), TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoPinPad);
    EXPECT_TRUE(pgw->SuportaViasDiferenciadas());
    EXPECT_FALSE(pgw->UtilizaSaldoTotalVoucher());
    EXPECT_TRUE(pgw->ConfirmarTransacoesPendentes());
    EXPECT_FALSE(pgw->PerguntarCartaoDigitadoAposCancelarLeitura());

    st.write(QStringLiteral("TEF.ini"), "[CONFIG]\r\nTERMINAL_TEF=PDV00077\r\nPORTAPINPAD=3\r\nTEXTOPINPAD=KORVI\r\n");
    tef->CarregaTEF();
    // The letters of PDV00077 are dropped and the leading zeros are kept, as the value is text and
    // not a number.
    EXPECT_EQ(pgw->PontoCaptura(), QStringLiteral("00077"));
    EXPECT_EQ(pgw->PortaPinPad(), 3);
    EXPECT_EQ(tef->MsgPinPad, QStringLiteral("KORVI"));
    // Every event the library asks for is answered, so its start-up check passes.
    EXPECT_TRUE(bool(pgw->OnExibeMenu()));
    EXPECT_TRUE(bool(pgw->OnObtemCampo()));
    EXPECT_TRUE(bool(pgw->OnExibeMensagem()));
    EXPECT_TRUE(bool(pgw->OnAguardaPinPad()));
    // Starts at 0, so the value checked below must have been written by the handler.
    uint32_t status = 0;
    auto r = CriarResposta(TKvTEFDTipo::gpPayGoWeb);
    pgw->OnAvaliarTransacaoPendente(status, QStringLiteral("Transação Pendente."), *r);
    EXPECT_EQ(status, 12833u);
}

TEST_F(TefVendaTest, PayGoWebLigadoIniciaEMostraAMensagemDoPinPad)
{
    // The gateway is pointed at the same file that the simulator object watches, so the calls it
    // makes can be read back from sim.
    const QString lib = QStringLiteral(KV_SIM_PGWEB_DIR "/") + QLatin1String(NomeBibliotecaPGWeb);
    kv::sim::PGWebSim sim(lib);
    // The path has to be set before CarregaTEF, which loads and starts the library when PGW=S.
    tef->KvTEFD1.TEFPayGoWeb()->setPathDLL(lib);
    st.write(QStringLiteral("TEF.ini"), "[TEF]\r\nPGW=S\r\n[CONFIG]\r\nTEXTOPINPAD=CAIXA LIVRE\r\n");
    tef->CarregaTEF(); // a required event left unanswered would stop the start-up here
    EXPECT_TRUE(tef->Tef_PGW);
    EXPECT_TRUE(tef->KvTEFD1.TEFPayGoWeb()->Inicializado());
    EXPECT_EQ(tef->KvTEFD1.GPAtual(), TKvTEFDTipo::gpPayGoWeb);
    EXPECT_EQ(sim.chamadas(QStringLiteral("PW_iInit")).size(), 1);
    // A recorded call is the function's name and its argument joined by a bar. The idle text from
    // the ini must be shown exactly once.
    EXPECT_EQ(sim.chamadas(QStringLiteral("PW_iPPDisplay")), QStringList{QStringLiteral("PW_iPPDisplay|CAIXA LIVRE")});
    // The gateway is shut down while sim still exists. The local sim is destroyed at the end of
    // the test, before the fixture's tef.
    tef->KvTEFD1.TEFPayGoWeb()->DesInicializar();
}

TEST_F(TefVendaTest, PayGoWebSemCaminhoConfiguradoCarregaDaPastaDoPrograma)
{
    const QString lib = QDir(kv::stationFolder()).absoluteFilePath(QLatin1String(NomeBibliotecaPGWeb));
    // No path is set on the gateway in this test, so it can only find the library in the station
    // folder. QFile::copy does not overwrite, so a file already there would stop the test at this
    // assert.
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_SIM_PGWEB_DIR "/") + QLatin1String(NomeBibliotecaPGWeb), lib));
    // Attached to the copy and not to the original, since the copy is the file the gateway is
    // expected to load.
    kv::sim::PGWebSim sim(lib);
    st.write(QStringLiteral("TEF.ini"), "[TEF]\r\nPGW=S\r\n");
    tef->CarregaTEF();
    EXPECT_TRUE(tef->KvTEFD1.TEFPayGoWeb()->Inicializado());
    EXPECT_EQ(sim.chamadas(QStringLiteral("PW_iInit")).size(), 1);
    tef->KvTEFD1.TEFPayGoWeb()->DesInicializar();
}

TEST_F(TefVendaTest, MenuDoPayGoWebPelaTela)
{
    const struct {
        const char* nome;
        QStringList opcoes;
        const char* botao; // nullptr: no dialog expected
        // Expected to be on when the options carry their own numbers, as in "1 - Crédito", and off
        // for plain texts.
        bool atalho;
        int item;
        bool cancelado;
    } casos[] = {
        {"numerado, escolhido", {QStringLiteral("1 - Crédito"), QStringLiteral("2 - Débito")}, "btOK", true, 1, false},
        {"sem números, cancelado", {QStringLiteral("Crédito"), QStringLiteral("Débito")}, "btCancelar", false, 7, true},
        {"sem opções", {}, nullptr, false, 7, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        int mostrados = 0;
        // With no options no answer is queued and mostrados must stay at 0: the menu reports a
        // cancellation without opening a dialog.
        if (c.botao)
            op.modals.push_back([&](QDialog* d) {
                ++mostrados;
                d->show();
                auto* m = qobject_cast<TFormMenuTEF*>(d);
                EXPECT_EQ(d->windowTitle(), QStringLiteral("Operação via PayGoWeb"));
                EXPECT_EQ(m->UsaTeclasDeAtalho, c.atalho);
                // Going back is not offered here: the event has only a flag for cancelled and none
                // for a step back.
                EXPECT_FALSE(m->btVoltar->isEnabled());
                d->findChild<QListWidget*>(QStringLiteral("lbOpcoes"))->setCurrentRow(1);
                d->findChild<QPushButton*>(QLatin1String(c.botao))->click();
                return d->result();
            });
        int item = 7;
        // Starts as the opposite of the expected result, so that an untouched flag fails the case.
        bool cancelado = !c.cancelado;
        tef->KvTEFD1.TEFPayGoWeb()->OnExibeMenu()(QStringLiteral("Tipo"), c.opcoes, item, cancelado);
        EXPECT_EQ(mostrados, c.botao ? 1 : 0);
        EXPECT_EQ(item, c.item);
        EXPECT_EQ(cancelado, c.cancelado);
    }
    op.modals.clear();
}

TEST_F(TefVendaTest, CampoDoPayGoWebPeloTipoDeEntrada)
{
    // The mask decides first: "R$" or a thousands dot gives currency, even with types 3, and a
    // comma alone gives decimal. Without a mask the permitted types decide: 1 numeric, 2 letters,
    // 3 both, 7 free text, and 0 a read-only field.
    const struct {
        const char* mascara;
        int tipos;
        TTipoCampo tipo;
        bool somenteLeitura;
    } casos[] = {
        {"R$ @@@@@@,@@", 1, tcoCurrency, false}, {"@.@@@,@@", 3, tcoCurrency, false},
        {"", 0, tcoString, true},                {"", 1, tcoNumeric, false},
        {"@@@@,@@", 1, tcoDecimal, false},       {"", 2, tcoAlfa, false},
        {"", 3, tcoAlfaNum, false},              {"", 7, tcoString, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.mascara) + " / " + std::to_string(c.tipos));
        // The form is examined before it is shown, and then 2 is returned, which the handler must
        // report as a cancellation.
        op.modals.push_back([&](QDialog* d) {
            auto* f = qobject_cast<TFormObtemCampo*>(d);
            EXPECT_EQ(f->TipoCampo, c.tipo);
            EXPECT_EQ(f->edtResposta->isReadOnly(), c.somenteLeitura);
            EXPECT_FALSE(f->btVoltar->isEnabled());
            EXPECT_EQ(f->TamanhoMaximo, 12);
            return 2;
        });
        TKvTEFPGWebAPIDefinicaoCampo def;
        def.Titulo = QStringLiteral("Valor");
        def.MascaraDeCaptura = QLatin1String(c.mascara);
        def.TiposEntradaPermitidos = uint8_t(c.tipos);
        def.TamanhoMaximo = 12;
        QString resposta;
        bool validado = false, cancelado = false;
        tef->KvTEFD1PayGoWebObtemCampo(def, resposta, validado, cancelado);
        EXPECT_TRUE(cancelado);
    }

    // A money answer goes back as digits only; a hidden one as typed.
    op.modals.push_back([](QDialog* d) {
        d->show();
        d->findChild<QLineEdit*>(QStringLiteral("edtResposta"))->setText(QStringLiteral("1.234,56"));
        d->done(1);
        return d->result();
    });
    TKvTEFPGWebAPIDefinicaoCampo def;
    // The mask makes this a currency field, so the typed 1.234,56 is returned without separators
    // as 123456, the amount in cents.
    def.MascaraDeCaptura = QStringLiteral("R$ @.@@@,@@");
    QString resposta;
    bool validado = true, cancelado = true;
    tef->KvTEFD1PayGoWebObtemCampo(def, resposta, validado, cancelado);
    EXPECT_FALSE(cancelado);
    EXPECT_TRUE(validado); // left as the gateway set it
    EXPECT_EQ(resposta, QStringLiteral("123456"));
}

TEST_F(TefVendaTest, MensagensDoPayGoWeb)
{
    tef->CarregaTEF();
    tef->KvTEFD1.setGPAtual(TKvTEFDTipo::gpPayGoWeb);
    // Taken after CarregaTEF, since the window is expected to exist once the load is done.
    TFormMenuTEF* janela = tef->FormMenuTEFMSG;
    using T = TKvTEFPGWebAPITerminalMensagem;

    // Below 0: the text stays in the message window.
    tef->KvTEFD1PayGoWebExibeMensagem(QStringLiteral("INSIRA O CARTAO"), T::tmCliente, -1);
    EXPECT_TRUE(janela->isVisible());
    EXPECT_EQ(janela->windowTitle(), QStringLiteral("Operação via PayGoWeb"));
    EXPECT_EQ(janela->MemoMen->text(), QStringLiteral("INSIRA O CARTAO"));
    // Empty: the window is blanked, not closed.
    tef->KvTEFD1PayGoWebExibeMensagem(QString(), T::tmTodas, -1);
    EXPECT_TRUE(janela->isVisible());
    // A blank message leaves a single space in the window, not an empty text.
    EXPECT_EQ(janela->MemoMen->text(), QStringLiteral(" "));

    // 0 or more: the timed dialog; an OK of the controller under PayGo Web is one of 5 s.
    QList<std::pair<QString, int>> dialogos;
    // Answers each timed dialog with 1 and notes its text and its waiting time in milliseconds. It
    // is queued twice because two dialogs are expected.
    const auto registra = [&](QDialog* d) {
        auto* f = qobject_cast<TFormExibeMensagem*>(d);
        dialogos.push_back({f->Mensagem(), f->TempoEspera});
        return 1;
    };
    op.modals.push_back(registra);
    op.modals.push_back(registra);
    tef->KvTEFD1PayGoWebExibeMensagem(QStringLiteral("APROVADA"), T::tmOperador, 0);
    int modal = 0;
    tef->KvTEFD1ExibeMsg(TKvTEFDOperacaoMensagem::opmOK, QStringLiteral("SENHA BLOQUEADA"), modal);
    // The order matters too: the gateway's own message keeps the time of 0 it was given, and the
    // controller's OK message gets 5000.
    const QList<std::pair<QString, int>> esperado = {{QStringLiteral("APROVADA"), 0},
                                                     {QStringLiteral("SENHA BLOQUEADA"), 5000}};
    EXPECT_EQ(dialogos, esperado);
    // The value with which the dialog closed is handed back to the controller.
    EXPECT_EQ(modal, 1);
    EXPECT_TRUE(op.messages.empty());
}

// Checks the pin pad wait without any widget, with a plain flag in place of the button. The first
// call shows the button and reports no cancellation.
TEST_F(TefVendaTest, EsperaDoPinPadDoPayGoWebMostraECancela)
{
    bool visivel = false;
    tef->CancelarVisivel = [&] { return visivel; };
    tef->MostrarCancelar = [&](bool v) { visivel = v; };
    bool cancelar = false;
    tef->KvTEFD1PayGoWebAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad::ppGetCard, cancelar);
    EXPECT_TRUE(visivel);
    EXPECT_FALSE(cancelar);
    tef->bCancelarRespClick();
    // The operation differs from that of the first call, card then PIN, so a click made during one
    // step still cancels at the next.
    tef->KvTEFD1PayGoWebAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad::ppGetPIN, cancelar);
    EXPECT_TRUE(cancelar);
    EXPECT_FALSE(venda.fCancelado);
}

} // namespace
