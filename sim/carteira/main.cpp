// kv-carteira: the digital-wallet gateway stand-in as a program, for the demo.
//   kv-carteira CERT.pem KEY.pem [--modo pagar|recusar|expirar|atrasar|nunca] [--consultas N]
// Listens on 127.0.0.1 over HTTPS; prints the port it took; runs until
// stdin closes. The credentials it accepts come from the environment, out of
// the process list: KV_CARTEIRA_ACCESS_KEY, KV_CARTEIRA_SECRET_KEY and
// KV_CARTEIRA_CLIENT_ID (the test values when unset).
#include "sim/carteira/GatewayCarteira.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kv-carteira CERT.pem KEY.pem [--modo MODO] [--consultas N]\n");
        return 2;
    }
    kvsim::GatewayCarteira gw(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    if (!gw.valid()) {
        std::fprintf(stderr, "kv-carteira: certificate or key could not be loaded\n");
        return 1;
    }
    auto doAmbiente = [](const char* nome, std::string& valor) {
        if (const char* v = std::getenv(nome); v && *v)
            valor = v;
    };
    doAmbiente("KV_CARTEIRA_ACCESS_KEY", gw.accessKey);
    doAmbiente("KV_CARTEIRA_SECRET_KEY", gw.secretKey);
    doAmbiente("KV_CARTEIRA_CLIENT_ID", gw.clientId);
    for (int i = 3; i + 1 < argc; i += 2) {
        const char* v = argv[i + 1];
        if (!std::strcmp(argv[i], "--consultas")) {
            gw.consultasAtePagar = std::atoi(v);
        } else if (!std::strcmp(argv[i], "--modo")) {
            using M = kvsim::GatewayCarteira::Modo;
            const M m = !std::strcmp(v, "recusar") ? M::Recusar
                        : !std::strcmp(v, "expirar") ? M::Expirar
                        : !std::strcmp(v, "atrasar") ? M::Atrasar
                        : !std::strcmp(v, "nunca")   ? M::Nunca
                                                     : M::Pagar;
            gw.modo = m;
            if (m == M::Atrasar)
                gw.atrasoMs = 5000;
        }
    }
    gw.start();
    std::printf("%d\n", gw.port());
    std::fflush(stdout);
    std::string linha;
    while (std::getline(std::cin, linha)) {
    }
    return 0;
}
