#pragma once
// "Automação": the company's tanks, pumps and nozzles, the level of up to
// eight tanks, and "ATUALIZAR POSIÇÕES", which rebuilds the nozzle positions
// the pump-automation program reads.
#include "core/uFormPadrao.h"
#include "forecourt/AutomacaoPosto.h"

#include <array>

class QStackedWidget;
class QTableWidget;
class TBarraNivel;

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
    QTableWidget* DBGrid1 = nullptr;
    QTableWidget* DBGrid2 = nullptr;
    QTableWidget* DBGrid3 = nullptr;
    std::array<QLabel*, kTanques> LabelTanque{};
    std::array<TBarraNivel*, kTanques> Estoque{};
    std::array<QLabel*, kTanques> Leitura{};

public slots:
    void btnMenuFClick();
    void btncaixaClick();
    void AdvGlowButton2Click();
    void AdvGlowButton1Click();
    void AtualizaTanques();

protected:
    void FormShow() override;
    // Enter and Esc keep their ordinary meaning on this screen.
    void FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) override {}
    void FormKeyPress(QObject*, QChar&) override {}

private:
    void carregarGrades();

    TAutomacaoPosto registros_;
};
