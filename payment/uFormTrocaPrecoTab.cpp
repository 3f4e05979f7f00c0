/*
 * Lets the operator retype the prices of one price table and stores them together. The caller
 * fills the data set first; showing the dialog then gives NOVO a starting text in each row.
 * Confirming turns those texts into numbers in VALOR_AT, hands the data set to the store and
 * accepts if nothing was thrown. Closing goes through done, which empties the data set, so it has
 * to be filled again before the next show.
 */
#include "payment/uFormTrocaPrecoTab.h"

#include "core/uFuncoes.h"
#include "payment/TabelaPrecoStore.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Grid columns by position, in the order of the field list given to the grid model; a change in
// one has to be made in the other.
enum { ColProduto, ColAtual, ColNovo };
}

TFormTrocaPrecoTab::TFormTrocaPrecoTab(QWidget* parent) : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(S("FormTrocaPrecoTab"));
    setWindowTitle(S("Troca Preço Tabela"));
    cdsTabelaPrecoProd = new kv::DataSet(S("cdsTabelaPrecoProd"), this);
    // NOVO is text while the prices are numbers, so a half-typed or wrong entry can stay in the
    // grid until it is checked.
    cdsTabelaPrecoProd->createDataSet(
        {kv::FieldDef(S("ID_PRODUTO"), kv::FieldType::Integer), kv::FieldDef(S("DESCRICAO"), kv::FieldType::String, 50),
         kv::FieldDef(S("VALOR"), kv::FieldType::Float), kv::FieldDef(S("VALOR_AT"), kv::FieldType::Float),
         kv::FieldDef(S("ID_TABELA"), kv::FieldType::Integer), kv::FieldDef(S("NOVO"), kv::FieldType::String)});

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Has to run before the connections below, which need btnFecharTela to be set.
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 600));
    LabelNomeTabela = new QLabel(this);
    LabelNomeTabela->setObjectName(S("LabelNomeTabela"));
    v->addWidget(LabelNomeTabela);
    cdsTabelaPrecoProd->fieldByName(S("DESCRICAO")).displayLabel = S("PRODUTO");
    cdsTabelaPrecoProd->fieldByName(S("VALOR")).displayLabel = S("PREÇO ATUAL");
    cdsTabelaPrecoProd->fieldByName(S("NOVO")).displayLabel = S("NOVO PREÇO");
    grade_ = new kv::DataSetModel(cdsTabelaPrecoProd, {S("DESCRICAO"), S("VALOR"), S("NOVO")}, this);
    grade_->setFormatter(S("VALOR"),
                         [](const QVariant& v) { return kv::formatMoney(v.toDouble()); });
    // Any text is kept as typed: the prices are checked together on "Confirmar".
    grade_->setEditable(S("NOVO"));
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(S("DBGrid1"));
    DBGrid1->setModel(grade_);
    DBGrid1->horizontalHeader()->setSectionResizeMode(ColProduto, QHeaderView::Stretch);
    DBGrid1->verticalHeader()->hide();
    v->addWidget(DBGrid1);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    btnSalvar = new QPushButton(S("Confirmar"), this);
    btnSalvar->setObjectName(S("btnSalvar"));
    btnCancel = new QPushButton(S("Voltar"), this);
    btnCancel->setObjectName(S("btnCancel"));
    // QDialog lets Enter click an auto-default button; with this off, Enter while typing a price
    // does not confirm or leave.
    for (QPushButton* b : {btnSalvar, btnCancel}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    v->addLayout(botoes);
    resize(600, 400);

    connect(btnSalvar, &QPushButton::clicked, this, &TFormTrocaPrecoTab::btnSalvarClick);
    connect(btnCancel, &QPushButton::clicked, this, &TFormTrocaPrecoTab::btnCancelClick);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormTrocaPrecoTab::btnFecharTelaClick);
}

TFormTrocaPrecoTab::~TFormTrocaPrecoTab() = default;

// The rows must be in the data set by now; a row added later gets no starting text in NOVO.
void TFormTrocaPrecoTab::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    CarregarGrade();
}

// The starting text comes from VALOR_AT, not from the VALOR shown as the current price, so the
// caller decides through VALOR_AT what an untouched row offers.
void TFormTrocaPrecoTab::CarregarGrade()
{
    kv::DataSet& ds = *cdsTabelaPrecoProd;
    for (int r = 0; r < ds.recordCount(); ++r) {
        ds.setRecNo(r);
        ds.edit();
        ds.setValue(S("NOVO"), kv::formatMoney(ds.asFloat(S("VALOR_AT"))));
        ds.post();
    }
    // The loop leaves the last row current; the move back to the top needs at least one row.
    if (!ds.isEmpty())
        ds.first();
}

// Reads all the texts, copies the numbers to VALOR_AT, then stores. A stop at any of these points
// leaves the dialog open with NOVO as typed, so the operator can confirm again; VALOR_AT may hold
// new numbers by then, and the next confirm overwrites them.
void TFormTrocaPrecoTab::btnSalvarClick()
{
    kv::DataSet& ds = *cdsTabelaPrecoProd;
    // Every typed price is read before anything is written: one bad entry
    // keeps the dialog open with all the others as typed.
    std::vector<double> novos;
    for (int r = 0; r < ds.recordCount(); ++r) {
        const QString texto = ds.value(r, S("NOVO")).toString().trimmed();
        // A blank text, or one of spaces, is accepted as price 0 without being parsed. A negative
        // number is refused like an unreadable one.
        bool ok = texto.isEmpty();
        const double v = ok ? 0 : kv::strToFloatBr(texto, &ok);
        if (!ok || v < 0) {
            TExec::ShowMess(S("Novo preço inválido para ") + ds.value(r, S("DESCRICAO")).toString() + S(": ") + texto,
                            S("Aviso"), {S("OK")}, TExec::MessAviso);
            DBGrid1->setCurrentIndex(grade_->index(r, ColNovo));
            return;
        }
        novos.push_back(v);
    }
    // The first loop pushes one number per row or returns, so novos[r] belongs to row r.
    for (int r = 0; r < static_cast<int>(novos.size()); ++r) {
        ds.setRecNo(r);
        ds.edit();
        ds.setValue(S("VALOR_AT"), novos[r]);
        ds.post();
    }
    if (!Loja) {
        TExec::ShowMess(S("Banco de dados não conectado"), S("Erro"), {S("OK")}, TExec::MessError);
        return;
    }
    try {
        TTabelaPrecoStore(*Loja, Empresa).GravarTroca(ds);
    } catch (const std::exception& e) {
        TExec::ShowMess(S("Erro ao gravar os preços: ") + QString::fromUtf8(e.what()), S("Erro"), {S("OK")},
                        TExec::MessError);
        return;
    }
    accept();
}

void TFormTrocaPrecoTab::btnCancelClick() { reject(); }

void TFormTrocaPrecoTab::btnFecharTelaClick() { reject(); }

// Both accept and reject end here. The rows go before the base call, so the caller cannot read
// them back after the dialog returns.
void TFormTrocaPrecoTab::done(int r)
{
    cdsTabelaPrecoProd->emptyDataSet();
    TFormPadrao::done(r);
}
