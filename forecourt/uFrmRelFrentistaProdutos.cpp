/*
 * Collects a filter from the form, reads the matching sales and lays them out as an HTML report
 * grouped by attendant. Imprimir drives it: filtro() turns the widgets into a query filter, the
 * store returns the rows, and these fill both the on-screen summary and linhas_ and totais_, which
 * hold text already formatted for the template. ModeloRelatorio and PrepararFonte then supply the
 * template and its data, and both data sets must be filled before that. Bad input and an empty
 * result are reported by throwing std::runtime_error, so the caller of Imprimir has to handle it.
 */
#include "forecourt/uFrmRelFrentistaProdutos.h"

#include "core/OperatorSeam.h"
#include "core/ValoresEstacao.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "printing/KvRelatorioModelo.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

namespace {

// A static inside the function is created at the first call, so a picker can be registered even
// while other globals are still being initialised.
std::function<QString(QWidget*)>& escolhaCaixa()
{
    static std::function<QString(QWidget*)> f;
    return f;
}
// The second section of the mask applies to negative values: litros and dinheiro put them in
// parentheses, total uses a minus sign.
QString litros(double v) { return kv::formatFloat(S("#,0.000;(#,0.000)"), v); }
QString dinheiro(double v) { return kv::formatFloat(S("#,0.00;(#,0.00)"), v); }
QString total(double v) { return kv::formatFloat(S("#,0.00;-#,0.00"), v); }

// Records are appended to linhas_ by position, so this order must match the value lists in
// Imprimir. CAB, DET and ROD are flags: a record sets one of them to "S", and that picks which
// table row the template draws for it.
const char* const kCampos[] = {"CAB", "DET", "ROD", "NOME", "DESCRICAO", "BICO", "DATA", "HORA",
                               "PRECO", "LITROS", "BRUTO", "LIQ"};

// The rows of the report, a group per attendant: header, lines, totals.
const char* const kLinhas = R"(
<table width="100%" cellspacing="0" cellpadding="2">
{{#linhas Linhas}}{{#se Linhas.CAB}}<tr><td colspan="8"><br><span class="n">FRENTISTA {{Linhas.NOME}}</span></td></tr>
<tr class="n"><td>DESCRIÇÃO</td>{{#se Detalhado}}<td>BICO</td><td>DATA</td><td>HORA</td><td align="right">Preço</td>{{/se}}<td align="right">LITROS</td><td align="right">TOTAL BRUTO</td><td align="right">TOTAL LIQ.</td></tr>{{/se}}
{{#se Linhas.DET}}<tr><td>{{Linhas.DESCRICAO}}</td>{{#se Detalhado}}<td>{{Linhas.BICO}}</td><td>{{Linhas.DATA}}</td><td>{{Linhas.HORA}}</td><td align="right">{{Linhas.PRECO}}</td>{{/se}}<td align="right">{{Linhas.LITROS}}</td><td align="right">{{Linhas.BRUTO}}</td><td align="right">{{Linhas.LIQ}}</td></tr>{{/se}}
{{#se Linhas.ROD}}<tr class="n"><td>TOTAIS POR FRENTISTA</td>{{#se Detalhado}}<td></td><td></td><td></td><td></td>{{/se}}<td align="right">{{Linhas.LITROS}}</td><td align="right">{{Linhas.BRUTO}}</td><td align="right">{{Linhas.LIQ}}</td></tr>{{/se}}
{{/linhas}}
<tr class="n"><td><br>TOTAL GERAL</td>{{#se Detalhado}}<td></td><td></td><td></td><td></td>{{/se}}<td align="right"><br>{{Totais.LITROS}}</td><td align="right"><br>{{Totais.BRUTO}}</td><td align="right"><br>{{Totais.LIQ}}</td></tr>
</table>
)";

} // namespace

// The constructor copies the registered picker, so a change here reaches forms built afterwards,
// not one already open.
void RegistrarEscolhaCaixa(std::function<QString(QWidget*)> escolher) { escolhaCaixa() = std::move(escolher); }

// pecas.loja is dereferenced and must not be null; a missing valores just gives an empty logo
// path.
TFrmRelFrentistaProdutos::TFrmRelFrentistaProdutos(const TPecasEstacao& pecas, QWidget* parent)
    : TfrmFiltroRelatorio(pecas.contribuinte, pecas.valores ? pecas.valores->vCaminhoLogoEmp : QString(), parent)
    , store_(*pecas.loja)
    , linhas_(std::make_unique<kv::DataSet>(S("Linhas")))
    , totais_(std::make_unique<kv::DataSet>(S("Totais")))
{
    setObjectName(S("FrmRelFrentistaProdutos"));
    setWindowTitle(S("Relatório de vendas por frentista e produtos"));
    pFiltro->setMinimumHeight(200);
    auto* g = new QGridLayout(pFiltro);

    ListaFrentista = new QListWidget(pFiltro);
    ListaFrentista->setObjectName(S("ListaFrentista"));
    CheckBox1 = new QCheckBox(S("Marcar todos"), pFiltro);
    CheckBox1->setObjectName(S("CheckBox1"));
    g->addWidget(ListaFrentista, 0, 0, 5, 1);
    g->addWidget(CheckBox1, 5, 0);

    const auto rotulo = [&](const char* t, int linha, int coluna) {
        g->addWidget(new QLabel(S(t), pFiltro), linha, coluna);
    };
    Data1 = new QDateEdit(pFiltro);
    Data1->setObjectName(S("Data1"));
    data2 = new QDateEdit(pFiltro);
    data2->setObjectName(S("data2"));
    for (QDateEdit* d : {Data1, data2}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(S("dd/MM/yyyy"));
        d->setDate(kv::clock().now().date());
    }
    rotulo("Período de", 0, 1);
    g->addWidget(Data1, 0, 2);
    rotulo("Até", 0, 3);
    g->addWidget(data2, 0, 4);

    EditHoraI = new QLineEdit(pFiltro);
    EditHoraI->setObjectName(S("EditHoraI"));
    EditHoraF = new QLineEdit(pFiltro);
    EditHoraF->setObjectName(S("EditHoraF"));
    // In this mask a 0 is a digit that may be left blank, so an untouched field returns "::"
    // rather than an empty string. filtro() depends on that when it tests for blank times.
    for (QLineEdit* e : {EditHoraI, EditHoraF})
        e->setInputMask(S("00:00:00"));
    rotulo("Horário de", 1, 1);
    g->addWidget(EditHoraI, 1, 2);
    rotulo("Até", 1, 3);
    g->addWidget(EditHoraF, 1, 4);

    EditCaixa = new QLineEdit(pFiltro);
    EditCaixa->setObjectName(S("EditCaixa"));
    btnPesquisaCliente = new QPushButton(S("F2"), pFiltro);
    btnPesquisaCliente->setObjectName(S("btnPesquisaCliente"));
    // Keeps Enter from pressing this button when it has the focus in a dialog.
    btnPesquisaCliente->setAutoDefault(false);
    rotulo("N° CAIXA", 2, 1);
    g->addWidget(EditCaixa, 2, 2);
    g->addWidget(btnPesquisaCliente, 2, 3);

    auto* opRel = new QGroupBox(S("Opção"), pFiltro);
    opRel->setObjectName(S("opRel"));
    auto* h = new QHBoxLayout(opRel);
    opRelSimples = new QRadioButton(S("Simples"), opRel);
    opRelSimples->setObjectName(S("opRelSimples"));
    opRelDetalhado = new QRadioButton(S("Detalhado"), opRel);
    opRelDetalhado->setObjectName(S("opRelDetalhado"));
    opRelSimples->setChecked(true);
    h->addWidget(opRelSimples);
    h->addWidget(opRelDetalhado);
    g->addWidget(opRel, 3, 1, 1, 4);

    chkAbrirPDF = new QCheckBox(S("Abrir o PDF depois de exportar"), pFiltro);
    chkAbrirPDF->setObjectName(S("chkAbrirPDF"));
    g->addWidget(chkAbrirPDF, 4, 1, 1, 4);

    // clicked, unlike toggled, is not emitted by setChecked, so ticking the box from code leaves
    // the list alone.
    connect(CheckBox1, &QCheckBox::clicked, this, &TFrmRelFrentistaProdutos::CheckBox1Click);
    connect(btnPesquisaCliente, &QPushButton::clicked, this, &TFrmRelFrentistaProdutos::btnPesquisaClienteClick);

    EscolherCaixa = escolhaCaixa();

    QVector<kv::FieldDef> campos;
    for (const char* c : kCampos)
        campos << kv::FieldDef(c);
    linhas_->createDataSet(campos);
    totais_->createDataSet({kv::FieldDef("LITROS"), kv::FieldDef("BRUTO"), kv::FieldDef("LIQ")});
}

// Defined here, where platform/DataSet.h is included, because destroying the unique_ptr members
// needs the complete kv::DataSet.
TFrmRelFrentistaProdutos::~TFrmRelFrentistaProdutos() = default;

void TFrmRelFrentistaProdutos::FormShow()
{
    TfrmFiltroRelatorio::FormShow();
    // The list is rebuilt at each show, so earlier ticks are lost and new attendants appear.
    ListaFrentista->clear();
    for (const QString& nome : store_.Frentistas()) {
        auto* item = new QListWidgetItem(nome, ListaFrentista);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TFrmRelFrentistaProdutos::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    TfrmFiltroRelatorio::FormKeyDown(Sender, Key, Shift);
    if (Key == Qt::Key_F2) {
        // Zeroing the key marks it as handled. The search then goes through the button's own
        // click, so F2 does nothing while the button is disabled.
        Key = 0;
        btnPesquisaCliente->click();
    }
}

void TFrmRelFrentistaProdutos::CheckBox1Click()
{
    for (int i = 0; i < ListaFrentista->count(); ++i)
        ListaFrentista->item(i)->setCheckState(CheckBox1->isChecked() ? Qt::Checked : Qt::Unchecked);
}

void TFrmRelFrentistaProdutos::btnPesquisaClienteClick()
{
    if (!EscolherCaixa)
        return;
    // An empty answer means nothing was picked, and the till number already typed is kept.
    const QString id = EscolherCaixa(this);
    if (!id.isEmpty())
        EditCaixa->setText(id);
}

// Reads the widgets into a filter and throws on a time or till number that can't be parsed. Ticked
// names are translated into ids by the store; h1, h2 and caixa stay unset when their fields are
// blank.
TFiltroRelFrentista TFrmRelFrentistaProdutos::filtro()
{
    TFiltroRelFrentista f;
    f.d1 = Data1->date();
    f.d2 = data2->date();
    QStringList marcados;
    for (int i = 0; i < ListaFrentista->count(); ++i)
        if (ListaFrentista->item(i)->checkState() == Qt::Checked)
            marcados << ListaFrentista->item(i)->text();
    f.vendedores = store_.IdsPorNome(marcados);
    // A window only when both times were typed; digits missing in one of
    // them is an error, not a silent whole day.
    const auto vazio = [](const QLineEdit* e) { return e->text().remove(u':').trimmed().isEmpty(); };
    // An untouched "::" loses its colons and counts as blank, while "08:30:" becomes "0830" and
    // does not, so it reaches hora() and throws there. With just one of the two fields filled, no
    // window is set and the filled one is not checked.
    if (!vazio(EditHoraI) && !vazio(EditHoraF)) {
        const auto hora = [](const QLineEdit* e) {
            const QTime t = QTime::fromString(e->text(), S("hh:mm:ss"));
            if (!t.isValid())
                throw std::runtime_error(
                    QStringLiteral("'%1' não é um horário válido.").arg(e->displayText()).toStdString());
            return t;
        };
        // The first time belongs to the first date and the second to the last date, giving one
        // continuous span: 01/03 at 22:00:00 to 02/03 at 06:00:00 is eight hours across midnight,
        // not a band repeated each day.
        f.h1 = QDateTime(f.d1, hora(EditHoraI));
        f.h2 = QDateTime(f.d2, hora(EditHoraF));
    }
    const QString caixa = EditCaixa->text().trimmed();
    if (!caixa.isEmpty()) {
        bool ok = false;
        // toInt accepts the whole text or nothing: "12" gives 12, while "12a" clears ok and
        // throws.
        const int n = caixa.toInt(&ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' não é um número de caixa.").arg(caixa).toStdString());
        f.caixa = n;
    }
    return f;
}

void TFrmRelFrentistaProdutos::Imprimir()
{
    const TFiltroRelFrentista f = filtro();
    // Stored in the member because ModeloRelatorio's template and PrepararFonte work from it later
    // in this call, after the radio button was read.
    detalhado_ = opRelDetalhado->isChecked();
    const auto linhas = store_.Linhas(f);

    QrTitulo = S("Relatório de vendas por frentistas de ") + Data1->text();
    // The times enter the title on the same condition that puts them in the filter, so a lone
    // typed time is not printed as if it had been applied.
    if (f.h1)
        QrTitulo += u' ' + EditHoraI->text();
    QrTitulo += S(" até ") + data2->text();
    if (f.h2)
        QrTitulo += u' ' + EditHoraF->text();

    // The grid shows the summary.
    kv::DataSet& resumo = sqlRelatorio();
    // The data set is closed before its fields are defined again, since each run recreates it from
    // scratch.
    resumo.close();
    resumo.createDataSet({kv::FieldDef("NOME"), kv::FieldDef("DESCRICAO"),
                          kv::FieldDef("SUM_BICOSABASTHIST_TOTAL", kv::FieldType::Float),
                          kv::FieldDef("TOTALBRUTO", kv::FieldType::Float),
                          kv::FieldDef("SUM_BICOSABASTHIST_TOTA_2", kv::FieldType::Float)});
    const auto grupos = TRelFrentistaStore::Resumo(linhas);
    for (const TResumoRelFrentista& g : grupos)
        resumo.appendRecord({g.NOME, g.DESCRICAO, g.litros, g.bruto, g.liquido});
    resumo.first();
    // Thrown after the summary was recreated, so the grid is left empty instead of showing the
    // previous search.
    if (linhas.empty())
        throw std::runtime_error("Não existe informação para este relatório");

    linhas_->emptyDataSet();
    double gl = 0, gb = 0, gq = 0, fl = 0, fb = 0, fq = 0;
    QString atual;
    bool aberto = false;
    // Writes the group's footer from the running sums fl, fb and fq and the name in atual, so it
    // has to run before either is reset for the next attendant.
    const auto fechar = [&] {
        linhas_->appendRecord({QString(), QString(), S("S"), atual, QString(), QString(), QString(), QString(),
                               QString(), litros(fl), total(fb), total(fq)});
    };
    // Adds one detail line and opens a new group when the name changes, closing the one before.
    // Lines must arrive with each attendant's rows together, or the same name gets several groups.
    // For A 10, A 5 and B 20 litres the records are header A, two lines, footer A 15, header B,
    // one line, footer B 20, and the grand total is 35.
    const auto linha = [&](const QString& nome, const QString& desc, const QString& bico, const QString& data,
                           const QString& hora, const QString& preco, double l, double b, double q) {
        // aberto is needed besides the name test: atual starts empty, so a first row with a blank
        // name would otherwise get no header.
        if (!aberto || nome != atual) {
            if (aberto)
                fechar();
            aberto = true;
            atual = nome;
            fl = fb = fq = 0;
            linhas_->appendRecord({S("S"), QString(), QString(), nome, QString(), QString(), QString(), QString(),
                                   QString(), QString(), QString(), QString()});
        }
        linhas_->appendRecord({QString(), S("S"), QString(), nome, desc, bico, data, hora, preco, litros(l),
                               dinheiro(b), dinheiro(q)});
        // The sums use the raw values rather than the formatted text, so a printed total can
        // differ in the last digit from the sum of the printed lines.
        fl += l;
        fb += b;
        fq += q;
        gl += l;
        gb += b;
        gq += q;
    };
    if (detalhado_) {
        // PRECO_UNITARIO goes through litros() to be printed with three decimals.
        for (const TLinhaRelFrentista& r : linhas)
            linha(r.NOME, r.DESCRICAO, r.NRBICO, r.DATA.toString(S("dd/MM/yyyy")), r.HORA.toString(S("hh:mm:ss")),
                  litros(r.PRECO_UNITARIO), r.TOTAL_LITROS, r.TOTALBRUTO, r.TOTAL_PAGAR);
    } else {
        // The four columns passed empty here are the ones the template leaves out when Detalhado
        // is false.
        for (const TResumoRelFrentista& g : grupos)
            linha(g.NOME, g.DESCRICAO, {}, {}, {}, {}, g.litros, g.bruto, g.liquido);
    }
    // The last group has no name change after it to close it. At least one row exists by now,
    // because an empty result has already thrown.
    fechar();
    totais_->emptyDataSet();
    totais_->appendRecord({litros(gl), total(gb), total(gq)});

    TKvFonteDados fonte;
    PrepararFonte(fonte);
    TKvRelatorioPreparado rel;
    rel.Adicionar(TKvModeloRelatorio(ModeloRelatorio()), fonte);
    if (detalhado_ && xpTipo != QLatin1String("PDF"))
        MostrarDialogoImpressao = true;
    // The exported file is opened only when the operator asked for it.
    const auto abrir = AbrirArquivo;
    // Puts the saved handler back when the scope ends, also when Produzir throws. AbrirArquivo
    // outlives this form, so without it a later report would inherit the cleared handler.
    struct Volta {
        std::function<void(const QString&)> f;
        ~Volta() { AbrirArquivo = f; }
    } volta{abrir};
    if (!chkAbrirPDF->isChecked())
        AbrirArquivo = nullptr;
    Produzir(rel);
}

QString TFrmRelFrentistaProdutos::ModeloRelatorio() const
{
    QString m = TfrmFiltroRelatorio::ModeloRelatorio();
    // The rows are placed just before the closing body tag, so the base template must contain that
    // tag; without it the replacement does nothing and the report has no lines.
    m.replace(S("</body>"), QString::fromUtf8(kLinhas) + S("</body>"));
    return m;
}

void TFrmRelFrentistaProdutos::PrepararFonte(TKvFonteDados& fonte)
{
    TfrmFiltroRelatorio::PrepararFonte(fonte);
    // The source gets plain pointers to data sets this form owns, so it must not be used after the
    // form is gone. The template finds them under the names given in the constructor, Linhas and
    // Totais.
    fonte.Conjuntos << linhas_.get() << totais_.get();
    fonte.Objetos.insert(S("Detalhado"), detalhado_);
    // The detailed layout carries the letterhead in its page header.
    fonte.Objetos.insert(S("TimbrePorPagina"), detalhado_);
}

namespace kv::posto {

void AbrirRelatorioFrentistas(QWidget* parent, const TServicosPosto& s)
{
    // The form's constructor dereferences loja, so without one nothing is opened.
    if (!s.loja)
        return;
    const std::unique_ptr<TFrmRelFrentistaProdutos> f(new TFrmRelFrentistaProdutos(s, parent));
    kv::execModal(f.get());
}

} // namespace kv::posto
