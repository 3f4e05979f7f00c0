/*
 * Creates a payment over HTTP, waits for it and cancels it. Enviar posts the order and keeps the
 * reference, the payment address and the QR image of the reply; if an image came back, it starts
 * the wait. Each tick of the wait runs Segundo, which asks for the status through Consultar,
 * reports paid, waiting, timeout or error to the handlers and arms the next tick if the wait goes
 * on. The wait reads the client's private fields as a friend and checks after calls to outside
 * code that it still exists.
 */
#include "pix/KvPicpay.h"

#include "pix/KvJSON.h"
#include "services/KvValidador.h"

#include <QPointer>
#include <QRegularExpression>
#include <memory>

namespace {
const char* const kCaminho = "/ecommerce/public/payments";
}

// ---------------------------------------------------------------- buyer

TKvPicPayComprador::TKvPicPayComprador(TKvPicPay* AOwner) : QObject(AOwner), fPicPay(AOwner)
{
    setObjectName(QStringLiteral("Comprador"));
}

void TKvPicPayComprador::SetDocumento(const QString& v)
{
    if (v == fDocumento)
        return;
    QString digitos;
    for (const QChar c : v)
        if (c.isDigit())
            digitos += c;
    if (digitos.isEmpty()) {
        fDocumento.clear();
        return;
    }
    QString atual;
    for (const QChar c : fDocumento)
        if (c.isDigit())
            atual += c;
    // The same digits with other punctuation change nothing and are not checked again: 12345678909
    // against a stored 123.456.789-09 stops here.
    if (digitos == atual)
        return;
    TKvValidador val;
    val.setRaiseExcept(true);
    // TipoInscricao has to be set before the document, since it selects the CNPJ or the CPF rule
    // and whether the last 14 or the last 11 digits are taken.
    if (TipoInscricao == pJuridica) {
        val.setTipoDocto(docCNPJ);
        val.setDocumento(digitos.right(14));
    } else {
        val.setTipoDocto(docCPF);
        val.setDocumento(digitos.right(11));
    }
    val.Validar(); // raises with the validator's message
    fDocumento = val.Formatar();
}

// ---------------------------------------------------------------- wait

TKvPicPayThread::TKvPicPayThread(TKvPicPay* AOwner) : fPicPay(AOwner)
{
    fTimer.setSingleShot(true);
    fTimer.setInterval(1000);
    connect(&fTimer, &kv::Timer::timeout, this, &TKvPicPayThread::Segundo);
}

void TKvPicPayThread::SetPausado(bool v)
{
    // fParado is final, so a stopped wait cannot be resumed. Asking for the state already in force
    // does nothing; resuming a running wait does not give it a fresh count.
    if (fParado || v == !fAtivo)
        return;
    fAtivo = !v;
    if (fAtivo) {
        fTempoRestante = fPicPay->TempoRetorno();
        fTimer.start();
    } else {
        fTimer.stop();
    }
}

// Unlike Parar, this can be undone: ResetarCancelamento followed by SetPausado(false) starts the
// wait again.
void TKvPicPayThread::SinalizarCancelamento()
{
    fCancelar = true;
    fAtivo = false;
    fTimer.stop();
}

void TKvPicPayThread::Parar()
{
    fParado = true;
    SinalizarCancelamento();
}

void TKvPicPayThread::Proximo()
{
    // A handler may have paused or cancelled the wait in the meantime; the timer then stays off.
    if (fAtivo && !fCancelar && !fParado)
        fTimer.start();
    else
        fAtivo = false;
}

void TKvPicPayThread::Segundo()
{
    if (!fAtivo || fCancelar || fParado) {
        fAtivo = false;
        return;
    }
    // A handler may close the screen that owns the client.
    const QPointer<TKvPicPayThread> vivo(this);
    // The count falls before the query. With TempoRetorno 3 the waiting handler sees 2 and then 1;
    // the third tick reaches 0 and still asks once more before it reports the timeout.
    --fTempoRestante;
    if (!fPicPay->fQRBase64.isEmpty()) {
        // A failed query must not escape into the event loop: it is handed
        // to OnErrorPayment and the wait ends, as the screen then cancels.
        QString erro;
        bool falhou = false;
        try {
            fPicPay->Consultar();
        } catch (const std::exception& e) {
            falhou = true;
            erro = QString::fromUtf8(e.what());
        }
        // The wait may have been destroyed during the query, so no member may be touched before
        // this test.
        if (!vivo)
            return;
        if (falhou) {
            fAtivo = false;
            if (fPicPay->OnErrorPayment)
                fPicPay->OnErrorPayment(erro);
            return;
        }
    }
    const QString status = fPicPay->fStatus;
    if (status.compare(QLatin1String("paid"), Qt::CaseInsensitive) == 0) {
        // Cleared before the handler runs so that the handler can start another payment:
        // SetPausado(false) would be ignored while fAtivo is still true.
        fAtivo = false;
        if (fPicPay->OnStatusPayment)
            fPicPay->OnStatusPayment(fPicPay->fAuthorizationId, status);
        return;
    }
    if (fTempoRestante > 0) {
        if (fPicPay->OnWaitingPayment)
            fPicPay->OnWaitingPayment(status, fTempoRestante);
        if (vivo)
            Proximo();
        return;
    }
    // Starts as false, so without a handler the first timeout ends the wait.
    bool retry = false;
    if (fPicPay->OnWaitingTimeout)
        fPicPay->OnWaitingTimeout(retry);
    if (!vivo)
        return;
    if (retry)
        fTempoRestante = fPicPay->TempoRetorno();
    else
        fPicPay->CancelarAguardoRetorno();
    Proximo();
}

// ---------------------------------------------------------------- client

TKvPicPay::TKvPicPay(QObject* AOwner) : TKvHTTP(AOwner)
{
    // Lojista and Comprador are children of the client and are deleted by QObject; the wait
    // belongs to the unique_ptr alone.
    fLojista = new TKvPicPayLojista(this);
    fComprador = new TKvPicPayComprador(this);
    fThread = std::make_unique<TKvPicPayThread>(this);
}

TKvPicPay::~TKvPicPay()
{
    fQRStream.reset();
    // The wait is stopped and deleted here, while the fields and the HTTP base it uses still
    // exist, so no tick can reach a half-destroyed client.
    fThread->Parar();
    fThread.reset();
}

void TKvPicPay::SetReferenceId(const QString& v)
{
    if (v == fReferenceId)
        return;
    fReferenceId = v;
    const QString t = v.trimmed();
    // One to six digits with a value other than zero are padded to six: 42 becomes 000042. Zero,
    // longer numbers and other texts stay exactly as given.
    static const QRegularExpression seisDigitos(QStringLiteral("^\\d{1,6}$"));
    if (seisDigitos.match(t).hasMatch() && t.toInt() != 0)
        fReferenceId = QStringLiteral("%1").arg(t.toInt(), 6, 10, QLatin1Char('0'));
}

void TKvPicPay::SetTempoRetorno(int v)
{
    if (v == fTempoRetorno)
        return;
    fTempoRetorno = v < 1 ? 1 : v;
}

// Has to run before Document is filled, because it empties the body along with the headers of the
// previous request.
void TKvPicPay::PrepararRequisicao(bool expect100)
{
    THTTPSend& h = HTTPSend();
    h.Clear();
    h.Headers.clear();
    h.Document.clear();
    h.Headers << QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV2")
              << QStringLiteral("Connection: keep-alive") << QStringLiteral("Content-Type: application/json")
              << QStringLiteral("x-picpay-token: ") + fLojista->PicpayToken;
    if (expect100)
        h.Headers << QStringLiteral("Expect: 100-continue");
    h.MimeType = QStringLiteral("application/json");
    SetSecrets({fLojista->PicpayToken, fLojista->SellerToken});
}

void TKvPicPay::Enviar()
{
    TKvJSONObject js;
    js.AddPair("referenceId", fReferenceId);
    js.AddPair("callbackUrl", fLojista->URLCallBack);
    js.AddPair("returnUrl", fLojista->URLReturn);
    js.AddPair("productName", Produto);
    js.AddPair("value", Valor);
    if (Expirar.isValid())
        // Sent in UTC, as the "Z" says.
        js.AddPair("expiresAt", Expirar.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z'));
    auto* buyer = new TKvJSONObject();
    buyer->AddPair("firstName", fComprador->Nome);
    buyer->AddPair("lastName", fComprador->SobreNome);
    buyer->AddPair("document", fComprador->Documento());
    buyer->AddPair("email", fComprador->Email);
    buyer->AddPair("phone", fComprador->Telefone);
    js.AddPair("buyer", buyer);

    PrepararRequisicao(true);
    HTTPSend().Document = js.ToJSON().toUtf8();
    HTTPMethod(QStringLiteral("POST"), URLAPI + QLatin1String(kCaminho));

    std::unique_ptr<TKvJSONObject> r(TKvJSONObject::Parse(kvhttp::Utf8OrAnsi(RespBody())));
    // The reference in the reply replaces the one sent; the status and cancellation addresses are
    // built from it.
    fReferenceId = r->GetAsString("referenceId");
    fQRCodeText = r->GetAsString("paymentUrl");
    // A reply without a qrcode object leaves the image empty, and then no wait is started.
    fQRBase64 = r->IsJSONObject("qrcode") ? r->GetAsJSONObject("qrcode")->GetAsString("base64") : QString();
    if (!fQRBase64.isEmpty())
        AguardarRetorno();
}

void TKvPicPay::Consultar()
{
    PrepararRequisicao(false);
    HTTPMethod(QStringLiteral("GET"), URLAPI + QLatin1String(kCaminho) + QLatin1Char('/') + fReferenceId + QStringLiteral("/status"));
    std::unique_ptr<TKvJSONObject> r(TKvJSONObject::Parse(kvhttp::Utf8OrAnsi(RespBody())));
    fReferenceId = r->GetAsString("referenceId");
    fStatus = r->GetAsString("status");
    if (fStatus.compare(QLatin1String("paid"), Qt::CaseInsensitive) == 0)
        fAuthorizationId = r->GetAsString("authorizationId");
}

bool TKvPicPay::Cancelar(const QString& aAuthorizationId)
{
    TKvJSONObject js;
    js.AddPair("picpaytoken", fLojista->PicpayToken);
    js.AddPair("sellertoken", fLojista->SellerToken);
    js.AddPair("referenceId", fReferenceId);
    js.AddPair("authorizationId", aAuthorizationId);
    PrepararRequisicao(true);
    HTTPSend().Document = js.ToJSON().toLatin1();
    HTTPMethod(QStringLiteral("POST"),
               URLAPI + QLatin1String(kCaminho) + QLatin1Char('/') + fReferenceId + QStringLiteral("/cancellations"));
    const QString resposta = kvhttp::Utf8OrAnsi(RespBody()).trimmed();
    if (resposta.isEmpty())
        return false;
    std::unique_ptr<TKvJSONObject> r(TKvJSONObject::Parse(resposta));
    fReferenceId = r->GetAsString("referenceId");
    fCancellationId = r->GetAsString("cancellationId");
    return !fCancellationId.isEmpty();
}

void TKvPicPay::CancelarAguardoRetorno()
{
    if (TipoRetorno == trThread)
        fThread->SinalizarCancelamento();
}

void TKvPicPay::AguardarRetorno()
{
    switch (TipoRetorno) {
    case trThread:
        // Removes the mark left by an earlier timeout or cancellation; with it still set, the
        // first tick would end the wait at once.
        fThread->ResetarCancelamento();
        fThread->SetPausado(false);
        break;
    case trCallback:
        throw EKvPicpayError(QStringLiteral("Tem que implementar o servidor HTTP."));
    case trNenhum:
        break;
    }
}

QBuffer* TKvPicPay::QRCode()
{
    if (fQRBase64.isEmpty())
        throw EKvPicpayError(QStringLiteral("QRCode está vazio ou inválido."));
    // The decoder needs the base64 text alone. The prefix is removed from the stored text itself,
    // so a second call finds nothing left to strip.
    fQRBase64.remove(QStringLiteral("data:image/png;base64,"));
    auto novo = std::make_unique<QBuffer>();
    // setData has to come before open, since QBuffer ignores it on an open buffer.
    novo->setData(QByteArray::fromBase64(fQRBase64.toLatin1()));
    novo->open(QIODevice::ReadOnly);
    novo->seek(0);
    fQRStream = std::move(novo);
    return fQRStream.get();
}
