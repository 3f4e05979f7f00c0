// The order screens driven headless over a real sale controller: an order
// taken to a receipt and closed (linked only then), a tender given up, the
// conference slip's text, the quick touch sale with its board, and the
// delivery rows written with the sale's closing; on both engines.
#include "backoffice/GradeConsulta.h"
#include "backoffice/PedidoStore.h"
#include "backoffice/uFormConsultaPedido.h"
#include "backoffice/uFormDelivery.h"
#include "backoffice/uFormNovoPedido.h"
#include "backoffice/uFormPedidoRapido.h"
#include "core/ConexoesEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "sale/uFormPrincipal.h"
#include "support/ControladorFixture.h"
#include "support/GridCells.h"
#include "support/ImpressaoLista.h"

#include <QColor>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

using kv::db::Engine;

namespace {

// Shared ground for the order screen tests: a store with known groups and products, a real sale
// with its controller, and the services the screens call back into. A test seeds orders with
// novoPedido, opens a lookup with consulta, scripts the dialogs through op.modals, then reads the
// order row back with pedido. Receber stands in for the tender screen, so an order is paid and
// closed inside the call that the screen itself makes.
class PedidoTelaTest : public ControladorFixture {
protected:
    // Handed to the controller by reference in SetUp, so it has to outlive c; TearDown releases
    // them in that order.
    std::unique_ptr<ImpressaoLista> impressao;
    std::unique_ptr<TPedidoStore> pedidos;
    TServicosPedido servicos;
    // What the tender screen does when shown: pay and close, or nothing.
    bool pagar = true;

    void SetUp() override
    {
        if (!abrirLoja())
            return;
        kv::db::Connection& loja = d->Conexoes().Conexao;
        // The tests expect exact list sizes, such as one order for a kind, so the lists must start
        // out empty.
        loja.execute(S("delete from CC_PEDIDO_ITEM"));
        loja.execute(S("delete from CC_PEDIDO")); // the demo's own orders
        // Each group covers one case of the touch screen: 901 names a picture file that is never
        // created, 902 has no picture, and 903 holds only a product without a touch name.
        loja.execute(S("insert into GRUPOS (CODIGO, DESCRICAO, IMG) values (901, 'BEBIDAS', :img), "
                       "(902, 'LANCHES', ''), (903, 'SEM TOUCH', '')"),
                     {{S("img"), st.file(S("nao-existe.png"))}});
        // The prices are round so that totals can be checked by hand. A null touch name is stored
        // as NULL, not as an empty text, and keeps AVULSO off the touch screen.
        const struct {
            int id;
            const char* descricao;
            double valor;
            int grupo;
            const char* touch;
            const char* stb;
        } produtos[] = {{990001, "PIZZA GRANDE", 40.00, 902, "PIZZA", "T"},
                        {990002, "REFRIGERANTE LATA", 6.00, 901, "REFRI", "F"},
                        {990003, "SUCO", 8.00, 901, "SUCO", "T"},
                        {990004, "AVULSO", 1.00, 903, nullptr, "T"}};
        // Every product gets ICMS_ALIQ 18, so the zero rate expected later for the soft drink can
        // only come from its 'F' in ICMS_STB. The EAN is the id as text, the same string the tests
        // give to AdicionarItem.
        for (const auto& p : produtos)
            loja.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                           "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO, ID_GRUPO, NOMETOUCH, IMG) "
                           "values (:id, :ean, '21069090', :d, 'UN', '0', :v, 1, 100, :stb, 18, 'A', 'T', 'N', :g, :t, :img)"),
                         {{S("id"), p.id}, {S("ean"), QString::number(p.id)}, {S("d"), S(p.descricao)}, {S("v"), p.valor},
                          {S("stb"), S(p.stb)}, {S("g"), p.grupo}, {S("t"), p.touch ? QVariant(S(p.touch)) : QVariant()},
                          {S("img"), p.id == 990003 ? QVariant(st.file(S("suco.png"))) : QVariant()}});
        // A real image file, so that the button of product 990003 ends up with an icon while the
        // group whose file is missing does not.
        QImage figura(8, 8, QImage::Format_RGB32);
        figura.fill(Qt::green);
        ASSERT_TRUE(figura.save(st.file(S("suco.png"))));

        par.PERGUNTAIMP = false;
        criarVenda();
        // Built from *comp and then passed to the controller, so it comes after criarVenda and
        // before criarControlador.
        impressao = std::make_unique<ImpressaoLista>(*comp);
        criarControlador(*impressao, true);
        pedidos = std::make_unique<TPedidoStore>(loja);
        servicos.Venda = c.get();
        servicos.ImprimirCabecalho = [](QStringList& l) { l << S("LOJA TESTE"); };
        // Pays the whole balance with one payment, closes the receipt and finishes the sale. The
        // flag is read at each call, so a test can flip pagar while a form is already open. A
        // failing ASSERT in here leaves only the lambda; the test body goes on to its own checks.
        servicos.Receber = [this] {
            if (!pagar)
                return;
            ASSERT_EQ(c->AdicionarPagamento(1, c->Saldo()), TPagamento::Resultado::Fechar);
            ASSERT_TRUE(c->Fechar()) << op.lastText().toStdString();
            concluir();
        };
    }

    void TearDown() override
    {
        // The controller goes first because it was built over impressao, and both go before the
        // base fixture takes down what they rest on.
        c.reset();
        impressao.reset();
        ControladorFixture::TearDown();
    }

    kv::db::Connection& loja() { return d->Conexoes().Conexao; }
    // The column name is spliced into the text because a column cannot be a bound parameter; id
    // and kind are bound. Both are needed to pick the order, since the kind is part of how a row
    // is identified here.
    QVariant pedido(int id, const char* tipo, const char* coluna)
    {
        return loja().scalar(S("select %1 from CC_PEDIDO where ID = :id and TIPO_PEDIDO = :t").arg(S(coluna)),
                             {{S("id"), id}, {S("t"), S(tipo)}});
    }
    // Seeds one open order with three lines: 40 - 2 = 38 for the pizza, 2 x 6 = 12 for the soft
    // drink, and a juice of 8 already cancelled. The live total is therefore 50. COO, SERIAL and
    // DATA_EMISSAO are left out, so a null COO later means that no receipt was linked.
    void novoPedido(int id, const char* tipo, const char* mesa = "")
    {
        // The registration date is the station's current date, the same one consulta searches by.
        // The opening time is a constant, so text printed from the order can be compared with a
        // stored file.
        loja().execute(S("insert into CC_PEDIDO (ID, TIPO_PEDIDO, ID_LOJA, DATA_CADASTRO, DATA_ABERTURA, MESA, "
                         "CAIXA_CONF, COO_CONF, CER_CONF, ID_VENDEDOR, CANCELADO) values (:id, :t, 1, :d, :a, :m, '3', "
                         "'4455', '12', 4, 'N')"),
                       {{S("id"), id},
                        {S("t"), S(tipo)},
                        {S("d"), d->Valores().vDataECF},
                        {S("a"), QDateTime(QDate(2026, 1, 2), QTime(19, 30, 5))},
                        {S("m"), S(mesa)}});
        // Some tests seed two orders, so the seller is removed before being inserted again;
        // otherwise the second call would leave a duplicate. The name holds angle brackets on
        // purpose, as the slip also uses them for its print tags.
        loja().execute(S("delete from VENDEDOR where ID = 4"));
        loja().execute(S("insert into VENDEDOR (ID, NOME) values (4, 'GARCOM <JOAO>')"));
        // The pizza's description has 52 characters, more than the 48 columns allowed on the slip,
        // so a long name is always exercised. One line comes from another table and one is
        // cancelled.
        const struct {
            int item;
            int produto;
            const char* descricao;
            double qtd, valor, desconto;
            const char* cancelado;
            const char* origem;
        } linhas[] = {{1, 990001, "PIZZA GRANDE MEIA CALABRESA MEIA MUSSARELA COM BORDA", 1, 40, 2, "N", ""},
                      {2, 990002, "REFRIGERANTE LATA", 2, 6, 0, "N", "MESA 3"},
                      {3, 990003, "SUCO", 1, 8, 0, "S", ""}};
        for (const auto& l : linhas)
            loja().execute(S("insert into CC_PEDIDO_ITEM (ID, TIPO_PEDIDO, ID_LOJA, ITEM, ID_PRODUTO, DESCRICAO, QTD, "
                             "UN, VALOR, DESCONTO, TOTAL, CANCELADO, ID_VENDEDOR, MESA_ORIGEM) values (:id, :t, 1, :i, "
                             ":p, :d, :q, 'UN', :v, :desc, :tot, :c, 4, :o)"),
                           {{S("id"), id}, {S("t"), S(tipo)}, {S("i"), l.item}, {S("p"), l.produto},
                            {S("d"), S(l.descricao)}, {S("q"), l.qtd}, {S("v"), l.valor}, {S("desc"), l.desconto},
                            {S("tot"), l.qtd * l.valor - l.desconto}, {S("c"), S(l.cancelado)}, {S("o"), S(l.origem)}});
    }
    // The lookup of one kind, searched as on show.
    std::unique_ptr<TFormConsultaPedido> consulta(const char* tipo)
    {
        // Each call builds a new form and queries again, so the tests also use it to see what the
        // store holds after an operation, free of any state in an earlier form.
        auto f = std::make_unique<TFormConsultaPedido>(*pedidos, servicos);
        f->pTipoPedido = S(tipo);
        f->pData->setDate(d->Valores().vDataECF);
        f->Pesquisar();
        return f;
    }
};

TEST_P(PedidoTelaTest, AnOrderBecomesAReceiptAndIsLinkedWhenTheSaleCloses)
{
    novoPedido(123, "D");
    auto f = consulta("D");
    ASSERT_EQ(f->sqlPedido.size(), 1u);
    int linhasNaTela = -1;
    QString total;
    // Queued before the click, because the dialog runs inside btnEncerranteClick and takes its
    // script from this list. What the handler returns becomes the dialog's result.
    op.modals.push_back([&](QDialog* dlg) {
        auto* tela = dynamic_cast<TFormNovoPedido*>(dlg);
        EXPECT_NE(tela, nullptr);
        if (!tela)
            return 0;
        tela->CarregarLinhas();
        linhasNaTela = int(tela->cdsItem.size());
        // The answer has to be waiting before CancelarItem asks its question. Index 1 is the
        // second loaded line, the soft drink, stored as ITEM 2.
        op.buttons.push_back(0); // "SIM": the soft drink line is cancelled
        tela->CancelarItem(1);
        // The grid shows the line again, greyed and marked, not as a new row.
        const QAbstractItemModel* grade = tela->cxGrid1->model();
        EXPECT_EQ(grade->rowCount(), 2);
        // Column 9 carries the cancelled mark and the grey background is checked on column 2; row
        // 0 must have no background of its own, which shows that only the cancelled line is
        // painted.
        EXPECT_EQ(grade->index(1, 9).data().toString(), S("S"));
        EXPECT_EQ(grade->index(1, 2).data(Qt::BackgroundRole).value<QColor>(), QColor(0xC0, 0xC0, 0xC0));
        EXPECT_FALSE(grade->index(0, 2).data(Qt::BackgroundRole).isValid());
        total = tela->LabelTotal->text();
        tela->btnOK->click();
        return tela->result();
    });
    f->btnEncerranteClick();
    EXPECT_EQ(linhasNaTela, 2) << "a line cancelled before is not loaded";
    // 40,00 less the discount of 2,00; the soft drink's 12,00 dropped out when its line was
    // cancelled.
    EXPECT_EQ(total, S("38,00")) << "recomputed from quantity, price and discounts";
    EXPECT_EQ(f->result(), QDialog::Accepted);

    // The number comes from the sale while it still holds one, and otherwise from the order's own
    // row.
    const int coo = venda->FCupom > 0 ? venda->FCupom : pedido(123, "D", "COO").toInt();
    EXPECT_GT(coo, 0);
    EXPECT_EQ(pedido(123, "D", "COO").toInt(), coo);
    EXPECT_EQ(pedido(123, "D", "SERIAL").toString(), d->Valores().FSerie);
    EXPECT_EQ(pedido(123, "D", "CANCELADO").toString(), S("N"));
    EXPECT_FALSE(pedido(123, "D", "DATA_EMISSAO").isNull());
    const kv::db::Params chave{{S("c"), coo}, {S("s"), d->Valores().FSerie}};
    // The cancellation made on the screen must reach the order's stored line as well, not just the
    // receipt.
    EXPECT_EQ(loja().scalar(S("select CANCELADO from CC_PEDIDO_ITEM where ID = 123 and ITEM = 2")).toString(), S("S"));
    // The line cancelled on the order screen goes over cancelled: only the live one is recorded.
    EXPECT_EQ(loja().scalar(S("select count(*) from CF_CUPOM_ITEM where COO = :c and SERIAL = :s"), chave).toInt(), 1);
    // The receipt's additional text names the order by kind and by number, padded with zeros to
    // ten digits: 123 becomes 0000000123.
    EXPECT_TRUE(loja().scalar(S("select INFADICIONALNFCE from CF_CUPOM where COO = :c and SERIAL = :s"), chave)
                    .toString()
                    .contains(S("DAV: 0000000123")));
    EXPECT_TRUE(consulta("D")->sqlPedido.empty()) << "a closed order leaves the list";
    // The link also has to work backwards, from receipt number and serial to the order.
    EXPECT_EQ(pedidos->PedidoDoCupom(coo, d->Valores().FSerie), 123);
}

TEST_P(PedidoTelaTest, CustomerSearchPicksFromTheWholeRegisterAndNarrowsTheList)
{
    novoPedido(31, "D");
    novoPedido(32, "D");
    // Customer 8 of the demo is inactive and of a kind a sale may not name:
    // the order lookup finds it all the same.
    loja().execute(S("update CC_PEDIDO set ID_CLIENTE = 8 where ID = 32"));
    // Set before the lookup is created, and bound to the real search function, so the test goes
    // through the actual search dialog.
    servicos.PesquisarCliente = [this](QString& id, QString& nome) { return PesquisarClientePedido(*pedidos, id, nome); };
    auto f = consulta("D");
    ASSERT_EQ(f->sqlPedido.size(), 2u);

    // Closed without a choice: nothing changes.
    op.modals.push_back([](QDialog*) { return int(QDialog::Rejected); });
    f->btnPesquisaCliente->click();
    EXPECT_TRUE(f->EditCliente->text().isEmpty());
    EXPECT_EQ(f->sqlPedido.size(), 2u);

    QString titulo;
    QStringList campos;
    op.modals.push_back([&](QDialog* dlg) {
        auto* p = static_cast<TFormPesquisaPadrao*>(dlg);
        titulo = p->windowTitle();
        // Names are put in upper case so that the comparison does not depend on the case in which
        // an engine reports its columns.
        for (int i = 0; i < p->ListaField().Count(); ++i)
            campos << p->ListaField()[i]->name().toUpper();
        p->show();
        // The double click picks the record the cursor is on, so the cursor is moved to customer 8
        // first. If that customer were not listed, the loop would stop at the last record and the
        // checks on the id and name below would fail.
        for (int i = 0; i < p->dsPesquisa->recordCount(); ++i) {
            p->dsPesquisa->setRecNo(i);
            if (p->dsPesquisa->findField(S("ID"))->asInteger() == 8)
                break;
        }
        p->GridPesquisaDblClick();
        return p->result();
    });
    f->btnPesquisaCliente->click();
    EXPECT_EQ(titulo, S("Pesquisa de Clientes"));
    EXPECT_EQ(campos, (QStringList{S("ID"), S("RAZAOSOCIAL")}));
    EXPECT_EQ(f->EditCliente->text(), S("8"));
    EXPECT_EQ(f->NomeCliente->text(), S("ADQUIRENTE DEMONSTRAÇÃO MEIOS DE PAGAMENTO S.A."));
    // The test does not call Pesquisar again: choosing a customer must refresh the list by itself,
    // leaving only order 32.
    ASSERT_EQ(f->sqlPedido.size(), 1u);
    EXPECT_EQ(f->sqlPedido[0].value(S("ID")).toInt(), 32);
}

TEST_P(PedidoTelaTest, ATenderGivenUpLeavesTheOrderOpenAndUnlinked)
{
    novoPedido(7, "R", "MESA 9");
    pagar = false;
    auto f = consulta("R");
    // For this kind the number box also accepts the table's name.
    f->pNumero->setText(S("MESA 9"));
    f->Pesquisar();
    ASSERT_EQ(f->sqlPedido.size(), 1u);
    op.modals.push_back([](QDialog* dlg) {
        auto* tela = static_cast<TFormNovoPedido*>(dlg);
        tela->btnOK->click();
        return tela->result();
    });
    f->btnEncerranteClick();
    // The lines wait on the sale as its open receipt, with the table's data.
    ASSERT_EQ(venda->cdsItem->recordCount(), 2);
    // The line carries its origin: IDMESA is the order's id, 7, and MESA_COO is the COO_CONF value
    // seeded with the order.
    EXPECT_EQ(venda->cdsItem->value(0, S("MESA")).toString(), S("MESA 9"));
    EXPECT_EQ(venda->cdsItem->value(0, S("IDMESA")).toInt(), 7);
    EXPECT_EQ(venda->cdsItem->value(0, S("MESA_COO")).toString(), S("4455"));
    EXPECT_EQ(venda->cdsItem->value(1, S("ALIQUOTA")).toDouble(), 0.0) << "'F' takes no rate";
    EXPECT_TRUE(pedido(7, "R", "COO").isNull());
    EXPECT_EQ(consulta("R")->sqlPedido.size(), 1u);

    // Giving the sale up and closing another one links nothing.
    c->Desistir();
    ASSERT_EQ(c->AdicionarItem(S("990003")), TEntradaItem::Resultado::Adicionado);
    // 10 paid against a juice of 8.00 covers the balance, so the answer is already to close.
    ASSERT_EQ(c->AdicionarPagamento(1, 10), TPagamento::Resultado::Fechar);
    ASSERT_TRUE(c->Fechar());
    concluir();
    EXPECT_TRUE(pedido(7, "R", "COO").isNull());
    EXPECT_TRUE(pedido(7, "R", "DATA_EMISSAO").isNull());

    // No till of the day: no receipt opens and nothing is linked.
    loja().execute(S("delete from CAIXA"));
    op.modals.push_back([](QDialog* dlg) {
        auto* tela = static_cast<TFormNovoPedido*>(dlg);
        tela->btnOK->click();
        return tela->result();
    });
    f->Pesquisar();
    f->btnEncerranteClick();
    EXPECT_EQ(op.lastText(), S("Favor abrir um caixa!"));
    EXPECT_TRUE(pedido(7, "R", "COO").isNull());
    EXPECT_TRUE(venda->cdsItem->isEmpty());
}

TEST_P(PedidoTelaTest, ConferenceSlipOfATable)
{
    novoPedido(31, "R", "MESA 12");
    QStringList impresso;
    servicos.ImprimirConferencia = [&](const QStringList& l) { impresso = l; };
    auto f = consulta("R");
    f->btnPrintClick();
    QFile golden(QStringLiteral(KV_TEST_DATA_DIR "/conferencia_mesa.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << golden.fileName().toStdString();
    const QString esperado = QString::fromUtf8(golden.readAll());
    // join puts a break only between lines, so the final one is added to match the stored file.
    EXPECT_EQ(impresso.join(u'\n') + u'\n', esperado) << impresso.join(u'\n').toStdString();
    for (const QString& l : impresso)
        if (!l.contains(S("<ignorar_tags>"))) { // the escape prints as one character
            EXPECT_LE(l.size(), 48) << l.toStdString();
        }
    EXPECT_EQ(consulta("R")->sqlPedido.size(), 1u) << "printing changes nothing";

    // Nothing listed: nothing printed.
    impresso.clear();
    // No order of kind "O" is ever seeded, so this lookup is empty.
    auto vazio = consulta("O");
    vazio->btnPrintClick();
    EXPECT_TRUE(impresso.isEmpty());
    EXPECT_EQ(op.lastText(), S("Favor selecionar algum pedido!"));
    // The empty list says so.
    EXPECT_EQ(vazio->cxGrid1->model()->rowCount(), 0);
    EXPECT_EQ(kv::consulta::TextoSemRegistros(vazio->cxGrid1), S("<Sem Registros>"));
}

TEST_P(PedidoTelaTest, QuickTouchSaleTakesANumberOnlyWhenReceived)
{
    TFormPedidoRapido f(*pedidos, servicos);
    f.show();
    // Buttons are found by object name: G and the group's code, P and the product's id.
    auto* bebidas = f.findChild<QToolButton*>(S("G901"));
    auto* lanches = f.findChild<QToolButton*>(S("G902"));
    ASSERT_TRUE(bebidas && lanches);
    EXPECT_EQ(f.findChild<QToolButton*>(S("G903")), nullptr) << "no product with a touch name";
    EXPECT_TRUE(bebidas->icon().isNull()) << "the group's picture is missing: its name alone";
    EXPECT_EQ(bebidas->text(), S("BEBIDAS"));
    bebidas->click();
    auto* suco = f.findChild<QToolButton*>(S("P990003"));
    auto* refri = f.findChild<QToolButton*>(S("P990002"));
    ASSERT_TRUE(suco && refri);
    EXPECT_FALSE(suco->icon().isNull());
    lanches->click();
    EXPECT_EQ(f.TListaProd.size(), 1u) << "only the group on show";
    f.EditQtd->setValue(3);
    f.findChild<QToolButton*>(S("P990001"))->click();
    bebidas->click();
    // Looked up again instead of reusing suco: switching groups replaced the products on show, so
    // the earlier pointer is not relied on.
    f.findChild<QToolButton*>(S("P990003"))->click();
    ASSERT_EQ(venda->cdsItem->recordCount(), 2);
    EXPECT_EQ(venda->cdsItem->value(1, S("QTD")).toDouble(), 3.0) << "the quantity stays until the sale ends";
    // 3 x 40,00 for the pizza plus 3 x 8,00 for the juice.
    EXPECT_EQ(f.LabelTotal->text(), S("144,00"));

    // Not received: no number, no board row.
    pagar = false;
    f.AdvGlowButton4->click();
    EXPECT_EQ(loja().scalar(S("select count(*) from CF_COMANDAS")).toInt(), 0);
    EXPECT_EQ(f.EditQtd->value(), 1.0);

    pagar = true;
    // Nothing is added between the two presses, so the lines must have survived the tender given
    // up. The board then shows number 1, which proves that the first press used up no number.
    f.AdvGlowButton4->click();
    const auto quadro = pedidos->Quadro(d->Valores().vDataECF);
    ASSERT_EQ(quadro.size(), 1u);
    EXPECT_EQ(quadro[0].value(S("NUMERO")).toInt(), 1);
    const QString obs = loja()
                            .scalar(S("select INFADICIONALNFCE from CF_CUPOM where SERIAL = :s and COO = "
                                      "(select max(COO) from CF_CUPOM where SERIAL = :s)"),
                                    {{S("s"), d->Valores().FSerie}})
                            .toString();
    EXPECT_TRUE(obs.contains(S("<n>PEDIDO: 1</n>"))) << obs.toStdString();
    EXPECT_EQ(kvtest::gridRows(f.cxGridDBTableView1), 1);

    // An empty sale is not received and takes no number.
    f.AdvGlowButton4->click();
    EXPECT_EQ(loja().scalar(S("select count(*) from CF_COMANDAS")).toInt(), 1);

    // Fetches the button from the grid on every call, so comparing the result with an earlier
    // pointer tells whether a refresh rebuilt it.
    const auto botao = [&f] {
        return qobject_cast<QPushButton*>(
            f.cxGridDBTableView1->indexWidget(f.cxGridDBTableView1->model()->index(0, 2)));
    };
    auto* confirmar = botao();
    ASSERT_NE(confirmar, nullptr);
    EXPECT_EQ(f.cxGridDBTableView1->model()->headerData(0, Qt::Horizontal).toString(), S("Nº"));
    EXPECT_EQ(kvtest::cellText(f.cxGridDBTableView1, 0, 0), S("1"));
    const QString espera = kvtest::cellText(f.cxGridDBTableView1, 0, 1);
    relogio.advance(1000);
    EXPECT_NE(kvtest::cellText(f.cxGridDBTableView1, 0, 1), espera) << "the waiting time runs";
    EXPECT_EQ(botao(), confirmar) << "a refresh keeps the row's button";
    confirmar->click();
    relogio.advance(1000); // the board's refresh
    EXPECT_EQ(kvtest::gridRows(f.cxGridDBTableView1), 0);
    EXPECT_TRUE(pedidos->Quadro(d->Valores().vDataECF).empty());
}

TEST_P(PedidoTelaTest, DeliveryRowsAreWrittenOnlyWithAClosedSale)
{
    // Fills a delivery form as an attendant would. The phone is left first, since that runs the
    // register lookup that can fill the name; a null name keeps whatever the lookup found. The
    // form is gone when the lambda returns, so what it gathered has to survive without it until
    // the sale closes.
    const auto entrega = [&](const char* fone, const char* nome) {
        TFormDelivery f(*pedidos, *c);
        f.EditFone->setText(S(fone));
        f.EditFoneExit();
        if (nome)
            f.EditNome->setText(S(nome));
        f.EditEndereco->setText(S("RUA DAS FLORES, 10"));
        f.EditEntregador->setText(S("MOTOBOY"));
        f.ValorPag->setText(S("50"));
        f.VALOR_TAXA->setText(S("5,50"));
        f.btnDin->click();
        // A lambda that returns a value cannot use ASSERT, hence EXPECT.
        EXPECT_EQ(f.Tag, 1);
        return f.Observacao();
    };
    ASSERT_EQ(c->AdicionarItem(S("990001")), TEntradaItem::Resultado::Adicionado);
    const QString obs = entrega("11988887777", "ANA");
    EXPECT_TRUE(obs.contains(S("<n>TROCO PARA: 50,00</n>"))) << obs.toStdString();
    EXPECT_EQ(loja().scalar(S("select count(*) from DELIVERY_MOV")).toInt(), 0);
    // After giving up, even the customer register stays empty: the phone and name are held back
    // along with the delivery row.
    c->Desistir();
    EXPECT_EQ(loja().scalar(S("select count(*) from DELIVERY")).toInt(), 0);

    ASSERT_EQ(c->AdicionarItem(S("990001")), TEntradaItem::Resultado::Adicionado);
    // Noted while the receipt is open, to be compared with the row written at closing.
    const int coo = venda->FCupom;
    entrega("11988887777", "ANA");
    servicos.Receber();
    const auto m = loja().rows(S("select COO, SERIAL, ENTREGADOR, VALOR from DELIVERY_MOV"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].value(0).toInt(), coo);
    EXPECT_EQ(m[0].value(1).toString(), d->Valores().FSerie);
    // The fee was typed as "5,50" with a decimal comma and must be stored as the number 5.5.
    EXPECT_DOUBLE_EQ(m[0].value(3).toDouble(), 5.5);

    // Known the second time: the boxes come from the register.
    TFormDelivery f(*pedidos, *c);
    f.EditFone->setText(S("11988887777"));
    f.EditFoneExit();
    EXPECT_EQ(f.EditNome->text(), S("ANA"));
}

// Parameterised tests run only once they are given values; this supplies the engines.
KV_INSTANTIATE_STORE_TEST(PedidoTelaTest);

// "Pedidos" on the sale screen: the kinds offered by business kind ("" is
// the quick touch sale).
TEST(AcaoPedidos, KindsOfferedByBusinessKind)
{
    // botoes and tipos run in parallel, one kind for each button. The digit after & follows the
    // button's position, so TOUCH is 3 in some rows and 4 in another. A null QString compares
    // equal to an empty one, so it matches the quick sale's "".
    const struct {
        int atividade;
        QStringList botoes;
        QStringList tipos;
    } casos[] = {
        {1, {S("&1 PREVENDA"), S("&2 DAV"), S("&3 TOUCH")}, {S("P"), S("D"), QString()}},
        {2, {S("&1 PREVENDA"), S("&2 DAV"), S("&3 TOUCH")}, {S("P"), S("D"), QString()}},
        {3, {S("&1 PREVENDA"), S("&2 DAV"), S("&3 COMANDA"), S("&4 DELIVERY")}, {S("P"), S("D"), S("R"), S("E")}},
        {4, {S("&1 PREVENDA"), S("&2 DAV"), S("&3 OS"), S("&4 TOUCH")}, {S("P"), S("D"), S("O"), QString()}},
        {5, {S("&1 PREVENDA"), S("&2 DAV"), S("&3 TOUCH")}, {S("P"), S("D"), QString()}},
    };
    for (const auto& c : casos) {
        QStringList botoes, tipos;
        // The second argument is the caption for the table order button; it shows up only for
        // business kind 3.
        for (const auto& o : TFormVenda::OpcoesPedido(c.atividade, S("COMANDA"))) {
            botoes << o.botao;
            tipos << o.tipo;
        }
        EXPECT_EQ(botoes, c.botoes) << c.atividade;
        EXPECT_EQ(tipos, c.tipos) << c.atividade;
    }
}

} // namespace
