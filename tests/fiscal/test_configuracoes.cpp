// Configuration tree of the NF-e component: defaults, setter rules, the INI
// round trip and the document folders.
#include "fiscal/KvNFe.h"

#include "support/TestStation.h"
#include "platform/IniFile.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace kv;

namespace {

// GoogleTest builds a new fixture object for each test, so the station exists before the test body
// creates its TKvNFe. That order matters because the default paths are expected under
// station.path().
class ConfiguracoesTest : public ::testing::Test {
protected:
    kvtest::TestStation station;
};

} // namespace

TEST_F(ConfiguracoesTest, FreshTreeDefaults)
{
    TKvNFe nfe;
    TConfiguracoesNFe& c = nfe.Configuracoes();
    EXPECT_EQ(c.SessaoIni, "NFe");
    EXPECT_EQ(c.WebServices().ResourceName, "KvNFeServicos");
    EXPECT_EQ(c.Arquivos().PathSalvar(), station.path() + "/Docs/");
    EXPECT_EQ(c.Arquivos().PathSchemas(), station.path() + "/Schemas/");
    EXPECT_EQ(c.Arquivos().IniServicos(), station.path() + "/KvNFeServicos.ini");
    EXPECT_EQ(c.WebServices().UF(), "SP");
    EXPECT_EQ(c.WebServices().UFCodigo(), 35);
    EXPECT_EQ(c.WebServices().Ambiente(), TdfTipoAmbiente::taHomologacao);
    EXPECT_EQ(c.WebServices().AmbienteCodigo(), 2);
    EXPECT_EQ(c.Geral().ModeloDF(), TdfModeloDF::moNFe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 55);
    EXPECT_EQ(c.Geral().VersaoDF, TdfVersaoDF::ve400);
    EXPECT_EQ(c.Geral().VersaoQRCode, TdfVersaoQrCode::veqr200);
    EXPECT_EQ(c.Geral().FormaEmissaoCodigo(), 1);
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFe");
    // The model is changed on a live tree to show that both the numeric code and the component's
    // document name follow it, with no further call.
    c.Geral().setModeloDF(TdfModeloDF::moNFCe);
    EXPECT_EQ(c.Geral().ModeloDFCodigo(), 65);
    EXPECT_EQ(nfe.GetNomeModeloDFe(), "NFCe");
}

TEST_F(ConfiguracoesTest, SetterRules)
{
    TKvNFe nfe;
    TConfiguracoesNFe& c = nfe.Configuracoes();
    TWebServicesConf& ws = c.WebServices();
    // Zero attempts are not accepted; the setter puts the default of 5 in their place.
    ws.setTentativas(0);
    EXPECT_EQ(ws.Tentativas(), 5);
    // The interval has a floor of 1000: 500 is raised to it, while 1500 passes unchanged.
    ws.setIntervaloTentativas(500);
    EXPECT_EQ(ws.IntervaloTentativas(), 1000u);
    ws.setIntervaloTentativas(1500);
    EXPECT_EQ(ws.IntervaloTentativas(), 1500u);
    ws.setUF("pr");
    EXPECT_EQ(ws.UF(), "PR");
    EXPECT_EQ(ws.UFCodigo(), 41);
    // An unknown state is ignored without an error, and the earlier PR with its code 41 stays in
    // force.
    ws.setUF("XX");
    EXPECT_EQ(ws.UF(), "PR");

    TGeralConfNFe& g = c.Geral();
    // The identifier is kept as six digits: "1" is padded to 000001, and text that is no number
    // becomes 000000 instead of being refused.
    g.setIdCSC("1");
    EXPECT_EQ(g.IdCSC(), "000001");
    g.setIdCSC("abc");
    EXPECT_EQ(g.IdCSC(), "000000");
    g.setCSC("  TOKEN-123  ");
    EXPECT_EQ(g.CSC(), "TOKEN-123");

    // A format without markers is replaced by the default text, because alerts built from it would
    // lose their message. A format holding just %MSG% is accepted.
    g.setFormatoAlerta("sem marcas");
    EXPECT_EQ(g.FormatoAlerta(), "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
    g.setFormatoAlerta("%MSG%!");
    EXPECT_EQ(g.FormatoAlerta(), "%MSG%!");

    // SSLLib is derived from the three separate choices. Changing the crypto library alone matches
    // no preset, hence libCustom; once HTTP is OpenSSL and signing is LibXml2, the combination is
    // recognised as libOpenSSL.
    g.setSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libCustom);
    g.setSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    g.setSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libOpenSSL);
    // The setter also reaches the component's own SSL object, so the two must not be set apart.
    EXPECT_EQ(nfe.SSL().SSLHttpLib, TSSLHttpLib::httpOpenSSL);
    // The derivation works the other way round as well: choosing a preset overwrites the
    // individual libraries.
    g.setSSLLib(TSSLLib::libNone);
    EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryNone);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libNone);

    TArquivosConf& a = c.Arquivos();
    // Day folders sit inside month folders, so turning days on turns months on, and turning months
    // off takes days with them.
    a.setSepararPorDia(true);
    EXPECT_TRUE(a.SepararPorMes());
    a.setSepararPorMes(false);
    EXPECT_FALSE(a.SepararPorDia());

    c.Certificados().setSenha("segredo");
    EXPECT_EQ(c.Certificados().Senha(), "segredo");
    // Blanks inside the serial number are removed and letters raised, so " ab 12 cd " is stored as
    // AB12CD.
    c.Certificados().setNumeroSerie(" ab 12 cd ");
    EXPECT_EQ(c.Certificados().NumeroSerie(), "AB12CD");
}

TEST_F(ConfiguracoesTest, IniRoundTripKeepsSecretsEnciphered)
{
    // The block ends the life of the writing component and its IniFile before the raw bytes are
    // read, so the second tree can get its values from the file alone.
    const QString arquivo = station.file("ConfigNFe.ini");
    {
        TKvNFe nfe;
        TConfiguracoesNFe& c = nfe.Configuracoes();
        // The cipher key is set before GravarIni and must be the same in the tree that calls
        // LerIni. It is set by hand on both sides here.
        c.ChaveCryptINI = "chave-da-estacao";
        c.Geral().setModeloDF(TdfModeloDF::moNFCe);
        c.Geral().setIdCSC("7");
        c.Geral().setCSC("CSC-SECRETO-123");
        c.Geral().setFormaEmissao(TdfTipoEmissao::teOffLine);
        c.WebServices().setUF("MG");
        c.WebServices().setAmbiente(TdfTipoAmbiente::taProducao);
        c.WebServices().setProxyHost("proxy.loja");
        c.WebServices().setProxyPass("senha-proxy");
        c.Certificados().setSenha("senha-pfx");
        c.Arquivos().SepararPorAno = true;
        c.Arquivos().PathNFe = "/var/nfe";
        c.RespTec().IdCSRT = 3;
        IniFile ini(arquivo);
        c.GravarIni(ini);
    }
    const QByteArray bruto = station.read("ConfigNFe.ini");
    // The raw file is searched for the clear secrets. A round trip alone would also pass if they
    // were written as plain text.
    for (const char* segredo : {"CSC-SECRETO-123", "senha-proxy", "senha-pfx"})
        EXPECT_FALSE(bruto.contains(segredo)) << segredo;

    TKvNFe outro;
    TConfiguracoesNFe& c = outro.Configuracoes();
    c.ChaveCryptINI = "chave-da-estacao";
    IniFile ini(arquivo);
    c.LerIni(ini);
    EXPECT_EQ(c.Geral().ModeloDF(), TdfModeloDF::moNFCe);
    // The identifier was given as "7"; it returns in its padded form.
    EXPECT_EQ(c.Geral().IdCSC(), "000007");
    EXPECT_EQ(c.Geral().CSC(), "CSC-SECRETO-123");
    EXPECT_EQ(c.Geral().FormaEmissao(), TdfTipoEmissao::teOffLine);
    EXPECT_EQ(c.WebServices().UF(), "MG");
    EXPECT_EQ(c.WebServices().Ambiente(), TdfTipoAmbiente::taProducao);
    EXPECT_EQ(c.WebServices().ProxyPass(), "senha-proxy");
    EXPECT_EQ(c.Certificados().Senha(), "senha-pfx");
    EXPECT_TRUE(c.Arquivos().SepararPorAno);
    EXPECT_EQ(c.Arquivos().PathNFe, "/var/nfe");
    EXPECT_EQ(c.RespTec().IdCSRT, 3);

    // The copy of a tree carries the same values.
    TKvNFe terceiro;
    // Assign copies from the tree just read, without going through a file. Comparing a secret and
    // a folder covers two different branches of the tree.
    terceiro.Configuracoes().Assign(c);
    EXPECT_EQ(terceiro.Configuracoes().Geral().CSC(), "CSC-SECRETO-123");
    EXPECT_EQ(terceiro.Configuracoes().Arquivos().PathNFe, "/var/nfe");
}

TEST_F(ConfiguracoesTest, DocumentFoldersByDateAndLiteral)
{
    TKvNFe nfe;
    TArquivosConfNFe& a = nfe.Configuracoes().Arquivos();
    const QDateTime data(QDate(2026, 3, 9), QTime(10, 0));
    const QString base = station.path() + "/Docs";

    // With months alone, year and month share one level, 202603. The empty first argument falls
    // back to the default document folder.
    a.setSepararPorMes(true);
    QString p = a.GetPath("", "", "", "", data);
    EXPECT_EQ(p, base + "/202603");
    // GetPath also creates the folder, so asking for a path touches the disk.
    EXPECT_TRUE(QDir(p).exists());

    TKvNFe outro;
    TArquivosConfNFe& b = outro.Configuracoes().Arquivos();
    b.SepararPorCNPJ = true;
    b.SepararPorAno = true;
    b.setSepararPorDia(true);
    b.AdicionarLiteral = true;
    // The levels come in a fixed order: issuer digits, year, month, day, literal. With the year
    // split off, the month shrinks from 202603 to 03. Model 65 selects the literal NFCe.
    EXPECT_EQ(b.GetPathNFe("12.345.678/0001-95", "", data, 65), base + "/12345678000195/2026/03/09/NFCe");
    // A folder already ending with the literal gets no second level.

    TKvNFe terceiro;
    TArquivosConfNFe& c = terceiro.Configuracoes().Arquivos();
    c.AdicionarLiteral = true;
    // The path comes back unchanged, trailing slash included, since it already ends with the
    // literal. With an empty path the literal is appended to the default folder.
    EXPECT_EQ(c.GetPath(station.path() + "/Evento/", "Evento"), station.path() + "/Evento/");
    EXPECT_EQ(c.GetPath("", "Evento"), base + "/Evento");
}

TEST(TimeZoneConf, ModesGiveTheEmissionOffset)
{
    TTimeZoneConf tz;
    // December is summer in Brazil, so the expected -03:00 for SP also states that no summer time
    // is added.
    const QDateTime quando(QDate(2026, 12, 16), QTime(10, 0));
    tz.setModoDeteccao(TTimeZoneModoDeteccao::tzDF);
    EXPECT_EQ(tz.Offset("AC", quando), "-05:00");
    EXPECT_EQ(tz.Offset("am", quando), "-04:00");
    EXPECT_EQ(tz.Offset("SP", quando), "-03:00");

    tz.setModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    // The manual offset needs sign, two-digit hours and minutes; "-3" raises an exception instead
    // of being completed.
    EXPECT_THROW(tz.setTimeZoneStr("-3"), EKvDFeException);
    tz.setTimeZoneStr("+01:30");
    // In manual mode the state is ignored: SP gets +01:30, not -03:00.
    EXPECT_EQ(tz.Offset("SP", quando), "+01:30");
}
