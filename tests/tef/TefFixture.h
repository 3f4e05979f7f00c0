/*
 * Answers the TEF controller's callbacks from plain fields: a test sets them to script the sale,
 * then reads what happened in mensagens, passos, impressos and log. criar() builds and wires the
 * controller, selects the gateway and starts the client program on that gateway's files. The
 * callbacks capture this, so the fixture must not move while tefd lives.
 */
#pragma once
// A controller wired to a scripted sale and a stand-in client program, under
// a fake clock: the request cycle runs to its end without real waiting.
#include "tef/KvTEFD.h"
#include "sim/tefcliente/TefCliente.h"
#include "support/TestStation.h"

#include "support/FakeClock.h"

#include <deque>
#include <memory>

struct TefFixture {
    kvtest::TestStation st;
    kvtest::FakeClock relogio;
    std::unique_ptr<kv::tef::TKvTEFD> tefd;
    std::unique_ptr<kv::sim::TefCliente> cli;

    // Reported for ineEstadoECF. It starts at V, turns to P at the subtotal and to L at a payment,
    // a close or a cancellation.
    QString estado = QStringLiteral("V");
    double subtotal = 50.0;
    std::vector<std::pair<kv::tef::TKvTEFDOperacaoMensagem, QString>> mensagens;
    std::deque<int> respostas; // answers to opmYesNo, Yes when empty
    std::vector<QString> passos;
    std::vector<QStringList> impressos;
    QStringList log;
    int imprimeRetorno = 1;
    // Negative means the wait is left alone.
    int interromperAposSegundos = -1;

    TefFixture() = default;
    ~TefFixture()
    {
        // Done by hand because the fields below tefd would otherwise be destroyed before it, while
        // its callbacks still refer to them.
        cli.reset();
        tefd.reset();
    }

    // Needs criar() first: tefd is null until then.
    kv::tef::TKvTEFDClass* gp(kv::tef::TKvTEFDTipo t) { return tefd->Gateway(t); }

    void criar(kv::tef::TKvTEFDTipo tipo)
    {
        using namespace kv::tef;
        // A second call replaces the controller, but estado, the queued answers and the records
        // carry over.
        tefd = std::make_unique<TKvTEFD>();
        tefd->setEsperaSleep(100);
        tefd->OnExibeMsg = [this](TKvTEFDOperacaoMensagem op, const QString& m, int& mr) {
            mensagens.push_back({op, m});
            if (op == TKvTEFDOperacaoMensagem::opmYesNo) {
                mr = respostas.empty() ? mrYes : respostas.front();
                if (!respostas.empty())
                    respostas.pop_front();
            } else {
                // Other messages get mrOk and use up no queued answer.
                mr = mrOk;
            }
        };
        tefd->OnComandaECF = [this](TKvTEFDOperacaoECF op, TKvTEFDResp*, int& r) {
            passos.push_back(NomeOperacaoECF(op));
            if (op == TKvTEFDOperacaoECF::opeSubTotalizaCupom)
                estado = QStringLiteral("P");
            if (op == TKvTEFDOperacaoECF::opeFechaCupom || op == TKvTEFDOperacaoECF::opeFechaGerencial
                || op == TKvTEFDOperacaoECF::opeFechaVinculado || op == TKvTEFDOperacaoECF::opeCancelaCupom)
                estado = QStringLiteral("L");
            r = 1;
        };
        tefd->OnComandaECFPagamento = [this](const QString& i, double v, int& r) {
            passos.push_back(QStringLiteral("Pagamento %1 %2").arg(i).arg(v, 0, 'f', 2));
            // One payment of any value leads to L, and subtotal is not reduced: after 20.00 of
            // 50.00 the controller is still told "50.00" unless the test changes it.
            estado = QStringLiteral("L");
            r = 1;
        };
        tefd->OnComandaECFAbreVinculado = [this](const QString&, const QString& i, double v, int& r) {
            passos.push_back(QStringLiteral("AbreVinculado %1 %2").arg(i).arg(v, 0, 'f', 2));
            r = 1;
        };
        tefd->OnComandaECFImprimeVia = [this](TKvTEFDTipoRelatorio, int, const QStringList& img, int& r) {
            impressos.push_back(img);
            r = imprimeRetorno;
        };
        tefd->OnInfoECF = [this](TKvTEFDInfoECF op, QString& r) {
            if (op == TKvTEFDInfoECF::ineEstadoECF)
                r = estado;
            else if (op == TKvTEFDInfoECF::ineSubTotal)
                r = QString::number(subtotal, 'f', 2);
            else
                r = QStringLiteral("0");
        };
        tefd->OnAguardaResp = [this](const QString& arq, int s, bool& interromper) {
            // Only the wait for the active gateway's response file is cut, not one for another
            // file. With 5, calls at 0 to 4 seconds go on and the call at 5 interrupts.
            if (interromperAposSegundos >= 0 && s >= interromperAposSegundos && tefd->TEF()
                && arq == tefd->TEF()->ArqResp())
                interromper = true;
        };
        tefd->OnGravarLog = [this](TKvTEFDTipo, const QString& l, bool& tratado) {
            log << l;
            tratado = true;
        };
        tefd->setAutoFinalizarCupom(false);
        tefd->setMultiplosCartoes(true);
        tefd->setAutoAtivarGP(false);
        tefd->setGPAtual(tipo);
        // The client is made once and keeps the paths of the gateway it was made for, so a later
        // criar() meets the same running client. A gateway without a request file gets none.
        if (!cli && !gp(tipo)->ArqReq().isEmpty()) {
            auto* g = gp(tipo);
            cli = std::make_unique<kv::sim::TefCliente>(g->ArqReq(), g->ArqResp(), g->ArqSTS());
            cli->start(20);
        }
    }

    QStringList backups(kv::tef::TKvTEFDTipo t) { return gp(t)->ArquivosBackup(); }
    QString ultimaMensagem() const { return mensagens.empty() ? QString() : mensagens.back().second; }
};
