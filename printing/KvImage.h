#pragma once
// Image conversions for receipt printers: monochrome BMP, any bitmap and
// "0/1" drawings to rasters (one bit per dot, MSB leftmost, 1 = printed),
// rasters to column bands of the older bit-image command, and QR bitmaps.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Largest picture sent to a receipt printer, in dots: far wider than any
// roll (80 mm is 576 dots) and about two metres of paper long. Larger ones
// are refused before any buffer is sized from them.
constexpr int KvImagemLarguraMaxima = 4096;
constexpr int KvImagemAlturaMaxima = 16384;
// Raises EKvImage when the dimensions are not 1..the maxima above.
void KvConferirDimensoesImagem(qint64 largura, qint64 altura);

// "BM" signature; with checkMono also 1 plane and 1 bit per pixel.
bool StreamEhBMPMonocromatico(const QByteArray& bmp, bool checkMono);
void BMPMonocromaticoParaRaster(const QByteArray& bmp, bool inverter, int& AWidth, QByteArray& raster,
                                int& AHeight);
void RasterStrToAscII(const QByteArray& raster, int AWidth, bool inverter, QStringList& lista);
void AscIIParaRaster(const QStringList& lista, int& AWidth, int& AHeight, QByteArray& raster);
void RasterParaColunas(const QByteArray& raster, int AWidth, QList<QByteArray>& bandas, int a);
void AscIIParaColunas(const QStringList& lista, int& AWidth, int& AHeight, int a, QList<QByteArray>& bandas);
void BitmapParaRaster(const QImage& bitmap, bool inverter, int& AWidth, int threshold, QByteArray& raster,
                      int& AHeight);

// Encodings of DesenharQRCodeBitmap.
enum TKvQrEncoding { qrAuto = 0, qrNumeric = 1, qrAlphanumeric = 2, qrISO88591 = 3, qrUTF8 = 4, qrUTF8BOM = 5 };
// One pixel per module, a quiet zone of one module, black on white.
void DesenharQRCodeBitmap(const QString& texto, QImage& bitmap, int encoding);
