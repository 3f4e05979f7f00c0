// Image conversions: monochrome BMP, drawings of 0 and 1, column bands,
// bitmaps by brightness, QR bitmaps, and the "<bmp>" tag on ESC/POS.
#include "printing/KvImage.h"
#include "PrinterFixture.h"
#include "support/TestStation.h"

#include <QBuffer>
#include <qrencode.h>

using namespace kvtest;

namespace {

// Writes v low byte first, the order BMP fields use: 62 becomes 3E 00 00 00. The array must
// already reach off + 4 bytes, because nothing here makes it longer.
void put32(QByteArray& b, int off, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = char((v >> (8 * i)) & 0xFF);
}

// A 1-bit BMP, bottom-up, whose rows are given top first as "0/1" strings
// where "1" is a black pixel (palette index 0, bit clear).
QByteArray bmpMono(const QStringList& linhas, bool tamanhoZero = false)
{
    const int w = int(linhas[0].size());
    const int h = int(linhas.size());
    // BMP rows are padded to a multiple of 4 bytes. Ten dots give (10 + 31) / 32 = 1, so 4 bytes;
    // 33 dots would give 8.
    const int stride = ((w + 31) / 32) * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header and two palette
    // entries of 4 bytes each: 14 + 40 + 8 = 62.
    const int offset = 62;
    QByteArray b(offset + stride * h, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, quint32(b.size()));
    put32(b, 10, offset);
    put32(b, 14, 40);
    put32(b, 18, quint32(w));
    put32(b, 22, quint32(h));
    b[26] = 1;
    b[28] = 1;
    // BMP lets an uncompressed picture leave its image size field at 0, so the converter has to
    // work out the size from the width and height.
    put32(b, 34, tamanhoZero ? 0 : quint32(stride * h));
    put32(b, 58, 0x00FFFFFF); // palette: 0 black, 1 white
    for (int y = 0; y < h; ++y) {
        // The file stores the bottom row first, so the top row of a 3-row drawing (y = 0) goes to
        // stored row 2.
        const int row = h - 1 - y;
        // "1000000001" is stored as 7F 80. The bits past the width stay 0, the same value as
        // black, so a plain inversion would print them: 80 7F instead of the expected 80 40.
        for (int x = 0; x < w; ++x)
            if (linhas[y][x] != u'1') // white pixels have their bit set
                b[offset + row * stride + x / 8] = char(uchar(b[offset + row * stride + x / 8]) | (0x80 >> (x % 8)));
    }
    return b;
}

// Ten columns leave the second byte of each row only partly used, which brings the padding into
// play. As print bits the rows are 80 40, 40 80 and 3F 00.
const QStringList kDesenho = {QStringLiteral("1000000001"), QStringLiteral("0100000010"),
                              QStringLiteral("0011111100")};

} // namespace

TEST(Images, MonochromeBmpToRaster)
{
    // Both forms of the size field must give the same raster.
    for (bool tamanhoZero : {false, true}) {
        int w = 0, h = 0;
        QByteArray raster;
        BMPMonocromaticoParaRaster(bmpMono(kDesenho, tamanhoZero), true, w, raster, h);
        // The width comes back as whole bytes: 10 dots take 2 bytes, so 16.
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 3);
        // Black pixels print; the 6 padding bits of each row are blank.
        EXPECT_EQ(show(raster), show(hex("80 40 40 80 3F 00"))) << tamanhoZero;
    }
}

TEST(Images, BmpErrors)
{
    QByteArray bmp = bmpMono(kDesenho);
    QByteArray cor = bmp;
    // Byte 28 is the low byte of the bits-per-pixel field. With 24 there, the picture is still a
    // BMP but no longer monochrome, so only the call whose second argument is true turns it down.
    cor[28] = 24;
    EXPECT_FALSE(StreamEhBMPMonocromatico(cor, true));
    EXPECT_TRUE(StreamEhBMPMonocromatico(cor, false));
    int w = 0, h = 0;
    QByteArray raster;
    try {
        BMPMonocromaticoParaRaster(cor, true, w, raster, h);
        // FAIL ends the test here if the call returns normally, so a conversion that wrongly
        // succeeds cannot pass unnoticed.
        FAIL();
    } catch (const EKvImage& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Imagem não é BMP Monocromática"));
    }
    QByteArray semAltura = bmp;
    put32(semAltura, 22, 0);
    try {
        BMPMonocromaticoParaRaster(semAltura, true, w, raster, h);
        FAIL();
    } catch (const EKvImage& e) {
        EXPECT_EQ(e.mensagem(), QStringLiteral("Altura do Bitmap [0] inválida"));
    }
    // 70 bytes hold the whole 62-byte header but only 8 of the 12 pixel bytes, so the header
    // promises more rows than the data has.
    EXPECT_THROW(BMPMonocromaticoParaRaster(bmp.left(70), true, w, raster, h), EKvImage);
    QStringList l;
    // A width of 0 gives no row length by which to split the data.
    EXPECT_THROW(RasterStrToAscII("\x01", 0, false, l), EKvImage);
}

TEST(Images, DimensionsAreBoundedBeforeAnyBufferIsSized)
{
    const QByteArray bmp = bmpMono(kDesenho);
    // Read as signed 32-bit numbers, 0xFFFFFFFF is -1 and 0x80000000 is the lowest value.
    // 0x7FFFFFFF is the highest, where rounding up to full bytes would overflow an int. Only the
    // header changes; the pixel data stays at 12 bytes.
    const struct {
        quint32 largura, altura;
    } casos[] = {{0x7FFFFFFF, 3}, {0xFFFFFFFF, 3}, {4097, 3}, {10, 0x7FFFFFFF}, {10, 16385}, {0x80000000u, 0x7FFFFFFF}};
    for (const auto& c : casos) {
        QByteArray b = bmp;
        put32(b, 18, c.largura);
        put32(b, 22, c.altura);
        int w = 0, h = 0;
        QByteArray raster;
        EXPECT_THROW(BMPMonocromaticoParaRaster(b, true, w, raster, h), EKvImage) << c.largura << " x " << c.altura;
        // The raster is new in each pass, so finding it empty shows that the refusal came before
        // any output was written.
        EXPECT_TRUE(raster.isEmpty());
    }
    // The widest picture allowed still converts.
    int w = 0, h = 0;
    QByteArray raster;
    // One row, all black. The width is a whole number of bytes, so nothing is padded and each
    // output byte is FF.
    BMPMonocromaticoParaRaster(bmpMono({QString(KvImagemLarguraMaxima, u'1')}), true, w, raster, h);
    EXPECT_EQ(w, KvImagemLarguraMaxima);
    EXPECT_EQ(raster, QByteArray(KvImagemLarguraMaxima / 8, '\xFF'));

    // Drawings and decoded pictures have the same limits.
    const QString larga(KvImagemLarguraMaxima + 1, u'1');
    EXPECT_THROW(AscIIParaRaster({larga, larga}, w, h, raster), EKvImage);
    QList<QByteArray> bandas;
    EXPECT_THROW(AscIIParaColunas({larga}, w, h, 3, bandas), EKvImage);
    EXPECT_THROW(BitmapParaRaster(QImage(KvImagemLarguraMaxima + 1, 1, QImage::Format_Mono), true, w, 127, raster, h),
                 EKvImage);
}

TEST(Images, AsciiArtAndColumns)
{
    int w = 0, h = 0;
    QByteArray raster;
    // Each character is one dot, leftmost in the highest bit: 10000001 is 81 and 01111110 is 7E.
    AscIIParaRaster({QStringLiteral("10000001"), QStringLiteral("01111110")}, w, h, raster);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(show(raster), show(hex("81 7E")));

    AscIIParaRaster(kDesenho, w, h, raster);
    // A drawing keeps its own width of 10, unlike the same picture read from a BMP, which reports
    // 16. The raster bytes are the same in both cases.
    EXPECT_EQ(w, 10);
    EXPECT_EQ(show(raster), show(hex("80 40 40 80 3F 00")));

    QStringList volta;
    // The width passed is 10, but each row takes 2 whole bytes and every bit of them is written
    // out. The rows therefore come back 16 characters long, with six trailing zeros.
    RasterStrToAscII(raster, w, false, volta);
    EXPECT_EQ(volta, (QStringList{QStringLiteral("1000000001000000"), QStringLiteral("0100000010000000"),
                                  QStringLiteral("0011111100000000")}));

    // 30 rows in bands of 24: a full band and one whose last 18 rows are blank.
    QStringList alto;
    for (int i = 0; i < 30; ++i)
        alto << QStringLiteral("11");
    QList<QByteArray> bandas;
    AscIIParaColunas(alto, w, h, 3, bandas);
    ASSERT_EQ(bandas.size(), 2);
    // The 2 drawn columns are widened to 8, and each column takes 3 bytes for its 24 dots.
    EXPECT_EQ(bandas[0].size(), 8 * 3);
    EXPECT_EQ(show(bandas[0].left(6)), show(hex("FF FF FF FF FF FF")));
    // Rows 24 to 29 are the top six dots of the second band: 11111100 is FC, followed by two blank
    // bytes.
    EXPECT_EQ(show(bandas[1].left(6)), show(hex("FC 00 00 FC 00 00")));
    // Bytes 6 to 8 belong to column 2, which lies outside the drawing and must stay blank.
    EXPECT_EQ(show(bandas[1].mid(6, 3)), show(hex("00 00 00")));
}

TEST(Images, BitmapByBrightness)
{
    QImage img(3, 1, QImage::Format_RGB32);
    // The three greys sit around the limit of 127 passed below: 128 stays white, while 127 and 0
    // print. That sets dots 1 and 2, and 01100000 is 60.
    img.setPixel(0, 0, qRgb(128, 128, 128));
    img.setPixel(1, 0, qRgb(127, 127, 127));
    img.setPixel(2, 0, qRgb(0, 0, 0));
    int w = 0, h = 0;
    QByteArray raster;
    BitmapParaRaster(img, true, w, 127, raster, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(show(raster), show(hex("60")));

    // A 1-bit image goes through the BMP path and keeps its 8-dot rows.
    QImage mono = QImage(10, 1, QImage::Format_Mono);
    mono.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Index 1 is white, so the whole row starts blank and only dot 0 is made black, giving 80 00.
    mono.fill(1);
    mono.setPixel(0, 0, 0);
    BitmapParaRaster(mono, true, w, 127, raster, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(show(raster), show(hex("80 00")));
}

TEST(Images, QrBitmapMatchesEncoderModules)
{
    // Here dados holds the bytes the symbol should carry for each encoding: UTF-8, UTF-8 after a
    // byte order mark, and one byte per character in ISO 8859-1.
    struct Caso {
        QString texto;
        int encoding;
        QByteArray dados;
    } casos[] = {
        {QStringLiteral("ABC"), qrUTF8, "ABC"},
        {QStringLiteral("Pão de açúcar"), qrUTF8BOM, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Pão de açúcar").toUtf8()},
        {QStringLiteral("Ação"), qrISO88591, QStringLiteral("Ação").toLatin1()},
    };
    for (const auto& c : casos) {
        QImage img;
        DesenharQRCodeBitmap(c.texto, img, c.encoding);
        // The reference comes straight from libqrencode with version 0, which lets the library
        // pick the smallest size that fits, at error level L.
        QRcode* ref = QRcode_encodeData(int(c.dados.size()), reinterpret_cast<const unsigned char*>(c.dados.constData()),
                                        0, QR_ECLEVEL_L);
        ASSERT_NE(ref, nullptr);
        const int n = ref->width;
        // The bitmap has one pixel per module plus a border one pixel wide on each side.
        ASSERT_EQ(img.width(), n + 2);
        ASSERT_EQ(img.height(), n + 2);
        int diferencas = 0;
        for (int y = 0; y < n + 2; ++y)
            for (int x = 0; x < n + 2; ++x) {
                // The border is expected to be light. The range tests come first so that ref->data
                // is not read outside the symbol, and only the lowest bit of a module byte tells
                // black from white.
                const bool escuro = x > 0 && y > 0 && x <= n && y <= n && (ref->data[(y - 1) * n + (x - 1)] & 1);
                diferencas += (qGray(img.pixel(x, y)) < 128) != escuro;
            }
        QRcode_free(ref);
        EXPECT_EQ(diferencas, 0) << c.texto.toStdString();
    }
    QImage abc;
    DesenharQRCodeBitmap(QStringLiteral("ABC"), abc, qrUTF8);
    // The smallest QR symbol has 21 modules a side, and the border adds 2.
    EXPECT_EQ(abc.size(), QSize(23, 23));
    QImage num;
    DesenharQRCodeBitmap(QStringLiteral("0123456789"), num, qrNumeric);
    EXPECT_EQ(num.width(), 23);
}

using BmpTag = PrinterTest;

TEST_F(BmpTag, AsciiArtBase64AndFile)
{
    // Sends the initialisation beforehand, so the outputs compared below hold only what the tag
    // produced.
    aquecer();
    // Graphics-buffer form (the default logo key codes are not 0).
    auto grafico = [](int largura) {
        // The length 10 00 is 16: ten parameter bytes, including width and height, and six raster
        // bytes. The second command, ending in 30 32, prints what the first one stored.
        return hex("1D 28 4C 10 00 30 70 30 01 01 31") + bytes({largura, 0}) + hex("03 00 80 40 40 80 3F 00") +
               hex("1D 28 4C 02 00 30 32");
    };
    EXPECT_EQ(show(imprimir(QStringLiteral("<bmp>\n") + kDesenho.join(u'\n') + QStringLiteral("\n</bmp>"))),
              show(grafico(10)));

    // A BMP's width is its rows' full bytes.
    const QString b64 = QString::fromLatin1(bmpMono(kDesenho).toBase64());
    EXPECT_EQ(show(imprimir(QStringLiteral("<bmp>") + b64 + QStringLiteral("</bmp>"))), show(grafico(16)));

    TestStation st;
    // A colour picture is converted by brightness and keeps its width of 10, so the expected bytes
    // match the typed drawing and not the BMP.
    QImage img(10, 3, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            if (kDesenho[y][x] == u'1')
                img.setPixel(x, y, qRgb(0, 0, 0));
    ASSERT_TRUE(img.save(st.file(QStringLiteral("logo.png"))));
    const QByteArray arquivo = imprimir(QStringLiteral("<bmp>") + st.file(QStringLiteral("logo.png")) +
                                        QStringLiteral("</bmp>"));
    EXPECT_EQ(show(arquivo), show(grafico(10)));

    try {
        imprimir(QStringLiteral("<bmp>") + st.file(QStringLiteral("nada.bmp")) + QStringLiteral("</bmp>"));
        FAIL();
    } catch (const EPosPrinterException& e) {
        EXPECT_TRUE(e.mensagem().endsWith(QStringLiteral("nada.bmp não encontrado")));
    }
    // A name made of 0 and 1 is a drawing, not a file.
    EXPECT_NO_THROW(imprimir(QStringLiteral("<bmp>0101010101.bmp</bmp>")));
}

TEST_F(BmpTag, ColumnModeWhenKeyCode2IsZero)
{
    // A picture lower than one band still gets 3 bytes per column.
    {
        // A zero KeyCode2 switches the picture from the graphics buffer to column bands.
        p.ConfigLogo.KeyCode2 = 0;
        aquecer();
        const QByteArray r = imprimir(QStringLiteral("<bmp>1000000000\n0100000000</bmp>"));
        // 1B 33 10 sets the line spacing to 16 and 1B 2A 21 starts a 24-dot band. Its count 10 00
        // is 16 columns, the ten drawn ones rounded up to whole bytes.
        EXPECT_EQ(show(r.left(8)), show(hex("1B 33 10 1B 2A 21 10 00")));
        // Eight header bytes, 16 columns of 3 bytes, one line feed, and two bytes that close the
        // picture.
        EXPECT_EQ(r.size(), 8 + 16 * 3 + 1 + 2);
        p.ConfigLogo.KeyCode2 = 32;
    }
    p.EspacoEntreLinhas = 25;
    aquecer();
    p.ConfigLogo.KeyCode2 = 0;
    const QByteArray r = imprimir(QStringLiteral("<bmp>1000000000\n0100000000\n0010000000</bmp>"));
    // Column n starts at byte 3n, so the diagonal drawing puts 80, 40 and 20 at bytes 0, 3 and 6.
    QByteArray banda(16 * 3, '\0');
    banda[0] = char(0x80);
    banda[3] = char(0x40);
    banda[6] = char(0x20);
    // After the band the configured spacing returns: 19 is 25 in hexadecimal. Without it, the text
    // that follows would keep the picture's spacing of 16.
    EXPECT_EQ(show(r), show(hex("1B 33 10 1B 2A 21 10 00") + banda + hex("0A 1B 33 19")));
}
