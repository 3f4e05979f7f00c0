#pragma once
// The base of screen tests: the program started to the sale screen, as the
// operator finds it, on a station folder with its store and station server
// (StationFixture), with a fake clock installed before start-up and the
// scripted operator answering every question.
#include "support/FakeClock.h"
#include "support/StationFixture.h"

#include "platform/DatabaseFwd.h"

#include <memory>

class Tdm;
class TFormVenda;

class SaleScreenFixture : public StationFixture {
protected:
    kvtest::FakeClock clock;
    std::unique_ptr<TPrograma> p;
    Tdm* d = nullptr;
    TFormVenda* venda = nullptr;
    // Tests that write their configuration first set this false in their
    // constructor and call iniciar() themselves.
    bool iniciarNoSetUp = true;

    void SetUp() override;
    void TearDown() override;

    // (Re)starts the program with these lines added to ConfigGeral.ini; the
    // test fails unless the sale screen is up. The messages of the start-up
    // are cleared.
    void iniciar(const QString& configExtra = {});
    void exec(const QString& sql, const kv::db::Params& params = {});
};
