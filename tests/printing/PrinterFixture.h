#pragma once
// A printer of the ESC/POS model whose sends are captured instead of
// written, with a fake clock so pauses cost nothing.
#include "printing/KvPosPrinter.h"
#include "support/FakeClock.h"

#include <QByteArray>
#include <QList>
#include <gtest/gtest.h>
#include <initializer_list>

namespace kvtest {

inline QByteArray hex(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

inline QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray r;
    for (int v : b)
        r += char(v);
    return r;
}

// Readable form for failure messages.
inline std::string show(const QByteArray& b)
{
    return b.toHex(' ').toStdString();
}

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.setModelo(ppEscPosEpson);
        p.setPorta(QStringLiteral("NULL"));
        p.OnEnviarStringDevice = [this](const QByteArray& s, bool& tratado) {
            envios << s;
            tratado = true;
        };
        p.Ativar();
    }

    // Sends the initialisation once, so later prints carry only their own bytes.
    void aquecer()
    {
        p.Imprimir(QStringLiteral("x"));
        envios.clear();
    }
    QByteArray imprimir(const QString& texto)
    {
        envios.clear();
        p.Imprimir(texto);
        QByteArray r;
        for (const auto& e : envios)
            r += e;
        return r;
    }

    kvtest::FakeClock clock;
    TKvPosPrinter p;
    QList<QByteArray> envios;
};

} // namespace kvtest
