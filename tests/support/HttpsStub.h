#pragma once
// HTTPS peers the program trusts, for tests.
//
//   kvtest::HttpsStub gw;            // a CA of its own, trusted while gw lives
//   gw.answer("/x", 200, "ok");
//   gw.start();                      // gw.url("/x") is https://127.0.0.1:port/x
#include "sim/httpstub/HttpStub.h"
#include "support/TlsTestCA.h"

#include <QTemporaryDir>

namespace kvtest {

// A throw-away certificate authority made the default trust of the HTTP
// transport until destruction. The folder defaults to a temporary one.
class TrustedCA {
public:
    explicit TrustedCA(const QString& folder = {});
    ~TrustedCA();
    TrustedCA(const TrustedCA&) = delete;
    TrustedCA& operator=(const TrustedCA&) = delete;

    const TlsTestCA& ca() const { return ca_; }

private:
    QTemporaryDir dir_;
    TlsTestCA ca_;
};

// The HTTP stand-in over TLS with a certificate of a trusted CA. The CA is
// made first (a base, so the server can be built from its files).
class HttpsStub : public TrustedCA, public kvsim::HttpStub {
public:
    HttpsStub();
};

} // namespace kvtest
