#pragma once
// What a sale needs from the station it runs on. Whoever starts the sale
// fills it (the sale form from its services, tests and benchmarks from their
// own store); an empty function answers nothing (no till, no salesperson,
// no limit).
#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <utility>

class TPasswordDlg;
class TServicosLoja;
class TPermissoes;
struct TPecasEstacao;
struct TValoresEstacao;
namespace kv { class DataSet; }
namespace kv::db { class Connection; }

struct TEstacaoVenda {
    kv::db::Connection* loja = nullptr;
    std::function<int(const QString& tabela)> CreateID;  // keys of NUMERADOR
    std::function<int(int idUsuario)> CaixaAberto;       // the operator's open till of the day
    std::function<QString()> Serial;
    std::function<int()> Empresa;                        // CONTRIBUINTE.ID
    std::function<QDate()> DataECF;                      // fiscal date
    std::function<int()> Usuario;          // the logged-in operator's ID
    std::function<QString()> NomeUsuario;
    std::function<bool()> NaoFiscal;       // the station prints non-fiscal receipts
    // Sets the fiscal date from the server's clock (the station's own when
    // the server cannot be read).
    std::function<void()> AtualizarDataECF;
    // Column of the station's ECF row (ECF_CAIXA, ECF_LOJA); null when none.
    std::function<QVariant(const QString& coluna)> ECF;
    // The salesperson linked to the user (ID, NOME); an empty name when none.
    std::function<std::pair<int, QString>(int idUsuario)> VendedorVinculado;
    // The limit column of PERFIL for the user's profile; when it is not above
    // 0, another user's login is asked and that user's limit answers.
    std::function<double(const QString& campo, int idUsuario)> Liberacao;
    // Asks the chosen salesperson's password; null where no one is asked.
    TPasswordDlg* senhaVendedor = nullptr;
};

// The station's services as start-up made them. Usuario, NomeUsuario and
// NaoFiscal are the screen's to fill.
TEstacaoVenda EstacaoVenda(kv::db::Connection& loja, TServicosLoja& servicos, TPermissoes& permissoes,
                           TValoresEstacao& valores, const kv::DataSet& contribuinte, const kv::DataSet& ecf);
// The same from the station's pieces (the program's wiring, tests,
// benchmarks); all of them must be there but the password dialog.
TEstacaoVenda EstacaoVenda(const TPecasEstacao& pecas);
