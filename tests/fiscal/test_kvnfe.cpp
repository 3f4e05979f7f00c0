// NF-e component: NFC-e QR-code and consultation addresses, the contingency
// key, the status codes and the two-way DANFE link.
#include "fiscal/KvDFeDANFeReportBase.h"
#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"

#include "support/TestStation.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// Sections are named by state and environment, H or P. NFCe_SP_P holds only a redirection to
// another section, and NFCe_MG_P has no consultation address, which the lookup error test relies
// on.
const QByteArray kServicos = R"([NFCe_SP_H]
URL-QRCode=https://h.sp.test/qrcode
URL-QRCode_2.00=https://h.sp.test/qrcode2
URL-ConsultaNFCe=https://h.sp.test/consulta

[NFCe_SP_P]
Usar=NFCe_SVSP_P

[NFCe_SVSP_P]
URL-QRCode=https://www.nfce.fazenda.sp.gov.br/qrcode

[NFCe_PR_P]
URL-QRCode=https://pr.test/qrcode?x=1
URL-QRCode_2.00=https://pr.test/qrcode?p=
URL-ConsultaNFCe=pr.test/consulta
URL-ConsultaNFCe_2.00=pr.test/consulta2

[NFCe_MG_P]
URL-QRCode=https://mg.test/qrcode?x=1
)";

// A key reads as state 35, year and month 2612, CNPJ, model 65, series 001, number 000000123,
// emission type, code and check digit. The emission type is the 35th digit: 1 here, and 9 in the
// off-line key.
const QString kChaveSP = "35261212345678000195650010000001231123456784";
const QString kChavePR = "41261212345678000195650010000001231123456781";
const QString kChaveSPOffline = "35261212345678000195650010000001239123456780";
const QString kChaveMG = "31261212345678000195650010000001231123456785";
const QDateTime kEmissao(QDate(2026, 12, 16), QTime(10, 20, 30));
// "2026-12-16T10:20:30-03:00" and "ZGlnZXN0", each byte as two hex digits.
const QString kEmissaoHex = "323032362D31322D31365431303A32303A33302D30333A3030";
const QString kDigestHex = "5A476C6E5A584E30";

// Computes the expected hash independently of the component, as upper-case hex. The inputs are
// plain ASCII, so the Latin-1 conversion loses nothing.
QString sha1(const QString& texto)
{
    return QString::fromLatin1(QCryptographicHash::hash(texto.toLatin1(), QCryptographicHash::Sha1).toHex().toUpper());
}

class KvNFeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services file is written before the component is created, so it is already in place
        // whenever the component reads it.
        station.write("KvNFeServicos.ini", kServicos);
        nfe = std::make_unique<TKvNFe>();
        auto& c = nfe->Configuracoes();
        c.Geral().setModeloDF(TdfModeloDF::moNFCe);
        // The id is deliberately short: version 1 addresses must pad it to 000001, version 2 must
        // leave it as 1.
        c.Geral().setIdCSC("1");
        c.Geral().setCSC("CSC123");
        // A manual zone fixes the "-03:00" inside the emission date text, so the expected hashes
        // do not depend on the machine's clock settings.
        c.WebServices().TimeZoneConf.setModoDeteccao(TTimeZoneModoDeteccao::tzManual);
        c.WebServices().TimeZoneConf.setTimeZoneStr("-03:00");
    }

    // Keeps total, tax, date and digest constant, so a test varies only state, environment, key,
    // recipient and layout version.
    QString qr(int uf, TdfTipoAmbiente amb, const QString& chave, const QString& dest = {}, double versao = 4.0)
    {
        return nfe->GetURLQRCode(uf, amb, chave, dest, kEmissao, 10.5, 1.25, "ZGlnZXN0", versao);
    }

    // Declared before the component so that it is destroyed after it: members are torn down in
    // reverse order, and the station outlives the object that works on its files.
    kvtest::TestStation station;
    std::unique_ptr<TKvNFe> nfe;
};

// Counts print calls and remembers the last document, without owning it, so tests can see what the
// component passed to its printer.
class FakeDanfe : public TKvDFeDANFeReportBase {
public:
    QString NomeClasse() const override { return "FakeDanfe"; }
    void ImprimirDANFE(TNFe* NFe) override
    {
        ++danfes;
        ultimo = NFe;
        // The flag has to be sampled during the call, because ImprimirCancelado leaves it cleared
        // once printing ends.
        viuCancelada = Cancelada();
    }
    void ImprimirEVENTO(TNFe*) override { ++eventos; }
    int danfes = 0;
    int eventos = 0;
    TNFe* ultimo = nullptr;
    bool viuCancelada = false;
};

} // namespace

TEST_F(KvNFeTest, QRCodeVersion1)
{
    nfe->Configuracoes().Geral().VersaoQRCode = TdfVersaoQrCode::veqr100;

    // State 35 writes the hex texts in lower case; no recipient, no "&cDest=".
    const QString p35 = "chNFe=" + kChaveSP + "&nVersao=100&tpAmb=2&dhEmi=" + kEmissaoHex.toLower() +
                        "&vNF=10.50&vICMS=1.25&digVal=" + kDigestHex.toLower() + "&cIdToken=";
    // The hash covers the parameters, the padded token id and the secret CSC, joined without
    // separators. The CSC itself must not appear in the address.
    EXPECT_EQ(qr(35, TdfTipoAmbiente::taHomologacao, kChaveSP),
              "https://h.sp.test/qrcode?" + p35 + "000001&cHashQRCode=" + sha1(p35 + "000001CSC123"));

    // Other states keep upper case; an address with "?" is followed by "&".
    const QString p31 = "chNFe=" + kChaveMG + "&nVersao=100&tpAmb=1&cDest=12345678909&dhEmi=" + kEmissaoHex +
                        "&vNF=10.50&vICMS=1.25&digVal=" + kDigestHex + "&cIdToken=";
    // The recipient is trimmed before use, so the blanks around it reach neither the address nor
    // the hashed text.
    EXPECT_EQ(qr(31, TdfTipoAmbiente::taProducao, kChaveMG, " 12345678909 "),
              "https://mg.test/qrcode?x=1&" + p31 + "000001&cHashQRCode=" + sha1(p31 + "000001CSC123"));

    // veqr000 with a 4.00 document is version 1 too.
    nfe->Configuracoes().Geral().VersaoQRCode = TdfVersaoQrCode::veqr000;
    EXPECT_EQ(qr(35, TdfTipoAmbiente::taHomologacao, kChaveSP),
              "https://h.sp.test/qrcode?" + p35 + "000001&cHashQRCode=" + sha1(p35 + "000001CSC123"));
}

TEST_F(KvNFeTest, QRCodeVersion2)
{
    // Normal emission: key, version, environment, token id without padding, hash.
    const QString p41 = kChavePR + "|2|1|";
    // This address already ends in "p=", so the parameters follow directly. The hash text is p41
    // plus "1" and the CSC, with no bar between them.
    EXPECT_EQ(qr(41, TdfTipoAmbiente::taProducao, kChavePR),
              "https://pr.test/qrcode?p=" + p41 + "1|" + sha1(p41 + "1CSC123"));

    // Off-line contingency key: day, vNF and digest hex before the token id.
    const QString off = kChaveSPOffline + "|2|1|16|10.50|" + kDigestHex.toLower() + "|";
    // Covers two fallbacks: the production section redirects to NFCe_SVSP_P, and that section has
    // no 2.00 address, so the plain one is used with "?p=" added.
    EXPECT_EQ(qr(35, TdfTipoAmbiente::taProducao, kChaveSPOffline),
              "https://www.nfce.fazenda.sp.gov.br/qrcode?p=" + off + "1|" + sha1(off + "1CSC123"));

    // Layout 3.10 uses the unversioned address and the version 1 form.
    const QString p310 = "chNFe=" + kChaveSP + "&nVersao=100&tpAmb=2&dhEmi=" + kEmissaoHex.toLower() +
                         "&vNF=10.50&vICMS=1.25&digVal=" + kDigestHex.toLower() + "&cIdToken=";
    // The section does offer a 2.00 address, so the result shows that the document's layout
    // decides, not merely which addresses exist.
    EXPECT_EQ(qr(35, TdfTipoAmbiente::taHomologacao, kChaveSP, {}, 3.10),
              "https://h.sp.test/qrcode?" + p310 + "000001&cHashQRCode=" + sha1(p310 + "000001CSC123"));
}

TEST_F(KvNFeTest, SubstituteTokenWithoutCsc)
{
    TGeralConfNFe& g = nfe->Configuracoes().Geral();
    // An empty CSC is what triggers the substitute token; the id stays set because it is part of
    // that token.
    g.setCSC("");
    g.setIdCSC("123");
    g.VersaoQRCode = TdfVersaoQrCode::veqr100;
    const QString p = "chNFe=" + kChaveSP + "&nVersao=100&tpAmb=2&dhEmi=" + kEmissaoHex.toLower() +
                      "&vNF=10.50&vICMS=1.25&digVal=" + kDigestHex.toLower() + "&cIdToken=";
    // CNPJ root from the key, the fixed piece, the key's year, token id from its third character.
    EXPECT_TRUE(qr(35, TdfTipoAmbiente::taHomologacao, kChaveSP)
                    .endsWith("&cHashQRCode=" + sha1(p + "000123" + "12345678KV260123")));
    // Traced: root 12345678, piece ZZ, year 26, and 0123 left of the padded id 000123 after its
    // first two characters give 12345678ZZ260123.
    g.PecaFixaTokenSubstituto = "ZZ";
    EXPECT_TRUE(qr(35, TdfTipoAmbiente::taHomologacao, kChaveSP)
                    .endsWith("&cHashQRCode=" + sha1(p + "000123" + "12345678ZZ260123")));
}

TEST_F(KvNFeTest, ConsultationAddressFollowsTheQrVersion)
{
    // Version 2 applies by default, so layout 4.00 takes the versioned address. Layout 3.10, or
    // veqr000 in the settings, falls back to the plain one.
    EXPECT_EQ(nfe->GetURLConsultaNFCe(41, TdfTipoAmbiente::taProducao, 4.0), "pr.test/consulta2");
    EXPECT_EQ(nfe->GetURLConsultaNFCe(41, TdfTipoAmbiente::taProducao, 3.10), "pr.test/consulta");
    nfe->Configuracoes().Geral().VersaoQRCode = TdfVersaoQrCode::veqr000;
    EXPECT_EQ(nfe->GetURLConsultaNFCe(41, TdfTipoAmbiente::taProducao, 4.0), "pr.test/consulta");
    // No address and no redirection: the lookup error reaches the printer.
    EXPECT_THROW(nfe->GetURLConsultaNFCe(31, TdfTipoAmbiente::taProducao, 4.0), EKvDFeException);
}

TEST_F(KvNFeTest, ContingencyKey)
{
    TNFe doc;
    doc.Ide.tpNF = TdfTipoNFe::tnSaida;
    doc.Ide.tpEmis = TdfTipoEmissao::teContingencia;
    doc.Ide.dEmi = QDateTime(QDate(2026, 12, 5), QTime(9, 0));
    doc.Dest.EnderDest.cMun = 3550308;
    // The emitter's city is in another state, so a key starting with 41 instead of 35 would reveal
    // that the wrong party was used.
    doc.Emit.EnderEmit.cMun = 4106902;
    doc.Dest.CNPJCPF = "12345678909";
    doc.Total.ICMSTot.vNF = 1234.565;  // half a cent goes to the even cent
    doc.Total.ICMSTot.vICMS = 10;
    // Reads as state 35, emission 2, the CPF padded to 14 digits, 123456 cents padded to 14, 1 for
    // ICMS present, 2 for ST absent, day 05 and check digit 9. Modulo 11 with weights 2 to 9 from
    // the right: the sum is 497, the remainder 2, and 11 - 2 = 9.
    EXPECT_EQ(nfe->GerarChaveContingencia(doc), "352000123456789090000000012345612059");

    // Recipient abroad, normal emission, odd cent rounded up to even.
    doc.Dest.EnderDest.UF = "EX";
    doc.Ide.tpEmis = TdfTipoEmissao::teNormal;
    doc.Ide.dEmi = QDateTime(QDate(2026, 12, 31), QTime(9, 0));
    doc.Total.ICMSTot.vNF = 1234.575;
    doc.Total.ICMSTot.vICMS = 0;
    doc.Total.ICMSTot.vST = 3;
    // A recipient abroad gives state 99 and a zeroed document number, although the CPF is still
    // set. Normal emission gives 0, 1234.575 becomes 123458 cents, the tax flags swap to 2 and 1,
    // and the day is 31.
    EXPECT_EQ(nfe->GerarChaveContingencia(doc), "990000000000000000000000012345821315");

    // Entry documents take the emitter's city; without a city code (or with
    // one too short to give the state) no key is made.
    doc.Dest.EnderDest.UF = "SP";
    doc.Ide.tpNF = TdfTipoNFe::tnEntrada;
    EXPECT_TRUE(nfe->GerarChaveContingencia(doc).startsWith("41"));
    const struct {
        TdfTipoNFe tipo;
        int cMun;
        const char* quem;
    } casos[] = {{TdfTipoNFe::tnEntrada, 0, "emitente"}, {TdfTipoNFe::tnEntrada, 5, "emitente"},
                 {TdfTipoNFe::tnSaida, 0, "destinatário"}};
    for (const auto& c : casos) {
        doc.Ide.tpNF = c.tipo;
        // Only the party under test gets the bad code; the other keeps a valid one, so the message
        // has to name the right party.
        doc.Emit.EnderEmit.cMun = c.tipo == TdfTipoNFe::tnEntrada ? c.cMun : 4106902;
        doc.Dest.EnderDest.cMun = c.tipo == TdfTipoNFe::tnSaida ? c.cMun : 3550308;
        try {
            const QString chave = nfe->GerarChaveContingencia(doc);
            // Reached only if no exception was thrown; it reports the key that should have been
            // refused.
            ADD_FAILURE() << "key made without a city code: " << chave.toStdString();
        } catch (const EKvDFeException& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()),
                      QStringLiteral("Código do município do %1 não informado: não é possível gerar a chave de "
                                     "contingência").arg(QString::fromUtf8(c.quem)));
        }
    }
}

TEST(KvNFeStatus, StatusCodes)
{
    struct Caso {
        int cStat;
        bool confirmada;
        bool cancelada;
    };
    // Codes are confirmed or cancelled, not both; 204 and 0 are neither.
    const Caso casos[] = {{100, true, false}, {110, true, false}, {150, true, false}, {301, true, false},
                          {302, true, false}, {303, true, false}, {101, false, true}, {135, false, true},
                          {151, false, true}, {155, false, true}, {204, false, false}, {0, false, false}};
    for (const Caso& c : casos) {
        EXPECT_EQ(TKvNFe::CstatConfirmada(c.cStat), c.confirmada) << c.cStat;
        // CstatProcessado must agree with CstatConfirmada on each of these codes.
        EXPECT_EQ(TKvNFe::CstatProcessado(c.cStat), c.confirmada) << c.cStat;
        EXPECT_EQ(TKvNFe::CstatCancelada(c.cStat), c.cancelada) << c.cStat;
    }
}

TEST_F(KvNFeTest, DanfeLinkIsTwoWay)
{
    FakeDanfe a, b;
    nfe->setDANFE(&a);
    EXPECT_EQ(a.KvNFe(), nfe.get());
    // Linking another printer must also clear the former one's pointer back to the component.
    nfe->setDANFE(&b);
    EXPECT_EQ(a.KvNFe(), nullptr);
    EXPECT_EQ(b.KvNFe(), nfe.get());
    // Starting from the printer's side has the same effect: the component switches over and b is
    // released.
    a.setKvNFe(nfe.get());
    EXPECT_EQ(nfe->DANFE(), &a);
    EXPECT_EQ(b.KvNFe(), nullptr);

    {
        // Taking the link inside a short scope lets the printer be destroyed while still linked.
        FakeDanfe c;
        c.setKvNFe(nfe.get());
        EXPECT_EQ(a.KvNFe(), nullptr);
    }
    // A printer that goes away leaves no dangling link.
    EXPECT_EQ(nfe->DANFE(), nullptr);

    a.setKvNFe(nfe.get());
    // The other direction: destroying the component must clear the pointer held by the surviving
    // printer.
    nfe.reset();
    EXPECT_EQ(a.KvNFe(), nullptr);
}

TEST_F(KvNFeTest, PrintingNeedsALinkedDanfe)
{
    try {
        nfe->ImprimirEvento();
        FAIL();
    } catch (const EKvDFeException& e) {
        EXPECT_STREQ(e.what(), "Componente DANFE não associado.");
    }
    // The document list raises a different exception type than the event printing above, so
    // callers catching one by type should mind the other.
    EXPECT_THROW(nfe->NotasFiscais().Imprimir(), EKvNFeException);

    FakeDanfe d;
    // The print type is set before linking and before any document is added; the new document
    // below is expected to carry it.
    d.setTipoDANFE(TdfTipoImpressao::tiNFCe);
    nfe->setDANFE(&d);
    nfe->ImprimirEvento();
    EXPECT_EQ(d.eventos, 1);
    nfe->NotasFiscais().Imprimir();
    EXPECT_EQ(d.danfes, 1);
    // Printing through the list hands the printer a null document, so an implementation has to
    // cope with that.
    EXPECT_EQ(d.ultimo, nullptr);
    nfe->NotasFiscais().ImprimirCancelado();
    EXPECT_TRUE(d.viuCancelada);
    EXPECT_FALSE(d.Cancelada());

    NotaFiscal& nota = nfe->NotasFiscais().Add();
    EXPECT_EQ(nota.NFe().Ide.tpImp, TdfTipoImpressao::tiNFCe);
    EXPECT_EQ(nota.NFe().Ide.modelo, 65);
    nota.Imprimir();
    // Printing one document passes its own address, not a copy.
    EXPECT_EQ(d.ultimo, &nota.NFe());

    // Operations a printer does not provide refuse by name.
    try {
        // The base class raises this error, and NomeClasse() supplies the name at its end.
        d.ImprimirDANFEResumido();
        FAIL();
    } catch (const EKvNFeException& e) {
        EXPECT_STREQ(e.what(), "ImprimirDANFEResumido não implementado em: FakeDanfe");
    }

    // Unlinking with null is allowed. The later error says DANFCe, not DANFE, for this model 65
    // document.
    nfe->setDANFE(nullptr);
    try {
        nota.Imprimir();
        FAIL();
    } catch (const EKvNFeException& e) {
        EXPECT_STREQ(e.what(), "Componente DANFCe não associado.");
    }
}
