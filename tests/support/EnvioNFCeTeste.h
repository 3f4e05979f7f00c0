#pragma once
// Drives the NFC-e hand-off under the fake clock: a send is started and time
// moves on until its callback ran, so a test reads like a call that returns.
//
//   EXPECT_EQ(kvtest::enviarNFCe(clock, *envio, coo), QString());
#include "sale/EnvioNFCe.h"
#include "support/FakeClock.h"

#include <QString>
#include <functional>
#include <memory>

namespace kvtest {

// Moves the clock on a millisecond at a time until pronto() holds or
// limiteMs passed; pronto()'s last answer. Time stops at the millisecond the
// awaited step ended, as a call that returned then would have, so no timer
// due after it fires.
inline bool avancarAte(FakeClock& clock, const std::function<bool()>& pronto, qint64 limiteMs = 600000, int passoMs = 1)
{
    for (qint64 t = 0; !pronto() && t < limiteMs; t += passoMs)
        clock.advance(passoMs);
    return pronto();
}

struct FimEnvioNFCe {
    bool terminou = false; // the callback ran
    QString resultado;
    QString erro;
};

// Starts a send through `iniciar`, which hands it the callback, and moves
// the clock on until the callback ran.
inline FimEnvioNFCe esperarEnvio(FakeClock& clock, const std::function<void(TEnvioNFCe::FimEnvio)>& iniciar)
{
    auto fim = std::make_shared<FimEnvioNFCe>();
    iniciar([fim](const QString& resultado, const QString& erro) {
        fim->terminou = true;
        fim->resultado = resultado;
        fim->erro = erro;
    });
    avancarAte(clock, [&] { return fim->terminou; });
    return *fim;
}

inline FimEnvioNFCe esperarEnvio(FakeClock& clock, TEnvioNFCe& envio, int coo, bool imprimir = false,
                                 bool reenvio = false)
{
    return esperarEnvio(
        clock, [&](TEnvioNFCe::FimEnvio fim) { envio.EnviarNFCeAssincrono(coo, imprimir, reenvio, std::move(fim)); });
}

// The send's result text; an error's text when the send failed, and a
// marker when the callback never ran.
inline QString enviarNFCe(FakeClock& clock, TEnvioNFCe& envio, int coo, bool imprimir = false, bool reenvio = false)
{
    const FimEnvioNFCe f = esperarEnvio(clock, envio, coo, imprimir, reenvio);
    if (!f.terminou)
        return QStringLiteral("<o envio não terminou>");
    return f.erro.isEmpty() ? f.resultado : QStringLiteral("<erro> ") + f.erro;
}

} // namespace kvtest
