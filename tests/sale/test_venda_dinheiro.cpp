// The money of a sale as the cashier meets it on the sale and tender
// screens: the change to give, the customer's price table and the
// salesperson through a stop of the station, and scale labels.
#include "TelaPagamentoFixture.h"

#include "core/CarteiraDigital.h"
#include "core/uFuncoes.h"
#include "platform/Texto.h"
#include "sale/TimerForm.h"
#include "sale/uFormPrincipal.h"
#include "sim/carteira/GatewayCarteira.h"
#include "core/uFormPesquisaPadrao.h"
#include "payment/uFormCheque.h"
#include "platform/StationPaths.h"
#include "sale/uFormIdentificaCliente.h"
#include "support/HttpsStub.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <csignal>

#include <QLabel>
#include <QPushButton>

namespace {

class VendaDinheiroTest : public TelaPagamentoFixture {
protected:
    // Runs the clock until the closing of the sale finished.
    void deixarConcluir()
    {
        for (int i = 0; i < 2000 && f->Controlador->Ocupado(); ++i)
            relogio.advance(100);
    }
};

} // namespace

// Cash above the total: the tender screen stays with the change on it while
// the closing finishes, takes nothing more meanwhile, and goes once the sale
// is cleared.
TEST_F(VendaDinheiroTest, TheChangeStaysInFrontOfTheCashierUntilTheSaleIsCleared)
{
    vender("7890000000700"); // OLEO 10,00
    bool visivelComTroco = false, ocupado = false, travada = false, saiuNoFim = false;
    QString troco;
    receber([&](TFormConfirmaPG& t) {
        t.ValorPag->setText(S("50,00"));
        t.btnDinheiro->click();
        visivelComTroco = t.isVisible();
        troco = t.LabelTroco->text();
        ocupado = f->Controlador->Ocupado();
        travada = !t.isEnabled();
        deixarConcluir();
        saiuNoFim = !t.isVisible();
    });
    EXPECT_TRUE(ocupado) << "the closing runs on after the tender";
    EXPECT_TRUE(visivelComTroco);
    EXPECT_EQ(troco, S("40,00"));
    EXPECT_TRUE(travada) << "no tender is taken while the sale closes";
    EXPECT_TRUE(saiuNoFim) << "the screen goes once the sale is cleared";
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_EQ(f->LabelDisplay->text(), S("CAIXA LIVRE"));
    EXPECT_DOUBLE_EQ(scalar(S("select sum(VALOR) from CF_CUPOM_FPG")).toDouble(), 10.0);

    // The next sale finds the screen ready again.
    vender("7890000000700");
    receber([&](TFormConfirmaPG& t) {
        EXPECT_TRUE(t.isEnabled());
        EXPECT_TRUE(t.btnDinheiro->isEnabled());
        EXPECT_EQ(t.LabelTroco->text(), S("0,00"));
        t.ValorPag->setText(S("10,00"));
        t.btnDinheiro->click();
    });
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(scalar(S("select sum(VALOR) from CF_CUPOM_FPG")).toDouble(), 20.0);
}

namespace {

// The wallet gateway's stand-in on TLS, and the station set up to log in to it.
class CarteiraTelaTest : public VendaDinheiroTest {
protected:
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::GatewayCarteira> gw;

    void PrepararLoja() override
    {
        gw = std::make_unique<kvsim::GatewayCarteira>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        gw->start();
        st.write(S("ConfigGeral.ini"), st.read(S("ConfigGeral.ini")) + "[CARTEIRA]\r\nURLAUTH=" + gw->url().toUtf8() + "\r\n");
        st.write(S("params.ini"), "[CARTEIRA]\r\nSHICLITOKEN=" + TExec::Crypt(S("C"), S("kv-client")).toLatin1() + "\r\n");
        exec(S("update CONTRIBUINTE set ACCESSKEY_SHIPAY = 'ak', SECRETKEY_SHIPAY = :s"),
             {{S("s"), TExec::Crypt(S("C"), S("sk"))}});
    }
    void AntesDeEntrar() override
    {
        d->Carteira().SinalizarCarteira = [this](bool ligada) { f->SinalizarCarteira(ligada); };
    }
    void TearDown() override
    {
        d->Carteira().SinalizarCarteira = nullptr;
        VendaDinheiroTest::TearDown();
        gw.reset();
    }
};

} // namespace

// With the sale screen reading "CARTEIRA OFF" the wallet button logs in to the
// gateway again instead of opening the wallet screen; the login's answer sets
// the indicator and the wallet check timer.
TEST_F(CarteiraTelaTest, WalletButtonWithTheGatewayOffLogsInAgain)
{
    const struct {
        const char* nome;
        bool aceita;
        const char* rotulo;
        bool timer;
    } casos[] = {{"refused login", false, "CARTEIRA OFF", false}, {"accepted login", true, "CARTEIRA ON", true}};
    vender("7890000000700"); // OLEO 10,00
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        gw->secretKey = c.aceita ? "sk" : "outra";
        f->SinalizarCarteira(false);
        ASSERT_FALSE(f->TimerConsultaCarteira->isActive());
        op.messages.clear();
        op.modalNames.clear();
        const int tokens = gw->tokensEmitidos();
        receber([&](TFormConfirmaPG& t) {
            t.ValorPag->setText(S("10,00"));
            t.btnCartDigital->click();
            EXPECT_TRUE(t.isVisible()) << "nothing was paid";
            EXPECT_TRUE(t.btnCartDigital->isEnabled());
            t.btnFecharTela->click();
        });
        ASSERT_GE(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, S("Carteira desconectada, Tente Novamente."));
        EXPECT_EQ(op.messages[0].title, S("Aviso"));
        EXPECT_EQ(op.messages.size(), c.aceita ? 1u : 2u) << op.lastText().toStdString();
        if (!c.aceita) {
            EXPECT_TRUE(op.lastText().startsWith(S("Erro ao Conectar a Carteira Digital "))) << op.lastText().toStdString();
        }
        EXPECT_EQ(gw->tokensEmitidos(), tokens + (c.aceita ? 1 : 0));
        EXPECT_EQ(f->LabelCarteira->text(), S(c.rotulo));
        EXPECT_EQ(f->TimerConsultaCarteira->isActive(), c.timer);
        // Only the tender screen was opened: no wallet screen, nothing recorded.
        EXPECT_EQ(op.modalNames.size(), 1u);
        EXPECT_TRUE(f->Venda->cdspagos->isEmpty());
        EXPECT_TRUE(f->Venda->cdsCarteiras->isEmpty());
    }
}

// ---- a stop of the station while the tender screen is open -------------------

namespace {

const char kPastaTela[] = "KV_TELA_CHILD_DIR";

// The buyer 15 has price table 7: 10 % off the OLEO.
void tabelaDoCliente(const std::function<void(const char*)>& exec)
{
    exec("insert into CLIENTES (ID, RAZAOSOCIAL, LIMITE, TABELA) values (15, 'JOSE', 1000, 7)");
    exec("insert into TABELA_PRECO (ID, DESCRICAO) values (7, 'AMIGOS')");
    exec("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR, TIPO, PERCENTUAL, ID_CONTRIBUINTE) "
         "values (7, 700, 0, 'D', 10, 1)");
}

// The identification dialog answered with the buyer 15.
std::function<int(QDialog*)> identificarCliente15()
{
    return [](QDialog* dlg) {
        auto* c = qobject_cast<TFormIdentificaCliente*>(dlg);
        EXPECT_NE(c, nullptr);
        if (!c)
            return int(QDialog::Rejected);
        c->EditCNPJ->setText(S("12345678909"));
        c->EditNome->setText(S("JOSE"));
        c->EditCMun->setText(S("3550308"));
        c->FIDCliente = 15;
        return int(QDialog::Accepted);
    };
}

// Gives the protected login step of the store fixture to the child.
struct AcessoLoja : LojaFixture {
    using LojaFixture::entrar;
};

class TelaInterrompidaTest : public VendaDinheiroTest {
protected:
    void PrepararLoja() override
    {
        tabelaDoCliente([this](const char* sql) { exec(S(sql)); });
        exec(S("insert into VENDEDOR (ID, NOME, INATIVO) values (5, 'ANA', 'N'), (6, 'BETO', 'N')"));
        exec(S("insert into VENDEDOR_EMPRESA (ID_VENDEDOR, ID_CONTRIBUINTE) values (5, 1), (6, 1)"));
        exec(S("update USUARIO set ID_VENDEDOR = 5 where ID = 2")); // the cashier sells as ANA
    }
    void AntesDeEntrar() override
    {
        f->FormIdentificaCliente = new TFormIdentificaCliente({f->Servicos().loja, f->Servicos().valores}, f.get());
    }
    // The station stops here; the child process runs the sale on this
    // folder and store and is killed where it says.
    void pararEstacao()
    {
        tela.reset();
        f->FimPrograma = true;
        f.reset();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kPastaTela), st.path());
        env.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QCoreApplication::applicationFilePath(), {S("--gtest_filter=TelaPagamentoChild.StopsWithTheScreenOpen")});
        ASSERT_TRUE(p.waitForStarted(-1));
        ASSERT_TRUE(p.waitForFinished(-1));
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the child finished without being killed";
    }
    // The next start of the station on the same folder.
    void iniciarEstacao()
    {
        f = std::make_unique<TFormVenda>(d->Pecas());
        AntesDeEntrar();
        op.modals.push_back(entrar(S("caixa"), S("cx2")));
        f->show();
        f->EnviarNFCE = {};
        tela = std::make_unique<TFormConfirmaPG>(TServicosPagamento{d->Pecas(), f.get()});
        op.messages.clear();
    }
};

} // namespace

// Child side; does nothing in a normal run. Rings OLEO and MILHO, picks BETO
// with F4, opens "Receber", identifies the buyer (whose table takes 1,00
// off), takes a cheque of 5,00 and is killed with the screen open.
TEST(TelaPagamentoChild, StopsWithTheScreenOpen)
{
    const QString pasta = qEnvironmentVariable(kPastaTela);
    if (pasta.isEmpty())
        GTEST_SKIP() << "runs only as the child of the tender-screen stop test";
    kv::setStationFolder(pasta);
    kvtest::ScriptedOperator op;
    kvtest::FakeClock relogio{QDateTime::currentDateTime()};
    Tdm d(nullptr);
    kv::db::ConnectionSettings s;
    s.engine = kv::db::Engine::SQLite;
    s.database = QDir(pasta).filePath(S("loja.db"));
    d.Conexoes().Conexao.open(s);
    s.database = QDir(pasta).filePath(S("auditoria.db"));
    d.Conexoes().ConnAuditoria.open(s);
    d.Valores().vCaminho = pasta;
    d.Valores().FSerie = S("SERIE01");
    d.Tabelas().CONTRIBUINTE.open(d.Conexoes().Conexao, S("select * from CONTRIBUINTE"));
    d.Tabelas().QryECF.open(d.Conexoes().Conexao, S("select * from ECF"));
    d.Servicos().AtualizaDataHora();
    d.Valores().vDataECF = d.Servicos().DataHoje();

    TFormVenda f(d.Pecas());
    f.FormIdentificaCliente = new TFormIdentificaCliente({f.Servicos().loja, f.Servicos().valores}, &f);
    op.modals.push_back(AcessoLoja::entrar(S("caixa"), S("cx2")));
    f.show();
    ASSERT_TRUE(f.editBarras->isEnabled()) << op.lastText().toStdString();
    f.EnviarNFCE = {};
    TFormConfirmaPG tela(TServicosPagamento{d.Pecas(), &f});
    for (const char* codigo : {"7890000000700", "7890000000124"}) {
        QTest::keyClicks(f.editBarras, S(codigo));
        QTest::keyClick(f.editBarras, Qt::Key_Return);
    }
    ASSERT_EQ(f.Venda->cdsItem->recordCount(), 2) << op.lastText().toStdString();
    // F4 after the items: BETO.
    op.modals.push_back([](QDialog* dlg) {
        auto* p = qobject_cast<TFormPesquisaPadrao*>(dlg);
        if (!p)
            return int(QDialog::Rejected);
        for (int i = 0; i < p->dsPesquisa->recordCount(); ++i)
            if (p->dsPesquisa->value(i, 0).toString() == QLatin1String("BETO"))
                p->dsPesquisa->setRecNo(i);
        p->GridPesquisaDblClick();
        return p->result();
    });
    QTest::keyClick(f.editBarras, Qt::Key_F4);
    ASSERT_EQ(f.Venda->FNomeVendedor, S("BETO"));
    op.modals.push_back([&op](QDialog* dlg) {
        auto* t = qobject_cast<TFormConfirmaPG*>(dlg);
        if (!t)
            return int(QDialog::Rejected);
        t->show();
        op.modals.push_back(identificarCliente15());
        t->btnCliente->click();
        if (t->LabelTotalBruto->text() != S("12,00"))
            return int(QDialog::Rejected); // the table was not applied: no stop
        // A cheque of 5,00 from the buyer.
        op.modals.push_back([](QDialog* d) {
            auto* ch = qobject_cast<TFormCheque*>(d);
            if (!ch)
                return int(QDialog::Rejected);
            ch->show();
            ch->EditCliente->setText(S("15"));
            ch->EditClienteExit();
            ch->EditBanco->setText(S("001"));
            ch->EditAgencia->setText(S("1234"));
            ch->EditConta->setText(S("99887-1"));
            ch->EditNumero->setText(S("000123"));
            ch->btnOK->click();
            return ch->result();
        });
        t->ValorPag->setText(S("5,00"));
        t->btnPagCheque->click();
        if (t->TotalRestante->text() == S("7,00"))
            std::raise(SIGKILL);
        return int(QDialog::Rejected);
    });
    f.btnFechar->click();
    FAIL() << "the child was to be killed with the tender screen open: " << op.lastText().toStdString();
}

// The sale comes back as it stood when the station stopped in the tender
// screen: the buyer's price table, the cheque taken and the salesperson; the
// screen opens on what is still due and the sale is recorded with them.
TEST_F(TelaInterrompidaTest, AStopInTheTenderScreenBringsTheSaleBackWithItsPricesAndSalesperson)
{
    pararEstacao();
    if (HasFatalFailure())
        return;
    iniciarEstacao();
    ASSERT_EQ(f->Venda->cdsItem->recordCount(), 2);
    const int coo = f->Venda->FCupom;
    ASSERT_GT(coo, 0);
    EXPECT_EQ(f->LabelVendedor->text(), S("(F4) VENDEDOR: BETO"));
    QString total, falta;
    receber([&](TFormConfirmaPG& t) {
        total = t.LabelTotalBruto->text();
        falta = t.TotalRestante->text();
        t.ValorPag->setText(falta);
        t.btnDinheiro->click();
    });
    EXPECT_EQ(total, S("12,00"));
    EXPECT_EQ(falta, S("7,00"));
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    const QVariantMap p{{S("c"), coo}};
    EXPECT_DOUBLE_EQ(scalar(S("select sum(VALOR) from CF_CUPOM_FPG where COO = :c"), p).toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(scalar(S("select VALOR from CF_CUPOM_FPG where COO = :c and INDICE = '4'"), p).toDouble(), 5.0)
        << "the cheque taken before the stop";
    EXPECT_DOUBLE_EQ(scalar(S("select sum(VL_TOTAL_PROD) from CF_CUPOM_ITEM where COO = :c"), p).toDouble(), 13.0);
    EXPECT_DOUBLE_EQ(scalar(S("select sum(DESCONTO_RAT) from CF_CUPOM_ITEM where COO = :c"), p).toDouble(), 1.0)
        << "the buyer's table reaches the items";
    EXPECT_EQ(scalar(S("select count(*) from CF_CUPOM_ITEM where COO = :c and ID_VENDEDOR = '6'"), p).toInt(), 2)
        << "the items carry the salesperson chosen with F4";
    EXPECT_EQ(scalar(S("select ID_CLIENTE from CF_CUPOM where COO = :c"), p).toInt(), 15);
    EXPECT_TRUE(scalar(S("select INFADICIONALNFCE from CF_CUPOM where COO = :c"), p).toString().contains(S("VEND.: BETO")));
}
