/*
 * Reads credit notes with a balance through one shared select, to which the public readers add at
 * most one condition on the note or its customer.
 */
#include "payment/NotaCreditoStore.h"

#include "platform/Database.h"

std::vector<QSqlRecord> TNotaCreditoStore::Ler(const QString& filtro, const QVariant& valor)
{
    kv::db::Params p;
    // ComSaldo passes an invalid QVariant, so no value is bound to a query without :n.
    if (valor.isValid())
        p.insert(QStringLiteral("n"), valor);
    // The filter lands right after the where clause, so it must begin with " and".
    return loja_.rows(QStringLiteral("select ID, ID_CLIENTE, DATA, HORA, ID_PEDIDO, TIPOa_PEDIDO, COO, SALDO from NOTA_CREDITO "
                                     "where SALDO > 0")
                          + filtro + QStringLiteral(" order by ID"),
                      p);
}

std::vector<QSqlRecord> TNotaCreditoStore::ComSaldo() { return Ler({}, {}); }

std::vector<QSqlRecord> TNotaCreditoStore::ComSaldoPorNumero(int id) { return Ler(QStringLiteral(" and ID = :n"), id); }

std::vector<QSqlRecord> TNotaCreditoStore::ComSaldoDoCliente(int idCliente)
{
    return Ler(QStringLiteral(" and ID_CLIENTE = :n"), idCliente);
}
