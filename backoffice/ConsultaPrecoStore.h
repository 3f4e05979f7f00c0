#pragma once
// Products with the station company's price and stock, for the price lookup,
// and the bar code the lookup may give a product.
#include "platform/DatabaseFwd.h"

#include <QSqlRecord>
#include <vector>

class TConsultaPrecoStore {
public:
    TConsultaPrecoStore(kv::db::Connection& loja, int empresa) : loja_(loja), empresa_(empresa) {}

    // Active products by description (ID, EAN, DESCRICAO, ID_FICHA,
    // VALOR_VENDA, ESTOQUE), at most 'limite'.
    std::vector<QSqlRecord> Todos(int limite = 300);
    // Bar codes that begin with the text; when none does, the product whose
    // code is the text (a whole number).
    std::vector<QSqlRecord> PorBarras(const QString& texto, int limite = 300);
    // Descriptions that contain the text.
    std::vector<QSqlRecord> PorDescricao(const QString& texto, int limite = 300);
    // Rows changed (0 when there is no such product).
    int DefinirEan(int idProduto, const QString& ean);

private:
    std::vector<QSqlRecord> listar(const QString& filtro, const kv::db::Params& p, int limite);

    kv::db::Connection& loja_;
    int empresa_;
};
