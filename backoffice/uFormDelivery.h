#pragma once
// "DADOS PARA ENTREGA": the delivery customer by phone, the courier, the
// amount the customer pays with and the delivery fee. The customer register
// and the delivery movement (with the station serial) are written with the
// sale's closing, so a sale not received leaves no delivery behind.
#include "backoffice/PedidoStore.h"
#include "core/uFormPadrao.h"

class QLineEdit;
class TControladorVenda;

class TFormDelivery : public TFormPadrao {

public:
    TFormDelivery(TPedidoStore& store, TControladorVenda& venda, QWidget* parent = nullptr);
    ~TFormDelivery() override;

    // 0 back, 1 cash, 2 card.
    int Tag = 0;

    QLineEdit* EditFone = nullptr;
    QLineEdit* EditNome = nullptr;
    QLineEdit* EditEndereco = nullptr;
    QLineEdit* EditCondominio = nullptr;
    QLineEdit* EditEntregador = nullptr;
    QLabel* LabelTotalBruto = nullptr;
    QLineEdit* ValorPag = nullptr;
    QLineEdit* VALOR_TAXA = nullptr;
    QPushButton* btnDin = nullptr;
    QPushButton* btnCartao = nullptr;
    QPushButton* btnVoltar = nullptr;

    void EditFoneExit();
    // The receipt observation the tender screen writes for this delivery.
    QString Observacao() const;

protected:
    void FormShow() override;

private:
    void salvar(int tag);
    TPedidoStore& store_;
    TControladorVenda& venda_;
};

// Makes the tender screen's "* DELIVERY" show this dialog.
void RegistrarDeliveryVenda();
