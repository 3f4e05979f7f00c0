/*
 * Declares a controller that offers the payment operations to the application, and a gateway base
 * class whose virtual steps build a request, hand it over and process the answer. The controller
 * keeps one current gateway; that gateway fills its own request object, reads the result into its
 * answer object and reports back through a pointer to the controller. Approved payments gather in
 * a pending list on the controller, which is confirmed or cancelled when the sale closes. Settings
 * such as the number of receipt copies exist on both levels, with equal start values. A gateway
 * has to be initialised before it is used for operations.
 */
#pragma once
// The TEF controller, the gateway base with its request cycle, and the
// file-exchange gateways. The controller reaches the screens only through
// its events; time goes through the clock seam.
#include "tef/KvTEFResp.h"

#include <QDateTime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kv::tef {

// Root of the errors declared here. A handler for this type also catches the four classes below,
// so the more specific handlers must come before it in a catch list.
class EKvTEFDErro : public EKvTEFErro {
public:
    using EKvTEFErro::EKvTEFErro;
};
class EKvTEFDGPNaoResponde : public EKvTEFDErro {
public:
    using EKvTEFDErro::EKvTEFDErro;
};
class EKvTEFDGPNaoInicializado : public EKvTEFDErro {
public:
    using EKvTEFDErro::EKvTEFDErro;
};
class EKvTEFDSTSInvalido : public EKvTEFDErro {
public:
    using EKvTEFDErro::EKvTEFDErro;
};
class EKvTEFDECF : public EKvTEFDErro {
public:
    using EKvTEFDErro::EKvTEFDErro;
};

// NomeOperacaoMensagem turns these values into text, so a value added here needs a name there as
// well. The same holds for TKvTEFDOperacaoECF and TKvTEFDInfoECF with their own functions.
enum class TKvTEFDOperacaoMensagem {
    opmOK, opmYesNo, opmExibirMsgOperador, opmRemoverMsgOperador, opmExibirMsgCliente,
    opmRemoverMsgCliente, opmDestaqueVia
};
enum class TKvTEFDOperacaoECF {
    opeAbreGerencial, opeFechaGerencial, opePulaLinhas, opeSubTotalizaCupom, opeFechaCupom,
    opeFechaVinculado, opeCancelaCupom, opeImprimePagamentos
};
enum class TKvTEFDTipoRelatorio { trGerencial, trVinculado };
enum class TKvTEFDInfoECF { ineSubTotal, ineEstadoECF, ineTotalAPagar };
enum class TKvTEFDReqEstado {
    reqNenhum, reqIniciando, reqCriandoArquivo, reqAguardandoResposta, reqConferindoResposta, reqFinalizada
};
enum class TKvTEFDRespEstado { respNenhum, respAguardandoResposta, respProcessando, respConcluida };

QString NomeOperacaoMensagem(TKvTEFDOperacaoMensagem o);
QString NomeOperacaoECF(TKvTEFDOperacaoECF o);
QString NomeInfoECF(TKvTEFDInfoECF o);

// Answers that the event handlers write into their int& argument. The two positive answers differ,
// 1 and 6, so compare with the constant that fits the question; a test for mrOk does not recognise
// a "yes".
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrYes = 6;

// "Yes" for a payment header.
bool EhPagamento(const QString& header);
// The content of a request or answer as it may reach a log: card data,
// personal documents and receipt lines are masked.
QString ConteudoParaLog(const TKvTEFArquivo& a, const QList<int>& outrosSensiveis = {});
// Card numbers (13 to 19 digits that pass the Luhn check, with any track
// data after them) in a text, masked but for the last four digits.
QString MascararCartao(const QString& texto);

// Names alone are enough here because the controller only stores and returns pointers to these
// gateways. Code that calls their methods, or passes such a pointer as a TKvTEFDClass*, needs the
// full class definition first.
class TKvTEFD;
class TKvTEFDTicketCar;
class TKvTEFDCliSiTef;
class TKvTEFDCliDTEF;
class TKvTEFDPayGoWeb;

// The setters write each value into Conteudo at once, and a few also keep a typed copy for the
// getters. The two stay equal only while changes go through those setters.
class TKvTEFDReq {
public:
    // Public, so it can be written directly, but such a write does not reach the typed copies:
    // after a direct change of entry 0, Header() still gives the old text.
    TKvTEFArquivo Conteudo;
    QString Header() const { return header_; }
    void setHeader(const QString& h) { header_ = h; Conteudo.GravaInformacao(0, 0, h); }
    int ID() const { return id_; }
    void setID(int v);
    QString DocumentoVinculado() const { return doc_; }
    void setDocumentoVinculado(const QString& s);
    double ValorTotal() const { return valor_; }
    void setValorTotal(double v);
    // The number is written as decimal text, so 0 is passed on as "0" and not left out. The value
    // has no getter; it can be read back only from Conteudo.
    void setMoeda(int m) { moeda_ = m; Conteudo.GravaInformacao(4, 0, QString::number(m)); }
    void setCMC7(const QString& s) { Conteudo.GravaInformacao(5, 0, s); }
    // The content takes strings, so the single character becomes a text of length one: 'F' is
    // written as "F".
    void setTipoPessoa(QChar c) { Conteudo.GravaInformacao(6, 0, QString(c)); }
    void setDocumentoPessoa(const QString& s) { Conteudo.GravaInformacao(7, 0, s); }
    void setDataCheque(const QDateTime& d);
    void setRede(const QString& s) { Conteudo.GravaInformacao(10, 0, s); }
    // Spaces at both ends are removed before writing, so " 001234 " becomes "001234" with its
    // leading zeros kept. The authorisation code below gets the same treatment, while the network
    // name in setRede is written as given.
    void setNSU(const QString& s) { Conteudo.GravaInformacao(12, 0, s.trimmed()); }
    void setCodigoAutorizacaoTransacao(const QString& s) { Conteudo.GravaInformacao(13, 0, s.trimmed()); }
    QDateTime DataHoraTransacaoComprovante() const { return dataComprovante_; }
    void setDataHoraTransacaoComprovante(const QDateTime& d);
    void setFinalizacao(const QString& s) { Conteudo.GravaInformacao(27, 0, s); }
    // Banco, Agencia, AgenciaDC, Conta, ContaDC, Cheque, ChequeDC: 033 to 039.
    void setCheque(int campo, const QString& s) { Conteudo.GravaInformacao(33 + campo, 0, s); }
    // For entries that have no setter of their own. Using it for an entry that does have a typed
    // copy changes the content but leaves that copy behind.
    void GravaInformacao(int id, int seq, const QString& v) { Conteudo.GravaInformacao(id, seq, v); }
    // The content and the typed copies belong together and have to be emptied together; a leftover
    // copy would describe the previous request.
    void Clear();

private:
    QString header_, doc_;
    int id_ = 0, moeda_ = 0;
    double valor_ = 0;
    QDateTime dataComprovante_;
};

class TKvTEFDClass {
public:
    explicit TKvTEFDClass(TKvTEFD* owner);
    // Virtual because the controller owns its gateways through pointers to this base; deleting a
    // derived gateway that way is defined only with a virtual destructor.
    virtual ~TKvTEFDClass();

    QString Name;
    TKvTEFDTipo Tipo() const { return tipo_; }
    bool Habilitado = false;
    bool Inicializado() const { return inicializado_; }
    // Runs the virtual start or stop method of the actual gateway and does not set the flag
    // itself. It makes no check of the current state, so passing true twice calls Inicializar
    // twice.
    void setInicializado(bool b) { b ? Inicializar() : DesInicializar(); }
    // Separate from the controller's setting of the same name. Changing it here affects this
    // gateway alone and leaves the controller's value as it was.
    bool AutoAtivarGP = true;
    bool LogDebug = false;
    QString ArqLOG;
    // Exchange files; Windows paths are mapped under the station folder.
    QString ArqReq() const { return arqReq_; }
    void setArqReq(const QString& s);
    QString ArqTemp() const { return arqTemp_; }
    void setArqTemp(const QString& s);
    QString ArqResp() const { return arqResp_; }
    void setArqResp(const QString& s);
    QString ArqSTS() const { return arqSTS_; }
    void setArqSTS(const QString& s);
    QString GPExeName() const { return gpExe_; }
    void setGPExeName(const QString& s);
    int EsperaSTS = 7;
    int NumVias() const { return numVias_; }
    // Virtual so that a gateway can react to the change. This version stores the number without a
    // range check, so zero and negative values are kept as given.
    virtual void setNumVias(int n) { numVias_ = n; }
    TKvTEFDReq& Req() { return req_; }
    // Dereferences the owned answer without a test, so one must exist. The reference ends with the
    // object: after setResp puts another answer in place, a reference taken earlier must not be
    // used.
    TKvTEFDResp& Resp() { return *resp_; }
    bool AguardandoResposta() const { return aguardando_; }
    bool SalvarArquivoBackup = true; // the backup switch

    virtual void Inicializar();
    virtual void DesInicializar();
    void VerificaInicializado();
    void GravaLog(const QString& s, bool traduz = false);
    virtual void AtivarGP();
    virtual void VerificaAtivo();

    virtual void ATV();
    virtual bool ADM();
    // Default arguments come from the type through which the call is made, not from the override
    // that runs. An override should therefore repeat the same defaults, or calls through the base
    // and the derived class will differ.
    virtual bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0);
    // From cmc7 on, nearly all arguments are strings, so two of them in the wrong order still
    // compile. To give a late one such as compensacao, every argument before it has to be written
    // out too.
    virtual bool CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado = {},
                     const QString& cmc7 = {}, QChar tipoPessoa = QLatin1Char('F'),
                     const QString& documentoPessoa = {}, const QDateTime& dataCheque = {},
                     const QString& banco = {}, const QString& agencia = {}, const QString& agenciaDC = {},
                     const QString& conta = {}, const QString& contaDC = {}, const QString& cheque = {},
                     const QString& chequeDC = {}, const QString& compensacao = {});
    virtual bool CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
                     const QString& codigoAutorizacao = {});
    // Not virtual, unlike the version with arguments. A derived class that overrides the longer
    // one hides this one for calls made through the derived type, unless it brings the base name
    // back with a using declaration; CNF and NCN work the same way.
    bool CNC();
    // Returns nothing, as does NCN, so a caller cannot learn the outcome from a result as it can
    // with CRT or CNC.
    virtual void CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
                     const QString& documentoVinculado = {});
    void CNF();
    virtual void NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor = 0,
                     const QString& documentoVinculado = {});
    void NCN();
    virtual bool PRE(double valor, const QString& documentoVinculado = {}, int moeda = 0);
    // The outcome comes in two parts: the bool as the result and the text in resposta, which must
    // be a variable of the caller.
    virtual bool CDP(const QString& entidadeCliente, QString& resposta);
    virtual void ExibirMensagemPinPad(const QString& msgPinPad);

    // Answers, backups and pending transactions.
    virtual QString CopiarResposta();
    void ConfirmarTransacoesAnteriores();
    void VerificarTransacoesPendentesClass(bool aVerificarCupom);
    void ConfirmarTransacoesBackup();
    void CancelarTransacoesPendentesClass();
    QStringList ArquivosBackup() const;
    // Removes a file and fails when it is still there.
    static void ApagaEVerifica(const QString& arquivo);

protected:
    // Hands the request over, reads the answer and processes it; gives
    // whether the answer was approved.
    bool ConcluirRequisicao();
    // First of the protected steps of the cycle. They are virtual one by one, so a gateway can
    // replace a single phase and keep the rest, as TKvTEFDPayGo does with three of them.
    virtual void IniciarRequisicao(const QString& header, int aid = 0);
    // Empty on purpose at this level: a gateway that sends no identification needs no override.
    virtual void IncluirIdentificacao() {}
    virtual void FinalizarRequisicao();
    virtual bool ConferirResposta();
    virtual void LerRespostaRequisicao();
    virtual void FinalizarResposta(bool apagarArqResp);
    virtual void ProcessarResposta();
    virtual bool ProcessarRespostaPagamento(const QString& indiceFPG, double valor);
    virtual void VerificarRequisicaoIniciada();
    void VerificarTransacaoPagamento(double valor);
    void ImprimirRelatorio();
    // Closes what the sale left open before a report is printed again.
    void LiberarECF();
    // Takes ownership and destroys the previous answer at once. Passing an empty pointer would
    // leave Resp() with nothing to refer to.
    void setResp(std::unique_ptr<TKvTEFDResp> r) { resp_ = std::move(r); }
    // For the gateways that run without the exchange files.
    int IDSeq() const { return fpIDSeq_; }
    // Increments before returning, so a fresh gateway gives 1 on the first call and 2 on the next.
    // IDSeq gives the number last handed out, not the next one.
    int ProximoIDSeq() { return ++fpIDSeq_; }
    // The controller's AguardandoResposta reads this flag from the current gateway, so a gateway
    // with its own way of waiting has to set it before the wait and clear it afterwards, also when
    // the wait ends in an error.
    void setAguardandoResposta(bool b) { aguardando_ = b; }
    // Changes only the flag and runs no start or stop code, in contrast to setInicializado. An
    // Inicializar override can thus record its result without calling itself again.
    void MarcarInicializado(bool b) { inicializado_ = b; }
    // Registers an approved payment that the library gateways read: backup,
    // pending list, payment on the sale (asking 'pergunta' when the sale
    // fails) and the close of the coupon when nothing is left to pay.
    void RegistrarPagamentoPendente(const QString& indiceFPG, double valor, const QString& pergunta);
    // The lines a backup copy keeps: what confirming or cancelling needs.
    virtual QList<int> CamposBackup() const;

    // Plain pointer back to the controller, not owned. The controller must outlive the gateway.
    TKvTEFD* fpTEFD;
    // Has no setter, so the derived class has to put its own type here; until then the gateway
    // reports gpNenhum.
    TKvTEFDTipo tipo_ = TKvTEFDTipo::gpNenhum;

private:
    QString arqReq_, arqTemp_, arqResp_, arqSTS_, gpExe_;
    int numVias_ = 2;
    TKvTEFDReq req_;
    // Starts empty, so an answer object has to be put in before the first use of Resp().
    std::unique_ptr<TKvTEFDResp> resp_;
    bool aguardando_ = false;
    bool inicializado_ = false;
    int fpIDSeq_ = 0;
};

// Adds no members and overrides nothing; it gives the file gateways a common base on which the
// cycle of TKvTEFDClass runs unchanged.
class TKvTEFDClassTXT : public TKvTEFDClass {
public:
    explicit TKvTEFDClassTXT(TKvTEFD* owner);
};

// Overrides none of the steps, like the three classes after it, so what sets these gateways apart
// at this level is what their constructors set up.
class TKvTEFDDial : public TKvTEFDClassTXT {
public:
    explicit TKvTEFDDial(TKvTEFD* owner);
};
class TKvTEFDDisc : public TKvTEFDClassTXT {
public:
    explicit TKvTEFDDisc(TKvTEFD* owner);
};
class TKvTEFDGoodCard : public TKvTEFDClassTXT {
public:
    explicit TKvTEFDGoodCard(TKvTEFD* owner);
};
class TKvTEFDPetroCard : public TKvTEFDClassTXT {
public:
    explicit TKvTEFDPetroCard(TKvTEFD* owner);
};
// The one file gateway here with steps of its own: it adds identification to the request and
// changes how the request is finished and how the answer is processed.
class TKvTEFDPayGo : public TKvTEFDClassTXT {
public:
    explicit TKvTEFDPayGo(TKvTEFD* owner);
    // Off from the start while the two switches below are on, so an application has to turn it on
    // explicitly.
    bool SuportaReajusteValor = false;
    bool SuportaNSUEstendido = true;
    bool SuportaViasDiferenciadas = true;
    void Inicializar() override;

protected:
    void IncluirIdentificacao() override;
    void FinalizarRequisicao() override;
    void ProcessarResposta() override;
};

struct TKvTEFDIdentificacao {
    QString NomeAplicacao, VersaoAplicacao, SoftwareHouse, RazaoSocial, RegistroCertificacao;
};

// Order and total start at zero, so amounts can be added to a new row without further setup.
struct TKvTEFDGrupoRespostaPendente {
    QString IndiceFPG_ECF;
    int OrdemPagamento = 0;
    double Total = 0;
};
using TKvTEFDArrayGrupoRespostasPendentes = std::vector<TKvTEFDGrupoRespostaPendente>;

// Cannot be copied, since it holds its gateways in unique_ptr, and the declared destructor rules
// out an implicit move. Its address therefore stays fixed for the pointer that each gateway keeps.
class TKvTEFD {
public:
    TKvTEFD();
    ~TKvTEFD();

    TKvTEFDIdentificacao Identificacao;
    bool MultiplosCartoes() const { return multiplos_; }
    void setMultiplosCartoes(bool b);
    int NumeroMaximoCartoes() const { return maxCartoes_; }
    // A negative limit is stored as 0: -3 becomes 0, while 5 stays 5. The stored limit is thus
    // never below zero.
    void setNumeroMaximoCartoes(int n) { maxCartoes_ = n < 0 ? 0 : n; }
    bool AutoAtivarGP() const { return autoAtivar_; }
    void setAutoAtivarGP(bool b);
    bool ExibirMsgAutenticacao = true;
    bool AutoEfetuarPagamento() const { return autoEfetuar_; }
    void setAutoEfetuarPagamento(bool b);
    bool AutoFinalizarCupom() const { return autoFinalizar_; }
    void setAutoFinalizarCupom(bool b);
    int NumVias() const { return numVias_; }
    void setNumVias(int n);
    bool ImprimirViaClienteReduzida = false;
    int EsperaSTS() const { return esperaSTS_; }
    void setEsperaSTS(int s);
    int EsperaSleep() const { return esperaSleep_; }
    // In milliseconds, while EsperaMaximaResposta is in seconds. With the start values, 600
    // seconds equal 2400 pauses of 250 ms.
    void setEsperaSleep(int ms);
    int EsperaMinimaMensagemFinal = 5;
    // Longest silence of the client program while an answer is awaited, in
    // seconds; the client shows it is working by rewriting its status file.
    int EsperaMaximaResposta = 600;
    // Tries of one confirmation or cancellation before it is left for the
    // next start and reported.
    int TentativasMaximas = 3;
    QString PathBackup() const;
    void setPathBackup(const QString& s);
    QString ArqLOG() const { return arqLog_; }
    void setArqLOG(const QString& s);
    bool CHQEmGerencial = false;
    double TrocoMaximo = 0;
    bool SuportaSaque = true, SuportaDesconto = true;
    bool ConfirmarAntesDosComprovantes = false;

    TKvTEFDTipo GPAtual() const { return gpAtual_; }
    void setGPAtual(TKvTEFDTipo t);
    // May be null, as the pointer starts that way, so test it before use. The object stays owned
    // by the controller.
    TKvTEFDClass* TEF() const { return tef_; }
    TKvTEFDClass* Gateway(TKvTEFDTipo t) const;
    // Gives the live list and not a copy, so a change made through it is seen by the later
    // confirmation or cancellation.
    TKvTEFDRespostasPendentes& RespostasPendentes() { return pendentes_; }
    // Without a current gateway this gives false instead of following a null pointer.
    bool AguardandoResposta() const { return tef_ && tef_->AguardandoResposta(); }
    bool TecladoBloqueado() const { return teclado_; }
    TKvTEFDReqEstado EstadoReq() const { return estadoReq_; }
    void setEstadoReq(TKvTEFDReqEstado e);
    TKvTEFDRespEstado EstadoResp() const { return estadoResp_; }
    void setEstadoResp(TKvTEFDRespEstado e);

    // These typed pointers refer to gateways the controller owns: callers must not delete them or
    // keep them beyond its life.
    TKvTEFDDial* TEFDial() const { return dial_; }
    TKvTEFDDisc* TEFDisc() const { return disc_; }
    TKvTEFDGoodCard* TEFGood() const { return good_; }
    TKvTEFDPetroCard* TEFPetrocard() const { return petro_; }
    TKvTEFDPayGo* TEFPayGo() const { return paygo_; }
    TKvTEFDTicketCar* TEFTicketCar() const { return ticketcar_; }
    TKvTEFDCliSiTef* TEFCliSiTef() const { return clisitef_; }
    TKvTEFDCliDTEF* TEFCliDTEF() const { return clidtef_; }
    TKvTEFDPayGoWeb* TEFPayGoWeb() const { return paygoweb_; }

    // Events.
    std::function<void(TKvTEFDOperacaoMensagem, const QString&, int&)> OnExibeMsg;
    // Like every event here, this is empty until the application assigns it. Calling an empty
    // std::function throws std::bad_function_call, so code that fires an event has to test it
    // first.
    std::function<void(TKvTEFDOperacaoECF, TKvTEFDResp*, int&)> OnComandaECF;
    std::function<void(const QString& coo, const QString& indice, double valor, int&)> OnComandaECFAbreVinculado;
    std::function<void(TKvTEFDTipoRelatorio, int via, const QStringList&, int&)> OnComandaECFImprimeVia;
    std::function<void(TKvTEFDInfoECF, QString&)> OnInfoECF;
    // The handler answers through interromper, which is passed by reference; setting it to true
    // asks for the wait to stop.
    std::function<void(const QString& arquivo, int segundos, bool& interromper)> OnAguardaResp;
    std::function<void(double descAcre, int&)> OnComandaECFSubtotaliza;
    std::function<void(const QString& indice, double valor, int&)> OnComandaECFPagamento;
    // Through tratado the handler says whether it dealt with the request itself. The focus,
    // keyboard clearing and log events use the same kind of flag.
    std::function<void(bool bloqueia, bool& tratado)> OnBloqueiaMouseTeclado;
    std::function<void(bool& tratado)> OnRestauraFocoAplicacao;
    std::function<void(bool& tratado)> OnLimpaTeclado;
    std::function<void(const QString&)> OnExibeQRCode;
    std::function<void(TKvTEFDReq&)> OnAntesFinalizarRequisicao;
    // The handler gets the list by reference and so works on the caller's object; entries it
    // removes or changes are gone for the code that runs after it.
    std::function<void(TKvTEFDRespostasPendentes&)> OnDepoisConfirmarTransacoes;
    std::function<void(TKvTEFRespostas&)> OnDepoisCancelarTransacoes;
    std::function<void(TKvTEFDResp&)> OnAntesCancelarTransacao;
    std::function<void(TKvTEFDReqEstado)> OnMudaEstadoReq;
    std::function<void(TKvTEFDRespEstado)> OnMudaEstadoResp;
    std::function<void(TKvTEFDTipo, const QString&, bool& tratado)> OnGravarLog;

    void Inicializar(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    void DesInicializar(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    bool Inicializado(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    void AtivarGP(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    void ATV(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    bool ADM(TKvTEFDTipo gp = TKvTEFDTipo::gpNenhum);
    // Unlike ATV and ADM, the payment calls take no gateway argument, so a caller that wants a
    // particular one has to select it with setGPAtual beforehand.
    bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0);
    bool CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado = {},
             const QString& cmc7 = {}, QChar tipoPessoa = QLatin1Char('F'), const QString& documentoPessoa = {},
             const QDateTime& dataCheque = {}, const QString& banco = {}, const QString& agencia = {},
             const QString& agenciaDC = {}, const QString& conta = {}, const QString& contaDC = {},
             const QString& cheque = {}, const QString& chequeDC = {}, const QString& compensacao = {});
    bool CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
             const QString& codigoAutorizacao = {});
    void CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
             const QString& documentoVinculado = {});
    void NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor = 0,
             const QString& documentoVinculado = {});
    virtual bool PRE(double valor, const QString& documentoVinculado = {}, int moeda = 0);
    bool CDP(const QString& entidadeCliente, QString& resposta);
    void ExibirMensagemPinPad(const QString& msgPinPad);

    // Bridge to the application.
    int DoExibeMsg(TKvTEFDOperacaoMensagem op, const QString& msg, bool manterTempoMinimo = false);
    void AguardarTempoMinimoDeExibicao(qint64 inicioMs);
    void DoExibeQRCode(const QString& dados);
    void ComandarECF(TKvTEFDOperacaoECF op);
    void ECFSubtotaliza(double descAcres);
    void ECFPagamento(const QString& indice, double valor);
    void ECFAbreVinculado(const QString& coo, const QString& indice, double valor);
    void ECFImprimeVia(TKvTEFDTipoRelatorio tipo, int via, const QStringList& imagem);
    QString InfoECFAsString(TKvTEFDInfoECF op);
    // OnInfoECF delivers its answer as text, so an amount has to be converted before it can be
    // returned. A caller can pass a fallback of its own, for instance 0.
    double InfoECFAsDouble(TKvTEFDInfoECF op, double defaultValue = -98787158);
    QChar EstadoECF();
    void BloquearMouseTeclado(bool bloqueia);
    void LimparTeclado();
    void RestaurarFocoAplicacao();
    void GravaLog(const QString& s);

    // Pending transactions at the close of a sale.
    void ConfirmarTransacoesPendentes(bool apagarRespostasPendentes = true);
    void ImprimirTransacoesPendentes();
    void FinalizarCupom(bool desbloquearMouseTecladoNoTermino = true);
    // The groups are delivered in the caller's vector, which is passed by reference.
    void AgruparRespostasPendentes(TKvTEFDArrayGrupoRespostasPendentes& grupo);
    // A step of its own because ConfirmarTransacoesPendentes can be told to leave the answers in
    // place; a caller that passes false there takes over the clearing.
    void ApagarRespostasPendentes();
    void CancelarTransacoesPendentes();

private:
    // Takes the typed pointer by reference so that it can fill the matching field, besides
    // returning it. The template is only declared here, so it can be used just where its
    // definition is visible.
    template <class G> G* criar(G*& campo);
    void fecharAbertoParaLivre(bool cancelarVenda);
    bool imprimirAgrupado(bool gerencial, QString& aviso);

    // Sole owner of the gateways; the typed pointers below and tef_ only refer to its elements.
    // They stay valid when the vector grows, because only the unique_ptr objects move. Members are
    // destroyed in reverse order, so the pending list and the strings below go before this vector:
    // unless the controller's destructor empties it first, a gateway destructor must not reach for
    // them through its back pointer.
    std::vector<std::unique_ptr<TKvTEFDClass>> gps_;
    TKvTEFDDial* dial_ = nullptr;
    TKvTEFDDisc* disc_ = nullptr;
    TKvTEFDGoodCard* good_ = nullptr;
    TKvTEFDPetroCard* petro_ = nullptr;
    TKvTEFDPayGo* paygo_ = nullptr;
    TKvTEFDTicketCar* ticketcar_ = nullptr;
    TKvTEFDCliSiTef* clisitef_ = nullptr;
    TKvTEFDCliDTEF* clidtef_ = nullptr;
    TKvTEFDPayGoWeb* paygoweb_ = nullptr;
    TKvTEFDClass* tef_ = nullptr;
    // Starts with a type while tef_ starts null. The two describe the same choice, so code that
    // changes one has to change the other.
    TKvTEFDTipo gpAtual_ = TKvTEFDTipo::gpPayGo;
    TKvTEFDRespostasPendentes pendentes_;
    bool multiplos_ = false, autoAtivar_ = true, autoEfetuar_ = false, autoFinalizar_ = true;
    // The copies (2) and the status wait (7) match the start values in TKvTEFDClass; change both
    // places together, or a gateway and the controller begin with different settings.
    int maxCartoes_ = 0, numVias_ = 2, esperaSTS_ = 7, esperaSleep_ = 250;
    QString pathBackup_, arqLog_;
    bool teclado_ = false;
    TKvTEFDReqEstado estadoReq_ = TKvTEFDReqEstado::reqNenhum;
    TKvTEFDRespEstado estadoResp_ = TKvTEFDRespEstado::respNenhum;
    // Start times in milliseconds, with -1 kept apart from a real start of 0. Operator and
    // customer messages have one each, so showing one does not disturb the timing of the other.
    qint64 inicioMsgOperador_ = -1, inicioMsgCliente_ = -1;
};

} // namespace kv::tef
