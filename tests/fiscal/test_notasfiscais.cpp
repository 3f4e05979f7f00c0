// Document collection: splitting a text into documents, encodings,
// character references and the authorisation state.
#include "fiscal/KvNFe.h"
#include "fiscal/dfNotasFiscais.h"

#include "support/TestStation.h"
#include "platform/TextCodec.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Access keys of 44 digits. In the first, 65 is the model, 001 the series and 000000123 the
// number; the second differs in the number, 124, and the check digit. Tests tell documents apart
// by these keys.
const char* const kChave1 = "35261212345678000195650010000001231123456784";
const char* const kChave2 = "35261212345678000195650010000001241123456781";

// A small authorised NFC-e; xProd goes in as written (already escaped).
QString nfeProc(const QString& chave, const QString& xProd, int cStat = 100,
                const QString& xMotivo = "Autorizado o uso da NF-e")
{
    // The key goes in twice, as Id with the prefix NFe and as chNFe. Passing all four values to
    // one arg call replaces them in a single pass, so a percent sign in a product name isn't taken
    // for a place to fill. The text has no declaration; tests that need one put it in front. nNF
    // is 123 whichever key is given.
    return QStringLiteral(
               "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
               "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe%1\">"
               "<ide><cUF>35</cUF><cNF>12345678</cNF><natOp>VENDA</natOp><mod>65</mod><serie>1</serie>"
               "<nNF>123</nNF><dhEmi>2026-12-16T10:20:30-03:00</dhEmi><tpNF>1</tpNF><tpEmis>1</tpEmis>"
               "<tpAmb>2</tpAmb></ide>"
               "<emit><CNPJ>12345678000195</CNPJ><xNome>Mercado Bom Preço</xNome></emit>"
               "<det nItem=\"1\"><prod><cProd>1</cProd><xProd>%2</xProd><qCom>1.0000</qCom>"
               "<vUnCom>10.50</vUnCom><vProd>10.50</vProd></prod></det>"
               "<total><ICMSTot><vNF>10.50</vNF></ICMSTot></total>"
               "</infNFe></NFe>"
               "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><chNFe>%1</chNFe><nProt>135260000000001</nProt>"
               "<cStat>%3</cStat><xMotivo>%4</xMotivo></infProt></protNFe></nfeProc>")
        .arg(chave, xProd, QString::number(cStat), xMotivo);
}

const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// UTF-8 bytes held one per character, as a file read yields them.
QString comoBytes(const QString& texto)
{
    return QString::fromLatin1(texto.toUtf8());
}

// Each test gets its own object, so documents and settings never pass from one test to another.
// Members are built in the order written, so the station exists before nfe and outlives it.
class NotasFiscaisTest : public ::testing::Test {
protected:
    TNotasFiscais& notas() { return nfe.NotasFiscais(); }
    // Reads the first product of document i, so the document must exist and have an item. Tests
    // check the load before calling it.
    QString xProd(int i) { return notas().GetItem(i).NFe().Det.GetItem(0).Prod.xProd; }

    kvtest::TestStation station;
    TKvNFe nfe;
};

} // namespace

TEST_F(NotasFiscaisTest, Utf8DocumentWithAccentsAndProtocol)
{
    ASSERT_TRUE(notas().LoadFromString(comoBytes(kDeclaracao + nfeProc(kChave1, "Feijão Carioca 1kg"))));
    ASSERT_EQ(notas().Count(), 1);
    NotaFiscal& n = notas().GetItem(0);
    EXPECT_EQ(xProd(0), "Feijão Carioca 1kg");
    EXPECT_EQ(n.NFe().Emit.xNome, "Mercado Bom Preço");
    EXPECT_EQ(n.Msg(), "Autorizado o uso da NF-e");
    EXPECT_TRUE(n.Confirmada());
    EXPECT_TRUE(n.Processada());
    EXPECT_FALSE(n.Cancelada());
    // NumID is the key without the prefix NFe that the Id attribute has.
    EXPECT_EQ(n.NumID(), kChave1);
    EXPECT_TRUE(n.XMLOriginal().startsWith(kDeclaracao));
    // XMLAssinado is empty for a document without signature, though it has a protocol: being
    // authorised doesn't make it count as signed.
    EXPECT_TRUE(n.XMLAssinado().isEmpty());

    // A signed document: its signed XML is the original one, declaration
    // included, whichever of the two is asked for first.
    QString assinado = nfeProc(kChave2, "Sal");
    // Puts the signature where a real one stands, after infNFe and inside NFe. A signature value
    // alone is enough for the document to count as signed.
    assinado.replace("</infNFe></NFe>", "</infNFe><Signature><SignatureValue>x=</SignatureValue></Signature></NFe>");
    // Loads afresh on each round, because the order matters only for the first call on a new
    // document: neither getter may depend on the other having run.
    for (bool assinadoPrimeiro : {true, false}) {
        SCOPED_TRACE(assinadoPrimeiro);
        notas().Clear();
        ASSERT_TRUE(notas().LoadFromString(assinado));
        const NotaFiscal& s = notas().GetItem(0);
        const QString primeiro = assinadoPrimeiro ? s.XMLAssinado() : s.XMLOriginal();
        // The text was loaded without a declaration, so the one found here was added by the
        // collection.
        EXPECT_TRUE(primeiro.startsWith(kDeclaracao + "<nfeProc"));
        EXPECT_EQ(s.XMLAssinado(), s.XMLOriginal());
        EXPECT_EQ(s.NFe().signature.SignatureValue, "x=");
    }
}

TEST_F(NotasFiscaisTest, TwoDocumentsInOneText)
{
    // Documents may follow each other with a line break or directly. The split can't rely on the
    // break, and the single declaration at the start has to serve both.
    for (const QString& entre : {QStringLiteral("\r\n"), QString()}) {
        notas().Clear();
        const QString texto = kDeclaracao + nfeProc(kChave1, "Arroz") + entre + nfeProc(kChave2, "Café");
        ASSERT_TRUE(notas().LoadFromString(texto));
        ASSERT_EQ(notas().Count(), 2);
        EXPECT_EQ(notas().GetItem(0).NumID(), kChave1);
        EXPECT_EQ(notas().GetItem(1).NumID(), kChave2);
        EXPECT_EQ(xProd(1), "Café");
        const QString& primeiro = notas().GetItem(0).XMLOriginal();
        // The first document must end at its own closing tag and hold nothing of the second,
        // otherwise saving it would write both.
        EXPECT_TRUE(primeiro.endsWith("</nfeProc>"));
        EXPECT_FALSE(primeiro.contains(kChave2));
    }
    // Callers clear first; a new load appends.
    notas().LoadFromString(nfeProc(kChave1, "Arroz"));
    // Two documents from the last round plus this one make three. The valid indexes are 0 to 2, so
    // 3 raises out_of_range.
    EXPECT_EQ(notas().Count(), 3);
    EXPECT_THROW(notas().GetItem(3), std::out_of_range);

    // Text without a document adds nothing.
    notas().Clear();
    // Finding no document is reported by the return value and not by an exception.
    EXPECT_FALSE(notas().LoadFromString("<retConsSitNFe><cStat>217</cStat></retConsSitNFe>"));
    EXPECT_EQ(notas().Count(), 0);
}

TEST_F(NotasFiscaisTest, EncodingsAreTakenFromTheDeclaration)
{
    // A Latin-1 declaration is not decoded as UTF-8: the bytes stay as they are.
    const QString iso = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + nfeProc(kChave1, "Feijão");
    ASSERT_TRUE(notas().LoadFromString(comoBytes(iso)));
    // The expected text is built like comoBytes does it: the ã stays as the two characters of its
    // UTF-8 bytes, because the declaration names another encoding and is obeyed.
    EXPECT_EQ(xProd(0), QString::fromLatin1(QString("Feijão").toUtf8()));

    // UTF-8 bytes that went through Windows-1252 ("Ç" is C3 87, 0x87 reads as a
    // double dagger) are still taken back as their bytes.
    notas().Clear();
    // The euro sign is a harder case than the accents: its bytes E2 82 AC read as three
    // Windows-1252 characters, and the middle one has a code above 255. Simply cutting each
    // character down to a byte would lose it.
    const QByteArray utf8 = (kDeclaracao + nfeProc(kChave1, "AÇÚCAR €")).toUtf8();
    ASSERT_TRUE(notas().LoadFromString(toUnicode(utf8, "CP1252")));
    EXPECT_EQ(xProd(0), "AÇÚCAR €");

    // A UTF-8 declaration over already decoded letters keeps them.
    notas().Clear();
    // Here the characters are right already. The ã followed by a plain o is no UTF-8 sequence and
    // the euro sign is no single byte, so decoding again would damage the name.
    ASSERT_TRUE(notas().LoadFromString(kDeclaracao + nfeProc(kChave1, "Feijão €5")));
    EXPECT_EQ(xProd(0), "Feijão €5");
}

// Tags must be found before references are decoded, and the decoding must be one pass. In the
// third case, decoding first would end the name at "Vinho "; in the second, another pass would
// turn A&amp;B into A&B.
TEST_F(NotasFiscaisTest, CharacterReferencesAreDecodedOnce)
{
    struct Caso {
        const char* escrito;
        const char* lido;
    };
    const Caso casos[] = {
        {"P&amp;G Sab&atilde;o", "P&G Sabão"},
        {"A&amp;amp;B", "A&amp;B"},                         // escaped twice: one level stays
        {"Vinho &lt;/xProd&gt; tinto", "Vinho </xProd> tinto"},  // never turns into markup
        {"X &amp;lt;b&amp;gt;", "X &lt;b&gt;"},
        {"D&apos;agua &#45; 1L", "D'agua - 1L"},
    };
    for (const Caso& c : casos) {
        notas().Clear();
        ASSERT_TRUE(notas().LoadFromString(nfeProc(kChave1, QString::fromUtf8(c.escrito)))) << c.escrito;
        EXPECT_EQ(xProd(0), QString::fromUtf8(c.lido)) << c.escrito;
        // The number of items is checked because a name decoded into markup could upset the
        // structure of the document.
        EXPECT_EQ(notas().GetItem(0).NFe().Det.Count(), 1) << c.escrito;
    }
}

TEST_F(NotasFiscaisTest, AuthorisationState)
{
    // Confirmada is wider than authorised: it holds for 110 and 302 as well as for the 100 of the
    // first test. Code 135 sets only Cancelada, and 204 sets neither, so a caller can't infer one
    // state from the other being false.
    struct Caso {
        int cStat;
        bool confirmada;
        bool cancelada;
    };
    for (const Caso& c : {Caso{110, true, false}, Caso{302, true, false}, Caso{135, false, true},
                          Caso{204, false, false}}) {
        notas().Clear();
        notas().LoadFromString(nfeProc(kChave1, "Arroz", c.cStat, "Motivo"));
        EXPECT_EQ(notas().GetItem(0).Confirmada(), c.confirmada) << c.cStat;
        EXPECT_EQ(notas().GetItem(0).Cancelada(), c.cancelada) << c.cStat;
    }
    // Without a protocol nothing holds.
    notas().Clear();
    QString semProtocolo = nfeProc(kChave1, "Arroz");
    // Cuts the text before the protocol and closes the outer element again, so the document stays
    // well formed and lacks only the authorisation.
    semProtocolo = semProtocolo.left(semProtocolo.indexOf("<protNFe")) + "</nfeProc>";
    notas().LoadFromString(semProtocolo);
    EXPECT_EQ(notas().GetItem(0).cStat(), 0);
    EXPECT_FALSE(notas().GetItem(0).Confirmada());
    EXPECT_TRUE(notas().GetItem(0).Msg().isEmpty());
}

TEST_F(NotasFiscaisTest, FilesAndStreams)
{
    // No declaration: the file is taken as UTF-8.
    station.write("duas.xml", (nfeProc(kChave1, "Açúcar") + "\n" + nfeProc(kChave2, "Sal")).toUtf8());
    // A document already in the collection must keep its file name. The load appends two, 1 + 2 =
    // 3, and sets the name on those alone, at index 1 and 2.
    notas().Add().setNomeArq("anterior.xml");
    ASSERT_TRUE(notas().LoadFromFile(station.file("duas.xml")));
    ASSERT_EQ(notas().Count(), 3);
    EXPECT_EQ(notas().GetItem(0).NomeArq(), "anterior.xml");
    EXPECT_EQ(notas().GetItem(1).NomeArq(), station.file("duas.xml"));
    EXPECT_EQ(notas().GetItem(2).NomeArq(), station.file("duas.xml"));
    EXPECT_EQ(xProd(1), "Açúcar");

    // A Windows-1252 declaration reads the bytes as Windows-1252.
    notas().Clear();
    QByteArray cp1252 = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>";
    // Latin-1 is enough to make these bytes, since the accented letters used have the same codes
    // in Windows-1252.
    cp1252 += nfeProc(kChave1, "Pão").toLatin1();
    station.write("cp1252.xml", cp1252);
    ASSERT_TRUE(notas().LoadFromFile(station.file("cp1252.xml")));
    EXPECT_EQ(xProd(0), "Pão");

    // A file that can't be opened raises an exception, unlike a text without documents, which
    // returns false.
    EXPECT_THROW(notas().LoadFromFile(station.file("nao-existe.xml")), EKvNFeException);

    notas().Clear();
    QByteArray dados = (kDeclaracao + nfeProc(kChave2, "Óleo")).toUtf8();
    QBuffer buffer(&dados);
    buffer.open(QIODevice::ReadOnly);
    // Position 10 is inside the declaration, just after "<?xml vers". The load must still yield
    // the document for a stream left at such a place.
    buffer.seek(10);
    ASSERT_TRUE(notas().LoadFromStream(buffer));
    EXPECT_EQ(xProd(0), "Óleo");
}

TEST_F(NotasFiscaisTest, FileReadsAsItsBytesOnePerCharacter)
{
    // LoadFromFile decodes the bytes itself; it must read what LoadFromString
    // reads from the same bytes held one per character.
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray doc1 = nfeProc(kChave1, "Açúcar").toUtf8();
    const QByteArray latin1 = nfeProc(kChave1, "Pão").toLatin1();
    // The mixed cases have a declaration that doesn't match the bytes, with and without the byte
    // order mark. What matters is that both ways of loading agree, not which characters result.
    const struct {
        const char* nome;
        QByteArray bytes;
    } casos[] = {
        {"utf8", kDeclaracao.toUtf8() + doc1},
        {"utf8 with BOM", bom + kDeclaracao.toUtf8() + "\r\n" + doc1},
        {"utf8 declared, Latin-1 bytes", kDeclaracao.toUtf8() + latin1},
        {"BOM, utf8 declared, Latin-1 bytes", bom + kDeclaracao.toUtf8() + latin1},
        {"no encoding named", "<?xml version=\"1.0\"?>" + doc1},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + latin1},
        {"no declaration", doc1 + "\n" + nfeProc(kChave2, "Sal").toUtf8() + "\n"},
        {"declaration late in the text", "  <!-- x --><?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doc1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        station.write("doc.xml", c.bytes);
        // The results are copied into string lists before each Clear, which removes the documents
        // they came from.
        notas().Clear();
        ASSERT_TRUE(notas().LoadFromFile(station.file("doc.xml")));
        QStringList lidos;
        for (int i = 0; i < notas().Count(); ++i)
            lidos << xProd(i) << notas().GetItem(i).XMLOriginal();
        notas().Clear();
        QByteArray esperado = c.bytes;
        // A file without declaration is taken as UTF-8, but a string gives no such hint. Adding
        // the declaration puts the string on the same footing, so the comparison is fair.
        if (!esperado.contains("<?"))
            esperado.prepend(kDeclaracao.toLatin1());
        ASSERT_TRUE(notas().LoadFromString(QString::fromLatin1(esperado)));
        QStringList deString;
        for (int i = 0; i < notas().Count(); ++i)
            deString << xProd(i) << notas().GetItem(i).XMLOriginal();
        // Comparing whole lists also catches a different number of documents, and the XML kept for
        // each is compared along with the product name.
        EXPECT_EQ(lidos, deString);
    }
}

TEST_F(NotasFiscaisTest, NewDocumentDefaultsFollowTheConfiguration)
{
    // The settings come before Add, because a new document takes its defaults from them when it is
    // created: moNFCe becomes model 65 and the emission type is carried over.
    nfe.Configuracoes().Geral().setModeloDF(TdfModeloDF::moNFCe);
    nfe.Configuracoes().Geral().setFormaEmissao(TdfTipoEmissao::teOffLine);
    NotaFiscal& n = notas().Add();
    EXPECT_EQ(n.NFe().Ide.modelo, 65);
    EXPECT_DOUBLE_EQ(n.NFe().infNFe.Versao(), 4.0);
    EXPECT_EQ(n.NFe().Ide.tpNF, TdfTipoNFe::tnSaida);
    EXPECT_EQ(n.NFe().Ide.verProc, "KvNFe");
    EXPECT_EQ(n.NFe().Ide.tpAmb, TdfTipoAmbiente::taHomologacao);
    EXPECT_EQ(n.NFe().Ide.tpEmis, TdfTipoEmissao::teOffLine);
    EXPECT_EQ(n.NFe().Emit.EnderEmit.nro, "SEM NUMERO");
}

// Documents as other writers produce them, loaded from files.
TEST_F(NotasFiscaisTest, DeclarationWithoutEncodingIsUtf8)
{
    ASSERT_TRUE(notas().LoadFromFile(QStringLiteral(KV_TEST_DATA_DIR "/nfe_declaracao_sem_encoding.xml")));
    ASSERT_EQ(notas().Count(), 1);
    EXPECT_EQ(notas().GetItem(0).NFe().Emit.xNome, "Loja de Informática São João");
    EXPECT_EQ(xProd(0), "Cabo de força");
    EXPECT_TRUE(notas().GetItem(0).Confirmada());

    // Read as a string it is the same document.
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/nfe_declaracao_sem_encoding.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    notas().Clear();
    ASSERT_TRUE(notas().LoadFromString(QString::fromLatin1(f.readAll())));
    EXPECT_EQ(xProd(0), "Cabo de força");

    // A declaration naming another encoding is still not read as UTF-8.
    EXPECT_TRUE(dfTextoXML::DeclaraUtf8("<?xml version=\"1.0\"?><a/>"));
    EXPECT_TRUE(dfTextoXML::DeclaraUtf8("\xEF\xBB\xBF<?xml version='1.0' standalone='yes'?><a/>"));
    EXPECT_FALSE(dfTextoXML::DeclaraUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>"));
    EXPECT_FALSE(dfTextoXML::DeclaraUtf8("<a/>"));
    EXPECT_FALSE(dfTextoXML::DeclaraUtf8("<a><?xml version=\"1.0\"?></a>"));
}

// The reader refuses elements with a prefix, so the collection has to remove it before reading.
// Items, totals and payment are checked along with the protocol, because a prefix left in any part
// would leave that part unread.
TEST_F(NotasFiscaisTest, NamespacePrefixedDocumentIsRead)
{
    ASSERT_TRUE(notas().LoadFromFile(QStringLiteral(KV_TEST_DATA_DIR "/nfe_prefixo_namespace.xml")));
    ASSERT_EQ(notas().Count(), 1);
    const TNFe& n = notas().GetItem(0).NFe();
    EXPECT_EQ(n.Ide.modelo, 65);
    EXPECT_EQ(n.Ide.nNF, 1236);
    EXPECT_EQ(n.Emit.xNome, "MERCADO PREFIXO");
    ASSERT_EQ(n.Det.Count(), 2);
    EXPECT_EQ(n.Det[1].Prod.cProd, "B2");
    EXPECT_DOUBLE_EQ(n.Det[1].Prod.vProd, 9.9);
    EXPECT_DOUBLE_EQ(n.Total.ICMSTot.vNF, 29.9);
    ASSERT_EQ(n.pag.Count(), 1);
    EXPECT_TRUE(notas().GetItem(0).Confirmada());
    EXPECT_EQ(notas().GetItem(0).Msg(), "Autorizado o uso da NF-e");
}
