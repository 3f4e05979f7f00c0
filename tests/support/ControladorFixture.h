#pragma once
// A sale controller with no screen over the demo store of the engine under
// test: the main data module on it, the cashier's till of today, the sale's
// mirror in a station folder and a fake clock. The test adds its products and
// its receipt printer, then builds the controller:
//
//   void SetUp() override
//   {
//       if (!abrirLoja())
//           return;              // skipped: the engine is not at hand
//       ... products ...
//       criarVenda();
//       criarControlador(impressao, /*naoFiscal=*/true);
//   }
#include "support/DbTestSupport.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "support/TestStation.h"
#include "sale/ParametrosVenda.h"

#include <gtest/gtest.h>
#include <memory>

class Tdm;
class TVenda;
class TComprovantesVenda;
class TControladorVenda;
class IImpressaoVenda;
class TEnvioNFCe;
class TImpressoraVenda;

class ControladorFixture : public ::testing::TestWithParam<kv::db::Engine> {
protected:
    kvtest::FakeClock relogio;
    kvtest::TestStation st;
    kvtest::ScriptedOperator op;
    std::unique_ptr<kvtest::TestStore> store;
    std::unique_ptr<Tdm> d;
    TParametrosVenda par;
    std::unique_ptr<TVenda> venda;
    std::unique_ptr<TComprovantesVenda> comp;
    std::unique_ptr<TControladorVenda> c;
    std::unique_ptr<TEnvioNFCe> envio;
    int usuario = 0; // the demo's cashier
    int empresa = 0; // the first company

    ControladorFixture();
    ~ControladorFixture() override;

    // The demo store with the station's serial, its company and printer rows
    // read, and the cashier's till open today (the fiscal date). False when
    // the engine is not at hand (the test is skipped or failed already).
    bool abrirLoja();
    // The sale's data sets in the station folder and its receipts.
    void criarVenda();
    // The controller over the sale, as the cashier on this station.
    void criarControlador(IImpressaoVenda& impressao, bool naoFiscal);
    // The sale's NFC-e hand-off over imp, given to the controller as the
    // program gives it: the sale's own send waits for one under way and
    // says it has not gone out yet.
    void ligarEnvioNFCe(TImpressoraVenda& imp);
    // Frees the controller, the sale and the store; a test with more parts
    // frees those that refer to the controller first.
    void TearDown() override;

    // Lets the clock run until the closing has done all it had to.
    void concluir();
};
