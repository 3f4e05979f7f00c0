/*
 * Answers payment calls from maps in memory: rotas registers the handlers, and each one passes
 * through portao before it touches pagamentos_. A payment starts as pending and changes through
 * situacao, an update or a refund; the JSON kept in the map is what later reads send back. One
 * mutex guards the payments, the spent keys and the counter. portao takes and releases that mutex
 * itself, so a handler must lock it only after the gate has returned.
 */
#include "sim/psp/MercadoPagoStub.h"

#include <httplib.h>

namespace kvsim {

void MercadoPagoStub::situacao(long long id, const std::string& status)
{
    std::lock_guard<std::mutex> l(m_);
    // An id that no payment has makes at() throw std::out_of_range instead of adding an empty
    // entry.
    pagamentos_.at(id)["status"] = status;
}

void MercadoPagoStub::erro(httplib::Response& res, int status, const std::string& code, const std::string& msg)
{
    res.status = status;
    res.set_content(J{{"message", msg}, {"error", code}, {"status", status}, {"cause", J::array()}}.dump(),
                    "application/json");
}

// Writes the refusal into res itself, so a handler that gets false just returns. A wrong token is
// refused first and spends no key.
bool MercadoPagoStub::portao(const httplib::Request& req, httplib::Response& res)
{
    if (req.get_header_value("Authorization") != "Bearer " + accessToken) {
        erro(res, 401, "unauthorized", "invalid access token");
        return false;
    }
    if (req.method == "POST") {
        const std::string chave = req.get_header_value("X-Idempotency-Key");
        std::lock_guard<std::mutex> l(m_);
        // insert() looks up and records the key in one step under the lock, so of two calls with
        // one key only the first passes. The key is spent before the body is read: a POST then
        // refused for its content needs a new one. Payments and refunds share the set.
        if (chave.size() != 36 || !chaves_.insert(chave).second) {
            erro(res, 400, "bad_request", "X-Idempotency-Key ausente ou repetida");
            return false;
        }
    }
    return true;
}

void MercadoPagoStub::responder(httplib::Response& res, int status, const J& j)
{
    res.status = status;
    res.set_content(j.dump(), "application/json");
}

void MercadoPagoStub::rotas()
{
    auto& s = server();
    s.Post("/v1/payments", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        if (p.is_discarded() || p.value("payment_method_id", "") != "pix") {
            erro(res, 400, "bad_request", "payment_method_id inválido");
            return;
        }
        std::lock_guard<std::mutex> l(m_);
        // Refunds take numbers from the same seq_: a first payment gets 1300000000001 and a refund
        // right after it 9000000002.
        const long long id = 1300000000000LL + ++seq_;
        J pg = {{"id", id},
                {"date_created", "2026-01-02T10:00:00.000-04:00"},
                {"date_of_expiration", p.value("date_of_expiration", "")},
                {"status", "pending"},
                {"currency_id", "BRL"},
                {"payment_method_id", "pix"},
                {"transaction_amount", p.value("transaction_amount", 0.0)},
                {"transaction_amount_refunded", 0},
                {"payer", p.value("payer", J::object())},
                {"point_of_interaction", {{"type", "OPENPLATFORM"}, {"transaction_data", {{"qr_code", qrCode}}}}},
                {"refunds", J::array()}};
        pagamentos_[id] = pg;
        responder(res, 201, pg);
    });
    s.Get("/v1/payments/search", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        J r = J::array();
        // The map walks by id, and ids grow, so payments come out in order of creation; the query
        // is not read.
        for (const auto& [id, p] : pagamentos_)
            r.push_back(p);
        responder(res, 200, {{"paging", {{"total", r.size()}, {"limit", 30}, {"offset", 0}}}, {"results", r}});
    });
    s.Get(R"(/v1/payments/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = pagamentos_.find(std::stoll(req.matches[1]));
        if (it == pagamentos_.end()) {
            erro(res, 404, "not_found", "Payment not found");
            return;
        }
        responder(res, 200, it->second);
    });
    s.Put(R"(/v1/payments/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        const J u = J::parse(req.body, nullptr, false);
        std::lock_guard<std::mutex> l(m_);
        auto it = pagamentos_.find(std::stoll(req.matches[1]));
        if (it == pagamentos_.end() || u.is_discarded()) {
            erro(res, 404, "not_found", "Payment not found");
            return;
        }
        // Only top-level fields are merged: a nested object in the update replaces the stored one
        // whole.
        for (const auto& [k, v] : u.items())
            it->second[k] = v;
        responder(res, 200, it->second);
    });
    s.Post(R"(/v1/payments/(\d+)/refunds)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        // An empty body is read as {}, which has no amount, so valor falls back to the payment's
        // full transaction_amount.
        const J r = J::parse(req.body.empty() ? std::string("{}") : req.body, nullptr, false);
        std::lock_guard<std::mutex> l(m_);
        auto it = pagamentos_.find(std::stoll(req.matches[1]));
        if (it == pagamentos_.end() || r.is_discarded()) {
            erro(res, 404, "not_found", "Payment not found");
            return;
        }
        J& pg = it->second;
        const double valor = r.contains("amount") ? r["amount"].get<double>() : pg["transaction_amount"].get<double>();
        J d = {{"id", 9000000000LL + ++seq_},
               {"payment_id", pg["id"]},
               {"amount", valor},
               {"date_created", "2026-01-02T11:00:00.000-04:00"},
               {"unique_sequence_number", nullptr},
               {"refund_mode", "standard"},
               {"adjustment_amount", 0},
               {"status", "approved"},
               {"reason", nullptr},
               {"source", {{"id", "1"}, {"name", "loja"}, {"type", "collector"}}}};
        pg["refunds"].push_back(d);
        pg["status"] = "refunded";
        responder(res, 201, d);
    });
}

} // namespace kvsim
