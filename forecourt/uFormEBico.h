#pragma once
// "Selecionar Bico": a nozzle number with a value (and, when selling by
// hand, litres). In the price mode the value box starts at the nozzle's
// current price and the litres are hidden.
#include "forecourt/ServicosPosto.h"
#include "platform/DataSet.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFormEBico : public QDialog {
    Q_OBJECT
public:
    explicit TFormEBico(TServicosPosto servicos, QWidget* parent = nullptr);

    // Switches between the price mode (true) and the manual-sale mode.
    void SetPreco(bool preco);
    bool FPreco = false;

    QLineEdit* EditBico = nullptr;
    QLineEdit* EditValor = nullptr;
    QLineEdit* editLitros = nullptr;
    QLabel* labellitros = nullptr;
    QLabel* LabelProduto = nullptr;
    QPushButton* btnpadrao = nullptr;
    QPushButton* btnCancelar = nullptr;

    // After a confirmation: the nozzle's three-digit number and the figures.
    QString NrBico() const { return nrBico_; }
    double Valor() const;
    double Litros() const;

public slots:
    void EditBicoExit();
    void btnpadraoClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    TServicosPosto s_;
    kv::DataSet bicos_{QStringLiteral("BICOS")};
    // The nozzle of the typed number, or an empty text when there is none.
    QString Localizar();
    bool Confirmar();
    void SelecionarBico();

    QString nrBico_;
    bool validando_ = false;
};
