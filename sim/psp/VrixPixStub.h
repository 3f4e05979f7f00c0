#pragma once
// Stand-in of a bank's Pix API as the second Pix client reaches it: an
// OAuth token endpoint whose answer the test chooses, charges created with a
// txid (no BR Code in the reply), queried, revised, received Pix, refunds
// and the QR payload of a location. Paths carry the bank's API prefix.
#include "sim/httpstub/HttpStub.h"
#include "sim/psp/BRCode.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <string>

namespace kvsim {

class VrixPixStub : public HttpStub {
public:
    VrixPixStub(const QString& certFile, const QString& keyFile, std::string prefixo = "/api/v2")
        : HttpStub(certFile, keyFile), prefixo_(std::move(prefixo))
    {
        rotas();
    }
    std::atomic<int> statusToken{200};
    std::atomic<int> statusConsulta{200};
    std::atomic<int> tokens{0};
    // Rewrites the code a location answers (a provider answering a bad one);
    // set before the call.
    std::function<std::string(const std::string&)> alterarCodigo;

private:
    using J = nlohmann::ordered_json;
    bool autorizado(const httplib::Request& req, httplib::Response& res);
    void rotas();
    std::string prefixo_;
};

} // namespace kvsim
