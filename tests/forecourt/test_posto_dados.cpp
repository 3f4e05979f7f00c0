// The fuel hooks of the data module over a fixture store: nozzle price and
// product, binding fuelings to the till, the readings' handlers, the daily
// stock picture and the channel's connection with its probe.
#include "core/PostoDados.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "sim/bombas/Bombas.h"
#include "support/LojaFixture.h"

// Each test starts from the fixture store plus two fuels, one price table and four nozzles, with
// the fiscal date set to the shop's current day, and reaches the module through d. The helpers
// open a till, record a fueling through the simulator and read back the till bound to a row, so a
// test can set up tables, call the module and compare what the tables hold.
class PostoDados : public LojaFixture {
protected:
    void SetUp() override
    {
        LojaFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function. Without this check the
        // inserts below would run on a store that was not fully set up.
        if (HasFatalFailure())
            return;
        // The clock is refreshed before DataHoje is read, because vDataECF takes its value from it
        // and the till test dates its tills and fuelings by vDataECF.
        d->Servicos().AtualizaDataHora();
        d->Valores().vDataECF = d->Servicos().DataHoje();
        // The lambda reads operador at each call, so a change to the field during a test is seen
        // by the module at once.
        d->Posto().OperadorAtual = [this] { return operador; };
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, VALOR_CUSTO) values (10, 'GASOLINA COMUM', 6.29, 5.1)"));
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, VALOR_CUSTO) values (11, 'ETANOL', 4.19, 3.2)"));
        // Table 3 prices product 10 only. Nozzle 003 uses this table with product 11, which gives
        // the case of a table that lacks the product.
        exec(QStringLiteral("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR) values (3, 10, 6.09)"));
        // An empty tabela means no price table. Product 99 of nozzle 004 has no row in PRODUTOS.
        struct Bico {
            const char* nr;
            int produto;
            const char* tabela;
        } bicos[] = {{"001", 10, ""}, {"002", 10, "3"}, {"003", 11, "3"}, {"004", 99, ""}};
        for (const Bico& b : bicos)
            exec(QStringLiteral("insert into BICOS (NRTANQUE, NRBICO, CODIGO, TABELA_PRECO, ID_CONTRIBUINTE) values ('01', :nr, :p, :t, 1)"),
                 {{"nr", QString::fromLatin1(b.nr)}, {"p", b.produto}, {"t", QString::fromLatin1(b.tabela)}});
    }
    int operador = 2;
    // The till is left without DATA_FECHA, so it counts as open. The highest ID is taken as the
    // new till's, which holds while IDs grow and nothing else inserts between the two statements.
    int abrirCaixa(int usuario, const QDate& dia)
    {
        exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA, SALDO_INICIAL) values (:u, :d, 0)"), {{"u", usuario}, {"d", dia}});
        return d->Conexoes().Conexao.scalar(QStringLiteral("select max(ID) from CAIXA")).toInt();
    }
    // The fueling is stamped 23:59, so a date filter that compared against the start of the day
    // would leave it out.
    qint64 abastecer(const QDate& dia)
    {
        kvsim::GravadorAbastecimentos g(d->Conexoes().Conexao);
        return g.Abastecer(QStringLiteral("001"), 10, 6.29, QDateTime(dia, QTime(23, 59)));
    }
    // The QVariant is returned unconverted because null and 0 are different states here, and
    // toInt() would give 0 for both. The table name is put into the text since an identifier
    // cannot be a bound value; the ID is bound.
    QVariant caixaDe(const char* tabela, qint64 id)
    {
        return scalar(QStringLiteral("select ID_CAIXA from %1 where ID = :id").arg(QLatin1String(tabela)), {{"id", id}});
    }
};

TEST_F(PostoDados, NozzlePriceAndProduct)
{
    struct Caso {
        const char* bico;
        double preco;
        int produto;
    } casos[] = {
        {"001", 6.29, 10}, // no price table: the product's sale price
        {"002", 6.09, 10}, // the table's price
        {"003", 0, 11},    // a table without the product: 0, no fall-back
        {"004", 0, 0},     // unknown product
        {"999", 0, 0},     // unknown nozzle
        {"' or 1=1 --", 0, 0},
    };
    // Price and product are looked up separately: nozzle 003 still gives product 11 with price 0.
    // Nozzle 004 gives product 0 although its row holds 99, so a product must exist in PRODUTOS to
    // count. The text with the quote must be treated as a plain code that matches no nozzle.
    for (const Caso& c : casos) {
        EXPECT_DOUBLE_EQ(d->Posto().GetPrecoBico(QString::fromLatin1(c.bico)), c.preco) << c.bico;
        EXPECT_EQ(d->Posto().GetProdutoBico(QString::fromLatin1(c.bico)), c.produto) << c.bico;
    }
}

TEST_F(PostoDados, LooseFuelingsGoToTheOperatorsTillUnlessTwoTillsAreOpen)
{
    const QDate hoje = d->Valores().vDataECF;
    const int caixa = abrirCaixa(operador, hoje);
    const qint64 deHoje = abastecer(hoje);
    const qint64 deAmanha = abastecer(hoje.addDays(1));
    // The history row gets 0 while the BICOSABAST row keeps null, so the same fueling later shows
    // that both values count as loose.
    exec(QStringLiteral("update BICOSABASTHIST set ID_CAIXA = 0 where ID = :id"), {{"id", deHoje}});

    // Another operator open on the same date: nothing loose is bound...
    const int outro = abrirCaixa(3, hoje);
    // Argument 0 asks for all loose fuelings, any other value for the one with that ID. With tills
    // of operators 2 and 3 open on the date, the general call must bind nothing.
    d->Posto().AtualizaCaixaPost(0);
    EXPECT_TRUE(caixaDe("BICOSABAST", deHoje).isNull());
    // ...but one fueling by its ID still is.
    d->Posto().AtualizaCaixaPost(int(deAmanha));
    // This fueling is dated the day after the fiscal date and two tills are open, yet asking by ID
    // binds it to operator 2's till in both tables.
    EXPECT_EQ(caixaDe("BICOSABAST", deAmanha).toInt(), caixa);
    EXPECT_EQ(caixaDe("BICOSABASTHIST", deAmanha).toInt(), caixa);

    // Closing operator 3's till leaves a single open one on the date, which is the condition for
    // the general call to bind.
    exec(QStringLiteral("update CAIXA set DATA_FECHA = :d where ID = :id"), {{"d", hoje}, {"id", outro}});
    // Only the BICOSABAST row is made loose again. The history row keeps its till, so the last
    // check of the test reads BICOSABAST.
    exec(QStringLiteral("update BICOSABAST set ID_CAIXA = null where ID = :id"), {{"id", deAmanha}});
    d->Posto().AtualizaCaixaPost(0);
    EXPECT_EQ(caixaDe("BICOSABAST", deHoje).toInt(), caixa) << "the last minute of the fiscal date is still in it";
    EXPECT_EQ(caixaDe("BICOSABASTHIST", deHoje).toInt(), caixa) << "0 is loose in the history";
    EXPECT_TRUE(caixaDe("BICOSABAST", deAmanha).isNull()) << "a fueling after the fiscal date stays loose";
}

TEST_F(PostoDados, ReadingHandlersAndDailyStock)
{
    kv::DataSet bicos;
    bicos.createDataSet({{"EI", kv::FieldType::Float}, {"EF", kv::FieldType::Float}, {"VENDAS", kv::FieldType::Float},
                         {"AFERICAO", kv::FieldType::Float}, {"FALTA", kv::FieldType::Float}, {"ID_CONTRIBUINTE", kv::FieldType::Integer}});
    struct Caso {
        // FALTA is EF - EI - VENDAS - AFERICAO: 1100 - 1000 - 90 - 5 = 5. It stays at 0 when EF is
        // below EI, and also when the sum would be negative, as in 1000 - 1000 - 3.
        double ei, ef, vendas, afericao, falta;
    } casos[] = {{1000, 1100, 90, 5, 5}, {1000, 990, 0, 0, 0}, {1000, 1000, 3, 0, 0}};
    for (const Caso& c : casos) {
        bicos.append();
        // The handlers are called by hand, since this data set has none attached. This one needs
        // the row that append has just opened, and it is what puts 1 in ID_CONTRIBUINTE.
        d->Posto().CAIXA_BICOSAfterInsert(bicos);
        bicos.setValue(QStringLiteral("EI"), c.ei);
        bicos.setValue(QStringLiteral("EF"), c.ef);
        bicos.setValue(QStringLiteral("VENDAS"), c.vendas);
        bicos.setValue(QStringLiteral("AFERICAO"), c.afericao);
        TPostoDados::CAIXA_BICOSCalcFields(bicos);
        EXPECT_DOUBLE_EQ(bicos.asFloat(QStringLiteral("FALTA")), c.falta) << c.ef;
        EXPECT_EQ(bicos.asInteger(QStringLiteral("ID_CONTRIBUINTE")), 1);
        bicos.post();
    }

    kv::DataSet tanques;
    tanques.createDataSet({{"QTD_A", kv::FieldType::Float}, {"VENDAS", kv::FieldType::Float}, {"ENTRADA", kv::FieldType::Float},
                           {"QTD_F", kv::FieldType::Float}, {"QTD_FISICO", kv::FieldType::Float}, {"PERDAS", kv::FieldType::Float}});
    tanques.append();
    tanques.setValue(QStringLiteral("QTD_A"), 5000.0);
    tanques.setValue(QStringLiteral("VENDAS"), 1200.0);
    tanques.setValue(QStringLiteral("ENTRADA"), 3000.0);
    tanques.setValue(QStringLiteral("QTD_FISICO"), 6790.0);
    // The expected stock is QTD_A + ENTRADA - VENDAS, 5000 + 3000 - 1200 = 6800. PERDAS is the
    // measured stock less that, 6790 - 6800 = -10, so a loss carries a minus sign.
    TPostoDados::CAIXA_TANQUESBeforePost(tanques);
    EXPECT_DOUBLE_EQ(tanques.asFloat(QStringLiteral("QTD_F")), 6800.0);
    EXPECT_DOUBLE_EQ(tanques.asFloat(QStringLiteral("PERDAS")), -10.0);

    exec(QStringLiteral("insert into TANQUES (NRTANQUE, DESCRICAO, ID_PRODUTO, ID_CONTRIBUINTE, QTD_ESTOQUE, VOLUME) "
                        "values ('01', 'TANQUE GASOLINA', 10, 1, 8000, 15000)"));
    d->Posto().SalvarEstoqueCombustivel();
    // The second run on the same day must not add a row. Its values equal the first run's, so the
    // test does not tell replacing the row from leaving it.
    d->Posto().SalvarEstoqueCombustivel();
    const auto linhas = d->Conexoes().Conexao.rows(
        QStringLiteral("select QTD_ESTOQUE, VALOR_VENDA, VALOR_CUSTO, VOLUME from TANQUES_ESTOQUE"));
    ASSERT_EQ(linhas.size(), 1u) << "one row per tank and day";
    // Stock and volume come from TANQUES, while the sale price and cost are those of the tank's
    // product 10.
    EXPECT_DOUBLE_EQ(linhas[0].value(0).toDouble(), 8000);
    EXPECT_DOUBLE_EQ(linhas[0].value(1).toDouble(), 6.29);
    EXPECT_DOUBLE_EQ(linhas[0].value(2).toDouble(), 5.1);
    EXPECT_DOUBLE_EQ(linhas[0].value(3).toDouble(), 15000);
}

TEST_F(PostoDados, ConnectingWithAndWithoutTheProbe)
{
    kvsim::Bombas bombas;
    const int porta = bombas.start();
    ASSERT_GT(porta, 0);
    d->Posto().IdTCPClient1.port = quint16(porta);
    QString erro;

    // No host ever given: the failure comes back as text.
    d->Valores().vPostoIP.clear();
    erro = d->Pecas().ConectarPosto(false);
    EXPECT_FALSE(erro.isEmpty());

    d->Valores().vPostoIP = QStringLiteral("127.0.0.1");
    struct Caso {
        kvsim::Bombas::Modo modo;
        bool sonda;
        bool ok;
        // Cases that leave this out wait up to 5 seconds. The silent probe has to run out its
        // limit, so it gets 150 ms. Silence without a probe still connects, because nothing is
        // asked.
        int limiteMs = 5000;
    } casos[] = {
        {kvsim::Bombas::Modo::Normal, true, true},
        {kvsim::Bombas::Modo::Lixo, true, true}, // the probe's answer is not examined
        {kvsim::Bombas::Modo::Silencio, false, true},
        {kvsim::Bombas::Modo::Silencio, true, false, 150},
        {kvsim::Bombas::Modo::Vazias, true, false},
    };
    for (const Caso& c : casos) {
        bombas.setModo(c.modo);
        d->Posto().IdTCPClient1.readTimeoutMs = c.limiteMs;
        erro = d->Pecas().ConectarPosto(c.sonda);
        EXPECT_EQ(erro.isEmpty(), c.ok) << erro.toStdString();
        // The text and the socket must agree: a probe that fails also leaves the client
        // disconnected, though the TCP connection itself had been accepted.
        EXPECT_EQ(d->Posto().IdTCPClient1.isConnected(), c.ok);
    }
    // An empty host keeps the previous one.
    bombas.setModo(kvsim::Bombas::Modo::Normal);
    d->Posto().IdTCPClient1.readTimeoutMs = 5000;
    d->Valores().vPostoIP.clear();
    erro = d->Pecas().ConectarPosto(true);
    EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
}
