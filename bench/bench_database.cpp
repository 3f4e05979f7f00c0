// The database layer side by side with the engines' own tools on the same
// data: reading 100,000 rows back (sqlite3, psql), also into the in-memory
// dataset, and loading 100,000 rows into PostgreSQL (COPY through psql).
// One run each; the counters carry the ratios (ours / tool) and the memory
// held against the raw data size.
// Without KV_TEST_PGHOST the PostgreSQL runs are not registered.
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "support/PgBench.h"
#include "support/TestStation.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; runTool copies it for the child
// process.
extern char** environ;

namespace {

using kv::db::BulkInsert;
using kv::db::Connection;
using kv::db::Cursor;
using kvbench::PgBenchStore;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 100000;
// The seven columns stand in the order of kColumns, and touch() counts on there being seven. ORDER
// BY gives our reads and the tools the same row order.
const QString kQuery = QStringLiteral("SELECT ID, EAN, DESCRICAO, UNIDADE, VALOR_VENDA, ESTOQUE, ALTERADO FROM ITENS ORDER BY ID");
// The order must match the values that item() returns, because BulkInsert receives them by
// position.
const QStringList kColumns = {QStringLiteral("ID"),          QStringLiteral("EAN"),     QStringLiteral("DESCRICAO"),
                              QStringLiteral("UNIDADE"),     QStringLiteral("VALOR_VENDA"), QStringLiteral("ESTOQUE"),
                              QStringLiteral("ALTERADO")};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The row depends on i alone, so each load gets identical data. For i = 7: EAN 7890000000007, unit
// UN (KG at multiples of 4), price "8.07", stock 1.75 and time 08:00:07. The price is text, which
// keeps its two decimals exact on the way to the NUMERIC column.
QVariantList item(int i)
{
    return {i,
            QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0')),
            QStringLiteral("PRODUTO DE TESTE NÚMERO %1 EMBALAGEM ECONÔMICA").arg(i),
            i % 4 ? QStringLiteral("UN") : QStringLiteral("KG"),
            QStringLiteral("%1.%2").arg(1 + i % 500).arg(i % 100, 2, 10, QLatin1Char('0')),
            (i % 1000) / 4.0,
            QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addSecs(i)};
}

// A plain CREATE TABLE, so it fails if ITENS is still there; the load benchmarks drop the table
// before each new call.
void createItems(Connection& c)
{
    c.exec(QStringLiteral("CREATE TABLE ITENS (ID INTEGER NOT NULL PRIMARY KEY, EAN VARCHAR(14), DESCRICAO VARCHAR(120), "
                          "UNIDADE VARCHAR(3), VALOR_VENDA NUMERIC(15,2), ESTOQUE DOUBLE PRECISION, ALTERADO TIMESTAMP)"));
}

// Made once, outside the timed parts (the tools read ready files too).
const std::vector<QVariantList>& items()
{
    // Built on the first call and kept until the program ends. A caller that times a load must
    // have called this before, or the building is timed too.
    static const std::vector<QVariantList> all = [] {
        std::vector<QVariantList> v;
        v.reserve(kRows);
        for (int i = 1; i <= kRows; ++i)
            v.push_back(item(i));
        return v;
    }();
    return all;
}

void fillItems(Connection& c)
{
    // finish() has to follow the last add(), and the callers' timing includes it.
    BulkInsert bulk(c, QStringLiteral("ITENS"), kColumns);
    for (const QVariantList& row : items())
        bulk.add(row);
    bulk.finish();
}

void fillItemsOneByOne(Connection& c)
{
    // One transaction around all the rows; without it each INSERT would commit by itself and the
    // commits would dominate the time.
    kv::db::Transaction tx(c);
    const QString sql = QStringLiteral("INSERT INTO ITENS (ID, EAN, DESCRICAO, UNIDADE, VALOR_VENDA, ESTOQUE, ALTERADO) "
                                       "VALUES (:a, :b, :c, :d, :e, :f, :g)");
    // The seven values are bound by position in the row, in the order of the column list above.
    for (const QVariantList& v : items())
        c.execute(sql, {{"a", v[0]}, {"b", v[1]}, {"c", v[2]}, {"d", v[3]}, {"e", v[4]}, {"f", v[5]}, {"g", v[6]}});
    tx.commit();
}

// Memory: the peak resident size reached since the last reset, in bytes.
long statusKb(const char* field)
{
    // Picks the number out of a line such as "VmRSS:   5120 kB": the field name is cut off, the
    // rest trimmed and the first word, 5120, returned. An unreadable file or an absent field gives
    // 0.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Measures memory growth over a stretch of work: construct it just before, and call heldBytes()
// while the result is still alive. With a base of 50,000 kB and a peak of 62,000 kB it returns
// 12,288,000 bytes.
struct Peak {
    long baseKb = 0;
    Peak()
    {
        malloc_trim(0); // freed memory goes back, so reuse shows as growth
        // Resets the high-water mark to the present size (Linux 4.0 on).
        QFile f(QStringLiteral("/proc/self/clear_refs"));
        // If the file can't be opened, the old high-water mark stays and an earlier, higher peak
        // would show in the result.
        if (f.open(QIODevice::WriteOnly))
            f.write("5");
        // Read after the trim and the reset, so that base and mark start from the same level.
        baseKb = statusKb("VmRSS:");
    }
    // This is a peak, so buffers that were already freed during the work count as well.
    double heldBytes() const { return double(statusKb("VmHWM:") - baseKb) * 1024.0; }
};

// The defaults describe a tool that never started: runTool returns them as they are when the spawn
// fails.
struct ToolRun {
    double seconds = 0;
    double maxRssBytes = 0;
    bool ok = false;
};

// Runs a tool with its output thrown away; time and peak memory of that child alone.
ToolRun runTool(const QStringList& args, const QByteArray& extraEnv = {})
{
    // Owns the argument bytes that argv only points into, so it must live until the spawn and must
    // not change once the pointers are taken. envStore and envp are paired the same way.
    std::vector<QByteArray> store;
    for (const QString& a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    // posix_spawn finds the end of the list by this null pointer; envp needs one too.
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    // Added to the child's copy only, so this process's own environment stays unchanged.
    if (!extraEnv.isEmpty())
        envStore.push_back(extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Only descriptor 1 is redirected; the tool's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    ToolRun run;
    // The time runs from before the spawn until the child has been reaped, so it includes the
    // tool's start and exit.
    const auto t0 = Clock::now();
    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] has to be a full path. It returns an error
    // number, not -1, hence the comparison with 0.
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        return run;
    }
    int status = 0;
    rusage ru{};
    // wait4 gives the usage of this one child, where getrusage for children would mix in the
    // earlier tools.
    wait4(pid, &status, 0, &ru);
    run.seconds = seconds(Clock::now() - t0);
    posix_spawn_file_actions_destroy(&fa);
    // Linux reports ru_maxrss in kilobytes.
    run.maxRssBytes = double(ru.ru_maxrss) * 1024.0;
    // A tool ended by a signal counts as failed, as does a non-zero exit code.
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The rows as the tools print them (one separator per value): the raw size.
double rawSize(Connection& c)
{
    double bytes = 0;
    // Each value counts its UTF-8 length plus one for the separator: "UN" gives 3 and a null gives
    // 1.
    c.forEach(kQuery, {}, [&](const Cursor& r) {
        for (int i = 0; i < r.columnCount(); ++i)
            bytes += double(r.value(i).toString().toUtf8().size()) + 1;
    });
    return bytes;
}

// Touches every value the way a screen filling a grid does.
template <typename Next, typename Value>
qint64 touch(Next next, Value value)
{
    // Strings add their length and other types 1. The sum depends on the values read, and the
    // callers hand it to DoNotOptimize so that the reading is not optimised away.
    qint64 sum = 0;
    // next() moves to a row first and value(i) then reads from that row; the lambdas in readBack
    // keep to this order.
    while (next())
        for (int i = 0; i < 7; ++i) {
            const QVariant v = value(i);
            sum += v.typeId() == QMetaType::QString ? v.toString().size() : 1;
        }
    return sum;
}

// Seconds and held bytes for each of the four ways of reading the same query.
struct ReadBack {
    double dataSetS = 0, dataSetMem = 0;
    double cursorS = 0, cursorMem = 0;
    double execS = 0, execMem = 0;
    double rowsS = 0, rowsMem = 0;
};

// Each way runs in its own block, so its result is freed before the next Peak trims the heap and
// takes a new base.
ReadBack readBack(Connection& c)
{
    ReadBack r;
    {
        // Held in the in-memory dataset (typed columns), every value read once.
        Peak p;
        // Started after the Peak is built, so trimming and resetting are not timed.
        const auto t0 = Clock::now();
        kv::DataSet ds;
        ds.open(c, kQuery);
        // Starts before the first row because the lambda increments before it compares: the first
        // call makes it 0.
        int k = -1;
        benchmark::DoNotOptimize(
            touch([&] { return ++k < ds.recordCount(); }, [&](int i) { return ds.value(k, i); }));
        r.dataSetS = seconds(Clock::now() - t0);
        // ds is still in scope here, so its rows are part of the figure.
        r.dataSetMem = p.heldBytes();
    }
    {
        Peak p;
        const auto t0 = Clock::now();
        Cursor cur = c.cursor(kQuery);
        benchmark::DoNotOptimize(touch([&] { return cur.next(); }, [&](int i) { return cur.value(i); }));
        r.cursorS = seconds(Clock::now() - t0);
        r.cursorMem = p.heldBytes();
    }
    {
        Peak p;
        const auto t0 = Clock::now();
        QSqlQuery q = c.exec(kQuery);
        benchmark::DoNotOptimize(touch([&] { return q.next(); }, [&](int i) { return q.value(i); }));
        r.execS = seconds(Clock::now() - t0);
        r.execMem = p.heldBytes();
    }
    {
        Peak p;
        const auto t0 = Clock::now();
        const auto rows = c.rows(kQuery);
        // The lambda compares the old k and then raises it, so the current row is k - 1: the first
        // call tests 0, leaves 1, and rows[0] is read.
        size_t k = 0;
        benchmark::DoNotOptimize(
            touch([&] { return k++ < rows.size(); }, [&](int i) { return rows[k - 1].value(i); }));
        r.rowsS = seconds(Clock::now() - t0);
        r.rowsMem = p.heldBytes();
    }
    return r;
}

// Puts the same figures into the counters and on the console. Times are divided by the tool's, so
// 0.3 s against 0.2 s shows as 1.50 and below 1 we are faster; memory is divided by the raw size.
void report(benchmark::State& state, const char* label, const ReadBack& r, const ToolRun& tool, double raw)
{
    state.counters["tool_s"] = tool.seconds;
    state.counters["dataset_s"] = r.dataSetS;
    state.counters["dataset/tool"] = r.dataSetS / tool.seconds;
    state.counters["dataset_mem/raw"] = r.dataSetMem / raw;
    state.counters["cursor_s"] = r.cursorS;
    state.counters["exec_s"] = r.execS;
    state.counters["rows_s"] = r.rowsS;
    state.counters["cursor/tool"] = r.cursorS / tool.seconds;
    state.counters["exec/tool"] = r.execS / tool.seconds;
    state.counters["rows/tool"] = r.rowsS / tool.seconds;
    state.counters["raw_MB"] = raw / 1e6;
    state.counters["tool_rss_MB"] = tool.maxRssBytes / 1e6;
    state.counters["cursor_mem/raw"] = r.cursorMem / raw;
    state.counters["exec_mem/raw"] = r.execMem / raw;
    state.counters["rows_mem/raw"] = r.rowsMem / raw;
    std::printf("\n%s: dataset %.3f s (%.2fx the tool, holds %.2fx raw)\n", label, r.dataSetS, r.dataSetS / tool.seconds,
                r.dataSetMem / raw);
    std::printf("%s: tool %.3f s | cursor %.3f s (%.2fx, holds %.2fx raw) | exec() %.3f s (%.2fx, %.2fx raw) | "
                "rows() %.3f s (%.2fx, %.2fx raw) | raw %.1f MB, tool peak RSS %.1f MB\n",
                label, tool.seconds, r.cursorS, r.cursorS / tool.seconds, r.cursorMem / raw, r.execS,
                r.execS / tool.seconds, r.execMem / raw, r.rowsS, r.rowsS / tool.seconds, r.rowsMem / raw, raw / 1e6,
                tool.maxRssBytes / 1e6);
}

void BM_ReadBack100k_SQLite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("leitura.db"));
    Connection c;
    kv::db::ConnectionSettings s;
    s.database = file;
    c.open(s);
    createItems(c);
    fillItems(c);
    // Worked out before the loop, as this extra pass over the rows is no part of the comparison.
    const double raw = rawSize(c);
    for (auto _ : state) {
        // The tool opens the same file by its path as a separate process, so the rows must be
        // committed by now.
        const ToolRun tool = runTool({QStringLiteral("/usr/bin/sqlite3"), QStringLiteral("-batch"),
                                      QStringLiteral("-csv"), file, kQuery});
        if (!tool.ok) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
        report(state, "read-back 100k SQLite vs sqlite3", readBack(c), tool, raw);
    }
}
// One pass already holds the tool's run and four reads. The framework's own time is the sum of
// them all, so the counters are the figures to read.
BENCHMARK(BM_ReadBack100k_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

// Gives the first path that exists, or an empty string; the registration at the end tests for
// that, so the runs start only with a real path.
QString psqlPath()
{
    for (const QString& p : {QStringLiteral("/usr/bin/psql"), QStringLiteral("/usr/local/bin/psql")})
        if (QFile::exists(p))
            return p;
    return {};
}

// -X skips the user's psqlrc and -q the chatter, so local settings don't alter the run. The
// password is left out, as arguments show in the process list; it goes through pgPasswordEnv.
QStringList psqlArgs(const kv::db::ConnectionSettings& s)
{
    return {psqlPath(), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), s.host,
            QStringLiteral("-p"), QString::number(s.port), QStringLiteral("-U"), s.user,
            QStringLiteral("-d"), s.database};
}

QByteArray pgPasswordEnv(const kv::db::ConnectionSettings& s)
{
    // An empty password gives an empty entry, which runTool leaves out of the environment.
    return s.password.isEmpty() ? QByteArray() : "PGPASSWORD=" + s.password.toLocal8Bit();
}

void BM_ReadBack100k_PostgreSQL(benchmark::State& state)
{
    // Declared before the connection, so the connection is closed before the store goes.
    auto store = std::make_unique<PgBenchStore>();
    auto c = store->connect();
    createItems(*c);
    fillItems(*c);
    const double raw = rawSize(*c);
    for (auto _ : state) {
        QStringList args = psqlArgs(store->settings());
        // Unaligned rows without headings and a comma between values: the shape whose size rawSize
        // adds up.
        args << QStringLiteral("-A") << QStringLiteral("-t") << QStringLiteral("-F,") << QStringLiteral("-c") << kQuery;
        const ToolRun tool = runTool(args, pgPasswordEnv(store->settings()));
        if (!tool.ok) {
            state.SkipWithError("psql failed");
            return;
        }
        report(state, "read-back 100k PostgreSQL vs psql", readBack(*c), tool, raw);
    }
}

void BM_BulkInsert100k_PostgreSQL(benchmark::State& state)
{
    auto store = std::make_unique<PgBenchStore>();
    auto c = store->connect();
    // The same rows as a CSV file for COPY through psql.
    QTemporaryDir dir;
    const QString csv = QDir(dir.path()).filePath(QStringLiteral("itens.csv"));
    {
        // The inner block ends the stream and then the file, so all rows are on disk before psql
        // reads them.
        QFile f(csv);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the CSV file");
        QTextStream out(&f);
        for (const QVariantList& v : items()) {
            // Only the description is quoted; the other values hold no comma or quote. The largest
            // stock, 249.75, fits the stream's default six digits, so nothing is rounded.
            out << v[0].toInt() << ',' << v[1].toString() << ",\"" << v[2].toString() << "\"," << v[3].toString() << ','
                << v[4].toString() << ',' << v[5].toDouble() << ','
                << v[6].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\n';
        }
    }
    for (auto _ : state) {
        createItems(*c);
        QStringList args = psqlArgs(store->settings());
        // \copy reads the file in psql and sends it over the connection, so the server needs no
        // access to the temporary directory.
        args << QStringLiteral("-c")
             << QStringLiteral("\\copy ITENS (%1) FROM '%2' WITH (FORMAT csv)").arg(kColumns.join(u','), csv);
        const ToolRun copy = runTool(args, pgPasswordEnv(store->settings()));
        // The row count is checked as well as the exit code, so a partial load can't pass as a
        // COPY time.
        if (!copy.ok || c->scalar(QStringLiteral("SELECT COUNT(*) FROM ITENS")).toInt() != kRows) {
            state.SkipWithError("COPY through psql failed");
            return;
        }

        // Every method starts from a new, empty table, and dropping and creating it stays outside
        // the timed stretches.
        c->exec(QStringLiteral("DROP TABLE ITENS"));
        createItems(*c);
        auto t0 = Clock::now();
        fillItems(*c);
        const double bulkS = seconds(Clock::now() - t0);

        // The way rows went in before: one statement per row in a transaction.
        c->exec(QStringLiteral("DROP TABLE ITENS"));
        createItems(*c);
        t0 = Clock::now();
        fillItemsOneByOne(*c);
        const double rowS = seconds(Clock::now() - t0);
        c->exec(QStringLiteral("DROP TABLE ITENS"));

        state.counters["copy_s"] = copy.seconds;
        state.counters["bulk_s"] = bulkS;
        state.counters["per_row_s"] = rowS;
        // The COPY time includes starting psql and connecting, while the other two loads use a
        // connection that is already open.
        state.counters["bulk/copy"] = bulkS / copy.seconds;
        state.counters["per_row/copy"] = rowS / copy.seconds;
        std::printf("\n%s: COPY (psql) %.3f s | BulkInsert %.3f s (%.2fx) | one INSERT per row %.3f s (%.2fx)\n",
                    "bulk insert 100k PostgreSQL", copy.seconds, bulkS, bulkS / copy.seconds, rowS, rowS / copy.seconds);
    }
}

void BM_BulkInsert100k_SQLite(benchmark::State& state)
{
    QTemporaryDir dir;
    Connection c;
    kv::db::ConnectionSettings s;
    s.database = QDir(dir.path()).filePath(QStringLiteral("carga.db"));
    c.open(s);
    // Builds the rows now, so the first timed load doesn't pay for it. In the PostgreSQL
    // benchmark, writing the CSV file does this.
    items();
    for (auto _ : state) {
        createItems(c);
        auto t0 = Clock::now();
        fillItems(c);
        const double bulkS = seconds(Clock::now() - t0);
        c.exec(QStringLiteral("DROP TABLE ITENS"));
        createItems(c);
        t0 = Clock::now();
        fillItemsOneByOne(c);
        const double rowS = seconds(Clock::now() - t0);
        c.exec(QStringLiteral("DROP TABLE ITENS"));
        state.counters["bulk_s"] = bulkS;
        state.counters["per_row_s"] = rowS;
        // There is no outside tool here, so the bulk load is the base: 3.0 means that one INSERT
        // per row took three times as long.
        state.counters["per_row/bulk"] = rowS / bulkS;
        std::printf("\n%s: BulkInsert %.3f s | one INSERT per row %.3f s (%.2fx the bulk time)\n", "bulk insert 100k SQLite",
                    bulkS, rowS, rowS / bulkS);
    }
}
BENCHMARK(BM_BulkInsert100k_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);

// The PostgreSQL runs exist only where a server is configured.
const bool kPgRegistered = [] {
    // This runs while the program's statics are set up, before main, so the benchmarks are
    // registered in time to be run.
    if (!kvtest::PgTestServer::fromEnvironment().available() || psqlPath().isEmpty()) {
        std::fprintf(stderr, "bench_database: no PostgreSQL server configured (KV_TEST_PGHOST) or no psql; "
                             "the PostgreSQL runs are skipped\n");
        return false;
    }
    // Registered by a call because the BENCHMARK macro would register them whether or not a server
    // is there.
    benchmark::RegisterBenchmark("BM_ReadBack100k_PostgreSQL", BM_ReadBack100k_PostgreSQL)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BulkInsert100k_PostgreSQL", BM_BulkInsert100k_PostgreSQL)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
