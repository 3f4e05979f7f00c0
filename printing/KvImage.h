#pragma once
// Image conversions for receipt printers: monochrome BMP, any bitmap and
// "0/1" drawings to rasters (one bit per dot, MSB leftmost, 1 = printed),
// rasters to column bands of the older bit-image command, and QR bitmaps.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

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
