#pragma once
// Hands the sale and forecourt screens the lookups (customers, prices,
// medicines) and the non-fiscal sales list.
#include "backoffice/EstacaoRetaguarda.h"

namespace kv::retaguarda {
// Registers them at start-up. The back-office functions registered before
// (menu, NFC-e list) stay in place: only these are taken over.
void registrarConsultas(TFonteEstacao estacao);
} // namespace kv::retaguarda
