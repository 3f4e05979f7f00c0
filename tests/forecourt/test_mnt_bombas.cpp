// Pump maintenance: the totalizer asked of the automation stand-in (answer,
// silence, a refusal text), the intervention written in one step with the
// nozzle's block lifted, the receipt printed to a network printer, and the checks
// and printer failures that must leave nothing half done.
#include "PostoFixture.h"

#include "forecourt/ManutencaoBombas.h"
#include "forecourt/uFormCadMntBombas.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"
#include "support/ScriptedPrinter.h"

#include <QDateEdit>
#include <QFile>

namespace {

// Runs the maintenance form against a simulated automation and a scripted network printer. The
// form gets its two outside effects as callbacks, one printing a line and one receiving the nozzle
// whose pending fuelings are to be issued, so a test can make the first fail and record the
// second.
class MntBombas : public PostoFixture {
protected:
    std::unique_ptr<TFormCadMntBombas> f;
    kvtest::ScriptedPrinter rede;
    TKvPosPrinter impressora;
    int falhasImpressora = 0; // prints that fail before the printer answers
    // Nozzles handed to the second callback; it stays empty when the operator answers "NÃO".
    QStringList pendentes;

    void SetUp() override
    {
        PostoFixture::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before the database is used.
        if (HasFatalFailure())
            return;
        // The nozzle has two numbers: 001 is typed by the operator, 07 is the one the automation
        // knows. It starts blocked at 12345.678, and MIL = 1 stands for one million to be added to
        // the totalizer read.
        exec(S("update BICOS set NRBOMBA = '02', NRBICO_CONCENTRADOR = '07', MIL = 1, FLAG_BLOQ = 'S', "
               "ENCERRANTE_BLOQ = 12345.678 where NRBICO = '001'"));
        impressora.setPorta(rede.portString());
        impressora.ControlePorta = true;
        // A loaded test machine can be slow to accept; the receipt must not be lost to that.
        impressora.Device().setTimeOutMilissegundos(20000);
        f = std::make_unique<TFormCadMntBombas>(
            d->Pecas(),
            [this](const QString& linha) {
                // Throws before the printer is touched, so nothing of the failed attempt reaches
                // it. The counter goes down first, so with 1 the next attempt goes through.
                if (falhasImpressora > 0) {
                    --falhasImpressora;
                    throw std::runtime_error("Impressora Sem Papel");
                }
                impressora.ImprimirLinha(linha);
            },
            [this](const QString& bico) { pendentes << bico; });
    }
    void TearDown() override
    {
        // The form goes before the base fixture takes down what it was built on. It is also
        // declared ahead of the printer its callback uses, so left to the destructor it would
        // outlive it.
        f.reset();
        PostoFixture::TearDown();
    }
    // Fills a complete, valid form. Tests that need a bad or special value call this first and
    // change the field afterwards. CNPJ and CPF go in with their punctuation, and the previous
    // totalizer equals the blocked one in SetUp.
    void preencher()
    {
        f->editbico->setText(S("001"));
        f->EditBomba->setText(S("02"));
        f->EditTanque->setText(S("01"));
        f->editData->setDate(QDate(2026, 12, 16));
        f->EditHora->setText(S("14:35"));
        f->editMotivo->setText(S("TROCA DE LACRE"));
        f->EditCNPJ->setText(S("12.345.678/0001-95"));
        f->EditCPF->setText(S("123.456.789-09"));
        f->EditLacreAnt->setText(S("L-100"));
        f->EditLacreNovo->setText(S("L-200"));
        f->EditOcorrencia->setText(S("LACRE ROMPIDO"));
        f->EditCorrecao->setText(S("NOVO LACRE"));
        f->SetEi(12345.678);
        f->SetEF(12346.5);
    }
    int linhasMnt() { return scalar(S("select count(*) from CF_BOMBAS")).toInt(); }
    // "S" while the nozzle is blocked, null once the maintenance has lifted it.
    QVariant bloqueio() { return scalar(S("select FLAG_BLOQ from BICOS where NRBICO = '001'")); }
    // What reached the printer once the receipt's last line did.
    QString impresso()
    {
        // Waits for the marker line, which contains "EF0" only while the current totalizer is
        // below one million: 12346.5 prints as EF012346,500.
        rede.aguardar("EF0");
        // Latin-1 maps each byte to one character, so printer command bytes stay in the string and
        // can be searched for.
        return QString::fromLatin1(rede.received());
    }
};

TEST_F(MntBombas, TotalizerComesFromTheAutomationWithItsMillions)
{
    // The answer is registered under 07, so it is found only if the form translates nozzle 001
    // into its automation number.
    bombas.setEncerrante(S("07"), S("123,456"));
    f->editbico->setText(S("001"));
    f->editbicoExit();
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(f->EditBomba->text(), S("02"));
    EXPECT_EQ(f->EditTanque->text(), S("01"));
    // The previous value is the one stored when the nozzle was blocked. The current one is the
    // answer plus the millions: 1 x 1000000 + 123.456 = 1000123.456.
    EXPECT_DOUBLE_EQ(f->ValorEi(), 12345.678);
    EXPECT_DOUBLE_EQ(f->ValorEF(), 1000123.456);
    EXPECT_EQ(f->Ei->text(), S("12.345,68")); // two decimals shown, the full value kept
    EXPECT_TRUE(bombas.linhas().contains(S("|E|07|L|")));
}

TEST_F(MntBombas, UnknownNozzleSilenceAndRefusalLeaveTheTotalizersAsTheyWere)
{
    f->editbico->setText(S("099"));
    // setText does not emit editingFinished, so the test sends the signal a user leaving the field
    // would cause.
    emit f->editbico->editingFinished();
    EXPECT_EQ(op.lastText(), S("Bico não encontrado!"));
    EXPECT_TRUE(f->EditBomba->text().isEmpty());

    // A refusal text: the blocked totalizer is shown, the current one stays.
    f->SetEF(5);
    bombas.setModo(kvsim::Bombas::Modo::Lixo);
    f->editbico->setText(S("001"));
    emit f->editbico->editingFinished();
    EXPECT_DOUBLE_EQ(f->ValorEi(), 12345.678);
    EXPECT_DOUBLE_EQ(f->ValorEF(), 5);
    EXPECT_EQ(op.messages.back().title, S("Erro"));
    EXPECT_TRUE(op.lastText().contains(S("#$%ERRO 42"))) << op.lastText().toStdString();

    // Silence: neither changes.
    f->SetEi(1);
    bombas.setModo(kvsim::Bombas::Modo::Silencio);
    // Shortens the wait for an answer that will not come.
    d->Posto().IdTCPClient1.readTimeoutMs = 100;
    emit f->editbico->editingFinished();
    EXPECT_DOUBLE_EQ(f->ValorEi(), 1);
    EXPECT_DOUBLE_EQ(f->ValorEF(), 5);
    EXPECT_EQ(op.messages.back().title, S("Erro"));
}

// A reply no totalizer can hold is refused naming the nozzle: the current
// totalizer stays as it was, and a typed one that large is not recorded.
TEST_F(MntBombas, ATotalizerBeyondWhatTheStoreHoldsIsRefused)
{
    // Set once for both replies: the second round also shows that the first left it alone.
    f->SetEF(5);
    for (const char* resposta : {"1E20", "999.999.999.999"}) { // MIL 1 takes the second past the limit
        SCOPED_TRACE(resposta);
        bombas.setEncerrante(S("07"), S(resposta));
        f->editbico->setText(S("001"));
        emit f->editbico->editingFinished();
        EXPECT_DOUBLE_EQ(f->ValorEF(), 5);
        EXPECT_EQ(op.messages.back().title, S("Erro"));
        EXPECT_TRUE(op.lastText().contains(S("bico 001"))) << op.lastText().toStdString();
    }
    preencher();
    // Comes after preencher(), which would otherwise put 12346.5 back. All the other fields are
    // valid, so the size of the totalizer is the only reason to refuse.
    f->SetEF(1e13);
    op.messages.clear();
    f->BitBtn1->click();
    // Neither half of the maintenance may be done: no row is written and the nozzle remains
    // blocked.
    EXPECT_EQ(linhasMnt(), 0);
    EXPECT_EQ(bloqueio().toString(), S("S"));
    ASSERT_FALSE(op.messages.empty());
    EXPECT_TRUE(op.messages.front().text.startsWith(S("Encerrante acima do limite"))) << op.lastText().toStdString();
}

TEST_F(MntBombas, LeavingThePreviousTotalizerFillsAnEmptyCurrentOne)
{
    f->SetEi(300);
    f->EiExit();
    EXPECT_DOUBLE_EQ(f->ValorEF(), 300);
    // The current totalizer already holds 300, so leaving the field again must not replace it with
    // 400.
    f->SetEi(400);
    f->EiExit();
    EXPECT_DOUBLE_EQ(f->ValorEF(), 300);
}

TEST_F(MntBombas, ConfirmingRecordsUnblocksPrintsAndOffersThePendingFuelings)
{
    preencher();
    // The answers are used in the order the messages appear, as button positions.
    op.buttons = {0, 0}; // success, then "SIM" to the pending fuelings
    f->BitBtn1->click();
    // The form itself now shows the bare digits, the same form that is stored in the row.
    EXPECT_EQ(f->EditCNPJ->text(), S("12345678000195"));
    EXPECT_EQ(f->EditCPF->text(), S("12345678909"));
    // The checks below go by column position, so a change in this list means renumbering them: 8
    // and 9 are EI and EF, 13 is DATA.
    const auto r = d->Conexoes().Conexao.rows(
        S("select TANQUE, BICO, BOMBA, MOTIVO, CNPJ_TEC, CPF_TEC, LACRE_ANTES, LACRE, EI, EF, "
          "FLAG_SIS, JUSTIFICATIVA, MEDIDAS, DATA from CF_BOMBAS"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(1).toString(), S("001"));
    EXPECT_EQ(r[0].value(2).toString(), S("02"));
    EXPECT_EQ(r[0].value(4).toString(), S("12345678000195"));
    EXPECT_DOUBLE_EQ(r[0].value(8).toDouble(), 12345.678);
    EXPECT_DOUBLE_EQ(r[0].value(9).toDouble(), 12346.5);
    EXPECT_TRUE(r[0].value(10).isNull());
    EXPECT_EQ(r[0].value(13).toDate(), QDate(2026, 12, 16));
    EXPECT_TRUE(bloqueio().isNull());

    const QString t = impresso();
    // The last entry is the marker line: nozzle 001 appears as 01, and both totalizers have six
    // whole digits and three decimals.
    for (const char* linha : {"DESCONTINUIDADE DE ENCERRANTES", "Numero da Bomba: 02", "Numero da Bico: 001",
                              "Data Ocorrencia: 16/12/2026", "Hora Ocorrencia: 14:35",
                              "Motivo Ocorrencia: TROCA DE LACRE", "Justificativa Ocorrencia: LACRE ROMPIDO",
                              "Medidas Adotadas: NOVO LACRE", "#DE:B01 EI012345,678 EF012346,500"})
        EXPECT_TRUE(t.contains(S(linha))) << linha;
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[0].text, S("Manutenção incluída com sucesso!"));
    EXPECT_EQ(op.messages[1].text, S("Deseja emitir os abastecimentos pendentes!"));
    // The callback receives the nozzle as typed, not its automation number 07.
    EXPECT_EQ(pendentes, QStringList{S("001")});
    EXPECT_EQ(f->result(), QDialog::Accepted);
}

// Typed texts print as typed: a tag in them opens no drawer, cuts no paper
// and makes the printer read no file.
TEST_F(MntBombas, TypedTagsPrintAsText)
{
    preencher();
    // One tag for each of the three typed texts that are printed: a drawer, a cut and a picture
    // file.
    f->editMotivo->setText(S("TROCA </abre_gaveta>"));
    f->EditOcorrencia->setText(S("</corte_total>ROMPIDO"));
    f->EditCorrecao->setText(S("<bmp>/etc/passwd</bmp>"));
    op.buttons = {0, 1}; // success, then "NÃO" to the pending fuelings
    f->BitBtn1->click();
    const QString t = impresso();
    for (const char* linha : {"Motivo Ocorrencia: TROCA </abre_gaveta>", "Justificativa Ocorrencia: </corte_total>ROMPIDO",
                              "Medidas Adotadas: <bmp>/etc/passwd</bmp>"})
        EXPECT_TRUE(t.contains(S(linha))) << linha << "\n" << t.toStdString();
    // The bytes are the ESC/POS commands ESC p, the drawer pulse, and GS V, the paper cut. The
    // receipt may contain neither, even though both tags were typed.
    EXPECT_FALSE(t.contains(QLatin1String("\x1b\x70"))) << "no drawer pulse";
    EXPECT_FALSE(t.contains(QLatin1String("\x1d\x56"))) << "no cut";
}

TEST_F(MntBombas, InvalidFieldsWriteNothing)
{
    // Each entry spoils one field of a valid form, and mensagem is a piece of the text the
    // operator must then see.
    const struct {
        const char* nome;
        std::function<void(TFormCadMntBombas&)> estraga;
        const char* mensagem;
    } casos[] = {
        {"hora vazia", [](TFormCadMntBombas& m) { m.EditHora->clear(); }, "hora"},
        {"hora incompleta", [](TFormCadMntBombas& m) { m.EditHora->setText(S("14:")); }, "hora"},
        {"hora impossível", [](TFormCadMntBombas& m) { m.EditHora->setText(S("25:61")); }, "hora"},
        {"sem motivo", [](TFormCadMntBombas& m) { m.editMotivo->setText(S("  ")); }, "motivo"},
        {"bico desconhecido", [](TFormCadMntBombas& m) { m.editbico->setText(S("077")); }, "Bico não encontrado!"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        op.messages.clear();
        // Restores all the fields, undoing what the previous case spoiled, before the next one is
        // applied.
        preencher();
        c.estraga(*f);
        f->BitBtn1->click();
        // Exactly one message: the first failed check ends the confirmation, with no success text
        // and no question about pending fuelings.
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_TRUE(op.messages[0].text.contains(S(c.mensagem))) << op.messages[0].text.toStdString();
        EXPECT_EQ(linhasMnt(), 0);
        EXPECT_EQ(bloqueio().toString(), S("S"));
        EXPECT_TRUE(rede.received().isEmpty());
    }
}

TEST_F(MntBombas, AFailedUnblockWritesNoRow)
{
    // Makes every later update of BICOS abort, which is why it is created after SetUp has done its
    // own. The unblocking fails, and the maintenance row must not stay behind without it.
    exec(S("create trigger FALHA_BICOS before update on BICOS begin select raise(abort, 'disco cheio'); end"));
    preencher();
    f->BitBtn1->click();
    EXPECT_EQ(linhasMnt(), 0);
    EXPECT_EQ(bloqueio().toString(), S("S"));
    // Only the error is shown. Success, the pending question and the receipt all depend on the
    // write having worked.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, S("Erro"));
    EXPECT_TRUE(rede.received().isEmpty());
}

TEST_F(MntBombas, APrinterFailureIsToldAndOffersAReprintTheRowsStay)
{
    preencher();
    falhasImpressora = 1;
    // The first attempt fails and the reprint works, so the success message comes second, after
    // the printer error.
    op.buttons = {0, 0, 1}; // reprint, success, "NÃO" to the pending fuelings
    f->BitBtn1->click();
    ASSERT_EQ(op.messages.size(), 3u);
    EXPECT_TRUE(op.messages[0].text.contains(S("Impressora Sem Papel")));
    EXPECT_EQ(op.messages[1].text, S("Manutenção incluída com sucesso!"));
    // Still a single row: reprinting sends the receipt again without recording the maintenance
    // twice.
    EXPECT_EQ(linhasMnt(), 1);
    EXPECT_TRUE(impresso().contains(S("#DE:B01")));
    EXPECT_TRUE(pendentes.isEmpty());

    // Declining the reprint: no success, the row stays, the nozzle is free.
    exec(S("delete from CF_BOMBAS"));
    // Blocks the nozzle again and, with the rows deleted, returns to the starting state, while the
    // form keeps the fields already filled in.
    exec(S("update BICOS set FLAG_BLOQ = 'S' where NRBICO = '001'"));
    op.messages.clear();
    falhasImpressora = 1;
    // "NÃO" to the reprint and "NÃO" to the pending fuelings.
    op.buttons = {1, 1};
    f->BitBtn1->click();
    // No success message this time, but the question about pending fuelings still comes, because
    // the maintenance itself is recorded and the nozzle unblocked.
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(op.messages[0].text.contains(S("não foi impresso")));
    EXPECT_EQ(op.messages[1].text, S("Deseja emitir os abastecimentos pendentes!"));
    EXPECT_EQ(linhasMnt(), 1);
    EXPECT_TRUE(bloqueio().isNull());
}

TEST(MarcadorDescontinuidade, NozzlePartAndTotalizerWidths)
{
    // The nozzle part is what follows the first character: "012" gives 12, "12" gives 2 and "1"
    // gives nothing. Totalizers are padded with zeros to six whole digits, with a comma and three
    // decimals, so 7.5 becomes 000007,500. A larger value widens the field instead of being cut:
    // 1000000 prints as 1000000,000.
    const struct {
        const char* bico;
        double ei, ef;
        const char* esperado;
    } casos[] = {
        {"012", 12345.678, 12346.5, "#DE:B12 EI012345,678 EF012346,500"},
        {"1", 0, 1, "#DE:B EI000000,000 EF000001,000"},
        {"12", 7.5, 8, "#DE:B2 EI000007,500 EF000008,000"},
        {"003", 1000000, 1234567.891, "#DE:B03 EI1000000,000 EF1234567,891"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TManutencaoBombas::Marcador(S(c.bico), c.ei, c.ef), S(c.esperado)) << c.bico;
}

} // namespace
