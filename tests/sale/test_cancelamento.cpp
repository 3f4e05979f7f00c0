// Cancelling an item and the sale in progress on the sale screen, with
// fuelings in the sale: what goes back to the forecourt, checked in the store.
#include "EntradaFixture.h"
#include "VendaFixture.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include "core/ActionManager.h"
#include "sale/CancelamentoVenda.h"
#include "sale/EntradaItem.h"
#include "sale/uFormPrincipal.h"

#include <QLineEdit>
#include <QListView>

// Each test starts with the cashier logged in on an open register and with fuelings 41, 42 and 43
// in the store. Dialogs are scripted ahead: `op.modals` holds the logins, `op.buttons` the
// answers, and `op.messages` keeps what the screen said. Outcomes are then read from the item set
// and by SQL from both fueling tables, so a release that reached only one table is noticed.
class CancelamentoTela : public LojaVendaFixture {
protected:
    std::unique_ptr<TFormVenda> f;

    void SetUp() override
    {
        LojaVendaFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this test
        // the lines below would run on a half-built store.
        if (HasFatalFailure())
            return;
        // The same serial is used by the ECF row below and by the coupon rows that one test writes
        // by hand.
        d->Valores().FSerie = QStringLiteral("SERIE01");
        exec(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
        d->Tabelas().QryECF.open(d->Conexoes().Conexao, QStringLiteral("select * from ECF"));
        entradatest::criarProdutos(d->Conexoes().Conexao);
        d->Servicos().AtualizaDataHora();
        abrirCaixa(2, d->Servicos().DataHoje());
        // The rows have to exist before an item is posted, because posting marks the fueling in
        // these tables.
        for (int id : {41, 42, 43})
            abastecimento(id);
        // The cashier cancels items; cancelling the sale takes a manager's release.
        permissao(kPerfilCaixa, 4, "S");
        permissao(kPerfilGerente, 3, "S");
        f = std::make_unique<TFormVenda>(d->Pecas());
        // The login is queued before `show()`, since the dialog is answered while that call runs.
        // The enabled barcode field then proves that the login went through.
        op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
        f->show();
        ASSERT_TRUE(f->editBarras->isEnabled());
        // Tests count messages and read the first one, so anything said during opening is dropped
        // here.
        op.messages.clear();
    }
    void TearDown() override
    {
        // `f` is still null when SetUp returned early. The form was built from the pieces of `d`,
        // so it is destroyed before the base fixture takes its store down.
        if (f)
            f->FimPrograma = true;
        f.reset();
        LojaVendaFixture::TearDown();
    }
    // A delivered fueling whose price a customer table lowered.
    void abastecimento(int id)
    {
        // A fresh row satisfies neither `liberado` nor `vendido`: CUPOM is not set, CUPOM_SN is 1
        // and the price is 5.5 instead of 6. Either helper can therefore pass only after the code
        // under test has written to the row. The table name goes in through `arg` because SQL
        // cannot bind an identifier; the id is bound.
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            exec(QStringLiteral("insert into %1 (ID, NRBICO, TOTAL_PAGAR, TOTAL_LIQUIDO, PRECO_UNITARIO, PRECO_UNITARIO_A, CUPOM_SN) "
                                "values (:id, '001', 30, 30, 5.5, 6, 1)")
                     .arg(QLatin1String(t)),
                 {{"id", id}});
    }
    // A fuel item as the forecourt adds it: posting marks the fueling as sold.
    void itemCombustivel(int seq, double valor = 30)
    {
        // With the default 30 the unit price is 30 / 5 = 6, and the discount of 1 leaves 29 as the
        // item's share of the subtotal.
        kv::DataSet& it = *f->Venda->cdsItem;
        it.append();
        it.setValue(QStringLiteral("ID"), 500);
        it.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("GASOLINA"));
        it.setValue(QStringLiteral("QTD"), 5.0);
        it.setValue(QStringLiteral("VALOR"), valor / 5);
        it.setValue(QStringLiteral("VL_TOTAL_PROD"), valor);
        it.setValue(QStringLiteral("DESCONTO"), 1.0);
        it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
        // This text is the link from the item to its fueling and must be set before `post()`,
        // which acts on it.
        it.setValue(QStringLiteral("SEQ_ABAST"), QString::number(seq));
        it.post();
    }
    void itemComum()
    {
        // SEQ_ABAST is left unset, so cancelling this item has no fueling to give back.
        kv::DataSet& it = *f->Venda->cdsItem;
        it.append();
        it.setValue(QStringLiteral("ID"), 123);
        it.setValue(QStringLiteral("DESCRICAO"), QStringLiteral("CAFE"));
        it.setValue(QStringLiteral("QTD"), 1.0);
        it.setValue(QStringLiteral("VALOR"), 3.2);
        it.setValue(QStringLiteral("VL_TOTAL_PROD"), 3.2);
        it.setValue(QStringLiteral("CANCELADO"), QStringLiteral("N"));
        it.post();
    }
    // True when the fueling is back to pending with its delivered values, in both tables.
    ::testing::AssertionResult liberado(int id)
    {
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
            const auto r = d->Conexoes().Conexao.rows(
                QStringLiteral("select CUPOM, CUPOM_SN, DESCONTO, TOTAL_LIQUIDO, PRECO_UNITARIO from %1 "
                               "where ID = :id")
                    .arg(QLatin1String(t)),
                {{"id", id}});
            // Exactly one row is required, which also keeps `r[0]` below within range.
            if (r.size() != 1)
                return ::testing::AssertionFailure() << t << " has no fueling " << id;
            // DESCONTO has to be null, so a stored 0 counts as still taken. The price must be back
            // at 6, the PRECO_UNITARIO_A of the row, not the lowered 5.5. Comparing doubles
            // exactly is fine here because 30 and 6 have exact binary forms.
            if (!r[0].value(0).toString().isEmpty() || r[0].value(1).toInt() != 0 || !r[0].value(2).isNull() ||
                r[0].value(3).toDouble() != 30.0 || r[0].value(4).toDouble() != 6.0)
                return ::testing::AssertionFailure() << t << " " << id << " still taken: CUPOM=" << r[0].value(0).toString().toStdString()
                                                     << " LIQ=" << r[0].value(3).toDouble();
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult vendido(int id)
    {
        // A sold fueling carries its own number as text in CUPOM, for example '41' for fueling 41,
        // in both tables.
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"}) {
            const QString c = scalar(QStringLiteral("select CUPOM from %1 where ID = :id").arg(QLatin1String(t)), {{"id", id}}).toString();
            if (c != QString::number(id))
                return ::testing::AssertionFailure() << t << " " << id << " CUPOM=" << c.toStdString();
        }
        return ::testing::AssertionSuccess();
    }
    // The sale's cancel command, released by the manager, answered with 'botao'.
    void cancelarVenda(int botao)
    {
        // Both answers are queued first, because the login and the question are handled inside
        // `Execute()`. Button 0 is SIM and 1 is NÃO.
        op.modals.push_back(entrar(QStringLiteral("gerente"), QStringLiteral("ger3")));
        op.buttons.push_back(botao);
        f->acCancelar->Execute();
    }
    QString textos() const
    {
        QStringList t;
        for (const auto& m : op.messages)
            t << m.text;
        return t.join(QStringLiteral(" | "));
    }
};

TEST_F(CancelamentoTela, CancellingAFuelItemReleasesOnlyItsFueling)
{
    itemCombustivel(41);
    itemComum();
    itemCombustivel(42);
    // Posting alone must have marked the fueling; otherwise the release checked further down would
    // prove nothing.
    ASSERT_TRUE(vendido(41));
    const double antes = f->Venda->FSubTotal;
    // Record numbers start at 0, and the current row decides which item is cancelled. After the
    // appends the cursor has to be moved back to the first one.
    f->Venda->cdsItem->setRecNo(0);
    ASSERT_TRUE(f->acCancelarItem->Execute());
    EXPECT_TRUE(op.messages.empty()) << textos().toStdString();
    EXPECT_EQ(f->Venda->cdsItem->value(0, QStringLiteral("CANCELADO")).toString(), QStringLiteral("S"));
    // The subtotal falls by the net value, 30 less the discount of 1, not by the gross 30.
    EXPECT_DOUBLE_EQ(f->Venda->FSubTotal, antes - 29.0);
    EXPECT_TRUE(liberado(41));
    EXPECT_TRUE(vendido(42));

    // Once more on the same row: told, nothing changes.
    f->Venda->cdsItem->setRecNo(0);
    f->acCancelarItem->Execute();
    EXPECT_EQ(op.lastText(), QStringLiteral("Este Item já Está Cancelado"));
    EXPECT_DOUBLE_EQ(f->Venda->FSubTotal, antes - 29.0);
}

TEST_F(CancelamentoTela, OnlyAnExplicitYesCancelsTheSale)
{
    // SIM comes last because it empties the sale, and the refusals before it need a sale that is
    // still intact. The value 99 matches no button and must count as a refusal.
    struct Caso {
        const char* nome;
        int botao;
        bool cancela;
    } casos[] = {{"NÃO", 1, false}, {"closed without a button", 99, false}, {"SIM", 0, true}};
    itemCombustivel(41);
    itemCombustivel(42);
    itemComum();
    // A cancelled item's fueling is already back; cancelling the sale again is quiet.
    f->Venda->cdsItem->setRecNo(1);
    f->acCancelarItem->Execute();
    for (const Caso& c : casos) {
        op.messages.clear();
        const int liberacoes = linhasLog();
        cancelarVenda(c.botao);
        // The log grows by one for the refusals too, so the manager's release is recorded whatever
        // the question is answered.
        EXPECT_EQ(linhasLog(), liberacoes + 1) << "the release is logged";
        ASSERT_FALSE(op.messages.empty());
        EXPECT_EQ(op.messages.front().text, QStringLiteral("ATENÇÃO: Confirma o cancelamento da Venda?"));
        EXPECT_EQ(op.messages.size(), 1u) << textos().toStdString();
        EXPECT_EQ(f->Venda->cdsItem->isEmpty(), c.cancela) << c.nome;
        EXPECT_EQ(bool(liberado(41)), c.cancela) << c.nome;
        // Fueling 42 was given back with its item before the loop, and it must stay so whether the
        // sale is kept or cancelled.
        EXPECT_TRUE(liberado(42)) << c.nome;
    }
    op.messages.clear();
    cancelarVenda(0);
    EXPECT_EQ(op.lastText(), QStringLiteral("Nenhuma venda a ser cancelada."));
}

TEST_F(CancelamentoTela, AFuelingOfAnotherCouponOrAnUnreadableNumberIsNotReleased)
{
    itemCombustivel(41);
    // Fueling 43 was sold and written in another coupon of this station.
    for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
        exec(QStringLiteral("update %1 set CUPOM = '43', CUPOM_SN = 0 where ID = 43").arg(QLatin1String(t)));
    // These two rows tie fueling 43 to coupon 900, while its CUPOM of '43' looks just like that of
    // a fueling held by the sale on screen. The mark alone cannot tell the two apart.
    exec(QStringLiteral("insert into CF_CUPOM (COO, SERIAL, CANCELADO) values (900, 'SERIE01', 'N')"));
    exec(QStringLiteral("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, SEQ_ABAST, CANCELADO) values (900, 'SERIE01', 1, 500, '43', 'N')"));

    // The mirror file was edited: one item points at fueling 43, another at a statement.
    kv::DataSet& it = *f->Venda->cdsItem;
    itemComum();
    itemComum();
    // Rows 1 and 2 are the plain items; row 0 keeps the real fueling 41. The second text begins
    // with a valid number, so it is refused only if the whole text is checked and not just its
    // leading digits.
    for (auto [linha, seq] : {std::pair{1, "43"}, std::pair{2, "41 or 1=1"}}) {
        it.setRecNo(linha);
        it.edit();
        it.setValue(QStringLiteral("SEQ_ABAST"), QString::fromLatin1(seq));
        it.post();
    }
    cancelarVenda(0);
    // A refused reference does not stop the cancellation: the sale is cleared, 41 is released, and
    // each refusal is reported with the value concerned.
    EXPECT_TRUE(it.isEmpty());
    EXPECT_TRUE(liberado(41));
    EXPECT_TRUE(vendido(43));
    EXPECT_NE(textos().indexOf(QStringLiteral("O abastecimento 43 não pertence a esta venda")), -1) << textos().toStdString();
    EXPECT_NE(textos().indexOf(QStringLiteral("Abastecimento inválido no item (41 or 1=1)")), -1) << textos().toStdString();
}

TEST_F(CancelamentoTela, AStoreFailureKeepsTheSaleAndEveryFuelingAsItWas)
{
    // The items are posted before the trigger exists, because posting also updates the history
    // table and would be aborted by it.
    itemCombustivel(41);
    itemCombustivel(42);
    // The history table cannot be written: the release of the working table must not stay alone.
    exec(QStringLiteral("create trigger TRAVA_HIST before update on BICOSABASTHIST begin select raise(abort, 'historico travado'); end"));

    f->Venda->cdsItem->setRecNo(0);
    f->acCancelarItem->Execute();
    // The store's own error text must reach the operator.
    EXPECT_NE(op.lastText().indexOf(QStringLiteral("historico travado")), -1) << textos().toStdString();
    EXPECT_EQ(f->Venda->cdsItem->value(0, QStringLiteral("CANCELADO")).toString(), QStringLiteral("N"));
    // The row must not be left in edit mode after the failure, with a half-made change pending.
    EXPECT_FALSE(f->Venda->cdsItem->editing());
    // `vendido` reads both tables, so this fails if the working table kept its release while the
    // history table refused it.
    EXPECT_TRUE(vendido(41));

    op.messages.clear();
    cancelarVenda(0);
    EXPECT_EQ(f->Venda->cdsItem->recordCount(), 2) << "the sale is not cleared";
    EXPECT_TRUE(vendido(41));
    EXPECT_TRUE(vendido(42));
}

TEST_F(CancelamentoTela, CardAndPixPaymentsAreToBeReversedByHand)
{
    itemComum();
    // The two payments, 2.00 and 1.20, add up to the 3.20 of the plain item.
    vendatest::postarBandeira(*f->Venda, QStringLiteral("123456"), 2.0);
    vendatest::postarCarteira(*f->Venda, QStringLiteral("PIX-1"), 1.2);
    cancelarVenda(0);
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
    // The first message is the confirmation question and the second is the notice. The count is
    // fatal because index 1 is read next.
    ASSERT_EQ(op.messages.size(), 2u) << textos().toStdString();
    EXPECT_EQ(op.messages[1].text, QStringLiteral("Esta venda tem pagamentos já aprovados que o cancelamento não desfaz:\r\n"
                                                  "Cartão R$ 2,00\r\nCarteira digital/Pix R$ 1,20\r\nFaça o estorno manualmente."));
}

TEST(CancelamentoNumero, FuelingNumberOfAnItem)
{
    // Blanks around the number are dropped, but a blank inside, a leading zero or trailing text
    // makes it invalid. Zero and negatives are no fueling numbers, and 99999999999 lies beyond the
    // 2147483647 that a 32-bit int can hold.
    struct Caso {
        const char* seq;
        std::optional<int> id;
    } casos[] = {{"41", 41}, {" 41 ", 41}, {"", std::nullopt}, {"0", std::nullopt}, {"-4", std::nullopt},
                 {"041", std::nullopt}, {"4 1", std::nullopt}, {"41;drop", std::nullopt}, {"99999999999", std::nullopt}};
    for (const Caso& c : casos)
        EXPECT_EQ(TCancelamentoVenda::IdAbastecimento(QString::fromLatin1(c.seq)), c.id) << c.seq;
}

TEST_F(CancelamentoTela, AfterTheItemsAreWrittenOnlyCancelledItemsGiveTheirFuelingsBack)
{
    // The calibration path of the closing: live items are already in the coupon.
    itemCombustivel(41);
    itemCombustivel(42);
    f->Venda->cdsItem->setRecNo(1);
    f->acCancelarItem->Execute();
    // From here on the live item 41 is stored in a coupon, which the count below confirms before
    // the sale is cancelled. Item 42 was cancelled first and has already given its fueling back.
    f->SalvarItens();
    ASSERT_EQ(scalar(QStringLiteral("select count(*) from CF_CUPOM_ITEM where SEQ_ABAST = '41'")).toInt(), 1);
    // `cancelar()` is called directly and not through the action, so no login or answer is queued.
    f->cancelar();
    EXPECT_TRUE(f->Venda->cdsItem->isEmpty());
    EXPECT_TRUE(vendido(41));
    EXPECT_TRUE(liberado(42));
}

TEST_F(CancelamentoTela, TheListKeyAsksFirstThenCancelsWithALoggedReleaseAndTheLineStaysListed)
{
    // A cashier without the function: a manager's login releases it.
    exec(QStringLiteral("delete from PERFIL_FUNCAO where ID_FUNCAO = 4"));
    // SetUp had granted function 4 to the cashier; the delete above removes that grant so that the
    // refusal here is the one in force.
    permissao(kPerfilCaixa, 4, "N");
    permissao(kPerfilGerente, 4, "S");
    // The form is built anew so that the cashier logs in again under the changed permissions.
    f->FimPrograma = true;
    f.reset();
    f = std::make_unique<TFormVenda>(d->Pecas());
    op.modals.push_back(entrar(QStringLiteral("caixa"), QStringLiteral("cx2")));
    f->show();
    itemComum();
    itemComum();
    op.messages.clear();
    auto* lista = f->findChild<QListView*>(QStringLiteral("DBCtrlGrid1"));
    ASSERT_NE(lista, nullptr);
    // The key works on the list's current row. Index 0 is shown to the operator as item 1 in the
    // question.
    lista->setCurrentIndex(lista->model()->index(0, 0));
    const kv::DataSet& itens = *f->Venda->cdsItem;
    const QString pergunta = QStringLiteral("Deseja Realmente Cancelar o Item 1 ") +
                             itens.value(0, QStringLiteral("DESCRICAO")).toString() + u'?';
    const double antes = f->Venda->FSubTotal;

    // "NÃO": nothing changes and no login is asked.
    const std::size_t modais = op.modalNames.size();
    op.buttons.push_back(1);
    tecla(lista, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    ASSERT_EQ(op.messages.size(), 1u) << textos().toStdString();
    EXPECT_EQ(op.messages[0].text, pergunta);
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Pergunta"));
    EXPECT_EQ(itens.value(0, QStringLiteral("CANCELADO")).toString(), QStringLiteral("N"));
    EXPECT_EQ(op.modalNames.size(), modais);

    // "SIM": the manager releases it, the release is logged, the line stays as cancelled.
    const int log = linhasLog();
    op.buttons.push_back(0);
    op.modals.push_back(entrar(QStringLiteral("gerente"), QStringLiteral("ger3")));
    tecla(lista, Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_EQ(itens.value(0, QStringLiteral("CANCELADO")).toString(), QStringLiteral("S")) << textos().toStdString();
    EXPECT_EQ(linhasLog(), log + 1);
    EXPECT_LT(f->Venda->FSubTotal, antes);
    // Both lines remain in the list after the cancellation; only the description of the first
    // gains the "Canc. " prefix.
    EXPECT_EQ(lista->model()->rowCount(), 2);
    EXPECT_TRUE(TEntradaItem::PainelItem(itens, 0).LabelDescProd.startsWith(QStringLiteral("Canc. ")));
}
