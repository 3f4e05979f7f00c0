/*
 * Writes a list's new prices into one company's price table within a single transaction.
 */
#include "payment/TabelaPrecoStore.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"

void TTabelaPrecoStore::GravarTroca(const kv::DataSet& lista)
{
    kv::db::Transaction t(loja_);
    for (int r = 0; r < lista.recordCount(); ++r) {
        const double novo = lista.value(r, S("VALOR_AT")).toDouble();
        // An empty cell also reads as 0 and keeps the present price, so this path cannot set a
        // price to zero.
        if (novo == 0)
            continue;
        loja_.execute(S("update TABELA_PRECO_PROD set VALOR = :v where ID_PRODUTO = :p and ID_TABELA = :t "
                        "and ID_CONTRIBUINTE = :e"),
                      {{S("v"), novo},
                       {S("p"), lista.value(r, S("ID_PRODUTO")).toInt()},
                       {S("t"), lista.value(r, S("ID_TABELA")).toInt()},
                       {S("e"), empresa_}});
    }
    // An exception in the loop skips this commit.
    t.commit();
}
