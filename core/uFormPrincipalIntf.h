#pragma once
// What core/ needs of the program's main window. The sale form registers its
// factory at start-up (app/main.cpp wires it), so core/ names no screen of
// the folders above it.
#include <functional>

class QWidget;
struct TPecasEstacao;

class IFormPrincipal {
public:
    virtual ~IFormPrincipal() = default;
    virtual QWidget* Janela() = 0;
    // The wallet indicator and its check timer.
    virtual void SinalizarCarteira(bool ligada) = 0;
};

namespace kv {
// Makes the main window on the station's pieces the program body hands it.
using FabricaFormPrincipal = std::function<IFormPrincipal*(const TPecasEstacao& pecas)>;
void registrarFormPrincipal(FabricaFormPrincipal fabrica);
// A new main window from the registered factory; null when none is registered.
IFormPrincipal* criarFormPrincipal(const TPecasEstacao& pecas);
} // namespace kv
