#pragma once
// Stand-in of a Pix provider's HTTPS API (central bank layout): an OAuth
// token endpoint and /cob, /cobv, /pix with refunds, kept in memory. Tests
// (and the kv-psp program) choose its bad days: a revoked token (401),
// gzip replies, a non-JSON error page, a slow or a silent answer, and an
// optional client-certificate requirement. The API answers at the root and
// under /api/v2, where some providers keep it; the token request takes the
// client's credentials in the form or as Basic credentials.
#include "sim/psp/BRCode.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The server library is parsed by PspStub.cpp only.
namespace httplib {
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace kvsim {

class PspStub {
public:
    // clientCaFile not empty: every connection must present a certificate
    // signed by that CA.
    PspStub(const std::string& certFile, const std::string& keyFile, const std::string& clientCaFile = {});
    ~PspStub();
    PspStub(const PspStub&) = delete;
    PspStub& operator=(const PspStub&) = delete;

    std::string clientId = "kv-client";
    std::string clientSecret = "kv-secret";
    int expiresIn = 3600;
    std::atomic<bool> gzip{false};
    std::atomic<int> brancosAntes{0};     // blanks before each JSON reply (a body that inflates far)
    std::atomic<bool> erroNaoJSON{false}; // the next protected call answers 502 with HTML
    std::atomic<int> atrasoMs{0};         // a slow answer
    std::atomic<bool> silencioso{false};  // no answer until stop()
    // Above 0: a charge is paid by a Pix of its amount when its status is
    // asked for that many times (the demo's customer paying).
    std::atomic<int> pagarNaConsulta{0};
    // Rewrites the code each new charge carries (a provider answering a bad
    // one); set before the call.
    std::function<std::string(const std::string&)> alterarCodigo;

    bool valid() const;
    void start(int port = 0, const char* host = "127.0.0.1");
    void stop();
    int port() const { return port_; }
    QString url(const QString& path = {}) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path); }

    // Tokens issued so far stop being accepted (the provider expired them).
    void revogarTokens();
    int tokensEmitidos() const { return emitidos_; }
    // Marks a charge as paid by a received Pix; returns its end-to-end id.
    std::string pagar(const std::string& txid);
    // The same with a Pix of another amount (its text, "0.01") or carrying
    // another txid (a provider answering for someone else's payment).
    std::string pagarCom(const std::string& txid, const std::string& valor, const std::string& txidDoPix);
    // The next charge queries are answered 200 with this body as it is (a
    // body that cannot be read); empty: the charge itself again.
    void responderConsultaCom(const std::string& corpo);
    struct Pedido {
        std::string method, target, body, authorization, contentType;
    };
    std::vector<Pedido> pedidos() const;

private:
    std::string pagarSemTrava(const std::string& txid, const std::string& valor = {},
                              const std::string& txidDoPix = {});
    using J = nlohmann::ordered_json;
    // With a charset the server library leaves the body alone, so only the
    // gzip switch decides whether replies are compressed.
    static constexpr const char* kJson = "application/json; charset=utf-8";

    static std::string gz(const std::string& in);

    void responder(httplib::Response& res, int status, const J& body);
    void problema(httplib::Response& res, int status, const std::string& title, const std::string& detail);

    // Common gate of protected calls: bad days first, then the token.
    bool portao(const httplib::Request& req, httplib::Response& res);
    void esperar();
    void registrar(const httplib::Request& req);

    J novaCob(const std::string& txid, const J& pedido, const std::string& tipo);

    void rotas();

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool parando_ = false;
    std::map<std::string, bool> tokens_;
    std::atomic<int> emitidos_{0};
    int seq_ = 0;
    std::map<std::string, J> cobs_;
    std::map<std::string, int> consultas_;
    std::map<std::string, J> pixs_;
    std::string corpoConsulta_;
    std::vector<Pedido> pedidos_;
};

} // namespace kvsim
