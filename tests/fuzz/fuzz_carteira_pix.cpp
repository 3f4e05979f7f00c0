// Answers of the payment peers: any bytes (under any status) as the wallet
// gateway's answers to its orders, as the station server's answer to a
// statement, and as every Pix provider's answer (the wallet gateway's Pix
// and each bank's), through token, charge, query and refund.
#include "payment/PedidosCarteira.h"
#include "pix/KvPIXCD.h"
#include "pix/KvPIXPSPBancos.h"
#include "pix/KvPIXPSPMatera.h"
#include "pix/KvPIXPSPMercadoPago.h"
#include "pix/KvPIXPSPPixPDV.h"
#include "pix/KvPIXPSPShipay.h"
#include "platform/HttpTransport.h"
#include "platform/RemoteSqlClient.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <memory>
#include <type_traits>

namespace {

// Makes one input the answer to every request the payment clients send. The entry point stores the
// bytes and a status in two globals, read by both the HTTP hook and the provider override, so they
// must be set before any client runs. It then places wallet orders, parses the bytes as a station
// server's answer, and takes each Pix provider through the same series of calls. Exceptions of the
// caught types are a normal outcome, and results are not compared.
QByteArray g_resposta;
int g_status = 200;

// A provider whose every exchange gets the input as its answer.
template <class B>
class ProvedorFuzz : public B {
public:
    // Replaces the whole exchange and reports success whatever the status, so the provider's own
    // handling of the status and the body is what gets exercised.
    bool TransmitirHttp(const QString&, const QString&, QByteArray& resposta, int& codigo) override
    {
        resposta = g_resposta;
        codigo = g_status;
        return true;
    }
};

// Runs one provider class through its calls on a fresh object, so no token or charge carries over
// from another provider. Only cd is shared between them.
template <class B>
void provedor(TKvPixCD& cd)
{
    ProvedorFuzz<B> p;
    p.SetClientID(QStringLiteral("cliente"));
    p.SetClientSecret(QStringLiteral("segredo"));
    p.SetChavePIX(QStringLiteral("123e4567-e12b-12d1-a456-426655440000"));
    p.SetKvPixCD(&cd);
    // Each call has its own try: a refused token must not keep the charge, query and refund
    // parsers from seeing the input.
    const auto tentar = [](const auto& f) {
        try {
            f();
        } catch (const std::exception&) {
        }
    };
    tentar([&] { p.Autenticar(); });
    tentar([&] {
        auto& cob = p.epCob();
        cob.CobSolicitada.Setchave(p.ChavePIX());
        cob.CobSolicitada.calendario.expiracao = 600;
        cob.CobSolicitada.valor.original = 25;
        cob.CriarCobrancaImediata();
    });
    tentar([&] { p.epCob().ConsultarCobrancaImediata(QStringLiteral("KV0123456789ABCDEF0123456789AB")); });
    tentar([&] { p.epPix().ConsultarPix(QStringLiteral("E12345678202601021000abcdefghijk")); });
    tentar([&] { p.epPix().SolicitarDevolucaoPix(QStringLiteral("E12345678202601021000abcdefghijk"), QStringLiteral("D1")); });
    // The branch is discarded at compile time for the other classes, which therefore need not have
    // these three methods.
    if constexpr (std::is_same_v<B, TKvPSPShipay>) {
        tentar([&] { p.GetWallets(); });
        tentar([&] { p.GetOrderInfo(QStringLiteral("pedido-1")); });
        tentar([&] { p.RefundOrder(QStringLiteral("pedido-1"), 1.5); });
    }
    // Detaches while both objects are alive: p ends with this function, but cd lives on and is
    // handed to the next provider.
    p.SetKvPixCD(nullptr);
}

void carteira()
{
    TPedidosCarteira c(QStringLiteral("https://carteira.test"), QStringLiteral("token"), 1000);
    const auto tentar = [](const auto& f) {
        try {
            f();
        } catch (const std::exception&) {
        }
    };
    tentar([&] { c.Carteiras(); });
    tentar([&] {
        TPedidoCarteira p;
        p.orderRef = QStringLiteral("1-2");
        p.total = 10;
        p.wallet = QStringLiteral("pix");
        p.itens.push_back({QStringLiteral("Item"), 10, 1, 10, {}, {}});
        // Drawn only when Criar accepts the answer. The call at the end of the function draws the
        // raw bytes instead, so the QR code writer runs for inputs that are not a valid order too.
        const TOrdemCarteira o = c.Criar(p);
        (void)TPedidosCarteira::PngDoQrCode(o.qrTexto);
    });
    tentar([&] {
        QString wallet;
        c.Status(QStringLiteral("ordem-1"), &wallet);
    });
    tentar([&] { c.Cancelar(QStringLiteral("ordem-1")); });
    (void)TPedidosCarteira::PngDoQrCode(QString::fromLatin1(g_resposta));
}

// Calls the answer parser directly, without the hook. The ID column is asked for in every row,
// whether or not the answer has such a column.
void servidorEstacao()
{
    try {
        const kv::RemoteSqlResult r = kv::remoteSqlAnswer(g_status, g_resposta);
        for (int i = 0; i < r.rows.size(); ++i)
            (void)r.value(i, QStringLiteral("ID"));
    } catch (const kv::RemoteSqlError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once per process, so the hook is installed on the first input. It
    // reads the globals at each request and needs no renewal for later inputs.
    static const bool preparado = [] {
        kv::setHttpPeerHook([](const kv::HttpRequest&, const kv::HttpOptions&) {
            kv::HttpResponse r;
            r.status = g_status;
            r.body = g_resposta;
            return r;
        });
        return true;
    }();
    (void)preparado;
    // The first byte picks the status the answer comes under.
    static const int kStatus[] = {200, 201, 204, 400, 401, 403, 404, 422, 500};
    // The remainder over the nine entries keeps the index in range: a first byte of 3 gives 400,
    // and 200 gives 204, since 200 % 9 is 2. Empty input gets 200.
    g_status = size > 0 ? kStatus[data[0] % std::size(kStatus)] : 200;
    // Drops the byte that chose the status, so the body starts at the second one. Empty or
    // one-byte input leaves an empty body.
    g_resposta = QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)).mid(1);

    carteira();
    servidorEstacao();
    TKvPixCD cd;
    provedor<TKvPSPShipay>(cd);
    provedor<TKvPSPPixPDV>(cd);
    provedor<TKvPSPMercadoPago>(cd);
    provedor<TKvPSPMatera>(cd);
    provedor<TKvPSPSantander>(cd);
    provedor<TKvPSPInter>(cd);
    provedor<TKvPSPBradesco>(cd);
    provedor<TKvPSPGerenciaNet>(cd);
    provedor<TKvPSPPagSeguro>(cd);
    provedor<TKvPSPSicoob>(cd);
    provedor<TKvPSPSicredi>(cd);
    provedor<TKvPSPItau>(cd);
    provedor<TKvPSPBancoDoBrasil>(cd);
    provedor<TKvPSPAilos>(cd);
    provedor<TKvPSPCielo>(cd);
    return 0;
}
