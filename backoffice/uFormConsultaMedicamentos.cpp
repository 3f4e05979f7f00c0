/*
 * Finds medicines, shows the details of the current one, builds a quote from them and records
 * shortages; a second form lists those shortages and marks them as bought. In the first form a
 * search fills resultado_, and the list's current row indexes it for the detail grid, the quote
 * and the shortage entry. The quote is held in orcamento_ and its grid is redrawn from there after
 * each change. In the second form linhas_ and dados_ hold the same rows in the same order. A tick
 * there passes from the model through beforePost to gravarLinha, which writes to the database
 * before the row accepts it.
 */
#include "backoffice/uFormConsultaMedicamentos.h"

#include "backoffice/GradeConsulta.h"
#include "core/ErroOperador.h"
#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"

#include <QCheckBox>
#include <QColor>
#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using kv::consulta::Coluna;

namespace {
// The constructor hides DESCRICAO by its position, 3, so a column added or moved here must be
// matched there.
const std::vector<Coluna>& colunasLista()
{
    static const std::vector<Coluna> c{{S("VNOME"), S("NOME"), {}},
                                       {S("VGRUPO"), S("FABRICANTE"), {}},
                                       {S("COMPOSICAO"), S("COMPOSICAO"), {}},
                                       {S("DESCRICAO"), S("DESCRICAO"), {}}};
    return c;
}
// These entries become rows, not columns: mostrarRegistro turns each one into a title and value
// line of GridRegistro, in this order. An empty format means the value is shown as plain text.
const std::vector<Coluna>& colunasRegistro()
{
    static const std::vector<Coluna> c{
        {S("ID"), S("Código"), {}},
        {S("EAN"), S("EAN"), {}},
        {S("DESCRICAO"), S("Descrição"), {}},
        {S("DESC_GRUPO"), S("Grupo"), {}},
        {S("DESC_SUBGRUPO"), S("Categoria"), {}},
        {S("VALOR_VENDA"), S("VL.VENDA"), S("###,###,##0.00")},
        {S("MARGEM"), S("MARGEM"), S("###,###,##0.00")},
        {S("ESTOQUE"), S("Estoque"), S("###,###,##0.00")},
        {S("NOME"), S("NOME ABCFARMA"), {}},
        {S("PF_18"), S("PF"), S("###,###,##0.00")},
        {S("PMC_18"), S("PMC"), S("###,###,##0.00")},
        {S("NOME_FABRICANTE"), S("FABRICANTE"), {}},
        {S("COMPOSICAO"), S("COMPOSICAO"), {}},
        {S("DESCRICAO_1"), S("Apresentação ABCFARMA"), {}},
        {S("PRODUTO_REFERENCIA"), S("ÉTICO"), {}},
        {S("DESCRICAO_TIPO_PRODUTO"), S("TIPO"), {}}};
    return c;
}

void avisoMedicamento(const QString& t)
{
    TExec::ShowMess(t, S("Aviso"), {S("OK")}, TExec::MessAviso);
}
// Takes what() as UTF-8 and passes it through textoErroOperador, so the operator sees that
// function's wording and not the raw exception text.
void erro(const std::exception& e)
{
    TExec::ShowMess(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"), {S("OK")}, TExec::MessError);
}

// Marks the registered medicines in the list and the items of the quote.
const QColor kAzul(0, 0, 255);

// GridAb's columns: the shortage fields, "Sel" first.
const QStringList& camposFaltas()
{
    // The order is shared with the titles in the TFormConsultaFaltas constructor, which are
    // assigned by position. FLAG_SEL has to stay first because MarcarLinha and ckMarcaTodosClick
    // address it as column 0.
    static const QStringList c{S("FLAG_SEL"),  S("DATA"),        S("ID_PRODUTO"),   S("REGISTRO_ANVISA"),
                               S("DESCRICAO"), S("COMPOSICAO"),  S("APRESENTACAO"), S("QTD"),
                               S("VL_CUSTO"),  S("DATA_PEDIDO"), S("QTD_PEDIDO"),   S("TIPO")};
    return c;
}
} // namespace

// s.Loja must point to an open shop connection's object before this runs: both stores are built
// from it in the initializer list.
TFormConsultaMedicamentos::TFormConsultaMedicamentos(const TServicosMedicamentos& s, QWidget* parent)
    : QDialog(parent)
    , s_(s)
    , store_(*s.Loja, s.Empresa)
    , faltas_(*s.Loja)
{
    setObjectName(S("FormConsultaMedicamentos"));
    setWindowTitle(S("Consulta de Medicamentos"));
    auto* raiz = new QVBoxLayout(this);
    auto* topo = new QGridLayout;
    topo->addWidget(new QLabel(S("CONSULTA PREÇO"), this), 0, 0, 1, 4);
    topo->addWidget(new QLabel(S("Código de Barras"), this), 1, 0);
    LabelDescricao = new QLabel(S("Descrição"), this);
    LabelDescricao->setObjectName(S("LabelDescricao"));
    topo->addWidget(LabelDescricao, 1, 1);
    EditEAN = kv::consulta::CampoMaiusculo(this, "EditEAN");
    EditDescricao = kv::consulta::CampoMaiusculo(this, "EditDescricao");
    topo->addWidget(EditEAN, 2, 0);
    topo->addWidget(EditDescricao, 2, 1);
    chkTipo = new QCheckBox(S("Pesquisar Princípio por Ativo"), this);
    chkTipo->setObjectName(S("chkTipo"));
    topo->addWidget(chkTipo, 2, 2);
    btnFaltas = new QPushButton(S("Incluir nas Faltas"), this);
    btnFaltas->setObjectName(S("btnFaltas"));
    AdvGlowButton1 = new QPushButton(S("Ver Faltas"), this);
    AdvGlowButton1->setObjectName(S("AdvGlowButton1"));
    topo->addWidget(btnFaltas, 2, 3);
    topo->addWidget(AdvGlowButton1, 2, 4);
    raiz->addLayout(topo);

    auto* meio = new QHBoxLayout;
    GridLista = kv::consulta::CriarGrade(this, S("GridLista"), colunasLista());
    GridLista->setColumnHidden(3, true);
    meio->addWidget(GridLista, 2);
    GridRegistro = new QTableView(this);
    GridRegistro->setObjectName(S("GridRegistro"));
    GridRegistro->setEditTriggers(QAbstractItemView::NoEditTriggers);
    registro_ = new kv::DataSet(S("GridRegistro"), GridRegistro);
    // One record stands for one field of the medicine: TITULO serves as the row heading and VALOR
    // is the single visible column.
    registro_->createDataSet({{"TITULO"}, {"VALOR"}});
    registro_->field(1)->displayLabel = S("ABCFARMA / Loja");
    auto* linhasRegistro = new kv::DataSetModel(registro_, {S("VALOR")}, GridRegistro);
    linhasRegistro->setRowTitleField(S("TITULO"));
    GridRegistro->setModel(linhasRegistro);
    meio->addWidget(GridRegistro, 1);
    raiz->addLayout(meio, 2);

    // The quote's items as shown (numbers already formatted).
    GridOrcamento = kv::consulta::CriarGrade(this, S("GridOrcamento"),
                                             {{S("ITEM"), S("Item"), {}},
                                              {S("MKP"), S("MKP"), {}},
                                              {S("DESCRICAO"), S("Descricao"), {}},
                                              {S("QTD"), S("Qtd"), {}},
                                              {S("TOTAL"), S("Total"), {}}});
    raiz->addWidget(GridOrcamento, 1);
    auto* rodape = new QHBoxLayout;
    btnInserir = new QPushButton(S("Inserir"), this);
    btnInserir->setObjectName(S("btnInserir"));
    cxButton2 = new QPushButton(S("Apagar"), this);
    cxButton2->setObjectName(S("cxButton2"));
    cxButton3 = new QPushButton(S("Limpar"), this);
    cxButton3->setObjectName(S("cxButton3"));
    LabelTotalOrcamento = new QLabel(kv::consulta::Dinheiro(0), this);
    LabelTotalOrcamento->setObjectName(S("LabelTotalOrcamento"));
    rodape->addWidget(btnInserir);
    rodape->addWidget(cxButton2);
    rodape->addWidget(cxButton3);
    rodape->addStretch();
    rodape->addWidget(LabelTotalOrcamento);
    raiz->addLayout(rodape);

    connect(btnInserir, &QPushButton::clicked, this, &TFormConsultaMedicamentos::btnInserirClick);
    connect(cxButton2, &QPushButton::clicked, this, &TFormConsultaMedicamentos::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &TFormConsultaMedicamentos::cxButton3Click);
    connect(btnFaltas, &QPushButton::clicked, this, &TFormConsultaMedicamentos::btnFaltasClick);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormConsultaMedicamentos::AdvGlowButton1Click);
    connect(chkTipo, &QCheckBox::toggled, this, &TFormConsultaMedicamentos::chkTipoClick);
    // textEdited reacts to typing but not to clear() or setText(). With textChanged, Enter in
    // EditDescricao would clear EditEAN, that would clear EditDescricao in turn, and the search
    // would run with both boxes empty.
    connect(EditEAN, &QLineEdit::textEdited, this, [this] { EditDescricao->clear(); });
    // With no search done yet this lists the titles with blank values, so the detail grid is not
    // empty when the form opens.
    mostrarRegistro();
    connect(GridLista, &QTableView::doubleClicked, this, &TFormConsultaMedicamentos::btnInserirClick);
    kv::consulta::AoMudarLinha(GridLista, this, [this] { mostrarRegistro(); });
    EditEAN->installEventFilter(this);
    EditDescricao->installEventFilter(this);
}

TFormConsultaMedicamentos::~TFormConsultaMedicamentos() = default;

// Enter on either key searches by the box it was pressed in and clears the other, so one search
// never mixes barcode and description. Returning true consumes the key, which a QDialog would
// otherwise use to press its default button.
bool TFormConsultaMedicamentos::eventFilter(QObject* o, QEvent* e)
{
    if ((o == EditEAN || o == EditDescricao) && e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            (o == EditEAN ? EditDescricao : EditEAN)->clear();
            PesquisarMedicamentos();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TFormConsultaMedicamentos::chkTipoClick()
{
    LabelDescricao->setText(chkTipo->isChecked() ? S("Princípio Ativo") : S("Descrição"));
}

// Gives the result record behind the current list row, or an empty record when there is none.
// Reading a field of the empty record yields a null value, which the callers rely on.
QSqlRecord TFormConsultaMedicamentos::atual() const
{
    const int r = kv::consulta::LinhaAtual(GridLista);
    return r >= 0 && r < int(resultado_.size()) ? resultado_[std::size_t(r)] : QSqlRecord();
}

// A failed search shows the error and leaves the previous result, grid and quote as they were,
// since resultado_ is assigned after the store has answered.
void TFormConsultaMedicamentos::PesquisarMedicamentos()
{
    try {
        resultado_ = store_.Pesquisar(EditEAN->text(), EditDescricao->text(), chkTipo->isChecked());
    } catch (const std::exception& e) {
        erro(e);
        return;
    }
    // Records that a search has succeeded; AdicionarItem and lancarFalta check it before they use
    // the current row.
    aberto_ = true;
    kv::consulta::PreencherGrade(GridLista, colunasLista(), resultado_);
    // Medicines the store registers are drawn in blue.
    for (int r = 0; r < int(resultado_.size()); ++r)
        if (!resultado_[std::size_t(r)].value(S("DESCRICAO")).toString().isEmpty())
            kv::consulta::ColorirLinha(GridLista, r, kAzul);
    mostrarRegistro();
    // Selecting the text lets the next code or name typed replace the old one without clearing the
    // box first.
    if (QLineEdit* f = EditEAN->hasFocus() ? EditEAN : EditDescricao->hasFocus() ? EditDescricao : nullptr)
        f->selectAll();
    // A single match that has a product ID goes straight into the quote with quantity 1. One row
    // with ID 57 is added; one row with ID 0 is just displayed, without the "Produto Não
    // cadastrado!" notice. The grid must already be filled, as AdicionarItem takes its record from
    // the grid's current row.
    if (resultado_.size() == 1 && resultado_.front().value(S("ID")).toInt() > 0)
        AdicionarItem(1);
}

// Rebuilds the detail lines from the current row. A null or absent field gives an empty text, a
// field without format its plain text, and the others are formatted as numbers with two decimals.
void TFormConsultaMedicamentos::mostrarRegistro()
{
    const QSqlRecord r = atual();
    registro_->emptyDataSet();
    for (const Coluna& c : colunasRegistro()) {
        const QVariant v = r.value(c.campo);
        registro_->appendRecord({c.titulo, v.isNull()            ? QString()
                                           : c.formato.isEmpty() ? v.toString()
                                                                 : kv::formatFloat(c.formato, v.toDouble())});
    }
}

// Refuses when there is no current row or when the row has no positive product ID, because such a
// row is not a product of the store. The line total is fixed here from the sale price of the
// moment: the third item, 2 units at 12.50, is stored as item 3 with total 25.00.
void TFormConsultaMedicamentos::AdicionarItem(double qtd)
{
    const QSqlRecord r = atual();
    if (!aberto_ || resultado_.empty() || r.isEmpty()) {
        avisoMedicamento(S("Favor selecionar um item!"));
        return;
    }
    if (r.value(S("ID")).toInt() <= 0) {
        avisoMedicamento(S("Produto Não cadastrado!"));
        return;
    }
    orcamento_.push_back({int(orcamento_.size()) + 1, r.value(S("DESCRICAO")).toString(), qtd,
                          qtd * r.value(S("VALOR_VENDA")).toDouble()});
    mostrarOrcamento();
}

// Redraws the whole quote from orcamento_ and sums the stored totals, not the formatted texts. The
// current row is read first, as emptying the grid loses it.
void TFormConsultaMedicamentos::mostrarOrcamento()
{
    const int atual = kv::consulta::LinhaAtual(GridOrcamento);
    kv::DataSet& grade = kv::consulta::DadosGrade(GridOrcamento);
    // Keeps the selection signals silent until the method ends, so no row-change handler runs
    // against a half-filled grid.
    const QSignalBlocker bloqueio(GridOrcamento->selectionModel());
    kv::consulta::LimparCores(GridOrcamento);
    grade.emptyDataSet();
    double total = 0;
    for (int i = 0; i < int(orcamento_.size()); ++i) {
        const ItemOrcamento& o = orcamento_[std::size_t(i)];
        // The values follow the column order given when GridOrcamento was created, with MKP left
        // blank.
        const QStringList t{QString::number(o.Item), QString(), o.Descricao, kv::consulta::Dinheiro(o.Qtd),
                            kv::consulta::Dinheiro(o.Total)};
        grade.appendRecord(QVariantList(t.begin(), t.end()));
        kv::consulta::ColorirLinha(GridOrcamento, i, kAzul);
        total += o.Total;
    }
    // Puts the operator back on the same row, or on the new last one when that row is gone. With
    // row 2 current in a list of three, deleting it leaves two items, so min(2, 1) selects row 1.
    // An empty quote has no row to select.
    if (atual >= 0 && !orcamento_.empty())
        kv::consulta::MudarLinha(GridOrcamento, std::min(atual, int(orcamento_.size()) - 1));
    LabelTotalOrcamento->setText(kv::consulta::Dinheiro(total));
}

// Cancelling ends here quietly, and so does text that is not a number: it falls back to 0 and
// fails the test for a positive quantity. A double click on the medicine list comes here too.
void TFormConsultaMedicamentos::btnInserirClick()
{
    QString texto;
    if (!TExec::InputQueryEspecial(S("Informe a quantidade"), S("Informe a quantidade"), texto))
        return;
    const double qtd = kv::strToFloatBrDef(texto.trimmed(), 0);
    if (qtd > 0)
        AdicionarItem(qtd);
}

// Grid row and vector index are the same because mostrarOrcamento adds the items in order. With no
// current row nothing is deleted.
void TFormConsultaMedicamentos::cxButton2Click()
{
    const int r = kv::consulta::LinhaAtual(GridOrcamento);
    if (r < 0 || r >= int(orcamento_.size()))
        return;
    orcamento_.erase(orcamento_.begin() + r);
    mostrarOrcamento();
}

void TFormConsultaMedicamentos::cxButton3Click()
{
    orcamento_.clear();
    mostrarOrcamento();
}

// The button stays disabled while the questions are open, so a second entry cannot be started from
// it. lancarFalta has several early returns and may throw; catching here makes every one of those
// paths reach the line that enables the button again.
void TFormConsultaMedicamentos::btnFaltasClick()
{
    btnFaltas->setEnabled(false);
    try {
        lancarFalta();
    } catch (const std::exception& e) {
        erro(e);
    }
    btnFaltas->setEnabled(true);
}

// Asks for type, quantity and description in turn and writes once, at the end. Leaving at the
// quantity or description question therefore records nothing.
void TFormConsultaMedicamentos::lancarFalta()
{
    // The index is kept until Tipo is filled in below: 0 becomes "GENERICO", 1 becomes "ÉTICO",
    // and any other answer leaves the type empty while the entry goes on.
    const int tipo = TExec::ShowMess(S("Tipo Produto"), S("Tipo Produto"), {S("GENÉTICO"), S("ÉTICO")}, TExec::MessPergunta);
    QString texto;
    if (!TExec::InputQueryEspecial(S("Digite a quantidade"), S("Digite a quantidade"), texto)) {
        avisoMedicamento(S("Ação cancelada!"));
        return;
    }
    const double qtd = kv::strToFloatBrDef(texto.trimmed(), 0);
    if (qtd <= 0) {
        avisoMedicamento(S("Quantidade inválida!"));
        return;
    }
    const QSqlRecord r = atual();
    // Prefers the store's own description and falls back to NOME when it is blank, as with a
    // medicine the store does not register.
    QString descricao = r.value(S("DESCRICAO")).toString().trimmed();
    if (descricao.isEmpty())
        descricao = r.value(S("NOME")).toString().trimmed();
    TFaltaMed f;
    // Uses the date source supplied by the caller when one is set, otherwise the application's
    // clock.
    f.Data = s_.DataServidor ? s_.DataServidor() : kv::clock().now();
    // Offers the row's description as the starting text and changes f after confirmation, so a
    // cancelled box leaves the entry untouched and tells the caller to stop.
    const auto digitarDescricao = [&] {
        QString d = descricao;
        if (!TExec::InputQueryEspecial(S("Digite a descrição"), S("Digite a descrição"), d))
            return false;
        f.Descricao = d;
        return true;
    };
    bool doProduto = false;
    // There are three ways to describe the shortage. Without a current row the text is typed; with
    // one, answering SIM copies the product's fields; any other answer asks for a typed text and
    // links no product.
    if (!aberto_ || resultado_.empty() || r.isEmpty()) {
        if (!digitarDescricao())
            return;
    } else if (TExec::ShowMess(S("A falta é para o produto selecionado: ") + descricao, S("Pergunta"),
                               {S("SIM"), S("NÃO")}, TExec::MessPergunta) == 0) {
        doProduto = true;
        f.ComProduto = true;
        f.IdProduto = r.value(S("ID")).toInt();
        f.Composicao = r.value(S("COMPOSICAO")).toString().trimmed();
        f.Apresentacao = r.value(S("DESCRICAO_1")).toString().trimmed();
        f.Descricao = descricao;
    } else if (!digitarDescricao()) {
        return;
    }
    f.Qtd = qtd;
    f.Tipo = tipo == 0 ? S("GENERICO") : tipo == 1 ? S("ÉTICO") : QString();
    // A cost is looked up for a chosen product with a positive ID. A typed shortage, or a chosen
    // row without registration, is stored with cost 0.
    f.Custo = doProduto && f.IdProduto > 0 ? store_.Custo(f.IdProduto) : 0;
    f.IdCaixa = s_.CaixaAbertoDia ? s_.CaixaAbertoDia() : 0;
    faltas_.Inserir(f);
    TExec::ShowMess(S("Falta lançada com sucesso!"), S("Informação"), {S("OK")}, TExec::MessConfirma);
}

// The list form gets its own store on the same connection and is destroyed when the modal call
// returns.
void TFormConsultaMedicamentos::AdvGlowButton1Click()
{
    const auto f = std::make_unique<TFormConsultaFaltas>(*s_.Loja, this);
    f->setWindowState(Qt::WindowMaximized);
    kv::execModal(f.get());
}

// ---- shortage list ----------------------------------------------------------------

TFormConsultaFaltas::TFormConsultaFaltas(kv::db::Connection& loja, QWidget* parent)
    : TFormPadrao(parent)
    , store_(loja)
{
    setObjectName(S("FormConsultaFaltas"));
    setWindowTitle(S("Consulta de Faltas"));
    auto* raiz = new QVBoxLayout(this);
    auto* topo = new QHBoxLayout;
    topo->addWidget(new QLabel(S("Descrição"), this));
    EditDescricao = kv::consulta::CampoMaiusculo(this, "EditDescricao");
    topo->addWidget(EditDescricao);
    // Builds a date box that can look empty. QDateEdit has no empty state, so the minimum date,
    // 01/01/1900, stands for "no date", and btnFaltasClick turns it into a null QDate.
    const auto data = [&](const char* nome, const QString& rotulo) {
        topo->addWidget(new QLabel(rotulo, this));
        auto* d = new QDateEdit(this);
        d->setObjectName(QString::fromLatin1(nome));
        d->setCalendarPopup(true);
        d->setDisplayFormat(S("dd/MM/yyyy"));
        d->setMinimumDate(QDate(1900, 1, 1));
        // Qt shows this text in place of the minimum date. It has to be a blank and not an empty
        // string, because an empty special text switches the feature off and the box would show
        // 01/01/1900.
        d->setSpecialValueText(S(" "));
        d->setDate(d->minimumDate()); // empty: no date filter
        topo->addWidget(d);
        return d;
    };
    DataInicial = data("DataInicial", S("Data Inicial"));
    DataFinal = data("DataFinal", S("Data Final"));
    auto* grupo = new QWidget(this);
    grupo->setObjectName(S("opFiltro"));
    grupo->setToolTip(S("Filtrar situação da compra"));
    auto* lg = new QHBoxLayout(grupo);
    opTodos = new QRadioButton(S("Todos"), grupo);
    opTodos->setObjectName(S("opTodos"));
    opFaltaComprar = new QRadioButton(S("Falta comprar"), grupo);
    opFaltaComprar->setObjectName(S("opFaltaComprar"));
    opCompraRealizada = new QRadioButton(S("Compra Realizada"), grupo);
    opCompraRealizada->setObjectName(S("opCompraRealizada"));
    opFaltaComprar->setChecked(true);
    lg->addWidget(opTodos);
    lg->addWidget(opFaltaComprar);
    lg->addWidget(opCompraRealizada);
    topo->addWidget(grupo);
    btnFaltas = new QPushButton(S("Filtrar"), this);
    btnFaltas->setObjectName(S("btnFaltas"));
    topo->addWidget(btnFaltas);
    ckMarcaTodos = new QCheckBox(S("Selecionar Todos"), this);
    ckMarcaTodos->setObjectName(S("ckMarcaTodos"));
    topo->addWidget(ckMarcaTodos);
    raiz->addLayout(topo);
    GridAb = new QTableView(this);
    GridAb->setObjectName(S("GridAb"));
    dados_ = new kv::DataSet(S("GridAb"), GridAb);
    const QStringList titulos{S("Sel"),       S("DATA"),        S("COD. PROD."),    S("ANVISA"),
                              S("DESCRICAO"), S("COMPOSICAO"),  S("APRESENTACAO"),  S("QTD"),
                              S("VL_CUSTO"),  S("DATA COMPRA"), S("QTD. COMPRADA"), S("TIPO")};
    QVector<kv::FieldDef> campos;
    // The fields are created in the order of camposFaltas() and titled by index afterwards, so
    // both lists need the same length and order.
    for (const QString& c : camposFaltas())
        campos << kv::FieldDef(c);
    dados_->createDataSet(campos);
    for (int c = 0; c < titulos.size(); ++c)
        dados_->field(c)->displayLabel = titulos[c];
    // A tick is written before it is posted to the row: a refusal leaves the box as stored.
    dados_->beforePost = [this](kv::DataSet& d) {
        // Loading the list also posts rows. Without this test each loaded row would be written
        // back to the database, and a ticked row without quantity would open the quantity
        // question.
        if (preenchendo_)
            return;
        // Any failure is rethrown as the data set's own error type, carrying the operator's
        // wording. The throw leaves beforePost before the row is posted.
        try {
            gravarLinha(d, todos_);
        } catch (const std::exception& e) {
            throw kv::DataSetError(kv::textoErroOperador(QString::fromUtf8(e.what())));
        }
    };
    modelo_ = new kv::DataSetModel(dados_, {}, GridAb);
    modelo_->setCheckable(S("FLAG_SEL"));
    connect(modelo_, &kv::DataSetModel::editRefused, this,
            [](const QString& m) { TExec::ShowMess(m, S("Erro"), {S("OK")}, TExec::MessError); });
    GridAb->setModel(modelo_);
    // Stops text editing; a click on the checkable column still toggles its box through the
    // model's setData.
    GridAb->setEditTriggers(QAbstractItemView::NoEditTriggers);
    raiz->addWidget(GridAb, 1);
    connect(btnFaltas, &QPushButton::clicked, this, &TFormConsultaFaltas::btnFaltasClick);
    connect(EditDescricao, &QLineEdit::returnPressed, this, &TFormConsultaFaltas::btnFaltasClick);
    // clicked is emitted for the operator's action and not for setChecked(), so changing the box
    // from code does not start writing rows.
    connect(ckMarcaTodos, &QCheckBox::clicked, this, &TFormConsultaFaltas::ckMarcaTodosClick);
}

TFormConsultaFaltas::~TFormConsultaFaltas() = default;

// Reloads the list with the chosen situation, text and dates. If the query fails, the previous
// rows stay in both linhas_ and the grid, so the two remain in step.
void TFormConsultaFaltas::btnFaltasClick()
{
    const auto s = opTodos->isChecked()          ? TFaltaMedStore::sTodos
                   : opCompraRealizada->isChecked() ? TFaltaMedStore::sComprado
                                                    : TFaltaMedStore::sFaltaComprar;
    const auto data = [](QDateEdit* d) { return d->date() == d->minimumDate() ? QDate() : d->date(); };
    try {
        linhas_ = store_.Listar(s, EditDescricao->text(), data(DataInicial), data(DataFinal));
    } catch (const std::exception& e) {
        erro(e);
        return;
    }
    aberto_ = true;
    // Has to be set before the first record is appended and released after the last, so that
    // beforePost ignores the rows being loaded.
    preenchendo_ = true;
    dados_->emptyDataSet();
    // The rows are appended in the order of linhas_, because gravarLinha uses the grid's record
    // number as the index into it.
    for (const QSqlRecord& l : linhas_) {
        QVariantList valores;
        for (const QString& c : camposFaltas())
            valores << l.value(c).toString();
        dados_->appendRecord(valores);
    }
    preenchendo_ = false;
}

// Goes through the model just as a click does, so marking a row from code also writes the purchase
// and may ask for the quantity.
void TFormConsultaFaltas::MarcarLinha(int linha, bool marcado)
{
    modelo_->setData(modelo_->index(linha, 0), marcado ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Works out quantity and date of purchase from the tick, stores them and then updates both copies
// of the row. With QTD 10, "select all" stores 10 and today's date; a single tick asks for the
// quantity unless one is already there, which is then kept with its date. Removing the tick clears
// both.
void TFormConsultaFaltas::gravarLinha(kv::DataSet& d, bool todos)
{
    const int linha = d.recNo();
    if (linha < 0 || linha >= int(linhas_.size()))
        return;
    const bool marcado = d.asString(S("FLAG_SEL")) == QLatin1String("S");
    QSqlRecord& l = linhas_[std::size_t(linha)];
    QVariant qtdPedido = l.value(S("QTD_PEDIDO"));
    QVariant dataPedido = l.value(S("DATA_PEDIDO"));
    const QDateTime hoje(kv::clock().now().date(), QTime(0, 0));
    // This case comes first, so "select all" never opens the quantity question and replaces a
    // quantity already recorded with QTD.
    if (marcado && todos) {
        qtdPedido = l.value(S("QTD"));
        dataPedido = hoje;
    } else if (marcado && (qtdPedido.isNull() || qtdPedido.toDouble() == 0)) {
        QString texto = kv::formatFloat(S("###,###,##0.00"), l.value(S("QTD")).toDouble());
        // Confirmed or cancelled, what the box holds is the quantity bought.
        TExec::InputQueryEspecial(S("Digita a quantidade comprada"), S("Digite a quantidade comprada"), texto);
        // Points are removed as thousands separators before reading, so "1.500,00" becomes
        // "1500,00" and gives 1500. Text that cannot be read as a number counts as 1.
        bool ok = false;
        const double q = kv::strToFloatBr(texto.remove(u'.').trimmed(), &ok);
        qtdPedido = ok ? q : 1.0;
        dataPedido = hoje;
    } else if (!marcado) {
        qtdPedido = QVariant();
        dataPedido = QVariant();
    }
    const QString flag = marcado ? S("S") : S("N");
    // The database is written first. If it throws, neither linhas_ nor the grid row has been
    // changed, and beforePost passes the refusal on.
    store_.GravarCompra(l.value(S("ID")).toInt(), flag, qtdPedido, dataPedido);
    l.setValue(S("FLAG_SEL"), flag);
    l.setValue(S("QTD_PEDIDO"), qtdPedido);
    l.setValue(S("DATA_PEDIDO"), dataPedido);
    // d is the record whose post is in progress, so the new date and quantity are shown together
    // with the tick.
    d.setValue(S("DATA_PEDIDO"), dataPedido.toString());
    d.setValue(S("QTD_PEDIDO"), qtdPedido.toString());
}

// Gives every row the state of the box, one write per row. Rows handled before a refusal keep
// their new state; the ones after it are not touched.
void TFormConsultaFaltas::ckMarcaTodosClick()
{
    if (!aberto_)
        return;
    // The first refusal (already shown) ends the run.
    todos_ = true;
    for (int i = 0; i < modelo_->rowCount(); ++i)
        if (!modelo_->setData(modelo_->index(i, 0), ckMarcaTodos->isChecked() ? Qt::Checked : Qt::Unchecked,
                              Qt::CheckStateRole))
            break;
    // Cleared after an early end too; otherwise the next single tick would take QTD without asking
    // for the quantity bought.
    todos_ = false;
}
