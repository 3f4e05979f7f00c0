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

    PinTefStub();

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
    std::string atender(const std::string& nome, const std::string& corpo);

    HttpStub http_;
    mutable std::mutex m_;
    std::deque<std::string> roteiro_;
    std::vector<PinTefChamada> chamadas_;
};

} // namespace kvsim
