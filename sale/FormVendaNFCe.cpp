// The sale form's side of the NFC-e hand-off: the send hook the closing and
// the management screens call, the robot and resend timers, the rate table
// built at creation, and the operator's last input for the robot's idle time.
#include "sale/uFormPrincipal.h"

#include "core/ActionManager.h"
#include "core/uFormWait.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "platform/DataSet.h"
#include "platform/Clock.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/TimerForm.h"
#include "services/KvIBPTax.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace {

// Owns the hand-off for the form's lifetime and watches the input events.
class TEnvioNFCeForm : public QObject {
public:
    TEnvioNFCeForm(TFormVenda& f, kv::db::Connection& loja)
        : QObject(&f), envio(loja, f.Parametros, *f.Impressora), ultima_(kv::clock().elapsedMs())
    {
        setObjectName(QStringLiteral("EnvioNFCe"));
        qApp->installEventFilter(this);
    }
    ~TEnvioNFCeForm() override { delete wait_; }

    TEnvioNFCe envio;
    qint64 ultima() const { return ultima_; }
    TFormWait& wait()
    {
        if (!wait_)
            wait_ = new TFormWait;
        return *wait_;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            ultima_ = kv::clock().elapsedMs();
            break;
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    qint64 ultima_;
    TFormWait* wait_ = nullptr;
};

} // namespace

void TFormVenda::InstalarEnvioNFCe()
{
    if (!servicos_.loja || !servicos_.valores || !servicos_.servicos || !servicos_.ibpt)
        return;
    auto* h = new TEnvioNFCeForm(*this, *servicos_.loja);
    TEnvioNFCe& e = h->envio;
    const TValoresEstacao& valores = *servicos_.valores;
    e.Serial = valores.FSerie;
    e.Venda = Venda;
    e.AUTOPOSTO = AUTOPOSTO;
    e.TimerRobo = TimerRobo;
    e.TimerNotificacao = TimerNotificacao;
    e.UltimaEntradaMs = [h] { return h->ultima(); };
    e.OnDisplay = [this](const QString& t) { LabelDisplay->setText(t); };
    e.OnAguarde = [h](const QString& t) { h->wait().Mostrar(t); };
    e.OnFimAguarde = [h] { h->wait().Esconder(); };
    e.OnAtualizaDataHora = [s = servicos_.servicos] { s->AtualizaDataHora(); };
    e.OnRobo = [this](const QString& caption, const QString& hint) {
        LabelRobo->setText(caption);
        LabelRobo->setToolTip(hint);
    };
    e.OnRoboCont = [this](const QString& t) { LabelRoboCont->setText(t); };
    e.OnTrazerFrente = [this] {
        raise();
        activateWindow();
    };
    e.OnAbrirPosto = [this] { acPosto->Execute(); };

    // The serial is the station's of the moment.
    const auto serial = [&e, &valores] { e.Serial = valores.FSerie; };
    // A send that is not silent is the closing sale's own: it goes first.
    EnviarNFCE = [&e, serial](int cupom, bool imprimir, bool reenvio, TEnvioNFCe::FimEnvio fim) {
        serial();
        if (reenvio)
            e.EnviarNFCeAssincrono(cupom, imprimir, reenvio, std::move(fim));
        else
            e.EnviarNFCeVenda(cupom, imprimir, std::move(fim));
    };
    TimerRoboTimer = [&e, serial] {
        serial();
        e.TimerRoboTimer();
    };
    TimerNotificacaoTimer = [&e, serial] {
        serial();
        e.TimerNotificacaoTimer();
    };

    // The start-up has already marked a missing rate file on the splash and
    // a station without it still sells: the failure is kept and a send
    // reports it when the approximate taxes are needed.
    const kv::DataSet* c = servicos_.contribuinte;
    const QString uf = !c || c->isEmpty() ? QString() : c->value(0, QStringLiteral("UF")).toString();
    try {
        e.CarregarTabelaIBPT(*servicos_.ibpt, uf);
    } catch (const std::exception& x) {
        e.tmpCadastro.Erro = QString::fromUtf8(x.what());
    }
}

TEnvioNFCe* TFormVenda::EnvioNFCe()
{
    auto* h = findChild<TEnvioNFCeForm*>(QStringLiteral("EnvioNFCe"), Qt::FindDirectChildrenOnly);
    return h ? &h->envio : nullptr;
}
