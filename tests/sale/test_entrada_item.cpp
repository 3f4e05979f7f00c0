// Item entry without the screen: what typed texts mean, which product a code
// finds, the quantity and price arithmetic, the refusals, the checks of every
// posted row, and the coupon the first item opens.
#include "EntradaFixture.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"

#include <QFileInfo>
#include <cmath>

using Digitacao = TEntradaItem::TDigitacao;
using Enter = TEntradaItem::TEnter;
using Resultado = TEntradaItem::Resultado;

namespace {

// Settings for a 13-digit scale label, with positions counted from 1. In 2001230012505 the code is
// the five digits from position 2, 00123, and the amount is the three digits from position 8, 012,
// followed by two decimals, 50, giving 12,50. With "P" that amount is the quantity; with "T" it is
// a price to be divided by the unit price.
TParametrosVenda balanca(const char* tipo = "P")
{
    TParametrosVenda p;
    p.PosICodigo = 2;
    p.posFCodigo = 5;
    p.PosIPeso = 8;
    p.PosFPeso = 3;
    p.DecimalPeso = 2;
    p.vTipoBarras = QString::fromLatin1(tipo);
    return p;
}

} // namespace

// LerDigitacao sorts the text by its form alone. A lone sign is a command, a trailing asterisk
// makes a quantity, and other text is a search, which is why "--" is searched. A refused quantity
// comes back as 1 together with the error, so the caller is never handed a zero or negative
// amount.
TEST(GramaticaEntrada, TypedTextsWhileTyping)
{
    struct Caso {
        const char* texto;
        Digitacao::Tipo tipo;
        double quantidade;
        bool erro;
        // Set only when the text before the asterisk is not a number, as in "X*" or "*". "0*" and
        // "-2*" convert well and are refused for their value, so they carry the message without
        // this flag.
        bool erroConversao;
    } casos[] = {
        {"", Digitacao::Vazio, 0, false, false},     {"   ", Digitacao::Vazio, 0, false, false},
        {"-", Digitacao::Desconto, 0, false, false}, {"+", Digitacao::Acrescimo, 0, false, false},
        {"3*", Digitacao::Quantidade, 3, false, false}, {"2,5*", Digitacao::Quantidade, 2.5, false, false},
        {"0*", Digitacao::Quantidade, 1, true, false},  {"-2*", Digitacao::Quantidade, 1, true, false},
        {"X*", Digitacao::Quantidade, 1, true, true},   {"*", Digitacao::Quantidade, 1, true, true},
        {"ARROZ", Digitacao::Pesquisa, 0, false, false}, {"--", Digitacao::Pesquisa, 0, false, false},
        // The most a quantity column holds, and one unit beyond it.
        {"999999999999,999*", Digitacao::Quantidade, 999999999999.999, false, false},
        {"1000000000000*", Digitacao::Quantidade, 1, true, false},
    };
    for (const Caso& c : casos) {
        const Digitacao d = TEntradaItem::LerDigitacao(QString::fromUtf8(c.texto));
        EXPECT_EQ(d.tipo, c.tipo) << c.texto;
        EXPECT_DOUBLE_EQ(d.quantidade, c.quantidade) << c.texto;
        EXPECT_EQ(!d.erro.isEmpty(), c.erro) << c.texto;
        if (c.erro) {
            EXPECT_EQ(d.erro, QStringLiteral("Quantidade informada inválida."));
        }
        EXPECT_EQ(d.erroConversao, c.erroConversao) << c.texto;
    }
}

// LerEnter decides what the finished text means. A comma makes it a total price, and a
// 13-character text starting with 2 is a scale label while labels are being read. Anything else is
// a code, looked up as typed apart from the outer spaces.
TEST(GramaticaEntrada, TypedTextsOnEnter)
{
    TParametrosVenda semBalanca = balanca();
    // Stores may use codes that look like scale labels. With this setting 2001230012505 is looked
    // up whole instead of being cut down to product 123.
    semBalanca.NaoLerEtqBalanca = true;
    struct Caso {
        const char* texto;
        // Chooses between the two settings, so the same label text can be tried with label reading
        // on and off.
        bool etiquetas;
        Enter::Tipo tipo;
        double preco;
        const char* codigo;
        bool temEtiqueta;
    } casos[] = {
        {"12,50", true, Enter::PrecoTotal, 12.5, "", false},
        {"1.234,50", true, Enter::PrecoTotal, 1234.5, "", false},
        {"12,5X", true, Enter::Erro, 0, "", false},
        {"2001230012505", true, Enter::Codigo, 0, "123", true},
        {"200123001250", true, Enter::Codigo, 0, "200123001250", false}, // 12 characters: looked up unchanged
        {"2001230012505", false, Enter::Codigo, 0, "2001230012505", false},
        {"7891234567895", true, Enter::Codigo, 0, "7891234567895", false},
        {"2ABCDE0012505", true, Enter::Erro, 0, "", false},
        {" 123 ", true, Enter::Codigo, 0, "123", false},
        {"", true, Enter::Vazio, 0, "", false},
    };
    for (const Caso& c : casos) {
        const Enter e = TEntradaItem::LerEnter(QString::fromUtf8(c.texto), c.etiquetas ? balanca() : semBalanca);
        EXPECT_EQ(e.tipo, c.tipo) << c.texto;
        EXPECT_DOUBLE_EQ(e.preco, c.preco) << c.texto;
        // The code is compared only for entries read as one; for a price or an error the test
        // makes no demand on that field.
        if (c.tipo == Enter::Codigo) {
            EXPECT_EQ(e.codigo, QString::fromLatin1(c.codigo)) << c.texto;
        }
        if (c.tipo == Enter::Erro) {
            EXPECT_FALSE(e.erro.isEmpty()) << c.texto;
        }
        // The label text travels with the result only when it was read as a label, since the
        // quantity is worked out from it later, once the product's price is known.
        EXPECT_EQ(!e.etiqueta.isEmpty(), c.temEtiqueta) << c.texto;
    }
}

TEST(GramaticaEntrada, ScaleLabelQuantityAndTheTypedTotalArithmetic)
{
    const QString etiqueta = QStringLiteral("2001230012505");
    // As a weight label the amount is the quantity itself, so the price of 3.00 passed in has no
    // influence on the 12.5.
    EXPECT_DOUBLE_EQ(*TEntradaItem::QuantidadeEtiqueta(etiqueta, balanca("P"), 3.0), 12.5);
    // Price label: 12,50 / 3.00 to three decimals.
    EXPECT_DOUBLE_EQ(*TEntradaItem::QuantidadeEtiqueta(etiqueta, balanca("T"), 3.0), 4.167);
    // A price label needs a division by the unit price, so a price of 0 yields no quantity instead
    // of an infinite one.
    EXPECT_FALSE(TEntradaItem::QuantidadeEtiqueta(etiqueta, balanca("T"), 0).has_value());

    // 10,00 at 3.00: 3.333 x 3 = 9.999 falls short once, by 0.001.
    const double q = TEntradaItem::QuantidadePorTotal(10.0, 3.0);
    // The 0.001 is added to the unrounded quotient: 3.33333 + 0.001 = 3.33433, and times 3.00 that
    // is 10.003, which truncates to exactly the 10.00 typed.
    EXPECT_NEAR(q, 10.0 / 3.0 + 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(TVenda::Trunk(q * 3.0, 2), 10.0);
    // 12,50 at 3.00: 4.167 x 3 = 12.501 already reaches it.
    EXPECT_NEAR(TEntradaItem::QuantidadePorTotal(12.5, 3.0), 12.5 / 3.0, 1e-12);
    // Trunk drops the digits beyond the second decimal while R3 below rounds to the third.
    // Exchanging them would change the cents charged.
    EXPECT_DOUBLE_EQ(TVenda::Trunk(2.675, 2), 2.67);
    EXPECT_DOUBLE_EQ(TEntradaItem::R3(3.3335), 3.334);
}

// ---- lookups ---------------------------------------------------------------------

TEST_F(EntradaFixture, LookupsFindLiveProductsInTheFixedOrder)
{
    // Each row is one text and the product it must find. The price is part of the check because it
    // shows which row was used: 123 has a company price of 3.20, while 124 has none and falls back
    // to 3.00.
    struct Caso {
        const char* texto;
        int id; // 0: not found
        double valorVenda;
        bool porGrade;
        const char* grade;
    } casos[] = {
        {"78912345", 123, 3.20, false, ""},        // EAN-8, the company's price
        {"123", 123, 3.20, false, ""},             // identifier, company row first
        {"124", 124, 3.00, false, ""},             // identifier, no company row
        {"7891234567895", 200, 20.0, false, ""},   // EAN-13
        {"555555", 555555, 1.50, false, ""},       // short text: the identifier wins over an EAN
        {"7890000000300", 300, 50.0, true, "300-AZ"}, // variant bar code
        {"300-VM", 300, 50.0, true, "300-VM"},     // variant identifier
        {"7890000000400", 0, 0, false, ""},        // inactive product
        {"400", 0, 0, false, ""},
        {"7890000000401", 0, 0, false, ""},        // variant of an inactive product
        {"999999", 0, 0, false, ""},
        {"ABC", 0, 0, false, ""},
        {"99999999999999999999", 0, 0, false, ""},
    };
    for (const Caso& c : casos) {
        const auto p = entrada->Busca().Buscar(QString::fromLatin1(c.texto));
        // Stops the test when found and not found are confused, so the value read below is never
        // taken from an empty optional. The last text, twenty nines, does not fit a 64-bit integer
        // and must simply find nothing.
        ASSERT_EQ(p.has_value(), c.id != 0) << c.texto;
        if (!p)
            continue;
        EXPECT_EQ(p->id(), c.id) << c.texto;
        EXPECT_DOUBLE_EQ(p->numero("VALOR_VENDA"), c.valorVenda) << c.texto;
        EXPECT_EQ(p->porGrade, c.porGrade) << c.texto;
        EXPECT_EQ(p->texto("ID_GRADE"), QString::fromLatin1(c.grade)) << c.texto;
    }
    const auto arroz = entrada->Busca().Buscar(QStringLiteral("123"));
    // The stock is checked apart from the price, because the product found must also carry the
    // figures that the stock checks use.
    EXPECT_DOUBLE_EQ(arroz->numero("ESTOQUE"), 7);
    EXPECT_EQ(entrada->Busca().Buscar(QStringLiteral("7890000000300"))->texto("DESC_GRADE"), QStringLiteral("AZUL"));
}

TEST_F(EntradaFixture, DescriptionSearchListsProductsAndVariantsByPrefix)
{
    kv::DataSet ds;
    // Gives the dataset its fields before the first search. Each Pesquisar then replaces the
    // previous result, which is why the counts below go 2, 1, 1, 0 and do not add up.
    TBuscaProduto::CriarPesquisa(ds);
    entrada->Busca().Pesquisar(ds, QStringLiteral("CAMISA"));
    ASSERT_EQ(ds.recordCount(), 2);
    // The prefix runs from the product's description into the variant's, CAMISA followed by
    // VERMELHA, so typing on narrows the two variants to one.
    entrada->Busca().Pesquisar(ds, QStringLiteral("CAMISA VER"));
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.value(0, QStringLiteral("ID_GRADE")).toString(), QStringLiteral("300-VM"));
    EXPECT_DOUBLE_EQ(ds.value(0, QStringLiteral("valor_venda")).toDouble(), 50.0); // variant without price
    EXPECT_DOUBLE_EQ(ds.value(0, QStringLiteral("estoque")).toDouble(), 4.0);
    entrada->Busca().Pesquisar(ds, QStringLiteral("ARR"));
    ASSERT_EQ(ds.recordCount(), 1);
    // The list shows the company's price, the same 3.20 that the lookup by code returns, so the
    // operator sees what will be charged.
    EXPECT_DOUBLE_EQ(ds.value(0, QStringLiteral("valor_venda")).toDouble(), 3.20);
    entrada->Busca().Pesquisar(ds, QStringLiteral("VEL"));
    EXPECT_EQ(ds.recordCount(), 0); // inactive
}

// ---- ringing items up --------------------------------------------------------------

TEST_F(EntradaFixture, FirstItemOpensTheCouponUnderTheNextNumberAndEveryItemIsMirrored)
{
    // With an empty sale Vender also opens the coupon: it draws the next number, writes the
    // CF_CUPOM row and stamps the number on the item. The checks that follow read the dataset, the
    // TVenda fields and the tables, because all of them must agree.
    ASSERT_EQ(entrada->Vender(QStringLiteral("7891234567895")), Resultado::Adicionado);
    kv::DataSet& it = *venda->cdsItem;
    ASSERT_EQ(it.recordCount(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("CUPOM")).toInt(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("ITEM")).toInt(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("STB")).toString(), QStringLiteral("I")); // taxed at 0
    EXPECT_EQ(it.value(0, QStringLiteral("ECF_CAIXA")).toInt(), 1);
    EXPECT_EQ(it.value(0, QStringLiteral("ECF_LOJA")).toString(), QStringLiteral("001"));
    EXPECT_EQ(it.value(0, QStringLiteral("ID_CAIXA")).toInt(), idCaixa);
    EXPECT_EQ(it.value(0, QStringLiteral("FLAG_AFERICAO")).toString(), QStringLiteral("N"));
    // Stock before and after this item: one unit of product 200 takes it from 5 to 4.
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("QTD_I")).toDouble(), 5);
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("QTD_F")).toDouble(), 4);
    EXPECT_DOUBLE_EQ(venda->FSubTotal, 20.0);
    EXPECT_EQ(venda->FCupom, 1);
    // With no customer identified, the coupon gets a generic consumer, a document of eleven zeros
    // and customer 0 rather than nulls.
    EXPECT_EQ(cupomColuna(1, "NOME").toString(), QStringLiteral("CONSUMIDOR"));
    EXPECT_EQ(cupomColuna(1, "CPF_CNPJ").toString(), QStringLiteral("00000000000"));
    EXPECT_EQ(cupomColuna(1, "ID_CLIENTE").toInt(), 0);
    EXPECT_EQ(cupomColuna(1, "ECF_TIPO").toString(), QStringLiteral("NFC-E"));
    EXPECT_EQ(cupomColuna(1, "ECF_MODELO").toString(), QStringLiteral("NÃO FISCAL"));
    EXPECT_EQ(cupomColuna(1, "NAOFISCAL").toString(), QStringLiteral("N"));
    EXPECT_EQ(cupomColuna(1, "CANCELADO").toString(), QStringLiteral("N"));
    EXPECT_EQ(cupomColuna(1, "ID_CAIXA").toInt(), idCaixa);
    // The counter holds the last number drawn, so after one coupon it stands at 1 and the next
    // sale takes 2.
    EXPECT_EQ(scalar(QStringLiteral("select SEQ_CUPOM from CONTRIBUINTE")).toInt(), 1);

    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    EXPECT_EQ(it.value(1, QStringLiteral("CUPOM")).toInt(), 1);
    EXPECT_EQ(it.value(1, QStringLiteral("ITEM")).toInt(), 2);
    // The second item joins the open coupon. A second row here would mean that a number was drawn
    // for each item.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CF_CUPOM")), 1);

    // The mirror holds both items.
    TVenda outra(st.path());
    // A new TVenda on the same folder stands for the program starting again. Its datasets must
    // exist before the reload, which fills them from the mirror and restores the coupon number as
    // well.
    outra.CriarDataSetsVenda();
    ASSERT_TRUE(outra.RecarregarEspelho());
    EXPECT_EQ(outra.cdsItem->recordCount(), 2);
    EXPECT_EQ(outra.FCupom, 1);

    // The next sale takes the next number.
    venda->LimparVenda();
    // Clearing the sale lets go of coupon 1, so this item counts as a first item again and opens
    // number 2.
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    EXPECT_EQ(venda->FCupom, 2);
    EXPECT_EQ(scalar(QStringLiteral("select SEQ_CUPOM from CONTRIBUINTE")).toInt(), 2);
}

TEST_F(EntradaFixture, WithoutAnOpenTillNoItemEntersAndNoNumberIsDrawn)
{
    // A closing date is what marks a till as closed, so this leaves the operator without an open
    // one.
    exec(QStringLiteral("update CAIXA set DATA_FECHA = DATA"));
    int estado = 0;
    cupom->OnEstadoECF = [&] { ++estado; };
    EXPECT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Manter);
    EXPECT_EQ(op.lastText(), QStringLiteral("Favor abrir um caixa!"));
    // The refusal reports the state of the ECF exactly once through this callback, besides the
    // message to the operator.
    EXPECT_EQ(estado, 1);
    EXPECT_TRUE(venda->cdsItem->isEmpty());
    // The refused item must not stay behind as a half-entered row; the dataset has to be ready for
    // the next append.
    EXPECT_EQ(venda->cdsItem->state(), kv::DataSet::State::Browse);
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CF_CUPOM")), 0);
    // The till is checked before the counter is touched. A number drawn for a refused item would
    // leave a gap in the coupon numbers.
    EXPECT_EQ(scalar(QStringLiteral("select coalesce(SEQ_CUPOM, 0) from CONTRIBUINTE")).toInt(), 0);
}

TEST_F(EntradaFixture, QuantityTypedTotalAndScaleLabelSetTheItemQuantity)
{
    ASSERT_TRUE(entrada->DefinirQuantidade(QStringLiteral("3*")));
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    kv::DataSet& it = *venda->cdsItem;
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("QTD")).toDouble(), 3);
    // The quantity serves one item only. If it did not go back to 1, the next product would be
    // sold three times too.
    EXPECT_DOUBLE_EQ(entrada->Qtd, 1);

    // A text with a comma sells nothing. It stores 10.00 in FPreco and returns Limpar, and the
    // next product turns that total into a quantity at its own price.
    ASSERT_EQ(entrada->Vender(QStringLiteral("10,00")), Resultado::Limpar);
    EXPECT_DOUBLE_EQ(venda->FPreco, 10.0);
    EXPECT_EQ(entrada->corPreco, TEntradaItem::PrecoEsperando);
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    EXPECT_NEAR(it.value(1, QStringLiteral("QTD")).toDouble(), 10.0 / 3.0 + 0.001, 1e-9);
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("VALOR_LIQ")).toDouble(), 10.0);
    // Like the quantity, the typed total is used once; left in place it would set the quantity of
    // the following item as well.
    EXPECT_DOUBLE_EQ(venda->FPreco, 0);
    EXPECT_EQ(entrada->corPreco, TEntradaItem::PrecoUsado);

    // The label settings are changed after entrada was set up and still take effect on the next
    // entry. The label then gives 12.5 units of product 124, and 12.5 x 3.00 = 37.50.
    par = balanca("P");
    ASSERT_EQ(entrada->Vender(QStringLiteral("2001240012505")), Resultado::Adicionado);
    EXPECT_DOUBLE_EQ(it.value(2, QStringLiteral("QTD")).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(it.value(2, QStringLiteral("VALOR_LIQ")).toDouble(), 37.5);

    // A refused quantity returns false and is told as a warning, and Qtd keeps a usable value of
    // 1.
    EXPECT_FALSE(entrada->DefinirQuantidade(QStringLiteral("0*")));
    EXPECT_EQ(op.lastText(), QStringLiteral("Quantidade informada inválida."));
    EXPECT_EQ(op.messages.back().kind, TExec::MessAviso);
    EXPECT_DOUBLE_EQ(entrada->Qtd, 1);
}

// A price label charges the price printed on it, whatever the quantity
// worked out from it gives when multiplied back.
TEST_F(EntradaFixture, APriceLabelChargesThePricePrintedOnIt)
{
    // The quantity keeps three decimals; the cents quantity x price misses
    // the label by are the item's own surcharge or discount.
    const struct {
        double preco;    // the product's price per unit
        const char* etiqueta;
        const char* desconto; // given by the operator before the label, R$
        double qtd;
        // Cut to whole cents, not rounded: 17,4666 becomes 17,46.
        double bruto;    // quantity x price, in cents
        double descontoItem;
        double acrescimo;
        // Always gross less discount plus surcharge. In the last case that is 17,44 - 0,50 + 0,03
        // = 16,97, so the operator's discount lowers the printed 17,47 by its full 0,50.
        double cobrado;  // net value of the item
    } casos[] = {
        // 1,354 x 12,90 = 17,4666: 17,46 and a cent more.
        {12.90, "2001240017475", nullptr, 1.354, 17.46, 0, 0.01, 17.47},
        // 0,194 x 89,90 = 17,4406: three cents short.
        {89.90, "2001240017475", nullptr, 0.194, 17.44, 0, 0.03, 17.47},
        // 0,195 x 89,90 = 17,5305: three cents over.
        {89.90, "2001240017505", nullptr, 0.195, 17.53, 0.03, 0, 17.50},
        {3.00, "2001240012505", nullptr, 4.167, 12.50, 0, 0, 12.50},
        // The operator's discount stays beside the label's cents.
        {89.90, "2001240017475", "0,50", 0.194, 17.44, 0.50, 0.03, 16.97},
    };
    // Type "T" makes the digits after the code a price, so each label's quantity is that price
    // divided by the product's: 17,47 / 89,90 = 0,19433, kept as 0,194.
    par = balanca("T");
    kv::DataSet& it = *venda->cdsItem;
    double total = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.etiqueta + std::string(" at ") + std::to_string(c.preco));
        // The price is changed in the database between entries, so each sale has to read the
        // product anew; a remembered price would give the quantity of the case before.
        exec(QStringLiteral("update PRODUTOS set VALOR_VENDA = :v where ID = 124"), {{QStringLiteral("v"), c.preco}});
        if (c.desconto) {
            // The scripted answers must be queued before the question is asked: button 1 picks an
            // amount in R$ rather than a percentage, and the input is that amount.
            op.buttons.push_back(1);
            op.inputs.push_back(QString::fromLatin1(c.desconto));
            entrada->PedirDescontoAcrescimo(true);
        }
        ASSERT_EQ(entrada->Vender(QString::fromLatin1(c.etiqueta)), Resultado::Adicionado) << op.lastText().toStdString();
        // Rows pile up in one sale, so the item just sold is the last row and the subtotal at the
        // end covers every case.
        const int r = it.recordCount() - 1;
        const auto v = [&](const char* campo) { return it.value(r, QString::fromLatin1(campo)).toDouble(); };
        EXPECT_DOUBLE_EQ(v("QTD"), c.qtd);
        EXPECT_NEAR(v("VL_TOTAL_PROD"), c.bruto, 1e-9);
        EXPECT_NEAR(v("DESCONTO"), c.descontoItem, 1e-9);
        EXPECT_NEAR(v("ACRESCIMO"), c.acrescimo, 1e-9);
        EXPECT_NEAR(v("VALOR_LIQ"), c.cobrado, 1e-9);
        // Within the cent the NFC-e allows between the total and quantity x price.
        EXPECT_LE(std::fabs(c.qtd * c.preco - c.bruto), 0.01);
        total += c.cobrado;
    }
    // Adds up the net values, 17,47 + 17,47 + 17,50 + 12,50 + 16,97 = 81,91. The sale's subtotal
    // must come from what was charged, not from quantity x price.
    EXPECT_NEAR(venda->FSubTotal, total, 1e-9);
}

TEST_F(EntradaFixture, RefusedEntriesSayWhyAndAddNothing)
{
    par.ValidaEstoque = true;
    struct Caso {
        const char* texto;
        // What the screen is told to do. An unknown product or a fuel gives Limpar, while a
        // product without a price gives Manter.
        Resultado resultado;
        const char* mensagem;
    } casos[] = {
        {"999999", Resultado::Limpar, "Produto não encontrado"},
        {"7890000000400", Resultado::Limpar, "Produto não encontrado"},
        {"500", Resultado::Limpar, "Não é pertida a venda manual de combustíveis."},
        {"600", Resultado::Manter, "Produto sem preço!"},
    };
    for (const Caso& c : casos) {
        // Emptied for each case so that lastText cannot return the message of an earlier refusal.
        op.messages.clear();
        EXPECT_EQ(entrada->Vender(QString::fromLatin1(c.texto)), c.resultado) << c.texto;
        EXPECT_EQ(op.lastText(), QString::fromUtf8(c.mensagem)) << c.texto;
    }
    // A line the store cannot hold, whatever gave its quantity.
    const struct {
        // The first case breaks the quantity limit itself. The other two pass it and break the
        // value limit: 1e14 at 100000 is only 1e9 units, and 5e8 units at 100000 come to 5e13.
        double qtd;
        double precoTotal;
        const char* mensagem;
    } grandes[] = {
        {1e13, 0, "Quantidade informada inválida."},
        {1, 1e14, "Valor do item acima do limite permitido: R$ 9.999.999.999.999,99."}, // a typed total
        {5e8, 0, "Valor do item acima do limite permitido: R$ 9.999.999.999.999,99."},
    };
    // At this price a quantity still within its own limit can exceed the largest item value; at
    // 3.00 none of the quantities allowed could.
    exec(QStringLiteral("update PRODUTOS set VALOR_VENDA = 100000 where ID = 124"));
    // Switched off because these quantities are far above any stock, and the stock refusal would
    // otherwise be able to hide the limit being tested.
    par.ValidaEstoque = false;
    for (const auto& g : grandes) {
        SCOPED_TRACE(g.qtd);
        op.messages.clear();
        entrada->Qtd = g.qtd;
        venda->FPreco = g.precoTotal;
        EXPECT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Manter);
        EXPECT_EQ(op.lastText(), QString::fromUtf8(g.mensagem));
        // A refused item also gives up its quantity, so an absurd value does not wait for the next
        // product.
        EXPECT_DOUBLE_EQ(entrada->Qtd, 1);
        venda->FPreco = 0;
    }
    exec(QStringLiteral("update PRODUTOS set VALOR_VENDA = 3 where ID = 124"));
    par.ValidaEstoque = true;
    EXPECT_TRUE(venda->cdsItem->isEmpty());
    // Product 200 has 5 in stock, so 6 is the smallest whole quantity that must be refused.
    entrada->Qtd = 6;
    EXPECT_EQ(entrada->Vender(QStringLiteral("200")), Resultado::Limpar);
    EXPECT_EQ(op.lastText(), QStringLiteral("Estoque esgotado!."));
    EXPECT_TRUE(venda->cdsItem->isEmpty());
    EXPECT_EQ(venda->cdsItem->state(), kv::DataSet::State::Browse);
    // None of the refusals above may have opened a coupon, including those found only after the
    // product and its price were known.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CF_CUPOM")), 0);

    // Below the minimum stock: told, and still sold.
    exec(QStringLiteral("update PRODUTOS set ESTOQUE_MIN = 20 where ID = 124"));
    entrada->Qtd = 1;
    op.messages.clear();
    EXPECT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages.front().text, QStringLiteral("O Produto MILHO está com o estoque baixo, quantidade mínima é 20"));
}

TEST_F(EntradaFixture, DiscountIsJudgedAgainstThePriceCharged)
{
    // Warehouse 3 sells OLEO at 8.00 (retail 10.00); the cashier may give 5 %.
    par.FDeposito = 3;
    // Plays the operator's discount dialog: tipo 0 is a percentage and 1 an amount in R$, in the
    // order of the buttons. PedirDescontoAcrescimo only stores the request; true asks for a
    // discount and false for a surcharge.
    const auto desconto = [&](int tipo, const char* valor) {
        op.buttons.push_back(tipo);
        op.inputs.push_back(QString::fromLatin1(valor));
        entrada->PedirDescontoAcrescimo(true);
    };
    desconto(1, "0,45"); // 5 % of 8.00 is 0.40 (of the retail price it would be 0.50)
    // The amount is accepted here although it is too high, because no product is known yet. The
    // limit is applied when the product is sold.
    EXPECT_DOUBLE_EQ(venda->vDescontoItem, 0.45);
    EXPECT_EQ(venda->vSinal, QStringLiteral("R$"));
    EXPECT_EQ(entrada->corPreco, TEntradaItem::PrecoEsperando);
    EXPECT_EQ(op.prompts.back(), QStringLiteral("(-)R$ de Desconto"));
    // 0,45 is 5,625 % of 8.00 and is refused. Measured against the retail 10.00 it would be 4,5 %
    // and pass, so this amount tells the two bases apart.
    EXPECT_EQ(entrada->Vender(QStringLiteral("700")), Resultado::Limpar);
    EXPECT_EQ(op.lastText(), QStringLiteral("Desconto máximo autorizado=5,00%."));
    // The refused discount is dropped, so it cannot fall on the next product sold.
    EXPECT_DOUBLE_EQ(venda->vDescontoItem, 0);
    EXPECT_TRUE(venda->cdsItem->isEmpty());

    // Exactly the limit, which is still allowed: 5 % of 8.00 is 0.40, leaving 7.60.
    desconto(0, "5"); // 5 % of the 8.00 charged
    ASSERT_EQ(entrada->Vender(QStringLiteral("700")), Resultado::Adicionado);
    kv::DataSet& it = *venda->cdsItem;
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("VALOR")).toDouble(), 8.0);
    EXPECT_NEAR(it.value(0, QStringLiteral("DESCONTO")).toDouble(), 0.40, 1e-9);
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("VALOR_LIQ")).toDouble(), 7.60);
    EXPECT_DOUBLE_EQ(venda->vDescontoItem, 0);

    // 10 % of 20.00 is above the 5 % the profile allows.
    par.FDeposito = 0;
    desconto(0, "10");
    EXPECT_EQ(entrada->Vender(QStringLiteral("200")), Resultado::Limpar);
    EXPECT_EQ(op.lastText(), QStringLiteral("Desconto máximo autorizado=5,00%."));

    // A surcharge needs no release.
    op.buttons.push_back(0);
    op.inputs.push_back(QStringLiteral("10"));
    entrada->PedirDescontoAcrescimo(false);
    EXPECT_EQ(op.prompts.back(), QStringLiteral("(+)% do Acrescimo"));
    // 10 % of 20.00 adds 2.00, twice the share refused as a discount, and goes through because the
    // profile's limit concerns discounts only.
    ASSERT_EQ(entrada->Vender(QStringLiteral("200")), Resultado::Adicionado);
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("ACRESCIMO")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("VALOR_LIQ")).toDouble(), 22.0);
}

TEST_F(EntradaFixture, AnErrorWhilePostingAnItemKeepsTheRowOut)
{
    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    // A fueling that cannot be marked: the row must not enter the sale.
    kv::DataSet& it = *venda->cdsItem;
    // The row is filled by hand because Vender refuses fuels typed by code. The checks hang on the
    // dataset's own posting, so they run for rows from any source.
    it.append();
    it.setValue(QStringLiteral("ID"), 500);
    it.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("GASOLINA"));
    it.setValue(QStringLiteral("QTD"), 1.0);
    it.setValue(QStringLiteral("VALOR"), 6.0);
    it.setValue(QStringLiteral("VL_TOTAL_PROD"), 6.0);
    it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    // Not a number, so no fueling can be found and marked, and the error arises while the row is
    // being posted.
    it.setValue(QStringLiteral("SEQ_ABAST"), QStringLiteral("X9"));
    EXPECT_THROW(it.post(), EItemRecusado);
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Erro ao vender Item: "))) << op.lastText().toStdString();
    // After the exception the caller has to cancel, which discards the pending row. The subtotal
    // below stays at 3.20, so the 6.00 of the failed row was never added.
    it.cancel();
    EXPECT_EQ(it.recordCount(), 1);
    EXPECT_DOUBLE_EQ(venda->FSubTotal, 3.20);
}

TEST_F(EntradaFixture, FuelItemPostedMarksItsFuelingInBothTables)
{
    // The same fueling is put in both tables, because posting the item has to update the two
    // alike.
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
        exec(QStringLiteral("insert into %1 (ID, TOTAL_LIQUIDO) values (41, 30)").arg(QString::fromLatin1(t)));
    kv::DataSet& it = *venda->cdsItem;
    it.append();
    it.setValue(QStringLiteral("ID"), 500);
    it.setValue(QStringLiteral("QTD"), 5.0);
    it.setValue(QStringLiteral("VALOR"), 6.0);
    it.setValue(QStringLiteral("VL_TOTAL_PROD"), 30.0);
    // The discount must reach the fueling too: its net total goes from 30.00 to 29.00.
    it.setValue(QStringLiteral("DESCONTO"), 1.0);
    it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
    it.setValue(QStringLiteral("SEQ_ABAST"), QStringLiteral("41"));
    it.post();
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        const auto r = d->Conexoes().Conexao.rows(
            QStringLiteral("select CUPOM, DESCONTO, TOTAL_LIQUIDO from %1 where ID = 41").arg(QString::fromLatin1(t)));
        ASSERT_EQ(r.size(), 1u);
        // The mark written to CUPOM is the fueling's own number from SEQ_ABAST, not the number of
        // the sale's coupon.
        EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("41")) << t;
        EXPECT_DOUBLE_EQ(r[0].value(1).toDouble(), 1.0) << t;
        EXPECT_DOUBLE_EQ(r[0].value(2).toDouble(), 29.0) << t;
    }
}

namespace {

struct ClienteFalso : IIdentificaCliente {
    // One answer per time the dialog is shown, taken from the front. An empty queue means that the
    // operator closed the dialog without OK.
    std::deque<TDadosCliente> respostas;
    TDadosCliente atual;
    int mostrado = 0;
    ClienteFalso() { kv::venda::registrarIdentificaCliente(this); }
    ~ClienteFalso() override { kv::venda::registrarIdentificaCliente(nullptr); }
    bool Identificar() override
    {
        // Counted before the queue is looked at, so a dialog that was closed without an answer
        // counts as shown.
        ++mostrado;
        if (respostas.empty())
            return false;
        atual = respostas.front();
        respostas.pop_front();
        return true;
    }
    TDadosCliente Dados() const override { return atual; }
    void LimparCampos() override { atual = {}; }
};

struct PagamentoFalso : IPagamentoVenda {
    // The sign matters to the caller: a negative value leads to a discount of that size.
    double diferenca = 0;
    QStringList chamadas;
    PagamentoFalso() { kv::venda::registrarPagamento(this); }
    ~PagamentoFalso() override { kv::venda::registrarPagamento(nullptr); }
    double RetornaDescontoAcrescimo(int id) override
    {
        chamadas << QStringLiteral("Tabela %1").arg(id);
        return diferenca;
    }
    void GeraAcrescimo(const QString& v, const QString& t, int l) override
    {
        chamadas << QStringLiteral("Acrescimo %1 %2 %3").arg(v, t).arg(l);
    }
    void GeraDesconto(const QString& v, const QString& t, int l) override
    {
        chamadas << QStringLiteral("Desconto %1 %2 %3").arg(v, t).arg(l);
    }
};

// The plate has a hyphen and the city code is text on purpose, because the coupon stores the plate
// without the hyphen and the code as a number.
TDadosCliente cliente(int id, const char* doc, const char* nome)
{
    TDadosCliente c;
    c.ID_CLIENTE = id;
    c.CPF_CNPJ = QString::fromLatin1(doc);
    c.NOME = QString::fromLatin1(nome);
    c.CIDADE = QStringLiteral("CAMPINAS");
    c.CODMUN = QStringLiteral("3509502");
    c.PLACA = QStringLiteral("ABC-1234");
    c.HODOMETRO = QStringLiteral("12000");
    return c;
}

} // namespace

TEST_F(EntradaFixture, CustomerIdentifiedAtTheFirstItemGoesIntoTheNewCoupon)
{
    ClienteFalso dialogo;
    PagamentoFalso pagamento;
    pagamento.diferenca = -2;
    // Makes Vender show the dialog at every item, not just the first, which the later steps of
    // this test depend on.
    par.IdentCliente = true;
    dialogo.respostas.push_back(cliente(7, "12345678909", "MARIA"));
    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    EXPECT_EQ(cupomColuna(1, "NOME").toString(), QStringLiteral("MARIA"));
    EXPECT_EQ(cupomColuna(1, "CPF_CNPJ").toString(), QStringLiteral("12345678909"));
    EXPECT_EQ(cupomColuna(1, "ID_CLIENTE").toInt(), 7);
    EXPECT_EQ(cupomColuna(1, "CODMUN").toInt(), 3509502);
    EXPECT_EQ(cupomColuna(1, "PLACA").toString(), QStringLiteral("ABC1234"));
    // The customer's price table is asked first, and its -2 becomes a discount of "2,00": the sign
    // chooses the method and only the size is passed on.
    EXPECT_EQ(pagamento.chamadas, (QStringList{QStringLiteral("Tabela 7"), QStringLiteral("Desconto 2,00 $ 1")}));
    // The dialog's fields are emptied once they have been used, so the next customer does not
    // start from MARIA's data.
    EXPECT_TRUE(dialogo.atual.Vazio());

    // Identified again at a later item: the open coupon is updated.
    dialogo.respostas.push_back(cliente(8, "98765432100", "JOSE"));
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    EXPECT_EQ(dialogo.mostrado, 2);
    EXPECT_EQ(cupomColuna(1, "NOME").toString(), QStringLiteral("JOSE"));
    // Identifying another customer rewrites the row of the open coupon; a second row would mean
    // that another number had been drawn.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CF_CUPOM")), 1);

    // Dialog closed without OK: the coupon keeps its customer.
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    EXPECT_EQ(cupomColuna(1, "NOME").toString(), QStringLiteral("JOSE"));
}

TEST_F(EntradaFixture, VariantsPriceTablesAndTheWholesaleSwitch)
{
    // Sold by variant and typed by its own code: the variant is asked.
    std::optional<QString> escolha = QStringLiteral("300-VM");
    int perguntas = 0;
    entrada->EscolherGrade = [&](int id) {
        EXPECT_EQ(id, 300);
        ++perguntas;
        return escolha;
    };
    ASSERT_EQ(entrada->Vender(QStringLiteral("300")), Resultado::Adicionado);
    kv::DataSet& it = *venda->cdsItem;
    EXPECT_EQ(it.value(0, QStringLiteral("ID_GRADE")).toString(), QStringLiteral("300-VM"));
    EXPECT_EQ(it.value(0, QStringLiteral("DESCRICAO_ADIC")).toString(), QStringLiteral("VERMELHA"));
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("VALOR")).toDouble(), 50.0);
    escolha.reset();
    // No variant chosen: nothing is sold and Selecionar is returned, so the bar code sale that
    // follows lands in row 1.
    EXPECT_EQ(entrada->Vender(QStringLiteral("300")), Resultado::Selecionar);
    // By the variant's bar code: no question, the variant's price.
    ASSERT_EQ(entrada->Vender(QStringLiteral("7890000000300")), Resultado::Adicionado);
    // Only the two entries of 300 asked. A code that already names the variant must not interrupt
    // the operator.
    EXPECT_EQ(perguntas, 2);
    // This variant has a price of its own, 55.00. The red one above has none and was sold at the
    // product's 50.00.
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("VALOR")).toDouble(), 55.0);

    // Wholesale: the wholesale price, or retail where there is none.
    venda->LimparVenda();
    entrada->Atacado = true;
    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    ASSERT_EQ(entrada->Vender(QStringLiteral("200")), Resultado::Adicionado);
    // Product 123 has a wholesale price of 2.50 and product 200 has none, so it keeps its 20.00;
    // together they make the 22.50 below.
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("VALOR")).toDouble(), 2.50);
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("VALOR")).toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(venda->FSubTotal, 22.50);
    // Kitchen item: flagged for the kitchen ticket, service tax rate.
    ASSERT_EQ(entrada->Vender(QStringLiteral("800")), Resultado::Adicionado);
    EXPECT_EQ(it.value(2, QStringLiteral("FLAG_COZINHA")).toString(), QStringLiteral("S"));
    EXPECT_DOUBLE_EQ(it.value(2, QStringLiteral("ALIQUOTA")).toDouble(), 5.0);

    // Back to retail: every live row is re-priced, the totals follow.
    entrada->Atacado = false;
    // The flag has to be set first: this call prices the rows by the flag's present value and does
    // not turn it round. The total becomes 3.00 + 20.00 + 2.00 = 25.00.
    entrada->AlternarPrecoAtacado();
    EXPECT_DOUBLE_EQ(it.value(0, QStringLiteral("VALOR")).toDouble(), 3.00);
    EXPECT_DOUBLE_EQ(it.value(1, QStringLiteral("VALOR")).toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(it.value(2, QStringLiteral("VALOR")).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(venda->FSubTotal, 25.0);
}

TEST_F(EntradaFixture, SalespersonIsChosenOnceOrTakenFromTheOperator)
{
    par.SenhaVendedor = true;
    // Starts empty, which is the operator leaving the choice without picking anyone; the first
    // sale is then refused.
    std::optional<std::pair<int, QString>> escolhido;
    int perguntas = 0;
    entrada->EscolherVendedor = [&] {
        ++perguntas;
        return escolhido;
    };
    QString rotulo;
    entrada->OnVendedor = [&](const QString& t) { rotulo = t; };
    EXPECT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Manter);
    EXPECT_EQ(op.lastText(), QStringLiteral("Favor informar o vendedor."));
    escolhido = std::make_pair(5, QStringLiteral("ANA"));
    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    // One question for the refused sale and one for the next. The third sale uses the salesperson
    // already chosen.
    EXPECT_EQ(perguntas, 2);
    EXPECT_EQ(rotulo, QStringLiteral("(F4) VENDEDOR: ANA"));
    EXPECT_EQ(venda->cdsItem->value(1, QStringLiteral("ID_VENDEDOR")).toInt(), 5);

    // Without passwords the operator's own salesperson is taken.
    venda->LimparVenda();
    par.SenhaVendedor = false;
    exec(QStringLiteral("insert into VENDEDOR (ID, NOME) values (9, 'CARLOS')"));
    // Links the operator to salesperson 9. The card row added next supplies the tag that goes into
    // the item beside the salesperson's number.
    exec(QStringLiteral("update USUARIO set ID_VENDEDOR = 9 where ID = 2"));
    exec(QStringLiteral("insert into CARTAO_ID (ID_VENDEDOR, IDENTFID) values (9, 'TAG-9')"));
    ASSERT_EQ(entrada->Vender(QStringLiteral("123")), Resultado::Adicionado);
    EXPECT_EQ(rotulo, QStringLiteral("(F4) VENDEDOR: CARLOS"));
    EXPECT_EQ(venda->cdsItem->value(0, QStringLiteral("ID_VENDEDOR")).toInt(), 9);
    EXPECT_EQ(venda->cdsItem->value(0, QStringLiteral("IDF_VENDEDOR")).toString(), QStringLiteral("TAG-9"));
}

TEST_F(EntradaFixture, ItemListPanelsShowEachItemAndMarkTheCancelledOnes)
{
    ASSERT_EQ(entrada->Vender(QStringLiteral("7890000000300")), Resultado::Adicionado);
    entrada->Qtd = 2;
    ASSERT_EQ(entrada->Vender(QStringLiteral("124")), Resultado::Adicionado);
    kv::DataSet& it = *venda->cdsItem;
    // Record numbers start at 0 here, so this selects the second item, MILHO.
    it.setRecNo(1);
    it.edit();
    it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    // The cancelled row stays in the dataset and is posted like any other change, and posting it
    // is what brings the subtotal up to date.
    it.post();
    const auto a = TEntradaItem::PainelItem(it, 0);
    EXPECT_EQ(a.LabelSeq, QStringLiteral("1"));
    EXPECT_EQ(a.LabelIDProd, QStringLiteral("300"));
    // The product's description and the variant's, joined by a space.
    EXPECT_EQ(a.LabelDescProd, QStringLiteral("CAMISA AZUL"));
    EXPECT_EQ(a.LabelPUnitario, QStringLiteral("R$ 55,00"));
    EXPECT_EQ(a.LabelPQTD, QStringLiteral("1,00"));
    EXPECT_EQ(a.LabelPTotal, QStringLiteral("R$ 55,00"));
    EXPECT_FALSE(a.cancelado);
    const auto b = TEntradaItem::PainelItem(it, 1);
    EXPECT_TRUE(b.cancelado);
    // The trailing space belongs to the expected text: this product has no variant, so nothing
    // follows the separator.
    EXPECT_EQ(b.LabelDescProd, QStringLiteral("Canc. MILHO "));
    // The panel still shows what the cancelled item was worth, 2 x 3.00, while the subtotal below
    // leaves it out: 55.00 and not 61.00.
    EXPECT_EQ(b.LabelPTotal, QStringLiteral("R$ 6,00"));
    EXPECT_DOUBLE_EQ(venda->FSubTotal, 55.0);
}
