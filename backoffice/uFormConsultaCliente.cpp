/*
 * Looks customers up by document or by name and shows the current one's credit limit, available
 * balance and price table. An edit in either search box runs store_.Filtrar and hands the result
 * to mostrar, which keeps the records in clientes_ and refills the grid in the same order. The
 * grid's row number is therefore the index that atual() uses to fetch the full record for the side
 * panel. Prices are not read on a row change: the operator asks for them with "$", either to see
 * them in the panel or to change them in a modal dialog.
 */
#include "backoffice/uFormConsultaCliente.h"

#include "backoffice/GradeConsulta.h"
#include "core/ErroOperador.h"
#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "payment/uFormTrocaPrecoTab.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

using kv::consulta::Coluna;

namespace {
// LIMITE, SALDODISP and TABELA need no column here, because the side panel reads them from the
// record in clientes_ and not from the grid.
const std::vector<Coluna>& colunasClientes()
{
    static const std::vector<Coluna> c{
        {S("ID"), S("ID"), {}}, {S("CPF_CNPJ"), S("CPF_CNPJ"), {}}, {S("RAZAOSOCIAL"), S("RAZÃO SOCIAL"), {}}};
    return c;
}
const std::vector<Coluna>& colunasPrecos()
{
    static const std::vector<Coluna> c{{S("DESCRICAO"), S("PRODUTO"), {}},
                                       {S("VALOR"), S("PREÇO"), S("###,###,##0.00")}};
    return c;
}

} // namespace

// The form keeps loja as a reference, so the connection must outlive it.
TFormConsultaCliente::TFormConsultaCliente(kv::db::Connection& loja, int empresa, const QString& corBase,
                                           const QString& corTexto, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , store_(loja)
    , loja_(loja)
    , empresa_(empresa)
    , corBase_(corBase)
    , corTexto_(corTexto)
{
    setObjectName(S("FormConsultaCliente"));
    setWindowTitle(S("Consulta de Cliente"));
    resize(881, 600);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 881));
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormConsultaCliente::btnFecharTelaClick);

    auto* busca = new QGridLayout;
    busca->addWidget(new QLabel(S("CPF ou CNPJ"), this), 0, 0);
    busca->addWidget(new QLabel(S("Nome ou Razão Social"), this), 0, 1);
    Edit1 = kv::consulta::CampoMaiusculo(this, "Edit1");
    Edit2 = kv::consulta::CampoMaiusculo(this, "Edit2");
    busca->addWidget(Edit1, 1, 0);
    busca->addWidget(Edit2, 1, 1);
    raiz->addLayout(busca);

    auto* meio = new QHBoxLayout;
    GridPesquisa = kv::consulta::CriarGrade(this, S("GridPesquisa"), colunasClientes());
    kv::consulta::TextoSemRegistros(GridPesquisa, S("<Sem Registros>"));
    GridPesquisa->setSelectionMode(QAbstractItemView::SingleSelection);
    meio->addWidget(GridPesquisa, 2);
    auto* lado = new QWidget(this);
    // AplicarCores finds the panel by this name and uses it again as the style sheet selector, so
    // the three places must change together.
    lado->setObjectName(S("PanelLateral"));
    auto* ll = new QVBoxLayout(lado);
    // Adds a caption with a right-aligned value label below it and returns the value label. The
    // caption's object name is derived from the value's: "LabelLimite" gives "LabelLimiteCaption".
    const auto valor = [&](const QString& rotulo, const char* nome) {
        auto* c = new QLabel(rotulo, lado);
        c->setObjectName(QString::fromLatin1(nome) + S("Caption"));
        ll->addWidget(c);
        auto* v = new QLabel(lado);
        v->setObjectName(QString::fromLatin1(nome));
        v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ll->addWidget(v);
        return v;
    };
    LabelLimite = valor(S("LIMITE CRÉDITO"), "LabelLimite");
    LabelSaldoDisp = valor(S("SALDO DISPONÍVEL"), "LabelSaldoDisp");
    ll->addWidget(new QLabel(S("Tabela / Preços"), lado));
    auto* tabela = new QHBoxLayout;
    LabelNomeTabela = new QLabel(lado);
    LabelNomeTabela->setObjectName(S("LabelNomeTabela"));
    btnPreco = new QPushButton(S("$"), lado);
    btnPreco->setObjectName(S("btnPreco"));
    btnPreco->setToolTip(S("Preço da Tabela"));
    tabela->addWidget(LabelNomeTabela, 1);
    tabela->addWidget(btnPreco);
    ll->addLayout(tabela);
    cxGrid1 = kv::consulta::CriarGrade(lado, S("cxGrid1"), colunasPrecos());
    ll->addWidget(cxGrid1, 1);
    SpeedButton1 = new QPushButton(S("SAIR (ESC)"), lado);
    SpeedButton1->setObjectName(S("SpeedButton1"));
    ll->addWidget(SpeedButton1);
    meio->addWidget(lado, 1);
    raiz->addLayout(meio, 1);

    connect(Edit1, &QLineEdit::textChanged, this, &TFormConsultaCliente::Edit1Change);
    connect(Edit2, &QLineEdit::textChanged, this, &TFormConsultaCliente::Edit2Change);
    connect(btnPreco, &QPushButton::clicked, this, &TFormConsultaCliente::btnPrecoClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormConsultaCliente::SpeedButton1Click);
    kv::consulta::AoMudarLinha(GridPesquisa, this, [this] { DataSource1DataChange(); });
    // The first, unfiltered list is loaded last because mostrar ends in DataSource1DataChange,
    // which writes to the labels, btnPreco and cxGrid1 created above.
    mostrar(store_.Filtrar({}, {}));
}

TFormConsultaCliente::~TFormConsultaCliente() = default;

void TFormConsultaCliente::FormShow()
{
    LabelTitulo->setText(windowTitle());
    AplicarCores();
    Edit2->setFocus();
}

// An empty base colour leaves the whole panel unstyled, the text colour included. The background
// is tied to the panel's own name so that its child widgets do not take it.
void TFormConsultaCliente::AplicarCores()
{
    const QString base = CorHtml(corBase_), texto = CorHtml(corTexto_);
    if (!base.isEmpty())
        findChild<QWidget*>(S("PanelLateral"))
            ->setStyleSheet(S("#PanelLateral { background: %1; } QLabel, QPushButton { color: %2; }").arg(base, texto));
}

// Returns an empty record when no row is current or the row lies outside clientes_; callers test
// isEmpty() or get null values from it.
QSqlRecord TFormConsultaCliente::atual() const
{
    const int r = kv::consulta::LinhaAtual(GridPesquisa);
    return r >= 0 && r < int(clientes_.size()) ? clientes_[std::size_t(r)] : QSqlRecord();
}

// clientes_ is replaced before the grid is filled, since a row change during the fill reads it
// through atual(). The explicit refresh at the end also covers a new list that reports no row
// change, such as an empty one.
void TFormConsultaCliente::mostrar(const std::vector<QSqlRecord>& linhas)
{
    clientes_ = linhas;
    kv::consulta::PreencherGrade(GridPesquisa, colunasClientes(), clientes_);
    DataSource1DataChange();
}

// Each box searches alone: the other one's text stays on screen but is not passed to the store.
void TFormConsultaCliente::Edit1Change()
{
    mostrar(store_.Filtrar(Edit1->text(), {}));
}

void TFormConsultaCliente::Edit2Change()
{
    mostrar(store_.Filtrar({}, Edit2->text()));
}

// Everything about the price table is hidden first, so prices loaded for the previous customer
// never stay beside the new one. The table name and "$" come back when the store finds a table for
// this customer.
void TFormConsultaCliente::DataSource1DataChange()
{
    const QSqlRecord c = atual();
    LabelLimite->setText(c.isEmpty() ? QString() : kv::consulta::Dinheiro(c.value(S("LIMITE")).toDouble()));
    LabelSaldoDisp->setText(c.isEmpty() ? QString() : kv::consulta::Dinheiro(c.value(S("SALDODISP")).toDouble()));
    cxGrid1->setVisible(false);
    btnPreco->setVisible(false);
    LabelNomeTabela->setVisible(false);
    LabelNomeTabela->clear();
    if (c.isEmpty())
        return;
    if (const auto t = store_.TabelaPreco(c.value(S("TABELA")))) {
        LabelNomeTabela->setText(S("TABELA: ") + *t);
        LabelNomeTabela->setVisible(true);
        btnPreco->setVisible(true);
    }
}

// The answer is the index of the button: 0 loads, 1 changes, anything else leaves. Errors from
// both paths are shown here; code calling those two public methods directly receives the
// exception.
void TFormConsultaCliente::btnPrecoClick()
{
    const int r = TExec::ShowMess(S("Deseja Carregar ou Alterar Preços?"), S("Pergunta"),
                                  {S("Carregar"), S("Alterar"), S("Sair")}, TExec::MessPergunta);
    try {
        if (r == 0)
            CarregaProdTabela();
        else if (r == 1)
            TrocarPrecoTabela();
    } catch (const std::exception& e) {
        TExec::ShowMess(kv::textoErroOperador(QString::fromUtf8(e.what())), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

void TFormConsultaCliente::CarregaProdTabela()
{
    kv::consulta::PreencherGrade(cxGrid1, colunasPrecos(), store_.ProdutosTabela(atual().value(S("TABELA")).toInt()));
    cxGrid1->setVisible(true);
}

// Copies the table's products into the dialog's own data set, with the product's ID stored as
// ID_PRODUTO and VALOR_AT starting at 0. Connection, company and rows are all set before the modal
// call, and the dialog is destroyed on return.
void TFormConsultaCliente::TrocarPrecoTabela()
{
    const auto linhas = store_.ProdutosTabela(atual().value(S("TABELA")).toInt());
    const auto f = std::make_unique<TFormTrocaPrecoTab>();
    f->Loja = &loja_;
    f->Empresa = empresa_;
    f->LabelNomeTabela->setText(LabelNomeTabela->text());
    kv::DataSet& l = *f->cdsTabelaPrecoProd;
    for (const QSqlRecord& p : linhas) {
        l.append();
        l.setValue(S("ID_PRODUTO"), p.value(S("ID")));
        l.setValue(S("DESCRICAO"), p.value(S("DESCRICAO")));
        l.setValue(S("VALOR"), p.value(S("VALOR")));
        l.setValue(S("VALOR_AT"), 0);
        l.setValue(S("ID_TABELA"), p.value(S("ID_TABELA")));
        l.post();
    }
    kv::execModal(f.get());
}
