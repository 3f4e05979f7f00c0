#pragma once
// Receipt printers installed in the print spooler (CUPS): "RAW:name", the
// bare name, or "*" for the default printer. Each send is one raw job.
#include "printing/KvDevice.h"

#include <functional>

class TKvDeviceRaw : public TKvDeviceClass {
public:
    using TKvDeviceClass::TKvDeviceClass;
    QString ClassName() const override { return QStringLiteral("TKvDeviceRaw"); }
    void Conectar(const QString& APorta, int ATimeOutMilissegundos) override;
    void EnviaString(const QByteArray& data) override;

    int GetLabelPrinterIndex(const QString& nome) const;
    int GetPrinterIndex() const;
    void AcharPortasRAW(QStringList& lista) const;

    // The spooler's queues and its default queue (empty: none).
    static QStringList ImpressorasSpooler();
    static QString ImpressoraPadraoSpooler();
    // Replaces how the default queue is found (tests); nullptr restores it.
    static void setImpressoraPadrao(std::function<QString()> f);
};
