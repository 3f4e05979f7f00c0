#pragma once
// Orders data module: order and order-item statements and the two in-memory
// item tables whose totals are worked out before every post.
#include "platform/DatabaseFwd.h"
#include "platform/DataSet.h"

#include <QDateTime>
#include <QObject>
#include <QSqlRecord>

class Tdmpedido : public QObject {
    Q_OBJECT
public:
    explicit Tdmpedido(QObject* parent = nullptr);
    ~Tdmpedido() override;

    void DataModuleCreate();

    // Items of an order being edited.
    kv::DataSet cdsItem{QStringLiteral("cdsItem")};
    // Items of a sale being returned.
    kv::DataSet Item{QStringLiteral("Item")};

    void ItemBeforePost(kv::DataSet& t);
    void cdsItemBeforePost(kv::DataSet& t);

    // Statements of the order tables, every value bound.
    static const QStringList& ColunasPedido();
    static const QStringList& ColunasPedidoItem();
    // Inserts an order / an order item: every column of the table goes in as a
    // parameter; the ones not given are NULL.
    void qrySalvarPedido(kv::db::Connection& c, const kv::db::Params& valores);
    void qrySalvarPedidoItem(kv::db::Connection& c, const kv::db::Params& valores);
    // Emission date, coupon, station serial and cancellation of one order.
    int qryUpdatePedido(kv::db::Connection& c, int id, const QString& tipoPedido, const QDateTime& dataEmissao,
                        int coo, const QString& serial, const QString& cancelado);
    std::vector<QSqlRecord> sqlPedido(kv::db::Connection& c, int id, const QString& tipoPedido);
    std::vector<QSqlRecord> sqlPedidoItem(kv::db::Connection& c, int id, const QString& tipoPedido);
    // The customer's vehicle by plate.
    std::vector<QSqlRecord> sqlVeiculo(kv::db::Connection& c, const QString& placa);
};
