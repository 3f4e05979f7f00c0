/*
 * Fetches one salesperson's password by ID, keeping a missing row apart from a row whose SENHA is
 * null.
 */
#include "core/VendedorStore.h"

#include "platform/Database.h"

std::optional<QString> TVendedorStore::Senha(int id)
{
    const auto linhas = loja_.rows(QStringLiteral("select SENHA from VENDEDOR where ID = :id"), {{QStringLiteral("id"), id}});
    if (linhas.empty())
        return std::nullopt;
    return linhas.front().value(0).toString();
}
