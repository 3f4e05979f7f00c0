// The store schema: its description, the DDL per engine and applying it to
// real databases (SQLite always, PostgreSQL when a server is at hand).
#include "support/DbTestSupport.h"
#include "db/StoreSchema.h"

#include <QSet>
#include <QSqlRecord>
#include <gtest/gtest.h>

using kv::db::DbError;
using kv::db::Engine;
using namespace kv::storedb;

namespace {

// Tables the stations read and write; dropping one breaks a screen.
const char* const kStoreTables[] = {
    "ABCFARMA", "BICOS", "BICOSABAST", "BICOSABASTHIST", "BICOSAP", "BOMBAS", "CAIXA", "CAIXAFISICO",
    "CAIXA_BICOS", "CAIXA_TANQUES", "CARTAO_ID", "CC_PEDIDO", "CC_PEDIDO_ITEM", "cc_pedido_fpg", "CF_BANDEIRA",
    "CF_BANDEIRAS_COMP", "CF_BANDEIRAS_FPG", "CF_BOMBAS", "CF_CARTEIRAS_FPG", "CF_CHEQUE", "CF_COMANDAS",
    "CF_CUPOM", "CF_CUPOM_FPG", "CF_CUPOM_ITEM", "CF_DESPESAS", "CF_NAOFISCAL", "CF_RZ", "CHAVES", "CIDADE",
    "CLIENTES", "CLIENTES_VEICULO", "CONTRIBUINTE", "DELIVERY", "DELIVERY_MOV", "DEPOSITO", "ECF", "FALTAS_MED",
    "FUNCOES", "GRUPOS", "GRUPOSGERAL", "GrupoFuncoes", "INUTILIZAR_NFCE", "NOTA_CREDITO", "NUMERADOR", "PERFIL",
    "PERFIL_FUNCAO", "PRODUTOS", "PRODUTOS_DEPOSITO", "PRODUTOS_EMPRESA", "PRODUTOS_GRADE", "PRODUTOS_MES",
    "SHOUSE", "TABELA_PRECO", "TABELA_PRECO_PROD", "TANQUES", "TANQUES_ESTOQUE", "TIPOS_PAG", "TNOTADUPLICATA",
    "TNOTADUPLICATA_PAG", "TNOTADUPLICATA_REC", "TUF", "tcidade", "USUARIO", "VENDEDOR", "VENDEDOR_EMPRESA",
    "VERSOES", "SCRIPT"};

// Works on the parsed description alone, with no database open. A lookup gives null for an unknown
// name, and EXPECT rather than ASSERT in the loops lets one run report each missing table by name.
TEST(SchemaDescription, CoversTheStoreAndAuditTables)
{
    for (const char* t : kStoreTables)
        EXPECT_NE(storeSchema().table(QString::fromLatin1(t)), nullptr) << t;
    // The log tables live in the audit database only.
    for (const char* t : {"LOG", "AUDITORIA"}) {
        EXPECT_NE(auditSchema().table(QString::fromLatin1(t)), nullptr) << t;
        EXPECT_EQ(storeSchema().table(QString::fromLatin1(t)), nullptr) << t;
    }
    // The hand-off columns of the emission service, by the names it uses.
    const Table* cupom = storeSchema().table(QStringLiteral("cf_cupom"));
    // The table is looked up here as cf_cupom and elsewhere in this file as CF_CUPOM, so lookup by
    // name has to ignore case. ASSERT stops the test on null because the pointer is dereferenced
    // below.
    ASSERT_NE(cupom, nullptr);
    for (const char* col : {"FLAG_ENVIAR", "FLAG_CANCELAR", "FLAG_CONSULTA", "FLAG_REC", "FLAG_RETORNO",
                            "MSG_RETORNO", "XML_RETORNO", "XML_CANCELAMENTO", "PROTOCOLONFCE", "CHAVENFCE"})
        EXPECT_NE(cupom->column(QString::fromLatin1(col)), nullptr) << col;
    // The returned XML can be far longer than a sized text column allows, so its type must stay
    // Clob; the round-trip test below stores over 100 KB in it.
    EXPECT_EQ(cupom->column(QStringLiteral("XML_RETORNO"))->type, ColumnType::Clob);
    EXPECT_EQ(cupom->column(QStringLiteral("FLAG_ENVIAR"))->type, ColumnType::Flag);
    // List equality also checks the order: COO first, then SERIAL. The extra parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(cupom->primaryKey, (QStringList{QStringLiteral("COO"), QStringLiteral("SERIAL")}));
}

TEST(SchemaDescription, RejectsMistakesInTheNotation)
{
    // Each text holds one mistake, paired with a fragment its error message must contain. "table
    // A" followed by "table a" counts as a repeat, so names are compared without case. Index names
    // must be unique across the whole schema, not just within a table: IX on A and again on B is
    // refused. An identity column is already the primary key, so adding a key line for it is a
    // mistake too.
    const struct { const char* text; const char* expect; } cases[] = {
        {"table A\n  X int\n  X text(3)\n", "given twice"},
        {"table A\n  X int\ntable a\n  Y int\n", "given twice"},
        {"table A\n  X int\n  key (Y)\n", "no column Y"},
        {"table A\n  X int\n  index IX_A (Z)\n", "no column Z"},
        {"table A\n  X int\n  index IX (X)\ntable B\n  Y int\n  index IX (Y)\n", "index IX given twice"},
        {"table A\n  X number\n", "unknown type"},
        {"table A\n  X text(0)\n", "text size"},
        {"table A\n  X identity\n  key (X)\n", "identity"},
        {"table A\n  X int default now()\n", "default"},
        {"  X int\n", "'table' expected"},
    };
    for (const auto& c : cases) {
        // EXPECT_THROW would check just the exception's type; catching it here lets the message be
        // compared as well. ADD_FAILURE does not throw, so an accepted text is reported and the
        // loop goes on to the next case.
        try {
            parseSchema(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SchemaError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
}

// SQL Server cannot run here: its text must at least not carry the other
// engines' syntax and must be guarded so that applying twice is harmless.
TEST(SchemaDescription, SqlServerTextUsesItsOwnDialect)
{
    const QStringList ddl = createStatements(storeSchema(), Engine::SqlServer);
    // With an empty list the loop below would check nothing and still pass, so stop here in that
    // case.
    ASSERT_FALSE(ddl.isEmpty());
    for (const QString& st : ddl) {
        EXPECT_TRUE(st.startsWith(QLatin1String("IF "))) << st.toStdString();
        EXPECT_FALSE(st.contains(QLatin1String("AUTOINCREMENT"))) << st.toStdString();
        // A T-SQL guard can itself read IF NOT EXISTS (...), so the forbidden text includes the
        // word before it: TABLE here, INDEX on the next line. What must not appear is the clause
        // placed inside CREATE, which SQLite and PostgreSQL accept.
        EXPECT_FALSE(st.contains(QLatin1String("TABLE IF NOT EXISTS"))) << st.toStdString();
        EXPECT_FALSE(st.contains(QLatin1String("INDEX IF NOT EXISTS"))) << st.toStdString();
        // The leading space ties the match to a type written after a column name; a name that
        // merely ends in TEXT, such as MSG_TEXT, does not trip it.
        EXPECT_FALSE(st.contains(QLatin1String(" TEXT"))) << st.toStdString();
        EXPECT_FALSE(st.contains(QLatin1String("BYTEA"))) << st.toStdString();
    }
    // The notation's Clob type must come out as VARCHAR(MAX) on this engine, and an identity
    // column must carry its PRIMARY KEY inline, as the ID of CAIXA shows below.
    const QString cupom = createTableSql(*storeSchema().table(QStringLiteral("CF_CUPOM")), Engine::SqlServer);
    EXPECT_TRUE(cupom.contains(QLatin1String("XML_RETORNO VARCHAR(MAX)")));
    const QString caixa = createTableSql(*storeSchema().table(QStringLiteral("CAIXA")), Engine::SqlServer);
    EXPECT_TRUE(caixa.contains(QLatin1String("ID INT IDENTITY(1,1) PRIMARY KEY")));
}

// Fixture for the cases that run on a real database, once per engine the instantiation supplies.
// Its helpers hide how the engines differ in storing names, so the cases can use the schema's own
// spelling.
class StoreSchema : public kvtest::StoreTest {
protected:
    // PostgreSQL folds unquoted names to lower case while SQLite keeps them as written, and the
    // schema itself mixes cases (cc_pedido_fpg, GrupoFuncoes). Upper-casing both sides makes the
    // sets comparable; callers must look up names in upper case.
    QSet<QString> tables()
    {
        QSet<QString> out;
        for (const QString& t : db().database().tables())
            out.insert(t.toUpper());
        return out;
    }

    bool indexExists(const QString& name)
    {
        // Qt's table list does not cover indexes, so each engine's own catalogue is asked.
        // Anything other than PostgreSQL is treated as SQLite, so another engine added to the
        // fixture needs its own branch.
        const QString sql = engine() == Engine::PostgreSQL
            ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname = :n")
            : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :n");
        // The catalogue comparison is case-sensitive: IX_PRODUTOS_EAN is stored as ix_produtos_ean
        // by PostgreSQL, but under its original spelling by SQLite.
        const QString n = engine() == Engine::PostgreSQL ? name.toLower() : name;
        return db().scalar(sql, {{"n", n}}).toInt() == 1;
    }

    // Checks one direction: each described table and column must exist in the database. Extra ones
    // are ignored, and types, keys and indexes are not compared.
    void expectMatches(const Schema& s)
    {
        const QSet<QString> have = tables();
        for (const Table& t : s.tables) {
            // ASSERT inside a helper leaves the helper only; the calling test goes on with its
            // next statement.
            ASSERT_TRUE(have.contains(t.name.toUpper())) << t.name.toStdString();
            // WHERE 1 = 0 returns no rows but still yields the result's column list, so this works
            // on empty and filled tables alike. QSqlRecord::indexOf ignores case and gives -1 for
            // a missing column.
            const QSqlRecord r = db().exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(t.name)).record();
            for (const Column& c : t.columns)
                EXPECT_GE(r.indexOf(c.name), 0)
                    << t.name.toStdString() << "." << c.name.toStdString();
        }
    }
};

TEST_P(StoreSchema, AppliesToANewStoreAndAgainWithoutHarm)
{
    // A database without a version table must report 0 rather than fail, since that is the state
    // the first application starts from.
    EXPECT_EQ(schemaVersion(db()), 0);
    applyStoreSchema(db());
    expectMatches(storeSchema());
    EXPECT_EQ(schemaVersion(db()), kSchemaVersion);

    // Per key press and per second lookups need their indexes.
    for (const char* ix : {"IX_PRODUTOS_EAN", "IX_PRODUTOS_DESCRICAO", "IX_CF_CUPOM_ENVIAR", "IX_CF_CUPOM_RETORNO",
                           "IX_BICOSABAST_CUPOM", "IX_INUTILIZAR_NFCE_ENVIAR", "UX_PRODUTOS_MES"})
        EXPECT_TRUE(indexExists(QString::fromLatin1(ix))) << ix;

    // Move one counter away from its seeded value before applying again. If the second run
    // reseeded or replaced the row, the 40 expected below would be lost and document numbers could
    // be drawn twice.
    db().exec(QStringLiteral("UPDATE NUMERADOR SET SEQUENCIAL = :s WHERE TABELA = :t"),
              {{"s", 40}, {"t", "CF_DESPESAS"}});
    applyStoreSchema(db());
    // Seeds are not repeated and counters already drawn are kept.
    for (const QString& name : counterNames())
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM NUMERADOR WHERE TABELA = :t"), {{"t", name}}).toInt(), 1)
            << name.toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SEQUENCIAL FROM NUMERADOR WHERE TABELA = :t"),
                          {{"t", "CF_DESPESAS"}}).toInt(), 40);
    // The version is kept as a single row; applying again must not append another.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM ESQUEMA_VERSAO")).toInt(), 1);
}

// Checks that values come back unchanged on each engine, where an encoding, size or precision
// mistake in a column type would show.
TEST_P(StoreSchema, RoundTripsAccentsLongXmlAndMoney)
{
    applyStoreSchema(db());
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc>");
    // size() counts UTF-16 units, so the text reaches at least 102400 of them. The accented
    // letters take two bytes each in UTF-8, which makes the stored text longer still. Whole
    // elements are appended, so the XML stays well formed.
    while (xml.size() < 100 * 1024)
        xml += QStringLiteral("<det><xProd>CAFÉ TORRADO MOÍDO, PÃO FRANCÊS, AÇÚCAR</xProd><vProd>18.90</vProd></det>");
    xml += QStringLiteral("</nfeProc>");
    const QString nome = QStringLiteral("JOÃO DA CONCEIÇÃO ÂNGELO ÜBER Ñ");

    // VALOR is bound as text, so the amount does not pass through a double on its way in. It has
    // 15 significant digits, about the limit a double can hold, and so can still be read back to
    // the cent below.
    db().exec(QStringLiteral("INSERT INTO CF_CUPOM (COO, SERIAL, NOME, XML_RETORNO, VALOR, FLAG_ENVIAR, DATA_MOVIMENTO) "
                             "VALUES (:coo, :serial, :nome, :xml, :valor, :flag, :data)"),
              {{"coo", 1}, {"serial", "KV0001"}, {"nome", nome}, {"xml", xml},
               {"valor", QStringLiteral("1234567890123.45")}, {"flag", "S"}, {"data", QDate(2026, 12, 16)}});
    // The figures are a fuel sale: 35.512 litres at 5.899 make 209.485288, rounded to 209.49.
    // Quantity and unit price need three decimals, the line total two.
    db().exec(QStringLiteral("INSERT INTO CF_CUPOM_ITEM (COO, SERIAL, ITEM, QTD, VALOR, VALOR_LIQ) "
                             "VALUES (:coo, :serial, 1, :qtd, :valor, :liq)"),
              {{"coo", 1}, {"serial", "KV0001"}, {"qtd", 35.512}, {"valor", 5.899}, {"liq", 209.49}});

    const auto r = db().rows(QStringLiteral("SELECT NOME, XML_RETORNO, VALOR, FLAG_ENVIAR, DATA_MOVIMENTO FROM CF_CUPOM "
                                            "WHERE COO = :coo AND SERIAL = :serial"),
                             {{"coo", 1}, {"serial", "KV0001"}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), nome);
    EXPECT_EQ(r[0].value(1).toString(), xml);
    // Doubles are compared as text with a fixed number of decimals, because a decimal amount
    // seldom has an exact binary form.
    EXPECT_EQ(QString::number(r[0].value(2).toDouble(), 'f', 2), QStringLiteral("1234567890123.45"));
    EXPECT_EQ(r[0].value(3).toString(), QStringLiteral("S"));
    EXPECT_EQ(r[0].value(4).toDate(), QDate(2026, 12, 16));

    const auto item = db().rows(QStringLiteral("SELECT QTD, VALOR, VALOR_LIQ FROM CF_CUPOM_ITEM WHERE COO = :coo"), {{"coo", 1}});
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(QString::number(item[0].value(0).toDouble(), 'f', 3), QStringLiteral("35.512"));
    // A price column with two decimals would turn 5.899 into 5.90 and print 5.900 here.
    EXPECT_EQ(QString::number(item[0].value(1).toDouble(), 'f', 3), QStringLiteral("5.899"));
    EXPECT_EQ(QString::number(item[0].value(2).toDouble(), 'f', 2), QStringLiteral("209.49"));

    // A coupon is one row per number and station.
    EXPECT_THROW(db().exec(QStringLiteral("INSERT INTO CF_CUPOM (COO, SERIAL) VALUES (:coo, :serial)"),
                           {{"coo", 1}, {"serial", "KV0001"}}),
                 DbError);
    // The same number under another serial is a different coupon, so the key has to span both
    // columns.
    db().exec(QStringLiteral("INSERT INTO CF_CUPOM (COO, SERIAL) VALUES (:coo, :serial)"), {{"coo", 1}, {"serial", "KV0002"}});
}

TEST_P(StoreSchema, GeneratedKeysAndDefaults)
{
    applyStoreSchema(db());
    qint64 ids[2];
    for (qint64& id : ids) {
        db().exec(QStringLiteral("INSERT INTO CAIXA (ID_USUARIO, DATA, SALDO_INICIAL) VALUES (:u, :d, :s)"),
                  {{"u", 2}, {"d", QDate(2026, 12, 16)}, {"s", 100.0}});
        // Read the key on the same connection straight after its insert; a later insert could
        // change what the last value refers to.
        id = db().lastIdentity(QStringLiteral("CAIXA"), QStringLiteral("ID"));
    }
    // Just the order is checked, not exact values: keys must be positive and rise, while gaps or
    // another starting number are acceptable.
    EXPECT_GT(ids[0], 0);
    EXPECT_GT(ids[1], ids[0]);

    // The pump automation inserts fuelings without the selection flag.
    db().exec(QStringLiteral("INSERT INTO BICOSABAST (NRBICO, TOTAL_LITROS) VALUES (:b, :l)"), {{"b", "001"}, {"l", 10.5}});
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT CUPOM_SN FROM BICOSABAST WHERE NRBICO = :b"), {{"b", "001"}}).toInt(), 0);

    // One daily stock snapshot per product variant: a second one is refused.
    const kv::db::Params snap{{"d", QDate(2026, 12, 16)}, {"p", 7}, {"g", "0"}};
    // Both inserts bind the identical date, product 7 and variant 0, so the refusal of the second
    // has to come from a uniqueness rule in the database and not from the values themselves.
    db().exec(QStringLiteral("INSERT INTO PRODUTOS_MES (DATA, ID_PRODUTO, COD_GRADE) VALUES (:d, :p, :g)"), snap);
    EXPECT_THROW(db().exec(QStringLiteral("INSERT INTO PRODUTOS_MES (DATA, ID_PRODUTO, COD_GRADE) VALUES (:d, :p, :g)"), snap),
                 DbError);
}

// A store made by an older program gets the columns it lacks; its rows stay.
TEST_P(StoreSchema, CompletesAnOlderStoreAndKeepsItsRows)
{
    // These two hand-made tables have no version table beside them and CF_CUPOM has just three
    // columns. Applying the schema must therefore extend an existing table as well as create the
    // absent ones; a plain create-if-absent would leave CF_CUPOM short.
    db().exec(QStringLiteral("CREATE TABLE CF_CUPOM (COO INTEGER NOT NULL, SERIAL VARCHAR(60) NOT NULL, NOME VARCHAR(100), "
                             "PRIMARY KEY (COO, SERIAL))"));
    db().exec(QStringLiteral("CREATE TABLE NUMERADOR (TABELA VARCHAR(50) NOT NULL PRIMARY KEY, SEQUENCIAL INTEGER)"));
    db().exec(QStringLiteral("INSERT INTO CF_CUPOM (COO, SERIAL, NOME) VALUES (:c, :s, :n)"),
              {{"c", 7}, {"s", "OLD1"}, {"n", QStringLiteral("CONSUMIDOR")}});
    // One counter is already in use at 91, with the others absent, so seeding has to fill the gaps
    // without touching this row.
    db().exec(QStringLiteral("INSERT INTO NUMERADOR (TABELA, SEQUENCIAL) VALUES (:t, :s)"), {{"t", "TNOTADUPLICATA"}, {"s", 91}});

    applyStoreSchema(db());
    expectMatches(storeSchema());
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT NOME FROM CF_CUPOM WHERE COO = :c AND SERIAL = :s"),
                          {{"c", 7}, {"s", "OLD1"}}).toString(), QStringLiteral("CONSUMIDOR"));
    // Write to columns that were added to the existing row, which shows that they are usable and
    // not merely listed.
    db().exec(QStringLiteral("UPDATE CF_CUPOM SET FLAG_ENVIAR = :f, XML_RETORNO = :x WHERE COO = :c"),
              {{"f", "S"}, {"x", "<NFe/>"}, {"c", 7}});
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SEQUENCIAL FROM NUMERADOR WHERE TABELA = :t"),
                          {{"t", "TNOTADUPLICATA"}}).toInt(), 91);
    // The total equals the number of counter names, so the absent counters were seeded and
    // TNOTADUPLICATA did not get a second row.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM NUMERADOR")).toInt(), counterNames().size());
}

// Salespeople registered before the attendant's documents were kept: the
// store gets CPF and RG when it is brought up, and its rows stay.
TEST_P(StoreSchema, OlderSalespeopleGetCpfAndRgAndKeepTheirRows)
{
    db().exec(QStringLiteral("CREATE TABLE VENDEDOR (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(80), "
                             "SENHA VARCHAR(20), INATIVO VARCHAR(1))"));
    db().exec(QStringLiteral("INSERT INTO VENDEDOR (ID, NOME, SENHA) VALUES (:i, :n, :s)"),
              {{"i", 4}, {"n", QStringLiteral("JOÃO FRENTISTA")}, {"s", "1234"}});

    // VENDEDOR exists here without CPF and RG while the other store tables are absent, so one call
    // has to do both jobs: create and complete.
    applyStoreSchema(db());
    const auto r = db().rows(QStringLiteral("SELECT NOME, SENHA, CPF, RG FROM VENDEDOR WHERE ID = :i"), {{"i", 4}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("JOÃO FRENTISTA"));
    EXPECT_EQ(r[0].value(1).toString(), QStringLiteral("1234"));
    // Rows that predate the new columns hold NULL in them, so code reading CPF or RG must expect
    // null and not just text.
    EXPECT_TRUE(r[0].value(2).isNull());
    EXPECT_TRUE(r[0].value(3).isNull());
    // Both documents are stored with their punctuation, and an RG can end in X, so the columns
    // must be text and wide enough: 14 characters for this CPF, 12 for this RG. PostgreSQL
    // enforces a VARCHAR's length, SQLite does not.
    db().exec(QStringLiteral("UPDATE VENDEDOR SET CPF = :c, RG = :r WHERE ID = :i"),
              {{"c", "123.456.789-09"}, {"r", "12.345.678-X"}, {"i", 4}});
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT RG FROM VENDEDOR WHERE ID = :i"), {{"i", 4}}).toString(),
              QStringLiteral("12.345.678-X"));
    EXPECT_EQ(schemaVersion(db()), kSchemaVersion);
}

TEST_P(StoreSchema, AuditDatabaseHoldsTheLogs)
{
    // Applied alone to a fresh database, the audit schema must bring its own tables and version
    // record and none of the store's, which the CF_CUPOM check confirms.
    applyAuditSchema(db());
    expectMatches(auditSchema());
    EXPECT_FALSE(tables().contains(QStringLiteral("CF_CUPOM")));
    // DATA takes a plain date and HORA a full date and time, so the two columns are bound with
    // different Qt types.
    db().exec(QStringLiteral("INSERT INTO LOG (FUNCAO, ID_FUNCAO, ID_USUARIO, NOMEUSUARIO, DATA, HORA) "
                             "VALUES (:f, :i, :u, :n, :d, :h)"),
              {{"f", QStringLiteral("FUNÇÃO AUTORIZADA: Cancelar Item")}, {"i", 4}, {"u", 1}, {"n", "ADMIN"},
               {"d", QDate(2026, 12, 16)}, {"h", QDateTime(QDate(2026, 12, 16), QTime(9, 30))}});
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT FUNCAO FROM LOG WHERE ID_FUNCAO = :i"), {{"i", 4}}).toString(),
              QStringLiteral("FUNÇÃO AUTORIZADA: Cancelar Item"));
    // Store and audit databases share one version constant, so raising it for a change in either
    // schema applies to both.
    EXPECT_EQ(schemaVersion(db()), kSchemaVersion);
}

// TEST_P only defines patterns; this line turns them into runnable tests. It must name the fixture
// exactly.
KV_INSTANTIATE_STORE_TEST(StoreSchema);

// The program opens its embedded store and gets the schema without a step of its own.
TEST(SqliteStore, NewFileGetsTheSchemaWhenOpened)
{
    // Declared before the connections, so it is destroyed after them and the folder outlives the
    // open database.
    kvtest::TestStation station;
    const QString file = station.file(QStringLiteral("KorviPDV.db"));
    {
        // The inner scope closes this connection before the file is opened again, so the second
        // open reads what was really written to disk.
        kv::db::Connection c;
        openSqliteStore(c, file, QStringLiteral("schema-open-1"));
        EXPECT_EQ(schemaVersion(c), kSchemaVersion);
        c.exec(QStringLiteral("INSERT INTO TIPOS_PAG (ID, DESCRICAO) VALUES (:i, :d)"), {{"i", 1}, {"d", "DINHEIRO"}});
    }
    kv::db::Connection again;
    // Opening a file that already has the schema must keep its rows: the payment kind inserted
    // above has to be there still.
    openSqliteStore(again, file, QStringLiteral("schema-open-2"));
    EXPECT_EQ(again.scalar(QStringLiteral("SELECT DESCRICAO FROM TIPOS_PAG WHERE ID = :i"), {{"i", 1}}).toString(),
              QStringLiteral("DINHEIRO"));
}

// A store file of an older version gets the indexes added since (the NFC-e
// robot's and the resend's) when it is opened; its rows stay.
TEST(SqliteStore, OlderVersionFileGetsTheNewIndexesWhenOpened)
{
    const char* novos[] = {"IX_CF_CUPOM_SEM_PROTOCOLO", "IX_CF_CUPOM_SEM_PROTOCOLO_DATA",
                           // the day lookups' and the customer list's
                           "IX_CF_CUPOM_SERIAL_DATA", "IX_CF_CUPOM_NUMERO", "IX_CC_PEDIDO_DATA"};
    kvtest::TestStation station;
    const QString file = station.file(QStringLiteral("KorviPDV.db"));
    {
        kv::db::Connection c;
        // The first open builds a current file, which is then aged by hand: the newer indexes are
        // dropped and the recorded version is set back to 1.
        openSqliteStore(c, file, QStringLiteral("schema-old-1"));
        for (const char* ix : novos)
            c.exec(QStringLiteral("DROP INDEX ") + QLatin1String(ix));
        c.exec(QStringLiteral("UPDATE ESQUEMA_VERSAO SET VERSAO = :v"), {{"v", 1}});
        c.exec(QStringLiteral("INSERT INTO CF_CUPOM (COO, SERIAL) VALUES (:c, :s)"), {{"c", 3}, {"s", "KV0001"}});
    }
    kv::db::Connection again;
    openSqliteStore(again, file, QStringLiteral("schema-old-2"));
    EXPECT_EQ(schemaVersion(again), kSchemaVersion);
    // DROP INDEX above fails if a name is unknown, so each listed index is known to have existed
    // before; finding it again proves that the second open rebuilt it.
    for (const char* ix : novos)
        EXPECT_EQ(again.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = :n"),
                               {{"n", ix}}).toInt(), 1) << ix;
    EXPECT_EQ(again.scalar(QStringLiteral("SELECT COUNT(*) FROM CF_CUPOM")).toInt(), 1);
}

// A store file written by the program before the salespeople carried CPF
// and RG gets both columns when it is opened; its salespeople stay.
TEST(SqliteStore, FileOfTheVersionBeforeGetsTheSalespersonDocumentsWhenOpened)
{
    kvtest::TestStation station;
    const QString file = station.file(QStringLiteral("KorviPDV.db"));
    {
        kv::db::Connection c;
        openSqliteStore(c, file, QStringLiteral("schema-v3-1"));
        // Rebuild the table in its earlier shape, without CPF and RG, and set the version to 3 to
        // match. Both steps belong together: the recorded number should describe the columns
        // really present.
        c.exec(QStringLiteral("DROP TABLE VENDEDOR"));
        c.exec(QStringLiteral("CREATE TABLE VENDEDOR (ID INTEGER NOT NULL, NOME VARCHAR(80), FONE1 VARCHAR(20), "
                              "FONE2 VARCHAR(20), EMAIL VARCHAR(100), SENHA VARCHAR(20), INATIVO VARCHAR(1), "
                              "PRIMARY KEY (ID))"));
        c.exec(QStringLiteral("INSERT INTO VENDEDOR (ID, NOME, INATIVO) VALUES (:i, :n, :x)"),
               {{"i", 7}, {"n", "ANA"}, {"x", "N"}});
        c.exec(QStringLiteral("UPDATE ESQUEMA_VERSAO SET VERSAO = :v"), {{"v", 3}});
    }
    kv::db::Connection again;
    openSqliteStore(again, file, QStringLiteral("schema-v3-2"));
    EXPECT_EQ(schemaVersion(again), kSchemaVersion);
    const auto r = again.rows(QStringLiteral("SELECT NOME, INATIVO, CPF, RG FROM VENDEDOR WHERE ID = :i"), {{"i", 7}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("ANA"));
    EXPECT_EQ(r[0].value(1).toString(), QStringLiteral("N"));
    EXPECT_TRUE(r[0].value(2).isNull());
    EXPECT_TRUE(r[0].value(3).isNull());
}

} // namespace

namespace {

// Lookups made per key press or per second must not scan the table.
TEST(SqliteStore, KeyPressLookupsUseTheirIndexes)
{
    kvtest::TestStation station;
    kv::db::Connection c;
    openSqliteStore(c, station.file(QStringLiteral("KorviPDV.db")), QStringLiteral("schema-plan"));
    // Each statement has one parameter, :v, and names the index its plan must mention. SQLite can
    // narrow a LIKE through an index only if the pattern starts with fixed text, as ARROZ% does,
    // and the index's collation fits LIKE's case rule. A coalesce(...) <> test narrows nothing;
    // there the index supplies the order, so LIMIT can stop the reading early.
    const struct { const char* sql; const char* param; const char* index; } cases[] = {
        {"SELECT ID FROM PRODUTOS WHERE EAN = :v", "7891000315507", "IX_PRODUTOS_EAN"},
        {"SELECT ID FROM PRODUTOS WHERE DESCRICAO LIKE :v", "ARROZ%", "IX_PRODUTOS_DESCRICAO"},
        // The first rows of the product search, in the order shown.
        {"SELECT ID FROM PRODUTOS WHERE coalesce(INATIVO, 'N') <> :v ORDER BY DESCRICAO LIMIT 200", "S",
         "IX_PRODUTOS_ORDEM_DESCRICAO"},
        {"SELECT ID FROM PRODUTOS_GRADE WHERE GRADE_BARRAS = :v", "7891000315507", "IX_PRODUTOS_GRADE_BARRAS"},
        {"SELECT COO FROM CF_CUPOM WHERE FLAG_ENVIAR = :v", "S", "IX_CF_CUPOM_ENVIAR"},
        {"SELECT COO FROM CF_CUPOM WHERE FLAG_RETORNO = :v", "E", "IX_CF_CUPOM_RETORNO"},
        {"SELECT ID FROM BICOSABAST WHERE CUPOM IS NULL OR CUPOM = :v", "", "IX_BICOSABAST_CUPOM"},
        // The forecourt's refresh, each second.
        {"DELETE FROM BICOSABAST WHERE TOTAL_PAGAR IS NULL OR TOTAL_PAGAR = :v", "0", "IX_BICOSABAST_TOTAL"},
        {"DELETE FROM BICOSABAST WHERE DATA < :v AND CUPOM IS NOT NULL AND CUPOM <> ''", "2026-01-01",
         "IX_BICOSABAST_DATA"},
        {"SELECT ANO FROM INUTILIZAR_NFCE WHERE FLAG_ENVIAR = :v", "S", "IX_INUTILIZAR_NFCE_ENVIAR"},
        // The order lookup of one day.
        {"SELECT ID FROM CC_PEDIDO WHERE TIPO_PEDIDO = :v AND COO IS NULL AND DATA_PAG IS NULL "
         "AND coalesce(CANCELADO, 'N') <> 'S' AND DATA_CADASTRO = '2026-12-16'",
         "D", "IX_CC_PEDIDO_DATA"},
        // The customer lookup by name lists in name order (its "contains"
        // test runs on each name: no B-tree index narrows a contains).
        {"SELECT ID FROM CLIENTES WHERE TIPO_CAD IN (1, 4, 5, 7) AND coalesce(INATIVO, 'N') <> 'S' "
         "AND RAZAOSOCIAL LIKE :v ESCAPE '\\' ORDER BY RAZAOSOCIAL LIMIT 300",
         "%SILVA%", "IX_CLIENTES_ORDEM_RAZAOSOCIAL"},
    };
    for (const auto& k : cases) {
        QString plan;
        // EXPLAIN QUERY PLAN describes a statement without running it, so the DELETE cases remove
        // nothing. The plan can have several rows, for instance one per side of an OR, so their
        // detail texts are joined before the search.
        for (const QSqlRecord& r : c.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + QString::fromLatin1(k.sql),
                                          {{"v", QString::fromLatin1(k.param)}}))
            plan += r.value(QStringLiteral("detail")).toString() + QLatin1Char('\n');
        // The index name appears both when SQLite searches by it and when it walks it in order, so
        // the ORDER BY cases pass as well. On failure the whole plan is printed, which shows what
        // was chosen instead.
        EXPECT_TRUE(plan.contains(QString::fromLatin1(k.index))) << k.sql << "\n" << plan.toStdString();
    }
}

} // namespace
