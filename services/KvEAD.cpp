/*
 * Signs and verifies content with RSA through OpenSSL, computes digests, and converts RSA keys
 * between text forms. The public overloads wrap strings, lists and files as a QIODevice and pass
 * it to DoDigest or Verify, which pull it in blocks through feedBlocks; AssinarArquivoComEAD
 * drives feedBlocks itself because it also signs a line break not yet in the file. Signing and
 * verifying get their key from LoadKey, which asks the owner's event at that moment. Errors leave
 * through raise as EKvEADException, so OpenSSL objects sit in smart pointers that free them while
 * the stack unwinds.
 */
#include "services/KvEAD.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <memory>
#include <mutex>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

// The EAD record: "EAD" + 256 hexadecimal digits (a 1024-bit RSA signature).
constexpr int kEADDigits = 256;
// Three letters plus 256 digits make 259 bytes, the distance LeEAD steps back to find a record.
// Line ends after the record are not counted here.
constexpr int kEADRecordSize = 3 + kEADDigits;

// These deleters let unique_ptr own OpenSSL objects. Since raise throws from the middle of a
// sequence, a raw pointer held across it would leak.
struct PKeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
struct MdCtxFree { void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); } };
struct MdFree { void operator()(EVP_MD* p) const { EVP_MD_free(p); } };
struct BnFree { void operator()(BIGNUM* p) const { BN_free(p); } };
struct PkeyCtxFree { void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); } };
using PKeyPtr = std::unique_ptr<EVP_PKEY, PKeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

[[noreturn]] void raise(const QString& msg)
{
    // The OpenSSL error queue belongs to the thread and outlives this call; entries left in it
    // could be taken by later code for its own failure.
    ERR_clear_error();
    throw EKvEADException(msg);
}

// Gives the name under which fetchDigest looks the digest up. A value without a case ends at md5,
// so a new enumerator needs its own case here.
const char* digestName(TKvEADDgst d)
{
    switch (d) {
    case TKvEADDgst::dgstMD2: return "md2";
    case TKvEADDgst::dgstMD4: return "md4";
    case TKvEADDgst::dgstMD5: return "md5";
    case TKvEADDgst::dgstRMD160: return "rmd160";
    case TKvEADDgst::dgstSHA: return "sha";
    case TKvEADDgst::dgstSHA1: return "sha1";
    case TKvEADDgst::dgstSHA256: return "sha256";
    case TKvEADDgst::dgstSHA512: return "sha512";
    }
    return "md5";
}

// Old digests (md4...) live in OpenSSL's legacy provider; they are looked up
// in a context of our own so the process-wide defaults stay untouched.
OSSL_LIB_CTX* legacyContext()
{
    // The lambda runs once, on first use, and C++ guards that initialisation between threads. The
    // context is never freed and is null if it could not be created, which fetchDigest tests for.
    static OSSL_LIB_CTX* ctx = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        if (c) {
            // Loading a provider by hand switches off the automatic loading of the default one in
            // that context, so both are named.
            OSSL_PROVIDER_load(c, "default");
            OSSL_PROVIDER_load(c, "legacy");
        }
        ERR_clear_error();
        return c;
    }();
    return ctx;
}

// A digest with the library context it came from; a null libctx means the process default. Signing
// has to search the same context, or it would not find a legacy digest by its name.
struct Md {
    std::unique_ptr<EVP_MD, MdFree> md;
    OSSL_LIB_CTX* libctx = nullptr;
};

// Tries the process default first and the legacy context only when that fails, so a digest the
// default knows never causes the second context to be created. The result holds a digest; failure
// raises.
Md fetchDigest(TKvEADDgst d)
{
    const char* name = digestName(d);
    Md r;
    r.md.reset(EVP_MD_fetch(nullptr, name, nullptr));
    if (!r.md && legacyContext()) {
        r.md.reset(EVP_MD_fetch(legacyContext(), name, nullptr));
        r.libctx = legacyContext();
    }
    if (!r.md)
        raise(QStringLiteral("Erro ao carregar Digest: ") + QLatin1String(name));
    return r;
}

// Hexadecimal comes out in upper case with two digits per byte, so the 16 bytes of an MD5 give 32
// characters. Binary is passed through and may contain zero bytes.
QByteArray render(const QByteArray& raw, TKvEADDgstOutput out)
{
    switch (out) {
    case TKvEADDgstOutput::outHexa: return raw.toHex().toUpper();
    case TKvEADDgstOutput::outBase64: return raw.toBase64().trimmed();
    case TKvEADDgstOutput::outBinary: return raw;
    }
    return raw;
}

// Writes the key as PEM into memory. The private form is given no cipher and no pass phrase, so
// its text is unencrypted; the public form holds only the public half even when key has both.
QByteArray pemOf(EVP_PKEY* key, bool privateKey)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    const int ok = privateKey ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                              : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!ok)
        raise(QStringLiteral("Erro ao gravar a Chave"));
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // data points into memory owned by the BIO, so the bytes are copied before bio is destroyed on
    // return.
    return QByteArray(data, int(n));
}

// Never asks a terminal for a pass phrase.
int noPassword(char*, int, int, void*)
{
    return 0;
}

// Builds a public RSA key from modulus and exponent. Returns null on failure so that each caller
// can raise its own message; n and e remain the caller's property.
PKeyPtr rsaFromNumbers(const BIGNUM* n, const BIGNUM* e)
{
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n)
        || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return PKeyPtr(key);
}

// Finds the first element with exactly this tag, without attributes. A missing tag and an empty
// element both give an empty result. With an 8-byte opening tag at 0 and the closing tag at 12,
// mid(8, 4) is taken and trimmed.
QByteArray elementText(const QByteArray& xml, const QByteArray& tag)
{
    const QByteArray open = '<' + tag + '>';
    const int a = xml.indexOf(open);
    if (a < 0)
        return {};
    const int b = xml.indexOf("</" + tag + '>', a);
    if (b < 0)
        return {};
    return xml.mid(a + open.size(), b - a - open.size()).trimmed();
}

// Reads the digits as hexadecimal, so 10001 gives 65537. Empty text or a character that is not a
// hexadecimal digit gives null.
BnPtr bnFromHex(const QByteArray& hex)
{
    if (hex.isEmpty())
        return nullptr;
    // BN_hex2bn accepts a leading minus and stops quietly at the first foreign character, so every
    // character is tested beforehand.
    for (char c : hex)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return nullptr;
    BIGNUM* bn = nullptr;
    BnPtr owned;
    const int used = BN_hex2bn(&bn, hex.constData());
    // Ownership is taken before the length test, so that a partial result is freed on the null
    // return.
    owned.reset(bn);
    if (used != hex.size())
        return nullptr;
    return owned;
}

// Builds the public key from the two hexadecimal elements of the XML form. A missing or malformed
// one raises its own message, so the returned key is never null.
PKeyPtr keyFromXML(const QByteArray& xml)
{
    const QByteArray mod = elementText(xml, "modulo");
    const QByteArray exp = elementText(xml, "expoente_publico");
    if (mod.isEmpty())
        raise(QStringLiteral("Erro: Modulo não informada"));
    if (exp.isEmpty())
        raise(QStringLiteral("Erro: Expoente não informado"));
    BnPtr e = bnFromHex(exp);
    if (!e)
        raise(QStringLiteral("Erro: Expoente inválido"));
    BnPtr n = bnFromHex(mod);
    if (!n)
        raise(QStringLiteral("Erro: Modulo inválido"));
    PKeyPtr key = rsaFromNumbers(n.get(), e.get());
    if (!key)
        raise(QStringLiteral("Erro ao atribuir Chave lida"));
    return key;
}

// Returns one number of the key as upper-case hexadecimal in whole bytes: the exponent 65537
// becomes 010001.
QByteArray bnHex(EVP_PKEY* key, const char* param)
{
    BIGNUM* bn = nullptr;
    // bn starts as null, which makes OpenSSL allocate the number; it then belongs to this
    // function.
    if (EVP_PKEY_get_bn_param(key, param, &bn) != 1 || !bn)
        raise(QStringLiteral("Erro ao ler chave Publica RSA"));
    BnPtr owned(bn);
    char* hex = BN_bn2hex(bn);
    QByteArray r(hex);
    // The text was allocated by OpenSSL and has to be released by it, after r has taken its copy.
    OPENSSL_free(hex);
    return r;
}

// An odd count of digits gets a leading zero so that the pairs line up from the right: 10001
// becomes 010001 and then the bytes 01 00 01.
QByteArray hexBytes(QByteArray hex)
{
    if (hex.size() % 2)
        hex.prepend('0');
    return QByteArray::fromHex(hex);
}

// Appends a field in the OpenSSH layout, a 4-byte big-endian length followed by the bytes. The 7
// letters of ssh-rsa become 00 00 00 07 and the text, 11 bytes in all.
void putField(QByteArray& blob, const QByteArray& field)
{
    char len[4];
    qToBigEndian<quint32>(quint32(field.size()), len);
    blob.append(len, 4).append(field);
}

// Reads one field written in the layout of putField and leaves pos just behind it. After a false
// result pos may already be past the length, so parsing cannot go on from there.
bool takeField(const QByteArray& blob, int& pos, QByteArray& field)
{
    if (pos + 4 > blob.size())
        return false;
    const quint32 len = qFromBigEndian<quint32>(blob.constData() + pos);
    pos += 4;
    // Compared as unsigned before the casts to int below; a length such as 0xFFFFFFFF would
    // otherwise turn negative and move pos backwards.
    if (len > quint32(blob.size() - pos))
        return false;
    field = blob.mid(pos, int(len));
    pos += int(len);
    return true;
}

// Runs before a file is opened, so that ReadWrite cannot create a missing file and a directory is
// refused with a clear message.
void checkFile(const QString& name)
{
    if (name.trimmed().isEmpty())
        raise(QStringLiteral("Nome do arquivo não informado!"));
    if (!QFileInfo(name).isFile())
        raise(QStringLiteral("Arquivo: ") + name + QStringLiteral(" não encontrado!"));
}

void openFile(QFile& f, QIODevice::OpenMode mode)
{
    if (!f.open(mode))
        raise(QStringLiteral("Erro ao abrir o arquivo: ") + f.fileName() + QLatin1String(" - ") + f.errorString());
}

// Ends each line with CR LF, the last one too: the lines A and B become 6 bytes. An empty list
// gives empty text.
QByteArray listText(const QByteArrayList& lines)
{
    QByteArray t;
    for (const QByteArray& l : lines)
        t += l + "\r\n";
    return t;
}

} // namespace

// Move-only through its unique_ptr, so a loaded key has one owner and is released when the
// operation ends.
struct TKvEAD::Key {
    PKeyPtr pkey;
    bool fromXML = false;
};

TKvEAD::TKvEAD(QObject* AOwner) : QObject(AOwner) {}

TKvEAD::~TKvEAD() = default;

QString TKvEAD::OpenSSL_Version() const
{
    return QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION));
}

// Asks the owner for the key text and accepts PEM for both kinds, or the XML form for a public
// key. An event that is not set ends in the same error as one that leaves the text empty. The
// returned key is non-null and RSA.
TKvEAD::Key TKvEAD::LoadKey(KeyKind kind)
{
    QByteArray text;
    const bool priv = kind == KeyKind::Private;
    const TKvEADGetChave& ev = priv ? OnGetChavePrivada : OnGetChavePublica;
    if (ev)
        ev(text);
    if (text.trimmed().isEmpty())
        raise(priv ? QStringLiteral("Chave RSA Privada não especificada no evento: \"OnGetChavePrivada\"")
                   : QStringLiteral("Chave RSA Publica não especificada no evento: \"OnGetChavePublica\""));
    Key k;
    if (text.contains("<modulo>")) {
        // The XML form carries only modulus and public exponent, so it cannot serve as a private
        // key.
        if (priv)
            raise(QStringLiteral("Erro ao ler a Chave"));
        k.pkey = keyFromXML(text);
        k.fromXML = true;
        return k;
    }
    text = text.trimmed();
    text.replace("\r\n", "\n");
    // The BIO reads directly from text without copying it, so text must stay unchanged while bio
    // is in use.
    BioPtr bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    EVP_PKEY* key = nullptr;
    if (priv) {
        key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr);
    } else {
        key = PEM_read_bio_PUBKEY(bio.get(), nullptr, noPassword, nullptr);
        // The failed attempt has already consumed the BIO, so a fresh one is opened over the same
        // text.
        if (!key) {
            // A private key also gives its public half.
            bio.reset(BIO_new_mem_buf(text.constData(), int(text.size())));
            key = PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassword, nullptr);
        }
    }
    // Other key types parse without error but are refused here. EVP_PKEY_free accepts null, which
    // covers a failed parse.
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
        EVP_PKEY_free(key);
        raise(QStringLiteral("Erro ao ler a Chave"));
    }
    // A public key found only on the second attempt leaves the errors of the first in the queue.
    ERR_clear_error();
    k.pkey.reset(key);
    return k;
}

namespace {

// Feeds len bytes of a stream from its start, then the tail, in blocks,
// reporting progress before the first block and after each.
void feedBlocks(QIODevice& s, qint64 len, const QByteArray& tail, int bufferSize,
                const TKvEADOnProgress& progress, const std::function<void(const char*, size_t)>& feed)
{
    // The total includes the tail. For 70000 bytes, a 2-byte tail and a 32768-byte buffer,
    // progress reports 0, 32768, 65536, 70000 and 70002 as done.
    const qint64 total = len + tail.size();
    qint64 done = 0;
    if (progress)
        progress(total, done);
    // A random-access device is rewound, so the caller's position does not matter; a sequential
    // one is read from where it stands.
    if (!s.isSequential())
        s.seek(0);
    QByteArray buf(bufferSize, Qt::Uninitialized);
    while (done < len) {
        // Capped by what is left of len, since the device may go on with an old EAD record that
        // must not be fed.
        const qint64 n = s.read(buf.data(), qMin<qint64>(bufferSize, len - done));
        if (n <= 0)
            break;
        feed(buf.constData(), size_t(n));
        done += n;
        if (progress)
            progress(total, done);
    }
    // A stream that ends early must raise; otherwise the result would describe shorter content
    // than the caller asked for.
    if (done < len)
        raise(QStringLiteral("Erro ao ler os dados: ") + s.errorString());
    if (!tail.isEmpty()) {
        feed(tail.constData(), size_t(tail.size()));
        done += tail.size();
        if (progress)
            progress(total, done);
    }
}

} // namespace

// Digests or signs the whole stream, depending on sign, and renders the raw bytes at the end. Only
// signing asks for a key.
QByteArray TKvEAD::DoDigest(QIODevice& stream, TKvEADDgst dgst, TKvEADDgstOutput out, bool sign)
{
    Md md = fetchDigest(dgst);
    Key key;
    if (sign)
        key = LoadKey(KeyKind::Private);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest is passed by name with the context it was fetched from. For an RSA key OpenSSL
    // applies PKCS#1 v1.5 padding unless told otherwise, and none is set here.
    const bool init = sign
        ? EVP_DigestSignInit_ex(ctx.get(), nullptr, EVP_MD_get0_name(md.md.get()), md.libctx, nullptr,
                                key.pkey.get(), nullptr) == 1
        : EVP_DigestInit_ex2(ctx.get(), md.md.get(), nullptr) == 1;
    if (!init)
        raise(QStringLiteral("Erro ao carregar Digest: ") + QLatin1String(digestName(dgst)));
    bool ok = true;
    feedBlocks(stream, stream.size(), {}, FBufferSize, OnProgress, [&](const char* p, size_t n) {
        // The feed function returns nothing, so a failure is remembered in ok. Later blocks are
        // still read and reported but no longer processed, and the error is raised after the loop.
        ok = ok && (sign ? EVP_DigestSignUpdate(ctx.get(), p, n) : EVP_DigestUpdate(ctx.get(), p, n)) == 1;
    });
    QByteArray raw;
    if (sign) {
        size_t len = 0;
        // Called with a null buffer, the function only reports the largest possible size. The
        // second call writes the signature and sets len to its real size, hence the two resizes.
        if (ok && EVP_DigestSignFinal(ctx.get(), nullptr, &len) == 1) {
            raw.resize(int(len));
            ok = EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) == 1;
            raw.resize(int(len));
        } else {
            ok = false;
        }
        if (!ok)
            raise(QStringLiteral("Erro ao calcular a assinatura"));
    } else {
        unsigned int len = 0;
        // The buffer starts at the largest digest size and is cut to the real one below, such as
        // 16 bytes for MD5 or 32 for SHA-256.
        raw.resize(EVP_MAX_MD_SIZE);
        if (!ok || EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(raw.data()), &len) != 1)
            raise(QStringLiteral("Erro ao calcular o Digest"));
        raw.resize(int(len));
    }
    return render(raw, out);
}

// Checks signature, given as raw bytes, against the first length bytes of the stream. A signature
// that does not match gives false; a missing key, an unknown digest or a read error raises.
// eadRecord enables the second test for bare digests.
bool TKvEAD::Verify(QIODevice& stream, qint64 length, const QByteArray& signature, TKvEADDgst dgst, bool eadRecord)
{
    Key key = LoadKey(KeyKind::Public);
    Md md = fetchDigest(dgst);
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> vctx(EVP_MD_CTX_new());
    // Both contexts are fed in the same pass: vctx for the normal signature and dctx for the bare
    // digest, so the fallback needs no second read of the stream.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> dctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit_ex(vctx.get(), nullptr, EVP_MD_get0_name(md.md.get()), md.libctx, nullptr,
                                key.pkey.get(), nullptr) != 1
        || EVP_DigestInit_ex2(dctx.get(), md.md.get(), nullptr) != 1)
        raise(QStringLiteral("Erro ao carregar Digest: ") + QLatin1String(digestName(dgst)));
    bool ok = true;
    feedBlocks(stream, length, {}, FBufferSize, OnProgress, [&](const char* p, size_t n) {
        ok = ok && EVP_DigestVerifyUpdate(vctx.get(), p, n) == 1 && EVP_DigestUpdate(dctx.get(), p, n) == 1;
    });
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    // Zero means a mismatch and a negative value an error such as a wrong signature length; both
    // go on to the code below.
    if (ok && EVP_DigestVerifyFinal(vctx.get(), sig, size_t(signature.size())) == 1)
        return true;
    ERR_clear_error();
    if (!ok || !eadRecord)
        return false;

    // Some signers put the bare MD5 (without the DigestInfo wrapper) into
    // the PKCS#1 block. Accepted only when the block is properly padded and
    // holds exactly the content's digest.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int dlen = 0;
    // The fallback works with 16-byte digests only, which fits its caller VerificarEAD, as that
    // passes MD5.
    if (EVP_DigestFinal_ex(dctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &dlen) != 1 || dlen != 16)
        raise(QStringLiteral("Erro ao calcular MD5 do arquivo sem EAD"));
    digest.resize(int(dlen));
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> pctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
    QByteArray recovered(EVP_PKEY_get_size(key.pkey.get()), Qt::Uninitialized);
    // rlen goes in as the buffer capacity, the key size, and comes out as the number of bytes
    // found behind the padding. No signature digest is set, so OpenSSL returns the block's content
    // as it is.
    size_t rlen = size_t(recovered.size());
    const bool recoveredOk = pctx && EVP_PKEY_verify_recover_init(pctx.get()) == 1
        && EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_verify_recover(pctx.get(), reinterpret_cast<unsigned char*>(recovered.data()), &rlen, sig,
                                   size_t(signature.size())) == 1;
    ERR_clear_error();
    // Cutting to rlen makes the comparison cover the length too: a longer content that merely
    // begins with the digest does not match.
    return recoveredOk && recovered.left(int(rlen)) == digest;
}

// Returns the EAD record at the end of the device in upper case, followed by the line ends found
// after it, or empty when there is none. Callers use the size of the result as the number of bytes
// to leave out. The digits are not checked here.
QByteArray TKvEAD::LeEAD(QIODevice& s)
{
    const qint64 size = s.size();
    qint64 pos = size;
    QByteArray ends;
    char c = 0;
    // Walks back over trailing CR and LF one byte at a time, keeping them in their original order.
    while (pos > 0 && s.seek(pos - 1) && s.getChar(&c) && (c == '\r' || c == '\n')) {
        ends.prepend(c);
        --pos;
    }
    // In a 1000-byte file ending in a record and CR LF, pos stops at 998 and start is 739. The
    // result then has 261 bytes, which leaves 739 bytes of content.
    const qint64 start = qMax<qint64>(0, pos - kEADRecordSize);
    if (!s.seek(start))
        return {};
    const QByteArray rec = s.read(pos - start).trimmed().toUpper();
    if (!rec.startsWith("EAD"))
        return {};
    return rec + ends;
}

// --- EAD record --------------------------------------------------------------

QByteArray TKvEAD::LeEADArquivo(const QString& NomeArquivo)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadOnly);
    return LeEAD(f);
}

// Cuts the record and the line ends after it from the file. The line break before the record
// stays, because the signature covers it. Without a record the file keeps its size and EADRemovido
// receives empty bytes.
void TKvEAD::RemoveEADArquivo(const QString& NomeArquivo, QByteArray* EADRemovido)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadWrite);
    const QByteArray rec = LeEAD(f);
    if (EADRemovido)
        *EADRemovido = rec;
    if (!rec.isEmpty() && !f.resize(f.size() - rec.size()))
        raise(QStringLiteral("Erro ao remover EAD: ") + f.errorString());
}

// Signs the file and appends the record, which is also returned. With RemoverEADSeExistir an old
// record is replaced; without it, the old record counts as content and is signed too.
QByteArray TKvEAD::AssinarArquivoComEAD(const QString& NomeArquivo, bool RemoverEADSeExistir)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadWrite);
    qint64 len = f.size();
    if (RemoverEADSeExistir)
        len -= LeEAD(f).size();
    char last = 0;
    // The record has to begin on its own line. An empty file, or one whose last byte cannot be
    // read, gets a line break as well.
    const bool needBreak = len == 0 || !f.seek(len - 1) || !f.getChar(&last) || last != '\n';
    const QByteArray lineBreak = needBreak ? QByteArray("\r\n") : QByteArray();

    // Signed before the file is touched: a failure leaves it as it was.
    Md md = fetchDigest(TKvEADDgst::dgstMD5);
    Key key = LoadKey(KeyKind::Private);
    // A 1024-bit key gives 128 bytes and so 256 digits. Another size would produce a record that
    // LeEAD cannot locate and VerificarEAD refuses.
    if (EVP_PKEY_get_size(key.pkey.get()) * 2 != kEADDigits)
        raise(QStringLiteral("EAD deve conter 256 caracteres"));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (EVP_DigestSignInit_ex(ctx.get(), nullptr, "MD5", nullptr, nullptr, key.pkey.get(), nullptr) != 1)
        raise(QStringLiteral("Erro ao carregar Digest: md5"));
    bool ok = true;
    // The line break goes in as the tail, so the signature covers it before it exists in the file.
    feedBlocks(f, len, lineBreak, FBufferSize, OnProgress, [&](const char* p, size_t n) {
        ok = ok && EVP_DigestSignUpdate(ctx.get(), p, n) == 1;
    });
    QByteArray sig(EVP_PKEY_get_size(key.pkey.get()), Qt::Uninitialized);
    size_t slen = size_t(sig.size());
    if (!ok || EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &slen) != 1)
        raise(QStringLiteral("Erro ao calcular a assinatura"));
    sig.resize(int(slen));
    const QByteArray record = "EAD" + sig.toHex().toUpper();

    if (len != f.size() && !f.resize(len))
        raise(QStringLiteral("Erro ao remover EAD: ") + f.errorString());
    // The bytes written from here must follow the signed order: content, line break, record. A
    // 1-byte file A is signed as 3 bytes and ends up with 262. No line end is written after the
    // record.
    f.seek(len);
    if (!lineBreak.isEmpty() && f.write(lineBreak) != lineBreak.size())
        raise(QStringLiteral("Erro ao gravar LineBreak"));
    if (f.write(record) != record.size() || !f.flush())
        raise(QStringLiteral("Erro ao gravar EAD: ") + f.errorString());
    return record;
}

// Verifies the stream against a given record, or against the one at its end when EAD is empty.
// Returns true or raises; it never returns false.
bool TKvEAD::VerificarEAD(QIODevice& AStream, const QByteArray& EAD)
{
    QByteArray rec = EAD;
    qint64 length = AStream.size();
    if (rec.isEmpty()) {
        rec = LeEAD(AStream);
        // Subtracted before the trim below, while rec still includes the line ends after the
        // record. With a record passed in, the whole stream counts as content.
        length -= rec.size();
    }
    rec = rec.trimmed();
    // The prefix is optional and may be in either case, so the bare digits from CalcularEAD are
    // accepted as well.
    if (rec.left(3).toUpper() == "EAD")
        rec = rec.mid(3);
    if (rec.isEmpty())
        raise(QStringLiteral("Registro EAD não informado ou não existe no final do Arquivo"));
    if (rec.size() != kEADDigits)
        raise(QStringLiteral("EAD deve conter 256 caracteres"));
    // QByteArray::fromHex skips invalid characters silently, so they have to be caught here.
    bool hex = true;
    for (char c : rec)
        hex = hex && isxdigit(static_cast<unsigned char>(c));
    if (hex && Verify(AStream, length, QByteArray::fromHex(rec), TKvEADDgst::dgstMD5, true))
        return true;
    raise(QStringLiteral(
        "Não foi possível verificar a assinatura do arquivo:\r\n\r\n"
        "Verifique se a chave informada é mesmo a chave correta antes de continuar.\r\n\r\n"
        "Verifique também se o arquivo foi assinado com a DLL de algum fabricante de impressoras fiscais, "
        "os fabricantes de impressoras fiscais criptografam o MD5 do arquivo antes de efetuar a criptografia "
        "para a assinatura EAD o que torna possível a verificação da assinatura somente utilizando o "
        "aplicativo eECFc, somente este aplicativo possui as rotinas de descriptografia para cada fabricante."));
}

bool TKvEAD::VerificarEAD(const QByteArray& AString)
{
    // QBuffer needs a pointer to a non-const array. The copy shares its data with AString, and
    // since the buffer is opened read-only no bytes are duplicated.
    QByteArray data = AString;
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    return VerificarEAD(b);
}

// The last line is the record and the lines before it are the content, each ended by CR LF as in
// listText. An empty last line makes the stream overload search the end of the content instead.
bool TKvEAD::VerificarEAD(const QByteArrayList& AStringList)
{
    if (AStringList.isEmpty())
        raise(QStringLiteral("Conteudo Informado é vazio"));
    QByteArray data = listText(AStringList.mid(0, AStringList.size() - 1));
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    return VerificarEAD(b, AStringList.last());
}

bool TKvEAD::VerificarEADArquivo(const QString& NomeArquivo)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadOnly);
    return VerificarEAD(f);
}

// Returns only the digits, without the EAD prefix, and adds no line break. Text meant to carry the
// record must therefore already end with the break that will precede it. The key size is not
// checked: a 2048-bit key gives 512 digits.
QByteArray TKvEAD::CalcularEAD(QIODevice& AStream)
{
    return DoDigest(AStream, TKvEADDgst::dgstMD5, TKvEADDgstOutput::outHexa, true);
}

QByteArray TKvEAD::CalcularEAD(const QByteArray& AString)
{
    return CalcularAssinatura(AString, TKvEADDgst::dgstMD5, TKvEADDgstOutput::outHexa);
}

QByteArray TKvEAD::CalcularEAD(const QByteArrayList& AStringList)
{
    return CalcularEAD(listText(AStringList));
}

QByteArray TKvEAD::CalcularEADArquivo(const QString& NomeArquivo)
{
    return CalcularAssinaturaArquivo(NomeArquivo, TKvEADDgst::dgstMD5, TKvEADDgstOutput::outHexa);
}

// --- digests and signatures ---------------------------------------------------

QByteArray TKvEAD::CalcularHash(QIODevice& AStream, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    return DoDigest(AStream, Digest_, Saida, false);
}

QByteArray TKvEAD::CalcularHash(const QByteArray& AString, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    QByteArray data = AString;
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    return DoDigest(b, Digest_, Saida, false);
}

// The result covers the CR LF added after each line, so a list holding only A does not hash like
// the string A.
QByteArray TKvEAD::CalcularHash(const QByteArrayList& AStringList, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    return CalcularHash(listText(AStringList), Digest_, Saida);
}

QByteArray TKvEAD::CalcularHashArquivo(const QString& NomeArquivo, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadOnly);
    return DoDigest(f, Digest_, Saida, false);
}

QByteArray TKvEAD::CalcularAssinatura(QIODevice& AStream, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    return DoDigest(AStream, Digest_, Saida, true);
}

QByteArray TKvEAD::CalcularAssinatura(const QByteArray& AString, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    QByteArray data = AString;
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    return DoDigest(b, Digest_, Saida, true);
}

QByteArray TKvEAD::CalcularAssinatura(const QByteArrayList& AStringList, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    return CalcularAssinatura(listText(AStringList), Digest_, Saida);
}

QByteArray TKvEAD::CalcularAssinaturaArquivo(const QString& NomeArquivo, TKvEADDgst Digest_, TKvEADDgstOutput Saida)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadOnly);
    return DoDigest(f, Digest_, Saida, true);
}

// Assinatura is expected as raw bytes, so hexadecimal or Base64 output of CalcularAssinatura has
// to be decoded first. A mismatch returns false here, unlike in VerificarEAD.
bool TKvEAD::VerificarAssinatura(QIODevice& AStream, const QByteArray& Assinatura, TKvEADDgst Digest_)
{
    return Verify(AStream, AStream.size(), Assinatura, Digest_, false);
}

bool TKvEAD::VerificarAssinatura(const QByteArray& AString, const QByteArray& Assinatura, TKvEADDgst Digest_)
{
    QByteArray data = AString;
    QBuffer b(&data);
    b.open(QIODevice::ReadOnly);
    return VerificarAssinatura(b, Assinatura, Digest_);
}

// Matches signatures made by the list overload of CalcularAssinatura, since both join the lines
// through listText.
bool TKvEAD::VerificarAssinatura(const QByteArrayList& AStringList, const QByteArray& Assinatura, TKvEADDgst Digest_)
{
    return VerificarAssinatura(listText(AStringList), Assinatura, Digest_);
}

QByteArray TKvEAD::MD5FromFile(const QString& NomeArquivo)
{
    return CalcularHashArquivo(NomeArquivo, TKvEADDgst::dgstMD5, TKvEADDgstOutput::outHexa);
}

QByteArray TKvEAD::MD5FromString(const QByteArray& AString)
{
    return CalcularHash(AString, TKvEADDgst::dgstMD5, TKvEADDgstOutput::outHexa);
}

// --- keys ---------------------------------------------------------------------

void TKvEAD::GerarChaves(QByteArray& AChavePublica, QByteArray& AChavePrivada)
{
    // Extra seed material from the temporary folder; OpenSSL's own seeding
    // from the system stays in place.
    const QString temp = qEnvironmentVariable("TEMP");
    // Up to 1024 bytes of the first file by name are mixed into the random generator. The result
    // is ignored, as this only adds to the existing seed.
    if (!temp.isEmpty()) {
        const QStringList files = QDir(temp).entryList(QDir::Files | QDir::Readable, QDir::Name);
        if (!files.isEmpty())
            RAND_load_file(QFile::encodeName(QDir(temp).filePath(files.first())).constData(), 1024);
    }
    // 1024 bits give a 128-byte signature, the size AssinarArquivoComEAD demands for its 256
    // digits.
    PKeyPtr key(EVP_RSA_gen(1024));
    if (!key)
        raise(QStringLiteral("Erro ao gerar par de Chaves RSA"));
    AChavePrivada = pemOf(key.get(), true);
    AChavePublica = pemOf(key.get(), false);
    ERR_clear_error();
}

// Opens the PKCS#12 container with the password and returns its key as PEM. The public key comes
// from the private key, not from the certificate.
void TKvEAD::LerChavesPFX(const QByteArray& PFXData, const QByteArray& Senha,
                          QByteArray& AChavePrivada, QByteArray& AChavePublica)
{
    BioPtr bio(BIO_new_mem_buf(PFXData.constData(), int(PFXData.size())));
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    if (!p12)
        raise(QStringLiteral("Erro ao ler PFX"));
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const QByteArray pass = Senha;
    const int ok = PKCS12_parse(p12.get(), pass.constData(), &pkey, &cert, &ca);
    PKeyPtr key(pkey);
    // The certificates are not used but belong to this function, so they are freed before a
    // possible raise.
    X509_free(cert);
    sk_X509_pop_free(ca, X509_free);
    // A container can be parsed successfully and still hold no private key, so both are tested.
    if (!ok || !key)
        raise(QStringLiteral("Erro ao interpretar PFX"));
    AChavePrivada = pemOf(key.get(), true);
    AChavePublica = pemOf(key.get(), false);
    ERR_clear_error();
}

void TKvEAD::LerChavesPFX(QIODevice& PFXStream, const QByteArray& Senha,
                          QByteArray& AChavePrivada, QByteArray& AChavePublica)
{
    // Reads from the beginning whatever the current position; a sequential device cannot seek and
    // is read from where it stands.
    if (!PFXStream.isSequential())
        PFXStream.seek(0);
    LerChavesPFX(PFXStream.readAll(), Senha, AChavePrivada, AChavePublica);
}

void TKvEAD::LerChavesArquivoPFX(const QString& NomeArquivo, const QByteArray& Senha,
                                 QByteArray& AChavePrivada, QByteArray& AChavePublica)
{
    checkFile(NomeArquivo);
    QFile f(NomeArquivo);
    openFile(f, QIODevice::ReadOnly);
    LerChavesPFX(f.readAll(), Senha, AChavePrivada, AChavePublica);
}

// Derives the public PEM from the key of OnGetChavePrivada, so the XML form is not accepted here.
void TKvEAD::CalcularChavePublica(QByteArray& AChavePublica)
{
    Key k = LoadKey(KeyKind::Private);
    AChavePublica = pemOf(k.pkey.get(), false);
}

// Returns both numbers in upper-case hexadecimal. The key comes from OnGetChavePublica, which may
// also supply a private PEM.
void TKvEAD::CalcularModuloeExpoente(QByteArray& Modulo, QByteArray& Expoente)
{
    Key k = LoadKey(KeyKind::Public);
    Modulo = bnHex(k.pkey.get(), OSSL_PKEY_PARAM_RSA_N);
    Expoente = bnHex(k.pkey.get(), OSSL_PKEY_PARAM_RSA_E);
}

// Builds the line from the type name and the Base64 of three fields in fixed order: type,
// exponent, modulus. No trailing comment is added.
void TKvEAD::ConverteChavePublicaParaOpenSSH(QByteArray& Resultado)
{
    QByteArray mod, exp;
    CalcularModuloeExpoente(mod, exp);
    QByteArray blob;
    putField(blob, "ssh-rsa");
    putField(blob, hexBytes(exp));
    // OpenSSH reads the field as a signed number, and the top bit of a 1024-bit modulus is set.
    // The leading zero byte keeps it positive and makes the field 129 bytes long.
    putField(blob, QByteArray(1, '\0') + hexBytes(mod));
    Resultado = "ssh-rsa " + blob.toBase64();
}

// Reads the second word of the line; a comment behind it is ignored. The first word is not
// compared, because the type inside the Base64 data decides.
void TKvEAD::ConverterChavePublicaDeOpenSSH(const QByteArray& ChaveOpenSSH, QByteArray& Resultado)
{
    const QList<QByteArray> words = ChaveOpenSSH.simplified().split(' ');
    const QString invalid = QStringLiteral("Conteudo de chave Publica de OpenSSH inválido");
    if (words.size() < 2)
        raise(invalid);
    const QByteArray blob = QByteArray::fromBase64(words.at(1));
    int pos = 0;
    QByteArray type, e, n;
    if (!takeField(blob, pos, type) || type != "ssh-rsa" || !takeField(blob, pos, e) || !takeField(blob, pos, n)
        || e.isEmpty() || n.isEmpty())
        raise(invalid);
    // The bytes are read as an unsigned big-endian number, so the zero byte in front of the
    // modulus does not change its value.
    BnPtr be(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.constData()), int(e.size()), nullptr));
    BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.constData()), int(n.size()), nullptr));
    PKeyPtr key = be && bn ? rsaFromNumbers(bn.get(), be.get()) : nullptr;
    if (!key)
        raise(invalid);
    Resultado = pemOf(key.get(), false);
}

// Takes the key from the XML file alone, without calling an event, and returns it as a public PEM.
void TKvEAD::ConverteXMLeECFcParaOpenSSL(const QString& ArquivoXML, QByteArray& Resultado)
{
    if (!QFileInfo(ArquivoXML).isFile())
        raise(QStringLiteral("Arquivo: ") + ArquivoXML + QStringLiteral(" não encontrado!"));
    QFile f(ArquivoXML);
    openFile(f, QIODevice::ReadOnly);
    PKeyPtr key = keyFromXML(f.readAll());
    Resultado = pemOf(key.get(), false);
}

// Writes the public key under the same two tags that LoadKey and keyFromXML search for, so the
// result can be read back. Changing these tags or giving them attributes would break that.
QByteArray TKvEAD::GerarXMLeECFc(const QString& NomeSH)
{
    QByteArray mod, exp;
    CalcularModuloeExpoente(mod, exp);
    // The name is free text, so its markup characters are escaped; an ampersand would otherwise
    // make the XML invalid.
    const QByteArray name = NomeSH.toHtmlEscaped().toUtf8();
    return "<?xml version=\"1.0\"?>\r\n"
           "\r\n"
           "<empresa_desenvolvedora>\r\n"
           "  <nome>" + name + "</nome>\r\n"
           "  <chave>\r\n"
           "    <modulo>" + mod + "</modulo>\r\n"
           "    <expoente_publico>" + exp + "</expoente_publico>\r\n"
           "  </chave>\r\n"
           "</empresa_desenvolvedora>\r\n";
}

bool TKvEAD::GerarXMLeECFc(const QString& NomeSH, const QString& PathArquivo)
{
    // Built before the file is opened, so a key error does not truncate an existing file.
    const QByteArray xml = GerarXMLeECFc(NomeSH);
    QFile f(QDir(PathArquivo).filePath(NomeSH + QStringLiteral(".xml")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(xml) != xml.size())
        raise(QStringLiteral("Erro ao gravar o arquivo: ") + f.fileName() + QLatin1String(" - ") + f.errorString());
    return true;
}
