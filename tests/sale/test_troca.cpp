// Goods return: the screen driven by its object names over a store with a
// coupon (two stations share its number), a paid order and an order closed
// by the coupon; partial returns, the rest, a refused third, the credit
// note row and the customer's slip, and the refusals that write nothing.
#include "support/LojaFixture.h"

#include "core/udmPedido.h"
#include "db/StoreSchema.h"
#include "sale/TrocaMercadoria.h"
#include "sale/uFormTroca.h"
#include "support/DbTestSupport.h"
#include "support/GridCells.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

namespace {

// Position of "Qtd." in the grid's header list, counting from 0: Canc., Item, Cód., Descrição,
// Complemento, Qtd., Valor Troca. Typing and reading quantities both go through it, so a column
// inserted before it must change this number and the literal 1 to 6 used elsewhere.
constexpr int kColQtd = 5;

// Fixture for the screen tests. A test opens the form with abrir, searches with pesquisar, edits
// cells and clicks btnExportar; op answers the boxes from its queues (buttons, inputs) and records
// what was shown (messages, prompts). Results are then read back from the store by SQL, so the
// checks do not depend on what the form holds in memory. The queues must be filled before the
// click that opens the boxes.
class TrocaTest : public LojaFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the inserts below need its store. A fatal assertion
        // inside a called function returns from that function alone, so the failure has to be
        // tested here to stop this one as well.
        LojaFixture::SetUp();
        if (HasFatalFailure())
            return;
        // These stocks are the starting point of later sums: pens go 10, 11, 13 as one and then
        // two come back, shirts 5 to 6, erasers 4 to 6.
        exec("insert into PRODUTOS (ID, DESCRICAO, ESTOQUE) values (1, 'CANETA AZUL', 10), (2, 'CAMISETA', 5), "
             "(3, 'BORRACHA', 4)");
        // Size M has a stock of its own beside the shirt's 5. A returned shirt has to raise both
        // counters, here 2 to 3 and 5 to 6.
        exec("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, ESTOQUE) values (2, 'M', 2)");
        exec("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD) values (7, 'MARIA SILVA', '52998224725', 1)");
        // Both coupons have COO 10 and differ in SERIAL and NUMERONFCE. NFC-e 123 or 124 therefore
        // picks one coupon, while COO 10 alone matches both.
        exec("insert into CF_CUPOM (COO, SERIAL, NUMERONFCE, SERIENFCE) values (10, 'SER1', 123, 1), "
             "(10, 'SER2', 124, 1)");
        // 3 pens with 3,00 off (1,00 a unit), a shirt size M with 5,00 of
        // the sale's surcharge, a cancelled eraser.
        exec("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, DESCONTO, ACRESCIMO_RAT, "
             "ID_GRADE, DESCRICAO_ADIC, CANCELADO) values "
             "(10, 'SER1', 1, 1, 'CANETA AZUL', 3, 10, 3, 0, NULL, NULL, 'N'), "
             "(10, 'SER1', 2, 2, 'CAMISETA', 1, 50, 0, 5, 'M', 'GOLA V', NULL), "
             "(10, 'SER1', 3, 3, 'BORRACHA', 1, 2, 0, 0, NULL, NULL, 'S'), "
             "(10, 'SER2', 1, 3, 'BORRACHA', 2, 2, 0, 0, NULL, NULL, 'N')");
        // A pre-sale closed by that coupon, and a paid DAV without coupon.
        exec("insert into CC_PEDIDO (ID, TIPO_PEDIDO, COO, SERIAL) values (40, 'P', 10, 'SER1')");
        // Repeats the coupon's first line, so that a return made through the coupon can be checked
        // on the order line too.
        exec("insert into CC_PEDIDO_ITEM (ID, TIPO_PEDIDO, ITEM, ID_PRODUTO, QTD, VALOR, COO, SERIAL) values "
             "(40, 'P', 1, 1, 3, 10, 10, 'SER1')");
        // Order 56 has neither a payment date nor a coupon, which is what makes the search refuse
        // it; 55 is accepted for its payment date.
        exec("insert into CC_PEDIDO (ID, TIPO_PEDIDO, DATA_PAG) values (55, 'D', '2026-01-02 10:00:00'), "
             "(56, 'D', NULL)");
        // Order 55 is worth 2 x 2,00 - 1,00 = 3,00, so one returned unit is worth 1,50.
        exec("insert into CC_PEDIDO_ITEM (ID, TIPO_PEDIDO, ITEM, ID_PRODUTO, QTD, VALOR, DESCONTO_RAT) values "
             "(55, 'D', 1, 3, 2, 2, 1), (56, 'D', 1, 3, 1, 2, 0)");
    }

    // Gives each caller a new form over the fixture's one connection, so forms opened side by side
    // share data and transaction state. The form gets a pointer to that connection and must be
    // gone before the fixture is torn down; the callers' local unique_ptr sees to that.
    std::unique_ptr<TFormTroca> abrir(bool naoFiscal = false)
    {
        auto f = std::make_unique<TFormTroca>(&d->Conexoes().Conexao, &d->Valores());
        f->NAOFISCAL = naoFiscal;
        f->FIDUsuario = 2;
        // A fixed header line makes the slip's first line predictable, so the whole text can be
        // compared.
        f->Impressora.ImprimirCabecalho = [](QStringList& rel) { rel << "LOJA DEMONSTRACAO"; };
        f->show();
        return f;
    }

    // Sets all four fields on every call, empty ones included, so nothing typed for an earlier
    // search on the same form takes part in this one. The value for pCOO is an NFC-e number in the
    // fiscal mode and a COO when NAOFISCAL is set.
    static void pesquisar(TFormTroca& f, const QString& pedido, const QString& coo, const QString& serie,
                          const QString& cliente = {})
    {
        f.pNumero->setText(pedido);
        f.pCOO->setText(coo);
        f.pECF->setText(serie);
        f.EditCliente->setText(cliente);
        f.BtnPesquisar->click();
    }

    static QString celula(TFormTroca& f, int linha, int coluna) { return kvtest::cellText(f.GridTroca, linha, coluna); }
    // Drops the result of typeInCell, so a refused quantity goes unnoticed here; callers that
    // expect a refusal check the message and the cell.
    static void digitarQtd(TFormTroca& f, int linha, const QString& qtd)
    {
        kvtest::typeInCell(f.GridTroca, linha, kColQtd, qtd);
    }

    int notas() { return scalar("select count(*) from NOTA_CREDITO").toInt(); }
    // Reads the product's general stock; the stock per size lives in PRODUTOS_GRADE and is queried
    // separately.
    double estoque(int produto) { return scalar("select ESTOQUE from PRODUTOS where ID = :id", {{"id", produto}}).toDouble(); }
    // A column name cannot be a bound parameter, so it is spliced into the text and must be a
    // literal from the tests; the serial and item are bound. The serial is needed because COO 10
    // exists on two stations. Returning QVariant lets a test tell NULL (line not touched) from a
    // recorded 0.
    QVariant cupomItem(const char* coluna, int item, const char* serial = "SER1")
    {
        return scalar(QStringLiteral("select %1 from CF_CUPOM_ITEM where COO = 10 and SERIAL = :s and ITEM = :i")
                          .arg(QLatin1String(coluna)),
                      {{"s", QString::fromLatin1(serial)}, {"i", item}});
    }
    QString naoFiscalTxt() { return QString::fromUtf8(st.read("ImpressaoNaoFiscal.txt")); }
};

} // namespace

TEST_F(TrocaTest, SearchFindsTheSaleOrSaysWhy)
{
    // One row per search. Number 10 shows the difference between the modes: as an NFC-e number it
    // is unknown, as a non-fiscal COO it lists the lines of both stations. Item 3 of SER1 is
    // absent from the expected lists because it is cancelled.
    const struct {
        bool naoFiscal;
        const char *pedido, *coo, *serie, *cliente;
        // Restricts the order search by type: order 55 is of type D, so "P" misses it, while "D"
        // and an empty value find it.
        QString tipoPedido;
        QString mensagem; // empty: found
        QStringList itens;   // "ITEM:ID_PRODUTO:QTD" of the lines listed
    } casos[] = {
        {false, "", "123", "", "", {}, "Favor preencher o número de série ex: 1", {}},
        {false, "", "", "", "", {}, "Favor preencher o Número do Pedido ou Número da NFC-e", {}},
        {true, "", "", "", "", {}, "Favor preencher o Número do Pedido ou Número da NFC-e", {}},
        {false, "", "123", "1", "99", {}, "Código do cliente não encontrado!", {}},
        {false, "", "123", "2", "", {}, "Número de NFC-e não encontrado!", {}},
        {false, "", "10", "1", "", {}, "Número de NFC-e não encontrado!", {}},
        {true, "", "11", "", "", {}, "Número de COO do Cupom não encontrado!", {}},
        {false, "55", "", "", "", "P", "Número Pedido não encontrado!", {}},
        {false, "56", "", "", "", {}, "Número Pedido não encontrado!", {}}, // neither paid nor closed
        {false, "", "123", "1", "7", {}, {}, {"1:1:3,000", "2:2:1,000"}},
        // The coupon wins over an order number typed with it.
        {false, "55", "124", "1", "", {}, {}, {"1:3:2,000"}},
        // Non-fiscal: every station's coupon of that number.
        {true, "", "10", "", "", {}, {}, {"1:1:3,000", "2:2:1,000", "1:3:2,000"}},
        {false, "55", "", "", "", {}, {}, {"1:3:2,000"}},
        {false, "55", "", "", "", "D", {}, {"1:3:2,000"}},
    };
    // A new form per row keeps one search's rows and filters out of the next.
    for (const auto& c : casos) {
        op.messages.clear();
        auto f = abrir(c.naoFiscal);
        f->pTipoPedido = c.tipoPedido;
        pesquisar(*f, c.pedido, c.coo, c.serie, c.cliente);
        const QString ctx = QStringLiteral("%1/%2/%3").arg(c.pedido, c.coo, c.serie);
        if (c.mensagem.isEmpty()) {
            EXPECT_TRUE(op.messages.empty()) << ctx.toStdString() << " " << op.lastText().toStdString();
        } else {
            // Has to be fatal, since the next line reads messages[0], which does not exist in an
            // empty list.
            ASSERT_EQ(op.messages.size(), 1u) << ctx.toStdString();
            EXPECT_EQ(op.messages[0].text, c.mensagem) << ctx.toStdString();
            EXPECT_EQ(op.messages[0].title, "Aviso");
        }
        // Collected for refused searches as well: their expected list is empty, so a message
        // together with leftover rows would fail.
        QStringList itens;
        for (int i = 0; i < kvtest::gridRows(f->GridTroca); ++i)
            itens << celula(*f, i, 1) + ":" + celula(*f, i, 2) + ":" + celula(*f, i, kColQtd);
        EXPECT_EQ(itens, c.itens) << ctx.toStdString();
    }
    auto f = abrir();
    pesquisar(*f, "", "123", "1", "7");
    // The name comes from the client code 7 typed with the search.
    EXPECT_EQ(f->NomeCliente->text(), "MARIA SILVA");
    // Value of the whole line: 3 x 10,00 - 3,00 off; 50,00 + 5,00 surcharge.
    EXPECT_EQ(celula(*f, 0, 6), "27,00");
    EXPECT_EQ(celula(*f, 1, 6), "55,00");
    // The complement starts with the sold line's DESCRICAO_ADIC.
    EXPECT_EQ(celula(*f, 1, 4), "GOLA V");
}

// The rows run on one form and build on each other: 2,500 typed in the second row is still
// expected in the last, so their order matters. A refused entry has to leave the cell's former
// value standing.
TEST_F(TrocaTest, GridShowsTheCaptionsAndTakesOnlyQuantitiesAndComplements)
{
    auto f = abrir();
    pesquisar(*f, "", "123", "1", "7");
    ASSERT_EQ(kvtest::gridRows(f->GridTroca), 2);
    QStringList titulos;
    for (int c = 0; c < f->GridTroca->model()->columnCount(); ++c)
        titulos << f->GridTroca->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titulos, QStringList({"Canc.", "Item", "Cód.", "Descrição", "Complemento", "Qtd.", "Valor Troca"}));

    const struct {
        int coluna;
        QString digitado;
        bool aceito;
        QString mensagem;         // empty: none
        QString qtd, complemento; // the row's cells afterwards
    } casos[] = {
        {kColQtd, "abc", false, "'abc' não é uma quantidade válida.", "3,000", ""},
        {kColQtd, "2,5", true, {}, "2,500", ""},
        {4, "GOLA AZUL", true, {}, "2,500", "GOLA AZUL"},
        {3, "OUTRA", false, {}, "2,500", "GOLA AZUL"}, // the description is not typed
        {6, "1,00", false, {}, "2,500", "GOLA AZUL"},
    };
    for (const auto& c : casos) {
        op.messages.clear();
        // The return value of typeInCell tells whether the entry was taken. Columns 3 and 6 refuse
        // without a message, so this result and the unchanged cells are the evidence there.
        EXPECT_EQ(kvtest::typeInCell(f->GridTroca, 0, c.coluna, c.digitado), c.aceito) << c.digitado.toStdString();
        EXPECT_EQ(op.messages.empty() ? QString() : op.messages[0].text, c.mensagem) << c.digitado.toStdString();
        EXPECT_EQ(celula(*f, 0, kColQtd), c.qtd) << c.digitado.toStdString();
        EXPECT_EQ(celula(*f, 0, 4), c.complemento) << c.digitado.toStdString();
    }
    EXPECT_EQ(celula(*f, 0, 3), "CANETA AZUL");
}

// Three returns of the same coupon, each on a new form, so what is offered each time has to come
// from the quantities recorded in the store. The stages depend on each other, and op.prompts is
// deliberately left to accumulate across them.
TEST_F(TrocaTest, PartialReturnThenTheRestThenNothingLeft)
{
    // First: one pen of three, for the customer.
    {
        auto f = abrir();
        pesquisar(*f, "", "123", "1", "7");
        digitarQtd(*f, 0, "1");
        // The line is worth 3 x 10,00 - 3,00 = 27,00, or 9,00 a unit. Charging the list price
        // would give 10,00 here.
        EXPECT_EQ(celula(*f, 0, 6), "9,00") << "the unit keeps its share of the discount";
        // Zero keeps the shirt out of this return, so the total is the pen's 9,00 alone.
        digitarQtd(*f, 1, "0");
        // Button 0 confirms the return; the queued text then answers the question for the credit's
        // value.
        op.buttons = {0};
        op.inputs = {QStringLiteral("9,00")};
        f->btnExportar->click();
        ASSERT_EQ(f->result(), QDialog::Accepted) << op.lastText().toStdString();
        EXPECT_EQ(op.prompts.size(), 1u);
        EXPECT_TRUE(op.messages.size() == 1 && op.messages[0].text == "Confirma a devolução dos itens?");
    }
    const auto nota
        = d->Conexoes().Conexao.rows("select ID, ID_CLIENTE, COO, SERIAL, ID_PEDIDO, TIPOa_PEDIDO, VALOR, SALDO, "
                                     "ID_USUARIO, DATA, HORA, DATA_USO, VALOR_USO from NOTA_CREDITO");
    // Guards the nota[0] reads below.
    ASSERT_EQ(nota.size(), 1u);
    const int idNota = nota[0].value("ID").toInt();
    EXPECT_EQ(nota[0].value("ID_CLIENTE").toInt(), 7);
    EXPECT_EQ(nota[0].value("COO").toInt(), 10);
    EXPECT_EQ(nota[0].value("SERIAL").toString(), "SER1");
    // Order 40 was closed by this coupon, yet the note refers to the coupon and leaves the order
    // empty.
    EXPECT_TRUE(nota[0].value("ID_PEDIDO").isNull());
    EXPECT_DOUBLE_EQ(nota[0].value("VALOR").toDouble(), 9.0);
    // A new credit has its whole value as balance, and the use fields checked below are still
    // NULL.
    EXPECT_DOUBLE_EQ(nota[0].value("SALDO").toDouble(), 9.0);
    EXPECT_EQ(nota[0].value("ID_USUARIO").toInt(), 2);
    EXPECT_FALSE(nota[0].value("DATA").isNull());
    EXPECT_FALSE(nota[0].value("HORA").isNull());
    EXPECT_TRUE(nota[0].value("DATA_USO").isNull());
    EXPECT_TRUE(nota[0].value("VALOR_USO").isNull());

    EXPECT_DOUBLE_EQ(estoque(1), 11.0);
    EXPECT_DOUBLE_EQ(cupomItem("QTD_DEVOLUCAO", 1).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(cupomItem("VALOR_DEVOLUCAO", 1).toDouble(), 9.0);
    // Holds the stock as it was before this return: 10, while PRODUTOS already shows 11.
    EXPECT_DOUBLE_EQ(cupomItem("ESTOQUE_I", 1).toDouble(), 10.0);
    EXPECT_EQ(cupomItem("ID_USUARIO_DEV", 1).toInt(), 2);
    EXPECT_FALSE(cupomItem("DATA_DEVOLUCAO", 1).isNull());
    EXPECT_TRUE(cupomItem("QTD_DEVOLUCAO", 2).isNull()) << "a line returned with 0 is left alone";
    EXPECT_DOUBLE_EQ(
        scalar("select QTD_DEVOLUCAO from CC_PEDIDO_ITEM where ID = 40 and TIPO_PEDIDO = 'P' and ITEM = 1").toDouble(), 1.0)
        << "the order closed by that coupon records it too";

    // The slip, as printed and kept in ImpressaoNaoFiscal.txt.
    QString slip = naoFiscalTxt();
    // The time of issue changes with each run, so it is replaced by a fixed mark before the
    // comparison.
    slip.replace(QRegularExpression("Emissão: \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"), "Emissão: <agora>");
    const QString d48(48, '-');
    // The item shows the list price 10,00 but the total 9,00, after the discount. The text ends in
    // a line break, which split turns into the last empty string.
    const QStringList esperado{"LOJA DEMONSTRACAO",
                               "",
                               d48,
                               "<n>              NOTA DE TROCA</n>",
                               "<n>               VIA CLIENTE</n>",
                               d48,
                               "",
                               "Emissão: <agora>",
                               "",
                               "Cliente: MARIA SILVA",
                               "CPF: 52998224725",
                               "",
                               "<e><n>Valor: 9,00</e></n>",
                               QStringLiteral("<e><n>Nº Nota: %1</e></n>").arg(idNota),
                               "",
                               d48,
                               "               ITENS DEVOLVIDOS                 ",
                               d48,
                               d48,
                               "CODIGO            DESCRICAO                     ",
                               "QTD               PRECO                    TOTAL",
                               d48,
                               "     1 CANETA AZUL",
                               "1,00              10,00                     9,00",
                               "",
                               d48,
                               "",
                               ""};
    EXPECT_EQ(slip.split("\r\n"), esperado);

    // Second: what is left is offered, and no more can be typed.
    {
        auto f = abrir();
        // No client this time, which is why the note of 73,00 is expected with a NULL ID_CLIENTE.
        pesquisar(*f, "", "123", "1");
        ASSERT_EQ(kvtest::gridRows(f->GridTroca), 2);
        // Three sold less one returned leaves 2, worth 2 x 9,00 = 18,00.
        EXPECT_EQ(celula(*f, 0, kColQtd), "2,000");
        EXPECT_EQ(celula(*f, 0, 6), "18,00");
        op.messages.clear();
        // Three were sold, but the limit is what is still left, so 3 is refused and the cell goes
        // back to 2,000.
        digitarQtd(*f, 0, "3");
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, "Quantidade não pode ser maior que a vendida!");
        EXPECT_EQ(celula(*f, 0, kColQtd), "2,000");
        op.messages.clear();
        op.buttons = {0};
        // The full value of what is left: 18,00 for two pens and 55,00 for the shirt.
        op.inputs = {QStringLiteral("73,00")};
        f->btnExportar->click();
        ASSERT_EQ(f->result(), QDialog::Accepted) << op.lastText().toStdString();
        EXPECT_EQ(op.messages.size(), 1u);
    }
    EXPECT_EQ(notas(), 2);
    EXPECT_TRUE(scalar("select ID_CLIENTE from NOTA_CREDITO where VALOR = 73").isNull());
    EXPECT_DOUBLE_EQ(estoque(1), 13.0);
    EXPECT_DOUBLE_EQ(estoque(2), 6.0);
    EXPECT_DOUBLE_EQ(scalar("select ESTOQUE from PRODUTOS_GRADE where ID_PRODUTO = 2 and ID_GRADE = 'M'").toDouble(), 3.0);
    // Returns add up on the sold line: 1 + 2 pens, and 9,00 + 18,00 for the value below.
    EXPECT_DOUBLE_EQ(cupomItem("QTD_DEVOLUCAO", 1).toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(cupomItem("VALOR_DEVOLUCAO", 1).toDouble(), 27.0);
    EXPECT_DOUBLE_EQ(cupomItem("ESTOQUE_I", 2).toDouble(), 2.0) << "stock of the variant before the return";
    EXPECT_DOUBLE_EQ(cupomItem("VALOR_DEVOLUCAO", 2).toDouble(), 55.0);
    EXPECT_TRUE(naoFiscalTxt().contains("  GOLA V\r\n"));

    // Third: nothing is left to offer, and nothing can be written.
    {
        auto f = abrir();
        op.messages.clear();
        pesquisar(*f, "", "123", "1");
        EXPECT_TRUE(op.messages.empty()) << "the sale exists: an empty list, not a message";
        EXPECT_EQ(kvtest::gridRows(f->GridTroca), 0);
        // An answer is queued in case the confirmation is asked; the refusal has to come before
        // the value question.
        op.buttons = {0};
        f->btnExportar->click();
        EXPECT_EQ(op.lastText(), "Valor não pode ser menor 0(zero)!");
        // The two prompts are those of the first and second returns, so this stage added none.
        EXPECT_TRUE(op.prompts.size() == 2) << "no value was asked";
    }
    EXPECT_EQ(notas(), 2);
}

// Each row stops the return at a different point: at the confirmation, at the value question, or
// when the value is checked or converted. Whatever the point, the form stays open with its rows
// and the store keeps its initial state, so all rows can share one store.
TEST_F(TrocaTest, RefusedValueWritesNothingAndKeepsTheScreen)
{
    const struct {
        std::deque<int> botoes;
        // nullopt stands for a cancelled value box; in the first two rows it is queued but not
        // asked for.
        std::optional<QString> valor;
        bool perguntaValor;
        QString mensagem; // the last one shown; empty: only the confirmation
    } casos[] = {
        {{1}, {}, false, {}},                                   // "NÃO"
        {{99}, {}, false, {}},                                  // box closed
        {{0}, std::nullopt, true, {}},                          // value cancelled
        {{0}, QStringLiteral("0,00"), true, "Valor a ser devolvido deve ser maior que 0(zero)!"},
        {{0}, QStringLiteral("-5,00"), true, "Valor a ser devolvido deve ser maior que 0(zero)!"},
        {{0}, QStringLiteral("27,01"), true, "Valor não pode ser maior que o vendido!"},
        // Thousands separators are dropped: this is far above 27,00.
        {{0}, QStringLiteral("1.234,56"), true, "Valor não pode ser maior que o vendido!"},
        {{0}, QStringLiteral("dez"), true, "Erro ao devolver venda: 'dez' não é um valor válido."},
    };
    for (const auto& c : casos) {
        auto f = abrir();
        pesquisar(*f, "", "123", "1");
        // Leaves the pens as the whole return, so the upper limit is 27,00 and 27,01 is one cent
        // over it.
        digitarQtd(*f, 1, "0");
        op.messages.clear();
        op.prompts.clear();
        op.buttons = c.botoes;
        op.inputs = {c.valor};
        f->btnExportar->click();
        const std::string ctx = c.valor.value_or("<cancel>").toStdString();
        EXPECT_EQ(op.prompts.size(), c.perguntaValor ? 1u : 0u) << ctx;
        // The confirmation itself counts as a message, hence 1 when nothing else is shown and 2
        // when a refusal follows.
        EXPECT_EQ(op.messages.size(), c.mensagem.isEmpty() ? 1u : 2u) << ctx;
        if (!c.mensagem.isEmpty()) {
            EXPECT_EQ(op.lastText(), c.mensagem) << ctx;
        }
        EXPECT_TRUE(f->isVisible()) << ctx;
        EXPECT_EQ(kvtest::gridRows(f->GridTroca), 2) << ctx;
        // An open transaction would hold on to the connection that the next form in the loop uses.
        EXPECT_FALSE(d->Conexoes().Conexao.inTransaction()) << ctx;
        EXPECT_EQ(notas(), 0) << ctx;
        EXPECT_DOUBLE_EQ(estoque(1), 10.0) << ctx;
        // Rows refused at the confirmation did not consume their value, so it is dropped here.
        op.inputs.clear();
    }
}

// The slip's file cannot be replaced (a folder stands in its name): the
// return stays recorded and the operator is told the file was not written.
TEST_F(TrocaTest, ASlipFileThatCannotBeWrittenIsReportedAndTheReturnStands)
{
    // The inner folder makes the blocking one non-empty, so it can be neither opened as a file nor
    // simply replaced by one.
    ASSERT_TRUE(QDir(st.path()).mkpath(QStringLiteral("ImpressaoNaoFiscal.txt/bloqueio")));
    auto f = abrir();
    pesquisar(*f, "", "123", "1");
    digitarQtd(*f, 0, "1");
    digitarQtd(*f, 1, "0");
    op.messages.clear();
    // Two answers: one for the confirmation, one for the error box that follows the recorded
    // return.
    op.buttons = {0, 0};
    op.inputs = {QStringLiteral("9,00")};
    f->btnExportar->click();
    EXPECT_EQ(f->result(), QDialog::Accepted);
    // The note is already stored when the file fails, so a failed slip must not undo it.
    EXPECT_EQ(notas(), 1);
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Devolução gravada na nota Nº ")) &&
                op.lastText().contains(QStringLiteral("ImpressaoNaoFiscal.txt não foi gravado")))
        << op.lastText().toStdString();
    EXPECT_EQ(op.messages.back().title, QStringLiteral("Erro"));
}

// The goods are worth 27,00 + 55,00 = 82,00. The operator may grant less, and that lower figure
// goes to the note, its balance and the slip, while the sold lines keep the value of the goods.
TEST_F(TrocaTest, ALowerCreditIsKeptAsTyped)
{
    auto f = abrir();
    pesquisar(*f, "", "123", "1");
    op.buttons = {0};
    op.inputs = {QStringLiteral("50,5")};
    f->btnExportar->click();
    ASSERT_EQ(f->result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(scalar("select VALOR from NOTA_CREDITO").toDouble(), 50.5);
    EXPECT_DOUBLE_EQ(scalar("select SALDO from NOTA_CREDITO").toDouble(), 50.5);
    EXPECT_TRUE(naoFiscalTxt().contains("<e><n>Valor: 50,50</e></n>"));
    // The lines still carry the full value of the goods.
    EXPECT_DOUBLE_EQ(cupomItem("VALOR_DEVOLUCAO", 1).toDouble() + cupomItem("VALOR_DEVOLUCAO", 2).toDouble(), 82.0);
}

// Both forms list the sale before either writes, so the second still offers three pens and a shirt
// that the first has already taken back. The stale quantities have to be caught while recording,
// not on the screen. The two forms share one connection here; TrocaLoja repeats the case with two.
TEST_F(TrocaTest, AReturnMadeMeanwhileElsewhereRollsBackTheSecond)
{
    auto primeira = abrir();
    auto segunda = abrir();
    pesquisar(*primeira, "", "123", "1");
    pesquisar(*segunda, "", "123", "1");
    op.buttons = {0, 0};
    op.inputs = {QStringLiteral("82,00"), QStringLiteral("82,00")};
    primeira->btnExportar->click();
    ASSERT_EQ(primeira->result(), QDialog::Accepted);
    // Drops the first form's messages, so the two counted below are the second form's confirmation
    // and its error.
    op.messages.clear();
    segunda->btnExportar->click();
    // Rejected is also the result of a dialog that was not accepted yet, so this shows that the
    // second form did not finish as a success.
    EXPECT_EQ(segunda->result(), QDialog::Rejected);
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(op.messages[1].text.startsWith("Erro ao devolver venda: ")) << op.lastText().toStdString();
    EXPECT_EQ(op.messages[1].title, "Erro");
    EXPECT_FALSE(d->Conexoes().Conexao.inTransaction());
    EXPECT_EQ(notas(), 1);
    // 10 + 3: the pens entered the stock once, not twice.
    EXPECT_DOUBLE_EQ(estoque(1), 13.0);
    EXPECT_DOUBLE_EQ(cupomItem("QTD_DEVOLUCAO", 1).toDouble(), 3.0);
}

// A sale without a coupon is returned through its order: the order line accumulates the
// quantities, and the note names the order instead of the coupon.
TEST_F(TrocaTest, OrderReturnRecordsTheOrderLine)
{
    // One unit, then the other: each time one unit is offered or left.
    for (const char* oferta : {"2,000", "1,000"}) {
        auto f = abrir();
        pesquisar(*f, "55", "", "");
        ASSERT_EQ(kvtest::gridRows(f->GridTroca), 1) << oferta;
        EXPECT_EQ(celula(*f, 0, kColQtd), oferta);
        digitarQtd(*f, 0, "1");
        EXPECT_EQ(celula(*f, 0, 6), "1,50") << "half the order's discount goes with one unit";
        op.buttons = {0};
        op.inputs = {QStringLiteral("1,50")};
        f->btnExportar->click();
        ASSERT_EQ(f->result(), QDialog::Accepted) << op.lastText().toStdString();
    }
    // After 1 + 1 of 2 units, a further search has nothing to offer.
    auto f = abrir();
    pesquisar(*f, "55", "", "");
    EXPECT_EQ(kvtest::gridRows(f->GridTroca), 0);

    const auto nota = d->Conexoes().Conexao.rows("select COO, SERIAL, ID_PEDIDO, TIPOa_PEDIDO from NOTA_CREDITO");
    ASSERT_EQ(nota.size(), 2u);
    // The reverse of the coupon case: COO stays NULL and the order's number and type are filled
    // in.
    EXPECT_TRUE(nota[0].value("COO").isNull());
    EXPECT_EQ(nota[0].value("ID_PEDIDO").toInt(), 55);
    EXPECT_EQ(nota[0].value("TIPOa_PEDIDO").toString(), "D");
    EXPECT_DOUBLE_EQ(scalar("select QTD_DEVOLUCAO from CC_PEDIDO_ITEM where ID = 55").toDouble(), 2.0);
    // Two returns of 1,50 add up to the line's 3,00, discount included.
    EXPECT_DOUBLE_EQ(scalar("select VALOR_DEVOLUCAO from CC_PEDIDO_ITEM where ID = 55").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(estoque(3), 6.0);
}

// ---- the return rules on each engine, two stations at once ----------------

class TrocaLoja : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    // Members are destroyed in reverse order, so the connections below close before the store they
    // belong to. Keep the store declared ahead of them.
    kvtest::TestStation st;
    std::unique_ptr<kvtest::TestStore> store;
    // One connection per station, so each has its own transaction and sees the other's work once
    // it is committed.
    std::unique_ptr<kv::db::Connection> loja, outra;
    // Each station edits its own item list; sharing one would hide the stale screen this test is
    // about.
    Tdmpedido pedido, pedidoOutra;

    void SetUp() override
    {
        // forTest may give no store for an engine. The rest then stays unset, and the test body
        // has to check store again before using it.
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        loja = store->connect();
        // Applied through one connection; the other works on the same store and finds the tables
        // there.
        kv::storedb::applyStoreSchema(*loja);
        outra = store->connect();
        pedido.DataModuleCreate();
        pedidoOutra.DataModuleCreate();
        loja->execute("insert into PRODUTOS (ID, DESCRICAO, ESTOQUE) values (1, 'CANETA AZUL', 10)");
        loja->execute("insert into CF_CUPOM (COO, SERIAL, NUMERONFCE, SERIENFCE) values (10, 'SER1', 123, 1)");
        loja->execute("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, DESCONTO) "
                      "values (10, 'SER1', 1, 1, 'CANETA AZUL', 3, 10, 3)");
    }
    // Reads through loja, so what outra wrote shows up here once committed. A NULL comes back as
    // 0.
    double valor(const char* sql) { return loja->scalar(QString::fromLatin1(sql)).toDouble(); }
};

// The rules without the screen: each station loads the sale into its own Item list, and Gravar
// records what that list holds at the time. An empty text from CarregarPorCupom means the sale was
// found, even with no lines left.
TEST_P(TrocaLoja, PartThenRestThenNothingAndAStaleScreenIsRolledBack)
{
    if (!store)
        return;
    TTrocaMercadoria a(*loja, pedido.Item), b(*outra, pedidoOutra.Item);

    ASSERT_EQ(a.CarregarPorCupom(123, 1), QString());
    pedido.Item.first();
    // Does by hand what typing in the grid does: station a now returns 1 of the 3 pens, while b's
    // list will keep all three.
    pedido.Item.edit();
    pedido.Item.setValue("QTD", 1.0);
    pedido.Item.post();
    // The other station lists the same sale before the first writes.
    ASSERT_EQ(b.CarregarPorCupom(123, 1), QString());
    ASSERT_EQ(pedidoOutra.Item.recordCount(), 1);

    // One pen at 9,00, its share of the discounted 27,00.
    const int n1 = a.Gravar(9.0, 0, 2);
    EXPECT_GT(n1, 0);
    EXPECT_DOUBLE_EQ(valor("select QTD_DEVOLUCAO from CF_CUPOM_ITEM"), 1.0);
    EXPECT_DOUBLE_EQ(valor("select ESTOQUE from PRODUTOS"), 11.0);

    // Its screen still proposes all three: refused, nothing of it stays.
    EXPECT_THROW(b.Gravar(27.0, 0, 3), std::exception);
    // The failed recording must end its own transaction, or b could not go on with the next search
    // and return.
    EXPECT_FALSE(outra->inTransaction());
    EXPECT_EQ(valor("select count(*) from NOTA_CREDITO"), 1.0);
    EXPECT_DOUBLE_EQ(valor("select ESTOQUE from PRODUTOS"), 11.0);

    // Searching again offers the two left, and they go.
    ASSERT_EQ(b.CarregarPorCupom(123, 1), QString());
    ASSERT_EQ(pedidoOutra.Item.recordCount(), 1);
    EXPECT_DOUBLE_EQ(pedidoOutra.Item.asFloat("QTD"), 2.0);
    EXPECT_DOUBLE_EQ(b.Total(), 18.0);
    const int n2 = b.Gravar(18.0, 0, 3);
    EXPECT_GT(n2, n1);
    EXPECT_DOUBLE_EQ(valor("select QTD_DEVOLUCAO from CF_CUPOM_ITEM"), 3.0);
    EXPECT_DOUBLE_EQ(valor("select VALOR_DEVOLUCAO from CF_CUPOM_ITEM"), 27.0);
    // The second return overwrites this with the stock it found: 11, after the first pen came
    // back.
    EXPECT_DOUBLE_EQ(valor("select ESTOQUE_I from CF_CUPOM_ITEM"), 11.0);
    EXPECT_DOUBLE_EQ(valor("select ESTOQUE from PRODUTOS"), 13.0);
    // 9,00 + 18,00: the refused 27,00 left no credit behind.
    EXPECT_DOUBLE_EQ(valor("select sum(SALDO) from NOTA_CREDITO"), 27.0);

    // Nothing left: the sale is found, the list is empty.
    EXPECT_EQ(a.CarregarPorCupom(123, 1), QString());
    EXPECT_EQ(pedido.Item.recordCount(), 0);
    EXPECT_DOUBLE_EQ(a.Total(), 0.0);
}

// A TEST_P body runs only for the parameters it is instantiated with; this registers the class
// with its engines.
KV_INSTANTIATE_STORE_TEST(TrocaLoja);
