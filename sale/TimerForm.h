#pragma once
// A form timer as the screens were designed with: it fires while it is
// enabled and its interval is above 0; changing either restarts it. Driven
// by the station's clock, so tests move it with the fake clock.
#include "platform/Timer.h"

class TTimerForm : public kv::Timer {
    Q_OBJECT
public:
    TTimerForm(const QString& nome, int intervalo, bool habilitado, QObject* parent);
    bool Enabled() const { return habilitado_; }
    void SetEnabled(bool on);
    int Interval() const { return intervalo_; }
    void SetInterval(int ms);

private:
    void Aplicar();
    int intervalo_ = 0;
    bool habilitado_ = true;
};
