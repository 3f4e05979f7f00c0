#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kv {

namespace {

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The data of an open file on the disk.
bool syncFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError(errno));
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    return ok || fail(error, systemError(code));
}

// The rename reaches the disk with the folder's entry. A folder that cannot
// be opened for syncing (some file systems) does not undo the write.
void syncFolder(const QString& path)
{
    const QByteArray pasta = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString freshTempName(const QString& path)
{
    static std::atomic<unsigned> seq{0};
    return QStringLiteral("%1.%2-%3.tmp").arg(path).arg(::getpid()).arg(seq.fetch_add(1));
}

// Opens the temporary for path; it keeps the permissions path has.
bool openTemp(QFile& f, const QString& path, QIODevice::OpenMode modo, QString* error)
{
    if (!f.open(modo))
        return fail(error, f.errorString());
    if (QFileInfo::exists(path))
        f.setPermissions(QFile::permissions(path));
    return true;
}

// Renames the synced temporary over path; on failure removes it.
bool moveInPlace(const QString& temp, const QString& path, QString* error)
{
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        QFile::remove(temp);
        return fail(error, systemError(code));
    }
    syncFolder(path);
    return true;
}

} // namespace

bool replaceFileAtomic(const QString& temp, const QString& path, QString* error)
{
    if (!syncFile(temp, error)) {
        QFile::remove(temp);
        return false;
    }
    return moveInPlace(temp, path, error);
}

bool openTempBeside(const QString& path, QFile& temp, QString* error)
{
    temp.setFileName(freshTempName(path));
    return openTemp(temp, path, QIODevice::WriteOnly | QIODevice::NewOnly, error);
}

bool writeFileAtomic(const QString& path, const QByteArray& data, QString* error, const QString& tempPath)
{
    const QString temp = tempPath.isEmpty() ? freshTempName(path) : tempPath;
    QFile f(temp);
    // A fixed temporary name may hold what an interrupted write left.
    const QIODevice::OpenMode modo =
        tempPath.isEmpty() ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::WriteOnly | QIODevice::Truncate;
    if (!openTemp(f, path, modo, error))
        return false;
    QString motivo;
    if (f.write(data) != data.size() || !f.flush())
        motivo = f.errorString();
    else if (::fsync(f.handle()) != 0)
        motivo = systemError(errno);
    f.close();
    if (motivo.isEmpty() && f.error() != QFileDevice::NoError)
        motivo = f.errorString();
    if (!motivo.isEmpty()) {
        QFile::remove(temp);
        return fail(error, motivo);
    }
    return moveInPlace(temp, path, error);
}

} // namespace kv
