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
    const QByteArray r = epson.ComandoImprimirImagemRasterStr(raster, 16, 32768);
    EXPECT_EQ(show(r.left(17)), show(hex("1D 38 4C 0A 00 01 00 30 70 30 01 01 31 10 00 00 80")));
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

TEST_F(CommandSet, LengthFieldsCountExactlyTheBytesThatFollow)
{
    auto& epson = static_cast<TKvEscPosEpson&>(p.PosPrinter());
    // Without subsets the length byte is the data actually sent, up to 255.
    for (int n : {3, 253, 254, 255, 300}) {
        SCOPED_TRACE(n);
        const QByteArray dados(n, 'A');
        const QByteArray r = epson.MontarComandoCodBarrasSemSubtipo("<code128>", dados, false, 0, 0);
        EXPECT_EQ(uchar(r[12]), r.size() - 13);
        EXPECT_EQ(r.mid(13), dados.left(255));
    }
    // With a subset prefix the data is cut, the prefix kept, and the byte still counts.
    const QByteArray comPrefixo = epson.MontarComandoCodBarras("<code128>", QByteArray(255, '7'), false, 0, 0);
    EXPECT_EQ(uchar(comPrefixo[12]), 255);
    EXPECT_EQ(comPrefixo.size() - 13, 255);
    EXPECT_TRUE(comPrefixo.mid(13).startsWith("\x7B\x42"));

    EXPECT_EQ(show(KvCampoTamanho(0x1234, 2)), show(hex("34 12")));
    EXPECT_EQ(show(KvCampoTamanho(0x1000A, 4)), show(hex("0A 00 01 00")));
    EXPECT_EQ(show(KvCampoTamanho(255, 1)), show(hex("FF")));
    const struct {
        qint64 valor;
        int bytes;
    } foraDoCampo[] = {{256, 1}, {65536, 2}, {-1, 2}, {qint64(1) << 32, 4}, {1, 0}};
    for (const auto& c : foraDoCampo)
        EXPECT_THROW(KvCampoTamanho(c.valor, c.bytes), EPosPrinterException) << c.valor << "/" << c.bytes;

    // Image sizes the 16-bit fields cannot hold are refused, not wrapped.
    EXPECT_THROW(epson.ComandoImprimirImagemRasterStr(QByteArray(65536, 0), 8, 65536), EPosPrinterException);
    EXPECT_THROW(epson.ComandoGravarLogoRasterStr(QByteArray(65536, 0), 8, 65536), EPosPrinterException);
    // A raster with more bytes than its dimensions: the extra bytes would run as commands.
    EXPECT_THROW(epson.ComandoImprimirImagemRasterStr(hex("80 40 1B 70 00"), 8, 2), EKvImage);
    p.ConfigLogo.KeyCode2 = 0;
    EXPECT_THROW(epson.ComandoImprimirImagemRasterStr(hex("80 40 1B 70 00"), 8, 2), EKvImage);
}

TEST_F(CommandSet, QrDataIsCheckedAgainstTheSymbolCapacity)
{
    auto& epson = static_cast<TKvEscPosEpson&>(p.PosPrinter());
    struct Caso {
        int tipo, nivel;
        char ch;
        int cabe;
    } casos[] = {
        {2, 0, 'a', 2953}, {2, 1, 'a', 2331}, {2, 2, 'a', 1663}, {2, 3, 'a', 1273},
        {2, 0, 'A', 4296}, {2, 3, 'A', 1852}, {2, 0, '7', 7089}, {2, 3, '7', 3057},
        {1, 0, 'a', 486},  {1, 0, 'A', 707},  {1, 0, '7', 1167},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << "model " << c.tipo << " level " << c.nivel << " '" << c.ch << "'");
        p.ConfigQRCode.setTipo(c.tipo);
        p.ConfigQRCode.setErrorLevel(c.nivel);
        const QByteArray r = epson.ComandoQrCode(QByteArray(c.cabe, c.ch));
        // Store block: 1D 28 6B pL pH 31 50 30 after the three setting blocks (25 bytes).
        EXPECT_EQ(show(r.mid(25, 5)), show(hex("1D 28 6B") + KvCampoTamanho(c.cabe + 3, 2)));
        EXPECT_EQ(r.size(), 25 + 8 + c.cabe + 8);
        EXPECT_THROW(epson.ComandoQrCode(QByteArray(c.cabe + 1, c.ch)), EPosPrinterException);
    }

    // Only printable bytes are QR data; the length counts what is sent.
    p.ConfigQRCode.setTipo(2);
    p.ConfigQRCode.setErrorLevel(0);
    const QByteArray r = epson.ComandoQrCode(QByteArray("a\x1Bp\x00", 4) + "b\r\nc\x7F");
    EXPECT_EQ(show(r.mid(25)), show(hex("1D 28 6B 07 00 31 50 30") + "apbc" + hex("1D 28 6B 03 00 31 51 30")));
    // The text model prints the data as text, without the control bytes.
    TKvPosPrinterClass texto(&p);
    EXPECT_EQ(texto.ComandoQrCode(QByteArray("a\x1Bp\x00", 4) + "b"), "apb");
}

TEST_F(CommandSet, OverlongQrFromADocumentNeverReachesThePrinter)
{
    aquecer();
    // About 65,000 characters: a 16-bit length would wrap to a few bytes and
    // the printer would run the rest, here a drawer pulse.
    const QString qr = QString(65536, u'a') + QChar(0x1B) + QStringLiteral("p") + QChar(0) + QStringLiteral("2d");
    envios.clear();
    try {
        p.Imprimir(QStringLiteral("<qrcode>") + qr + QStringLiteral("</qrcode>"));
        FAIL() << "an overlong QR was accepted";
    } catch (const EPosPrinterException& e) {
        EXPECT_TRUE(e.mensagem().startsWith(QStringLiteral("QRCode muito grande"))) << e.mensagem().toStdString();
    }
    for (const QByteArray& e : envios)
        EXPECT_FALSE(e.contains(hex("1B 70"))) << show(e.left(64));
}
