// Stand-in for the D-TEF card-payment library: the same C entry points, with
// answers scripted through the extra entry point KvSimDposRoteiro and every
// call recorded for KvSimDposChamadas. Receipts are written where the
// script says, named as the library names them.
//
// Script, one setting a line:
//   STATUS=<n>        result of the transaction functions (0)
//   CONFIRMA=<n>      result of the Confirma* functions (0)
//   PASTA=<prefix>    prefix of the receipt files (a folder ends with '/')
//   TERMINAL=<ext>    extension of the receipt files
//   RECIBO=<text>     receipt lines ("\n" separates them); empty: no file
//   LOG=<text>        basic log of the last transaction
//   LOGEXT=<text>     extended log
//   CONTROLE=<text>   control number a cancellation hands back (6 characters)
#include "sim/roteiro/Roteiro.h"
#include <cstdio>
#include <cstring>
#include <string>

using namespace kv::sim::roteiro;

namespace {

// What the script set, shared by every entry point. status answers the transactions and confirma
// the confirmations, so a test can approve a sale and still fail its confirmation.
struct Estado {
    int status = 0, confirma = 0;
    std::string pasta, terminal, recibo, log, logext, controle = "123456";
};

Estado& estado()
{
    static Estado e;
    return e;
}

// Writes the scripted receipt, but only when there is one and the scripted status is 0, so a
// refused transaction leaves no file. A file that can't be opened is skipped silently and the
// transaction still returns its status.
void escreve(const std::string& nome)
{
    const Estado& e = estado();
    if (e.recibo.empty() || e.status != 0)
        return;
    // The folder and the name are joined as they are, with no separator added. Binary mode keeps
    // the line ends exactly as the script built them.
    if (FILE* f = std::fopen((e.pasta + nome).c_str(), "wb")) {
        std::fwrite(e.recibo.data(), 1, e.recibo.size(), f);
        std::fclose(f);
    }
}

// With PASTA=/tmp/t/ and TERMINAL=001, control 000123 gives /tmp/t/000123.001.
void recibo(const char* controle) { escreve(txt(controle) + "." + estado().terminal); }

} // namespace

KV_EXPORTA void KvSimDposRoteiro(const char* roteiro)
{
    Estado& e = estado();
    // A new script forgets the earlier one completely, so a setting it leaves out goes back to its
    // default.
    e = Estado();
    porLinha(roteiro, [&e](const std::string& l) {
        const std::size_t p = l.find('=');
        if (p == std::string::npos)
            return;
        // Only the first '=' separates, so a value may contain others: LOG=A=B sets the log to
        // A=B. Unknown keys are ignored, and a repeated key keeps its last value.
        const std::string k = l.substr(0, p), v = l.substr(p + 1);
        if (k == "STATUS") e.status = inteiro(v);
        else if (k == "CONFIRMA") e.confirma = inteiro(v);
        else if (k == "PASTA") e.pasta = v;
        else if (k == "TERMINAL") e.terminal = v;
        else if (k == "RECIBO") e.recibo = semEscape(v, "\r\n");
        else if (k == "LOG") e.log = v;
        else if (k == "LOGEXT") e.logext = v;
        else if (k == "CONTROLE") e.controle = v;
    });
}

KV_SIM_REGISTRO(Dpos)

KV_EXPORTA int InicializaDPOS() { registra("InicializaDPOS"); return 0; }
KV_EXPORTA int FinalizaDPOS() { registra("FinalizaDPOS"); return 0; }
KV_EXPORTA int IdentificacaoAutomacaoComercial(const char* nome, const char* versao, const char* x)
{
    registra("Identificacao|" + txt(nome) + "|" + txt(versao) + "|" + txt(x));
    return 0;
}

// Body shared by the card transactions that take these three arguments. The function's own name
// goes into the record, so the log tells them apart. The receipt is written before the return, so
// the caller finds it as soon as it has the status.
#define KV_TRANSACAO3(nome)                                                                                        \
    KV_EXPORTA int nome(const char* valor, const char* doc, const char* controle)                                  \
    {                                                                                                              \
        registra(std::string(#nome) + "|" + txt(valor) + "|" + txt(doc) + "|" + txt(controle));                    \
        recibo(controle);                                                                                          \
        return estado().status;                                                                                    \
    }
KV_TRANSACAO3(TransacaoCartaoCredito)
KV_TRANSACAO3(TransacaoCartaoDebito)
KV_TRANSACAO3(TransacaoCartaoVoucher)
KV_TRANSACAO3(TransacaoCartaoFrota)
KV_TRANSACAO3(TransacaoPreAutorizacaoCartaoCredito)

KV_EXPORTA int TransacaoCheque(const char* valor, const char* doc, const char* controle, const char* a, const char* b,
                               const char* c, const char* d)
{
    registra("TransacaoCheque|" + txt(valor) + "|" + txt(doc) + "|" + txt(controle) + "|" + txt(a) + "|" + txt(b) + "|"
             + txt(c) + "|" + txt(d));
    recibo(controle);
    return estado().status;
}

KV_EXPORTA int TransacaoQRCode(const char* valor, const char* doc, const char* controle, const char* extra)
{
    registra("TransacaoQRCode|" + txt(valor) + "|" + txt(doc) + "|" + txt(controle) + "|" + txt(extra));
    recibo(controle);
    return estado().status;
}

// Hands back at most 6 characters of CONTROLE and adds no terminator; a shorter one leaves the
// rest of area untouched. The receipt is named after the same control number, so the caller can
// find it from what it got back.
KV_EXPORTA int TransacaoCancelamentoPagamento(char* area)
{
    registra("TransacaoCancelamentoPagamento");
    std::memcpy(area, estado().controle.c_str(), std::min<std::size_t>(6, estado().controle.size()));
    recibo(estado().controle.c_str());
    return estado().status;
}

// The control number goes into the third area, up to 8 characters and without a terminator. The
// first two areas are neither read, written nor recorded.
KV_EXPORTA int TransacaoCancelamentoPagamentoCompleta(char* a14, char* a8, char* b8, const char* s, const char* q)
{
    registra("TransacaoCancelamentoPagamentoCompleta|" + txt(s) + "|" + txt(q));
    (void)a14;
    (void)a8;
    std::memcpy(b8, estado().controle.c_str(), std::min<std::size_t>(8, estado().controle.size()));
    recibo(estado().controle.c_str());
    return estado().status;
}

// The caller passes no control number here, so the receipt goes to the fixed name ULTIMO.PRN in
// the scripted folder, replacing the one before it.
KV_EXPORTA int TransacaoReimpressaoCupom()
{
    registra("TransacaoReimpressaoCupom");
    escreve("ULTIMO.PRN");
    return estado().status;
}

KV_EXPORTA int TransacaoResumoVendas(const char* controle)
{
    registra("TransacaoResumoVendas|" + txt(controle));
    recibo(controle);
    return estado().status;
}

KV_EXPORTA int TransacaoConsultaParcelas(const char* controle)
{
    registra("TransacaoConsultaParcelas|" + txt(controle));
    escreve("ULTIMO.PRN");
    return estado().status;
}

// The one transaction here that never writes a receipt, even when the script has one.
KV_EXPORTA int TransacaoResgatePremio(const char* doc, const char* controle)
{
    registra("TransacaoResgatePremio|" + txt(doc) + "|" + txt(controle));
    return estado().status;
}

// The first two arguments come as UTF-16 and are narrowed one unit at a time for the record, which
// keeps ASCII as it is. A null pointer is recorded as an empty text.
KV_EXPORTA int TransacaoRecargaCelular(const char16_t* a, const char16_t* b, const char* controle)
{
    std::string x, y;
    for (; a && *a; ++a)
        x += char(*a);
    for (; b && *b; ++b)
        y += char(*b);
    registra("TransacaoRecargaCelular|" + x + "|" + y + "|" + txt(controle));
    recibo(controle);
    return estado().status;
}

// Confirmations record their one argument and answer CONFIRMA. They touch no receipt, so the file
// written by the transaction stays as it was.
#define KV_CONFIRMA(nome)                                                                                          \
    KV_EXPORTA int nome(const char* t)                                                                             \
    {                                                                                                              \
        registra(std::string(#nome) + "|" + txt(t));                                                               \
        return estado().confirma;                                                                                  \
    }
// ConfirmaCartaoFrota is left out of a build with KV_SIM_SEM_FROTA, so a caller can meet a library
// without that symbol.
KV_CONFIRMA(ConfirmaCartao)
KV_CONFIRMA(ConfirmaCartaoCredito)
KV_CONFIRMA(ConfirmaCartaoDebito)
KV_CONFIRMA(ConfirmaCartaoVoucher)
#ifndef KV_SIM_SEM_FROTA
KV_CONFIRMA(ConfirmaCartaoFrota)
#endif

KV_EXPORTA int FinalizaTransacao()
{
    registra("FinalizaTransacao");
    return 0;
}

// area is both the question and the answer: LOGESTENDIDO at its start asks for the extended log,
// anything else for the basic one.
KV_EXPORTA int ObtemLogUltimaTransacao(char* area)
{
    // Has to be read before the area is cleared below.
    const bool estendido = std::strncmp(area, "LOGESTENDIDO", 12) == 0;
    registra(estendido ? "ObtemLogUltimaTransacao|LOGESTENDIDO" : "ObtemLogUltimaTransacao");
    const std::string& v = estendido ? estado().logext : estado().log;
    // The caller must give 258 bytes: all are zeroed and at most 257 are copied, so the text
    // always ends in a zero.
    std::memset(area, 0, 258);
    std::memcpy(area, v.c_str(), std::min<std::size_t>(257, v.size()));
    return 0;
}
