#pragma once
// One stand-in per provider that speaks the central bank's Pix API with its
// own accent: where its token is asked for and what the answer carries, the
// path the API lives under, the status codes and member names it answers
// with, and its error bodies. Every request is recorded with its headers.
#include "sim/httpstub/HttpStub.h"
#include "sim/psp/BRCode.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kvsim {

struct CenarioPix {
    std::string tokenPath;          // where the token is asked for (POST)
    int tokenStatus = 200;          // the status of a good token answer
    nlohmann::ordered_json tokenExtra = nlohmann::ordered_json::object(); // members besides the token
    std::string apiPrefix;          // the path the Pix API lives under
    std::string cobPath = "/cob";   // what a charge is created on ("/cobqrcode" for one bank)
    int criadoStatus = 201;         // status of a created charge or refund
    int revisadoStatus = 200;
    int devolucaoStatus = 201;
    std::string apiPrefixRevisao;   // when a revision goes elsewhere (empty: apiPrefix)
    std::string campoCopiaECola = "pixCopiaECola";
    // Error body of an unknown charge: "problema" (the API's), "bb" (erros[]
    // with ocorrencia) or "mensagem" (statusCode/message).
    std::string formaErro = "problema";
};

class CenarioStub : public HttpStub {
public:
    CenarioStub(const QString& certFile, const QString& keyFile, CenarioPix c) : HttpStub(certFile, keyFile), c_(std::move(c))
    {
        rotas();
    }
    const CenarioPix& cenario() const { return c_; }
    int tokensEmitidos() const { return emitidos_; }
    // The requests after the token request(s), in order.
    std::vector<RecordedRequest> chamadas() const;
    RecordedRequest pedidoToken() const;

private:
    using J = nlohmann::ordered_json;

    bool autorizado(const httplib::Request& req, httplib::Response& res);
    void erro(httplib::Response& res, int status, const std::string& detalhe);
    J cob(const std::string& txid, const J& pedido);

    void rotas();

    CenarioPix c_;
    std::mutex m_;
    std::set<std::string> tokens_;
    std::atomic<int> emitidos_{0};
    std::map<std::string, J> cobs_;
};

// The Shipay gateway: orders instead of charges. Orders whose id is listed
// in comVencimento live under "/orderv" and answer 400 on "/order"; the list
// may claim more orders than it carries (listaExagerada).
class ShipayStub : public HttpStub {
public:
    ShipayStub(const QString& certFile, const QString& keyFile) : HttpStub(certFile, keyFile) { rotas(); }
    std::string accessKey = "ak", secretKey = "sk", clientId = "kv-client";
    std::atomic<bool> listaExagerada{false};
    std::set<std::string> comVencimento;
    int tokensEmitidos() const { return emitidos_; }
    // Marks an order paid by a wallet payment.
    void pagar(const std::string& id);

private:
    using J = nlohmann::ordered_json;
    bool autorizado(const httplib::Request& req, httplib::Response& res);
    static void erro(httplib::Response& res, int status, const std::string& msg);
    void token(httplib::Response& res);
    void rotas();
    std::mutex m_;
    std::set<std::string> tokens_;
    std::atomic<int> emitidos_{0};
    int seq_ = 0;
    std::map<std::string, J> orders_;
};

} // namespace kvsim
