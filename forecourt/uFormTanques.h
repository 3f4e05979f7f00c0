#pragma once
// "Leitura de Tanques": litres held against capacity for the company's
// first eight tanks, read once when the screen opens.
#include "core/uFormPadrao.h"

#include <array>

class QLabel;
class QPushButton;
class TBarraNivel;
#include "core/PecasEstacao.h"

class TFormTanques : public TFormPadrao {
    Q_OBJECT
public:
    static constexpr int kGauges = 8;

    explicit TFormTanques(const TPecasEstacao& pecas, QWidget* parent = nullptr);

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    std::array<QLabel*, kGauges> LabelTanque{};
    std::array<QLabel*, kGauges> Leitura{};
    std::array<TBarraNivel*, kGauges> Estoque{};

    // Reads the tanks and fills the gauges; the opener calls it once.
    void Carregar();

protected:
    void FormShow() override;

private:
    TPecasEstacao pecas_;
};
