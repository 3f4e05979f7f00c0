#pragma once
// "Bicos Alterados": what each pump answered to a price run, read-only.
#include <QDialog>

class QPushButton;
class QTableWidget;
struct TBicoPreco;
namespace kv { class DataSet; }

class TFormAlteracaoValorPosto : public QDialog {
    Q_OBJECT
public:
    explicit TFormAlteracaoValorPosto(QWidget* parent = nullptr);

    // BICO, VALOR, MENSAGEM; the caller fills it before showing the form.
    kv::DataSet* cdsBicos = nullptr;
    QTableWidget* GridBicos = nullptr;
    QPushButton* btnFechar = nullptr;

    void Adicionar(const TBicoPreco& b);
    // Shows the list's rows in the grid (also done when the form shows).
    void Preencher();

protected:
    void showEvent(QShowEvent* e) override;
};
