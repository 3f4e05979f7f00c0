#pragma once
// Goods return screen: finds an earlier sale, lists what is still
// returnable, lets the operator set the quantities and writes the credit
// note ("NOTA DE TROCA") with its slip. The rules live in TTrocaMercadoria.
#include "core/uFormPadrao.h"
#include "sale/CaixaVenda.h"

#include <memory>

class QLineEdit;
class QTableView;
class Tdmpedido;
struct TValoresEstacao;
namespace kv {
class DataSet;
class DataSetModel;
} // namespace kv
namespace kv::db { class Connection; }
class TTrocaMercadoria;

class TFormTroca : public TFormPadrao {
    Q_OBJECT
public:
    // loja: the sales and credit notes (none: nothing is searched or
    // written); valores: the colours.
    explicit TFormTroca(kv::db::Connection* loja, const TValoresEstacao* valores = nullptr, QWidget* parent = nullptr);
    ~TFormTroca() override;

    // Set by the opener.
    bool NAOFISCAL = false;
    QString pTipoPedido;
    int FIDUsuario = 0;
    // The receipt printer and the company header of the sale screen.
    TImpressoraCaixa Impressora;

    QLabel* LabelTitulo = nullptr;
    QPushButton* SpeedButton1 = nullptr; // "X"
    QLabel* Label1 = nullptr;
    QLineEdit* pNumero = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* pCOO = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* pECF = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EditCliente = nullptr;
    QPushButton* SpeedButton3 = nullptr;
    QLabel* NomeCliente = nullptr;
    QPushButton* BtnPesquisar = nullptr;
    QTableView* GridTroca = nullptr;
    QPushButton* btnExportar = nullptr;
    QPushButton* btnFechar = nullptr;

    // The return lines shown in the grid.
    kv::DataSet& Item();
    TTrocaMercadoria& Troca();

    void AplicarCores();

public slots:
    void BtnPesquisarClick();
    void EditClienteKeyPress();
    void SpeedButton3Click();
    void btnExportarClick();
    void btnFecharClick();
    void SpeedButton1Click();

protected:
    void FormShow() override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;

private:
    // The code typed checked against the register; false (and told) when unknown.
    bool conferirCliente();

    kv::db::Connection* loja_;
    const TValoresEstacao* valores_;
    std::unique_ptr<Tdmpedido> pedido_;
    std::unique_ptr<TTrocaMercadoria> troca_;
    kv::DataSetModel* grade_ = nullptr;
};
