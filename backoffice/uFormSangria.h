#pragma once
// Withdrawal dialog "Sangria": one amount per payment form; each amount is
// recorded in CF_DESPESAS and printed in two copies (envelope and
// salesperson) once the receipt printer is ready.
#include "core/uFormPadrao.h"
#include "sale/CaixaVenda.h"

#include <QHash>

class QTableView;
namespace kv {
class DataSet;
}

class TFormSangria : public TFormPadrao {
    Q_OBJECT
public:
    TFormSangria(TCaixaVenda& caixa, const TImpressoraCaixa& impressora, int usuario, QWidget* parent = nullptr);
    ~TFormSangria() override;

    // The salesperson the withdrawal belongs to; 0 for none.
    int vVendedor = 0;

    QLabel* LabelTitulo = nullptr;
    QLabel* LabelVendedor = nullptr;
    QTableView* Lista = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnFecharTela = nullptr;

    // The payment forms of the list, in order.
    static const QStringList& Formas();
    // Printer polls of 200 ms allowed within one confirmation.
    static constexpr int kMaxFalhasImpressora = 30;

public slots:
    void btnOKClick();
    void btnCancelarClick();
    void btnFecharTelaClick();

protected:
    void FormShow() override;

private:
    bool aguardarImpressora(int& falhas);
    void confirmar();

    TCaixaVenda& caixa_;
    TImpressoraCaixa impressora_;
    int usuario_ = 0;
    kv::DataSet* valores_ = nullptr; // DESCRICAO (the form), VALOR as typed
    // Rows already recorded in this opening (by list row): a confirmation
    // after a printer time-out prints them again but never records them twice.
    QHash<int, TMovimentoCaixa> gravados_;
};
