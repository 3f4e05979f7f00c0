#pragma once
// The command lines of the pump-automation program (TCP, port 5088): the
// connection probe, the price of a nozzle, the price of a nozzle at level 1
// or 2, and the totalizer reading of a nozzle. Numbers always go out in the
// protocol's own form (decimal comma, '.' between thousands), whatever the
// machine's regional settings.
//
// Connecting is TPecasEstacao::ConectarPosto's job; the commands here run on the client
// it left connected. A failure of the channel (silence beyond the read limit,
// a dropped connection, ten blank lines) throws kv::TcpLineError; a refused
// price is no failure.
#include "platform/TcpLineClient.h"

#include <QString>

class ProtocoloAutomacao {
public:
    static constexpr quint16 kPorta = 5088;
    // A totalizer reading the stores can keep (fifteen digits, three of them
    // decimals) stays below this.
    static constexpr double kLimiteEncerrante = 1e12;

    // Request lines (without the line end).
    static QString LinhaConexao() { return QStringLiteral("CONEXAO"); }
    static QString LinhaPreco(const QString& nrBico, double preco, const QString& decimais);
    static QString LinhaPrecoNivel(int nivel, const QString& nrBico, double preco, const QString& decimais);
    static QString LinhaEncerrante(const QString& nrBicoConcentrador);
    // The price as the protocol writes it: "###,###,###0.000".
    static QString FormatarPreco(double preco);

    // A price reply: "NONE" in any letter case means taken.
    static bool PrecoAceito(const QString& resposta);
    // A totalizer reply: every '.' removed, read with the decimal comma, plus
    // mil x 1,000,000. 0 means no reading (empty, not a number, 0 or less).
    static double LerEncerrante(const QString& resposta, int mil);

    struct TResultadoPreco {
        bool aceito = false;
        QString resposta; // the trimmed reply, shown as the reason of a refusal
    };

    explicit ProtocoloAutomacao(kv::TcpLineClient& canal) : canal_(canal) {}

    QString Conexao();
    TResultadoPreco EnviarPreco(const QString& nrBico, double preco, const QString& decimais);
    TResultadoPreco EnviarPrecoNivel(int nivel, const QString& nrBico, double preco, const QString& decimais);
    // The nozzle's totalizer with its millions added; 0 when the program gave no reading.
    double LerEncerranteBico(const QString& nrBicoConcentrador, int mil);

private:
    kv::TcpLineClient& canal_;
};
