/*
 * Finds the station's base folder and maps configured paths, Windows ones included, onto it. The
 * folder is worked out again on each call, so an override set later affects new mappings but not
 * strings already returned. mapWindowsPath() does the work for both stationPath() and
 * configuredPath(), which differ on blank input: the first gives the station folder, the second an
 * empty string.
 */
#include "platform/StationPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <sys/stat.h>

namespace kv {

namespace {
// Guards g_override, which may be set and read from different threads.
QMutex g_mutex;
QString g_override;

QString clean(const QString& p)
{
    // A relative folder is resolved against the current directory at the time of the call. The
    // loop below stops at one character so that the root "/" survives.
    QString c = QDir::cleanPath(QFileInfo(p).absoluteFilePath());
    while (c.size() > 1 && c.endsWith(QLatin1Char('/')))
        c.chop(1);
    return c;
}
} // namespace

QString stationFolder()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    const QString env = qEnvironmentVariable("KORVIPDV_HOME");
    if (!env.isEmpty())
        return clean(env);
    // applicationDirPath() needs the application object; a call made before it exists falls
    // through to the current directory.
    if (QCoreApplication::instance())
        return clean(QCoreApplication::applicationDirPath());
    return clean(QDir::currentPath());
}

void setStationFolder(const QString& folder)
{
    QMutexLocker lock(&g_mutex);
    g_override = folder.isEmpty() ? QString() : clean(folder);
}

QString stationPath(const QString& relative)
{
    return mapWindowsPath(relative);
}

QString configuredPath(const QString& value)
{
    return value.trimmed().isEmpty() ? QString() : mapWindowsPath(value);
}

QString mapWindowsPath(const QString& path)
{
    QString p = path.trimmed();
    if (p.isEmpty())
        return stationFolder();
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const bool hadDrive = drive.match(p).hasMatch();
    // Tested before the drive is cut off: "C:/tef" would otherwise become "/tef" and pass for a
    // POSIX absolute path.
    if (!hadDrive && p.startsWith(QLatin1Char('/')) && !p.contains(QLatin1Char('\\')))
        return QDir::cleanPath(p);
    if (hadDrive)
        p.remove(0, 2);
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Keep only the parts that go down; ".." never climbs out of the station.
    QStringList parts;
    // "C:\a\..\..\b.txt" pushes a, pops it, ignores the second "..", and ends as <station>/b.txt.
    // Skipping empty parts also turns "\\server\share" into <station>/server/share.
    for (const QString& part : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    const QString base = stationFolder();
    return parts.isEmpty() ? base : base + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool isAbsoluteSettingPath(const QString& path)
{
    const QString p = path.trimmed();
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:[\\\\/]"));
    return drive.match(p).hasMatch() || p.startsWith(QLatin1String("\\\\")) || p.startsWith(QLatin1Char('/'));
}

bool makeOwnerOnly(const QString& path)
{
    const QByteArray nome = QFile::encodeName(path);
    struct stat st {};
    if (::stat(nome.constData(), &st) != 0)
        return false;
    // A folder needs the execute bit for its owner to enter it, hence 0700 rather than 0600.
    return ::chmod(nome.constData(), S_ISDIR(st.st_mode) ? 0700 : 0600) == 0;
}

} // namespace kv
