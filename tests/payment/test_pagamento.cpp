// Tender arithmetic, payment kinds, the customer threshold, the receipt
// observation and the receivables writer.
#include "platform/Database.h"
#include "sale/FinalizaVenda.h"
#include "sale/Pagamento.h"

#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "support/LojaFixture.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Whatever valor has above valorOK is change: 20 handed over for the last 6 gives 14.
struct Linha {
    double valor;   // handed over
    double valorOK; // applied
};

class PagamentoTest : public ::testing::Test {
protected:
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    TVenda venda{st.path()};
    void SetUp() override { venda.CriarDataSetsVenda(); }
};

struct CasoSaldo {
    const char* nome;
    double subTotal;
    double desconto; // signed adjustment
    std::vector<Linha> linhas;
    double saldo, pago, troco;
    TPagamento::Resultado resultado;
};

// The sale closes when less than half a cent is left: 0.004 closes it, 0.005 and 0.006 do not.
// What is due is the subtotal plus the signed adjustment, so 10.00 with -2.50 is settled by 7.50,
// and with -10.00 it closes without a payment line. Change adds up over the lines: (4 - 4) + (20 -
// 6) = 14.
TEST_F(PagamentoTest, BalanceChangeAndClosingTest)
{
    using R = TPagamento::Resultado;
    const CasoSaldo casos[] = {
        {"cash with change", 10.00, 0, {{50, 10}}, 0, 10, 40, R::Fechar},
        {"first of two tenders", 10.00, 0, {{4, 4}}, 6, 4, 0, R::Aberto},
        {"second of two tenders", 10.00, 0, {{4, 4}, {6, 6}}, 0, 10, 0, R::Fechar},
        {"change on the second line", 10.00, 0, {{4, 4}, {20, 6}}, 0, 10, 14, R::Fechar},
        {"below half a cent is settled", 10.00, 0, {{9.996, 9.996}}, 0.004, 9.996, 0, R::Fechar},
        {"over half a cent is due", 10.00, 0, {{9.994, 9.994}}, 0.006, 9.994, 0, R::Aberto},
        {"exactly half a cent rounds up", 10.005, 0, {{10, 10}}, 0.005, 10, 0, R::Aberto},
        {"discount brings the total to zero", 10.00, -10.00, {}, 0, 0, 0, R::Fechar},
        {"discount lowers what is due", 10.00, -2.50, {{7.50, 7.50}}, 0, 7.5, 0, R::Fechar},
        {"surcharge raises what is due", 10.00, 2.00, {{10, 10}}, 2, 10, 0, R::Aberto},
    };
    for (const CasoSaldo& c : casos) {
        SCOPED_TRACE(c.nome);
        // Clears the payment lines of the previous case, which would otherwise count as paid and
        // shift the numbering checked below.
        venda.LimparVenda();
        venda.FSubTotal = c.subTotal;
        venda.FDesconto = c.desconto;
        TPagamento p(venda);
        for (const Linha& l : c.linhas)
            p.EfetuaPagamento(S("1"), l.valor, 0, 0, l.valorOK);
        EXPECT_EQ(p.Recalcular(), c.resultado);
        EXPECT_NEAR(p.FSaldo, c.saldo, 1e-9);
        EXPECT_NEAR(p.FPago, c.pago, 1e-9);
        EXPECT_NEAR(p.FTotal, c.subTotal + c.desconto, 1e-9);
        EXPECT_NEAR(p.SomaTroco(), c.troco, 1e-9);
        EXPECT_NEAR(venda.FTotalPago, c.pago, 1e-9);
        if (c.resultado == R::Fechar) {
            EXPECT_NEAR(venda.vTroco, c.troco, 1e-9);
        }
        // Lines are numbered from 1 in the order taken.
        for (int i = 0; i < venda.cdspagos->recordCount(); ++i)
            EXPECT_EQ(venda.cdspagos->value(i, S("ITEM")).toInt(), i + 1);
    }
}

// A row in cdsForma means the payment forms were already saved, so a settled balance asks for the
// card confirmation and not for a second closing. With 10 paid against 12, an adjustment of -2
// leaves nothing due, -1.99 leaves one cent, and -5 leaves the sale overpaid, which counts as
// settled.
TEST_F(PagamentoTest, SavedFormsMakeTheTestConfirmCardsInsteadOfClosingAgain)
{
    venda.FSubTotal = 10;
    TPagamento p(venda);
    p.EfetuaPagamento(S("1"), 10, 0, 0, 10);
    venda.cdsForma->appendRecord({77, S("S1"), 1, 10.0, S("1"), S("DINHEIRO"), S("N"), 1, 0});
    EXPECT_EQ(p.Recalcular(), TPagamento::Resultado::ConfirmarTEF);
    // Not yet paid in full: nothing to confirm.
    venda.FSubTotal = 12;
    EXPECT_EQ(p.Recalcular(), TPagamento::Resultado::Aberto);
    // A discount that covers the rest: paid in full, the cards are confirmed;
    // a surcharge still to pay keeps them pending.
    const struct {
        double desconto;
        TPagamento::Resultado r;
    } casos[] = {{-2, TPagamento::Resultado::ConfirmarTEF}, {-1.99, TPagamento::Resultado::Aberto},
                 {-5, TPagamento::Resultado::ConfirmarTEF}};
    for (const auto& c : casos) {
        venda.FDesconto = c.desconto;
        EXPECT_EQ(p.Recalcular(), c.r) << c.desconto;
    }
    // 10 plus 0.50 against 10 paid leaves 0.50 due, and the saved forms do not outweigh an open
    // balance.
    venda.FSubTotal = 10;
    venda.FDesconto = 0.5;
    EXPECT_EQ(p.Recalcular(), TPagamento::Resultado::Aberto);
}

// The unlisted numbers 9 and 0 fall back to cash, with index "1" and the description in mixed
// case. "01" is read as the number 1 for the description but keeps its own text as the index.
TEST_F(PagamentoTest, PaymentKindCodes)
{
    struct Caso {
        const char* codigo;
        const char* indice;
        const char* descricao;
    } const casos[] = {
        {"1", "1", "DINHEIRO"},        {"2", "2", "VALE"},        {"3", "3", "CARTAO"},
        {"4", "4", "CHEQUE"},          {"5", "5", "CARTEIRA DIGITAL"}, {"6", "6", "NOTA TROCA"},
        {"9", "1", "Dinheiro"},        {"0", "1", "Dinheiro"},    {"01", "01", "DINHEIRO"},
    };
    TPagamento p(venda);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.codigo);
        // Emptied for each code so that row 0 is the line just recorded.
        venda.cdspagos->emptyDataSet();
        p.EfetuaPagamento(S(c.codigo), 5, 0, 0, 5);
        ASSERT_EQ(venda.cdspagos->recordCount(), 1);
        EXPECT_EQ(venda.cdspagos->value(0, S("INDICE")).toString(), S(c.indice));
        EXPECT_EQ(venda.cdspagos->value(0, S("DESCRICAO")).toString(), S(c.descricao));
    }
    // A code that is not a number records nothing.
    venda.cdspagos->emptyDataSet();
    // Besides the exception, the list must be left empty and out of edit mode: a half-made line
    // still open could be saved by a later post.
    EXPECT_THROW(p.EfetuaPagamento(S("X"), 5, 0, 0, 5), std::invalid_argument);
    EXPECT_TRUE(venda.cdspagos->isEmpty());
    EXPECT_FALSE(venda.cdspagos->editing());
}

// The card type is copied when the line is recorded. The first line, taken before any card record
// existed, still reads 0 after the record with 2 arrives. The card record therefore has to be
// posted before its payment, or the line goes without its type.
TEST_F(PagamentoTest, LineCarriesTheCardTypeOfTheCurrentCardRecord)
{
    TPagamento p(venda);
    p.EfetuaPagamento(S("1"), 5, 0, 0, 5);
    venda.cdsBandeiras->append();
    venda.cdsBandeiras->setValue(S("TIPO_CART"), 2);
    venda.cdsBandeiras->post();
    p.EfetuaPagamento(S("3"), 5, 0, 0, 5);
    EXPECT_EQ(venda.cdspagos->value(0, S("TIPO_CART")).toInt(), 0);
    EXPECT_EQ(venda.cdspagos->value(1, S("TIPO_CART")).toInt(), 2);
}

// A sale is refused when its total reaches the limit, 1000 itself included, and the customer text
// is empty. "0" passes as a customer here. Either of the two flags alone lifts the rule.
TEST_F(PagamentoTest, CustomerThreshold)
{
    struct Caso {
        bool naoFiscal, naoMil;
        const char* cliente;
        double limite, total;
        bool aceita;
    } const casos[] = {
        {false, false, "", 1000, 1000, false}, {false, false, "", 1000, 999.99, true},
        {false, false, "0", 1000, 1000, true}, {false, false, "15", 1000, 5000, true},
        {true, false, "", 1000, 1000, true},   {false, true, "", 1000, 1000, true},
    };
    TPagamento p(venda);
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.total << " cliente '" << c.cliente << "'");
        p.xIDCliente = S(c.cliente);
        // Set directly, with no Recalcular in between, because that would replace it with the
        // total of the sale itself.
        p.FTotal = c.total;
        EXPECT_EQ(p.LimiteAtendido(c.naoFiscal, c.naoMil, c.limite), c.aceita);
    }
    EXPECT_EQ(TPagamento::MensagemLimite(1000),
              S("Venda Igual ou Maior que R$ 1.000,00 Reais, Por Favor Informe um Cliente ou Consumidor!"));
}

// TObsVenda is filled by position: observation, station observation, plate, salesperson, DAV-OS,
// DAV, order. Moving a field in that struct would shift these texts without a compile error.
TEST(ObservacaoTest, ReceiptObservation)
{
    struct Caso {
        const char* nome;
        TObsVenda o;
        const char* esperado;
    } const casos[] = {
        {"observation only", {S("ENTREGAR"), {}, {}, {}, {}, {}, {}}, "ENTREGAR\r\n VEND.: \r\n"},
        {"nothing", {}, ""},
        {"plate before the observation", {S("OBS"), {}, S("ABC1234 KM 10"), {}, {}, {}, {}},
         "ABC1234 KM 10\r\nOBS\r\n VEND.: \r\n"},
        {"station observation keeps the plate out of an observation",
         {S("OBS"), S("POSTO"), S("ABC1234"), S("ANA"), {}, {}, {}}, "OBS\r\n VEND.: ANA\r\n"},
        {"station observation with plate", {{}, S("POSTO"), S("ABC1234"), {}, {}, {}, {}},
         "ABC1234\r\nPOSTO\r\n VEND.: \r\n"},
        {"station observation alone", {{}, S("POSTO"), {}, S("ANA"), {}, S("12"), {}}, "POSTO\r\n VEND.: ANA\r\nDAV: 12"},
        {"salesperson and order", {{}, {}, {}, S("ANA"), {}, {}, S("55")}, " VEND.: ANA\r\nPEDIDO: 55"},
        {"DAV-OS wins over DAV", {{}, {}, {}, {}, S("7"), S("8"), S("9")}, "DAV-OS: 7"},
        {"reference alone", {{}, {}, {}, {}, {}, {}, S("9")}, "PEDIDO: 9"},
        {"blank observation counts as none", {S("   "), {}, {}, {}, {}, {}, {}}, ""},
    };
    // The plate goes before the observation, but when a station observation is present too, both
    // plate and station text are left out. The "VEND.:" line appears with an observation or a
    // salesperson, even if the name is empty. One reference ends the text, with no line break
    // after it: DAV-OS goes before DAV, and DAV before the order.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(MontarObs(c.o), S(c.esperado));
    }
    // The number is padded to three digits. A blank observation is replaced by it, while a filled
    // one is kept and the number goes on a line below.
    EXPECT_EQ(AcrescentarComanda({}, 7), S("C O M A N D A: 007"));
    EXPECT_EQ(AcrescentarComanda(S("  "), 7), S("C O M A N D A: 007"));
    EXPECT_EQ(AcrescentarComanda(S("OBS"), 12), S("OBS\r\n C O M A N D A: 012"));
}

class DuplicatasTest : public LojaFixture {
protected:
    TVenda venda{st.path()};
    void SetUp() override
    {
        LojaFixture::SetUp();
        venda.CriarDataSetsVenda();
    }
    // "ENTRADA" in numero is what makes the charge a down payment; the numbers used here make
    // ordinary installments.
    void duplicata(const char* numero, double valor, int cliente, const char* vale)
    {
        kv::DataSet& ds = *venda.cdsDuplicatas;
        ds.append();
        ds.setValue(S("CNUMERO"), S(numero));
        ds.setValue(S("DVENCIMENTO"), QDate(2026, 1, 10));
        ds.setValue(S("NVALOR"), valor);
        ds.setValue(S("FK_CLIENTE"), cliente);
        ds.setValue(S("VALE"), S(vale));
        ds.setValue(S("COD_FORMA"), S("1"));
        ds.setValue(S("FORMA_RETAGUARDA"), S("DINHEIRO"));
        ds.setValue(S("COD_PLANO"), 3);
        ds.post();
    }
    void gravar()
    {
        // The writer gets its keys through CreateID, which depends on the table's row in
        // NUMERADOR; the missing-counter test removes that row to make it fail.
        TGravaDuplicatas g(d->Conexoes().Conexao, [this](const QString& t) { return d->Servicos().CreateID(t); });
        g.idUsuario = 2;
        g.nomeUsuario = S("CAIXA");
        g.caixa = 9;
        g.cupom = 321;
        g.serial = S("SERIE01");
        g.empresa = 1;
        g.dataVenda = QDate(2025, 12, 16);
        g.agora = QDateTime(QDate(2025, 12, 16), QTime(10, 30));
        g.Gravar(*venda.cdsDuplicatas);
    }
};

// An ordinary charge starts with its full value as open balance and no last payment. The down
// payment is written as already settled: balance 0, last payment 50, one row in TNOTADUPLICATA_PAG
// and one in TNOTADUPLICATA_REC.
TEST_F(DuplicatasTest, OrdinaryChargesAndDownPayment)
{
    duplicata("4", 30, 15, "V1");
    duplicata("4", 20, 15, "V2");
    duplicata("ENTRADA", 50, 15, "V3");
    gravar();
    ASSERT_EQ(scalar(S("select count(*) from TNOTADUPLICATA where N_CUPOM = 321 and SERIAL = 'SERIE01'")).toInt(), 3);
    // Two charges of the same customer keep their installment number.
    EXPECT_EQ(scalar(S("select count(*) from TNOTADUPLICATA where CNUMERO = '4' and SALDO = NVALOR and "
                       "FLAG_ENTRADA = 'N' and DATA_PAG_ULT is null and VALOR_PAG_ULT is null and TIPO = 'V'"))
                  .toInt(),
              2);
    const auto entrada
        = d->Conexoes().Conexao.rows(S("select HANDLE, SALDO, FLAG_ENTRADA, VALOR_PAG_ULT, NUMEROCAIXA, IDUSUARIO "
                                       "from TNOTADUPLICATA where CNUMERO = 'ENTRADA'"));
    ASSERT_EQ(entrada.size(), 1u);
    EXPECT_DOUBLE_EQ(entrada[0].value(1).toDouble(), 0);
    EXPECT_EQ(entrada[0].value(2).toString(), S("S"));
    EXPECT_DOUBLE_EQ(entrada[0].value(3).toDouble(), 50);
    EXPECT_EQ(entrada[0].value(4).toInt(), 9);
    // HANDLE ties the receipt row to its charge, and SEQUENCIAL ties it to the payment row. The
    // keys are drawn at run time, so they are read back and compared with one another.
    const int handle = entrada[0].value(0).toInt();
    const auto pag
        = d->Conexoes().Conexao.rows(S("select SEQUENCIAL, VALOR_PAG, ID_FORMA, COO from TNOTADUPLICATA_PAG"));
    ASSERT_EQ(pag.size(), 1u);
    EXPECT_DOUBLE_EQ(pag[0].value(1).toDouble(), 50);
    EXPECT_EQ(pag[0].value(2).toString(), S("1"));
    EXPECT_EQ(pag[0].value(3).toInt(), 321);
    const auto rec
        = d->Conexoes().Conexao.rows(S("select HANDLE, SEQUENCIAL, SALDO, FLAG_ENTRADA from TNOTADUPLICATA_REC"));
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].value(0).toInt(), handle);
    EXPECT_EQ(rec[0].value(1).toInt(), pag[0].value(0).toInt());
    // Keys are distinct.
    EXPECT_EQ(scalar(S("select count(distinct HANDLE) from TNOTADUPLICATA")).toInt(), 3);
}

TEST_F(DuplicatasTest, EmptyListWritesNothingAndAMissingCounterIsAnError)
{
    gravar();
    EXPECT_EQ(scalar(S("select count(*) from TNOTADUPLICATA")).toInt(), 0);
    duplicata("1", 10, 15, "V1");
    exec(S("delete from NUMERADOR where TABELA = 'TNOTADUPLICATA'"));
    // One charge is waiting in the list when the key cannot be drawn, and the count of 0
    // afterwards shows that it was not stored without one.
    EXPECT_THROW(gravar(), std::runtime_error);
    EXPECT_EQ(scalar(S("select count(*) from TNOTADUPLICATA")).toInt(), 0);
}

} // namespace
