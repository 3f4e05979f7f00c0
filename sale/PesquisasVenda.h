#pragma once
// The lists the sale screens search in: registered customers, their
// vehicles, the cities of the city code, the products of the sale with their
// variants, and the salespeople.
#include <QVariant>

namespace kv { class DataSet; class RemoteSqlClient; }
namespace kv::db { class Connection; }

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
    // Every column of the variants of one product.
    void AbrirGrades(kv::DataSet& ds, int idProduto);
    // NOME, ID, SENHA of the company's active salespeople, by name.
    void AbrirVendedores(kv::DataSet& ds, int empresa);
    // The loyalty card of the salesperson (IDENTFID); invalid when none.
    QVariant CartaoVendedor(int idVendedor);

    // Probes the station server with a read of the companies; false when it
    // answers no row. Throws what the client throws.
    static bool ServidorResponde(kv::RemoteSqlClient& servidor);

private:
    kv::db::Connection& loja_;
};
