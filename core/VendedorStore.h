#pragma once
// The salespeople (VENDEDOR) as the password check reads them.
#include <QString>
#include <optional>

namespace kv::db { class Connection; }

class TVendedorStore {
public:
    explicit TVendedorStore(kv::db::Connection& loja) : loja_(loja) {}

    // SENHA of the salesperson (empty text when null); none when there is no
    // such salesperson.
    std::optional<QString> Senha(int id);

private:
    kv::db::Connection& loja_;
};
