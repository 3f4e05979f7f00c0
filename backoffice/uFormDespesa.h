#pragma once
// Supply and expense entry dialog: history, amount and an optional
// customer. The caller records the movement and prints its receipt.
#include "core/uFormPadrao.h"
#include "sale/CaixaVenda.h"

#include <utility>
#include <vector>

class QComboBox;
class QLineEdit;

class TFormDespesa : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormDespesa(QWidget* parent = nullptr);
    ~TFormDespesa() override;

    QLabel* LabelTitulo = nullptr;
    QLabel* LabelVendedor = nullptr;
    QLineEdit* EditHistorico = nullptr;
    QLineEdit* EditValor = nullptr;
    QComboBox* cbCliente = nullptr;
    QPushButton* btnConfirma = nullptr;
    QPushButton* btnCancelar = nullptr;
    QPushButton* btnFecharTela = nullptr;

    // Caption of the dialog ("Lançar Suprimento" / "Lançar Despesa").
    void DefinirTitulo(const QString& titulo);
    // The customers the lookup offers (ID, RAZAOSOCIAL); the first entry is none.
    void CarregarClientes(const std::vector<std::pair<int, QString>>& clientes);
    // What was typed and chosen.
    TEntradaDespesa Entrada() const;

public slots:
    void btnConfirmaClick();
    void btnCancelarClick();
    void btnFecharTelaClick();

protected:
    void FormShow() override;
};
