/*
 * Runs the modal screen that lists consumer invoices (NFC-e) and sends, queries, cancels,
 * reprints, exports or imports them. AbrirConsultaNFCE fills the service struct, FormShow runs the
 * first search, and from then on the grid's current row drives the current record of lista_, from
 * which cooAtual takes the coupon that the other methods work on. A query, a recovery or a
 * cancellation is written to the database as a request, and esperarFlag polls for the answer of
 * the issuing service on one shared timer. While such a chain runs, ocupar locks the screen,
 * because its steps hold row positions and rely on the current record. Every chain therefore has
 * to end in ocupar(false), and the list is searched again only after that.
 */
#include "backoffice/uFormConsultaNFCE.h"

#include "backoffice/ArquivosXMLNFCe.h"
#include "backoffice/ReimpressaoNFCe.h"
#include "backoffice/uFormInutilizar.h"
#include "core/ActionManager.h"
#include "core/OperatorSeam.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "payment/CarteiraHooks.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "printing/KvNFeDANFeESCPOS.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/RetornoNFCe.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/VendaTela.h"
#include "sale/uFormIdentificaCliente.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kAviso = QStringLiteral("Aviso");
const QString kOK = QStringLiteral("OK");
const QString kSemSelecao = QStringLiteral("Favor selecionar pelo menos uma nota.");
const QString kSucesso = QStringLiteral("Operação realizada com sucesso!");
const QString kJaAutorizada = QStringLiteral("Existem notas já autorizadas na seleção. Favor desmarcar!");

void aviso(const QString& texto, TExec::TipoMensagem tipo = TExec::MessAviso, const QString& titulo = kAviso)
{
    TExec::ShowMess(texto, titulo, {kOK}, tipo);
}

// Blanks count as empty, so a protocol or XML column holding nothing but spaces is treated as
// missing wherever authorisation is decided.
bool vazio(const QString& t) { return t.trimmed().isEmpty(); }

// The 44 digits of a stored access key ("NFe" and the digits, or the digits
// alone); empty for anything else, so no stored text ever becomes a path.
QString digitosChave(const QString& guardada)
{
    QString c = guardada.trimmed();
    // The prefix is matched in either case and removed before the length test: "NFe" plus 44
    // digits is 47 characters and passes as 44, while a key stored without the prefix passes
    // unchanged.
    if (c.startsWith(QLatin1String("NFe"), Qt::CaseInsensitive))
        c = c.mid(3);
    if (c.size() != 44)
        return {};
    // QChar::isDigit also accepts digits of other scripts, so the limit of 127 is what narrows the
    // test to ASCII 0 to 9. ReimprimirNFCe builds a file name from this result, hence the
    // strictness.
    for (const QChar ch : c)
        if (!ch.isDigit() || ch.unicode() > 127)
            return {};
    return c;
}

// Builds one of the read-only grids and attaches its model. The view doesn't own the model, so
// whoever calls this must keep the model alive longer than the grid; the destructor depends on the
// same order. Since setModel also creates the selection model, code that connects to
// selectionModel() has to run after this function.
QTableView* grade(QWidget* pai, const char* nome, kv::DataSetModel* modelo)
{
    auto* g = new QTableView(pai);
    g->setObjectName(QString::fromLatin1(nome));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::ExtendedSelection);
    g->setModel(modelo);
    // An empty grid says so, over its viewport.
    auto* vazia = new QLabel(S("<Sem Registros>"), g->viewport());
    vazia->setObjectName(S("SemRegistros"));
    vazia->setTextFormat(Qt::PlainText);
    vazia->move(8, 8);
    vazia->adjustSize();
    // The label is shown exactly when the model has no rows. It serves as the context object of
    // the four connections below, so they are dropped when the label dies with its viewport and
    // can't touch a deleted widget.
    const auto atualizar = [modelo, vazia] { vazia->setVisible(modelo->rowCount() == 0); };
    QObject::connect(modelo, &QAbstractItemModel::modelReset, vazia, atualizar);
    QObject::connect(modelo, &QAbstractItemModel::layoutChanged, vazia, atualizar);
    QObject::connect(modelo, &QAbstractItemModel::rowsInserted, vazia, atualizar);
    QObject::connect(modelo, &QAbstractItemModel::rowsRemoved, vazia, atualizar);
    // No signal has been emitted yet for the model's present content, so the first state is set by
    // hand.
    atualizar();
    return g;
}

QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(QString::fromLatin1(nome));
    return b;
}

// Gives dataset fields their column headings. A name the dataset doesn't have is skipped silently,
// so a query that returns fewer columns still works. Field names are plain Latin text, but
// headings carry accents and must be read as UTF-8.
void titulos(kv::DataSet& ds, std::initializer_list<std::pair<const char*, const char*>> t)
{
    for (const auto& [campo, titulo] : t)
        if (kv::Field* f = ds.findField(QString::fromLatin1(campo)))
            f->displayLabel = QString::fromUtf8(titulo);
}

// These lists fix both which fields a grid shows and in what order. The position in the list is
// the column number of the view, which FormShow uses to hide a column, so columns should be looked
// up by name and not by a fixed number.
const QStringList kColunasLista{S("COO"),      S("NUMERONFCE"), S("SERIENFCE"), S("PEDIDO"),     S("DATAHORA"),
                                S("TOTALCUPOM"), S("ID_CAIXA"), S("CANCELADO"), S("MSG_RETORNO")};
const QStringList kColunasItens{S("COO"),       S("ID_PRODUTO"), S("DESCRICAO"), S("VALOR"), S("QTD"),
                                S("VALOR_LIQ"), S("BICO"),       S("EI"),        S("EF"),    S("nomevendedor")};
const QStringList kColunasPag{S("ITEM"), S("DESCRICAO"), S("VALOR"), S("TIPO_CART"), S("CANCELADO")};
const QStringList kColunasCliente{S("ID_CLIENTE"), S("CPF_CNPJ"), S("NOME"),   S("ENDERECO"), S("NUMERO"),
                                  S("COMPLEMENTO"), S("BAIRRO"),  S("CIDADE"), S("UF"),       S("CEP"),
                                  S("CODMUN")};

} // namespace

// The connection in the services is dereferenced here, so it must not be null; AbrirConsultaNFCE
// checks that before it creates the screen. The four datasets have to exist before montarTela
// runs, because the grid models are built on their raw pointers.
TFormConsultaNFCE::TFormConsultaNFCE(const TServicosConsultaNFCE& servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint),
      s_(servicos),
      notas_(*servicos.Conexao, servicos.Serial),
      cancelamento_(*servicos.Conexao, servicos.Serial),
      lista_(std::make_unique<kv::DataSet>(S("qryConsultaNFCE"))),
      itens_(std::make_unique<kv::DataSet>(S("qryConsultaNFCEItens"))),
      pag_(std::make_unique<kv::DataSet>(S("qryConsultaNFCEPag"))),
      cliente_(std::make_unique<kv::DataSet>(S("qryConsultaNFCECliente")))
{
    setObjectName(S("FormConsultaNFCE"));
    setWindowTitle(S("Consulta Vendas"));
    resize(1030, 674);
    montarTela();
    // FormCreate
    FPerfil = s_.Perfil;
    // Both date boxes start on the same day, so the first search covers one day. The day supplied
    // by the services wins over the clock.
    const QDate hoje = s_.Hoje.isValid() ? s_.Hoje : relogio().now().date();
    dtInicio->setDate(hoje);
    dtFinal->setDate(hoje);
    if (const QScreen* tela = screen())
        move(tela->availableGeometry().center() - rect().center());
}

// Fueling is resumed here only when closeEvent hasn't done it already: closeEvent clears pausado_,
// so destroying a closed screen doesn't resume a second time.
TFormConsultaNFCE::~TFormConsultaNFCE()
{
    if (pausado_ && s_.RetomarAbastecimento)
        s_.RetomarAbastecimento();
    // The grids and their models read the datasets, which go before the
    // widgets would.
    hide();
    // Teardown goes from reader to source: the stacked pages with their grids first, then the
    // models, and last the datasets, which are members and die after this body. Leaving the models
    // to Qt's own child cleanup would delete them after the datasets they point to.
    delete pcConsulta;
    pcConsulta = nullptr;
    qDeleteAll(findChildren<kv::DataSetModel*>());
}

// Builds the widgets, actions, models and connections once, from the constructor. Nothing is read
// from the database here; the grids stay empty until FormShow calls PesquisarNotas. The object
// names matter beyond debugging, since aplicarCores addresses the panels by name and ocupar finds
// PanelPesquisa by its name.
void TFormConsultaNFCE::montarTela()
{
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 1030));

    auto* PanelPesquisa = new QFrame(this);
    PanelPesquisa->setObjectName(S("PanelPesquisa"));
    PanelPesquisa->setAutoFillBackground(true);
    auto* pp = new QGridLayout(PanelPesquisa);
    const auto rotulo = [&](const char* texto, int col) {
        auto* l = new QLabel(QString::fromUtf8(texto), PanelPesquisa);
        l->setProperty("rotuloPesquisa", true);
        pp->addWidget(l, 0, col);
    };
    const auto data = [&](const char* nome) {
        auto* d = new QDateEdit(PanelPesquisa);
        d->setObjectName(QString::fromLatin1(nome));
        d->setDisplayFormat(S("dd/MM/yyyy"));
        d->setCalendarPopup(true);
        return d;
    };
    rotulo("Data Inicial", 0);
    rotulo("Data Final", 1);
    rotulo("Situação", 2);
    rotulo("Pesquisar Por", 4);
    rotulo("Busca", 5);
    dtInicio = data("dtInicio");
    dtFinal = data("dtFinal");
    cbxSituacao = new QComboBox(PanelPesquisa);
    cbxSituacao->setObjectName(S("cbxSituacao"));
    cbxSituacao->addItems({S("TODOS"), S("AUTORIZADO"), S("PENDENTE"), S("CANCELADO")});
    chkTodos = new QCheckBox(S("Marcar Todos"), PanelPesquisa);
    chkTodos->setObjectName(S("chkTodos"));
    cbxPesquisa = new QComboBox(PanelPesquisa);
    cbxPesquisa->setObjectName(S("cbxPesquisa"));
    cbxPesquisa->addItems({S("TODOS"), S("SEQUÊNCIAL"), S("NUMERO NFCE"), S("CHAVE NFCE")});
    EditPesquisa = new QLineEdit(PanelPesquisa);
    EditPesquisa->setObjectName(S("EditPesquisa"));
    // Turns typed text into capitals. The setText call moves the cursor to the end, so its
    // position is saved and put back, which lets the user type in the middle of the text.
    // textEdited isn't emitted for changes made by setText, so this handler doesn't call itself.
    connect(EditPesquisa, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t != t.toUpper()) {
            const int pos = EditPesquisa->cursorPosition();
            EditPesquisa->setText(t.toUpper());
            EditPesquisa->setCursorPosition(pos);
        }
    });
    btnPesquisa = botao(PanelPesquisa, "btnPesquisa", S("Pesquisar"));
    btnPesquisa->setToolTip(S("Efetuar Pesquisa"));
    pp->addWidget(dtInicio, 1, 0);
    pp->addWidget(dtFinal, 1, 1);
    pp->addWidget(cbxSituacao, 1, 2);
    pp->addWidget(chkTodos, 1, 3);
    pp->addWidget(cbxPesquisa, 1, 4);
    pp->addWidget(EditPesquisa, 1, 5);
    pp->addWidget(btnPesquisa, 1, 6);

    ActionManager1 = new TActionManager(S("ActionManager1"), this);
    // Wraps an action so that an exception becomes an error message. Qt doesn't support exceptions
    // that leave a slot or an event handler, so a function that may throw, such as ReimprimirNFCe,
    // has to be caught before control returns to the event loop.
    const auto protegido = [this](const std::function<void()>& f) {
        return [this, f](QObject*) {
            try {
                f();
            } catch (const std::exception& e) {
                aviso(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
            }
        };
    };
    acCancelarNfce = ActionManager1->Add(S("acCancelarNfce"), S("Cancelar"), 98, 0,
                                         [this](QObject*) { acCancelarNfceExecute(); });
    acReimprimirNFCE =
        ActionManager1->Add(S("acReimprimirNFCE"), S("Reimprimir"), 104, 0, protegido([this] { ReimprimirNFCe(); }));
    // Navigation moves the list; it is not a function of the system.
    auto* navegacao = new QObject(this);
    const auto nav = [&](const char* nome, const char* texto, std::function<void()> f) {
        auto* a = new TAction(navegacao);
        a->setObjectName(QString::fromLatin1(nome));
        a->SetCaption(QString::fromUtf8(texto));
        a->OnExecute = [f](QObject*) { f(); };
        auto* b = botao(PanelPesquisa, nome, QString::fromUtf8(texto));
        connect(b, &QPushButton::clicked, this, [a] { a->Execute(); });
        return std::make_pair(a, b);
    };
    // Moves to a row and holds it inside the list. On row 0 "previous" asks for -1 and gets 0; on
    // the last of 20 rows "next" asks for 20 and gets 19. The empty test must come first, because
    // std::clamp is undefined when its upper bound, here -1, is below the lower one.
    const auto mover = [this](int para) {
        if (lista_->isEmpty())
            return;
        irPara(std::clamp(para, 0, lista_->recordCount() - 1));
    };
    auto [p1, b1] = nav("acPrimeiro", "<<", [mover] { mover(0); });
    // The target is worked out at the moment of the click from the dataset's current record, not
    // from the grid's selection, so navigation also continues correctly after a batch has moved
    // the record through irPara.
    auto [p2, b2] = nav("acAnterior", "<", [this, mover] { mover(lista_->recNo() - 1); });
    auto [p3, b3] = nav("acProximo", ">", [this, mover] { mover(lista_->recNo() + 1); });
    auto [p4, b4] = nav("acUltimo", ">>", [this, mover] { mover(lista_->recordCount() - 1); });
    acPrimeiro = p1;
    acAnterior = p2;
    acProximo = p3;
    acUltimo = p4;
    pp->addWidget(b1, 1, 7);
    pp->addWidget(b2, 1, 8);
    pp->addWidget(b3, 1, 9);
    pp->addWidget(b4, 1, 10);
    raiz->addWidget(PanelPesquisa);

    auto* meio = new QHBoxLayout;
    auto* SplitView1 = new QFrame(this);
    SplitView1->setObjectName(S("SplitView1"));
    auto* lateral = new QVBoxLayout(SplitView1);
    btnVendas = botao(SplitView1, "btnVendas", S("Vendas"));
    btnPagamento = botao(SplitView1, "btnPagamento", S("Pagamento"));
    btnProdutos = botao(SplitView1, "btnProdutos", S("Produtos"));
    btnConsumidor = botao(SplitView1, "btnConsumidor", S("Consumidor"));
    btnRetorno = botao(SplitView1, "btnRetorno", S("Ret. Sefaz"));
    for (QPushButton* b : {btnVendas, btnPagamento, btnProdutos, btnConsumidor, btnRetorno})
        lateral->addWidget(b);
    lateral->addStretch(1);
    meio->addWidget(SplitView1);

    pcConsulta = new QStackedWidget(this);
    pcConsulta->setObjectName(S("pcConsulta"));
    const auto pagina = [this](const char* nome) {
        auto* w = new QWidget(pcConsulta);
        w->setObjectName(QString::fromLatin1(nome));
        pcConsulta->addWidget(w);
        return w;
    };
    TabVendas = pagina("TabVendas");
    TabItens = pagina("TabItens");
    TabPagamento = pagina("TabPagamento");
    TabConsumidor = pagina("TabConsumidor");
    TabXML = pagina("TabXML");
    TabLog = pagina("TabLog");

    dsConsultaNFCE = new kv::DataSetModel(lista_.get(), kColunasLista, this);
    dsConsultaNFCE->setObjectName(S("dsConsultaNFCE"));
    GridAb = grade(TabVendas, "GridAb", dsConsultaNFCE);
    (new QVBoxLayout(TabVendas))->addWidget(GridAb);
    GridItens = grade(TabItens, "GridItens", new kv::DataSetModel(itens_.get(), kColunasItens, this));
    (new QVBoxLayout(TabItens))->addWidget(GridItens);
    GridPagamento = grade(TabPagamento, "GridPagamento", new kv::DataSetModel(pag_.get(), kColunasPag, this));
    // One payment at a time can be selected, in contrast to the default of grade, because
    // btnExcluirPAGClick deletes a single row, the current one.
    GridPagamento->setSelectionMode(QAbstractItemView::SingleSelection);
    btnIncluirPag = botao(TabPagamento, "btnIncluirPag", S("Incluir"));
    btnExcluirPAG = botao(TabPagamento, "btnExcluirPAG", S("Excluir"));
    auto* lp = new QVBoxLayout(TabPagamento);
    lp->addWidget(GridPagamento);
    auto* bp = new QHBoxLayout;
    bp->addWidget(btnIncluirPag);
    bp->addWidget(btnExcluirPAG);
    bp->addStretch(1);
    lp->addLayout(bp);
    GridCliente = grade(TabConsumidor, "GridCliente", new kv::DataSetModel(cliente_.get(), kColunasCliente, this));
    btnCliente = botao(TabConsumidor, "btnCliente", S("Informar"));
    auto* lc = new QVBoxLayout(TabConsumidor);
    lc->addWidget(GridCliente);
    lc->addWidget(btnCliente, 0, Qt::AlignLeft);
    MemoXML = new QPlainTextEdit(TabXML);
    MemoXML->setObjectName(S("MemoXML"));
    MemoXML->setReadOnly(true);
    (new QVBoxLayout(TabXML))->addWidget(MemoXML);
    Memo1 = new QPlainTextEdit(TabLog);
    Memo1->setObjectName(S("Memo1"));
    (new QVBoxLayout(TabLog))->addWidget(Memo1);
    meio->addWidget(pcConsulta, 1);
    raiz->addLayout(meio, 1);

    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(S("Panel1"));
    Panel1->setAutoFillBackground(true);
    auto* baixo = new QHBoxLayout(Panel1);
    btnReenviar = botao(Panel1, "btnReenviar", S("Transmitir"));
    btnCancelar = botao(Panel1, "btnCancelar", S("Cancelar"));
    btnRecuperar = botao(Panel1, "btnRecuperar", S("Consultar"));
    btnImprimir = botao(Panel1, "btnImprimir", S("Reimprimir"));
    btnGerarXML = botao(Panel1, "btnGerarXML", S("Salvar XML"));
    btnInutilizar = botao(Panel1, "btnInutilizar", S("Inutilizar"));
    // The button is hidden but stays enabled, and F12 in FormKeyDown clicks it.
    // QAbstractButton::click works on a hidden button and does nothing on a disabled one, so
    // ocupar can still block the shortcut by disabling it.
    btnInutilizar->setVisible(false);
    for (QPushButton* b : {btnReenviar, btnCancelar, btnRecuperar, btnImprimir, btnGerarXML, btnInutilizar})
        baixo->addWidget(b);
    baixo->addStretch(1);
    raiz->addWidget(Panel1);

    connect(btnFecharTela, &QPushButton::clicked, this, &TFormConsultaNFCE::btnFecharTelaClick);
    connect(btnPesquisa, &QPushButton::clicked, this, &TFormConsultaNFCE::btnPesquisaClick);
    connect(btnVendas, &QPushButton::clicked, this, &TFormConsultaNFCE::btnVendasClick);
    connect(btnRetorno, &QPushButton::clicked, this, &TFormConsultaNFCE::btnRetornoClick);
    connect(btnProdutos, &QPushButton::clicked, this, &TFormConsultaNFCE::btnProdutosClick);
    connect(btnPagamento, &QPushButton::clicked, this, &TFormConsultaNFCE::btnPagamentoClick);
    connect(btnConsumidor, &QPushButton::clicked, this, &TFormConsultaNFCE::btnConsumidorClick);
    connect(chkTodos, &QCheckBox::clicked, this, &TFormConsultaNFCE::chkTodosClick);
    connect(btnReenviar, &QPushButton::clicked, this, &TFormConsultaNFCE::btnReenviarClick);
    connect(btnRecuperar, &QPushButton::clicked, this, &TFormConsultaNFCE::btnRecuperarClick);
    // Cancelling and reprinting go through their actions and not straight to the methods, so the
    // button takes the same route as any other caller of the action, including the error handling
    // added by protegido for the reprint.
    connect(btnCancelar, &QPushButton::clicked, this, [this] { acCancelarNfce->Execute(); });
    connect(btnImprimir, &QPushButton::clicked, this, [this] { acReimprimirNFCE->Execute(); });
    connect(btnGerarXML, &QPushButton::clicked, this, [this] {
        // A file that cannot be written ends the export; the files written stay.
        try {
            btnGerarXMLClick();
        } catch (const std::exception& e) {
            aviso(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
        }
    });
    connect(btnInutilizar, &QPushButton::clicked, this, &TFormConsultaNFCE::btnInutilizarClick);
    connect(btnIncluirPag, &QPushButton::clicked, this, &TFormConsultaNFCE::btnIncluirPagClick);
    connect(btnExcluirPAG, &QPushButton::clicked, this, &TFormConsultaNFCE::btnExcluirPAGClick);
    connect(btnCliente, &QPushButton::clicked, this, &TFormConsultaNFCE::btnClienteClick);
    // Carries the grid's current row over to the dataset and then updates the buttons. The row is
    // compared with the record count because the view can report a position while its model is
    // being refilled. The opposite direction, from code to grid, is handled by irPara.
    connect(GridAb->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) {
                if (atual.isValid() && atual.row() < lista_->recordCount())
                    lista_->setRecNo(atual.row());
                dsConsultaNFCEDataChange();
            });
}

// Prepares the screen when it's shown and runs the first search. A filter preset by the caller,
// such as PENDENTE, has to be set before the form is shown, or this search wouldn't use it.
void TFormConsultaNFCE::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    aplicarCores();
    EditPesquisa->setFocus();
    pcConsulta->setCurrentWidget(TabVendas);
    // The column is found by its name: nomevendedor is the tenth entry of kColunasItens, so column
    // 9 gets hidden. Adding or moving columns in that list keeps this working.
    if (s_.Parametros && s_.Parametros->CaixaCego)
        GridItens->setColumnHidden(kColunasItens.indexOf(S("nomevendedor")), true);
    // Automatic coupons are paused while the screen is open. pausado_ records that this screen did
    // the pausing, so a second show doesn't pause again and closing resumes just what was paused
    // here.
    if (s_.Parametros && s_.Parametros->AutoCF && s_.PausarAbastecimento && !pausado_) {
        s_.PausarAbastecimento();
        pausado_ = true;
    }
    PesquisarNotas();
}

// Builds one style sheet from the two station colours, each of which may be missing. Panels and
// labels are styled only for a colour that exists. The grid selection needs a pair, so a missing
// half is taken from the palette. With neither colour the sheet is empty and the default look
// returns.
void TFormConsultaNFCE::aplicarCores()
{
    const QString base = CorHtml(s_.CorBase);
    const QString texto = CorHtml(s_.CorTexto);
    QString estilo;
    if (!base.isEmpty())
        estilo += S("#PanelPesquisa, #Panel1 { background: %1; } ").arg(base);
    if (!texto.isEmpty())
        estilo += S("#PanelPesquisa QLabel, #chkTodos { color: %1; } ").arg(texto);
    if (!base.isEmpty() || !texto.isEmpty())
        estilo += S("QTableView { selection-background-color: %1; selection-color: %2; }")
                      .arg(base.isEmpty() ? S("palette(highlight)") : base,
                           texto.isEmpty() ? S("palette(highlighted-text)") : texto);
    setStyleSheet(estilo);
}

void TFormConsultaNFCE::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    // The base form handles the key first and may change it, so the value tested here is the one
    // it left. The click goes to the hidden btnInutilizar instead of calling its slot, which keeps
    // the shortcut dead while ocupar has the button disabled.
    if (Key == Qt::Key_F12) {
        Key = 0;
        btnInutilizar->click();
    }
}

// The base form filters the whole program's events (key preview); the list
// grid's own keys are taken here.
bool TFormConsultaNFCE::eventFilter(QObject* o, QEvent* e)
{
    if (o == GridAb && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked out, so a key pressed there counts as unmodified. The
        // comparison that follows is exact: Ctrl+Shift+P, for example, isn't taken and goes on to
        // the base form.
        const auto mods = k->modifiers() & ~Qt::KeypadModifier;
        try {
            if (k->key() == Qt::Key_F4 && mods == Qt::NoModifier) {
                ConsultarStatus();
                return true;
            }
            if (k->key() == Qt::Key_P && mods == Qt::ControlModifier) {
                CopiarChave();
                return true;
            }
            if (k->key() == Qt::Key_I && mods == Qt::ControlModifier) {
                ImportarXML();
                return true;
            }
        } catch (const std::exception& x) {
            // The exception stops here because it must not travel through Qt's event delivery. The
            // key is still reported as handled, so the grid doesn't act on it as well.
            aviso(QString::fromUtf8(x.what()), TExec::MessError, S("Erro"));
            return true;
        }
    }
    return TFormPadrao::eventFilter(o, e);
}

// Reads the list again with the filters on the screen and puts the first row in place. Row
// positions taken earlier mean nothing afterwards, so batch methods must finish with their
// positions before calling it. Database errors leave this method as exceptions; relerLista
// swallows them and btnPesquisaClick shows them.
void TFormConsultaNFCE::PesquisarNotas()
{
    TFiltroNFCe f;
    f.Inicio = dtInicio->date();
    f.Fim = dtFinal->date();
    f.Situacao = cbxSituacao->currentText();
    f.Pesquisa = cbxPesquisa->currentText();
    f.Texto = EditPesquisa->text();
    notas_.Pesquisar(*lista_, f);
    titulos(*lista_, {{"COO", "Seq."},
                      {"NUMERONFCE", "Nfc-e"},
                      {"SERIENFCE", "Serie"},
                      {"PEDIDO", "Pedido"},
                      {"DATAHORA", "Data Emissão"},
                      {"TOTALCUPOM", "Total"},
                      {"ID_CAIXA", "Caixa"},
                      {"CANCELADO", "Canc."},
                      {"MSG_RETORNO", "Status"}});
    // The engine names a column's type from what it holds (a sum of whole
    // amounts comes back whole, a date as text): the list shows them as what
    // they are on every search.
    if (kv::Field* t = lista_->findField(S("TOTALCUPOM"))) {
        t->setType(kv::FieldType::Currency);
        t->displayFormat = S("###,###,##0.00");
    }
    if (kv::Field* d = lista_->findField(S("DATAHORA")))
        d->setType(kv::FieldType::DateTime);
    dsConsultaNFCE->setFields(kColunasLista);
    GridAb->clearSelection();
    if (!lista_->isEmpty()) {
        lista_->first();
        // NoUpdate makes row 0 current without selecting it. The user has to select a row on
        // purpose before an action that calls semSelecao will run.
        GridAb->selectionModel()->setCurrentIndex(dsConsultaNFCE->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    // Called directly because an empty list, or a current index that didn't change, gives no
    // currentRowChanged signal, and the buttons would then keep the state of the previous list.
    dsConsultaNFCEDataChange();
}

// Used at the end of operations whose result has already been shown or is about to be, where a
// failed refresh must not hide that result or escape from a timer callback. Besides the list it
// also brings back the correct state of buttons that a handler switched off, through
// dsConsultaNFCEDataChange.
void TFormConsultaNFCE::relerLista() noexcept
{
    try {
        PesquisarNotas();
    } catch (const std::exception&) {
        // The list stays as it was; the next search reads it again.
    }
}

void TFormConsultaNFCE::btnPesquisaClick()
{
    if (ocupado())
        return;
    try {
        PesquisarNotas();
    } catch (const std::exception& e) {
        aviso(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
    }
}

// Derives what may be done with the current coupon. A protocol means authorised, CANCELADO = "S"
// means cancelled, and neither means pending. An authorised coupon without stored XML, for
// instance, gets Cancelar and Consultar enabled but not Transmitir. With no row all six buttons go
// off.
void TFormConsultaNFCE::dsConsultaNFCEDataChange()
{
    const bool linha = !lista_->isEmpty() && lista_->recNo() >= 0;
    const bool autorizada = linha && !vazio(lista_->asString(S("PROTOCOLONFCE")));
    const bool cancelada = linha && lista_->asString(S("CANCELADO")).trimmed() == QLatin1String("S");
    const bool temXml = linha && lista_->asString(S("TEM_XML")) == QLatin1String("S");
    const bool pendente = linha && !autorizada && !cancelada;
    btnCancelar->setEnabled(autorizada && !cancelada);
    btnReenviar->setEnabled(pendente);
    btnRecuperar->setEnabled(pendente || (autorizada && !temXml));
    btnCliente->setEnabled(pendente);
    btnIncluirPag->setEnabled(linha && !autorizada);
    btnExcluirPAG->setEnabled(linha && !autorizada);
    // The XML text belongs to the row that was current before, so it's cleared when the row
    // changes.
    if (MemoXML)
        MemoXML->clear();
}

void TFormConsultaNFCE::btnVendasClick() { pcConsulta->setCurrentWidget(TabVendas); }
void TFormConsultaNFCE::btnRetornoClick() { pcConsulta->setCurrentWidget(TabLog); }

// Loads the items of the current coupon when the tab is opened, not when the row changes. With an
// empty list cooAtual gives 0, and the query runs with that number. The cast holds because the
// grid was built with a DataSetModel in montarTela.
void TFormConsultaNFCE::btnProdutosClick()
{
    notas_.Itens(*itens_, cooAtual());
    titulos(*itens_, {{"COO", "Seq."},
                      {"ID_PRODUTO", "Cód. Prod."},
                      {"DESCRICAO", "Descrição"},
                      {"VALOR", "Valor Unit."},
                      {"QTD", "Quant."},
                      {"VALOR_LIQ", "Total"},
                      {"BICO", "Bico"},
                      {"EI", "Encerrante Inicial"},
                      {"EF", "Encerrante Final"},
                      {"nomevendedor", "Frentista"}});
    static_cast<kv::DataSetModel*>(GridItens->model())->setFields(kColunasItens);
    pcConsulta->setCurrentWidget(TabItens);
}

void TFormConsultaNFCE::btnPagamentoClick()
{
    notas_.Pagamentos(*pag_, cooAtual());
    titulos(*pag_, {{"ITEM", "Item"}, {"DESCRICAO", "Descrição"}, {"VALOR", "Valor"}, {"TIPO_CART", "Tipo Cart."},
                    {"CANCELADO", "Canc."}});
    static_cast<kv::DataSetModel*>(GridPagamento->model())->setFields(kColunasPag);
    // The first payment is selected at once, so btnExcluirPAGClick has a current row to work on
    // without another click.
    if (!pag_->isEmpty())
        GridPagamento->selectionModel()->setCurrentIndex(GridPagamento->model()->index(0, 0),
                                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    pcConsulta->setCurrentWidget(TabPagamento);
}

void TFormConsultaNFCE::btnConsumidorClick()
{
    notas_.Cliente(*cliente_, cooAtual());
    titulos(*cliente_, {{"ID_CLIENTE", "Cód."}, {"CPF_CNPJ", "CPF/CNPJ"}, {"NOME", "Nome"}, {"ENDERECO", "Endereço"},
                        {"NUMERO", "Número"}, {"COMPLEMENTO", "Complemento"}, {"BAIRRO", "Bairro"},
                        {"CIDADE", "Cidade"}, {"CODMUN", "Cód. IBGE"}});
    static_cast<kv::DataSetModel*>(GridCliente->model())->setFields(kColunasCliente);
    pcConsulta->setCurrentWidget(TabConsumidor);
}

// Returns positions in lista_, not coupon numbers. They stay valid only until the next search,
// which is why the batches keep the search panel locked and refresh the list after the last row.
// Positions beyond the record count are dropped.
QList<int> TFormConsultaNFCE::selecionadas() const
{
    QList<int> r;
    for (const QModelIndex& i : GridAb->selectionModel()->selectedRows())
        if (i.row() < lista_->recordCount())
            r << i.row();
    return r;
}

bool TFormConsultaNFCE::semSelecao()
{
    if (!selecionadas().isEmpty())
        return false;
    aviso(kSemSelecao);
    return true;
}

// Sets the dataset record first, so it's right even when the grid row was already current and no
// signal follows. NoUpdate leaves the user's selection untouched while a batch steps through the
// selected rows.
void TFormConsultaNFCE::irPara(int linha)
{
    lista_->setRecNo(linha);
    GridAb->selectionModel()->setCurrentIndex(dsConsultaNFCE->index(linha, 0), QItemSelectionModel::NoUpdate);
}

// Coupon number of the current record, or 0 when there is none. It has to be read into a local
// before a wait starts, as the callers do, because callbacks run later and should keep referring
// to the coupon they began with.
int TFormConsultaNFCE::cooAtual() const
{
    return lista_->isEmpty() || lista_->recNo() < 0 ? 0 : int(lista_->asInteger(S("COO")));
}

void TFormConsultaNFCE::chkTodosClick()
{
    if (ocupado())
        return;
    // Unticking leaves the present selection as it is. The setChecked(false) further down doesn't
    // come back here either, since clicked is emitted for user clicks and not for changes made in
    // code.
    if (!chkTodos->isChecked())
        return;
    if (cbxSituacao->currentText() != QLatin1String("PENDENTE")) {
        chkTodos->setChecked(false);
        aviso(S("Favor selecionar situação como Pendente!"));
        return;
    }
    // The situation box may have been changed without a new search, so the list is read again
    // before selecting. Otherwise selectAll could mark rows that aren't pending.
    PesquisarNotas();
    GridAb->selectAll();
}

void TFormConsultaNFCE::CopiarChave()
{
    if (semSelecao())
        return;
    const QString chave = lista_->asString(S("CHAVENFCE"));
    // The stored key carries "NFe" in front of its 44 digits.
    const QString digitos = digitosChave(chave);
    // A key that isn't in the expected form is still copied, without its first three characters,
    // so the user gets something to compare. A well-formed key goes out as its 44 digits.
    const QString texto = digitos.isEmpty() ? chave.mid(3, 100) : digitos;
    QClipboard* cb = QApplication::clipboard();
    cb->clear();
    cb->setText(texto);
    // The clipboard is read back before success is announced, because setText returns nothing that
    // would tell whether the text arrived.
    if (!vazio(cb->text()))
        aviso(S("Chave da Nota ") + lista_->asString(S("NUMERONFCE")) + S(" Copiada com Sucesso"));
}

kv::Clock& TFormConsultaNFCE::relogio() const
{
    return s_.Relogio ? *s_.Relogio : kv::clock();
}

// Runs one step after a delay without blocking the event loop. There is a single timer and a
// single slot for the next step, so a second call before the first fires replaces it. That's
// acceptable because ocupado_ lets one chain run at a time. Negative delays count as 0.
void TFormConsultaNFCE::depois(int ms, std::function<void()> passo)
{
    if (!passo_) {
        passo_ = new kv::Timer(this);
        passo_->setSingleShot(true);
        connect(passo_, &kv::Timer::timeout, this, [this] {
            // The step is moved out and the slot emptied before it runs, because the step itself
            // usually calls depois again. Clearing afterwards would erase the follow-up it has
            // just stored.
            const std::function<void()> p = std::move(seguir_);
            seguir_ = {};
            if (p)
                p();
        });
    }
    seguir_ = std::move(passo);
    passo_->start(std::max(0, ms));
}

// Polls until ler returns a flag and then calls fim once: with the flag, with an empty flag when
// time runs out, or with an error text when a read throws. fim can run before this method returns,
// if the first read already finds an answer, so callers must not touch shared state after the
// call.
void TFormConsultaNFCE::esperarFlag(std::function<QString(int leitura)> ler,
                                    std::function<void(const QString& flag, const QString& erro)> fim, int leitura)
{
    // As the send: a first read, then its polls and one more; the service may
    // never answer (or answer another station's row), so the wait ends there
    // and the request stays written for the service.
    QString flag;
    try {
        flag = ler(leitura);
    } catch (const std::exception& e) {
        fim({}, QString::fromUtf8(e.what()));
        return;
    }
    // The limit is tested after the read. If kTentativas were 3, leitura would run from 0 to 4:
    // five reads with four pauses between them, and the fifth ends the wait even without a flag.
    if (!flag.isEmpty() || leitura > TEnvioNFCe::kTentativas) {
        fim(flag, {});
        return;
    }
    depois(TEnvioNFCe::kIntervaloMs,
           [this, ler = std::move(ler), fim = std::move(fim), leitura] { esperarFlag(ler, fim, leitura + 1); });
}

void TFormConsultaNFCE::mostrarResultado(const QStringList& erros)
{
    if (erros.isEmpty())
        aviso(kSucesso, TExec::MessConfirma);
    else
        aviso(erros.join(u'\n'), TExec::MessAviso, S("Erro"));
}

bool TFormConsultaNFCE::ocupado() const
{
    // Buttons are off meanwhile; keys and direct calls end here as well.
    return ocupado_;
}

// Locks or unlocks the screen for a chain of timed steps. Locking remembers which widgets were
// enabled, and unlocking gives back just those: on a pending coupon btnCancelar was off before the
// send and is still off after it. Widgets that a handler disabled before locking therefore stay
// off until the list is read again.
void TFormConsultaNFCE::ocupar(bool sim)
{
    // A repeated lock must end here. A second pass would find everything disabled already, store
    // an empty list and leave the screen dead after unlocking.
    if (sim == ocupado_)
        return;
    ocupado_ = sim;
    // The search panel and the grid too: a step works on the current row.
    const QList<QWidget*> botoes{btnReenviar, btnCancelar,   btnRecuperar,  btnImprimir,
                                 btnGerarXML, btnInutilizar, btnIncluirPag, btnExcluirPAG,
                                 btnCliente,  btnFecharTela, GridAb,        findChild<QWidget*>(S("PanelPesquisa"))};
    if (sim) {
        habilitados_.clear();
        for (QWidget* b : botoes)
            if (b && b->isEnabled())
                habilitados_ << b;
        for (QWidget* b : botoes)
            if (b)
                b->setEnabled(false);
        return;
    }
    for (QWidget* b : botoes)
        if (b)
            b->setEnabled(habilitados_.contains(b));
    habilitados_.clear();
}

void TFormConsultaNFCE::closeEvent(QCloseEvent* e)
{
    // A pending step calls back into this screen.
    if (ocupado_) {
        e->ignore();
        return;
    }
    if (pausado_ && s_.RetomarAbastecimento)
        s_.RetomarAbastecimento();
    pausado_ = false;
    TFormPadrao::closeEvent(e);
}

// The button goes off before the checks to stop a double click. When nothing is selected,
// relerLista sets it again from the row's state; in the normal case the refresh at the end of
// reenviar does so.
void TFormConsultaNFCE::btnReenviarClick()
{
    if (ocupado())
        return;
    btnReenviar->setEnabled(false);
    if (semSelecao()) {
        relerLista();
        return;
    }
    ocupar(true);
    reenviar(selecionadas(), {});
}

// Takes the first position off the list and hands the rest to the send's callback, which calls
// this method again. With rows 0, 2 and 5, the first call sends 0 and the callback carries {2, 5}.
// The loop itself turns only when starting a send throws; that failure is noted and the next row
// is tried. The final part runs once, when no rows are left.
void TFormConsultaNFCE::reenviar(QList<int> linhas, QStringList falhas)
{
    // One coupon after the other, each on the send's timers.
    while (!linhas.isEmpty()) {
        const int linha = linhas.takeFirst();
        try {
            irPara(linha);
            const int coo = cooAtual();
            const QString rotulo = lista_->asString(S("NUMERONFCE")) + u'.' + lista_->asString(S("SERIENFCE"));
            if (!s_.Envio)
                throw std::runtime_error(kv::venda::textoNaoDisponivel().toStdString());
            // The send outlives this call, so the callback checks that the screen still exists
            // before using it. Everything else it needs is copied into it, including the remaining
            // rows and the failures so far.
            const QPointer<TFormConsultaNFCE> tela(this);
            s_.Envio->EnviarNFCeAssincrono(coo, false, true,
                                           [=](const QString& resultado, const QString& erro) mutable {
                                               if (!tela)
                                                   return;
                                               tela->reenviada(coo, rotulo, resultado, erro, falhas);
                                               tela->reenviar(linhas, falhas);
                                           });
            return;
        } catch (const std::exception& e) {
            falhas << S("Não foi possível enviar a NFC-e: ") + QString::fromUtf8(e.what());
        }
    }
    ocupar(false);
    if (falhas.isEmpty())
        aviso(kSucesso, TExec::MessConfirma);
    else
        Memo1->setPlainText(falhas.join(u'\n'));
    relerLista();
}

// Judges the outcome of one send and adds a line to falhas when it wasn't authorised. Number 123
// of series 1 gives the label 123.1 in that line. Exceptions, including one raised here from the
// error text, also become a line, so one coupon can't stop the batch.
void TFormConsultaNFCE::reenviada(int coo, const QString& rotulo, QString resultado, const QString& erro,
                                  QStringList& falhas)
{
    try {
        if (!erro.isEmpty())
            throw std::runtime_error(erro.toStdString());
        // An answer 'P' returns no text: authorised when the row now has
        // a protocol, otherwise (contingency) the service's words say why not.
        bool autorizada = resultado.toUpper().contains(QLatin1String("AUTORIZADO"));
        if (resultado.isEmpty()) {
            const TRespostaNFCe r = notas_.Resposta(coo);
            autorizada = !vazio(r.Protocolo);
            resultado = r.Mensagem;
        }
        if (!autorizada)
            falhas << relogio().now().toString(S("dd/MM/yyyy hh:mm:ss")) + S(" - NFC-e: ") + rotulo + S(" - ")
                          + resultado;
    } catch (const std::exception& e) {
        falhas << S("Não foi possível enviar a NFC-e: ") + QString::fromUtf8(e.what());
    }
}

// Common path of querying and recovering: lock, create the wait window, then go through the
// selected rows. pedir writes the request for one coupon and returns false when the coupon isn't
// found; it may throw to refuse a row. fim gets the collected errors once, after the lock is
// lifted.
void TFormConsultaNFCE::pedirAoServico(const QString& prefixo, std::function<bool(int)> pedir,
                                       std::function<void(const QStringList&)> fim)
{
    ocupar(true);
    espera_ = std::make_unique<TFormWait>();
    pedirProxima(selecionadas(), prefixo, std::move(pedir), std::move(fim), {});
}

// Handles one row per call and continues from the answer's callback. A refusal or a failed request
// is recorded in erros and the loop takes the next row at once, without waiting. All rows are
// tried, whatever happened to the earlier ones.
void TFormConsultaNFCE::pedirProxima(QList<int> linhas, const QString& prefixo, std::function<bool(int)> pedir,
                                     std::function<void(const QStringList&)> fim, QStringList erros)
{
    while (!linhas.isEmpty()) {
        const int linha = linhas.takeFirst();
        espera_->Mostrar(S("AGUARDE..."));
        try {
            irPara(linha);
            const int coo = cooAtual();
            if (!pedir(coo))
                throw std::runtime_error("cupom não encontrado nesta estação");
            // The poll fills this answer and the callback reads its message afterwards. Both
            // lambdas are copied from step to step, so they share it through a pointer; a plain
            // copy would leave the callback with an empty message.
            auto r = std::make_shared<TRespostaNFCe>();
            esperarFlag(
                [this, coo, r](int) {
                    *r = notas_.Resposta(coo);
                    return r->Flag;
                },
                [=, this](const QString& flag, const QString& erro) mutable {
                    if (!erro.isEmpty())
                        erros << prefixo + erro;
                    else if (flag.isEmpty())
                        erros << prefixo + S("sem resposta do serviço de emissão (Seq. ") + QString::number(coo)
                                     + S("); o pedido continua pendente.");
                    else if (flag == QLatin1String("E"))
                        erros << prefixo + r->Mensagem;
                    espera_->Esconder();
                    pedirProxima(linhas, prefixo, pedir, fim, erros);
                });
            // Nothing may follow esperarFlag here. If the first read had an answer, the nested
            // calls may already have gone through the remaining rows and released espera_.
            return;
        } catch (const std::exception& e) {
            erros << prefixo + QString::fromUtf8(e.what());
        }
        espera_->Esconder();
    }
    // The window goes and the screen is unlocked before fim runs, because fim searches again and
    // shows a message.
    espera_.reset();
    ocupar(false);
    fim(erros);
}

// Asks the service for the state of the selected coupons. A coupon that already has a protocol is
// refused and shows up among the errors, while the others are still queried. When the search
// afterwards fails, its error is shown in place of the result.
void TFormConsultaNFCE::ConsultarStatus()
{
    if (ocupado())
        return;
    if (semSelecao())
        return;
    pedirAoServico(
        S("Não foi possível Consultar a NFC-e: "),
        [this](int coo) {
            if (!vazio(notas_.Resposta(coo).Protocolo))
                throw std::runtime_error(kJaAutorizada.toStdString());
            return notas_.PedirConsulta(coo);
        },
        [this](const QStringList& erros) {
            try {
                PesquisarNotas();
            } catch (const std::exception& e) {
                aviso(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
                return;
            }
            mostrarResultado(erros);
        });
}

void TFormConsultaNFCE::btnRecuperarClick()
{
    if (ocupado())
        return;
    btnRecuperar->setEnabled(false);
    if (semSelecao()) {
        relerLista();
        return;
    }
    pedirAoServico(
        S("Não foi possível Recuperar a NFC-e: "),
        [this](int coo) {
            const QString nota = lista_->asString(S("NUMERONFCE")).trimmed();
            const QString chave = lista_->asString(S("CHAVENFCE"));
            // The refusal needs both a protocol and stored XML. An authorised coupon whose XML is
            // missing is let through, which matches the condition that enables btnRecuperar in
            // dsConsultaNFCEDataChange.
            if (!vazio(notas_.Resposta(coo).Protocolo) && !vazio(notas_.Xml(coo)))
                throw std::runtime_error(kJaAutorizada.toStdString());
            return notas_.PedirRecuperacao(coo, chave, nota);
        },
        [this](const QStringList& erros) {
            relerLista();
            mostrarResultado(erros);
        });
}

QString TFormConsultaNFCE::MontarInfoEncerrantes()
{
    notas_.Itens(*itens_, cooAtual());
    // The leading :: picks the free function. Without it the name would resolve to this member,
    // which takes no argument.
    return ::MontarInfoEncerrantes(*itens_);
}

// Prints the current coupon again: the invoice when CANCELADO is "N", the cancellation event when
// it is "S" and its XML exists. Items, payments and customer are loaded first because the later
// steps read them from the datasets: imprimirLinks uses all three and imprimirEvento the items.
// Errors are thrown and shown by the action's wrapper.
void TFormConsultaNFCE::ReimprimirNFCe()
{
    if (ocupado())
        return;
    if (selecionadas().isEmpty()) {
        aviso(S("Favor selecionar uma nota para impressão."));
        return;
    }
    if (!s_.Envio || !s_.Impressora)
        throw std::runtime_error(kv::venda::textoNaoDisponivel().toStdString());
    const int coo = cooAtual();
    notas_.Itens(*itens_, coo);
    notas_.Pagamentos(*pag_, coo);
    notas_.Cliente(*cliente_, coo);
    const TCupomNFCe c = notas_.Cupom(coo);
    kv::TKvNFe& nfe = s_.Envio->KvNFe1;
    TImpressoraVenda& imp = *s_.Impressora;
    // Puts the receipt component back as the printer of the invoice object on every way out,
    // exceptions included. That object belongs to the sending service and is used by others, so
    // the printer chosen for this reprint must not stay behind.
    struct Volta {
        kv::TKvNFe& nfe;
        TImpressoraVenda& imp;
        ~Volta() { nfe.setDANFE(&imp.KvECF1); }
    } volta{nfe, imp};

    if (c.Cancelado == QLatin1String("N")) {
        QString xml = c.XmlRetorno;
        if (vazio(xml)) {
            // The service's own copy, by the key's digits only.
            const QString digitos = digitosChave(c.Chave);
            const QDate hoje = relogio().now().date();
            if (!digitos.isEmpty()) {
                // The month is padded to two digits: a key looked up in March 2024 is sought under
                // Logs/2024/03. If the file can't be opened, xml stays empty and the message below
                // follows.
                QFile f(QDir(s_.PastaPrograma).filePath(S("Logs/%1/%2/%3-nfe.xml")
                                                            .arg(hoje.year())
                                                            .arg(hoje.month(), 2, 10, QLatin1Char('0'))
                                                            .arg(digitos)));
                if (f.open(QIODevice::ReadOnly))
                    xml = QString::fromUtf8(f.readAll());
            }
        }
        if (vazio(xml)) {
            aviso(S("Sem XML autorizado para impressão"), TExec::MessAviso, S("Atenção"));
        } else {
            // The approximate taxes: zeros when the rate table was not loaded.
            TTabelaIBPTVenda vazia;
            vazia.Abrir();
            const TTabelaIBPTVenda& tabela = s_.Envio->tmpCadastro.Aberta() ? s_.Envio->tmpCadastro : vazia;
            const TTributosAproximados t = CarregarRetornoNFCe(nfe, xml, c.Protocolo, tabela);
            imp.KvECF1.vTribFed = t.Federal;
            imp.KvECF1.vTribEst = t.Estadual;
            imp.KvECF1.vTribMun = t.Municipal;
            kv::NotaFiscal& nota = nfe.NotasFiscais()[0];
            // Normal emission needs two things: a protocol in the database and a loaded note that
            // is itself confirmed. If either is missing the note is printed as offline emission.
            // The type is set on the note and in the configuration, so the two agree when printing
            // starts.
            const auto tipo = !vazio(c.Protocolo) && nota.Confirmada() ? kv::TdfTipoEmissao::teNormal
                                                                        : kv::TdfTipoEmissao::teOffLine;
            nota.NFe().Ide.tpEmis = tipo;
            nfe.Configuracoes().Geral().setFormaEmissao(tipo);
            nfe.setDANFE(&imp.DanfeNFCe());
            nfe.NotasFiscais().Imprimir();
            // Comes after the invoice has been printed, since it may ask questions and goes on
            // through timers after this method has returned.
            imprimirLinks(coo, c);
        }
    }
    if (!vazio(c.XmlCancelamento) && c.Cancelado == QLatin1String("S"))
        imprimirEvento(c.XmlRetorno, c.XmlCancelamento);
}

// Prints the cancellation event together with the note it belongs to. itens_ must already hold
// this coupon's items, because the complementary text is rebuilt from them; both callers load them
// first. It has its own restoring guard, as concluirCancelamento calls it without one.
void TFormConsultaNFCE::imprimirEvento(const QString& xmlRetorno, const QString& xmlCancelamento)
{
    kv::TKvNFe& nfe = s_.Envio->KvNFe1;
    TImpressoraVenda& imp = *s_.Impressora;
    struct Volta {
        kv::TKvNFe& nfe;
        TImpressoraVenda& imp;
        ~Volta() { nfe.setDANFE(&imp.KvECF1); }
    } volta{nfe, imp};
    kv::TNotasFiscais& notas = nfe.NotasFiscais();
    // Notes and events are emptied before loading, since the component is shared and would
    // otherwise still hold those of an earlier sale or reprint.
    notas.Clear();
    notas.LoadFromString(xmlRetorno, false);
    if (notas.Count() > 0) {
        notas[0].NFe().InfAdic.infCpl = ::MontarInfoEncerrantes(*itens_);
        notas[0].NFe().Ide.tpEmis = kv::TdfTipoEmissao::teNormal;
    }
    nfe.Configuracoes().Geral().setFormaEmissao(kv::TdfTipoEmissao::teNormal);
    nfe.EventoNFe().Evento.Clear();
    nfe.EventoNFe().LerXMLFromString(xmlCancelamento);
    // On a receipt-printer station the report printers have no event
    // template: the event goes to the receipt printer, as the DANFE does.
    nfe.setDANFE(&imp.DanfeNFCe());
    nfe.ImprimirEvento();
}

void TFormConsultaNFCE::logar(const QString& texto)
{
    const QDateTime agora = relogio().now();
    Memo1->appendPlainText(agora.toString(S("dd/MM/yyyy hh:mm:ss")) + texto);
}

// Starts the cancellation of the current coupon after confirmation. Each early exit switches the
// button on again and then lets relerLista set its state from the row. The rest happens in fim,
// which is called either from the wait or from the catch below.
void TFormConsultaNFCE::acCancelarNfceExecute()
{
    if (ocupado())
        return;
    btnCancelar->setEnabled(false);
    if (semSelecao()) {
        btnCancelar->setEnabled(true);
        relerLista();
        return;
    }
    QString justificativa;
    if (!confirmarCancelamento(justificativa)) {
        btnCancelar->setEnabled(true);
        relerLista();
        return;
    }
    ocupar(true);
    // The single end of a cancellation. The screen is unlocked before a message appears. An error
    // text has priority; false without an error means the service's refusal has already been
    // shown, so nothing more is said.
    const auto fim = [this](bool cancelada, const QString& erro) {
        ocupar(false);
        if (!erro.isEmpty())
            aviso(erro, TExec::MessAviso, S("Erro"));
        else if (cancelada)
            aviso(S("Cancelamento realizado com sucesso!"), TExec::MessConfirma);
        btnCancelar->setEnabled(true);
        relerLista();
    };
    // Covers failures before the wait begins, such as an invalid item or a coupon that isn't
    // found. Without this the screen would stay locked, because no callback would come.
    try {
        CancelarNFCe(justificativa, fim);
    } catch (const std::exception& e) {
        fim(false, QString::fromUtf8(e.what()));
    }
}

// Returns true only with a justification that passed the check. ShowMess gives the position of the
// chosen button, so 0 is SIM. A refused text stays in the box for correction and the question is
// repeated until it's valid or the user gives up.
bool TFormConsultaNFCE::confirmarCancelamento(QString& justificativa)
{
    const QString numero = lista_->asString(S("NUMERONFCE")).trimmed();
    const double total = lista_->value(S("TOTALCUPOM")).toDouble();
    if (TExec::ShowMess(S("Confirma o cancelamento da NFC-e %1 no valor de R$ %2?").arg(numero, kv::formatMoney(total)),
                        S("Pergunta"), {S("SIM"), S("NÃO")}, TExec::MessPergunta)
        != 0)
        return false;
    justificativa = TCancelamentoNFCe::JustificativaPadrao;
    for (;;) {
        if (!TExec::InputQueryEspecial(S("Cancelamento da NFC-e ") + numero,
                                       S("Justificativa (de %1 a %2 caracteres)")
                                           .arg(TCancelamentoNFCe::JustificativaMinima)
                                           .arg(TCancelamentoNFCe::JustificativaMaxima),
                                       justificativa))
            return false;
        // Trimmed before it is checked, so spaces at the ends don't count towards the minimum
        // length, and the caller gets the same text that was checked.
        justificativa = justificativa.trimmed();
        const QString recusa = TCancelamentoNFCe::ConferirJustificativa(justificativa);
        if (recusa.isEmpty())
            return true;
        aviso(recusa);
    }
}

// Writes the cancellation request and waits for the service; it returns long before the result is
// known. Failures before the wait are thrown, later ones arrive through fim, so a caller has to
// handle both. The sale isn't undone here but in concluirCancelamento, after the service has
// answered.
void TFormConsultaNFCE::CancelarNFCe(const QString& justificativa,
                                     std::function<void(bool cancelada, const QString& erro)> fim)
{
    if (!s_.Envio || !s_.Impressora)
        throw std::runtime_error(kv::venda::textoNaoDisponivel().toStdString());
    Memo1->clear();
    const int coo = cooAtual();
    // Refused before anything is written: such an item would release no fueling.
    const QString invalido = cancelamento_.AbastecimentoInvalido(coo);
    if (!invalido.isEmpty())
        throw std::runtime_error(invalido.toStdString());
    if (!cancelamento_.Pedir(coo, justificativa))
        throw std::runtime_error("cupom não encontrado nesta estação");
    logar(S("- iniciando cancelamento(Update CF_CUPOM)"));
    espera_ = std::make_unique<TFormWait>();
    espera_->Mostrar(S("AGUARDE..."));
    // The polls read the flag only; the answer with its XML is read once.
    esperarFlag(
        [this, coo](int leitura) {
            const QString flag = notas_.Resposta(coo).Flag;
            logar(leitura == 0 ? S("- Selecionando retorno 1.") : S("- Selecionando While.(espera)"));
            return flag;
        },
        [this, coo, fim = std::move(fim)](const QString& flag, const QString& erro) {
            // The wait window goes first because concluirCancelamento and fim can both show
            // messages.
            espera_.reset();
            if (!erro.isEmpty()) {
                fim(false, erro);
                return;
            }
            bool cancelada = false;
            QString falha;
            try {
                cancelada = concluirCancelamento(coo, flag);
            } catch (const std::exception& e) {
                falha = QString::fromUtf8(e.what());
            }
            fim(cancelada, falha);
        });
}

// Applies the answer in a fixed order: make sure the event exists, undo the sale in the database,
// cancel the wallet payments, print. Each step relies on the one before it, and the error texts
// tell the user how far it got. A refusal by the service is shown here and returns false.
bool TFormConsultaNFCE::concluirCancelamento(int coo, const QString& flag)
{
    if (flag.isEmpty())
        throw std::runtime_error(S("Sem resposta do serviço de emissão ao cancelamento do cupom %1; o pedido continua "
                                   "pendente e nada foi desfeito.")
                                     .arg(coo)
                                     .toStdString());
    const TRespostaCancelamento r = cancelamento_.Resposta(coo);
    if (r.Flag == QLatin1String("E")) {
        aviso(r.Mensagem);
        return false;
    }
    // An answer without an error flag isn't enough. Without the event's XML there is no proof of
    // cancellation, so the sale must not be undone.
    if (!r.TemEvento())
        throw std::runtime_error(S("O serviço de emissão não devolveu o evento de cancelamento do cupom %1 (%2); a "
                                   "NFC-e não foi dada como cancelada e nada foi desfeito.")
                                     .arg(coo)
                                     .arg(r.Mensagem.trimmed())
                                     .toStdString());
    QStringList carteiras;
    // The wallet payments to cancel are returned by the undo and handled after it. If the undo
    // throws, the method ends before the gateway is called, so no customer gets money back for a
    // sale that still stands.
    try {
        carteiras = cancelamento_.Desfazer(coo, s_.Parametros && s_.Parametros->TEMCARTEIRA,
                                           [this](const QString& t) { logar(t); });
    } catch (const std::exception& e) {
        logar(S("- Desfazer interrompido: ") + QString::fromUtf8(e.what()));
        throw std::runtime_error(S("A NFC-e foi cancelada pelo serviço de emissão, mas a venda não pôde ser desfeita: "
                                   "%1\nNenhum registro do cupom %2 foi alterado.")
                                     .arg(QString::fromUtf8(e.what()))
                                     .arg(coo)
                                     .toStdString());
    }
    // The gateway is reached after the commit: what it cancels cannot be rolled back.
    for (const QString& id : carteiras) {
        if (!s_.CancelarCarteira) {
            logar(S("- Carteira ") + id + S(" pendente de cancelamento"));
            continue;
        }
        // Each wallet is handled on its own, so a failure is logged and the next is tried.
        // CarteiraCancelada comes after the gateway's call has returned, which keeps a payment
        // that failed there from being marked as cancelled.
        try {
            s_.CancelarCarteira(id);
            cancelamento_.CarteiraCancelada(coo, id);
            logar(S("- Carteira ") + id + S(" cancelada"));
        } catch (const std::exception& e) {
            logar(S("- Carteira ") + id + S(" pendente de cancelamento: ") + QString::fromUtf8(e.what()));
        }
    }
    // Printing comes last and has its own message, because by now the cancellation is complete and
    // a printer fault must not read as a failed cancellation.
    try {
        notas_.Itens(*itens_, coo);
        imprimirEvento(r.XmlRetorno, r.XmlCancelamento);
    } catch (const std::exception& e) {
        throw std::runtime_error(S("A NFC-e foi cancelada e a venda desfeita, mas o evento não foi impresso: ")
                                     .append(QString::fromUtf8(e.what()))
                                     .toStdString());
    }
    logar(S("- Impressão Final"));
    return true;
}

// Offers the receipts linked to the coupon's payments for reprinting. It expects cliente_ and pag_
// to be loaded for this coupon. It doesn't print by itself: it stores a function that queues the
// receipts of one payment, locks the screen and lets seguirVias do the work.
void TFormConsultaNFCE::imprimirLinks(int coo, const TCupomNFCe& c)
{
    TDadosComprovanteNFCe d;
    d.Cabecalho = s_.ImprimirCabecalho;
    d.DataHora = c.DataHora;
    d.IdCaixa = c.IdCaixa;
    d.NomeUsuario = c.NomeUsuario;
    d.Coo = coo;
    d.Serial = notas_.Serial();
    if (!cliente_->isEmpty()) {
        d.CpfCnpj = cliente_->value(0, S("CPF_CNPJ")).toString();
        d.Placa = cliente_->value(0, S("PLACA")).toString();
        d.Hodometro = cliente_->value(0, S("HODOMETRO")).toString();
        d.Nome = cliente_->value(0, S("NOME")).toString();
    }
    // A copy, with defaults when there are no parameters. The stored function below outlives this
    // call, so it keeps its own values, as it does with the receipt data and descriptions.
    const TParametrosVenda par = s_.Parametros ? *s_.Parametros : TParametrosVenda();
    d.DescontoVale = par.FDescontoVale;
    QStringList descricoes;
    for (int i = 0; i < pag_->recordCount(); ++i)
        descricoes << pag_->value(i, S("DESCRICAO")).toString();
    // Each payment's question comes when the receipts before it are out;
    // the printouts and the pauses between them run on the clock's timers.
    proximoPagamento_ = [this, coo, d, par, descricoes, i = 0]() mutable {
        TKvNFeDANFeESCPOS* ecf = &s_.Impressora->KvECF1;
        const auto perguntar = [](const char* texto) {
            return TExec::ShowMess(QString::fromUtf8(texto), S("Pergunta"), {S("SIM"), S("NAO")}, TExec::MessPergunta)
                   == 0;
        };
        const auto pausa = [this](int ms) { vias_.push_back({std::max(0, ms), {}}); };
        // Queues a printout instead of printing now, so pauses and copies keep their order. With
        // falhaPara set, a failure goes on to seguirVias and ends the run; without it the
        // remaining copies still follow.
        const auto imprimir = [this, ecf](const QStringList& rel, bool falhaPara) {
            vias_.push_back({0, [ecf, rel, falhaPara] {
                                 try {
                                     ecf->ImprimirRelatorio(rel);
                                 } catch (const std::exception&) {
                                     // One copy that fails does not stop the next.
                                     if (falhaPara)
                                         throw;
                                 }
                             }});
        };
        while (i < descricoes.size()) {
            const QString descricao = descricoes[i++];
            if (descricao == QLatin1String("VALE") && !par.NaoImprimeVale) {
                const auto vales = notas_.Vales(coo);
                if (vales.empty() || !perguntar("Deseja Reimprimir o Comprovante do VALE"))
                    continue;
                for (const TReceberVale& v : vales) {
                    const QStringList rel
                        = ComprovanteCreditoNFCe(d, v.Valor, v.Cliente + S(" - VALE: ") + v.Vale, *itens_);
                    // For one voucher and two copies the queue holds two pauses of 500 ms, then a
                    // copy and 500 ms, twice: two seconds of pauses in total.
                    pausa(500);
                    pausa(500);
                    for (int via = 0; via < par.ViasVale; ++via) {
                        imprimir(rel, false);
                        pausa(500);
                    }
                }
                return true;
            }
            // Compared by its first eight letters, so any text after CARTEIRA is accepted, while
            // VALE and CARTAO must match completely.
            if (descricao.left(8) == QLatin1String("CARTEIRA")) {
                const auto carteiras = notas_.Carteiras(coo);
                if (carteiras.empty() || !perguntar("Deseja Reimprimir o Comprovante da Carteira Digital?"))
                    continue;
                for (const TPagamentoCarteira& w : carteiras) {
                    pausa(500);
                    for (int via = 1; via <= 2; ++via) {
                        QStringList rel;
                        try {
                            rel = ComprovanteCarteiraNFCe(d, w.Carteira, w.Valor, via);
                        } catch (const std::exception&) {
                            continue; // the next copy follows
                        }
                        pausa(500);
                        imprimir(rel, false);
                        pausa(par.IntVias);
                    }
                }
                return true;
            }
            if (descricao == QLatin1String("CARTAO")) {
                const auto cartoes = notas_.ComprovantesCartao(coo);
                if (cartoes.empty() || !perguntar("Deseja Reimprimir o Comprovante do Cartão"))
                    continue;
                for (const TComprovanteCartao& k : cartoes) {
                    // The two card slips are stored separately and either may be empty; an empty
                    // one is skipped. Here a printing failure stops the whole run.
                    if (!k.Via1.isEmpty())
                        imprimir(ComprovanteCartaoNFCe(1, k.Via1), true);
                    if (!k.Via2.isEmpty())
                        imprimir(ComprovanteCartaoNFCe(2, k.Via2), true);
                }
                return true;
            }
        }
        return false;
    };
    ocupar(true);
    seguirVias();
}

// Works through the queue of printouts and pauses. A printout runs at once; a pause arms the timer
// and leaves, and the timer enters here again. When the queue is empty the next payment is asked
// about, and the run ends when there is none.
void TFormConsultaNFCE::seguirVias()
{
    try {
        for (;;) {
            while (!vias_.empty()) {
                // The step is taken off the queue before it runs, so one that throws can't be run
                // again.
                const Passo p = std::move(vias_.front());
                vias_.pop_front();
                if (p.fazer) {
                    p.fazer();
                    continue;
                }
                depois(p.esperaMs, [this] { seguirVias(); });
                return;
            }
            if (!proximoPagamento_ || !proximoPagamento_())
                break;
        }
    } catch (const std::exception& e) {
        // Both the remaining steps and the question function are dropped, or a later reprint would
        // start with leftovers of this one. The screen is unlocked before the error is shown.
        vias_.clear();
        proximoPagamento_ = {};
        ocupar(false);
        aviso(QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
        return;
    }
    proximoPagamento_ = {};
    ocupar(false);
}

// Adds one cash payment for the coupon's full total, and only when the loaded payment list is
// empty. An existing payment would make the sum exceed the total. The tab is then loaded again to
// show the new row.
void TFormConsultaNFCE::btnIncluirPagClick()
{
    if (ocupado())
        return;
    if (!pag_->isEmpty() || lista_->isEmpty())
        return;
    notas_.IncluirDinheiro(cooAtual(), lista_->asFloat(S("TOTALCUPOM")));
    btnPagamentoClick();
}

void TFormConsultaNFCE::btnExcluirPAGClick()
{
    if (ocupado())
        return;
    if (pag_->isEmpty())
        return;
    const QModelIndex atual = GridPagamento->selectionModel()->currentIndex();
    // Without a current grid row the dataset's record is used, and the range check covers both
    // sources. Coupon and item number are then read from the payment row itself.
    const int linha = atual.isValid() ? atual.row() : pag_->recNo();
    if (linha < 0 || linha >= pag_->recordCount())
        return;
    if (TExec::ShowMess(S("Deseja excluir forma de pagto?"), S("Pergunta"), {S("SIM"), S("NÃO")},
                        TExec::MessPergunta) != 0)
        return;
    notas_.ExcluirPagamento(pag_->value(linha, S("COO")).toInt(), pag_->value(linha, S("ITEM")).toInt());
    btnPagamentoClick();
}

// Edits the customer of a pending coupon in an identification dialog supplied by the services. The
// dialog is reused, so its visible parts and fields are set up before each use and cleared after
// it. Nothing is written unless the dialog is accepted and the city code is a valid number.
void TFormConsultaNFCE::btnClienteClick()
{
    if (ocupado())
        return;
    TFormIdentificaCliente* d = s_.IdentificaCliente;
    if (!d || lista_->isEmpty())
        return;
    const int coo = cooAtual();
    notas_.Cliente(*cliente_, coo);
    d->setWindowTitle(S("Identificação de Cliente"));
    for (QWidget* w : std::initializer_list<QWidget*>{d->Label4, d->Label5, d->EditPlaca, d->EditHodometro,
                                                      d->PanelEndereco, d->btnPesquisaCliente})
        w->setVisible(true);
    d->lbVale->setVisible(false);
    d->EditVale->setVisible(false);
    d->vTipoOperacao.clear();
    // Gives empty text for every field when the coupon has no customer, so the dialog opens blank
    // and the customer number becomes 0.
    const auto v = [&](const char* c) { return cliente_->isEmpty() ? QString() : cliente_->asString(QString::fromLatin1(c)); };
    d->EditCNPJ->setText(v("CPF_CNPJ"));
    d->EditNome->setText(v("NOME"));
    d->EditEndereco->setText(v("ENDERECO"));
    d->EditPlaca->setText(v("PLACA"));
    d->EditHodometro->setText(v("HODOMETRO"));
    d->EditCEP->setText(v("CEP"));
    d->EditBairro->setText(v("BAIRRO"));
    d->EditUF->setText(v("UF"));
    d->EditNumero->setText(v("NUMERO"));
    d->EditComplemento->setText(v("COMPLEMENTO"));
    d->FIDCliente = v("ID_CLIENTE").toInt();
    // Clears the dialog on every exit, whether cancelled, refused or saved, so one customer's data
    // can't turn up at the next use. It runs at the end of the method, after the fields have been
    // copied into c.
    struct Limpa {
        TFormIdentificaCliente* d;
        ~Limpa()
        {
            d->FIDCliente = 0;
            d->LimparCampos();
        }
    } limpa{d};
    if (kv::execModal(d) != QDialog::Accepted)
        return;
    TNotasNFCe::TClienteCupom c;
    bool ok = true;
    const QString cmun = d->EditCMun->text().trimmed();
    // A blank code is allowed and stored as 0. Other text must be a whole number: "12a" sets ok to
    // false and nothing is saved.
    c.CodMun = cmun.isEmpty() ? 0 : cmun.toInt(&ok);
    if (!ok) {
        aviso(S("'") + cmun + S("' não é um código de município válido"), TExec::MessError, S("Erro"));
        return;
    }
    c.IdCliente = d->FIDCliente;
    c.CpfCnpj = d->EditCNPJ->text();
    c.Nome = d->EditNome->text();
    c.Endereco = d->EditEndereco->text();
    c.Numero = d->EditNumero->text();
    c.Complemento = d->EditComplemento->text();
    c.Bairro = d->EditBairro->text();
    c.Cep = d->EditCEP->text();
    c.Uf = d->EditUF->text();
    c.Cidade = d->EditCidade->text();
    c.Placa = TExec::RemoveCaractesresEspeciais(d->EditPlaca->text());
    c.Hodometro = d->EditHodometro->text();
    notas_.AtualizarCliente(coo, c);
    PesquisarNotas();
}

void TFormConsultaNFCE::btnInutilizarClick()
{
    if (ocupado())
        return;
    // Uses the permission of the cancel action, because this function has no action of its own.
    if (!ExigirFuncao(acCancelarNfce->Tag, S("Inutilizar")))
        return;
    TServicosInutilizar i;
    i.Conexao = s_.Conexao;
    i.Empresa = s_.Empresa;
    i.ServidorNfce = s_.ServidorNfce;
    i.Relogio = s_.Relogio;
    TFormInutilizar f(i, this);
    kv::execModal(&f);
}

// Writes the XML files of the period day by day and then, if wanted, packs them into one ZIP. It
// throws on failure; the button's handler in montarTela shows the error.
void TFormConsultaNFCE::btnGerarXMLClick()
{
    if (ocupado())
        return;
    if (TExec::ShowMess(S("Deseja Gerar Arquivos XML do Periodo?"), kAviso, {S("SIM"), S("NAO")}, TExec::MessAviso) != 0)
        return;
    const QDate inicio = dtInicio->date();
    const QDate final = dtFinal->date();
    const qint64 dias = std::abs(inicio.daysTo(final));
    const QString pasta = QDir(s_.PastaPrograma).filePath(S("XMLNFCE"));
    if (!QDir().mkpath(pasta))
        throw std::runtime_error(S("Não foi possível criar a pasta ").append(pasta).toStdString());
    TArquivosXMLNFCe arquivos(*s_.Conexao, notas_.Serial());
    QStringList gravados;
    {
        TFormWait espera;
        QDate dia = inicio;
        // The end is included: from the 1st to the 3rd gives dias = 2 and three passes. The
        // original dates are kept in inicio and final, because the date boxes change with each
        // pass and the ZIP name needs the whole period.
        for (qint64 i = 0; i <= dias; ++i, dia = dia.addDays(1)) {
            dtInicio->setDate(dia);
            dtFinal->setDate(dia);
            espera.Mostrar(S("Gerando XML Dia ") + QLocale().toString(dia, QLocale::ShortFormat));
            repaint(); // the day in the date boxes
            gravados += arquivos.GravarDia(pasta, dia);
        }
        espera.Esconder();
    }
    QString destino = S("Pasta: ") + QDir::toNativeSeparators(pasta);
    if (TExec::ShowMess(S("Como deseja Salvar os Arquivos?"), kAviso, {S("ZIP"), S("XML")}, TExec::MessAviso) == 0) {
        TFormWait espera;
        espera.Mostrar(S("Salvando Arquivo .Zip "));
        // A path reported twice would be packed twice, so duplicates are removed first. Limpar
        // runs after Compactar has returned; if packing throws, the XML files are still in the
        // folder.
        gravados.removeDuplicates();
        const QString zip = QDir(pasta).filePath(TArquivosXMLNFCe::NomeArquivoZip(s_.NomeFantasia, inicio, final));
        TArquivosXMLNFCe::Compactar(zip, gravados);
        // Only the files this export wrote go; anything else in the folder stays.
        TArquivosXMLNFCe::Limpar(gravados);
        espera.Esconder();
        destino = S("Arquivo: ") + QDir::toNativeSeparators(zip);
    }
    aviso(S("Arquivos gerados com sucesso!\n") + destino);
}

// Takes the authorisation of the current coupon from a file chosen by the user. The steps go from
// permission to size, to content, to writing, and each refusal leaves the database as it was.
void TFormConsultaNFCE::ImportarXML()
{
    if (ocupado())
        return;
    if (semSelecao())
        return;
    // Taking in an authorisation weighs as much as cancelling one.
    if (!ExigirFuncao(acCancelarNfce->Tag, S("Importar XML")))
        return;
    const QString arquivo = s_.EscolherArquivo ? s_.EscolherArquivo(this) : QString();
    if (arquivo.isEmpty())
        return;
    const int coo = cooAtual();
    TArquivosXMLNFCe arquivos(*s_.Conexao, notas_.Serial());
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly)) {
        aviso(S("Arquivo XML Inválido"), TExec::MessError, S("Erro"));
        return;
    }
    // Read no further than the largest document taken: the chosen file may be anything.
    const QByteArray dados = f.read(TArquivosXMLNFCe::TamanhoMaximoImportacao + 1);
    if (dados.size() > TArquivosXMLNFCe::TamanhoMaximoImportacao) {
        aviso(S("Arquivo XML Inválido: maior que %1 MB.").arg(TArquivosXMLNFCe::TamanhoMaximoImportacao / (1024 * 1024)),
              TExec::MessError, S("Erro"));
        return;
    }
    TAutorizacaoImportada a;
    // The check compares the text with the stored coupon and fills a, which is used only when the
    // returned refusal text is empty.
    const QString erro = TArquivosXMLNFCe::Conferir(QString::fromUtf8(dados), arquivos.Cupom(coo), a);
    if (!erro.isEmpty()) {
        aviso(erro, TExec::MessError, S("Erro"));
        return;
    }
    Memo1->setPlainText(a.Xml);
    try {
        arquivos.GravarAutorizacao(coo, a);
    } catch (const std::exception& e) {
        aviso(S("Erro ao importar XML ") + QString::fromUtf8(e.what()), TExec::MessError, S("Erro"));
        return;
    }
    PesquisarNotas();
    aviso(TArquivosXMLNFCe::MensagemImportada(a), TExec::MessConfirma, S("Informação"));
}
void TFormConsultaNFCE::btnFecharTelaClick() { close(); }

// Completes the services from the station and runs the screen until it's closed. A value the
// caller already set wins over the station's, so a caller can replace single parts.
void AbrirConsultaNFCE(const kv::retaguarda::TEstacaoRetaguarda& e, TServicosConsultaNFCE s, bool pendentes,
                       int largura, int altura)
{
    IVendaTela* venda = e.Venda;
    if (!s.Conexao)
        s.Conexao = e.loja;
    // Tested before the form exists, because its constructor dereferences the connection.
    if (!s.Conexao)
        throw std::runtime_error("Banco de dados não conectado");
    const TValoresEstacao* v = e.valores;
    if (s.Serial.isEmpty() && v)
        s.Serial = v->FSerie;
    if (!s.Envio && venda)
        s.Envio = venda->EnvioNFCe();
    if (!s.Impressora && venda)
        s.Impressora = venda->ImpressoraVenda();
    if (!s.Parametros && venda)
        s.Parametros = &venda->ParametrosVenda();
    // Declared before the form, so it's destroyed after it. The form keeps a plain pointer to this
    // dialog.
    std::unique_ptr<TFormIdentificaCliente> identifica;
    if (!s.IdentificaCliente) {
        identifica = std::make_unique<TFormIdentificaCliente>();
        s.IdentificaCliente = identifica.get();
    }
    if (!s.ImprimirCabecalho && venda)
        s.ImprimirCabecalho = [venda](QStringList& l) { venda->ImprimirCabecalho(l); };
    if (v) {
        if (s.PastaPrograma.isEmpty())
            s.PastaPrograma = v->vCaminho;
        if (!s.Perfil)
            s.Perfil = v->xPerfil;
        if (s.CorBase.isEmpty())
            s.CorBase = v->vCorBase;
        if (s.CorTexto.isEmpty())
            s.CorTexto = v->vCorTexto;
        // A bool can't show whether it was set, so the two sources are combined: true from either
        // one counts.
        s.ServidorNfce = s.ServidorNfce || v->ServidorNfce;
    }
    if (!s.Hoje.isValid() && e.servicos)
        s.Hoje = e.servicos->DataHoje();
    if (!s.EscolherArquivo)
        s.EscolherArquivo = [](QWidget* pai) {
            return QFileDialog::getOpenFileName(pai, S("Importar XML"), QString(), S("XML (*.xml)"));
        };
    // Company number and trade name come from the same record and are filled together, when no
    // number was given. The trade name is used later for the name of the ZIP file.
    if (!s.Empresa && e.contribuinte && !e.contribuinte->isEmpty()) {
        s.Empresa = e.contribuinte->value(0, S("ID")).toInt();
        s.NomeFantasia = e.contribuinte->value(0, S("NOMEFANTASIA")).toString();
    }
    if (!s.PausarAbastecimento && venda)
        s.PausarAbastecimento = [venda] { venda->CupomAutomatico(false); };
    if (!s.CancelarCarteira && CarteiraHooks())
        s.CancelarCarteira = [](const QString& id) { CarteiraHooks()->DesfazerPagamento(id); };
    if (!s.RetomarAbastecimento && venda)
        s.RetomarAbastecimento = [venda] { venda->CupomAutomatico(true); };
    const auto f = std::make_unique<TFormConsultaNFCE>(s);
    f->DefinirPermissoes(e.permissoes, e.servicos);
    // The size is taken only when both measures are positive; otherwise the form keeps its own
    // 1030 by 674.
    if (largura > 0 && altura > 0)
        f->resize(largura, altura);
    // Has to precede execModal, since the first search runs when the form is shown and reads this
    // box.
    if (pendentes)
        f->cbxSituacao->setCurrentText(S("PENDENTE"));
    kv::execModal(f.get());
}

namespace kv::retaguarda {

void registrarConsultaNFCE(TFonteEstacao estacao)
{
    // The station is asked for at each opening and not at registration, so the screen gets the
    // connection and sale that are current at that moment. Opened this way it starts without the
    // pending filter.
    kv::venda::registrarConsultaNFCE([estacao = std::move(estacao)](int largura, int altura) {
        AbrirConsultaNFCE(estacao ? estacao() : TEstacaoRetaguarda{}, TServicosConsultaNFCE{}, false, largura,
                          altura);
    });
}

} // namespace kv::retaguarda

void AbrirConsultaNFCE(const kv::retaguarda::TEstacaoRetaguarda& e, bool pendentes)
{
    // The server date is refreshed first, because the opening below reads DataHoje from the same
    // services to preset the search dates.
    if (e.servicos)
        e.servicos->AtualizaDataHora();
    const TValoresEstacao* v = e.valores;
    AbrirConsultaNFCE(e, TServicosConsultaNFCE{}, pendentes, v ? v->vLoginWidth : 0, v ? v->vLoginHeight : 0);
}
