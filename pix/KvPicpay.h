#pragma once
// PicPay e-commerce client: creates a payment, hands back its QR image and
// address, waits for it by asking for the status once a second on the
// clock's timers and reporting each answer to its handlers, and cancels or
// refunds a payment.
#include "platform/Timer.h"
#include "services/KvHTTP.h"

#include <QBuffer>
#include <QDateTime>
#include <functional>
#include <memory>

class EKvPicpayError : public EKvException {
public:
    using EKvException::EKvException;
};

enum TKvTipoRetornoPicpay { trNenhum, trThread, trCallback };
enum TKvPicPayPessoa { pFisica, pJuridica };

class TKvPicPay;

class TKvPicPayLojista : public QObject {
    Q_OBJECT
public:
    explicit TKvPicPayLojista(QObject* AOwner = nullptr) : QObject(AOwner) { setObjectName(QStringLiteral("Lojista")); }
    QString URLCallBack;
    QString URLReturn;
    QString PicpayToken;
    QString SellerToken;
};

class TKvPicPayComprador : public QObject {
    Q_OBJECT
public:
    explicit TKvPicPayComprador(TKvPicPay* AOwner);
    QString Nome;
    QString SobreNome;
    QString Email;
    QString Telefone;
    TKvPicPayPessoa TipoInscricao = pFisica;
    QString Documento() const { return fDocumento; }
    // Keeps the digits, checks them as CPF or CNPJ by TipoInscricao and stores
    // the formatted document; an invalid one raises and is not stored.
    void SetDocumento(const QString& v);
    TKvPicPay* KvPicpay() const { return fPicPay; }

private:
    TKvPicPay* fPicPay;
    QString fDocumento;
};

using TKvPicPayStatusPayment = std::function<void(const QString& AuthorizationId, const QString& Status)>;
using TKvPicPayWaitingPayment = std::function<void(const QString& Status, int TempoRestante)>;
using TKvPicPayWaitingTimeout = std::function<void(bool& Retry)>;
using TKvPicPayErrorPayment = std::function<void(const QString& Error)>;

// The wait for a payment: one status query a second, on the clock's timers
// and on the client's own thread. The next second is armed only once the
// handlers of this one have returned, so a handler that opens a dialog
// never sees the wait run under it.
class TKvPicPayThread : public QObject {
    Q_OBJECT
public:
    explicit TKvPicPayThread(TKvPicPay* AOwner);
    bool Pausado() const { return !fAtivo; }
    void SetPausado(bool v);
    int TempoRestante() const { return fTempoRestante; }
    void SinalizarCancelamento();
    void ResetarCancelamento() { fCancelar = false; }
    // Stops the wait for good: nothing more is asked or reported.
    void Parar();

private:
    void Segundo();
    void Proximo();
    TKvPicPay* fPicPay;
    kv::Timer fTimer;
    bool fAtivo = false, fCancelar = false, fParado = false;
    int fTempoRestante = 0;
};

class TKvPicPay : public TKvHTTP {
    Q_OBJECT
public:
    explicit TKvPicPay(QObject* AOwner = nullptr);
    ~TKvPicPay() override;

    // Address of the e-commerce API; a setting.
    QString URLAPI = QStringLiteral("https://appws.picpay.com");

    QString ReferenceId() const { return fReferenceId; }
    void SetReferenceId(const QString& v);
    QString Produto;
    double Valor = 0;
    QDateTime Expirar; // invalid: no expiry sent
    int TempoRetorno() const { return fTempoRetorno; }
    void SetTempoRetorno(int v);
    TKvTipoRetornoPicpay TipoRetorno = trThread;
    TKvPicPayLojista* Lojista() const { return fLojista; }
    TKvPicPayComprador* Comprador() const { return fComprador; }
    QString QRCodeText() const { return fQRCodeText; }
    // The PNG image, decoded on each read; the stream stays valid until the
    // next read or the client's destruction.
    QBuffer* QRCode();
    QString Status() const { return fStatus; }
    QString AuthorizationId() const { return fAuthorizationId; }
    QString CancellationId() const { return fCancellationId; }

    TKvPicPayStatusPayment OnStatusPayment;
    TKvPicPayWaitingPayment OnWaitingPayment;
    TKvPicPayWaitingTimeout OnWaitingTimeout;
    TKvPicPayErrorPayment OnErrorPayment;

    void Enviar();
    void Consultar();
    bool Cancelar(const QString& aAuthorizationId);
    void CancelarAguardoRetorno();

    TKvPicPayThread* Thread() const { return fThread.get(); }
    QString QRCodeBase64() const { return fQRBase64; }

private:
    friend class TKvPicPayThread;
    void PrepararRequisicao(bool expect100);
    QByteArray RespostaBruta() const { return RespBody(); }
    void AguardarRetorno();
    QString fReferenceId;
    int fTempoRetorno = 0;
    TKvPicPayLojista* fLojista;
    TKvPicPayComprador* fComprador;
    QString fQRCodeText, fQRBase64, fStatus, fAuthorizationId, fCancellationId;
    std::unique_ptr<QBuffer> fQRStream;
    std::unique_ptr<TKvPicPayThread> fThread;
};
