// Lookups over a store of each engine: typed filter texts (quotes, wildcards,
// accents) reach the statements as plain text, the available balance, the
// medicine table beside the store's products, and the non-fiscal sale's
// cancellation as one transaction.
#include "backoffice/ConsultaClienteStore.h"
#include "backoffice/ConsultaPrecoStore.h"
#include "backoffice/MedicamentoStore.h"
#include "backoffice/VendaNaoFiscalStore.h"
#include "db/StoreSchema.h"
#include "platform/Texto.h"
#include "support/DbTestSupport.h"

#include <set>

namespace {
// Gathers the ID column into a set, so a comparison depends on which rows came back and not on
// their order or on an ID being repeated. Tests that care about order compare vectors or string
// lists instead.
std::set<int> ids(const std::vector<QSqlRecord>& linhas)
{
    std::set<int> r;
    for (const QSqlRecord& l : linhas)
        r.insert(l.value(S("ID")).toInt());
    return r;
}
} // namespace

// Seeds customers and products in which each special character has a near miss. POSTO_A sits
// beside POSTOXA and COPO_200ML beside COPOX200ML, so a '_' treated as a wildcard would return one
// ID too many and fail the set comparison.
class ConsultaFiltros : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // GTEST_SKIP and fatal assertions return just from the function they are in, so the base
        // SetUp can come back with no usable database. Without this test the schema would be
        // applied through it anyway.
        if (IsSkipped() || HasFatalFailure())
            return;
        kv::storedb::applyStoreSchema(db());
        // A null inativo becomes SQL NULL, which has to count as active, as 'N' does. IDs 6 and 7
        // share the name D'AVILA and the 123 prefix with ID 1, but one is inactive and the other
        // is of kind 2, so they must stay out of every result.
        const struct {
            int id;
            const char* nome;
            const char* doc;
            int tipo;
            const char* inativo;
        } clientes[] = {
            {1, "D'AVILA COMERCIO", "12345678901", 1, nullptr},
            {2, "100% POSTO LTDA", "12399999999", 4, "N"},
            {3, "JOSÉ DA CONCEIÇÃO", "98765432100", 5, nullptr},
            {4, "POSTO_A LTDA", "45612300000", 7, nullptr},
            {5, "POSTOXA LTDA", "45699900000", 1, nullptr},
            {6, "D'AVILA INATIVO", "12300000000", 1, "S"},
            {7, "D'AVILA BANCO", "12311111111", 2, nullptr},
        };
        // Values are bound, so the quote in D'AVILA needs no escaping here. Names go through
        // fromUtf8 because accented letters take several bytes in the source; the digit strings
        // are plain ASCII. An empty QVariant binds as NULL.
        for (const auto& c : clientes)
            db().execute(S("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD, INATIVO) values (:i, :n, :d, :t, :x)"),
                         {{S("i"), c.id}, {S("n"), QString::fromUtf8(c.nome)}, {S("d"), QString::fromLatin1(c.doc)},
                          {S("t"), c.tipo}, {S("x"), c.inativo ? QVariant(QString::fromLatin1(c.inativo)) : QVariant()}});
        // The codes overlap on purpose: 42 is both a product ID and the start of product 14's EAN
        // 42000, while no EAN starts with 13. The bar code cases depend on both facts, so a new
        // row here must not disturb them.
        const struct {
            int id;
            const char* descricao;
            const char* ean;
            const char* inativo;
        } produtos[] = {
            {10, "DIPIRONA 50% GOTAS", "7891000100103", nullptr},
            {11, "ÁGUA SANITÁRIA 1L", "7891000200207", nullptr},
            {12, "COPO_200ML", "7892000000001", nullptr},
            {13, "COPOX200ML", "7893000000002", nullptr},
            {14, "MOLHO D'ITALIA", "42000", nullptr},
            {42, "PRODUTO QUARENTA E DOIS", "1234", nullptr},
            {15, "DIPIRONA INATIVA", "7891000300301", "S"},
        };
        // Price 2 and stock 5 are the same for all products. The company price test expects
        // exactly this pair wherever the product's own values apply.
        for (const auto& p : produtos)
            db().execute(S("insert into PRODUTOS (ID, DESCRICAO, EAN, VALOR_VENDA, ESTOQUE, INATIVO) values (:i, :d, :e, 2, 5, :x)"),
                         {{S("i"), p.id}, {S("d"), QString::fromUtf8(p.descricao)}, {S("e"), QString::fromLatin1(p.ean)},
                          {S("x"), p.inativo ? QVariant(QString::fromLatin1(p.inativo)) : QVariant()}});
    }
};

TEST_P(ConsultaFiltros, CustomerTypedTextsMatchOnlyThemselves)
{
    TConsultaClienteStore s(db());
    // Prefix 123 fits the documents of IDs 1, 2, 6 and 7, and the inactive and kind rules cut that
    // to {1, 2}. If '%' worked as a wildcard, "1%" would return those two as well; as text it is
    // found in no document, so the set is empty. Two empty filters list all active customers of
    // the accepted kinds.
    const struct {
        const char* cpf;
        const char* nome;
        std::set<int> esperado;
    } casos[] = {
        {"", "", {1, 2, 3, 4, 5}},
        {"123", "", {1, 2}},          // begins with, active customer kinds only
        {"1%", "", {}},               // a percent sign is not a wildcard
        {"_2", "", {}},
        {"", "D'AVILA", {1}},         // a quote is text
        {"", "100%", {2}},
        {"", "%", {2}},
        {"", "POSTO_A", {4}},         // '_' does not match the X of POSTOXA
        {"", "CONCEIÇÃO", {3}},
        {"", "DA CONC", {3}},         // contains
        {"", "' OR 1=1 --", {}},
        {"", "[A-Z]", {}},
        {"", "\\", {}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the streamed
    // texts tell which case failed.
    for (const auto& c : casos)
        EXPECT_EQ(ids(s.Filtrar(QString::fromUtf8(c.cpf), QString::fromUtf8(c.nome))), c.esperado)
            << c.cpf << " / " << c.nome;
}

TEST_P(ConsultaFiltros, AvailableBalanceIsLimitLessOpenReceivables)
{
    // Customer 1 gets a limit and a price table number that has no row yet; the other customers
    // keep a NULL limit.
    db().execute(S("update CLIENTES set LIMITE = 1000, TABELA = 9 where ID = 1"));
    int handle = 1;
    // Customer 1's balances are 250, 0 and -30. Just the positive one reduces the limit: 1000 -
    // 250 = 750, whereas summing all three would give 780. Handles run from 1 to 4 through the
    // counter so that the keys stay distinct.
    for (const auto& [cliente, saldo] : {std::pair{1, 250.0}, {1, 0.0}, {1, -30.0}, {2, 100.0}})
        db().execute(S("insert into TNOTADUPLICATA (HANDLE, FK_CLIENTE, SALDO) values (:h, :c, :s)"),
                     {{S("h"), handle++}, {S("c"), cliente}, {S("s"), saldo}});
    TConsultaClienteStore s(db());
    const auto linhas = s.Filtrar({}, {});
    std::map<int, double> saldo;
    for (const QSqlRecord& l : linhas)
        saldo[l.value(S("ID")).toInt()] = l.value(S("SALDODISP")).toDouble();
    EXPECT_DOUBLE_EQ(saldo[1], 750);
    // A NULL limit counts as 0, so 0 - 100 = -100. The balance is neither NULL nor cut off at
    // zero.
    EXPECT_DOUBLE_EQ(saldo[2], -100); // no limit, open receivables
    EXPECT_DOUBLE_EQ(saldo[3], 0);
    // Table 9 does not exist: no label for it.
    EXPECT_FALSE(s.TabelaPreco(9).has_value());
    // An empty QVariant stands for a customer whose TABELA is NULL; the lookup must give no label
    // rather than fail.
    EXPECT_FALSE(s.TabelaPreco(QVariant()).has_value());
    // The row is added after the same store object has already missed it, so the lookup may not
    // remember an earlier miss. value_or keeps a missing label an ordinary test failure instead of
    // reading an empty optional.
    db().execute(S("insert into TABELA_PRECO (ID, DESCRICAO) values (9, 'FROTA')"));
    EXPECT_EQ(s.TabelaPreco(9).value_or(QString()), S("FROTA"));
}

TEST_P(ConsultaFiltros, ProductTypedTextsMatchOnlyThemselves)
{
    // The second argument is the company whose PRODUTOS_EMPRESA rows apply. None exist in this
    // test, so it has no effect on the matches.
    TConsultaPrecoStore s(db(), 1);
    // A bar code search tries EAN prefixes first and takes the text as a product ID when no EAN
    // fits. "12" therefore finds product 42 through EAN 1234 although product 12 exists, and "13"
    // falls through to ID 13. "1 or 1=1" is not a number, so the fallback must not read its
    // leading 1 as an ID.
    const struct {
        bool barras;
        const char* texto;
        std::set<int> esperado;
    } casos[] = {
        {false, "50%", {10}},
        {false, "%", {10}},
        {false, "COPO_", {12}},
        {false, "D'ITALIA", {14}},
        {false, "ÁGUA", {11}},
        {false, "DIPIRONA", {10}},     // not the inactive one
        {false, "' OR ''='", {}},
        {true, "789100", {10, 11}},    // bar codes beginning with the text
        {true, "42", {14}},            // a bar code begins with 42: that one, not product 42
        {true, "1234", {42}},
        {true, "999", {}},
        {true, "12", {42}},            // ean 1234 begins with 12
        {true, "13", {13}},            // no bar code: the product whose code it is
        {true, "%", {}},
        {true, "1 or 1=1", {}},
    };
    // The barras flag picks the method under test; both take the typed text unchanged, with no
    // quoting or trimming by the caller.
    for (const auto& c : casos) {
        const QString t = QString::fromUtf8(c.texto);
        EXPECT_EQ(ids(c.barras ? s.PorBarras(t) : s.PorDescricao(t)), c.esperado) << c.texto;
    }
}

TEST_P(ConsultaFiltros, CompanyPriceAndStockWhenTheCompanyPriceIsSet)
{
    // Three situations for company 1: product 10 has its own company price, product 11 has a
    // company row with price 0, and product 12 has a row for company 2 alone.
    db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, ESTOQUE) values (10, 1, 3.5, 70)"));
    db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, ESTOQUE) values (11, 1, 0, 80)"));
    db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, ESTOQUE) values (12, 2, 9, 90)"));
    TConsultaPrecoStore s(db(), 1);
    std::map<int, std::pair<double, double>> v;
    for (const QSqlRecord& l : s.Todos())
        v[l.value(S("ID")).toInt()] = {l.value(S("VALOR_VENDA")).toDouble(), l.value(S("ESTOQUE")).toDouble()};
    // Seven products less the inactive one. The size is checked before the lookups below because
    // operator[] would add missing keys and change it.
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(v[10], std::make_pair(3.5, 70.0));
    // Price and stock switch together: with a company price of 0, the company stock of 80 is
    // ignored as well and the pair falls back to 2 and 5.
    EXPECT_EQ(v[11], std::make_pair(2.0, 5.0)); // company price 0: the product's own
    EXPECT_EQ(v[12], std::make_pair(2.0, 5.0)); // another company's row
    // The result tells whether a product was updated: 1 for an existing ID, 0 for one that no
    // product has. An unknown ID is not an error.
    EXPECT_EQ(s.DefinirEan(10, S("7891000100110")), 1);
    EXPECT_EQ(s.DefinirEan(999, S("7891000100110")), 0);
}

// TEST_P bodies run only for an instantiated suite, so each fixture here needs its own line like
// this one.
KV_INSTANTIATE_STORE_TEST(ConsultaFiltros);

// ---- medicines ---------------------------------------------------------------------

class Medicamentos : public kvtest::StoreTest {
protected:
    // Rows meet by EAN. Product 10 and product 12 have a row in ABCFARMA, product 11 has none, and
    // the table's third EAN belongs to no product, which covers both sides of the join and the
    // overlap.
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kv::storedb::applyStoreSchema(db());
        db().execute(S("insert into GRUPOS (CODIGO, DESCRICAO) values (3, 'ANALGESICOS')"));
        db().execute(S("insert into GRUPOSGERAL (ID, DESCRICAO) values (1, 'MEDICAMENTOS')"));
        db().execute(S("insert into PRODUTOS (ID, DESCRICAO, EAN, ID_GRUPO, ID_GRUPO_GERAL) values "
                       "(10, 'DIPIRONA 500MG 10CP', '7896000000011', 3, 1)"));
        db().execute(S("insert into PRODUTOS (ID, DESCRICAO, EAN, ID_GRUPO) values (11, 'ESCOVA DENTAL', '7896000000028', 3)"));
        db().execute(S("insert into PRODUTOS (ID, DESCRICAO, EAN) values (12, 'PARACETAMOL 750 GENERICO', '7896000000035')"));
        // Costs: this company and another one.
        db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, VALOR_CUSTO, ESTOQUE) values "
                       "(10, 2, 99, 50, 1)"));
        db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, VALOR_CUSTO, ESTOQUE) values "
                       "(10, 1, 10, 4, 30)"));
        // A cost of 0 would be the divisor of the margin, so this row exercises the case where no
        // margin can be computed.
        db().execute(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, VALOR_CUSTO, ESTOQUE) values "
                       "(12, 1, 8, 0, 12)"));
        const struct {
            const char* ean;
            const char* nome;
            const char* composicao;
            const char* fabricante;
            const char* tipo;
        } tabela[] = {
            {"7896000000011", "DIPIRONA SODICA", "DIPIRONA MONOIDRATADA", "LAB A", "REFERENCIA"},
            {"7896000000035", "PARACETAMOL", "PARACETAMOL", "", "GENERICO"},
            {"7896000000042", "AMOXICILINA", "AMOXICILINA TRI-HIDRATADA", "LAB C", "GENERICO"},
        };
        // DESCRICAO is the name with " CX" added, which lets a test tell it from NOME. PF_18 and
        // PMC_18 are the same on every row and are not checked by these tests.
        for (const auto& t : tabela)
            db().execute(S("insert into ABCFARMA (EAN, NOME, DESCRICAO, COMPOSICAO, NOME_FABRICANTE, DESCRICAO_TIPO_PRODUTO, "
                           "PF_18, PMC_18) values (:e, :n, :d, :c, :f, :t, 7, 12)"),
                         {{S("e"), QString::fromLatin1(t.ean)}, {S("n"), QString::fromLatin1(t.nome)},
                          {S("d"), QString::fromLatin1(t.nome) + S(" CX")}, {S("c"), QString::fromLatin1(t.composicao)},
                          {S("f"), QString::fromLatin1(t.fabricante)}, {S("t"), QString::fromLatin1(t.tipo)}});
    }
};

TEST_P(Medicamentos, TableAndStoreProductsSideBySide)
{
    TMedicamentoStore s(db(), 1);
    const auto todos = s.Pesquisar({}, {}, false);
    // Three table rows and three products make six, and two pairs merge by EAN, leaving four. The
    // assertion is fatal because the lookups by name below make little sense on a wrong row set.
    ASSERT_EQ(todos.size(), 4u); // three table rows, one product no table row names
    std::map<QString, QSqlRecord> porNome;
    // VNOME is the table's NOME where there is a table row, otherwise the product's description,
    // so it serves as a key on both sides.
    for (const QSqlRecord& r : todos)
        porNome[r.value(S("VNOME")).toString()] = r;
    const QSqlRecord dip = porNome[S("DIPIRONA SODICA")];
    EXPECT_EQ(dip.value(S("ID")).toInt(), 10);
    EXPECT_DOUBLE_EQ(dip.value(S("VALOR_VENDA")).toDouble(), 10); // this company's price, not the other's
    // Margin is profit over cost as a percentage: (10 - 4) / 4 * 100 = 150. Company 2's figures
    // would give 98 instead.
    EXPECT_DOUBLE_EQ(dip.value(S("MARGEM")).toDouble(), 150);
    EXPECT_DOUBLE_EQ(dip.value(S("ESTOQUE")).toDouble(), 30);
    // Product 10 has both a group, ANALGESICOS, and a general group, MEDICAMENTOS; the general one
    // is shown here. VGRUPO is a different column and takes the maker when there is one.
    EXPECT_EQ(dip.value(S("DESC_GRUPO")).toString(), S("MEDICAMENTOS"));
    EXPECT_EQ(dip.value(S("VGRUPO")).toString(), S("LAB A"));
    EXPECT_EQ(dip.value(S("DESCRICAO_1")).toString(), S("DIPIRONA SODICA CX"));
    // A generic without cost: margin 0; no maker: the category.
    EXPECT_DOUBLE_EQ(porNome[S("PARACETAMOL")].value(S("MARGEM")).toDouble(), 0);
    EXPECT_EQ(porNome[S("PARACETAMOL")].value(S("DESCRICAO_TIPO_PRODUTO")).toString(), S("GENERICO"));
    // Only in the table: no product.
    EXPECT_TRUE(porNome[S("AMOXICILINA")].value(S("ID")).isNull());
    // Only in the store: named by its description, grouped by its category.
    EXPECT_EQ(porNome[S("ESCOVA DENTAL")].value(S("ID")).toInt(), 11);
    EXPECT_EQ(porNome[S("ESCOVA DENTAL")].value(S("VGRUPO")).toString(), S("ANALGESICOS"));
}

TEST_P(Medicamentos, SearchesAndTheCostOfThisCompany)
{
    TMedicamentoStore s(db(), 1);
    // With principio set, the text is matched against the start of the composition. "AMOXICILINA
    // TRI" appears there and not in the name, while "TRI" occurs further in and finds nothing. A
    // '%' acting as a wildcard would list everything.
    const struct {
        const char* barras;
        const char* texto;
        bool principio;
        std::vector<const char*> nomes; // VNOME, in order
    } casos[] = {
        {"7896000000011", "", false, {"DIPIRONA SODICA"}},  // table and product: one joined row
        {"7896000000028", "", false, {"ESCOVA DENTAL"}},    // product bar code only
        {"7896000000042", "", false, {"AMOXICILINA"}},
        {"", "PARA", false, {"PARACETAMOL"}},
        {"", "ESCOVA", false, {"ESCOVA DENTAL"}},            // product description
        {"", "AMOXICILINA TRI", true, {"AMOXICILINA"}},
        {"", "TRI", true, {}},                               // composition begins with
        {"", "%", false, {}},
        {"", "D'", false, {}},
    };
    for (const auto& c : casos) {
        // Vectors keep order and repeats, unlike ids(). A medicine present in both tables but
        // returned twice, once from each side, would fail here.
        std::vector<QString> obtidos, esperados;
        for (const QSqlRecord& r : s.Pesquisar(QString::fromLatin1(c.barras), QString::fromLatin1(c.texto), c.principio))
            obtidos.push_back(r.value(S("VNOME")).toString());
        for (const char* n : c.nomes)
            esperados.push_back(QString::fromLatin1(n));
        EXPECT_EQ(obtidos, esperados) << c.barras << c.texto;
    }
    EXPECT_DOUBLE_EQ(s.Custo(10), 4); // not the other company's 50
    // Product 11 has no PRODUTOS_EMPRESA row at all, and its cost is reported as 0 rather than as
    // an error.
    EXPECT_DOUBLE_EQ(s.Custo(11), 0);
    EXPECT_DOUBLE_EQ(TMedicamentoStore(db(), 2).Custo(10), 50);
}

KV_INSTANTIATE_STORE_TEST(Medicamentos);

// ---- non-fiscal sale cancellation --------------------------------------------------

class CancelamentoNaoFiscal : public kvtest::StoreTest {
protected:
    // A sale is identified by COO together with this station serial; the store under test is built
    // with the same value.
    const QString serie = S("EST-1");
    void SetUp() override
    {
        StoreTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kv::storedb::applyStoreSchema(db());
        db().execute(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL, ID_CAIXA) values (7, :s, :d, 'S', 3)"),
                     {{S("s"), serie}, {S("d"), QDate(2026, 12, 16)}});
        // The same COO on another station is another sale.
        db().execute(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL, ID_CAIXA) values (7, 'EST-2', :d, 'S', 3)"),
                     {{S("d"), QDate(2026, 12, 16)}});
        // Item 2 has NULL flags, which must be read as neither calibration nor cancelled. Item 3
        // is a calibration, so its fueling 103 is not released. Item 4 names no fueling. With 10
        // per item the sale totals 40, the amount of the payment and the receivable.
        const struct {
            int item;
            const char* seq;
            const char* afericao;
            const char* cancelado;
        } itens[] = {{1, "101", "N", "N"}, {2, "102", nullptr, nullptr}, {3, "103", "S", "N"}, {4, "", "N", "N"}};
        for (const auto& i : itens)
            db().execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, SEQ_ABAST, FLAG_AFERICAO, CANCELADO, VALOR_LIQ) "
                           "values (7, :s, :i, :q, :a, :c, 10)"),
                         {{S("s"), serie}, {S("i"), i.item}, {S("q"), QString::fromLatin1(i.seq)},
                          {S("a"), i.afericao ? QVariant(QString::fromLatin1(i.afericao)) : QVariant()},
                          {S("c"), i.cancelado ? QVariant(QString::fromLatin1(i.cancelado)) : QVariant()}});
        // VALOR_LIQ is left out, so this sale has an item but a NULL total, which the listing test
        // relies on.
        db().execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, CANCELADO) values (7, 'EST-2', 1, 'N')"));
        // A table name cannot be a bound parameter, so it is put in with arg(); the ID is still
        // bound. CUPOM '7' with CUPOM_SN 1 marks a fueling as taken by the sale.
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            for (int id : {101, 102, 103})
                db().execute(S("insert into %1 (ID, NRBICO, CUPOM, CUPOM_SN) values (:id, '01', '7', 1)").arg(QLatin1String(t)),
                             {{S("id"), id}});
        db().execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO) values (7, :s, 1, 40, 'N')"),
                     {{S("s"), serie}});
        db().execute(S("insert into TNOTADUPLICATA (HANDLE, N_CUPOM, SERIAL, SALDO) values (1, 7, :s, 40)"), {{S("s"), serie}});
        db().execute(S("insert into TNOTADUPLICATA (HANDLE, N_CUPOM, SERIAL, SALDO) values (2, 7, 'EST-2', 40)"));
        // The order is tied to the sale by COO and SERIAL. One bound date fills both DATA_PAG and
        // DATA_EMISSAO.
        db().execute(S("insert into CC_PEDIDO (ID, TIPO_PEDIDO, COO, SERIAL, DATA_PAG, DATA_EMISSAO) values (5, 'P', 7, :s, :d, :d)"),
                     {{S("s"), serie}, {S("d"), QDateTime(QDate(2026, 12, 16), QTime(9, 0))}});
        db().execute(S("insert into cc_pedido_fpg (ID, TIPO_PEDIDO, ITEM, VALOR) values (5, 'P', 1, 40)"));
    }
    // Every row the cancellation may touch, as text.
    QStringList estado()
    {
        QStringList r;
        // Each query is ordered because the results are compared as lists and SQL promises no row
        // order otherwise. A table added to the cancellation needs a query here, or its changes go
        // unnoticed by both tests that use this snapshot.
        const char* consultas[] = {
            "select COO, SERIAL, CANCELADO from CF_CUPOM order by COO, SERIAL",
            "select COO, SERIAL, ITEM, CANCELADO from CF_CUPOM_ITEM order by COO, SERIAL, ITEM",
            "select ID, CUPOM, CUPOM_SN from BICOSABAST order by ID",
            "select ID, CUPOM, CUPOM_SN from BICOSABASTHIST order by ID",
            "select COO, SERIAL, CANCELADO from CF_CUPOM_FPG order by ID",
            "select HANDLE from TNOTADUPLICATA order by HANDLE",
            "select ID, COO, SERIAL, DATA_PAG from CC_PEDIDO order by ID",
            "select ID, ITEM from cc_pedido_fpg order by ID, ITEM"};
        for (const char* q : consultas)
            for (const QSqlRecord& l : db().rows(QString::fromLatin1(q))) {
                QStringList c;
                // A NULL turned to text would look like an empty string or a zero, so it is
                // written out as "null" to keep the two apart.
                for (int i = 0; i < l.count(); ++i)
                    c << (l.isNull(i) ? S("null") : l.value(i).toString());
                // The label is the first word after " from ", so a row reads like "TNOTADUPLICATA:
                // 2" and equal values from different tables stay distinct.
                r << QString::fromLatin1(q).section(S(" from "), 1).section(u' ', 0, 0) + S(": ") + c.join(u'|');
            }
        return r;
    }
};

TEST_P(CancelamentoNaoFiscal, ReleasesEverythingTheSaleTook)
{
    TVendaNaoFiscalStore s(db(), serie);
    s.Cancelar(7);
    const QStringList e = estado();
    // Lines follow the order of the queries in estado(). Receivable 1 and the order's payment are
    // deleted, so cc_pedido_fpg adds no line. The order itself stays but loses its sale and
    // payment date. Every EST-2 row is unchanged although its COO is also 7.
    const QStringList esperado{
        S("CF_CUPOM: 7|EST-1|S"), S("CF_CUPOM: 7|EST-2|null"),
        S("CF_CUPOM_ITEM: 7|EST-1|1|S"), S("CF_CUPOM_ITEM: 7|EST-1|2|S"), S("CF_CUPOM_ITEM: 7|EST-1|3|S"),
        S("CF_CUPOM_ITEM: 7|EST-1|4|S"), S("CF_CUPOM_ITEM: 7|EST-2|1|N"),
        // Both fuelings pending again in both tables; the calibration stays taken.
        S("BICOSABAST: 101|null|0"), S("BICOSABAST: 102|null|0"), S("BICOSABAST: 103|7|1"),
        S("BICOSABASTHIST: 101|null|0"), S("BICOSABASTHIST: 102|null|0"), S("BICOSABASTHIST: 103|7|1"),
        S("CF_CUPOM_FPG: 7|EST-1|S"),
        S("TNOTADUPLICATA: 2"),
        S("CC_PEDIDO: 5|null|null|null")};
    EXPECT_EQ(e, esperado);
}

TEST_P(CancelamentoNaoFiscal, AFailurePartWayLeavesEverythingAsItWas)
{
    // The failure is placed at four different tables in turn. Since each round must restore the
    // data, the next one starts from the same uncancelled sale; antes is still read afresh to
    // compare within the round.
    for (const char* falha : {"BICOSABASTHIST", "CF_CUPOM_FPG", "TNOTADUPLICATA", "cc_pedido_fpg"}) {
        const QStringList antes = estado();
        TVendaNaoFiscalStore s(db(), serie);
        // The hook receives the name of the table about to be written, and throwing from it stands
        // in for a database error at that step. The comparison is case-sensitive, so the names
        // must be spelled as the store passes them; a name never passed would make EXPECT_THROW
        // fail.
        s.AntesDeGravar = [falha](const QString& tabela) {
            if (tabela == QLatin1String(falha))
                throw kv::db::DbError("falha simulada");
        };
        EXPECT_THROW(s.Cancelar(7), kv::db::DbError) << falha;
        EXPECT_EQ(estado(), antes) << falha;
        // Restored rows do not by themselves show that the transaction ended, and the next round
        // uses the same connection.
        EXPECT_FALSE(db().inTransaction());
    }
}

TEST_P(CancelamentoNaoFiscal, ListingBySituationAndDays)
{
    // A cancelled sale one day earlier, so that the day range and the situation filter can each be
    // seen to drop it.
    db().execute(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL, CANCELADO) values (8, :s, :d, 'S', 'S')"),
                 {{S("s"), serie}, {S("d"), QDate(2026, 12, 15)}});
    db().execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, VALOR_LIQ) values (8, :s, 1, 5)"), {{S("s"), serie}});
    // Without items, or fiscal: never listed.
    db().execute(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL) values (9, :s, :d, 'S')"),
                 {{S("s"), serie}, {S("d"), QDate(2026, 12, 16)}});
    // NAOFISCAL stays NULL here, and the sale does get an item, so being fiscal is the sole reason
    // for leaving it out.
    db().execute(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO) values (10, :s, :d)"),
                 {{S("s"), serie}, {S("d"), QDate(2026, 12, 16)}});
    db().execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, VALOR_LIQ) values (10, :s, 1, 5)"), {{S("s"), serie}});
    TVendaNaoFiscalStore s(db(), serie);
    // Each row becomes COO/total/order, for example "7/40/5". The total is cut at the decimal
    // point because its text may carry decimals. The last day is fixed at the 16th, and sales of
    // that day are included.
    const auto coos = [&](const QDate& de, TVendaNaoFiscalStore::TSituacao sit) {
        QStringList r;
        for (const QSqlRecord& l : s.Listar(de, QDate(2026, 12, 16), sit))
            // Drivers give a NULL number as 0: read the null first.
            r << l.value(S("COO")).toString() + u'/' +
                     (l.isNull(S("TOTALCUPOM")) ? QString() : l.value(S("TOTALCUPOM")).toString().section(u'.', 0, 0)) +
                     u'/' + (l.isNull(S("PEDIDO")) ? QString() : l.value(S("PEDIDO")).toString());
        return r;
    };
    const QDate d15(2026, 12, 15), d16(2026, 12, 16);
    // Item 2 has a NULL CANCELADO and counts; the EST-2 sale has no value.
    EXPECT_EQ(coos(d15, TVendaNaoFiscalStore::sTodos), QStringList({S("8/5/"), S("7/40/5"), S("7//")}));
    EXPECT_EQ(coos(d16, TVendaNaoFiscalStore::sTodos), QStringList({S("7/40/5"), S("7//")}));
    // Both sales numbered 7 have a NULL CANCELADO, which must count as not cancelled; a plain
    // comparison with 'S' in SQL would be neither true nor false for them.
    EXPECT_EQ(coos(d15, TVendaNaoFiscalStore::sNaoCancelados), QStringList({S("7/40/5"), S("7//")}));
    EXPECT_EQ(coos(d15, TVendaNaoFiscalStore::sCancelados), QStringList({S("8/5/")}));
}

KV_INSTANTIATE_STORE_TEST(CancelamentoNaoFiscal);
