/*
 * Asks a Pix provider about an immediate charge, or cancels it, behind the ICobrancaPix interface.
 * CobrancaPixDoPSP builds the provider from the company row and the station settings, and
 * CobrancaPixNoPSP wraps it in the adapter. Consultar reduces the provider's status to a Situacao,
 * and a charge reported as concluded must first pass ConferirPixPago. Failures and mismatches are
 * thrown as EKvPixException, so a returned Paga means that id and amount were checked.
 */
#include "payment/CobrancaPix.h"

#include "payment/ConfiguraPix.h"
#include "pix/KvPIXCD.h"
#include "platform/BrNumbers.h"
#include "platform/Texto.h"

#include <algorithm>
#include <cmath>

namespace {

class TCobrancaPixPSP : public ICobrancaPix {
public:
    TCobrancaPixPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp) : cd_(std::move(cd)), psp_(std::move(psp)) {}

    Situacao Consultar(const QString& txid, double valor, QString& endToEnd) override
    {
        auto& cob = psp_->epCob();
        if (!cob.ConsultarCobrancaImediata(txid, 0))
            throw EKvPixException(problema(cob.Problema));
        // Taken from the first Pix received, whatever the status; with none, the caller's text is
        // left as it was.
        if (cob.CobCompleta.pix.Count() > 0)
            endToEnd = cob.CobCompleta.pix[0]->endToEndId();
        switch (cob.CobCompleta.status) {
        case stcATIVA:
            return Situacao::Ativa;
        case stcCONCLUIDA:
            // A mismatch throws instead of returning another status, so the caller cannot take it
            // for a charge that is merely unpaid.
            if (const QString erro = ConferirPixPago(cob.CobCompleta, txid, valor); !erro.isEmpty())
                throw EKvPixException(erro);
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
        // The revision object belongs to the provider and is reused, so fields of an earlier
        // revision must not go out with this one.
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
    // Declared before psp_, so it is destroyed after it: the provider was set up on this component
    // and must not outlive it.
    std::unique_ptr<TKvPixCD> cd_;
    std::unique_ptr<TKvPSP> psp_;
};

} // namespace

// Returns an empty text when the payment matches, otherwise the reason for the operator. The
// charge's id is checked first, then that a Pix was received, then the id of each Pix, and last
// the sum.
QString ConferirPixPago(const TKvPIXCobCompleta& cob, const QString& txid, double valor)
{
    // Amounts are compared in whole cents: 19.99 * 100 falls just under 1999 in binary and rounds
    // to 1999, where truncation would give 1998.
    const auto centavos = [](double v) { return std::llround(v * 100.0); };
    if (cob.txId() != txid)
        return S("o PSP respondeu pela cobrança de txid \"%1\", e não pela %2").arg(cob.txId(), txid);
    if (cob.pix.Count() == 0)
        return S("o PSP deu a cobrança %1 como paga sem informar o Pix recebido").arg(txid);
    double pago = 0;
    for (int i = 0; i < cob.pix.Count(); ++i) {
        const TKvPIX* p = cob.pix[i];
        // A gateway names its order with dashes; a txid never has them.
        const QString dele = QString(p->txid()).remove(u'-');
        // A Pix that carries no txid is accepted, as the charge itself has already been matched.
        if (!dele.isEmpty() && dele != txid)
            return S("o Pix de R$ %1 recebido (%2) é do txid \"%3\", e não da cobrança %4")
                .arg(kv::formatMoney(p->valor), p->endToEndId(), p->txid(), txid);
        // Several Pix may settle one charge: 30.00 and 20.00 match 50.00, but 30.00 alone does
        // not, and neither does an overpayment.
        pago += p->valor;
    }
    if (centavos(pago) != centavos(valor))
        return S("o PSP deu a cobrança %1 de R$ %2 como paga com R$ %3")
            .arg(txid, kv::formatMoney(valor), kv::formatMoney(pago));
    return {};
}

std::unique_ptr<ICobrancaPix> CobrancaPixNoPSP(std::unique_ptr<TKvPixCD> cd, std::unique_ptr<TKvPSP> psp)
{
    return std::make_unique<TCobrancaPixPSP>(std::move(cd), std::move(psp));
}

std::unique_ptr<ICobrancaPix> CobrancaPixDoPSP(kv::db::Connection& loja, const QString& pasta, int psp, int tempoMs)
{
    const TEmpresaPix empresa = TEmpresaPix::Ler(loja);
    // A txid means something only to the provider that created it, so after a change of provider
    // the question is refused before anything is sent.
    if (empresa.tipoPsp != psp)
        throw EKvPixException(S("a cobrança foi criada no PSP %1, e o configurado agora é o %2").arg(psp).arg(empresa.tipoPsp));
    auto cd = std::make_unique<TKvPixCD>();
    if (!pasta.isEmpty())
        cd->ArqLOG = pasta + S("/Pix.log");
    std::unique_ptr<TKvPSP> p = ConfigurarPix(*cd, empresa, TConfigCarteira::Ler(pasta));
    // Set after ConfigurarPix, so the caller's limit is the last one written before the charge is
    // used.
    cd->TimeOut = tempoMs;
    return CobrancaPixNoPSP(std::move(cd), std::move(p));
}

