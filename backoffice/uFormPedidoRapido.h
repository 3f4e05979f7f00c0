#pragma once
// "Venda": the quick touch sale. Group and product buttons built from the
// store ring items into the sale open on the sale controller; "Finalizar"
// sends it to the tender screen, and the daily order number with its board
// row is drawn inside the sale's closing, so a sale not received takes no
// number. The board lists the day's numbers still to be handed over.
#include "backoffice/PedidoStore.h"
#include "core/uFormPadrao.h"
#include "sale/ServicosPedido.h"

#include <vector>

class QDoubleSpinBox;
class QScrollArea;
class QTableView;
class QToolButton;
namespace kv {
class DataSet;
class Timer;
} // namespace kv

class TFormPedidoRapido : public TFormPadrao {
    Q_OBJECT
public:
    TFormPedidoRapido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent = nullptr);
    ~TFormPedidoRapido() override;

    // The product buttons of the group on show.
    std::vector<QToolButton*> TListaProd;
    double FTotal = 0; // net value of the sale's active items

    QScrollArea* ScrolGrupo = nullptr;
    QScrollArea* ScrolProdutos = nullptr;
    QPushButton* cxButton2 = nullptr; // "<<"
    QTableView* cxGridDBTableView1 = nullptr; // the board
    QDoubleSpinBox* EditQtd = nullptr;
    QPushButton* cxButton1 = nullptr;       // "Menu Fiscal"
    QPushButton* AdvGlowButton2 = nullptr;  // "Cancelar CF"
    QPushButton* AdvGlowButton1 = nullptr;  // "Cancelar Item"
    QPushButton* AdvGlowButton3 = nullptr;  // "SAIR"
    QTableView* GridVenda = nullptr;
    QLabel* LabelTotal = nullptr;
    QPushButton* AdvGlowButton4 = nullptr;  // "Finalizar"
    kv::Timer* Timer1 = nullptr;

    void MontarGrupos();
    void AbrirGrupo(int codigo);
    void VenderProduto(int id);
    void AtualizarTotal();
    void AtualizarQuadro();
    void ConfirmarComanda(int linha);
    void Reset();

public slots:
    void AdvGlowButton4Click(); // Finalizar
    void exe();                 // Cancelar Item
    void AdvGlowButton2Click(); // Cancelar CF

protected:
    void FormShow() override;

private:
    QToolButton* botao(QWidget* pai, const QString& nome, int tag, const QString& texto, const QString& imagem, int n);
    void mostrarGrupos(bool grupos);
    kv::DataSet* quadro_ = nullptr; // NUMERO, ENTREGAR (time waiting), ID
    QWidget* grupos_ = nullptr;
    QWidget* produtos_ = nullptr;
    TPedidoStore& store_;
    TServicosPedido s_;
};
