#pragma once
// The closing run by the tender screen once nothing remains due: the
// receivables of the account charges, the saved payment forms, the card and
// wallet rows, then the apportionment, items and coupon closing, all in the
// one transaction of the sale's closing (TControladorVenda::Fechar).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>

class TVenda;
class TControladorVenda;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

// The parts of the receipt observation.
struct TObsVenda {
    QString observacao;   // the operator's observation (FOBS)
    QString obsPosto;     // the station's observation (GetObsPosto)
    QString placa;        // plate and odometer (vplaca)
    QString vendedor;     // salesperson's name
    QString davos, dav, prevenda; // document references of the current item
};
// The observation text handed to the coupon closing.
QString MontarObs(const TObsVenda& o);
// Appends the order-ticket number (three digits) to the observation.
QString AcrescentarComanda(const QString& xObs, int numero);

// Writes the waiting account charges of the sale as receivables
// (TNOTADUPLICATA, and for a down payment TNOTADUPLICATA_PAG/_REC).
struct TGravaDuplicatas {
    TGravaDuplicatas(kv::db::Connection& c, std::function<int(const QString& tabela)> criarID)
        : loja(c), CreateID(std::move(criarID)) {}
    kv::db::Connection& loja;
    std::function<int(const QString& tabela)> CreateID;
    int idUsuario = 0;
    QString nomeUsuario;
    int caixa = 0;       // the operator's open cash session of the day
    int cupom = 0;
    QString serial;
    int empresa = 0;
    QDate dataVenda;     // the fiscal date
    QDateTime agora;     // HORA_PAG of a down payment
    // One receivable per row of duplicatas, from the first; throws on a
    // store error (the closing undoes what was written).
    void Gravar(const kv::DataSet& duplicatas);
};

// Runs the closing of the sale. True when the sale was recorded; false when
// a write failed, the operator was told and the sale is open as before
// (payment lines kept, nothing in the store).
bool FinalizaVenda(TControladorVenda& venda, bool abastecAuto);
