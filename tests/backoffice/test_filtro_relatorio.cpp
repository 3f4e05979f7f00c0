// The report filter base: no report without rows, the letterhead from the
// company row, and the three outputs (preview, printer, PDF file) of a
// report derived from it.
#include "support/LojaFixture.h"

#include "core/frmFiltroRelatorio.h"
#include "platform/DataSet.h"
#include "printing/KvRelatorioModelo.h"

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// A report as the derived ones are built: its own rows below the letterhead.
class RelatorioUsuarios : public TfrmFiltroRelatorio {
public:
    using TfrmFiltroRelatorio::TfrmFiltroRelatorio;
    // Counts the calls to PrepararFonte, so a test can prove that a refused report never reached
    // the stage of preparing its data.
    int preparos = 0;

    // The where text is pasted in as it stands between the table name and the order by, so it must
    // be a complete clause such as "where ID = 2", or empty to get every user. Ordering by ID
    // keeps the rows in a fixed sequence.
    void abrir(kv::db::Connection& loja, const QString& where)
    {
        sqlRelatorio().open(loja, QStringLiteral("select ID, NOMEUSUARIO from USUARIO ") + where +
                                    QStringLiteral(" order by ID"));
    }

protected:
    QString ModeloRelatorio() const override
    {
        QString m = TfrmFiltroRelatorio::ModeloRelatorio();
        // The rows go in by replacing the closing body tag of the base model, which puts them
        // after everything the base has already laid out. The replacement ends with the same tag,
        // so the page stays well formed. The block between linhas and /linhas is repeated once for
        // each row of sqlRelatorio.
        m.replace(QStringLiteral("</body>"),
                  QStringLiteral("{{#linhas sqlRelatorio}}<p>{{sqlRelatorio.ID}} - {{sqlRelatorio.NOMEUSUARIO}}</p>"
                                 "{{/linhas}}</body>"));
        return m;
    }
    void PrepararFonte(TKvFonteDados& fonte) override
    {
        ++preparos;
        TfrmFiltroRelatorio::PrepararFonte(fonte);
    }
};

// Runs pdftotext with "-" as its target, so the text comes back on standard output and no second
// file is left behind. Because simplified() turns each run of spaces and line breaks into one
// space, expected strings must use single spaces: the two spaces before "Insc." in the letterhead
// become one here. A timeout is recorded as a failure, but the function still returns whatever was
// read.
QString textoPDF(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Gives each test a known company row and a form built on demand, and swaps the static output
// hooks for ones that record calls, so no viewer or preview window opens.
class FiltroRelatorio : public LojaFixture {
protected:
    void SetUp() override
    {
        LojaFixture::SetUp();
        // COMPLEMENTO is left empty on purpose: it shows that the address line keeps the space in
        // front of a field with no content.
        exec(QStringLiteral("update CONTRIBUINTE set RAZAOSOCIAL = 'MERCADO BOM PREÇO LTDA', ENDERECO = 'Rua das Flores', "
                            "NUMERO = '100', COMPLEMENTO = '', BAIRRO = 'Centro', CIDADE = 'Curitiba', UF = 'PR', "
                            "CEP = '80010-000', FONE1 = '(41)3333-4444', EMAIL = 'contato@bompreco.com.br', "
                            "CNPJ = '11.222.333/0001-81', IE = '9012345-67' where ID = 1"));
        // Opened after the update so that the dataset given to the form holds the new values.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        // The hooks are static and shared by all tests in the process, so the current ones are
        // kept before being replaced and are put back in TearDown.
        abrirArquivo = TfrmFiltroRelatorio::AbrirArquivo;
        preview = TKvRelatorioPreparado::ExibirPreview;
        impressora = TKvRelatorioPreparado::CriarImpressora;
        TfrmFiltroRelatorio::AbrirArquivo = [this](const QString& a) { abertos << a; };
        TKvRelatorioPreparado::ExibirPreview = [this](const TKvRelatorioPreparado& rel) {
            ++previews;
            // A failed ASSERT inside this lambda leaves only the lambda. The test goes on with
            // htmlPreview unchanged, though the failure is recorded.
            ASSERT_EQ(rel.Partes.size(), 1);
            htmlPreview = rel.Partes[0].Html;
        };
    }
    void TearDown() override
    {
        // The form holds a pointer to the CONTRIBUINTE dataset reached through d, so it is
        // destroyed before the base fixture is torn down.
        f.reset();
        TfrmFiltroRelatorio::AbrirArquivo = abrirArquivo;
        TKvRelatorioPreparado::ExibirPreview = preview;
        TKvRelatorioPreparado::CriarImpressora = impressora;
        LojaFixture::TearDown();
    }
    // Builds the form on the first call and returns the same one afterwards. The logo path is
    // handed over at construction, so a test that needs another path must set it before calling
    // this.
    RelatorioUsuarios& form()
    {
        if (!f) {
            f = std::make_unique<RelatorioUsuarios>(&d->Tabelas().CONTRIBUINTE, d->Valores().vCaminhoLogoEmp);
            f->setWindowTitle(QStringLiteral("Relatório de Usuários"));
            f->QrTitulo = QStringLiteral("USUÁRIOS CADASTRADOS");
        }
        return *f;
    }

    std::unique_ptr<RelatorioUsuarios> f;
    QStringList abertos;
    int previews = 0;
    QString htmlPreview;
    decltype(TfrmFiltroRelatorio::AbrirArquivo) abrirArquivo;
    decltype(TKvRelatorioPreparado::ExibirPreview) preview;
    decltype(TKvRelatorioPreparado::CriarImpressora) impressora;
};

} // namespace

TEST_F(FiltroRelatorio, AReportWithoutRowsShowsTheMessageAndOpensNothing)
{
    RelatorioUsuarios& r = form();
    r.btnVisualizar->click();  // dataset never opened
    // A negative ID matches no user, so this covers a dataset that is open but empty, next to the
    // one above that was never opened. With one click before and two after, three messages are
    // expected.
    r.abrir(d->Conexoes().Conexao, QStringLiteral("where ID < 0"));
    r.btnExportar->click();
    r.btnImprimir->click();
    ASSERT_EQ(op.messages.size(), 3u);
    for (const kv::MessageRecord& m : op.messages) {
        EXPECT_EQ(m.text, QStringLiteral("Não existe informação para este relatório"));
        EXPECT_EQ(m.title, QStringLiteral("Erro"));
    }
    EXPECT_EQ(previews, 0);
    // Zero shows that the check for rows comes before the data source is prepared.
    EXPECT_EQ(r.preparos, 0);
    EXPECT_TRUE(abertos.isEmpty());
    EXPECT_FALSE(QFile::exists(TfrmFiltroRelatorio::ArquivoPDF()));
    EXPECT_FALSE(r.isHidden() && r.result() != 0);
}

TEST_F(FiltroRelatorio, LetterheadKeepsItsSeparatorsWithEmptyFields)
{
    RelatorioUsuarios& r = form();
    EXPECT_EQ(r.ppLabelEmpresaGetText(), QStringLiteral("MERCADO BOM PREÇO LTDA"));
    EXPECT_EQ(r.ppLabel42GetText(), QStringLiteral("Rua das Flores, 100 "));
    EXPECT_EQ(r.ppLabel43GetText(), QStringLiteral("Centro Curitiba - PR 80010-000"));
    EXPECT_EQ(r.ppLabel44GetText(), QStringLiteral("Fone: (41)3333-4444 Email: contato@bompreco.com.br"));
    EXPECT_EQ(r.ppLabel45GetText(), QStringLiteral("CNPJ: 11.222.333/0001-81  Insc. 9012345-67"));

    exec(QStringLiteral("update CONTRIBUINTE set NUMERO = null, BAIRRO = null, FONE1 = null"));
    // The form points at this same dataset object, so reopening it is enough for the getters to
    // see the nulls; the form need not be rebuilt.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    // A null field yields empty text while its separators stay: the space after the comma and the
    // one before the complement now stand side by side.
    EXPECT_EQ(r.ppLabel42GetText(), QStringLiteral("Rua das Flores,  "));
    EXPECT_EQ(r.ppLabel43GetText(), QStringLiteral(" Curitiba - PR 80010-000"));
    EXPECT_EQ(r.ppLabel44GetText(), QStringLiteral("Fone:  Email: contato@bompreco.com.br"));
}

TEST_F(FiltroRelatorio, ExportWritesRelPDFInTheProgramFolderEachTimeAndOpensIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext não instalado";
    QImage logo(60, 40, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(st.file(QStringLiteral("logo.png"))));
    // Must come before form(), which passes the path to the constructor.
    d->Valores().vCaminhoLogoEmp = st.file(QStringLiteral("logo.png"));
    RelatorioUsuarios& r = form();
    EXPECT_FALSE(r.pplogo2.isNull());
    r.abrir(d->Conexoes().Conexao, {});

    const QString arquivo = st.file(QStringLiteral("RelPDF.pdf"));
    EXPECT_EQ(QFileInfo(TfrmFiltroRelatorio::ArquivoPDF()).absoluteFilePath(), QFileInfo(arquivo).absoluteFilePath());
    r.btnExportar->click();
    EXPECT_EQ(r.xpTipo, QStringLiteral("PDF"));
    ASSERT_TRUE(QFile::exists(arquivo));
    // Without this removal the file from the first export would satisfy the next check even if the
    // second click wrote nothing.
    QFile::remove(arquivo);
    r.btnExportar->click();
    ASSERT_TRUE(QFile::exists(arquivo));
    EXPECT_EQ(abertos, (QStringList{TfrmFiltroRelatorio::ArquivoPDF(), TfrmFiltroRelatorio::ArquivoPDF()}));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    const QString t = textoPDF(arquivo);
    // The locale is fixed to Brazilian Portuguese so that the month name does not depend on the
    // machine. The quoted 'de' is literal text, giving for example "05 de março de 2024".
    const QString hoje = QLocale(QLocale::Portuguese, QLocale::Brazil)
                             .toString(QDate::currentDate(), QStringLiteral("dd 'de' MMMM 'de' yyyy"));
    for (const QString& esperado :
         {QStringLiteral("MERCADO BOM PREÇO LTDA"), QStringLiteral("Rua das Flores, 100"),
          QStringLiteral("Centro Curitiba - PR 80010-000"), QStringLiteral("CNPJ: 11.222.333/0001-81 Insc. 9012345-67"),
          QStringLiteral("Fone: (41)3333-4444 Email: contato@bompreco.com.br"), QStringLiteral("USUÁRIOS CADASTRADOS"),
          QStringLiteral("1 - ADMIN"), QStringLiteral("2 - CAIXA"), QStringLiteral("3 - GERENTE"),
          QStringLiteral("Página 1 de 1"), hoje})
        EXPECT_TRUE(t.contains(esperado)) << esperado.toStdString() << "\n" << t.toStdString();

    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), arquivo});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The listing starts with two heading lines, so three non-empty lines mean exactly one image.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts).size(), 3);  // the logo
}

TEST_F(FiltroRelatorio, PreviewAndPrinterOutputs)
{
    RelatorioUsuarios& r = form();
    r.abrir(d->Conexoes().Conexao, QStringLiteral("where ID = 2"));
    r.btnVisualizar->click();
    EXPECT_EQ(r.xpTipo, QStringLiteral("V"));
    EXPECT_TRUE(r.MostrarDialogoImpressao);
    EXPECT_EQ(previews, 1);
    EXPECT_TRUE(htmlPreview.contains(QStringLiteral("2 - CAIXA")));
    // ADMIN is user 1, so its absence shows that the preview holds just the filtered row.
    EXPECT_FALSE(htmlPreview.contains(QStringLiteral("ADMIN")));

    const QString saida = st.file(QStringLiteral("impressora.pdf"));
    // This printer writes to a PDF file, so the printer path can be checked without a device. The
    // lambda refers to the local saida, so it may be called only while this test body is running.
    TKvRelatorioPreparado::CriarImpressora = [&](const QString&) {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(saida);
        return p;
    };
    // The dialog the print button asks for is the spooler's; here it is off.
    r.xpTipo = QStringLiteral("P");
    r.MostrarDialogoImpressao = false;
    // Imprimir chooses its output from xpTipo, so a direct call with "P" reaches the printer
    // without going through the button.
    r.Imprimir();
    EXPECT_TRUE(QFile::exists(saida));
    EXPECT_EQ(previews, 1);

    // Any other output leaves the report unprinted.
    QFile::remove(saida);
    r.xpTipo = QStringLiteral("X");
    r.Imprimir();
    EXPECT_FALSE(QFile::exists(saida));
    EXPECT_EQ(previews, 1);
}

TEST_F(FiltroRelatorio, ButtonsShowAndClose)
{
    RelatorioUsuarios& r = form();
    // The panel owns the new button as its Qt parent, so it needs no delete. It stands for a
    // button that a derived report adds, and shows that Habilitabotoes also reaches buttons
    // created after the form.
    auto* grafico = new QPushButton(QStringLiteral("Gráfico"), r.SeSkinPanel1);
    grafico->setObjectName(QStringLiteral("btnGrafico"));
    r.Habilitabotoes(false);
    EXPECT_FALSE(r.btnImprimir->isEnabled());
    EXPECT_FALSE(r.btnVisualizar->isEnabled());
    EXPECT_FALSE(r.btnExportar->isEnabled());
    EXPECT_FALSE(grafico->isEnabled());
    // Closing stays possible while the other buttons are disabled.
    EXPECT_TRUE(r.btnFechar->isEnabled());
    r.Habilitabotoes(true);
    EXPECT_TRUE(r.btnExportar->isEnabled() && grafico->isEnabled());

    EXPECT_EQ(r.btnVisualizar->toolTip(), QStringLiteral("Visulaizar impressão"));
    EXPECT_EQ(r.sbPainel0->text(), QStringLiteral("Qtd de Registros Filtrados"));
    // Set to true first, so that the check after show() proves that showing the form clears it.
    r.bVerifMes = true;
    r.show();
    EXPECT_EQ(r.toolTip(), QStringLiteral("Relatório de Usuários"));
    EXPECT_FALSE(r.bVerifMes);
    r.abrir(d->Conexoes().Conexao, {});
    // No button was clicked since the dataset was opened, so the count in the panel follows the
    // opening itself: three users, three records.
    EXPECT_EQ(r.sbPainel1->text(), QStringLiteral("3"));
    r.btnFechar->click();
    EXPECT_FALSE(r.isVisible());
}
