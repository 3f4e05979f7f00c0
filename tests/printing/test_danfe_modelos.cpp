// DANFE, events and voidings through page templates: the template syntax,
// the datasets filled from fixture documents, and the text of PDFs rendered
// headless (read back with pdftotext).
#include "printing/KvNFeDANFCEFR.h"
#include "printing/KvRelatorioModelo.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "fiscal/dfUtil.h"
#include "platform/DataSet.h"
#include "AjudaImpressao.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Text of a PDF, blanks collapsed; empty when pdftotext is not installed.
QString textoPDF(const QString& pdf)
{
    // Callers check temPoppler() first, because a program that cannot be started also fails the
    // wait below. Collapsing the blanks removes line and page breaks too, so a phrase matches
    // wherever the layout wrapped it, but page positions are lost; paginasTexto keeps those.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Reads the "Pages:" line of pdfinfo and gives -1 when there is none, so an unreadable PDF cannot
// pass for one with zero pages.
int paginasPDF(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(p.waitForFinished(30000));
    for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (l.startsWith(QLatin1String("Pages:")))
            return l.mid(6).trimmed().toInt();
    return -1;
}

// Only pdftotext is looked up; it stands for the whole Poppler set, pdfinfo and pdfimages
// included.
bool temPoppler() { return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(); }

QString valor(const TKvNFeFRClass& fr, const char* conjunto, const char* campo, int linha = 0)
{
    const DataSet& ds = fr.Conjunto(QString::fromLatin1(conjunto));
    if (linha >= ds.recordCount())
        return QStringLiteral("<sem linha>");
    return ds.value(linha, QString::fromLatin1(campo)).toString();
}

// Links a component to a template printer whose files all live in a temporary folder. The document
// is loaded through the component, the printer turns it into datasets, and the datasets fill the
// template.
class DanfeModelos : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        danfe.setKvNFe(&nfe);
        danfe.setTipoDANFE(TdfTipoImpressao::tiNFCe);
        // Preview and status are switched off so that printing opens no window on a machine
        // without a display.
        danfe.MostraPreview = false;
        danfe.MostraStatus = false;
        danfe.Sistema = QStringLiteral("Korvi PDV");
        danfe.setPathPDF(dir.path() + QStringLiteral("/pdf/"));
        danfe.setFastFile(instalar("danfe/DANFeNFCe5_00.fr3"));
        danfe.setFastFileEvento(instalar("danfe/EventosNFCe.fr3"));
        danfe.setFastFileInutilizacao(instalar("danfe/INUTILIZACAONFCE.fr3"));
        // The printer factory and the preview handler are static members shared by the whole
        // process. They are saved here because some tests replace them.
        criarImpressora = TKvRelatorioPreparado::CriarImpressora;
        exibirPreview = TKvRelatorioPreparado::ExibirPreview;
    }
    void TearDown() override
    {
        // The replacements capture local variables of a test by reference. Left in place, they
        // would point at variables that no longer exist when a later test prints.
        TKvRelatorioPreparado::CriarImpressora = criarImpressora;
        TKvRelatorioPreparado::ExibirPreview = exibirPreview;
    }

    // The built-in template written where the station keeps its templates.
    QString instalar(const char* nome)
    {
        const QString texto = KvModeloInterno(QString::fromLatin1(nome));
        EXPECT_FALSE(texto.isEmpty()) << nome;
        // Only the last part of the name is kept, so "danfe/DANFeNFCe5_00.fr3" lands directly in
        // the temporary folder without a subfolder having to be created.
        const QString caminho = dir.path() + u'/' + QString::fromLatin1(nome).section(u'/', -1);
        QFile f(caminho);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is flushed and closed by the destructor of QFile on return, so the path handed
        // back names a complete file.
        f.write(texto.toUtf8());
        return caminho;
    }

    TNFe& carregar(const char* fixture, bool limpar = true)
    {
        // Passing false keeps the documents already loaded, which is how a job with two documents
        // is built.
        if (limpar)
            nfe.NotasFiscais().Clear();
        EXPECT_TRUE(nfe.NotasFiscais().LoadFromString(fixtureFiscal(fixture)));
        // Loading appends, so the new document is the last one. The reference points into the
        // collection and should not be used after the next Clear().
        return nfe.NotasFiscais()[nfe.NotasFiscais().Count() - 1].NFe();
    }

    void voiding()
    {
        // Fills in the authority's answer directly, without a request being sent: an accepted
        // voiding of the numbers 4400 to 4410.
        TRetInutNFe& r = nfe.InutNFe().RetInutNFe;
        // After the "ID" prefix the parts mirror the fields below: 35 state, 24 year,
        // 11222333000181 CNPJ, 65 model, 001 series, then 000004400 and 000004410 as first and
        // last number. Change them together.
        r.Id = QStringLiteral("ID35241122233300018165001000004400000004410");
        r.CNPJ = QStringLiteral("11222333000181");
        r.tpAmb = TdfTipoAmbiente::taProducao;
        r.cStat = 102;
        r.xMotivo = QStringLiteral("Inutilização de número homologado");
        r.cUF = 35;
        r.ano = 24;
        r.Modelo = 65;
        r.Serie = 1;
        r.nNFIni = 4400;
        r.nNFFin = 4410;
        r.xJust = QStringLiteral("Falha no sistema ao numerar os cupons");
        r.nProt = QStringLiteral("135240000999999");
        r.dhRecbto = QDateTime(QDate(2024, 4, 13), QTime(8, 30, 15));
    }

    // Declared first and so destroyed last: the printer goes before the component it is linked to,
    // and the folder is removed after both.
    QTemporaryDir dir;
    TKvNFe nfe;
    TKvNFeDANFCEFR danfe;
    decltype(TKvRelatorioPreparado::CriarImpressora) criarImpressora;
    decltype(TKvRelatorioPreparado::ExibirPreview) exibirPreview;
};

// Returns the message of the two exception types the printing code is expected to raise. Any other
// type passes through and fails the test, and the marker text shows that nothing was thrown.
template <typename F>
QString mensagem(F&& f)
{
    try {
        f();
    } catch (const EKvModeloRelatorio& e) {
        return e.Mensagem();
    } catch (const EKvFiscalErro& e) {
        return e.Mensagem();
    }
    return QStringLiteral("<nenhuma exceção>");
}

} // namespace

// ---- the template syntax ----

TEST(ModeloRelatorio, FillsRowsEscapesValuesAndShowsSectionsByName)
{
    DataSet itens(QStringLiteral("Itens"));
    itens.createDataSet({FieldDef("Nome", FieldType::String, 20), FieldDef("Valor", FieldType::Float),
                         FieldDef("Quando", FieldType::DateTime)});
    itens.appendRecord({QStringLiteral("<b>Café</b> & pão"), 1234.5, QDateTime(QDate(2024, 4, 12), QTime(10, 20, 30))});
    // The second row covers the edge values: a line break inside a text, a zero, and a date
    // without a value.
    itens.appendRecord({QStringLiteral("linha1\r\nlinha2"), 0.0, QVariant()});
    TKvFonteDados fonte;
    // The source holds a pointer to the dataset, not its rows. Emptying the dataset further down
    // therefore changes the next filling without the source being built again.
    fonte.Conjuntos = {&itens};
    fonte.Objetos.insert(QStringLiteral("Oculto"), false);
    // The variable carries its own quotes, like a string literal in a report script, and still
    // counts as true in a section test.
    fonte.Variaveis.insert(QStringLiteral("PossuiNFe"), QStringLiteral("'S'"));

    // A section test on a field looks at its value: 1234.5 prints the "+", 0.0 does not. Outside a
    // row loop a field is read from the first row. A name that is not known at all counts as
    // shown, hence the "D", while the false Oculto selects the "Y" branch.
    const TKvModeloRelatorio m(QStringLiteral(
        "{{#linhas Itens}}[{{Itens.Nome}}|{{Itens.Valor}}|{{Itens.Quando}}|{{Itens.Quando|data}}]"
        "{{#se Itens.Valor}}+{{/se}}{{/linhas}}"
        "{{#se Oculto}}X{{/se}}{{#senao Oculto}}Y{{/senao}}{{#se PossuiNFe}}S{{/se}}{{#se Desconhecido}}D{{/se}}"
        "{{#se Itens.Nome}}N{{/se}}{{Itens.Nome}}"));
    EXPECT_EQ(m.Preencher(fonte).toStdString(),
              "[&lt;b&gt;Café&lt;/b&gt; &amp; pão|1.234,50|12/04/2024 10:20:30|12/04/2024]+"
              "[linha1<br/>linha2|0,00||]"
              "YSDN&lt;b&gt;Café&lt;/b&gt; &amp; pão");

    // Empty dataset: no rows, empty values, a field test fails.
    itens.emptyDataSet();
    EXPECT_EQ(m.Preencher(fonte).toStdString(), "YSD");
}

TEST(ModeloRelatorio, MalformedTemplatesAndUnknownNamesAreRefusedClearly)
{
    // Each faulty template is paired with a piece of the message it must cause. A closing mark has
    // to match the section opened last, a field needs a dataset in front of its name, and the
    // header section may appear once and only at the outer level. In the page settings the side
    // margins add up to 12 on a width of 10.
    const struct {
        const char* modelo;
        const char* trecho;
    } casos[] = {
        {"{{Itens.Nome", "\"{{\" sem \"}}\""},
        {"{{#linhas Itens}}x", "sem fim"},
        {"x{{/linhas}}", "fora de lugar"},
        {"{{#se A}}{{/linhas}}", "fora de lugar"},
        {"{{#repetir Itens}}{{/repetir}}", "desconhecida"},
        {"{{Nome}}", "inválido"},
        {"{{Itens.Nome|maiusculas}}", "formato"},
        {"{{Itens.Nome + 1}}", "inválido"},
        {"<meta name=\"kv-pagina\" content=\"largura=10;margens=6,6,6,6\">", "margens"},
        {"{{#cabecalho}}x", "sem fim"},
        {"{{#se A}}{{#cabecalho}}x{{/cabecalho}}{{/se}}", "dentro de outra seção"},
        {"{{#cabecalho}}a{{/cabecalho}}{{#cabecalho}}b{{/cabecalho}}", "mais de um"},
        {"{{#cabecalho A}}x{{/se}}", "fora de lugar"},
    };
    for (const auto& c : casos) {
        // Building the object is enough: the syntax is checked when the template is read, before
        // there is any data.
        const QString m = mensagem([&] { TKvModeloRelatorio x{QString::fromUtf8(c.modelo)}; });
        EXPECT_TRUE(m.startsWith(QStringLiteral("Modelo de relatório inválido"))) << c.modelo << " -> " << m.toStdString();
        EXPECT_TRUE(m.contains(QString::fromUtf8(c.trecho))) << c.modelo << " -> " << m.toStdString();
    }

    DataSet itens(QStringLiteral("Itens"));
    itens.createDataSet({FieldDef("Nome")});
    TKvFonteDados fonte;
    fonte.Conjuntos = {&itens};
    // Field and dataset names can only be checked while filling, when the data source is known.
    // The dataset has no rows here, so a wrong field is reported even when there is nothing to
    // print. This is stricter than the section test, which accepts unknown names.
    EXPECT_EQ(mensagem([&] { TKvModeloRelatorio(QStringLiteral("{{Itens.Preco}}")).Preencher(fonte); }),
              QStringLiteral("Campo \"Itens.Preco\" não existe no relatório."));
    EXPECT_EQ(mensagem([&] { TKvModeloRelatorio(QStringLiteral("{{#linhas Outros}}{{/linhas}}")).Preencher(fonte); }),
              QStringLiteral("Conjunto de dados \"Outros\" não existe no relatório."));
}

TEST(ModeloRelatorio, PageSettingsComeFromTheTemplateAndMarginsAbove0ReplaceThem)
{
    // The four margins are read in the order top, bottom, left, right.
    const TKvModeloRelatorio m(
        QStringLiteral("<meta name=\"kv-pagina\" content=\"largura=80;altura=0;margens=3,4,5,6\">corpo"));
    EXPECT_DOUBLE_EQ(m.Pagina().Largura, 80);
    EXPECT_DOUBLE_EQ(m.Pagina().Altura, 0);
    EXPECT_DOUBLE_EQ(m.Pagina().MargemInferior, 4);
    TKvRelatorioPreparado rel;
    // The margins are applied to the parts already in the report, so the template has to be added
    // first.
    rel.Adicionar(m, {});
    rel.AplicarMargens(8, 0, 0, 2.5);
    const TKvPaginaModelo& pg = rel.Partes[0].Pagina;
    EXPECT_DOUBLE_EQ(pg.MargemSuperior, 8);
    EXPECT_DOUBLE_EQ(pg.MargemInferior, 4);
    EXPECT_DOUBLE_EQ(pg.MargemEsquerda, 5);  // 0 keeps the template's own
    EXPECT_DOUBLE_EQ(pg.MargemDireita, 2.5);
}

// Pages of a PDF as pdftotext lays them out (form feed between pages).
static QStringList paginasTexto(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    QStringList paginas = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    // pdftotext ends each page with a form feed, so splitting leaves an empty text after the last
    // page. Without this trim the page count would be one too high.
    while (!paginas.isEmpty() && paginas.last().trimmed().isEmpty())
        paginas.removeLast();
    return paginas;
}

// The page header heads every page when its switch holds, and only the
// first page (where it stands) when it does not; the rows run across the
// page breaks without one lost or printed twice.
TEST(ModeloRelatorio, PageHeaderRepeatsOnEveryPageAndRowsCrossPageBreaksWhole)
{
    if (!temPoppler())
        GTEST_SKIP() << "pdftotext não instalado";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DataSet linhas(QStringLiteral("Linhas"));
    linhas.createDataSet({FieldDef("N", FieldType::Integer)});
    // Enough rows to fill at least three pages, so there is also a middle page that is neither
    // first nor last.
    const int total = 260;
    for (int i = 1; i <= total; ++i)
        linhas.appendRecord({i});
    // The header section carries the name of its switch. The table starts after it, so on the
    // first page the header stands above the rows in both modes.
    const TKvModeloRelatorio m(QStringLiteral(
        "<html><head><meta name=\"kv-pagina\" content=\"largura=210;altura=297;margens=6,6,6,6\">"
        "<style>.n { font-weight: bold; }</style></head><body>"
        "{{#cabecalho PorPagina}}<p class=\"n\">TIMBRE DA LOJA</p><p>TITULO DO RELATORIO</p>{{/cabecalho}}"
        "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\">"
        "{{#linhas Linhas}}<tr><td>LINHA {{Linhas.N}}</td><td align=\"right\">FIM</td></tr>{{/linhas}}"
        "</table></body></html>"));

    for (const bool porPagina : {true, false}) {
        TKvFonteDados fonte;
        fonte.Conjuntos = {&linhas};
        fonte.Objetos.insert(QStringLiteral("PorPagina"), porPagina);
        TKvRelatorioPreparado rel;
        rel.Adicionar(m, fonte);
        // These placeholders use single braces and are not part of the template syntax. The total
        // is known only once the report has been laid out, so they are replaced page by page on
        // output.
        rel.Rodape.Direita = QStringLiteral("Página {pagina} de {paginas}");
        const QString pdf = dir.filePath(porPagina ? QStringLiteral("cab.pdf") : QStringLiteral("sem.pdf"));
        rel.ExportarPDF(pdf);

        const QStringList paginas = paginasTexto(pdf);
        // A fatal check, because the comparisons below prove little about repetition when the
        // report fits on one or two pages.
        ASSERT_GE(paginas.size(), 3) << porPagina;
        QList<int> vistas;
        // The pattern needs both cells of a row on the same page. A row torn apart by a page break
        // would not match and would show up as a gap in the list.
        static const QRegularExpression linha(QStringLiteral("LINHA (\\d+)\\s+FIM"));
        for (int p = 0; p < paginas.size(); ++p) {
            const QString& t = paginas.at(p);
            const bool cabecalho = porPagina || p == 0;
            EXPECT_EQ(t.count(QStringLiteral("TIMBRE DA LOJA")), cabecalho ? 1 : 0) << "página " << p + 1;
            EXPECT_EQ(t.count(QStringLiteral("TITULO DO RELATORIO")), cabecalho ? 1 : 0) << "página " << p + 1;
            if (cabecalho) { // above the rows
                // Finding the title is not enough; it also has to come before the first row of the
                // page.
                EXPECT_LT(t.indexOf(QStringLiteral("TITULO DO RELATORIO")), t.indexOf(QStringLiteral("LINHA ")));
            }
            EXPECT_TRUE(t.contains(QStringLiteral("Página %1 de %2").arg(p + 1).arg(paginas.size())))
                << "página " << p + 1;
            for (auto it = linha.globalMatch(t); it.hasNext();)
                vistas << it.next().captured(1).toInt();
        }
        QList<int> esperadas;
        for (int i = 1; i <= total; ++i)
            esperadas << i;
        // Comparing the whole ordered list catches a lost row, a repeated one and a wrong order at
        // once.
        EXPECT_EQ(vistas, esperadas) << porPagina;
    }
}

// ---- NormalizarTexto ----

TEST(NormalizarTexto, CapitalsWithoutAccentsAndBlanksForTheRest)
{
    // Each character outside the accepted set becomes one blank, and runs of blanks are not
    // merged: "Sta. Rita" gets two blanks, one for the dot and one of its own. Hyphen and
    // apostrophe are kept, and the accented letters map to their plain capital.
    const struct {
        const char* entrada;
        const char* saida;
    } casos[] = {
        {"São Paulo", "SAO PAULO"},
        {"Santa Bárbara d'Oeste", "SANTA BARBARA D'OESTE"},
        {"Sta. Rita", "STA  RITA"},
        {"Embu-Guaçu", "EMBU-GUACU"},
        {"ÀÁÂÃÄÅàáâãäå ÇçÈÉÊËèéêë ÌÍÎÏìíîï Ññ", "AAAAAAAAAAAA CCEEEEEEEE IIIIIIII NN"},
        {"ÒÓÔÕÖòóôõö ÙÚÛÜùúûü Yy Ýýÿ", "OOOOOOOOOO UUUUUUUU YY YYY"},
        {"Nº 12/3 (centro)", "N  12 3  CENTRO "},
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(NormalizarTexto(QString::fromUtf8(c.entrada)).toStdString(), c.saida) << c.entrada;
}

// ---- datasets ----

TEST_F(DanfeModelos, AuthorisedNFCeFillsTheDatasets)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    // The same report object is refilled throughout the test, so each CarregarDadosNFe has to
    // replace the rows of the one before.
    TKvNFeFRClass& fr = danfe.FR();
    fr.CarregarDadosNFe(doc);

    EXPECT_EQ(valor(fr, "Identificacao", "Id"), QStringLiteral("35240411222333000181650010000043211123456789"));
    // The 44 digits of the key are shown in eleven groups of four.
    EXPECT_EQ(valor(fr, "Identificacao", "Chave"),
              QStringLiteral("3524 0411 2223 3300 0181 6500 1000 0043 2111 2345 6789"));
    // The number is filled with zeros to nine digits before it is grouped: 4321 becomes
    // "000.004.321".
    EXPECT_EQ(valor(fr, "Identificacao", "NNF"), QStringLiteral("000.004.321"));
    EXPECT_EQ(valor(fr, "Identificacao", "Mod_"), QStringLiteral("65"));
    EXPECT_EQ(valor(fr, "Identificacao", "DEmi"), QStringLiteral("12/04/2024 10:20:30"));
    EXPECT_EQ(valor(fr, "Identificacao", "TpEmis"), QStringLiteral("1"));
    EXPECT_EQ(valor(fr, "Identificacao", "URL"), QStringLiteral("https://www.homologacao.nfce.fazenda.sp.gov.br/consulta"));
    // Authorised, but in homologation: only the homologation notice.
    EXPECT_EQ(valor(fr, "Identificacao", "MensagemFiscal"),
              QStringLiteral("EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"));

    EXPECT_EQ(valor(fr, "Emitente", "CNPJ"), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(valor(fr, "Emitente", "XMun"), QStringLiteral("SAO PAULO"));
    EXPECT_EQ(valor(fr, "Emitente", "DESCR_CST"), QStringLiteral("CSOSN / CST"));
    EXPECT_EQ(valor(fr, "Emitente", "DADOS_ENDERECO"),
              QStringLiteral("Av. Paulista, 1000, Loja 2 - Bela Vista - SAO PAULO - SP - CEP: 01310-100\r Fone: (11)3333-4444"));
    EXPECT_EQ(valor(fr, "Destinatario", "Consumidor"), QStringLiteral("CONSUMIDOR CPF: 529.982.247-25 Maria da Silva"));

    const DataSet& itens = fr.Conjunto(QStringLiteral("DadosProdutos"));
    ASSERT_EQ(itens.recordCount(), 3);
    EXPECT_EQ(valor(fr, "DadosProdutos", "XProd", 0), QStringLiteral("ARROZ TIPO 1 5KG"));
    EXPECT_EQ(valor(fr, "DadosProdutos", "VProd", 1), QStringLiteral("22,47"));
    EXPECT_EQ(valor(fr, "DadosProdutos", "ValorDescontos", 1), QStringLiteral("2,47"));
    // Product value less discount: 22.47 - 2.47 = 20.00.
    EXPECT_EQ(valor(fr, "DadosProdutos", "ValorLiquido", 1), QStringLiteral("20,00"));
    EXPECT_EQ(valor(fr, "DadosProdutos", "CST", 0), QStringLiteral("102"));
    EXPECT_EQ(valor(fr, "DadosProdutos", "nItemPed", 2), QStringLiteral("3"));

    // The three amounts belong together: 250 paid less a total of 246.50 leaves 3.50 of change.
    EXPECT_DOUBLE_EQ(fr.Conjunto(QStringLiteral("CalculoImposto")).value(0, QStringLiteral("VNF")).toDouble(), 246.5);
    EXPECT_DOUBLE_EQ(fr.Conjunto(QStringLiteral("CalculoImposto")).value(0, QStringLiteral("vTroco")).toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(fr.Conjunto(QStringLiteral("CalculoImposto")).value(0, QStringLiteral("vTotPago")).toDouble(), 250);
    EXPECT_DOUBLE_EQ(fr.Conjunto(QStringLiteral("CalculoImposto")).value(0, QStringLiteral("VTotTrib")).toDouble(), 72.6);

    // Two payments and the change row.
    const DataSet& pag = fr.Conjunto(QStringLiteral("Pagamento"));
    ASSERT_EQ(pag.recordCount(), 3);
    EXPECT_EQ(valor(fr, "Pagamento", "CNPJ", 0), QStringLiteral("00.000.000/0000-00"));
    EXPECT_EQ(valor(fr, "Pagamento", "CNPJ", 1), QStringLiteral("01.027.058/0001-91"));
    EXPECT_EQ(valor(fr, "Pagamento", "cAut", 1), QStringLiteral("AUT123456"));
    EXPECT_FALSE(valor(fr, "Pagamento", "tBand", 1).isEmpty());
    // The change is an ordinary row of the payment dataset, with its label in the payment type
    // field and its amount in vPag. Code that adds up this dataset has to leave it out.
    EXPECT_EQ(valor(fr, "Pagamento", "tPag", 2), QStringLiteral("Troco R$"));
    EXPECT_DOUBLE_EQ(pag.value(2, QStringLiteral("vPag")).toDouble(), 3.5);

    // The text ends with a line feed followed by a carriage return, in that order; the comparison
    // is exact.
    EXPECT_EQ(valor(fr, "Parametros", "Mensagem0"), QStringLiteral("SEM VALOR FISCAL\n\r"));
    EXPECT_EQ(valor(fr, "Parametros", "ChaveAcesso_Descricao"), QStringLiteral("CHAVE DE ACESSO"));
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Descricao"), QStringLiteral("PROTOCOLO DE AUTORIZAÇÃO DE USO"));
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Valor"), QStringLiteral("135240000123456 12/04/2024 10:21:05"));
    EXPECT_EQ(valor(fr, "Parametros", "nProt"), QStringLiteral("135240000123456"));
    EXPECT_EQ(valor(fr, "Parametros", "QtdeItens"), QStringLiteral("3"));
    EXPECT_EQ(valor(fr, "Parametros", "Sistema"), QStringLiteral("Korvi PDV"));
    // Datasets hold plain text: the ampersand is still raw here and is escaped only when the
    // template is filled.
    EXPECT_TRUE(valor(fr, "InformacoesAdicionais", "OBS").contains(QStringLiteral("Obrigado & volte sempre\r\n")));
    EXPECT_EQ(valor(fr, "InformacoesAdicionais", "LinhasOBS"), QStringLiteral("1"));
    EXPECT_EQ(fr.Conjunto(QStringLiteral("LocalEntrega")).recordCount(), 0);

    // No change anywhere: no change row.
    doc.pag.vTroco = 0;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(fr.Conjunto(QStringLiteral("Pagamento")).recordCount(), 2);
    // The change can also come from the printer's own property: with the document's value at zero,
    // 1.25 here brings the row back.
    danfe.vTroco = 1.25;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Pagamento", "tPag", 2), QStringLiteral("Troco R$"));
}

TEST_F(DanfeModelos, OfflineContingencyWithoutProtocolCarriesTheNoticesAndABlankValue)
{
    TNFe& doc = carregar("nfce_contingencia.xml");
    ASSERT_EQ(doc.Ide.tpEmis, TdfTipoEmissao::teOffLine);
    TKvNFeFRClass& fr = danfe.FR();
    fr.CarregarDadosNFe(doc);
    // When both notices apply, the contingency text comes first and an empty line separates it
    // from the homologation text. In production the second one goes, together with the line breaks
    // in front of it.
    EXPECT_EQ(valor(fr, "Identificacao", "MensagemFiscal"),
              QStringLiteral("EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização\r\n\r\n"
                             "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"));
    // Without a protocol the field holds one blank, so a test for an empty text would not
    // recognise this case.
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Valor"), QStringLiteral(" "));
    EXPECT_TRUE(valor(fr, "Parametros", "Mensagem0").contains(QStringLiteral("Sem Autorização de Uso da SEFAZ")));

    doc.Ide.tpAmb = TdfTipoAmbiente::taProducao;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Identificacao", "MensagemFiscal"),
              QStringLiteral("EMITIDA EM CONTINGÊNCIA\r\nPendente de autorização"));

    // Contingency proper: the contingency key replaces the consultation text.
    // The key starts with the recipient's state: without a recipient's city
    // code none is made and the print says why.
    doc.Ide.tpEmis = TdfTipoEmissao::teContingencia;
    // 3550308, set below, begins with 35, the code of São Paulo, which is what the key needs. With
    // 0 there is no state to take and loading throws. The same report object can be filled again
    // afterwards.
    doc.Dest.EnderDest.cMun = 0;
    EXPECT_THROW(fr.CarregarDadosNFe(doc), EKvDFeException);
    doc.Dest.EnderDest.cMun = 3550308;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Descricao"), QStringLiteral("DADOS DA NF-E"));
    const QString chave = nfe.GerarChaveContingencia(doc);
    ASSERT_FALSE(chave.isEmpty());
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_ID"), chave);
    // The raw key goes into one field and the same key in printable groups into another.
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Valor"), FormatarChaveAcesso(chave));
    EXPECT_EQ(valor(fr, "Parametros", "ConsultaAutenticidade"), QString());
}

TEST_F(DanfeModelos, CancelledDocumentAndGivenProtocol)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    TKvNFeFRClass& fr = danfe.FR();
    // The cancellation notice follows the status held in the document's protocol. With 101 or 302
    // there the label above the protocol changes as well, although the document itself is the
    // same.
    doc.procNFe.cStat = 135;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Parametros", "Mensagem0"), QStringLiteral("SEM VALOR FISCAL\r\nNFE CANCELADA\n\r"));
    doc.procNFe.cStat = 101;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Descricao"),
              QStringLiteral("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"));
    doc.procNFe.cStat = 302;
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Parametros", "Contingencia_Descricao"), QStringLiteral("PROTOCOLO DE DENEGAÇÃO DE USO"));

    // A protocol set on the printer replaces the one in the document. It is split into the number
    // before the dash and the date after it.
    danfe.Protocolo = QStringLiteral("135240000777777 - 13/04/2024 09:10:11");
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Parametros", "nProt"), QStringLiteral("135240000777777"));
    EXPECT_EQ(fr.Conjunto(QStringLiteral("Parametros")).value(0, QStringLiteral("dhRecbto")).toDateTime(),
              QDateTime(QDate(2024, 4, 13), QTime(9, 10, 11)));
    // A date that cannot be read leaves the field null and does not stop the print.
    danfe.Protocolo = QStringLiteral("135240000777777 - ontem");
    fr.CarregarDadosNFe(doc);
    EXPECT_TRUE(fr.Conjunto(QStringLiteral("Parametros")).value(0, QStringLiteral("dhRecbto")).isNull());
}

TEST_F(DanfeModelos, RecipientForms)
{
    TNFe& doc = carregar("nfce_autorizada.xml");
    TKvNFeFRClass& fr = danfe.FR();
    doc.Dest.CNPJCPF.clear();
    fr.CarregarDadosNFe(doc);
    // The fixture does carry a name for the recipient, but without a document number the name is
    // not printed either.
    EXPECT_EQ(valor(fr, "Destinatario", "Consumidor"), QStringLiteral("CONSUMIDOR NÃO IDENTIFICADO"));
    doc.Dest.CNPJCPF = QStringLiteral("11222333000181");
    doc.Dest.EnderDest.xLgr = QStringLiteral("Rua A");
    doc.Dest.EnderDest.nro = QStringLiteral("5");
    doc.Dest.EnderDest.xBairro = QStringLiteral("Centro");
    doc.Dest.EnderDest.xMun = QStringLiteral("Santa Bárbara d'Oeste");
    doc.Dest.EnderDest.UF = QStringLiteral("SP");
    fr.CarregarDadosNFe(doc);
    // The length of the document number selects the CNPJ label. The address follows on lines
    // separated by a bare carriage return, with the city reduced to plain capitals.
    EXPECT_EQ(valor(fr, "Destinatario", "Consumidor"),
              QStringLiteral("CONSUMIDOR CNPJ: 11.222.333/0001-81 Maria da Silva\rRua A, 5\rCentro - SANTA BARBARA D'OESTE/SP"));
    // The foreign identification takes precedence over the CNPJ, which is still set. With street
    // and city empty the whole address is dropped, even though number and district remain filled.
    doc.Dest.idEstrangeiro = QStringLiteral("AB123");
    doc.Dest.EnderDest.xLgr.clear();
    doc.Dest.EnderDest.xMun.clear();
    fr.CarregarDadosNFe(doc);
    EXPECT_EQ(valor(fr, "Destinatario", "Consumidor"), QStringLiteral("ESTRANGEIRO: AB123 Maria da Silva"));
}

TEST_F(DanfeModelos, CancellationEventAndVoidingFillTheirDatasets)
{
    carregar("nfce_autorizada.xml");
    ASSERT_TRUE(nfe.EventoNFe().LerXMLFromString(fixtureFiscal("procEventoNFe-cancelamento.xml")));
    TKvNFeFRClass& fr = danfe.FR();
    ASSERT_TRUE(fr.PrepareReportEvento());
    EXPECT_EQ(fr.PossuiNFe(), QStringLiteral("'S'"));
    // Model, series, number and month agree with the key of the event, not with the loaded
    // document, whose number is 4321. In that key 2612 gives "12/26", followed by the CNPJ, 65,
    // 001 and 000000123.
    EXPECT_EQ(valor(fr, "Eventos", "Modelo"), QStringLiteral("65"));
    EXPECT_EQ(valor(fr, "Eventos", "Serie"), QStringLiteral("001"));
    EXPECT_EQ(valor(fr, "Eventos", "Numero"), QStringLiteral("000000123"));
    EXPECT_EQ(valor(fr, "Eventos", "MesAno"), QStringLiteral("12/26"));
    EXPECT_EQ(valor(fr, "Eventos", "TipoEvento"), QStringLiteral("110111"));
    EXPECT_EQ(valor(fr, "Eventos", "cStat"), QStringLiteral("135"));
    EXPECT_EQ(valor(fr, "Eventos", "tpAmb"), QStringLiteral("HOMOLOGAÇÃO - SEM VALOR FISCAL"));
    EXPECT_EQ(valor(fr, "Eventos", "xJust"), QStringLiteral("Cliente desistiu da compra & pediu estorno"));
    // The document's datasets come along.
    EXPECT_EQ(valor(fr, "Identificacao", "NNF"), QStringLiteral("000.004.321"));

    // An event can be prepared without its document. The variable then holds 'N', which lets a
    // template leave out the parts that need the document.
    nfe.NotasFiscais().Clear();
    ASSERT_TRUE(fr.PrepareReportEvento());
    EXPECT_EQ(fr.PossuiNFe(), QStringLiteral("'N'"));

    voiding();
    ASSERT_TRUE(fr.PrepareReportInutilizacao());
    // The "ID" prefix set in voiding() is removed, and the state code 35 appears as "SP".
    EXPECT_EQ(valor(fr, "Inutilizacao", "ID"), QStringLiteral("35241122233300018165001000004400000004410"));
    EXPECT_EQ(valor(fr, "Inutilizacao", "CNPJ"), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(valor(fr, "Inutilizacao", "cUF"), QStringLiteral("SP"));
    EXPECT_EQ(valor(fr, "Inutilizacao", "TpAmb"), QStringLiteral("PRODUÇÃO"));
    EXPECT_EQ(valor(fr, "Inutilizacao", "nNFFin"), QStringLiteral("4410"));
}

TEST_F(DanfeModelos, RefusalsCarryTheirMessages)
{
    EXPECT_EQ(mensagem([] { TKvNFeFRClass x(nullptr); }), QStringLiteral("AOwner deve ser do tipo TKvDFeDANFeReport"));

    carregar("nfce_autorizada.xml");
    // Blanks count as no name at all and give a different message from a name whose file does not
    // exist.
    danfe.setFastFile(QStringLiteral("  "));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(); }),
              QStringLiteral("Caminho do arquivo de impressão do DANFE não assinalado."));
    const QString ausente = dir.path() + QStringLiteral("/danfe/NaoExiste.FR3");
    danfe.setFastFile(ausente);
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(); }),
              QStringLiteral("Caminho do arquivo de impressão do DANFE \"%1\" inválido.").arg(ausente));
    // For the same wrong file PreparedReport() answers with a null pointer where ImprimirDANFE
    // raises, so its callers have to test the result.
    EXPECT_EQ(danfe.PreparedReport(), nullptr);
    // No event has been loaded at this point, yet the message is about the file: the template is
    // checked before the data.
    danfe.setFastFileEvento({});
    EXPECT_EQ(mensagem([&] { danfe.ImprimirEVENTO(); }),
              QStringLiteral("Caminho do arquivo de impressão do EVENTO não assinalado."));
    danfe.setFastFileInutilizacao(dir.path() + QStringLiteral("/x.fr3"));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAO(); }),
              QStringLiteral("Caminho do arquivo de impressão de INUTILIZAÇÃO \"%1/x.fr3\" inválido.").arg(dir.path()));

    // Template text instead of a file name.
    danfe.setFastFile(QStringLiteral("<p>{{Identificacao.NNF}}</p>"));
    danfe.setFastFileEvento(QStringLiteral("<p>{{#linhas Eventos}}{{Eventos.nProt}}{{/linhas}}</p>"));
    danfe.setFastFileInutilizacao(QStringLiteral("<p>{{Inutilizacao.nProt}}</p>"));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirEVENTO(); }), QStringLiteral("Evento não foi assinalado."));
    EXPECT_EQ(mensagem([&] { danfe.ImprimirINUTILIZACAO(); }), QStringLiteral("INUTILIZAÇÃO não foi assinalada."));
    ASSERT_NE(danfe.PreparedReport(), nullptr);
    EXPECT_TRUE(danfe.PreparedReport()->Partes[0].Html.contains(QStringLiteral("000.004.321")));

    danfe.setKvNFe(nullptr);
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(); }), QStringLiteral("Propriedade KvNFe não assinalada."));
    // The template is valid and there is still no event, but the link is reported first, because
    // events are kept in the component.
    EXPECT_EQ(mensagem([&] { danfe.ImprimirEVENTO(); }), QStringLiteral("Propriedade KvNFe não assinalada."));

    // An empty collection prints nothing and raises nothing.
    danfe.setKvNFe(&nfe);
    nfe.NotasFiscais().Clear();
    int impressoes = 0;
    // Counts the requests for a printer. The count must stay at zero, since an empty collection
    // should not even open one.
    TKvRelatorioPreparado::CriarImpressora = [&](const QString&) {
        ++impressoes;
        return std::make_unique<QPrinter>();
    };
    EXPECT_EQ(mensagem([&] { danfe.ImprimirDANFE(); }), QStringLiteral("<nenhuma exceção>"));
    EXPECT_EQ(impressoes, 0);
}

// ---- output ----

TEST_F(DanfeModelos, DANFEPDFCarriesKeyTotalsItemsAndProtocol)
{
    if (!temPoppler())
        GTEST_SKIP() << "pdftotext não instalado";
    carregar("nfce_autorizada.xml");
    danfe.ImprimirDANFEPDF();
    const QString arquivo = danfe.ArquivoPDF();
    // With no document name set, the file is named after the access key plus "-nfe.pdf".
    EXPECT_EQ(arquivo, dir.path() + QStringLiteral("/pdf/35240411222333000181650010000043211123456789-nfe.pdf"));
    ASSERT_TRUE(QFile::exists(arquivo));
    const QString t = textoPDF(arquivo);
    // 248,97 is the amount before the discount: less 2,47 it gives the 246,50 to pay. The quotes
    // in the last text must come back as plain characters after having been escaped for the
    // template.
    for (const char* esperado :
         {"3524 0411 2223 3300 0181 6500 1000 0043 2111 2345 6789", "246,50", "248,97", "ARROZ TIPO 1",
          "REFRIGERANTE", "GASOLINA C", "135240000123456 12/04/2024 10:21:05", "Troco R$", "3,50",
          "CONSUMIDOR CPF: 529.982.247-25", "AUTO POSTO E MERCADO BOA VIAGEM LTDA", "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO",
          "Promoção \"leve 3\""})
        EXPECT_TRUE(t.contains(QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();
    EXPECT_EQ(paginasPDF(arquivo), 1);

    // The summary template leaves the items out.
    danfe.setFastFile(instalar("danfe/DANFeNFCe[Reduzida].fr3"));
    // A name of its own keeps this PDF apart from the first one, so the check that the items are
    // gone cannot read the older file.
    danfe.setNomeDocumento(QStringLiteral("resumido.pdf"));
    danfe.ImprimirDANFEPDF();
    const QString r = textoPDF(danfe.ArquivoPDF());
    EXPECT_TRUE(r.contains(QStringLiteral("246,50")));
    EXPECT_FALSE(r.contains(QStringLiteral("ARROZ")));
}

TEST_F(DanfeModelos, TwoDocumentsPrintAsOneJobThroughThePrinter)
{
    if (!temPoppler())
        GTEST_SKIP() << "pdftotext não instalado";
    carregar("nfce_autorizada.xml");
    carregar("nfce_contingencia.xml", false);
    const QString saida = dir.path() + QStringLiteral("/impressora.pdf");
    QString pedida;
    // Replaces the real printer with one that writes a PDF, and notes which printer name was asked
    // for. The job can then be read back without any printer installed.
    TKvRelatorioPreparado::CriarImpressora = [&](const QString& nome) {
        pedida = nome;
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(saida);
        return p;
    };
    danfe.Impressora = QStringLiteral("1");
    nfe.NotasFiscais().Imprimir();
    EXPECT_EQ(pedida, QStringLiteral("1"));
    // Each document begins on a new page. Separate jobs would each write to this same file and the
    // later would replace the earlier, so finding the texts of both proves that they went out as
    // one.
    EXPECT_EQ(paginasPDF(saida), 2);
    const QString t = textoPDF(saida);
    EXPECT_TRUE(t.contains(QStringLiteral("135240000123456")));
    EXPECT_TRUE(t.contains(QStringLiteral("EMITIDA EM CONTINGÊNCIA")));
    EXPECT_TRUE(t.contains(QStringLiteral("Pendente de autorização")));

    // With the preview switched on the report goes to the preview instead.
    int previews = 0;
    // The handler receives the prepared report, with one part per document, in place of a window
    // being opened.
    TKvRelatorioPreparado::ExibirPreview = [&](const TKvRelatorioPreparado& rel) {
        ++previews;
        EXPECT_EQ(rel.Partes.size(), 2);
    };
    // The file of the first job has to go, or the last check could not tell that nothing was
    // printed this time.
    QFile::remove(saida);
    danfe.MostraPreview = true;
    nfe.NotasFiscais().Imprimir();
    EXPECT_EQ(previews, 1);
    EXPECT_FALSE(QFile::exists(saida));
}

TEST_F(DanfeModelos, EventAndVoidingPDFs)
{
    if (!temPoppler())
        GTEST_SKIP() << "pdftotext não instalado";
    carregar("nfce_autorizada.xml");
    ASSERT_TRUE(nfe.EventoNFe().LerXMLFromString(fixtureFiscal("procEventoNFe-cancelamento.xml")));
    danfe.ImprimirEVENTOPDF();
    // The name is made of the event type 110111, the 44 digits of the key and the sequence number
    // 01.
    EXPECT_TRUE(danfe.ArquivoPDF().endsWith(
        QStringLiteral("/1101113526121234567800019565001000000123112345678301-procEventoNFe.pdf")));
    QString t = textoPDF(danfe.ArquivoPDF());
    // The issuer's name and the 246,50 are data of the loaded document, printed next to those of
    // the event.
    for (const char* esperado : {"3526 1212 3456 7800 0195 6500 1000 0001 2311 2345 6783", "Cancelamento",
                                 "Cliente desistiu da compra & pediu estorno", "135 - Evento registrado",
                                 "AUTO POSTO E MERCADO BOA VIAGEM LTDA", "246,50"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();

    voiding();
    danfe.ImprimirINUTILIZACAOPDF();
    // The PDF is named after the voiding's identification without its "ID" prefix.
    EXPECT_TRUE(danfe.ArquivoPDF().endsWith(QStringLiteral("/35241122233300018165001000004400000004410-procInutNFe.pdf")));
    t = textoPDF(danfe.ArquivoPDF());
    for (const char* esperado : {"INUTILIZAÇÃO DE NUMERAÇÃO", "4400 a 4410", "135240000999999 13/04/2024 08:30:15",
                                 "Falha no sistema ao numerar os cupons", "11.222.333/0001-81"})
        EXPECT_TRUE(t.contains(QString::fromUtf8(esperado))) << esperado << "\n" << t.toStdString();
}

TEST_F(DanfeModelos, TextFromTheDocumentCannotAddMarkupAndTemplatesReadNoFiles)
{
    if (!temPoppler())
        GTEST_SKIP() << "pdftotext não instalado";
    TNFe& doc = carregar("nfce_autorizada.xml");
    // The product name holds both markup and something that looks like a template field. Values
    // are inserted once and not read again as template text, so both must be printed as they
    // stand.
    doc.Det[0].Prod.xProd = QStringLiteral("<i>{{Emitente.CNPJ}}</i>");
    const QString png = dir.path() + QStringLiteral("/foto.png");
    QImage foto(40, 40, QImage::Format_RGB32);
    foto.fill(Qt::red);
    // The picture really exists at this path, so its absence from the PDF cannot be explained by a
    // wrong file name.
    ASSERT_TRUE(foto.save(png));
    // Pictures named by path or URL stay empty; only the program's own show.
    danfe.setFastFile(QStringLiteral("<img src=\"%1\"><img src=\"file://%1\"><img src=\"kv:ImgQrCode\">"
                                     "{{#linhas DadosProdutos}}<p>{{DadosProdutos.XProd}}</p>{{/linhas}}")
                          .arg(png));
    // No print call comes before this one: PreparedReport() builds the report itself from the
    // current template.
    ASSERT_NE(danfe.PreparedReport(), nullptr);
    EXPECT_TRUE(danfe.PreparedReport()->Partes[0].Html.contains(
        QStringLiteral("<p>&lt;i&gt;{{Emitente.CNPJ}}&lt;/i&gt;</p>")));
    danfe.ImprimirDANFEPDF();
    const QString t = textoPDF(danfe.ArquivoPDF());
    EXPECT_TRUE(t.contains(QStringLiteral("<i>{{Emitente.CNPJ}}</i>"))) << t.toStdString();
    // The issuer's CNPJ would appear only if the field inside the product name had been evaluated,
    // as the template itself does not print it.
    EXPECT_FALSE(t.contains(QStringLiteral("11.222.333/0001-81")));

    QProcess p;
    p.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), danfe.ArquivoPDF()});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList linhas = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Two header lines, then one line per picture: the QR code alone.
    ASSERT_EQ(linhas.size(), 3) << linhas.join(u'\n').toStdString();
}
