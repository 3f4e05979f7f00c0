#include "platform/RemoteSqlClient.h"
#include "sim/stationserver/StationServer.h"
#include "support/TestStation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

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
