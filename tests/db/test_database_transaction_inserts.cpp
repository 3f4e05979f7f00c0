#include "support/DbTestSupport.h"

// Inserts inside a transaction must leave it usable on every engine (asking
// PostgreSQL for a last value after a plain insert aborts the transaction).
class TransactionInserts : public kvtest::StoreTest {};

TEST_P(TransactionInserts, PlainInsertsKeepTheTransactionUsable)
{
    db().exec(QStringLiteral("create table T (A int)"));
    {
        kv::db::Transaction t(db());
        db().exec(QStringLiteral("insert into T (A) values (:a)"), {{QStringLiteral("a"), 1}});
        db().exec(QStringLiteral("insert into T (A) values (:a)"), {{QStringLiteral("a"), 2}});
        t.commit();
    }
    EXPECT_EQ(db().scalar(QStringLiteral("select count(*) from T")).toInt(), 2);
}

KV_INSTANTIATE_STORE_TEST(TransactionInserts);
