#pragma once
// Customers as the lookup shows them: credit limit, available balance
// (limit less the open receivables) and the price table.
#include <QSqlRecord>
#include <optional>
#include <vector>

namespace kv::db { class Connection; }

class TConsultaClienteStore {
public:
    explicit TConsultaClienteStore(kv::db::Connection& loja) : loja_(loja) {}

    // Active customers of the kinds a sale may name, by name. 'cpfCnpj'
    // keeps the documents that begin with it; 'nome' the names that contain
    // it (upper case); both empty: all. At most 'limite' rows.
    std::vector<QSqlRecord> Filtrar(const QString& cpfCnpj, const QString& nome, int limite = 300);
    // DESCRICAO of the price table; nothing when there is no such table.
    std::optional<QString> TabelaPreco(const QVariant& idTabela);
    // Fuel products priced by the table: ID, DESCRICAO, VALOR, ID_TABELA.
    std::vector<QSqlRecord> ProdutosTabela(int idTabela);

private:
    kv::db::Connection& loja_;
};
