#pragma once
// Stand-in of the Matera account and instant-payment API: mutual TLS (a
// client certificate of the given CA is required), a client-credentials
// token, and the "Transaction-Hash" header checked on every call that
// carries one, computed here with OpenSSL's own HMAC. Replies wrap their
// content in "data"; failures answer {"error":{"code","description"}}.
#include "sim/httpstub/HttpStub.h"
#include "sim/psp/BRCode.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kvsim {

class MateraStub : public HttpStub {
public:
    MateraStub(const QString& certFile, const QString& keyFile, const QString& clientCaFile)
        : HttpStub(certFile, keyFile, clientCaFile)
    {
        rotas();
    }

    std::string clientId = "mt-client";
    std::string clientSecret = "mt-secret";
    std::string secretKey = "mt-hash-key";
    int expiresIn = 300;
    // Rewrites the code a new charge carries (a provider answering a bad
    // one); set before the call.
    std::function<std::string(const std::string&)> alterarCodigo;
    bool tokenVazio = false;       // the token answer carries a blank token
    int statusChave = 202;         // status of a key registration
    int statusDevolucao = 202;     // status of a refund
    int tokensEmitidos() const { return emitidos_; }

    static std::string hmac(const std::string& chave, const std::string& dados);
    // Registers a Pix received for a charge (what the payer's bank does).
    void pagar(const std::string& transactionId, double valor, const std::string& nome, long long timestampMs);

private:
    using J = nlohmann::ordered_json;
    static std::string inteiro(double v);

    void erro(httplib::Response& res, int status, const std::string& code, const std::string& desc);
    void data(httplib::Response& res, int status, const J& conteudo);
    // Bearer token and, when dados is given, the hash over it.
    bool portao(const httplib::Request& req, httplib::Response& res, const std::string* dados);
    J corpo(const httplib::Request& req);

    void rotas();

    std::mutex m_;
    std::map<std::string, bool> tokens_;
    std::map<std::string, J> transacoes_;
    int emitidos_ = 0;
    int seq_ = 0;
};

} // namespace kvsim
