// The stores behind the brand, credit note and price table screens, on
// SQLite and PostgreSQL: a brand whose acquirer is gone still listed, an edit
// that touches only its own row, the notes with a balance left, and new table
// prices written for this company only.
#include "db/StoreSchema.h"
#include "payment/BandeiraStore.h"
#include "payment/NotaCreditoStore.h"
#include "payment/TabelaPrecoStore.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "support/DbTestSupport.h"

namespace {

// Parameterised fixture: each TEST_P below runs once per database that the instantiation at the
// end supplies. The helpers insert rows by hand, so the stores are tested against data they did
// not write themselves.
class StoresPagamento : public kvtest::StoreTest {
protected:
    void SetUp() override
    {
        kvtest::StoreTest::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be tested again
        // here before db() is used.
        if (IsSkipped())
            return;
        kv::storedb::applyStoreSchema(db());
    }
    // One :n fills both name columns, and every customer shares the same CPF_CNPJ, so tests must
    // tell customers apart by ID or name. In the data below tipo 2 is an acquirer and tipo 1 a
    // customer.
    void cliente(int id, const char* nome, int tipo, const char* instPag, const char* inativo = "N")
    {
        db().execute(S("insert into CLIENTES (ID, RAZAOSOCIAL, NOMEFANTASIA, CPF_CNPJ, TIPO_CAD, INSTPAG, INATIVO) "
                       "values (:id, :n, :n, '11222333000181', :t, :i, :x)"),
                     {{S("id"), id}, {S("n"), QString::fromUtf8(nome)}, {S("t"), tipo}, {S("i"), QString::fromUtf8(instPag)}, {S("x"), QString::fromUtf8(inativo)}});
    }
    // Flattens one column in row order, so a comparison checks order as well as content. A NULL
    // comes out as an empty string, which is how a missing acquirer shows in the listing.
    static QStringList coluna(const std::vector<QSqlRecord>& linhas, const char* nome)
    {
        QStringList r;
        for (const QSqlRecord& l : linhas)
            r << l.value(QLatin1String(nome)).toString();
        return r;
    }
    // Gives the full column map that Inserir and Alterar take. ID_CONTA is a null that still has
    // the type int, not an invalid variant.
    static QVariantMap bandeira(const char* descricao, int adquirente)
    {
        return {{S("DESCRICAO"), QString::fromUtf8(descricao)}, {S("GP"), 1},          {S("ID_CLIENTE"), adquirente},
                {S("PRAZO"), 30},                {S("TAXA"), 2.5},       {S("ID_CONTA"), QVariant(QMetaType::fromType<int>())},
                {S("TIPO_CART"), 1},             {S("ID_CONTRIBUINTE"), 1}, {S("TAB_SEFAZ"), S("03")},
                {S("ID_TABELA"), 0}};
    }
};

TEST_P(StoresPagamento, BrandsAndTheirAcquirers)
{
    cliente(10, "REDE", 2, "S");
    cliente(11, "CIELO", 2, "S");
    cliente(12, "ANTIGA", 2, "S", "S"); // inactive: not offered in the register
    cliente(13, "LOJA", 1, "S");        // a customer, not an acquirer
    TBandeiraStore b(db());
    b.Inserir(bandeira("VISA", 10));
    b.Inserir(bandeira("MASTER", 11));
    b.Inserir(bandeira("ELO", 99)); // its acquirer is gone

    // Rows come back in the order of insertion, not by name; the index [1] used for MASTER further
    // down relies on it.
    EXPECT_EQ(coluna(b.Todas(), "DESCRICAO"), (QStringList{S("VISA"), S("MASTER"), S("ELO")}));
    EXPECT_EQ(coluna(b.DoAdquirente(11), "DESCRICAO"), QStringList{S("MASTER")});
    const auto cadastro = b.ParaCadastro();
    EXPECT_EQ(coluna(cadastro, "DESCRICAO"), (QStringList{S("VISA"), S("MASTER"), S("ELO")}));
    EXPECT_EQ(coluna(cadastro, "NOMEFANTASIA"), (QStringList{S("REDE"), S("CIELO"), QString()}));

    // The payment list is sorted by name and, unlike the register, keeps the inactive ANTIGA. LOJA
    // is left out of both.
    EXPECT_EQ(coluna(b.AdquirentesParaPagamento(), "NOMEFANTASIA"), (QStringList{S("ANTIGA"), S("CIELO"), S("REDE")}));
    kv::DataSet ds;
    b.Adquirentes(ds);
    EXPECT_EQ(ds.recordCount(), 2); // CIELO and REDE
    EXPECT_EQ(b.Adquirente(10).size(), 1u);
    EXPECT_TRUE(b.Adquirente(12).empty());
    EXPECT_TRUE(b.Adquirente(13).empty());

    // An edit changes its own row only and keeps the links it was given.
    const QVariant idMaster = b.Todas()[1].value(S("ID"));
    // The map is built again in full, so TAXA is written with the same 2.5 while the description
    // and ID_CONTA change.
    QVariantMap v = bandeira("MASTERCARD", 11);
    v[S("ID_CONTA")] = 7;
    b.Alterar(idMaster, v);
    const auto depois = b.Todas();
    EXPECT_EQ(coluna(depois, "DESCRICAO"), (QStringList{S("VISA"), S("MASTERCARD"), S("ELO")}));
    EXPECT_EQ(depois[1].value(S("ID_CONTA")).toInt(), 7);
    // VISA was stored with a null account; a 7 here would mean the update reached more than one
    // row.
    EXPECT_TRUE(depois[0].value(S("ID_CONTA")).isNull());
    EXPECT_DOUBLE_EQ(depois[1].value(S("TAXA")).toDouble(), 2.5);
    // Only the brand's own columns are taken (not those the listing joins in).
    v[S("NOMEFANTASIA")] = S("CIELO");
    EXPECT_THROW(b.Alterar(idMaster, v), kv::db::DbError);
}

TEST_P(StoresPagamento, NotesWithABalanceLeft)
{
    struct Nota {
        int cliente;
        double saldo;
    };
    // The IDs asserted below count on the database numbering these rows 1 to 4 in this order.
    for (const Nota& n : {Nota{5, 10}, Nota{5, 0}, Nota{6, 3.5}, Nota{5, 0.01}})
        db().execute(S("insert into NOTA_CREDITO (ID_CLIENTE, VALOR, SALDO) values (:c, 10, :s)"),
                     {{S("c"), n.cliente}, {S("s"), n.saldo}});
    TNotaCreditoStore notas(db());
    // Three of the four have a balance above zero. The note with 0.01 must be among them, so the
    // filter may not round a cent away.
    EXPECT_EQ(coluna(notas.ComSaldo(), "SALDO").size(), 3);
    // Customer 5 has notes 1, 2 and 4; note 2 has balance 0 and drops out.
    EXPECT_EQ(coluna(notas.ComSaldoDoCliente(5), "ID"), (QStringList{S("1"), S("4")}));
    EXPECT_EQ(coluna(notas.ComSaldoPorNumero(3), "ID_CLIENTE"), QStringList{S("6")});
    EXPECT_TRUE(notas.ComSaldoPorNumero(2).empty()); // used up
}

TEST_P(StoresPagamento, NewTablePricesForThisCompanyOnly)
{
    struct Linha {
        int produto, empresa;
        double valor;
    };
    // All rows belong to table 4. Product 1 has a row for company 1 and one for company 2 at the
    // same price, so an update without the company filter would show up.
    for (const Linha& l : {Linha{1, 1, 5}, Linha{1, 2, 5}, Linha{2, 1, 7}, Linha{3, 1, 9}})
        db().execute(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR, ID_CONTRIBUINTE) values (4, :p, :v, :e)"),
                     {{S("p"), l.produto}, {S("v"), l.valor}, {S("e"), l.empresa}});
    kv::DataSet lista;
    lista.createDataSet({kv::FieldDef(S("ID_PRODUTO"), kv::FieldType::Integer), kv::FieldDef(S("VALOR_AT"), kv::FieldType::Float),
                         kv::FieldDef(S("ID_TABELA"), kv::FieldType::Integer)});
    // Each record is product, new price and table. The 0.0 for product 2 stands for no new price.
    for (const QVariantList& r : {QVariantList{1, 5.49, 4}, QVariantList{2, 0.0, 4}, QVariantList{3, 8.9, 4}})
        lista.appendRecord(r);
    // The second argument is the company whose rows may change.
    TTabelaPrecoStore(db(), 1).GravarTroca(lista);
    // Reads the whole table back as product/company=price, so "1/2=5" is product 1 of company 2 at
    // 5. Ordering by ID keeps the lines in the order they were inserted.
    const auto valores = [&] {
        QStringList r;
        for (const QSqlRecord& l : db().rows(S("select ID_PRODUTO, ID_CONTRIBUINTE, VALOR from TABELA_PRECO_PROD order by ID")))
            r << S("%1/%2=%3").arg(l.value(0).toInt()).arg(l.value(1).toInt()).arg(l.value(2).toDouble());
        return r;
    };
    // Product 2 asked for 0: kept; company 2's row of product 1: kept.
    EXPECT_EQ(valores(), (QStringList{S("1/1=5.49"), S("1/2=5"), S("2/1=7"), S("3/1=8.9")}));

}

} // namespace

// Without an instantiation the TEST_P bodies above would have no parameters to run with.
KV_INSTANTIATE_STORE_TEST(StoresPagamento);
