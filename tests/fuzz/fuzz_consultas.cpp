// What the shared services read from outside: any bytes as the answer of the
// postal-code services (every adapter, street and code searches) and of the
// localities service, as a tax-rate table, as an EAD-signed text, and as an
// SMTP server's replies.
#include "platform/HttpTransport.h"
#include "platform/StationPaths.h"
#include "services/KvCEP.h"
#include "services/KvEAD.h"
#include "services/KvIBGE.h"
#include "services/KvIBPTax.h"
#include "services/KvMailSmtp.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// Offers one input to five readers of outside data. The postal-code and locality lookups get it
// through an HTTP hook that reads the two globals, while the tax table, signed text and SMTP
// readers take the bytes directly. The preparation must come before the lookups, as it installs
// the hook and the station folder. Refusals by exception are accepted in the first four; the SMTP
// part has a check of its own and traps if it fails.
QByteArray g_resposta;
int g_status = 200;

void prepararFuzzConsultas()
{
    static bool feito = false;
    if (feito)
        return;
    feito = true;
    // QTemporaryDir deletes its folder when destroyed; being static, it keeps the station folder
    // in place for every later input.
    static QTemporaryDir pasta;
    kv::setStationFolder(pasta.path());
    kv::setHttpPeerHook([](const kv::HttpRequest&, const kv::HttpOptions&) {
        kv::HttpResponse r;
        r.status = g_status;
        r.statusText = "OK";
        r.statusLine = "HTTP/1.1 " + QByteArray::number(g_status) + " OK";
        r.headers = {{"Content-Type", "application/json; charset=utf-8"}};
        r.body = g_resposta;
        return r;
    });
}

void consultarCEP()
{
    // Walks the enumeration from its first to its last service used here, so values between them
    // are covered with no list to maintain. A new object per search keeps addresses from carrying
    // over.
    for (int ws = wsBuscarCep; ws <= wsBrasilAPI; ++ws) {
        for (const bool porCodigo : {true, false}) {
            try {
                TKvCEP cep;
                cep.SetWebService(TKvCEPWebService(ws));
                cep.ChaveAcesso = QStringLiteral("chave");
                cep.Usuario = QStringLiteral("usuario");
                cep.Senha = QStringLiteral("senha");
                if (porCodigo)
                    cep.BuscarPorCEP(QStringLiteral("01001000"));
                else
                    cep.BuscarPorLogradouro(QStringLiteral("São Paulo"), QStringLiteral("Praça"), QStringLiteral("da Sé"),
                                            QStringLiteral("SP"), QStringLiteral("Sé"));
                for (int i = 0; i < cep.Enderecos().Count(); ++i)
                    (void)cep.Enderecos()[i]->IBGE_Municipio;
            } catch (const std::exception&) {
            }
        }
    }
}

void consultarIBGE()
{
    // Reports the cache step as handled and leaves the list alone; an answer kept from an earlier
    // input could otherwise hide the current one.
    const auto semCache = [](QStringList&, bool& tratado) { tratado = true; };
    for (int modo = 0; modo < 3; ++modo) {
        try {
            TKvIBGE ibge;
            ibge.OnLerCache = semCache;
            ibge.OnGravarCache = semCache;
            if (modo == 0)
                ibge.BuscarPorCodigo(3550308);
            else if (modo == 1)
                ibge.BuscarPorNome(QStringLiteral("São Paulo"), QStringLiteral("SP"));
            else
                ibge.ObterEstatisticasCidade(3550308);
        } catch (const std::exception&) {
        }
    }
}

void lerTabelaIBPT(const QByteArray& bytes)
{
    try {
        TKvIBPTax t;
        QBuffer b;
        // The data goes in before open, because QBuffer ignores setData on an open buffer.
        b.setData(bytes);
        b.open(QIODevice::ReadOnly);
        t.AbrirTabela(b);
        QString ex, descricao;
        int tabela = 0;
        double a = 0, b2 = 0, c = 0, d = 0;
        t.Procurar(QStringLiteral("22021000"), ex, descricao, tabela, a, b2, c, d, true);
    } catch (const std::exception&) {
    }
}

void lerEAD(const QByteArray& bytes)
{
    // Generating keys is slow beside a parse, so one pair serves the whole run. Static storage
    // also lets the handler below use the key without capturing it.
    static QByteArray publica, privada;
    static TKvEAD gerador;
    if (publica.isEmpty())
        gerador.GerarChaves(publica, privada);
    try {
        TKvEAD ead;
        ead.OnGetChavePublica = [](QByteArray& chave) { chave = publica; };
        (void)ead.VerificarEAD(bytes);
        (void)ead.VerificarEAD(bytes.split('\n'));
    } catch (const std::exception&) {
    }
}

void lerRespostaSMTP(const QByteArray& bytes)
{
    // In pieces of any size, as the socket hands them over.
    QByteArray buffer;
    QStringList linhas;
    int codigo = 0;
    // Gives pieces of 1 to 64 bytes. The cast matters where char is signed: byte 0xFF would be -1,
    // the step 1 + (-1) = 0, and the loop would never advance. As 255 it gives 64.
    const int passo = bytes.isEmpty() ? 1 : 1 + uchar(bytes[0]) % 64;
    for (int i = 0; i < bytes.size(); i += passo) {
        buffer += bytes.mid(i, passo);
        // One piece may complete several replies, so it reads until none is left; an unfinished
        // one waits in the buffer for the next piece.
        while (kvsmtp::LerLinhasResposta(buffer, linhas, codigo)) {
            // A reply has at least its last line.
            if (linhas.isEmpty())
                __builtin_trap();
            // Without this, lines of the previous reply would satisfy the check above for the next
            // one.
            linhas.clear();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    prepararFuzzConsultas();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    g_resposta = bytes;
    // Unlike a separate selector byte, the 'E' stays in the body: "Erro" is served whole under
    // 404, and "{}" under 200.
    g_status = size > 0 && data[0] == 'E' ? 404 : 200;
    consultarCEP();
    consultarIBGE();
    lerTabelaIBPT(bytes);
    lerEAD(bytes);
    lerRespostaSMTP(bytes);
    return 0;
}
