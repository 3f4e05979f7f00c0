#include "platform/RemoteSqlClient.h"
#include "platform/HttpTransport.h"
#include "sim/httpstub/HttpStub.h"
#include "sim/stationserver/StationServer.h"
#include "support/TestStation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

struct ServerFixture : ::testing::Test {
    kvtest::TestStation st;
    std::unique_ptr<kvsim::StationServer> server;
    kv::RemoteSqlClient client;

    void SetUp() override
    {
        const QString file = st.file(QStringLiteral("loja.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("create table contribuinte (id integer, razaosocial varchar(100))")));
            ASSERT_TRUE(q.exec(QStringLiteral("insert into contribuinte values (1, 'Padaria São João')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        kvsim::StationServerSettings s;
        s.database = file;
        s.user = QStringLiteral("api");
        s.password = QStringLiteral("s3nha");
        server = std::make_unique<kvsim::StationServer>(s);
        const int port = server->start();
        ASSERT_GT(port, 0);
        client.host = QStringLiteral("127.0.0.1");
        client.port = port;
        client.user = QStringLiteral("api");
        client.password = QStringLiteral("s3nha");
    }
};

} // namespace

TEST_F(ServerFixture, ProbeRunsThroughTheServer)
{
    ASSERT_TRUE(client.connect()) << client.lastError().toStdString();
    const auto r = client.query(QStringLiteral(" select id from contribuinte "));
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.value(0, QStringLiteral("ID")).toInt(), 1);

    const auto named = client.query(QStringLiteral("select razaosocial from contribuinte where id = :id"),
                                    {{QStringLiteral("id"), 1}});
    EXPECT_EQ(named.value(0, QStringLiteral("razaosocial")).toString(), QStringLiteral("Padaria São João"));
}

TEST_F(ServerFixture, RefusalsAndFailuresAreReported)
{
    client.password = QStringLiteral("errada");
    EXPECT_FALSE(client.connect());
    EXPECT_FALSE(client.isConnected());
    EXPECT_THROW(client.query(QStringLiteral("select 1")), kv::RemoteSqlError);

    client.password = QStringLiteral("s3nha");
    EXPECT_THROW(client.query(QStringLiteral("select * from tabela_inexistente")), kv::RemoteSqlError);
    server->setFailing(true);
    EXPECT_THROW(client.query(QStringLiteral("select id from contribuinte")), kv::RemoteSqlError);

    const int port = server->port();
    server->stop();
    client.port = port;
    EXPECT_FALSE(client.connect());
    client.port = 0;
    EXPECT_FALSE(client.connect());
}

// A station server that sends more than any answer of its own is cut off
// with a clear error instead of being held in memory.
TEST(RemoteSqlLimit, AnAnswerPastTheSizeLimitIsCutOff)
{
    // Sent as they are (a type the stand-in does not compress): the probe's
    // answer with its length declared first, the statement's streamed
    // without end.
    kvsim::HttpStub stub;
    stub.answer("/ping", 200, std::string(std::size_t(kv::kMaxHttpBodyBytes) + 1, 'x'), "application/octet-stream");
    stub.server().Post("/sql", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            static const std::string bloco(64 * 1024, 'y');
            return sink.write(bloco.data(), bloco.size());
        });
    });
    stub.start();
    kv::RemoteSqlClient client;
    client.host = QStringLiteral("127.0.0.1");
    client.port = stub.port();
    client.requestTimeoutMs = client.connectTimeoutMs = 15000;
    const QString esperado = kv::httpBodyTooLargeText(kv::kMaxHttpBodyBytes);
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(client.lastError(), esperado);
    try {
        client.query(QStringLiteral("select 1"));
        ADD_FAILURE() << "no error";
    } catch (const kv::RemoteSqlError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), esperado);
    }
}
