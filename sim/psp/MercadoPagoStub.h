#pragma once
// Stand-in of the Mercado Pago payments API: a bearer access token, an
// X-Idempotency-Key required on every POST (a key used twice is refused),
// payments created, read, searched and updated, and refunds.
#include "sim/httpstub/HttpStub.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kvsim {

class MercadoPagoStub : public HttpStub {
public:
    MercadoPagoStub(const QString& certFile, const QString& keyFile) : HttpStub(certFile, keyFile) { rotas(); }

    std::string accessToken = "APP_USR-teste";
    std::string qrCode;       // the copy-and-paste code given to new payments
    // Sets a payment's state, as the payer's bank would.
    void situacao(long long id, const std::string& status);

private:
    using J = nlohmann::ordered_json;

    void erro(httplib::Response& res, int status, const std::string& code, const std::string& msg);
    bool portao(const httplib::Request& req, httplib::Response& res);
    void responder(httplib::Response& res, int status, const J& j);

    void rotas();

    std::mutex m_;
    std::map<long long, J> pagamentos_;
    std::set<std::string> chaves_;
    long long seq_ = 0;
};

} // namespace kvsim
