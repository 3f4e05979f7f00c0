/*
 * Filters a caller's dataset by typed values and leaves the chosen row current in it. FormShow
 * fills filtro_ with one row per entry of FListaField, so both lists share their index, and binds
 * the dataset to the grid. Enter in the list goes through eventFilter to ListaPesquisaKeyPress,
 * which turns the values into Condicao tests and sets them as the dataset's filter. A single
 * match, or a choice in the grid, sets FConfirma and accepts. The dataset and the fields must be
 * given before the dialog is shown.
 */
#include "core/uFormPesquisaPadrao.h"
#include "core/OperatorSeam.h"

#include "platform/BrNumbers.h"
#include "core/ClienteStore.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "core/uFuncoes.h"
#include "core/ValoresEstacao.h"

#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <cmath>


// Returns the position of the new entry. The list holds pointers without owning the fields, so
// their dataset must outlive it.
int TListaField::Add(kv::Field* Obj)
{
    itens_.append(Obj);
    return int(itens_.size()) - 1;
}

namespace {

// One typed search value, already converted for its field.
struct Condicao {
    // Of the value members below, the one that belongs to tipo is read; the others keep their
    // defaults.
    kv::Field* campo = nullptr;
    enum { Comeca, IgualInteiro, IgualNumero, IgualData } tipo = Comeca;
    QString texto;
    qint64 inteiro = 0;
    double numero = 0;
    QDateTime data;

    bool Atende(int linha) const
    {
        const kv::DataSet* ds = campo->dataSet();
        // When the dataset offers the stored string directly it is tested in place; otherwise the
        // variant below does the same test. The comparison is case sensitive and the typed text
        // was put in capitals, so it matches text stored in capitals.
        if (tipo == Comeca)
            if (const QString* s = ds->rowString(linha, campo->index()))
                return s->startsWith(texto); // no copy per row
        const QVariant v = ds->rowValue(linha, campo->index());
        switch (tipo) {
        case Comeca: return !v.isNull() && v.toString().startsWith(texto);
        case IgualInteiro: {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            // The variant conversion rounds, so 2.6 would read as 3. The floor test rejects such
            // fractions: floor gives 2, which differs from 2.6.
            return !v.isNull() && ok && n == inteiro && std::floor(v.toDouble()) == v.toDouble();
        }
        case IgualNumero: {
            if (v.isNull())
                return false;
            const double d = v.toDouble();
            // The tolerance absorbs binary rounding and grows with the typed value: 1e-9 up to 1,
            // and 0.001 for 1000000.
            return std::fabs(d - numero) <= 1e-9 * std::max(1.0, std::fabs(numero));
        }
        case IgualData: {
            // A date field compares at midnight.
            const QDateTime d = v.typeId() == QMetaType::QDate ? QDateTime(v.toDate(), QTime(0, 0)) : v.toDateTime();
            // The comparison is exact to the moment. A date typed without a time reads as
            // midnight, so a row stamped 14:30 needs the time typed as well.
            return !v.isNull() && d == data;
        }
        }
        return false;
    }
};

// Reads dd/mm/yyyy with an optional hh:mm or hh:mm:ss after it.
QDateTime lerDataHora(const QString& s)
{
    const QString t = s.trimmed();
    // Each format must fit the whole text, so a time left half typed matches none and yields an
    // invalid value, which the caller reports.
    for (const char* f : {"dd/MM/yyyy", "dd/MM/yyyy hh:mm", "dd/MM/yyyy hh:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return {};
}

} // namespace

// The window is frameless, so the bar from CriarBarraTitulo stands in for the system's title bar.
// It also creates btnFecharTela, which must exist before the connection at the end.
TFormPesquisaPadrao::TFormPesquisaPadrao(QWidget* parent, const TValoresEstacao* valores)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint), valores_(valores)
{
    setObjectName(QStringLiteral("FormPesquisaPadrao"));
    setFixedSize(871, 536);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 871);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 30, 871, 173);
    LabelInformacao = new QLabel(QStringLiteral("Informação Para Pesquisa"), Panel1);
    LabelInformacao->setObjectName(QStringLiteral("LabelInformacao"));
    LabelInformacao->setGeometry(4, 4, 400, 20);
    filtro_ = new kv::DataSet(QStringLiteral("cdsFiltro"), this);
    filtro_->createDataSet({kv::FieldDef("CAMPO"), kv::FieldDef("VALOR")});
    filtro_->fieldByName(QStringLiteral("CAMPO")).displayLabel = QStringLiteral("Campo de Pesquisa");
    filtro_->fieldByName(QStringLiteral("VALOR")).displayLabel = QStringLiteral("Informação de Pesquisa");
    auto* filtro = new kv::DataSetModel(filtro_, {}, this);
    // The field title stays read-only; the operator types in VALOR alone.
    filtro->setEditable(QStringLiteral("VALOR"));
    ListaPesquisa = new QTableView(Panel1);
    ListaPesquisa->setObjectName(QStringLiteral("ListaPesquisa"));
    ListaPesquisa->setGeometry(0, 26, 871, 147);
    ListaPesquisa->setModel(filtro);
    ListaPesquisa->setColumnWidth(0, 120);
    ListaPesquisa->setColumnWidth(1, 745);
    ListaPesquisa->verticalHeader()->hide();
    // These triggers include a change of current cell, so moving to a VALOR cell opens its editor
    // without a double click.
    ListaPesquisa->setEditTriggers(QAbstractItemView::AllEditTriggers);

    GridPesquisa = new QTableView(this);
    GridPesquisa->setObjectName(QStringLiteral("GridPesquisa"));
    GridPesquisa->setGeometry(0, 203, 871, 295);
    GridPesquisa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridPesquisa->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridPesquisa->setSelectionMode(QAbstractItemView::SingleSelection);
    GridPesquisa->verticalHeader()->hide();

    auto* faixa = new QFrame(this);
    faixa->setGeometry(0, 498, 871, 8);
    faixa->setStyleSheet(QStringLiteral("background: #404040;"));
    auto* rodape = new QFrame(this);
    rodape->setGeometry(0, 506, 871, 30);
    rodape->setStyleSheet(QStringLiteral("background: black;"));

    connect(btnFecharTela, &QPushButton::clicked, this, &TFormPesquisaPadrao::btnFecharTelaClick);
    connect(GridPesquisa, &QTableView::doubleClicked, this, &TFormPesquisaPadrao::GridPesquisaDblClick);
}

TFormPesquisaPadrao::~TFormPesquisaPadrao()
{
    // The grid's model reads the field list, which goes before the widgets:
    // a dialog destroyed while shown would repaint its header from it.
    GridPesquisa->setModel(nullptr);
}

void TFormPesquisaPadrao::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    if (valores_) {
        // CorHtml returns an empty text for a colour it can't convert, and the designed colour
        // then remains.
        const QString base = CorHtml(valores_->vCorBase);
        const QString texto = CorHtml(valores_->vCorTexto);
        if (!base.isEmpty())
            Panel1->setStyleSheet(QStringLiteral("QFrame#Panel1 { background: %1; }").arg(base));
        if (!texto.isEmpty())
            LabelInformacao->setStyleSheet(QStringLiteral("color: %1;").arg(texto));
    }
    // Cleared at each show, so a dialog shown again carries no earlier confirmation and its first
    // search builds a full filter instead of narrowing an old one.
    FConfirma = false;
    FValoresFiltro.clear();
    if (!dsPesquisa)
        return;
    dsPesquisa->setFiltered(false);

    filtro_->emptyDataSet();
    for (int i = 0; i < FListaField.Count(); ++i)
        filtro_->appendRecord({FListaField[i]->displayName(), QString()});
    // Built on the first show with a dataset and then reused, which also avoids connecting the row
    // handler twice. The grid's columns are therefore fixed by the field list of that show.
    if (!modelo_) {
        QStringList campos;
        for (int i = 0; i < FListaField.Count(); ++i)
            campos << FListaField[i]->name();
        modelo_ = new kv::DataSetModel(dsPesquisa, campos, this);
        GridPesquisa->setModel(modelo_);
        // Must follow setModel, which gives the view a new selection model. The handler moves the
        // dataset to the selected row, and that record is what the caller reads after the dialog
        // closes.
        connect(GridPesquisa->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& atual) {
                    if (atual.isValid() && dsPesquisa->recNo() != atual.row())
                        dsPesquisa->setRecNo(atual.row());
                });
    }
    // Widths are counted in characters at 8 pixels each, so a displayWidth of 50 gives 400 pixels.
    // Zero keeps the view's default.
    for (int i = 0; i < FListaField.Count(); ++i)
        if (FListaField[i]->displayWidth > 0)
            GridPesquisa->setColumnWidth(i, FListaField[i]->displayWidth * 8);
    if (!filtro_->isEmpty()) {
        ListaPesquisa->setCurrentIndex(ListaPesquisa->model()->index(0, 1));
        ListaPesquisa->setFocus();
    }
}

// Builds the conditions from the typed rows, filters the dataset and either accepts a single match
// or selects the first row. If no value is typed there are no conditions and every row passes.
void TFormPesquisaPadrao::ListaPesquisaKeyPress()
{
    if (!dsPesquisa)
        return;
    std::vector<Condicao> condicoes;
    QStringList valores;
    for (int i = 0; i < filtro_->recordCount() && i < FListaField.Count(); ++i) {
        const QString valor = filtro_->value(i, QStringLiteral("VALOR")).toString().trimmed();
        // Empty values are kept too, so the positions still agree with FListaField when the next
        // search compares them.
        valores << valor;
        if (valor.isEmpty())
            continue;
        kv::Field* f = FListaField[i];
        Condicao c;
        c.campo = f;
        bool ok = true;
        switch (f->type()) {
        case kv::FieldType::String:
            c.tipo = Condicao::Comeca;
            c.texto = valor.toUpper();
            break;
        case kv::FieldType::Integer:
            c.tipo = Condicao::IgualInteiro;
            c.inteiro = valor.toUpper().toLongLong(&ok);
            break;
        case kv::FieldType::Float:
        case kv::FieldType::Currency:
            c.tipo = Condicao::IgualNumero;
            c.numero = kv::strToFloatBr(valor, &ok);
            break;
        case kv::FieldType::Date:
        case kv::FieldType::DateTime:
            c.tipo = Condicao::IgualData;
            c.data = lerDataHora(valor);
            ok = c.data.isValid();
            break;
        // Fields of other types add no condition, whatever was typed.
        default: continue;
        }
        if (!ok) {
            // The previous filter stays; the operator corrects the value.
            TExec::ShowMess(QStringLiteral("Valor inválido para pesquisa no campo ") + f->displayName() + QStringLiteral(": ") + valor,
                            QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
            // Leaves before the dataset or FValoresFiltro is touched, so the two still agree.
            return;
        }
        condicoes.push_back(c);
    }
    // Typed further (each text value begins with the one before, the others
    // are unchanged): only the rows shown now can still match.
    bool estreita = dsPesquisa->filtered() && FValoresFiltro.size() == valores.size();
    // Going from "MAR" to "MARIA" can narrow, as can filling a value that was empty. Going back to
    // "MAR", or changing an integer from 1 to 12, needs the full filter, because rows that now
    // match were hidden by the old one.
    for (int i = 0; estreita && i < valores.size(); ++i) {
        const QString& antes = FValoresFiltro[i];
        estreita = antes.isEmpty() || valores[i] == antes ||
                   (FListaField[i]->type() == kv::FieldType::String && valores[i].toUpper().startsWith(antes.toUpper()));
    }
    // The conditions are captured by value because the dataset keeps the filter after this method
    // returns.
    auto filtro = [condicoes](const kv::DataSet&, int linha) {
        for (const Condicao& c : condicoes)
            if (!c.Atende(linha))
                return false;
        return true;
    };
    if (estreita) {
        dsPesquisa->narrowFilter(filtro);
    } else {
        dsPesquisa->setFilter(filtro); // re-applied at once when filtering is on
        if (!dsPesquisa->filtered())
            dsPesquisa->setFiltered(true);
    }
    FValoresFiltro = valores;
    // One remaining row counts as chosen without another key. This also holds for a dataset of one
    // row searched with no value typed.
    if (dsPesquisa->recordCount() == 1) {
        FConfirma = true;
        accept();
        return;
    }
    dsPesquisa->first();
    // With no match the grid gets no selection and the dialog stays open for another search.
    if (modelo_ && dsPesquisa->recordCount() > 0)
        GridPesquisa->setCurrentIndex(modelo_->index(0, 0));
}

// Does not check that a row exists; PesquisarCliente tests eof for that after the dialog closes.
void TFormPesquisaPadrao::Escolher()
{
    FConfirma = true;
    accept();
}

void TFormPesquisaPadrao::GridPesquisaDblClick() { Escolher(); }

void TFormPesquisaPadrao::GridPesquisaKeyPress() { Escolher(); }

// Closes without setting FConfirma, so the caller sees a cancelled search.
void TFormPesquisaPadrao::btnFecharTelaClick() { close(); }

// Replaces the base version so that Enter no longer moves the focus. Enter in the list or the grid
// is taken earlier by eventFilter.
void TFormPesquisaPadrao::FormKeyPress(QObject*, QChar& Key)
{
    if (Key == QChar(27)) {
        Key = QChar(0);
        close();
    }
}

// Enter is intercepted before the base filter runs. In the list it starts the search, in the grid
// it chooses the row; other keys take the base path.
bool TFormPesquisaPadrao::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        auto* w = qobject_cast<QWidget*>(o);
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && w) {
            if (w == ListaPesquisa || ListaPesquisa->isAncestorOf(w)) {
                // Enter in an open cell editor: its text counts.
                const QModelIndex atual = ListaPesquisa->currentIndex();
                // An open editor has not yet committed its text, so it is written to the model
                // here. Without this the search would read the cell's previous value. The list and
                // its viewport are excluded because they are not editors.
                if (w != ListaPesquisa && w != ListaPesquisa->viewport() && atual.isValid())
                    if (QVariant t = w->property("text"); t.isValid())
                        ListaPesquisa->model()->setData(atual, t.toString());
                ListaPesquisa->closePersistentEditor(atual);
                if (w != ListaPesquisa)
                    ListaPesquisa->setFocus();
                ListaPesquisaKeyPress();
                return true;
            }
            if (w == GridPesquisa || GridPesquisa->isAncestorOf(w)) {
                GridPesquisaKeyPress();
                return true;
            }
        }
    }
    return TFormPadrao::eventFilter(o, e);
}

// Accepting and closing both end here, so the values are cleared on either path.
void TFormPesquisaPadrao::done(int r)
{
    // FormClose: the values typed are not kept for the next search.
    for (int i = 0; i < filtro_->recordCount(); ++i)
        if (!filtro_->value(i, QStringLiteral("VALOR")).toString().isEmpty()) {
            // The record must be made current first, since edit, setValue and post work on the
            // current one.
            filtro_->setRecNo(i);
            filtro_->edit();
            filtro_->setValue(QStringLiteral("VALOR"), QString());
            filtro_->post();
        }
    TFormPadrao::done(r);
}

// Returns false, leaving id and razaoSocial untouched, when the search is cancelled or no row is
// current. The dataset keeps the last filter applied.
bool PesquisarCliente(kv::DataSet& ds, const QStringList& campos, QString& id, QString& razaoSocial,
                      const TValoresEstacao* valores)
{
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, valores));
    f->setWindowTitle(QStringLiteral("Pesquisa de Clientes"));
    f->dsPesquisa = &ds;
    // Names the dataset doesn't have are skipped, so they get neither a search row nor a grid
    // column.
    for (const QString& c : campos)
        if (kv::Field* fld = ds.findField(c))
            f->ListaField().Add(fld);
    kv::execModal(f.get());
    // The answer comes from FConfirma, not from the result of the modal run.
    if (!f->Confirma() || ds.eof())
        return false;
    id = ds.asString(QStringLiteral("ID"));
    razaoSocial = ds.asString(QStringLiteral("RAZAOSOCIAL"));
    return true;
}

bool PesquisarClienteVenda(kv::db::Connection& loja, QString& id, QString& razaoSocial, const TValoresEstacao* valores)
{
    kv::DataSet ds;
    TClienteStore clientes(loja);
    clientes.ParaVenda(ds);
    // Title and width are set before the dialog opens because FormShow reads them then.
    if (kv::Field* r = ds.findField(QStringLiteral("RAZAOSOCIAL"))) {
        r->displayLabel = QStringLiteral("NOME/RAZÃO SOCIAL");
        r->displayWidth = 50;
    }
    // The order matters: the first field becomes the first search row, which gets the focus, so
    // the operator starts by typing the name.
    return PesquisarCliente(ds, {QStringLiteral("RAZAOSOCIAL"), QStringLiteral("ID"), QStringLiteral("CPF_CNPJ")}, id,
                            razaoSocial, valores);
}
