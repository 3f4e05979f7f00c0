#pragma once
// The nozzle rows of the till on the totalizer page: "Bico", "Encerrante
// Inicial", "Encerrante Final" (the only column typed), "Aferição",
// "Preço", "Vendas em LT", "Vendas em R$" and "Dif. Cupom". A typed final
// reading is written at once.
#include "backoffice/LeiturasPosto.h"

#include <QAbstractTableModel>

class TGradeEncerrantes : public QAbstractTableModel {
    Q_OBJECT
public:
    TGradeEncerrantes(kv::db::Connection& c, int empresa, int idCaixa, QObject* parent = nullptr);

    void Recarregar();

    int rowCount(const QModelIndex& = {}) const override { return int(linhas_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 8; }
    QVariant data(const QModelIndex& i, int role) const override;
    QVariant headerData(int s, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;
    bool setData(const QModelIndex& i, const QVariant& v, int role) override;

private:
    TLeiturasPosto leituras_;
    int idCaixa_;
    std::vector<TLinhaBico> linhas_;
};

// The tank rows of the till on the tank-reading page, read only: "Tanque",
// "Leitura Inicial", "Entradas", "Vendas em LT", "Vendas em R$", "Leitura
// Final", "Medição" and "Perdas".
class TGradeTanques : public QAbstractTableModel {
    Q_OBJECT
public:
    TGradeTanques(kv::db::Connection& c, int empresa, int idCaixa, QObject* parent = nullptr);

    int rowCount(const QModelIndex& = {}) const override { return int(linhas_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 8; }
    QVariant data(const QModelIndex& i, int role) const override;
    QVariant headerData(int s, Qt::Orientation o, int role) const override;

private:
    std::vector<TLinhaTanque> linhas_;
};
