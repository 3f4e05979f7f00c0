/*
 * Declares a payment gateway that a host drives through the virtual operations of TKvTEFDClass,
 * from payment and cheque to cancellation and confirmation. The host sets plain public fields
 * first, such as address, store and terminal, and hooks two callbacks that answer menus and field
 * prompts through reference parameters. The library object and the collected answers are held by
 * value, so they live exactly as long as the gateway. Reference accessors expose both to the host,
 * and extra calls outside the base interface sit beside the overrides.
 */
#pragma once
// The CliSiTef gateway: a library function per operation, then the
// library's dialogue turned into messages, menus and field prompts.
#include "tef/KvTEFCliSiTefComum.h"
#include "tef/KvTEFD.h"

namespace kv::tef {

enum class TKvTEFDCliSiTefOperacaoCampo { tcString, tcDouble, tcCMC7, tcBarCode, tcStringMask };

using TKvTEFDCliSiTefExibeMenu =
    std::function<void(const QString& Titulo, const QStringList& Opcoes, int& ItemSelecionado, bool& VoltarMenu)>;
using TKvTEFDCliSiTefObtemCampo =
    std::function<void(const QString& Titulo, int TamanhoMinimo, int TamanhoMaximo, int TipoCampo,
                       TKvTEFDCliSiTefOperacaoCampo Operacao, QString& Resposta, bool& Digitado, bool& VoltarMenu)>;

class TKvTEFDCliSiTef : public TKvTEFDClass {
public:
    explicit TKvTEFDCliSiTef(TKvTEFD* owner);

    // Public fields with no setter: an assignment runs no check and notifies nobody.
    QString EnderecoIP, CodigoLoja, NumeroTerminal, CNPJEstabelecimento, CNPJSoftwareHouse, Operador;
    int PortaPinPad = 0;
    QStringList ParametrosAdicionais;
    QString Restricoes;
    QString DocumentoFiscal() const;
    void setDocumentoFiscal(const QString& s) { documentoFiscal_ = s; }
    QDateTime DataHoraFiscal() const;
    void setDataHoraFiscal(const QDateTime& d) { dataHoraFiscal_ = d; }
    // Default function codes, one per operation. They are ordinary members, so a host can replace
    // one on a single instance without touching the others.
    int OperacaoATV = 111, OperacaoADM = 110, OperacaoCRT = 0, OperacaoCHQ = 1, OperacaoCNC = 200,
        OperacaoPRE = 115, OperacaoReImpressao = 112;
    // An empty std::function throws std::bad_function_call when invoked, so test both callbacks
    // before calling them. Handlers return nothing: the choice, the typed text and the request to
    // go back all travel through the reference arguments.
    TKvTEFDCliSiTefExibeMenu OnExibeMenu;
    TKvTEFDCliSiTefObtemCampo OnObtemCampo;
    bool ExibirErroRetorno = false;
    bool UsaUTF8 = false;
    // Hands out the live list, not a copy: a caller that clears or edits it changes what the
    // gateway itself holds.
    TKvTEFParametros& Respostas() { return respostas_; }
    QString PathDLL() const { return api_.PathDLL; }
    void setPathDLL(const QString& s) { api_.PathDLL = s; }
    QString PinPadChaveAcesso, PinPadIdentificador;
    int UltimoSTS() const { return ultimoSTS_; }
    TKvTEFCliSiTefAPI& API() { return api_; }

    void setNumVias(int n) override { TKvTEFDClass::setNumVias(n); }
    QString CopiarResposta() override;

    void Inicializar() override;
    void DesInicializar() override;
    void AtivarGP() override;
    // Deliberately empty body: calling it through the base interface neither tests anything nor
    // raises an error.
    void VerificaAtivo() override {}

    using TKvTEFDClass::CNC;
    using TKvTEFDClass::CNF;
    using TKvTEFDClass::NCN;
    // The using declarations above matter because an override hides every base overload of the
    // same name. Without them, a call with another parameter list would not compile on this type.
    void ATV() override;
    bool ADM() override;
    // Default arguments of a virtual method are taken from the static type at the call, not from
    // the object. Keep them equal to the base's, or the same call would send different values
    // through a base pointer.
    bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0) override;
    bool CDP(const QString& entidadeCliente, QString& resposta) override;
    bool CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado = {},
             const QString& cmc7 = {}, QChar tipoPessoa = QLatin1Char('F'), const QString& documentoPessoa = {},
             const QDateTime& dataCheque = {}, const QString& banco = {}, const QString& agencia = {},
             const QString& agenciaDC = {}, const QString& conta = {}, const QString& contaDC = {},
             const QString& cheque = {}, const QString& chequeDC = {}, const QString& compensacao = {}) override;
    void NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor = 0,
             const QString& documentoVinculado = {}) override;
    void CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
             const QString& documentoVinculado = {}) override;
    bool CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
             const QString& codigoAutorizacao = {}) override;
    bool PRE(double valor, const QString& documentoVinculado = {}, int moeda = 0) override;
    void ExibirMensagemPinPad(const QString& msgPinPad) override;

    void FinalizarTransacao(bool Confirma, const QString& DocumentoVinculado, const QString& ParamAdic = {});
    int DefineMensagemPermanentePinPad(const QString& Mensagem);
    int ObtemQuantidadeTransacoesPendentes(const QDate& Data, const QString& CupomFiscal);
    // DadosRx and CodigoResposta are outputs by reference, separate from the returned int.
    int EnviaRecebeSiTefDireto(short RedeDestino, short FuncaoSiTef, short OffsetCartao, const QByteArray& DadosTx,
                               QByteArray& DadosRx, short& CodigoResposta, short TempoEsperaRx,
                               const QString& CupomFiscal, bool Confirmar, const QString& Operador);
    int ValidaCampoCodigoEmBarras(const QString& Dados, short& Tipo);
    bool VerificaPresencaPinPad();
    QString ObtemDadoPinPadDiretoEx(int TipoDocumento, const QString& ChaveAcesso, const QString& Identificador);

    // Starts a library function and runs its dialogue; gives the last status.
    int ExecutarFuncao(int funcao, const QString& header, const QString& restricoes, const QString& documento,
                       double valor);

protected:
    void VerificarRequisicaoIniciada() override;
    void ProcessarResposta() override;
    bool ProcessarRespostaPagamento(const QString& indiceFPG, double valor) override;

private:
    int IniciarFuncao(int funcao, const QString& header, const QString& restricoes, const QString& documento,
                      double valor);
    int ConduzirDialogo();
    void ExibirErro(int sts);
    bool TratamentoDescontoAtivo() const;
    QByteArray oito(const QString& s) const;
    QString deOito(const QByteArray& b) const;

    TKvTEFCliSiTefAPI api_;
    TKvTEFParametros respostas_;
    QString documentoFiscal_;
    QDateTime dataHoraFiscal_;
    int ultimoSTS_ = 0;
    // These flags start false on construction; each describes the request in progress, not a
    // setting.
    bool fIniciouRequisicao = false, fReimpressao = false, fCancelamento = false;
    QString fDocumentosProcessados, fArqBackUp;
};

} // namespace kv::tef
