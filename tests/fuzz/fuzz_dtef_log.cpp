// D-TEF logs: any bytes as the basic and the extended log of the last
// transaction (split at the first line break), handed over by the stand-in
// library and read into the response. A malformed log is refused with the
// gateway's exception, never read past its fields.
#include "sim/dpos/DposSim.h"
#include "support/TestStation.h"
#include "tef/KvTEFD.h"
#include "tef/KvTEFDCliDTEF.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace kv::tef;

namespace {

struct Gateway {
    kvtest::TestStation st;
    kv::sim::DposSim lib{QStringLiteral(KV_SIM_DPOS_DIR "/libDPOSDRV.so")};
    TKvTEFD tefd;
    TKvTEFDCliDTEF* g = tefd.TEFCliDTEF();

    Gateway()
    {
        tefd.OnExibeMsg = [](TKvTEFDOperacaoMensagem, const QString&, int& mr) { mr = mrOk; };
        tefd.OnGravarLog = nullptr;
        g->PathDLL = QStringLiteral(KV_SIM_DPOS_DIR);
        g->OnObtemInformacao = [](int& item) { item = 1; };
        g->OnExibeMenu = [](const QString&, const QStringList&, int& item, bool& voltar) {
            item = -1;
            voltar = false;
        };
        g->Inicializar();
    }
};

// The stand-in's script is line based and Latin-1: no line breaks, and
// every byte kept as one character.
QString campo(const QByteArray& b)
{
    QByteArray r = b;
    r.replace('\n', ' ');
    r.replace('\0', ' ');
    return QString::fromLatin1(r);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Gateway gw;
    const QByteArray entrada(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype quebra = entrada.indexOf('\n');
    const QByteArray basico = quebra < 0 ? entrada : entrada.left(quebra);
    const QByteArray estendido = quebra < 0 ? QByteArray() : entrada.mid(quebra + 1);
    gw.lib.roteiro({QStringLiteral("LOG=") + campo(basico), QStringLiteral("LOGEXT=") + campo(estendido)});
    try {
        const QStringList linhas = gw.g->MontarResposta(
            QStringLiteral("1"), {QStringLiteral("VIA CLIENTE"), QStringLiteral("NSU D-TEF 100000"), QStringLiteral("VIA LOJA")});
        TKvTEFDRespCliDTEF resp;
        for (const QString& l : linhas)
            resp.Conteudo.AdicionarLinha(l);
        resp.ConteudoToProperty();
    } catch (const EKvTEFDErro&) {
    } catch (const EKvTEFArquivo&) {
        // A log field holding a line break is refused by the exchange-file writer.
    }
    return 0;
}
