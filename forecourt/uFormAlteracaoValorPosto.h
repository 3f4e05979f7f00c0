#pragma once
// "Bicos Alterados": what each pump answered to a price run, read-only.
#include <QDialog>

class QPushButton;
class QTableView;
struct TBicoPreco;
namespace kv { class DataSet; }

class TFormAlteracaoValorPosto : public QDialog {
    Q_OBJECT
public:
    explicit TFormAlteracaoValorPosto(QWidget* parent = nullptr);

    // BICO, VALOR, MENSAGEM; the caller fills it before showing the form.
    kv::DataSet* cdsBicos = nullptr;
    QTableView* GridBicos = nullptr;
    QPushButton* btnFechar = nullptr;

    // The grid shows the list's rows as they are added.
    void Adicionar(const TBicoPreco& b);
};
