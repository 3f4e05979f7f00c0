/*
 * Writes one filter twice, as readable text and as a where clause with parameters. Both must
 * narrow alike: a nozzle returns early and leaves card and value range unused.
 */
#include "forecourt/FiltroPosto.h"

#include <QRegularExpression>

// Six decimals are always written first, so the trailing zeros removed are decimals: 12.5 gives
// "12.5" and 100 stays "100".
QString TFiltroPosto::Numero(double v) { return QString::number(v, 'f', 6).remove(QRegularExpression(QStringLiteral("\\.?0+$"))); }

QString TFiltroPosto::Texto() const
{
    QString t = TextoPendente();
    if (!bico.isEmpty())
        return QStringLiteral("nrbico='%1' and ").arg(QString(bico).replace(QLatin1Char('\''), QStringLiteral("''"))) + t;
    if (porCartao)
        t += QStringLiteral(" and coalesce(cartao,'')='%1'").arg(QString(cartao).replace(QLatin1Char('\''), QStringLiteral("''")));
    if (FaixaValor())
        t += QStringLiteral(" and TOTAL_PAGAR between %1 and %2").arg(Numero(v1), Numero(v2));
    return t;
}

QString TFiltroPosto::Sql(kv::db::Params& p) const
{
    // Written so the CUPOM index serves it.
    QString w = QStringLiteral("(CUPOM is null or CUPOM = '')");
    if (!bico.isEmpty()) {
        p.insert(QStringLiteral("f_bico"), bico);
        return w + QStringLiteral(" and NRBICO = :f_bico");
    }
    // With porCartao set and an empty card, this keeps the fuelings that have no card.
    if (porCartao) {
        p.insert(QStringLiteral("f_cartao"), cartao);
        w += QStringLiteral(" and coalesce(CARTAO, '') = :f_cartao");
    }
    if (FaixaValor()) {
        p.insert(QStringLiteral("f_v1"), v1);
        p.insert(QStringLiteral("f_v2"), v2);
        w += QStringLiteral(" and TOTAL_PAGAR between :f_v1 and :f_v2");
    }
    return w;
}
