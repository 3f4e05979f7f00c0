#pragma once
// The operations menu: one borderless modal screen with two faces, chosen
// by the opener before it is shown. Mode "M" holds the station settings
// (params.ini and TEF.ini), the launchers of the registers and TEF
// administration; mode "C" the cash conference of the operator's open till,
// whose handlers live behind IFaceCaixa. F12 signs a file with EAD in both.
#include "backoffice/EstacaoRetaguarda.h"
#include "core/uFormPadrao.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class IFaceCaixa;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QTabWidget;
class QTableView;

namespace kv::config {
class TArquivoEstacao;
}

// What the menu takes from the sale screen and the program around it.
struct TServicosMenu {
    // Required: the store, LOG rows, tills, colours, profile; the cash face
    // and the launchers of the registers.
    kv::retaguarda::TEstacaoRetaguarda estacao;
    QString pasta;     // station folder of params.ini / TEF.ini (empty: the station's)
    int tipoAtividade = 1;
    bool autoCF = false;
    bool pinTef = false;
    // The sale screen's logged-in user, for the LOG rows.
    QString nomeUsuario;
    int idUsuario = 0;
    // Sets the sale screen's automatic-fueling timer (0 stops it).
    std::function<void(int ms)> timerAbastec;
    // The sale screen's simulated receipt state back to free.
    std::function<void()> estadoLivre;
    // Selects the gateway on the TEF controller and runs its administration.
    std::function<void(int gateway)> admTef;
    // The company's Pix provider (its position in the provider list).
    std::function<int()> tipoPSP;
    // Closes the TEF message window.
    std::function<void()> fecharMensagemTef;
    // The forecourt's price change.
    std::function<void(QWidget* parent)> alterarPreco;
    // The file dialog; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& titulo, const QString& filtro)> escolherArquivo;
    // Signs the named file in place with an EAD line.
    std::function<void(const QString& arquivo)> assinarEAD;
    // The private key the signing uses; empty when none is configured.
    std::function<QByteArray()> chavePrivadaEAD;
};

class TFormMenu : public TFormPadrao {
    Q_OBJECT
public:
    // face: the cash-conference handlers; null answers "not available".
    TFormMenu(TServicosMenu servicos, IFaceCaixa* face = nullptr, QWidget* parent = nullptr);
    ~TFormMenu() override;

    QString vOperacao;  // "M" or "C", set by the opener
    int vIDUsuario = 0; // the user whose till is conferred
    QString FToken_Ace, FToken_Ref;

    // What the cash-conference face needs.
    QPlainTextEdit* Memo() const { return Memo1; }
    QStackedWidget* PaginasCaixa() const { return pcCaixa; }
    int IDUsuario() const { return vIDUsuario; }
    const TServicosMenu& Servicos() const { return servicos_; }
    void Fechar() { close(); }

    // "1.234,56" -> "123456".
    static QString RemoverSeparadores(const QString& texto);
    void AplicarCoresCaixa();

    // Signs a copy of the file and puts it in place of the original in one
    // step, so a failure leaves the original as it was.
    static void AssinarArquivo(const QString& arquivo, const std::function<void(const QString&)>& assinar);

    // ---- controls ---------------------------------------------------------
    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QStackedWidget* PageControl1 = nullptr; // TabMenu / TabCaixa
    QWidget* TabMenu = nullptr;
    QWidget* TabCaixa = nullptr;

    // Menu face.
    QStackedWidget* pcMenu = nullptr;
    QWidget* TabInicio = nullptr;
    QWidget* TabConfigura = nullptr;
    QWidget* TabTef = nullptr;
    QWidget* TabUsuarios = nullptr;
    QWidget* TabCarteira = nullptr;
    QWidget* TabMail = nullptr;
    QTabWidget* pcConfigura = nullptr; // "Parametros", "Etq. Balança"
    QTabWidget* pcCarteira = nullptr;  // "Shipay", "Pix Direto"
    QScrollArea* ScrollParametros = nullptr;
    QList<QLabel*> Cabecalhos; // the eleven section header bars

    QPushButton* btnConfigurar = nullptr;
    QPushButton* btnTEF = nullptr;
    QPushButton* btnCarteira = nullptr;
    QPushButton* btnMail = nullptr;
    QPushButton* btnAltPreco = nullptr;
    QPushButton* btnFormasPagto = nullptr;
    QPushButton* btnAliquotas = nullptr;
    QPushButton* btnUsuarios = nullptr;
    QPushButton* btnDescontinuidade = nullptr;
    QPushButton* btnAutomacao = nullptr;

    // Parameters and scale-label pages.
    QComboBox* cbxRamo = nullptr;
    QComboBox* cbxPaginacao = nullptr;
    QLineEdit* EditTempo = nullptr;
    QLineEdit* EditVias = nullptr;
    QLineEdit* EditViasCarteira = nullptr;
    QLineEdit* EditViasCartao = nullptr;
    QLineEdit* EditViasCupom = nullptr;
    QLineEdit* EditIntVias = nullptr;
    QLineEdit* EditIntervalo = nullptr;
    QLineEdit* EditDesconto = nullptr;
    QLineEdit* EditValorCupom = nullptr;
    QComboBox* cbxTipoBarra = nullptr;
    QLineEdit* EditPosICodigo = nullptr;
    QLineEdit* EditPosFCodigo = nullptr;
    QLineEdit* EditPosIPeso = nullptr;
    QLineEdit* EditPosFPeso = nullptr;
    QLineEdit* EditDecimalPeso = nullptr;
    QPushButton* BtnSalvaParametros = nullptr;

    // TEF page.
    QLineEdit* EditLojaTef = nullptr;
    QLineEdit* EditServidorTef = nullptr;
    QLineEdit* EditTerminalTef = nullptr;
    QLineEdit* EditCanalTef = nullptr;
    QGroupBox* rgModoTef = nullptr;
    QButtonGroup* grupoModoTef = nullptr;
    QLineEdit* EditOperadorTef = nullptr;
    QLineEdit* EditSleepTef = nullptr;
    QLineEdit* EditCaminhoTef = nullptr;
    QLineEdit* EditGPTefDial = nullptr;
    QLineEdit* EditEsperaSTS = nullptr;
    QLineEdit* EditPortaPinPad = nullptr;
    QLineEdit* EditTextoPinPad = nullptr;
    QPushButton* BtnSalvarTef = nullptr;
    QPushButton* btnAdmTef = nullptr;
    QPushButton* btnCadBandeiras = nullptr;

    // Users page.
    QPushButton* btnPerfil = nullptr;
    QPushButton* btnFuncoes = nullptr;
    QPushButton* btnCadUsuarios = nullptr;
    QPushButton* btnTeclas = nullptr;

    // Wallet page.
    QLineEdit* EditNomePDV = nullptr;
    QLineEdit* EditShiCliToken = nullptr;
    QLineEdit* EditCertPix = nullptr;
    QLineEdit* EditSenhaCertPix = nullptr;
    QPushButton* btnBuscaCert = nullptr;
    QPushButton* btnBuscaChave = nullptr;
    QGroupBox* rgCertTipo = nullptr;
    QButtonGroup* grupoCertTipo = nullptr;
    QLineEdit* EditUrlCallbackPicPay = nullptr;
    QLineEdit* EditUrlRetornoPicPay = nullptr;
    QPushButton* BtnSalvarCarteiras = nullptr;
    class TCadastroCarteira* CadastroCarteira = nullptr; // the gateway registration panel

    // E-mail page.
    QLineEdit* EditMailP = nullptr;
    QLineEdit* EditMailC = nullptr;
    QPushButton* BtnSalvarEmail = nullptr;

    // Cash face.
    QWidget* PanelCaixa = nullptr;
    QWidget* PanelEncerrante = nullptr;
    QWidget* PanelCaixaFisico = nullptr;
    QStackedWidget* pcCaixa = nullptr;
    QWidget* TabVendas = nullptr;
    QWidget* TabEncerrante = nullptr;
    QWidget* TabTanques = nullptr;
    QWidget* TabCaixaFisico = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTableView* GridVendas = nullptr; // summary grid, kept hidden
    QTableView* GridEncerrante = nullptr;
    QTableView* GridTanques = nullptr;
    QTableView* GridCaixaFisico = nullptr; // created hidden
    QPushButton* btnVendas = nullptr;
    QPushButton* btnTEncerrante = nullptr;
    QPushButton* btnFechaTurno = nullptr;
    QPushButton* btnTanques = nullptr;
    QPushButton* btnBuscaNotas = nullptr;
    QPushButton* btnSangria = nullptr;
    QPushButton* btnCaixaFisico = nullptr;
    QPushButton* btnRelDet = nullptr;
    QPushButton* btnEncerranteAnt = nullptr;
    QPushButton* btnEncerrante = nullptr;
    QPushButton* btnSugestaoENCERRANTE = nullptr;
    QPushButton* btnImprimirENC = nullptr;
    QPushButton* btnSalvaCaixaFisico = nullptr;

    TActionManager* ActionManager1 = nullptr;
    TAction* acConfiguracao = nullptr;
    TAction* acTEF = nullptr;
    TAction* acFormaspagto = nullptr;
    TAction* acAliquotas = nullptr;
    TAction* acUsuarios = nullptr;
    TAction* acAlterarPreco = nullptr;
    TAction* acCarteira = nullptr;
    TAction* acMail = nullptr;
    TAction* acAutomacao = nullptr;

    // The check box writing [secao] chave of a file; null when none.
    QCheckBox* Chave(const QString& arquivo, const QString& secao, const QString& chave) const;

public slots:
    void BtnSalvaParametrosClick();
    void BtnSalvarCarteirasClick();
    void BtnSalvarEmailClick();
    void BtnSalvarTefClick();
    void btnAdmTefClick();
    void btnAltPrecoClick();
    void btnFecharTelaClick();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void done(int r) override;

private:
    void criarTela();
    QWidget* criarMenu();
    QWidget* criarCaixa();
    QWidget* paginaParametros();
    QWidget* paginaBalanca();
    QWidget* paginaTef();
    QWidget* paginaUsuarios();
    QWidget* paginaCarteira();
    QWidget* paginaMail();
    QCheckBox* caixaChave(QWidget* pai, int arquivo, const char* secao, const char* chave, const QString& legenda);
    QLabel* cabecalho(QWidget* pai, const QString& texto);
    void gravarChave(QCheckBox* c);
    void mostrarMenu(QWidget* pagina);
    void carregarMenu();
    void mostrarCaixa();
    void face(void (IFaceCaixa::*handler)(TFormMenu&));
    void abrir(QDialog* f);
    void protegido(const std::function<void()>& f);
    kv::config::TArquivoEstacao& params();
    kv::config::TArquivoEstacao& tef();
    kv::db::Connection& loja() const;
    TPermissoes& permissoes() const;

    TServicosMenu servicos_;
    IFaceCaixa* face_ = nullptr;
    std::unique_ptr<kv::config::TArquivoEstacao> params_, tef_;
    QList<QCheckBox*> chaves_;
};
