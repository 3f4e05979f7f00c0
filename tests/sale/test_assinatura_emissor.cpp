// The documents the emission stand-in writes carry a real XML-DSig signature
// with its own test certificate: the digest is that of the signed element
// and the signature value verifies, with OpenSSL, under the key of the
// certificate the document carries; an edited document no longer does. The
// certificate is kept in its folder and read back from there.
#include "sim/emissor/CertificadoEmissor.h"
#include "sim/emissor/MontarNFCe.h"

#include "fiscal/dfAssinaturaXml.h"
#include "platform/Texto.h"
#include "support/TestStation.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

QString entreTags(const QString& xml, const QString& tag)
{
    const QRegularExpression re(QStringLiteral("<%1[^>]*>(.*?)</%1>").arg(tag), QRegularExpression::DotMatchesEverythingOption);
    return re.match(xml).captured(1);
}

// Inclusive canonical form of the SignedInfo as the signer lays it out: the
// dsig namespace in scope on it and empty elements written open and closed.
QByteArray signedInfoCanonico(const QString& xml)
{
    const QRegularExpression re(QStringLiteral("<SignedInfo>.*</SignedInfo>"), QRegularExpression::DotMatchesEverythingOption);
    QString s = re.match(xml).captured(0);
    s.replace(QStringLiteral("<SignedInfo>"), QStringLiteral("<SignedInfo xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"));
    static const QRegularExpression vazio(QStringLiteral("<([A-Za-z]+)([^<>]*)/>"));
    s.replace(vazio, QStringLiteral("<\\1\\2></\\1>"));
    return s.toUtf8();
}

struct AssinaturaVerificada {
    bool certificado = false, resumo = false, valor = false;
};

// Digest of the canonical element against DigestValue, and the RSA-SHA1
// value over the canonical SignedInfo under the key of X509Certificate.
AssinaturaVerificada verificarComOpenSsl(const QString& xml, const QString& id)
{
    AssinaturaVerificada r;
    const QByteArray der = QByteArray::fromBase64(entreTags(xml, S("X509Certificate")).toLatin1());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &p, long(der.size())), X509_free);
    r.certificado = cert != nullptr && p == reinterpret_cast<const unsigned char*>(der.constData()) + der.size();
    if (!cert)
        return r;

    QByteArray canonico;
    if (kv::CanonicalizarXml(xml, id, canonico)) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(canonico.constData(), size_t(canonico.size()), md, &n, EVP_sha1(), nullptr);
        r.resumo = QByteArray(reinterpret_cast<const char*>(md), int(n)).toBase64() ==
                   entreTags(xml, S("DigestValue")).toLatin1();
    }
    const QByteArray info = signedInfoCanonico(xml);
    const QByteArray valor = QByteArray::fromBase64(entreTags(xml, S("SignatureValue")).toLatin1());
    EVP_PKEY* chave = X509_get0_pubkey(cert.get());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    r.valor = chave && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, chave) == 1 &&
              EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(valor.constData()), size_t(valor.size()),
                               reinterpret_cast<const unsigned char*>(info.constData()), size_t(info.size())) == 1;
    return r;
}

kvsim::CupomNFCe cupomAssinado(bool contingencia)
{
    kvsim::CupomNFCe c;
    c.emitente = {S("11222333000181"), S("LOJA & CIA TESTE LTDA"), S("LOJA TESTE"), S("110042490114"), S("RUA UM"),
                  S("10"), {}, S("CENTRO"), S("SÃO PAULO"), S("SP"), S("01001000"), {}, 3550308, 1};
    c.itens.push_back({S("1"), {}, S("CAMISETA <P>"), S("61091000"), S("UN"), 1, 30.00, 30.00, 0, 0});
    c.pagamentos.push_back({S("01"), 40.00});
    c.troco = 10.00;
    c.infCpl = S(" VEND.: JOÃO\r\nDAV: 0000000123");
    c.emissao = QDateTime(QDate(2026, 12, 16), QTime(10, 0));
    c.numero = 42;
    c.contingencia = contingencia;
    return c;
}

} // namespace

TEST(AssinaturaEmissor, EveryDocumentItWritesCarriesASignatureThatVerifies)
{
    kvsim::ConfigNFCe cfg;
    cfg.csc = S("KORVI0TESTE0CSC000000000000000000001");
    struct Documento {
        const char* nome;
        QString xml, id;
    };
    std::vector<Documento> docs;
    for (const bool contingencia : {false, true}) {
        const kvsim::NFCeMontada m = kvsim::montarNFCe(cupomAssinado(contingencia), cfg);
        const QString id = S("NFe") + m.chave;
        docs.push_back({contingencia ? "offline NFC-e" : "NFC-e", m.xml, id});
        EXPECT_EQ(m.digest, entreTags(m.xml, S("DigestValue"))) << "the digest of the QR code is the signed one";
        if (!contingencia)
            docs.push_back({"authorised NFC-e", kvsim::protocolarNFCe(m.xml, m.chave, S("135260000000001"), m.digest,
                                                                      cupomAssinado(false).emissao, 2),
                            id});
    }
    const QString chave = QString(docs[0].id).mid(3);
    docs.push_back({"cancellation event",
                    kvsim::eventoCancelamento(chave, S("11222333000181"), S("135260000000001"), S("135260000000002"),
                                              QDateTime(QDate(2026, 12, 16), QTime(11, 0)), 2),
                    S("ID110111") + chave + S("01")});

    for (const Documento& d : docs) {
        SCOPED_TRACE(d.nome);
        // One signature, where the layout puts it: after infNFeSupl in the
        // NFe, after infEvento in the event request.
        EXPECT_EQ(d.xml.count(S("<Signature ")), 1);
        EXPECT_TRUE(d.xml.contains(S("</infNFeSupl><Signature ")) || d.xml.contains(S("</infEvento><Signature ")));
        // The layout's texts take no control characters: a line break of
        // the additional information goes as ";".
        static const QRegularExpression controle(S(">[^<]*[\\x00-\\x1F][^<]*<"));
        EXPECT_FALSE(d.xml.contains(controle));
        if (d.xml.contains(S("<infCpl>"))) {
            EXPECT_EQ(entreTags(d.xml, S("infCpl")), S("VEND.: JOÃO;DAV: 0000000123"));
        }
        const AssinaturaVerificada v = verificarComOpenSsl(d.xml, d.id);
        EXPECT_TRUE(v.certificado);
        EXPECT_TRUE(v.resumo);
        EXPECT_TRUE(v.valor);
        EXPECT_TRUE(kv::VerificarAssinaturaXml(d.xml, d.id).Valida) << kv::VerificarAssinaturaXml(d.xml, d.id).Mensagem.toStdString();

        // Edited after signing: the digest no longer matches.
        QString editado = d.xml;
        editado.replace(S("<tpAmb>2</tpAmb>"), S("<tpAmb>1</tpAmb>"));
        ASSERT_NE(editado, d.xml);
        EXPECT_FALSE(verificarComOpenSsl(editado, d.id).resumo);
        EXPECT_FALSE(kv::VerificarAssinaturaXml(editado, d.id).Valida);
    }
}

TEST(AssinaturaEmissor, TheCertificateIsKeptInItsFolderAndReadBackFromThere)
{
    kvtest::TestStation st;
    const QString nova = st.file(S("nova"));
    const kvsim::CertificadoEmissor& feito = kvsim::certificadoEmissor(nova);
    const auto ler = [](const QString& arq) {
        QFile f(arq);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString arqChave = nova + S("/") + QString::fromLatin1(kvsim::kArquivoChaveEmissor);
    EXPECT_EQ(ler(arqChave), feito.chavePem);
    EXPECT_EQ(ler(nova + S("/") + QString::fromLatin1(kvsim::kArquivoCertificadoEmissor)), feito.certificadoPem);
    EXPECT_EQ(QFile::permissions(arqChave) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{})
        << "the key is its owner's only";
    EXPECT_NE(feito.certificadoPem, kvsim::certificadoEmissor().certificadoPem) << "a key of its own per folder";

    // A folder that already holds a pair gives that pair, not a new one; a
    // key that is not the certificate's is refused.
    const kvsim::CertificadoEmissor& outro = kvsim::certificadoEmissor();
    st.write(S("guardado/") + QString::fromLatin1(kvsim::kArquivoChaveEmissor), outro.chavePem);
    st.write(S("guardado/") + QString::fromLatin1(kvsim::kArquivoCertificadoEmissor), outro.certificadoPem);
    EXPECT_EQ(kvsim::certificadoEmissor(st.file(S("guardado"))).certificadoPem, outro.certificadoPem);
    st.write(S("trocado/") + QString::fromLatin1(kvsim::kArquivoChaveEmissor), feito.chavePem);
    st.write(S("trocado/") + QString::fromLatin1(kvsim::kArquivoCertificadoEmissor), outro.certificadoPem);
    EXPECT_THROW(kvsim::certificadoEmissor(st.file(S("trocado"))), std::runtime_error);
}
