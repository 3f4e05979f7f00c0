#pragma once
// Mercado Pago: no central bank Pix API, so a charge is a payment with the
// method "pix" on "/v1/payments". The standard charge, Pix and refund calls
// are carried onto payments through the base's hooks and the payment
// replies converted back into the standard messages.
#include "pix/KvMercadoPagoSchemas.h"
#include "pix/KvPIXCD.h"

TKvPIXStatusCobranca MercadoPagoStatusParaCobranca(TMercadoPagoPaymentStatus s);
TMercadoPagoPaymentStatus CobrancaParaMercadoPagoStatus(TKvPIXStatusCobranca s);
TKvPIXStatusDevolucao MercadoPagoStatusParaDevolucao(TMercadoPagoRefundStatus s);
// "+hh:mm" / "-hh:mm": the station's offset from UTC at that moment.
QString KvDeslocamentoZona(const QDateTime& momento);

class TKvPSPMercadoPago : public TKvPSP {
public:
    TKvPSPMercadoPago();
    const char* ClassName() const override { return "TKvPSPMercadoPago"; }

    QString AccessToken() const { return fToken; }
    void SetAccessToken(const QString& v);
    // The provider's API address and the e-mail sent for a payer we do not
    // know (the provider requires one).
    QString URLAPI = QStringLiteral("https://api.mercadopago.com");
    QString EmailPagador = QStringLiteral("pagador@korvipdv.com.br");

    TMercadoPagoPaymentRequest PagamentoSolicitado;
    TMercadoPagoPayment PagamentoGerado;
    TMercadoPagoConsultedPayments PagamentosConsultados;
    TMercadoPagoPaymentUpdate PagamentoAtualizado;
    TMercadoPagoRefundRequest ReembolsoSolicitado;
    TMercadoPagoRefund ReembolsoGerado;
    const TMercadoPagoError& ResponseError() const { return fResponseError; }

    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void AlterarParametrosPath(const QString& Method, const QString& EndPoint) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body) override;
    QString AlterarEndPoint(const QString& Method, const QString& EndPoint) override;
    void TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema) override;
    void Clear() override;
    void Autenticar() override;

private:
    void QuandoReceber(const QString& EndPoint, const QString& URL, const QString& Method, int& ResultCode,
                       QByteArray& RespostaHttp);
    void LimparPagamentos();
    void CobDoPagamento(const TMercadoPagoPayment& p, class TKvPIXCobGerada& c, bool criacao = false);
    void PixDoPagamento(const TMercadoPagoPayment& p, class TKvPIX& pix);
    TMercadoPagoError fResponseError;
};
