/*
 * Builds and drives the main till window: it lays out the widgets, binds actions, keys and timers
 * to handlers, and shows the running sale held by Venda. The constructor wires everything and
 * picks up unfinished work, then the first FormShow loads the settings, asks for the login and
 * reads the shift state. From then on EstadoECF decides whether items can be entered, and key and
 * menu handlers test that state through btnEstado and editBarras. Handlers run inside Proteger,
 * which turns a thrown standard exception into a message. Station, back-office, wallet and TEF
 * features are looked up through kv::venda at the moment of use, and a null result means the
 * feature is absent.
 */
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "platform/DataSet.h"
#include "core/OperatorSeam.h"
#include "core/uFormLogin.h"
#include "core/uFormPesquisaPadrao.h"
#include "platform/Timer.h"
#include "sale/uFormIdentificaCliente.h"
#include "core/uFuncoes.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/udmPedido.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/StationPaths.h"
#include "printing/KvPosPrinter.h"
#include "sale/EntradaItem.h"
#include "sale/FechamentoVenda.h"
#include "sale/PesquisasVenda.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/TefVenda.h"
#include "sale/TimerForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>


namespace {

// Doubles as a state marker: Timer1Timer compares the display with this exact text to decide
// whether the till already shows idle. Writing the idle text as a separate literal elsewhere would
// break that comparison.
const QString kCaixaLivre = QStringLiteral("CAIXA LIVRE");
const QString kDicaBarras =
    QStringLiteral("Inserir Código de Barras, Descrição ou Código Produto / (Consulta Preço - F3) / (Consulta Produto - F2)");


// The label belongs to pai, which deletes it. The object name matters beyond debugging, because
// AplicarCores addresses several labels through selectors such as QLabel#LabelTotal; renaming one
// here without changing the sheet loses its colour.
QLabel* rotulo(QWidget* pai, const char* nome, const QString& texto = {})
{
    auto* l = new QLabel(texto, pai);
    l->setObjectName(QString::fromLatin1(nome));
    // A long text (a product's description, a salesperson's name) is cut by
    // the label, never widens the window past the screen.
    l->setMinimumWidth(1);
    return l;
}

QPushButton* botao(QWidget* pai, const char* nome, const QString& texto = {})
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(QString::fromLatin1(nome));
    b->setAutoDefault(false);
    // A button that takes no focus leaves the cursor in editBarras after a mouse click, so the
    // next scanned or typed code still lands in the entry field. For the same reason autoDefault
    // is off: inside a dialog Qt would let Enter press such a button.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QLineEdit* campo(QWidget* pai, const char* nome, bool somenteLeitura)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setReadOnly(somenteLeitura);
    // Read-only fields are display boxes, so they are also kept out of the tab order and cannot
    // take the cursor away from the barcode entry.
    if (somenteLeitura)
        e->setFocusPolicy(Qt::NoFocus);
    return e;
}

// Deletes the files of the folder matching the filter whose last write is
// not later than now minus 15 days. A file that cannot go stays.
void apagarAntigos(const QString& pasta, const QString& filtro)
{
    const QDateTime limite = kv::clock().now().addDays(-15);
    const QDir dir(pasta);
    // Hidden and system files are listed too, while subfolders are neither entered nor removed. A
    // folder that does not exist yields an empty list, so the purge then does nothing.
    const auto arquivos = dir.entryInfoList({filtro}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& f : arquivos)
        if (f.lastModified() <= limite)
            QFile::remove(f.absoluteFilePath());
}

} // namespace

// Base folder for the ini files, logo, TEF and DOCS folders and the help program. The configured
// path wins; without station values, or with an empty path, the platform's default folder is used.
QString TFormVenda::pastaEstacao() const
{
    return servicos_.valores && !servicos_.valores->vCaminho.isEmpty() ? servicos_.valores->vCaminho : kv::stationFolder();
}

// Hands the core a factory instead of a window, so the core can create the form through
// IFormPrincipal without knowing this class. Nothing is built until that factory is called.
void TFormVenda::Registrar()
{
    kv::registrarFormPrincipal([](const TPecasEstacao& pecas) -> IFormPrincipal* {
        auto* f = new TFormVenda(pecas);
        // The resident customer identification, owned by the main window.
        auto* identifica = new TFormIdentificaCliente({f->Servicos().loja, f->Servicos().valores}, f);
        f->FormIdentificaCliente = identifica;
        // Registers the address of an object living inside identifica, which is a Qt child of the
        // form. The pointer is therefore valid just as long as the form itself.
        kv::venda::registrarIdentificaCliente(&identifica->Identificacao());
        return f;
    });
}

TFormVenda::~TFormVenda()
{
    // These two are released by hand here, before the members and the Qt children of the form go.
    // KvPosPrinter1 and KvECF1 point into Impressora, so they must not be used after this.
    delete Tef;
    delete Impressora;
}

// The label is shown in both states, so the operator also sees that the wallet went off. The
// polling timer follows the same flag, and no queries are made while the wallet is off.
void TFormVenda::SinalizarCarteira(bool ligada)
{
    LabelCarteira->setText(ligada ? QStringLiteral("CARTEIRA ON") : QStringLiteral("CARTEIRA OFF"));
    LabelCarteira->setVisible(true);
    TimerConsultaCarteira->SetEnabled(ligada);
}

// ---- creation ---------------------------------------------------------------

TFormVenda::TFormVenda(TServicosFormVenda servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Window | Qt::FramelessWindowHint), servicos_(std::move(servicos))
{
    setObjectName(QStringLiteral("FormVenda"));
    setWindowTitle(QApplication::applicationDisplayName());
    resize(1280, 768);
    DefinirPermissoes(servicos_.permissoes, servicos_.servicos);
    // The order matters from here: CriarTela creates the buttons and labels that CriarAcoes binds
    // to actions and that the timer handlers write to. Moving either ahead of it would dereference
    // pointers not yet assigned.
    CriarTela();
    CriarAcoes();
    CriarAcoesCaixa();
    CriarAcoesCancelamento();
    CriarTimers();
    Impressora = new TImpressoraVenda;
    KvPosPrinter1 = &Impressora->KvPosPrinter1;
    KvECF1 = &Impressora->KvECF1;
    // The callback writes to LabelECF, so it can be attached only after CriarTela. It captures
    // this, and the form owns Impressora, so the printer object does not outlive its target.
    Impressora->OnTextoECF = [this](const QString& t) { LabelECF->setText(t); };
    mBobina = new QPlainTextEdit(this);
    mBobina->setObjectName(QStringLiteral("mBobina"));
    mBobina->hide();
    // A hook in place of direct access to the hidden text box; the methods that call it test it
    // first, so it may be left empty or replaced.
    LimparMemo = [this] { mBobina->clear(); };

    setWindowState(windowState() | Qt::WindowMaximized);
    // Stays "S" through the rest of the construction and turns to "N" in FormShow, just before the
    // login is asked.
    vCriando = QStringLiteral("S");
    const QString logo = QDir(pastaEstacao()).filePath(QStringLiteral("logomarca.bmp"));
    if (QFileInfo::exists(logo))
        LogoCliente->setPixmap(QPixmap(logo));
    // Has to precede ConfigurarImpressora, which ends by calling Venda->RecarregarEspelho and
    // reading Venda->FNomeVendedor.
    CriarDataSetsVenda();
    // Guarded so that a printer or ini file that fails gives a message and the window is still
    // built. Unguarded, the exception would leave the constructor and there would be no till at
    // all.
    Proteger([this] { ConfigurarImpressora(); });
    CriarTEF();
    if (ITefVenda* tef = kv::venda::tef()) {
        try {
            // A TEF that does not load is reported as a warning under its own text, not through
            // Proteger, and the till goes on starting.
            tef->CarregaTEF();
        } catch (const std::exception& e) {
            TExec::ShowMess(QStringLiteral("Erro ao carregar o TEF: ") + QString::fromUtf8(e.what()),
                            QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
        }
    }
    InstalarEnvioNFCe();
    if (servicos_.contribuinte && !servicos_.contribuinte->isEmpty())
        LabelEmpresa->setText(servicos_.contribuinte->value(0, QStringLiteral("NOMEFANTASIA")).toString());
    ApagarRegTef();
    ApagarXmlDocs();
    // A closing cut short by a stop: the store says how it ended.
    if (Controlador) {
        // Each recovery has its own guard: a failure while resuming the closing is reported and
        // the pending Pix charge is still looked at afterwards. Both need Controlador, which is
        // set up along with the sale's data sets.
        Proteger([this] { Controlador->RetomarFechamento(); });
        // Then a Pix charge the wallet screen was waiting for.
        Proteger([this] { Controlador->RetomarCobrancaPix(); });
    }
}

void TFormVenda::CriarTela()
{
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QFrame* barra = CriarBarraTitulo(LabelTitulo, btnFecharTela, 1280);
    barra->setFixedHeight(30);
    btnMinimizar = botao(barra, "btnMinimizar", QStringLiteral("─"));
    btnAjuda = botao(barra, "btnAjuda", QStringLiteral("?"));
    // Both buttons are inserted at position 1, so the later one pushes the earlier to the right.
    // Help goes in first and minimise second, which leaves minimise on the left of help.
    for (QPushButton* b : {btnAjuda, btnMinimizar}) {
        b->setFlat(true);
        b->setFixedSize(40, 30);
        b->setStyleSheet(QStringLiteral("color: white; border: none;"));
        if (auto* h = qobject_cast<QHBoxLayout*>(barra->layout()))
            h->insertWidget(1, b);
    }
    v->addWidget(barra);

    // Header: logos, company, clock, operator, status labels.
    auto* topo = new QFrame(this);
    topo->setObjectName(QStringLiteral("PanelTopo"));
    auto* ht = new QHBoxLayout(topo);
    panelLogo = new QFrame(topo);
    panelLogo->setObjectName(QStringLiteral("panelLogo"));
    auto* hl = new QHBoxLayout(panelLogo);
    ImageLogo = rotulo(panelLogo, "ImageLogo");
    hl->addWidget(ImageLogo);
    ht->addWidget(panelLogo);
    LogoCliente = rotulo(topo, "LogoCliente");
    ht->addWidget(LogoCliente);
    LabelEmpresa = rotulo(topo, "LabelEmpresa");
    LabelEmpresa->setAlignment(Qt::AlignCenter);
    ht->addWidget(LabelEmpresa, 1);
    auto* status = new QVBoxLayout;
    LabelModoUso = rotulo(topo, "LabelModoUso");
    LabelCarteira = rotulo(topo, "LabelCarteira");
    LabelCarteira->hide();
    LabelRobo = rotulo(topo, "LabelRobo", QStringLiteral("ROBÔ NFC-e"));
    LabelRoboCont = rotulo(topo, "LabelRoboCont");
    LabelECF = rotulo(topo, "LabelECF");
    status->addWidget(LabelECF);
    LabelRobo->hide();
    LabelRoboCont->hide();
    for (QLabel* l : {LabelModoUso, LabelCarteira, LabelRobo, LabelRoboCont})
        status->addWidget(l);
    ht->addLayout(status);
    PanelClima = new QFrame(topo);
    PanelClima->setObjectName(QStringLiteral("PanelClima"));
    // Hidden until the end of FormShow, by when the login is over and TimerClimaTimer has had its
    // chance to fill in the city.
    PanelClima->hide();
    auto* vc = new QVBoxLayout(PanelClima);
    LabelCidade = rotulo(PanelClima, "LabelCidade");
    LabelData = rotulo(PanelClima, "LabelData");
    LabelHora = rotulo(PanelClima, "LabelHora");
    for (QLabel* l : {LabelCidade, LabelData, LabelHora})
        vc->addWidget(l);
    ht->addWidget(PanelClima);
    auto* usuario = new QFrame(topo);
    usuario->setObjectName(QStringLiteral("PanelUsuario"));
    auto* hu = new QHBoxLayout(usuario);
    imgUsuario = botao(usuario, "imgUsuario", QStringLiteral("👤"));
    imgUsuario->setFlat(true);
    hu->addWidget(imgUsuario);
    auto* vu = new QVBoxLayout;
    LabelUsuario = rotulo(usuario, "LabelUsuario");
    LabelPerfil = rotulo(usuario, "LabelPerfil");
    vu->addWidget(LabelUsuario);
    vu->addWidget(LabelPerfil);
    hu->addLayout(vu);
    ht->addWidget(usuario);
    v->addWidget(topo);

    // Body: entry and status on the left, totals in the middle, side menu.
    auto* corpo = new QHBoxLayout;
    auto* esquerda = new QVBoxLayout;
    LabelDisplay = rotulo(this, "LabelDisplay", kCaixaLivre);
    LabelDisplay->setAlignment(Qt::AlignCenter);
    LabelDisplay->setStyleSheet(QStringLiteral("font: bold 28px;"));
    LabelDisplay->setWordWrap(true);
    esquerda->addWidget(LabelDisplay);
    LabelDicaBarras = rotulo(this, "LabelDicaBarras", kDicaBarras);
    esquerda->addWidget(LabelDicaBarras);
    editBarras = campo(this, "editBarras", false);
    editBarras->setStyleSheet(QStringLiteral("font: 22px;"));
    esquerda->addWidget(editBarras);
    GridPesquisa = new QTableView(this);
    GridPesquisa->setObjectName(QStringLiteral("GridPesquisa"));
    GridPesquisa->hide();
    esquerda->addWidget(GridPesquisa);
    auto* valores = new QGridLayout;
    EditQtd = campo(this, "EditQtd", true);
    EditPreco = campo(this, "EditPreco", true);
    EditTotalItem = campo(this, "EditTotalItem", true);
    valores->addWidget(new QLabel(QStringLiteral("Quantidade"), this), 0, 0);
    valores->addWidget(new QLabel(QStringLiteral("Preço Unitário"), this), 0, 1);
    valores->addWidget(new QLabel(QStringLiteral("Total do Item"), this), 0, 2);
    valores->addWidget(EditQtd, 1, 0);
    valores->addWidget(EditPreco, 1, 1);
    valores->addWidget(EditTotalItem, 1, 2);
    esquerda->addLayout(valores);
    LabelVendedor = rotulo(this, "LabelVendedor", QStringLiteral("(F4) VENDEDOR: ..."));
    esquerda->addWidget(LabelVendedor);
    esquerda->addStretch(1);
    corpo->addLayout(esquerda, 3);

    auto* meio = new QVBoxLayout;
    LabelTotal = rotulo(this, "LabelTotal", QStringLiteral("R$ 0,00"));
    LabelTotal->setStyleSheet(EstiloTotal(false));
    LabelQtdItens = rotulo(this, "LabelQtdItens", QStringLiteral("0,00"));
    LabelDescontos = rotulo(this, "LabelDescontos", QStringLiteral("R$ 0,00"));
    LabelAcrescimos = rotulo(this, "LabelAcrescimos", QStringLiteral("R$ 0,00"));
    const std::pair<const char*, QLabel*> totais[] = {{"Total", LabelTotal}, {"Itens", LabelQtdItens},
                                                      {"Descontos", LabelDescontos}, {"Acréscimos", LabelAcrescimos}};
    for (const auto& [titulo, l] : totais) {
        meio->addWidget(new QLabel(QString::fromUtf8(titulo), this));
        meio->addWidget(l);
    }
    PanelOpPreco = new QFrame(this);
    PanelOpPreco->setObjectName(QStringLiteral("PanelOpPreco"));
    PanelOpPreco->hide();
    auto* hp = new QHBoxLayout(PanelOpPreco);
    OpPreco = new QGroupBox(QStringLiteral("Tabela de Preço"), PanelOpPreco);
    OpPreco->setObjectName(QStringLiteral("OpPreco"));
    auto* hg = new QHBoxLayout(OpPreco);
    // The button ids are meaningful: 0 is Varejo and 1 is Atacado. Ctrl+F12 uses the index of the
    // answered button directly as the id, and LimparTela goes back to 0, so the order of precos
    // must match the order of those answers.
    OpPrecoGrupo = new QButtonGroup(OpPreco);
    const char* precos[] = {"Varejo", "Atacado"};
    for (int i = 0; i < 2; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(precos[i]), OpPreco);
        r->setObjectName(QStringLiteral("OpPreco%1").arg(i));
        OpPrecoGrupo->addButton(r, i);
        hg->addWidget(r);
    }
    OpPrecoGrupo->button(0)->setChecked(true);
    hp->addWidget(OpPreco);
    meio->addWidget(PanelOpPreco);
    chkNaoImprime = new QCheckBox(QStringLiteral("Não Imprimir Cupom"), this);
    chkNaoImprime->setObjectName(QStringLiteral("chkNaoImprime"));
    meio->addWidget(chkNaoImprime);
    // More than a button: its hidden flag is the record that the till is open. EstadoECF sets it,
    // and TillFechado and AvisoEstado read it with isHidden, which reports the explicit hide and
    // does not depend on the window being on screen.
    btnEstado = botao(this, "btnEstado");
    btnEstado->hide();
    meio->addWidget(btnEstado);
    meio->addStretch(1);
    corpo->addLayout(meio, 2);

    auto* lado = new QVBoxLayout;
    btnFechar = botao(this, "btnFechar");
    btnPosto = botao(this, "btnPosto");
    btnAFTurno = botao(this, "btnAFTurno");
    btnSangria = botao(this, "btnSangria");
    btnPedido = botao(this, "btnPedido");
    btnMenu = botao(this, "btnMenu", QStringLiteral("Menu - F8"));
    btnVendas = botao(this, "btnVendas", QStringLiteral("Vendas"));
    for (QPushButton* b : {btnFechar, btnPosto, btnAFTurno, btnSangria, btnPedido, btnMenu, btnVendas}) {
        b->setMinimumHeight(48);
        lado->addWidget(b);
    }
    lado->addStretch(1);
    AdvGlowButton2 = botao(this, "AdvGlowButton2");
    AdvGlowButton2->hide();
    AdvOfficeCheckBox1 = new QCheckBox(QStringLiteral("$"), this);
    AdvOfficeCheckBox1->setObjectName(QStringLiteral("AdvOfficeCheckBox1"));
    AdvOfficeCheckBox1->hide();
    corpo->addLayout(lado, 1);
    v->addLayout(corpo, 1);

    connect(btnFecharTela, &QPushButton::clicked, this, &QWidget::close);
    connect(btnMinimizar, &QPushButton::clicked, this, [this] { btnMinimizarClick(); });
    connect(btnAjuda, &QPushButton::clicked, this, [this] { btnAjudaClick(); });
    // Work started from a click goes through Proteger, because Qt does not support an exception
    // travelling out of a slot through its event loop.
    connect(btnMenu, &QPushButton::clicked, this, [this] { Proteger([this] { btnMenuClick(); }); });
    connect(btnVendas, &QPushButton::clicked, this, [this] { Proteger([this] { btnVendasClick(); }); });
    connect(imgUsuario, &QPushButton::clicked, this, [this] { imgUsuarioClick(); });
    connect(AdvOfficeCheckBox1, &QCheckBox::clicked, this, [this] { AdvOfficeCheckBox1Click(); });
    // idClicked comes from a user's click and not from setChecked. Code that changes the selection
    // itself, such as Ctrl+F12, must therefore call AlternarPrecoAtacado on its own, and the reset
    // in LimparTela does not trigger repricing through this path.
    connect(OpPrecoGrupo, &QButtonGroup::idClicked, this, [this](int) {
        Proteger([this] {
            if (AlternarPrecoAtacado)
                AlternarPrecoAtacado();
        });
    });
}

// Creates the actions first and ties the side buttons to them afterwards, since each tie reads the
// action's caption and state at once. Handlers look up the station service when they run, so one
// registered later is still found.
void TFormVenda::CriarAcoes()
{
    ActionManager1 = new TActionManager(QStringLiteral("ActionManager1"), this);
    const auto naoDisponivel = [](QObject*) { kv::venda::avisarNaoDisponivel(); };
    // Wraps each handler in Proteger so that a failing action ends in a message. An empty handler
    // is passed on empty: wrapping it would make it look present, and running it would throw
    // std::bad_function_call.
    const auto add = [&](const char* nome, const QString& titulo, int tag, int grupo, TAction::Handler h) {
        TAction* a = ActionManager1->Add(QString::fromLatin1(nome), titulo, tag, grupo,
                                         h ? TAction::Handler([this, h](QObject* s) { Proteger([&] { h(s); }); }) : h);
        return a;
    };
    acReducaoZ = add("acReducaoZ", QStringLiteral("ReduçãoZ"), 1, 1, {});
    acLeituraX = add("acLeituraX", QStringLiteral("LX - LeituraX"), 2, 1, {});
    acCancelar = add("acCancelar", QStringLiteral("Cancelar CF"), 3, 1, naoDisponivel);
    acCancelarItem = add("acCancelarItem", QStringLiteral("Cancelar Item"), 4, 1, naoDisponivel);
    acFecharCupom = add("acFecharCupom", QStringLiteral("Receber"), 5, 1, [this](QObject* s) { acFecharCupomExecute(s); });
    acPosto = add("acPosto", QStringLiteral("Posto"), 6, 1, [](QObject*) {
        if (IPostoVenda* p = kv::venda::posto())
            p->AbrirPosto();
        else
            kv::venda::avisarNaoDisponivel();
    });
    acAbrirCaixa = add("acAbrirCaixa", QStringLiteral("Abrir Turno"), 12, 1, naoDisponivel);
    acFecharCaixa = add("acFecharCaixa", QStringLiteral("Fechar Turno"), 13, 1, [this](QObject* s) { acFecharCaixaExecute(s); });
    acbBico = add("acbBico", QStringLiteral("Venda manual por bico"), 15, 1, [](QObject*) {
        if (IPostoVenda* p = kv::venda::posto())
            p->VendaManualBico();
        else
            kv::venda::avisarNaoDisponivel();
    });
    acSangria = add("acSangria", QStringLiteral("Sangria"), 16, 1, naoDisponivel);
    acPedidos = add("acPedidos", QStringLiteral("Pedidos"), 18, 1, [this](QObject* s) { acPedidosExecute(s); });
    acFechaTurno = add("acFechaTurno", QStringLiteral("Fechar Turno Old"), 0, 0, [this](QObject* s) { acFechaTurnoExecute(s); });
    acTroca = add("acTroca", QStringLiteral("Troca Mercadoria"), 0, 0, [this](QObject* s) { acTrocaExecute(s); });
    // The station action starts hidden and disabled; CarregarParametros turns it on when the
    // activity type asks for it.
    acPosto->setVisible(false);
    acPosto->setEnabled(false);

    // Side buttons follow their action (caption with its hotkey, state).
    const auto ligar = [this](QPushButton* b, TAction* a) {
        const auto copiar = [b, a] {
            b->setText(a->text());
            b->setEnabled(a->isEnabled());
            b->setVisible(a->isVisible());
        };
        // Run once by hand because the changed signal reports later changes only; without it the
        // button would stay blank until its action was next modified.
        copiar();
        connect(a, &QAction::changed, b, copiar);
        connect(b, &QPushButton::clicked, a, [a] { a->Execute(); });
    };
    ligar(btnFechar, acFecharCupom);
    ligar(btnPosto, acPosto);
    ligar(btnSangria, acSangria);
    ligar(btnPedido, acPedidos);
    ligar(AdvGlowButton2, acCancelar);
    // Has to come after ligar, whose first copy has just given this button the visible state of
    // acCancelar.
    AdvGlowButton2->hide();
    // The shift button runs whichever action the till state gave it.
    btnAFTurno->setText(acAbrirCaixa->text());
    // This button is not tied with ligar because it serves two actions. EstadoECF stores the name
    // of the current one in the "acao" property; any other value, including none before the first
    // EstadoECF, runs acAbrirCaixa.
    connect(btnAFTurno, &QPushButton::clicked, this, [this] {
        TAction* a = btnAFTurno->property("acao").toString() == QLatin1String("acFecharCaixa") ? acFecharCaixa : acAbrirCaixa;
        a->Execute();
    });
}

// Intervals are in milliseconds: 600000 is ten minutes, 1800000 half an hour and 7200000 two
// hours. The timers created with 0 wait for another method to give them a period, and setting 0
// again is how this form stops one.
void TFormVenda::CriarTimers()
{
    Timer1 = new TTimerForm(QStringLiteral("Timer1"), 5000, true, this);
    TimerDataHora = new TTimerForm(QStringLiteral("TimerDataHora"), 1000, true, this);
    TimerMemoria = new TTimerForm(QStringLiteral("TimerMemória"), 600000, true, this);
    TimePiscar = new TTimerForm(QStringLiteral("TimePiscar"), 0, true, this);
    TimerPiscarTotal = new TTimerForm(QStringLiteral("TimerPiscarTotal"), 0, true, this);
    TimerAbastec = new TTimerForm(QStringLiteral("TimerAbastec"), 0, true, this);
    TimerRobo = new TTimerForm(QStringLiteral("TimerRobo"), 0, true, this);
    TimerNotificacao = new TTimerForm(QStringLiteral("TimerNotificacao"), 1800000, true, this);
    TimerConsultaCarteira = new TTimerForm(QStringLiteral("TimerConsultaCarteira"), 60000, false, this);
    TimerClima = new TTimerForm(QStringLiteral("TimerClima"), 7200000, false, this);

    // Every tick runs under Proteger, so an error in background work reaches the operator as a
    // message and does not escape into the event loop. The function is copied into the connection
    // and outlives this method.
    const auto ligar = [this](TTimerForm* t, std::function<void()> f) {
        connect(t, &kv::Timer::timeout, this, [this, f] { Proteger(f); });
    };
    ligar(Timer1, [this] { Timer1Timer(); });
    ligar(TimerDataHora, [this] { TimerDataHoraTimer(); });
    ligar(TimerMemoria, [this] { TimerMemoriaTimer(); });
    ligar(TimePiscar, [this] { TimePiscarTimer(); });
    ligar(TimerPiscarTotal, [this] { TimerPiscarTotalTimer(); });
    ligar(TimerClima, [this] { TimerClimaTimer(); });
    ligar(TimerAbastec, [] {
        if (IPostoVenda* p = kv::venda::posto())
            p->CupomAutomatico();
    });
    // The hook is tested at each tick and not when connecting, so it can be assigned after the
    // timers exist. The notification timer below works the same way.
    ligar(TimerRobo, [this] {
        if (TimerRoboTimer)
            TimerRoboTimer();
    });
    ligar(TimerNotificacao, [this] {
        if (TimerNotificacaoTimer)
            TimerNotificacaoTimer();
    });
    ligar(TimerConsultaCarteira, [] {
        if (ICarteiraVenda* c = kv::venda::carteira())
            c->ConsultarCarteira();
    });
}

void TFormVenda::CriarDataSetsVenda()
{
    Venda = new TVenda(pastaEstacao(), this);
    Venda->CriarDataSetsVenda();
    // Venda knows nothing of the widgets and reports changes through these callbacks. They are
    // attached before the controller and the item entry are created, so changes those two make to
    // the sale already reach the screen.
    Venda->OnTotais = [this] { MostrarTotais(); };
    Venda->OnItemPostado = [this](bool cancelado) { MostrarItem(cancelado); };
    // The sale decides the blinking rate of the total, and 0 stops it. Each tick swaps the colour
    // in TimerPiscarTotalTimer.
    Venda->OnPiscarTotal = [this](int ms) { TimerPiscarTotal->SetInterval(ms); };
    CriarControlador();
    CriarEntradaItem();
}

// Reads the printer settings first, because the flags copied from Config steer later screens. Each
// step that needs the database checks its own services, so a station without them still gets a
// configured printer.
void TFormVenda::ConfigurarImpressora()
{
    const QDir pasta(pastaEstacao());
    // The code page is needed now; the rest of params.ini is read at the first show.
    Parametros.FPaginacao = TImpressoraVenda::LerPaginacao(pasta.filePath(QStringLiteral("params.ini")));
    Parametros.CarregarConfigGeral(pasta.filePath(QStringLiteral("ConfigGeral.ini")));
    Impressora->ConfigurarImpressora(pasta.path(), Parametros.FPaginacao,
                                     servicos_.valores ? servicos_.valores->vCaminhoLogoEmp : QString());
    // The flags are copied into the form, so a later change in Impressora->Config does not reach
    // NAOFISCAL, ATACADO or AUTOPOSTO until this method runs again.
    const TConfigImpressoraPDV& c = Impressora->Config;
    NAOFISCAL = c.NAOFISCAL;
    ATACADO = c.ATACADO;
    AUTOPOSTO = c.AUTOPOSTO;
    fModImp = Impressora->fModImp;
    if (servicos_.loja && servicos_.servicos && servicos_.valores && servicos_.ecf)
        Impressora->IdentificarEstacao(*servicos_.loja, *servicos_.servicos, *servicos_.valores, *servicos_.ecf);
    if (servicos_.servicos)
        servicos_.servicos->SalvarEstoque();
    if (servicos_.posto)
        servicos_.posto->SalvarEstoqueCombustivel();
    if (servicos_.loja && servicos_.valores)
        TFechamentoVenda::MapearFormasPagamento(*servicos_.loja, servicos_.valores->FSerie.isNull() ? QStringLiteral("")
                                                                                                 : servicos_.valores->FSerie);
    if (LimparMemo)
        LimparMemo();
    // Comes after LimparMemo, so the hidden text box is emptied before a stored sale is brought
    // back and not after.
    Venda->RecarregarEspelho();
    // A sale brought back shows the salesperson it had.
    if (!Venda->FNomeVendedor.isEmpty())
        LabelVendedor->setText(QStringLiteral("(F4) VENDEDOR: ") + Venda->FNomeVendedor);
}

bool TFormVenda::StatusImpressora() { return Impressora->StatusImpressora(); }

void TFormVenda::ReconectaImpressora() { Impressora->ReconectaImpressora(); }

TComprovantesVenda& TFormVenda::Comprovantes()
{
    const TServicosFormVenda& s = servicos_;
    // Receipts need all four services, so a missing one is raised as an error here instead of
    // being met as a null pointer in the middle of a print. Callers running under Proteger show
    // the text to the operator.
    if (!s.loja || !s.servicos || !s.valores || !s.contribuinte)
        throw std::runtime_error("Banco de dados não conectado");
    if (!comprovantes_)
        comprovantes_ = std::make_unique<TComprovantesVenda>(*Venda, *s.loja, *s.servicos, *s.valores, *s.contribuinte);
    // The object is created once and kept, but the operator can change through TrocaDeOperador.
    // Operator and voucher setting are therefore copied again at every call; moving these lines
    // into the creation branch would print the first operator's name for the rest of the session.
    comprovantes_->FIDUsuario = FIDUsuario;
    comprovantes_->FNomeUsuario = FNomeUsuario;
    comprovantes_->FDescontoVale = Parametros.FDescontoVale;
    return *comprovantes_;
}

// This and the print methods below fetch the object through Comprovantes() each time and do not
// keep the reference, so they print with current operator data and raise its error when the
// services are incomplete.
void TFormVenda::ImprimirCabecalho(QStringList& rel) { Comprovantes().ImprimirCabecalho(rel); }

void TFormVenda::ImprimirCupomNaoFiscal(QStringList& rel, int cupom, const QString& obs)
{
    Comprovantes().ImprimirCupomNaoFiscal(rel, cupom, obs);
}

void TFormVenda::ImprimirComanda(QStringList& rel, const QString& obs, int cupom)
{
    Comprovantes().ImprimirComanda(rel, obs, cupom);
}

void TFormVenda::ImprimirComprovanteCredito(QStringList& rel, double valor, const QString& identificacao, int cupom)
{
    Comprovantes().ImprimirComprovanteCredito(rel, valor, identificacao, cupom);
}

void TFormVenda::ImprimirComprovanteCarteira(QStringList& rel, const QString& carteira, double valor, int via)
{
    Comprovantes().ImprimirComprovanteCarteira(rel, carteira, valor, via);
}

// ---- first show and settings --------------------------------------------------

void TFormVenda::FormShow()
{
    if (mostrado_)
        return;
    // Set before any work: the login below opens a modal window, and another show arriving
    // meanwhile must not start the whole sequence again. Restoring the window later also returns
    // at the test above, so the operator is not asked to log in twice.
    mostrado_ = true;
    LabelTitulo->setText(windowTitle());
    if (servicos_.valores) {
        // btnVendasClick passes this stored size on to the sales screens, so they open with the
        // dimensions the main window had at its first show.
        servicos_.valores->vLoginHeight = height();
        servicos_.valores->vLoginWidth = width();
    }
    TExec::ArredondaComponentes(panelLogo);
    AplicarCores();
    // Must run before the tests on Parametros below, since the constructor read just the code page
    // and ConfigGeral.ini.
    CarregarParametros();
    PanelOpPreco->setVisible(ATACADO);
    if (NAOFISCAL) {
        chkNaoImprime->setText(QStringLiteral("Não Imprimir Comprovante"));
        LabelModoUso->setText(QStringLiteral("OPERAÇÃO - NÃO FISCAL"));
        TimerNotificacao->SetEnabled(false);
    }
    // A wallet key takes precedence and leads to authentication; a Pix path alone just shows the
    // label as active. With neither, the label keeps the hidden state given in CriarTela.
    if (Parametros.TEMCARTEIRA) {
        if (!Parametros.vChaveShipay.isEmpty()) {
            Proteger([this] {
                if (servicos_.AutenticarCarteira)
                    servicos_.AutenticarCarteira();
            });
        } else if (!Parametros.vCaminhoPix.isEmpty()) {
            LabelCarteira->setText(QStringLiteral("CARTEIRA ATIVA"));
            LabelCarteira->setVisible(true);
        }
    }
    // Stopped first and then started at 20 seconds if AutoCF is on, so the interval depends on the
    // settings just read and not on an earlier value.
    TimerAbastec->SetInterval(0);
    Venda->vTroco = 0;
    if (Parametros.AutoCF)
        TimerAbastec->SetInterval(20000);
    vCriando = QStringLiteral("N");
    // A login that is not accepted ends the program only when there are no station values or
    // xPerfil is still 0. A profile already set there lets the window go on opening.
    if (Login()) {
        LabelUsuario->setText(QStringLiteral("Opr.: ") + FNomeUsuario);
        Proteger([this] {
            TimerClimaTimer();
            EstadoECF();
        });
    } else if (!servicos_.valores || servicos_.valores->xPerfil == 0) {
        // No operator, no program. The loop may not be running yet: the
        // queued quit ends it as soon as it starts.
        FimPrograma = true;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return;
    }
    TFormPadrao::FormShow();
    if (Parametros.VALIDANOTAPEND)
        TimerNotificacao->SetInterval(180000);
    else
        TimerNotificacao->SetEnabled(false);
    if (editBarras->isEnabled())
        editBarras->setFocus();
    PanelClima->show();
}

void TFormVenda::CarregarParametros()
{
    Parametros.CarregarParametros(QDir(pastaEstacao()).filePath(QStringLiteral("params.ini")));
    // Type 2 turns the station action on. Changing the action is enough: its changed signal makes
    // btnPosto appear, through the tie made in CriarAcoes.
    const bool posto = Parametros.TipoAtividade == 2;
    if (Parametros.RoboNFCE) {
        LabelRobo->show();
        LabelRoboCont->show();
        // The robot ticks every second while enabled; otherwise the interval returns to 0, so
        // reading the settings again can also switch it off.
        TimerRobo->SetInterval(1000);
    } else {
        LabelRobo->hide();
        LabelRoboCont->hide();
        TimerRobo->SetInterval(0);
    }
    if (ITefVenda* tef = kv::venda::tef())
        tef->SetNumVias(Parametros.ViasCartao);
    acPosto->setVisible(posto);
    acPosto->setEnabled(posto);
}

// Writes the operator fields only after an accepted dialog. A cancelled one leaves FIDUsuario,
// FNomeUsuario and the profile as they were, and both callers look at xPerfil to decide what a
// refusal means.
bool TFormVenda::Login()
{
    const std::unique_ptr<TFormLogin> dlg(new TFormLogin(servicos_.Login()));
    if (height() > 0 && width() > 0)
        dlg->resize(width(), height());
    const bool ok = kv::execModal(dlg.get()) == QDialog::Accepted;
    if (ok) {
        const QSqlRecord& u = dlg->sqlUsuario;
        FIDUsuario = u.value(QStringLiteral("ID")).toInt();
        FNomeUsuario = u.value(QStringLiteral("NOMEUSUARIO")).toString();
        FPerfilDesc = u.value(QStringLiteral("DESCRICAO")).toString();
        FPerfil = u.value(QStringLiteral("ID_PERFIL")).toInt();
        if (servicos_.valores)
            servicos_.valores->xPerfil = FPerfil;
        LabelPerfil->setText(FPerfilDesc);
    }
    return ok;
}

void TFormVenda::TrocaDeOperador()
{
    // Answers are numbered from the left, so 0 is SIM. NÃO, or any other result, keeps the current
    // operator.
    if (TExec::ShowMess(QStringLiteral("Deseja o Logout do Operador?"), QStringLiteral("Pergunta"),
                        {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta)
        != 0)
        return;
    // EstadoECF must follow the login because the open shift is looked up by FIDUsuario: the new
    // operator may have none even though the previous one was selling.
    if (Login()) {
        LabelUsuario->setText(FNomeUsuario);
        EstadoECF();
        // The new operator holds exactly the functions of his own profile.
        RegistrarFuncoes();
    } else if (!servicos_.valores || servicos_.valores->xPerfil == 0) {
        FimPrograma = true;
        QCoreApplication::quit();
    }
}

// Puts one style sheet on the form and lets the selectors find the widgets by object name. Each
// colour adds its own block only when CorHtml gives a text, so with neither set an empty sheet
// clears the previous one.
void TFormVenda::AplicarCores()
{
    if (!servicos_.valores)
        return;
    const TValoresEstacao& v = *servicos_.valores;
    if (!v.vCaminhoLogo.isEmpty())
        ImageLogo->setPixmap(QPixmap(v.vCaminhoLogo));
    if (!v.vCaminhoLogoEmp.isEmpty())
        LogoCliente->setPixmap(QPixmap(v.vCaminhoLogoEmp));
    const QString base = CorHtml(v.vCorBase);
    const QString texto = CorHtml(v.vCorTexto);
    QString css;
    if (!base.isEmpty()) {
        css += QStringLiteral("QFrame#PanelTopo, QFrame#PanelClima, QFrame#PanelUsuario { background: %1; }"
                              "QLabel#LabelDisplay, QLabel#LabelTotal, QLabel#LabelQtdItens, QLabel#LabelDescontos,"
                              " QLabel#LabelAcrescimos, QLineEdit#EditQtd, QLineEdit#EditPreco,"
                              " QLineEdit#EditTotalItem { color: %1; }")
                   .arg(base);
    }
    if (!texto.isEmpty()) {
        css += QStringLiteral("QLabel#LabelHora, QLabel#LabelData, QLabel#LabelCidade, QLabel#LabelUsuario,"
                              " QLabel#LabelPerfil { color: %1; }")
                   .arg(texto);
    }
    setStyleSheet(css);
}

// Derives the till state from the operator's shift. A shift open today allows selling; one left
// open from an earlier day must be closed first; with none, a new one has to be opened. In the
// last two cases entry is blocked and the display holds the reason, which TillFechado and
// AvisoEstado repeat to the operator.
void TFormVenda::EstadoECF()
{
    // Timer1 has to stop before a closed state is written: its tick puts CAIXA LIVRE back whenever
    // the sale has no items and would wipe the warning within five seconds. Only the open branch
    // starts it again.
    Timer1->SetInterval(0);
    btnEstado->hide();
    editBarras->setEnabled(true);
    // Without the services the shift cannot be looked up, so the form stays with what was set
    // above: entry enabled, state button hidden and Timer1 stopped.
    if (!servicos_.servicos)
        return;
    // Sets the property that the click handler reads along with the caption, so that the text on
    // the button and the action it runs cannot drift apart.
    const auto turno = [this](TAction* a) {
        btnAFTurno->setProperty("acao", a->objectName());
        btnAFTurno->setText(a->text());
    };
    if (FIDUsuario > 0 && servicos_.servicos->GetCaixaAbertoDia(FIDUsuario) > 0) {
        LabelDisplay->setText(kCaixaLivre);
        turno(acFecharCaixa);
        Timer1->SetInterval(5000);
        acReducaoZ->setEnabled(false);
        return;
    }
    // A valid date means a shift from another day is still open. An invalid one, which is also
    // what a missing operator gives, means there is none, and the button then offers to open one.
    const QDate anterior = FIDUsuario > 0 ? servicos_.servicos->GetCaixaAbertoData(FIDUsuario) : QDate();
    if (anterior.isValid()) {
        LabelDisplay->setText(QStringLiteral("FECHAR TURNO ANTERIOR DIA: ") + anterior.toString(QStringLiteral("dd/MM/yyyy")));
        turno(acFecharCaixa);
    } else {
        LabelDisplay->setText(QStringLiteral("CAIXA FECHADO"));
        turno(acAbrirCaixa);
    }
    btnEstado->show();
    editBarras->setEnabled(false);
    acReducaoZ->setEnabled(true);
}

// Leaves its result in vBancoAtivo instead of returning it, so callers test that field right after
// the call. avisoConexao_ is cleared first and filled by the probe, which tells AvisarSemServidor
// whether a message was already shown. A null servidor counts as no connection.
void TFormVenda::ValidaConexao(const QString&)
{
    avisoConexao_ = false;
    vBancoAtivo = servicos_.servidor &&
                  TEntradaItem::ValidaConexao(*servicos_.servidor,
                                              QDir(pastaEstacao()).filePath(QStringLiteral("ConfigGeral.ini")), &avisoConexao_);
}

void TFormVenda::AvisarSemServidor(const QString& naoFeito)
{
    if (avisoConexao_)
        return; // the probe told the operator already
    TExec::ShowMess(QStringLiteral("Servidor de dados não responde: ") + naoFeito +
                        QStringLiteral(". Verifique a conexão e tente novamente."),
                    QStringLiteral("Atenção"), {QStringLiteral("OK")}, TExec::MessAtencao);
}

// ---- errors and purges --------------------------------------------------------

void TFormVenda::Proteger(const std::function<void()>& f)
{
    // Catches what derives from std::exception; anything else passes through. Whatever f had done
    // before throwing stays done, so code that must undo or resume something relies on
    // destructors, as in btnMenuClick.
    try {
        f();
    } catch (const std::exception& e) {
        TratarExcecao(this, e);
    }
}

void TFormVenda::TratarExcecao(QObject*, const std::exception& E)
{
    const QString msg = QString::fromUtf8(E.what());
    // For this printer error the operator first sees a plain explanation and then the raw text as
    // well, because the general message below is not skipped.
    if (msg.contains(QLatin1String("Communication error 22")))
        TExec::ShowMess(QStringLiteral("ECF não está conectado!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessPergunta);
    TExec::ShowMess(msg, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
}

void TFormVenda::ApagarRegTef() { apagarAntigos(QDir(pastaEstacao()).filePath(QStringLiteral("TEF")), QStringLiteral("*.txt")); }

void TFormVenda::ApagarXmlDocs() { apagarAntigos(QDir(pastaEstacao()).filePath(QStringLiteral("DOCS")), QStringLiteral("*.xml")); }

// ---- the sale -------------------------------------------------------------------

void TFormVenda::AtualizarTotais() { Venda->AtualizarTotais(); }

void TFormVenda::LimparVenda()
{
    // The data goes first: LimparTela calls MostrarTotais, which reads the totals from Venda and
    // would otherwise paint those of the finished sale again.
    Venda->LimparVenda();
    LimparTela();
}

// Resets the widgets and the receipt printer without touching the data in Venda. Use LimparVenda
// when the sale itself must go.
void TFormVenda::LimparTela()
{
    OpPrecoGrupo->button(0)->setChecked(true);
    editBarras->clear();
    try {
        KvPosPrinter1->Zerar();
    } catch (const std::exception& e) {
        // A printer that is not set up has nothing to reset.
        qDebug("impressora não zerada: %s", e.what());
    }
    LabelVendedor->setText(QStringLiteral("(F4) VENDEDOR: ..."));
    EditQtd->setText(QStringLiteral("1"));
    EditTotalItem->setText(QStringLiteral("0"));
    MostrarTotais();
    // The total back in the base colour.
    LabelTotal->setProperty("branco", true);
    TimerPiscarTotalTimer();
    LabelQtdItens->setText(QStringLiteral("0,00"));
    // TimePiscarTimer blinks by hiding the display and may have stopped on the hidden half, so it
    // is shown explicitly.
    LabelDisplay->setVisible(true);
    LabelDisplay->setText(kCaixaLivre);
    EditPreco->setText(QStringLiteral("0"));
}

bool TFormVenda::ValidaVendaAberta() { return Venda->ValidaVendaAberta(); }

bool TFormVenda::ValidaCupomFrentista(int pID) { return Venda->ValidaCupomFrentista(Parametros.FrentistaCupom, pID); }

// ---- what the screens beside the form use of it -----------------------------------

bool TFormVenda::ConexaoAtiva()
{
    // Probes the server at every call and does not reuse an earlier answer, so a connection lost
    // since the last operation is noticed.
    ValidaConexao(QStringLiteral("A"));
    return vBancoAtivo;
}

// An empty result means a sale can be rung up. Both signs are needed for that: the state button
// hidden and the entry field enabled.
QString TFormVenda::AvisoEstado() const
{
    // The till-state button shows while no sale can be rung up; the display says why.
    return btnEstado->isHidden() && editBarras->isEnabled() ? QString() : LabelDisplay->text();
}

// Switching on is a request, not an order: it has effect only if AutoCF is set in the station's
// parameters. Switching off stops the timer whatever the setting.
void TFormVenda::CupomAutomatico(bool ligado)
{
    if (!ligado)
        TimerAbastec->SetInterval(0);
    else if (Parametros.AutoCF)
        TimerAbastec->SetInterval(20000);
}

void TFormVenda::CancelarVenda() { acCancelar->Execute(); }

// Goes through click() and does not call the handlers directly, so the button's rules still apply:
// Qt ignores a click on a disabled button, and the slots keep their Proteger.
void TFormVenda::Abrir(Tela tela)
{
    switch (tela) {
    case Tela::Menu: btnMenu->click(); break;
    case Tela::Vendas: btnVendas->click(); break;
    case Tela::Sangria: btnSangria->click(); break;
    }
}

void TFormVenda::AposMenuCaixa()
{
    if (LimparMemo)
        LimparMemo();
    EstadoECF();
}

IVendaTela::Cabecalho TFormVenda::CabecalhoTela() const
{
    // The last value uses isHidden because isVisible would be false whenever the main window
    // itself is not on screen, even with the wallet label switched on.
    return {LabelEmpresa->text(), LabelUsuario->text(), LabelPerfil->text(), LabelModoUso->text(), LabelCarteira->text(),
            !LabelCarteira->isHidden()};
}

void TFormVenda::ImprimirLinha(const QString& linha)
{
    if (!KvPosPrinter1)
        throw std::runtime_error("Impressora não configurada");
    KvPosPrinter1->ImprimirLinha(linha);
}

// A station without TEF answers false here, so callers need no null test of their own.
bool TFormVenda::PinTef() const { return Tef && Tef->TEF_PinTef; }

void TFormVenda::FecharMensagemTef()
{
    if (Tef)
        Tef->MensagemTEF(QString(), QString(), QStringLiteral("F"));
}

bool TFormVenda::EncerranteAbast() const { return Impressora->Config.ENCABAST; }

bool TFormVenda::EncerranteBruto() const { return Impressora->Config.ENCTOTBRUTO; }

void TFormVenda::MostrarTotais()
{
    LabelTotal->setText(QStringLiteral("R$ ") + kv::formatMoney(Venda->FSubTotal));
    LabelQtdItens->setText(kv::formatFloat(kv::kMascaraValor, Venda->FQtdItens));
    LabelDescontos->setText(QStringLiteral("R$ ") + kv::formatMoney(Venda->FDesconto));
    LabelAcrescimos->setText(QStringLiteral("R$ ") + kv::formatMoney(Venda->FAcrescimo));
}

// Reads the current record of cdsItem, so it must be called while the data set stands on the item
// just posted. A cancelled item called ARROZ appears as "CANCELADO-ARROZ".
void TFormVenda::MostrarItem(bool cancelado)
{
    const kv::DataSet& i = *Venda->cdsItem;
    EditTotalItem->setText(kv::formatMoney(i.asFloat(QStringLiteral("VALOR_LIQ"))));
    EditPreco->setText(kv::formatFloat(QStringLiteral("###,###,###0.000"), i.asFloat(QStringLiteral("VALOR"))));
    const QString d = i.asString(QStringLiteral("DESCRICAO"));
    LabelDisplay->setText(cancelado ? QStringLiteral("CANCELADO-") + d : d);
}

// ---- buttons and timers ---------------------------------------------------------

void TFormVenda::btnMenuClick()
{
    if (servicos_.servicos)
        servicos_.servicos->AtualizaDataHora();
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // The automatic coupon is held while the menu is open, so that it does not start a sale behind
    // it.
    TimerAbastec->SetInterval(0);
    // Resuming lives in a destructor because this method can leave early or by an exception from
    // the menu, and the station must start updating again either way. The coupon timer is
    // restarted only if AutoCF is on when the menu ends.
    struct Retomar {
        TFormVenda* f;
        IPostoVenda* posto;
        ~Retomar()
        {
            if (f->Parametros.AutoCF)
                f->TimerAbastec->SetInterval(20000);
            if (posto)
                posto->RetomarAtualizacao();
        }
    } retomar{this, posto};
    IRetaguardaVenda* r = kv::venda::retaguarda();
    if (!r) {
        kv::venda::avisarNaoDisponivel();
        return;
    }
    r->AbrirMenu(FIDUsuario, QStringLiteral("M"));
    if (LimparMemo)
        LimparMemo();
    // The shift may have been opened or closed in the menu, so the till state is read again and
    // not assumed.
    EstadoECF();
}

void TFormVenda::btnVendasClick()
{
    ValidaConexao(QStringLiteral("A"));
    if (!vBancoAtivo)
        return;
    IRetaguardaVenda* r = kv::venda::retaguarda();
    // In non-fiscal mode an empty function is chosen on purpose, which sends the flow to the
    // back-office sales screen. Otherwise a registered NFC-e query takes precedence over it.
    // Binding the reference to the temporary function extends its life to the end of the method.
    const auto& nfce = NAOFISCAL ? std::function<void(int, int)>() : kv::venda::consultaNFCE();
    // After this test r is non-null whenever nfce is empty, and the final else depends on that.
    if (!r && !nfce) {
        kv::venda::avisarNaoDisponivel();
        return;
    }
    IPostoVenda* posto = kv::venda::posto();
    if (posto)
        posto->PausarAtualizacao();
    // Placed after the early returns, so the station is resumed only if it was paused, and also
    // when the screen opened below throws.
    struct Retomar {
        IPostoVenda* posto;
        ~Retomar() { if (posto) posto->RetomarAtualizacao(); }
    } retomar{posto};
    if (servicos_.servicos)
        servicos_.servicos->AtualizaDataHora();
    const TValoresEstacao* V = servicos_.valores;
    if (nfce)
        nfce(V ? V->vLoginWidth : width(), V ? V->vLoginHeight : height());
    else
        r->AbrirVendas(NAOFISCAL, V ? V->vLoginWidth : width(), V ? V->vLoginHeight : height());
}

void TFormVenda::btnMinimizarClick() { showMinimized(); }

void TFormVenda::btnAjudaClick()
{
    // An outside program; whether it is there is not reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(pastaEstacao()).filePath(QStringLiteral("Suporte/Ajuda.exe"))));
}

void TFormVenda::AdvOfficeCheckBox1Click() { NAOFISCAL = AdvOfficeCheckBox1->isChecked(); }

void TFormVenda::Timer1Timer()
{
    // Returns the display to idle after a finished or cancelled sale. While items remain, the last
    // product's description stays. EstadoECF keeps this timer stopped when the till is closed.
    if (LabelDisplay->text() != kCaixaLivre && Venda->cdsItem->isEmpty()) {
        LabelDisplay->setText(kCaixaLivre);
        if (LimparMemo)
            LimparMemo();
    }
}

void TFormVenda::TimerDataHoraTimer()
{
    const QDateTime agora = kv::clock().now();
    LabelHora->setText(agora.toString(QStringLiteral("hh:mm")));
    // The locale is given explicitly so that the weekday comes out in Portuguese whatever language
    // the operating system uses.
    LabelData->setText(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(agora.date(), QStringLiteral("dddd, dd/MM/yyyy")));
}

void TFormVenda::TimerMemoriaTimer() { TExec::TrimAppMemorySize(); }

void TFormVenda::TimePiscarTimer()
{
    LabelDisplay->setText(QStringLiteral("AGUARDE..."));
    LabelDisplay->setVisible(!LabelDisplay->isVisible());
}

QString TFormVenda::EstiloTotal(bool branco)
{
    return QStringLiteral("font: bold 36px; padding: 4px 10px; background: #1f2a37; color: %1;")
        .arg(branco ? QStringLiteral("#ffffff") : QStringLiteral("#ffd84d"));
}

void TFormVenda::TimerPiscarTotalTimer()
{
    // Alternates the total between two light colours on its dark panel:
    // readable in both, whatever the screen's base colour.
    const bool branco = LabelTotal->property("branco").toBool();
    // The colour state is kept as a property on the label. It is unset at first and reads as
    // false, so the first tick stores true and paints white, the second stores false and paints
    // yellow, and so on.
    LabelTotal->setProperty("branco", !branco);
    LabelTotal->setStyleSheet(EstiloTotal(!branco));
}

void TFormVenda::TimerClimaTimer()
{
    const kv::DataSet* c = servicos_.contribuinte;
    // Without company data the label keeps its text. With it, city and state are joined, as in
    // "CAMPINAS - SP".
    if (!c || c->isEmpty())
        return;
    LabelCidade->setText(c->value(0, QStringLiteral("CIDADE")).toString() + QStringLiteral(" - ") +
                         c->value(0, QStringLiteral("UF")).toString());
}

// ---- keys -----------------------------------------------------------------------

bool TFormVenda::TillFechado()
{
    // Both asks and tells: with the till closed it shows the reason from the display and returns
    // true, so a caller simply gives up without a message of its own.
    if (btnEstado->isHidden())
        return false;
    TExec::ShowMess(LabelDisplay->text(), QStringLiteral("AVISO"), {QStringLiteral("OK")}, TExec::MessAviso);
    return true;
}

void TFormVenda::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    // The base form has the first say on the key and marks it as used by setting it to 0. This
    // handler follows the same convention, and keys it does not know leave here unchanged.
    if (Key == 0)
        return;
    const bool ctrl = Shift.testFlag(Qt::ControlModifier);
    // Compares just the four real modifiers, so a keypad flag does not get in the way. Ctrl+B
    // passes and Ctrl+Shift+B does not, whereas ctrl alone is true for both.
    const bool soCtrl = (Shift & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier)) ==
                        Qt::ControlModifier;
    const int k = Key;
    if (ctrl && k == Qt::Key_G) {
        Key = 0;
        // Handled before the connection test, so the drawer opens even when the server does not
        // answer. The log entry comes after the drawer command and is not written if that command
        // throws.
        Proteger([this] {
            KvPosPrinter1->AbrirGaveta(1);
            // Any operator may open it; the LOG keeps who did and when.
            if (servicos_.servicos)
                servicos_.servicos->Log(QStringLiteral("GAVETA ABERTA (CTRL+G)"), 0, FNomeUsuario, FIDUsuario);
        });
        return;
    }
    // Lists the keys that belong to this form. The branches further down rely on it: the plain F4,
    // F7 and F8 tests do not look at Ctrl because that combination has already been turned away
    // here.
    const bool tratada = (ctrl && (k == Qt::Key_F12 || k == Qt::Key_F2)) ||
                         (!ctrl && (k == Qt::Key_F2 || k == Qt::Key_F3 || k == Qt::Key_F4 || k == Qt::Key_F7 ||
                                    k == Qt::Key_F8)) ||
                         (soCtrl && (k == Qt::Key_B || k == Qt::Key_T));
    if (!tratada)
        return;
    // Consumed before the work starts, so the key is not handled again elsewhere even if the
    // connection test fails or the action throws.
    Key = 0;
    Proteger([&] {
        ValidaConexao(QStringLiteral("A"));
        if (!vBancoAtivo)
            return;
        if (ctrl && k == Qt::Key_F12) {
            const int r = TExec::ShowMess(QStringLiteral("Qual Tipo da Venda?"), QStringLiteral("Pergunta"),
                                          {QStringLiteral("VAREJO"), QStringLiteral("ATAC."), QStringLiteral("SAIR")},
                                          TExec::MessPergunta);
            // Answers 0 and 1 match the ids of the price buttons; SAIR, or a box closed without an
            // answer, changes nothing. setChecked does not raise idClicked, hence the explicit
            // call to AlternarPrecoAtacado.
            if (r == 0 || r == 1) {
                OpPrecoGrupo->button(r)->setChecked(true);
                if (AlternarPrecoAtacado)
                    AlternarPrecoAtacado();
            }
        } else if (ctrl && k == Qt::Key_F2) {
            if (IRetaguardaVenda* r = kv::venda::retaguarda())
                r->ConsultaPreco(false);
            else
                kv::venda::avisarNaoDisponivel();
        } else if (k == Qt::Key_F2) {
            if (!TillFechado())
                PesquisarProdutos();
        } else if (k == Qt::Key_F3) {
            // Price lookups carry no till test, so F3 works with the shift closed, unlike F2, F4
            // and F7. Activity type 5 gets the medicine lookup instead.
            IRetaguardaVenda* r = kv::venda::retaguarda();
            if (!r)
                kv::venda::avisarNaoDisponivel();
            else if (Parametros.TipoAtividade == 5)
                r->ConsultaMedicamentos();
            else
                r->ConsultaPreco(Parametros.NaoVerEstoque);
        } else if (k == Qt::Key_F8) {
            btnMenuClick();
        } else if (k == Qt::Key_F7) {
            if (TillFechado())
                return;
            if (!editBarras->isEnabled()) {
                TExec::ShowMess(LabelDisplay->text(), QStringLiteral("AVISO"), {QStringLiteral("OK")}, TExec::MessAviso);
                return;
            }
            // Only an explicit yes cancels.
            if (TExec::ShowMess(QStringLiteral("ATENÇÃO: Confirma o cancelamento do Comprovante Não Fiscal?"),
                                QStringLiteral("CANCELAMENTO"), {QStringLiteral("SIM"), QStringLiteral("NÃO")},
                                TExec::MessPergunta)
                == 0) {
                if (cancelarNaoFiscal)
                    cancelarNaoFiscal();
                else
                    kv::venda::avisarNaoDisponivel();
            }
        } else if (k == Qt::Key_F4) {
            if (!TillFechado())
                PesquisarVendedores();
        } else if (k == Qt::Key_B) {
            acbBico->Execute();
        } else if (k == Qt::Key_T) {
            acTroca->Execute();
        }
    });
}

void TFormVenda::FormKeyPress(QObject*, QChar& Key)
{
    // Esc closes the window only when the search grid is not showing; with the grid visible the
    // key passes on untouched. close() still goes through closeEvent, so the operator is asked to
    // confirm.
    if (Key == QChar(27) && !GridPesquisa->isVisible()) {
        Key = QChar(0);
        close();
    }
}

void TFormVenda::PesquisarProdutos()
{
    if (!servicos_.loja)
        return;
    // Declared before the search window on purpose: locals are destroyed in reverse order, so the
    // window that holds a pointer to ds goes first.
    kv::DataSet ds;
    TPesquisasVenda(*servicos_.loja).AbrirProdutos(ds);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, servicos_.valores));
    f->setWindowTitle(QStringLiteral("Pesquisa de Produtos"));
    f->dsPesquisa = &ds;
    QStringList campos{QStringLiteral("DESCRICAO"), QStringLiteral("EAN"), QStringLiteral("ID"), QStringLiteral("VALOR_VENDA")};
    // The stock column is left out when the station is set not to show it. Each name is then
    // looked up in the data set, and one that is not there is skipped, so the list tolerates a
    // query without some of the columns.
    if (!Parametros.NaoVerEstoque)
        campos << QStringLiteral("ESTOQUE");
    campos << QStringLiteral("ICMS_ALIQ") << QStringLiteral("ICMS_STB") << QStringLiteral("NCM");
    for (const QString& c : campos)
        if (kv::Field* fld = ds.findField(c))
            f->ListaField().Add(fld);
    if (kv::Field* d = ds.findField(QStringLiteral("DESCRICAO"))) {
        d->displayLabel = QStringLiteral("Descrição");
        d->displayWidth = 50;
    }
    if (kv::Field* p = ds.findField(QStringLiteral("VALOR_VENDA"))) {
        p->setType(kv::FieldType::Float);
        p->displayLabel = QStringLiteral("Preço Venda");
        p->displayFormat = QStringLiteral("###,###,##0.000");
    }
    kv::execModal(f.get());
    // The choice is the row ds stands on once the window closes, and the eof test covers a search
    // that found nothing. The product's ID goes into the entry field and is selected; no item is
    // added to the sale here.
    if (f->Confirma() && !ds.eof()) {
        editBarras->setText(ds.findField(QStringLiteral("ID"))->asString());
        if (editBarras->isEnabled()) {
            editBarras->setFocus();
            editBarras->selectAll();
        }
    }
}

void TFormVenda::PesquisarVendedores()
{
    if (!servicos_.loja)
        return;
    const int empresa = servicos_.IdEmpresa();
    // An empty result, as when the search is abandoned, leaves the current salesperson in place.
    if (const auto v = TEntradaItem::PesquisarVendedor(*servicos_.loja, empresa)) {
        LabelVendedor->setText(QStringLiteral("(F4) VENDEDOR: ") + v->nome);
        // The item entry object makes the change when it exists. Otherwise the sale is written
        // directly and its header mirrored at once, so that a sale brought back after a restart
        // can show this salesperson again in ConfigurarImpressora.
        if (Entrada) {
            Entrada->TrocarVendedor(v->id, v->nome);
        } else {
            Venda->FIDVendedor = v->id;
            Venda->FNomeVendedor = v->nome;
            Venda->EspelharCabecalho();
        }
        if (editBarras->isEnabled())
            editBarras->setFocus();
    }
}

// ---- exit -----------------------------------------------------------------------

bool TFormVenda::FormCloseQuery()
{
    // Only "Sim" leaves; "Não" and a box closed without a button stay.
    return TExec::ShowMess(QStringLiteral("Deseja sair do sistema?"), QStringLiteral("Pergunta"),
                           {QStringLiteral("Sim"), QStringLiteral("Não")}, TExec::MessPergunta)
           == 0;
}

void TFormVenda::closeEvent(QCloseEvent* e)
{
    // FimPrograma skips the question when the program is already ending, for example after a login
    // that was refused.
    if (!FimPrograma && !FormCloseQuery()) {
        e->ignore();
        return;
    }
    // Set before quitting so that a further close event during the shutdown does not ask the
    // operator again.
    FimPrograma = true;
    e->accept();
    QCoreApplication::quit();
}

// ---- fuel station -------------------------------------------------------------

void TFormVenda::acPostoExecute(QObject*)
{
    ValidaConexao(QStringLiteral("A"));
    // Here the operator is told what was not done, and AvisarSemServidor stays silent if the probe
    // has already shown its own message.
    if (!vBancoAtivo) {
        AvisarSemServidor(QStringLiteral("a tela do posto não foi aberta"));
        return;
    }
    if (IPostoVenda* p = kv::venda::posto())
        p->AbrirPosto();
}

void TFormVenda::VendaManualBico()
{
    // The entry field held the nozzle's key: emptied whatever the sale did.
    struct Limpar {
        // The field belongs to the form and is only borrowed. Clearing it in the destructor also
        // covers a sale that ends with an exception.
        QLineEdit* e;
        ~Limpar() { e->clear(); }
    } limpar{editBarras};
    if (IPostoVenda* p = kv::venda::posto())
        p->VendaManualBico();
}

void TFormVenda::Abastecimentospendentes(bool automatico, bool, const QString& bico)
{
    AbastecimentosPendentesEntao(automatico, bico, {});
}

void TFormVenda::AbastecimentosPendentesEntao(bool automatico, const QString& bico, std::function<void()> fim)
{
    // The continuation is handed to the station service, or run straight away when there is none,
    // so the caller's next step is not lost on a till without fuel pumps. An empty fim is accepted
    // and simply not called in the second case.
    if (IPostoVenda* p = kv::venda::posto())
        p->AbastecimentosPendentes(automatico, bico, std::move(fim));
    else if (fim)
        fim();
}

void TFormVenda::TimerAbastecTimer()
{
    if (IPostoVenda* p = kv::venda::posto())
        p->CupomAutomatico();
}
