// The behaviour settings over a table of params.ini files.
#include "VendaFixture.h"

#include "core/uFuncoes.h"
#include "db/DemoStore.h"
#include "sale/EntradaItem.h"
#include "sale/ParametrosVenda.h"

namespace {

// Writes the given text as the station's params.ini and loads it into a fresh settings object.
// AUTOROBO starts as true, so a caller that finds it false knows that the load itself cleared it.
TParametrosVenda carregar(const kvtest::TestStation& st, const QByteArray& ini)
{
    st.write(QStringLiteral("params.ini"), ini);
    TParametrosVenda p;
    p.AUTOROBO = true;
    p.CarregarParametros(st.file(QStringLiteral("params.ini")));
    return p;
}

} // namespace

TEST_F(VendaFixture, WithoutParamsIniEverySettingTakesItsDefault)
{
    // Nothing is written to params.ini here, so each value below is what CarregarParametros puts
    // in by itself. A changed default has to be changed in this test as well.
    TParametrosVenda p;
    p.AUTOROBO = true;
    p.CarregarParametros(st.file(QStringLiteral("params.ini")));
    EXPECT_EQ(p.TipoAtividade, 1);
    EXPECT_EQ(p.ViasVale, 1);
    EXPECT_EQ(p.ViasCarteira, 2);
    EXPECT_EQ(p.ViasCartao, 2);
    EXPECT_EQ(p.ViasCupom, 1);
    // This is in milliseconds, while the file gives whole seconds: further down, INTVIAS=2 is
    // expected to load as 2000.
    EXPECT_EQ(p.IntVias, 3000);
    EXPECT_DOUBLE_EQ(p.ValidaValorCupom, 900.0);
    EXPECT_EQ(p.FDeposito, 0);
    EXPECT_EQ(p.Tempo, QStringLiteral("00:05:00"));
    EXPECT_EQ(p.vTipoBarras, QStringLiteral("T"));
    EXPECT_EQ(p.vTipoCertPix, 1);
    EXPECT_FALSE(p.RoboNFCE);
    EXPECT_FALSE(p.VALIDANOTAPEND);
    EXPECT_FALSE(p.AutoCF || p.IdentCliente || p.FrentistaCupom || p.TEMCARTEIRA || p.Online || p.ENVIAEMAIL);
    EXPECT_TRUE(p.vSenhaPix.isEmpty() && p.vChaveShipay.isEmpty() && p.vPerfil.isEmpty());
    EXPECT_DOUBLE_EQ(p.DescontoAuto, 0);
    // It was set to true before the load, so false shows that the load overwrites the field and
    // does not just leave it at its initial value.
    EXPECT_FALSE(p.AUTOROBO);
}

TEST_F(VendaFixture, OnlyAnUpperCaseSIsOnAndNumbersReadAsTheStationWritesThem)
{
    // Each case pairs the text of an ini file with a check run on the settings loaded from it. A
    // new rule needs only a new row, and the loop below does the rest.
    struct Caso {
        const char* nome;
        QByteArray ini;
        std::function<void(const TParametrosVenda&)> confere;
    };
    const Caso casos[] = {
        {"S liga", "[CONFIG]\nAUTOCF=S\nCLIENTECF=S\nFRENTISTACUPOM=S\nVNFCEPEND=S\nROBONFCE=S\n[MODO]\nONLINE=S\n"
                   "[CARTEIRA]\nATIVO=S\n[EMAIL]\nATIVO=S\n",
         [](const TParametrosVenda& p) {
             // The flags are joined with && so that one setting still off fails the case. The rows
             // that expect "off" join them with || for the same reason.
             EXPECT_TRUE(p.AutoCF && p.IdentCliente && p.FrentistaCupom && p.VALIDANOTAPEND && p.RoboNFCE);
             EXPECT_TRUE(p.Online && p.TEMCARTEIRA && p.ENVIAEMAIL);
         }},
        {"s, SIM, 1 desligam", "[CONFIG]\nAUTOCF=s\nCLIENTECF=SIM\nFRENTISTACUPOM=1\n",
         [](const TParametrosVenda& p) { EXPECT_FALSE(p.AutoCF || p.IdentCliente || p.FrentistaCupom); }},
        {"chave em outra seção não conta", "[MODO]\nAUTOCF=S\n[CONFIG]\nONLINE=S\n",
         [](const TParametrosVenda& p) { EXPECT_FALSE(p.AutoCF || p.Online); }},
        {"valor com vírgula e milhar", "[CONFIG]\nVALORCUPOM=1.500,75\nDESCONTO=0,15\n",
         [](const TParametrosVenda& p) {
             // The dot groups thousands and the comma marks decimals, so 1.500,75 is read as
             // 1500.75. A reader that took the dot as the decimal mark would fail here.
             EXPECT_DOUBLE_EQ(p.ValidaValorCupom, 1500.75);
             EXPECT_DOUBLE_EQ(p.DescontoAuto, 0.15);
         }},
        {"limite zero ou negativo vira 900", "[CONFIG]\nVALORCUPOM=0\n",
         [](const TParametrosVenda& p) { EXPECT_DOUBLE_EQ(p.ValidaValorCupom, 900); }},
        {"limite negativo", "[CONFIG]\nVALORCUPOM=-10,5\n", [](const TParametrosVenda& p) { EXPECT_DOUBLE_EQ(p.ValidaValorCupom, 900); }},
        {"limite ilegível", "[CONFIG]\nVALORCUPOM=abc\n", [](const TParametrosVenda& p) { EXPECT_DOUBLE_EQ(p.ValidaValorCupom, 900); }},
        {"vias que não são números", "[CONFIG]\nVIAS=abc\nVIASCARTEIRA=2,5\nVIASCARTAO=\nVIASCUPOM=x\nINTVIAS=?\nDEPOSITOPDV=um\n",
         [](const TParametrosVenda& p) {
             // None of the texts in this file is a whole number: letters, 2,5, an empty value and
             // a question mark. Each field ends on the same value as when there is no file at all,
             // and the load raises no error.
             EXPECT_EQ(p.ViasVale, 1);
             EXPECT_EQ(p.ViasCarteira, 2);
             EXPECT_EQ(p.ViasCartao, 2);
             EXPECT_EQ(p.ViasCupom, 1);
             EXPECT_EQ(p.IntVias, 3000);
             EXPECT_EQ(p.FDeposito, 0);
         }},
        {"números inteiros", "[CONFIG]\nVIAS=3\nVIASCARTAO=1\nINTVIAS=2\nDEPOSITOPDV=7\nATIVIDADE=2\nPAGINACAO=3\n"
                             "POSI_CODIGO=2\nPOSF_CODIGO=7\nPOSI_PESO=8\nPOSF_PESO=12\nDECIMAL_PESO=3\nTEMPO=00:10:00\nTIPOBARRA=P\n",
         [](const TParametrosVenda& p) {
             EXPECT_EQ(p.ViasVale, 3);
             EXPECT_EQ(p.ViasCartao, 1);
             // The 2 seconds in the file become 2000 ms.
             EXPECT_EQ(p.IntVias, 2000);
             EXPECT_EQ(p.FDeposito, 7);
             EXPECT_EQ(p.TipoAtividade, 2);
             EXPECT_EQ(p.FPaginacao, 3);
             // The five label positions are compared as one tuple, so the order here must match
             // the expected one: code from 2 to 7, weight from 8 to 12, 3 decimals.
             EXPECT_EQ(std::make_tuple(p.PosICodigo, p.posFCodigo, p.PosIPeso, p.PosFPeso, p.DecimalPeso),
                       std::make_tuple(2, 7, 8, 12, 3));
             EXPECT_EQ(p.Tempo, QStringLiteral("00:10:00"));
             EXPECT_EQ(p.vTipoBarras, QStringLiteral("P"));
         }},
        {"atividade ilegível", "[CONFIG]\nATIVIDADE=posto\n", [](const TParametrosVenda& p) { EXPECT_EQ(p.TipoAtividade, 1); }},
        {"senha do certificado cifrada",
         QByteArray("[CARTEIRA]\nCERTPIX=cert.pfx\nCERTTIPO=2\nSHICLITOKEN=") +
             TExec::Crypt(QStringLiteral("C"), QStringLiteral("cli-9")).toLatin1() + "\nSCERTPIX=" +
             TExec::Crypt(QStringLiteral("C"), QStringLiteral("s3cr3t")).toLatin1() + "\n",
         [](const TParametrosVenda& p) {
             // The file holds the output of TExec::Crypt with mode "C", and the loaded field must
             // hold the clear text again. The token SHICLITOKEN takes the same path and comes back
             // as cli-9.
             EXPECT_EQ(p.vSenhaPix, QStringLiteral("s3cr3t"));
             EXPECT_FALSE(p.SenhaPixIlegivel);
             EXPECT_EQ(p.vCaminhoPix, QStringLiteral("cert.pfx"));
             EXPECT_EQ(p.vChaveShipay, QStringLiteral("cli-9"));
             EXPECT_EQ(p.vTipoCertPix, 2);
         }},
        {"senha em claro não é usada", "[CARTEIRA]\nSCERTPIX=senha-em-claro\n",
         [](const TParametrosVenda& p) {
             // A value that does not decrypt is dropped, not passed on as typed. SenhaPixIlegivel
             // tells this case apart from a station with no password set, where the field is empty
             // too.
             EXPECT_TRUE(p.vSenhaPix.isEmpty());
             EXPECT_TRUE(p.SenhaPixIlegivel);
         }},
    };
    // Each case gets its own settings object from carregar, so nothing loaded by one row can make
    // the next one pass.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const TParametrosVenda p = carregar(st, c.ini);
        c.confere(p);
        // No ini text in the table mentions AUTOROBO, so it must come back false after each load,
        // whatever else the file holds.
        EXPECT_FALSE(p.AUTOROBO);
    }
}

TEST_F(VendaFixture, ConfigGeralGivesTheStationModeAndTheForecourtDecimals)
{
    // The same object is loaded twice, so the second load must replace both values that the first
    // one left: false by true, and "3" by "2".
    TParametrosVenda p;
    p.CarregarConfigGeral(st.file(QStringLiteral("ConfigGeral.ini")));
    EXPECT_FALSE(p.NAOFISCAL);
    EXPECT_EQ(p.DECIMALPOSTO, QStringLiteral("3"));
    st.write(QStringLiteral("ConfigGeral.ini"), "[PDV]\nNAOFISCAL=S\n[POSTO]\nDECIMAL=2\n");
    p.CarregarConfigGeral(st.file(QStringLiteral("ConfigGeral.ini")));
    EXPECT_TRUE(p.NAOFISCAL);
    EXPECT_EQ(p.DECIMALPOSTO, QStringLiteral("2"));
}

// The demo's own settings read scale labels; without them the message names
// the missing keys instead of "'' não é um valor numérico válido.".
TEST_F(VendaFixture, ScaleLabelsReadOnTheDemoSettingsAndAMissingPositionIsNamed)
{
    // The label contains 00123, which is read as product code 123, and 1250, which is read as the
    // price 12,50. The leading zeros of the code do not survive the reading.
    const QString etiqueta = QStringLiteral("2001230012505");
    // This file sets only ATIVIDADE, so all four position keys are missing and the message has to
    // name all four.
    const TParametrosVenda sem = carregar(st, "[CONFIG]\r\nATIVIDADE=1\r\n");
    const TEntradaItem::TEnter e = TEntradaItem::LerEnter(etiqueta, sem);
    // The failure comes back in the result's tipo and erro and is not thrown, so the caller has to
    // look at tipo before it uses the code.
    EXPECT_EQ(e.tipo, TEntradaItem::TEnter::Erro);
    EXPECT_EQ(e.erro, QStringLiteral("Etiqueta de balança sem configuração: defina POSI_CODIGO, POSF_CODIGO, POSI_PESO, "
                                     "POSF_PESO na seção [CONFIG] do params.ini."));

    // The demo settings are written into the folder that still holds the short params.ini from
    // above, so this also covers adding the label positions to an existing file.
    ASSERT_TRUE(kv::storedb::writeDemoStationSettings(st.path()));
    TParametrosVenda demo;
    demo.AUTOROBO = true;
    demo.CarregarParametros(st.file(QStringLiteral("params.ini")));
    EXPECT_EQ(demo.TipoAtividade, 1) << "what was there stays";
    const TEntradaItem::TEnter lida = TEntradaItem::LerEnter(etiqueta, demo);
    // The checks after this one use codigo and etiqueta, which mean something only when the label
    // was read, so the test stops here otherwise and prints the reason.
    ASSERT_EQ(lida.tipo, TEntradaItem::TEnter::Codigo) << lida.erro.toStdString();
    EXPECT_EQ(lida.codigo, QStringLiteral("123"));
    // A price label: 12,50 at 2,50 a kilo.
    EXPECT_DOUBLE_EQ(*TEntradaItem::QuantidadeEtiqueta(lida.etiqueta, demo, 2.5), 5.0);
}
