#include "forecourt/AutomacaoPosto.h"

#include "platform/Database.h"

namespace {
QString S(const char* t) { return QString::fromUtf8(t); }
} // namespace

TAutomacaoPosto::TAutomacaoPosto(kv::db::Connection& loja, int empresa)
    : loja_(loja)
    , empresa_(empresa)
{
}

std::vector<QSqlRecord> TAutomacaoPosto::Tanques() const
{
    return loja_.rows(S("select NRTANQUE, DESCRICAO, ID_PRODUTO, VOLUME, QTD_ESTOQUE from TANQUES "
                        "where ID_CONTRIBUINTE = :e order by NRTANQUE"),
                      {{S("e"), empresa_}});
}

std::vector<QSqlRecord> TAutomacaoPosto::Bombas() const
{
    return loja_.rows(S("select NRBOMBA, SERIE, NOME_FABRICANTE, MODELO, NUM_LACRE, DT_APLICACAO, TIPO_MEDICAO "
                        "from BOMBAS where ID_CONTRIBUINTE = :e order by NRBOMBA"),
                      {{S("e"), empresa_}});
}

std::vector<QSqlRecord> TAutomacaoPosto::Bicos() const
{
    return loja_.rows(S("select NRTANQUE, NRBOMBA, NRBICO, NRBICO_CONCENTRADOR, POSICAO_ST_CONCENTRADOR, CODIGO, NOME, "
                        "TABELA_PRECO, ENCERRANTE_MIL, MIL from BICOS where ID_CONTRIBUINTE = :e order by NRBICO"),
                      {{S("e"), empresa_}});
}

void TAutomacaoPosto::AtualizarPosicoes()
{
    kv::db::Transaction t(loja_);
    loja_.execute(S("delete from BICOSAP where ID_CONTRIBUINTE = :e"), {{S("e"), empresa_}});
    loja_.execute(S("insert into BICOSAP (NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, POSICAO_ST_CONCENTRADOR, "
                    "NRBOMBA, TABELA_PRECO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO, LITRAGEM) "
                    "select NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, POSICAO_ST_CONCENTRADOR, NRBOMBA, "
                    "TABELA_PRECO, ID_CONTRIBUINTE, null, 0, 0 from BICOS where ID_CONTRIBUINTE = :e"),
                  {{S("e"), empresa_}});
    t.commit();
}
