#pragma once
// Hands the sale screen and the forecourt the operations menu.
class IFaceCaixa;
struct TServicosMenu;
namespace kv::tef {
class TKvTEFD;
}

namespace kv::retaguarda {
// Registers the menu with the sale screen (once, at start-up). face: the
// cash-conference handlers; null leaves that face "not available".
void registrarMenu(IFaceCaixa* face = nullptr);
// The menu's services from the running sale screen and data module.
TServicosMenu ServicosMenu();
// The menu's TEF administration: selects the chosen gateway on the sale
// screen's controller and runs its administrative function.
void AdministrarTef(kv::tef::TKvTEFD* tefd, int gateway);
} // namespace kv::retaguarda
