#pragma once
// A Pix charge asked about after the fact (by a station that stopped while
// it waited for the charge), and the record a paid wallet payment becomes
// in the sale. No screen here: the sale controller uses both.
#include "payment/PagamentoSeams.h"

#include <QString>
#include <memory>

class TKvPixCD;
class TKvPSP;
namespace kv::db { class Connection; }

class ICobrancaPix {
public:
    enum class Situacao { Ativa, Paga, Cancelada, Outra };
    virtual ~ICobrancaPix() = default;
    // The charge's status; endToEnd gets the id of its first payment. Throws
    // when the provider cannot be reached or refuses the question.
    virtual Situacao Consultar(const QString& txid, QString& endToEnd) = 0;
    // Removes the charge at the provider; throws when that is refused.
    virtual void Cancelar(const QString& txid) = 0;
};

// Over a provider already set up as cd's current one.
std::unique_ptr<ICobrancaPix> CobrancaPixNoPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp);
// The provider of the company row and of the station's settings in 'pasta',
// each request bounded by tempoMs. Throws when the row now names another
// provider than 'psp', the one the charge was made at.
std::unique_ptr<ICobrancaPix> CobrancaPixDaEstacao(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs);

// A paid wallet payment as the sale records it: its wallet row and what it
// pays of the balance (a wallet gives no change).
TPagamentoAceito PagamentoCarteira(const QString& carteira, const QString& id, double valor, double saldo,
                                   const QString& endToEnd, const QString& idDev = {});
