// Stand-in for the CliSiTef card-payment library: the same C entry points,
// playing a dialogue scripted by the test (or the demo) through the extra
// entry point KvSimCliSiTefRoteiro, and recording every call for
// KvSimCliSiTefChamadas.
//
// Script, one step a line:
//   CONFIGURA=<status>        result of ConfiguraIntSiTefInterativoEx (0)
//   INICIA=<status>           result of IniciaFuncaoSiTefInterativo (10000)
//   FIM=<status>              result once the steps are played (0)
//   CANCELA=<status>          result when the caller sends Continua -1 (-2)
//   PINPAD=<text>             what the PIN pad captures (23 bytes at most)
//   <cmd>|<field>|<min>|<max>|<buffer>   one dialogue step ("\n" in the buffer is a line feed)
// Continua 1 plays the last menu (command 21) again; Continua -1 ends the
// function unless the next step asks to confirm the cancel (20 with 5013).
#include "sim/roteiro/Roteiro.h"
#include <cstring>
#include <string>
#include <vector>

using namespace kv::sim::roteiro;

namespace {

// One dialogue step. The fields stand in the order of the script's columns, because
// KvSimCliSiTefRoteiro fills them by position.
struct Passo {
    short comando = 0;
    int campo = 0;
    short minimo = 0, maximo = 0;
    std::string buffer;
};

// The settings of the loaded script plus the position in its dialogue. proximo is the index of the
// next step to hand out, and ultimoMenu that of the last command 21 played, or -1 while there was
// none. ativo is true only from a successful start until the function ends.
struct Estado {
    int configura = 0, inicia = 10000, fim = 0, cancela = -2;
    std::string pinpad = "0000123.456.789-09";
    std::vector<Passo> passos;
    std::size_t proximo = 0;
    int ultimoMenu = -1;
    bool ativo = false;
};

// One state serves the whole library, since the C entry points carry no handle to tell callers
// apart. It is built at the first use, so the defaults hold even when no script was loaded.
Estado& estado()
{
    static Estado e;
    return e;
}

// Cuts s at sep into at most maximo pieces, the last one keeping the rest with its separators.
// With '|' and 5, 21|0|1|2|1:A|2:B gives 21, 0, 1, 2 and 1:A|2:B, so a menu buffer may hold bars.
// A text without sep comes back as one piece.
std::vector<std::string> partes(const std::string& s, char sep, std::size_t maximo)
{
    std::vector<std::string> r;
    std::size_t ini = 0;
    while (r.size() + 1 < maximo) {
        const std::size_t p = s.find(sep, ini);
        if (p == std::string::npos)
            break;
        r.push_back(s.substr(ini, p - ini));
        ini = p + 1;
    }
    r.push_back(s.substr(ini));
    return r;
}

} // namespace

KV_EXPORTA void KvSimCliSiTefRoteiro(const char* roteiro)
{
    Estado& e = estado();
    // Each script starts from the defaults, so no step or setting of an earlier test stays behind.
    e = Estado();
    porLinha(roteiro, [&e](const std::string& l) {
        if (l.rfind("CONFIGURA=", 0) == 0)
            e.configura = inteiro(l.substr(10));
        else if (l.rfind("INICIA=", 0) == 0)
            e.inicia = inteiro(l.substr(7));
        else if (l.rfind("FIM=", 0) == 0)
            e.fim = inteiro(l.substr(4));
        else if (l.rfind("CANCELA=", 0) == 0)
            e.cancela = inteiro(l.substr(8));
        else if (l.rfind("PINPAD=", 0) == 0)
            e.pinpad = l.substr(7);
        else {
            const auto p = partes(l, '|', 5);
            // A line that is no known setting and has fewer than five columns is dropped without
            // an error, which also lets blank lines through.
            if (p.size() < 5)
                return;
            e.passos.push_back({short(inteiro(p[0])), inteiro(p[1]), short(inteiro(p[2])), short(inteiro(p[3])),
                                semEscape(p[4], "\n")});
        }
    });
}

KV_SIM_REGISTRO(CliSiTef)

KV_EXPORTA int ConfiguraIntSiTefInterativoEx(const char* ip, const char* loja, const char* terminal, short resultado,
                                             const char* params)
{
    registra("Configura|" + txt(ip) + "|" + txt(loja) + "|" + txt(terminal) + "|" + std::to_string(resultado) + "|"
             + txt(params));
    return estado().configura;
}

KV_EXPORTA int IniciaFuncaoSiTefInterativo(int modalidade, const char* valor, const char* cupom, const char* data,
                                           const char* hora, const char* operador, const char* param)
{
    registra("Inicia|" + std::to_string(modalidade) + "|" + txt(valor) + "|" + txt(cupom) + "|" + txt(data) + "|"
             + txt(hora) + "|" + txt(operador) + "|" + txt(param));
    Estado& e = estado();
    // The steps stay loaded and only the position goes back, so one script can be played for
    // several sales in a row.
    e.proximo = 0;
    e.ultimoMenu = -1;
    // Any INICIA other than 10000 leaves the dialogue closed, and Continua then answers -9.
    e.ativo = e.inicia == 10000;
    return e.inicia;
}

// Hands out one step per call and returns 10000 while the dialogue goes on. The end of the steps
// returns FIM and an unquestioned cancel returns CANCELA; both close the dialogue, so a further
// call gets -9 until the next start.
KV_EXPORTA int ContinuaFuncaoSiTefInterativo(short* comando, int* campo, short* minimo, short* maximo, char* buffer,
                                             int tamanho, int continua)
{
    Estado& e = estado();
    // Recorded before anything else because buffer works both ways: here it still holds the
    // caller's answer to the previous step, which the clearing below wipes out.
    registra("Continua|" + std::to_string(continua) + "|" + txt(buffer));
    if (!e.ativo)
        return -9;
    // A cancel is confirmed first when the script asks for it (command 20
    // with field 5013 next); otherwise it ends the function.
    const bool pergunta = e.proximo < e.passos.size() && e.passos[e.proximo].comando == 20
                          && e.passos[e.proximo].campo == 5013;
    if (continua == -1 && !pergunta) {
        e.ativo = false;
        return e.cancela;
    }
    // Going back rewinds to the menu itself. With the menu at index 1 and a field at index 2,
    // Continua 1 after the field plays index 1 again. Before any menu was shown, it simply moves
    // forward.
    if (continua == 1 && e.ultimoMenu >= 0)
        e.proximo = std::size_t(e.ultimoMenu);
    if (e.proximo >= e.passos.size()) {
        e.ativo = false;
        std::memset(buffer, 0, std::size_t(tamanho));
        return e.fim;
    }
    const Passo& p = e.passos[e.proximo];
    // The index must be kept before proximo moves on, or going back would land on the step after
    // the menu.
    if (p.comando == 21)
        e.ultimoMenu = int(e.proximo);
    ++e.proximo;
    *comando = p.comando;
    *campo = p.campo;
    *minimo = p.minimo;
    *maximo = p.maximo;
    // Clearing first and copying at most tamanho - 1 bytes keeps the text terminated, so tamanho
    // has to count the terminator. A longer buffer in the script is cut.
    std::memset(buffer, 0, std::size_t(tamanho));
    std::strncpy(buffer, p.buffer.c_str(), std::size_t(tamanho - 1));
    return 10000;
}

KV_EXPORTA void FinalizaFuncaoSiTefInterativo(short confirma, const char* cupom, const char* data, const char* hora,
                                              const char* param)
{
    registra("Finaliza|" + std::to_string(confirma) + "|" + txt(cupom) + "|" + txt(data) + "|" + txt(hora) + "|"
             + txt(param));
}

KV_EXPORTA int EscreveMensagemPermanentePinPad(const char* msg)
{
    registra("MensagemPinPad|" + txt(msg));
    return 0;
}

KV_EXPORTA int ObtemQuantidadeTransacoesPendentes(const char* data, const char* cupom)
{
    registra("Pendentes|" + txt(data) + "|" + txt(cupom));
    return 0;
}

// Every code is accepted as type 1; a test can only check what was asked, not script a refusal.
KV_EXPORTA int ValidaCampoCodigoEmBarras(const char* dados, short* tipo)
{
    registra("ValidaBarras|" + txt(dados));
    *tipo = 1;
    return 0;
}

// The answer is the same 18 characters, trailing blanks included, whatever was sent. Of tx only
// the length is recorded.
KV_EXPORTA int EnviaRecebeSiTefDireto(short rede, short funcao, short offset, const char* tx, int tamTx, char* rx,
                                      int tamRx, short* codigo, short tempo, const char* cupom, const char* data,
                                      const char* hora, const char* operador, short confirmar)
{
    registra("EnviaRecebe|" + std::to_string(rede) + "|" + std::to_string(funcao) + "|" + std::to_string(offset) + "|"
             + std::to_string(tamTx) + "|" + std::to_string(tempo) + "|" + txt(cupom) + "|" + txt(data) + "|"
             + txt(hora) + "|" + txt(operador) + "|" + std::to_string(confirmar));
    const std::string resposta = "RESPOSTA DIRETA   ";
    std::strncpy(rx, resposta.c_str(), std::size_t(tamRx - 1));
    *codigo = 0;
    (void)tx;
    return int(resposta.size());
}

KV_EXPORTA int VerificaPresencaPinPad()
{
    registra("PresencaPinPad");
    return 1;
}

// Copies the text without a terminator; the default PINPAD fills 18 bytes, and the bytes after
// them stay as the caller left them.
KV_EXPORTA int ObtemDadoPinPadDiretoEx(const char* chave, const char* ident, const char* entrada, char* saida)
{
    registra("DadoPinPad|" + txt(chave) + "|" + txt(ident) + "|" + txt(entrada));
    const std::string& v = estado().pinpad;
    std::memcpy(saida, v.c_str(), std::min<std::size_t>(v.size(), 23));
    return 0;
}

#ifndef KV_SIM_SEM_LEDIGITO
// Leaves the digit 7 padded with blanks to six bytes. A build with KV_SIM_SEM_LEDIGITO does not
// export this function, so a caller can be tried against a library that lacks it.
KV_EXPORTA int LeDigitoPinPad(const char* msg, char* saida)
{
    registra("LeDigito|" + txt(msg));
    std::memcpy(saida, "7     ", 6);
    return 0;
}
#endif
