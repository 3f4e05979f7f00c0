/*
 * Exercises the Pix provider layer against a PSP stub served over TLS under a test CA: tokens,
 * immediate and due-date charges, refunds, URLs, logging, client certificates and BR Codes. A test
 * fills a request object, calls an endpoint, then reads the stub's recorded requests and the
 * result objects. Failures come in two kinds: an HTTP or transport error on the call returns false
 * and fills Problema, while bad input, a failed token request or a bad BR Code throws. A
 * successful creation empties its request object, so it has to be filled again. Token expiry
 * follows the fake clock.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXCD.h"
#include "platform/Clock.h"
#include "sim/httpstub/HttpStub.h"
#include "sim/psp/PspStub.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"
#include "support/PspTeste.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Built anew for each test, so tokens, recorded requests and charges do not carry over. cd is
// declared before prov, which is linked to it, and trust before psp, which uses its certificate
// files.
class PspFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        psp = std::make_unique<kvsim::PspStub>(trust.ca().serverCertFile.toStdString(), trust.ca().serverKeyFile.toStdString());
        psp->start();
        cd.Recebedor.SetNome("Loja Korvi");
        cd.Recebedor.SetCidade("Brasilia");
        ConfigurarPspTeste(prov, psp->url());
        prov.SetKvPixCD(&cd);
    }
    bool criarCobranca(double valor = 10)
    {
        // Clears what a failed earlier call may have left, so the body depends only on the values
        // set here.
        prov.epCob().CobSolicitada.Clear();
        prov.epCob().CobSolicitada.Setchave(prov.ChavePIX());
        prov.epCob().CobSolicitada.calendario.expiracao = 300;
        prov.epCob().CobSolicitada.valor.original = valor;
        return prov.epCob().CriarCobrancaImediata();
    }

    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::PspStub> psp;
    TKvPixCD cd;
    TKvPSPTeste prov;
};

} // namespace

TEST_F(PspFixture, ChargeLifeCycleWithToken)
{
    ASSERT_TRUE(criarCobranca(37)) << prov.epCob().Problema.AsJSON().toStdString();
    const QString txid = prov.epCob().CobGerada.txId();
    // No id was sent, so these 32 characters were chosen by the stub.
    EXPECT_EQ(txid.size(), 32);
    EXPECT_EQ(prov.epCob().CobGerada.status, stcATIVA);
    EXPECT_TRUE(prov.epCob().CobSolicitada.IsEmpty()); // must be filled again before the next call
    auto pedidos = psp->pedidos();
    // The token is fetched on demand, just before the first call that needs it.
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].target, "/oauth/token");
    EXPECT_EQ(pedidos[1].method, "POST");
    EXPECT_EQ(pedidos[1].target, "/cob");
    EXPECT_EQ(pedidos[1].authorization, "Bearer tok-1");
    EXPECT_EQ(pedidos[1].contentType, "application/json");
    // Amounts travel as text with two decimals, so 37 becomes "37.00".
    EXPECT_EQ(pedidos[1].body,
              R"({"calendario":{"expiracao":300},"valor":{"original":"37.00"},"chave":"123e4567-e12b-12d1-a456-426655440000"})");

    const QString qr = cd.GerarQRCodeDinamico(prov.epCob().CobGerada.loc.location);
    EXPECT_TRUE(qr.contains("pix.example.com/qr/v2/cob/" + txid));

    ASSERT_TRUE(prov.epCob().ConsultarCobrancaImediata(txid, 2));
    EXPECT_EQ(psp->pedidos().back().target, "/cob/" + txid.toStdString() + "?revisao=2");
    // Only what is set in CobRevisada goes out, so a removal is a body with nothing but the
    // status.
    prov.epCob().CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    ASSERT_TRUE(prov.epCob().RevisarCobrancaImediata(txid));
    EXPECT_EQ(psp->pedidos().back().body, R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})");
    EXPECT_EQ(prov.epCob().CobGerada.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);
    // One token served the creation, the query and the revision.
    EXPECT_EQ(psp->tokensEmitidos(), 1);

    EXPECT_FALSE(prov.epCob().ConsultarCobrancaImediata("naoexiste"));
    EXPECT_EQ(prov.epCob().Problema.status, 404);
    // A failed query also empties the result, so the charge read earlier cannot be taken for the
    // answer.
    EXPECT_TRUE(prov.epCob().CobCompleta.IsEmpty());
}

TEST_F(PspFixture, RefundOfAPaidCharge)
{
    ASSERT_TRUE(criarCobranca(50));
    const QString txid = prov.epCob().CobGerada.txId();
    // The stub plays the payer and returns the endToEndId, which ties the charge, the Pix and the
    // refund together below.
    const QString e2e = QString::fromStdString(psp->pagar(txid.toStdString()));
    ASSERT_TRUE(prov.epCob().ConsultarCobrancaImediata(txid));
    EXPECT_EQ(prov.epCob().CobCompleta.status, stcCONCLUIDA);
    ASSERT_EQ(prov.epCob().CobCompleta.pix.Count(), 1);
    EXPECT_EQ(prov.epCob().CobCompleta.pix[0]->endToEndId(), e2e);

    prov.epPix().DevolucaoSolicitada.valor = 50;
    // The caller chooses the refund id. Turning each E into D gives a different id of the same
    // length.
    QString idDev = e2e;
    idDev.replace('E', 'D');
    ASSERT_TRUE(prov.epPix().SolicitarDevolucaoPix(e2e, idDev)) << prov.epPix().Problema.AsJSON().toStdString();
    EXPECT_EQ(psp->pedidos().back().method, "PUT");
    EXPECT_EQ(psp->pedidos().back().body, R"({"valor":"50.00"})");
    ASSERT_TRUE(prov.epPix().ConsultarPix(e2e));
    ASSERT_EQ(prov.epPix().Pix.devolucoes().Count(), 1);
    EXPECT_EQ(prov.epPix().Pix.devolucoes()[0]->id(), idDev);
    EXPECT_EQ(prov.epPix().Pix.devolucoes()[0]->status, stdEM_PROCESSAMENTO);
    ASSERT_TRUE(prov.epPix().ConsultarDevolucaoPix(e2e, idDev));

    // A malformed id throws, whereas an unknown but acceptable one, like "naoexiste" for a charge,
    // comes back as false with Problema.
    EXPECT_THROW(prov.epPix().ConsultarPix("curto"), EKvPixException);
    EXPECT_THROW(prov.epPix().SolicitarDevolucaoPix(e2e, idDev), EKvPixException); // request empty again
    EXPECT_THROW(prov.epCob().RevisarCobrancaImediata(" "), EKvPixException);
}

TEST_F(PspFixture, TokenRenewedAfter401AndBeforeExpiry)
{
    ASSERT_TRUE(criarCobranca());
    // The provider still holds tok-1 and cannot know it was revoked, so the next call goes out
    // with it and gets 401. That drops the token but does not repeat the call; the caller has to
    // try again, and only then is tok-2 requested.
    psp->revogarTokens();
    EXPECT_FALSE(criarCobranca());
    EXPECT_EQ(prov.epCob().Problema.status, 401);
    EXPECT_FALSE(prov.Autenticado());
    ASSERT_TRUE(criarCobranca());
    EXPECT_EQ(psp->tokensEmitidos(), 2);
    EXPECT_EQ(psp->pedidos().back().authorization, "Bearer tok-2");

    // The token lasts 3600 s; 30 s before that it is renewed, not sent.
    clock.setNow(clock.now().addSecs(3600 - 30));
    ASSERT_TRUE(criarCobranca());
    EXPECT_EQ(psp->tokensEmitidos(), 3);
    // A new client id forgets the token.
    prov.SetClientID("kv-client");
    // Setting the same id again keeps the token; a different one drops it.
    EXPECT_TRUE(prov.Autenticado());
    prov.SetClientID("outro");
    EXPECT_FALSE(prov.Autenticado());
    // The stub refuses this id, and a failed token request throws instead of returning false.
    EXPECT_THROW(criarCobranca(), EKvPSPException);
}

TEST_F(PspFixture, GzipAndNonJsonErrors)
{
    psp->gzip = true;
    ASSERT_TRUE(criarCobranca(12.5));
    EXPECT_DOUBLE_EQ(prov.epCob().CobGerada.valor.original, 12.5);

    psp->erroNaoJSON = true;
    EXPECT_FALSE(prov.epCob().ConsultarCobrancaImediata(prov.epCob().CobGerada.txId().isEmpty() ? "x" : "abc"));
    // With no JSON to read, Problema is built from the HTTP reply itself: code, reason phrase and
    // raw body.
    EXPECT_EQ(prov.epCob().Problema.status, 502);
    EXPECT_EQ(prov.epCob().Problema.title, "Bad Gateway");
    EXPECT_EQ(prov.epCob().Problema.detail, "<html><body>Bad Gateway</body></html>");
}

// Gzip shrinks blanks to almost nothing, so the size on the wire says little about the memory
// needed to unpack them. The limit has to act on the unpacked size: 20971520 blanks are refused
// and 1048576 accepted.
TEST_F(PspFixture, GzipBodyThatInflatesPastTheBoundIsRefused)
{
    psp->gzip = true;
    ASSERT_TRUE(criarCobranca()); // the token is taken with a small reply
    // 20 MB of blanks ahead of the JSON: a valid answer, a few KB on the wire.
    psp->brancosAntes = 20 * 1024 * 1024;
    // The token is already held, so the refusal falls on the charge and gives false; a failed
    // token request would throw.
    EXPECT_FALSE(criarCobranca());
    // Status 0 marks a failure on the client's side, although the server did answer.
    EXPECT_EQ(prov.epCob().Problema.status, 0);
    EXPECT_TRUE(prov.epCob().Problema.title.contains(QStringLiteral("descompactada"))) << prov.epCob().Problema.title.toStdString();

    // Below the bound it still reads.
    psp->brancosAntes = 1024 * 1024;
    EXPECT_TRUE(criarCobranca());
}

TEST_F(PspFixture, LogMasksSecretsAndTokens)
{
    QTemporaryDir dir;
    cd.ArqLOG = dir.filePath("pix.log");
    cd.NivelLog = 4;
    // Headers added by the application pass through the same masking: the secret one must vanish
    // and the ordinary one stay readable.
    prov.QuandoTransmitirHttp = [](QString&, QString&, QStringList& headers, QByteArray&) {
        headers << QStringLiteral("X-Client-Secret: kv-secret") << QStringLiteral("X-Outro: visivel");
    };
    ASSERT_TRUE(criarCobranca());
    QFile f(cd.ArqLOG);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(log.contains("CriarCobrancaImediata(  )"));
    EXPECT_TRUE(log.contains("Authorization: ****"));
    EXPECT_TRUE(log.contains("X-Outro: visivel"));
    // The token arrives in the token reply and leaves in the Authorization header; neither may
    // show it in the log.
    EXPECT_FALSE(log.contains("tok-1"));
    EXPECT_FALSE(log.contains("kv-secret"));

    // A handler that takes the line keeps it out of the file.
    cd.QuandoGravarLog = [](const QString&, bool& tratado) { tratado = true; };
    const auto antes = QFile(cd.ArqLOG).size();
    ASSERT_TRUE(criarCobranca());
    EXPECT_EQ(QFile(cd.ArqLOG).size(), antes);
}

TEST_F(PspFixture, UrlsAndQueries)
{
    EXPECT_EQ(prov.CalcularURLEndPoint("GET", "/cob"), psp->url("/cob"));
    // A path parameter is one segment, so its slash becomes %2F and its blank %20; left raw, the
    // slash would split it in two.
    prov.URLPathParams() << "a/b c";
    prov.URLQueryParams().SetValue("inicio", "1");
    prov.URLQueryParams().SetValue("fim", "2");
    EXPECT_EQ(prov.CalcularURLEndPoint("GET", "/cob"), psp->url("/cob/a%2Fb%20c?inicio=1&fim=2"));

    const QDateTime inicio(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC);
    // The path and query parameters set above do not appear in this request: the endpoint replaces
    // them with its own.
    ASSERT_TRUE(prov.epCob().ConsultarCobrancas(inicio, inicio.addDays(1)));
    // Times carry milliseconds and Z, with the colons escaped. The defaults show up as
    // locationPresente=false and 100 items per page.
    EXPECT_EQ(psp->pedidos().back().target,
              "/cob?inicio=2024-04-01T00%3A00%3A00.000Z&fim=2024-04-02T00%3A00%3A00.000Z&locationPresente=false"
              "&paginacao.itensPorPagina=100");
    // The CNPJ loses its punctuation, and a page size of 0 leaves that parameter out.
    ASSERT_TRUE(prov.epCob().ConsultarCobrancas(inicio, inicio.addDays(1), "11.222.333/0001-81", true, stcATIVA, 2, 0));
    EXPECT_EQ(psp->pedidos().back().target,
              "/cob?inicio=2024-04-01T00%3A00%3A00.000Z&fim=2024-04-02T00%3A00%3A00.000Z&cnpj=11222333000181"
              "&locationPresente=true&status=ATIVA&paginacao.paginaAtual=2");
    EXPECT_THROW(prov.epCob().ConsultarCobrancas(inicio, inicio, "111.222.333-44"), EKvPixException);
    // The txid is trimmed, and giving one also sends txIdPresente=true; the empty text and both
    // zeros add nothing.
    ASSERT_TRUE(prov.epPix().ConsultarPixRecebidos(inicio, inicio.addDays(1), " abc ", "", 0, 0));
    EXPECT_EQ(psp->pedidos().back().target,
              "/pix?inicio=2024-04-01T00%3A00%3A00.000Z&fim=2024-04-02T00%3A00%3A00.000Z&txid=abc&txIdPresente=true");

    TKvQueryParams q;
    // The leading question mark is skipped. Values are decoded when read and encoded again when
    // written, and setting an empty value removes the key.
    q.SetAsURL("?a=1&b=x%20y");
    EXPECT_EQ(q.Value("b"), "x y");
    q.SetValue("a", "");
    EXPECT_EQ(q.AsURL(), "b=x%20y");
}

TEST_F(PspFixture, ClientCertificateRequired)
{
    QTemporaryDir dir;
    // Runs openssl inside dir, so the plain file names below are relative to it. A failed ASSERT
    // leaves only the lambda, not the test.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start("openssl", args);
        p.waitForFinished(30000);
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    // The shop's key and certificate request; the next step signs it with the test CA, which the
    // stub below is told to accept.
    run({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "cli.key", "-subj", "/CN=loja", "-out", "cli.csr"});
    run({"x509", "-req", "-in", "cli.csr", "-CA", trust.ca().caCertFile, "-CAkey", trust.ca().caKeyFile,
         "-CAcreateserial", "-days", "2", "-out", "cli.pem"});
    run({"pkcs12", "-export", "-inkey", "cli.key", "-in", "cli.pem", "-out", "cli.pfx", "-passout", "pass:1234"});

    // The third argument, the CA file, makes this stub demand a client certificate; the fixture's
    // stub is built without it.
    kvsim::PspStub mtls(trust.ca().serverCertFile.toStdString(), trust.ca().serverKeyFile.toStdString(),
                        trust.ca().caCertFile.toStdString());
    mtls.start();
    prov.base = mtls.url();
    EXPECT_THROW(criarCobranca(), EKvPSPException); // the handshake fails: no token

    prov.SetArquivoPFX(dir.filePath("cli.pfx"));
    prov.SetSenhaPFX("1234");
    EXPECT_EQ(prov.SenhaPFX(), "1234");
    // Temporary files of this exchange go to a folder of their own.
    QTemporaryDir temporarios;
    const bool tinhaTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray tmpAntes = qgetenv("TMPDIR");
    qputenv("TMPDIR", temporarios.path().toLocal8Bit());
    // The result is kept and checked only after TMPDIR is restored, since a failed ASSERT returns
    // at once and would leave the changed variable to later tests.
    const bool criou = criarCobranca();
    if (tinhaTmp)
        qputenv("TMPDIR", tmpAntes);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(criou) << prov.epCob().Problema.AsJSON().toStdString();

    // The private key taken out of the PFX is never written out.
    const auto chaveEmDisco = [](const QString& pasta) {
        // Hidden files and subfolders are included, so a key written under a dotted name would be
        // found too.
        QDirIterator it(pasta, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("PRIVATE KEY"))
                return true;
        }
        return false;
    };
    EXPECT_FALSE(chaveEmDisco(temporarios.path()));

    // Certificate and key given as PEM files work the same way.
    TKvPSPTeste outro;
    TKvPixCD cd2;
    // A second provider with its own settings, so neither the token nor the PFX held by prov can
    // account for the success.
    outro.base = mtls.url();
    outro.SetClientID("kv-client");
    outro.SetClientSecret("kv-secret");
    outro.SetKvPixCD(&cd2);
    outro.SetArquivoCertificado(dir.filePath("cli.pem"));
    outro.SetArquivoChavePrivada(dir.filePath("cli.key"));
    outro.epCob().CobSolicitada.valor.original = 1;
    EXPECT_TRUE(outro.epCob().CriarCobrancaImediata());
}

TEST_F(PspFixture, TimeOutGivesProblemWithStatusZero)
{
    kvsim::SilentPeer silencioso;
    prov.base = silencioso.url();
    cd.TimeOut = 300;
    // A token handed over by the application: no token request is sent.
    prov.OnAntesAutenticar = [this](QString& token, QDateTime& validade) {
        token = "manual";
        validade = clock.now().addSecs(3600);
    };
    EXPECT_FALSE(prov.epCob().ConsultarCobrancaImediata("abc"));
    EXPECT_EQ(prov.epCob().Problema.status, 0);
    EXPECT_FALSE(prov.epCob().Problema.title.isEmpty());
    // A time-out says nothing about the token, so it is kept, unlike after a 401.
    EXPECT_TRUE(prov.Autenticado());
}

TEST(PixCD, ComponentLinksAndBrCodes)
{
    TKvPixCD cd;
    EXPECT_THROW(cd.GerarQRCodeEstatico(10), EKvPixException);
    cd.Recebedor.SetNome(QStringLiteral("Padaria Pão de Açúcar do João Ltda"));
    // Accents are removed and the name is cut at 25 characters. The 25th is the blank after "do",
    // which is trimmed, leaving 24.
    EXPECT_EQ(cd.Recebedor.Nome(), "Padaria Pao de Acucar do"); // no space left where the cut fell
    EXPECT_THROW(cd.Recebedor.SetUF("XX"), EKvPixException);
    cd.Recebedor.SetCidade("Brasilia");
    try {
        cd.GerarQRCodeEstatico("", 10, "", "");
        ADD_FAILURE();
    } catch (const EKvPixException& e) {
        // Name and city are set by now, so just the key is at fault. Its problems are collected,
        // each ended by CR LF, and thrown together.
        EXPECT_EQ(e.Message(), "Chave Pix não informada\r\nChave Pix inválida\r\n");
    }
    const QString dyn = cd.GerarQRCodeDinamico("https://pix.example.com/qr/abc");
    // Field 01, length 02, value 12 marks a dynamic code; the last 2 begins the next field's id.
    EXPECT_TRUE(dyn.contains("0102122"));
    // Field 62 holds 7 characters: subfield 05, length 03 and the value ***, which stands where a
    // txid would go.
    EXPECT_TRUE(dyn.contains("62070503***"));
    {
        TKvPSPTeste p;
        cd.SetPSP(&p);
        EXPECT_EQ(p.KvPixCD(), &cd);
        p.SetChavePIX("fulano@example.com");
        // Field 54, length 04, value 5.50. No key is passed, so the one set on the linked provider
        // is used.
        EXPECT_TRUE(cd.GerarQRCodeEstatico(5.5).contains("540" "45.50"));
        EXPECT_THROW(p.SetChavePIX("invalida"), EKvPixException);
    }
    EXPECT_EQ(cd.PSP(), nullptr); // the destroyed provider unlinked itself
    TKvPSP base;
    base.SetKvPixCD(&cd);
    // The base class supplies no PSP address, so there is no URL to build.
    EXPECT_THROW(base.CalcularURLEndPoint("GET", "/cob"), EKvPixHttpException);
}

// The code a bank answers for a new charge reaches the payer only when a
// payer's app would read it; the charge's state is still read afterwards.
TEST_F(PspFixture, ProviderCodeIsCheckedOnCreation)
{
    using Alterar = std::function<std::string(const std::string&)>;
    // nullptr leaves the code as the stub built it. The bad CRC case swaps the last four
    // characters, the checksum, for 0000, or for FFFF if they already were 0000, so the result
    // differs whatever the code is. The truncated case loses the last 20 characters.
    const struct {
        const char* nome;
        Alterar alterar;
        const char* motivo; // empty: accepted
    } casos[] = {
        {"good code", nullptr, ""},
        {"bad CRC", [](const std::string& c) { return c.substr(0, c.size() - 4) + (c.substr(c.size() - 4) == "0000" ? "FFFF" : "0000"); },
         "não confere"},
        {"truncated", [](const std::string& c) { return c.substr(0, c.size() - 20); }, "truncado"},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        psp->alterarCodigo = c.alterar;
        // Every case gets its own id, ending in 0001, 0002 or 0003, so the query below cannot find
        // the charge of an earlier case.
        const QString txid = QStringLiteral("KVCOPIAECOLA000000000000000%1").arg(++n, 4, 10, QLatin1Char('0'));
        auto& cob = prov.epCob();
        cob.CobSolicitada.Setchave(prov.ChavePIX());
        cob.CobSolicitada.valor.original = 12.5;
        if (*c.motivo == '\0') {
            ASSERT_TRUE(cob.CriarCobrancaImediata(txid)) << cob.Problema.AsJSON().toStdString();
            EXPECT_EQ(ValidarBRCode(cob.CobGerada.pixCopiaECola), "");
            EXPECT_TRUE(cob.CobGerada.pixCopiaECola.contains(QStringLiteral("pix.example.com/qr/v2/cob/") + txid));
        } else {
            try {
                // The PSP has stored the charge by the time its code is checked, so the exception
                // does not undo it; the query below still finds it active.
                cob.CriarCobrancaImediata(txid);
                ADD_FAILURE() << "a bad code was accepted";
            } catch (const EKvPSPException& e) {
                EXPECT_TRUE(e.Message().startsWith("BR Code inválido: ")) << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.motivo))) << e.Message().toStdString();
            }
        }
        // A query still reads the charge; a bad code is never handed on.
        ASSERT_TRUE(cob.ConsultarCobrancaImediata(txid)) << cob.Problema.AsJSON().toStdString();
        EXPECT_EQ(cob.CobCompleta.status, stcATIVA);
        EXPECT_EQ(cob.CobCompleta.valor.original, 12.5);
        // Empty exactly when the code was bad: the query drops the code without failing.
        EXPECT_EQ(cob.CobCompleta.pixCopiaECola.isEmpty(), *c.motivo != '\0');
    }
}

TEST_F(PspFixture, DueDateChargeLifeCycle)
{
    auto& cv = prov.epCobV();
    EXPECT_THROW(cv.CriarCobranca(" "), EKvPixException);
    EXPECT_THROW(cv.CriarCobranca("KVV0000000000000000000000000001"), EKvPixException); // nothing to send
    const QString txid = "KVV0000000000000000000000000001";
    cv.CobVSolicitada.Setchave(prov.ChavePIX());
    // The time of day is dropped: 15:00 on 10 May goes out as 2024-05-10 and comes back as a plain
    // date.
    cv.CobVSolicitada.calendario.SetdataDeVencimento(QDateTime(QDate(2024, 5, 10), QTime(15, 0)));
    cv.CobVSolicitada.calendario.validadeAposVencimento = 30;
    cv.CobVSolicitada.devedor.Setnome("Ana");
    cv.CobVSolicitada.devedor.Setcpf("529.982.247-25");
    cv.CobVSolicitada.valor.original = 100;
    // A percentage fine is sent as modalidade 2, with the percentage as two-decimal text, "2.00".
    cv.CobVSolicitada.valor.multa.modalidade = pvmPercentual;
    cv.CobVSolicitada.valor.multa.valorPerc = 2;
    ASSERT_TRUE(cv.CriarCobranca(txid)) << cv.Problema.AsJSON().toStdString();
    // The caller chose the id and it is part of the path, hence PUT, where the immediate charge
    // without an id used POST.
    EXPECT_EQ(psp->pedidos().back().method, "PUT");
    EXPECT_EQ(psp->pedidos().back().target, "/cobv/" + txid.toStdString());
    EXPECT_EQ(psp->pedidos().back().body,
              R"({"chave":"123e4567-e12b-12d1-a456-426655440000","calendario":{"dataDeVencimento":"2024-05-10","validadeAposVencimento":30},)"
              R"("devedor":{"cpf":"52998224725","nome":"Ana"},"valor":{"original":"100.00","multa":{"modalidade":2,"valorPerc":"2.00"}}})");
    EXPECT_TRUE(cv.CobVSolicitada.IsEmpty());
    EXPECT_EQ(cv.CobVGerada.txId(), txid);
    EXPECT_EQ(cv.CobVGerada.calendario.dataDeVencimento(), QDate(2024, 5, 10));
    EXPECT_EQ(cv.CobVGerada.valor.multa.valorPerc, 2);
    EXPECT_EQ(cv.CobVGerada.status, stcATIVA);

    ASSERT_TRUE(cv.ConsultarCobranca(txid, 1));
    EXPECT_EQ(psp->pedidos().back().target, "/cobv/" + txid.toStdString() + "?revisao=1");
    EXPECT_EQ(cv.CobVCompleta.devedor.nome(), "Ana");

    cv.CobVRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    ASSERT_TRUE(cv.RevisarCobranca(txid));
    EXPECT_EQ(psp->pedidos().back().method, "PATCH");
    // The answer to a revision lands in CobVGerada, over the charge as created, while queries fill
    // CobVCompleta.
    EXPECT_EQ(cv.CobVGerada.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);

    const QDateTime inicio(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(criarCobranca()); // an immediate charge stays out of the due-date list
    // stcNENHUM, the empty CPF/CNPJ and the two zeros add nothing to the query, so not even a page
    // size is sent.
    ASSERT_TRUE(cv.ConsultarCobrancas(inicio, inicio.addDays(1), "", false, stcNENHUM, 0, 0));
    EXPECT_EQ(psp->pedidos().back().target,
              "/cobv?inicio=2024-04-01T00%3A00%3A00.000Z&fim=2024-04-02T00%3A00%3A00.000Z&locationPresente=false");
    ASSERT_EQ(cv.CobsVConsultadas.cobs.Count(), 1);
    EXPECT_EQ(cv.CobsVConsultadas.cobs[0]->txId(), txid);

    EXPECT_FALSE(cv.ConsultarCobranca("naoexiste"));
    EXPECT_EQ(cv.Problema.status, 404);
}
