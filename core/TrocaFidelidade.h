#pragma once
// Loyalty transactions with the outside client program through request and
// response files (ConfigGeral.ini [SAC] PASTA, PROGRAMA).
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace kv {
class Timer;
}

// The outcome of one loyalty operation.
struct TResultadoSac {
    bool ok = false;
    QString Identificacao; // the operation's number (drawn when none was given)
    QString NSU;           // the client's NSU after a cancellation, else as given
    QStringList Cupom;     // the lines given plus the answer's receipt lines
};

class TTrocaFidelidade {
public:
    // novaIdentificacao: the next number of the operation (NUMERADOR "SAC").
    explicit TTrocaFidelidade(std::function<int()> novaIdentificacao);
    ~TTrocaFidelidade();

    using TFim = std::function<void(const TResultadoSac&)>;

    // Writes the request, starts the client program and looks for its answer
    // every half second, up to 200 times, on the clock's timer. fim gets the
    // outcome once (at once when nothing could be sent or the answer was
    // already there). False, with nothing written and fim never called, while
    // an earlier operation still waits for its answer.
    bool ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros, const QString& Hora,
                 const QString& Data, const QString& Identificacao, const QString& NSU, const QString& Total,
                 const QStringList& Cupom, const QString& FormaPag, TFim fim);
    bool Pendente() const;

private:
    struct TEspera;
    void procurarResposta();
    void concluir();

    std::function<int()> novaIdentificacao_;
    std::unique_ptr<TEspera> espera_;
    std::unique_ptr<kv::Timer> timer_;
};
