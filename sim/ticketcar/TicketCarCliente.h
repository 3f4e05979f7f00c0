#pragma once
// Stand-in for the TicketCar client program: it reads the request file, and
// answers with the answer file first and then the status file, scripted per
// test (approve, decline, no answer file, no authorisation, silence). Polls
// on a kv::Timer, so under a fake clock it answers while the gateway waits.
#include "platform/Timer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv::sim {

class TicketCarCliente : public QObject {
    Q_OBJECT
public:
    enum class Modo {
        Aprovar,        // approved answer with receipt lines
        Recusar,        // status 517-000 not 0 with the client's text
        SemResposta,    // status 0 but no answer file
        SemAutorizacao, // an answer without authorisation code
        Silencio,       // nothing at all
    };

    // 'pasta' holds TX/INTTCS.001 (request) and RX/INTTCS.001, RX/INTTCS.RET.
    explicit TicketCarCliente(const QString& pasta, QObject* parent = nullptr);

    Modo modo = Modo::Aprovar;
    QString nsuBase = QStringLiteral("77");
    QStringList comprovante = {QStringLiteral("TICKET CAR"), QStringLiteral("CARTAO 6062821234567890"),
                               QStringLiteral("VALOR APROVADO")};
    QString textoRecusa = QStringLiteral("CARTAO BLOQUEADO");
    std::vector<QStringList> requisicoes; // every request seen, in order

    void start(int pollMs = 20);
    // One look at the request file; true when it answered.
    bool poll();

    QString arqReq() const { return req_; }
    QString arqResp() const { return resp_; }
    QString arqSTS() const { return sts_; }

private:
    void escreve(const QString& arquivo, const QStringList& linhas);
    QString req_, resp_, sts_;
    kv::Timer timer_;
    int contador_ = 0;
};

} // namespace kv::sim
