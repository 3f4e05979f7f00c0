/*
 * Plugs a set of payment providers into the common client TKvPSPCertificate by overriding its
 * virtual hooks. Each class chooses a host from the TKvPixCDAmbiente value in ObterURLAmbiente and
 * gets its access token in Autenticar. The hooks for headers, query, endpoint, certificate use and
 * error replies are overridden only where a provider departs from the common behaviour. Hosts and
 * other settings are public members with in-class defaults, so they belong to one object and have
 * to be set before the call that reads them.
 */
#pragma once
// Adapters of the banks and payment institutions that speak the central
// bank's Pix API: each supplies its hosts, token request, headers and the
// rewrites its API needs. Every host is a setting; the paths are the API's.
#include "pix/KvPIXCD.h"
#include "pix/uTiposPix.h"

class TKvPSPSantander : public TKvPSPCertificate {
public:
    TKvPSPSantander();
    // Returns a string literal, so the pointer stays valid for the whole run and the caller must
    // not free it. The text is typed by hand and does not follow a renamed class.
    const char* ClassName() const override { return "TKvPSPSantander"; }
    QString URLProducao = QStringLiteral("https://trust-pix.santander.com.br");
    QString URLHomologacao = QStringLiteral("https://trust-pix-h.santander.com.br");
    QString URLSandbox = QStringLiteral("https://pix.santander.com.br");
    // ConsumerKey and ConsumerSecret are this bank's words for the client id and secret. They
    // store nothing of their own: setting one changes what ClientID or ClientSecret returns, and
    // the other way round.
    QString ConsumerKey() const { return ClientID(); }
    void SetConsumerKey(const QString& v) { SetClientID(v); }
    QString ConsumerSecret() const { return ClientSecret(); }
    void SetConsumerSecret(const QString& v) { SetClientSecret(v); }
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void Autenticar() override;
    void RenovarToken() override;

private:
    QString Host(TKvPixCDAmbiente a) const;
    QString fRefreshSantander;
};

// No constructor is declared, so a new object starts with the base's settings and the two hosts
// below.
class TKvPSPInter : public TKvPSPCertificate {
public:
    const char* ClassName() const override { return "TKvPSPInter"; }
    QString URLProducao = QStringLiteral("https://cdpj.partners.bancointer.com.br");
    // Outside production the paths need a host too (the sandbox's).
    QString URLSandbox = QStringLiteral("https://cdpj-sandbox.partners.uatinter.co");
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void Autenticar() override;
};

class TKvPSPBradesco : public TKvPSPCertificate {
public:
    TKvPSPBradesco();
    const char* ClassName() const override { return "TKvPSPBradesco"; }
    QString URLProducao = QStringLiteral("https://qrpix.bradesco.com.br");
    QString URLHomologacao = QStringLiteral("https://qrpix-h.bradesco.com.br");
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void Autenticar() override;
};

class TKvPSPGerenciaNet : public TKvPSPCertificate {
public:
    const char* ClassName() const override { return "TKvPSPGerenciaNet"; }
    QString URLProducao = QStringLiteral("https://pix.api.efipay.com.br");
    QString URLHomologacao = QStringLiteral("https://pix-h.api.efipay.com.br");
    // The partner token the station identifies itself with; a setting.
    QString PartinerToken = QStringLiteral("c0d1a9f2e8b7405963aa1e2fd0c9b8e7a6f5d4c3");
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void Autenticar() override;
};

class TKvPSPPagSeguro : public TKvPSPCertificate {
public:
    TKvPSPPagSeguro();
    const char* ClassName() const override { return "TKvPSPPagSeguro"; }
    QString URLProducao = QStringLiteral("https://secure.api.pagseguro.com");
    QString URLSandbox = QStringLiteral("https://secure.sandbox.api.pagseguro.com");
    // Host of the sandbox's payment simulation.
    QString URLSimulacao = QStringLiteral("https://sandbox.api.pagseguro.com");
    // Starts empty and has no default to fall back on, so the application has to fill it in.
    QString TokenPay;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void ConfigurarAutenticacao(const QString& Method, const QString& EndPoint) override;
    void Autenticar() override;
    bool SimularPagamentoPIX(const QString& aTxID);
};

class TKvPSPSicoob : public TKvPSPCertificate {
public:
    TKvPSPSicoob();
    const char* ClassName() const override { return "TKvPSPSicoob"; }
    QString URLProducao = QStringLiteral("https://api.sicoob.com.br");
    QString URLSandbox = QStringLiteral("https://sandbox.sicoob.com.br");
    // A host of its own for authentication: changing URLProducao or URLSandbox does not change
    // where this one points.
    QString URLAutenticacao = QStringLiteral("https://auth.sicoob.com.br");
    QString TokenSandbox;
    QString SandboxStatusCode;
    TKvQuandoNecessitarCredencial QuandoNecessitarCredenciais;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void Clear() override;
    void Autenticar() override;

private:
    // Private here and in TKvPSPSicredi, while TKvPSPItau has a public xCorrelationID that a
    // caller can set or read.
    QString fCorrelationId;
};

class TKvPSPSicredi : public TKvPSPCertificate {
public:
    TKvPSPSicredi();
    const char* ClassName() const override { return "TKvPSPSicredi"; }
    QString URLProducao = QStringLiteral("https://api-pix.sicredi.com.br");
    QString URLHomologacao = QStringLiteral("https://api-pix-h.sicredi.com.br");
    QString SandboxStatusCode;
    TKvQuandoNecessitarCredencial QuandoNecessitarCredenciais;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void Clear() override;
    void Autenticar() override;

private:
    QString fCorrelationId;
};

// Besides the payment calls, this adapter handles the client certificate itself.
// GerarCertificadoCSR yields a signing request, SolicitarCertificado trades a temporary token for
// a certificate, and RenovarCertificado obtains a later one. A signing request is signed with the
// private key, so that key has to be available first.
class TKvPSPItau : public TKvPSPCertificate {
public:
    TKvPSPItau();
    const char* ClassName() const override { return "TKvPSPItau"; }
    QString URLProducao = QStringLiteral("https://secure.api.itau");
    QString URLToken = QStringLiteral("https://sts.itau.com.br");
    QString URLPortal = QStringLiteral("https://devportal.itau.com.br");
    QString xCorrelationID;
    QString SandboxStatusCode;
    TKvQuandoNecessitarCredencial QuandoNecessitarCredenciais;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    void Autenticar() override;
    // Certificate and key are asked about per method and URL, not once per object, so one host can
    // be called with them and another without. The two answers should agree for a request, since a
    // client certificate is of no use in TLS without its key.
    bool TemCertificado(const QString& Method, const QString& AURL) override;
    bool TemChavePrivada(const QString& Method, const QString& AURL) override;

    // The result comes back in the reference parameter, as it does in the two methods below; there
    // is no return value to test.
    void SolicitarCertificado(const QString& TokenTemporario, QString& Certificado);
    void RenovarCertificado(QString& Certificado);
    void GerarCertificadoCSR(QString& CSR);

private:
    // Works on the caller's TKvOpenSSLUtils, so the signing that needs the key has to use that
    // same instance.
    void CarregarChavePrivada(TKvOpenSSLUtils& ssl);
    QString EnviarCSR(const QString& URL, const QString& Bearer, bool Renovacao);
};

// Production has one host per API version while homologation has a single one, and the token hosts
// are separate again. Changing the environment therefore concerns two hosts, the API's and the
// token's.
class TKvPSPBancoDoBrasil : public TKvPSPCertificate {
public:
    TKvPSPBancoDoBrasil();
    const char* ClassName() const override { return "TKvPSPBancoDoBrasil"; }
    QString URLProducaoV2 = QStringLiteral("https://api-pix.bb.com.br");
    QString URLProducaoV1 = QStringLiteral("https://api.bb.com.br");
    QString URLHomologacao = QStringLiteral("https://api.hm.bb.com.br");
    QString URLOAuthProducao = QStringLiteral("https://oauth.bb.com.br");
    QString URLOAuthHomologacao = QStringLiteral("https://oauth.hm.bb.com.br");
    // Homologation API of the payment simulation and its test application key.
    QString URLTestesPortal = QStringLiteral("https://api.hm.bb.com.br");
    QString ChaveAppTestesPortal = QStringLiteral("e1b7c4a2d8f60b3e7c9a1d5f2b8e4c06");
    // Version 1 applies unless the application chooses otherwise. Set it before the first call,
    // because the production host depends on the version.
    TKvBBAPIVersao BBAPIVersao = apiVersao1;
    QString DeveloperApplicationKey;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void AlterarParametrosQuery(const QString& Method, const QString& EndPoint) override;
    QString AlterarEndPoint(const QString& Method, const QString& EndPoint) override;
    void TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema) override;
    void Autenticar() override;
    // Gives back the status and the reply text through Code and Texto, unlike the simulation in
    // TKvPSPPagSeguro, which answers with a bool.
    void SimularPagamentoPIX(const QString& pixCopiaECola, int& Code, QString& Texto);
};

class TKvPSPAilos : public TKvPSPCertificate {
public:
    TKvPSPAilos();
    const char* ClassName() const override { return "TKvPSPAilos"; }
    QString URLProducao = QStringLiteral("https://pixcobranca.ailos.coop.br");
    QString URLHomologacao = QStringLiteral("https://apiendpointhml.ailos.coop.br");
    // Starts empty; the application supplies it.
    QString RootCrt;
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void Clear() override;
    void Autenticar() override;
};

// Keeps two hosts, one of them for mutual TLS, and no separate sandbox or homologation setting.
class TKvPSPCielo : public TKvPSPCertificate {
public:
    const char* ClassName() const override { return "TKvPSPCielo"; }
    QString URLProducao = QStringLiteral("https://api-mtls.cieloecommerce.cielo.com.br");
    QString URLAPI = QStringLiteral("https://api.cieloecommerce.cielo.com.br");
    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void Autenticar() override;
};
