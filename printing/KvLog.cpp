/*
 * Appends bytes to a log file, opening it on each call, and remembers which paths have already
 * failed.
 */
#include "printing/KvLog.h"

#include <QFile>
#include <QMutex>
#include <QSet>
#include <QtGlobal>

namespace kvprint {

bool anexarLog(const QString& arquivo, const QByteArray& bytes)
{
    QFile f(arquivo);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(bytes) == bytes.size() && f.flush())
        return true;
    // The lock covers lookup and insert together, so concurrent failures on one path warn only
    // once.
    static QMutex mutex;
    static QSet<QString> avisados;
    QMutexLocker l(&mutex);
    if (!avisados.contains(arquivo)) {
        avisados.insert(arquivo);
        qWarning("Não foi possível gravar o log %s: %s", qUtf8Printable(arquivo), qUtf8Printable(f.errorString()));
    }
    return false;
}

} // namespace kvprint
