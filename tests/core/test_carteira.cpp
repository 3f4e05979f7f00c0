/*
 * Checks three services that the sale screen relies on: the login to the digital wallet's gateway,
 * the EAD signature on report files, and the loyalty exchange by request and answer files. The
 * fixture holds back the start, so a test can pass its own configuration section to iniciar. Login
 * tests insert the company's keys after the start and before AutenticaShipay reads them. The
 * loyalty tests run on a simulated clock: ADM_SAC writes the request, looks for the answer at
 * fixed intervals and hands the result to a callback, so nothing happens until the test advances
 * the time.
 */
#include "platform/Database.h"
#include "support/SaleScreenFixture.h"

#include "core/TrocaFidelidade.h"
#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "core/AssinaturaEAD.h"
#include "core/CarteiraDigital.h"
#include "core/ConexoesEstacao.h"
#include "sale/uFormPrincipal.h"
#include "services/KvEAD.h"
#include "services/KvHTTP.h"
#include "sim/httpstub/HttpStub.h"
#include "support/HttpsStub.h"
#include "platform/Timer.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <httplib.h>
#include <optional>

namespace {

class Carteira : public SaleScreenFixture {
protected:
    // Both belong to the sale form and are found by object name, so iniciar has to look them up
    // again after each start.
    QLabel* label = nullptr;
    kv::Timer* timer = nullptr;

    Carteira() { iniciarNoSetUp = false; }

    void iniciar(const QString& configExtra = {})
    {
        SaleScreenFixture::iniciar(configExtra);
        ASSERT_NE(venda, nullptr);
        // What the sale form carries for the wallet.
        label = p->FormVenda->findChild<QLabel*>(QStringLiteral("LabelCarteira"));
        timer = p->FormVenda->findChild<kv::Timer*>(QStringLiteral("TimerConsultaCarteira"));
        ASSERT_NE(label, nullptr);
        ASSERT_NE(timer, nullptr);
        // Drops whatever was raised during start-up, so the message counts in the tests begin at
        // zero.
        op.messages.clear();
    }
    // Latin-1 maps one byte to one character and the file is opened without text mode, so line
    // ends and accented bytes arrive as they are on disk. A missing file reads as an empty string.
    QString lerArquivo(const QString& nome)
    {
        QFile f(st.file(nome));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

} // namespace

TEST_F(Carteira, GatewayLoginOn200StoresTokensAndOn401ShowsTheAnswer)
{
    kvtest::HttpsStub gw;
    // The handler reads this on each request, so the later change to 401 turns the same address
    // into a refusal.
    int status = 200;
    gw.server().Post("/pdvauth", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (status == 200)
            res.set_content(R"({"access_token":"acc-1","refresh_token":"ref-1"})", "application/json");
        else
            res.set_content(R"({"message":"Unauthorized"})", "application/json");
    });
    gw.start();
    iniciar(QStringLiteral("[CARTEIRA]\r\nURLAUTH=%1\r\n").arg(gw.url()));
    // The company screen keeps the secret key enciphered.
    d->Conexoes().Conexao.exec(
        QStringLiteral("insert into CONTRIBUINTE (ID, ACCESSKEY_SHIPAY, SECRETKEY_SHIPAY) "
                       "values (1, :a, :s)"),
        {{"a", QStringLiteral("AK-1")}, {"s", TExec::Crypt(QStringLiteral("C"), QStringLiteral("SEGREDO-\"1\""))}});

    // Has to come after the insert, since the keys are read from CONTRIBUINTE. The secret is
    // deciphered before it is sent, and its quotes are escaped in the JSON body.
    d->Carteira().AutenticaShipay();
    auto r = gw.last();
    EXPECT_EQ(r.path, "/pdvauth");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // No client id configured: the member still goes, empty.
    EXPECT_EQ(r.body, R"({"access_key":"AK-1","client_id":"","secret_key":"SEGREDO-\"1\""})");
    EXPECT_EQ(d->Carteira().FToken_Ace, QStringLiteral("acc-1"));
    EXPECT_EQ(d->Carteira().FToken_Ref, QStringLiteral("ref-1"));
    EXPECT_EQ(label->text(), QStringLiteral("CARTEIRA ON"));
    EXPECT_FALSE(label->isHidden());
    // A good login switches the label on and starts the timer; the 401 further down has to undo
    // both.
    EXPECT_TRUE(timer->isActive());
    EXPECT_TRUE(op.messages.empty());

    // The token is kept enciphered.
    st.write(QStringLiteral("params.ini"),
             "[CARTEIRA]\r\nSHICLITOKEN=" + TExec::Crypt(QStringLiteral("C"), QStringLiteral("cli-9")).toLatin1() + "\r\n");
    status = 401;
    d->Carteira().AutenticaShipay();
    // params.ini was rewritten after the start, yet the new id is already sent, so the file is
    // read at login and not kept from start-up.
    EXPECT_NE(gw.last().body.find(R"("client_id":"cli-9")"), std::string::npos);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Erro ao Conectar a Carteira Digital {\"message\":\"Unauthorized\"}"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(op.messages[0].kind, int(TExec::MessAtencao));
    EXPECT_EQ(label->text(), QStringLiteral("CARTEIRA OFF"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(d->Carteira().FToken_Ace, QStringLiteral("acc-1")); // the earlier tokens stay
}

TEST_F(Carteira, UnreachableGatewayRaisesWithoutTheSecret)
{
    // Starts and drops a stub to get a port on which nothing listens any more, so the connection
    // fails at once.
    int porta = 0;
    {
        kvsim::HttpStub fechado;
        fechado.start();
        porta = fechado.port();
    }
    iniciar(QStringLiteral("[CARTEIRA]\r\nURLAUTH=https://127.0.0.1:%1\r\n").arg(porta));
    d->Conexoes().Conexao.exec(QStringLiteral("insert into CONTRIBUINTE (ID, SECRETKEY_SHIPAY) values (1, 'S3GR3D0')"));
    // A try block instead of EXPECT_THROW, because the text matters too: the program's own
    // sentence first, the transport's detail after it, and the key nowhere in it.
    try {
        d->Carteira().AutenticaShipay();
        FAIL() << "no error from an unreachable gateway";
    } catch (const EKvHTTPError& e) {
        // The transport's own (English) text only as the detail.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Erro ao Conectar a Carteira Digital: O servidor não respondeu (sem conexão)\nDetalhe: ")))
            << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("S3GR3D0")));
    }
    EXPECT_TRUE(d->Carteira().FToken_Ace.isEmpty());

    // No address configured: shown as a failed login, wallet off.
    iniciar();
    // With no address the login does not raise as it did above; it shows a message and leaves the
    // tokens and the label as after a refused login.
    d->Carteira().AutenticaShipay();
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.messages[0].text.startsWith(QStringLiteral("Erro ao Conectar a Carteira Digital ")));
    EXPECT_EQ(label->text(), QStringLiteral("CARTEIRA OFF"));
}

TEST_F(Carteira, SecretKeyGoesOnlyOverHttps)
{
    kvsim::HttpStub claro;
    int pedidos = 0;
    // This stub would grant the login if asked, so a request sent in clear would show up both in
    // the count and as a stored token.
    claro.server().Post("/pdvauth", [&](const httplib::Request&, httplib::Response& res) {
        ++pedidos;
        res.set_content(R"({"access_token":"acc-1","refresh_token":"ref-1"})", "application/json");
    });
    claro.start();
    iniciar(QStringLiteral("[CARTEIRA]\r\nURLAUTH=http://127.0.0.1:%1\r\n").arg(claro.port()));
    d->Conexoes().Conexao.exec(QStringLiteral("insert into CONTRIBUINTE (ID, SECRETKEY_SHIPAY) values (1, 'S3GR3D0')"));
    d->Carteira().AutenticaShipay();
    // The refusal comes before any connection is made, so the server sees no request.
    EXPECT_EQ(pedidos, 0);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text,
              QStringLiteral("Erro ao Conectar a Carteira Digital O endereço da carteira deve usar HTTPS"));
    EXPECT_EQ(label->text(), QStringLiteral("CARTEIRA OFF"));
    EXPECT_TRUE(d->Carteira().FToken_Ace.isEmpty());
}

TEST_F(Carteira, SigningUsesTheConfiguredKeyPairAndReplacesAnEarlierRecord)
{
    // The pair is generated for this run and written to disk; the public key is the first output,
    // the private key the second.
    QByteArray publica, privada;
    TKvEAD().GerarChaves(publica, privada);
    st.write(QStringLiteral("EAD/privada.pem"), privada);
    st.write(QStringLiteral("EAD/publica.pem"), publica);
    // The private key is configured by a relative path and the public key by a full one, so both
    // forms have to resolve.
    iniciar(QStringLiteral("[EAD]\r\nCHAVEPRIVADA=EAD/privada.pem\r\nCHAVEPUBLICA=%1\r\n")
                .arg(st.file(QStringLiteral("EAD/publica.pem"))));
    st.write(QStringLiteral("relatorio.txt"), "FECHAMENTO DE CAIXA\r\nTOTAL 10,00\r\n");
    const QString arquivo = st.file(QStringLiteral("relatorio.txt"));

    QString ead1, ead2;
    // The record comes back through the last argument. 1024 bits are 128 bytes or 256 hexadecimal
    // digits, so with the three letters in front it has 259 characters.
    d->EAD().assinatura_digital(arquivo, 0, ead1);
    // The record line: "EAD" and the 1024-bit signature in hexadecimal.
    EXPECT_EQ(ead1.size(), 3 + 256);
    EXPECT_TRUE(ead1.startsWith(QStringLiteral("EAD")));
    EXPECT_TRUE(d->EAD().KvEAD1()->VerificarEADArquivo(arquivo));

    // Changes the total while the old record line is still in the file. The next signing therefore
    // meets a signature that no longer fits and has to replace that line instead of adding a
    // second one.
    st.write(QStringLiteral("relatorio.txt"), lerArquivo(QStringLiteral("relatorio.txt")).toLatin1().replace("10,00", "99,00"));
    d->EAD().assinatura_digital(arquivo, 1, ead2);
    const QString texto = lerArquivo(QStringLiteral("relatorio.txt"));
    // One record line; the hex signature itself may contain the letters "EAD".
    int registros = 0;
    for (const QString& linha : texto.split(QLatin1Char('\n')))
        registros += linha.startsWith(QStringLiteral("EAD")) ? 1 : 0;
    EXPECT_EQ(registros, 1) << texto.toStdString();
    EXPECT_TRUE(texto.trimmed().endsWith(ead2));
    EXPECT_NE(ead1, ead2);
    EXPECT_TRUE(d->EAD().KvEAD1()->VerificarEADArquivo(arquivo));

    // Without a configured key the component refuses; it has none of its own.
    writeConfigGeral();
    // The rewritten configuration has no [EAD] section and takes effect without a restart, so the
    // keys are looked up when a file is signed.
    EXPECT_THROW(d->EAD().assinatura_digital(arquivo, 0, ead1), EKvEADException);
}

TEST_F(Carteira, LoyaltyExchangeWritesTheRequestAndReadsTheAnswer)
{
    iniciar(QStringLiteral("[SAC]\r\nPASTA=SAC\r\n"));

    // The outside client answers 1.2 s later.
    QString pedido;
    kv::Timer cliente;
    cliente.setSingleShot(true);
    QObject::connect(&cliente, &kv::Timer::timeout, [&] {
        pedido = lerArquivo(QStringLiteral("SAC/req/IntPos.001"));
        st.write(QStringLiteral("SAC/resp/IntPos.001"),
                 "000-000 = CRT\r\n001-000 = 0000000042\r\n009-000 = 0\r\n012-000 = 777\r\n"
                 "029-000 = LINHA 1\r\n029-001 = LINHA 2\r\n030-000 = APROVADO\r\n999-999 = 0\r\n");
    });
    // Fires at 1200 ms, between the looks at 1000 and 1500, so the answer is found at 1500:
    // nothing at 1499, done one millisecond later.
    cliente.start(1200);

    // Stays empty until the callback runs, so it also tells whether an operation has ended.
    std::optional<TResultadoSac> r;
    const auto fim = [&r](const TResultadoSac& x) { r = x; };
    ASSERT_TRUE(d->Fidelidade().ADM_SAC(QStringLiteral("CRT"), {QStringLiteral("P1"), QStringLiteral("P2")},
                                        {QStringLiteral("30,5")}, QStringLiteral("10:00"), QStringLiteral("02/01/2026"),
                                        QStringLiteral("0000000042"), {}, QStringLiteral("150,00"), {},
                                        QStringLiteral("1"), fim));
    // While the answer is awaited a second operation starts nothing: the
    // request on disk stays the first one's.
    const QString primeiro = lerArquivo(QStringLiteral("SAC/req/IntPos.001"));
    bool segundo = false;
    // A call made while another is pending returns false and drops its callback; otherwise its
    // caller would be handed the first operation's result.
    EXPECT_FALSE(d->Fidelidade().ADM_SAC(QStringLiteral("CNC"), {}, {}, {}, {}, QStringLiteral("0000000099"), {},
                                         QStringLiteral("1"), {}, {}, [&](const TResultadoSac&) { segundo = true; }));
    EXPECT_EQ(lerArquivo(QStringLiteral("SAC/req/IntPos.001")), primeiro);
    clock.advance(1499);
    EXPECT_FALSE(r) << "the answer is looked for every half second";
    clock.advance(1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(segundo);
    EXPECT_TRUE(r->ok);
    // The first list becomes lines numbered 997-000 and 997-001, the second starts at 998-000. CRT
    // leaves out the time and date passed to it, while the CNC request further down carries them
    // as 023 and 022.
    EXPECT_EQ(pedido, QStringLiteral("000-000 = CRT\r\n001-000 = 0000000042\r\n990-000 = 1\r\n997-000 = P1\r\n"
                                     "997-001 = P2\r\n998-000 = 30,5\r\n003-000 = 150,00\r\n999-999 = 0\r\n"));
    EXPECT_EQ(r->Cupom, (QStringList{QStringLiteral("LINHA 1"), QStringLiteral("LINHA 2")}));
    EXPECT_TRUE(op.messages.empty());

    // Runs an operation to its end on the clock.
    const auto trocar = [&](const QString& operacao, const QString& id, const QString& nsu, const QStringList& cupom,
                            const QString& hora = {}, const QString& data = {}) {
        r.reset();
        EXPECT_TRUE(
            d->Fidelidade().ADM_SAC(operacao, {}, {}, hora, data, id, nsu, QStringLiteral("150,00"), cupom, {}, fim));
        // The limit of 1000 steps is 500 s of simulated time, well past the 100 s after which the
        // exchange gives up. A lost callback thus fails the check below instead of looping for
        // ever.
        for (int i = 0; i < 1000 && !r; ++i)
            clock.advance(500);
        EXPECT_TRUE(r);
        return r.value_or(TResultadoSac{});
    };

    // An answer to another operation is refused.
    cliente.start(500);
    // The client still answers with identification 0000000042 while this operation sent
    // 0000000043, and that mismatch makes the exchange refuse the answer.
    EXPECT_FALSE(trocar(QStringLiteral("CRT"), QStringLiteral("0000000043"), {}, {}).ok);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.messages[0].text.startsWith(QStringLiteral("Identificação da Operação não correspondente.")));

    // A cancellation hands back the NSU and shows the client's message.
    QString resposta;
    // The timer is used again with another answer. Without the disconnect both handlers would run
    // and the old one would write its CRT answer as well.
    QObject::disconnect(&cliente, nullptr, nullptr, nullptr);
    QObject::connect(&cliente, &kv::Timer::timeout, [&] {
        pedido = lerArquivo(QStringLiteral("SAC/req/IntPos.001"));
        st.write(QStringLiteral("SAC/resp/IntPos.001"), resposta.toLatin1());
    });
    resposta = QStringLiteral("000-000 = CNC\r\n001-000 = 0000000044\r\n009-000 = 0\r\n012-000 = 888\r\n"
                              "029-000 = CANCELADO\r\n030-000 = OPERACAO CANCELADA\r\n");
    op.messages.clear();
    cliente.start(500);
    const TResultadoSac cnc = trocar(QStringLiteral("CNC"), QStringLiteral("0000000044"), QStringLiteral("777"), {},
                                     QStringLiteral("10:05"), QStringLiteral("02/01/2026"));
    EXPECT_TRUE(cnc.ok);
    EXPECT_EQ(pedido, QStringLiteral("000-000 = CNC\r\n001-000 = 0000000044\r\n003-000 = 150,00\r\n"
                                     "010-000 = FIDELIZE\r\n012-000 = 777\r\n022-000 = 02/01/2026\r\n"
                                     "023-000 = 10:05\r\n999-999 = 0\r\n"));
    // The NSU handed back is the cancellation's own 888, not the 777 that was sent to be
    // cancelled; the message below joins it to the client's text.
    EXPECT_EQ(cnc.NSU, QStringLiteral("888"));
    EXPECT_EQ(cnc.Cupom, QStringList{QStringLiteral("CANCELADO")});
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("OPERACAO CANCELADA NSU: 888"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("SAC"));

    // No answer at all: 200 looks, half a second apart.
    op.messages.clear();
    r.reset();
    ASSERT_TRUE(d->Fidelidade().ADM_SAC(QStringLiteral("CNC"), {}, {}, {}, {}, QStringLiteral("0000000045"), {},
                                        QStringLiteral("1"), {}, {}, fim));
    // 200 looks at 500 ms make 100,000 ms, so the operation is still open at 99,999 and times out
    // one millisecond later.
    clock.advance(200 * 500 - 1);
    EXPECT_FALSE(r);
    EXPECT_TRUE(op.messages.empty());
    clock.advance(1);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->ok);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Tempo de espera excedido."));
    EXPECT_FALSE(d->Fidelidade().Pendente());
}

TEST_F(Carteira, LoyaltyExchangeStopsWhenAnEarlierAnswerCannotBeRemoved)
{
    iniciar(QStringLiteral("[SAC]\r\nPASTA=SAC\r\n"));
    // Something in the answer's place that cannot be removed: a folder with a file.
    st.write(QStringLiteral("SAC/resp/IntPos.001/preso"), "x");
    std::optional<TResultadoSac> r;
    // The call still returns true, because the operation was accepted and has already ended
    // through its callback before returning. False, as in the test above, means that another one
    // was pending.
    EXPECT_TRUE(d->Fidelidade().ADM_SAC(QStringLiteral("CRT"), {}, {}, {}, {}, QStringLiteral("0000000050"), {},
                                        QStringLiteral("1"), {}, {}, [&r](const TResultadoSac& x) { r = x; }));
    ASSERT_TRUE(r) << "nothing to wait for";
    EXPECT_FALSE(r->ok);
    EXPECT_FALSE(d->Fidelidade().Pendente());
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text,
              QStringLiteral("Não foi possível apagar a resposta anterior ") + st.file(QStringLiteral("SAC/resp/IntPos.001")));
    EXPECT_EQ(op.messages[0].kind, TExec::MessError);
    // No request went out to be answered by the stale file.
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("SAC/req/IntPos.001"))));
    // A request left under its temporary name would count as a leftover too, so both names are
    // checked.
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("SAC/req/IntPos.tmp"))));
}
