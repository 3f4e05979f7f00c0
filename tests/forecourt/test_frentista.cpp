// The attendant's shift statement (an attendant without fuel gets only the
// fuel listing and the signature; CPF and RG under the signature; each
// tender of a coupon counted once; the edited text printed escaped) and the sales report per attendant and product
// ("Simples" and "Detalhado") exported to PDF and read back by pdftotext,
// opened only when asked, with no empty report printed.
#include "../backoffice/PostoCaixaFixture.h"
#include "forecourt/ExtratoFrentista.h"
#include "forecourt/uFormConsultaFrentista.h"
#include "forecourt/uFrmRelFrentistaProdutos.h"
#include "platform/DataSet.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Runs pdftotext with "-" as the output name, so the text comes back on stdout, and simplified()
// folds line breaks and column padding into single spaces. Expected rows can then be written as
// "OLEO MOTOR 1L 1,000 25,00 25,00" whatever the column widths. A failed or late run is only an
// EXPECT: the function still returns what it has, and the caller's own checks fail on it.
QString textoPDF(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class Frentista : public PostoCaixa {
protected:
    // Gives attendant 3 a coupon with one shop item of 12,00, its tender of the same amount and a
    // cash withdrawal of 20,00, but no fuel. It adds to the shift made by turno(), so the tests
    // call it after that.
    void carlos()
    {
        cupom(4);
        item(4, 1, 21, "ADITIVO RADIADOR", 1, 12, "", "", "", "3");
        pagamento(4, 1, "VALE CLIENTE", 12);
        despesa(3, "SANGRIA FRENTISTA", 20, 3);
    }
};

TEST_P(Frentista, ExtratoDaFrentistaComCombustivelEProdutos)
{
    // Without a store the test returns at once and counts as passed, not as skipped.
    if (!store)
        return;
    turno();
    const QDateTime agora(QDate(2026, 3, 10), QTime(21, 15, 2));
    const QString regua(40, u'-');
    // The whole list is compared, so order, padding and blank lines all count. The figures hang
    // together: calculated 148,00 of fuel plus 25,00 of products is 173,00; handed in 30,00 +
    // 50,00 + 40,00 is 120,00; the shortage is 173,00 - 120,00 = 53,00.
    const QStringList esperado{QString(),
                               S("DATA: 10/03/2026 21:15:02"),
                               S("IMPRESSAO PARA SIMPLES CONFERENCIA"),
                               QString(),
                               S("FRENTISTA: ANA"),
                               S("COMBUSTIVEL          LITROS     TOTAL     "),
                               regua,
                               S("GASOLINA COMUM          25,00     148,00"),
                               regua,
                               S("TOTAL                   25,00     148,00"),
                               QString(),
                               S("PRODUTO            QTD        TOTAL     "),
                               regua,
                               S("OLEO MOTOR 1L            1,00      25,00"),
                               regua,
                               S("TOTAL PRODUTOS                     25,00"),
                               QString(),
                               S("[CAIXA FISICO]"),
                               S("DESCRICAO                  TOTAL        "),
                               regua,
                               S("SANGRIA FRENTISTA               30,00"),
                               S("VALE FROTA                      50,00"),
                               S("VISA                            40,00"),
                               regua,
                               S("TOTAL INFORMADO                120,00"),
                               S("TOTAL CALCULADO                173,00"),
                               S("=DIFERENCA FALTA                53,00"),
                               QString(),
                               QString(),
                               S("    --------------------------------"),
                               S("    ANA"),
                               QString(),
                               QString()};
    // The clock is passed in, which is what lets the DATA line be compared to the second.
    EXPECT_EQ(TExtratoFrentista(d->Conexoes().Conexao).Montar(caixa, 1, agora), esperado);
}

// The attendant's CPF and RG go under the name, each only when it holds
// more than blanks.
TEST_P(Frentista, AssinaturaComCpfERgDoCadastro)
{
    if (!store)
        return;
    turno();
    const struct {
        const char* cpf;
        const char* rg;
        QStringList assinatura;
    } casos[] = {
        {"123.456.789-09", "12.345.678-9", {S("    ANA"), S("    CPF: 123.456.789-09"), S("    RG: 12.345.678-9")}},
        {"123.456.789-09", nullptr, {S("    ANA"), S("    CPF: 123.456.789-09")}},
        {nullptr, "MG-12.345.678", {S("    ANA"), S("    RG: MG-12.345.678")}},
        {"   ", "", {S("    ANA")}},
    };
    for (const auto& c : casos) {
        // Both columns are written in each round, so nothing is left over from the case before. A
        // nullptr becomes an empty QVariant, which keeps the null case apart from the last one,
        // with blanks and an empty string.
        exec("update VENDEDOR set CPF = :c, RG = :r where ID = 1",
             {{S("c"), c.cpf ? QVariant(S(c.cpf)) : QVariant()}, {S("r"), c.rg ? QVariant(S(c.rg)) : QVariant()}});
        const QStringList l = TExtratoFrentista(d->Conexoes().Conexao).Montar(caixa, 1, QDateTime(QDate(2026, 3, 10), QTime(21, 0)));
        // The signature rule is indented and shorter than the 40-dash rulers, so indexOf cannot
        // stop at one of those. The assertion after it matters: with -1, mid(0) would hand back
        // the whole statement.
        const int i = l.indexOf(S("    --------------------------------"));
        ASSERT_GE(i, 0);
        // The two blank lines that close the statement follow the last signature line whether or
        // not the CPF and RG are there.
        const QStringList esperada = c.assinatura + QStringList{QString(), QString()};
        EXPECT_EQ(l.mid(i + 1), esperada) << (c.cpf ? c.cpf : "null");
    }
}

// No fuel sold: nothing to settle, so no products, no money handed in and
// no difference (not a "FALTA" for the shop goods), only the signature.
TEST_P(Frentista, SemCombustivelSoAListagemEAAssinatura)
{
    if (!store)
        return;
    turno();
    carlos();
    // Attendant 3 now has a product, a tender and a withdrawal in this till, so the short
    // statement expected below shows that they are left out and not that there was nothing to
    // list.
    const QStringList l
        = TExtratoFrentista(d->Conexoes().Conexao).Montar(caixa, 3, QDateTime(QDate(2026, 3, 10), QTime(21, 0)));
    const QString regua(40, u'-');
    // The two rulers in a row are the empty fuel listing: no product line between them and no
    // TOTAL line after them.
    const QStringList esperado{QString(),
                               S("DATA: 10/03/2026 21:00:00"),
                               S("IMPRESSAO PARA SIMPLES CONFERENCIA"),
                               QString(),
                               S("FRENTISTA: CARLOS"),
                               S("COMBUSTIVEL          LITROS     TOTAL     "),
                               regua,
                               regua,
                               QString(),
                               QString(),
                               S("    --------------------------------"),
                               S("    CARLOS"),
                               QString(),
                               QString()};
    EXPECT_EQ(l, esperado);

    // The screen: the statement of the operator's till, printed as edited.
    QStringList impresso;
    TServicosConsultaFrentista s;
    s.conexao = &d->Conexoes().Conexao;
    s.CaixaAberto = [this] { return caixa; };
    // The same moment that was given to Montar above; with another one the DATA line on the screen
    // would differ from l.
    s.Agora = [] { return QDateTime(QDate(2026, 3, 10), QTime(21, 0)); };
    // Keeps the lines in place of printing them. The list is captured by reference and is declared
    // before the form, so it outlives it.
    s.Imprimir = [&](const QStringList& linhas) { impresso = linhas; };
    TFormConsultaFrentista f(std::move(s));
    // The attendant is set before show(), because the statement is already expected in the list
    // right after it.
    f.vVendedor = 3;
    f.show();
    EXPECT_EQ(f.vLista->toPlainText().split(u'\n'), l);
    // Typed at the end of the statement, so it has to come back as the last printed line.
    f.vLista->appendPlainText(S("CONFERIDO <corte>"));
    f.btnOK->click();
    // Stops the test here if nothing was printed, since last() must not be called on an empty
    // list.
    ASSERT_FALSE(impresso.isEmpty());
    // The two checks work together: the line may not reach the printer with its tag as typed, yet
    // the plain text before the tag must be unchanged. The exact escaped form is left open.
    EXPECT_NE(impresso.last(), S("CONFERIDO <corte>"));
    EXPECT_TRUE(impresso.last().startsWith(S("CONFERIDO ")));
    f.close();
}

// Swaps the function that opens an exported PDF for one that only records the path, so the tests
// can tell whether the form asked for it and no viewer is started.
class RelFrentista : public Frentista {
protected:
    QStringList abertos;
    // AbrirArquivo belongs to the class and not to one form, so the value found at the start is
    // kept here to be put back for later tests.
    std::function<void(const QString&)> abrirOriginal;
    void SetUp() override
    {
        Frentista::SetUp();
        abrirOriginal = TfrmFiltroRelatorio::AbrirArquivo;
        // The lambda holds this test object, so it must not stay installed after TearDown.
        TfrmFiltroRelatorio::AbrirArquivo = [this](const QString& a) { abertos << a; };
    }
    void TearDown() override
    {
        TfrmFiltroRelatorio::AbrirArquivo = abrirOriginal;
        Frentista::TearDown();
    }
};

TEST_P(RelFrentista, SimplesEDetalhadoEmPDF)
{
    if (!store)
        return;
    turno();
    carlos();
    // Each export goes to the same path. With the old file gone, the text read below can only come
    // from this run.
    QFile::remove(TfrmFiltroRelatorio::ArquivoPDF());
    TFrmRelFrentistaProdutos f(d->Pecas());
    f.show();
    f.Data1->setDate(hoje);
    f.data2->setDate(hoje);
    ASSERT_EQ(f.ListaFrentista->count(), 3);

    // Nobody is ticked in the list at this point, and the report is expected to bring all three
    // attendants.
    f.btnExportar->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    // chkAbrirPDF has not been ticked yet, so the export must leave the file unopened.
    EXPECT_TRUE(abertos.isEmpty());
    const QString simples = textoPDF(TfrmFiltroRelatorio::ArquivoPDF());
    // Each row is quantity and then two amounts. ANA's total is 25 + 1 = 26,000 with 150 + 25 =
    // 175,00 and 148 + 25 = 173,00. The grand total adds BRUNO's 10,000 and CARLOS's 1,000 + 2,000
    // to reach 39,000, with 239,00 and 237,00.
    for (const char* trecho :
         {"Relatório de vendas por frentistas de", "FRENTISTA ANA", "GASOLINA COMUM 25,000 150,00 148,00",
          "OLEO MOTOR 1L 1,000 25,00 25,00", "TOTAIS POR FRENTISTA 26,000 175,00 173,00", "FRENTISTA BRUNO",
          "ETANOL HIDRATADO 10,000 40,00 40,00", "FRENTISTA CARLOS", "ADITIVO RADIADOR 1,000 12,00 12,00",
          "GASOLINA COMUM 2,000 12,00 12,00", "TOTAL GERAL 39,000 239,00 237,00"})
        EXPECT_TRUE(simples.contains(S(trecho))) << trecho << "\n" << simples.toStdString();

    // Only BRUNO, in detail, opened on request: his fueling line.
    for (int i = 0; i < f.ListaFrentista->count(); ++i)
        if (f.ListaFrentista->item(i)->text() == S("BRUNO"))
            f.ListaFrentista->item(i)->setCheckState(Qt::Checked);
    // The two settings stay on for the rest of the test, so the later exports are detailed too and
    // also ask for the file to be opened.
    f.opRelDetalhado->setChecked(true);
    f.chkAbrirPDF->setChecked(true);
    f.btnExportar->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    // Exactly one path: this export added it, and the first one added none.
    EXPECT_EQ(abertos, QStringList{TfrmFiltroRelatorio::ArquivoPDF()});
    const QString det = textoPDF(TfrmFiltroRelatorio::ArquivoPDF());
    // A detail row puts nozzle, date, time and unit price between the product and the figures:
    // 10,000 at 4,000 gives 40,00.
    EXPECT_TRUE(det.contains(S("ETANOL HIDRATADO 002 ") + hoje.toString(S("dd/MM/yyyy")) + S(" 08:02:00 4,000 10,000 40,00 40,00")))
        << det.toStdString();
    // Searches the whole text, letterhead included, so test data with these capital letters
    // anywhere on the page would make it fail.
    EXPECT_FALSE(det.contains(S("ANA")));
    EXPECT_TRUE(det.contains(S("TOTAL GERAL 10,000 40,00 40,00")));

    // CARLOS's shop item carries its coupon in the nozzle column.
    f.ListaFrentista->item(1)->setCheckState(Qt::Unchecked);
    // Sets the state of every row, ticked or not, so the earlier choice of BRUNO cannot stay in
    // the filter.
    for (int i = 0; i < f.ListaFrentista->count(); ++i)
        f.ListaFrentista->item(i)->setCheckState(f.ListaFrentista->item(i)->text() == S("CARLOS") ? Qt::Checked
                                                                                                    : Qt::Unchecked);
    f.btnExportar->click();
    // The 4 is the coupon number given in carlos(). The space after it keeps a longer number that
    // starts with 4 from matching.
    EXPECT_TRUE(textoPDF(TfrmFiltroRelatorio::ArquivoPDF()).contains(S("ADITIVO RADIADOR 4 ")));

    // A day without sales: said, not printed.
    QFile::remove(TfrmFiltroRelatorio::ArquivoPDF());
    // Both ends move back, to a period from 30 to 29 days ago, which holds none of the sales made
    // by turno() and carlos().
    f.Data1->setDate(hoje.addDays(-30));
    f.data2->setDate(hoje.addDays(-29));
    f.btnExportar->click();
    EXPECT_EQ(op.lastText(), S("Não existe informação para este relatório"));
    // Only means something because the file was removed just before: the refused export must not
    // create it.
    EXPECT_FALSE(QFile::exists(TfrmFiltroRelatorio::ArquivoPDF()));
    f.close();
}

// The time window joins each fueling's date with its time; half a window
// is ignored; a till number that is not a number is refused.
TEST_P(RelFrentista, JanelaDeHorarioECaixa)
{
    if (!store)
        return;
    turno();
    TFrmRelFrentistaProdutos f(d->Pecas());
    f.show();
    f.Data1->setDate(hoje);
    f.data2->setDate(hoje);
    f.opRelDetalhado->setChecked(true);
    // Counts the rows of the query left by the last export, so each case is judged by the data and
    // not by the PDF text.
    const auto linhas = [&] { return f.sqlRelatorio().recordCount(); };
    struct Caso {
        const char* hi;
        const char* hf;
        const char* caixa;
        // Without carlos() the day has four groups: ANA with gasoline and with oil, BRUNO with
        // ethanol, CARLOS with gasoline. The start time alone still gives 4, where the same start
        // with an end gives 2.
        int grupos; // summary rows
    } casos[] = {{"", "", "", 4},            {"08:02:00", "08:03:00", "", 2}, {"08:02:00", "", "", 4},
                 {"09:00:00", "23:00:00", "", 1}, {"", "", "9999", 0}};
    for (const Caso& c : casos) {
        op.messages.clear();
        f.EditHoraI->setText(S(c.hi));
        f.EditHoraF->setText(S(c.hf));
        f.EditCaixa->setText(S(c.caixa));
        f.btnExportar->click();
        EXPECT_EQ(linhas(), c.grupos) << c.hi << "-" << c.hf << " " << c.caixa;
    }
    // The refusal has to quote what was typed, so the operator sees which entry is wrong.
    f.EditCaixa->setText(S("12a"));
    f.btnExportar->click();
    EXPECT_TRUE(op.lastText().contains(S("12a"))) << op.lastText().toStdString();
    f.close();
}

// "Detalhado" over several pages: the letterhead and the title head every
// page, the footer counts the pages, and every fueling line is printed once
// across the page breaks.
TEST_P(RelFrentista, DetalhadoRepeteOTimbreEmCadaPagina)
{
    if (!store)
        return;
    if (QStandardPaths::findExecutable(S("pdftotext")).isEmpty())
        GTEST_SKIP() << "pdftotext não instalado: o texto do PDF não pode ser conferido";
    // Every field set here turns up in the letterhead strings checked on each page, some joined in
    // one line, such as "RUA DAS FLORES, 100 LOJA 2".
    exec("update CONTRIBUINTE set ENDERECO = 'RUA DAS FLORES', NUMERO = '100', COMPLEMENTO = 'LOJA 2', "
         "BAIRRO = 'CENTRO', CIDADE = 'CAMPINAS', UF = 'SP', CEP = '13010-000', FONE1 = '(19) 3232-0000', "
         "EMAIL = 'posto@trevo.com.br', IE = '244123456111' where ID = 1");
    // Opened again after the update, so that the loaded row carries the new address data.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
    const int total = 150;
    // turno() is not called here, so these are the fuelings the test counts on. Each has its own
    // litres, from 101 to 250, and the litres printed on a line therefore identify the fueling.
    for (int n = 1; n <= total; ++n)
        abastecimento(n, "001", 100 + n, 6, 1000, 1000 + n, "C-ANA");

    QFile::remove(TfrmFiltroRelatorio::ArquivoPDF());
    TFrmRelFrentistaProdutos f(d->Pecas());
    f.show();
    f.Data1->setDate(hoje);
    f.data2->setDate(hoje);
    f.opRelDetalhado->setChecked(true);
    f.btnExportar->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    QProcess p;
    p.start(S("pdftotext"), {S("-layout"), TfrmFiltroRelatorio::ArquivoPDF(), S("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    // pdftotext ends each page with a form feed, so the split leaves an empty piece at the end.
    // The loop below drops it; otherwise the page count would be one too high for "Página 1 de N".
    QStringList paginas = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
    while (!paginas.isEmpty() && paginas.last().trimmed().isEmpty())
        paginas.removeLast();
    // Three pages at least, so that there is a page that is neither the first nor the last.
    ASSERT_GE(paginas.size(), 3);
    const char* timbre[] = {"TREVO COMBUSTIVEIS LTDA", "RUA DAS FLORES, 100 LOJA 2", "CENTRO CAMPINAS - SP 13010-000",
                            "CNPJ: 12.345.678/0001-90 Insc. 244123456111",
                            "Fone: (19) 3232-0000 Email: posto@trevo.com.br",
                            "Relatório de vendas por frentistas de"};
    // Matches nozzle, date, time and the price 6,000, and captures the whole litres that follow.
    static const QRegularExpression linha(S("GASOLINA COMUM 001 \\S+ \\S+ 6,000 (\\d+),000 "));
    QList<int> litros;
    for (int i = 0; i < paginas.size(); ++i) {
        const QString t = paginas.at(i).simplified();
        // Exactly once on each page: a missing heading fails, and so does one printed twice.
        for (const char* trecho : timbre)
            EXPECT_EQ(t.count(S(trecho)), 1) << "página " << i + 1 << ": " << trecho;
        // Also fails on a page without a fueling line, because indexOf then gives -1 for the
        // product.
        EXPECT_LT(t.indexOf(S("Relatório de vendas")), t.indexOf(S("GASOLINA COMUM"))) << "página " << i + 1;
        EXPECT_TRUE(t.contains(S("Página %1 de %2").arg(i + 1).arg(paginas.size()))) << "página " << i + 1;
        for (auto it = linha.globalMatch(t); it.hasNext();)
            litros << it.next().captured(1).toInt();
    }
    // Sorted because the order of the lines is not what is tested. A line lost at a page break
    // leaves a gap in 101 to 250, and one printed twice leaves a repeated number.
    std::sort(litros.begin(), litros.end());
    QList<int> esperados;
    for (int n = 1; n <= total; ++n)
        esperados << 100 + n;
    EXPECT_EQ(litros, esperados);
    f.close();
}

KV_INSTANTIATE_STORE_TEST(Frentista);
// Parameterized tests run only for a suite that is instantiated by name, so the derived fixture
// needs its own line.
KV_INSTANTIATE_STORE_TEST(RelFrentista);
