#pragma once
// What the tender screen and the tenders it registers use, handed over by
// whoever creates the screen (the program's wiring, the tests).
#include <QString>
#include <functional>

class Tdm;
class TCarteiraDigital;
class TFormVenda;
class IVendaTela;
class TPermissoes;
class TServicosLoja;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

struct TServicosPagamento {
    kv::db::Connection* loja = nullptr;
    const TValoresEstacao* valores = nullptr;
    TServicosLoja* servicos = nullptr;
    TPermissoes* permissoes = nullptr;
    // The wallet gateway's login (its bearer token).
    TCarteiraDigital* carteira = nullptr;
    // The company row (CONTRIBUINTE).
    const kv::DataSet* empresa = nullptr;
    // The station's ECF row (its card index).
    const kv::DataSet* ecf = nullptr;
    // When the tender screen shows a sale: the server's clock read again, its
    // date taken as the fiscal date, and the day's stock pictures taken once.
    std::function<void()> renovarDia;
    // The sale screen whose open sale is settled.
    IVendaTela* venda = nullptr;

    bool ok() const { return loja && valores && servicos && permissoes; }
    // The company row's ID; 0 without one.
    int IdEmpresa() const;
    // The station's serial, never null (the cheque and voucher rows want a text).
    QString Serie() const;
};

// The services taken from a data module (the wiring's and the tests' way to
// fill them).
TServicosPagamento ServicosPagamentoDoModulo(Tdm& d, TFormVenda* venda);
// The module's start-of-sale refresh (see renovarDia).
std::function<void()> RenovarDiaDoModulo(Tdm& d);
