#pragma once
// The station's pieces as start-up made them: the store, the station values,
// the shared services, the working rows and the module's own actions. The
// program body fills it once (Tdm::Pecas) and every folder's services take
// it whole, so no screen reaches the data module or a global.
#include "core/ServicosLogin.h"

#include <QString>
#include <functional>

class TCarteiraDigital;
class TKvIBPTax;
class TPasswordDlg;
class TPermissoes;
class TPostoDados;
class TServicosLoja;
struct TValoresEstacao;
namespace kv {
class DataSet;
class RemoteSqlClient;
} // namespace kv
namespace kv::db { class Connection; }

struct TPecasEstacao {
    kv::db::Connection* loja = nullptr;
    kv::RemoteSqlClient* servidor = nullptr; // the station server the connection probe asks
    TValoresEstacao* valores = nullptr;
    TServicosLoja* servicos = nullptr;
    TPermissoes* permissoes = nullptr;
    TPostoDados* posto = nullptr;
    TCarteiraDigital* carteira = nullptr; // the wallet gateway's login (its bearer token)
    kv::DataSet* contribuinte = nullptr;  // the company row
    kv::DataSet* ecf = nullptr;           // the station's ECF row
    // The start-up's table of pending fuelings; may be null.
    kv::DataSet* abastecimentos = nullptr;
    TKvIBPTax* ibpt = nullptr; // the tax-burden table of the NF-e hand-off
    // The salesperson password dialog the program body owns; null in
    // stand-ins that never ask a password.
    TPasswordDlg* senhaVendedor = nullptr;

    // Connects the pump-automation channel (probing it when asked): empty
    // on success, else the failure's text.
    std::function<QString(bool testar)> conectaPosto;
    // The server's clock read again, its date taken as the fiscal date, and
    // the day's stock pictures taken once (before a sale is settled).
    std::function<void()> renovarDia;
    // Signs the named file in place with an EAD line.
    std::function<void(const QString& arquivo)> AssinarEAD;
    // Tells the forecourt's writes who the logged-in operator is.
    std::function<void(std::function<int()> operador)> DefinirOperador;
    // Logs in to the wallet gateway (switches the wallet indicator).
    std::function<void()> AutenticarCarteira;

    // What the login dialog reads.
    TServicosLogin Login() const { return {loja, valores, contribuinte, servicos, senhaVendedor}; }
    // CONTRIBUINTE.ID of the company row; 0 when none was read.
    int IdEmpresa() const;
    // The pump-automation channel connected (probed when asked): empty on
    // success, else the failure's text. Without the station's connect step
    // the channel keeps its own address.
    QString ConectarPosto(bool testar) const;
    // The station's terminal name (from its folder).
    QString Terminal() const;
};
