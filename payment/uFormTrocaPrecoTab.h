#pragma once
// Edits the prices of one price table: the list of its products with the
// current price and a new one; "Confirmar" writes the new prices of this
// company, "Voltar" and "X" leave the table as it was.
#include "core/uFormPadrao.h"

class QLabel;
class QPushButton;
class QTableView;
namespace kv {
class DataSet;
class DataSetModel;
} // namespace kv
namespace kv::db { class Connection; }

class TFormTrocaPrecoTab : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormTrocaPrecoTab(QWidget* parent = nullptr);
    ~TFormTrocaPrecoTab() override;

    // Filled by the caller before it shows the dialog (ID_PRODUTO, DESCRICAO,
    // VALOR, VALOR_AT, ID_TABELA); emptied whenever the dialog closes. NOVO
    // holds the new price as typed, read only on "Confirmar".
    kv::DataSet* cdsTabelaPrecoProd = nullptr;
    // Where the prices are written, and the company whose rows change.
    kv::db::Connection* Loja = nullptr;
    int Empresa = 0;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLabel* LabelNomeTabela = nullptr;
    QTableView* DBGrid1 = nullptr;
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

    kv::DataSetModel* grade_ = nullptr;
};
