/*
 * Holds the one Pix provider factory of the process, and turns a paid wallet payment into the
 * record the sale keeps. RegistrarCobrancaPix must run before CobrancaPixDaEstacao, which throws
 * while no factory is held.
 */
#include "sale/CobrancaPix.h"

#include "platform/Clock.h"
#include "platform/Texto.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

FabricaCobrancaPix& fabrica()
{
    // Built on the first call, so registering works even from another file's static initialiser.
    static FabricaCobrancaPix f;
    return f;
}
} // namespace

void RegistrarCobrancaPix(FabricaCobrancaPix f) { fabrica() = std::move(f); }

std::unique_ptr<ICobrancaPix> CobrancaPixDaEstacao(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs)
{
    if (!fabrica())
        throw std::runtime_error("Pix não disponível nesta estação");
    return fabrica()(loja, pasta, psp, tempoMs);
}

TPagamentoAceito PagamentoCarteira(const QString& carteira, const QString& id, double valor, double saldo,
                                   const QString& endToEnd, const QString& idDev)
{
    TPagamentoAceito a;
    a.valor = valor;
    // Capped at the balance: 50 paid against 30 due keeps valor at 50 but records 30.
    a.valorOK = std::min(valor, saldo);
    a.registro = {{S("NOME_CARTEIRA"), carteira.toUpper()},
                  {S("ID_VENDA"), id},
                  {S("TIPO_PG"), S("Carteira Digital")},
                  {S("DTHORA"), kv::clock().now()},
                  {S("Valor"), a.valorOK},
                  {S("PENDENTE"), QString()},
                  {S("TIPO_PEND"), QString()},
                  {S("ENDTOEND"), endToEnd},
                  {S("IDDEV"), idDev}};
    return a;
}
