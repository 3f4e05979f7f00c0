/*
 * Plays a wallet gateway over HTTP, keeping its tokens and orders in memory. A login route issues
 * a token, which the other routes demand before they act; POST /order then creates an order that
 * copies the current mode, and later requests about it go through naOrdem(), which checks the
 * token, applies the hold and runs the route's step under m_. Status queries are what move a
 * pending order on, besides pagar() and a cancellation. The credentials are plain strings read
 * without the lock, so they are set before the server starts.
 */
#include "sim/carteira/GatewayCarteira.h"

#include <httplib.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>

namespace kvsim {

GatewayCarteira::~GatewayCarteira()
{
    {
        // Set under m_ so that a handler about to wait in segurar() cannot miss the wake-up. It
        // comes before stop() because handlers held by Nunca wake for nothing else.
        std::lock_guard<std::mutex> l(m_);
        parando_ = true;
    }
    cv_.notify_all();
    stop();
}

void GatewayCarteira::responderPor(const std::string& id)
{
    std::lock_guard<std::mutex> l(m_);
    responderPor_ = id;
}

std::string GatewayCarteira::status(const std::string& id)
{
    std::lock_guard<std::mutex> l(m_);
    auto it = ordens_.find(id);
    return it == ordens_.end() ? std::string() : it->second.status;
}

void GatewayCarteira::pagar(const std::string& id)
{
    std::lock_guard<std::mutex> l(m_);
    // Overrides whatever status the order had, even a final one. An unknown id makes at() throw
    // std::out_of_range.
    ordens_.at(id).status = "approved";
}

std::string GatewayCarteira::qrPng()
{
    // Appends the number with its highest byte first, as PNG wants: 8 becomes 00 00 00 08.
    auto be32 = [](std::string& s, uint32_t v) {
        for (int i = 3; i >= 0; --i)
            s.push_back(char((v >> (8 * i)) & 0xff));
    };
    // Writes one PNG chunk. The length counts the data alone, while the CRC covers the type and
    // the data, hence the joined corpo.
    auto bloco = [&be32](std::string& png, const char* tipo, const std::string& dados) {
        be32(png, uint32_t(dados.size()));
        std::string corpo = std::string(tipo, 4) + dados;
        png += corpo;
        be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(corpo.data()), uInt(corpo.size()))));
    };
    const int lado = 8;
    std::string ihdr;
    be32(ihdr, lado);
    be32(ihdr, lado);
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit greyscale
    std::string bruto;
    for (int y = 0; y < lado; ++y) {
        // Each row starts with a filter byte, 0 for none, so the 8 by 8 picture takes 8 * 9 = 72
        // bytes before compression.
        bruto.push_back('\0');
        for (int x = 0; x < lado; ++x)
            bruto.push_back(((x + y) % 2) ? char(0xff) : '\0');
    }
    // compressBound() gives the worst-case size for the buffer; compress() then sets n to the size
    // used, and idat is cut to it.
    uLongf n = compressBound(uLong(bruto.size()));
    std::string idat(n, '\0');
    compress(reinterpret_cast<Bytef*>(idat.data()), &n, reinterpret_cast<const Bytef*>(bruto.data()),
             uLong(bruto.size()));
    idat.resize(n);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    bloco(png, "IHDR", ihdr);
    bloco(png, "IDAT", idat);
    bloco(png, "IEND", {});
    return "data:image/png;base64," + QByteArray(png.data(), int(png.size())).toBase64().toStdString();
}

void GatewayCarteira::json(httplib::Response& res, int status, const J& j)
{
    res.status = status;
    res.set_content(j.dump(), "application/json");
}

void GatewayCarteira::erro(httplib::Response& res, int status, const std::string& msg)
{
    json(res, status, J{{"code", status}, {"message", msg}});
}

void GatewayCarteira::tokens(httplib::Response& res)
{
    // The atomic increment gives simultaneous logins different numbers. Only the access token
    // enters tokens_, before the answer goes out; the refresh token is not accepted as a bearer.
    const int n = ++emitidos_;
    const std::string tok = "gwt-" + std::to_string(n);
    {
        std::lock_guard<std::mutex> l(m_);
        tokens_.insert(tok);
    }
    json(res, 200, J{{"access_token", tok}, {"refresh_token", "gwr-" + std::to_string(n)}});
}

bool GatewayCarteira::autorizado(const httplib::Request& req, httplib::Response& res)
{
    const std::string a = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> l(m_);
    // rfind() at position 0 is a prefix test, and substr(7) drops "Bearer ", leaving for example
    // "gwt-1". On failure the 401 is already written, so callers just return.
    if (a.rfind("Bearer ", 0) == 0 && tokens_.count(a.substr(7)))
        return true;
    erro(res, 401, "Token inválido");
    return false;
}

bool GatewayCarteira::segurar(Modo m)
{
    // Call this without m_ held, since it locks it itself. The waits release the mutex, so other
    // requests go on while one is held. False means the gateway is shutting down, and the caller
    // leaves the response untouched.
    std::unique_lock<std::mutex> l(m_);
    if (m == Modo::Nunca) {
        cv_.wait(l, [this] { return parando_; });
        return false;
    }
    if (m == Modo::Atrasar)
        cv_.wait_for(l, std::chrono::milliseconds(atrasoMs.load()), [this] { return parando_; });
    return !parando_;
}

GatewayCarteira::Modo GatewayCarteira::modoDe(const std::string& id)
{
    std::lock_guard<std::mutex> l(m_);
    auto it = ordens_.find(id);
    // An unknown order counts as Pagar, which is not held, so naOrdem() goes straight on to its
    // 404.
    return it == ordens_.end() ? Modo::Pagar : it->second.modo;
}

template <class F>
void GatewayCarteira::naOrdem(const httplib::Request& req, httplib::Response& res, F f)
{
    if (!autorizado(req, res))
        return;
    const std::string id = req.matches[1];
    if (!segurar(modoDe(id)))
        return;
    // Taken only after the hold, and the order is looked up afresh, so f sees changes made
    // meanwhile. f runs with m_ held and must not call status(), pagar() or other methods that
    // lock it.
    std::lock_guard<std::mutex> l(m_);
    auto it = ordens_.find(id);
    if (it == ordens_.end())
        return erro(res, 404, "Pedido não encontrado");
    f(id, it->second);
}

void GatewayCarteira::rotas()
{
    auto& s = server();
    s.Post("/pdvauth", [this](const httplib::Request& req, httplib::Response& res) {
        // The last argument turns parse exceptions off; bad JSON gives a discarded value. The
        // object test must precede value(), which throws on other JSON types.
        const J j = J::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object() || j.value("access_key", "") != accessKey
            || j.value("secret_key", "") != secretKey || j.value("client_id", "") != clientId)
            return erro(res, 401, "Credenciais inválidas");
        tokens(res);
    });
    s.Post("/pdvsysauth", [this](const httplib::Request& req, httplib::Response& res) {
        const J j = J::parse(req.body, nullptr, false);
        if (j.is_discarded() || !j.is_object() || j.value("access_key", "") != softwareKey)
            return json(res, 401, J{{"access_token", ""}, {"refresh_token", ""}});
        tokens(res);
    });
    s.Get("/wallets", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        J lista = J::array();
        for (const char* w : {"pix", "picpay", "mercadopago", "pagbank"})
            lista.push_back(J{{"active", true}, {"friendly_name", w}, {"logo", ""}, {"name", w}});
        json(res, 200, J{{"wallets", lista}});
    });
    s.Post("/order", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        if (p.is_discarded() || !p.is_object() || !p.contains("order_ref") || !p.contains("total")
            || !p.contains("wallet") || !p.contains("items"))
            return erro(res, 400, "Pedido inválido");
        std::string id;
        {
            // Number, order and request body are stored under one lock, so the id is unique and
            // both maps hold it. The first order is "ord-00000001".
            std::lock_guard<std::mutex> l(m_);
            char buf[48];
            std::snprintf(buf, sizeof buf, "ord-%08d", ++seq_);
            id = buf;
            Ordem o;
            o.wallet = p.value("wallet", "");
            o.modo = modo.load();
            ordens_[id] = o;
            pedidos_[id] = p;
        }
        // The order exists before its answer is held, so status() and pagar() already work on it
        // in the delaying modes.
        if (!segurar(modoDe(id)))
            return;
        json(res, 200,
             J{{"deep_link", "wallet://pay/" + id},
               {"order_id", id},
               {"qr_code", qrPng()},
               {"qr_code_text", "00020101021226" + id},
               {"status", "pending"}});
    });
    s.Get(R"(/order/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        naOrdem(req, res, [this, &res](const std::string& id, Ordem& o) {
            if (o.status == "pending") {
                // The query is counted before the comparison: with consultasAtePagar at 3, two
                // answers say pending and the third approved. Atrasar and Nunca match no branch,
                // so polling leaves those orders pending, and a settled status no longer changes
                // here.
                ++o.consultas;
                if (o.modo == Modo::Recusar)
                    o.status = "cancelled";
                else if (o.modo == Modo::Expirar)
                    o.status = "expired";
                else if (o.modo == Modo::Pagar && o.consultas >= consultasAtePagar)
                    o.status = "approved";
            }
            json(res, 200, J{{"order_id", responderPor_.empty() ? id : responderPor_}, {"status", o.status}, {"wallet", o.wallet}});
        });
    });
    s.Delete(R"(/order/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        naOrdem(req, res, [&res](const std::string& id, Ordem& o) {
            // Only a pending order can be cancelled; an approved one stays so, and the 200 answer
            // reports "approved".
            if (o.status == "pending")
                o.status = "cancelled";
            json(res, 200, J{{"order_id", id}, {"status", o.status}});
        });
    });
    s.Get("/contract/version/", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        res.set_content("<html><body><h1>Contrato de Adesão</h1><p>Versão 1.0</p>"
                        "<img src=\"https://tracker.example/pixel.png\"><script>document.title='x'</script>"
                        "</body></html>",
                        "text/html; charset=utf-8");
    });
    s.Post("/registration/pub", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        // A missing terms_accepted counts as false. The answer hands back the credentials that
        // /pdvauth checks, so a client can log in with them next.
        if (p.is_discarded() || !p.is_object() || !p.value("terms_accepted", false))
            return erro(res, 400, "Termos não aceitos");
        json(res, 200,
             J{{"customer_access_key", accessKey},
               {"customer_secret_key", secretKey},
               {"client_ids", J::array({J{{"client_id", clientId}}})}});
    });
    s.Post("/store-posys", [this](const httplib::Request& req, httplib::Response& res) {
        if (!autorizado(req, res))
            return;
        const J p = J::parse(req.body, nullptr, false);
        if (p.is_discarded() || !p.is_object() || p.value("store_pos_name", "").empty())
            return erro(res, 400, "Nome do PDV obrigatório");
        json(res, 200, J{{"client_id", clientId}});
    });
}

} // namespace kvsim
