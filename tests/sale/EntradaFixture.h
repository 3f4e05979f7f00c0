#pragma once
// A shop store with products of every kind the entry field meets (EAN-8 and
// EAN-13 codes, a company price, variants, an inactive product, fuel, a
// product without price, a warehouse price), a terminal record, an open till
// for the cashier, and item entry wired to a sale without a screen.
#include "support/LojaFixture.h"

#include "sale/CupomVenda.h"
#include "sale/EntradaItem.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"

#include <memory>

namespace entradatest {

struct Produto {
    int id;
    const char* ean;
    const char* descricao;
    double valor;
    double atacado = 0;
    double estoque = 10;
    const char* tipo = "0";
    const char* inativo = "N";
    const char* stb = "T";
    double aliquota = 18;
};

// Writes the products, variants and prices of the fixture store.
void criarProdutos(kv::db::Connection& c);

} // namespace entradatest

class EntradaFixture : public LojaFixture {
protected:
    static constexpr int kCaixa = 2; // the cashier user
    TParametrosVenda par;
    std::unique_ptr<TVenda> venda;
    std::unique_ptr<TCupomVenda> cupom;
    std::unique_ptr<TEntradaItem> entrada;
    int idCaixa = 0;

    void SetUp() override;
    void TearDown() override;
    // A sale wired to item entry over the store (again: a fresh sale).
    void montar();
    // The cashier's till open today.
    int abrirCaixaHoje();
    QVariant cupomColuna(int coo, const char* coluna);
    int contar(const QString& sql);
};
