#pragma once
// Hands the sale screen the withdrawal and the supply/expense dialogs.
namespace kv::retaguarda {
// Registers the dialogs with the sale screen (once, at start-up).
void registrarMovimentosCaixa();
} // namespace kv::retaguarda
