#pragma once
// "Lançamento": the lines of one open order, single lines cancelled, and the
// order emitted as a receipt of the sale controller. The order is linked to
// the receipt inside the sale's closing only: a tender given up or a sale
// given up leaves it open.
#include "backoffice/PedidoStore.h"
#include "sale/ServicosPedido.h"
#include "core/uFormPadrao.h"

#include <QSqlRecord>
#include <vector>

class QFrame;
class QLineEdit;
class QTableView;
class TVenda;

class TFormNovoPedido : public TFormPadrao {
    Q_OBJECT
public:
    TFormNovoPedido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent = nullptr);
    ~TFormNovoPedido() override;

    int FID = 0;
    QString pTipoPedido;
    double FTotal = 0;
    // The order's lines (filled by the lookup) and the lookup's order row.
    std::vector<TLinhaPedido> cdsItem;
    QSqlRecord Pedido;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QFrame* PanelVeiculo = nullptr;
    QLineEdit* pPlaca = nullptr;
    QLineEdit* EditRenavam = nullptr;
    QLineEdit* EditMarca = nullptr;
    QLineEdit* EditModelo = nullptr;
    QLineEdit* EditAno = nullptr;
    QLineEdit* EditCliente = nullptr;
    QLabel* NomeCliente = nullptr;
    QTableView* cxGrid1 = nullptr;
    QFrame* Panel6 = nullptr;
    QLabel* LabelTotal = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnPrint = nullptr;

    void CarregarLinhas();
    void CalcularTotal();
    // Customer name of the code typed; false (and the warning) when unknown.
    bool EditClienteExit();
    // Cancels line `linha` (from 0) after the operator confirms.
    void CancelarItem(int linha);
    // Copies a line and its product into the sale's item row being appended;
    // with no order kind, a plain product line (the quick sale).
    static void PreencherItemVenda(TVenda& venda, const TLinhaPedido& l, const QSqlRecord& produto,
                                   const QString& tipo, int id, const QSqlRecord& pedido, int caixa);

public slots:
    void btnOKClick();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void mostrarLinha(int i);
    TPedidoStore& store_;
    TServicosPedido s_;
};
