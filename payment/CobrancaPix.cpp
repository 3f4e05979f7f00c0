#include "payment/CobrancaPix.h"

#include "payment/ConfiguraPix.h"
#include "pix/KvPIXCD.h"
#include "platform/Texto.h"

#include <algorithm>

namespace {

class TCobrancaPixPSP : public ICobrancaPix {
public:
    TCobrancaPixPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp) : cd_(std::move(cd)), psp_(std::move(psp)) {}

    Situacao Consultar(const QString& txid, QString& endToEnd) override
    {
        auto& cob = psp_->epCob();
        if (!cob.ConsultarCobrancaImediata(txid, 0))
            throw EKvPixException(problema(cob.Problema));
        if (cob.CobCompleta.pix.Count() > 0)
            endToEnd = cob.CobCompleta.pix[0]->endToEndId();
        switch (cob.CobCompleta.status) {
        case stcATIVA:
            return Situacao::Ativa;
        case stcCONCLUIDA:
            return Situacao::Paga;
        case stcREMOVIDA_PELO_USUARIO_RECEBEDOR:
        case stcREMOVIDA_PELO_PSP:
            return Situacao::Cancelada;
        default:
            return Situacao::Outra;
        }
    }

    void Cancelar(const QString& txid) override
    {
        auto& cob = psp_->epCob();
        cob.CobRevisada.Clear();
        cob.CobRevisada.status = stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
        if (!cob.RevisarCobrancaImediata(txid))
            throw EKvPixException(problema(cob.Problema));
    }

private:
    static QString problema(const TKvPIXProblema& p)
    {
        QString t = p.title;
        if (!p.detail.isEmpty())
            t += (t.isEmpty() ? QString() : S(" - ")) + p.detail;
        return t.isEmpty() ? S("o PSP não respondeu") : t;
    }
    std::unique_ptr<TKvPixCD> cd_;
    std::unique_ptr<TKvPSP> psp_;
};

} // namespace

std::unique_ptr<ICobrancaPix> CobrancaPixNoPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp)
{
    return std::make_unique<TCobrancaPixPSP>(std::move(cd), std::move(psp));
}

std::unique_ptr<ICobrancaPix> CobrancaPixDoPSP(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs)
{
    const TEmpresaPix empresa = TEmpresaPix::Ler(loja);
    if (empresa.tipoPsp != psp)
        throw EKvPixException(S("a cobrança foi criada no PSP %1, e o configurado agora é o %2").arg(psp).arg(empresa.tipoPsp));
    auto cd = std::make_unique<TKvPixCD>();
    if (!pasta.isEmpty())
        cd->ArqLOG = pasta + S("/Pix.log");
    std::unique_ptr<TKvPSP> p = ConfigurarPix(*cd, empresa, TConfigCarteira::Ler(pasta));
    cd->TimeOut = tempoMs;
    return CobrancaPixNoPSP(std::move(cd), std::move(p));
}

