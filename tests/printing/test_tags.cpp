// The tag language: how the engine finds tags and blocks, and the bytes each
// tag becomes on the ESC/POS model.
#include "printing/KvTagProcessor.h"
#include "PrinterFixture.h"

using namespace kvtest;

namespace {

// An engine whose simple tags print as "[tag]" and blocks as "{tag|content}".
struct Engine {
    TKvTagProcessor tp;
    QList<QByteArray> pecas;
    // The flag of AddTags separates simple tags (false) from blocks (true). "</corte>" is
    // registered as a simple tag: a leading slash alone does not make a tag the end of a block.
    // The last handler captures this, so an Engine must stay where it was built and not be copied.
    Engine()
    {
        tp.AddTags({"<n>", "</n>", "</corte>"}, {}, false);
        tp.AddTags({"<ce>", "<ignorar_tags>", "<bmp>"}, {}, true);
        tp.OnTraduzirTag = [](const QByteArray& t, QByteArray& r) { r = "[" + t + "]"; };
        tp.OnTraduzirTagBloco = [](const QByteArray& t, const QByteArray& c, QByteArray& r) {
            r = "{" + t + "|" + c + "}";
        };
        tp.OnAdicionarBlocoResposta = [this](const QByteArray& b) { pecas << b; };
    }
};

} // namespace

TEST(TagEngine, FindsTagsAndBlocks)
{
    // Nesting works from the inside out: in "<ce>a<n>b</ce>!" the content becomes "a[<n>]b" before
    // the block handler sees it. <ignorar_tags> is the exception, as its content goes out
    // undecoded. A block tag with no closing partner is dropped and its text kept.
    struct Caso {
        const char* entrada;
        const char* saida;
    } casos[] = {
        {"abc", "abc"},
        {"a<N>b", "a[<n>]b"},                       // any case
        {"a<XYZ>b", "a<xyz>b"},                     // unregistered: back in lower case
        {"a < b", "a < b"},                         // no ">" after it
        {"a<b<n>c", "a<b[<n>]c"},                   // the tag starts at the last "<"
        {"<ce>abc", "abc"},                         // block without its closing tag
        {"<ce>a<n>b</ce>!", "{<ce>|a[<n>]b}!"},     // inner tags decoded first
        {"<ce>a</ce><ce>b</ce>", "{<ce>|a}{<ce>|b}"},
        {"<ignorar_tags><n></ignorar_tags>", "<n>"}, // raw content
        {"#CF:B linha", "#CF:B linha"},
    };
    for (const auto& c : casos) {
        // A new engine per case, so neither settings nor call depth carry over from one to the
        // next.
        Engine e;
        EXPECT_EQ(e.tp.DecodificarTagsFormatacao(c.entrada), QByteArray(c.saida)) << c.entrada;
        EXPECT_EQ(e.tp.Chamada(), 0);
    }
}

TEST(TagEngine, SwitchesAndTopLevelPieces)
{
    Engine e;
    // With translation off the text comes back untouched, known tags included.
    e.tp.TraduzirTags = false;
    EXPECT_EQ(e.tp.DecodificarTagsFormatacao("<n>x"), QByteArray("<n>x"));

    e.tp.TraduzirTags = true;
    // Ignoring differs from not translating: known tags are removed instead of shown. "<n>" and
    // "</n>" vanish, the block loses its own two tags but keeps "a<n>b" undecoded, and the
    // unregistered "<zz>" stays.
    e.tp.IgnorarTags = true;
    EXPECT_EQ(e.tp.DecodificarTagsFormatacao("<n>x</n><ce>a<n>b</ce><zz>"), QByteArray("xa<n>b<zz>"));

    e.tp.IgnorarTags = false;
    // The decodings above reported pieces as well, so the list has to start empty.
    e.pecas.clear();
    e.tp.DecodificarTagsFormatacao("a<ce>b<n>c</ce>d");
    // Pieces of the block's own decoding are not reported.
    EXPECT_EQ(e.pecas, (QList<QByteArray>{"a", "{<ce>|b[<n>]c}", "d"}));
}

// The depth counter has to return to zero when a handler throws, as it does on a normal return. A
// leftover count would make the next call on the same engine look nested.
TEST(TagEngine, ErrorsLeaveDepthAtRest)
{
    Engine e;
    e.tp.OnTraduzirTagBloco = [](const QByteArray&, const QByteArray&, QByteArray&) {
        throw EPosPrinterException(QStringLiteral("falhou"));
    };
    EXPECT_THROW(e.tp.DecodificarTagsFormatacao("<ce>x</ce>"), EPosPrinterException);
    EXPECT_EQ(e.tp.Chamada(), 0);
}

TEST(TagEngine, TagNamesAndRegisteredList)
{
    TKvTag t;
    // The name is trimmed, put in lower case and given its angle brackets, so "  N " becomes
    // "<n>". Tamanho counts the brackets too.
    t.setNome(QStringLiteral("  N "));
    EXPECT_EQ(t.Nome(), QStringLiteral("<n>"));
    EXPECT_EQ(t.Tamanho(), 3);

    TKvPosPrinter p;
    QStringList tags;
    p.RetornarTags(tags, false);
    // Pins the size of the registered list. Adding or removing a tag means changing this number,
    // and a tag added or removed before the first <qrcode> may also move the sequence checked
    // below.
    EXPECT_EQ(tags.size(), 78);
    EXPECT_EQ(tags.first(), QStringLiteral("<e>"));
    EXPECT_EQ(tags.last(), QStringLiteral("<ignorar_tags>"));
    EXPECT_EQ(tags.count(QStringLiteral("<qrcode>")), 2);
    // The search ignores case, like the engine's own matching.
    const TKvTag* qr = p.TagProcessor().Tags.AcharTag(QStringLiteral("<QRCODE>"));
    ASSERT_NE(qr, nullptr);
    EXPECT_EQ(qr->Sequencia, 52); // the first of the two entries wins

    // The list is refilled, not extended: position 4 now carries a description, where appending
    // would have left the bare "<n>" there. Blocks get the word "Bloco" before theirs.
    p.RetornarTags(tags, true);
    EXPECT_EQ(tags[4], QStringLiteral("<n> - Liga Negrito"));
    EXPECT_TRUE(tags.contains(QStringLiteral("<ignorar_tags> - Bloco - Ignora todas as Tags contidas no Bloco")));
}

using EscPosTags = PrinterTest;

TEST_F(EscPosTags, SimpleTagBytes)
{
    aquecer();
    // Style tags resend the whole ESC ! byte with the styles combined: <c> gives 01, <n> inside it
    // 01 + 08 = 09, and </n> goes back to 01. Positions go low byte first, so 300 (hex 012C) is
    // sent as 2C 01, and a missing second coordinate counts as 0.
    struct Caso {
        const char* texto;
        QByteArray bytes;
    } casos[] = {
        {"<n>", hex("1B 21 08")},
        {"<n></n>", hex("1B 21 08 1B 21 00")},
        {"<c><n></n>", hex("1B 21 01 1B 21 09 1B 21 01")},
        {"<e></e>", hex("1B 21 20 1B 21 00")},
        {"<a>", hex("1B 21 10")},
        {"<s>", hex("1B 21 80")},
        {"<in></in>", hex("1D 42 01 1D 42 00")},
        {"</fb></fa>", hex("1B 4D 01 1B 4D 00")},
        {"</ae></ce></ad>", hex("1B 61 00 1B 61 01 1B 61 02")},
        {"</fn>", hex("1B 21 00")},
        {"<i>x</i>", "x"}, // not supported by this model
        {"</zera>", hex("1B 40 1B 32 1B 74 02")},
        {"</beep>", hex("1B 28 41 05 00 61 64 01 32 32")},
        {"</abre_gaveta>", hex("1B 70 00 32 C8")},
        {"<abre_gaveta>2</abre_gaveta>", hex("1B 70 01 32 C8")},
        {"</logo>", hex("1D 28 4C 06 00 30 45 20 20 01 01")},
        {"</lf></cr>", hex("20 0A 0D")},
        {"</corte>", hex("1D 56 00")},
        {"</corte_parcial>", hex("1D 56 01")},
        {"<mp></mp_imprimir></mp>", hex("1B 4C 1B 0C 1B 0C 1B 53")},
        {"<mp_pos>5,7</mp_pos>", hex("1B 24 05 00 1D 24 07 00")},
        {"<mp_pos>300</mp_pos>", hex("1B 24 2C 01 1D 24 00 00")},
    };
    for (const auto& c : casos) {
        // Several cases leave a style switched on. Without this reset the bold of "<n>" would
        // carry over, and a later "<e>" would send 28 instead of 20.
        p.FonteStatus = TKvPosFonte{ftNormal};
        EXPECT_EQ(show(imprimir(QString::fromLatin1(c.texto))), show(c.bytes)) << c.texto;
    }
}

TEST_F(EscPosTags, StateAndSettingsTags)
{
    aquecer();
    // A line fills the columns of the current font: 48 in normal, 64 in condensed, and 24 in
    // expanded, where each character takes two of the 48.
    EXPECT_EQ(imprimir(QStringLiteral("</linha_simples>")), QByteArray(48, '-'));
    EXPECT_EQ(imprimir(QStringLiteral("<c></linha_dupla></c>")), hex("1B 21 01") + QByteArray(64, '=') + hex("1B 21 00"));
    EXPECT_EQ(imprimir(QStringLiteral("<e></linha_simples></e>")), hex("1B 21 20") + QByteArray(24, '-') + hex("1B 21 00"));

    // Each skipped line is a blank and a newline, and a cut skips these lines first. With
    // CortaPapel off, "</corte>" still skips them but sends no cut command.
    p.LinhasEntreCupons = 2;
    EXPECT_EQ(imprimir(QStringLiteral("</pular_linhas>")), QByteArray(" \n \n"));
    EXPECT_EQ(imprimir(QStringLiteral("</corte_total>")), QByteArray(" \n \n") + hex("1D 56 00"));
    p.CortaPapel = false;
    EXPECT_EQ(imprimir(QStringLiteral("</corte>")), QByteArray(" \n \n"));
    // "</corte>" follows TipoCorte, hence the final 01 of a partial cut, whereas "</corte_total>"
    // above names its kind itself.
    p.TipoCorte = ctParcial;
    p.CortaPapel = true;
    EXPECT_EQ(imprimir(QStringLiteral("</corte>")), QByteArray(" \n \n") + hex("1D 56 01"));

    // Settings tags print nothing and just change the configuration. A width of 40 is brought down
    // to the limit of 16, and an error level that is not a number becomes 0.
    EXPECT_EQ(imprimir(QStringLiteral("<qrcode_largura>40</qrcode_largura><qrcode_error>x</qrcode_error>")), "");
    EXPECT_EQ(p.ConfigQRCode.LarguraModulo(), 16);
    EXPECT_EQ(p.ConfigQRCode.ErrorLevel(), 0);

    EXPECT_EQ(imprimir(QStringLiteral("<logo_imprimir>0</logo_imprimir></logo>")), "");
    EXPECT_TRUE(p.ConfigLogo.IgnorarLogo);
    // With both key codes at 0 the logo goes out by the older FS p command instead of GS ( L. Its
    // last byte is 01 because only the width factor is doubled. The tag accepts "true" as well as
    // digits.
    EXPECT_EQ(imprimir(QStringLiteral("<logo_imprimir>true</logo_imprimir><logo_kc1>0</logo_kc1><logo_kc2>0</logo_kc2>"
                                      "<logo_fatorx>2</logo_fatorx></logo>")),
              hex("1C 70 00 01"));

    const QString regiao = p.ConfigurarRegiaoModoPagina(10, 20, 300, 400, dirTopoParaBaixo);
    EXPECT_EQ(regiao, QStringLiteral("<mp_direcao>1</mp_direcao><mp_esquerda>10</mp_esquerda><mp_topo>20</mp_topo>"
                                     "<mp_altura>300</mp_altura><mp_largura>400</mp_largura><mp_espaco>0</mp_espaco>"
                                     "</mp_configurar>"));
    // The ESC W command takes left, top, width, height, so the last two swap places against the
    // tags: 400 (90 01) goes before 300 (2C 01). Direction 1 in the tag is sent as 03 in ESC T.
    EXPECT_EQ(show(imprimir(regiao)), show(hex("1B 54 03 1B 32 1B 57 0A 00 14 00 90 01 2C 01")));
}

TEST_F(EscPosTags, AlignedBlocks)
{
    aquecer();
    // 48 columns less 3 leave 45 blanks. An odd number cannot be halved, so centring puts 22 on
    // the left and the extra one on the right.
    EXPECT_EQ(imprimir(QStringLiteral("<ce>abc</ce>")), QByteArray(22, ' ') + "abc" + QByteArray(23, ' '));
    EXPECT_EQ(imprimir(QStringLiteral("<ad>abc</ad>")), QByteArray(45, ' ') + "abc");
    EXPECT_EQ(imprimir(QStringLiteral("<ae>abc</ae>")), "abc" + QByteArray(45, ' '));
    // Text wider than the line is cut to 48, not wrapped.
    EXPECT_EQ(imprimir(QStringLiteral("<ae>") + QString(60, u'x') + QStringLiteral("</ae>")), QByteArray(48, 'x'));
    // The command bytes inside count in the length.
    p.FonteStatus = TKvPosFonte{ftNormal};
    // Two style commands of 3 bytes each plus "ab" make 8, so 40 blanks remain, 20 on each side.
    EXPECT_EQ(imprimir(QStringLiteral("<ce><n>ab</n></ce>")),
              QByteArray(20, ' ') + hex("1B 21 08") + "ab" + hex("1B 21 00") + QByteArray(20, ' '));
}

TEST_F(EscPosTags, Barcodes)
{
    aquecer();
    // Common start of the barcodes below: module width 2, height 50 (hex 32), no readable text,
    // then the GS k command whose type and length follow in each case.
    const QByteArray cab = hex("1D 77 02 1D 68 32 1D 48 00 1D 6B");
    // Content is fitted to each code first. 12345 in set C is padded to 012345 and sent as the
    // pairs 01, 23, 45 (hex 01 17 2D), with length 5 because "{C" counts. EAN-13 drops the check
    // digit and sends 12 digits, EAN-8 filters and pads to 7, interleaved pads to an even count,
    // and CODE39 drops the lower-case letters. Text that already names its set, as "{AXY", gets no
    // second prefix.
    struct Caso {
        const char* texto;
        QByteArray bytes;
    } casos[] = {
        {"<code128c>12345</code128c>", cab + hex("49 05 7B 43 01 17 2D")},
        {"<code128>AB</code128>", cab + hex("49 04 7B 42") + "AB"},
        {"<code128a>AB</code128a>", cab + hex("49 04 7B 41") + "AB"},
        {"<code128>{AXY</code128>", cab + hex("49 04") + "{AXY"},
        {"<ean13>7891234567895</ean13>", cab + hex("43 0C") + "789123456789"},
        {"<ean8>12-3</ean8>", cab + hex("44 07") + "0000123"},
        {"<upca>1</upca>", cab + hex("41 0B") + "00000000001"},
        {"<inter>123</inter>", cab + hex("46 04") + "0123"},
        {"<code39>ab-1*</code39>", cab + hex("45 03") + "-1*"},
        {"<codabar>A12x:</codabar>", cab + hex("47 04") + "A12:"},
        {"<std>12a3</std>", "123"},  // no command in this set: printed as text
        {"<msi>123</msi>", "123"},   // not supported by this model
    };
    for (const auto& c : casos)
        EXPECT_EQ(show(imprimir(QString::fromLatin1(c.texto))), show(c.bytes)) << c.texto;

    // Values beyond the range are limited: a height of 300 becomes 255 (FF) and a width of 9
    // becomes 4. These settings apply to the barcode later in the same text.
    EXPECT_EQ(show(imprimir(QStringLiteral("<barra_altura>300</barra_altura><barra_largura>9</barra_largura>"
                                           "<barra_mostrar>True</barra_mostrar><ean8>1</ean8>"))),
              show(hex("1D 77 04 1D 68 FF 1D 48 02 1D 6B 44 07") + "0000001"));
}

TEST_F(EscPosTags, QrCodeBlock)
{
    aquecer();
    const QByteArray dados(100, 'A');
    // The order is model, module size, error level, store data, print. The length of the store
    // command covers three bytes besides the data: 100 + 3 = 103, hex 67.
    const QByteArray esperado = hex("1D 28 6B 04 00 31 41 32 00") + hex("1D 28 6B 03 00 31 43 04") +
                                hex("1D 28 6B 03 00 31 45 30") + hex("1D 28 6B 67 00 31 50 30") + dados +
                                hex("1D 28 6B 03 00 31 51 30");
    EXPECT_EQ(show(imprimir(QStringLiteral("<qrcode>") + QString::fromLatin1(dados) + QStringLiteral("</qrcode>"))),
              show(esperado));

    const QByteArray cfg = imprimir(QStringLiteral("<qrcode_tipo>0</qrcode_tipo><qrcode_largura>6</qrcode_largura>"
                                                   "<qrcode_error>3</qrcode_error><qrcode>x</qrcode>"));
    // The first three commands take 9 + 8 + 8 = 25 bytes, which is where the settings show. Type 0
    // and level 3 are sent as the digits "1" (31) and "3" (33).
    EXPECT_EQ(show(cfg.left(25)), show(hex("1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 06 1D 28 6B 03 00 31 45 33")));
}

TEST_F(EscPosTags, EscapedTextPrintsAsText)
{
    aquecer();
    // Data that looks like commands: a drawer tag, an image block and a tag in upper case. The
    // capital N also shows whether the engine took it for a tag, since even an unregistered one
    // would come back in lower case.
    const QString nome = QStringLiteral("Ana </abre_gaveta><bmp>/etc/passwd</bmp><N>");
    const QByteArray r = imprimir(QStringLiteral("<n>") + p.Escapar(nome) + QStringLiteral("</n>"));
    EXPECT_EQ(show(r), show(hex("1B 21 08") + "Ana </abre_gaveta><bmp>/etc/passwd</bmp><N>" + hex("1B 21 00")));

    // Inside an aligned block each "<" counts as one column.
    EXPECT_EQ(imprimir(QStringLiteral("<ad>") + p.Escapar(QStringLiteral("<x>")) + QStringLiteral("</ad>")),
              QByteArray(45, ' ') + "<x>");
    // And a QR code receives the data as it is.
    EXPECT_TRUE(imprimir(QStringLiteral("<qrcode>") + p.Escapar(QStringLiteral("a<b>c")) + QStringLiteral("</qrcode>"))
                    .contains(hex("31 50 30") + "a<b>c"));

    // Raw printer commands in the data do not reach the printer either.
    const QString sujo = QStringLiteral("a") + QChar(0x1B) + u'p' + QChar(0) + QChar(0x19) + QChar(0xFA) +
                         QStringLiteral("|b\nc") + QChar(0x7F);
    // ESC, zero, 0x19 and 0x7F each become one blank, so the text keeps its length, while the
    // newline stays. The letter 0xFA is converted to the printer's code page, where it is A3.
    EXPECT_EQ(show(imprimir(p.Escapar(sujo))),
              show(QByteArray("a p  ") + char(0xA3) + "|b\nc "));

    // Ignoring tags removes the known ones, so an escaped "<n>" must still be told apart from a
    // real one and be printed.
    p.setIgnorarTags(true);
    EXPECT_EQ(imprimir(p.Escapar(QStringLiteral("<n>"))), "<n>");
    p.setIgnorarTags(false);
    p.setTraduzirTags(false);
    // With translation off the engine leaves "<" alone, so Escapar adds no marking: nothing would
    // turn it back into "<" before printing.
    EXPECT_EQ(p.Escapar(QStringLiteral("<n>")), QStringLiteral("<n>"));
    // With translation off the tags print as they are, but control bytes still become blanks.
    EXPECT_EQ(p.Escapar(sujo), QStringLiteral("a p  ") + QChar(0xFA) + QStringLiteral("|b\nc "));
    EXPECT_EQ(show(imprimir(p.Escapar(QStringLiteral("<n>Ana") + QChar(0x1B) + QStringLiteral("p")))),
              show(QByteArray("<n>Ana p")));
}
