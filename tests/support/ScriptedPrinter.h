#pragma once
// A network receipt printer on loopback that answers each request a test
// gives it (a byte string) with the bytes the test chose, at once. It speaks
// no command set of its own, so it stands for any brand.
#include "support/LoopbackPrinter.h"

#include <QList>
#include <QString>
#include <utility>

namespace kvtest {

class ScriptedPrinter {
public:
    ScriptedPrinter();

    QString portString() const { return QString::fromLatin1(server_.portString()); }
    // When the bytes received so far end with 'pedido', 'resposta' is sent
    // back. A later answer for the same request replaces the earlier one.
    void responder(const QByteArray& pedido, const QByteArray& resposta);
    QByteArray received() const { return server_.received(); }
    void clearReceived() { server_.clearReceived(); }
    // Waits (bounded) until the bytes received hold 'trecho'.
    bool aguardar(const QByteArray& trecho, int maxMs = 5000) const;

private:
    QByteArray responderByte(int conexao, char c);

    int conexao_ = 0;
    QByteArray desdeResposta_; // bytes since the last answer, so one request answers once
    QList<std::pair<QByteArray, QByteArray>> respostas_;
    LoopbackPrinter server_; // last: its thread reads the members above
};

} // namespace kvtest
