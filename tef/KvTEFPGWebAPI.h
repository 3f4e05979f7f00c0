#pragma once
// The door to the PayGo Web card-payment library: loading it from the
// configured folder, one transaction at a time through its request loop, the
// data the library asks for on the way (menus, typed fields, pin-pad steps,
// QR codes), confirmation and reversal, pending transactions and the idle
// procedure the library wants called now and then.
#include "tef/KvTEFComum.h"
#include "tef/KvTEFPGWebAPITiposEConstantes.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <memory>

namespace kv {
class Timer;
}

namespace kv::tef {

class EKvTEFPayGoWeb : public EKvTEFErro {
public:
    using EKvTEFErro::EKvTEFErro;
};

// File name of the library inside its folder.
extern const char* const NomeBibliotecaPGWeb;
// Oldest library version the wrapper works with.
extern const char* const VersaoMinimaPGWebLib;

enum class TKvTEFPGWebAPIExibicaoQRCode { qreNaoSuportado, qreAuto, qreExibirNoPinPad, qreExibirNoCheckOut };
enum class TKvTEFPGWebAPITerminalMensagem { tmTodas, tmOperador, tmCliente };
enum class TKvTEFPGWebAPIOperacaoPinPad {
    ppGetCard, ppGetPIN, ppGetData, ppGoOnChip, ppFinishChip, ppConfirmData, ppGenericCMD, ppDataConfirmation,
    ppDisplay, ppGetUserData, ppWaitEvent, ppRemoveCard, ppGetPINBlock, ppTestKey, ppLerQRCode
};
QString NomeOperacaoPinPad(TKvTEFPGWebAPIOperacaoPinPad op);
QString NomeTerminalMensagem(TKvTEFPGWebAPITerminalMensagem t);

struct TKvTEFPGWebAPIDefinicaoCampo {
    QString Titulo, MascaraDeCaptura;
    uint8_t TiposEntradaPermitidos = 0;
    int TamanhoMinimo = 0, TamanhoMaximo = 0;
    uint32_t ValorMinimo = 0, ValorMaximo = 0;
    bool OcultarDadosDigitados = false;
    uint8_t ValidacaoDado = 0;
    bool AceitaNulo = false;
    QString ValorInicial;
    bool bTeclasDeAtalho = false;
    QString MsgValidacao, MsgConfirmacao, MsgDadoMaior, MsgDadoMenor;
    uint8_t TipoEntradaCodigoBarras = 0;
    bool OmiteMsgAlerta = false;
};

// A record's field description (titles, limits, password items).
TKvTEFPGWebAPIDefinicaoCampo PWGetDataToDefinicaoCampo(const PW_GetData& d);

using TKvTEFPGWebAPIGravarLog = std::function<void(const QString& Linha, bool& Tratado)>;
using TKvTEFPGWebAPIExibeMenu =
    std::function<void(const QString& Titulo, const QStringList& Opcoes, int& ItemSelecionado, bool& Cancelado)>;
using TKvTEFPGWebAPIObtemCampo = std::function<void(const TKvTEFPGWebAPIDefinicaoCampo& DefinicaoCampo,
                                                    QString& Resposta, bool& Validado, bool& Cancelado)>;
using TKvTEFPGWebAPIExibeMensagem =
    std::function<void(const QString& Mensagem, TKvTEFPGWebAPITerminalMensagem Terminal, int MilissegundosExibicao)>;
using TKvTEFPGWebAPIAguardaPinPad = std::function<void(TKvTEFPGWebAPIOperacaoPinPad OperacaoPinPad, bool& Cancelar)>;
using TKvTEFPGWebAPIExibeQRCode = std::function<void(const QString& Dados)>;
using TKvTEFPGWebAPIAvaliarTransacaoPendente =
    std::function<void(uint32_t& Status, const QString& pszReqNum, const QString& pszLocRef, const QString& pszExtRef,
                       const QString& pszVirtMerch, const QString& pszAuthSyst)>;

class TKvTEFPGWebAPI {
public:
    TKvTEFPGWebAPI();
    ~TKvTEFPGWebAPI();
    TKvTEFPGWebAPI(const TKvTEFPGWebAPI&) = delete;
    TKvTEFPGWebAPI& operator=(const TKvTEFPGWebAPI&) = delete;

    // Settings.
    QString PathLib() const { return pathLib_; }
    void setPathLib(const QString& s);
    // The library is looked for in the folder of PathPGWebLib only when this
    // is set; otherwise only PathLib, which must be absolute, is used.
    bool UsarPathPGWebLibDoAmbiente = false;
    QString DiretorioTrabalho() const { return diretorio_; }
    void setDiretorioTrabalho(const QString& s);
    // The library may replace itself when the station lets it go: only when
    // this is set.
    bool AtualizaPGWebLibAutomaticamente = false;
    QString CNPJEstabelecimento() const { return cnpj_; }
    void setCNPJEstabelecimento(const QString& s);
    QString PontoCaptura() const { return pontoCaptura_; }
    void setPontoCaptura(const QString& s);
    QString EnderecoIP() const { return enderecoIP_; }
    void setEnderecoIP(const QString& s) { enderecoIP_ = s.trimmed(); }
    QString PortaTCP() const { return portaTCP_; }
    void setPortaTCP(const QString& s) { portaTCP_ = s.trimmed(); }
    int32_t PortaPinPad = 0;
    QString SoftwareHouse() const { return softwareHouse_; }
    void setSoftwareHouse(const QString& s) { softwareHouse_ = s.trimmed().left(50); }
    QString NomeAplicacao() const { return nomeAplicacao_; }
    void setNomeAplicacao(const QString& s) { nomeAplicacao_ = s.trimmed().left(128); }
    QString VersaoAplicacao() const { return versaoAplicacao_; }
    void setVersaoAplicacao(const QString& s) { versaoAplicacao_ = s.trimmed().left(128); }
    QString NomeEstabelecimento() const { return nomeEstabelecimento_; }
    void setNomeEstabelecimento(const QString& s) { nomeEstabelecimento_ = s.trimmed().left(100); }
    bool SuportaSaque = false, SuportaDesconto = false;
    bool SuportaViasDiferenciadas = true;
    bool ImprimeViaClienteReduzida = false, UtilizaSaldoTotalVoucher = false, RemocaoCartaoPinPad = false;
    bool ExibeMensagemCheckout = true;
    TKvTEFPGWebAPIExibicaoQRCode ExibicaoQRCode = TKvTEFPGWebAPIExibicaoQRCode::qreAuto;
    bool ConfirmarTransacoesPendentesNoHost = true;
    bool PerguntarCartaoDigitadoAposCancelarLeitura = false;
    TKvTEFParametros& ParametrosAdicionais() { return parametrosAdicionais_; }

    bool Inicializada() const { return inicializada_; }
    void setInicializada(bool b);
    bool Carregada() const { return carregada_; }
    bool EmTransacao() const { return emTransacao_; }
    const TKvTEFParametros& DadosDaTransacao() const { return dadosDaTransacao_; }
    // The time the library last asked its idle procedure for.
    QDateTime TempoOcioso() const { return tempoOcioso_; }
    bool TimerOciosoAtivo() const;
    int IntervaloTimerOcioso() const;

    // Events.
    TKvTEFPGWebAPIGravarLog OnGravarLog;
    TKvTEFPGWebAPIExibeMenu OnExibeMenu;
    TKvTEFPGWebAPIObtemCampo OnObtemCampo;
    TKvTEFPGWebAPIExibeMensagem OnExibeMensagem;
    TKvTEFPGWebAPIAguardaPinPad OnAguardaPinPad;
    TKvTEFPGWebAPIExibeQRCode OnExibeQRCode;
    TKvTEFPGWebAPIAvaliarTransacaoPendente OnAvaliarTransacaoPendente;

    void Inicializar();
    void DesInicializar();
    void GravarLog(const QString& linha, bool traduz = false);
    // The library file the wrapper loads.
    QString CalcularCaminhoLib() const;

    QString ObterInfo(uint16_t iINFO);
    void IniciarTransacao(uint8_t iOPER, const TKvTEFParametros& ParametrosAdicionaisTransacao = {});
    void AdicionarParametro(uint16_t iINFO, const QByteArray& aValor);
    void AdicionarParametro(const QString& linha);
    bool ExecutarTransacao();
    void ObterDadosDaTransacao();
    void FinalizarTransacao(uint32_t Status, const QString& pszReqNum, const QString& pszLocRef,
                            const QString& pszExtRef, const QString& pszVirtMerch, const QString& pszAuthSyst);
    void EstornarTransacaoEmAndamento();
    void TratarTransacaoPendente();
    int16_t AbortarTransacao();
    void ExibirMensagemPinPad(const QString& Mensagem);
    QString ObterDadoPinPad(uint16_t iMessageId, uint8_t MinLen, uint8_t MaxLen, int16_t TimeOutSec);
    QString VersaoLib();
    uint8_t VerificarPresencaPinPad();

    QString GetPathPGWebLib() const;
    bool GetPGWebLibAtualiza() const;
    bool SetPGWebLibPermiteAtualiza(bool permite);

    // Data capture.
    int16_t ObterDados(PW_GetData* ArrParams, int ArrLen);
    QString ValidarRespostaCampo(QString& Resposta, const TKvTEFPGWebAPIDefinicaoCampo& Definicao) const;
    // The idle check; without a text only once the last time asked is due.
    void TratarTempoOcioso(const QString& tempo = {}, bool informado = false);
    void OnTimerOcioso();

    struct Funcoes; // the bound entry points

private:
    void DoException(const QString& msg) const;
    [[noreturn]] void Erro(const QString& msg) const;
    void LoadDLLFunctions();
    void UnLoadDLLFunctions();
    void setEmTransacao(bool b);
    void AdicionarDadosObrigatorios();
    int CalcularCapacidadesDaAutomacao() const;
    QString ObterUltimoRetorno();
    void DoExibeMensagem(const QString& msg, TKvTEFPGWebAPITerminalMensagem t, int ms);
    void DoExibeQRCode(const QString& dados);
    void DoAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad op, bool& cancelar);
    void VerificarOK(int16_t ret, const char* contexto);
    void LogPWGetData(const PW_GetData& d, int indice);

    bool PreencherDadoAutomatico(const PW_GetData& d);
    int16_t ObterDadoMenu(const PW_GetData& d);
    bool ObterCampo(const PW_GetData& d, QString& resposta);
    int16_t ObterDadoDigitado(const PW_GetData& d);
    int16_t ObterDadoCodBarras(const PW_GetData& d);
    int16_t ObterDadoCartao(const PW_GetData& d, int indice);
    int16_t ObterDadoCartaoDigitado(const PW_GetData& d);
    int16_t RealizarOperacaoPinPad(int indice, TKvTEFPGWebAPIOperacaoPinPad op);
    int16_t AguardarOperacaoPinPad(TKvTEFPGWebAPIOperacaoPinPad op);
    int16_t ExibirCheckout(const PW_GetData& d);

    QString pathLib_, diretorio_, cnpj_, pontoCaptura_, enderecoIP_, portaTCP_, softwareHouse_, nomeAplicacao_,
        versaoAplicacao_, nomeEstabelecimento_;
    TKvTEFParametros parametrosAdicionais_, dadosDaTransacao_;
    bool inicializada_ = false, carregada_ = false, emTransacao_ = false;
    bool usouPinPad_ = false;
    // Item whose typed value must not reach the log in clear (a hidden field
    // or a card typed on the keyboard); 0xFFFF when none.
    uint16_t itemOculto_ = 0xFFFF;
    QString ultimoQRCode_;
    QDateTime tempoOcioso_;
    std::unique_ptr<kv::Timer> timerOcioso_;
    std::unique_ptr<Funcoes> f_;
    void* biblioteca_ = nullptr;
};

} // namespace kv::tef
