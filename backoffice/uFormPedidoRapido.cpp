/*
 * Runs a touch screen for quick sales next to a board of orders waiting for delivery. Tapping a
 * group lists its products, and tapping a product posts it straight into the shared sale, whose
 * items are then read back to redraw the list and the total. A timer refreshes the board, where
 * each row has a button to confirm delivery. Finishing leaves a callback with the sale controller
 * that draws the order number during the closing, then asks for payment and resets the screen.
 */
#include "backoffice/uFormPedidoRapido.h"
#include "backoffice/GradeConsulta.h"

#include "backoffice/uFormNovoPedido.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ControladorVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

namespace {


} // namespace

// `store` is held by reference and must outlive the form; the services are copied. Nothing is read
// from the store here, as loading waits for FormShow.
TFormPedidoRapido::TFormPedidoRapido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent)
    : TFormPadrao(parent)
    , store_(store)
    , s_(s)
{
    setObjectName(S("FormPedidoRapido"));
    setWindowTitle(S("Venda"));
    auto* raiz = new QHBoxLayout(this);

    auto* areas = new QWidget(this);
    auto* la = new QVBoxLayout(areas);
    ScrolGrupo = new QScrollArea(areas);
    ScrolGrupo->setObjectName(S("ScrolGrupo"));
    // Created without a parent because setWidget hands ownership to the scroll area; produtos_
    // works the same way.
    grupos_ = new QWidget;
    grupos_->setMinimumSize(500, 600);
    ScrolGrupo->setWidget(grupos_);
    ScrolProdutos = new QScrollArea(areas);
    ScrolProdutos->setObjectName(S("ScrolProdutos"));
    produtos_ = new QWidget;
    produtos_->setMinimumSize(500, 600);
    ScrolProdutos->setWidget(produtos_);
    // The back button lives among the product buttons but is not in TListaProd, so AbrirGrupo
    // leaves it in place. Its 40 pixels fit left of the first column, which starts at x = 48.
    cxButton2 = new QPushButton(S("<<"), produtos_);
    cxButton2->setObjectName(S("cxButton2"));
    cxButton2->setGeometry(0, 0, 40, 30);
    connect(cxButton2, &QPushButton::clicked, this, [this] { mostrarGrupos(true); });
    la->addWidget(ScrolGrupo);
    la->addWidget(ScrolProdutos);
    raiz->addWidget(areas, 2);

    // The field order matters: AtualizarQuadro writes values by position. ID has no column in the
    // view and is kept for ConfirmarComanda to read.
    quadro_ = new kv::DataSet(S("cdsQuadro"), this);
    quadro_->createDataSet(
        {kv::FieldDef(S("NUMERO")), kv::FieldDef(S("ENTREGAR")), kv::FieldDef(S("ID"), kv::FieldType::Integer)});
    quadro_->fieldByName(S("NUMERO")).displayLabel = S("Nº");
    cxGridDBTableView1 = new QTableView(this);
    cxGridDBTableView1->setObjectName(S("cxGridDBTableView1"));
    // The third column, with no field, holds the row's button.
    cxGridDBTableView1->setModel(new kv::DataSetModel(quadro_, {S("NUMERO"), S("ENTREGAR"), QString()}, this));
    cxGridDBTableView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Taps only: no key moves or edits the board.
    cxGridDBTableView1->setFocusPolicy(Qt::NoFocus);
    raiz->addWidget(cxGridDBTableView1, 1);

    auto* venda = new QWidget(this);
    auto* lv = new QVBoxLayout(venda);
    EditQtd = new QDoubleSpinBox(venda);
    EditQtd->setObjectName(S("EditQtd"));
    // A QDoubleSpinBox defaults to 0 to 99.99 with two decimals, which would cut 150 down to 99.99
    // and round 0.125.
    EditQtd->setRange(-std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    EditQtd->setDecimals(3);
    EditQtd->setValue(1);
    lv->addWidget(EditQtd);
    // Buttons enter the layout in the order of the calls, which is why AdvGlowButton4 is created
    // last, below the total.
    const auto botaoVenda = [venda, lv](const char* nome, const char* texto) {
        auto* b = new QPushButton(S(texto), venda);
        b->setObjectName(S(nome));
        lv->addWidget(b);
        return b;
    };
    cxButton1 = botaoVenda("cxButton1", "Menu Fiscal");
    AdvGlowButton2 = botaoVenda("AdvGlowButton2", "Cancelar CF");
    AdvGlowButton1 = botaoVenda("AdvGlowButton1", "Cancelar Item");
    AdvGlowButton3 = botaoVenda("AdvGlowButton3", "SAIR");
    // The sale's active items as shown (numbers already formatted).
    GridVenda = kv::consulta::CriarGrade(venda, S("GridVenda"),
                                         {{S("ITEM"), S("Nº"), {}},
                                          {S("DESCRICAO"), S("Descrição"), {}},
                                          {S("QTD"), S("Qtd"), {}},
                                          {S("VALOR_LIQ"), S("Total Item"), {}}});
    lv->addWidget(GridVenda, 1);
    lv->addWidget(new QLabel(S("TOTAL R$"), venda));
    LabelTotal = new QLabel(S("0,00"), venda);
    LabelTotal->setObjectName(S("LabelTotal"));
    lv->addWidget(LabelTotal);
    AdvGlowButton4 = botaoVenda("AdvGlowButton4", "Finalizar");
    raiz->addWidget(venda, 1);

    connect(AdvGlowButton4, &QPushButton::clicked, this, &TFormPedidoRapido::AdvGlowButton4Click);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormPedidoRapido::exe);
    connect(AdvGlowButton2, &QPushButton::clicked, this, &TFormPedidoRapido::AdvGlowButton2Click);
    connect(AdvGlowButton3, &QPushButton::clicked, this, &QDialog::reject);
    // The form closes after the menu hook returns, and also when no hook is set.
    connect(cxButton1, &QPushButton::clicked, this, [this] {
        if (s_.Menu)
            s_.Menu();
        reject();
    });

    // Created stopped: FormShow starts it once the board has been filled for the first time. The
    // tick also moves the waiting times forward.
    Timer1 = new kv::Timer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &kv::Timer::timeout, this, &TFormPedidoRapido::AtualizarQuadro);
}

TFormPedidoRapido::~TFormPedidoRapido() = default;

// The sale may already hold items when the form opens, so the total is read from it and not
// assumed to be zero.
void TFormPedidoRapido::FormShow()
{
    TFormPadrao::FormShow();
    setWindowState(windowState() | Qt::WindowMaximized);
    AtualizarQuadro();
    AtualizarTotal();
    MontarGrupos();
    Timer1->start();
}

// Both areas share one column; setting them together keeps exactly one of them visible.
void TFormPedidoRapido::mostrarGrupos(bool grupos)
{
    ScrolGrupo->setVisible(grupos);
    ScrolProdutos->setVisible(!grupos);
}

QToolButton* TFormPedidoRapido::botao(QWidget* pai, const QString& nome, int tag, const QString& texto,
                                      const QString& imagem, int n)
{
    auto* b = new QToolButton(pai);
    b->setObjectName(nome);
    b->setProperty("Tag", tag);
    b->setText(texto);
    b->setFont(QFont(S("Times New Roman"), 12));
    // Three buttons to a row, numbered from 0. Button 4 falls in column 1 of row 1, at x = 48 +
    // 150 = 198 and y = 16 + 145 = 161. The last column ends at 493, inside the 500 pixels given
    // to the container.
    b->setGeometry(48 + (n % 3) * 150, 16 + (n / 3) * 145, 145, 139);
    // A picture that is missing or unreadable leaves the name alone.
    const QString arquivo = imagem.trimmed();
    QPixmap figura;
    // The tests run left to right, so load() is only tried on a path that exists; if any of them
    // fails, the button shows text alone.
    if (!arquivo.isEmpty() && QFileInfo::exists(arquivo) && figura.load(arquivo)) {
        b->setIcon(QIcon(figura));
        b->setIconSize(QSize(96, 80));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    } else {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // A child added to a parent that is already visible stays hidden until shown explicitly.
    b->show();
    return b;
}

void TFormPedidoRapido::MontarGrupos()
{
    mostrarGrupos(true);
    // Deletes the old buttons at once, so this must not be called from a group button's own click.
    // It runs from FormShow.
    for (QToolButton* b : grupos_->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        delete b;
    const auto grupos = store_.GruposTouch();
    int n = 0;
    for (const QSqlRecord& g : grupos) {
        // The store's columns are read by position: code, name, picture path. The code is copied
        // into the click handler, which therefore does not depend on the record.
        const int codigo = g.value(0).toInt();
        QToolButton* b = botao(grupos_, S("G") + QString::number(codigo), codigo, g.value(1).toString(),
                               g.value(2).toString(), n++);
        connect(b, &QToolButton::clicked, this, [this, codigo] { AbrirGrupo(codigo); });
    }
    // Rounds up to whole rows so the scroll area can reach the last button: 13 groups take (13 +
    // 2) / 3 = 5 rows, or 16 + 725 = 741 pixels.
    grupos_->setMinimumHeight(16 + ((n + 2) / 3) * 145);
}

void TFormPedidoRapido::AbrirGrupo(int codigo)
{
    // The previous group's products go only when another group is opened. VenderProduto merely
    // hides them, since it runs inside the click of one of these buttons.
    for (QToolButton* b : TListaProd)
        delete b;
    TListaProd.clear();
    int n = 0;
    for (const QSqlRecord& p : store_.ProdutosTouch(codigo)) {
        const int id = p.value(0).toInt();
        QToolButton* b = botao(produtos_, S("P") + QString::number(id), id, p.value(1).toString(), p.value(2).toString(), n++);
        connect(b, &QToolButton::clicked, this, [this, id] { VenderProduto(id); });
        TListaProd.push_back(b);
    }
    produtos_->setMinimumHeight(16 + ((n + 2) / 3) * 145);
    mostrarGrupos(false);
}

// Sells one product at the quantity in EditQtd: 2 at 3.50 posts an item of 7.00. A tap while the
// controller is busy is dropped without a message. The quantity is kept for the next tap, as only
// Reset puts it back to 1.
void TFormPedidoRapido::VenderProduto(int id)
{
    TControladorVenda& c = *s_.Venda;
    if (c.Ocupado())
        return;
    TVenda& venda = c.Venda();
    kv::DataSet& itens = *venda.cdsItem;
    const QSqlRecord produto = store_.Produto(id);
    TLinhaPedido l;
    l.idProduto = id;
    l.descricao = produto.value(S("DESCRICAO")).toString();
    l.valor = produto.value(S("VALOR_VENDA")).toDouble();
    l.qtd = EditQtd->value();
    l.idDeposito = c.Parametros().FDeposito;
    const int usuario = c.Estacao().Usuario ? c.Estacao().Usuario() : 0;
    const int caixa = c.Estacao().CaixaAberto ? c.Estacao().CaixaAberto(usuario) : 0;
    itens.append();
    // The empty kind, id 0 and empty order row mark a plain sale: the item gets no order reference
    // and the sale's salesperson is left alone.
    TFormNovoPedido::PreencherItemVenda(venda, l, produto, QString(), 0, QSqlRecord(), caixa);
    try {
        itens.post(); // the sale's item rules; the first item opens the receipt
    } catch (const std::exception&) {
        // Drops the refused row, if it is still being edited, so the next tap can append. The
        // refresh below runs either way.
        if (itens.editing())
            itens.cancel();
    }
    AtualizarTotal();
    mostrarGrupos(true);
}

// Rebuilds the list and the total from the sale's own items, so it is right after a sale, a
// refusal or a cancellation alike. Cancelled items are skipped, so a row in this grid need not
// have the same index as its item; the ITEM column carries the number.
void TFormPedidoRapido::AtualizarTotal()
{
    const kv::DataSet& itens = *s_.Venda->Venda().cdsItem;
    FTotal = 0;
    kv::DataSet& grade = kv::consulta::DadosGrade(GridVenda);
    grade.emptyDataSet();
    for (int i = 0; i < itens.recordCount(); ++i) {
        if (itens.value(i, S("CANCELADO")).toString() != QLatin1String("N"))
            continue; // active items only
        const double liq = itens.value(i, S("VALOR_LIQ")).toDouble();
        FTotal += liq;
        grade.appendRecord({itens.value(i, S("ITEM")).toString(), itens.value(i, S("DESCRICAO")).toString(),
                            kv::floatToStrBr(itens.value(i, S("QTD")).toDouble()),
                            kv::formatMoney(liq)});
    }
    LabelTotal->setText(kv::formatMoney(FTotal));
}

void TFormPedidoRapido::AtualizarQuadro()
{
    TControladorVenda& c = *s_.Venda;
    const QDate data = c.Estacao().DataECF ? c.Estacao().DataECF() : QDate();
    const std::vector<QSqlRecord> linhas = store_.Quadro(data);
    const QDateTime agora = kv::clock().now();
    // Rows are rewritten in place: a refresh keeps the buttons the operator
    // is about to tap.
    kv::DataSet& d = *quadro_;
    for (int r = 0; r < int(linhas.size()); ++r) {
        const QSqlRecord& q = linhas[size_t(r)];
        // A start time ahead of the clock, or a missing one, counts as 0 seconds and not as a
        // negative wait.
        const qint64 s = std::max<qint64>(0, q.value(S("DATA_ABERTURA")).toDateTime().secsTo(agora));
        // Values follow the field order of quadro_. The time wraps each day: 90000 seconds (25
        // hours) leave 3600 and show as 01:00:00.
        const QVariantList valores{q.value(S("NUMERO")).toString(),
                                   QTime(0, 0).addSecs(int(s % 86400)).toString(S("HH:mm:ss")), q.value(S("ID"))};
        if (r < d.recordCount()) {
            d.setRecNo(r);
            d.edit();
            for (int c = 0; c < valores.size(); ++c)
                d.setValue(c, valores[c]);
            d.post();
        } else {
            d.appendRecord(valores);
        }
    }
    // Surplus rows leave from the end, because the ones before them were just rewritten: with 5
    // rows on the board and 3 read, the last two go.
    while (d.recordCount() > int(linhas.size())) {
        d.last();
        d.remove();
    }
    QAbstractItemModel* m = cxGridDBTableView1->model();
    for (int r = 0; r < d.recordCount(); ++r) {
        // A row that already has its button keeps it, so only new rows get one and no click is
        // connected twice.
        if (cxGridDBTableView1->indexWidget(m->index(r, 2)))
            continue;
        auto* b = new QPushButton(S("CONFIRMAR"));
        b->setObjectName(S("CONFIRMAR"));
        cxGridDBTableView1->setIndexWidget(m->index(r, 2), b);
        // The row is searched for at the moment of the press, not captured when the button was
        // made, so it is right even if rows have been removed since.
        connect(b, &QPushButton::clicked, this, [this, b] {
            QAbstractItemModel* m = cxGridDBTableView1->model();
            for (int i = 0; i < m->rowCount(); ++i)
                if (cxGridDBTableView1->indexWidget(m->index(i, 2)) == b)
                    ConfirmarComanda(i);
        });
    }
}

// Confirms the order whose ID the row holds at the moment of the press, stamped with the current
// time.
void TFormPedidoRapido::ConfirmarComanda(int linha)
{
    if (linha < 0 || linha >= quadro_->recordCount())
        return;
    // The row leaves at the next refresh (its button is the one pressed now).
    store_.ConfirmarEntrega(quadro_->value(linha, S("ID")).toLongLong(), kv::clock().now());
}

// The list is redrawn only when the hook exists and reports that an item was cancelled.
void TFormPedidoRapido::exe()
{
    if (s_.CancelarItem && s_.CancelarItem())
        AtualizarTotal();
}

// The screen goes back to its starting state only if the sale really was cancelled; a refusal
// leaves groups, quantity and total as they were.
void TFormPedidoRapido::AdvGlowButton2Click()
{
    if (s_.CancelarVenda && s_.CancelarVenda())
        Reset();
}

void TFormPedidoRapido::AdvGlowButton4Click()
{
    TControladorVenda* c = s_.Venda;
    TVenda& venda = c->Venda();
    // With no items or no receipt number there is nothing to receive, so no callback is left, but
    // the board and the screen are still refreshed.
    if (!venda.cdsItem->isEmpty() && venda.FCupom > 0) {
        // The number is drawn with the sale's closing: a sale not received
        // takes none, and two stations never share one.
        const std::function<int()> empresa = c->Estacao().Empresa;
        const std::function<QDate()> dataECF = c->Estacao().DataECF;
        // Captures the controller and copies of the hooks, not the form. The number comes from the
        // closing's own connection, and the company and date are asked for when the closing runs.
        // Number 27 puts "PEDIDO: 27" in the sale's note, replacing what was there.
        c->NoFechamento(S("comanda"), [c, empresa, dataECF](kv::db::Connection& loja, int, const QString&) {
            const int n = TPedidoStore(loja).NovaComanda(empresa ? empresa() : 0, dataECF ? dataECF() : QDate(),
                                                         kv::clock().now());
            c->Venda().FOBS = S("<n>PEDIDO: ") + QString::number(n) + S("</n>");
        });
        if (s_.Receber)
            s_.Receber();
    }
    AtualizarQuadro();
    Reset();
}

// Resets the screen only and leaves the sale untouched: items still in it reappear in the list and
// the total.
void TFormPedidoRapido::Reset()
{
    mostrarGrupos(true);
    EditQtd->setValue(1);
    AtualizarTotal();
}
