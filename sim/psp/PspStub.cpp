/*
 * Runs an HTTPS server on its own thread and answers Pix calls from maps in memory. A token call
 * adds to tokens_; the other routes go through portao, which logs the request, applies the chosen
 * delay or error page and checks the token before the handler reads cobs_ or pixs_. Charges are
 * built by novaCob and paid by pagarSemTrava. m_ guards the maps, the log and seq_, and is not
 * recursive: portao releases it before the handler takes it again.
 */
#include "sim/psp/PspStub.h"

#include <httplib.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>

namespace kvsim {

PspStub::PspStub(const std::string& certFile, const std::string& keyFile, const std::string& clientCaFile)
    : server_(clientCaFile.empty()
                  ? std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())
                  : std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str(), clientCaFile.c_str()))
{
    rotas();
}

PspStub::~PspStub()
{
    // Must run before the members go: the handlers use them, and destroying a std::thread that is
    // still joinable ends the program.
    stop();
}

bool PspStub::valid() const
{
    return server_->is_valid();
}

void PspStub::start(int port, const char* host)
{
    // Port 0 lets the system pick a free port, which port() and url() then report; a given port
    // that cannot be bound leaves -1.
    port_ = port ? (server_->bind_to_port(host, port) ? port : -1) : server_->bind_to_any_port(host);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

void PspStub::stop()
{
    {
        // Changed under the lock so that a handler between testing parando_ and going to sleep in
        // esperar cannot miss the wake-up.
        std::lock_guard<std::mutex> l(m_);
        parando_ = true;
    }
    // Silent handlers must wake before the join, since the server's thread ends only when its
    // workers have. A second stop() finds nothing joinable; parando_ stays true, so later waits
    // end at once.
    cv_.notify_all();
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void PspStub::revogarTokens()
{
    std::lock_guard<std::mutex> l(m_);
    // emitidos_ keeps counting, so a revoked token is not issued again: after tok-1 and tok-2 are
    // dropped the next one is tok-3.
    tokens_.clear();
}

std::string PspStub::pagar(const std::string& txid)
{
    std::lock_guard<std::mutex> l(m_);
    return pagarSemTrava(txid);
}

std::string PspStub::pagarCom(const std::string& txid, const std::string& valor, const std::string& txidDoPix)
{
    std::lock_guard<std::mutex> l(m_);
    return pagarSemTrava(txid, valor, txidDoPix);
}

void PspStub::responderConsultaCom(const std::string& corpo)
{
    std::lock_guard<std::mutex> l(m_);
    corpoConsulta_ = corpo;
}

std::vector<PspStub::Pedido> PspStub::pedidos() const
{
    std::lock_guard<std::mutex> l(m_);
    return pedidos_;
}

// The caller must hold m_: consultar pays from inside its own locked section, where taking the
// mutex again would deadlock. An unknown txid throws std::out_of_range from at().
std::string PspStub::pagarSemTrava(const std::string& txid, const std::string& valor, const std::string& txidDoPix)
{
    auto& cob = cobs_.at(txid);
    char e2e[40];
    // The fixed part has 21 characters and the counter 11 digits, so the id has 32, as Pix
    // end-to-end ids do: seq_ 7 ends it in 00000000007.
    std::snprintf(e2e, sizeof e2e, "E12345678202401011200%011d", ++seq_);
    nlohmann::ordered_json pix = {{"endToEndId", e2e},
                                  {"txid", txidDoPix.empty() ? txid : txidDoPix},
                                  {"valor", valor.empty() ? cob["valor"]["original"] : J(valor)},
                                  {"horario", "2024-01-01T12:00:00.000Z"},
                                  {"infoPagador", ""}};
    // The Pix is stored twice, by its id for the /pix calls and as a copy inside the charge;
    // refunds are added to the first only.
    pixs_[e2e] = pix;
    cob["status"] = "CONCLUIDA";
    cob["pix"] = nlohmann::ordered_json::array({pix});
    return e2e;
}

std::string PspStub::gz(const std::string& in)
{
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format, as Content-Encoding: gzip promises.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH is enough and no
    // loop is needed; out is then cut to the bytes really written.
    std::string out(deflateBound(&zs, static_cast<uLong>(in.size())) + 32, '\0');
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void PspStub::responder(httplib::Response& res, int status, const J& body)
{
    res.status = status;
    const std::string txt = std::string(size_t(brancosAntes.load()), ' ') + body.dump();
    if (gzip) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(gz(txt), kJson);
    } else {
        res.set_content(txt, kJson);
    }
}

void PspStub::problema(httplib::Response& res, int status, const std::string& title, const std::string& detail)
{
    responder(res, status,
              J{{"type", "https://pix.example.com/api/v2/error/" + std::to_string(status)},
                {"title", title},
                {"status", status},
                {"detail", detail}});
}

// The call is logged first, so pedidos() also shows refused ones, and the delay applies to error
// replies too.
bool PspStub::portao(const httplib::Request& req, httplib::Response& res)
{
    registrar(req);
    esperar();
    // exchange() reads and clears the switch in one step, so of several calls at once just one
    // gets the page.
    if (erroNaoJSON.exchange(false)) {
        res.status = 502;
        res.set_content("<html><body>Bad Gateway</body></html>", "text/html");
        return false;
    }
    const std::string auth = req.get_header_value("Authorization");
    std::lock_guard<std::mutex> l(m_);
    // "Bearer " is 7 characters long, so "Bearer tok-1" is looked up as tok-1. This 401 is written
    // directly, so gzip and brancosAntes do not change it.
    if (auth.rfind("Bearer ", 0) != 0 || !tokens_.count(auth.substr(7))) {
        res.status = 401;
        res.set_content(
            R"({"type":"https://pix.example.com/api/v2/error/401","title":"Não Autorizado","status":401,"detail":"Token inválido ou expirado."})",
            kJson);
        return false;
    }
    return true;
}

// Both waits release m_ while sleeping, so other calls and stop() can go on. The silent one wins
// over atrasoMs and ends only with parando_: clearing silencioso does not wake a call already
// waiting. With atrasoMs at 500 the call sleeps about 500 ms, less if stop() comes.
void PspStub::esperar()
{
    std::unique_lock<std::mutex> l(m_);
    if (silencioso)
        cv_.wait(l, [this] { return parando_; });
    else if (atrasoMs > 0)
        cv_.wait_for(l, std::chrono::milliseconds(atrasoMs.load()), [this] { return parando_; });
}

void PspStub::registrar(const httplib::Request& req)
{
    std::lock_guard<std::mutex> l(m_);
    pedidos_.push_back({req.method, req.target, req.body, req.get_header_value("Authorization"),
                        req.get_header_value("Content-Type")});
}

// Called with m_ held, as it takes a number from seq_. Of the request, only calendario and the
// fields listed below are copied; a listed field it lacks stays absent. The same loc goes into the
// charge and its copy-and-paste code, so both name one place.
PspStub::J PspStub::novaCob(const std::string& txid, const J& pedido, const std::string& tipo)
{
    J cob = J::object();
    J cal = pedido.value("calendario", J::object());
    cal["criacao"] = "2024-01-01T12:00:00.000Z";
    cob["calendario"] = cal;
    cob["txid"] = txid;
    cob["revisao"] = 0;
    const std::string loc = "pix.example.com/qr/v2/" + tipo + "/" + txid;
    cob["loc"] = J{{"id", ++seq_}, {"location", loc}, {"tipoCob", tipo}};
    if (tipo == "cob")
        cob["location"] = loc;
    cob["status"] = "ATIVA";
    for (const char* k : {"devedor", "valor", "chave", "solicitacaoPagador", "infoAdicionais"})
        if (pedido.contains(k))
            cob[k] = pedido[k];
    cob["pixCopiaECola"] = alterarCodigo ? alterarCodigo(brcodeDinamico(loc)) : brcodeDinamico(loc);
    return cob;
}

void PspStub::rotas()
{
    auto& s = *server_;
    // The optional prefix is a non-capturing group, so in the routes with an id matches[1] is that
    // id with or without it. There is no portao here: the client has no token yet, and a pending
    // erroNaoJSON is left for a protected call.
    s.Post(R"((?:/api/v2)?/oauth/token)", [this](const httplib::Request& req, httplib::Response& res) {
        registrar(req);
        esperar();
        // In the form, or as the Basic credentials some providers take.
        std::string id = req.get_param_value("client_id"), segredo = req.get_param_value("client_secret");
        const std::string basic = req.get_header_value("Authorization");
        if (basic.rfind("Basic ", 0) == 0) {
            const QByteArray par = QByteArray::fromBase64(QByteArray::fromStdString(basic.substr(6)));
            const qsizetype dois = par.indexOf(':');
            // The first colon splits the pair, so a secret may hold colons: a:b:c gives id a and
            // secret b:c. Without a colon, or with an empty id, the form's values stay.
            if (dois > 0) {
                id = par.left(dois).toStdString();
                segredo = par.mid(dois + 1).toStdString();
            }
        }
        const bool ok
            = id == clientId && segredo == clientSecret && req.get_param_value("grant_type") == "client_credentials";
        if (!ok) {
            problema(res, 401, "Não Autorizado", "Credenciais inválidas.");
            return;
        }
        std::lock_guard<std::mutex> l(m_);
        const std::string tok = "tok-" + std::to_string(++emitidos_);
        tokens_[tok] = true;
        res.status = 200;
        res.set_content(J{{"access_token", tok},
                          {"token_type", "Bearer"},
                          {"expires_in", expiresIn},
                          {"scope", req.get_param_value("scope")}}
                            .dump(),
                        kJson);
    });
    auto criar = [this](const std::string& tipo) {
        return [this, tipo](const httplib::Request& req, httplib::Response& res) {
            if (!portao(req, res))
                return;
            J pedido = J::parse(req.body, nullptr, false);
            if (pedido.is_discarded() || !pedido.is_object() || !pedido.contains("valor")) {
                problema(res, 400, "Cobrança inválida.", "O campo valor não respeita o _schema_.");
                return;
            }
            std::lock_guard<std::mutex> l(m_);
            // The POST route has no capture group, so its txid is made here: 5 letters and 27
            // digits, 32 characters. A PUT names its own, and repeating one replaces the stored
            // charge.
            std::string txid = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
            if (txid.empty()) {
                char buf[40];
                std::snprintf(buf, sizeof buf, "KVPSP%027d", ++seq_);
                txid = buf;
            }
            cobs_[txid] = novaCob(txid, pedido, tipo);
            responder(res, 201, cobs_[txid]);
        };
    };
    s.Post(R"((?:/api/v2)?/cob)", criar("cob"));
    s.Put(R"((?:/api/v2)?/cob/([^/]+))", criar("cob"));
    s.Put(R"((?:/api/v2)?/cobv/([^/]+))", criar("cobv"));
    auto consultar = [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = cobs_.find(std::string(req.matches[1]));
        if (it == cobs_.end()) {
            problema(res, 404, "Cobrança não encontrada.", "Cobrança não encontrada para o txid informado.");
            return;
        }
        // With pagarNaConsulta at 3, two queries still show ATIVA and the third pays before
        // replying, so it already shows CONCLUIDA. This runs before the fixed body is looked at,
        // so queries answered with that body count too.
        if (pagarNaConsulta > 0 && it->second["status"] == "ATIVA" && ++consultas_[it->first] >= pagarNaConsulta)
            pagarSemTrava(it->first);
        if (!corpoConsulta_.empty()) {
            res.status = 200;
            res.set_content(corpoConsulta_, kJson);
            return;
        }
        responder(res, 200, it->second);
    };
    s.Get(R"((?:/api/v2)?/cob/([^/]+))", consultar);
    s.Get(R"((?:/api/v2)?/cobv/([^/]+))", consultar);
    auto revisar = [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        const J pedido = J::parse(req.body, nullptr, false);
        std::lock_guard<std::mutex> l(m_);
        auto it = cobs_.find(std::string(req.matches[1]));
        if (it == cobs_.end() || pedido.is_discarded()) {
            problema(res, 404, "Cobrança não encontrada.", "Cobrança não encontrada para o txid informado.");
            return;
        }
        for (auto& [k, v] : pedido.items())
            it->second[k] = v;
        // Raised after the merge, so the first change takes it from 0 to 1. pixCopiaECola stays as
        // it was unless the request carries it.
        it->second["revisao"] = it->second["revisao"].get<int>() + 1;
        responder(res, 200, it->second);
    };
    s.Patch(R"((?:/api/v2)?/cob/([^/]+))", revisar);
    s.Patch(R"((?:/api/v2)?/cobv/([^/]+))", revisar);
    auto listar = [this](const std::string& tipo) {
        return [this, tipo](const httplib::Request& req, httplib::Response& res) {
            if (!portao(req, res))
                return;
            std::lock_guard<std::mutex> l(m_);
            J lista = J::array();
            // Both kinds share cobs_, so loc.tipoCob tells them apart; the dates are echoed and do
            // not narrow the list.
            for (const auto& [k, v] : cobs_)
                if (v["loc"]["tipoCob"] == tipo)
                    lista.push_back(v);
            responder(
                res, 200,
                J{{"parametros", {{"inicio", req.get_param_value("inicio")}, {"fim", req.get_param_value("fim")}}},
                  {"cobs", lista}});
        };
    };
    s.Get(R"((?:/api/v2)?/cob)", listar("cob"));
    s.Get(R"((?:/api/v2)?/cobv)", listar("cobv"));
    s.Get(R"((?:/api/v2)?/pix/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = pixs_.find(std::string(req.matches[1]));
        if (it == pixs_.end()) {
            problema(res, 404, "Pix não encontrado.", "Pix não encontrado para o e2eid informado.");
            return;
        }
        responder(res, 200, it->second);
    });
    s.Put(R"((?:/api/v2)?/pix/([^/]+)/devolucao/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        const J pedido = J::parse(req.body, nullptr, false);
        std::lock_guard<std::mutex> l(m_);
        auto it = pixs_.find(std::string(req.matches[1]));
        if (it == pixs_.end() || pedido.is_discarded() || !pedido.contains("valor")) {
            problema(res, 404, "Pix não encontrado.", "Pix não encontrado para o e2eid informado.");
            return;
        }
        J dev = {{"id", std::string(req.matches[2])},
                 {"rtrId", "D12345678202401011200abcde12345"},
                 {"valor", pedido["valor"]},
                 {"horario", {{"solicitacao", "2024-01-01T12:05:00.000Z"}}},
                 {"status", "EM_PROCESSAMENTO"}};
        if (!it->second.contains("devolucoes"))
            it->second["devolucoes"] = J::array();
        it->second["devolucoes"].push_back(dev);
        responder(res, 201, dev);
    });
    s.Get(R"((?:/api/v2)?/pix/([^/]+)/devolucao/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        auto it = pixs_.find(std::string(req.matches[1]));
        // A Pix without refunds yields an empty array here, so it falls through to the same 404 as
        // an unknown Pix.
        if (it != pixs_.end())
            for (const auto& d : it->second.value("devolucoes", J::array()))
                if (d["id"] == std::string(req.matches[2])) {
                    responder(res, 200, d);
                    return;
                }
        problema(res, 404, "Devolução não encontrada.", "Devolução não encontrada.");
    });
    s.Get(R"((?:/api/v2)?/pix)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!portao(req, res))
            return;
        std::lock_guard<std::mutex> l(m_);
        J lista = J::array();
        for (const auto& [k, v] : pixs_)
            lista.push_back(v);
        responder(res, 200,
                  J{{"parametros", {{"inicio", req.get_param_value("inicio")}, {"fim", req.get_param_value("fim")}}},
                    {"pix", lista}});
    });
}

} // namespace kvsim
