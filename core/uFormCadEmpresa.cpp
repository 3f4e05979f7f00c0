/*
 * Edits company rows through controls that are each bound to a column name in vinculos_. Loading,
 * blanking and saving are loops over that list, with SetValorCampo and ValorCampo converting
 * between stored values and what the controls hold. estado_ moves between dsBrowse, dsEdit and
 * dsInsert and decides which buttons work, while carregando_ marks changes made by the code and
 * not by the operator. The constructor builds the controls and loads a row; FormShow then fills
 * the Pix lists and selects their values again. Leaving the CNPJ/CPF or CEP field during an edit
 * can look up the address and fill other fields.
 */
#include "core/uFormCadEmpresa.h"

#include "core/CarteiraDigital.h"
#include "core/ErroOperador.h"
#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "core/udmCadastro.h"
#include "platform/BrNumbers.h"
#include "platform/DbError.h"
#include "services/KvCEP.h"
#include "services/KvHTTP.h"
#include "services/KvIBGE.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTime>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

namespace {

const QStringList kOK{QStringLiteral("OK")};
// Kept enciphered in the row; the screen shows and takes it in clear.
const QString kSegredoCarteira = QStringLiteral("SECRETKEY_SHIPAY");

// Member names of the Pix component's enumerations, in stored order.
const QStringList kAmbientes{QStringLiteral("ambTeste"), QStringLiteral("ambProducao"),
                             QStringLiteral("ambPreProducao")};
// The position in this list is the number stored in the row: tchCNPJ is 3. New names can go at the
// end, but reordering would change the meaning of rows already saved.
const QStringList kTiposChave{QStringLiteral("tchNenhuma"), QStringLiteral("tchEmail"), QStringLiteral("tchCPF"),
                              QStringLiteral("tchCNPJ"),    QStringLiteral("tchCelular"), QStringLiteral("tchAleatoria")};

// The static is created on the first call, so registration does not depend on the order in which
// globals are initialised. Until something is registered, the form works with a default
// TEscolhasPix.
TEscolhasPix& escolhasPix()
{
    static TEscolhasPix e;
    return e;
}

// A panel of the API tab whose title folds its fields away.
QWidget* painel(QWidget* pai, QVBoxLayout* coluna, const QString& titulo, bool recolhido, QGridLayout*& grade)
{
    // The body's visibility follows the checked state of the title button. Both start from
    // recolhido, because the connection reacts to later toggles and would not correct a mismatch
    // at the start. The grid comes back through grade, ready for the caller to place fields in.
    auto* caixa = new QWidget(pai);
    auto* v = new QVBoxLayout(caixa);
    v->setContentsMargins(0, 0, 0, 0);
    auto* cab = new QToolButton(caixa);
    cab->setText(titulo);
    cab->setCheckable(true);
    cab->setChecked(!recolhido);
    cab->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cab->setFocusPolicy(Qt::NoFocus);
    cab->setStyleSheet(QStringLiteral("font-weight: bold; text-align: left;"));
    auto* corpo = new QWidget(caixa);
    grade = new QGridLayout(corpo);
    corpo->setVisible(!recolhido);
    QObject::connect(cab, &QToolButton::toggled, corpo, &QWidget::setVisible);
    v->addWidget(cab);
    v->addWidget(corpo);
    coluna->addWidget(caixa);
    return caixa;
}

// Runs the exit handler of a field when the operator leaves it; another
// window or a message box taking the focus while the field keeps it does not
// count. A filter of its own, apart from the base form's key preview.
class SaidaDoCampo : public QObject {
public:
    // The field is the parent of the filter, so the two are destroyed together and the callback
    // cannot outlive the control it watches. That is why callers can create it with a bare new and
    // keep no pointer.
    SaidaDoCampo(QWidget* campo, std::function<void()> saida) : QObject(campo), saida_(std::move(saida))
    {
        campo->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut) {
            const auto razao = static_cast<QFocusEvent*>(e)->reason();
            if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason)
                saida_();
        }
        // Returning false lets the field go on to handle its own focus loss. The callback has
        // already run by then, as an event filter sees the event before its target does.
        return false;
    }

private:
    std::function<void()> saida_;
};

} // namespace

// Replaces the whole set at once. PreencherCombos reads it when the form is shown, so a set
// registered while the form is open reaches the lists at the next show.
void RegistrarEscolhasPix(TEscolhasPix escolhas) { escolhasPix() = std::move(escolhas); }

// The table is read as the caller left it; nothing here opens it, so it should be open already and
// must outlive the form. cadastros may be null, in which case the document and CEP lookups are
// skipped.
TFormCadEmpresa::TFormCadEmpresa(TEmpresaStore empresas, kv::DataSet& contribuinte, TdmCadastros* cadastros,
                                 QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , empresas_(empresas)
    , contribuinte_(contribuinte)
    , cadastros_(cadastros)
{
    setObjectName(QStringLiteral("FormCadEmpresa"));
    setWindowTitle(QStringLiteral("Cadastro de Empresa"));
    resize(1024, 611);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    QFrame* topo = CriarBarraTitulo(LabelTitulo, btnFecharTela, 1024);
    topo->setFixedHeight(30);
    btnFecharTela->hide(); // close, minimise and help stay hidden here
    raiz->addWidget(topo);

    auto* meio = new QHBoxLayout;
    raiz->addLayout(meio, 1);
    auto* esquerda = new QWidget(this);
    esquerda->setObjectName(QStringLiteral("pnlEsquerda"));
    esquerda->setFixedWidth(153);
    auto* ve = new QVBoxLayout(esquerda);
    // Each page button gets a thin frame below it, named after the button plus "Marca".
    // DestacarAba finds the frame by that name, so the suffix must stay the same in both places.
    auto pagina = [&](QPushButton*& b, const QString& nome, const QString& texto) {
        b = new QPushButton(texto, esquerda);
        b->setObjectName(nome);
        b->setFlat(true);
        b->setAutoDefault(false);
        auto* marca = new QFrame(esquerda);
        marca->setObjectName(nome + QStringLiteral("Marca"));
        marca->setFixedHeight(3);
        marca->setAutoFillBackground(true);
        ve->addWidget(b);
        ve->addWidget(marca);
    };
    pagina(btnDados, QStringLiteral("btnDados"), QStringLiteral("DADOS"));
    pagina(btnFiscal, QStringLiteral("btnFiscal"), QStringLiteral("FISCAL"));
    pagina(btnPerfil, QStringLiteral("btnPerfil"), QStringLiteral("API's"));
    ve->addStretch(1);
    meio->addWidget(esquerda);

    pcEmp = new QStackedWidget(this); // a page control without tab headers
    pcEmp->setObjectName(QStringLiteral("pcEmp"));
    meio->addWidget(pcEmp, 1);
    // Each page sits inside a scroll area, and it is the scroll area that becomes the stack's
    // page. Code that asks the stack for its current widget therefore gets the wrapper and not
    // TabDados, TabFiscal or TabAPIs.
    auto aba = [&](QWidget*& w, const QString& nome) {
        auto* rolagem = new QScrollArea(pcEmp);
        rolagem->setWidgetResizable(true);
        w = new QWidget;
        w->setObjectName(nome);
        rolagem->setWidget(w);
        pcEmp->addWidget(rolagem);
    };
    // The order of these calls fixes the page indexes 0, 1 and 2 used by the page buttons. They
    // must also come before the montar methods, which lay out their fields on these widgets.
    aba(TabDados, QStringLiteral("TabDados"));
    aba(TabFiscal, QStringLiteral("TabFiscal"));
    aba(TabAPIs, QStringLiteral("TabAPIs"));
    montarDados();
    montarFiscal();
    montarAPIs();

    auto* base = new QFrame(this);
    base->setObjectName(QStringLiteral("pnlBotoes"));
    base->setFixedHeight(75);
    auto* hb = new QHBoxLayout(base);
    DBNavigator1 = new QWidget(base);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    auto* hn = new QHBoxLayout(DBNavigator1);
    const QStringList nav{QStringLiteral("|<"), QStringLiteral("<"), QStringLiteral(">"), QStringLiteral(">|"),
                          QStringLiteral("↻")};
    for (int i = 0; i < nav.size(); ++i) {
        auto* b = new QPushButton(nav[i], DBNavigator1);
        b->setObjectName(QStringLiteral("DBNavigator1Botao%1").arg(i));
        b->setAutoDefault(false);
        hn->addWidget(b);
        // The button's position in nav selects the action: 0 first, 1 previous, 2 next, 3 last, 4
        // reload. Targets are not checked here because irPara clamps them: with 3 rows and linha_
        // at 2, next asks for 3 and stays on 2.
        connect(b, &QPushButton::clicked, this, [this, i] {
            const int n = int(contribuinte_.recordCount());
            if (i == 4) {
                recarregarTabela(idOriginal_);
                return;
            }
            const int alvo = i == 0 ? 0 : i == 1 ? linha_ - 1 : i == 2 ? linha_ + 1 : n - 1;
            irPara(alvo);
        });
    }
    hb->addWidget(DBNavigator1);
    hb->addStretch(1);
    auto botao = [&](QPushButton*& b, const QString& nome, const QString& texto, void (TFormCadEmpresa::*slot)()) {
        b = new QPushButton(texto, base);
        b->setObjectName(nome);
        b->setAutoDefault(false);
        hb->addWidget(b);
        connect(b, &QPushButton::clicked, this, slot);
    };
    botao(btnNovo, QStringLiteral("btnNovo"), QStringLiteral("Novo"), &TFormCadEmpresa::btnNovoClick);
    botao(btnAlterar, QStringLiteral("btnAlterar"), QStringLiteral("Alterar"), &TFormCadEmpresa::btnAlterarClick);
    botao(btnExcluir, QStringLiteral("btnExcluir"), QStringLiteral("Excluir"), &TFormCadEmpresa::btnExcluirClick);
    botao(btnSalvar, QStringLiteral("btnSalvar"), QStringLiteral("Salvar"), &TFormCadEmpresa::btnSalvarClick);
    botao(btnCancel, QStringLiteral("btnCancel"), QStringLiteral("Cancelar"), &TFormCadEmpresa::btnCancelClick);
    botao(BtnFechar, QStringLiteral("BtnFechar"), QStringLiteral("Fechar"), &TFormCadEmpresa::BtnFecharClick);
    AdvGlowButton1 = new QPushButton(QStringLiteral("Automação"), base);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->hide();
    btnExcluir->hide();
    raiz->addWidget(base);

    connect(btnDados, &QPushButton::clicked, this, &TFormCadEmpresa::btnDadosClick);
    connect(btnFiscal, &QPushButton::clicked, this, &TFormCadEmpresa::btnFiscalClick);
    connect(btnPerfil, &QPushButton::clicked, this, &TFormCadEmpresa::btnPerfilClick);
    // currentIndexChanged also fires when code changes the selection, unlike the signals used for
    // edit detection. The carregando_ test keeps loading and refilling from being taken for the
    // operator's choice.
    connect(cbPSP, &QComboBox::currentIndexChanged, this, [this] {
        if (!carregando_)
            cbPSPChange();
    });
    KvCEP1 = new TKvCEP(this);
    KvCEP1->setObjectName(QStringLiteral("KvCEP1"));
    KvCEP1->OnBuscaEfetuada = [this](void*) { KvCEP1BuscaEfetuada(); };
    KvIBGE1 = new TKvIBGE(this);
    KvIBGE1->setObjectName(QStringLiteral("KvIBGE1"));
    KvIBGE1->OnBuscaEfetuada = [this](void*) { KvIBGE1BuscaEfetuada(); };
    // These two filters need the edits that montarDados creates, so they come after it. They run
    // on focus loss, which means that text set by code does not start a lookup.
    new SaidaDoCampo(EditCPFCNPJ, [this] { EditCPFCNPJExit(); });
    new SaidaDoCampo(EditCEP, [this] { EditCEPExit(); });

    // Comes last because loading writes to every bound control and the state refresh touches the
    // footer buttons. The Pix lists are still empty at this point, so their stored values cannot
    // be selected until PreencherCombos runs.
    carregarRegistro();
    dsDadosDataChange();
}

// Creates the edit and also registers it in vinculos_, which is what makes the column take part in
// loading, blanking and saving. A tamanho of 0 leaves Qt's default length limit in place.
QLineEdit* TFormCadEmpresa::editar(QWidget* pai, const QString& coluna, TTipoCampo tipo, int tamanho, bool secreto)
{
    auto* e = new QLineEdit(pai);
    e->setObjectName(QStringLiteral("Edit") + coluna);
    if (tamanho > 0)
        e->setMaxLength(tamanho);
    if (secreto) {
        // Client secrets and tokens are typed blind and never shown back.
        e->setEchoMode(QLineEdit::Password);
        e->setContextMenuPolicy(Qt::NoContextMenu);
    }
    vinculos_.append({coluna, tipo, e});
    // textEdited fires for typing but not for setText, so loading a record does not start an edit.
    // The first keystroke on a browsed row switches to dsEdit; with an empty table typing changes
    // no state, and a new row has to start from btnNovoClick.
    connect(e, &QLineEdit::textEdited, this, [this] {
        if (estado_ == dsBrowse && !carregando_ && !contribuinte_.isEmpty())
            setEstado(dsEdit);
    });
    return e;
}

// Each item shows texto and carries valor as its data, and it is the data that is matched and
// stored. The visible wording can change without touching saved rows, as long as the data stays
// the same.
QComboBox* TFormCadEmpresa::lista(QWidget* pai, const QString& coluna, const QList<QPair<QString, QString>>& itens,
                                  const QString& nome)
{
    auto* c = new QComboBox(pai);
    c->setObjectName(nome.isEmpty() ? QStringLiteral("cb") + coluna : nome);
    for (const auto& [texto, valor] : itens)
        c->addItem(texto, valor);
    // Qt selects the first item added to an empty combo box. Clearing the selection here keeps a
    // column without a value from looking as if the first choice had been made.
    c->setCurrentIndex(-1);
    vinculos_.append({coluna, tcLista, c});
    // activated fires when the operator picks an item and not on setCurrentIndex, so filling or
    // loading the list does not start an edit.
    connect(c, &QComboBox::activated, this, [this] {
        if (estado_ == dsBrowse && !carregando_ && !contribuinte_.isEmpty())
            setEstado(dsEdit);
    });
    return c;
}

// A check box column is stored as the text "S" or "N". clicked, unlike toggled, stays silent on
// setChecked, so loading a row leaves the state alone.
QCheckBox* TFormCadEmpresa::marcar(QWidget* pai, const QString& coluna, const QString& texto)
{
    auto* c = new QCheckBox(texto, pai);
    c->setObjectName(QStringLiteral("chk") + coluna);
    vinculos_.append({coluna, tcFlag, c});
    connect(c, &QCheckBox::clicked, this, [this] {
        if (estado_ == dsBrowse && !carregando_ && !contribuinte_.isEmpty())
            setEstado(dsEdit);
    });
    return c;
}

void TFormCadEmpresa::montarDados()
{
    auto* g = new QGridLayout(TabDados);
    int linha = 0, col = 0;
    auto add = [&](const QString& rotulo, QWidget* w, int span = 1) {
        if (col + span > 3) {
            ++linha;
            col = 0;
        }
        g->addWidget(new QLabel(rotulo, TabDados), linha * 2, col, 1, span);
        g->addWidget(w, linha * 2 + 1, col, 1, span);
        col += span;
    };
    add(QStringLiteral("Código"), editar(TabDados, QStringLiteral("ID"), tcInteiro));
    EditCPFCNPJ = editar(TabDados, QStringLiteral("CNPJ"), tcTexto, 20);
    // editar would have left the name EditCNPJ, built from the column. Only the object name
    // changes; the binding still uses the column CNPJ.
    EditCPFCNPJ->setObjectName(QStringLiteral("EditCPFCNPJ"));
    add(QStringLiteral("CNPJ/CPF"), EditCPFCNPJ);
    add(QStringLiteral("Inscrição Estadual"), editar(TabDados, QStringLiteral("IE"), tcTexto, 14));
    add(QStringLiteral("Razão Social"), editar(TabDados, QStringLiteral("RAZAOSOCIAL"), tcTexto, 100), 2);
    add(QString(), marcar(TabDados, QStringLiteral("ISENTO_IE"), QStringLiteral("Isento de IE")));
    add(QStringLiteral("Nome Fantasia"), editar(TabDados, QStringLiteral("NOMEFANTASIA"), tcTexto, 100), 2);
    add(QStringLiteral("Inscrição Municipal"), editar(TabDados, QStringLiteral("IM"), tcTexto, 14));
    add(QStringLiteral("CNAE"), editar(TabDados, QStringLiteral("CNAE"), tcTexto, 20));
    EditCEP = editar(TabDados, QStringLiteral("CEP"), tcTexto, 20);
    add(QStringLiteral("CEP"), EditCEP);
    add(QStringLiteral("Cód. Município"), editar(TabDados, QStringLiteral("CODMUN"), tcInteiro));
    add(QStringLiteral("Endereço"), editar(TabDados, QStringLiteral("ENDERECO"), tcTexto, 100), 2);
    add(QStringLiteral("Número"), editar(TabDados, QStringLiteral("NUMERO"), tcTexto, 50));
    add(QStringLiteral("Complemento"), editar(TabDados, QStringLiteral("COMPLEMENTO"), tcTexto, 50));
    add(QStringLiteral("Bairro"), editar(TabDados, QStringLiteral("BAIRRO"), tcTexto, 50));
    add(QStringLiteral("Cidade"), editar(TabDados, QStringLiteral("CIDADE"), tcTexto, 50));
    add(QStringLiteral("UF"), editar(TabDados, QStringLiteral("UF"), tcTexto, 2));
    add(QStringLiteral("Fone 1"), editar(TabDados, QStringLiteral("FONE1"), tcTexto, 20));
    add(QStringLiteral("Fone 2"), editar(TabDados, QStringLiteral("FONE2"), tcTexto, 20));
    add(QStringLiteral("E-mail"), editar(TabDados, QStringLiteral("EMAIL"), tcTexto, 100), 2);
    add(QStringLiteral("Responsável"), editar(TabDados, QStringLiteral("RESPONSAVEL"), tcTexto, 80));
    add(QStringLiteral("Ramo"), lista(TabDados, QStringLiteral("RAMO"),
                                      {{QStringLiteral("Comércio"), QStringLiteral("1")},
                                       {QStringLiteral("Posto de Combustível"), QStringLiteral("2")},
                                       {QStringLiteral("Restaurante"), QStringLiteral("3")},
                                       {QStringLiteral("Oficina de Serviços"), QStringLiteral("4")}}));
    add(QStringLiteral("Tipo Restaurante"), lista(TabDados, QStringLiteral("TIPO_RESTAURANTE"),
                                                  {{QStringLiteral("MESA"), QStringLiteral("MESA")},
                                                   {QStringLiteral("CONTA CLIENTE"), QStringLiteral("CONTA CLIENTE")}}));
    add(QStringLiteral("Juros"), editar(TabDados, QStringLiteral("JUROS"), tcReal));
    add(QStringLiteral("Multa"), editar(TabDados, QStringLiteral("MULTA"), tcReal));
    add(QStringLiteral("Tipo de Juros"), lista(TabDados, QStringLiteral("TIPO_JUROS"),
                                               {{QStringLiteral("% JUROS POR MÊS"), QStringLiteral("P")},
                                                {QStringLiteral("R$ JUROS POR DIA"), QStringLiteral("V")}}));
    add(QStringLiteral("Dias após vencimento"), editar(TabDados, QStringLiteral("DIAS"), tcInteiro));
    add(QString(), marcar(TabDados, QStringLiteral("FLAG_DEVEDOR"), QStringLiteral("VALIDAR CLIENTE DEVEDOR")));
    add(QString(), marcar(TabDados, QStringLiteral("FLAG_LIMITE"), QStringLiteral("VALIDAR LIMITE DE CRÉDITO")));
    // The row below the last control takes the spare height, so the fields stay together at the
    // top when the page is taller than they are.
    g->setRowStretch(linha * 2 + 2, 1);
}

void TFormCadEmpresa::montarFiscal()
{
    auto* g = new QGridLayout(TabFiscal);
    int linha = 0, col = 0;
    auto add = [&](const QString& rotulo, QWidget* w, int span = 1) {
        if (col + span > 3) {
            ++linha;
            col = 0;
        }
        g->addWidget(new QLabel(rotulo, TabFiscal), linha * 2, col, 1, span);
        g->addWidget(w, linha * 2 + 1, col, 1, span);
        col += span;
    };
    add(QStringLiteral("Regime"), lista(TabFiscal, QStringLiteral("REGIME"),
                                        {{QStringLiteral("Simples Nacional"), QStringLiteral("1")},
                                         {QStringLiteral("Simples Nacional - excesso"), QStringLiteral("2")},
                                         {QStringLiteral("Normal"), QStringLiteral("3")}}));
    // The data is the bare code without its description. ValorCampo returns this column as text,
    // so "101" is saved as text while a numeric choice such as the regime is saved as a number.
    const QList<QPair<QString, QString>> csosn{
        {QStringLiteral("0 - Nenhum"), QStringLiteral("0")},
        {QStringLiteral("101 - Tributada com permissão de crédito"), QStringLiteral("101")},
        {QStringLiteral("102 - Tributada sem permissão de crédito"), QStringLiteral("102")},
        {QStringLiteral("103 - Isenção do ICMS para faixa de receita bruta"), QStringLiteral("103")},
        {QStringLiteral("201 - Com permissão de crédito e cobrança do ICMS por ST"), QStringLiteral("201")},
        {QStringLiteral("202 - Sem permissão de crédito e cobrança do ICMS por ST"), QStringLiteral("202")},
        {QStringLiteral("203 - Isenção para faixa de receita bruta e cobrança do ICMS por ST"), QStringLiteral("203")},
        {QStringLiteral("300 - Imune"), QStringLiteral("300")},
        {QStringLiteral("400 - Não tributada"), QStringLiteral("400")},
        {QStringLiteral("500 - ICMS cobrado anteriormente por ST ou antecipação"), QStringLiteral("500")},
        {QStringLiteral("900 - Outros"), QStringLiteral("900")}};
    add(QStringLiteral("CSOSN"), lista(TabFiscal, QStringLiteral("CSOSN"), csosn), 2);
    add(QStringLiteral("Obs. ao Fisco"), editar(TabFiscal, QStringLiteral("OBSFISCO"), tcTexto, 100), 2);
    add(QStringLiteral("CÓD. DO ORGÃO MANIFESTO"), editar(TabFiscal, QStringLiteral("CORGAO"), tcInteiro));
    add(QStringLiteral("Obs. ao Contribuinte"), editar(TabFiscal, QStringLiteral("OBSCONT"), tcTexto, 100), 3);
    add(QStringLiteral("Sequência NF-e"), editar(TabFiscal, QStringLiteral("SEQ_NFE"), tcInteiro));
    add(QStringLiteral("Série NF-e"), editar(TabFiscal, QStringLiteral("SERIE_NFE"), tcTexto, 3));
    add(QStringLiteral("Obs. NF-e"), editar(TabFiscal, QStringLiteral("OBS_NFE"), tcTexto, 500));
    add(QStringLiteral("Data SCAN"), editar(TabFiscal, QStringLiteral("DATA_SCAN"), tcData));
    add(QStringLiteral("Sequência SCAN"), editar(TabFiscal, QStringLiteral("SEQ_SCAN"), tcInteiro));
    add(QStringLiteral("Série SCAN"), editar(TabFiscal, QStringLiteral("SERIE_SCAN"), tcTexto, 3));
    add(QStringLiteral("Obs. SCAN"), editar(TabFiscal, QStringLiteral("OBS_SCAN"), tcTexto, 200), 3);
    add(QStringLiteral("Sequência NFC-e"), editar(TabFiscal, QStringLiteral("SEQ_NFCE"), tcInteiro));
    add(QStringLiteral("Série NFC-e"), editar(TabFiscal, QStringLiteral("SERIE_NFCE"), tcInteiro));
    add(QStringLiteral("Sequência Cupom"), editar(TabFiscal, QStringLiteral("SEQ_CUPOM"), tcInteiro));
    g->setRowStretch(linha * 2 + 2, 1);
}

void TFormCadEmpresa::montarAPIs()
{
    auto* v = new QVBoxLayout(TabAPIs);
    auto campo = [](QGridLayout* g, QWidget* pai, int linha, int col, const QString& rotulo, QWidget* w) {
        g->addWidget(new QLabel(rotulo, pai), linha * 2, col);
        g->addWidget(w, linha * 2 + 1, col);
    };
    // painel points g at each new panel's grid and p takes the panel itself. Fields must be added
    // before the next painel call, since from then on both variables refer to the following panel.
    QGridLayout* g = nullptr;
    QWidget* p = painel(TabAPIs, v, QStringLiteral(" .: DADOS PICPAY"), true, g);
    campo(g, p, 0, 0, QStringLiteral("Token PicPay:"), editar(p, QStringLiteral("TOKEN_PICPAY"), tcTexto, 500, true));

    p = painel(TabAPIs, v, QStringLiteral(".: DADOS PIX DIRETO"), false, g);
    // These five lists start without items because their choices are known only when the form is
    // shown. PreencherCombos fills them, and their bindings exist from here on.
    cbPSP = lista(p, QStringLiteral("PIX_TIPOPSP"), {}, QStringLiteral("cbPSP"));
    cbTipoAmb = lista(p, QStringLiteral("PIX_TIPOAMB"), {}, QStringLiteral("cbTipoAmb"));
    cbTipoChave = lista(p, QStringLiteral("PIX_TIPOCHAVE"), {}, QStringLiteral("cbTipoChave"));
    cbTipoQrCode = lista(p, QStringLiteral("PIX_TIPOQR"), {}, QStringLiteral("cbTipoQrCode"));
    cbVersaoAPIBB = lista(p, QStringLiteral("PIX_VERSAOAPI_BB"), {}, QStringLiteral("cbVersaoAPIBB"));
    campo(g, p, 0, 0, QStringLiteral("PSP:"), cbPSP);
    campo(g, p, 0, 1, QStringLiteral("Ambiente:"), cbTipoAmb);
    campo(g, p, 0, 2, QStringLiteral("Tipo Chave:"), cbTipoChave);
    campo(g, p, 1, 0, QStringLiteral("Chave PIX:"), editar(p, QStringLiteral("PIX_CHAVEPIX"), tcTexto, 200));
    campo(g, p, 1, 1, QStringLiteral("Tipo QR Code:"), cbTipoQrCode);
    LabelVersaoAPIBB = new QLabel(QStringLiteral("Versão API BB"), p);
    LabelVersaoAPIBB->setObjectName(QStringLiteral("LabelVersaoAPIBB"));
    g->addWidget(LabelVersaoAPIBB, 2, 2);
    g->addWidget(cbVersaoAPIBB, 3, 2);
    campo(g, p, 2, 0, QStringLiteral("Client ID:"), editar(p, QStringLiteral("PIX_CLIENTID"), tcTexto, 200));
    campo(g, p, 2, 1, QStringLiteral("Client Secret:"),
          editar(p, QStringLiteral("PIX_CLIENTSECRET"), tcTexto, 200, true));
    campo(g, p, 3, 0, QStringLiteral("Developer Application Key:"),
          editar(p, QStringLiteral("PIX_APP_DEVKEY"), tcTexto, 200));
    // The two path fields keep their inert search buttons.
    auto caminho = [&](int linha, int col, const QString& rotulo, const QString& coluna) {
        // The edit and its button share one wrapper widget so that they fill a single grid cell.
        // The binding still points at the edit inside, so the wrapper makes no difference to
        // loading or saving.
        auto* w = new QWidget(p);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(editar(w, coluna, tcTexto, 500), 1);
        auto* b = new QPushButton(QStringLiteral("..."), w);
        b->setObjectName(QStringLiteral("btnBusca") + coluna);
        b->setAutoDefault(false);
        h->addWidget(b);
        campo(g, p, linha, col, rotulo, w);
    };
    caminho(3, 1, QStringLiteral("Caminho Certificado:"), QStringLiteral("PIX_CAMINHOCERT"));
    caminho(3, 2, QStringLiteral("Senha Certificado:"), QStringLiteral("PIX_CAMINHOKEY"));

    p = painel(TabAPIs, v, QStringLiteral(".: DADOS GERENCIANET (BOLETO)"), false, g);
    campo(g, p, 0, 0, QStringLiteral("Client ID:"), editar(p, QStringLiteral("CLIENTID_GN"), tcTexto, 200));
    campo(g, p, 0, 1, QStringLiteral("Client Secret:"), editar(p, QStringLiteral("CLIENTSECRET_GN"), tcTexto, 200, true));
    g->addWidget(marcar(p, QStringLiteral("SANDBOX_GN"), QStringLiteral("Sandbox")), 1, 2);

    p = painel(TabAPIs, v, QStringLiteral(".: DADOS SHIPAY (CARTEIRA)"), false, g);
    campo(g, p, 0, 0, QStringLiteral("Access Key:"), editar(p, QStringLiteral("ACCESSKEY_SHIPAY"), tcTexto, 100));
    campo(g, p, 0, 1, QStringLiteral("Secret Key:"), editar(p, QStringLiteral("SECRETKEY_SHIPAY"), tcTexto, 200, true));
    v->addStretch(1);
}

// Finds a binding by column name, ignoring case, and gives null for a column that is not on the
// form. The pointer leads into vinculos_ and stays valid only until another binding is appended.
const TFormCadEmpresa::TVinculo* TFormCadEmpresa::vinculo(const QString& coluna) const
{
    for (const auto& v : vinculos_)
        if (v.coluna.compare(coluna, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

QWidget* TFormCadEmpresa::Controle(const QString& coluna) const
{
    const TVinculo* v = vinculo(coluna);
    return v ? v->controle : nullptr;
}

// Turns the control's content into the value to be stored. An unknown column, a list without a
// selection and a number or date that cannot be read all give an invalid QVariant, so callers
// cannot tell these cases apart.
QVariant TFormCadEmpresa::ValorCampo(const QString& coluna) const
{
    const TVinculo* v = vinculo(coluna);
    if (!v)
        return {};
    if (auto* c = qobject_cast<QCheckBox*>(v->controle))
        return c->isChecked() ? QStringLiteral("S") : QStringLiteral("N");
    if (auto* c = qobject_cast<QComboBox*>(v->controle)) {
        if (c->currentIndex() < 0)
            return QVariant();
        // Item data is text for every list, so numeric choices are converted back here. Regime "3"
        // becomes the number 3, "P" for the interest type does not parse and stays text, and CSOSN
        // "101" is exempted by name.
        const QString s = c->currentData().toString();
        bool num = false;
        const int n = s.toInt(&num);
        // Lists of numeric columns store numbers; CSOSN and the texts stay text.
        if (num && v->coluna != QLatin1String("CSOSN"))
            return n;
        return s;
    }
    const QString t = qobject_cast<QLineEdit*>(v->controle)->text();
    switch (v->tipo) {
    case tcInteiro: {
        bool ok = false;
        const qint64 n = t.trimmed().toLongLong(&ok);
        return ok ? QVariant(n) : QVariant();
    }
    case tcReal: {
        // Dots are taken as thousands separators and removed before parsing, leaving the comma as
        // the decimal mark. "1.234,56" is parsed as "1234,56", and a decimal typed with a dot
        // loses its separator.
        bool ok = false;
        const double d = kv::strToFloatBr(QString(t).remove(u'.').trimmed(), &ok);
        return ok ? QVariant(d) : QVariant();
    }
    case tcData: {
        // Tries the full date and time first, the format SetValorCampo writes, so an untouched
        // value keeps its time. A date typed without a time is accepted as midnight, and text that
        // fits neither format gives no value.
        QDateTime d = QDateTime::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        if (!d.isValid())
            d = QDateTime(QDate::fromString(t.trimmed(), QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
        return d.isValid() ? QVariant(d) : QVariant();
    }
    // Text goes back exactly as typed, without trimming. An empty edit gives an empty string here,
    // whereas the numeric and date types give an invalid value.
    default:
        return t;
    }
}

// The counterpart of ValorCampo: a text written here should read back as the same value. It does
// not change estado_, so a lookup can fill fields during an edit without side effects on the
// buttons.
void TFormCadEmpresa::SetValorCampo(const QString& coluna, const QVariant& valor)
{
    const TVinculo* v = vinculo(coluna);
    if (!v)
        return;
    if (auto* c = qobject_cast<QCheckBox*>(v->controle)) {
        // Anything other than an exact "S" clears the box, including null and a lower-case "s".
        c->setChecked(valor.toString() == QLatin1String("S"));
    } else if (auto* c = qobject_cast<QComboBox*>(v->controle)) {
        // The value is compared as text, so a stored number 2 finds the item whose data is "2". A
        // value that is not in the list gives -1 and leaves nothing selected.
        c->setCurrentIndex(valor.isNull() ? -1 : c->findData(valor.toString().trimmed()));
    } else if (auto* e = qobject_cast<QLineEdit*>(v->controle)) {
        QString t;
        if (!valor.isNull()) {
            if (v->tipo == tcReal)
                t = kv::floatToStrBr(valor.toDouble());
            else if (v->tipo == tcData)
                t = valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            else if (v->tipo == tcInteiro)
                t = QString::number(valor.toLongLong());
            else
                t = valor.toString();
        }
        e->setText(t);
    }
}

// Copies the row at linha_ into the controls, or blanks them when that row does not exist. It
// leaves estado_ alone, so callers set the state themselves.
void TFormCadEmpresa::carregarRegistro()
{
    carregando_ = true;
    const bool tem = linha_ >= 0 && linha_ < int(contribuinte_.recordCount());
    // The ID as stored is kept apart from the ID edit, which the operator can change. Updates and
    // deletes use this copy to address the row.
    idOriginal_ = tem ? contribuinte_.value(linha_, QStringLiteral("ID")) : QVariant();
    for (const auto& v : vinculos_) {
        QVariant valor = tem ? contribuinte_.value(linha_, v.coluna) : QVariant();
        // The counterpart of the step in gravar that enciphers this column. The two must stay
        // paired: without this one, the next save would encipher a text that is already
        // enciphered.
        if (v.coluna == kSegredoCarteira && !valor.isNull())
            valor = TCarteiraDigital::DecifrarSegredo(valor.toString());
        SetValorCampo(v.coluna, valor);
    }
    carregando_ = false;
}

// Moving is refused during an edit or insert, since loading another row would overwrite what was
// typed.
void TFormCadEmpresa::irPara(int linha)
{
    if (estado_ != dsBrowse)
        return;
    const int n = int(contribuinte_.recordCount());
    // The inner max keeps the upper bound from dropping below 0, which std::clamp does not allow.
    // An empty table gives n - 1 = -1, the bound becomes 0, and carregarRegistro then finds no row
    // and blanks the controls.
    linha_ = std::clamp(linha, 0, std::max(0, n - 1));
    carregarRegistro();
    dsDadosDataChange();
}

// Opens the table again and looks for the given ID, because its position may have changed. A null
// ID, or one no longer present, leaves the first row selected.
void TFormCadEmpresa::recarregarTabela(const QVariant& idAtual)
{
    empresas_.Abrir(contribuinte_);
    linha_ = 0;
    for (int i = 0; i < contribuinte_.recordCount(); ++i)
        if (!idAtual.isNull() && contribuinte_.value(i, QStringLiteral("ID")) == idAtual)
            linha_ = i;
    carregarRegistro();
}

// The state is assigned first because dsDadosDataChange reads it to decide which buttons work. The
// navigator is disabled outside browsing, matching the refusal in irPara.
void TFormCadEmpresa::setEstado(TEstado e)
{
    estado_ = e;
    DBNavigator1->setEnabled(e == dsBrowse);
    dsDadosDataChange();
}

void TFormCadEmpresa::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    btnDadosClick();
    // The lists are filled at each show, after the constructor has loaded the row. This step
    // selects the stored Pix values, which found no items to match during construction.
    PreencherCombos();
    // Novo is offered only while the table is empty. btnSalvarClick repeats this test, so the
    // button disappears once the first company is saved.
    btnNovo->setVisible(contribuinte_.isEmpty());
}

void TFormCadEmpresa::PreencherCombos()
{
    // While browsing, the value to restore comes from the row, because a list not yet filled
    // cannot show it. During an edit or insert it comes from the control and must be read before
    // clear() removes the selection.
    const bool temLinha = linha_ >= 0 && linha_ < int(contribuinte_.recordCount());
    const QList<std::tuple<QComboBox*, QString, QStringList>> combos{
        {cbPSP, QStringLiteral("PIX_TIPOPSP"), escolhasPix().psp},
        {cbTipoAmb, QStringLiteral("PIX_TIPOAMB"), kAmbientes},
        {cbTipoQrCode, QStringLiteral("PIX_TIPOQR"), escolhasPix().tiposQR},
        {cbTipoChave, QStringLiteral("PIX_TIPOCHAVE"), kTiposChave},
        {cbVersaoAPIBB, QStringLiteral("PIX_VERSAOAPI_BB"), escolhasPix().versoesAPIBB}};
    carregando_ = true;
    for (const auto& [combo, coluna, membros] : combos) {
        // Refilling keeps what the row (or the typing in progress) holds.
        const QVariant atual = estado_ == dsBrowse && temLinha
                                   ? contribuinte_.value(linha_, coluna)
                                   : ValorCampo(coluna);
        combo->clear();
        // Each item's data is its position as text, and that number is what gets stored. tchCNPJ
        // is added with "3", and ValorCampo later returns the number 3.
        for (int i = 0; i < membros.size(); ++i)
            combo->addItem(membros[i], QString::number(i));
        // Also undoes the automatic selection of the first item: without a stored value this sets
        // the index to -1.
        SetValorCampo(coluna, atual);
    }
    // Run while still loading: a stored provider only sets what is visible;
    // the warning is for the operator's own choice.
    cbPSPChange();
    carregando_ = false;
}

// Turns away the provider that has its own integration and shows the API version list only for
// Banco do Brasil. Both are recognised by list position, so pspShipay and pspBancoDoBrasil must
// match the order of the registered provider names.
void TFormCadEmpresa::cbPSPChange()
{
    if (cbPSP->currentIndex() == escolhasPix().pspShipay && !carregando_) {
        TExec::ShowMess(QStringLiteral("O PSP Selecionado Possui Integração Nativa, Favor Selecionar Outro PSP"),
                        QStringLiteral("Aviso"), kOK, TExec::MessAviso);
        // Clearing the selection changes the index and would call this method again through the
        // signal. The flag stops that inner call, and the visibility below is then worked out from
        // the cleared list.
        carregando_ = true;
        cbPSP->setCurrentIndex(-1);
        carregando_ = false;
        cbPSP->setFocus();
    }
    const bool bb = cbPSP->currentIndex() == escolhasPix().pspBancoDoBrasil;
    LabelVersaoAPIBB->setVisible(bb);
    cbVersaoAPIBB->setVisible(bb);
}

void TFormCadEmpresa::DestacarAba()
{
    const QList<QPair<QPushButton*, QWidget*>> botoes{{btnDados, TabDados}, {btnFiscal, TabFiscal}, {btnPerfil, TabAPIs}};
    QWidget* atual = pcEmp->currentWidget();
    for (const auto& [b, aba] : botoes) {
        // The stack's current widget is the scroll area around the page, so a direct comparison
        // with TabDados and the others would never match. isAncestorOf looks inside the wrapper.
        const bool ativa = atual && atual->isAncestorOf(aba);
        const QString cor = ativa ? QStringLiteral("red") : QStringLiteral("black");
        b->setStyleSheet(QStringLiteral("color: %1;").arg(cor));
        if (auto* marca = findChild<QFrame*>(b->objectName() + QStringLiteral("Marca")))
            marca->setStyleSheet(QStringLiteral("background: %1;").arg(cor));
    }
}

void TFormCadEmpresa::btnDadosClick()
{
    pcEmp->setCurrentIndex(0);
    DestacarAba();
}

void TFormCadEmpresa::btnFiscalClick()
{
    pcEmp->setCurrentIndex(1);
    DestacarAba();
}

void TFormCadEmpresa::btnPerfilClick()
{
    pcEmp->setCurrentIndex(2);
    DestacarAba();
}

// Blanks the controls without moving linha_, so btnCancelClick can bring back the row that was
// shown before. Clearing idOriginal_ marks that no stored row belongs to what is being typed.
void TFormCadEmpresa::btnNovoClick()
{
    carregando_ = true;
    for (const auto& v : vinculos_)
        SetValorCampo(v.coluna, QVariant());
    carregando_ = false;
    idOriginal_ = QVariant();
    setEstado(dsInsert);
}

void TFormCadEmpresa::btnAlterarClick()
{
    if (contribuinte_.isEmpty())
        return;
    setEstado(dsEdit);
}

// Collects every bound column and inserts or updates according to estado_. It returns false after
// a database error and leaves the state and controls untouched, so the operator can correct the
// row and save again.
bool TFormCadEmpresa::gravar()
{
    try {
        QVariantMap valores;
        for (const auto& v : vinculos_) {
            QVariant valor = ValorCampo(v.coluna);
            // An empty secret is stored as it is and not enciphered. The value is enciphered only
            // in the map, so the control keeps the clear text and a second attempt after an error
            // starts from it again.
            if (v.coluna == kSegredoCarteira && !valor.toString().isEmpty())
                valor = TCarteiraDigital::CifrarSegredo(valor.toString());
            valores.insert(v.coluna, valor);
        }
        if (estado_ == dsInsert)
            empresas_.Inserir(valores);
        else
            empresas_.Alterar(idOriginal_, valores);
    } catch (const kv::db::DbError& e) {
        // The typed row stays on screen to be corrected.
        TExec::ShowMess(QStringLiteral("Erro ao gravar a empresa: ") + kv::textoErroOperador(QString::fromUtf8(e.what())), QStringLiteral("Erro"),
                        kOK, TExec::MessError);
        return false;
    }
    return true;
}

void TFormCadEmpresa::btnSalvarClick()
{
    // Handles a call made while browsing, when the button itself is disabled. The state is set
    // directly and not through setEstado, which avoids refreshing the buttons just before the
    // save.
    if (estado_ == dsBrowse) {
        if (contribuinte_.isEmpty())
            return;
        estado_ = dsEdit;
    }
    if (!gravar())
        return;
    // Read before the reload, which overwrites the controls. It is the ID as typed, so a
    // renumbered company is found again under its new number, and a blank ID leads to the first
    // row.
    const QVariant id = ValorCampo(QStringLiteral("ID"));
    estado_ = dsBrowse;
    recarregarTabela(id);
    // estado_ already has this value, but the call is still needed: it enables the navigator and
    // refreshes the buttons, which recarregarTabela does not do.
    setEstado(dsBrowse);
    btnNovo->setVisible(contribuinte_.isEmpty());
}

// Reloads the row at linha_, which cannot have moved because navigation is blocked while editing.
// After Novo this brings back the row shown before, or blank fields if the table is empty.
void TFormCadEmpresa::btnCancelClick()
{
    estado_ = dsBrowse;
    carregarRegistro();
    setEstado(dsBrowse);
}

void TFormCadEmpresa::btnExcluirClick()
{
    if (contribuinte_.isEmpty() || estado_ != dsBrowse)
        return;
    // Only an answer of 0, the position of "Sim", goes on to delete. Any other result leaves the
    // row in place.
    if (TExec::ShowMess(QStringLiteral("Deseja Excluir este item"), QStringLiteral("Excluíndo..."),
                        {QStringLiteral("Sim"), QStringLiteral("Não")}, TExec::MessAtencao) != 0)
        return;
    empresas_.Excluir(idOriginal_);
    // The deleted ID can no longer be found, so a null one is passed and the first remaining row
    // is shown.
    recarregarTabela(QVariant());
    dsDadosDataChange();
}

void TFormCadEmpresa::BtnFecharClick()
{
    close();
}

void TFormCadEmpresa::dsDadosDataChange()
{
    // Editing and inserting share one set of buttons: Salvar and Cancelar work, the others do not.
    // Browsing is the exact reverse.
    const bool editando = estado_ == dsEdit || estado_ == dsInsert;
    if (!editando) {
        btnSalvar->setEnabled(false);
        btnCancel->setEnabled(false);
        btnNovo->setEnabled(true);
        btnAlterar->setEnabled(true);
        btnExcluir->setEnabled(true);
        // The stored colour is blue-green-red, as the station's files keep colours.
        const int c = 15981771;
        TExec::Controle(true, this, 2, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    } else {
        TExec::Controle(false, this, 2, Qt::white);
        btnSalvar->setEnabled(true);
        btnCancel->setEnabled(true);
        btnNovo->setEnabled(false);
        btnAlterar->setEnabled(false);
        btnExcluir->setEnabled(false);
    }
}

// Reads a field of the last lookup's answer. A missing field or no current row gives an empty
// string, so callers can copy optional fields without checking for them first.
QString TFormCadEmpresa::cdsHubDev(const QString& campo) const
{
    const kv::DataSet& t = cadastros_->cdsHUBDEV;
    return t.findField(campo) && t.recNo() >= 0 ? t.asString(campo) : QString();
}

void TFormCadEmpresa::focar(const QString& coluna)
{
    if (QWidget* w = Controle(coluna))
        w->setFocus();
}

// Runs when the operator leaves the field and stops at the first step that fails: validation, then
// the duplicate check, then the optional lookup. Outside an edit or insert it does nothing, so
// tabbing through a browsed row causes no messages.
void TFormCadEmpresa::EditCPFCNPJExit()
{
    const QString texto = EditCPFCNPJ->text().trimmed();
    if ((estado_ != dsEdit && estado_ != dsInsert) || texto.isEmpty() || !cadastros_)
        return;
    // Punctuation does not count: a typed "111.444.777-35" is still a CPF.
    QString digitos = texto;
    for (QChar c : cadastros_->KvValidador1->IgnorarChar())
        digitos.remove(c);
    // The length without punctuation picks the document type. The 11 digits of a CPF are below 14,
    // and a full CNPJ with 14 is not; a shorter, incomplete CNPJ is therefore checked as a CPF.
    const bool cpf = digitos.size() < 14;
    TKvValidador* val = cadastros_->KvValidador1;
    val->setTipoDocto(cpf ? docCPF : docCNPJ);
    val->setDocumento(texto);
    if (!val->Validar()) {
        TExec::ShowMess(val->MsgErro(), QStringLiteral("Erro"), kOK, TExec::MessError);
        EditCPFCNPJ->selectAll();
        EditCPFCNPJ->setFocus();
        return;
    }

    // While editing, the row's own ID goes along with the query, because its document may already
    // be stored under it. A new row has no ID to pass.
    const auto outros = empresas_.ComCnpj(EditCPFCNPJ->text(), estado_ == dsEdit ? idOriginal_ : QVariant());
    if (!outros.empty()) {
        TExec::ShowMess((cpf ? QStringLiteral("CPF Já Cadastrado") : QStringLiteral("CNPJ Já Cadastrado")) +
                            QStringLiteral("\nID: ") + outros.front().toString(),
                        QStringLiteral("Erro"), kOK, TExec::MessError);
        // A duplicate CPF is erased, while a duplicate CNPJ stays in the field to be corrected.
        // Focus returns to the field in both cases.
        if (cpf)
            EditCPFCNPJ->clear();
        EditCPFCNPJ->setFocus();
        return;
    }
    // The company lookup below asks by CNPJ, so a valid and unused CPF is finished here.
    if (cpf)
        return;

    if (TExec::ShowMess(QStringLiteral("Deseja Tentar Buscar Dados Automaticamente?"), QStringLiteral("Pergunta"),
                        {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta) != 0)
        return;
    QString r;
    // The lookup reports failure in two ways, by exception or by a result other than "OK". Both
    // return before any field is written, so the typed data stays.
    try {
        r = cadastros_->HubDevConsulta(texto, QStringLiteral("CNPJ"));
    } catch (const std::exception& e) {
        TExec::ShowMess(QStringLiteral("Erro ao consultar CNPJ\n") + QString::fromUtf8(e.what()), QStringLiteral("Erro"),
                        kOK, TExec::MessError);
        return;
    }
    if (r != QLatin1String("OK")) {
        TExec::ShowMess(QStringLiteral("Erro ao consultar CNPJ"), QStringLiteral("Erro"), kOK, TExec::MessError);
        return;
    }
    // Pairs each field name of the lookup's answer with the column it fills. A field missing from
    // the answer comes back empty and so blanks its control, replacing what was typed there.
    const QList<QPair<const char*, const char*>> copia{
        {"nome", "RAZAOSOCIAL"}, {"fantasia", "NOMEFANTASIA"}, {"logradouro", "ENDERECO"}, {"numero", "NUMERO"},
        {"complemento", "COMPLEMENTO"}, {"bairro", "BAIRRO"}, {"municipio", "CIDADE"}, {"uf", "UF"}, {"email", "EMAIL"}};
    for (const auto& [de, para] : copia)
        SetValorCampo(QString::fromLatin1(para), cdsHubDev(QString::fromLatin1(de)).toUpper());
    SetValorCampo(QStringLiteral("CEP"), TExec::RemoveCaractesresEspeciais(cdsHubDev(QStringLiteral("cep"))));
    // Registrations come in a table of their own. The first row is used, and without rows the
    // typed IE is kept.
    kv::DataSet& ies = cadastros_->cdsHUBDEVIE;
    if (!ies.isEmpty() && ies.findField(QStringLiteral("ie_uf_origem"))) {
        ies.first();
        SetValorCampo(QStringLiteral("IE"),
                      TExec::RemoveCaractesresEspeciais(ies.asString(QStringLiteral("ie_uf_origem"))).toUpper());
    }

    // Setting the CEP by code does not trigger EditCEPExit, so the municipality code is fetched
    // here. This must follow the copying above, because both lookups are read through cdsHUBDEV.
    if (!EditCEP->text().trimmed().isEmpty()) {
        QString rc;
        try {
            rc = cadastros_->HubDevConsulta(EditCEP->text(), QStringLiteral("CEP"));
        } catch (const std::exception&) {
            // An exception is turned into an empty result so that both kinds of failure reach the
            // same message. The company data already copied stays on screen.
            rc.clear();
        }
        if (rc != QLatin1String("OK"))
            TExec::ShowMess(QStringLiteral("Erro ao consultar IBGE"), QStringLiteral("Erro"), kOK, TExec::MessError);
        else
            SetValorCampo(QStringLiteral("CODMUN"), cdsHubDev(QStringLiteral("ibge")));
    }
    focar(QStringLiteral("FONE1"));
}

// Fills the address from the CEP when the field is left during an edit or insert. Fields are
// written only after an "OK" result, and focus then moves to the number, which this lookup does
// not fill.
void TFormCadEmpresa::EditCEPExit()
{
    if (EditCEP->text().trimmed().isEmpty() || (estado_ != dsEdit && estado_ != dsInsert) || !cadastros_)
        return;
    try {
        if (cadastros_->HubDevConsulta(EditCEP->text(), QStringLiteral("CEP")) != QLatin1String("OK")) {
            TExec::ShowMess(QStringLiteral("Erro ao consultar CEP"), QStringLiteral("Erro"), kOK, TExec::MessError);
            return;
        }
        SetValorCampo(QStringLiteral("ENDERECO"), cdsHubDev(QStringLiteral("logradouro")).toUpper());
        SetValorCampo(QStringLiteral("BAIRRO"), cdsHubDev(QStringLiteral("bairro")).toUpper());
        SetValorCampo(QStringLiteral("CIDADE"), cdsHubDev(QStringLiteral("localidade")).toUpper());
        SetValorCampo(QStringLiteral("UF"), cdsHubDev(QStringLiteral("uf")).toUpper());
        SetValorCampo(QStringLiteral("CODMUN"), cdsHubDev(QStringLiteral("ibge")).toUpper());
        focar(QStringLiteral("NUMERO"));
    } catch (const std::exception&) {
        // A failed lookup leaves the typed address as it is.
    }
}

// Called by KvCEP1 when its search finishes. Each result overwrites the same fields, so with
// several results the last one stays; with none, only the focus moves.
void TFormCadEmpresa::KvCEP1BuscaEfetuada()
{
    for (int i = 0; i < KvCEP1->Enderecos().Count(); ++i) {
        const TKvCEPEndereco* e = KvCEP1->Enderecos()[i];
        // The space joins street type and name, and trimming removes it when one of them is empty.
        // "Rua" and "das Flores" become "RUA DAS FLORES".
        SetValorCampo(QStringLiteral("ENDERECO"), (e->Tipo_Logradouro + u' ' + e->Logradouro).trimmed().toUpper());
        SetValorCampo(QStringLiteral("BAIRRO"), e->Bairro.toUpper());
        SetValorCampo(QStringLiteral("CIDADE"), e->Municipio.toUpper());
        SetValorCampo(QStringLiteral("UF"), e->UF.toUpper());
        try {
            // The municipality code is looked up by city name in upper case. An invalid result
            // leaves CODMUN as it was, and an error is reported without undoing the address fields
            // already filled.
            const QVariant codigo = empresas_.CodigoMunicipio(e->Municipio.toUpper());
            if (codigo.isValid())
                SetValorCampo(QStringLiteral("CODMUN"), codigo);
        } catch (const std::exception& ex) {
            TExec::ShowMess(QStringLiteral("Erro ao Buscar Cidade de ") + QString::fromUtf8(ex.what()),
                            QStringLiteral("Erro"), kOK, TExec::MessError);
        }
    }
    focar(QStringLiteral("NUMERO"));
}

// Called by KvIBGE1 when its search finishes. As with the CEP results, the last city in the list
// decides the code, and an empty list changes nothing.
void TFormCadEmpresa::KvIBGE1BuscaEfetuada()
{
    for (int i = 0; i < KvIBGE1->Cidades().Count(); ++i)
        SetValorCampo(QStringLiteral("CODMUN"), KvIBGE1->Cidades().GetObject(i)->CodMunicipio);
}

int TFormCadEmpresa::BuscarPorCEP(const QString&)
{
    return 0;
}
