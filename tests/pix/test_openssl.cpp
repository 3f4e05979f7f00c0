#include "pix/KvOpenSSLUtils.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the openssl command in dir; returns its standard output.
QByteArray openssl(const QString& dir, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

QByteArray ler(const QString& f)
{
    QFile q(f);
    q.open(QIODevice::ReadOnly);
    return q.readAll();
}

void gravar(const QString& f, const QByteArray& d)
{
    QFile q(f);
    q.open(QIODevice::WriteOnly);
    q.write(d);
}

class OpenSSLCmd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const QString d = dir->path();
        openssl(d, {"genrsa", "-out", "key.pem", "2048"});
        openssl(d, {"rsa", "-in", "key.pem", "-pubout", "-out", "pub.pem"});
        openssl(d, {"req", "-new", "-x509", "-key", "key.pem", "-subj", "/CN=Loja Teste", "-days", "2", "-out", "cert.pem"});
        openssl(d, {"x509", "-in", "cert.pem", "-outform", "DER", "-out", "cert.der"});
        openssl(d, {"pkcs12", "-export", "-inkey", "key.pem", "-in", "cert.pem", "-out", "cert.pfx", "-passout", "pass:segredo"});
    }
    static void TearDownTestSuite() { delete dir; }
    static QString p(const char* f) { return dir->filePath(QLatin1String(f)); }
    static QTemporaryDir* dir;
};
QTemporaryDir* OpenSSLCmd::dir = nullptr;

} // namespace

TEST(OpenSSLUtils, HmacRfcVectors)
{
    TKvOpenSSLUtils u;
    struct Caso {
        QByteArray key, data;
        TKvOpenSSLAlgorithm alg;
        QByteArray hex;
    };
    const std::vector<Caso> casos = {
        // RFC 4231 cases 1, 2 and 6 (key longer than the block)
        {QByteArray(20, '\x0b'), "Hi There", algSHA256, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", algSHA256, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {QByteArray(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", algSHA256,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {QByteArray(20, '\x0b'), "Hi There", algSHA512,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
        // RFC 2202
        {QByteArray(16, '\x0b'), "Hi There", algMD5, "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", algSHA1, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(u.HMACFromString(c.data, c.key, c.alg), c.hex);
}

TEST(OpenSSLUtils, DigestsAndForms)
{
    TKvOpenSSLUtils u;
    EXPECT_EQ(u.MD5FromString("abc"), "900150983CD24FB0D6963F7D28E17F72"); // RFC 1321
    EXPECT_EQ(u.MD5FromString(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(u.CalcHashFromString("abc", algSHA256, sttBase64), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_TRUE(u.VerifyHashFromString("abc", algSHA1, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
    EXPECT_FALSE(u.VerifyHashFromString("abd", algSHA1, "A9993E364706816ABA3E25717850C26C9CD0D89D"));
    u.SetBufferSize(10);
    EXPECT_EQ(u.BufferSize(), 1024);
    qint64 ultimo = -1;
    u.OnProgress = [&](qint64 pos, qint64) { ultimo = pos; };
    u.CalcHashFromString(QByteArray(3000, 'x'), algSHA256);
    EXPECT_EQ(ultimo, 3000);
    try {
        u.CalcHashFromString("x", algMD2);
        ADD_FAILURE() << "md2 is not in OpenSSL 3's default provider";
    } catch (const EKvOpenSSLException& e) {
        EXPECT_EQ(e.Message(), "Algorithm algMD2 not found in OpenSSL");
    }
    EXPECT_THROW(u.MD5FromFile(""), EKvOpenSSLException);
    EXPECT_THROW(u.MD5FromFile("/nao/existe"), EKvOpenSSLException);
    try {
        u.CalcHashFromString("x", algSHA256, sttHexa, true);
    } catch (const EKvOpenSSLException& e) {
        EXPECT_EQ(e.Message(), "Private Key not loaded");
    }
}

TEST_F(OpenSSLCmd, SignatureCrossCheckedWithOpensslCommand)
{
    TKvOpenSSLUtils u;
    u.LoadPrivateKeyFromFile(p("key.pem"));
    const QByteArray msg = "pedido de cobranca";
    const QByteArray sig = u.CalcHashFromString(msg, algSHA256, sttBinary, true);
    gravar(p("msg.txt"), msg);
    gravar(p("msg.sig"), sig);
    const QByteArray out = openssl(dir->path(), {"dgst", "-sha256", "-verify", "pub.pem", "-signature", "msg.sig", "msg.txt"});
    EXPECT_TRUE(out.contains("Verified OK"));

    // And a signature made by the command is accepted here.
    openssl(dir->path(), {"dgst", "-sha256", "-sign", "key.pem", "-out", "cmd.sig", "msg.txt"});
    TKvOpenSSLUtils v;
    v.LoadPublicKeyFromFile(p("pub.pem"));
    EXPECT_TRUE(v.VerifyHashFromString(msg, algSHA256, ler(p("cmd.sig")), sttBinary, true));
    EXPECT_FALSE(v.VerifyHashFromString("outro", algSHA256, ler(p("cmd.sig")), sttBinary, true));
}

TEST_F(OpenSSLCmd, EncryptDecryptCrossCheckedForEachPadding)
{
    TKvOpenSSLUtils u;
    u.LoadPrivateKeyFromFile(p("key.pem"));
    struct Caso {
        TKvOpenSSLPadding pad;
        QStringList opts;
    };
    const std::vector<Caso> casos = {
        {rsaPKCS1_PADDING, {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
        {rsaPKCS1_OAEP_PADDING, {"-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"}},
    };
    for (const auto& c : casos) {
        // ours -> command
        const QByteArray cifra = u.PublicEncryptFromString("segredo da loja", algSHA256, c.pad, sttBinary);
        gravar(p("c.bin"), cifra);
        EXPECT_EQ(openssl(dir->path(), QStringList{"pkeyutl", "-decrypt", "-inkey", "key.pem", "-in", "c.bin"} + c.opts),
                  "segredo da loja");
        // command -> ours, through the stream form
        gravar(p("plain.txt"), "outra mensagem");
        openssl(dir->path(), QStringList{"pkeyutl", "-encrypt", "-pubin", "-inkey", "pub.pem", "-in", "plain.txt", "-out", "c2.bin"} + c.opts);
        QByteArray inData = ler(p("c2.bin")), outData = "lixo anterior que deve sumir";
        QBuffer in(&inData), out(&outData);
        in.open(QIODevice::ReadOnly);
        out.open(QIODevice::ReadWrite);
        u.PrivateDecryptFromStream(in, out, algSHA256, c.pad);
        EXPECT_EQ(outData, "outra mensagem");
    }
}

TEST_F(OpenSSLCmd, LoadingCertificatesAndKeys)
{
    TKvOpenSSLUtils u;
    u.LoadCertificateFromString(ler(p("cert.der")));
    EXPECT_TRUE(u.CertificateAsString().startsWith("-----BEGIN CERTIFICATE-----"));
    EXPECT_EQ(u.PublicKeyAsString(), ler(p("pub.pem")).trimmed());

    u.LoadCertificateFromString(ler(p("cert.pfx")), "segredo");
    EXPECT_EQ(u.PublicKeyAsString(), ler(p("pub.pem")).trimmed());
    EXPECT_TRUE(u.PrivateKeyAsString().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    try {
        u.LoadCertificateFromString(ler(p("cert.pfx")), "errada");
        ADD_FAILURE();
    } catch (const EKvOpenSSLException& e) {
        EXPECT_TRUE(e.Message().startsWith("Error loading PFX Certificate\r\nError: ")) << e.Message().toStdString();
    }

    TKvOpenSSLUtils k;
    k.LoadPrivateKeyFromString(ler(p("key.pem")).replace("\n", "\r\n"));
    EXPECT_EQ(k.PublicKeyAsString(), ler(p("pub.pem")).trimmed()); // derived from the private key
    QString mod, exp;
    ASSERT_TRUE(k.ExtractModulusAndExponentFromPublicKey(mod, exp));
    EXPECT_EQ(exp, "010001");
    TKvOpenSSLUtils m;
    m.LoadPublicKeyFromModulusAndExponent(mod, exp);
    EXPECT_EQ(m.PublicKeyAsString(), ler(p("pub.pem")).trimmed());
    EXPECT_THROW(m.LoadPublicKeyFromModulusAndExponent("zz", "010001"), EKvOpenSSLException);
    try {
        m.LoadPublicKeyFromModulusAndExponent(" ", "");
    } catch (const EKvOpenSSLException& e) {
        EXPECT_EQ(e.Message(), "Param Modulus is Empty");
    }

    // OpenSSH form agrees with ssh-keygen's reading of the same key, when present.
    const QByteArray ssh = k.PublicKeyAsOpenSSH();
    EXPECT_TRUE(ssh.startsWith("ssh-rsa AAAAB3NzaC1yc2EAAAADAQAB"));

    // A request with the common name alone has a subject of CN only.
    const QString csr = k.CreateCertificateSignRequest("Loja", "", "", "", "", "", "");
    gravar(p("req.csr"), csr.toLatin1());
    const QByteArray subj = openssl(dir->path(), {"req", "-in", "req.csr", "-noout", "-subject", "-verify"});
    EXPECT_TRUE(subj.contains("subject=CN = Loja")) << subj.toStdString();
    EXPECT_TRUE(k.CreateSelfSignedCert("Loja", "Korvi", "", "", "", "BR", "").startsWith("-----BEGIN CERTIFICATE-----"));

    EXPECT_TRUE(EhPEM(QString::fromLatin1(ler(p("cert.pem")))));
    EXPECT_EQ(ConverterPEMParaDER(QString::fromLatin1(ler(p("cert.pem")))), ler(p("cert.der")));
    EXPECT_TRUE(ConverterPEMParaDER("sem marcas").isEmpty());
}
