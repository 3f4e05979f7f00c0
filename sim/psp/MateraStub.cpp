/*
 * Plays a payment provider whose calls carry a bearer token and, for most routes, a
 * Transaction-Hash over chosen parts of the request. Each handler after the token route builds
 * that text, passes it to portao, and only then answers inside a "data" or "error" envelope.
 * Payments are kept in transacoes_ under m_, where pagar marks them paid and the transaction
 * queries read them. Accounts, aliases, statements and withdrawals get canned answers and leave no
 * state behind.
 */
#include "sim/psp/MateraStub.h"

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>

namespace kvsim {

// Cuts the fraction instead of rounding: 12.99 gives "12". The client has to cut the same way, or
// its hash will not match.
std::string MateraStub::inteiro(double v)
{
    return std::to_string(static_cast<long long>(std::trunc(v)));
}

// Returns a discarded value on bad JSON instead of throwing.
MateraStub::J MateraStub::corpo(const httplib::Request& req)
{
    return J::parse(req.body, nullptr, false);
}

// HMAC-SHA256 gives 32 bytes, written as 64 lowercase digits with the high half first: byte 0x3f
// becomes "3f". The result is compared as text, so a client that sends uppercase digits is
// refused.
std::string MateraStub::hmac(const std::string& chave, const std::string& dados)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(EVP_sha256(), chave.data(), static_cast<int>(chave.size()),
         reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), md, &n);
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (unsigned int i = 0; i < n; ++i) {
        r += hex[md[i] >> 4];
        r += hex[md[i] & 15];
    }
    return r;
}

// Called from the test. An unknown id throws from at(). Each call appends another received
// payment, so calling twice stages a charge paid twice, and valor is not compared with the total,
// so a short or excess payment can be staged too. The timestamp goes out as text, not as a number.
void MateraStub::pagar(const std::string& transactionId, double valor, const std::string& nome, long long timestampMs)
{
    std::lock_guard<std::mutex> l(m_);
    auto& t = transacoes_.at(transactionId);
    t["transactionStatus"] = "APPROVED";
    t["instantPayment"]["paymentReceived"].push_back({{"sender", {{"name", nome}}},
                                                      {"receivedAmount", valor},
                                                      {"transactionTimestamp", std::to_string(timestampMs)},
                                                      {"endToEndId", "E1234567820240412102030abcdefghij"}});
}

// Takes no lock, so it can be called with m_ held, as portao and the transaction query do.
void MateraStub::erro(httplib::Response& res, int status, const std::string& code, const std::string& desc)
{
    res.status = status;
    res.set_content(J{{"error", {{"code", code}, {"description", desc}}}}.dump(), "application/json");
}

void MateraStub::data(httplib::Response& res, int status, const J& conteudo)
{
    res.status = status;
    res.set_content(J{{"data", conteudo}}.dump(), "application/json");
}

// Checks the token first and the hash second, so a request with both wrong gets 401, not 403. A
// null dados skips the hash, for routes that are not signed. Locks m_ for the token lookup, so
// callers take the lock only after this returns; on false the answer is already written.
bool MateraStub::portao(const httplib::Request& req, httplib::Response& res, const std::string* dados)
{
    const std::string auth = req.get_header_value("Authorization");
    {
        std::lock_guard<std::mutex> l(m_);
        if (auth.rfind("Bearer ", 0) != 0 || !tokens_.count(auth.substr(7))) {
            erro(res, 401, "UNAUTHORIZED", "Token inválido");
            return false;
        }
    }
    // A missing header reads as an empty text and is refused like a wrong hash.
    if (dados && req.get_header_value("Transaction-Hash") != hmac(secretKey, *dados)) {
        erro(res, 403, "INVALID_HASH", "Transaction-Hash inválido");
        return false;
    }
    return true;
}

void MateraStub::rotas()
{
    auto& s = server();
    s.Post("/auth/realms/Matera/protocol/openid-connect/token", [this](const httplib::Request& req,
                                                                       httplib::Response& res) {
        if (req.get_param_value("grant_type") != "client_credentials" || req.get_param_value("client_id") != clientId
            || req.get_param_value("client_secret") != clientSecret) {
            // A refused login answers in the OAuth form, without the envelope the other routes
            // use.
            res.status = 401;
            res.set_content(R"({"error":"invalid_client"})", "application/json");
            return;
        }
        std::lock_guard<std::mutex> l(m_);
        const std::string tok = "mt-tok-" + std::to_string(++emitidos_);
        tokens_[tok] = true;
        // With tokenVazio the client receives two blanks in place of the token, although the real
        // one was registered.
        res.set_content(J{{"access_token", tokenVazio ? std::string("  ") : tok}, {"expires_in", expiresIn}}.dump(),
                        "application/json");
    });
    s.Post("/v1/payments", [this](const httplib::Request& req, httplib::Response& res) {
        const J q = corpo(req);
        // The hash text needs the recipient, so the body is checked before the token: without
        // recipients the answer is 400 even for an unauthorised request.
        if (q.is_discarded() || !q.contains("recipients")) {
            erro(res, 400, "BAD_REQUEST", "recipients obrigatório");
            return;
        }
        const J& r0 = q["recipients"][0];
        // Alias, total, account and recipient amount run together with no separator: alias "k",
        // total 10.50, account "A1" and amount 10.50 give "k10A110". Only the first recipient
        // counts.
        const std::string dados = q["paymentInfo"]["instantPayment"].value("alias", "")
                                  + inteiro(q.value("totalAmount", 0.0)) + r0["account"].value("accountId", "")
                                  + inteiro(r0.value("amount", 0.0));
        if (!portao(req, res, &dados))
            return;
        std::lock_guard<std::mutex> l(m_);
        char id[40];
        // The first id starts with 00000001 and is 36 characters long. The counter is raised under
        // the lock, so ids do not repeat.
        std::snprintf(id, sizeof id, "%08d-89ab-cdef-0123-456789abcdef", ++seq_);
        // paymentReceived starts as an empty array so that pagar can append to it and a query
        // before payment shows an empty list.
        transacoes_[id] = J{{"accountId", r0["account"].value("accountId", "")},
                            {"accountHolderId", "AH-1"},
                            {"totalAmount", q.value("totalAmount", 0.0)},
                            {"transactionDate", "2024-04-12T10:20:30.000Z"},
                            {"transactionId", id},
                            {"transactionStatus", "CREATED"},
                            {"transactionType", "InstantPayment"},
                            {"instantPayment", {{"paymentReceived", J::array()}}}};
        // The answer's transactionDate is a bare date, while the stored record has a full
        // timestamp. If alterarCodigo is set, it rewrites the BR Code on its way out; the code is
        // not stored.
        data(res, 200,
             {{"transactionId", id},
              {"externalIdentifier", q.value("externalIdentifier", "")},
              {"totalAmount", q.value("totalAmount", 0.0)},
              {"transactionDate", "2024-04-12"},
              {"financialStatement", {{"status", "CREATED"}}},
              {"instantPayment",
               {{"textContent", alterarCodigo ? alterarCodigo(brcodeDinamico(std::string("mt.example.com/qr/") + id))
                                              : brcodeDinamico(std::string("mt.example.com/qr/") + id)}}}});
    });
    s.Get(R"(/v2/accounts/([^/]+)/transactions/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        // Here the signed text is the method and path, such as "get:/v2/accounts/A1/transactions/"
        // followed by the id.
        const std::string dados
            = "get:/v2/accounts/" + std::string(req.matches[1]) + "/transactions/" + std::string(req.matches[2]);
        if (!portao(req, res, &dados))
            return;
        std::lock_guard<std::mutex> l(m_);
        // The lookup goes by transaction id alone; the account in the path matters only for the
        // hash. A hit is answered as a list of one.
        auto it = transacoes_.find(req.matches[2]);
        if (it == transacoes_.end()) {
            erro(res, 404, "NOT_FOUND", "Transação não encontrada");
            return;
        }
        data(res, 200, {{"transactions", J::array({it->second})}});
    });
    s.Get(R"(/v2/accounts/([^/]+)/transactions)", [this](const httplib::Request& req, httplib::Response& res) {
        // The query string is not part of the signed text.
        const std::string dados = "get:/v2/accounts/" + std::string(req.matches[1]) + "/transactions";
        if (!portao(req, res, &dados))
            return;
        std::lock_guard<std::mutex> l(m_);
        J lista = J::array();
        for (const auto& [id, t] : transacoes_)
            if (t["accountId"] == std::string(req.matches[1]))
                lista.push_back(t);
        // No query parameter is read and hashNextPage is fixed, so a client that follows it gets
        // the same list again.
        data(res, 200, {{"transactions", lista}, {"hashNextPage", "pg-2"}});
    });
    s.Post(R"(/v1/accounts/([^/]+)/instant-payments/([^/]+)/returns)",
           [this](const httplib::Request& req, httplib::Response& res) {
               const J d = corpo(req);
               // Amount 5.75, account "A1", transaction "T1" and reason "MD06" give "5A1T1MD06".
               const std::string dados = inteiro(d.value("amount", 0.0)) + std::string(req.matches[1])
                                         + std::string(req.matches[2]) + d.value("returnReasonCode", "");
               if (!portao(req, res, &dados))
                   return;
               // The test picks the status through statusDevolucao. The transaction is neither
               // looked up nor changed.
               data(res, statusDevolucao, {{"transactionId", "ffffffff-0000-1111-2222-333333333333"}});
           });
    s.Post("/v1/accounts", [this](const httplib::Request& req, httplib::Response& res) {
        const J c = corpo(req);
        // The empty-object defaults let a missing client or taxIdentifier read as an empty text
        // instead of throwing.
        const std::string dados
            = c.value("externalIdentifier", "")
              + c.value("client", J::object()).value("taxIdentifier", J::object()).value("taxId", "");
        if (!portao(req, res, &dados))
            return;
        data(res, 200,
             {{"accountHolderId", "AH-9"},
              {"accountStatus", "REGULAR"},
              {"clientType", c.value("clientType", "")},
              {"account", {{"accountId", "A9"}, {"account", 123}, {"branch", 1}}}});
    });
    // Echoes the asked account id and reports it LOCKED, whereas creation answers REGULAR, so a
    // client sees the two states differ.
    s.Get(R"(/v1/accounts/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string dados = req.matches[1];
        if (!portao(req, res, &dados))
            return;
        data(res, 200,
             {{"accountHolderId", "AH-9"},
              {"accountStatus", "LOCKED"},
              {"clientType", "corporate"},
              {"account", {{"accountId", dados}}}});
    });
    s.Delete(R"(/v1/accounts/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string dados = req.matches[1];
        // Success has no body. On failure portao has already set status and body, so nothing more
        // is needed.
        if (portao(req, res, &dados))
            res.status = 200;
    });
    s.Post(R"(/v1/accounts/([^/]+)/aliases)", [this](const httplib::Request& req, httplib::Response& res) {
        // The signed text ends in a colon with nothing after it, and the body is not read.
        const std::string dados = "post:/v1/accounts/" + std::string(req.matches[1]) + "/aliases:";
        if (!portao(req, res, &dados))
            return;
        data(res, statusChave,
             {{"protocolId", "P-1"},
              {"needsIdentifyConfirmation", false},
              {"alias", {{"name", "k-1"}, {"type", "EVP"}, {"status", "CLEARING_REGISTRATION_PENDING"}}}});
    });
    s.Delete(R"(/v1/accounts/([^/]+)/aliases/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string dados
            = "delete:/v1/accounts/" + std::string(req.matches[1]) + "/aliases/" + std::string(req.matches[2]);
        if (portao(req, res, &dados))
            res.status = 202;
    });
    s.Get(R"(/v1/accounts/([^/]+)/aliases)", [this](const httplib::Request& req, httplib::Response& res) {
        // Only the token is checked here, since no hash text is passed.
        if (!portao(req, res, nullptr))
            return;
        data(res, 200, {{"aliases", J::array({{{"name", "k-1"}, {"type", "EVP"}, {"status", "ACTIVE"}}})}});
    });
    s.Get(R"(/v1/accounts/([^/]+)/statement)", [this](const httplib::Request& req, httplib::Response& res) {
        // The signed text is the account id alone, without the period asked for.
        const std::string dados = req.matches[1];
        if (!portao(req, res, &dados))
            return;
        data(res, 200,
             {{"statement",
               J::array({{{"amount", 12.5},
                          {"creditDate", "2024-04-12"},
                          {"type", "C"},
                          {"description", req.get_param_value("start") + ".." + req.get_param_value("ending")}}})}});
    });
    s.Get(R"(/v2/accounts/([^/]+)/balance)", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string dados = req.matches[1];
        if (!portao(req, res, &dados))
            return;
        data(res, 200, {{"accountId", dados}, {"available", 150.25}, {"date", "2024-04-12"}});
    });
    s.Get(R"(/v2/accounts/([^/]+)/aliases/BRA/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res, nullptr))
            return;
        data(res, 200,
             {{"alias", std::string(req.matches[2])},
              {"aliasType", "EVP"},
              {"status", "ACTIVE"},
              {"psp", {{"id", "12345678"}, {"name", "Banco X"}}},
              {"creationDate", "2024-04-12T10:20:30.000Z"},
              {"antiFraudClearingInfo", {{"lastUpdated", "2024-04-12T10:20:30.000Z"}}}});
    });
    s.Get("/v1/instant-payments/BRA/return-codes", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res, nullptr))
            return;
        data(res, 200, {{"returnCodes", J::array({{{"code", "MD06"}, {"description", "Devolução solicitada"}}})}});
    });
    s.Post(R"(/v1/accounts/([^/]+)/withdraw)", [this](const httplib::Request& req, httplib::Response& res) {
        const J r = corpo(req);
        const J rec
            = r.value("withdrawInfo", J::object()).value("instantPayment", J::object()).value("recipient", J::object());
        // Total 20.99, account "A1", pspId "12345678" and taxId "111" give "20A112345678111".
        // Missing parts read as empty, or as 0 for the total.
        const std::string dados = inteiro(r.value("totalAmount", 0.0)) + std::string(req.matches[1])
                                  + rec.value("pspId", "") + rec.value("taxIdentifier", J::object()).value("taxId", "");
        if (!portao(req, res, &dados))
            return;
        // Approved at once and not stored, so a transaction query for "W-1" gives 404.
        data(res, 200, {{"transactionId", "W-1"}, {"status", "APPROVED"}});
    });
}

} // namespace kvsim
