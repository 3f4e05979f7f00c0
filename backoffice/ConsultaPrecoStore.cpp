/*
 * Looks up products for one company: the public searches each build a condition and pass it to
 * listar, which holds the shared select, the price rule, the order and the row limit. DefinirEan
 * is the one write and goes straight to PRODUTOS, so it applies to every company.
 */
#include "backoffice/ConsultaPrecoStore.h"

#include "platform/Database.h"
#include "platform/LikePattern.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

// The filter is SQL glued after the where clause, so it must start with " and " and keep its
// values in p. The name :empresa is taken here.
std::vector<QSqlRecord> TConsultaPrecoStore::listar(const QString& filtro, const kv::db::Params& p, int limite)
{
    kv::db::Params q = p;
    q.insert(S("empresa"), empresa_);
    // Price and stock come from the same source. A company price of 5.00 brings the company's
    // stock; a price of 0, or no company row, brings both from PRODUTOS.
    const QString sql =
        S("select P.ID, P.EAN, P.DESCRICAO, P.ID_FICHA, "
          "case when E.VALOR_VENDA > 0 then E.VALOR_VENDA else P.VALOR_VENDA end as VALOR_VENDA, "
          "case when E.VALOR_VENDA > 0 then E.ESTOQUE else P.ESTOQUE end as ESTOQUE "
          "from PRODUTOS P left join PRODUTOS_EMPRESA E on E.ID_PRODUTO = P.ID and E.ID_CONTRIBUINTE = :empresa "
          "where coalesce(P.INATIVO, 'N') <> 'S'") +
        filtro + S(" order by P.DESCRICAO");
    return loja_.rows(loja_.top(sql, limite), q);
}

std::vector<QSqlRecord> TConsultaPrecoStore::Todos(int limite) { return listar({}, {}, limite); }

std::vector<QSqlRecord> TConsultaPrecoStore::PorBarras(const QString& texto, int limite)
{
    auto r = listar(S(" and P.EAN like :ean") + QLatin1String(kv::db::kLikeEscape),
                    {{S("ean"), kv::db::likePrefix(texto)}}, limite);
    if (!r.empty())
        return r;
    bool ok = false;
    // Reached when no bar code matched. "12" is then tried as a product ID, while "12a" does not
    // convert and the empty list is returned.
    const qint64 id = texto.toLongLong(&ok);
    if (!ok)
        return r;
    return listar(S(" and P.ID = :id"), {{S("id"), id}}, limite);
}

std::vector<QSqlRecord> TConsultaPrecoStore::PorDescricao(const QString& texto, int limite)
{
    return listar(S(" and ") + kv::db::likeUpper(loja_.engine(), S("P.DESCRICAO")) + S(" like :nome") + QLatin1String(kv::db::kLikeEscape),
                  {{S("nome"), kv::db::likeContains(texto.toUpper())}}, limite);
}

int TConsultaPrecoStore::DefinirEan(int idProduto, const QString& ean)
{
    return kv::db::RowStatement(S("PRODUTOS")).set(S("EAN"), ean).where(S("ID"), idProduto).update(loja_);
}
