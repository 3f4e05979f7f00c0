/*
 * Two read-through table models show a till's nozzle rows and tank rows, both loaded through
 * TLeiturasPosto into linhas_ and formatted on demand in data(). The nozzle grid can be loaded
 * again with Recarregar() and takes edits in column 2 alone, where setData() checks the number,
 * keeps it in the row, writes it and signals the view. The tank grid loads once, in its
 * constructor, and has no edit path.
 */
#include "backoffice/GradeEncerrantes.h"

#include "platform/BrNumbers.h"

#include <cmath>

namespace {
QString tres(double v)
{
    return kv::formatFloat(QStringLiteral("###,###,###0.000"), v);
}
} // namespace

TGradeEncerrantes::TGradeEncerrantes(kv::db::Connection& c, int empresa, int idCaixa, QObject* parent)
    : QAbstractTableModel(parent)
    , leituras_(c, empresa)
    , idCaixa_(idCaixa)
{
    Recarregar();
}

void TGradeEncerrantes::Recarregar()
{
    // The row count may change with the load, so the assignment stays between the two reset calls;
    // views drop their old indexes there.
    beginResetModel();
    linhas_ = leituras_.LinhasBicos(idCaixa_);
    endResetModel();
}

QVariant TGradeEncerrantes::data(const QModelIndex& i, int role) const
{
    if (!i.isValid() || i.row() >= rowCount())
        return {};
    const TLinhaBico& b = linhas_[std::size_t(i.row())];
    // The editor starts from plain floatToStrBr text, the counterpart of the strToFloatBr in
    // setData(), not from the grouped display text.
    if (role == Qt::EditRole && i.column() == 2)
        return kv::floatToStrBr(b.EF);
    if (role != Qt::DisplayRole)
        return {};
    const double giro = b.EF - b.EI;
    switch (i.column()) {
    case 0: return b.NRBICO;
    case 1: return tres(b.EI);
    case 2: return tres(b.EF);
    case 3: return tres(b.AFERICAO);
    case 4: return tres(b.PRECO);
    case 5: return tres(b.VENDAS);
    case 6: return kv::formatMoney(b.VENDASVALOR);
    // Litres turned less litres accounted for: EI 1000, EF 1150, VENDAS 140 and AFERICAO 5 give
    // 150 - 145 = 5. While EF is not above EI, as before it is typed, 0 is shown instead of a
    // large negative.
    case 7: return tres(giro <= 0 ? 0 : giro - (b.VENDAS + b.AFERICAO));
    default: return {};
    }
}

QVariant TGradeEncerrantes::headerData(int s, Qt::Orientation o, int role) const
{
    static const char* const titulos[] = {"Bico",         "Encerrante Inicial", "Encerrante Final", "Aferição",
                                          "Preço",        "Vendas em LT",       "Vendas em R$",     "Dif. Cupom"};
    if (o != Qt::Horizontal || role != Qt::DisplayRole || s < 0 || s >= 8)
        return {};
    return QString::fromUtf8(titulos[s]);
}

Qt::ItemFlags TGradeEncerrantes::flags(const QModelIndex& i) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(i);
    if (i.column() == 2)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TGradeEncerrantes::setData(const QModelIndex& i, const QVariant& v, int role)
{
    if (role != Qt::EditRole || i.column() != 2 || i.row() >= rowCount())
        return false;
    bool ok = false;
    const double ef = kv::strToFloatBr(v.toString(), &ok);
    // A refused value leaves the row and the database as they were; zero is accepted.
    if (!ok || !std::isfinite(ef) || ef < 0)
        return false;
    TLinhaBico& b = linhas_[std::size_t(i.row())];
    b.EF = ef;
    leituras_.GravarEncerrantes(b);
    // The whole row is signalled because column 7 is computed from EF.
    emit dataChanged(index(i.row(), 0), index(i.row(), columnCount() - 1));
    return true;
}

TGradeTanques::TGradeTanques(kv::db::Connection& c, int empresa, int idCaixa, QObject* parent)
    : QAbstractTableModel(parent)
    , linhas_(TLeiturasPosto(c, empresa).LinhasTanques(idCaixa))
{
}

QVariant TGradeTanques::data(const QModelIndex& i, int role) const
{
    if (!i.isValid() || i.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const TLinhaTanque& t = linhas_[std::size_t(i.row())];
    switch (i.column()) {
    case 0: return t.NRTANQUE;
    case 1: return tres(t.QTD_A);
    case 2: return tres(t.ENTRADA);
    case 3: return tres(t.VENDAS);
    case 4: return kv::formatMoney(t.VENDASVALOR);
    case 5: return tres(t.QTD_F);
    case 6: return tres(t.QTD_FISICO);
    case 7: return tres(t.PERDAS);
    default: return {};
    }
}

QVariant TGradeTanques::headerData(int s, Qt::Orientation o, int role) const
{
    static const char* const titulos[] = {"Tanque",       "Leitura Inicial", "Entradas", "Vendas em LT",
                                          "Vendas em R$", "Leitura Final",   "Medição",  "Perdas"};
    if (o != Qt::Horizontal || role != Qt::DisplayRole || s < 0 || s >= 8)
        return {};
    return QString::fromUtf8(titulos[s]);
}
