#pragma once
// Drives the D-TEF stand-in library from a test.
#include "sim/roteiro/BibliotecaSim.h"

namespace kv::sim {

class DposSim : public BibliotecaSim {
public:
    explicit DposSim(const QString& arquivo) : BibliotecaSim(arquivo, "Dpos", "stand-in D-TEF não carregado") {}
};

} // namespace kv::sim
