/*
 * Reads the nozzle and tank registers, the till's rows and the fueling and coupon sums they are
 * compared with or filled from, and writes the rows back. Nozzle writes are split: Gravar()
 * inserts a full row but afterwards updates only the sales figures, while GravarEncerrantes()
 * updates only EI, EF and MIL, so that refreshing the sales does not overwrite a typed reading.
 * Both find the row by its ID, which is 0 until Gravar() inserts it and puts the new identity in
 * the caller's struct. Till rows are selected by ID_CAIXA alone, registers by company.
 */
#include "backoffice/LeiturasPosto.h"

#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "platform/Texto.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

TLeiturasPosto::TLeiturasPosto(kv::db::Connection& c, int empresa)
    : c_(c)
    , empresa_(empresa)
{
}

std::vector<TBicoCadastro> TLeiturasPosto::Bicos()
{
    std::vector<TBicoCadastro> out;
    c_.forEach(S("select NRBICO, NRTANQUE, NRBOMBA, NRBICO_CONCENTRADOR, MIL from BICOS where ID_CONTRIBUINTE = :e "
                 "order by NRBICO"),
               {{S("e"), empresa_}}, [&](const kv::db::Cursor& r) {
                   out.push_back({r.value(0).toString(), r.value(1).toString(), r.value(2).toString(),
                                  r.value(3).toString(), r.value(4).toInt()});
               });
    return out;
}

// Works on a list already read, so looking up many nozzles costs one query. Outer spaces and case
// are ignored, but leading zeros are not: "01 " matches "01", while "1" does not. The first match
// wins.
std::optional<TBicoCadastro> TLeiturasPosto::Bico(const std::vector<TBicoCadastro>& cadastro, const QString& nrBico)
{
    for (const TBicoCadastro& b : cadastro)
        if (b.NRBICO.trimmed().compare(nrBico.trimmed(), Qt::CaseInsensitive) == 0)
            return b;
    return std::nullopt;
}

std::vector<QString> TLeiturasPosto::Tanques()
{
    std::vector<QString> out;
    c_.forEach(S("select NRTANQUE from TANQUES where ID_CONTRIBUINTE = :e order by NRTANQUE"), {{S("e"), empresa_}},
               [&](const kv::db::Cursor& r) { out.push_back(r.value(0).toString()); });
    return out;
}

std::vector<TLinhaBico> TLeiturasPosto::LinhasBicos(int idCaixa)
{
    std::vector<TLinhaBico> out;
    // The values are taken by position, so a column added or moved in the select must be followed
    // in the indexes below. Sorting by ID as well keeps rows of the same nozzle in a fixed order.
    c_.forEach(S("select ID, DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, EI, EF, VENDAS, VENDASVALOR, AFERICAO, PRECO, "
                 "MIL from CAIXA_BICOS where ID_CAIXA = :c order by NRBICO, ID"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   TLinhaBico b;
                   b.ID = r.value(0).toInt();
                   b.DATA = r.value(1).toDate();
                   b.ID_CAIXA = r.value(2).toInt();
                   b.NRBICO = r.value(3).toString();
                   b.NRTANQUE = r.value(4).toString();
                   b.NRBOMBA = r.value(5).toString();
                   b.EI = r.value(6).toDouble();
                   b.EF = r.value(7).toDouble();
                   b.VENDAS = r.value(8).toDouble();
                   b.VENDASVALOR = r.value(9).toDouble();
                   b.AFERICAO = r.value(10).toDouble();
                   b.PRECO = r.value(11).toDouble();
                   b.MIL = r.value(12).toInt();
                   out.push_back(b);
               });
    return out;
}

std::vector<TLinhaTanque> TLeiturasPosto::LinhasTanques(int idCaixa)
{
    std::vector<TLinhaTanque> out;
    // QTD_FISICO and ENTRADA come before QTD_F in this select, unlike the order of the struct's
    // fields; the indexes below follow the select.
    c_.forEach(S("select ID, DATA, ID_CAIXA, NRTANQUE, QTD_A, VENDAS, VENDASVALOR, QTD_FISICO, ENTRADA, QTD_F, "
                 "PERDAS from CAIXA_TANQUES where ID_CAIXA = :c order by NRTANQUE, ID"),
               {{S("c"), idCaixa}}, [&](const kv::db::Cursor& r) {
                   TLinhaTanque t;
                   t.ID = r.value(0).toInt();
                   t.DATA = r.value(1).toDate();
                   t.ID_CAIXA = r.value(2).toInt();
                   t.NRTANQUE = r.value(3).toString();
                   t.QTD_A = r.value(4).toDouble();
                   t.VENDAS = r.value(5).toDouble();
                   t.VENDASVALOR = r.value(6).toDouble();
                   t.QTD_FISICO = r.value(7).toDouble();
                   t.ENTRADA = r.value(8).toDouble();
                   t.QTD_F = r.value(9).toDouble();
                   t.PERDAS = r.value(10).toDouble();
                   out.push_back(t);
               });
    return out;
}

double TLeiturasPosto::EncerranteAnterior(const QDate& data, int idCaixaNovo, const QString& nrBico,
                                          const QString& tanque, const QString& bomba, int idUsuario)
{
    kv::db::Params p{{S("b"), nrBico}, {S("t"), tanque}, {S("bo"), bomba}, {S("d"), data}, {S("n"), idCaixaNovo}};
    QString usuario;
    // The condition and its parameter are added together, so :u is bound only when the statement
    // contains it.
    if (idUsuario != 0) {
        usuario = S(" and C.ID_USUARIO = :u");
        p.insert(S("u"), idUsuario);
    }
    // The latest till is the one with the highest ID, and the date only sets an upper limit. EF >
    // 0 passes over tills whose final reading was not filled in: with till 41 at 1200 and till 42
    // at 0, new till 43 gets 1200. The till being opened is excluded so that it cannot supply its
    // own initial reading.
    const auto r = c_.rows(c_.top(S("select B.EF from CAIXA_BICOS B join CAIXA C on C.ID = B.ID_CAIXA "
                                    "where B.NRBICO = :b and B.NRTANQUE = :t and B.NRBOMBA = :bo and B.EF > 0 "
                                    "and B.DATA <= :d and B.ID_CAIXA <> :n")
                                      + usuario + S(" order by B.ID_CAIXA desc, B.ID desc"),
                                  1),
                           p);
    return r.empty() ? 0 : r.front().value(0).toDouble();
}

TEncerranteInicial TLeiturasPosto::EncerranteInicial(const QDate& data, int idCaixaNovo, const QString& nrBico,
                                                     const QString& tanque, const QString& bomba, int idUsuario)
{
    TEncerranteInicial r;
    r.valor = EncerranteAnterior(data, idCaixaNovo, nrBico, tanque, bomba, idUsuario);
    // EncerranteAnterior() gives 0 when it finds nothing, so a positive value is what marks a real
    // earlier reading.
    if (r.valor > 0) {
        r.origem = TEncerranteInicial::Origem::CaixaAnterior;
        return r;
    }
    // The station's first till of the nozzle: the totalizer it was registered with.
    r.valor = c_.scalar(S("select coalesce(max(EI), 0) from BICOS where NRBICO = :b and ID_CONTRIBUINTE = :e"),
                        {{S("b"), nrBico}, {S("e"), empresa_}})
                  .toDouble();
    // The origin is decided before the value is cleared; a zero or negative register reading
    // counts as none, and the caller gets exactly 0 with Nenhuma.
    r.origem = r.valor > 0 ? TEncerranteInicial::Origem::Cadastro : TEncerranteInicial::Origem::Nenhuma;
    if (r.valor <= 0)
        r.valor = 0;
    return r;
}

QStringList TLeiturasPosto::Divergencias(int idCaixa)
{
    QStringList out;
    for (const TLinhaBico& b : LinhasBicos(idCaixa)) {
        const double giro = b.EF - b.EI;
        // The automation's fuelings, sold or calibrated, and the nozzle's
        // sales typed by hand while it was down.
        const double manual = c_.scalar(S("select coalesce(sum(QTD), 0) from CF_CUPOM_ITEM where ID_CAIXA = :c "
                                          "and BICO = :b and CANCELADO = 'N' and coalesce(SEQ_ABAST, '') = ''"),
                                        {{S("c"), idCaixa}, {S("b"), b.NRBICO}})
                                  .toDouble();
        // Calibration litres went through the totalizer without being sold, so they must be added
        // to the sales or each calibration would show as a difference.
        const double abastecido = VendasBico(idCaixa, b.NRBICO, true).first + AfericaoBico(idCaixa, b.NRBICO) + manual;
        const double diferenca = giro - abastecido;
        // The limit is the larger of 1 litre and 1% of the recorded litres. With 80 recorded, 1%
        // is 0.8 and the limit is 1; with 500 it is 5, so totalizers that turned 506 or 494 are
        // both reported and 505 is not. With nothing recorded, the limit of 1 litre still applies.
        if (std::fabs(diferenca) <= std::max(kToleranciaLitros, abastecido * 0.01))
            continue;
        const QString l3 = S("###,###,##0.000");
        // All four values go in through one arg() call, so a per cent sign inside a nozzle number
        // is not taken for a placeholder.
        out << S("Bico %1: encerrantes %2 L, abastecimentos %3 L (diferença %4 L)")
                   .arg(b.NRBICO.trimmed(), kv::formatFloat(l3, giro), kv::formatFloat(l3, abastecido),
                        kv::formatFloat(l3, diferenca));
    }
    return out;
}

double TLeiturasPosto::LeituraAnterior(const QDate& data, int idCaixaNovo, const QString& tanque)
{
    // Unlike EncerranteAnterior(), no positive value is demanded: the row of the highest till ID
    // decides, even if its measure is 0. A null measure and a missing row also give 0.
    const auto r = c_.rows(c_.top(S("select T.QTD_FISICO from CAIXA_TANQUES T where T.NRTANQUE = :t "
                                    "and T.DATA <= :d and T.ID_CAIXA <> :n order by T.ID_CAIXA desc, T.ID desc"),
                                  1),
                           {{S("t"), tanque}, {S("d"), data}, {S("n"), idCaixaNovo}});
    return r.empty() ? 0 : r.front().value(0).toDouble();
}

std::pair<double, double> TLeiturasPosto::VendasBico(int idCaixa, const QString& nrBico, bool bruto)
{
    // In the net sum a null in one term would make the whole row null and drop it from the total,
    // so each term has its own coalesce: 100 to pay, a null discount and a surcharge of 2 give
    // 102. The gross sum has one term, and sum() skips its nulls.
    const QString valor = bruto ? S("h.TOTAL_PAGAR")
                                : S("coalesce(h.TOTAL_PAGAR, 0) - coalesce(h.DESCONTO, 0) + coalesce(h.ACRESCIMO, 0)");
    // CUPOM = 'F' marks a calibration; coalesce keeps the fuelings whose CUPOM is null. A sum
    // without group by returns one row even when nothing matches, so front() below has a row to
    // read.
    const auto r = c_.rows(S("select coalesce(sum(h.TOTAL_LITROS), 0), coalesce(sum(") + valor
                               + S("), 0) from BICOSABASTHIST h where h.ID_CAIXA = :c and h.NRBICO = :b "
                                   "and coalesce(h.CUPOM, '') <> 'F'"),
                           {{S("c"), idCaixa}, {S("b"), nrBico}});
    return {r.front().value(0).toDouble(), r.front().value(1).toDouble()};
}

std::pair<double, double> TLeiturasPosto::VendasBicoCupons(int idCaixa, const QString& nrBico, const QString& bomba,
                                                           const QString& tanque, bool bruto)
{
    // Here the nozzle, pump and tank must all match, and cancelled items are left out. Only the
    // value column depends on bruto; the litres are the same either way.
    const auto r = c_.rows(S("select coalesce(sum(QTD), 0), coalesce(sum(") + (bruto ? S("VL_TOTAL_PROD") : S("VALOR_LIQ"))
                               + S("), 0) from CF_CUPOM_ITEM where ID_CAIXA = :c and BICO = :b and BOMBA = :bo "
                                   "and TANQUE = :t and CANCELADO = 'N'"),
                           {{S("c"), idCaixa}, {S("b"), nrBico}, {S("bo"), bomba}, {S("t"), tanque}});
    return {r.front().value(0).toDouble(), r.front().value(1).toDouble()};
}

double TLeiturasPosto::AfericaoBico(int idCaixa, const QString& nrBico)
{
    // This filter is the exact complement of the one in VendasBico(), so a fueling is counted in
    // one of the two sums and not in both.
    return c_.scalar(S("select coalesce(sum(TOTAL_LITROS), 0) from BICOSABASTHIST where ID_CAIXA = :c and NRBICO = :b "
                       "and CUPOM = 'F'"),
                     {{S("c"), idCaixa}, {S("b"), nrBico}})
        .toDouble();
}

std::pair<double, double> TLeiturasPosto::VendasTanque(int idCaixa, const QString& tanque)
{
    // The fueling is tied to its tank through the nozzle register, so moving a nozzle to another
    // tank there also moves its past fuelings in this sum. The company belongs in the join: the
    // same nozzle number registered by two companies would otherwise double the litres.
    const auto r = c_.rows(
        S("select coalesce(sum(h.TOTAL_LITROS), 0), "
          "coalesce(sum(coalesce(h.TOTAL_PAGAR, 0) - coalesce(h.DESCONTO, 0) + coalesce(h.ACRESCIMO, 0)), 0) "
          "from BICOSABASTHIST h join BICOS b on b.NRBICO = h.NRBICO and b.ID_CONTRIBUINTE = :e "
          "where h.ID_CAIXA = :c and b.NRTANQUE = :t and coalesce(h.CUPOM, '') <> 'F'"),
        {{S("e"), empresa_}, {S("c"), idCaixa}, {S("t"), tanque}});
    return {r.front().value(0).toDouble(), r.front().value(1).toDouble()};
}

double TLeiturasPosto::MaiorEncerrante(int idCaixa, const QString& nrBico)
{
    // Till 0 means no till filter, so it needs its own statement; binding 0 would look for
    // fuelings of a till numbered 0.
    if (idCaixa == 0)
        return c_.scalar(S("select coalesce(max(ENCERRANTE), 0) from BICOSABASTHIST where NRBICO = :b"),
                         {{S("b"), nrBico}})
            .toDouble();
    return c_.scalar(S("select coalesce(max(ENCERRANTE), 0) from BICOSABASTHIST where ID_CAIXA = :c and NRBICO = :b"),
                     {{S("c"), idCaixa}, {S("b"), nrBico}})
        .toDouble();
}

void TLeiturasPosto::Gravar(TLinhaBico& b)
{
    if (b.ID != 0) {
        // The readings are the operator's: only the figures are rewritten.
        c_.execute(S("update CAIXA_BICOS set VENDAS = :v, VENDASVALOR = :vv, AFERICAO = :a where ID = :id"),
                   {{S("v"), b.VENDAS}, {S("vv"), b.VENDASVALOR}, {S("a"), b.AFERICAO}, {S("id"), b.ID}});
        return;
    }
    // A first write stores the readings along with the figures, as there are no operator's values
    // to protect yet.
    kv::db::Params p{{S("v"), b.VENDAS}, {S("vv"), b.VENDASVALOR}, {S("a"), b.AFERICAO},
                     {S("ei"), b.EI},     {S("ef"), b.EF},          {S("m"), b.MIL}};
    p.insert(S("d"), b.DATA);
    p.insert(S("c"), b.ID_CAIXA);
    p.insert(S("b"), b.NRBICO);
    p.insert(S("t"), b.NRTANQUE);
    p.insert(S("bo"), b.NRBOMBA);
    p.insert(S("p"), b.PRECO);
    p.insert(S("e"), empresa_);
    c_.execute(S("insert into CAIXA_BICOS (DATA, ID_CAIXA, NRBICO, NRTANQUE, NRBOMBA, PRECO, EI, EF, VENDAS, VENDASVALOR, "
                 "AFERICAO, MIL, ID_CONTRIBUINTE) values (:d, :c, :b, :t, :bo, :p, :ei, :ef, :v, :vv, :a, :m, :e)"),
               p);
    // The identity is read right after the insert, on the same connection. With it in the struct,
    // a second Gravar() of the same row updates instead of inserting a duplicate.
    b.ID = int(c_.lastIdentity(S("CAIXA_BICOS"), S("ID")));
}

void TLeiturasPosto::Gravar(TLinhaTanque& t)
{
    // The derived stock columns, as the tank grid keeps them.
    t.QTD_F = t.QTD_A - t.VENDAS + t.ENTRADA;
    // QTD_F must be computed first. From 10000 at opening, 3000 sold and 5000 received it is
    // 12000; a measure of 11950 then gives PERDAS = -50, so a shortage is negative. Both results
    // also replace whatever the caller had in the struct.
    t.PERDAS = t.QTD_FISICO - t.QTD_F;
    const kv::db::Params valores{{S("v"), t.VENDAS}, {S("vv"), t.VENDASVALOR}, {S("f"), t.QTD_F},
                                 {S("pe"), t.PERDAS}};
    kv::db::Params p = valores;
    // The update leaves the opening stock, entries and measure alone, yet the derived columns are
    // computed from them: the struct must hold their stored values before it gets here.
    if (t.ID != 0) {
        p.insert(S("id"), t.ID);
        c_.execute(S("update CAIXA_TANQUES set VENDAS = :v, VENDASVALOR = :vv, QTD_F = :f, PERDAS = :pe where ID = :id"),
                   p);
        return;
    }
    p.insert(S("c"), t.ID_CAIXA);
    p.insert(S("d"), t.DATA);
    p.insert(S("t"), t.NRTANQUE);
    p.insert(S("q"), t.QTD_A);
    c_.execute(S("insert into CAIXA_TANQUES (ID_CAIXA, DATA, NRTANQUE, QTD_A, VENDAS, VENDASVALOR, QTD_F, PERDAS) "
                 "values (:c, :d, :t, :q, :v, :vv, :f, :pe)"),
               p);
    t.ID = int(c_.lastIdentity(S("CAIXA_TANQUES"), S("ID")));
}

void TLeiturasPosto::GravarEncerrantes(const std::vector<TLinhaBico>& linhas)
{
    // The loop runs inside one transaction and commits after the last row, so an exception on the
    // way leaves before the commit.
    kv::db::Transaction t(c_);
    for (const TLinhaBico& b : linhas)
        GravarEncerrantes(b);
    t.commit();
}

void TLeiturasPosto::GravarEncerrantes(const TLinhaBico& b)
{
    // The row must have been inserted before: this is an update by ID, and one that matches no row
    // is not reported.
    c_.execute(S("update CAIXA_BICOS set EI = :ei, EF = :ef, MIL = :m where ID = :id"),
               {{S("ei"), b.EI}, {S("ef"), b.EF}, {S("m"), b.MIL}, {S("id"), b.ID}});
}
