#pragma once
// Appending to the device and printer log files.
#include <QByteArray>
#include <QString>

namespace kvprint {

// Appends bytes to the log file. A log that cannot be written does not stop
// the print; the failure is reported once per file on the warning channel
// and false comes back.
bool anexarLog(const QString& arquivo, const QByteArray& bytes);

} // namespace kvprint
