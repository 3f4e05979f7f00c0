// Commands of the ESC/POS set that no tag reaches directly: stored logos,
// large images, barcodes without Code128 subsets, the test page.
#include "printing/KvEscPosEpson.h"
#include "PrinterFixture.h"

using namespace kvtest;

using CommandSet = PrinterTest;

TEST_F(CommandSet, StoredLogos)
{
    auto& epson = static_cast<TKvEscPosEpson&>(p.PosPrinter());
    EXPECT_EQ(show(epson.ComandoApagarLogo()), show(hex("1D 28 4C 04 00 30 42 20 20")));
    EXPECT_EQ(show(epson.ComandoGravarLogoRasterStr(hex("80 40"), 8, 2)),
              show(hex("1D 28 4C 0E 00 30 43 30 20 20 01 08 00 02 00 31 80 40 01")));

    p.ConfigLogo.KeyCode1 = 10;
    try {
        epson.ComandoLogo();
        FAIL();
    } catch (const EPosPrinterException& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("KeyCode1 deve estar entre 32 a 126"));
    }

    // The older form only knows logo number 1.
    p.ConfigLogo.KeyCode2 = 0;
    p.ConfigLogo.KeyCode1 = '1';
    EXPECT_EQ(show(epson.ComandoApagarLogo()), show(hex("1C 71 01 01 00 01 00") + QByteArray(8, '\0')));
    const QByteArray legado = epson.ComandoGravarLogoRasterStr(hex("80 40"), 8, 2);
    EXPECT_EQ(show(legado), show(hex("1C 71 01 01 00 01 00 80 40 00 00 00 00 00 00")));
    p.ConfigLogo.KeyCode1 = 2;
    try {
        epson.ComandoGravarLogoRasterStr(hex("80 40"), 8, 2);
        FAIL();
    } catch (const EPosPrinterException& e) {
        EXPECT_EQ(e.mensagem(),
                  QStringLiteral("KvPosPrinter gravando Logo em modo Legado (FS q), somente aceita a posição \"1\""));
    }
}

TEST_F(CommandSet, LargeImageUsesTheLongForm)
{
    auto& epson = static_cast<TKvEscPosEpson&>(p.PosPrinter());
    const QByteArray raster(65536, '\x55');
    const QByteArray r = epson.ComandoImprimirImagemRasterStr(raster, 8, 65536);
    EXPECT_EQ(show(r.left(17)), show(hex("1D 38 4C 0A 00 01 00 30 70 30 01 01 31 08 00 00 00")));
    EXPECT_EQ(r.size(), 7 + 10 + 65536 + 7);
    EXPECT_EQ(epson.ComandoImprimirImagemRasterStr({}, 0, 0), QByteArray());
}

TEST_F(CommandSet, BarcodesWithoutSubsets)
{
    auto& epson = static_cast<TKvEscPosEpson&>(p.PosPrinter());
    EXPECT_EQ(show(epson.MontarComandoCodBarrasSemSubtipo("<code128c>", "123", false, 0, 0)),
              show(hex("1D 77 02 1D 68 32 1D 48 00 1D 6B 49 03") + "123"));
    EXPECT_EQ(show(epson.MontarComandoCodBarrasSemSubtipo("<ean8>", "1234567", true, 3, 80)),
              show(hex("1D 77 03 1D 68 50 1D 48 02 1D 6B 44 07") + "1234567"));
}

TEST_F(CommandSet, TestPageListsTagsAsText)
{
    aquecer();
    p.ImprimirTags();
    QByteArray tudo;
    for (const auto& e : envios)
        tudo += e;
    EXPECT_TRUE(tudo.startsWith(hex("1B 40 1B 32 1B 74 02 1B 21 01") + "\n<e> - Liga Expandido\n"));
    EXPECT_TRUE(tudo.contains("\n<n> - Liga Negrito\n"));
    EXPECT_TRUE(tudo.endsWith(hex("1D 56 00")));
}
