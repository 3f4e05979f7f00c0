/*
 * Checks how TKvIBPTax reads the semicolon-separated tax table into records, searches and exports
 * them, and queries the web service through an HTTP stub. A table can come from a file, from a
 * list of lines in memory or, with an empty path, from URLDownload; Procurar and Exportar throw
 * until one has been opened. The expected row numbers in the import and search tests rest on the
 * same sample file, so a row added or moved there shifts both. Many error texts are compared word
 * for word, so rewording a message breaks a test.
 */
#include "services/KvIBPTax.h"

#include "sim/httpstub/HttpStub.h"
#include "support_httpstub_print.h"
#include "support/TestStation.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kData = QStringLiteral(KV_TEST_DATA_DIR "/ibpt/");

QByteArray ansi(const QString& s)
{
    return kvhttp::StringToAnsi(s);
}

struct Erro {
    QString linha, erro;
};

} // namespace

TEST(KvIBPTax, ImportsTheTableAndReportsBadLines)
{
    kvtest::TestStation st;
    st.write("IBPT/TabelaIBPTaxSP.csv", [] {
        QFile f(kData + "TabelaIBPTaxSP.csv");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());

    TKvIBPTax ibpt;
    std::vector<Erro> erros;
    // Set before the table is opened, because bad lines are reported during the import. They do
    // not stop it: AbrirTabela still returns true.
    ibpt.OnErroImportacao = [&](const QString& l, const QString& e) { erros.push_back({l, e}); };
    ASSERT_TRUE(ibpt.AbrirTabela(TKvIBPTax::ArquivoTabela("SP")));

    // Table data come from the first data line.
    EXPECT_EQ(ibpt.VigenciaInicio(), QDate(2026, 7, 1));
    EXPECT_EQ(ibpt.VigenciaFim(), QDate(2026, 12, 31));
    EXPECT_EQ(ibpt.ChaveArquivo(), "A1B2C3");
    EXPECT_EQ(ibpt.VersaoArquivo(), "26.1.C");
    EXPECT_EQ(ibpt.Fonte, "IBPT/empresometro.com.br");

    // The rows after the empty line are read too.
    const auto& it = ibpt.Itens();
    ASSERT_EQ(it.Count(), 6);
    QStringList codigos;
    for (int i = 0; i < it.Count(); ++i)
        codigos << it[i]->NCM;
    // Codes are kept as written, with inner spaces and points, and 02011000 stands twice because
    // its rows differ in the exception.
    EXPECT_EQ(codigos, (QStringList{"01012100", "02011000", "02011000", "0302 11 00", "01.02", "0107"}));

    EXPECT_EQ(it[0]->Descricao, "Cavalos reprodutores, de raça pura");
    EXPECT_DOUBLE_EQ(it[0]->FederalNacional, 13.45);
    EXPECT_DOUBLE_EQ(it[0]->FederalImportado, 15.45);
    EXPECT_DOUBLE_EQ(it[0]->Estadual, 18.0);
    EXPECT_EQ(it[1]->Descricao, "Carcaças e meias-carcaças; de bovino") << "';' inside quotes";
    EXPECT_EQ(it[1]->Excecao, "01");
    EXPECT_DOUBLE_EQ(it[1]->FederalNacional, 4.2);
    EXPECT_DOUBLE_EQ(it[2]->FederalNacional, 4.2) << "comma and point read alike";
    EXPECT_DOUBLE_EQ(it[2]->FederalImportado, 0.0) << "blank rate";
    EXPECT_DOUBLE_EQ(it[2]->Municipal, 1000.5) << "all separators but the last dropped";
    EXPECT_EQ(it[3]->Descricao, "Trutas Ex frescas") << "\"Ex\" repaired";
    EXPECT_EQ(it[4]->Descricao, "Serviço de \"limpeza\"");
    EXPECT_EQ(it[4]->Tabela, tabNBS);
    EXPECT_EQ(it[5]->Tabela, tabLST);

    ASSERT_EQ(erros.size(), 4u);
    EXPECT_EQ(erros[0].erro, "Linha 6: Registro inválido, quantidade de colunas \"12\" diferente do esperado \"13\"!");
    // The handler gets the raw line. Its eleven semicolons make 12 columns, one short of the 13
    // required.
    EXPECT_EQ(erros[0].linha, "1234;;0;doze campos;1;2;3;4;;;;");
    EXPECT_TRUE(erros[1].erro.startsWith("Linha 8: ")) << "numbered as the file line: " << erros[1].erro.toStdString();
    EXPECT_TRUE(erros[1].erro.contains("'X'"));
    EXPECT_EQ(erros[2].erro, "Linha 8: Registro inválido, registro em branco!");
    EXPECT_EQ(erros[3].erro, "Linha 9: Registro inválido, quantidade de colunas \"1\" diferente do esperado \"13\"!");
}

TEST(KvIBPTax, HeaderOnlyMissingFileAndEmptyInput)
{
    TKvIBPTax ibpt;
    // A table with a header and no rows returns false and does not count as opened, which is why
    // the first two cases below still throw on this component.
    EXPECT_FALSE(ibpt.AbrirTabela(kData + "TabelaIBPTaxMG.csv"));
    EXPECT_EQ(ibpt.Itens().Count(), 0);
    EXPECT_EQ(ibpt.ChaveArquivo(), "");
    EXPECT_EQ(ibpt.VersaoArquivo(), "");

    const struct {
        std::function<void()> call;
        QString message;
    } cases[] = {
        {[&] { ibpt.Procurar("1", "", tabNCM); }, "Tabela de itens ainda não foi aberta!"},
        {[&] { ibpt.Exportar("/tmp/nada.txt", exTXT); }, "Tabela de itens ainda não foi aberta!"},
        {[&] { ibpt.AbrirTabela(kData + "naoexiste.csv"); },
         "Arquivo informado \"" + kData + "naoexiste.csv\" não encontrando!"},
        {[&] {
             // A fresh component has no URLDownload, and an empty path means downloading from
             // there. AbrirTabela and DownloadTabela each word the missing address in their own
             // way.
             TKvIBPTax vazio;
             vazio.AbrirTabela(QString());
         },
         "URL para download da tabela IBPT não foi informada!"},
        {[&] {
             TKvIBPTax vazio;
             vazio.DownloadTabela();
         },
         "URL do arquivo .csv não foi informado em \"URLDownload!\""},
        {[&] {
             QStringList nada;
             ibpt.AbrirTabela(&nada);
         },
         "Arquivo de itens não foi baixado!"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.message.toStdString();
        } catch (const EKvException& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(KvIBPTax, Procurar)
{
    TKvIBPTax ibpt;
    ASSERT_TRUE(ibpt.AbrirTabela(kData + "TabelaIBPTaxSP.csv"));

    // row is the index in Itens() of the record expected. The exception has to match even when
    // blank: 02011000 with "01" gives row 1, with "" row 2 and with "02" none. Blanks around the
    // code are ignored, and 01.02 is found under tabNBS but not under tabNCM.
    const struct {
        QString codigo, ex;
        TKvIBPTaxTabela tab;
        bool parcial;
        int row;  // -1: none
    } cases[] = {
        {"02011000", "01", tabNCM, false, 1},
        {" 02011000 ", "", tabNCM, false, 2},
        {"02011000", "02", tabNCM, false, -1},
        {"21", "", tabNCM, true, 0},  // inside the code, not at its start
        {"21", "", tabNCM, false, -1},
        {"01.02", "", tabNCM, false, -1},
        {"01.02", "", tabNBS, false, 4},
        {"0107", "", tabLST, false, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codigo.toStdString() + "/" + c.ex.toStdString());
        const TKvIBPTaxRegistro* r = ibpt.Procurar(c.codigo, c.ex, c.tab, c.parcial);
        // Pointers are compared: Procurar returns the table's own record and no copy of it.
        EXPECT_EQ(r, c.row < 0 ? nullptr : ibpt.Itens()[c.row]);
    }

    // This form has no table or exception to filter by and writes its results into the arguments.
    // The starting values match no real row, so a value written by a failed search can be noticed.
    QString ex = "?", desc = "?";
    int tab = -1;
    double a = -1, b = -1, e = -1, m = -1;
    EXPECT_FALSE(ibpt.Procurar("999", ex, desc, tab, a, b, e, m));
    EXPECT_EQ(desc, "?") << "left unchanged";
    ASSERT_TRUE(ibpt.Procurar("02011000", ex, desc, tab, a, b, e, m));
    EXPECT_EQ(ex, "01") << "first in table order, whatever the exception";
    EXPECT_EQ(tab, 0);
    EXPECT_DOUBLE_EQ(a, 4.2);
    EXPECT_DOUBLE_EQ(b, 6.1);
    EXPECT_DOUBLE_EQ(e, 12);
    EXPECT_DOUBLE_EQ(m, 0);
}

TEST(KvIBPTax, Exports)
{
    kvtest::TestStation st;
    TKvIBPTax ibpt;
    // The list stands for a file's lines: "cab" is the header and gives no record. The rows mix
    // decimal comma and point, doubled quotes and characters that XML has to escape.
    const QStringList tabela{
        "cab",
        "02011000;01;0;\"Carne <boa> & \"\"barata\"\"\";4,2;0;12,5;0;;;;;",
        "0107;;2;Item;13.45;1;0;0;;;;;",
    };
    ASSERT_TRUE(ibpt.AbrirTabela(&tabela));

    ibpt.Exportar(st.file("t.txt"), exTXT);
    const QByteArray txt = st.read("t.txt");
    // Fixed columns: code in 10, exception in 2, table in 1, then four rates of four digits with
    // two implied decimals. 4,2 becomes 0420 and 12,5 becomes 1250, which puts the description at
    // 10 + 2 + 1 + 16 = 29.
    EXPECT_EQ(txt.left(30), "02011000  0100420000012500000C");
    EXPECT_EQ(txt.mid(29, 400).trimmed(), ansi("Carne <boa> & \"barata\""));
    // The description is padded to 400, and the last byte is the CR that splitting at LF leaves
    // behind.
    EXPECT_EQ(txt.split('\n').value(0).size(), 29 + 400 + 1);
    EXPECT_EQ(txt.split('\n').value(1).left(30), "0107        21345010000000000I");

    ibpt.Exportar(st.file("t.csv"), exCSV);
    EXPECT_EQ(st.read("t.csv"), "\"02011000\";\"01\";\"0\";\"4.2\";\"0\";\"12.5\";\"0\";\"Carne <boa> & \"barata\"\";\r\n"
                                "\"0107\";\"\";\"2\";\"13.45\";\"1\";\"0\";\"0\";\"Item\";\r\n");

    // Unlike exCSV, this format puts no separator after the description.
    ibpt.Exportar(st.file("t.dsv"), exDSV);
    EXPECT_EQ(st.read("t.dsv").split('\r').value(0), "\"02011000\",\"01\",\"0\",\"4.2\",\"0\",\"12.5\",\"0\",\"Carne <boa> & \"barata\"\"");

    // Here the caller chooses the separator, and false leaves out the quotes. Splitting at CR
    // leaves the LF of the first row at the start of the second.
    ibpt.Exportar(st.file("t.psv"), "|", false);
    EXPECT_EQ(st.read("t.psv").split('\r').value(1), "\n0107||2|13.45|1|0|0|Item|");

    ibpt.Exportar(st.file("t.xml"), exXML);
    EXPECT_EQ(st.read("t.xml"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><IBPTax><imposto><ncm>02011000</ncm><ex>01</ex>"
              "<tabela>0</tabela><aliqFedNac>4.2</aliqFedNac><aliqFedImp>0</aliqFedImp><aliqEst>12.5</aliqEst>"
              "<aliqMun>0</aliqMun><descricao>Carne &lt;boa&gt; &amp; &quot;barata&quot;</descricao></imposto>"
              "<imposto><ncm>0107</ncm><ex></ex><tabela>2</tabela><aliqFedNac>13.45</aliqFedNac><aliqFedImp>1"
              "</aliqFedImp><aliqEst>0</aliqEst><aliqMun>0</aliqMun><descricao>Item</descricao></imposto>"
              "</IBPTax>\r\n");

    ibpt.Exportar(st.file("t.html"), exHTML);
    const QString html = kvhttp::AnsiToString(st.read("t.html"));
    EXPECT_TRUE(html.contains("<title>Tabela Imposto no Cupom</title>"));
    EXPECT_TRUE(html.contains("<th>Exceção</th>"));
    EXPECT_TRUE(html.contains("<td>4,2</td>")) << "Brazilian decimal separator";
    EXPECT_TRUE(html.endsWith("</html>\r\n\r\n"));
}

TEST(KvIBPTax, DownloadAndWebApi)
{
    kvsim::HttpStub stub;
    stub.answer("/tabela.csv", 200, "cab\r\n1;;0;Um;1;2;3;4;01/01/2026;;K;V;F\r\n2;;0;Dois;1;2;3;4;;;;;\r\n");
    stub.answer("/api/v1/produtos", 200,
                "{\"Codigo\":\"02011000\",\"UF\":\"SP\",\"EX\":1,\"Descricao\":\"Carne: bovina\",\"Nacional\":4.2,"
                "\"Estadual\":12,\"Municipal\":0,\"Importado\":6.1,\"VigenciaInicio\":\"01/07/2026\","
                "\"VigenciaFim\":\"31/12/2026\",\"Chave\":\"K1\",\"Versao\":\"26.1\",\"Fonte\":\"IBPT\","
                "\"Valor\":10.5,\"ValorTributoNacional\":0.44105,\"ValorTributoEstadual\":1.26,"
                "\"ValorTributoMunicipal\":0,\"ValorTributoImportado\":0.6405}",
                "application/json");
    stub.answer("/api/v1/servicos", 403, "token inválido");
    stub.start();

    TKvIBPTax ibpt;
    // With an empty path the table is fetched from this address, but only if none is open yet;
    // hence the second call makes no request.
    ibpt.URLDownload = stub.url("/tabela.csv");
    EXPECT_TRUE(ibpt.AbrirTabela(QString()));
    EXPECT_EQ(ibpt.Itens().Count(), 2);
    EXPECT_EQ(ibpt.ChaveArquivo(), "K");
    stub.clearRequests();
    EXPECT_TRUE(ibpt.AbrirTabela(QString()));
    EXPECT_EQ(stub.count(), 0u) << "already opened: not downloaded again";

    ibpt.URLAPI = stub.url();
    // Each row spoils one argument and leaves the others valid, so that just the check named in
    // its message can fail. The CNPJ ending in 80 differs from the valid one only in its last
    // check digit.
    const struct {
        QString token, cnpj, ncm, uf;
        int ex;
        QString message;
    } checks[] = {
        {"", "11.222.333/0001-81", "1", "SP", 0, "Token não foi configurado no componente KvIBPTax."},
        {"t", " ", "1", "SP", 0, "CNPJ não foi configurado no componente KvIBPTax."},
        {"t", "11.222.333/0001-80", "1", "SP", 0, "CNPJ configurado é inválido."},
        {"t", "11.222.333/0001-81", "", "SP", 0, "NCM não foi informado."},
        {"t", "11.222.333/0001-81", "1", "", 0, "UF não foi informado."},
        {"t", "11.222.333/0001-81", "1", "SP", -1, "Informe 0 quando não houver exceção ou o código da exceção."},
    };
    for (const auto& c : checks) {
        ibpt.Token = c.token;
        ibpt.CNPJEmpresa = c.cnpj;
        try {
            ibpt.API_ConsultarProduto(c.ncm, c.uf, c.ex, "", "", "", 0, "");
            ADD_FAILURE() << c.message.toStdString();
        } catch (const EKvIBPTax& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    EXPECT_EQ(stub.count(), 0u) << "nothing is asked before the checks pass";

    ibpt.Token = "segredo/123";
    ibpt.CNPJEmpresa = "11.222.333/0001-81";
    const TKvIBPTaxProdutoDTO p =
        ibpt.API_ConsultarProduto("02011000", "SP", 1, "A 7", "Carne moída", "KG", 10.5, "789");
    // The text is escaped from its ANSI bytes, so "í" is %ED and not the %C3%AD of UTF-8. The CNPJ
    // goes out as digits only, and codigoInterno comes last although it is the fourth argument.
    EXPECT_EQ(QString::fromStdString(stub.last().target),
              "/api/v1/produtos?token=segredo%2F123&cnpj=11222333000181&codigo=02011000&uf=SP&ex=1"
              "&descricao=Carne%20mo%EDda&unidadeMedida=KG&valor=10.5&gtin=789&codigoInterno=A%207");
    EXPECT_EQ(p.Codigo, "02011000");
    EXPECT_EQ(p.EX, 1);
    EXPECT_EQ(p.Descricao, "Carne= bovina") << "every ':' becomes '='; the value keeps what follows the first";
    EXPECT_DOUBLE_EQ(p.Nacional, 4.2);
    EXPECT_DOUBLE_EQ(p.Importado, 6.1);
    EXPECT_EQ(p.VigenciaFim, QDate(2026, 12, 31));
    EXPECT_EQ(p.Chave, "K1");
    EXPECT_DOUBLE_EQ(p.Valor, 10.5);
    EXPECT_DOUBLE_EQ(p.ValorTributoNacional, 0.4411) << "four decimals, to the nearest";
    EXPECT_DOUBLE_EQ(p.ValorTributoImportado, 0.6405);

    try {
        ibpt.API_ConsultarServico("0107", "SP", "Corte", "UN", 1);
        ADD_FAILURE();
    } catch (const EKvHTTPError& e) {
        EXPECT_TRUE(e.Message().startsWith("Erro HTTP: 403"));
        EXPECT_FALSE(e.Message().contains("segredo")) << "the token never shows in the error text";
        // The request address holds the token as segredo%2F123, so hiding only its plain text
        // would leave this tail in the message.
        EXPECT_FALSE(e.Message().contains("%2F123"));
    }
}

TEST(KvIBPTax, RatesReadWithEitherSeparator)
{
    // The last comma or point is the decimal one and earlier ones are dropped, so 1.000,5 and
    // 1,000.5 both read as 1000.5. Text that is not a number as a whole gives 0 and no error: 4,2%
    // is 0, not 4.2.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"4,2", 4.2},     {"4.2", 4.2},   {" 7 ", 7},      {"1.000,5", 1000.5}, {"1,000.5", 1000.5},
        {"-1,5", -1.5},   {"+3", 3},      {"", 0},         {"   ", 0},          {"abc", 0},
        {"4,2%", 0},      {"1e2", 100},   {"½", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(TKvIBPTax::LerNumero(QString::fromUtf8(c.text)), c.value) << c.text;
}
