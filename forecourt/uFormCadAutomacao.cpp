/*
 * Edits tanks, pumps and nozzles in three grids and shows the level of the first tanks as bars.
 * Each grid has an Edicao that ties it to its kind of record, its dataset and a row-buffered
 * model. Typed values wait in the model until the row is left, the page is changed or the form is
 * closed; then postar commits the row and the dataset's beforePost writes it through registros_.
 * When the write is refused, the row stays pending and the cursor, the page or the window stays
 * where it was.
 */
#include "forecourt/uFormCadAutomacao.h"

#include "core/uFuncoes.h"
#include "forecourt/BarraNivel.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Builds a grid that fills its page. Creating the layout with the page as parent installs it
// there, so it can be called only once per page.
QTableView* grade(QWidget* pai, const char* nome)
{
    auto* g = new QTableView(pai);
    g->setObjectName(QString::fromLatin1(nome));
    g->verticalHeader()->hide();
    // Editing starts on a double click, the edit key or simply typing over a cell.
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    auto* l = new QVBoxLayout(pai);
    l->addWidget(g);
    return g;
}

// The key a row was loaded with, kept beside the grid's columns: an edited
// key still updates the row it came from.
const QString kChaveLida = QStringLiteral("CHAVE_LIDA");
} // namespace

TFormCadAutomacao::TFormCadAutomacao(kv::db::Connection& loja, int empresa, QWidget* parent)
    : TFormPadrao(parent)
    , registros_(loja, empresa)
{
    setObjectName(S("FormCadAutomacao"));
    setWindowTitle(S("Automação"));
    resize(977, 548);
    auto* v = new QVBoxLayout(this);
    auto* h = new QHBoxLayout;
    auto* botoes = new QVBoxLayout;
    const auto botao = [&](const char* nome, const QString& texto) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        // Without this, Enter in a dialog could press one of these buttons.
        b->setAutoDefault(false);
        b->setMinimumHeight(40);
        botoes->addWidget(b);
        return b;
    };
    btnMenuF = botao("btnMenuF", S("TANQUES"));
    btncaixa = botao("btncaixa", S("BOMBAS"));
    AdvGlowButton2 = botao("AdvGlowButton2", S("BICOS"));
    AdvGlowButton1 = botao("AdvGlowButton1", S("ATUALIZAR POSIÇÕES"));
    botoes->addStretch();
    h->addLayout(botoes);

    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(S("PageControl1"));
    const auto pagina = [&](const char* nome) {
        auto* w = new QWidget(PageControl1);
        w->setObjectName(QString::fromLatin1(nome));
        PageControl1->addWidget(w);
        return w;
    };
    tabtanques = pagina("tabtanques");
    TABBOMBA = pagina("TABBOMBA");
    TABBICOS = pagina("TABBICOS");
    TABHISTORICO = pagina("TABHISTORICO");
    DBGrid1 = grade(tabtanques, "DBGrid1");
    DBGrid2 = grade(TABBOMBA, "DBGrid2");
    DBGrid3 = grade(TABBICOS, "DBGrid3");
    h->addWidget(PageControl1, 1);
    v->addLayout(h, 1);

    auto* barras = new QGridLayout;
    for (int i = 0; i < kTanques; ++i) {
        const QString n = QString::number(i + 1);
        LabelTanque[i] = new QLabel(this);
        LabelTanque[i]->setObjectName(S("LabelTanque") + n);
        LabelTanque[i]->setAlignment(Qt::AlignCenter);
        Estoque[i] = new TBarraNivel(this);
        Estoque[i]->setObjectName(S("Estoque") + n);
        Leitura[i] = new QLabel(this);
        Leitura[i]->setObjectName(S("Leitura") + n);
        Leitura[i]->setAlignment(Qt::AlignCenter);
        barras->addWidget(LabelTanque[i], 0, i);
        barras->addWidget(Estoque[i], 1, i, Qt::AlignHCenter);
        barras->addWidget(Leitura[i], 2, i);
        // Each tank's three widgets stay hidden until AtualizaTanques finds a tank for that
        // position.
        LabelTanque[i]->hide();
        Estoque[i]->hide();
        Leitura[i]->hide();
    }
    v->addLayout(barras);

    using R = TAutomacaoPosto::Registro;
    // The lambdas in ligar keep references to these elements. They stay valid because the array is
    // a member of the form and is never resized; a container that moves its elements would break
    // them.
    edicoes_ = {Edicao{DBGrid1, R::Tanques}, Edicao{DBGrid2, R::Bombas}, Edicao{DBGrid3, R::Bicos}};
    // Titles are paired by position with TAutomacaoPosto::Colunas for the same record, so a column
    // added or moved there needs the same change here.
    ligar(edicoes_[0],
          {S("TANQUE"), S("DESCRIÇÃO"), S("CÓD. PRODUTO"), S("CAPACIDADE EM LITROS"), S("LEITURA LITROS")});
    ligar(edicoes_[1], {S("BOMBA"), S("NÚMERO SÉRIE"), S("NOME_FABRICANTE"), S("MODELO"), S("Nº LACRE"),
                        S("DT. APLICAÇÃO"), S("TP. MEDIÇÃO")});
    ligar(edicoes_[2], {S("Tanque"), S("Bomba"), S("Bico"), S("Exa"), S("Posição"), S("Produto"), S("Nome"),
                        S("Tabela"), S("Encerrante Acum."), S("Ind. MILENAR")});

    connect(btnMenuF, &QPushButton::clicked, this, &TFormCadAutomacao::btnMenuFClick);
    connect(btncaixa, &QPushButton::clicked, this, &TFormCadAutomacao::btncaixaClick);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormCadAutomacao::AdvGlowButton2Click);
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] {
        // The click arrives from Qt's event loop, which exceptions must not cross, so a failed
        // rebuild is told to the operator here.
        try {
            AdvGlowButton1Click();
        } catch (const std::exception& e) {
            TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
        }
    });
}

void TFormCadAutomacao::carregarGrades()
{
    for (Edicao& e : edicoes_)
        carregar(e);
}

// Replaces the grid's rows with the stored ones. The rows are read first, so a failed query leaves
// the grid and any pending edit untouched.
void TFormCadAutomacao::carregar(Edicao& e)
{
    const auto linhas = registros_.Linhas(e.registro);
    const QStringList colunas = TAutomacaoPosto::Colunas(e.registro);
    const int chave = int(colunas.indexOf(TAutomacaoPosto::Chave(e.registro)));
    // Drops the pending edit before its row disappears from the dataset.
    e.modelo->revertRow();
    // While this is set, beforePost returns at once; otherwise the rows being loaded would be
    // written back to the store.
    e.carregando = true;
    e.dados->emptyDataSet();
    for (const QSqlRecord& r : linhas) {
        QVariantList valores;
        for (int c = 0; c < colunas.size(); ++c)
            valores << r.value(c).toString();
        // The key goes in twice: in its own column, which the operator may edit, and in
        // CHAVE_LIDA, which keeps the stored value.
        valores << r.value(chave).toString();
        e.dados->appendRecord(valores);
    }
    e.carregando = false;
}

// Builds the dataset and model of one grid and connects its saving rules. The grade and registro
// members of e must already be set.
void TFormCadAutomacao::ligar(Edicao& e, const QStringList& titulos)
{
    const QStringList colunas = TAutomacaoPosto::Colunas(e.registro);
    e.dados = new kv::DataSet(e.grade->objectName(), e.grade);
    QVector<kv::FieldDef> campos;
    for (const QString& c : colunas)
        campos << kv::FieldDef(c);
    // This field is added last, after the visible columns, so column numbers in the grid and the
    // dataset agree. The model gets only colunas, which leaves it out of the grid.
    campos << kv::FieldDef(kChaveLida);
    e.dados->createDataSet(campos);
    for (int c = 0; c < colunas.size() && c < titulos.size(); ++c)
        e.dados->field(c)->displayLabel = titulos[c];
    e.modelo = new kv::DataSetModel(e.dados, colunas, e.grade);
    // Holds the typed cells of a row together, so the row is saved once and not cell by cell.
    e.modelo->setRowBuffered(true);
    for (const QString& c : colunas)
        e.modelo->setEditable(c);
    e.grade->setModel(e.modelo);

    // Saving the row is the dataset's post: a refusal keeps the typed row.
    e.dados->beforePost = [this, &e](kv::DataSet& d) {
        if (e.carregando)
            return;
        const QStringList colunas = TAutomacaoPosto::Colunas(e.registro);
        QVariantMap valores;
        for (const QString& c : colunas)
            valores.insert(c, d.value(c).toString());
        try {
            // The old key says which record to change and valores carries the new one. If nozzle 3
            // is retyped as 4, CHAVE_LIDA still holds 3 and that record is updated. A new row has
            // no loaded key.
            registros_.Gravar(e.registro, d.value(kChaveLida), valores);
        } catch (const std::exception& ex) {
            // Rethrown as the dataset's own error type, which makes the post a refusal whose text
            // reaches editRefused.
            throw kv::DataSetError(QString::fromUtf8(ex.what()));
        }
        // From here on the row is known by its new key; without this a second edit or a deletion
        // would look for the old one.
        d.setValue(kChaveLida, valores.value(TAutomacaoPosto::Chave(e.registro)).toString().trimmed());
    };
    connect(e.modelo, &kv::DataSetModel::editRefused, this,
            [](const QString& m) { TExec::ShowMess(m, S("Erro"), {S("OK")}, TExec::MessError); });

    e.grade->installEventFilter(this);
    // Leaving an edited row posts it, as a data grid does; a refused row
    // keeps the cursor.
    connect(e.grade->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, &e](const QModelIndex& atual, const QModelIndex& anterior) {
                // Acts only when the cursor leaves the pending row for another one. Moving between
                // cells of the same row, or the cursor being put back after a refusal, posts
                // nothing.
                if (e.voltando || !anterior.isValid() || atual.row() == anterior.row()
                    || e.modelo->pendingRow() != anterior.row())
                    return;
                if (!postar(e)) {
                    // setCurrentIndex fires this same signal again; the flag keeps that call from
                    // trying to post the refused row a second time.
                    e.voltando = true;
                    e.grade->setCurrentIndex(e.modelo->index(e.modelo->pendingRow(), anterior.column()));
                    e.voltando = false;
                }
            });
}

TFormCadAutomacao::Edicao* TFormCadAutomacao::edicaoDe(QObject* grade)
{
    for (Edicao& e : edicoes_)
        if (e.grade == grade)
            return &e;
    return nullptr;
}

// Commits the pending row of one grid. No pending row counts as success; false means it was
// refused and is still pending.
bool TFormCadAutomacao::postar(Edicao& e)
{
    if (e.modelo->pendingRow() < 0)
        return true;
    if (!e.modelo->commitRow())
        return false;
    // The level bars are read from the store, so they are refreshed once a tank has been saved.
    if (e.registro == TAutomacaoPosto::Registro::Tanques)
        AtualizaTanques();
    return true;
}

// Stops at the first refusal, so grids after it keep their pending rows for a later attempt.
bool TFormCadAutomacao::PostarEdicoes()
{
    for (Edicao& e : edicoes_)
        if (!postar(e)) {
            e.grade->setCurrentIndex(e.modelo->index(e.modelo->pendingRow(), 0));
            return false;
        }
    return true;
}

// Opens a blank row at the end. The row being edited is posted first, because the model holds one
// pending row; if that is refused, nothing is added.
void TFormCadAutomacao::incluir(Edicao& e)
{
    if (!postar(e))
        return;
    e.modelo->appendRow();
    // Keeps the cursor move onto the new row from being treated as leaving an edited one.
    e.voltando = true;
    e.grade->setCurrentIndex(e.modelo->index(e.modelo->pendingRow(), 0));
    e.voltando = false;
}

// Deletes the current row after confirmation, first in the store and then in the grid, so a failed
// deletion leaves the row on screen.
void TFormCadAutomacao::excluir(Edicao& e)
{
    const int linha = e.grade->currentIndex().row();
    if (linha < 0)
        return;
    // The answer is the index of the button: 0 is "Sim", and anything else cancels.
    if (TExec::ShowMess(S("Excluir o registro?"), S("Confirmação"), {S("Sim"), S("Não")}, TExec::MessPergunta) != 0)
        return;
    // The row's own typed values go with it; a new row was never saved.
    if (e.modelo->pendingRow() == linha) {
        // A row at or past the record count exists only in the model. With 3 records, rows 0 to 2
        // are in the dataset and a pending row 3 is new, so reverting it is the whole deletion.
        const bool nova = linha >= e.dados->recordCount();
        e.modelo->revertRow();
        if (nova)
            return;
    } else if (!postar(e)) {
        return;
    }
    // The loaded key is used, not the visible one, so the record deleted is the one the row came
    // from.
    const QVariant chave = e.dados->value(linha, kChaveLida);
    try {
        if (!chave.toString().isEmpty())
            registros_.Excluir(e.registro, chave);
    } catch (const std::exception& ex) {
        TExec::ShowMess(QString::fromUtf8(ex.what()), S("Erro"), {S("OK")}, TExec::MessError);
        return;
    }
    e.dados->setRecNo(linha);
    e.dados->remove();
}

// Handles the grids' keys: Insert adds a row, Ctrl+Delete removes one and Esc undoes the pending
// one. Returning true consumes the key; everything else, plain Delete included, goes on to the
// base class.
bool TFormCadAutomacao::eventFilter(QObject* o, QEvent* ev)
{
    if (ev->type() == QEvent::KeyPress) {
        Edicao* e = edicaoDe(o);
        const auto* k = static_cast<QKeyEvent*>(ev);
        if (e && k->key() == Qt::Key_Insert) {
            incluir(*e);
            return true;
        }
        if (e && k->key() == Qt::Key_Delete && (k->modifiers() & Qt::ControlModifier)) {
            excluir(*e);
            return true;
        }
        // Esc outside a cell editor puts the edited row back as it was.
        if (e && k->key() == Qt::Key_Escape && e->modelo->pendingRow() >= 0) {
            e->modelo->revertRow();
            return true;
        }
    }
    return TFormPadrao::eventFilter(o, ev);
}

void TFormCadAutomacao::closeEvent(QCloseEvent* ev)
{
    // A refused row keeps the window open, so typed data is not lost by closing.
    if (!PostarEdicoes()) {
        ev->ignore();
        return;
    }
    TFormPadrao::closeEvent(ev);
}

// Reloads the grids each time it runs, discarding pending edits.
void TFormCadAutomacao::FormShow()
{
    TFormPadrao::FormShow();
    try {
        carregarGrades();
        AtualizaTanques();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
    // Outside the try, so the tanks page is selected even when loading failed.
    PageControl1->setCurrentWidget(tabtanques);
}

void TFormCadAutomacao::btnMenuFClick()
{
    if (PostarEdicoes())
        PageControl1->setCurrentWidget(tabtanques);
}
void TFormCadAutomacao::btncaixaClick()
{
    if (PostarEdicoes())
        PageControl1->setCurrentWidget(TABBOMBA);
}
void TFormCadAutomacao::AdvGlowButton2Click()
{
    if (PostarEdicoes())
        PageControl1->setCurrentWidget(TABBICOS);
}

// Fills the bars by position in the list, not by tank number. Tanks beyond the eighth are left
// out, and with fewer tanks the remaining positions are not touched.
void TFormCadAutomacao::AtualizaTanques()
{
    const auto linhas = registros_.Tanques();
    for (int i = 0; i < kTanques && i < int(linhas.size()); ++i) {
        const QSqlRecord& r = linhas[std::size_t(i)];
        // Fractions of a litre are cut, not rounded: 1234.9 shows as 1234, and the bar uses the
        // same figure.
        const qint64 litros = qint64(std::trunc(r.value(S("QTD_ESTOQUE")).toDouble()));
        LabelTanque[i]->setText(S("TQ.") + r.value(S("NRTANQUE")).toString());
        Leitura[i]->setText(S("LT: ") + QString::number(litros));
        Estoque[i]->SetMax(int(std::trunc(r.value(S("VOLUME")).toDouble())));
        Estoque[i]->SetPosition(int(litros));
        LabelTanque[i]->show();
        Estoque[i]->show();
        Leitura[i]->show();
    }
}

void TFormCadAutomacao::AdvGlowButton1Click()
{
    // An exception here skips the success message and goes to the caller; for the button, that is
    // the handler set in the constructor.
    registros_.AtualizarPosicoes();
    TExec::ShowMess(S("Posições atualizadas com sucesso!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
}
