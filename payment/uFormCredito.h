#pragma once
// The customer's credit notes with a balance: the operator picks one or
// more; modal result 1 means the selection is to pay the sale.
#include "core/uFormPadrao.h"
#include "payment/CreditoVenda.h"
#include "payment/NotaCreditoStore.h"

#include <QSqlRecord>
#include <vector>

class QLineEdit;
class QTableWidget;

class TFormCredito : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormCredito(TNotaCreditoStore notas, QWidget* parent = nullptr);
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
    QTableWidget* GridNotas = nullptr;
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
    std::vector<QSqlRecord> notas_;
};
