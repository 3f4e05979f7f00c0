// The wallet and Pix payment screen against the Pix provider stand-in, with
// the fake clock: a charge paid, left to expire (cancelled at the provider
// when the screen's window ends), cancelled by the operator, refused; the
// plain recording; the QR receipt; the wallet tender's row.
#include "PixTeste.h"

#include "core/CarteiraDigital.h"
#include "payment/CarteiraVenda.h"
#include "payment/ConfiguraPix.h"
#include "payment/uFormCartPG.h"
#include "pix/KvPIXPSPBancos.h"
#include "pix/KvPIXPSPMatera.h"
#include "pix/KvPIXPSPMercadoPago.h"
#include "pix/KvPIXPSPPixPDV.h"
#include "pix/KvPIXPSPShipay.h"
#include "printing/KvPosPrinter.h"
#include "sim/psp/PspStub.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"
#include "support/LojaFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class CartPGTest : public LojaFixture {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::PspStub> psp;

    void SetUp() override
    {
        LojaFixture::SetUp();
        psp = std::make_unique<kvsim::PspStub>(trust.ca().serverCertFile.toStdString(), trust.ca().serverKeyFile.toStdString());
        psp->start();
        exec(S("update CONTRIBUINTE set PIX_CLIENTID = 'kv-client', RAZAOSOCIAL = 'KORVI COMERCIO LTDA', CNPJ = "
               "'12345678000195', CIDADE = 'BRASILIA', UF = 'DF'"));
    }
    void TearDown() override
    {
        psp.reset();
        LojaFixture::TearDown();
    }
    TServicosCartPG servicos()
    {
        TServicosCartPG s;
        s.loja = &d->Conexao;
        s.pasta = st.path();
        const QString url = psp->url();
        s.criarPSP = [url](TKvPixCD& cd) { return PspTeste(cd, url); };
        s.enderecoFabricante = S("www.korvi.example");
        return s;
    }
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
    EXPECT_EQ(corpo["calendario"]["expiracao"], 300);
    EXPECT_EQ(corpo["valor"]["original"], "25.50");
    ASSERT_FALSE(f->FID.isEmpty());
    EXPECT_TRUE(f->FQrTxt.startsWith(S("000201")));
    EXPECT_FALSE(f->Image1->pixmap().isNull());
    EXPECT_TRUE(f->PanelQrCode->isVisible());
    EXPECT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO"));
    EXPECT_FALSE(f->SpeedButton2->isEnabled());

    clock.advance(1000);
    EXPECT_EQ(f->Label6->text(), S("AGUARDANDO PAGAMENTO - Espera 00:04:59"));

    const std::string e2e = psp->pagar(f->FID.toStdString());
    clock.advance(6000);
    EXPECT_EQ(f->result(), 1);
    EXPECT_EQ(f->vEndToEnd, QString::fromStdString(e2e));
    EXPECT_TRUE(f->SpeedButton2->isEnabled());
    EXPECT_FALSE(f->TimerPix.isActive());
    EXPECT_TRUE(op.messages.empty());
    EXPECT_FALSE(logPix().contains(S("kv-secret")));
}

TEST_F(CartPGTest, WindowEndsWithTheChargeCancelledAtTheProvider)
{
    auto f = tela(10);
    f->SpeedButton2->click();
    const QString txid = f->FID;
    clock.advance(301000);
    EXPECT_EQ(f->result(), int(QDialog::Rejected));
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
    OperadorLento lento;
    lento.clock = &clock;
    psp->stop(); // the provider stops answering
    clock.advance(6000);
    EXPECT_EQ(lento.maxima, 1);
    ASSERT_FALSE(lento.messages.empty());
    EXPECT_TRUE(lento.messages.front().text.startsWith(S("Erro ao consultar cobrança"))) << lento.lastText().toStdString();
    EXPECT_EQ(f->result(), 0); // still waiting
    EXPECT_TRUE(f->TimerConsulta.isActive());
}

TEST_F(CartPGTest, RecordedOnlyWhenNotIntegratedOrWithoutCredentials)
{
    struct Caso {
        const char* integrado;
        const char* clientId;
        int carteira;
    } casos[] = {{"N", "kv-client", 0}, {"S", "  ", 0}, {"S", "kv-client", 1}, {"N", "kv-client", 4}};
    for (const Caso& c : casos) {
        exec(S("update CONTRIBUINTE set PIX_CLIENTID = :c"), {{S("c"), S(c.clientId)}});
        auto f = tela(10, S(c.integrado));
        f->ComboBox1->setCurrentIndex(c.carteira);
        f->SpeedButton2->click();
        EXPECT_EQ(f->result(), 1) << c.integrado << c.carteira;
        EXPECT_EQ(f->FCarteira, f->ComboBox1->currentText());
        EXPECT_TRUE(f->FID.startsWith(S("123"))) << f->FID.toStdString();
        EXPECT_LE(f->FID.size(), 7);
    }
    EXPECT_TRUE(psp->pedidos().empty());
}

TEST_F(CartPGTest, QrReceiptPrintedToAFilePort)
{
    TKvPosPrinter impressora;
    impressora.setPorta(st.file(S("qr.txt")));
    auto s = servicos();
    s.impressora = &impressora;
    TFormCartPG f(s);
    f.vIntegrado = S("S");
    f.vTipoInt = S("Carteira");
    f.SetValor(1234.5);
    f.show();
    f.SpeedButton2->click();
    const QStringList linhas = f.LinhasQrCode();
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
    const char* classes[] = {"TKvPSPShipay", "TKvPSPBancoDoBrasil", "TKvPSPItau", "TKvPSPSantander", "TKvPSPSicredi",
                             "TKvPSPSicoob", "TKvPSPPagSeguro", "TKvPSPGerenciaNet", "TKvPSPBradesco", "TKvPSPPixPDV",
                             "TKvPSPInter", "TKvPSPAilos", "TKvPSPMatera", "TKvPSPCielo", "TKvPSPMercadoPago"};
    for (int i = 0; i < 15; ++i) {
        e.tipoPsp = i;
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        EXPECT_STREQ(p->ClassName(), classes[i]);
        EXPECT_EQ(cd.PSP(), p.get());
        EXPECT_EQ(cd.TimeOut, 300000);
        EXPECT_EQ(cd.Recebedor.Nome(), S("KORVI COMERCIO DE COMBUS"));
    }
    e.tipoPsp = pspShipay;
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        EXPECT_EQ(p->ClientID(), S("shi"));
        EXPECT_EQ(p->ClientSecret(), S("sk"));
        EXPECT_EQ(static_cast<TKvPSPShipay*>(p.get())->AccessKey, S("ak"));
    }
    e.tipoPsp = pspSicoob;
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        auto* s = static_cast<TKvPSPCertificate*>(p.get());
        EXPECT_EQ(p->ClientSecret(), QString());
        EXPECT_EQ(s->ArquivoCertificado(), S("/cert/pix.pem"));
        EXPECT_EQ(s->ArquivoChavePrivada(), S("/cert/pix.key"));
    }
    e.tipoPsp = pspBancoDoBrasil;
    e.versaoApiBB = 1;
    c.tipoCertPix = 0;
    c.senhaPix = S("senha-pfx");
    {
        TKvPixCD cd;
        auto p = ConfigurarPix(cd, e, c);
        auto* bb = static_cast<TKvPSPBancoDoBrasil*>(p.get());
        EXPECT_EQ(bb->ArquivoPFX(), S("/cert/pix.pem"));
        EXPECT_EQ(bb->SenhaPFX(), QByteArray("senha-pfx"));
    }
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
    exec(S("update CONTRIBUINTE set PIX_TIPOPSP = NULL, PIX_CLIENTSECRET = :s"),
         {{S("s"), TCarteiraDigital::CifrarSegredo(S("segredo-claro"))}});
    const TEmpresaPix e = TEmpresaPix::Ler(d->Conexao);
    EXPECT_EQ(e.tipoPsp, 0);
    EXPECT_TRUE(e.tipoPspValido);
    EXPECT_EQ(e.clientSecret, S("segredo-claro"));
}

} // namespace
