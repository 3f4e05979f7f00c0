// The sale's wallet hooks on both engines: a Pix payment refunded through the
// provider stand-in, PicPay cancellations recorded as PicPay answered, and
// the minute check of pending rows against the wallet-gateway stand-in;
// another station's rows are never read or changed.
#include "support/PspTeste.h"

#include "core/uFuncoes.h"
#include "db/StoreSchema.h"
#include "payment/CarteiraHooks.h"
#include "pix/KvPicpay.h"
#include "platform/HttpTransport.h"
#include "platform/Texto.h"
#include "sim/psp/Cenarios.h"
#include "sim/psp/PspStub.h"
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/HttpsStub.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace {

// Tests write wallet rows with linha, run hooks built from servicos() and read the rows back with
// estado. When forTest gives no store for an engine, db stays null, so a test has to return before
// it touches either; that is what the check at the top of each one is for.
class CarteiraHooksTest : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::FakeClock clock;
    kvtest::TrustedCA trust;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<kv::db::Connection> db;
    // Text first, then title, in the order the hooks raised them. The lambda in servicos() writes
    // here through this, so hooks must not outlive the fixture.
    std::vector<std::pair<QString, QString>> mensagens;

    void SetUp() override
    {
        store = kvtest::TestStore::forTest(GetParam());
        if (!store)
            return;
        db = store->connect();
        kv::storedb::applyStoreSchema(*db);
        // The PicPay tests look for pp-token in the request bodies. Nothing in servicos() carries
        // it, so it can reach PicPay only by way of this row.
        db->execute(S("insert into CONTRIBUINTE (ID, RAZAOSOCIAL, TOKEN_PICPAY) values (1, 'KORVI', 'pp-token')"));
    }
    TServicosCarteiraVenda servicos()
    {
        TServicosCarteiraVenda s;
        // The pointer is borrowed: db keeps ownership and has to outlive the hooks. A call returns
        // a new struct, so a test can set its own factories and gateway address without touching
        // those of another.
        s.loja = db.get();
        s.serial = S("PDV01");
        s.mensagem = [this](const QString& m, const QString& t, int) { mensagens.push_back({m, t}); };
        return s;
    }
    void linha(int coo, const char* serial, const char* nome, const QString& idVenda, const QString& e2e,
               const char* pendente = "", const char* tipoPend = "")
    {
        // A row starts as not cancelled, with a value of 10 and no refund id. IDDEV is left out of
        // the insert and the tests expect it back as an empty string. With the default arguments
        // the row is not pending; "S" with CONSULTA or CANCELAR puts it among those the minute
        // check works on.
        db->execute(S("insert into CF_CARTEIRAS_FPG (COO, SERIAL, NOME_CARTEIRA, ID_VENDA, TIPO_PG, VALOR, ENDTOEND, "
                      "PENDENTE, TIPO_PEND, CANCELADO) values (:c, :s, :n, :i, 'Carteira Digital', 10, :e, :p, :t, 'N')"),
                    {{S("c"), coo}, {S("s"), S(serial)}, {S("n"), S(nome)}, {S("i"), idVenda}, {S("e"), e2e},
                     {S("p"), S(pendente)}, {S("t"), S(tipoPend)}});
    }
    // CANCELADO, IDDEV, PENDENTE, TIPO_PEND of a row.
    QStringList estado(const char* serial, const QString& idVenda)
    {
        const auto r = db->rows(S("select CANCELADO, IDDEV, PENDENTE, TIPO_PEND from CF_CARTEIRAS_FPG where SERIAL = :s "
                                  "and ID_VENDA = :i"),
                                {{S("s"), S(serial)}, {S("i"), idVenda}});
        // A missing row gives an empty list, which matches no four-string expectation, so the
        // comparison fails as it should. Callers that index the result directly need the row to
        // exist.
        if (r.empty())
            return {};
        QStringList l;
        for (int i = 0; i < 4; ++i)
            l << r[0].value(i).toString();
        return l;
    }
};

TEST_P(CarteiraHooksTest, PixPaymentRefundedOnlyOnThisStationsRow)
{
    if (!store)
        return;
    kvsim::PspStub psp(trust.ca().serverCertFile.toStdString(), trust.ca().serverKeyFile.toStdString());
    psp.start();
    TKvPixCD cd;
    auto prov = PspTeste(cd, psp.url());
    prov->epCob().CobSolicitada.Setchave(prov->ChavePIX());
    // The same amount that linha writes in VALOR, so the charge at the provider and the store's
    // row agree.
    prov->epCob().CobSolicitada.valor.original = 10;
    ASSERT_TRUE(prov->epCob().CriarCobrancaImediata());
    const QString txid = prov->epCob().CobGerada.txId();
    const QString e2e = QString::fromStdString(psp.pagar(txid.toStdString()));

    linha(9, "PDV02", "PIX", txid, e2e); // another station's, read first by a plain query
    // Both rows share the sale id and the end-to-end id; only COO and SERIAL tell them apart. A
    // lookup or an update by ID_VENDA alone would reach the row of PDV02, which is why vNCoo is
    // checked to be 10 and not 9.
    linha(10, "PDV01", "PIX", txid, e2e);
    auto s = servicos();
    const QString url = psp.url();
    s.criarPSP = [url](TKvPixCD& c) { return PspTeste(c, url); };
    TCarteiraVendaHooks h(s);
    h.CancelaOperacaoCarteira(txid);

    QString idDev = e2e;
    // The expected refund id is the end-to-end id with each capital E turned into D, not just the
    // leading one: "E12E" would become "D12D".
    idDev.replace(u'E', u'D');
    EXPECT_EQ(h.vNCoo, 10);
    EXPECT_EQ(estado("PDV01", txid), (QStringList{S("S"), idDev, S(""), S("")}));
    EXPECT_EQ(estado("PDV02", txid), (QStringList{S("N"), S(""), S(""), S("")}));
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0].first, S("Devolução do PIX em Processamento Conferir na Conta"));
    // A later PUT overwrites the flag, so the last one sent decides. It must name both the
    // payment's end-to-end id and the refund id that was stored in the row.
    bool pediu = false;
    for (const auto& p : psp.pedidos())
        if (p.method == "PUT")
            pediu = p.target == "/pix/" + e2e.toStdString() + "/devolucao/" + idDev.toStdString();
    EXPECT_TRUE(pediu);

    // Already cancelled: a second refund finds no row to change.
    mensagens.clear();
    TCarteiraVendaHooks h2(s);
    h2.vNCoo = 10;
    h2.vIDVenda = txid;
    // CancelaOperacaoCarteira is bypassed here, so the test fills the fields that
    // RegistrarDevolucao works from. The different refund id would show up in IDDEV if the update
    // touched a row already cancelled.
    h2.vIDDev = S("OUTRO");
    h2.RegistrarDevolucao(stdDEVOLVIDO);
    EXPECT_EQ(estado("PDV01", txid)[1], idDev);
}

TEST_P(CarteiraHooksTest, RefundStatusRecordedAsTheProviderSaid)
{
    if (!store)
        return;
    // A refund in process already counts as cancelled, like a finished one, while the other two
    // statuses leave the row at "N". The message is a separate matter: in process and not carried
    // out are told to the operator, the other two are silent.
    struct Caso {
        TKvPIXStatusDevolucao status;
        const char* cancelado;
        const char* mensagem;
    } casos[] = {{stdEM_PROCESSAMENTO, "S", "Devolução do PIX em Processamento Conferir na Conta"},
                 {stdDEVOLVIDO, "S", ""},
                 {stdNAO_REALIZADO, "N", "Devolução do PIX não Realizada, Favor Fazer o Estorno Manual"},
                 {stdNENHUM, "N", ""}};
    int coo = 1;
    for (const Caso& c : casos) {
        const QString id = S("V%1").arg(coo);
        linha(coo, "PDV01", "PIX", id, S("E1"));
        mensagens.clear();
        TCarteiraVendaHooks h(servicos());
        // The increment comes last, after the id and the row have used the number, so the three
        // agree: the first case is COO 1 with "V1", the second COO 2 with "V2".
        h.vNCoo = coo++;
        h.vIDVenda = id;
        h.vIDDev = S("D1");
        h.RegistrarDevolucao(c.status);
        EXPECT_EQ(estado("PDV01", id)[0], S(c.cancelado)) << c.status;
        EXPECT_EQ(mensagens.empty() ? QString() : mensagens[0].first, S(c.mensagem));
    }
}

TEST_P(CarteiraHooksTest, PicPayCancellationRecordedAsPicPayAnswered)
{
    if (!store)
        return;
    // What counts as cancelled is a cancellationId in the answer, not the 200. P2 and P3 get a 200
    // without one, so their rows stay "N" and the operator is warned. P4 is refused with 422,
    // which comes out as an exception and no message.
    struct Caso {
        const char* id;
        int status;
        const char* corpo;
        const char* cancelado;
        const char* idDev;
        bool aviso, erro;
    } casos[] = {{"P1", 200, R"({"referenceId":"P1","cancellationId":"CANC-1"})", "S", "CANC-1", false, false},
                 {"P2", 200, R"({"referenceId":"P2"})", "N", "", true, false},
                 {"P3", 200, "", "N", "", true, false},
                 {"P4", 422, R"({"message":"Pagamento não pode ser cancelado"})", "N", "", false, true}};
    kvtest::HttpsStub picpay;
    for (const Caso& c : casos)
        picpay.answer(std::string("/ecommerce/public/payments/") + c.id + "/cancellations", c.status, c.corpo,
                      "application/json");
    picpay.start();
    auto s = servicos();
    const QString url = picpay.url();
    // The factory hands out a new client per call, pointed at the stub. It sets no token, so the
    // hook has to supply it from the store.
    s.criarPicPay = [url] {
        auto p = std::make_unique<TKvPicPay>();
        p->URLAPI = url;
        return p;
    };
    int coo = 20;
    for (const Caso& c : casos) {
        linha(coo++, "PDV01", "PICPAY", S(c.id), S("AUTH-") + S(c.id));
        mensagens.clear();
        // New hooks for each case, so that ids left in the fields by one cancellation cannot pass
        // for the result of the next.
        TCarteiraVendaHooks h(s);
        bool erro = false;
        try {
            h.CancelaOperacaoCarteira(S(c.id));
        } catch (const std::exception&) {
            erro = true;
        }
        EXPECT_EQ(erro, c.erro) << c.id;
        EXPECT_EQ(estado("PDV01", S(c.id)).mid(0, 2), (QStringList{S(c.cancelado), S(c.idDev)})) << c.id;
        EXPECT_EQ(!mensagens.empty(), c.aviso) << c.id;
    }
    // The cancellation named the authorization and the store's token.
    const auto r = picpay.requests();
    // front() on an empty list is undefined, hence the assertion. The cases ran in order, so the
    // first request is P1's.
    ASSERT_FALSE(r.empty());
    EXPECT_NE(r.front().body.find("\"authorizationId\":\"AUTH-P1\""), std::string::npos);
    EXPECT_NE(r.front().body.find("pp-token"), std::string::npos);
}

// PicPay rows left to cancel are worked through in one minute tick, each
// cancellation carrying the store's token.
TEST_P(CarteiraHooksTest, PendingPicPayCancellationsInOneTick)
{
    if (!store)
        return;
    kvtest::HttpsStub picpay;
    for (const char* id : {"Q1", "Q2", "Q3"})
        picpay.answer(std::string("/ecommerce/public/payments/") + id + "/cancellations", 200,
                      std::string(R"({"referenceId":")") + id + R"(","cancellationId":"CANC-)" + id + "\"}",
                      "application/json");
    picpay.start();
    auto s = servicos();
    const QString url = picpay.url();
    s.criarPicPay = [url] {
        auto p = std::make_unique<TKvPicPay>();
        p->URLAPI = url;
        return p;
    };
    int coo = 40;
    for (const char* id : {"Q1", "Q2", "Q3"})
        linha(coo++, "PDV01", "PICPAY", S(id), S("AUTH-") + S(id), "S", "CANCELAR");
    TCarteiraVendaHooks h(s);
    h.ConsultarCarteira();

    const auto r = picpay.requests();
    // Exactly three: no row skipped and none sent twice. The loop below then checks that the token
    // goes out with each request, not just with the first.
    ASSERT_EQ(r.size(), 3u);
    for (const auto& q : r)
        EXPECT_NE(q.body.find("pp-token"), std::string::npos) << q.body;
    for (const char* id : {"Q1", "Q2", "Q3"})
        EXPECT_EQ(estado("PDV01", S(id)).mid(0, 2), (QStringList{S("S"), S("CANC-") + S(id)})) << id;
}

// The minute check of pending rows against the wallet gateway.
TEST_P(CarteiraHooksTest, PendingRowsFollowTheGatewaysStatus)
{
    if (!store)
        return;
    kvsim::ShipayStub gw(trust.ca().serverCertFile, trust.ca().serverKeyFile);
    gw.start();
    // A token and orders as a station would have made them.
    auto post = [&gw](const char* caminho, const QByteArray& corpo, const QString& token = {}) {
        kv::HttpRequest r;
        r.method = "POST";
        r.url = gw.url(S(caminho));
        r.headers = {{"Content-Type", "application/json"}};
        if (!token.isEmpty())
            r.headers.append(kv::HttpHeader{"Authorization", ("Bearer " + token).toUtf8()});
        r.body = corpo;
        kv::HttpOptions o;
        o.timeoutMs = 5000;
        // A body that is not a JSON object gives an empty object, and value() on that an empty
        // string. A failed login therefore stops at the token assertion instead of sending orders
        // without authorization.
        return QJsonDocument::fromJson(kv::httpPerform(r, o).body).object();
    };
    const QString token = post("/pdvauth", R"({"access_key":"ak","secret_key":"sk","client_id":"kv-client"})")
                              .value(S("access_token"))
                              .toString();
    ASSERT_FALSE(token.isEmpty());
    auto ordem = [&] { return post("/order", R"({"order_ref":"1","total":10,"wallet":"pix"})", token).value(S("order_id")).toString(); };
    const QString aprovada = ordem(), pendente = ordem(), cancelada = ordem(), aCancelar = ordem(), alheia = ordem();
    gw.pagar(aprovada.toStdString());
    {
        // The order is cancelled at the gateway before the store has a row for it. Row 3, inserted
        // afterwards, is thus still waiting while the gateway already says cancelled.
        TServicosCarteiraVenda s0 = servicos();
        s0.cfg.chaveShipay = S("kv-client");
        s0.urlGateway = gw.url();
        s0.tokenGateway = [token] { return token; };
        TCarteiraVendaHooks(s0).CancelaOperacaoCarteira(cancelada);
    }
    linha(1, "PDV01", "pix", aprovada, {}, "S", "CONSULTA");
    linha(2, "PDV01", "pix", pendente, {}, "S", "CONSULTA");
    linha(3, "PDV01", "pix", cancelada, {}, "S", "CONSULTA");
    // The gateway never issued this id. Having no status to go by, the check must leave the row
    // pending rather than close it.
    linha(4, "PDV01", "pix", S("nao-existe"), {}, "S", "CONSULTA");
    linha(5, "PDV01", "pix", aCancelar, {}, "S", "CANCELAR");
    linha(6, "PDV02", "pix", alheia, {}, "S", "CANCELAR");

    auto s = servicos();
    s.cfg.chaveShipay = S("kv-client");
    s.urlGateway = gw.url();
    s.tokenGateway = [token] { return token; };
    // Captured by reference, so changing the variable changes what the existing hooks see on their
    // next check.
    bool internet = false;
    s.internet = [&internet] { return internet; };
    TCarteiraVendaHooks h(s);
    // The login, the orders and the first cancellation are already in the stub's list, so the test
    // compares against this count and not against zero.
    const size_t antes = gw.requests().size();
    h.ConsultarCarteira();
    EXPECT_EQ(gw.requests().size(), antes); // no connection: nothing this time

    internet = true;
    h.ConsultarCarteira();
    // An approved order stops being pending and stays uncancelled; an open one keeps waiting; a
    // cancelled one is marked "S". The row with CANCELAR moves to CONSULTA only: sending the
    // cancellation does not mark it, a later check that finds the order cancelled does.
    EXPECT_EQ(estado("PDV01", aprovada), (QStringList{S("N"), S(""), S(""), S("")}));
    EXPECT_EQ(estado("PDV01", pendente), (QStringList{S("N"), S(""), S("S"), S("CONSULTA")}));
    EXPECT_EQ(estado("PDV01", cancelada), (QStringList{S("S"), S(""), S(""), S("")}));
    EXPECT_EQ(estado("PDV01", S("nao-existe")), (QStringList{S("N"), S(""), S("S"), S("CONSULTA")}));
    EXPECT_EQ(estado("PDV01", aCancelar), (QStringList{S("N"), S(""), S("S"), S("CONSULTA")}));
    EXPECT_EQ(estado("PDV02", alheia), (QStringList{S("N"), S(""), S("S"), S("CANCELAR")}));
    // Creating the order posted to /order without its id in the path, so the setup does not trip
    // this search.
    for (const auto& r : gw.requests())
        EXPECT_EQ(r.path.find(alheia.toStdString()), std::string::npos) << "another station's order was sent";

    // The cancellation sent, the next minute finds the order cancelled.
    h.ConsultarCarteira();
    EXPECT_EQ(estado("PDV01", aCancelar), (QStringList{S("S"), S(""), S(""), S("")}));
}

TEST_P(CarteiraHooksTest, GatewayWithoutTlsNeverGetsTheToken)
{
    if (!store)
        return;
    // This stub speaks plain HTTP and has "approved" ready. Had the hook asked, the request would
    // be in the list and the row could have left its pending state, so both are checked.
    kvsim::HttpStub claro;
    claro.answer("/order/X1", 200, R"({"status":"approved"})", "application/json");
    claro.start();
    linha(1, "PDV01", "pix", S("X1"), {}, "S", "CONSULTA");
    auto s = servicos();
    s.urlGateway = claro.url();
    s.tokenGateway = [] { return S("segredo"); };
    TCarteiraVendaHooks h(s);
    h.ConsultarCarteira();
    EXPECT_TRUE(claro.requests().empty());
    EXPECT_EQ(estado("PDV01", S("X1")), (QStringList{S("N"), S(""), S("S"), S("CONSULTA")}));
}

KV_INSTANTIATE_STORE_TEST(CarteiraHooksTest);

} // namespace
