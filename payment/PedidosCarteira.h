#pragma once
// Orders at the digital-wallet gateway: its wallets, an order created for a
// payment, its status polled, its cancellation. Every call is bounded in
// time and goes only to an HTTPS address; failures raise EKvException.
#include "services/KvHTTP.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct TItemCarteira {
    QString descricao;
    double valor = 0, qtd = 0, valorLiq = 0;
    QString bico, bomba;
};

struct TPedidoCarteira {
    QString orderRef;
    double total = 0;
    QString wallet;
    bool pagamentoTotal = true;          // pTotal "S": one item per sale line
    std::vector<TItemCarteira> itens;
    QString emailComprador, urlRetorno;  // station settings
};

struct TOrdemCarteira {
    QString id, deepLink, qrTexto;
    QByteArray png; // the QR picture, empty when the gateway sent none
};

// The gateway answered about another order than the one asked: its word
// says nothing of this one.
class EKvPedidoAlheio : public EKvException {
public:
    using EKvException::EKvException;
};

class TPedidosCarteira {
public:
    TPedidosCarteira(const QString& url, const QString& token, int tempoMs);

    QStringList Carteiras();
    TOrdemCarteira Criar(const TPedidoCarteira& p);
    // The order's status text and its wallet. Throws EKvPedidoAlheio when
    // the answer names another order.
    QString Status(const QString& id, QString* wallet = nullptr);
    void Cancelar(const QString& id);

    // The order body as sent (members in the gateway's order, non-ASCII
    // escaped); decimal: the station's decimal separator in item titles.
    static QByteArray Corpo(const TPedidoCarteira& p, QChar decimal = u',');
    // The text of a JSON document with every character above 127 as \uXXXX.
    static QByteArray EscaparJSON(const QByteArray& json);
    // The PNG of a "data:image/png;base64," address; empty for anything else.
    static QByteArray PngDoQrCode(const QString& qrCode);

private:
    QByteArray Enviar(const QByteArray& metodo, const QString& caminho, const QByteArray& corpo = {});
    QString url_, token_;
    int tempoMs_;
};
