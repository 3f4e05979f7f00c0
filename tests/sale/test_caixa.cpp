// The till: its rules over a store on each engine (opening with the fuel
// readings, refusals, a failure at each write, two stations), the till
// states of the sale screen with the actions each allows, and the
// withdrawal and expense dialogs driven by name with their rows read back
// and their receipts compared with golden texts.
#include "VendaFixture.h"

#include "backoffice/MovimentosCaixa.h"
#include "backoffice/uFormDespesa.h"
#include "backoffice/uFormSangria.h"
#include "core/ActionManager.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "sale/CaixaVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/uFormPrincipal.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/Golden.h"
#include "support/GridCells.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

using namespace vendatest;

namespace {

// A file that cannot be opened gives an empty string, so a missing receipt fails the caller's
// comparison instead of stopping the test.
QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The issue time comes from the server's clock: masked before comparing.
QString semHora(QString t)
{
    // Takes the label with or without its accent and writes it back without, so both spellings
    // compare equal: "Emissão: 02/01/2026 10:30:15" becomes "Emissao: dd/mm/aaaa hh:mm:ss".
    static const QRegularExpression hora(QStringLiteral("Emiss(?:ão|ao): \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    return t.replace(hora, QStringLiteral("Emissao: dd/mm/aaaa hh:mm:ss"));
}

// Compares with tests/sale/data/comprovantes/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QString& obtido, const char* nome)
{
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/comprovantes/") + QLatin1String(nome);
    kvtest::compararGolden(obtido, caminho);
}

// A type of its own for injected failures, so that EXPECT_THROW does not accept a genuine database
// error in its place.
struct Falha : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// ---- the till rules over a store, on each engine ------------------------------

class CaixaLoja : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<Tdm> d;
    // Tests change these parameters after the till object was built on them and expect the next
    // opening to follow the new values.
    TParametrosVenda params;
    std::unique_ptr<TCaixaVenda> caixa;

    void SetUp() override
    {
        // Without a store for this engine the remaining members stay null, which is why each test
        // of this class begins by returning when store is null.
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        d = novaEstacao();
        kv::storedb::applyStoreSchema(d->Conexoes().Conexao);
        exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, 'LOJA')"));
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        // Two operators, so that one can hold an open shift while the other opens his own.
        for (int u : {1, 2})
            exec(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, ID_PERFIL) values (:u, :n, 1)"),
                 {{QStringLiteral("u"), u}, {QStringLiteral("n"), QStringLiteral("U%1").arg(u)}});
        // Known starting points for the key counters. Keys advance by two here, so the tests
        // expect 102 and then 104 for cash movements, and 502 for the first receivable.
        exec(QStringLiteral("update NUMERADOR set SEQUENCIAL = 100 where TABELA = 'CF_DESPESAS'"));
        exec(QStringLiteral("update NUMERADOR set SEQUENCIAL = 500 where TABELA = 'TNOTADUPLICATA'"));
        caixa = std::make_unique<TCaixaVenda>(d->Pecas(), params);
    }
    void TearDown() override
    {
        // Taken down in reverse order of dependence: the till works on the data module, and the
        // data module is connected to the store.
        caixa.reset();
        d.reset();
        store.reset();
    }
    // Builds a data module with its own connection to the shared store. Called once in SetUp and
    // again by the two-station test; the company dataset is left for the caller to open, since in
    // SetUp its table does not exist yet.
    std::unique_ptr<Tdm> novaEstacao()
    {
        auto e = std::make_unique<Tdm>(nullptr);
        e->Conexoes().Conexao.open(store->settings());
        e->Servicos().AtualizaDataHora();
        // The fiscal day is set to the server's date, so hoje() and the date the opening rules
        // look at are the same.
        e->Valores().vDataECF = e->Servicos().DataHoje();
        e->Valores().FSerie = QStringLiteral("PDV-1");
        return e;
    }
    void exec(const QString& sql, const kv::db::Params& p = {}) { d->Conexoes().Conexao.exec(sql, p); }
    int contar(const QString& tabela)
    {
        // The table name is joined into the text because SQL parameters can stand for values, not
        // for identifiers.
        return d->Conexoes().Conexao.scalar(QStringLiteral("select count(*) from ") + tabela).toInt();
    }
    int numerador(const char* tabela)
    {
        return d->Conexoes()
            .Conexao
            .scalar(QStringLiteral("select SEQUENCIAL from NUMERADOR where TABELA = :t"),
                    {{QStringLiteral("t"), QString::fromLatin1(tabela)}})
            .toInt();
    }
    QDate hoje() const { return d->Valores().vDataECF; }
    // A closed shift of an earlier day with readings, for the fuel station.
    int turnoAnterior(int usuario, const QDate& data)
    {
        // The same :d goes into both the opening and the closing date, so the shift is already
        // closed and does not block a new one.
        exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA, DATA_FECHA) values (:u, :d, :d)"),
             {{QStringLiteral("u"), usuario}, {QStringLiteral("d"), data}});
        // The highest ID is the row just inserted as long as no other connection opens a till in
        // between, which holds where this helper is used.
        return d->Conexoes().Conexao.scalar(QStringLiteral("select max(ID) from CAIXA")).toInt();
    }
    // Turns the shop into a fuel station with three nozzles whose histories differ: one read at
    // the last closing, one with no history, and one known by its fuelings alone. Call it before
    // opening a till and before counting rows, because it also adds a closed shift and its
    // readings.
    void posto()
    {
        params.TipoAtividade = 2;
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA) values (10, 'GASOLINA', 5.99)"));
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA) values (11, 'DIESEL', 4.5)"));
        exec(QStringLiteral("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR) values (3, 11, 4.25)"));
        const auto bico = [this](const char* nr, const char* tanque, int produto, const char* tabela) {
            exec(QStringLiteral("insert into BICOS (NRBICO, NRTANQUE, NRBOMBA, CODIGO, TABELA_PRECO, ID_CONTRIBUINTE) "
                                "values (:b, :t, '01', :p, :tab, 1)"),
                 {{QStringLiteral("b"), QString::fromLatin1(nr)}, {QStringLiteral("t"), QString::fromLatin1(tanque)},
                  {QStringLiteral("p"), produto}, {QStringLiteral("tab"), QString::fromLatin1(tabela)}});
        };
        // Nozzle 001 has no price table and takes the product's own price, 5.99. Nozzle 002 points
        // to table 3, where product 11 costs 4.25 instead of its usual 4.50. Nozzle 003 shares
        // tank and product with 001.
        bico("001", "1", 10, "");
        bico("002", "a", 11, "3");
        bico("003", "1", 10, "");
        // The tank "a" is registered a second time as "A", to show that the opening does not count
        // it twice.
        for (const char* t : {"1", "a", "A"})
            exec(QStringLiteral("insert into TANQUES (NRTANQUE, ID_CONTRIBUINTE) values (:t, 1)"),
                 {{QStringLiteral("t"), QString::fromLatin1(t)}});
        // Yesterday's closed shift of the operator: nozzle 001 ended at 1500,
        // tank 1 was counted at 9000 litres.
        const int ontem = turnoAnterior(2, hoje().addDays(-1));
        exec(QStringLiteral("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF) "
                            "values (:d, :c, '001', '1', '01', 1000, 1500)"),
             {{QStringLiteral("d"), hoje().addDays(-1)}, {QStringLiteral("c"), ontem}});
        exec(QStringLiteral("insert into CAIXA_TANQUES (ID_CAIXA, DATA, NRTANQUE, QTD_FISICO) values (:c, :d, '1', 9000)"),
             {{QStringLiteral("d"), hoje().addDays(-1)}, {QStringLiteral("c"), ontem}});
        // Nozzle 003 was never read but has fuelings booked to a shift.
        exec(QStringLiteral("insert into BICOSABASTHIST (ID, NRBICO, ENCERRANTE, ID_CAIXA) values (1, '003', 800, :c)"),
             {{QStringLiteral("c"), ontem}});
        // This later fueling belongs to no shift. Nozzle 003 must therefore start at 800, the
        // reading booked to a shift, and not at 900.
        exec(QStringLiteral("insert into BICOSABASTHIST (ID, NRBICO, ENCERRANTE, ID_CAIXA) values (2, '003', 900, null)"));
    }
};

// Follows one opening through its three tables: the shift itself, one reading per nozzle carried
// over from the past, and one line per tank.
TEST_P(CaixaLoja, FuelStationOpeningReadsNozzlesAndTanks)
{
    if (!store)
        return;
    posto();
    const auto [a, id] = caixa->GravarAbertura(2, 150.75);
    ASSERT_EQ(a, TCaixaVenda::caPermitida);
    ASSERT_GT(id, 0);
    // The new shift must also be the one the data module finds for this operator today, since the
    // screens ask there and not the till object.
    EXPECT_EQ(d->Servicos().GetCaixaAbertoDia(2), id);
    EXPECT_DOUBLE_EQ(
        d->Conexoes()
            .Conexao
            .scalar(QStringLiteral("select SALDO_INICIAL from CAIXA where ID = :id"), {{QStringLiteral("id"), id}})
            .toDouble(),
        150.75);

    const auto bicos
        = d->Conexoes().Conexao.rows(QStringLiteral("select NRBICO, EI, PRECO, ID_CONTRIBUINTE from CAIXA_BICOS "
                                                    "where ID_CAIXA = :id order by NRBICO"),
                                     {{QStringLiteral("id"), id}});
    ASSERT_EQ(bicos.size(), 3u);
    const struct {
        const char* bico;
        double ei, preco;
    } esperado[] = {{"001", 1500, 5.99}, {"002", 0, 4.25}, {"003", 800, 5.99}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(esperado[i].bico);
        EXPECT_EQ(bicos[i].value(0).toString(), QString::fromLatin1(esperado[i].bico));
        EXPECT_DOUBLE_EQ(bicos[i].value(1).toDouble(), esperado[i].ei);
        EXPECT_DOUBLE_EQ(bicos[i].value(2).toDouble(), esperado[i].preco);
        EXPECT_EQ(bicos[i].value(3).toInt(), 1);
    }
    // "a" and "A" are one tank.
    const auto tanques
        = d->Conexoes().Conexao.rows(QStringLiteral("select upper(NRTANQUE), QTD_A, VENDAS, QTD_F from CAIXA_TANQUES "
                                                    "where ID_CAIXA = :id order by 1"),
                                     {{QStringLiteral("id"), id}});
    // Three registered tanks give two lines, because "a" and "A" are merged.
    ASSERT_EQ(tanques.size(), 2u);
    EXPECT_EQ(tanques[0].value(0).toString(), QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(tanques[0].value(1).toDouble(), 9000);
    // With nothing sold yet, the closing quantity equals the opening one: 9000 litres, from
    // yesterday's physical count.
    EXPECT_DOUBLE_EQ(tanques[0].value(3).toDouble(), 9000);
    EXPECT_EQ(tanques[1].value(0).toString(), QStringLiteral("A"));
    // No earlier count exists for this tank, so it opens at zero.
    EXPECT_DOUBLE_EQ(tanques[1].value(1).toDouble(), 0);
}

TEST_P(CaixaLoja, PendingFuelingsStartEveryNozzleAtZero)
{
    if (!store)
        return;
    posto();
    // The same data would otherwise give 1500 and 800 for two of the nozzles; with this parameter
    // on, their history is not used.
    params.AbastecPendente = true;
    const int id = caixa->GravarAbertura(2, 0).second;
    EXPECT_EQ(d->Conexoes()
                  .Conexao
                  .scalar(QStringLiteral("select count(*) from CAIXA_BICOS where ID_CAIXA = :id and EI = 0"),
                          {{QStringLiteral("id"), id}})
                  .toInt(),
              3);
}

// AntesDeGravar is called with the name of the step about to be written. Throwing from it at each
// step in turn stops the opening halfway, and the counts show that the steps already done were
// undone.
TEST_P(CaixaLoja, AFailureAtAnyWriteLeavesTheTillAsItWas)
{
    if (!store)
        return;
    posto();
    // Counted after the fuel station was set up, because its closed shift and readings are already
    // in these tables.
    const int caixas = contar(QStringLiteral("CAIXA"));
    const int bicos = contar(QStringLiteral("CAIXA_BICOS"));
    const int tanques = contar(QStringLiteral("CAIXA_TANQUES"));
    // The last step comes after tank rows were added, so it proves that rows from earlier steps
    // disappear too.
    for (const char* etapa : {"CAIXA", "CAIXA_BICOS", "CAIXA_TANQUES", "CAIXA_TANQUES.VENDAS"}) {
        SCOPED_TRACE(etapa);
        caixa->AntesDeGravar = [etapa](const QString& t) {
            if (t == QLatin1String(etapa))
                throw Falha("falha injetada");
        };
        EXPECT_THROW(caixa->GravarAbertura(2, 10), Falha);
        EXPECT_EQ(contar(QStringLiteral("CAIXA")), caixas);
        EXPECT_EQ(contar(QStringLiteral("CAIXA_BICOS")), bicos);
        EXPECT_EQ(contar(QStringLiteral("CAIXA_TANQUES")), tanques);
        // Zero means the operator has no open shift; a leftover one would block the next round
        // with caJaAberto instead of reaching the injected failure.
        EXPECT_EQ(d->Servicos().GetCaixaAberto(2), 0);
    }
    caixa->AntesDeGravar = nullptr;
    // The same opening goes through once the hook is gone, so the four failed attempts left
    // nothing that holds it back.
    EXPECT_GT(caixa->GravarAbertura(2, 10).second, 0);
}

// Checks that the question PodeAbrir and the write GravarAbertura give the same verdict, and that
// a refusal adds no row and returns no ID.
TEST_P(CaixaLoja, OpeningRefusals)
{
    if (!store)
        return;
    // An open shift blocks whatever its day. A shift closed today blocks only when the shop allows
    // one shift a day.
    const struct {
        const char* caso;
        bool turnoDia;
        int fechadoHoje, abertoOntem;
        TCaixaVenda::TAbertura esperado;
    } casos[] = {
        {"nothing", false, 0, 0, TCaixaVenda::caPermitida},
        {"open from yesterday", false, 0, 1, TCaixaVenda::caJaAberto},
        {"closed today, one shift a day", true, 1, 0, TCaixaVenda::caTurnoDia},
        {"closed today, several a day", false, 1, 0, TCaixaVenda::caPermitida},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Each case starts from an empty table, since a permitted opening of the case before would
        // make the next one caJaAberto.
        exec(QStringLiteral("delete from CAIXA"));
        params.TurnoDia = c.turnoDia;
        if (c.fechadoHoje)
            turnoAnterior(2, hoje());
        if (c.abertoOntem)
            exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (2, :d)"),
                 {{QStringLiteral("d"), hoje().addDays(-1)}});
        EXPECT_EQ(caixa->PodeAbrir(2), c.esperado);
        const int antes = contar(QStringLiteral("CAIXA"));
        // The rules are applied again inside the write, so a caller that skips PodeAbrir, or asks
        // it too early, still cannot open a second shift.
        const auto [a, id] = caixa->GravarAbertura(2, 0);
        EXPECT_EQ(a, c.esperado);
        EXPECT_EQ(contar(QStringLiteral("CAIXA")), antes + (c.esperado == TCaixaVenda::caPermitida ? 1 : 0));
        EXPECT_EQ(id > 0, c.esperado == TCaixaVenda::caPermitida);
    }
    // Operator 1 has no shift at all, so nothing but the negative amount can cause this refusal;
    // it is an exception, not one of the TAbertura results.
    EXPECT_THROW(caixa->GravarAbertura(1, -1), std::invalid_argument);
}

// Two data modules on one store stand for two stations. The limit of one open shift applies to the
// operator across stations, not to the station or to the store.
TEST_P(CaixaLoja, TwoStationsOpeningTillsOnOneStore)
{
    if (!store)
        return;
    posto();
    std::unique_ptr<Tdm> outra = novaEstacao();
    // novaEstacao leaves this dataset closed; SetUp opened it for the first station once the
    // company row existed.
    outra->Tabelas().CONTRIBUINTE.open(outra->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    TCaixaVenda caixaB(outra->Pecas(), params);
    const int a = caixa->GravarAbertura(2, 10).second;
    ASSERT_GT(a, 0);
    // The same operator at the second station: refused, nothing written.
    EXPECT_EQ(caixaB.GravarAbertura(2, 20).first, TCaixaVenda::caJaAberto);
    // Another operator there opens a shift of his own, with his own readings.
    const int b = caixaB.GravarAbertura(1, 20).second;
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(outra->Servicos().GetCaixaAbertoDia(1), b);
    EXPECT_EQ(d->Servicos().GetCaixaAbertoDia(2), a);
    // Both shifts have their own three nozzle rows; the second opening neither reuses nor moves
    // those of the first.
    for (int id : {a, b})
        EXPECT_EQ(d->Conexoes()
                      .Conexao
                      .scalar(QStringLiteral("select count(*) from CAIXA_BICOS where ID_CAIXA = :id"),
                              {{QStringLiteral("id"), id}})
                      .toInt(),
                  3);
    caixaB.AntesDeGravar = nullptr;
    outra.reset();
}

// Walks one supply, several refused or broken attempts and one expense through the same counters.
// A key is drawn only for a row that stays, and the numbers at the end show it.
TEST_P(CaixaLoja, MovementsAreWrittenOnceWithTheirOwnKeys)
{
    if (!store)
        return;
    const int id = caixa->GravarAbertura(2, 0).second;
    exec(QStringLiteral("insert into CLIENTES (ID, RAZAOSOCIAL, TIPO_CAD) values (7, 'CLIENTE SETE', 1)"));

    // A supply without a customer draws no receivable key.
    TEntradaDespesa e{QStringLiteral("TROCO INICIAL"), 30, 0, {}};
    // The arguments after the entry are the salesperson, 0 for none, and then the operator with
    // his name.
    const TMovimentoCaixa s = caixa->GravarDespesa(QStringLiteral("SUPRIMENTO"), e, 0, 2, QStringLiteral("U2"));
    // The counter stood at 100, so the first key is 102.
    EXPECT_EQ(s.ID, 102);
    EXPECT_EQ(s.ID_CAIXA, id);
    EXPECT_EQ(numerador("TNOTADUPLICATA"), 500);
    EXPECT_EQ(contar(QStringLiteral("TNOTADUPLICATA")), 0);

    // Negative amounts and a failure at either write leave no row and no key.
    e = {QStringLiteral("X"), -5, 7, QStringLiteral("CLIENTE SETE")};
    // The customer is already set in this entry, so the negative amount has to be caught before a
    // receivable is written for him.
    EXPECT_THROW(caixa->GravarDespesa(QStringLiteral("DESPESA"), e, 0, 2, QStringLiteral("U2")), std::invalid_argument);
    EXPECT_THROW(caixa->GravarSangria(2, QStringLiteral("DINHEIRO"), -1, 0), std::invalid_argument);
    e.Valor = 12.5;
    // An expense with a customer writes two rows. Whichever comes first, a failure at the other
    // has to take it back, together with any key drawn.
    for (const char* etapa : {"TNOTADUPLICATA", "CF_DESPESAS"}) {
        SCOPED_TRACE(etapa);
        caixa->AntesDeGravar = [etapa](const QString& t) {
            if (t == QLatin1String(etapa))
                throw Falha("falha injetada");
        };
        EXPECT_THROW(caixa->GravarDespesa(QStringLiteral("DESPESA"), e, 4, 2, QStringLiteral("U2")), Falha);
        // A withdrawal is tried at this step alone, as its row goes to CF_DESPESAS and the hook
        // would not stop it at the receivable.
        if (QLatin1String(etapa) == QLatin1String("CF_DESPESAS")) {
            EXPECT_THROW(caixa->GravarSangria(2, QStringLiteral("DINHEIRO"), 1, 0), Falha);
        }
        // The single row is the supply recorded above.
        EXPECT_EQ(contar(QStringLiteral("CF_DESPESAS")), 1);
        EXPECT_EQ(contar(QStringLiteral("TNOTADUPLICATA")), 0);
        // Still 102, the supply's key: the counter goes back along with the rows, so the failed
        // attempts leave no gap.
        EXPECT_EQ(numerador("CF_DESPESAS"), 102);
        EXPECT_EQ(numerador("TNOTADUPLICATA"), 500);
    }
    caixa->AntesDeGravar = nullptr;
    const TMovimentoCaixa m = caixa->GravarDespesa(QStringLiteral("DESPESA"), e, 4, 2, QStringLiteral("U2"));
    // The key right after the supply's 102, in spite of the failures in between.
    EXPECT_EQ(m.ID, 104);
    const auto dup = d->Conexoes().Conexao.rows(
        QStringLiteral("select HANDLE, FK_CLIENTE, NVALOR, SALDO, NUMEROCAIXA, VALE, TIPO, "
                       "SERIAL, NOMEUSUARIO from TNOTADUPLICATA"));
    ASSERT_EQ(dup.size(), 1u);
    EXPECT_EQ(dup[0].value(0).toInt(), 502);
    EXPECT_EQ(dup[0].value(1).toInt(), 7);
    EXPECT_DOUBLE_EQ(dup[0].value(3).toDouble(), 12.5);
    // The receivable is tied to the shift by its ID, not by a till number of its own.
    EXPECT_EQ(dup[0].value(4).toInt(), id);
    EXPECT_EQ(dup[0].value(5).toString(), QStringLiteral("EMPRESTIMO FRENTISTA"));
    EXPECT_EQ(dup[0].value(7).toString(), QStringLiteral("PDV-1"));
    // The expense carries the fiscal day and the time it was entered.
    const QDateTime quando
        = d->Conexoes().Conexao.scalar(QStringLiteral("select DATA from CF_DESPESAS where ID = 104")).toDateTime();
    EXPECT_EQ(quando.date(), d->Valores().vDataECF);
    EXPECT_EQ(quando.time().toString(QStringLiteral("HH:mm:ss")),
              d->Servicos().sqlHoraHoje.time().toString(QStringLiteral("HH:mm:ss")));
    // Keeps the comparison above from passing on two empty times, as it would if the clock had
    // never been read.
    EXPECT_NE(d->Servicos().sqlHoraHoje.time().toString(QStringLiteral("HH:mm:ss")), QStringLiteral("00:00:00"));
    const auto desp
        = d->Conexoes().Conexao.rows(QStringLiteral("select TIPO, VALOR, ID_VENDEDOR, ID_CONTRIBUINTE from CF_DESPESAS "
                                                    "where ID = 104"));
    ASSERT_EQ(desp.size(), 1u);
    EXPECT_EQ(desp[0].value(0).toString(), QStringLiteral("DESPESA"));
    EXPECT_DOUBLE_EQ(desp[0].value(1).toDouble(), 12.5);
    EXPECT_EQ(desp[0].value(2).toInt(), 4);
    EXPECT_EQ(desp[0].value(3).toInt(), 1);
}

KV_INSTANTIATE_STORE_TEST(CaixaLoja);

// The text is read with a decimal comma and surrounding blanks are ignored. What does not fit,
// such as "abc" or "12.5" with a point, counts as zero. A negative number comes through as it is,
// because refusing it is left to the opening.
TEST(CaixaTexto, OpeningFloat)
{
    const struct {
        const char* texto;
        double valor;
    } casos[] = {{"0,00", 0}, {"12,5", 12.5}, {"abc", 0}, {"12.5", 0}, {" 100 ", 100}, {"-3,5", -3.5}};
    for (const auto& c : casos)
        EXPECT_DOUBLE_EQ(TCaixaVenda::LerSaldoInicial(QString::fromLatin1(c.texto)), c.valor) << c.texto;
}

// ---- the sale screen's till states and actions ---------------------------------

class CaixaTela : public LojaVendaFixture {
protected:
    kvtest::FakeClock clock;
    std::unique_ptr<TFormVenda> f;
    // Collects the bytes of all documents sent to the printer during one test, in order.
    QByteArray enviado;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        // The sale screen reaches the cash movement dialogs through this registration. It outlives
        // the fixture, so TearDown clears it again.
        kv::retaguarda::registrarMovimentosCaixa();
        // A printer the station cannot drive prints as text into Impressao.txt.
        // Keeps the station-server settings of the fixture.
        QByteArray config = st.read(QStringLiteral("ConfigGeral.ini"));
        // The lines go in directly under the section heading. The match includes the line ending,
        // so a file with bare line feeds would be left unchanged.
        config.replace("[PDV]\r\n", "[PDV]\r\nIMPMODELO=12\r\nTIPOIMP=2\r\n");
        st.write(QStringLiteral("ConfigGeral.ini"), config);
        exec(QStringLiteral("update NUMERADOR set SEQUENCIAL = 100 where TABELA = 'CF_DESPESAS'"));
        exec(QStringLiteral("update NUMERADOR set SEQUENCIAL = 500 where TABELA = 'TNOTADUPLICATA'"));
        d->Servicos().AtualizaDataHora();
    }
    void TearDown() override
    {
        // The form works on the data module's parts and must be gone before the base class takes
        // the module down.
        f.reset();
        kv::venda::registrarMovimentosCaixa(nullptr);
        LojaVendaFixture::TearDown();
    }
    // Opens the sale screen with the administrator logged in. The till rows must be in the store
    // beforehand, as the tests expect the screen to show their state right after login.
    void abrirTela()
    {
        f = std::make_unique<TFormVenda>(d->Pecas());
        // Queued before show(), because showing the form brings up the login dialog, which takes
        // its answer from this list.
        op.modals.push_back(entrar(QStringLiteral("admin"), QStringLiteral("adm1")));
        f->show();
        ASSERT_FALSE(f->FimPrograma);
        op.messages.clear();
        // A file port keeps every receipt, one after the other.
        f->KvPosPrinter1->Desativar();
        // The port is changed between deactivating and activating the printer, so that the new one
        // is the port that gets opened.
        f->KvPosPrinter1->setPorta(impressao());
        f->KvPosPrinter1->Ativar();
        // The file holds the last document only: every document sent is kept here.
        f->KvPosPrinter1->OnEnviarStringDevice = [this](const QByteArray& b, bool&) { enviado += b; };
    }
    QString impressao() const { return st.file(QStringLiteral("saida.txt")); }
    int contar(const QString& sql) { return d->Conexoes().Conexao.scalar(sql).toInt(); }
};

// Each case prepares the till table, opens a fresh screen and checks three things: what the screen
// shows, whether a cash movement is let through, and what the shift button does.
TEST_F(CaixaTela, TillStatesAndTheActionsEachAllows)
{
    const QDate hoje = d->Servicos().DataHoje();
    const struct {
        const char* estado;
        std::function<void(LojaVendaFixture&)> preparar;
        QString texto;
        QString botao;
        // True when the screen may sell. The checks below derive the state button, the barcode
        // field and the Z reduction from this one flag.
        bool entradas;
    } casos[] = {
        {"no till", [](LojaVendaFixture&) {}, QStringLiteral("CAIXA FECHADO"), QStringLiteral("Abrir Turno"), false},
        {"open today", [&](LojaVendaFixture&) { abrirCaixa(1, hoje); }, QStringLiteral("CAIXA LIVRE"),
         QStringLiteral("Fechar Turno"), true},
        {"open from an earlier day", [&](LojaVendaFixture&) { abrirCaixa(1, QDate(2025, 12, 30)); },
         QStringLiteral("FECHAR TURNO ANTERIOR DIA: 30/12/2025"), QStringLiteral("Fechar Turno"), false},
        {"closed", [&](LojaVendaFixture&) {
             exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA, DATA_FECHA) values (1, :d, :d)"),
                  {{QStringLiteral("d"), hoje}});
         },
         QStringLiteral("CAIXA FECHADO"), QStringLiteral("Abrir Turno"), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.estado);
        // The form of the case before is already closed here, so the rows can go without a screen
        // still showing them.
        exec(QStringLiteral("delete from CAIXA"));
        c.preparar(*this);
        abrirTela();
        EXPECT_EQ(f->LabelDisplay->text(), c.texto);
        EXPECT_EQ(f->btnAFTurno->text(), c.botao);
        // The state button takes the place of item entry: it is hidden exactly when selling is
        // possible.
        EXPECT_EQ(f->btnEstado->isHidden(), c.entradas);
        EXPECT_EQ(f->editBarras->isEnabled(), c.entradas);
        EXPECT_EQ(f->acReducaoZ->isEnabled(), !c.entradas);

        // Cash movements need the shift of today.
        op.buttons.push_back(99); // "O que deseja?" closed without a button
        // With today's shift open the action asks which movement is wanted and uses up the
        // scripted button. In the other states it ends with the till state as its message.
        f->acSangria->Execute();
        if (c.entradas) {
            ASSERT_FALSE(op.messages.empty());
            EXPECT_EQ(op.messages.back().text, QStringLiteral("O que deseja?"));
        } else {
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.messages[0].text, c.texto);
            // The question was never asked, so its scripted answer is still waiting and would go
            // to a later message.
            op.buttons.clear();
        }
        op.messages.clear();

        // The shift button: opening is refused while any shift is open.
        const int antes = contar(QStringLiteral("select count(*) from CAIXA"));
        // The answer to the opening float prompt; it is read as 12.50 where an opening follows.
        op.inputs.push_back(QStringLiteral("12,5"));
        f->btnAFTurno->click();
        // The button's caption chooses the branch: the same click either opens a shift or, with a
        // shift open, must leave the table alone.
        if (c.botao == QLatin1String("Abrir Turno")) {
            ASSERT_FALSE(op.messages.empty());
            EXPECT_EQ(op.messages.back().text, QStringLiteral("Caixa aberto com sucesso"));
            EXPECT_EQ(contar(QStringLiteral("select count(*) from CAIXA")), antes + 1);
            EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA LIVRE"));
            EXPECT_EQ(f->btnAFTurno->text(), QStringLiteral("Fechar Turno"));
            // The one row without a closing date is the new shift, which also holds in the case
            // that starts with a closed one.
            EXPECT_DOUBLE_EQ(
                d->Conexoes()
                    .Conexao.scalar(QStringLiteral("select SALDO_INICIAL from CAIXA where DATA_FECHA is null"))
                    .toDouble(),
                12.5);
        } else {
            // Shift closing belongs to the operations menu, not in this build.
            EXPECT_EQ(contar(QStringLiteral("select count(*) from CAIXA")), antes);
            // The float prompt did not appear, so its answer is dropped before the opening is
            // tried directly.
            op.inputs.clear();
            // Calling the opening past the button shows that the refusal does not depend on the
            // button's caption or state.
            f->AbrirCaixa(1);
            EXPECT_EQ(op.messages.back().text, QStringLiteral("Já existe um caixa aberto!"));
            EXPECT_EQ(contar(QStringLiteral("select count(*) from CAIXA")), antes);
        }
        // The action stays enabled in all four states; an opening that is not allowed is refused
        // when it runs.
        EXPECT_TRUE(f->acAbrirCaixa->isEnabled());
        // Closed before the next case deletes the till rows and assigns a new form.
        f.reset();
        op.messages.clear();
    }
}

// A negative float stops the opening, while a cancelled prompt does not: it opens the till with
// the proposed zero. Both run on one screen, so the second also shows that the refusal left it
// usable.
TEST_F(CaixaTela, OpeningFloatCancelledOrNegative)
{
    abrirTela();
    op.inputs.push_back(QStringLiteral("-5,00"));
    f->acAbrirCaixa->Execute();
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().text, QStringLiteral("O saldo inicial do caixa não pode ser negativo."));
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CAIXA")), 0);
    // The display still shows the closed till, as no shift was written.
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA FECHADO"));

    op.inputs.push_back(std::nullopt); // Cancel keeps "0,00"
    f->acAbrirCaixa->Execute();
    EXPECT_EQ(op.messages.back().text, QStringLiteral("Caixa aberto com sucesso"));
    EXPECT_DOUBLE_EQ(d->Conexoes().Conexao.scalar(QStringLiteral("select SALDO_INICIAL from CAIXA")).toDouble(), 0);
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA LIVRE"));
}

TEST_F(CaixaTela, ExpenseWithACustomerIsRecordedAndPrinted)
{
    abrirCaixa(1, d->Servicos().DataHoje());
    exec(QStringLiteral("insert into CLIENTES (ID, RAZAOSOCIAL, TIPO_CAD) values (7, 'POSTO <AMIGO> LTDA', 1)"));
    // An inactive customer, who must not appear in the dialog's list.
    exec(QStringLiteral("insert into CLIENTES (ID, RAZAOSOCIAL, TIPO_CAD, INATIVO) values (8, 'INATIVO', 1, 'S')"));
    abrirTela();
    const int caixaId = d->Servicos().GetCaixaAbertoDia(1);
    op.buttons.push_back(2); // DESPESA
    // Runs while the action below has the dialog open, so it has to be queued first. Its checks
    // are EXPECT ones, since a fatal assertion returns without a value and this function must
    // return the dialog's result.
    op.modals.push_back([this](QDialog* dlg) {
        auto* fd = qobject_cast<TFormDespesa*>(dlg);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        EXPECT_EQ(fd->LabelTitulo->text(), QStringLiteral("Lançar Despesa"));
        auto* cb = fd->findChild<QComboBox*>(QStringLiteral("cbCliente"));
        EXPECT_EQ(cb->count(), 2); // none, and the one active customer
        fd->findChild<QLineEdit*>(QStringLiteral("EditHistorico"))->setText(QStringLiteral("LANCHE <E> CAFE"));
        fd->findChild<QLineEdit*>(QStringLiteral("EditValor"))->setText(QStringLiteral("-3,00"));
        fd->findChild<QPushButton*>(QStringLiteral("btnConfirma"))->click();
        // Refused with a message; what was typed stays.
        EXPECT_EQ(fd->result(), 0);
        EXPECT_EQ(op.lastText(), QStringLiteral("O valor não pode ser negativo."));
        // Read with a point for thousands and a comma for decimals, giving 1234.50.
        fd->findChild<QLineEdit*>(QStringLiteral("EditValor"))->setText(QStringLiteral("1.234,50"));
        cb->setCurrentIndex(1);
        fd->findChild<QPushButton*>(QStringLiteral("btnConfirma"))->click();
        return fd->result();
    });
    f->acSangria->Execute();
    const auto r = d->Conexoes().Conexao.rows(
        QStringLiteral("select TIPO, VALOR, HISTORICO, ID_CAIXA, ID_VENDEDOR from CF_DESPESAS"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("DESPESA"));
    EXPECT_DOUBLE_EQ(r[0].value(1).toDouble(), 1234.5);
    // Angle brackets are stored just as they were typed; how the receipt prints them is settled by
    // the golden text.
    EXPECT_EQ(r[0].value(2).toString(), QStringLiteral("LANCHE <E> CAFE"));
    EXPECT_EQ(r[0].value(3).toInt(), caixaId);
    // No salesperson was chosen on the sale screen, which is recorded as zero.
    EXPECT_EQ(r[0].value(4).toInt(), 0);
    // Choosing a customer makes the expense a debt of his, so one receivable goes with it.
    EXPECT_EQ(contar(QStringLiteral("select count(*) from TNOTADUPLICATA where FK_CLIENTE = 7")), 1);
    EXPECT_TRUE(lerArquivo(impressao()).contains(QStringLiteral("LANCAMENTO DE DESPESA")));
    compararGolden(semHora(QString::fromLatin1(enviado)), "despesa.txt");

    // A supply cancelled in its dialog writes nothing.
    op.buttons.push_back(1);
    // No dialog step is queued for this supply, and the count must stay at the one expense.
    f->acSangria->Execute();
    EXPECT_EQ(contar(QStringLiteral("select count(*) from CF_DESPESAS")), 1);
}

// ---- the withdrawal dialog ---------------------------------------------------------

class SangriaDialogo : public LojaVendaFixture {
protected:
    kvtest::FakeClock clock;
    TParametrosVenda params;
    TImpressoraVenda imp;
    std::unique_ptr<TCaixaVenda> caixa;
    TImpressoraCaixa saida;
    QByteArray enviado;
    // Counts how often the dialog asked for the printer's state, so tests can check how long it
    // waited.
    int polls = 0;
    // The printer's answer to each of those questions. It is ready by default, and a test replaces
    // it to simulate a printer that stops responding.
    std::function<bool()> pronta = [] { return true; };

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        exec(QStringLiteral("update NUMERADOR set SEQUENCIAL = 100 where TABELA = 'CF_DESPESAS'"));
        d->Servicos().AtualizaDataHora();
        abrirCaixa(2, d->Servicos().DataHoje());
        // Written whole, unlike in the screen tests, because the dialog is driven here without the
        // sale screen. It must be in place before the printer is configured from this folder.
        st.write(QStringLiteral("ConfigGeral.ini"), "[PDV]\nIMPMODELO=12\nTIPOIMP=2\n");
        imp.ConfigurarImpressora(st.path(), 0, {});
        // A file port keeps every receipt, one after the other.
        imp.KvPosPrinter1.Desativar();
        imp.KvPosPrinter1.setPorta(st.file(QStringLiteral("saida.txt")));
        imp.KvPosPrinter1.Ativar();
        // The file holds the last document only: every document sent is kept here.
        imp.KvPosPrinter1.OnEnviarStringDevice = [this](const QByteArray& b, bool&) { enviado += b; };
        // Messages from the setup are dropped, so that lastText() in a test speaks of the dialog.
        op.messages.clear();
        caixa = std::make_unique<TCaixaVenda>(d->Pecas(), params);
        // The dialog prints through these three members alone, which lets it run on this printer
        // without a sale form behind it.
        saida.KvECF1 = &imp.KvECF1;
        saida.ImprimirCabecalho = [](QStringList& rel) { rel << QStringLiteral("LOJA DEMONSTRAÇÃO"); };
        saida.StatusImpressora = [this] {
            // Counted before the answer is worked out, so pronta sees the current question
            // included: the first one is number 1.
            ++polls;
            return pronta();
        };
    }
    QString impressao() const { return QString::fromLatin1(enviado); }
    // Types into the amount column of a row. The result is false when the cell refuses the text,
    // which is how tests see that a row is locked.
    bool valor(TFormSangria& f, int linha, const QString& v) { return kvtest::typeInCell(f.Lista, linha, 1, v); }
    int linhas() { return d->Conexoes().Conexao.scalar(QStringLiteral("select count(*) from CF_DESPESAS")).toInt(); }
};

// Each payment form with an amount becomes one row and is printed twice. The forms are handled
// from the top of the list down, so both the keys and the receipts follow that order.
TEST_F(SangriaDialogo, TwoFormsTwoRowsFourPrintsInListOrder)
{
    const int caixaId = d->Servicos().GetCaixaAbertoDia(2);
    TFormSangria f(*caixa, saida, 2);
    f.vVendedor = 5;
    f.LabelVendedor->setText(QStringLiteral("VENDEDOR: JOÃO <J>"));
    EXPECT_EQ(kvtest::gridRows(f.Lista), 9);
    EXPECT_EQ(kvtest::cellText(f.Lista, 6, 0), QStringLiteral("TRANSFERENCIA / PIX"));
    EXPECT_EQ(f.Lista->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("DESCRIÇÃO"));
    EXPECT_FALSE(kvtest::typeInCell(f.Lista, 6, 0, QStringLiteral("PIX"))) << "the form is not typed";
    valor(f, 0, QStringLiteral("1.234,56"));
    // Text that is no amount counts as nothing, so this form gives neither a row nor a receipt and
    // the total stays at two.
    valor(f, 1, QStringLiteral("abc"));
    valor(f, 6, QStringLiteral("50"));
    f.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    const auto r
        = d->Conexoes().Conexao.rows(QStringLiteral("select ID, HISTORICO, VALOR, TIPO, ID_VENDEDOR, ID_CAIXA, "
                                                    "ID_CONTRIBUINTE from CF_DESPESAS order by ID"));
    ASSERT_EQ(r.size(), 2u);
    // The keys 102 and 104 follow the list: cash from row 0 first, then the transfer from row 6.
    EXPECT_EQ(r[0].value(0).toInt(), 102);
    EXPECT_EQ(r[1].value(0).toInt(), 104);
    EXPECT_EQ(r[0].value(1).toString(), QStringLiteral("DINHEIRO"));
    EXPECT_DOUBLE_EQ(r[0].value(2).toDouble(), 1234.56);
    EXPECT_EQ(r[1].value(1).toString(), QStringLiteral("TRANSFERENCIA / PIX"));
    EXPECT_DOUBLE_EQ(r[1].value(2).toDouble(), 50);
    for (const QSqlRecord& x : r) {
        EXPECT_EQ(x.value(3).toString(), QStringLiteral("SANGRIA"));
        EXPECT_EQ(x.value(4).toInt(), 5);
        EXPECT_EQ(x.value(5).toInt(), caixaId);
        EXPECT_EQ(x.value(6).toInt(), 1);
    }
    compararGolden(semHora(impressao()), "sangria.txt");
    // The port's file keeps just the last document, which must be the salesperson's copy of the
    // last form.
    EXPECT_TRUE(lerArquivo(st.file(QStringLiteral("saida.txt"))).contains(QStringLiteral("2  VIA VENDEDOR")));
}

TEST_F(SangriaDialogo, AmountCellTakesOnlyWhatAnAmountIsTypedWith)
{
    // Typed key by key into the cell's editor: a letter never
    // reaches the cell, where it would silently count as nothing.
    const struct {
        const char* teclas;
        const char* celula;
    } casos[] = {{"abc", ""}, {"12a,5x0", "12,50"}, {"1.234,56", "1.234,56"}, {"5,0,1", "5,01"}, {"-7", "7"}};
    // In "12a,5x0" the letters drop out and "12,50" remains. In "5,0,1" the second comma is
    // ignored, giving "5,01". The minus of "-7" is not taken either, while the point for thousands
    // is.
    for (const auto& c : casos) {
        TFormSangria f(*caixa, saida, 2);
        f.show();
        const QModelIndex i = f.Lista->model()->index(0, 1);
        f.Lista->setCurrentIndex(i);
        f.Lista->edit(i);
        auto* editor = qobject_cast<QLineEdit*>(f.Lista->indexWidget(i));
        // The editor is looked up by its cell first and, failing that, as the line edit inside the
        // grid's viewport.
        if (!editor)
            editor = f.Lista->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.teclas;
        QTest::keyClicks(editor, QString::fromLatin1(c.teclas));
        // Moving to the next form commits the cell as typed.
        f.Lista->setCurrentIndex(f.Lista->model()->index(1, 1));
        EXPECT_EQ(kvtest::cellText(f.Lista, 0, 1), QString::fromLatin1(c.celula)) << c.teclas;
    }
}

// A zero is treated like an empty cell. With no amount left the dialog accepts at once, without a
// row, a receipt or even a question to the printer.
TEST_F(SangriaDialogo, NothingToWithdrawClosesWithOk)
{
    TFormSangria f(*caixa, saida, 2);
    valor(f, 0, QStringLiteral("0"));
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(linhas(), 0);
    EXPECT_TRUE(impressao().isEmpty());
    EXPECT_EQ(polls, 0);
}

// All amounts are checked before the first is written: the valid 10 in row 0 comes ahead of the
// negative one in row 3 and still must not be recorded. The value is put into the cell directly,
// so the dialog's own check is what is tested here and not the key filter.
TEST_F(SangriaDialogo, NegativeAmountIsRefusedBeforeAnythingIsWritten)
{
    TFormSangria f(*caixa, saida, 2);
    valor(f, 0, QStringLiteral("10"));
    valor(f, 3, QStringLiteral("-10"));
    f.btnOK->click();
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(linhas(), 0);
    EXPECT_EQ(op.lastText(), QStringLiteral("Valor negativo não é permitido na sangria: VALE"));
    // The button works again after the refusal, so the amount can be corrected and confirmed in
    // the same dialog.
    EXPECT_TRUE(f.btnOK->isEnabled());
}

// The printer fails between two forms. What was recorded must survive, the rest must stay open for
// editing, and confirming again must finish the job without recording the first form twice.
TEST_F(SangriaDialogo, PrinterTimeOutThenConfirmingAgainWritesOnceAndReprints)
{
    TFormSangria f(*caixa, saida, 2);
    valor(f, 0, QStringLiteral("10"));
    valor(f, 1, QStringLiteral("20"));
    // Ready for the first row, then never again.
    pronta = [this] { return polls <= 1; };
    f.btnOK->click();
    EXPECT_EQ(op.lastText(), QStringLiteral("Tempo excedido!"));
    EXPECT_NE(f.result(), int(QDialog::Accepted));
    EXPECT_TRUE(f.btnOK->isEnabled());
    // One question for the first form, answered at once, and then 31 for the second before the
    // dialog gives up.
    EXPECT_EQ(polls, 1 + 31);
    // The printer is asked before a form is written, so the second form has left no row.
    EXPECT_EQ(linhas(), 1);
    EXPECT_EQ(impressao().count(QStringLiteral("Forma: DINHEIRO")), 2);
    EXPECT_FALSE(valor(f, 0, QStringLiteral("99"))) << "a recorded amount stays";
    EXPECT_EQ(kvtest::cellText(f.Lista, 0, 1), QStringLiteral("10"));
    // The form that was not recorded can still be changed.
    EXPECT_TRUE(valor(f, 1, QStringLiteral("20")));

    // The printer is back: the first row is printed again, not written again.
    pronta = [] { return true; };
    f.btnOK->click();
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    const auto r = d->Conexoes().Conexao.rows(QStringLiteral("select HISTORICO, VALOR from CF_DESPESAS order by ID"));
    // Two rows after two confirmations: the first form was recognised as already recorded.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("DINHEIRO"));
    EXPECT_EQ(r[1].value(0).toString(), QStringLiteral("CHEQUE"));
    // Two copies from the first confirmation and two more from the second; the cheque was printed
    // in the second alone and has two.
    EXPECT_EQ(impressao().count(QStringLiteral("Forma: DINHEIRO")), 4);
    EXPECT_EQ(impressao().count(QStringLiteral("Forma: CHEQUE")), 2);
}

// Both ways out, the cancel button and the one that closes the screen, reject the dialog and
// discard an amount already typed.
TEST_F(SangriaDialogo, CancelWritesNothing)
{
    for (const char* botao : {"btnCancelar", "btnFecharTela"}) {
        TFormSangria f(*caixa, saida, 2);
        valor(f, 0, QStringLiteral("10"));
        f.findChild<QPushButton*>(QString::fromLatin1(botao))->click();
        EXPECT_EQ(f.result(), int(QDialog::Rejected)) << botao;
    }
    EXPECT_EQ(linhas(), 0);
}
