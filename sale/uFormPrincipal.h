#pragma once
// The sale form: the program's main window. A shell of widgets, keys,
// actions and timers; the sale itself lives in TVenda and the behaviour
// settings in TParametrosVenda, which other screens use directly.
#include "core/uFormPadrao.h"
#include "core/PecasEstacao.h"
#include "core/uFormPrincipalIntf.h"
#include "sale/ParametrosVenda.h"
#include "sale/VendaTela.h"
#include "sale/Venda.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TAction;
class TActionManager;
class TTimerForm;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QListView;
class QTableView;
class TKvPosPrinter;
class TEntradaItem;
class TCupomVenda;
namespace kv { class DataSet; }
class TKvNFeDANFeESCPOS;
class TImpressoraVenda;
class TComprovantesVenda;
class TCaixaVenda;
class TControladorVenda;
struct TImpressoraCaixa;
class QPlainTextEdit;
class TCancelamentoVenda;
class TTefVenda;
namespace kv::tef { class TKvTEFD; }
namespace kv { class RemoteSqlClient; }
namespace kv::db { class Connection; }
class Tdm;
class TKvIBPTax;
class TPermissoes;
class TPostoDados;
class TServicosLoja;
struct TValoresEstacao;

// What the sale form uses of the station's start-up. A form given none runs
// without a store (nothing is read or written; the screen's own keys and
// layout still work).
// The station's pieces; the form sets the fiscal date, the profile and the
// login size in the station values.
using TServicosFormVenda = TPecasEstacao;

class TFormVenda : public TFormPadrao, public IFormPrincipal, public IVendaTela {
    Q_OBJECT
public:
    explicit TFormVenda(TServicosFormVenda servicos, QWidget* parent = nullptr);
    ~TFormVenda() override;

    // Makes the program body create this form as its main window, on the
    // pieces the body hands it once start-up made them.
    static void Registrar();
    const TServicosFormVenda& Servicos() const { return servicos_; }
    QWidget* Janela() override { return this; }
    void SinalizarCarteira(bool ligada) override;

    // What the screens beside the form use of it.
    TControladorVenda* Controle() override { return Controlador; }
    TParametrosVenda& ParametrosVenda() override { return Parametros; }
    int IdOperador() const override { return FIDUsuario; }
    QString NomeOperador() const override { return FNomeUsuario; }
    bool NaoFiscal() const override { return NAOFISCAL; }
    void DefinirNaoFiscal(bool naoFiscal) override { NAOFISCAL = naoFiscal; }
    bool AutoPosto() const override { return AUTOPOSTO; }
    bool ConexaoAtiva() override;
    QString AvisoEstado() const override;
    void CupomAutomatico(bool ligado) override;
    void CancelarVenda() override;
    void Abrir(Tela tela) override;
    void AposMenuCaixa() override;
    Cabecalho CabecalhoTela() const override;
    void ImprimirRelatorio(const QStringList& linhas) override;
    void ImprimirLinha(const QString& linha) override;
    TImpressoraVenda* ImpressoraVenda() override { return Impressora; }
    TFormIdentificaCliente* DialogoIdentificacao() override { return FormIdentificaCliente; }
    kv::tef::TKvTEFD* ControladorTef() override { return KvTEFD1; }
    bool PinTef() const override;
    void FecharMensagemTef() override;
    void LiberarEstadoEcf() override
    {
        if (Venda)
            Venda->estadoSimuladoEcf = tpsLivre;
    }
    bool EncerranteAbast() const override;
    bool EncerranteBruto() const override;
    // The resident customer identification, owned by the form (the program's
    // registration makes it with the form); null when none was made.
    TFormIdentificaCliente* FormIdentificaCliente = nullptr;

    // The sale in progress and the behaviour settings.
    TVenda* Venda = nullptr;
    TParametrosVenda Parametros;

    // The logged-in operator (FPerfil is the base form's).
    int FIDUsuario = 0;
    QString FNomeUsuario;
    QString FPerfilDesc;
    // "S" during creation, "N" from the first show on.
    QString vCriando = QStringLiteral("S");
    // Set when the program is to end (cancelled first login, exit confirmed).
    bool FimPrograma = false;
    // The database answered the last probe.
    bool vBancoAtivo = true;
    // Set by the receipt-printer set-up.
    bool NAOFISCAL = false;
    bool ATACADO = false;

    // Widgets (object names as designed).
    QLabel* LabelTitulo = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QPushButton* btnMinimizar = nullptr;
    QPushButton* btnAjuda = nullptr;
    QFrame* panelLogo = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* LogoCliente = nullptr;
    QLabel* LabelEmpresa = nullptr;
    QLabel* LabelUsuario = nullptr;
    QLabel* LabelPerfil = nullptr;
    QPushButton* imgUsuario = nullptr;
    QLabel* LabelHora = nullptr;
    QLabel* LabelData = nullptr;
    QFrame* PanelClima = nullptr;
    QLabel* LabelCidade = nullptr;
    QLabel* LabelModoUso = nullptr;
    QLabel* LabelCarteira = nullptr;
    QLabel* LabelRobo = nullptr;
    QLabel* LabelRoboCont = nullptr;
    QLabel* LabelDisplay = nullptr;
    QLabel* LabelVendedor = nullptr;
    QLabel* LabelDicaBarras = nullptr; // the hint line above the entry field
    QLineEdit* editBarras = nullptr;
    QTableView* GridPesquisa = nullptr;
    QLineEdit* EditQtd = nullptr;
    QLineEdit* EditPreco = nullptr;
    QLineEdit* EditTotalItem = nullptr;
    QLabel* LabelTotal = nullptr;
    QLabel* LabelQtdItens = nullptr;
    QLabel* LabelDescontos = nullptr;
    QLabel* LabelAcrescimos = nullptr;
    QFrame* PanelOpPreco = nullptr;
    QGroupBox* OpPreco = nullptr;
    QButtonGroup* OpPrecoGrupo = nullptr;
    QCheckBox* chkNaoImprime = nullptr;
    QCheckBox* AdvOfficeCheckBox1 = nullptr;
    QPushButton* btnEstado = nullptr;
    QPushButton* btnFechar = nullptr;
    QPushButton* btnPosto = nullptr;
    QPushButton* btnAFTurno = nullptr;
    QPushButton* btnSangria = nullptr;
    QPushButton* btnPedido = nullptr;
    QPushButton* btnMenu = nullptr;
    QPushButton* btnVendas = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;

    TActionManager* ActionManager1 = nullptr;
    TAction* acReducaoZ = nullptr;
    TAction* acLeituraX = nullptr;
    TAction* acCancelar = nullptr;
    TAction* acCancelarItem = nullptr;
    TAction* acFecharCupom = nullptr;
    TAction* acPosto = nullptr;
    TAction* acAbrirCaixa = nullptr;
    TAction* acFecharCaixa = nullptr;
    TAction* acbBico = nullptr;
    TAction* acSangria = nullptr;
    TAction* acPedidos = nullptr;
    TAction* acFechaTurno = nullptr;
    TAction* acTroca = nullptr;

    TTimerForm* Timer1 = nullptr;
    TTimerForm* TimerDataHora = nullptr;
    TTimerForm* TimerMemoria = nullptr; // "TimerMemória"
    TTimerForm* TimePiscar = nullptr;
    TTimerForm* TimerPiscarTotal = nullptr;
    TTimerForm* TimerAbastec = nullptr;
    TTimerForm* TimerRobo = nullptr;
    TTimerForm* TimerNotificacao = nullptr;
    TTimerForm* TimerConsultaCarteira = nullptr;
    TTimerForm* TimerClima = nullptr;

    // The receipt printer (set up with the printer settings; may be absent).
    TKvPosPrinter* KvPosPrinter1 = nullptr;

    // Receipt printer set-up, status and the texts of receipts and slips.
    TImpressoraVenda* Impressora = nullptr;
    TKvNFeDANFeESCPOS* KvECF1 = nullptr;
    QLabel* LabelECF = nullptr;
    QPlainTextEdit* mBobina = nullptr;
    QString fModImp;
    bool AUTOPOSTO = false;
    bool StatusImpressora();
    void ReconectaImpressora();
    void ImprimirCabecalho(QStringList& rel) override;
    void ImprimirCupomNaoFiscal(QStringList& rel, int cupom, const QString& obs);
    void ImprimirComanda(QStringList& rel, const QString& obs, int cupom);
    void ImprimirComprovanteCredito(QStringList& rel, double valor, const QString& identificacao, int cupom);
    void ImprimirComprovanteCarteira(QStringList& rel, const QString& carteira, double valor, int via);
    // The slip builder with the operator and settings of the moment.
    TComprovantesVenda& Comprovantes();
    void xwbBobinaDocumentComplete() {}

    // Life cycle and settings.
    void CriarDataSetsVenda();
    void ConfigurarImpressora();
    void CarregarParametros();
    void TrocaDeOperador();
    void TratarExcecao(QObject* Sender, const std::exception& E);
    void ApagarRegTef();
    void ApagarXmlDocs();
    void AplicarCores();
    void EstadoECF() override;
    void ValidaConexao(const QString& modo);

    // Till: opening, closing and cash movements (uFormPrincipalCaixa.cpp).
    void AbrirCaixa(int idUsuario);
    void acAbrirCaixaExecute(QObject* Sender);
    void acFecharCaixaExecute(QObject* Sender);
    void acFechaTurnoExecute(QObject* Sender);
    void acSangriaExecute(QObject* Sender);
    // Goods return and credit note (uFormTroca.cpp).
    void acTrocaExecute(QObject* Sender);
    // "Pedidos" (FormVendaPedidos.cpp): the order kinds offered by business
    // kind ("" opens the quick touch sale), then the screen of the one chosen.
    struct OpcaoPedido {
        QString botao;
        QString tipo;
    };
    static std::vector<OpcaoPedido> OpcoesPedido(int tipoAtividade, const QString& tipoRestaurante);
    void acPedidosExecute(QObject* Sender);
    TCaixaVenda& Caixa();
    TImpressoraCaixa ImpressoraCaixa() override;
    void CriarAcoesCaixa();
    std::shared_ptr<TCaixaVenda> caixa_;

    // The sale (delegated to Venda and the controller).
    void AtualizarTotais();
    void LimparVenda();
    // The widgets of an empty sale.
    void LimparTela();
    bool ValidaVendaAberta();
    bool ValidaCupomFrentista(int pID);
    static double Trunk(double Valor, int Decimais) { return TVenda::Trunk(Valor, Decimais); }
    static QString FormatarDecimal(const QString& texto, int casas) { return TVenda::FormatarDecimal(texto, casas); }

    // Buttons and timers.
    void btnMenuClick();
    void btnVendasClick();
    void btnMinimizarClick();
    void btnAjudaClick();
    void imgUsuarioClick() { Proteger([this] { TrocaDeOperador(); }); }
    void AdvOfficeCheckBox1Click();
    void Timer1Timer();
    void TimerDataHoraTimer();
    void TimerMemoriaTimer();
    void TimePiscarTimer();
    void TimerPiscarTotalTimer();
    // The big total's look: light text on a dark panel, in its two blink colours.
    static QString EstiloTotal(bool branco);
    void TimerClimaTimer();

    // Runs f; an exception it lets through goes to TratarExcecao.
    void Proteger(const std::function<void()>& f) override;
    // The station server did not answer the probe just made: the operator
    // is told what was not done (unless the probe said why already).
    void AvisarSemServidor(const QString& naoFeito);

    // Hooks the later parts of the sale fill (item entry, cancellation,
    // closing, till, NFC-e, receipts); empty ones tell the operator the
    // function is not available yet.
    std::function<void()> AlternarPrecoAtacado;
    std::function<void()> cancelarNaoFiscal;
    std::function<void()> LimparMemo;
    std::function<void()> TimerRoboTimer;
    std::function<void()> TimerNotificacaoTimer;
    // Cancellation: releases the sale's unsaved fuelings and clears the sale
    // (also the calibration path of the closing).
    std::function<void()> cancelar;
    // NFC-e hand-off of coupon `cupom`; fim gets the service's result text
    // (or an error's) once the answer came. Empty: the closing sends nothing.
    std::function<void(int cupom, bool imprimir, bool reenvio,
                       std::function<void(const QString& resultado, const QString& erro)> fim)>
        EnviarNFCE;
    // Installs the NFC-e hand-off and its timers (FormVendaNFCe.cpp); the
    // hand-off with its NF-e component, nullptr before.
    void InstalarEnvioNFCe();
    class TEnvioNFCe* EnvioNFCe() override;

    // Item entry and the coupon record (FormVendaItem.cpp).
    TEntradaItem* Entrada = nullptr;
    TCupomVenda* Cupom = nullptr;
    kv::DataSet* sqlp = nullptr; // description search of the entry field
    QListView* DBCtrlGrid1 = nullptr; // the item list, one panel per item
    void DBCtrlGrid1KeyPress(QChar& Key);
    void CriarEntradaItem();
    void editBarrasChange();
    void editBarrasKeyPress(QChar& Key);
    void editBarrasKeyDown(int& Key);
    void cxGridDBTableView1KeyPress(QChar& Key);
    void cxGridDBTableView1DblClick();
    void SalvarItens();

    // Cancelling an item or the sale in progress (FormVendaCancelamento.cpp).
    void acCancelarItemExecute(QObject* Sender);
    void acCancelarExecute(QObject* Sender);
    void CriarAcoesCancelamento();
    TCancelamentoVenda Cancelamento();
    // Card payments (FormVendaTEF.cpp): the TEF controller and its events.
    TTefVenda* Tef = nullptr;
    kv::tef::TKvTEFD* KvTEFD1 = nullptr;
    QPushButton* bCancelarResp = nullptr;
    void CriarTEF();
    void CarregaTEF();
    void MensagemTEF(const QString& MsgOperador, const QString& MsgCliente, const QString& vOp);
    void bCancelarRespClick();
    // The sale from its first item to the NFC-e answer (FormVendaFechamento.cpp);
    // nullptr without a database.
    TControladorVenda* Controlador = nullptr;
    void CriarControlador();
    void acFecharCupomExecute(QObject* Sender);
    // Completes and records the coupon, hands it over, prints and clears the sale.
    void FecharCupomNFCE(const QString& xObs, bool xImprime);
    // One free-text report on the receipt printer; throws when it fails.
    void ImprimirTexto(const QStringList& linhas);
    // Fuel station: what the forecourt registered (kv::venda::posto()) does these.
    void acPostoExecute(QObject* Sender);
    void VendaManualBico();
    // Sells pending fuelings one cash coupon each; the second flag has no effect.
    void Abastecimentospendentes(bool automatico, bool, const QString& bico);
    // The same, then fim once the last coupon has finished.
    void AbastecimentosPendentesEntao(bool automatico, const QString& bico, std::function<void()> fim);
    void TimerAbastecTimer();

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The wait box of the closing; an empty text hides it.
    void Esperar(const QString& texto);
    bool FormCloseQuery();
    // Runs the login; true when a user logged in (the operator fields are set).
    bool Login();
    bool TillFechado();
    void MostrarTotais();
    void MostrarItem(bool cancelado);
    void PesquisarProdutos();
    void PesquisarVendedores();
    void CriarTela();
    void CriarAcoes();
    void CriarTimers();
    // The station's folder (the current one when start-up set none).
    QString pastaEstacao() const;
    TServicosFormVenda servicos_;
    bool mostrado_ = false;
    bool avisoConexao_ = false; // the last probe's failure was shown already
    std::unique_ptr<TComprovantesVenda> comprovantes_;
};

