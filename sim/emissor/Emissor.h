#pragma once
// Stand-in of the outside NFC-e emission service. It watches the store for
// the requests the stations write into CF_CUPOM (send, cancel, status query,
// recovery) and INUTILIZAR_NFCE (number voiding), and answers them as the
// real service does: authorised with a protocol, rejected with a tax
// authority style message, issued in offline contingency (no protocol), late,
// or never, by a setting or a rule per coupon. Every answer and its line of
// history go into the store in one transaction.
//
// It polls on a kv::Timer, so under a test's fake clock it answers while the
// station waits, without anything sleeping.
#include "sim/emissor/MontarNFCe.h"

#include "platform/DatabaseFwd.h"
#include "platform/DbError.h"
#include "platform/Timer.h"

#include <QHash>
#include <QObject>
#include <memory>

class QSqlRecord;

namespace kvsim {

enum class RespostaEmissor { Autorizar, Rejeitar, Contingencia, Atrasar, Nunca };

// "autorizar", "rejeitar", "contingencia", "atrasar", "nunca"; false when unknown.
bool lerResposta(const QString& texto, RespostaEmissor& r);

struct EmissorSettings {
    kv::db::ConnectionSettings store;
    int intervaloMs = 250;
    // Also how voiding requests are answered (rejected, never).
    RespostaEmissor padrao = RespostaEmissor::Autorizar;
    // Per coupon number (COO); wins over the default.
    QHash<int, RespostaEmissor> regras;
    // Shares of sends answered late and never, drawn per coupon (COO and
    // serial) the same way on every pass; the rules above win.
    int atrasarPorCento = 0;
    int nuncaPorCento = 0;
    // How long a late answer waits after the request was first seen.
    int atrasoMs = 30000;
    QString mensagemRejeicao = QStringLiteral("Rejeicao: Duplicidade de NF-e com diferenca na Chave de Acesso");
    ConfigNFCe nfce;
    // A cancellation answered 'P' without its event (as a service that lost it).
    bool cancelamentoSemEvento = false;
};

class Emissor : public QObject {
    Q_OBJECT
public:
    explicit Emissor(EmissorSettings s, QObject* parent = nullptr);
    ~Emissor() override;

    // Opens the store (and the history table) and starts polling.
    void start();
    void stop();
    EmissorSettings& settings() { return s_; }

    // One pass over the pending requests; returns how many were answered.
    int processar();

    // Counts since start, for tests and the log.
    int pedidosVistos() const { return vistos_; }
    int respostas() const { return respostas_; }

    // Message of the item value rule.
    static const QString kRejeicaoValorItem;
    static const char* const kTabelaHistorico; // EMISSOR_HISTORICO

signals:
    void respondido(int coo, const QString& serial, const QString& operacao, const QString& flag);

private:
    struct Historico;
    RespostaEmissor respostaPara(int coo, const QString& serial = {}) const;
    bool tratarEnvio(const QSqlRecord& r, std::vector<Historico>& h);
    bool tratarCancelamento(const QSqlRecord& r, std::vector<Historico>& h);
    bool tratarConsulta(const QSqlRecord& r, std::vector<Historico>& h);
    bool tratarRecuperacao(const QSqlRecord& r, std::vector<Historico>& h);
    bool tratarInutilizacao(const QSqlRecord& r, std::vector<Historico>& h);
    // Whether a number of the range was authorised (the authority voids none then).
    bool faixaTemAutorizada(int ano, int serie, int ini, int fim) const;
    void responder(int coo, const QString& serial, const kv::db::Params& colunas);
    QString novoProtocolo(int cUF);

    EmissorSettings s_;
    std::unique_ptr<kv::db::Connection> db_;
    kv::Timer timer_;
    QHash<QString, qint64> vistoEm_; // "coo|serial" -> first seen (clock ms)
    int vistos_ = 0;
    int respostas_ = 0;
    qint64 protocolos_ = 0;
};

} // namespace kvsim
