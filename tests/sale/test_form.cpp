// The sale form opened headless: its components by object name, the first
// show with the login and the settings, timers on the fake clock, keys,
// actions, the exit question, errors and the purge of old files.
#include "backoffice/uFormConsultaPedido.h"
#include "VendaFixture.h"
#include "support/FakeClock.h"

#include "core/ActionManager.h"
#include "platform/DataSet.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "sale/ServicosVenda.h"
#include "sale/TimerForm.h"
#include "sale/uFormPrincipal.h"
#include "sale/TefVenda.h"
#include "payment/PagamentoCartao.h"
#include "sale/frMenuTEF.h"
#include "sale/uFormTroca.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>

using namespace vendatest;

namespace {

// Stands in for the forecourt. The constructor registers the object and the destructor clears the
// registration, so only one may live at a time, and the tests declare it before the form so that
// the form goes first. Each call is kept by name in order, which lets a test check both what was
// called and what came last.
struct PostoFalso : IPostoVenda {
    QStringList chamadas;
    PostoFalso() { kv::venda::registrarPosto(this); }
    ~PostoFalso() override { kv::venda::registrarPosto(nullptr); }
    void AbrirPosto() override { chamadas << QStringLiteral("AbrirPosto"); }
    void VendaManualBico() override { chamadas << QStringLiteral("VendaManualBico"); }
    void CupomAutomatico() override { chamadas << QStringLiteral("CupomAutomatico"); }
    void PausarAtualizacao() override { chamadas << QStringLiteral("Pausar"); }
    void RetomarAtualizacao() override { chamadas << QStringLiteral("Retomar"); }
};

// Works like PostoFalso, registered for as long as it lives, but keeps only a count, since the
// wallet tests ask how often the timer fired and nothing else.
struct CarteiraFalsa : ICarteiraVenda {
    int consultas = 0;
    CarteiraFalsa() { kv::venda::registrarCarteira(this); }
    ~CarteiraFalsa() override { kv::venda::registrarCarteira(nullptr); }
    void ConsultarCarteira() override { ++consultas; }
};

// Creates the file, or empties an existing one, and gives it the chosen modification time. A
// failed ASSERT leaves only this helper and the calling test goes on, though it is already marked
// as failed.
void tocar(const QString& arquivo, const QDateTime& quando)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    // The buffered byte has to reach the disk before the time is set. Written later, on close, it
    // would move the modification time back to the present and the file would no longer look old.
    f.flush();
    ASSERT_TRUE(f.setFileTime(quando, QFileDevice::FileModificationTime));
}

} // namespace

// Opens the sale form against the fixture's station. Settings files, shift rows and scripted
// answers all have to be in place before the step that reads them, because the form takes its
// settings and its login while it is being built and shown.
class FormVendaTest : public LojaVendaFixture {
protected:
    // A shown form logged in as the cashier, with these settings.
    std::unique_ptr<TFormVenda> abrir(const QByteArray& params = {}, const QString& usuario = QStringLiteral("caixa"),
                                      const QString& senha = QStringLiteral("cx2"))
    {
        // Empty params leave params.ini as it is, so a test may write the file itself and then
        // call this with no arguments.
        if (!params.isEmpty())
            st.write(QStringLiteral("params.ini"), params);
        auto f = std::make_unique<TFormVenda>(d->Pecas());
        // The login dialog runs inside show(), so its answer has to be queued first.
        op.modals.push_back(entrar(usuario, senha));
        f->show();
        // A refused login would set FimPrograma. The check marks the test as failed but still
        // hands the form back.
        EXPECT_FALSE(f->FimPrograma);
        return f;
    }
    void caixaAbertoHoje(int usuario)
    {
        // The station's date is refreshed before it is read, so under a fake clock the shift
        // carries the fake day and counts as today's.
        d->Servicos().AtualizaDataHora();
        abrirCaixa(usuario, d->Servicos().DataHoje());
    }
    void tearDownForm(std::unique_ptr<TFormVenda>& f)
    {
        // The flag is set while the form still exists. The reset then destroys it and leaves the
        // caller's pointer null, ahead of the fakes and the clock declared in the test body.
        f->FimPrograma = true;
        f.reset();
    }
};

// Checks the form in two states: first with the cashier logged in and no shift, then after a shift
// row is added and the till state evaluated again.
TEST_F(FormVendaTest, ScreenOpensHeadlessWithItsComponentsAndTheLoggedInOperator)
{
    auto f = abrir();
    const char* nomes[] = {"LabelTitulo", "btnFecharTela", "btnMinimizar", "btnAjuda", "panelLogo", "ImageLogo",
                           "LogoCliente", "LabelEmpresa", "LabelUsuario", "LabelPerfil", "imgUsuario", "LabelHora",
                           "LabelData", "PanelClima", "LabelCidade", "LabelModoUso", "LabelCarteira", "LabelRobo",
                           "LabelRoboCont", "LabelDisplay", "LabelVendedor", "editBarras", "GridPesquisa", "EditQtd",
                           "EditPreco", "EditTotalItem", "LabelTotal", "LabelQtdItens", "LabelDescontos",
                           "LabelAcrescimos", "PanelOpPreco", "OpPreco", "chkNaoImprime", "AdvOfficeCheckBox1",
                           "btnEstado", "btnFechar", "btnPosto", "btnAFTurno", "btnSangria", "btnPedido", "btnMenu",
                           "btnVendas", "AdvGlowButton2"};
    // EXPECT rather than ASSERT, so that one run lists all the missing names.
    for (const char* n : nomes)
        EXPECT_NE(f->findChild<QWidget*>(QString::fromLatin1(n)), nullptr) << n;
    EXPECT_EQ(f->LabelDicaBarras->text(), QStringLiteral("Inserir Código de Barras, Descrição ou Código Produto / "
                                                         "(Consulta Preço - F3) / (Consulta Produto - F2)"));

    struct T {
        const char* nome;
        int intervalo;
        bool ativo;
    };
    // Interval and activity are checked apart because one does not follow from the other:
    // TimerNotificacao already has its 1800000 ms but stands still. Timer1 is at 0 only because
    // the till is closed; it gets 5000 ms further down, once a shift is open.
    const T timers[] = {{"Timer1", 0, false},          {"TimerDataHora", 1000, true},  {"TimerMemória", 600000, true},
                        {"TimePiscar", 0, false},      {"TimerPiscarTotal", 0, false}, {"TimerAbastec", 0, false},
                        {"TimerRobo", 0, false},       {"TimerNotificacao", 1800000, false},
                        {"TimerConsultaCarteira", 60000, false}, {"TimerClima", 7200000, false}};
    for (const T& t : timers) {
        // The names are read as UTF-8 because "TimerMemória" has an accent and would not match if
        // decoded as Latin-1.
        auto* timer = f->findChild<TTimerForm*>(QString::fromUtf8(t.nome));
        ASSERT_NE(timer, nullptr) << t.nome;
        EXPECT_EQ(timer->Interval(), t.intervalo) << t.nome;
        EXPECT_EQ(timer->isActive(), t.ativo) << t.nome;
    }

    struct A {
        const char* nome;
        const char* titulo;
        int tag;
        int grupo;
    };
    // The order counts, as the list is compared position by position. The tags count too: a key
    // stored in FUNCOES finds its action by TAG, which EachActionRunsFromItsStoredKey relies on
    // (TAG 3 is acCancelar, for instance).
    const A acoes[] = {{"acReducaoZ", "ReduçãoZ", 1, 1},       {"acLeituraX", "LX - LeituraX", 2, 1},
                       {"acCancelar", "Cancelar CF", 3, 1},    {"acCancelarItem", "Cancelar Item", 4, 1},
                       {"acFecharCupom", "Receber", 5, 1},      {"acPosto", "Posto", 6, 1},
                       {"acAbrirCaixa", "Abrir Turno", 12, 1}, {"acFecharCaixa", "Fechar Turno", 13, 1},
                       {"acbBico", "Venda manual por bico", 15, 1}, {"acSangria", "Sangria", 16, 1},
                       {"acPedidos", "Pedidos", 18, 1},        {"acFechaTurno", "Fechar Turno Old", 0, 0},
                       {"acTroca", "Troca Mercadoria", 0, 0}};
    const QList<TAction*> lista = f->ActionManager1->Actions();
    // Stops the test when the sizes differ, since the loop below uses the same index for acoes and
    // would read past its end if the form had more actions.
    ASSERT_EQ(lista.size(), int(std::size(acoes)));
    for (int i = 0; i < lista.size(); ++i) {
        EXPECT_EQ(lista[i]->objectName(), QString::fromLatin1(acoes[i].nome));
        EXPECT_EQ(lista[i]->Caption(), QString::fromUtf8(acoes[i].titulo));
        EXPECT_EQ(lista[i]->Tag, acoes[i].tag);
        EXPECT_EQ(lista[i]->GroupIndex, acoes[i].grupo);
    }
    EXPECT_EQ(f->btnFechar->text(), QStringLiteral("Receber"));
    EXPECT_TRUE(f->btnPosto->isHidden()); // a shop has no forecourt

    EXPECT_EQ(f->vCriando, QStringLiteral("N"));
    EXPECT_EQ(f->LabelEmpresa->text(), QStringLiteral("LOJA DEMONSTRAÇÃO"));
    EXPECT_EQ(f->LabelUsuario->text(), QStringLiteral("Opr.: CAIXA"));
    EXPECT_EQ(f->LabelPerfil->text(), QStringLiteral("CAIXA"));
    // The demo cashier has user id 2, the same id for which the tests open a shift with
    // caixaAbertoHoje(2). The administrator has id 1.
    EXPECT_EQ(f->FIDUsuario, 2);
    EXPECT_EQ(f->LabelCidade->text(), QStringLiteral("CAMPINAS - SP"));
    EXPECT_FALSE(f->PanelClima->isHidden());
    // No shift open: entries refused.
    EXPECT_FALSE(f->btnEstado->isHidden());
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA FECHADO"));
    EXPECT_FALSE(f->editBarras->isEnabled());
    EXPECT_EQ(f->btnAFTurno->text(), QStringLiteral("Abrir Turno"));

    // Opening a shift and evaluating again accepts entries.
    caixaAbertoHoje(2);
    // The shift row went straight into the store, so the form knows nothing of it until the state
    // is evaluated again.
    f->EstadoECF();
    EXPECT_TRUE(f->btnEstado->isHidden());
    EXPECT_TRUE(f->editBarras->isEnabled());
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA LIVRE"));
    EXPECT_EQ(f->Timer1->Interval(), 5000);
    EXPECT_TRUE(f->Timer1->isActive());
    EXPECT_EQ(f->btnAFTurno->text(), QStringLiteral("Fechar Turno"));
    EXPECT_FALSE(f->acReducaoZ->isEnabled());
    tearDownForm(f);
}

// Each case gives the two settings files and a function that checks the form opened with them. The
// first case, with both files empty, fixes the defaults that the others depart from.
TEST_F(FormVendaTest, FirstShowAppliesTheSettingsToTimersLabelsAndTheForecourtAction)
{
    struct Caso {
        const char* nome;
        QByteArray params;
        QByteArray configGeral;
        std::function<void(TFormVenda&)> confere;
    };
    const Caso casos[] = {
        {"padrão", {}, {}, [](TFormVenda& f) {
             EXPECT_FALSE(f.acPosto->isVisible());
             EXPECT_TRUE(f.LabelRobo->isHidden());
             EXPECT_EQ(f.TimerRobo->Interval(), 0);
             EXPECT_FALSE(f.TimerNotificacao->Enabled());
             EXPECT_EQ(f.TimerAbastec->Interval(), 0);
             EXPECT_TRUE(f.PanelOpPreco->isHidden());
         }},
        {"posto com robô, cupom automático e reenvio", "[CONFIG]\nATIVIDADE=2\nROBONFCE=S\nAUTOCF=S\nVNFCEPEND=S\n", {},
         [](TFormVenda& f) {
             // ATIVIDADE=2 brings in the forecourt action and its button, which the default case
             // hides.
             EXPECT_TRUE(f.acPosto->isVisible() && f.acPosto->isEnabled());
             EXPECT_FALSE(f.btnPosto->isHidden());
             EXPECT_FALSE(f.LabelRobo->isHidden());
             EXPECT_FALSE(f.LabelRoboCont->isHidden());
             EXPECT_EQ(f.TimerRobo->Interval(), 1000);
             EXPECT_TRUE(f.TimerRobo->isActive());
             // The 20000 ms come from AUTOCF=S; without it the interval stays 0 and no automatic
             // coupon is asked for.
             EXPECT_EQ(f.TimerAbastec->Interval(), 20000);
             EXPECT_TRUE(f.TimerNotificacao->Enabled());
             // VNFCEPEND=S both switches the timer on and shortens it, from the 1800000 ms it is
             // created with (30 minutes) to 180000 ms (3 minutes).
             EXPECT_EQ(f.TimerNotificacao->Interval(), 180000);
         }},
        {"não fiscal deixa o reenvio desligado", "[CONFIG]\nVNFCEPEND=S\n", "[PDV]\nNAOFISCAL=S\n",
         [](TFormVenda& f) {
             EXPECT_TRUE(f.NAOFISCAL);
             // The two settings come from different files, and NAOFISCAL=S in ConfigGeral.ini wins
             // over VNFCEPEND=S in params.ini.
             EXPECT_FALSE(f.TimerNotificacao->Enabled());
             EXPECT_FALSE(f.TimerNotificacao->isActive());
             EXPECT_EQ(f.LabelModoUso->text(), QStringLiteral("OPERAÇÃO - NÃO FISCAL"));
             EXPECT_EQ(f.chkNaoImprime->text(), QStringLiteral("Não Imprimir Comprovante"));
         }},
        {"carteira só com certificado", "[CARTEIRA]\nATIVO=S\nCERTPIX=pix.pfx\n", {},
         [](TFormVenda& f) {
             EXPECT_EQ(f.LabelCarteira->text(), QStringLiteral("CARTEIRA ATIVA"));
             EXPECT_FALSE(f.LabelCarteira->isHidden());
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Both files are rewritten in every round, even with empty content, so that no setting of
        // the previous case remains. abrir() is then called without params and leaves them alone.
        st.write(QStringLiteral("params.ini"), c.params);
        st.write(QStringLiteral("ConfigGeral.ini"), c.configGeral);
        auto f = abrir();
        c.confere(*f);
        // The form is destroyed before the next round, so two forms never share the station's
        // modules.
        tearDownForm(f);
    }
}

// Clock and fakes come before the form, so the form's timers run on the fake clock from the start
// and find the forecourt and the wallet registered. Time moves only through advance(), which makes
// each count of ticks exact.
TEST_F(FormVendaTest, TimersRunOnTheFakeClock)
{
    kvtest::FakeClock relogio;
    PostoFalso posto;
    CarteiraFalsa carteira;
    caixaAbertoHoje(2);
    auto f = abrir("[CONFIG]\nAUTOCF=S\n");

    // TimerDataHora ticks every 1000 ms, so one second is enough to fill both labels; 60 more
    // seconds carry the clock into the next minute.
    relogio.advance(1000);
    EXPECT_EQ(f->LabelHora->text(), QStringLiteral("10:00"));
    EXPECT_EQ(f->LabelData->text(), QStringLiteral("sexta-feira, 02/01/2026"));
    relogio.advance(60000);
    EXPECT_EQ(f->LabelHora->text(), QStringLiteral("10:01"));

    // Timer1 brings the free status back while no item is in the list.
    f->LabelDisplay->setText(QStringLiteral("ÚLTIMO ITEM"));
    // Exactly one Timer1 period of 5000 ms, with the item list still empty.
    relogio.advance(5000);
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA LIVRE"));

    // An item makes the total blink every 800 ms until the sale is cleared.
    postarItem(*f->Venda, {1, QStringLiteral("SABÃO"), 1, 3.5});
    EXPECT_EQ(f->LabelTotal->text(), QStringLiteral("R$ 3,50"));
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("SABÃO"));
    // The colour is compared with its own starting value, so it does not matter which one the
    // blink begins with: after 800 ms it must differ, after 1600 ms it must be the same again.
    const bool antes = f->LabelTotal->property("branco").toBool();
    relogio.advance(800);
    EXPECT_NE(f->LabelTotal->property("branco").toBool(), antes);
    relogio.advance(800);
    EXPECT_EQ(f->LabelTotal->property("branco").toBool(), antes);
    f->LabelDisplay->setText(QStringLiteral("SABÃO"));
    relogio.advance(5000);
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("SABÃO")); // an item is in the list
    // Clearing the sale has to stop the blinking as well as reset the figures. The quantity goes
    // back to 1 and not to 0, ready for the next item.
    f->LimparVenda();
    EXPECT_FALSE(f->TimerPiscarTotal->isActive());
    EXPECT_EQ(f->LabelTotal->text(), QStringLiteral("R$ 0,00"));
    EXPECT_EQ(f->LabelQtdItens->text(), QStringLiteral("0,00"));
    EXPECT_EQ(f->EditQtd->text(), QStringLiteral("1"));

    // Automatic fuel coupons every 20 s; the wallet check once switched on.
    const int antesCupons = int(posto.chamadas.count(QStringLiteral("CupomAutomatico")));
    // By now 72.6 s have gone by and the timer may have fired already, so the count is compared
    // with the one taken just before. A window of 20 s holds exactly one tick of a 20 s timer,
    // wherever it starts.
    relogio.advance(20000);
    EXPECT_EQ(posto.chamadas.count(QStringLiteral("CupomAutomatico")), antesCupons + 1);
    // More than 90 s have passed, longer than the wallet timer's 60 s, so a count of zero shows
    // that the timer waits for SinalizarCarteira(true).
    EXPECT_EQ(carteira.consultas, 0);
    f->SinalizarCarteira(true);
    EXPECT_EQ(f->LabelCarteira->text(), QStringLiteral("CARTEIRA ON"));
    relogio.advance(60000);
    EXPECT_EQ(carteira.consultas, 1);
    f->SinalizarCarteira(false);
    // Two periods long, so a timer left running would have raised the count to 3.
    relogio.advance(120000);
    EXPECT_EQ(carteira.consultas, 1);

    // The blinking "AGUARDE..." of the till opening.
    f->TimePiscar->SetInterval(700);
    // Changing the interval from 0 to 700 is what starts this timer, and setting it back to 0
    // below stops it.
    relogio.advance(700);
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("AGUARDE..."));
    // The value kept is isHidden(). Either answer will do here, as long as it has flipped after
    // the next 700 ms.
    const bool visivel = f->LabelDisplay->isHidden();
    relogio.advance(700);
    EXPECT_NE(f->LabelDisplay->isHidden(), visivel);
    f->TimePiscar->SetInterval(0);
    tearDownForm(f);
}

// The administrator logs in but has no shift, so the keys that need an open till answer with its
// status, while Ctrl+B and Ctrl+T still work.
TEST_F(FormVendaTest, KeysWithTheTillClosedOnlyShowTheStatus)
{
    PostoFalso posto;
    auto f = abrir({}, QStringLiteral("admin"), QStringLiteral("adm1"));
    for (int k : {Qt::Key_F2, Qt::Key_F4, Qt::Key_F7}) {
        op.messages.clear();
        tecla(f->editBarras, k);
        // The test stops here if the message is missing, because the next lines read element 0.
        ASSERT_EQ(op.messages.size(), 1u) << k;
        EXPECT_EQ(op.messages[0].text, QStringLiteral("CAIXA FECHADO"));
        EXPECT_EQ(op.messages[0].title, QStringLiteral("AVISO"));
    }
    op.messages.clear();
    // The modifiers have to match exactly: Ctrl+Shift+B and Ctrl+Alt+T must neither show a message
    // nor reach the forecourt.
    tecla(f->editBarras, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    tecla(f->editBarras, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(op.messages.empty());
    EXPECT_TRUE(posto.chamadas.isEmpty());
    tecla(f->editBarras, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(posto.chamadas, QStringList{QStringLiteral("VendaManualBico")});
    int usuarioTroca = -1;
    // The answer runs while the goods return dialog is open, the only moment at which its operator
    // can be read. The starting value of -1 shows up if another dialog, or none, was opened.
    op.modals.push_back([&](QDialog* d) {
        if (auto* t = qobject_cast<TFormTroca*>(d))
            usuarioTroca = t->FIDUsuario;
        return int(QDialog::Rejected);
    });
    tecla(f->editBarras, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(usuarioTroca, f->FIDUsuario);
    ASSERT_FALSE(op.modalNames.empty());
    EXPECT_EQ(op.modalNames.back(), QStringLiteral("FormTroca")) << "the goods return opens";
    tearDownForm(f);
}

// Ctrl+G opens the drawer for whoever is logged in; each opening leaves a
// LOG row with the operator, also with the till closed.
TEST_F(FormVendaTest, CtrlGOpensTheDrawerAndLeavesALogRow)
{
    auto f = abrir();
    op.messages.clear();
    // Counted after the login, so whatever rows were written up to then do not disturb the check
    // for exactly one more.
    const int antes = linhasLog();
    tecla(f->editBarras, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    ASSERT_EQ(linhasLog(), antes + 1);
    // Sorted by ID from the highest down, so the first row is the one this key press has just
    // added.
    const auto r = d->Conexoes().ConnAuditoria.rows(
        QStringLiteral("select FUNCAO, ID_USUARIO, NOMEUSUARIO from LOG order by ID desc"));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].value(0).toString(), QStringLiteral("GAVETA ABERTA (CTRL+G)"));
    EXPECT_EQ(r[0].value(1).toInt(), 2);
    EXPECT_EQ(r[0].value(2).toString(), QStringLiteral("CAIXA"));
    tearDownForm(f);
}

// Both commands are replaced by counters, so the test needs no sale and looks only at how the
// answers are routed.
TEST_F(FormVendaTest, F7CancelsOnlyOnAnExplicitYesAndCtrlF12SwitchesThePriceTable)
{
    caixaAbertoHoje(2);
    auto f = abrir();
    int cancelamentos = 0, reprecos = 0;
    f->cancelarNaoFiscal = [&] { ++cancelamentos; };
    f->AlternarPrecoAtacado = [&] { ++reprecos; };
    // Answers are button indexes. 1 is the other button and 99 matches none, as when the question
    // goes away unanswered; only 0 may cancel.
    for (int resposta : {1, 99}) {
        op.buttons.push_back(resposta);
        tecla(f->editBarras, Qt::Key_F7);
        EXPECT_EQ(op.lastText(), QStringLiteral("ATENÇÃO: Confirma o cancelamento do Comprovante Não Fiscal?"));
        EXPECT_EQ(op.messages.back().title, QStringLiteral("CANCELAMENTO"));
        EXPECT_EQ(cancelamentos, 0) << resposta;
    }
    op.buttons.push_back(0);
    tecla(f->editBarras, Qt::Key_F7);
    EXPECT_EQ(cancelamentos, 1);

    op.buttons.push_back(1); // "ATAC."
    tecla(f->editBarras, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(op.messages.back().buttons, (QStringList{"VAREJO", "ATAC.", "SAIR"}));
    // The group's ids follow the order of the buttons, 0 for VAREJO and 1 for ATAC., so the answer
    // is also the id that ends up checked.
    EXPECT_EQ(f->OpPrecoGrupo->checkedId(), 1);
    EXPECT_EQ(reprecos, 1);
    op.buttons.push_back(2); // "SAIR"
    tecla(f->editBarras, Qt::Key_F12, Qt::ControlModifier);
    // Leaving by "SAIR" keeps the earlier choice and must not price the items again.
    EXPECT_EQ(f->OpPrecoGrupo->checkedId(), 1);
    EXPECT_EQ(reprecos, 1);
    op.buttons.push_back(0);
    tecla(f->editBarras, Qt::Key_F12, Qt::ControlModifier);
    EXPECT_EQ(f->OpPrecoGrupo->checkedId(), 0);
    EXPECT_EQ(reprecos, 2);
    tearDownForm(f);
}

TEST_F(FormVendaTest, SearchKeysPutTheChosenProductAndSalespersonOnTheScreen)
{
    // Three products cover the three values of INATIVO: 'N', 'S' and null. A null counts as
    // active, so BANANA is expected in the list and ABACAXI is not.
    exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, EAN, VALOR_VENDA, ESTOQUE, INATIVO) values "
                        "(10, 'ARROZ', '789', 25.9, 4, 'N'), (11, 'ABACAXI', '790', 7.5, 1, 'S'), (12, 'BANANA', '791', 6, 9, null)"));
    exec(QStringLiteral("insert into VENDEDOR (ID, NOME, INATIVO) values (5, 'ANA', 'N'), (6, 'BRUNO', 'S'), (7, 'CARLA', null)"));
    // CARLA is active but linked to another company, and BRUNO is linked to this one but inactive.
    // ANA alone passes both filters.
    exec(QStringLiteral("insert into VENDEDOR_EMPRESA (ID_VENDEDOR, ID_CONTRIBUINTE) values (5, 1), (6, 1), (7, 2)"));
    caixaAbertoHoje(2);
    auto f = abrir("[CONFIG]\nNAOVERESTOQUE=S\n");

    QStringList listados, campos;
    // Builds a scripted answer for the search dialog: it notes the columns and the rows offered,
    // moves to the row whose first column equals valor and accepts it by a double click.
    const auto escolher = [&](const QString& valor) {
        // valor is captured by copy because the answer runs later, inside the key press, when the
        // string passed to escolher is already gone. The two lists outlive the dialog and are
        // captured by reference.
        return [&, valor](QDialog* dlg) {
            auto* p = qobject_cast<TFormPesquisaPadrao*>(dlg);
            EXPECT_NE(p, nullptr);
            if (!p)
                return int(QDialog::Rejected);
            // Cleared in each dialog, or the salesperson search would still hold the products.
            listados.clear();
            campos.clear();
            for (int i = 0; i < p->ListaField().Count(); ++i)
                campos << p->ListaField()[i]->name();
            int linha = -1;
            for (int i = 0; i < p->dsPesquisa->recordCount(); ++i) {
                listados << p->dsPesquisa->value(i, 0).toString();
                if (p->dsPesquisa->value(i, 0).toString() == valor)
                    linha = i;
            }
            p->dsPesquisa->setRecNo(linha);
            p->GridPesquisaDblClick();
            // The double click has already closed the dialog with its result; the script hands
            // that on so that the caller sees the choice as accepted.
            return p->result();
        };
    };
    op.modals.push_back(escolher(QStringLiteral("BANANA")));
    tecla(f->editBarras, Qt::Key_F2);
    EXPECT_EQ(listados, (QStringList{"ARROZ", "BANANA"}));
    EXPECT_FALSE(campos.contains(QStringLiteral("ESTOQUE")));
    // The field receives the product's ID, 12, and not its EAN, 791.
    EXPECT_EQ(f->editBarras->text(), QStringLiteral("12"));

    op.modals.push_back(escolher(QStringLiteral("ANA")));
    tecla(f->editBarras, Qt::Key_F4);
    EXPECT_EQ(listados, QStringList{QStringLiteral("ANA")});
    EXPECT_EQ(f->LabelVendedor->text(), QStringLiteral("(F4) VENDEDOR: ANA"));
    // The choice goes to the sale itself as well as to the label.
    EXPECT_EQ(f->Venda->FIDVendedor, 5);
    EXPECT_EQ(f->Venda->FNomeVendedor, QStringLiteral("ANA"));
    tearDownForm(f);
}

TEST_F(FormVendaTest, EachActionRunsFromItsStoredKey)
{
    kv::retaguarda::registrarPedidos([this] { return kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), nullptr}; }); // the order screens, as the program registers them
    PostoFalso posto;
    struct K {
        const char* acao;
        int tag;
        int vk;
        bool ctrl;
        int tecla;
    };
    // Each row pairs the code stored in FUNCOES with the Qt key it must become, for example 120
    // with F9, or with Ctrl+F9 when Ctrl is 'S'. The order matters: the two cancels and "Receber"
    // come before acAbrirCaixa because their expected messages are those of a closed till.
    const K chaves[] = {{"acCancelar", 3, 120, false, Qt::Key_F9},      {"acCancelarItem", 4, 121, false, Qt::Key_F10},
                        {"acFecharCupom", 5, 116, false, Qt::Key_F5},   {"acPosto", 6, 117, false, Qt::Key_F6},
                        {"acAbrirCaixa", 12, 122, false, Qt::Key_F11},  {"acFecharCaixa", 13, 122, true, Qt::Key_F11},
                        {"acbBico", 15, 120, true, Qt::Key_F9},         {"acSangria", 16, 121, true, Qt::Key_F10},
                        {"acPedidos", 18, 117, true, Qt::Key_F6}};
    // The rows have to be in the store before the form opens, since that is when the shortcuts are
    // assigned.
    for (const K& k : chaves)
        exec(QStringLiteral("insert into FUNCOES (TAG, DESCRICAO, ID_GRUPO, Chave, Ctrl) values (:t, 'x', 1, :k, :c)"),
             {{QStringLiteral("t"), k.tag}, {QStringLiteral("k"), k.vk}, {QStringLiteral("c"), k.ctrl ? "S" : "N"}});
    // ATIVIDADE=2 is needed for acPosto: in a shop the action is not available and its key would
    // do nothing.
    auto f = abrir("[CONFIG]\nATIVIDADE=2\n", QStringLiteral("admin"), QStringLiteral("adm1"));
    // Qt fires a shortcut only in the active window, and a headless run may not activate one by
    // itself.
    QApplication::setActiveWindow(f.get());
    for (const K& k : chaves) {
        SCOPED_TRACE(k.acao);
        auto* a = f->ActionManager1->findChild<TAction*>(QString::fromLatin1(k.acao));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->shortcut(), QKeySequence(k.tecla | (k.ctrl ? int(Qt::CTRL) : 0)));
        op.messages.clear();
        posto.chamadas.clear();
        QTest::keyClick(f.get(), Qt::Key(k.tecla), k.ctrl ? Qt::ControlModifier : Qt::NoModifier);
        // The message or call expected depends on the action. acFecharCaixa and acSangria fall
        // through to the last branch, where the form answers that the function is not available.
        if (QString::fromLatin1(k.acao) == QLatin1String("acPosto"))
            EXPECT_EQ(posto.chamadas, QStringList{QStringLiteral("AbrirPosto")});
        else if (QString::fromLatin1(k.acao) == QLatin1String("acbBico"))
            EXPECT_EQ(posto.chamadas, QStringList{QStringLiteral("VendaManualBico")});
        else if (QString::fromLatin1(k.acao) == QLatin1String("acAbrirCaixa"))
            EXPECT_EQ(op.lastText(), QStringLiteral("Caixa aberto com sucesso"));
        else if (QString::fromLatin1(k.acao).startsWith(QLatin1String("acCancelar")))
            EXPECT_EQ(op.lastText(), QStringLiteral("CAIXA FECHADO")); // the cancel commands refuse with the till state
        else if (QString::fromLatin1(k.acao) == QLatin1String("acFecharCupom"))
            EXPECT_EQ(op.lastText(), f->LabelDisplay->text()); // "Receber" with the till closed
        else if (QString::fromLatin1(k.acao) == QLatin1String("acPedidos"))
            EXPECT_EQ(op.lastText(), QStringLiteral("Opção de Pedido")); // the order-kind question
        else
            EXPECT_EQ(op.lastText(), kv::venda::textoNaoDisponivel());
    }
    tearDownForm(f);
    kv::retaguarda::registrarPedidos({}); // it held this test's module
}

TEST_F(FormVendaTest, MenuAndSalesButtonsPauseTheForecourtAndSayWhatIsMissing)
{
    PostoFalso posto;
    caixaAbertoHoje(2);
    auto f = abrir("[CONFIG]\nAUTOCF=S\n");
    tecla(f->editBarras, Qt::Key_F8);
    EXPECT_EQ(op.lastText(), kv::venda::textoNaoDisponivel());
    // The forecourt is paused while the menu command runs and resumed at the end even though the
    // command was refused, hence the check on the last call.
    EXPECT_TRUE(posto.chamadas.contains(QStringLiteral("Pausar")));
    EXPECT_EQ(posto.chamadas.last(), QStringLiteral("Retomar"));
    EXPECT_EQ(f->TimerAbastec->Interval(), 20000); // back on whatever happened
    op.messages.clear();
    f->btnVendas->click();
    EXPECT_EQ(op.lastText(), kv::venda::textoNaoDisponivel());
    tearDownForm(f);
}

TEST_F(FormVendaTest, ExitQuestionLeavesOnlyOnYesAndEscIsIgnoredOverTheProductGrid)
{
    auto f = abrir();
    // As with F7, neither the other button nor an index that matches no button may count as a yes.
    // close() is then refused and the form stays on screen.
    for (int resposta : {1, 99}) {
        op.buttons.push_back(resposta);
        f->close();
        EXPECT_TRUE(f->isVisible()) << resposta;
        EXPECT_FALSE(f->FimPrograma);
        EXPECT_EQ(op.lastText(), QStringLiteral("Deseja sair do sistema?"));
    }
    f->GridPesquisa->show();
    // Emptied so that the question left over from the loop is not taken for one raised by Esc.
    op.messages.clear();
    tecla(f->editBarras, Qt::Key_Escape);
    EXPECT_TRUE(op.messages.empty());
    f->GridPesquisa->hide();
    op.buttons.push_back(1);
    tecla(f->editBarras, Qt::Key_Escape);
    EXPECT_EQ(op.lastText(), QStringLiteral("Deseja sair do sistema?"));
    EXPECT_TRUE(f->isVisible());
    // A yes sets FimPrograma and closes the form, so this test needs no tearDownForm.
    op.buttons.push_back(0);
    f->btnFecharTela->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(f->FimPrograma);
}

TEST_F(FormVendaTest, CancelledFirstLoginEndsTheProgram)
{
    // Built directly and not through abrir(), which expects the login to succeed.
    TFormVenda f(d->Pecas());
    op.modals.push_back(cancelar());
    f.show();
    EXPECT_TRUE(f.FimPrograma);
    EXPECT_EQ(f.FIDUsuario, 0);
}

TEST_F(FormVendaTest, UncaughtErrorsAreShownAndThePrinterErrorIsAnnouncedFirst)
{
    auto f = abrir();
    f->TratarExcecao(f.get(), std::runtime_error("Communication error 22 na porta"));
    // One exception gives two messages, and their order is part of the check: the printer notice
    // first, then the original text as an error.
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("ECF não está conectado!"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(op.messages[1].text, QStringLiteral("Communication error 22 na porta"));
    EXPECT_EQ(op.messages[1].title, QStringLiteral("Erro"));
    EXPECT_EQ(op.messages[1].kind, int(TExec::MessError));

    // A failing timer handler reaches the same handler and the program goes on.
    op.messages.clear();
    kvtest::FakeClock relogio;
    // The handler is a replaceable function, looked up when the timer fires, so the failure can be
    // put in after the form is open.
    f->TimerRoboTimer = [] { throw std::runtime_error("falha do robô"); };
    f->TimerRobo->SetInterval(1000);
    relogio.advance(1000);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("falha do robô"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
    // Stopped before the teardown so that the handler does not throw again.
    f->TimerRobo->SetInterval(0);
    tearDownForm(f);
}

TEST_F(FormVendaTest, CreationPurgesCardLogsAndXmlFilesFifteenDaysOld)
{
    // With this moment as now, the limit of 15 days falls on 5 March 2026 at 12:00.
    const QDateTime agora(QDate(2026, 3, 20), QTime(12, 0, 0));
    kvtest::FakeClock relogio(agora);
    QDir(st.path()).mkpath(QStringLiteral("TEF"));
    QDir(st.path()).mkpath(QStringLiteral("DOCS"));
    // Exactly on the limit, 5 March at 12:00:00, and expected to be deleted: the limit itself is
    // included.
    tocar(st.file(QStringLiteral("TEF/quinze.txt")), agora.addDays(-15));
    // One hour younger, 14 days and 23 hours old, so it has to stay.
    tocar(st.file(QStringLiteral("TEF/quase.txt")), agora.addDays(-15).addSecs(3600));
    // Twice the age limit and still kept: in the TEF folder the .txt files go by age, while this
    // .dat file must survive.
    tocar(st.file(QStringLiteral("TEF/pendente.dat")), agora.addDays(-30));
    tocar(st.file(QStringLiteral("DOCS/velho.xml")), agora.addDays(-40));
    tocar(st.file(QStringLiteral("DOCS/novo.xml")), agora.addDays(-1));
    // The purge runs in the constructor, so the files have to exist before this line and the form
    // is never shown.
    TFormVenda f(d->Pecas());
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("TEF/quinze.txt"))));
    EXPECT_TRUE(QFileInfo::exists(st.file(QStringLiteral("TEF/quase.txt"))));
    EXPECT_TRUE(QFileInfo::exists(st.file(QStringLiteral("TEF/pendente.dat"))));
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("DOCS/velho.xml"))));
    EXPECT_TRUE(QFileInfo::exists(st.file(QStringLiteral("DOCS/novo.xml"))));
    f.FimPrograma = true;
}

TEST_F(FormVendaTest, CardControllerStartsFromTefIniAndAFailingGatewayIsReported)
{
    // Written before the form is built, because the constructor reads it and starts the card
    // controller.
    st.write(QStringLiteral("TEF.ini"), "[TEF]\r\nSITEFD=S\r\nPINTEF=S\r\n");
    TFormVenda f(d->Pecas());
    ASSERT_NE(f.KvTEFD1, nullptr);
    // The registered pointer is of the interface type. The cast turns the form's object into the
    // same type before the comparison, as a base class may sit at another address within the
    // object.
    EXPECT_EQ(kv::venda::tef(), static_cast<ITefVenda*>(f.Tef));
    EXPECT_TRUE(f.Tef->TEF_PinTef);
    EXPECT_EQ(kv::pagamento::cartao(), static_cast<ICartaoPagamento*>(f.Tef->Cartao.get()));
    // Only the start of the text is compared, since the rest is the gateway's own error. The
    // failure is reported but the controller stays in place, as the checks above show.
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Erro ao carregar o TEF: "))) << op.lastText().toStdString();
    auto* cancelar = f.findChild<QPushButton*>(QStringLiteral("bCancelarResp"));
    ASSERT_NE(cancelar, nullptr);
    EXPECT_TRUE(cancelar->isHidden());

    f.MensagemTEF(QStringLiteral("INSIRA O CARTAO"), {}, QStringLiteral("M"));
    ASSERT_TRUE(f.Tef->FormMenuTEFMSG->isVisible());
    EXPECT_EQ(f.Tef->FormMenuTEFMSG->MemoMen->text(), QStringLiteral("INSIRA O CARTAO"));
    f.MensagemTEF({}, {}, QStringLiteral("X")); // only "F" closes it
    EXPECT_TRUE(f.Tef->FormMenuTEFMSG->isVisible());
    f.MensagemTEF({}, {}, QStringLiteral("F"));
    EXPECT_FALSE(f.Tef->FormMenuTEFMSG->isVisible());
    f.FimPrograma = true;
}

// The shift belongs to user 2 only. When the administrator takes over, the form has to judge the
// till again for that user instead of keeping the cashier's open state.
TEST_F(FormVendaTest, OperatorChangeEvaluatesTheTillAgainForTheNewOperator)
{
    caixaAbertoHoje(2);
    auto f = abrir();
    EXPECT_TRUE(f->btnEstado->isHidden());
    op.buttons.push_back(0); // "SIM"
    // Two queues are used: the button answers the question about changing operator, and the modal
    // fills in the login that follows.
    op.modals.push_back(entrar(QStringLiteral("admin"), QStringLiteral("adm1")));
    f->imgUsuario->click();
    EXPECT_EQ(f->FIDUsuario, 1);
    EXPECT_EQ(f->LabelUsuario->text(), QStringLiteral("ADMIN"));
    EXPECT_FALSE(f->btnEstado->isHidden()); // the new operator has no shift
    EXPECT_EQ(f->LabelDisplay->text(), QStringLiteral("CAIXA FECHADO"));
    tearDownForm(f);
}

namespace {
// WCAG contrast ratio of two "#rrggbb" colours.
double contraste(const QString& a, const QString& b)
{
    // Relative luminance, from 0 for black to 1 for white. Each channel is first made linear, so
    // 0.5 becomes about 0.21, and is then weighted; the three weights add up to 1.
    const auto luz = [](const QString& cor) {
        const QColor c(cor);
        const auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
    };
    const double la = luz(a), lb = luz(b);
    // Dividing the lighter by the darker makes the order of the arguments irrelevant. The result
    // runs from 1 for equal colours to 21 for black on white: (1 + 0.05) / (0 + 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

TEST_F(FormVendaTest, ALongItemKeepsTheScreenWithinALaptopsWidthAndTheTotalReadsInBothBlinkColours)
{
    kvtest::FakeClock relogio;
    caixaAbertoHoje(2);
    auto f = abrir();
    f->resize(1280, 768);
    // The run of 60 letters has no space, so it cannot be wrapped and would push the layout wider
    // if a label asked for its full text width.
    postarItem(*f->Venda, {1, QStringLiteral("BISCOITO RECHEADO SABOR CHOCOLATE COM AVELA EMBALAGEM FAMILIA ") + QString(60, u'W'),
                           1, 3.5});
    f->LabelVendedor->setText(QStringLiteral("(F4) VENDEDOR: ") + QString(80, u'M'));
    // Lets the pending layout work run; read earlier, the widths could still be those from before
    // the long texts.
    QCoreApplication::processEvents();
    // Three widths are checked because a window can outgrow the screen through its layout's hint,
    // through a fixed minimum or by having already been stretched past the 1280 set above.
    EXPECT_LE(f->minimumSizeHint().width(), 1366);
    EXPECT_LE(f->minimumWidth(), 1366);
    EXPECT_LE(f->width(), 1366);

    // Takes the background and the text colour out of the style sheet. It expects them in this
    // order and in lower-case hex, so a change in how EstiloTotal writes them has to be followed
    // here.
    static const QRegularExpression cores(QStringLiteral("background: (#[0-9a-f]{6}); color: (#[0-9a-f]{6})"));
    // Each tick of 800 ms flips the colours, so two rounds see both of them.
    for (int i = 0; i < 2; ++i) {
        relogio.advance(800);
        EXPECT_EQ(f->LabelTotal->styleSheet(), TFormVenda::EstiloTotal(f->LabelTotal->property("branco").toBool()));
        const auto m = cores.match(f->LabelTotal->styleSheet());
        ASSERT_TRUE(m.hasMatch()) << f->LabelTotal->styleSheet().toStdString();
        // 7 to 1 is the stricter WCAG level (AAA) for normal-sized text.
        EXPECT_GE(contraste(m.captured(1), m.captured(2)), 7.0) << f->LabelTotal->styleSheet().toStdString();
    }
    tearDownForm(f);
}
