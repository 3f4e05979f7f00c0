#include "sim/emissor/CertificadoEmissor.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace kvsim {

namespace {

// These deleters let unique_ptr release the OpenSSL objects on each way out, including the
// exceptions thrown by certEmissorFalha.
struct CertEmissorBioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct CertEmissorPkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertEmissorX509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct CertEmissorBnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};

[[noreturn]] void certEmissorFalha(const QString& m)
{
    throw std::runtime_error(QStringLiteral("kv-emissor: %1").arg(m).toStdString());
}

// Runs a PEM writer against a memory BIO and returns the text. The writer must return 1, as the
// OpenSSL PEM functions do on success; anything else throws.
QByteArray certEmissorPem(const std::function<int(BIO*)>& escrever)
{
    std::unique_ptr<BIO, CertEmissorBioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || escrever(bio.get()) != 1)
        certEmissorFalha(QStringLiteral("certificado de teste não gerado"));
    char* dados = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &dados);
    // The bytes belong to the BIO, so they are copied before it is freed at the return.
    return QByteArray(dados, int(n));
}

// Builds a fresh RSA key and a certificate for it whose subject and issuer are the same name.
// Every step must succeed or the function throws, so a half-filled pair never comes back.
CertificadoEmissor certEmissorNovo()
{
    std::unique_ptr<EVP_PKEY, CertEmissorPkeyFree> chave(EVP_RSA_gen(2048));
    std::unique_ptr<X509, CertEmissorX509Free> x(X509_new());
    if (!chave || !x)
        certEmissorFalha(QStringLiteral("chave de teste não gerada"));
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        certEmissorFalha(QStringLiteral("número de série não gerado"));
    bytes[0] &= 0x7F; // a positive serial
    std::unique_ptr<BIGNUM, CertEmissorBnFree> serie(BN_bin2bn(bytes, sizeof bytes, nullptr));
    // Points inside the certificate, which keeps ownership, so it must not be freed here.
    X509_NAME* nome = X509_get_subject_name(x.get());
    const auto campo = [nome](const char* c, const char* v) {
        return X509_NAME_add_entry_by_txt(nome, c, MBSTRING_ASC, reinterpret_cast<const unsigned char*>(v), -1, -1, 0);
    };
    // Counted with 366-day years, which gives 316224000 seconds: a little over ten years, and
    // still within a 32-bit long.
    constexpr long kDezAnos = 10L * 366 * 24 * 3600;
    // The order matters at the end: the issuer is copied from the subject once its fields are in,
    // and the signature comes last because it covers everything set before. Version 2 means X.509
    // v3. Validity starts a day back, so a clock slightly behind still accepts it.
    if (!serie || !BN_to_ASN1_INTEGER(serie.get(), X509_get_serialNumber(x.get())) || X509_set_version(x.get(), 2) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(x.get()), -24 * 3600)
        || !X509_gmtime_adj(X509_getm_notAfter(x.get()), kDezAnos) || X509_set_pubkey(x.get(), chave.get()) != 1
        || campo("C", "BR") != 1 || campo("O", "KORVI PDV - SOMENTE PARA TESTES") != 1
        || campo("CN", "KV-EMISSOR CERTIFICADO DE TESTE") != 1 || X509_set_issuer_name(x.get(), nome) != 1
        || X509_sign(x.get(), chave.get(), EVP_sha256()) <= 0)
        certEmissorFalha(QStringLiteral("certificado de teste não gerado"));
    CertificadoEmissor c;
    // No cipher is given, so the key text can be loaded later without a passphrase.
    c.chavePem = certEmissorPem([&](BIO* b) {
        return PEM_write_bio_PrivateKey(b, chave.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    c.certificadoPem = certEmissorPem([&](BIO* b) { return PEM_write_bio_X509(b, x.get()); });
    return c;
}

// True when both texts read and the key is the certificate's.
bool certEmissorPar(const CertificadoEmissor& c)
{
    std::unique_ptr<BIO, CertEmissorBioFree> bk(BIO_new_mem_buf(c.chavePem.constData(), int(c.chavePem.size())));
    std::unique_ptr<BIO, CertEmissorBioFree> bc(BIO_new_mem_buf(c.certificadoPem.constData(), int(c.certificadoPem.size())));
    std::unique_ptr<EVP_PKEY, CertEmissorPkeyFree> k(bk ? PEM_read_bio_PrivateKey(bk.get(), nullptr, nullptr, nullptr)
                                                        : nullptr);
    std::unique_ptr<X509, CertEmissorX509Free> x(bc ? PEM_read_bio_X509(bc.get(), nullptr, nullptr, nullptr) : nullptr);
    return k && x && X509_check_private_key(x.get(), k.get()) == 1;
}

CertificadoEmissor certEmissorDaPasta(const QString& pasta)
{
    const QDir dir(pasta);
    const QString arqChave = dir.filePath(QString::fromLatin1(kArquivoChaveEmissor));
    const QString arqCert = dir.filePath(QString::fromLatin1(kArquivoCertificadoEmissor));
    // Only a complete pair is reused. When either file is missing, both are made again, and the
    // one left over is replaced.
    if (QFile::exists(arqChave) && QFile::exists(arqCert)) {
        QFile fk(arqChave), fc(arqCert);
        if (!fk.open(QIODevice::ReadOnly) || !fc.open(QIODevice::ReadOnly))
            certEmissorFalha(QStringLiteral("não foi possível ler %1 e %2").arg(arqChave, arqCert));
        CertificadoEmissor c{fk.readAll(), fc.readAll()};
        // A mismatched pair stops with an error instead of being replaced, so files put there by
        // hand are not overwritten.
        if (!certEmissorPar(c))
            certEmissorFalha(QStringLiteral("%1 não é a chave de %2").arg(arqChave, arqCert));
        return c;
    }
    CertificadoEmissor c = certEmissorNovo();
    QString erro;
    // The key goes first and is limited to its owner before the certificate is written. In a
    // folder that had neither file, stopping halfway leaves just the key, and the next run makes a
    // new pair.
    if (!dir.mkpath(QStringLiteral(".")) || !kv::writeFileAtomic(arqChave, c.chavePem, &erro)
        || !QFile::setPermissions(arqChave, QFile::ReadOwner | QFile::WriteOwner)
        || !kv::writeFileAtomic(arqCert, c.certificadoPem, &erro))
        certEmissorFalha(QStringLiteral("não foi possível gravar o certificado de teste em %1 %2").arg(pasta, erro));
    return c;
}

} // namespace

const CertificadoEmissor& certificadoEmissor(const QString& pasta)
{
    static std::mutex guarda;
    static std::map<QString, CertificadoEmissor> feitos;
    // Held while the pair is made, so two threads asking for the same folder can't generate two
    // different keys.
    const std::lock_guard<std::mutex> trava(guarda);
    // The absolute path makes different spellings of a folder share one entry. The empty key is
    // kept for the pair that lives in memory.
    const QString chave = pasta.isEmpty() ? QString() : QDir(pasta).absolutePath();
    const auto it = feitos.find(chave);
    if (it != feitos.end())
        return it->second;
    // Entries are never removed and std::map doesn't move them, so the returned reference stays
    // valid. Files changed on disk later are not read again by this process.
    return feitos.emplace(chave, chave.isEmpty() ? certEmissorNovo() : certEmissorDaPasta(chave)).first->second;
}

} // namespace kvsim
