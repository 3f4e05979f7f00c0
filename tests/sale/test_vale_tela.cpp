// The account charge and the buyer's identification through the tender
// screen with the station's own services, and the price a customer's table
// gave a fueling put back when the sale is cancelled.
#include "TelaPagamentoFixture.h"

#include "payment/DescontoVenda.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/uFormIdentificaCliente.h"
#include "sale/uFormPrincipal.h"
#include "support/FakeClock.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

// The base fixture supplies the sale screen, the database and the scripted modals. This class adds
// a customer with a price table and canned answers for the identification dialog, and keeps the
// look of the last dialog shown in visto, so a test can check it after the click that opened it.
class ValeTelaTest : public TelaPagamentoFixture {
protected:
    void PrepararLoja() override
    {
        // The three rows hang together: customer 15 points at table 7, and the table takes 10
        // percent off product 700, so a price of 10.00 becomes 9.00 for this customer.
        exec(S("insert into CLIENTES (ID, RAZAOSOCIAL, LIMITE, TABELA) values (15, 'JOSE', 1000, 7)"));
        exec(S("insert into TABELA_PRECO (ID, DESCRICAO) values (7, 'AMIGOS')"));
        exec(S("insert into TABELA_PRECO_PROD (ID_TABELA, ID_PRODUTO, VALOR, TIPO, PERCENTUAL, ID_CONTRIBUINTE) "
               "values (7, 700, 0, 'D', 10, 1)"));
    }
    void AntesDeEntrar() override
    {
        f->FormIdentificaCliente = new TFormIdentificaCliente({f->Servicos().loja, f->Servicos().valores}, f.get()); // resident, as at start-up
    }
    void TearDown() override
    {
        // The tender screen goes first, while the objects of the base fixture it works with still
        // exist.
        tela.reset();
        TelaPagamentoFixture::TearDown();
    }
    // The identification dialog answered with this buyer (id 0: typed only),
    // or cancelled when 'cnpj' is null.
    // What the dialog looked like when shown.
    struct Aspecto {
        QString titulo, tipo;
        bool endereco = false, vale = false;
    } visto;
    void identificacao(const char* cnpj, int id = 0)
    {
        // This only queues the answer; it runs when the dialog opens, so identificacao has to be
        // called before the button is clicked. The lambda copies the pointer and not the text, so
        // cnpj must outlive this call, as a string literal does.
        op.modals.push_back([this, cnpj, id](QDialog* dlg) {
            auto* c = qobject_cast<TFormIdentificaCliente*>(dlg);
            // ASSERT_NE would not compile here, because it returns void and the lambda returns
            // int; hence the separate null check.
            EXPECT_NE(c, nullptr);
            if (!c)
                return int(QDialog::Rejected);
            // Recorded before the cancel branch, so a cancelled dialog can be checked too.
            // isHidden reports the panel's own state, whether or not its parent is on screen.
            visto = {c->windowTitle(), c->vTipoOperacao, !c->PanelEndereco->isHidden(), !c->EditVale->isHidden()};
            if (!cnpj)
                return int(QDialog::Rejected);
            c->EditCNPJ->setText(S(cnpj));
            // With id 0 the name stays empty, so any name stored for such a sale was not typed
            // here.
            c->EditNome->setText(id ? S("JOSE") : S(""));
            c->EditCMun->setText(S("3550308"));
            c->EditVale->setText(S("V9"));
            c->FIDCliente = id;
            c->FDIAS = 10;
            return int(QDialog::Accepted);
        });
    }
    bool mensagemContem(const QString& trecho) const
    {
        for (const auto& m : op.messages)
            if (m.text.contains(trecho))
                return true;
        return false;
    }
};

TEST_F(ValeTelaTest, ChargeWithTheCustomersTableBecomesAReceivable)
{
    vender("7890000000700"); // OLEO 10,00; the customer's table takes 10 %
    // Kept now as the key for the queries below, since clearing a sale sets FCupom back to 0.
    const int coo = f->Venda->FCupom;
    ASSERT_GT(coo, 0);
    receber([&](TFormConfirmaPG& t) {
        identificacao("12345678909", 15);
        t.ValorPag->setText(S("10,00"));
        t.btnPagVale->click();
        EXPECT_EQ(visto.titulo, S("Identificação de Cliente"));
        EXPECT_TRUE(visto.endereco);
        EXPECT_TRUE(visto.vale);
    });
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    const auto r = d->Conexoes().Conexao.rows(S("select FK_CLIENTE, NVALOR, SALDO, CNUMERO, VALE from TNOTADUPLICATA "
                                                "where N_CUPOM = :coo"),
                                              {{S("coo"), coo}});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toInt(), 15);
    // 10.00 less 10 percent is 9.00, so the receivable carries the discounted price and not the
    // 10,00 typed in. The balance equals it because nothing has been paid off yet.
    EXPECT_DOUBLE_EQ(r[0].value(1).toDouble(), 9.00);
    EXPECT_DOUBLE_EQ(r[0].value(2).toDouble(), 9.00);
    EXPECT_EQ(r[0].value(3).toString(), S("1"));
    EXPECT_EQ(r[0].value(4).toString(), S("V9"));
    EXPECT_EQ(scalar(S("select ID_CLIENTE from CF_CUPOM where COO = :coo"), {{S("coo"), coo}}).toInt(), 15);
}

TEST_F(ValeTelaTest, CancelledIdentificationLeavesTheThresholdUnmet)
{
    f->Parametros.ValidaValorCupom = 5; // a sale of 5,00 or more names its buyer
    f->Parametros.NAOMIL = false;
    vender("7890000000700");
    const int coo = f->Venda->FCupom;
    // Starts as true so that the test fails if the callback never reaches the assignment.
    bool fechouSemCliente = true;
    receber([&](TFormConfirmaPG& t) {
        identificacao(nullptr);
        t.btnCliente->click();
        EXPECT_TRUE(visto.endereco);
        EXPECT_FALSE(visto.vale);
        t.ValorPag->setText(S("10,00"));
        t.btnDinheiro->click();
        // Taken between the two attempts, because the second one ends in Accepted and would hide a
        // wrong close here.
        fechouSemCliente = !t.isVisible() || t.result() == QDialog::Accepted;
        EXPECT_TRUE(mensagemContem(S("Por Favor Informe um Cliente ou Consumidor!")));
        // A consumer without a document is a named buyer.
        identificacao("");
        // The empty string queued above accepts the dialog without a document, whereas a null
        // pointer would have cancelled it.
        t.btnConsumidor->click();
        EXPECT_EQ(visto.titulo, S("Identificação do Consumidor"));
        EXPECT_EQ(visto.tipo, S("C"));
        EXPECT_FALSE(visto.endereco);
        // The resident dialog is left as the sale screen expects it.
        EXPECT_TRUE(f->FormIdentificaCliente->vTipoOperacao.isEmpty());
        EXPECT_FALSE(f->FormIdentificaCliente->PanelEndereco->isHidden());
        t.ValorPag->setText(S("10,00"));
        t.btnDinheiro->click();
    });
    EXPECT_FALSE(fechouSemCliente);
    EXPECT_EQ(tela->result(), QDialog::Accepted);
    EXPECT_EQ(scalar(S("select NOME from CF_CUPOM where COO = :coo"), {{S("coo"), coo}}).toString(),
              S("CONSUMIDOR"));
}

TEST_F(ValeTelaTest, CancelledSaleGetsTheFuelingsPriceBack)
{
    exec(S("insert into BICOSABAST (ID, PRECO_UNITARIO) values (55, 10)"));
    // Both tables start at 10 because cancelling has to leave the original price in each.
    exec(S("insert into BICOSABASTHIST (ID, PRECO_UNITARIO) values (55, 10)"));
    vender("7890000000700");
    kv::DataSet& itens = *f->Venda->cdsItem;
    itens.edit();
    // The sale was made by product code, so the item is tied to fueling 55 by hand; this link
    // leads from the item to the price row.
    itens.setValue(S("SEQ_ABAST"), S("55"));
    itens.post();
    // A negative result is a discount. It must happen first, or the price check after the cancel
    // would pass without anything having been put back.
    ASSERT_LT(DescontoVendaEstacao().RetornaDescontoAcrescimo(15), 0);
    EXPECT_DOUBLE_EQ(scalar(S("select PRECO_UNITARIO from BICOSABAST where ID = 55")).toDouble(), 9.00);
    f->cancelar();
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
    EXPECT_DOUBLE_EQ(scalar(S("select PRECO_UNITARIO from BICOSABAST where ID = 55")).toDouble(), 10.00);
    EXPECT_DOUBLE_EQ(scalar(S("select PRECO_UNITARIO from BICOSABASTHIST where ID = 55")).toDouble(), 10.00);
}

} // namespace
