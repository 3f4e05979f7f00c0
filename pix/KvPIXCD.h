/*
 * Models a Pix component, the payment provider attached to it and the endpoint groups of that
 * provider. A group sends its request through its provider and reads the reply into one of its own
 * schema objects, or into Problema when the status is not the expected one. The provider holds the
 * request under construction (headers, body, path and query parameters) together with the token,
 * so calls on one provider share that state and must not overlap. Bank adapters change single
 * steps by overriding virtual methods or by assigning the two endpoint hooks. Component and
 * provider refer to each other by raw pointers, and the environment is read through that link.
 */
#pragma once
// The Pix component, the provider (PSP) base every adapter derives from, and
// the /pix, /cob endpoint groups the provider owns.
#include "pix/KvOpenSSLUtils.h"
#include "pix/KvPIXSchemasCobV.h"

#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>

class TKvPSP;
class TKvPixCD;
class TKvJSONObject;

// Overrides ClassName so that the log line written before the throw starts with this type's own
// name. The adapters raise it for missing arguments or properties, before anything is sent.
class EKvPSPException : public EKvPixException {
public:
    using EKvPixException::EKvPixException;
    const char* ClassName() const override { return "EKvPSPException"; }
};
// The adapters raise this one for trouble around an exchange: a missing sandbox token, missing
// certificate data, or an answer that arrived but was refused.
class EKvPixHttpException : public EKvPixException {
public:
    using EKvPixException::EKvPixException;
    const char* ClassName() const override { return "EKvPixHttpException"; }
};

// Selects the base address. Several adapters test only for ambProducao, so ambTeste and
// ambPreProducao then lead to the same host; others tell all three apart.
enum TKvPixCDAmbiente { ambTeste, ambProducao, ambPreProducao };
// A std::set of these iterates in the order of declaration, so moving an enumerator also changes
// the order in which a loop over the scopes meets them.
enum TKvPSPScope { scCobWrite, scCobRead, scCobVWrite, scCobVRead, scLoteCobVWrite, scLoteCobVRead, scPixWrite,
                   scPixRead, scWebhookWrite, scWebhookRead, scPayloadLocationWrite, scPayloadLocationRead };
using TKvPSPScopes = std::set<TKvPSPScope>;

using TKvQuandoTransmitirHttp = std::function<void(QString& URL, QString& Method, QStringList& Headers, QByteArray& Body)>;
using TKvQuandoReceberRespostaHttp = std::function<void(const QString& URL, const QString& Method, const QStringList& Headers,
                                                        int& ResultCode, QByteArray& RespostaHttp)>;
using TKvQuandoAcessarEndPoint = std::function<void(const QString& EndPoint, QString& URL, QString& Method)>;
using TKvQuandoReceberRespostaEndPoint = std::function<void(const QString& EndPoint, const QString& URL, const QString& Method,
                                                            int& ResultCode, QByteArray& RespostaHttp)>;
using TKvOnAntesAutenticar = std::function<void(QString& Token, QDateTime& Validade)>;
using TKvOnDepoisAutenticar = std::function<void(const QString& Token, const QDateTime& Validade)>;
using TKvQuandoNecessitarCredencial = std::function<void(TKvOpenSSLCredential Credencial, QByteArray& Resposta)>;
using TKvGravarLog = std::function<void(const QString& Linha, bool& Tratado)>;

// Query parameters in the order they were set; also builds form bodies.
class TKvQueryParams {
public:
    QString AsURL() const;
    void SetAsURL(const QString& s);
    void SetValue(const QString& Name, const QString& Value);
    QString Value(const QString& Name) const;
    int Count() const { return static_cast<int>(fItens.size()); }
    void Clear() { fItens.clear(); }
    // Refers to the live list: clearing it, or adding a pair that makes the vector grow,
    // invalidates the iterators of a loop still running over it.
    const std::vector<std::pair<QString, QString>>& Itens() const { return fItens; }

private:
    // A vector of pairs rather than a map, because a map would sort by name and lose the order of
    // setting.
    std::vector<std::pair<QString, QString>> fItens;
};

QString KvPixURLEncode(const QString& s);
// A form body (application/x-www-form-urlencoded) with every pair, empty
// values included.
QString KvPixFormulario(std::initializer_list<std::pair<QString, QString>> pares);

// The certificate request of the Itaú adapter takes name, city and UF from here and refuses to go
// on when one of them is blank.
class TKvPixRecebedor {
public:
    QString Nome() const { return fNome; }
    void SetNome(const QString& v);
    QString Cidade() const { return fCidade; }
    void SetCidade(const QString& v);
    QString UF() const { return fUF; }
    void SetUF(const QString& v);
    QString CEP() const { return fCEP; }
    void SetCEP(const QString& v);
    int CodCategoriaComerciante() const { return fMCC; }
    void SetCodCategoriaComerciante(int v);
    void Clear();

private:
    // Held apart from fNome and fCidade, which are the values the getters return.
    QString fNomeBruto, fCidadeBruta;
    QString fNome, fCidade, fUF, fCEP;
    int fMCC = 0;
};

struct TKvPixDadosAutomacao {
    QString NomeSoftwareHouse, CNPJSoftwareHouse, NomeAplicacao, VersaoAplicacao;
    // Assigns a freshly initialised object, so a field added later is reset without touching this
    // method.
    void Clear() { *this = {}; }
};

// Base of the endpoint groups. The provider owns its groups, and each group points back at it, so
// a group must not be used after its provider is gone.
class TKvPixEndPoint {
public:
    TKvPixEndPoint(TKvPSP* AOwner, const QString& AEndPoint);
    virtual ~TKvPixEndPoint() = default;
    TKvPIXProblema Problema;
    QString EndPoint() const { return fEndPoint; }
    // Resets the problem alone; groups with schema objects override it to reset those too.
    virtual void Clear() { Problema.Clear(); }

protected:
    [[noreturn]] void ParametroInvalido(const QString& nome) const;
    void RegistrarLog(const QString& linha) const;
    // Sends one request; reads a reply with the expected status into reply,
    // any other into Problema.
    bool Executar(const QString& metodo, const QByteArray& body, int esperado, TKvPIXSchema* reply);
    void AdicionarQueryDocumento(const QString& CpfCnpj);
    // Sends a charge request (refused when it writes nothing), to TxId when given.
    bool EnviarCobranca(const QString& metodo, const QString& TxId, const TKvPIXSchema& pedido, const char* nomePedido,
                        int esperado, TKvPIXSchema* reply);
    // GET of one charge by its txid, with its revision when not 0.
    bool ConsultarTxId(const QString& TxId, int Revisao, TKvPIXSchema* reply);
    // Checks the code a provider answered for a charge as a payer's app reads
    // it. A charge just created with a bad code fails; any other answer keeps
    // the charge's state and drops the code, so it is never shown.
    void VerificarCopiaECola(TKvPIXCobBaseCopiaCola& cob, bool criacao);
    // The query of the charge lists (immediate and with due date).
    void QueryCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj, bool LocationPresente,
                        TKvPIXStatusCobranca AStatus, int PagAtual, int ItensPorPagina);
    // Not owned: the provider holds this group in a unique_ptr, and the pointer merely leads back.
    TKvPSP* fPSP;
    QString fEndPoint;
};

class TKvPixEndPointPix : public TKvPixEndPoint {
public:
    explicit TKvPixEndPointPix(TKvPSP* AOwner);
    TKvPIX Pix;
    TKvPIXConsultados PixConsultados;
    TKvPIXDevolucao Devolucao;
    TKvPIXDevolucaoSolicitada DevolucaoSolicitada;
    void Clear() override;
    bool ConsultarPix(const QString& e2eid);
    // The defaults ask for page 0 with 100 items, so a longer result needs further calls with a
    // higher PagAtual.
    bool ConsultarPixRecebidos(const QDateTime& Inicio, const QDateTime& Fim, const QString& TxId = {},
                               const QString& CpfCnpj = {}, int PagAtual = 0, int ItensPorPagina = 100);
    bool SolicitarDevolucaoPix(const QString& e2eid, const QString& idDevolucao);
    bool ConsultarDevolucaoPix(const QString& e2eid, const QString& idDevolucao);
};

class TKvPixEndPointCob : public TKvPixEndPoint {
public:
    explicit TKvPixEndPointCob(TKvPSP* AOwner);
    TKvPIXCobSolicitada CobSolicitada;
    TKvPIXCobGerada CobGerada;
    TKvPIXCobRevisada CobRevisada;
    TKvPIXCobCompleta CobCompleta;
    TKvPIXCobsConsultadas CobsConsultadas;
    void Clear() override;
    // TxId may be left out here. Some adapters then turn the resulting POST on /cob into a PUT
    // with a generated txid, so the charge still gets an address of its own.
    bool CriarCobrancaImediata(const QString& TxId = {});
    bool RevisarCobrancaImediata(const QString& TxId);
    // Revisao 0 stands for "no particular revision" and is not sent.
    bool ConsultarCobrancaImediata(const QString& TxId, int Revisao = 0);
    // Start and end are required; the other filters have neutral defaults, with stcNENHUM meaning
    // no filter by status.
    bool ConsultarCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj = {},
                            bool LocationPresente = false, TKvPIXStatusCobranca AStatus = stcNENHUM, int PagAtual = 0,
                            int ItensPorPagina = 100);
};

class TKvPixEndPointCobV : public TKvPixEndPoint {
public:
    explicit TKvPixEndPointCobV(TKvPSP* AOwner);
    TKvPIXCobVSolicitada CobVSolicitada;
    TKvPIXCobVGerada CobVGerada;
    TKvPIXCobVRevisada CobVRevisada;
    TKvPIXCobVCompleta CobVCompleta;
    TKvPIXCobsVConsultadas CobsVConsultadas;
    void Clear() override;
    // Unlike the immediate charge, this one has no default for TxId: the caller must supply it.
    bool CriarCobranca(const QString& TxId);
    bool RevisarCobranca(const QString& TxId);
    bool ConsultarCobranca(const QString& TxId, int Revisao = 0);
    bool ConsultarCobrancas(const QDateTime& Inicio, const QDateTime& Fim, const QString& CpfCnpj = {},
                            bool LocationPresente = false, TKvPIXStatusCobranca AStatus = stcNENHUM, int PagAtual = 0,
                            int ItensPorPagina = 100);
};

// Base of the adapters. It cannot be copied, because the groups it owns point back at this very
// object and a copy would leave them tied to the wrong provider.
class TKvPSP {
public:
    TKvPSP();
    virtual ~TKvPSP();
    TKvPSP(const TKvPSP&) = delete;
    TKvPSP& operator=(const TKvPSP&) = delete;
    virtual const char* ClassName() const { return "TKvPSP"; }
    QString Name;

    TKvPixCD* KvPixCD() const { return fPixCD; }
    void SetKvPixCD(TKvPixCD* v);
    QString ChavePIX() const { return fChavePIX; }
    void SetChavePIX(const QString& v);
    TKvPIXTipoChave TipoChave() const { return fTipoChave; }
    // The default covers immediate charges and Pix, not charges with due date. Adapters that send
    // a scope put this set into the token request, so scCobVWrite and scCobVRead must be added
    // before the token is obtained; adding them later has no effect on a token already held.
    TKvPSPScopes Scopes = {scCobWrite, scCobRead, scPixWrite, scPixRead};
    TKvQuandoTransmitirHttp QuandoTransmitirHttp;
    TKvQuandoReceberRespostaHttp QuandoReceberRespostaHttp;
    TKvOnAntesAutenticar OnAntesAutenticar;
    TKvOnDepoisAutenticar OnDepoisAutenticar;
    bool Autenticado() const { return fAutenticado; }
    QDateTime ValidadeToken() const { return fValidadeToken; }
    bool IsBacen() const { return fIsBacen; }
    // The three accessors hand out references into objects owned by the provider, so they stay
    // valid no longer than it does.
    TKvPixEndPointPix& epPix() { return *fEpPix; }
    TKvPixEndPointCob& epCob() { return *fEpCob; }
    TKvPixEndPointCobV& epCobV() { return *fEpCobV; }

    // Builds the text anew from the stored pair at each call, so keep the result in a local when
    // it is needed repeatedly.
    QString ClientID() const;
    void SetClientID(const QString& v);
    QString ClientSecret() const;
    void SetClientSecret(const QString& v);

    // Seconds before ValidadeToken at which a token is renewed, so a request
    // does not leave with a token that expires on its way.
    int MargemRenovacaoToken = 60;

    // Returns the base address without the endpoint. Token addresses often lie outside it, which
    // is why many adapters build those separately in Autenticar.
    virtual QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente);
    virtual void ConfigurarHTTP();
    virtual void ConfigurarProxy();
    virtual void ConfigurarTimeOut();
    virtual void ConfigurarHeaders(const QString& Method, const QString& AURL);
    // EndPoint lets an override choose the credential per request; the PagSeguro adapter picks
    // another token for "/pay". Code that calls TransmitirHttp directly calls this step itself
    // first.
    virtual void ConfigurarAutenticacao(const QString& Method, const QString& EndPoint);
    virtual void AlterarParametrosPath(const QString&, const QString&) {}
    // An override edits URLQueryParams() in place, as there is nothing to return. The path hook
    // above works the same way on URLPathParams().
    virtual void AlterarParametrosQuery(const QString&, const QString&) {}
    virtual void AlterarBody(const QString&, const QString&, QByteArray&) {}
    // Must run before a request is filled in, not after, since it drops the Basic credentials and
    // whatever else belongs to the previous exchange.
    virtual void LimparHTTP();
    virtual void PrepararHTTP();
    virtual bool AcessarEndPoint(const QString& Method, const QString& EndPoint, QByteArray& RespostaHttp, int& ResultCode);
    virtual QString CalcularURLEndPoint(const QString& Method, const QString& EndPoint);
    // The default merely trims; an override may map the endpoint to another path depending on the
    // method.
    virtual QString AlterarEndPoint(const QString&, const QString& EndPoint) { return EndPoint.trimmed(); }
    virtual QString ScopeParaTexto(TKvPSPScope s) const;
    virtual bool TransmitirHttp(const QString& Method, const QString& AURL, QByteArray& RespostaHttp, int& ResultCode);
    // An override that recognises its bank's own error format fills Problema and returns; for
    // other bodies it should hand over to the inherited version.
    virtual void TratarRetornoComErro(int ResultCode, const QByteArray& RespostaHttp, TKvPIXProblema& Problema);
    virtual void PreencherProblemaHTTP(TKvPIXProblema& Problema, int ResultCode, const QByteArray& RespostaHttp);
    // Adapters with extra settings override this, call the base version and then reset their own
    // fields. Some also call it from their constructor, where it resolves to the class being
    // built.
    virtual void Clear();
    // An override must leave fToken, fValidadeToken and fAutenticado set on success, either
    // through ObterToken or by assigning them itself, and must throw on failure.
    virtual void Autenticar();
    virtual void VerificarValidadeToken();
    virtual void RenovarToken();
    virtual void VerificarAutenticacao();

    void VerificarPixCDAtribuido() const;
    // Logs the failure, then raises it as the type it was given.
    template <class E>
    [[noreturn]] void DispararExcecao(const E& e)
    {
        // ClassName is virtual, so the log shows the dynamic type of the exception.
        RegistrarLog(QLatin1String(e.ClassName()) + QStringLiteral(": ") + e.Message());
        // The throw copies by the static type E. Pass the concrete exception, not a reference to
        // its base, or the derived part is cut off and handlers for the derived type no longer
        // match.
        throw e;
    }
    void RegistrarLog(const QString& linha, int acimaDe = 0) const;
    int NivelLog() const;
    QString ScopesParaTexto(const TKvPSPScopes& s) const;

    // The request being built (adapters may change it in their hooks).
    QStringList& ReqHeaders() { return fReqHeaders; }
    QByteArray& ReqBody() { return fReqBody; }
    QString& ReqContentType() { return fContentType; }
    QStringList& URLPathParams() { return fPathParams; }
    TKvQueryParams& URLQueryParams() { return fQueryParams; }
    QString LastReason() const { return fLastReason; }

protected:
    // Lets the base group reach the protected members. Friendship is not inherited, so derived
    // groups have to go through the base group's methods for them.
    friend class TKvPixEndPoint;
    TKvPIXAPIVersion APIVersion = ver262;
    QString fToken, fRefreshToken;
    QDateTime fValidadeToken;
    bool fAutenticado = false;
    bool fIsBacen = true;
    // The adapters assign these two in their constructors to adjust address and method before
    // sending, and status and body after receiving. Each holds a single function, so a second
    // assignment replaces the first.
    TKvQuandoAcessarEndPoint QuandoAcessarEndPoint;
    TKvQuandoReceberRespostaEndPoint QuandoReceberRespostaEndPoint;
    // HTTP Basic credentials of the next exchange (cleared by LimparHTTP).
    QString fHttpUser, fHttpPassword;
    // Token request shared by the adapters: POSTs what the caller put in the
    // request to URL (no endpoint hooks, body and answer kept out of the log)
    // and takes "access_token", "expires_in" and, with GuardarRefresh,
    // "refresh_token" from an answer with CodigoSucesso. VerificarResposta
    // may refuse the answer before the token is taken.
    enum class TKvRefresh { Ignorar, Guardar, Limpar };
    // ValidadeFixaMin > 0: the token lasts that many minutes whatever the answer says.
    void ObterToken(const QString& URL, int CodigoSucesso, TKvRefresh Refresh = TKvRefresh::Ignorar,
                    const std::function<void(TKvJSONObject&)>& VerificarResposta = {}, int ValidadeFixaMin = 0);
    // Does not return, so code after a check such as "if (rc != 200) ErroHttp(...)" runs with a
    // good status.
    [[noreturn]] void ErroHttp(int ResultCode, const QString& Method, const QString& URL);
    // The other way to send Basic credentials: an adapter uses either this header or fHttpUser and
    // fHttpPassword.
    void CabecalhoBasic(const QString& Usuario, const QString& Senha);
    // The TLS client certificate for the next exchange: PEM files the store
    // configured, or PEM text kept in memory (never written out).
    QString fClientCertFile, fClientKeyFile, fClientKeyPassword;
    // Counterparts in memory of the file names above. A request that must go without a certificate
    // needs both forms cleared.
    QByteArray fClientCertPem, fClientKeyPem;
    bool fEmAutenticacao = false;

private:
    // Keeps a value as two byte arrays, data and key, that belong together. Go through Set and
    // Get: changing one array alone would break the pair.
    struct Segredo {
        QByteArray dados, chave;
        void Set(const QString& v);
        QString Get() const;
    };
    // Not owned, and null until a component is attached, hence VerificarPixCDAtribuido before it
    // is dereferenced.
    TKvPixCD* fPixCD = nullptr;
    QString fChavePIX;
    TKvPIXTipoChave fTipoChave = tchNenhuma;
    Segredo fClientID, fClientSecret;
    QStringList fReqHeaders;
    QByteArray fReqBody;
    // Token requests replace this default right after LimparHTTP, in step with the format of their
    // body.
    QString fContentType = QStringLiteral("text/html");
    QStringList fPathParams;
    TKvQueryParams fQueryParams;
    QString fLastReason;
    // Declared last, so the groups are destroyed before the other members they could reach through
    // their back pointer.
    std::unique_ptr<TKvPixEndPointPix> fEpPix;
    std::unique_ptr<TKvPixEndPointCob> fEpCob;
    std::unique_ptr<TKvPixEndPointCobV> fEpCobV;

    // Segredo is private, and the derived certificate class needs it for its PFX password.
    friend class TKvPSPCertificate;
    static void ScrambleSet(Segredo& s, const QString& v) { s.Set(v); }
    static QString ScrambleGet(const Segredo& s) { return s.Get(); }
};

// Each credential can come from a file or from memory. Setting one form clears the other, so the
// latest setter decides and the two cannot disagree.
class TKvPSPCertificate : public TKvPSP {
public:
    TKvPSPCertificate();
    ~TKvPSPCertificate() override;
    const char* ClassName() const override { return "TKvPSPCertificate"; }
    QString ArquivoPFX() const { return fArquivoPFX; }
    // Clears the bytes even when the name is empty: SetPFX(data) followed by SetArquivoPFX("")
    // leaves no PFX at all. The other setter pairs follow the same rule.
    void SetArquivoPFX(const QString& v) { fArquivoPFX = v.trimmed(); fPFX.clear(); }
    QByteArray PFX() const { return fPFX; }
    void SetPFX(const QByteArray& v) { fPFX = v; fArquivoPFX.clear(); }
    QByteArray SenhaPFX() const;
    void SetSenhaPFX(const QByteArray& v);
    QString ArquivoCertificado() const { return fArquivoCertificado; }
    void SetArquivoCertificado(const QString& v) { fArquivoCertificado = v.trimmed(); fCertificado.clear(); }
    QByteArray Certificado() const { return fCertificado; }
    void SetCertificado(const QByteArray& v) { fCertificado = v; fArquivoCertificado.clear(); }
    QString ArquivoChavePrivada() const { return fArquivoChavePrivada; }
    void SetArquivoChavePrivada(const QString& v) { fArquivoChavePrivada = v.trimmed(); fChavePrivada.clear(); }
    QByteArray ChavePrivada() const { return fChavePrivada; }
    void SetChavePrivada(const QByteArray& v) { fChavePrivada = v; fArquivoChavePrivada.clear(); }

    // Overrides call this version first and then add or remove what differs for their bank.
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    // These three take method and address, although the default ignores them, so that an adapter
    // can withhold a credential from particular requests.
    virtual bool TemPFX(const QString&, const QString&) { return !fPFX.isEmpty() || !fArquivoPFX.isEmpty(); }
    virtual bool TemCertificado(const QString&, const QString&) { return !fCertificado.isEmpty() || !fArquivoCertificado.isEmpty(); }
    virtual bool TemChavePrivada(const QString&, const QString&) { return !fChavePrivada.isEmpty() || !fArquivoChavePrivada.isEmpty(); }

private:
    QString fArquivoPFX, fArquivoCertificado, fArquivoChavePrivada;
    QByteArray fPFX, fCertificado, fChavePrivada;
    Segredo fSenhaPFX;
};

// The object an application configures. It keeps a pointer to its provider without owning it, and
// copying is disabled so that two components cannot claim the same link.
class TKvPixCD {
public:
    TKvPixCD();
    ~TKvPixCD();
    TKvPixCD(const TKvPixCD&) = delete;
    TKvPixCD& operator=(const TKvPixCD&) = delete;

    TKvPixRecebedor Recebedor;
    TKvPixDadosAutomacao DadosAutomacao;
    kv::HttpProxy Proxy;
    int TimeOut = 90000;
    // Starts in the test environment, so production has to be chosen explicitly.
    TKvPixCDAmbiente Ambiente = ambTeste;
    QString ArqLOG;
    int NivelLog = 1;
    // Tratado is passed by reference, which lets the callback report back that it has dealt with
    // the line.
    TKvGravarLog QuandoGravarLog;

    TKvPSP* PSP() const { return fPSP; }
    void SetPSP(TKvPSP* v);
    void RegistrarLog(const QString& linha);
    QString GerarQRCodeEstatico(double Valor, const QString& infoAdicional = {}, const QString& TxId = {});
    // Takes the key as an argument and has no defaults, which keeps its calls distinct from those
    // of the overload above.
    QString GerarQRCodeEstatico(const QString& ChavePix, double Valor, const QString& infoAdicional, const QString& TxId);
    QString GerarQRCodeDinamico(const QString& Location, const QString& TxID = {}, double Valor = 0);

private:
    // Gives the provider access to the private link and to DispararExcecao.
    friend class TKvPSP;
    template <class E>
    [[noreturn]] void DispararExcecao(const E& e)
    {
        RegistrarLog(QLatin1String(e.ClassName()) + QStringLiteral(": ") + e.Message());
        // Copies by static type as in the provider's version, so the concrete exception type must
        // be passed here too.
        throw e;
    }
    TKvPSP* fPSP = nullptr;
};
