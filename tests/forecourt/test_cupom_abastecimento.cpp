// Fuelings into coupons: the limits, the batch split, the age of automatic
// coupons, the manual quantity, the grid filter, and the station's own
// claims over a store of each engine (two stations racing for a fueling).
#include "db/StoreSchema.h"
#include "forecourt/CupomAbastecimento.h"
#include "forecourt/FiltroPosto.h"
#include "sim/bombas/Bombas.h"
#include "support/DbTestSupport.h"

#include <atomic>
#include <thread>

namespace {
// Tests the coupon rules first on fuelings built in memory, then the grid filter, then
// TCupomAbastecimento over a store. The small builders fill just the fields a rule needs.
// CupomLoja is a parameterised fixture, so its tests run on each store it is instantiated for at
// the end. There a fueling is recorded with abastecer, claimed with Marcar under a terminal
// address and read back from its row. Claims live in the rows and not in the objects, so two
// objects with different addresses act as two stations even on one connection.
TAbastecimento abast(double preco, double litros)
{
    TAbastecimento a;
    a.preco = preco;
    a.litros = litros;
    a.total = preco * litros;
    return a;
}
TAbastecimento noBico(int id, const char* bico)
{
    TAbastecimento a;
    a.id = id;
    a.nrbico = QString::fromLatin1(bico);
    return a;
}
// data holds the day at midnight and hora the full moment, so the time of day can be had from hora
// alone.
TAbastecimento em(const QDateTime& quando)
{
    TAbastecimento a;
    a.data = QDateTime(quando.date(), QTime(0, 0));
    a.hora = quando;
    return a;
}
} // namespace

TEST(RegrasCupom, LimitOfFiftyFuelings)
{
    using kv::posto::Limite;
    // The limit counts what is already in the sale plus what is selected: 30 + 20 passes, 30 + 21
    // does not. Which refusal comes back depends on the cause: 51 already in the sale is
    // VendaCheia, a selection that takes the sum past 50 is SelecaoDemais.
    const struct {
        int naVenda, selecionados;
        Limite esperado;
    } casos[] = {
        {50, 0, Limite::Ok},           // the tender opens for the unchanged sale
        {51, 0, Limite::VendaCheia},
        {30, 20, Limite::Ok},
        {30, 21, Limite::SelecaoDemais},
        {0, 50, Limite::Ok},
        {0, 51, Limite::SelecaoDemais},
    };
    for (const auto& c : casos)
        EXPECT_EQ(kv::posto::ConferirLimite(c.naVenda, c.selecionados), c.esperado) << c.naVenda << "+" << c.selecionados;
    EXPECT_EQ(kv::posto::MensagemLimite(Limite::SelecaoDemais), QStringLiteral("Favor selecionar no máximo 50 abastecimentos!"));
    EXPECT_EQ(kv::posto::MensagemLimite(Limite::VendaCheia),
              QStringLiteral("Só é permitido a seleção de no máximo 50 abastecimentos!"));
}

TEST(RegrasCupom, BatchSplitsBelowTheCustomerThreshold)
{
    using V = std::vector<std::vector<std::size_t>>;
    // Expected values are positions in the input, grouped by coupon. With a limit of 900 the bar
    // is 800, and reaching it is enough to split: 400 + 400 gives two coupons. A first fueling of
    // 850 stands alone without an empty coupon before it, and an empty batch yields no coupon.
    const struct {
        const char* nome;
        std::vector<double> totais;
        double limite;
        V esperado;
    } casos[] = {
        // The third brings the running total to 850 (>= 800): a new coupon starts with it.
        {"300 300 250 100", {300, 300, 250, 100}, 900, V{{0, 1}, {2, 3}}},
        {"one alone above the bar", {850, 10}, 900, V{{0}, {1}}},
        {"all fit", {100, 200, 300}, 900, V{{0, 1, 2}}},
        {"exactly the bar", {400, 400}, 900, V{{0}, {1}}},
        {"none", {}, 900, V{}},
    };
    for (const auto& c : casos) {
        std::vector<TAbastecimento> fs;
        // At price 1.0 the litres are the total, so the table can be read directly in money.
        for (double t : c.totais)
            fs.push_back(abast(1.0, t));
        EXPECT_EQ(kv::posto::PartirLote(fs, c.limite), c.esperado) << c.nome;
    }
}

TEST(RegrasCupom, BatchValueRoundsHalfToEven)
{
    // 0.125 is exact in binary, a true half, and goes down to the even 0.12 where rounding half up
    // would give 0.13.
    EXPECT_DOUBLE_EQ(kv::posto::ValorLote(1.0, 0.125), 0.12);
    EXPECT_DOUBLE_EQ(kv::posto::ValorLote(1.0, 0.135), 0.14);
    EXPECT_DOUBLE_EQ(kv::posto::ValorLote(5.899, 10.0), 58.99);
    // The raw product is 10.0018667, which comes down to 10.00.
    EXPECT_DOUBLE_EQ(kv::posto::ValorLote(6.001, 1.6667), 10.0);
}

TEST(RegrasCupom, AgeOfAutomaticCouponsComparesDateAndTime)
{
    const QDate hoje(2026, 1, 2);
    const QTime cinco(0, 5, 0);
    // With five minutes of waiting, 10:00:30 puts the limit at 9:55:30, and a fueling must be
    // strictly earlier: 9:55:29 is ready, 9:55:30 is not. At 0:02 the limit falls on the day
    // before, at 23:57, so 23:56 is ready and 23:58 is not. Milliseconds of the present time are
    // dropped, or 10:00:30.900 would let 9:55:30 through. A fueling dated after the fiscal day is
    // refused however old it is.
    const struct {
        const char* nome;
        QDateTime abastecido, agora;
        bool pronto;
    } casos[] = {
        {"well before", QDateTime(hoje, QTime(9, 55, 29)), QDateTime(hoje, QTime(10, 0, 30)), true},
        {"on the limit", QDateTime(hoje, QTime(9, 55, 30)), QDateTime(hoje, QTime(10, 0, 30)), false},
        {"too recent", QDateTime(hoje, QTime(9, 58, 0)), QDateTime(hoje, QTime(10, 0, 30)), false},
        // The time of day alone would keep yesterday's late fuelings out.
        {"yesterday late", QDateTime(hoje.addDays(-1), QTime(23, 0)), QDateTime(hoje, QTime(10, 0, 30)), true},
        {"just before midnight, too recent", QDateTime(hoje.addDays(-1), QTime(23, 58)), QDateTime(hoje, QTime(0, 2)), false},
        {"just before midnight, old enough", QDateTime(hoje.addDays(-1), QTime(23, 56)), QDateTime(hoje, QTime(0, 2)), true},
        {"milliseconds of the server cut", QDateTime(hoje, QTime(9, 55, 30)), QDateTime(hoje, QTime(10, 0, 30, 900)), false},
        {"after the fiscal date", QDateTime(hoje.addDays(1), QTime(1, 0)), QDateTime(hoje.addDays(1), QTime(9, 0)), false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(kv::posto::IdadeAtingida(em(c.abastecido), hoje, c.agora, cinco), c.pronto) << c.nome;
    EXPECT_EQ(kv::posto::LerTempo(QStringLiteral("00:10:00")), QTime(0, 10));
    // Unreadable text falls back to five minutes and raises no error.
    EXPECT_EQ(kv::posto::LerTempo(QStringLiteral("abc")), QTime(0, 5));
}

TEST(RegrasCupom, ManualQuantityForAnAmount)
{
    // 10 / 6.001 = 1.666389, worth 9.9977 at three decimals: raised once.
    EXPECT_NEAR(kv::posto::QuantidadePorValor(10.0, 6.001), 1.668723, 1e-6);
    // 10 litres are worth exactly 50, so nothing is raised. In the case above, the raise of
    // 0.002334 equals the money missing from 1.666 x 6.001 = 9.997666.
    EXPECT_NEAR(kv::posto::QuantidadePorValor(50.0, 5.0), 10.0, 1e-9);
    // A price of zero yields quantity 0, with no division by it.
    EXPECT_DOUBLE_EQ(kv::posto::QuantidadePorValor(10.0, 0), 0);
}

TEST(FiltroPosto, TextsAndStatements)
{
    TFiltroPosto f;
    EXPECT_TRUE(f.Pendente());
    EXPECT_EQ(f.Texto(), QStringLiteral("coalesce(CUPOM,'')=''"));

    f.v1 = 10;
    EXPECT_TRUE(f.Pendente()) << "a range with only V1 is ignored";
    f.v2 = 20.5;
    // Texto writes the values into the readable condition, whereas Sql leaves named placeholders
    // and puts the values in the parameters.
    EXPECT_EQ(f.Texto(), QStringLiteral("coalesce(CUPOM,'')='' and TOTAL_PAGAR between 10 and 20.5"));
    kv::db::Params p;
    EXPECT_EQ(f.Sql(p), QStringLiteral("(CUPOM is null or CUPOM = '') and TOTAL_PAGAR between :f_v1 and :f_v2"));
    EXPECT_EQ(p.value(QStringLiteral("f_v2")).toDouble(), 20.5);

    TFiltroPosto c;
    c.porCartao = true;
    c.cartao = QStringLiteral("1234");
    EXPECT_EQ(c.Texto(), QStringLiteral("coalesce(CUPOM,'')='' and coalesce(cartao,'')='1234'"));
    // The card reaches the statement as a value, never as text of it.
    c.cartao = QStringLiteral("x' or '1'='1");
    kv::db::Params pc;
    const QString sql = c.Sql(pc);
    // The quote in the card number would end the literal if it were pasted in; bound as f_cartao
    // it arrives whole and just fails to match.
    EXPECT_FALSE(sql.contains(QStringLiteral("or '1'")));
    EXPECT_EQ(pc.value(QStringLiteral("f_cartao")).toString(), c.cartao);

    TFiltroPosto b;
    b.bico = QStringLiteral("001");
    // Choosing a nozzle turns Pendente false, although the text still asks for an empty CUPOM.
    EXPECT_FALSE(b.Pendente());
    EXPECT_EQ(b.Texto(), QStringLiteral("nrbico='001' and coalesce(CUPOM,'')=''"));
}

// ---- over a store ---------------------------------------------------------------------

class CupomLoja : public kvtest::StoreTest {
protected:
    const QDate hoje{2026, 12, 16};
    void SetUp() override
    {
        StoreTest::SetUp();
        // A skip or fatal failure in the base SetUp does not stop this one, and db() must not be
        // used after either.
        if (IsSkipped() || HasFatalFailure())
            return;
        kv::storedb::applyStoreSchema(db());
        db().execute(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, ICMS_STB, ICMS_ALIQ, ISS_ALIQ, ESTOQUE) "
                                    "values (10, 'GASOLINA', 6.0, 'T', 18, 5, 1000)"));
        // Nozzle 001 is free and 002 is blocked through FLAG_BLOQ 'S'; the blocked nozzle test
        // relies on this pair.
        db().execute(QStringLiteral("insert into BICOS (NRBICO, NRTANQUE, NRBOMBA, CODIGO, ID_CONTRIBUINTE, FLAG_BLOQ) "
                                    "values ('001', '1', '01', 10, 1, 'N')"));
        db().execute(QStringLiteral("insert into BICOS (NRBICO, NRTANQUE, NRBOMBA, CODIGO, ID_CONTRIBUINTE, FLAG_BLOQ) "
                                    "values ('002', '1', '02', 10, 1, 'S')"));
        db().execute(QStringLiteral("insert into VENDEDOR (ID, NOME, SENHA) values (7, 'ANA', '1')"));
        db().execute(QStringLiteral("insert into CARTAO_ID (ID_VENDEDOR, IDENTFID) values (7, 'C-7')"));
    }
    // Price is fixed at 6.0, so litres alone set the total. Without a valid time the fueling is
    // put at 9:00 on hoje.
    int abastecer(const char* bico, double litros, const QDateTime& quando = {}, const QString& cartao = {})
    {
        kvsim::GravadorAbastecimentos g(db());
        return int(g.Abastecer(QString::fromLatin1(bico), litros, 6.0,
                               quando.isValid() ? quando : QDateTime(hoje, QTime(9, 0)), cartao));
    }
    // Table and column names go in through arg() because they cannot be bound; the ID is bound.
    QVariant col(const char* tabela, int id, const char* c)
    {
        return db().scalar(QStringLiteral("select %1 from %2 where ID = :id").arg(QLatin1String(c), QLatin1String(tabela)),
                           {{QStringLiteral("id"), id}});
    }
    // Keeps the order of the result, so comparing these lists checks sorting too.
    static std::vector<int> ids(const std::vector<TAbastecimento>& v)
    {
        std::vector<int> r;
        for (const auto& a : v)
            r.push_back(a.id);
        return r;
    }
};

TEST_P(CupomLoja, EachStationSeesAndReleasesOnlyItsOwnClaims)
{
    const int a = abastecer("001", 10), b = abastecer("001", 5), c = abastecer("001", 2);
    TCupomAbastecimento eu(db(), QStringLiteral("10.0.0.1")), outro(db(), QStringLiteral("10.0.0.2"));
    ASSERT_TRUE(eu.Marcar(a));
    ASSERT_TRUE(eu.Marcar(b));
    ASSERT_TRUE(outro.Marcar(c));
    EXPECT_FALSE(outro.Marcar(a)) << "a claimed fueling is not taken over";
    EXPECT_EQ(ids(eu.Selecionados()), (std::vector<int>{a, b}));
    // 10 and 5 litres at 6.0 make 60 + 30; the other station's 2 litres are not in the sum.
    EXPECT_DOUBLE_EQ(eu.TotalSelecionado(), 90.0);
    // The amount is a bound that leaves out its own value: a is worth exactly 60 and drops out, b
    // with 30 stays.
    EXPECT_EQ(ids(eu.Selecionados({}, 60.0)), std::vector<int>{b});

    // Clearing reservations and closing the screen touch this station's rows only.
    eu.LiberarReservas();
    EXPECT_EQ(col("BICOSABAST", a, "CUPOM_SN").toInt(), 0);
    EXPECT_EQ(col("BICOSABAST", c, "CUPOM_SN").toInt(), 1);
    // A released fueling can be claimed anew, which also sets up the next release with something
    // to clear.
    ASSERT_TRUE(eu.Marcar(a));
    eu.LiberarSelecoes();
    EXPECT_TRUE(col("BICOSABAST", a, "TERMINAL").isNull());
    EXPECT_EQ(ids(outro.Selecionados()), std::vector<int>{c});

    // Sells b after its claim was released. CUPOM receives the fueling's own ID and ID_CAIXA the
    // given drawer, in the current table and in the history.
    eu.MarcarVendido(b, 33);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
        EXPECT_EQ(col(t, b, "CUPOM").toString(), QString::number(b)) << t;
        EXPECT_EQ(col(t, b, "ID_CAIXA").toInt(), 33) << t;
    }
    EXPECT_FALSE(eu.Marcar(b)) << "a sold fueling cannot be ticked";
}

TEST_P(CupomLoja, TwoStationsTickTheSameFuelingsAtOnce)
{
    std::vector<int> fs;
    for (int i = 0; i < 40; ++i)
        fs.push_back(abastecer("001", 1 + i));
    // One connection per thread, so the claims meet in the store itself and not in a shared
    // connection.
    auto c1 = connect();
    auto c2 = connect();
    std::atomic<int> ganhos1{0}, ganhos2{0};
    // Counts a win only when Marcar returns true. Both threads walk the same list in the same
    // order, so they compete for the same rows.
    const auto correr = [&fs](kv::db::Connection& c, const char* terminal, std::atomic<int>& ganhos) {
        TCupomAbastecimento t(c, QString::fromLatin1(terminal));
        for (int id : fs) {
            try {
                if (t.Marcar(id))
                    ++ganhos;
            } catch (const std::exception&) {
                // A busy store refuses; the fueling stays with the other station.
            }
        }
    };
    std::thread t1([&] { correr(*c1, "10.0.0.1", ganhos1); });
    std::thread t2([&] { correr(*c2, "10.0.0.2", ganhos2); });
    // Both threads must have ended before the counters are compared and the claims are read back.
    t1.join();
    t2.join();
    // A fueling won twice would push the sum above 40, one won by neither would leave it below.
    EXPECT_EQ(ganhos1 + ganhos2, int(fs.size()));
    TCupomAbastecimento a(db(), QStringLiteral("10.0.0.1")), b(db(), QStringLiteral("10.0.0.2"));
    // Each win reported by Marcar has to be stored under that station's address, not merely
    // returned.
    EXPECT_EQ(int(a.Selecionados().size()), ganhos1.load());
    EXPECT_EQ(int(b.Selecionados().size()), ganhos2.load());
}

TEST_P(CupomLoja, AttendantCardBlockedNozzleAndPendingForAutomaticCoupons)
{
    TCupomAbastecimento eu(db(), QStringLiteral("10.0.0.1"));
    ASSERT_TRUE(eu.VendedorDoCartao(QStringLiteral("C-7")));
    EXPECT_EQ(eu.VendedorDoCartao(QStringLiteral("C-7"))->nome, QStringLiteral("ANA"));
    EXPECT_FALSE(eu.VendedorDoCartao(QStringLiteral("x' or '1'='1")));

    const int livre = abastecer("001", 1);
    const int bloqueado = abastecer("002", 1);
    // An empty text means no nozzle in the list is blocked; otherwise the blocked nozzle's number
    // comes back.
    EXPECT_EQ(eu.BicoBloqueado({noBico(livre, "001")}), QString());
    EXPECT_EQ(eu.BicoBloqueado({noBico(livre, "001"), noBico(bloqueado, "002")}),
              QStringLiteral("002"));

    // Two minutes past midnight with five minutes of waiting puts the limit at 23:57 of the day
    // before.
    const QDateTime agora(hoje, QTime(0, 2));
    const int ontemTarde = abastecer("001", 2, QDateTime(hoje.addDays(-1), QTime(23, 50)));
    const int recente = abastecer("001", 3, QDateTime(hoje.addDays(-1), QTime(23, 59)));
    const int grande = abastecer("001", 150, QDateTime(hoje.addDays(-1), QTime(20, 0))); // 900.00
    const int amanha = abastecer("001", 1, QDateTime(hoje.addDays(1), QTime(8, 0)));
    // Only the fueling of 23:50 qualifies. 23:59 is too recent, 900.00 is not below the limit of
    // 900, and one belongs to the next day. The first two fuelings were recorded at 9:00, later
    // than the present time used here.
    const auto automaticos = ids(eu.Pendentes({}, true, hoje, agora, QTime(0, 5), 900));
    EXPECT_EQ(automaticos, std::vector<int>{ontemTarde});
    // On demand a blocked nozzle's fueling is still listed; the block is reported separately by
    // BicoBloqueado.
    const auto bico002 = ids(eu.Pendentes(QStringLiteral("002"), false, hoje, agora, QTime(0, 5), 900));
    EXPECT_EQ(bico002, std::vector<int>{bloqueado});
    const auto todos = eu.Pendentes({}, false, hoje, agora, QTime(0, 5), 900);
    EXPECT_EQ(todos.size(), 6u) << "on demand no age or value limit applies";
    (void)recente;
    (void)grande;
    (void)amanha;
}

// TEST_P bodies run only for the parameters supplied here.
KV_INSTANTIATE_STORE_TEST(CupomLoja);
