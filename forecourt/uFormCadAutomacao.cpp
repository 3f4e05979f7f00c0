#include "forecourt/uFormCadAutomacao.h"

#include "core/uFuncoes.h"
#include "forecourt/BarraNivel.h"

#include <QGridLayout>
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
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* l = new QVBoxLayout(pai);
    l->addWidget(g);
    return g;
}

void preencher(QTableWidget* g, const std::vector<QSqlRecord>& linhas)
{
    g->setRowCount(int(linhas.size()));
    for (int i = 0; i < int(linhas.size()); ++i)
        for (int c = 0; c < g->columnCount(); ++c)
            g->setItem(i, c, new QTableWidgetItem(linhas[std::size_t(i)].value(c).toString()));
}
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
    preencher(DBGrid1, registros_.Tanques());
    preencher(DBGrid2, registros_.Bombas());
    preencher(DBGrid3, registros_.Bicos());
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

void TFormCadAutomacao::btnMenuFClick() { PageControl1->setCurrentWidget(tabtanques); }
void TFormCadAutomacao::btncaixaClick() { PageControl1->setCurrentWidget(TABBOMBA); }
void TFormCadAutomacao::AdvGlowButton2Click() { PageControl1->setCurrentWidget(TABBICOS); }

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
