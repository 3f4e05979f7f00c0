#pragma once
// Watches the station's database connections (store and audit). When a
// server goes away and does not come back within the connection's own burst
// of attempts, the operator sees one message that the store is unreachable
// and that the station keeps trying; the boxes that the failing steps would
// show meanwhile are absorbed into it. A timer keeps trying, spaced; when
// every connection is back the message goes and Restabelecida() is emitted,
// so selling resumes without a restart.
#include "platform/Timer.h"

#include <QObject>
#include <QString>
#include <vector>

class TFormWait;
namespace kv::db { class Connection; }

class TVigiaLoja : public QObject {
    Q_OBJECT
public:
    explicit TVigiaLoja(std::vector<kv::db::Connection*> conexoes, QObject* parent = nullptr);
    ~TVigiaLoja() override;

    // The watcher of this station (the one created last and still alive).
    static TVigiaLoja* Atual();

    // Some watched server is away.
    bool Inacessivel() const;
    // While a server is away, a message built from its failure is not shown
    // as a box of its own: the one message stands for it (true: absorbed).
    bool Absorver(const QString& texto);
    // The one message (with the driver's text of the failure).
    QString Mensagem() const;
    // Gap between the watcher's attempts.
    int IntervaloMs = 2000;

signals:
    void Perdida(const QString& causa);
    void Restabelecida();

private:
    void mostrar();
    void tentar();
    void conferir();

    std::vector<kv::db::Connection*> conexoes_;
    QString causa_;
    kv::Timer timer_;
    TFormWait* aviso_ = nullptr;
    bool mostrando_ = false;
};
