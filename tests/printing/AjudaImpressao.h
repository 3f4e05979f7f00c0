#pragma once
// Helpers the printing tests share.
#include "printing/KvPosTypes.h"

#include <QFile>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

// The message of the printer error f raised; empty when it raised none.
inline QString mensagemDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EKvPrinterError& e) {
        return e.mensagem();
    }
    return {};
}

inline QString lerArquivo(const QString& caminho)
{
    QFile f(caminho);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    return QString::fromUtf8(f.readAll());
}

// A file of the fiscal tests' data.
inline QString fixtureFiscal(const char* nome)
{
    return lerArquivo(QStringLiteral(KV_TEST_DATA_DIR "/../../fiscal/data/") + QLatin1String(nome));
}
