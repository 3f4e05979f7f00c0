#pragma once
// What the back-office screens take from the running station: the store,
// the station values, the shared database services, the permissions, the
// forecourt data, the company row and the sale screen. The program's wiring
// fills it (estacaoDoModulo) and hands a source of it to each registration,
// so the screens reach no global.
#include <functional>

class QString;
class TFormVenda;
class TPermissoes;
class TPostoDados;
class TServicosLoja;
class Tdm;
struct TValoresEstacao;
namespace kv {
class DataSet;
namespace db {
class Connection;
}
} // namespace kv

namespace kv::retaguarda {

struct TEstacaoRetaguarda {
    kv::db::Connection* Loja = nullptr;
    const TValoresEstacao* Valores = nullptr;
    TServicosLoja* Servicos = nullptr;
    TPermissoes* Permissoes = nullptr;
    TPostoDados* Posto = nullptr;
    const kv::DataSet* Contribuinte = nullptr; // the company row read at start-up
    // Signs the named file in place with an EAD line.
    std::function<void(const QString& arquivo)> AssinarEAD;
    // The shift closing and its reports still take the whole module.
    Tdm* Modulo = nullptr;
    // The sale screen the back office was opened from; null before it exists.
    TFormVenda* Venda = nullptr;

    // False before the start-up connected the store.
    bool Pronta() const { return Loja && Valores && Servicos && Permissoes; }
    // CONTRIBUINTE.ID of the company row; 0 when none was read.
    int Empresa() const;
};

using TFonteEstacao = std::function<TEstacaoRetaguarda()>;

// The pieces of the module and the sale screen (venda may be null).
TEstacaoRetaguarda estacaoDoModulo(Tdm& modulo, TFormVenda* venda);

} // namespace kv::retaguarda
