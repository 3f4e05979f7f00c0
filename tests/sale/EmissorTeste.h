#pragma once
// The emission stand-in as the sale tests run it: the tests' CSC, a short
// poll, started on the given store.
#include "sim/emissor/Emissor.h"

#include <QString>
#include <memory>

namespace vendatest {

inline const QString kCSC = QStringLiteral("KORVI0TESTE0CSC000000000000000000001");

inline kvsim::EmissorSettings emissorTeste(const kv::db::ConnectionSettings& loja)
{
    kvsim::EmissorSettings s;
    s.store = loja;
    s.intervaloMs = 200;
    s.nfce.csc = kCSC;
    s.nfce.idCSC = QStringLiteral("000001");
    return s;
}

inline std::unique_ptr<kvsim::Emissor> iniciarEmissor(const kvsim::EmissorSettings& s)
{
    auto e = std::make_unique<kvsim::Emissor>(s);
    e->start();
    return e;
}

} // namespace vendatest
