// PayGo Web library data: the first byte chooses what the rest is.
//   even: capture records (12500 bytes each, the last one padded) that the
//         stand-in library hands to the gateway, served by the wrapper with
//         handlers that answer once and then cancel;
//   odd:  result lines "code=value" read into the response.
// Nothing may be read past a record's fields or the array, and no answer
// loops for ever.
#include "sim/pgweb/PGWebSim.h"
#include "support/FakeClock.h"
#include "support/TestStation.h"
#include "tef/KvTEFD.h"
#include "tef/KvTEFDPayGoWeb.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace kv::tef;

namespace {

struct Gateway {
    kvtest::TestStation st;
    kvtest::FakeClock relogio;
    kv::sim::PGWebSim lib{QStringLiteral(KV_SIM_PGWEB_DIR "/libPGWebLib.so")};
    TKvTEFD tefd;
    TKvTEFDPayGoWeb* g = tefd.TEFPayGoWeb();
    int perguntas = 0;

    Gateway()
    {
        tefd.OnExibeMsg = [](TKvTEFDOperacaoMensagem, const QString&, int& mr) { mr = mrOk; };
        tefd.OnComandaECF = [](TKvTEFDOperacaoECF, TKvTEFDResp*, int& r) { r = 1; };
        tefd.OnComandaECFAbreVinculado = [](const QString&, const QString&, double, int& r) { r = 1; };
        tefd.OnComandaECFImprimeVia = [](TKvTEFDTipoRelatorio, int, const QStringList&, int& r) { r = 1; };
        tefd.OnInfoECF = [](TKvTEFDInfoECF, QString& r) { r = QStringLiteral("L"); };
        g->setPathDLL(QStringLiteral(KV_SIM_PGWEB_DIR "/libPGWebLib.so"));
        g->OnExibeMenu() = [this](const QString&, const QStringList&, int& item, bool& cancelado) {
            item = 0;
            cancelado = ++perguntas > 3;
        };
        g->OnObtemCampo() = [this](const TKvTEFPGWebAPIDefinicaoCampo&, QString& r, bool&, bool& cancelado) {
            r = QStringLiteral("1234");
            cancelado = ++perguntas > 3;
        };
        g->OnExibeMensagem() = [](const QString&, TKvTEFPGWebAPITerminalMensagem, int) {};
        g->OnAguardaPinPad() = [this](TKvTEFPGWebAPIOperacaoPinPad, bool& cancelar) { cancelar = ++perguntas > 3; };
        tefd.Inicializar(TKvTEFDTipo::gpPayGoWeb);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray entrada(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] % 2 == 0) {
        static Gateway gw;
        QByteArray registros = entrada;
        const qsizetype resto = registros.size() % qsizetype(sizeof(PW_GetData));
        if (registros.isEmpty() || resto != 0)
            registros.append(QByteArray(qsizetype(sizeof(PW_GetData)) - resto, '\0'));
        const int contagem = registros.size() > 0 ? int(uint8_t(registros[0])) % 16 : -1;
        gw.lib.roteiro({QStringLiteral("CAPTURA=") + QString::fromLatin1(registros.toHex()) + QLatin1Char('|')
                            + QString::number(contagem),
                        QStringLiteral("FIM=0")});
        gw.perguntas = 0;
        try {
            gw.tefd.ADM(TKvTEFDTipo::gpPayGoWeb);
        } catch (const EKvTEFErro&) {
        }
        return 0;
    }
    kvtest::TestStation st;
    TKvTEFDRespPayGoWeb r;
    try {
        for (const QByteArray& linha : entrada.split('\n')) {
            const qsizetype p = linha.indexOf('=');
            if (p <= 0)
                continue;
            bool ok = false;
            const int codigo = linha.left(p).toInt(&ok);
            if (ok && codigo >= 0)
                r.Conteudo.GravaInformacao(codigo, 0, QString::fromLatin1(linha.mid(p + 1)));
        }
    } catch (const EKvTEFArquivo&) {
        // The library's values come escaped; a raw carriage return is refused by the writer.
        return 0;
    }
    r.ConteudoToProperty();
    return 0;
}
