/*
 * Converts pictures, drawings made of '0' and '1' characters and QR texts into the dot layouts of
 * the printer commands. A raster holds rows from top to bottom, each filled up to whole bytes,
 * with the leftmost dot in the highest bit. Column bands hold the same dots column by column, with
 * the top dot in the highest bit, and are reached by way of the character drawing. Unusable input
 * raises EKvImage, and sizes are checked against the maximum before the output is allocated.
 */
#include "printing/KvImage.h"
#include "printing/KvPosTypes.h"

#include <QBuffer>
#include <qrencode.h>

namespace {

// Checks the bounds on every read, so a cut or forged offset raises instead of reading past the
// data. The bytes are read as unsigned; a signed char above 0x7F would spread its sign into the
// higher bytes.
quint32 le32(const QByteArray& b, qsizetype off)
{
    if (off < 0 || off + 4 > b.size())
        throw EKvImage(QStringLiteral("Fim inesperado dos dados da imagem"));
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + off;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, qsizetype off)
{
    if (off < 0 || off + 2 > b.size())
        throw EKvImage(QStringLiteral("Fim inesperado dos dados da imagem"));
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + off;
    return quint16(p[0] | p[1] << 8);
}

} // namespace

// Both limits are inclusive, and zero is refused. The arguments are 64 bits wide so that sizes
// read from a file arrive here unclipped.
void KvConferirDimensoesImagem(qint64 largura, qint64 altura)
{
    if (largura < 1 || largura > KvImagemLarguraMaxima)
        throw EKvImage(QStringLiteral("Largura da imagem [%1] inválida: de 1 a %2 pontos")
                           .arg(largura)
                           .arg(KvImagemLarguraMaxima));
    if (altura < 1 || altura > KvImagemAlturaMaxima)
        throw EKvImage(QStringLiteral("Altura da imagem [%1] inválida: de 1 a %2 pontos")
                           .arg(altura)
                           .arg(KvImagemAlturaMaxima));
}

namespace {

// An empty picture still gives an empty raster; only oversized ones raise.
void conferirMaximo(qint64 largura, qint64 altura)
{
    if (largura > KvImagemLarguraMaxima || altura > KvImagemAlturaMaxima)
        KvConferirDimensoesImagem(largura, altura);
}

} // namespace

// Without checkMono the "BM" signature is enough. With it the header must also state one plane and
// one bit per dot, at offsets 26 and 28, which is why 30 bytes are needed.
bool StreamEhBMPMonocromatico(const QByteArray& bmp, bool checkMono)
{
    if (bmp.size() < 2 || bmp[0] != 'B' || bmp[1] != 'M')
        return false;
    if (!checkMono)
        return true;
    if (bmp.size() < 30)
        return false;
    return le16(bmp, 26) == 1 && le16(bmp, 28) == 1;
}

// Copies the dot bits as they stand, without looking at the palette. AWidth comes back rounded up
// to whole bytes, so a bitmap 100 dots wide returns 104.
void BMPMonocromaticoParaRaster(const QByteArray& bmp, bool inverter, int& AWidth, QByteArray& raster,
                                int& AHeight)
{
    if (!StreamEhBMPMonocromatico(bmp, true))
        throw EKvImage(QStringLiteral("Imagem não é BMP Monocromática"));
    const qint64 offset = le32(bmp, 10);
    qint64 imageSize = le32(bmp, 34);
    // Read as signed, so a bitmap stored top row first, which has a negative height, is refused
    // below instead of seeming enormous.
    const qint64 width = qint32(le32(bmp, 18));
    const qint64 height = qint32(le32(bmp, 22));
    if (height < 1)
        throw EKvImage(QStringLiteral("Altura do Bitmap [%1] inválida").arg(height));
    if (width < 1)
        throw EKvImage(QStringLiteral("Largura do Bitmap [%1] inválida").arg(width));
    // Sizes below come from the file: bounded first, then computed in 64 bits.
    KvConferirDimensoesImagem(width, height);

    // For 100 dots: 13 bytes a row, 4 padding bits and the mask 0x0F.
    const int n = int((width + 7) / 8);
    AWidth = n * 8;
    AHeight = int(height);
    const int padBits = n * 8 - int(width);
    const uchar padMask = padBits > 0 ? uchar((1u << padBits) - 1) : 0;

    // The format allows a zero image size for uncompressed data; everything after the offset then
    // counts as image.
    if (imageSize == 0)
        imageSize = bmp.size() - offset;
    if (imageSize < 1)
        throw EKvImage(QStringLiteral("Fim inesperado dos dados da imagem"));
    // The row length comes from the image size, which includes the filling to four bytes: 480
    // bytes over 30 rows give 128 bits, or 16 bytes a row, of which 13 are used.
    const qint64 bitsPerRow = imageSize * 8 / height;
    const qint64 stride = (bitsPerRow + 7) / 8;
    // The last row needs only its used bytes, so a file that lacks just the final filling is still
    // accepted.
    if (stride < n || offset < 0 || offset + stride * (height - 1) + n > bmp.size())
        throw EKvImage(QStringLiteral("Fim inesperado dos dados da imagem"));

    raster.clear();
    raster.reserve(qsizetype(n) * height);
    // Bitmap rows are stored from the bottom up, so they are read from last to first.
    for (qint64 row = height - 1; row >= 0; --row) {
        QByteArray linha = bmp.mid(offset + row * stride, n);
        // Padding dots are set before the inversion and take part in it: they end as 0 when
        // inverter is set and as 1 otherwise.
        if (padMask)
            linha[n - 1] = char(uchar(linha[n - 1]) | padMask);
        if (inverter)
            for (auto& c : linha)
                c = char(~uchar(c));
        raster += linha;
    }
}

// Writes one character per dot, including the padding, so a width of 100 gives lines of 104. An
// incomplete last row is ignored.
void RasterStrToAscII(const QByteArray& raster, int AWidth, bool inverter, QStringList& lista)
{
    lista.clear();
    if (AWidth < 1)
        throw EKvImage(QStringLiteral("RasterStrToAscII: AWidth é obrigatório"));
    const int n = (AWidth + 7) / 8;
    QString linha;
    for (qsizetype i = 0; i + n <= raster.size(); i += n) {
        linha.clear();
        for (int j = 0; j < n; ++j) {
            uchar b = uchar(raster[i + j]);
            if (inverter)
                b = uchar(~b);
            for (int bit = 7; bit >= 0; --bit)
                linha += (b >> bit) & 1 ? u'1' : u'0';
        }
        lista << linha;
    }
}

void AscIIParaRaster(const QStringList& lista, int& AWidth, int& AHeight, QByteArray& raster)
{
    raster.clear();
    AHeight = int(lista.size());
    AWidth = 0;
    if (lista.isEmpty())
        return;
    // The width comes from the second line (the first may be a short header
    // line in hand-made drawings); a one-line drawing uses its only line.
    AWidth = int(lista.size() > 1 ? lista[1].size() : lista[0].size());
    conferirMaximo(AWidth, AHeight);
    const int n = (AWidth + 7) / 8;
    const int w8 = n * 8;
    raster.reserve(qsizetype(n) * AHeight);
    for (const QString& l : lista) {
        // Every row is padded or cut to the same width so rows stay aligned.
        for (int g = 0; g < n; ++g) {
            uchar b = 0;
            for (int k = 0; k < 8; ++k) {
                const int col = g * 8 + k;
                // Anything but '1' counts as 0, and so do the places beyond the end of a short
                // line.
                if (col < w8 && col < l.size() && l[col] == u'1')
                    b |= uchar(0x80 >> k);
            }
            raster += char(b);
        }
    }
}

// Here a is the number of bytes per column in a band, so a band is a * 8 rows high. Each band has
// the full length of rounded width times a. The width comes from the first line, unlike in
// AscIIParaRaster.
void AscIIParaColunas(const QStringList& lista, int& AWidth, int& AHeight, int a, QList<QByteArray>& bandas)
{
    bandas.clear();
    AHeight = int(lista.size());
    AWidth = 0;
    if (lista.isEmpty())
        return;
    AWidth = int(lista[0].size());
    conferirMaximo(AWidth, AHeight);
    const int w8 = (AWidth + 7) / 8 * 8;
    const int linhas = AHeight;
    // Zero, or more than the number of rows, asks for one band over the full height. With 30 rows,
    // a = 0 becomes 4 and gives one band of 32 rows, while a = 3 gives two bands of 24.
    if (a <= 0 || a > linhas)
        a = (linhas + 7) / 8;
    const int alturaBanda = a * 8;
    const int nBandas = (linhas + alturaBanda - 1) / alturaBanda;
    for (int b = 0; b < nBandas; ++b) {
        QByteArray banda;
        banda.reserve(qsizetype(w8) * a);
        for (int col = 0; col < w8; ++col) {
            for (int k = 0; k < a; ++k) {
                uchar byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int row = b * alturaBanda + k * 8 + bit;
                    // Rows and columns beyond the drawing stay 0, which keeps the last band as
                    // long as the others.
                    if (row < linhas && col < lista[row].size() && lista[row][col] == u'1')
                        byte |= uchar(0x80 >> bit);
                }
                banda += char(byte);
            }
        }
        bandas << banda;
    }
}

// The size found on the way is dropped; callers take the column count from the length of a band.
void RasterParaColunas(const QByteArray& raster, int AWidth, QList<QByteArray>& bandas, int a)
{
    QStringList ascii;
    RasterStrToAscII(raster, AWidth, false, ascii);
    int w = 0, h = 0;
    AscIIParaColunas(ascii, w, h, a, bandas);
}

// Dots brighter than threshold become 1, or 0 with inverter. AWidth is the picture's own width
// here but the rounded one when the one-bit path is taken; the raster has the same number of bytes
// either way.
void BitmapParaRaster(const QImage& bitmap, bool inverter, int& AWidth, int threshold, QByteArray& raster,
                      int& AHeight)
{
    raster.clear();
    conferirMaximo(bitmap.width(), bitmap.height());
    // One-bit pictures are passed through the BMP reader, where threshold plays no part. If the
    // saved file turns out not to be one-bit, the general conversion below takes over.
    if (bitmap.depth() == 1) {
        QByteArray bmp;
        QBuffer buf(&bmp);
        buf.open(QIODevice::WriteOnly);
        if (!bitmap.save(&buf, "BMP"))
            throw EKvImage(QStringLiteral("Imagem não é BMP Monocromática"));
        if (StreamEhBMPMonocromatico(bmp, true)) {
            BMPMonocromaticoParaRaster(bmp, inverter, AWidth, raster, AHeight);
            return;
        }
    }
    AWidth = bitmap.width();
    AHeight = bitmap.height();
    const int n = (AWidth + 7) / 8;
    raster.reserve(qsizetype(n) * AHeight);
    // One common format lets every row be read as QRgb, whatever the source format.
    const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < AHeight; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int g = 0; g < n; ++g) {
            uchar b = 0;
            for (int k = 0; k < 8; ++k) {
                const int x = g * 8 + k;
                // Padding dots stay 0 here, with or without inverter.
                if (x >= AWidth)
                    break;
                const QRgb p = line[x];
                // Integer weights: 0.3/0.59/0.11 without rounding surprises.
                const int brilho = (30 * qRed(p) + 59 * qGreen(p) + 11 * qBlue(p)) / 100;
                // With a threshold of 127, pure green (150) gives a 1 and pure red (76) a 0.
                bool ponto = brilho > threshold;
                if (inverter)
                    ponto = !ponto;
                if (ponto)
                    b |= uchar(0x80 >> k);
            }
            raster += char(b);
        }
    }
}

namespace {

// Returns a symbol that the caller must free with QRcode_free, or null on failure. Version 0 lets
// the library choose the smallest size that fits.
QRcode* codificarQR(const QString& texto, int encoding)
{
    const QRecLevel nivel = QR_ECLEVEL_L;
    auto dados8 = [&](const QByteArray& bytes) {
        return QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                 nivel);
    };
    auto modo = [&](QRencodeMode m, const QByteArray& bytes) -> QRcode* {
        QRinput* in = QRinput_new2(0, nivel);
        if (!in)
            return nullptr;
        QRcode* code = nullptr;
        // The append fails when the text does not suit the mode, such as "12A" as numeric. The
        // caller's switch then leaves its case and falls back to the automatic encoding.
        if (QRinput_append(in, m, int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData())) == 0)
            code = QRcode_encodeInput(in);
        QRinput_free(in);
        return code;
    };
    switch (encoding) {
    case qrNumeric:
        if (QRcode* c = modo(QR_MODE_NUM, texto.toLatin1()))
            return c;
        break;
    case qrAlphanumeric:
        if (QRcode* c = modo(QR_MODE_AN, texto.toLatin1()))
            return c;
        break;
    case qrISO88591:
        return dados8(texto.toLatin1());
    case qrUTF8:
        return dados8(texto.toUtf8());
    case qrUTF8BOM:
        return dados8(QByteArray("\xEF\xBB\xBF") + texto.toUtf8());
    default:
        break;
    }
    // Automatic: the encoder picks numeric, alphanumeric and byte segments.
    const QByteArray utf8 = texto.toUtf8();
    // The last argument keeps upper and lower case apart; without it letters would be turned into
    // capitals.
    return QRcode_encodeString(utf8.constData(), 0, nivel, QR_MODE_8, 1);
}

} // namespace

// Draws one pixel per module with a white border of one pixel, so a symbol of 21 modules gives 23
// x 23 pixels; enlarging is left to the caller. An empty text leaves a null image.
void DesenharQRCodeBitmap(const QString& texto, QImage& bitmap, int encoding)
{
    bitmap = QImage();
    if (texto.isEmpty())
        return;
    QRcode* code = codificarQR(texto, encoding);
    if (!code)
        throw EKvImage(QStringLiteral("Não foi possível gerar o QRCode"));
    const int w = code->width;
    const int lado = w + 2;
    QImage img(lado, lado, QImage::Format_RGB32);
    img.fill(Qt::white);
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            if (code->data[y * w + x] & 1)
                img.setPixel(x + 1, y + 1, qRgb(0, 0, 0));
    QRcode_free(code);
    bitmap = img;
}
