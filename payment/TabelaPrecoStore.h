#pragma once
// The prices of a price table (TABELA_PRECO_PROD) for one company.
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

class TTabelaPrecoStore {
public:
    TTabelaPrecoStore(kv::db::Connection& loja, int empresa) : loja_(loja), empresa_(empresa) {}

    // Writes VALOR_AT as the new VALOR of each row of the list (ID_PRODUTO,
    // ID_TABELA, VALOR_AT) whose VALOR_AT is not 0, for this company's rows
    // of the table only; one transaction.
    void GravarTroca(const kv::DataSet& lista);

private:
    kv::db::Connection& loja_;
    int empresa_;
};
