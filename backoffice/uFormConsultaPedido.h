#pragma once
// "Consulta de Pedidos": the open orders of one kind by day, number (or table
// label), customer or plate; the conference slip of an order (48 columns) and
// the order opened on the order screen to become a receipt.
#include "backoffice/PedidoStore.h"
#include "sale/ServicosPedido.h"
#include "backoffice/EstacaoRetaguarda.h"
#include "core/uFormPadrao.h"

#include <QSqlRecord>
#include <vector>

class QDateEdit;
class QFrame;
class QLineEdit;
class QTableView;

class TFormConsultaPedido : public TFormPadrao {
    Q_OBJECT
public:
    TFormConsultaPedido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent = nullptr);
    ~TFormConsultaPedido() override;

    QString pTipoPedido;
    // The orders of the last search, in the grid's order.
    std::vector<QSqlRecord> sqlPedido;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QDateEdit* pData = nullptr;
    QLineEdit* pNumero = nullptr;
    QLabel* LabelPlaca = nullptr;
    QLineEdit* pPlaca = nullptr;
    QLineEdit* EditCliente = nullptr;
    QPushButton* btnPesquisaCliente = nullptr;
    QLabel* NomeCliente = nullptr;
    QTableView* cxGrid1 = nullptr;
    QFrame* Panel6 = nullptr;
    QPushButton* btnCF = nullptr;
    QPushButton* btnPrint = nullptr;

    void Pesquisar();
    // The conference slip: header lines first, then the order and its lines.
    static QStringList MontarConferencia(const QStringList& cabecalho, const QString& tipo, const QSqlRecord& pedido,
                                         const std::vector<QSqlRecord>& linhas);

public slots:
    void btnEncerranteClick();
    void btnPrintClick();
    void SpeedButton1Click();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    const QSqlRecord* atual() const;
    void clienteEnter();
    TPedidoStore& store_;
    TServicosPedido s_;
};

// The customer search of the order lookup: every customer of the register,
// by name, searched by code or name.
bool PesquisarClientePedido(TPedidoStore& store, QString& id, QString& nome);

namespace kv::retaguarda {
// The sale screen's "Pedidos" opens the order lookup and the quick touch sale.
void registrarPedidos(TFonteEstacao estacao);
} // namespace kv::retaguarda
