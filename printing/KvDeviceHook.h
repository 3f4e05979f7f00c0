#pragma once
// "DLL" ports: no hardware of their own; opening, closing, sends and reads
// go to the four callbacks set on the device (a vendor-library printer).
#include "printing/KvDevice.h"

class TKvDeviceHook : public TKvDeviceClass {
public:
    using TKvDeviceClass::TKvDeviceClass;
    QString ClassName() const override { return QStringLiteral("TKvDeviceHook"); }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void Desconectar(bool IgnorarErros) override;
    void EnviaString(const QByteArray& data) override;
    QByteArray LeString(int ATimeOutMilissegundos, int NumBytes, const QByteArray& Terminador) override;
};
