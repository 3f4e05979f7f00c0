/*
 * Builds and runs a frameless menu window with two screens: the station's settings and the check
 * of the open till. FormShow() picks one by vOperacao: "M" rereads both settings files into the
 * fields, "C" shows the till and hands over to face_. Switches and two of the combo boxes write to
 * their file on a click, while text fields wait for the Salvar button of their page. Work that can
 * throw goes through protegido(), which shows the error. Services are pointers and callbacks that
 * may be unset; a missing one gives a message or a skipped step.
 */
#include "backoffice/uFormMenu.h"
#include "backoffice/CadastroCarteira.h"

#include "backoffice/FaceCaixa.h"
#include "core/ActionManager.h"
#include "core/ArquivosEstacao.h"
#include "core/OperatorSeam.h"
#include "core/Permissoes.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormCadPerfil.h"
#include "core/uFormCadUsuario.h"
#include "core/uFormSeguranca.h"
#include "core/uFormTeclaAtalho.h"
#include "core/uFuncoes.h"
#include "forecourt/AcoesPosto.h"
#include "payment/uFormBandeira.h"
#include "payment/uFormCadBandeiras.h"
#include "payment/uFormPinTef.h"
#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "tef/KvTEFResp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <stdexcept>
#include <QTableView>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include <functional>
#include <algorithm>
#include <memory>

using kv::config::Arquivo;
using kv::config::TArquivoEstacao;

namespace {

// Section names in the station files. CONFIG is used in both the parameters file and the TEF file;
// the other two are used with the parameters file alone.
const QString kConfig = QStringLiteral("CONFIG");
const QString kCarteira = QStringLiteral("CARTEIRA");
const QString kEmail = QStringLiteral("EMAIL");

// Makes a button owned by pai. Auto-default is off so that Enter in a field does not press a
// button of the dialog, such as a Salvar.
QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(QString::fromLatin1(nome));
    b->setAutoDefault(false);
    b->setMinimumHeight(34);
    return b;
}

// Creates the field and adds it to the form with its label in one go, so the rows appear in the
// order of the calls.
QLineEdit* campo(QFormLayout* f, QWidget* pai, const char* nome, const QString& legenda)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    f->addRow(legenda, e);
    return e;
}

// The page has no parent at first; the stack, tab widget or scroll area it is put into takes
// ownership, so a page that is created must also be added.
QWidget* pagina(const char* nome)
{
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(nome));
    return w;
}

QTableView* grade(QWidget* pai, const char* nome)
{
    auto* g = new QTableView(pai);
    g->setObjectName(QString::fromLatin1(nome));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
    return g;
}

// The names of the receipt printer's code pages, by position.
const QStringList& paginasCodigo()
{
    // PAGINACAO stores the position in this list, 5 for pcUTF8 for example. Inserting or moving an
    // entry would change the meaning of values already saved.
    static const QStringList l = {S("pcNone"), S("pc437"), S("pc850"), S("pc852"), S("pc860"), S("pcUTF8"), S("pc1252")};
    return l;
}

// An integer field: a text that is not a whole number saves 0.
int inteiroOuZero(const QLineEdit* e)
{
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// servicos_ must be filled before criarTela(), because the wallet page asks whether the station is
// ready while it is being built. The rights are also handed to the base class before the widgets
// exist.
TFormMenu::TFormMenu(TServicosMenu servicos, IFaceCaixa* face, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , servicos_(std::move(servicos))
    , face_(face)
{
    setObjectName(S("FormMenu"));
    setWindowTitle(S("Menu"));
    if (servicos_.estacao.valores)
        FPerfil = servicos_.estacao.valores->xPerfil;
    DefinirPermissoes(servicos_.estacao.permissoes, servicos_.estacao.servicos);
    criarTela();
}

TFormMenu::~TFormMenu() = default;

// Throws instead of returning null, so callers can build their stores without a test. Button
// handlers reach it through protegido(), which turns the exception into a message.
kv::db::Connection& TFormMenu::loja() const
{
    if (!servicos_.estacao.loja)
        throw std::runtime_error("Banco de dados não conectado");
    return *servicos_.estacao.loja;
}

// Same contract as loja(): a missing permissions object becomes an exception that protegido()
// shows.
TPermissoes& TFormMenu::permissoes() const
{
    if (!servicos_.estacao.permissoes)
        throw std::runtime_error("Banco de dados não conectado");
    return *servicos_.estacao.permissoes;
}

// The file object is created on first use and kept as long as the dialog, so references to it stay
// valid. Because it lives that long, carregarMenu() and BtnSalvaParametrosClick() call
// Recarregar() before trusting its values.
TArquivoEstacao& TFormMenu::params()
{
    if (!params_)
        params_ = std::make_unique<TArquivoEstacao>(Arquivo::Params, servicos_.pasta);
    return *params_;
}

// Created on first use like params(), in the same folder but for the TEF file.
TArquivoEstacao& TFormMenu::tef()
{
    if (!tef_)
        tef_ = std::make_unique<TArquivoEstacao>(Arquivo::TEF, servicos_.pasta);
    return *tef_;
}

// Runs f and shows a std::exception as an error message, since Qt does not support exceptions that
// leave a slot. What f finished before throwing stays done: a save that fails at the third key has
// written the first two.
void TFormMenu::protegido(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

// ---- building the screen ---------------------------------------------------------

void TFormMenu::criarTela()
{
    resize(1024, 700);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, width()));
    LabelTitulo->setText(windowTitle());
    // Drops whatever the title bar helper connected to the button, so a click runs this form's
    // handler and nothing else.
    disconnect(btnFecharTela, nullptr, nullptr, nullptr);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormMenu::btnFecharTelaClick);

    ActionManager1 = new TActionManager(S("ActionManager1"), this);
    // Wraps a given function in protegido(). An entry with {} gets an empty handler instead,
    // because wrapping an empty std::function would throw when called and show an error on every
    // click.
    const auto add = [this](const char* nome, const QString& titulo, int tag, std::function<void()> f) {
        return ActionManager1->Add(QString::fromLatin1(nome), titulo, tag, 0,
                                   f ? TAction::Handler([this, f](QObject*) { protegido(f); }) : TAction::Handler());
    };
    acConfiguracao = add("acConfiguracao", S("Configurar"), 7, [this] { mostrarMenu(TabConfigura); });
    acTEF = add("acTEF", S("TEF"), 8, [this] { mostrarMenu(TabTef); });
    acFormaspagto = add("acFormaspagto", S("Formas de pagto"), 9, {});
    acAliquotas = add("acAliquotas", S("Alíquotas"), 10, {});
    acUsuarios = add("acUsuarios", S("Usuários"), 11, [this] { mostrarMenu(TabUsuarios); });
    acAlterarPreco = add("acAlterarPreco", S("Alterar Preço"), 17, {});
    // CadastroCarteira is null when the station was not ready while the page was built; the page
    // then opens without authentication. Otherwise an exception from the authentication skips the
    // steps below, and the page shown before stays.
    acCarteira = add("acCarteira", S("Carteira Digital"), 108, [this] {
        // The gateway authenticates the station software first; a failure keeps the page closed.
        if (CadastroCarteira)
            CadastroCarteira->AutenticarCarteira();
        mostrarMenu(TabCarteira);
        pcCarteira->setCurrentIndex(0);
    });
    acMail = add("acMail", S("Email"), 109, [this] { mostrarMenu(TabMail); });
    // The automation settings had no way in: an installer reaches them here,
    // behind a function of their own.
    acAutomacao = add("acAutomacao", S("Automação"), 110, [this] { kv::posto::AbrirAutomacao(this); });

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(S("PageControl1"));
    // The actions above reach the pages through this when they run, so creating the pages after
    // them is fine. The buttons, though, come into being in these two calls and cannot be
    // connected earlier.
    TabMenu = criarMenu();
    TabCaixa = criarCaixa();
    PageControl1->addWidget(TabMenu);
    PageControl1->addWidget(TabCaixa);
    v->addWidget(PageControl1, 1);

    const auto ligar = [this](QPushButton* b, TAction* a) {
        // The action is the context object, so the connection ends with it.
        connect(b, &QPushButton::clicked, a, [a] { a->Execute(); });
    };
    ligar(btnConfigurar, acConfiguracao);
    ligar(btnTEF, acTEF);
    ligar(btnCarteira, acCarteira);
    ligar(btnMail, acMail);
    ligar(btnFormasPagto, acFormaspagto);
    ligar(btnAliquotas, acAliquotas);
    ligar(btnUsuarios, acUsuarios);
    ligar(btnAutomacao, acAutomacao);
}

// Makes a section heading and remembers it in Cabecalhos, from which carregarMenu() colours them
// together. The list size also numbers the object names: the first is Cabecalho1.
QLabel* TFormMenu::cabecalho(QWidget* pai, const QString& texto)
{
    auto* l = new QLabel(texto, pai);
    l->setObjectName(S("Cabecalho") + QString::number(Cabecalhos.size() + 1));
    l->setAutoFillBackground(true);
    l->setContentsMargins(6, 4, 6, 4);
    Cabecalhos << l;
    return l;
}

// Makes a switch tied to one key of a station file. The file, section and key travel as properties
// of the widget, so gravarChave(), Chave() and carregarMenu() can treat the switches alike without
// a member for each.
QCheckBox* TFormMenu::caixaChave(QWidget* pai, int arquivo, const char* secao, const char* chave, const QString& legenda)
{
    auto* c = new QCheckBox(legenda, pai);
    // Same key name in two sections ([CARTEIRA] and [EMAIL] ATIVO): the
    // section goes into the name of the second.
    const QString nome = S("chk") + QString::fromLatin1(chave);
    // The name depends on the order in which the pages are built. The wallet page comes before the
    // mail page, so [CARTEIRA] ATIVO is chkATIVO and [EMAIL] ATIVO becomes chkEMAILATIVO.
    const bool repetido = std::any_of(chaves_.begin(), chaves_.end(), [&](QCheckBox* o) { return o->objectName() == nome; });
    c->setObjectName(repetido ? S("chk") + QString::fromLatin1(secao) + QString::fromLatin1(chave) : nome);
    c->setProperty("arquivo", arquivo);
    c->setProperty("secao", QString::fromLatin1(secao));
    c->setProperty("chave", QString::fromLatin1(chave));
    // clicked comes from the user and not from setChecked(), so filling the screen writes nothing.
    // With toggled, each load would write values back to the files.
    connect(c, &QCheckBox::clicked, this, [this, c] { protegido([&] { gravarChave(c); }); });
    chaves_ << c;
    return c;
}

// Finds a switch by file name, section and key, ignoring case. Returns null when no page made a
// switch for that key, so the caller has to test the result.
QCheckBox* TFormMenu::Chave(const QString& arquivo, const QString& secao, const QString& chave) const
{
    for (QCheckBox* c : chaves_) {
        const Arquivo a = Arquivo(c->property("arquivo").toInt());
        if (TArquivoEstacao::NomeArquivo(a).compare(arquivo, Qt::CaseInsensitive) == 0 &&
            c->property("secao").toString().compare(secao, Qt::CaseInsensitive) == 0 &&
            c->property("chave").toString().compare(chave, Qt::CaseInsensitive) == 0)
            return c;
    }
    return nullptr;
}

// Writes the one key behind the switch, with the state it has after the click. A file number other
// than Params goes to the TEF file.
void TFormMenu::gravarChave(QCheckBox* c)
{
    TArquivoEstacao& f = Arquivo(c->property("arquivo").toInt()) == Arquivo::Params ? params() : tef();
    f.GravarLigado(c->property("secao").toString(), c->property("chave").toString(), c->isChecked());
}

// Lays out two columns of buttons beside the stack pcMenu, whose pages mostrarMenu() brings up.
// The pages are created here once and filled again each time the menu is shown.
QWidget* TFormMenu::criarMenu()
{
    QWidget* tab = pagina("TabMenu");
    auto* h = new QHBoxLayout(tab);

    auto* barra = new QWidget(tab);
    barra->setObjectName(S("PanelMenu"));
    auto* vb = new QVBoxLayout(barra);
    btnConfigurar = botao(barra, "btnConfigurar", S("Configurar"));
    btnTEF = botao(barra, "btnTEF", S("TEF"));
    btnCarteira = botao(barra, "btnCarteira", S("Carteira Digital"));
    btnMail = botao(barra, "btnMail", S("Email"));
    btnAltPreco = botao(barra, "btnAltPreco", S("Alt. Preço"));
    for (QPushButton* b : {btnConfigurar, btnTEF, btnCarteira, btnMail, btnAltPreco})
        vb->addWidget(b);
    vb->addStretch();
    connect(btnAltPreco, &QPushButton::clicked, this, &TFormMenu::btnAltPrecoClick);

    auto* coluna = new QWidget(tab);
    coluna->setObjectName(S("PanelBotoes"));
    auto* vc = new QVBoxLayout(coluna);
    btnFormasPagto = botao(coluna, "btnFormasPagto", S("Formas de pagto"));
    btnAliquotas = botao(coluna, "btnAliquotas", S("Alíquotas"));
    btnUsuarios = botao(coluna, "btnUsuarios", S("Usuários"));
    btnDescontinuidade = botao(coluna, "btnDescontinuidade", S("Descontinuidade Encerrante"));
    btnAutomacao = botao(coluna, "btnAutomacao", S("Automação"));
    for (QPushButton* b : {btnFormasPagto, btnAliquotas, btnUsuarios, btnDescontinuidade, btnAutomacao})
        vc->addWidget(b);
    vc->addStretch();
    connect(btnDescontinuidade, &QPushButton::clicked, this,
            [this] { protegido([this] { kv::posto::AbrirManutencaoBombas(this); }); });

    pcMenu = new QStackedWidget(tab);
    pcMenu->setObjectName(S("pcMenu"));
    TabInicio = pagina("TabInicio");
    auto* li = new QVBoxLayout(TabInicio);
    auto* escolha = new QLabel(S("Escolha uma Opção"), TabInicio);
    escolha->setAlignment(Qt::AlignCenter);
    li->addWidget(escolha);

    TabConfigura = pagina("TabConfigura");
    auto* lc = new QVBoxLayout(TabConfigura);
    pcConfigura = new QTabWidget(TabConfigura);
    pcConfigura->setObjectName(S("pcConfigura"));
    pcConfigura->addTab(paginaParametros(), S("Parametros"));
    pcConfigura->addTab(paginaBalanca(), S("Etq. Balança"));
    lc->addWidget(pcConfigura, 1);
    // The button sits below both tabs, and its handler saves the fields of the parameters page and
    // of the scale label page together.
    BtnSalvaParametros = botao(TabConfigura, "BtnSalvaParametros", S("Salvar"));
    lc->addWidget(BtnSalvaParametros, 0, Qt::AlignRight);
    connect(BtnSalvaParametros, &QPushButton::clicked, this, [this] { protegido([this] { BtnSalvaParametrosClick(); }); });

    TabTef = paginaTef();
    TabUsuarios = paginaUsuarios();
    TabCarteira = paginaCarteira();
    TabMail = paginaMail();
    // TabInicio goes in first, which makes it the page the stack shows until another is chosen.
    for (QWidget* p : {TabInicio, TabConfigura, TabTef, TabUsuarios, TabCarteira, TabMail})
        pcMenu->addWidget(p);

    h->addWidget(barra);
    h->addWidget(coluna);
    h->addWidget(pcMenu, 1);
    return tab;
}

// Returns the scroll area and not the page inside it, since the area is what goes into the tab.
// Its switches are generated from the key catalogue; the other fields are laid out by hand.
QWidget* TFormMenu::paginaParametros()
{
    ScrollParametros = new QScrollArea;
    ScrollParametros->setObjectName(S("ScrollParametros"));
    ScrollParametros->setWidgetResizable(true);
    auto* conteudo = pagina("TabParametros");
    auto* v = new QVBoxLayout(conteudo);

    v->addWidget(cabecalho(conteudo, S("Empresa e Impressão")));
    auto* f1 = new QFormLayout;
    cbxRamo = new QComboBox(conteudo);
    cbxRamo->setObjectName(S("cbxRamo"));
    // The order is stored: ATIVIDADE is the position plus one, so Posto, second in the list, is 2.
    // New entries belong at the end.
    cbxRamo->addItems({S("Comércio"), S("Posto"), S("Restaurante"), S("Oficina de Serviços"), S("Farmácia")});
    f1->addRow(S("Ramo da Empresa"), cbxRamo);
    cbxPaginacao = new QComboBox(conteudo);
    cbxPaginacao->setObjectName(S("cbxPaginacao"));
    f1->addRow(S("Página de Código"), cbxPaginacao);
    v->addLayout(f1);
    // Written at once on every choice (a choice of the same item included).
    connect(cbxRamo, &QComboBox::activated, this, [this](int i) {
        // Stores position i as i + 1, so Farmácia at 4 becomes 5; carregarMenu() subtracts the one
        // again. The activated signal comes from the user, so setting the index on loading does
        // not write.
        protegido([&] { params().GravarInteiro(kConfig, S("ATIVIDADE"), i + 1); });
    });

    v->addWidget(cabecalho(conteudo, S("Vias e Tempos")));
    auto* f2 = new QFormLayout;
    EditTempo = campo(f2, conteudo, "EditTempo", S("Tempo"));
    // The mask fixes two digits between colons; the text is saved with the colons in it.
    EditTempo->setInputMask(S("99:99:99"));
    EditVias = campo(f2, conteudo, "EditVias", S("Vias de Vale"));
    EditViasCarteira = campo(f2, conteudo, "EditViasCarteira", S("Vias de Carteira"));
    EditViasCartao = campo(f2, conteudo, "EditViasCartao", S("Vias de Cartão"));
    EditViasCupom = campo(f2, conteudo, "EditViasCupom", S("Vias de Cupom"));
    EditIntVias = campo(f2, conteudo, "EditIntVias", S("Intervalo Entre Vias"));
    EditIntervalo = campo(f2, conteudo, "EditIntervalo", S("Intervalo Após Cupom"));
    EditDesconto = campo(f2, conteudo, "EditDesconto", S("% Desc. Automático"));
    EditValorCupom = campo(f2, conteudo, "EditValorCupom", S("Valor do Cupom"));
    v->addLayout(f2);

    v->addWidget(cabecalho(conteudo, S("Opções")));
    auto* g = new QGridLayout;
    int n = 0;
    // Takes from the catalogue the switches of CONFIG that have a caption, so a new key of that
    // kind appears here by itself. NAOLERETQ is left out because paginaBalanca() makes its box.
    for (const kv::config::TChave& c : TArquivoEstacao::Chaves(Arquivo::Params)) {
        if (c.tipo != kv::config::Tipo::Chave || !c.legenda || QLatin1String(c.secao) != QLatin1String("CONFIG") ||
            QLatin1String(c.nome) == QLatin1String("NAOLERETQ"))
            continue;
        // Two per row: the sixth switch has n = 5 and lands in row 2, column 1. Skipped keys do
        // not raise n, so they leave no gaps.
        g->addWidget(caixaChave(conteudo, int(Arquivo::Params), c.secao, c.nome, S(c.legenda)), n / 2, n % 2);
        ++n;
    }
    v->addLayout(g);
    v->addStretch();
    ScrollParametros->setWidget(conteudo);
    return ScrollParametros;
}

// The switch and the combo box here write on a click; the positions below wait for the Salvar
// button under the tabs.
QWidget* TFormMenu::paginaBalanca()
{
    QWidget* p = pagina("TabBalanca");
    auto* v = new QVBoxLayout(p);
    v->addWidget(cabecalho(p, S("Etiqueta de Balança")));
    v->addWidget(caixaChave(p, int(Arquivo::Params), "CONFIG", "NAOLERETQ", S("Não Usar Etiqueta")));
    auto* f = new QFormLayout;
    cbxTipoBarra = new QComboBox(p);
    cbxTipoBarra->setObjectName(S("cbxTipoBarra"));
    // The first letter is what gets stored, P or T, so the captions must keep different initials.
    // carregarMenu() looks for the P.
    cbxTipoBarra->addItems({S("PESO"), S("TOTAL")});
    f->addRow(S("Calculo por"), cbxTipoBarra);
    connect(cbxTipoBarra, &QComboBox::activated, this, [this](int) {
        protegido([this] { params().GravarTexto(kConfig, S("TIPOBARRA"), cbxTipoBarra->currentText().left(1)); });
    });
    EditPosICodigo = campo(f, p, "EditPosICodigo", S("Início Produto"));
    EditPosFCodigo = campo(f, p, "EditPosFCodigo", S("Final Produto"));
    EditPosIPeso = campo(f, p, "EditPosIPeso", S("Inicial Valor"));
    EditPosFPeso = campo(f, p, "EditPosFPeso", S("Final Valor"));
    EditDecimalPeso = campo(f, p, "EditDecimalPeso", S("Casas decimais"));
    v->addLayout(f);
    v->addStretch();
    return p;
}

QWidget* TFormMenu::paginaTef()
{
    QWidget* p = pagina("TabTef");
    auto* v = new QVBoxLayout(p);
    v->addWidget(cabecalho(p, S("Tipo do TEF")));
    auto* g = new QGridLayout;
    int n = 0;
    // The switches of section TEF, five per row: the eighth has n = 7 and lands in row 1, column
    // 2.
    for (const kv::config::TChave& c : TArquivoEstacao::Chaves(Arquivo::TEF)) {
        if (c.tipo != kv::config::Tipo::Chave || QLatin1String(c.secao) != QLatin1String("TEF"))
            continue;
        g->addWidget(caixaChave(p, int(Arquivo::TEF), c.secao, c.nome, S(c.legenda)), n / 5, n % 5);
        ++n;
    }
    v->addLayout(g);

    v->addWidget(cabecalho(p, S("Parâmetros do TEF")));
    auto* f = new QFormLayout;
    EditLojaTef = campo(f, p, "EditLojaTef", S("Código Loja"));
    EditServidorTef = campo(f, p, "EditServidorTef", S("Servidor/IP"));
    EditTerminalTef = campo(f, p, "EditTerminalTef", S("Terminal ou PDC"));
    EditCanalTef = campo(f, p, "EditCanalTef", S("Número Canal"));
    rgModoTef = new QGroupBox(S("Modo PINTEF"), p);
    rgModoTef->setObjectName(S("rgModoTef"));
    grupoModoTef = new QButtonGroup(rgModoTef);
    auto* hm = new QHBoxLayout(rgModoTef);
    for (const QString& t : {S("Desenvolvimento"), S("Produção")}) {
        auto* r = new QRadioButton(t, rgModoTef);
        // The id is the number of buttons already in the group, taken before this one joins: 0 for
        // Desenvolvimento, 1 for Produção. Those ids are the values of MODO_TEF, so the order of
        // the captions matters.
        grupoModoTef->addButton(r, grupoModoTef->buttons().size());
        hm->addWidget(r);
    }
    f->addRow(rgModoTef);
    EditOperadorTef = campo(f, p, "EditOperadorTef", S("Operador"));
    EditSleepTef = campo(f, p, "EditSleepTef", S("Espera Sleep"));
    EditCaminhoTef = campo(f, p, "EditCaminhoTef", S("Caminho Req/Resp"));
    EditGPTefDial = campo(f, p, "EditGPTefDial", S("GP TEF Dial"));
    // This key lies in CONFIG and not in TEF, so the loop above does not pick it up. Unlike the
    // fields around it, it is written on the click.
    f->addRow(caixaChave(p, int(Arquivo::TEF), "CONFIG", "AtivaGPAuto", S("Auto Ativa GP")));
    EditEsperaSTS = campo(f, p, "EditEsperaSTS", S("Espera STS"));
    EditPortaPinPad = campo(f, p, "EditPortaPinPad", S("Porta PinPad"));
    EditTextoPinPad = campo(f, p, "EditTextoPinPad", S("Texto PinPad"));
    v->addLayout(f);

    auto* hb = new QHBoxLayout;
    btnAdmTef = botao(p, "btnAdmTef", S("Administração TEF"));
    btnCadBandeiras = botao(p, "btnCadBandeiras", S("Cadastrar Bandeiras"));
    BtnSalvarTef = botao(p, "BtnSalvarTef", S("Salvar"));
    hb->addWidget(btnAdmTef);
    hb->addWidget(btnCadBandeiras);
    hb->addStretch();
    hb->addWidget(BtnSalvarTef);
    v->addLayout(hb);
    v->addStretch();
    connect(BtnSalvarTef, &QPushButton::clicked, this, [this] { protegido([this] { BtnSalvarTefClick(); }); });
    connect(btnAdmTef, &QPushButton::clicked, this, [this] { protegido([this] { btnAdmTefClick(); }); });
    // The store is built at the click and inside protegido(), so a missing database gives a
    // message then instead of stopping the construction of the menu.
    connect(btnCadBandeiras, &QPushButton::clicked, this, [this] { protegido([this] { abrir(new TFormCadBandeiras(TBandeiraStore(loja()), this)); }); });
    return p;
}

// Each button opens its own dialog through abrir(). The stores and permissions are fetched at the
// click, so the page can be built without a database and complains only when one is needed.
QWidget* TFormMenu::paginaUsuarios()
{
    QWidget* p = pagina("TabUsuarios");
    auto* v = new QVBoxLayout(p);
    v->addWidget(cabecalho(p, S("Usuários")));
    btnPerfil = botao(p, "btnPerfil", S("PERFIL"));
    btnFuncoes = botao(p, "btnFuncoes", S("FUNÇÕES"));
    btnCadUsuarios = botao(p, "btnCadUsuarios", S("USUÁRIOS"));
    btnTeclas = botao(p, "btnTeclas", S("TECLAS"));
    for (QPushButton* b : {btnPerfil, btnFuncoes, btnCadUsuarios, btnTeclas})
        v->addWidget(b);
    v->addStretch();
    connect(btnPerfil, &QPushButton::clicked, this, [this] { protegido([this] { abrir(new TFormCadPerfil(TPerfilStore(loja()), this)); }); });
    connect(btnFuncoes, &QPushButton::clicked, this,
            [this] { protegido([this] { abrir(new TFormSeguranca(permissoes(), TPerfilStore(loja()), this)); }); });
    connect(btnCadUsuarios, &QPushButton::clicked, this,
            [this] { protegido([this] { abrir(new TFormCadUsuario(TUsuarioStore(loja()), TPerfilStore(loja()), this)); }); });
    connect(btnTeclas, &QPushButton::clicked, this, [this] { protegido([this] { abrir(new TFormTeclaAtalho(permissoes(), FPerfil, this)); }); });
    return p;
}

QWidget* TFormMenu::paginaCarteira()
{
    QWidget* p = pagina("TabCarteira");
    auto* v = new QVBoxLayout(p);
    v->addWidget(cabecalho(p, S("Habilitação de Carteiras")));
    v->addWidget(caixaChave(p, int(Arquivo::Params), "CARTEIRA", "ATIVO", S("Ativar")));
    pcCarteira = new QTabWidget(p);
    pcCarteira->setObjectName(S("pcCarteira"));

    QWidget* shipay = pagina("TabShipay");
    auto* vs = new QVBoxLayout(shipay);
    vs->addWidget(cabecalho(shipay, S("Shipay")));
    auto* fs = new QFormLayout;
    EditNomePDV = campo(fs, shipay, "EditNomePDV", S("Nome do PDV"));
    EditShiCliToken = campo(fs, shipay, "EditShiCliToken", S("Shipay Client Token"));
    // Hides the token on the screen only; text() still returns it in clear for saving.
    EditShiCliToken->setEchoMode(QLineEdit::Password);
    vs->addLayout(fs);
    // This runs while the form is being constructed, outside protegido(), so an exception from
    // loja() would leave the constructor. The block also reads valores when no folder is given, so
    // it relies on Pronta() for both.
    if (servicos_.estacao.Pronta()) {
        CadastroCarteira = new TCadastroCarteira(loja(),
                                                 TConfigGateway::Ler(servicos_.pasta.isEmpty() ? servicos_.estacao.valores->vCaminho
                                                                                               : servicos_.pasta),
                                                 EditNomePDV, EditShiCliToken, shipay);
        vs->addWidget(CadastroCarteira, 1);
    }
    vs->addStretch();

    QWidget* pix = pagina("TabPixDireto");
    auto* vp = new QVBoxLayout(pix);
    vp->addWidget(cabecalho(pix, S("Pix Direto")));
    auto* fp = new QFormLayout;
    auto* hc = new QHBoxLayout;
    EditCertPix = new QLineEdit(pix);
    EditCertPix->setObjectName(S("EditCertPix"));
    btnBuscaCert = botao(pix, "btnBuscaCert", S("..."));
    hc->addWidget(EditCertPix, 1);
    hc->addWidget(btnBuscaCert);
    fp->addRow(S("Caminho Certificado:"), hc);
    auto* hk = new QHBoxLayout;
    EditSenhaCertPix = new QLineEdit(pix);
    EditSenhaCertPix->setObjectName(S("EditSenhaCertPix"));
    EditSenhaCertPix->setEchoMode(QLineEdit::Password);
    btnBuscaChave = botao(pix, "btnBuscaChave", S("..."));
    hk->addWidget(EditSenhaCertPix, 1);
    hk->addWidget(btnBuscaChave);
    fp->addRow(S("Senha Certificado:"), hk);
    rgCertTipo = new QGroupBox(S("Tipo Certificado BB"), pix);
    rgCertTipo->setObjectName(S("rgCertTipo"));
    grupoCertTipo = new QButtonGroup(rgCertTipo);
    auto* hr = new QHBoxLayout(rgCertTipo);
    // The ids follow the order as in the TEF mode: 0 for PFX, 1 for Chave/Certificado, stored as
    // CERTTIPO.
    for (const QString& t : {S("PFX"), S("Chave/Certificado")}) {
        auto* r = new QRadioButton(t, rgCertTipo);
        grupoCertTipo->addButton(r, grupoCertTipo->buttons().size());
        hr->addWidget(r);
    }
    fp->addRow(rgCertTipo);
    vp->addLayout(fp);
    vp->addStretch();
    // Lets the user pick a file and puts its path into alvo. A cancelled choice gives an empty
    // path and leaves the field as it was; without a picker the buttons do nothing.
    const auto buscar = [this](QLineEdit* alvo, const QString& filtro) {
        if (!servicos_.escolherArquivo)
            return;
        const QString a = servicos_.escolherArquivo(this, windowTitle(), filtro);
        if (!a.isEmpty())
            alvo->setText(a);
    };
    // buscar is captured by value because the local lambda is gone once this method returns, long
    // before the click.
    connect(btnBuscaCert, &QPushButton::clicked, this,
            [this, buscar] { buscar(EditCertPix, S("Arquivos pem (*.pem);;Arquivos cer (*.cer)")); });
    // In key/certificate mode the password field holds the key file.
    connect(btnBuscaChave, &QPushButton::clicked, this,
            [this, buscar] { buscar(EditSenhaCertPix, S("Arquivos key (*.key);;Arquivos cer (*.cer)")); });

    // The store's PicPay addresses (plain: addresses, not secrets).
    QWidget* picpay = pagina("TabPicPay");
    auto* vpp = new QVBoxLayout(picpay);
    vpp->addWidget(cabecalho(picpay, S("PicPay")));
    auto* fpp = new QFormLayout;
    EditUrlCallbackPicPay = campo(fpp, picpay, "EditUrlCallbackPicPay", S("URL de Notificação"));
    EditUrlRetornoPicPay = campo(fpp, picpay, "EditUrlRetornoPicPay", S("URL de Retorno"));
    vpp->addLayout(fpp);
    vpp->addStretch();

    pcCarteira->addTab(shipay, S("Shipay"));
    pcCarteira->addTab(pix, S("Pix Direto"));
    pcCarteira->addTab(picpay, S("PicPay"));
    v->addWidget(pcCarteira, 1);
    // One button for the three tabs: it writes the fields of each of them, whichever is in front.
    // The Ativar switch above them has already been written by its own click.
    BtnSalvarCarteiras = botao(p, "BtnSalvarCarteiras", S("Salvar"));
    v->addWidget(BtnSalvarCarteiras, 0, Qt::AlignRight);
    connect(BtnSalvarCarteiras, &QPushButton::clicked, this, [this] { protegido([this] { BtnSalvarCarteirasClick(); }); });
    return p;
}

// Ativar is stored on the click, while the two address fields wait for Salvar.
QWidget* TFormMenu::paginaMail()
{
    QWidget* p = pagina("TabMail");
    auto* v = new QVBoxLayout(p);
    v->addWidget(cabecalho(p, S("Habilitar Envio de Email com Fechamento do Caixa")));
    v->addWidget(caixaChave(p, int(Arquivo::Params), "EMAIL", "ATIVO", S("Ativar")));
    auto* f = new QFormLayout;
    EditMailP = campo(f, p, "EditMailP", S("Email Principal"));
    EditMailC = campo(f, p, "EditMailC", S("Cópias Para"));
    v->addLayout(f);
    BtnSalvarEmail = botao(p, "BtnSalvarEmail", S("Salvar"));
    v->addWidget(BtnSalvarEmail, 0, Qt::AlignRight);
    v->addStretch();
    connect(BtnSalvarEmail, &QPushButton::clicked, this, [this] { protegido([this] { BtnSalvarEmailClick(); }); });
    return p;
}

// Builds the till screen: buttons on the left, a stack of pages on the right. This class supplies
// the widgets and their colours; what the buttons do and what the grids hold comes from the
// IFaceCaixa handlers.
QWidget* TFormMenu::criarCaixa()
{
    QWidget* tab = pagina("TabCaixa");
    auto* h = new QHBoxLayout(tab);

    PanelCaixa = new QWidget(tab);
    PanelCaixa->setObjectName(S("PanelCaixa"));
    PanelCaixa->setAutoFillBackground(true);
    auto* vb = new QVBoxLayout(PanelCaixa);
    btnVendas = botao(PanelCaixa, "btnVendas", S("Vendas"));
    btnTEncerrante = botao(PanelCaixa, "btnTEncerrante", S("Encerrantes"));
    btnFechaTurno = botao(PanelCaixa, "btnFechaTurno", S("Fechar Turno"));
    btnTanques = botao(PanelCaixa, "btnTanques", S("Leitura Tanques"));
    btnBuscaNotas = botao(PanelCaixa, "btnBuscaNotas", S("Consulta NFCE"));
    btnSangria = botao(PanelCaixa, "btnSangria", S("Sangria"));
    btnCaixaFisico = botao(PanelCaixa, "btnCaixaFisico", S("Caixa Físico"));
    btnRelDet = botao(PanelCaixa, "btnRelDet", S("Relatório Detalhado"));
    for (QPushButton* b : {btnVendas, btnTEncerrante, btnFechaTurno, btnTanques, btnBuscaNotas, btnSangria, btnCaixaFisico, btnRelDet})
        vb->addWidget(b);
    vb->addStretch();

    pcCaixa = new QStackedWidget(tab);
    pcCaixa->setObjectName(S("pcCaixa"));
    TabVendas = pagina("TabVendas");
    auto* lv = new QVBoxLayout(TabVendas);
    Memo1 = new QPlainTextEdit(TabVendas);
    Memo1->setObjectName(S("Memo1"));
    Memo1->setReadOnly(true);
    // A fixed-width font without line wrapping keeps text aligned in columns by spaces.
    Memo1->setFont(QFont(S("Courier New"), 10));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    lv->addWidget(Memo1);
    GridVendas = grade(TabVendas, "GridVendas");
    // Hidden at the start, so the page opens with the text memo alone.
    GridVendas->hide();
    lv->addWidget(GridVendas);

    TabEncerrante = pagina("TabEncerrante");
    auto* le = new QVBoxLayout(TabEncerrante);
    GridEncerrante = grade(TabEncerrante, "GridEncerrante");
    le->addWidget(GridEncerrante, 1);
    PanelEncerrante = new QWidget(TabEncerrante);
    PanelEncerrante->setObjectName(S("PanelEncerrante"));
    PanelEncerrante->setAutoFillBackground(true);
    auto* he = new QHBoxLayout(PanelEncerrante);
    btnEncerranteAnt = botao(PanelEncerrante, "btnEncerranteAnt", S("Ler Inicial"));
    btnEncerrante = botao(PanelEncerrante, "btnEncerrante", S("Captar Final"));
    btnSugestaoENCERRANTE = botao(PanelEncerrante, "btnSugestaoENCERRANTE", S("Sugerir Final"));
    btnImprimirENC = botao(PanelEncerrante, "btnImprimirENC", S("Imprimir"));
    for (QPushButton* b : {btnEncerranteAnt, btnEncerrante, btnSugestaoENCERRANTE, btnImprimirENC})
        he->addWidget(b);
    le->addWidget(PanelEncerrante);

    TabTanques = pagina("TabTanques");
    auto* lt = new QVBoxLayout(TabTanques);
    GridTanques = grade(TabTanques, "GridTanques");
    lt->addWidget(GridTanques);

    TabCaixaFisico = pagina("TabCaixaFisico");
    auto* lf = new QVBoxLayout(TabCaixaFisico);
    GridCaixaFisico = grade(TabCaixaFisico, "GridCaixaFisico");
    GridCaixaFisico->hide();
    lf->addWidget(GridCaixaFisico, 1);
    PanelCaixaFisico = new QWidget(TabCaixaFisico);
    PanelCaixaFisico->setObjectName(S("PanelCaixaFisico"));
    PanelCaixaFisico->setAutoFillBackground(true);
    auto* hf = new QHBoxLayout(PanelCaixaFisico);
    btnSalvaCaixaFisico = botao(PanelCaixaFisico, "btnSalvaCaixaFisico", S("Salvar"));
    hf->addStretch();
    hf->addWidget(btnSalvaCaixaFisico);
    lf->addWidget(PanelCaixaFisico);
    lf->addStretch();

    for (QWidget* p : {TabVendas, TabEncerrante, TabTanques, TabCaixaFisico})
        pcCaixa->addWidget(p);

    // Ties a button to a member function of IFaceCaixa. face_ is looked at when the button is
    // clicked, in face(), and not here, so the screen can be built without one.
    const auto ligar = [this](QPushButton* b, void (IFaceCaixa::*handler)(TFormMenu&)) {
        connect(b, &QPushButton::clicked, this, [this, handler] { face(handler); });
    };
    ligar(btnVendas, &IFaceCaixa::btnVendasClick);
    ligar(btnTEncerrante, &IFaceCaixa::btnTEncerranteClick);
    ligar(btnFechaTurno, &IFaceCaixa::btnFechaTurnoClick);
    ligar(btnTanques, &IFaceCaixa::btnTanquesClick);
    ligar(btnBuscaNotas, &IFaceCaixa::btnBuscaNotasClick);
    ligar(btnSangria, &IFaceCaixa::btnSangriaClick);
    ligar(btnCaixaFisico, &IFaceCaixa::btnCaixaFisicoClick);
    ligar(btnRelDet, &IFaceCaixa::btnRelDetClick);
    ligar(btnEncerranteAnt, &IFaceCaixa::btnEncerranteAntClick);
    ligar(btnEncerrante, &IFaceCaixa::btnEncerranteClick);
    ligar(btnSugestaoENCERRANTE, &IFaceCaixa::btnSugestaoENCERRANTEClick);
    ligar(btnImprimirENC, &IFaceCaixa::btnImprimirENCClick);
    ligar(btnSalvaCaixaFisico, &IFaceCaixa::btnSalvaCaixaFisicoClick);

    h->addWidget(PanelCaixa);
    h->addWidget(pcCaixa, 1);
    return tab;
}

// Calls the handler on face_ with this form as its argument, so it can work on the widgets. With
// no face_ the operator gets a message; an exception from the handler is shown by protegido().
void TFormMenu::face(void (IFaceCaixa::*handler)(TFormMenu&))
{
    if (!face_) {
        TExec::ShowMess(S("Função não disponível nesta versão do sistema."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    // Bound before the call: GCC's sanitizer build warns on a member-function
    // pointer reached through the lambda's reference capture.
    protegido(std::bind(handler, face_, std::ref(*this)));
}

// Takes ownership of f, shows it modally and deletes it on return. Without that, each opened
// dialog would stay a child of the menu until the menu closes. f must come from new and must not
// delete itself on closing, or it would be freed twice.
void TFormMenu::abrir(QDialog* f)
{
    std::unique_ptr<QDialog> dono(f);
    protegido([&] { kv::execModal(f); });
}

// Sets both stacks, since the till screen may be the one in front. pagina must be one of the pages
// criarMenu() added to pcMenu.
void TFormMenu::mostrarMenu(QWidget* pagina)
{
    PageControl1->setCurrentWidget(TabMenu);
    pcMenu->setCurrentWidget(pagina);
}

// ---- showing ---------------------------------------------------------------------

void TFormMenu::FormShow()
{
    // Counterpart of the call in done(): 0 while this form is up, 20000 when it ends, both under
    // the same two conditions.
    if (servicos_.autoCF && servicos_.timerAbastec)
        servicos_.timerAbastec(0);
    if (vOperacao == QLatin1String("M")) {
        protegido([this] { carregarMenu(); });
    } else if (vOperacao == QLatin1String("C")) {
        protegido([this] { mostrarCaixa(); });
    }
    TFormPadrao::FormShow();
}

// Brings the menu back to its start page and fills every settings page from the files. It runs on
// each showing with "M", so edits that were not saved are lost there.
void TFormMenu::carregarMenu()
{
    LabelTitulo->setText(S("Menu"));
    setWindowTitle(S("Menu"));
    PageControl1->setCurrentWidget(TabMenu);
    pcMenu->setCurrentWidget(TabInicio);
    ScrollParametros->verticalScrollBar()->setValue(0);
    // Without station values the base colour is empty, and the headings get an empty style, which
    // also removes a colour set earlier.
    const QString base = servicos_.estacao.valores ? CorHtml(servicos_.estacao.valores->vCorBase) : QString();
    for (QLabel* l : Cabecalhos)
        l->setStyleSheet(base.isEmpty() ? QString() : S("background-color: %1;").arg(base));

    // The file objects outlive one showing, so they are reread; otherwise the fields could show
    // values from before a change made elsewhere.
    params().Recarregar();
    tef().Recarregar();
    TArquivoEstacao& t = tef();
    TArquivoEstacao& p = params();

    // Every switch as the file holds it.
    for (QCheckBox* c : chaves_) {
        TArquivoEstacao& f = Arquivo(c->property("arquivo").toInt()) == Arquivo::Params ? p : t;
        c->setChecked(f.Ligado(c->property("secao").toString(), c->property("chave").toString()));
    }

    EditLojaTef->setText(t.Texto(kConfig, S("LOJA_TEF")));
    EditServidorTef->setText(t.Texto(kConfig, S("SERVIDOR_TEF")));
    EditTerminalTef->setText(t.Texto(kConfig, S("TERMINAL_TEF")));
    EditCanalTef->setText(t.Texto(kConfig, S("CANAL_TEF")));
    bool ok = false;
    const int modo = t.Texto(kConfig, S("MODO_TEF")).trimmed().toInt(&ok);
    // A text that is not a number selects mode 0. A number with no button, such as 7, gives null
    // and leaves the previous choice.
    if (QAbstractButton* r = grupoModoTef->button(ok ? modo : 0))
        r->setChecked(true);
    EditOperadorTef->setText(t.Texto(kConfig, S("OPERADOR_TEF")));
    EditSleepTef->setText(t.Texto(kConfig, S("SLEEP_TEF")));
    EditCaminhoTef->setText(t.Texto(kConfig, S("CAMINHO_TEF")));
    EditGPTefDial->setText(t.Texto(kConfig, S("GP_TEFDIAL")));
    EditEsperaSTS->setText(t.Texto(kConfig, S("ESPERASTS_TEF")));
    EditPortaPinPad->setText(t.Texto(kConfig, S("PORTAPINPAD")));
    EditTextoPinPad->setText(t.Texto(kConfig, S("TEXTOPINPAD")));

    // Turns the stored number back into a position: 2 gives 1, Posto; 0 gives -1, no selection; 9
    // would give 8 and is held at 4, the last entry.
    cbxRamo->setCurrentIndex(std::clamp(p.Inteiro(kConfig, S("ATIVIDADE")) - 1, -1, cbxRamo->count() - 1));
    // The list is filled on each load, so it is emptied first or the entries would pile up.
    // PAGINACAO is the position itself, without the offset of ATIVIDADE.
    cbxPaginacao->clear();
    cbxPaginacao->addItems(paginasCodigo());
    cbxPaginacao->setCurrentIndex(std::clamp(p.Inteiro(kConfig, S("PAGINACAO")), -1, cbxPaginacao->count() - 1));

    EditNomePDV->setText(p.Texto(kCarteira, S("NOMEPDV")));
    // A secret stored in clear by an older version is shown as it is, so
    // the next "Salvar" stores it enciphered.
    const auto segredo = [&p](const char* chave) {
        bool ilegivel = false;
        const QString v = p.Segredo(kCarteira, S(chave), &ilegivel);
        return ilegivel ? p.Texto(kCarteira, S(chave)) : v;
    };
    // Both secrets go through the helper above, which falls back to the raw text when the stored
    // value cannot be deciphered.
    EditShiCliToken->setText(segredo("SHICLITOKEN"));
    EditCertPix->setText(p.Texto(kCarteira, S("CERTPIX")));
    EditSenhaCertPix->setText(segredo("SCERTPIX"));
    // The certificate type is offered for provider type 1 alone, and an unset callback hides it
    // too. The hidden group keeps its choice, and BtnSalvarCarteirasClick() still writes it.
    rgCertTipo->setVisible(servicos_.tipoPSP && servicos_.tipoPSP() == 1);
    if (QAbstractButton* r = grupoCertTipo->button(p.Inteiro(kCarteira, S("CERTTIPO"))))
        r->setChecked(true);
    EditUrlCallbackPicPay->setText(p.Texto(kCarteira, S("URLCALLBACKPICPAY")));
    EditUrlRetornoPicPay->setText(p.Texto(kCarteira, S("URLRETORNOPICPAY")));

    EditMailP->setText(p.Texto(kEmail, S("MAILP")));
    EditMailC->setText(p.Texto(kEmail, S("MAILC")));

    EditTempo->setText(p.Texto(kConfig, S("TEMPO")));
    EditVias->setText(p.Texto(kConfig, S("VIAS")));
    EditViasCarteira->setText(p.Texto(kConfig, S("VIASCARTEIRA")));
    EditViasCartao->setText(p.Texto(kConfig, S("VIASCARTAO")));
    EditViasCupom->setText(p.Texto(kConfig, S("VIASCUPOM")));
    EditIntVias->setText(p.Texto(kConfig, S("INTVIAS")));
    EditIntervalo->setText(p.Texto(kConfig, S("INTERVALO")));
    // Anything but "P" selects TOTAL, an empty value included.
    cbxTipoBarra->setCurrentIndex(p.Texto(kConfig, S("TIPOBARRA")) == QLatin1String("P") ? 0 : 1);
    EditPosICodigo->setText(QString::number(p.Inteiro(kConfig, S("POSI_CODIGO"))));
    EditPosFCodigo->setText(QString::number(p.Inteiro(kConfig, S("POSF_CODIGO"))));
    EditPosIPeso->setText(QString::number(p.Inteiro(kConfig, S("POSI_PESO"))));
    EditPosFPeso->setText(QString::number(p.Inteiro(kConfig, S("POSF_PESO"))));
    EditDecimalPeso->setText(QString::number(p.Inteiro(kConfig, S("DECIMAL_PESO"))));
    // Shown in the format strToFloatBrDef() reads back on saving; the two conversions have to
    // match or a value would change on each save.
    EditDesconto->setText(kv::floatToStrBr(p.Decimal(kConfig, S("DESCONTO"))));
    EditValorCupom->setText(kv::floatToStrBr(p.Decimal(kConfig, S("VALORCUPOM"))));

    // Activity 2 is the one mostrarCaixa() treats as posto.
    btnAltPreco->setVisible(servicos_.tipoAtividade == 2);
}

// Prepares the till screen and then lets face_ fill it. The page, the title and the colours are
// set before Conferir(), which gets a form that is already laid out; with no face_ the screen
// stays empty.
void TFormMenu::mostrarCaixa()
{
    // Without the services object the number is 0, and the title then reads "Nº 0".
    const int caixa = servicos_.estacao.servicos ? servicos_.estacao.servicos->GetCaixaAberto(vIDUsuario) : 0;
    const QString titulo = S("Conferência do Caixa Nº ") + QString::number(caixa);
    LabelTitulo->setText(titulo);
    setWindowTitle(titulo);
    PageControl1->setCurrentWidget(TabCaixa);
    pcCaixa->setCurrentWidget(TabVendas);
    AplicarCoresCaixa();
    const bool posto = servicos_.tipoAtividade == 2;
    btnTEncerrante->setVisible(posto);
    btnTanques->setVisible(posto);
    if (face_)
        face_->Conferir(*this);
}

// Colours the three panels and the selection of the four grids from the station's values. A
// missing colour clears the style instead of leaving an old one.
void TFormMenu::AplicarCoresCaixa()
{
    const TValoresEstacao* v = servicos_.estacao.valores;
    const QString base = v ? CorHtml(v->vCorBase) : QString();
    const QString texto = v ? CorHtml(v->vCorTexto) : QString();
    // The selector names the panel, so the colour stays on it; a plain background rule would also
    // be inherited by the buttons inside.
    for (QWidget* w : {PanelCaixa, PanelEncerrante, PanelCaixaFisico})
        w->setStyleSheet(base.isEmpty() ? QString() : S("QWidget#%1 { background-color: %2; }").arg(w->objectName(), base));
    // Built from the parts that exist: with a base colour but no text colour, the selection gets a
    // background and keeps its default text.
    QString selecao;
    if (!base.isEmpty())
        selecao += S("selection-background-color: %1;").arg(base);
    if (!texto.isEmpty())
        selecao += S("selection-color: %1;").arg(texto);
    for (QTableView* g : {GridVendas, GridEncerrante, GridTanques, GridCaixaFisico})
        g->setStyleSheet(selecao.isEmpty() ? QString() : S("QTableView { %1 }").arg(selecao));
}

// Removes points and commas alike, so "1.234,56" becomes "123456". The decimal places merge into
// the number: the caller gets digits, not the amount.
QString TFormMenu::RemoverSeparadores(const QString& texto)
{
    QString t = texto;
    t.remove(QLatin1Char('.'));
    t.remove(QLatin1Char(','));
    return t;
}

// ---- saving ----------------------------------------------------------------------

void TFormMenu::BtnSalvaParametrosClick()
{
    TArquivoEstacao& p = params();
    // Rereads the file so that the log entry below gives the values really stored before this
    // save, not those from when the menu was opened.
    p.Recarregar();
    TServicosLoja* servicos = servicos_.estacao.servicos;
    if (servicos)
        servicos->Log(S("CONFIGURAÇÃO MODIFICADA DE: TEMPO=") + p.Texto(kConfig, S("TEMPO")) + S(", VIAS=") +
                    p.Texto(kConfig, S("VIAS")),
                0, servicos_.nomeUsuario, servicos_.idUsuario);
    p.GravarTexto(kConfig, S("TEMPO"), EditTempo->text());
    p.GravarTexto(kConfig, S("VIAS"), EditVias->text());
    p.GravarTexto(kConfig, S("VIASCARTEIRA"), EditViasCarteira->text());
    p.GravarTexto(kConfig, S("VIASCARTAO"), EditViasCartao->text());
    p.GravarTexto(kConfig, S("VIASCUPOM"), EditViasCupom->text());
    // With nothing selected the index is -1, which is stored as 0, pcNone.
    p.GravarInteiro(kConfig, S("PAGINACAO"), std::max(0, cbxPaginacao->currentIndex()));
    p.GravarTexto(kConfig, S("INTVIAS"), EditIntVias->text());
    p.GravarTexto(kConfig, S("INTERVALO"), EditIntervalo->text());
    p.GravarInteiro(kConfig, S("POSI_CODIGO"), inteiroOuZero(EditPosICodigo));
    p.GravarInteiro(kConfig, S("POSF_CODIGO"), inteiroOuZero(EditPosFCodigo));
    p.GravarInteiro(kConfig, S("POSI_PESO"), inteiroOuZero(EditPosIPeso));
    p.GravarInteiro(kConfig, S("POSF_PESO"), inteiroOuZero(EditPosFPeso));
    p.GravarInteiro(kConfig, S("DECIMAL_PESO"), inteiroOuZero(EditDecimalPeso));
    // A text that is not a number is stored as 0, as with the whole-number fields above.
    p.GravarDecimal(kConfig, S("DESCONTO"), kv::strToFloatBrDef(EditDesconto->text(), 0));
    p.GravarDecimal(kConfig, S("VALORCUPOM"), kv::strToFloatBrDef(EditValorCupom->text(), 0));
    // Logged after the writes, so a save that throws midway leaves the "DE" entry without its
    // "PARA".
    if (servicos)
        servicos->Log(S("CONFIGURAÇÃO MODIFICADA PARA: TEMPO=") + EditTempo->text() + S(", VIAS=") + EditVias->text(), 0,
                servicos_.nomeUsuario, servicos_.idUsuario);
}

// Saves the fields of the three wallet tabs. The token and the certificate field go through
// GravarSegredo(), the counterpart of the Segredo() call in carregarMenu(); a plain GravarTexto()
// would leave them readable in the file.
void TFormMenu::BtnSalvarCarteirasClick()
{
    TArquivoEstacao& p = params();
    p.GravarTexto(kCarteira, S("NOMEPDV"), EditNomePDV->text());
    p.GravarSegredo(kCarteira, S("SHICLITOKEN"), EditShiCliToken->text());
    p.GravarTexto(kCarteira, S("CERTPIX"), EditCertPix->text());
    p.GravarSegredo(kCarteira, S("SCERTPIX"), EditSenhaCertPix->text());
    // checkedId() is -1 when no button is checked; that is stored as 0, the id of PFX.
    p.GravarInteiro(kCarteira, S("CERTTIPO"), std::max(0, grupoCertTipo->checkedId()));
    p.GravarTexto(kCarteira, S("URLCALLBACKPICPAY"), EditUrlCallbackPicPay->text().trimmed());
    p.GravarTexto(kCarteira, S("URLRETORNOPICPAY"), EditUrlRetornoPicPay->text().trimmed());
}

void TFormMenu::BtnSalvarEmailClick()
{
    TArquivoEstacao& p = params();
    p.GravarTexto(kEmail, S("MAILP"), EditMailP->text());
    p.GravarTexto(kEmail, S("MAILC"), EditMailC->text());
}

void TFormMenu::BtnSalvarTefClick()
{
    // The controller starts this program: only a full path names it for sure.
    const QString gp = EditGPTefDial->text().trimmed();
    // Tested before the first write, so "Nada foi gravado" holds for every field of the page. An
    // empty path is accepted, while a bare program name such as tef_dial.exe is refused.
    if (!gp.isEmpty() && !kv::isAbsoluteSettingPath(gp)) {
        TExec::ShowMess(S("Informe o caminho completo do GP TEF Dial (por exemplo C:\\TEF_DIAL\\tef_dial.exe). "
                          "Nada foi gravado."),
                        S("Aviso"), {S("OK")}, TExec::MessAviso);
        EditGPTefDial->setFocus();
        return;
    }
    TArquivoEstacao& t = tef();
    t.GravarTexto(kConfig, S("LOJA_TEF"), EditLojaTef->text());
    t.GravarTexto(kConfig, S("SERVIDOR_TEF"), EditServidorTef->text());
    t.GravarTexto(kConfig, S("TERMINAL_TEF"), EditTerminalTef->text());
    t.GravarTexto(kConfig, S("CANAL_TEF"), EditCanalTef->text());
    // -1, for no button checked, is stored as 0, so the file gets a mode that has a button.
    t.GravarTexto(kConfig, S("MODO_TEF"), QString::number(std::max(0, grupoModoTef->checkedId())));
    t.GravarTexto(kConfig, S("OPERADOR_TEF"), EditOperadorTef->text());
    t.GravarTexto(kConfig, S("SLEEP_TEF"), EditSleepTef->text());
    t.GravarTexto(kConfig, S("ESPERASTS_TEF"), EditEsperaSTS->text());
    t.GravarTexto(kConfig, S("PORTAPINPAD"), EditPortaPinPad->text());
    t.GravarTexto(kConfig, S("TEXTOPINPAD"), EditTextoPinPad->text());
    t.GravarTexto(kConfig, S("CAMINHO_TEF"), EditCaminhoTef->text());
    t.GravarTexto(kConfig, S("GP_TEFDIAL"), EditGPTefDial->text());
}

// ---- launchers and administration -------------------------------------------------

void TFormMenu::btnAdmTefClick()
{
    auto escolha = std::make_unique<TFormBandeira>(TBandeiraStore(loja()), this);
    if (escolha->Selecionar() != 1)
        return;
    // The tag is copied before reset() destroys the dialog that holds it. The choice dialog is
    // gone by the time the TEF function brings up its own windows.
    const int gateway = escolha->Tag;
    escolha.reset();
    if (servicos_.estacao.servicos)
        servicos_.estacao.servicos->Log(S("FUNÇÃO TEF ADMINISTRATIVA EXECUTADA"), 0, servicos_.nomeUsuario, servicos_.idUsuario);
    if (servicos_.estadoLivre)
        servicos_.estadoLivre();
    // With pinTef set the PIN dialog does the whole job, and the return keeps admTef from running
    // as well. vModo is set before the dialog is shown so that it opens in that mode.
    if (servicos_.pinTef) {
        auto pin = std::make_unique<TFormPinTef>(this);
        pin->vModo = S("ADM");
        kv::execModal(pin.get());
        return;
    }
    if (servicos_.admTef)
        servicos_.admTef(gateway);
    const auto gp = kv::tef::TKvTEFDTipo(gateway);
    // For these two gateways the TEF message is closed and this window comes back to the front:
    // raise() puts it on top and activateWindow() asks for the keyboard focus.
    if (gp == kv::tef::TKvTEFDTipo::gpCliSiTef || gp == kv::tef::TKvTEFDTipo::gpPayGoWeb) {
        if (servicos_.fecharMensagemTef)
            servicos_.fecharMensagemTef();
        raise();
        activateWindow();
    }
}

// Does nothing when no callback was supplied; errors from the callback are shown as a message.
void TFormMenu::btnAltPrecoClick()
{
    if (servicos_.alterarPreco)
        protegido([this] { servicos_.alterarPreco(this); });
}

void TFormMenu::btnFecharTelaClick() { close(); }

// accept() and reject() both end here, so the timer callback gets its 20000 whichever way the
// dialog finishes. The conditions match those in FormShow(), so the two calls come in pairs.
void TFormMenu::done(int r)
{
    if (servicos_.autoCF && servicos_.timerAbastec)
        servicos_.timerAbastec(20000);
    TFormPadrao::done(r);
}

// ---- EAD signing -----------------------------------------------------------------

void TFormMenu::AssinarArquivo(const QString& arquivo, const std::function<void(const QString&)>& assinar)
{
    const QFileInfo info(arquivo);
    // The copy stands beside the original under a hidden-style name: nota.txt gives .nota.txt.
    // followed by six random characters, so parallel runs do not share a name.
    QTemporaryFile copia(info.absoluteDir().filePath(S(".") + info.fileName() + S(".XXXXXX")));
    if (!copia.open())
        throw std::runtime_error(("Não foi possível criar a cópia de " + arquivo).toStdString());
    {
        // The inner block closes the original before it is replaced below; on Windows a file that
        // is still open cannot be replaced.
        QFile original(arquivo);
        if (!original.open(QIODevice::ReadOnly))
            throw std::runtime_error(("Não foi possível ler " + arquivo).toStdString());
        copia.write(original.readAll());
    }
    // Closing writes out the buffered bytes and releases the file, so assinar can open it by name.
    // The file itself stays until copia is destroyed.
    copia.close();
    assinar(copia.fileName());

    // Opened again with a new object, which reads from the start what assinar left under that
    // name.
    QFile assinado(copia.fileName());
    if (!assinado.open(QIODevice::ReadOnly))
        throw std::runtime_error(("Não foi possível ler a cópia assinada de " + arquivo).toStdString());
    const QByteArray conteudo = assinado.readAll();
    QString erro;
    // readAll() returns what it got even after a read error, so the error state is tested first;
    // otherwise a truncated copy could replace the original.
    if (assinado.error() != QFileDevice::NoError || !kv::writeFileAtomic(arquivo, conteudo, &erro))
        throw std::runtime_error(("Não foi possível gravar " + arquivo + ": " + erro).toStdString());
}

// Adds F12, which signs a chosen file, to the keys of the base class. The base runs first and
// receives Key by reference, so a key it has changed to something else is not taken for F12 here.
void TFormMenu::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    if (Key != Qt::Key_F12)
        return;
    // Marks the key as used, even when the signing below does not take place.
    Key = 0;
    if (!servicos_.escolherArquivo || !servicos_.assinarEAD)
        return;
    // Told before a file is chosen, and in the operator's words.
    if (servicos_.chavePrivadaEAD && servicos_.chavePrivadaEAD().trimmed().isEmpty()) {
        TExec::ShowMess(S("Não foi possível assinar: a chave privada da assinatura EAD não foi encontrada.\n"
                          "Informe o arquivo da chave em ConfigGeral.ini, seção [EAD], item CHAVEPRIVADA."),
                        S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    const QString arquivo = servicos_.escolherArquivo(this, S("Assinar arquivo"), S("Todos os arquivos (*)"));
    if (arquivo.isEmpty())
        return;
    // Reached when the key text is not empty or when no callback exists to check it; in the second
    // case a missing key shows up as an error from the signing itself.
    protegido([&] { AssinarArquivo(arquivo, servicos_.assinarEAD); });
}
