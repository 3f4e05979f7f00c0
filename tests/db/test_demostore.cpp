// The demo store: created in a station folder, and its data checked with
// validators written here from the public rules (not the generator's code).
#include "support/DbTestSupport.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"

#include <QFile>
#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

using kv::db::Connection;
using namespace kv::storedb;

namespace {

int d(const QString& s, int i) { return s.at(i).digitValue(); }

bool validEan13(const QString& s)
{
    if (s.size() != 13)
        return false;
    int sum = 0;
    for (int i = 0; i < 13; ++i) { // weights 1,3,1,3... from the left, check digit included
        if (!s.at(i).isDigit())
            return false;
        sum += d(s, i) * ((i & 1) ? 3 : 1);
    }
    return sum % 10 == 0;
}

bool mod11Ok(const QString& s, int len, const std::vector<int>& weights)
{
    int sum = 0;
    for (int i = 0; i < len; ++i)
        sum += d(s, i) * weights[i];
    const int r = sum % 11;
    return d(s, len) == (r < 2 ? 0 : 11 - r);
}

bool validCpf(const QString& s)
{
    if (s.size() != 11 || s == QString(11, s.at(0)))
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return mod11Ok(s, 9, {10, 9, 8, 7, 6, 5, 4, 3, 2}) && mod11Ok(s, 10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool validCnpj(const QString& s)
{
    if (s.size() != 14)
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return mod11Ok(s, 12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) && mod11Ok(s, 13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

bool validIeSp(const QString& s)
{
    if (s.size() != 12)
        return false;
    const int w9[] = {1, 3, 4, 5, 6, 7, 8, 10};
    int sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += d(s, i) * w9[i];
    if (d(s, 8) != sum % 11 % 10)
        return false;
    const int w12[] = {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2};
    sum = 0;
    for (int i = 0; i < 11; ++i)
        sum += d(s, i) * w12[i];
    return d(s, 11) == sum % 11 % 10;
}

TEST(DemoCheckDigits, KnownNumbers)
{
    // Published examples of each rule.
    EXPECT_EQ(completeEan13(QStringLiteral("789100031550")), QStringLiteral("7891000315507"));
    EXPECT_EQ(completeCpf(QStringLiteral("529982247")), QStringLiteral("52998224725"));
    EXPECT_EQ(completeCnpj(QStringLiteral("112223330001")), QStringLiteral("11222333000181"));
    EXPECT_EQ(completeIeSp(QStringLiteral("11004249"), QStringLiteral("11")), QStringLiteral("110042490114"));
    EXPECT_THROW(completeCpf(QStringLiteral("12345")), DemoStoreError);
    EXPECT_THROW(completeEan13(QStringLiteral("78910003155X")), DemoStoreError);
}

void checkDemoData(Connection& c)
{
    // Exactly one company, with valid documents and a full address.
    ASSERT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM CONTRIBUINTE")).toInt(), 1);
    const auto company = c.rows(QStringLiteral("SELECT CNPJ, IE, UF, ENDERECO, NUMERO, BAIRRO, CIDADE, CEP, CODMUN, "
                                               "NOMEFANTASIA FROM CONTRIBUINTE"));
    EXPECT_TRUE(validCnpj(company[0].value(0).toString())) << company[0].value(0).toString().toStdString();
    EXPECT_TRUE(validIeSp(company[0].value(1).toString())) << company[0].value(1).toString().toStdString();
    EXPECT_EQ(company[0].value(2).toString(), QStringLiteral("SP"));
    for (int i = 3; i <= 9; ++i)
        EXPECT_FALSE(company[0].value(i).toString().trimmed().isEmpty()) << i;

    // About two hundred products, each with its own valid EAN-13.
    const auto products = c.rows(QStringLiteral("SELECT EAN, VALOR_VENDA, UNIDADE, TIPO FROM PRODUTOS"));
    EXPECT_GE(products.size(), 190u);
    EXPECT_LE(products.size(), 230u);
    QSet<QString> eans;
    for (const auto& p : products) {
        const QString ean = p.value(0).toString();
        EXPECT_TRUE(validEan13(ean)) << ean.toStdString();
        EXPECT_TRUE(ean.startsWith(QLatin1String("789"))) << ean.toStdString();
        EXPECT_GT(p.value(1).toDouble(), 0.0);
        eans.insert(ean);
    }
    for (const auto& g : c.rows(QStringLiteral("SELECT GRADE_BARRAS FROM PRODUTOS_GRADE"))) {
        EXPECT_TRUE(validEan13(g.value(0).toString()));
        eans.insert(g.value(0).toString());
    }
    EXPECT_EQ(eans.size(), products.size() + c.scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTOS_GRADE")).toUInt());
    EXPECT_GE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTOS P WHERE P.TIPO = :t AND EXISTS "
                                      "(SELECT 1 FROM PRODUTOS_GRADE G WHERE G.ID_PRODUTO = P.ID)"),
                       {{"t", "6"}}).toInt(), 1);
    EXPECT_GE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM PRODUTOS WHERE UNIDADE = :u"), {{"u", "KG"}}).toInt(), 1);

    // The login's own lookup finds the administrator and the operator.
    const QString login = QStringLiteral("SELECT U.ID, U.NOMEUSUARIO, U.ID_PERFIL, P.DESCRICAO FROM USUARIO U "
                                         "JOIN PERFIL P ON P.CODIGO = U.ID_PERFIL "
                                         "WHERE U.NOMEUSUARIO = :u AND U.PASSWORD = :p");
    const auto admin = c.rows(login, {{"u", "ADMIN"}, {"p", "admin123"}});
    ASSERT_EQ(admin.size(), 1u);
    EXPECT_EQ(admin[0].value(2).toInt(), 1); // profile 1 is the administrator's
    EXPECT_EQ(c.rows(login, {{"u", "CAIXA"}, {"p", "caixa123"}}).size(), 1u);
    EXPECT_TRUE(c.rows(login, {{"u", "ADMIN"}, {"p", "caixa123"}}).empty());
    EXPECT_GT(c.scalar(QStringLiteral("SELECT COUNT(*) FROM PERFIL_FUNCAO WHERE ID_PERFIL <> 1 AND Ativo = :a"),
                       {{"a", "S"}}).toInt(), 0);

    // Customers and acquirer with valid documents; card brands tied to the acquirer.
    int customers = 0;
    for (const auto& r : c.rows(QStringLiteral("SELECT CPF_CNPJ FROM CLIENTES"))) {
        const QString doc = r.value(0).toString();
        EXPECT_TRUE(doc.size() == 11 ? validCpf(doc) : validCnpj(doc)) << doc.toStdString();
        ++customers;
    }
    EXPECT_GE(customers, 5);
    EXPECT_GT(c.scalar(QStringLiteral("SELECT COUNT(*) FROM CF_BANDEIRA B JOIN CLIENTES C ON C.ID = B.ID_CLIENTE "
                                      "WHERE C.TIPO_CAD = 2 AND C.INSTPAG = :s"), {{"s", "S"}}).toInt(), 0);
    EXPECT_GT(c.scalar(QStringLiteral("SELECT COUNT(*) FROM TABELA_PRECO_PROD")).toInt(), 0);

    // The station: its serial in CHAVES has its terminal row and payment kinds.
    const QString serial = c.scalar(QStringLiteral("SELECT SERIAL FROM CHAVES")).toString();
    EXPECT_EQ(serial, demoStationSerial());
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT IND_DIN FROM ECF WHERE SERIAL = :s"), {{"s", serial}}).toString(),
              c.scalar(QStringLiteral("SELECT ID FROM TIPOS_PAG WHERE DESCRICAO = :d"), {{"d", "DINHEIRO"}}).toString());
    for (const QString& name : counterNames())
        EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM NUMERADOR WHERE TABELA = :t"), {{"t", name}}).toInt(), 1);

    // Forecourt: every nozzle sells a fuel from an existing tank on an existing pump.
    EXPECT_GE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM TANQUES")).toInt(), 1);
    EXPECT_GE(c.scalar(QStringLiteral("SELECT COUNT(*) FROM BOMBAS")).toInt(), 1);
    const int nozzles = c.scalar(QStringLiteral("SELECT COUNT(*) FROM BICOS")).toInt();
    EXPECT_GE(nozzles, 2);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM BICOS B JOIN PRODUTOS P ON P.ID = B.CODIGO "
                                      "JOIN TANQUES T ON T.NRTANQUE = B.NRTANQUE "
                                      "JOIN BOMBAS M ON M.NRBOMBA = B.NRBOMBA WHERE P.TIPO = :t"),
                       {{"t", "2"}}).toInt(), nozzles);
    EXPECT_EQ(c.scalar(QStringLiteral("SELECT COUNT(*) FROM BICOSAP")).toInt(), nozzles);
    // Pending fuelings wait in both fueling tables under the same numbers.
    const int pending = c.scalar(QStringLiteral("SELECT COUNT(*) FROM BICOSABAST A JOIN BICOSABASTHIST H ON H.ID = A.ID "
                                                "WHERE COALESCE(A.CUPOM, '') = '' AND A.CUPOM_SN = 0")).toInt();
    EXPECT_GE(pending, 1);
}

TEST(DemoStation, CreatesBothFilesAndRefusesToOverwrite)
{
    kvtest::TestStation station;
    const QString folder = station.file(QStringLiteral("demo"));
    createDemoStation(folder, false);
    const QString storeFile = folder + QLatin1Char('/') + storeFileName();
    const QString auditFile = folder + QLatin1Char('/') + auditFileName();
    ASSERT_TRUE(QFile::exists(storeFile));
    ASSERT_TRUE(QFile::exists(auditFile));
    // The store holds the operators' passwords and the salespeople's PINs:
    // no other local user reads it, nor the folder.
    auto modo = [](const QString& p) {
        struct stat st {};
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xFFFFu;
    };
    EXPECT_EQ(modo(folder), 0700u);
    EXPECT_EQ(modo(storeFile), 0600u);
    EXPECT_EQ(modo(auditFile), 0600u);
    // A demo made before that is closed when its settings are written.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    ::chmod(QFile::encodeName(storeFile).constData(), 0644);
    station.write(QStringLiteral("demo/Config.ini"), QByteArray("[DADOS]\r\nMOTOR=SQLITE\r\n"));
    ::chmod(QFile::encodeName(folder + QStringLiteral("/Config.ini")).constData(), 0644);
    ASSERT_TRUE(writeDemoStationSettings(folder));
    for (const QString& f : {storeFile, auditFile, folder + QStringLiteral("/Config.ini"), folder + QStringLiteral("/params.ini"),
                             folder + QStringLiteral("/ConfigGeral.ini")})
        EXPECT_EQ(modo(f), 0600u) << f.toStdString();
    EXPECT_EQ(modo(folder), 0700u);
    {
        Connection store;
        openSqliteStore(store, storeFile, QStringLiteral("demo-check-store"));
        checkDemoData(store);
        Connection audit;
        openSqliteAudit(audit, auditFile, QStringLiteral("demo-check-audit"));
        EXPECT_EQ(audit.scalar(QStringLiteral("SELECT COUNT(*) FROM LOG")).toInt(), 0);
        // A sale is written to the store: the operator's work goes on.
        store.exec(QStringLiteral("UPDATE PRODUTOS SET ESTOQUE = ESTOQUE - 1 WHERE ID = :id"), {{"id", 1}});
    }

    // Without --force the existing store is left exactly as it is.
    const qint64 before = QFile(storeFile).size();
    EXPECT_THROW(createDemoStation(folder, false), DemoStoreError);
    EXPECT_EQ(QFile(storeFile).size(), before);
    QFile::remove(storeFile);
    EXPECT_THROW(createDemoStation(folder, false), DemoStoreError) << "the audit file alone also blocks";

    // With it, both files are made anew, whatever stood there.
    station.write(QStringLiteral("demo/") + storeFileName(), QByteArray("not a database"));
    createDemoStation(folder, true);
    Connection again;
    openSqliteStore(again, storeFile, QStringLiteral("demo-check-again"));
    checkDemoData(again);
}

// Rows of every store table, by table name.
QMap<QString, int> rowsPerTable(Connection& c)
{
    QMap<QString, int> rows;
    for (const auto& t : storeSchema().tables)
        rows.insert(t.name, c.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + t.name).toInt());
    return rows;
}

// Throw-away database names on the test server, dropped at the end.
struct ServerDatabases {
    kv::db::ConnectionSettings store;
    QString audit;
    kv::db::ConnectionSettings admin() const
    {
        auto a = store;
        a.database = QStringLiteral("postgres");
        return a;
    }
    kv::db::ConnectionSettings auditSettings() const
    {
        auto a = store;
        a.database = audit;
        return a;
    }
    bool exists(const QString& name) const
    {
        Connection c;
        c.open(admin());
        return c.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = :n"), {{"n", name}}).isValid();
    }
    void drop(const QString& name) const
    {
        if (!exists(name))
            return;
        Connection c;
        c.open(admin());
        c.exec(QStringLiteral("DROP DATABASE \"%1\" WITH (FORCE)").arg(name));
    }
    ~ServerDatabases()
    {
        try {
            drop(store.database);
            drop(audit);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "could not drop the demo databases: " << e.what();
        }
    }
};

// The demo run on a database server: the same demo as the embedded store,
// row for row, beside its audit database.
TEST(DemoDatabases, SameRowsAsTheEmbeddedStoreAndRefuseToOverwrite)
{
    const kvtest::PgTestServer server = kvtest::PgTestServer::fromEnvironment();
    if (!server.available()) {
        if (kvtest::PgTestServer::required())
            FAIL() << kvtest::pgMissingMessage().toStdString() << " (KV_REQUIRE_PG=1)";
        GTEST_SKIP() << kvtest::pgMissingMessage().toStdString();
    }
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    ServerDatabases dbs;
    dbs.store.engine = kv::db::Engine::PostgreSQL;
    dbs.store.host = server.host;
    dbs.store.port = server.port;
    dbs.store.user = server.user;
    dbs.store.password = server.password;
    dbs.store.database = QStringLiteral("kvt_demo_") + id;
    // Mixed case, as the station's default audit name: it must be kept.
    dbs.audit = QStringLiteral("kvt_ADT_") + id;

    kvtest::TestStation station;
    createDemoStation(station.file(QStringLiteral("demo")), false);
    Connection embedded;
    openSqliteStore(embedded, station.file(QStringLiteral("demo/")) + storeFileName(), QStringLiteral("demo-rows"));
    const QMap<QString, int> expected = rowsPerTable(embedded);

    createDemoDatabases(dbs.store, dbs.audit, false);
    {
        Connection store;
        store.open(dbs.store);
        checkDemoData(store);
        const QMap<QString, int> got = rowsPerTable(store);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
        Connection audit;
        audit.open(dbs.auditSettings());
        EXPECT_EQ(schemaVersion(audit), kSchemaVersion);
        EXPECT_EQ(audit.scalar(QStringLiteral("SELECT COUNT(*) FROM LOG")).toInt(), 0);
        store.exec(QStringLiteral("UPDATE PRODUTOS SET ESTOQUE = -99 WHERE ID = 1"));
    }

    // Without force the operator's store stays as it is; the audit
    // database alone also blocks, and nothing is made then.
    EXPECT_THROW(createDemoDatabases(dbs.store, dbs.audit, false), DemoStoreError);
    {
        Connection store;
        store.open(dbs.store);
        EXPECT_EQ(store.scalar(QStringLiteral("SELECT ESTOQUE FROM PRODUTOS WHERE ID = 1")).toDouble(), -99.0);
    }
    dbs.drop(dbs.store.database);
    EXPECT_THROW(createDemoDatabases(dbs.store, dbs.audit, false), DemoStoreError);
    EXPECT_FALSE(dbs.exists(dbs.store.database));

    // With force, both are made anew even with a station still connected.
    Connection running;
    running.open(dbs.auditSettings());
    createDemoDatabases(dbs.store, dbs.audit, true);
    Connection again;
    again.open(dbs.store);
    EXPECT_EQ(rowsPerTable(again), expected);
    EXPECT_TRUE(dbs.exists(dbs.audit));

    // One database cannot be both.
    EXPECT_THROW(createDemoDatabases(dbs.store, dbs.store.database, true), DemoStoreError);
}

// The demo data speaks every engine the store runs on.
class DemoData : public kvtest::StoreTest {};

TEST_P(DemoData, FillsAFreshStore)
{
    applyStoreSchema(db());
    fillDemoStore(db());
    checkDemoData(db());
    EXPECT_THROW(fillDemoStore(db()), DemoStoreError);
}

KV_INSTANTIATE_STORE_TEST(DemoData);

} // namespace
