// Item entry on the sale screen: keys typed into editBarras, the description
// grid, and the station-server probe before every Enter.
#include "EntradaFixture.h"
#include "VendaFixture.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include "core/udmPrincipal.h"
#include "platform/RemoteSqlClient.h"
#include "sale/ControladorVenda.h"
#include "sale/EntradaItem.h"
#include "sale/uFormPrincipal.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QtTest/QTest>
#include <functional>

class EntradaTelaTest : public LojaVendaFixture {
protected:
    std::unique_ptr<TFormVenda> f;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        if (HasFatalFailure())
            return;
        d->Valores().FSerie = QStringLiteral("SERIE01");
        exec(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
        d->Tabelas().QryECF.open(d->Conexoes().Conexao, QStringLiteral("select * from ECF"));
        entradatest::criarProdutos(d->Conexoes().Conexao);
        d->Servicos().AtualizaDataHora();
        abrirCaixa(2, d->Servicos().DataHoje());
        f = std::make_unique<TFormVenda>(d->Pecas());
        op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
        f->show();
        ASSERT_TRUE(f->editBarras->isEnabled());
        op.messages.clear();
    }
    void TearDown() override
    {
        if (f)
            f->FimPrograma = true;
        f.reset();
        LojaVendaFixture::TearDown();
    }
    void digitar(const QString& texto) { QTest::keyClicks(f->editBarras, texto); }
    void enter(QWidget* w = nullptr) { tecla(w ? w : f->editBarras, Qt::Key_Return); }
};

TEST_F(EntradaTelaTest, QuantityThenScanAddsTheItemAfterProbingTheStationServer)
{
    digitar(QStringLiteral("3*"));
    EXPECT_EQ(f->editBarras->text(), QString());
    EXPECT_EQ(f->EditQtd->text(), QStringLiteral("3,0000"));
    const int antes = server->requests();
    digitar(QStringLiteral("7890000000124"));
    enter();
    EXPECT_GT(server->requests(), antes);
    ASSERT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_DOUBLE_EQ(f->Venda->cdsItem->value(0, QStringLiteral("QTD")).toDouble(), 3);
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("MILHO"));
    EXPECT_EQ(f->LabelTotal->text(), QStringLiteral("R$ 9,00"));
    EXPECT_EQ(f->editBarras->text(), QString());
    EXPECT_EQ(f->EditQtd->text(), QStringLiteral("1,0000"));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    ASSERT_NE(f->findChild<QWidget*>(QStringLiteral("DBCtrlGrid1")), nullptr);
    EXPECT_EQ(f->DBCtrlGrid1->model()->rowCount(), 1);

    // Typed in lower case, taken in upper case.
    digitar(QStringLiteral("300-az"));
    EXPECT_EQ(f->editBarras->text(), QStringLiteral("300-AZ"));

    // A total price waits for the next item with the price field in red.
    f->editBarras->clear();
    digitar(QStringLiteral("10,00"));
    enter();
    EXPECT_EQ(f->editBarras->text(), QString());
    EXPECT_TRUE(f->EditPreco->styleSheet().contains(QStringLiteral("#ff0000")));
    EXPECT_DOUBLE_EQ(f->Venda->FPreco, 10.0);
}

TEST_F(EntradaTelaTest, DescriptionGridChoosesTheProductWithTheKeyboard)
{
    digitar(QStringLiteral("CAMISA VERM"));
    ASSERT_TRUE(f->GridPesquisa->isVisible());
    EXPECT_EQ(f->GridPesquisa->model()->rowCount(), 1);
    tecla(f->editBarras, Qt::Key_Down);
    enter(f->GridPesquisa);
    ASSERT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_EQ(f->Venda->cdsItem->value(0, QStringLiteral("ID_GRADE")).toString(), QStringLiteral("300-VM"));
    EXPECT_FALSE(f->GridPesquisa->isVisible());

    digitar(QStringLiteral("AR"));
    ASSERT_TRUE(f->GridPesquisa->isVisible());
    tecla(f->GridPesquisa, Qt::Key_Escape);
    EXPECT_FALSE(f->GridPesquisa->isVisible());
    digitar(QStringLiteral("ZZZ"));
    EXPECT_FALSE(f->GridPesquisa->isVisible());
}

TEST_F(EntradaTelaTest, WithTheStationServerDownEnterAddsNothing)
{
    server->stop();
    digitar(QStringLiteral("123"));
    enter();
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
    EXPECT_FALSE(f->vBancoAtivo);
    EXPECT_EQ(f->editBarras->text(), QStringLiteral("123"));
}

// The station server away for a moment: what the operator asked is not
// done and the operator is told so; the code stays in the field, and once
// the server answers again the same Enter sells it.
TEST_F(EntradaTelaTest, StationServerAwayTellsTheOperatorAndKeepsTheCode)
{
    const int porta = server->port();
    server->stop();
    const struct {
        const char* nome;
        std::function<void()> acao;
        QString aviso;
    } casos[] = {
        {"Enter in the field", [&] { digitar(QStringLiteral("123")); enter(); },
         QStringLiteral("Servidor de dados não responde: o código 123 não foi registrado. "
                        "Verifique a conexão e tente novamente.")},
        {"Posto", [&] { f->acPostoExecute(nullptr); },
         QStringLiteral("Servidor de dados não responde: a tela do posto não foi aberta. "
                        "Verifique a conexão e tente novamente.")},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        op.messages.clear();
        c.acao();
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, c.aviso);
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Atenção"));
        EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
        EXPECT_EQ(f->editBarras->text(), QStringLiteral("123"));
    }
    ASSERT_EQ(server->start(porta), porta);
    op.messages.clear();
    enter();
    EXPECT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_TRUE(f->editBarras->text().isEmpty());
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_F(EntradaTelaTest, EnterKeepsTheStationServerConnection)
{
    const QString config = st.file(QStringLiteral("ConfigGeral.ini"));
    kv::RemoteSqlClient& cliente = d->Conexoes().RESTDataBase;
    ASSERT_TRUE(TEntradaItem::ValidaConexao(cliente, config));
    // Connected: each further probe is the one statement, no new login.
    for (int i = 0; i < 3; ++i) {
        const int antes = server->requests();
        ASSERT_TRUE(TEntradaItem::ValidaConexao(cliente, config));
        EXPECT_EQ(server->requests() - antes, 1) << i;
    }
    // The server went away and came back on the same port: connected again.
    const int porta = server->port();
    server->stop();
    ASSERT_EQ(server->start(porta), porta);
    EXPECT_TRUE(TEntradaItem::ValidaConexao(cliente, config));
    EXPECT_TRUE(cliente.isConnected());
    // Down: the probe answers false and the next one logs in again.
    server->stop();
    EXPECT_FALSE(TEntradaItem::ValidaConexao(cliente, config));
    EXPECT_FALSE(cliente.isConnected());
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
}

TEST_F(EntradaTelaTest, DiscountCommandAsksKindAndAmount)
{
    op.buttons.push_back(1);
    op.inputs.push_back(QStringLiteral("0,10"));
    digitar(QStringLiteral("-"));
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().text, QStringLiteral("Informe o Tipo"));
    EXPECT_EQ(op.messages.back().buttons, (QStringList{QStringLiteral("&1 PERCENTUAL"), QStringLiteral("&2 VALOR")}));
    EXPECT_EQ(f->editBarras->text(), QString());
    EXPECT_DOUBLE_EQ(f->Venda->vDescontoItem, 0.10);
    EXPECT_TRUE(f->EditPreco->styleSheet().contains(QStringLiteral("#ff0000")));
}

TEST_F(EntradaTelaTest, FormGivenItsServicesSellsWithTheGlobalDataModuleGone)
{
    // Everything the form and its sale reach comes through what it was
    // given: with the global module gone, the item row still carries the
    // station's ECF row and the operator's till.
    f->FimPrograma = true;
    f.reset();
    f = std::make_unique<TFormVenda>(d->Pecas());
    ASSERT_NE(f->Controlador, nullptr);
    EXPECT_EQ(f->LabelEmpresa->text(), d->Tabelas().CONTRIBUINTE.value(0, QStringLiteral("NOMEFANTASIA")).toString());
    f->FIDUsuario = 2;
    ASSERT_EQ(f->Controlador->AdicionarItem(QStringLiteral("7890000000124"), 2), TEntradaItem::Resultado::Adicionado)
        << op.lastText().toStdString();
    const int caixa = d->Servicos().GetCaixaAbertoDia(2);
    ASSERT_GT(caixa, 0);
    const kv::DataSet& it = *f->Venda->cdsItem;
    ASSERT_EQ(it.recordCount(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("ECF_CAIXA")).toInt(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("ECF_LOJA")).toString(), QStringLiteral("001"));
    EXPECT_EQ(it.value(0, QStringLiteral("ID_CAIXA")).toInt(), caixa);
    // The coupon row opened under the station's serial, on the same till.
    EXPECT_EQ(d->Conexoes()
                  .Conexao
                  .scalar(QStringLiteral("select ID_CAIXA from CF_CUPOM where SERIAL = 'SERIE01' and COO = :c"),
                          {{QStringLiteral("c"), f->Venda->FCupom}})
                  .toInt(),
              caixa);
}
