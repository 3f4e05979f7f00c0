#pragma once
// The Pix provider the sale asks about a charge a stop left open.
#include "sale/CobrancaPix.h"

#include <QString>
#include <memory>

class TKvPixCD;
class TKvPSP;
class TKvPIXCobCompleta;
namespace kv::db { class Connection; }

// Why a charge the provider reports as concluded does not pay the charge
// asked (its txid and amount): a payment under another txid, or another
// amount than the one asked. Empty when it pays exactly that charge.
QString ConferirPixPago(const TKvPIXCobCompleta& cob, const QString& txid, double valor);

// Over a provider already set up as cd's current one.
std::unique_ptr<ICobrancaPix> CobrancaPixNoPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp);
// The provider of the company row and of the station's settings in 'pasta'
// (registered for the sale at start-up).
std::unique_ptr<ICobrancaPix> CobrancaPixDoPSP(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs);

