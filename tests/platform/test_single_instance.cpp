/*
 * Checks that one lock name has one holder at a time, first between lock objects of a single
 * process and then against a child process that is killed while holding it. Names that get
 * acquired carry a fresh UUID, so parallel runs do not meet on the same lock. One test points the
 * lock folder at a temporary one through KORVIPDV_LOCK_DIR and checks that nothing is left there;
 * the others remove their files by hand. For the child, the last test starts this same binary
 * again with a filter for the disabled holder test and passes the lock name in the environment.
 */
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

QString uniqueName(const QString& base)
{
    return base + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Points the lock files at a folder of the test for its lifetime.
struct OwnLockFolder {
    QTemporaryDir dir;
    // Member initialisers run before the constructor body, so this reads the outer value before it
    // is overwritten.
    QByteArray before = qgetenv("KORVIPDV_LOCK_DIR");
    OwnLockFolder() { qputenv("KORVIPDV_LOCK_DIR", QFile::encodeName(dir.path())); }
    ~OwnLockFolder()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so either
        // comes back as unset.
        if (before.isEmpty())
            qunsetenv("KORVIPDV_LOCK_DIR");
        else
            qputenv("KORVIPDV_LOCK_DIR", before);
    }
    // Hidden and System bring dot files and dangling links into the list, so leftovers of those
    // kinds fail the empty checks too.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

} // namespace

TEST(SingleInstance, ReleasedLocksLeaveNoFilesInTheirOwnFolder)
{
    // Lives outside the inner block, so the folder is still there to be listed after the locks are
    // destroyed.
    OwnLockFolder folder;
    const QString name = uniqueName(QStringLiteral("KorviPDV"));
    {
        kv::SingleInstanceLock first(name);
        EXPECT_EQ(QFileInfo(first.lockFilePath()).absolutePath(), QFileInfo(folder.dir.path()).absoluteFilePath());
        ASSERT_TRUE(first.tryAcquire());
        EXPECT_EQ(folder.files().size(), 1);
        kv::SingleInstanceLock second(name);
        EXPECT_EQ(second.acquire(), kv::SingleInstanceLock::Outcome::Busy);
        first.release();
        // Releasing deletes the file, not just the lock on it.
        EXPECT_TRUE(folder.files().isEmpty());
        EXPECT_TRUE(second.tryAcquire()); // a fresh file, one holder again
        EXPECT_FALSE(first.tryAcquire());
        // Many runs leave nothing behind either.
        for (int i = 0; i < 20; ++i) {
            kv::SingleInstanceLock run(name + QString::number(i));
            EXPECT_TRUE(run.tryAcquire());
        }
        // The runs of the loop released at the end of their iteration, so the one file left
        // belongs to second.
        EXPECT_EQ(folder.files().size(), 1);
    } // the destructors release
    EXPECT_TRUE(folder.files().isEmpty()) << folder.files().join(u',').toStdString();
}

TEST(SingleInstance, OneHolderAtATime)
{
    const QString name = uniqueName(QStringLiteral("KorviPDV NÃO FISCAL/../"));
    kv::SingleInstanceLock first(name);
    kv::SingleInstanceLock second(name);
    kv::SingleInstanceLock other(name + QStringLiteral("x"));

    EXPECT_EQ(first.acquire(), kv::SingleInstanceLock::Outcome::Held);
    EXPECT_TRUE(first.tryAcquire()); // already ours
    EXPECT_TRUE(first.isHeld());
    EXPECT_EQ(second.acquire(), kv::SingleInstanceLock::Outcome::Busy);
    EXPECT_FALSE(second.isHeld());
    EXPECT_TRUE(other.tryAcquire()); // names that differ do not collide

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_TRUE(second.tryAcquire());
    {
        kv::SingleInstanceLock third(name);
        EXPECT_FALSE(third.tryAcquire());
        second.release();
        EXPECT_TRUE(third.tryAcquire());
    } // released by the destructor
    EXPECT_TRUE(first.tryAcquire());
    first.release();
    other.release();
    QFile::remove(first.lockFilePath());
    QFile::remove(other.lockFilePath());
}

TEST(SingleInstance, NamesMapToSafeDistinctFilesAndLinksAreNotFollowed)
{
    // The temporaries only compute a path; nothing is acquired here.
    const QString fiscal = kv::SingleInstanceLock(QStringLiteral("Korvi PDV")).lockFilePath();
    const QString naoFiscal = kv::SingleInstanceLock(QStringLiteral("Korvi PDV Não Fiscal")).lockFilePath();
    const QString climbing = kv::SingleInstanceLock(QStringLiteral("../../etc/passwd")).lockFilePath();
    EXPECT_NE(fiscal, naoFiscal);
    for (const QString& p : {fiscal, naoFiscal, climbing}) {
        const QFileInfo fi(p);
        // These are the default folders, so KORVIPDV_LOCK_DIR must not be set while this runs.
        EXPECT_TRUE(fi.absolutePath() == "/run/lock" || fi.absolutePath() == "/tmp") << p.toStdString();
        EXPECT_FALSE(fi.fileName().contains("..")) << p.toStdString();
    }

    // A link planted where the lock file goes is a failure, not another copy.
    const QString name = uniqueName(QStringLiteral("planted"));
    kv::SingleInstanceLock lock(name);
    // The target exists and can be opened, so a lock that followed the link would get past the
    // open instead of reporting Failed.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), lock.lockFilePath()));
    EXPECT_EQ(lock.acquire(), kv::SingleInstanceLock::Outcome::Failed);
    QFile::remove(lock.lockFilePath());
    // A failed attempt leaves the object usable: once the link is gone, the same lock succeeds.
    EXPECT_EQ(lock.acquire(), kv::SingleInstanceLock::Outcome::Held);
    lock.release();
    QFile::remove(lock.lockFilePath());
}

// Run by the test below in a child process: holds the lock until killed.
TEST(SingleInstanceChild, DISABLED_HoldLockUntilKilled)
{
    const QString name = qEnvironmentVariable("KV_TEST_LOCK_NAME");
    if (name.isEmpty())
        GTEST_SKIP();
    kv::SingleInstanceLock lock(name);
    std::printf(lock.tryAcquire() ? "HELD\n" : "REFUSED\n");
    // Output to a pipe is buffered in blocks; without the flush the parent would not see the
    // answer while this process waits below.
    std::fflush(stdout);
    // Waits on the pipe from the parent. If the parent goes away, the end of input ends this
    // process as well.
    while (std::getchar() != EOF) {
    }
}

TEST(SingleInstance, LockOfAKilledProcessDoesNotBlockTheNextCopy)
{
    const QString name = uniqueName(QStringLiteral("KorviPDV"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_TEST_LOCK_NAME"), name);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SingleInstanceChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    // The answer comes mixed with the test runner's own output and may arrive in pieces, so it is
    // gathered until either word shows up or ten seconds bring nothing.
    while (!out.contains("HELD\n") && !out.contains("REFUSED\n") && child.waitForReadyRead(10000))
        out += child.readAllStandardOutput();
    ASSERT_TRUE(out.contains("HELD")) << out.constData();

    kv::SingleInstanceLock mine(name);
    EXPECT_FALSE(mine.tryAcquire());

    child.kill();
    // The kill is asynchronous, so the lock is tried again only once the process has really ended.
    // Its destructors never ran.
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_TRUE(mine.tryAcquire());
    mine.release();
    QFile::remove(mine.lockFilePath());
}
