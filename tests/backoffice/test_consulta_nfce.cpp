// The NFC-e management screen on the demo store, with the emission service
// stand-in answering on its own timer while the screen polls under the fake
// clock: the station's own list and its filters, the enabling rules,
// transmit, status query and recovery with their answers and silences, two
// stations with the same coupon number, the reprint read back from a file
// port, and the corrections of a pending coupon followed by a resend.
#include "NFCeTelaFixture.h"
#include "backoffice/NotasNFCe.h"
#include "backoffice/ReimpressaoNFCe.h"
#include "core/ActionManager.h"
#include "core/Permissoes.h"
#include "fiscal/dfUtil.h"
#include "platform/DataSetModel.h"
#include "platform/Texto.h"
#include "sale/uFormIdentificaCliente.h"
#include "support/EnvioNFCeTeste.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

namespace {

// Serials of two stations. The first is the default of col() and tela(); the second gives rows
// that a screen of the first must neither list nor change.
const QString kSerialA = QStringLiteral("PDV-A");
const QString kSerialB = QStringLiteral("PDV-B");

// Sends press and release straight to the widget, so no window needs the focus and the handlers
// have run when the call returns.
void tecla(QWidget* w, int key, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QKeyEvent p(QEvent::KeyPress, key, m);
    QApplication::sendEvent(w, &p);
    QKeyEvent r(QEvent::KeyRelease, key, m);
    QApplication::sendEvent(w, &r);
}

} // namespace

// Tests put small coupons in with cupom(), bring them to a state with emitir() or a direct update,
// and open the screen with tela(). A coupon added after that shows up once the search is clicked
// again. Actions that wait for the service return at once, so esperar() has to follow before the
// result is read, either from the row with col() or from the printed file with impresso().
class ConsultaNFCeTest : public NFCeTelaFixture {
protected:
    // Owned here and lent to the screens as a plain pointer, so it has to outlive each screen a
    // test opens. Being shared, it must be cleared by the screen after use.
    std::unique_ptr<TFormIdentificaCliente> identifica;
    // The file that the receipt printer writes to; impresso() reads it back.
    QString porta;

    void SetUp() override
    {
        NFCeTelaFixture::SetUp();
        // Without a store there is no dialog and no port either; each store test leaves at the
        // same check before it would use them.
        if (!store)
            return;
        porta = st.file(S("danfe.txt"));
        identifica = std::make_unique<TFormIdentificaCliente>();
    }

    void TearDown() override
    {
        // The dialog goes before the base takes down what it had set up.
        identifica.reset();
        NFCeTelaFixture::TearDown();
    }

    // One coupon of one item (product 990001) and, when asked, its cash line.
    void cupom(int coo, const QString& serial, double valor = 10, bool pagamento = true, int diasAtras = 0)
    {
        // Both the movement date and the time stamp are moved back, so a coupon of three days ago
        // is outside the day by either of them.
        const QDateTime quando = clock.now().addDays(-diasAtras);
        const kv::db::Params p{{S("coo"), coo}, {S("serial"), serial}, {S("v"), valor},
                               {S("d"), S("ITEM %1 DE %2").arg(coo).arg(serial)}, {S("data"), quando.date()},
                               {S("dh"), quando}};
        // The quantity is 1, so unit price, net value and total are the same amount. The
        // description, such as "ITEM 1 DE PDV-A", is what the tests look for on paper.
        db->execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_CONTRIBUINTE, ID_PRODUTO, QTD, VALOR, VALOR_LIQ, "
                      "VL_TOTAL_PROD, DESCONTO, ACRESCIMO, CANCELADO, DESCRICAO) "
                      "values (:coo, :serial, 1, 1, 990001, 1, :v, :v, :v, 0, 0, 'N', :d)"),
                    p);
        db->execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, DATA_MOVIMENTO, DATAHORA, ECF_TIPO, VALOR, "
                      "VALOR_LIQUIDO, CANCELADO, NAOFISCAL, INFADICIONALNFCE) "
                      "values (:coo, :serial, 1, :data, :dh, 'NFC-E', 0, :v, 'N', 'N', 'OBS DO CUPOM')"),
                    p);
        // Without this line the coupon has a total but no payment, the state that the payment
        // correction starts from.
        if (pagamento)
            db->execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, INDICE, DESCRICAO, "
                          "ID_CONTRIBUINTE, TIPO_CART) values (:coo, :serial, 1, :v, 'N', '1', 'DINHEIRO', 1, 0)"),
                        p);
    }

    QString col(int coo, const char* c, const QString& serial = kSerialA)
    {
        // Number and serial are both needed, because two stations may hold the same coupon number.
        return db->scalar(S("select %1 from CF_CUPOM where COO = :coo and SERIAL = :s").arg(QString::fromLatin1(c)),
                          {{S("coo"), coo}, {S("s"), serial}})
            .toString();
    }

    std::unique_ptr<TFormConsultaNFCE> tela(const QString& serial = kSerialA)
    {
        // Starts from the base's services and replaces what depends on the station. The heading is
        // one fixed line, so that receipts do not depend on company data.
        TServicosConsultaNFCE s = servicos();
        s.Serial = serial;
        s.IdentificaCliente = identifica.get();
        s.ImprimirCabecalho = [](QStringList& l) { l << S("EMPRESA DO TESTE"); };
        return abrir(s);
    }

    // COO of each listed row, in list order.
    static QList<int> listados(TFormConsultaNFCE& f)
    {
        QList<int> r;
        for (int i = 0; i < f.qryConsultaNFCE().recordCount(); ++i)
            r << f.qryConsultaNFCE().value(i, S("COO")).toInt();
        return r;
    }
    // Selects the rows of these coupons, in this order.
    static void selecionar(TFormConsultaNFCE& f, const QList<int>& coos)
    {
        QItemSelectionModel* sel = f.GridAb->selectionModel();
        sel->clearSelection();
        for (int coo : coos) {
            // The position is looked up by coupon number, since the row of a coupon changes with
            // each list. A coupon that is not listed gives -1 and stops here.
            const int linha = listados(f).indexOf(coo);
            ASSERT_GE(linha, 0) << coo;
            sel->select(f.GridAb->model()->index(linha, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            // Moves the current row without touching the selection built so far. The last coupon
            // named therefore ends up current, and it is the current one that decides which
            // buttons are enabled.
            sel->setCurrentIndex(f.GridAb->model()->index(linha, 0), QItemSelectionModel::NoUpdate);
        }
    }
    QByteArray impresso() const
    {
        QFile f(porta);
        // A file that does not exist reads as empty, so a test can remove the file and later tell
        // whether anything was printed.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Time moves on until the screen's pending step (a send, a wait for an
    // answer, the receipts' pauses) ended.
    void esperar(TFormConsultaNFCE& f)
    {
        ASSERT_TRUE(kvtest::avancarAte(clock, [&] { return !f.Ocupado(); }));
    }
    // Sends a coupon through the hand-off, answered as the stand-in is told.
    void emitir(int coo, kvsim::RespostaEmissor como)
    {
        emissor->settings().regras.insert(coo, como);
        kvtest::enviarNFCe(clock, *envio, coo, false, true);
        emissor->settings().regras.remove(coo);
    }
};

TEST_P(ConsultaNFCeTest, ListsOnlyThisStationsFiscalCouponsWithTheirState)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    cupom(2, kSerialA, 25.5);
    cupom(3, kSerialA);
    cupom(4, kSerialA);
    cupom(5, kSerialB);
    cupom(6, kSerialA, 10, true, 3); // outside the day
    // NULL must count as a fiscal coupon; only 'S', on the next line, keeps a coupon off the list.
    db->execute(S("update CF_CUPOM set NAOFISCAL = NULL where COO = 2"));
    db->execute(S("update CF_CUPOM set NAOFISCAL = 'S' where COO = 3"));
    db->execute(S("delete from CF_CUPOM_ITEM where COO = 4"));
    // The one item is cancelled but still exists, so coupon 2 stays listed, unlike coupon 4, which
    // has no item left.
    db->execute(S("update CF_CUPOM_ITEM set CANCELADO = 'S' where COO = 2"));
    emitir(1, kvsim::RespostaEmissor::Autorizar);
    cupom(7, kSerialA);
    db->execute(S("update CF_CUPOM set CANCELADO = 'S' where COO = 7"));
    cupom(8, kSerialA);
    emitir(8, kvsim::RespostaEmissor::Contingencia);

    auto f = tela();
    // Highest number first. Left out are 3 as non-fiscal, 4 without items, 5 of the other station
    // and 6 from three days before.
    EXPECT_EQ(listados(*f), (QList<int>{8, 7, 2, 1}));
    // Row 2 is coupon 2. It was stored with 25.5, but the listed total is made from items that are
    // not cancelled, and there is none.
    EXPECT_DOUBLE_EQ(f->qryConsultaNFCE().value(2, S("TOTALCUPOM")).toDouble(), 0.0);
    EXPECT_EQ(f->dsConsultaNFCE->headerData(0, Qt::Horizontal).toString(), S("Seq."));

    const QString chave = col(1, "CHAVENFCE");
    // Coupon 8, issued in contingency, counts as pending next to the never sent 2. A key is found
    // by a part of it, here its first 43 characters, and "%" is searched for as a plain character:
    // as a wildcard it would list every coupon that has a key.
    const struct {
        const char* situacao;
        const char* pesquisa;
        QString texto;
        QList<int> esperado;
    } casos[] = {
        {"AUTORIZADO", "TODOS", {}, {1}},
        {"PENDENTE", "TODOS", {}, {8, 2}},
        {"CANCELADO", "TODOS", {}, {7}},
        {"TODOS", "SEQUÊNCIAL", S("2"), {2}},
        {"TODOS", "SEQUÊNCIAL", S("5"), {}}, // another station's coupon
        {"TODOS", "NUMERO NFCE", col(1, "NUMERONFCE"), {1}},
        {"TODOS", "CHAVE NFCE", chave.left(43), {1}},
        {"TODOS", "CHAVE NFCE", S("%"), {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.situacao) + " " + c.pesquisa + " " + c.texto.toStdString());
        // All three filters are set each time, because the rows share one screen and would
        // otherwise keep the earlier choice.
        f->cbxSituacao->setCurrentText(S(c.situacao));
        f->cbxPesquisa->setCurrentText(S(c.pesquisa));
        f->EditPesquisa->setText(c.texto);
        f->btnPesquisa->click();
        EXPECT_EQ(listados(*f), c.esperado);
        // An empty list says so.
        const auto* vazia = f->GridAb->viewport()->findChild<QLabel*>(S("SemRegistros"));
        // The notice is a label inside the grid's viewport. It exists all the time and is shown or
        // hidden, so it has to be found even when there are rows.
        ASSERT_NE(vazia, nullptr);
        EXPECT_EQ(vazia->text(), S("<Sem Registros>"));
        EXPECT_EQ(vazia->isVisible(), c.esperado.isEmpty());
    }
    // A text that is no number under a number search is refused with a message.
    f->cbxPesquisa->setCurrentText(S("SEQUÊNCIAL"));
    f->EditPesquisa->setText(S("ABC"));
    f->btnPesquisa->click();
    EXPECT_TRUE(op.lastText().contains(S("ABC"))) << op.lastText().toStdString();
}

TEST_P(ConsultaNFCeTest, ListShowsMoneyAndDatesTheSameAfterEverySearch)
{
    if (!store)
        return;
    // Whole amounts only: nothing in the column tells the engine it is money.
    cupom(1, kSerialA, 43);
    // A value above a thousand also shows the grouping point: 1234 has to read "1.234,00".
    cupom(2, kSerialA, 1234);
    auto f = tela();
    const QAbstractItemModel* m = f->GridAb->model();
    // Finds a column by its title, so the test does not depend on the column order. It gives -1
    // when there is none, which the checks below catch.
    const auto coluna = [m](const QString& titulo) {
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->headerData(c, Qt::Horizontal).toString() == titulo)
                return c;
        return -1;
    };
    // Taken before the third round moves the clock, since the coupon keeps the time at which it
    // was made.
    const QString quando = clock.now().toString(S("dd/MM/yyyy hh:mm:ss"));
    // The first list, a new search and the list read again after a request.
    for (int vez = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        if (vez == 1)
            f->btnPesquisa->click();
        if (vez == 2) {
            // Resending coupon 1 makes the screen read its list again by itself, a different path
            // from the search button.
            selecionar(*f, {1});
            f->btnReenviar->click();
            esperar(*f);
        }
        // Looked up again in each round, because a new list may have rebuilt the columns.
        const int total = coluna(S("Total"));
        const int data = coluna(S("Data Emissão"));
        ASSERT_GE(total, 0);
        ASSERT_GE(data, 0);
        // Coupon 2 comes first because the list runs from the highest number down.
        EXPECT_EQ(m->index(0, total).data().toString().toStdString(), "1.234,00");
        EXPECT_EQ(m->index(1, total).data().toString().toStdString(), "43,00");
        EXPECT_EQ(m->index(1, data).data().toString().toStdString(), quando.toStdString());
        // The role also carries vertical flags, so only the right-aligned bit is compared.
        EXPECT_EQ(m->index(0, total).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));
    }
}

TEST_P(ConsultaNFCeTest, ButtonsFollowTheCurrentCouponsState)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    cupom(2, kSerialA);
    cupom(3, kSerialA);
    cupom(4, kSerialA);
    emitir(2, kvsim::RespostaEmissor::Autorizar);
    emitir(3, kvsim::RespostaEmissor::Autorizar);
    // One blank has to count as no XML: coupon 3 is authorised, yet the status query stays enabled
    // for it.
    db->execute(S("update CF_CUPOM set XML_RETORNO = ' ' where COO = 3"));
    db->execute(S("update CF_CUPOM set CANCELADO = 'S' where COO = 4"));
    auto f = tela();
    // Cancelling needs an authorisation, transmitting and customer data need a pending coupon, and
    // the query is also open to an authorised coupon whose XML is gone. The payment buttons follow
    // the protocol rather than the cancelled mark, so they are enabled on coupon 4.
    const struct {
        int coo;
        bool cancelar, transmitir, consultar, informar, pagamentos;
    } casos[] = {
        {1, false, true, true, true, true},     // pending
        {2, true, false, false, false, false},  // authorised with its XML
        {3, true, false, true, false, false},   // authorised, XML missing
        {4, false, false, false, false, true},  // cancelled without authorisation
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coo);
        selecionar(*f, {c.coo});
        EXPECT_EQ(f->btnCancelar->isEnabled(), c.cancelar);
        EXPECT_EQ(f->btnReenviar->isEnabled(), c.transmitir);
        EXPECT_EQ(f->btnRecuperar->isEnabled(), c.consultar);
        EXPECT_EQ(f->btnCliente->isEnabled(), c.informar);
        EXPECT_EQ(f->btnIncluirPag->isEnabled(), c.pagamentos);
        EXPECT_EQ(f->btnExcluirPAG->isEnabled(), c.pagamentos);
        EXPECT_TRUE(f->btnImprimir->isEnabled());
        EXPECT_TRUE(f->btnGerarXML->isEnabled());
    }

    // "Marcar Todos" only for the pending list.
    f->chkTodos->click();
    // The tick is taken back when the situation is not pending, and the selection stays at the
    // single row of the last round.
    EXPECT_FALSE(f->chkTodos->isChecked());
    EXPECT_EQ(op.lastText(), S("Favor selecionar situação como Pendente!"));
    EXPECT_EQ(f->GridAb->selectionModel()->selectedRows().size(), 1);
    f->cbxSituacao->setCurrentText(S("PENDENTE"));
    f->chkTodos->click();
    // The search was not clicked, so by now the list must already have been narrowed to the
    // pending coupon.
    EXPECT_EQ(listados(*f), (QList<int>{1}));
    EXPECT_EQ(f->GridAb->selectionModel()->selectedRows().size(), 1);

    // Ctrl+P copies the 44 digits of the key.
    f->cbxSituacao->setCurrentText(S("TODOS"));
    f->btnPesquisa->click();
    selecionar(*f, {2});
    tecla(f->GridAb, Qt::Key_P, Qt::ControlModifier);
    // The stored key has a prefix before its digits, so the last 44 characters are what should be
    // on the clipboard.
    EXPECT_EQ(QApplication::clipboard()->text(), col(2, "CHAVENFCE").right(44));
    EXPECT_EQ(op.lastText(), S("Chave da Nota ") + col(2, "NUMERONFCE") + S(" Copiada com Sucesso"));
    // "Salvar XML" asks first; F12 opens the number voiding.
    op.buttons = {1};
    f->btnGerarXML->click();
    EXPECT_EQ(op.lastText(), S("Deseja Gerar Arquivos XML do Periodo?"));
    // Emptied so that the next check shows the voiding opening directly, with no question first.
    op.messages.clear();
    tecla(f->GridAb, Qt::Key_F12);
    EXPECT_TRUE(op.messages.empty());
    ASSERT_FALSE(op.modalNames.empty());
    EXPECT_EQ(op.modalNames.back(), S("FormInutilizar"));
}

// The XML import and the number voiding weigh as much as the cancellation:
// a profile without that function gets another user's login first, and a
// cancelled login starts neither.
TEST_P(ConsultaNFCeTest, ImportAndVoidingNeedTheCancellationFunction)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    TPermissoes permissoes(*db);
    const int operador =
        db->scalar(S("select CODIGO from PERFIL where DESCRICAO = 'OPERADOR DE CAIXA'")).toInt();
    permissoes.CadastrarFuncao(98, 1, S("Cancelar"));
    permissoes.GarantirPermissao(98, operador);
    for (const char* ativo : {"N", "S"}) {
        SCOPED_TRACE(ativo);
        // The same function is first withheld and then granted, so the two rounds differ in
        // nothing but the permission.
        permissoes.SalvarFuncao(98, operador, QString::fromLatin1(ativo));
        const bool permitido = QLatin1String(ativo) == QLatin1String("S");
        TServicosConsultaNFCE s = servicos();
        s.Perfil = operador;
        int escolhas = 0;
        // Counts how often the import got as far as choosing a file. The empty name it returns
        // means no choice, so nothing is imported.
        s.EscolherArquivo = [&](QWidget*) {
            ++escolhas;
            return QString();
        };
        // Built directly and not through tela(), because this test needs its own profile and file
        // chooser among the services.
        auto f = std::make_unique<TFormConsultaNFCE>(s);
        f->DefinirPermissoes(&permissoes, nullptr);
        f->show();
        // The name is qualified because the two-argument version in this class hides the base's.
        NFCeTelaFixture::selecionar(*f);
        op.modalNames.clear();
        // Two answers for up to two dialogs. When permitted only the voiding opens one, so an
        // answer is left over, and the list is cleared at the end of the round.
        op.modals = {[](QDialog*) { return int(QDialog::Rejected); }, [](QDialog*) { return int(QDialog::Rejected); }};
        tecla(f->GridAb, Qt::Key_I, Qt::ControlModifier);
        tecla(f->GridAb, Qt::Key_F12);
        EXPECT_EQ(escolhas, permitido ? 1 : 0);
        // Without the function both keys lead to the login. With it, the import goes to the file
        // chooser, which is not recorded as a dialog, so the voiding is the only name.
        const std::vector<QString> modais =
            permitido ? std::vector<QString>{S("FormInutilizar")} : std::vector<QString>{S("FormLogin"), S("FormLogin")};
        EXPECT_EQ(op.modalNames, modais);
        op.modals.clear();
    }
}

TEST_P(ConsultaNFCeTest, TransmitShowsAuthorisedCouponsAndTheServicesReasonForTheOthers)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    cupom(2, kSerialA);
    cupom(3, kSerialA);
    emissor->settings().regras.insert(2, kvsim::RespostaEmissor::Rejeitar);
    auto f = tela();
    // A refused and an accepted coupon in one batch, to show that the refusal of one does not hold
    // back the other.
    selecionar(*f, {2, 1});
    f->btnReenviar->click();
    esperar(*f);
    EXPECT_FALSE(col(1, "PROTOCOLONFCE").isEmpty());
    EXPECT_TRUE(col(2, "PROTOCOLONFCE").isEmpty());
    const QStringList linhas = f->Memo1->toPlainText().split(u'\n');
    // The authorised coupon leaves no line: the log names just those that failed.
    ASSERT_EQ(linhas.size(), 1) << f->Memo1->toPlainText().toStdString();
    EXPECT_TRUE(linhas[0].startsWith(clock.now().toString(S("dd/MM/yyyy"))));
    EXPECT_TRUE(linhas[0].endsWith(S(" - ") + emissor->settings().mensagemRejeicao)) << linhas[0].toStdString();
    // With one refusal in the batch the general success message must not appear.
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    // The list was read again: the authorised coupon shows the service's text.
    const int l1 = listados(*f).indexOf(1);
    // The text comes from the screen's own data and not from the table, which proves that the list
    // was refreshed after the answer.
    EXPECT_EQ(f->qryConsultaNFCE().value(l1, S("MSG_RETORNO")).toString(), S("Autorizado o uso da NF-e"));

    selecionar(*f, {3});
    f->btnReenviar->click();
    esperar(*f);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Operação realizada com sucesso!"));
    EXPECT_EQ(op.messages[0].kind, 3);

    // Nothing selected: nothing is written.
    f->GridAb->selectionModel()->clearSelection();
    tecla(f->GridAb, Qt::Key_F4);
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Favor selecionar pelo menos uma nota."));
    // The query key was pressed with nothing selected, so coupon 3, still listed, must not have
    // been asked about.
    EXPECT_TRUE(col(3, "FLAG_CONSULTA").isEmpty());
}

TEST_P(ConsultaNFCeTest, ManualResendEndsWithTheSameMessageOnAnAnswerARejectionAndATimeOut)
{
    if (!store)
        return;
    using R = kvsim::RespostaEmissor;
    // The time-out row has equal lower and upper limits, which fixes the wait at exactly 21
    // seconds. The other two may take up to three.
    const struct {
        const char* nome;
        R resposta;
        QString motivo; // the log line's reason; empty: the success message instead
        qint64 minimoMs, maximoMs;
    } casos[] = {
        {"answered", R::Autorizar, {}, 0, 3000},
        {"rejected", R::Rejeitar, emissor->settings().mensagemRejeicao, 0, 3000},
        {"timed out", R::Nunca, TEnvioNFCe::kExcedida, 21000, 21000},
    };
    auto f = tela();
    int coo = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Each round has a coupon of its own, numbered from 1, so an earlier answer cannot
        // influence the next. The search that follows is needed because the screen was opened
        // before any coupon existed.
        cupom(++coo, kSerialA);
        emissor->settings().regras.insert(coo, c.resposta);
        f->btnPesquisa->click();
        selecionar(*f, {coo});
        const int linha = listados(*f).indexOf(coo);
        // Number and series joined by a point, as the log writes them. They are read before the
        // click, while the row is known to be at this position.
        const QString rotulo = f->qryConsultaNFCE().value(linha, S("NUMERONFCE")).toString() + u'.'
                               + f->qryConsultaNFCE().value(linha, S("SERIENFCE")).toString();
        f->Memo1->clear();
        op.messages.clear();
        const qint64 inicio = clock.elapsedMs();
        f->btnReenviar->click();
        // The click returns at once; the answer is waited for on the timers.
        EXPECT_TRUE(f->Ocupado());
        EXPECT_TRUE(op.messages.empty());
        esperar(*f);
        EXPECT_GE(clock.elapsedMs() - inicio, c.minimoMs);
        EXPECT_LE(clock.elapsedMs() - inicio, c.maximoMs);
        // The two endings exclude each other: success gives one message and an empty log, failure
        // gives one log line and no message.
        if (c.motivo.isEmpty()) {
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.messages[0].text, S("Operação realizada com sucesso!"));
            EXPECT_TRUE(f->Memo1->toPlainText().isEmpty());
        } else {
            EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
            // The whole text is compared, time included. This works because the clock stands still
            // once the wait has ended, so the stamp on the line is still the current time.
            EXPECT_EQ(f->Memo1->toPlainText(),
                      clock.now().toString(S("dd/MM/yyyy hh:mm:ss")) + S(" - NFC-e: ") + rotulo + S(" - ") + c.motivo);
        }
    }
}

TEST_P(ConsultaNFCeTest, NothingStartsWhileAStepOfTheScreenIsPending)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    cupom(2, kSerialA);
    // Coupon 1 gets no answer, which keeps each step pending long enough to try everything else
    // meanwhile.
    emissor->settings().regras.insert(1, kvsim::RespostaEmissor::Nunca);
    auto f = tela();
    const struct {
        const char* nome;
        std::function<void()> iniciar;
        const char* coluna; // the request the step wrote on coupon 1
        const char* fim;    // how it ends: the log line or the message
    } passos[] = {
        {"resend", [&] { f->btnReenviar->click(); }, "FLAG_ENVIAR", "Tentativa de envio de NFC-e excedida"},
        {"status query", [&] { tecla(f->GridAb, Qt::Key_F4); }, "FLAG_CONSULTA", "o pedido continua pendente"},
        {"recovery", [&] { f->btnRecuperar->click(); }, "FLAG_REC", "o pedido continua pendente"},
    };
    for (const auto& p : passos) {
        SCOPED_TRACE(p.nome);
        // Clears the requests of both coupons: the silent round before left its flag set on coupon
        // 1, and the check of a new request would pass on that old value.
        db->execute(S("update CF_CUPOM set FLAG_ENVIAR = NULL, FLAG_CONSULTA = NULL, FLAG_REC = NULL"));
        f->btnPesquisa->click();
        selecionar(*f, {1});
        op.messages.clear();
        f->Memo1->clear();
        p.iniciar();
        ASSERT_TRUE(f->Ocupado());
        EXPECT_EQ(col(1, p.coluna), S("S"));
        // Two seconds are far below the time-out, so the step is still waiting when the other
        // actions are tried.
        clock.advance(2000);
        ASSERT_TRUE(f->Ocupado());

        for (QWidget* w : std::initializer_list<QWidget*>{f->btnReenviar, f->btnCancelar, f->btnRecuperar,
                                                          f->btnImprimir, f->btnGerarXML, f->btnPesquisa,
                                                          f->btnIncluirPag, f->btnExcluirPAG, f->btnCliente, f->GridAb})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // Coupon 2 made current, then every way in: none starts a second step.
        selecionar(*f, {2});
        // The handlers and actions are called directly, because click() does nothing on a disabled
        // button and would not show whether the handlers themselves refuse.
        f->btnReenviarClick();
        f->btnRecuperarClick();
        f->ConsultarStatus();
        f->acCancelarNfce->Execute();
        f->acReimprimirNFCE->Execute();
        f->btnInutilizarClick();
        f->btnGerarXMLClick();
        f->btnClienteClick();
        // Closing is refused as well while an answer is awaited, so the window stays visible.
        f->close();
        EXPECT_TRUE(f->isVisible());
        EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
        EXPECT_TRUE(op.modalNames.empty());
        // Coupon 2 was current during all those calls, so a second step would have left its
        // request flag here.
        for (const char* c : {"FLAG_ENVIAR", "FLAG_CONSULTA", "FLAG_REC", "FLAG_CANCELAR"})
            EXPECT_TRUE(col(2, c).isEmpty()) << c;

        // The pending step ends as it would have, and the screen is usable again.
        esperar(*f);
        // A resend reports its end in the log, the other two in a message, so both texts are
        // searched together.
        EXPECT_TRUE((op.lastText() + f->Memo1->toPlainText()).contains(S(p.fim)))
            << op.lastText().toStdString() << f->Memo1->toPlainText().toStdString();
        EXPECT_TRUE(f->btnImprimir->isEnabled());
        EXPECT_TRUE(f->btnPesquisa->isEnabled());
        EXPECT_TRUE(f->GridAb->isEnabled());
    }
}

TEST_P(ConsultaNFCeTest, StatusQueryAndRecoveryAuthoriseAContingencyCoupon)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    cupom(2, kSerialA);
    cupom(3, kSerialA);
    emitir(1, kvsim::RespostaEmissor::Contingencia);
    emitir(2, kvsim::RespostaEmissor::Contingencia);
    emitir(3, kvsim::RespostaEmissor::Autorizar);
    // The starting point: a coupon issued in contingency has no protocol, so one found later can
    // only come from the query.
    ASSERT_TRUE(col(1, "PROTOCOLONFCE").isEmpty());
    auto f = tela();

    selecionar(*f, {1});
    tecla(f->GridAb, Qt::Key_F4);
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Operação realizada com sucesso!"));
    EXPECT_FALSE(col(1, "PROTOCOLONFCE").isEmpty());
    // Once authorised by the query, the coupon must not be waiting to be sent, or it would be
    // transmitted a second time.
    EXPECT_NE(col(1, "FLAG_ENVIAR"), S("S"));

    // Kept from before the recovery, to compare with the key that the request carries.
    const QString chave = col(2, "CHAVENFCE");
    selecionar(*f, {2});
    f->btnRecuperar->click();
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Operação realizada com sucesso!"));
    EXPECT_FALSE(col(2, "PROTOCOLONFCE").isEmpty());
    // The recovery asks by access key, so the request column has to hold the coupon's own key.
    EXPECT_EQ(col(2, "CHAVEREC"), chave);
    EXPECT_TRUE(f->btnRecuperar->isEnabled() == false || listados(*f).contains(2));

    // An authorised coupon in the selection fails alone.
    op.messages.clear();
    selecionar(*f, {3});
    tecla(f->GridAb, Qt::Key_F4);
    esperar(*f);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, S("Erro"));
    EXPECT_EQ(op.messages[0].text,
              S("Não foi possível Consultar a NFC-e: Existem notas já autorizadas na seleção. Favor desmarcar!"));

    // Recovery refuses only a coupon that has both its protocol and its XML;
    // one whose XML was lost is asked for again.
    cupom(5, kSerialA);
    emitir(5, kvsim::RespostaEmissor::Autorizar);
    // The protocol stays and only the XML goes, the one state in which an authorised coupon may be
    // recovered.
    db->execute(S("update CF_CUPOM set XML_RETORNO = null where COO = 5 and SERIAL = :s"), {{S("s"), kSerialA}});
    f->btnPesquisa->click();
    op.messages.clear();
    // Coupon 5 is named last to make it current. With coupon 3 current, authorised and with its
    // XML, the recovery button would be disabled.
    selecionar(*f, {3, 5});
    ASSERT_TRUE(f->btnRecuperar->isEnabled());
    f->btnRecuperar->click();
    esperar(*f);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.messages[0].text.contains(
        S("Não foi possível Recuperar a NFC-e: Existem notas já autorizadas na seleção. Favor desmarcar!")))
        << op.messages[0].text.toStdString();
    // Within one selection, coupon 3 is refused without a request while coupon 5 is still asked
    // for.
    EXPECT_TRUE(col(3, "CHAVEREC").isEmpty());
    EXPECT_EQ(col(5, "CHAVEREC"), col(5, "CHAVENFCE"));

    // A status the service refuses is reported with its words.
    cupom(4, kSerialA);
    f->btnPesquisa->click();
    selecionar(*f, {4});
    tecla(f->GridAb, Qt::Key_F4);
    esperar(*f);
    // Coupon 4 was never sent, so the service does not know it, and its own words follow the
    // screen's prefix.
    EXPECT_EQ(op.lastText(), S("Não foi possível Consultar a NFC-e: Rejeicao: NF-e nao consta na base de dados da SEFAZ"));
}

TEST_P(ConsultaNFCeTest, SilenceEndsAfterTheLastPollAndLeavesTheRequestPending)
{
    if (!store)
        return;
    cupom(1, kSerialA);
    emissor->settings().regras.insert(1, kvsim::RespostaEmissor::Nunca);
    auto f = tela();
    // The same coupon serves both rounds, because a query without an answer leaves it pending and
    // open to recovery.
    for (const bool recuperar : {false, true}) {
        SCOPED_TRACE(recuperar);
        selecionar(*f, {1});
        const qint64 inicio = clock.elapsedMs();
        if (recuperar)
            f->btnRecuperar->click();
        else
            tecla(f->GridAb, Qt::Key_F4);
        esperar(*f);
        const qint64 passou = clock.elapsedMs() - inicio;
        EXPECT_GE(passou, TEnvioNFCe::kTentativas * TEnvioNFCe::kIntervaloMs);
        // Two intervals of tolerance, for the time before the first poll and after the last one.
        EXPECT_LE(passou, (TEnvioNFCe::kTentativas + 2) * TEnvioNFCe::kIntervaloMs);
        EXPECT_TRUE(op.lastText().contains(S("o pedido continua pendente"))) << op.lastText().toStdString();
        // The flag stays set on purpose: the screen stops waiting but does not withdraw the
        // request, so a late answer can still be taken.
        EXPECT_EQ(col(1, recuperar ? "FLAG_REC" : "FLAG_CONSULTA"), S("S"));
    }
}

TEST_P(ConsultaNFCeTest, TwoStationsWithTheSameCouponNumberEachSeeAndChangeOnlyTheirOwnRow)
{
    if (!store)
        return;
    // Different amounts under the same number tell which station's row a list really shows.
    cupom(7, kSerialA, 10);
    cupom(7, kSerialB, 20);
    // The rule goes by coupon number alone, so it silences both stations, and the request flags
    // stay in place to be compared.
    emissor->settings().regras.insert(7, kvsim::RespostaEmissor::Nunca);
    auto a = tela(kSerialA);
    auto b = tela(kSerialB);
    EXPECT_EQ(listados(*a), QList<int>{7});
    EXPECT_DOUBLE_EQ(a->qryConsultaNFCE().value(0, S("TOTALCUPOM")).toDouble(), 10.0);
    EXPECT_DOUBLE_EQ(b->qryConsultaNFCE().value(0, S("TOTALCUPOM")).toDouble(), 20.0);

    selecionar(*a, {7});
    tecla(a->GridAb, Qt::Key_F4);
    esperar(*a);
    EXPECT_EQ(col(7, "FLAG_CONSULTA", kSerialA), S("S"));
    EXPECT_TRUE(col(7, "FLAG_CONSULTA", kSerialB).isEmpty());
    selecionar(*b, {7});
    b->btnRecuperar->click();
    esperar(*b);
    EXPECT_EQ(col(7, "FLAG_REC", kSerialB), S("S"));
    EXPECT_TRUE(col(7, "FLAG_REC", kSerialA).isEmpty());

    // The payment correction too.
    db->execute(S("delete from CF_CUPOM_FPG"));
    a->btnPagamento->click();
    a->btnIncluirPag->click();
    // One line for station A and none for B: the new payment is tied to the serial as well as to
    // the number.
    EXPECT_EQ(db->scalar(S("select count(*) from CF_CUPOM_FPG where SERIAL = :s"), {{S("s"), kSerialA}}).toInt(), 1);
    EXPECT_EQ(db->scalar(S("select count(*) from CF_CUPOM_FPG where SERIAL = :s"), {{S("s"), kSerialB}}).toInt(), 0);
}

TEST_P(ConsultaNFCeTest, ReprintOfAnAuthorisedAndOfAnUnconfirmedCoupon)
{
    if (!store)
        return;
    cupom(1, kSerialA, 12.5);
    cupom(2, kSerialA, 7);
    emitir(1, kvsim::RespostaEmissor::Autorizar);
    emitir(2, kvsim::RespostaEmissor::Contingencia);
    // Removed before each print, so that the file read afterwards holds nothing from an earlier
    // one.
    QFile::remove(porta);
    auto f = tela();

    selecionar(*f, {1});
    f->btnImprimir->click();
    esperar(*f);
    QByteArray papel = impresso();
    const QString chave = col(1, "CHAVENFCE");
    // The key is printed in its formatted groups for the reader; its unbroken form is looked for
    // separately below, in the text of the QR code.
    EXPECT_TRUE(papel.contains(kv::FormatarChaveAcesso(chave).toLatin1())) << papel.toStdString();
    EXPECT_TRUE(papel.contains("ITEM 1 DE PDV-A"));
    EXPECT_TRUE(papel.contains("12,50"));
    EXPECT_TRUE(papel.contains(col(1, "PROTOCOLONFCE").toLatin1()));
    EXPECT_TRUE(papel.contains(chave.toLatin1())); // in the QR code's text
    EXPECT_FALSE(papel.contains("CONTING"));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    QFile::remove(porta);
    selecionar(*f, {2});
    f->btnImprimir->click();
    esperar(*f);
    papel = impresso();
    EXPECT_TRUE(papel.contains("ITEM 2 DE PDV-A"));
    EXPECT_TRUE(papel.contains("7,00"));
    // A coupon without a confirmed authorisation has to say on paper that it was issued in
    // contingency.
    EXPECT_TRUE(papel.contains("CONTING")) << papel.toStdString();

    // Without the stored XML: the service's dated copy, found by the key's
    // digits; a key that is not one finds no file.
    const QString xml = col(1, "XML_RETORNO");
    db->execute(S("update CF_CUPOM set XML_RETORNO = NULL where COO = 1"));
    // The month has two digits, so January of 2026 gives Logs/2026/01.
    const QString pasta = S("Logs/%1/%2").arg(clock.now().date().year()).arg(clock.now().date().month(), 2, 10, QChar(u'0'));
    QDir(st.path()).mkpath(pasta);
    // The stored XML itself is written to the dated copy, so the reprint must come out with the
    // same key as before.
    st.write(pasta + u'/' + chave + S("-nfe.xml"), xml.toUtf8());
    QFile::remove(porta);
    selecionar(*f, {1});
    f->btnImprimir->click();
    esperar(*f);
    EXPECT_TRUE(impresso().contains(kv::FormatarChaveAcesso(chave).toLatin1()));

    db->execute(S("update CF_CUPOM set CHAVENFCE = :c where COO = 1"), {{S("c"), S("NFe../../") + chave.left(30)}});
    op.messages.clear();
    QFile::remove(porta);
    // The list is not searched again, so the changed key has to be read from the database when
    // printing.
    f->btnImprimir->click();
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Sem XML autorizado para impressão"));
    // The refusal comes before anything reaches the printer.
    EXPECT_TRUE(impresso().isEmpty());

    f->GridAb->selectionModel()->clearSelection();
    f->btnImprimir->click();
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Favor selecionar uma nota para impressão."));
}

TEST_P(ConsultaNFCeTest, ReprintedCreditReceiptsComeOutOnTheTimersWithTheirPauses)
{
    if (!store)
        return;
    cupom(1, kSerialA, 12.5);
    // 7,50 in cash and 5,00 on account.
    db->execute(S("update CF_CUPOM_FPG set VALOR = 7.5 where COO = 1 and SERIAL = :s"), {{S("s"), kSerialA}});
    db->execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, INDICE, DESCRICAO, ID_CONTRIBUINTE, "
                  "TIPO_CART) values (1, :s, 2, 5, 'N', '2', 'VALE', 1, 0)"),
                {{S("s"), kSerialA}});
    // This receivable belongs to the 5,00 on account. Its VALE text, V-77, has to appear on each
    // copy.
    db->execute(S("insert into TNOTADUPLICATA (HANDLE, N_CUPOM, SERIAL, NVALOR, SALDO, TIPO, VALE) "
                  "values (77, 1, :s, 5, 5, 'V', 'V-77')"),
                {{S("s"), kSerialA}});
    emitir(1, kvsim::RespostaEmissor::Autorizar);
    // Two copies are asked for, which gives one pause between them to measure.
    par.ViasVale = 2;
    auto f = tela();
    selecionar(*f, {1});
    QFile::remove(porta);
    op.messages.clear();
    f->btnImprimir->click();
    // The DANFE at once and the question; the copies follow on the timers.
    EXPECT_TRUE(impresso().contains(kv::FormatarChaveAcesso(col(1, "CHAVENFCE")).toLatin1()));
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, S("Deseja Reimprimir o Comprovante do VALE"));
    // The screen counts as busy while the copies are due, so that another print cannot mix with
    // them.
    EXPECT_TRUE(f->Ocupado());
    EXPECT_FALSE(f->btnImprimir->isEnabled());
    EXPECT_FALSE(impresso().contains("CREDITO CLIENTE"));
    // A second before the first copy, half a second after each (the printer's
    // own time comes on top).
    const qint64 inicio = clock.elapsedMs();
    QList<qint64> vias;
    for (int via = 0; via < 2; ++via) {
        // The file is removed for each copy, so finding the text again means that a new copy was
        // printed and not that the old one was read twice.
        QFile::remove(porta);
        ASSERT_TRUE(kvtest::avancarAte(
            clock, [&] { return impresso().contains("CREDITO CLIENTE"); }, 10000))
            << via;
        EXPECT_TRUE(impresso().contains("V-77"));
        vias << clock.elapsedMs() - inicio;
    }
    // Just the lower limits are checked, because the printing time is added to the pauses.
    EXPECT_GE(vias[0], 1000);
    EXPECT_GE(vias[1] - vias[0], 500);
    QFile::remove(porta);
    esperar(*f);
    EXPECT_TRUE(impresso().isEmpty()) << "a third copy";
    // One second before the first copy and half a second after each of the two make 2000 ms at
    // least.
    EXPECT_GE(clock.elapsedMs() - inicio, 2000);
    EXPECT_TRUE(f->btnImprimir->isEnabled());
    EXPECT_EQ(op.messages.size(), 1u);
}

TEST_P(ConsultaNFCeTest, CorrectedPendingCouponIsResentAndAccepted)
{
    if (!store)
        return;
    cupom(1, kSerialA, 12.5, false);
    // A customer number already on the coupon lets the test see whether the dialog opens with it
    // and whether cancelling leaves it alone.
    db->execute(S("update CF_CUPOM set ID_CLIENTE = 5 where COO = 1"));
    auto f = tela();
    selecionar(*f, {1});

    f->btnPagamento->click();
    f->btnIncluirPag->click();
    f->btnIncluirPag->click(); // a second time adds nothing
    auto pags = db->rows(S("select ITEM, DESCRICAO, VALOR, CANCELADO, INDICE from CF_CUPOM_FPG where COO = 1"));
    // Two clicks and one line: the payment is added only while the coupon has none.
    ASSERT_EQ(pags.size(), 1u);
    EXPECT_EQ(pags[0].value(0).toInt(), 1);
    EXPECT_EQ(pags[0].value(1).toString(), S("DINHEIRO"));
    // The added line takes the whole total of the coupon, as cash.
    EXPECT_DOUBLE_EQ(pags[0].value(2).toDouble(), 12.5);
    EXPECT_EQ(pags[0].value(3).toString(), S("N"));
    EXPECT_EQ(pags[0].value(4).toString(), S("1"));

    op.buttons = {1}; // "NÃO"
    f->btnExcluirPAG->click();
    EXPECT_EQ(db->scalar(S("select count(*) from CF_CUPOM_FPG where COO = 1")).toInt(), 1);
    op.buttons = {0};
    f->btnExcluirPAG->click();
    EXPECT_EQ(db->scalar(S("select count(*) from CF_CUPOM_FPG where COO = 1")).toInt(), 0);
    // Put back, so that the coupon has its payment when it is sent at the end.
    f->btnIncluirPag->click();

    // Cancelling the dialog writes nothing and still clears it.
    f->btnConsumidor->click();
    op.modals.push_back([](QDialog*) { return int(QDialog::Rejected); });
    f->btnCliente->click();
    EXPECT_EQ(col(1, "ID_CLIENTE"), S("5"));
    // The shared dialog was opened with customer 5. If it kept that number, the next coupon would
    // start with another one's customer.
    EXPECT_EQ(identifica->FIDCliente, 0);

    // Runs while the dialog is open. It first checks that the coupon's customer was loaded and
    // then fills the fields as the operator would.
    op.modals.push_back([this](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), S("Identificação de Cliente"));
        EXPECT_EQ(identifica->FIDCliente, 5);
        // Zero drops the registered customer, so the typed data stands alone and the coupon ends
        // with ID_CLIENTE 0.
        identifica->FIDCliente = 0;
        identifica->EditCNPJ->setText(S("52998224725"));
        identifica->EditNome->setText(S("MARIA DA SILVA"));
        identifica->EditEndereco->setText(S("RUA UM"));
        identifica->EditNumero->setText(S("10"));
        identifica->EditPlaca->setText(S("ABC-1234"));
        identifica->EditCMun->setText(S("3550308"));
        identifica->EditCidade->setText(S("SAO PAULO"));
        return int(QDialog::Accepted);
    });
    f->btnCliente->click();
    EXPECT_EQ(col(1, "NOME"), S("MARIA DA SILVA"));
    // The plate is stored without its dash: ABC-1234 becomes ABC1234.
    EXPECT_EQ(col(1, "PLACA"), S("ABC1234"));
    EXPECT_EQ(col(1, "CODMUN"), S("3550308"));
    EXPECT_EQ(col(1, "ID_CLIENTE"), S("0"));
    // The coupon's note is not asked for in the dialog, and saving the customer must not erase it.
    EXPECT_EQ(col(1, "INFADICIONALNFCE"), S("OBS DO CUPOM"));
    EXPECT_TRUE(identifica->EditNome->text().isEmpty());

    // A city code that is no number writes nothing.
    op.modals.push_back([this](QDialog*) {
        identifica->EditNome->setText(S("OUTRO NOME"));
        identifica->EditCMun->setText(S("SP"));
        return int(QDialog::Accepted);
    });
    f->btnCliente->click();
    // The new name was valid, but it is not saved on its own: the bad city code stops the whole
    // change.
    EXPECT_EQ(col(1, "NOME"), S("MARIA DA SILVA"));

    selecionar(*f, {1});
    f->btnReenviar->click();
    esperar(*f);
    EXPECT_EQ(op.lastText(), S("Operação realizada com sucesso!"));
    EXPECT_FALSE(col(1, "PROTOCOLONFCE").isEmpty());
    // The name typed in the dialog is in the returned XML, so the resend was built from the
    // corrected row. Amounts have a decimal point there, not the comma used on screen.
    EXPECT_TRUE(col(1, "XML_RETORNO").contains(S("MARIA DA SILVA")));
    EXPECT_TRUE(col(1, "XML_RETORNO").contains(S("12.50")));
}

KV_INSTANTIATE_STORE_TEST(ConsultaNFCeTest);

// ------------------------------------------------------------ receipt texts

namespace {

// Builds the item list of a receipt in memory, so the texts below can be tested without a store.
std::unique_ptr<kv::DataSet> itens(const std::vector<QVariantList>& linhas)
{
    auto ds = std::make_unique<kv::DataSet>(S("itens"));
    // The values of a row are matched to these thirteen columns by position, so a new column
    // belongs at the end.
    ds->createDataSet({{"CANCELADO"}, {"SEQ_ABAST"}, {"BICO"}, {"EI", kv::FieldType::Float},
                      {"EF", kv::FieldType::Float}, {"QTD", kv::FieldType::Float}, {"DESCRICAO"},
                      {"VALOR", kv::FieldType::Float}, {"VALOR_LIQ", kv::FieldType::Float},
                      {"DESCONTO", kv::FieldType::Float}, {"DESCONTO_RAT", kv::FieldType::Float},
                      {"ACRESCIMO", kv::FieldType::Float}, {"ACRESCIMO_RAT", kv::FieldType::Float}});
    for (QVariantList l : linhas) {
        // Short rows are filled up with nulls, so a test can leave out the trailing columns it
        // does not care about.
        while (l.size() < 13)
            l << QVariant();
        ds->appendRecord(l);
    }
    return ds;
}

} // namespace

TEST(ReimpressaoNFCe, NozzleTextHasAtMostFourFuelLines)
{
    // Five rows qualify, since one has no fueling and one is cancelled. With the limit of four
    // lines, the last, 107, is dropped.
    const auto ds = itens({
        {"N", "101", "001", 12345.678, 1234567.5, 20.0},
        {"N", "", "002", 1.0, 2.0, 1.0},        // no fueling
        {"S", "103", "003", 1.0, 2.0, 1.0},     // cancelled
        {"N", "104", "104", 0.0, 45.125, 45.125},
        {"N", "105", "005", 1.0, 2.0, 1.0},
        {"N", "106", "006", 1.0, 2.0, 1.0},
        {"N", "107", "007", 1.0, 2.0, 1.0},
    });
    const QStringList linhas = MontarInfoEncerrantes(*ds).split(S("\r\n"));
    ASSERT_EQ(linhas.size(), 4);
    // The integer part is filled with zeros to six digits, so 20 reads 000020,000. A longer one is
    // not cut: 1234567,500 keeps its seven digits.
    EXPECT_EQ(linhas[0], S("#CF:B01 EI012345,678 EF1234567,500 V000020,000"));
    // Only the last two digits of the nozzle are printed, so 104 becomes B04.
    EXPECT_EQ(linhas[1], S("#CF:B04 EI000000,000 EF000045,125 V000045,125"));
    EXPECT_TRUE(linhas[3].startsWith(S("#CF:B06")));
    // Without items the text is empty, not a blank line.
    EXPECT_TRUE(MontarInfoEncerrantes(*itens({})).isEmpty());
}

TEST(ReimpressaoNFCe, CreditAndWalletReceiptsCarryTheCouponAndEscapeStoreText)
{
    TDadosComprovanteNFCe d;
    d.Cabecalho = [](QStringList& l) { l << S("EMPRESA"); };
    d.DataHora = QDateTime(QDate(2026, 1, 2), QTime(10, 5, 6));
    d.IdCaixa = 3;
    d.NomeUsuario = S("CAIXA");
    d.Coo = 42;
    d.Serial = S("PDV-A");
    d.Placa = S("ABC1234");
    // A customer name that starts with a printer command, to see that stored text cannot work as
    // one.
    d.Nome = S("</corte>JOSE");
    // The second item is cancelled and has the word CANCELADO as its description, so that any
    // trace of it can be found in the receipt.
    const auto ds = itens({{"N", "", "", 0.0, 0.0, 2.0, "GASOLINA COMUM ADITIVADA", 5.0, 10.0},
                                  {"S", "", "", 0.0, 0.0, 1.0, "CANCELADO", 9.0, 9.0}});
    const QStringList c = ComprovanteCreditoNFCe(d, 10, S("7 - VALE: 99"), *ds);
    EXPECT_EQ(c[0], S("</fn></ce>"));
    EXPECT_EQ(c[1], S("EMPRESA"));
    EXPECT_TRUE(c.contains(S("<n>REIMPRESSÃO</n>")));
    EXPECT_TRUE(c.contains(S("02/01/2026 10:05:06 CAIXA: 3-CAIXA")));
    // The number is filled up to six digits: 42 becomes 000042.
    EXPECT_TRUE(c.contains(S("COO   : 000042")));
    EXPECT_TRUE(c.contains(S("ECF   : PDV-A")));
    EXPECT_TRUE(c.contains(S("Valor Devido : <n>10,00</n>")));
    // The description is cut at 18 characters to keep the columns in line. The amount is the
    // line's net value of 10 for the quantity of 2, not the unit price of 5.
    EXPECT_TRUE(c.contains(S("GASOLINA COMUM ADI            2,00      10,00")));
    EXPECT_FALSE(c.join(u'\n').contains(S("CANCELADO")));
    // The total leaves out the cancelled item; with it the line would read 19,00.
    EXPECT_TRUE(c.contains(S("TOTAL                          = 10,00")));
    // The name may not come out as a line exactly as it was stored, with its tag still active.
    EXPECT_FALSE(c.contains(S("</corte>JOSE")));

    // The copy number decides the heading: 1 is the customer's copy, 2 the shop's. The rest of the
    // content is checked to be the same on both.
    for (const int via : {1, 2}) {
        const QStringList w = ComprovanteCarteiraNFCe(d, S("PIX"), 15.5, via);
        EXPECT_TRUE(w.contains(via == 1 ? S("************* Via Cliente **************")
                                        : S("************* Via Lojista **************")));
        EXPECT_TRUE(w.contains(S("Carteira: PIX")));
        EXPECT_TRUE(w.contains(S("Valor: <n>15,50</n>")));
    }
}
