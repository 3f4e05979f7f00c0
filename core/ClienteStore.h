#pragma once
// Customers (CLIENTES) as the customer lookups and the cheque screen read them.
#include <QString>
#include <QVariant>
#include <optional>

namespace kv { class DataSet; }
namespace kv::db { class Connection; }

class TClienteStore {
public:
    explicit TClienteStore(kv::db::Connection& loja) : loja_(loja) {}

    // RAZAOSOCIAL, ID, CPF_CNPJ of the active customers a sale may name
    // (kinds 1, 4, 5 and 7), by RAZAOSOCIAL.
    void ParaVenda(kv::DataSet& ds);
    // RAZAOSOCIAL, ID of every customer, by RAZAOSOCIAL.
    void Todos(kv::DataSet& ds);
    // RAZAOSOCIAL of the customer; none when there is no such customer.
    std::optional<QString> RazaoSocial(const QVariant& id);

private:
    kv::db::Connection& loja_;
};
