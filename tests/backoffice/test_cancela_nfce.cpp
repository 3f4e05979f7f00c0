// Cancelling an authorised NFC-e from the management screen, with the
// emission service stand-in answering on its own timer under the fake
// clock: authorised (the sale undone), rejected, silent, answered without
// the event, a failure at each undo step leaving every row as before, and a
// fueling number that is not a number refused before anything is written.
#include "NFCeTelaFixture.h"
#include "backoffice/CancelamentoNFCe.h"
#include "platform/BrNumbers.h"
#include "platform/Texto.h"
#include "support/EnvioNFCeTeste.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlRecord>

namespace {
} // namespace

// Each test seeds coupon 10 with cupomCompleto(), opens the screen with tela() and drives it up to
// the end of the cancellation, in most cases through cancelar(). What the undo did is judged from
// retrato(), a text picture of the rows it may touch: compared with one taken earlier when nothing
// may change, searched for single rows when the sale is undone. cupomCompleto() inserts fixed
// keys, so a test calls it once, and before it takes the first picture.
class CancelaNFCeTest : public NFCeTelaFixture {
protected:
    // Wallet payment ids the screen asked the gateway to cancel, in the order asked. An id is
    // added before the gateway answers, so a refused one is here too, and an empty list means that
    // the gateway was never reached.
    QStringList carteirasPedidas;

    void SetUp() override
    {
        // The base goes first, so that nothing it puts in par can overwrite the wallet flag set
        // next.
        NFCeTelaFixture::SetUp();
        par.TEMCARTEIRA = true;
    }

    // Coupon 10, authorised: two fuel items, a calibration delivery, a shop
    // item, cash and wallet lines, two wallet payments, a store-credit
    // receivable and the order it closed with its payment line.
    void cupomCompleto(const QString& seqSegundo = S("502"))
    {
        // One parameter list serves several statements below, even those that name just :serial.
        const kv::db::Params p{{S("serial"), kSerial}, {S("data"), clock.now().date()}, {S("dh"), clock.now()}};
        const auto item = [&](int n, const QString& seq, const char* afericao) {
            kv::db::Params q = p;
            q.insert(S("n"), n);
            // An empty fueling number is stored as a NULL of text type and not as an empty string:
            // this is how item 4 becomes a sale without a fueling.
            q.insert(S("seq"), seq.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(seq));
            q.insert(S("af"), S(afericao));
            db->execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_CONTRIBUINTE, ID_PRODUTO, QTD, VALOR, "
                          "VALOR_LIQ, VL_TOTAL_PROD, DESCONTO, ACRESCIMO, CANCELADO, DESCRICAO, SEQ_ABAST, FLAG_AFERICAO) "
                          "values (10, :serial, :n, 1, 990001, 1, 10, 10, 10, 0, 0, 'N', 'ITEM', :seq, :af)"),
                        q);
        };
        item(1, S("501"), "N");
        item(2, seqSegundo, "N");
        // The calibration flag sets this item apart: the item is cancelled with the others, but
        // its fueling 503 must keep its values.
        item(3, S("503"), "S");
        item(4, {}, "N");
        // The total of 40 is the four items of 10, and the two payment lines of 20 below add up to
        // it. The confirmation question is expected to show the same 40.
        db->execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, DATA_MOVIMENTO, DATAHORA, ECF_TIPO, VALOR, "
                      "VALOR_LIQUIDO, CANCELADO, NAOFISCAL) values (10, :serial, 1, :data, :dh, 'NFC-E', 0, 40, 'N', 'N')"),
                    p);
        db->execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, INDICE, DESCRICAO, ID_CONTRIBUINTE, "
                      "TIPO_CART) values (10, :serial, 1, 20, 'N', '1', 'DINHEIRO', 1, 0)"),
                    p);
        db->execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, INDICE, DESCRICAO, ID_CONTRIBUINTE, "
                      "TIPO_CART) values (10, :serial, 2, 20, 'N', '5', 'CARTEIRA', 1, 0)"),
                    p);
        // Two payments of 10 make up the wallet line of 20. Two are needed because tela() lets the
        // gateway accept W1 and refuse W2, so one cancellation shows both outcomes.
        for (const char* w : {"W1", "W2"})
            db->execute(S("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, ID_VENDA, VALOR, PENDENTE, "
                          "CANCELADO) values (10, :serial, 'PIX', :w, 10, 'N', 'N')"),
                        {{S("serial"), kSerial}, {S("w"), S(w)}});
        db->execute(S("insert into TNOTADUPLICATA (HANDLE, N_CUPOM, SERIAL, NVALOR, SALDO, TIPO) "
                      "values (77, 10, :serial, 5, 5, 'V')"),
                    p);
        // The order points at the coupon by number and serial and carries both dates; the undo has
        // to empty all four for the order to count as open again.
        db->execute(S("insert into CC_PEDIDO (ID, TIPO_PEDIDO, COO, SERIAL, DATA_PAG, DATA_EMISSAO) "
                      "values (300, 'P', 10, :serial, :data, :data)"),
                    p);
        db->execute(S("insert into cc_pedido_fpg (ID, TIPO_PEDIDO, ITEM, DESCRICAO, VALOR) "
                      "values (300, 'P', 1, 'DINHEIRO', 40)"));
        // Each fueling exists in both tables with a discount of 2 already applied: 30 became 28,
        // and the unit price went from 6 to 5.5. CUPOM holds the fueling's own id, so a row that
        // was not released reads "503|503|1|2|28|5.5".
        for (const int id : {501, 502, 503})
            for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
                db->execute(S("insert into %1 (ID, NRBICO, TOTAL_PAGAR, TOTAL_LIQUIDO, PRECO_UNITARIO, "
                              "PRECO_UNITARIO_A, CUPOM, CUPOM_SN, DESCONTO) values (:id, '001', 30, 28, 5.5, 6, :c, 1, 2)")
                                .arg(QLatin1String(t)),
                            {{S("id"), id}, {S("c"), QString::number(id)}});
        // Sent last, when all the rows are in place. An empty result means the send reported no
        // error; the protocol is then checked too, because the cancellation is offered on an
        // authorised coupon.
        ASSERT_EQ(kvtest::enviarNFCe(clock, *envio, 10, false, true), QString());
        ASSERT_FALSE(col("PROTOCOLONFCE").isEmpty());
    }

    QString col(const char* c)
    {
        // The column name is put into the SQL text because a name cannot be bound as a parameter;
        // the callers pass literals. A NULL text column comes back as an empty string, which the
        // isEmpty() checks rely on.
        return db->scalar(S("select %1 from CF_CUPOM where COO = 10 and SERIAL = :s").arg(QString::fromLatin1(c)),
                          {{S("s"), kSerial}})
            .toString();
    }

    // Every row the undo may touch, as text.
    QStringList retrato()
    {
        QStringList r;
        // Adds one line for each row, the fields joined by bars in select order, for example
        // "W2|N|S|CANCELAR". Every query passed in has an "order by", without which two equal
        // states could give different lists.
        const auto tabela = [&](const QString& sql) {
            for (const QSqlRecord& x : db->rows(sql)) {
                QStringList campos;
                for (int i = 0; i < x.count(); ++i)
                    campos << x.value(i).toString();
                r << campos.join(u'|');
            }
        };
        tabela(S("select COO, CANCELADO from CF_CUPOM order by COO"));
        tabela(S("select ITEM, CANCELADO from CF_CUPOM_ITEM order by COO, ITEM"));
        tabela(S("select ITEM, CANCELADO from CF_CUPOM_FPG order by COO, ITEM"));
        // Besides the cancelled flag, the pending flag and its kind are read, because a wallet the
        // gateway refused is left waiting and not cancelled.
        tabela(S("select ID_VENDA, CANCELADO, PENDENTE, TIPO_PEND from CF_CARTEIRAS_FPG order by ID"));
        tabela(S("select HANDLE from TNOTADUPLICATA order by HANDLE"));
        tabela(S("select ID, COO, SERIAL, DATA_PAG, DATA_EMISSAO from CC_PEDIDO order by ID"));
        tabela(S("select ID, ITEM from cc_pedido_fpg order by ID, ITEM"));
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            tabela(S("select ID, CUPOM, CUPOM_SN, DESCONTO, TOTAL_LIQUIDO, PRECO_UNITARIO from %1 order by ID")
                       .arg(QLatin1String(t)));
        return r;
    }

    std::unique_ptr<TFormConsultaNFCE> tela()
    {
        TServicosConsultaNFCE s = servicos();
        // Stands in for the gateway. The id is noted before W2 fails, so the test can tell a
        // refused request from one that was never made.
        s.CancelarCarteira = [this](const QString& id) {
            carteirasPedidas << id;
            if (id == QLatin1String("W2"))
                throw std::runtime_error("gateway fora do ar");
            // As a Pix refund does: the row is marked refunded before the screen records the cancellation.
            db->execute(S("update CF_CARTEIRAS_FPG set CANCELADO = 'S', IDDEV = 'D1' where ID_VENDA = :id"),
                        {{S("id"), id}});
        };
        return abrir(s);
    }

    // Confirmed, with the offered reason; the confirmation is taken off the
    // messages, which then hold what followed.
    void cancelar(TFormConsultaNFCE& f)
    {
        selecionar(f);
        // The screen must list coupon 10 and nothing else, so that the click below can concern no
        // other row.
        ASSERT_EQ(f.qryConsultaNFCE().recordCount(), 1);
        op.messages.clear();
        // Answers are scripted before the click, because the question and the reason are asked
        // during it: button 0 is "SIM", and the text is the default reason.
        op.buttons = {0};
        op.inputs = {TCancelamentoNFCe::JustificativaPadrao};
        f.btnCancelar->click();
        // The click only starts the request. The fake clock is moved on until the screen is idle
        // again, which lets both the service's timer and the screen's polling run.
        ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !f.Ocupado(); }));
        ASSERT_FALSE(op.messages.empty());
        EXPECT_TRUE(op.messages.front().text.startsWith(S("Confirma o cancelamento da NFC-e ")));
        op.messages.erase(op.messages.begin());
        // Answers left over are dropped, so that they cannot reply to a question of a later round.
        op.buttons.clear();
        op.inputs.clear();
    }
};

TEST_P(CancelaNFCeTest, AuthorisedCancellationUndoesTheSale)
{
    if (!store)
        return;
    cupomCompleto();
    auto f = tela();
    cancelar(*f);
    // One message, although the gateway refused W2: the wallet left waiting is recorded in its row
    // and does not turn the success into an error.
    ASSERT_EQ(op.messages.size(), 1u) << op.lastText().toStdString();
    // The station prints on its receipt printer: the event goes there too.
    EXPECT_EQ(op.lastText(), S("Cancelamento realizado com sucesso!"));
    QFile impresso(st.file(S("danfe.txt")));
    ASSERT_TRUE(impresso.open(QIODevice::ReadOnly));
    const QString papel = QString::fromLatin1(impresso.readAll());
    EXPECT_TRUE(papel.contains(S("EVENTO"))) << papel.toStdString();
    EXPECT_TRUE(papel.contains(col("PROTOCOLONFCECANCEL"))) << papel.toStdString();
    EXPECT_EQ(col("CANCELADO"), S("S"));
    // This also gives weight to the check of the printed protocol above, since any text contains
    // an empty one.
    EXPECT_FALSE(col("PROTOCOLONFCECANCEL").isEmpty());
    const QStringList r = retrato();
    // Every item and payment line cancelled, receivable gone, order open again.
    for (const char* linha : {"10|S", "1|S", "2|S", "3|S", "4|S"})
        EXPECT_TRUE(r.contains(S(linha))) << linha << r.join(u'\n').toStdString();
    // A NULL number reads as "0" through the PostgreSQL driver.
    EXPECT_EQ(r.filter(QRegularExpression(S("^300\\|0?\\|\\|\\|$"))).size(), 1) << r.join(u'\n').toStdString();
    // The list is searched for whole lines, so "77" can only be the receivable's row and not a
    // part of another one.
    EXPECT_FALSE(r.contains(S("77")));
    EXPECT_FALSE(r.contains(S("300|1")));
    // The wallet the gateway cancelled is cancelled; the one it refused waits.
    EXPECT_EQ(carteirasPedidas, (QStringList{S("W1"), S("W2")}));
    // The empty last field means that no pending kind is set: W1 is settled, while W2 stays
    // uncancelled, pending, with the kind CANCELAR.
    EXPECT_TRUE(r.contains(S("W1|S|N|")));
    EXPECT_TRUE(r.contains(S("W2|N|S|CANCELAR")));
    // Both fuelings released in both tables; the calibration stays as it was.
    EXPECT_EQ(r.filter(QRegularExpression(S("^50[12]\\|\\|0\\|0?\\|30(\\.0+)?\\|6(\\.0+)?$"))).size(), 4) << r.join(u'\n').toStdString();
    // Fueling 503 keeps its mark, discount, net total and price in both tables. The optional zeros
    // accept "2" as well as "2.00", since the stores may write decimals differently.
    EXPECT_EQ(r.filter(QRegularExpression(S("^503\\|503\\|1\\|2(\\.0+)?\\|28(\\.0+)?\\|5\\.50*$"))).size(), 2);
    // The step log, each line stamped.
    const QStringList log = f->Memo1->toPlainText().split(u'\n');
    // Only the date is compared, so the check does not depend on the moment of the wait at which a
    // line was written.
    const QString stamp = clock.now().toString(S("dd/MM/yyyy"));
    for (const QString& l : log)
        EXPECT_TRUE(l.startsWith(stamp)) << l.toStdString();
    const QString texto = f->Memo1->toPlainText();
    for (const char* passo : {"- iniciando cancelamento(Update CF_CUPOM)", "- Voltando abastecimento Depois",
                              "- Cancelando cupom Depois", "- Excluindo forma pag pedido", "- Fim dos updates"})
        EXPECT_TRUE(texto.contains(S(passo))) << passo;
}

// Nothing is asked of the service until the operator confirmed the coupon
// by its number and total and gave a reason of 15 to 255 characters, which
// goes to the service with the request.
TEST_P(CancelaNFCeTest, CancellationIsConfirmedByNumberAndTotalAndCarriesTheOperatorsReason)
{
    if (!store)
        return;
    cupomCompleto();
    const QString confirmacao = S("Confirma o cancelamento da NFC-e %1 no valor de R$ %2?")
                                    .arg(col("NUMERONFCE"), kv::formatMoney(40));
    const QString motivo = S("CLIENTE DESISTIU DA COMPRA NO CAIXA");
    const QString tamanho = S("A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
    // Each row scripts one button for every message expected, the notices included, and one text
    // for each time the reason is asked. "  CURTA DEMAIS  " has 16 characters but 12 once trimmed,
    // so it is refused only if the blanks are taken off before counting; 256 is one above the
    // limit.
    const struct {
        const char* caso;
        std::deque<int> botoes;
        // An empty optional is the operator leaving the prompt without an answer, which ends the
        // cancellation quietly.
        std::deque<std::optional<QString>> textos;
        std::vector<QString> mensagens; // what the operator sees, in order
        bool pedido;
    } casos[] = {
        {"not confirmed", {1}, {}, {confirmacao}, false},
        {"reason not given", {0}, {std::nullopt}, {confirmacao}, false},
        {"reason too short, then too long, then given up", {0, 0, 0},
         {S("  CURTA DEMAIS  "), QString(256, u'X'), std::nullopt}, {confirmacao, tamanho, tamanho}, false},
        {"reason given after a short one", {0, 0, 0}, {S("CURTA"), S("  ") + motivo + S("  ")},
         {confirmacao, tamanho, S("Cancelamento realizado com sucesso!")}, true},
    };
    // The rows share one coupon, so the one that really cancels it has to stay last.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        auto f = tela();
        selecionar(*f);
        op.messages.clear();
        op.buttons = c.botoes;
        op.inputs = c.textos;
        f->btnCancelar->click();
        ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !f->Ocupado(); }));
        std::vector<QString> vistas;
        for (const auto& m : op.messages)
            vistas.push_back(m.text);
        // The whole sequence is compared, so a message too many fails as much as one that did not
        // come.
        EXPECT_EQ(vistas, c.mensagens);
        EXPECT_EQ(op.messages.front().title, S("Pergunta"));
        EXPECT_EQ(op.messages.front().buttons, (QStringList{S("SIM"), S("NÃO")}));
        EXPECT_EQ(col("CANCELADO"), c.pedido ? S("S") : S("N"));
        // The reason is stored without its outer blanks, and stays empty as long as no request was
        // made.
        EXPECT_EQ(col("JUSTIFICATIVA_CANCELAMENTO"), c.pedido ? motivo : QString());
        // The event the service hands back carries the operator's reason.
        if (c.pedido) {
            EXPECT_TRUE(col("XML_CANCELAMENTO").contains(S("<xJust>") + motivo + S("</xJust>")))
                << col("XML_CANCELAMENTO").toStdString();
        }
    }
}

TEST_P(CancelaNFCeTest, RefusedSilentOrEventlessAnswersUndoNothing)
{
    if (!store)
        return;
    cupomCompleto();
    // Taken once for the three answers, so each round also shows that the one before left nothing
    // behind.
    const QStringList antes = retrato();
    struct Caso {
        const char* nome;
        kvsim::RespostaEmissor resposta;
        bool semEvento;
        const char* mensagem;
        const char* titulo;
    };
    // A rejection is the service's own answer and is shown as a warning. Silence, and an
    // authorisation that comes without its event, are errors: without the event the sale may not
    // be undone.
    const Caso casos[] = {
        {"rejected", kvsim::RespostaEmissor::Rejeitar, false, "Rejeicao: Duplicidade", "Aviso"},
        {"silent", kvsim::RespostaEmissor::Nunca, false, "Sem resposta do serviço de emissão", "Erro"},
        {"no event", kvsim::RespostaEmissor::Autorizar, true, "não devolveu o evento de cancelamento", "Erro"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The rule goes by coupon number and is set after cupomCompleto(), whose own send needs to
        // be authorised.
        emissor->settings().regras.insert(10, c.resposta);
        emissor->settings().cancelamentoSemEvento = c.semEvento;
        auto f = tela();
        const qint64 t0 = clock.elapsedMs();
        cancelar(*f);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_TRUE(op.lastText().contains(S(c.mensagem))) << op.lastText().toStdString();
        EXPECT_EQ(op.messages[0].title, S(c.titulo));
        EXPECT_EQ(retrato(), antes);
        EXPECT_TRUE(carteirasPedidas.isEmpty());
        // The wait is bounded: 41 polls of half a second at most.
        EXPECT_LE(clock.elapsedMs() - t0, 21000);
        // A silent service still has the request written.
        db->execute(S("update CF_CUPOM set FLAG_RETORNO = 'N', FLAG_ENVIAR = 'N' where COO = 10"));
    }
}

TEST_P(CancelaNFCeTest, FailureAtAnyUndoStepLeavesEveryRowAsItWas)
{
    if (!store)
        return;
    cupomCompleto();
    const QStringList antes = retrato();
    // Walks the steps as integers, so the enumerators between these two have to stay consecutive.
    // A step added outside the range would not be tried here.
    for (int passo = TCancelamentoNFCe::Abastecimentos; passo <= TCancelamentoNFCe::PagamentosPedido; ++passo) {
        SCOPED_TRACE(passo);
        auto f = tela();
        // The hook throws for this round's step alone and lets the others pass. The step is
        // captured by value, so the hook keeps its own copy of it.
        f->Cancelamento().DepoisDoPasso = [passo](TCancelamentoNFCe::Passo p) {
            if (p == passo)
                throw std::runtime_error("falha injetada");
        };
        cancelar(*f);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_TRUE(op.lastText().contains(S("falha injetada"))) << op.lastText().toStdString();
        EXPECT_TRUE(op.lastText().contains(S("Nenhum registro do cupom 10 foi alterado")));
        EXPECT_EQ(op.messages[0].title, S("Erro"));
        EXPECT_EQ(retrato(), antes);
        // The gateway may be asked only after the undo has held: a refund made there would not
        // come back when the rows are restored.
        EXPECT_TRUE(carteirasPedidas.isEmpty());
    }
    // Once the fault is gone the same coupon is undone.
    auto f = tela();
    // A new screen has no hook. That the coupon can still be cancelled shows that the failed
    // rounds left it neither cancelled nor blocked.
    cancelar(*f);
    EXPECT_FALSE(op.lastText().contains(S("Nenhum registro"))) << op.lastText().toStdString();
    EXPECT_EQ(col("CANCELADO"), S("S"));
}

TEST_P(CancelaNFCeTest, FuelingNumberThatIsNotANumberIsRefusedBeforeWriting)
{
    if (!store)
        return;
    // The bad number is on item 2, behind a valid one, so all the items have to be checked before
    // the first fueling is released.
    cupomCompleto(S("50X"));
    const QStringList antes = retrato();
    // The picture does not include the request flags. They are kept apart to show that the service
    // was not even asked.
    const QString flagsAntes = col("FLAG_CANCELAR") + u'|' + col("FLAG_ENVIAR");
    auto f = tela();
    cancelar(*f);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.lastText(), S("O item 2 do cupom 10 tem o abastecimento \"50X\", que não é um número: o cancelamento "
                               "não foi feito."));
    EXPECT_EQ(retrato(), antes);
    EXPECT_EQ(col("FLAG_CANCELAR") + u'|' + col("FLAG_ENVIAR"), flagsAntes);
    EXPECT_TRUE(col("PROTOCOLONFCECANCEL").isEmpty());
}

// The TEST_P bodies above run only for the stores instantiated here.
KV_INSTANTIATE_STORE_TEST(CancelaNFCeTest);
