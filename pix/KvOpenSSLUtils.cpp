/*
 * Wraps OpenSSL for digests, signatures, HMAC, RSA encryption, key and certificate loading, and
 * certificate requests. The object owns one private key, one public key and one certificate;
 * loaders replace them, and the working methods fetch them through RequirePublicKey and
 * RequirePrivateKey, which may ask OnNeedCredentials before giving up. File variants read the
 * whole file and continue in the string variants; for hashes these wrap the bytes in a buffer and
 * end in the stream variants, while RSA work ends in Crypt. Failures are thrown as
 * EKvOpenSSLException, mostly with the text that KvOpenSSLErrorText takes from OpenSSL's queue.
 */
#include "pix/KvOpenSSLUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <memory>

namespace {

// Indexed by TKvOpenSSLAlgorithm, as is kAlgMembers below, so both must follow the order of that
// enumeration. This one holds the names OpenSSL looks up, the other the names shown in error
// messages.
const char* const kAlgNames[] = {"md2", "md4", "md5", "rmd160", "sha", "sha1", "sha256", "sha512"};
const char* const kAlgMembers[] = {"algMD2", "algMD4", "algMD5", "algRMD160", "algSHA", "algSHA1", "algSHA256", "algSHA512"};
// Indexed by TKvOpenSSLPadding and passed to OpenSSL. The ordinal cannot be used directly: index 0
// gives 1, and the last step jumps, so index 8 gives 11.
const int kPaddings[] = {1, 2, 3, 4, 5, 6, 7, 8, 11};

// Being noreturn, it lets callers use a pointer right after the check that raised on null.
[[noreturn]] void raise(const QString& msg) { throw EKvOpenSSLException(msg); }

// Finds the digest by name, which relies on the tables that initOnce registers. A digest the
// linked OpenSSL does not offer, as is common for md2, raises an error naming the algorithm. The
// result belongs to OpenSSL and must not be freed.
const EVP_MD* digest(TKvOpenSSLAlgorithm a)
{
    const EVP_MD* md = EVP_get_digestbyname(kAlgNames[a]);
    if (!md)
        raise(QStringLiteral("Algorithm %1 not found in OpenSSL").arg(QLatin1String(kAlgMembers[a])));
    return md;
}

// Lets a BIO be released when an exception leaves the method.
struct BioDel { void operator()(BIO* b) const { BIO_free(b); } };
using BioPtr = std::unique_ptr<BIO, BioDel>;

// Reads data in place: data must outlive the BIO.
BioPtr memBio(const QByteArray& data) { return BioPtr(BIO_new_mem_buf(data.constData(), static_cast<int>(data.size()))); }

// Copies the bytes, because the pointer from BIO_get_mem_data leads into the BIO's own buffer and
// dies with it.
QByteArray bioBytes(BIO* b)
{
    char* p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    return QByteArray(p, static_cast<int>(n));
}

// Gives raw bytes the requested text form. Hexadecimal comes out in upper case, so the bytes 0A FF
// become "0AFF"; binary passes through unchanged.
QByteArray emForma(const QByteArray& raw, TKvOpenSSLStrType t)
{
    switch (t) {
    case sttHexa: return raw.toHex().toUpper();
    case sttBase64: return raw.toBase64().trimmed();
    default: return raw;
    }
}

// Reverse of emForma, accepting hexadecimal in either case. Only the text forms are trimmed: in
// binary data a leading or trailing byte may look like white space and still belong to the value.
QByteArray deForma(const QByteArray& s, TKvOpenSSLStrType t)
{
    switch (t) {
    case sttHexa: return QByteArray::fromHex(s.trimmed());
    case sttBase64: return QByteArray::fromBase64(s.trimmed());
    default: return s;
    }
}

// Reads a whole file into memory. A blank name and a missing file raise, while an empty file gives
// an empty array.
QByteArray lerArquivo(const QString& name)
{
    if (name.trimmed().isEmpty())
        raise(QStringLiteral("FileName is empty"));
    QFile f(name);
    if (!f.exists())
        raise(QStringLiteral("File: %1 does not exists").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        raise(QStringLiteral("File: %1 does not exists").arg(name));
    return f.readAll();
}

// Brings line ends to a single LF before PEM parsing. The CRLF pairs must go first: "a\r\nb"
// becomes "a\nb", whereas replacing lone CRs first would give "a\n\nb", and a blank line has a
// meaning in PEM.
QByteArray normalizarPEM(const QByteArray& s)
{
    QByteArray t = s.trimmed();
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    return t;
}

// Password callback for the PEM readers; u is the address of the caller's QByteArray, which must
// stay alive during the read. OpenSSL goes by the returned length, so no terminator is written,
// and a password longer than the buffer is cut to size.
int passwordCb(char* buf, int size, int, void* u)
{
    const auto* pw = static_cast<const QByteArray*>(u);
    const int n = std::min<int>(size, static_cast<int>(pw->size()));
    memcpy(buf, pw->constData(), static_cast<size_t>(n));
    return n;
}

void initOnce()
{
    // A function-local static runs its initialiser once, even when several threads create the
    // first objects together.
    static const bool done = [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
        return true;
    }();
    (void)done;
}

QByteArray readAllFrom(QIODevice& s)
{
    // Starts from the beginning wherever the caller left the position.
    s.seek(0);
    return s.readAll();
}

} // namespace

// Takes the oldest entry of this thread's error queue and drops the others, so a later failure is
// not reported with leftovers of this one. With an empty queue the code is 0. Call it before any
// other OpenSSL call that could change the queue.
QString KvOpenSSLErrorText()
{
    const unsigned long e = ERR_get_error();
    char buf[256] = {0};
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return QStringLiteral("Error: %1 - %2").arg(static_cast<qulonglong>(e)).arg(QString::fromLatin1(buf));
}

QString OpenSSLAlgorithmName(TKvOpenSSLAlgorithm a) { return QLatin1String(kAlgNames[a]); }

// A quick test for text armour, not a parse: BEGIN must occur and END must follow it. The search
// for END starts 5 characters on, just past the word BEGIN. Both words are matched in upper case
// only.
bool EhPEM(const QString& s)
{
    const int b = s.indexOf(QLatin1String("BEGIN"));
    return b >= 0 && s.indexOf(QLatin1String("END"), b + 5) > 0;
}

// Decodes the first certificate or RSA block of a PEM text, line by line. Text before the header
// is ignored, and reading stops at the matching kind of footer. A text that is not PEM, or whose
// label is another one such as BEGIN PUBLIC KEY, gives an empty array instead of an exception.
QByteArray ConverterPEMParaDER(const QString& s)
{
    if (!EhPEM(s))
        return {};
    QString corpo;
    bool dentro = false;
    for (const QString& linha : s.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString u = linha.toUpper();
        if (!dentro) {
            if (u.contains(QLatin1String("BEGIN CERTIFICATE")) || u.contains(QLatin1String("BEGIN RSA")))
                dentro = true;
            continue;
        }
        if (u.contains(QLatin1String("END CERTIFICATE")) || u.contains(QLatin1String("END RSA")))
            break;
        if (linha.trimmed().isEmpty()) {
            // A blank line ends the header fields that an encrypted key carries above its data, so
            // what was gathered up to here is not base64 and is dropped. The lines "Name: x", "",
            // "QUJD" leave only "QUJD", which decodes to "ABC".
            corpo.clear();
            continue;
        }
        corpo += linha.trimmed();
    }
    return QByteArray::fromBase64(corpo.toLatin1());
}

// The algorithm tables must be registered before the first digest lookup.
TKvOpenSSLUtils::TKvOpenSSLUtils() { initOnce(); }

TKvOpenSSLUtils::~TKvOpenSSLUtils() { Clear(); }

QString TKvOpenSSLUtils::Version() { return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION)); }

// OpenSSL ignores null here, so this works with one key, both or none. The pointers are reset
// because the Require methods test them and because the destructor frees them again.
void TKvOpenSSLUtils::FreeKeys()
{
    EVP_PKEY_free(fPrivKey);
    EVP_PKEY_free(fPubKey);
    fPrivKey = fPubKey = nullptr;
}

void TKvOpenSSLUtils::FreeCert()
{
    X509_free(fCert);
    fCert = nullptr;
}

// Drops the certificate and both keys; the callbacks and the buffer size stay as set.
void TKvOpenSSLUtils::Clear()
{
    FreeCert();
    FreeKeys();
}

// Makes sure fPubKey is set, trying in turn the loaded key, the one derived from the private key,
// and the OnNeedCredentials handler. A key already present wins, even if a private key was loaded
// later. The derived key is an object of its own, so freeing both keys is correct.
void TKvOpenSSLUtils::RequirePublicKey()
{
    if (!fPubKey && fPrivKey) {
        // Derive the public half by writing it out and reading it back.
        BioPtr b(BIO_new(BIO_s_mem()));
        if (PEM_write_bio_PUBKEY(b.get(), fPrivKey) == 1)
            fPubKey = PEM_read_bio_PUBKEY(b.get(), nullptr, nullptr, nullptr);
    }
    // The handler is expected to load the key into this object; the test after it decides, not a
    // return value.
    if (!fPubKey && OnNeedCredentials)
        OnNeedCredentials(crePubKey);
    if (!fPubKey)
        raise(QStringLiteral("%1 Key not loaded").arg(QStringLiteral("Public")));
}

// As for the public key but without a derivation, since a private key cannot be obtained from a
// public one.
void TKvOpenSSLUtils::RequirePrivateKey()
{
    if (!fPrivKey && OnNeedCredentials)
        OnNeedCredentials(crePrivKey);
    if (!fPrivKey)
        raise(QStringLiteral("%1 Key not loaded").arg(QStringLiteral("Private")));
}

// ---------------------------------------------------------------- digests

QByteArray TKvOpenSSLUtils::CalcHashFromStream(QIODevice& AStream, TKvOpenSSLAlgorithm Algorithm,
                                               TKvOpenSSLStrType OutputType, bool Sign)
{
    // Asks for the key first, so a missing one raises before the stream is read.
    if (Sign)
        RequirePrivateKey();
    const EVP_MD* md = digest(Algorithm);
    // The context sits in a smart pointer because the raises below leave the method in the middle.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (Sign ? EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, fPrivKey) != 1
             : EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        raise(KvOpenSSLErrorText());
    // The whole stream is hashed, whatever its position on entry.
    AStream.seek(0);
    const qint64 total = AStream.size();
    qint64 pos = 0;
    // Progress starts with 0 and then follows each block, so a handler can set up its range on the
    // first call.
    if (OnProgress)
        OnProgress(0, total);
    // The block size affects only speed and the number of progress calls, not the digest. The
    // buffer needs no initial value because only the n bytes just read are used.
    QByteArray buf(fBufferSize, Qt::Uninitialized);
    for (;;) {
        const qint64 n = AStream.read(buf.data(), buf.size());
        if (n <= 0)
            break;
        if ((Sign ? EVP_DigestSignUpdate(ctx.get(), buf.constData(), static_cast<size_t>(n))
                  : EVP_DigestUpdate(ctx.get(), buf.constData(), static_cast<size_t>(n))) != 1)
            raise(KvOpenSSLErrorText());
        pos += n;
        if (OnProgress)
            OnProgress(pos, total);
    }
    QByteArray out;
    if (Sign) {
        size_t len = 0;
        // With a null target this call only reports the largest possible signature size; the
        // signature itself comes from the next one.
        if (EVP_DigestSignFinal(ctx.get(), nullptr, &len) != 1)
            raise(KvOpenSSLErrorText());
        out.resize(static_cast<int>(len));
        if (EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len) != 1)
            raise(KvOpenSSLErrorText());
        // The second call sets the real length, which for some key types is below the announced
        // maximum.
        out.resize(static_cast<int>(len));
    } else {
        unsigned int len = 0;
        // Room for the largest digest, then cut to the real one: SHA-256 leaves 32 bytes.
        out.resize(EVP_MAX_MD_SIZE);
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len);
        out.resize(static_cast<int>(len));
    }
    return emForma(out, OutputType);
}

QByteArray TKvOpenSSLUtils::CalcHashFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm,
                                               TKvOpenSSLStrType OutputType, bool Sign)
{
    // QBuffer needs a non-const array. The copy shares its data with AStr, so this costs little
    // even for long input.
    QByteArray copia = AStr;
    QBuffer b(&copia);
    b.open(QIODevice::ReadOnly);
    return CalcHashFromStream(b, Algorithm, OutputType, Sign);
}

QByteArray TKvOpenSSLUtils::CalcHashFromFile(const QString& AFile, TKvOpenSSLAlgorithm Algorithm,
                                             TKvOpenSSLStrType OutputType, bool Sign)
{
    return CalcHashFromString(lerArquivo(AFile), Algorithm, OutputType, Sign);
}

// Upper-case hexadecimal, as emForma writes it, unlike the HMAC methods below, which return lower
// case.
QByteArray TKvOpenSSLUtils::MD5FromString(const QByteArray& AStr) { return CalcHashFromString(AStr, algMD5, sttHexa); }
QByteArray TKvOpenSSLUtils::MD5FromFile(const QString& AFile) { return CalcHashFromFile(AFile, algMD5, sttHexa); }

bool TKvOpenSSLUtils::VerifyHashFromStream(QIODevice& AStream, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                                           TKvOpenSSLStrType HashType, bool Signed)
{
    // Decoding first means the comparison works on raw bytes, so the letter case of a hexadecimal
    // hash does not matter.
    const QByteArray esperado = deForma(AHash, HashType);
    if (!Signed) {
        const int salvo = fBufferSize;
        fBufferSize = 32768;
        const QByteArray calc = CalcHashFromStream(AStream, Algorithm, sttBinary, false);
        fBufferSize = salvo;
        return !calc.isEmpty() && esperado.contains(calc);
    }
    // For a signature the given bytes are not recomputed but checked against the public key, so no
    // private key is needed.
    RequirePublicKey();
    const EVP_MD* md = digest(Algorithm);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, fPubKey) != 1)
        raise(KvOpenSSLErrorText());
    AStream.seek(0);
    QByteArray buf(32768, Qt::Uninitialized);
    for (;;) {
        const qint64 n = AStream.read(buf.data(), buf.size());
        if (n <= 0)
            break;
        EVP_DigestVerifyUpdate(ctx.get(), buf.constData(), static_cast<size_t>(n));
    }
    // The result is 1 for a match, 0 for a mismatch and may be negative for an error such as a
    // malformed signature.
    const int r = EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(esperado.constData()),
                                        static_cast<size_t>(esperado.size()));
    // A failed check leaves entries in the error queue that a later, unrelated error text would
    // pick up. The caller gets false for a signature that does not match, not an exception.
    ERR_clear_error();
    return r == 1;
}

bool TKvOpenSSLUtils::VerifyHashFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                                           TKvOpenSSLStrType HashType, bool Signed)
{
    QByteArray copia = AStr;
    QBuffer b(&copia);
    b.open(QIODevice::ReadOnly);
    return VerifyHashFromStream(b, Algorithm, AHash, HashType, Signed);
}

bool TKvOpenSSLUtils::VerifyHashFromFile(const QString& AFile, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                                         TKvOpenSSLStrType HashType, bool Signed)
{
    return VerifyHashFromString(lerArquivo(AFile), Algorithm, AHash, HashType, Signed);
}

// Computes the HMAC from two nested digests: the inner one over ipad and the message, the outer
// one over opad and the inner result. It needs no loaded key and returns lower-case hexadecimal.
QByteArray TKvOpenSSLUtils::HMACFromString(const QByteArray& BinaryString, const QByteArray& aKey, TKvOpenSSLAlgorithm aDigest)
{
    digest(aDigest); // the lookup failure message comes first
    // Block size of the digest in bytes, not its output size; a wrong value would give a different
    // HMAC for the same key.
    const int B = aDigest == algMD2 ? 16 : (aDigest == algSHA512 ? 128 : 64);
    QByteArray key = aKey;
    // Only a key longer than the block is replaced by its digest; one of exactly B bytes is used
    // as it is. The digest is never longer than B, so the loop below stays inside both pads.
    if (key.size() > B)
        key = CalcHashFromString(key, aDigest, sttBinary);
    QByteArray ipad(B, '\x36'), opad(B, '\x5C');
    // Bytes past the end of the key keep the pad value, which equals filling the key up with
    // zeros. For the key "k", 6B in hexadecimal, the first bytes become 5D in ipad and 37 in opad.
    for (int i = 0; i < key.size(); ++i) {
        ipad[i] = static_cast<char>(ipad[i] ^ key[i]);
        opad[i] = static_cast<char>(opad[i] ^ key[i]);
    }
    const QByteArray inner = CalcHashFromString(ipad + BinaryString, aDigest, sttBinary);
    return CalcHashFromString(opad + inner, aDigest, sttBinary).toHex();
}

QByteArray TKvOpenSSLUtils::HMACFromFile(const QString& aFile, const QByteArray& aKey, TKvOpenSSLAlgorithm aDigest)
{
    return HMACFromString(lerArquivo(aFile), aKey, aDigest);
}

// ---------------------------------------------------------------- RSA

QByteArray TKvOpenSSLUtils::Crypt(const QByteArray& in, TKvOpenSSLAlgorithm Algorithm, TKvOpenSSLPadding Padding, bool encrypt)
{
    // Compares against the encoded number for 1.1.0, before any key is asked for.
    if (OpenSSL_version_num() < 0x10100000L)
        raise(QStringLiteral("OpenSSL Version must be %1 or higher").arg(QStringLiteral("1.1.0")));
    if (encrypt)
        RequirePublicKey();
    else
        RequirePrivateKey();
    // Looked up for every padding although only OAEP and PSS use it, so an unavailable algorithm
    // fails even with the other paddings.
    const EVP_MD* md = digest(Algorithm);
    EVP_PKEY* key = encrypt ? fPubKey : fPrivKey;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    if (!ctx)
        raise(QStringLiteral("Error creating Context"));
    // Names the failed step and adds OpenSSL's own text; it does not return.
    auto falha = [](const char* passo) {
        raise(QStringLiteral("Error on method %1").arg(QLatin1String(passo)) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    };
    if ((encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get())) <= 0)
        falha(encrypt ? "EVP_PKEY_encrypt_init" : "EVP_PKEY_decrypt_init");
    // The padding must be set before the digests below, because OpenSSL accepts those only for a
    // padding that uses them.
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), kPaddings[Padding]) <= 0)
        falha("EVP_PKEY_CTX_set_rsa_padding");
    if (Padding == rsaPKCS1_OAEP_PADDING && EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), md) <= 0)
        falha("EVP_PKEY_CTX_set_rsa_oaep_md");
    // OAEP and PSS both have a mask function, which gets the same digest. The other side must use
    // the same pair, or decryption fails.
    if ((Padding == rsaPKCS1_OAEP_PADDING || Padding == rsaPKCS1_PSS_PADDING) &&
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md) <= 0)
        falha("EVP_PKEY_CTX_set_rsa_mgf1_md");
    const auto* ip = reinterpret_cast<const unsigned char*>(in.constData());
    size_t outLen = 0;
    // A null target asks only for the output size. RSA handles a single block and nothing here
    // splits the input, so a message too long for the key and padding raises: a 2048-bit key with
    // PKCS#1 v1.5 padding takes at most 245 bytes.
    if ((encrypt ? EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, ip, static_cast<size_t>(in.size()))
                 : EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, ip, static_cast<size_t>(in.size()))) <= 0)
        falha(encrypt ? "EVP_PKEY_encrypt, getsize" : "EVP_PKEY_decrypt, getsize");
    QByteArray out(static_cast<int>(outLen), '\0');
    auto* op = reinterpret_cast<unsigned char*>(out.data());
    if ((encrypt ? EVP_PKEY_encrypt(ctx.get(), op, &outLen, ip, static_cast<size_t>(in.size()))
                 : EVP_PKEY_decrypt(ctx.get(), op, &outLen, ip, static_cast<size_t>(in.size()))) <= 0)
        falha(encrypt ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt");
    // The announced size is an upper bound. Decrypting a 5-byte message with a 2048-bit key
    // allocates 256 bytes and keeps 5.
    out.resize(static_cast<int>(outLen));
    return out;
}

// Reads the input to its end and encrypts it before touching the output, so a failure leaves
// outStream as it was.
void TKvOpenSSLUtils::PublicEncryptFromStream(QIODevice& inStream, QIODevice& outStream, TKvOpenSSLAlgorithm Algorithm,
                                              TKvOpenSSLPadding Padding)
{
    const QByteArray r = Crypt(readAllFrom(inStream), Algorithm, Padding, true);
    // A memory buffer is emptied so that a longer earlier content leaves no tail. The seek
    // follows, because emptying the array does not move the buffer's position.
    if (auto* buf = qobject_cast<QBuffer*>(&outStream))
        buf->buffer().clear();
    outStream.seek(0);
    outStream.write(r);
}

// Counterpart of PublicEncryptFromStream with the private key, with the same handling of the
// output.
void TKvOpenSSLUtils::PrivateDecryptFromStream(QIODevice& inStream, QIODevice& outStream, TKvOpenSSLAlgorithm Algorithm,
                                               TKvOpenSSLPadding Padding)
{
    const QByteArray r = Crypt(readAllFrom(inStream), Algorithm, Padding, false);
    if (auto* buf = qobject_cast<QBuffer*>(&outStream))
        buf->buffer().clear();
    outStream.seek(0);
    outStream.write(r);
}

QByteArray TKvOpenSSLUtils::PublicEncryptFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm,
                                                    TKvOpenSSLPadding Padding, TKvOpenSSLStrType OutputType)
{
    return emForma(Crypt(AStr, Algorithm, Padding, true), OutputType);
}

// OutputType shapes the result only. AStr must be the raw encrypted bytes, so base64 or
// hexadecimal text has to be decoded by the caller first.
QByteArray TKvOpenSSLUtils::PrivateDecryptFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm,
                                                     TKvOpenSSLPadding Padding, TKvOpenSSLStrType OutputType)
{
    return emForma(Crypt(AStr, Algorithm, Padding, false), OutputType);
}

// ---------------------------------------------------------------- loading

void TKvOpenSSLUtils::LoadX509FromFile(const QString& AFile) { LoadX509FromString(lerArquivo(AFile)); }

// Loads a certificate in DER form. Everything held before is dropped first, the private key
// included, so a separate private key must be loaded after this call. On failure the object stays
// empty.
void TKvOpenSSLUtils::LoadX509FromString(const QByteArray& ABinaryStr)
{
    Clear();
    // d2i_X509 moves the pointer it is given, hence a local one.
    const auto* p = reinterpret_cast<const unsigned char*>(ABinaryStr.constData());
    fCert = d2i_X509(nullptr, &p, static_cast<long>(ABinaryStr.size()));
    if (!fCert)
        raise(QStringLiteral("Error loading %1 Certificate").arg(QStringLiteral("X509")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    // Returns a reference of its own, so the key and the certificate are freed independently.
    fPubKey = X509_get_pubkey(fCert);
}

void TKvOpenSSLUtils::LoadPFXFromFile(const QString& APFXFile, const QByteArray& Password)
{
    LoadPFXFromStr(lerArquivo(APFXFile), Password);
}

// Loads certificate and private key together from a PKCS#12 bundle, replacing everything held
// before. A bundle without a private key loads too; the lack shows only when RequirePrivateKey is
// called.
void TKvOpenSSLUtils::LoadPFXFromStr(const QByteArray& APFXData, const QByteArray& Password)
{
    Clear();
    BioPtr b = memBio(APFXData);
    PKCS12* p12 = d2i_PKCS12_bio(b.get(), nullptr);
    if (!p12) {
        // Drops the parser's entries, since this message does not include them.
        ERR_clear_error();
        raise(QStringLiteral("Error loading %1 Certificate").arg(QStringLiteral("PFX")));
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    const QByteArray pw = Password;
    // Key and certificate become the caller's property, so the container can be freed at once. The
    // null argument means that further certificates in the bundle are not collected.
    const int ok = PKCS12_parse(p12, pw.constData(), &key, &cert, nullptr);
    PKCS12_free(p12);
    if (ok != 1 || !cert)
        raise(QStringLiteral("Error loading %1 Certificate").arg(QStringLiteral("PFX")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    fPrivKey = key;
    fCert = cert;
    fPubKey = X509_get_pubkey(fCert);
}

void TKvOpenSSLUtils::LoadPEMFromFile(const QString& APEMFile, const QByteArray& Password)
{
    LoadPEMFromStr(lerArquivo(APEMFile), Password);
}

// Loads a PEM certificate and takes the public key from it. Unlike the DER and PKCS#12 loaders it
// keeps the private key, so certificate and key in PEM form can be loaded in either order.
void TKvOpenSSLUtils::LoadPEMFromStr(const QByteArray& APEMData, const QByteArray& Password)
{
    FreeCert();
    const QByteArray dados = normalizarPEM(APEMData);
    // The BIO reads dados in place, so the array is declared first and thus destroyed last.
    BioPtr b = memBio(dados);
    QByteArray pw = Password;
    fCert = PEM_read_bio_X509(b.get(), nullptr, passwordCb, &pw);
    if (!fCert)
        raise(QStringLiteral("Error loading %1 Certificate").arg(QStringLiteral("PEM")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    // Reached only with a certificate in hand, so a failed load leaves the earlier public key
    // untouched.
    EVP_PKEY_free(fPubKey);
    fPubKey = X509_get_pubkey(fCert);
}

void TKvOpenSSLUtils::LoadCertificateFromFile(const QString& ACertificateFile, const QByteArray& Password)
{
    LoadCertificateFromString(lerArquivo(ACertificateFile), Password);
}

void TKvOpenSSLUtils::LoadCertificateFromString(const QByteArray& ACertificate, const QByteArray& Password)
{
    // Latin-1 maps every byte to one character, so the test also works on binary data.
    if (EhPEM(QString::fromLatin1(ACertificate))) {
        LoadPEMFromStr(ACertificate, Password);
        return;
    }
    // Binary data is either a DER certificate or a PKCS#12 bundle: a DER
    // failure only means the PKCS#12 reading below is the one to try.
    try {
        LoadX509FromString(ACertificate);
    } catch (const EKvOpenSSLException&) {
    }
    // The DER attempt cleared fCert before parsing, so null here means that it failed and not that
    // nothing was tried.
    if (!fCert)
        LoadPFXFromStr(ACertificate, Password);
}

void TKvOpenSSLUtils::LoadPrivateKeyFromFile(const QString& APrivateKeyFile, const QByteArray& Password)
{
    LoadPrivateKeyFromString(lerArquivo(APrivateKeyFile), Password);
}

// Loads a PEM private key, encrypted or not. The earlier key is gone even when this fails, since
// the result, null included, replaces it. A public key already loaded stays and is preferred over
// a derived one, so call Clear before changing to another pair.
void TKvOpenSSLUtils::LoadPrivateKeyFromString(const QByteArray& APrivateKey, const QByteArray& Password)
{
    EVP_PKEY_free(fPrivKey);
    const QByteArray dados = normalizarPEM(APrivateKey);
    BioPtr b = memBio(dados);
    QByteArray pw = Password;
    fPrivKey = PEM_read_bio_PrivateKey(b.get(), nullptr, passwordCb, &pw);
    if (!fPrivKey)
        raise(QStringLiteral("Error loading %1 Key").arg(QStringLiteral("Private")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
}

void TKvOpenSSLUtils::LoadPublicKeyFromFile(const QString& APublicKeyFile)
{
    LoadPublicKeyFromString(lerArquivo(APublicKeyFile));
}

// Expects the general PUBLIC KEY form, the one PublicKeyAsString writes. As with the private key,
// a failure leaves none loaded.
void TKvOpenSSLUtils::LoadPublicKeyFromString(const QByteArray& APublicKey)
{
    EVP_PKEY_free(fPubKey);
    const QByteArray dados = normalizarPEM(APublicKey);
    BioPtr b = memBio(dados);
    fPubKey = PEM_read_bio_PUBKEY(b.get(), nullptr, nullptr, nullptr);
    if (!fPubKey)
        raise(QStringLiteral("Error loading %1 Key").arg(QStringLiteral("Public")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
}

// Builds an RSA public key from two hexadecimal numbers. Blank parameters raise before the current
// key is dropped; an invalid number raises after it.
void TKvOpenSSLUtils::LoadPublicKeyFromModulusAndExponent(const QString& Modulus, const QString& Exponent)
{
    const QString m = Modulus.trimmed(), e = Exponent.trimmed();
    if (m.isEmpty())
        raise(QStringLiteral("Param %1 is Empty").arg(QStringLiteral("Modulus")));
    if (e.isEmpty())
        raise(QStringLiteral("Param %1 is Empty").arg(QStringLiteral("Exponent")));
    EVP_PKEY_free(fPubKey);
    // Reset at once because the raises below would otherwise leave a freed pointer for the
    // destructor.
    fPubKey = nullptr;
    BIGNUM* bnE = nullptr;
    BIGNUM* bnN = nullptr;
    const QByteArray eTxt = e.toLatin1(), mTxt = m.toLatin1();
    // BN_hex2bn returns how many characters it used, so comparing with the length rejects trailing
    // rubbish: "010001" gives 6 of 6, while "10001G" gives 5 of 6.
    if (BN_hex2bn(&bnE, eTxt.constData()) != eTxt.size())
        raise(QStringLiteral("Param %1 has invalid value").arg(QStringLiteral("Exponent")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    if (BN_hex2bn(&bnN, mTxt.constData()) != mTxt.size()) {
        BN_free(bnE);
        raise(QStringLiteral("Param %1 has invalid value").arg(QStringLiteral("Modulus")) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    }
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bnN);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bnE);
    // The builder refers to the two numbers until this call has copied them, so they may be freed
    // only afterwards.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failure, so a null context or parameter set is not used. The
    // outcome is kept in ok so that everything is freed before the raise.
    const bool ok = ctx && params && EVP_PKEY_fromdata_init(ctx) == 1 &&
                    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(bnE);
    BN_free(bnN);
    if (!ok)
        raise(QStringLiteral("Error generating RSA Key"));
    fPubKey = key;
}

// Returns both numbers as hexadecimal text that LoadPublicKeyFromModulusAndExponent accepts; the
// exponent 65537 gives "010001". A key that is not RSA raises, so the result is true whenever the
// method returns.
bool TKvOpenSSLUtils::ExtractModulusAndExponentFromPublicKey(QString& Modulus, QString& Exponent)
{
    RequirePublicKey();
    // Null tells OpenSSL to allocate the number, and also makes the frees below harmless if the
    // first read fails.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    if (EVP_PKEY_get_bn_param(fPubKey, OSSL_PKEY_PARAM_RSA_N, &n) != 1 ||
        EVP_PKEY_get_bn_param(fPubKey, OSSL_PKEY_PARAM_RSA_E, &e) != 1) {
        BN_free(n);
        BN_free(e);
        raise(QStringLiteral("Error loading RSA Key") + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    }
    char* hn = BN_bn2hex(n);
    char* he = BN_bn2hex(e);
    Modulus = QString::fromLatin1(hn);
    Exponent = QString::fromLatin1(he);
    // These texts were allocated by OpenSSL and need its own release function.
    OPENSSL_free(hn);
    OPENSSL_free(he);
    BN_free(n);
    BN_free(e);
    return true;
}

// Works from the private key directly, so the result belongs to it even when a different public
// key is loaded.
QString TKvOpenSSLUtils::GeneratePublicKeyFromPrivateKey()
{
    RequirePrivateKey();
    BioPtr b(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(b.get(), fPrivKey);
    return QString::fromLatin1(bioBytes(b.get())).trimmed();
}

QByteArray TKvOpenSSLUtils::PrivateKeyAsString()
{
    RequirePrivateKey();
    BioPtr b(BIO_new(BIO_s_mem()));
    // Writes the traditional form of the key type. No cipher is passed, so the text is not
    // encrypted.
    PEM_write_bio_PrivateKey_traditional(b.get(), fPrivKey, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(b.get()).trimmed();
}

QByteArray TKvOpenSSLUtils::PublicKeyAsString()
{
    RequirePublicKey();
    BioPtr b(BIO_new(BIO_s_mem()));
    PEM_write_bio_PUBKEY(b.get(), fPubKey);
    return bioBytes(b.get()).trimmed();
}

// Asks the handler for a missing certificate in the same way as the Require methods do for keys.
QByteArray TKvOpenSSLUtils::CertificateAsString()
{
    if (!fCert && OnNeedCredentials)
        OnNeedCredentials(creCertX09);
    if (!fCert)
        raise(QStringLiteral("Certificate not loaded"));
    BioPtr b(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(b.get(), fCert);
    return bioBytes(b.get()).trimmed();
}

// Builds the one-line OpenSSH form: the type name, then base64 of three fields, each preceded by
// its length. The line has no comment part and no line end.
QByteArray TKvOpenSSLUtils::PublicKeyAsOpenSSH()
{
    QString m, e;
    ExtractModulusAndExponentFromPublicKey(m, e);
    auto bytes = [](QString hex) {
        // Makes whole bytes of an odd number of digits: "ABC" becomes "0ABC".
        if (hex.size() % 2)
            hex.prepend(QLatin1Char('0'));
        return QByteArray::fromHex(hex.toLatin1());
    };
    auto comTamanho = [](const QByteArray& d) {
        // The length is 4 bytes, highest first, so "ssh-rsa" starts with 00 00 00 07.
        QByteArray r(4, '\0');
        const quint32 n = static_cast<quint32>(d.size());
        r[0] = static_cast<char>(n >> 24);
        r[1] = static_cast<char>(n >> 16);
        r[2] = static_cast<char>(n >> 8);
        r[3] = static_cast<char>(n);
        return r + d;
    };
    // The exponent comes before the modulus. OpenSSH reads these numbers as signed, and the
    // modulus of a usual key has its top bit set, so the zero byte in front keeps it positive; for
    // 2048 bits the field is 257 bytes long, with the length 00 00 01 01.
    const QByteArray blob = comTamanho("ssh-rsa") + comTamanho(bytes(e)) + comTamanho(QByteArray(1, '\0') + bytes(m));
    return "ssh-rsa " + blob.toBase64();
}

// Common part of the request and the certificate: builds a name from the entries, which are
// alternating field names and values, then sets key, signature and PEM text. With only a private
// key loaded, the public one is derived from it.
QString TKvOpenSSLUtils::BuildCSROrCert(bool request, const QStringList& entries, TKvOpenSSLAlgorithm Algorithm)
{
    RequirePublicKey();
    RequirePrivateKey();
    const EVP_MD* md = digest(Algorithm);
    X509_NAME* name = X509_NAME_new();
    // The bound keeps i + 1 inside the list, so a last name without a value is ignored.
    for (int i = 0; i + 1 < entries.size(); i += 2) {
        const QByteArray campo = entries[i].toLatin1();
        const QByteArray valor = entries[i + 1].toLatin1();
        // Empty fields are left out of the name, except that CN is passed on even when empty.
        if (valor.isEmpty() && campo != "CN")
            continue;
        // OpenSSL does not know EMAIL as a field name, hence the translation. The -1 values mean
        // that the text ends at its terminator and that the entry is appended, so the list order
        // becomes the order in the name.
        X509_NAME_add_entry_by_txt(name, campo == "EMAIL" ? "emailAddress" : campo.constData(), MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(valor.constData()), -1, -1, 0);
    }
    // Frees the name by hand because it is a raw pointer; the request, certificate and BIO are
    // released as the exception passes.
    auto falha = [name](const char* passo) {
        X509_NAME_free(name);
        raise(QLatin1String(passo) + QStringLiteral("\r\n") + KvOpenSSLErrorText());
    };
    BioPtr b(BIO_new(BIO_s_mem()));
    if (request) {
        std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(X509_REQ_new(), X509_REQ_free);
        if (X509_REQ_set_subject_name(req.get(), name) != 1)
            falha("X509_REQ_set_subject_name");
        if (X509_REQ_set_pubkey(req.get(), fPubKey) != 1)
            falha("X509_REQ_set_pubkey");
        // Signing comes after the name and the key, since the signature covers them. Success is
        // the signature's size and not 1, hence the test for 0 or less.
        if (X509_REQ_sign(req.get(), fPrivKey, md) <= 0)
            falha("X509_REQ_sign");
        if (PEM_write_bio_X509_REQ(b.get(), req.get()) != 1)
            falha("PEM_write_bio_X509_REQ");
    } else {
        std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
        if (X509_set_issuer_name(cert.get(), name) != 1)
            falha("X509SetIssuerName");
        if (X509_set_pubkey(cert.get(), fPubKey) != 1)
            falha("X509SetPubkey");
        if (X509_sign(cert.get(), fPrivKey, md) <= 0)
            falha("X509Sign");
        if (PEM_write_bio_X509(b.get(), cert.get()) != 1)
            falha("PEM_write_bio_X509");
    }
    // The request or certificate holds its own copy of the name.
    X509_NAME_free(name);
    return QString::fromLatin1(bioBytes(b.get())).trimmed();
}

QString TKvOpenSSLUtils::CreateCertificateSignRequest(const QString& CN, const QString& O, const QString& OU,
                                                      const QString& L, const QString& ST, const QString& C,
                                                      const QString& EMAIL, TKvOpenSSLAlgorithm Algorithm)
{
    // The order of the pairs fixes the order in the subject, from EMAIL to CN. An empty OU, for
    // example, is simply missing from it.
    return BuildCSROrCert(true, {"EMAIL", EMAIL, "C", C, "ST", ST, "L", L, "OU", OU, "O", O, "CN", CN}, Algorithm);
}

QString TKvOpenSSLUtils::CreateSelfSignedCert(const QString& CN, const QString& O, const QString& OU, const QString& L,
                                              const QString& ST, const QString& C, const QString& EMAIL,
                                              TKvOpenSSLAlgorithm Algorithm)
{
    // Same pairs in the same order; false selects the certificate branch.
    return BuildCSROrCert(false, {"EMAIL", EMAIL, "C", C, "ST", ST, "L", L, "OU", OU, "O", O, "CN", CN}, Algorithm);
}
