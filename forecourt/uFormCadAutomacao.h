#pragma once
// "Automação": the company's tanks, pumps and nozzles, the level of up to
// eight tanks, and "ATUALIZAR POSIÇÕES", which rebuilds the nozzle positions
// the pump-automation program reads.
#include "core/uFormPadrao.h"
#include "forecourt/AutomacaoPosto.h"

#include <array>

class QStackedWidget;
class QTableView;
class TBarraNivel;

namespace kv {
class DataSet;
class DataSetModel;
} // namespace kv

class TFormCadAutomacao : public TFormPadrao {
    Q_OBJECT
public:
    static constexpr int kTanques = 8;

    TFormCadAutomacao(kv::db::Connection& loja, int empresa, QWidget* parent = nullptr);

    QPushButton* btnMenuF = nullptr;       // "TANQUES"
    QPushButton* btncaixa = nullptr;       // "BOMBAS"
    QPushButton* AdvGlowButton2 = nullptr; // "BICOS"
    QPushButton* AdvGlowButton1 = nullptr; // "ATUALIZAR POSIÇÕES"
    QStackedWidget* PageControl1 = nullptr;
    QWidget* tabtanques = nullptr;
    QWidget* TABBOMBA = nullptr;
    QWidget* TABBICOS = nullptr;
    QWidget* TABHISTORICO = nullptr;
    QTableView* DBGrid1 = nullptr;
    QTableView* DBGrid2 = nullptr;
    QTableView* DBGrid3 = nullptr;
    std::array<QLabel*, kTanques> LabelTanque{};
    std::array<TBarraNivel*, kTanques> Estoque{};
    std::array<QLabel*, kTanques> Leitura{};

public slots:
    void btnMenuFClick();
    void btncaixaClick();
    void AdvGlowButton2Click();
    void AdvGlowButton1Click();
    void AtualizaTanques();

    // Posts the row being edited in every grid (as leaving the row does);
    // false when one was refused, the grid then stays on that row.
    bool PostarEdicoes();

protected:
    void FormShow() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // Enter and Esc keep their ordinary meaning on this screen.
    void FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) override {}
    void FormKeyPress(QObject*, QChar&) override {}

private:
    // A grid's rows, held by its model until the operator leaves the row.
    struct Edicao {
        QTableView* grade = nullptr;
        TAutomacaoPosto::Registro registro{};
        kv::DataSet* dados = nullptr;
        kv::DataSetModel* modelo = nullptr;
        bool carregando = false;
        bool voltando = false; // the cursor going back to a refused row
    };

    void carregarGrades();
    void carregar(Edicao& e);
    void ligar(Edicao& e, const QStringList& titulos);
    bool postar(Edicao& e);
    void incluir(Edicao& e);
    void excluir(Edicao& e);
    Edicao* edicaoDe(QObject* grade);

    TAutomacaoPosto registros_;
    std::array<Edicao, 3> edicoes_;
};
