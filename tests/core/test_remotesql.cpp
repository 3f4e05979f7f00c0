/*
 * Runs the remote SQL client over HTTP on the local machine. The fixture's tests talk to a
 * simulated station server that answers from a small SQLite file, and change the client's password
 * or port between calls to provoke refusals. The others use bare stubs that send too much or stop
 * halfway. Throughout, connect reports failure by returning false and setting lastError, while
 * query throws RemoteSqlError.
 */
#include "platform/RemoteSqlClient.h"
#include "platform/HttpTransport.h"
#include "sim/httpstub/HttpStub.h"
#include "sim/stationserver/StationServer.h"
#include "support/TestStation.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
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
            // Qt complains when a connection is removed while a QSqlDatabase or QSqlQuery still
            // uses it, so both live in this block and removeDatabase comes after it.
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
        // Started once the file is seeded. The server chooses the port and returns it, so the
        // client can be pointed there only after start.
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
    // The column was selected as id and is found as ID: lookup by name ignores case.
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
    // The same statement works in the test above, so the error comes from the server's failing
    // state and not from the SQL.
    server->setFailing(true);
    EXPECT_THROW(client.query(QStringLiteral("select id from contribuinte")), kv::RemoteSqlError);

    // Read before stop, so that the client is aimed at a port where the server has just ceased to
    // listen.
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
    // with none. The client's limit is made small so the stream passes it
    // at once; the program keeps the transport's.
    EXPECT_EQ(kv::RemoteSqlClient().maxAnswerBytes, kv::kMaxHttpBodyBytes);
    constexpr qint64 limite = 256 * 1024;
    kvsim::HttpStub sonda;
    // One byte past the limit is enough to be refused. connect uses /ping and query uses /sql,
    // which is why two stubs cover the two ways of answering.
    sonda.answer("/ping", 200, std::string(std::size_t(limite) + 1, 'x'), "application/octet-stream");
    sonda.start();
    kvsim::HttpStub stub;
    stub.server().Post("/sql", [](const httplib::Request&, httplib::Response& res) {
        // Streamed with no length declared, a little past the limit.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            static const std::string bloco(64 * 1024, 'y');
            // The limit is 262144 bytes and blocks are 65536. At offset 262144 the test is still
            // false, so a fifth block goes out and the stream ends at 327680.
            if (qint64(offset) > limite) {
                sink.done();
                return true;
            }
            // Passing on the result of write ends the stream when the client has hung up.
            return sink.write(bloco.data(), bloco.size());
        });
    });
    stub.start();
    kv::RemoteSqlClient client;
    client.host = QStringLiteral("127.0.0.1");
    client.port = stub.port();
    // Long enough that the size limit, and not the time, is what ends both answers.
    client.requestTimeoutMs = client.connectTimeoutMs = 15000;
    client.maxAnswerBytes = limite;
    const QString esperado = kv::httpBodyTooLargeText(limite);
    client.port = sonda.port();
    EXPECT_FALSE(client.connect());
    EXPECT_EQ(client.lastError(), esperado);
    client.port = stub.port();
    try {
        client.query(QStringLiteral("select 1"));
        ADD_FAILURE() << "no error";
    } catch (const kv::RemoteSqlError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), esperado);
    }
}

// An answer whose status came but whose body stopped coming is an error when
// the time runs out, never the rows that arrived.
TEST(RemoteSqlLimit, AnAnswerCutShortByTheTimeIsAnError)
{
    // Declared before the stub, so they are destroyed after it: its handler uses them by reference
    // from a server thread.
    std::mutex m;
    std::condition_variable cv;
    bool fim = false;
    kvsim::HttpStub stub;
    stub.server().Post("/sql", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json", [&](size_t offset, httplib::DataSink& sink) {
            // The first call sends the start of a JSON answer, so the client gets a status and
            // some body. The next call blocks until fim is set, well past the client's 300 ms.
            if (offset == 0) {
                static const std::string inicio = R"({"rows":[)";
                return sink.write(inicio.data(), inicio.size());
            }
            std::unique_lock<std::mutex> l(m);
            cv.wait(l, [&] { return fim; });
            return false;
        });
    });
    stub.start();
    kv::RemoteSqlClient client;
    client.host = QStringLiteral("127.0.0.1");
    client.port = stub.port();
    client.requestTimeoutMs = 300;
    try {
        client.query(QStringLiteral("select 1"));
        ADD_FAILURE() << "no error";
    } catch (const kv::RemoteSqlError& e) {
        EXPECT_EQ(QString::fromStdString(e.what()),
                  QStringLiteral("o servidor não enviou a resposta inteira no tempo de espera"));
    }
    {
        // Releases the handler before the stub is destroyed; otherwise its thread would still be
        // waiting. Setting fim under the lock keeps the wake-up from falling between the handler's
        // check and its wait.
        std::lock_guard<std::mutex> l(m);
        fim = true;
    }
    cv.notify_all();
}
