#pragma once
// The link between a Connection and its server (PostgreSQL, SQL Server).
//
// A server that goes away (restarted, network cut) is noticed at the first
// statement that fails for that reason. The connection then opens a new
// session with a short burst of spaced attempts; a statement that failed
// outside a transaction is sent once more on the new session. A transaction
// that was cut is never replayed: the statements that belong to it are
// refused until the caller's Transaction objects have unwound, and the caller
// redoes its work from its own state. When the cut hit the COMMIT itself, the
// server is asked whether that transaction committed.
//
// While the server stays away every statement fails at once with
// ConnectionLost, except when the next attempt is due (the gap between
// attempts grows to a cap), so a screen never hangs on a dead server.
#include "platform/DatabaseFwd.h"
#include "platform/DbError.h"

#include <QList>
#include <functional>

namespace kv::db {

// The server went away. what() names the store and carries the driver's text.
class ConnectionLost : public DbError {
public:
    // What became of the transaction that was open, if any.
    enum class Outcome {
        NoTransaction, // none was open; the statement was not done
        RolledBack,    // it was cut and the server dropped it: nothing of it is stored
        Committed,     // only after a cut COMMIT that the server confirms (never thrown)
        Unknown,       // the COMMIT was cut and the server could not be asked yet
    };
    ConnectionLost(const QString& store, const QString& message, const QString& sql, Outcome outcome,
                   qint64 transactionId = 0);
    Outcome outcome() const { return outcome_; }
    // The server's id of the transaction whose COMMIT was cut (Unknown), for
    // transactionOutcome() once the server is back; 0 when there is none.
    qint64 transactionId() const { return xid_; }

private:
    Outcome outcome_;
    qint64 xid_;
};

// Text every ConnectionLost message carries, so a message built from one can
// be told apart from other failures.
extern const char* const kSemConexao;

struct ReconnectPolicy {
    // Pauses before each attempt of the burst that follows a loss (the first
    // is usually 0: a restarted server is often back at once).
    QList<int> burstMs{0, 250, 500, 1000, 2000};
    // Gap before the next attempt once the burst failed; it doubles up to the cap.
    int retryMs = 1000;
    int retryMaxMs = 10000;
    // How long a cut COMMIT keeps trying to reach the server to learn
    // whether it committed, before it reports the outcome as unknown.
    int commitWaitMs = 30000;
};
// Process-wide; the pauses run on kv::clock() (tests drive them).
void setReconnectPolicy(const ReconnectPolicy& p);
ReconnectPolicy reconnectPolicy();

// True while the connection's server is away (a loss noticed, no new session yet).
bool linkLost(const Connection& c);
// One attempt now to reopen a lost connection; true when it is up (or was).
bool reconnect(Connection& c);
// Told on the connection's thread when the server goes away (up = false, with
// the driver's text) and when a new session is open again (up = true).
// One listener per connection; an empty function removes it.
void setLinkListener(Connection& c, std::function<void(bool up, const QString& cause)> listener);

// Asks the server whether the transaction of a cut COMMIT committed.
// PostgreSQL only; Unknown elsewhere or when the server has forgotten it.
ConnectionLost::Outcome transactionOutcome(Connection& c, qint64 transactionId);

} // namespace kv::db
