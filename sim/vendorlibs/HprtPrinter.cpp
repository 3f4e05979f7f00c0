// Stand-in for the Elgin printer library: the four entry points the
// program binds, answering what the test set and keeping what was sent.
#include "SimEstado.h"

namespace {

int objeto = 0; // the "printer object" handed out

std::string deUtf16(const char16_t* s)
{
    std::string r;
    for (; s && *s; ++s)
        r += char(*s < 128 ? *s : '?');
    return r;
}

} // namespace

KV_SIM_CONTROLE

extern "C" int PrtPrinterCreatorW(void** printer, const char16_t* model)
{
    auto& e = kvsim::estado();
    e.contar("PrtPrinterCreatorW");
    e.textos["modelo"] = deUtf16(model);
    const int r = e.numero("PrtPrinterCreatorW", 0);
    if (r == 0 && printer)
        *printer = &objeto;
    return r;
}

extern "C" int PrtPortOpenW(void* printer, const char16_t* port)
{
    auto& e = kvsim::estado();
    e.contar("PrtPortOpenW");
    if (printer != &objeto)
        return -1;
    e.textos["porta"] = deUtf16(port);
    return e.numero("PrtPortOpenW", 0);
}

extern "C" int PrtPortClose(void* printer)
{
    auto& e = kvsim::estado();
    e.contar("PrtPortClose");
    return printer == &objeto ? e.numero("PrtPortClose", 0) : -1;
}

extern "C" int PrtDirectIO(void* printer, const unsigned char* escrita, unsigned int tamEscrita, unsigned char* leitura,
                           unsigned int capacidade, unsigned int* lidos)
{
    auto& e = kvsim::estado();
    e.contar("PrtDirectIO");
    if (printer != &objeto)
        return -1;
    if (escrita && tamEscrita)
        e.textos["gravado"].append(reinterpret_cast<const char*>(escrita), tamEscrita);
    if (leitura && lidos) {
        const std::string resposta = e.texto("resposta");
        const size_t n = resposta.size() < capacidade ? resposta.size() : capacidade;
        kvsim::copiar(resposta, reinterpret_cast<char*>(leitura), n);
        // "ContagemLida" lets a test play a library that reports more than it wrote.
        *lidos = unsigned(e.numero("ContagemLida", int(n)));
    }
    return e.numero("PrtDirectIO", 0);
}
