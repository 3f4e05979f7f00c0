/*
 * Exercises the building, parsing and checking of BR Code texts, the tag-length-value strings
 * behind Pix QR codes. Published samples from a data file go through the CRC, the validator and a
 * parse-and-write round trip, while other codes are built from fields and compared character by
 * character. Expected CRCs come either from literals or from a second CRC routine written here
 * over UTF-8 bytes, so the library is not measured against itself. Table-driven tests hold each
 * case as a name, an input and an expected text, and the name goes into the failure trace. The
 * refusal tests pin exact message fragments, so a reworded message breaks them.
 */
#include "pix/KvPIXBRCode.h"
#include "pix/KvPIXCD.h"

#include <QFile>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Exemplo {
    QString tipo;
    QString payload;
};

// Loads the sample rows in file order, skipping blank lines and those starting with '#'. The order
// matters, because one test below takes row 0 and expects its specific name and CRC.
std::vector<Exemplo> exemplosPublicados()
{
    std::vector<Exemplo> r;
    QFile f(QStringLiteral(KV_TEST_DATA_DIR "/pix-brcode-examples.tsv"));
    // This has to be EXPECT and not ASSERT: gtest's fatal assertions return without a value, which
    // a function returning a vector cannot do. A failed open therefore ends in an empty result,
    // and callers must cope with that.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString linha = in.readLine();
        if (linha.startsWith('#') || linha.trimmed().isEmpty())
            continue;
        const QStringList c = linha.split('\t');
        // Only the first and third columns are kept, so a data row needs at least three
        // tab-separated columns; at() does not accept an index past the end.
        r.push_back({c.at(0), c.at(2)});
    }
    return r;
}

} // namespace

TEST(BRCode, Crc16CheckValue)
{
    // 29B1 is the standard check value of CRC-16/CCITT-FALSE for these nine digits. Empty input
    // leaves the register at its starting value, hence FFFF rather than 0000.
    EXPECT_EQ(CalcularCRC16BRCode("123456789"), "29B1");
    EXPECT_EQ(CalcularCRC16BRCode(""), "FFFF");
}

TEST(BRCode, PublishedExamplesAreValidAndComeBackByteForByte)
{
    const auto exemplos = exemplosPublicados();
    // The fatal assertion keeps the test from passing with nothing checked: with an empty vector
    // the loop below would run zero times. Adding a sample to the data file means raising this
    // count.
    ASSERT_EQ(exemplos.size(), 6u);
    for (const auto& e : exemplos) {
        SCOPED_TRACE(e.payload.toStdString());
        // The CRC covers all the text before its own four digits, including the "6304" that
        // announces it, so only four characters are cut off and not eight.
        EXPECT_EQ(CalcularCRC16BRCode(e.payload.left(e.payload.size() - 4)), e.payload.right(4));
        EXPECT_EQ(ValidarBRCode(e.payload), "");
        // Templates 26, 27 and 80 keep their GUIs (another letter case,
        // another arrangement, the recurrence's location).
        TKvBRCode code;
        code.SetAsString(e.payload);
        EXPECT_EQ(code.AsString().toStdString(), e.payload.toStdString());
    }
}

TEST(BRCode, StaticCodeFromFieldsMatchesManualExample)
{
    TKvPIXQRCodeEstatico code;
    code.SetMerchantName("Fulano de Tal");
    code.SetMerchantCity("BRASILIA");
    code.SetPixKey("123e4567-e12b-12d1-a456-426655440000");
    // Field 26 is 58 long: 18 for the GUI sub-field (4 of header plus 14) and 40 for the key (4
    // plus 36). With no TxId set, field 62 still appears and carries "***" in sub-field 05.
    EXPECT_EQ(code.AsString(),
              "00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-4266554400005204000053039865802BR"
              "5913Fulano de Tal6008BRASILIA62070503***63041D3D");
    EXPECT_EQ(code.PixKeyType(), tchAleatoria);
    // The amount is written with two decimals and a point, so 100.5 becomes "100.50". Zero means
    // no amount: it clears field 54 instead of storing "0.00".
    code.SetTransactionAmount(100.5);
    EXPECT_EQ(code.GetValueID(54), "100.50");
    code.SetTransactionAmount(0);
    EXPECT_EQ(code.GetValueID(54), "");
}

TEST(BRCode, DynamicCodeMatchesManualExample)
{
    TKvPIXQRCodeDinamico code;
    code.SetMerchantName("Fulano de Tal");
    code.SetMerchantCity("BRASILIA");
    // The scheme is dropped before storing: the 48 counted in "2548" is the host and path alone,
    // and 18 + 4 + 48 gives the 70 of field 26. A dynamic code also carries "010212", which the
    // static one above lacks.
    code.SetURL("https://pix.example.com/8b3da2f39a4140d1a91abd93113bd441");
    EXPECT_EQ(code.AsString(),
              "00020101021226700014br.gov.bcb.pix2548pix.example.com/8b3da2f39a4140d1a91abd93113bd441"
              "5204000053039865802BR5913Fulano de Tal6008BRASILIA62070503***630464E4");
}

TEST(BRCode, NamesAreCutAndFoldedToAscii)
{
    TKvBRCode code;
    code.SetMerchantName(QStringLiteral("  Padaria São João Ção ÀÉÎÕÜ ñ ×÷ fim  "));
    // Outer blanks go first, accents are folded, and the cut comes at 25 characters. The folded
    // "AEIOU" loses its U because that would be the 26th.
    EXPECT_EQ(code.MerchantName(), "Padaria Sao Joao Cao AEIO");
    code.SetMerchantCity(QStringLiteral("São Paulo\tCapital"));
    // The tab counts as a separator and becomes a plain space. The city limit is 15, so "Sao Paulo
    // Capital" stops after "Capit".
    EXPECT_EQ(code.MerchantCity(), "Sao Paulo Capit");
}

TEST(BRCode, AdditionalInfoTooLongForTemplate26IsRefused)
{
    TKvPIXQRCodeEstatico code;
    code.SetMerchantName("Loja");
    code.SetMerchantCity("Cidade");
    code.SetPixKey("123e4567-e12b-12d1-a456-426655440000");
    // 18 (gui) + 40 (key) + 4 + info: 37 characters make the template 99 long.
    code.SetAdditionalInfo(QString(37, 'x'));
    EXPECT_TRUE(code.AsString().contains("2699"));
    // The room left depends on the key, so the setter accepts 38 characters and the refusal comes
    // only when the code is built. The sum is then 18 + 40 + 4 + 38 = 100, which a two-digit
    // length cannot express.
    code.SetAdditionalInfo(QString(38, 'x'));
    try {
        code.AsString();
        ADD_FAILURE() << "an additional information one character too long was accepted";
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "AdditionalInfo excede o limite do BR Code: 38 caracteres, no máximo 37 com esta chave");
    }
    EXPECT_EQ(code.AdditionalInfo(), QString(38, 'x')); // nothing cut behind the caller's back
    // IgnoreErrors does not lift this limit, since no well-formed field 26 could hold the text. It
    // stays on for the 120-character call below, where the setter itself throws because that text
    // exceeds 99 on its own.
    code.IgnoreErrors = true;
    EXPECT_THROW(code.AsString(), EKvPixException);
    try {
        code.SetAdditionalInfo(QString(120, 'y'));
        ADD_FAILURE() << "a text longer than any template was stored";
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "AdditionalInfo excede o limite do BR Code: 120 caracteres, no máximo 37 com esta chave");
    }
}

TEST(BRCode, ErrorsAndIgnoreErrors)
{
    TKvPIXQRCodeEstatico code;
    EXPECT_THROW(code.SetTxId(QString(26, 'A')), EKvPixException);
    // The line above already proves that the call throws; this repeat is there to read the
    // message.
    try {
        code.SetTxId(QString(26, 'A'));
    } catch (const EKvPixException& e) {
        EXPECT_EQ(e.Message(), "Chave TxId excede 25 Caracteres");
    }
    EXPECT_THROW(code.SetPixKey("nao-e-chave"), EKvPixException);
    EXPECT_THROW(code.AsString(), EKvPixException); // no name, city or key
    // From here on IgnoreErrors is set, and the checks separate what it relaxes from what it does
    // not. The 25-character TxId limit is lifted, and the 26 characters are stored uncut. Errors
    // in the structure still throw: identifier 100 does not fit two digits, "000201260" leaves
    // "260", too short for an identifier and a length, and "AB" is not a numeric identifier.
    code.IgnoreErrors = true;
    code.SetTxId(QString(26, 'A'));
    EXPECT_EQ(code.TxId(), QString(26, 'A'));
    EXPECT_THROW(code.SetValueID(100, "x"), EKvPixException);
    EXPECT_THROW(code.SetMerchantCategoryCode(99), EKvPixException);
    EXPECT_THROW(code.SetAsString("000201260"), EKvPixException);
    EXPECT_THROW(code.SetAsString("AB0201"), EKvPixException);
    TKvTLV tlv;
    // A single field follows the same rule: "0005abc" declares five characters but only three
    // follow. The next text declares three and has three, so it parses and writes back unchanged.
    EXPECT_THROW(tlv.SetAsString("0005abc"), EKvPixException);
    tlv.SetAsString("0503***");
    EXPECT_EQ(tlv.V(), "***");
    EXPECT_EQ(tlv.AsString(), "0503***");
}

namespace {

// CRC-16/CCITT-FALSE written here again, over the bytes a QR code carries.
QString crcDosBytes(const QByteArray& bytes)
{
    // The register starts at all ones, takes each byte into its high half and shifts left eight
    // times, applying the polynomial 0x1021 when the top bit falls out. The mask keeps 16 bits,
    // since unsigned is wider.
    unsigned crc = 0xFFFF;
    for (const unsigned char b : bytes) {
        crc ^= unsigned(b) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    // Zero padding keeps the result at four digits, as field 63 requires: a register of 0xA1 gives
    // "00A1".
    return QString::asprintf("%04X", crc);
}

// A payload body ending in "6304" closed with its CRC over the UTF-8 bytes.
QString comCrc(const QString& corpo) { return corpo + crcDosBytes(corpo.toUtf8()); }

// 36 characters long, which is why the expected texts write "0136" in front of it. A key of
// another length would change that number and the length of field 26 in each text that uses it.
const QString kChave = QStringLiteral("123e4567-e12b-12d1-a456-426655440000");

} // namespace

TEST(BRCode, BuiltCodesFoldNormaliseAndCutAsTheQrCarriesThem)
{
    struct Caso {
        const char* nome;
        // A function rather than a finished string, so the code is built inside the loop, under
        // the trace that names the case.
        std::function<QString()> gerar;
        QString esperado; // without the CRC
    };
    const Caso casos[] = {
        {"accents in name, city and additional information",
         [] {
             // The additional information goes in as sub-field 02 of field 26. Its length is taken
             // after folding: "Inscricao evento" is 16 characters, and 18 + 40 + 4 + 16 gives 78.
             TKvPIXQRCodeEstatico c;
             c.SetMerchantName(QStringLiteral("Padaria São João"));
             c.SetMerchantCity(QStringLiteral("Brasília"));
             c.SetPixKey(kChave);
             c.SetAdditionalInfo(QStringLiteral("Inscrição evento"));
             return c.AsString();
         },
         "00020126780014br.gov.bcb.pix0136" + kChave +
             "0216Inscricao evento52040000530398658"
             "02BR5916Padaria Sao Joao6008Brasilia62070503***6304"},
        {"accents stored decomposed",
         [] {
             // Here the accent is a separate combining character after its letter. It must vanish
             // without leaving a placeholder, so the 17 stored units of the name become the 16 of
             // "Araujo Materiais".
             TKvPIXQRCodeDinamico c;
             c.SetMerchantName(QStringLiteral("Arau\u0301jo Materiais"));
             c.SetMerchantCity(QStringLiteral("Sa\u0303o Paulo"));
             c.SetURL("https://pix.example.com/qr/abc");
             return c.AsString();
         },
         "00020101021226440014br.gov.bcb.pix2522pix.example.com/qr/abc5204000053039865802BR"
         "5916Araujo Materiais6009Sao Paulo62070503***6304"},
        {"limits counted after folding",
         [] {
             // Cutting before folding would give a shorter name. The first 25 raw units include
             // four combining marks and would end at "Jose Araujo Conceicao", 21 characters;
             // folding first leaves room for " Fil". The city keeps 15 in the same way.
             TKvPIXQRCodeEstatico c;
             c.SetMerchantName(QStringLiteral("Jose\u0301 Arau\u0301jo Conceic\u0327a\u0303o Filho"));
             c.SetMerchantCity(QStringLiteral("Sa\u0303o Jose\u0301 dos Campos"));
             c.SetPixKey(kChave);
             return c.AsString();
         },
         "00020126580014br.gov.bcb.pix0136" + kChave +
             "5204000053039865802BR5925Jose Araujo Conceicao Fil6015Sao Jose dos Ca62070503***6304"},
        {"reusable dynamic code with amount and txid",
         [] {
             // SetReutilizavel(true) turns field 01 from "12" into "11". The amount lands between
             // fields 53 and 58 whatever the order of the setter calls. The TxId has 26
             // characters, one more than the static class accepts, and makes field 62 30 long.
             TKvPIXQRCodeDinamico c;
             c.SetMerchantName("Loja");
             c.SetMerchantCity("Cidade");
             c.SetURL("pix.example.com/qr/abc");
             c.SetReutilizavel(true);
             c.SetTransactionAmount(10.5);
             c.SetTxId("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
             return c.AsString();
         },
         "00020101021126440014br.gov.bcb.pix2522pix.example.com/qr/abc520400005303986540510.505802BR"
         "5904Loja6006Cidade62300526ABCDEFGHIJKLMNOPQRSTUVWXYZ6304"},
        {"receiver of the Pix component with a decomposed name",
         [] {
             // The same folding and cutting must hold when the component fills the code from its
             // receiver's data. The ampersand is plain ASCII and stays, and it counts towards the
             // 25 characters.
             TKvPixCD cd;
             cd.Recebedor.SetNome(QStringLiteral("Conceic\u0327a\u0303o & Arau\u0301jo Comercio Ltda"));
             cd.Recebedor.SetCidade(QStringLiteral("Maringa\u0301"));
             return cd.GerarQRCodeDinamico("pix.example.com/qr/abc");
         },
         "00020101021226440014br.gov.bcb.pix2522pix.example.com/qr/abc5204000053039865802BR"
         "5925Conceicao & Araujo Comerc6007Maringa62070503***6304"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString gerado = c.gerar();
        EXPECT_EQ(gerado.toStdString(), comCrc(c.esperado).toStdString());
        // What a UTF-8 reader gets from the picture: plain ASCII, a CRC that
        // holds over those bytes, a code that passes the check.
        const QByteArray bytes = gerado.toUtf8();
        // The two encodings agree only if the text is pure ASCII; a surviving accent would take
        // two bytes in UTF-8 and one in Latin-1.
        EXPECT_EQ(bytes, gerado.toLatin1());
        EXPECT_EQ(crcDosBytes(bytes.left(bytes.size() - 4)), QString::fromLatin1(bytes.right(4)));
        EXPECT_EQ(ValidarBRCode(QString::fromUtf8(bytes)), "");
    }
}

TEST(BRCode, ACodeCarryingUtf8TextKeepsItsCrcThroughAUtf8Reader)
{
    // A provider's code with an accented city: its CRC covers the UTF-8
    // bytes, so the check passes and writing it back changes no byte.
    const QString codigo =
        comCrc(QStringLiteral("00020101021226440014br.gov.bcb.pix2522pix.example.com/qr/abc5204000053039865802BR"
                              "5904Loja6009São Paulo62070503***6304"));
    // Field lengths count characters while the CRC counts bytes: "São Paulo" is declared as 9 but
    // takes 10 bytes in UTF-8. Mixing up the two units would either misread the fields or refuse
    // the code.
    const QByteArray bytes = codigo.toUtf8();
    const QString lido = QString::fromUtf8(bytes);
    EXPECT_EQ(ValidarBRCode(lido), "");
    EXPECT_EQ(CalcularCRC16BRCode(lido.left(lido.size() - 4)), crcDosBytes(bytes.left(bytes.size() - 4)));
    TKvPIXQRCodeDinamico code;
    // Parsing keeps the text as received. The folding done by the name and city setters must not
    // happen here, or the city would lose its accent and the bytes would differ.
    code.SetAsString(lido);
    EXPECT_EQ(code.URL(), "pix.example.com/qr/abc");
    EXPECT_EQ(code.AsString().toUtf8(), bytes);
    // The same text with its CRC taken over Latin-1 bytes is refused.
    const QString latin1 = lido.left(lido.size() - 4) + crcDosBytes(lido.left(lido.size() - 4).toLatin1());
    // In Latin-1 the "ã" is one byte instead of two, so the CRC runs over different data.
    EXPECT_NE(ValidarBRCode(latin1), "");
}

TEST(BRCode, CheckRefusesWhatAPayersAppWouldRefuse)
{
    // The expected messages below rely on this first row holding the name "Fulano de Tal" and
    // ending in 1D3D. With no rows loaded, at() throws and the test fails here.
    const QString manual = exemplosPublicados().at(0).payload;
    // Eight characters come off: the "6304" header and the four CRC digits.
    const QString semCrc = manual.left(manual.size() - 8);
    QString velho = manual;
    // One letter changes and the length stays, so the fields still parse and only the CRC gives
    // the change away.
    velho.replace("Fulano de Tal", "Fulano de Tai");
    struct Caso {
        const char* nome;
        QString payload;
        QString motivo; // a part of the message
    };
    // Most cases that break a field rule are closed with comCrc, so the CRC is right and the
    // refusal must come from the rule under test. In the case with a wrong key length, for
    // instance, "0137" announces 37 characters where 36 remain inside field 26, while the outer 58
    // is still correct.
    const Caso casos[] = {
        {"wrong CRC", manual.left(manual.size() - 1) + "E", "CRC 1D3E não confere, o texto dá 1D3D"},
        {"stale CRC", velho, "não confere"},
        {"lower-case CRC is the same CRC", manual.left(manual.size() - 4) + "1d3d", ""},
        {"no CRC field", semCrc, "sem o CRC (campo 63)"},
        {"CRC of three characters", semCrc + "63031D3", "o CRC (campo 63) deve ter 4 caracteres"},
        {"a field after the CRC", manual + "5802BR", "dados após o CRC"},
        {"text after the CRC", manual + "x", "dados após o CRC"},
        {"truncated name", manual.left(manual.indexOf("5913")) + "5915GABRIEL AN", "campo 59 truncado: declara 15 caracteres, restam 10"},
        {"empty", "", "texto vazio"},
        {"not a field", "00XX01", "campo mal formado na posição 1"},
        {"payload format not first",
         comCrc("010212000201" + semCrc.mid(6) + "6304"), "o campo 00 deve abrir o texto com 01"},
        {"template 26 of another arrangement",
         comCrc("00020126560012br.com.other0136" + kChave + "5204000053039865802BR5904Loja6006Cidade62070503***6304"),
         "não traz o GUI br.gov.bcb.pix"},
        {"template 26 with neither key nor URL",
         comCrc("00020126180014br.gov.bcb.pix5204000053039865802BR5904Loja6006Cidade62070503***6304"),
         "não traz chave Pix nem URL"},
        {"key length inside template 26 wrong",
         comCrc("00020126580014br.gov.bcb.pix0137" + kChave + "5204000053039865802BR5904Loja6006Cidade62070503***6304"),
         "modelo 26: campo 01 truncado"},
        {"no merchant name",
         comCrc("00020126580014br.gov.bcb.pix0136" + kChave + "5204000053039865802BR6006Cidade62070503***6304"),
         "falta o campo 59"},
        {"no additional data",
         comCrc("00020126580014br.gov.bcb.pix0136" + kChave + "5204000053039865802BR5904Loja6006Cidade6304"),
         "falta o campo 62"},
        {"merchant name over 25 characters",
         comCrc("00020126580014br.gov.bcb.pix0136" + kChave + "5204000053039865802BR5926" + QString(26, 'N') +
                "6006Cidade62070503***6304"),
         "excede 25 caracteres"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const QString r = ValidarBRCode(c.payload);
        // An empty reason marks a code that must pass. It needs its own branch, because contains()
        // is true for an empty text and would accept whatever message came back.
        if (c.motivo.isEmpty()) {
            EXPECT_EQ(r, "");
        } else {
            EXPECT_TRUE(r.startsWith("BR Code inválido: ")) << r.toStdString();
            EXPECT_TRUE(r.contains(c.motivo)) << r.toStdString();
        }
    }
}
