/*
 * Serves the four routes through one handler, atender, which splits the form body, records the
 * call and then picks the reply by call name. Scripted replies are used up one per
 * ContinuaFuncaoTEF call. The mutex m_ guards that queue and the record, which server threads and
 * the test's thread share.
 */
#include "sim/pintef/PinTefStub.h"

#include <httplib.h>

namespace kvsim {

PinTefStub::PinTefStub()
{
    for (const char* p : {"ConfiguraTEF", "IniciaFuncaoTEF", "ContinuaFuncaoTEF", "FinalizaFuncaoTEF"}) {
        const std::string nome = p;
        http_.server().Post("/" + nome, [this, nome](const httplib::Request& req, httplib::Response& res) {
            res.set_content(atender(nome, req.body), "application/json");
        });
    }
    http_.start();
}

std::string PinTefStub::atender(const std::string& nome, const std::string& corpo)
{
    PinTefChamada c{nome, {}};
    // The body in order: the service cares about the fields as posted.
    size_t i = 0;
    // The <= lets a trailing '&' yield one last empty field: "a=1&" gives "a=1" and then "". An
    // empty body yields no field.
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
    // Without a Funcao field, campo gives an empty text, which is refused unless funcoes lists it.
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

} // namespace kvsim
