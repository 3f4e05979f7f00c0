/*
 * Lets the operator search the credit notes and mark the ones to use. A search fills notas_ with
 * the store's records, and mostrarNotas copies them as formatted text into lista_, the data set
 * behind the grid. The two must stay in step row for row, because Selecionadas turns the marked
 * row numbers back into records of notas_ and takes the id and the unformatted balance from there.
 * The selection is read after the screen has closed with 1; 0 means it was left without saving.
 */
#include "payment/uFormCredito.h"

#include "core/OperatorSeam.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QTableView>
#include <iterator>
#include <memory>
#include <set>

namespace {

void aviso(const QString& texto) { TExec::ShowMess(texto, S("Aviso"), {S("OK")}, TExec::MessAviso); }

// One grid column: campo is both the field in lista_ and the name under which the value is read
// from the store's record. The order of kColunas is also the order in which mostrarNotas appends
// the values, so the two cannot drift apart.
struct Coluna {
    const char* titulo;
    const char* campo;
};
const Coluna kColunas[] = {{"Número", "ID"},   {"Data", "DATA"}, {"Hora", "HORA"},
                           {"Nº Pedido", "ID_PEDIDO"}, {"Tipo", "TIPOa_PEDIDO"}, {"Cupom", "COO"},
                           {"Valor Disponível", "SALDO"}};

QString texto(const QSqlRecord& r, const QString& campo)
{
    const QVariant v = r.value(campo);
    // Tested before the conversions: a null balance would otherwise become 0 and be shown as an
    // amount.
    if (v.isNull())
        return {};
    if (campo == QLatin1String("SALDO"))
        return kv::formatMoney(v.toDouble());
    if (campo == QLatin1String("DATA"))
        return v.toDate().toString(S("dd/MM/yyyy"));
    if (campo == QLatin1String("HORA"))
        return v.toDateTime().toString(S("HH:mm:ss"));
    return v.toString();
}
} // namespace

TFormCredito::TFormCredito(TNotaCreditoStore notas, QWidget* parent, const TValoresEstacao* valores)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(notas)
    , valores_(valores)
{
    setObjectName(S("FormCredito"));
    setWindowTitle(S("Escolha a nota de crédito disponível"));
    setFixedSize(760, 500);
    CriarBarraTitulo(LabelTitulo, SpeedButton1, 760);
    SpeedButton1->setObjectName(S("SpeedButton1"));

    const auto rotulo = [this](const QString& t, int x, int y, int w) {
        auto* l = new QLabel(t, this);
        l->setGeometry(x, y, w, 18);
        return l;
    };
    const auto edit = [this](const char* nome, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(S(nome));
        e->setGeometry(x, y, w, 28);
        // Ten characters still admit numbers beyond int: 9999999999 fits the box, but toInt fails
        // on it and the search refuses it.
        e->setMaxLength(10);
        return e;
    };
    const auto botao = [this](const char* nome, const QString& t, int x, int y, int w) {
        auto* b = new QPushButton(t, this);
        b->setObjectName(S(nome));
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, 32);
        return b;
    };
    rotulo(S("Nº da Nota"), 8, 40, 110);
    pNumero = edit("pNumero", 8, 60, 110);
    rotulo(S("Cliente"), 126, 40, 100);
    EditCliente = edit("EditCliente", 126, 60, 90);
    SpeedButton3 = botao("SpeedButton3", S("..."), 218, 58, 32);
    SpeedButton3->setToolTip(S("Efetuar Pesquisa"));
    NomeCliente = rotulo(QString(), 256, 66, 360);
    NomeCliente->setObjectName(S("NomeCliente"));
    BtnPesquisar = botao("BtnPesquisar", S("Pesquisar"), 628, 58, 124);

    // The texts as shown (dates and times in the station's format); the
    // selection maps back to notas_ by row.
    QVector<kv::FieldDef> campos;
    for (const Coluna& c : kColunas)
        campos << kv::FieldDef(c.campo);
    lista_ = new kv::DataSet(QStringLiteral("NOTA_CREDITO"), this);
    lista_->createDataSet(campos);
    for (const Coluna& c : kColunas)
        lista_->findField(S(c.campo))->displayLabel = S(c.titulo);
    GridNotas = new QTableView(this);
    GridNotas->setObjectName(S("GridNotas"));
    GridNotas->setGeometry(8, 100, 744, 340);
    GridNotas->setModel(new kv::DataSetModel(lista_, {}, GridNotas));
    GridNotas->verticalHeader()->hide();
    GridNotas->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridNotas->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A plain click toggles a row without Ctrl, and selectAll needs a mode that allows several
    // rows.
    GridNotas->setSelectionMode(QAbstractItemView::MultiSelection);

    btnImportar = botao("btnImportar", S("Selecionar Todos"), 8, 456, 180);
    btnExportar = botao("btnExportar", S("Gravar"), 196, 456, 180);
    btnFechar = botao("btnFechar", S("Fechar"), 572, 456, 180);

    connect(BtnPesquisar, &QPushButton::clicked, this, &TFormCredito::BtnPesquisarClick);
    connect(SpeedButton3, &QPushButton::clicked, this, &TFormCredito::SpeedButton3Click);
    connect(btnImportar, &QPushButton::clicked, this, &TFormCredito::btnImportarClick);
    connect(btnExportar, &QPushButton::clicked, this, &TFormCredito::btnExportarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TFormCredito::btnFecharClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormCredito::SpeedButton1Click);
}

TFormCredito::~TFormCredito() = default;

void TFormCredito::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    // valores_ is optional and not owned: it must outlive the screen, which reads it here and
    // hands it to the customer search.
    if (valores_) {
        const QString base = CorHtml(valores_->vCorBase);
        const QString cor = CorHtml(valores_->vCorTexto);
        if (!base.isEmpty())
            setStyleSheet(S("TFormCredito { background: %1; }").arg(base));
        if (!cor.isEmpty())
            NomeCliente->setStyleSheet(S("color: %1;").arg(cor));
    }
    // On a first showing both boxes are empty, so the grid opens with the whole result of
    // ComSaldo.
    BtnPesquisarClick();
}

void TFormCredito::BtnPesquisarClick()
{
    // Both boxes take numbers only; anything else is refused, not searched.
    const auto numero = [](QLineEdit* e, int& n) {
        bool ok = false;
        n = e->text().trimmed().toInt(&ok);
        if (!ok) {
            e->setFocus();
            aviso(S("Favor informar um número válido!"));
        }
        return ok;
    };
    int n = 0;
    // The note number wins: with both boxes filled the customer is ignored. A refused entry
    // returns before notas_ is replaced, so the grid and its records still match.
    if (!pNumero->text().trimmed().isEmpty()) {
        if (!numero(pNumero, n))
            return;
        notas_ = store_.ComSaldoPorNumero(n);
    } else if (!EditCliente->text().trimmed().isEmpty()) {
        if (!numero(EditCliente, n))
            return;
        notas_ = store_.ComSaldoDoCliente(n);
    } else {
        notas_ = store_.ComSaldo();
    }
    mostrarNotas();
}

void TFormCredito::mostrarNotas()
{
    // The marks are row numbers of the previous result; they go before the rows change so that
    // none carries over to a different note.
    GridNotas->clearSelection();
    lista_->emptyDataSet();
    for (const QSqlRecord& r : notas_) {
        QVariantList valores;
        for (const Coluna& c : kColunas)
            valores << texto(r, S(c.campo));
        lista_->appendRecord(valores);
    }
}

std::vector<TNotaCredito> TFormCredito::Selecionadas() const
{
    // selectedRows promises no order; the set sorts the rows, so marking row 4 and then row 1
    // yields the notes of rows 1 and 4.
    std::set<int> linhas;
    for (const QModelIndex& i : GridNotas->selectionModel()->selectedRows())
        linhas.insert(i.row());
    std::vector<TNotaCredito> r;
    for (int l : linhas)
        if (l >= 0 && l < int(notas_.size()))
            r.push_back({notas_[std::size_t(l)].value(S("ID")).toInt(), notas_[std::size_t(l)].value(S("SALDO")).toDouble()});
    return r;
}

void TFormCredito::SpeedButton3Click()
{
    QString id, nome;
    // Only the customer box is filled; the search itself waits for Pesquisar, where a number left
    // in pNumero still takes precedence. If the function returns false, both texts stay as they
    // were.
    if (PesquisarClienteVenda(store_.Loja(), id, nome, valores_)) {
        EditCliente->setText(id);
        NomeCliente->setText(nome);
    }
}

// Reaches just the rows of the last search, since the grid holds nothing else.
void TFormCredito::btnImportarClick() { GridNotas->selectAll(); }

void TFormCredito::btnExportarClick()
{
    if (Selecionadas().empty()) {
        aviso(S("Favor selecionar pelo menos uma nota de crédito."));
        return;
    }
    done(1);
}

void TFormCredito::btnFecharClick() { done(0); }

void TFormCredito::SpeedButton1Click() { done(0); }
