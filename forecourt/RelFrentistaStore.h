#pragma once
// Sales per attendant over a period: fuel delivered through the attendant's
// cards (calibrations left out) and shop goods rung up in the attendant's
// name, one row per fueling or item; the summary adds them per attendant
// and product. Every value is bound; the time window is applied here, so
// no engine's date arithmetic enters the statements.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <optional>
#include <vector>

namespace kv::db {
class Connection;
}

struct TFiltroRelFrentista {
    QDate d1, d2;                       // both included
    std::optional<QDateTime> h1, h2;    // window: fuelings by date and time, items by coupon time
    std::optional<int> caixa;
    QList<int> vendedores;              // empty: everyone, and sales without attendant
};

struct TLinhaRelFrentista {
    bool combustivel = true;
    QString NOME;       // empty: no known attendant
    qint64 ID = 0;      // fueling ID or coupon number
    QString NRBICO;     // nozzle, or the coupon number of a shop item
    QString DESCRICAO;
    QDate DATA;
    QDateTime HORA;
    double PRECO_UNITARIO = 0;
    double TOTAL_LITROS = 0;   // litres or quantity
    double TOTALBRUTO = 0;     // fueling: TOTAL_PAGAR; item: net value
    double TOTAL_PAGAR = 0;    // net value
    double BRUTO_RESUMO = 0;   // gross in the summary: item quantity x unit price
};

struct TResumoRelFrentista {
    QString NOME, DESCRICAO;
    double litros = 0, bruto = 0, liquido = 0;
};

class TRelFrentistaStore {
public:
    explicit TRelFrentistaStore(kv::db::Connection& c) : c_(c) {}

    // Every attendant's name (active or not), by name.
    QStringList Frentistas();
    // IDs of the attendants with these names, in the order given.
    QList<int> IdsPorNome(const QStringList& nomes);

    // Detailed rows, by attendant name, date and time.
    std::vector<TLinhaRelFrentista> Linhas(const TFiltroRelFrentista& f);
    // Per attendant and product, by name then product.
    static std::vector<TResumoRelFrentista> Resumo(const std::vector<TLinhaRelFrentista>& linhas);

private:
    kv::db::Connection& c_;
};
