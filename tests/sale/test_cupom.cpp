// The coupon in the store, on SQLite and on PostgreSQL: the rows a sale
// writes read back, and coupon numbers drawn by several stations ringing up
// at once.
#include "EntradaFixture.h"

#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "support/DbTestSupport.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlRecord>
#include <cstdio>
#include <set>

using kv::db::Engine;
using Resultado = TEntradaItem::Resultado;

namespace {

// A store of either engine with what ringing up needs: company, cashier,
// terminal, products and the cashier's till open today.
void prepararLoja(kv::db::Connection& c)
{
    // The schema comes first because every insert after it needs its tables. The PERFIL row is
    // given no ID while the user refers to profile 1, so the store has to be fresh.
    kv::storedb::applyStoreSchema(c);
    c.execute(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, 'LOJA')"));
    c.execute(QStringLiteral("insert into PERFIL (DESCRICAO) values ('CAIXA')"));
    c.execute(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) "
                             "values (2, 'CAIXA', 'cx2', 'CAIXA', 1)"));
    c.execute(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
    entradatest::criarProdutos(c);
    // The date is an SQL expression from the connection, pasted in unquoted so that each engine
    // works out its own today. User 2 is the cashier that EstacaoCupom rings up as.
    c.execute(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (2, ") + c.sqlToday() + QStringLiteral(")"));
}

// A station over an open store: the data module's values and item entry.
struct EstacaoCupom {
    // The order of these members matters: cupom is built on venda, and entrada on venda, cupom and
    // par, so each must be declared after what it uses.
    TParametrosVenda par;
    TVenda venda;
    TCupomVenda cupom;
    TEntradaItem entrada;
    EstacaoCupom(Tdm& d, const QString& pasta, const QString& serie)
        : venda(pasta), cupom(venda, d.Conexoes().Conexao, EstacaoVenda(d.Pecas())),
          entrada(venda, cupom, d.Conexoes().Conexao, par, 1, EstacaoVenda(d.Pecas()))
    {
        venda.CriarDataSetsVenda();
        // The serial is stored in the data module, not in this struct, so a second station over
        // the same Tdm would replace it.
        d.Valores().FSerie = serie;
        // Both tables are read here, so prepararLoja must already have filled the store.
        d.Tabelas().CONTRIBUINTE.open(d.Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        d.Tabelas().QryECF.open(d.Conexoes().Conexao, QStringLiteral("select * from ECF"));
        cupom.FIDUsuario = 2;
        entrada.FIDUsuario = 2;
        // The hook captures this, so the object has to stay where it was built: a copy's hook
        // would still call the entrada of the first one.
        venda.cdsItemBeforePost = [this](kv::DataSet& ds) { entrada.cdsItemBeforePost(ds); };
    }
};

// Runs each test on a newly prepared store of the engine given as parameter. When no store is
// available SetUp stops early and d stays null; TearDown still runs then, and resetting empty
// pointers does nothing.
class CupomLojaTest : public ::testing::TestWithParam<Engine> {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<Tdm> d;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        d = std::make_unique<Tdm>(nullptr);
        d->Conexoes().Conexao.open(store->settings());
        prepararLoja(d->Conexoes().Conexao);
    }
    void TearDown() override
    {
        // The data module holds a connection to the store, so it goes before the store does.
        d.reset();
        store.reset();
    }
};

} // namespace

// Rings up three items, cancels the second and checks the stored rows. The live lines come to 20
// and 50 net, which is the coupon's 70; adding back the 5 of discount gives its 75, so the
// cancelled item counts in neither total.
TEST_P(CupomLojaTest, PaidSaleWritesItsLiveItemsNumberedInOrderAndTheCouponTotals)
{
    EstacaoCupom e(*d, st.path(), QStringLiteral("SERIE01"));
    // A value set only here, so finding 4 in ID_DEPOSITO shows that it was carried from the coupon
    // to the line.
    e.cupom.FDeposito = 4;
    ASSERT_EQ(e.entrada.Vender(QStringLiteral("7891234567895")), Resultado::Adicionado);
    ASSERT_EQ(e.entrada.Vender(QStringLiteral("123")), Resultado::Adicionado);
    ASSERT_EQ(e.entrada.Vender(QStringLiteral("7890000000300")), Resultado::Adicionado);
    kv::DataSet& it = *e.venda.cdsItem;
    // Item 2 cancelled, item 3 with its share of a sale discount.
    it.setRecNo(1);
    it.edit();
    it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    it.post();
    // Record numbers count from 0, so 2 is the third item.
    it.setRecNo(2);
    it.edit();
    it.setValue(QStringLiteral("DESCONTO_RAT"), 5.0);
    it.post();
    // The coupon already has its number before SalvarItens is called: it is drawn while items are
    // being rung up.
    ASSERT_EQ(e.venda.FCupom, 1);
    e.cupom.SalvarItens();
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    // Sorting by ITEM fixes which row is which: itens[0] is the first item sold and itens[1] the
    // third.
    const auto itens = d->Conexoes().Conexao.rows(QStringLiteral(
        "select ITEM, ID_PRODUTO, QTD, VALOR, VALOR_LIQ, VL_TOTAL_PROD, DESCONTO_RAT, ID_VENDEDOR, ID_DEPOSITO, "
        "ID_CONTRIBUINTE, STB, ALIQ, ID_GRADE, DESCRICAO_ADIC, CANCELADO, FLAG_AFERICAO, ID_CAIXA, QTD_I, QTD_F, "
        "VL_CUSTO, ECF_CAIXA, ECF_LOJA, UNIDADE, ID_LOTE from CF_CUPOM_ITEM where COO = 1 and SERIAL = 'SERIE01' order "
        "by ITEM"));
    ASSERT_EQ(itens.size(), 2u);
    const QSqlRecord& a = itens[0];
    const QSqlRecord& b = itens[1];
    EXPECT_EQ(a.value(QStringLiteral("ITEM")).toInt(), 1);
    EXPECT_EQ(a.value(QStringLiteral("ID_PRODUTO")).toInt(), 200);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("VALOR_LIQ")).toDouble(), 20.0);
    EXPECT_EQ(a.value(QStringLiteral("STB")).toString(), QStringLiteral("I"));
    EXPECT_EQ(a.value(QStringLiteral("ID_VENDEDOR")).toString(), QStringLiteral("0"));
    EXPECT_EQ(a.value(QStringLiteral("ID_DEPOSITO")).toInt(), 4);
    EXPECT_EQ(a.value(QStringLiteral("ID_CONTRIBUINTE")).toInt(), 1);
    EXPECT_EQ(a.value(QStringLiteral("CANCELADO")).toString(), QStringLiteral("N"));
    EXPECT_EQ(a.value(QStringLiteral("FLAG_AFERICAO")).toString(), QStringLiteral("N"));
    // The till's ID is generated by the store, so the expected value is asked for rather than
    // written out.
    EXPECT_EQ(a.value(QStringLiteral("ID_CAIXA")).toInt(), d->Servicos().GetCaixaAbertoDia(2));
    // The two quantities, 5 and 4, differ by the one unit sold.
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("QTD_I")).toDouble(), 5);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("QTD_F")).toDouble(), 4);
    EXPECT_DOUBLE_EQ(a.value(QStringLiteral("VL_CUSTO")).toDouble(), 1);
    EXPECT_EQ(a.value(QStringLiteral("ECF_CAIXA")).toInt(), 1);
    EXPECT_EQ(a.value(QStringLiteral("ECF_LOJA")).toString(), QStringLiteral("001"));
    EXPECT_EQ(a.value(QStringLiteral("UNIDADE")).toString(), QStringLiteral("UN"));
    EXPECT_TRUE(a.value(QStringLiteral("ID_LOTE")).isNull());
    EXPECT_EQ(b.value(QStringLiteral("ITEM")).toInt(), 2); // running number, not the item's own 3
    EXPECT_EQ(b.value(QStringLiteral("ID_PRODUTO")).toInt(), 300);
    EXPECT_EQ(b.value(QStringLiteral("ID_GRADE")).toString(), QStringLiteral("300-AZ"));
    EXPECT_EQ(b.value(QStringLiteral("DESCRICAO_ADIC")).toString(), QStringLiteral("AZUL"));
    EXPECT_DOUBLE_EQ(b.value(QStringLiteral("DESCONTO_RAT")).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(b.value(QStringLiteral("VALOR_LIQ")).toDouble(), 50.0);
    EXPECT_DOUBLE_EQ(b.value(QStringLiteral("ALIQ")).toDouble(), 18.0);

    // The values are checked by position, from 0 for VALOR to 12 for STATUS, so a change in this
    // column list must be matched in the indexes.
    const auto cupom = d->Conexoes().Conexao.rows(QStringLiteral(
        "select VALOR, DESCONTO, ACRESCIMO, VALOR_LIQUIDO, NOME, CPF_CNPJ, ECF_MODELO, CCF, DATA_MOVIMENTO, DATAHORA, "
        "DATASAIDA, CANCELADO, STATUS from CF_CUPOM where COO = 1 and SERIAL = 'SERIE01'"));
    ASSERT_EQ(cupom.size(), 1u);
    const QSqlRecord& c = cupom[0];
    EXPECT_DOUBLE_EQ(c.value(0).toDouble(), 75.0);
    EXPECT_DOUBLE_EQ(c.value(1).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(c.value(2).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(c.value(3).toDouble(), 70.0);
    // No customer was given for this sale, so the name and the document number are the defaults.
    EXPECT_EQ(c.value(4).toString(), QStringLiteral("CONSUMIDOR"));
    EXPECT_EQ(c.value(5).toString(), QStringLiteral("00000000000"));
    EXPECT_EQ(c.value(6).toString(), QStringLiteral("NÃO FISCAL"));
    EXPECT_EQ(c.value(7).toString(), QStringLiteral("1"));
    EXPECT_TRUE(c.value(8).toDate().isValid());
    // The two times are compared with each other, so the check does not depend on the clock.
    EXPECT_EQ(c.value(9).toDateTime(), c.value(10).toDateTime());
    EXPECT_EQ(c.value(11).toString(), QStringLiteral("N"));
    // An open coupon's status starts as empty text, not NULL.
    EXPECT_FALSE(c.value(12).isNull());
    // A NULL would also convert to an empty string, so only the isNull check before this one tells
    // the two apart.
    EXPECT_EQ(c.value(12).toString(), QString());
}

// Makes the insert of the coupon row collide during the first item's entry. The operator must see
// the error, the item must stay out of the sale, and the sequence must be back at 0, so that the
// number is not lost.
TEST_P(CupomLojaTest, CouponRowThatCannotBeWrittenGivesItsNumberBackAndKeepsTheItemOut)
{
    EstacaoCupom e(*d, st.path(), QStringLiteral("SERIE01"));
    // Another program already holds coupon 1 of this serial.
    d->Conexoes().Conexao.execute(QStringLiteral("insert into CF_CUPOM (COO, SERIAL) values (1, 'SERIE01')"));
    // With the sequence at 0 the next number drawn is 1, the one already taken for this serial.
    d->Conexoes().Conexao.execute(QStringLiteral("update CONTRIBUINTE set SEQ_CUPOM = 0"));
    EXPECT_EQ(e.entrada.Vender(QStringLiteral("123")), Resultado::Manter);
    ASSERT_FALSE(op.messages.empty());
    EXPECT_TRUE(op.messages.front().text.startsWith(QStringLiteral("Erro ao salvar cupom "))) << op.lastText().toStdString();
    EXPECT_TRUE(e.venda.cdsItem->isEmpty());
    EXPECT_EQ(d->Conexoes().Conexao.scalar(QStringLiteral("select SEQ_CUPOM from CONTRIBUINTE")).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, CupomLojaTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), kvtest::engineName);

// ---- several stations at once -------------------------------------------------------

namespace {
// Four stations with 25 sales each make 100 coupons. Parent and child are the same program, so
// both work with the same counts.
constexpr int kEstacoes = 4;
constexpr int kVendas = 25;
} // namespace

// One station of the concurrency test below, run in a process of its own.
TEST(CupomEstacaoFilha, DISABLED_RingsUpSales)
{
    // The parent passes the store and the station's identity through the environment. Without them
    // the test skips itself, even when someone runs the disabled tests by hand.
    const QByteArray banco = qgetenv("KV_CUPOM_BANCO");
    if (banco.isEmpty())
        GTEST_SKIP() << "run by CupomConcorrente";
    kv::db::ConnectionSettings s;
    s.engine = Engine::PostgreSQL;
    s.database = QString::fromUtf8(banco);
    s.host = QString::fromUtf8(qgetenv("KV_CUPOM_HOST"));
    s.port = qgetenv("KV_CUPOM_PORTA").toInt();
    s.user = QString::fromUtf8(qgetenv("KV_CUPOM_USUARIO"));
    s.password = QString::fromUtf8(qgetenv("KV_CUPOM_SENHA"));
    kvtest::ScriptedOperator op;
    Tdm d(nullptr);
    d.Conexoes().Conexao.open(s);
    {
        EstacaoCupom e(d, QString::fromUtf8(qgetenv("KV_CUPOM_PASTA")), QString::fromUtf8(qgetenv("KV_CUPOM_SERIE")));
        // Each turn is one whole sale of two items. The number is printed before LimparVenda
        // clears the sale, and the next Vender then starts a new coupon.
        for (int i = 0; i < kVendas; ++i) {
            ASSERT_EQ(e.entrada.Vender(QStringLiteral("123")), Resultado::Adicionado) << op.lastText().toStdString();
            ASSERT_EQ(e.entrada.Vender(QStringLiteral("124")), Resultado::Adicionado) << op.lastText().toStdString();
            e.cupom.SalvarItens();
            std::printf("CUPOM %d\n", e.venda.FCupom);
            e.venda.LimparVenda();
        }
        ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    }
    // Output to a pipe is held in a buffer, so it is pushed out here for the parent to read.
    std::fflush(stdout);
}

// Starts several processes against one PostgreSQL store, collects the numbers they print and
// compares them with what the store holds.
TEST(CupomConcorrente, StationsRingingUpAtOnceNeverShareACouponNumber)
{
    KV_TEST_STORE(store, Engine::PostgreSQL);
    kvtest::TestStation st;
    {
        // This connection lives only in this block, so it is gone before the first station starts.
        kv::db::Connection c;
        c.open(store->settings());
        prepararLoja(c);
    }
    const kv::db::ConnectionSettings& s = store->settings();
    std::vector<std::unique_ptr<QProcess>> filhos;
    for (int i = 0; i < kEstacoes; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV_CUPOM_BANCO"), s.database);
        env.insert(QStringLiteral("KV_CUPOM_HOST"), s.host);
        env.insert(QStringLiteral("KV_CUPOM_PORTA"), QString::number(s.port));
        env.insert(QStringLiteral("KV_CUPOM_USUARIO"), s.user);
        env.insert(QStringLiteral("KV_CUPOM_SENHA"), s.password);
        // Each station has its own serial, EST0 to EST3, so two stations with the same number need
        // not collide in CF_CUPOM. That is why the numbers themselves are compared further down.
        env.insert(QStringLiteral("KV_CUPOM_SERIE"), QStringLiteral("EST%1").arg(i));
        // A folder for each station keeps their sale files apart.
        const QString pasta = st.file(QStringLiteral("estacao%1").arg(i));
        QDir().mkpath(pasta);
        env.insert(QStringLiteral("KV_CUPOM_PASTA"), pasta);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // The filter picks only the child test; without it the child would run this test too and
        // start more processes. start() does not wait for the child to end, so the stations
        // overlap.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=CupomEstacaoFilha.*")});
        filhos.push_back(std::move(p));
    }
    // A multiset keeps repeated numbers, so its size counts the sales reported, and a set made
    // from it shows whether a number came twice.
    std::multiset<int> numeros;
    for (auto& p : filhos) {
        // Waits up to two minutes for each station. If that fails the test ends, and destroying
        // the QProcess objects kills the children still running.
        ASSERT_TRUE(p->waitForFinished(120000));
        const QByteArray saida = p->readAll();
        EXPECT_EQ(p->exitCode(), 0) << saida.constData();
        // The test framework's own output is mixed in, so only lines with the prefix count. The
        // prefix is six characters long: "CUPOM 17" gives 17.
        for (const QByteArray& linha : saida.split('\n'))
            if (linha.startsWith("CUPOM "))
                numeros.insert(linha.mid(6).toInt());
    }
    const int total = kEstacoes * kVendas;
    ASSERT_EQ(int(numeros.size()), total);
    // Every number once, none skipped.
    EXPECT_EQ(int(std::set<int>(numeros.begin(), numeros.end()).size()), total);
    // With 100 different numbers, a lowest of 1 and a highest of 100 leave no room for a gap.
    EXPECT_EQ(*numeros.begin(), 1);
    EXPECT_EQ(*numeros.rbegin(), total);
    kv::db::Connection c;
    c.open(s);
    EXPECT_EQ(c.scalar(QStringLiteral("select SEQ_CUPOM from CONTRIBUINTE")).toInt(), total);
    EXPECT_EQ(c.scalar(QStringLiteral("select count(distinct COO) from CF_CUPOM")).toInt(), total);
    // Two items in each of the 100 sales make 200 lines, so none was lost or written twice.
    EXPECT_EQ(c.scalar(QStringLiteral("select count(*) from CF_CUPOM_ITEM")).toInt(), 2 * total);
}
