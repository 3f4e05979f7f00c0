#pragma once
// Where the station keeps its files. The program finds them in its own
// folder, or in the folder named by KORVIPDV_HOME.
#include <QString>

namespace kv {

// The station folder: setStationFolder's value, else KORVIPDV_HOME, else the
// executable's folder. Always absolute, without a trailing separator.
QString stationFolder();
// Overrides the station folder for this process (tests, tools); empty resets.
void setStationFolder(const QString& folder);
// A path under the station folder ("IBPT/TabelaIBPTaxSP.csv" or "IBPT\\x.csv").
QString stationPath(const QString& relative);
// Maps a Windows path from a configuration default onto this machine:
// "c:\\TEF_DIAL" -> <station>/TEF_DIAL, "C:\\a\\b.txt" -> <station>/a/b.txt,
// a relative "danfe\\x.fr3" -> <station>/danfe/x.fr3. A POSIX absolute path is
// returned unchanged. ".." components never climb above the station folder.
QString mapWindowsPath(const QString& path);
// A file named in the settings: empty when the setting is empty (nothing
// configured), otherwise mapped as mapWindowsPath does.
QString configuredPath(const QString& value);
// True for a path that names its file from the root: "C:\\x", "C:/x",
// "\\\\server\\share" or "/x". A bare drive ("C:"), "C:x" and relative
// paths are not.
bool isAbsoluteSettingPath(const QString& path);
// Leaves a station folder (mode 0700) or one of its files (0600) to its
// owner alone: they hold the logins of the store and of the servers, and the
// cipher of the INI values does not keep other local users out. False when
// the path is missing or its mode cannot be set.
bool makeOwnerOnly(const QString& path);

} // namespace kv
