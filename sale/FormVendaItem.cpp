// The sale form's side of item entry: the entry field, the description
// search grid, the price-table switch and the coupon, handed to TEntradaItem
// and TCupomVenda.
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "printing/KvPosPrinter.h"
#include "sale/ControladorVenda.h"
#include "sale/CupomVenda.h"
#include "sale/EntradaItem.h"
#include "sale/FechamentoVenda.h"

#include <QButtonGroup>
#include <QEvent>
#include <QKeyEvent>
#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <memory>

namespace {

// Keys of the entry field and of the search grid.
class FiltroEntrada : public QObject {
public:
    // The form is also the QObject parent, so Qt deletes the filter along with it and nobody has
    // to free it.
    FiltroEntrada(TFormVenda* f) : QObject(f), f_(f) {}
    // Returning true swallows the key; false lets the widget handle it as usual. The form's
    // handlers take the key by reference and set it to zero when they have used it, which is how
    // they answer back to this filter.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        auto* k = static_cast<QKeyEvent*>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        // A disabled field takes no keys (the window system would not deliver them).
        if (o == f_->editBarras && f_->editBarras->isEnabled()) {
            // Down with the search grid open comes back as 0: the focus has already moved to the
            // grid, so the field must not see the key as well.
            int key = k->key();
            f_->editBarrasKeyDown(key);
            if (key == 0)
                return true;
            // Ordinary characters go on to the line edit, whose textChanged signal then runs
            // editBarrasChange.
            if (!enter)
                return false;
            // Return and the keypad's Enter both become character 13, the one value the handler
            // tests for.
            QChar c(13);
            f_->Proteger([&] { f_->editBarrasKeyPress(c); });
            return true;
        }
        // Keys without text, such as the arrows, skip this branch and keep moving the list's
        // selection. Other keys are swallowed only if the handler nulled them.
        if (o == f_->DBCtrlGrid1 && !k->text().isEmpty()) {
            QChar c = k->text().at(0);
            f_->Proteger([&] { f_->DBCtrlGrid1KeyPress(c); });
            return c.isNull();
        }
        // Only Enter and Escape are taken from the grid, as 13 and 27; the arrows stay with the
        // table so the operator can walk through the results.
        if (o == f_->GridPesquisa && (enter || k->key() == Qt::Key_Escape)) {
            QChar c(enter ? 13 : 27);
            f_->Proteger([&] { f_->cxGridDBTableView1KeyPress(c); });
            return true;
        }
        return false;
    }

private:
    TFormVenda* f_;
};

// The field's text set by the program, without running the change handler.
void textoCampo(QLineEdit* e, const QString& t)
{
    // Unblocked, setText would emit textChanged and run editBarrasChange again, where an empty
    // text hides the grid. The earlier blocking state is restored, not just cleared, so a caller
    // that had already blocked the signals keeps them blocked.
    const bool antes = e->blockSignals(true);
    e->setText(t);
    e->blockSignals(antes);
}

// One panel of the item list: sequence, code, description, unit price,
// quantity and net value; a cancelled item in grey.
class PainelItemDelegate : public QStyledItemDelegate {
public:
    // valores: the station's colour of the live items (none: black).
    PainelItemDelegate(kv::DataSet* itens, const TValoresEstacao* valores, QObject* pai)
        : QStyledItemDelegate(pai), itens_(itens), valores_(valores)
    {
    }
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const TEntradaItem::TPainelItem painel = TEntradaItem::PainelItem(*itens_, index.row());
        // Grey wins for a cancelled item. A live one starts black and takes the station's colour
        // only if that converts to a valid QColor; it is read at each paint, so a changed colour
        // shows at the next repaint.
        QColor cor = painel.cancelado ? QColor(0x80, 0x80, 0x80) : QColor(Qt::black);
        if (!painel.cancelado && valores_) {
            const QColor base(TFormPadrao::CorHtml(valores_->vCorBase));
            if (base.isValid())
                cor = base;
        }
        // The view uses the same painter for its other rows, so the pen set here must not leak
        // out; the restore at the end pairs with this save.
        p->save();
        if (opt.state & QStyle::State_Selected)
            p->fillRect(opt.rect, opt.palette.alternateBase());
        p->setPen(cor);
        const QRect r = opt.rect.adjusted(4, 2, -4, -2);
        // Two text lines share the panel. With a font height of 16, sizeHint gives 40, the margins
        // leave 36, and each line gets 18.
        const int alto = r.height() / 2;
        const QRect cima(r.left(), r.top(), r.width(), alto);
        const QRect baixo(r.left(), r.top() + alto, r.width(), alto);
        p->drawText(cima, Qt::AlignLeft | Qt::AlignVCenter, painel.LabelSeq + QStringLiteral("  ") + painel.LabelIDProd);
        p->drawText(cima.adjusted(r.width() / 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, painel.LabelDescProd);
        p->drawText(baixo, Qt::AlignLeft | Qt::AlignVCenter, painel.LabelPQTD + QStringLiteral(" x ") + painel.LabelPUnitario);
        p->drawText(baixo, Qt::AlignRight | Qt::AlignVCenter, painel.LabelPTotal);
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& opt, const QModelIndex&) const override
    {
        // The 8 extra pixels cover the 2-pixel margins above and below plus 2 spare for each line.
        // CriarEntradaItem repeats this formula for the list's height, so change both together.
        return {opt.rect.width(), 2 * opt.fontMetrics.height() + 8};
    }

private:
    kv::DataSet* itens_;
    const TValoresEstacao* valores_;
};

// The layout that holds the widget, searched from the form's own.
QBoxLayout* layoutDe(QLayout* l, QWidget* w)
{
    // An item that holds a widget or a spacer has no layout, so a null here is the normal end of a
    // branch.
    if (!l)
        return nullptr;
    // indexOf sees only direct items, so the box returned is the one that itself holds the widget.
    // Layouts of other kinds are never returned but are still searched.
    if (auto* b = qobject_cast<QBoxLayout*>(l); b && b->indexOf(w) >= 0)
        return b;
    for (int i = 0; i < l->count(); ++i)
        if (QBoxLayout* achado = layoutDe(l->itemAt(i)->layout(), w))
            return achado;
    return nullptr;
}

// The empty string for the remaining states removes an earlier background from the price field.
QString estiloPreco(TEntradaItem::CorPreco c)
{
    return c == TEntradaItem::PrecoEsperando ? QStringLiteral("background: #ff0000;")
           : c == TEntradaItem::PrecoUsado   ? QStringLiteral("background: #ffffaa;")
                                             : QString();
}

// Enter once the station server answered: the grid's row (when shown) or the
// field's text goes to item entry.
void venderDoCampo(TFormVenda* f)
{
    if (f->GridPesquisa->isVisible()) {
        // Without a current row, row() is -1 and qMax turns it into 0, so the first result is
        // sold.
        const int linha = qMax(0, f->GridPesquisa->currentIndex().row());
        if (linha < f->sqlp->recordCount()) {
            // ID_GRADE takes precedence over ID when it is not blank. The chosen code replaces the
            // typed text silently, so it does not start another search.
            const QString grade = f->sqlp->value(linha, QStringLiteral("ID_GRADE")).toString().trimmed();
            textoCampo(f->editBarras, grade.isEmpty() ? f->sqlp->value(linha, QStringLiteral("ID")).toString() : grade);
        }
        f->GridPesquisa->hide();
    }
    if (f->editBarras->text().trimmed().isEmpty())
        return;
    TEntradaItem& e = *f->Entrada;
    // User, price table and quantity can change between two items, so they are copied into item
    // entry right before each Vender.
    e.FIDUsuario = f->FIDUsuario;
    e.Atacado = f->OpPrecoGrupo->checkedId() == 1;
    // A quantity text that is not a number counts as 1.
    e.Qtd = kv::strToFloatBrDef(f->EditQtd->text(), 1);
    const TEntradaItem::Resultado r = e.Vender(f->editBarras->text());
    // Colour and quantity are read back after Vender so that the form shows the state item entry
    // ended in. The next sale takes its quantity from EditQtd again.
    f->EditPreco->setStyleSheet(estiloPreco(e.corPreco));
    f->EditQtd->setText(kv::formatFloat(QStringLiteral("###,###,##0.0000"), e.Qtd));
    // The result decides what happens to the typed code: cleared, selected so that the next typing
    // replaces it, or left alone.
    switch (r) {
    case TEntradaItem::Resultado::Adicionado:
        f->GridPesquisa->hide();
        textoCampo(f->editBarras, {});
        f->editBarras->setFocus();
        break;
    case TEntradaItem::Resultado::Limpar:
        textoCampo(f->editBarras, {});
        break;
    case TEntradaItem::Resultado::Selecionar:
        f->editBarras->selectAll();
        break;
    case TEntradaItem::Resultado::Manter:
        break;
    }
}

} // namespace

// Run this once, after the controller exists: each run wraps the cdsItemBeforePost handler found
// at that moment, so a second one would nest the wrappers.
void TFormVenda::CriarEntradaItem()
{
    if (!Controlador)
        return;
    Cupom->OnEstadoECF = [this] { EstadoECF(); };
    Entrada->OnVendedor = [this](const QString& t) { LabelVendedor->setText(t); };
    // The controller's rules, with the printer brand of the moment.
    Venda->cdsItemBeforePost = [this, regras = Venda->cdsItemBeforePost](kv::DataSet& ds) {
        // The capture copied the earlier handler into regras before the assignment replaced it, so
        // this calls the old rules and not itself. The brand is set first so that it is in place
        // when they run.
        Cupom->MarcaImpressora = KvPosPrinter1 ? TCupomVenda::MarcaPorModelo(KvPosPrinter1->Modelo()) : QString();
        regras(ds);
    };
    AlternarPrecoAtacado = [this] {
        // Button id 1 means wholesale. The flag is updated first, so the switch that follows
        // already sees the new choice.
        Entrada->Atacado = OpPrecoGrupo->checkedId() == 1;
        Entrada->AlternarPrecoAtacado();
    };

    sqlp = new kv::DataSet(QStringLiteral("sqlp"), this);
    TBuscaProduto::CriarPesquisa(*sqlp);
    // The order of these columns matters: estoque is column 3, which the entry field's key
    // handlers hide by number.
    GridPesquisa->setModel(new kv::DataSetModel(
        sqlp, {QStringLiteral("ID"), QStringLiteral("nome"), QStringLiteral("valor_venda"), QStringLiteral("estoque")},
        GridPesquisa));
    GridPesquisa->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridPesquisa->setEditTriggers(QAbstractItemView::NoEditTriggers);

    DBCtrlGrid1 = new QListView(this);
    DBCtrlGrid1->setObjectName(QStringLiteral("DBCtrlGrid1"));
    DBCtrlGrid1->setModel(new kv::DataSetModel(Venda->cdsItem, {QStringLiteral("ITEM")}, DBCtrlGrid1));
    DBCtrlGrid1->setItemDelegate(new PainelItemDelegate(Venda->cdsItem, servicos_.valores, DBCtrlGrid1));
    // Room for six panels plus 4 pixels: with a font height of 16 that is 6 * 40 + 4 = 244.
    DBCtrlGrid1->setFixedHeight(6 * (2 * DBCtrlGrid1->fontMetrics().height() + 8) + 4);
    // The list goes right after the search grid in the same box. If no box layout holds the grid,
    // the list stays a child of the form without a place in a layout.
    if (QBoxLayout* l = layoutDe(layout(), GridPesquisa))
        l->insertWidget(l->indexOf(GridPesquisa) + 1, DBCtrlGrid1);
    // The last item posted stays in sight.
    connect(Venda->cdsItem, &kv::DataSet::rowsInserted, DBCtrlGrid1, [this] { DBCtrlGrid1->scrollToBottom(); });

    auto* filtro = new FiltroEntrada(this);
    DBCtrlGrid1->installEventFilter(filtro);
    editBarras->installEventFilter(filtro);
    GridPesquisa->installEventFilter(filtro);
    connect(editBarras, &QLineEdit::textChanged, this, [this] { Proteger([this] { editBarrasChange(); }); });
    connect(GridPesquisa, &QTableView::doubleClicked, this, [this] { Proteger([this] { cxGridDBTableView1DblClick(); }); });
}

void TFormVenda::editBarrasChange()
{
    if (!Entrada)
        return;
    QString texto = editBarras->text();
    // setText moves the cursor to the end, so its position is saved and put back; otherwise typing
    // in the middle of a code would jump. The rewrite is silent, and this same pass goes on with
    // the upper-case text.
    if (texto != texto.toUpper()) {
        const int pos = editBarras->cursorPosition();
        textoCampo(editBarras, texto.toUpper());
        editBarras->setCursorPosition(pos);
        texto = editBarras->text();
    }
    const auto corPreco = [this] { EditPreco->setStyleSheet(estiloPreco(Entrada->corPreco)); };
    const TEntradaItem::TDigitacao d = TEntradaItem::LerDigitacao(texto);
    switch (d.tipo) {
    case TEntradaItem::TDigitacao::Vazio:
        GridPesquisa->hide();
        break;
    case TEntradaItem::TDigitacao::Desconto:
    case TEntradaItem::TDigitacao::Acrescimo:
        textoCampo(editBarras, {});
        Entrada->PedirDescontoAcrescimo(d.tipo == TEntradaItem::TDigitacao::Desconto);
        corPreco();
        break;
    case TEntradaItem::TDigitacao::Quantidade: {
        // A refused quantity leaves the typed text in the field to be corrected. EditQtd is
        // refreshed either way, and venderDoCampo reads the quantity from there.
        const bool ok = Entrada->DefinirQuantidade(texto);
        EditQtd->setText(kv::formatFloat(QStringLiteral("###,###,##0.0000"), Entrada->Qtd));
        if (ok)
            textoCampo(editBarras, {});
        break;
    }
    case TEntradaItem::TDigitacao::Pesquisa:
        // The search runs again at each change of the text. The first hit is selected, so Enter in
        // the field sells it: while the grid is visible its row wins over the typed text.
        Entrada->Busca().Pesquisar(*sqlp, texto);
        GridPesquisa->setVisible(!sqlp->isEmpty());
        if (!sqlp->isEmpty())
            GridPesquisa->selectRow(0);
        break;
    }
}

void TFormVenda::editBarrasKeyDown(int& Key)
{
    if (!btnEstado->isHidden()) {
        TExec::ShowMess(LabelDisplay->text(), QStringLiteral("AVISO"), {QStringLiteral("OK")}, TExec::MessAviso);
        return;
    }
    if (Key == Qt::Key_Down && GridPesquisa->isVisible()) {
        // Set before the focus moves, so the stock column already follows the parameter when the
        // operator reaches the grid.
        GridPesquisa->setColumnHidden(3, Parametros.NaoVerEstoque);
        GridPesquisa->setFocus();
        Key = 0;
    }
}

void TFormVenda::editBarrasKeyPress(QChar& Key)
{
    if (Parametros.NaoVerEstoque)
        GridPesquisa->setColumnHidden(3, true);
    if (Key != QChar(13) || !Entrada)
        return;
    // Nulled before the checks, so Enter counts as used even when nothing is sold.
    Key = QChar(0);
    // vBancoAtivo is tested only after this call, so the decision rests on a check made for this
    // very Enter.
    ValidaConexao(QStringLiteral("A"));
    const QString codigo = editBarras->text().trimmed();
    if (codigo.isEmpty())
        return;
    if (!vBancoAtivo) {
        // The code stays in the field for the operator to try again.
        AvisarSemServidor(QStringLiteral("o código ") + codigo + QStringLiteral(" não foi registrado"));
        return;
    }
    venderDoCampo(this);
}

void TFormVenda::cxGridDBTableView1KeyPress(QChar& Key)
{
    if (Key == QChar(27)) {
        // Escape leaves the typed text in the field, so the operator can go on editing it.
        GridPesquisa->hide();
        editBarras->setFocus();
        return;
    }
    if (Key == QChar(13))
        cxGridDBTableView1DblClick();
}

void TFormVenda::cxGridDBTableView1DblClick()
{
    ValidaConexao(QStringLiteral("A"));
    if (!vBancoAtivo) {
        AvisarSemServidor(QStringLiteral("o produto escolhido não foi registrado"));
        return;
    }
    // The focus returns to the field before venderDoCampo hides the grid; hiding a focused widget
    // would let Qt choose the next one.
    editBarras->setFocus();
    venderDoCampo(this);
}

void TFormVenda::DBCtrlGrid1KeyPress(QChar& Key)
{
    if (Key != u'c' && Key != u'C')
        return;
    Key = QChar(0);
    const int linha = DBCtrlGrid1->currentIndex().row();
    kv::DataSet& itens = *Venda->cdsItem;
    // The question below names the dataset's current record, so that record must first follow the
    // list's row. With no row selected the dataset stays where it is.
    if (linha >= 0 && linha < itens.recordCount())
        itens.setRecNo(linha);
    // One key on the list must not take an item away unasked; the action
    // then runs its permission check (another user's login, logged).
    if (!itens.isEmpty() &&
        TExec::ShowMess(QStringLiteral("Deseja Realmente Cancelar o Item ") + itens.asString(QStringLiteral("ITEM")) +
                            u' ' + itens.asString(QStringLiteral("DESCRICAO")) + u'?',
                        QStringLiteral("Pergunta"), {QStringLiteral("SIM"), QStringLiteral("NÃO")},
                        TExec::MessPergunta) != 0)
        return;
    // Reached after button 0, SIM, or with an empty item list, where no question is asked.
    acCancelarItem->Execute();
}

void TFormVenda::SalvarItens()
{
    if (!Cupom)
        return;
    // Copied at each save, so a change of the parameter reaches the coupon.
    Cupom->FDeposito = Parametros.FDeposito;
    // True only while the controller's closing is open.
    Cupom->PararNoErro = Controlador && Controlador->Fechamento().Aberto();
    Cupom->SalvarItens();
}
