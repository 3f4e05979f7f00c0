/*
 * Checks the PixPDV provider: what it signs and sends, how it reads the answers and what it
 * refuses before any traffic. The fixture's stub gives one fixed answer per route, so a test sets
 * the request object, makes the call, then inspects the recorded request and the object filled
 * from the reply. The Json-Hash header is compared with an HMAC from the openssl program,
 * independent of the code under test. The schema test needs no server: it writes, reads and
 * rewrites a charge.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXPSPPixPDV.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

// HMAC-SHA256 of body under key, as the openssl command computes it.
std::string hmacOpenssl(const std::string& body, const std::string& key)
{
    QProcess p;
    p.start("openssl", {"dgst", "-sha256", "-hmac", QString::fromStdString(key), "-r"});
    p.write(QByteArray::fromStdString(body));
    // openssl reads its standard input to the end, so without this it would wait until the time
    // limit ran out.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    // With -r the output is the hex digest, a blank and the input's name, so the first word is the
    // digest. If the program cannot run, the result is empty.
    return p.readAllStandardOutput().split(' ').front().trimmed().toStdString();
}

class PixPDVFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& s = gw.server();
        // Builds a handler with a fixed reply. The body is captured by copy because the parameter
        // is gone by the time the server calls the handler.
        auto json = [](const std::string& body) {
            return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); };
        };
        s.Post("/api-h/v1/qrdinamico", json(R"({"data":{"qrcodeId":"QR1","qrcode":"000201...","url":"https://pixpdv.example/qr/QR1"}})"));
        s.Post("/api-h/v1/qrcobranca", json(R"({"data":{"qrcodeId":"QR2","qrcode":"000201..."}})"));
        s.Post("/api-h/v1/qrrefund", json(R"({"data":{"refundId":"RF1"}})"));
        s.Post("/api-h/v1/qrsimulateapproved", json(R"({"data":{"cnpj":"11222333000181","nome":"Loja","fantasia":"Korvi"}})"));
        s.Get("/api-h/v1/qrstatus", json(R"({"data":{"status":"approved","endToEndId":"E1","sender":{"nome":"Ana","data":"2024-03-05T10:00:00Z","valor":10}}})"));
        s.Get("/api-h/v1/saldo", json(R"({"data":{"total":100.5,"disponivel":90,"bloqueado":10.5}})"));
        // Both entries carry expirou and mensagem, so the test can see what the reader keeps for
        // each status: EXPIRED keeps the date and loses the message, APPROVED loses the date.
        s.Get("/api-h/v1/qrresumo", json(R"({"data":{"resumo":[{"status":"EXPIRED","transacaoId":"T1","transacaoTipo":"QR","expirou":"2024-03-01T10:00:00Z","mensagem":"ignorada"},)"
                                         R"({"status":"APPROVED","transacaoId":"T2","transacaoTipo":"QR","expirou":"2024-03-01T10:00:00Z","mensagem":"ok","endToEndId":"E2"}]}})"));
        s.Post("/api-h/v1/retirada", [](const httplib::Request&, httplib::Response& res) {
            res.status = 422;
            res.set_content(R"({"error":{"code":12,"description":"Saldo insuficiente"}})", "application/json");
        });
        gw.start();
        pdv.URLHost = gw.url();
        pdv.CNPJ = "11222333000181";
        pdv.Token = "tok-pdv";
        pdv.SetClientSecret("segredo-do-hash");
        pdv.SetKvPixCD(&cd);
    }
    kvtest::FakeClock clock;
    kvtest::HttpsStub gw;
    // Declared before pdv, which SetUp links to it, so it outlives the provider.
    TKvPixCD cd;
    TKvPSPPixPDV pdv;
};

} // namespace

TEST_F(PixPDVFixture, BodyHashBasicAuthAndAnswers)
{
    pdv.QrDinamico.Valor = 10.5;
    pdv.QrDinamico.Minutos = 15;
    pdv.QrDinamico.Mensagem = "Pedido 7 – ação";
    pdv.PostQrDinamico();
    EXPECT_EQ(pdv.QrGerado.QrCodeId, "QR1");
    auto r = gw.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api-h/v1/qrdinamico");
    EXPECT_EQ(r.body, "{\"valor\":10.5,\"minutos\":15,\"mensagem\":\"Pedido 7 – ação\"}");
    // The hash covers the UTF-8 bytes as sent; the dash and accents in the message would expose a
    // hash taken over another encoding.
    EXPECT_EQ(r.header("Json-Hash"), hmacOpenssl(r.body, "segredo-do-hash"));
    EXPECT_EQ(r.header("Authorization"), "Basic " + QByteArray("11222333000181:tok-pdv").toBase64().toStdString());
    EXPECT_EQ(r.header("X-PoweredBy"), "Projeto Kv");
    EXPECT_EQ(r.header("Content-Type"), "application/json");

    // A key longer than the block is hashed first, as HMAC says.
    const std::string longa(100, 'k');
    // SHA-256 works on 64-byte blocks, so 100 bytes take the long-key path. The new secret applies
    // from the next request.
    pdv.SetClientSecret(QString::fromStdString(longa));
    pdv.PostQrRefund("QR1");
    EXPECT_EQ(gw.last().body, R"({"qrcodeId":"QR1"})");
    EXPECT_EQ(gw.last().header("Json-Hash"), hmacOpenssl(gw.last().body, longa));
    EXPECT_EQ(pdv.QrRefund.QrRefundId, "RF1");

    pdv.PostQrSimulaPagar("QR1");
    EXPECT_EQ(pdv.StatusTokenDados.Fantasia, "Korvi");

    pdv.GetQrStatus("QR1");
    r = gw.last();
    EXPECT_EQ(r.target, "/api-h/v1/qrstatus?qrcodeid=QR1");
    EXPECT_FALSE(r.headers.count("Json-Hash")); // no body, no hash
    EXPECT_EQ(pdv.QrStatus.Status, pqsApproved);
    EXPECT_EQ(pdv.QrStatus.Sender.Nome, "Ana");
    EXPECT_EQ(pdv.QrStatus.Sender.Valor, 10);

    pdv.GetSaldo();
    EXPECT_DOUBLE_EQ(pdv.Saldo.Bloqueado, 10.5);

    const QDateTime ini(QDate(2024, 3, 1), QTime(0, 0));
    // Only the dates go out: 1 March plus four days is sent as 2024-03-05.
    pdv.GetQrResumo(ini, ini.addDays(4), tpdtRecebimento);
    EXPECT_EQ(gw.last().target, "/api-h/v1/qrresumo?inicio=2024-03-01&fim=2024-03-05&tipo=recebimento");
    ASSERT_EQ(pdv.QrResumo.Itens.Count(), 2);
    EXPECT_TRUE(pdv.QrResumo.Itens[0]->Expirou.isValid());
    EXPECT_EQ(pdv.QrResumo.Itens[0]->Mensagem, "");
    EXPECT_FALSE(pdv.QrResumo.Itens[1]->Expirou.isValid());
    EXPECT_EQ(pdv.QrResumo.Itens[1]->EndToEndId, "E2");

    // Caught by hand because the message is checked; ADD_FAILURE covers the case where nothing is
    // thrown.
    try {
        pdv.PostRetirada(50);
        ADD_FAILURE();
    } catch (const EKvPixHttpException& e) {
        EXPECT_EQ(e.Message(), "Erro HTTP: 422, Metodo: POST, URL: " + gw.url("/api-h/v1/retirada"));
    }
    // The error body is read before the exception leaves, so the provider's own code and text stay
    // available to the caller.
    EXPECT_EQ(pdv.Error.Code, 12);
    EXPECT_EQ(pdv.Error.Description, "Saldo insuficiente");
}

TEST_F(PixPDVFixture, RefusedBeforeSending)
{
    const size_t antes = gw.count();
    pdv.QrDinamico.Clear();
    EXPECT_THROW(pdv.PostQrDinamico(), EKvPixException); // Valor 0
    EXPECT_THROW(pdv.GetQrStatus("   "), EKvPixException);
    EXPECT_THROW(pdv.PostRetirada(0), EKvPixException);
    // A fixed-date discount is checked on the value that is sent: the entry's.
    pdv.QrCobranca.Valor = 100;
    pdv.QrCobranca.Desconto.modalidade = pdmValorFixo;
    pdv.QrCobranca.Desconto.valorPerc = 5; // not what goes out
    // The list keeps the entry and d points to it, so a value set later through d is still part of
    // the charge.
    auto* d = pdv.QrCobranca.Desconto.descontosDataFixa().New();
    d->data = QDate(2024, 3, 1);
    try {
        pdv.PostQrCobranca();
        ADD_FAILURE();
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "Parâmetros Valor/Percentual de Desconto inválido ou não informado");
    }
    // None of the four refused calls reached the server.
    EXPECT_EQ(gw.count(), antes);
    // The refusal left the charge as it was; filling in the missing value is enough to send it.
    d->valorPerc = 3;
    pdv.PostQrCobranca();
    EXPECT_EQ(pdv.QrGerado.QrCodeId, "QR2");
    // Compared as parsed JSON, so key order does not matter. The value is the entry's 3, not the 5
    // set on the discount itself.
    EXPECT_EQ(nlohmann::json::parse(gw.last().body)["desconto"], nlohmann::json::parse(R"({"tipo":1,"valor":3.0,"data":"01/03/2024"})"));
}

TEST(PixPDVSchemas, ChargeWrittenAndReadBack)
{
    TPixPDVQrCobranca c;
    c.Valor = 150;
    c.Vencimento = QDate(2024, 3, 5);
    c.Documento = "NF-7";
    c.Pagador.Setnome("Ana");
    c.Pagador.Setcnpj("11.222.333/0001-81");
    // CNPJ and CPF share the single field cpf_cnpj; with both given the CNPJ is written, even
    // though the CPF is set last.
    c.Pagador.Setcpf("529.982.247-25");
    c.Multa.modalidade = pvmPercentual;
    c.Multa.valorPerc = 2;
    const QString js = c.AsJSON();
    EXPECT_EQ(js, R"({"documento":"NF-7","valor":150.0,"vencimento":"05/03/2024","pagador":{"nome":"Ana","cpf_cnpj":"11222333000181"},)"
                  R"("multa":{"tipo":2,"valor":2.0}})");
    TPixPDVQrCobranca lida;
    lida.SetAsJSON(js);
    EXPECT_EQ(lida.Vencimento, QDate(2024, 3, 5));
    // On reading, the 14-digit value is taken as a CNPJ and the CPF stays empty.
    EXPECT_EQ(lida.Pagador.cnpj(), "11222333000181");
    EXPECT_EQ(lida.Pagador.cpf(), "");
    EXPECT_EQ(lida.AsJSON(), js);

    // Surrounding blanks are ignored, and an unknown word maps to pqsNone instead of throwing.
    EXPECT_EQ(StringToPixPDVQrStatusTipo(" approved "), pqsApproved);
    EXPECT_EQ(StringToPixPDVQrStatusTipo("pago"), pqsNone);
    TPixPDVExtratoItem e;
    e.TransacaoId = "T";
    e.Valor = 1234.56;
    // This item writes its value as text with Brazilian separators, while the charge above writes
    // a JSON number.
    EXPECT_TRUE(e.AsJSON().contains(R"("valor":"1.234,56")"));
}
