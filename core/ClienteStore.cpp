/*
 * Customer queries on the store database: two lists ordered by name, opened into the caller's data
 * set, and one name lookup by ID.
 */
#include "core/ClienteStore.h"

#include "platform/DataSet.h"
#include "platform/Database.h"

void TClienteStore::ParaVenda(kv::DataSet& ds)
{
    // The coalesce keeps customers whose INATIVO is null; a bare null <> 'S' is not true and would
    // drop them.
    ds.open(loja_, QStringLiteral("select RAZAOSOCIAL, ID, CPF_CNPJ from CLIENTES where TIPO_CAD in (1, 4, 5, 7) "
                                  "and coalesce(INATIVO, 'N') <> 'S' order by RAZAOSOCIAL"));
}

void TClienteStore::Todos(kv::DataSet& ds)
{
    ds.open(loja_, QStringLiteral("select RAZAOSOCIAL, ID from CLIENTES order by RAZAOSOCIAL"));
}

std::optional<QString> TClienteStore::RazaoSocial(const QVariant& id)
{
    const QVariant nome = loja_.scalar(QStringLiteral("select RAZAOSOCIAL from CLIENTES where ID = :id"), {{QStringLiteral("id"), id}});
    if (!nome.isValid())
        return std::nullopt;
    return nome.toString();
}
