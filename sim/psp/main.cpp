// kv-psp: the Pix provider stand-in as a program, for the demo run.
//   kv-psp CERT.pem KEY.pem [PORT] [CLIENT-CA.pem]
// Listens on 127.0.0.1; prints the port it took; runs until stdin closes.
#include "sim/psp/PspStub.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kv-psp CERT.pem KEY.pem [PORT] [CLIENT-CA.pem]\n");
        return 2;
    }
    kvsim::PspStub psp(argv[1], argv[2], argc > 4 ? argv[4] : "");
    if (!psp.valid()) {
        std::fprintf(stderr, "kv-psp: certificate or key could not be loaded\n");
        return 1;
    }
    psp.start(argc > 3 ? std::atoi(argv[3]) : 0);
    std::printf("%d\n", psp.port());
    std::fflush(stdout);
    std::string linha;
    while (std::getline(std::cin, linha)) {
    }
    return 0;
}
