/*
 * Builds the byte strings a receipt printer receives: size fields, QR data, font switches, line
 * feeds, images and logos. The base class takes its commands from the Cmd table, where an empty
 * entry produces no output, so with the table as Clear leaves it a job is plain text and feeds.
 * Pictures from a file or from memory first become a raster with its width and height, which then
 * goes to a virtual raster command that a printer family can override. The size-field and QR
 * helpers raise EPosPrinterException when data does not fit, before a command is formed around it.
 */
#include "printing/KvPosPrinterClass.h"
#include "printing/KvImage.h"
#include "printing/KvPosPrinter.h"

#include "platform/StationPaths.h"

#include <QFile>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <limits>

// Keeps just the low 16 bits, low byte first: 300 (0x012C) becomes 2C 01 and -1 becomes FF FF.
// There is no range check here, unlike in KvCampoTamanho.
QByteArray KvLE16(int v)
{
    QByteArray r(2, 0);
    r[0] = char(v & 0xFF);
    r[1] = char((v >> 8) & 0xFF);
    return r;
}

QByteArray KvLE32(qint64 v)
{
    QByteArray r(4, 0);
    for (int i = 0; i < 4; ++i)
        r[i] = char((v >> (8 * i)) & 0xFF);
    return r;
}

QByteArray KvCampoTamanho(qint64 valor, int bytes)
{
    // One byte holds up to 255 and two up to 65535, so 300 raises with bytes = 1 and gives 2C 01
    // with bytes = 2. At 8 bytes the shift would overflow qint64, hence the separate limit.
    const qint64 maximo = bytes >= 8 ? std::numeric_limits<qint64>::max() : (qint64(1) << (8 * bytes)) - 1;
    if (bytes < 1 || valor < 0 || valor > maximo)
        throw EPosPrinterException(
            QStringLiteral("Tamanho %1 não cabe no campo de %2 byte(s) do comando").arg(valor).arg(bytes));
    QByteArray r(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        r[i] = char((valor >> (8 * i)) & 0xFF);
    return r;
}

int KvCapacidadeQrCode(const QByteArray& dados, int modelo, int errorLevel)
{
    // Largest symbol: version 40 for model 2, version 14 for model 1 (whose
    // printers state one limit per mode).
    static const int modelo2[3][4] = {
        {7089, 5596, 3993, 3057}, // numeric
        {4296, 3391, 2420, 1852}, // alphanumeric
        {2953, 2331, 1663, 1273}, // bytes
    };
    static const int modelo1[3] = {1167, 707, 486};
    bool numerico = true, alfanumerico = true;
    // One pass finds the densest mode that fits the whole text: "12345" is numeric, "ABC-1"
    // alphanumeric, and a single lowercase letter forces byte mode. For model 2 at level 0 these
    // give 7089, 4296 and 2953. Empty data counts as numeric.
    for (char c : dados) {
        const bool digito = c >= '0' && c <= '9';
        numerico = numerico && digito;
        // strchr also matches the terminating zero of its list, so a zero byte has to be ruled out
        // first.
        alfanumerico = alfanumerico && (digito || (c >= 'A' && c <= 'Z') || (c != 0 && std::strchr(" $%*+-./:", c)));
    }
    const int modo = numerico ? 0 : (alfanumerico ? 1 : 2);
    if (modelo == 1)
        return modelo1[modo];
    return modelo2[modo][std::clamp(errorLevel, 0, 3)];
}

QByteArray KvDadosQrCode(const QByteArray& dados, int modelo, int errorLevel)
{
    QByteArray r;
    r.reserve(dados.size());
    // Compared as unsigned, so bytes from 0x80 up, which are negative where char is signed, are
    // kept.
    for (char c : dados)
        if (uchar(c) >= 0x20 && uchar(c) != 0x7F)
            r += c;
    // Measured after the filtering, because a control byte would push the data into byte mode:
    // "123" plus a line feed is stored as "123" and gets the numeric limit.
    const int capacidade = KvCapacidadeQrCode(r, modelo, errorLevel);
    if (r.size() > capacidade)
        throw EPosPrinterException(QStringLiteral("QRCode muito grande: %1 bytes, o símbolo comporta %2")
                                       .arg(r.size())
                                       .arg(capacidade));
    return r;
}

void TKvPosComandos::Clear()
{
    // A command field added to the struct must join this list too, or Clear will leave its old
    // bytes in place.
    for (QByteArray* f : {&Beep, &AlinhadoCentro, &AlinhadoDireita, &AlinhadoEsquerda, &CorteParcial,
                          &DesligaAlturaDupla, &DesligaInvertido, &DesligaModoPagina, &EspacoEntreLinhasPadrao,
                          &ImprimePagina, &LigaAlturaDupla, &LigaInvertido, &FonteNormal, &LigaCondensado,
                          &CorteTotal, &EspacoEntreLinhas, &LigaExpandido, &DesligaCondensado, &DesligaExpandido,
                          &DesligaItalico, &DesligaNegrito, &DesligaSublinhado, &FonteA, &FonteB, &LigaItalico,
                          &LigaModoPagina, &LigaNegrito, &LigaSublinhado, &Zera})
        f->clear();
    PuloDeLinha = QByteArray(1, '\x0A');
    PuloDePagina = QByteArray(1, '\x0C');
}

TKvPosPrinterClass::TKvPosPrinterClass(TKvPosPrinter* AOwner) : PosPrinter(AOwner) {}

QByteArray TKvPosPrinterClass::ComandoCodBarras(const QByteArray&, const QByteArray& ACodigo)
{
    return ACodigo;
}

QByteArray TKvPosPrinterClass::ComandoQrCode(const QByteArray& ACodigo)
{
    // Printed as text: control bytes would reach the printer as commands.
    QByteArray r = ACodigo;
    r.removeIf([](char c) { return uchar(c) < 0x20 || uchar(c) == 0x7F; });
    return r;
}

QByteArray TKvPosPrinterClass::ComandoEspacoEntreLinhas(uint8_t Espacos)
{
    if (Espacos == 0)
        return Cmd.EspacoEntreLinhasPadrao;
    // Without a prefix the spacing byte would travel alone: a spacing of 30 would reach the
    // printer as a bare 0x1E.
    if (Cmd.EspacoEntreLinhas.isEmpty())
        return {};
    return Cmd.EspacoEntreLinhas + char(Espacos);
}

QByteArray TKvPosPrinterClass::ComandoInicializa()
{
    // Both calls are virtual, so a family that overrides only its code page command still gets it
    // sent here, after the line spacing.
    return ComandoEspacoEntreLinhas(PosPrinter->EspacoEntreLinhas) +
           ComandoPaginaCodigo(PosPrinter->PaginaDeCodigo);
}

QByteArray TKvPosPrinterClass::ComandoPuloLinhas(int NLinhas)
{
    QByteArray r;
    // Each feed follows a space, so no line is empty: 2 gives space, feed, space, feed. Zero or a
    // negative count gives nothing.
    for (int i = 0; i < NLinhas; ++i)
        r += ' ' + Cmd.PuloDeLinha;
    return r;
}

QByteArray TKvPosPrinterClass::ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar)
{
    switch (TipoFonte) {
    case ftCondensado: return Ligar ? Cmd.LigaCondensado : Cmd.DesligaCondensado;
    case ftExpandido: return Ligar ? Cmd.LigaExpandido : Cmd.DesligaExpandido;
    case ftNegrito: return Ligar ? Cmd.LigaNegrito : Cmd.DesligaNegrito;
    case ftSublinhado: return Ligar ? Cmd.LigaSublinhado : Cmd.DesligaSublinhado;
    case ftInvertido: return Ligar ? Cmd.LigaInvertido : Cmd.DesligaInvertido;
    case ftItalico: return Ligar ? Cmd.LigaItalico : Cmd.DesligaItalico;
    // Font B has no "off" command of its own; switching it off selects font A.
    case ftFonteB: return Ligar ? Cmd.FonteB : Cmd.FonteA;
    case ftAlturaDupla: return Ligar ? Cmd.LigaAlturaDupla : Cmd.DesligaAlturaDupla;
    case ftNormal: break;
    }
    return {};
}

void TKvPosPrinterClass::ArquivoImagemToRasterStr(const QString& ArquivoImagem, int& AWidth, int& AHeight,
                                                  QByteArray& ARasterStr)
{
    // The outputs are reset before anything can return or raise, so a blank name leaves an empty
    // raster of 0 by 0 and no error, while a missing or unreadable file raises.
    AWidth = 0;
    AHeight = 0;
    ARasterStr.clear();
    const QString nome = ArquivoImagem.trimmed();
    if (nome.isEmpty())
        return;
    const QString caminho = kv::mapWindowsPath(nome);
    if (!QFile::exists(caminho))
        throw EPosPrinterException(QStringLiteral("Arquivo: %1 não encontrado").arg(nome));
    QImage img(caminho);
    if (img.isNull())
        throw EPosPrinterException(QStringLiteral("Arquivo: %1 não é uma imagem válida").arg(nome));
    BitmapParaRaster(img, true, AWidth, 127, ARasterStr, AHeight);
}

QByteArray TKvPosPrinterClass::ComandoImprimirImagemArquivo(const QString& ArquivoBMP)
{
    int w = 0, h = 0;
    QByteArray raster;
    ArquivoImagemToRasterStr(ArquivoBMP, w, h, raster);
    return ComandoImprimirImagemRasterStr(raster, w, h);
}

QByteArray TKvPosPrinterClass::ComandoGravarLogoArquivo(const QString& ArquivoBMP)
{
    int w = 0, h = 0;
    QByteArray raster;
    ArquivoImagemToRasterStr(ArquivoBMP, w, h, raster);
    return ComandoGravarLogoRasterStr(raster, w, h);
}

QByteArray TKvPosPrinterClass::ComandoImprimirImagemStream(const QByteArray& ABMPStream)
{
    int w = 0, h = 0;
    QByteArray raster;
    BMPMonocromaticoParaRaster(ABMPStream, true, w, raster, h);
    return ComandoImprimirImagemRasterStr(raster, w, h);
}

QByteArray TKvPosPrinterClass::ComandoGravarLogoStream(const QByteArray& ABMPStream)
{
    int w = 0, h = 0;
    QByteArray raster;
    BMPMonocromaticoParaRaster(ABMPStream, true, w, raster, h);
    return ComandoGravarLogoRasterStr(raster, w, h);
}

void TKvPosPrinterClass::AdicionarInfo(const QString& Name, const QString& valor)
{
    QString v = valor.trimmed();
    if (v.isEmpty())
        return;
    if (v.startsWith(u':') || v.startsWith(u'_'))
        v.remove(0, 1);
    // The "=" is part of the match, so "Modelo" does not overwrite an entry such as "ModeloX=1". A
    // repeated name replaces its value in place and keeps its position in the list.
    const QString prefixo = Name + u'=';
    for (int i = 0; i < Info.size(); ++i) {
        if (Info[i].startsWith(prefixo)) {
            Info[i] = prefixo + v;
            return;
        }
    }
    Info << prefixo + v;
}
