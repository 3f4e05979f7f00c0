/*
 * Runs the Shipay provider against a local HTTPS stub that records requests, with a fake clock for
 * token expiry. A charge is filled in through the generic Pix endpoint objects, goes out as a
 * Shipay order, and the answer is read back as Pix objects; the tests check both ends. An order
 * has to be created first, because OrderCreated supplies the id that the later polls, refunds and
 * cancellations use. The last test needs no server and checks how the Shipay schemas read and
 * write their JSON.
 */
#include "pix/KvJSON.h"
#include "pix/KvPIXPSPShipay.h"
#include "sim/psp/Cenarios.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// GoogleTest builds a new fixture for each test, so the token, the remembered wallet and the
// recorded requests start afresh.
class ShipayFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stub = std::make_unique<kvsim::ShipayStub>(trust.ca().serverCertFile, trust.ca().serverKeyFile);
        stub->start();
        cd.Recebedor.SetNome("Loja Korvi");
        cd.Recebedor.SetCidade("Brasilia");
        // The log goes to the temporary directory, where the first test reads it back to look for
        // secrets.
        cd.ArqLOG = dir.filePath("pix.log");
        cd.NivelLog = 4;
        shp.SetURLSandBox(stub->url());
        shp.SetClientID("kv-client");
        shp.SetSecretKey("sk");
        shp.AccessKey = "ak";
        shp.SetKvPixCD(&cd);
    }
    // The wallet screen's charge: amount, order reference, optional items.
    bool criar(double valor, const QString& ref = "240301120000", const QString& item = {})
    {
        auto& c = shp.epCob().CobSolicitada;
        // The request object is reused between calls, so without Clear the entries of an earlier
        // charge would go out again with the next one.
        c.Clear();
        c.calendario.expiracao = 600;
        c.valor.original = valor;
        c.devedor.Setnome("Ana");
        c.devedor.Setcpf("529.982.247-25");
        // An empty reference adds no entry at all, which is how the refusal test leaves order_ref
        // out.
        if (!ref.isEmpty()) {
            auto* i = c.infoAdicionais().New();
            i->Setnome("order_ref");
            i->Setvalor(ref);
        }
        if (!item.isEmpty()) {
            auto* i = c.infoAdicionais().New();
            i->Setnome("item_1");
            i->Setvalor(item);
        }
        return shp.epCob().CriarCobrancaImediata();
    }
    // Returns copies of the recorded requests whose path begins with the given text. It is a
    // prefix match: "/order" also takes in "/orderv" and "/orders/list", so counts are best taken
    // before such calls.
    std::vector<kvsim::RecordedRequest> pedidos(const std::string& path) const
    {
        std::vector<kvsim::RecordedRequest> r;
        for (const auto& q : stub->requests())
            if (q.path.rfind(path, 0) == 0)
                r.push_back(q);
        return r;
    }

    // Members are destroyed in reverse order, so the order here matters: shp goes before cd, to
    // which it was given a pointer, and the stub goes before trust, whose certificate files it was
    // started with.
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvsim::ShipayStub> stub;
    QTemporaryDir dir;
    TKvPixCD cd;
    TKvPSPShipay shp;
};

} // namespace

TEST_F(ShipayFixture, ChargeBecomesAnOrderAndBack)
{
    ASSERT_TRUE(criar(25)) << shp.epCob().Problema.AsJSON().toStdString();
    const auto auth = pedidos("/pdvauth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].body, R"({"access_key":"ak","secret_key":"sk","client_id":"kv-client"})");
    EXPECT_EQ(auth[0].header("Content-Type"), "application/json");
    ASSERT_EQ(pedidos("/v1/wallets").size(), 1u); // no wallet in the charge: the account's, pix preferred
    const auto order = pedidos("/order");
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].method, "POST");
    EXPECT_EQ(order[0].target, "/order");
    EXPECT_EQ(order[0].header("Authorization"), "Bearer shp-1");
    // Both sides are parsed, so 25 and 25.0 are equal and member order does not matter. With no
    // item in the charge, one default item of quantity 1 carries the full 25, and "-kv" is added
    // to the reference.
    EXPECT_EQ(nlohmann::json::parse(order[0].body), nlohmann::json::parse(
        R"({"buyer":{"cpf_cnpj":"52998224725","name":"Ana"},
            "items":[{"ean":"2000010000005","item_title":"Item Vendido","quantity":1,"sku":"00001","unit_price":25}],
            "order_ref":"240301120000-kv","total":25,"wallet":"pix"})"));

    const auto& g = shp.epCob().CobGerada;
    const QString id = shp.OrderCreated.order_id;
    // A txid may hold no dashes, so the order id loses them here. remove changes its text in
    // place, hence the copy of the const id.
    EXPECT_EQ(g.txId(), QString(id).remove('-'));
    EXPECT_EQ(g.status, stcATIVA);
    // The charge asked for 600 seconds, but the order sent above has no member for it; the result
    // reports 3600.
    EXPECT_EQ(g.calendario.expiracao, 3600);
    EXPECT_EQ(g.loc.location, "pix.example.com/qr/v2/" + id);
    EXPECT_EQ(g.devedor.cpf(), "52998224725");
    EXPECT_EQ(g.valor.original, 25);
    EXPECT_EQ(g.infoAdicionais().Find("order_ref")->valor(), "240301120000-kv");
    EXPECT_EQ(cd.GerarQRCodeDinamico(g.loc.location).contains(id), true);

    // Polled by its txid: the order id with its dashes back.
    stub->pagar(id.toStdString());
    ASSERT_TRUE(shp.epCob().ConsultarCobrancaImediata(g.txId()));
    EXPECT_EQ(stub->last().target, "/order/" + id.toStdString());
    const auto& c = shp.epCob().CobCompleta;
    EXPECT_EQ(c.status, stcCONCLUIDA);
    ASSERT_EQ(c.pix.Count(), 1);
    EXPECT_EQ(c.pix[0]->endToEndId(), "E9999999920240301120000abcdefghi");
    EXPECT_EQ(c.pix[0]->valor, 25);

    // Refund: a DELETE of the order's refund with the amount.
    shp.epPix().DevolucaoSolicitada.valor = 5;
    // The refund is addressed by the order id alone: "D1" appears neither in the target nor in the
    // body.
    ASSERT_TRUE(shp.epPix().SolicitarDevolucaoPix(id, "D1")) << shp.epPix().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub->last().method, "DELETE");
    EXPECT_EQ(stub->last().target, "/order/" + id.toStdString() + "/refund");
    EXPECT_EQ(stub->last().body, R"({"amount":5.0})");
    EXPECT_EQ(shp.epPix().Devolucao.status, stdDEVOLVIDO);
    EXPECT_EQ(shp.epPix().Devolucao.motivo(), "Estorno de 5.0");

    // Unknown order: the gateway's code and message in the problem.
    EXPECT_FALSE(shp.epCob().ConsultarCobrancaImediata("00000000000000000000000000000000"));
    // Through the Pix endpoints a refusal comes back as false plus a filled Problema; the
    // provider's own operations in the last fixture test throw instead.
    EXPECT_EQ(shp.epCob().Problema.status, 404);
    EXPECT_EQ(shp.epCob().Problema.detail, "Pedido não encontrado");
    // One token has served the order, the polls and the refund.
    EXPECT_EQ(stub->tokensEmitidos(), 1);

    QFile f(cd.ArqLOG);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    // Shows that the log really holds the traffic, without which the search for secrets below
    // would pass on an empty file.
    EXPECT_TRUE(log.contains("Parametro(Path) alterado"));
    // The secret key is searched for with its quotes, so that the letters sk inside some other
    // word do not count.
    for (const char* segredo : {"\"sk\"", "shp-1", "ref-1"})
        EXPECT_FALSE(log.contains(segredo)) << segredo;
}

TEST_F(ShipayFixture, CancelDueDateOrderListsAndRenewal)
{
    ASSERT_TRUE(criar(10));
    const QString id = shp.OrderCreated.order_id;
    const QString txid = shp.epCob().CobGerada.txId();

    // A due-date order answers 400 on /order and is asked again on /orderv.
    stub->comVencimento.insert(id.toStdString());
    ASSERT_TRUE(shp.epCob().ConsultarCobrancaImediata(txid)) << shp.epCob().Problema.AsJSON().toStdString();
    EXPECT_EQ(stub->last().target, "/orderv/" + id.toStdString());
    EXPECT_EQ(stub->last().header("Authorization"), "Bearer shp-1");
    EXPECT_EQ(shp.epCob().CobCompleta.status, stcATIVA);

    // Cancelled by the receiver: a DELETE of the order without a body.
    shp.epCob().CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    // The status set on CobRevisada just before is what turns this revision into a cancellation.
    ASSERT_TRUE(shp.epCob().RevisarCobrancaImediata(txid));
    EXPECT_EQ(stub->last().method, "DELETE");
    EXPECT_EQ(stub->last().target, "/order/" + id.toStdString());
    EXPECT_EQ(stub->last().body, "");
    // Asked for as a removal by the receiver, the charge comes back as removed by the provider, so
    // callers should not compare the two for equality.
    EXPECT_EQ(shp.epCob().CobGerada.status, stcREMOVIDA_PELO_PSP);

    // A list that claims more orders than it carries.
    stub->listaExagerada = true;
    const QDateTime ini(QDate(2024, 3, 1), QTime(0, 0), Qt::UTC);
    // 2 and 50 become offset and limit. The false and stcNENHUM leave no trace in the query, and
    // the colons of the times are sent as %3A.
    ASSERT_TRUE(shp.epCob().ConsultarCobrancas(ini, ini.addDays(1), {}, false, stcNENHUM, 2, 50));
    EXPECT_EQ(stub->last().target, "/orders/list?start_date=2024-03-01T00%3A00%3A00&end_date=2024-03-02T00%3A00%3A00&offset=2&limit=50");
    // The count follows the entries that arrived, not the total the answer claims.
    EXPECT_EQ(shp.epCob().CobsConsultadas.cobs.Count(), 1);
    ASSERT_TRUE(shp.epPix().ConsultarPixRecebidos(ini, ini.addDays(1)));
    EXPECT_EQ(shp.epPix().PixConsultados.pix.Count(), 1);
    EXPECT_EQ(shp.epPix().PixConsultados.pix[0]->infoPagador(), "Ana");

    // The token lasts four hours; then the refresh token renews it.
    clock.setNow(clock.now().addSecs(4 * 3600));
    // The clock has moved on 4 × 3600 = 14400 seconds, so this call first renews: the refresh goes
    // out with ref-1, and the order request with the new shp-2.
    shp.GetOrderVInfo(id);
    EXPECT_EQ(pedidos("/refresh-token").size(), 1u);
    EXPECT_EQ(pedidos("/refresh-token")[0].header("Authorization"), "Bearer ref-1");
    EXPECT_EQ(stub->last().header("Authorization"), "Bearer shp-2");
    EXPECT_EQ(shp.OrderInfo.status, spsCancelled);
}

TEST_F(ShipayFixture, OwnOperationsAndRefusals)
{
    // No order reference: refused before anything goes out.
    try {
        criar(10, "");
        ADD_FAILURE();
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "\"order_ref\" ou \"txid\" não informado");
    }
    // The prefix match makes this cover the other order paths as well.
    EXPECT_TRUE(pedidos("/order").empty());
    // A reference that already says -KV goes as it is; the screen's JSON item
    // line gives one empty item, so no default item is added.
    ASSERT_TRUE(criar(10, "PED-KV-1", R"({"ean":"789","qtd":2})"));
    const auto corpo = nlohmann::json::parse(stub->last().body);
    EXPECT_EQ(corpo["order_ref"], "PED-KV-1");
    // The size is asserted because the next line reads the first item.
    ASSERT_EQ(corpo["items"].size(), 1u);
    EXPECT_EQ(corpo["items"][0], nlohmann::json::parse(R"({"ean":"","item_title":"","quantity":1,"sku":"","unit_price":0})"));
    EXPECT_EQ(pedidos("/v1/wallets").size(), 1u);
    ASSERT_TRUE(criar(10, "X"));
    EXPECT_EQ(pedidos("/v1/wallets").size(), 1u); // kept from the first order

    const QString id = shp.OrderCreated.order_id;
    EXPECT_TRUE(shp.DeleteOrder(id));
    EXPECT_EQ(stub->last().method, "DELETE");
    // A blank id and a zero amount are refused with an exception, not passed on as an ordinary
    // refund or deletion.
    EXPECT_THROW(shp.DeleteOrder(" "), EKvPixException);
    EXPECT_THROW(shp.RefundOrder(id, 0), EKvPixException);
    try {
        shp.GetOrderInfo("nao-existe");
        ADD_FAILURE();
    } catch (const EKvPixHttpException& e) {
        // Just the start is compared, since the address of the stub follows.
        EXPECT_TRUE(e.Message().startsWith("Erro HTTP: 404, Metodo: GET, URL: "));
    }
    // The exception carries the HTTP side; the gateway's own code and message are left in
    // OrderError for the caller to read afterwards.
    EXPECT_EQ(shp.OrderError.code, 404);
    EXPECT_EQ(shp.OrderError.message, "Pedido não encontrado");
    shp.GetOrdersList(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), {}, 0, 10);
    // The invalid end date and the zero offset are left out of the query, while the limit stays.
    EXPECT_EQ(stub->last().target, "/orders/list?start_date=2024-03-01T00%3A00%3A00&limit=10");
    EXPECT_GE(shp.OrderList.data.Count(), 2);
}

TEST(ShipaySchemas, WireForms)
{
    TShipayOrderInfo info;
    info.SetAsJSON(R"({"order_id":"a","status":"Approved ","balance":1050,"message":"m"})");
    // The balance travels in cents: 1050 is read as 10.50 and must be written as 1050 again. The
    // status is matched without regard to case or the trailing blank.
    EXPECT_DOUBLE_EQ(info.balance, 10.5);
    EXPECT_EQ(info.status, spsApproved);
    EXPECT_TRUE(info.AsJSON().contains(R"("balance":1050)"));
    info.Clear();
    EXPECT_TRUE(info.IsEmpty());
    // A message alone is enough to make the object count as filled.
    info.message = "m";
    EXPECT_FALSE(info.IsEmpty());
    // An unknown status maps to spsNone without an exception, so callers have to expect that
    // value.
    EXPECT_EQ(StringToShipayOrderStatus("paid"), spsNone);

    TShipayBuyer b;
    b.Setcpf_cnpj("529.982.247-25");
    EXPECT_EQ(b.cpf_cnpj(), "52998224725");
    // As with the Pix payer, a number with wrong check digits throws and the earlier one stays.
    EXPECT_THROW(b.Setcpf_cnpj("111.222.333-44"), EKvPixException);
    EXPECT_EQ(b.cpf_cnpj(), "52998224725");
    TShipayOrder o;
    o.Setwallet(" PIX ");
    // Blanks and capitals are removed on setting, which gives the form the order body uses, "pix".
    EXPECT_EQ(o.wallet(), "pix");

    TShipayAmountDetails d;
    d.discount.modalidade = pdmValorDiaCorrido;
    d.discount.valorPerc = 1.5;
    // Here the value is a JSON number, 1.5, unlike the Pix schemas, which write such amounts as
    // text with two decimals.
    EXPECT_EQ(d.AsJSON(), R"({"amount_details":{"discount":{"modality":3,"value":1.5}}})");
    // Clearing first drops the per-day value before the object is used for a fixed-date discount.
    d.discount.Clear();
    d.discount.modalidade = pdmValorFixo;
    auto* e = d.discount.NovaData();
    e->data = QDate(2024, 5, 10);
    // The entry has a date but no value, and the unset value is left out rather than written as 0.
    EXPECT_EQ(d.AsJSON(), R"({"amount_details":{"discount":{"modality":1,"fixed_date":[{"date":"2024-05-10"}]}}})");
}
