#include "forecourt/uFormCadAutomacao.h"

#include "core/uFuncoes.h"
#include "forecourt/BarraNivel.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {
QString S(const char* t) { return QString::fromUtf8(t); }

QTableWidget* grade(QWidget* pai, const char* nome, const QStringList& titulos)
{
    auto* g = new QTableWidget(0, int(titulos.size()), pai);
    g->setObjectName(QString::fromLatin1(nome));
    g->setHorizontalHeaderLabels(titulos);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    g->setSelectionBehavior(QAbstractItemView::SelectItems);
    auto* l = new QVBoxLayout(pai);
    l->addWidget(g);
    return g;
}

// The key a row was loaded with, kept on its first cell: an edited key
// still updates the row it came from.
constexpr int kChaveOriginal = Qt::UserRole + 1;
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
    DBGrid1 = grade(tabtanques, "DBGrid1",
                    {S("TANQUE"), S("DESCRIÇÃO"), S("CÓD. PRODUTO"), S("CAPACIDADE EM LITROS"), S("LEITURA LITROS")});
    DBGrid2 = grade(TABBOMBA, "DBGrid2",
                    {S("BOMBA"), S("NÚMERO SÉRIE"), S("NOME_FABRICANTE"), S("MODELO"), S("Nº LACRE"), S("DT. APLICAÇÃO"),
                     S("TP. MEDIÇÃO")});
    DBGrid3 = grade(TABBICOS, "DBGrid3",
                    {S("Tanque"), S("Bomba"), S("Bico"), S("Exa"), S("Posição"), S("Produto"), S("Nome"), S("Tabela"),
                     S("Encerrante Acum."), S("Ind. MILENAR")});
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
        LabelTanque[i]->hide();
        Estoque[i]->hide();
        Leitura[i]->hide();
    }
    v->addLayout(barras);

    using R = TAutomacaoPosto::Registro;
    edicoes_ = {Edicao{DBGrid1, R::Tanques}, Edicao{DBGrid2, R::Bombas}, Edicao{DBGrid3, R::Bicos}};
    for (Edicao& e : edicoes_)
        ligar(e);

    connect(btnMenuF, &QPushButton::clicked, this, &TFormCadAutomacao::btnMenuFClick);
    connect(btncaixa, &QPushButton::clicked, this, &TFormCadAutomacao::btncaixaClick);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormCadAutomacao::AdvGlowButton2Click);
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] {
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

void TFormCadAutomacao::carregar(Edicao& e)
{
    const auto linhas = registros_.Linhas(e.registro);
    const int chave = int(TAutomacaoPosto::Colunas(e.registro).indexOf(TAutomacaoPosto::Chave(e.registro)));
    e.carregando = true;
    e.grade->setRowCount(int(linhas.size()));
    for (int i = 0; i < int(linhas.size()); ++i) {
        for (int c = 0; c < e.grade->columnCount(); ++c)
            e.grade->setItem(i, c, new QTableWidgetItem(linhas[std::size_t(i)].value(c).toString()));
        e.grade->item(i, 0)->setData(kChaveOriginal, linhas[std::size_t(i)].value(chave));
    }
    e.linhaEditada = -1;
    e.carregando = false;
}

void TFormCadAutomacao::ligar(Edicao& e)
{
    e.grade->installEventFilter(this);
    connect(e.grade, &QTableWidget::itemChanged, this, [this, &e](QTableWidgetItem* item) {
        if (!e.carregando)
            e.linhaEditada = item->row();
    });
    // Leaving an edited row posts it, as a data grid does; a refused row
    // keeps the cursor.
    connect(e.grade, &QTableWidget::currentCellChanged, this, [this, &e](int linha, int coluna, int anterior, int colAnterior) {
        Q_UNUSED(coluna);
        if (e.carregando || anterior < 0 || linha == anterior || anterior != e.linhaEditada)
            return;
        if (!postar(e)) {
            const QSignalBlocker b(e.grade);
            e.grade->setCurrentCell(anterior, colAnterior);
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

bool TFormCadAutomacao::postar(Edicao& e)
{
    const int linha = e.linhaEditada;
    if (linha < 0 || linha >= e.grade->rowCount())
        return true;
    const QStringList colunas = TAutomacaoPosto::Colunas(e.registro);
    QVariantMap valores;
    for (int c = 0; c < colunas.size(); ++c) {
        const QTableWidgetItem* item = e.grade->item(linha, c);
        valores.insert(colunas[c], item ? item->text() : QString());
    }
    QTableWidgetItem* primeiro = e.grade->item(linha, 0);
    const QVariant chave = primeiro ? primeiro->data(kChaveOriginal) : QVariant();
    try {
        registros_.Gravar(e.registro, chave, valores);
    } catch (const std::exception& ex) {
        TExec::ShowMess(QString::fromUtf8(ex.what()), S("Erro"), {S("OK")}, TExec::MessError);
        return false;
    }
    e.carregando = true;
    if (!primeiro)
        e.grade->setItem(linha, 0, primeiro = new QTableWidgetItem);
    primeiro->setData(kChaveOriginal, valores.value(TAutomacaoPosto::Chave(e.registro)).toString().trimmed());
    e.carregando = false;
    e.linhaEditada = -1;
    if (e.registro == TAutomacaoPosto::Registro::Tanques)
        AtualizaTanques();
    return true;
}

bool TFormCadAutomacao::PostarEdicoes()
{
    for (Edicao& e : edicoes_)
        if (!postar(e)) {
            e.grade->setCurrentCell(e.linhaEditada, 0);
            return false;
        }
    return true;
}

void TFormCadAutomacao::incluir(Edicao& e)
{
    if (!postar(e))
        return;
    e.carregando = true;
    const int linha = e.grade->rowCount();
    e.grade->insertRow(linha);
    for (int c = 0; c < e.grade->columnCount(); ++c)
        e.grade->setItem(linha, c, new QTableWidgetItem);
    e.carregando = false;
    e.linhaEditada = linha;
    const QSignalBlocker b(e.grade);
    e.grade->setCurrentCell(linha, 0);
}

void TFormCadAutomacao::excluir(Edicao& e)
{
    const int linha = e.grade->currentRow();
    if (linha < 0)
        return;
    if (TExec::ShowMess(S("Excluir o registro?"), S("Confirmação"), {S("Sim"), S("Não")}, TExec::MessPergunta) != 0)
        return;
    const QTableWidgetItem* primeiro = e.grade->item(linha, 0);
    const QVariant chave = primeiro ? primeiro->data(kChaveOriginal) : QVariant();
    try {
        if (!chave.toString().isEmpty())
            registros_.Excluir(e.registro, chave);
    } catch (const std::exception& ex) {
        TExec::ShowMess(QString::fromUtf8(ex.what()), S("Erro"), {S("OK")}, TExec::MessError);
        return;
    }
    e.carregando = true;
    e.grade->removeRow(linha);
    e.carregando = false;
    if (e.linhaEditada == linha)
        e.linhaEditada = -1;
    else if (e.linhaEditada > linha)
        --e.linhaEditada;
}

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
    }
    return TFormPadrao::eventFilter(o, ev);
}

void TFormCadAutomacao::closeEvent(QCloseEvent* ev)
{
    if (!PostarEdicoes()) {
        ev->ignore();
        return;
    }
    TFormPadrao::closeEvent(ev);
}

void TFormCadAutomacao::FormShow()
{
    TFormPadrao::FormShow();
    try {
        carregarGrades();
        AtualizaTanques();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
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

void TFormCadAutomacao::AtualizaTanques()
{
    const auto linhas = registros_.Tanques();
    for (int i = 0; i < kTanques && i < int(linhas.size()); ++i) {
        const QSqlRecord& r = linhas[std::size_t(i)];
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
    registros_.AtualizarPosicoes();
    TExec::ShowMess(S("Posições atualizadas com sucesso!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
}
