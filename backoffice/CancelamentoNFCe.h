#pragma once
// Cancelling an authorised NFC-e: the request to the emission service on
// the coupon row, its answer, and the local undo of everything the sale
// did (fuelings, wallet payments, coupon, items, payment lines,
// receivables, the order it closed). The undo runs in one transaction: a
// failure at any step leaves every row as it was.
#include <QString>
#include <QStringList>
#include <functional>

namespace kv::db {
class Connection;
}

// The answer columns of a cancellation request.
struct TRespostaCancelamento {
    bool Existe = false;
    QString Flag; // trimmed: empty while pending, 'P' or 'E'
    QString Mensagem;
    QString XmlRetorno;
    QString XmlCancelamento;
    QString Protocolo;
    QString ProtocoloCancelamento;
    // The service handed back the cancellation event with its protocol.
    bool TemEvento() const
    {
        return Flag == QLatin1String("P") && !XmlCancelamento.trimmed().isEmpty() &&
               !ProtocoloCancelamento.trimmed().isEmpty();
    }
};

class TCancelamentoNFCe {
public:
    enum Passo { Abastecimentos = 1, Carteiras, Cupom, Itens, Pagamentos, Vales, Pedido, PagamentosPedido };

    TCancelamentoNFCe(kv::db::Connection& conexao, const QString& serial);

    // The message refusing the cancellation when a live item carries a
    // fueling number that is not a number (calibrations aside); empty when
    // every one is sound. Nothing is written when it is not empty.
    QString AbastecimentoInvalido(int coo);
    // The reason the authority takes: 15 to 255 characters.
    static constexpr int JustificativaMinima = 15;
    static constexpr int JustificativaMaxima = 255;
    static const QString JustificativaPadrao;
    // The message refusing a reason (trimmed) out of those bounds; empty when it fits.
    static QString ConferirJustificativa(const QString& justificativa);
    // Writes the request with its reason on the coupon row; false when the
    // row is not this station's.
    bool Pedir(int coo, const QString& justificativa);
    TRespostaCancelamento Resposta(int coo);

    using Log = std::function<void(const QString&)>;
    // The local undo, in one transaction (rolled back and rethrown on any
    // error). With `carteiras` the coupon's live wallet payments are marked
    // pending cancellation; their ID_VENDA are returned, for the gateway.
    QStringList Desfazer(int coo, bool carteiras, const Log& log);
    // The wallet gateway cancelled this payment: its rows become cancelled.
    void CarteiraCancelada(int coo, const QString& idVenda);

    // Called after each step's statements, inside the transaction (tests
    // make a step fail through it).
    std::function<void(Passo)> DepoisDoPasso;

private:
    kv::db::Connection& conexao_;
    QString serial_;
};
