/*
 * Turns a missing or null serial into a non-null empty text.
 */
#include "payment/ServicosPagamento.h"

#include "core/ValoresEstacao.h"

QString TServicosPagamento::Serie() const
{
    return !valores || valores->FSerie.isNull() ? QStringLiteral("") : valores->FSerie;
}
