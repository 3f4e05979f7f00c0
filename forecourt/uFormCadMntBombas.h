#pragma once
// "Descontinuidade de Encerrantes": records a pump intervention, ends the
// nozzle's block, prints the discontinuity receipt and offers to sell the
// nozzle's pending fuelings.
#include "core/uFormPadrao.h"
#include "forecourt/ManutencaoBombas.h"

#include <functional>

#include "core/PecasEstacao.h"
class QDateEdit;
class QLineEdit;

class TFormCadMntBombas : public TFormPadrao {
    Q_OBJECT
public:
    // imprimirLinha prints one receipt line at once (throws when the printer
    // fails); pendentes sells the nozzle's pending fuelings.
    TFormCadMntBombas(const TPecasEstacao& pecas, std::function<void(const QString&)> imprimirLinha,
                      std::function<void(const QString& nrbico)> pendentes, QWidget* parent = nullptr);

    QLineEdit* editbico = nullptr;
    QLineEdit* EditBomba = nullptr;
    QLineEdit* EditTanque = nullptr;
    QDateEdit* editData = nullptr;
    QLineEdit* EditHora = nullptr;
    QLineEdit* editMotivo = nullptr;
    QLineEdit* EditCNPJ = nullptr;
    QLineEdit* EditCPF = nullptr;
    QLineEdit* EditLacreAnt = nullptr;
    QLineEdit* EditLacreNovo = nullptr;
    QLineEdit* Ei = nullptr;
    QLineEdit* EF = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLineEdit* EditOcorrencia = nullptr;
    QLineEdit* EditCorrecao = nullptr;

    // The full values behind the two-decimal display.
    double ValorEi() const { return ei_; }
    double ValorEF() const { return ef_; }
    void SetEi(double v);
    void SetEF(double v);

public slots:
    void editbicoExit();
    void EiExit();
    void BitBtn1Click();
    void BitBtn2Click();
    void GravaManutencao();

private:
    TRegistroManutencao registro() const;
    bool imprimir(const QStringList& linhas);
    void protegido(const std::function<void()>& f);

    TPecasEstacao pecas_;
    TManutencaoBombas mnt_;
    std::function<void(const QString&)> imprimirLinha_;
    std::function<void(const QString&)> pendentes_;
    double ei_ = 0, ef_ = 0;
};
