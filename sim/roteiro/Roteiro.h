#pragma once
// Shared by the scripted stand-in libraries: the record of calls a test reads
// back and the helpers that read the script.
#include <functional>
#include <string>

namespace kv::sim::roteiro {

std::string txt(const char* s);
int inteiro(const std::string& s);
// Turns the two characters "\n" into 'quebra'.
std::string semEscape(const std::string& s, const char* quebra);
// Calls 'f' with every non-empty line of the script.
void porLinha(const char* roteiro, const std::function<void(const std::string&)>& f);

// The record survives a new script; only LimpaChamadas empties it.
void registra(const std::string& linha);
const char* chamadas();
void limpaChamadas();

} // namespace kv::sim::roteiro

// The record's entry points, named after the library: KvSim<Nome>Chamadas and
// KvSim<Nome>LimpaChamadas.
#define KV_EXPORTA extern "C" __attribute__((visibility("default")))
#define KV_SIM_REGISTRO(Nome)                                                                                     \
    KV_EXPORTA const char* KvSim##Nome##Chamadas() { return kv::sim::roteiro::chamadas(); }                        \
    KV_EXPORTA void KvSim##Nome##LimpaChamadas() { kv::sim::roteiro::limpaChamadas(); }
