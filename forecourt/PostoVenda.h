#pragma once
// The sale form's fuel hooks, behind the sale's IPostoVenda: opening the
// forecourt screen, the manual nozzle sale, and the pending fuelings turned
// into cash coupons.
#include <QString>
#include <functional>

class TFormVenda;

namespace kv::posto {
// Registers the hooks with the sale (once, at start-up).
void RegistrarPostoVenda();
void AbrirPostoVenda(TFormVenda* venda);
void VendaManualBico(TFormVenda* venda);
// Sells pending fuelings one cash coupon each, then fim once the last coupon
// has finished.
void AbastecimentosPendentes(TFormVenda* venda, bool automatico, const QString& bico, std::function<void()> fim);
// The sale form's fueling timer: the automatic coupons.
void CupomAutomatico(TFormVenda* venda);
} // namespace kv::posto
