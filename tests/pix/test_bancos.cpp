/*
 * Runs every bank adapter of the table against a local HTTPS stub that plays the provider, and
 * compares the requests sent and the answers read. Each table row carries the stub's scenario, a
 * factory for the adapter and the expected requests; the parameterised test takes it through
 * token, charge, query, revision, refund and an unknown charge. A second test covers refusals and
 * special cases that do not fit the table. Both fixtures hold a fake clock and a trusted test CA,
 * and a stub has to be started before its address is given to an adapter.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXPSPBancos.h"
#include "sim/psp/Cenarios.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Already percent-encoded, because it is compared with form bodies as sent. The JSON token
// requests carry the same scopes with plain spaces.
const char* const kEscopos = "cob.write%20cob.read%20pix.write%20pix.read";
// The Basic header for the client ID and secret that the test gives to every adapter.
const std::string kBasic = "Basic " + QByteArray("kv-client:kv-secret").toBase64().toStdString();

// One provider: how the stub behaves, how the adapter is built, and what it must send and report.
struct CasoBanco {
    const char* nome;
    kvsim::CenarioPix cenario;
    TKvPixCDAmbiente ambiente;
    // A factory and not an object, since the stub's address is known only once the test has
    // started it.
    std::function<std::unique_ptr<TKvPSPCertificate>(const QString& url)> fazer;
    // The token request is compared exactly, so parameter order and encoding count.
    std::string tokenTarget, tokenContentType, tokenBody, tokenAuth;
    std::string criarMetodo, criarAlvo; // the target as a pattern; TXID stands for the charge's id
    std::string sufixoQuery;            // query every API call carries
    // Includes the /cob/ part; only the charge's id and the query are added. It is separate from
    // the scenario's apiPrefix because a provider may take revisions under another version.
    std::string revisarPrefixo;
    std::map<std::string, std::string> cabecalhos; // extra headers of API calls ("*" any value)
    // What the adapter puts in Problema.status, which need not be the HTTP code: the Banco do
    // Brasil row expects -1.
    int erroStatus;
    std::string erroTitle, erroDetail;
};

// Wraps the setup of one adapter type in a factory that returns the common base, so all rows fit
// one table. T cannot be deduced from a lambda, so callers have to name it.
template <class T>
std::function<std::unique_ptr<TKvPSPCertificate>(const QString&)> fazer(std::function<void(T&, const QString&)> cfg)
{
    return [cfg](const QString& url) {
        auto p = std::make_unique<T>();
        cfg(*p, url);
        return std::unique_ptr<TKvPSPCertificate>(std::move(p));
    };
}

// Fills in the two paths every scenario needs. mais runs last, so it can add to or replace what
// was set before.
kvsim::CenarioPix cenario(std::string token, std::string prefixo, std::function<void(kvsim::CenarioPix&)> mais = {})
{
    kvsim::CenarioPix c;
    c.tokenPath = std::move(token);
    c.apiPrefix = std::move(prefixo);
    if (mais)
        mais(c);
    return c;
}

// Builds the table by value; the lambdas in it capture nothing and take the address later. A new
// adapter is covered by adding a row here.
std::vector<CasoBanco> casos()
{
    using C = kvsim::CenarioPix;
    const std::string form = "application/x-www-form-urlencoded";
    const std::string json = "application/json";
    const std::string escopos = kEscopos;
    return {
        {"Santander", cenario("/sandbox/oauth/token", "/api/v1/sandbox", [](C& c) {
             // The token answer has to name the client, as this adapter refuses a token issued to
             // another one. Revisions are served under v2 while charges are created under v1.
             c.tokenExtra = {{"client_id", "kv-client"}, {"refresh_token", "r-1"}};
             c.apiPrefixRevisao = "/api/v2/sandbox";
         }),
         ambTeste, fazer<TKvPSPSantander>([](TKvPSPSantander& p, const QString& u) {
             p.URLSandbox = u;
             // The same values as the client ID and secret set later by the test.
             p.SetConsumerKey("kv-client");
             p.SetConsumerSecret("kv-secret");
         }),
         "/sandbox/oauth/token?grant_type=client_credentials", form, "client_id=kv-client&client_secret=kv-secret", "",
         "PUT", "/api/v1/sandbox/cob/[0-9A-F]{32}", "", "/api/v2/sandbox/cob/", {}, 404, "Não encontrado",
         "Cobrança não encontrada."},
        {"Inter", cenario("/oauth/v2/token", "/pix/v2"), ambTeste,
         fazer<TKvPSPInter>([](TKvPSPInter& p, const QString& u) { p.URLSandbox = u; }), "/oauth/v2/token", form,
         "grant_type=client_credentials&client_id=kv-client&client_secret=kv-secret&scope=" + escopos, "", "POST",
         "/pix/v2/cob", "", "/pix/v2/cob/", {}, 404, "Não encontrado", "Cobrança não encontrada."},
        {"Bradesco", cenario("/oauth/token", "/v2", [](C& c) { c.criadoStatus = 201; }), ambTeste,
         fazer<TKvPSPBradesco>([](TKvPSPBradesco& p, const QString& u) { p.URLHomologacao = u; }), "/oauth/token", form,
         "grant_type=client_credentials", kBasic, "POST", "/v2/cob", "", "/v2/cob/", {}, 404, "Não encontrado",
         "Cobrança não encontrada."},
        {"GerenciaNet", cenario("/oauth/token", "/v2"), ambTeste,
         fazer<TKvPSPGerenciaNet>([](TKvPSPGerenciaNet& p, const QString& u) { p.URLHomologacao = u; }), "/oauth/token", json,
         R"({"grant_type":"client_credentials"})", kBasic, "POST", "/v2/cob", "", "/v2/cob/",
         {{"x-partner-token", "c021471321ca276fe3b0709340491ce0768ff93c"}}, 404, "Não encontrado", "Cobrança não encontrada."},
        {"PagSeguro", cenario("/pix/oauth2", "/instant-payments"), ambTeste,
         fazer<TKvPSPPagSeguro>([](TKvPSPPagSeguro& p, const QString& u) { p.URLSandbox = u; }), "/pix/oauth2", json,
         R"({"grant_type":"client_credentials","scope":"cob.write cob.read pix.write pix.read"})", kBasic, "PUT",
         "/instant-payments/cob/[0-9A-F]{32}", "", "/instant-payments/cob/", {}, 404, "Não encontrado",
         "Cobrança não encontrada."},
        {"Sicoob", cenario("/auth/realms/cooperado/protocol/openid-connect/token", "/pix/api/v2",
                           [](C& c) { c.campoCopiaECola = "brcode"; c.devolucaoStatus = 200; }),
         ambProducao, fazer<TKvPSPSicoob>([](TKvPSPSicoob& p, const QString& u) {
             // API and token requests have separate addresses here, and both must point to the
             // stub. The row runs in production because elsewhere this adapter takes a token it is
             // given and sends no token request.
             p.URLProducao = u;
             p.URLAutenticacao = u;
         }),
         "/auth/realms/cooperado/protocol/openid-connect/token", form,
         "grant_type=client_credentials&client_id=kv-client&scope=" + escopos, "", "POST", "/pix/api/v2/cob", "",
         "/pix/api/v2/cob/", {{"client_id", "kv-client"}}, 404, "Não encontrado", "Cobrança não encontrada."},
        {"Sicredi", cenario("/oauth/token", "/api/v2", [](C& c) { c.devolucaoStatus = 200; }), ambTeste,
         fazer<TKvPSPSicredi>([](TKvPSPSicredi& p, const QString& u) { p.URLHomologacao = u; }), "/oauth/token", form,
         "grant_type=client_credentials&scope=" + escopos, kBasic, "POST", "/api/v2/cob", "", "/api/v2/cob/", {}, 404,
         "Não encontrado", "Cobrança não encontrada."},
        {"Itau", cenario("/api/jwt", "/sandboxapi/pix_recebimentos_ext_v2/v2"), ambTeste,
         fazer<TKvPSPItau>([](TKvPSPItau& p, const QString& u) { p.URLPortal = u; }), "/api/jwt", form,
         "grant_type=client_credentials&client_id=kv-client&client_secret=kv-secret", "", "POST",
         "/sandboxapi/pix_recebimentos_ext_v2/v2/cob", "", "/sandboxapi/pix_recebimentos_ext_v2/v2/cob/",
         {{"x-correlationID", "*"}, {"x-sandbox-token", "tok-1"}}, 404, "Não encontrado", "Cobrança não encontrada."},
        {"BancoDoBrasilV1", cenario("/oauth/token", "/pix/v1", [](C& c) {
             // Charges are created under /cobqrcode but queried and revised under /cob/, so the
             // two paths are expected separately.
             c.cobPath = "/cobqrcode";
             c.criadoStatus = 200;
             c.devolucaoStatus = 200;
             // The provider's own name for the copy-and-paste text; the adapter still has to
             // deliver it in pixCopiaECola.
             c.campoCopiaECola = "textoImagemQRcode";
             c.formaErro = "bb";
         }),
         ambTeste, fazer<TKvPSPBancoDoBrasil>([](TKvPSPBancoDoBrasil& p, const QString& u) {
             // The API and the token service have separate addresses. The application key appears
             // in the query of every API call, which is what sufixoQuery checks.
             p.URLHomologacao = u;
             p.URLOAuthHomologacao = u;
             p.DeveloperApplicationKey = "dev-key";
         }),
         "/oauth/token", form, "grant_type=client_credentials&scope=" + escopos, kBasic, "PUT", "/pix/v1/cobqrcode/",
         "?gw-dev-app-key=dev-key", "/pix/v1/cob/", {}, -1, "OC-7", "Cobrança não encontrada."},
        {"Ailos", cenario("/qa/ailos/pix-cobranca/api/v1/client/connect/token", "/qa/ailos/pix-cobranca/api/v1",
                          [](C& c) { c.criadoStatus = 200; c.devolucaoStatus = 200; }),
         ambTeste, fazer<TKvPSPAilos>([](TKvPSPAilos& p, const QString& u) { p.URLHomologacao = u; }),
         "/qa/ailos/pix-cobranca/api/v1/client/connect/token", form,
         "client_id=kv-client&client_secret=kv-secret&scope=" + escopos + "&cacert=", "", "POST",
         "/qa/ailos/pix-cobranca/api/v1/cob", "", "/qa/ailos/pix-cobranca/api/v1/cob/", {}, 404, "Não encontrado",
         "Cobrança não encontrada."},
        {"Cielo", cenario("/sandbox/v2/oauth/access-token", "/sandbox/cielo-pix/v1", [](C& c) { c.tokenStatus = 201; }),
         ambTeste, fazer<TKvPSPCielo>([](TKvPSPCielo& p, const QString& u) { p.URLAPI = u; }),
         "/sandbox/v2/oauth/access-token", json,
         R"({"grant_type":"client_credentials","scope":"cob.write cob.read pix.write pix.read"})", kBasic, "POST",
         "/sandbox/cielo-pix/v1/cob", "", "/sandbox/cielo-pix/v1/cob/", {}, 404, "Não encontrado",
         "Cobrança não encontrada."},
    };
}

// As fixture members, the clock and the trusted CA outlive the stub and the adapter created in the
// test body.
class Bancos : public ::testing::TestWithParam<CasoBanco> {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
};

} // namespace

// Each adapter against its provider's stand-in: the token request, a charge
// created, queried, revised, a refund and an unknown charge.
TEST_P(Bancos, TokenChargeRefundAndError)
{
    const CasoBanco& c = GetParam();
    kvsim::CenarioStub stub(trust.ca().serverCertFile, trust.ca().serverKeyFile, c.cenario);
    // Started before url() is read for the adapter.
    stub.start();
    // Declared before psp and so destroyed after it, since the adapter keeps a pointer to it.
    TKvPixCD cd;
    cd.Ambiente = c.ambiente;
    QTemporaryDir dir;
    cd.ArqLOG = dir.filePath("pix.log");
    cd.NivelLog = 4;
    auto psp = c.fazer(stub.url());
    psp->SetClientID("kv-client");
    psp->SetClientSecret("kv-secret");
    psp->SetChavePIX("123e4567-e12b-12d1-a456-426655440000");
    psp->SetKvPixCD(&cd);

    auto& cob = psp->epCob();
    cob.CobSolicitada.Setchave(psp->ChavePIX());
    cob.CobSolicitada.calendario.expiracao = 600;
    // A plain 25 here has to leave as the text "25.00", which the request body is checked for
    // below.
    cob.CobSolicitada.valor.original = 25;
    // Autenticar is not called first: the charge has to fetch the token by itself. On failure the
    // provider's problem is printed.
    ASSERT_TRUE(cob.CriarCobrancaImediata()) << cob.Problema.AsJSON().toStdString();
    EXPECT_FALSE(cob.CobGerada.pixCopiaECola.isEmpty()); // whatever the provider calls it
    // The id is taken from the answer, because in the POST rows the request path does not carry
    // one. All later calls use it.
    const std::string txid = cob.CobGerada.txId().toStdString();

    // The token request is kept apart from the API calls, so the count of one below means the
    // charge alone.
    const auto tok = stub.pedidoToken();
    EXPECT_EQ(tok.method, "POST");
    EXPECT_EQ(tok.target, c.tokenTarget);
    EXPECT_EQ(tok.header("Content-Type"), c.tokenContentType);
    EXPECT_EQ(tok.body, c.tokenBody);
    EXPECT_EQ(tok.header("Authorization"), c.tokenAuth);

    auto chamadas = stub.chamadas();
    // An ASSERT, because the next lines index the first call.
    ASSERT_EQ(chamadas.size(), 1u);
    EXPECT_EQ(chamadas[0].method, c.criarMetodo);
    // criarAlvo stays a pattern, so [0-9A-F]{32} can match a generated id, while the suffix is
    // escaped because its "?" would otherwise act as a regex operator. The anchors make any extra
    // path or parameter fail.
    const QRegularExpression alvo("^" + QString::fromStdString(c.criarAlvo) +
                                  QRegularExpression::escape(QString::fromStdString(c.sufixoQuery)) + "$");
    EXPECT_TRUE(alvo.match(QString::fromStdString(chamadas[0].target))
                    .hasMatch())
        << chamadas[0].target;
    EXPECT_EQ(chamadas[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(chamadas[0].header("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(chamadas[0].body)["valor"]["original"], "25.00");
    for (const auto& [nome, valor] : c.cabecalhos) {
        EXPECT_TRUE(chamadas[0].headers.count(nome)) << nome;
        // "*" is for a value made anew on each call, where only the header's presence can be
        // checked.
        if (valor != "*") {
            EXPECT_EQ(chamadas[0].header(nome), valor) << nome;
        }
    }

    ASSERT_TRUE(cob.ConsultarCobrancaImediata(QString::fromStdString(txid))) << cob.Problema.AsJSON().toStdString();
    EXPECT_EQ(stub.chamadas().back().method, "GET");
    EXPECT_EQ(stub.chamadas().back().target, c.cenario.apiPrefix + "/cob/" + txid + c.sufixoQuery);
    // The amount comes back from the provider's text as a number again.
    EXPECT_EQ(cob.CobCompleta.valor.original, 25);

    cob.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    ASSERT_TRUE(cob.RevisarCobrancaImediata(QString::fromStdString(txid))) << cob.Problema.AsJSON().toStdString();
    EXPECT_EQ(stub.chamadas().back().method, "PATCH");
    EXPECT_EQ(stub.chamadas().back().target, c.revisarPrefixo + txid + c.sufixoQuery);
    // Compared as a whole, so a revision that also sent fields nobody set would fail.
    EXPECT_EQ(stub.chamadas().back().body, R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})");

    // The end-to-end id and the refund id "D1" both become parts of the path, and the refund is a
    // PUT to it.
    const QString e2e = "E12345678202401011200abcdef12345";
    psp->epPix().DevolucaoSolicitada.valor = 5;
    ASSERT_TRUE(psp->epPix().SolicitarDevolucaoPix(e2e, "D1")) << psp->epPix().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub.chamadas().back().method, "PUT");
    EXPECT_EQ(stub.chamadas().back().target, c.cenario.apiPrefix + "/pix/" + e2e.toStdString() + "/devolucao/D1" + c.sufixoQuery);
    EXPECT_EQ(psp->epPix().Devolucao.status, stdEM_PROCESSAMENTO);

    // An unknown charge is an ordinary false with Problema filled in, not an exception.
    EXPECT_FALSE(cob.ConsultarCobrancaImediata("naoexiste"));
    EXPECT_EQ(cob.Problema.status, c.erroStatus);
    EXPECT_EQ(cob.Problema.title, QString::fromStdString(c.erroTitle));
    EXPECT_EQ(cob.Problema.detail, QString::fromStdString(c.erroDetail));
    // The create, both queries, the revision and the refund share one token. A count of 2 or more
    // would mean that it is not being reused.
    EXPECT_EQ(stub.tokensEmitidos(), 1);

    // Nothing secret reached the log: credentials, tokens, partner token.
    QFile f(cd.ArqLOG);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // Shows that the log was really written; in an empty file the searches below would pass
    // without proving anything.
    EXPECT_TRUE(log.contains("CriarCobrancaImediata"));
    for (const char* segredo : {"kv-secret", "tok-1", "c021471321ca276fe3b0709340491ce0768ff93c", "a3MrQ9jmJQ50Hpt5TLOhS9DhkU"})
        EXPECT_FALSE(log.contains(segredo)) << segredo;
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Adaptadores, Bancos, ::testing::ValuesIn(casos()),
                         [](const ::testing::TestParamInfo<CasoBanco>& i) { return std::string(i.param.nome); });

namespace {
// cd is a member here, so it outlives the adapters of the test body, which take turns using it.
class BancoFixture : public ::testing::Test {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    TKvPixCD cd;
};
} // namespace

TEST_F(BancoFixture, EdgeCasesOfTheAdapters)
{
    kvsim::CenarioPix c;
    c.tokenPath = "/oauth/token";
    c.apiPrefix = "/pix/v2";
    // Names a client other than the kv-client set below, for the refusal of a foreign token.
    c.tokenExtra = {{"client_id", "outro"}};
    kvsim::CenarioStub stub(trust.ca().serverCertFile, trust.ca().serverKeyFile, c);
    stub.start();

    // Banco do Brasil v2 in production without a key sends nothing.
    TKvPSPBancoDoBrasil bb;
    bb.BBAPIVersao = apiVersao2;
    // Both addresses lead to the stub, so any API call that was sent by mistake would be counted
    // there.
    bb.URLProducaoV2 = bb.URLOAuthProducao = stub.url();
    bb.SetClientID("kv-client");
    bb.SetClientSecret("kv-secret");
    // Only the certificate is given, no private key; the adapter has to notice before it sends the
    // charge.
    bb.SetArquivoCertificado("/tmp/so-o-certificado.pem");
    bb.SetKvPixCD(&cd);
    // Hands over a token valid for 600 seconds, so the call gets past authentication and the
    // exception comes from the certificate check.
    bb.OnAntesAutenticar = [this](QString& token, QDateTime& validade) {
        token = "manual";
        validade = clock.now().addSecs(600);
    };
    cd.Ambiente = ambProducao;
    bb.epCob().CobSolicitada.valor.original = 1;
    // A try block rather than EXPECT_THROW, because the message is compared too; ADD_FAILURE
    // catches the case where nothing is thrown.
    try {
        bb.epCob().CriarCobrancaImediata();
        ADD_FAILURE();
    } catch (const EKvPixHttpException& e) {
        EXPECT_EQ(e.Message(), "Certificado e/ou Chave Privada não informados");
    }
    EXPECT_EQ(stub.chamadas().size(), 0u);
    // Its two error bodies.
    TKvPIXProblema prob;
    // In this form ocorrencia becomes the title and mensagem the detail. The 400 passed in does
    // not reach prob.status, which is -1.
    bb.TratarRetornoComErro(400, R"({"erros":[{"codigo":"abc","ocorrencia":"X","mensagem":"M"}]})", prob);
    EXPECT_EQ(prob.title, "X");
    EXPECT_EQ(prob.status, -1);
    EXPECT_EQ(prob.detail, "M");
    // The second form has its own statusCode, which is taken over. prob is used again, so the
    // values of the first error must be replaced.
    bb.TratarRetornoComErro(403, R"({"statusCode":403,"error":"Forbidden","message":"Sem acesso"})", prob);
    EXPECT_EQ(prob.status, 403);
    EXPECT_EQ(prob.detail, "Sem acesso");
    // Each adapter is detached when its part is done, before cd is changed for the next.
    bb.SetKvPixCD(nullptr);

    // Santander refuses a token issued to another client.
    cd.Ambiente = ambPreProducao;
    TKvPSPSantander san;
    san.URLHomologacao = stub.url();
    // The stub's token answer says "outro", so the comparison with this key fails.
    san.SetConsumerKey("kv-client");
    san.SetKvPixCD(&cd);
    try {
        san.Autenticar();
        ADD_FAILURE();
    } catch (const EKvPixHttpException& e) {
        EXPECT_EQ(e.Message(), "Cliente_Id diferente do Informado");
    }
    // A refused token must not be kept as a valid one.
    EXPECT_FALSE(san.Autenticado());
    san.SetKvPixCD(nullptr);

    // Cielo takes only 201 as a token answer.
    TKvPSPCielo cielo;
    cielo.URLAPI = stub.url();
    cielo.SetKvPixCD(&cd);
    cd.Ambiente = ambTeste;
    // The adapter adds its own path for the environment to the bare address it is given.
    EXPECT_EQ(cielo.ObterURLAmbiente(ambTeste), stub.url("/sandbox/cielo-pix/v1"));
    // Same scenario at this adapter's token path. tokenStatus is left alone, so the stub answers
    // 200, while the row in the table sets 201 to succeed.
    kvsim::CenarioPix c2 = c;
    c2.tokenPath = "/sandbox/v2/oauth/access-token";
    kvsim::CenarioStub stub2(trust.ca().serverCertFile, trust.ca().serverKeyFile, c2);
    stub2.start();
    cielo.URLAPI = stub2.url();
    try {
        cielo.Autenticar();
        ADD_FAILURE();
    } catch (const EKvPixHttpException& e) {
        // The answer was a normal 200 with a token, and it is still reported as an HTTP error.
        EXPECT_EQ(e.Message(), "Erro HTTP: 200, Metodo: POST, URL: " + stub2.url("/sandbox/v2/oauth/access-token"));
    }
    cielo.SetKvPixCD(nullptr);

    // Sicoob outside production uses the token it is given, for a day.
    TKvPSPSicoob sicoob;
    sicoob.SetKvPixCD(&cd);
    // Without a token to use there is nothing to fall back on, so authentication throws.
    EXPECT_THROW(sicoob.Autenticar(), EKvPixHttpException);
    sicoob.TokenSandbox = " sb-token ";
    sicoob.Autenticar();
    EXPECT_TRUE(sicoob.Autenticado());
    // 86400 seconds are one day. The exact comparison holds because the clock is the fake one and
    // does not move between the two readings.
    EXPECT_EQ(sicoob.ValidadeToken(), clock.now().addSecs(86400));
    sicoob.SetKvPixCD(nullptr);

    // Inter outside production has a host, not a bare path.
    TKvPSPInter inter;
    // No address is set here, so this checks the adapter's built-in default.
    EXPECT_TRUE(inter.ObterURLAmbiente(ambTeste).startsWith("https://"));

    // PagSeguro's simulation: its own bearer, its own message.
    TKvPSPPagSeguro pag;
    pag.SetKvPixCD(&cd);
    try {
        // The simulation has its own token, which was never set. It throws EKvPSPException, not
        // the HTTP exception of the cases above.
        pag.SimularPagamentoPIX("TX1");
        ADD_FAILURE();
    } catch (const EKvPSPException& e) {
        EXPECT_EQ(e.Message(), "Token para simular pagamento não informado");
    }
    pag.SetKvPixCD(nullptr);
}
