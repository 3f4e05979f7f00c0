/*
 * Compares a produced text with a stored file, both taken as UTF-8, or rewrites that file when the
 * environment asks for it.
 */
#include "support/Golden.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kvtest {

void compararGolden(const QString& obtido, const QString& caminho)
{
    if (qEnvironmentVariableIntValue("KV_ATUALIZAR_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(caminho).absolutePath());
        QFile f(caminho);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << caminho.toStdString();
        f.write(obtido.toUtf8());
        return;
    }
    QFile f(caminho);
    // A missing file is reported here, and the comparison still runs against an empty text.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << caminho.toStdString();
    EXPECT_EQ(obtido.toStdString(), QString::fromUtf8(f.readAll()).toStdString()) << caminho.toStdString();
}

} // namespace kvtest
