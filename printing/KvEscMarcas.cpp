/*
 * Turns print requests into the byte sequences that different receipt printer models expect.
 * Constructors set the model name and adjust the Cmd command table and the list of unsupported
 * tags, and overrides replace the builders whose syntax differs from the base class. The Comando
 * builders take their settings from PosPrinter and return bytes for the caller to send, while
 * LerStatus, LerInfo and Configurar use the printer connection themselves. KvCriarClasseModelo, at
 * the end, maps a configured model to one of these classes.
 */
#include "printing/KvEscMarcas.h"
#include "printing/KvDevice.h"
#include "printing/KvPosPrinter.h"

namespace {

// The spaces just make the literals readable. Zero bytes survive because QByteArray stores its
// length: "1B 2D 00" gives three bytes, the last one NUL.
QByteArray hx(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// Keeps just the low eight bits, so 300 would go out as 0x2C (44). Values that may exceed 255 have
// to be limited before they get here.
QByteArray byte(int v)
{
    return QByteArray(1, char(v));
}

// Bits are counted from 0 at the least significant end, so bit(0x08, 3) is true.
bool bit(uchar b, int n)
{
    return (b >> n) & 1;
}

QStringList tagsEpson()
{
    return {QStringLiteral("<msi>"), QStringLiteral("<i>"), QStringLiteral("</i>")};
}

// These are the page-mode tags, used by the two classes that also empty their page-mode entries in
// Cmd. Other classes without page mode list just "<mp>".
QStringList tagsModoPagina()
{
    return {QStringLiteral("<mp>"),         QStringLiteral("</mp>"),         QStringLiteral("</mp_imprimir>"),
            QStringLiteral("<mp_direcao>"), QStringLiteral("<mp_esquerda>"), QStringLiteral("<mp_topo>"),
            QStringLiteral("<mp_largura>"), QStringLiteral("<mp_altura>"),   QStringLiteral("<mp_espaco>"),
            QStringLiteral("</mp_configurar>")};
}

// The raster must hold exactly (width rounded up to 8 dots) x height bits:
// extra bytes would reach the printer as commands.
bool rasterValido(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    // An empty raster or a size below one is not an error: the callers then return no bytes. A
    // raster of the wrong length is one, and throws.
    if (RasterStr.isEmpty() || AWidth < 1 || AHeight < 1)
        return false;
    // The 64-bit arithmetic keeps large sizes from overflowing int. For 100 x 50 dots a row takes
    // (100 + 7) / 8 = 13 bytes, so exactly 650 bytes are required.
    if (RasterStr.size() != (qint64(AWidth) + 7) / 8 * qint64(AHeight))
        throw EKvImage(QStringLiteral("Imagem de %1 x %2 pontos com %3 bytes de dados")
                           .arg(AWidth)
                           .arg(AHeight)
                           .arg(RasterStr.size()));
    return true;
}

// The logo number written by the two key-code characters ("01" is 1).
int numeroKeyCodes(const TKvConfigLogo& l, bool& ok)
{
    // The key codes are character codes, so 48 and 53 make "05" and give 5. Text that is not a
    // number sets ok to false, and each caller then applies its own default.
    QByteArray s;
    s += char(l.KeyCode1);
    s += char(l.KeyCode2);
    return s.trimmed().toInt(&ok);
}

char letraNivelQr(int nivel)
{
    // Levels outside 0 to 3 are pulled to the nearest end, so -1 gives 'L' and 5 gives 'H', and
    // the index never leaves the array.
    static const char letras[] = {'L', 'M', 'Q', 'H'};
    return letras[nivel < 0 ? 0 : (nivel > 3 ? 3 : nivel)];
}

} // namespace

// ---- EpsonP2 -----------------------------------------------------------------

TKvEscEpsonP2::TKvEscEpsonP2(TKvPosPrinter* AOwner) : TKvPosPrinterClass(AOwner)
{
    ModeloStr = QStringLiteral("EscEpsonP2");
    // The tags for cutting and beeping are listed here because the table below sets no bytes for
    // those actions. A command added to the table needs its tag removed from this list.
    TagsNaoSuportadas = {QStringLiteral("<ean8>"),      QStringLiteral("<ean13>"),     QStringLiteral("<std>"),
                         QStringLiteral("<inter>"),     QStringLiteral("<code11>"),    QStringLiteral("<code39>"),
                         QStringLiteral("<code93>"),    QStringLiteral("<code128>"),   QStringLiteral("<upca>"),
                         QStringLiteral("<upce>"),      QStringLiteral("<codabar>"),   QStringLiteral("<msi>"),
                         QStringLiteral("<code128a>"),  QStringLiteral("<code128b>"),  QStringLiteral("<code128c>"),
                         QStringLiteral("<qrcode>"),    QStringLiteral("<ad>"),        QStringLiteral("<ae>"),
                         QStringLiteral("<ce>"),        QStringLiteral("<in>"),        QStringLiteral("</in>"),
                         QStringLiteral("</corte_parcial>"), QStringLiteral("</corte_total>"),
                         QStringLiteral("<logo_imprimir>"),  QStringLiteral("</abre_gaveta>"),
                         QStringLiteral("<abre_gaveta>"),    QStringLiteral("</beep>"), QStringLiteral("<mp>")};
    // The reset ends with 0F, the same byte as FonteNormal and LigaCondensado, so after a reset
    // the printer is already in the font that FonteNormal selects. FonteA is the byte that
    // switches condensed off.
    Cmd.Zera = hx("1B 40 0F");
    Cmd.EspacoEntreLinhasPadrao = hx("1B 32");
    Cmd.EspacoEntreLinhas = hx("1B 30");
    Cmd.LigaNegrito = hx("1B 47");
    Cmd.DesligaNegrito = hx("1B 48");
    Cmd.LigaExpandido = hx("1B 57 31");
    Cmd.DesligaExpandido = hx("1B 57 30");
    Cmd.LigaSublinhado = hx("1B 2D 01");
    Cmd.DesligaSublinhado = hx("1B 2D 00");
    Cmd.LigaItalico = hx("1B 34");
    Cmd.DesligaItalico = hx("1B 35");
    Cmd.LigaCondensado = hx("0F");
    Cmd.DesligaCondensado = hx("12");
    Cmd.FonteNormal = hx("0F");
    Cmd.FonteA = hx("12");
    Cmd.FonteB = hx("0F");
}

// ---- Bematech ----------------------------------------------------------------

TKvEscBematech::TKvEscBematech(TKvPosPrinter* AOwner) : TKvPosPrinterClass(AOwner), EscPos(AOwner)
{
    // EscPos is a member, not a base: this class takes its general behaviour from
    // TKvPosPrinterClass and borrows barcode, image and logo builders from EscPos. Both receive
    // the same AOwner and so work for the same printer.
    ModeloStr = QStringLiteral("EscBematech");
    TagsNaoSuportadas = {QStringLiteral("<msi>"), QStringLiteral("<code128c>"), QStringLiteral("<mp>")};
    Cmd.Zera = hx("1B 40");
    Cmd.EspacoEntreLinhasPadrao = hx("1B 32");
    Cmd.EspacoEntreLinhas = hx("1B 33");
    Cmd.LigaNegrito = hx("1B 45");
    Cmd.DesligaNegrito = hx("1B 46");
    Cmd.LigaExpandido = hx("1B 57 01");
    Cmd.DesligaExpandido = hx("1B 57 00");
    Cmd.LigaAlturaDupla = hx("1B 64 01");
    Cmd.DesligaAlturaDupla = hx("1B 64 00");
    Cmd.LigaSublinhado = hx("1B 2D 01");
    Cmd.DesligaSublinhado = hx("1B 2D 00");
    Cmd.LigaItalico = hx("1B 34");
    Cmd.DesligaItalico = hx("1B 35");
    Cmd.LigaCondensado = hx("1B 0F");
    Cmd.DesligaCondensado = hx("1B 48");
    // Three commands in a row: 1B 21 00, then the bytes of DesligaCondensado, then those of
    // DesligaItalico. A change to either of those two entries must be repeated here.
    Cmd.FonteNormal = hx("1B 21 00 1B 48 1B 35");
    Cmd.FonteA = hx("1B 48");
    Cmd.FonteB = hx("1B 0F");
    Cmd.AlinhadoEsquerda = hx("1B 61 00");
    Cmd.AlinhadoCentro = hx("1B 61 01");
    Cmd.AlinhadoDireita = hx("1B 61 02");
    Cmd.CorteTotal = hx("1B 77");
    Cmd.CorteParcial = hx("1B 6D");
    Cmd.Beep = hx("1B 28 41 04 00 01 02 01 00");
}

QByteArray TKvEscBematech::ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo)
{
    const TKvECFConfigBarras& c = PosPrinter->ConfigBarras;
    // The symbology comes from the tag, and the look from ConfigBarras. TKvEscDiebold calls the
    // same builder with the same arguments.
    return EscPos.MontarComandoCodBarrasSemSubtipo(ATag, ACodigo, c.MostrarCodigo, c.LarguraLinha, c.Altura);
}

QByteArray TKvEscBematech::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // The size field counts the bytes that KvDadosQrCode returned, not those of ACodigo, since it
    // must match what follows. The module width is doubled, so a setting of 4 is sent as 8.
    return hx("1D 6B 51") + byte(q.ErrorLevel()) + byte(q.LarguraModulo() * 2) + hx("00 01") +
           KvCampoTamanho(dados.size(), 2) + dados;
}

QByteArray TKvEscBematech::ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo)
{
    switch (APagCodigo) {
    case pc437: return hx("1B 74 03");
    case pc850: return hx("1B 74 02");
    case pc860: return hx("1B 74 04");
    case pcUTF8: return hx("1B 74 08");
    // These pages have no selection command here, so the result is empty and the printer keeps its
    // current page. Naming them instead of using a default lets the compiler warn when the enum
    // gains a value.
    case pcNone:
    case pc852:
    case pc1252: break;
    }
    return {};
}

QByteArray TKvEscBematech::ComandoGaveta(int NumGaveta)
{
    const TKvConfigGaveta& g = PosPrinter->ConfigGaveta;
    // The command has room for one time, so the longer one is used: 50 on and 200 off sends 200.
    // Any drawer number below 2, zero included, opens the first drawer.
    const int t = std::max(g.TempoON, g.TempoOFF);
    return (NumGaveta >= 2 ? hx("1B 80") : hx("1B 76")) + byte(t);
}

QByteArray TKvEscBematech::ComandoInicializa()
{
    // The prefix goes out first, so the printer has handled it before the base class's reset and
    // settings arrive.
    return hx("1D F9 20 00") + TKvPosPrinterClass::ComandoInicializa();
}

void TKvEscBematech::LerStatus(TKvPosPrinterStatus& AStatus)
{
    try {
        // Five bytes are requested, but just the first two are used below, hence the check for
        // two. Failures derived from std::exception end as stErroLeitura in AStatus rather than
        // reaching the caller.
        const QByteArray r = PosPrinter->TxRx(hx("1D F8 31"), 5);
        if (r.size() < 2)
            throw EPosPrinterException(QStringLiteral("Leitura Status, retorno inválido"));
        const uchar b1 = uchar(r[0]);
        if (bit(b1, 2)) AStatus.add(stImprimindo);
        if (bit(b1, 3)) AStatus.add(stOffLine);
        if (bit(b1, 4)) AStatus.add(stImprimindo);
        const uchar b2 = uchar(r[1]);
        // Bits 4 and 7 report a problem when clear, the others tested here when set. A second byte
        // of 0x90 therefore adds no flag, while 0x94 adds stSemPapel.
        if (bit(b2, 1)) AStatus.add(stPoucoPapel);
        if (bit(b2, 2)) AStatus.add(stSemPapel);
        if (!bit(b2, 4)) AStatus.add(stGavetaAberta);
        if (bit(b2, 5)) AStatus.add(stSemPapel);
        if (bit(b2, 6)) AStatus.add(stErro);
        if (!bit(b2, 7)) AStatus.add(stTampaAberta);
    } catch (const std::exception&) {
        AStatus.add(stErroLeitura);
    }
}

QString TKvEscBematech::LerInfo()
{
    // Info is a member that outlives the call, so without this a second call would repeat the
    // earlier lines.
    Info.clear();
    AdicionarInfo(QStringLiteral("Modelo"), QString::fromLatin1(PosPrinter->TxRx(hx("1D F9 27 00"), 10)));
    AdicionarInfo(QStringLiteral("Serial"), QString::fromLatin1(PosPrinter->TxRx(hx("1D F9 27 01"))));
    AdicionarInfo(QStringLiteral("Firmware"), QString::fromLatin1(PosPrinter->TxRx(hx("1D F9 27 03"), 3)));
    const QByteArray r = PosPrinter->TxRx(hx("1D F8 31"), 5);
    // The cutter is reported as present when bit 2 of the third byte is clear. A reply of two
    // bytes or fewer leaves the line out instead of guessing.
    if (r.size() > 2)
        AdicionarInfo(QStringLiteral("Guilhotina"), !bit(uchar(r[2]), 2));
    return Info.join(u'\n');
}

QByteArray TKvEscBematech::ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    if (!rasterValido(RasterStr, AWidth, AHeight))
        return {};
    // The builder is given the width but not the height, so the row count has to follow from the
    // raster's length. That is why the size check comes first.
    return EscPos.MontarComandoImagemColunas(RasterStr, AWidth, true);
}

QByteArray TKvEscBematech::ComandoLogo()
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    int n;
    // With a second key code the two form a decimal number, and unreadable text falls back to logo
    // 1. With KeyCode2 at zero, KeyCode1 is converted on its own.
    if (l.KeyCode2 != 0) {
        bool ok = false;
        n = numeroKeyCodes(l, ok);
        if (!ok)
            n = 1;
    } else {
        n = TKvEscPosEpson::ConverterKeyCode(l.KeyCode1);
    }
    // Bit 0 doubles the width and bit 1 the height: factors 2 and 1 give 1, 1 and 2 give 2, 2 and
    // 2 give 3. Factors above 2 have the same effect as 2.
    const int m = (l.FatorX > 1 ? 1 : 0) + (l.FatorY > 1 ? 2 : 0);
    return hx("1C 70") + byte(n) + byte(m);
}

QByteArray TKvEscBematech::ComandoGravarLogoRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    // KeyCode1 is compared with the number 1, not with the character '1', which is 49. The check
    // runs before anything is built, so a refused logo produces no bytes.
    if (l.KeyCode1 != 1 || l.KeyCode2 != 0)
        throw EPosPrinterException(QStringLiteral("Bematech apenas aceitas KeyCode1=1, KeyCode2=0"));
    return EscPos.MontarComandoGravarLogoLegado(RasterStr, AWidth, AHeight);
}

QByteArray TKvEscBematech::ComandoApagarLogo()
{
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    if (l.KeyCode1 != 1 || l.KeyCode2 != 0)
        throw EPosPrinterException(QStringLiteral("Bematech apenas aceitas KeyCode1=1, KeyCode2=0"));
    // Erasing has no command of its own here: it goes through the store builder with an empty
    // raster and a nominal 1 x 1 size, under the same key code rule as storing.
    return EscPos.MontarComandoGravarLogoLegado({}, 1, 1);
}

// ---- Elgin -------------------------------------------------------------------

TKvEscElgin::TKvEscElgin(TKvPosPrinter* AOwner) : TKvEscBematech(AOwner)
{
    // The command table and the unsupported tags stay as the base constructor left them, so a
    // change there also affects this model.
    ModeloStr = QStringLiteral("EscElgin");
}

QByteArray TKvEscElgin::ComandoGaveta(int)
{
    // The drawer number is ignored: any drawer gets the same command, with the longer of the two
    // times.
    const TKvConfigGaveta& g = PosPrinter->ConfigGaveta;
    return hx("1B 76 6E") + byte(std::max(g.TempoON, g.TempoOFF));
}

QByteArray TKvEscElgin::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    // The data ends at a NUL byte; KvDadosQrCode keeps control bytes out.
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // The first command sets module width and type, and must precede the second, which carries
    // level and data. The level travels as a letter, so 2 is sent as 'Q'. No length is sent, so
    // the final 00 is what ends the data.
    return hx("1D 6F 00") + byte(q.LarguraModulo()) + hx("00") + byte(q.Tipo()) + hx("1D 6B 0B") +
           byte(letraNivelQr(q.ErrorLevel())) + hx("41 2C") + dados + hx("00");
}

void TKvEscElgin::LerStatus(TKvPosPrinterStatus& AStatus)
{
    try {
        // A missing reply leaves AStatus as it was, without an error flag; just an exception adds
        // stErroLeitura.
        const QByteArray r = PosPrinter->TxRx(hx("05"), 1);
        if (r.isEmpty())
            return;
        const uchar b = uchar(r[0]);
        // Bits 0 and 3 mean trouble when clear, the others when set. A reply of 0x09 adds nothing,
        // and 0x19 adds stPoucoPapel.
        if (!bit(b, 0)) AStatus.add(stOffLine);
        if (bit(b, 1)) AStatus.add(stSemPapel);
        if (bit(b, 2)) AStatus.add(stGavetaAberta);
        if (!bit(b, 3)) AStatus.add(stTampaAberta);
        if (bit(b, 4)) AStatus.add(stPoucoPapel);
    } catch (const std::exception&) {
        AStatus.add(stErroLeitura);
    }
}

// ---- Daruma ------------------------------------------------------------------

TKvEscDaruma::TKvEscDaruma(TKvPosPrinter* AOwner) : TKvPosPrinterClass(AOwner)
{
    ModeloStr = QStringLiteral("EscDaruma");
    // A starting value that holds until Configurar has read the model number and chosen the ratio
    // again.
    RazaoColunaFonte.Condensada = 0.8421;
    TagsNaoSuportadas = {QStringLiteral("<code128c>"), QStringLiteral("<mp>")};
    Cmd.Zera = hx("1B 40");
    Cmd.EspacoEntreLinhasPadrao = hx("1B 32");
    Cmd.EspacoEntreLinhas = hx("1B 33");
    Cmd.LigaNegrito = hx("1B 45");
    Cmd.DesligaNegrito = hx("1B 46");
    Cmd.LigaExpandido = hx("1B 57 01");
    Cmd.DesligaExpandido = hx("1B 57 00");
    Cmd.LigaAlturaDupla = hx("1B 77 01");
    Cmd.DesligaAlturaDupla = hx("1B 77 00");
    Cmd.LigaSublinhado = hx("1B 2D 01");
    Cmd.DesligaSublinhado = hx("1B 2D 00");
    Cmd.LigaItalico = hx("1B 34 01");
    Cmd.DesligaItalico = hx("1B 34 00");
    Cmd.LigaCondensado = hx("1B 0F");
    Cmd.DesligaCondensado = hx("12");
    Cmd.FonteNormal = hx("1B 21 00 12");
    Cmd.FonteA = hx("14");
    Cmd.FonteB = hx("1B 0F");
    Cmd.AlinhadoEsquerda = hx("1B 6A 00");
    Cmd.AlinhadoCentro = hx("1B 6A 01");
    Cmd.AlinhadoDireita = hx("1B 6A 02");
    Cmd.CorteTotal = hx("1B 6D");
    // Same bytes as CorteTotal, so on this model both kinds of cut give the same result.
    Cmd.CorteParcial = hx("1B 6D");
    Cmd.Beep = hx("07");
}

QByteArray TKvEscDaruma::MontarConfiguracao(char flag)
{
    // The block is 42 bytes: a two-byte command and forty setting characters, with the flag as the
    // 31st. Settings are told apart by position, so the runs of 'X' must keep their lengths.
    return hx("1B C6") + QByteArray(30, 'X') + QByteArray(1, flag) + QByteArray(9, 'X');
}

void TKvEscDaruma::Configurar()
{
    // Cleared first, so that an early return or an exception leaves it false and ComandoInicializa
    // goes on sending the configuration itself.
    FConfigurado = false;
    TKvDevice& dev = PosPrinter->Device();
    // The steps below depend on replies from the printer, so other kinds of port keep the default
    // columns and ratio.
    if (!dev.IsSerialPort() && !dev.IsTCPPort() && !dev.IsDLLPort())
        return;
    const QStringList info = LerInfo().split(u'\n');
    // Looks a value up in the "name=value" lines of LerInfo: "Colunas=52" gives "52". A missing
    // name gives an empty string, which then fails to convert to a number.
    auto valor = [&](const QString& nome) {
        for (const QString& l : info)
            if (l.startsWith(nome + u'='))
                return l.mid(nome.size() + 1);
        return QString();
    };
    bool ok = false;
    const int colunas = valor(QStringLiteral("Colunas")).toInt(&ok);
    if (ok)
        PosPrinter->ColunasFonteNormal = colunas;
    // A model that is missing or not numeric becomes 0 and so takes the first branch, which
    // matches the constructor's ratio and the flag that ComandoInicializa uses.
    const int modelo = valor(QStringLiteral("Modelo")).trimmed().toInt();
    char flag = '1';
    if (modelo <= 20000) {
        RazaoColunaFonte.Condensada = 0.8421;
    } else {
        RazaoColunaFonte.Condensada = 0.75;
        flag = '0';
    }
    dev.EnviaString(MontarConfiguracao(flag));
    // Set after the send, so if EnviaString throws, the configuration is still treated as not
    // delivered.
    FConfigurado = true;
}

QByteArray TKvEscDaruma::ComandoInicializa()
{
    const QByteArray base = TKvPosPrinterClass::ComandoInicializa();
    // Before Configurar succeeds, each initialisation carries the block with flag '1'. Afterwards
    // it is left out, since sending it again would replace a flag of '0' chosen for a model above
    // 20000.
    return FConfigurado ? base : MontarConfiguracao('1') + base;
}

QByteArray TKvEscDaruma::ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo)
{
    int k = 0;
    // The four code128 tags share one code. A tag outside this chain returns the data unchanged,
    // so it goes out as ordinary text instead of a barcode.
    if (ATag == "<ean13>") k = 1;
    else if (ATag == "<ean8>") k = 2;
    else if (ATag == "<std>") k = 3;
    else if (ATag == "<inter>") k = 4;
    else if (ATag == "<code128>" || ATag == "<code128a>" || ATag == "<code128b>" || ATag == "<code128c>") k = 5;
    else if (ATag == "<code39>") k = 6;
    else if (ATag == "<code93>") k = 7;
    else if (ATag == "<upca>") k = 8;
    else if (ATag == "<codabar>") k = 9;
    else if (ATag == "<msi>") k = 10;
    else if (ATag == "<code11>") k = 11;
    else return ACodigo;
    const TKvECFConfigBarras& c = PosPrinter->ConfigBarras;
    // Width is held to 2 to 5 and height to 50 to 200, so settings of 0 give 2 and 50. Both
    // therefore fit in one byte.
    const int w = c.LarguraLinha >= 3 ? std::min(c.LarguraLinha, 5) : 2;
    const int h = c.Altura >= 51 ? std::min(c.Altura, 200) : 50;
    // The data ends at a NUL byte: one inside would let the rest run as commands.
    QByteArray dados = ACodigo;
    dados.removeIf([](char ch) { return ch == '\0'; });
    return hx("1B 62") + byte(k) + byte(w) + byte(h) + byte(c.MostrarCodigo ? 1 : 0) + dados + hx("00");
}

QByteArray TKvEscDaruma::ComandoQrCode(const QByteArray& ACodigo)
{
    TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    int e;
    // Levels 1 to 3 are sent as the letters M, Q and H. Any other level is sent as zero.
    switch (q.ErrorLevel()) {
    case 1: e = 0x4D; break;
    case 2: e = 0x51; break;
    case 3: e = 0x48; break;
    default: e = 0x00; break;
    }
    // Above 256 bytes, level zero is raised to M and the module width to at least 4. The reference
    // is not const: the new width is stored in ConfigQRCode and also applies to later codes.
    if (dados.size() > 256) {
        if (e == 0x00)
            e = 0x4D;
        if (q.LarguraModulo() < 4)
            q.setLarguraModulo(4);
    }
    const int l = q.LarguraModulo();
    // A width of 0 selects 5, widths below 4 become 3, and anything above 7 becomes 7.
    const int s = l == 0 ? 5 : (l < 4 ? 3 : std::min(l, 7));
    // The size field also counts the width and level bytes, so 100 data bytes are announced as
    // 102.
    return hx("1B 81") + KvCampoTamanho(dados.size() + 2, 2) + byte(s) + byte(e) + dados;
}

QByteArray TKvEscDaruma::ComandoGaveta(int)
{
    // Neither the drawer number nor the times in ConfigGaveta play a part: this command has no
    // parameters.
    return hx("1B 70");
}

QByteArray TKvEscDaruma::ComandoLogo()
{
    // A fixed sequence: the key codes and scale factors in ConfigLogo have no effect on this
    // model.
    return hx("16 08 16 09");
}

void TKvEscDaruma::LerStatus(TKvPosPrinterStatus& AStatus)
{
    try {
        // Two queries are combined, and one without a reply is simply skipped. A first reply of
        // 0x10 adds no flag, because bit 4 reports stOffLine when clear.
        QByteArray r = PosPrinter->TxRx(hx("05"), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            if (bit(b, 0)) AStatus.add(stImprimindo);
            if (bit(b, 3)) AStatus.add(stErro);
            if (!bit(b, 4)) AStatus.add(stOffLine);
            if (bit(b, 5)) AStatus.add(stSemPapel);
            if (bit(b, 7)) AStatus.add(stTampaAberta);
        }
        // Several conditions can come from either reply, but at different bits and polarity:
        // stTampaAberta is bit 7 set in the first and bit 4 clear here. The two blocks cannot
        // share one decoder.
        r = PosPrinter->TxRx(hx("1D 05"), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            if (bit(b, 0)) AStatus.add(stPoucoPapel);
            if (bit(b, 1)) AStatus.add(stSemPapel);
            if (bit(b, 3)) AStatus.add(stOffLine);
            if (!bit(b, 4)) AStatus.add(stTampaAberta);
            if (bit(b, 6)) AStatus.add(stErro);
            if (bit(b, 7)) AStatus.add(stGavetaAberta);
        }
    } catch (const std::exception&) {
        AStatus.add(stErroLeitura);
    }
}

QString TKvEscDaruma::LerInfo()
{
    Info.clear();
    auto texto = [this](const char* req) { return QString::fromLatin1(PosPrinter->TxRx(hx(req), 0x0D, 0, true)); };
    AdicionarInfo(QStringLiteral("Fabricante"), QStringLiteral("Daruma"));
    AdicionarInfo(QStringLiteral("Firmware"), texto("1B C7"));
    AdicionarInfo(QStringLiteral("Modelo"), texto("1B C3"));
    const QString cfg = texto("1B E5");
    // The configuration reply is read by fixed position, and each field is guarded by the length
    // it needs, so a short reply drops lines instead of reading past the end.
    if (cfg.size() >= 9)
        AdicionarInfo(QStringLiteral("Guilhotina"), cfg.mid(8, 1));
    // The twelfth character selects the columns. Any other character, or a short reply, gives 48,
    // so Configurar always finds a numeric "Colunas" line.
    const QChar c12 = cfg.size() >= 12 ? cfg[11] : QChar();
    AdicionarInfo(QStringLiteral("Colunas"), c12 == u'1'   ? QStringLiteral("52")
                                             : c12 == u'2' ? QStringLiteral("34")
                                                           : QStringLiteral("48"));
    if (cfg.size() >= 40)
        AdicionarInfo(QStringLiteral("CodPage"), cfg.mid(39, 1));
    return Info.join(u'\n');
}

// ---- Diebold -----------------------------------------------------------------

TKvEscDiebold::TKvEscDiebold(TKvPosPrinter* AOwner) : TKvEscPosEpson(AOwner)
{
    ModeloStr = QStringLiteral("EscDiebold");
    TagsNaoSuportadas = {QStringLiteral("<msi>"), QStringLiteral("<code128c>")};
    // Just the entries that differ are replaced; the rest of the table comes from TKvEscPosEpson.
    Cmd.DesligaExpandido = hx("1B 21 00");
    Cmd.LigaItalico = hx("1B 34");
    Cmd.DesligaItalico = hx("1B 35");
}

QByteArray TKvEscDiebold::ComandoCodBarras(const QByteArray& ATag, const QByteArray& ACodigo)
{
    const TKvECFConfigBarras& c = PosPrinter->ConfigBarras;
    return MontarComandoCodBarrasSemSubtipo(ATag, ACodigo, c.MostrarCodigo, c.LarguraLinha, c.Altura);
}

QByteArray TKvEscDiebold::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // The command carries the alignment itself, and any alignment other than alEsquerda is sent as
    // '1'.
    const char a = PosPrinter->Alinhamento != alEsquerda ? '1' : '0';
    // Alignment, width and level go first, then the data is stored, and the last command prints
    // it, so the order matters. The level is a digit character, 2 going out as 0x32. The size
    // includes the three bytes 31 50 30, so 100 data bytes are announced as 103.
    return hx("1B 28 6B 03 00 31 42") + byte(a) + hx("1B 28 6B 03 00 31 43") + byte(q.LarguraModulo()) +
           hx("1B 28 6B 03 00 31 45") + byte('0' + q.ErrorLevel()) + hx("1B 28 6B") +
           KvCampoTamanho(dados.size() + 3, 2) + hx("31 50 30") + dados + hx("1B 28 6B 03 00 31 51 30");
}

QByteArray TKvEscDiebold::ComandoLogo()
{
    bool ok = false;
    int n = numeroKeyCodes(PosPrinter->ConfigLogo, ok);
    // Unreadable or negative numbers become 0 and larger ones are capped, so "12" selects logo 9.
    if (!ok || n < 0)
        n = 0;
    return hx("1D 30 39") + byte(std::min(n, 9));
}

QString TKvEscDiebold::LerInfo()
{
    Info.clear();
    AdicionarInfo(QStringLiteral("Fabricante"), QStringLiteral("Diebold"));
    return Info.join(u'\n');
}

// ---- one stored logo -----------------------------------------------------------

bool TKvEscPosLogoUnico::TraduzirTag(const QByteArray& ATag, QByteArray& TagTraduzida)
{
    // With a second key code the ESC/POS logo command asks for a key these
    // printers do not keep: print the receipt without the logo.
    if (ATag == "</logo>" && PosPrinter->ConfigLogo.KeyCode2 != 0) {
        // Returning true with an empty translation drops the tag. False leaves every other tag to
        // the normal translation.
        TagTraduzida.clear();
        return true;
    }
    return false;
}

void TKvEscPosLogoUnico::VerificarKeyCodes()
{
    // The same rule as the store and erase checks in TKvEscBematech: KeyCode1 is the number 1, not
    // the character '1', and KeyCode2 is zero.
    const TKvConfigLogo& l = PosPrinter->ConfigLogo;
    if (l.KeyCode1 != 1 || l.KeyCode2 != 0)
        throw EPosPrinterException(NomeKeyCodes() + QStringLiteral(" apenas aceitas KeyCode1=1, KeyCode2=0"));
}

// ---- CustomPos ---------------------------------------------------------------

TKvEscCustomPos::TKvEscCustomPos(TKvPosPrinter* AOwner) : TKvEscPosLogoUnico(AOwner)
{
    ModeloStr = QStringLiteral("EscCustomPos");
    TagsNaoSuportadas = QStringList{QStringLiteral("<msi>"), QStringLiteral("</beep>")} + tagsModoPagina();
    Cmd.CorteTotal = hx("1B 69");
    Cmd.CorteParcial = hx("1B 6D");
    // An empty entry adds no bytes, which silences commands inherited from the base class. Italic
    // and condensed still work, because ComandoFonte below sends them as bits of one style byte.
    for (QByteArray* f : {&Cmd.Beep, &Cmd.ImprimePagina, &Cmd.LigaModoPagina, &Cmd.DesligaModoPagina,
                          &Cmd.LigaItalico, &Cmd.DesligaItalico, &Cmd.LigaCondensado, &Cmd.DesligaCondensado})
        f->clear();
}

QByteArray TKvEscCustomPos::ComandoFonte(TKvPosTipoFonte TipoFonte, bool Ligar)
{
    switch (TipoFonte) {
    case ftCondensado:
    case ftExpandido:
    case ftNegrito:
    case ftSublinhado:
    case ftItalico:
    case ftAlturaDupla: {
        // The style byte replaces all six styles at once, so those already on must be included
        // again. With underline on (0x80), switching bold on sends 0x88; sending 0x08 alone would
        // end the underline. The change is made on a local copy.
        TKvPosFonte estado = PosPrinter->FonteStatus;
        estado.set(TipoFonte, Ligar);
        int n = 0;
        if (estado.contains(ftCondensado)) n |= 0x01;
        if (estado.contains(ftNegrito)) n |= 0x08;
        if (estado.contains(ftAlturaDupla)) n |= 0x10;
        if (estado.contains(ftExpandido)) n |= 0x20;
        if (estado.contains(ftItalico)) n |= 0x40;
        if (estado.contains(ftSublinhado)) n |= 0x80;
        QByteArray r = hx("1B 21") + byte(n);
        // Inverse printing has no bit in the style byte, so its own command is added when it is
        // active.
        if (estado.contains(ftInvertido))
            r += Cmd.LigaInvertido;
        return r;
    }
    default:
        return TKvEscPosEpson::ComandoFonte(TipoFonte, Ligar);
    }
}

QByteArray TKvEscCustomPos::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // Type, width and level are set before the data is stored, and the last command prints it. A
    // type of 2 is sent as 0 and any other as 1, and a width of 1 is raised to 2. The size adds
    // the three bytes 31 50 31 to the data.
    return hx("1D 28 6B 03 00 31 41") + byte(q.Tipo() == 2 ? 0 : 1) + hx("1D 28 6B 03 00 31 42") +
           byte(std::max(q.LarguraModulo(), 2)) + hx("1D 28 6B 03 00 31 45") + byte(q.ErrorLevel()) + hx("1D 28 6B") +
           KvCampoTamanho(dados.size() + 3, 2) + hx("31 50 31") + dados + hx("1D 28 6B 03 00 31 51 31");
}

QString TKvEscCustomPos::LerInfo()
{
    Info.clear();
    AdicionarInfo(QStringLiteral("Fabricante"), QStringLiteral("CUSTOM"));
    AdicionarInfo(QStringLiteral("Firmware"), QString::fromLatin1(PosPrinter->TxRx(hx("1D 49 03"), 4)));
    QByteArray r = PosPrinter->TxRx(hx("1D 49 01"), 1);
    QString modelo;
    const uchar id = r.isEmpty() ? 0 : uchar(r[0]);
    // Some identifiers cover several models, so a further query tells them apart. No reply counts
    // as 0 and skips both branches.
    if (id == 0x8E || id == 0xFF) {
        r = PosPrinter->TxRx(hx("1D 49 FF"), 2);
        if (r == hx("02 0A")) modelo = QStringLiteral("K3");
        else if (r == hx("02 29")) modelo = QStringLiteral("Q3X");
        else if (r == hx("02 4F")) modelo = QStringLiteral("Q3X ETH");
    } else if (id == '_' || id == 'e') {
        r = PosPrinter->TxRx(hx("1D 49 05"), 1);
        const uchar v = r.isEmpty() ? 0 : uchar(r[0]);
        if (v == 0xBC) modelo = QStringLiteral("KUBE II");
        else if (v == 0xA6) modelo = QStringLiteral("KUBE II ETH");
    }
    // For an unrecognised model, r still holds the last reply, which is reported in converted
    // form. This must happen before r is reused for the cutter query.
    if (modelo.isEmpty())
        modelo = QString::fromLatin1(KvTraduzirBytes(r));
    AdicionarInfo(QStringLiteral("Modelo"), modelo);
    r = PosPrinter->TxRx(hx("1D 49 02"), 1);
    AdicionarInfo(QStringLiteral("Guilhotina"), !r.isEmpty() && bit(uchar(r[0]), 1));
    return Info.join(u'\n');
}

QByteArray TKvEscCustomPos::ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    if (!rasterValido(RasterStr, AWidth, AHeight))
        return {};
    return MontarComandoImagemColunas(RasterStr, AWidth, true);
}

QByteArray TKvEscCustomPos::ComandoGravarLogoRasterStr(const QByteArray&, int, int)
{
    // Overrides the inherited command so that a call fails with a message and no bytes reach the
    // printer. ComandoApagarLogo does the same.
    throw EPosPrinterException(QStringLiteral("Comando GravarLogoRasterStr ainda não suportado na CustomPos"));
}

QByteArray TKvEscCustomPos::ComandoApagarLogo()
{
    throw EPosPrinterException(QStringLiteral("Comando ApagarLogo ainda não suportado na CustomPos"));
}

// ---- Star --------------------------------------------------------------------

TKvEscPosStar::TKvEscPosStar(TKvPosPrinter* AOwner) : TKvEscPosEpson(AOwner)
{
    ModeloStr = QStringLiteral("EscPosStar");
    TagsNaoSuportadas = tagsEpson();
    Cmd.Beep = hx("1B 1D 07 01 02 05");
}

QByteArray TKvEscPosStar::ComandoPaginaCodigo(TKvPosPaginaCodigo APagCodigo)
{
    // In ESC/POS, 1C 2E leaves Kanji mode, in which bytes are taken in pairs. It comes first so
    // that the characters of the chosen page are read one by one.
    return hx("1C 2E") + TKvEscPosEpson::ComandoPaginaCodigo(APagCodigo);
}

QByteArray TKvEscPosStar::ComandoGaveta(int)
{
    const TKvConfigGaveta& g = PosPrinter->ConfigGaveta;
    // Integer division turns TempoOFF into larger steps: 200 gives 6, and anything below 31 gives
    // 0. The drawer number and TempoON are not used.
    return hx("10 14 01") + byte(g.SinalInvertido ? 1 : 0) + byte(g.TempoOFF / 31);
}

void TKvEscPosStar::LerStatus(TKvPosPrinterStatus& AStatus)
{
    try {
        // Inside the try, so a failure to activate the printer is also reported as stErroLeitura.
        PosPrinter->setAtivo(true);
        QByteArray r = PosPrinter->TxRx(hx("1D 72 01"), 1);
        if (!r.isEmpty()) {
            const uchar b = uchar(r[0]);
            // Each condition has two bits, and either one is enough: 0x01, 0x02 and 0x03 all add
            // stPoucoPapel.
            if (bit(b, 0) || bit(b, 1)) AStatus.add(stPoucoPapel);
            if (bit(b, 2) || bit(b, 3)) AStatus.add(stSemPapel);
        }
        r = PosPrinter->TxRx(hx("1D 72 02"), 1);
        if (!r.isEmpty() && bit(uchar(r[0]), 0))
            AStatus.add(stGavetaAberta);
    } catch (const std::exception&) {
        AStatus.add(stErroLeitura);
    }
}

QString TKvEscPosStar::LerInfo()
{
    Info.clear();
    auto texto = [this](const char* req) { return QString::fromLatin1(PosPrinter->TxRx(hx(req), 0, 0, true)); };
    // The first query also serves as a probe: an empty answer ends the method with an empty string
    // and spares the remaining queries.
    const QString firmware = texto("1D 49 41");
    if (firmware.isEmpty())
        return {};
    AdicionarInfo(QStringLiteral("Firmware"), firmware);
    AdicionarInfo(QStringLiteral("Fabricante"), texto("1D 49 42"));
    AdicionarInfo(QStringLiteral("Modelo"), texto("1D 49 43"));
    AdicionarInfo(QStringLiteral("Serial"), texto("1D 49 44"));
    const QByteArray r = PosPrinter->TxRx(hx("1D 49 32"), 1);
    // A missing reply counts as 0, so the lines below are still added, as false.
    const uchar b = r.isEmpty() ? 0 : uchar(r[0]);
    AdicionarInfo(QStringLiteral("Guilhotina"), bit(b, 1));
    AdicionarInfo(QStringLiteral("Cheque"), bit(b, 3));
    AdicionarInfo(QStringLiteral(" MICR"), bit(b, 3));
    return Info.join(u'\n');
}

QByteArray TKvEscPosStar::ComandoImprimirImagemRasterStr(const QByteArray& RasterStr, int AWidth, int AHeight)
{
    if (!rasterValido(RasterStr, AWidth, AHeight))
        return {};
    return MontarComandoImagemColunas(RasterStr, AWidth, false);
}

// ---- ZJiang, GPrinter, Datecs --------------------------------------------------

TKvEscZJiang::TKvEscZJiang(TKvPosPrinter* AOwner) : TKvEscPosLogoUnico(AOwner)
{
    ModeloStr = QStringLiteral("EscZJiang");
    TagsNaoSuportadas = tagsEpson() + tagsModoPagina();
    Cmd.CorteTotal = hx("1D 56 01");
    Cmd.Beep = hx("1B 42 01 03");
    // The inherited page-mode commands are emptied to match the tags listed as unsupported above.
    Cmd.LigaModoPagina.clear();
    Cmd.DesligaModoPagina.clear();
    Cmd.ImprimePagina.clear();
}

QByteArray TKvEscZJiang::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // One command carries both settings and data. The level is sent as a letter, widths above 8
    // are cut to 8, and the size counts just the data.
    return hx("1B 5A 00") + byte(letraNivelQr(q.ErrorLevel())) + byte(std::min(q.LarguraModulo(), 8)) +
           KvCampoTamanho(dados.size(), 2) + dados;
}

TKvEscGPrinter::TKvEscGPrinter(TKvPosPrinter* AOwner) : TKvEscPosEpson(AOwner)
{
    ModeloStr = QStringLiteral("EscGPrinter");
    TagsNaoSuportadas = tagsEpson();
    Cmd.Beep = hx("1B 42 01 03");
}

TKvEscDatecs::TKvEscDatecs(TKvPosPrinter* AOwner) : TKvEscPosLogoUnico(AOwner)
{
    ModeloStr = QStringLiteral("EscDatecs");
    TagsNaoSuportadas = tagsEpson();
    Cmd.Beep = hx("07");
}

QByteArray TKvEscDatecs::ComandoQrCode(const QByteArray& ACodigo)
{
    const TKvConfigQRCode& q = PosPrinter->ConfigQRCode;
    const QByteArray dados = KvDadosQrCode(ACodigo, q.Tipo(), q.ErrorLevel());
    // Levels 0 to 3 are sent as 1 to 4, and the module width is capped at 14. The size covers the
    // data alone.
    return hx("1D 53 00 1D 51 06") + byte(std::min(q.LarguraModulo(), 14)) + byte(q.ErrorLevel() + 1) +
           KvCampoTamanho(dados.size(), 2) + dados;
}

QString TKvEscDatecs::LerInfo()
{
    Info.clear();
    AdicionarInfo(QStringLiteral("Fabricante"), QStringLiteral("Datecs"));
    const QString id = QString::fromLatin1(PosPrinter->TxRx(hx("1B 5A")));
    // The reply has a fixed layout: 22 characters of model name, then three of firmware. A shorter
    // reply is harmless, since mid and left return whatever is there, possibly nothing.
    AdicionarInfo(QStringLiteral("Firmware"), id.mid(22, 3).trimmed());
    AdicionarInfo(QStringLiteral("Modelo"), id.left(22).trimmed());
    QString serial;
    // Older firmware does not answer the serial query; the serial is then left blank.
    try {
        // Just this query is guarded. An exception from the identification query above still
        // leaves the method.
        serial = QString::fromLatin1(PosPrinter->TxRx(hx("1B 4E"))).trimmed();
    } catch (const std::exception& e) {
        PosPrinter->GravarLog(QByteArray("Serial da impressora sem resposta: ") + e.what());
    }
    AdicionarInfo(QStringLiteral("Serial"), serial);
    AdicionarInfo(QStringLiteral("Guilhotina"), QStringLiteral("0"));
    return Info.join(u'\n');
}

// ---- model -> command set ------------------------------------------------------

std::unique_ptr<TKvPosPrinterClass> KvCriarClasseModelo(TKvPosPrinterModelo modelo, TKvPosPrinter* AOwner)
{
    // The caller owns the new object. Some models share a class, so the number of models is larger
    // than the number of command sets.
    switch (modelo) {
    case ppEscPosEpson:
    case ppEscSunmi: return std::make_unique<TKvEscPosEpson>(AOwner);
    case ppEscBematech: return std::make_unique<TKvEscBematech>(AOwner);
    case ppEscDaruma: return std::make_unique<TKvEscDaruma>(AOwner);
    case ppEscVox: return std::make_unique<TKvEscElgin>(AOwner);
    case ppEscDiebold: return std::make_unique<TKvEscDiebold>(AOwner);
    case ppEscEpsonP2: return std::make_unique<TKvEscEpsonP2>(AOwner);
    case ppCustomPos: return std::make_unique<TKvEscCustomPos>(AOwner);
    case ppEscPosStar: return std::make_unique<TKvEscPosStar>(AOwner);
    case ppEscZJiang: return std::make_unique<TKvEscZJiang>(AOwner);
    case ppEscGPrinter: return std::make_unique<TKvEscGPrinter>(AOwner);
    case ppEscDatecs: return std::make_unique<TKvEscDatecs>(AOwner);
    // No built-in class exists for this model, so the caller must be ready for a null pointer.
    case ppExterno: return nullptr;
    case ppTexto: break;
    }
    // Plain text uses the base class without a printer table. Ratios of 1.0 make condensed and
    // expanded characters count as one ordinary column each, so line lengths are the same in every
    // font.
    auto texto = std::make_unique<TKvPosPrinterClass>(AOwner);
    texto->RazaoColunaFonte.Condensada = 1.0;
    texto->RazaoColunaFonte.Expandida = 1.0;
    return texto;
}
