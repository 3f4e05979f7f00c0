// The tender screen's hidden "* DELIVERY": the delivery dialog's answer
// becomes the receipt's observation and starts the tender chosen; the
// delivery itself is recorded with the sale's closing.
#include "TelaPagamentoFixture.h"

#include "backoffice/uFormDelivery.h"
#include "payment/uFormConfirmaPG.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "sale/PagamentoSeams.h"
#include "sale/Venda.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The card tender as the sale hands it over; it declines, so the sale stays open.
class CartaoVisto : public ICartaoPagamento {
public:
    // Stays at zero in the cash and cancelled cases, which shows that no other button of the
    // dialog reaches the card.
    int chamadas = 0;
    double valor = 0;
    QString obs;
    std::optional<TPagamentoAceito> PagarCartao(const TContextoPagamento& ctx) override
    {
        ++chamadas;
        valor = ctx.valor;
        // Copied during the call, so it proves that the delivery text is already in the sale when
        // the tender starts, not added afterwards.
        obs = ctx.venda->FOBS;
        return std::nullopt;
    }
};

// What the delivery text reads for the data entrega() types.
QString observacao(const char* troco)
{
    // The phone typed as 11988887777 is expected as (11)98888-7777. The fee of 5,00 has no place
    // in this text; it goes to DELIVERY_MOV.
    return S("*(11)98888-7777-ANA\r\n <n>RUA DAS FLORES, 10\r\n</n> <n>BLOCO B\r\n</n> MOTOBOY\r\n <n>TROCO PARA: ") +
           S(troco) + S("</n>");
}

class EntregaTelaTest : public TelaPagamentoFixture {
protected:
    CartaoVisto cartao;
    QString totalNoDialogo;

    void SetUp() override
    {
        TelaPagamentoFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before anything else is registered.
        if (HasFatalFailure())
            return;
        // The registry keeps a pointer to a member of this fixture, so TearDown must clear it
        // before the fixture is destroyed.
        kv::pagamento::registrarCartao(&cartao);
        RegistrarDeliveryVenda(); // as the program does at start-up
    }
    void TearDown() override
    {
        kv::pagamento::registrarCartao(nullptr);
        TelaPagamentoFixture::TearDown();
    }
    // The delivery dialog, filled and left with the button named (result
    // as the dialog leaves it; Esc when botao is null).
    void entrega(const char* botao, const char* trocoPara)
    {
        // Only queued here: the handler runs when the button opens the dialog, so entrega() must
        // come before the click. Both texts are kept as pointers, which suits string literals.
        op.modals.push_back([this, botao, trocoPara](QDialog* dlg) {
            auto* e = dynamic_cast<TFormDelivery*>(dlg);
            EXPECT_NE(e, nullptr) << dlg->objectName().toStdString();
            // EXPECT_NE does not stop the handler, so a wrong dialog is left here as rejected
            // instead of being used through a null pointer.
            if (!e)
                return int(QDialog::Rejected);
            e->show();
            // Read before anything is typed, so it is the total the dialog opened with.
            totalNoDialogo = e->LabelTotalBruto->text();
            e->EditFone->setText(S("11988887777"));
            e->EditNome->setText(S("ANA"));
            e->EditEndereco->setText(S("RUA DAS FLORES, 10"));
            e->EditCondominio->setText(S("BLOCO B"));
            e->EditEntregador->setText(S("MOTOBOY"));
            e->ValorPag->setText(S(trocoPara));
            e->VALOR_TAXA->setText(S("5,00"));
            int r = QDialog::Rejected;
            if (botao) {
                e->findChild<QPushButton*>(S(botao))->click();
                // The result is set by the button's own click handler, so it can only be read
                // after the click.
                r = e->result();
            }
            e->hide();
            return r;
        });
    }
    QString obsGravada(int coo)
    {
        return scalar(S("select INFADICIONALNFCE from CF_CUPOM where COO = :c and SERIAL = 'SERIE01'"), {{S("c"), coo}})
            .toString();
    }
};

TEST_F(EntregaTelaTest, CashWithChangeForTheAmountTheCustomerPaysWith)
{
    // A sale of 10,00 paid with 50,00 gives 40 of change. A blank amount is written as 0,00 in the
    // text and gives no change.
    const struct {
        const char* trocoPara;
        const char* noTexto;
        double troco;
    } casos[] = {{"50,00", "50,00", 40}, {"", "0,00", 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.trocoPara);
        vender("7890000000700"); // OLEO 10,00
        const int coo = f->Venda->FCupom;
        receber([&](TFormConfirmaPG& t) {
            EXPECT_FALSE(t.AdvGlowButton5->isVisible()) << "the system never shows it";
            entrega("btnDin", c.trocoPara);
            t.AdvGlowButton5->click();
        });
        EXPECT_EQ(totalNoDialogo.toStdString(), "10,00");
        EXPECT_EQ(tela->result(), QDialog::Accepted) << "the cash tender closed the sale";
        const auto fpg
            = d->Conexoes().Conexao.rows(S("select VALOR, INDICE from CF_CUPOM_FPG where COO = :c"), {{S("c"), coo}});
        ASSERT_EQ(fpg.size(), 1u);
        // The payment holds the 10 due, not the 50 handed over; the change is kept apart, in
        // CF_CUPOM.VALOR.
        EXPECT_DOUBLE_EQ(fpg[0].value(0).toDouble(), 10);
        EXPECT_EQ(fpg[0].value(1).toString(), S("1"));
        EXPECT_DOUBLE_EQ(scalar(S("select VALOR from CF_CUPOM where COO = :c"), {{S("c"), coo}}).toDouble(), c.troco);
        EXPECT_TRUE(obsGravada(coo).startsWith(observacao(c.noTexto))) << obsGravada(coo).toStdString();
        EXPECT_EQ(scalar(S("select VALOR from DELIVERY_MOV where COO = :c"), {{S("c"), coo}}).toDouble(), 5);
        EXPECT_EQ(cartao.chamadas, 0);
    }
    EXPECT_EQ(scalar(S("select count(*) from DELIVERY")).toInt(), 1) << "a known phone is registered once";
}

TEST_F(EntregaTelaTest, CardTakesTheSaleTotalWithTheDeliveryText)
{
    vender("7890000000700");
    receber([&](TFormConfirmaPG& t) {
        // A wrong amount on purpose: the card must be asked for 10, so 3,00 left in the box would
        // show.
        t.ValorPag->setText(S("3,00"));
        entrega("btnCartao", "50,00");
        t.AdvGlowButton5->click();
        // After a declined card the tender screen is still open, so the script has to close it.
        t.btnFecharTela->click();
    });
    EXPECT_EQ(cartao.chamadas, 1);
    EXPECT_DOUBLE_EQ(cartao.valor, 10) << "the amount box took the sale total, not the change amount";
    EXPECT_EQ(cartao.obs.toStdString(), observacao("50,00").toStdString());
    // Declined: the sale stays open and nothing of the delivery is written.
    EXPECT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_EQ(scalar(S("select count(*) from DELIVERY_MOV")).toInt(), 0);
}

TEST_F(EntregaTelaTest, BackOrEscapeLeavesTheTenderScreenAsItWas)
{
    vender("7890000000700");
    f->Venda->FOBS = S("OBS ANTERIOR");
    // The cast gives both elements the same type; a bare nullptr beside a text would leave the
    // list's type undeducible.
    for (const char* botao : {"btnVoltar", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(botao ? botao : "Esc");
        QString valor;
        receber([&](TFormConfirmaPG& t) {
            t.ValorPag->setText(S("3,00"));
            entrega(botao, "50,00");
            t.AdvGlowButton5->click();
            valor = t.ValorPag->text();
            t.btnFecharTela->click();
        });
        EXPECT_EQ(valor.toStdString(), "3,00");
        EXPECT_EQ(f->Venda->FOBS.toStdString(), "OBS ANTERIOR");
        EXPECT_TRUE(f->Venda->cdspagos->isEmpty());
        EXPECT_EQ(cartao.chamadas, 0);
    }
    // Proves that the dialog did open; otherwise the unchanged values above could come from a
    // click that did nothing.
    EXPECT_EQ(op.modalNames.back(), S("FormDelivery"));
    EXPECT_EQ(f->Venda->cdsItem->recordCount(), 1);
    EXPECT_EQ(scalar(S("select count(*) from DELIVERY")).toInt(), 0);
}

} // namespace
