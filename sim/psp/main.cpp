// kv-psp: the Pix provider stand-in as a program, for the demo run.
//   kv-psp CERT.pem KEY.pem [PORT] [CLIENT-CA.pem] [--pagar N]
// Listens on 127.0.0.1; prints the port it took; runs until stdin closes.
// The client's credentials come from KV_PSP_CLIENT_ID and
// KV_PSP_CLIENT_SECRET (out of the process list); --pagar N pays each
// charge when its status is asked for the N-th time.
#include "sim/psp/PspStub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<const char*> pos;
    int pagar = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pagar") == 0 && i + 1 < argc)
            pagar = std::atoi(argv[++i]);
        else
            pos.push_back(argv[i]);
    }
    if (pos.size() < 2) {
        std::fprintf(stderr, "usage: kv-psp CERT.pem KEY.pem [PORT] [CLIENT-CA.pem] [--pagar N]\n");
        return 2;
    }
    kvsim::PspStub psp(pos[0], pos[1], pos.size() > 3 ? pos[3] : "");
    if (!psp.valid()) {
        std::fprintf(stderr, "kv-psp: certificate or key could not be loaded\n");
        return 1;
    }
    if (const char* id = std::getenv("KV_PSP_CLIENT_ID"))
        psp.clientId = id;
    if (const char* segredo = std::getenv("KV_PSP_CLIENT_SECRET"))
        psp.clientSecret = segredo;
    psp.pagarNaConsulta = pagar;
    psp.start(pos.size() > 2 ? std::atoi(pos[2]) : 0);
    std::printf("%d\n", psp.port());
    std::fflush(stdout);
    std::string linha;
    while (std::getline(std::cin, linha)) {
    }
    return 0;
}
