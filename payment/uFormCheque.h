#pragma once
#include <vector>
// The cheque's data and, for a cheque above the amount due, the change given
// in cash or by store cheques. Modal result 1 means the cheque is stored in
// CF_CHEQUE (with the till's expenses of its change, written together).
#include "core/uFormPadrao.h"
#include "payment/ChequeVenda.h"
#include "payment/ServicosPagamento.h"

class QButtonGroup;
class QGroupBox;
class QLineEdit;
class QRadioButton;

class TFormCheque : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormCheque(TServicosPagamento servicos, QWidget* parent = nullptr);
    ~TFormCheque() override;

    // The change: FTroco, FTotalCheque, FSaldo, FXSaldo, FPago.
    TChequeTroco Troco;
    // The sale and the tender this cheque belongs to.
    int FCupom = 0;
    // What the confirmed cheque wrote: its serial and the till expenses of its change.
    QString SerialGravado;
    std::vector<int> DespesasGravadas;
    int FIdUsuario = 0;
    double FValor = 0; // the tender screen's amount (the row's VALOR without change)

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* EditCliente = nullptr;
    QPushButton* SpeedButton1 = nullptr; // customer search
    QLabel* NomeCliente = nullptr;
    QLineEdit* EditBanco = nullptr;
    QLineEdit* EditAgencia = nullptr;
    QLineEdit* EditConta = nullptr;
    QLineEdit* EditNumero = nullptr;
    QLineEdit* ValorPag = nullptr;
    QLineEdit* EditChequeCliente = nullptr; // "Cheque Cliente", hidden
    QPushButton* AdvGlowButton1 = nullptr;  // "Informar Manual", hidden
    QGroupBox* opTipo = nullptr;
    QRadioButton* opPDV = nullptr;
    QRadioButton* opEscritorio = nullptr;
    QLabel* LabelTotal = nullptr;
    QLabel* LabelPago = nullptr;
    QLabel* LabelSaldo = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnDin = nullptr;
    QPushButton* btnCheque = nullptr;

    void btnIncluirClick();
    void btnDinClick();
    void btnChequeClick();
    void EditClienteExit();
    void SpeedButton1Click();
    void AdvGlowButton1Click();
    void btnFecharTelaClick();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;

private:
    TServicosPagamento s_;
    TChequeTroco::Origem origem() const;
    double valorDigitado() const;
    void mostrarTotais();
    // After an accepted part of change: the row once the change is complete.
    void depoisDaParte(TChequeTroco::Passo passo);
    void parteDeTroco(bool dinheiro);
    void gravar(double valor, bool comTroco);
    void avisar(const QString& texto, QWidget* foco);
    QList<QLabel*> rotulos_;
};
