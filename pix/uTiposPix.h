#pragma once
// Pix choices kept in the company row by position: the order of the members
// is the stored value, so new members only ever go at the end.
#include <QString>
#include <array>

enum TPSP {
    pspShipay,
    pspBancoDoBrasil,
    pspItau,
    pspSantander,
    pspSicredi,
    pspSicoob,
    pspPagSeguro,
    pspGerenciaNet,
    pspBradesco,
    pspPixPDV,
    pspBancoInter,
    pspAilos,
    pspMatera,
    pspCielo,
    pspMercadoPago
};

enum TTipoQR { qrDinamico, qrEstatico };

enum TKvBBAPIVersao { apiVersao1, apiVersao2 };

// Member names in stored order (what the company screen lists).
inline constexpr std::array<const char*, 15> kNomesPSP = {
    "pspShipay",   "pspBancoDoBrasil", "pspItau",      "pspSantander", "pspSicredi",
    "pspSicoob",   "pspPagSeguro",     "pspGerenciaNet", "pspBradesco", "pspPixPDV",
    "pspBancoInter", "pspAilos",       "pspMatera",    "pspCielo",     "pspMercadoPago"};
inline constexpr std::array<const char*, 2> kNomesTipoQR = {"qrDinamico", "qrEstatico"};
inline constexpr std::array<const char*, 2> kNomesBBAPIVersao = {"apiVersao1", "apiVersao2"};

// The stored number of a company column read back as a member; -1 when the
// value is empty or out of range.
inline int PosicaoEnum(const QString& valor, int quantidade)
{
    bool ok = false;
    const int v = valor.trimmed().toInt(&ok);
    return ok && v >= 0 && v < quantidade ? v : -1;
}
