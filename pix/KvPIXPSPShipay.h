#pragma once
// Shipay wallet gateway. It speaks orders, not the Pix API: the standard
// charge and Pix calls are rewritten into order calls on the way out and
// the order answers converted back into the standard messages; its own order
// operations are offered beside them.
#include "pix/KvPIXCD.h"
#include "pix/KvShipaySchemas.h"

using TShipayQuandoEnviarOrder = std::function<void(TShipayOrder& ShipayOrder)>;

TKvPIXStatusCobranca ShipayStatusParaCobranca(TShipayOrderStatus s);
TKvPIXStatusDevolucao ShipayStatusParaDevolucao(TShipayOrderStatus s);

class TKvPSPShipay : public TKvPSP {
public:
    TKvPSPShipay();
    const char* ClassName() const override { return "TKvPSPShipay"; }

    QString SecretKey() const { return ClientSecret(); }
    void SetSecretKey(const QString& v) { SetClientSecret(v); }
    QString AccessKey;
    // Empty reads as the gateway's own addresses.
    QString URLProducao() const;
    void SetURLProducao(const QString& v) { fURLProducao = v; }
    QString URLSandBox() const;
    void SetURLSandBox(const QString& v) { fURLSandBox = v; }
    TShipayQuandoEnviarOrder QuandoEnviarOrder;

    const TShipayWalletArray& Wallets() const { return fWallets; }
    TShipayOrder Order;
    TShipayOrderDueDate OrderDueDate;
    TShipayOrderCreated OrderCreated;
    TShipayOrderInfo OrderInfo;
    TShipayOrdersList OrderList;
    TShipayOrderError OrderError;

    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void AlterarParametrosPath(const QString& Method, const QString& EndPoint) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body) override;
    QString AlterarEndPoint(const QString& Method, const QString& EndPoint) override;
    void TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema) override;
    void Clear() override;
    void Autenticar() override;
    void VerificarValidadeToken() override;
    void RenovarToken() override;

    void GetWallets();
    void PostOrder(bool IsEOrder = false);
    void PostOrderV(bool IsEOrder = false);
    void GetOrderInfo(const QString& order_id);
    void GetOrderVInfo(const QString& order_id);
    void GetOrdersList(const QDateTime& Inicio, const QDateTime& Fim = {}, int Offset = 0, int Limit = 0);
    bool DeleteOrder(const QString& order_id);
    bool RefundOrder(const QString& order_id, double ValorReembolso);
    void PostOrderDueDate();
    bool PatchOrderDueDate(const QString& order_id);
    bool DeleteOrderDueDate(const QString& order_id);

private:
    void ConstruirOrderDaCobranca(QByteArray& Body);
    QByteArray OrderCriadaParaCobranca(const QByteArray& Resposta, bool criacao = false);
    QByteArray OrderInfoParaCobranca(const QByteArray& Resposta);
    QByteArray OrderListaParaCobrancas(const QByteArray& Resposta);
    QByteArray OrderParaPix(const QByteArray& Resposta);
    QByteArray OrderListaParaPixs(const QByteArray& Resposta);
    QByteArray OrderParaDevolucao(const QByteArray& Resposta);
    void ReceberResposta(const QString& EndPoint, const QString& URL, const QString& Method, int& ResultCode, QByteArray& Resposta);
    void ObterTokenShipay(const QString& URL);
    [[noreturn]] void ParametroInvalido(const QString& nome);
    // Sends one own operation; the answer goes to Resposta on one of the codes
    // accepted, to OrderError (and an "Erro HTTP" exception) otherwise.
    void Enviar(const QString& Method, const QString& Path, const QByteArray& Body, std::initializer_list<int> Aceitos,
                TKvPIXSchema* Resposta);
    bool InfoComId(const QString& order_id, std::initializer_list<TShipayOrderStatus> Sucesso);
    QString fURLProducao, fURLSandBox;
    TShipayWalletArray fWallets;
    QStringList fPathOriginal;
};
