#pragma once
// Stand-in of the local card-terminal service: the four form-post calls,
// answered at once from a script the test writes beforehand. Every call is
// recorded with its fields in the order they came.
#include "sim/httpstub/HttpStub.h"

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvsim {

struct PinTefChamada {
    std::string caminho; // "ConfiguraTEF", "IniciaFuncaoTEF", ...
    std::vector<std::pair<std::string, std::string>> campos;
    std::string campo(const std::string& nome) const
    {
        for (const auto& [k, v] : campos)
            if (k == nome)
                return v;
        return {};
    }
};

class PinTefStub {
public:
    // Result codes of the calls that answer with a code only.
    int configura = 0;
    int inicia = 0;
    int finaliza = 0;
    // Functions the service knows: debit, credit, and the administrative
    // menu, reprint and void; any other start is refused with 'desconhecida'.
    std::set<std::string> funcoes{"2", "3", "110", "114", "200"};
    int desconhecida = 20;

    PinTefStub()
    {
        for (const char* p : {"ConfiguraTEF", "IniciaFuncaoTEF", "ContinuaFuncaoTEF", "FinalizaFuncaoTEF"}) {
            const std::string nome = p;
            http_.server().Post("/" + nome, [this, nome](const httplib::Request& req, httplib::Response& res) {
                res.set_content(atender(nome, req), "application/json");
            });
        }
        http_.start();
    }

    QString url() const { return http_.url(QStringLiteral("/")); }

    // The next replies of "ContinuaFuncaoTEF", raw JSON text; when the
    // script runs out the service keeps asking to continue with nothing.
    void continua(const std::string& json)
    {
        std::lock_guard<std::mutex> l(m_);
        roteiro_.push_back(json);
    }
    static std::string resposta(int codigo, const std::string& buffer = {}, int tipocampo = 0, int cmd = 0)
    {
        return "{\"response\":" + std::to_string(codigo) + ",\"buffer\":\"" + buffer + "\",\"tipocampo\":"
               + std::to_string(tipocampo) + ",\"cmd\":" + std::to_string(cmd) + "}";
    }
    // A receipt copy (121 first, 122 second) in the compact form the service
    // writes; 'texto' is already JSON-escaped.
    static std::string comprovante(int tipocampo, const std::string& texto)
    {
        return "{\"buffer\":\"" + texto + "\",\"cmd\":0,\"tipocampo\":" + std::to_string(tipocampo)
               + ",\"response\":10000}";
    }

    std::vector<PinTefChamada> chamadas() const
    {
        std::lock_guard<std::mutex> l(m_);
        return chamadas_;
    }
    std::vector<std::string> caminhos() const
    {
        std::vector<std::string> r;
        for (const auto& c : chamadas())
            r.push_back(c.caminho);
        return r;
    }
    const HttpStub& http() const { return http_; }

private:
    std::string atender(const std::string& nome, const httplib::Request& req)
    {
        PinTefChamada c{nome, {}};
        // The body in order: the service cares about the fields as posted.
        std::string corpo = req.body;
        size_t i = 0;
        while (i <= corpo.size() && !corpo.empty()) {
            size_t fim = corpo.find('&', i);
            if (fim == std::string::npos)
                fim = corpo.size();
            const std::string par = corpo.substr(i, fim - i);
            const size_t eq = par.find('=');
            c.campos.emplace_back(httplib::detail::decode_url(par.substr(0, eq), true),
                                  eq == std::string::npos ? std::string()
                                                          : httplib::detail::decode_url(par.substr(eq + 1), true));
            i = fim + 1;
        }
        std::lock_guard<std::mutex> l(m_);
        chamadas_.push_back(c);
        if (nome == "ConfiguraTEF")
            return resposta(configura);
        if (nome == "IniciaFuncaoTEF")
            return resposta(funcoes.count(c.campo("Funcao")) ? inicia : desconhecida);
        if (nome == "FinalizaFuncaoTEF")
            return resposta(finaliza);
        if (roteiro_.empty())
            return resposta(10000);
        std::string r = roteiro_.front();
        roteiro_.pop_front();
        return r;
    }

    HttpStub http_;
    mutable std::mutex m_;
    std::deque<std::string> roteiro_;
    std::vector<PinTefChamada> chamadas_;
};

} // namespace kvsim
