#pragma once
// The registers the forecourt screens read: attendants and their cards,
// nozzles with their products, tanks, and the company's city.
#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kv::db { class Connection; }

namespace kv { class DataSet; }

class TCadastroPosto {
public:
    explicit TCadastroPosto(kv::db::Connection& loja) : loja_(loja) {}

    // Names of the active attendants, by name.
    QStringList NomesVendedores();
    // NOME, ID, SENHA of the active attendants, by name, for the search.
    void AbrirVendedores(kv::DataSet& ds);
    // IDENTFID of the first card in force of the active attendant of that
    // name; empty when none.
    QString CartaoDoVendedor(const QString& nome);

    // "CIDADE - UF" of the company; nothing when there is no company row.
    std::optional<QString> CidadeEmpresa();

    // Every nozzle row, by nozzle number.
    void AbrirBicos(kv::DataSet& bicos);
    // Product description by nozzle number (trimmed).
    QHash<QString, QString> ProdutosDosBicos();

    // NRTANQUE, DESC_RES, QTD_ESTOQUE, VOLUME of the company's tanks, by number.
    std::vector<QSqlRecord> Tanques(int empresa);

private:
    kv::db::Connection& loja_;
};
