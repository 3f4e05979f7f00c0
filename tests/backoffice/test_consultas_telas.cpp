// The lookup screens driven by their widgets: the bar code change (F2) and
// its checks, the non-fiscal sale reprint and cancellation, the medicine
// quote and the shortages.
#include "backoffice/GradeConsulta.h"
#include "backoffice/uFormConsultaCliente.h"
#include "backoffice/uFormConsultaMedicamentos.h"
#include "backoffice/uFormConsultaVendaNF.h"
#include "backoffice/uformconsultapreco.h"
#include "core/Permissoes.h"
#include "db/DemoStore.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "platform/Timer.h"
#include "sale/ImpressoraVenda.h"
#include "support/FakeClock.h"
#include "support/Golden.h"
#include "support/GridCells.h"
#include "support/LojaFixture.h"

#include <QCheckBox>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QImage>
#include <QSqlField>
#include <QSqlRecord>
#include <optional>

namespace {
// The text a lookup grid shows in a cell.
QString texto(const QTableView* grade, int linha, int coluna)
{
    return grade->model()->index(linha, coluna).data().toString();
}

// A file that cannot be opened reads as an empty string, so a negative check on the content also
// passes when the file is missing; pair it with a positive one. There is no Text flag, so the
// bytes keep their "\r\n" on any platform, which the check on the end of the receipt relies on.
QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Compares with tests/backoffice/data/<nome>; KV_ATUALIZAR_GOLDEN=1 rewrites it.
void compararGolden(const QStringList& linhas, const char* nome)
{
    // The closing newline is added here because join puts one only between lines, so the golden
    // files must end in one.
    const QString obtido = linhas.join(u'\n') + u'\n';
    const QString caminho = QStringLiteral(KV_TEST_DATA_DIR "/") + QLatin1String(nome);
    kvtest::compararGolden(obtido, caminho);
}
} // namespace

// ---- price lookup: F2 ----------------------------------------------------------------

class ConsultaPrecoTela : public LojaFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the inserts below run on the store it sets up.
        LojaFixture::SetUp();
        exec(S("insert into PRODUTOS (ID, DESCRICAO, EAN, VALOR_VENDA, ESTOQUE) values (10, 'ARROZ 5KG', '1', 20, 3)"));
        exec(S("insert into PRODUTOS (ID, DESCRICAO, EAN, VALOR_VENDA, ESTOQUE) values (11, 'FEIJAO 1KG', '2', 8, 4)"));
    }
    QString ean(int id) { return scalar(S("select EAN from PRODUTOS where ID = :i"), {{S("i"), id}}).toString(); }
};

TEST_F(ConsultaPrecoTela, BarCodeChangeNeedsThePermissionAndAValidCode)
{
    // The twelve digits get their EAN-13 check digit. Weighted 1 and 3 in turn they add up to 47,
    // so the digit is 3 and the code 7891000100103.
    const QString valido = kv::storedb::completeEan13(S("789100010010"));
    QString errado = valido;
    // Moving the check digit on by one, with 9 wrapping to 0, gives a code that is still thirteen
    // digits and wrong only in its last: 7891000100104.
    errado[12] = QChar(u'0' + (errado[12].digitValue() + 1) % 10);
    // Only the manager's profile is granted the function here. The cashier is refused without it,
    // and the administrator in the last case gets through with no grant written by this test.
    permissao(kPerfilGerente, TFormconsultapreco::kFuncaoAlterarEan, "S");
    const struct {
        int perfil;
        // An absent value is a dismissed prompt, which ends with no message, while an empty string
        // is a blank entry that was confirmed and is rejected as invalid.
        std::optional<QString> digitado;
        const char* mensagem; // part of the message shown; "" for none
        QString eanFinal;
    } casos[] = {
        {kPerfilCaixa, valido, "sem permissão", S("1")},
        {kPerfilGerente, errado, "inválido", S("1")},
        {kPerfilGerente, S("ABC"), "inválido", S("1")},
        {kPerfilGerente, S(""), "inválido", S("1")},
        {kPerfilGerente, std::nullopt, "", S("1")}, // cancelled
        {kPerfilGerente, valido, "", valido},
        {kPerfilAdmin, S(" ") + errado.left(12) + valido.right(1), "", valido},
    };
    // The last case joins a leading space to the twelve good digits and the right check digit, so
    // it passes only if the typed text is trimmed before it is checked and stored.
    for (const auto& c : casos) {
        // An accepted case leaves the new code behind, so product 10 goes back to '1' before each
        // window is built and lists it.
        exec(S("update PRODUTOS set EAN = '1' where ID = 10"));
        TPermissoes permissoes(d->Conexoes().Conexao);
        TFormconsultapreco f(d->Conexoes().Conexao, 1, permissoes, c.perfil);
        f.show();
        ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 2);
        EXPECT_EQ(texto(f.GridPesquisa, 0, 2), S("ARROZ 5KG"));
        op.messages.clear();
        op.prompts.clear();
        // The answer has to be queued before the key press, because F2 asks for the code and deals
        // with it before tecla returns.
        op.inputs.push_back(c.digitado);
        tecla(&f, Qt::Key_F2);
        const QString msg = op.messages.empty() ? QString() : op.messages.back().text;
        if (*c.mensagem)
            EXPECT_TRUE(msg.contains(QString::fromUtf8(c.mensagem))) << msg.toStdString();
        else
            EXPECT_TRUE(msg.isEmpty()) << msg.toStdString();
        EXPECT_EQ(ean(10), c.eanFinal) << c.perfil;
        // Product 11 is the control: a change that forgot to limit itself to the selected product
        // would show up here.
        EXPECT_EQ(ean(11), S("2"));
        // A case refused before the prompt leaves its answer unread, and the next case would then
        // take that one instead of its own.
        op.inputs.clear();
    }
}

TEST_F(ConsultaPrecoTela, SearchesByBarCodeCodeAndDescription)
{
    TPermissoes permissoes(d->Conexoes().Conexao);
    TFormconsultapreco f(d->Conexoes().Conexao, 1, permissoes, kPerfilAdmin);
    f.show();
    // It opens ready for the scanner.
    EXPECT_EQ(f.focusWidget(), f.Edit1);
    f.Edit1->setText(S("11"));
    // The bar code box is searched by calling its handler, while for the description box further
    // down setting the text is enough to filter again.
    f.Edit1KeyPitress(); // no bar code begins with 11: product 11
    ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 1);
    EXPECT_EQ(texto(f.GridPesquisa, 0, 0), S("11"));
    EXPECT_EQ(f.findChild<QLabel*>(S("LabelPreco"))->text(), S("8,00"));
    f.Edit1->clear();
    // An empty box lifts the filter, so both products are back before the description search
    // starts.
    f.Edit1KeyPitress();
    EXPECT_EQ(kv::consulta::Linhas(f.GridPesquisa), 2);
    // "JAO" sits inside FEIJAO, so this finds a row only if the description is matched anywhere
    // and not just from its start.
    f.Edit2->setText(S("JAO"));
    ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 1);
    EXPECT_EQ(texto(f.GridPesquisa, 0, 2), S("FEIJAO 1KG"));
    f.OcultarEstoque(true);
    // isHidden tells whether the label itself was hidden, whatever the state of its window, so it
    // is a firmer check here than isVisible.
    EXPECT_TRUE(f.findChild<QLabel*>(S("LabelEstoque"))->isHidden());
}

// ---- empty grids -------------------------------------------------------------------------

// An empty lookup grid paints its "no rows" text; once a row is there the
// text is gone.
TEST(GradeConsulta, EmptyGridPaintsItsTextAndAFilledOneDoesNot)
{
    const std::vector<kv::consulta::Coluna> colunas{{S("NOME"), S("Nome"), {}}};
    QWidget pai;
    pai.resize(300, 200);
    QTableView* g = kv::consulta::CriarGrade(&pai, S("Grade"), colunas);
    g->resize(300, 200);
    pai.show();
    // Both the parent and the grid have a fixed size, so two grabs can be compared pixel by pixel
    // and differ only in what was painted.
    const auto imagem = [&] { return g->viewport()->grab().toImage(); };
    // This is the reference picture: an empty grid before any text is set. The text counts as
    // painted if a later picture differs from it.
    const QImage semTexto = imagem();
    kv::consulta::TextoSemRegistros(g, S("<Sem Registros>"));
    EXPECT_EQ(kv::consulta::TextoSemRegistros(g), S("<Sem Registros>"));
    EXPECT_NE(imagem(), semTexto);

    // The record is built by hand, without a query. Its field name has to match the NOME of the
    // column, which is how the grid finds the value.
    QSqlRecord r;
    r.append(QSqlField(S("NOME"), QMetaType(QMetaType::QString)));
    r.setValue(0, S("ANA"));
    kv::consulta::PreencherGrade(g, colunas, {r});
    const QImage comLinhaETexto = imagem();
    // The text was still set when the last picture was taken. Removing it must change nothing,
    // which proves that it was not being painted over or behind the row.
    kv::consulta::TextoSemRegistros(g, {});
    EXPECT_EQ(imagem(), comLinhaETexto);
}

// The lookups with nothing to list: the sales, customer and price grids
// carry their texts ("Registos" in the price lookup, as it always read).
TEST_F(LojaFixture, EmptyLookupGridsSayThereAreNoRows)
{
    TPermissoes permissoes(d->Conexoes().Conexao);
    TFormconsultapreco preco(d->Conexoes().Conexao, 1, permissoes, kPerfilAdmin);
    TFormConsultaCliente cliente(d->Conexoes().Conexao, 1);
    // Till, server time and printer are left unset, since the screen is only opened and listed
    // here.
    TServicosVendaNF s;
    s.Loja = &d->Conexoes().Conexao;
    s.Serie = S("EST-1");
    s.Pasta = st.path();
    s.Perfil = kPerfilAdmin;
    TFormConsultaVendaNF vendas(s);
    const struct {
        QWidget* tela;
        QTableView* grade;
        const char* texto;
    } casos[] = {{&preco, preco.GridPesquisa, "<Sem Registos>"},
                 {&cliente, cliente.GridPesquisa, "<Sem Registros>"},
                 {&vendas, vendas.GridAb, "<Sem Registros>"}};
    for (const auto& c : casos) {
        c.tela->show();
        EXPECT_EQ(kv::consulta::Linhas(c.grade), 0) << c.grade->objectName().toStdString();
        EXPECT_EQ(kv::consulta::TextoSemRegistros(c.grade), S(c.texto)) << c.grade->objectName().toStdString();
        c.tela->close();
    }
}

// ---- customer lookup ---------------------------------------------------------------------

TEST_F(LojaFixture, CustomerLookupFiltersBalanceAndPriceTable)
{
    exec(S("insert into TABELA_PRECO (ID, DESCRICAO) values (1, 'FROTA')"));
    // The two products differ in TIPO so that the price list has something to leave out: the '2'
    // is listed as a fuel and the '0' is not.
    exec(S("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (20, 'GASOLINA', '2')"));
    exec(S("insert into PRODUTOS (ID, DESCRICAO, TIPO) values (21, 'ARROZ', '0')"));
    exec(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR) values (1, 20, 5.75)"));
    exec(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR) values (1, 21, 9)"));
    exec(S("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD, LIMITE, TABELA) values "
           "(1, 'ANA FROTAS', '12345678901', 1, 1000, 1)"));
    // Price table 9 has no row in TABELA_PRECO, which makes this the customer whose table does not
    // exist.
    exec(S("insert into CLIENTES (ID, RAZAOSOCIAL, CPF_CNPJ, TIPO_CAD, TABELA) values (2, 'BRUNO', '98700000000', 1, 9)"));
    exec(S("insert into TNOTADUPLICATA (HANDLE, FK_CLIENTE, SALDO) values (1, 1, 250)"));
    TFormConsultaCliente f(d->Conexoes().Conexao, 1);
    f.show();
    ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 2);
    // The available balance is the limit less what is still owed on the notes: 1000 - 250 = 750.
    EXPECT_EQ(f.LabelSaldoDisp->text(), S("750,00"));
    EXPECT_EQ(f.LabelNomeTabela->text(), S("TABELA: FROTA"));
    EXPECT_FALSE(f.btnPreco->isHidden());
    // "Carregar": the fuel prices of the table only.
    op.buttons = {0};
    f.btnPreco->click();
    EXPECT_FALSE(f.cxGrid1->isHidden());
    // The table holds two prices, 5.75 for the fuel and 9 for the rice, and only the first may be
    // loaded.
    ASSERT_EQ(kv::consulta::Linhas(f.cxGrid1), 1);
    EXPECT_EQ(texto(f.cxGrid1, 0, 1), S("5,75"));
    // A table that does not exist: no label, no "$".
    f.Edit1->setText(S("987"));
    // The filter leaves only BRUNO, so the selection moves to him and both the button and the
    // prices loaded for the former customer have to go.
    ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 1);
    EXPECT_TRUE(f.btnPreco->isHidden());
    EXPECT_TRUE(f.cxGrid1->isHidden());
    // The name filter replaces the document one.
    f.Edit2->setText(S("FROTA"));
    // No customer has both a document with 987 and FROTA in the name, so a row here means that the
    // document filter was dropped and not combined.
    ASSERT_EQ(kv::consulta::Linhas(f.GridPesquisa), 1);
    EXPECT_EQ(texto(f.GridPesquisa, 0, 0), S("1"));
}

// ---- non-fiscal sales ------------------------------------------------------------------

class VendaNaoFiscalTela : public LojaFixture {
protected:
    // This clock stands at 15:00:00 and HoraServidor below answers 15:30:05. The difference lets a
    // test tell which of the two a printed time came from.
    kvtest::FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(15, 0))};
    TImpressoraVenda imp;
    QByteArray enviado;
    TServicosVendaNF s;
    // The service's lambda reads this field on each call, so a test changes the open till just by
    // assigning to it.
    int caixa = 3;

    void SetUp() override
    {
        LojaFixture::SetUp();
        st.write(S("ConfigGeral.ini"), "[PDV]\nIMPMODELO=12\nTIPOIMP=2\n");
        imp.ConfigurarImpressora(st.path(), 0, {});
        // The port is changed while the printer is closed and takes effect when it opens again, so
        // the output goes to a file in the test folder and not to a device.
        imp.KvPosPrinter1.Desativar();
        imp.KvPosPrinter1.setPorta(st.file(S("saida.txt")));
        imp.KvPosPrinter1.Ativar();
        // Everything sent to the printer is also gathered here, so a test can check what was
        // printed apart from the text file the screen saves.
        imp.KvPosPrinter1.OnEnviarStringDevice = [this](const QByteArray& b, bool&) { enviado += b; };
        op.messages.clear(); // the file port's notice
        s.Loja = &d->Conexoes().Conexao;
        s.Serie = S("EST-1");
        s.Pasta = st.path();
        // The service holds plain pointers to the connection and to this fixture's printer, so
        // both must outlive every window built from it.
        s.Impressora.KvECF1 = &imp.KvECF1;
        s.Impressora.ImprimirCabecalho = [](QStringList& l) { l << S("POSTO DEMONSTRAÇÃO") << S("CNPJ 00.000.000/0001-91"); };
        s.CaixaAbertoDia = [this] { return caixa; };
        s.HoraServidor = [] { return QDateTime(QDate(2026, 12, 16), QTime(15, 30, 5)); };
        s.Perfil = kPerfilAdmin;

        exec(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, DATAHORA, NAOFISCAL, ID_CAIXA, INFADICIONALNFCE) "
               "values (7, 'EST-1', :d, :h, 'S', 3, 'PLACA ABC-1234 <e>')"),
             {{S("d"), QDate(2026, 12, 16)}, {S("h"), QDateTime(QDate(2026, 12, 16), QTime(9, 5, 30))}});
        // Sale 6 differs from sale 7 in having an NFC-e number, 55, which is what bars it from
        // being cancelled on this screen.
        exec(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL, ID_CAIXA, NUMERONFCE) "
               "values (6, 'EST-1', :d, 'S', 3, 55)"),
             {{S("d"), QDate(2026, 12, 16)}});
        exec(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, VALOR_LIQ) values (6, 'EST-1', 1, 1)"));
        // The items not cancelled add up to 126.90 + 1200 = 1326.90, the same as the payments, 300
        // + 1026.90. Item 2 has a null CANCELADO, which must count as not cancelled, and a
        // description longer than a 48-column line.
        const struct {
            int item, produto;
            const char* descricao;
            double qtd, valor, desconto, liq;
            const char* cancelado;
        } itens[] = {
            {1, 10, "GASOLINA COMUM", 20.5, 6.19, 0, 126.90, "N"},
            {2, 123456, "DESCRICAO MUITO LONGA DE UM PRODUTO QUALQUER QUE PASSA DE 41", 1, 1234.5, 34.5, 1200, nullptr},
            {3, 11, "ITEM CANCELADO", 1, 10, 0, 10, "S"},
        };
        for (const auto& i : itens)
            exec(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, DESCONTO, DESCONTO_RAT, "
                   "VALOR_LIQ, CANCELADO) values (7, 'EST-1', :i, :p, :d, :q, :v, :x, 0, :l, :c)"),
                 {{S("i"), i.item}, {S("p"), i.produto}, {S("d"), QString::fromLatin1(i.descricao)}, {S("q"), i.qtd},
                  {S("v"), i.valor}, {S("x"), i.desconto}, {S("l"), i.liq},
                  {S("c"), i.cancelado ? QVariant(QString::fromLatin1(i.cancelado)) : QVariant()}});
        exec(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, DESCRICAO, VALOR) values (7, 'EST-1', 1, 'DINHEIRO', 300)"));
        exec(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, DESCRICAO, VALOR) values "
               "(7, 'EST-1', 2, 'CARTAO DE CREDITO PARCELADO LOJA', 1026.90)"));
    }
    QString cancelado(int coo)
    {
        // A sale that was not cancelled has null in this column and comes back as an empty string,
        // which is why the tests compare it with QString(). Only the sales of EST-1 are read.
        return scalar(S("select CANCELADO from CF_CUPOM where COO = :c and SERIAL = 'EST-1'"), {{S("c"), coo}}).toString();
    }
    QString arquivo() const { return lerArquivo(st.file(S("ImpressaoNaoFiscal.txt"))); }
};

TEST_F(VendaNaoFiscalTela, ReceiptText)
{
    // Both texts are built by static methods from the stored sale, so they are checked here with
    // no window and no printer.
    TVendaNaoFiscalStore store(d->Conexoes().Conexao, S("EST-1"));
    QStringList texto;
    TFormConsultaVendaNF::MontarCupomNaoFiscal(texto, {S("POSTO DEMONSTRAÇÃO")}, store.Ler(7), S("PLACA ABC-1234 <e>"));
    compararGolden(texto, "nao_fiscal_reimpressao.txt");
    for (const QString& l : texto)
        EXPECT_LE(l.size(), 48) << l.toStdString();
    QStringList canc;
    TFormConsultaVendaNF::ImprimirComprovanteCancelamento(canc, {S("POSTO DEMONSTRAÇÃO")}, 7,
                                                          QDateTime(QDate(2026, 12, 16), QTime(15, 30, 5)));
    compararGolden(canc, "nao_fiscal_cancelamento.txt");
}

TEST_F(VendaNaoFiscalTela, ReprintPrintsAndKeepsTheText)
{
    TFormConsultaVendaNF f(s);
    f.show();
    ASSERT_EQ(kv::consulta::Linhas(f.GridAb), 2);
    EXPECT_EQ(texto(f.GridAb, 0, 0), S("7"));
    // The cancelled item of 10 is left out of the total; with it the row would show 1.336,90. The
    // items grid below still lists all three.
    EXPECT_EQ(texto(f.GridAb, 0, 3), S("1.326,90"));
    EXPECT_TRUE(f.btncancelar->isEnabled());
    EXPECT_EQ(kv::consulta::Linhas(f.GridItens), 3);
    EXPECT_EQ(kv::consulta::Linhas(f.GridPagamento), 2);
    f.btnImprimir->click();
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    const QString txt = arquivo();
    EXPECT_TRUE(txt.contains(S("SEM VALOR FISCAL")));
    EXPECT_TRUE(txt.endsWith(S("\r\n\r\n\r\n\r\n"))) << txt.right(20).toStdString();
    // The phrase is plain ASCII, so it can be found in the bytes whatever code page the printer
    // uses for accented letters.
    EXPECT_TRUE(QString::fromLatin1(enviado).contains(S("SEM VALOR FISCAL")));

    // The sale with an NFC-e number cannot be cancelled here.
    kv::consulta::MudarLinha(f.GridAb, 1);
    EXPECT_FALSE(f.btncancelar->isEnabled());
}

TEST_F(VendaNaoFiscalTela, AnotherStationsSaleWithTheSameNumberIsItsOwn)
{
    // A sale is identified by COO and SERIAL together. This one shares number 7 with the fixture's
    // sale, so a query by number alone would mix the two.
    exec(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, NAOFISCAL, ID_CAIXA) values (7, 'EST-2', :d, 'S', 3)"),
         {{S("d"), QDate(2026, 12, 16)}});
    exec(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, DESCRICAO, QTD, VALOR, VALOR_LIQ) "
           "values (7, 'EST-2', 1, 99, 'VENDA DA OUTRA ESTACAO', 1, 3, 3)"));
    TFormConsultaVendaNF f(s);
    f.show();
    ASSERT_EQ(kv::consulta::Linhas(f.GridAb), 3);
    f.GridAb->selectRow(1); // COO 7 of EST-2
    f.btnImprimir->click();
    EXPECT_TRUE(arquivo().contains(S("VENDA DA OUTRA ESTACAO")));
    EXPECT_FALSE(arquivo().contains(S("GASOLINA COMUM")));
    // The row is selected again so that the cancellation does not depend on where the reprint left
    // the selection.
    f.GridAb->selectRow(1);
    f.btncancelar->click();
    EXPECT_EQ(scalar(S("select CANCELADO from CF_CUPOM where COO = 7 and SERIAL = 'EST-2'")).toString(), S("S"));
    EXPECT_EQ(cancelado(7), QString()); // this station's sale 7 stays
}

TEST_F(VendaNaoFiscalTela, PrinterFailureWritesNoFile)
{
    s.Impressora.KvECF1 = nullptr; // "Impressora não configurada"
    TFormConsultaVendaNF f(s);
    f.show();
    f.btnImprimir->click();
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().title, S("Erro"));
    // The text is saved only once the receipt has been printed, so a failed print must leave no
    // file behind.
    EXPECT_FALSE(QFile::exists(st.file(S("ImpressaoNaoFiscal.txt"))));
}

// The receipt's text file is replaced whole: a file that takes no bytes
// (a full disk) no longer swallows the receipt silently, and a file that
// cannot be replaced is reported and keeps what it held.
TEST_F(VendaNaoFiscalTela, ReceiptFileIsReplacedWholeAndAFailureIsReported)
{
    const QString alvo = st.file(S("ImpressaoNaoFiscal.txt"));
    // On Linux /dev/full opens normally but refuses every write for lack of space. Writing through
    // the link would lose the receipt, whereas replacing the file removes the link itself.
    ASSERT_TRUE(QFile::link(S("/dev/full"), alvo));
    {
        TFormConsultaVendaNF f(s);
        f.show();
        f.btnImprimir->click();
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
        // This must stop the test before the file is read: /dev/full gives back zeros without end,
        // so reading through a link still in place would not finish.
        ASSERT_FALSE(QFileInfo(alvo).isSymLink());
        EXPECT_TRUE(arquivo().contains(S("SEM VALOR FISCAL"))) << arquivo().toStdString();
    }

    // A folder in its place cannot be replaced by a file.
    ASSERT_TRUE(QFile::remove(alvo));
    // The subfolder keeps the folder from being empty, so it can neither be replaced by a rename
    // nor removed as an empty folder.
    ASSERT_TRUE(QDir(st.path()).mkpath(S("ImpressaoNaoFiscal.txt/anterior")));
    TFormConsultaVendaNF f(s);
    f.show();
    f.btnImprimir->click();
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().title, S("Erro"));
    EXPECT_TRUE(op.lastText().contains(S("ImpressaoNaoFiscal.txt"))) << op.lastText().toStdString();
    EXPECT_TRUE(QFileInfo(alvo).isDir());
}

TEST_F(VendaNaoFiscalTela, CancelOnlyOnTheOperatorsTill)
{
    // The fixture's sales belong to till 3, so with till 4 open the cancellation has to be refused
    // and the sale left as it was.
    caixa = 4;
    {
        TFormConsultaVendaNF f(s);
        f.show();
        f.btncancelar->click();
        EXPECT_EQ(op.lastText(), S("Venda Pertence a outro Caixa"));
        EXPECT_EQ(cancelado(7), QString());
    }
    caixa = 3;
    // The refusal above is still in the list and would fail the check that the second attempt
    // shows no message.
    op.messages.clear();
    TFormConsultaVendaNF f(s);
    f.show();
    f.btncancelar->click();
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(cancelado(7), S("S"));
    EXPECT_TRUE(arquivo().contains(S("<n>Venda Nº: 7</n>")));
    // The time is the one given by HoraServidor, not the 15:00:00 of the test's clock.
    EXPECT_TRUE(arquivo().contains(S("16/12/2026 15:30:05")));
    // Listed again: cancelled, no longer cancellable.
    EXPECT_EQ(texto(f.GridAb, 0, 5), S("S"));
    EXPECT_FALSE(f.btncancelar->isEnabled());
}

TEST_F(VendaNaoFiscalTela, StatusRequestIsBoundedAndReportsAuthorisedNotes)
{
    TFormConsultaVendaNF f(s);
    f.show();
    f.GridAb->selectRow(0);
    f.GridAb->setFocus();
    // The emission service never answers: the wait ends and the row fails.
    f.ConsultarNFCe();
    ASSERT_FALSE(op.messages.empty());
    EXPECT_EQ(op.messages.back().title, S("Erro"));
    EXPECT_TRUE(op.lastText().startsWith(S("Não foi possível Consultar a NFC-e: ")));
    // The request flag stays set after the wait has run out, so the service could still answer
    // later.
    EXPECT_EQ(scalar(S("select FLAG_CONSULTA from CF_CUPOM where COO = 7")).toString(), S("S"));
    // The service answers a second after the request.
    kv::Timer servico;
    servico.setSingleShot(true);
    servico.setInterval(1000);
    // The answer is written from a timer on this same thread, so it can arrive only if
    // ConsultarNFCe lets timers run while it waits. The update touches only a sale whose status
    // has been requested.
    QObject::connect(&servico, &kv::Timer::timeout, [this] {
        exec(S("update CF_CUPOM set FLAG_RETORNO = 'P' where COO = 7 and FLAG_CONSULTA = 'S'"));
    });
    servico.start();
    op.messages.clear();
    f.GridAb->selectRow(0);
    f.ConsultarNFCe();
    EXPECT_EQ(op.lastText(), S("Operação realizada com sucesso!"));
}

// ---- medicines and shortages -------------------------------------------------------------

class MedicamentosTela : public LojaFixture {
protected:
    kvtest::FakeClock clock{QDateTime(QDate(2026, 12, 16), QTime(15, 0))};
    TServicosMedicamentos s;
    void SetUp() override
    {
        LojaFixture::SetUp();
        exec(S("insert into PRODUTOS (ID, DESCRICAO, EAN) values (10, 'DIPIRONA 500MG', '7896000000011')"));
        // Company 2 is inserted first and with other values, so a join that forgot the company
        // would give two rows or the price 9 instead of 6.5.
        exec(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, VALOR_CUSTO) values (10, 2, 9, 7)"));
        exec(S("insert into PRODUTOS_EMPRESA (ID_PRODUTO, ID_CONTRIBUINTE, VALOR_VENDA, VALOR_CUSTO) values (10, 1, 6.5, 4)"));
        exec(S("insert into ABCFARMA (EAN, NOME, DESCRICAO, COMPOSICAO) values "
               "('7896000000011', 'DIPIRONA SODICA', 'DIPIRONA 500MG CX 10', 'DIPIRONA MONOIDRATADA')"));
        // This medicine is in ABCFARMA but not in PRODUTOS, which makes it the one that can be
        // found and reported as a shortage but not quoted.
        exec(S("insert into ABCFARMA (EAN, NOME, DESCRICAO, COMPOSICAO) values "
               "('7896000000042', 'AMOXICILINA', 'AMOXICILINA 500MG', 'AMOXICILINA')"));
        s.Loja = &d->Conexoes().Conexao;
        s.Empresa = 1;
        s.CaixaAbertoDia = [] { return 3; };
        s.DataServidor = [] { return QDateTime(QDate(2026, 12, 16), QTime(0, 0)); };
    }
    void buscar(TFormConsultaMedicamentos& f, const QString& ean)
    {
        f.EditEAN->setText(ean);
        tecla(f.EditEAN, Qt::Key_Return);
    }
};

TEST_F(MedicamentosTela, EscClosesTheLookupWhereverTheFocusIs)
{
    // Each widget gets a new window, because Esc closes it. The key goes to the focused widget
    // itself, so one that kept Esc for its own use would leave the window open.
    for (const char* nome : {"EditEAN", "EditDescricao", "GridLista", "GridOrcamento", "btnInserir"}) {
        TFormConsultaMedicamentos f(s);
        f.show();
        buscar(f, S("7896000000042"));
        auto* w = f.findChild<QWidget*>(S(nome));
        ASSERT_NE(w, nullptr) << nome;
        w->setFocus();
        tecla(w, Qt::Key_Escape);
        EXPECT_FALSE(f.isVisible()) << nome;
        EXPECT_EQ(f.result(), int(QDialog::Rejected)) << nome;
    }
}

TEST_F(MedicamentosTela, QuoteAndShortages)
{
    TFormConsultaMedicamentos f(s);
    f.show();
    // Nothing searched yet.
    op.inputs.push_back(S("1"));
    f.btnInserir->click();
    EXPECT_EQ(op.lastText(), S("Favor selecionar um item!"));
    // One joined row goes straight into the quote.
    buscar(f, S("7896000000011"));
    ASSERT_EQ(f.Orcamento().size(), 1u);
    // The total is that of one unit at company 1's price, 6.5.
    EXPECT_DOUBLE_EQ(f.Orcamento()[0].Total, 6.5);
    // The found row field by field, this company's price.
    EXPECT_EQ(f.GridRegistro->model()->headerData(5, Qt::Vertical).toString(), S("VL.VENDA"));
    EXPECT_EQ(kvtest::cellText(f.GridRegistro, 5, 0), S("6,50"));
    EXPECT_EQ(kvtest::cellText(f.GridRegistro, 12, 0), S("DIPIRONA MONOIDRATADA"));
    // A medicine the store registers is drawn in blue, in the list and in the quote.
    const auto cor = [](const QTableView* g, int linha) {
        // A cell with no colour of its own gives an invalid QColor, which is not equal to blue, so
        // an uncoloured row fails the check.
        return g->model()->index(linha, 0).data(Qt::ForegroundRole).value<QColor>();
    };
    EXPECT_EQ(cor(f.GridLista, 0), QColor(Qt::blue));
    EXPECT_EQ(cor(f.GridOrcamento, 0), QColor(Qt::blue));
    // A medicine the store does not register cannot be quoted.
    buscar(f, S("7896000000042"));
    EXPECT_EQ(f.Orcamento().size(), 1u);
    op.inputs.push_back(S("2"));
    f.btnInserir->click();
    EXPECT_EQ(op.lastText(), S("Produto Não cadastrado!"));

    // Shortage of the selected (table-only) medicine, ethical.
    op.buttons = {1, 0};
    // Assigning the list drops any answer left unread by the quote. The first button picks the
    // kind, 1 for ÉTICO and 0 for GENERICO, and the second keeps the description with 0 or asks
    // for another with 1.
    op.inputs = {S("2")};
    f.btnFaltas->click();
    EXPECT_EQ(op.lastText(), S("Falta lançada com sucesso!"));
    // Shortage of the registered one, generic: this company's cost.
    buscar(f, S("7896000000011"));
    op.buttons = {0, 0};
    op.inputs = {S("3,5")};
    f.btnFaltas->click();
    // Another one with a typed description ("NÃO").
    op.buttons = {0, 1};
    op.inputs = {S("1"), S("XAROPE INFANTIL")};
    f.btnFaltas->click();
    // Quantity refused.
    op.buttons = {0};
    // One button is enough here: the quantity is asked after the kind and refused before the
    // question about the description.
    op.inputs = {S("abc")};
    f.btnFaltas->click();
    EXPECT_EQ(op.lastText(), S("Quantidade inválida!"));
    EXPECT_TRUE(f.btnFaltas->isEnabled());

    const auto r = d->Conexoes().Conexao.rows(
        S("select ID_PRODUTO, DESCRICAO, COMPOSICAO, APRESENTACAO, QTD, VL_CUSTO, TIPO, ID_CAIXA "
          "from FALTAS_MED order by ID"));
    // Four shortages were attempted and the one with the invalid quantity must not be stored. The
    // rows follow the order of the clicks.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].value(0).toInt(), 0);
    // toInt gives 0 for a null as well, so this check is what separates the unregistered medicine,
    // stored as 0, from the typed description, stored as null.
    EXPECT_FALSE(r[0].value(0).isNull());
    EXPECT_EQ(r[0].value(1).toString(), S("AMOXICILINA"));
    EXPECT_EQ(r[0].value(6).toString(), S("ÉTICO"));
    EXPECT_EQ(r[1].value(0).toInt(), 10);
    EXPECT_EQ(r[1].value(2).toString(), S("DIPIRONA MONOIDRATADA"));
    EXPECT_EQ(r[1].value(3).toString(), S("DIPIRONA 500MG CX 10"));
    EXPECT_DOUBLE_EQ(r[1].value(4).toDouble(), 3.5);
    // The cost is company 1's 4, not the 7 of company 2.
    EXPECT_DOUBLE_EQ(r[1].value(5).toDouble(), 4);
    EXPECT_EQ(r[1].value(6).toString(), S("GENERICO"));
    EXPECT_EQ(r[1].value(7).toInt(), 3);
    EXPECT_TRUE(r[2].value(0).isNull());
    EXPECT_EQ(r[2].value(1).toString(), S("XAROPE INFANTIL"));
    EXPECT_TRUE(r[2].value(2).isNull());

    // The shortage list: ticking asks the bought quantity; unticking clears it.
    TFormConsultaFaltas l(d->Conexoes().Conexao);
    l.show();
    l.btnFaltas->click();
    ASSERT_EQ(kvtest::gridRows(l.GridAb), 3);
    EXPECT_FALSE(kvtest::cellTicked(l.GridAb, 1, 0));
    // The dot groups thousands and the comma marks decimals, so this is 1000.5, which the row then
    // shows with a decimal point and no grouping.
    op.inputs = {S("1.000,5")};
    EXPECT_TRUE(kvtest::tickCell(l.GridAb, 1, 0, true));
    EXPECT_TRUE(kvtest::cellTicked(l.GridAb, 1, 0));
    EXPECT_EQ(kvtest::cellText(l.GridAb, 1, 10), S("1000.5")); // the bought quantity shown on the row
    // Each call queries the table again, so it sees what the last tick stored. The record is
    // returned by value, because the list it comes from is gone when the call ends.
    const auto compra = [&](int linha) {
        return d->Conexoes().Conexao.rows(
            S("select QTD_PEDIDO, DATA_PEDIDO, FLAG_SEL from FALTAS_MED order by ID"))[std::size_t(linha)];
    };
    EXPECT_DOUBLE_EQ(compra(1).value(0).toDouble(), 1000.5);
    EXPECT_EQ(compra(1).value(1).toDateTime().date(), QDate(2026, 12, 16));
    l.btnFaltas->click(); // "Falta comprar": the bought one leaves the list
    EXPECT_EQ(kvtest::gridRows(l.GridAb), 2);
    l.opTodos->setChecked(true);
    l.btnFaltas->click();
    EXPECT_TRUE(kvtest::cellTicked(l.GridAb, 1, 0));
    EXPECT_TRUE(kvtest::tickCell(l.GridAb, 1, 0, false));
    EXPECT_TRUE(compra(1).value(0).isNull());
    EXPECT_EQ(compra(1).value(2).toString(), S("N"));
    EXPECT_EQ(kvtest::cellText(l.GridAb, 1, 10), QString());
    // "Selecionar Todos": the asked quantity, bought today.
    l.ckMarcaTodos->click();
    // No quantity is prompted for in this case: each row takes the one asked for, which for the
    // typed medicine is 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(compra(i).value(2).toString(), S("S"));
        EXPECT_TRUE(kvtest::cellTicked(l.GridAb, i, 0));
    }
    EXPECT_DOUBLE_EQ(compra(2).value(0).toDouble(), 1);

    // A write that fails leaves the box as stored and tells the operator.
    exec(S("create trigger FALHA_FALTAS before update on FALTAS_MED begin select raise(abort, 'disco cheio'); end"));
    // The list is emptied so that exactly one message can be expected from the failed write.
    op.messages.clear();
    // The trigger aborts every update, so the change is refused and the box has to go back to the
    // stored 'S' instead of showing a state that was not saved.
    EXPECT_FALSE(kvtest::tickCell(l.GridAb, 0, 0, false));
    EXPECT_TRUE(kvtest::cellTicked(l.GridAb, 0, 0));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, S("Erro"));
    EXPECT_EQ(compra(0).value(2).toString(), S("S"));
}
