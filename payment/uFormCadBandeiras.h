#pragma once
// The card-brand register: lists, creates and edits the CF_BANDEIRA rows
// (brand, acquirer, TEF manager, card kind, tax-authority code, price table).
#include "core/uFormPadrao.h"
#include "payment/BandeiraStore.h"
#include "platform/DataSetFwd.h"

#include <QSqlRecord>
#include <vector>

class QComboBox;
class QLineEdit;
class QTableView;

// Card codes shared by the whole system.
namespace kv::cartao {
// "1-Cartão de Crédito" ... "6-Vale Combustível".
const QStringList& TiposCartao();
// "01-Visa" ... "27-Ticket", "99-Outros".
const QStringList& TabelaSefaz();
// The TEF manager list: 0 empty, 1..21 the controller's kinds, 22 "GP_PinTef".
QStringList Gerenciadores();
constexpr int GPPinTef = 22;
} // namespace kv::cartao

class TFormCadBandeiras : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormCadBandeiras(TBandeiraStore bandeiras, QWidget* parent = nullptr);

    QString vOperacao;

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QTableView* DBGrid1 = nullptr; // read-only, over the brands listed
    QComboBox* cbxGP1 = nullptr;
    QComboBox* cbTipoCartao = nullptr;
    QLineEdit* EditIDAdquirente = nullptr;
    QPushButton* imgPesquisa = nullptr;
    QLabel* LabelCliente = nullptr;
    QLineEdit* EditBandeira = nullptr;
    QLineEdit* EditTaxa = nullptr;
    QLineEdit* EditPrazo = nullptr;
    QComboBox* cbTabSefaz = nullptr;
    QLineEdit* EditIDTabela = nullptr;
    QPushButton* Image1 = nullptr;
    QLabel* LabelTabela = nullptr;
    QPushButton* BtnNovo = nullptr;
    QPushButton* BtnEditar = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancelar = nullptr;

    const std::vector<QSqlRecord>& Linhas() const { return linhas_; }

public slots:
    void dsCF_BANDEIRADataChange();
    void BtnNovoClick();
    void BtnEditarClick();
    void btnSalvarClick();
    void btnCancelarClick();
    void imgPesquisaClick();
    void EditIDAdquirenteExit();
    void Image1Click();
    void EditIDTabelaExit();

protected:
    void FormShow() override;

private:
    kv::DataSet* lista_ = nullptr; // a child of the screen: alive while the screen hides its grid
    void abrirLista();
    void travar(bool travado);
    void aviso(const QString& texto, QWidget* foco);
    int linhaAtual() const;
    TBandeiraStore bandeiras_;
    std::vector<QSqlRecord> linhas_;
};
