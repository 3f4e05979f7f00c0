#pragma once
// A Pix charge asked about after the fact (by a station that stopped while
// it waited for the charge), and the record a paid wallet payment becomes
// in the sale. The provider lives with the payment screens, above the sale:
// they register it at start-up.
#include "sale/PagamentoSeams.h"

#include <QString>
#include <functional>
#include <memory>

namespace kv::db { class Connection; }

class ICobrancaPix {
public:
    enum class Situacao { Ativa, Paga, Cancelada, Outra };
    virtual ~ICobrancaPix() = default;
    // The charge's status; endToEnd gets the id of its first payment. Paga
    // only when the charge's own Pix paid exactly 'valor'. Throws when the
    // provider cannot be reached or refuses the question, and, saying what
    // came back, when a concluded charge paid something else.
    virtual Situacao Consultar(const QString& txid, double valor, QString& endToEnd) = 0;
    // Removes the charge at the provider; throws when that is refused.
    virtual void Cancelar(const QString& txid) = 0;
};

// The provider of the company row and of the station's settings in 'pasta',
// each request bounded by tempoMs. Throws when the row now names another
// provider than 'psp', the one the charge was made at, or when no provider
// was registered.
using FabricaCobrancaPix =
    std::function<std::unique_ptr<ICobrancaPix>(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs)>;
void RegistrarCobrancaPix(FabricaCobrancaPix fabrica);
std::unique_ptr<ICobrancaPix> CobrancaPixDaEstacao(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs);

// A paid wallet payment as the sale records it: its wallet row and what it
// pays of the balance (a wallet gives no change).
TPagamentoAceito PagamentoCarteira(const QString& carteira, const QString& id, double valor, double saldo,
                                   const QString& endToEnd, const QString& idDev = {});
