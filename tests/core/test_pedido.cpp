/*
 * Checks how order lines and returned lines are totalled when a row is posted, and how orders are
 * written to the database and read back. The first two tests use a Tdmpedido on its own:
 * DataModuleCreate comes first, then append, field values and post, and the results are read from
 * the current row. The last starts the whole program through the fixture and sends the statements
 * over its main connection.
 */
#include "support/StationFixture.h"

#include "core/udmPedido.h"
#include "core/udmPrincipal.h"
#include "core/ConexoesEstacao.h"

#include <cmath>

namespace {

// The first six values are typed into the row; the last three are expected after post.
struct LinhaPedido {
    double qtd, valor, desconto, acrescimo, descRat, acrRat;
    double total, vDesconto, vAcrescimo;
};

} // namespace

TEST(Pedido, OrderLineTotalsAndSharesAreWorkedOutAtEveryPost)
{
    Tdmpedido m;
    m.DataModuleCreate();
    // The total is QTD x VALOR less both discounts plus both surcharges: 2 x 5.00 - 1.00 - 0.50 +
    // 0.25 = 8.75. vDESCONTO is the sum of the discounts, 1.50, and vACRESCIMO that of the
    // surcharges, 0.25.
    const LinhaPedido casos[] = {
        {2, 5.00, 1.00, 0, 0.50, 0.25, 8.75, 1.50, 0.25},
        {3, 1.99, 0, 0.30, 0, 0.10, 6.37, 0, 0.40},
        {1, 10.00, 0, 0, 0, 0, 10.00, 0, 0},
        {0.5, 7.00, 0.20, 0, 0, 0, 3.30, 0.20, 0},
    };
    for (const auto& c : casos) {
        m.cdsItem.append();
        m.cdsItem.setValue("QTD", c.qtd);
        m.cdsItem.setValue("VALOR", c.valor);
        m.cdsItem.setValue("DESCONTO", c.desconto);
        m.cdsItem.setValue("ACRESCIMO", c.acrescimo);
        m.cdsItem.setValue("DESCONTO_RAT", c.descRat);
        m.cdsItem.setValue("ACRESCIMO_RAT", c.acrRat);
        m.cdsItem.post();
        EXPECT_NEAR(m.cdsItem.asFloat("TOTAL"), c.total, 1e-9) << c.qtd << " x " << c.valor;
        EXPECT_NEAR(m.cdsItem.asFloat("vDESCONTO"), c.vDesconto, 1e-9);
        EXPECT_NEAR(m.cdsItem.asFloat("vACRESCIMO"), c.vAcrescimo, 1e-9);
    }
    EXPECT_EQ(m.cdsItem.recordCount(), 4);
    m.cdsItem.first();
    EXPECT_EQ(m.cdsItem.text("TOTAL"), QStringLiteral("8,75"));

    // Editing a share later recomputes the line.
    m.cdsItem.edit();
    // Without the 0.50 share the line is 10.00 - 1.00 + 0.25 = 9.25.
    m.cdsItem.setValue("DESCONTO_RAT", 0.0);
    m.cdsItem.post();
    EXPECT_NEAR(m.cdsItem.asFloat("TOTAL"), 9.25, 1e-9);
}

TEST(Pedido, ReturnedLineIsRefusedAboveTheSoldQuantityAndSharesItsDiscount)
{
    Tdmpedido m;
    m.DataModuleCreate();
    // Leaves the row unposted, so that each caller decides what post must do with it.
    auto linha = [&](double vendida, double devolvida, double valor, double desconto, double acrescimo) {
        m.Item.append();
        m.Item.setValue("QTD2", vendida);
        m.Item.setValue("QTD", devolvida);
        m.Item.setValue("VALOR", valor);
        m.Item.setValue("DESCONTO", desconto);
        m.Item.setValue("ACRESCIMO", acrescimo);
    };

    linha(2, 3, 10.00, 0, 0);
    try {
        m.Item.post();
        FAIL() << "3 of 2 units accepted";
    } catch (const kv::DataSetError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Quantidade não pode ser maior que a vendida!"));
    }
    EXPECT_EQ(m.Item.state(), kv::DataSet::State::Insert); // the operator's line is still there
    EXPECT_EQ(m.Item.recordCount(), 0);
    // Corrects the refused row in place. The discount of 2.00 covers 2 sold units, so one returned
    // unit takes 1.00 of it: 10.00 - 1.00 = 9.00.
    m.Item.setValue("QTD", 1.0);
    m.Item.setValue("DESCONTO", 2.0);
    m.Item.post();
    EXPECT_NEAR(m.Item.asFloat("TOTAL"), 9.00, 1e-9);

    struct Caso { double vendida, devolvida, valor, desconto, acrescimo, total; };
    // In the first case 1.00 over 4 sold units is 0.25 each, so two returned units give 10.00 +
    // 0.50 = 10.50.
    const Caso casos[] = {
        {4, 2, 5.00, 0, 1.00, 10.50},  // surcharge shared per unit
        {3, 0, 5.00, 1.00, 0, 0},      // nothing taken back
        {0, 0, 5.00, 1.00, 1.00, 0},   // sold without quantity: no share, no division by zero
        {2, 2, 3.00, -1.00, 0, 6.00},  // negative discounts are not shares
    };
    for (const auto& c : casos) {
        linha(c.vendida, c.devolvida, c.valor, c.desconto, c.acrescimo);
        m.Item.post();
        EXPECT_TRUE(std::isfinite(m.Item.asFloat("TOTAL")));
        EXPECT_NEAR(m.Item.asFloat("TOTAL"), c.total, 1e-9) << c.vendida << "/" << c.devolvida;
    }
}

TEST_F(StationFixture, OrderStatementsWriteAndReadBackOrders)
{
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    ASSERT_NE(p->Pedido(), nullptr);
    auto& c = p->dm->Conexoes().Conexao;
    // A name with a quote and SQL words goes in as a value.
    const QString nome = QStringLiteral("D'Ávila'); delete from CC_PEDIDO; --");
    p->Pedido()->qrySalvarPedido(c, {{"ID", 7}, {"TIPO_PEDIDO", "P"}, {"NOME", nome}, {"DESCONTO", 1.5}});
    p->Pedido()->qrySalvarPedidoItem(c, {{"ID", 7}, {"TIPO_PEDIDO", "P"}, {"ITEM", 2}, {"QTD", 2.0}, {"TOTAL", 8.75}});
    // Names may carry a leading colon or not. Item 1 is saved after item 2 but must be read back
    // first, so the result has to come sorted by ITEM.
    p->Pedido()->qrySalvarPedidoItem(c, {{":ID", 7}, {":TIPO_PEDIDO", "P"}, {":ITEM", 1}, {":QTD", 1.0}});
    EXPECT_EQ(p->Pedido()->qryUpdatePedido(c, 7, QStringLiteral("P"), QDateTime(QDate(2026, 3, 4), QTime(10, 0)), 123,
                                        QStringLiteral("SER1"), QStringLiteral("N")),
              1);
    // The result is the number of rows changed: order 7 has type P, so type M matches none.
    EXPECT_EQ(p->Pedido()->qryUpdatePedido(c, 7, QStringLiteral("M"), QDateTime(), 1, {}, QStringLiteral("S")), 0);

    const auto ped = p->Pedido()->sqlPedido(c, 7, QStringLiteral("P"));
    ASSERT_EQ(ped.size(), 1u);
    EXPECT_EQ(ped[0].value("NOME").toString(), nome);
    EXPECT_EQ(ped[0].value("COO").toInt(), 123);
    EXPECT_EQ(ped[0].value("SERIAL").toString(), QStringLiteral("SER1"));
    // A column left out of the save stays null.
    EXPECT_TRUE(ped[0].value("ID_CLIENTE").isNull());
    const auto itens = p->Pedido()->sqlPedidoItem(c, 7, QStringLiteral("P"));
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[0].value("ITEM").toInt(), 1);
    EXPECT_DOUBLE_EQ(itens[1].value("TOTAL").toDouble(), 8.75);
}
