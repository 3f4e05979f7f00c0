// Credit limit of the account charge, instalment numbers, the amount charged
// and the city code; the charge and the identification against a store.
#include "payment/ValeVenda.h"

#include "db/StoreSchema.h"
#include "payment/DescontoVenda.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/Venda.h"
#include "support/DbTestSupport.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

// One row of inputs followed by the expected results. disponivel is limite minus aberto; restante
// also takes off pendente and valor, and excede tells whether it ended below zero.
struct CasoLimite {
    const char* nome;
    double limite, aberto, pendente, valor;
    double disponivel, restante;
    bool excede;
};

TEST(ValeTest, CreditLimitTest)
{
    // First row traced: 500 - 300 leaves 200 available, and 200 - 100 - 150 gives -50, so the
    // limit is exceeded. In the fourth row 200 - 100 - 100.004 is -0.004, which rounds to 0 and
    // passes, while 100.01 leaves -0.01 and fails.
    const CasoLimite casos[] = {
        {"pending charge of the sale counts", 500, 300, 100, 150, 200, -50, true},
        {"exactly the limit is allowed", 500, 300, 100, 100, 200, 0, false},
        {"a cent over", 500, 300, 100, 100.01, 200, -0.01, true},
        {"below half a cent rounds to zero", 500, 300, 100, 100.004, 200, 0, false},
        {"no open balance", 500, 0, 0, 499.99, 500, 0.01, false},
        {"customer already over the limit", 100, 150, 0, 1, -50, -51, true},
    };
    for (const CasoLimite& c : casos) {
        SCOPED_TRACE(c.nome);
        const TLimiteVale r = CalculaLimiteVale(c.limite, c.aberto, c.pendente, c.valor);
        // The amounts are doubles, so they are compared with a tolerance far below the half cent
        // that decides the rounding.
        EXPECT_NEAR(r.disponivel, c.disponivel, 1e-9);
        EXPECT_NEAR(r.restante, c.restante, 1e-9);
        EXPECT_EQ(r.excede(), c.excede);
    }
}

TEST(ValeTest, InstalmentChargeAndCityCodeTest)
{
    // The next number is the highest numeric one plus 1, starting at 1 when there is none.
    EXPECT_EQ(ProximaParcela({}), 1);
    EXPECT_EQ(ProximaParcela({QStringLiteral("9")}), 10);
    // Compared as text "9" would beat "10" and give 10 a second time.
    EXPECT_EQ(ProximaParcela({QStringLiteral("9"), QStringLiteral("10")}), 11);
    // "A1" is not a number and is passed over; " 3 " counts once its blanks are trimmed, so the
    // result is 4.
    EXPECT_EQ(ProximaParcela({QStringLiteral("2"), QStringLiteral("A1"), QStringLiteral(" 3 ")}), 4);

    EXPECT_DOUBLE_EQ(ValorCobradoVale(120, 100), 100); // no change out of an account charge
    EXPECT_DOUBLE_EQ(ValorCobradoVale(80, 100), 80);
    // An excess of 0.004 is under half a cent and is not treated as change, so the amount stays as
    // given.
    EXPECT_DOUBLE_EQ(ValorCobradoVale(100.004, 100), 100.004);

    // Blanks around the digits are dropped. Text that is no number gives nullopt, which callers
    // must keep apart from a valid 0.
    EXPECT_EQ(CodigoMunicipio(QStringLiteral(" 3550308 ")), std::optional<int>(3550308));
    EXPECT_EQ(CodigoMunicipio(QStringLiteral("")), std::optional<int>(0));
    EXPECT_EQ(CodigoMunicipio(QStringLiteral("SAO PAULO")), std::nullopt);
}

// A fixed sale date, handed out through DataVenda, makes due and overdue documents independent of
// the day the test runs.
const QDate kHoje(2026, 12, 16);

// Drives TValeVenda with an in-memory sale, a SQLite store and callbacks in place of the screens.
// Members are built in this order and destroyed in reverse: venda needs st, loja needs store, and
// v, which holds a raw pointer to loja, goes before it.
class ValeVendaTest : public ::testing::Test {
protected:
    kvtest::TestStation st;
    TVenda venda{st.path()};
    std::unique_ptr<kvtest::TestStore> store = kvtest::TestStore::sqlite();
    std::unique_ptr<kv::db::Connection> loja = store->connect();
    TValeVenda v;
    std::optional<TIdentificacaoVale> dialogo; // nothing: not confirmed
    // The mode of each call to the identification dialog, in order.
    std::vector<TModoIdentificacao> modos;
    int limpezas = 0;
    // Names of the flags that are switched on; a name that is absent reads as off.
    std::set<QString> flagsEmpresa, flagsOperador;
    std::optional<bool> liberador; // nothing: login cancelled
    // liberacoes keeps the flags for which a supervisor's release was asked, mensagens the texts
    // shown, as "title: text".
    std::vector<QString> liberacoes, mensagens;
    int handle = 0;

    // The callbacks capture this and read the members when they are called, so a test can change
    // dialogo, liberador or the flags after SetUp and still affect the next charge.
    void SetUp() override
    {
        kv::storedb::applyStoreSchema(*loja);
        venda.CriarDataSetsVenda();
        venda.FCupom = 100;
        // The coupon row exists before any charge, with the same number and serial that the sale
        // and the Serial callback give. NOME 'ANTES' is the marker: as long as it stands, no
        // customer was written.
        loja->execute(S("insert into CF_CUPOM (COO, SERIAL, NOME) values (100, 'S1', 'ANTES')"));
        // Customer 5 has a limit of 500, the base of every limit figure below, and no price table
        // until a test sets one.
        loja->execute(S("insert into CLIENTES (ID, LIMITE, TABELA) values (5, 500, 0)"));
        v.Loja = loja.get();
        v.Serial = [] { return S("S1"); };
        v.DataVenda = [] { return kHoje; };
        v.Identificar = [this](TModoIdentificacao m) {
            modos.push_back(m);
            return dialogo;
        };
        v.LimparDialogo = [this] { ++limpezas; };
        v.FlagEmpresa = [this](const QString& f) { return flagsEmpresa.count(f) > 0; };
        v.FlagPerfil = [this](int usuario, const QString& f) {
            // The profile flag must be asked for the operator in the payment context, which cobrar
            // sets to 3.
            EXPECT_EQ(usuario, 3);
            return flagsOperador.count(f) > 0;
        };
        v.LiberacaoOutroUsuario = [this](const QString& f) {
            liberacoes.push_back(f);
            return liberador;
        };
        v.Mensagem = [this](const QString& m, const QString& t, bool) { mensagens.push_back(t + S(": ") + m); };
        dialogo = cliente(5);
    }

    // A complete, confirmed identification. FDiaVenc 0 with FDIAS 30 means no fixed due day, so
    // the charge falls due 30 days after the sale.
    static TIdentificacaoVale cliente(int id)
    {
        TIdentificacaoVale c;
        c.ID_CLIENTE = id;
        c.CPF_CNPJ = S("12345678909");
        c.NOME = S("JOSE DA SILVA");
        c.CODMUN = S("3550308");
        c.VALE = S("V-77");
        c.FDiaVenc = 0;
        c.FDIAS = 30;
        return c;
    }
    // Stores a charge of customer 5 whose value and balance are equal. The handle keeps counting
    // even after the rows are deleted, so it is never reused within a test.
    void duplicata(const char* numero, double saldo, QDate venc)
    {
        loja->execute(S("insert into TNOTADUPLICATA (HANDLE, FK_CLIENTE, CNUMERO, NVALOR, SALDO, DVENCIMENTO) "
                        "values (:h, 5, :n, :s, :s, :d)"),
                      {{S("h"), ++handle}, {S("n"), S(numero)}, {S("s"), saldo}, {S("d"), QDateTime(venc, QTime(0, 0))}});
    }
    // Adds a charge to the sale's own list only. It is not in the store yet, but the limit has to
    // count it.
    void pendente(double valor)
    {
        kv::DataSet& d = *venda.cdsDuplicatas;
        d.append();
        d.setValue(S("FK_CLIENTE"), 5);
        d.setValue(S("NVALOR"), valor);
        d.post();
    }
    // valor is the amount offered and saldo what is still due on the sale. An empty result means
    // the charge was refused.
    std::optional<TPagamentoAceito> cobrar(double valor, double saldo)
    {
        TContextoPagamento ctx;
        ctx.venda = &venda;
        ctx.valor = valor;
        ctx.saldo = saldo;
        ctx.idUsuario = 3;
        return v.PagarVale(ctx);
    }
    // Returns the customer's ID, 0 for a consumer, or -1 when nobody was identified.
    int identificar(bool consumidor)
    {
        TContextoPagamento ctx;
        ctx.venda = &venda;
        return v.IdentificarCliente(ctx, consumidor);
    }
    // A column name cannot be bound as a parameter, so it is put into the SQL text; callers pass
    // literals only.
    QVariant cupom(const char* campo)
    {
        return loja->scalar(S("select %1 from CF_CUPOM where COO = 100").arg(S(campo)));
    }
};

// aberto becomes a charge due today, vencido one due yesterday and pendente one waiting in the
// sale. In a refused row nvalor is not looked at.
struct CasoCobranca {
    const char* nome;
    std::vector<const char*> flagsEmpresa, flagsOperador;
    double aberto, vencido, pendente, valor, saldo;
    std::optional<bool> liberador;
    bool cobrado;
    double nvalor;
    std::vector<const char*> mensagens;
};

TEST_F(ValeVendaTest, ChargeLimitAndOverdueRulesTest)
{
    const char* L = "FLAG_LIMITE";
    const char* D = "FLAG_DEVEDOR";
    // The message shows 500 - 300, without the pending 100, although that 100 does count in the
    // decision.
    const char* limiteDisp = "Erro: Limite Disponível: 200,00";
    // The row "charge above what is due" also fixes the order of steps: 120 is cut to 100 first,
    // and 500 - 300 - 100 - 100 leaves exactly 0. Checked with the full 120 the rest would be -20
    // and a release would be asked. Where liberador is nullopt and the charge passes, any release
    // asked would have refused it.
    const CasoCobranca casos[] = {
        {"pending charge counts, supervisor releases", {L}, {}, 300, 0, 100, 150, 150, true, true, 150, {limiteDisp}},
        {"limit release cancelled", {L}, {}, 300, 0, 100, 150, 150, std::nullopt, false, 0,
         {limiteDisp, "Aviso: Acesso não autorizado."}},
        {"limit supervisor without the flag", {L}, {}, 300, 0, 100, 150, 150, false, false, 0,
         {limiteDisp, "Aviso: Acesso negado!"}},
        {"operator may exceed the limit", {L}, {"FLAG_LIBERALIM"}, 300, 0, 100, 150, 150, std::nullopt, true, 150, {}},
        {"remaining exactly zero", {L}, {}, 300, 0, 100, 100, 150, std::nullopt, true, 100, {}},
        {"limits not enforced", {}, {}, 300, 0, 100, 900, 900, std::nullopt, true, 900, {}},
        {"a cent overdue", {D}, {}, 0, 0.01, 0, 50, 50, std::nullopt, false, 0,
         {"Erro: Não Autorizado (#002)!", "Aviso: Acesso não autorizado."}},
        {"overdue, supervisor releases", {D}, {}, 0, 10, 0, 50, 50, true, true, 50, {"Erro: Não Autorizado (#002)!"}},
        {"overdue, operator may sell to debtors", {D}, {"FLAG_LIBERADEV"}, 0, 10, 0, 50, 50, std::nullopt, true, 50, {}},
        {"overdue not checked", {}, {}, 0, 10, 0, 50, 50, std::nullopt, true, 50, {}},
        {"due today is not overdue", {D}, {}, 300, 0, 0, 50, 50, std::nullopt, true, 50, {}},
        {"charge above what is due gives no change", {L}, {}, 300, 0, 100, 120, 100, std::nullopt, true, 100, {}},
    };
    for (const CasoCobranca& c : casos) {
        SCOPED_TRACE(c.nome);
        // All rows share one fixture, so charges, messages and flags of the previous row must go
        // first, or they would count in this one.
        loja->execute(S("delete from TNOTADUPLICATA"));
        venda.cdsDuplicatas->emptyDataSet();
        mensagens.clear();
        liberacoes.clear();
        flagsEmpresa.clear();
        flagsOperador.clear();
        for (const char* f : c.flagsEmpresa)
            flagsEmpresa.insert(S(f));
        for (const char* f : c.flagsOperador)
            flagsOperador.insert(S(f));
        liberador = c.liberador;
        if (c.aberto > 0)
            duplicata("1", c.aberto, kHoje); // due today: open, not overdue
        if (c.vencido > 0)
            duplicata("2", c.vencido, kHoje.addDays(-1));
        if (c.pendente > 0)
            pendente(c.pendente);

        const auto r = cobrar(c.valor, c.saldo);
        // An ASSERT, since the checks below depend on which of the two outcomes came.
        ASSERT_EQ(r.has_value(), c.cobrado);
        if (r) {
            EXPECT_DOUBLE_EQ(r->valor, c.nvalor);
            EXPECT_DOUBLE_EQ(r->valorOK, c.nvalor);
            EXPECT_DOUBLE_EQ(r->registro.value(S("NVALOR")).toDouble(), c.nvalor);
        } else {
            EXPECT_EQ(cupom("NOME").toString(), S("ANTES")); // nothing written
        }
        std::vector<QString> esperadas;
        for (const char* m : c.mensagens)
            esperadas.push_back(S(m));
        // Comparing the whole vector checks number and order: first the reason for the stop, then
        // the outcome of the release.
        EXPECT_EQ(mensagens, esperadas);
        // Every refusal of this table comes after a release was asked.
        EXPECT_EQ(!liberacoes.empty(), !c.mensagens.empty());
        // An accepted charge has overwritten the name, so the marker is put back for the next row.
        loja->execute(S("update CF_CUPOM set NOME = 'ANTES'"));
    }
}

TEST_F(ValeVendaTest, ChargeRecordAndCouponRowTest)
{
    // Their balance is zero, so these charges do not touch the limit, yet their numbers are taken.
    // "ENTRADA" is not a number and must not disturb the count.
    duplicata("9", 0, kHoje);
    duplicata("10", 0, kHoje);
    duplicata("ENTRADA", 0, kHoje);
    dialogo->PLACA = S("abc-1234");
    dialogo->HODOMETRO = S("1500");
    dialogo->CIDADE = S("SAO PAULO");
    const auto r = cobrar(80, 100);
    ASSERT_TRUE(r);
    EXPECT_EQ(modos, std::vector<TModoIdentificacao>{TModoIdentificacao::Vale});
    const QVariantMap& g = r->registro;
    EXPECT_EQ(g.value(S("FK_CLIENTE")).toInt(), 5);
    EXPECT_EQ(g.value(S("CNUMERO")).toString(), S("11")); // 10 > 9 as numbers
    // 16 December plus 30 days is 15 January, so the due date also crosses the end of the year.
    EXPECT_EQ(g.value(S("DVENCIMENTO")).toDate(), kHoje.addDays(30));
    EXPECT_EQ(g.value(S("DIA")).toInt(), 5); // no due day: the 5th
    EXPECT_EQ(g.value(S("COD_PLANO")).toInt(), 1);
    EXPECT_EQ(g.value(S("VALE")).toString(), S("V-77"));
    EXPECT_EQ(g.value(S("COO")).toInt(), 100);
    EXPECT_EQ(g.value(S("SERIAL")).toString(), S("S1"));
    EXPECT_DOUBLE_EQ(r->valor, 80);
    // The record fits the sale's list of waiting charges.
    kv::DataSet& d = *venda.cdsDuplicatas;
    // Each key of the record has to be a field of this list. Posting it also prepares the second
    // charge: number 11 is now in the sale but not in the store, so getting 12 shows that both are
    // searched.
    d.append();
    for (auto it = g.cbegin(); it != g.cend(); ++it)
        d.setValue(it.key(), it.value());
    d.post();

    EXPECT_EQ(cupom("ID_CLIENTE").toInt(), 5);
    EXPECT_EQ(cupom("NOME").toString(), S("JOSE DA SILVA"));
    EXPECT_EQ(cupom("CODMUN").toInt(), 3550308);
    EXPECT_EQ(cupom("CIDADE").toString(), S("SAO PAULO"));
    // The hyphen of the plate is removed and its case kept, both in the coupon row and in vplaca.
    EXPECT_EQ(cupom("PLACA").toString(), S("abc1234"));
    EXPECT_TRUE(cupom("INFADICIONALNFCE").isNull());
    EXPECT_EQ(venda.vplaca, S(" PLACA: abc1234 H: 1500"));

    // A second charge in the same sale takes the next number, not the same one.
    const auto r2 = cobrar(10, 20);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->registro.value(S("CNUMERO")).toString(), S("12"));
}

TEST_F(ValeVendaTest, ChargeNeedsARegisteredCustomerTest)
{
    // limpezas is how often the dialog has to be cleared for that case.
    struct Caso {
        const char* nome;
        bool confirmado;
        const char* cnpj;
        int id;
        int limpezas;
    };
    // A cancelled dialog is not cleared here, whereas IdentificarCliente clears it even then. In
    // the last row the document is filled in but the ID is 0, which is not a registered customer.
    const Caso casos[] = {
        {"dialog cancelled", false, "12345678909", 5, 0},
        {"no document", true, "", 5, 1},
        {"typed but not registered", true, "12345678909", 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        mensagens.clear();
        limpezas = 0;
        // Starts from a cancelled dialog, so that nothing typed in the previous case is left.
        dialogo.reset();
        if (c.confirmado) {
            dialogo = cliente(c.id);
            dialogo->CPF_CNPJ = S(c.cnpj);
        }
        EXPECT_FALSE(cobrar(50, 50));
        EXPECT_EQ(mensagens, std::vector<QString>{S("Aviso: Favor informar um cliente cadastrado!")});
        EXPECT_EQ(limpezas, c.limpezas);
        EXPECT_EQ(cupom("NOME").toString(), S("ANTES"));
    }
}

TEST_F(ValeVendaTest, CityCodeThatIsNotANumberTest)
{
    // With the limit enforced, 900 against 500 would ask for a release, so the empty liberacoes
    // below proves that the city code is checked first.
    flagsEmpresa = {S("FLAG_LIMITE")};
    dialogo->CODMUN = S("SAO PAULO");
    // The charge stops with a clear message before any release is asked.
    EXPECT_FALSE(cobrar(900, 900));
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_TRUE(mensagens[0].contains(S("Código do município inválido")));
    EXPECT_TRUE(mensagens[0].contains(S("SAO PAULO")));
    EXPECT_TRUE(liberacoes.empty());
    EXPECT_EQ(cupom("NOME").toString(), S("ANTES"));

    // The customer is not identified either; the consumer writes 0.
    mensagens.clear();
    // A bad city code gives the same -1 as a cancelled dialog; the message is what tells them
    // apart.
    EXPECT_EQ(identificar(false), -1);
    EXPECT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(cupom("NOME").toString(), S("ANTES"));
    // The same unreadable city code is accepted for a consumer, and the name is still written as
    // typed because a document is present.
    dialogo->ID_CLIENTE = 0;
    EXPECT_EQ(identificar(true), 0);
    EXPECT_EQ(cupom("CODMUN").toInt(), 0);
    EXPECT_EQ(cupom("NOME").toString(), S("JOSE DA SILVA"));
}

TEST_F(ValeVendaTest, IdentificationTest)
{
    // Cancelled: nobody identified, the dialog is cleared all the same.
    dialogo.reset();
    EXPECT_EQ(identificar(false), -1);
    EXPECT_EQ(limpezas, 1);
    EXPECT_EQ(cupom("NOME").toString(), S("ANTES"));

    // A consumer without a document gets the consumer defaults.
    dialogo = cliente(0);
    // A document of blanks counts as none, so the typed name is replaced as well.
    dialogo->CPF_CNPJ = S(" ");
    dialogo->NOME = S("QUALQUER");
    EXPECT_EQ(identificar(true), 0);
    EXPECT_EQ(cupom("CPF_CNPJ").toString(), S("00000000000"));
    EXPECT_EQ(cupom("NOME").toString(), S("CONSUMIDOR"));

    // A customer is written as typed.
    dialogo = cliente(5);
    EXPECT_EQ(identificar(false), 5);
    EXPECT_EQ(cupom("CPF_CNPJ").toString(), S("12345678909"));
    EXPECT_EQ(cupom("NOME").toString(), S("JOSE DA SILVA"));
    EXPECT_EQ(cupom("ID_CLIENTE").toInt(), 5);
    // Three identifications, three clearings: cancelled, consumer and customer alike.
    EXPECT_EQ(limpezas, 3);
    // The mode given to the dialog follows the consumidor argument.
    EXPECT_EQ(modos, (std::vector<TModoIdentificacao>{TModoIdentificacao::Cliente, TModoIdentificacao::Consumidor,
                                                      TModoIdentificacao::Cliente}));
}

TEST_F(ValeVendaTest, CustomerPriceTableSetsTheChargeTest)
{
    // Ties customer 5 to table 7, so that identifying the customer during the charge brings in the
    // table's prices.
    loja->execute(S("update CLIENTES set TABELA = 7 where ID = 5"));
    loja->execute(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR, TIPO, PERCENTUAL, ID_CONTRIBUINTE) "
                    "values (7, 10, 0, 'D', 10, 1)"));
    // Two units at 5.00 make the subtotal of 10; 10 percent off product 10 takes away 1.00.
    kv::DataSet& i = *venda.cdsItem;
    i.append();
    i.setValue(S("ID"), 10);
    i.setValue(S("VALOR"), 5.0);
    i.setValue(S("QTD"), 2.0);
    i.setValue(S("CANCELADO"), S("N"));
    i.post();
    venda.FSubTotal = 10;
    TDescontoVenda desc;
    desc.Venda = &venda;
    desc.Loja = loja.get();
    // The operator's limit is a constant 0.0, and the table's discount is applied all the same.
    desc.LimiteOperador = [](const QString&) { return 0.0; };
    v.Tabela = &desc;
    // FDesconto is negative, so it is added: 10 + (-1) leaves 9. The charge needs this callback
    // because the balance passed to cobrar was worked out before the table applied.
    v.SaldoAtual = [this] { return venda.FSubTotal + venda.FDesconto; };
    const auto r = cobrar(10, 10);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(venda.FDesconto, -1.00);
    EXPECT_DOUBLE_EQ(r->registro.value(S("NVALOR")).toDouble(), 9.00);
    EXPECT_DOUBLE_EQ(r->valorOK, 9.00);
}

} // namespace
