// The order tables through their store: the open-order list and its filters,
// line cancel, the receipt link and its undoing, the daily order number drawn
// by several stations at once, and the delivery register; on both engines.
#include "backoffice/PedidoStore.h"
#include "db/StoreSchema.h"
#include "platform/Texto.h"
#include "support/DbTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One fixed day for orders, filters and board numbers, so results do not depend on the machine's
// clock. Other days are written as offsets from it.
const QDate kHoje(2026, 3, 14);

// Each test starts from the store schema plus one shop, one seller and two products. The helpers
// write orders and lines with plain SQL rather than through TPedidoStore, so the store's reads are
// checked against rows it did not produce itself.
class PedidoStoreTest : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        kvtest::StoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp still returns here normally, so the seeding
        // has to stop by itself before it uses db().
        if (HasFatalFailure() || IsSkipped())
            return;
        kv::storedb::applyStoreSchema(db());
        // The counter stands at 57 under yesterday's date. The first draw on kHoje must therefore
        // give 1, and a store that ignored the date would give 58.
        db().execute(S("insert into CONTRIBUINTE (ID, RAZAOSOCIAL, SEQ_PEDIDO, DATA_PEDIDO) values (1, 'LOJA', 57, :d)"),
                     {{S("d"), QDateTime(kHoje.addDays(-1), QTime(0, 0))}});
        db().execute(S("insert into VENDEDOR (ID, NOME) values (4, 'GARCOM JOAO')"));
        db().execute(S("insert into PRODUTOS (ID, DESCRICAO, UNIDADE, VALOR_VENDA) values (10, 'PIZZA', 'UN', 40), "
                       "(11, 'REFRIGERANTE', 'UN', 6)"));
    }

    // COO and SERIAL are left out, so the order starts without a receipt. Unused table, customer
    // and plate are written as empty text and 0, not as NULL.
    void pedido(int id, const char* tipo, const QDate& cadastro, const char* mesa = "", int cliente = 0,
                const char* placa = "")
    {
        db().execute(S("insert into CC_PEDIDO (ID, TIPO_PEDIDO, ID_LOJA, DATA_CADASTRO, MESA, ID_CLIENTE, PLACA, "
                       "ID_VENDEDOR, CANCELADO) values (:id, :t, 1, :d, :m, :c, :p, 4, 'N')"),
                     {{S("id"), id}, {S("t"), S(tipo)}, {S("d"), cadastro}, {S("m"), S(mesa)}, {S("c"), cliente},
                      {S("p"), S(placa)}});
    }
    // The cancel mark is a QVariant so that a test can store NULL as well as 'S' or 'N'. TOTAL is
    // derived, for example 2 x 40 = 80.
    void linha(int id, const char* tipo, int item, int produto, double qtd, double valor, const QVariant& cancelado)
    {
        db().execute(S("insert into CC_PEDIDO_ITEM (ID, TIPO_PEDIDO, ID_LOJA, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, "
                       "TOTAL, CANCELADO, ID_VENDEDOR) values (:id, :t, 1, :i, :p, 'X', :q, :v, :tot, :c, 4)"),
                     {{S("id"), id}, {S("t"), S(tipo)}, {S("i"), item}, {S("p"), produto}, {S("q"), qtd},
                      {S("v"), valor}, {S("tot"), qtd * valor}, {S("c"), cancelado}});
    }
    // Sorted because the cases compare which orders are listed, not their sequence. Duplicates are
    // kept, so an order listed twice fails the comparison.
    std::vector<int> ids(const QString& tipo, const TFiltroPedido& f)
    {
        std::vector<int> out;
        for (const QSqlRecord& r : TPedidoStore(db()).Abertos(tipo, f))
            out.push_back(r.value(S("ID")).toInt());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_P(PedidoStoreTest, OpenOrderListFiltersAndTotals)
{
    pedido(1, "D", kHoje, "", 7);
    // Three days old, so it appears only when a filter sets the day aside.
    pedido(2, "D", kHoje.addDays(-3), "", 7, "ABC1234");
    pedido(3, "D", kHoje);
    pedido(4, "R", kHoje, "MESA 12");
    // Its id is 12 while order 4 sits at MESA 12. Searching for "12" would find this order if
    // tables were matched by id.
    pedido(12, "R", kHoje, "MESA 5");
    pedido(5, "D", kHoje); // closed below
    pedido(6, "D", kHoje); // every line cancelled
    // Still dated kHoje, so only the receipt number and serial can keep it out of the day list.
    db().execute(S("update CC_PEDIDO set COO = 9, SERIAL = 'X' where ID = 5"));
    linha(1, "D", 1, 10, 2, 40, S("N"));
    linha(1, "D", 2, 11, 1, 6, S("S"));
    linha(1, "D", 3, 11, 1, 6, QVariant()); // never marked: out of the total
    linha(6, "D", 1, 10, 1, 40, S("S"));

    // The filter holds, in order, the number or table label, the day, the customer and the plate;
    // empty braces leave a field unset. "1x" must list nothing: order 1 is open and would show up
    // if only the leading digit were read.
    const struct {
        const char* caso;
        const char* tipo;
        TFiltroPedido filtro;
        std::vector<int> esperado;
    } casos[] = {
        {"day only", "D", {{}, kHoje, {}, {}}, {1, 3, 6}},
        {"number ignores the day", "D", {S("2"), kHoje, {}, {}}, {2}},
        {"customer drops the day", "D", {{}, kHoje, S("7"), {}}, {1, 2}},
        {"plate drops the day", "D", {{}, kHoje, {}, S("ABC1234")}, {2}},
        {"closed order not listed", "D", {S("5"), {}, {}, {}}, {}},
        {"number not a number", "D", {S("1x"), {}, {}, {}}, {}},
        {"table by its label", "R", {S("MESA 12"), {}, {}, {}}, {4}},
        {"table not by its id", "R", {S("12"), {}, {}, {}}, {}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(ids(S(c.tipo), c.filtro), c.esperado) << c.caso;

    TPedidoStore store(db());
    for (const QSqlRecord& r : store.Abertos(S("D"), {{}, kHoje, {}, {}})) {
        const int id = r.value(S("ID")).toInt();
        // Only item 1 counts, 2 x 40 = 80. Adding the NULL line would give 86, and the cancelled
        // one as well 92.
        if (id == 1) {
            EXPECT_DOUBLE_EQ(r.value(S("TOTAL")).toDouble(), 80.0);
        }
        // Order 3 has no lines and order 6 only a cancelled one. Both stay in the list, with a
        // NULL total rather than 0.
        if (id == 6 || id == 3) {
            EXPECT_TRUE(r.value(S("TOTAL")).isNull()) << "nothing to sum for order " << id;
        }
        EXPECT_EQ(r.value(S("VENDEDOR")).toString(), S("GARCOM JOAO"));
    }

    // The receipt gets the active lines (NULL counts as active), in order.
    const auto linhas = store.LinhasParaCupom(1, S("D"));
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0].item, 1);
    // Item 2 is cancelled and drops out, while item 3 keeps its own number. Its NULL mark is read
    // back as "N", although the same line is left out of the list's total.
    EXPECT_EQ(linhas[1].item, 3);
    EXPECT_EQ(linhas[1].cancelado, S("N"));
    EXPECT_EQ(linhas[0].nomeVendedor, S("GARCOM JOAO"));
    // The conference lists all three.
    EXPECT_EQ(store.LinhasConferencia(1, S("D")).size(), 3u);

    // A line cancelled is written at once.
    store.CancelarLinha(linhas[0]);
    EXPECT_EQ(store.LinhasParaCupom(1, S("D")).size(), 1u);
    // Padded with zeros to ten digits; a longer number keeps all its digits.
    EXPECT_EQ(NumeroPedidoCupom(123), S("0000000123"));
    EXPECT_EQ(NumeroPedidoCupom(12345678901LL), S("12345678901"));
}

TEST_P(PedidoStoreTest, ReopeningAReceiptFreesEveryOrderAndEachOnesPayments)
{
    pedido(1, "D", kHoje);
    pedido(2, "P", kHoje);
    pedido(3, "D", kHoje); // another receipt's order
    TPedidoStore store(db());
    // Receipt 500 joins two orders of different types, so undoing it has to reach both. Order 3 is
    // on receipt 501 and must stay untouched.
    store.Fechar(1, S("D"), kHoje, 500, S("SER1"));
    store.Fechar(2, S("P"), kHoje, 500, S("SER1"));
    store.Fechar(3, S("D"), kHoje, 501, S("SER1"));
    db().execute(S("update CC_PEDIDO set DATA_PAG = :d"), {{S("d"), QDateTime(kHoje, QTime(10, 0))}});
    // Order 2 has two payments, so the removal has to take every row of an order, not just its
    // first.
    db().execute(S("insert into cc_pedido_fpg (ID, TIPO_PEDIDO, ITEM, VALOR) values (1, 'D', 1, 10), (2, 'P', 1, 20), "
                   "(2, 'P', 2, 5), (3, 'D', 1, 30)"));
    EXPECT_EQ(store.PedidoDoCupom(500, S("SER1")), 1);
    EXPECT_EQ(db().scalar(S("select CANCELADO from CC_PEDIDO where ID = 2")).toString(), S("N"));

    // The result is the number of orders freed.
    EXPECT_EQ(store.Reabrir(500, S("SER1")), 2);
    EXPECT_EQ(store.Reabrir(500, S("SER2")), 0) << "the serial is part of the receipt";
    EXPECT_EQ(ids(S("D"), {{}, kHoje, {}, {}}), std::vector<int>{1});
    EXPECT_EQ(ids(S("P"), {{}, kHoje, {}, {}}), std::vector<int>{2});
    EXPECT_EQ(db().scalar(S("select count(*) from cc_pedido_fpg where ID in (1, 2)")).toInt(), 0);
    EXPECT_EQ(db().scalar(S("select count(*) from cc_pedido_fpg where ID = 3")).toInt(), 1);
    EXPECT_EQ(db().scalar(S("select COO from CC_PEDIDO where ID = 3")).toInt(), 501);
    EXPECT_EQ(store.PedidoDoCupom(500, S("SER1")), 0);
}

TEST_P(PedidoStoreTest, DeliveryRegisterKeepsAKnownPhoneAndMovementsCarryTheSerial)
{
    TPedidoStore store(db());
    store.SalvarClienteDelivery(S("(11)98888-7777"), S("ANA"), S("RUA A, 1"), S("BLOCO 2"));
    // A second save under a known phone neither fails nor overwrites: the name stays ANA.
    store.SalvarClienteDelivery(S("(11)98888-7777"), S("OUTRA"), S("RUA B"), S(""));
    const QSqlRecord r = store.ClienteDelivery(S("(11)98888-7777"));
    EXPECT_EQ(r.value(S("NOME")).toString(), S("ANA"));
    EXPECT_TRUE(store.ClienteDelivery(S("(11)90000-0000")).isEmpty());
    store.GravarMovimentoDelivery(77, S("SER1"), S("MOTOBOY"), 5.5);
    const auto m = db().rows(S("select COO, SERIAL, ENTREGADOR, VALOR, DATA, HORA from DELIVERY_MOV"));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].value(0).toInt(), 77);
    EXPECT_EQ(m[0].value(1).toString(), S("SER1"));
    EXPECT_DOUBLE_EQ(m[0].value(3).toDouble(), 5.5);
    // The call receives no date or time, so the test only asks that both are filled in.
    EXPECT_FALSE(m[0].value(4).isNull());
    EXPECT_FALSE(m[0].value(5).isNull());
}

TEST_P(PedidoStoreTest, BoardNumbersRestartOnANewDayAndConfirmedRowsLeave)
{
    TPedidoStore store(db());
    const QDateTime agora(kHoje, QTime(12, 0));
    EXPECT_EQ(store.NovaComanda(1, kHoje, agora), 1) << "a new fiscal date, whatever the counter held";
    EXPECT_EQ(store.NovaComanda(1, kHoje, agora), 2);
    EXPECT_EQ(store.NovaComanda(1, kHoje.addDays(1), agora), 1);
    auto quadro = store.Quadro(kHoje);
    // The third number belongs to the next day and is not on this board.
    ASSERT_EQ(quadro.size(), 2u);
    EXPECT_EQ(quadro[0].value(S("NUMERO")).toInt(), 1);
    // The row is confirmed by its ID, since NUMERO starts again each day and does not identify a
    // row alone.
    store.ConfirmarEntrega(quadro[0].value(S("ID")).toLongLong(), agora.addSecs(60));
    quadro = store.Quadro(kHoje);
    ASSERT_EQ(quadro.size(), 1u);
    EXPECT_EQ(quadro[0].value(S("NUMERO")).toInt(), 2);
    // Only shop 1 exists; without a counter row the draw throws instead of returning a number.
    EXPECT_THROW(store.NovaComanda(99, kHoje, agora), std::runtime_error);
}

// Stations finishing quick sales at the same moment: every number of the day
// is handed out once, from 1 up, each with its board row.
TEST_P(PedidoStoreTest, FourStationsDrawOrderNumbersWithNoRepeatAndNoGap)
{
    constexpr int kEstacoes = 4;
    constexpr int kSorteios = 25;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const kv::db::ConnectionSettings cfg = settings();
    std::vector<pid_t> filhos;
    for (int p = 0; p < kEstacoes; ++p) {
        // Forked processes do not share memory, so each station hands its numbers back through its
        // own file.
        const QString arq = QDir(dir.path()).filePath(QString::number(p));
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            int rc = 0;
            try {
                // The child opens its own connection. The one inherited through fork still belongs
                // to the parent, and using it from both would mix their traffic.
                kv::db::Connection c;
                c.open(cfg);
                TPedidoStore store(c);
                QFile f(arq);
                if (!f.open(QIODevice::WriteOnly))
                    _exit(2);
                for (int i = 0; i < kSorteios; ++i)
                    f.write(QByteArray::number(store.NovaComanda(1, kHoje, QDateTime(kHoje, QTime(9, 0)))) + ' ');
            } catch (const std::exception& e) {
                // The exception must not travel up into the child's copy of the test runner. It
                // becomes exit code 1, which the parent checks.
                fprintf(stderr, "station: %s\n", e.what());
                rc = 1;
            }
            // _exit skips the inherited test teardown and static destructors, which belong to the
            // parent. The file and connection were already closed at the end of the try block, so
            // the numbers are flushed.
            _exit(rc);
        }
        filhos.push_back(pid);
    }
    std::vector<int> numeros;
    for (int p = 0; p < kEstacoes; ++p) {
        int status = 0;
        // Waiting comes before reading, because a station's file is complete only once its process
        // has ended.
        ASSERT_EQ(waitpid(filhos[p], &status, 0), filhos[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station " << p;
        QFile f(QDir(dir.path()).filePath(QString::number(p)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& n : f.readAll().split(' '))
            if (!n.isEmpty())
                numeros.push_back(n.toInt());
    }
    std::sort(numeros.begin(), numeros.end());
    ASSERT_EQ(numeros.size(), size_t(kEstacoes * kSorteios));
    // With 100 values, finding i + 1 at each sorted position proves exactly 1 to 100. Two stations
    // both restarting yesterday's counter would show up here as a repeated 1.
    for (int i = 0; i < kEstacoes * kSorteios; ++i)
        ASSERT_EQ(numeros[i], i + 1) << "numbers repeat or skip around " << i + 1;
    EXPECT_EQ(db().scalar(S("select count(distinct NUMERO) from CF_COMANDAS where DATA = :d"), {{S("d"), kHoje}}).toInt(),
              kEstacoes * kSorteios);
    // The counter rests on the last number drawn, 100.
    EXPECT_EQ(db().scalar(S("select SEQ_PEDIDO from CONTRIBUINTE where ID = 1")).toInt(), kEstacoes * kSorteios);
}

KV_INSTANTIATE_STORE_TEST(PedidoStoreTest);

} // namespace
