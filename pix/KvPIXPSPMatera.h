#pragma once
// Matera account and instant-payment API: mutual TLS, a client-credentials
// token and an HMAC "Transaction-Hash" on most calls. Offers the provider's
// own account operations and carries the standard charge and refund calls
// onto its QR-code and return requests.
#include "pix/KvPIXCD.h"
#include "pix/KvSchemasMatera.h"

#include <memory>

TKvPIXStatusCobranca MateraStatusParaCobranca(TMateraTransactionStatus s);
TMateraTransactionStatus CobrancaParaMateraStatus(TKvPIXStatusCobranca s);
// 32 characters without dashes become the 8-4-4-4-12 form; an id with a dash is kept.
QString MateraIdGUID(const QString& id);

class TKvPSPMatera : public TKvPSPCertificate {
public:
    TKvPSPMatera();
    ~TKvPSPMatera() override;
    const char* ClassName() const override { return "TKvPSPMatera"; }

    QString SecretKey() const;
    void SetSecretKey(const QString& v);
    QString AccountId;
    double MediatorFee() const { return fMediatorFee; }
    void SetMediatorFee(double v);
    // Addresses the provider publishes for each environment.
    QString URLProducao = QStringLiteral("https://mp-api.matera.com");
    QString URLHomologacao = QStringLiteral("https://mp-api-sandbox.matera.com");
    QString URLToken(TKvPixCDAmbiente a) const;

    TMateraCreateAccountTransactionRequest& ContaSolicitacao();
    TMateraAccountResponse& ContaResposta();
    TMateraAliasRequest& ChavePIXSolicitacao();
    TMateraRegisterAliasResponse& ChavePIXResposta();
    TMateraAliasArray& ChavesPIXResposta();
    TMateraQRCodeRequest& QRCodeSolicitacao();
    TMateraQRCodeResponse& QRCodeResposta();
    TMateraTransactionResponseArray& TransacoesResposta();
    TMaterastatementResponse& ExtratoECResposta();
    TMateraBalanceResponse& SaldoECResposta();
    TMateraAliasResponseV2& AliasRetiradaResposta();
    TMateraReturnCodesQueryResponse& DevolucaoMotivos();
    TMateraDevolucaoRequest& DevolucaoSolicitacao();
    TMateraDevolucaoResponse& DevolucaoResposta();
    TMateraRetiradaRequest& RetiradaSolicitacao();
    TMateraRetiradaResponse& RetiradaResposta();
    TMateraError& ErroResposta();

    bool ContaIncluir();
    void ContaConsultar(const QString& aAccountId);
    bool ContaInativar(const QString& aAccountId);
    bool ChavePIXIncluir(const QString& aAccountId);
    bool ChavePIXExcluir(const QString& aAccountId, const QString& aChavePIX);
    void ChavesPIXConsultar(const QString& aAccountId);
    bool GerarQRCode();
    void ConsultarTransacao(const QString& aAccountId, const QString& aTransactionID);
    void ConsultarTransacoes(const QString& aAccountId, const QDateTime& aInicio = {}, const QDateTime& aFim = {},
                             TMateraTransactionStatus aStatus = mtsNone, const QString& aEndToEndId = {},
                             const QString& aHashNextPage = {}, int aPageLimit = 0);
    void ConsultarExtratoEC(const QString& aAccountId, const QDateTime& aStart = {}, const QDateTime& aEnding = {});
    void ConsultarSaldoEC(const QString& aAccountId);
    void ConsultarAliasRetirada(const QString& aAccountId, const QString& aAlias);
    bool DevolucaoSolicitar(const QString& aAccountId, const QString& aTransactionID);
    void DevolucaoConsultarMotivos();
    bool RetiradaSolicitar(const QString& aAccountId);

    // HMAC-SHA256 of Dados keyed with SecretKey, as 64 lower-case hex digits.
    // Refused when no secret key is set: such a hash proves nothing.
    QString CalcularHash(const QString& Dados);

    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void AlterarBody(const QString& Method, const QString& EndPoint, QByteArray& Body) override;
    QString AlterarEndPoint(const QString& Method, const QString& EndPoint) override;
    void TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema) override;
    void Clear() override;
    void Autenticar() override;

private:
    struct Objetos;
    Objetos& O();
    void QuandoAcessar(const QString& EndPoint, QString& URL, QString& Method);
    void QuandoReceber(const QString& EndPoint, const QString& URL, const QString& Method, int& ResultCode,
                       QByteArray& RespostaHttp);
    void AdicionarHash(const QString& Dados);
    [[noreturn]] void ParametroInvalido(const QString& nome);
    [[noreturn]] void ObjetoNaoPreenchido(const QString& nome);
    void CorpoJSON(const TKvPIXSchema& s);
    // Sends one account operation; the reply goes into Resposta (through its
    // wrapper) on one of the success codes, into ErroResposta and an
    // "Erro HTTP" exception otherwise.
    void Executar(const QString& Method, const QString& Path, std::initializer_list<int> Sucesso,
                  const std::function<void(const QByteArray&)>& Ler);
    void LerData(const QByteArray& Resposta, TKvPIXSchema& s);
    void LerArrayData(const QByteArray& Resposta, TKvPIXSchemaArray& a);
    QString ContaOuPadrao(const QString& aAccountId) const;
    void QRCodeDaCobranca(const QByteArray& Body);
    void QRCodeDaCobrancaV(const QByteArray& Body);
    QByteArray CobGeradaDoQRCode();
    void CobCompletaDaTransacao(const TMateraTransactionResponse& t, class TKvPIXCobCompleta& c);

    QByteArray fSecretKey, fSecretMask;
    double fMediatorFee = 0;
    std::unique_ptr<Objetos> fObjetos;
};
