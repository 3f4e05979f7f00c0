#pragma once
class TPasswordDlg;
class TServicosLoja;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

// What the login dialog reads: the users, the company row, the station's
// looks and the server's date (the administrator access code changes with
// the day), and the password dialog that collects that code.
struct TServicosLogin {
    kv::db::Connection* loja = nullptr;
    const TValoresEstacao* valores = nullptr;
    const kv::DataSet* empresa = nullptr;
    TServicosLoja* servicos = nullptr;
    TPasswordDlg* senhaVendedor = nullptr;
};
