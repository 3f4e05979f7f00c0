/*
 * Builds the customer lookup's queries on the store connection it is given and returns raw
 * records, leaving the column names to the caller. Filtrar lists customers with their available
 * balance; a record's TABELA can then be passed to TabelaPreco for the table's name. User text
 * goes in as bound, escaped patterns, never as SQL.
 */
#include "backoffice/ConsultaClienteStore.h"

#include "platform/Database.h"
#include "platform/LikePattern.h"
#include "platform/Texto.h"

std::vector<QSqlRecord> TConsultaClienteStore::Filtrar(const QString& cpfCnpj, const QString& nome, int limite)
{
    kv::db::Params p;
    QString filtro;
    // The document wins: when both are given, the name is ignored.
    if (!cpfCnpj.isEmpty()) {
        filtro = S(" and C.CPF_CNPJ like :filtro") + QLatin1String(kv::db::kLikeEscape);
        p.insert(S("filtro"), kv::db::likePrefix(cpfCnpj));
    } else if (!nome.isEmpty()) {
        filtro = S(" and ") + kv::db::likeUpper(loja_.engine(), S("C.RAZAOSOCIAL")) + S(" like :filtro") + QLatin1String(kv::db::kLikeEscape);
        // Upper-casing the text matches likeUpper on the column; both sides need it for the search
        // to ignore case.
        p.insert(S("filtro"), kv::db::likeContains(nome.toUpper()));
    }
    // SALDODISP with a limit of 1000 and open balances of 300 and 150 is 550. A null limit counts
    // as 0, so the same customer would show -450.
    const QString sql =
        S("select C.RAZAOSOCIAL, C.ID, C.CPF_CNPJ, C.ENDERECO, C.NUMERO, C.COMPLEMENTO, C.BAIRRO, C.CIDADE, C.CEP, C.UF, "
          "C.LIMITE, C.TABELA, coalesce(C.LIMITE, 0) - coalesce((select sum(D.SALDO) from TNOTADUPLICATA D "
          "where D.FK_CLIENTE = C.ID and D.SALDO > 0), 0) as SALDODISP from CLIENTES C "
          "where C.TIPO_CAD in (1, 4, 5, 7) and coalesce(C.INATIVO, 'N') <> 'S'") +
        filtro + S(" order by C.RAZAOSOCIAL");
    return loja_.rows(loja_.top(sql, limite), p);
}

std::optional<QString> TConsultaClienteStore::TabelaPreco(const QVariant& idTabela)
{
    if (idTabela.isNull())
        return std::nullopt;
    const auto r = loja_.rows(S("select DESCRICAO from TABELA_PRECO where ID = :id"), {{S("id"), idTabela}});
    if (r.empty())
        return std::nullopt;
    // A table whose DESCRICAO is null gives an empty string, which is not the same as no table.
    return r.front().value(0).toString();
}

std::vector<QSqlRecord> TConsultaClienteStore::ProdutosTabela(int idTabela)
{
    return loja_.rows(S("select P.ID, P.DESCRICAO, T.VALOR, T.ID_TABELA from PRODUTOS P join TABELA_PRECO_PROD T "
                        "on T.ID_PRODUTO = P.ID where P.TIPO = '2' and T.ID_TABELA = :tabela order by P.DESCRICAO"),
                      {{S("tabela"), idTabela}});
}
