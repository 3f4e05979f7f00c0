/*
 * Maintains the register of card brands: a grid lists them, the fields above show the selected
 * one, and the operator adds or edits one at a time. linhas_ keeps the full records and lista_ a
 * copy of the columns shown, both in the same order, so a grid row is also the index into linhas_.
 * vOperacao holds the state: empty while browsing, "I" during an insert and "E" during an edit.
 * The New and Edit buttons unlock the fields and freeze the grid; saving writes through bandeiras_
 * and reloads the list, cancelling copies the selected row back, and both return to browsing.
 */
#include "payment/uFormCadBandeiras.h"

#include "core/OperatorSeam.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/DatabaseFwd.h"
#include "sale/TefVenda.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace kv::cartao {

// The digit before the dash is the code that is stored: saving takes the first character and
// posicao finds the entry again by it. Code 2 therefore reads back as index 1, "2-Cartão de
// Débito". A new entry must keep the one-digit prefix.
const QStringList& TiposCartao()
{
    static const QStringList l = {QStringLiteral("1-Cartão de Crédito"), QStringLiteral("2-Cartão de Débito"),
                                  QStringLiteral("3-Vale Alimentação"),  QStringLiteral("4-Vale Refeição"),
                                  QStringLiteral("5-Vale Presente"),     QStringLiteral("6-Vale Combustível")};
    return l;
}

// Stored by the two characters before the dash, not by position: "99-Outros" sits at index 27 but
// is saved as "99". The leading zero belongs to the code, since posicao compares text and "6"
// would not match "06".
const QStringList& TabelaSefaz()
{
    static const QStringList l = {
        QStringLiteral("01-Visa"),        QStringLiteral("02-Mastercard"), QStringLiteral("03-American Express"),
        QStringLiteral("04-Sorocred"),    QStringLiteral("05-Diners Club"), QStringLiteral("06-Elo"),
        QStringLiteral("07-Hipercard"),   QStringLiteral("08-Aura"),       QStringLiteral("09-Cabal"),
        QStringLiteral("10-Alelo"),       QStringLiteral("11-Banes Card"), QStringLiteral("12-CalCard"),
        QStringLiteral("13-Credz"),       QStringLiteral("14-Discover"),   QStringLiteral("15-GoodCard"),
        QStringLiteral("16-GreenCard"),   QStringLiteral("17-Hiper"),      QStringLiteral("18-JcB"),
        QStringLiteral("19-Mais"),        QStringLiteral("20-MaxVan"),     QStringLiteral("21-Policard"),
        QStringLiteral("22-RedeCompras"), QStringLiteral("23-Sodexo"),     QStringLiteral("24-ValeCard"),
        QStringLiteral("25-Verocheque"),  QStringLiteral("26-VR"),         QStringLiteral("27-Ticket"),
        QStringLiteral("99-Outros")};
    return l;
}

// Unlike the two lists above, the position in this one is what gets stored, as GP. Reordering it
// would change the meaning of the rows already saved.
QStringList Gerenciadores() { return TTefVenda::ListaGerenciadores(); }

} // namespace kv::cartao

namespace {

// Auto-default is switched off because in a QDialog Enter in a text field would otherwise press
// one of these buttons.
QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(QLatin1String(nome));
    b->setAutoDefault(false);
    return b;
}

// Whole number of a typed text; nothing when it is not one.
std::optional<int> inteiro(const QString& s)
{
    // toInt answers 0 on failure, so only this flag tells a typed 0 from bad text. A number too
    // large for int fails as well.
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Index of the first entry whose leading largura characters equal the code, or -1, which a combo
// box shows as no choice. With width 2, "06" in TabelaSefaz gives 5. The code is trimmed, so
// padding from a fixed-width column does no harm.
int posicao(const QStringList& lista, const QString& codigo, int largura)
{
    if (codigo.trimmed().isEmpty())
        return -1;
    for (int i = 0; i < lista.size(); ++i)
        if (lista[i].left(largura).compare(codigo.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

TFormCadBandeiras::TFormCadBandeiras(TBandeiraStore bandeiras, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , bandeiras_(bandeiras)
{
    setObjectName(QStringLiteral("FormCadBandeiras"));
    setWindowTitle(QStringLiteral("Cadastrar Bandeiras"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 900));

    auto* campos = new QGridLayout;
    const auto rot = [&](const QString& t, int l, int c) { campos->addWidget(new QLabel(t, this), l, c); };
    cbxGP1 = new QComboBox(this);
    cbxGP1->setObjectName(QStringLiteral("cbxGP1"));
    cbTipoCartao = new QComboBox(this);
    cbTipoCartao->setObjectName(QStringLiteral("cbTipoCartao"));
    cbTipoCartao->addItems(kv::cartao::TiposCartao());
    EditIDAdquirente = new QLineEdit(this);
    EditIDAdquirente->setObjectName(QStringLiteral("EditIDAdquirente"));
    imgPesquisa = botao(this, "imgPesquisa", QStringLiteral("🔍"));
    LabelCliente = new QLabel(QStringLiteral("..."), this);
    LabelCliente->setObjectName(QStringLiteral("LabelCliente"));
    EditBandeira = new QLineEdit(this);
    EditBandeira->setObjectName(QStringLiteral("EditBandeira"));
    EditBandeira->setMaxLength(50);
    // textEdited reports typing only, so the setText here does not call this handler again.
    // setText moves the cursor to the end, hence the saved position, without which a letter typed
    // mid-word would throw the cursor out of place.
    connect(EditBandeira, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int c = EditBandeira->cursorPosition();
        EditBandeira->setText(t.toUpper());
        EditBandeira->setCursorPosition(c);
    });
    EditTaxa = new QLineEdit(this);
    EditTaxa->setObjectName(QStringLiteral("EditTaxa"));
    EditPrazo = new QLineEdit(this);
    EditPrazo->setObjectName(QStringLiteral("EditPrazo"));
    cbTabSefaz = new QComboBox(this);
    cbTabSefaz->setObjectName(QStringLiteral("cbTabSefaz"));
    cbTabSefaz->addItems(kv::cartao::TabelaSefaz());
    EditIDTabela = new QLineEdit(this);
    EditIDTabela->setObjectName(QStringLiteral("EditIDTabela"));
    Image1 = botao(this, "Image1", QStringLiteral("🔍"));
    LabelTabela = new QLabel(QStringLiteral("..."), this);
    LabelTabela->setObjectName(QStringLiteral("LabelTabela"));

    rot(QStringLiteral("Gerenciador TEF"), 0, 0);
    campos->addWidget(cbxGP1, 1, 0);
    rot(QStringLiteral("Tipo do Cartão"), 0, 1);
    campos->addWidget(cbTipoCartao, 1, 1);
    rot(QStringLiteral("Adquirente"), 0, 2);
    auto* hAdq = new QHBoxLayout;
    hAdq->addWidget(EditIDAdquirente);
    hAdq->addWidget(imgPesquisa);
    hAdq->addWidget(LabelCliente, 1);
    campos->addLayout(hAdq, 1, 2);
    rot(QStringLiteral("Nome Bandeira"), 2, 0);
    campos->addWidget(EditBandeira, 3, 0);
    rot(QStringLiteral("Taxa"), 2, 1);
    campos->addWidget(EditTaxa, 3, 1);
    rot(QStringLiteral("Prazo"), 2, 2);
    campos->addWidget(EditPrazo, 3, 2);
    rot(QStringLiteral("Tabela Sefaz"), 4, 0);
    campos->addWidget(cbTabSefaz, 5, 0);
    rot(QStringLiteral("Tab. Preço"), 4, 1);
    auto* hTab = new QHBoxLayout;
    hTab->addWidget(EditIDTabela);
    hTab->addWidget(Image1);
    hTab->addWidget(LabelTabela, 1);
    campos->addLayout(hTab, 5, 1);
    v->addLayout(campos);

    auto* botoes = new QHBoxLayout;
    BtnNovo = botao(this, "BtnNovo", QStringLiteral("Novo Cadastro"));
    BtnEditar = botao(this, "BtnEditar", QStringLiteral("Editar Cadastro"));
    btnSalvar = botao(this, "btnSalvar", QStringLiteral("Salvar"));
    btnCancelar = botao(this, "btnCancelar", QStringLiteral("Cancelar"));
    for (QPushButton* b : {BtnNovo, BtnEditar, btnSalvar, btnCancelar})
        botoes->addWidget(b);
    v->addLayout(botoes);

    // An in-memory set that only feeds the grid. abrirLista fills it by looking up these field
    // names in the records read, so a new column needs the same name in both.
    lista_ = new kv::DataSet(QStringLiteral("CF_BANDEIRA"), this);
    lista_->createDataSet({kv::FieldDef("ID", kv::FieldType::Integer), kv::FieldDef("DESCRICAO"),
                          kv::FieldDef("TAXA", kv::FieldType::Float, 0, kv::kMascaraValor),
                          kv::FieldDef("PRAZO", kv::FieldType::Integer), kv::FieldDef("NOMEFANTASIA"),
                          kv::FieldDef("TIPO_CART"), kv::FieldDef("TABELA")});
    const char* const titulos[][2] = {{"ID", "Cód."},         {"DESCRICAO", "Bandeira"},           {"TAXA", "Taxa"},
                                      {"PRAZO", "Prazo"},     {"NOMEFANTASIA", "Adquirente"},      {"TIPO_CART", "Tipo do Cartão"},
                                      {"TABELA", "Tabela"}};
    // Each name in titulos is one of the fields just created, which is why the result of findField
    // is used directly. The titles go through fromUtf8 because of their accents.
    for (const auto& [campo, titulo] : titulos)
        lista_->findField(QString::fromLatin1(campo))->displayLabel = QString::fromUtf8(titulo);
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setModel(new kv::DataSetModel(lista_, {}, DBGrid1));
    DBGrid1->verticalHeader()->hide();
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(DBGrid1, 1);

    // The selection model exists only once setModel has run, and setting another model would
    // replace it and lose this connection.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { dsCF_BANDEIRADataChange(); });
    connect(BtnNovo, &QPushButton::clicked, this, &TFormCadBandeiras::BtnNovoClick);
    connect(BtnEditar, &QPushButton::clicked, this, &TFormCadBandeiras::BtnEditarClick);
    connect(btnSalvar, &QPushButton::clicked, this, &TFormCadBandeiras::btnSalvarClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormCadBandeiras::btnCancelarClick);
    connect(imgPesquisa, &QPushButton::clicked, this, &TFormCadBandeiras::imgPesquisaClick);
    connect(Image1, &QPushButton::clicked, this, &TFormCadBandeiras::Image1Click);
    // editingFinished comes on Enter and when the field loses focus, so a typed number gets its
    // name looked up before the operator moves on. Numbers set by the search dialogs do not
    // trigger it.
    connect(EditIDAdquirente, &QLineEdit::editingFinished, this, &TFormCadBandeiras::EditIDAdquirenteExit);
    connect(EditIDTabela, &QLineEdit::editingFinished, this, &TFormCadBandeiras::EditIDTabelaExit);
}

void TFormCadBandeiras::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    cbxGP1->clear();
    // Must come before abrirLista, which selects the row's manager by index and would find nothing
    // in an empty box.
    cbxGP1->addItems(kv::cartao::Gerenciadores());
    abrirLista();
    travar(true);
    vOperacao.clear();
}

void TFormCadBandeiras::abrirLista()
{
    // Brands whose acquirer is gone are listed too, so they can be mended.
    linhas_ = bandeiras_.ParaCadastro();
    // Keeps currentChanged quiet while the rows are replaced; otherwise the fields could be filled
    // from a row in the middle of the rebuild. They are filled once, by the call at the end.
    const QSignalBlocker b(DBGrid1->selectionModel());
    lista_->emptyDataSet();
    for (const QSqlRecord& r : linhas_) {
        QVariantList valores;
        // appendRecord takes its values by position, so they are gathered in the field order of
        // lista_, whatever the order of the query's columns.
        for (int c = 0; c < lista_->fieldCount(); ++c)
            valores << r.value(lista_->field(c)->name());
        lista_->appendRecord(valores);
    }
    // A reload goes back to the first row, also after saving, so the brand just written is not
    // necessarily the one shown.
    if (!linhas_.empty())
        DBGrid1->setCurrentIndex(DBGrid1->model()->index(0, 0));
    dsCF_BANDEIRADataChange();
}

// Index into linhas_ of the selected row, or -1 when the grid is empty or has no current row.
// Callers must test it before using the record.
int TFormCadBandeiras::linhaAtual() const
{
    const int r = DBGrid1->currentIndex().row();
    return r >= 0 && r < int(linhas_.size()) ? r : -1;
}

// Switches the fields and the Save and Cancel buttons. The grid and the New and Edit buttons are
// left alone, so callers switch those themselves in the opposite sense.
void TFormCadBandeiras::travar(bool travado)
{
    for (QWidget* w : std::initializer_list<QWidget*>{cbxGP1, cbTipoCartao, EditIDAdquirente, imgPesquisa, EditBandeira,
                                                      EditTaxa, EditPrazo, EditIDTabela, Image1, cbTabSefaz})
        w->setEnabled(!travado);
    // Locking also wipes the two name labels, so a caller that wants the selected row's names back
    // must call dsCF_BANDEIRADataChange afterwards.
    if (travado) {
        LabelCliente->setText(QStringLiteral("..."));
        LabelTabela->setText(QStringLiteral("..."));
    }
    btnSalvar->setVisible(!travado);
    btnCancelar->setVisible(!travado);
}

void TFormCadBandeiras::dsCF_BANDEIRADataChange()
{
    const int r = linhaAtual();
    // Without a row the fields keep what they hold.
    if (r < 0)
        return;
    const QSqlRecord& l = linhas_[std::size_t(r)];
    // Null is tested first because toInt would turn it into 0, which is the first manager of the
    // list and not an empty choice.
    cbxGP1->setCurrentIndex(l.value(QStringLiteral("GP")).isNull() ? -1 : l.value(QStringLiteral("GP")).toInt());
    // The type is looked up by one character here and the Sefaz code below by two, the same widths
    // that saving cuts from the chosen text.
    cbTipoCartao->setCurrentIndex(posicao(kv::cartao::TiposCartao(), l.value(QStringLiteral("TIPO_CART")).toString(), 1));
    EditIDAdquirente->setText(l.value(QStringLiteral("ID_CLIENTE")).toString());
    LabelCliente->setText(l.value(QStringLiteral("NOMEFANTASIA")).toString());
    EditBandeira->setText(l.value(QStringLiteral("DESCRICAO")).toString());
    // An edit that leaves the fee untouched still parses this text again at saving, so the format
    // must be one that strToFloatBr reads.
    EditTaxa->setText(kv::formatMoney(l.value(QStringLiteral("TAXA")).toDouble()));
    EditPrazo->setText(l.value(QStringLiteral("PRAZO")).toString());
    cbTabSefaz->setCurrentIndex(posicao(kv::cartao::TabelaSefaz(), l.value(QStringLiteral("TAB_SEFAZ")).toString(), 2));
    EditIDTabela->setText(l.value(QStringLiteral("ID_TABELA")).toString());
    LabelTabela->setText(l.value(QStringLiteral("TABELA")).toString());
}

// Starts an insert from empty fields. The boxes go to -1 rather than to a first entry, so that the
// checks in btnSalvarClick make the operator choose each of them.
void TFormCadBandeiras::BtnNovoClick()
{
    vOperacao = QStringLiteral("I");
    for (QComboBox* c : {cbxGP1, cbTipoCartao, cbTabSefaz})
        c->setCurrentIndex(-1);
    for (QLineEdit* e : {EditIDAdquirente, EditBandeira, EditPrazo, EditIDTabela})
        e->clear();
    EditTaxa->setText(QStringLiteral("0,00"));
    travar(false);
    // Unlocking does not touch the labels, which may still hold the names of the row selected
    // before.
    LabelCliente->setText(QStringLiteral("..."));
    LabelTabela->setText(QStringLiteral("..."));
    // With the grid frozen the operator cannot move to another row, which would overwrite what has
    // been typed.
    for (QWidget* w : std::initializer_list<QWidget*>{DBGrid1, BtnNovo, BtnEditar})
        w->setEnabled(false);
}

// The fields need no loading, as they already follow the selected row. Freezing the grid also
// matters for saving, which takes the ID to update from the row that is current then.
void TFormCadBandeiras::BtnEditarClick()
{
    if (linhaAtual() < 0)
        return;
    vOperacao = QStringLiteral("E");
    travar(false);
    for (QWidget* w : std::initializer_list<QWidget*>{DBGrid1, BtnNovo, BtnEditar})
        w->setEnabled(false);
}

void TFormCadBandeiras::btnCancelarClick()
{
    travar(true);
    vOperacao.clear();
    for (QWidget* w : std::initializer_list<QWidget*>{DBGrid1, BtnNovo, BtnEditar})
        w->setEnabled(true);
    // Puts the stored values back over the typed ones. It comes after travar(true), which would
    // wipe the name labels again.
    dsCF_BANDEIRADataChange();
}

// Moves the focus only after the message is closed, so the operator lands in the field to be
// filled; foco may be null.
void TFormCadBandeiras::aviso(const QString& texto, QWidget* foco)
{
    TExec::ShowMess(texto, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    if (foco)
        foco->setFocus();
}

// Checks the fields in turn and stops at the first that fails, with the focus on it and nothing
// written. Then it builds the parameters shared by insert and update, and vOperacao decides which
// of the two runs.
void TFormCadBandeiras::btnSalvarClick()
{
    if (cbxGP1->currentIndex() < 0)
        return aviso(QStringLiteral("Informe o Gerenciador do TEF"), cbxGP1);
    if (cbTipoCartao->currentIndex() < 0)
        return aviso(QStringLiteral("Informe o Tipo do Cartão"), cbTipoCartao);
    if (EditIDAdquirente->text().trimmed().isEmpty())
        return aviso(QStringLiteral("Informe a Adquirente!"), EditIDAdquirente);
    if (EditBandeira->text().trimmed().isEmpty())
        return aviso(QStringLiteral("Informe o Nome Bandeira!"), EditBandeira);
    if (cbTabSefaz->currentIndex() < 0)
        return aviso(QStringLiteral("Informe a Bandeira na Tabela do Sefaz"), cbTabSefaz);
    // The check for blank above is not enough: text such as "12a" gives no number and is refused
    // here.
    const std::optional<int> adquirente = inteiro(EditIDAdquirente->text());
    if (!adquirente) {
        TExec::ShowMess(QStringLiteral("'%1' não é um valor inteiro válido").arg(EditIDAdquirente->text()),
                        QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        EditIDAdquirente->setFocus();
        return;
    }
    // A fee that is not a number is refused, not stored as 0.
    bool taxaValida = EditTaxa->text().trimmed().isEmpty();
    // A blank fee counts as 0 and is not parsed; with other text strToFloatBr sets the flag that
    // decides below.
    const double taxa = taxaValida ? 0.0 : kv::strToFloatBr(EditTaxa->text(), &taxaValida);
    if (!taxaValida) {
        TExec::ShowMess(QStringLiteral("'%1' não é um valor de ponto flutuante válido").arg(EditTaxa->text()),
                        QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
        EditTaxa->setFocus();
        return;
    }
    // Taken before the write, because abrirLista replaces linhas_ and moves the selection.
    const int linha = linhaAtual();
    if (vOperacao == QLatin1String("E") && linha < 0)
        return;

    kv::db::Params p;
    p.insert(QStringLiteral("DESCRICAO"), EditBandeira->text().trimmed().toUpper());
    // The position in the manager list is the stored value, matching how dsCF_BANDEIRADataChange
    // selects it.
    p.insert(QStringLiteral("GP"), cbxGP1->currentIndex());
    p.insert(QStringLiteral("ID_CLIENTE"), *adquirente);
    // The term, like the price table below, is optional: a blank one is stored as 0.
    p.insert(QStringLiteral("PRAZO"), inteiro(EditPrazo->text()).value_or(0));
    p.insert(QStringLiteral("TAXA"), taxa);
    // The type is stored as a number and the Sefaz code as text: "3-Vale Alimentação" gives 3,
    // while "06-Elo" gives "06" with its zero.
    p.insert(QStringLiteral("TIPO_CART"), cbTipoCartao->currentText().left(1).toInt());
    p.insert(QStringLiteral("TAB_SEFAZ"), cbTabSefaz->currentText().left(2));
    p.insert(QStringLiteral("ID_TABELA"), inteiro(EditIDTabela->text()).value_or(0));
    // The register does not maintain the account and company links, so an
    // edit keeps what the row already holds instead of blanking them.
    const QVariant nulo(QMetaType::fromType<int>());
    if (vOperacao == QLatin1String("E")) {
        const QSqlRecord& l = linhas_[std::size_t(linha)];
        p.insert(QStringLiteral("ID_CONTA"), l.value(QStringLiteral("ID_CONTA")));
        p.insert(QStringLiteral("ID_CONTRIBUINTE"), l.value(QStringLiteral("ID_CONTRIBUINTE")));
        bandeiras_.Alterar(l.value(QStringLiteral("ID")), p);
    } else if (vOperacao == QLatin1String("I")) {
        // A new brand has no links to keep, yet both are passed as typed nulls, so insert and
        // update carry the same set of parameters.
        p.insert(QStringLiteral("ID_CONTA"), nulo);
        p.insert(QStringLiteral("ID_CONTRIBUINTE"), nulo);
        bandeiras_.Inserir(p);
    } else {
        // Reached when neither an insert nor an edit is open; nothing is written.
        return;
    }
    // Runs only after the write has returned. If it throws, the form stays in its insert or edit
    // state with the typed values in place.
    vOperacao.clear();
    abrirLista();
    travar(true);
    for (QWidget* w : std::initializer_list<QWidget*>{DBGrid1, BtnNovo, BtnEditar})
        w->setEnabled(true);
    // Repeated after abrirLista because travar(true) has wiped the name labels since.
    dsCF_BANDEIRADataChange();
}

void TFormCadBandeiras::imgPesquisaClick()
{
    // Declared before the search form, so it is destroyed after it: the form holds a plain pointer
    // to this set.
    kv::DataSet ds;
    bandeiras_.Adquirentes(ds);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr));
    f->setWindowTitle(QStringLiteral("Pesquisa de Adquirente"));
    f->dsPesquisa = &ds;
    // The order here is the order in which the search form receives the fields. A name the query
    // does not deliver is skipped.
    for (const char* c : {"NOMEFANTASIA", "CPF_CNPJ", "RAZAOSOCIAL", "ID"})
        if (kv::Field* fld = ds.findField(QLatin1String(c)))
            f->ListaField().Add(fld);
    if (kv::Field* r = ds.findField(QStringLiteral("RAZAOSOCIAL"))) {
        r->displayWidth = 50;
        r->displayLabel = QStringLiteral("NOME/RAZÃO SOCIAL");
    }
    kv::execModal(f.get());
    // The chosen acquirer is the row on which the search form left ds. The eof test covers a
    // confirmation with no row to take.
    if (f->Confirma() && !ds.eof()) {
        EditIDAdquirente->setText(ds.findField(QStringLiteral("ID"))->asString());
        // Setting the number from code does not fire editingFinished, so the name is filled in
        // here.
        LabelCliente->setText(ds.findField(QStringLiteral("NOMEFANTASIA"))->asString());
    }
}

// Replaces the name beside the number as soon as the field is left. A blank field only resets the
// label, since btnSalvarClick is what demands an acquirer.
void TFormCadBandeiras::EditIDAdquirenteExit()
{
    if (EditIDAdquirente->text().trimmed().isEmpty()) {
        LabelCliente->setText(QStringLiteral("..."));
        return;
    }
    // Text that is not a number is looked up as 0, so it takes the same path as an unknown code
    // when no acquirer has that ID.
    const auto r = bandeiras_.Adquirente(inteiro(EditIDAdquirente->text()).value_or(0));
    if (!r.empty()) {
        LabelCliente->setText(r.front().value(QStringLiteral("NOMEFANTASIA")).toString());
        return;
    }
    TExec::ShowMess(QStringLiteral("Adquirente não encontrada!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                    TExec::MessAviso);
    LabelCliente->setText(QStringLiteral("..."));
    // Returns to the number with all of it selected, so the next typing replaces it.
    EditIDAdquirente->setFocus();
    EditIDAdquirente->selectAll();
}

// Works like imgPesquisaClick, with the price tables as the source: ds again outlives the form
// that points to it, and its current row is the answer.
void TFormCadBandeiras::Image1Click()
{
    kv::DataSet ds;
    bandeiras_.TabelasPreco(ds);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr));
    f->setWindowTitle(QStringLiteral("Pesquisa de Tabela de Preço"));
    f->dsPesquisa = &ds;
    for (const char* c : {"ID", "DESCRICAO"})
        if (kv::Field* fld = ds.findField(QLatin1String(c)))
            f->ListaField().Add(fld);
    if (kv::Field* d = ds.findField(QStringLiteral("DESCRICAO")))
        d->displayWidth = 50;
    kv::execModal(f.get());
    // A cancelled search leaves the number and the name as they were.
    if (f->Confirma() && !ds.eof()) {
        EditIDTabela->setText(ds.findField(QStringLiteral("ID"))->asString());
        LabelTabela->setText(ds.findField(QStringLiteral("DESCRICAO"))->asString());
    }
}

// Counterpart of EditIDAdquirenteExit for the price table. Here blank is a valid final answer,
// which btnSalvarClick stores as 0.
void TFormCadBandeiras::EditIDTabelaExit()
{
    if (EditIDTabela->text().trimmed().isEmpty()) {
        LabelTabela->setText(QStringLiteral("..."));
        return;
    }
    const auto r = bandeiras_.TabelaPreco(inteiro(EditIDTabela->text()).value_or(0));
    if (!r.empty()) {
        LabelTabela->setText(r.front().value(QStringLiteral("DESCRICAO")).toString());
        return;
    }
    TExec::ShowMess(QStringLiteral("Tabela não encontrada!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                    TExec::MessAviso);
    // The old name must go, or it would stand beside a number it does not belong to.
    LabelTabela->setText(QStringLiteral("..."));
    EditIDTabela->setFocus();
    EditIDTabela->selectAll();
}
