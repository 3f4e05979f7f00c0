/*
 * Carries pump fuelings from the pending list to a closed sale. Rows of BICOSABAST are read into
 * TAbastecimento values, claimed for this station through CUPOM_SN and TERMINAL, turned into sale
 * items by PreencherItem and taken off the pending list once CUPOM is filled. The kv::posto
 * functions hold the rules for limits, rounding, splitting and waiting time, and query nothing
 * themselves. The claims live in the table, which is how stations sharing it stay out of each
 * other's way.
 */
#include "forecourt/CupomAbastecimento.h"

#include "core/uFuncoes.h"
#include "forecourt/FiltroPosto.h"
#include "platform/Database.h"
#include "sale/FinalizaVenda.h"
#include "sale/Pagamento.h"
#include "platform/DataSet.h"
#include "platform/RowStatement.h"
#include "sale/EntradaItem.h"
#include "sale/Venda.h"
#include "sale/ControladorVenda.h"
#include "sale/ParametrosVenda.h"

#include <cmath>

namespace {
// The columns TAbastecimento::De reads by name. One dropped from here would raise no error there,
// only read as 0 or empty.
const QString kColunas = QStringLiteral("ID, NRBICO, DATA, HORA, PRECO_UNITARIO, TOTAL_LITROS_AJUSTADO, TOTAL_PAGAR, "
                                        "ENCERRANTE_ANTERIOR, ENCERRANTE, CARTAO");
// Filling CUPOM is what ends the pending state, so the queries and updates built on this text stop
// seeing a fueling once it is sold.
const QString kPendente = QStringLiteral("(CUPOM is null or CUPOM = '')");

std::vector<TAbastecimento> ler(const std::vector<QSqlRecord>& rs)
{
    std::vector<TAbastecimento> v;
    v.reserve(rs.size());
    for (const QSqlRecord& r : rs)
        v.push_back(TAbastecimento::De(r));
    return v;
}
} // namespace

// Nozzle and card are trimmed so that padding from the database cannot break later comparisons and
// lookups.
TAbastecimento TAbastecimento::De(const QSqlRecord& r)
{
    TAbastecimento a;
    a.id = r.value(QStringLiteral("ID")).toInt();
    a.nrbico = r.value(QStringLiteral("NRBICO")).toString().trimmed();
    a.data = r.value(QStringLiteral("DATA")).toDateTime();
    a.hora = r.value(QStringLiteral("HORA")).toDateTime();
    a.preco = r.value(QStringLiteral("PRECO_UNITARIO")).toDouble();
    a.litros = r.value(QStringLiteral("TOTAL_LITROS_AJUSTADO")).toDouble();
    a.total = r.value(QStringLiteral("TOTAL_PAGAR")).toDouble();
    a.ei = r.value(QStringLiteral("ENCERRANTE_ANTERIOR")).toDouble();
    a.ef = r.value(QStringLiteral("ENCERRANTE")).toDouble();
    a.cartao = r.value(QStringLiteral("CARTAO")).toString().trimmed();
    return a;
}

// The day comes from DATA and the time from HORA, whose own date serves only when DATA is missing.
// Without HORA the fueling counts from midnight. With neither, the result is invalid and
// IdadeAtingida turns the fueling down.
QDateTime TAbastecimento::Momento() const
{
    const QDate dia = data.isValid() ? data.date() : hora.date();
    return QDateTime(dia, hora.isValid() ? hora.time() : QTime(0, 0));
}

namespace kv::posto {

// Both tests are strict, so a sale exactly at the limit is still Ok with nothing selected. With a
// limit of 50, 48 in the sale plus 2 selected passes, 48 plus 3 is SelecaoDemais, and 51 already
// in the sale is VendaCheia.
Limite ConferirLimite(int naVenda, int selecionados)
{
    if (naVenda > kMaxAbastecimentos)
        return Limite::VendaCheia;
    if (naVenda + selecionados > kMaxAbastecimentos)
        return Limite::SelecaoDemais;
    return Limite::Ok;
}

// The texts carry the number 50 literally, so a change to kMaxAbastecimentos has to be made here
// too.
QString MensagemLimite(Limite l)
{
    switch (l) {
    case Limite::VendaCheia: return QStringLiteral("Só é permitido a seleção de no máximo 50 abastecimentos!");
    case Limite::SelecaoDemais: return QStringLiteral("Favor selecionar no máximo 50 abastecimentos!");
    case Limite::Ok: break;
    }
    return {};
}

double ValorLote(double preco, double litros)
{
    // In hundredths of a cent first, so 0.125 read as 0.12499999 is still a half.
    const double centesimos = std::round(preco * litros * 10000.0);
    const double centavos = centesimos / 100.0;
    double inteiro = std::floor(centavos);
    const double resto = centavos - inteiro;
    // Half a cent is matched with a tolerance because the subtraction leaves binary noise. An even
    // number of cents stays as it is, an odd one goes up.
    if (std::fabs(resto - 0.5) < 1e-9)
        inteiro += std::fmod(inteiro, 2.0) == 0 ? 0 : 1;
    else if (resto > 0.5)
        inteiro += 1;
    return inteiro / 100.0;
}

// Splits the fuelings, in their order, into coupons that close before the total comes within 100
// of the limit. With a limit of 1000 the mark is 900: values 400, 400 and 200 give one coupon with
// the first two and another with the third. The result holds indexes into fs, so it is valid only
// for that same vector.
std::vector<std::vector<std::size_t>> PartirLote(const std::vector<TAbastecimento>& fs, double validaValorCupom)
{
    std::vector<std::vector<std::size_t>> cupons;
    std::vector<std::size_t> atual;
    double t = 0;
    for (std::size_t i = 0; i < fs.size(); ++i) {
        const double v = ValorLote(fs[i].preco, fs[i].litros);
        t += v;
        // The test for an empty coupon lets a single fueling above the mark through as a coupon of
        // its own, and keeps empty coupons out of the result.
        if (t >= validaValorCupom - 100 && !atual.empty()) {
            cupons.push_back(std::move(atual));
            atual.clear();
            // The fueling that crossed the mark opens the next coupon, so the running total
            // restarts at its value and not at zero.
            t = v;
        }
        atual.push_back(i);
    }
    if (!atual.empty())
        cupons.push_back(std::move(atual));
    return cupons;
}

// Tells whether a fueling has waited long enough to be sold automatically. With a server time of
// 10:05:00 and a wait of five minutes, one from 09:59:59 qualifies and one from 10:00:00 does not
// yet. A fueling dated after dataECF never does.
bool IdadeAtingida(const TAbastecimento& a, const QDate& dataECF, const QDateTime& agoraServidor, const QTime& tempo)
{
    const QDateTime momento = a.Momento();
    if (!momento.isValid() || momento.date() > dataECF)
        return false;
    // Milliseconds are cut from the server time so the comparison works on whole seconds.
    const QDateTime agora(agoraServidor.date(), QTime(agoraServidor.time().hour(), agoraServidor.time().minute(),
                                                      agoraServidor.time().second()));
    // The wait becomes a number of seconds and is taken from a full date and time, so shortly
    // after midnight the limit falls on the day before.
    const QDateTime limite = agora.addSecs(-QTime(0, 0).secsTo(tempo));
    return momento < limite;
}

// Text that is not a valid hh:mm:ss time, including empty text, falls back to five minutes.
QTime LerTempo(const QString& texto)
{
    const QTime t = QTime::fromString(texto.trimmed(), QStringLiteral("hh:mm:ss"));
    return t.isValid() ? t : QTime(0, 5, 0);
}

// Finds a quantity that still reaches the wanted value after R3 has been applied to it. If R3
// keeps three decimals, a value of 10 at price 3 starts at 3.333, worth 9.999; adding the missing
// 0.001 leads to 3.334, worth 10.002. A price of zero or less gives 0 and avoids the division.
double QuantidadePorValor(double valor, double preco)
{
    if (preco <= 0)
        return 0;
    const double a3 = TEntradaItem::R3(valor);
    double qtd = a3 / preco;
    // The cap of 200 rounds ends the loop even when the shortfall does not close. The returned
    // quantity has not been through R3 itself.
    for (int i = 0; i < 200 && preco * TEntradaItem::R3(qtd) < valor; ++i)
        qtd += valor - preco * TEntradaItem::R3(qtd);
    return qtd;
}

// The tax code picks the rate: T takes the ICMS rate, S the ISS rate, and other codes carry 0.
double Aliquota(const QSqlRecord& produto)
{
    const QString stb = produto.value(QStringLiteral("ICMS_STB")).toString().trimmed();
    if (stb == QLatin1String("T"))
        return produto.value(QStringLiteral("ICMS_ALIQ")).toDouble();
    if (stb == QLatin1String("S"))
        return produto.value(QStringLiteral("ISS_ALIQ")).toDouble();
    return 0;
}

// Closes the current sale with one payment for the whole balance. An empty sale counts as success
// because there is nothing to close; false means the limit or the payment stopped it, or
// FinalizaVenda itself returned false.
bool FecharEmDinheiro(TControladorVenda& controlador, bool abastecAuto, const std::function<void()>& renovarDia)
{
    TVenda& v = controlador.Venda();
    if (v.cdsItem->isEmpty())
        return true;
    if (renovarDia)
        renovarDia();
    const TParametrosVenda& par = controlador.Parametros();
    TPagamento& pag = controlador.Pagamento();
    // Discount, surcharge and change are cleared before Recalcular, so amounts left from an
    // earlier entry are not in the sale when the balance is worked out.
    v.FDesconto = 0;
    v.FAcrescimo = 0;
    v.vTroco = 0;
    pag.Recalcular();
    if (!pag.LimiteAtendido(controlador.NaoFiscal(), par.NAOMIL, par.ValidaValorCupom)) {
        TExec::ShowMess(TPagamento::MensagemLimite(par.ValidaValorCupom), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        return false;
    }
    pag.EfetuaPagamento(QStringLiteral("1"), pag.FSaldo, 0, 0, pag.FSaldo);
    // FinalizaVenda is reached only when the second calculation answers Fechar; any other result
    // leaves the sale unfinished.
    if (pag.Recalcular() != TPagamento::Resultado::Fechar)
        return false;
    return FinalizaVenda(controlador, abastecAuto);
}

} // namespace kv::posto

// Returns this station's pending claims. An empty card means no card filter, and abaixoDe is a
// strict bound, so a total equal to it is left out.
std::vector<TAbastecimento> TCupomAbastecimento::Selecionados(const QString& cartao, std::optional<double> abaixoDe)
{
    QString sql = QStringLiteral("select %1 from BICOSABAST where CUPOM_SN = 1 and TERMINAL = :t and %2").arg(kColunas, kPendente);
    kv::db::Params p{{QStringLiteral("t"), terminal_}};
    if (!cartao.isEmpty()) {
        sql += QStringLiteral(" and CARTAO = :cartao");
        p.insert(QStringLiteral("cartao"), cartao);
    }
    if (abaixoDe) {
        sql += QStringLiteral(" and TOTAL_PAGAR < :total");
        p.insert(QStringLiteral("total"), *abaixoDe);
    }
    return ler(loja_.rows(sql + QStringLiteral(" order by ID"), p));
}

// With nothing selected the sum is null and reads as 0.
double TCupomAbastecimento::TotalSelecionado()
{
    return loja_.scalar(QStringLiteral("select sum(TOTAL_PAGAR) from BICOSABAST where CUPOM_SN = 1 and TERMINAL = :t and %1")
                            .arg(kPendente),
                        {{QStringLiteral("t"), terminal_}})
        .toDouble();
}

std::optional<TCupomAbastecimento::TVendedorCartao> TCupomAbastecimento::VendedorDoCartao(const QString& cartao)
{
    const auto rs = loja_.rows(QStringLiteral("select v.ID, v.NOME, v.SENHA from VENDEDOR v join CARTAO_ID c on "
                                              "c.ID_VENDEDOR = v.ID where c.IDENTFID = :cartao"),
                               {{QStringLiteral("cartao"), cartao}});
    if (rs.empty())
        return std::nullopt;
    return TVendedorCartao{rs.front().value(0).toInt(), rs.front().value(1).toString(), rs.front().value(2).toString()};
}

std::vector<QSqlRecord> TCupomAbastecimento::Lista(const TFiltroPosto& filtro)
{
    kv::db::Params p;
    // Sql fills p with the bindings of its condition, so it has to run before the query. Its text
    // lands right after "where" and must be a complete condition.
    const QString onde = filtro.Sql(p);
    return loja_.rows(QStringLiteral("select ID, NRBICO, DATA, HORA, PRECO_UNITARIO, TOTAL_LITROS_AJUSTADO, TOTAL_PAGAR, "
                                     "ENCERRANTE_ANTERIOR, ENCERRANTE, CARTAO, CUPOM, CUPOM_SN, TERMINAL "
                                     "from BICOSABAST where ") +
                          onde + QStringLiteral(" order by ID desc"),
                      p);
}

void TCupomAbastecimento::AbrirPendentes(kv::DataSet& abastecimentos)
{
    abastecimentos.open(loja_, QStringLiteral("select * from BICOSABAST where (CUPOM is null or CUPOM = '') order by ID desc"));
}

// Returned as a QVariant so the caller can tell a reading that is null from one that is 0.
QVariant TCupomAbastecimento::EncerranteInicial(const QString& nrbico, int idCaixa)
{
    return loja_.scalar(QStringLiteral("select EI from CAIXA_BICOS where NRBICO = :b and ID_CAIXA = :c"),
                        {{QStringLiteral("b"), nrbico}, {QStringLiteral("c"), idCaixa}});
}

// Only the first nozzle row of the till, by ID, is looked at. A till without nozzle rows also
// answers true.
bool TCupomAbastecimento::BicosCaixaSemFinal(int idCaixa)
{
    const auto rs = loja_.rows(QStringLiteral("select EF from CAIXA_BICOS where ID_CAIXA = :c order by ID"),
                               {{QStringLiteral("c"), idCaixa}});
    return rs.empty() || rs.front().value(0).isNull() || rs.front().value(0).toString().isEmpty();
}

// Stops at the first blocked nozzle and returns its number; an empty string means none of them is
// blocked.
QString TCupomAbastecimento::BicoBloqueado(const std::vector<TAbastecimento>& fs)
{
    for (const TAbastecimento& a : fs) {
        const QString flag = loja_.scalar(QStringLiteral("select FLAG_BLOQ from BICOS where NRBICO = :b"),
                                          {{QStringLiteral("b"), a.nrbico}})
                                 .toString()
                                 .trimmed();
        if (flag == QLatin1String("S"))
            return a.nrbico;
    }
    return {};
}

std::vector<TAbastecimento> TCupomAbastecimento::Pendentes(const QString& bico, bool automatico, const QDate& dataECF,
                                                           const QDateTime& agoraServidor, const QTime& tempo,
                                                           double validaValorCupom)
{
    // Another station's ticked fuelings are its customer's: not ours to sell.
    QString sql = QStringLiteral("select %1 from BICOSABAST where %2 and (coalesce(CUPOM_SN, 0) = 0 or TERMINAL = :t)")
                      .arg(kColunas, kPendente);
    kv::db::Params p{{QStringLiteral("t"), terminal_}};
    if (!bico.trimmed().isEmpty()) {
        sql += QStringLiteral(" and NRBICO = :b");
        p.insert(QStringLiteral("b"), bico.trimmed());
    }
    if (automatico) {
        // Comparing with midnight of the following day keeps fuelings from any hour of dataECF.
        // The total must stay under the limit less 1: for 1000, below 999.
        sql += QStringLiteral(" and DATA < :ate and TOTAL_PAGAR < :lim");
        p.insert(QStringLiteral("ate"), QDateTime(dataECF.addDays(1), QTime(0, 0)));
        p.insert(QStringLiteral("lim"), validaValorCupom - 1);
    }
    std::vector<TAbastecimento> v = ler(loja_.rows(sql + QStringLiteral(" order by ID"), p));
    // The waiting time is checked here and not in the SQL because the moment is put together from
    // two columns by Momento.
    if (automatico)
        std::erase_if(v, [&](const TAbastecimento& a) { return !kv::posto::IdadeAtingida(a, dataECF, agoraServidor, tempo); });
    return v;
}

void TCupomAbastecimento::LiberarReservas()
{
    kv::db::Transaction tr(loja_);
    const kv::db::Params p{{QStringLiteral("t"), terminal_}};
    // The history table goes first because its subquery finds the ids through the marks in
    // BICOSABAST; once the second update has cleared those, it would match nothing. TERMINAL keeps
    // its value in both updates.
    loja_.execute(QStringLiteral("update BICOSABASTHIST set CUPOM_SN = 0 where CUPOM_SN = 1 and ID in (select ID from "
                                 "BICOSABAST where CUPOM_SN = 1 and TERMINAL = :t and %1)")
                      .arg(kPendente),
                  p);
    loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0 where CUPOM_SN = 1 and TERMINAL = :t and %1").arg(kPendente), p);
    tr.commit();
}

// Unlike LiberarReservas, this also clears TERMINAL, takes any non-zero CUPOM_SN and does not ask
// whether the fueling is still pending. The history table is not touched.
void TCupomAbastecimento::LiberarSelecoes()
{
    loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0, TERMINAL = null where CUPOM_SN <> 0 and TERMINAL = :t"),
                  {{QStringLiteral("t"), terminal_}});
}

// The check and the claim are a single update, so when two stations go for the same fueling only
// one changes a row and gets true. A fueling already marked, even by this station, gives false.
bool TCupomAbastecimento::Marcar(int id)
{
    return loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 1, TERMINAL = :t where ID = :id and "
                                        "coalesce(CUPOM_SN, 0) = 0 and %1")
                             .arg(kPendente),
                         {{QStringLiteral("t"), terminal_}, {QStringLiteral("id"), id}}) == 1;
}

// The station condition means a claim held elsewhere stays in place; in that case the call changes
// nothing.
void TCupomAbastecimento::Soltar(int id)
{
    loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0, TERMINAL = null where ID = :id and CUPOM_SN <> 0 "
                                 "and TERMINAL = :t"),
                  {{QStringLiteral("id"), id}, {QStringLiteral("t"), terminal_}});
}

// CUPOM receives the fueling's own ID as text, which is enough to take it off the pending list.
// Both tables change in one transaction so the history cannot disagree with the live row.
void TCupomAbastecimento::MarcarVendido(int id, int idCaixa)
{
    kv::db::Transaction tr(loja_);
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
        kv::db::RowStatement(QLatin1String(t))
            .set(QStringLiteral("CUPOM"), QString::number(id))
            .set(QStringLiteral("ID_CAIXA"), idCaixa)
            .where(QStringLiteral("ID"), id)
            .update(loja_);
    tr.commit();
}

// Clears the final readings of one till and day; BicosCaixaSemFinal treats a null EF as still
// open.
void TCupomAbastecimento::ReabrirBicosCaixa(int idCaixa, const QDate& data)
{
    loja_.execute(QStringLiteral("update CAIXA_BICOS set EF = null where ID_CAIXA = :c and DATA = :d and EF is not null"),
                  {{QStringLiteral("c"), idCaixa}, {QStringLiteral("d"), data}});
}

// An unknown nozzle, or one without a product, gives an empty record whose fields read as 0 or
// empty text, so the caller should test it before filling an item.
QSqlRecord TCupomAbastecimento::ProdutoDoBico(const QString& nrbico)
{
    const auto rs = loja_.rows(QStringLiteral("select p.* from PRODUTOS p join BICOS b on b.CODIGO = p.ID where b.NRBICO = :b"),
                               {{QStringLiteral("b"), nrbico.trimmed()}});
    return rs.empty() ? QSqlRecord() : rs.front();
}

// The nozzle number is matched without regard to case, while ProdutoDoBico compares it as stored.
QSqlRecord TCupomAbastecimento::Bico(const QString& nrbico)
{
    const auto rs = loja_.rows(QStringLiteral("select * from BICOS where upper(NRBICO) = upper(:b)"),
                               {{QStringLiteral("b"), nrbico.trimmed()}});
    return rs.empty() ? QSqlRecord() : rs.front();
}

// Appends one sale item and fills it from the fueling, its product and its nozzle; it does not
// post the row. Price, litres and readings come from the fueling, descriptive and tax fields from
// the product. Only a batch item gets a discount: 20 litres at 5.00 with 2 percent carry a
// DESCONTO of 2.00.
void TCupomAbastecimento::PreencherItem(kv::DataSet& item, const TAbastecimento& a, const QSqlRecord& produto,
                                        const QSqlRecord& bico, const TDadosItem& d)
{
    const auto pr = [&](const char* c) { return produto.value(QString::fromLatin1(c)); };
    const auto set = [&](const char* c, const QVariant& v) { item.setValue(QString::fromLatin1(c), v); };
    item.append();
    set("ID", pr("ID").toInt());
    for (const char* c : {"EAN", "NCM", "DESCRICAO", "UNIDADE", "COD_SAC"})
        set(c, pr(c).toString());
    set("VL_CUSTO", pr("VALOR_CUSTO").toDouble());
    set("ID_DEPOSITO", d.deposito);
    if (d.automatico && pr("TIPO").toString().trimmed() == QLatin1String("8"))
        set("FLAG_COZINHA", QStringLiteral("S"));
    set("VALOR", a.preco);
    set("QTD", a.litros);
    // The total stored with the fueling is used, since price times litres may differ from it by a
    // fraction. Rounding to four decimals drops binary noise.
    const double total = std::round(a.total * 10000.0) / 10000.0;
    set("VL_TOTAL_PROD", total);
    set("VALOR_LIQ", total);
    set("DESCONTO", d.lote && d.descontoAuto > 0 ? a.preco * a.litros * d.descontoAuto / 100.0 : 0.0);
    set("ACRESCIMO", 0.0);
    set("STB", pr("ICMS_STB").toString().left(1));
    set("ALIQUOTA", kv::posto::Aliquota(produto));
    set("IAT", pr("ICMS_IAT").toString());
    set("IPPT", pr("ICMS_IPPT").toString());
    set("ID_VENDEDOR", d.idVendedor);
    set("CANCELADO", QStringLiteral("N"));
    set("ID_CAIXA", d.idCaixa);
    set("TANQUE", bico.value(QStringLiteral("NRTANQUE")).toString());
    set("BOMBA", bico.value(QStringLiteral("NRBOMBA")).toString());
    set("BICO", a.nrbico);
    set("EI", a.ei);
    set("EF", a.ef);
    set("IDF_VENDEDOR", a.cartao.left(50));
    set("DATA_ABAST", a.data.isValid() ? QVariant(a.data.date()) : QVariant());
    set("SEQ_ABAST", QString::number(a.id));
    // Stock before and after the item, worked out from the product record passed in: 1000 in stock
    // and 30 litres give 1000 and 970. Several items filled from the same record would all start
    // at the same figure.
    if (d.lote || d.automatico) {
        const double estoque = pr("ESTOQUE").toDouble();
        set("QTD_I", estoque);
        set("QTD_F", estoque - a.litros);
    }
}
