#pragma once
// The resident customer identification dialog: document and name, and when
// asked for the address (with postal-code and city-code lookups), the
// vehicle plate, the odometer and a voucher number. It stores nothing: its
// callers read the fields after it closed with OK and clear them.
#include "core/uFormPadrao.h"
#include "sale/CupomVenda.h"
#include "sale/IdentificaCliente.h"

#include <memory>

class QFrame;
class QLineEdit;
class TKvCEP;
class TKvIBGE;
struct TValoresEstacao;
namespace kv::db { class Connection; }

struct TServicosIdentificaCliente {
    kv::db::Connection* loja = nullptr;       // the customer, city and vehicle searches (none: no search)
    const TValoresEstacao* valores = nullptr; // the colours
};

class TFormIdentificaCliente : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormIdentificaCliente(TServicosIdentificaCliente servicos = {}, QWidget* parent = nullptr);
    ~TFormIdentificaCliente() override;

    // The chosen registered customer (0 = none), its due day and term.
    int FIDCliente = 0;
    int FDiaVenc = 0;
    int FDIAS = 0;
    // "C" asks only for document and name.
    QString vTipoOperacao;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QLineEdit* EditCNPJ = nullptr;
    QLineEdit* EditNome = nullptr;
    QFrame* PanelEndereco = nullptr;
    QLineEdit* EditEndereco = nullptr;
    QLineEdit* EditCEP = nullptr;
    QLineEdit* EditNumero = nullptr;
    QLineEdit* EditComplemento = nullptr;
    QLineEdit* EditCMun = nullptr;
    QPushButton* btnCMun = nullptr;
    QLineEdit* EditUF = nullptr;
    QLineEdit* EditBairro = nullptr;
    QLineEdit* EditCidade = nullptr;
    QLabel* Label4 = nullptr; // plate
    QLineEdit* EditPlaca = nullptr;
    QLabel* Label5 = nullptr; // odometer
    QLineEdit* EditHodometro = nullptr;
    QLabel* lbVale = nullptr;
    QLineEdit* EditVale = nullptr;
    QPushButton* btnPesquisaCliente = nullptr;
    QFrame* PanelBotoes = nullptr;
    QPushButton* btnPadrao = nullptr;
    QPushButton* btnCancelar = nullptr;

    std::unique_ptr<TKvCEP> KvCEP1;
    std::unique_ptr<TKvIBGE> KvIBGE1;

    // Empties every field and enables the plate; the chosen customer stays.
    void LimparCampos();
    TCamposIdentificacao Campos() const;

    // What the coupon record sees of this dialog.
    IIdentificaCliente& Identificacao();

    // The postal-code service's access key: ConfigGeral.ini [CEP] CHAVE,
    // enciphered as the connection settings are.
    static QString ChaveCEP();

public slots:
    void btnPadraoClick();
    void btnCancelarClick();
    void btnFecharTelaClick();
    void btnPesquisaClienteClick();
    void btnCMunClick();
    void EditNomeExit();
    void EditCEPExit();
    void EditUFExit();
    void EditPlacaExit();

protected:
    void FormShow() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    TServicosIdentificaCliente servicos_;
    void KvCEP1BuscaEfetuada();
    void KvIBGE1BuscaEfetuada();
    QLineEdit* campo(const QString& nome) const;

    class TIdentificacao;
    std::unique_ptr<TIdentificacao> identificacao_;
};

