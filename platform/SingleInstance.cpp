#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv {

namespace {

// A folder every user and every copy of the program sees alike; tests and
// side-by-side installs name their own in KORVIPDV_LOCK_DIR.
QString lockFolder()
{
    const QString own = qEnvironmentVariable("KORVIPDV_LOCK_DIR");
    if (!own.isEmpty())
        return QFileInfo(own).absoluteFilePath();
    const QFileInfo runLock(QStringLiteral("/run/lock"));
    if (runLock.isDir() && runLock.isWritable())
        return runLock.absoluteFilePath();
    return QStringLiteral("/tmp");
}

// The lock name may hold anything (the mutex name carries the title); the
// file name keeps only safe characters plus a hash, so distinct names stay distinct.
QString lockFileName(const QString& name)
{
    QString safe;
    for (QChar c : name.left(48)) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '-' || u == '_';
        safe += ok ? c : QLatin1Char('_');
    }
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return lockFolder() + QStringLiteral("/korvipdv-") + safe + QLatin1Char('-')
        + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

// Opens the lock file without following links; an existing file of another
// user is opened as it is (creating over it is refused in sticky folders).
int openLockFile(const QByteArray& path)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno != ENOENT)
            return -1;
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0644); // readable by the other users' copies whatever the umask
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// True when the open file is still the one the path names.
bool sameFile(int fd, const QByteArray& path)
{
    struct stat held {}, named {};
    if (::fstat(fd, &held) != 0 || ::lstat(path.constData(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

struct SingleInstanceLock::Data {
    QByteArray path;
    int fd = -1;
};

SingleInstanceLock::SingleInstanceLock(const QString& name)
    : d(std::make_unique<Data>())
{
    d->path = QFile::encodeName(lockFileName(name));
}

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Outcome SingleInstanceLock::acquire()
{
    if (d->fd >= 0)
        return Outcome::Held;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_CLOEXEC: programs the station starts must not inherit (and outlive with) the lock.
        const int fd = openLockFile(d->path);
        if (fd < 0)
            return Outcome::Failed;
        int r;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            const int err = errno;
            ::close(fd);
            return err == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
        }
        // The holder removes the file when it lets go: a lock won on a file
        // that is no longer the one at the path is worth nothing, try again.
        if (sameFile(fd, d->path)) {
            d->fd = fd;
            return Outcome::Held;
        }
        ::close(fd);
    }
    return Outcome::Failed;
}

bool SingleInstanceLock::tryAcquire() { return acquire() == Outcome::Held; }

QString SingleInstanceLock::lockFilePath() const { return QFile::decodeName(d->path); }

void SingleInstanceLock::release()
{
    if (d->fd < 0)
        return;
    // Removed while still locked, so files do not pile up in the folder; a
    // copy that opened it meanwhile sees it gone once it gets the lock.
    if (sameFile(d->fd, d->path))
        ::unlink(d->path.constData());
    ::flock(d->fd, LOCK_UN);
    ::close(d->fd);
    d->fd = -1;
}

bool SingleInstanceLock::isHeld() const { return d->fd >= 0; }

} // namespace kv
