/*
 * Adds up, by read-only statements, what one attendant sold and received in a till. Fuel is tied
 * to the attendant through the card stored on each fueling, goods and expenses through
 * ID_VENDEDOR, and tenders through the coupon they belong to. For tenders, two exists conditions
 * decide whether the coupon is the attendant's, and the amounts are then summed by name in a map.
 * The object keeps nothing but the connection, so its queries can run in any order.
 */
#include "forecourt/DadosFrentista.h"

#include "platform/Database.h"
#include "platform/Texto.h"

#include <QDateTime>
#include <QSqlRecord>
#include <QStringList>
#include <map>

namespace {

// The coupon c holds an item paid with one of the attendant's cards.
// Parameters :cN (till) and :vN (attendant) of this condition.
QString comCartao(int n, bool soValidos)
{
    // An exists condition rather than a join: a coupon with three matching items would otherwise
    // return each of its tenders three times. The number n goes into the alias and the parameter
    // names, so that several conditions fit in one statement. The enclosing statement must name
    // CF_CUPOM as c.
    return S("exists (select 1 from CF_CUPOM_ITEM i%1 join CARTAO_ID k%1 on k%1.IDENTFID = i%1.IDF_VENDEDOR "
             "where i%1.COO = c.COO and i%1.SERIAL = c.SERIAL and i%1.ID_CAIXA = :c%1 and k%1.ID_VENDEDOR = :v%1%2)")
        .arg(n)
        .arg(soValidos ? S(" and coalesce(i%1.CANCELADO, 'N') <> 'S'").arg(n) : QString());
}

// The coupon c holds an item without a fueling rung up in the attendant's
// name (ID_VENDEDOR is text). Parameters :cN and :tN.
QString comVendedor(int n, bool soValidosSemCartao)
{
    // A blank SEQ_ABAST marks the item without a fueling, and null counts as blank. With
    // soValidosSemCartao, cancelled items and items carrying a card no longer tie the coupon to
    // the attendant.
    return S("exists (select 1 from CF_CUPOM_ITEM i%1 where i%1.COO = c.COO and i%1.SERIAL = c.SERIAL "
             "and i%1.ID_CAIXA = :c%1 and coalesce(i%1.SEQ_ABAST, '') = '' and i%1.ID_VENDEDOR = :t%1%2)")
        .arg(n)
        .arg(soValidosSemCartao
                 ? S(" and coalesce(i%1.CANCELADO, 'N') <> 'S' and coalesce(i%1.IDF_VENDEDOR, '') = ''").arg(n)
                 : QString());
}

// The names must match the numbers the callers pass: comCartao(1) reads :c1 and :v1,
// comVendedor(2) reads :c2 and :t2, and :c is the outer statement's till. The attendant is bound
// twice, as a number for CARTAO_ID and as text for the item column.
kv::db::Params parametros(int idCaixa, int idVendedor)
{
    return {{S("c"), idCaixa},       {S("c1"), idCaixa}, {S("v1"), idVendedor},
            {S("c2"), idCaixa},      {S("t2"), QString::number(idVendedor)}};
}

// The map hands over its names sorted and without repeats, so the list needs no order by. The
// quantity stays 0 because tenders have none.
std::vector<TValorFrentista> lista(const std::map<QString, double>& somas)
{
    std::vector<TValorFrentista> out;
    for (const auto& [nome, valor] : somas)
        out.push_back({nome, 0, valor});
    return out;
}

} // namespace

TDadosFrentista::TDadosFrentista(kv::db::Connection& c)
    : c_(c)
{
}

TDadosFrentista::Cadastro TDadosFrentista::Frentista(int idVendedor)
{
    Cadastro out;
    // Columns are read by position, so the select order and the value() indices must change
    // together.
    const auto r = c_.rows(S("select NOME, CPF, RG from VENDEDOR where ID = :v"), {{S("v"), idVendedor}});
    if (!r.empty()) {
        out.nome = r.front().value(0).toString();
        out.cpf = r.front().value(1).toString();
        out.rg = r.front().value(2).toString();
    }
    return out;
}

std::vector<TCombustivelFrentista> TDadosFrentista::Combustivel(int idCaixa, int idVendedor)
{
    kv::db::Params p{{S("c"), idCaixa}};
    QString filtro;
    // Attendant 0 leaves the condition out, and the statement then returns one group per attendant
    // and product.
    if (idVendedor != 0) {
        filtro = S(" and v.ID = :v");
        p.insert(S("v"), idVendedor);
    }
    std::vector<TCombustivelFrentista> out;
    // The inner join with CARTAO_ID is what drops fuelings whose card is not registered. Each
    // amount has its own coalesce because a null in the sum would void the whole row: 100 with a
    // null discount still counts 100. Grouping by v.ID keeps two attendants of the same name
    // apart.
    c_.forEach(S("select v.ID, v.NOME, p.DESCRICAO, sum(h.TOTAL_LITROS), "
                 "sum(coalesce(h.TOTAL_PAGAR, 0) - coalesce(h.DESCONTO, 0) + coalesce(h.ACRESCIMO, 0)) "
                 "from BICOSABASTHIST h join CARTAO_ID k on k.IDENTFID = h.CARTAO "
                 "join VENDEDOR v on v.ID = k.ID_VENDEDOR join BICOS b on b.NRBICO = h.NRBICO "
                 "join PRODUTOS p on p.ID = b.CODIGO "
                 "where h.ID_CAIXA = :c and coalesce(h.CUPOM, '') <> 'F'")
                   + filtro + S(" group by v.ID, v.NOME, p.DESCRICAO order by v.NOME, v.ID, p.DESCRICAO"),
               p, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toInt(), r.value(1).toString(), r.value(2).toString(),
                                  r.value(3).toDouble(), r.value(4).toDouble()});
               });
    return out;
}

std::vector<TValorFrentista> TDadosFrentista::Produtos(int idCaixa, int idVendedor)
{
    std::vector<TValorFrentista> out;
    // A product with a null TIPO counts as shop goods; only TIPO 2 is left out. The attendant is
    // bound as text to match the item column.
    c_.forEach(S("select p.DESCRICAO, sum(i.QTD), sum(i.VALOR_LIQ) from CF_CUPOM_ITEM i "
                 "join PRODUTOS p on p.ID = i.ID_PRODUTO "
                 "where i.ID_CAIXA = :c and i.CANCELADO = 'N' and coalesce(p.TIPO, '0') <> '2' and i.ID_VENDEDOR = :t "
                 "group by p.DESCRICAO order by p.DESCRICAO"),
               {{S("c"), idCaixa}, {S("t"), QString::number(idVendedor)}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toString(), r.value(1).toDouble(), r.value(2).toDouble()});
               });
    return out;
}

std::vector<TValorFrentista> TDadosFrentista::Despesas(int idCaixa, int idVendedor)
{
    std::vector<TValorFrentista> out;
    c_.forEach(S("select HISTORICO, sum(VALOR) from CF_DESPESAS where ID_CAIXA = :c and ID_VENDEDOR = :v "
                 "group by HISTORICO order by HISTORICO"),
               {{S("c"), idCaixa}, {S("v"), idVendedor}},
               [&](const kv::db::Cursor& r) { out.push_back({r.value(0).toString(), 0, r.value(1).toDouble()}); });
    return out;
}

// Shared by Prazo and Cheques. It needs at least one pattern, since an empty list would leave an
// empty pair of parentheses in the statement.
std::vector<TValorFrentista> TDadosFrentista::formas(int idCaixa, int idVendedor, const QStringList& padroes)
{
    kv::db::Params p = parametros(idCaixa, idVendedor);
    QStringList como;
    for (int i = 0; i < padroes.size(); ++i) {
        // The description is upper-cased before the comparison, so patterns must be given in
        // capitals.
        como << S("upper(f.DESCRICAO) like :p%1").arg(i);
        p.insert(S("p%1").arg(i), padroes.at(i));
    }
    std::map<QString, double> somas;
    // Both or-groups need their parentheses, because "and" binds tighter and the till and
    // cancellation tests would otherwise cover only the first alternative. Rows come back one per
    // tender and are summed here: 50 and 30 under one description give 80.
    c_.forEach(S("select f.DESCRICAO, f.VALOR from CF_CUPOM_FPG f join CF_CUPOM c on c.COO = f.COO and c.SERIAL = f.SERIAL "
                 "where c.ID_CAIXA = :c and coalesce(c.CANCELADO, 'N') <> 'S' and coalesce(f.CANCELADO, 'N') <> 'S' "
                 "and (")
                   + como.join(S(" or ")) + S(") and (") + comCartao(1, true) + S(" or ") + comVendedor(2, true)
                   + S(")"),
               p, [&](const kv::db::Cursor& r) { somas[r.value(0).toString()] += r.value(1).toDouble(); });
    return lista(somas);
}

std::vector<TValorFrentista> TDadosFrentista::Prazo(int idCaixa, int idVendedor)
{
    // A description that fits two patterns still counts once, since the patterns are alternatives
    // of one condition.
    return formas(idCaixa, idVendedor, {S("VALE%"), S("%CORRENT%"), S("%COBRAR%"), S("%PRAZO%")});
}

std::vector<TValorFrentista> TDadosFrentista::Cheques(int idCaixa, int idVendedor)
{
    return formas(idCaixa, idVendedor, {S("CHEQUE%")});
}

std::vector<TValorFrentista> TDadosFrentista::Cartoes(int idCaixa, int idVendedor, bool noDiaDoCupom)
{
    std::map<QString, double> somas;
    // Unlike formas, the conditions are built with false: a cancelled item, or one that also
    // carries a card, still ties the coupon to the attendant.
    c_.forEach(S("select b.HOST, b.NOME_BANDEIRA, b.VALOR, b.DTHORA_TEF, c.DATA_MOVIMENTO "
                 "from CF_BANDEIRAS_FPG b join CF_CUPOM c on c.COO = b.COO and c.SERIAL = b.SERIAL "
                 "where c.ID_CAIXA = :c and (")
                   + comCartao(1, false) + S(" or ") + comVendedor(2, false) + S(")"),
               parametros(idCaixa, idVendedor), [&](const kv::db::Cursor& r) {
                   // Only the dates are compared: a tender timed 00:10 on the day after
                   // DATA_MOVIMENTO is left out when noDiaDoCupom is set.
                   if (noDiaDoCupom && r.value(3).toDateTime().date() != r.value(4).toDate())
                       return;
                   QString host = r.value(0).toString();
                   // The rewritten host becomes the map key, so rows stored as ELO_DEB and as ELO
                   // DEBITO end up in one line. The brand, used when the host is empty, is taken
                   // as it is.
                   host = host.isEmpty() ? r.value(1).toString() : host.replace(S("ELO_DEB"), S("ELO DEBITO"));
                   somas[host] += r.value(2).toDouble();
               });
    return lista(somas);
}

std::vector<TValorFrentista> TDadosFrentista::Carteiras(int idCaixa, int idVendedor)
{
    std::map<QString, double> somas;
    c_.forEach(S("select w.NOME_CARTEIRA, w.VALOR, w.DTHORA, c.DATA_MOVIMENTO "
                 "from CF_CARTEIRAS_FPG w join CF_CUPOM c on c.COO = w.COO and c.SERIAL = w.SERIAL "
                 "where c.ID_CAIXA = :c and coalesce(w.CANCELADO, 'N') <> 'S' and (")
                   + comCartao(1, false) + S(" or ") + comVendedor(2, false) + S(")"),
               parametros(idCaixa, idVendedor), [&](const kv::db::Cursor& r) {
                   // The day is compared here: no engine's date functions in the statement.
                   if (r.value(2).toDateTime().date() != r.value(3).toDate())
                       return;
                   // Summed per wallet name, so several payments of one wallet make a single line.
                   somas[r.value(0).toString()] += r.value(1).toDouble();
               });
    return lista(somas);
}
