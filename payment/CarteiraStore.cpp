/*
 * Turns rows of the wallet table into TLinhaCarteira values and writes follow-up state back to
 * them. The three public reads go through Ler, which adds the station condition and the order,
 * while both updates take their key from linha. A caller reads a row, acts on it at the provider
 * and hands the same value back, so its coupon and payment id must be unchanged by then.
 */
#include "payment/CarteiraStore.h"

#include "platform/Clock.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QSqlRecord>

namespace {
const QString kTabela = S("CF_CARTEIRAS_FPG");
} // namespace

// filtro is joined into the SQL as text, so it has to be a fixed condition; what varies goes
// through valor, bound as :v. The fields below are read by position and must keep the order of the
// select list.
std::vector<TLinhaCarteira> TCarteiraStore::Ler(const QString& filtro, const QVariant& valor)
{
    kv::db::Params p{{S("serial"), serial_}};
    // An invalid QVariant means the filter has no :v, as in Pendentes, and the parameter is then
    // left out.
    if (valor.isValid())
        p.insert(S("v"), valor);
    std::vector<TLinhaCarteira> r;
    for (const QSqlRecord& q :
         loja_.rows(S("select COO, SERIAL, NOME_CARTEIRA, ID_VENDA, VALOR, ENDTOEND, IDDEV, PENDENTE, TIPO_PEND, "
                      "CANCELADO from CF_CARTEIRAS_FPG where SERIAL = :serial and ") +
                        filtro + S(" order by ID"),
                    p)) {
        TLinhaCarteira l;
        l.coo = q.value(0).toInt();
        l.serial = q.value(1).toString();
        l.nome = q.value(2).toString();
        l.idVenda = q.value(3).toString();
        l.valor = q.value(4).toDouble();
        l.endToEnd = q.value(5).toString();
        l.idDev = q.value(6).toString();
        l.pendente = q.value(7).toString();
        l.tipoPend = q.value(8).toString();
        l.cancelado = q.value(9).toString();
        r.push_back(l);
    }
    return r;
}

std::optional<TLinhaCarteira> TCarteiraStore::Primeira(const QString& idVenda)
{
    auto r = Ler(S("ID_VENDA = :v"), idVenda);
    if (r.empty())
        return std::nullopt;
    return r.front();
}

std::vector<TLinhaCarteira> TCarteiraStore::Pendentes() { return Ler(S("PENDENTE = 'S'"), {}); }

std::vector<TLinhaCarteira> TCarteiraStore::DoCupom(int coo) { return Ler(S("COO = :v"), coo); }

namespace {
// CANCELADO 'N' is part of the key, so an update that sets it to 'S' closes the row to later ones:
// a second MarcarCancelado matches nothing and returns false.
kv::db::RowStatement& linha(kv::db::RowStatement& st, const TLinhaCarteira& l, const QString& serial)
{
    return st.where(S("COO"), l.coo).where(S("CANCELADO"), S("N")).where(S("SERIAL"), serial).where(S("ID_VENDA"), l.idVenda);
}
} // namespace

// PENDENTE stays as it was. To change both, DefinirPendencia has to run first, or do it alone
// through its cancelado argument, because it no longer finds the row after this.
bool TCarteiraStore::MarcarCancelado(const TLinhaCarteira& l, const QString& idDev)
{
    kv::db::RowStatement st(kTabela);
    st.set(S("CANCELADO"), S("S")).set(S("IDDEV"), idDev);
    return linha(st, l, serial_).update(loja_) > 0;
}

bool TCarteiraStore::DefinirPendencia(const TLinhaCarteira& l, const QString& pendente, const QString& tipoPend,
                                      const QString& cancelado)
{
    kv::db::RowStatement st(kTabela);
    st.set(S("PENDENTE"), pendente).set(S("TIPO_PEND"), tipoPend);
    if (!cancelado.isEmpty())
        st.set(S("CANCELADO"), cancelado);
    return linha(st, l, serial_).update(loja_) > 0;
}

// The row starts not cancelled and pending, which is what lets Pendentes return it and linha match
// it later.
void TCarteiraStore::InserirPendente(int coo, const QString& nome, const QString& idVenda, double valor,
                                     const QString& tipoPend, int empresa)
{
    kv::db::RowStatement st(kTabela);
    st.set(S("COO"), coo)
        .set(S("SERIAL"), serial_)
        .set(S("NOME_CARTEIRA"), nome)
        .set(S("ID_VENDA"), idVenda)
        .set(S("TIPO_PG"), S("Carteira Digital"))
        .set(S("DTHORA"), kv::clock().now())
        .set(S("VALOR"), valor)
        .set(S("PENDENTE"), S("S"))
        .set(S("TIPO_PEND"), tipoPend)
        .set(S("CANCELADO"), S("N"))
        .set(S("ID_CONTRIBUINTE"), empresa);
    st.insert(loja_);
}
