#pragma once
// "Relatório de vendas por frentista e produtos": fuel and shop goods per
// attendant over a period ("Simples": per attendant and product;
// "Detalhado": every fueling and item), to preview, printer or PDF.
#include "core/frmFiltroRelatorio.h"
#include "forecourt/RelFrentistaStore.h"
#include "forecourt/ServicosPosto.h"

#include <functional>

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QRadioButton;

class TFrmRelFrentistaProdutos : public TfrmFiltroRelatorio {
    Q_OBJECT
public:
    // The store, the company row and its logo come from the station's pieces.
    explicit TFrmRelFrentistaProdutos(const TPecasEstacao& pecas, QWidget* parent = nullptr);
    ~TFrmRelFrentistaProdutos() override;

    QListWidget* ListaFrentista = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QDateEdit* Data1 = nullptr;
    QDateEdit* data2 = nullptr;
    QLineEdit* EditHoraI = nullptr;
    QLineEdit* EditHoraF = nullptr;
    QLineEdit* EditCaixa = nullptr;
    QPushButton* btnPesquisaCliente = nullptr;
    QRadioButton* opRelSimples = nullptr;
    QRadioButton* opRelDetalhado = nullptr;
    // The PDF is opened with the desktop's viewer only when this is ticked.
    QCheckBox* chkAbrirPDF = nullptr;

    // The till picker; tests replace it. Empty when nothing was picked.
    std::function<QString(QWidget*)> EscolherCaixa;

    void Imprimir() override;

public slots:
    void CheckBox1Click();
    void btnPesquisaClienteClick();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    QString ModeloRelatorio() const override;
    void PrepararFonte(TKvFonteDados& fonte) override;

private:
    TFiltroRelFrentista filtro();
    TRelFrentistaStore store_;
    std::unique_ptr<kv::DataSet> linhas_;
    std::unique_ptr<kv::DataSet> totais_;
    bool detalhado_ = false;
};

namespace kv::posto {
// The forecourt's "RELATÓRIO" button.
void AbrirRelatorioFrentistas(QWidget* parent, const TServicosPosto& s);
} // namespace kv::posto

// The till picker the report starts with (the back office's, registered at
// start-up); none leaves the till button doing nothing.
void RegistrarEscolhaCaixa(std::function<QString(QWidget*)> escolher);
