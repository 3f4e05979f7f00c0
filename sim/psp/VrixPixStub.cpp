/*
 * Answers Pix calls with fixed or echoed content and stores no charge or payment: replies are
 * built from the request's path, query or body plus constants. A client takes a token from one of
 * the two token routes and sends it on the rest, where autorizado stands first. The status
 * switches are read at each call, so a change shows in the next reply, while prefixo_ is read
 * once, when rotas registers the routes.
 */
#include "sim/psp/VrixPixStub.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace kvsim {

bool VrixPixStub::autorizado(const httplib::Request& req, httplib::Response& res)
{
    const std::string a = req.get_header_value("Authorization");
    // rfind with start 0 can match only at the beginning, which makes this a prefix test: "Bearer
    // tok-1" passes, and the number is not looked up.
    if (a.rfind("Bearer tok-", 0) == 0)
        return true;
    res.status = 401;
    res.set_content(R"({"title":"Não autorizado"})", "application/json");
    return false;
}

void VrixPixStub::rotas()
{
    auto& s = server();
    const auto token = [this](const httplib::Request&, httplib::Response& res) {
        if (statusToken != 200) {
            res.status = statusToken;
            res.set_content(R"({"error":"invalid_client"})", "application/json");
            return;
        }
        res.set_content(
            J{{"access_token", "tok-" + std::to_string(++tokens)}, {"token_type", "Bearer"}, {"expires_in", 3600}}
                .dump(),
            "application/json");
    };
    // One handler serves both paths, so they share the counter and no two tokens get the same
    // number.
    s.Post("/oauth/token", token);
    s.Post("/sandbox/oauth/token", token);
    s.Put(prefixo_ + R"(/cob/([^/?]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        // The reply is the request's own object with the server's fields set over it, so a txid or
        // status the client sent is replaced. A body that is not JSON gets 400 with no content.
        J c = J::parse(req.body, nullptr, false);
        if (c.is_discarded()) {
            res.status = 400;
            return;
        }
        c["txid"] = std::string(req.matches[1]);
        c["status"] = "ATIVA";
        c["revisao"] = 0;
        c["location"] = "pix.example.com/qr/v2/" + std::string(req.matches[1]);
        res.status = 201;
        res.set_content(c.dump(), "application/json");
    });
    s.Get(prefixo_ + R"(/cob/([^/?]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        // A value other than 200 comes with plain text, a reply the client cannot parse as JSON.
        // At 200 the charge is shown as paid, 10.50 due and one Pix of 10.50, whatever the PUT
        // asked for.
        res.status = statusConsulta;
        if (statusConsulta != 200) {
            res.set_content("teapot", "text/plain");
            return;
        }
        res.set_content(
            J{{"txid", std::string(req.matches[1])},
              {"status", "CONCLUIDA"},
              {"valor", {{"original", "10.50"}}},
              {"location", "pix.example.com/qr/v2/x"},
              {"calendario", {{"criacao", "2026-01-02T10:00:00Z"}, {"expiracao", 300}}},
              {"pix", J::array({{{"endToEndId", "E1"}, {"valor", "10.50"}, {"horario", "2026-01-02T10:01:00Z"}}})}}
                .dump(),
            "application/json");
    });
    s.Patch(prefixo_ + R"(/cob/([^/?]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        res.status = 201; // no body: the client must not need one
    });
    s.Get(prefixo_ + "/pix", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        // The extra braces inside J::array make a list holding one object. Dates missing from the
        // query come back as empty strings.
        res.set_content(J{{"parametros",
                           {{"inicio", req.get_param_value("inicio")},
                            {"fim", req.get_param_value("fim")},
                            {"paginacao", {{"paginaAtual", 0}, {"itensPorPagina", 100}}}}},
                          {"pix", J::array({{{"endToEndId", "E1"}, {"txid", "T1"}, {"valor", "1.00"}}})}}
                            .dump(),
                        "application/json");
    });
    s.Get(prefixo_ + R"(/pix/([^/?]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        res.set_content(J{{"endToEndId", std::string(req.matches[1])}, {"txid", "T1"}, {"valor", "2.50"}}.dump(),
                        "application/json");
    });
    s.Put(prefixo_ + R"(/pix/([^/?]+)/devolucao/([^/?]+))",
          [this](const httplib::Request& req, httplib::Response& res) {
              if (!autorizado(req, res))
                  return;
              // An unreadable body still gets 201, with valor null; the discarded test comes first
              // because indexing such a value throws.
              const J d = J::parse(req.body, nullptr, false);
              res.status = 201;
              res.set_content(J{{"id", std::string(req.matches[2])},
                                {"rtrId", "D1"},
                                {"valor", d.is_discarded() ? J() : d["valor"]},
                                {"status", "EM_PROCESSAMENTO"}}
                                  .dump(),
                              "application/json");
          });
    s.Get(prefixo_ + R"(/loc/(\d+)/qrcode)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        // The route takes digits only, so stoi has a number to read: /loc/42/qrcode gives id 42 as
        // a JSON number and a code for a location ending in loc/42. alterarCodigo is tested first
        // because calling an empty std::function throws.
        const std::string id = req.matches[1];
        const std::string codigo = alterarCodigo ? alterarCodigo(brcodeDinamico("pix.example.com/qr/v2/loc/" + id))
                                                 : brcodeDinamico("pix.example.com/qr/v2/loc/" + id);
        res.set_content(
            J{{"qrcode", codigo}, {"imagemQrcode", "data:image/png;base64,AA"}, {"id", std::stoi(id)}}.dump(),
            "application/json");
    });
}

} // namespace kvsim
