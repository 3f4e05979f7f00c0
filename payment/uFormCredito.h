#pragma once
// The customer's credit notes with a balance: the operator picks one or
// more; modal result 1 means the selection is to pay the sale.
#include "core/uFormPadrao.h"
#include "payment/CreditoVenda.h"
#include "payment/NotaCreditoStore.h"
#include "platform/DataSetFwd.h"

#include <QSqlRecord>
#include <vector>

class QLineEdit;
struct TValoresEstacao;
class QTableView;

class TFormCredito : public TFormPadrao {
    Q_OBJECT
public:
    // valores: the station's colours (none: as designed).
    explicit TFormCredito(TNotaCreditoStore notas, QWidget* parent = nullptr, const TValoresEstacao* valores = nullptr);
    ~TFormCredito() override;

    // The selected notes in the order they stand in the list.
    std::vector<TNotaCredito> Selecionadas() const;
    const std::vector<QSqlRecord>& Notas() const { return notas_; }

    QLabel* LabelTitulo = nullptr;
    QPushButton* SpeedButton1 = nullptr; // "X"
    QLineEdit* pNumero = nullptr;
    QLineEdit* EditCliente = nullptr;
    QPushButton* SpeedButton3 = nullptr; // customer search
    QLabel* NomeCliente = nullptr;
    QPushButton* BtnPesquisar = nullptr;
    QTableView* GridNotas = nullptr; // read-only, several rows chosen
    QPushButton* btnImportar = nullptr; // "Selecionar Todos"
    QPushButton* btnExportar = nullptr; // "Gravar"
    QPushButton* btnFechar = nullptr;

    void BtnPesquisarClick();
    void SpeedButton3Click();
    void btnImportarClick();
    void btnExportarClick();
    void btnFecharClick();
    void SpeedButton1Click();

protected:
    void FormShow() override;

private:
    void mostrarNotas();
    TNotaCreditoStore store_;
    const TValoresEstacao* valores_ = nullptr;
    kv::DataSet* lista_ = nullptr; // a child of the screen: alive while the screen hides its grid
    std::vector<QSqlRecord> notas_;
};
