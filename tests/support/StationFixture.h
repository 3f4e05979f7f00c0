#pragma once
// A complete station folder for start-up tests: configuration files with
// enciphered connection values, a SQLite store and the station-server
// stand-in answering from it.
#include "support/ScriptedOperator.h"
#include "sim/stationserver/StationServer.h"
#include "support/TestStation.h"
#include "core/uPrograma.h"

#include <QUuid>
#include <gtest/gtest.h>
#include <memory>

class StationFixture : public ::testing::Test {
protected:
    kvtest::TestStation st;
    std::unique_ptr<kvsim::StationServer> server;
    kvtest::ScriptedOperator op;
    int serverPort = 0;

    void SetUp() override;
    void TearDown() override;

    // Writes ConfigGeral.ini for the running stand-in, with extra lines appended.
    void writeConfigGeral(const QString& extra = {}, const QString& porta = {});
    void writeConfig(const QString& banco = QStringLiteral("loja.db"));
    // A program whose lock name is private to this test.
    std::unique_ptr<TPrograma> programa();
    // Runs the start-up once, then frees the program.
    void criarLoja();

    QString prefixo = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('-');
};
