/*
 * Runs the register queries of the forecourt screens on the shop connection. Short lists come back
 * as values, while the attendant search and the nozzle grid are opened in a DataSet owned by the
 * caller. It keeps no results, so each call reads the current rows.
 */
#include "forecourt/CadastroPosto.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"

// A null INATIVO counts as active; only 'S' hides an attendant.
QStringList TCadastroPosto::NomesVendedores()
{
    QStringList nomes;
    for (const QSqlRecord& r :
         loja_.rows(S("select NOME from VENDEDOR where coalesce(INATIVO, 'N') <> 'S' order by NOME")))
        nomes << r.value(0).toString();
    return nomes;
}

void TCadastroPosto::AbrirVendedores(kv::DataSet& ds)
{
    ds.open(loja_, S("select NOME, ID, SENHA from VENDEDOR where coalesce(INATIVO, 'N') <> 'S' order by NOME"));
}

// If several cards or namesakes match, the card with the lowest ID wins.
QString TCadastroPosto::CartaoDoVendedor(const QString& nome)
{
    const auto rs = loja_.rows(S("select c.IDENTFID from CARTAO_ID c join VENDEDOR v on v.ID = c.ID_VENDEDOR "
                                 "where v.NOME = :nome and coalesce(v.INATIVO, 'N') <> 'S' and c.DATA_CANC is null "
                                 "order by c.ID"),
                               {{S("nome"), nome}});
    return rs.empty() ? QString() : rs.front().value(0).toString();
}

// A missing company row gives nullopt, which differs from a row with blank fields, returned as " -
// ".
std::optional<QString> TCadastroPosto::CidadeEmpresa()
{
    const auto rs = loja_.rows(S("select CIDADE, UF from CONTRIBUINTE"));
    if (rs.empty())
        return std::nullopt;
    return rs.front().value(0).toString() + S(" - ") + rs.front().value(1).toString();
}

void TCadastroPosto::AbrirBicos(kv::DataSet& bicos)
{
    bicos.open(loja_, S("select * from BICOS order by NRBICO"));
}

// Nozzles without a matching product are left out, and lookups must use a trimmed number.
QHash<QString, QString> TCadastroPosto::ProdutosDosBicos()
{
    QHash<QString, QString> produtos;
    for (const QSqlRecord& r :
         loja_.rows(S("select b.NRBICO, p.DESCRICAO from BICOS b join PRODUTOS p on p.ID = b.CODIGO")))
        produtos.insert(r.value(0).toString().trimmed(), r.value(1).toString());
    return produtos;
}

std::vector<QSqlRecord> TCadastroPosto::Tanques(int empresa)
{
    return loja_.rows(
        S("select NRTANQUE, DESC_RES, QTD_ESTOQUE, VOLUME from TANQUES where ID_CONTRIBUINTE = :e order by NRTANQUE"),
        {{S("e"), empresa}});
}
