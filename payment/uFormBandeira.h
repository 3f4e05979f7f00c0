#pragma once
// The card-brand picker: the operator opens an acquirer, then chooses one
// of its brands. Modal result 1 with Tag = the brand's TEF manager code and
// Bandeira = the brand's row.
#include "core/uFormPadrao.h"
#include "payment/BandeiraStore.h"

#include <QSqlRecord>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QScrollArea;
class QStackedWidget;

class TFormBandeira : public TFormPadrao {
    Q_OBJECT
public:
    // corBase: the station's colour for the selected row.
    explicit TFormBandeira(TBandeiraStore bandeiras, QWidget* parent = nullptr, QString corBase = {});

    // Result of the last showing: the chosen brand's GP (meaningful with
    // modal result 1 only; -1 until a brand is chosen).
    int Tag = -1;
    int vIDAdquirente = 0;
    // The chosen brand (ID, DESCRICAO, GP, TIPO_CART, PRAZO, ID_TABELA ...).
    QSqlRecord Bandeira;
    // Brands of the acquirer last opened.
    const std::vector<QSqlRecord>& Bandeiras() const { return bandeiras_; }

    // Reads the acquirers and shows the dialog; without acquirers (or when
    // they cannot be read) it tells the operator and answers cancelled.
    int Selecionar();

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QStackedWidget* PageControl1 = nullptr;
    QWidget* TabAdquirente = nullptr;
    QWidget* TabBandeira = nullptr;
    QListWidget* DBCtrlGrid2 = nullptr; // acquirers
    QListWidget* DBCtrlGrid1 = nullptr; // brands, three tiles a row
    QScrollArea* ScrollBox1 = nullptr;

    void AbrirAdquirente(int linha);
    void EscolherBandeira(int linha);
    void VoltarAdquirente();
    // One button per brand (objectName "B" + ID, property "Tag" = GP)
    // under the pages; a click chooses that brand.
    void CriaBotoesBandeiras();
    void btnClicar(QPushButton* botao);

protected:
    void FormShow() override;
    void FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) override {}
    void FormKeyPress(QObject*, QChar&) override {}
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TBandeiraStore store_;
    QString corBase_;
    std::vector<QSqlRecord> adquirentes_;
    std::vector<QSqlRecord> bandeiras_;
    std::vector<QSqlRecord> botoes_; // the brand row of each button, by position
};
