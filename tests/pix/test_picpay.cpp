/*
 * Drives TKvPicPay against a local HTTPS stub and a fake clock, checking both the requests it
 * sends and the events it raises. A test queues the statuses the wallet will answer, calls enviar
 * to post the payment, then calls segundo once per simulated second. The component's callbacks
 * turn what it reports into lines of eventos, which are compared as text. The status queue is
 * shared with the stub's handler, so tests take the mutex to fill it. An empty queue answers
 * "created", which keeps a wait going until it times out.
 */
#include "pix/KvPicpay.h"
#include "platform/Clock.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <deque>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

// The wallet's API: a payment, then the statuses the test lines up (an
// empty entry fails the query with 500), then a cancellation.
class PicPayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& s = api.server();
        s.Post("/ecommerce/public/payments", [](const httplib::Request& req, httplib::Response& res) {
            const auto j = nlohmann::json::parse(req.body);
            // nlohmann::json turns a braced list of string-keyed pairs into an object, so the
            // braces after qrcode give an object with content and base64, not an array.
            res.set_content(nlohmann::json{{"referenceId", j["referenceId"]},
                                           {"paymentUrl", "https://app.picpay.example/checkout/abc"},
                                           {"qrcode", {{"content", "x"}, {"base64", "data:image/png;base64,iVBORw0KGgo="}}}}
                                .dump(),
                            "application/json");
        });
        s.Get(R"(/ecommerce/public/payments/([^/]+)/status)", [this](const httplib::Request& req, httplib::Response& res) {
            // The handler runs on a server thread while the test thread fills the queue, hence the
            // lock.
            std::lock_guard<std::mutex> l(m);
            std::string st = "created";
            if (!statuses.empty()) {
                st = statuses.front();
                statuses.pop_front();
            }
            if (st.empty()) {
                res.status = 500;
                res.set_content("falha interna", "text/plain");
                return;
            }
            res.set_content(nlohmann::json{{"referenceId", std::string(req.matches[1])}, {"status", st}, {"authorizationId", "AUTH-9"}}.dump(),
                            "application/json");
        });
        s.Post(R"(/ecommerce/public/payments/([^/]+)/cancellations)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(nlohmann::json{{"referenceId", std::string(req.matches[1])}, {"cancellationId", "CANC-1"}}.dump(),
                            "application/json");
        });
        api.start();
        pp.URLAPI = api.url();
        pp.Lojista()->PicpayToken = "pp-token";
        pp.Lojista()->SellerToken = "seller-token";
        pp.Comprador()->Nome = "Consumidor";
        pp.OnWaitingPayment = [this](const QString& st, int resta) { eventos.push_back("esperando " + st + " " + QString::number(resta)); };
        pp.OnStatusPayment = [this](const QString& auth, const QString& st) { eventos.push_back("pago " + auth + " " + st); };
        // Twelve characters reach just past "Erro HTTP: " to the first digit of the code, so the
        // rest of the message stays out of the comparison.
        pp.OnErrorPayment = [this](const QString& e) { eventos.push_back("erro " + e.left(12)); };
        pp.OnWaitingTimeout = [this](bool& retry) {
            eventos.push_back("tempo");
            // The old value is tested before the decrement: with retentar at 1 the first time-out
            // asks for a retry and the second, seeing 0, ends the wait.
            retry = retentar-- > 0;
        };
    }
    // One second of the wait: the status is asked and the answer reported.
    void segundo()
    {
        const auto antes = eventos.size();
        clock.advance(1000);
        // A failed ASSERT leaves only this helper; the calling test goes on, so its later checks
        // may fail as well.
        ASSERT_GT(eventos.size(), antes) << "the wait reported nothing";
    }
    void enviar(int tempo)
    {
        pp.SetTempoRetorno(tempo);
        pp.SetReferenceId("42");
        pp.Valor = 12.5;
        pp.Enviar();
    }

    // Declared first, so it is built before pp and destroyed after it.
    kvtest::FakeClock clock;
    kvtest::HttpsStub api;
    TKvPicPay pp;
    std::mutex m;
    std::deque<std::string> statuses;
    QStringList eventos;
    int retentar = 0;
};

} // namespace

TEST_F(PicPayFixture, PaymentSentAndWaitedUntilPaid)
{
    {
        std::lock_guard<std::mutex> l(m);
        statuses = {"created", "PAID"}; // the wallet's case does not matter
    }
    enviar(60);
    EXPECT_EQ(pp.ReferenceId(), "000042");
    const auto envio = api.requests().front();
    EXPECT_EQ(envio.method, "POST");
    EXPECT_EQ(envio.header("x-picpay-token"), "pp-token");
    EXPECT_EQ(envio.header("Content-Type"), "application/json");
    // Compared as raw text, so key order counts and fields left unset must still appear as empty
    // strings.
    EXPECT_EQ(envio.body, R"({"referenceId":"000042","callbackUrl":"","returnUrl":"","productName":"","value":12.5,)"
                          R"("buyer":{"firstName":"Consumidor","lastName":"","document":"","email":"","phone":""}})");
    // The text comes from paymentUrl, not from the "x" in qrcode.content.
    EXPECT_EQ(pp.QRCodeText(), "https://app.picpay.example/checkout/abc");
    QBuffer* png = pp.QRCode();
    // The data URI prefix is gone and the base64 decoded: the buffer starts with the PNG
    // signature.
    EXPECT_TRUE(png->data().startsWith("\x89PNG"));

    segundo();
    segundo();
    EXPECT_EQ(eventos, QStringList({"esperando created 59", "pago AUTH-9 PAID"}));
    EXPECT_EQ(pp.AuthorizationId(), "AUTH-9");
    EXPECT_EQ(api.requests().back().target, "/ecommerce/public/payments/000042/status");
    EXPECT_EQ(api.requests().back().method, "GET");

    EXPECT_TRUE(pp.Cancelar("AUTH-9"));
    EXPECT_EQ(pp.CancellationId(), "CANC-1");
    EXPECT_EQ(api.requests().back().body,
              R"({"picpaytoken":"pp-token","sellertoken":"seller-token","referenceId":"000042","authorizationId":"AUTH-9"})");
}

TEST_F(PicPayFixture, TimeOutRetriedOnceThenCancelled)
{
    // With nothing queued, each query answers "created". Two seconds give 1 left and then the
    // time-out; the retry starts again from 2, so seconds three and four repeat the pair.
    retentar = 1;
    enviar(2);
    for (int i = 0; i < 4; ++i)
        segundo();
    EXPECT_EQ(eventos, QStringList({"esperando created 1", "tempo", "esperando created 1", "tempo"}));
    const size_t consultas = api.requests().size();
    // The wait ended: a further second asks nothing.
    clock.advance(1000);
    EXPECT_EQ(eventos.size(), 4);
    EXPECT_EQ(api.requests().size(), consultas);
    EXPECT_TRUE(pp.Thread()->Pausado());
}

TEST_F(PicPayFixture, FailingPollIsReportedAndEndsTheWait)
{
    {
        std::lock_guard<std::mutex> l(m);
        statuses = {"created", ""};
    }
    enviar(60);
    segundo();
    segundo();
    ASSERT_EQ(eventos.size(), 2);
    EXPECT_EQ(eventos[1], "erro Erro HTTP: 5");
    EXPECT_EQ(pp.Status(), "created"); // the failed query changed nothing
    // The worker serves the next payment.
    eventos.clear();
    {
        std::lock_guard<std::mutex> l(m);
        statuses = {"paid"};
    }
    enviar(60);
    segundo();
    EXPECT_EQ(eventos, QStringList({"pago AUTH-9 paid"}));
}

TEST_F(PicPayFixture, AHandlerLeftOpenDoesNotSeeTheWaitRunUnderIt)
{
    int avisos = 0;
    size_t consultasAntes = 0, consultasDepois = 0;
    pp.OnWaitingPayment = [&](const QString&, int resta) {
        eventos.push_back("esperando " + QString::number(resta));
        if (avisos++ == 0) {
            // A message box left open for five seconds.
            consultasAntes = api.requests().size();
            clock.advance(5000);
            consultasDepois = api.requests().size();
        }
    };
    enviar(60);
    segundo();
    // Five seconds passed inside the handler without a query. The next notice says 58, not 53, so
    // they did not count against the remaining time either.
    EXPECT_EQ(consultasDepois, consultasAntes);
    segundo();
    EXPECT_EQ(eventos, QStringList({"esperando 59", "esperando 58"}));
}

TEST(PicPay, PropertiesAndErrors)
{
    TKvPicPay pp;
    // A numeric id is trimmed and padded to six digits, " 7 " giving 000007; one made of letters
    // is kept as given.
    pp.SetReferenceId("ABC");
    EXPECT_EQ(pp.ReferenceId(), "ABC");
    pp.SetReferenceId(" 7 ");
    EXPECT_EQ(pp.ReferenceId(), "000007");
    pp.SetTempoRetorno(60);
    // Starting from 60 shows that -5 is raised to 1 and not merely ignored.
    pp.SetTempoRetorno(-5);
    EXPECT_EQ(pp.TempoRetorno(), 1);
    EXPECT_THROW(pp.QRCode(), EKvPicpayError);
    pp.Comprador()->SetDocumento("529.982.247-25");
    EXPECT_EQ(pp.Comprador()->Documento(), "529.982.247-25");
    // For 111222333 the weighted sum is 90 and 90 mod 11 is 2, so the first CPF check digit would
    // be 9, not 4. The refused value leaves the earlier one in place.
    EXPECT_ANY_THROW(pp.Comprador()->SetDocumento("111.222.333-44"));
    EXPECT_EQ(pp.Comprador()->Documento(), "529.982.247-25");
    // Input without a single digit clears the document instead of throwing.
    pp.Comprador()->SetDocumento("abc");
    EXPECT_EQ(pp.Comprador()->Documento(), "");
}
