/*
 * Plays two kinds of payment provider over HTTP: a Pix charge API shaped by a CenarioPix, and an
 * order gateway. In both, a token route issues numbered tokens and the other routes check the
 * bearer token before they do anything else. Charges and orders then live in maps that later
 * requests read and change, so a test can create, query, revise or cancel in sequence. The mutex
 * m_ guards tokens and maps; the token check locks it itself, so a handler must run the check
 * before taking the lock.
 */
#include "sim/psp/Cenarios.h"

#include <httplib.h>

namespace kvsim {

// Filters by exact path, so requests that were refused with 401 or 404 still show up here.
std::vector<RecordedRequest> CenarioStub::chamadas() const
{
    std::vector<RecordedRequest> r;
    for (const auto& q : requests())
        if (q.path != c_.tokenPath)
            r.push_back(q);
    return r;
}

// Gives the first token request, not the latest, and an empty record when no token was asked for.
RecordedRequest CenarioStub::pedidoToken() const
{
    for (const auto& q : requests())
        if (q.path == c_.tokenPath)
            return q;
    return {};
}

// For "Bearer tok-1" the text after the seventh character, "tok-1", must be in tokens_. On failure
// the 401 answer is already written, so callers just return. Takes m_, which is not recursive:
// calling this with the lock held would deadlock.
bool CenarioStub::autorizado(const httplib::Request& req, httplib::Response& res)
{
    const std::string auth = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> l(m_);
    if (auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7)))
        return true;
    res.status = 401;
    res.set_content(R"({"title":"Não Autorizado","status":401,"detail":"Token inválido."})", "application/json");
    return false;
}

// Takes no lock, which is why handlers may call it while they hold m_. A formaErro that is neither
// "bb" nor "mensagem" falls through to the API's own problem body.
void CenarioStub::erro(httplib::Response& res, int status, const std::string& detalhe)
{
    J body;
    if (c_.formaErro == "bb")
        body = {
            {"erros", J::array({{{"codigo", "X1"}, {"versao", "1"}, {"mensagem", detalhe}, {"ocorrencia", "OC-7"}}})}};
    else if (c_.formaErro == "mensagem")
        body = {{"statusCode", status}, {"error", "Not Found"}, {"message", detalhe}};
    else
        body = {{"type", "https://pix.example.com/error"},
                {"title", "Não encontrado"},
                {"status", status},
                {"detail", detalhe}};
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// Builds the charge from the request and stores nothing; the caller does that. The same location
// text goes into loc, location and the BR Code, so a client that compares them finds them equal.
// The request must be a JSON object, because value() throws on other types.
CenarioStub::J CenarioStub::cob(const std::string& txid, const J& pedido)
{
    J c = J::object();
    c["calendario"] = {{"criacao", "2024-01-01T12:00:00.000Z"},
                       {"expiracao", pedido.value("calendario", J::object()).value("expiracao", 3600)}};
    c["txid"] = txid;
    c["revisao"] = 0;
    c["loc"] = {{"id", 7}, {"location", "pix.example.com/qr/v2/" + txid}, {"tipoCob", "cob"}};
    c["location"] = "pix.example.com/qr/v2/" + txid;
    c["status"] = "ATIVA";
    // An amount is echoed only when sent, so a request without one gives a charge with no valor
    // member at all.
    if (pedido.contains("valor"))
        c["valor"] = pedido["valor"];
    c["chave"] = pedido.value("chave", "");
    // The member name comes from the scenario, since providers differ in what they call the
    // copy-and-paste code.
    c[c_.campoCopiaECola] = brcodeDinamico("pix.example.com/qr/v2/" + txid);
    return c;
}

void CenarioStub::rotas()
{
    auto& s = server();
    // The request is not examined: every POST here gets a new token. The token is registered even
    // when tokenStatus is an error code.
    s.Post(escapeRegex(c_.tokenPath), [this](const httplib::Request&, httplib::Response& res) {
        const std::string tok = "tok-" + std::to_string(++emitidos_);
        {
            std::lock_guard<std::mutex> l(m_);
            tokens_.insert(tok);
        }
        J body = {{"access_token", tok}, {"token_type", "Bearer"}, {"expires_in", 3600}};
        // Extras go in last, so a scenario can replace a standard member as well as add one: an
        // expires_in of 60 here overrides the 3600.
        for (auto& [k, v] : c_.tokenExtra.items())
            body[k] = v;
        res.status = c_.tokenStatus;
        res.set_content(body.dump(), "application/json");
    });
    const std::string p = escapeRegex(c_.apiPrefix);
    // Shared by the POST and PUT routes, which differ only in where the txid comes from. Charges
    // created through "/cobv" land in the same map as the others.
    auto criar = [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J pedido = J::parse(req.body, nullptr, false);
        // The POST pattern has no capture group, so matches holds just the whole path and txid
        // stays empty. A PUT to the charge path with nothing after the slash also ends up empty.
        std::string txid = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
        if (txid.empty())
            txid = "KVCEN" + std::string(27, '0');
        std::lock_guard<std::mutex> l(m_);
        // A body that does not parse counts as an empty object and still creates a charge, with
        // the default expiry of 3600 and no amount. An existing charge with this txid is
        // overwritten.
        cobs_[txid] = cob(txid, pedido.is_discarded() ? J::object() : pedido);
        res.status = c_.criadoStatus;
        res.set_content(cobs_[txid].dump(), "application/json");
    };
    s.Post(p + escapeRegex(c_.cobPath) + "/?", criar);
    s.Put(p + escapeRegex(c_.cobPath) + "/([^/]*)", criar);
    s.Put(p + "/cobv/([^/]+)", criar);
    auto consultar = [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = cobs_.find(std::string(req.matches[1]));
        if (it == cobs_.end())
            return erro(res, 404, "Cobrança não encontrada.");
        res.status = 200;
        res.set_content(it->second.dump(), "application/json");
    };
    // Queries use "/cob" whatever cobPath says; a provider that creates on another path is still
    // read here.
    s.Get(p + "/cob/([^/]+)", consultar);
    s.Patch((c_.apiPrefixRevisao.empty() ? p : escapeRegex(c_.apiPrefixRevisao)) + "/cob/([^/]+)",
            [this](const httplib::Request& req, httplib::Response& res) {
                if (!autorizado(req, res))
                    return;
                const J pedido = J::parse(req.body, nullptr, false);
                std::lock_guard<std::mutex> l(m_);
                auto it = cobs_.find(std::string(req.matches[1]));
                // An unreadable body gets the same 404 as an unknown charge.
                if (it == cobs_.end() || pedido.is_discarded())
                    return erro(res, 404, "Cobrança não encontrada.");
                // The merge is shallow: a sent valor object replaces the stored one whole, and
                // members not sent keep their values.
                for (auto& [k, v] : pedido.items())
                    it->second[k] = v;
                res.status = c_.revisadoStatus;
                res.set_content(it->second.dump(), "application/json");
            });
    // Refunds keep no state: the payment id in the path is not looked up, and the refund id and
    // amount are echoed back, with "0.00" when the body has no valor or does not parse.
    s.Put(p + "/pix/([^/]+)/devolucao/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J pedido = J::parse(req.body, nullptr, false);
        J dev = {{"id", std::string(req.matches[2])},
                 {"rtrId", "D12345678202401011200abcde12345"},
                 {"valor", pedido.is_discarded() ? J("0.00") : pedido.value("valor", J("0.00"))},
                 {"horario", {{"solicitacao", "2024-01-01T12:05:00.000Z"}}},
                 {"status", "EM_PROCESSAMENTO"}};
        res.status = c_.devolucaoStatus;
        res.set_content(dev.dump(), "application/json");
    });
}

// Called from the test, not over HTTP, hence the lock. The id should come from an earlier "/order"
// answer, because operator[] creates a bare order for an unknown one. The paid amount is copied
// from the order's total.
void ShipayStub::pagar(const std::string& id)
{
    std::lock_guard<std::mutex> l(m_);
    orders_[id]["status"] = "approved";
    orders_[id]["wallet_payment_id"] = "E9999999920240301120000abcdefghi";
    orders_[id]["paid_amount"] = orders_[id]["total_order"];
    orders_[id]["payment_date"] = "2024-03-01T12:05:00.000Z";
}

bool ShipayStub::autorizado(const httplib::Request& req, httplib::Response& res)
{
    const std::string auth = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> l(m_);
    if (auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7)))
        return true;
    erro(res, 401, "Token inválido");
    return false;
}

void ShipayStub::erro(httplib::Response& res, int status, const std::string& msg)
{
    res.status = status;
    res.set_content(J{{"code", status}, {"message", msg}}.dump(), "application/json");
}

// Access and refresh tokens share a number, so the third call gives "shp-3" and "ref-3". Only the
// access token is stored. Earlier ones are not removed and keep working after a refresh.
void ShipayStub::token(httplib::Response& res)
{
    const int n = ++emitidos_;
    const std::string tok = "shp-" + std::to_string(n);
    {
        std::lock_guard<std::mutex> l(m_);
        tokens_.insert(tok);
    }
    res.set_content(J{{"access_token", tok}, {"refresh_token", "ref-" + std::to_string(n)}}.dump(), "application/json");
}

void ShipayStub::rotas()
{
    auto& s = server();
    s.Post("/pdvauth", [this](const httplib::Request& req, httplib::Response& res) {
        const J j = J::parse(req.body, nullptr, false);
        if (j.is_discarded() || j.value("access_key", "") != accessKey || j.value("secret_key", "") != secretKey
            || j.value("client_id", "") != clientId)
            return erro(res, 401, "Credenciais inválidas");
        token(res);
    });
    s.Post("/refresh-token", [this](const httplib::Request& req, httplib::Response& res) {
        // Only the "ref-" prefix is compared; the number after it is not looked up.
        if (req.get_header_value("Authorization").rfind("Bearer ref-", 0) != 0)
            return erro(res, 401, "Refresh inválido");
        token(res);
    });
    s.Get("/v1/wallets", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        res.set_content(J::array({{{"Active", true}, {"wallet", "picpay"}},
                                  {{"Active", true}, {"wallet", "pix"}, {"pix_psp", "Banco X"}}})
                            .dump(),
                        "application/json");
    });
    s.Post("/order", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        if (p.is_discarded() || !p.contains("order_ref"))
            return erro(res, 400, "order_ref obrigatório");
        std::lock_guard<std::mutex> l(m_);
        char id[40];
        // The counter is a plain int, so it is raised under the lock. The first id ends in
        // 000000000001 and takes 36 characters, which fits the buffer with its terminator.
        std::snprintf(id, sizeof id, "5f1e0c2a-7b3d-4e8f-9a10-%012d", ++seq_);
        // The stored order and the answer below differ: the QR code and its text go out once and
        // are not kept, so a later query does not return them.
        orders_[id] = J{{"order_id", id},
                        {"status", "pending"},
                        {"wallet", p.value("wallet", "")},
                        {"pix_psp", "Banco X"},
                        {"total_order", p.value("total", 0.0)},
                        {"created_at", "2024-03-01T12:00:00.000Z"},
                        {"customer_name", p.value("buyer", J::object()).value("name", "")}};
        res.set_content(J{{"order_id", id},
                          {"status", "pending"},
                          {"pix_psp", "Banco X"},
                          {"qr_code", "data:image/png;base64,AAAA"},
                          {"qr_code_text", brcodeDinamico(std::string("pix.example.com/qr/v2/") + id)},
                          {"wallet", p.value("wallet", "")}}
                            .dump(),
                        "application/json");
    });
    // Makes the handler for both query routes. With v false, an id in comVencimento is refused
    // with 400; with v true any stored order is served, listed or not. An unknown id gives 404 on
    // either route, since that test comes first.
    auto info = [this](bool v) {
        return [this, v](const httplib::Request& req, httplib::Response& res) {
            if (!autorizado(req, res))
                return;
            const std::string id = req.matches[1];
            std::lock_guard<std::mutex> l(m_);
            auto it = orders_.find(id);
            if (it == orders_.end())
                return erro(res, 404, "Pedido não encontrado");
            if (!v && comVencimento.count(id))
                return erro(res, 400, "Pedido com vencimento");
            res.set_content(it->second.dump(), "application/json");
        };
    };
    s.Get(R"(/order/([^/]+))", info(false));
    s.Get(R"(/orderv/([^/]+))", info(true));
    s.Delete(R"(/order/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = orders_.find(std::string(req.matches[1]));
        if (it == orders_.end())
            return erro(res, 404, "Pedido não encontrado");
        // The order stays in the map, so later queries and the list show it as cancelled. Its
        // previous status is not checked.
        it->second["status"] = "cancelled";
        res.set_content(it->second.dump(), "application/json");
    });
    // The single-segment pattern of the cancel route cannot match this longer path, so a refund
    // does not end up as a cancellation.
    s.Delete(R"(/order/([^/]+)/refund)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        std::lock_guard<std::mutex> l(m_);
        auto it = orders_.find(std::string(req.matches[1]));
        if (it == orders_.end() || p.is_discarded() || !p.contains("amount"))
            return erro(res, 404, "Pedido não encontrado");
        it->second["status"] = "refunded";
        // dump() writes the amount as JSON: 10.5 gives "Estorno de 10.5", while an amount sent as
        // text keeps its quotes.
        it->second["message"] = "Estorno de " + p["amount"].dump();
        res.set_content(it->second.dump(), "application/json");
    });
    s.Get("/orders/list", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        J data = J::array();
        // The map sorts by id, and the zero-padded counter makes that the order of creation.
        for (const auto& [id, o] : orders_)
            data.push_back(J{{"order_id", id},
                             {"status", o["status"]},
                             {"customer_name", o.value("customer_name", "")},
                             {"order_created_at", "2024-03-01T12:00:00.000Z"},
                             {"total_order", o["total_order"]},
                             {"wallet_payment_id", o.value("wallet_payment_id", "")}});
        const int n = static_cast<int>(data.size());
        // With two orders and listaExagerada set, count says 7 while total and data still say two,
        // so a client that trusts count runs past the end.
        res.set_content(J{{"count", listaExagerada ? n + 5 : n}, {"offset", 0}, {"total", n}, {"data", data}}.dump(),
                        "application/json");
    });
}

} // namespace kvsim
