/*
 * Plugs the TicketCar client into the common TEF gateway interface. A response class judges
 * approval by the authorisation code, and a gateway class holds the file paths, the store settings
 * and the two callbacks through which a sale describes its data and products. The gateway keeps
 * the parsed answer and the parsed status file apart. Base operations with no counterpart here are
 * overridden with fixed results, so code written against the base class can still call them.
 */
#pragma once
// The TicketCar gateway: a client program reached through files of its own,
// started for every request, whose answer carries the receipt as numbered
// text lines. It knows no confirmation or cancellation.
#include "tef/KvTEFD.h"

namespace kv::tef {

using TKvTEFDTicketCarObtemDadosVenda = std::function<void(
    int& NumGNF, int& NumCOO, int& NumCNF, int& CodProduto, int& IndProdServ, int& IndISS, int& PosTotalizador,
    QString& CodTCS, QString& DescricaoProduto, double& QuantProduto, double& VlrDesconto, double& VlrUnitario)>;
using TKvTEFDTicketCarObtemListaProdutos = std::function<void(QStringList& ListaProdutos)>;

class TKvTEFDRespTicketCar : public TKvTEFDResp {
public:
    // Approved when the client gave an authorisation code.
    bool TransacaoAprovada() const override { return !CodigoAutorizacaoTransacao.trimmed().isEmpty(); }
    void ConteudoToProperty() override;
    void GravaInformacao(int identificacao, const QByteArray& informacao);
};

class TKvTEFDTicketCar : public TKvTEFDClass {
public:
    explicit TKvTEFDTicketCar(TKvTEFD* owner);

    // The gateway's own files (the base's stay empty).
    QString ArqReq() const { return tcReq_; }
    // Each path setter passes its text through mapear before storing it, so the getter may return
    // something other than what was set.
    void setArqReq(const QString& s) { tcReq_ = mapear(s); }
    QString ArqTemp() const { return tcTemp_; }
    void setArqTemp(const QString& s) { tcTemp_ = mapear(s); }
    QString ArqResp() const { return tcResp_; }
    void setArqResp(const QString& s) { tcResp_ = mapear(s); }
    QString ArqSTS() const { return tcSTS_; }
    void setArqSTS(const QString& s) { tcSTS_ = mapear(s); }
    QString GPExeName() const { return tcExe_; }
    void setGPExeName(const QString& s) { tcExe_ = mapear(s); }
    int NumLoja = 0;
    int NumCaixa = 0;
    bool AtualizaPrecos = false;
    TKvTEFDTicketCarObtemDadosVenda OnObtemDadosVenda;
    TKvTEFDTicketCarObtemListaProdutos OnObtemListaProdutos;

    // Both accessors return references to the gateway's own members: take a copy if the contents
    // must outlive the gateway or a later change to them.
    const TKvTEFArquivo& ConteudoResposta() const { return conteudoResp_; }
    const TKvTEFArquivo& ConteudoSTS() const { return conteudoSTS_; }

    using TKvTEFDClass::CNC;
    using TKvTEFDClass::CNF;
    using TKvTEFDClass::NCN;

    void AtivarGP() override;
    // Empty on purpose of the interface: a return from this call tells nothing about whether the
    // client program is running.
    void VerificaAtivo() override {}
    bool ADM() override;
    bool CRT(double valor, const QString& indiceFPG, const QString& documentoVinculado = {}, int moeda = 0) override;
    // Cheque queries answer false at once, without any exchange; the parameters are unnamed
    // because none is read.
    bool CHQ(double, const QString&, const QString& = {}, const QString& = {}, QChar = QLatin1Char('F'),
             const QString& = {}, const QDateTime& = {}, const QString& = {}, const QString& = {},
             const QString& = {}, const QString& = {}, const QString& = {}, const QString& = {},
             const QString& = {}, const QString& = {}) override
    {
        return false;
    }
    // This and CNF accept the call and do nothing, so the caller gets no error and no file is
    // written.
    void NCN(const QString&, const QString&, const QString&, double = 0, const QString& = {}) override {}
    void CNF(const QString&, const QString&, const QString&, const QString& = {}) override {}
    // True here does not mean that a payment was undone: nothing is sent and no argument is looked
    // at.
    bool CNC(const QString&, const QString&, const QDateTime&, double, const QString& = {}) override { return true; }

    void ConfirmarEReimprimirTransacoesPendentes();

protected:
    bool ProcessarRespostaPagamento(const QString& indiceFPG, double valor) override;

private:
    static QString mapear(const QString& s);
    void Trocar(const QString& header, double valor);
    void EscreverRequisicao(const QString& header, double valor);
    bool AguardarResposta();
    void ImprimirLinhas(const QStringList& linhas);

    QString tcReq_, tcTemp_, tcResp_, tcSTS_, tcExe_;
    TKvTEFArquivo conteudoResp_, conteudoSTS_;
    QStringList linhasComprovante_;
    QString falha_;
};

} // namespace kv::tef
