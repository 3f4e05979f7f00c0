#pragma once
// Hands the sale screen and the forecourt the operations menu.
class IFaceCaixa;
struct TServicosMenu;

namespace kv::retaguarda {
// Registers the menu with the sale screen (once, at start-up). face: the
// cash-conference handlers; null leaves that face "not available".
void registrarMenu(IFaceCaixa* face = nullptr);
// The menu's services from the running sale screen and data module.
TServicosMenu ServicosMenu();
} // namespace kv::retaguarda
