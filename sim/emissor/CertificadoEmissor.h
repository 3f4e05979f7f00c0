#pragma once
// The emission stand-in's own signing certificate: an RSA key and a
// self-signed certificate made for tests and the demo, never an ICP-Brasil
// one. The documents it writes carry real XML-DSig signatures with it, so
// that they verify and pass the layout's schema.
#include <QByteArray>
#include <QString>

namespace kvsim {

struct CertificadoEmissor {
    QByteArray chavePem;       // PKCS#8 private key
    QByteArray certificadoPem; // X.509, self-signed
};

// The files the stand-in keeps beside itself.
inline const char* const kArquivoChaveEmissor = "kv-emissor-chave.pem";
inline const char* const kArquivoCertificadoEmissor = "kv-emissor-certificado.pem";

// The certificate kept in `pasta`, made there at the first use when the two
// files are not both there; with an empty folder, one made once for the
// process and kept in memory. Throws std::runtime_error when the files cannot
// be read or written or the key cannot be made.
const CertificadoEmissor& certificadoEmissor(const QString& pasta = {});

} // namespace kvsim
