/*
 * Runs the forecourt screen: price tiles for the nozzles, a grid of pending fuelings that can be
 * ticked, and the buttons that turn the ticked ones into coupons. Timer1 refreshes the grid, and
 * ticks are written through Cupons() rather than kept in the model, so the rows are a snapshot
 * that AtualizarGrade replaces. Operations that must not be disturbed hold the timers first and
 * restore them through an AoSairSemErro guard, also on an early return or an exception. Closing
 * releases the selections once, in closeEvent or, failing that, in the destructor.
 */
#include "forecourt/uFormPosto.h"

#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFormSenha.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "forecourt/Abastecimentos.h"
#include "forecourt/AcoesPosto.h"
#include "forecourt/CadastroPosto.h"
#include "forecourt/uFormConsultaFrentista.h"
#include "forecourt/uFrmRelFrentistaProdutos.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ControladorVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/Venda.h"
#include "sale/VendaTela.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void aviso(const QString& texto, const QString& titulo = QStringLiteral("Aviso"))
{
    TExec::ShowMess(texto, titulo, {QStringLiteral("OK")}, TExec::MessAviso);
}

// Runs f when the scope ends, by return or by exception. It swallows standard exceptions because
// one leaving a destructor during unwinding would end the program. Assigning an empty function to
// f disarms it, as EmitirCuponsTodos does when it hands its ending over to the sale.
struct AoSairSemErro {
    std::function<void()> f;
    ~AoSairSemErro()
    {
        try {
            if (f)
                f();
        } catch (const std::exception&) {
            // A restore that fails leaves nothing worse than before.
        }
    }
};

// Hands the work to the sale screen's own guard when there is one; otherwise a standard exception
// ends in an error box. Slots go through this so that an exception does not travel into Qt's event
// loop.
void proteger(IVendaTela* venda, const std::function<void()>& f)
{
    if (venda)
        return venda->Proteger(f);
    try {
        f();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    }
}
} // namespace

// ---- the grid's model ---------------------------------------------------------------

class TModeloAbastecimentos : public QAbstractTableModel {
public:
    // The form is the QObject parent, so it also deletes the model.
    TModeloAbastecimentos(TFormPosto* f) : QAbstractTableModel(f), f_(f) {}

    // The order must match titulos in headerData, and cPreco to cEF must stay together because
    // data() right-aligns that range. cN is last and so gives the number of columns.
    enum Coluna { cCupomSN, cID, cProduto, cBico, cPreco, cLitros, cTotal, cEI, cEF, cData, cHora, cVendedor, cN };

    std::vector<QSqlRecord> linhas;
    QHash<QString, QString> produtoBico; // nozzle -> product description

    // A full reset also drops the view's current index, which is why AtualizarGrade looks the
    // fueling up again afterwards.
    void Trocar(std::vector<QSqlRecord> novas)
    {
        beginResetModel();
        linhas = std::move(novas);
        endResetModel();
    }
    // A valid parent has no children here, as Qt expects of a flat table.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(linhas.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : cN; }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        static const char* const titulos[] = {"",      "Cód.",           "Produto",        "Bico", "Vl. Unitário", "Litros",
                                              "Total Pagar", "Encerrante Ini.", "Encerrante Fim", "Data", "Hora", "Vendedor"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= 0 && s < cN)
            return S(titulos[s]);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& i) const override
    {
        Qt::ItemFlags fl = QAbstractTableModel::flags(i);
        if (i.column() == cCupomSN)
            fl |= Qt::ItemIsUserCheckable;
        return fl;
    }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid() || i.row() >= int(linhas.size()))
            return {};
        const QSqlRecord& r = linhas[std::size_t(i.row())];
        const auto v = [&](const char* c) { return r.value(QString::fromLatin1(c)); };
        if (role == Qt::CheckStateRole && i.column() == cCupomSN)
            return v("CUPOM_SN").toInt() == 1 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::TextAlignmentRole && i.column() >= cPreco && i.column() <= cEF)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        switch (i.column()) {
        case cID: return v("ID");
        // A nozzle missing from the map gives an empty text, so CarregaBicos must have filled it
        // before the rows are shown.
        case cProduto: return produtoBico.value(v("NRBICO").toString().trimmed());
        case cBico: return v("NRBICO");
        case cPreco: return QStringLiteral("R$ ") + kv::formatFloat(QStringLiteral("###,###,##0.000"), v("PRECO_UNITARIO").toDouble());
        case cLitros: return kv::formatFloat(QStringLiteral("###,###,##0.000"), v("TOTAL_LITROS_AJUSTADO").toDouble());
        case cTotal: return kv::formatMoney(v("TOTAL_PAGAR").toDouble());
        case cEI: return kv::formatFloat(QStringLiteral("###,###,##0.000"), v("ENCERRANTE_ANTERIOR").toDouble());
        case cEF: return kv::formatFloat(QStringLiteral("###,###,##0.000"), v("ENCERRANTE").toDouble());
        case cData: return v("DATA").toDateTime().date().toString(QStringLiteral("dd/MM/yyyy"));
        case cHora: return v("HORA").toDateTime().time().toString(QStringLiteral("hh:mm"));
        case cVendedor: return f_->NomeCartao(v("CARTAO").toString());
        default: return {};
        }
    }
    // Changes no row itself: the tick is written by MarcarAbastecimento and seen when that call
    // reloads the grid. The call is queued because the reload resets the model, which must not
    // happen while the view is still inside this edit. With the form as context object, Qt drops
    // the call if the form is destroyed first.
    bool setData(const QModelIndex& i, const QVariant& valor, int role) override
    {
        if (role != Qt::CheckStateRole || i.column() != cCupomSN)
            return false;
        if (i.row() < 0 || i.row() >= int(linhas.size()))
            return false;
        // The tick belongs to the fueling clicked: a refresh before the queued
        // call may have moved the rows.
        const int id = linhas[std::size_t(i.row())].value(QStringLiteral("ID")).toInt();
        const bool marcar = valor.toInt() == Qt::Checked;
        QMetaObject::invokeMethod(
            f_, [f = f_, id, marcar] { f->Proteger([&] { f->MarcarAbastecimento(id, marcar); }); }, Qt::QueuedConnection);
        return true;
    }

private:
    TFormPosto* f_;
    // Card to attendant name, filled by TFormPosto::NomeCartao and emptied at each refresh, so
    // painting many cells asks the store once for each card.
    mutable QHash<QString, QString> nomes_;
    friend class TFormPosto;
};

// ---- creation -----------------------------------------------------------------------

TFormPosto::TFormPosto(TServicosPosto servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Window | Qt::FramelessWindowHint), s_(std::move(servicos))
{
    setObjectName(S("FormPosto"));
    setWindowTitle(S("Korvi - Módulo Posto 1.0"));
    // Closing deletes the form, so it has to be created with new and a pointer to it must not be
    // used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1280, 768);
    FPerfil = s_.valores ? s_.valores->xPerfil : 0;
    DefinirPermissoes(s_.permissoes, s_.servicos);
    // The order matters: the actions connect to buttons made by CriarTela, and the timer slots
    // work on widgets and the model that must already exist.
    CriarTela();
    CriarAcoes();
    CriarTimers();
    for (int n = 1; n <= kTiles; ++n) {
        C[std::size_t(n)]->hide();
        E[std::size_t(n)]->setToolTip(S("Livre"));
    }
    if (s_.venda && s_.venda->NaoFiscal())
        btnVendas->hide();
    // The operations menu runs the price change on this screen without
    // showing it: the profile must apply from the start, not from the show.
    RegistrarFuncoes();
}

void TFormPosto::Proteger(const std::function<void()>& f) { proteger(s_.venda, f); }

TFormPosto::~TFormPosto()
{
    // Covers a form destroyed without a closeEvent; fechando_ keeps the release from running
    // twice. It does not use Proteger, so a failure here opens no message box during destruction.
    if (!fechando_) {
        fechando_ = true;
        try {
            if (s_.ok())
                Cupons().LiberarSelecoes();
        } catch (const std::exception&) {
            // Closing with the store gone: the ticks are released by the next run.
        }
    }
}

void TFormPosto::CriarTela()
{
    const auto botao = [this](QWidget* pai, const char* nome, const QString& texto) {
        auto* b = new QPushButton(texto, pai);
        b->setObjectName(S(nome));
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    const auto rotulo = [](QWidget* pai, const char* nome, const QString& texto = {}) {
        auto* l = new QLabel(texto, pai);
        l->setObjectName(S(nome));
        return l;
    };
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    auto* barra = CriarBarraTitulo(LabelTitulo, btnFecharTela, width());
    raiz->addWidget(barra);
    if (auto* h = qobject_cast<QBoxLayout*>(barra->layout())) {
        LabelEmpresa = rotulo(barra, "LabelEmpresa");
        LabelEmpresa->setStyleSheet(S("color: white;"));
        h->insertWidget(1, LabelEmpresa);
        btnAjuda = botao(barra, "btnAjuda", S("?"));
        btnMinimizar = botao(barra, "btnMinimizar", S("─"));
        // Both insertions go just before the bar's last item, so btnAjuda comes first, then
        // btnMinimizar, then that item.
        h->insertWidget(h->count() - 1, btnAjuda);
        h->insertWidget(h->count() - 1, btnMinimizar);
    }

    PanelCima = new QFrame(this);
    PanelCima->setObjectName(S("PanelCima"));
    auto* cima = new QHBoxLayout(PanelCima);
    ImageLogo = rotulo(PanelCima, "ImageLogo");
    LabelHora = rotulo(PanelCima, "LabelHora");
    LabelData = rotulo(PanelCima, "LabelData");
    PanelClima = new QFrame(PanelCima);
    PanelClima->setObjectName(S("PanelClima"));
    auto* clima = new QHBoxLayout(PanelClima);
    LabelCidade = rotulo(PanelClima, "LabelCidade");
    clima->addWidget(LabelCidade);
    LabelUsuario = rotulo(PanelCima, "LabelUsuario");
    LabelPerfil = rotulo(PanelCima, "LabelPerfil");
    for (QWidget* w : std::initializer_list<QWidget*>{ImageLogo, LabelHora, LabelData, PanelClima, LabelUsuario, LabelPerfil})
        cima->addWidget(w);
    raiz->addWidget(PanelCima);

    auto* corpo = new QHBoxLayout;
    raiz->addLayout(corpo, 1);

    // Left column.
    auto* esquerda = new QFrame(this);
    esquerda->setObjectName(S("Panel7"));
    esquerda->setFixedWidth(200);
    auto* esq = new QVBoxLayout(esquerda);
    btnMenu = botao(esquerda, "btnMenu", S("Menu - F8"));
    btnVendas = botao(esquerda, "btnVendas", S("Vendas"));
    btnSangria = botao(esquerda, "btnSangria", S("Sangria"));
    btnProdutos = botao(esquerda, "btnProdutos", S("Produtos"));
    btnAFTurno = botao(esquerda, "btnAFTurno", S("Fechar Turno"));
    btnEncerrante = botao(esquerda, "btnEncerrante", S("Encerrantes"));
    btnAfericao = botao(esquerda, "btnAfericao", S("Aferição"));
    btnPreco = botao(esquerda, "btnPreco", S("Alt. Preço"));
    btnp = botao(esquerda, "btnp", S("Alt. Preço"));
    // Never shown: btnPrecoClick presses it from code to run acAlteraPreco.
    btnp->hide();
    for (QPushButton* b : {btnMenu, btnVendas, btnSangria, btnProdutos, btnAFTurno, btnEncerrante, btnAfericao, btnPreco})
        esq->addWidget(b);
    Panel62 = botao(esquerda, "Panel62", S("Pesquisas"));
    esq->addWidget(Panel62);
    pnlPesquisa = new QFrame(esquerda);
    pnlPesquisa->setObjectName(S("pnlPesquisa"));
    auto* pesq = new QVBoxLayout(pnlPesquisa);
    cbxVendedor = new QComboBox(pnlPesquisa);
    cbxVendedor->setObjectName(S("cbxVendedor"));
    V1 = new QLineEdit(pnlPesquisa);
    V1->setObjectName(S("V1"));
    V1->setPlaceholderText(S("Valor de"));
    V2 = new QLineEdit(pnlPesquisa);
    V2->setObjectName(S("V2"));
    V2->setPlaceholderText(S("Até"));
    SpeedButton1 = botao(pnlPesquisa, "SpeedButton1", S("Filtrar"));
    chkTimer = new QCheckBox(pnlPesquisa);
    chkTimer->setObjectName(S("chkTimer"));
    chkTimer->setGeometry(-100, -100, 10, 10); // outside the visible area, as designed
    for (QWidget* w : std::initializer_list<QWidget*>{cbxVendedor, V1, V2, SpeedButton1})
        pesq->addWidget(w);
    esq->addWidget(pnlPesquisa);
    esq->addStretch(1);
    btnEmitirCupom = botao(esquerda, "btnEmitirCupom", S("Emitir Cupom"));
    btnEmitirCupom->setMinimumHeight(50);
    esq->addWidget(btnEmitirCupom);
    corpo->addWidget(esquerda);

    // Tiles, grid and the logo panel.
    auto* centro = new QVBoxLayout;
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(S("ScrollBox1"));
    ScrollBox1->setWidgetResizable(true);
    auto* tiles = new QWidget(ScrollBox1);
    auto* grade = new QGridLayout(tiles);
    // Tiles count from 1 to match their object names and the slots of C, B, P, E and Nome. The
    // grid position counts from 0: tile 8 gives row 7 / 6 = 1 and column 7 % 6 = 1.
    for (int n = 1; n <= kTiles; ++n) {
        const std::size_t i = std::size_t(n);
        auto* c = new QFrame(tiles);
        c->setObjectName(QStringLiteral("C%1").arg(n));
        c->setFixedSize(200, 100);
        // The selector names this one frame because QLabel is also a QFrame: a plain QFrame rule
        // would draw the same border around each label inside the tile.
        c->setStyleSheet(QStringLiteral("QFrame#C%1 { background: white; border: 1px solid #888; border-radius: 12px; }").arg(n));
        auto* l = new QGridLayout(c);
        B[i] = new QLabel(c);
        B[i]->setObjectName(QStringLiteral("B%1").arg(n));
        P[i] = new QLabel(c);
        P[i]->setObjectName(QStringLiteral("P%1").arg(n));
        E[i] = new QToolButton(c);
        E[i]->setObjectName(QStringLiteral("E%1").arg(n));
        E[i]->setAutoRaise(true);
        Nome[i] = new QLabel(c);
        Nome[i]->setObjectName(QStringLiteral("Caption%1").arg(n));
        Nome[i]->setAlignment(Qt::AlignCenter);
        l->addWidget(B[i], 0, 0);
        l->addWidget(P[i], 1, 0);
        l->addWidget(E[i], 0, 1, 2, 1);
        l->addWidget(Nome[i], 2, 0, 1, 2);
        C[i] = c;
        grade->addWidget(c, (n - 1) / 6, (n - 1) % 6);
        // The tile number is captured by value, since the loop variable is gone when the click
        // comes. The inner capture by reference is fine because Proteger is given work to run
        // during this call.
        connect(E[i], &QToolButton::clicked, this, [this, n] { Proteger([&] { EClick(n); }); });
    }
    ScrollBox1->setWidget(tiles);
    centro->addWidget(ScrollBox1, 1);

    cxGrid1 = new QFrame(this);
    cxGrid1->setObjectName(S("cxGrid1"));
    auto* g = new QVBoxLayout(cxGrid1);
    g->setContentsMargins(0, 0, 0, 0);
    GridAb = new QTableView(cxGrid1);
    GridAb->setObjectName(S("GridAb"));
    modelo_ = new TModeloAbastecimentos(this);
    GridAb->setModel(modelo_);
    GridAb->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridAb->setSelectionMode(QAbstractItemView::SingleSelection);
    GridAb->verticalHeader()->hide();
    g->addWidget(GridAb);
    centro->addWidget(cxGrid1, 1);
    auto* rodape = new QHBoxLayout;
    ckMarcaTodos = new QCheckBox(S("Marcar Todos"), this);
    ckMarcaTodos->setObjectName(S("ckMarcaTodos"));
    LabelSel = rotulo(this, "LabelSel", S("0,00"));
    LabelModoUso = rotulo(this, "LabelModoUso");
    LabelCarteira = rotulo(this, "LabelCarteira");
    LabelCarteira->hide();
    rodape->addWidget(ckMarcaTodos);
    rodape->addWidget(LabelSel);
    rodape->addStretch(1);
    rodape->addWidget(LabelModoUso);
    rodape->addWidget(LabelCarteira);
    rodape->addWidget(new QLabel(S("F2 - CONTA FRENTISTA   F7 - CONSULTA CLIENTES   F11 - TANQUES"), this));
    centro->addLayout(rodape);
    corpo->addLayout(centro, 1);

    auto* logo = new QFrame(this);
    logo->setObjectName(S("panelLogo"));
    logo->setFixedWidth(180);
    auto* lg = new QVBoxLayout(logo);
    LogoCliente = rotulo(logo, "LogoCliente");
    AdvGlowButton2 = botao(logo, "AdvGlowButton2", S("CANCELAR CF"));
    btnRelatorio = botao(logo, "btnRelatorio", S("RELATÓRIO"));
    AdvGlowButton9 = botao(logo, "AdvGlowButton9", S("MENU"));
    for (QWidget* w : std::initializer_list<QWidget*>{LogoCliente, AdvGlowButton2, btnRelatorio, AdvGlowButton9})
        lg->addWidget(w);
    lg->addStretch(1);
    corpo->addWidget(logo);

    // Connects a button to a method of the form through Proteger, so the handlers themselves can
    // let exceptions out.
    const auto ligar = [this](QAbstractButton* b, void (TFormPosto::*h)()) {
        connect(b, &QAbstractButton::clicked, this, [this, h] { Proteger([&] { (this->*h)(); }); });
    };
    ligar(btnAjuda, &TFormPosto::btnAjudaClick);
    connect(btnMinimizar, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(btnProdutos, &QPushButton::clicked, this, &QWidget::close);
    const auto doVenda = [this](QPushButton* b, IVendaTela::Tela tela) {
        connect(b, &QPushButton::clicked, this, [this, tela] {
            if (s_.venda)
                s_.venda->Abrir(tela);
        });
    };
    doVenda(btnMenu, IVendaTela::Tela::Menu);
    doVenda(btnVendas, IVendaTela::Tela::Vendas);
    doVenda(btnSangria, IVendaTela::Tela::Sangria);
    ligar(btnAFTurno, &TFormPosto::btnAFTurnoClick);
    ligar(btnEncerrante, &TFormPosto::btnEncerranteClick);
    ligar(btnPreco, &TFormPosto::btnPrecoClick);
    ligar(AdvGlowButton2, &TFormPosto::AdvGlowButton2Click);
    ligar(btnRelatorio, &TFormPosto::btnRelatorioClick);
    ligar(AdvGlowButton9, &TFormPosto::AdvGlowButton9Click);
    ligar(btnEmitirCupom, &TFormPosto::btnEmitirCupomClick);
    ligar(SpeedButton1, &TFormPosto::PesquisarVendedor);
    ligar(ckMarcaTodos, &TFormPosto::ckMarcaTodosClick);
    // Tests isHidden() and not isVisible(), because the first reflects the panel's own state even
    // while the window is not on screen.
    connect(Panel62, &QPushButton::clicked, this, [this] { MostraPesquisa(pnlPesquisa->isHidden()); });
    // The activated signal comes only from the operator's choice, so refilling the list or
    // resetting its index from code starts no search.
    connect(cbxVendedor, &QComboBox::activated, this, [this] { Proteger([this] { PesquisarVendedor(); }); });
}

void TFormPosto::CriarAcoes()
{
    ActionManager1 = new TActionManager(S("ActionManager1"), this);
    // Each action wraps its handler in Proteger, as ligar does for the plain buttons.
    const auto add = [this](const char* nome, const QString& titulo, int tag, void (TFormPosto::*h)(QObject*)) {
        return ActionManager1->Add(S(nome), titulo, tag, 1, [this, h](QObject* s) { Proteger([&] { (this->*h)(s); }); });
    };
    acFecharCaixa = add("acFecharCaixa", S("Fechar Turno"), 13, &TFormPosto::acFecharCaixaExecute);
    acAfericao = add("acAfericao", S("Aferição"), 14, &TFormPosto::acAfericaoExecute);
    acAlteraPreco = add("acAlteraPreco", S("Alt. Preço"), 17, &TFormPosto::acAlteraPrecoExecute);
    // The button runs the action and not the handler, so whatever the action manager applies to
    // the profile also holds for the click.
    connect(btnAfericao, &QPushButton::clicked, acAfericao, [this] { acAfericao->Execute(); });
    connect(btnp, &QPushButton::clicked, acAlteraPreco, [this] { acAlteraPreco->Execute(); });
}

void TFormPosto::CriarTimers()
{
    // Elsewhere in this form Timer1 is held by setting its interval to 0 and resumed by setting it
    // to 1000.
    Timer1 = new TTimerForm(S("Timer1"), 1000, true, this);
    TimerDataHora = new TTimerForm(S("TimerDataHora"), 1000, true, this);
    TimerClima = new TTimerForm(S("TimerClima"), 7200000, false, this);
    connect(Timer1, &kv::Timer::timeout, this, [this] { Proteger([this] { Timer1Timer(); }); });
    connect(TimerDataHora, &kv::Timer::timeout, this, [this] { TimerDataHoraTimer(); });
    connect(TimerClima, &kv::Timer::timeout, this, [this] { Proteger([this] { TimerClimaTimer(); }); });
    // Single shot: while it is active a "mark all" is waiting, and that is just what MarcandoTodos
    // reports.
    marcaTodos_ = new kv::Timer(this);
    marcaTodos_->setSingleShot(true);
    connect(marcaTodos_, &kv::Timer::timeout, this, [this] { Proteger([this] { MarcarTodosAgora(); }); });
}

TCupomAbastecimento& TFormPosto::Cupons()
{
    // Created at first use and then kept, with the terminal read at that moment. It dereferences
    // s_.loja, so the store must be there before the first call.
    if (!cupons_)
        cupons_ = std::make_unique<TCupomAbastecimento>(*s_.loja, s_.Terminal());
    return *cupons_;
}

bool TFormPosto::ConexaoOk()
{
    // With a sale screen its answer decides; without one, having the services in place is enough.
    if (!s_.venda)
        return s_.ok();
    return s_.venda->ConexaoAtiva();
}

void TFormPosto::Espera(const QString& texto)
{
    // The box is created at the first request and reused. An empty text hides it.
    if (!espera_) {
        espera_ = new TFormWait(this);
        if (s_.ok())
            espera_->SetCorBase(s_.valores->vCorBase);
    }
    if (texto.isEmpty())
        espera_->Esconder();
    else
        espera_->Mostrar(texto);
}

// ---- opening ------------------------------------------------------------------------

void TFormPosto::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    AplicaCores();
    TimerClimaTimer();
    PanelClima->show();
    btnRelatorio->setVisible(!(s_.venda && s_.venda->ParametrosVenda().CaixaCego));
    SetFiltroPendente();
    // The nozzles come before the grid because this call also fills the map behind the Produto
    // column.
    CarregaBicos();
    MostraPesquisa(false);
    cbxVendedor->clear();
    cbxVendedor->addItem(S("TODOS"));
    if (s_.ok())
        cbxVendedor->addItems(TCadastroPosto(*s_.loja).NomesVendedores());
    AtualizarGrade();
    TimerDataHoraTimer();
    // In this mode the periodic refresh is held from the start; otherwise the search fields are
    // cleared and the selected total is shown.
    if (s_.venda && s_.venda->AutoPosto()) {
        Timer1->SetInterval(0);
    } else {
        V1->clear();
        V2->clear();
        AtualizaTotalSelecionado();
    }
}

void TFormPosto::AplicaCores()
{
    if (!s_.ok())
        return;
    if (!s_.valores->vCaminhoLogo.isEmpty() && QFileInfo::exists(s_.valores->vCaminhoLogo))
        ImageLogo->setPixmap(QPixmap(s_.valores->vCaminhoLogo));
    if (!s_.valores->vCaminhoLogoEmp.isEmpty() && QFileInfo::exists(s_.valores->vCaminhoLogoEmp))
        LogoCliente->setPixmap(QPixmap(s_.valores->vCaminhoLogoEmp));
    const QString base = CorHtml(s_.valores->vCorBase);
    const QString texto = CorHtml(s_.valores->vCorTexto);
    // An empty colour text means no style is set, so the widget keeps the look it had.
    if (!base.isEmpty())
        PanelCima->setStyleSheet(S("QFrame#PanelCima { background: %1; }").arg(base));
    if (!texto.isEmpty())
        for (QLabel* l : {LabelHora, LabelData, LabelCidade, LabelUsuario, LabelPerfil, LabelSel})
            l->setStyleSheet(S("color: %1;").arg(texto));
}

void TFormPosto::TimerDataHoraTimer()
{
    const QDateTime agora = kv::clock().now();
    // The locale is fixed, so the weekday appears in Brazilian Portuguese whatever the station's
    // settings are.
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    LabelHora->setText(agora.toString(S("hh:mm")));
    LabelData->setText(br.toString(agora.date(), S("dddd, dd/MM/yyyy")));
}

void TFormPosto::TimerClimaTimer()
{
    if (!s_.ok())
        return;
    // When no city comes back, the label keeps its last text.
    if (const auto cidade = TCadastroPosto(*s_.loja).CidadeEmpresa())
        LabelCidade->setText(*cidade);
}

void TFormPosto::CarregaBicos()
{
    if (!s_.ok())
        return;
    TCadastroPosto cadastro(*s_.loja);
    // The table is reopened on each call and the prices are asked for again, which is why the
    // price actions receive this method as their callback after a change.
    cadastro.AbrirBicos(bicos_);
    modelo_->produtoBico = cadastro.ProdutosDosBicos();
    int n = 0;
    const kv::DataSet& bicos = bicos_;
    for (int linha = 0; linha < bicos.recordCount(); ++linha) {
        if (++n > kTiles)
            break; // the screen has 42 tiles; the first 42 nozzles get them
        const std::size_t i = std::size_t(n);
        const auto r = [&](const QString& campo) { return bicos.value(linha, campo); };
        const QString nr = r(S("NRBICO")).toString().trimmed();
        C[i]->show();
        Nome[i]->setText(r(S("NOME")).toString());
        B[i]->setText(nr);
        P[i]->setText(S("R$ ") + kv::formatFloat(S("###,###,###0.000"), s_.posto->GetPrecoBico(nr)));
        E[i]->setText(r(S("POSICAO_ST_CONCENTRADOR")).toString());
        // Remembers which nozzle the tile shows, because EClick receives only the tile number.
        bicoTile_[i] = nr;
    }
    // Hides the tiles left over. With 5 nozzles n ends at 5 and tiles 6 onward are hidden; with
    // more nozzles than tiles n ends at kTiles + 1 and the loop does not run.
    for (int k = n + 1; k <= kTiles; ++k)
        C[std::size_t(k)]->hide();
}

// ---- refresh ------------------------------------------------------------------------

const std::vector<QSqlRecord>& TFormPosto::Linhas() const { return modelo_->linhas; }

QString TFormPosto::NomeCartao(const QString& cartao)
{
    const QString c = cartao.trimmed();
    if (c.isEmpty() || !s_.ok())
        return cartao;
    // A card without an attendant shows its own text, and that answer is cached too, so it is not
    // looked up again before the next refresh.
    auto it = modelo_->nomes_.find(c);
    if (it == modelo_->nomes_.end()) {
        const auto v = Cupons().VendedorDoCartao(c);
        it = modelo_->nomes_.insert(c, v ? v->nome : cartao);
    }
    return it.value();
}

// The pending state is simply a default-built filter, so no earlier nozzle, card or value limit
// survives.
void TFormPosto::SetFiltroPendente() { Filtro = TFiltroPosto{}; }

void TFormPosto::AtualizarGrade()
{
    if (!s_.ok())
        return;
    // A click under way on the grid (button down) would land on whatever
    // row moved under it: the next refresh brings the new fuelings.
    if (QGuiApplication::mouseButtons() != Qt::NoButton && GridAb->viewport()->underMouse())
        return;
    // The list is read before the model is touched: if the read throws, the old rows stay on
    // screen.
    auto linhas = Cupons().Lista(Filtro);
    // The current row follows its fueling, not its position.
    const QModelIndex atual = GridAb->currentIndex();
    // 0 stands for no current row, and the search below is then skipped.
    const int idAtual = atual.isValid() && atual.row() < int(modelo_->linhas.size())
                            ? modelo_->linhas[std::size_t(atual.row())].value(S("ID")).toInt()
                            : 0;
    const int coluna = atual.isValid() ? atual.column() : 0;
    // Emptied at each refresh so that a renamed attendant or a newly registered card shows up.
    modelo_->nomes_.clear();
    modelo_->Trocar(std::move(linhas));
    // If the fueling is no longer in the list, nothing is selected in its place, so a later Enter
    // cannot act on a neighbour by mistake.
    for (int i = 0; idAtual > 0 && i < int(modelo_->linhas.size()); ++i)
        if (modelo_->linhas[std::size_t(i)].value(S("ID")).toInt() == idAtual) {
            GridAb->setCurrentIndex(modelo_->index(i, coluna));
            break;
        }
}

void TFormPosto::Timer1Timer()
{
    if (!s_.ok())
        return;
    // Runs before the refresh, so the grid shows what is left after it.
    TAbastecimentos(*s_.loja, s_.Terminal()).Limpar(s_.valores->vDataECF);
    AtualizarGrade();
    const int usuario = s_.venda ? s_.venda->IdOperador() : 0;
    // Loose fuelings are bound to a till only when the operator has one open for the day. Without
    // a sale screen the operator counts as 0.
    if (s_.servicos->GetCaixaAbertoDia(usuario) > 0)
        s_.posto->AtualizaCaixaPost(0);
}

void TFormPosto::PararTimers()
{
    // Holds both the refresh and the automatic coupon. Each use needs a matching Restaurar,
    // normally through an AoSairSemErro declared right after it so that an early return cannot
    // leave them stopped.
    Timer1->SetInterval(0);
    if (s_.venda)
        s_.venda->CupomAutomatico(false);
}

void TFormPosto::Restaurar()
{
    // Sets fixed states and counts nothing, so two nested calls, as in btnPrecoClick and its
    // action, end the same as one.
    Timer1->SetInterval(chkTimer->isChecked() ? 0 : 1000);
    if (s_.venda)
        s_.venda->CupomAutomatico(true);
}

// ---- filters ------------------------------------------------------------------------

void TFormPosto::EClick(int n)
{
    Timer1->SetInterval(0);
    AoSairSemErro volta{[this] { Timer1->SetInterval(chkTimer->isChecked() ? 0 : 1000); }};
    // Works as a switch: from the pending state a tile filters by its nozzle, and otherwise the
    // click clears the filter, whichever tile it was on. Going from one nozzle to another
    // therefore takes two clicks.
    if (Filtro.Pendente()) {
        Filtro = TFiltroPosto{};
        Filtro.bico = bicoTile_[std::size_t(n)];
    } else {
        SetFiltroPendente();
    }
    AtualizarGrade();
}

void TFormPosto::PesquisarVendedor()
{
    if (!ConexaoOk())
        return;
    Timer1->SetInterval(0);
    AoSairSemErro volta{[this] { Timer1->SetInterval(chkTimer->isChecked() ? 0 : 1000); }};
    // Starts from an empty filter, so the search replaces a nozzle chosen on the tiles. Blank or
    // unreadable limits become 0.
    TFiltroPosto f;
    f.v1 = kv::strToFloatBrDef(V1->text(), 0);
    f.v2 = kv::strToFloatBrDef(V2->text(), 0);
    const QString nome = cbxVendedor->currentText();
    if (cbxVendedor->currentIndex() > 0 && !nome.isEmpty()) {
        // Set apart from the card itself, so the search stays one by attendant even when the
        // lookup returns an empty card.
        f.porCartao = true;
        f.cartao = TCadastroPosto(*s_.loja).CartaoDoVendedor(nome);
    }
    Filtro = f;
    AtualizarGrade();
}

void TFormPosto::MostraPesquisa(bool abrir)
{
    // Resets the fields but not Filtro: opening or closing the panel leaves the grid as it is
    // until the next search or reset.
    V1->clear();
    V2->clear();
    cbxVendedor->setCurrentIndex(cbxVendedor->count() > 0 ? 0 : -1);
    pnlPesquisa->setVisible(abrir);
    pnlPesquisa->setFixedHeight(abrir ? 180 : 0);
}

// ---- selection ------------------------------------------------------------------------

void TFormPosto::MarcarAbastecimento(int id, bool marcar)
{
    if (id <= 0)
        return;
    // Works by ID and not by row, since the rows may have been replaced after the click.
    if (marcar)
        Cupons().Marcar(id); // another station's claim wins; the refresh shows it
    else
        Cupons().Soltar(id);
    // With AutoCF, ticking holds the automatic coupon, so that it does not run while the operator
    // is choosing; unticking lets it go again.
    if (s_.venda && s_.venda->ParametrosVenda().AutoCF)
        s_.venda->CupomAutomatico(!marcar);
    AtualizaTotalSelecionado();
    AtualizarGrade();
}

void TFormPosto::GridAbEnter(int linha)
{
    // The button is disabled while a coupon is being issued or a "mark all" is waiting, and Enter
    // must not get past that.
    if (!ConexaoOk() || !btnEmitirCupom->isEnabled())
        return;
    // Only a fueling not yet ticked is claimed. With linha at -1, no row being current, this is
    // skipped and the coupon uses what is already ticked.
    if (linha >= 0 && linha < int(modelo_->linhas.size()) &&
        modelo_->linhas[std::size_t(linha)].value(S("CUPOM_SN")).toInt() != 1)
        Cupons().Marcar(modelo_->linhas[std::size_t(linha)].value(S("ID")).toInt());
    AtualizaTotalSelecionado();
    btnEmitirCupom->click();
}

void TFormPosto::AtualizaTotalSelecionado()
{
    if (!s_.ok())
        return;
    // The sum comes from the store and not from the grid, so a filter that hides ticked rows does
    // not change it.
    LabelSel->setText(S("Total: ") + kv::formatMoney(Cupons().TotalSelecionado()));
}

int TFormPosto::ContaAbastecimentosVenda()
{
    TControladorVenda* c = s_.venda ? s_.venda->Controle() : nullptr;
    if (!c)
        return 0;
    // Counts the items that are not cancelled and carry a fueling number; other products in the
    // sale do not count towards the fueling limit.
    const kv::DataSet& ds = *c->Venda().cdsItem;
    int n = 0;
    for (int i = 0; i < ds.recordCount(); ++i)
        if (ds.value(i, S("CANCELADO")).toString() == QLatin1String("N") && !ds.value(i, S("SEQ_ABAST")).toString().trimmed().isEmpty())
            ++n;
    return n;
}

void TFormPosto::ckMarcaTodosClick()
{
    // In this mode the box writes no marks and only refreshes the grid.
    if (s_.venda && s_.venda->AutoPosto()) {
        AtualizarGrade();
        return;
    }
    if (MarcandoTodos())
        return;
    // The marks are written once the wait box has had its half second; until
    // then nothing that ticks or sells can start.
    Timer1->SetInterval(0);
    ckMarcaTodos->setEnabled(false);
    GridAb->setEnabled(false);
    btnEmitirCupom->setEnabled(false);
    Espera(S("Aguarde..."));
    marcaTodos_->start(500);
}

bool TFormPosto::MarcandoTodos() const
{
    return marcaTodos_->isActive();
}

void TFormPosto::MarcarTodosAgora()
{
    // Undoes what ckMarcaTodosClick disabled, even when a mark fails halfway. Without it the grid
    // and the coupon button would stay locked behind the wait box.
    AoSairSemErro volta{[this] {
        GridAb->setEnabled(true);
        Timer1->SetInterval(chkTimer->isChecked() ? 0 : 1000);
        ckMarcaTodos->setEnabled(true);
        btnEmitirCupom->setEnabled(true);
        Espera({});
    }};
    const bool marcar = ckMarcaTodos->isChecked();
    const QString eu = Cupons().Terminal();
    // Walks a copy of the rows, so replacing the model's rows cannot break the loop.
    for (const QSqlRecord& r : std::vector<QSqlRecord>(modelo_->linhas)) {
        const int id = r.value(S("ID")).toInt();
        const int sn = r.value(S("CUPOM_SN")).toInt();
        if (marcar && sn != 1)
            Cupons().Marcar(id);
        else if (r.value(S("TERMINAL")).toString() == eu && sn != 0)
            Cupons().Soltar(id);
    }
    AtualizaTotalSelecionado();
    AtualizarGrade();
}

// ---- the coupon -------------------------------------------------------------------------

void TFormPosto::btnEmitirCupomClick()
{
    // The "mark all" still pending would sell what it is about to change.
    if (MarcandoTodos() || !s_.ok() || !s_.venda || !s_.venda->Controle() || !ConexaoOk())
        return;
    // The date is refreshed first because the till is then asked for as the one open for the day.
    s_.servicos->AtualizaDataHora();
    IVendaTela& fv = *s_.venda;
    if (const QString estado = fv.AvisoEstado(); !estado.isEmpty()) {
        aviso(estado, S("AVISO"));
        return;
    }
    if (s_.servicos->GetCaixaAbertoDia(fv.IdOperador()) <= 0) {
        aviso(S("Favor abrir um caixa!"));
        fv.EstadoECF();
        return;
    }
    // A sale that ValidaVendaAberta holds back ends here, before the timers stop or anything is
    // disabled.
    if (fv.Controle()->Venda().ValidaVendaAberta())
        return;
    PararTimers();
    btnEmitirCupom->setEnabled(false);
    cxGrid1->setEnabled(false);
    // The whole window is disabled, so no key or click can start a second coupon. The guard
    // enables it again, restarts the timers and then reloads the grid without filters.
    setEnabled(false);
    AoSairSemErro volta{[this] {
        setEnabled(true);
        btnEmitirCupom->setEnabled(true);
        cxGrid1->setEnabled(true);
        Restaurar();
        Reiniciar();
    }};
    // The box chooses the route: the batch closes each coupon in cash by itself, while the single
    // coupon goes to the payment screen.
    if (ckMarcaTodos->isChecked())
        EmitirCuponsTodos();
    else
        EmitirCupom();
}

void TFormPosto::Reiniciar()
{
    // Brings the screen back to its state after a coupon: empty search, panel closed, total at
    // zero and the pending list read again.
    V1->clear();
    V2->clear();
    if (cbxVendedor->count() > 0)
        cbxVendedor->setCurrentIndex(0);
    MostraPesquisa(false);
    LabelSel->setText(S("0,00"));
    SetFiltroPendente();
    AtualizarGrade();
}

// Settles who is selling and has the password confirmed. The attendant comes from the card of the
// first ticked fueling or, when it has none, from a list. On success cartao carries that card, or
// stays empty, and EmitirCupom uses it to read the selection again. False means the coupon must
// stop.
bool TFormPosto::EscolherVendedor(const std::vector<TAbastecimento>& selecionados, QString& cartao)
{
    TControladorVenda& venda = *s_.venda->Controle();
    QString nome;
    // The dialog belongs to the services and is only borrowed here, so it is not deleted. Without
    // it no coupon is issued on this route.
    TPasswordDlg* senha = TPasswordDlg::Entregue(s_.senhaVendedor);
    if (!senha)
        return false;
    // The first ticked fueling alone decides: with cards A, A and B ticked, cartao becomes A.
    if (!selecionados.empty() && !selecionados.front().cartao.isEmpty()) {
        cartao = selecionados.front().cartao;
        const auto v = Cupons().VendedorDoCartao(cartao);
        if (!v) {
            aviso(S("Cartão IdentFID não cadastrado."));
            return false;
        }
        nome = v->nome;
        senha->FVendedor = v->id;
    } else {
        kv::DataSet ds;
        TCadastroPosto(*s_.loja).AbrirVendedores(ds);
        ds.first();
        // The list opens only when the first attendant has a password on record. Otherwise nome
        // stays empty, and both the password step and DefinirVendedor are skipped.
        if (!ds.eof() && !ds.findField(S("SENHA"))->asString().isEmpty()) {
            const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, s_.valores));
            f->setWindowTitle(S("Pesquisa de Vendedores"));
            // The picker works on this same dataset, so after the modal run the current row of ds
            // is the choice, and ds must outlive the picker.
            f->dsPesquisa = &ds;
            f->ListaField().Add(ds.findField(S("NOME")));
            f->ListaField().Add(ds.findField(S("ID")));
            kv::execModal(f.get());
            if (!f->Confirma() || ds.eof()) {
                aviso(S("Favor informar o vendedor."));
                return false;
            }
            nome = ds.findField(S("NOME"))->asString();
            senha->FVendedor = ds.findField(S("ID"))->asInteger();
        }
    }
    if (!nome.trimmed().isEmpty()) {
        // The dialog is shared between coupons, so the password typed last time is cleared before
        // it opens.
        senha->Password->clear();
        if (kv::execModal(senha) != QDialog::Accepted) {
            aviso(S("Favor informar o vendedor."));
            return false;
        }
        venda.DefinirVendedor(senha->FVendedor, nome);
    }
    // Checked last, when the sale's attendant is settled, and also when no password was asked for.
    if (venda.OutroVendedor(venda.Venda().FIDVendedor)) {
        aviso(S("Não é possível realizar uma venda com mais de um vendedor."));
        return false;
    }
    return true;
}

void TFormPosto::EmitirCupom()
{
    TControladorVenda& venda = *s_.venda->Controle();
    const TParametrosVenda& par = s_.venda->ParametrosVenda();
    const kv::DataSet& itens = *venda.Venda().cdsItem;
    const int n = ContaAbastecimentosVenda();
    // Asked with 0 new fuelings to catch a sale that is already full, before the operator is
    // troubled for a password.
    if (kv::posto::ConferirLimite(n, 0) == kv::posto::Limite::VendaCheia) {
        aviso(kv::posto::MensagemLimite(kv::posto::Limite::VendaCheia));
        return;
    }
    QString cartao;
    if (par.SenhaVendedor && !EscolherVendedor(Cupons().Selecionados(), cartao))
        return;
    // Read again now that the card is known; without the password step cartao is empty.
    const std::vector<TAbastecimento> fs = Cupons().Selecionados(cartao);
    // An empty selection is accepted when the sale already holds items: the loop below does
    // nothing and the payment opens for them.
    if (fs.empty() && itens.isEmpty()) {
        aviso(S("Favor selecionar abastecimento(s)!"));
        return;
    }
    // Now the fuelings already in the sale and the selected ones are judged together: 3 in the
    // sale and 4 ticked are checked as 3 and 4.
    if (const auto l = kv::posto::ConferirLimite(n, int(fs.size())); l != kv::posto::Limite::Ok) {
        aviso(kv::posto::MensagemLimite(kv::posto::Limite::SelecaoDemais));
        return;
    }
    // Comes before the first item is launched, so a blocked nozzle stops the coupon with the sale
    // unchanged.
    if (par.ValidaDescontinuidade) {
        const QString b = Cupons().BicoBloqueado(fs);
        if (!b.isEmpty()) {
            aviso(S("Bico: ") + b + S(", bloqueado Descontinuidade de Encerrante."));
            return;
        }
    }
    // Loose fuelings are bound to the till first, unless the station keeps them pending. The ones
    // being sold are bound one by one in the loop either way.
    if (!par.AbastecPendente)
        s_.posto->AtualizaCaixaPost(0);
    const int caixa = s_.servicos->GetCaixaAbertoDia(s_.venda->IdOperador());
    for (const TAbastecimento& a : fs) {
        s_.posto->AtualizaCaixaPost(a.id);
        const QSqlRecord produto = Cupons().ProdutoDoBico(a.nrbico);
        // A fueling can already be in the sale, for example after a payment that was left
        // unfinished. It is then only marked as sold, because launching it again would charge it
        // twice. The comparison is on text, so ID 51 matches "51".
        bool naVenda = false;
        for (int i = 0; i < itens.recordCount() && !naVenda; ++i)
            naVenda = itens.value(i, S("SEQ_ABAST")).toString().trimmed() == QString::number(a.id);
        if (naVenda) {
            Cupons().MarcarVendido(a.id, caixa);
            continue;
        }
        TCupomAbastecimento::TDadosItem d;
        d.idCaixa = caixa;
        d.deposito = par.FDeposito;
        d.idVendedor = venda.Venda().FIDVendedor;
        // The item's own checks tell the operator of a failure; what was added stays.
        if (!venda.LancarItem([&](kv::DataSet& ds) {
                TCupomAbastecimento::PreencherItem(ds, a, produto, Cupons().Bico(a.nrbico), d);
            }))
            return;
        Cupons().ReabrirBicosCaixa(caixa, s_.valores->vDataECF);
    }
    // By now the items are in the sale. If there is no payment screen they stay there, and a later
    // coupon finds them through the check above.
    ITelaPagamento* tela = kv::venda::telaPagamento();
    if (!tela) {
        kv::venda::avisarNaoDisponivel();
        return;
    }
    // The flag exists only on this payment form, so another implementation of the interface is
    // used as it is.
    if (auto* pg = dynamic_cast<TFormConfirmaPG*>(tela))
        pg->FAbastecAuto = false;
    tela->Receber();
    AtualizarGrade();
}

void TFormPosto::EmitirCuponsTodos()
{
    TControladorVenda* venda = s_.venda->Controle();
    const TParametrosVenda& par = s_.venda->ParametrosVenda();
    // Starts empty, so the closing message lists only this batch.
    FalhasLote.clear();
    Espera(S("Aguarde..."));
    // Batch coupons are printed like any other: the box stays ticked only
    // in the operator's intent, not while the coupons close.
    {
        const QSignalBlocker b(ckMarcaTodos);
        ckMarcaTodos->setChecked(false);
    }
    // The ending of the batch: reports what failed, hides the wait box and releases the remaining
    // ticks. It captures only the form because it may be called after this method has returned.
    const auto fim = [this] {
        if (!FalhasLote.empty()) {
            QStringList ids;
            for (const int id : FalhasLote)
                ids << QString::number(id);
            aviso(S("Abastecimentos não vendidos: ") + ids.join(S(", ")) + S("."));
        }
        AtualizarGrade();
        Espera(S("Fim..."));
        Espera(S("Aguardando..."));
        Espera({});
        // What the batch did not take is released, as unticking the box does.
        Cupons().LiberarSelecoes();
        AtualizaTotalSelecionado();
    };
    // Covers the early returns and exceptions up to the point where the sale takes over the
    // ending.
    AoSairSemErro semLote{fim};
    const std::vector<TAbastecimento> fs = Cupons().Selecionados({}, par.ValidaValorCupom - 1);
    // The ending still runs on this return and clears the wait box shown above.
    if (fs.empty()) {
        aviso(S("Favor selecionar abastecimentos!"));
        return;
    }
    if (par.ValidaDescontinuidade) {
        const QString b = Cupons().BicoBloqueado(fs);
        if (!b.isEmpty()) {
            aviso(S("Bico: ") + b + S(", bloqueado Descontinuidade de Encerrante."));
            return;
        }
    }
    const int caixa = s_.servicos->GetCaixaAbertoDia(s_.venda->IdOperador());
    // One cash coupon after the other, each once the one before has finished.
    std::vector<std::function<void()>> tarefas;
    // Each coupon is a list of positions in fs. The tasks copy both fs and the list, so they do
    // not depend on this method's locals; par is held by reference and must stay valid in the sale
    // screen until the last task ends.
    for (const std::vector<std::size_t>& cupom : kv::posto::PartirLote(fs, par.ValidaValorCupom))
        tarefas.push_back([this, venda, &par, fs, cupom, caixa] {
            kv::DataSet& itens = *venda->Venda().cdsItem;
            bool ok = false;
            try {
                for (const std::size_t i : cupom) {
                    const TAbastecimento& a = fs[i];
                    Espera(S("Inserindo Itens..."));
                    TCupomAbastecimento::TDadosItem d;
                    d.idCaixa = caixa;
                    d.deposito = par.FDeposito;
                    d.lote = true;
                    d.descontoAuto = par.DescontoAuto;
                    // In a batch nobody is asked for a password: the attendant comes from each
                    // fueling's card, and an unknown or empty card leaves idVendedor at its
                    // default.
                    if (!a.cartao.isEmpty())
                        if (const auto v = Cupons().VendedorDoCartao(a.cartao))
                            d.idVendedor = v->id;
                    // A refused item throws, so the whole coupon is undone. The single coupon
                    // instead keeps what was added and leaves it to the operator.
                    if (!venda->LancarItem([&](kv::DataSet& ds) {
                            TCupomAbastecimento::PreencherItem(ds, a, Cupons().ProdutoDoBico(a.nrbico), Cupons().Bico(a.nrbico), d);
                        }))
                        throw std::runtime_error("venda ocupada");
                    Cupons().MarcarVendido(a.id, caixa);
                }
                Espera(S("Finalizando Cupom..."));
                // Only a true result from the closing makes the coupon good. An exception in any
                // step before it leaves ok false.
                ok = kv::posto::FecharEmDinheiro(*venda, false, s_.renovarDia);
            } catch (const std::exception& e) {
                // The error is shown here and goes no further, so the coupons still waiting are
                // tried as well.
                TExec::ShowMess(S("Erro ao emitir cupom: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
            }
            if (!ok) {
                // This coupon alone is undone: its fuelings go back to pending
                // and the next coupon starts from an empty sale.
                if (itens.editing())
                    itens.cancel();
                venda->Desistir();
                // The whole coupon is reported, not just the fueling that failed: with 10, 11 and
                // 12 together and 12 refused, all three are listed.
                for (const std::size_t i : cupom)
                    FalhasLote.push_back(fs[i].id);
            }
        });
    // Disarmed before the handover, because EmSequencia receives the same ending and it must not
    // run twice.
    semLote.f = {};
    venda->EmSequencia(std::move(tarefas), fim);
}

// ---- buttons and actions ---------------------------------------------------------------------

QString TFormPosto::ProgramaAjuda(const QString& pastaPrograma)
{
    const kv::IniFile ini(QDir(kv::stationFolder()).filePath(S("ConfigGeral.ini")));
    const QString configurado = ini.readString(S("POSTO"), S("AJUDA")).trimmed();
    const QString caminho = configurado.isEmpty() ? QDir(pastaPrograma).filePath(S("Suporte/Ajuda.exe")) : configurado;
    // A relative path from the settings gives an empty text, which the caller treats as no program
    // found. A blank setting falls back to Suporte/Ajuda.exe under the given folder.
    return QDir::isAbsolutePath(caminho) ? QDir::cleanPath(caminho) : QString();
}

void TFormPosto::btnAjudaClick()
{
    const QString programa = ProgramaAjuda(s_.ok() && !s_.valores->vCaminho.isEmpty() ? s_.valores->vCaminho : kv::stationFolder());
    // Started without a shell, and only from an absolute path.
    if (programa.isEmpty() || !QFileInfo(programa).isExecutable() || !QProcess::startDetached(programa, {}))
        aviso(S("Programa de ajuda não encontrado."));
}

void TFormPosto::btnAFTurnoClick()
{
    if (const QString estado = s_.venda ? s_.venda->AvisoEstado() : QString(); !estado.isEmpty()) {
        aviso(estado, S("AVISO"));
        return;
    }
    // The turn does not close from this button while the grid lists fuelings; the rows looked at
    // are those of the last refresh.
    if (!modelo_->linhas.empty()) {
        aviso(S("Favor emitir todos os abastecimentos!"));
        return;
    }
    acFecharCaixa->Execute();
}

namespace {
// Loose fuelings go to the operator's till before the closing screens count them.
void vincularAntesFechar(const TServicosPosto& s)
{
    if (!s.ok() || !s.venda)
        return;
    const int caixa = s.servicos->GetCaixaAberto(s.venda->IdOperador());
    const bool semFinal = TCupomAbastecimento(*s.loja, s.Terminal()).BicosCaixaSemFinal(caixa);
    // Needs both conditions: BicosCaixaSemFinal must be true for the till, and the station must
    // not be keeping fuelings pending.
    if (semFinal && !s.venda->ParametrosVenda().AbastecPendente)
        s.posto->AtualizaCaixaPost(0);
}

// The cash face of the operations menu, shown; or, given its buttons,
// created unseen with those buttons pressed in order.
void abrirMenuCaixa(const TServicosPosto& s, const QStringList& botoes = {})
{
    const int usuario = s.venda ? s.venda->IdOperador() : 0;
    if (IRetaguardaVenda* r = kv::venda::retaguarda()) {
        if (botoes.isEmpty())
            r->AbrirMenu(usuario, S("C"));
        else
            r->ExecutarMenu(usuario, S("C"), botoes);
    } else {
        kv::venda::avisarNaoDisponivel();
    }
    // Called after the menu in both forms, shown or unseen, and also when the menu was not
    // available.
    if (s.venda)
        s.venda->AposMenuCaixa();
}
} // namespace

void TFormPosto::acFecharCaixaExecute(QObject*)
{
    PararTimers();
    // Brings back only the automatic coupon; Timer1 is set again further down, just before the
    // form closes.
    AoSairSemErro volta{[this] {
        if (s_.venda)
            s_.venda->CupomAutomatico(true);
    }};
    // Must come before the menu, or the closing would count the till without these fuelings.
    vincularAntesFechar(s_);
    if (s_.venda && s_.venda->ParametrosVenda().FechamentoSimples)
        abrirMenuCaixa(s_, {S("btnTEncerrante"), S("btnEncerrante"), S("btnFechaTurno")});
    else
        abrirMenuCaixa(s_);
    Timer1->SetInterval(1000);
    // Qt defers the deletion asked for by WA_DeleteOnClose, so the guard that runs after this line
    // still finds the form.
    close();
}

void TFormPosto::acAfericaoExecute(QObject*)
{
    if (!ConexaoOk())
        return;
    PararTimers();
    // Whatever the calibration screen did, the form comes back with an empty search and a freshly
    // read grid.
    AoSairSemErro volta{[this] {
        Restaurar();
        LabelSel->setText(S("0,00"));
        V1->clear();
        V2->clear();
        if (cbxVendedor->count() > 0)
            cbxVendedor->setCurrentIndex(0);
        SetFiltroPendente();
        AtualizarGrade();
    }};
    kv::posto::Afericao(this, s_);
}

void TFormPosto::acAlteraPrecoExecute(QObject*)
{
    // The choice of "Alt. Preço" holds for this run only; the menu and a
    // hotkey reach the manual change.
    const kv::posto::EscolhaPreco escolha = escolhaPreco_;
    escolhaPreco_ = kv::posto::EscolhaPreco::Manual;
    PararTimers();
    AoSairSemErro volta{[this] { Restaurar(); }};
    // Handed to each price routine so that it can have the tiles show the new prices.
    const auto recarregar = [this] { CarregaBicos(); };
    switch (escolha) {
    case kv::posto::EscolhaPreco::Manual: kv::posto::AlterarPreco(this, s_, recarregar); break;
    case kv::posto::EscolhaPreco::Receber: kv::posto::ReceberPrecos(this, s_, recarregar); break;
    case kv::posto::EscolhaPreco::Nivel1: kv::posto::AlteraPrecoNivel(this, s_, S("1"), recarregar); break;
    case kv::posto::EscolhaPreco::Nivel2: kv::posto::AlteraPrecoNivel(this, s_, S("2"), recarregar); break;
    }
}

void TFormPosto::btnPrecoClick()
{
    if (!ConexaoOk())
        return;
    PararTimers();
    AoSairSemErro volta{[this] { Restaurar(); }};
    // Every answer changes pump prices: all of them go through the action,
    // so the profile's "Alt. Preço" (or another user's release) applies.
    escolhaPreco_ = kv::posto::PerguntarAlteracaoPreco(this);
    // The action may end without reaching its handler, for instance when the profile is refused.
    // The choice is then forgotten here and does not wait for the next hotkey.
    AoSairSemErro esquece{[this] { escolhaPreco_ = kv::posto::EscolhaPreco::Manual; }};
    // A hidden button still responds to click() as long as it is enabled.
    btnp->click();
}

void TFormPosto::AdvGlowButton2Click()
{
    if (s_.ok())
        s_.servicos->AtualizaDataHora();
    if (!s_.venda)
        return;
    if (const QString estado = s_.venda->AvisoEstado(); !estado.isEmpty()) {
        aviso(estado, S("AVISO"));
        return;
    }
    // Disabled during the cancellation so that a second click cannot start another one.
    AdvGlowButton2->setEnabled(false);
    AoSairSemErro volta{[this] { AdvGlowButton2->setEnabled(true); }};
    s_.venda->CancelarVenda();
}

void TFormPosto::AdvGlowButton9Click()
{
    if (s_.ok())
        s_.servicos->AtualizaDataHora();
    PararTimers();
    AoSairSemErro volta{[this] { Restaurar(); }};
    // Binding loose fuelings before the cash menu applies to this TipoAtividade alone; other
    // values go straight to the menu.
    if (s_.venda && s_.venda->ParametrosVenda().TipoAtividade == 2)
        vincularAntesFechar(s_);
    abrirMenuCaixa(s_);
}

void TFormPosto::btnRelatorioClick()
{
    PararTimers();
    AoSairSemErro volta{[this] { Restaurar(); }};
    kv::posto::AbrirRelatorioFrentistas(this, s_);
}

void TFormPosto::btnEncerranteClick()
{
    if (!ConexaoOk())
        return;
    if (s_.ok())
        s_.servicos->AtualizaDataHora();
    // Holds only the refresh; the automatic coupon is left as it was, so Restaurar is not used
    // here.
    Timer1->SetInterval(0);
    AoSairSemErro volta{[this] { Timer1->SetInterval(chkTimer->isChecked() ? 0 : 1000); }};
    const int usuario = s_.venda ? s_.venda->IdOperador() : 0;
    if (IRetaguardaVenda* r = kv::venda::retaguarda())
        r->ExecutarMenu(usuario, S("C"), {S("btnTEncerrante"), S("btnEncerrante"), S("btnImprimirENC")});
    else
        kv::venda::avisarNaoDisponivel();
}

void TFormPosto::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    // Handled before the base class, which could otherwise use Enter for itself. The row is read
    // first and Key set to 0 to mark the key as consumed.
    if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && GridAb->hasFocus()) {
        const int linha = GridAb->currentIndex().isValid() ? GridAb->currentIndex().row() : -1;
        Key = 0;
        Proteger([&] { GridAbEnter(linha); });
        return;
    }
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    // The base class may have set Key to 0 by now, in which case no case below matches.
    switch (Key) {
    case Qt::Key_F2:
        Key = 0;
        Proteger([this] {
            // The statement shows the till's figures, so it is refused under CaixaCego, the same
            // setting that hides btnRelatorio.
            if (s_.venda && s_.venda->ParametrosVenda().CaixaCego) {
                aviso(S("Acesso não autorizado."));
                return;
            }
            if (!ConexaoOk())
                return;
            Timer1->SetInterval(0);
            AoSairSemErro volta{[this] { Restaurar(); }};
            kv::posto::ConsultarFrentista(this, s_);
        });
        break;
    case Qt::Key_F4:
        Key = 0;
        // Goes through the button, so the hotkey obeys the same enabled state and runs the same
        // checks as a click.
        if (btnEmitirCupom->isEnabled())
            btnEmitirCupom->click();
        break;
    case Qt::Key_F7:
        Key = 0;
        if (ConexaoOk()) {
            if (IRetaguardaVenda* r = kv::venda::retaguarda())
                r->ConsultaClientes();
            else
                kv::venda::avisarNaoDisponivel();
        }
        break;
    case Qt::Key_F11:
        Key = 0;
        Proteger([this] {
            PararTimers();
            AoSairSemErro volta{[this] { Restaurar(); }};
            kv::posto::AbrirTanques(this, s_);
        });
        break;
    default: break;
    }
}

void TFormPosto::closeEvent(QCloseEvent* e)
{
    if (!fechando_) {
        // Set before the release, so neither a second close nor the destructor repeats it. If the
        // release fails, Proteger reports the error and the close still goes on.
        fechando_ = true;
        marcaTodos_->stop(); // its marks would outlive the release below
        Proteger([this] {
            if (s_.ok())
                Cupons().LiberarSelecoes();
        });
    }
    TFormPadrao::closeEvent(e);
}
