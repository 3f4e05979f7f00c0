/*
 * Turns each request for card brands, acquirers or price tables into one SQL statement on the
 * given connection, keeping no other state. Lists come back as records or open the caller's data
 * set, while brand writes go through RowStatement with the column list of CF_BANDEIRA. loja_ is a
 * reference, so the connection must outlive the store.
 */
#include "payment/BandeiraStore.h"

#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

namespace {

const QStringList& colunas()
{
    static const QStringList c{S("ID"),       S("DESCRICAO"), S("GP"),        S("ID_CLIENTE"),      S("PRAZO"),
                               S("TAXA"),     S("ID_CONTA"),  S("TIPO_CART"), S("ID_CONTRIBUINTE"), S("TAB_SEFAZ"),
                               S("ID_TABELA")};
    return c;
}

// Ends inside the where clause so that callers can append another condition or an order by. A null
// INATIVO counts as active through the coalesce, while a null INSTPAG fails its comparison and
// drops the row.
const char* const kAdquirentes = "select ID, NOMEFANTASIA, RAZAOSOCIAL, CPF_CNPJ from CLIENTES where TIPO_CAD = 2 "
                                 "and coalesce(INATIVO, 'N') <> 'S' and INSTPAG = 'S'";
} // namespace

std::vector<QSqlRecord> TBandeiraStore::Todas() { return loja_.rows(S("select * from CF_BANDEIRA order by ID")); }

std::vector<QSqlRecord> TBandeiraStore::DoAdquirente(int idAdquirente)
{
    return loja_.rows(S("select * from CF_BANDEIRA where ID_CLIENTE = :ID order by ID"), {{S("ID"), idAdquirente}});
}

std::vector<QSqlRecord> TBandeiraStore::ParaCadastro()
{
    // The alias TABELA keeps the table's description apart from the DESCRICAO that B.* already
    // brings.
    return loja_.rows(S("select B.*, C.NOMEFANTASIA, T.DESCRICAO as TABELA from CF_BANDEIRA B "
                        "left join CLIENTES C on C.ID = B.ID_CLIENTE left join TABELA_PRECO T on T.ID = B.ID_TABELA "
                        "order by B.ID"));
}

void TBandeiraStore::Inserir(const QVariantMap& valores)
{
    kv::db::RowStatement(S("CF_BANDEIRA"), colunas()).set(valores).insert(loja_);
}

void TBandeiraStore::Alterar(const QVariant& id, const QVariantMap& valores)
{
    kv::db::RowStatement(S("CF_BANDEIRA"), colunas()).set(valores).where(S("ID"), id).update(loja_);
}

std::vector<QSqlRecord> TBandeiraStore::AdquirentesParaPagamento()
{
    // Unlike kAdquirentes, this does not test INATIVO.
    return loja_.rows(S("select ID, NOMEFANTASIA from CLIENTES where TIPO_CAD = 2 and INSTPAG = 'S' order by NOMEFANTASIA"));
}

void TBandeiraStore::Adquirentes(kv::DataSet& ds) { ds.open(loja_, S(kAdquirentes) + S(" order by RAZAOSOCIAL")); }

std::vector<QSqlRecord> TBandeiraStore::Adquirente(int id)
{
    // An ID that exists but fails the conditions in kAdquirentes also gives an empty result.
    return loja_.rows(S(kAdquirentes) + S(" and ID = :ID"), {{S("ID"), id}});
}

void TBandeiraStore::TabelasPreco(kv::DataSet& ds) { ds.open(loja_, S("select ID, DESCRICAO from TABELA_PRECO order by ID")); }

std::vector<QSqlRecord> TBandeiraStore::TabelaPreco(int id)
{
    return loja_.rows(S("select ID, DESCRICAO from TABELA_PRECO where ID = :ID"), {{S("ID"), id}});
}
