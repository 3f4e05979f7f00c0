// Closing the sale: the apportionment of the adjustment, card numbers in
// stored receipts, the station's payment kinds, and the whole road through
// the sale screen and the tender screen, including closings that fail at
// each of their writes.
#include "EmissorTeste.h"
#include "TelaPagamentoFixture.h"

#include "db/DemoStore.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/CupomVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/FechamentoVenda.h"
#include "sale/PagamentoSeams.h"
#include "sale/ServicosVenda.h"
#include "sale/uFormPrincipal.h"
#include "support/FakeClock.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// Works on the datasets of a bare TVenda, with neither screen nor database writes: items are
// posted, the apportionment runs on cdsItem and the result is read back from its rows.
class RateioTest : public VendaFixture {
protected:
    TVenda v{st.path()};
    void SetUp() override { v.CriarDataSetsVenda(); }
};

// The sign of valor picks the direction: a negative value is a discount, read back from
// DESCONTO_RAT, and a positive one a surcharge in ACRESCIMO_RAT. The expected shares are positive
// in both.
struct CasoRateio {
    const char* nome;
    std::vector<vendatest::Item> itens;
    double valor;
    bool trunca;
    const char* campo;
    std::vector<double> esperado; // per item, in item order
};

TEST_F(RateioTest, SpreadsTheAdjustmentWithTheRemainderOnTheFirstLiveItem)
{
    using vendatest::Item;
    // The items differ just in their value and cancelled flag, as nothing else matters to the
    // apportionment here.
    const auto item = [](double valor, const char* cancelado = "N") {
        Item i{1, S("P"), 1, valor};
        i.cancelado = S(cancelado);
        return i;
    };
    // Each share is the item's value times adjustment / live total, cut to cents, and the first
    // live item takes what is left. With 5 over 3 and 4 the whole factor 0.714285... gives 2.14
    // and 2.85, and the missing 0.01 makes 2.15. Truncated to 0.71 it gives 2.13 and 2.84, and
    // 0.03 is added to reach 2.16. Live items worth zero leave no total to divide by, so their
    // shares stay 0.
    const CasoRateio casos[] = {
        {"exact factor", {item(3), item(3), item(4)}, -10, false, "DESCONTO_RAT", {3, 3, 4}},
        {"thirds", {item(1), item(1), item(1)}, -10, false, "DESCONTO_RAT", {3.34, 3.33, 3.33}},
        {"surcharge", {item(1), item(1), item(1)}, 1, false, "ACRESCIMO_RAT", {0.34, 0.33, 0.33}},
        {"factor kept whole", {item(3), item(4)}, -5, false, "DESCONTO_RAT", {2.15, 2.85}},
        {"factor truncated", {item(3), item(4)}, -5, true, "DESCONTO_RAT", {2.16, 2.84}},
        {"cancelled item untouched", {item(5, "S"), item(2), item(2)}, -1, false, "DESCONTO_RAT", {0, 0.5, 0.5}},
        {"nothing to spread", {item(2), item(2)}, 0, false, "DESCONTO_RAT", {0, 0}},
        {"all live items at zero", {item(0), item(0)}, -1, false, "DESCONTO_RAT", {0, 0}},
    };
    for (const CasoRateio& c : casos) {
        SCOPED_TRACE(c.nome);
        // One TVenda serves all the cases, so the items of the previous case have to go first.
        v.LimparVenda();
        for (const Item& i : c.itens)
            vendatest::postarItem(v, i);
        TFechamentoVenda::RateioDescontoICMS(*v.cdsItem, c.trunca, c.valor);
        // A filter left on the dataset would hide items from whoever reads it next, and from the
        // row count just below.
        EXPECT_FALSE(v.cdsItem->filtered());
        ASSERT_EQ(v.cdsItem->recordCount(), int(c.esperado.size()));
        double soma = 0;
        for (int i = 0; i < v.cdsItem->recordCount(); ++i) {
            const double got = v.cdsItem->value(i, S(c.campo)).toDouble();
            EXPECT_NEAR(got, c.esperado[std::size_t(i)], 1e-9) << "item " << i + 1;
            soma += got;
        }
        // The shares must add up to the adjustment to the cent. Cases with nothing to spread, or
        // with no value to spread it over, are left out because their sum is rightly 0.
        if (c.valor != 0 && c.esperado.front() + c.esperado.back() > 0) {
            EXPECT_NEAR(soma, std::abs(c.valor), 1e-9);
        }
    }
}

TEST(MascaraCartaoTest, CardNumbersInStoredReceipts)
{
    // Masking keeps the last four digits and leaves spaces and hyphens where they were, so the
    // receipt keeps its width. Text that is already masked comes back unchanged, and so do short
    // numbers such as an NSU.
    const struct {
        const char* texto;
        const char* esperado;
    } casos[] = {
        {"CARTAO 4111111111111111 APROVADO", "CARTAO ************1111 APROVADO"},
        {"4111 1111 1111 1111", "**** **** **** 1111"},
        {"5555-5555-5555-4444", "****-****-****-4444"},
        {"************1111", "************1111"},
        {"NSU 000123456 AUT 654321", "NSU 000123456 AUT 654321"},
        {"CNPJ 12345678000199", "CNPJ 12345678000199"},           // fails the check digit of cards
        {"41111111111111110000", "41111111111111110000"},         // 20 digits: not a card
        {"", ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFechamentoVenda::MascararCartao(S(c.texto)), S(c.esperado)) << c.texto;
}

class MapearFormasTest : public LojaFixture {};

TEST_F(MapearFormasTest, PaymentKindsOfTheStore)
{
    // IND_PRAZO starts with a value that is none of the ids below, so it is plain afterwards
    // whether the mapping touched it.
    exec(S("insert into ECF (SERIAL, TIPO, IND_PRAZO) values ('S1', 'NFC-E', '99')"));
    const struct {
        int id;
        const char* descricao;
    } tipos[] = {{1, "Dinheiro"}, {2, "Cheque"}, {3, "Cartão de Crédito"}, {4, "CARTAO"}, {5, "Cartão Débito"},
                 {6, "VENDA A PRAZO"}, {7, "Correntista"}};
    // The ids are what the ECF row receives, as text. The card rows surround the exact "CARTAO" on
    // purpose: id 4 is neither the first nor the last that starts that way, so taking either end
    // would fail.
    for (const auto& t : tipos)
        exec(S("insert into TIPOS_PAG (ID, DESCRICAO) values (:id, :d)"), {{S("id"), t.id}, {S("d"), S(t.descricao)}});
    TFechamentoVenda::MapearFormasPagamento(d->Conexoes().Conexao, S("S1"));
    const auto r = d->Conexoes().Conexao.rows(
        S("select IND_DIN, IND_CHEQUE, IND_CARTAO, IND_VALE, IND_PRAZO from ECF where SERIAL = 'S1'"));
    // The row count is asserted, not merely expected, because the lines below index r[0].
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), S("1"));
    EXPECT_EQ(r[0].value(1).toString(), S("2"));
    // "CARTAO" exactly wins over later rows that only start with "CART".
    EXPECT_EQ(r[0].value(2).toString(), S("4"));
    // The account kind is found under "Correntista", id 7, and ends up in IND_VALE.
    EXPECT_EQ(r[0].value(3).toString(), S("7"));
    // No kind matched: the station keeps its value.
    EXPECT_EQ(r[0].value(4).toString(), S("99"));
}

// ---- the sale through the screens ---------------------------------------------

class CartaoFake : public ICartaoPagamento {
public:
    // Both slips carry a full card number that passes the card check digit, so a test can tell
    // whether the store received it masked.
    QString comprovante1 = S("VIA CLIENTE 4111111111111111");
    QString comprovante2 = S("VIA LOJA 4111111111111111");
    // Runs first; false: no card is charged (what a card table that leaves
    // nothing due does).
    std::function<bool()> antes;
    std::optional<TPagamentoAceito> PagarCartao(const TContextoPagamento& ctx) override
    {
        // An empty answer tells the tender screen that nothing was paid by card. The hook runs
        // before any payment is built, so it can look at the screen or change the sale in the
        // middle of the tender.
        if (antes && !antes())
            return std::nullopt;
        TPagamentoAceito a;
        a.valor = a.valorOK = ctx.valor;
        a.registro = {{S("ID_BANDEIRA"), 1},         {S("NOME_BANDEIRA"), S("VISA")}, {S("NSU"), S("123456")},
                      {S("REDE"), S("REDE")},         {S("Valor"), ctx.valor},         {S("QTD"), 1},
                      {S("PRAZO"), 30},               {S("TIPO_CART"), 1},
                      {S("COMPROVANTE1"), comprovante1},
                      {S("COMPROVANTE2"), comprovante2}};
        return a;
    }
};

// Charges to a customer's account without asking anything: the customer is 15 whoever calls, and
// the closing tests look for that id in TNOTADUPLICATA.
class ValeFake : public IValePagamento {
public:
    int IdentificarCliente(const TContextoPagamento&, bool) override { return 15; }
    std::optional<TPagamentoAceito> PagarVale(const TContextoPagamento& ctx) override
    {
        TPagamentoAceito a;
        a.valor = a.valorOK = ctx.valor;
        // The charge takes its coupon number from the sale in the context, which is how the row in
        // the store can be found again by N_CUPOM.
        a.registro = {{S("CNUMERO"), S("1")},  {S("NVALOR"), ctx.valor}, {S("FK_CLIENTE"), 15},
                      {S("VALE"), S("V1")},    {S("COO"), ctx.venda->FCupom}, {S("DVENCIMENTO"), QDate(2026, 2, 1)}};
        return a;
    }
};

// Drives the real sale and tender screens with the card and account payments replaced. A test
// rings items with vender, then receber opens the tender screen and runs the given steps on it.
// Results are read from the store, the sale's datasets and the messages shown.
class FechamentoTelaTest : public TelaPagamentoFixture {
protected:
    CartaoFake cartao;
    ValeFake vale;

    void SetUp() override
    {
        TelaPagamentoFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this one has to
        // check for it before going on.
        if (HasFatalFailure())
            return;
        // Registration takes the address of the members, so TearDown must withdraw them before the
        // fixture is destroyed.
        kv::pagamento::registrarCartao(&cartao);
        kv::pagamento::registrarVale(&vale);
    }
    void TearDown() override
    {
        kv::pagamento::registrarCartao(nullptr);
        kv::pagamento::registrarVale(nullptr);
        TelaPagamentoFixture::TearDown();
    }
    static void pagar(TFormConfirmaPG& t, QPushButton* b, const char* valor)
    {
        // The amount goes in before the click because the button's handler reads the box. click()
        // calls the handler directly, so the tender has run by the time this returns.
        t.ValorPag->setText(S(valor));
        b->click();
    }
    int contar(const QString& sql, int coo) { return scalar(sql, {{S("coo"), coo}}).toInt(); }
    int linhas(const char* tabela, int coo)
    {
        // The table name is placed in the text, as SQL cannot bind it, while the coupon number is
        // bound.
        return contar(S("select count(*) from %1 where COO = :coo").arg(S(tabela)), coo);
    }
    // Rows of one dataset as a restart would read them from the mirror.
    int linhasEspelho(const QString& arquivo)
    {
        // A second TVenda on the same folder sees just what was written to disk, so it shows
        // whether the mirror agrees with the sale on the screen. Any name other than the items or
        // payments file counts the rows of cdsForma.
        TVenda lida(f->Venda->Pasta());
        lida.CriarDataSetsVenda();
        lida.RecarregarEspelho();
        return (arquivo == TVenda::ArqItens ? lida.cdsItem : arquivo == TVenda::ArqPagos ? lida.cdspagos : lida.cdsForma)
            ->recordCount();
    }
    bool mensagemContem(const QString& trecho) const
    {
        // Looks through all the messages since the last clear, which is why tests empty
        // op.messages before the step they want to judge.
        for (const auto& m : op.messages)
            if (m.text.contains(trecho))
                return true;
        return false;
    }
};

TEST_F(FechamentoTelaTest, CashSaleWithChangeIsRecordedAndCleared)
{
    vender("7890000000700"); // OLEO 10,00
    // Kept now, because the closing clears the sale and the rows are looked up by this number
    // afterwards.
    const int coo = f->Venda->FCupom;
    ASSERT_GT(coo, 0);
    QString troco;
    receber([&](TFormConfirmaPG& t) {
        EXPECT_EQ(t.LabelTotalBruto->text(), S("10,00"));
        EXPECT_EQ(t.ValorPag->text(), S("10,00"));
        pagar(t, t.btnDinheiro, "50,00");
        // Read inside the steps, while the tender screen is still at hand: 50,00 given for 10,00
        // leaves 40,00.
        troco = t.LabelTroco->text();
    });
    EXPECT_EQ(troco, S("40,00"));
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    const auto fpg
        = d->Conexoes().Conexao.rows(S("select ITEM, VALOR, INDICE, DESCRICAO, CANCELADO, ID_CAIXA, TIPO_CART from "
                                       "CF_CUPOM_FPG where COO = :coo and SERIAL = 'SERIE01'"),
                                     {{S("coo"), coo}});
    ASSERT_EQ(fpg.size(), 1u);
    EXPECT_EQ(fpg[0].value(0).toInt(), 1);
    // The payment row holds what the sale took, 10, and not the 50 handed over. The difference is
    // kept on the coupon row.
    EXPECT_DOUBLE_EQ(fpg[0].value(1).toDouble(), 10);
    EXPECT_EQ(fpg[0].value(2).toString(), S("1"));
    EXPECT_EQ(fpg[0].value(3).toString(), S("DINHEIRO"));
    EXPECT_EQ(fpg[0].value(4).toString(), S("N"));
    EXPECT_GT(fpg[0].value(5).toInt(), 0);
    EXPECT_EQ(fpg[0].value(6).toInt(), 0);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 1);
    // The coupon row carries the change and the price mode.
    const auto cupom
        = d->Conexoes().Conexao.rows(S("select VALOR, FLAG_SIS from CF_CUPOM where COO = :coo"), {{S("coo"), coo}});
    ASSERT_EQ(cupom.size(), 1u);
    EXPECT_DOUBLE_EQ(cupom[0].value(0).toDouble(), 40);
    EXPECT_EQ(cupom[0].value(1).toString(), S("0"));
    // The sale is gone from the screen and from the mirror.
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
    EXPECT_TRUE(f->Venda->cdspagos->isEmpty());
    EXPECT_EQ(linhasEspelho(TVenda::ArqItens), 0);
    EXPECT_EQ(linhasEspelho(TVenda::ArqPagos), 0);
    // A transaction left open here would swallow the writes of the next sale.
    EXPECT_FALSE(d->Conexoes().Conexao.inTransaction());
}

TEST_F(FechamentoTelaTest, TwoTendersCloseOnlyAfterTheSecond)
{
    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    // Starts at -1 so that a count of 0 proves the query ran inside the tender screen.
    int linhasDepoisPrimeira = -1;
    receber([&](TFormConfirmaPG& t) {
        pagar(t, t.btnDinheiro, "4,00");
        // Counted with the first 4,00 already accepted and 6,00 still due: payments stay in the
        // sale's dataset until the closing writes them all.
        linhasDepoisPrimeira = linhas("CF_CUPOM_FPG", coo);
        EXPECT_EQ(t.TotalRestante->text(), S("6,00"));
        EXPECT_EQ(t.ValorPag->text(), S("6,00"));
        EXPECT_TRUE(t.btnDinheiro->isEnabled());
        // "D" takes the box as cash.
        tecla(t.ValorPag, Qt::Key_D, Qt::NoModifier, S("d"));
    });
    EXPECT_EQ(linhasDepoisPrimeira, 0);
    EXPECT_EQ(contar(S("select count(*) from CF_CUPOM_FPG where COO = :coo and ITEM in (1, 2)"), coo), 2);
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

// A click or timer already queued when a tender starts is not served inside
// it, nor as it ends: it would start a second tender within the first.
TEST_F(FechamentoTelaTest, QueuedEventsWaitUntilTheTenderHasReturned)
{
    vender("7890000000700"); // 10,00
    int servidos = 0;
    // Stays -1 if the card tender never runs, which keeps the check for 0 at the end from passing
    // by accident.
    int durante = -1;
    bool desabilitada = false;
    receber([&](TFormConfirmaPG& t) {
        {
            QObject fila; // what is still queued goes with it
            QMetaObject::invokeMethod(
                &fila, [&] { ++servidos; }, Qt::QueuedConnection);
            // Runs in the middle of the card tender, so it records whether the queued call has
            // been served by then and whether the screen refuses input. The button is checked as
            // well as the form.
            cartao.antes = [&] {
                durante = servidos;
                desabilitada = !t.isEnabled() && !t.btnCartaoCredito->isEnabled();
                return true;
            };
            // A part of the 10,00 keeps the tender screen open, so its state after the tender can
            // still be checked.
            pagar(t, t.btnCartaoCredito, "4,00");
            EXPECT_EQ(servidos, 0);
            EXPECT_TRUE(t.btnCartaoCredito->isEnabled());
            cartao.antes = {};
        }
        pagar(t, t.btnDinheiro, "6,00");
    });
    EXPECT_EQ(durante, 0);
    EXPECT_TRUE(desabilitada);
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

TEST_F(FechamentoTelaTest, CustomerThresholdRefusesUntilSomeoneIsIdentified)
{
    vender("7890000000700"); // 10,00
    // The limit equals the total on purpose: a sale of exactly 10,00 is already refused, as the
    // message says "Igual ou Maior".
    f->Parametros.ValidaValorCupom = 10;
    receber([&](TFormConfirmaPG& t) {
        pagar(t, t.btnDinheiro, "10,00");
        EXPECT_TRUE(mensagemContem(S("Venda Igual ou Maior que R$ 10,00 Reais")));
        EXPECT_TRUE(f->Venda->cdspagos->isEmpty());
        // The refusal was expected once. Clearing it here lets the later check speak for the
        // second attempt alone.
        op.messages.clear();
        t.btnConsumidor->click();
        pagar(t, t.btnDinheiro, "10,00");
    });
    EXPECT_FALSE(mensagemContem(S("Venda Igual ou Maior")));
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

TEST_F(FechamentoTelaTest, ZeroAmountAndUnavailableTendersRecordNothing)
{
    vender("7890000000700");
    kv::pagamento::registrarCartao(nullptr);
    kv::pagamento::registrarCarteira(nullptr);
    receber([&](TFormConfirmaPG& t) {
        pagar(t, t.btnDinheiro, "0,00");
        EXPECT_EQ(op.lastText(), S("Favor informar o Valor!"));
        // Cash the store could not record, nor its change.
        pagar(t, t.btnDinheiro, "10000000000000,00");
        EXPECT_EQ(op.lastText(), S("Valor informado inválido"));
        pagar(t, t.btnCartDigital, "5,00");
        EXPECT_EQ(op.lastText(), kv::venda::textoNaoDisponivel());
        pagar(t, t.btnCartaoCredito, "5,00");
        EXPECT_EQ(op.lastText(), kv::venda::textoNaoDisponivel());
        EXPECT_TRUE(f->Venda->cdspagos->isEmpty());
        // The screen is disabled while a tender runs, so each refusal has to enable it again or
        // the operator could not try another.
        EXPECT_TRUE(t.isEnabled());
        t.btnFecharTela->click();
    });
    // Closed without paying: the sale stays open.
    EXPECT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_EQ(linhas("CF_CUPOM_FPG", f->Venda->FCupom), 0);
}

TEST_F(FechamentoTelaTest, ReceiveWithoutItemsOrTotal)
{
    // The button is clicked directly instead of through receber, since no tender screen is
    // expected to open.
    f->btnFechar->click();
    EXPECT_EQ(op.lastText(), S("FAVOR INSERIR OS PRODUTOS!"));
    // An item worth zero gets past the check for an empty sale and reaches the one for the total,
    // which has a message of its own.
    vendatest::postarItem(*f->Venda, {600, S("BRINDE"), 1, 0});
    op.messages.clear();
    f->btnFechar->click();
    EXPECT_EQ(op.lastText(), S("Não há Venda a Receber"));
    // No modal at all is fine too. What must not happen is that the tender screen was the last one
    // opened.
    EXPECT_TRUE(op.modalNames.empty() || op.modalNames.back() != S("FormConfirmaPG"));
}

// The sale of these tests: two items, a charge to an account, a card and cash.
struct Falha {
    const char* tabela;
    const char* evento;
};

TEST_F(FechamentoTelaTest, AClosingThatFailsAtAnyWriteLeavesNothingAndTheSaleOpen)
{
    // One case for each table the closing writes. The coupon is the one that fails on update,
    // because its row already exists when the closing starts.
    const Falha falhas[] = {{"TNOTADUPLICATA", "insert"}, {"CF_CUPOM_FPG", "insert"},   {"CF_BANDEIRAS_FPG", "insert"},
                            {"CF_BANDEIRAS_COMP", "insert"}, {"CF_CUPOM_ITEM", "insert"}, {"CF_CUPOM", "update"}};
    for (const Falha& falha : falhas) {
        SCOPED_TRACE(falha.tabela);
        vender("7890000000700"); // 10,00
        vender("7890000000124"); // 3,00
        const int coo = f->Venda->FCupom;
        ASSERT_GT(coo, 0);
        // The trigger aborts the chosen write inside the database, so the closing meets a real SQL
        // error. The name is the same in each round, so it must be dropped before the next one
        // creates it.
        exec(S("create trigger falha before %1 on %2 begin select raise(abort, 'falha injetada'); end")
                 .arg(S(falha.evento), S(falha.tabela)));
        op.messages.clear();
        receber([&](TFormConfirmaPG& t) {
            // The sale is 13,00: 3,00 to the account and 5,00 by card leave 5,00, and 10,00 in
            // cash pays that with 5,00 of change. The last tender is the one that sets off the
            // closing.
            pagar(t, t.btnPagVale, "3,00");
            pagar(t, t.btnCartaoCredito, "5,00");
            pagar(t, t.btnDinheiro, "10,00");
        });
        EXPECT_TRUE(mensagemContem(S("Não foi possível fechar a venda"))) << op.lastText().toStdString();
        EXPECT_TRUE(mensagemContem(S("falha injetada")));
        // Nothing half-written in the store.
        for (const char* t : {"CF_CUPOM_FPG", "CF_CUPOM_ITEM", "CF_BANDEIRAS_FPG", "CF_BANDEIRAS_COMP"})
            EXPECT_EQ(linhas(t, coo), 0) << t;
        EXPECT_EQ(contar(S("select count(*) from TNOTADUPLICATA where N_CUPOM = :coo"), coo), 0);
        // The coupon row stays from when the sale was opened, so it is not expected to vanish. Its
        // change still at 0 and its additional information still empty show that the update was
        // undone.
        EXPECT_EQ(contar(S("select count(*) from CF_CUPOM where COO = :coo and coalesce(INFADICIONALNFCE, '') = '' "
                           "and VALOR = 0"),
                         coo),
                  1);
        EXPECT_FALSE(d->Conexoes().Conexao.inTransaction());
        // The sale is open as it was, on the screen and in the mirror.
        TVenda& v = *f->Venda;
        EXPECT_EQ(v.cdsItem->recordCount(), 2);
        // The three payments are kept, because the customer has already paid and the card has been
        // charged. Losing them would mean charging again.
        EXPECT_EQ(v.cdspagos->recordCount(), 3);
        EXPECT_TRUE(v.cdsForma->isEmpty());
        EXPECT_EQ(v.cdsBandeiras->recordCount(), 1);
        EXPECT_EQ(v.cdsDuplicatas->recordCount(), 1);
        EXPECT_NEAR(v.FSubTotal, 13, 1e-9);
        // The closing spreads the adjustment over the items, so a failed one must leave no shares
        // behind for the retry to start from.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(v.cdsItem->value(i, S("DESCONTO_RAT")).toDouble(), 0);
        EXPECT_EQ(linhasEspelho(TVenda::ArqItens), 2);
        EXPECT_EQ(linhasEspelho(TVenda::ArqPagos), 3);
        EXPECT_EQ(linhasEspelho(TVenda::ArqForma), 0);

        // Mended, "Receber" closes the paid sale at once, each row written once.
        exec(S("drop trigger falha"));
        // No steps are given because nothing is left to pay: the sale closes from the payments it
        // kept.
        receber({});
        EXPECT_EQ(linhas("CF_CUPOM_FPG", coo), 3);
        EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 2);
        EXPECT_EQ(linhas("CF_BANDEIRAS_FPG", coo), 1);
        EXPECT_EQ(contar(S("select count(*) from CF_BANDEIRAS_COMP where COO = :coo and COMPROVANTE1 = "
                           "'VIA CLIENTE ************1111' and COMPROVANTE2 = 'VIA LOJA ************1111'"),
                         coo),
                  1);
        EXPECT_EQ(contar(S("select count(*) from TNOTADUPLICATA where N_CUPOM = :coo and FK_CLIENTE = 15 and SALDO = 3"),
                         coo),
                  1);
        EXPECT_EQ(contar(S("select count(*) from CF_CUPOM_FPG where COO = :coo and INDICE = '3' and TIPO_CART = 1"), coo),
                  1);
        // The change is 5: 3 + 5 + 10 received for a sale of 13.
        EXPECT_EQ(contar(S("select count(*) from CF_CUPOM where COO = :coo and VALOR = 5"), coo), 1);
        EXPECT_TRUE(v.cdsItem->isEmpty());
    }
}

TEST_F(FechamentoTelaTest, MerchantSlipThatDoesNotPrintIsReportedAfterTheSaleIsRecorded)
{
    f->Parametros.ViaCartSist = true;
    // The station prints to its text file; a folder in its place makes every print fail.
    QDir pasta(st.path());
    // A file from an earlier print would keep the folder of the same name from being created, so
    // it is removed first. The result is not checked because the file may not exist.
    pasta.remove(S("Impressao.txt"));
    ASSERT_TRUE(pasta.mkpath(S("Impressao.txt")));
    // The slip printer fails: the first answer asks to print again, the second gives up.
    op.buttons = {0, 1};
    int falhas = 0;
    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnCartaoCredito, "10,00"); });
    for (const auto& m : op.messages)
        if (m.text.contains(S("via do lojista não foi impressa")))
            ++falhas;
    // One report for the first print and one for the repeat that the operator asked for. Giving up
    // then ends the loop.
    EXPECT_EQ(falhas, 2);
    // The slip is printed after the sale is recorded, so a printer that fails must not undo the
    // payment or leave the sale open.
    EXPECT_EQ(linhas("CF_CUPOM_FPG", coo), 1);
    EXPECT_EQ(linhas("CF_BANDEIRAS_FPG", coo), 1);
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

TEST_F(FechamentoTelaTest, CardSlipsPrintAsTheirText)
{
    f->Parametros.ViaCartSist = true;
    // The text port keeps the last job: the store's copy, printed after the customer's.
    cartao.comprovante2 = S("VIA LOJA </abre_gaveta> <n>X</n>") + QChar(0x1B) + S("p0");
    vender("7890000000700");
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnCartaoCredito, "10,00"); });
    QFile arq(QDir(st.path()).filePath(S("Impressao.txt")));
    ASSERT_TRUE(arq.open(QIODevice::ReadOnly));
    const QByteArray impresso = arq.readAll();
    // Text in angle brackets could be taken for a printer command, such as opening the drawer. In
    // a card slip it has to come out as plain characters.
    EXPECT_TRUE(impresso.contains("VIA LOJA </abre_gaveta> <n>X</n>")) << impresso.toStdString();
    // The escape byte begins printer commands, so it must be dropped from the slip's text even
    // though the characters around it are printed.
    EXPECT_FALSE(impresso.contains('\x1B'));
}

TEST_F(FechamentoTelaTest, OrderTicketNumberCountsOnlyThisStation)
{
    f->Parametros.ImprimeComanda = true;
    // Other stations' coupons of the day do not move this station's number.
    for (int coo : {9001, 9002})
        exec(S("insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO) values (:c, 'OUTRA', :d)"),
             {{S("c"), coo}, {S("d"), d->Servicos().DataHoje()}});
    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnDinheiro, "10,00"); });
    const QString obs = scalar(S("select INFADICIONALNFCE from CF_CUPOM where COO = :coo and SERIAL = 'SERIE01'"),
                               {{S("coo"), coo}})
                            .toString();
    // Counted after the closing, so the sale just made is included. Coupons of the serial OUTRA on
    // the same day would make the number two higher if they were counted.
    const int proprios = scalar(S("select count(*) from CF_CUPOM where SERIAL = 'SERIE01' and DATA_MOVIMENTO = :d"),
                                {{S("d"), d->Servicos().DataHoje()}})
                             .toInt();
    // The number is padded with zeros to three digits, so 7 reads 007, and it stands at the very
    // end of the additional information.
    EXPECT_TRUE(obs.endsWith(S("C O M A N D A: %1").arg(proprios, 3, 10, QLatin1Char('0')))) << obs.toStdString();
}

TEST_F(FechamentoTelaTest, CardTableDiscountThatLeavesNothingDueClosesAfterTheCardTender)
{
    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    bool abertaNoCartao = false;
    cartao.antes = [&] {
        // The brand's table takes the whole amount off (as its price table does,
        // with no operator limit to pass).
        f->Venda->FDesconto = -10.0;
        tela->AtualizaSaldo(); // what the table's recomputation of the totals does
        // The balance is already zero at this point, yet the card tender is still running. The
        // sale must remain open until it returns, so its items are still there and none is in the
        // store.
        abertaNoCartao
            = !f->Venda->cdsItem->isEmpty()
              && d->Conexoes()
                         .Conexao.scalar(S("select count(*) from CF_CUPOM_ITEM where COO = :coo"), {{S("coo"), coo}})
                         .toInt()
                     == 0;
        return false;
    };
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnCartaoCredito, "10,00"); });
    EXPECT_TRUE(abertaNoCartao);
    // Closed once the card tender returned, with nothing charged by card.
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_EQ(linhas("CF_CUPOM_ITEM", coo), 1);
    // No card row may appear for a sale that the discount brought down to zero, though it was
    // closed from the card button.
    EXPECT_EQ(linhas("CF_BANDEIRAS_FPG", coo), 0);
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

// The sale screen with its NFC-e hand-off, the emission stand-in on the
// store and the station's periodic resend.
class FechamentoNFCeTelaTest : public FechamentoTelaTest {
protected:
    std::function<void(int, bool, bool, std::function<void(const QString&, const QString&)>)> envio;
    std::unique_ptr<kvsim::Emissor> emissor;

    void PrepararLoja() override
    {
        // The issuer's data for the note. The CNPJ is given without its two check digits and
        // completeCnpj adds them.
        exec(S("update CONTRIBUINTE set UF = 'SP', CNPJ = :cnpj, RAZAOSOCIAL = 'LOJA DE TESTE LTDA', "
               "IE = '110220330404', CODMUN = 3550308, CIDADE = 'SAO PAULO', ENDERECO = 'RUA A', NUMERO = '1', "
               "BAIRRO = 'CENTRO', SERIE_NFCE = 1 where ID = 1"),
             {{S("cnpj"), kv::storedb::completeCnpj(S("457812300001"))}});
        // The dataset is opened again after the update so that it holds the new row and not the
        // one read before.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
        st.write(S("IBPT/TabelaIBPTaxSP.csv"),
                 "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
                 "vigenciafim;chave;versao;fonte\r\n"
                 "61091000;;0;CAMISETAS;10,00;15,45;18,00;0,00;01/01/2026;31/12/2026;TESTE1;1.0.0;IBPT/teste\r\n");
    }
    // The hand-off the form installed, kept from the fixture's clearing.
    void AntesDeEntrar() override { envio = f->EnviarNFCE; }
    void SetUp() override
    {
        FechamentoTelaTest::SetUp();
        if (HasFatalFailure())
            return;
        // An empty std::function here would mean that the form installed no hand-off, and the
        // tests would then close sales without an NFC-e.
        ASSERT_TRUE(envio);
        // Put back once the base SetUp is done, as the other tender tests run without it.
        f->EnviarNFCE = envio;
        emissor = vendatest::iniciarEmissor(vendatest::emissorTeste(d->Conexoes().Conexao.settings()));
    }
    void TearDown() override
    {
        emissor.reset();
        FechamentoTelaTest::TearDown();
    }
    // The value is trimmed so that a column holding just blanks counts as empty.
    QString coluna(int coo, const char* c)
    {
        return scalar(S("select %1 from CF_CUPOM where COO = :coo and SERIAL = 'SERIE01'").arg(S(c)), {{S("coo"), coo}})
            .toString()
            .trimmed();
    }
};

// "Receber" while the resend sends an older coupon the service does not
// answer: the sale's NFC-e is asked once that coupon's wait ends, answered,
// and the DANFE question comes before the sale is cleared.
TEST_F(FechamentoNFCeTelaTest, ASaleReceivedWhileTheResendSendsGetsItsNFCeAndTheDanfeQuestion)
{
    // An earlier sale of this station that came back without an NFC-e.
    vender("7890000000700");
    const int antigo = f->Venda->FCupom;
    // The rule is tied to the coupon number and has to be set before the sale is received, since
    // the closing hands the note over at once.
    emissor->settings().regras.insert(antigo, kvsim::RespostaEmissor::Nunca);
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnDinheiro, "10,00"); });
    ASSERT_TRUE(f->Venda->cdsItem->isEmpty());
    // No protocol means that the note was not authorised, which is what leaves this coupon for the
    // resend.
    ASSERT_TRUE(coluna(antigo, "PROTOCOLONFCE").isEmpty());
    // The coupon is dated by the fake clock, the same one the test moves forward below, so the
    // resend finds it on the current day.
    exec(S("update CF_CUPOM set DATA_MOVIMENTO = :d where COO = :coo"),
         {{S("d"), relogio.now().date()}, {S("coo"), antigo}});
    op.messages.clear();

    ASSERT_TRUE(f->TimerNotificacaoTimer);
    f->TimerNotificacaoTimer();
    ASSERT_NE(f->EnvioNFCe(), nullptr);
    // This is the condition the test is about: the new sale has to be received while the older
    // coupon is still being sent.
    ASSERT_TRUE(f->EnvioNFCe()->Enviando());
    relogio.advance(1000);

    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    ASSERT_NE(coo, antigo);
    op.buttons = {1}; // "NÃO": the question is what counts here, not the print
    receber([&](TFormConfirmaPG& t) { pagar(t, t.btnDinheiro, "10,00"); });

    EXPECT_EQ(coluna(coo, "FLAG_RETORNO"), S("P")) << coluna(coo, "MSG_RETORNO").toStdString();
    EXPECT_FALSE(coluna(coo, "PROTOCOLONFCE").isEmpty());
    QStringList textos;
    for (const auto& m : op.messages)
        textos << m.text;
    EXPECT_TRUE(mensagemContem(S("Deseja Fazer a Impressão da NFC-e?"))) << textos.join(S(" | ")).toStdString();
    // The operator must not be told that another send is in progress. The new sale waits its turn
    // and then gets its own answer.
    EXPECT_FALSE(mensagemContem(S("andamento")));
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
}

} // namespace
