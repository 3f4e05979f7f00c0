/*
 * Takes back a sale in progress: items are marked cancelled in memory, and their fuelings are
 * freed in BICOSABAST and BICOSABASTHIST. Cancelling one item and giving up the whole sale both
 * reach the same update through Liberar, which runs inside a transaction already opened by its
 * caller. LiberarAbastecimentoDoCupom goes straight to that update for a closed coupon, without
 * the warnings. The coupon number FCupom and the station's serial together tell this sale's own
 * stored items from those of other coupons.
 */
#include "sale/CancelamentoVenda.h"

#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "sale/Venda.h"

#include <limits>

namespace {
const QString F_CANCELADO = QStringLiteral("CANCELADO");
const QString F_SEQ = QStringLiteral("SEQ_ABAST");

// Releases fueling `id` in both fuelings tables unless a live item of
// another coupon than (coo, serial) carries it; `filtro` narrows the rows
// further. Rows changed.
int soltarAbastecimento(kv::db::Connection& loja, int id, int coo, const QString& serial, const QString& filtro = {})
{
    // The id is bound twice because ID is compared as a number and SEQ_ABAST as text.
    const kv::db::Params p{{"id", id}, {"seq", QString::number(id)}, {"coo", coo}, {"serial", serial}};
    // `filtro` is joined in as SQL text, so it must be a fixed string; it may use the parameters
    // bound above. A null CANCELADO counts as live, and an 'S' on either the item or its coupon
    // stops that item from holding the fueling.
    const QString onde = QStringLiteral("where ID = :id ") + filtro +
                         QStringLiteral(
                             " and not exists (select 1 from CF_CUPOM_ITEM i join CF_CUPOM c on c.COO = i.COO and "
                             "c.SERIAL = i.SERIAL where i.SEQ_ABAST = :seq and coalesce(i.CANCELADO, 'N') <> 'S' and "
                             "coalesce(c.CANCELADO, 'N') <> 'S' and not (i.COO = :coo and i.SERIAL = :serial))");
    int n = 0;
    // Besides the coupon link, the sale's price changes are undone: with TOTAL_PAGAR 100 and
    // TOTAL_LIQUIDO 95, the net total goes back to 100. A fueling present in both tables counts as
    // 2 in the result.
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
        n += loja.execute(QStringLiteral("update %1 set CUPOM = null, CUPOM_SN = 0, DESCONTO = null, ACRESCIMO = null, "
                                         "TOTAL_LIQUIDO = TOTAL_PAGAR, PRECO_UNITARIO = PRECO_UNITARIO_A ")
                                  .arg(QLatin1String(t)) +
                              onde,
                          p);
    return n;
}
} // namespace

// After trimming, accepts only the form the number itself prints as: "42" gives 42, while "042",
// "+42" and "0" give nullopt. Parsing in 64 bits lets 3000000000 be read and then refused by the
// int limit.
std::optional<int> TCancelamentoVenda::IdAbastecimento(const QString& seqAbast)
{
    const QString t = seqAbast.trimmed();
    if (t.isEmpty() || t.size() > 10)
        return std::nullopt;
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    if (!ok || v < 1 || v > std::numeric_limits<int>::max() || QString::number(v) != t)
        return std::nullopt;
    return int(v);
}

// An empty number means the item has no fueling and passes silently. A malformed one warns without
// throwing, so the caller's cancellation still goes ahead.
void TCancelamentoVenda::Liberar(const QString& seqAbast)
{
    if (seqAbast.trimmed().isEmpty())
        return;
    const std::optional<int> id = IdAbastecimento(seqAbast);
    if (!id) {
        if (OnAviso)
            OnAviso(QStringLiteral("Abastecimento inválido no item (%1): não foi liberado.").arg(seqAbast.trimmed()));
        return;
    }
    // Only a fueling taken by a sale, and by no live item of another coupon.
    const int liberados =
        soltarAbastecimento(loja_, *id, venda_.FCupom, serial_, QStringLiteral("and CUPOM = :seq"));
    if (liberados > 0 || !OnAviso)
        return;
    // Nothing changed: fine when it is already pending (released before).
    const auto linhas = loja_.rows(QStringLiteral("select CUPOM from BICOSABAST where ID = :id"), {{"id", *id}});
    if (linhas.empty() || linhas.front().value(0).toString().trimmed().isEmpty())
        return;
    OnAviso(QStringLiteral("O abastecimento %1 não pertence a esta venda e não foi liberado.").arg(*id));
}

// Has no CUPOM filter: unlike Liberar, it releases the row whatever CUPOM holds, and returns 0
// instead of warning when nothing changed.
int TCancelamentoVenda::LiberarAbastecimentoDoCupom(kv::db::Connection& loja, int id, int coo, const QString& serial)
{
    return soltarAbastecimento(loja, id, coo, serial);
}

TCancelamentoVenda::ResultadoItem TCancelamentoVenda::CancelarItem()
{
    kv::DataSet& ds = *venda_.cdsItem;
    if (ds.isEmpty() || ds.recNo() < 0)
        return ResultadoItem::SemItem;
    if (ds.asString(F_CANCELADO) == QLatin1String("S"))
        return ResultadoItem::JaCancelado;
    const QString seq = ds.asString(F_SEQ);
    // The mark stays in edit state until the store has committed, so a failed release can still be
    // dropped with cancel() and memory keeps matching the store.
    ds.edit();
    ds.setValue(F_CANCELADO, QStringLiteral("S"));
    try {
        kv::db::Transaction tr(loja_);
        Liberar(seq);
        tr.commit();
    } catch (...) {
        // The fueling stays taken, so the item stays live.
        ds.cancel();
        throw;
    }
    ds.post();
    return ResultadoItem::Cancelado;
}

void TCancelamentoVenda::LiberarAbastecimentos()
{
    kv::db::Transaction tr(loja_);
    liberarAbastecimentos();
    tr.commit();
}

void TCancelamentoVenda::Desistir()
{
    kv::db::Transaction tr(loja_);
    // Must run before the key below is built, because it may fill in FCupom from the item rows.
    liberarAbastecimentos();
    // A coupon row with no items is a sale that never closed: it ends
    // cancelled, so no list or report takes it for a sale of nothing.
    const kv::db::Params chave{{QStringLiteral("coo"), venda_.FCupom}, {QStringLiteral("serial"), serial_}};
    if (venda_.FCupom > 0
        && !loja_.scalar(QStringLiteral("select COO from CF_CUPOM_ITEM where COO = :coo and SERIAL = :serial"), chave)
                .isValid())
        loja_.execute(QStringLiteral("update CF_CUPOM set CANCELADO = 'S' where COO = :coo and SERIAL = :serial"),
                      chave);
    tr.commit();
}

void TCancelamentoVenda::liberarAbastecimentos()
{
    // When the sale has no coupon number yet, it is taken from the current item, or from row 0 if
    // recNo is negative. The query in the loop needs it to recognise items already stored under
    // this coupon.
    if (venda_.FCupom < 1 && !venda_.cdsItem->isEmpty())
        venda_.FCupom = venda_.cdsItem->value(qMax(0, venda_.cdsItem->recNo()), QStringLiteral("CUPOM")).toInt();
    const kv::DataSet& ds = *venda_.cdsItem;
    for (int i = 0; i < ds.recordCount(); ++i) {
        const QString seq = ds.value(i, F_SEQ).toString();
        if (seq.trimmed().isEmpty())
            continue;
        // Fuelings already written as items of this coupon stay taken.
        const QVariant salvo = loja_.scalar(QStringLiteral("select COO from CF_CUPOM_ITEM where SEQ_ABAST = :seq and COO = :coo "
                                                           "and SERIAL = :serial"),
                                            {{"seq", seq.trimmed()}, {"coo", venda_.FCupom}, {"serial", serial_}});
        if (salvo.isValid())
            continue;
        Liberar(seq);
    }
}

QStringList TCancelamentoVenda::PagamentosEletronicos() const
{
    QStringList r;
    const auto somar = [](const kv::DataSet* ds, const QString& campo) {
        double s = 0;
        if (ds)
            for (int i = 0; i < ds->recordCount(); ++i)
                s += ds->value(i, campo).toDouble();
        return s;
    };
    const double cartao = somar(venda_.cdsBandeiras, QStringLiteral("Valor"));
    const double carteira = somar(venda_.cdsCarteiras, QStringLiteral("Valor"));
    const QString mascara = QStringLiteral("###,###,##0.00");
    // The line depends on there being rows, not on their sum. Card rows of 30 and 20 give a single
    // line with 50.
    if (venda_.cdsBandeiras && !venda_.cdsBandeiras->isEmpty())
        r << QStringLiteral("Cartão R$ ") + kv::formatFloat(mascara, cartao);
    if (venda_.cdsCarteiras && !venda_.cdsCarteiras->isEmpty())
        r << QStringLiteral("Carteira digital/Pix R$ ") + kv::formatFloat(mascara, carteira);
    return r;
}
