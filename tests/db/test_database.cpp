// Connection behaviour on every engine at hand: values, parameters,
// transactions, errors and the dialect pieces.
#include "support/DbTestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using kv::db::Connection;
using kv::db::ConnectionSettings;
using kv::db::DbError;
using kv::db::Engine;
using kv::db::Params;

namespace {

class Database : public kvtest::StoreTest {
protected:
    // Types spelled the way the store schema spells them.
    void createValues()
    {
        db().exec(QStringLiteral(
            "CREATE TABLE VALORES (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(60), XML TEXT, "
            "GRANDE BIGINT, TAXA DOUBLE PRECISION, VALOR NUMERIC(15,2), QTD NUMERIC(15,3), "
            "DIA DATE, MOMENTO TIMESTAMP)"));
    }
};

QString longXml()
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>");
    while (xml.size() < 100 * 1024)
        xml += QStringLiteral("<det><xProd>PÃO FRANCÊS ção ü</xProd><vProd>1.23</vProd></det>");
    return xml + QStringLiteral("</NFe>");
}

TEST_P(Database, ValuesRoundTripExactly)
{
    createValues();
    const QString xml = longXml();
    const QDateTime moment(QDate(2026, 3, 4), QTime(5, 6, 7, 890));
    db().exec(QStringLiteral("INSERT INTO VALORES (ID, NOME, XML, GRANDE, TAXA, VALOR, QTD, DIA, MOMENTO) "
                             "VALUES (:id, :nome, :xml, :grande, :taxa, :valor, :qtd, :dia, :momento)"),
              {{"id", 1},
               {"nome", QStringLiteral("JOSÉ AÇÚCAR & CIA 'LTDA' ; --")},
               {"xml", xml},
               {"grande", Q_INT64_C(9007199254740993)},
               {"taxa", 0.1},
               {"valor", QStringLiteral("1234567890123.45")},
               {"qtd", 0.3},
               {"dia", QDate(2026, 12, 31)},
               {"momento", moment}});
    const auto r = db().rows(QStringLiteral("SELECT NOME, XML, GRANDE, TAXA, VALOR, QTD, DIA, MOMENTO "
                                            "FROM VALORES WHERE ID = :id"),
                             {{"id", 1}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("JOSÉ AÇÚCAR & CIA 'LTDA' ; --"));
    EXPECT_EQ(r[0].value(1).toString(), xml);
    EXPECT_EQ(r[0].value(2).toLongLong(), Q_INT64_C(9007199254740993));
    EXPECT_DOUBLE_EQ(r[0].value(3).toDouble(), 0.1);
    // Decimals: no detour through double on the server's side.
    if (engine() == Engine::PostgreSQL) {
        EXPECT_EQ(r[0].value(4).toString(), QStringLiteral("1234567890123.45"));
    }
    EXPECT_EQ(QString::number(r[0].value(5).toDouble(), 'f', 3), QStringLiteral("0.300"));
    EXPECT_EQ(r[0].value(6).toDate(), QDate(2026, 12, 31));
    EXPECT_EQ(r[0].value(7).toDateTime(), moment);

    // Money sums stay exact on the server.
    db().exec(QStringLiteral("INSERT INTO VALORES (ID, VALOR) VALUES (:a, :v1), (:b, :v2)"),
              {{"a", 2}, {"v1", 0.1}, {"b", 3}, {"v2", 0.2}});
    const QVariant sum = db().scalar(QStringLiteral("SELECT SUM(VALOR) FROM VALORES WHERE ID > :id"), {{"id", 1}});
    EXPECT_EQ(QString::number(sum.toDouble(), 'f', 2), QStringLiteral("0.30"));
}

TEST_P(Database, NullsOfEveryTypeRoundTrip)
{
    createValues();
    db().exec(QStringLiteral("INSERT INTO VALORES (ID, NOME, XML, GRANDE, TAXA, VALOR, QTD, DIA, MOMENTO) "
                             "VALUES (:id, :nome, :xml, :grande, :taxa, :valor, :qtd, :dia, :momento)"),
              {{"id", 1},
               {"nome", QVariant(QMetaType::fromType<QString>())},
               {"xml", QVariant()},
               {"grande", QVariant(QMetaType::fromType<qint64>())},
               {"taxa", QVariant(QMetaType::fromType<double>())},
               {"valor", QVariant(QMetaType::fromType<double>())},
               {"qtd", QVariant(QMetaType::fromType<QString>())},
               {"dia", QVariant(QMetaType::fromType<QDate>())},
               {"momento", QVariant(QMetaType::fromType<QDateTime>())}});
    const auto r = db().rows(QStringLiteral("SELECT NOME, XML, GRANDE, TAXA, VALOR, QTD, DIA, MOMENTO FROM VALORES"));
    ASSERT_EQ(r.size(), 1u);
    for (int i = 0; i < r[0].count(); ++i)
        EXPECT_TRUE(r[0].isNull(i)) << r[0].fieldName(i).toStdString();
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM VALORES WHERE NOME IS NULL AND DIA IS NULL")).toInt(), 1);
}

TEST_P(Database, NamedParameters)
{
    // Repeated names, a text and a comment that look like parameters, and
    // keys given with or without ':' in any case.
    const QVariant v = db().scalar(
        QStringLiteral("SELECT CASE WHEN :a = :a AND ':b' = ':b' THEN :b || :a END -- what? :c\n"),
        {{"a", QStringLiteral("x")}, {":B", QStringLiteral("y")}});
    EXPECT_EQ(v.toString(), QStringLiteral("yx"));

    if (engine() == Engine::PostgreSQL) {
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT :n::integer + 1"), {{"n", QStringLiteral("41")}}).toInt(), 42);
    }

    try {
        db().scalar(QStringLiteral("SELECT :missing"), {{"other", 1}});
        FAIL() << "a statement ran with a parameter left without value";
    } catch (const DbError& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral(":missing"))) << e.what();
    }
}

TEST_P(Database, CachedStatementsTakeNewValuesAndSurviveTableChanges)
{
    db().exec(QStringLiteral("CREATE TABLE T (ID INTEGER, NOME VARCHAR(10))"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(db().execute(QStringLiteral("INSERT INTO T (ID, NOME) VALUES (:id, :nome)"),
                               {{"id", i}, {"nome", QString(QChar(u'a' + i - 1))}}),
                  1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(db().scalar(QStringLiteral("SELECT NOME FROM T WHERE ID = :id"), {{"id", i}}).toString(),
                  QString(QChar(u'a' + i - 1)));
    EXPECT_FALSE(db().scalar(QStringLiteral("SELECT NOME FROM T WHERE ID = :id"), {{"id", 9}}).isValid());
    EXPECT_EQ(db().execute(QStringLiteral("UPDATE T SET NOME = :n WHERE ID > :id"), {{"n", "z"}, {"id", 1}}), 2);

    // A statement cached before the table changed shape still runs.
    EXPECT_EQ(db().rows(QStringLiteral("SELECT * FROM T")).size(), 3u);
    db().exec(QStringLiteral("ALTER TABLE T ADD COLUMN EXTRA INTEGER"));
    const auto r = db().rows(QStringLiteral("SELECT * FROM T"));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].count(), 3);
}

TEST_P(Database, QueryKeptByTheCallerDoesNotBlockWrites)
{
    db().execScript(QStringLiteral("CREATE TABLE T (ID INTEGER); INSERT INTO T (ID) VALUES (1); "
                                   "INSERT INTO T (ID) VALUES (2);"));
    auto other = connect();
    QSqlQuery q = db().exec(QStringLiteral("SELECT ID FROM T WHERE ID < :lim ORDER BY ID"), {{"lim", 10}});
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(QStringLiteral("id")).toInt(), 1);

    // Another station writes while this one is halfway through its rows, then
    // this one writes too, alone and in a transaction.
    other->execute(QStringLiteral("INSERT INTO T (ID) VALUES (:id)"), {{"id", 3}});
    EXPECT_EQ(db().execute(QStringLiteral("UPDATE T SET ID = ID + 10 WHERE ID = :id"), {{"id", 1}}), 1);
    {
        kv::db::Transaction t(db());
        db().execute(QStringLiteral("UPDATE T SET ID = ID + 10 WHERE ID = :id"), {{"id", 2}});
        t.commit();
    }

    // The rows read before stay as they were, in order.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_FALSE(q.next());
    EXPECT_TRUE(q.first());
    EXPECT_EQ(q.record().value(0).toInt(), 1);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SUM(ID) FROM T")).toInt(), 11 + 12 + 3);

    QSqlQuery u = db().exec(QStringLiteral("DELETE FROM T WHERE ID > :id"), {{"id", 10}});
    EXPECT_FALSE(u.isSelect());
    EXPECT_EQ(u.numRowsAffected(), 2);
}

TEST_P(Database, Transactions)
{
    db().exec(QStringLiteral("CREATE TABLE T (ID INTEGER)"));
    auto count = [&] { return db().scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(); };
    auto insert = [&](int id) { db().execute(QStringLiteral("INSERT INTO T (ID) VALUES (:id)"), {{"id", id}}); };
    auto other = connect();

    {
        kv::db::Transaction t(db());
        insert(1);
        EXPECT_TRUE(db().inTransaction());
        // Others do not see it before the commit.
        EXPECT_EQ(other->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
        t.commit();
    }
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(other->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 1);

    {
        kv::db::Transaction t(db());
        insert(2);
    } // left without commit
    EXPECT_EQ(count(), 1);

    // An inner transaction undone leaves the outer one's work.
    {
        kv::db::Transaction outer(db());
        insert(3);
        {
            kv::db::Transaction inner(db());
            insert(4);
        }
        {
            kv::db::Transaction inner(db());
            insert(5);
            inner.commit();
        }
        // A failed statement in an inner one: the outer one carries on.
        try {
            kv::db::Transaction inner(db());
            db().exec(QStringLiteral("INSERT INTO NAO_EXISTE (ID) VALUES (:id)"), {{"id", 1}});
            inner.commit();
        } catch (const DbError&) {
        }
        EXPECT_EQ(count(), 3);
        outer.commit();
    }
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SUM(ID) FROM T")).toInt(), 1 + 3 + 5);

    // A failing statement inside a transaction: the error reaches the caller
    // and the guard takes everything back, connection still usable.
    try {
        kv::db::Transaction t(db());
        insert(6);
        db().exec(QStringLiteral("INSERT INTO NAO_EXISTE (ID) VALUES (:id)"), {{"id", 1}});
        t.commit();
        FAIL() << "insert into a missing table succeeded";
    } catch (const DbError&) {
    }
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count(), 3);

    EXPECT_THROW(db().commit(), DbError);
    EXPECT_NO_THROW(db().rollback());

    // Closing in the middle of a transaction takes it back, savepoints too.
    db().begin();
    insert(7);
    db().begin();
    insert(8);
    db().close();
    EXPECT_EQ(other->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 3);
    db().open(settings());
    EXPECT_FALSE(db().inTransaction());
    EXPECT_EQ(count(), 3);
}

TEST_P(Database, ErrorsNameTheStoreAndCarryTheDriverText)
{
    const QString sql = QStringLiteral("SELECT X FROM TABELA_QUE_NAO_EXISTE WHERE ID = :id");
    try {
        db().exec(sql, {{"id", 1}});
        FAIL() << "no error";
    } catch (const DbError& e) {
        const QString what = QString::fromStdString(e.what());
        EXPECT_TRUE(what.contains(settings().database)) << e.what();
        EXPECT_TRUE(what.contains(QStringLiteral("tabela_que_nao_existe"), Qt::CaseInsensitive)) << e.what();
        EXPECT_EQ(e.store(), kv::db::storeName(settings()));
        EXPECT_EQ(e.sql(), sql);
    }
}

TEST_P(Database, ServerDateAndTime)
{
    // One statement, so midnight cannot fall between the pieces.
    const auto r = db().rows(QStringLiteral("SELECT %1, %2, %3").arg(db().sqlNow(), db().sqlToday(), db().sqlDateText()));
    ASSERT_EQ(r.size(), 1u);
    const QDateTime now = r[0].value(0).toDateTime();
    const QDate today = r[0].value(1).toDate();
    ASSERT_TRUE(now.isValid()) << r[0].value(0).toString().toStdString();
    ASSERT_TRUE(today.isValid()) << r[0].value(1).toString().toStdString();
    EXPECT_EQ(now.date(), today);
    EXPECT_EQ(r[0].value(2).toString(), today.toString(QStringLiteral("dd/MM/yy")));
    if (engine() == Engine::SQLite) {
        // The embedded store's server is this station.
        const qint64 drift = now.secsTo(QDateTime::currentDateTime());
        EXPECT_LE(std::abs(drift), 60) << now.toString(Qt::ISODateWithMs).toStdString();
    }

    // Dates compare with bound QDate values.
    db().exec(QStringLiteral("CREATE TABLE CAIXA (ID INTEGER, DATA DATE)"));
    db().exec(QStringLiteral("INSERT INTO CAIXA (ID, DATA) VALUES (1, %1)").arg(db().sqlToday()));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT ID FROM CAIXA %1 WHERE DATA = :d").arg(db().sqlNoLock()),
                          {{"d", today}}).toInt(),
              1);
}

TEST_P(Database, TopAndLastIdentity)
{
    const QString serial = engine() == Engine::SQLite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                                      : QStringLiteral("SERIAL PRIMARY KEY");
    db().exec(QStringLiteral("CREATE TABLE LOG (ID %1, FUNCAO VARCHAR(20))").arg(serial));
    for (const char* f : {"a", "b", "c", "d"})
        db().execute(QStringLiteral("INSERT INTO LOG (FUNCAO) VALUES (:f)"), {{"f", QString::fromLatin1(f)}});
    EXPECT_EQ(db().lastIdentity(QStringLiteral("LOG"), QStringLiteral("ID")), 4);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT MAX(ID) FROM LOG")).toLongLong(), 4);

    const auto r = db().rows(db().top(QStringLiteral("SELECT FUNCAO FROM LOG ORDER BY ID DESC;"), 2));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("d"));
    EXPECT_EQ(r[1].value(0).toString(), QStringLiteral("c"));
}

TEST_P(Database, AdvanceCounter)
{
    db().exec(QStringLiteral("CREATE TABLE NUMERADOR (tabela VARCHAR(40) NOT NULL PRIMARY KEY, SEQUENCIAL INTEGER)"));
    db().exec(QStringLiteral("INSERT INTO NUMERADOR (tabela, SEQUENCIAL) VALUES ('CF_DESPESAS', 10), ('SAC', 10), "
                             "('NOVO', NULL)"));
    auto next = [&](const QString& key, int step) {
        return db().advanceCounter(QStringLiteral("NUMERADOR"), QStringLiteral("tabela"),
                                   QStringLiteral("SEQUENCIAL"), key, step);
    };
    EXPECT_EQ(next(QStringLiteral("CF_DESPESAS"), 2), 12);
    EXPECT_EQ(next(QStringLiteral("SAC"), 1), 11);
    EXPECT_EQ(next(QStringLiteral("SAC"), 1), 12);
    EXPECT_EQ(next(QStringLiteral("NOVO"), 1), 1); // a null counter starts from 0
    EXPECT_EQ(next(QStringLiteral("FALTANDO"), 1), 0);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM NUMERADOR")).toInt(), 3);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SEQUENCIAL FROM NUMERADOR WHERE tabela = :t"),
                          {{"t", "CF_DESPESAS"}}).toInt(),
              12);
    // Inside a transaction that is undone, the number goes back too.
    {
        kv::db::Transaction t(db());
        EXPECT_EQ(next(QStringLiteral("SAC"), 1), 13);
    }
    EXPECT_EQ(next(QStringLiteral("SAC"), 1), 13);
    EXPECT_THROW(db().advanceCounter(QStringLiteral("NUMERADOR; DROP TABLE X"), QStringLiteral("tabela"),
                                     QStringLiteral("SEQUENCIAL"), QStringLiteral("SAC")),
                 DbError);
}

TEST_P(Database, ExecScript)
{
    const QString body = engine() == Engine::SQLite
        ? QStringLiteral(
              "CREATE TRIGGER T_LOG AFTER INSERT ON T BEGIN\n"
              "  INSERT INTO HIST (ID, TXT) VALUES (NEW.ID, CASE WHEN NEW.TXT = 'a;b' THEN 'x' ELSE 'y' END);\n"
              "END;\n")
        : QStringLiteral(
              "CREATE FUNCTION t_log() RETURNS trigger AS $$\n"
              "BEGIN INSERT INTO HIST (ID, TXT) VALUES (NEW.ID, CASE WHEN NEW.TXT = 'a;b' THEN 'x' ELSE 'y' END);\n"
              "RETURN NEW; END; $$ LANGUAGE plpgsql;\n"
              "CREATE TRIGGER T_LOG AFTER INSERT ON T FOR EACH ROW EXECUTE FUNCTION t_log();\n");
    db().execScript(QStringLiteral("-- store; test\n"
                                   "CREATE TABLE T (ID INTEGER, TXT VARCHAR(10)); /* ; */\n"
                                   "CREATE TABLE HIST (ID INTEGER, TXT VARCHAR(10));\n")
                    + body + QStringLiteral("INSERT INTO T (ID, TXT) VALUES (1, 'a;b');;\n"));
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT TXT FROM HIST WHERE ID = 1")).toString(), QStringLiteral("x"));
    EXPECT_THROW(db().execScript(QStringLiteral("INSERT INTO T (ID) VALUES (2); INSERT INTO NADA VALUES (1)")), DbError);
}

// exec() and rows() hand back what the driver gave, value for value: the
// same type, null or not, text alike whether Latin-1, wider or empty, and
// exec()'s rows scroll both ways.
TEST_P(Database, HeldRowsGiveWhatTheDriverGave)
{
    createValues();
    struct Linha {
        QVariant nome, xml, grande, taxa, valor, dia, momento;
    };
    const std::vector<Linha> linhas = {
        {QStringLiteral("PÃO DE AÇÚCAR"), QStringLiteral("€ 日本 ção"), Q_INT64_C(-9007199254740993), -0.5,
         QStringLiteral("12.34"), QDate(2026, 1, 2), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 6))},
        {QStringLiteral(""), QStringLiteral(""), 0, 0.0, QStringLiteral("0"), QVariant(), QVariant()},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QDate(1900, 1, 1), QVariant()},
        {QStringLiteral("x").repeated(60), longXml(), Q_INT64_C(9223372036854775807), 1e300, QStringLiteral("-0.01"),
         QVariant(), QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 999))},
    };
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        const Linha& l = linhas[i];
        db().execute(QStringLiteral("INSERT INTO VALORES (ID, NOME, XML, GRANDE, TAXA, VALOR, DIA, MOMENTO) "
                                    "VALUES (:id, :nome, :xml, :grande, :taxa, :valor, :dia, :momento)"),
                     {{"id", int(i)}, {"nome", l.nome}, {"xml", l.xml}, {"grande", l.grande}, {"taxa", l.taxa},
                      {"valor", l.valor}, {"dia", l.dia}, {"momento", l.momento}});
    }
    const QString sql = QStringLiteral("SELECT ID, NOME, XML, GRANDE, TAXA, VALOR, QTD, DIA, MOMENTO, 1 = 1 AS SIM "
                                       "FROM VALORES ORDER BY ID");
    // What the driver gives, read straight from it.
    std::vector<std::vector<QVariant>> esperado;
    db().forEach(sql, {}, [&](const kv::db::Cursor& c) {
        auto& r = esperado.emplace_back();
        for (int k = 0; k < c.columnCount(); ++k)
            r.push_back(c.value(k));
    });
    ASSERT_EQ(esperado.size(), linhas.size());
    const auto igual = [](const QVariant& a, const QVariant& b, const std::string& onde) {
        EXPECT_EQ(a.typeId(), b.typeId()) << onde;
        EXPECT_EQ(a.isNull(), b.isNull()) << onde;
        EXPECT_EQ(a, b) << onde;
        if (a.typeId() == QMetaType::QString) {
            EXPECT_EQ(a.toString().isNull(), b.toString().isNull()) << onde;
        }
    };

    QSqlQuery q = db().exec(sql);
    const auto rs = db().rows(sql);
    ASSERT_EQ(rs.size(), linhas.size());
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        ASSERT_TRUE(q.next());
        for (std::size_t k = 0; k < esperado[i].size(); ++k) {
            const std::string onde = "row " + std::to_string(i) + " column " + std::to_string(k);
            igual(q.value(int(k)), esperado[i][k], "exec " + onde);
            EXPECT_EQ(q.isNull(int(k)), esperado[i][k].isNull()) << onde;
            igual(rs[i].value(int(k)), esperado[i][k], "rows " + onde);
        }
    }
    EXPECT_FALSE(q.next());
    ASSERT_TRUE(q.seek(1));
    igual(q.value(2), esperado[1][2], "exec, back to row 1");
    ASSERT_TRUE(q.last());
    igual(q.value(2), esperado.back()[2], "exec, last row");
    EXPECT_EQ(q.record().fieldName(1).toUpper(), QStringLiteral("NOME"));
}

// A result that fails partway through its rows is a failure, not a shorter
// result: exec() and rows() throw as the cursor does, and the connection
// goes on working.
TEST_P(Database, RowsCutShortByAFailureThrow)
{
    const QString sql = engine() == Engine::SQLite
                            ? QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 500) "
                                             "SELECT I, CASE WHEN I = 300 THEN abs(-9223372036854775807 - 1) ELSE I END FROM N")
                            : QStringLiteral("SELECT I, 1 / (300 - I) FROM generate_series(1, 500) AS G(I)");
    EXPECT_THROW(db().exec(sql), DbError);
    EXPECT_THROW(db().rows(sql), DbError);
    EXPECT_THROW(db().forEach(sql, {}, [](const kv::db::Cursor&) {}), DbError);
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT 1 + 1")).toInt(), 2);
}

KV_INSTANTIATE_STORE_TEST(Database);

// --- opening ----------------------------------------------------------------

TEST(DatabaseOpen, SqliteStoreThatCannotBeOpenedIsNamedAndLeftAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notDb = dir.filePath(QStringLiteral("notes.db"));
    {
        QFile f(notDb);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("this is not a database, just some text that is long enough to be read"));
    }
    const QByteArray before = [&] { QFile f(notDb); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const struct {
        QString path;
        QString says;
    } cases[] = {
        {dir.filePath(QStringLiteral("no/such/folder/store.db")), QStringLiteral("não existe")},
        {notDb, QStringLiteral("banco de dados")},
        {dir.path(), QStringLiteral("pasta")},
        {QString(), QStringLiteral("nenhum arquivo")},
    };
    for (const auto& c : cases) {
        Connection db;
        ConnectionSettings s;
        s.database = c.path;
        try {
            db.open(s, QStringLiteral("probe"));
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const DbError& e) {
            const QString what = QString::fromStdString(e.what());
            EXPECT_TRUE(what.contains(c.path)) << e.what();
            EXPECT_TRUE(what.contains(c.says)) << e.what();
        }
        EXPECT_FALSE(db.isOpen());
        // The name is free again after a failed open.
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("probe")));
    }
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("no"))).exists());
    QFile f(notDb);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_FALSE(QFile::exists(notDb + QStringLiteral("-wal")));
    EXPECT_FALSE(QFile::exists(notDb + QStringLiteral("-shm")));
}

TEST(DatabaseOpen, NewSqliteStoreIsCreatedInWalModeAndNamesAreExclusive)
{
    auto store = kvtest::TestStore::sqlite();
    auto db = store->connect(QStringLiteral("loja"));
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(db->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    {
        Connection second;
        EXPECT_THROW(second.open(store->settings(), QStringLiteral("loja")), DbError);
    } // its end must not take the first one's connection along
    EXPECT_TRUE(QSqlDatabase::contains(QStringLiteral("loja")));
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT 1")).toInt(), 1);
    db->close();
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("loja")));
    EXPECT_THROW(db->exec(QStringLiteral("SELECT 1")), DbError);
}

TEST(DatabaseOpen, PostgresFailureNamesTheDatabaseButNotThePassword)
{
    const auto server = kvtest::PgTestServer::fromEnvironment();
    if (!server.available()) {
        if (kvtest::PgTestServer::required())
            FAIL() << kvtest::pgMissingMessage().toStdString();
        GTEST_SKIP() << kvtest::pgMissingMessage().toStdString();
    }
    ConnectionSettings s;
    s.engine = Engine::PostgreSQL;
    s.host = server.host;
    s.port = server.port;
    s.user = server.user;
    s.password = QStringLiteral("s3cr3t-pw");
    s.database = QStringLiteral("kvt_no_such_database");
    Connection db;
    try {
        db.open(s);
        FAIL() << "opened a database that does not exist";
    } catch (const DbError& e) {
        const QString what = QString::fromStdString(e.what());
        EXPECT_TRUE(what.contains(QStringLiteral("kvt_no_such_database@") + server.host)) << e.what();
        EXPECT_FALSE(what.contains(QStringLiteral("s3cr3t-pw"))) << e.what();
    }
    EXPECT_FALSE(db.isOpen());
}

// --- SQL Server pieces (no server here: the text they produce) --------------

TEST(SqlServerDialect, TopAndConnectionString)
{
    const struct {
        Engine engine;
        QString select;
        int n;
        QString expected;
    } tops[] = {
        {Engine::SqlServer, "select distinct NOME from T order by NOME", 5,
         "select distinct TOP (5) NOME from T order by NOME"},
        {Engine::SqlServer, "  SELECT * FROM T;", 1, "SELECT TOP (1) * FROM T"},
        {Engine::PostgreSQL, "SELECT * FROM T;", -3, "SELECT * FROM T LIMIT 0"},
        {Engine::SQLite, "SELECT * FROM T", 10, "SELECT * FROM T LIMIT 10"},
    };
    for (const auto& t : tops)
        EXPECT_EQ(kv::db::topQuery(t.engine, t.select, t.n), t.expected);

    ConnectionSettings s;
    s.engine = Engine::SqlServer;
    s.host = QStringLiteral("srv");
    s.port = 1433;
    s.database = QStringLiteral("LOJA");
    s.user = QStringLiteral("pdv");
    s.password = QStringLiteral("a;b}c");
    EXPECT_EQ(kv::db::odbcConnectionString(s),
              QStringLiteral("DRIVER={FreeTDS};SERVER=srv;PORT=1433;DATABASE=LOJA;UID=pdv;PWD={a;b}}c};"
                             "TDS_Version=7.4;ClientCharset=UTF-8"));
    s.host = QStringLiteral("srv\\SQLEXPRESS");
    s.odbcDriver = QStringLiteral("ODBC Driver 18 for SQL Server");
    s.user.clear();
    EXPECT_EQ(kv::db::odbcConnectionString(s),
              QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv\\SQLEXPRESS;DATABASE=LOJA;"
                             "Trusted_Connection=yes"));
    EXPECT_EQ(kv::db::storeName(s), QStringLiteral("LOJA@srv\\SQLEXPRESS:1433"));
}

} // namespace
