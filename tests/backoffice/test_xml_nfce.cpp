// The XML files of the NFC-e management screen: the per-day export of every
// station's coupons (the serial in each name, a cancelled one with its
// authorised XML and its event, each file replaced whole, never through a
// planted link), the zip archive read back by an independent reader with
// every file byte-identical, the cleaning that removes only what the export
// wrote, and Ctrl+I import of an authorised XML refused when its layout,
// key, issuer CNPJ, number, series, total, protocol or signature fail.
#include "NFCeTelaFixture.h"
#include "backoffice/ArquivosXMLNFCe.h"
#include "platform/Texto.h"
#include "fiscal/dfAssinaturaXml.h"
#include "support/EnvioNFCeTeste.h"
#include "support/TlsTestCA.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Takes the list by value, so the caller's copy keeps its order. Both sides of a name comparison
// pass through here, which leaves the order of a folder listing out of the result.
QStringList ordenada(QStringList l)
{
    l.sort();
    return l;
}

// A file that cannot be opened gives a null array, which compares equal to an empty one. A check
// against "" therefore cannot tell a missing file from an empty one; the tests compare the list of
// names as well.
QByteArray ler(const QString& arquivo)
{
    QFile f(arquivo);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so each call replaces the old content. The ASSERT leaves only this function
// when the open fails, and the caller goes on. The data is flushed when f goes out of scope,
// before the caller reads or imports the file.
void gravar(const QString& arquivo, const QByteArray& dados)
{
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dados);
}

// The document as the issuer signs it: the stand-in's signature group
// replaced by one of a throwaway RSA key, and the protocol's digVal that of
// the new signature.
QString assinadaPeloEmitente(QString xml)
{
    // Made once, at the first call, and shared by every later one. The key and the certificate are
    // read into memory inside the lambda because the temporary folder is deleted when it returns.
    static const auto par = [] {
        QTemporaryDir pasta;
        const kvtest::TlsTestCA ca(pasta.path());
        return std::make_pair(ler(ca.serverKeyFile), ler(ca.serverCertFile));
    }();
    const qsizetype i = xml.indexOf(S("<Signature"));
    // The 12 is the length of "</Signature>", so the removal ends just after the closing tag. A
    // document without a signature gives i = -1 and is left whole.
    if (i >= 0)
        xml.remove(i, xml.indexOf(S("</Signature>"), i) + 12 - i);
    // The 47 characters of the Id, "NFe" and the 44 digits of the key, tell AssinarXml which
    // element to sign.
    const QString id = QRegularExpression(S("Id=\"(NFe[0-9]{44})\"")).match(xml).captured(1);
    xml = kv::AssinarXml(xml, id, par.first, par.second);
    // Read only after signing, as the digest exists from then on. The protocol's digVal must equal
    // it, or the import refuses the file; digVal stands outside the signed element, so changing it
    // now does not spoil the signature.
    const QString digest = QRegularExpression(S("<DigestValue>([^<]*)<")).match(xml).captured(1);
    return xml.replace(QRegularExpression(S("<digVal>[^<]*</digVal>")), S("<digVal>") + digest + S("</digVal>"));
}

} // namespace

// The tests are parameterised by the store they run against. Coupons are inserted straight into
// the tables, and the screen is then driven through its buttons, dates and keys.
class XmlNFCeTest : public NFCeTelaFixture {
protected:
    // One coupon of one item of 10 on `dia`, with this number and XML.
    void cupom(int coo, const QString& serial, const QDate& dia, int numero, const QString& xml,
               const QString& cancelamento = {})
    {
        // One map of parameters serves both inserts, though the item's statement names only :coo
        // and :serial. The cancellation protocol is filled only when there is a cancellation XML;
        // otherwise it is a null string.
        const kv::db::Params p{{S("coo"), coo},       {S("serial"), serial},  {S("data"), dia},
                               {S("dh"), QDateTime(dia, QTime(10, 0))}, {S("n"), numero}, {S("xml"), xml},
                               {S("canc"), cancelamento},
                               {S("pc"), cancelamento.isEmpty() ? QString() : S("135260000000001")}};
        db->execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_CONTRIBUINTE, ID_PRODUTO, QTD, VALOR, VALOR_LIQ, "
                      "VL_TOTAL_PROD, DESCONTO, ACRESCIMO, CANCELADO, DESCRICAO) "
                      "values (:coo, :serial, 1, 1, 990001, 1, 10, 10, 10, 0, 0, 'N', 'ITEM')"),
                    p);
        // CANCELADO stays 'N' even for a coupon given a cancellation XML: here a cancelled NFC-e
        // is marked by XML_CANCELAMENTO and its protocol alone. The queries of these tests find a
        // coupon by COO only, so each call needs a COO of its own.
        db->execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, DATA_MOVIMENTO, DATAHORA, ECF_TIPO, VALOR, "
                      "VALOR_LIQUIDO, CANCELADO, NAOFISCAL, NUMERONFCE, XML_RETORNO, XML_CANCELAMENTO, "
                      "PROTOCOLONFCECANCEL) values (:coo, :serial, 1, :data, :dh, 'NFC-E', 0, 10, 'N', 'N', :n, :xml, "
                      ":canc, :pc)"),
                    p);
    }

    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the handler has finished when this returns.
    void tecla(QWidget* w, int key, Qt::KeyboardModifiers m)
    {
        QKeyEvent p(QEvent::KeyPress, key, m);
        QApplication::sendEvent(w, &p);
    }
};

TEST_P(XmlNFCeTest, ExportWritesEachStationsFilesAndZipsThemByteIdentical)
{
    // Without a store the test ends here and counts as passed, not as skipped.
    if (!store)
        return;
    // Two consecutive days on either side of a month's end, so the day-by-day export has to cross
    // from January to February.
    const QDate d1(2026, 1, 31), d2(2026, 2, 1);
    // Accents and a line break survive byte for byte.
    cupom(1, S("PDV-A"), d1, 55, S("<nfeProc>AUTORIZADA A ção</nfeProc>\r\n"));
    // The same number 55 as coupon 1 on the same day: only the serial keeps the two files apart.
    // Its slash cannot stand in a file name and becomes an underscore, NFCE_55_PDV_B.xml.
    cupom(2, S("PDV/B"), d1, 55, S("<nfeProc>OUTRA ESTACAO</nfeProc>"));
    // One coupon that must give two files, NFCE_56_PDV-A.xml with the authorised XML and
    // NFCE_56_PDV-A-Cancelada.xml with the event.
    cupom(3, S("PDV-A"), d2, 56, S("<nfeProc>ANTES DO CANCELAMENTO</nfeProc>"), S("<procEventoNFe>EVENTO</procEventoNFe>"));
    cupom(4, S("PDV-A"), d2, 57, QString());
    // Dated 2 February, one day past the period, so no file numbered 58 may appear.
    cupom(5, S("PDV-A"), d2.addDays(1), 58, S("<fora/>"));
    // Turns coupon 4 into a non-fiscal one; number 57 is inside the period and must still be left
    // out.
    db->execute(S("update CF_CUPOM set NAOFISCAL = 'S' where COO = 4"));
    cupom(6, S("PDV-A"), d2, 59, QString()); // pending without XML: an empty file

    const QString pasta = QDir(st.path()).filePath(S("XMLNFCE"));
    QDir().mkpath(pasta);
    // A file of the user's own, with the same extension as the exported ones. It has to outlive
    // both exports, the zip's cleaning included.
    gravar(QDir(pasta).filePath(S("notas_do_contador.xml")), "<meu/>");

    TServicosConsultaNFCE s = servicos();
    // Dots, a slash, a colon, an asterisk and accents, none of which may reach the archive's name;
    // it comes out as Posto_Cao_A_B.
    s.NomeFantasia = S("../Posto Ção: A/B*");
    auto f = abrir(s);
    // Four coupons give these five files, since the cancelled one counts twice. The same map
    // checks the loose files and the content of the archive.
    const QMap<QString, QByteArray> esperado{
        {S("NFCE_55_PDV-A.xml"), S("<nfeProc>AUTORIZADA A ção</nfeProc>\r\n").toUtf8()},
        {S("NFCE_55_PDV_B.xml"), "<nfeProc>OUTRA ESTACAO</nfeProc>"},
        {S("NFCE_56_PDV-A.xml"), "<nfeProc>ANTES DO CANCELAMENTO</nfeProc>"},
        {S("NFCE_56_PDV-A-Cancelada.xml"), "<procEventoNFe>EVENTO</procEventoNFe>"},
        {S("NFCE_59_PDV-A.xml"), ""},
    };

    // A link planted under an export's name is replaced, its target untouched.
    const QString alvo = st.file(S("alvo.txt"));
    gravar(alvo, "NAO MEXER");
    // The link has the very name coupon 1 will be exported under. Opening that path for writing
    // would follow the link and overwrite alvo.txt.
    ASSERT_TRUE(QFile::link(alvo, QDir(pasta).filePath(S("NFCE_55_PDV-A.xml"))));

    // Loose files: the period's days, each station's own file; a cancelled
    // NFC-e gives its authorised XML and its event.
    f->dtInicio->setDate(d1);
    f->dtFinal->setDate(d2);
    // Scripted answers to the screen's questions, in order. The second one decides the form of the
    // export: 1 leaves loose files here, 0 makes the zip further down.
    op.buttons = {0, 1};
    f->btnGerarXML->click();
    EXPECT_EQ(op.lastText(), S("Arquivos gerados com sucesso!\nPasta: ") + QDir::toNativeSeparators(pasta));
    EXPECT_EQ(ler(alvo), "NAO MEXER");
    EXPECT_FALSE(QFileInfo(QDir(pasta).filePath(S("NFCE_55_PDV-A.xml"))).isSymLink());
    // A finished export moves the start to the last day exported, which is why the next steps set
    // both dates again.
    EXPECT_EQ(f->dtInicio->date(), d2);
    const QStringList soltos = ordenada(QDir(pasta).entryList(QDir::Files));
    // Compares the whole folder, so an extra file fails as surely as a missing one: the five
    // exported and the user's own.
    EXPECT_EQ(soltos, ordenada(QStringList(esperado.keys()) << S("notas_do_contador.xml")))
        << soltos.join(u' ').toStdString();
    for (auto it = esperado.cbegin(); it != esperado.cend(); ++it)
        EXPECT_EQ(ler(QDir(pasta).filePath(it.key())), it.value()) << it.key().toStdString();

    // Zip, with the end before the start: from the start on, as many days.
    f->dtInicio->setDate(d1);
    // The end, 30 January, is one day before the start. The distance of one day is counted forward
    // from 31 January, so the period is again 31 January to 1 February and the same five files are
    // expected. The archive's name keeps the dates as typed, 31012026_30012026.
    f->dtFinal->setDate(d1.addDays(-1));
    op.buttons = {0, 0};
    f->btnGerarXML->click();
    const QString zip = S("XMLs_NFCE_Posto_Cao_A_B_31012026_30012026.zip");
    EXPECT_EQ(op.lastText(),
              S("Arquivos gerados com sucesso!\nArquivo: ") + QDir::toNativeSeparators(QDir(pasta).filePath(zip)));
    // The loose files of the first export are gone: beside the archive only the user's file is
    // left, and the next line checks that its content is untouched.
    EXPECT_EQ(ordenada(QDir(pasta).entryList(QDir::Files)), ordenada({zip, S("notas_do_contador.xml")}));
    EXPECT_EQ(ler(QDir(pasta).filePath(S("notas_do_contador.xml"))), "<meu/>");

    // An independent reader checks the archive and gives back every file.
    const QString arquivo = QDir(pasta).filePath(zip);
    QProcess teste;
    // Needs python3 on the PATH. If it cannot start, waitForFinished returns false and the ASSERT
    // ends the test.
    teste.start(S("python3"), {S("-m"), S("zipfile"), S("-t"), arquivo});
    ASSERT_TRUE(teste.waitForFinished(60000));
    EXPECT_EQ(teste.exitCode(), 0) << teste.readAllStandardError().toStdString();
    QTemporaryDir saida;
    QProcess extrai;
    extrai.start(S("python3"), {S("-m"), S("zipfile"), S("-e"), arquivo, saida.path()});
    ASSERT_TRUE(extrai.waitForFinished(60000));
    // An ASSERT, because the comparisons below mean nothing without the extracted files.
    ASSERT_EQ(extrai.exitCode(), 0);
    const QStringList dentro = ordenada(QDir(saida.path()).entryList(QDir::Files));
    EXPECT_EQ(dentro, ordenada(esperado.keys()));
    for (const QString& n : dentro)
        EXPECT_EQ(ler(QDir(saida.path()).filePath(n)), esperado.value(n)) << n.toStdString();
    QProcess lista;
    // Prints the compression method of each entry that has content. Method 8 is deflate in the zip
    // format; of the five entries the empty NFCE_59 is passed over, which leaves four lines.
    lista.start(S("python3"), {S("-c"), S("import sys, zipfile\n"
                                          "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                          "    if i.file_size: print(i.compress_type)"),
                               arquivo});
    ASSERT_TRUE(lista.waitForFinished(60000));
    EXPECT_EQ(lista.readAllStandardOutput(), "8\n8\n8\n8\n"); // deflated

    // A file that cannot be replaced ends the export with the reason.
    f->dtInicio->setDate(d2);
    f->dtFinal->setDate(d2);
    // A folder now holds the name that coupon 6's file needs, and a file cannot take its place.
    // The period is cut to 1 February, the day of that coupon.
    ASSERT_TRUE(QDir(pasta).mkdir(S("NFCE_59_PDV-A.xml")));
    op.messages.clear();
    op.buttons = {0};
    f->btnGerarXML->click();
    // The list was cleared just before the click, so both messages belong to this run, and the
    // last is the error. Only one answer was queued, against two in the exports that succeed.
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(op.lastText().startsWith(S("Não foi possível gravar ") + QDir(pasta).filePath(S("NFCE_59_PDV-A.xml"))))
        << op.lastText().toStdString();
    EXPECT_EQ(op.messages.back().title, S("Erro"));
}

// NomeArquivoZip is static and works on its arguments alone, so this test needs no store.
TEST_P(XmlNFCeTest, ZipNameAndSafeNames)
{
    const QDate a(2026, 3, 1), b(2026, 3, 31);
    // Accented letters lose their accent, and a run of other characters becomes one underscore: in
    // "Açaí & Cia" the space, the & and the space give Acai_Cia. Such a run at the start is
    // dropped, so the path with dots gives Windows_x, and an empty name becomes EMPRESA. The dates
    // follow as day, month and year.
    const struct {
        const char* nome;
        const char* arquivo;
    } casos[] = {
        {"POSTO BOA VIAGEM", "XMLs_NFCE_POSTO_BOA_VIAGEM_01032026_31032026.zip"},
        {"..\\..\\Windows\\x", "XMLs_NFCE_Windows_x_01032026_31032026.zip"},
        {"", "XMLs_NFCE_EMPRESA_01032026_31032026.zip"},
        {"Açaí & Cia", "XMLs_NFCE_Acai_Cia_01032026_31032026.zip"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TArquivosXMLNFCe::NomeArquivoZip(S(c.nome), a, b), S(c.arquivo)) << c.nome;
}

TEST_P(XmlNFCeTest, ImportAcceptsTheMatchingXmlAndNamesTheFieldThatDiffers)
{
    if (!store)
        return;
    // Starts with number 0 and no XML; the sending below supplies the key, the protocol and the
    // returned XML.
    cupom(10, kSerial, clock.now().date(), 0, QString());
    ASSERT_EQ(kvtest::enviarNFCe(clock, *envio, 10, false, true), QString());
    const QString xml = db->scalar(S("select XML_RETORNO from CF_CUPOM where COO = 10")).toString();
    const QString protocolo = db->scalar(S("select PROTOCOLONFCE from CF_CUPOM where COO = 10")).toString();
    // Both values are read before pendente clears them. An empty protocol would make the last
    // comparison of this test prove nothing.
    ASSERT_FALSE(protocolo.isEmpty());
    // The answer never reached the store.
    const auto pendente = [&] {
        // Puts the coupon back to waiting. The key, number and series stay, as the import compares
        // the file with them.
        db->execute(S("update CF_CUPOM set PROTOCOLONFCE = null, XML_RETORNO = null, FLAG_RETORNO = null, "
                      "FLAG_ENVIAR = 'S', STATUS = null where COO = 10"));
    };
    pendente();
    const QString arquivo = st.file(S("importar.xml"));
    const QString assinada = assinadaPeloEmitente(xml);
    gravar(arquivo, assinada.toUtf8());
    const QString lixo = st.file(S("lixo.xml"));
    gravar(lixo, "isto nao e um xml");

    struct Caso {
        const char* nome;
        // The store is changed and not the file, because an edit inside the signed part would be
        // refused for its signature before showing anything about the field. Null when there is
        // nothing to change.
        const char* antes;  // the store changed so that one field differs
        // Null also for the CNPJ case, whose old value is put back by a separate statement in the
        // loop.
        const char* depois; // and put back
        QString arquivo;
        const char* mensagem;
    };
    const QString chave = db->scalar(S("select CHAVENFCE from CF_CUPOM where COO = 10")).toString();
    const Caso casos[] = {
        {"key", "update CF_CUPOM set CHAVENFCE = '35000000000000000000650010000000011000000010' where COO = 10",
         "update CF_CUPOM set CHAVENFCE = :chave where COO = 10", arquivo,
         "a Chave da nota importada é diferente da nota selecionada."},
        {"cnpj", "update CONTRIBUINTE set CNPJ = '11222333000181'", nullptr, arquivo,
         "o CNPJ do emitente da nota importada é diferente da nota selecionada."},
        {"number", "update CF_CUPOM set NUMERONFCE = NUMERONFCE + 1 where COO = 10",
         "update CF_CUPOM set NUMERONFCE = NUMERONFCE - 1 where COO = 10", arquivo,
         "o Número da nota importada é diferente da nota selecionada."},
        {"series", "update CF_CUPOM set SERIENFCE = SERIENFCE + 1 where COO = 10",
         "update CF_CUPOM set SERIENFCE = SERIENFCE - 1 where COO = 10", arquivo,
         "a Série da nota importada é diferente da nota selecionada."},
        {"total", "update CF_CUPOM_ITEM set VALOR_LIQ = 11 where COO = 10",
         "update CF_CUPOM_ITEM set VALOR_LIQ = 10 where COO = 10", arquivo,
         "o Valor Total da nota importada é diferente da nota selecionada."},
        {"not xml", nullptr, nullptr, lixo, "Arquivo XML Inválido"},
    };
    // Read before the loop, since the CNPJ case overwrites it.
    const QString cnpj = db->scalar(S("select CNPJ from CONTRIBUINTE where ID = 1")).toString();
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.antes)
            db->execute(S(c.antes));
        TServicosConsultaNFCE s = servicos();
        // Takes the place of the file dialog and returns the case's path. It refers to c, which
        // outlives the window opened in the same round.
        s.EscolherArquivo = [&](QWidget*) { return c.arquivo; };
        // The window is opened after the store has been changed, and afresh for each case.
        auto f = abrir(s);
        selecionar(*f);
        op.messages.clear();
        tecla(f->GridAb, Qt::Key_I, Qt::ControlModifier);
        // One message in all: the refusal comes without a question before it.
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.lastText(), S(c.mensagem));
        EXPECT_EQ(op.messages[0].title, S("Erro"));
        // A refused import must write nothing, so the protocol and the XML are still empty. The
        // next case relies on this too, as the coupon is not reset between rounds.
        EXPECT_TRUE(db->scalar(S("select PROTOCOLONFCE from CF_CUPOM where COO = 10")).toString().isEmpty());
        EXPECT_TRUE(db->scalar(S("select XML_RETORNO from CF_CUPOM where COO = 10")).toString().isEmpty());
        // :chave is bound for each of these statements, but only the one of the key case uses it.
        if (c.depois)
            db->execute(S(c.depois), {{S("chave"), chave}});
        // The names are wrapped because == between two char pointers would compare addresses and
        // not text.
        if (QLatin1String(c.nome) == QLatin1String("cnpj"))
            db->execute(S("update CONTRIBUINTE set CNPJ = :c"), {{S("c"), cnpj}});
    }

    // The matching file marks the coupon authorised.
    TServicosConsultaNFCE s = servicos();
    s.EscolherArquivo = [&](QWidget*) { return arquivo; };
    auto f = abrir(s);
    selecionar(*f);
    op.messages.clear();
    // The store is back as it was, so the same file that was refused for five different fields is
    // now accepted.
    tecla(f->GridAb, Qt::Key_I, Qt::ControlModifier);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.lastText(), S("XML importado com sucesso! Nota autorizada, protocolo: ") + protocolo);
    EXPECT_EQ(op.messages[0].title, S("Informação"));
    const auto r = db->rows(S("select PROTOCOLONFCE, FLAG_RETORNO, FLAG_ENVIAR, STATUS, XML_RETORNO from CF_CUPOM "
                              "where COO = 10"));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].value(0).toString(), protocolo);
    EXPECT_EQ(r[0].value(1).toString().trimmed(), S("P"));
    EXPECT_TRUE(r[0].value(2).isNull());
    EXPECT_EQ(r[0].value(3).toString(), S("AUTORIZADO"));
    // The text kept is that of the imported file, with the signature made here, not the answer
    // first received. The open screen shows it at once.
    EXPECT_EQ(r[0].value(4).toString(), assinada);
    EXPECT_EQ(f->Memo1->toPlainText(), assinada);
}

// Only the issuer's signed document with an authorisation protocol of its
// key turns a pending coupon authorised: a denial, a rejection, a protocol
// of another key or made up, an edited item, a decoy the reader would take,
// an oversized file are each refused by name and leave the coupon pending.
TEST_P(XmlNFCeTest, ImportTakesOnlyASignedDocumentWithAnAuthorisationProtocol)
{
    if (!store)
        return;
    // In this test the coupon stays the same and the document varies, the reverse of the one
    // above.
    cupom(11, kSerial, clock.now().date(), 0, QString());
    ASSERT_EQ(kvtest::enviarNFCe(clock, *envio, 11, false, true), QString());
    const QString assinada =
        assinadaPeloEmitente(db->scalar(S("select XML_RETORNO from CF_CUPOM where COO = 11")).toString());
    const QString protocolo = db->scalar(S("select PROTOCOLONFCE from CF_CUPOM where COO = 11")).toString();
    // Reduced to digits so that it can be found after <chNFe> in the XML.
    const QString chave = kv::soDigitos(db->scalar(S("select CHAVENFCE from CF_CUPOM where COO = 11")).toString());
    // Works on a copy, so each case starts from the good document. The check on `de` matters: if
    // the text were not found, nothing would change and the case would import a valid file.
    const auto trocar = [&](const QString& de, const QString& para) {
        EXPECT_TRUE(assinada.contains(de)) << de.toStdString();
        return QString(assinada).replace(de, para).toUtf8();
    };
    const QString autorizada = S("<cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>");
    // The status, key, number and digVal of the protocol lie outside the signed part, so those
    // cases reach the protocol's checks with the signature intact. The product's name lies inside
    // it and fails on DigestValue. The oversized file is one byte over the limit. Status 150 is
    // taken just as 100 is, and so is a file that begins with a byte-order mark.
    const struct {
        const char* caso;
        QByteArray conteudo;
        QString mensagem; // empty: taken
    } casos[] = {
        {"denied", trocar(autorizada, S("<cStat>302</cStat><xMotivo>Uso Denegado</xMotivo>")),
         S("a nota importada não traz autorização de uso (cStat 302 Uso Denegado).")},
        {"rejected", trocar(autorizada, S("<cStat>539</cStat><xMotivo>Rejeicao: Duplicidade de NF-e</xMotivo>")),
         S("a nota importada não traz autorização de uso (cStat 539 Rejeicao: Duplicidade de NF-e).")},
        {"protocol of another key", trocar(S("<chNFe>") + chave, S("<chNFe>") + chave.left(43) + S("9")),
         S("o protocolo da nota importada é de outra chave (chNFe).")},
        {"made-up protocol number", trocar(S("<nProt>") + protocolo + S("</nProt>"), S("<nProt>123</nProt>")),
         S("o número do protocolo da nota importada é inválido (nProt).")},
        {"protocol of another signature", trocar(S("<digVal>"), S("<digVal>AAAA")),
         S("o protocolo da nota importada não corresponde à sua assinatura (digVal).")},
        {"edited item", trocar(S("<xProd>ITEM</xProd>"), S("<xProd>ITEM TROCADO</xProd>")),
         S("a assinatura da nota importada é inválida (DigestValue: o conteúdo assinado foi alterado).")},
        {"decoy in a comment", trocar(S("<ide>"), S("<!-- <ide><nNF>1</nNF></ide> --><ide>")),
         S("a nota importada não está no leiaute de uma NFC-e autorizada (comentário).")},
        {"element outside the layout", trocar(S("<protNFe"), S("<infAdic/><protNFe")),
         S("a nota importada não está no leiaute de uma NFC-e autorizada (infAdic).")},
        {"oversized", QByteArray(TArquivosXMLNFCe::TamanhoMaximoImportacao + 1, ' '),
         S("Arquivo XML Inválido: maior que 10 MB.")},
        {"authorised out of time", trocar(autorizada, S("<cStat>150</cStat><xMotivo>Autorizado fora de prazo</xMotivo>")),
         {}},
        {"authorised, saved with a byte-order mark", "\xEF\xBB\xBF" + assinada.toUtf8(), {}},
        {"authorised", assinada.toUtf8(), {}},
    };
    const QString arquivo = st.file(S("importar.xml"));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        // Reset before each case, because an accepted one leaves the coupon authorised and the
        // next would no longer start from a pending one.
        db->execute(S("update CF_CUPOM set PROTOCOLONFCE = null, XML_RETORNO = null, FLAG_RETORNO = null, "
                      "FLAG_ENVIAR = 'S', STATUS = null where COO = 11"));
        // The same path is used in every round; the old content is truncated.
        gravar(arquivo, c.conteudo);
        TServicosConsultaNFCE s = servicos();
        s.EscolherArquivo = [&](QWidget*) { return arquivo; };
        auto f = abrir(s);
        selecionar(*f);
        op.messages.clear();
        tecla(f->GridAb, Qt::Key_I, Qt::ControlModifier);
        if (c.mensagem.isEmpty()) {
            ASSERT_EQ(op.messages.size(), 1u);
            EXPECT_EQ(op.lastText(), S("XML importado com sucesso! Nota autorizada, protocolo: ") + protocolo);
            // The protocol stored is the one from the file, equal to what the sending had returned
            // before the reset.
            EXPECT_EQ(db->scalar(S("select PROTOCOLONFCE from CF_CUPOM where COO = 11")).toString(), protocolo);
            EXPECT_EQ(db->scalar(S("select STATUS from CF_CUPOM where COO = 11")).toString(), S("AUTORIZADO"));
            continue;
        }
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.lastText(), c.mensagem);
        EXPECT_EQ(op.messages[0].title, S("Erro"));
        EXPECT_TRUE(db->scalar(S("select PROTOCOLONFCE from CF_CUPOM where COO = 11")).toString().isEmpty());
        // The coupon is still marked for sending, so a refused file does not take it out of the
        // pending ones.
        EXPECT_EQ(db->scalar(S("select FLAG_ENVIAR from CF_CUPOM where COO = 11")).toString(), S("S"));
    }
}

// Supplies the store parameter; without it the TEST_P bodies above would have nothing to run with.
KV_INSTANTIATE_STORE_TEST(XmlNFCeTest);
