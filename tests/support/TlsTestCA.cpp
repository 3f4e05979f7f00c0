/*
 * Makes a self-signed CA and a localhost server certificate with OpenSSL, each with its own RSA
 * key, and writes the four as PEM files. The CA comes first because the server certificate takes
 * its issuer name and signature from it. A failure seen by check() becomes a std::runtime_error,
 * and the smart pointers free keys and certificates on the way out.
 */
#include "support/TlsTestCA.h"

#include <QDir>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kvtest {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test CA: ") + what);
}

KeyPtr newKey()
{
    KeyPtr k(EVP_RSA_gen(2048), EVP_PKEY_free);
    check(k != nullptr, "key generation");
    return k;
}

void addExt(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext must still be freed here; -1 appends it after the others.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr makeCert(EVP_PKEY* key, const char* cn, long serial, X509* issuer, EVP_PKEY* issuerKey, bool ca)
{
    CertPtr cert(X509_new(), X509_free);
    check(cert != nullptr, "certificate");
    // The version field counts from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from one hour ago, which tolerates a slightly late clock, until 30 days (2,592,000
    // seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 30);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("KorviPDV tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // Without an issuer the certificate names itself, so its subject must be complete before this
    // point.
    X509* iss = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(iss));
    if (ca) {
        addExt(cert.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert.get(), iss, NID_basic_constraints, "CA:FALSE");
        // TLS clients compare the host they dialled with these names; a test that connects by
        // another name or address needs it added here.
        addExt(cert.get(), iss, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
        addExt(cert.get(), iss, NID_ext_key_usage, "serverAuth");
    }
    // The signature covers the fields above, so nothing may change after it. X509_sign returns the
    // signature's size, or 0 on failure.
    check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "signature");
    return cert;
}

void writePem(const QString& path, EVP_PKEY* key, X509* cert)
{
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    check(f != nullptr, "writing PEM file");
    // A non-null key decides what is written, and cert is then ignored. The key goes out
    // unencrypted, as no cipher is given.
    const bool ok = key ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1
                        : PEM_write_X509(f, cert) == 1;
    // Closed before check() can throw, so the handle does not leak.
    std::fclose(f);
    check(ok, "PEM encoding");
}

} // namespace

TlsTestCA::TlsTestCA(const QString& folder)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    caCertFile = dir.filePath(QStringLiteral("ca.pem"));
    caKeyFile = dir.filePath(QStringLiteral("ca.key"));
    serverCertFile = dir.filePath(QStringLiteral("server.pem"));
    serverKeyFile = dir.filePath(QStringLiteral("server.key"));

    KeyPtr caKey = newKey();
    CertPtr caCert = makeCert(caKey.get(), "KorviPDV test CA", 1, nullptr, nullptr, true);
    KeyPtr srvKey = newKey();
    CertPtr srvCert = makeCert(srvKey.get(), "localhost", 2, caCert.get(), caKey.get(), false);

    writePem(caCertFile, nullptr, caCert.get());
    writePem(caKeyFile, caKey.get(), nullptr);
    writePem(serverCertFile, nullptr, srvCert.get());
    writePem(serverKeyFile, srvKey.get(), nullptr);
}

} // namespace kvtest
