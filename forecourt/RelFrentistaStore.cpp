/*
 * Builds the attendant sales report from two queries, fuelings first and coupon items second,
 * merged into one row type and sorted together. Both queries take their attendant and till
 * conditions from filtros, while the time window is tested row by row as the results arrive.
 * Resumo needs no database: it adds up rows that Linhas has already produced, so its totals follow
 * the same filters.
 */
#include "forecourt/RelFrentistaStore.h"

#include "platform/Database.h"
#include "platform/Texto.h"

#include <algorithm>
#include <map>

namespace {

// The attendant and till conditions of both parts of the report, with their
// parameters: "v.ID in (:v0, :v1...)" (none without attendants) and the
// till, checked on colunaCaixa.
QString filtros(const TFiltroRelFrentista& f, const QString& colunaCaixa, kv::db::Params& p)
{
    QString sql;
    // Two attendants give " and v.ID in (:v0, :v1)". As v comes from a left join, this condition
    // also drops sales without an attendant, whose v.ID is null; an empty list keeps them.
    if (!f.vendedores.isEmpty()) {
        QStringList nomes;
        for (int i = 0; i < f.vendedores.size(); ++i) {
            nomes << S(":v%1").arg(i);
            p.insert(S("v%1").arg(i), f.vendedores.at(i));
        }
        sql = S(" and v.ID in (") + nomes.join(S(", ")) + u')';
    }
    if (f.caixa) {
        sql += S(" and ") + colunaCaixa + S(" = :cx");
        p.insert(S("cx"), *f.caixa);
    }
    return sql;
}
} // namespace

QStringList TRelFrentistaStore::Frentistas()
{
    QStringList out;
    c_.forEach(S("select NOME from VENDEDOR order by NOME"), {},
               [&](const kv::db::Cursor& r) { out << r.value(0).toString(); });
    return out;
}

QList<int> TRelFrentistaStore::IdsPorNome(const QStringList& nomes)
{
    QList<int> out;
    for (const QString& n : nomes) {
        // Several attendants with one name yield the lowest ID. An unknown name yields null and is
        // skipped, so the result can be shorter than nomes and positions need not match.
        const QVariant id = c_.scalar(S("select min(ID) from VENDEDOR where NOME = :n"), {{S("n"), n}});
        if (!id.isNull())
            out << id.toInt();
    }
    return out;
}

std::vector<TLinhaRelFrentista> TRelFrentistaStore::Linhas(const TFiltroRelFrentista& f)
{
    std::vector<TLinhaRelFrentista> out;
    // The window applies only when both ends are set, and both ends are included.
    const auto dentro = [&](const QDateTime& t) { return !f.h1 || !f.h2 || (t >= *f.h1 && t <= *f.h2); };

    // The upper bound is the midnight after d2 and is excluded, so a DATA that carries a time of
    // day on the last day still counts.
    kv::db::Params p{{S("d1"), QDateTime(f.d1, QTime(0, 0))}, {S("d2"), QDateTime(f.d2.addDays(1), QTime(0, 0))}};
    const QString filtro = filtros(f, S("h.ID_CAIXA"), p);
    // The left joins keep fuelings whose card is unknown or has no attendant. The last column is
    // the net value: 100 with a discount of 5 and a surcharge of 2 gives 97. The coalesce on CUPOM
    // keeps rows where it is null, which a plain <> would drop.
    c_.forEach(S("select v.NOME, h.ID, h.NRBICO, p.DESCRICAO, h.DATA, h.HORA, h.PRECO_UNITARIO, h.TOTAL_LITROS, "
                 "h.TOTAL_PAGAR, coalesce(h.TOTAL_PAGAR, 0) - coalesce(h.DESCONTO, 0) + coalesce(h.ACRESCIMO, 0) "
                 "from BICOSABASTHIST h join BICOS b on b.NRBICO = h.NRBICO join PRODUTOS p on p.ID = b.CODIGO "
                 "left join CARTAO_ID k on k.IDENTFID = h.CARTAO left join VENDEDOR v on v.ID = k.ID_VENDEDOR "
                 "where h.DATA >= :d1 and h.DATA < :d2 and coalesce(h.CUPOM, '') <> 'F'")
                   + filtro,
               p, [&](const kv::db::Cursor& r) {
                   TLinhaRelFrentista l;
                   l.NOME = r.value(0).toString();
                   l.ID = r.value(1).toLongLong();
                   l.NRBICO = r.value(2).toString();
                   l.DESCRICAO = r.value(3).toString();
                   l.DATA = r.value(4).toDateTime().date();
                   l.HORA = r.value(5).toDateTime();
                   // Only the time of day is taken from HORA; the day comes from DATA, so the date
                   // part of HORA has no effect on the window.
                   if (!dentro(QDateTime(l.DATA, l.HORA.time())))
                       return;
                   l.PRECO_UNITARIO = r.value(6).toDouble();
                   l.TOTAL_LITROS = r.value(7).toDouble();
                   l.TOTALBRUTO = l.BRUTO_RESUMO = r.value(8).toDouble();
                   l.TOTAL_PAGAR = r.value(9).toDouble();
                   out.push_back(l);
               });

    // This statement has its own parameter set because d2 is bound here as the last day itself,
    // for an inclusive between, and not as the following midnight.
    kv::db::Params q{{S("d1"), f.d1}, {S("d2"), f.d2}};
    const QString filtroItens = filtros(f, S("c.ID_CAIXA"), q);
    // The item's salesperson is kept as text.
    c_.forEach(S("select v.NOME, c.COO, p.DESCRICAO, c.DATA_MOVIMENTO, c.DATAHORA, i.VALOR, i.QTD, i.VALOR_LIQ "
                 "from CF_CUPOM c join CF_CUPOM_ITEM i on i.COO = c.COO and i.SERIAL = c.SERIAL "
                 "join PRODUTOS p on p.ID = i.ID_PRODUTO "
                 "left join VENDEDOR v on cast(v.ID as varchar(20)) = i.ID_VENDEDOR "
                 "where c.DATA_MOVIMENTO between :d1 and :d2 and coalesce(c.CANCELADO, 'N') <> 'S' "
                 "and coalesce(i.CANCELADO, 'N') <> 'S' and coalesce(p.TIPO, '') <> '2'")
                   + filtroItens,
               q, [&](const kv::db::Cursor& r) {
                   TLinhaRelFrentista l;
                   l.combustivel = false;
                   l.NOME = r.value(0).toString();
                   l.ID = r.value(1).toLongLong();
                   l.NRBICO = r.value(1).toString().left(10);
                   l.DESCRICAO = r.value(2).toString();
                   l.DATA = r.value(3).toDate();
                   l.HORA = r.value(4).toDateTime();
                   // HORA holds the coupon's full date and time here, so it is compared as it
                   // stands.
                   if (!dentro(l.HORA))
                       return;
                   l.PRECO_UNITARIO = r.value(5).toDouble();
                   l.TOTAL_LITROS = r.value(6).toDouble();
                   l.TOTALBRUTO = l.TOTAL_PAGAR = r.value(7).toDouble();
                   // Three units at 10.00 sold for a net 27.00 give 30.00 here, while TOTALBRUTO
                   // and TOTAL_PAGAR stay 27.00.
                   l.BRUTO_RESUMO = l.TOTAL_LITROS * l.PRECO_UNITARIO;
                   out.push_back(l);
               });
    // Rows with an empty name come first. The sort is stable, so rows equal in name, date and HORA
    // keep the order they were added in, fuelings before shop items.
    std::stable_sort(out.begin(), out.end(), [](const TLinhaRelFrentista& a, const TLinhaRelFrentista& b) {
        if (a.NOME != b.NOME)
            return a.NOME < b.NOME;
        if (a.DATA != b.DATA)
            return a.DATA < b.DATA;
        return a.HORA < b.HORA;
    });
    return out;
}

std::vector<TResumoRelFrentista> TRelFrentistaStore::Resumo(const std::vector<TLinhaRelFrentista>& linhas)
{
    // The map key provides the name-then-product order of the result. Products are told apart by
    // description alone, so two with the same text share one summary row.
    std::map<std::pair<QString, QString>, TResumoRelFrentista> grupos;
    for (const TLinhaRelFrentista& l : linhas) {
        TResumoRelFrentista& g = grupos[{l.NOME, l.DESCRICAO}];
        g.NOME = l.NOME;
        g.DESCRICAO = l.DESCRICAO;
        g.litros += l.TOTAL_LITROS;
        g.bruto += l.BRUTO_RESUMO;
        g.liquido += l.TOTAL_PAGAR;
    }
    std::vector<TResumoRelFrentista> out;
    for (auto& [chave, g] : grupos)
        out.push_back(g);
    return out;
}
