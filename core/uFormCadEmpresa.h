#pragma once
// Company settings: edits the one CONTRIBUINTE row of the main data module
// (identification, fiscal counters, Pix and payment-gateway credentials).
#include "core/EmpresaStore.h"
#include "core/uFormPadrao.h"
#include "platform/DataSetFwd.h"

#include <QHash>
#include <QStringList>
#include <QVariant>

class QCheckBox;
class TKvCEP;
class TdmCadastros;
class TKvIBGE;
class QComboBox;
class QLineEdit;
class QStackedWidget;
class QWidget;

class TFormCadEmpresa : public TFormPadrao {
    Q_OBJECT
public:
    // contribuinte: the company rows the station keeps in memory, reloaded
    // here after a save; cadastros: the document validator and the outside
    // lookups (none: typed values are taken as they are).
    TFormCadEmpresa(TEmpresaStore empresas, kv::DataSet& contribuinte, TdmCadastros* cadastros,
                    QWidget* parent = nullptr);

    enum TEstado { dsBrowse, dsEdit, dsInsert };
    TEstado Estado() const { return estado_; }

    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QPushButton* btnDados = nullptr;
    QPushButton* btnFiscal = nullptr;
    QPushButton* btnPerfil = nullptr; // "API's"
    QStackedWidget* pcEmp = nullptr;
    QWidget* TabDados = nullptr;
    QWidget* TabFiscal = nullptr;
    QWidget* TabAPIs = nullptr;
    QWidget* DBNavigator1 = nullptr;
    QPushButton* btnNovo = nullptr;
    QPushButton* btnAlterar = nullptr;
    QPushButton* btnExcluir = nullptr;
    QPushButton* btnSalvar = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* BtnFechar = nullptr;
    QPushButton* AdvGlowButton1 = nullptr; // "Automação", hidden

    QLineEdit* EditCPFCNPJ = nullptr;
    QLineEdit* EditCEP = nullptr;
    QComboBox* cbPSP = nullptr;
    QComboBox* cbTipoAmb = nullptr;
    QComboBox* cbTipoQrCode = nullptr;
    QComboBox* cbTipoChave = nullptr;
    QComboBox* cbVersaoAPIBB = nullptr;
    QLabel* LabelVersaoAPIBB = nullptr;
    // Lookup components whose results the screen takes (no control starts them).
    TKvCEP* KvCEP1 = nullptr;
    TKvIBGE* KvIBGE1 = nullptr;

    // The control bound to a column of CONTRIBUINTE (nullptr when none).
    QWidget* Controle(const QString& coluna) const;
    // What the control of a column holds, as it would be stored.
    QVariant ValorCampo(const QString& coluna) const;
    void SetValorCampo(const QString& coluna, const QVariant& valor);

    void PreencherCombos();
    void DestacarAba();
    int BuscarPorCEP(const QString& cep);

public slots:
    void btnDadosClick();
    void btnFiscalClick();
    void btnPerfilClick();
    void btnNovoClick();
    void btnAlterarClick();
    void btnSalvarClick();
    void btnCancelClick();
    void btnExcluirClick();
    void BtnFecharClick();
    void dsDadosDataChange();
    void EditCPFCNPJExit();
    void EditCEPExit();
    void cbPSPChange();
    void KvCEP1BuscaEfetuada();
    void KvIBGE1BuscaEfetuada();

protected:
    void FormShow() override;

private:
    TEmpresaStore empresas_;
    kv::DataSet& contribuinte_;
    TdmCadastros* cadastros_;
    enum TTipoCampo { tcTexto, tcInteiro, tcReal, tcData, tcFlag, tcLista };
    struct TVinculo {
        QString coluna;
        TTipoCampo tipo;
        QWidget* controle;
    };
    QLineEdit* editar(QWidget* pai, const QString& coluna, TTipoCampo tipo = tcTexto, int tamanho = 0,
                      bool secreto = false);
    QComboBox* lista(QWidget* pai, const QString& coluna, const QList<QPair<QString, QString>>& itens,
                     const QString& nome = {});
    QCheckBox* marcar(QWidget* pai, const QString& coluna, const QString& texto);
    void montarDados();
    void montarFiscal();
    void montarAPIs();
    const TVinculo* vinculo(const QString& coluna) const;
    // Current company row into the controls.
    void carregarRegistro();
    void setEstado(TEstado e);
    // Writes the controls into the row; false when the store refused it.
    bool gravar();
    void recarregarTabela(const QVariant& idAtual);
    void irPara(int linha);
    void focar(const QString& coluna);
    QString cdsHubDev(const QString& campo) const;

    QList<TVinculo> vinculos_;
    TEstado estado_ = dsBrowse;
    int linha_ = 0;
    QVariant idOriginal_;
    bool carregando_ = false;
};

// The Pix component's choices the company screen lists: member names in
// stored order, and the positions of the two providers the screen treats
// apart. The Pix side registers them at start-up.
struct TEscolhasPix {
    QStringList psp, tiposQR, versoesAPIBB;
    int pspShipay = -1;
    int pspBancoDoBrasil = -1;
};
void RegistrarEscolhasPix(TEscolhasPix escolhas);
