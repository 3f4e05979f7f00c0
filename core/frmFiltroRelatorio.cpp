/*
 * Builds the report window and turns a button press into output. The button's code goes into
 * xpTipo through executar; Imprimir then checks that there are rows, collects the template's data
 * with PrepararFonte, prepares the pages and leaves the choice of device to Produzir. A derived
 * report has to open sqlRelatorio and set QrTitulo before that, and can override ModeloRelatorio
 * and PrepararFonte. Errors raised after a button press end in executar as a message box, whereas
 * a direct call of Imprimir passes them to its caller.
 */
#include "core/frmFiltroRelatorio.h"

#include "platform/DataSet.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/StationPaths.h"
#include "printing/KvRelatorioModelo.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QSqlRecord>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

// Gives empty text when there is no company row, so the letterhead labels then hold only their
// fixed parts, such as "CNPJ: ".
QString TfrmFiltroRelatorio::campoEmpresa(const char* nome) const
{
    if (!contribuinte_ || contribuinte_->isEmpty())
        return {};
    return contribuinte_->value(0, QString::fromLatin1(nome)).toString();
}

std::function<void(const QString&)> TfrmFiltroRelatorio::AbrirArquivo = [](const QString& arquivo) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo));
};

// contribuinte_ is borrowed and read again for each report, so the caller's dataset must outlive
// the window. FEmpresa is the window's own dataset, filled with the finished letterhead texts for
// the template.
TfrmFiltroRelatorio::TfrmFiltroRelatorio(const kv::DataSet* empresa, const QString& logoEmpresa, QWidget* parent)
    : TFormPadrao(parent), FsqlRelatorio(std::make_unique<kv::DataSet>(QStringLiteral("sqlRelatorio"))),
      FEmpresa(std::make_unique<kv::DataSet>(QStringLiteral("Empresa"))), contribuinte_(empresa)
{
    setObjectName(QStringLiteral("frmFiltroRelatorio"));
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);

    Splitter2 = new QSplitter(Qt::Vertical, this);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    pFiltro = new QWidget(Splitter2);
    pFiltro->setObjectName(QStringLiteral("pFiltro"));
    pFiltro->setMinimumHeight(98);
    pDados = new QWidget(Splitter2);
    pDados->setObjectName(QStringLiteral("pDados"));
    auto* dados = new QVBoxLayout(pDados);
    dados->setContentsMargins(0, 0, 0, 0);
    gDados = new QTableView(pDados);
    gDados->setObjectName(QStringLiteral("gDados"));
    gDados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gDados->setSelectionBehavior(QAbstractItemView::SelectRows);
    gDados->setShowGrid(true);
    DataSource1 = new kv::DataSetModel(FsqlRelatorio.get(), {}, this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    gDados->setModel(DataSource1);
    sbStatusGrid = new QStatusBar(pDados);
    sbStatusGrid->setObjectName(QStringLiteral("sbStatusGrid"));
    sbStatusGrid->setSizeGripEnabled(false);
    sbPainel0 = new QLabel(QStringLiteral("Qtd de Registros Filtrados"), sbStatusGrid);
    sbPainel0->setFixedWidth(150);
    sbPainel1 = new QLabel(sbStatusGrid);
    sbPainel1->setFixedWidth(80);
    sbStatusGrid->addWidget(sbPainel0);
    sbStatusGrid->addWidget(sbPainel1);
    dados->addWidget(gDados);
    dados->addWidget(sbStatusGrid);
    // Index 1 is pDados, the only pane with a stretch factor, so extra height goes to the grid and
    // the filter panel keeps its size.
    Splitter2->setStretchFactor(1, 1);
    raiz->addWidget(Splitter2, 1);

    SeSkinPanel1 = new QFrame(this);
    SeSkinPanel1->setObjectName(QStringLiteral("SeSkinPanel1"));
    SeSkinPanel1->setFixedHeight(50);
    auto* botoes = new QHBoxLayout(SeSkinPanel1);
    // The button pointer is taken by reference so that the member itself is set. Buttons stand in
    // the order of the calls, and the stretch added before the last one pushes btnFechar to the
    // right edge.
    auto botao = [&](QPushButton*& b, const char* nome, const QString& texto, const QString& dica) {
        b = new QPushButton(texto, SeSkinPanel1);
        b->setObjectName(QString::fromLatin1(nome));
        b->setToolTip(dica);
        botoes->addWidget(b);
    };
    botao(btnImprimir, "btnImprimir", QStringLiteral("Imprimir"), QStringLiteral("Imprimir as informações."));
    botao(btnVisualizar, "btnVisualizar", QStringLiteral("Visualizar"), QStringLiteral("Visulaizar impressão"));
    botao(btnExportar, "btnExportar", QStringLiteral("Exportar PDF"), QStringLiteral("Exportação dos registros"));
    botoes->addStretch(1);
    botao(btnFechar, "btnFechar", QStringLiteral("Fechar"), QStringLiteral("Fechar"));
    raiz->addWidget(SeSkinPanel1);

    connect(btnImprimir, &QPushButton::clicked, this, &TfrmFiltroRelatorio::btnImprimirClick);
    connect(btnVisualizar, &QPushButton::clicked, this, &TfrmFiltroRelatorio::btnVisualizarClick);
    connect(btnExportar, &QPushButton::clicked, this, &TfrmFiltroRelatorio::btnExportarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmFiltroRelatorio::btnFecharClick);
    // The row count follows the dataset's own signals, so a derived report that opens its query
    // again need not update the label.
    auto contar = [this] { sbPainel1->setText(QString::number(FsqlRelatorio->recordCount())); };
    connect(FsqlRelatorio.get(), &kv::DataSet::resetDone, this, contar);
    connect(FsqlRelatorio.get(), &kv::DataSet::rowsInserted, this, contar);
    connect(FsqlRelatorio.get(), &kv::DataSet::rowsRemoved, this, contar);

    // A missing logo file leaves the letterhead without a picture.
    if (!logoEmpresa.isEmpty() && QFileInfo(logoEmpresa).isFile())
        pplogo2.load(logoEmpresa);
}

TfrmFiltroRelatorio::~TfrmFiltroRelatorio() = default;

void TfrmFiltroRelatorio::FormShow()
{
    TFormPadrao::FormShow();
    setToolTip(windowTitle());
    // Each showing starts with the flag off, whatever was left in it before.
    bVerifMes = false;
}

QString TfrmFiltroRelatorio::ppLabelEmpresaGetText() const { return campoEmpresa("RAZAOSOCIAL"); }

QString TfrmFiltroRelatorio::ppLabel42GetText() const
{
    // "RUA A", "10" and "SALA 2" give "RUA A, 10 SALA 2". The separators are fixed text and stay
    // when a field is empty.
    return campoEmpresa("ENDERECO") + QStringLiteral(", ") + campoEmpresa("NUMERO") + u' ' + campoEmpresa("COMPLEMENTO");
}

QString TfrmFiltroRelatorio::ppLabel43GetText() const
{
    return campoEmpresa("BAIRRO") + u' ' + campoEmpresa("CIDADE") + QStringLiteral(" - ") + campoEmpresa("UF") + u' ' +
           campoEmpresa("CEP");
}

QString TfrmFiltroRelatorio::ppLabel44GetText() const
{
    return QStringLiteral("Fone: ") + campoEmpresa("FONE1") + QStringLiteral(" Email: ") + campoEmpresa("EMAIL");
}

QString TfrmFiltroRelatorio::ppLabel45GetText() const
{
    return QStringLiteral("CNPJ: ") + campoEmpresa("CNPJ") + QStringLiteral("  Insc. ") + campoEmpresa("IE");
}

QString TfrmFiltroRelatorio::ArquivoPDF() { return kv::stationPath(QStringLiteral("RelPDF.pdf")); }

QString TfrmFiltroRelatorio::ModeloRelatorio() const
{
    return KvModeloInterno(QStringLiteral("relatorios/FiltroRelatorio.html"));
}

void TfrmFiltroRelatorio::PrepararFonte(TKvFonteDados& fonte)
{
    // The record appended below goes by position, so its values must keep the order of these
    // fields. The template finds them by these names under "Empresa".
    FEmpresa->createDataSet({kv::FieldDef("ppLabelEmpresa"), kv::FieldDef("ppLabel42"), kv::FieldDef("ppLabel43"),
                             kv::FieldDef("ppLabel44"), kv::FieldDef("ppLabel45"), kv::FieldDef("QrTitulo")});
    FEmpresa->appendRecord({ppLabelEmpresaGetText(), ppLabel42GetText(), ppLabel43GetText(), ppLabel44GetText(),
                            ppLabel45GetText(), QrTitulo});
    // fonte holds plain pointers to datasets owned by the window, so both must stay alive until
    // the pages have been prepared.
    fonte.Conjuntos = {FEmpresa.get(), FsqlRelatorio.get()};
    // Tells the template whether a logo was loaded; the picture itself is added below only in that
    // case.
    fonte.Objetos.insert(QStringLiteral("Logo"), !pplogo2.isNull());
    fonte.Objetos.insert(QStringLiteral("TimbrePorPagina"), TimbrePorPagina);
    if (!pplogo2.isNull())
        fonte.Imagens.insert(QStringLiteral("pplogo2"), pplogo2);
}

void TfrmFiltroRelatorio::Produzir(TKvRelatorioPreparado& rel)
{
    // The locale is named outright so that the month comes out in Portuguese whatever language the
    // machine uses.
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    const QDateTime agora = kv::clock().now();
    rel.Rodape.Esquerda = agora.time().toString(QStringLiteral("hh:mm:ss"));
    // The quotes keep the d in "de" from being read as the day number: 5 March begins "05 de março
    // de", followed by the year.
    rel.Rodape.Centro = br.toString(agora.date(), QStringLiteral("dd 'de' MMMM 'de' yyyy"));
    rel.Rodape.Direita = QStringLiteral("Página {pagina} de {paginas}");
    // A value of xpTipo other than the three tested here produces no output and raises no error.
    if (xpTipo == QLatin1String("V")) {
        rel.Preview();
    } else if (xpTipo == QLatin1String("P")) {
        rel.Imprimir({}, 1, MostrarDialogoImpressao);
    } else if (xpTipo == QLatin1String("PDF")) {
        // The flag is a member, so it stays off after the export until the preview or print button
        // switches it on again.
        MostrarDialogoImpressao = false;
        TKvRelatorioPreparado::PropriedadesPDF props;
        props.Autor = QStringLiteral("Tarpelux");
        props.Criador = QStringLiteral("Tarpelux");
        props.Titulo = QStringLiteral("Documento PDF");
        rel.ExportarPDF(ArquivoPDF(), props);
        // AbrirArquivo can be replaced from outside, and an empty function is accepted: the PDF is
        // then written but not opened.
        if (AbrirArquivo)
            AbrirArquivo(ArquivoPDF());
    }
}

void TfrmFiltroRelatorio::Imprimir()
{
    // A query that was not opened and one without rows get the same message. The test comes first,
    // so no letterhead or page is prepared for an empty report.
    if (!FsqlRelatorio->active() || FsqlRelatorio->recordCount() <= 0)
        throw std::runtime_error("Não existe informação para este relatório");
    TKvFonteDados fonte;
    PrepararFonte(fonte);
    TKvRelatorioPreparado rel;
    rel.Adicionar(TKvModeloRelatorio(ModeloRelatorio()), fonte);
    Produzir(rel);
}

void TfrmFiltroRelatorio::Habilitabotoes(bool Value)
{
    btnImprimir->setEnabled(Value);
    btnVisualizar->setEnabled(Value);
    btnExportar->setEnabled(Value);
    // btnGrafico is not created by this class. It is looked up by object name, so a derived report
    // that adds such a button has it switched along with the others, and the rest get null here.
    if (auto* grafico = findChild<QWidget*>(QStringLiteral("btnGrafico")))
        grafico->setEnabled(Value);
}

void TfrmFiltroRelatorio::executar(const QString& tipo)
{
    // Must be set before Imprimir runs, since Produzir reads the output device from it.
    xpTipo = tipo;
    try {
        Imprimir();
    } catch (const EKvModeloRelatorio& e) {
        // Caught apart from the other exceptions because its text comes from Mensagem() and is
        // already a QString.
        TExec::ShowMess(e.Mensagem(), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    } catch (const std::exception& e) {
        // what() is read as UTF-8, which keeps the accents of messages such as the one Imprimir
        // throws.
        TExec::ShowMess(QString::fromUtf8(e.what()), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    }
}

void TfrmFiltroRelatorio::btnVisualizarClick()
{
    MostrarDialogoImpressao = true;
    executar(QStringLiteral("V"));
}

void TfrmFiltroRelatorio::btnImprimirClick()
{
    MostrarDialogoImpressao = true;
    executar(QStringLiteral("P"));
}

void TfrmFiltroRelatorio::btnExportarClick() { executar(QStringLiteral("PDF")); }

void TfrmFiltroRelatorio::btnFecharClick() { close(); }
