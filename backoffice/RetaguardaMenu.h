#pragma once
// Hands the sale screen and the forecourt the operations menu.
#include "backoffice/EstacaoRetaguarda.h"

class IFaceCaixa;
struct TServicosMenu;
namespace kv::tef {
class TKvTEFD;
}

namespace kv::retaguarda {
// Registers the menu with the sale screen (once, at start-up). face: the
// cash-conference handlers; null leaves that face "not available".
void registrarMenu(IFaceCaixa* face, TFonteEstacao estacao);
// The menu's services from the station and its sale screen.
TServicosMenu ServicosMenu(const TEstacaoRetaguarda& estacao);
// The menu's TEF administration: selects the chosen gateway on the sale
// screen's controller and runs its administrative function.
void AdministrarTef(kv::tef::TKvTEFD* tefd, int gateway);
} // namespace kv::retaguarda
