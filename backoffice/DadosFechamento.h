#pragma once
// The statements of the till's closing report, of the closing itself and of
// the sales-by-period report. Every value is bound; the till number never
// goes into a statement's text.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kv::db {
class Connection;
}

// The till row the report is about.
struct TCaixaRelatorio {
    int ID = 0;
    QDate DATA;
    QDateTime HORA;
    double SALDO_INICIAL = 0;
};

// A described amount (and quantity, where the section has one).
struct TValorDescrito {
    QString descricao;
    double qtd = 0;
    double valor = 0;
};

struct TProdutoGrupo {
    QString grupo; // empty: the product has no group
    bool semGrupo = true;
    QString descricao;
    double qtd = 0;
    double valor = 0;
};

struct TItemFarmacia {
    QDateTime dataHora;
    QString descricao;
    double qtd = 0;
    double valorLiq = 0;
};

struct TChequeCaixa {
    QString tipo;
    int idCliente = 0;
    QString chequeOrig;
    QString cheque;
    double valor = 0;
    double valorTroco = 0;
    QString formaTroco;
};

struct TDespesaVendedor {
    int idVendedor = 0;
    QString nome;
    QString historico;
    double valor = 0;
};

struct TAjustesCupons {
    double cancelamentos = 0;
    double descontos = 0;
    double acrescimos = 0;
};

class TDadosFechamento {
public:
    explicit TDadosFechamento(kv::db::Connection& c);

    std::optional<TCaixaRelatorio> Caixa(int idCaixa);

    // Products of the till's coupons (fuel left out), by group then product;
    // products without a group first.
    std::vector<TProdutoGrupo> ProdutosPorGrupo(int idCaixa);
    // Items one by one (pharmacy), by coupon time then coupon.
    std::vector<TItemFarmacia> ItensFarmacia(int idCaixa);
    TAjustesCupons Ajustes(int idCaixa);
    // Pharmacy shortages: description, quantity and cost value.
    std::vector<TValorDescrito> Faltas(int idCaixa);
    // Valid payment lines summed per kind and description.
    std::vector<TValorDescrito> FormasPagamento(int idCaixa);
    // Card and wallet tenders of valid coupons, on the coupon's own day,
    // summed per brand / wallet and ordered by it.
    std::vector<TValorDescrito> Bandeiras(int idCaixa);
    std::vector<TValorDescrito> Carteiras(int idCaixa);
    std::vector<TChequeCaixa> Cheques(int idCaixa);
    // Cash movements summed per salesperson and description.
    std::vector<TDespesaVendedor> DespesasPorVendedor(int idCaixa);
    // Sum of the till's cash movements of one kind.
    double SomaDespesas(int idCaixa, const QString& tipo);
    // Sum of the valid payment lines whose description holds the text.
    double SomaFormas(int idCaixa, const QString& trecho);

    // Whether a nozzle row of the till lacks its final reading.
    bool EncerranteFinalPendente(int idCaixa);
    // Writes the closing date and time into the till row (the caller holds
    // the transaction). Throws when no open till row took them.
    void FecharCaixa(int idCaixa, const QDate& data, const QDateTime& hora);

    // This station's coupons of the day with items, not cancelled, fiscal,
    // without protocol (those the NFC-e screen lists for it).
    std::vector<int> CuponsSemProtocolo(const QDate& dia, const QString& serial);

private:
    kv::db::Connection& c_;
};

// One receipt of the sales-by-period report.
struct TVendaPeriodo {
    QString tipo; // "ATACADO" or "VAREJO"
    qint64 coo = 0;
    QDateTime dataHora;
    QString nome;
    double bruto = 0;
    double desconto = 0;
    double acrescimo = 0;
    double liquido = 0;
    QString forma;
};

class TDadosVendasPeriodo {
public:
    explicit TDadosVendasPeriodo(kv::db::Connection& c);
    // Every receipt of every station with its business date in [d1, d2],
    // wholesale first, then by number.
    std::vector<TVendaPeriodo> Vendas(const QDate& d1, const QDate& d2);

private:
    kv::db::Connection& c_;
};
