#pragma once
// Edits the prices of one price table: the list of its products with the
// current price and a new one; "Confirmar" writes the new prices of this
// company, "Voltar" and "X" leave the table as it was.
#include "core/uFormPadrao.h"
#include "payment/TabelaPrecoStore.h"

class QLabel;
class QPushButton;
class QTableWidget;

class TFormTrocaPrecoTab : public TFormPadrao {
    Q_OBJECT
public:
    // The prices are written through 'precos', for its company.
    explicit TFormTrocaPrecoTab(TTabelaPrecoStore precos, QWidget* parent = nullptr);
    ~TFormTrocaPrecoTab() override;

    // Filled by the caller before it shows the dialog (ID_PRODUTO, DESCRICAO,
    // VALOR, VALOR_AT, ID_TABELA); emptied whenever the dialog closes.
    kv::DataSet* cdsTabelaPrecoProd = nullptr;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLabel* LabelNomeTabela = nullptr;
    QTableWidget* DBGrid1 = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancel = nullptr;

    void done(int r) override;

public slots:
    void btnSalvarClick();
    void btnCancelClick();
    void btnFecharTelaClick();

protected:
    void FormShow() override;

private:
    void CarregarGrade();
    TTabelaPrecoStore precos_;
};
