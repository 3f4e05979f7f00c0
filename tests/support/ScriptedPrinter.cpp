/*
 * Collects the bytes of a connection one at a time and, once they end with a known request,
 * returns its answer and starts collecting afresh.
 */
#include "support/ScriptedPrinter.h"

namespace kvtest {

ScriptedPrinter::ScriptedPrinter() : server_([this](int conexao, char c) { return responderByte(conexao, c); }) {}

void ScriptedPrinter::responder(const QByteArray& pedido, const QByteArray& resposta)
{
    const auto l = server_.lock();
    for (auto& r : respostas_) {
        if (r.first == pedido) {
            r.second = resposta;
            return;
        }
    }
    respostas_.append({pedido, resposta});
}

bool ScriptedPrinter::aguardar(const QByteArray& trecho, int maxMs) const
{
    return server_.waitReceived([&](const QByteArray& r) { return r.contains(trecho); }, maxMs).contains(trecho);
}

QByteArray ScriptedPrinter::responderByte(int conexao, char c)
{
    // Half a request left by one connection must not be completed by the next.
    if (conexao != conexao_) {
        conexao_ = conexao;
        desdeResposta_.clear();
    }
    desdeResposta_ += c;
    // The longest request wins: "1D 05" is not answered as "05".
    const std::pair<QByteArray, QByteArray>* achado = nullptr;
    for (const auto& r : respostas_)
        if (desdeResposta_.endsWith(r.first) && (!achado || r.first.size() > achado->first.size()))
            achado = &r;
    if (!achado)
        return {};
    // A request that begins a longer one answers first and empties the buffer: with "10" and "10
    // 04" both set, "10 04" never matches.
    desdeResposta_.clear();
    return achado->second;
}

} // namespace kvtest
