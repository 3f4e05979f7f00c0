// The card-terminal service dialogue against the stand-in of the service.
#include "payment/uFormPinTef.h"

#include "core/OperatorSeam.h"
#include "sim/pintef/PinTefStub.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <gtest/gtest.h>

using kvsim::PinTefStub;

namespace {

class PinTef : public ::testing::Test {
protected:
    kvtest::TestStation st;
    kvtest::FakeClock clock;
    kvtest::ScriptedOperator op;
    PinTefStub servico;
    TFormPinTef f;

    PinTef()
    {
        // The URL has to be set before the dialogue is shown, because configuring the service is
        // its first call. The amount is already text in cents, as
        // TPagamentoCartao::ValorEmCentavos produces it.
        f.URLServico = servico.url();
        f.pValor = QStringLiteral("12345");
        f.pCupomFiscal = QStringLiteral("120");
    }

    // Long enough for any scripted function to run to its end.
    static constexpr int kAteOFim = 60000;

    // Shows the dialogue and lets the service settle after its set-up.
    void mostra(QDialog* d)
    {
        d->show();
        clock.advance(500);
    }
    // The operator presses one button of the dialogue once it is ready, then
    // the function runs to its end.
    std::function<int(QDialog*)> aperta(const char* botao)
    {
        // A button that is missing or hidden is not pressed, and the dialogue then ends without a
        // function having been started. Only the pointer to the name is captured, so it must
        // outlive the script; the callers pass literals.
        return [this, botao](QDialog* d) {
            mostra(d);
            if (auto* b = d->findChild<QPushButton*>(QLatin1String(botao)); b && b->isVisible())
                b->click();
            clock.advance(kAteOFim);
            return d->result();
        };
    }
    int chamadas(const std::string& caminho) const
    {
        int n = 0;
        for (const auto& c : servico.chamadas())
            n += c.caminho == caminho;
        return n;
    }
    // The option box: a button, or instalments typed then OK.
    static std::function<int(QDialog*)> opcao(const char* botao, const QString& parcelas = {})
    {
        // The name check is an EXPECT because a GoogleTest ASSERT can't be used in a function that
        // returns a value. Without instalments the edit is left alone, so the same script serves
        // the boxes that need just a button.
        return [botao, parcelas](QDialog* d) {
            EXPECT_EQ(d->objectName(), QStringLiteral("pnlOpcao"));
            if (!parcelas.isEmpty())
                d->findChild<QLineEdit*>(QStringLiteral("EditParcela"))->setText(parcelas);
            d->findChild<QPushButton*>(QLatin1String(botao))->click();
            return d->result();
        };
    }
    std::vector<std::string> buffersContinua() const
    {
        std::vector<std::string> r;
        for (const auto& c : servico.chamadas())
            if (c.caminho == "ContinuaFuncaoTEF")
                r.push_back(c.campo("Buffer"));
        return r;
    }
    // Later calls overwrite earlier ones, so the newest with that path is returned. If there was
    // none, the result is a default-constructed record.
    kvsim::PinTefChamada ultima(const std::string& caminho) const
    {
        kvsim::PinTefChamada r;
        for (const auto& c : servico.chamadas())
            if (c.caminho == caminho)
                r = c;
        return r;
    }
};

TEST_F(PinTef, CreditoParceladoAprovadoComComprovantes)
{
    // Mode 1 in the file is expected to reach the service as "Producao" and the terminal as T01.
    // The file gives no shop, and "00000000" is expected for it.
    st.write(QStringLiteral("TEF.ini"), "[CONFIG]\r\nMODO_TEF=1\r\nTERMINAL_TEF=T01\r\n");
    servico.continua(PinTefStub::resposta(10000, "INSIRA O CARTAO", 30, 0));
    servico.continua(PinTefStub::resposta(10000, "Selecione opcao", -1, 3));
    servico.continua(PinTefStub::resposta(10000, "PARCELAS", -1, 30));
    servico.continua(PinTefStub::resposta(10000, "", 0, 0));
    servico.continua(PinTefStub::comprovante(121, "VIA CLIENTE\\r\\nCARTAO ****1234\\r\\nNOME \\\"A\\\""));
    servico.continua(PinTefStub::comprovante(122, "VIA LOJA\\r\\nAPROVADO"));
    servico.continua(PinTefStub::resposta(0));
    // Scripts are taken in the order the boxes open. The first is still advancing the clock when
    // the option boxes appear inside it, so theirs come after it in the queue.
    op.modals.push_back(aperta("btnCartaoCredito"));
    op.modals.push_back(opcao("BtnPrazo"));
    op.modals.push_back(opcao("BtnOK", QStringLiteral("3")));

    EXPECT_EQ(kv::execModal(&f), 1);
    EXPECT_EQ(servico.caminhos(),
              (std::vector<std::string>{"ConfiguraTEF", "IniciaFuncaoTEF", "ContinuaFuncaoTEF", "ContinuaFuncaoTEF",
                                        "ContinuaFuncaoTEF", "ContinuaFuncaoTEF", "ContinuaFuncaoTEF",
                                        "ContinuaFuncaoTEF", "ContinuaFuncaoTEF", "FinalizaFuncaoTEF"}));
    const auto conf = ultima("ConfiguraTEF");
    std::vector<std::string> nomes;
    for (const auto& [k, v] : conf.campos)
        nomes.push_back(k);
    // The names are compared as a list, so their order in the request is checked along with their
    // presence.
    EXPECT_EQ(nomes, (std::vector<std::string>{"Modo", "Canal", "Loja", "Terminal", "Reservado", "DadosAdicionais"}));
    EXPECT_EQ(conf.campo("Modo"), "Producao");
    EXPECT_EQ(conf.campo("Loja"), "00000000");
    EXPECT_EQ(conf.campo("Terminal"), "T01");
    const auto ini = ultima("IniciaFuncaoTEF");
    EXPECT_EQ(ini.campo("Funcao"), "3");
    EXPECT_EQ(ini.campo("Valor"), "12345");
    EXPECT_EQ(ini.campo("CupomFiscal"), "120");
    EXPECT_EQ(ini.campo("DataHoraFiscal"), "20260102100000");
    // The answer goes with every later call of the same function.
    EXPECT_EQ(buffersContinua(), (std::vector<std::string>{"", "", "2", "3", "3", "3", "3"}));
    EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "1");
    // Read as JSON: the reply's escaped quotes come back as quotes.
    EXPECT_EQ(f.Comprovante1, QStringLiteral("VIA CLIENTE\r\nCARTAO ****1234\r\nNOME \"A\""));
    EXPECT_EQ(f.Comprovante2, QStringLiteral("VIA LOJA\r\nAPROVADO"));
    const auto req = servico.http().last();
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.header("Accept-Charset"), "UTF-8, *;q=0.8");
}

TEST_F(PinTef, RecusaDesfazEAvisa)
{
    servico.continua(PinTefStub::resposta(10000, "AGUARDE", 1, 3));
    // A negative code ends the function as refused. The service must still be told with Confirma
    // 0, so that it does not keep the transaction open.
    servico.continua(PinTefStub::resposta(-43, "NEGADA", 0, 0));
    op.modals.push_back(aperta("btnCartaoDebto"));
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(ultima("IniciaFuncaoTEF").campo("Funcao"), "2");
    EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "0");
    EXPECT_EQ(op.lastText(), QStringLiteral("Transação não foi finalizada corretamente."));
    EXPECT_TRUE(f.FFechar);
}

TEST_F(PinTef, VoltarEncerraAFuncaoNoServico)
{
    servico.continua(PinTefStub::resposta(10000, "Selecione opcao", -1, 3));
    // This second reply answers the call that carries Continua -1, by which the dialogue gives the
    // function up before finishing it.
    servico.continua(PinTefStub::resposta(10000, "AGUARDE", 1, 3));
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        d->findChild<QPushButton*>(QStringLiteral("btnCartaoCredito"))->click();
        clock.advance(kAteOFim);
        // Back on the start page with nothing pending in the service.
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabInicio);
        EXPECT_EQ(servico.caminhos().back(), "FinalizaFuncaoTEF");
        EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "0");
        EXPECT_EQ(ultima("ContinuaFuncaoTEF").campo("Continua"), "-1");
        f.btnFechar->click();
        return d->result();
    });
    op.modals.push_back(opcao("btnVoltar"));
    EXPECT_NE(kv::execModal(&f), 1);
}

// The service is asked again only after a pause, and the dialogue ends on
// the clock: the confirmation, then a pause before it closes.
TEST_F(PinTef, AsChamadasAoServicoSeguemOPasso)
{
    servico.continua(PinTefStub::resposta(10000, "INSIRA O CARTAO", 30, 0));
    servico.continua(PinTefStub::resposta(10000, "AGUARDE", 1, 3));
    servico.continua(PinTefStub::resposta(0));
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        f.btnCartaoCredito->click();
        // The first answer is shown, the second asked for at once.
        EXPECT_EQ(f.LabelStatus->text(), QStringLiteral("INSIRA O CARTAO"));
        EXPECT_EQ(chamadas("ContinuaFuncaoTEF"), 2);
        // One millisecond before the 300 of the pause nothing more may have been sent; the next
        // one brings the third call.
        clock.advance(299);
        EXPECT_EQ(chamadas("ContinuaFuncaoTEF"), 2);
        clock.advance(1);
        EXPECT_EQ(f.LabelStatus->text(), QStringLiteral("AGUARDE"));
        EXPECT_EQ(chamadas("ContinuaFuncaoTEF"), 3);
        EXPECT_EQ(chamadas("FinalizaFuncaoTEF"), 0);
        clock.advance(300);
        EXPECT_EQ(chamadas("FinalizaFuncaoTEF"), 1);
        // The confirmation has been sent, but the dialogue stays open for another 500 ms before
        // its result becomes 1.
        EXPECT_EQ(d->result(), 0);
        clock.advance(500);
        return d->result();
    });
    EXPECT_EQ(kv::execModal(&f), 1);
    EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "1");
}

// A click that comes while a step is pending (the service settling, or a
// function being undone after "Voltar" already showed the start page)
// starts nothing: a second function would cross the first in the service.
TEST_F(PinTef, CliqueDuranteUmPassoPendenteNaoIniciaOutraFuncao)
{
    // The replies are shared out by order: the first opens the option box, the second answers the
    // undoing and the third approves the debit. A function started by a stray click would use up
    // one of them.
    servico.continua(PinTefStub::resposta(10000, "Selecione opcao", -1, 3));
    servico.continua(PinTefStub::resposta(10000, "AGUARDE", 1, 3));
    servico.continua(PinTefStub::resposta(0));
    op.modals.push_back([&](QDialog* d) {
        d->show();
        f.btnCartaoCredito->click();
        // Calling the handler directly gets past the button's state, so the handler itself has to
        // refuse while the service is settling.
        f.btnCartaoDebtoClick();
        EXPECT_EQ(chamadas("IniciaFuncaoTEF"), 0);
        clock.advance(500);

        f.btnCartaoCredito->click(); // the option box answers "Voltar"
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabInicio);
        EXPECT_FALSE(f.btnCartaoDebto->isEnabled());
        f.btnCartaoDebto->click();
        f.btnCartaoDebtoClick();
        clock.advance(300); // the function is undone
        // Finishing the undone function is followed by another settling time. The handler still
        // refuses here, and the button works again 500 ms later.
        f.btnCartaoDebtoClick();
        EXPECT_EQ(chamadas("IniciaFuncaoTEF"), 1);
        EXPECT_EQ(servico.caminhos().back(), "FinalizaFuncaoTEF");

        clock.advance(500);
        EXPECT_TRUE(f.btnCartaoDebto->isEnabled());
        f.btnCartaoDebto->click();
        clock.advance(kAteOFim);
        return d->result();
    });
    op.modals.push_back(opcao("btnVoltar"));
    EXPECT_EQ(kv::execModal(&f), 1);
    EXPECT_EQ(chamadas("IniciaFuncaoTEF"), 2);
    EXPECT_EQ(ultima("IniciaFuncaoTEF").campo("Funcao"), "2");
    // One finish belongs to the function that was undone and one to the approved debit, so the two
    // starts are both closed.
    EXPECT_EQ(chamadas("FinalizaFuncaoTEF"), 2);
}

TEST_F(PinTef, FecharNoMeioDaFuncaoTambemEncerra)
{
    servico.continua(PinTefStub::resposta(10000, "Selecione opcao", -1, 3));
    op.modals.push_back(aperta("btnCartaoCredito"));
    // Closing from the option box ends the whole dialogue, yet the started function must still be
    // finished with Confirma 0.
    op.modals.push_back(opcao("btnFechar"));
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(servico.caminhos().back(), "FinalizaFuncaoTEF");
    EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "0");
}

TEST_F(PinTef, ServicoForaDoArOuQueNaoIniciaAFuncao)
{
    // Nothing is expected to listen on this port, so the first call fails and the dialogue shows
    // its error page instead of the start page.
    f.URLServico = QStringLiteral("http://127.0.0.1:1/");
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabErro);
        f.btnFechar->click();
        return d->result();
    });
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Erro: ")));

    f.URLServico = servico.url();
    // The service answers the start with a code other than 0. The function never began, so the
    // start has to be the last call, with no finish after it.
    servico.inicia = 7;
    op.modals.push_back(aperta("btnCartaoCredito"));
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(op.lastText(), QStringLiteral("Não Foi Possivel Iniciar Transação Tente Novamente."));
    EXPECT_EQ(servico.caminhos().back(), "IniciaFuncaoTEF");
}

TEST_F(PinTef, RespostaSemCodigoContaComoFalha)
{
    // The reply is valid JSON but has no response code. It must not be taken as 0, which would
    // confirm the transaction.
    servico.continua("{\"buffer\":\"x\"}");
    op.modals.push_back(aperta("btnCartaoCredito"));
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "0");
    bool avisou = false;
    // The messages are searched through instead of reading just the last, because the error need
    // not be the final one shown.
    for (const auto& m : op.messages)
        avisou = avisou || m.text.startsWith(QStringLiteral("Erro: "));
    EXPECT_TRUE(avisou);
}

TEST_F(PinTef, PaginaAdministrativaRodaAsFuncoesNoTerminal)
{
    const struct {
        const char* botao;
        std::string funcao;
    } casos[] = {{"btnAdmMenu", "110"}, {"btnAdmCancelamento", "200"}, {"btnAdmReimpressao", "114"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.botao);
        TFormPinTef adm;
        adm.URLServico = servico.url();
        adm.vModo = QStringLiteral("ADM");
        adm.pValor = QStringLiteral("999"); // an amount never goes with these
        servico.continua(PinTefStub::resposta(10000, "CONFIRA NO TERMINAL", 1, 3));
        servico.continua(PinTefStub::comprovante(121, "REIMPRESSAO\\r\\nNSU 000123"));
        servico.continua(PinTefStub::resposta(0));
        op.modals.push_back([&](QDialog* d) {
            mostra(d);
            EXPECT_EQ(adm.PageControl1->currentWidget(), adm.TabAdm);
            d->findChild<QPushButton*>(QLatin1String(c.botao))->click();
            clock.advance(kAteOFim);
            return d->result();
        });
        EXPECT_EQ(kv::execModal(&adm), 1);
        const auto ini = ultima("IniciaFuncaoTEF");
        EXPECT_EQ(ini.campo("Funcao"), c.funcao);
        EXPECT_EQ(ini.campo("Valor"), "");
        EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "1");
        EXPECT_EQ(adm.Comprovante1, QStringLiteral("REIMPRESSAO\r\nNSU 000123"));
    }
}

TEST_F(PinTef, VoltarNaFuncaoAdministrativaVoltaAPaginaAdministrativa)
{
    f.vModo = QStringLiteral("ADM");
    servico.continua(PinTefStub::resposta(10000, "Selecione opcao", -1, 3));
    servico.continua(PinTefStub::resposta(10000, "AGUARDE", 1, 3));
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        f.btnAdmMenu->click();
        clock.advance(kAteOFim);
        // Going back leads to the page the mode started on, TabAdm here and not TabInicio.
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabAdm);
        EXPECT_EQ(ultima("FinalizaFuncaoTEF").campo("Confirma"), "0");
        f.btnFechar->click();
        return d->result();
    });
    op.modals.push_back(opcao("btnVoltar"));
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(chamadas("IniciaFuncaoTEF"), 1);
}

TEST_F(PinTef, ServicoRecusaFuncaoQueNaoConhece)
{
    f.vModo = QStringLiteral("ADM");
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        // The code is passed straight to the handler because it has to be one the service refuses;
        // the message is the same as for any start that fails.
        f.btnAdmClick(QStringLiteral("999"));
        return d->result();
    });
    EXPECT_NE(kv::execModal(&f), 1);
    EXPECT_EQ(op.lastText(), QStringLiteral("Não Foi Possivel Iniciar Transação Tente Novamente."));
}

TEST_F(PinTef, ModoAdministrativoEComprovanteCru)
{
    f.vModo = QStringLiteral("ADM");
    op.modals.push_back([&](QDialog* d) {
        mostra(d);
        EXPECT_EQ(f.PageControl1->currentWidget(), f.TabAdm);
        return d->result();
    });
    kv::execModal(&f);
    // This test writes no TEF.ini, and the mode sent is then "Desenv"; the file with MODO_TEF=1
    // gives "Producao".
    EXPECT_EQ(ultima("ConfiguraTEF").campo("Modo"), "Desenv");

    // The receipt is read as JSON: every escape decoded, members in any
    // order, and a reply of another kind is no receipt.
    const struct {
        const char* resposta;
        int tipo;
        const char* esperado;
    } casos[] = {
        {R"({"buffer":"A\r\nB\tC","cmd":0,"tipocampo":121,"response":10000})", 121, "A\r\nB\tC"},
        {R"({"buffer":"DIZ \"OI\" \u00c9","cmd":0,"tipocampo":122,"response":10000})", 122, "DIZ \"OI\" É"},
        {R"({ "tipocampo": 121, "response": 10000, "cmd": 0, "buffer": "X" })", 121, "X"},
        {R"({"buffer":"X","cmd":0,"tipocampo":122,"response":10000})", 121, ""},
        {R"({"buffer":"X)", 121, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TFormPinTef::ExtrairComprovante(c.resposta, c.tipo), QString::fromUtf8(c.esperado)) << c.resposta;
}

} // namespace
