#pragma once
// Drives the PayGo Web stand-in library from a test, and builds the capture
// records it hands to the wrapper.
#include "sim/roteiro/BibliotecaSim.h"
#include "tef/KvTEFPGWebAPITiposEConstantes.h"

#include <cstring>
#include <vector>

namespace kv::sim {

class PGWebSim : public BibliotecaSim {
public:
    explicit PGWebSim(const QString& arquivo) : BibliotecaSim(arquivo, "PGWeb", "stand-in PGWebLib não carregado") {}

    // The script line of one PWRET_MOREDATA answer with these records;
    // 'contagem' overrides the count the library reports.
    static QString captura(const std::vector<kv::tef::PW_GetData>& registros, int contagem = -1)
    {
        QByteArray b(reinterpret_cast<const char*>(registros.data()),
                     qsizetype(registros.size() * sizeof(kv::tef::PW_GetData)));
        QString l = QStringLiteral("CAPTURA=") + QString::fromLatin1(b.toHex());
        if (contagem >= 0)
            l += QLatin1Char('|') + QString::number(contagem);
        return l;
    }

    // A cleared record of one kind for one item.
    static kv::tef::PW_GetData registro(uint16_t item, uint8_t tipo, const char* prompt = "")
    {
        kv::tef::PW_GetData d;
        std::memset(static_cast<void*>(&d), 0, sizeof d);
        d.wIdentificador = item;
        d.bTipoDeDado = tipo;
        texto(d.szPrompt, prompt);
        return d;
    }
    template <std::size_t N> static void texto(char (&campo)[N], const char* s)
    {
        std::memset(campo, 0, N);
        std::strncpy(campo, s, N - 1);
    }
};

} // namespace kv::sim
