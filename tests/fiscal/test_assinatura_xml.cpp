// Canonical XML and the XML-DSig signature of NF-e documents: known answers
// for the canonical form, and a signed NFC-e that fails the check on each
// kind of tampering, naming the element that gave it away.
#include "fiscal/dfAssinaturaXml.h"
#include "support/TlsTestCA.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Both fields hold raw file contents, as AssinarXml takes them. They must come from the same pair:
// a certificate of another key makes the verification fail at SignatureValue.
struct ParChaves {
    QByteArray chave;
    QByteArray certificado;
};

// An unreadable file gives an empty array and no test failure here, so a missing key or
// certificate shows only where its bytes are used.
QByteArray lerArquivo(const QString& nome)
{
    QFile f(nome);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A throwaway RSA key with its certificate.
ParChaves gerarParChaves()
{
    // The directory and its files are deleted when this function returns, so the key and
    // certificate are read into memory in the return expression, while both still exist.
    QTemporaryDir pasta;
    const kvtest::TlsTestCA ca(pasta.path());
    return {lerArquivo(ca.serverKeyFile), lerArquivo(ca.serverCertFile)};
}

// The pair is generated on the first call and then shared by every test in the process. Tests that
// need a different signer call gerarParChaves() directly.
const ParChaves& emitente()
{
    static const ParChaves p = gerarParChaves();
    return p;
}

// Serves as both the Id of infNFe and the target of the signature's Reference, so signing and
// verifying must be given this same value.
const QString kId = QStringLiteral("NFe35240112345678000195650010000000421000000428");

// Unsigned document the signing tests start from. It holds an escaped ampersand, line breaks
// inside infNFe, a CDATA section and a default namespace that infNFe only inherits. infNFeSupl and
// protNFe lie outside infNFe, the element with the signed Id, so a change there leaves the digest
// alone.
QString nfce()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                          "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
                          "<infNFe versao=\"4.00\" Id=\"%1\">\n"
                          "  <ide><nNF>42</nNF><serie>1</serie></ide>\n"
                          "  <det nItem=\"1\"><prod><xProd>GASOLINA &amp; ADITIVO</xProd><vProd>50.00</vProd></prod></det>\n"
                          "  <total><ICMSTot><vNF>50.00</vNF></ICMSTot></total>\n"
                          "</infNFe>"
                          "<infNFeSupl><qrCode><![CDATA[https://exemplo/qr?p=1&b=2]]></qrCode></infNFeSupl>"
                          "</NFe>"
                          "<protNFe versao=\"4.00\"><infProt><chNFe>x</chNFe><cStat>100</cStat></infProt></protNFe>"
                          "</nfeProc>")
        .arg(kId);
}

// The SHA-1 default matters to the tampering test: its keyed-hash case looks for the text
// "xmldsig#rsa-sha1" in the signed document.
QString assinada(kv::TDigestAssinatura d = kv::TDigestAssinatura::Sha1)
{
    return kv::AssinarXml(nfce(), kId, emitente().chave, emitente().certificado, d);
}

// Replaces every occurrence, so the search text has to be specific enough to hit only the intended
// place. The check that it is present keeps a case from quietly running on an unedited document.
QString trocar(QString xml, const QString& de, const QString& para)
{
    EXPECT_TRUE(xml.contains(de)) << de.toStdString();
    return xml.replace(de, para);
}

// Text of the first element with this tag, which must be present and written without attributes.
// For "nNF" in "<nNF>42</nNF>" the start is 0 + 3 + 2 = 5, the 2 being the angle brackets, and the
// closing tag is found at 7, which leaves "42".
QString entre(const QString& xml, const QString& tag)
{
    const qsizetype i = xml.indexOf(u'<' + tag + u'>') + tag.size() + 2;
    return xml.mid(i, xml.indexOf(QStringLiteral("</") + tag + u'>', i) - i);
}

} // namespace

TEST(CanonicalXml, RendersTheKnownFormOfStartTagsNamespacesAndAttributeOrder)
{
    const QString entrada = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<!-- antes -->\n<doc>\n"
        "   <e1   />\n"
        "   <e2   ></e2>\n"
        "   <e3   name = \"elem3\"   id=\"elem3\"   />\n"
        "   <e4   name=\"elem4\"   id=\"elem4\"   ></e4>\n"
        "   <e5 a:attr=\"out\" b:attr=\"sorted\" attr2=\"all\" attr=\"I'm\"\n"
        "      xmlns:b=\"http://www.ietf.org\"\n"
        "      xmlns:a=\"http://www.w3.org\"\n"
        "      xmlns=\"http://example.org\"/>\n"
        "   <e6 xmlns=\"\" xmlns:a=\"http://www.w3.org\">\n"
        "      <e7 xmlns=\"http://www.ietf.org\">\n"
        "         <e8 xmlns=\"\" xmlns:a=\"http://www.w3.org\">\n"
        "            <e9 xmlns=\"\" xmlns:a=\"http://www.ietf.org\"/>\n"
        "         </e8>\n"
        "      </e7>\n"
        "   </e6>\n"
        "   <t a=\"&#9;x&#10;&lt;&quot;\">1 &lt; 2 &amp;&gt; 3&#13;<![CDATA[<y>&]]><!-- fora --><?pi  dado?></t>\n"
        "   <u a=\"x\ty\r\nz\">a\r\nb\rc</u>\n"
        "</doc>\n<!-- depois -->");
    const QString esperado = QStringLiteral(
        "<doc>\n"
        "   <e1></e1>\n"
        "   <e2></e2>\n"
        "   <e3 id=\"elem3\" name=\"elem3\"></e3>\n"
        "   <e4 id=\"elem4\" name=\"elem4\"></e4>\n"
        "   <e5 xmlns=\"http://example.org\" xmlns:a=\"http://www.w3.org\" xmlns:b=\"http://www.ietf.org\" "
        "attr=\"I'm\" attr2=\"all\" b:attr=\"sorted\" a:attr=\"out\"></e5>\n"
        "   <e6 xmlns:a=\"http://www.w3.org\">\n"
        "      <e7 xmlns=\"http://www.ietf.org\">\n"
        "         <e8 xmlns=\"\">\n"
        "            <e9 xmlns:a=\"http://www.ietf.org\"></e9>\n"
        "         </e8>\n"
        "      </e7>\n"
        "   </e6>\n"
        "   <t a=\"&#x9;x&#xA;&lt;&quot;\">1 &lt; 2 &amp;&gt; 3&#xD;&lt;y&gt;&amp;<?pi dado?></t>\n"
        "   <u a=\"x y z\">a\nb\nc</u>\n"
        "</doc>");
    QByteArray saida;
    QString erro;
    // An empty Id canonicalises the whole document.
    ASSERT_TRUE(kv::CanonicalizarXml(entrada, {}, saida, &erro)) << erro.toStdString();
    EXPECT_EQ(QString::fromUtf8(saida), esperado);
}

// With an Id, only that element is rendered, but it takes over what its ancestors declared: the
// default namespace, xmlns:xsi even though nothing inside uses it, and xml:lang. That last one is
// sorted after Id and versao because it belongs to a namespace.
TEST(CanonicalXml, ASignedElementCarriesTheNamespacesInScopeAndLeavesItsSignatureOut)
{
    const QString entrada = QStringLiteral(
        "<raiz xmlns=\"urn:a\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xml:lang=\"pt\">"
        "<evento><infEvento Id=\"ID1\" versao=\"1.00\"><x>ação</x>"
        "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/></Signature></infEvento></evento></raiz>");
    QByteArray saida;
    ASSERT_TRUE(kv::CanonicalizarXml(entrada, QStringLiteral("ID1"), saida));
    EXPECT_EQ(QString::fromUtf8(saida),
              QStringLiteral("<infEvento xmlns=\"urn:a\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "Id=\"ID1\" versao=\"1.00\" xml:lang=\"pt\"><x>ação</x></infEvento>"));
}

TEST(CanonicalXml, RefusesWhatItCannotCanonicaliseSafely)
{
    // The second case is well-formed and is refused for its document type alone. With a duplicated
    // Id there would be no telling which element is meant.
    const struct {
        const char* caso;
        QString xml;
        QString id;
    } casos[] = {
        {"not well-formed", QStringLiteral("<a><b></a>"), {}},
        {"document type", QStringLiteral("<!DOCTYPE a [<!ENTITY e \"xx\">]><a>&e;</a>"), {}},
        {"missing Id", QStringLiteral("<a><b Id=\"X\"/></a>"), QStringLiteral("Y")},
        {"duplicated Id", QStringLiteral("<a><b Id=\"X\"/><c Id=\"X\"/></a>"), QStringLiteral("X")},
    };
    for (const auto& c : casos) {
        QByteArray saida;
        QString erro;
        EXPECT_FALSE(kv::CanonicalizarXml(c.xml, c.id, saida, &erro)) << c.caso;
        EXPECT_FALSE(erro.isEmpty()) << c.caso;
    }
}

TEST(AssinaturaXml, ASignedNfceVerifiesWithEitherDigest)
{
    for (const auto d : {kv::TDigestAssinatura::Sha1, kv::TDigestAssinatura::Sha256}) {
        const QString xml = assinada(d);
        // The group sits after infNFeSupl, as the last child of NFe.
        EXPECT_TRUE(xml.contains(QStringLiteral("</infNFeSupl><Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")));
        EXPECT_TRUE(xml.contains(QStringLiteral("</Signature></NFe>")));
        // No key is passed in: the verification takes it from the X509Certificate inside the
        // document.
        const kv::TVerificacaoAssinatura v = kv::VerificarAssinaturaXml(xml, kId);
        EXPECT_TRUE(v.Valida) << v.Campo.toStdString() << ": " << v.Mensagem.toStdString();
    }
}

TEST(AssinaturaXml, EachKindOfTamperingIsCaughtAndNamed)
{
    const QString xml = assinada();
    const ParChaves par = gerarParChaves();
    // Same document and digest method under a second key, so its certificate and signature value
    // can be transplanted into the first document while the digest still fits.
    const QString outro = kv::AssinarXml(nfce(), kId, par.chave, par.certificado);
    const QString digestOriginal = entre(xml, QStringLiteral("DigestValue"));
    // The digest of an edited item, put back into SignedInfo: only the
    // signature value can tell.
    QString editada = trocar(nfce(), QStringLiteral("<vProd>50.00</vProd>"), QStringLiteral("<vProd>5.00</vProd>"));
    const QString digestEditado = entre(kv::AssinarXml(editada, kId, emitente().chave, emitente().certificado),
                                        QStringLiteral("DigestValue"));
    // The variable now holds the signed document with the price edited and its old digest and
    // signature still in place. Before this it was the unsigned text, signed only to obtain the
    // matching digest.
    editada = trocar(xml, QStringLiteral("<vProd>50.00</vProd>"), QStringLiteral("<vProd>5.00</vProd>"));

    // The expected field also fixes which check reports first. Changing the digest text, the
    // Reference or a method alters SignedInfo and so spoils the signature value too, yet the more
    // specific element must be named. The second infNFe is inserted outside the signed one,
    // leaving its content intact, so only the repeated Id can give it away.
    const struct {
        const char* caso;
        QString xml;
        QString id;
        QString campo;
    } casos[] = {
        {"edited item", editada, kId, QStringLiteral("DigestValue")},
        {"edited attribute", trocar(xml, QStringLiteral("nItem=\"1\""), QStringLiteral("nItem=\"2\"")), kId,
         QStringLiteral("DigestValue")},
        {"digest recomputed for the edit", trocar(editada, digestOriginal, digestEditado), kId,
         QStringLiteral("SignatureValue")},
        {"certificate of another key", trocar(xml, entre(xml, QStringLiteral("X509Certificate")),
                                              entre(outro, QStringLiteral("X509Certificate"))),
         kId, QStringLiteral("SignatureValue")},
        {"signature value of another key", trocar(xml, entre(xml, QStringLiteral("SignatureValue")),
                                                  entre(outro, QStringLiteral("SignatureValue"))),
         kId, QStringLiteral("SignatureValue")},
        {"certificate not DER", trocar(xml, entre(xml, QStringLiteral("X509Certificate")), QStringLiteral("S1ZFTUlTU09S")),
         kId, QStringLiteral("X509Certificate")},
        {"made-up digest text", trocar(xml, digestOriginal, QStringLiteral("KVEMISSOR")), kId,
         QStringLiteral("DigestValue")},
        {"no signature", nfce(), kId, QStringLiteral("Signature")},
        {"reference to another element", trocar(xml, QStringLiteral("URI=\"#") + kId, QStringLiteral("URI=\"#X")), kId,
         QStringLiteral("Reference")},
        {"second element with the same Id",
         trocar(xml, QStringLiteral("<infNFeSupl>"), QStringLiteral("<infNFe Id=\"") + kId + QStringLiteral("\"/><infNFeSupl>")),
         kId, QStringLiteral("Id")},
        {"keyed-hash method", trocar(xml, QStringLiteral("xmldsig#rsa-sha1"), QStringLiteral("xmldsig#hmac-sha1")), kId,
         QStringLiteral("SignatureMethod")},
        {"other transform", trocar(xml, QStringLiteral("xmldsig#enveloped-signature"),
                                   QStringLiteral("http://www.w3.org/TR/1999/REC-xpath-19991116")),
         kId, QStringLiteral("Transform")},
        {"not XML", QStringLiteral("isto não é xml"), kId, QStringLiteral("XML")},
    };
    for (const auto& c : casos) {
        const kv::TVerificacaoAssinatura v = kv::VerificarAssinaturaXml(c.xml, c.id);
        EXPECT_FALSE(v.Valida) << c.caso;
        EXPECT_EQ(v.Campo, c.campo) << c.caso << ": " << v.Mensagem.toStdString();
        EXPECT_FALSE(v.Mensagem.isEmpty()) << c.caso;
    }
}

TEST(AssinaturaXml, SigningRefusesUnusableInput)
{
    // Each call below spoils one input and keeps the others usable, so the exception can be put
    // down to that input.
    const auto& p = emitente();
    EXPECT_THROW(kv::AssinarXml(nfce(), QStringLiteral("NFeX"), p.chave, p.certificado), std::runtime_error);
    EXPECT_THROW(kv::AssinarXml(nfce(), kId, QByteArray("chave"), p.certificado), std::runtime_error);
    EXPECT_THROW(kv::AssinarXml(nfce(), kId, p.chave, QByteArray("cert")), std::runtime_error);
    // The Id is found here and the key pair is good; what the document lacks is the NFe element
    // whose last child the signature becomes.
    EXPECT_THROW(kv::AssinarXml(QStringLiteral("<a Id=\"X\"/>"), QStringLiteral("X"), p.chave, p.certificado),
                 std::runtime_error);
}

TEST(AssinaturaXml, ADocumentSignedByAnotherImplementationVerifies)
{
    // Signed by an independent XML-DSig tool (RSA-SHA256, base64 broken in
    // lines, a comment inside the signed element).
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/nfce_assinada_externa.xml"));
    // Stops the test when the sample cannot be opened, since the checks below would otherwise run
    // on an empty text.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    const kv::TVerificacaoAssinatura v = kv::VerificarAssinaturaXml(xml, kId);
    EXPECT_TRUE(v.Valida) << v.Campo.toStdString() << ": " << v.Mensagem.toStdString();
    // Comments are not signed; the text is.
    EXPECT_TRUE(kv::VerificarAssinaturaXml(trocar(xml, QStringLiteral("comentario"), QStringLiteral("outro")), kId).Valida);
    // The tag is part of the search text because "42" also occurs in the Id, which must stay
    // unchanged for the Reference to resolve.
    EXPECT_EQ(kv::VerificarAssinaturaXml(trocar(xml, QStringLiteral("<nNF>42<"), QStringLiteral("<nNF>43<")), kId).Campo,
              QStringLiteral("DigestValue"));
}
