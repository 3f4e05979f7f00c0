#pragma once
// The attendant's shift statement (40 columns): fuel per product, the shop
// goods rung up in the attendant's name, what was handed in or paid in
// other tenders, the difference and a signature line with the attendant's
// name, CPF and RG. An attendant whose fuel adds up to nothing gets only the
// empty fuel listing and the signature.
#include <QDateTime>
#include <QStringList>

namespace kv::db {
class Connection;
}

class TExtratoFrentista {
public:
    explicit TExtratoFrentista(kv::db::Connection& c) : c_(c) {}
    // idCaixa: the operator's open till (0: none, every section empty).
    QStringList Montar(int idCaixa, int idVendedor, const QDateTime& agora);

private:
    kv::db::Connection& c_;
};
