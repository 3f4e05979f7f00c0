#pragma once
// What an attendant answers for in a till: the fuel sold through the
// attendant's cards, the shop goods rung up in the attendant's name, the
// cash movements and the tenders of the attendant's coupons. Read by the
// attendant conference and by the closing report's attendant blocks.
//
// A coupon is the attendant's when it has an item paid at the pump with one
// of the attendant's cards, or an item without a fueling rung up in the
// attendant's name without a card. Each tender of such a coupon counts once,
// even when the coupon is the attendant's both ways.
#include <QString>
#include <vector>

namespace kv::db {
class Connection;
}

struct TValorFrentista {
    QString descricao;
    double qtd = 0;
    double valor = 0;
};

struct TCombustivelFrentista {
    int idVendedor = 0;
    QString nome;
    QString produto;
    double litros = 0;
    double valor = 0; // net: TOTAL_PAGAR - DESCONTO + ACRESCIMO
};

class TDadosFrentista {
public:
    explicit TDadosFrentista(kv::db::Connection& c);

    // The attendant's name and documents; empty when unknown.
    struct Cadastro {
        QString nome;
        QString cpf;
        QString rg;
    };
    Cadastro Frentista(int idVendedor);
    // Fuelings of the till (calibrations left out) per attendant and
    // product, by name then product; idVendedor 0: every attendant.
    // Fuelings without a registered card are not listed.
    std::vector<TCombustivelFrentista> Combustivel(int idCaixa, int idVendedor = 0);
    // Shop goods (not fuel) of the till rung up in the attendant's name, per product.
    std::vector<TValorFrentista> Produtos(int idCaixa, int idVendedor);
    // The attendant's cash movements of the till, per history.
    std::vector<TValorFrentista> Despesas(int idCaixa, int idVendedor);
    // Account and voucher tenders of the attendant's coupons, per description.
    std::vector<TValorFrentista> Prazo(int idCaixa, int idVendedor);
    std::vector<TValorFrentista> Cheques(int idCaixa, int idVendedor);
    // Card tenders per host (the brand when the host is empty); with
    // noDiaDoCupom, only those whose time falls on the coupon's day.
    std::vector<TValorFrentista> Cartoes(int idCaixa, int idVendedor, bool noDiaDoCupom);
    // Wallet tenders (not cancelled, on the coupon's day) per wallet.
    std::vector<TValorFrentista> Carteiras(int idCaixa, int idVendedor);

private:
    std::vector<TValorFrentista> formas(int idCaixa, int idVendedor, const QStringList& padroes);
    kv::db::Connection& c_;
};
