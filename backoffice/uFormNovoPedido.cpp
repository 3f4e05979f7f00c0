/*
 * Shows the lines of one order in a grid, lets the operator cancel single lines, and turns the
 * order into a sale to be received. cdsItem, Pedido, FID and pTipoPedido must be filled before the
 * form is shown, since FormShow draws the grid and the total from them. Grid row i stands for
 * cdsItem[i], so cancelling and colouring both work by index. btnOKClick posts the lines as sale
 * items and leaves a callback with the sale controller, which closes the order when the sale
 * itself closes.
 */
#include "backoffice/uFormNovoPedido.h"
#include "backoffice/GradeConsulta.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "forecourt/CupomAbastecimento.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/EntradaItem.h"
#include "sale/Venda.h"

#include <QBrush>
#include <QColor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <algorithm>
#include <QVBoxLayout>

namespace {

// `pai` becomes the parent of both widgets and deletes them, so callers may keep the returned
// pointer without freeing it.
QLineEdit* caixa(QWidget* pai, QHBoxLayout* l, const char* rotulo, const char* nome, bool leitura)
{
    l->addWidget(new QLabel(S(rotulo), pai));
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setReadOnly(leitura);
    l->addWidget(e);
    return e;
}

} // namespace

// `store` is held by reference and must outlive the form. The services struct is copied, but the
// sale controller it points to must still exist when btnOKClick runs.
TFormNovoPedido::TFormNovoPedido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(store)
    , s_(s)
{
    setObjectName(S("FormNovoPedido"));
    setWindowTitle(S("Lançamento"));
    resize(1280, 768);
    auto* raiz = new QVBoxLayout(this);
    // Sets LabelTitulo and btnFecharTela, so it has to come before the connect below and before
    // FormShow writes the title.
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 1280));
    connect(btnFecharTela, &QPushButton::clicked, this, &QDialog::reject);

    PanelVeiculo = new QFrame(this);
    PanelVeiculo->setObjectName(S("PanelVeiculo"));
    auto* lv = new QHBoxLayout(PanelVeiculo);
    pPlaca = caixa(PanelVeiculo, lv, "Placa", "pPlaca", false);
    EditRenavam = caixa(PanelVeiculo, lv, "Renavam", "EditRenavam", true);
    EditMarca = caixa(PanelVeiculo, lv, "Marca", "EditMarca", true);
    EditModelo = caixa(PanelVeiculo, lv, "Modelo", "EditModelo", true);
    EditAno = caixa(PanelVeiculo, lv, "Ano", "EditAno", true);
    // textEdited fires for the user's edits and not for setText, so the handler does not call
    // itself. setText sends the cursor to the end, hence the saved position: typing "b" after the
    // "A" of "AC12" gives "ABC12" with the cursor still after the "B".
    connect(pPlaca, &QLineEdit::textEdited, pPlaca, [this](const QString& t) {
        const int pos = pPlaca->cursorPosition();
        pPlaca->setText(t.toUpper());
        pPlaca->setCursorPosition(pos);
    });
    raiz->addWidget(PanelVeiculo);

    auto* pc = new QFrame(this);
    auto* lc = new QHBoxLayout(pc);
    EditCliente = caixa(pc, lc, "Cliente", "EditCliente", true);
    NomeCliente = new QLabel(pc);
    NomeCliente->setObjectName(S("NomeCliente"));
    lc->addWidget(NomeCliente, 1);
    connect(EditCliente, &QLineEdit::editingFinished, this, [this] { EditClienteExit(); });
    raiz->addWidget(pc);

    // The item rows as shown (numbers already formatted).
    cxGrid1 = kv::consulta::CriarGrade(this, S("cxGrid1"),
                                       {{S("ITEM"), S("Item"), {}},
                                        {S("ID_PRODUTO"), S("Cód."), {}},
                                        {S("DESCRICAO"), S("Descrição"), {}},
                                        {S("UN"), S("UN"), {}},
                                        {S("QTD"), S("Qtd."), {}},
                                        {S("VALOR"), S("Valor"), {}},
                                        {S("DESCONTO"), S("Desc."), {}},
                                        {S("ACRESCIMO"), S("Acres."), {}},
                                        {S("TOTAL"), S("Total"), {}},
                                        {S("CANCELADO"), S("Cancelado"), {}},
                                        {S("VENDEDOR"), S("Vendedor"), {}},
                                        {S("COMPLEMENTO"), S("Complemento"), {}}});
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets eventFilter see the grid's key presses before the grid does; Delete is handled there.
    cxGrid1->installEventFilter(this);
    raiz->addWidget(cxGrid1, 1);

    Panel6 = new QFrame(this);
    Panel6->setObjectName(S("Panel6"));
    Panel6->setAutoFillBackground(true);
    auto* lb = new QHBoxLayout(Panel6);
    lb->addWidget(new QLabel(S("TOTAL:"), Panel6));
    LabelTotal = new QLabel(S("0,00"), Panel6);
    LabelTotal->setObjectName(S("LabelTotal"));
    lb->addWidget(LabelTotal, 1);
    btnOK = new QPushButton(S("Emitir Cupom - F3"), Panel6);
    btnOK->setObjectName(S("btnOK"));
    btnPrint = new QPushButton(S("Sair (ESC)"), Panel6);
    btnPrint->setObjectName(S("btnPrint"));
    lb->addWidget(btnOK);
    lb->addWidget(btnPrint);
    raiz->addWidget(Panel6);
    connect(btnOK, &QPushButton::clicked, this, &TFormNovoPedido::btnOKClick);
    // Despite its name this button prints nothing: it rejects the dialog, as the title bar's close
    // button does.
    connect(btnPrint, &QPushButton::clicked, this, &QDialog::reject);
}

TFormNovoPedido::~TFormNovoPedido() = default;

void TFormNovoPedido::FormShow()
{
    TFormPadrao::FormShow();
    // The window has no frame, so its title is only visible in this label. Copying it at show time
    // also picks up a title set after construction.
    LabelTitulo->setText(windowTitle());
    // An empty colour string means no style is applied and the panel keeps its default look; the
    // text colour below follows the same rule.
    const QString base = CorHtml(s_.CorBase);
    if (!base.isEmpty())
        Panel6->setStyleSheet(S("QFrame#Panel6 { background: %1; }").arg(base));
    const QString texto = CorHtml(s_.CorTexto);
    if (!texto.isEmpty())
        LabelTotal->setStyleSheet(S("color: %1;").arg(texto));
    CarregarLinhas();
    PanelVeiculo->setVisible(pTipoPedido == QLatin1String("O"));
}

void TFormNovoPedido::mostrarLinha(int i)
{
    const TLinhaPedido& l = cdsItem[size_t(i)];
    const QStringList valores = {QString::number(l.item),
                                 QString::number(l.idProduto),
                                 l.descricao,
                                 l.un,
                                 kv::floatToStrBr(l.qtd),
                                 kv::formatMoney(l.valor),
                                 kv::formatMoney(l.vDesconto()),
                                 kv::formatMoney(l.vAcrescimo()),
                                 kv::formatMoney(l.Total()),
                                 l.cancelado,
                                 l.nomeVendedor,
                                 l.descricaoAdic};
    kv::consulta::DadosGrade(cxGrid1).appendRecord(QVariantList(valores.begin(), valores.end()));
    if (l.Cancelada())
        kv::consulta::ColorirLinha(cxGrid1, i, QColor(0xC0, 0xC0, 0xC0), true); // silver
}

void TFormNovoPedido::CarregarLinhas()
{
    // Read before the grid is emptied, because the current row is lost with the rows.
    const int atual = kv::consulta::LinhaAtual(cxGrid1);
    {
        // Keeps the selection model quiet while rows are dropped and added, so no listener acts on
        // a half-built grid. The inner block ends the silence before the row is chosen again.
        const QSignalBlocker bloqueio(cxGrid1->selectionModel());
        kv::consulta::LimparCores(cxGrid1);
        kv::consulta::DadosGrade(cxGrid1).emptyDataSet();
        for (int i = 0; i < int(cdsItem.size()); ++i)
            mostrarLinha(i);
    }
    // std::clamp needs its lower bound not above the upper one, so an empty list must be left out.
    // With 3 lines, a saved row of 5 becomes 2 and a saved -1 becomes 0.
    if (!cdsItem.empty())
        kv::consulta::MudarLinha(cxGrid1, std::clamp(atual, 0, int(cdsItem.size()) - 1));
    CalcularTotal();
}

// Only lines marked exactly "N" count. Lines totalling 10.00 (N), 5.00 (S) and 2.50 (N) give 12,50
// on the label. The sum starts from zero on each call, so it can be repeated freely.
void TFormNovoPedido::CalcularTotal()
{
    FTotal = 0;
    for (const TLinhaPedido& l : cdsItem)
        if (l.cancelado == QLatin1String("N"))
            FTotal += l.Total();
    LabelTotal->setText(kv::formatMoney(FTotal));
}

bool TFormNovoPedido::EditClienteExit()
{
    const QString codigo = EditCliente->text().trimmed();
    // A blank code or "0" means no customer and passes without a lookup or a warning.
    if (codigo.isEmpty() || codigo == QLatin1String("0"))
        return true;
    bool achou = false;
    const QString nome = store_.NomeCliente(codigo.toInt(), &achou);
    if (achou) {
        NomeCliente->setText(nome);
        return true;
    }
    TExec::ShowMess(S("Código do cliente não encontrado!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
    // Focus goes back to the field only while the form is on screen.
    if (isVisible())
        EditCliente->setFocus();
    return false;
}

// An index outside the list is ignored, which covers Delete pressed on an empty grid.
void TFormNovoPedido::CancelarItem(int linha)
{
    if (linha < 0 || linha >= int(cdsItem.size()))
        return;
    // The answer is the index of the button chosen: 0 is SIM, and anything else leaves the line
    // alone.
    if (TExec::ShowMess(S("Confirma o cancelamento do Item"), S("Pergunta,"), {S("SIM"), S("NÃO")},
                        TExec::MessPergunta) != 0)
        return;
    TLinhaPedido& l = cdsItem[size_t(linha)];
    // The store comes first: if it throws, the line in memory is not marked and the grid still
    // shows it as active.
    store_.CancelarLinha(l);
    l.cancelado = S("S");
    CarregarLinhas();
}

// Returning true swallows the Delete key, so the grid never handles it as well.
bool TFormNovoPedido::eventFilter(QObject* o, QEvent* e)
{
    if (o == cxGrid1 && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        CancelarItem(kv::consulta::LinhaAtual(cxGrid1));
        return true;
    }
    return TFormPadrao::eventFilter(o, e);
}

// The base class sees the key first and may change it through the reference. Setting Key to 0
// marks F3 as used. click() does nothing on a disabled button, so F3 pressed during an emission
// starts no second one.
void TFormNovoPedido::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_F3) {
        Key = 0;
        btnOK->click();
    }
}

// The caller must have appended the row already and must post or cancel it afterwards; this only
// sets fields. VALOR_LIQ and VL_TOTAL_PROD both hold quantity times price before discount or
// surcharge: 2.5 at 4.00 gives 10.00, with the adjustments kept in DESCONTO and ACRESCIMO.
void TFormNovoPedido::PreencherItemVenda(TVenda& venda, const TLinhaPedido& l, const QSqlRecord& produto,
                                         const QString& tipo, int id, const QSqlRecord& pedido, int caixa)
{
    kv::DataSet& it = *venda.cdsItem;
    // A column absent from the record yields an invalid QVariant, which reads as 0 or empty text,
    // so an unknown product still fills the row. ALIQUOTA is computed, so it needs its own test
    // for an empty record.
    const auto pr = [&produto](const char* c) { return produto.value(QString::fromLatin1(c)); };
    const auto set = [&it](const char* c, const QVariant& v) { it.setValue(QString::fromLatin1(c), v); };
    set("VL_CUSTO", pr("VALOR_CUSTO").toDouble());
    set("ID_DEPOSITO", l.idDeposito);
    set("ID", pr("ID").toInt());
    set("EAN", pr("EAN").toString());
    set("NCM", pr("NCM").toString());
    set("DESCRICAO", l.descricao);
    set("UNIDADE", pr("UNIDADE").toString());
    set("VALOR", l.valor);
    set("STB", pr("ICMS_STB").toString().trimmed().left(1));
    set("ALIQUOTA", produto.isEmpty() ? 0.0 : kv::posto::Aliquota(produto));
    set("QTD", l.qtd);
    set("VALOR_LIQ", l.qtd * l.valor);
    set("VL_TOTAL_PROD", l.qtd * l.valor);
    set("DESCONTO", l.vDesconto());
    set("ACRESCIMO", l.vAcrescimo());
    set("IAT", pr("ICMS_IAT").toString());
    set("IPPT", pr("ICMS_IPPT").toString());
    set("ID_VENDEDOR", l.idVendedor);
    // Each line overwrites these two, so after several lines the last one's salesperson stands.
    if (!tipo.isEmpty()) { // an order's salesperson becomes the sale's
        venda.FIDVendedor = l.idVendedor;
        venda.FNomeVendedor = l.nomeVendedor;
    }
    set("CANCELADO", l.cancelado);
    set("ID_GRADE", l.idGrade);
    set("DESCRICAO_ADIC", l.descricaoAdic);
    set("ID_CAIXA", caixa);
    // The order kind decides which field carries the reference. "O", "D" and "P" store the
    // formatted number, while "R" stores the raw id plus details from the order row. An empty kind
    // matches none, so a quick sale carries no order reference.
    const QString numero = NumeroPedidoCupom(id);
    if (tipo == QLatin1String("O"))
        set("DAVOS", numero);
    else if (tipo == QLatin1String("D"))
        set("DAV", numero);
    else if (tipo == QLatin1String("P"))
        set("PREVENDA", numero);
    else if (tipo == QLatin1String("R")) {
        set("IDMESA", id);
        set("MESA", pedido.value(S("MESA")).toString());
        set("MESA_ECF", pedido.value(S("CAIXA_CONF")).toString());
        set("MESA_CER", pedido.value(S("CER_CONF")).toString());
        set("MESA_COO", pedido.value(S("COO_CONF")).toString());
    }
}

void TFormNovoPedido::btnOKClick()
{
    btnOK->setEnabled(false);
    // Re-enables the button on every way out, early returns and exceptions included.
    struct Reabilitar {
        QPushButton* b;
        ~Reabilitar() { b->setEnabled(true); }
    } reabilitar{btnOK};
    if (cdsItem.empty()) {
        TExec::ShowMess(S("Favor inserir pelo menos 1 item."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    TControladorVenda& c = *s_.Venda;
    TVenda& venda = c.Venda();
    // Order lines must not mix with another sale's items, so the sale has to be idle and empty
    // before anything is written to it.
    if (c.Ocupado() || !venda.cdsItem->isEmpty()) {
        TExec::ShowMess(S("Existe Venda em Andamento, Favor Finalizar Para Efetuar um Novo Pedido"), S("Aviso"),
                        {S("OK")}, TExec::MessAviso);
        return;
    }
    if (kv::OperatorResponder* op = kv::operatorResponder())
        op->waitShown(S("Aguarde..."));
    // Declared after `reabilitar` and so destroyed before it: the wait notice goes away first,
    // then the button comes back.
    struct Esconder {
        ~Esconder()
        {
            if (kv::OperatorResponder* op = kv::operatorResponder())
                op->waitHidden();
        }
    } esconder;

    // The order's customer goes with the receipt (none when not registered).
    TDadosCliente cliente;
    // Text that is not a number converts to 0, which is then looked up like any other code.
    const QSqlRecord r = store_.Cliente(EditCliente->text().trimmed().toInt());
    if (!r.isEmpty()) {
        const auto v = [&r](const char* col) { return r.value(QString::fromLatin1(col)).toString(); };
        cliente.ID_CLIENTE = r.value(S("ID")).toInt();
        cliente.CPF_CNPJ = v("CPF_CNPJ");
        cliente.NOME = v("RAZAOSOCIAL");
        cliente.ENDERECO = v("ENDERECO");
        cliente.CEP = v("CEP");
        cliente.NUMERO = v("NUMERO");
        cliente.COMPLEMENTO = v("COMPLEMENTO");
        cliente.BAIRRO = v("BAIRRO");
        cliente.CIDADE = v("CIDADE");
        cliente.UF = v("UF");
        cliente.CODMUN = v("CODMUN");
        cliente.PLACA = pPlaca->text();
    }
    // Set before the loop because the first post opens the receipt, and the customer has to be in
    // place by then.
    c.DefinirCliente(cliente);

    // The first item opens the receipt (the sale's open-till check applies);
    // an item refused stops the emission with nothing linked.
    kv::DataSet& itens = *venda.cdsItem;
    // The operator and till hooks are optional; a missing one counts as 0.
    const int caixa = c.Estacao().CaixaAberto ? c.Estacao().CaixaAberto(c.Estacao().Usuario ? c.Estacao().Usuario() : 0) : 0;
    for (const TLinhaPedido& l : cdsItem) {
        itens.append();
        PreencherItemVenda(venda, l, store_.Produto(l.idProduto), pTipoPedido, FID, Pedido, caixa);
        try {
            itens.post();
        } catch (const std::exception&) {
            // A failed post can leave the row in edit mode, and cancelling drops it so the data
            // set is not stuck on an unfinished item.
            if (itens.editing())
                itens.cancel();
            return;
        }
    }
    // Without a receipt number there is nothing to link the order to, so no callback is left and
    // the form stays open.
    if (venda.FCupom <= 0)
        return;

    // Linked with the sale's closing, and only then.
    const int id = FID;
    const QString tipo = pTipoPedido;
    const std::function<QDate()> dataECF = c.Estacao().DataECF;
    // The callback captures copies and not the form, so it can run after the form is gone. It
    // builds its store on the connection the closing hands over, not on store_, and asks for the
    // fiscal date only when it runs.
    c.NoFechamento(S("pedido"), [id, tipo, dataECF](kv::db::Connection& loja, int coo, const QString& serial) {
        TPedidoStore(loja).Fechar(id, tipo, dataECF ? dataECF() : QDate(), coo, serial);
    });
    // Only stores the result code; the dialog stays open until accept() runs, after Receber has
    // returned.
    setResult(QDialog::Accepted);
    if (s_.Receber)
        s_.Receber();
    accept();
}
