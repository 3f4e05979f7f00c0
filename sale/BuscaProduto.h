#pragma once
// Finding the product behind a typed code, a bar code, a variant code or a
// scale label, in the fixed order the entry field uses. Every lookup is one
// indexed statement with the text as a parameter, so a store of any size
// answers at once.
#include "platform/DatabaseFwd.h"

#include <QString>
#include <QVariantMap>
#include <optional>

namespace kv { class DataSet; }

// The columns of the product found (upper-case names), as the item is filled
// from them.
struct TProduto {
    QVariantMap colunas;
    // Found through a variant (its ID_GRADE, DESC_GRADE and VALOR_GRADE are set).
    bool porGrade = false;

    QVariant valor(const char* coluna) const { return colunas.value(QString::fromLatin1(coluna)); }
    QString texto(const char* coluna) const { return valor(coluna).toString(); }
    double numero(const char* coluna) const { return valor(coluna).toDouble(); }
    int id() const { return valor("ID").toInt(); }
    // TIPO as an integer, 0 when it is not a number.
    int tipo() const { return texto("TIPO").trimmed().toInt(); }
};

class TBuscaProduto {
public:
    TBuscaProduto(kv::db::Connection& loja, int empresa) : loja_(loja), empresa_(empresa) {}

    // The first of the six lookups that finds a live product. The identifier
    // lookups only run for a whole number (any other text cannot be an ID).
    std::optional<TProduto> Buscar(const QString& texto);
    // Lookup by variant identifier alone (the variant chosen in the dialog).
    std::optional<TProduto> BuscarGrade(const QString& idGrade);

    // Price of the product in a warehouse; 0 when it has none.
    double PrecoDeposito(int idProduto, int deposito);
    // Retail and wholesale prices read again (the price-table switch).
    std::pair<double, double> PrecosVarejoAtacado(int idProduto);

    // The single lookups, in the order the entry field tries them.
    std::optional<TProduto> PorIdEmpresa(qint64 id);
    std::optional<TProduto> PorId(qint64 id);
    std::optional<TProduto> PorEanEmpresa(const QString& ean);
    std::optional<TProduto> PorEan(const QString& ean);
    std::optional<TProduto> PorBarrasGrade(const QString& barras);
    std::optional<TProduto> PorIdGrade(const QString& idGrade);

    // Description search while typing: one row per product and variant
    // whose "description variant" begins with the text (ID, ID_GRADE, nome,
    // valor_venda, estoque, INATIVO), live products only, at most 'limite'.
    // Only indexed prefixes of the description are read.
    void Pesquisar(kv::DataSet& destino, const QString& texto, int limite = 500);
    // The fields of the search's dataset.
    static void CriarPesquisa(kv::DataSet& destino);

    int Empresa() const { return empresa_; }

private:
    std::optional<TProduto> primeira(const QString& sql, const kv::db::Params& p, bool empresa, bool grade);

    kv::db::Connection& loja_;
    int empresa_;
};
