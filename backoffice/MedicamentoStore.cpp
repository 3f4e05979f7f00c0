/*
 * Searches medicines in the ABCFARMA table and the store's own products together, and keeps the
 * list of missing medicines in FALTAS_MED. Pesquisar() joins the two sources in a union whose
 * halves must have matching columns, then adds the display fields VNOME and VGRUPO to each record.
 * A missing item is inserted with its order columns null and GravarCompra() fills them later;
 * Listar() tells bought from unbought by DATA_PEDIDO alone.
 */
#include "backoffice/MedicamentoStore.h"

#include "platform/Database.h"
#include "platform/LikePattern.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QSqlField>

namespace {
// The product side: company price, stock and margin, group names.
const QString kProduto = S(
    "P.ID, P.EAN as P_EAN, P.DESCRICAO, G.DESCRICAO as DESC_GRUPO, SG.DESCRICAO as DESC_SUBGRUPO, "
    "E.VALOR_VENDA, E.ESTOQUE, case when E.VALOR_VENDA > 0 and E.VALOR_CUSTO > 0 then "
    "(E.VALOR_VENDA - E.VALOR_CUSTO) * 100 / E.VALOR_CUSTO else 0 end as MARGEM");
// The company test sits in the join, not in a where clause, so a product without a row for this
// company is still listed, with null price and stock.
const QString kJuntaProduto = S(
    " left join PRODUTOS_EMPRESA E on E.ID_PRODUTO = P.ID and E.ID_CONTRIBUINTE = :empresa"
    " left join GRUPOSGERAL G on G.ID = P.ID_GRUPO_GERAL left join GRUPOS SG on SG.CODIGO = P.ID_GRUPO");
const QString kTabela = S(
    "A.EAN as A_EAN, A.PF_18, A.PMC_18, A.NOME, A.DESCRICAO as DESCRICAO_1, A.COMPOSICAO, A.NOME_FABRICANTE, "
    "A.DESCRICAO_TIPO_PRODUTO, A.PRODUTO_REFERENCIA");
// Stand for the kTabela columns in the half that has no table row. A union pairs columns by
// position, so both lists must keep the same number and order; the casts give the nulls a type.
const QString kTabelaNula = S(
    "cast(null as varchar(20)) as A_EAN, cast(null as numeric(15,2)) as PF_18, cast(null as numeric(15,2)) as PMC_18, "
    "cast(null as varchar(100)) as NOME, cast(null as varchar(200)) as DESCRICAO_1, cast(null as varchar(200)) as COMPOSICAO, "
    "cast(null as varchar(100)) as NOME_FABRICANTE, cast(null as varchar(50)) as DESCRICAO_TIPO_PRODUTO, "
    "cast(null as varchar(100)) as PRODUTO_REFERENCIA");
} // namespace

std::vector<QSqlRecord> TMedicamentoStore::Pesquisar(const QString& barras, const QString& texto, bool principioAtivo,
                                                     int limite)
{
    kv::db::Params p{{S("empresa"), empresa_}};
    QString onde;
    const QString esc = QLatin1String(kv::db::kLikeEscape);
    // A bar code takes precedence and the text is then ignored. With both blank no filter is added
    // and the first rows up to the limit come back.
    if (!barras.trimmed().isEmpty()) {
        onde = S(" where (X.A_EAN = :ean1 or X.P_EAN = :ean2)");
        p.insert(S("ean1"), barras.trimmed());
        p.insert(S("ean2"), barras.trimmed());
    } else if (!texto.trimmed().isEmpty()) {
        // The text is put in upper case to match the upper() around the columns, which makes the
        // search ignore case.
        const QString padrao = kv::db::likePrefix(texto.trimmed().toUpper());
        p.insert(S("texto1"), padrao);
        onde = principioAtivo ? S(" where upper(X.COMPOSICAO) like :texto1") + esc
                              : S(" where (upper(X.NOME) like :texto1") + esc + S(" or upper(X.DESCRICAO) like :texto2") +
                                    esc + S(")");
        // :texto2 exists only in the search by name, so it is bound only there.
        if (!principioAtivo)
            p.insert(S("texto2"), padrao);
    }
    // A full outer join written as the table's rows (with their product when
    // one has the bar code) and the products no table row names.
    const QString sql =
        S("select X.*, X.P_EAN as EAN from (select ") + kProduto + S(", ") + kTabela +
        S(" from ABCFARMA A left join PRODUTOS P on P.EAN = A.EAN") + kJuntaProduto + S(" union all select ") + kProduto +
        S(", ") + kTabelaNula + S(" from PRODUTOS P") + kJuntaProduto +
        S(" where not exists (select 1 from ABCFARMA A where A.EAN = P.EAN)) X") + onde +
        S(" order by X.NOME, X.DESCRICAO");
    // The limit applies to the statement with its filter and order, so it cuts the sorted matches
    // and not the rows of either half.
    auto linhas = loja_.rows(loja_.top(sql, limite), p);
    std::vector<QSqlRecord> r;
    r.reserve(linhas.size());
    for (QSqlRecord& l : linhas) {
        const QString nome = l.value(S("NOME")).toString().trimmed();
        const QString fab = l.value(S("NOME_FABRICANTE")).toString().trimmed();
        QSqlField vNome(S("VNOME"), QMetaType(QMetaType::QString));
        // The table's name comes first; a product with no table row has a null NOME and shows its
        // own description. VGRUPO falls back in the same way from manufacturer to subgroup.
        vNome.setValue(nome.isEmpty() ? l.value(S("DESCRICAO")).toString().trimmed() : nome);
        QSqlField vGrupo(S("VGRUPO"), QMetaType(QMetaType::QString));
        vGrupo.setValue(fab.isEmpty() ? l.value(S("DESC_SUBGRUPO")).toString().trimmed() : fab);
        l.append(vNome);
        l.append(vGrupo);
        r.push_back(l);
    }
    return r;
}

double TMedicamentoStore::Custo(int idProduto)
{
    return loja_
        .scalar(S("select VALOR_CUSTO from PRODUTOS_EMPRESA where ID_PRODUTO = :p and ID_CONTRIBUINTE = :empresa"),
                {{S("p"), idProduto}, {S("empresa"), empresa_}})
        .toDouble();
}

void TFaltaMedStore::Inserir(const TFaltaMed& f)
{
    // Empty texts are stored as null.
    const auto texto = [](const QString& t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    // The texts are cut to 100 or 200 characters before binding. The product and till are null
    // when there is none, and the null DATA_PEDIDO places the new row among those still to buy.
    kv::db::RowStatement(S("FALTAS_MED"))
        .set(S("DATA"), f.Data)
        .set(S("ID_PRODUTO"), f.ComProduto ? QVariant(f.IdProduto) : QVariant())
        .set(S("DESCRICAO"), f.Descricao.left(100))
        .set(S("REGISTRO_ANVISA"), QVariant())
        .set(S("COMPOSICAO"), texto(f.Composicao.left(200)))
        .set(S("APRESENTACAO"), texto(f.Apresentacao.left(200)))
        .set(S("QTD"), f.Qtd)
        .set(S("VL_CUSTO"), f.Custo)
        .set(S("DATA_PEDIDO"), QVariant())
        .set(S("QTD_PEDIDO"), QVariant())
        .set(S("TIPO"), texto(f.Tipo))
        .set(S("ID_CAIXA"), f.IdCaixa > 0 ? QVariant(f.IdCaixa) : QVariant())
        .insert(loja_);
}

std::vector<QSqlRecord> TFaltaMedStore::Listar(TSituacao s, const QString& descricao, const QDate& de, const QDate& ate)
{
    kv::db::Params p;
    // The condition on ID only opens the where clause, so each filter below can be added with
    // "and" in any combination. A situation other than the two tested lists both kinds.
    QString sql = S("select * from FALTAS_MED where ID is not null");
    if (s == sFaltaComprar)
        sql += S(" and DATA_PEDIDO is null");
    else if (s == sComprado)
        sql += S(" and DATA_PEDIDO is not null");
    if (!descricao.trimmed().isEmpty()) {
        sql += S(" and upper(DESCRICAO) like :descricao") + QLatin1String(kv::db::kLikeEscape);
        p.insert(S("descricao"), kv::db::likePrefix(descricao.toUpper()));
    }
    // The period applies only when both dates are valid; one alone is ignored.
    if (de.isValid() && ate.isValid()) {
        // Whole days: the row's DATA carries a time.
        sql += S(" and DATA >= :D1 and DATA < :D2");
        p.insert(S("D1"), QDateTime(de, QTime(0, 0)));
        // The end is the next midnight, excluded: for 10 to 10 March the range runs from the 10th
        // at 00:00 to just before the 11th, so a row of 23:59 is kept.
        p.insert(S("D2"), QDateTime(ate.addDays(1), QTime(0, 0)));
    }
    return loja_.rows(sql + S(" order by ID"), p);
}

void TFaltaMedStore::GravarCompra(int id, const QString& flagSel, const QVariant& qtdPedido, const QVariant& dataPedido)
{
    // All three columns are written on each call, so the caller must pass the values it wants
    // kept. A null dataPedido puts the row back among those still to buy.
    kv::db::RowStatement(S("FALTAS_MED"))
        .set(S("FLAG_SEL"), flagSel)
        .set(S("QTD_PEDIDO"), qtdPedido)
        .set(S("DATA_PEDIDO"), dataPedido)
        .where(S("ID"), id)
        .update(loja_);
}
