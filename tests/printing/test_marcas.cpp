// The brand command sets: what each one sends where it differs from the
// ESC/POS set, the status bits each reads from its printer, and the logo
// tag on the printers that keep a single logo.
#include "printing/KvEscMarcas.h"
#include "PrinterFixture.h"
#include "support/ScriptedPrinter.h"

using namespace kvtest;

namespace {

// Fixture for the tests that look at the bytes sent. It adds model selection to PrinterTest, whose
// printer p and helpers do the sending and capturing.
class Marcas : public PrinterTest {
protected:
    void modelo(TKvPosPrinterModelo m)
    {
        // The model is chosen before activation because some brands, such as Daruma, do work of
        // their own when activated.
        p.setModelo(m);
        p.Ativar();
    }
    // The bytes of a tagged text on an initialised printer of this model.
    QByteArray bytesDe(TKvPosPrinterModelo m, const QString& texto)
    {
        // The order matters: aquecer uses up the initialisation of the model just chosen, so
        // imprimir returns the bytes of the text alone.
        modelo(m);
        aquecer();
        return imprimir(texto);
    }
};

} // namespace

TEST_F(Marcas, ModelSelectsItsCommandSet)
{
    // One printer object goes through the whole list, so this also covers switching from one
    // command set to another. Note that ppEscVox answers with the name EscElgin.
    const struct {
        TKvPosPrinterModelo m;
        const char* nome;
    } casos[] = {{ppTexto, "Texto"},          {ppEscPosEpson, "EscPosEpson"}, {ppEscBematech, "EscBematech"},
                 {ppEscDaruma, "EscDaruma"},   {ppEscVox, "EscElgin"},         {ppEscDiebold, "EscDiebold"},
                 {ppEscEpsonP2, "EscEpsonP2"}, {ppCustomPos, "EscCustomPos"},  {ppEscPosStar, "EscPosStar"},
                 {ppEscZJiang, "EscZJiang"},   {ppEscGPrinter, "EscGPrinter"}, {ppEscDatecs, "EscDatecs"}};
    for (const auto& c : casos) {
        p.setModelo(c.m);
        EXPECT_EQ(p.PosPrinter().ModeloStr, QString::fromLatin1(c.nome));
    }
    // Condensed and expanded columns of a 48-column paper.
    const struct {
        TKvPosPrinterModelo m;
        int condensada, expandida;
    } colunas[] = {{ppTexto, 48, 48}, {ppEscPosEpson, 64, 24}, {ppEscDaruma, 57, 24}, {ppEscBematech, 64, 24}};
    // Condensed type divides the 48 columns by a ratio of the brand: 48 / 0.75 = 64 on Epson and
    // 48 / 0.8421 = 57 on Daruma. Expanded type halves them to 24, while the text model has no
    // fonts and stays at 48.
    for (const auto& c : colunas) {
        p.setModelo(c.m);
        EXPECT_EQ(p.ColunasFonteCondensada(), c.condensada) << int(c.m);
        EXPECT_EQ(p.ColunasFonteExpandida(), c.expandida) << int(c.m);
    }
}

TEST_F(Marcas, FirstSendCarriesEachModelsInitialisation)
{
    const struct {
        TKvPosPrinterModelo m;
        QByteArray inicio;
    } casos[] = {
        {ppEscPosEpson, hex("1B 33 19 1B 74 02")},
        {ppEscBematech, hex("1D F9 20 00 1B 33 19 1B 74 02")},
        {ppEscEpsonP2, hex("1B 30 19")},
        // Not configured at activation (a port that cannot answer): the block goes in front.
        {ppEscDaruma, TKvEscDaruma::MontarConfiguracao('1') + hex("1B 33 19")},
        {ppEscPosStar, hex("1B 33 19 1C 2E 1B 74 02")},
    };
    // 25 is the 19 found in each expected block, although Epson P2 sets it with 1B 30 and the
    // others with 1B 33.
    p.EspacoEntreLinhas = 25;
    for (const auto& c : casos) {
        SCOPED_TRACE(int(c.m));
        modelo(c.m);
        // The block and the text must leave as one result, with the block in front.
        EXPECT_EQ(show(imprimir(QStringLiteral("x"))), show(c.inicio + "x"));
    }
    // Closing and reopening the printer makes the next print carry the initialisation again, now
    // with code page 08 where the first round had 02.
    p.PaginaDeCodigo = pcUTF8;
    modelo(ppEscBematech);
    p.Desativar();
    p.Ativar();
    EXPECT_EQ(show(imprimir(QStringLiteral("x"))), show(hex("1D F9 20 00 1B 33 19 1B 74 08") + "x"));
    // After 1B C6 the block has 40 characters. Only the 31st carries the value given; the rest are
    // X.
    EXPECT_EQ(TKvEscDaruma::MontarConfiguracao('0'),
              hex("1B C6") + QByteArray(30, 'X') + "0" + QByteArray(9, 'X'));
}

TEST_F(Marcas, TagBytesThatDifferFromEscPos)
{
    p.ConfigGaveta.TempoOFF = 200; // the default: 200 / 31 gives 6 on Star
    // Some rows expect less than the tag suggests. Where a brand has no command for a tag, the tag
    // disappears and its text stays: Epson P2 prints the QR data "abc" as plain text, and Daruma
    // does the same with the code128c digits.
    const struct {
        TKvPosPrinterModelo m;
        const char* texto;
        // QR data is framed differently per brand. Bematech counts the data alone, 03 00 for
        // "abc"; Diebold and CustomPos also count three parameter bytes, 06 00; Elgin puts "LA,"
        // in front and ends with 00.
        QByteArray bytes;
    } casos[] = {
        {ppEscPosStar, "</abre_gaveta>", hex("10 14 01 00 06")},
        {ppEscPosStar, "</beep>", hex("1B 1D 07 01 02 05")},
        {ppEscEpsonP2, "<ce>ab</ce>", "ab"},
        {ppEscEpsonP2, "</fn>", hex("0F")},
        {ppEscEpsonP2, "<n>x</n>", hex("1B 47") + "x" + hex("1B 48")},
        {ppEscEpsonP2, "<qrcode>abc</qrcode></abre_gaveta></corte_total>", "abc"},
        {ppEscBematech, "<code128b>12</code128b>", hex("1D 77 02 1D 68 32 1D 48 00 1D 6B 49 02 31 32")},
        {ppEscBematech, "</abre_gaveta>", hex("1B 76 C8")},
        {ppEscBematech, "<abre_gaveta>2</abre_gaveta>", hex("1B 80 C8")},
        {ppEscBematech, "</corte_total></corte_parcial>", hex("1B 77 1B 6D")},
        {ppEscBematech, "<qrcode>abc</qrcode>", hex("1D 6B 51 00 08 00 01 03 00 61 62 63")},
        {ppEscBematech, "</logo>", hex("1C 70 01 00")},
        {ppEscBematech, "</fn>", hex("1B 21 00 1B 48 1B 35")},
        {ppEscVox, "</abre_gaveta>", hex("1B 76 6E C8")},
        {ppEscVox, "<qrcode>abc</qrcode>", hex("1D 6F 00 04 00 02 1D 6B 0B 4C 41 2C 61 62 63 00")},
        {ppEscDaruma, "</abre_gaveta></logo></ce></beep>", hex("1B 70 16 08 16 09 1B 6A 01 07")},
        {ppEscDaruma, "<ean8>1234567</ean8>", hex("1B 62 02 02 32 00") + "1234567" + hex("00")},
        {ppEscDaruma, "<code128c>12</code128c>", "12"},
        {ppEscDiebold, "</ce><qrcode>abc</qrcode>",
         hex("1B 61 01 1B 28 6B 03 00 31 42 31 1B 28 6B 03 00 31 43 04 1B 28 6B 03 00 31 45 30 "
             "1B 28 6B 06 00 31 50 30 61 62 63 1B 28 6B 03 00 31 51 30")},
        {ppEscDiebold, "<i>x</i>", hex("1B 34") + "x" + hex("1B 35")},
        {ppEscDiebold, "</logo>", hex("1D 30 39 00")},
        {ppCustomPos, "<i>x</i>", hex("1B 21 40") + "x" + hex("1B 21 00")},
        {ppCustomPos, "</corte_total></corte_parcial></beep>", hex("1B 69 1B 6D")},
        {ppCustomPos, "<qrcode>abc</qrcode>",
         hex("1D 28 6B 03 00 31 41 00 1D 28 6B 03 00 31 42 04 1D 28 6B 03 00 31 45 00 "
             "1D 28 6B 06 00 31 50 31 61 62 63 1D 28 6B 03 00 31 51 31")},
        {ppEscZJiang, "</corte_total></beep><mp>", hex("1D 56 01 1B 42 01 03")},
        {ppEscZJiang, "<qrcode>abc</qrcode>", hex("1B 5A 00 4C 04 03 00 61 62 63")},
        {ppEscGPrinter, "</beep>", hex("1B 42 01 03")},
        {ppEscDatecs, "</beep>", hex("07")},
        {ppEscDatecs, "<qrcode>abc</qrcode>", hex("1D 53 00 1D 51 06 04 01 03 00 61 62 63")},
    };
    for (const auto& c : casos) {
        // Names the model and the tag in a failure, since the table is long and the assertion is
        // the same for every row.
        SCOPED_TRACE(testing::Message() << nomeModelo(c.m).toStdString() << " " << c.texto);
        EXPECT_EQ(show(bytesDe(c.m, QString::fromLatin1(c.texto))), show(c.bytes));
    }
}

TEST_F(Marcas, QrAndBarcodeSettingsPerBrand)
{
    modelo(ppEscDaruma);
    // This reference belongs to the Daruma command set, so it is used only until the next change
    // of model further down.
    auto& daruma = p.PosPrinter();
    // Long data: level 0 becomes M and the module grows to 4 (kept).
    p.ConfigQRCode.setLarguraModulo(2);
    // The length counts two settings bytes with the data: 300 + 2 = 302, which is 012E and goes
    // out as 2E 01. Then come the module width 04 and the level letter 4D, "M".
    QByteArray r = daruma.ComandoQrCode(QByteArray(300, 'a'));
    EXPECT_EQ(show(r.left(6)), show(hex("1B 81 2E 01 04 4D")));
    EXPECT_EQ(p.ConfigQRCode.LarguraModulo(), 4);
    // The call above changed the stored width to 4, so it has to be set back to 2 before the
    // short-data case.
    p.ConfigQRCode.setLarguraModulo(2);
    p.ConfigQRCode.setErrorLevel(3);
    // Two data bytes and two settings bytes give 04 00. With short data a width of 2 is raised to
    // 3, and level 3 becomes the letter H, 48.
    EXPECT_EQ(show(daruma.ComandoQrCode("ab").left(5)), show(hex("1B 81 04 00 03")));
    EXPECT_EQ(uchar(daruma.ComandoQrCode("ab")[5]), 0x48);
    p.ConfigQRCode.setLarguraModulo(16);
    // At the other end, a width of 16 is brought down to 7.
    EXPECT_EQ(uchar(daruma.ComandoQrCode("ab")[4]), 7);
    // Bar width and height are kept inside what the printer takes.
    const struct {
        int largura, altura;
        bool mostrar;
        QByteArray cabecalho;
    } barras[] = {{0, 0, false, hex("1B 62 06 02 32 00")},
                  {3, 51, true, hex("1B 62 06 03 33 01")},
                  {9, 300, false, hex("1B 62 06 05 C8 00")}};
    // Zero width and height come out as 2 and 50 (32 in hexadecimal). Width 9 is cut to 5 and
    // height 300 to 200 (C8), while 3 and 51 pass unchanged.
    for (const auto& b : barras) {
        p.ConfigBarras.LarguraLinha = b.largura;
        p.ConfigBarras.Altura = b.altura;
        p.ConfigBarras.MostrarCodigo = b.mostrar;
        EXPECT_EQ(show(daruma.ComandoCodBarras("<code39>", "AB").left(6)), show(b.cabecalho));
    }
    // A NUL ends Daruma's barcode data: it never goes inside.
    EXPECT_EQ(show(daruma.ComandoCodBarras("<code93>", QByteArray("A\0\x1Bp", 4)).mid(6)), show(hex("41 1B 70 00")));

    modelo(ppEscZJiang);
    p.ConfigQRCode.setLarguraModulo(16);
    p.ConfigQRCode.setErrorLevel(2);
    // ZJiang limits the width to 8 and sends level 2 as the letter Q, 51.
    EXPECT_EQ(show(p.PosPrinter().ComandoQrCode("a").left(5)), show(hex("1B 5A 00 51 08")));
    modelo(ppEscDatecs);
    // The settings from the ZJiang case still hold. Datecs limits the width of 16 to 14, 0E, and
    // sends the level plus one, so level 2 becomes 03.
    EXPECT_EQ(show(p.PosPrinter().ComandoQrCode("a").left(8)), show(hex("1D 53 00 1D 51 06 0E 03")));
    modelo(ppEscBematech);
    p.ConfigQRCode.setLarguraModulo(3);
    // Bematech sends level 2 as it is and doubles the module width, so 3 goes out as 06.
    EXPECT_EQ(show(p.PosPrinter().ComandoQrCode("a").left(5)), show(hex("1D 6B 51 02 06")));
    // Oversized QR data is refused by every brand, not wrapped into the length field.
    for (TKvPosPrinterModelo m : {ppEscBematech, ppEscVox, ppEscDaruma, ppEscDiebold, ppCustomPos, ppEscZJiang,
                                  ppEscDatecs}) {
        modelo(m);
        // 8000 bytes is well beyond the 2953 that the largest QR symbol holds in byte mode.
        EXPECT_THROW(p.PosPrinter().ComandoQrCode(QByteArray(8000, 'a')), EPosPrinterException) << int(m);
    }
}

TEST_F(Marcas, SingleLogoPrintersPrintWithoutTheLogoOnOtherKeys)
{
    // What a DANFE or report without a logo of its own sends first.
    const QString relatorio = QStringLiteral("</ce></logo></ae>RECIBO");
    for (TKvPosPrinterModelo m : {ppEscZJiang, ppEscDatecs, ppCustomPos}) {
        SCOPED_TRACE(nomeModelo(m).toStdString());
        // A new configuration undoes the keys set at the end of the previous pass, so each brand
        // starts from the defaults.
        p.ConfigLogo = TKvConfigLogo{};
        const QByteArray r = bytesDe(m, relatorio);
        // Only the centre and left alignment commands surround the missing logo: the tag neither
        // sends bytes nor stops the report.
        EXPECT_EQ(show(r), show(hex("1B 61 01 1B 61 00") + "RECIBO"));
        // Logo 1 is printed.
        p.ConfigLogo.KeyCode1 = 1;
        p.ConfigLogo.KeyCode2 = 0;
        EXPECT_EQ(show(imprimir(QStringLiteral("</logo>"))), show(hex("1C 70 01 00")));
        // Asked for explicitly, another key is still refused with the reason.
        p.ConfigLogo.KeyCode1 = 32;
        p.ConfigLogo.KeyCode2 = 32;
        // The direct call reports the refusal that the tag passes over, so a caller asking for the
        // logo itself learns why it was not printed.
        EXPECT_THROW(p.ImprimirLogo(), EPosPrinterException);
    }
    const struct {
        TKvPosPrinterModelo m;
        const char* msg;
    } erros[] = {{ppEscZJiang, "EscZJiang apenas aceitas KeyCode1=1, KeyCode2=0"},
                 {ppEscDatecs, "EscDatecs apenas aceitas KeyCode1=1, KeyCode2=0"},
                 {ppCustomPos, "Comando GravarLogoRasterStr ainda não suportado na CustomPos"},
                 {ppEscBematech, "Bematech apenas aceitas KeyCode1=1, KeyCode2=0"}};
    // The keys are still 32 and 32 from the loop above, so the brands that take only 1 and 0
    // refuse them. CustomPos refuses with a message that does not mention keys.
    for (const auto& e : erros) {
        modelo(e.m);
        try {
            p.PosPrinter().ComandoGravarLogoRasterStr(hex("80"), 8, 1);
            // ADD_FAILURE records the problem and carries on, so the remaining brands are still
            // checked.
            ADD_FAILURE() << e.msg;
        } catch (const EPosPrinterException& x) {
            EXPECT_EQ(x.mensagem(), QString::fromUtf8(e.msg));
        }
    }
    modelo(ppCustomPos);
    EXPECT_THROW(p.PosPrinter().ComandoApagarLogo(), EPosPrinterException);
    // Bematech keeps logo 1 in the older store form.
    modelo(ppEscBematech);
    p.ConfigLogo.KeyCode1 = 1;
    p.ConfigLogo.KeyCode2 = 0;
    // Erasing works by storing a new picture over the logo: count 01, then width 01 00 and height
    // 01 00, the smallest possible. Only this start is compared.
    EXPECT_TRUE(p.PosPrinter().ComandoApagarLogo().startsWith(hex("1C 71 01 01 00 01 00")));
    // Diebold and Bematech read the logo number from the two key characters.
    p.ConfigLogo.KeyCode1 = '0';
    p.ConfigLogo.KeyCode2 = '5';
    // The characters "0" and "5" are read as the decimal number 05, not as their character codes
    // 30 and 35.
    EXPECT_EQ(show(p.PosPrinter().ComandoLogo()), show(hex("1C 70 05 00")));
    modelo(ppEscDiebold);
    p.ConfigLogo.KeyCode1 = '4';
    p.ConfigLogo.KeyCode2 = '2';
    // "42" is brought down to 9 for Diebold.
    EXPECT_EQ(show(p.PosPrinter().ComandoLogo()), show(hex("1D 30 39 09")));
}

TEST_F(Marcas, ImagesAsColumnBands)
{
    const QByteArray raster = hex("80 40 20"); // 8 dots wide, 3 rows
    const struct {
        TKvPosPrinterModelo m;
        // Tells whether the brand needs a line feed to move on after a band; Star does not.
        bool pulaLinha;
    } casos[] = {{ppEscBematech, true}, {ppCustomPos, true}, {ppEscPosStar, false}};
    for (const auto& c : casos) {
        modelo(c.m);
        const QByteArray r = p.PosPrinter().ComandoImprimirImagemRasterStr(raster, 8, 3);
        EXPECT_TRUE(r.startsWith(hex("1B 33 10 1B 2A 21 08 00"))) << show(r);
        // Searching for 0A is enough here because neither the band header nor the dots 80, 40 and
        // 20 contain that byte.
        EXPECT_EQ(r.contains(hex("0A")), c.pulaLinha) << int(c.m);
        // A picture of 8 by 3 dots takes exactly 3 bytes. Two extra ones must be refused, because
        // after the picture the printer would read 1B 70 as the start of a drawer command.
        EXPECT_THROW(p.PosPrinter().ComandoImprimirImagemRasterStr(raster + hex("1B 70"), 8, 3), EKvImage);
    }
}

// ---- status and identification from a printer on the network ----

namespace {

// Fixture for the tests that need answers. The printer talks to a scripted one over the network,
// and p is declared last so that it is destroyed first, while the scripted printer still exists.
class MarcasRede : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.setPorta(impressora.portString());
    }
    // Switches the model and reads the status at once. There is no call to Ativar, so the reading
    // itself has to bring the printer up.
    TKvPosPrinterStatus status(TKvPosPrinterModelo m)
    {
        p.setModelo(m);
        return p.LerStatusImpressora(1);
    }
    kvtest::FakeClock clock;
    ScriptedPrinter impressora;
    TKvPosPrinter p;
};

QByteArray hx(const char* h)
{
    return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

} // namespace

TEST_F(MarcasRede, StatusBitsOfEachBrandInCombinedStates)
{
    // Each row pairs the requests a brand sends with the replies it gets, and lists the states
    // expected from them. On Elgin, 0A has bit 0 clear and bit 3 set, so it is off-line with the
    // cover closed; 15 is the reverse, on-line with the cover open.
    const struct {
        TKvPosPrinterModelo m;
        QList<std::pair<QByteArray, QByteArray>> respostas;
        TKvPosPrinterStatus esperado;
    } casos[] = {
        // Bematech: off-line and out of paper, drawer and cover closed.
        {ppEscBematech, {{hx("1D F8 31"), hx("08 94 00 00 00")}}, {stOffLine, stSemPapel}},
        {ppEscBematech, {{hx("1D F8 31"), hx("14 42 00 00 00")}}, {stImprimindo, stPoucoPapel, stErro, stGavetaAberta, stTampaAberta}},
        {ppEscBematech, {{hx("1D F8 31"), hx("00 90 00 00 00")}}, {}},
        // Elgin: one byte; bit 0 and 3 clear are off-line and cover open.
        {ppEscVox, {{hx("05"), hx("0A")}}, {stOffLine, stSemPapel}},
        {ppEscVox, {{hx("05"), hx("15")}}, {stGavetaAberta, stTampaAberta, stPoucoPapel}},
        {ppEscVox, {{hx("05"), hx("09")}}, {}},
        // Daruma: two requests.
        {ppEscDaruma, {{hx("05"), hx("20")}, {hx("1D 05"), hx("10")}}, {stOffLine, stSemPapel}},
        {ppEscDaruma, {{hx("05"), hx("99")}, {hx("1D 05"), hx("C1")}},
         {stImprimindo, stErro, stTampaAberta, stPoucoPapel, stGavetaAberta}},
        // Star: paper near end and out, drawer open.
        {ppEscPosStar, {{hx("1D 72 01"), hx("0C")}, {hx("1D 72 02"), hx("01")}}, {stSemPapel, stGavetaAberta}},
        {ppEscPosStar, {{hx("1D 72 01"), hx("02")}, {hx("1D 72 02"), hx("00")}}, {stPoucoPapel}},
    };
    // Daruma reads its identification when it is activated.
    impressora.responder(hx("1B C7"), "1.0\r");
    impressora.responder(hx("1B C3"), "700\r");
    impressora.responder(hx("1B E5"), QByteArray(60, '0') + "\r");
    for (const auto& c : casos) {
        // Several rows answer the same request, so the reply set here has to take the place of the
        // one from the row before.
        for (const auto& [pedido, resposta] : c.respostas)
            impressora.responder(pedido, resposta);
        EXPECT_EQ(status(c.m).bits(), c.esperado.bits()) << nomeModelo(c.m).toStdString() << " "
                                                          << c.respostas.front().second.toHex(' ').toStdString();
    }
}

TEST_F(MarcasRede, DarumaConfiguresItselfFromItsIdentification)
{
    // 12th settings character "1": 52 columns; a model above 20000.
    QByteArray cfg(60, '0');
    cfg[8] = '1';
    cfg[11] = '1';
    impressora.responder(hx("1B C7"), "2.10\r");
    impressora.responder(hx("1B C3"), "20200\r");
    impressora.responder(hx("1B E5"), cfg + "\r");
    p.setModelo(ppEscDaruma);
    p.Ativar();
    EXPECT_EQ(p.ColunasFonteNormal, 52);
    // 52 / 0.75 is 69.33, and the cast drops the fraction to give 69.
    EXPECT_EQ(p.ColunasFonteCondensada(), int(52 / 0.75));
    // A model above 20000 is configured with '0', while the 700 further down gets '1'. The bytes
    // travel over a connection, so the test waits for them instead of looking once.
    EXPECT_TRUE(impressora.aguardar(TKvEscDaruma::MontarConfiguracao('0')));
    EXPECT_TRUE(static_cast<TKvEscDaruma&>(p.PosPrinter()).FConfigurado);
    // The identification is read on activation, so the printer must be closed before the scripted
    // model changes.
    p.Desativar();

    // Empties the record so that the wait below can only be met by the second activation.
    impressora.clearReceived();
    impressora.responder(hx("1B C3"), "700\r");
    p.Ativar();
    // 61.75 is cut to 61, not rounded to 62.
    EXPECT_EQ(p.ColunasFonteCondensada(), 61); // 52 / 0.8421
    EXPECT_TRUE(impressora.aguardar(TKvEscDaruma::MontarConfiguracao('1')));
    // Only the model reply was replaced, so the firmware and the 52 columns still come from the
    // earlier script.
    EXPECT_EQ(p.LerInfoImpressora(),
              QStringLiteral("Fabricante=Daruma\nFirmware=2.10\nModelo=700\nGuilhotina=1\nColunas=52\nCodPage=0"));
}

TEST_F(MarcasRede, IdentificationOfBrands)
{
    impressora.responder(hx("1D F9 27 00"), "MP-4200 TH");
    impressora.responder(hx("1D F9 27 01"), "SN123");
    impressora.responder(hx("1D F9 27 03"), "1.2");
    impressora.responder(hx("1D F8 31"), hx("00 90 00 00 00"));
    p.setModelo(ppEscBematech);
    EXPECT_EQ(p.LerInfoImpressora(), QStringLiteral("Modelo=MP-4200 TH\nSerial=SN123\nFirmware=1.2\nGuilhotina=1"));

    impressora.responder(hx("1D 49 03"), "1.05");
    impressora.responder(hx("1D 49 01"), hx("8E"));
    impressora.responder(hx("1D 49 FF"), hx("02 29"));
    // Bit 1 of this reply stands for a paper cutter, hence Guilhotina=1 in the text below.
    impressora.responder(hx("1D 49 02"), hx("02"));
    p.setModelo(ppCustomPos);
    EXPECT_EQ(p.LerInfoImpressora(), QStringLiteral("Fabricante=CUSTOM\nFirmware=1.05\nModelo=Q3X\nGuilhotina=1"));

    // Datecs sends name and version in one reply with blanks between them. They must be split and
    // trimmed, as must the serial number that follows.
    impressora.responder(hx("1B 5A"), "DPP-250               1.1");
    impressora.responder(hx("1B 4E"), " 12345 ");
    p.setModelo(ppEscDatecs);
    EXPECT_EQ(p.LerInfoImpressora(),
              QStringLiteral("Fabricante=Datecs\nFirmware=1.1\nModelo=DPP-250\nSerial=12345\nGuilhotina=0"));
}
