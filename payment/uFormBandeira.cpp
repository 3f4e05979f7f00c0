/*
 * Lets the operator pick a card brand in two steps, acquirer first and then one of its brands, and
 * leaves the choice in Tag and Bandeira. Selecionar clears the last result and reads the acquirers
 * before showing the dialog; FormShow fills the first page, AbrirAdquirente reads the brands and
 * turns the page, and EscolherBandeira closes with 1. List rows and buttons are matched to their
 * records by position in adquirentes_, bandeiras_ or botoes_, so each list and its vector must be
 * filled together in the same order.
 */
#include "payment/uFormBandeira.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

TFormBandeira::TFormBandeira(TBandeiraStore bandeiras, QWidget* parent, QString corBase)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(bandeiras)
    , corBase_(std::move(corBase))
{
    setObjectName(QStringLiteral("FormBandeira"));
    setWindowTitle(QStringLiteral("Selecione a Bandeira"));
    resize(611, 441);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 611));
    btnFecharTela->setToolTip(QStringLiteral("Fechar"));
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabAdquirente = new QWidget;
    TabAdquirente->setObjectName(QStringLiteral("TabAdquirente"));
    auto* la = new QVBoxLayout(TabAdquirente);
    DBCtrlGrid2 = new QListWidget(TabAdquirente);
    DBCtrlGrid2->setObjectName(QStringLiteral("DBCtrlGrid2"));
    DBCtrlGrid2->setStyleSheet(QStringLiteral("QListWidget::item { height: 57px; font: bold 16px; }"));
    la->addWidget(DBCtrlGrid2);
    TabBandeira = new QWidget;
    TabBandeira->setObjectName(QStringLiteral("TabBandeira"));
    auto* lb = new QVBoxLayout(TabBandeira);
    DBCtrlGrid1 = new QListWidget(TabBandeira);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    DBCtrlGrid1->setViewMode(QListView::IconMode);
    DBCtrlGrid1->setGridSize(QSize(195, 115));
    lb->addWidget(DBCtrlGrid1);
    PageControl1->addWidget(TabAdquirente);
    PageControl1->addWidget(TabBandeira);
    v->addWidget(PageControl1, 1);
    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    ScrollBox1->hide();

    // Both lists pass their keys through eventFilter, which handles Enter and Escape before the
    // list or the dialog does.
    for (QListWidget* g : {DBCtrlGrid1, DBCtrlGrid2})
        g->installEventFilter(this);
    connect(DBCtrlGrid2, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { AbrirAdquirente(DBCtrlGrid2->row(i)); });
    connect(DBCtrlGrid1, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { EscolherBandeira(DBCtrlGrid1->row(i)); });
    // Needs ScrollBox1 to exist already, as the buttons are handed to it. They show the brands as
    // read here, while the acquirers are read again by each Selecionar.
    CriaBotoesBandeiras();
}

void TFormBandeira::CriaBotoesBandeiras()
{
    auto* caixa = new QWidget;
    int topo = 8;
    // Cleared first so that a failed read leaves no rows and the loop below makes no buttons.
    botoes_.clear();
    try {
        botoes_ = store_.Todas();
    } catch (const std::exception&) {
        // The list is only a fallback under the pages; the pages report errors.
    }
    for (std::size_t i = 0; i < botoes_.size(); ++i) {
        const QSqlRecord& r = botoes_[i];
        auto* b = new QPushButton(r.value(QStringLiteral("DESCRICAO")).toString(), caixa);
        b->setObjectName(QStringLiteral("B") + r.value(QStringLiteral("ID")).toString());
        b->setProperty("Tag", r.value(QStringLiteral("GP")).toInt());
        // Index into botoes_, by which btnClicar finds the whole record behind the button.
        b->setProperty("linha", int(i));
        b->setGeometry(8, topo, 223, 34);
        b->setFont(QFont(QStringLiteral("Arial"), 14));
        b->setFocusPolicy(Qt::StrongFocus);
        connect(b, &QPushButton::clicked, this, [this, b] { btnClicar(b); });
        topo += 40;
    }
    // The box has no layout, so its size must be given: three brands move topo from 8 to 48, 88
    // and 128, and 128 becomes the height. setWidget then takes ownership of the box and deletes
    // the one it held before.
    caixa->setMinimumSize(239, topo);
    ScrollBox1->setWidget(caixa);
}

void TFormBandeira::btnClicar(QPushButton* botao)
{
    const int linha = botao->property("linha").toInt();
    if (linha < 0 || linha >= int(botoes_.size()))
        return;
    // The button's own row: two brands of one name stay apart, as the tiles do.
    Bandeira = botoes_[std::size_t(linha)];
    Tag = botao->property("Tag").toInt();
    done(1);
}

int TFormBandeira::Selecionar()
{
    // A cancelled showing must never hand back the previous choice.
    Tag = -1;
    Bandeira = QSqlRecord();
    try {
        adquirentes_ = store_.AdquirentesParaPagamento();
    } catch (const std::exception& e) {
        TExec::ShowMess(QStringLiteral("Erro ao Carregar Adquirentes ") + QString::fromUtf8(e.what()), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
        return QDialog::Rejected;
    }
    // Checked before showing, so the dialog does not open on an empty first page.
    if (adquirentes_.empty()) {
        TExec::ShowMess(QStringLiteral("Adquirentes não Encontradas"), QStringLiteral("Atenção"), {QStringLiteral("OK")},
                        TExec::MessAtencao);
        return QDialog::Rejected;
    }
    return kv::execModal(this);
}

void TFormBandeira::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(QStringLiteral("Selecione a Adquirente"));
    // An earlier showing may have ended on the brand page.
    PageControl1->setCurrentWidget(TabAdquirente);
    // The colour rule is appended, so the item height and font set in the constructor stay in
    // force.
    if (!corBase_.isEmpty()) {
        const QString cor = CorHtml(corBase_);
        if (!cor.isEmpty())
            for (QListWidget* g : {DBCtrlGrid1, DBCtrlGrid2})
                g->setStyleSheet(g->styleSheet() + QStringLiteral(" QListWidget::item:selected { background: %1; }").arg(cor));
    }
    // EscolherBandeira disabled it when the last choice was made.
    DBCtrlGrid1->setEnabled(true);
    DBCtrlGrid2->clear();
    for (const QSqlRecord& r : adquirentes_) {
        auto* i = new QListWidgetItem(r.value(QStringLiteral("NOMEFANTASIA")).toString(), DBCtrlGrid2);
        i->setData(Qt::UserRole, r.value(QStringLiteral("ID")));
        i->setTextAlignment(Qt::AlignCenter);
    }
    // With a current row, Enter opens the first acquirer without an arrow key or click.
    if (DBCtrlGrid2->count() > 0)
        DBCtrlGrid2->setCurrentRow(0);
    DBCtrlGrid2->setFocus();
}

void TFormBandeira::AbrirAdquirente(int linha)
{
    if (adquirentes_.empty()) {
        TExec::ShowMess(QStringLiteral("Adquirentes não Encontradas"), QStringLiteral("Erro"), {QStringLiteral("OK")},
                        TExec::MessError);
        done(QDialog::Rejected);
        return;
    }
    if (linha < 0 || linha >= int(adquirentes_.size()))
        return;
    vIDAdquirente = adquirentes_[std::size_t(linha)].value(QStringLiteral("ID")).toInt();
    bandeiras_ = store_.DoAdquirente(vIDAdquirente);
    DBCtrlGrid1->clear();
    for (const QSqlRecord& r : bandeiras_) {
        auto* i = new QListWidgetItem(r.value(QStringLiteral("DESCRICAO")).toString(), DBCtrlGrid1);
        i->setData(Qt::UserRole, r.value(QStringLiteral("GP")));
        i->setToolTip(i->text());
        i->setTextAlignment(Qt::AlignCenter);
    }
    // An acquirer without brands leaves the page empty with current row -1; Enter then does
    // nothing and Escape leads back.
    if (DBCtrlGrid1->count() > 0)
        DBCtrlGrid1->setCurrentRow(0);
    LabelTitulo->setText(windowTitle());
    PageControl1->setCurrentWidget(TabBandeira);
    DBCtrlGrid1->setFocus();
}

void TFormBandeira::EscolherBandeira(int linha)
{
    if (linha < 0 || linha >= int(bandeiras_.size()))
        return;
    // The row of the tile itself: two brands of one name stay apart.
    Bandeira = bandeiras_[std::size_t(linha)];
    Tag = Bandeira.value(QStringLiteral("GP")).toInt();
    // Blocks a second choice by click while the dialog closes; FormShow enables the list again.
    DBCtrlGrid1->setEnabled(false);
    done(1);
}

// Turns back without reading again: adquirentes_ and the selected acquirer row are untouched, and
// the old brands are replaced by the next AbrirAdquirente.
void TFormBandeira::VoltarAdquirente()
{
    LabelTitulo->setText(QStringLiteral("Selecione a Adquirente"));
    PageControl1->setCurrentWidget(TabAdquirente);
    DBCtrlGrid2->setFocus();
}

// Enter moves one step forward and Escape one step back: from the brands to the acquirers, from
// the acquirers out of the dialog with Rejected.
bool TFormBandeira::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress && (o == DBCtrlGrid1 || o == DBCtrlGrid2)) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == DBCtrlGrid2)
                AbrirAdquirente(DBCtrlGrid2->currentRow());
            else
                EscolherBandeira(DBCtrlGrid1->currentRow());
            return true;
        }
        if (k == Qt::Key_Escape) {
            if (o == DBCtrlGrid2)
                done(QDialog::Rejected);
            else
                VoltarAdquirente();
            // Consumed, since an Escape that reached QDialog would close it from the brand page
            // too.
            return true;
        }
    }
    return TFormPadrao::eventFilter(o, e);
}
