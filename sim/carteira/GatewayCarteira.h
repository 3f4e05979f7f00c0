#pragma once
// Stand-in of the digital-wallet gateway: logins of the station and of the
// station software, the wallets, orders (created, polled, cancelled), the
// contract text and the store and station registrations. JSON over HTTP(S).
// Each new order follows the mode set when it was created:
//   Pagar    approved after 'consultasAtePagar' status queries
//   Recusar  cancelled by the gateway at the first query
//   Expirar  expired at the first query
//   Atrasar  every answer about it waits 'atrasoMs'
//   Nunca    no answer about it until stop()
#include "sim/httpstub/HttpStub.h"

#include <QByteArray>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kvsim {

class GatewayCarteira : public HttpStub {
public:
    enum class Modo { Pagar, Recusar, Expirar, Atrasar, Nunca };

    GatewayCarteira() { rotas(); }
    GatewayCarteira(const QString& certFile, const QString& keyFile) : HttpStub(certFile, keyFile) { rotas(); }
    ~GatewayCarteira();

    // Credentials the gateway knows.
    std::string accessKey = "ak", secretKey = "sk", clientId = "kv-client";
    std::string softwareKey = "KvPdvSoftwareKey000001";
    std::atomic<Modo> modo{Modo::Pagar};
    std::atomic<int> consultasAtePagar{1};
    std::atomic<int> atrasoMs{0};

    int tokensEmitidos() const { return emitidos_; }
    // The status an order has now ("" when unknown).
    std::string status(const std::string& id);
    // Marks an order paid at once (the customer paid in the wallet app).
    void pagar(const std::string& id);
    // Status answers name this order id in place of the one asked (a gateway
    // mixing up its orders); empty: the one asked.
    void responderPor(const std::string& id);

    // A small grey PNG in a data address, as the gateway sends its QR pictures.
    static std::string qrPng();

private:
    using J = nlohmann::ordered_json;
    struct Ordem {
        std::string status = "pending", wallet;
        Modo modo = Modo::Pagar;
        int consultas = 0;
    };

    static void json(httplib::Response& res, int status, const J& j);
    static void erro(httplib::Response& res, int status, const std::string& msg);
    void tokens(httplib::Response& res);
    bool autorizado(const httplib::Request& req, httplib::Response& res);
    // Holds an answer about an order as its mode says; false: no answer at all.
    bool segurar(Modo m);
    Modo modoDe(const std::string& id);
    // A request about the order in the address: authorised, held as the
    // order's mode says, then f on the order under the lock (404 when unknown).

    template <class F>
    void naOrdem(const httplib::Request& req, httplib::Response& res, F f);
    void rotas();

    std::mutex m_;
    std::condition_variable cv_;
    bool parando_ = false;
    std::set<std::string> tokens_;
    std::atomic<int> emitidos_{0};
    int seq_ = 0;
    std::map<std::string, Ordem> ordens_;
    std::map<std::string, J> pedidos_;
    std::string responderPor_;
};

} // namespace kvsim
