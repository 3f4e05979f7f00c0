/*
 * Keeps one factory in a function-local static that later registrations replace, and calls it for
 * a new window, giving null when it is empty.
 */
#include "core/uFormPrincipalIntf.h"

namespace kv {
namespace {
FabricaFormPrincipal& fabrica()
{
    static FabricaFormPrincipal f;
    return f;
}
} // namespace

void registrarFormPrincipal(FabricaFormPrincipal f) { fabrica() = std::move(f); }

IFormPrincipal* criarFormPrincipal(const TPecasEstacao& pecas) { return fabrica() ? fabrica()(pecas) : nullptr; }
} // namespace kv
