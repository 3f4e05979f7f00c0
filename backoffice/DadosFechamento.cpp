/*
 * Reads the figures of a till's closing report and of the sales report by period, and closes the
 * till. TDadosFechamento's reports are keyed by the till's ID, except CuponsSemProtocolo, which
 * goes by day and serial; each runs its own query and keeps nothing between calls. Records are
 * read by column position, so the order of a select list and the reads after it must change
 * together. TDadosVendasPeriodo works by business date and gives one row per coupon, whatever the
 * till.
 */
#include "backoffice/DadosFechamento.h"

#include "platform/Database.h"
#include "platform/Texto.h"

#include <QSqlRecord>
#include <map>
#include <stdexcept>

namespace {

// A null column reads as 0, which Ajustes relies on for a till without items.
double D(const QSqlRecord& r, int i) { return r.value(i).toDouble(); }

// Tenders read row by row and kept only on their coupon's business day:
// the day of a timestamp is compared here, so no engine's date functions
// are needed in the statement.
std::vector<TValorDescrito> somarNoDia(kv::db::Connection& c, const QString& sql, int idCaixa)
{
    // The map adds up the rows of one name and gives the result in name order, so the statement
    // needs neither group by nor order by.
    std::map<QString, double> somas;
    // The statement must return name, value, timestamp and business day in this order, and take
    // the till as :c.
    c.forEach(sql, {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
        const QDate dia = r.value(2).toDateTime().date();
        // For a coupon of the 10th, a payment stamped 23:50 on the 10th counts and one stamped
        // 00:10 on the 11th does not. A null timestamp gives an invalid date, which differs from a
        // valid business day and is left out too.
        if (dia != r.value(3).toDate())
            return;
        somas[r.value(0).toString()] += r.value(1).toDouble();
    });
    std::vector<TValorDescrito> out;
    out.reserve(somas.size());
    // The middle field is the quantity, which has no meaning for a tender and stays 0.
    for (const auto& [nome, valor] : somas)
        out.push_back({nome, 0, valor});
    return out;
}

} // namespace

TDadosFechamento::TDadosFechamento(kv::db::Connection& c)
    : c_(c)
{
}

// Nothing is returned for an unknown ID, so the caller can tell it from a till that opened with a
// balance of 0.
std::optional<TCaixaRelatorio> TDadosFechamento::Caixa(int idCaixa)
{
    const auto r = c_.rows(S("select ID, DATA, HORA, SALDO_INICIAL from CAIXA where ID = :c"), {{S("c"), idCaixa}});
    if (r.empty())
        return std::nullopt;
    TCaixaRelatorio cx;
    cx.ID = r.front().value(0).toInt();
    cx.DATA = r.front().value(1).toDate();
    cx.HORA = r.front().value(2).toDateTime();
    cx.SALDO_INICIAL = D(r.front(), 3);
    return cx;
}

std::vector<TProdutoGrupo> TDadosFechamento::ProdutosPorGrupo(int idCaixa)
{
    std::vector<TProdutoGrupo> out;
    // Products of TIPO '2', the fuels, are left out. The coalesce keeps products with a null TIPO,
    // which a plain <> would drop. The case in the order puts products without a group first on
    // any engine, since engines differ on where nulls sort.
    c_.forEach(S("select g.DESCRICAO, p.DESCRICAO, sum(i.VALOR_LIQ), sum(i.QTD) "
                 "from CF_CUPOM_ITEM i join PRODUTOS p on p.ID = i.ID_PRODUTO "
                 "left join GRUPOSGERAL g on g.ID = p.ID_GRUPO_GERAL "
                 "where i.ID_CAIXA = :c and i.CANCELADO = 'N' and coalesce(p.TIPO, '0') <> '2' "
                 "group by g.DESCRICAO, p.DESCRICAO "
                 "order by case when g.DESCRICAO is null then 0 else 1 end, g.DESCRICAO, p.DESCRICAO"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   TProdutoGrupo p;
                   // Taken from the null itself: as text, a missing group and a group with an
                   // empty name would look the same.
                   p.semGrupo = r.isNull(0);
                   p.grupo = r.value(0).toString();
                   p.descricao = r.value(1).toString();
                   p.valor = r.value(2).toDouble();
                   p.qtd = r.value(3).toDouble();
                   out.push_back(p);
               });
    return out;
}

std::vector<TItemFarmacia> TDadosFechamento::ItensFarmacia(int idCaixa)
{
    std::vector<TItemFarmacia> out;
    // One entry per item sold, not summed, in the order of sale. Coupon and item are both tested,
    // so an item cancelled on a live coupon is left out, and so is a live item on a cancelled
    // coupon. COO and SERIAL are joined together because they identify a coupon as a pair.
    c_.forEach(S("select c.DATAHORA, i.DESCRICAO, i.QTD, i.VALOR_LIQ "
                 "from CF_CUPOM c join CF_CUPOM_ITEM i on i.COO = c.COO and i.SERIAL = c.SERIAL "
                 "where c.ID_CAIXA = :c and coalesce(c.CANCELADO, 'N') <> 'S' and coalesce(i.CANCELADO, 'N') <> 'S' "
                 "order by c.DATAHORA, c.COO, i.ITEM"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toDateTime(), r.value(1).toString(), r.value(2).toDouble(),
                                  r.value(3).toDouble()});
               });
    return out;
}

TAjustesCupons TDadosFechamento::Ajustes(int idCaixa)
{
    // One pass over the items gives the three sums. A cancelled item of 2 x 10.00 adds 20.00 to
    // the cancellations and none of its discount; a live one with 1.00 of its own discount and
    // 0.50 prorated adds 1.50 to the discounts. A till without items still returns one row, of
    // nulls.
    const auto r = c_.rows(
        S("select sum(case when CANCELADO = 'S' then VALOR * QTD else 0 end), "
          "sum(case when CANCELADO = 'N' then coalesce(DESCONTO, 0) + coalesce(DESCONTO_RAT, 0) else 0 end), "
          "sum(case when CANCELADO = 'N' then coalesce(ACRESCIMO, 0) + coalesce(ACRESCIMO_RAT, 0) else 0 end) "
          "from CF_CUPOM_ITEM where ID_CAIXA = :c"),
        {{S("c"), idCaixa}});
    TAjustesCupons a;
    if (!r.empty()) {
        a.cancelamentos = D(r.front(), 0);
        a.descontos = D(r.front(), 1);
        a.acrescimos = D(r.front(), 2);
    }
    return a;
}

std::vector<TValorDescrito> TDadosFechamento::Faltas(int idCaixa)
{
    std::vector<TValorDescrito> out;
    // The value is quantity times cost: 3 at 4.50 give 13.50. A null in either counts as 0, so the
    // line is still listed with value 0.
    c_.forEach(S("select DESCRICAO, coalesce(QTD, 0), coalesce(QTD, 0) * coalesce(VL_CUSTO, 0) "
                 "from FALTAS_MED where ID_CAIXA = :c order by ID"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toString(), r.value(1).toDouble(), r.value(2).toDouble()});
               });
    return out;
}

std::vector<TValorDescrito> TDadosFechamento::FormasPagamento(int idCaixa)
{
    std::vector<TValorDescrito> out;
    // INDICE sets the order but is not returned. As it is part of the grouping, one description
    // under two indices gives two entries.
    c_.forEach(S("select INDICE, DESCRICAO, sum(VALOR) from CF_CUPOM_FPG "
                 "where ID_CAIXA = :c and CANCELADO = 'N' group by INDICE, DESCRICAO order by INDICE, DESCRICAO"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(1).toString(), 0, r.value(2).toDouble()});
               });
    return out;
}

std::vector<TValorDescrito> TDadosFechamento::Bandeiras(int idCaixa)
{
    // The till and the business day come from the coupon, which the card row is joined to;
    // payments of cancelled coupons are left out.
    return somarNoDia(c_,
                      S("select b.NOME_BANDEIRA, b.VALOR, b.DTHORA_TEF, c.DATA_MOVIMENTO "
                        "from CF_BANDEIRAS_FPG b join CF_CUPOM c on c.COO = b.COO and c.SERIAL = b.SERIAL "
                        "where c.ID_CAIXA = :c and c.CANCELADO = 'N'"),
                      idCaixa);
}

std::vector<TValorDescrito> TDadosFechamento::Carteiras(int idCaixa)
{
    // Unlike the card query, this also tests the payment's own CANCELADO, as a wallet payment can
    // be cancelled by itself; null counts as live.
    return somarNoDia(c_,
                      S("select w.NOME_CARTEIRA, w.VALOR, w.DTHORA, c.DATA_MOVIMENTO "
                        "from CF_CARTEIRAS_FPG w join CF_CUPOM c on c.COO = w.COO and c.SERIAL = w.SERIAL "
                        "where c.ID_CAIXA = :c and c.CANCELADO = 'N' and coalesce(w.CANCELADO, 'N') <> 'S'"),
                      idCaixa);
}

std::vector<TChequeCaixa> TDadosFechamento::Cheques(int idCaixa)
{
    std::vector<TChequeCaixa> out;
    c_.forEach(S("select TIPO, ID_CLIENTE, CHEQUE_ORIG, CHEQUE, VALOR, VALOR_TROCO, FORMA_TROCO "
                 "from CF_CHEQUE where ID_CAIXA = :c order by ID"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toString(), r.value(1).toInt(), r.value(2).toString(),
                                  r.value(3).toString(), r.value(4).toDouble(), r.value(5).toDouble(),
                                  r.value(6).toString()});
               });
    return out;
}

std::vector<TDespesaVendedor> TDadosFechamento::DespesasPorVendedor(int idCaixa)
{
    std::vector<TDespesaVendedor> out;
    // The seller's ID is in the grouping, so two sellers of the same name stay apart. The join
    // drops expenses without a known seller, so this list may add up to less than SomaDespesas
    // over all types.
    c_.forEach(S("select v.ID, v.NOME, d.HISTORICO, sum(d.VALOR) "
                 "from CF_DESPESAS d join VENDEDOR v on v.ID = d.ID_VENDEDOR "
                 "where d.ID_CAIXA = :c group by v.ID, v.NOME, d.HISTORICO order by v.NOME, v.ID, d.HISTORICO"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toInt(), r.value(1).toString(), r.value(2).toString(),
                                  r.value(3).toDouble()});
               });
    return out;
}

double TDadosFechamento::SomaDespesas(int idCaixa, const QString& tipo)
{
    // The coalesce turns the null sum of a till without such expenses into 0.
    return c_.scalar(S("select coalesce(sum(VALOR), 0) from CF_DESPESAS where ID_CAIXA = :c and TIPO = :t"),
                     {{S("c"), idCaixa}, {S("t"), tipo}})
        .toDouble();
}

double TDadosFechamento::SomaFormas(int idCaixa, const QString& trecho)
{
    // Matches the text anywhere in the description, with both sides in upper case: "din" becomes
    // %DIN% and finds "Dinheiro". Every tender that contains it enters the sum.
    return c_.scalar(S("select coalesce(sum(VALOR), 0) from CF_CUPOM_FPG "
                       "where ID_CAIXA = :c and CANCELADO = 'N' and upper(DESCRICAO) like :p"),
                     {{S("c"), idCaixa}, {S("p"), QLatin1Char('%') + trecho.toUpper() + QLatin1Char('%')}})
        .toDouble();
}

bool TDadosFechamento::EncerranteFinalPendente(int idCaixa)
{
    // One row with EF null, zero or negative is enough for true. A till with no CAIXA_BICOS rows
    // has nothing pending.
    return c_.scalar(S("select count(*) from CAIXA_BICOS where ID_CAIXA = :c and (EF is null or EF <= 0)"),
                     {{S("c"), idCaixa}})
               .toInt()
           > 0;
}

void TDadosFechamento::FecharCaixa(int idCaixa, const QDate& data, const QDateTime& hora)
{
    // Only an open till takes the closing: a till another station already
    // closed keeps its own closing time.
    const int n = c_.execute(S("update CAIXA set DATA_FECHA = :d, HORA_FECHA = :h where ID = :c and DATA_FECHA is null"),
                             {{S("d"), data}, {S("h"), hora}, {S("c"), idCaixa}});
    // Zero rows means the till is closed already or does not exist; both raise the same message.
    // The test sits in the update itself, so of two stations closing at once just one gets its
    // row.
    if (n != 1)
        throw std::runtime_error(QStringLiteral("O caixa Nº %1 não está aberto.").arg(idCaixa).toStdString());
}

std::vector<int> TDadosFechamento::CuponsSemProtocolo(const QDate& dia, const QString& serial)
{
    std::vector<int> out;
    // The day is bound at both ends, so a single business day is searched. Coupons without items
    // are skipped, as are cancelled and non-fiscal ones. The protocol may be missing as null or as
    // an empty text. The highest coupon number comes first.
    c_.forEach(S("select c.COO from CF_CUPOM c "
                 "where c.SERIAL = :serial and c.DATA_MOVIMENTO between :di and :df "
                 "and exists (select 1 from CF_CUPOM_ITEM i where i.COO = c.COO and i.SERIAL = c.SERIAL) "
                 "and (c.PROTOCOLONFCE is null or c.PROTOCOLONFCE = '') "
                 "and coalesce(c.CANCELADO, 'N') <> 'S' and coalesce(c.NAOFISCAL, 'N') <> 'S' "
                 "order by c.COO desc"),
               {{S("serial"), serial}, {S("di"), dia}, {S("df"), dia}},
               [&](const kv::db::Cursor& r) { out.push_back(r.value(0).toInt()); });
    return out;
}

// ---------------------------------------------------------------------------

TDadosVendasPeriodo::TDadosVendasPeriodo(kv::db::Connection& c)
    : c_(c)
{
}

std::vector<TVendaPeriodo> TDadosVendasPeriodo::Vendas(const QDate& d1, const QDate& d2)
{
    // Goes right after the table's alias in each from clause, subqueries included, as the hint
    // applies to one table at a time.
    const QString nl = c_.sqlNoLock();
    // This fragment ends with the bracket that closes each "(select sum(" opened below, so the two
    // must be edited together.
    const QString itens = S("from CF_CUPOM_ITEM i") + nl
                          + S(" where i.COO = c.COO and i.SERIAL = c.SERIAL and coalesce(i.CANCELADO, 'N') <> 'S')");
    // Subqueries keep one row per coupon: joining 3 items with 2 payment lines would give 6 rows
    // and inflate the sums. The tender shown is the live payment line with the lowest ID, so a
    // coupon paid in two ways shows one. A null FLAG_SIS falls to VAREJO, which sorts after
    // ATACADO.
    const QString sql =
        // The gross is each item's product value as charged (cut to cents
        // on a weighed item, as the DANFE declares it), so that gross less
        // discount plus surcharge meets the net.
        S("select case when c.FLAG_SIS = '1' then 'ATACADO' else 'VAREJO' end as TIPO, c.COO, c.DATAHORA, c.NOME, "
          "(select sum(coalesce(i.VL_TOTAL_PROD, round(i.VALOR * i.QTD, 2))) ")
        + itens + S(", (select sum(coalesce(i.DESCONTO, 0) + coalesce(i.DESCONTO_RAT, 0)) ") + itens
        + S(", (select sum(coalesce(i.ACRESCIMO, 0) + coalesce(i.ACRESCIMO_RAT, 0)) ") + itens
        + S(", (select sum(i.VALOR_LIQ) ") + itens
        + S(", (select f.DESCRICAO from CF_CUPOM_FPG f") + nl
        + S(" where f.ID = (select min(g.ID) from CF_CUPOM_FPG g") + nl
        + S(" where g.COO = c.COO and g.SERIAL = c.SERIAL and coalesce(g.CANCELADO, 'N') <> 'S')) "
            "from CF_CUPOM c")
        + nl + S(" where c.DATA_MOVIMENTO between :d1 and :d2 order by TIPO, c.COO");
    std::vector<TVendaPeriodo> out;
    // The coupon's own CANCELADO is not tested. A coupon whose items are all cancelled still gets
    // a row, with null sums that read as 0 here.
    c_.forEach(sql, {{S("d1"), d1}, {S("d2"), d2}}, [&](const kv::db::Cursor& r) {
        TVendaPeriodo v;
        v.tipo = r.value(0).toString();
        v.coo = r.value(1).toLongLong();
        v.dataHora = r.value(2).toDateTime();
        v.nome = r.value(3).toString();
        v.bruto = r.value(4).toDouble();
        v.desconto = r.value(5).toDouble();
        v.acrescimo = r.value(6).toDouble();
        v.liquido = r.value(7).toDouble();
        v.forma = r.value(8).toString();
        out.push_back(v);
    });
    return out;
}
