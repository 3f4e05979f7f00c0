#pragma once
#include <QString>

namespace kv {
// The program's version as "major.minor.release.build".
QString appVersion();
}
