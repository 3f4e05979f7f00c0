#pragma once
// The forecourt grid's filter: the pending fuelings, narrowed to one nozzle,
// to one attendant's card and to a value range. The statement's values are
// parameters; Texto() is the readable form the screen shows and compares.
#include "platform/DatabaseFwd.h"

#include <QString>

struct TFiltroPosto {
    QString bico;   // nozzle ("001"); empty: every nozzle
    QString cartao; // attendant card IDENTFID; empty: any
    bool porCartao = false; // an attendant was chosen (even one without a card)
    double v1 = 0, v2 = 0;  // value range; used only when both are above 0

    // Only the pending filter, nothing narrower.
    bool Pendente() const { return bico.isEmpty() && !porCartao && !FaixaValor(); }
    bool FaixaValor() const { return v1 > 0 && v2 > 0; }

    // "coalesce(CUPOM,'')=''" and what narrows it, as the operator reads it.
    QString Texto() const;
    // The where clause of BICOSABAST with its parameters added to p.
    QString Sql(kv::db::Params& p) const;

    static QString TextoPendente() { return QStringLiteral("coalesce(CUPOM,'')=''"); }
    // A plain number with "." as decimal separator and no grouping.
    static QString Numero(double v);
};
