#include "pix/KvJSON.h"
#include "pix/KvPIXPSPMercadoPago.h"
#include "sim/psp/MercadoPagoStub.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace MercadoPago;

namespace {

using J = nlohmann::json;

J js(const QString& s) { return J::parse(s.toStdString()); }

} // namespace

TEST(MercadoPagoSchemas, WritingAndReading)
{
    struct Caso {
        const char* nome;
        std::function<QString()> escrever;
        const char* esperado;
    };
    const Caso casos[] = {
        {"payment with an amount only", [] { TMercadoPagoPaymentRequest p; p.transactionAmount = 10; return p.AsJSON(); },
         R"({"transaction_amount":10.0,"payment_method_id":"pix"})"},
        {"refund of nothing", [] { TMercadoPagoRefundRequest r; return r.AsJSON(); }, "{}"},
        {"payment with an empty payer", [] { TMercadoPagoPayment p; p.id = "1"; return p.AsJSON(); },
         R"({"id":"1","transaction_amount_refunded":0.0})"},
        {"cancellation", [] { TMercadoPagoPaymentUpdate u; u.status = mpsCancelled; return u.AsJSON(); }, R"({"status":"cancelled"})"},
        {"error always written", [] { TMercadoPagoError e; return e.AsJSON(); }, R"({"message":"","error":"","status":0})"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(c.escrever().toStdString(), c.esperado) << c.nome;

    EXPECT_EQ(StringToMercadoPagoPaymentStatus("  Approved "), mpsApproved);
    EXPECT_EQ(StringToMercadoPagoPaymentStatus("APPROVED"), mpsApproved);
    EXPECT_EQ(StringToMercadoPagoPaymentStatus("paid"), mpsNone);
    EXPECT_EQ(StringToMercadoPagoPayerIdentificationType("cpf"), mitCPF);

    // A copy of a request with no method holds "pix".
    TMercadoPagoPaymentRequest r;
    r.transactionAmount = 1;
    TMercadoPagoPaymentRequest c;
    c.AssignSchema(r);
    EXPECT_EQ(c.paymentMethodID(), "pix");

    // The provider's payment reply read and written back keeps its members
    // and dates.
    const char* resposta = R"({"id":"1312345678901","date_created":"2026-01-02T10:00:00.000Z",
        "date_approved":"2026-01-02T10:01:00.000Z","date_last_update":"2026-01-02T10:02:00.000Z",
        "date_of_expiration":"2026-01-02T10:10:00.000Z","status":"refunded","status_detail":"by_collector",
        "currency_id":"BRL","payment_method_id":"pix","transaction_amount":25.5,"transaction_amount_refunded":25.5,
        "payer":{"email":"a@x.com","entity_type":"individual","type":"guest","id":"9","first_name":"Ana","last_name":"S",
                 "identification":{"type":"CPF","number":"52998224725"}},
        "point_of_interaction":{"type":"OPENPLATFORM","transaction_data":{"qr_code":"000201","qr_code_base64":"iVBO","ticket_url":"https://t"}},
        "refunds":[{"id":9000000001,"payment_id":1312345678901,"amount":25.5,"date_created":"2026-01-02T11:00:00.000Z",
                    "unique_sequence_number":"u","refund_mode":"standard","adjustment_amount":0.0,"status":"approved",
                    "reason":"r","source":{"id":"1","name":"loja","type":"collector"}}]})";
    TMercadoPagoPayment p;
    p.SetAsJSON(QString::fromUtf8(resposta));
    EXPECT_EQ(js(p.AsJSON()), J::parse(resposta));
    ASSERT_EQ(p.refunds.Count(), 1);
    EXPECT_EQ(p.refunds[0]->id, 9000000001LL);
    EXPECT_EQ(p.refunds[0]->dataCreated, QDateTime(QDate(2026, 1, 2), QTime(11, 0)));
    TMercadoPagoConsultedPayments lista;
    lista.SetAsJSON(QStringLiteral(R"({"paging":{"total":1,"limit":30},"results":[%1]})").arg(QString::fromUtf8(resposta)));
    EXPECT_EQ(lista.paging.limit, 30);
    EXPECT_EQ(lista.results[0]->payer.identification.type_, mitCPF);
}

namespace {

class MercadoPagoFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stub = std::make_unique<kvsim::MercadoPagoStub>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        TKvPixCD gerador;
        gerador.Recebedor.SetNome("Loja Korvi");
        gerador.Recebedor.SetCidade("Maringa");
        stub->qrCode = gerador.GerarQRCodeDinamico("pix.example.com/mp/qr/abc").toStdString();
        stub->start();
        cd.NivelLog = 4;
        cd.ArqLOG = dir.filePath("pix.log");
        mp.URLAPI = stub->url();
        mp.SetAccessToken("APP_USR-teste");
        mp.SetKvPixCD(&cd);
    }
    bool criar(const QString& cpf, const QString& cnpj = {})
    {
        auto& c = mp.epCob().CobSolicitada;
        c.Clear();
        c.calendario.expiracao = 600;
        c.valor.original = 25;
        c.devedor.Setnome("Ana");
        c.devedor.Setcpf(cpf);
        c.devedor.Setcnpj(cnpj);
        return mp.epCob().CriarCobrancaImediata("ABCDEFGHIJKLMNOPQRSTUVWXYZ123");
    }

    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::MercadoPagoStub> stub;
    QTemporaryDir dir;
    TKvPixCD cd;
    TKvPSPMercadoPago mp;
};

} // namespace

TEST_F(MercadoPagoFixture, ChargeIsAPixPayment)
{
    ASSERT_TRUE(criar("52998224725")) << mp.epCob().Problema.AsJSON().toStdString();
    const auto pedido = stub->last();
    EXPECT_EQ(pedido.method, "POST");
    EXPECT_EQ(pedido.target, "/v1/payments");
    EXPECT_EQ(pedido.header("Authorization"), "Bearer APP_USR-teste");
    const std::string chave = pedido.header("X-Idempotency-Key");
    EXPECT_EQ(chave.size(), 36u);
    const J corpo = J::parse(pedido.body);
    EXPECT_EQ(corpo["transaction_amount"], 25.0);
    EXPECT_EQ(corpo["payment_method_id"], "pix");
    EXPECT_EQ(corpo["payer"]["first_name"], "Ana");
    EXPECT_EQ(corpo["payer"]["identification"], J::parse(R"({"type":"CPF","number":"52998224725"})"));
    // Expiry ten minutes on, with the station's own offset.
    const QString expira = QString::fromStdString(corpo["date_of_expiration"].get<std::string>());
    const QDateTime dez = clock.now().addSecs(600);
    EXPECT_EQ(expira, dez.toString("yyyy-MM-ddThh:mm:ss.zzz") + KvDeslocamentoZona(dez));
    EXPECT_EQ(QDateTime::fromString(expira, Qt::ISODateWithMs), dez);

    const auto& g = mp.epCob().CobGerada;
    const QString txid = g.txId();
    EXPECT_EQ(txid, "1300000000001");
    EXPECT_EQ(g.status, stcATIVA);
    EXPECT_EQ(g.calendario.expiracao, 600);
    EXPECT_EQ(g.loc.location, "pix.example.com/mp/qr/abc");
    EXPECT_EQ(g.valor.original, 25);

    // Query: pending, no Pix yet.
    ASSERT_TRUE(mp.epCob().ConsultarCobrancaImediata(txid));
    EXPECT_EQ(stub->last().target, "/v1/payments/1300000000001");
    EXPECT_EQ(mp.epCob().CobCompleta.status, stcATIVA);
    EXPECT_EQ(mp.epCob().CobCompleta.pix.Count(), 0);

    // A second charge gets a key of its own.
    ASSERT_TRUE(criar("", "11222333000181"));
    EXPECT_NE(stub->last().header("X-Idempotency-Key"), chave);
    EXPECT_EQ(J::parse(stub->last().body)["payer"]["identification"], J::parse(R"({"type":"CNPJ","number":"11222333000181"})"));
    // Both documents: the CNPJ goes, typed as a CNPJ.
    ASSERT_TRUE(criar("52998224725", "11222333000181"));
    EXPECT_EQ(J::parse(stub->last().body)["payer"]["identification"], J::parse(R"({"type":"CNPJ","number":"11222333000181"})"));

    // Refund of part of the payment, then the payment shows it.
    stub->situacao(1300000000001LL, "approved");
    mp.epPix().DevolucaoSolicitada.valor = 10;
    ASSERT_TRUE(mp.epPix().SolicitarDevolucaoPix(txid, "D1")) << mp.epPix().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub->last().target, "/v1/payments/1300000000001/refunds");
    EXPECT_EQ(stub->last().body, R"({"amount":10.0})");
    EXPECT_EQ(mp.epPix().Devolucao.status, stdDEVOLVIDO);
    EXPECT_EQ(mp.epPix().Devolucao.valor, 10);
    ASSERT_TRUE(mp.epCob().ConsultarCobrancaImediata(txid));
    const auto& c = mp.epCob().CobCompleta;
    EXPECT_EQ(c.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);
    ASSERT_EQ(c.pix.Count(), 1);
    ASSERT_EQ(c.pix[0]->devolucoes().Count(), 1);
    EXPECT_EQ(c.pix[0]->devolucoes()[0]->valor, 10);
    ASSERT_TRUE(mp.epPix().ConsultarPix(txid));
    EXPECT_EQ(mp.epPix().Pix.valor, 25);
}

TEST_F(MercadoPagoFixture, ListReviseAndErrors)
{
    ASSERT_TRUE(criar("52998224725"));
    ASSERT_TRUE(mp.epCob().ConsultarCobrancas(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 1, 3), QTime(0, 0)),
                                              "52998224725", true, stcATIVA, 2, 10))
        << mp.epCob().Problema.AsJSON().toStdString();
    const std::string alvo = stub->last().target;
    EXPECT_EQ(alvo.substr(0, alvo.find('?')), "/v1/payments/search");
    const auto q = alvo.substr(alvo.find('?') + 1);
    EXPECT_EQ(q.substr(0, q.find("&begin_date=")), "sort=date_created&criteria=asc");
    EXPECT_NE(q.find("&begin_date=2026-01-01T"), std::string::npos);
    EXPECT_NE(q.find("&end_date=2026-01-03T"), std::string::npos);
    EXPECT_EQ(q.find("cpf"), std::string::npos);
    EXPECT_EQ(q.find("status"), std::string::npos);
    ASSERT_EQ(mp.epCob().CobsConsultadas.cobs.Count(), 1);

    // Cancelling: a PUT with the status only.
    mp.epCob().CobRevisada.Clear();
    mp.epCob().CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    ASSERT_TRUE(mp.epCob().RevisarCobrancaImediata("1300000000001")) << mp.epCob().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub->last().method, "PUT");
    EXPECT_EQ(stub->last().target, "/v1/payments/1300000000001");
    EXPECT_EQ(stub->last().body, R"({"status":"cancelled"})");
    EXPECT_EQ(mp.epCob().CobGerada.status, stcREMOVIDA_PELO_USUARIO_RECEBEDOR);

    // Provider's error body in the problem.
    EXPECT_FALSE(mp.epCob().ConsultarCobrancaImediata("999"));
    EXPECT_EQ(mp.epCob().Problema.title, "not_found");
    EXPECT_EQ(mp.epCob().Problema.status, 404);
    EXPECT_EQ(mp.epCob().Problema.detail, "Payment not found");
    EXPECT_EQ(mp.ResponseError().message, "Payment not found");

    // Due-date charges have no payment form: refused, nothing sent.
    const size_t antes = stub->count();
    mp.epCobV().CobVSolicitada.valor.original = 10;
    mp.epCobV().CobVSolicitada.calendario.SetdataDeVencimento(QDate(2026, 2, 1));
    EXPECT_THROW(mp.epCobV().CriarCobranca("ABCDEFGHIJKLMNOPQRSTUVWXYZ123"), EKvPixException);
    EXPECT_EQ(stub->count(), antes);

    // A refused token is not sent again.
    mp.SetAccessToken("APP_USR-revogado");
    EXPECT_FALSE(mp.epCob().ConsultarCobrancaImediata("1300000000001"));
    EXPECT_EQ(mp.epCob().Problema.status, 401);
    EXPECT_TRUE(mp.AccessToken().isEmpty());
    EXPECT_THROW(mp.epCob().ConsultarCobrancaImediata("1300000000001"), EKvPixHttpException);
    EXPECT_EQ(stub->count(), antes + 1);
    mp.SetAccessToken("APP_USR-teste");
    EXPECT_TRUE(mp.epCob().ConsultarCobrancaImediata("1300000000001"));
}

TEST_F(MercadoPagoFixture, ACodeThePayersAppWouldRefuseIsNeverShown)
{
    // The provider's code with a stale CRC.
    std::string ruim = stub->qrCode;
    ruim.back() = ruim.back() == '0' ? '1' : '0';
    stub->qrCode = ruim;
    try {
        criar("52998224725");
        ADD_FAILURE() << "a charge with a broken code was created";
    } catch (const EKvPSPException& e) {
        EXPECT_TRUE(e.Message().startsWith("BR Code inválido: CRC")) << e.Message().toStdString();
    }
    // Queried later, the charge still tells its state, without the code.
    ASSERT_TRUE(mp.epCob().ConsultarCobrancaImediata("1300000000001")) << mp.epCob().Problema.AsJSON().toStdString();
    const auto& c = mp.epCob().CobCompleta;
    EXPECT_EQ(c.status, stcATIVA);
    EXPECT_EQ(c.pixCopiaECola, "");
    EXPECT_EQ(c.location, "");
}
