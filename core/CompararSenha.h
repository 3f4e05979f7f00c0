#pragma once
// Password and access-code comparison whose time does not depend on where
// the texts differ.
#include <QString>

namespace kv {
bool senhasIguais(const QString& digitada, const QString& guardada);
}
