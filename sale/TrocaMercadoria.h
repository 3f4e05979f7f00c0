#pragma once
// Goods taken back from an earlier sale: the lines still returnable of a
// coupon (by NFC-e number and series, or by coupon number on a non-fiscal
// station) or of a paid order, the credit note written for them with the
// stock and the sold lines in one transaction, and the customer's slip.
#include "platform/DatabaseFwd.h"

#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>

namespace kv { class DataSet; }

class TTrocaMercadoria {
public:
    // Item: the return lines (the orders data module's "Item" table).
    TTrocaMercadoria(kv::db::Connection& loja, kv::DataSet& item) : loja_(loja), item_(item) {}

    // Search by coupon number instead of NFC-e number and series.
    bool NAOFISCAL = false;
    // Order kind of the search by order number; empty takes an order of
    // any kind, each line keeping its order's own kind.
    QString pTipoPedido;

    // Name of a registered customer; nothing when there is none of that code.
    std::optional<QString> NomeCliente(int id);

    // Fills the return lines with what is still returnable of the sale; an
    // empty text when the sale was found (even when nothing is left), else
    // the message for the operator.
    QString CarregarPorCupom(int numero, int serie);
    QString CarregarPorPedido(int numero);

    // Sum of the lines' values.
    double Total() const;

    // Writes the credit note of 'valor' for the lines (customer 0 = none),
    // puts the goods back into stock and records the return on the sold
    // lines, all in one transaction; returns the note's key. Raises when
    // any step fails (nothing is then written) or when a line would take
    // back more than is left of it (another station returned it meanwhile).
    int Gravar(double valor, int idCliente, int idUsuario);

    // The customer's slip of note 'idNota' over the lines with a quantity.
    QStringList Comprovante(const QStringList& cabecalho, int idNota, int idCliente);

private:
    // Appends one return line of what is left of a sold line and posts it.
    void adicionarLinha(const QSqlRecord& r, double vendida, double devolvida);
    // Rows updated.
    int registrarDevolucao(const QString& tabela, const QString& filtro, const kv::db::Params& chave, double qtd,
                            double total, int idUsuario, const QVariant& estoqueInicial);

    kv::db::Connection& loja_;
    kv::DataSet& item_;
};
