#pragma once
// Download of whole files from a file server (the update server's program
// archive and tax tables) over libcurl, with progress.
//
// The server's address picks the transport:
//   "host" / "host:port" / "ftp://host"  FTP with TLS required (AUTH TLS)
//   "ftps://host"                        FTP over implicit TLS
//   "https://host[:port][/base]"         HTTPS
//   "http://host..."                     plain HTTP
// TLS peers are always verified. FTP without TLS and plain HTTP are used only
// when the settings allow plain transfers. The account's password travels in
// curl's own options (never in a URL) and is masked in every error text.
#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace kv {

class FileTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FileTransferSettings {
    QString address;
    QString user;
    QString password; // never logged, masked in errors
    bool allowPlain = false;
    QString caFile;   // empty: the HTTP default CA file, else the system store
    int connectTimeoutMs = 15000;
    // A transfer slower than 1 byte/s for this long is abandoned.
    int stallTimeoutSec = 60;
};

class FileTransfer {
public:
    explicit FileTransfer(FileTransferSettings settings);

    // Full URL of a file under the server's address ("atualizacao/x.zip").
    // Throws FileTransferError when the address or its scheme is refused.
    QString url(const QString& remotePath) const;

    // Checks that the server answers and accepts the account.
    bool probe(QString* error = nullptr) const;

    // Size of a remote file in bytes; -1 when the server does not tell.
    qint64 remoteSize(const QString& remotePath, QString* error = nullptr) const;

    struct Result {
        bool ok = false;
        QString error;       // masked; empty on success
        qint64 bytes = 0;
        QByteArray sha256;   // lower-case hex of what arrived
    };
    using Progress = std::function<void(qint64 bytesSoFar)>;

    // Downloads into localFile. The file is replaced only when the whole
    // transfer succeeded (and, when expectedSha256Hex is given, its digest
    // matched); otherwise whatever was there stays untouched.
    Result download(const QString& remotePath, const QString& localFile, const Progress& progress = {},
                    const QByteArray& expectedSha256Hex = {}) const;

    // Replaces the password (and the user name's "user:password" forms)
    // in a text that may have picked them up.
    QString mask(const QString& text) const;

    const FileTransferSettings& settings() const { return s_; }

private:
    FileTransferSettings s_;
};

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
QByteArray sha256OfFile(const QString& file);

} // namespace kv
