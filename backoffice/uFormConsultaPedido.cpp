/*
 * Looks up open orders of one kind and either prints a conference slip for one or hands it to the
 * order screen. Pesquisar reads the filter boxes, keeps the records found in sqlPedido and mirrors
 * them row for row in the grid, so a grid row number is also an index into sqlPedido. The buttons
 * and keys act on the record atual() picks from that pairing. The order kind must be set after
 * construction and before the form is shown, because FormShow sets up the screen for it and runs
 * the first search. At the end, registrarPedidos connects the lookup and the quick sale to the
 * sale screen.
 */
#include "backoffice/uFormConsultaPedido.h"

#include "backoffice/GradeConsulta.h"
#include "backoffice/uFormNovoPedido.h"
#include "backoffice/uFormPedidoRapido.h"
#include "core/OperatorSeam.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"
#include "sale/ServicosVenda.h"

#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The slip is 48 columns wide, and the field widths in MontarConferencia add up to this number.
const QString kTraco = QString(48, u'-');
// Applied to the stored texts that go into the slip, so that their characters are printed and not
// read as printer markup.
QString esc(const QString& t) { return TKvPosPrinter::EscaparTexto(t); }

// The order here is the grid's column order. The constructor retitles the first three by position
// and Pesquisar treats position 0 specially, so a column put in front shifts both.
const char* const kColunas[] = {"ID", "DATA_CADASTRO", "CPF_CNPJ", "NOME", "FONE1", "FONE2",
                                "PLACA", "MODELO", "ANO", "TOTAL", "VENDEDOR"};

} // namespace

// Builds the widgets and their connections but reads no orders, since the order kind is not known
// yet. The store is kept by reference and must outlive the form.
TFormConsultaPedido::TFormConsultaPedido(TPedidoStore& store, const TServicosPedido& s, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(store)
    , s_(s)
{
    setObjectName(S("FormConsultaPedido"));
    setWindowTitle(S("Consulta de Pedidos"));
    resize(1047, 681);
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 1047));
    connect(btnFecharTela, &QPushButton::clicked, this, &QDialog::reject);

    auto* filtro = new QFrame(this);
    auto* lf = new QHBoxLayout(filtro);
    lf->addWidget(new QLabel(S("Data"), filtro));
    pData = new QDateEdit(filtro);
    pData->setObjectName(S("pData"));
    pData->setCalendarPopup(true);
    pData->setDisplayFormat(S("dd/MM/yyyy"));
    pData->setDate(kv::clock().now().date());
    lf->addWidget(pData);
    lf->addWidget(new QLabel(S("Nº do Pedido"), filtro));
    pNumero = new QLineEdit(filtro);
    pNumero->setObjectName(S("pNumero"));
    lf->addWidget(pNumero);
    LabelPlaca = new QLabel(S("Placa"), filtro);
    LabelPlaca->setObjectName(S("LabelPlaca"));
    lf->addWidget(LabelPlaca);
    pPlaca = new QLineEdit(filtro);
    pPlaca->setObjectName(S("pPlaca"));
    lf->addWidget(pPlaca);
    lf->addWidget(new QLabel(S("Cliente"), filtro));
    EditCliente = new QLineEdit(filtro);
    EditCliente->setObjectName(S("EditCliente"));
    lf->addWidget(EditCliente);
    btnPesquisaCliente = new QPushButton(S("..."), filtro);
    btnPesquisaCliente->setObjectName(S("btnPesquisaCliente"));
    // A dialog's push buttons take Enter by default; this keeps the key for the edit boxes.
    btnPesquisaCliente->setAutoDefault(false);
    // A click must not pull the focus out of the box being typed in.
    btnPesquisaCliente->setFocusPolicy(Qt::NoFocus);
    lf->addWidget(btnPesquisaCliente);
    NomeCliente = new QLabel(filtro);
    NomeCliente->setObjectName(S("NomeCliente"));
    lf->addWidget(NomeCliente, 1);
    raiz->addWidget(filtro);
    // Enter in these three boxes starts a search, handled in eventFilter.
    for (QLineEdit* e : {pNumero, pPlaca, EditCliente})
        e->installEventFilter(this);
    // textEdited fires for typing and not for setText, so the handler does not call itself.
    // setText sends the cursor to the end, hence the position is saved and put back, which keeps
    // typing in the middle of a plate possible.
    connect(pPlaca, &QLineEdit::textEdited, pPlaca, [this](const QString& t) {
        const int pos = pPlaca->cursorPosition();
        pPlaca->setText(t.toUpper());
        pPlaca->setCursorPosition(pos);
    });
    // Before the form is shown the kind may still be unset, so a date change then starts no
    // search; FormShow runs it.
    connect(pData, &QDateEdit::dateChanged, this, [this] {
        if (isVisible())
            Pesquisar();
    });

    std::vector<kv::consulta::Coluna> colunas;
    for (const char* c : kColunas)
        colunas.push_back({S(c), S(c), {}});
    // For orders of kind "R" this column holds the table label instead of the order's ID, as
    // Pesquisar fills it.
    colunas[0].titulo = S("Nº");
    colunas[1].titulo = S("DATA CAD.");
    colunas[2].titulo = S("CPF/CNPJ");
    // The texts are shown as formatted here (dates, the money mask).
    cxGrid1 = kv::consulta::CriarGrade(this, S("cxGrid1"), colunas);
    kv::consulta::TextoSemRegistros(cxGrid1, S("<Sem Registros>"));
    // The actions work on one order at a time.
    cxGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    raiz->addWidget(cxGrid1, 1);

    Panel6 = new QFrame(this);
    Panel6->setObjectName(S("Panel6"));
    auto* lb = new QHBoxLayout(Panel6);
    btnCF = new QPushButton(S("Cupom - F3"), Panel6);
    btnCF->setObjectName(S("btnCF"));
    btnPrint = new QPushButton(S("Imprimir - F7"), Panel6);
    btnPrint->setObjectName(S("btnPrint"));
    lb->addStretch(1);
    lb->addWidget(btnCF);
    lb->addWidget(btnPrint);
    raiz->addWidget(Panel6);
    connect(btnCF, &QPushButton::clicked, this, &TFormConsultaPedido::btnEncerranteClick);
    connect(btnPrint, &QPushButton::clicked, this, &TFormConsultaPedido::btnPrintClick);
    connect(btnPesquisaCliente, &QPushButton::clicked, this, &TFormConsultaPedido::SpeedButton1Click);
}

TFormConsultaPedido::~TFormConsultaPedido() = default;

// Adjusts the screen to the order kind and then searches. The search comes last because it uses
// the kind and the plate box, which may be cleared here.
void TFormConsultaPedido::FormShow()
{
    TFormPadrao::FormShow();
    if (s_.LoginWidth > 0 && s_.LoginHeight > 0)
        resize(s_.LoginWidth, s_.LoginHeight);
    LabelTitulo->setText(windowTitle());
    const QString base = CorHtml(s_.CorBase);
    if (!base.isEmpty())
        Panel6->setStyleSheet(S("QFrame#Panel6 { background: %1; }").arg(base));
    // These are the kinds MontarConferencia has a title for. With the button hidden, F7 prints
    // nothing either.
    const bool imprime = pTipoPedido == QLatin1String("O") || pTipoPedido == QLatin1String("D") ||
                         pTipoPedido == QLatin1String("R");
    btnPrint->setVisible(imprime);
    const bool os = pTipoPedido == QLatin1String("O");
    LabelPlaca->setVisible(os);
    pPlaca->setVisible(os);
    // Pesquisar passes the plate on whether or not its box is visible, so a leftover text would
    // narrow the search without the operator seeing why.
    if (!os) {
        pPlaca->setInputMask(QString());
        pPlaca->clear();
    }
    Pesquisar();
}

// Replaces sqlPedido and refills the grid in the same order. Pointers obtained from atual() before
// this call are no longer valid after it.
void TFormConsultaPedido::Pesquisar()
{
    TFiltroPedido f;
    f.numero = pNumero->text();
    f.data = pData->date();
    f.cliente = EditCliente->text();
    f.placa = pPlaca->text();
    sqlPedido = store_.Abertos(pTipoPedido, f);
    kv::DataSet& grade = kv::consulta::DadosGrade(cxGrid1);
    // Keeps selection signals quiet while the rows are removed and added.
    const QSignalBlocker bloqueio(cxGrid1->selectionModel());
    grade.emptyDataSet();
    const bool mesa = pTipoPedido == QLatin1String("R");
    for (int r = 0; r < int(sqlPedido.size()); ++r) {
        const QSqlRecord& p = sqlPedido[size_t(r)];
        QVariantList textos;
        for (int c = 0; c < int(std::size(kColunas)); ++c) {
            QString campo = S(kColunas[c]);
            // Only the displayed text changes: the record keeps its ID, and opening or printing
            // the order reads it from there.
            if (c == 0 && mesa)
                campo = S("MESA");
            const QVariant v = p.value(campo);
            QString texto = v.toString();
            // A null total is left blank, which sets it apart from a real zero.
            if (campo == QLatin1String("TOTAL"))
                texto = v.isNull() ? QString() : kv::formatMoney(v.toDouble());
            else if (campo == QLatin1String("DATA_CADASTRO"))
                texto = v.toDate().toString(S("dd/MM/yyyy"));
            textos << texto;
        }
        grade.appendRecord(textos);
    }
    // The first order becomes current, so F3 and F7 have a target right after a search.
    if (!sqlPedido.empty())
        kv::consulta::MudarLinha(cxGrid1, 0);
}

// The record behind the current grid row, or null when the search found nothing. The pointer goes
// into sqlPedido and lasts until the next search.
const QSqlRecord* TFormConsultaPedido::atual() const
{
    const int r = kv::consulta::LinhaAtual(cxGrid1);
    if (sqlPedido.empty())
        return nullptr;
    // A row outside the list falls back to the first order: with 3 orders, row -1 or row 5 both
    // give index 0.
    return &sqlPedido[size_t(r >= 0 && r < int(sqlPedido.size()) ? r : 0)];
}

// Enter in the customer box: resolves the code to a name and searches only if the customer exists.
// Text that is not a number is looked up as code 0.
void TFormConsultaPedido::clienteEnter()
{
    const QString codigo = EditCliente->text().trimmed();
    if (codigo.isEmpty())
        return;
    // Tells an unknown code apart from a customer whose name is empty.
    bool achou = false;
    const QString nome = store_.NomeCliente(codigo.toInt(), &achou);
    if (!achou) {
        TExec::ShowMess(S("Código do cliente não encontrado!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
        EditCliente->setFocus();
        return;
    }
    NomeCliente->setText(nome);
    Pesquisar();
    // The next code typed replaces this one.
    EditCliente->selectAll();
}

// Picks the customer from a list. If no search service was given or the operator gives up, the
// boxes and the grid stay as they were; the focus goes back to the code box in either case.
void TFormConsultaPedido::SpeedButton1Click()
{
    QString id, nome;
    if (s_.PesquisarCliente && s_.PesquisarCliente(id, nome)) {
        EditCliente->setText(id);
        NomeCliente->setText(nome);
        Pesquisar();
    }
    EditCliente->setFocus();
}

// The data set lives only for this call, so the chosen code and name are handed back through the
// two references.
bool PesquisarClientePedido(TPedidoStore& store, QString& id, QString& nome)
{
    kv::DataSet ds;
    store.AbrirClientes(ds);
    return PesquisarCliente(ds, {S("ID"), S("RAZAOSOCIAL")}, id, nome);
}

// Handles Enter for the filter boxes and reports it as consumed, so it does not go on to the
// dialog. Other keys and events go to the base class.
bool TFormConsultaPedido::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(e)->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter) {
            if (o == pNumero) {
                Pesquisar();
                pNumero->selectAll();
                // A typed number that matches exactly one order opens it at once. With an empty
                // box a single result is just listed, since the operator named no order.
                if (!pNumero->text().trimmed().isEmpty() && sqlPedido.size() == 1)
                    btnEncerranteClick();
                return true;
            }
            if (o == pPlaca) {
                Pesquisar();
                pPlaca->selectAll();
                return true;
            }
            if (o == EditCliente) {
                clienteEnter();
                return true;
            }
        }
    }
    return TFormPadrao::eventFilter(o, e);
}

// The base class sees the key first and may change it through the reference. Setting Key to 0
// marks it as handled.
void TFormConsultaPedido::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_F3) {
        Key = 0;
        // click() respects a disabled button, which a direct call of the handler would not.
        btnCF->click();
    } else if (Key == Qt::Key_F7) {
        Key = 0;
        if (btnPrint->isVisible())
            btnPrint->click();
    }
}

void TFormConsultaPedido::FormKeyPress(QObject*, QChar& Key)
{
    // Esc closes; Enter stays in its box (the boxes act on it themselves).
    if (Key == QChar(27)) {
        Key = QChar();
        reject();
    }
}

// Opens the chosen order on the order screen. If that screen is accepted this one closes as
// accepted too; otherwise the list is read again, as the order may have changed meanwhile.
void TFormConsultaPedido::btnEncerranteClick()
{
    const QSqlRecord* p = atual();
    if (!p) {
        TExec::ShowMess(S("Favor selecionar algum pedido!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    // A copy, so the record does not depend on sqlPedido while the other screen is open.
    const QSqlRecord pedido = *p;
    TFormNovoPedido tela(store_, s_, this);
    if (s_.LoginWidth > 0 && s_.LoginHeight > 0)
        tela.resize(s_.LoginWidth, s_.LoginHeight);
    tela.FID = pedido.value(S("ID")).toInt();
    tela.cdsItem = store_.LinhasParaCupom(tela.FID, pTipoPedido);
    tela.Pedido = pedido;
    tela.pPlaca->setText(pedido.value(S("PLACA")).toString());
    tela.EditRenavam->setText(pedido.value(S("RENAVAN")).toString());
    tela.EditMarca->setText(pedido.value(S("MARCA")).toString());
    tela.EditModelo->setText(pedido.value(S("MODELO")).toString());
    tela.EditAno->setText(pedido.value(S("ANO")).toString());
    tela.EditCliente->setText(pedido.value(S("ID_CLIENTE")).toString());
    // Setting the text does not trigger the box's exit handling, so it is called by hand once the
    // code is in place.
    tela.EditClienteExit();
    tela.pTipoPedido = pTipoPedido;
    if (kv::execModal(&tela) == QDialog::Accepted) {
        accept();
        return;
    }
    Pesquisar();
}

// Builds the slip's lines without printing them. A kind other than "O", "R" or "D" gets no title
// line. Cancelled items are listed and marked but left out of the total: lines of 50,00 and 20,00
// with the second cancelled give 50,00.
QStringList TFormConsultaPedido::MontarConferencia(const QStringList& cabecalho, const QString& tipo,
                                                   const QSqlRecord& pedido, const std::vector<QSqlRecord>& linhas)
{
    QStringList l = cabecalho;
    l << kTraco;
    if (tipo == QLatin1String("O"))
        l << QString(8, u' ') + S("CONFERENCIA DE ORDEM DE SERVICO");
    else if (tipo == QLatin1String("R"))
        l << QString(7, u' ') + S("CONFERENCIA DE MESA/CONTA CLIENTE");
    else if (tipo == QLatin1String("D"))
        l << QString(13, u' ') + S("CONFERENCIA DE PEDIDO");
    l << QString();
    l << S("DATA: ") + pedido.value(S("DATA_ABERTURA")).toDateTime().toString(S("dd/MM/yyyy HH:mm:ss"));
    if (tipo == QLatin1String("O"))
        l << S("PLACA: ") + esc(TExec::RemoveCaractesresEspeciais(pedido.value(S("PLACA")).toString()));
    if (tipo == QLatin1String("R"))
        l << S("MESA: ") + esc(pedido.value(S("MESA")).toString());
    l << S("ATEND.: ") + esc(pedido.value(S("VENDEDOR")).toString());
    l << QString() << kTraco;
    l << S("Nº              DESCRICAO                       ");
    l << S("QTD             PRECO                      TOTAL");
    l << kTraco;
    double soma = 0;
    for (const QSqlRecord& r : linhas) {
        const int item = r.value(S("ITEM")).toInt();
        const double total = r.value(S("TOTAL")).toDouble();
        // The description is cut before it is escaped, so the limit counts printed characters and
        // no escape is split. Item 7 shows as 000007, and 6 + 1 + 38 columns fit the line.
        l << QString::number(item).rightJustified(6, u'0') + u' ' + esc(r.value(S("DESCRICAO")).toString().left(38));
        // 15 + 1 + 15 + 1 + 16 columns fill the 48 of the line.
        l << TExec::AjustaDireita(kv::floatToStrBr(r.value(S("QTD")).toDouble()), 15, u' ') + u' '
                 + TExec::AjustaDireita(kv::formatMoney(r.value(S("VALOR")).toDouble()), 15, u' ')
                 + u' ' + TExec::AjustaEsquerda(kv::formatMoney(total), 16, u' ');
        const QString origem = r.value(S("MESA_ORIGEM")).toString();
        const QString numero = QString::number(item).rightJustified(3, u'0');
        // Items moved from another table name the table they came from.
        if (!origem.trimmed().isEmpty())
            l << S("  ITEM: ") + numero + S(" Transf. da Mesa ") + esc(origem);
        if (r.value(S("CANCELADO")).toString().trimmed() == QLatin1String("S"))
            l << S("  ITEM: ") + numero + S(" - CANCELADO");
        else
            soma += total;
    }
    l << kTraco;
    // The label takes 6 columns and the amount 42.
    l << S("TOTAL:") + TExec::AjustaEsquerda(kv::formatMoney(soma), 42, u' ');
    l << QString();
    l << S("    AGUARDE A EMISSAO DO COMPROVANTE FISCAL.");
    return l;
}

// Prints the conference slip of the current order. Its lines are read from the store at this
// moment, not taken from the grid. The header is optional and comes ready from the caller.
void TFormConsultaPedido::btnPrintClick()
{
    const QSqlRecord* p = atual();
    if (!p) {
        TExec::ShowMess(S("Favor selecionar algum pedido!"), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    QStringList cabecalho;
    if (s_.ImprimirCabecalho)
        s_.ImprimirCabecalho(cabecalho);
    const QStringList lista = MontarConferencia(cabecalho, pTipoPedido, *p,
                                                store_.LinhasConferencia(p->value(S("ID")).toInt(), pTipoPedido));
    if (s_.ImprimirConferencia)
        s_.ImprimirConferencia(lista);
}

namespace kv::retaguarda {
// The station is asked for at each opening and not at registration, so each screen works with the
// store in use at that time.
void registrarPedidos(TFonteEstacao estacao)
{
    kv::venda::registrarPedidos([estacao = std::move(estacao)](const QString& tipo, const TServicosPedido& servicos,
                                                               QWidget* pai) {
        const TEstacaoRetaguarda e = estacao ? estacao() : TEstacaoRetaguarda{};
        if (!e.loja)
            return kv::venda::avisarNaoDisponivel();
        // The store, the services and the form are locals that end in reverse order, and the modal
        // call blocks until the form closes. That is what lets the search below hold the store by
        // reference.
        TPedidoStore store(*e.loja);
        TServicosPedido s = servicos;
        // Replaces whatever customer search the caller supplied with the one on this store.
        s.PesquisarCliente = [&store](QString& id, QString& nome) { return PesquisarClientePedido(store, id, nome); };
        // An empty kind asks for the quick sale instead of the lookup.
        if (tipo.isEmpty()) {
            TFormPedidoRapido f(store, s, pai);
            kv::execModal(&f);
        } else {
            TFormConsultaPedido f(store, s, pai);
            // Must come before the form is shown, since its first search depends on it.
            f.pTipoPedido = tipo;
            kv::execModal(&f);
        }
    });
}
} // namespace kv::retaguarda
