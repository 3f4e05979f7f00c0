// The receipt printer: the print pipeline, initialisation, cut and drawer,
// status and identification through TxRx, file and TCP ports end to end.
#include "FakePrinter.h"
#include "PrinterFixture.h"
#include "support/TestStation.h"

#include "platform/StationPaths.h"
#include "AjudaImpressao.h"

#include <QFile>

using namespace kvtest;

namespace {

} // namespace

using Pipeline = PrinterTest;

TEST_F(Pipeline, FirstBytesCarryTheInitialisation)
{
    // A separate printer is built here so that the bytes are recorded from before activation.
    TKvPosPrinter q;
    q.setModelo(ppEscPosEpson);
    q.setPorta(QStringLiteral("NULL"));
    q.EspacoEntreLinhas = 25;
    QList<QByteArray> enviados;
    q.OnEnviarStringDevice = [&](const QByteArray& s, bool& t) {
        enviados << s;
        // Setting t to true marks the bytes as dealt with by the handler, which stands in for the
        // device.
        t = true;
    };
    q.Ativar();
    EXPECT_TRUE(enviados.isEmpty()); // nothing goes out on activation
    q.ImprimirLinha(QStringLiteral("<n>Olá</n>"));
    // The initialisation and the text leave in a single send, not one after the other.
    ASSERT_EQ(enviados.size(), 1);
    // Spacing 25 (19), code page 02, bold on, "Ol" with A0 for the accented letter, bold off, and
    // the line feed added by ImprimirLinha.
    EXPECT_EQ(show(enviados[0]), show(hex("1B 33 19 1B 74 02 1B 21 08 4F 6C A0 1B 21 00 0A")));
    EXPECT_TRUE(q.Inicializada());

    // A lone reset gets no prefix; the next print does.
    q.Reset();
    EXPECT_EQ(enviados.last(), hex("1B 40"));
    // 1B 40 makes the printer forget its spacing and code page, so the object must count it as
    // uninitialised or the next job would print with the printer's own defaults.
    EXPECT_FALSE(q.Inicializada());
    q.CortarPapel();
    EXPECT_EQ(show(enviados.last()), show(hex("1B 33 19 1B 74 02 1D 56 00")));
    q.CortarPapel(true);
    // The cut just before already carried the prefix, so this one goes out bare, ending in 01 for
    // a partial cut.
    EXPECT_EQ(show(enviados.last()), show(hex("1D 56 01")));
    q.AbrirGaveta(1);
    // Drawer 1 goes out as 00 and drawer 2 as 01. The pulse times 32 and C8 are 50 and 200.
    EXPECT_EQ(show(enviados.last()), show(hex("1B 70 00 32 C8")));
    q.AbrirGaveta(2);
    EXPECT_EQ(show(enviados.last()), show(hex("1B 70 01 32 C8")));
    q.CortaPapel = false; // only the tag consults it
    q.CortarPapel();
    EXPECT_EQ(show(enviados.last()), show(hex("1D 56 00")));
}

TEST_F(Pipeline, BufferCopiesAndLineEnds)
{
    aquecer();
    p.Buffer << QStringLiteral("um") << QStringLiteral("dois") << QStringLiteral("tres");
    // Buffered lines are joined with line feeds, but none is put between the last one and the text
    // of the call, hence "tresfim".
    EXPECT_EQ(imprimir(QStringLiteral("fim")), QByteArray("um\ndois\ntresfim"));
    EXPECT_TRUE(p.Buffer.isEmpty());

    p.Buffer << QStringLiteral("perdida");
    envios.clear();
    // With 0 copies nothing is sent, yet the buffer is still emptied, so its lines cannot turn up
    // in the next job.
    p.Imprimir(QStringLiteral("x"), false, true, true, 0);
    EXPECT_TRUE(envios.isEmpty());
    EXPECT_TRUE(p.Buffer.isEmpty());

    p.Imprimir(QStringLiteral("x"), true, true, true, 2);
    // Each copy is a send of its own with its own line feed.
    EXPECT_EQ(envios, (QList<QByteArray>{"x\n", "x\n"}));

    // CR LF and lone CR become LF; the tag's CR comes after the rewrite.
    EXPECT_EQ(imprimir(QStringLiteral("a\r\nb\rc\n</cr>")), QByteArray("a\nb\nc\n\r"));

    // Raw commands skip tags and code page.
    envios.clear();
    p.ImprimirCmd("<n>\xC7");
    EXPECT_EQ(envios.last(), QByteArray("<n>\xC7"));

    // The limit is the number of lines that may wait. The third line goes over it and sends all
    // three together, without a line feed at the end.
    p.LinhasBuffer = 2;
    envios.clear();
    p.AdicionarLinhaBuffer(QStringLiteral("1"));
    p.AdicionarLinhaBuffer(QStringLiteral("2"));
    EXPECT_TRUE(envios.isEmpty());
    p.AdicionarLinhaBuffer(QStringLiteral("3"));
    EXPECT_EQ(envios, (QList<QByteArray>{"1\n2\n3"}));
}

TEST_F(Pipeline, CodePages)
{
    aquecer();
    struct Caso {
        TKvPosPaginaCodigo pc;
        QByteArray bytes;
    } casos[] = {
        {pc850, hex("80 C7 A7 41")},
        {pc437, hex("80 3F A7 41")},
        {pc1252, hex("C7 C3 BA 41")},
        {pcUTF8, QStringLiteral("ÇÃºA").toUtf8()},
        {pcNone, "CA A"},
    };
    // The letters are chosen to tell the pages apart. Code page 437 has no capital A with tilde
    // and sends 3F, a question mark. With pcNone the accents are dropped and the ordinal sign
    // becomes a blank.
    for (const auto& c : casos) {
        p.PaginaDeCodigo = c.pc;
        EXPECT_EQ(show(imprimir(QStringLiteral("ÇÃºA"))), show(c.bytes)) << int(c.pc);
    }
    // On this command set UTF-8 has no page number to select, so the command is empty, whereas
    // Bematech sends 08 for it.
    EXPECT_EQ(p.PosPrinter().ComandoPaginaCodigo(pcUTF8), QByteArray());
    EXPECT_EQ(p.PosPrinter().ComandoPaginaCodigo(pc852), hex("1B 74 12"));
    EXPECT_EQ(p.PosPrinter().ComandoPaginaCodigo(pc860), hex("1B 74 03"));
    EXPECT_EQ(p.PosPrinter().ComandoPaginaCodigo(pc1252), hex("1B 74 10"));
}

TEST_F(Pipeline, RefusalsAndModels)
{
    p.Desativar();
    p.Buffer << QStringLiteral("linha");
    EXPECT_EQ(mensagemDe([&] { p.Imprimir(QStringLiteral("x")); }), QStringLiteral("Não está Ativo"));
    // A refused print still empties the buffer, so the lines of a failed receipt do not end up at
    // the top of the next one.
    EXPECT_TRUE(p.Buffer.isEmpty());

    EXPECT_EQ(mensagemDe([&] { p.setModelo(ppExterno); }), QStringLiteral("Nenhum Modelo Externo atribuído"));
    // The refusal happens before anything changes, so the former model stays in use.
    EXPECT_EQ(p.Modelo(), ppEscPosEpson);

    EXPECT_EQ(p.ColunasFonteCondensada(), 64);
    EXPECT_EQ(p.ColunasFonteExpandida(), 24);
    p.setModelo(TKvPosPrinterModelo(40)); // an unknown station setting
    EXPECT_EQ(p.Modelo(), ppTexto);
    EXPECT_EQ(p.ColunasFonteCondensada(), 48);
    EXPECT_EQ(p.ColunasFonteExpandida(), 48);

    // The height is the symbol's modules plus 10, times 8 dots. 19 characters give 21 modules and
    // 248 dots; 20 characters move to 25 modules and 280 dots.
    EXPECT_EQ(p.CalcularAlturaQRCodeAlfaNumM(QString(19, u'A')), (21 + 10) * 8);
    EXPECT_EQ(p.CalcularAlturaQRCodeAlfaNumM(QString(20, u'A')), (25 + 10) * 8);
    EXPECT_EQ(p.CalcularAlturaQRCodeAlfaNumM(QString(599, u'A')), (77 + 10) * 8);
    EXPECT_EQ(mensagemDe([&] { p.CalcularAlturaQRCodeAlfaNumM(QString(600, u'A')); }),
              QStringLiteral("QRCode muito grande"));
    p.EspacoEntreLinhas = 0;
    EXPECT_EQ(p.CalcularAlturaTexto(2), 124);
    p.EspacoEntreLinhas = 25;
    EXPECT_EQ(p.CalcularAlturaTexto(2), 54);
    p.EspacoEntreLinhas = 0;
    EXPECT_EQ(p.CalcularLinhasAltura(5), 2); // 2.5: half to even
    EXPECT_EQ(p.CalcularLinhasAltura(7), 4); // 3.5
}

TEST(PosPrinterFile, TextModelFallbackFile)
{
    kvtest::FakeClock clock;
    TestStation st;
    TKvPosPrinter p;
    // The port is a plain file in the station's folder, so TestStation must exist before this
    // line.
    p.setPorta(TKvPosPrinter::PortaImpressaoTexto());
    EXPECT_EQ(p.Porta(), st.file(QStringLiteral("Impressao.txt")));
    p.ControlePorta = true;
    p.VerificarImpressora = true;
    p.Ativar();
    // A file port cannot answer: no status read, nothing touched.
    EXPECT_EQ(p.LerStatusImpressora(0), TKvPosPrinterStatus{stApenasEscrita});
    // Identification needs an answer, which a write-only port cannot give, so it ends in an
    // exception where the status reading returns stApenasEscrita.
    EXPECT_THROW(p.LerInfoImpressora(), EPosPrinterException);

    p.Buffer << QStringLiteral("<ce>LOJA</ce>") << QStringLiteral("<n>Cliente:</n> José");
    p.Imprimir(QStringLiteral("</corte>"), true);
    // The text model has no commands: tags vanish, text stays (CP850 here).
    QByteArray esperado = QByteArray(22, ' ') + "LOJA" + QByteArray(22, ' ') + "\nCliente: Jos\x82\n";
    // Centring is done with blanks: LOJA takes 4 of 48 columns, leaving 22 on each side. The cut
    // tag adds nothing, and the last line feed comes from the second argument of Imprimir.
    EXPECT_EQ(st.read(QStringLiteral("Impressao.txt")), esperado);
    // -1 means the cutter is not known, as opposed to the 0 and 1 given by a printer that was
    // identified.
    EXPECT_EQ(p.TemGuilhotina(), -1);
}

namespace {

// Fixture for jobs sent over TCP to a fake printer in the same process. SetUp loads the fake's
// identification and points p at its port; activation is left to each test, since several set
// options first.
class TcpPrinter : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.setInfo(0x42, "EPSON");
        fake.setInfo(0x41, "1.07");
        fake.setInfo(0x43, "TM-T20");
        fake.setInfo(0x44, "X5ZQ012345");
        // Bit 1 announces a paper cutter and the other capability bits are clear, so cheque, MICR
        // and authentication all read 0.
        fake.setCapacidades(0x02);
        p.setModelo(ppEscPosEpson);
        p.setPorta(QString::fromLatin1(fake.portString()));
        p.EspacoEntreLinhas = 25;
        p.LinhasEntreCupons = 2;
    }
    void TearDown() override
    {
        // Closes the connection while the fake printer is still there to see it end.
        p.Desativar();
    }
    kvtest::FakeClock clock;
    FakePrinter fake;
    TKvPosPrinter p;
};

} // namespace

TEST_F(TcpPrinter, JobArrivesByteForByte)
{
    p.ControlePorta = true;
    p.Ativar();
    p.Buffer << QStringLiteral("</ce><e>RECIBO</e>") << QStringLiteral("</ae>Total: R$ 10,00");
    p.Imprimir(QStringLiteral("<qrcode>http://x/?p=1</qrcode></corte>"), true);
    // The QR data length 10 00 is 16: 13 characters and 3 parameter bytes. The two " \n" before
    // the cut come from LinhasEntreCupons = 2.
    const QByteArray esperado = hex("1B 33 19 1B 74 02") + hex("1B 61 01 1B 21 20") + "RECIBO" + hex("1B 21 00 0A") +
                                hex("1B 61 00") + "Total: R$ 10,00" +
                                hex("1D 28 6B 04 00 31 41 32 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 30") +
                                hex("1D 28 6B 10 00 31 50 30") + "http://x/?p=1" + hex("1D 28 6B 03 00 31 51 30") +
                                " \n \n" + hex("1D 56 00") + "\n";
    // Waiting for the close also makes sure that the whole job has arrived before it is compared.
    ASSERT_TRUE(fake.waitClosed()); // the port is closed after the send
    EXPECT_EQ(show(fake.received()), show(esperado));

    // With the port closed between sends, the next job initialises again.
    fake.clearReceived();
    p.Imprimir(QStringLiteral("x"));
    ASSERT_TRUE(fake.waitClosed());
    // Seven bytes are six of initialisation and the "x".
    EXPECT_EQ(show(fake.waitReceived(7)), show(hex("1B 33 19 1B 74 02") + "x"));
    EXPECT_EQ(fake.connections(), 2);
}

TEST_F(TcpPrinter, StatusBitsThroughTxRx)
{
    p.Ativar();
    struct Caso {
        // The replies to status requests 1, 2 and 4. 0x12 is the ESC/POS pattern with no condition
        // bit set. In s1, bit 2 (0x04) means the drawer is closed, so 0x16 is the quiet state and
        // 0x12 an open drawer. 0x1E adds off-line (0x08); in s4 it is the paper near-end pair
        // (0x0C).
        unsigned char s1, s2, s4;
        TKvPosPrinterStatus esperado;
    } casos[] = {
        {0x16, 0x12, 0x12, {}},
        {0x12, 0x12, 0x12, {stGavetaAberta}},
        {0x1E, 0x12, 0x12, {stOffLine}},
        {0x56, 0x12, 0x12, {stImprimindo}},
        {0x16, 0x16, 0x12, {stTampaAberta}},
        {0x16, 0x32, 0x12, {stSemPapel}},
        {0x16, 0x52, 0x12, {stErro}},
        {0x16, 0x12, 0x1E, {stPoucoPapel}},
        {0x16, 0x12, 0x72, {stSemPapel}},
    };
    for (const auto& c : casos) {
        fake.setStatus(1, c.s1);
        fake.setStatus(2, c.s2);
        fake.setStatus(4, c.s4);
        EXPECT_EQ(p.LerStatusImpressora(1).bits(), c.esperado.bits()) << int(c.s1) << " " << int(c.s2) << " " << int(c.s4);
    }
    // With the signal inverted, the same 0x16 that meant a closed drawer in the table now reads as
    // open.
    p.ConfigGaveta.SinalInvertido = true;
    fake.setStatus(1, 0x16);
    fake.setStatus(2, 0x12);
    fake.setStatus(4, 0x12);
    EXPECT_EQ(p.LerStatusImpressora(1), TKvPosPrinterStatus{stGavetaAberta});

    // Identification read once, on the first status reading.
    EXPECT_EQ(p.TemGuilhotina(), 1);
    EXPECT_EQ(p.TemCheque(), 0);
    EXPECT_EQ(p.LerInfoImpressora(),
              QStringLiteral("Fabricante=EPSON\nFirmware=1.07\nModelo=TM-T20\nSerial=X5ZQ012345\nGuilhotina=1\n"
                             "Cheque=0\n MICR=0\nAutenticacao=0"));
    // A raw exchange: three bytes go out and one is awaited, the reply last set for request 1.
    EXPECT_EQ(p.TxRx(hex("10 04 01"), 1), hex("16"));
}

TEST_F(TcpPrinter, PrinterInTroubleRefusesThePrint)
{
    p.ControlePorta = true;
    // Makes each print read the status first and stop with an exception when a trouble state is
    // found.
    p.VerificarImpressora = true;
    p.Ativar();
    // 0x16 sets bit 2 of the second reply, cover open.
    fake.setStatus(2, 0x16);
    p.Buffer << QStringLiteral("cupom");
    EXPECT_EQ(mensagemDe([&] { p.Imprimir(QStringLiteral("x")); }), QStringLiteral("Impressora com Tampa Aberta"));
    EXPECT_TRUE(p.Buffer.isEmpty());
    // The cover is closed again first, so the message that follows can only come from the off-line
    // bit in 0x1E.
    fake.setStatus(2, 0x12);
    fake.setStatus(1, 0x1E);
    EXPECT_EQ(mensagemDe([&] { p.Imprimir(QStringLiteral("x")); }), QStringLiteral("Impressora Desligada"));

    // A healthy printer: status requests, then the job, on one connection each.
    fake.setStatus(1, 0x16);
    // Drops the requests recorded during the refused prints, so the comparison starts at the
    // healthy job.
    fake.clearReceived();
    p.Imprimir(QStringLiteral("ok"));
    ASSERT_TRUE(fake.waitClosed());
    const QByteArray r = fake.received();
    EXPECT_TRUE(r.startsWith(hex("10 04 01 10 04 02 10 04 04"))) << show(r);
    // The start and the end are checked separately, which leaves open what else is exchanged
    // between the status requests and the job.
    EXPECT_TRUE(r.endsWith(hex("1B 33 19 1B 74 02") + "ok")) << show(r);
}

TEST_F(TcpPrinter, SilentPrinterReadsAsReadError)
{
    fake.setSilent(true);
    p.Ativar();
    const TKvPosPrinterStatus st = p.LerStatusImpressora(1);
    EXPECT_TRUE(st.contains(stErroLeitura));
    // A failed reading is reported as a state and does not deactivate the printer, so the caller
    // can try again.
    EXPECT_TRUE(p.Ativo());
    // Device settings come back after the failed exchange.
    EXPECT_EQ(p.Device().TimeOutMilissegundos(), 300);
}

TEST_F(Pipeline, LogFile)
{
    TestStation st;
    p.ArqLOG = st.file(QStringLiteral("impressora.log"));
    aquecer();
    p.Imprimir(QStringLiteral("<n>x"));
    const QByteArray log = st.read(QStringLiteral("impressora.log"));
    // Control bytes appear by name in the log: 1B 21 08 is written as [ESC]![BS], which keeps each
    // entry readable on one line.
    EXPECT_TRUE(log.contains(" - TraduzirTag(<n>) -> [ESC]![BS]\r\n")) << log.toStdString();
    EXPECT_TRUE(log.contains(" - OnEnviarStringDevice([ESC]![BS]x)\r\n")) << log.toStdString();
    // The date and time are fixed by the fake clock, so the start of the file can be compared
    // exactly.
    EXPECT_TRUE(log.startsWith("-- 02/01 10:00:00:000 - ")) << log.toStdString();

    // A handler that takes the line keeps it out of the file.
    QList<QByteArray> linhas;
    p.OnGravarLog = [&](const QByteArray& l, bool& tratado) {
        // The handler receives the bare message, without the time in front or the line end, as the
        // comparison below shows.
        linhas << l;
        tratado = true;
    };
    const qsizetype antes = st.read(QStringLiteral("impressora.log")).size();
    p.Imprimir(QStringLiteral("y"));
    EXPECT_EQ(st.read(QStringLiteral("impressora.log")).size(), antes);
    EXPECT_TRUE(linhas.contains("OnEnviarStringDevice(y)"));

    // A log that cannot be written does not stop the print.
    p.OnGravarLog = nullptr;
    // The folders do not exist, so the log file cannot be opened.
    p.ArqLOG = st.file(QStringLiteral("nao/existe/impressora.log"));
    EXPECT_EQ(imprimir(QStringLiteral("z")), QByteArray("z"));
}

namespace {

// A receipt as the sale screen prints it, with the sale form's settings.
void prepararRecibo(TKvPosPrinter& p, const QString& porta)
{
    p.setModelo(ppEscPosEpson);
    p.setPorta(porta);
    p.EspacoEntreLinhas = 25;
    p.LinhasEntreCupons = 5;
    p.ControlePorta = true;
    // Escapar keeps <CRISTAL> as printed text; without it the product name would be read as a tag.
    // The receipt ends with the drawer and cut tags, so both are covered by the comparison.
    p.Buffer << QStringLiteral("</zera></ce><n>MERCADO SÃO JOÃO</n>")
             << QStringLiteral("<c>Av. Brasil, 1000 - Centro - Porto Alegre/RS</c>") << QStringLiteral("</linha_simples>")
             << QStringLiteral("</ae><c>001 ") + p.Escapar(QStringLiteral("AÇÚCAR <CRISTAL> 1KG")) +
                    QStringLiteral("</c>")
             << QStringLiteral("<ad>2,000 UN x 4,99 = 9,98</ad>") << QStringLiteral("</linha_dupla>")
             << QStringLiteral("<e>TOTAL R$ 9,98</e>") << QStringLiteral("<code128c>43260112345678</code128c>")
             << QStringLiteral("<qrcode_largura>5</qrcode_largura><qrcode>https://nfce.example/qr?p=4326|2|1</qrcode>")
             << QStringLiteral("</abre_gaveta></corte_total>");
}

} // namespace

TEST_F(TcpPrinter, SameReceiptOnFileAndTcpPortsMatchesGolden)
{
    const QString golden = QStringLiteral(KV_TEST_DATA_DIR "/recibo_escpos.bin");
    TestStation st;
    TKvPosPrinter arquivo;
    prepararRecibo(arquivo, QStringLiteral("FILE:") + st.file(QStringLiteral("recibo.prn")));
    arquivo.Ativar();
    // The text is empty: the whole receipt comes from the buffer, and only a final line feed is
    // added.
    arquivo.Imprimir({}, true);
    const QByteArray porArquivo = st.read(QStringLiteral("recibo.prn"));

    // With this variable set, the expected file is rewritten from the file-port output, so the
    // next comparison cannot fail. The TCP job is still checked against the new contents.
    if (qEnvironmentVariableIsSet("KV_UPDATE_GOLDEN")) {
        QFile f(golden);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(porArquivo);
    }
    QFile f(golden);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray esperado = f.readAll();
    EXPECT_EQ(show(porArquivo), show(esperado));

    // The same settings are applied to the TCP printer, replacing those of SetUp:
    // LinhasEntreCupons goes from 2 to 5. Otherwise the blank lines before the cut would differ.
    prepararRecibo(p, QString::fromLatin1(fake.portString()));
    p.Ativar();
    p.Imprimir({}, true);
    ASSERT_TRUE(fake.waitClosed());
    EXPECT_EQ(show(fake.received()), show(esperado));
}
