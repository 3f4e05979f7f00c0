#pragma once
// One stand-in per provider that speaks the central bank's Pix API with its
// own accent: where its token is asked for and what the answer carries, the
// path the API lives under, the status codes and member names it answers
// with, and its error bodies. Every request is recorded with its headers.
#include "sim/httpstub/HttpStub.h"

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
    std::vector<RecordedRequest> chamadas() const
    {
        std::vector<RecordedRequest> r;
        for (const auto& q : requests())
            if (q.path != c_.tokenPath)
                r.push_back(q);
        return r;
    }
    RecordedRequest pedidoToken() const
    {
        for (const auto& q : requests())
            if (q.path == c_.tokenPath)
                return q;
        return {};
    }

private:
    using J = nlohmann::ordered_json;

    bool autorizado(const httplib::Request& req, httplib::Response& res)
    {
        const std::string auth = req.get_header_value("Authorization");
        std::lock_guard<std::mutex> l(m_);
        if (auth.rfind("Bearer ", 0) == 0 && tokens_.count(auth.substr(7)))
            return true;
        res.status = 401;
        res.set_content(R"({"title":"Não Autorizado","status":401,"detail":"Token inválido."})", "application/json");
        return false;
    }
    void erro(httplib::Response& res, int status, const std::string& detalhe)
    {
        J body;
        if (c_.formaErro == "bb")
            body = {{"erros", J::array({{{"codigo", "X1"}, {"versao", "1"}, {"mensagem", detalhe}, {"ocorrencia", "OC-7"}}})}};
        else if (c_.formaErro == "mensagem")
            body = {{"statusCode", status}, {"error", "Not Found"}, {"message", detalhe}};
        else
            body = {{"type", "https://pix.example.com/error"}, {"title", "Não encontrado"}, {"status", status}, {"detail", detalhe}};
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }
    J cob(const std::string& txid, const J& pedido)
    {
        J c = J::object();
        c["calendario"] = {{"criacao", "2024-01-01T12:00:00.000Z"}, {"expiracao", pedido.value("calendario", J::object()).value("expiracao", 3600)}};
        c["txid"] = txid;
        c["revisao"] = 0;
        c["loc"] = {{"id", 7}, {"location", "pix.example.com/qr/v2/" + txid}, {"tipoCob", "cob"}};
        c["location"] = "pix.example.com/qr/v2/" + txid;
        c["status"] = "ATIVA";
        if (pedido.contains("valor"))
            c["valor"] = pedido["valor"];
        c["chave"] = pedido.value("chave", "");
        c[c_.campoCopiaECola] = "00020101021226830014br.gov.bcb.pix2561pix.example.com/qr/v2/" + txid;
        return c;
    }

    void rotas()
    {
        auto& s = server();
        s.Post(escapeRegex(c_.tokenPath), [this](const httplib::Request&, httplib::Response& res) {
            const std::string tok = "tok-" + std::to_string(++emitidos_);
            {
                std::lock_guard<std::mutex> l(m_);
                tokens_.insert(tok);
            }
            J body = {{"access_token", tok}, {"token_type", "Bearer"}, {"expires_in", 3600}};
            for (auto& [k, v] : c_.tokenExtra.items())
                body[k] = v;
            res.status = c_.tokenStatus;
            res.set_content(body.dump(), "application/json");
        });
        const std::string p = escapeRegex(c_.apiPrefix);
        auto criar = [this](const httplib::Request& req, httplib::Response& res) {
            if (!autorizado(req, res))
                return;
            const J pedido = J::parse(req.body, nullptr, false);
            std::string txid = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
            if (txid.empty())
                txid = "KVCEN" + std::string(27, '0');
            std::lock_guard<std::mutex> l(m_);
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
        s.Get(p + "/cob/([^/]+)", consultar);
        s.Patch((c_.apiPrefixRevisao.empty() ? p : escapeRegex(c_.apiPrefixRevisao)) + "/cob/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!autorizado(req, res))
                return;
            const J pedido = J::parse(req.body, nullptr, false);
            std::lock_guard<std::mutex> l(m_);
            auto it = cobs_.find(std::string(req.matches[1]));
            if (it == cobs_.end() || pedido.is_discarded())
                return erro(res, 404, "Cobrança não encontrada.");
            for (auto& [k, v] : pedido.items())
                it->second[k] = v;
            res.status = c_.revisadoStatus;
            res.set_content(it->second.dump(), "application/json");
        });
        s.Put(p + "/pix/([^/]+)/devolucao/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
            if (!autorizado(req, res))
                return;
            const J pedido = J::parse(req.body, nullptr, false);
            J dev = {{"id", std::string(req.matches[2])}, {"rtrId", "D12345678202401011200abcde12345"},
                     {"valor", pedido.is_discarded() ? J("0.00") : pedido.value("valor", J("0.00"))},
                     {"horario", {{"solicitacao", "2024-01-01T12:05:00.000Z"}}}, {"status", "EM_PROCESSAMENTO"}};
            res.status = c_.devolucaoStatus;
            res.set_content(dev.dump(), "application/json");
        });
    }

    CenarioPix c_;
    std::mutex m_;
    std::set<std::string> tokens_;
    std::atomic<int> emitidos_{0};
    std::map<std::string, J> cobs_;
};

} // namespace kvsim
