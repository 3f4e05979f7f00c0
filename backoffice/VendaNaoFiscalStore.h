#pragma once
// Non-fiscal sales (CF_CUPOM rows with NAOFISCAL 'S'): the list, one sale's
// items, payments and customer, the cancellation and the status request.
#include <QDate>
#include <QSqlRecord>
#include <functional>
#include <vector>

namespace kv::db { class Connection; }

// One sale as the receipt is built from it.
struct TVendaNaoFiscal {
    QSqlRecord cupom;
    std::vector<QSqlRecord> itens;
    std::vector<QSqlRecord> pagamentos;
};

class TVendaNaoFiscalStore {
public:
    enum TSituacao { sTodos = 0, sNaoCancelados = 1, sCancelados = 2 };

    // 'serie': this station's serial, for the calls that name no serial.
    // The list holds every station's sales, so the screen passes the row's
    // own serial: a COO alone names one sale of each station.
    TVendaNaoFiscalStore(kv::db::Connection& loja, const QString& serie) : loja_(loja), serie_(serie) {}

    // Non-fiscal sales with at least one item, moved between the two days,
    // highest COO first (TOTALCUPOM and PEDIDO computed).
    std::vector<QSqlRecord> Listar(const QDate& inicio, const QDate& fim, TSituacao situacao);
    std::vector<QSqlRecord> Itens(int coo, const QString& serial);
    std::vector<QSqlRecord> Pagamentos(int coo, const QString& serial);
    std::vector<QSqlRecord> Cliente(int coo, const QString& serial);

    // The sale of this station with its items and payments; an empty cupom
    // record when there is none.
    TVendaNaoFiscal Ler(int coo, const QString& serial = {});

    // Cancels the sale of this station in one transaction: its fuelings
    // (not calibrations) pending again in both fueling tables, the coupon,
    // items and payments cancelled, its receivables deleted and the order it
    // closed open again without payments. Any error leaves everything as it
    // was (and is thrown on).
    void Cancelar(int coo, const QString& serial = {});

    // The NFC-e status request of one sale and the poll of its answer.
    QString ProtocoloPorNumero(const QVariant& numero, const QVariant& serie);
    void PedirConsulta(int coo, const QString& serial = {});
    // FLAG_RETORNO, MSG_RETORNO, XML_RETORNO, PROTOCOLONFCE; empty when no row.
    QSqlRecord Retorno(int coo, const QString& serial = {});

    // Called before each table is written by Cancelar (tests make it fail).
    std::function<void(const QString& tabela)> AntesDeGravar;

private:
    void gravar(const QString& tabela);
    QString serial(const QString& s) const { return s.isEmpty() ? serie_ : s; }

    kv::db::Connection& loja_;
    QString serie_;
};
