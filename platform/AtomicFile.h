#pragma once
// Replacing a file whole, crash-safely: the bytes go to a temporary in the
// same folder, reach the disk, and the temporary is renamed over the file;
// the folder's entry is then synced too. A crash or a failure leaves the old
// file or the new, never a mix, and no temporary behind on failure.
#include <QByteArray>
#include <QString>

class QFile;

namespace kv {

// Writes data as the whole content of path. tempPath, when given, is the
// temporary's name (a peer that watches the folder may expect one); by
// default a fresh name beside path. False, with the reason in *error, when
// any step failed: path then holds what it held before.
[[nodiscard]] bool writeFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr,
                                   const QString& tempPath = {});

// Puts a file written whole under another name (same file system) in place
// of path: syncs it, renames it over path and syncs the folder. False, with
// the reason in *error, when a step failed; temp is then removed and path
// left as it was.
[[nodiscard]] bool replaceFileAtomic(const QString& temp, const QString& path, QString* error = nullptr);

// Opens a fresh temporary beside path for a file written in pieces (a
// download) and then put in place with replaceFileAtomic; it takes the
// permissions path has. False, with the reason in *error, when it cannot be
// made. The caller removes it when it gives up.
[[nodiscard]] bool openTempBeside(const QString& path, QFile& temp, QString* error = nullptr);

} // namespace kv
