#pragma once
// The card tender of the tender screen: brand picker, then by the brand's
// TEF manager code a card recorded by hand, the local card-terminal service
// or a card transaction on the sale screen's TEF controller; each accepted
// card gives one payment line and one card line of the sale.
#include "payment/ServicosPagamento.h"
#include "platform/ExclusiveWait.h"
#include "sale/PagamentoSeams.h"
#include "sale/Venda.h"
#include "tef/KvTEFD.h"

#include <QSqlRecord>
#include <QString>
#include <functional>

class TFormPinTef;
class TTefVenda;

// The sale screen's TEF controller as the card tender uses it.
class ITefCartao {
public:
    virtual ~ITefCartao() = default;
    virtual void SetGPAtual(int gp) = 0;
    virtual kv::tef::TKvTEFDTipo GPAtual() const = 0;
    virtual void ConfigurarCliSiTef(const QString& restricoes, int operacaoCRT) = 0;
    // Card kind for PayGo Web ("01" credit, "02" debit, empty for none).
    virtual void ConfigurarPayGoWeb(const QString& tipoCartao) = 0;
    virtual bool CRT(double valor, const QString& indiceFPG, const QString& documento, int moeda) = 0;
    virtual kv::tef::TKvTEFDRespostasPendentes& Pendentes() = 0;
    virtual void CancelarTransacoesPendentes() = 0;
    // Undoes the last approved transaction alone and drops it from the
    // pending ones (the others of the sale stay).
    virtual void DesfazerUltima() = 0;
};

// The real controller behind ITefCartao. Its exchanges run as exclusive
// waits, letting through what the sale screen's side 'tela' allows.
class TTefCartaoKvTEFD : public ITefCartao {
public:
    explicit TTefCartaoKvTEFD(kv::tef::TKvTEFD& t, TTefVenda* tela = nullptr) : t_(t), tela_(tela) {}
    void SetGPAtual(int gp) override;
    kv::tef::TKvTEFDTipo GPAtual() const override { return t_.GPAtual(); }
    void ConfigurarCliSiTef(const QString& restricoes, int operacaoCRT) override;
    void ConfigurarPayGoWeb(const QString& tipoCartao) override;
    bool CRT(double valor, const QString& indiceFPG, const QString& documento, int moeda) override;
    kv::tef::TKvTEFDRespostasPendentes& Pendentes() override { return t_.RespostasPendentes(); }
    void CancelarTransacoesPendentes() override;
    void DesfazerUltima() override;

private:
    kv::ExclusiveWait::Allow entrada() const;

    kv::tef::TKvTEFD& t_;
    TTefVenda* tela_;
};

class TPagamentoCartao {
public:
    TPagamentoCartao(TVenda& venda, const TServicosPagamento& servicos);

    // What the tender screen supplies.
    std::function<double()> Valor;            // the value box
    std::function<double()> Saldo;            // FSaldo, the amount still due
    std::function<bool()> IdentificacaoCliente; // the customer threshold; false refuses (it told the operator)
    std::function<void()> FocarValor;
    // The screen enabled; it shows itself disabled (repaints) before the
    // card exchange blocks.
    std::function<void(bool)> HabilitarTela;
    // Appends the payment line ("3", "CARTAO") with the box and the amount.
    std::function<void(const QString& codigo, double pValor, double pValorOK)> GravarPagamento;
    std::function<void()> AtualizaSaldo;
    std::function<void()> TrazerParaFrente;
    // Applies the card price table by its description (surcharge or discount).
    std::function<void(const QString& descricaoTabela)> AplicarTabelaCartao;
    std::function<void(const QString&, const QString&, const QString&)> MensagemTEF;
    // Defaults: the resident brand picker, the card-terminal dialogue
    // shown modally, the store's CreateID and price tables.
    std::function<bool(int& gp, QSqlRecord& bandeira)> EscolherBandeira;
    std::function<int(TFormPinTef&)> ExecutarPinTef;
    std::function<int(const QString&)> CreateID;
    std::function<QString(int idTabela)> DescricaoTabela;
    ITefCartao* Tef = nullptr;

    bool PRECODIFCART = false;
    bool TEF_PinTef = false;
    bool Parcelado = false;
    QString IndiceCartao; // IND_CARTAO of the station row
    QString Parcelas = QStringLiteral("1");

    void btnCartaoCreditoClick();

    // The amount of a card: the box, never more than what is due.
    double Montante() const;
    // "1.234,50" -> "123450".
    static QString ValorEmCentavos(double v);

private:
    // False when the operator backed out before anything ran.
    bool rotear(int gp, const QSqlRecord& bandeira);
    bool pagarTEF(int gp, const QSqlRecord& bandeira);
    bool nsuExiste(const QString& nsu) const;
    void gravarLinhaTEF(const kv::tef::TKvTEFDResp& r, const QSqlRecord& bandeira);
    void gravarCartao(const QSqlRecord& b, const QString& nsu, const QString& rede, const QString& host,
                      const QDateTime& quando, double valor, int qtd, const QString& comp1, const QString& comp2);
    void fecharMensagem();

    TVenda& venda_;
};

// The card tender behind the tender screen's card button: runs the tender
// above on the open sale; the card row is posted by the tender itself, so
// the accepted payment carries none.
class TCartaoPagamento : public ICartaoPagamento {
public:
    std::function<ITefCartao*()> Tef;
    std::function<bool()> TEF_PinTef, Parcelado, PRECODIFCART;
    std::function<void(const QString&, const QString&, const QString&)> MensagemTEF;
    // Used when the tender is not asked by the tender screen (which holds its own).
    TServicosPagamento Servicos;
    std::optional<TPagamentoAceito> PagarCartao(const TContextoPagamento& ctx) override;
};

// Makes the sale form's card controller carry the tender screen's card
// button (registered at start-up).
void RegistrarCartaoVenda();
