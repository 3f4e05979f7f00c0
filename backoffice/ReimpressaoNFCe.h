#pragma once
// Texts of an NFC-e reprint: the nozzle and totalizer lines ("#CF:B") put in
// the additional information, and the reprinted store-credit, wallet and
// card receipts. Text from the store is escaped, so it never acts as a
// printer tag.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

namespace kv {
class DataSet;
}

// What the receipts show of the coupon and its till.
struct TDadosComprovanteNFCe {
    std::function<void(QStringList&)> Cabecalho; // the company header lines
    QDateTime DataHora;
    int IdCaixa = 0;
    QString NomeUsuario;
    int Coo = 0;
    QString Serial;
    QString CpfCnpj;
    QString Placa;
    QString Hodometro;
    QString Nome;
    bool DescontoVale = false; // gross, discounts and surcharges on the credit receipt
};

// Up to four lines, one per fuel item not cancelled (items with a fueling).
QString MontarInfoEncerrantes(const kv::DataSet& itens);

// The store-credit debt receipt of one receivable; 'itens' are the coupon's items.
QStringList ComprovanteCreditoNFCe(const TDadosComprovanteNFCe& d, double valor, const QString& identificacao,
                                   const kv::DataSet& itens);
// One copy of a wallet payment receipt: 1 the customer's, any other the merchant's.
QStringList ComprovanteCarteiraNFCe(const TDadosComprovanteNFCe& d, const QString& carteira, double valor, int via);
// One kept card receipt copy: 1 the customer's, any other the merchant's.
QStringList ComprovanteCartaoNFCe(int via, const QString& texto);
