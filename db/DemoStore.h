#pragma once
// A demonstration store a newcomer can sell with: one company, this station's
// terminal row, payment kinds, users with profiles, salespeople, about 200
// products, customers, card brands, price tables and a small forecourt.
#include <QString>
#include <stdexcept>

#include "db/StoreSchema.h"

namespace kv::db {
struct ConnectionSettings;
} // namespace kv::db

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

// Audit database a station on a database server opens when its Config.ini
// names none ([DADOS] BANCOAUDITORIA).
QString serverAuditDatabase(); // "KORVI_ADT"

// The same on a PostgreSQL server: the store database named in 'store' and
// the audit database 'auditDatabase' beside it, each created with its schema,
// the store filled with the demo data. Refuses (DemoStoreError) when either
// database exists, unless 'force', in which case both are dropped (cutting
// their sessions) and made anew.
void createDemoDatabases(const kv::db::ConnectionSettings& store, const QString& auditDatabase, bool force);

// Folder, inside the station folder, where the demo's receipt printer writes
// each print job (receipts, DANFEs, slips) as a file of ESC/POS bytes.
QString demoPrintFolder(const QString& stationFolder);

// The station settings the demo sells with, written into the station's
// ConfigGeral.ini and params.ini next to what kv-station init wrote: the
// receipt printer (ESC/POS DANFE, Epson commands, one file per job in
// demoPrintFolder) unless a printer type was already chosen, and the scale
// label positions where they are missing. Returns false when a file cannot
// be written.
bool writeDemoStationSettings(const QString& stationFolder);

} // namespace kv::storedb
