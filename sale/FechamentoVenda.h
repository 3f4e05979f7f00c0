#pragma once
// Closing the sale, without a screen: the store rows of the tenders
// (CF_CUPOM_FPG, CF_BANDEIRAS_FPG, CF_BANDEIRAS_COMP, CF_CARTEIRAS_FPG), the
// completion of the coupon row, the apportionment of the sale-level
// adjustment over the items, and the mapping of the store's payment kinds
// onto the station row.
//
// Everything the closing writes goes in one transaction that this class
// owns (Iniciar .. Confirmar). Desfazer rolls it back and puts the sale in
// memory and in the mirror files back as it was before Iniciar, so the sale
// stays open and can be closed again.
#include "platform/DatabaseFwd.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <functional>
#include <memory>

class TVenda;
namespace kv { class DataSet; }

// What the sale asks of the tender screen: showing it for the open sale.
class ITelaPagamento {
public:
    virtual ~ITelaPagamento() = default;
    // Shows the tender screen modally for the sale in progress.
    virtual void Receber() = 0;
};

namespace kv::venda {
// Not owned; nullptr unregisters. A creator makes the resident screen the
// first time it is needed (the program body registers one).
void registrarTelaPagamento(ITelaPagamento* t);
void registrarCriadorTelaPagamento(std::function<ITelaPagamento*()> criar);
ITelaPagamento* telaPagamento();
} // namespace kv::venda

class TFechamentoVenda {
public:
    TFechamentoVenda(TVenda& venda, kv::db::Connection& loja);
    ~TFechamentoVenda();

    // Station values the rows carry.
    QString Serial;          // station serial
    int Empresa = 0;         // CONTRIBUINTE.ID
    QDate DataECF;           // fiscal date (card due dates)
    std::function<int()> CaixaAberto; // the operator's open cash session of the day
    std::function<int(const QString& tabela)> CreateID; // keys of NUMERADOR

    // ---- the closing's transaction ----
    // Opens the transaction and remembers the sale as it is now.
    void Iniciar();
    bool Aberto() const { return transacao_ != nullptr; }
    // Commits: from here on the sale is recorded, and the mirror says so
    // (with what the NFC-e request after it needs).
    void Confirmar();
    QString ObsNFCe;
    bool ImprimeNFCe = true;
    // Rolls back and restores the sale in memory and in the mirror.
    void Desfazer();

    // ---- rows of the tenders ----
    // CF_CUPOM_FPG of the current row of cdsForma. Inside the closing it is
    // part of its transaction; alone it is a transaction of its own. Throws.
    void GravarForma(const kv::DataSet& forma);
    // CF_BANDEIRAS_FPG instalments and CF_BANDEIRAS_COMP of one card record
    // (current row). Receipt texts are stored with card numbers masked.
    void GravarBandeira(const kv::DataSet& bandeira);
    // CF_CARTEIRAS_FPG of one wallet record (current row), unless the row
    // for that payment is already in the store. Throws.
    void GravarCarteira(const kv::DataSet& carteira);
    // Every card record and every wallet record not yet in the store.
    void GravarBandeirasECarteiras();

    // Step "coupon completion": INFADICIONALNFCE += trimmed xObs, VALOR =
    // change, FLAG_SIS = price mode.
    void CompletarCupom(const QString& xObs, double troco, int modoPreco);

    // Spreads the signed adjustment (negative discount, positive surcharge)
    // over the live items; the remainder goes to the first one.
    static void RateioDescontoICMS(kv::DataSet& itens, bool trunca, double valor);
    // Fills IND_DIN .. IND_PRAZO of the station row from TIPOS_PAG.
    static void MapearFormasPagamento(kv::db::Connection& loja, const QString& serial);
    // Card numbers in a receipt text (13 to 19 digits passing the Luhn check)
    // with all but the last four digits replaced by '*'.
    static QString MascararCartao(const QString& texto);

private:
    struct Copia;
    TVenda& venda_;
    kv::db::Connection& loja_;
    std::unique_ptr<kv::db::Transaction> transacao_;
    std::unique_ptr<Copia> copia_;
};
