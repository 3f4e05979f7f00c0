// Image loader of the receipt printers: any bytes as a monochrome BMP, or as
// a drawing of "0" and "1" lines, through the conversions a print uses.
#include "printing/KvImage.h"
#include "printing/KvPosTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void conferir(bool ok)
{
    if (!ok)
        std::abort();
}

void colunas(const QByteArray& raster, int w)
{
    QList<QByteArray> bandas;
    RasterParaColunas(raster, w, bandas, 3);
    // Every band holds whole columns.
    for (const QByteArray& b : bandas)
        conferir(!b.isEmpty() && b.size() % ((w + 7) / 8 * 8) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        if (StreamEhBMPMonocromatico(bytes, true)) {
            int w = 0, h = 0;
            QByteArray raster;
            BMPMonocromaticoParaRaster(bytes, true, w, raster, h);
            // What reaches a command is bounded and as large as its dimensions say.
            conferir(w >= 8 && w <= KvImagemLarguraMaxima + 7 && h >= 1 && h <= KvImagemAlturaMaxima);
            conferir(raster.size() == qsizetype(w / 8) * h);
            if (raster.size() <= 64 * 1024)
                colunas(raster, w);
        } else {
            QStringList linhas;
            for (const QByteArray& l : bytes.split('\n'))
                linhas << QString::fromLatin1(l).trimmed();
            int w = 0, h = 0;
            QByteArray raster;
            AscIIParaRaster(linhas, w, h, raster);
            conferir(raster.size() == qsizetype((w + 7) / 8) * h);
            QList<QByteArray> bandas;
            AscIIParaColunas(linhas, w, h, 3, bandas);
            if (w > 0 && raster.size() <= 64 * 1024)
                colunas(raster, w);
        }
    } catch (const EKvPrinterError&) {
        // Refused with a message: what a bad picture should get.
    }
    return 0;
}
