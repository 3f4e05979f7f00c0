#pragma once
// Picks one till (cash shift) by date range and number range; the opener
// reads the chosen till's number from sqlConsulta after an OK.
#include "backoffice/EstacaoRetaguarda.h"
#include "core/uFormPadrao.h"

#include <memory>

class QDateEdit;
class QLineEdit;
class QPushButton;
class QTableView;

namespace kv {
class DataSet;
class DataSetModel;
}

class TFormImportaCaixa : public TFormPadrao {
    Q_OBJECT
public:
    // loja: the store whose tills are listed.
    explicit TFormImportaCaixa(kv::db::Connection& loja, QWidget* parent = nullptr);
    ~TFormImportaCaixa() override;

    bool FLeitura = false;
    kv::DataSet& sqlConsulta() const { return *FsqlConsulta; }
    kv::DataSetModel* dscaixas = nullptr;

    QDateEdit* DateEdit1 = nullptr;
    QDateEdit* DateEdit2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QPushButton* btnFiltrar = nullptr;
    QTableView* GridAB = nullptr;
    QPushButton* data = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;

public slots:
    void btnFiltrarClick();
    void dataClick();
    void GridABCellDblClick();
    void AdvGlowButton2Click();

private:
    kv::db::Connection& loja_;
    std::unique_ptr<kv::DataSet> FsqlConsulta;
};

namespace kv::retaguarda {
// The forecourt's attendant report picks its till with this screen.
void registrarEscolhaCaixa(TFonteEstacao estacao);
} // namespace kv::retaguarda
