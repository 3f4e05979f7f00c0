#pragma once
// A demonstration store a newcomer can sell with: one company, this station's
// terminal row, payment kinds, users with profiles, salespeople, about 200
// products, customers, card brands, price tables and a small forecourt.
#include <QString>
#include <stdexcept>

#include "db/StoreSchema.h"

namespace kv::storedb {

class DemoStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Serial of the demo station (CHAVES and ECF rows).
QString demoStationSerial();

// Check digits by the public rules: GS1 for EAN-13, modulo 11 for CPF/CNPJ
// and the São Paulo state registration. Each takes the digits before the
// check digits and returns the whole number.
QString completeEan13(const QString& first12);
QString completeCpf(const QString& first9);
QString completeCnpj(const QString& first12);
QString completeIeSp(const QString& first8, const QString& digits10and11);

// Fills a store that already has the schema and no demo rows yet. Runs in
// one transaction.
void fillDemoStore(kv::db::Connection& store);

// Creates KorviPDV.db and KorviAuditoria.db in 'folder' with schema and demo
// data. Refuses (DemoStoreError) when either file exists, unless 'force', in
// which case both are replaced.
void createDemoStation(const QString& folder, bool force);

} // namespace kv::storedb
