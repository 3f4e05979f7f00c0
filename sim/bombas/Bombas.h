#pragma once
// Stand-in of the pump-automation program. It answers the command lines of
// the TCP channel ("CONEXAO", nozzle and level prices, totalizer readings)
// and, like the real program, writes finished fuelings into BICOSABAST (and
// the same row into BICOSABASTHIST) as nozzles are used.
//
// The channel runs on threads of its own, one per station's connection, so
// a station blocked on its reply is served and holds up no other. For tests
// it can answer wrongly, late (held until released), with blank lines, or
// not at all.
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv::db { class Connection; }

namespace kvsim {

class Bombas {
public:
    enum class Modo {
        Normal,     // answers every line
        Silencio,   // reads and never answers
        Lixo,       // answers a fixed wrong text
        Atrasado,   // holds each reply until liberar() (or atrasoMs passed)
        Vazias,     // answers only blank lines (more than a station reads)
        Fechar      // closes the connection on the first line
    };

    Bombas();
    ~Bombas();
    Bombas(const Bombas&) = delete;
    Bombas& operator=(const Bombas&) = delete;

    // Listens on 127.0.0.1 (0: any free port); returns the port, or -1.
    int start(quint16 port = 0);
    void stop();
    int port() const { return port_; }

    void setModo(Modo m, int atrasoMs = 0);
    // Sends the replies held in Atrasado mode.
    void liberar();
    // The reply to price lines of this nozzle ("NONE" accepts).
    void setRespostaPreco(const QString& nrBico, const QString& resposta);
    // The reply to a totalizer request of this concentrator number.
    void setEncerrante(const QString& nrBicoConcentrador, const QString& resposta);
    void setTextoLixo(const QString& t);

    // Lines received so far, in order.
    QStringList linhas() const;
    // Prices taken: "nozzle" or "level/nozzle" -> price text as received.
    QMap<QString, QString> precos() const;
    // The nozzle price last taken, as a number; 0 when none was.
    double precoBico(const QString& nrBico) const;

    // The reply the stand-in gives to one line in Normal mode.
    QString responder(const QString& linha);

private:
    // One station's connection, until it drops or the stand-in stops.
    void servir(qintptr descritor);
    mutable std::mutex mx_;
    Modo modo_ = Modo::Normal;
    int atrasoMs_ = 0;
    bool liberar_ = false;
    QString lixo_ = QStringLiteral("#$%ERRO 42");
    QMap<QString, QString> respostaPreco_;
    QMap<QString, QString> encerrantes_;
    QMap<QString, QString> precos_;
    QStringList linhas_;
    std::atomic<bool> parar_{false};
    std::thread thread_;
    std::mutex mxConexoes_;
    std::vector<std::thread> conexoes_;
    int port_ = -1;
};

// Writes fuelings as the automation program does when a nozzle is used.
class GravadorAbastecimentos {
public:
    explicit GravadorAbastecimentos(kv::db::Connection& loja) : loja_(loja) {}
    // One finished fueling on the nozzle; the totalizer continues from the
    // nozzle's last one. Returns the new fueling's ID.
    qint64 Abastecer(const QString& nrBico, double litros, double preco, const QDateTime& quando,
                     const QString& cartao = {});
    // A fueling on a nozzle of BICOS chosen by n (the timer of the demo
    // run), at the price the pump took over the channel (precoTomado, 0
    // when none), else the sale price of the nozzle's product.
    qint64 AbastecerQualquer(int n, const QDateTime& quando,
                             const std::function<double(const QString&)>& precoTomado = {});

private:
    kv::db::Connection& loja_;
};

} // namespace kvsim
