#pragma once
// The tender screen: the operator settles the open sale of the sale screen
// with one or more tenders; as soon as nothing remains due it closes the
// sale and closes itself. A shell over TPagamento (the arithmetic) and
// FinalizaVenda (the closing); the other tenders are reached through the
// interfaces of sale/PagamentoSeams.h.
#include "core/uFormPadrao.h"
#include "payment/ServicosPagamento.h"
#include "sale/FechamentoVenda.h"

#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class TPagamento;
struct TContextoPagamento;
struct TPagamentoAceito;
namespace kv { class DataSet; }

class TFormConfirmaPG : public TFormPadrao, public ITelaPagamento {
    Q_OBJECT
public:
    explicit TFormConfirmaPG(TServicosPagamento servicos, QWidget* parent = nullptr);
    ~TFormConfirmaPG() override;

    // Makes "Receber" of the sale screen create the resident instance, on the
    // services of that moment (the store and the sale form exist only after
    // the start-up).
    static void Registrar(std::function<TServicosPagamento()> servicos);
    const TServicosPagamento& Servicos() const { return s_; }
    void Receber() override;

    // Set by the automatic fuel-coupon paths: the closing prints nothing.
    bool FAbastecAuto = false;
    // The arithmetic of the sale being settled (exists while a sale is shown).
    TPagamento* Pagamento() { return pag_.get(); }
    double FSaldo() const;
    double FTotal() const;
    double FPago() const;

    void EfetuaPagamento(const QString& CodForma, double pValor, double pDesconto, double pSaque, double pValorOK);
    double SomaPagos();
    double SomaTroco();
    double SomaFormas();
    void AtualizaSaldo();
    void Afericao();

    // Widgets (object names as designed).
    QLabel* LabelTitulo = nullptr;
    QPushButton* btnMinimizar = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QFrame* pnlEsquerdo = nullptr;
    QPushButton* btnCliente = nullptr;
    QPushButton* btnConsumidor = nullptr;
    QPushButton* btnOBS = nullptr;
    QPushButton* btnDesconto = nullptr;
    QPushButton* btnAcrescimo = nullptr;
    QPushButton* btnInfValor = nullptr;
    QLabel* LabelTotalBruto = nullptr;
    QLabel* lTotalPago = nullptr;
    QLabel* TotalRestante = nullptr;
    QLabel* LabelTroco = nullptr;
    QLineEdit* ValorPag = nullptr;
    QFrame* spMenu = nullptr;
    QPushButton* btnDinheiro = nullptr;
    QPushButton* btnCartaoCredito = nullptr;
    QPushButton* btnPagCheque = nullptr;
    QPushButton* btnPagVale = nullptr;
    QPushButton* btnNotaTroca = nullptr;
    QPushButton* btnCartDigital = nullptr;
    QPushButton* btnVoltar = nullptr;
    QCheckBox* AdvOfficeCheckBox1 = nullptr;
    QPushButton* AdvGlowButton5 = nullptr; // "* DELIVERY"

    // Handlers.
    void btnDinheiroClick(QObject* Sender);
    void btnCartaoCreditoClick();
    void btnPagChequeClick();
    void btnPagValeClick();
    void btnNotaTrocaClick();
    void btnCartDigitalClick();
    void btnClienteClick();
    void btnConsumidorClick();
    void btnDescontoClick();
    void btnAcrescimoClick();
    void btnInfValorClick();
    void btnOBSClick();
    void btnMinimizarClick();
    void btnFecharTelaClick();
    void btnVoltarClick();
    void AdvOfficeCheckBox1Click();
    void AdvGlowButton5Click();
    void ValorPagKeyPress(QChar& Key);

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;

private:
    TServicosPagamento s_;
    bool emCartao_ = false; // inside the card tender: closing waits for it
    bool concluindo_ = false; // the sale was recorded; the screen shows the change until it is cleared
    void CriarTela();
    double ValorDigitado() const;
    void MostrarTotais();
    // Runs a tender with the screen and its button disabled; an error is
    // shown and the screen comes back enabled.
    void Tender(QPushButton* botao, const std::function<void()>& f);
    // The checks every tender makes: an amount, and the customer threshold.
    bool PodePagar();
    TContextoPagamento Contexto() const;
    // Records what a tender of kind codigo returned; the record goes into ds.
    void RegistrarPagamento(const QString& codigo, const TPagamentoAceito& aceito, kv::DataSet* ds);
    std::unique_ptr<TPagamento> pag_;
};
