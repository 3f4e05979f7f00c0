#pragma once
// Stand-in for a TEF client program that talks through exchange files: it
// watches the request file, acknowledges with the status file and writes
// the answer file, scripted per test (approve, decline, wrong id, late,
// silent, no acknowledgement). Polls on a kv::Timer, so under a fake clock
// it answers while the gateway waits, without any real time passing.
#include "platform/Timer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

namespace kv::sim {

class TefCliente : public QObject {
    Q_OBJECT
public:
    enum class Modo {
        Aprovar,    // status, then an approved answer with receipt lines
        Recusar,    // status, then a declined answer
        IdErrado,   // status, an answer of another request, then the right one
        Atrasado,   // status, then the answer after atrasoMs, rewriting the status meanwhile
        Silencio,   // status only; the answer never comes
        SemStatus,  // nothing at all (the client is not running)
    };

    TefCliente(const QString& arqReq, const QString& arqResp, const QString& arqSTS, QObject* parent = nullptr);

    Modo modo = Modo::Aprovar;      // for requests that wait for an answer
    std::deque<Modo> roteiro;       // per request, taken before 'modo'
    int atrasoMs = 0;
    QString rede = QStringLiteral("REDECARD");
    QString nsuBase = QStringLiteral("1000");
    QStringList comprovante = {QStringLiteral("COMPROVANTE TEF"), QStringLiteral("CARTAO ************1234"),
                               QStringLiteral("VALOR APROVADO")};
    int vias = 2;
    QStringList semStatusPara;      // headers never acknowledged                   // copies in the answer (first copy lines, then the second)

    struct Requisicao {
        QString header;
        int id = 0;
        QStringList linhas;
    };
    std::vector<Requisicao> requisicoes; // every request seen, in order
    QStringList headers() const;

    void start(int pollMs = 20);
    void stop();
    // One look at the request file; true when something was done.
    bool poll();

private:
    void responder();
    void escreve(const QString& arquivo, const QStringList& linhas);

    QString arqReq_, arqResp_, arqSTS_;
    kv::Timer timer_;
    struct Pendente {
        bool ativo = false;
        Requisicao req;
        Modo modo = Modo::Aprovar;
        qint64 prontoEm = 0;
        int errados = 0;
    } pendente_;
    int contador_ = 0;
};

} // namespace kv::sim
