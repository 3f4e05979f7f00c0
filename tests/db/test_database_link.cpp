// A connection whose PostgreSQL server restarts (immediate mode: every
// session is cut, as in a crash) or stays away for a while. The server is a
// real one of the test's own; the pauses between reconnection attempts run
// on the fake clock.
#include "support/FakeClock.h"
#include "support/PgOwnServer.h"

#include "platform/Database.h"
#include "platform/DatabaseLink.h"

#include <gtest/gtest.h>
#include <vector>

using kv::db::Connection;
using kv::db::ConnectionLost;
using kv::db::Transaction;

namespace {

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        policy_ = kv::db::reconnectPolicy();
        kv::db::ReconnectPolicy p;
        p.burstMs = {0, 100, 200};
        p.retryMs = 1000;
        p.retryMaxMs = 4000;
        kv::db::setReconnectPolicy(p);
    }
    void TearDown() override { kv::db::setReconnectPolicy(policy_); }

    // The connection under test, with its listener's reports.
    std::unique_ptr<Connection> open(const kvtest::PgOwnServer& srv)
    {
        auto c = srv.connect();
        c->exec(QStringLiteral("create table if not exists T (ID integer primary key, NOME varchar(20))"));
        kv::db::setLinkListener(*c, [this](bool up, const QString& cause) {
            reports.push_back(up ? QStringLiteral("up") : QStringLiteral("down: ") + cause);
        });
        return c;
    }

    static int count(Connection& c) { return c.scalar(QStringLiteral("select count(*) from T")).toInt(); }

    kvtest::FakeClock clock;
    std::vector<QString> reports;

private:
    kv::db::ReconnectPolicy policy_;
};

ConnectionLost::Outcome lostOutcome(const std::function<void()>& f, QString* what = nullptr)
{
    try {
        f();
    } catch (const ConnectionLost& e) {
        if (what)
            *what = QString::fromUtf8(e.what());
        return e.outcome();
    }
    ADD_FAILURE() << "no ConnectionLost";
    return ConnectionLost::Outcome::Committed;
}

} // namespace

TEST_F(LinkTest, IdleConnectionFindsTheRestartedServerAndRunsTheStatementAgain)
{
    KV_OWN_PG(srv);
    auto c = open(*srv);
    const QString insert = QStringLiteral("insert into T (ID, NOME) values (:id, :nome)");
    c->execute(insert, {{QStringLiteral("id"), 1}, {QStringLiteral("nome"), QStringLiteral("antes")}});

    ASSERT_TRUE(srv->restart()) << srv->lastError().toStdString();
    // The prepared insert meets the dead session first; it runs on the new one.
    c->execute(insert, {{QStringLiteral("id"), 2}, {QStringLiteral("nome"), QStringLiteral("depois")}});
    EXPECT_EQ(count(*c), 2);
    EXPECT_FALSE(kv::db::linkLost(*c));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("down: "))) << reports[0].toStdString();
    EXPECT_EQ(reports[1], QStringLiteral("up"));
    // A walk and a transaction on the new session.
    int rows = 0;
    c->forEach(QStringLiteral("select ID from T order by ID"), {}, [&](const kv::db::Cursor&) { ++rows; });
    EXPECT_EQ(rows, 2);
    Transaction t(*c);
    c->execute(insert, {{QStringLiteral("id"), 3}, {QStringLiteral("nome"), QStringLiteral("tx")}});
    t.commit();
    EXPECT_EQ(count(*c), 3);
}

TEST_F(LinkTest, TransactionCutByTheRestartIsReportedAndNeverReplayed)
{
    KV_OWN_PG(srv);
    auto c = open(*srv);
    const QString insert = QStringLiteral("insert into T (ID, NOME) values (:id, 'x')");
    {
        Transaction t(*c);
        c->execute(insert, {{QStringLiteral("id"), 10}});
        ASSERT_TRUE(srv->restart()) << srv->lastError().toStdString();
        QString what;
        EXPECT_EQ(lostOutcome([&] { c->execute(insert, {{QStringLiteral("id"), 11}}); }, &what),
                  ConnectionLost::Outcome::RolledBack);
        EXPECT_TRUE(what.contains(QString::fromUtf8(kv::db::kSemConexao))) << what.toStdString();
        // What follows in the cut transaction is refused, savepoints and commit too.
        EXPECT_EQ(lostOutcome([&] { c->execute(insert, {{QStringLiteral("id"), 12}}); }),
                  ConnectionLost::Outcome::RolledBack);
        EXPECT_EQ(lostOutcome([&] { Transaction inner(*c); }), ConnectionLost::Outcome::RolledBack);
        EXPECT_EQ(lostOutcome([&] { t.commit(); }), ConnectionLost::Outcome::RolledBack);
        EXPECT_TRUE(c->inTransaction());
    }
    // Unwound: the station redoes its work on the new session.
    EXPECT_FALSE(c->inTransaction());
    EXPECT_EQ(count(*c), 0);
    Transaction again(*c);
    c->execute(insert, {{QStringLiteral("id"), 10}});
    c->execute(insert, {{QStringLiteral("id"), 11}});
    again.commit();
    EXPECT_EQ(count(*c), 2);
}

TEST_F(LinkTest, ServerAwayFailsFastWithTheDriverTextAndTheConnectionComesBackByItself)
{
    KV_OWN_PG(srv);
    auto c = open(*srv);
    ASSERT_TRUE(srv->halt()) << srv->lastError().toStdString();

    const qint64 t0 = clock.elapsedMs();
    QString what;
    EXPECT_EQ(lostOutcome([&] { count(*c); }, &what), ConnectionLost::Outcome::NoTransaction);
    // The burst's pauses, and nothing more, passed.
    EXPECT_EQ(clock.elapsedMs() - t0, 300);
    EXPECT_TRUE(kv::db::linkLost(*c));
    EXPECT_TRUE(what.contains(QString::fromUtf8(kv::db::kSemConexao))) << what.toStdString();
    EXPECT_TRUE(what.contains(QStringLiteral("a estação continua tentando"))) << what.toStdString();
    // The cause as the driver told it, never an empty one.
    EXPECT_TRUE(what.contains(QStringLiteral("server closed the connection"))
                || what.contains(QStringLiteral("Connection refused"))
                || what.contains(QStringLiteral("terminating connection")))
        << what.toStdString();
    EXPECT_FALSE(what.contains(QStringLiteral("desconhecido"))) << what.toStdString();
    ASSERT_EQ(reports.size(), 1u);

    // Not due yet: refused at once, no time spent.
    const qint64 t1 = clock.elapsedMs();
    EXPECT_EQ(lostOutcome([&] { count(*c); }), ConnectionLost::Outcome::NoTransaction);
    EXPECT_EQ(lostOutcome([&] { Transaction t(*c); }), ConnectionLost::Outcome::NoTransaction);
    EXPECT_EQ(clock.elapsedMs(), t1);
    // Due: one attempt, which fails while the server is away.
    clock.advance(1000);
    EXPECT_FALSE(kv::db::reconnect(*c));
    EXPECT_EQ(reports.size(), 1u); // one "down" for the whole absence

    ASSERT_TRUE(srv->resume()) << srv->lastError().toStdString();
    EXPECT_TRUE(kv::db::reconnect(*c));
    EXPECT_EQ(count(*c), 0);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], QStringLiteral("up"));
}

TEST_F(LinkTest, AStatementDueAfterTheServerCameBackReconnectsOnItsOwn)
{
    KV_OWN_PG(srv);
    auto c = open(*srv);
    ASSERT_TRUE(srv->halt()) << srv->lastError().toStdString();
    EXPECT_EQ(lostOutcome([&] { count(*c); }), ConnectionLost::Outcome::NoTransaction);
    ASSERT_TRUE(srv->resume()) << srv->lastError().toStdString();
    clock.advance(1000);
    EXPECT_EQ(count(*c), 0);
    EXPECT_FALSE(kv::db::linkLost(*c));
}

TEST_F(LinkTest, TheServerTellsWhetherATransactionCommitted)
{
    KV_OWN_PG(srv);
    auto c = open(*srv);
    const auto xidOf = [&](bool commit) {
        Transaction t(*c);
        c->execute(QStringLiteral("insert into T (ID, NOME) values (:id, 'x')"), {{QStringLiteral("id"), commit ? 1 : 2}});
        const qint64 xid = c->scalar(QStringLiteral("select txid_current()")).toLongLong();
        if (commit)
            t.commit();
        return xid;
    };
    const qint64 committed = xidOf(true);
    const qint64 rolledBack = xidOf(false);
    ASSERT_TRUE(srv->restart()) << srv->lastError().toStdString();
    EXPECT_EQ(kv::db::transactionOutcome(*c, committed), ConnectionLost::Outcome::Committed);
    EXPECT_EQ(kv::db::transactionOutcome(*c, rolledBack), ConnectionLost::Outcome::RolledBack);
    EXPECT_EQ(kv::db::transactionOutcome(*c, 0), ConnectionLost::Outcome::Unknown);
}
