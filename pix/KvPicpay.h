#pragma once
// PicPay e-commerce client: creates a payment, hands back its QR image and
// address, waits for it in a worker thread that asks for the status once a
// second and reports each answer on the user-interface thread, and cancels
// or refunds a payment.
#include "services/KvHTTP.h"

#include <QBuffer>
#include <QDateTime>
#include <QThread>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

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

class TKvPicPayThread : public QThread {
    Q_OBJECT
public:
    explicit TKvPicPayThread(TKvPicPay* AOwner);
    ~TKvPicPayThread() override;
    bool Pausado() const;
    void SetPausado(bool v);
    int TempoRestante() const { return fTempoRestante; }
    void SinalizarCancelamento();
    void ResetarCancelamento();
    // Stops the loop: paused and terminating, both events signalled, joined.
    void Parar();

    // The worker's seconds. Normally real seconds pass; with SegundosManuais
    // each second passes only when AvancarSegundos hands it out (tests drive
    // the wait this way instead of sleeping).
    void SetSegundosManuais(bool v);
    void AvancarSegundos(int n);

protected:
    void run() override;

private:
    bool AguardarDespertar();
    bool AguardarCancelamento(int ms); // true: cancelled or terminating
    void AguardarPagamento();
    TKvPicPay* fPicPay;
    mutable std::mutex fM;
    std::condition_variable fCv;
    bool fDespertar = false, fCancelar = false, fTerminar = false, fPausado = true;
    bool fManuais = false;
    int fSegundos = 0;
    std::atomic<int> fTempoRestante{0};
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
