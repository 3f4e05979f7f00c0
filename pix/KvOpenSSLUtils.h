/*
 * Declares one utility object that can hold a private key, a public key and a certificate, plus
 * the calls that load, create, export and use them. Work usually starts with a Load call or a
 * generating call that fills this state. Digests, signatures and RSA operations follow on strings,
 * files or streams, and Clear ends the cycle. Because the keys are state of the object and not
 * arguments of each call, what was loaded last matters to the calls that come after it.
 */
#pragma once
// Digests, signatures, HMAC, RSA encryption and certificate/key loading over
// OpenSSL's libcrypto, for what the TLS layer does not do for the providers.
#include "services/KvHTTP.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

// Forward declarations spare every includer the OpenSSL headers. The struct tags must match
// OpenSSL's own, or the typedefs clash wherever both are included.
typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

// Deriving from EKvException lets a handler for the base class catch these errors too, while a
// caller can still single them out.
class EKvOpenSSLException : public EKvException {
public:
    using EKvException::EKvException;
};

enum TKvOpenSSLAlgorithm { algMD2, algMD4, algMD5, algRMD160, algSHA, algSHA1, algSHA256, algSHA512 };
enum TKvOpenSSLPadding { rsaPKCS1_PADDING, rsaSSLV23_PADDING, rsaNO_PADDING, rsaPKCS1_OAEP_PADDING,
                         rsaX931_PADDING, rsaPKCS1_PSS_PADDING, rsaPKCS1_WITH_TLS_PADDING,
                         rsaPKCS1_NO_IMPLICIT_REJECT_PADDING, rsaPKCS1_PADDING_SIZE };
// The defaults below depend on the operation: digests come out as hexadecimal text, encrypted data
// as Base64 and decrypted data as raw bytes.
enum TKvOpenSSLStrType { sttHexa, sttBase64, sttBinary };
// Passed to OnNeedCredentials, so that one callback can tell which credential is wanted.
enum TKvOpenSSLCredential { crePubKey, crePrivKey, crePFX, creCertX09 };

using TKvOpenSSLOnProgress = std::function<void(qint64 Position, qint64 Total)>;
using TKvOpenSSLOnNeedCredentials = std::function<void(TKvOpenSSLCredential Credential)>;

class TKvOpenSSLUtils {
public:
    TKvOpenSSLUtils();
    ~TKvOpenSSLUtils();
    // Copying is disabled because a memberwise copy would leave two objects holding the same raw
    // key and certificate pointers.
    TKvOpenSSLUtils(const TKvOpenSSLUtils&) = delete;
    TKvOpenSSLUtils& operator=(const TKvOpenSSLUtils&) = delete;

    int BufferSize() const { return fBufferSize; }
    // Values under 1024, zero and negatives included, are raised to 1024: SetBufferSize(100)
    // stores 1024. There is no upper bound.
    void SetBufferSize(int v) { fBufferSize = v < 1024 ? 1024 : v; }
    // Both callbacks start empty. Calling an empty std::function throws std::bad_function_call, so
    // test them before use.
    TKvOpenSSLOnProgress OnProgress;
    TKvOpenSSLOnNeedCredentials OnNeedCredentials;
    static QString Version();

    // The stream is a non-const reference because reading moves its position; a caller that needs
    // the data again must seek back.
    QByteArray CalcHashFromStream(QIODevice& AStream, TKvOpenSSLAlgorithm Algorithm,
                                  TKvOpenSSLStrType OutputType = sttHexa, bool Sign = false);
    QByteArray CalcHashFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm,
                                  TKvOpenSSLStrType OutputType = sttHexa, bool Sign = false);
    QByteArray CalcHashFromFile(const QString& AFile, TKvOpenSSLAlgorithm Algorithm,
                                TKvOpenSSLStrType OutputType = sttHexa, bool Sign = false);
    QByteArray MD5FromString(const QByteArray& AStr);
    QByteArray MD5FromFile(const QString& AFile);
    // HashType and Signed mirror OutputType and Sign above, with the same defaults. A value made
    // with other arguments needs the matching ones here.
    bool VerifyHashFromStream(QIODevice& AStream, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                              TKvOpenSSLStrType HashType = sttHexa, bool Signed = false);
    bool VerifyHashFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                              TKvOpenSSLStrType HashType = sttHexa, bool Signed = false);
    bool VerifyHashFromFile(const QString& AFile, TKvOpenSSLAlgorithm Algorithm, const QByteArray& AHash,
                            TKvOpenSSLStrType HashType = sttHexa, bool Signed = false);
    QByteArray HMACFromString(const QByteArray& BinaryString, const QByteArray& aKey,
                              TKvOpenSSLAlgorithm aDigest = algSHA256);
    QByteArray HMACFromFile(const QString& aFile, const QByteArray& aKey, TKvOpenSSLAlgorithm aDigest = algSHA256);

    void PublicEncryptFromStream(QIODevice& inStream, QIODevice& outStream, TKvOpenSSLAlgorithm Algorithm = algSHA256,
                                 TKvOpenSSLPadding Padding = rsaPKCS1_PADDING);
    void PrivateDecryptFromStream(QIODevice& inStream, QIODevice& outStream, TKvOpenSSLAlgorithm Algorithm = algSHA256,
                                  TKvOpenSSLPadding Padding = rsaPKCS1_PADDING);
    QByteArray PublicEncryptFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm = algSHA256,
                                       TKvOpenSSLPadding Padding = rsaPKCS1_PADDING, TKvOpenSSLStrType OutputType = sttBase64);
    QByteArray PrivateDecryptFromString(const QByteArray& AStr, TKvOpenSSLAlgorithm Algorithm = algSHA256,
                                        TKvOpenSSLPadding Padding = rsaPKCS1_PADDING, TKvOpenSSLStrType OutputType = sttBinary);

    void LoadX509FromFile(const QString& AFile);
    void LoadX509FromString(const QByteArray& ABinaryStr);
    void LoadPFXFromFile(const QString& APFXFile, const QByteArray& Password = {});
    void LoadPFXFromStr(const QByteArray& APFXData, const QByteArray& Password = {});
    void LoadPEMFromFile(const QString& APEMFile, const QByteArray& Password = {});
    void LoadPEMFromStr(const QByteArray& APEMData, const QByteArray& Password = {});
    void LoadCertificateFromFile(const QString& ACertificateFile, const QByteArray& Password = {});
    void LoadCertificateFromString(const QByteArray& ACertificate, const QByteArray& Password = {});
    void LoadPrivateKeyFromFile(const QString& APrivateKeyFile, const QByteArray& Password = {});
    void LoadPrivateKeyFromString(const QByteArray& APrivateKey, const QByteArray& Password = {});
    void LoadPublicKeyFromFile(const QString& APublicKeyFile);
    void LoadPublicKeyFromString(const QByteArray& APublicKey);
    // Both arguments are QString, so swapping them still compiles. The order is modulus, then
    // exponent, as in the extraction method below.
    void LoadPublicKeyFromModulusAndExponent(const QString& Modulus, const QString& Exponent);
    bool ExtractModulusAndExponentFromPublicKey(QString& Modulus, QString& Exponent);
    QString GeneratePublicKeyFromPrivateKey();
    // Seven QString arguments stand side by side, and the compiler cannot notice two that trade
    // places. Keep call sites in exactly this order; CreateSelfSignedCert takes the same list.
    QString CreateCertificateSignRequest(const QString& CN_CommonName, const QString& O_OrganizationName,
                                         const QString& OU_OrganizationalUnitName, const QString& L_Locality,
                                         const QString& ST_StateOrProvinceName, const QString& C_CountryName,
                                         const QString& EMAIL_EmailAddress, TKvOpenSSLAlgorithm Algorithm = algSHA256);
    QString CreateSelfSignedCert(const QString& CN_CommonName, const QString& O_OrganizationName,
                                 const QString& OU_OrganizationalUnitName, const QString& L_Locality,
                                 const QString& ST_StateOrProvinceName, const QString& C_CountryName,
                                 const QString& EMAIL_EmailAddress, TKvOpenSSLAlgorithm Algorithm = algSHA256);
    void Clear();

    QByteArray PrivateKeyAsString();
    QByteArray PublicKeyAsString();
    QByteArray PublicKeyAsOpenSSH();
    QByteArray CertificateAsString();

private:
    void RequirePublicKey();
    void RequirePrivateKey();
    void FreeKeys();
    void FreeCert();
    // The last flag picks the direction, so both directions share one signature and one pair of
    // algorithm and padding arguments.
    QByteArray Crypt(const QByteArray& in, TKvOpenSSLAlgorithm Algorithm, TKvOpenSSLPadding Padding, bool encrypt);
    QString BuildCSROrCert(bool request, const QStringList& entries, TKvOpenSSLAlgorithm Algorithm);

    int fBufferSize = 32768;
    // These three start null, so a new object holds no key and no certificate.
    EVP_PKEY* fPrivKey = nullptr;
    EVP_PKEY* fPubKey = nullptr;
    X509* fCert = nullptr;
};

QString OpenSSLAlgorithmName(TKvOpenSSLAlgorithm a);
bool EhPEM(const QString& s);
QByteArray ConverterPEMParaDER(const QString& s);
// "Error: %d - %s" with the library's last error.
QString KvOpenSSLErrorText();
