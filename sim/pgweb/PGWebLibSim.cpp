// Stand-in for the PayGo Web card-payment library: the same C entry points,
// answering from a script the test (or the demo) hands over through the extra
// entry point KvSimPGWebRoteiro, and recording every call except the reads of
// results for KvSimPGWebChamadas.
//
// Script, one item a line:
//   INIT=<ret>                 answer of PW_iInit (0)
//   VERSAO=<text>              result message of a version transaction
//   NEWTRANSAC=<ret>           answer of PW_iNewTransac (0)
//   INFO=<code>=<value>        a result of the transaction ("\n" is CR LF)
//   EXEC=<ret>                 one answer of PW_iExecTransac
//   CAPTURA=<hex>[|<count>]    one answer PWRET_MOREDATA with these capture
//                              records (12500 bytes each), count as given
//   FIM=<ret>                  answer once the steps are played (0)
//   ADDPARAM=<code>=<ret>      answer of PW_iAddParam for that item
//   CONFIRMA=<ret>             next answer of PW_iConfirmation (0 after)
//   PPINICIO=<ret>             next answer of a pin-pad start (0 after)
//   PPEVENTO=<ret>[|<text>]    next answer of PW_iPPEventLoop (0 after)
//   USERDATA=<ret>|<text>      answer of PW_iPPGetUserData
//   ABORT=<ret>                answer of PW_iPPAbort (0)
#include "sim/roteiro/Roteiro.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace kv::sim::roteiro;

// The record as the caller declares it; here only its bytes are copied.
namespace kv::tef {
struct PW_GetData;
}

namespace {

// Size in bytes of one capture record; both the room in the caller's array and the default record
// count are computed from it.
constexpr std::size_t kRegistro = 12500;
constexpr int16_t kMoreData = -2497;
constexpr int16_t kNoData = -2496;
constexpr uint8_t kVersao = 252;

// One scripted answer of PW_iExecTransac. The record bytes are used only when ret is kMoreData,
// and a negative contagem means the count is worked out from their length.
struct Passo {
    int16_t ret = 0;
    std::vector<unsigned char> registros;
    int contagem = -1;
};

// Everything one script sets up. The queues are used up as calls arrive, while the single values
// and the maps keep giving the same answer until the next script.
struct Estado {
    int16_t init = 0, newTransac = 0, fim = 0, abort = 0, userDataRet = 0;
    std::string versao = "0004.0000.0082.0003", userData;
    std::map<int, std::string> info;
    std::map<int, int16_t> addParam;
    std::deque<Passo> passos;
    std::deque<int16_t> confirma, ppInicio;
    std::deque<std::pair<int16_t, std::string>> ppEvento;
    bool versaoEmCurso = false;
};

// The one state behind all the entry points, which as plain C functions have no object to carry
// it. It is built at the first use and lasts as long as the library stays loaded.
Estado& estado()
{
    static Estado e;
    return e;
}

// Turns pairs of hex digits into bytes: "1F" gives 1 * 16 + 15 = 31. An unpaired last digit is
// dropped. The letter tests run from the highest character code down, since lower case follows
// upper case and digits come first.
std::vector<unsigned char> deHex(const std::string& h)
{
    std::vector<unsigned char> r;
    auto v = [](char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; };
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        r.push_back(static_cast<unsigned char>(v(h[i]) * 16 + v(h[i + 1])));
    return r;
}

std::string depois(const std::string& l, std::size_t n) { return l.substr(n); }

// Takes the next scripted answer off the queue. An empty queue means success, so a script has to
// list answers only up to the last failure it wants.
int16_t proximo(std::deque<int16_t>& q)
{
    if (q.empty())
        return 0;
    const int16_t r = q.front();
    q.pop_front();
    return r;
}

// Copies as much as fits and always ends the text: with room for 5 bytes, "APROVADO" becomes
// "APRO". A null buffer or zero size is left alone.
void copia(char* destino, std::size_t tamanho, const std::string& s)
{
    if (!destino || tamanho == 0)
        return;
    const std::size_t n = s.size() < tamanho - 1 ? s.size() : tamanho - 1;
    std::memcpy(destino, s.data(), n);
    destino[n] = '\0';
}

} // namespace

KV_EXPORTA void KvSimPGWebRoteiro(const char* roteiro)
{
    Estado& e = estado();
    // Starts from the defaults, so unplayed steps, queued answers and a running version
    // transaction of the previous script do not leak into this one.
    e = Estado();
    porLinha(roteiro, [&e](const std::string& l) {
        // Splits what follows the keyword into code and value at the first '=' only, so the value
        // may hold more of them: "INFO=5=A=B" gives code 5 and "A=B". A line without that second
        // '=' is ignored.
        auto par = [&](std::size_t n, auto&& f) {
            const std::string r = depois(l, n);
            const std::size_t p = r.find('=');
            if (p != std::string::npos)
                f(inteiro(r.substr(0, p)), r.substr(p + 1));
        };
        if (l.rfind("INIT=", 0) == 0)
            e.init = int16_t(inteiro(depois(l, 5)));
        else if (l.rfind("VERSAO=", 0) == 0)
            e.versao = depois(l, 7);
        else if (l.rfind("NEWTRANSAC=", 0) == 0)
            e.newTransac = int16_t(inteiro(depois(l, 11)));
        else if (l.rfind("INFO=", 0) == 0)
            par(5, [&](int c, const std::string& v) { e.info[c] = semEscape(v, "\r\n"); });
        else if (l.rfind("EXEC=", 0) == 0)
            e.passos.push_back({int16_t(inteiro(depois(l, 5))), {}, -1});
        else if (l.rfind("CAPTURA=", 0) == 0) {
            const std::string r = depois(l, 8);
            const std::size_t p = r.find('|');
            Passo passo;
            passo.ret = kMoreData;
            // Without a '|', p is npos and substr takes the whole rest of the line.
            passo.registros = deHex(r.substr(0, p));
            // A count given in the script is reported as it stands, even when it disagrees with
            // the number of bytes, so a test can play a mismatched answer.
            if (p != std::string::npos)
                passo.contagem = inteiro(r.substr(p + 1));
            e.passos.push_back(passo);
        } else if (l.rfind("FIM=", 0) == 0)
            e.fim = int16_t(inteiro(depois(l, 4)));
        else if (l.rfind("ADDPARAM=", 0) == 0)
            par(9, [&](int c, const std::string& v) { e.addParam[c] = int16_t(inteiro(v)); });
        else if (l.rfind("CONFIRMA=", 0) == 0)
            e.confirma.push_back(int16_t(inteiro(depois(l, 9))));
        else if (l.rfind("PPINICIO=", 0) == 0)
            e.ppInicio.push_back(int16_t(inteiro(depois(l, 9))));
        else if (l.rfind("PPEVENTO=", 0) == 0) {
            const std::string r = depois(l, 9);
            const std::size_t p = r.find('|');
            e.ppEvento.push_back({int16_t(inteiro(r.substr(0, p))), p == std::string::npos ? "" : r.substr(p + 1)});
        } else if (l.rfind("USERDATA=", 0) == 0) {
            const std::string r = depois(l, 9);
            const std::size_t p = r.find('|');
            e.userDataRet = int16_t(inteiro(r.substr(0, p)));
            e.userData = p == std::string::npos ? "" : r.substr(p + 1);
        } else if (l.rfind("ABORT=", 0) == 0)
            e.abort = int16_t(inteiro(depois(l, 6)));
    });
}

KV_SIM_REGISTRO(PGWeb)

KV_EXPORTA int16_t PW_iInit(const char* dir)
{
    registra("PW_iInit|" + txt(dir));
    return estado().init;
}

KV_EXPORTA int16_t PW_iGetResult(int16_t info, char* buf, uint32_t tamanho)
{
    Estado& e = estado();
    // The caller's signed 16-bit code is read as unsigned, so that codes above 32767 match the
    // script's keys: -256 becomes 65280.
    const int codigo = static_cast<uint16_t>(info);
    // During a version transaction this code is answered from VERSAO, ahead of any INFO line with
    // the same code.
    if (e.versaoEmCurso && codigo == 66) {
        copia(buf, tamanho, e.versao);
        return 0;
    }
    const auto i = e.info.find(codigo);
    // A result the script does not name is reported as missing, and the caller's buffer stays
    // untouched.
    if (i == e.info.end())
        return kNoData;
    copia(buf, tamanho, i->second);
    return 0;
}

KV_EXPORTA int16_t PW_iNewTransac(uint8_t oper)
{
    registra("PW_iNewTransac|" + std::to_string(oper));
    // Set anew by each call, so the next transaction of another kind ends the version mode. It is
    // set even when the scripted answer is an error.
    estado().versaoEmCurso = oper == kVersao;
    return estado().newTransac;
}

KV_EXPORTA int16_t PW_iAddParam(uint16_t info, const char* valor)
{
    Estado& e = estado();
    // Parameters of a version transaction stay out of the record, but a scripted ADDPARAM answer
    // still applies to them.
    if (!e.versaoEmCurso)
        registra("PW_iAddParam|" + std::to_string(info) + "|" + txt(valor));
    const auto i = e.addParam.find(info);
    return i == e.addParam.end() ? int16_t(0) : i->second;
}

// Plays the scripted steps in order, one a call, then repeats the FIM answer for as long as it is
// called. A version transaction succeeds at once, without being recorded or using up a step.
KV_EXPORTA int16_t PW_iExecTransac(kv::tef::PW_GetData* vstParam, int16_t* num)
{
    auto* registros = reinterpret_cast<unsigned char*>(vstParam);
    Estado& e = estado();
    if (e.versaoEmCurso)
        return 0;
    registra("PW_iExecTransac|" + std::to_string(num ? *num : -1));
    if (e.passos.empty())
        return e.fim;
    Passo p = e.passos.front();
    e.passos.pop_front();
    if (p.ret == kMoreData) {
        // The array holds one record more than the room the caller gives.
        const std::size_t cabem = std::size_t(*num + 1) * kRegistro;
        // With *num at 9 on entry there is room for 10 records, 125000 bytes. Shorter data fills
        // only the front of the array and longer data is cut.
        const std::size_t n = p.registros.size() < cabem ? p.registros.size() : cabem;
        std::memcpy(registros, p.registros.data(), n);
        *num = int16_t(p.contagem >= 0 ? p.contagem : int(p.registros.size() / kRegistro));
    } else {
        *num = 0;
    }
    return p.ret;
}

KV_EXPORTA int16_t PW_iConfirmation(uint32_t status, const char* req, const char* loc, const char* ext,
                                    const char* virt, const char* aut)
{
    // The identifiers are recorded in argument order after the status, so a test can check that
    // the right transaction was confirmed or undone.
    registra("PW_iConfirmation|" + std::to_string(status) + "|" + txt(req) + "|" + txt(loc) + "|" + txt(ext) + "|"
             + txt(virt) + "|" + txt(aut));
    return proximo(estado().confirma);
}

#ifndef KV_SIM_SEM_IDLEPROC
// Left out of the incomplete copy: a required entry point it lacks.
KV_EXPORTA int16_t PW_iIdleProc()
{
    registra("PW_iIdleProc");
    return 0;
}
#endif

KV_EXPORTA int16_t PW_iGetOperations() { return 0; }

KV_EXPORTA int16_t PW_iPPEventLoop(char* display, uint32_t tamanho)
{
    registra("PW_iPPEventLoop");
    Estado& e = estado();
    // With nothing queued the display text is not written; the caller's buffer keeps what it held.
    if (e.ppEvento.empty())
        return 0;
    const auto p = e.ppEvento.front();
    e.ppEvento.pop_front();
    copia(display, tamanho, p.second);
    return p.first;
}

KV_EXPORTA int16_t PW_iPPAbort()
{
    registra("PW_iPPAbort");
    return estado().abort;
}

// Defines a pin-pad start that records its own name and index. All of these draw on the one
// PPINICIO queue, so a scripted answer goes to whichever start is called next, not to a particular
// function.
#define KV_PP(nome)                                                                                                \
    KV_EXPORTA int16_t nome(uint16_t indice)                                                                       \
    {                                                                                                              \
        registra(std::string(#nome "|") + std::to_string(indice));                                                 \
        return proximo(estado().ppInicio);                                                                         \
    }
KV_PP(PW_iPPGetCard)
KV_PP(PW_iPPGetPIN)
KV_PP(PW_iPPGetData)
KV_PP(PW_iPPGoOnChip)
KV_PP(PW_iPPFinishChip)
KV_PP(PW_iPPConfirmData)
KV_PP(PW_iPPGenericCMD)
KV_PP(PW_iPPDataConfirmation)
KV_PP(PW_iPPTestKey)

KV_EXPORTA int16_t PW_iPPDisplay(const char* msg)
{
    registra("PW_iPPDisplay|" + txt(msg));
    return 0;
}

KV_EXPORTA int16_t PW_iPPGetUserData(uint16_t id, uint8_t minimo, uint8_t maximo, int16_t tempo, char* buf)
{
    registra("PW_iPPGetUserData|" + std::to_string(id) + "|" + std::to_string(minimo) + "|" + std::to_string(maximo)
             + "|" + std::to_string(tempo));
    Estado& e = estado();
    // The call carries no buffer size, so it is derived from maximo: at least 51 bytes, or 81 for
    // a maximo of 80. The caller must provide that much even when it asks for fewer characters.
    copia(buf, std::size_t(maximo < 50 ? 50 : maximo) + 1, e.userData);
    return e.userDataRet;
}

KV_EXPORTA int16_t PW_iPPWaitEvent() { return 0; }

KV_EXPORTA int16_t PW_iPPRemoveCard()
{
    registra("PW_iPPRemoveCard");
    // Shares the PPINICIO queue with the pin-pad starts, so it takes its turn in a script's list
    // of answers.
    return proximo(estado().ppInicio);
}

KV_EXPORTA int16_t PW_iTransactionInquiry() { return 0; }

KV_EXPORTA int16_t PW_End()
{
    // Only recorded; the script's state stays in place until the next script replaces it.
    registra("PW_End");
    return 0;
}
