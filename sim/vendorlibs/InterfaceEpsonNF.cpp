// Stand-in for the Epson printer library: the entry points the program
// binds, answering what the test set and keeping what was sent.
#include "SimEstado.h"

// Exported C calls that note what they were handed in the shared Estado and answer from it. Each
// bumps its own counter, and all but LeMICR return the number stored under the function's name, or
// a built-in default when the test set none. KV_SIM_CONTROLE adds the exports that set those
// answers and read the record back.
KV_SIM_CONTROLE

extern "C" int IniciaPorta(const char* porta)
{
    auto& e = kvsim::estado();
    e.contar("IniciaPorta");
    e.textos["porta"] = porta ? porta : "";
    return e.numero("IniciaPorta", 1);
}

extern "C" int FechaPorta()
{
    auto& e = kvsim::estado();
    e.contar("FechaPorta");
    return e.numero("FechaPorta", 1);
}

extern "C" int ComandoTX(const char* dados, int tamanho)
{
    auto& e = kvsim::estado();
    e.contar("ComandoTX");
    if (dados && tamanho > 0)
        e.textos["gravado"].append(dados, size_t(tamanho));
    return e.numero("ComandoTX", 1);
}

extern "C" int Le_Status()
{
    auto& e = kvsim::estado();
    e.contar("Le_Status");
    return e.numero("Le_Status", 0);
}

extern "C" int Le_Status_Gaveta()
{
    auto& e = kvsim::estado();
    e.contar("Le_Status_Gaveta");
    return e.numero("Le_Status_Gaveta", 0);
}

extern "C" int Le_Status_Slip(char* buf)
{
    auto& e = kvsim::estado();
    e.contar("Le_Status_Slip");
    // At most 4 bytes are written and no terminator is added, so a shorter text leaves the rest of
    // buf as it was.
    kvsim::copiar(e.texto("slip"), buf, 4);
    return e.numero("Le_Status_Slip", 1);
}

extern "C" int LeModelo(char* buf)
{
    auto& e = kvsim::estado();
    e.contar("LeModelo");
    kvsim::copiar(e.texto("modelo"), buf, 32);
    return e.numero("LeModelo", 1);
}

extern "C" int LeNumeroSerie(char* buf)
{
    auto& e = kvsim::estado();
    e.contar("LeNumeroSerie");
    kvsim::copiar(e.texto("serie"), buf, 32);
    return e.numero("LeNumeroSerie", 1);
}

extern "C" int LeMICR(char* buf)
{
    kvsim::estado().contar("LeMICR");
    (void)buf;
    return 0;
}
