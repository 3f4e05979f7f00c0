#pragma once
// The texts of the sale screen's own printed documents: the company header
// of many reports, the non-fiscal receipt, the kitchen ticket, the customer
// credit slip and the wallet slip. Each builder appends tagged lines to the
// caller's list; the caller prints it as a free-text report. Text from the
// store or the operator is escaped, so it can never act as a printer tag.
#include <QString>
#include <QStringList>

class TVenda;
struct TPecasEstacao;
class TServicosLoja;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

// What the customer-identification dialog holds when a slip is built.
struct TClienteComprovante {
    QString CNPJ;
    QString Placa;
    QString Hodometro;
    QString Nome;
};

class TComprovantesVenda {
public:
    // contribuinte: the company row of the header.
    TComprovantesVenda(TVenda& venda, kv::db::Connection& loja, TServicosLoja& servicos, const TValoresEstacao& valores,
                       const kv::DataSet& contribuinte)
        : venda_(venda), loja_(loja), servicos_(servicos), valores_(valores), contribuinte_(contribuinte)
    {
    }
    // The same from the station's pieces (tests, benchmarks, the soak stations).
    TComprovantesVenda(TVenda& venda, const TPecasEstacao& pecas);

    // The operator and settings of the moment (the sale form fills them).
    int FIDUsuario = 0;
    QString FNomeUsuario;
    bool FDescontoVale = false;
    TClienteComprovante Cliente;

    void ImprimirCabecalho(QStringList& rel);
    void ImprimirCupomNaoFiscal(QStringList& rel, int cupom, const QString& obs);
    void ImprimirComanda(QStringList& rel, const QString& obs, int cupom);
    void ImprimirComprovanteCredito(QStringList& rel, double valor, const QString& identificacao, int cupom);
    void ImprimirComprovanteCarteira(QStringList& rel, const QString& carteira, double valor, int via);

    // The station's kitchen tickets of the server's day (this one included
    // once its coupon is written).
    int NumeroComanda();

private:
    QString linhaCaixa();
    QString tipoProduto(const QVariant& id);

    TVenda& venda_;
    kv::db::Connection& loja_;
    TServicosLoja& servicos_;
    const TValoresEstacao& valores_;
    const kv::DataSet& contribuinte_;
};
