// Counters shared by stations: connections in several threads and several
// processes draw keys at once; every key is handed out exactly once.
#include "support/DbTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using kv::db::Connection;
using kv::db::ConnectionSettings;
using kv::db::DbError;
using kv::db::Engine;

namespace {

// Seven workers, four threads and three forked processes, each open their own connection and draw
// 100 keys from each of two counter rows through advanceCounter. Threads hand their keys back in
// memory, processes through a small text file that the parent reads once the child has ended. The
// test then merges and sorts all keys and demands unbroken runs: 1 to 700 for VENDA, and 2 to 1400
// in steps of two for CF_DESPESAS. The forks have to come before the threads are started.
constexpr int kThreads = 4;
constexpr int kProcesses = 3;
constexpr int kDraws = 100; // per counter and worker

// A non-empty error means the worker stopped early; the vectors then hold the keys it got before
// that.
struct Drawn {
    std::vector<qint64> venda;   // step 1
    std::vector<qint64> despesa; // step 2
    QString error;
};

// One station: draws from both counters. VENDA is drawn on its own; every
// other CF_DESPESAS key is drawn inside a transaction that also records it
// (as a sale would), holding the lock while the others wait.
Drawn drawKeys(const ConnectionSettings& settings)
{
    Drawn out;
    try {
        // Opened inside the try so that a failed connection also ends up in out.error; an
        // exception leaving a thread's function would terminate the whole test process.
        Connection db;
        db.open(settings);
        auto next = [&](const char* key, int step) {
            return db.advanceCounter(QStringLiteral("NUMERADOR"), QStringLiteral("tabela"),
                                     QStringLiteral("SEQUENCIAL"), QString::fromLatin1(key), step);
        };
        for (int i = 0; i < kDraws; ++i) {
            out.venda.push_back(next("VENDA", 1));
            if (i % 2 == 0) {
                out.despesa.push_back(next("CF_DESPESAS", 2));
                continue;
            }
            kv::db::Transaction t(db);
            const qint64 d = next("CF_DESPESAS", 2);
            db.execute(QStringLiteral("INSERT INTO USADOS (NOME, ID) VALUES (:nome, :id)"),
                       {{"nome", QStringLiteral("CF_DESPESAS")}, {"id", d}});
            t.commit();
            // Recorded only after the commit, so a key whose transaction failed is not counted as
            // handed out.
            out.despesa.push_back(d);
        }
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

void writeDrawn(const QString& path, const Drawn& d)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream s(&f);
    s << d.error.simplified() << '\n';
    for (qint64 v : d.venda)
        s << v << ' ';
    s << '\n';
    for (qint64 v : d.despesa)
        s << v << ' ';
    s << '\n';
}

Drawn readDrawn(const QString& path)
{
    Drawn d;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        d.error = QStringLiteral("no result from the process");
        return d;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    // A complete file has three lines and a final newline, so split gives four parts; an empty
    // file gives one.
    if (lines.size() < 3) {
        d.error = QStringLiteral("short result from the process");
        return d;
    }
    d.error = lines[0];
    for (const QString& v : lines[1].split(u' ', Qt::SkipEmptyParts))
        d.venda.push_back(v.toLongLong());
    for (const QString& v : lines[2].split(u' ', Qt::SkipEmptyParts))
        d.despesa.push_back(v.toLongLong());
    return d;
}

class CounterRace : public kvtest::StoreTest {};

TEST_P(CounterRace, NoKeyRepeatsOrGoesMissing)
{
    db().execScript(QStringLiteral(
        "CREATE TABLE NUMERADOR (tabela VARCHAR(40) NOT NULL PRIMARY KEY, SEQUENCIAL INTEGER);"
        "CREATE TABLE USADOS (NOME VARCHAR(40) NOT NULL, ID INTEGER NOT NULL, PRIMARY KEY (NOME, ID));"
        "INSERT INTO NUMERADOR (tabela, SEQUENCIAL) VALUES ('VENDA', 0), ('CF_DESPESAS', 0);"));
    const ConnectionSettings settings = this->settings();

    // Processes first, while this process runs no other thread.
    QTemporaryDir results;
    ASSERT_TRUE(results.isValid());
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const QString file = QDir(results.path()).filePath(QStringLiteral("worker-%1.txt").arg(p));
        // The child inherits the parent's open database session but uses only the connection that
        // drawKeys opens for itself.
        const pid_t pid = fork();
        ASSERT_NE(pid, -1);
        if (pid == 0) {
            // The child never returns into the test runner.
            try {
                writeDrawn(file, drawKeys(settings));
            } catch (...) {
                _exit(1);
            }
            // _exit skips static destructors and exit handlers copied from the parent. It flushes
            // nothing either, so writeDrawn must have closed its file by now.
            _exit(0);
        }
        children.push_back(pid);
    }

    // Sized before the threads start: each writes its own slot without a lock, and the vector must
    // not grow until they are joined. Slots 0 to 3 are threads, 4 to 6 processes.
    std::vector<Drawn> drawn(kThreads);
    {
        // Holds each thread until all four exist, so that their draws overlap.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                drawn[t] = drawKeys(settings);
            });
        for (auto& t : threads)
            t.join();
    }
    for (size_t p = 0; p < children.size(); ++p) {
        int status = 0;
        ASSERT_EQ(waitpid(children[p], &status, 0), children[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker process " << p;
        drawn.push_back(readDrawn(QDir(results.path()).filePath(QStringLiteral("worker-%1.txt").arg(p))));
    }

    std::vector<qint64> venda;
    std::vector<qint64> despesa;
    for (size_t w = 0; w < drawn.size(); ++w) {
        // "database is locked" and the like must not reach a station.
        EXPECT_TRUE(drawn[w].error.isEmpty()) << "worker " << w << ": " << drawn[w].error.toStdString();
        venda.insert(venda.end(), drawn[w].venda.begin(), drawn[w].venda.end());
        despesa.insert(despesa.end(), drawn[w].despesa.begin(), drawn[w].despesa.end());
    }
    const qint64 total = qint64(kThreads + kProcesses) * kDraws;
    ASSERT_EQ(qint64(venda.size()), total);
    ASSERT_EQ(qint64(despesa.size()), total);
    std::sort(venda.begin(), venda.end());
    std::sort(despesa.begin(), despesa.end());
    // After sorting, one comparison finds both repeats and gaps: 1, 2, 2 fails at i = 2, where 3
    // is expected.
    for (qint64 i = 0; i < total; ++i) {
        ASSERT_EQ(venda[i], i + 1) << "VENDA keys repeat or skip around " << i + 1;
        ASSERT_EQ(despesa[i], 2 * (i + 1)) << "CF_DESPESAS keys repeat or skip around " << 2 * (i + 1);
    }
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT SEQUENCIAL FROM NUMERADOR WHERE tabela = :t"), {{"t", "VENDA"}})
                  .toLongLong(),
              total);
    // Odd values of i recorded their key: 50 per worker, 350 rows in all.
    EXPECT_EQ(db().scalar(QStringLiteral("SELECT COUNT(*) FROM USADOS")).toLongLong(),
              qint64(kThreads + kProcesses) * (kDraws / 2));
}

KV_INSTANTIATE_STORE_TEST(CounterRace);

} // namespace
