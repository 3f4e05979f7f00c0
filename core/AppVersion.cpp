/*
 * Returns the four-part version string, a constant built into the program.
 */
#include "AppVersion.h"

namespace kv {
QString appVersion() { return QStringLiteral("1.0.0.0"); }
}
