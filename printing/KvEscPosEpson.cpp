/*
 * Builds the ESC/POS byte sequences for text styles, barcodes, QR codes, pictures, logos, the
 * drawer and page mode, and reads the printer's status and identity. The constructor fills the
 * table of fixed commands; the methods compose the ones that depend on settings held by
 * PosPrinter. The builders only return bytes, while LerStatus and LerInfo exchange data with the
 * printer through TxRx. ConfigLogo.KeyCode2 steers pictures and logos together: zero selects the
 * older column and FS commands, another value the GS ( L graphics commands. A logo therefore has
 * to be stored, printed and erased under the same key codes.
 */
#include "printing/KvEscPosEpson.h"
#include "printing/KvImage.h"
#include "printing/KvPosPrinter.h"

namespace {

// Takes int so that constants and settings can share one list. Each value is cut to its low 8
// bits, so 0x1B4 would go out as 0xB4; a range limit has to be applied before the call.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray r;
    r.reserve(qsizetype(b.size()));
    for (int v : b)
        r += char(v);
    return r;
}

// Keeps ASCII 0 to 9 only, so "12.34-5" gives "12345". The Code128 C packing depends on this,
// because it subtracts '0' from every character it gets.
QByteArray somenteDigitos(const QByteArray& s)
{
    QByteArray r;
    for (char c : s)
        if (c >= '0' && c <= '9')
            r += c;
    return r;
}

} // namespace

// A derived command set runs this constructor before its own, so it starts from this complete
// table and needs to assign only the entries that differ.
TKvEscPosEpson::TKvEscPosEpson(TKvPosPrinter* AOwner) : TKvPosPrinterClass(AOwner)
{
    ModeloStr = QStringLiteral("EscPosEpson");
    // Column widths relative to the normal font: a condensed character is 9 dots wide against 12,
    // hence 0.75, and an expanded one is twice as wide.
    RazaoColunaFonte.Condensada = 0.75;
    RazaoColunaFonte.Expandida = 2.0;
    TagsNaoSuportadas = {QStringLiteral("<msi>"), QStringLiteral("<i>"), QStringLiteral("</i>")};
    Cmd.Zera = bytes({0x1B, 0x40});
    Cmd.PuloDeLinha = bytes({0x0A});
    Cmd.PuloDePagina = bytes({0x0C});
    Cmd.EspacoEntreLinhasPadrao = bytes({0x1B, 0x32});
    Cmd.EspacoEntreLinhas = bytes({0x1B, 0x33});
    // ESC ! with zero clears at once all five attributes that ComandoFonte packs into that byte.
    Cmd.FonteNormal = bytes({0x1B, 0x21, 0x00});
    Cmd.FonteA = bytes({0x1B, 0x4D, 0x00});
    Cmd.FonteB = bytes({0x1B, 0x4D, 0x01});
    Cmd.LigaNegrito = bytes({0x1B, 0x45, 0x01});
    Cmd.DesligaNegrito = bytes({0x1B, 0x45, 0x00});
    // Double width and double height share GS !, and each value replaces the previous one: 0x10
    // followed by 0x01 leaves only the height doubled, and either "off" entry resets both.
    // ComandoFonte avoids this by composing one ESC ! byte from the whole font state.
    Cmd.LigaExpandido = bytes({0x1D, 0x21, 0x10});
    Cmd.DesligaExpandido = bytes({0x1D, 0x21, 0x00});
    Cmd.LigaAlturaDupla = bytes({0x1D, 0x21, 0x01});
    Cmd.DesligaAlturaDupla = bytes({0x1D, 0x21, 0x00});
    Cmd.LigaSublinhado = bytes({0x1B, 0x2D, 0x01});
    Cmd.DesligaSublinhado = bytes({0x1B, 0x2D, 0x00});
    Cmd.LigaInvertido = bytes({0x1D, 0x42, 0x01});
    Cmd.DesligaInvertido = bytes({0x1D, 0x42, 0x00});
    Cmd.LigaCondensado = bytes({0x0F});
    Cmd.DesligaCondensado = bytes({0x12});
    Cmd.AlinhadoEsquerda = bytes({0x1B, 0x61, 0x00});
    Cmd.AlinhadoCentro = bytes({0x1B, 0x61, 0x01});
    Cmd.AlinhadoDireita = bytes({0x1B, 0x61, 0x02});
    Cmd.CorteTotal = bytes({0x1D, 0x56, 0x00});
    Cmd.CorteParcial = bytes({0x1D, 0x56, 0x01});
    Cmd.Beep = bytes({0x1B, 0x28, 0x41, 0x05, 0x00, 0x61, 0x64, 0x01, 0x32, 0x32});
    Cmd.LigaModoPagina = bytes({0x1B, 0x4C});
    Cmd.DesligaModoPagina = bytes({0x1B, 0x53});
    Cmd.ImprimePagina = bytes({0x1B, 0x0C});
}

// ESC ! sets all its attributes together, so switching one must restate the others. The byte is
// built from the current FonteStatus plus the requested change: bold already on and double height
// switched on gives 0x08 | 0x10 = 0x18. Fonts outside these five go to the base class.
QByteArray TKvEscPosEpson::ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar)
{
    switch (TipoFonte) {
    case ftCondensado:
    case ftExpandido:
    case ftNegrito:
    case ftSublinhado:
    case ftAlturaDupla: {
        // Works on a copy; FonteStatus itself is not changed here. Setting the requested font is
        // harmless if the state already holds it.
        TKvPosFonte estado = PosPrinter->FonteStatus;
        estado.set(TipoFonte, Ligar);
        uint8_t n = 0;
        if (estado.contains(ftCondensado))
            n |= 0x01;
        if (estado.contains(ftNegrito))
            n |= 0x08;
        if (estado.contains(ftAlturaDupla))
            n |= 0x10;
        if (estado.contains(ftExpandido))
            n |= 0x20;
        if (estado.contains(ftSublinhado))
            n |= 0x80;
        QByteArray r = bytes({0x1B, 0x21, n});
        // Inverse and italic have no bit in the ESC ! byte, so they are restated after it while
        // they are on.
        if (estado.contains(ftInvertido))
            r += Cmd.LigaInvertido;
        if (estado.contains(ftItalico))
            r += Cmd.LigaItalico;
        return r;
    }
    default:
        return TKvPosPrinterClass::ComandoFonte(TipoFonte, Ligar);
    }
}

QByteArray TKvEscPosEpson::MontarComandoCodBarras(const QByteArray& ATag, QByteArray ACodigo, bool MostrarCodigo,
                                                  int LarguraLinha, int Altura)
{
    return montarCodBarras(ATag, ACodigo, MostrarCodigo, LarguraLinha, Altura, true);
}

// Shared builder of the GS k form that carries a length byte. Width, height and text position are
// sent before the bars because they apply to the barcode that follows. A tag it does not know
// gives the code back unchanged, so it comes out as plain text instead of bars. comSubtipo false
// leaves out the Code128 subset selector.
QByteArray TKvEscPosEpson::montarCodBarras(const QByteArray& ATag, QByteArray ACodigo, bool MostrarCodigo,
                                           int LarguraLinha, int Altura, bool comSubtipo)
{
    int m = 0;
    QByteArray prefixo;
    if (ATag == "<upca>") m = 0x41;
    else if (ATag == "<upce>") m = 0x42;
    else if (ATag == "<ean13>") m = 0x43;
    else if (ATag == "<ean8>") m = 0x44;
    else if (ATag == "<code39>") m = 0x45;
    else if (ATag == "<inter>") m = 0x46;
    else if (ATag == "<codabar>") m = 0x47;
    else if (ATag == "<code93>") m = 0x48;
    else if (ATag == "<code128>" || ATag == "<code128b>") { m = 0x49; prefixo = bytes({0x7B, 0x42}); }
    else if (ATag == "<code128a>") { m = 0x49; prefixo = bytes({0x7B, 0x41}); }
    else if (ATag == "<code128c>") { m = 0x49; prefixo = bytes({0x7B, 0x43}); }
    else if (ATag == "<msi>") m = 0x52;
    else return ACodigo;

    // Subset C carries two digits in each byte, so an odd count gets a leading zero: "12345"
    // becomes "012345" and then the bytes 1, 23 and 45. Characters that are not digits are dropped
    // first.
    if (ATag == "<code128c>") {
        QByteArray dig = somenteDigitos(ACodigo);
        if (dig.size() % 2)
            dig.prepend('0');
        QByteArray bcd;
        for (qsizetype i = 0; i < dig.size(); i += 2)
            bcd += char((dig[i] - '0') * 10 + (dig[i + 1] - '0'));
        ACodigo = bcd;
    }
    // Code128 data has to begin with a subset selector, '{' and a letter. Data that already begins
    // with '{' is taken to bring its own. Packed subset C data cannot be mistaken for that, as its
    // bytes stop at 99 and '{' is 123.
    if (comSubtipo && m == 0x49 && !ACodigo.startsWith('\x7B'))
        ACodigo.prepend(prefixo);
    // The length travels in one byte: longer data is cut, and the length
    // byte always counts exactly the bytes that follow it.
    ACodigo.truncate(255);

    // Zero means "not configured" and gives the defaults, 2 for the width and 50 for the height.
    // Other values are held to 1..4 and 1..255, so a width of 9 becomes 4 and a negative one
    // becomes 1.
    int w = LarguraLinha == 0 ? 2 : (LarguraLinha <= 1 ? 1 : (LarguraLinha > 4 ? 4 : LarguraLinha));
    int h = Altura == 0 ? 50 : (Altura <= 1 ? 1 : (Altura > 255 ? 255 : Altura));
    // GS H takes 2 for the readable text below the bars and 0 for none.
    int t = MostrarCodigo ? 2 : 0;
    return bytes({0x1D, 0x77, w, 0x1D, 0x68, h, 0x1D, 0x48, t, 0x1D, 0x6B, m}) + KvCampoTamanho(ACodigo.size(), 1) +
           ACodigo;
}

// The subset tags are replaced before the build, so "<code128c>" data is not packed into digit
// pairs here and travels as the characters it was given.
QByteArray TKvEscPosEpson::MontarComandoCodBarrasSemSubtipo(const QByteArray& ATag, const QByteArray& ACodigo,
                                                            bool MostrarCodigo, int LarguraLinha, int Altura)
{
    QByteArray tag = ATag;
    if (tag == "<code128a>" || tag == "<code128b>" || tag == "<code128c>")
        tag = "<code128>";
    return montarCodBarras(tag, ACodigo, MostrarCodigo, LarguraLinha, Altura, false);
}

QByteArray TKvEscPosEpson::ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo)
{
    const TKvECFConfigBarras& c = PosPrinter->ConfigBarras;
    return MontarComandoCodBarras(ATag, ACodigo, c.MostrarCodigo, c.LarguraLinha, c.Altura);
}

// Sends the GS ( k functions in the order they depend on: model, module size and error level, then
// the data into the symbol store, and last the print order. Settings sent after the data would
// come too late for this symbol.
QByteArray TKvEscPosEpson::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // Each length field counts the bytes after it. For the store function these are the data plus
    // the three bytes 0x31 0x50 0x30: 100 bytes of data announce 103.
    return bytes({0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, '0' + q.Tipo(), 0x00}) +
           bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, q.LarguraModulo()}) +
           bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, '0' + q.ErrorLevel()}) +
           bytes({0x1D, 0x28, 0x6B}) + KvCampoTamanho(dados.size() + 3, 2) + bytes({0x31, 0x50, 0x30}) + dados +
           bytes({0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30});
}

// Returns the ESC t selection. pcNone and pcUTF8 have no table number here and give an empty
// command, which leaves the printer's current page in force.
QByteArray TKvEscPosEpson::ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo)
{
    switch (APagCodigo) {
    case pc437: return bytes({0x1B, 0x74, 0});
    case pc850: return bytes({0x1B, 0x74, 2});
    case pc852: return bytes({0x1B, 0x74, 0x12});
    case pc860: return bytes({0x1B, 0x74, 3});
    case pc1252: return bytes({0x1B, 0x74, 0x10});
    case pcNone:
    case pcUTF8: break;
    }
    return {};
}

QByteArray TKvEscPosEpson::ComandoGaveta(int NumGaveta)
{
    const TKvConfigGaveta& g = PosPrinter->ConfigGaveta;
    // Numbers from 2 up pulse the second drawer connector, and everything below, zero included,
    // the first. The two times follow as one byte each.
    return bytes({0x1B, 0x70, NumGaveta >= 2 ? 1 : 0, g.TempoON, g.TempoOFF});
}

// Sends the print direction, the line spacing and then the print area, which ESC W takes as left,
// top, width and height in 16 bits each, low byte first.
QByteArray TKvEscPosEpson::ComandoConfiguraModoPagina()
{
    const TKvConfigModoPagina& mp = PosPrinter->ConfigModoPagina;
    // ESC T numbers the directions counterclockwise from left to right, which is 0 and needs no
    // assignment below.
    int d = 0;
    switch (mp.Direcao) {
    case dirTopoParaBaixo: d = 3; break;
    case dirDireitaParaEsquerda: d = 2; break;
    case dirBaixoParaTopo: d = 1; break;
    case dirEsquerdaParaDireita: break;
    }
    return bytes({0x1B, 0x54, d}) + ComandoEspacoEntreLinhas(mp.EspacoEntreLinhas) + bytes({0x1B, 0x57}) +
           KvLE16(mp.Esquerda) + KvLE16(mp.Topo) + KvLE16(mp.Largura) + KvLE16(mp.Altura);
}

// ESC $ sets the horizontal position and GS $ the vertical one. GS $ works only in page mode, so
// page mode must already be on.
QByteArray TKvEscPosEpson::ComandoPosicionaModoPagina(QPoint APoint)
{
    return bytes({0x1B, 0x24}) + KvLE16(APoint.x()) + bytes({0x1D, 0x24}) + KvLE16(APoint.y());
}

QByteArray TKvEscPosEpson::ComandoEjetarCheque()
{
    // Page mode is left before the final form feed, because in page mode that byte would print the
    // page instead.
    return bytes({0x10, 0x05, 0x03, 0x18}) + Cmd.DesligaModoPagina + bytes({0x1C, 0x61, 0x32}) + Cmd.PuloDePagina;
}

// Throws EKvImage on a mismatch. A picture of 100 x 30 dots needs 13 bytes a row and 13 * 30 = 390
// bytes. The product is formed in 64 bits so that large sizes cannot wrap around to a matching
// value.
void TKvEscPosEpson::conferirRaster(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    // The printer takes exactly (width rounded up to 8 dots) x height bits;
    // any byte more would be read as a command.
    if (AWidth < 1 || AHeight < 1 || RasterStr.size() != (qint64(AWidth) + 7) / 8 * qint64(AHeight))
        throw EKvImage(QStringLiteral("Imagem de %1 x %2 pontos com %3 bytes de dados")
                           .arg(AWidth)
                           .arg(AHeight)
                           .arg(RasterStr.size()));
}

// GS ( L has a two-byte length and ends at 65535, so a larger body needs GS 8 L with four bytes.
// Printing 576 x 1000 dots makes 72 * 1000 + 10 = 72010 bytes and takes the long form; 576 x 900
// makes 64810 and takes the short one.
QByteArray TKvEscPosEpson::EnvelopeGrafico(const QByteArray& corpo) const
{
    if (corpo.size() > 0xFFFF)
        return bytes({0x1D, 0x38, 0x4C}) + KvCampoTamanho(corpo.size(), 4) + corpo;
    return bytes({0x1D, 0x28, 0x4C}) + KvCampoTamanho(corpo.size(), 2) + corpo;
}

// Sends the picture as ESC * bands of three bytes per column. The caller must pass rows of (AWidth
// + 7) / 8 bytes; the size is not checked here.
QByteArray TKvEscPosEpson::MontarComandoImagemColunas(const QByteArray& RasterStr, int AWidth, bool PularLinha)
{
    // Bands are always 24 dots high: a picture of fewer rows is padded with
    // blank rows, or the command would carry too few bytes per column.
    QByteArray raster = RasterStr;
    const qsizetype bytesLinha = (AWidth + 7) / 8;
    // Three rows are enough, not 24: RasterParaColunas keeps the requested three bytes per column
    // as long as there are at least three rows, and fills the rest of the band with blanks itself.
    if (raster.size() < bytesLinha * 3)
        raster.append(QByteArray(bytesLinha * 3 - raster.size(), '\0'));
    QList<QByteArray> bandas;
    RasterParaColunas(raster, AWidth, bandas, 3);
    // The spacing set for the bands is undone after the loop, or the text after the picture would
    // keep it.
    QByteArray r = ComandoEspacoEntreLinhas(16);
    for (const QByteArray& banda : bandas) {
        // Column count as the band holds it (the width rounded up to 8 dots).
        r += bytes({0x1B, 0x2A, 0x21}) + KvCampoTamanho(banda.size() / 3, 2) + banda;
        // ESC * only fills the line buffer; the line feed prints the band and moves on to the
        // next.
        if (PularLinha)
            r += '\x0A';
    }
    r += ComandoEspacoEntreLinhas(PosPrinter->EspacoEntreLinhas);
    return r;
}

// An empty picture or size gives no command, while a raster that does not fit its size throws.
// With KeyCode2 at zero the picture goes out in columns, for printers set to the older commands.
QByteArray TKvEscPosEpson::ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    if (RasterStr.isEmpty() || AWidth < 1 || AHeight < 1)
        return {};
    conferirRaster(RasterStr, AWidth, AHeight);
    if (PosPrinter->ConfigLogo.KeyCode2 == 0)
        return MontarComandoImagemColunas(RasterStr, AWidth, true);
    const QByteArray corpo = bytes({0x30, 0x70, 0x30, 0x01, 0x01, 0x31}) + KvCampoTamanho(AWidth, 2) +
                             KvCampoTamanho(AHeight, 2) + RasterStr;
    // The first command only stores the picture in the print buffer; this second one prints it.
    return EnvelopeGrafico(corpo) + bytes({0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32});
}

// Accepts the position as a number or as its digit, so both 1 and '1' (0x31) give 1. Other values
// pass unchanged.
uint8_t TKvEscPosEpson::ConverterKeyCode(uint8_t k)
{
    return (k >= 0x30 && k <= 0x39) ? uint8_t(k - 0x30) : k;
}

// The graphics commands identify a logo by two printable characters. This is called only when
// KeyCode2 is not zero, and being virtual it lets a brand set impose its own rule on printing,
// storing and erasing alike.
void TKvEscPosEpson::VerificarKeyCodes()
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    if (l.KeyCode1 < 32 || l.KeyCode1 > 126)
        throw EPosPrinterException(QStringLiteral("KeyCode1 deve estar entre 32 a 126"));
    if (l.KeyCode2 < 32 || l.KeyCode2 > 126)
        throw EPosPrinterException(QStringLiteral("KeyCode2 deve estar entre 32 a 126"));
}

// Prints a stored logo by its key pair, or by position with FS p when KeyCode2 is zero.
QByteArray TKvEscPosEpson::ComandoLogo()
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    if (l.KeyCode2 != 0) {
        VerificarKeyCodes();
        return bytes({0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, l.KeyCode1, l.KeyCode2, l.FatorX, l.FatorY});
    }
    // FS p can only double, so a factor above 1 counts as double: bit 0 for the width, bit 1 for
    // the height. Factors 3 and 1 give 1, and 2 and 2 give 3.
    const int m = (l.FatorX > 1 ? 1 : 0) + (l.FatorY > 1 ? 2 : 0);
    return bytes({0x1C, 0x70, ConverterKeyCode(l.KeyCode1), m});
}

// FS q replaces the whole logo store, and this command announces a single image, which is why only
// position 1 is accepted. An empty raster writes a blank logo.
QByteArray TKvEscPosEpson::MontarComandoGravarLogoLegado(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    if (ConverterKeyCode(PosPrinter->ConfigLogo.KeyCode1) != 1)
        throw EPosPrinterException(
            QStringLiteral("KvPosPrinter gravando Logo em modo Legado (FS q), somente aceita a posição \"1\""));
    // FS q measures in units of 8 dots both ways: 100 x 30 dots become 13 x 4 units.
    const int wUnidades = (AWidth + 7) / 8;
    const int hUnidades = (AHeight + 7) / 8;
    QByteArray imagem;
    if (!RasterStr.isEmpty()) {
        QList<QByteArray> bandas;
        // A band height of zero asks for one band over the full height, the column order FS q
        // expects.
        RasterParaColunas(RasterStr, AWidth, bandas, 0);
        for (const QByteArray& b : bandas)
            imagem += b;
    }
    // The data must match the announced units exactly, 13 * 8 * 4 = 416 bytes in that example. It
    // is cut or filled with blanks, since the printer would otherwise take following commands as
    // image data or image data as commands.
    const qsizetype tamanho = qsizetype(wUnidades) * 8 * hUnidades;
    imagem = imagem.left(tamanho);
    imagem.append(QByteArray(tamanho - imagem.size(), '\0'));
    return bytes({0x1C, 0x71, 0x01}) + KvCampoTamanho(wUnidades, 2) + KvCampoTamanho(hUnidades, 2) + imagem;
}

// On the graphics path an empty raster throws, unlike in printing, so a missing picture cannot
// replace a stored logo.
QByteArray TKvEscPosEpson::ComandoGravarLogoRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    if (l.KeyCode2 == 0)
        return MontarComandoGravarLogoLegado(RasterStr, AWidth, AHeight);
    VerificarKeyCodes();
    conferirRaster(RasterStr, AWidth, AHeight);
    const QByteArray corpo = bytes({0x30, 0x43, 0x30, l.KeyCode1, l.KeyCode2, 0x01}) + KvCampoTamanho(AWidth, 2) +
                             KvCampoTamanho(AHeight, 2) + bytes({0x31}) + RasterStr + bytes({0x01});
    return EnvelopeGrafico(corpo);
}

QByteArray TKvEscPosEpson::ComandoApagarLogo()
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    // The older store is erased by writing a blank logo of one unit, eight zero bytes, over it.
    if (l.KeyCode2 == 0)
        return MontarComandoGravarLogoLegado({}, 1, 1);
    VerificarKeyCodes();
    return bytes({0x1D, 0x28, 0x4C, 0x04, 0x00, 0x30, 0x42, l.KeyCode1, l.KeyCode2});
}

// Asks with DLE EOT, one reply byte per question, and adds the states found to AStatus. A question
// without an answer adds nothing. An exception, including one from opening the port, ends the
// reading with stErroLeitura and keeps what was already added.
void TKvEscPosEpson::LerStatus(TKvPosPrinterStatus& AStatus)
{
    auto bit = [](uchar b, int n) { return (b >> n) & 1; };
    try {
        PosPrinter->setAtivo(true);
        QByteArray r = PosPrinter->TxRx(bytes({0x10, 0x04, 0x01}), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            // This bit is low for an open drawer: a reply of 0x16 adds nothing, 0x12 adds
            // stGavetaAberta.
            if (!bit(b, 2)) AStatus.add(stGavetaAberta);
            if (bit(b, 3)) AStatus.add(stOffLine);
            if (bit(b, 5)) AStatus.add(stErro);
            if (bit(b, 6)) AStatus.add(stImprimindo);
        }
        r = PosPrinter->TxRx(bytes({0x10, 0x04, 0x02}), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            if (bit(b, 2)) AStatus.add(stTampaAberta);
            if (bit(b, 3)) AStatus.add(stImprimindo);
            if (bit(b, 5)) AStatus.add(stSemPapel);
            if (bit(b, 6)) AStatus.add(stErro);
        }
        r = PosPrinter->TxRx(bytes({0x10, 0x04, 0x04}), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            // The paper sensors report in pairs and both bits must be set: 0x1E means paper
            // running low, 0x72 paper out.
            if (bit(b, 2) && bit(b, 3)) AStatus.add(stPoucoPapel);
            if (bit(b, 5) && bit(b, 6)) AStatus.add(stSemPapel);
        }
        if (PosPrinter->TemCheque() == 1) {
            // Both replies are read with the same bit positions; the length of the request, three
            // or four bytes, tells which of the two states bit 2 stands for.
            for (const QByteArray& req : {bytes({0x10, 0x04, 0x05}), bytes({0x10, 0x04, 0x08, 0x01})}) {
                r = PosPrinter->TxRx(req, 1);
                if (r.isEmpty())
                    continue;
                const uchar b = uchar(r[0]);
                if (!bit(b, 2)) AStatus.add(req.size() == 3 ? stSlip : stMICR);
                if (bit(b, 3)) AStatus.add(stAguardandoSlip);
                if (!bit(b, 5)) AStatus.add(stTOF);
                if (!bit(b, 6)) AStatus.add(stBOF);
            }
        }
    } catch (const std::exception&) {
        AStatus.add(stErroLeitura);
    }
}

QString TKvEscPosEpson::LerInfo()
{
    Info.clear();
    auto texto = [this](int sub) {
        return QString::fromLatin1(PosPrinter->TxRx(bytes({0x1D, 0x49, sub}), 0, 0, true));
    };
    AdicionarInfo(QStringLiteral("Fabricante"), texto(0x42));
    AdicionarInfo(QStringLiteral("Firmware"), texto(0x41));
    AdicionarInfo(QStringLiteral("Modelo"), texto(0x43));
    QString serial;
    // Many models answer neither serial query; the serial is then left blank.
    try {
        serial = texto(0x44);
    } catch (const std::exception& e) {
        PosPrinter->GravarLog(QByteArray("Serial da impressora sem resposta: ") + e.what());
    }
    // Second attempt at the same query, changing only the last argument of TxRx.
    if (serial.isEmpty()) {
        try {
            serial = QString::fromLatin1(PosPrinter->TxRx(bytes({0x1D, 0x49, 0x44}), 0, 0, false));
        } catch (const std::exception& e) {
            PosPrinter->GravarLog(QByteArray("Serial da impressora sem resposta: ") + e.what());
        }
    }
    AdicionarInfo(QStringLiteral("Serial"), serial);
    const QByteArray r = PosPrinter->TxRx(bytes({0x1D, 0x49, 0x32}), 1);
    // No answer counts as zero, so the features below are all reported as absent. A reply of 0x02
    // reports the cutter alone.
    const uchar b = r.isEmpty() ? 0 : uchar(r[0]);
    AdicionarInfo(QStringLiteral("Guilhotina"), bool((b >> 1) & 1));
    AdicionarInfo(QStringLiteral("Cheque"), bool((b >> 3) & 1));
    AdicionarInfo(QStringLiteral(" MICR"), bool((b >> 3) & 1));
    AdicionarInfo(QStringLiteral("Autenticacao"), bool((b >> 6) & 1));
    return Info.join(u'\n');
}
