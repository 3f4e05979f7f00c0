/*
 * Reads and writes the CONTRIBUINTE rows, and looks up CIDADE codes, through a store connection it
 * is given but does not own. Reads of whole rows share one statement, so the list and the dataset
 * get the same columns in the same order; nothing is cached between calls.
 */
#include "core/EmpresaStore.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

namespace {
const QString kTodas = S("select * from CONTRIBUINTE order by ID");
} // namespace

int IdEmpresa(const kv::DataSet& contribuinte)
{
    return contribuinte.isEmpty() ? 0 : contribuinte.value(0, S("ID")).toInt();
}

std::vector<QSqlRecord> TEmpresaStore::Todas() { return loja_.rows(kTodas); }

void TEmpresaStore::Abrir(kv::DataSet& ds) { ds.open(loja_, kTodas); }

void TEmpresaStore::Inserir(const QVariantMap& valores) { kv::db::RowStatement(S("CONTRIBUINTE")).set(valores).insert(loja_); }

void TEmpresaStore::Alterar(const QVariant& id, const QVariantMap& valores)
{
    kv::db::RowStatement(S("CONTRIBUINTE")).set(valores).where(S("ID"), id).update(loja_);
}

void TEmpresaStore::Excluir(const QVariant& id) { loja_.execute(S("delete from CONTRIBUINTE where ID = :ID"), {{S("ID"), id}}); }

std::vector<QVariant> TEmpresaStore::ComCnpj(const QString& cnpj, const QVariant& exceto)
{
    QString sql = S("select ID from CONTRIBUINTE where CNPJ = :CNPJ");
    kv::db::Params p{{S("CNPJ"), cnpj}};
    // A null exceto must not reach the SQL: ID <> NULL is true for no row, so even real duplicates
    // of the CNPJ would go unfound.
    if (exceto.isValid() && !exceto.isNull()) {
        sql += S(" and ID <> :ID");
        p.insert(S("ID"), exceto);
    }
    std::vector<QVariant> ids;
    for (const QSqlRecord& r : loja_.rows(sql, p))
        ids.push_back(r.value(0));
    return ids;
}

QVariant TEmpresaStore::CodigoMunicipio(const QString& cidade)
{
    const auto r = loja_.rows(S("select CODMUN from CIDADE where CIDADE = :CIDADE"), {{S("CIDADE"), cidade}});
    return r.empty() ? QVariant() : r.front().value(0);
}
