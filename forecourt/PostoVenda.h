#pragma once
// The sale form's fuel hooks, behind the sale's IPostoVenda: opening the
// forecourt screen, the manual nozzle sale, and the pending fuelings turned
// into cash coupons.
#include "forecourt/ServicosPosto.h"

#include <QString>
#include <functional>

class TFormPosto;

namespace kv::posto {
// Registers the hooks with the sale (once, at start-up). servicos is asked
// at each use: the store and the sale form exist only after the start-up.
void RegistrarPostoVenda(std::function<TServicosPosto()> servicos);
// The services the wiring registered, as of now (empty before the start-up).
TServicosPosto ServicosRegistrados();
// The forecourt screen the hooks opened, while it is open.
TFormPosto* TelaPosto();
// The sale form and the store come from s (s.venda must be set).
void AbrirPostoVenda(const TServicosPosto& s);
void VendaManualBico(const TServicosPosto& s);
// Sells pending fuelings one cash coupon each, then fim once the last coupon
// has finished.
void AbastecimentosPendentes(const TServicosPosto& s, bool automatico, const QString& bico, std::function<void()> fim);
// The sale form's fueling timer: the automatic coupons.
void CupomAutomatico(const TServicosPosto& s);
} // namespace kv::posto
