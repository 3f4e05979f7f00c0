// The cheque's change given in cash and by store cheques, and the rows the
// completed cheque writes.
#include "payment/ChequeVenda.h"

#include "platform/Database.h"
#include "support/DbTestSupport.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
using P = TChequeTroco::Passo;
using O = TChequeTroco::Origem;

struct Parte {
    bool dinheiro;
    const char* numero;
    double valor;
    O origem;
    P passo;
    const char* mensagem; // "" none
};

struct CasoTroco {
    const char* nome;
    double cheque, devido;
    std::vector<Parte> partes;
    double saldo, pago;
    std::vector<double> despesas;
    const char* forma;
    const char* numero;
};

TEST(ChequeTrocoTest, ChangeStateMachineTest)
{
    const CasoTroco casos[] = {
        {"cash then a store cheque from the till", 150, 100,
         {{true, "", 20, O::PDV, P::Parcial, ""}, {false, "777", 30, O::PDV, P::Concluido, ""}},
         0, 50, {20, 30}, "Cheque", "777"},
        {"from the office: no till expenses", 150, 100,
         {{true, "", 20, O::Escritorio, P::Parcial, ""}, {false, "777", 30, O::Escritorio, P::Concluido, ""}},
         0, 50, {}, "Cheque", "777"},
        {"part above the change", 150, 100, {{true, "", 60, O::PDV, P::Recusado, "Valor não pode ser maior que o troco!"}},
         50, 0, {}, "", ""},
        {"a part of nothing", 150, 100, {{true, "", 0, O::PDV, P::Recusado, "Favor informar o valor do documento!"}},
         50, 0, {}, "", ""},
        {"no origin", 150, 100, {{true, "", 10, O::Nenhuma, P::Recusado, "Favor informar a Origem do troco!"}},
         50, 0, {}, "", ""},
        {"store cheque without a number", 150, 100,
         {{false, " ", 10, O::PDV, P::Recusado, "Favor informar o numero do documento!"}}, 50, 0, {}, "", ""},
        {"cash last empties the number", 150, 100,
         {{false, "12", 30, O::PDV, P::Parcial, ""}, {true, "", 20, O::PDV, P::Concluido, ""}},
         0, 50, {30, 20}, "Dinheiro", ""},
    };
    for (const CasoTroco& c : casos) {
        SCOPED_TRACE(c.nome);
        TChequeTroco t;
        t.Iniciar(c.cheque, c.devido);
        EXPECT_TRUE(t.FTroco);
        for (const Parte& p : c.partes) {
            const P r = p.dinheiro ? t.Dinheiro(p.valor, p.origem) : t.Cheque(S(p.numero), p.valor, p.origem);
            EXPECT_EQ(r, p.passo);
            EXPECT_EQ(t.Mensagem, S(p.mensagem));
        }
        EXPECT_NEAR(t.FSaldo, c.saldo, 1e-9);
        EXPECT_NEAR(t.FPago, c.pago, 1e-9);
        std::vector<double> despesas;
        for (const auto& d : t.Despesas)
            despesas.push_back(d.valor);
        EXPECT_EQ(despesas, c.despesas);
        EXPECT_EQ(t.FormaTroco, S(c.forma));
        EXPECT_EQ(t.NumeroCheque, S(c.numero));
    }

    TChequeTroco igual;
    igual.Iniciar(100, 100);
    EXPECT_FALSE(igual.FTroco);
    EXPECT_EQ(igual.FSaldo, 0);
}

TEST(ChequeTrocoTest, CompletedChangeWritesExpensesWithTheChequeTest)
{
    auto store = kvtest::TestStore::sqlite();
    auto loja = store->connect();
    loja->execScript(S("create table CF_DESPESAS (ID integer, ID_CAIXA integer, DATA date, VALOR double precision,"
                       " HISTORICO varchar(100), TIPO varchar(10), ID_CONTRIBUINTE integer, ID_VENDEDOR integer);"
                       "create table CF_CHEQUE (COO integer, SERIAL varchar(50), BANCO varchar(10), AGENCIA varchar(10),"
                       " CONTA varchar(20), CHEQUE varchar(20), CHEQUE_ORIG varchar(20), VALOR double precision,"
                       " ID_CAIXA integer, ID_CLIENTE integer, NOME varchar(100), DATA date, HORA timestamp,"
                       " DESCRICAO varchar(100), TIPO varchar(1), VALOR_TROCO double precision,"
                       " FORMA_TROCO varchar(20), ID_CONTRIBUINTE integer);"));
    TChequeTroco t;
    t.Iniciar(150, 100);
    ASSERT_EQ(t.Dinheiro(20, O::PDV), P::Parcial);
    // Closed here: nothing of the change was written.
    EXPECT_EQ(loja->scalar(S("select count(*) from CF_DESPESAS")).toInt(), 0);
    ASSERT_EQ(t.Cheque(S("777"), 30, O::PDV), P::Concluido);

    int chave = 40;
    TDadosCheque d;
    d.coo = 12;
    d.serial = S("X1");
    d.numero = t.NumeroCheque;
    d.valor = t.FTotalCheque;
    d.idCaixa = 3;
    d.idCliente = CodigoClienteCheque(S("abc"));
    d.origem = O::PDV;
    d.valorTroco = t.FXSaldo;
    d.formaTroco = t.FormaTroco;
    d.empresa = 1;
    d.dataVenda = QDate(2026, 12, 16);
    GravarCheque(*loja, d, t.Despesas, [&](const QString&) { return ++chave; });

    const auto desp = loja->rows(S("select ID, VALOR, HISTORICO, TIPO from CF_DESPESAS order by ID"));
    ASSERT_EQ(desp.size(), 2u);
    EXPECT_EQ(desp[0].value(S("HISTORICO")).toString(), S("TROCO DE CHEQUE EM DINHEIRO"));
    EXPECT_EQ(desp[1].value(S("HISTORICO")).toString(), S("CHEQUE TROCO Nº: 777"));
    EXPECT_EQ(desp[1].value(S("ID")).toInt(), 42);
    const auto ch = loja->rows(S("select VALOR, VALOR_TROCO, FORMA_TROCO, CHEQUE, TIPO, ID_CLIENTE from CF_CHEQUE"));
    ASSERT_EQ(ch.size(), 1u);
    EXPECT_DOUBLE_EQ(ch[0].value(S("VALOR")).toDouble(), 150);
    EXPECT_DOUBLE_EQ(ch[0].value(S("VALOR_TROCO")).toDouble(), 50);
    EXPECT_EQ(ch[0].value(S("FORMA_TROCO")).toString(), S("Cheque"));
    EXPECT_EQ(ch[0].value(S("CHEQUE")).toString(), S("777"));
    EXPECT_EQ(ch[0].value(S("TIPO")).toString(), S("P"));
    EXPECT_EQ(ch[0].value(S("ID_CLIENTE")).toInt(), 0);

    // A failing cheque insert takes its expenses back with it.
    loja->execute(S("drop table CF_CHEQUE"));
    EXPECT_ANY_THROW(GravarCheque(*loja, d, t.Despesas, [&](const QString&) { return ++chave; }));
    EXPECT_EQ(loja->scalar(S("select count(*) from CF_DESPESAS")).toInt(), 2);
}

} // namespace
