/*
 * Lists the non-fiscal sales of a period and lets the operator look into one, reprint it, cancel
 * it or query the NFC-e service about it. PesquisarVendas loads vendas_ and fills the sales grid
 * row for row; atual() turns the current row back into a record, and each change of row reloads
 * the item, payment and customer grids. Reprint and cancellation act on the current row, while the
 * NFC-e query goes through all selected rows. Both receipts are built as plain lines by static
 * methods and pass through imprimirEGuardar, which prints them and keeps the last one on disk.
 * Most actions end by reading the list again, so the grid shows what the database holds.
 */
#include "backoffice/uFormConsultaVendaNF.h"

#include "backoffice/GradeConsulta.h"
#include "platform/AtomicFile.h"
#include "core/ActionManager.h"
#include "core/ErroOperador.h"
#include "core/uFormWait.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"

#include <QComboBox>
#include <algorithm>
#include <QDateEdit>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using kv::consulta::Coluna;

namespace {

// The column lists are built once and used both to create a grid and to fill it. Position 3, the
// total, is hidden by number in FormShow, so reordering needs a change there as well.
const std::vector<Coluna>& colunasVendas()
{
    static const std::vector<Coluna> c{{S("COO"), S("Seq."), {}},
                                       {S("PEDIDO"), S("Nº Pedido"), {}},
                                       {S("DATAHORA"), S("Data Emissão"), {}},
                                       {S("TOTALCUPOM"), S("Total"), S("###,###,##0.00")},
                                       {S("ID_CAIXA"), S("Caixa"), {}},
                                       {S("CANCELADO"), S("Canc."), {}}};
    return c;
}
// Positions 3 and 5, unit price and line total, are hidden by number in FormShow.
const std::vector<Coluna>& colunasItens()
{
    static const std::vector<Coluna> c{
        {S("COO"), S("Seq."), {}},           {S("ID_PRODUTO"), S("Cód. Prod."), {}},
        {S("DESCRICAO"), S("Descrição"), {}}, {S("VALOR"), S("Valor Unit."), S("###,###,##0.00")},
        {S("QTD"), S("Quant."), S("###,###,##0.00")}, {S("VALOR_LIQ"), S("Total"), S("###,###,##0.00")},
        {S("BICO"), S("Bico"), {}},          {S("EI"), S("Encerrante Inicial"), {}},
        {S("EF"), S("Encerrante Final"), {}}, {S("NOMEVENDEDOR"), S("Frentista"), {}}};
    return c;
}
// Position 2, the amount, is hidden by number in FormShow.
const std::vector<Coluna>& colunasPagamento()
{
    static const std::vector<Coluna> c{{S("ITEM"), S("Item"), {}},
                                       {S("DESCRICAO"), S("Descrição"), {}},
                                       {S("VALOR"), S("Valor"), S("###,###,##0.00")},
                                       {S("TIPO_CART"), S("Tipo Cart."), {}},
                                       {S("CANCELADO"), S("Canc."), {}}};
    return c;
}
const std::vector<Coluna>& colunasCliente()
{
    static const std::vector<Coluna> c{
        {S("ID_CLIENTE"), S("Cód."), {}},   {S("CPF_CNPJ"), S("CPF/CNPJ"), {}}, {S("NOME"), S("Nome"), {}},
        {S("ENDERECO"), S("Endereço"), {}}, {S("NUMERO"), S("Número"), {}},      {S("COMPLEMENTO"), S("Complemento"), {}},
        {S("BAIRRO"), S("Bairro"), {}},     {S("CIDADE"), S("Cidade"), {}},      {S("UF"), S("UF"), {}},
        {S("CEP"), S("Cep"), {}},           {S("CODMUN"), S("Cód. IBGE"), {}}};
    return c;
}

// The sale receipt is 48 columns wide and the cancellation slip 39.
const QString kHifens48(48, u'-');
const QString kHifens39(39, u'-');

QString esc(const QString& t) { return TKvPosPrinter::EscaparTexto(t); }
QString num(double v) { return kv::consulta::Dinheiro(v); }

// The title can be changed so that failures appear as "Erro"; the message kind stays that of a
// warning.
void aviso(const QString& texto, const QString& titulo = S("Aviso"))
{
    TExec::ShowMess(texto, titulo, {S("OK")}, TExec::MessAviso);
}

// The wait box for the length of one operation, hidden on every way out.
struct Espera {
    TFormWait w;
    explicit Espera(const QString& t) { w.Mostrar(t); }
    ~Espera() { w.Esconder(); }
};

} // namespace

// Builds the screen without reading sales; the first search runs in FormShow. The store pointer in
// the services must not be null, as it is dereferenced for store_.
TFormConsultaVendaNF::TFormConsultaVendaNF(const TServicosVendaNF& s, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , s_(s)
    , store_(*s.Loja, s.Serie)
{
    setObjectName(S("FormConsultaVendaNF"));
    setWindowTitle(S("Consulta Venda Não Fiscal"));
    resize(887, 602);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 887));
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormConsultaVendaNF::btnFecharTelaClick);

    auto* busca = new QWidget(this);
    busca->setObjectName(S("PanelPesquisa"));
    auto* lb = new QHBoxLayout(busca);
    // The server's day is preferred, so a station with a wrong clock still starts on the right
    // date.
    const QDate hoje = s_.HoraServidor ? s_.HoraServidor().date() : kv::clock().now().date();
    // Creates a labelled date box set to today and returns it for the member.
    const auto data = [&](const char* nome, const QString& rotulo) {
        lb->addWidget(new QLabel(rotulo, busca));
        auto* d = new QDateEdit(hoje, busca);
        d->setObjectName(QString::fromLatin1(nome));
        d->setCalendarPopup(true);
        d->setDisplayFormat(S("dd/MM/yyyy"));
        lb->addWidget(d);
        return d;
    };
    dtInicio = data("dtInicio", S("Data Inicial"));
    dtFinal = data("dtFinal", S("Data Final"));
    lb->addWidget(new QLabel(S("Situação"), busca));
    cbxSituacao = new QComboBox(busca);
    cbxSituacao->setObjectName(S("cbxSituacao"));
    cbxSituacao->addItems({S("TODOS"), S("NÃO CANCELADOS"), S("CANCELADOS")});
    lb->addWidget(cbxSituacao);
    btnPesquisa = new QPushButton(S("Pesquisar"), busca);
    btnPesquisa->setObjectName(S("btnPesquisa"));
    btnPesquisa->setToolTip(S("Efetuar Pesquisa"));
    lb->addWidget(btnPesquisa);
    // destino receives the current row and the row count and returns the row wanted, which is then
    // brought into range. With 5 sales, "<" on row 0 gives -1 and stays at 0, and ">" on row 4
    // gives 5 and stays at 4.
    const auto navegar = [&](const char* nome, const QString& texto, std::function<int(int, int)> destino) {
        auto* b = new QPushButton(texto, busca);
        b->setObjectName(QString::fromLatin1(nome));
        lb->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, destino] {
            const int n = kv::consulta::Linhas(GridAb);
            // An empty list must stop here: std::clamp with an upper bound of -1 below the lower
            // bound 0 is undefined.
            if (n > 0)
                GridAb->selectRow(std::clamp(destino(kv::consulta::LinhaAtual(GridAb), n), 0, n - 1));
        });
    };
    navegar("btnPrimeiro", S("|<"), [](int, int) { return 0; });
    navegar("btnAnterior", S("<"), [](int r, int) { return r - 1; });
    navegar("btnProximo", S(">"), [](int r, int) { return r + 1; });
    navegar("btnUltimo", S(">|"), [](int, int n) { return n - 1; });
    raiz->addWidget(busca);
    connect(btnPesquisa, &QPushButton::clicked, this, &TFormConsultaVendaNF::btnPesquisaClick);

    auto* meio = new QHBoxLayout;
    auto* menu = new QVBoxLayout;
    pcConsulta = new QStackedWidget(this);
    pcConsulta->setObjectName(S("pcConsulta"));
    GridAb = kv::consulta::CriarGrade(this, S("GridAb"), colunasVendas());
    kv::consulta::TextoSemRegistros(GridAb, S("<Sem Registros>"));
    // Several sales can be selected for the NFC-e query.
    GridAb->setSelectionMode(QAbstractItemView::ExtendedSelection);
    GridItens = kv::consulta::CriarGrade(this, S("GridItens"), colunasItens());
    GridPagamento = kv::consulta::CriarGrade(this, S("GridPagamento"), colunasPagamento());
    GridCliente = kv::consulta::CriarGrade(this, S("GridCliente"), colunasCliente());
    // The lambda is called on the spot with the sales grid, which makes it page 0.
    auto* pagina = [&](QWidget* w, const char* nome) {
        auto* p = new QWidget(pcConsulta);
        p->setObjectName(QString::fromLatin1(nome));
        auto* l = new QVBoxLayout(p);
        l->addWidget(w);
        pcConsulta->addWidget(p);
        return l;
    }(GridAb, "TabVendas");
    (void)pagina;
    // Only built here; it enters the stack further down, once the items page is in.
    auto* pagPag = [&] {
        auto* p = new QWidget(pcConsulta);
        p->setObjectName(S("TabPagamento"));
        auto* l = new QVBoxLayout(p);
        l->addWidget(GridPagamento);
        auto* bl = new QHBoxLayout;
        btnIncluirPag = new QPushButton(S("Incluir"), p);
        btnIncluirPag->setObjectName(S("btnIncluirPag"));
        btnExcluirPAG = new QPushButton(S("Excluir"), p);
        btnExcluirPAG->setObjectName(S("btnExcluirPAG"));
        bl->addWidget(btnIncluirPag);
        bl->addWidget(btnExcluirPAG);
        l->addLayout(bl);
        return p;
    }();
    for (auto [w, nome] : {std::pair<QWidget*, const char*>{GridItens, "TabItens"}}) {
        auto* p = new QWidget(pcConsulta);
        p->setObjectName(QString::fromLatin1(nome));
        (new QVBoxLayout(p))->addWidget(w);
        pcConsulta->addWidget(p);
    }
    // Inserting at 1 pushes the items page from 1 to 2. The page buttons rely on these numbers.
    pcConsulta->insertWidget(1, pagPag);
    {
        auto* p = new QWidget(pcConsulta);
        p->setObjectName(S("TabConsumidor"));
        (new QVBoxLayout(p))->addWidget(GridCliente);
        pcConsulta->addWidget(p);
    }
    // Pages: 0 sales, 1 payments, 2 items, 3 customer.
    const auto botaoPagina = [&](const char* nome, const QString& texto, int indice) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nome));
        menu->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, indice] { pcConsulta->setCurrentIndex(indice); });
        return b;
    };
    btnVendas = botaoPagina("btnVendas", S("Vendas"), 0);
    btnPagamento = botaoPagina("btnPagamento", S("Pagamento"), 1);
    btnProdutos = botaoPagina("btnProdutos", S("Produtos"), 2);
    btnConsumidor = botaoPagina("btnConsumidor", S("Consumidor"), 3);
    menu->addStretch();
    meio->addLayout(menu);
    meio->addWidget(pcConsulta, 1);
    raiz->addLayout(meio, 1);

    auto* rodape = new QWidget(this);
    rodape->setObjectName(S("PanelRodape"));
    auto* lr = new QHBoxLayout(rodape);
    lr->addStretch();
    btncancelar = new QPushButton(S("Cancelar"), rodape);
    btncancelar->setObjectName(S("btncancelar"));
    btnImprimir = new QPushButton(S("Imprimir"), rodape);
    btnImprimir->setObjectName(S("btnImprimir"));
    lr->addWidget(btncancelar);
    lr->addWidget(btnImprimir);
    raiz->addWidget(rodape);

    ActionManager1 = new TActionManager(S("ActionManager1"), this);
    acCancelarNfce = ActionManager1->Add(S("acCancelarNfce"), S("Cancelar"), 98, 0,
                                         [this](QObject*) { CancelarVendaNaoFiscal(); });
    acReimprimirNFCE = ActionManager1->Add(S("acReimprimirNFCE"), S("Imprimir"), 104, 0,
                                           [this](QObject*) { ReimprimirNaoFiscal(); });
    // The button goes through the action, so both run the same code.
    connect(btnImprimir, &QPushButton::clicked, this, [this] { acReimprimirNFCE->Execute(); });
    connect(btncancelar, &QPushButton::clicked, this, &TFormConsultaVendaNF::btncancelarClick);
    // Connected only now because the handler uses the other grids and the footer and payment
    // buttons, which have to exist by then.
    kv::consulta::AoMudarLinha(GridAb, this, [this] { dsConsultaNFCEDataChange(); });
    GridAb->installEventFilter(this);

    FPerfil = s_.Perfil;
}

TFormConsultaVendaNF::~TFormConsultaVendaNF() = default;

// Applies titles and colours, returns to the sales page and then loads the list.
void TFormConsultaVendaNF::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    AplicarCores();
    pcConsulta->setCurrentIndex(0);
    // Hides the money columns by their position in the column lists: the sale total, the payment
    // amount, and the unit price and total of the items.
    if (s_.CaixaCego) {
        GridAb->setColumnHidden(3, true);
        GridPagamento->setColumnHidden(2, true);
        GridItens->setColumnHidden(3, true);
        GridItens->setColumnHidden(5, true);
    }
    PesquisarVendas();
}

// Finds the panels by the object names given in the constructor, so renaming one there silently
// loses its colours. Without a base colour the default look stays.
void TFormConsultaVendaNF::AplicarCores()
{
    const QString base = CorHtml(s_.CorBase), texto = CorHtml(s_.CorTexto);
    for (const char* nome : {"PanelPesquisa", "PanelRodape"}) {
        if (auto* w = findChild<QWidget*>(QString::fromLatin1(nome)); w && !base.isEmpty())
            w->setStyleSheet(S("#%1 { background: %2; } QLabel { color: %3; }").arg(QString::fromLatin1(nome), base, texto));
    }
    if (!base.isEmpty())
        for (QTableView* g : {GridAb, GridItens, GridPagamento, GridCliente})
            g->setStyleSheet(S("QTableView { selection-background-color: %1; selection-color: %2; }").arg(base, texto));
}

// Reads the list for the chosen dates and situation and tries to keep the operator on the same
// sale. It also serves as the refresh after an action.
void TFormConsultaVendaNF::PesquisarVendas()
{
    // Must be taken before vendas_ is replaced, since atual() looks the row up in it. Without a
    // current sale it is 0.
    const int coo = atual().value(S("COO")).toInt();
    // The combo index is cast straight to the enum, so the order of the combo's entries has to
    // follow that of the enum.
    vendas_ = store_.Listar(dtInicio->date(), dtFinal->date(),
                            TVendaNaoFiscalStore::TSituacao(cbxSituacao->currentIndex()));
    kv::consulta::PreencherGrade(GridAb, colunasVendas(), vendas_);
    // Stay on the sale that was current when it is still listed.
    for (int i = 0; i < int(vendas_.size()); ++i)
        if (vendas_[std::size_t(i)].value(S("COO")).toInt() == coo) {
            // Moving back to the sale sends no row change; the details are loaded by the call at
            // the end.
            const QSignalBlocker b(GridAb->selectionModel());
            kv::consulta::MudarLinha(GridAb, i);
        }
    // temSelecao asks for a selected row and not just a current one, so the current row is
    // selected when nothing is.
    if (!vendas_.empty() && GridAb->selectionModel()->selectedRows().isEmpty())
        GridAb->selectRow(kv::consulta::LinhaAtual(GridAb));
    // Called directly because the signals may have been blocked, and because an empty list has to
    // clear the detail grids too.
    dsConsultaNFCEDataChange();
}

// Returns a copy, so the record survives a later refresh of the list. It is empty when there is no
// current row or the row lies beyond the loaded sales.
QSqlRecord TFormConsultaVendaNF::atual() const
{
    const int r = GridAb ? kv::consulta::LinhaAtual(GridAb) : -1;
    return r >= 0 && r < int(vendas_.size()) ? vendas_[std::size_t(r)] : QSqlRecord();
}

// Brings the buttons and the three detail grids in line with the current sale.
void TFormConsultaVendaNF::dsConsultaNFCEDataChange()
{
    const QSqlRecord v = atual();
    const bool semProtocolo = v.value(S("PROTOCOLONFCE")).toString().trimmed().isEmpty();
    // Cancelling here is offered for a sale that is not cancelled yet and has neither an NFC-e
    // protocol nor an NFC-e number.
    btncancelar->setEnabled(!v.isEmpty() && semProtocolo && v.value(S("CANCELADO")).toString() != QLatin1String("S") &&
                            v.value(S("NUMERONFCE")).toString().trimmed().isEmpty());
    btnIncluirPag->setEnabled(semProtocolo);
    btnExcluirPAG->setEnabled(semProtocolo);
    const int coo = v.value(S("COO")).toInt();
    const QString serial = v.value(S("SERIAL")).toString();
    // This also runs from a grid signal, and an exception must not escape through Qt's event
    // handling, so a failed read ends as a message. Without a current sale the grids are emptied
    // with no query.
    try {
        kv::consulta::PreencherGrade(GridItens, colunasItens(), v.isEmpty() ? std::vector<QSqlRecord>{} : store_.Itens(coo, serial));
        kv::consulta::PreencherGrade(GridPagamento, colunasPagamento(),
                                     v.isEmpty() ? std::vector<QSqlRecord>{} : store_.Pagamentos(coo, serial));
        kv::consulta::PreencherGrade(GridCliente, colunasCliente(),
                                     v.isEmpty() ? std::vector<QSqlRecord>{} : store_.Cliente(coo, serial));
    } catch (const std::exception& e) {
        aviso(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"));
    }
}

// Both conditions are needed: a selection can exist without a usable current row, and reprint and
// cancellation read the current row.
bool TFormConsultaVendaNF::temSelecao()
{
    if (GridAb->selectionModel()->selectedRows().isEmpty() || atual().isEmpty()) {
        aviso(S("Favor selecionar pelo menos uma nota."));
        return false;
    }
    return true;
}

// Prints the lines and then stores them as the last receipt. Failures are thrown for the caller to
// show.
void TFormConsultaVendaNF::imprimirEGuardar(const QStringList& texto)
{
    // Printed first: when the printer fails the file keeps the last receipt printed.
    s_.Impressora.Imprimir(texto);
    // Each line ends in CR LF and an empty line closes the file: the lines A and B become A, B and
    // one blank line.
    QByteArray b;
    for (const QString& l : texto)
        b += l.toUtf8() + "\r\n";
    b += "\r\n";
    // Replaced whole: a failed write leaves the previous receipt, never half of one.
    QString erro;
    // By now the paper is already out, so this error concerns the stored copy alone.
    if (!kv::writeFileAtomic(QDir(s_.Pasta).filePath(S("ImpressaoNaoFiscal.txt")), b, &erro))
        throw std::runtime_error(
            (S("Não foi possível gravar ImpressaoNaoFiscal.txt: ") + erro).toStdString());
}

// Prints the current sale again. The sale is read afresh by COO and serial instead of being taken
// from the grids; the note at the foot comes from the list row.
void TFormConsultaVendaNF::ReimprimirNaoFiscal()
{
    if (!temSelecao())
        return;
    try {
        // The box lives inside the try block, so it is already gone when the catch shows its
        // message.
        Espera espera(S("Aguarde, imprimindo..."));
        const QSqlRecord v = atual();
        const TVendaNaoFiscal venda = store_.Ler(v.value(S("COO")).toInt(), v.value(S("SERIAL")).toString());
        QStringList cabecalho, texto;
        if (s_.Impressora.ImprimirCabecalho)
            s_.Impressora.ImprimirCabecalho(cabecalho);
        MontarCupomNaoFiscal(texto, cabecalho, venda, v.value(S("INFADICIONALNFCE")).toString());
        imprimirEGuardar(texto);
        PesquisarVendas();
    } catch (const std::exception& e) {
        aviso(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"));
    }
}

void TFormConsultaVendaNF::btncancelarClick() { CancelarVendaNaoFiscal(); }

// Cancels the current sale in the database and prints a slip for it. Only a sale of the cash
// register session open today can be cancelled.
void TFormConsultaVendaNF::CancelarVendaNaoFiscal()
{
    if (!temSelecao())
        return;
    const QSqlRecord v = atual();
    // Without the service the session counts as 0, which the next check refuses.
    const int caixa = s_.CaixaAbertoDia ? s_.CaixaAbertoDia() : 0;
    // The test for zero matters by itself: a sale without a session reads as 0 and would otherwise
    // match a station with none open. A sale of session 12 passes when 12 is open and is refused
    // when 13 is.
    if (v.value(S("ID_CAIXA")).toInt() != caixa || caixa <= 0) {
        aviso(S("Venda Pertence a outro Caixa"));
        return;
    }
    const int coo = v.value(S("COO")).toInt();
    try {
        Espera espera(S("Aguarde, cancelando a venda..."));
        // The cancellation is recorded before anything is printed, so a printer failure does not
        // undo it.
        store_.Cancelar(coo, v.value(S("SERIAL")).toString());
        QStringList cabecalho, texto;
        if (s_.Impressora.ImprimirCabecalho)
            s_.Impressora.ImprimirCabecalho(cabecalho);
        ImprimirComprovanteCancelamento(texto, cabecalho, coo,
                                        s_.HoraServidor ? s_.HoraServidor() : kv::clock().now());
        // Refreshed before printing, so the list already shows the sale as cancelled while the
        // slip is printed.
        PesquisarVendas();
        imprimirEGuardar(texto);
    } catch (const std::exception& e) {
        // The cancellation may have gone through before the error, for example when only the
        // printer failed, so the list is read again here as well.
        PesquisarVendas();
        aviso(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"));
    }
}

// Asks the emission service about each selected sale, one after the other. A failure is noted and
// the next sale still gets its turn; the operator sees one message at the end.
void TFormConsultaVendaNF::ConsultarNFCe()
{
    const QModelIndexList sel = GridAb->selectionModel()->selectedRows();
    if (sel.isEmpty()) {
        aviso(S("Favor selecionar pelo menos uma nota."));
        return;
    }
    // The records are copied first, so the loop works on a fixed set and not on the grid's
    // selection. Rows beyond the loaded sales are skipped.
    std::vector<QSqlRecord> linhas;
    for (const QModelIndex& i : sel)
        if (i.row() < int(vendas_.size()))
            linhas.push_back(vendas_[std::size_t(i.row())]);
    QStringList falhas;
    for (const QSqlRecord& v : linhas) {
        Espera espera(S("Aguarde, consultando a NFC-e..."));
        try {
            // A sale whose number and series already have a protocol is not asked about again. The
            // exception is caught inside the loop, so it rejects this sale and not the whole
            // selection.
            if (!store_.ProtocoloPorNumero(v.value(S("NUMERONFCE")), v.value(S("SERIENFCE"))).isEmpty())
                throw std::runtime_error("Existem notas já autorizadas na seleção. Favor desmarcar!");
            const int coo = v.value(S("COO")).toInt();
            const QString serial = v.value(S("SERIAL")).toString();
            store_.PedirConsulta(coo, serial);
            // The emission service may never answer: the wait is bounded.
            bool respondeu = false;
            // Writes no further request, just reads the answer every 500 ms until its first field
            // is no longer blank. The wait comes before the read, so an answer found on the third
            // read has taken about 1.5 seconds.
            for (int i = 0; i < kMaxConsultas && !respondeu; ++i) {
                kv::clock().sleep(500);
                respondeu = !store_.Retorno(coo, serial).value(0).toString().trimmed().isEmpty();
            }
            if (!respondeu)
                throw std::runtime_error("O serviço de NFC-e não respondeu.");
        } catch (const std::exception& e) {
            falhas << S("Não foi possível Consultar a NFC-e: ") + QString::fromUtf8(e.what());
        }
    }
    // Runs even when some sales failed, since others may have changed.
    PesquisarVendas();
    if (falhas.isEmpty())
        TExec::ShowMess(S("Operação realizada com sucesso!"), S("Aviso"), {S("OK")}, TExec::MessConfirma);
    else
        TExec::ShowMess(falhas.join(u'\n'), S("Erro"), {S("OK")}, TExec::MessError);
}

// F4 starts the NFC-e query while the sales grid has the focus; elsewhere the key is left
// untouched.
void TFormConsultaVendaNF::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_F4 && GridAb->hasFocus()) {
        Key = 0;
        ConsultarNFCe();
    }
}

// Appends the sale receipt to lista without printing it. Cancelled items are left out altogether,
// from the lines as well as from the sums and the count.
void TFormConsultaVendaNF::MontarCupomNaoFiscal(QStringList& lista, const QStringList& cabecalho,
                                                const TVendaNaoFiscal& venda, const QString& observacao)
{
    lista << cabecalho;
    lista << kHifens48 << kHifens48;
    lista << S("DATA/HORA: ") + venda.cupom.value(S("DATAHORA")).toDateTime().toString(S("dd/MM/yyyy hh:mm:ss")) +
                 QString(8, u' ') + TExec::AjustaEsquerda(S("COO: "), 7, u' ') +
                 TExec::AjustaEsquerda(venda.cupom.value(S("COO")).toString(), 2, u' ');
    lista << S("                SEM VALOR FISCAL                ");
    lista << kHifens48 << kHifens48;
    lista << S("CODIGO            DESCRICAO                     ")
          << S("QTD               PRECO                    TOTAL");
    lista << kHifens48;
    double subtotal = 0, desconto = 0, total = 0;
    int qtdItens = 0;
    for (const QSqlRecord& i : venda.itens) {
        if (i.value(S("CANCELADO")).toString() == QLatin1String("S"))
            continue;
        const double qtd = i.value(S("QTD")).toDouble(), valor = i.value(S("VALOR")).toDouble(),
                     liq = i.value(S("VALOR_LIQ")).toDouble();
        // The cut comes before the escape, so it counts printed characters: 6 + 1 + 41 make 48.
        lista << TExec::AjustaEsquerda(i.value(S("ID_PRODUTO")).toString(), 6, u' ') + u' ' +
                     esc(i.value(S("DESCRICAO")).toString().left(41));
        // 17 + 1 + 15 + 1 + 14 columns, again 48.
        lista << TExec::AjustaDireita(num(qtd), 17, u' ') + u' ' + TExec::AjustaDireita(num(valor), 15, u' ') + u' ' +
                     TExec::AjustaEsquerda(num(liq), 14, u' ');
        // The subtotal is gross, while the total adds up the stored net values and is not worked
        // out from the other two. Two units at 10,00 with a discount of 1,50 and a net value of
        // 18,50 print as 20,00, 1,50 and 18,50.
        subtotal += valor * qtd;
        // An item can carry two discounts, and the receipt shows their sum.
        desconto += i.value(S("DESCONTO")).toDouble() + i.value(S("DESCONTO_RAT")).toDouble();
        total += liq;
        ++qtdItens;
    }
    lista << kHifens48;
    // These labels are padded to 9 columns and the values take the other 39.
    lista << S("SUBTOTAL ") + TExec::AjustaEsquerda(num(subtotal), 39, u' ');
    lista << S("DESCONTO ") + TExec::AjustaEsquerda(num(desconto), 39, u' ');
    lista << S("TOTAL    ") + TExec::AjustaEsquerda(num(total), 39, u' ');
    // Counts item lines, not units: 3 units on one line count as 1.
    lista << QString() << S("QTD ITENS") + TExec::AjustaEsquerda(QString::number(qtdItens), 39, u' ') << QString();
    lista << S("FORMA DE PAGAMENTO                         VALOR") << kHifens48;
    // The description is cut and padded to 24 columns before escaping, so added escape characters
    // do not shift the amount: 24 + 1 + 23 make 48.
    for (const QSqlRecord& p : venda.pagamentos)
        lista << esc(TExec::AjustaDireita(p.value(S("DESCRICAO")).toString().left(24), 24, u' ')) + u' ' +
                     TExec::AjustaEsquerda(num(p.value(S("VALOR")).toDouble()), 23, u' ');
    lista << kHifens48;
    // The block is left out entirely when the sale has no note.
    if (!observacao.isEmpty())
        lista << S("Obs:                                  ") << esc(observacao) << kHifens48 << kHifens48;
    lista << QString() << QString();
}

// Appends the cancellation slip to lista. The <n> tags are meant for the printer and so are not
// escaped; the values set between them are a number and a formatted time.
void TFormConsultaVendaNF::ImprimirComprovanteCancelamento(QStringList& lista, const QStringList& cabecalho, int coo,
                                                           const QDateTime& hora)
{
    lista << cabecalho << kHifens39 << S("  <n>Comprovante de Cancelamento</n>") << kHifens39 << QString();
    lista << S("<n>Venda Nº: ") + QString::number(coo) + S("</n>");
    lista << S("<n>Data Cancelamento: ") + hora.toString(S("dd/MM/yyyy hh:mm:ss")) + S("</n>");
    lista << QString() << kHifens39 << QString() << QString();
}
