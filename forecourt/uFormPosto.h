#pragma once
// The fuel station's working screen: one tile per nozzle with its price, the
// grid of pending fuelings refreshed every second, the filters, and the way
// from ticked fuelings to a coupon of the sale screen's open sale.
#include "core/uFormPadrao.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/CupomAbastecimento.h"
#include "forecourt/FiltroPosto.h"
#include "forecourt/ServicosPosto.h"
#include "platform/DataSet.h"

#include <QSqlRecord>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;
class QToolButton;
class TAction;
class TActionManager;
class TTimerForm;
class TFormWait;
class TFormPosto;

namespace kv {
class Timer;
}

// The grid's rows: the fuelings of the filter in force, newest first.
class TModeloAbastecimentos;

class TFormPosto : public TFormPadrao {
    Q_OBJECT
public:
    explicit TFormPosto(TServicosPosto servicos, QWidget* parent = nullptr);
    ~TFormPosto() override;

    static constexpr int kTiles = 42;

    // Widgets (object names as designed).
    QLabel* LabelTitulo = nullptr;
    QLabel* LabelEmpresa = nullptr;
    QPushButton* btnAjuda = nullptr;
    QPushButton* btnMinimizar = nullptr;
    QPushButton* btnFecharTela = nullptr;
    QFrame* PanelCima = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* LabelHora = nullptr;
    QLabel* LabelData = nullptr;
    QLabel* LabelCidade = nullptr;
    QFrame* PanelClima = nullptr;
    QLabel* LabelUsuario = nullptr;
    QLabel* LabelPerfil = nullptr;
    QLabel* LabelModoUso = nullptr;
    QLabel* LabelCarteira = nullptr;
    QPushButton* btnMenu = nullptr;
    QPushButton* btnVendas = nullptr;
    QPushButton* btnSangria = nullptr;
    QPushButton* btnProdutos = nullptr;
    QPushButton* btnAFTurno = nullptr;
    QPushButton* btnEncerrante = nullptr;
    QPushButton* btnAfericao = nullptr;
    QPushButton* btnPreco = nullptr;
    QPushButton* btnp = nullptr;
    QPushButton* Panel62 = nullptr; // "Pesquisas"
    QFrame* pnlPesquisa = nullptr;
    QComboBox* cbxVendedor = nullptr;
    QLineEdit* V1 = nullptr;
    QLineEdit* V2 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QCheckBox* chkTimer = nullptr;
    QPushButton* btnEmitirCupom = nullptr;
    QLabel* LogoCliente = nullptr;
    QPushButton* AdvGlowButton2 = nullptr; // "CANCELAR CF"
    QPushButton* btnRelatorio = nullptr;
    QPushButton* AdvGlowButton9 = nullptr; // "MENU"
    QScrollArea* ScrollBox1 = nullptr;
    QFrame* cxGrid1 = nullptr;
    QTableView* GridAb = nullptr;
    QCheckBox* ckMarcaTodos = nullptr;
    QLabel* LabelSel = nullptr;

    // Tiles 1..42 (index 0 unused): panel, nozzle number, price, picture button.
    std::array<QFrame*, kTiles + 1> C{};
    std::array<QLabel*, kTiles + 1> B{};
    std::array<QLabel*, kTiles + 1> P{};
    std::array<QToolButton*, kTiles + 1> E{};
    std::array<QLabel*, kTiles + 1> Nome{}; // the tile's caption

    TActionManager* ActionManager1 = nullptr;
    TAction* acFecharCaixa = nullptr;
    TAction* acAfericao = nullptr;
    TAction* acAlteraPreco = nullptr;

    TTimerForm* Timer1 = nullptr;
    TTimerForm* TimerDataHora = nullptr;
    TTimerForm* TimerClima = nullptr;

    // The filter in force and the rows it shows.
    TFiltroPosto Filtro;
    const std::vector<QSqlRecord>& Linhas() const;
    // The attendant's name of a card (the raw card when none).
    QString NomeCartao(const QString& cartao);

    // ---- refresh ---------------------------------------------------------------
    void Timer1Timer();
    void AtualizarGrade();
    // Timer1 back to 1000 ms unless chkTimer holds it, and TimerAbastec when
    // the station runs automatic coupons.
    void Restaurar();
    void PararTimers();
    void CarregaBicos();
    void AplicaCores();
    void SetFiltroPendente();

    // ---- filters --------------------------------------------------------------
    void EClick(int n);
    void PesquisarVendedor(); // cbxVendedor change and SpeedButton1
    void MostraPesquisa(bool abrir);

    // ---- selection and coupon -----------------------------------------------------
    // The tick column: ticks or unticks the fueling with this ID, wherever its row now is.
    void MarcarAbastecimento(int id, bool marcar);
    void GridAbEnter(int linha);
    void AtualizaTotalSelecionado();
    int ContaAbastecimentosVenda();
    void ckMarcaTodosClick();
    // Set from the "mark all" click until its marks are written.
    bool MarcandoTodos() const;
    void btnEmitirCupomClick();
    void EmitirCuponsTodos();
    // Fuelings of the last batch that could not be sold.
    std::vector<int> FalhasLote;

    // ---- buttons and actions ----------------------------------------------------------
    void btnAjudaClick();
    void btnAFTurnoClick();
    void acFecharCaixaExecute(QObject* Sender);
    void acAfericaoExecute(QObject* Sender);
    void acAlteraPrecoExecute(QObject* Sender);
    void btnPrecoClick();
    void AdvGlowButton2Click();
    void AdvGlowButton9Click();
    void btnRelatorioClick();
    void btnEncerranteClick();
    void TimerDataHoraTimer();
    void TimerClimaTimer();

    // The help program: ConfigGeral.ini [POSTO] AJUDA, else Suporte/Ajuda.exe
    // under the program folder; only an absolute path is used.
    static QString ProgramaAjuda(const QString& pastaPrograma);

    // Runs f, showing what it throws (through the sale screen when there is one).
    void Proteger(const std::function<void()>& f);
    // Set once the screen started closing.
    bool Fechada() const { return fechando_; }

protected:
    void FormShow() override;
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void CriarTela();
    void CriarAcoes();
    void CriarTimers();
    TCupomAbastecimento& Cupons();
    bool ConexaoOk();
    void Espera(const QString& texto);
    void EmitirCupom();
    bool EscolherVendedor(const std::vector<TAbastecimento>& selecionados, QString& cartao);
    void Reiniciar(); // the coupon's restore: filters, total, pending filter
    void MarcarTodosAgora();

    TServicosPosto s_;
    kv::DataSet bicos_{QStringLiteral("BICOS")};
    TModeloAbastecimentos* modelo_ = nullptr;
    std::unique_ptr<TCupomAbastecimento> cupons_;
    TFormWait* espera_ = nullptr;
    kv::Timer* marcaTodos_ = nullptr; // the "mark all" step, after its wait box
    std::array<QString, kTiles + 1> bicoTile_{};
    bool fechando_ = false;
    // What "Alt. Preço" asked for, run by acAlteraPreco.
    kv::posto::EscolhaPreco escolhaPreco_ = kv::posto::EscolhaPreco::Manual;
};
