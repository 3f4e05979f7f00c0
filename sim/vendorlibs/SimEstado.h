#pragma once
// State of a stand-in vendor library, driven by the test through three
// extra entry points: answers to give (numbers and texts by key) and what
// the program handed in (texts by key, call counts as "n:<function>").
#include <map>
#include <string>
#include <cstring>

// Internal linkage on purpose: every loaded copy of a stand-in keeps a
// state of its own (an inline function's static would be one object shared
// by every copy in the process).
namespace kvsim {
namespace {

struct Estado {
    std::map<std::string, int> numeros;
    std::map<std::string, std::string> textos;

    int numero(const std::string& k, int padrao) const
    {
        const auto it = numeros.find(k);
        return it == numeros.end() ? padrao : it->second;
    }
    std::string texto(const std::string& k) const
    {
        const auto it = textos.find(k);
        return it == textos.end() ? std::string() : it->second;
    }
    void contar(const char* funcao) { ++numeros[std::string("n:") + funcao]; }
};

Estado& estado()
{
    static Estado e;
    return e;
}

// Copies a stored text into a fixed-size buffer of the library's calls.
void copiar(const std::string& s, char* buf, size_t tamanho)
{
    std::memcpy(buf, s.data(), s.size() < tamanho ? s.size() : tamanho);
}

} // namespace
} // namespace kvsim

#define KV_SIM_CONTROLE                                                                           \
    extern "C" void KvSim_Definir(const char* chave, int valor)                                 \
    {                                                                                             \
        kvsim::estado().numeros[chave] = valor;                                                   \
    }                                                                                             \
    extern "C" void KvSim_DefinirTexto(const char* chave, const char* dados, int tamanho)         \
    {                                                                                             \
        kvsim::estado().textos[chave] = std::string(dados, size_t(tamanho));                      \
    }                                                                                             \
    extern "C" int KvSim_Ler(const char* chave, char* buf, int capacidade)                       \
    {                                                                                             \
        auto& e = kvsim::estado();                                                                \
        if (e.textos.count(chave) == 0)                                                           \
            return e.numero(chave, 0);                                                            \
        const std::string& s = e.textos[chave];                                                   \
        if (buf)                                                                                  \
            std::memcpy(buf, s.data(), s.size() < size_t(capacidade) ? s.size() : size_t(capacidade)); \
        return int(s.size());                                                                     \
    }                                                                                             \
    extern "C" void KvSim_Limpar()                                                                \
    {                                                                                             \
        kvsim::estado() = kvsim::Estado();                                                        \
    }
