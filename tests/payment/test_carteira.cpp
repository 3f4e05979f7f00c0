// The wallet and Pix payment screen against the Pix provider stand-in, with
// the fake clock: a charge paid, left to expire (cancelled at the provider
// when the screen's window ends), cancelled by the operator, refused; the
// plain recording; the QR receipt; the wallet tender's row.
#include "support/PspTeste.h"

#include "core/ArquivosEstacao.h"
#include "core/CarteiraDigital.h"
#include "payment/CarteiraHooks.h"
#include "payment/CarteiraVenda.h"
#include "payment/ConfiguraPix.h"
#include "payment/uFormCartPG.h"
#include "pix/KvPIXPSPBancos.h"
#include "pix/KvPIXPSPMatera.h"
#include "pix/KvPIXPSPMercadoPago.h"
#include "pix/KvPIXPSPPixPDV.h"
#include "pix/KvPIXPSPShipay.h"
#include "pix/KvPicpay.h"
#include "platform/HttpTransport.h"
#include "platform/Texto.h"
#include "sale/ServicosVenda.h"
#include "printing/KvPosPrinter.h"
#include "sim/carteira/GatewayCarteira.h"
#include "sim/psp/PspStub.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"
#include "support/LojaFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Drives the wallet payment form with a fake clock against local servers: a simulated Pix provider
// in CartPGTest, a simulated wallet gateway in PedidosTest, and small stubs elsewhere. A test
// usually builds the form, clicks to open a charge or order, changes what the server will answer,
// and advances the clock so that the form's timers poll it. The outcome is read from result(), the
// labels, op's messages and the requests the server received. QDialog::Rejected is 0, the value
// result() also has while the form waits, so labels and timers are needed to tell the two apart.
class CartPGTest : public LojaFixture {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::PspStub> psp;

    void SetUp() override
    {
        LojaFixture::SetUp();
        // The server uses a certificate issued by the test CA in trust, so HTTPS runs with a real
        // handshake and no outside connection.
        psp = std::make_unique<kvsim::PspStub>(trust.ca().serverCertFile.toStdString(), trust.ca().serverKeyFile.toStdString());
        psp->start();
        exec(S("update CONTRIBUINTE set PIX_CLIENTID = 'kv-client', RAZAOSOCIAL = 'KORVI COMERCIO LTDA', CNPJ = "
               "'12345678000195', CIDADE = 'BRASILIA', UF = 'DF'"));
    }
    void TearDown() override
    {
        // The provider is stopped before the fixture takes the store down, in the reverse order of
        // SetUp.
        psp.reset();
        LojaFixture::TearDown();
    }
    // Gives the form the test store and folder, and a factory that builds an adapter aimed at the
    // simulated provider in place of the one the company row names. A test that wants the row's
    // own provider sets criarPSP to nullptr. The address is copied into the lambda, so the factory
    // does not depend on psp later.
    TServicosCartPG servicos()
    {
        TServicosCartPG s;
        s.loja = &d->Conexoes().Conexao;
        s.pasta = st.path();
        const QString url = psp->url();
        s.criarPSP = [url](TKvPixCD& cd) { return PspTeste(cd, url); };
        s.enderecoFabricante = S("www.korvi.example");
        return s;
    }
    // Sets the sale's data and the amount before the form is shown. integrado "S" asks for a real
    // charge when the credentials are there; "N" makes the form just record the payment.
    std::unique_ptr<TFormCartPG> tela(double valor, const QString& integrado = S("S"))
    {
        auto f = std::make_unique<TFormCartPG>(servicos());
        f->vIntegrado = integrado;
        f->vTipoInt = S("Carteira");
        f->nVenda = S("123");
        f->SetValor(valor);
        f->show();
        return f;
    }
    // Keeps the order of arrival, which the tests rely on: with a fresh provider the first POST is
    // the token request and the second the charge.
    std::vector<kvsim::PspStub::Pedido> pedidos(const std::string& metodo)
    {
        std::vector<kvsim::PspStub::Pedido> r;
        for (const auto& p : psp->pedidos())
            if (p.method == metodo)
                r.push_back(p);
        return r;
    }
    QString logPix() { return QString::fromLatin1(st.read(S("Pix.log"))); }
};

TEST_F(CartPGTest, ChargeMadeForTheScreensWindowAndPaid)
{
    auto f = tela(25.5);
    ASSERT_EQ(f->ComboBox1->currentText(), S("pix"));
    f->SpeedButton2->click();
    const auto criados = pedidos("POST");
    ASSERT_EQ(criados.size(), 2u); // token, charge
    const auto corpo = nlohmann::json::parse(criados[1].body);
    // The charge lives 300 seconds, as long as the screen waits, so it does not outlast the window
    // in which its payment would be noticed.
    EXPECT_EQ(corpo["calendario"]["expiracao"], 300);
    EXPECT_EQ(corpo["valor"]["original"], "25.50");
    ASSERT_FALSE(f->FID.isEmpty());
    EXPECT_TRUE(f->FQrTxt.startsWith(S("000201")));
    EXPECT_FALSE(f->Image1->pixmap().isNull());
    EXPECT_TRUE(f->PanelQrCode->isVisible());
    EXPECT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO"));
    EXPECT_FALSE(f->SpeedButton2->isEnabled());

    // One second into the 300 second window leaves 00:04:59. The fake clock fires the timers that
    // fall due, so the test does not really wait.
    clock.advance(1000);
    EXPECT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO - Espera 00:04:59"));

    const std::string e2e = psp->pagar(f->FID.toStdString());
    // Six seconds are enough for the form to query again after the payment and close with the
    // end-to-end id that the provider gave it.
    clock.advance(6000);
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(f->vEndToEnd, QString::fromStdString(e2e));
    EXPECT_TRUE(f->SpeedButton2->isEnabled());
    EXPECT_FALSE(f->TimerPix.isActive());
    EXPECT_TRUE(op.messages.empty());
    // The log may describe the traffic but must not hold the client secret.
    EXPECT_FALSE(logPix().contains(S("kv-secret")));
}

TEST_F(CartPGTest, WindowEndsWithTheChargeCancelledAtTheProvider)
{
    auto f = tela(10);
    f->SpeedButton2->click();
    const QString txid = f->FID;
    // One second past the 300 second window.
    clock.advance(301000);
    EXPECT_EQ(f->result(), int(QDialog::Rejected));
    // The timeout must revise the charge at the provider as well as close the screen. Without that
    // PATCH the customer could still pay a charge that no sale is waiting for.
    const auto revisoes = pedidos("PATCH");
    ASSERT_EQ(revisoes.size(), 1u);
    EXPECT_EQ(revisoes[0].target, "/cob/" + txid.toStdString());
    EXPECT_EQ(nlohmann::json::parse(revisoes[0].body)["status"], "REMOVIDA_PELO_USUARIO_RECEBEDOR");
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.lastText(), S("Tempo de Espera Excedido, a Cobrança Atual Foi Cancelada e a Tela Será Fechada"));
    EXPECT_EQ(f->Label6->text(), S("PAGAMENTO CANCELADO"));
    // Nothing more is asked once the screen closed.
    const size_t antes = psp->pedidos().size();
    clock.advance(60000);
    EXPECT_EQ(psp->pedidos().size(), antes);
}

TEST_F(CartPGTest, PaidJustBeforeTheWindowEndsIsAPayment)
{
    auto f = tela(10);
    f->SpeedButton2->click();
    // Paid with 5 seconds left, and the clock then runs to 301 seconds, past the end of the
    // window. The payment must win over the timeout, or the customer would have paid for a sale
    // shown as cancelled.
    clock.advance(295000);
    psp->pagar(f->FID.toStdString());
    clock.advance(6000);
    EXPECT_EQ(f->result(), 1);
}

TEST_F(CartPGTest, OperatorCancelsTheCharge)
{
    auto f = tela(10);
    f->SpeedButton2->click();
    clock.advance(3000);
    // The operator's cancel also sends one PATCH to the provider and stops the query timer.
    f->SpeedButton1->click();
    EXPECT_EQ(f->result(), int(QDialog::Rejected));
    EXPECT_EQ(pedidos("PATCH").size(), 1u);
    EXPECT_FALSE(f->TimerConsulta.isActive());
}

TEST_F(CartPGTest, RefusedChargeShowsAPlainMessageAndLogsTheProblem)
{
    auto f = tela(10);
    psp->erroNaoJSON = true;
    f->SpeedButton2->click();
    // The operator gets one plain box without any raw answer text, which is why a brace in it
    // fails the test. The detail goes to Pix.log, which in turn must hold neither the client
    // secret nor the token.
    ASSERT_EQ(op.messages.size(), 1u);
    const QString m = op.lastText();
    EXPECT_TRUE(m.startsWith(S("Erro ao criar cobrança: \n"))) << m.toStdString();
    EXPECT_FALSE(m.contains(u'{')) << m.toStdString();
    EXPECT_FALSE(f->SpeedButton2->isEnabled());
    EXPECT_FALSE(f->TimerPix.isActive());
    EXPECT_TRUE(logPix().contains(S("Erro ao criar cobrança"))) << logPix().toStdString();
    EXPECT_FALSE(logPix().contains(S("kv-secret")));
    EXPECT_FALSE(logPix().contains(S("tok-1")));
}

// The operator leaves a box open while the timers go on firing.
struct OperadorLento : kvtest::ScriptedOperator {
    kvtest::FakeClock* clock = nullptr;
    int aberta = 0, maxima = 0;
    int answerMessage(const kv::MessageRecord& m) override
    {
        // aberta counts the boxes open now and maxima the highest count seen. The first box
        // advances the clock by 20 seconds while it is still open, so the form's timers fire
        // inside it; if one of them opened a second box, maxima would become 2. Nested boxes leave
        // the clock alone, which keeps this from recursing.
        maxima = std::max(maxima, ++aberta);
        if (aberta == 1)
            clock->advance(20000);
        --aberta;
        return ScriptedOperator::answerMessage(m);
    }
};

TEST_F(CartPGTest, QueryFailuresShowOneBoxAtATime)
{
    auto f = tela(10);
    f->SpeedButton2->click();
    // Created after the form, this operator receives the boxes from here on, so the messages are
    // read from lento and not from op.
    OperadorLento lento;
    lento.clock = &clock;
    psp->stop(); // the provider stops answering
    clock.advance(6000);
    // Queries went on failing during the 20 seconds the first box stayed open, yet no other box
    // may be stacked on it.
    EXPECT_EQ(lento.maxima, 1);
    ASSERT_FALSE(lento.messages.empty());
    EXPECT_TRUE(lento.messages.front().text.startsWith(S("Erro ao consultar cobrança\nO servidor não respondeu")))
        << lento.messages.front().text.toStdString();
    EXPECT_EQ(f->result(), 0); // still waiting
    EXPECT_TRUE(f->TimerConsulta.isActive());
}

// A charge given as concluded pays the sale only with its own Pix for the
// amount asked; anything else keeps the sale open and says what came back.
TEST_F(CartPGTest, ConcludedChargeIsAPaymentOnlyForItsOwnPixOfTheAmountAsked)
{
    const std::string outra = "OUTRATXID00000000000000000000001";
    struct Caso {
        const char* valorPago; // empty: the amount asked
        bool outroTxid;
        const char* diz;       // part of what the operator is told
    } casos[] = {{"0.01", false, "com R$ 0,01"},
                 {"", true, "OUTRATXID00000000000000000000001"},
                 {"0.01", true, "OUTRATXID00000000000000000000001"},
                 {"100.01", false, "com R$ 100,01"},
                 {"", false, nullptr}};
    // The charge asks for R$ 100,00. A payment of 0.01 is refused, and so is 100.01: the amount
    // has to match exactly, in both directions. A payment under another txid is refused even when
    // its amount is right. The last case, with the right amount and txid, shows that the checks
    // let a proper payment through.
    for (const Caso& c : casos) {
        op.messages.clear();
        auto f = tela(100);
        f->SpeedButton2->click();
        ASSERT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO")) << op.lastText().toStdString();
        psp->pagarCom(f->FID.toStdString(), c.valorPago, c.outroTxid ? outra : std::string());
        clock.advance(6000);
        if (!c.diz) {
            EXPECT_EQ(f->result(), 1);
            EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
            continue;
        }
        // A refused payment closes the screen and leaves vEndToEnd empty, so the sale can't record
        // the id of a Pix it did not accept.
        EXPECT_EQ(f->result(), int(QDialog::Rejected)) << c.diz;
        EXPECT_TRUE(f->vEndToEnd.isEmpty()) << c.diz;
        EXPECT_EQ(f->Label6->text(), S("PAGAMENTO NÃO ACEITO"));
        EXPECT_FALSE(f->TimerConsulta.isActive());
        EXPECT_FALSE(f->TimerPix.isActive());
        ASSERT_EQ(op.messages.size(), 1u) << c.diz;
        EXPECT_TRUE(op.lastText().startsWith(S("Pagamento Pix não aceito: "))) << op.lastText().toStdString();
        EXPECT_TRUE(op.lastText().contains(S(c.diz))) << op.lastText().toStdString();
        // When the txid is another charge's, the message is about that id and need not quote the
        // amount asked.
        EXPECT_TRUE(op.lastText().contains(S("R$ 100,00")) || c.outroTxid) << op.lastText().toStdString();
        EXPECT_TRUE(logPix().contains(S("Pagamento não aceito"))) << c.diz;
    }
}

// An answer nested too deep (or not JSON at all) is the provider's error:
// shown as a failed query, and the screen goes on waiting.
TEST_F(CartPGTest, UnreadableQueryAnswerIsAProviderError)
{
    // The first body is well-formed JSON, arrays nested 100 deep, so a depth limit has to stop it;
    // the second breaks off after the colon. Both must lead to the same message.
    for (const std::string& corpo : {std::string(100, '[') + std::string(100, ']'), std::string("{\"status\":")}) {
        op.messages.clear();
        auto f = tela(10);
        f->SpeedButton2->click();
        ASSERT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO"));
        psp->responderConsultaCom(corpo);
        clock.advance(6000);
        ASSERT_EQ(op.messages.size(), 1u) << corpo;
        EXPECT_TRUE(op.lastText().startsWith(S("Erro ao consultar cobrança\nresposta do PSP que não pôde ser lida")))
            << op.lastText().toStdString();
        EXPECT_EQ(f->result(), 0);
        EXPECT_TRUE(f->TimerConsulta.isActive());
        // "AGUARDANDO PAGAMENTO" is 20 characters long; the cut drops the countdown that follows
        // it.
        EXPECT_EQ(f->Label6->text().left(20), S("AGUARDANDO PAGAMENTO"));
        // The operator gives up: the cancellation's own check meets the same answer.
        psp->responderConsultaCom({});
        f->SpeedButton1->click();
        EXPECT_EQ(f->result(), int(QDialog::Rejected));
    }
}

// The PicPay charge names the store's two addresses from the station's
// settings and the unidentified consumer, member by member in PicPay's order.
TEST_F(CartPGTest, PicPayChargeCarriesTheStoresAddressesAndThePlaceholderBuyer)
{
    exec(S("update CONTRIBUINTE set TOKEN_PICPAY = 'pp-token'"));
    // The return address has blanks around it in the file, and the charge must carry it trimmed.
    st.write(S("params.ini"), "[CARTEIRA]\r\nURLCALLBACKPICPAY=https://loja.example/picpay/notificacao\r\n"
                              "URLRETORNOPICPAY= https://loja.example/pedido \r\n");
    kvtest::HttpsStub picpay;
    picpay.answer("/ecommerce/public/payments", 200,
                  R"({"referenceId":"000042","paymentUrl":"https://app.picpay.example/checkout/42",)"
                  R"("qrcode":{"content":"x","base64":"data:image/png;base64,iVBORw0KGgo="}})",
                  "application/json");
    picpay.start();
    TServicosCartPG s = servicos();
    const QString url = picpay.url();
    // The factory builds the ordinary client class and changes just its base address, so the
    // request checked below is the one it really composes.
    s.criarPicPay = [url] {
        auto p = std::make_unique<TKvPicPay>();
        p->URLAPI = url;
        return p;
    };
    // A fixed number makes the reference predictable: 42 is sent as "000042", padded to six
    // digits.
    s.novoIdPicPay = [] { return 42; };
    s.emailComprador = S("cliente@korvi.example");
    TFormCartPG f(s);
    f.vIntegrado = S("S");
    f.vTipoInt = S("Carteira");
    f.SetValor(12.5);
    f.show();
    f.ComboBox1->setCurrentIndex(4);
    f.SpeedButton2->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    // The QR text comes from paymentUrl and not from the content member of qrcode.
    EXPECT_EQ(f.FQrTxt, S("https://app.picpay.example/checkout/42"));

    const auto r = picpay.requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.front().method, "POST");
    // ordered_json keeps the members as they arrived. Plain nlohmann::json sorts them by key, and
    // the order check below would then compare the wrong thing.
    const auto corpo = nlohmann::ordered_json::parse(r.front().body);
    std::vector<std::string> membros;
    for (auto it = corpo.begin(); it != corpo.end(); ++it)
        membros.push_back(it.key());
    EXPECT_EQ(membros, (std::vector<std::string>{"referenceId", "callbackUrl", "returnUrl", "productName", "value", "buyer"}));
    EXPECT_EQ(corpo["referenceId"], "000042");
    EXPECT_EQ(corpo["callbackUrl"], "https://loja.example/picpay/notificacao");
    EXPECT_EQ(corpo["returnUrl"], "https://loja.example/pedido");
    EXPECT_EQ(corpo["productName"], "");
    EXPECT_EQ(corpo["value"], 12.5);
    const auto& buyer = corpo["buyer"];
    std::vector<std::pair<std::string, std::string>> comprador;
    for (auto it = buyer.begin(); it != buyer.end(); ++it)
        comprador.emplace_back(it.key(), it.value().get<std::string>());
    EXPECT_EQ(comprador, (std::vector<std::pair<std::string, std::string>>{{"firstName", "Consumidor"},
                                                                           {"lastName", "Sem Identificação"},
                                                                           {"document", "000.000.001-91"},
                                                                           {"email", "cliente@korvi.example"},
                                                                           {"phone", "(81) 99999-9999"}}));
}

TEST_F(CartPGTest, RecordedOnlyWhenNotIntegratedOrWithoutCredentials)
{
    // Five ways to end without a charge: not integrated, a client id of blanks, a wallet other
    // than Pix, the PicPay entry while not integrated, and the PicPay entry without a token. Each
    // closes at once with result 1 and the wallet's name.
    struct Caso {
        const char* integrado;
        const char* clientId;
        int carteira;
    } casos[] = {{"N", "kv-client", 0}, {"S", "  ", 0}, {"S", "kv-client", 1}, {"N", "kv-client", 4},
                 {"S", "kv-client", 4}}; // the last: PicPay without the store's token
    for (const Caso& c : casos) {
        exec(S("update CONTRIBUINTE set PIX_CLIENTID = :c"), {{S("c"), S(c.clientId)}});
        auto f = tela(10, S(c.integrado));
        f->ComboBox1->setCurrentIndex(c.carteira);
        f->SpeedButton2->click();
        EXPECT_EQ(f->result(), 1) << c.integrado << c.carteira;
        EXPECT_EQ(f->FCarteira, f->ComboBox1->currentText());
        // With no provider to issue an id the form makes its own: the sale number "123" and at
        // most four more characters.
        EXPECT_TRUE(f->FID.startsWith(S("123"))) << f->FID.toStdString();
        EXPECT_LE(f->FID.size(), 7);
    }
    // Checked after all the cases: recording alone must not send a single request, not even one
    // for a token.
    EXPECT_TRUE(psp->pedidos().empty());
}

TEST_F(CartPGTest, QrReceiptPrintedToAFilePort)
{
    // Declared before the form because the form keeps a pointer to it, and so destroyed after it.
    // The port is a file path, which lets the test read back what was printed.
    TKvPosPrinter impressora;
    impressora.setPorta(st.file(S("qr.txt")));
    impressora.Ativar();
    auto s = servicos();
    s.impressora = &impressora;
    TFormCartPG f(s);
    f.vIntegrado = S("S");
    f.vTipoInt = S("Carteira");
    f.SetValor(1234.5);
    f.show();
    f.SpeedButton2->click();
    const QStringList linhas = f.LinhasQrCode();
    // The receipt's lines are checked by position, so a line added above these shifts the indexes.
    // The QR text is wrapped in printer tags here, and the printed file must then contain it.
    EXPECT_EQ(linhas[11], S("</fn></ce><qrcode_error>0</qrcode_error><qrcode>") + f.FQrTxt + S("</qrcode>"));
    EXPECT_EQ(linhas[13], S("</fn></ce>PIX"));
    EXPECT_EQ(linhas[14], S("</fn></ce>R$ 1.234,50"));
    f.SpeedButton3->click();
    const QByteArray impresso = st.read(S("qr.txt"));
    EXPECT_TRUE(impresso.contains(f.FQrTxt.toLatin1())) << impresso.toStdString();
    EXPECT_TRUE(impresso.contains("KORVI COMERCIO LTDA"));
}

// The provider the company row names, set up as the row and the station say.
TEST(ConfigurarPix, EachProviderFromTheCompanyRow)
{
    TEmpresaPix e;
    e.razaoSocial = S("KORVI COMERCIO DE COMBUSTIVEIS LTDA"); // 35 characters
    e.cidade = S("SAO JOSE DOS CAMPOS DO SUL");
    e.uf = S("SP");
    e.chavePix = S("123e4567-e12b-12d1-a456-426655440000");
    e.clientId = S("cli");
    e.clientSecret = S("seg");
    e.accessKeyShipay = S("ak");
    e.secretKeyShipay = S("sk");
    e.cnpj = S("12345678000195");
    TConfigCarteira c;
    c.chaveShipay = S("shi");
    c.caminhoPix = S("/cert/pix.pem");
    c.senhaPix = S("/cert/pix.key");
    // Indexed by tipoPsp: entry i is the adapter class expected for number i. The company row
    // stores that number, so changing the order would give existing rows a different provider.
    const char* classes[] = {"TKvPSPShipay", "TKvPSPBancoDoBrasil", "TKvPSPItau", "TKvPSPSantander", "TKvPSPSicredi",
                             "TKvPSPSicoob", "TKvPSPPagSeguro", "TKvPSPGerenciaNet", "TKvPSPBradesco", "TKvPSPPixPDV",
                             "TKvPSPInter", "TKvPSPAilos", "TKvPSPMatera", "TKvPSPCielo", "TKvPSPMercadoPago"};
    for (int i = 0; i < 15; ++i) {
        e.tipoPsp = i;
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        EXPECT_STREQ(p->ClassName(), classes[i]);
        // cd refers to the very object that p owns, so p has to be kept as long as cd is used.
        EXPECT_EQ(cd.PSP(), p.get());
        // 300000 milliseconds are the 300 seconds of the payment screen's window.
        EXPECT_EQ(cd.TimeOut, 300000);
        // The name of 35 characters is cut to its first 24.
        EXPECT_EQ(cd.Recebedor.Nome(), S("KORVI COMERCIO DE COMBUS"));
    }
    e.tipoPsp = pspShipay;
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        // This provider ignores the row's general credentials "cli" and "seg": the client id comes
        // from the station's settings and the secret and access key from the row's own columns for
        // it.
        EXPECT_EQ(p->ClientID(), S("shi"));
        EXPECT_EQ(p->ClientSecret(), S("sk"));
        EXPECT_EQ(static_cast<TKvPSPShipay*>(p.get())->AccessKey, S("ak"));
    }
    e.tipoPsp = pspSicoob;
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        auto* s = static_cast<TKvPSPCertificate*>(p.get());
        // The row's secret "seg" must not be passed on here. This provider identifies the store by
        // certificate, and senhaPix holds the path of the private key.
        EXPECT_EQ(p->ClientSecret(), QString());
        EXPECT_EQ(s->ArquivoCertificado(), S("/cert/pix.pem"));
        EXPECT_EQ(s->ArquivoChavePrivada(), S("/cert/pix.key"));
    }
    e.tipoPsp = pspBancoDoBrasil;
    e.versaoApiBB = 1;
    // With this certificate type the same two settings change meaning: caminhoPix is a PFX file
    // and senhaPix its password, no longer the path of a key.
    c.tipoCertPix = 0;
    c.senhaPix = S("senha-pfx");
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        auto* bb = static_cast<TKvPSPBancoDoBrasil*>(p.get());
        EXPECT_EQ(bb->ArquivoPFX(), S("/cert/pix.pem"));
        EXPECT_EQ(bb->SenhaPFX(), QByteArray("senha-pfx"));
    }
    // Just below the range, the first number past the 15 entries, and one far outside. All must
    // throw; falling back to some default provider would send the store's money elsewhere.
    for (int ruim : {-1, 15, 99}) {
        e.tipoPsp = ruim;
        TKvPixCD cd;
        try {
            ConfigurarPix(cd, e, c);
            ADD_FAILURE() << ruim;
        } catch (const EKvPixException& x) {
            EXPECT_EQ(x.Message(), S("PSP configurado é inválido"));
        }
    }
}

TEST_F(CartPGTest, ProviderNumberNullReadsAsTheGatewaysAdapterAndSecretsAreDeciphered)
{
    // A null provider number reads as 0, the first entry of the table above, and still counts as
    // valid. The secret is stored enciphered, so Ler has to give back the clear text.
    exec(S("update CONTRIBUINTE set PIX_TIPOPSP = NULL, PIX_CLIENTSECRET = :s"),
         {{S("s"), TCarteiraDigital::CifrarSegredo(S("segredo-claro"))}});
    const TEmpresaPix e = TEmpresaPix::Ler(d->Conexoes().Conexao);
    EXPECT_EQ(e.tipoPsp, 0);
    EXPECT_TRUE(e.tipoPspValido);
    EXPECT_EQ(e.clientSecret, S("segredo-claro"));
}

} // namespace

namespace {

// Orders at the wallet-gateway stand-in through the same screen.
class PedidosTest : public LojaFixture {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::GatewayCarteira> gw;
    QString token;
    // The form reads this through a lambda that captures the fixture, so changing it in the middle
    // of a test takes effect at the next check. The address, token and tempoMs are copied when
    // tela() runs and have to be set before that.
    bool internet = true;
    int tempoMs = 5000;

    void SetUp() override
    {
        LojaFixture::SetUp();
        gw = std::make_unique<kvsim::GatewayCarteira>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        gw->start();
        // Logs in once to get the token that the orders will carry. The assertion keeps a test
        // from running with an empty one, where each later failure would look like something else.
        kv::HttpRequest r;
        r.method = "POST";
        r.url = gw->url(S("/pdvauth"));
        r.headers = {{"Content-Type", "application/json"}};
        r.body = R"({"access_key":"ak","client_id":"kv-client","secret_key":"sk"})";
        kv::HttpOptions o;
        o.timeoutMs = 5000;
        token = QJsonDocument::fromJson(kv::httpPerform(r, o).body).object().value(S("access_token")).toString();
        ASSERT_FALSE(token.isEmpty());
    }
    void TearDown() override
    {
        gw.reset();
        LojaFixture::TearDown();
    }
    // The Pix screen of the tests above, switched to gateway orders by vTipoInt and criarPedidos.
    std::unique_ptr<TFormCartPG> tela(double valor)
    {
        TServicosCartPG s;
        s.loja = &d->Conexoes().Conexao;
        s.pasta = st.path();
        const QString url = gw->url(), tok = token;
        const int tempo = tempoMs;
        s.criarPedidos = [url, tok, tempo] { return std::make_unique<TPedidosCarteira>(url, tok, tempo); };
        s.internet = [this] { return internet; };
        s.emailComprador = S("cliente@korvi.example");
        auto f = std::make_unique<TFormCartPG>(s);
        f->vIntegrado = S("S");
        f->vTipoInt = S("Shipay");
        f->nVenda = S("77");
        f->pTotal = S("N");
        f->SetValor(valor);
        f->show();
        return f;
    }
};

TEST_F(PedidosTest, OrderPaidRefusedOrExpired)
{
    struct Caso {
        kvsim::GatewayCarteira::Modo modo;
        int resultado;
        const char* status;
    } casos[] = {{kvsim::GatewayCarteira::Modo::Pagar, 1, "APROVADO"},
                 {kvsim::GatewayCarteira::Modo::Recusar, int(QDialog::Rejected), "CANCELADO"},
                 {kvsim::GatewayCarteira::Modo::Expirar, 0, "Status"}};
    for (const Caso& c : casos) {
        gw->modo = c.modo;
        // The order is approved at the second query. The first poll, at 3 seconds, still shows
        // PENDENTE, and the one at 6 seconds decides the case.
        gw->consultasAtePagar = 2;
        auto f = tela(12.5);
        EXPECT_EQ(f->ComboBox1->count(), 4);
        f->SpeedButton2->click();
        ASSERT_FALSE(f->FID.isEmpty());
        EXPECT_TRUE(f->Timer1.isActive());
        EXPECT_FALSE(f->Image1->pixmap().isNull());
        EXPECT_TRUE(QFile::exists(st.file(S("QrCode_Carteira.png"))));
        clock.advance(3000);
        if (c.modo == kvsim::GatewayCarteira::Modo::Pagar) {
            EXPECT_EQ(f->Label6->text(), S("PENDENTE"));
        }
        clock.advance(3000);
        EXPECT_EQ(f->result(), c.resultado) << c.status;
        EXPECT_EQ(f->Label6->text(), S(c.status));
        EXPECT_EQ(f->FCarteira, S("pix"));
        // The gateway itself settled these cases, so nothing is left for the follow-up to check.
        EXPECT_TRUE(f->vPendente.isEmpty());
    }
}

// An "approved" that names another order is not this sale's payment: the
// screen says what came back (once) and goes on asking about its own order.
TEST_F(PedidosTest, ApprovalOfAnotherOrderIsNotAPayment)
{
    gw->consultasAtePagar = 1;
    // The gateway now answers with another order's id. The message must name that id, its status
    // and the order asked about, so that the operator can tell the two apart.
    gw->responderPor("pedido-de-outra-venda");
    auto f = tela(10);
    f->SpeedButton2->click();
    ASSERT_FALSE(f->FID.isEmpty());
    clock.advance(3000);
    EXPECT_EQ(f->result(), 0);
    EXPECT_TRUE(f->Timer1.isActive());
    EXPECT_NE(f->Label6->text(), S("APROVADO"));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.lastText().contains(S("pedido-de-outra-venda"))) << op.lastText().toStdString();
    EXPECT_TRUE(op.lastText().contains(S("approved"))) << op.lastText().toStdString();
    EXPECT_TRUE(op.lastText().contains(f->FID)) << op.lastText().toStdString();
    clock.advance(3000);
    // A second mismatch is not announced again; otherwise a box would open at every poll.
    EXPECT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(f->result(), 0);

    // The operator concludes without the connection: still only on the gateway's own word.
    internet = false;
    // Button 2 is "Conc.", conclude. The sale is closed, but as pending with type CONSULTA: it is
    // to be asked about later and is not taken as approved on the strength of the foreign answer.
    op.buttons = {2};
    clock.advance(3000);
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(f->vPendente, S("S"));
    EXPECT_EQ(f->vTipoPend, S("CONSULTA"));
}

// The wallet follow-up is there from the start of the program: the sale
// form's minute check works through a pending row, and an NFC-e
// cancellation reaches the gateway, before any tender screen was opened.
TEST_F(PedidosTest, FollowUpWorksFromTheStartWithoutATenderScreen)
{
    kv::config::TArquivoEstacao(kv::config::Arquivo::Params, st.path())
        .GravarSegredo(S("CARTEIRA"), S("SHICLITOKEN"), S("kv-client"));
    // The client id above is written as a secret while the address and the timeout, in seconds,
    // are plain settings. They go into different station files.
    st.write(S("ConfigGeral.ini"), ("[CARTEIRA]\r\nURLAUTH=" + gw->url() + "\r\nTIMEOUT=5\r\n").toUtf8());
    d->Carteira().FToken_Ace = token;
    TPedidosCarteira gateway(gw->url(), token, 5000);
    TPedidoCarteira pedido;
    pedido.orderRef = S("9");
    pedido.total = 10;
    pedido.wallet = S("pix");
    // One order backs the pending row below; the other has no row and is used for the cancellation
    // of the NFC-e.
    const QString aCancelar = gateway.Criar(pedido).id, daNota = gateway.Criar(pedido).id;
    d->Valores().FSerie = S("PDV01");
    const TPecasEstacao p = pecas();
    // PENDENTE 'S' with TIPO_PEND 'CANCELAR' under this station's serial is what makes the minute
    // check take up the row.
    exec(S("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, ID_VENDA, TIPO_PG, VALOR, CANCELADO, PENDENTE, "
           "TIPO_PEND) values (9, :s, 'PIX', :id, 'Carteira Digital', 10, 'N', 'S', 'CANCELAR')"),
         {{S("s"), p.valores->FSerie}, {S("id"), aCancelar}});

    // As the program body registers it, before the station's pieces exist.
    bool iniciada = false;
    // The factory is asked at each use, so switching iniciada later is enough; the hooks need no
    // second registration.
    RegistrarCarteiraHooks([&] { return iniciada ? TServicosPagamento{p, nullptr} : TServicosPagamento{}; });
    // The gateway stands for the internet the minute check probes first.
    qputenv("KORVIPDV_SONDA_INTERNET", QStringLiteral("127.0.0.1:%1").arg(QUrl(gw->url()).port()).toUtf8());
    // Restores process-wide state in a destructor because a failed ASSERT returns early. Left
    // registered, the hooks would keep references to this test's local variables.
    struct Desfaz {
        ~Desfaz()
        {
            qunsetenv("KORVIPDV_SONDA_INTERNET");
            RegistrarCarteiraHooks(std::function<TServicosPagamento()>{});
        }
    } desfaz;
    ASSERT_NE(kv::venda::carteira(), nullptr);
    kv::venda::carteira()->ConsultarCarteira(); // the minute tick during start-up
    // Before the station's pieces exist the tick must do nothing: no hooks object is offered and
    // the order stays pending at the gateway.
    EXPECT_EQ(CarteiraHooks(), nullptr);
    EXPECT_EQ(gw->status(aCancelar.toStdString()), "pending");

    iniciada = true;
    kv::venda::carteira()->ConsultarCarteira();
    EXPECT_EQ(gw->status(aCancelar.toStdString()), "cancelled");
    // After the cancellation is sent the row moves from CANCELAR to CONSULTA, so a later check can
    // confirm what the gateway made of it.
    EXPECT_EQ(scalar(S("select TIPO_PEND from CF_CARTEIRAS_FPG where ID_VENDA = :id"), {{S("id"), aCancelar}}).toString(),
              S("CONSULTA"));
    // What the NFC-e cancellation calls after its commit.
    ASSERT_NE(CarteiraHooks(), nullptr);
    CarteiraHooks()->DesfazerPagamento(daNota);
    EXPECT_EQ(gw->status(daNota.toStdString()), "cancelled");
}

// The order's QR picture is written whole; a file that cannot be written is
// said so, and the order goes on with the picture on the screen.
TEST_F(PedidosTest, QrPictureFileWrittenWholeOrTheFailureSaid)
{
    {
        auto f = tela(10);
        f->SpeedButton2->click();
        const QByteArray png = st.read(S("QrCode_Carteira.png"));
        EXPECT_TRUE(png.startsWith("\x89PNG")) << png.left(8).toHex().toStdString();
        // Comparing the whole file with the decoded picture catches a truncated write, which the
        // signature check alone would miss.
        EXPECT_EQ(png, TPedidosCarteira::PngDoQrCode(QString::fromStdString(kvsim::GatewayCarteira::qrPng())));
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    }
    QFile::remove(st.file(S("QrCode_Carteira.png")));
    // A folder with the file's name makes the write fail whatever rights the test runs under,
    // which a read-only file would not ensure.
    ASSERT_TRUE(QDir(st.path()).mkdir(S("QrCode_Carteira.png"))); // the name taken by a folder
    auto f = tela(10);
    f->SpeedButton2->click();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.lastText().startsWith(S("Não foi possível gravar o arquivo QrCode_Carteira.png"))) << op.lastText().toStdString();
    EXPECT_FALSE(f->Image1->pixmap().isNull());
    // The missing file costs the operator one message; the order is still polled.
    EXPECT_TRUE(f->Timer1.isActive());
}

TEST_F(PedidosTest, OperatorCancelsAndTheNextPollCloses)
{
    auto f = tela(10);
    // Without an order there is nothing to cancel, and the form stays open.
    f->SpeedButton1->click(); // no order yet: nothing
    EXPECT_EQ(f->result(), 0);
    f->SpeedButton2->click();
    // Set high so that the polls can't turn the order into a paid one before the cancellation is
    // seen.
    gw->consultasAtePagar = 100;
    f->SpeedButton1->click();
    // Checked before the clock moves, so the click itself has to cancel the order at the gateway
    // and can't leave it to the next poll.
    EXPECT_EQ(gw->status(f->FID.toStdString()), "cancelled");
    EXPECT_EQ(f->result(), 0);
    clock.advance(3000);
    EXPECT_EQ(f->result(), int(QDialog::Rejected));
}

TEST_F(PedidosTest, SilentGatewayIsBoundedInTime)
{
    gw->modo = kvsim::GatewayCarteira::Modo::Nunca;
    // This limit runs in real time, since the fake clock does not drive the network: the silent
    // gateway holds the test for about 300 ms instead of 5 seconds. It must be set before tela(),
    // which copies it.
    tempoMs = 300;
    auto f = tela(10);
    f->SpeedButton2->click();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.lastText().startsWith(S("Sem resposta da carteira digital"))) << op.lastText().toStdString();
    EXPECT_FALSE(f->Timer1.isActive());
    EXPECT_EQ(f->result(), 0);
}

TEST_F(PedidosTest, InternetLostTheOperatorChooses)
{
    // Button 0 goes on polling. Button 1 closes the sale with a cancellation left pending, and
    // button 2 closes it with a query left pending, unless the order turns out to be paid already;
    // then nothing stays pending. With -1 no button is chosen: the polling stops and the sale is
    // not concluded.
    struct Caso {
        int botao;
        bool pagoAntes;
        const char* pendente;
        const char* tipo;
        int resultado;
        bool sondando;
    } casos[] = {{0, false, "", "", 0, true},
                 {1, false, "S", "CANCELAR", 1, false},
                 {2, false, "S", "CONSULTA", 1, false},
                 {2, true, "", "", 1, false},
                 {-1, false, "", "", 0, false}};
    for (const Caso& c : casos) {
        // High enough that an order is paid in this test just when gw->pagar says so.
        gw->consultasAtePagar = 100;
        auto f = tela(10);
        f->SpeedButton2->click();
        if (c.pagoAntes)
            gw->pagar(f->FID.toStdString());
        internet = false;
        op.buttons = {c.botao};
        op.messages.clear();
        clock.advance(3000);
        // Put back before the checks so that the next case can create its order with the
        // connection up.
        internet = true;
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, S("Sem Conexão com a Internet, o que deseja fazer?"));
        EXPECT_EQ(op.messages[0].buttons, (QStringList{S("Cont."), S("Canc."), S("Conc.")}));
        EXPECT_EQ(f->result(), c.resultado) << c.botao;
        EXPECT_EQ(f->vPendente, S(c.pendente)) << c.botao << c.pagoAntes;
        EXPECT_EQ(f->vTipoPend, S(c.tipo)) << c.botao << c.pagoAntes;
        EXPECT_EQ(f->Timer1.isActive(), c.sondando) << c.botao;
    }
}

TEST(PedidosCarteira, OrderBodyAsTheGatewayReadsIt)
{
    TPedidoCarteira p;
    p.orderRef = S("123");
    p.total = 1234.561;
    p.wallet = S("pix");
    p.emailComprador = S("cliente@korvi.example");
    p.urlRetorno = S("https://notificacoes.example/cb");
    p.itens = {{S("GASOLINA COMUM"), 5.99, 20, 119.8, S("1"), S("2")}, {S("ÁGUA MINERAL"), 2.5, 3, 7.5, {}, {}}};
    const QByteArray total = TPedidosCarteira::Corpo(p);
    // Each item goes out with quantity 1 and its line total as unit_price; the real price and
    // quantity are written into the title, as in 5,99 X 20 with 119.8. The total is rounded to
    // cents, 1234.561 to 1234.56, and the accented letter is sent as an escape, so the body is
    // pure ASCII.
    EXPECT_EQ(total,
              QByteArray(R"({"buyer":{"cpf":"000.000.000-00","email":"cliente@korvi.example","first_name":"Cliente",)"
                         R"("last_name":"Cliente","phone":"(81) 99999-9999"},"callback_url":"https://notificacoes.example/cb",)"
                         R"("items":[{"item_title":"GASOLINA COMUM R$ 5,99 X 20 LT ","quantity":1,"unit_price":119.8},)"
                         R"({"item_title":"\u00c1GUA MINERAL R$ 2,5 X 3 QTD ","quantity":1,"unit_price":7.5}],)"
                         R"("order_ref":"123","total":1234.56,"wallet":"pix"})"));
    // A partial payment can't list the goods, whose prices would not add up to the 30 being paid.
    // A single generic item with that amount takes their place.
    p.pagamentoTotal = false;
    p.total = 30;
    const auto parcial = QJsonDocument::fromJson(TPedidosCarteira::Corpo(p)).object();
    const QJsonArray itens = parcial.value(S("items")).toArray();
    ASSERT_EQ(itens.size(), 1);
    EXPECT_EQ(itens[0].toObject().value(S("item_title")).toString(), S("Pagamento Parcial em Carteira Digital"));
    EXPECT_EQ(itens[0].toObject().value(S("unit_price")).toDouble(), 30);

    // Just an embedded data address is decoded; an ordinary web address gives an empty picture.
    // Line breaks inside the base64 text are skipped.
    EXPECT_TRUE(TPedidosCarteira::PngDoQrCode(S("https://x/qr.png")).isEmpty());
    EXPECT_EQ(TPedidosCarteira::PngDoQrCode(S("data:image/png;base64,iVBO\r\nRw0K")), QByteArray::fromBase64("iVBORw0K"));
}

TEST(PedidosCarteira, WalletListTakesTheFourthMemberInAscii)
{
    kvtest::HttpsStub gw;
    gw.answer("/wallets", 200,
              R"({"wallets":[{"a":1,"b":2,"c":3,"nome":"cartão"},{"x":1,"y":2,"z":3,"w":"pix","v":5},{"curto":1}]})",
              "application/json");
    gw.start();
    TPedidosCarteira p(gw.url(), S("tok"), 5000);
    // The name is taken from the fourth member by position, whatever its key: "nome" in one entry
    // and "w" in the other. The entry with a single member is left out, and the accented letter
    // becomes a question mark in ASCII.
    EXPECT_EQ(p.Carteiras(), (QStringList{S("cart?o"), S("pix")}));
    EXPECT_EQ(gw.last().header("Authorization"), "Bearer tok");

    TPedidosCarteira semTls(S("http://127.0.0.1:1"), S("tok"), 5000);
    EXPECT_THROW(semTls.Carteiras(), EKvException);
}

// The wallet tender hands back the row, or keeps a pending order aside.
TEST(CarteiraVendaTender, RowOrPendingOrder)
{
    struct Caso {
        const char* tipoPend;
        bool pago;
        bool gravou;
    } casos[] = {{"", true, false}, {"CONSULTA", false, true}, {"CANCELAR", false, true}};
    for (const Caso& c : casos) {
        TCarteiraVenda t;
        std::vector<QString> pendentes;
        // Replaces the database write, so the test can see whether a pending order was kept aside
        // and with what data.
        t.GravarPendente = [&](int, const QString& nome, const QString& id, double, const QString& tipo) {
            pendentes.push_back(nome + S("|") + id + S("|") + tipo);
        };
        // Replaces the screen: it leaves in the form what a finished payment would and returns 1,
        // as an accepted dialog does. An empty tipoPend stands for a payment that was confirmed.
        t.Executar = [&c](TFormCartPG& f) {
            f.FCarteira = S("picpay");
            f.FID = S("ORD-1");
            f.vEndToEnd = S("E1");
            if (*c.tipoPend) {
                f.vPendente = S("S");
                f.vTipoPend = S(c.tipoPend);
            }
            return 1;
        };
        TContextoPagamento ctx;
        ctx.valor = 80;
        ctx.saldo = 100;
        ctx.total = 100;
        const auto r = t.PagarCarteira(ctx);
        // The form returned 1 in all three cases, but a pending order must not come back as a
        // payment. It goes to GravarPendente instead, and the sale's balance stays open.
        ASSERT_EQ(r.has_value(), c.pago) << c.tipoPend;
        if (r) {
            EXPECT_EQ(r->valorOK, 80);
            // The form's "picpay" is recorded in capitals, in the row and in the pending entry
            // alike.
            EXPECT_EQ(r->registro.value(S("NOME_CARTEIRA")).toString(), S("PICPAY"));
            EXPECT_EQ(r->registro.value(S("ID_VENDA")).toString(), S("ORD-1"));
            EXPECT_EQ(r->registro.value(S("ENDTOEND")).toString(), S("E1"));
            EXPECT_EQ(r->registro.value(S("TIPO_PG")).toString(), S("Carteira Digital"));
        }
        EXPECT_EQ(pendentes.size(), c.gravou ? 1u : 0u);
        if (c.gravou) {
            EXPECT_EQ(pendentes[0], S("PICPAY|ORD-1|") + S(c.tipoPend));
        }
    }
    TCarteiraVenda t;
    QString aviso;
    t.Aviso = [&aviso](const QString& m) { aviso = m; };
    t.Executar = [](TFormCartPG&) {
        ADD_FAILURE() << "screen shown";
        return 0;
    };
    TContextoPagamento ctx;
    // 120 against a balance of 100 would mean giving 20 in change, which a wallet payment can't
    // do. The tender warns and returns nothing before any screen is opened.
    ctx.valor = 120;
    ctx.saldo = 100;
    EXPECT_FALSE(t.PagarCarteira(ctx));
    EXPECT_EQ(aviso, S("Venda em Carteira Não Gera Troco, Por Favor Informe o Valor Menor ou Igual ao Saldo Restante"));
}

} // namespace

// [CARTEIRA] URLPIX sends every request of the provider (its token's too) to
// that host, keeping the adapter's paths; anything but HTTPS is refused.
TEST(ConfigurarPix, ProviderAddressSettingTakesOnlyHttps)
{
    TEmpresaPix e;
    // Number 4 is TKvPSPSicredi in the table of classes above, the adapter whose address is
    // rewritten below.
    e.tipoPsp = 4;
    e.chavePix = S("123e4567-e12b-12d1-a456-426655440000");
    const struct {
        const char* endereco;
        const char* esperado; // nullptr: refused
    } casos[] = {
        {"https://psp.loja.test:8443/", "https://psp.loja.test:8443/api/v2/cob/abc%20d?revisao=0"},
        {"HTTPS://127.0.0.1:9", "https://127.0.0.1:9/api/v2/cob/abc%20d?revisao=0"},
        {"http://127.0.0.1:9", nullptr},
        {"ftp://psp.loja.test", nullptr},
        {"https://", nullptr},
        {"psp.loja.test", nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.endereco);
        TConfigCarteira c;
        c.urlPix = S(caso.endereco);
        TKvPixCD cd;
        if (!caso.esperado) {
            // The refusal comes while the provider is being set up, so no request can leave for an
            // address without HTTPS or without a host.
            EXPECT_THROW(ConfigurarPix(cd, e, c), EKvPixException);
            continue;
        }
        auto p = ConfigurarPix(cd, e, c);
        ASSERT_TRUE(p->QuandoTransmitirHttp);
        QString url = S("https://api-pix.sicredi.com.br/api/v2/cob/abc%20d?revisao=0"), metodo = S("GET");
        QStringList cabecalhos;
        QByteArray corpo;
        // Calls the hook directly, without a network. It changes the url in place: scheme, host
        // and port come from the setting, while the path, the encoded %20 and the query stay as
        // they were. The slash at the end of the setting must not be doubled, and an upper-case
        // scheme is accepted.
        p->QuandoTransmitirHttp(url, metodo, cabecalhos, corpo);
        EXPECT_EQ(url, S(caso.esperado));
    }
}

// The demo's Pix: the company's provider (4) reached through the address
// setting at the stand-in, which is paid on the second status question as
// scripts/run starts it; then refunded as the NFC-e cancellation undoes it.
TEST_F(CartPGTest, DemoProviderTakesAndRefundsAPixThroughTheAddressSetting)
{
    psp->clientId = "demo-id";
    psp->clientSecret = "demo-secret";
    // The charge is paid at the second status query, which the 6 seconds below are long enough to
    // reach.
    psp->pagarNaConsulta = 2;
    exec(S("update CONTRIBUINTE set PIX_TIPOPSP = 4, PIX_TIPOAMB = 0, PIX_CHAVEPIX = "
           "'123e4567-e12b-12d1-a456-426655440000', PIX_CLIENTID = 'demo-id', PIX_CLIENTSECRET = :s"),
         {{S("s"), TCarteiraDigital::CifrarSegredo(S("demo-secret"))}});
    st.write(S("ConfigGeral.ini"), ("[CARTEIRA]\r\nURLPIX=" + psp->url() + "\r\n").toUtf8());
    TServicosCartPG s = servicos();
    s.criarPSP = nullptr; // the company row and the station's settings
    TFormCartPG f(s);
    f.vIntegrado = S("S");
    f.vTipoInt = S("Carteira");
    f.SetValor(12.34);
    f.show();
    f.SpeedButton2->click();
    EXPECT_EQ(f.Label6->text(), S("AGUARDANDO PAGAMENTO")) << op.lastText().toStdString();
    clock.advance(6000);
    ASSERT_EQ(f.result(), 1) << op.lastText().toStdString();
    ASSERT_FALSE(f.vEndToEnd.isEmpty());
    const auto posts = pedidos("POST");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].target, "/oauth/token");
    // rfind with position 0 is a starts-with test: 0 means the header begins with "Basic ".
    EXPECT_EQ(posts[0].authorization.rfind("Basic ", 0), 0u);
    // This path belongs to the adapter itself, which shows that the setting replaced the host and
    // nothing else.
    EXPECT_EQ(posts[1].target, "/api/v2/cob");

    // The hooks touch only their own station's rows.
    const QString serial = S("EST-01");
    exec(S("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, ID_VENDA, TIPO_PG, VALOR, ENDTOEND, CANCELADO, "
           "PENDENTE, TIPO_PEND) values (77, :s, 'PIX', :id, 'Carteira Digital', 12.34, :e2e, 'N', 'S', 'CANCELAR')"),
         {{S("s"), serial}, {S("id"), f.FID}, {S("e2e"), f.vEndToEnd}});
    TServicosCarteiraVenda hs;
    hs.loja = &d->Conexoes().Conexao;
    hs.serial = serial;
    hs.pasta = st.path();
    hs.cfg = TConfigCarteira::Ler(st.path());
    TCarteiraVendaHooks h(hs);
    h.DesfazerPagamento(f.FID);
    // The refund id is the end-to-end id with its letters E turned into D, so repeating the refund
    // of one payment uses the same id again.
    QString idDev = f.vEndToEnd;
    idDev.replace(u'E', u'D');
    ASSERT_FALSE(pedidos("PUT").empty());
    EXPECT_EQ(pedidos("PUT").back().target, "/api/v2/pix/" + f.vEndToEnd.toStdString() + "/devolucao/" + idDev.toStdString());
    // Once the provider has taken the refund, the row is marked as cancelled and keeps the refund
    // id.
    EXPECT_EQ(scalar(S("select CANCELADO from CF_CARTEIRAS_FPG where COO = 77")).toString(), S("S"));
    EXPECT_EQ(scalar(S("select IDDEV from CF_CARTEIRAS_FPG where COO = 77")).toString(), idDev);

    // A refund the provider refuses is said so; the row stays as it was.
    exec(S("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, ID_VENDA, TIPO_PG, VALOR, ENDTOEND, CANCELADO) "
           "values (78, :s, 'PIX', 'naoexiste', 'Carteira Digital', 5, 'E00000000202401011200000000099', 'N')"),
         {{S("s"), serial}});
    // The provider does not know this end-to-end id. The call must throw and leave CANCELADO at
    // 'N'; a row marked as cancelled would record money given back that never was.
    try {
        h.DesfazerPagamento(S("naoexiste"));
        ADD_FAILURE() << "a refused refund was taken";
    } catch (const std::runtime_error& e) {
        // The provider's reason goes with it (the NFC-e cancellation logs it).
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(S("Pix não encontrado"))) << e.what();
    }
    EXPECT_EQ(scalar(S("select CANCELADO from CF_CARTEIRAS_FPG where COO = 78")).toString(), S("N"));
}
