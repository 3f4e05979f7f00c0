#pragma once
// Drives the CliSiTef stand-in library from a test.
#include "sim/roteiro/BibliotecaSim.h"

namespace kv::sim {

class CliSiTefSim : public BibliotecaSim {
public:
    explicit CliSiTefSim(const QString& arquivo)
        : BibliotecaSim(arquivo, "CliSiTef", "stand-in CliSiTef não carregado")
    {
    }
};

} // namespace kv::sim
