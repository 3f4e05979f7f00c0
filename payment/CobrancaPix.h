#pragma once
// The Pix provider the sale asks about a charge a stop left open.
#include "sale/CobrancaPix.h"

#include <QString>
#include <memory>

class TKvPixCD;
class TKvPSP;
namespace kv::db { class Connection; }

// Over a provider already set up as cd's current one.
std::unique_ptr<ICobrancaPix> CobrancaPixNoPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp);
// The provider of the company row and of the station's settings in 'pasta'
// (registered for the sale at start-up).
std::unique_ptr<ICobrancaPix> CobrancaPixDoPSP(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs);

