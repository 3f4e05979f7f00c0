#pragma once
// "Consulta de Cliente": customers with credit limit, available balance and
// price table; "$" shows or edits the table's prices.
#include "backoffice/ConsultaClienteStore.h"
#include "core/uFormPadrao.h"

class QLineEdit;
class QTableView;

class TFormConsultaCliente : public TFormPadrao {
    Q_OBJECT
public:
    // 'empresa': the company whose table prices the change dialog writes.
    TFormConsultaCliente(kv::db::Connection& loja, int empresa, const QString& corBase = {},
                         const QString& corTexto = {}, QWidget* parent = nullptr);
    ~TFormConsultaCliente() override;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* Edit1 = nullptr; // CPF ou CNPJ
    QLineEdit* Edit2 = nullptr; // Nome ou Razão Social
    QTableView* GridPesquisa = nullptr;
    QLabel* LabelLimite = nullptr;
    QLabel* LabelSaldoDisp = nullptr;
    QLabel* LabelNomeTabela = nullptr;
    QPushButton* btnPreco = nullptr;
    QTableView* cxGrid1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;

    void CarregaProdTabela();
    void TrocarPrecoTabela();

public slots:
    void Edit1Change();
    void Edit2Change();
    void btnPrecoClick();
    void SpeedButton1Click() { reject(); }
    void btnFecharTelaClick() { reject(); }

protected:
    void FormShow() override;

private:
    void AplicarCores();
    void DataSource1DataChange();
    void mostrar(const std::vector<QSqlRecord>& linhas);
    QSqlRecord atual() const;

    TConsultaClienteStore store_;
    kv::db::Connection& loja_;
    int empresa_;
    QString corBase_, corTexto_;
    std::vector<QSqlRecord> clientes_;
};
