#pragma once
// Hotkey list (F1): every action of a screen's action manager with its
// function number, caption and hotkey.
#include "core/uFormPadrao.h"

#include <QVector>

class TActionManager;
class QTableView;
namespace kv {
class DataSet;
}

class TFormAtalhos : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormAtalhos(QWidget* parent = nullptr);

    struct TLinhaFuncao {
        int Codigo = 0;
        QString Funcao;
        QString Atalho;
    };

    // Set by the caller before showing.
    TActionManager* FActionMan = nullptr;
    QVector<TLinhaFuncao> cdsFuncao;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QTableView* GridFuncao = nullptr; // over dsFuncao, the rows of cdsFuncao
    kv::DataSet* dsFuncao = nullptr;

    void CarregarAtalhos();

protected:
    void FormShow() override;

private slots:
    void btnFecharTelaClick();
};

