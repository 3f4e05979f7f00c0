/*
 * Looks up products by bar code or description and shows the stock and price of the current one.
 * Enter in the bar code field and each change of the description set filtro_ and texto_; reler
 * then runs the matching store query and hands the rows to mostrar. mostrar keeps them in
 * produtos_ in grid order, which lets atual turn the grid's current row back into a record for the
 * side panel and for F2. After F2 writes a bar code, the same filter is read again, so the list
 * shows what the store now holds.
 */
#include "backoffice/uformconsultapreco.h"

#include "backoffice/GradeConsulta.h"
#include "core/ErroOperador.h"
#include "core/Permissoes.h"
#include "core/uFuncoes.h"
#include "platform/Texto.h"
#include "services/KvValidador.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using kv::consulta::Coluna;

namespace {
// Used both to build the grid and to fill it, so the two agree on the columns. ESTOQUE is no
// column here, yet the query must return it, because the side panel reads it from the record.
const std::vector<Coluna>& colunasProdutos()
{
    static const std::vector<Coluna> c{{S("ID"), S("ID"), {}},
                                       {S("EAN"), S("Cód. Barras"), {}},
                                       {S("DESCRICAO"), S("Descrição"), {}},
                                       {S("VALOR_VENDA"), S("Valor"), S("###,###,##0.00")}};
    return c;
}

// The title also picks the kind of message: exactly "Erro" gives the error one, and other titles
// give the warning.
void aviso(const QString& t, const QString& titulo = S("Aviso"))
{
    TExec::ShowMess(t, titulo, {S("OK")}, titulo == QLatin1String("Erro") ? TExec::MessError : TExec::MessAviso);
}

} // namespace

TFormconsultapreco::TFormconsultapreco(kv::db::Connection& loja, int empresa, TPermissoes& permissoes, int perfil,
                                       QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(loja, empresa)
    , permissoes_(permissoes)
    , perfil_(perfil)
{
    setObjectName(S("Formconsultapreco"));
    setWindowTitle(S("Consulta Preço"));
    resize(873, 597);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 873));
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormconsultapreco::btnFecharTelaClick);

    auto* busca = new QGridLayout;
    busca->addWidget(new QLabel(S("Código de Barras"), this), 0, 0);
    busca->addWidget(new QLabel(S("Descrição"), this), 0, 1);
    busca->addWidget(new QLabel(S("Preço"), this), 0, 2);
    Edit1 = kv::consulta::CampoMaiusculo(this, "Edit1");
    Edit2 = kv::consulta::CampoMaiusculo(this, "Edit2");
    editPreco = new QLineEdit(this);
    editPreco->setObjectName(S("editPreco"));
    busca->addWidget(Edit1, 1, 0);
    busca->addWidget(Edit2, 1, 1);
    busca->addWidget(editPreco, 1, 2);
    raiz->addLayout(busca);

    auto* meio = new QHBoxLayout;
    GridPesquisa = kv::consulta::CriarGrade(this, S("GridPesquisa"), colunasProdutos());
    kv::consulta::TextoSemRegistros(GridPesquisa, S("<Sem Registos>"));
    meio->addWidget(GridPesquisa, 3);
    auto* lado = new QWidget(this);
    lado->setObjectName(S("PanelLateral"));
    auto* ll = new QVBoxLayout(lado);
    // Adds a caption with its value label under it to the side panel. The value is returned and
    // the caption comes back through the reference; its object name is the value's name plus
    // "Caption", as in LabelEstoqueCaption.
    const auto valor = [&](const QString& rotulo, const char* nome, QLabel*& caption) {
        caption = new QLabel(rotulo, lado);
        caption->setObjectName(QString::fromLatin1(nome) + S("Caption"));
        ll->addWidget(caption);
        auto* v = new QLabel(lado);
        v->setObjectName(QString::fromLatin1(nome));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ll->addWidget(v);
        return v;
    };
    LabelEstoque = valor(S("ESTOQUE"), "LabelEstoque", LabelEstoqueCaption);
    LabelPreco = valor(S("PREÇO"), "LabelPreco", LabelPrecoCaption);
    ll->addStretch();
    SpeedButton1 = new QPushButton(S("SAIR (ESC)"), lado);
    SpeedButton1->setObjectName(S("SpeedButton1"));
    ll->addWidget(SpeedButton1);
    meio->addWidget(lado, 1);
    raiz->addLayout(meio, 1);

    connect(Edit1, &QLineEdit::returnPressed, this, &TFormconsultapreco::Edit1KeyPitress);
    connect(Edit2, &QLineEdit::textChanged, this, &TFormconsultapreco::Edit2Change);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormconsultapreco::SpeedButton1Click);
    // Connected before the first load, so the side panel follows the current row from the start.
    kv::consulta::AoMudarLinha(GridPesquisa, this, [this] { atualizarLado(); });
    Edit1->installEventFilter(this);
    Edit2->installEventFilter(this);
    permissoes_.CadastrarFuncao(kFuncaoAlterarEan, 0, S("Alterar Código de Barras na Consulta Preço"));
    // Must come last: it fills the grid and the side labels made above. filtro_ starts as fTodos,
    // so the screen opens with the unfiltered list. A store error is shown by reler and does not
    // stop the form from being built.
    reler();
}

TFormconsultapreco::~TFormconsultapreco() = default;

// Hides the caption and the value together. atualizarLado goes on writing the hidden label, so
// showing it again needs no reload.
void TFormconsultapreco::OcultarEstoque(bool ocultar)
{
    LabelEstoqueCaption->setVisible(!ocultar);
    LabelEstoque->setVisible(!ocultar);
}

void TFormconsultapreco::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    // The colours are read at show time, so CorBase and CorTexto must be set before that. An empty
    // base colour leaves the panel unstyled, text colour included. The panel is found by the
    // object name given in the constructor, and the style selector uses that name too.
    const QString base = CorHtml(CorBase), texto = CorHtml(CorTexto);
    if (!base.isEmpty())
        findChild<QWidget*>(S("PanelLateral"))
            ->setStyleSheet(S("#PanelLateral { background: %1; } QLabel { color: %2; }").arg(base, texto));
    // The screen is for the scanner: it opens in the barcode field.
    Edit1->setFocus();
}

// An empty record stands for "no current product", whether the grid has no row or its row lies
// outside produtos_. Callers test isEmpty before they use it.
QSqlRecord TFormconsultapreco::atual() const
{
    const int r = kv::consulta::LinhaAtual(GridPesquisa);
    return r >= 0 && r < int(produtos_.size()) ? produtos_[std::size_t(r)] : QSqlRecord();
}

// produtos_ is replaced before the grid is filled, since a row change during the fill reads it
// through atual. The last call refreshes the panel even when the current row number stays the
// same.
void TFormconsultapreco::mostrar(const std::vector<QSqlRecord>& linhas)
{
    produtos_ = linhas;
    kv::consulta::PreencherGrade(GridPesquisa, colunasProdutos(), produtos_);
    atualizarLado();
}

void TFormconsultapreco::atualizarLado()
{
    const QSqlRecord p = atual();
    LabelEstoque->setText(p.isEmpty() ? QString() : kv::consulta::Dinheiro(p.value(S("ESTOQUE")).toDouble()));
    LabelPreco->setText(p.isEmpty() ? QString() : kv::consulta::Dinheiro(p.value(S("VALOR_VENDA")).toDouble()));
}

// If the query throws, mostrar is not reached and the previous list stays on show under the error
// message. texto_ is ignored for fTodos.
void TFormconsultapreco::reler()
{
    try {
        switch (filtro_) {
        case fTodos: mostrar(store_.Todos()); break;
        case fBarras: mostrar(store_.PorBarras(texto_)); break;
        case fDescricao: mostrar(store_.PorDescricao(texto_)); break;
        }
    } catch (const std::exception& e) {
        aviso(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"));
    }
}

// Runs on Enter. A blank field lists all and moves on to the description; otherwise the field
// keeps the focus with its text selected, so the next scan replaces it.
void TFormconsultapreco::Edit1KeyPitress()
{
    const QString t = Edit1->text().trimmed();
    if (t.isEmpty()) {
        filtro_ = fTodos;
        reler();
        Edit2->setFocus();
        return;
    }
    filtro_ = fBarras;
    texto_ = t;
    reler();
    Edit1->selectAll();
    Edit1->setFocus();
}

// Queries the store at each change: typing "ARR" runs three searches, and clearing the field goes
// back to the unfiltered list. The text is used untrimmed, unlike the bar code.
void TFormconsultapreco::Edit2Change()
{
    filtro_ = Edit2->text().isEmpty() ? fTodos : fDescricao;
    texto_ = Edit2->text();
    reler();
}

// The product is taken before the dialog opens, so the code goes to the one that was current when
// F2 was pressed.
void TFormconsultapreco::AlterarEan()
{
    const QSqlRecord p = atual();
    if (p.isEmpty())
        return;
    if (!permissoes_.VerificaFuncao(kFuncaoAlterarEan, perfil_)) {
        aviso(S("Usuário sem permissão para alterar o código de barras."));
        return;
    }
    QString ean;
    if (!TExec::InputQueryEspecial(S("Digite o EAN"), S("Digite o EAN"), ean))
        return;
    ean = ean.trimmed();
    // An empty result from ValidarGTIN means the code passed. Empty input is tested apart, so a
    // bar code can't be blanked from here, and the message then says "vazio".
    if (const QString erro = ValidarGTIN(ean); !erro.isEmpty() || ean.isEmpty()) {
        aviso(S("Código de barras inválido: ") + (erro.isEmpty() ? S("vazio") : erro));
        return;
    }
    try {
        store_.DefinirEan(p.value(S("ID")).toInt(), ean);
    } catch (const std::exception& e) {
        aviso(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"));
        return;
    }
    // Noted before the reload, which fills the grid anew. It restores the position, not the
    // product: row 2 of a list that shrinks to two rows fails 2 < 2, and the grid stays where the
    // reload left it.
    const int linha = kv::consulta::LinhaAtual(GridPesquisa);
    reler();
    if (linha >= 0 && linha < kv::consulta::Linhas(GridPesquisa))
        kv::consulta::MudarLinha(GridPesquisa, linha);
}

void TFormconsultapreco::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    // Tested after the base handler, so an F2 it had already set to 0 would not get here. Key = 0
    // marks the key as used.
    if (Key == Qt::Key_F2) {
        Key = 0;
        AlterarEan();
    }
}

void TFormconsultapreco::FormKeyPress(QObject* Sender, QChar& Key)
{
    // Character 27 is Esc. It closes the form before the base handler sees it.
    if (Key == QChar(27)) {
        Key = QChar();
        reject();
        return;
    }
    TFormPadrao::FormKeyPress(Sender, Key);
}

// Down in either search field moves to the grid, and returning true keeps the key from the field.
// Clearing Edit1 on focus loss runs no search, because just Enter is connected there; the list
// stays and texto_ still holds the filter for a reload.
bool TFormconsultapreco::eventFilter(QObject* o, QEvent* e)
{
    if ((o == Edit1 || o == Edit2) && e->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(e)->key() == Qt::Key_Down) {
        GridPesquisa->setFocus();
        return true;
    }
    if (o == Edit1 && e->type() == QEvent::FocusOut && !Edit1->text().isEmpty()) {
        // Leaving the bar code field with text in it: back into it, empty.
        Edit1->clear();
    }
    return TFormPadrao::eventFilter(o, e);
}
