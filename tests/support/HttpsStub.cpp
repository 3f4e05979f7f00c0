/*
 * Builds a TLS stub server from a test authority that is the HTTP transport's default trust during
 * the object's lifetime.
 */
#include "support/HttpsStub.h"

#include "platform/HttpTransport.h"

namespace kvtest {

TrustedCA::TrustedCA(const QString& folder)
    : ca_(folder.isEmpty() ? dir_.path() : folder)
{
    kv::setDefaultHttpCaFile(ca_.caCertFile);
}

TrustedCA::~TrustedCA() { kv::setDefaultHttpCaFile({}); }

HttpsStub::HttpsStub()
    : TrustedCA()
    , kvsim::HttpStub(ca().serverCertFile, ca().serverKeyFile)
{
}

} // namespace kvtest
