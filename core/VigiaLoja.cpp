/*
 * Turns the link reports of several connections into one waiting message and a retry timer. The
 * listener set in the constructor records the cause and queues conferir, which shows the message
 * while an open connection is lost and otherwise takes it down. The timer calls tentar, which
 * reconnects the lost ones and checks again. mostrando_ keeps either change from being made twice,
 * so Restabelecida follows only a message that was shown. The connections are not owned and must
 * outlive this object, whose destructor still clears their listeners.
 */
#include "core/VigiaLoja.h"

#include "core/uFormWait.h"
#include "platform/Database.h"
#include "platform/DatabaseLink.h"

#include <QPointer>

namespace {
QPointer<TVigiaLoja> g_atual;
} // namespace

TVigiaLoja::TVigiaLoja(std::vector<kv::db::Connection*> conexoes, QObject* parent)
    : QObject(parent)
    , conexoes_(std::move(conexoes))
{
    g_atual = this;
    connect(&timer_, &kv::Timer::timeout, this, &TVigiaLoja::tentar);
    for (kv::db::Connection* c : conexoes_)
        kv::db::setLinkListener(*c, [this](bool up, const QString& causa) {
            if (!up) {
                causa_ = causa;
                emit Perdida(causa);
            }
            // The connection tries a burst of its own first: only what is
            // still away once it is over deserves the message.
            QMetaObject::invokeMethod(this, &TVigiaLoja::conferir, Qt::QueuedConnection);
        });
}

TVigiaLoja::~TVigiaLoja()
{
    // The listeners capture this, so they have to be gone before the object is.
    for (kv::db::Connection* c : conexoes_)
        kv::db::setLinkListener(*c, {});
    delete aviso_;
}

TVigiaLoja* TVigiaLoja::Atual() { return g_atual; }

bool TVigiaLoja::Inacessivel() const
{
    // A connection that is not open is skipped: it counts neither as lost here nor as one to
    // reconnect in tentar.
    for (kv::db::Connection* c : conexoes_)
        if (c->isOpen() && kv::db::linkLost(*c))
            return true;
    return false;
}

QString TVigiaLoja::Mensagem() const
{
    return QStringLiteral("O banco de dados da loja está inacessível (%1).\n"
                          "A estação continua tentando reconectar; a venda em andamento está preservada.")
        .arg(causa_.isEmpty() ? QStringLiteral("sem resposta do servidor") : causa_);
}

bool TVigiaLoja::Absorver(const QString& texto)
{
    if (!texto.contains(QString::fromUtf8(kv::db::kSemConexao)))
        return false;
    if (!Inacessivel()) {
        // Told by another party (the station server): the station's own
        // session finds out with one look.
        for (kv::db::Connection* c : conexoes_) {
            try {
                if (c->isOpen())
                    c->scalar(QStringLiteral("select 1"));
            } catch (const std::exception&) {
                // Reported through the link state below.
            }
        }
    }
    if (!Inacessivel())
        return false;
    mostrar();
    return true;
}

void TVigiaLoja::mostrar()
{
    if (mostrando_)
        return;
    mostrando_ = true;
    if (!aviso_) {
        aviso_ = new TFormWait;
        aviso_->setObjectName(QStringLiteral("FormLojaInacessivel"));
    }
    aviso_->Mostrar(Mensagem());
    // Intervals under 100 ms are raised to 100, so an IntervaloMs of 0 does not make the timer
    // fire without pause.
    timer_.start(std::max(100, IntervaloMs));
}

void TVigiaLoja::tentar()
{
    for (kv::db::Connection* c : conexoes_)
        if (c->isOpen() && kv::db::linkLost(*c))
            kv::db::reconnect(*c);
    conferir();
}

void TVigiaLoja::conferir()
{
    if (Inacessivel()) {
        mostrar();
        return;
    }
    if (!mostrando_)
        return;
    mostrando_ = false;
    timer_.stop();
    if (aviso_)
        aviso_->Esconder();
    emit Restabelecida();
}
