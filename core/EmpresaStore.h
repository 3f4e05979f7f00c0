#pragma once
// The companies of the store (CONTRIBUINTE), as the company screen keeps
// them, and the city codes (CIDADE) its address lookup fills in.
#include <QSqlRecord>
#include <QVariantMap>
#include <vector>

namespace kv::db { class Connection; }
namespace kv { class DataSet; }

// The ID of the company row the station keeps in memory; 0 without one.
int IdEmpresa(const kv::DataSet& contribuinte);

class TEmpresaStore {
public:
    explicit TEmpresaStore(kv::db::Connection& loja) : loja_(loja) {}

    // Whole rows, by ID.
    std::vector<QSqlRecord> Todas();
    // The same rows into a dataset (the screen's table).
    void Abrir(kv::DataSet& ds);
    // Column -> value; the column names are checked against plain names.
    void Inserir(const QVariantMap& valores);
    void Alterar(const QVariant& id, const QVariantMap& valores);
    void Excluir(const QVariant& id);
    // IDs of the companies with that CNPJ, leaving 'exceto' out when valid.
    std::vector<QVariant> ComCnpj(const QString& cnpj, const QVariant& exceto = {});
    // CODMUN of the first city of that name; invalid when none.
    QVariant CodigoMunicipio(const QString& cidade);

private:
    kv::db::Connection& loja_;
};
