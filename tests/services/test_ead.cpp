// EAD file signature: records written and read, signatures and digests
// cross-checked with the openssl command line on keys it generated, key
// conversions, and the refusal of tampered files and forged blocks.
#include "services/KvEAD.h"
#include "support/TestStation.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// Runs a tool and returns its standard output; a failure fails the test.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return {};
    }
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ' ' << args.join(' ').toStdString() << ": "
                               << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

QByteArray openssl(const QStringList& args, const QByteArray& input = {})
{
    return run(QStringLiteral("openssl"), args, input);
}

QString eadError(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EKvEADException& e) {
        return e.Message();
    }
    return {};
}

const QString kNotVerified = QStringLiteral("Não foi possível verificar a assinatura do arquivo:");

class KvEADTest : public ::testing::Test {
protected:
    kvtest::TestStation st;
    TKvEAD ead;
    QByteArray priv, pub;
    QString privFile, pubFile;

    void SetUp() override
    {
        privFile = st.file(QStringLiteral("priv.pem"));
        pubFile = st.file(QStringLiteral("pub.pem"));
        openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", privFile});
        openssl({"pkey", "-in", privFile, "-pubout", "-out", pubFile});
        priv = st.read(QStringLiteral("priv.pem"));
        pub = st.read(QStringLiteral("pub.pem"));
        ASSERT_TRUE(priv.contains("PRIVATE KEY"));
        ead.OnGetChavePrivada = [this](QByteArray& k) { k = priv; };
        ead.OnGetChavePublica = [this](QByteArray& k) { k = pub; };
    }

    // Verifies a signature of a file with the command line.
    bool opensslVerifies(const QString& dataFile, const QByteArray& signature, const char* md = "-md5")
    {
        const QString sigFile = st.file(QStringLiteral("sig.bin"));
        st.write(QStringLiteral("sig.bin"), signature);
        QProcess p;
        p.start(QStringLiteral("openssl"), {"dgst", md, "-verify", pubFile, "-signature", sigFile, dataFile});
        p.waitForFinished(60000);
        return p.exitCode() == 0 && p.readAllStandardOutput().contains("Verified OK");
    }

    // A signature block made with the private key and no padding at all
    // (the raw private-key operation, which is what a decryption does).
    QByteArray rawPrivateBlock(const QByteArray& block)
    {
        st.write(QStringLiteral("block.bin"), block);
        return openssl({"pkeyutl", "-decrypt", "-inkey", privFile, "-pkeyopt", "rsa_padding_mode:none",
                        "-in", st.file(QStringLiteral("block.bin"))});
    }
};

} // namespace

TEST_F(KvEADTest, SignedFileIsTheOpensslSignatureOfItsContent)
{
    const QByteArray text = "Relatório Gerencial\r\nTotal: 1.234,56\r\nÚltima linha sem quebra";
    st.write(QStringLiteral("rel.txt"), text);
    const QByteArray record = ead.AssinarArquivoComEAD(st.file(QStringLiteral("rel.txt")));

    ASSERT_EQ(record.size(), 259);
    EXPECT_TRUE(record.startsWith("EAD"));
    EXPECT_EQ(record.mid(3), record.mid(3).toUpper());
    const QByteArray file = st.read(QStringLiteral("rel.txt"));
    // A line break was added and is covered by the signature.
    EXPECT_EQ(file, text + "\r\n" + record);

    st.write(QStringLiteral("content.txt"), text + "\r\n");
    const QByteArray sig = QByteArray::fromHex(record.mid(3));
    EXPECT_TRUE(opensslVerifies(st.file(QStringLiteral("content.txt")), sig));
    // PKCS#1 v1.5 is deterministic: openssl signs to the very same bytes.
    EXPECT_EQ(openssl({"dgst", "-md5", "-sign", privFile, st.file(QStringLiteral("content.txt"))}), sig);

    EXPECT_EQ(ead.LeEADArquivo(st.file(QStringLiteral("rel.txt"))), record);
    EXPECT_TRUE(ead.VerificarEADArquivo(st.file(QStringLiteral("rel.txt"))));
    EXPECT_TRUE(ead.VerificarEAD(file));
    EXPECT_TRUE(ead.VerificarEAD(QByteArrayList{"Relatório Gerencial", "Total: 1.234,56",
                                                "Última linha sem quebra", record.toLower()}));
    EXPECT_EQ(ead.CalcularEAD(text + "\r\n"), record.mid(3));
}

TEST_F(KvEADTest, OpensslSignedRecordIsAccepted)
{
    st.write(QStringLiteral("a.txt"), "linha 1\r\nlinha 2\r\n");
    const QByteArray sig = openssl({"dgst", "-md5", "-sign", privFile, st.file(QStringLiteral("a.txt"))});
    st.write(QStringLiteral("a.txt"), "linha 1\r\nlinha 2\r\nEAD" + sig.toHex() + "\r\n");
    EXPECT_TRUE(ead.VerificarEADArquivo(st.file(QStringLiteral("a.txt"))));
}

TEST_F(KvEADTest, ResigningAndRemovingKeepTheTextBeforeTheRecord)
{
    const QByteArray text = "A\r\nB\r\n";
    st.write(QStringLiteral("f.txt"), text);
    const QString f = st.file(QStringLiteral("f.txt"));
    ead.AssinarArquivoComEAD(f);
    const QByteArray second = ead.AssinarArquivoComEAD(f, true);
    EXPECT_EQ(st.read(QStringLiteral("f.txt")), text + second);
    EXPECT_TRUE(ead.VerificarEADArquivo(f));

    // A record followed by a line end is read with it and removed with it.
    st.write(QStringLiteral("f.txt"), text + second + "\r\n");
    EXPECT_EQ(ead.LeEADArquivo(f), second + "\r\n");
    EXPECT_TRUE(ead.VerificarEADArquivo(f));
    QByteArray removed;
    ead.RemoveEADArquivo(f, &removed);
    EXPECT_EQ(removed, second + "\r\n");
    EXPECT_EQ(st.read(QStringLiteral("f.txt")), text);
    // Nothing more to remove.
    ead.RemoveEADArquivo(f, &removed);
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_EQ(st.read(QStringLiteral("f.txt")), text);
}

TEST_F(KvEADTest, TamperedFilesAndOtherKeysAreRefused)
{
    st.write(QStringLiteral("t.txt"), "Valor: 100,00\r\n");
    const QString f = st.file(QStringLiteral("t.txt"));
    ead.AssinarArquivoComEAD(f);
    QByteArray bytes = st.read(QStringLiteral("t.txt"));
    bytes.replace("100,00", "900,00");
    st.write(QStringLiteral("t.txt"), bytes);
    EXPECT_TRUE(eadError([&] { ead.VerificarEADArquivo(f); }).startsWith(kNotVerified));

    bytes.replace("900,00", "100,00");
    st.write(QStringLiteral("t.txt"), bytes);
    EXPECT_TRUE(ead.VerificarEADArquivo(f));
    QByteArray otherPub, otherPriv;
    ead.GerarChaves(otherPub, otherPriv);
    ead.OnGetChavePublica = [&](QByteArray& k) { k = otherPub; };
    const QString err = eadError([&] { ead.VerificarEADArquivo(f); });
    EXPECT_TRUE(err.startsWith(kNotVerified + QStringLiteral("\r\n\r\nVerifique se a chave informada")));
    EXPECT_TRUE(err.endsWith(QStringLiteral("possui as rotinas de descriptografia para cada fabricante.")));
}

TEST_F(KvEADTest, OnlyAProperlyPaddedDigestOfTheContentIsAccepted)
{
    const QByteArray content = "Arquivo fiscal\r\n";
    const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5);
    const QString f = st.file(QStringLiteral("x.txt"));

    // Bare MD5 in a PKCS#1 type 1 block, as some signing libraries make it.
    st.write(QStringLiteral("md5.bin"), md5);
    const QByteArray bare = openssl({"pkeyutl", "-sign", "-inkey", privFile, "-pkeyopt", "rsa_padding_mode:pkcs1",
                                     "-in", st.file(QStringLiteral("md5.bin"))});
    st.write(QStringLiteral("x.txt"), content + "EAD" + bare.toHex().toUpper());
    EXPECT_TRUE(ead.VerificarEADArquivo(f));

    // The digest inside a block without the padding: forged, refused.
    QByteArray block(128, '\0');
    for (int i = 1; i < 128; ++i)
        block[i] = char(QRandomGenerator::global()->bounded(256));
    block[1] = 0x01;  // keeps the number below the modulus
    block.replace(60, 16, md5);
    st.write(QStringLiteral("x.txt"), content + "EAD" + rawPrivateBlock(block).toHex().toUpper());
    EXPECT_TRUE(eadError([&] { ead.VerificarEADArquivo(f); }).startsWith(kNotVerified));

    // Right padding, digest at the end but with bytes of its own before it.
    QByteArray padded(128, char(0xFF));
    padded[0] = 0x00;
    padded[1] = 0x01;
    padded[107] = 0x00;
    padded.replace(108, 4, "junk");
    padded.replace(112, 16, md5);
    st.write(QStringLiteral("x.txt"), content + "EAD" + rawPrivateBlock(padded).toHex().toUpper());
    EXPECT_TRUE(eadError([&] { ead.VerificarEADArquivo(f); }).startsWith(kNotVerified));
}

TEST_F(KvEADTest, RecordAndArgumentErrors)
{
    const QString f = st.file(QStringLiteral("r.txt"));
    struct Case {
        const char* name;
        QByteArray file;
        QString error;
    };
    const QList<Case> cases = {
        {"254 digits", "a\r\nEAD" + QByteArray(254, 'A'), QStringLiteral("EAD deve conter 256 caracteres")},
        {"no record", "a\r\nb\r\n", QStringLiteral("Registro EAD não informado ou não existe no final do Arquivo")},
        {"not hexadecimal", "a\r\nEAD" + QByteArray(256, 'G'), kNotVerified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.write(QStringLiteral("r.txt"), c.file);
        EXPECT_TRUE(eadError([&] { ead.VerificarEADArquivo(f); }).startsWith(c.error));
    }
    st.write(QStringLiteral("r.txt"), "a\r\nb\r\n");
    EXPECT_TRUE(ead.LeEADArquivo(f).isEmpty());

    EXPECT_EQ(eadError([&] { ead.VerificarEAD(QByteArrayList()); }), QStringLiteral("Conteudo Informado é vazio"));
    EXPECT_EQ(eadError([&] { ead.AssinarArquivoComEAD(QStringLiteral("  ")); }),
              QStringLiteral("Nome do arquivo não informado!"));
    const QString missing = st.file(QStringLiteral("nao_existe.txt"));
    EXPECT_EQ(eadError([&] { ead.LeEADArquivo(missing); }),
              QStringLiteral("Arquivo: ") + missing + QStringLiteral(" não encontrado!"));

    ead.OnGetChavePublica = nullptr;
    st.write(QStringLiteral("r.txt"), "a\r\nEAD" + QByteArray(256, 'A'));
    EXPECT_EQ(eadError([&] { ead.VerificarEADArquivo(f); }),
              QStringLiteral("Chave RSA Publica não especificada no evento: \"OnGetChavePublica\""));

    // Without a key nothing is written to the file.
    ead.OnGetChavePrivada = [](QByteArray& k) { k.clear(); };
    st.write(QStringLiteral("r.txt"), "sem quebra");
    EXPECT_FALSE(eadError([&] { ead.AssinarArquivoComEAD(f, true); }).isEmpty());
    EXPECT_EQ(st.read(QStringLiteral("r.txt")), QByteArray("sem quebra"));

    ead.OnGetChavePrivada = [](QByteArray& k) { k = "-----BEGIN PRIVATE KEY-----\nlixo\n-----END PRIVATE KEY-----\n"; };
    EXPECT_EQ(eadError([&] { ead.CalcularEAD(QByteArray("x")); }), QStringLiteral("Erro ao ler a Chave"));

    // Keys of another size would write a record no reader accepts.
    const QString big = st.file(QStringLiteral("big.pem"));
    openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", big});
    const QByteArray bigKey = st.read(QStringLiteral("big.pem"));
    ead.OnGetChavePrivada = [&](QByteArray& k) { k = bigKey; };
    EXPECT_EQ(eadError([&] { ead.AssinarArquivoComEAD(f); }), QStringLiteral("EAD deve conter 256 caracteres"));
    EXPECT_EQ(st.read(QStringLiteral("r.txt")), QByteArray("sem quebra"));
}

TEST_F(KvEADTest, DigestsMatchOpensslInEveryOutput)
{
    QByteArray data;
    for (int i = 0; i < 5000; ++i)
        data += char('a' + i % 26);
    st.write(QStringLiteral("d.bin"), data);
    const QString f = st.file(QStringLiteral("d.bin"));
    const QList<QPair<TKvEADDgst, const char*>> digests = {
        {TKvEADDgst::dgstMD4, "-md4"}, {TKvEADDgst::dgstMD5, "-md5"}, {TKvEADDgst::dgstRMD160, "-ripemd160"},
        {TKvEADDgst::dgstSHA1, "-sha1"}, {TKvEADDgst::dgstSHA256, "-sha256"}, {TKvEADDgst::dgstSHA512, "-sha512"},
    };
    for (const auto& [kind, flag] : digests) {
        SCOPED_TRACE(flag);
        QStringList args{"dgst", flag, "-binary", f};
        if (kind == TKvEADDgst::dgstMD4)
            args = QStringList{"dgst", "-provider", "legacy", "-provider", "default", flag, "-binary", f};
        const QByteArray expected = openssl(args);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(ead.CalcularHashArquivo(f, kind, TKvEADDgstOutput::outBinary), expected);
        EXPECT_EQ(ead.CalcularHash(data, kind, TKvEADDgstOutput::outHexa), expected.toHex().toUpper());
        EXPECT_EQ(ead.CalcularHash(data, kind, TKvEADDgstOutput::outBase64), expected.toBase64());
    }
    EXPECT_EQ(ead.MD5FromString("abc"), QByteArray("900150983CD24FB0D6963F7D28E17F72"));
    EXPECT_EQ(ead.MD5FromFile(f), ead.CalcularHash(data));
    EXPECT_EQ(ead.CalcularHash(QByteArrayList{"a", "b"}), ead.MD5FromString("a\r\nb\r\n"));
    for (TKvEADDgst unknown : {TKvEADDgst::dgstMD2, TKvEADDgst::dgstSHA})
        EXPECT_TRUE(eadError([&] { ead.CalcularHash(data, unknown); }).startsWith(QStringLiteral("Erro ao carregar Digest: ")));
}

TEST_F(KvEADTest, FilesAreDigestedInBlocksWithProgress)
{
    ead.SetBufferSize(100);
    EXPECT_EQ(ead.BufferSize(), 1024);
    ead.SetBufferSize(2048);
    EXPECT_EQ(ead.BufferSize(), 2048);
    ead.SetBufferSize(1024);
    st.write(QStringLiteral("p.txt"), QByteArray(5000, 'x'));
    QList<qint64> done;
    ead.OnProgress = [&](qint64 total, qint64 d) {
        EXPECT_EQ(total, 5000);
        done << d;
    };
    ead.CalcularHashArquivo(st.file(QStringLiteral("p.txt")));
    EXPECT_EQ(done, (QList<qint64>{0, 1024, 2048, 3072, 4096, 5000}));
}

TEST_F(KvEADTest, SignaturesOfOtherDigestsCrossCheck)
{
    const QByteArray text = "conteúdo qualquer\n";
    st.write(QStringLiteral("s.txt"), text);
    const QString f = st.file(QStringLiteral("s.txt"));
    const QByteArray sig = ead.CalcularAssinaturaArquivo(f, TKvEADDgst::dgstSHA256, TKvEADDgstOutput::outBinary);
    EXPECT_TRUE(opensslVerifies(f, sig, "-sha256"));
    EXPECT_EQ(ead.CalcularAssinatura(text, TKvEADDgst::dgstSHA256, TKvEADDgstOutput::outBase64), sig.toBase64());

    const QByteArray theirs = openssl({"dgst", "-sha1", "-sign", privFile, f});
    EXPECT_TRUE(ead.VerificarAssinatura(text, theirs, TKvEADDgst::dgstSHA1));
    EXPECT_FALSE(ead.VerificarAssinatura(text + "!", theirs, TKvEADDgst::dgstSHA1));
    EXPECT_FALSE(ead.VerificarAssinatura(text, theirs, TKvEADDgst::dgstSHA256));
    QBuffer b;
    b.setData(text);
    b.open(QIODevice::ReadOnly);
    EXPECT_TRUE(ead.VerificarAssinatura(b, theirs, TKvEADDgst::dgstSHA1));
}

TEST_F(KvEADTest, GeneratedKeysSignWhatOpensslVerifies)
{
    QByteArray newPub, newPriv;
    ead.GerarChaves(newPub, newPriv);
    EXPECT_TRUE(newPub.startsWith("-----BEGIN PUBLIC KEY-----"));
    priv = newPriv;
    pub = newPub;
    st.write(QStringLiteral("pub.pem"), newPub);
    const QByteArray text = openssl({"pkey", "-pubin", "-in", pubFile, "-text", "-noout"});
    EXPECT_TRUE(text.contains("1024 bit"));
    EXPECT_TRUE(text.contains("Exponent: 65537"));
    QByteArray derived;
    ead.CalcularChavePublica(derived);
    EXPECT_EQ(derived, newPub);

    st.write(QStringLiteral("g.txt"), "x\r\n");
    const QByteArray record = ead.AssinarArquivoComEAD(st.file(QStringLiteral("g.txt")));
    st.write(QStringLiteral("g_content.txt"), "x\r\n");
    EXPECT_TRUE(opensslVerifies(st.file(QStringLiteral("g_content.txt")), QByteArray::fromHex(record.mid(3))));
}

TEST_F(KvEADTest, KeysFromPfx)
{
    const QString cert = st.file(QStringLiteral("c.pem"));
    const QString pfx = st.file(QStringLiteral("t.pfx"));
    openssl({"req", "-x509", "-new", "-key", privFile, "-out", cert, "-subj", "/CN=Posto Teste", "-days", "2"});
    openssl({"pkcs12", "-export", "-inkey", privFile, "-in", cert, "-out", pfx, "-passout", "pass:Sênha1"});

    QByteArray p, q;
    ead.LerChavesArquivoPFX(pfx, "Sênha1", p, q);
    EXPECT_EQ(q, pub);
    EXPECT_EQ(openssl({"pkey", "-pubout"}, p), pub);

    EXPECT_EQ(eadError([&] { ead.LerChavesArquivoPFX(pfx, "errada", p, q); }), QStringLiteral("Erro ao interpretar PFX"));
    EXPECT_EQ(eadError([&] { ead.LerChavesPFX(QByteArray("não é um pfx"), "x", p, q); }), QStringLiteral("Erro ao ler PFX"));
}

TEST_F(KvEADTest, PublicKeyForms)
{
    QByteArray mod, exp;
    ead.CalcularModuloeExpoente(mod, exp);
    EXPECT_EQ(exp, QByteArray("010001"));
    const QByteArray fromCli = openssl({"rsa", "-pubin", "-in", pubFile, "-noout", "-modulus"}).trimmed();
    EXPECT_EQ("Modulus=" + mod, fromCli);

    // OpenSSH line, both ways.
    QByteArray ssh;
    ead.ConverteChavePublicaParaOpenSSH(ssh);
    EXPECT_TRUE(ssh.startsWith("ssh-rsa AAAA"));
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    if (!keygen.isEmpty()) {
        const QByteArray theirs = run(keygen, {"-i", "-m", "PKCS8", "-f", pubFile});
        EXPECT_EQ(theirs.split(' ').value(1).trimmed(), ssh.split(' ').value(1));
    }
    QByteArray back;
    ead.ConverterChavePublicaDeOpenSSH(ssh + " loja@posto", back);
    EXPECT_EQ(back, pub);
    for (const QByteArray& bad : {QByteArray("ssh-rsa"), QByteArray("ssh-dss AAAAB3NzaC1kc3MAAAA="),
                                 "ssh-rsa " + QByteArray("\0\0\0\x07ssh-dss", 11).toBase64()})
        EXPECT_EQ(eadError([&] { ead.ConverterChavePublicaDeOpenSSH(bad, back); }),
                  QStringLiteral("Conteudo de chave Publica de OpenSSH inválido"));

    // XML form: written, read back, and usable as the checking key.
    ASSERT_TRUE(ead.GerarXMLeECFc(QStringLiteral("Korvi & Filhos"), st.path()));
    const QByteArray xml = st.read(QStringLiteral("Korvi & Filhos.xml"));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\r\n\r\n<empresa_desenvolvedora>\r\n"));
    EXPECT_TRUE(xml.contains("  <nome>Korvi &amp; Filhos</nome>\r\n"));
    EXPECT_TRUE(xml.contains("    <modulo>" + mod + "</modulo>\r\n"));
    EXPECT_TRUE(xml.contains("    <expoente_publico>010001</expoente_publico>\r\n"));
    QByteArray pem;
    ead.ConverteXMLeECFcParaOpenSSL(st.file(QStringLiteral("Korvi & Filhos.xml")), pem);
    EXPECT_EQ(pem, pub);
    st.write(QStringLiteral("v.txt"), "v\r\n");
    ead.AssinarArquivoComEAD(st.file(QStringLiteral("v.txt")));
    ead.OnGetChavePublica = [&](QByteArray& k) { k = xml; };
    EXPECT_TRUE(ead.VerificarEADArquivo(st.file(QStringLiteral("v.txt"))));

    struct Case {
        QByteArray xml;
        QString error;
    };
    const QList<Case> cases = {
        {"<modulo></modulo><expoente_publico>010001</expoente_publico>", QStringLiteral("Erro: Modulo não informada")},
        {"<modulo>" + mod + "</modulo>", QStringLiteral("Erro: Expoente não informado")},
        {"<modulo>" + mod + "</modulo><expoente_publico>01X001</expoente_publico>", QStringLiteral("Erro: Expoente inválido")},
        {"<modulo>ZZ" + mod + "</modulo><expoente_publico>010001</expoente_publico>", QStringLiteral("Erro: Modulo inválido")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        ead.OnGetChavePublica = [&](QByteArray& k) { k = c.xml; };
        EXPECT_EQ(eadError([&] { ead.VerificarEADArquivo(st.file(QStringLiteral("v.txt"))); }), c.error);
    }
    const QString none = st.file(QStringLiteral("nada.xml"));
    EXPECT_EQ(eadError([&] { ead.ConverteXMLeECFcParaOpenSSL(none, pem); }),
              QStringLiteral("Arquivo: ") + none + QStringLiteral(" não encontrado!"));
}
