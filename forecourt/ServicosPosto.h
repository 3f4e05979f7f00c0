#pragma once
// What the forecourt's screens and sale hooks use, handed to them by whoever
// opens them (the program's wiring, the sale form, the menu).
#include <QString>
#include <functional>

class Tdm;
class TFormVenda;
class IVendaTela;
class TPostoDados;
class TServicosLoja;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

struct TServicosPosto {
    kv::db::Connection* loja = nullptr;
    const TValoresEstacao* valores = nullptr;
    TServicosLoja* servicos = nullptr;
    TPostoDados* posto = nullptr;
    // Connects the pump-automation channel (probing it when asked): empty
    // on success, else the failure's text.
    std::function<QString(bool testar)> conectaPosto;
    // The start-up's table of pending fuelings, refreshed after a batch of
    // coupons when no forecourt screen is open; may be null.
    kv::DataSet* abastecimentos = nullptr;
    // Before a cash coupon: the server's clock read again, its date taken as
    // the fiscal date, and the day's stock pictures taken once.
    std::function<void()> renovarDia;
    // The dialogs that still take the data module whole (price change,
    // calibration, tank reading, pump maintenance).
    Tdm* modulo = nullptr;
    // The sale screen the forecourt works with; may be null (the screens
    // then work on the store alone).
    IVendaTela* venda = nullptr;

    bool ok() const { return loja && valores && servicos && posto; }
    QString Terminal() const;
};

namespace kv::posto {
// The services taken from a data module (the wiring's and the tests' way to
// fill them).
TServicosPosto ServicosDoModulo(Tdm& d, TFormVenda* venda);
} // namespace kv::posto
