/*
 * Drives TVrixPix and its helpers, first as plain functions and setters, then against a local
 * HTTPS stub that records the requests it gets. In the fixture tests a charge call asks for a
 * token, sends the API request and reports through an On... event; the handlers keep the answer or
 * the error text, which the test reads once the call returns. Some bad input comes back as an
 * event error and some as an EVrixPix, and the tests pin which. Stub settings, provider and key
 * carry over between the steps of a test, so their order matters.
 */
#include "pix/KvPIXBRCode.h"
#include "pix/VrixPix.h"
#include "sim/psp/VrixPixStub.h"
#include "support/HttpsStub.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(VrixPixHelpers, TextsTimesDigestsAndChecks)
{
    // This is the published check value of CRC-16/CCITT-FALSE (polynomial 0x1021, start 0xFFFF),
    // the variant that closes a BR Code.
    EXPECT_EQ(CalcularCRC16("123456789"), 0x29B1);
    EXPECT_EQ(RemoverAcentos(QStringLiteral(" Pão & Café ")), "Pao E Cafe");
    // Ordinal and degree signs turn into letters, while separators, quotes and angle brackets each
    // become one blank, so the words beside them do not run together.
    EXPECT_EQ(RemoverAcentos(QStringLiteral("ÀÉÎÕÜÇ ª º ° a,b<c>d'e`f´g")), "AEIOUC a o o a b c d e f g");
    EXPECT_EQ(SomenteNumeros("529.982.247-25"), "52998224725");
    EXPECT_EQ(CompletarComZeros("7", 2), "07");
    // Padding only lengthens: three digits asked to fit in two come back whole, not cut.
    EXPECT_EQ(CompletarComZeros("123", 2), "123");
    EXPECT_EQ(GerarMD5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");

    // The offset is part of the value, so the expected texts do not depend on the zone of the
    // machine running the test.
    const QDateTime m(QDate(2024, 4, 12), QTime(10, 20, 30, 123), Qt::OffsetFromUTC, -3 * 3600);
    // The first flag asks for the offset, the second drops the fraction. With an offset the
    // fraction has two digits; the UTC value below keeps three and gets no suffix.
    EXPECT_EQ(DataHoraParaISO8601(true, false, m), "2024-04-12T10:20:30.12-03:00");
    EXPECT_EQ(DataHoraParaISO8601(false, false, m), "2024-04-12T10:20:30.123Z");
    EXPECT_EQ(DataHoraParaISO8601(false, true, m), "2024-04-12T10:20:30Z");
    const QDateTime utc(QDate(2024, 4, 12), QTime(10, 20, 30, 123), Qt::UTC);
    EXPECT_EQ(DataHoraParaISO8601(true, false, utc), "2024-04-12T10:20:30.123");
    EXPECT_EQ(CodificarDataHoraURL("2024-04-12T10:20:30.123Z"), "2024%2D04%2D12T10%3A20%3A30.123Z");

    struct Caso {
        bool (*f)(const QString&);
        const char* texto;
        bool valido;
    };
    // For 529.982.247 the weights 10 to 2 give 295, remainder 9 by 11, so the first check digit is
    // 11 - 9 = 2; the weights 11 to 2 give 347, remainder 6, so the second is 5. Repeated digits
    // such as 111.111.111-11 pass this sum and need a refusal of their own. A phone needs the plus
    // sign, and an eight-digit number after the area code is refused when it starts with 5 but
    // accepted with 6. An e-mail domain of one letter before the dot is refused.
    const Caso casos[] = {
        {CPFValido, "111.111.111-11", false},      {CPFValido, "529.982.247-25", true},
        {CPFValido, "529.982.247-24", false},      {CPFValido, "5299822472", false},
        {CNPJValido, "11.222.333/0001-81", true},  {CNPJValido, "11.222.333/0001-80", false},
        {CNPJValido, "00000000000000", false},     {TelefonePixValido, "+5544988887777", true},
        {TelefonePixValido, "5544988887777", false}, {TelefonePixValido, "+554458887777", false},
        {TelefonePixValido, "+554468887777", true}, {EmailValido, "ana@x.com", false},
        {EmailValido, "ana@xy.com", true},         {EmailValido, "@xy.com", false},
        {EmailValido, "ana@", false},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.f(QString::fromUtf8(c.texto)), c.valido) << c.texto;

    // The code and its explanation are joined by a carriage return alone, so a comparison with a
    // line feed would fail.
    EXPECT_EQ(ErroHTTPToken(401), "Cód. Erro: 401\rNão autorizado.");
    EXPECT_EQ(ErroHTTPConsultaCobranca(404), "Cód. Erro: 404\rCobrança não encontrada para o txid.");
    // A refund has no 403 text of its own and shares the token's, while the query of received pix
    // below has one.
    EXPECT_EQ(ErroHTTPDevolucao(403), ErroHTTPToken(403));
    EXPECT_TRUE(ErroHTTPConsultaPix(403).contains("pix recebidos"));
    // A status outside the table gives an empty text, which lets a caller tell that there is
    // nothing to show for it.
    EXPECT_TRUE(ErroHTTPCobranca(418).isEmpty());
}

TEST(VrixPixSettings, RulesOnWriting)
{
    // Each case runs one setter and names the exact message expected, so a refusal for another
    // reason fails too.
    struct Caso {
        const char* nome;
        std::function<void()> acao;
        const char* erro; // nullptr: accepted
    };
    // Both objects are shared by all the cases through the lambdas' references, so a value
    // accepted in one case is still there in the next.
    TTitularPix t;
    TPixCobranca c;
    // The limits are tested on both sides: city 3 to 15 characters, name from 10, txid 26 to 38,
    // message up to 140. An empty txid has a message apart from that of a wrong length.
    const Caso casos[] = {
        {"city of 2", [&] { t.SetCidadeTitularConta("SP"); }, "Nome Para Cidade Informado é muito Curto"},
        {"city of 3", [&] { t.SetCidadeTitularConta("Ita"); }, nullptr},
        {"city of 15", [&] { t.SetCidadeTitularConta(QString(15, 'x')); }, nullptr},
        {"city of 16", [&] { t.SetCidadeTitularConta(QString(16, 'x')); }, "O Nome da Cidade Não Pode Ultrapassar 15 Caracteres"},
        {"name of 9", [&] { t.SetNomeTitularConta(QString(9, 'x')); },
         "Nome Informado Para o Titular é Muito Curto, Informe o Nome Completo do Títular da Conta"},
        {"name of 10", [&] { t.SetNomeTitularConta(QString(10, 'x')); }, nullptr},
        {"txid empty", [&] { c.SetTXID(""); }, "O TXID deve ser informado!"},
        {"txid 25", [&] { c.SetTXID(QString(25, 'A')); }, "O TXID deve ter entre 26 á 38 caracteres!"},
        {"txid 26", [&] { c.SetTXID(QString(26, 'A')); }, nullptr},
        {"txid 38", [&] { c.SetTXID(QString(38, 'A')); }, nullptr},
        {"txid 39", [&] { c.SetTXID(QString(39, 'A')); }, "O TXID deve ter entre 26 á 38 caracteres!"},
        {"message 140", [&] { c.SetMensagem(QString(140, 'm')); }, nullptr},
        {"message 141", [&] { c.SetMensagem(QString(141, 'm')); }, "O Texto da Mensagem deve ter até 140 caracteres!"},
        {"negative", [&] { c.SetValor(-0.01); }, "Somente Valores Positivos são válidos!"},
    };
    for (const auto& k : casos) {
        try {
            k.acao();
            // Reached only when the setter did not throw, so a case that expected a message fails
            // here.
            EXPECT_EQ(k.erro, nullptr) << k.nome;
        } catch (const EVrixPix& e) {
            // Stops the test when an accepted value was refused, before the null text is used in
            // the comparison.
            ASSERT_NE(k.erro, nullptr) << k.nome << ": " << e.Message().toStdString();
            EXPECT_EQ(e.Message(), QString::fromUtf8(k.erro)) << k.nome;
        }
    }
    EXPECT_EQ(t.CidadeTitularConta(), QString(15, 'x')); // the refused 16 left it alone
    // An amount is written with a decimal point, two decimals and no thousands separator, except
    // zero, which is the bare digit 0.
    for (const auto& [v, txt] : {std::pair<double, const char*>{10.5, "10.50"}, {1234.5, "1234.50"}, {0, "0"}}) {
        c.SetValor(v);
        EXPECT_EQ(c.ValorToString(), txt);
    }

    // A fresh request lacks its amount and both identifiers. The check gathers all three
    // complaints, parted by carriage returns, instead of stopping at the first.
    TPIXSolicitaDevolocao d;
    try {
        d.ValidaDaddos();
        ADD_FAILURE();
    } catch (const EVrixPix& e) {
        EXPECT_EQ(e.Message(), "O valor deve ser maior que Zero!\rO E2eid deve ser informado!\rO TXIDDev deve ser informado!");
    }

    TPSPVrix psp;
    // No environment has been chosen yet, so these URLs come from the default one.
    psp.SetTipoPsp(pspBradesco);
    EXPECT_EQ(psp.EndPoints.LocGetGQL, "/loc/{locId}/qrcode");
    EXPECT_EQ(psp.UrlToken, "https://qrpix-h.bradesco.com.br/oauth/token");
    psp.SetTipoPsp(pspSicredi);
    EXPECT_EQ(psp.EndPoints.LocGetGQL, "/loc/{locId}/qrcode"); // location paths stay
    EXPECT_EQ(psp.UrlApi, "https://api-pix-h.sicredi.com.br/api/v2");
    // This provider has its own charge path, and no separate certificate host.
    psp.SetTipoPsp(pspBancoDoBrasil);
    EXPECT_EQ(psp.EndPoints.CobPut, "/cobqrcode/{txid}");
    EXPECT_TRUE(psp.UrlHostCert.isEmpty());
    psp.SetTipoPsp(pspSantander);
    EXPECT_EQ(psp.UrlToken, "https://trust-sandbox.api.santander.com.br/sandbox/oauth/token");
    // Changing the environment alone rebuilds the URLs of the provider already chosen.
    psp.SetTipoPspAmbiente(taProducao);
    EXPECT_EQ(psp.UrlApi, "https://trust-pix.santander.com.br/api/v1");
}

namespace {

// Gives each test its own stub and component, ready to charge through Sicredi. A test reads the
// last charge event in resposta and erro, the token events in tokens, and the traffic through stub
// and api().
class VrixPixFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stub must exist and be started before its URL is handed to the component below.
        stub = std::make_unique<kvsim::VrixPixStub>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        stub->start();
        // The keys join provider and environment, so that choosing the pair later leads to the
        // stub instead of the real host.
        vp.PSP.SetHost("sicredi.homologacao", stub->url());
        vp.PSP.SetHost("santander.sandbox", stub->url());
        vp.PSP.SetTipoPsp(pspSicredi);
        vp.PSP.SetTipoPspAmbiente(taHomologacao);
        vp.TitularPix.SetNomeTitularConta("Loja Korvi Ltda");
        vp.TitularPix.SetCidadeTitularConta("Maringa");
        // A CPF with right check digits; the key type is left at its default, which checks the key
        // as a CPF.
        vp.TitularPix.ChavePix = "52998224725";
        // Sent in seconds: 5 minutes become the expiracao of 300 in the charge body.
        vp.TitularPix.DuracaoMinutos = 5;
        vp.Developer.Client_ID = "cli";
        vp.Developer.Client_Secret = "seg";
        // A failed token request passes a null token, recorded as an empty text beside its error.
        vp.OnToken = [this](TVrixPix*, const TToken* t, const QString& e) { tokens.emplace_back(t ? t->AcessToken : QString(), e); };
        vp.OnCobPut = [this](TVrixPix*, const TRespCobPut* r, const QString& e) { guardar(r, e); };
        vp.OnCobGet = [this](TVrixPix*, const TRespCobGet* r, const QString& e) { guardar(r, e); };
        vp.OnCobPatch = [this](TVrixPix*, const TRespCobPatch* r, const QString& e) { guardar(r, e); };
    }
    // Keeps a copy, so the test does not rely on the event's pointer after the handler returns. A
    // null answer clears the earlier one, so a failed call cannot pass on the result of the call
    // before it.
    void guardar(const TPix_Parametros* r, const QString& e)
    {
        ++eventos;
        erro = e;
        resposta = r ? std::make_unique<TPix_Parametros>(*r) : nullptr;
    }
    // Leaves out the token requests, whose paths contain oauth, so that indexes and counts refer
    // to API calls alone.
    std::vector<kvsim::RecordedRequest> api() const
    {
        std::vector<kvsim::RecordedRequest> r;
        for (const auto& q : stub->requests())
            if (q.path.find("oauth") == std::string::npos)
                r.push_back(q);
        return r;
    }

    // Members are destroyed in reverse order: the component goes first, then the stub it talks to,
    // then the authority whose certificate files the stub was given.
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::VrixPixStub> stub;
    TVrixPix vp;
    std::vector<std::pair<QString, QString>> tokens;
    int eventos = 0;
    QString erro;
    std::unique_ptr<TPix_Parametros> resposta;
};

// 26 letters and 2 digits make 28 characters, inside the accepted 26 to 38.
const QString kTxid = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ12");

} // namespace

TEST_F(VrixPixFixture, StaticChargeIsAValidBrCodeBuiltLocally)
{
    vp.TitularPix.TipoQRCode = tqEstatico;
    vp.CriarCobranca(12.5, kTxid, QStringLiteral("Pão de queijo"));
    ASSERT_TRUE(resposta) << erro.toStdString();
    // Neither a token nor a charge request went out: the whole answer was made locally.
    EXPECT_EQ(stub->count(), 0u);
    EXPECT_TRUE(tokens.empty());
    EXPECT_EQ(resposta->solicitacaoPagador, QStringLiteral("Pão de queijo"));
    EXPECT_EQ(resposta->txid, kTxid);
    EXPECT_EQ(resposta->valor.original, "12.50");
    EXPECT_EQ(resposta->status, "ATIVA");
    // The 5 minutes set in the fixture do not apply to a static charge.
    EXPECT_EQ(resposta->calendario.expiracao, 0);
    EXPECT_EQ(vp.Retorno.size(), 208);

    const QString br = resposta->textoImagemQRcode;
    // Fields are identifier, length, value: 00 02 01 is the format version and 01 02 11 marks a
    // static code.
    EXPECT_TRUE(br.startsWith("000201010211")) << br.toStdString();
    // The foundation's reader accepts it: CRC, key, amount, names.
    TKvPIXQRCodeEstatico qr;
    qr.SetAsString(br);
    EXPECT_EQ(qr.PointOfInformationMethod(), 11);
    EXPECT_EQ(qr.PixKey(), "52998224725");
    EXPECT_EQ(qr.TransactionAmount(), 12.5);
    EXPECT_EQ(qr.MerchantName(), "Loja Korvi Ltda");
    EXPECT_EQ(qr.MerchantCity(), "Maringa");
    // The 28-character txid stays in the answer, while the code itself carries the ***
    // placeholder.
    EXPECT_EQ(qr.TxId(), "***");
    // The checksum covers all but its own four digits, including the 6304 that announces it. It is
    // padded to four hexadecimal digits, so 0xA3 would read 00A3.
    EXPECT_EQ(br.right(4), QStringLiteral("%1").arg(CalcularCRC16(br.chopped(4)), 4, 16, QLatin1Char('0')).toUpper());
}

TEST_F(VrixPixFixture, DynamicChargeThroughTheProvider)
{
    vp.CriarCobranca(10.5, kTxid, QStringLiteral("Café"));
    ASSERT_TRUE(resposta) << erro.toStdString();
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].first, "tok-1");
    // The token request is the first one the stub sees, before the charge that uses its result.
    const auto tok = stub->requests()[0];
    EXPECT_EQ(tok.target, "/oauth/token");
    EXPECT_EQ(tok.body, "grant_type=client_credentials&scope=cob.read%20cob.write%20pix.read%20pix.write");
    const auto put = api().at(0);
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/api/v2/cob/" + kTxid.toStdString());
    EXPECT_EQ(put.header("Authorization"), "Bearer tok-1");
    // The amount travels as text with two decimals, the message loses its accent, and the body
    // ends in a line break. The comparison is on raw text, so the order of the fields counts.
    EXPECT_EQ(put.body, R"({"calendario":{"expiracao":300},"valor":{"original":"10.50"},"chave":"52998224725","solicitacaoPagador":"Cafe"})"
                        "\r\n");
    // No BR Code in the reply: built here from its location.
    TKvPIXQRCodeDinamico qr;
    qr.SetAsString(resposta->textoImagemQRcode);
    EXPECT_EQ(qr.PointOfInformationMethod(), 12);
    // The location is written without its scheme.
    EXPECT_EQ(qr.URL(), "pix.example.com/qr/v2/" + kTxid);

    // Without a location field 26 holds only the domain (18 characters).
    const QString semLocal = vp.MontarBRCodeVrix("1,00", kTxid, {});
    // The domain has 14 characters, and its identifier and length add 4, hence 26 followed by 18.
    EXPECT_TRUE(semLocal.contains("2618" + TVrixPix::MontarCampoTLV("00", "br.gov.bcb.pix")));
    // Field 62 holds one subfield: 05, length 03 and three asterisks, 7 characters in all.
    EXPECT_TRUE(semLocal.contains("62070503***"));

    vp.ConsultarCobranca(kTxid);
    ASSERT_TRUE(resposta) << erro.toStdString();
    EXPECT_EQ(resposta->status, "CONCLUIDA");
    ASSERT_EQ(resposta->pix.size(), 1u);
    EXPECT_EQ(resposta->pix[0].valor(), 10.5);

    // Cancelling must leave the text of the last reply as it was, so it is saved here to compare.
    const QString retorno = vp.Retorno;
    vp.CancelarCobranca(kTxid);
    ASSERT_TRUE(resposta) << erro.toStdString();
    EXPECT_EQ(vp.Retorno, retorno);
    // The answer's status is a text for the user, not the status value sent in the request.
    EXPECT_EQ(resposta->status, QStringLiteral("Cobrança Removida Com Sucesso!"));
    EXPECT_EQ(api().back().body, "{\"status\":\"REMOVIDA_PELO_USUARIO_RECEBEDOR\"}\r\n");
}

TEST_F(VrixPixFixture, RefusalsAndProviderErrors)
{
    // Arguments refused before anything is sent.
    vp.ConsultarCobranca(QString(25, 'A'));
    EXPECT_FALSE(resposta);
    EXPECT_EQ(erro, "O TXID deve ter entre 26 á 38 caracteres!");
    vp.CancelarCobranca("");
    EXPECT_EQ(erro, "Não foi informado o TXID");
    vp.CriarCobranca(-1, kTxid, "x");
    EXPECT_EQ(erro, "Somente Valores Positivos são válidos!");
    // Not even a token was requested for the three calls.
    EXPECT_EQ(stub->count(), 0u);

    // An odd status with no text of its own shows the body.
    stub->statusConsulta = 418;
    vp.ConsultarCobranca(kTxid);
    EXPECT_EQ(erro, "Cód. Erro: 418\rteapot");

    // A refused token: no request goes out with a stale token.
    const size_t antes = api().size();
    stub->statusToken = 401;
    vp.ConsultarCobranca(kTxid);
    // Both listeners hear of the refusal: the token event first, then the query's own event with
    // the same text.
    EXPECT_EQ(tokens.back().second, "Cód. Erro: 401\rNão autorizado.");
    EXPECT_EQ(erro, "Cód. Erro: 401\rNão autorizado.");
    EXPECT_EQ(api().size(), antes);
    // The token from the earlier success is dropped too.
    EXPECT_TRUE(vp.Token().AcessToken.isEmpty());

    // A key that does not match its type reaches the caller; no event.
    const int n = eventos;
    // Assigning the key checks nothing; it is checked against its type when a call uses it.
    vp.TitularPix.ChavePix = "111.111.111-11";
    try {
        vp.ConsultarCobranca(kTxid);
        ADD_FAILURE();
    } catch (const EVrixPix& e) {
        EXPECT_EQ(e.Message(), "A Chave Pix informada: 111.111.111-11 não é um CPF válido.");
    }
    vp.TitularPix.TipoChavePix = tcTelefone;
    // A phone key without +55 does not match its type.
    vp.TitularPix.ChavePix = "44988887777";
    EXPECT_THROW(vp.CriarCobranca(1, kTxid, "x"), EVrixPix);
    EXPECT_EQ(eventos, n);
    // A value outside the enumeration is reported by event instead of by exception. The stub still
    // refuses tokens, yet the error speaks of the key.
    vp.TitularPix.TipoChavePix = static_cast<TTipoChavePIX>(9);
    vp.CriarCobranca(1, kTxid, "x");
    EXPECT_EQ(erro, "Chave Invalida");
    EXPECT_THROW(vp.SimularPagamentoPix("000201"), EVrixPix);
    EXPECT_EQ(vp.ChaveAppPortalTestes, "e1b7c4a2d8f60b3e7c9a1d5f2b8e4c06");
}

TEST_F(VrixPixFixture, PixRefundsLocationsAndQueries)
{
    vp.PSP.SetTipoPsp(pspSantander);
    vp.PSP.SetTipoPspAmbiente(taSandBox);
    EXPECT_EQ(vp.PSP.UrlApi, stub->url() + "/api/v1/sandbox");
    // Choosing the provider or environment rewrites the URLs, so this must come after both.
    vp.PSP.UrlApi = stub->url() + "/api/v2"; // the stand-in's API prefix
    vp.Developer.Application_key = "app1";
    // The handlers below refer to these locals while the component belongs to the fixture and
    // outlives them, so no call on it may follow the end of this test.
    std::vector<QString> erros;
    // Starts at a value no refund has, so an event without an answer cannot look like a result.
    double valorDevolvido = -1;
    vp.OnPixPut = [&](TVrixPix*, const TRespPixPut* r, const QString& e) {
        erros.push_back(e);
        if (r)
            valorDevolvido = r->valor;
    };
    int pixLidos = -1;
    vp.OnPixGet = [&](TVrixPix*, const TRespPixGet* r, const QString& e) {
        erros.push_back(e);
        pixLidos = r ? static_cast<int>(r->pix.size()) : -1;
    };
    QString qr;
    vp.OnLocGet = [&](TVrixPix*, const TRespLocGet* r, const QString& e) {
        erros.push_back(e);
        qr = r ? r->qrcode : QString();
    };
    // Both identifiers are given, so the amount is the only complaint, and no token is requested.
    vp.SolicitarDevolucaoPix("E1", "D9", 0);
    EXPECT_EQ(erros.back(), "O valor deve ser maior que Zero!");
    vp.SolicitarDevolucaoPix("E1", "D9", 2.5);
    EXPECT_TRUE(erros.back().isEmpty()) << erros.back().toStdString();
    EXPECT_EQ(valorDevolvido, 2.5);
    // The application key opens the query string here, and joins with an ampersand in the listing
    // below, which already has one.
    EXPECT_EQ(api().back().target, "/api/v2/pix/E1/devolucao/D9?gw-dev-app-key=app1");
    EXPECT_EQ(api().back().body, "{\"valor\":\"2.50\"}\r\n");

    vp.ConsultarListPixsRecebPeriodo(QDateTime(QDate(2024, 4, 12), QTime(10, 0), Qt::UTC),
                                     QDateTime(QDate(2024, 4, 12), QTime(11, 0), Qt::UTC), 2);
    EXPECT_TRUE(erros.back().isEmpty()) << erros.back().toStdString();
    EXPECT_EQ(pixLidos, 1);
    EXPECT_EQ(api().back().target,
              "/api/v2/pix?inicio=2024-04-12T10:00:00Z&fim=2024-04-12T11:00:00Z&paginaAtual=2&gw-dev-app-key=app1");

    // The fixture redirects no host for this provider, so both URLs are pointed at the stub by
    // hand after the switch.
    vp.PSP.SetTipoPsp(pspBradesco);
    vp.PSP.UrlApi = stub->url() + "/api/v2";
    vp.PSP.UrlToken = stub->url() + "/oauth/token";
    vp.GerarQRCodelocation(7);
    // The code sent by the stub is handed over unchanged.
    EXPECT_EQ(qr.toStdString(), kvsim::brcodeDinamico("pix.example.com/qr/v2/loc/7"));
    EXPECT_EQ(api().back().target, "/api/v2/loc/7/qrcode?gw-dev-app-key=app1");
    // A location code that fails its CRC is refused, never handed to the screen.
    stub->alterarCodigo = [](const std::string& c) { return c.substr(0, c.size() - 4) + (c.substr(c.size() - 4) == "0000" ? "FFFF" : "0000"); };
    vp.GerarQRCodelocation(7);
    EXPECT_TRUE(qr.isEmpty());
    EXPECT_TRUE(erros.back().contains("não confere")) << erros.back().toStdString();
    stub->alterarCodigo = nullptr;

    // Santander's token query is added once per request, never kept.
    int santander = 0;
    for (const auto& q : stub->requests())
        if (q.path == "/sandbox/oauth/token") {
            ++santander;
            EXPECT_EQ(q.target, "/sandbox/oauth/token?grant_type=client_credentials");
            EXPECT_EQ(q.body, "client_id=cli&client_secret=seg");
        }
    // One for the accepted refund and one for the listing: each call asked for its own token.
    EXPECT_EQ(santander, 2);
    EXPECT_EQ(vp.PSP.UrlToken, stub->url() + "/oauth/token");

    const QString a = vp.GerarTXID(), b = vp.GerarTXID();
    // 32 characters also fit the 26 to 38 allowed for a txid.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(a).hasMatch());
    EXPECT_NE(a, b);
}
