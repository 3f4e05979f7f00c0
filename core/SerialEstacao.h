#pragma once
// The station's serial: its own, kept in the station folder's params.ini
// ([CONFIG] SERIAL, written by kv-station init), and registered in the
// store's ECF table under the station that holds it. Every coupon, NFC-e
// request and "own coupons" selection of the station goes under it, so two
// stations of one store must never share one.
#include <QDateTime>
#include <QString>
#include <stdexcept>

namespace kv::db { class Connection; }

namespace kv::estacao {

// Another station of the store already holds the serial.
class ESerialEmUso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A new serial for a station being set up: "PDV-" and 12 random hex digits.
QString NovoSerial();

// The serial of the station in pasta; a station set up before the serial
// was kept in its folder takes the store's CHAVES row.
QString SerialDaEstacao(kv::db::Connection& loja, const QString& pasta);

// Who holds a serial: the host name and the station folder's absolute path.
QString IdentidadeEstacao(const QString& pasta);

// Registers the serial for this station (the ECF row, created on the first
// start; a row no station claimed yet is claimed). ESerialEmUso, with the
// operator's message, when another station holds it.
void RegistrarSerial(kv::db::Connection& loja, const QString& serial, const QString& identidade, const QDateTime& agora);

} // namespace kv::estacao
