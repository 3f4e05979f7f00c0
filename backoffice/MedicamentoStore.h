#pragma once
// The medicine price table (ABCFARMA) joined by bar code with the store's
// products and the station company's price, stock and margin; and the
// shortages (FALTAS_MED) recorded from it.
#include <QDate>
#include <QDateTime>
#include <QSqlRecord>
#include <vector>

namespace kv::db { class Connection; }

class TMedicamentoStore {
public:
    TMedicamentoStore(kv::db::Connection& loja, int empresa) : loja_(loja), empresa_(empresa) {}

    // One row per table medicine and per product without one, by the table's
    // name. 'barras' keeps the table's or the product's bar code equal to it;
    // otherwise 'texto' keeps the composition (principioAtivo) or the name or
    // product description beginning with it. Columns: ID, EAN, DESCRICAO,
    // DESC_GRUPO, DESC_SUBGRUPO, VALOR_VENDA, ESTOQUE, MARGEM, PF_18, PMC_18,
    // NOME, DESCRICAO_1, COMPOSICAO, NOME_FABRICANTE, DESCRICAO_TIPO_PRODUTO,
    // PRODUTO_REFERENCIA, VNOME, VGRUPO.
    std::vector<QSqlRecord> Pesquisar(const QString& barras, const QString& texto, bool principioAtivo,
                                      int limite = 500);
    // Cost of the product for the station's company; 0 when it has none.
    double Custo(int idProduto);

private:
    kv::db::Connection& loja_;
    int empresa_;
};

// One shortage as recorded.
struct TFaltaMed {
    QDateTime Data;
    int IdProduto = 0; // 0 with none
    bool ComProduto = false;
    QString Descricao, Composicao, Apresentacao, Tipo;
    double Qtd = 0, Custo = 0;
    int IdCaixa = 0;
};

class TFaltaMedStore {
public:
    explicit TFaltaMedStore(kv::db::Connection& loja) : loja_(loja) {}

    void Inserir(const TFaltaMed& f);
    enum TSituacao { sTodos = 0, sFaltaComprar = 1, sComprado = 2 };
    // Description: begins with the text (upper case). Dates only when both are valid.
    std::vector<QSqlRecord> Listar(TSituacao s, const QString& descricao, const QDate& de, const QDate& ate);
    // Writes the purchase columns of one row.
    void GravarCompra(int id, const QString& flagSel, const QVariant& qtdPedido, const QVariant& dataPedido);

private:
    kv::db::Connection& loja_;
};
