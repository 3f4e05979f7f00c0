/*
 * Puts the PayGo Web library behind the interface that the TEF gateways share. Settings and
 * question handlers are forwarded to one owned wrapper, so the gateway keeps no second copy of
 * them, while the operation codes and the handler that judges pending transactions are held by the
 * gateway itself. The public operations sit over a small private set of steps: make a request,
 * continue it, load the answer, send a final status. Some base-class hooks are overridden with
 * empty bodies, so those stages do nothing here.
 */
#pragma once
// The PayGo Web gateway: each TEF operation of the controller is one
// transaction of the PayGo Web library; approved payments then follow the
// common path (backup, pending list, confirmation).
#include "tef/KvTEFD.h"
#include "tef/KvTEFPGWebAPI.h"

namespace kv::tef {

// The library's results (one line per information code) turned into the
// response model, the receipt copies and the instalments.
class TKvTEFDRespPayGoWeb : public TKvTEFDResp {
public:
    void ConteudoToProperty() override;
};

using TKvTEFDAvaliarTransacaoPendente =
    std::function<void(uint32_t& Status, const QString& Mensagem, TKvTEFDResp& Resp)>;

class TKvTEFDPayGoWeb : public TKvTEFDClass {
public:
    explicit TKvTEFDPayGoWeb(TKvTEFD* owner);
    ~TKvTEFDPayGoWeb() override;

    // Hands out the wrapper by reference; it belongs to this gateway, so the reference must not
    // outlive it.
    TKvTEFPGWebAPI& PGWebAPI() { return *api_; }
    // The reference is live: entries a caller changes are changed in the wrapper's own parameters.
    TKvTEFParametros& ParametrosAdicionais() { return api_->ParametrosAdicionais(); }

    // Settings kept by the library wrapper.
    QString CNPJEstabelecimento() const { return api_->CNPJEstabelecimento(); }
    void setCNPJEstabelecimento(const QString& s) { api_->setCNPJEstabelecimento(s); }
    QString PontoCaptura() const { return api_->PontoCaptura(); }
    void setPontoCaptura(const QString& s) { api_->setPontoCaptura(s); }
    int32_t PortaPinPad() const { return api_->PortaPinPad; }
    // The port and the flags below are plain fields of the wrapper, so the value is stored as
    // given, with no range check here.
    void setPortaPinPad(int32_t p) { api_->PortaPinPad = p; }
    bool SuportaViasDiferenciadas() const { return api_->SuportaViasDiferenciadas; }
    void setSuportaViasDiferenciadas(bool b) { api_->SuportaViasDiferenciadas = b; }
    bool UtilizaSaldoTotalVoucher() const { return api_->UtilizaSaldoTotalVoucher; }
    void setUtilizaSaldoTotalVoucher(bool b) { api_->UtilizaSaldoTotalVoucher = b; }
    bool ConfirmarTransacoesPendentes() const { return api_->ConfirmarTransacoesPendentesNoHost; }
    // The wrapper's field has a longer name, ConfirmarTransacoesPendentesNoHost; search for that
    // one to find where the flag is used.
    void setConfirmarTransacoesPendentes(bool b) { api_->ConfirmarTransacoesPendentesNoHost = b; }
    bool PerguntarCartaoDigitadoAposCancelarLeitura() const { return api_->PerguntarCartaoDigitadoAposCancelarLeitura; }
    void setPerguntarCartaoDigitadoAposCancelarLeitura(bool b) { api_->PerguntarCartaoDigitadoAposCancelarLeitura = b; }
    TKvTEFPGWebAPIExibicaoQRCode ExibicaoQRCode() const { return api_->ExibicaoQRCode; }
    void setExibicaoQRCode(TKvTEFPGWebAPIExibicaoQRCode e) { api_->ExibicaoQRCode = e; }
    QString PathDLL() const { return api_->PathLib(); }
    void setPathDLL(const QString& s) { api_->setPathLib(s); }
    QString DiretorioTrabalho() const { return api_->DiretorioTrabalho(); }
    void setDiretorioTrabalho(const QString& s) { api_->setDiretorioTrabalho(s); }

    // Library transaction code tied to each controller operation, with the library's constants as
    // defaults. They are public members of each gateway object, so a caller can substitute a code
    // without a subclass.
    uint16_t OperacaoATV = PWOPER_NULL, OperacaoADM = PWOPER_ADMIN, OperacaoCRT = PWOPER_SALE,
             OperacaoCHQ = PWOPER_CHECKINQ, OperacaoCNC = PWOPER_SALEVOID, OperacaoPRE = PWOPER_PREPAID;

    // The holder's answers to the library's questions.
    TKvTEFPGWebAPIExibeMenu& OnExibeMenu() { return api_->OnExibeMenu; }
    // Returns a reference, like its neighbours, so that assigning to the result (OnObtemCampo() =
    // handler) installs the handler in the wrapper.
    TKvTEFPGWebAPIObtemCampo& OnObtemCampo() { return api_->OnObtemCampo; }
    TKvTEFPGWebAPIExibeMensagem& OnExibeMensagem() { return api_->OnExibeMensagem; }
    TKvTEFPGWebAPIAguardaPinPad& OnAguardaPinPad() { return api_->OnAguardaPinPad; }
    // Held by the gateway, not by the wrapper. Status comes by reference, so the handler can
    // replace the decision it is given.
    TKvTEFDAvaliarTransacaoPendente OnAvaliarTransacaoPendente;

    void Inicializar() override;
    void DesInicializar() override;
    void AtivarGP() override;
    void VerificaAtivo() override {}
    // Resolves the backup files left by earlier runs.
    void VerificarTransacoesPendentesClass(bool aVerificarCupom = false);

    using TKvTEFDClass::CNF;
    using TKvTEFDClass::NCN;
    void ATV() override;
    bool ADM() override;
    bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0) override;
    // Arguments after indiceFPG may be left out. The person type then falls back to 'F' and the
    // cheque date to a null QDateTime, which has to be tested before it is formatted.
    bool CHQ(double valor, const QString& indiceFPG, const QString& documentoVinculado = {},
             const QString& cmc7 = {}, QChar tipoPessoa = QLatin1Char('F'), const QString& documentoPessoa = {},
             const QDateTime& dataCheque = {}, const QString& banco = {}, const QString& agencia = {},
             const QString& agenciaDC = {}, const QString& conta = {}, const QString& contaDC = {},
             const QString& cheque = {}, const QString& chequeDC = {}, const QString& compensacao = {}) override;
    // Takes no indiceFPG, unlike CRT and CHQ.
    bool PRE(double valor, const QString& documentoVinculado = {}, int moeda = 0) override;
    bool CNC(const QString& rede, const QString& nsu, const QDateTime& dataHora, double valor,
             const QString& codigoAutorizacao = {}) override;
    // Cancels the transaction of the current answer.
    bool CNC();
    // Declaring this overload would hide the other CNF overloads of the base class, hence the
    // using-declarations above; the same holds for NCN.
    void CNF(const QString& rede, const QString& nsu, const QString& finalizacao,
             const QString& documentoVinculado = {}) override;
    // The fourth argument is the amount, not the linked document as in CNF, so the two argument
    // lists are not interchangeable.
    void NCN(const QString& rede, const QString& nsu, const QString& finalizacao, double valor = 0,
             const QString& documentoVinculado = {}) override;
    bool CDP(const QString& entidadeCliente, QString& resposta) override;
    void ExibirMensagemPinPad(const QString& msgPinPad) override;

protected:
    void LerRespostaRequisicao() override {}
    void FinalizarResposta(bool) override {}
    QList<int> CamposBackup() const override;

private:
    // Extras, currency, document and amount default to empty or zero, so an operation without an
    // amount passes just its code and header.
    void FazerRequisicao(uint16_t operacao, const QString& header, const TKvTEFParametros& extras = {},
                         int moeda = 0, const QString& documento = {}, double valor = 0);
    bool ContinuarRequisicao();
    void CarregarResposta();
    void ConfirmarAnterioresAPI();
    // Sends a status for one transaction with its own identifiers.
    void FinalizarComResposta(uint32_t status, const TKvTEFResp& r, const QString& rede, const QString& nsu,
                              const QString& finalizacao);
    // The response a confirmation is about: the pending one with that
    // network, NSU and final reference, else the current answer.
    const TKvTEFResp& RespostaDa(const QString& rede, const QString& nsu, const QString& finalizacao);
    // The call can change status, which is passed by reference; the strings identify the
    // transaction being judged.
    void AvaliarTransacaoPendenteAPI(uint32_t& status, const QString& req, const QString& loc, const QString& ext,
                                     const QString& virt, const QString& aut);

    // Sole owner of the wrapper. The inline accessors dereference it without a test, so the
    // constructor has to set it and it must stay set until destruction.
    std::unique_ptr<TKvTEFPGWebAPI> api_;
};

} // namespace kv::tef
