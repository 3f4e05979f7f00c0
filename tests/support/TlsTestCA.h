#pragma once
// A throw-away certificate authority for TLS tests: a CA certificate and a
// server certificate for 127.0.0.1 / localhost signed by it, written as PEM
// files into the folder given. Tests trust caCertFile; the stand-in servers
// present serverCertFile/serverKeyFile.
#include <QString>

namespace kvtest {

class TlsTestCA {
public:
    explicit TlsTestCA(const QString& folder);

    QString caCertFile;
    QString caKeyFile;
    QString serverCertFile;
    QString serverKeyFile;
};

} // namespace kvtest
