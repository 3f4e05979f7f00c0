#pragma once
// The lists the sale screens search in: registered customers, their
// vehicles, the cities of the city code and the products of the sale.
#include "platform/Database.h"

namespace kv { class DataSet; }

class TPesquisasVenda {
public:
    explicit TPesquisasVenda(kv::db::Connection& loja) : loja_(loja) {}

    // CIDADE, CODMUN by city.
    void AbrirCidades(kv::DataSet& ds);
    // Active customers of the kinds a sale may name, by name.
    void AbrirClientes(kv::DataSet& ds);
    // PLACA, MARCA, MODELO, ANO of one customer, by plate.
    void AbrirVeiculos(kv::DataSet& ds, int idCliente);
    // Active products by description; the first rows at once, the rest as
    // the event loop runs.
    void AbrirProdutos(kv::DataSet& ds);

private:
    kv::db::Connection& loja_;
};
