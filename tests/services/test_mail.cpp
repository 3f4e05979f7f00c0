// Mail sender: the message tree as a mail reader sees it, and the SMTP
// dialogue against the in-process stand-in (sim/smtp).
#include "services/KvMail.h"
#include "sim/smtp/SmtpSink.h"
#include "support_smtp_mime.h"
#include "support/TestStation.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QRegularExpression>
#include <gtest/gtest.h>

using kvsim::SmtpSink;
using kvsim::SmtpSinkOptions;
using kvtest::MimeNode;
using kvtest::parseMime;

namespace {

// The sink must stay alive until the send has finished, since the mail takes only its port number.
// The text goes into AltBody and IsHTML is left alone, so the message has a plain text part, and
// the one To address comes first in the envelope when a test adds more recipients.
std::unique_ptr<TKvMail> mailTo(const SmtpSink& sink)
{
    auto m = std::make_unique<TKvMail>();
    m->Host = QStringLiteral("127.0.0.1");
    m->Port = QString::number(sink.port());
    m->From = QStringLiteral("loja@korvi.test");
    m->TimeOut = 5000;
    m->Subject = QStringLiteral("Teste");
    m->AltBody << QStringLiteral("Olá");
    m->AddAddress(QStringLiteral("gerente@korvi.test"));
    return m;
}

// Runs a send and returns the failure message (empty on success).
QString sendError(TKvMail& m)
{
    // With false the send runs in this call, so a failure arrives as an exception here. With true,
    // as in sendInThread, it arrives by signal instead. Exceptions of other types pass through and
    // fail the test.
    try {
        m.Send(false);
    } catch (const EKvMailException& e) {
        return e.Message();
    }
    return {};
}

// Parses the encoded text rather than looking at the component's own tree, so the tests judge what
// a mail reader would receive. It may be called again on the same mail; the Message-ID test
// depends on that.
MimeNode built(TKvMail& m)
{
    m.BuildMimeMess();
    return parseMime(m.EncodedMessage());
}

// Lists a container before its children, so a mixed message with a text and a PDF gives
// "multipart/mixed", "text/plain", "application/pdf". The depth is lost: the list alone doesn't
// tell whether a part sits inside the previous container or next to it.
QStringList partTypes(const MimeNode& n)
{
    QStringList r{QString::fromLatin1(n.type)};
    for (const MimeNode& p : n.parts)
        r << partTypes(p);
    return r;
}

} // namespace

// --- message tree --------------------------------------------------------------

TEST(KvMailMime, StructureFollowsHtmlAltBodyAndAttachments)
{
    struct Case {
        const char* name;
        bool isHtml;
        bool body;
        bool altBody;
        QStringList types;  // depth first
    };
    // No case fills both a plain Body and AltBody, so texts[0] below has just one possible source.
    // With HTML and an alternative, the plain text must come before the HTML, because readers take
    // the last alternative they can show.
    const QList<Case> cases = {
        {"plain text in Body is kept", false, true, false, {"multipart/mixed", "text/plain", "application/pdf"}},
        {"plain text in AltBody", false, false, true, {"multipart/mixed", "text/plain", "application/pdf"}},
        {"html with alternative", true, true, true,
         {"multipart/alternative", "text/plain", "multipart/related", "text/html", "application/pdf"}},
        {"html alone", true, true, false, {"multipart/mixed", "text/html", "application/pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKvMail m;
        m.IsHTML = c.isHtml;
        if (c.body)
            m.Body << (c.isHtml ? QStringLiteral("<p>Relatório</p>") : QStringLiteral("Relatório do turno"));
        if (c.altBody)
            m.AltBody << QStringLiteral("Relatório em texto");
        QByteArray pdf("%PDF-1.4 fake");
        // The buffer is handed over unopened and points at pdf, so pdf has to outlive it. The byte
        // comparison below shows that AddAttachment can read it in that state.
        QBuffer b(&pdf);
        m.AddAttachment(&b, QStringLiteral("turno.pdf"), TMailAttachmentDisposition::adAttachment);
        const MimeNode root = built(m);
        EXPECT_EQ(partTypes(root), c.types);
        const auto texts = root.find("text/plain");
        if (c.body && !c.isHtml) {
            ASSERT_EQ(texts.size(), 1);
            // The text was added as one line without an ending, and the part closes it with CRLF.
            // The PDF below is compared without such an addition: attachments must come back byte
            // for byte.
            EXPECT_EQ(QString::fromUtf8(texts[0]->body), QStringLiteral("Relatório do turno\r\n"));
        }
        if (c.altBody) {
            ASSERT_FALSE(texts.isEmpty());
            EXPECT_EQ(QString::fromUtf8(texts[0]->body), QStringLiteral("Relatório em texto\r\n"));
        }
        const auto pdfs = root.find("application/pdf");
        ASSERT_EQ(pdfs.size(), 1);
        EXPECT_EQ(pdfs[0]->body, pdf);
        EXPECT_EQ(pdfs[0]->disposition, "attachment");
    }
}

TEST(KvMailMime, ContentIdOnlyForAttachmentsReferencedByTheHtml)
{
    TKvMail m;
    m.IsHTML = true;
    // The reference is written "CID:Logo.png" while the attachment is named "logo.png", so both
    // the scheme and the name have to match regardless of case. The second image is referenced
    // nowhere and must get no Content-ID.
    m.Body << QStringLiteral("<img src=\"CID:Logo.png\">");
    QByteArray png("\x89PNG..."), other("x");
    QBuffer b1(&png), b2(&other);
    m.AddAttachment(&b1, QStringLiteral("logo.png"));
    m.AddAttachment(&b2, QStringLiteral("outro.png"));
    const MimeNode root = built(m);
    const auto images = root.find("image/png");
    // Stops the test here if an image is missing, because the checks below index the list.
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(images[0]->rawHeader("content-id"), "<logo.png>");
    EXPECT_FALSE(images[1]->has("content-id"));
    // No disposition was passed for this attachment, so this also fixes the default one.
    EXPECT_EQ(images[0]->disposition, "inline");
}

TEST(KvMailMime, HeadersCarryNamesSubjectAndConfirmations)
{
    TKvMail m;
    m.From = QStringLiteral("loja@korvi.test");
    m.FromName = QStringLiteral("Posto São João");
    // Long and with characters outside ASCII, so it has to be encoded and folded over several
    // lines, and must still decode to exactly this text.
    m.Subject = QStringLiteral("Fechamento de caixa nº 12 — conferência de turno com um assunto bem comprido");
    m.ReadingConfirmation = true;
    m.DeliveryConfirmation = true;
    m.AddAddress(QStringLiteral("gerente@korvi.test"), QStringLiteral("Gerência"));
    // One call with two addresses has to end in one Reply-To header, with the semicolon turned
    // into a comma.
    m.AddReplyTo(QStringLiteral("a@korvi.test;b@korvi.test"));
    m.AltBody << QStringLiteral("x");
    const MimeNode root = built(m);
    EXPECT_EQ(root.header("subject"), m.Subject);
    EXPECT_EQ(root.header("from"), QStringLiteral("Posto São João <loja@korvi.test>"));
    EXPECT_EQ(root.header("to"), QStringLiteral("Gerência <gerente@korvi.test>"));
    EXPECT_EQ(root.header("reply-to"), QStringLiteral("a@korvi.test, b@korvi.test"));
    EXPECT_EQ(root.header("x-mailer"), QStringLiteral("Korvi PDV - KvMail"));
    // Delivery receipt first, then the reading receipt.
    int rr = -1, dn = -1;
    // Walks the raw list because it keeps the order of the headers, which a lookup by name would
    // not show.
    for (int i = 0; i < root.rawHeaders.size(); ++i) {
        if (root.rawHeaders[i].first == "return-receipt-to") rr = i;
        if (root.rawHeaders[i].first == "disposition-notification-to") dn = i;
    }
    // Without this check a missing Return-Receipt-To would leave rr at -1 and pass the comparison
    // below. A missing Disposition-Notification-To needs no check of its own: dn stays -1 and no
    // rr from 0 up is below it.
    ASSERT_GE(rr, 0);
    EXPECT_LT(rr, dn);
    // No encoded line runs past the limit of a header line.
    for (const QByteArray& line : m.EncodedMessage().split('\n'))
        EXPECT_LE(line.size(), 100) << line.constData();
}

// The From header names one mailbox, the sender's, whatever the trade name
// holds; its display name reads back as the name itself.
TEST(KvMailMime, TradeNameCannotAddAMailboxToTheSender)
{
    // The header without its quoted strings and encoded words: what a mail
    // reader parses as structure.
    const auto estrutura = [](const QByteArray& v) {
        QByteArray r;
        bool aspas = false;
        for (int i = 0; i < v.size(); ++i) {
            // Within quotes a backslash covers the next byte, so an escaped quote does not end the
            // string. Both bytes are dropped. Outside quotes a backslash counts as ordinary
            // structure and is kept.
            if (aspas && v[i] == '\\') {
                ++i;
                continue;
            }
            if (v[i] == '"')
                aspas = !aspas;
            else if (!aspas)
                r += v[i];
        }
        static const QRegularExpression palavra(QStringLiteral("=\\?[^?]+\\?[BbQq]\\?[^?]*\\?="));
        return QString::fromLatin1(r).remove(palavra).simplified();
    };
    // The names try to leave the quoted string with a bare quote, with quotes next to non-ASCII
    // text, with a backslash before the quote, and with a comma that would separate two mailboxes.
    // The last one is a plain name for comparison.
    const QString nomes[] = {
        QStringLiteral("Loja\" <fraude@golpe.test>, \"Caixa"),
        QStringLiteral("Posto \"São\" João\" <fraude@golpe.test>, <x"),
        QStringLiteral("Barra \\\" <fraude@golpe.test>"),
        QStringLiteral("Mercado, Ltda <fraude@golpe.test>"),
        QStringLiteral("Padaria Central"),
    };
    for (const QString& nome : nomes) {
        TKvMail m;
        m.From = QStringLiteral("loja@korvi.test");
        m.FromName = nome;
        m.AltBody << QStringLiteral("x");
        const MimeNode root = built(m);
        const QByteArray from = root.rawHeader("from");
        // Compares for equality, so a second mailbox fails, and so does any piece of the name left
        // outside the quotes.
        EXPECT_EQ(estrutura(from), QStringLiteral("<loja@korvi.test>")) << from.constData();
        QString lido = root.header("from");
        // Cuts a fixed 18 characters without looking at them. If the header ended differently, the
        // comparison with nome would fail.
        lido.chop(QStringLiteral(" <loja@korvi.test>").size());
        // Undoes the quoting when the reader left it in place. Escaped quotes go first, then
        // doubled backslashes: three backslashes and a quote become two and a quote, then one and
        // a quote. None of the names both starts and ends with a quote, so no part of a name is
        // stripped by mistake.
        if (lido.startsWith(u'"') && lido.endsWith(u'"'))
            lido = lido.mid(1, lido.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        EXPECT_EQ(lido, nome) << from.constData();
    }
}

// Every message carries a Message-ID of its own, kept when the same message
// is built again, on the sender's domain.
TEST(KvMailMime, EachMessageHasItsOwnMessageId)
{
    TKvMail m;
    m.From = QStringLiteral("caixa@loja-demo.test");
    m.AltBody << QStringLiteral("x");
    const QByteArray id = built(m).rawHeader("message-id");
    // Expects 36 characters of lower case hex digits and hyphens, the length of a UUID without
    // braces, then the domain taken from From.
    static const QRegularExpression forma(QStringLiteral("^<[0-9a-f-]{36}@loja-demo\\.test>$"));
    EXPECT_TRUE(forma.match(QString::fromLatin1(id)).hasMatch()) << id.constData();
    // The id must belong to the message and not to the build, or a message saved and then sent
    // would carry two different ids.
    EXPECT_EQ(built(m).rawHeader("message-id"), id) << "the same message built again";
    TKvMail outra;
    // This sender has no @ and so no domain to borrow. The id must still have both halves; which
    // domain it falls back to is left open.
    outra.From = QStringLiteral("sem-dominio");
    outra.AltBody << QStringLiteral("x");
    const QByteArray id2 = built(outra).rawHeader("message-id");
    EXPECT_TRUE(id2.startsWith('<') && id2.endsWith(">") && id2.contains('@')) << id2.constData();
    // Skips the "<" and compares only the 36 characters of the unique half. The domains differ
    // here, so comparing whole ids would pass even if that half were repeated.
    EXPECT_NE(id2.mid(1, 36), id.mid(1, 36));
}

TEST(KvMailMime, AddressListsSplitAtTheFirstDelimiterKind)
{
    struct Case {
        QString email;
        QString name;
        QStringList entries;
    };
    const QList<Case> cases = {
        {"a@x.com;b@x.com", {}, {"a@x.com", "b@x.com"}},
        {" a@x.com, b@x.com ", {}, {"a@x.com", " b@x.com"}},
        {"a@x.com|b@x.com", {}, {"a@x.com", "b@x.com"}},
        {"a@x.com;b@x.com,c@x.com", {}, {"a@x.com", "b@x.com,c@x.com"}},
        {"a@x.com;", {}, {"a@x.com"}},
        {"\"Silva; Jo\"<j@x.com>;k@x.com", {}, {"Silva; Jo<j@x.com>", "k@x.com"}},
        {"a@x.com;b@x.com", "Loja", {"\"Loja\" <a@x.com;b@x.com>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        // A new mail for each case, because AddAddress appends to the list.
        TKvMail m;
        m.AddAddress(c.email, c.name);
        EXPECT_EQ(m.MIMEMess().Header.ToList, c.entries);
    }
}

TEST(KvMailMime, ComponentRulesAndErrors)
{
    TKvMail m;
    // Zero tries would never send, so the value is raised to 1.
    m.SetAttempts(0);
    EXPECT_EQ(m.Attempts(), 1);
    m.SetAttempts(5);
    EXPECT_EQ(m.Attempts(), 5);

    QBuffer out;
    // Has to run before any content is added: an empty mail saves successfully and writes nothing.
    EXPECT_TRUE(m.SaveToStream(&out));
    EXPECT_TRUE(out.data().isEmpty());
    kvtest::TestStation st;
    m.ReadingConfirmation = true;
    m.AltBody << QStringLiteral("texto");
    m.SaveToFile(st.file(QStringLiteral("msg.eml")));
    // Saved twice on purpose. The second save must replace the file rather than append to it, and
    // must not add the confirmation header a second time. The stream saved afterwards has to match
    // the file, so nothing generated for the message may change between saves.
    m.SaveToFile(st.file(QStringLiteral("msg.eml")));
    QBuffer again;
    EXPECT_TRUE(m.SaveToStream(&again));
    EXPECT_EQ(again.data(), st.read(QStringLiteral("msg.eml")));
    EXPECT_EQ(again.data().count("Disposition-Notification-To:"), 1);
    EXPECT_EQ(m.AltBody.size(), 1);  // building does not consume the message

    try {
        m.AddAttachment(QStringLiteral("/nonexistent/arquivo.txt"));
        // Reached only if nothing was thrown. Without it a call that wrongly succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "missing file accepted";
    } catch (const EKvMailException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Add Attachment: File not Exists."));
    }
    try {
        // The cast picks the stream overload, since a bare nullptr does not say which one is
        // meant.
        m.AddAttachment(static_cast<QIODevice*>(nullptr));
        ADD_FAILURE() << "missing stream accepted";
    } catch (const EKvMailException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Add Attachment: Access Violation."));
    }
    // The failed calls above must leave no half-made entry behind.
    EXPECT_EQ(m.Attachments().Count(), 0);
    EXPECT_THROW(m.Attachments().Objects(0), std::out_of_range);
    try {
        m.Assign(nullptr);
        ADD_FAILURE();
    } catch (const EKvMailException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Source must be TKvMail"));
    }

    // A handler may take a failure over: the operation then ends silently.
    QString seen;
    // Installed only now, because the checks above need the failures to be thrown as
    // EKvMailException. From here on the handler sees the original message.
    m.OnMailException = [&](TKvMail*, const std::exception& e, bool& ThrowIt) {
        seen = QString::fromUtf8(e.what());
        ThrowIt = false;
    };
    // Clearing ThrowIt does not let the call return normally: it still unwinds, but with
    // EKvMailAbort in place of the original error.
    EXPECT_THROW(m.AddAttachment(QStringLiteral("/nonexistent/x")), EKvMailAbort);
    EXPECT_EQ(seen, QStringLiteral("Add Attachment: File not Exists."));
}

TEST(KvMailMime, AssignCopiesContentAndSettings)
{
    TKvMail a;
    a.Host = QStringLiteral("smtp.korvi.test");
    a.Port = QStringLiteral("587");
    a.Username = QStringLiteral("u");
    a.Password = QStringLiteral("p");
    a.SetTLS = true;
    a.IsHTML = true;
    a.Subject = QStringLiteral("S");
    a.Body << QStringLiteral("<b>b</b>");
    a.AddAddress(QStringLiteral("x@y.z"));
    a.AddCC(QStringLiteral("c@y.z"));
    a.AddBCC(QStringLiteral("h@y.z"));
    // This and TimeOut get values other than the ones expected in the copy, so the last two checks
    // can tell that Assign leaves them out.
    a.DeliveryConfirmation = true;
    a.TimeOut = 1234;
    QByteArray bytes("abc");
    QBuffer buf(&bytes);
    a.AddAttachment(&buf, QStringLiteral("a.txt"));
    TKvMail b;
    b.Assign(&a);
    EXPECT_EQ(b.Host, a.Host);
    EXPECT_EQ(b.Port, a.Port);
    EXPECT_EQ(b.Password, a.Password);
    EXPECT_TRUE(b.SetTLS);
    EXPECT_EQ(b.Body, a.Body);
    EXPECT_EQ(b.MIMEMess().Header.ToList, a.MIMEMess().Header.ToList);
    EXPECT_EQ(b.MIMEMess().Header.CCList, a.MIMEMess().Header.CCList);
    EXPECT_EQ(b.BCC, a.BCC);
    ASSERT_EQ(b.Attachments().Count(), 1);
    // Compares the content and not just the count, so an attachment copied as an empty entry would
    // fail.
    EXPECT_EQ(b.Attachments().Objects(0)->Stream(), bytes);
    // These two settings do not travel with Assign. Code that needs them in the copy has to set
    // them there itself.
    EXPECT_FALSE(b.DeliveryConfirmation);
    EXPECT_EQ(b.TimeOut, 0);
}

// --- SMTP dialogue ----------------------------------------------------------------

TEST(KvMailSmtp, DeliversMessageWithNonAsciiAttachmentsAndClearsContent)
{
    kvtest::TestStation st;
    SmtpSink sink;
    auto m = mailTo(sink);
    m->FromName = QStringLiteral("Posto São João");
    m->Subject = QStringLiteral("Relatório de fechamento — turno 3");
    m->AddCC(QStringLiteral("contador@korvi.test"));
    m->AddBCC(QStringLiteral("arquivo@korvi.test"));
    // 25 bytes repeated 300 times give 7500, enough for the encoded part to run over many lines.
    // The CRLF line ends must come back unchanged.
    const QByteArray report = QByteArray("Caixa 1\r\nTotal 1.234,56\r\n").repeated(300);
    st.write(QStringLiteral("relatório_março.txt"), report);
    // The empty name makes the attachment take its name from the path, which the fileName() check
    // below confirms, accents included.
    m->AddAttachment(st.file(QStringLiteral("relatório_março.txt")), QString(), TMailAttachmentDisposition::adAttachment);
    // The length is given because the data holds a zero byte, where a plain conversion from the
    // literal would stop.
    QByteArray zip("PK\x03\x04 binary \x00\xff", 14);
    QBuffer zb(&zip);
    m->AddAttachment(&zb, QStringLiteral("notas_ção.zip"), TMailAttachmentDisposition::adAttachment);
    QList<TMailStatus> statuses;
    m->OnMailProcess = [&](TKvMail*, TMailStatus s) { statuses << s; };

    ASSERT_EQ(sendError(*m), QString());

    // The whole sequence is compared, so a step that is added, dropped or moved in Send has to be
    // reflected here. Each kind of recipient has a step of its own.
    const QList<TMailStatus> expected = {
        TMailStatus::pmsStartProcess, TMailStatus::pmsConfigHeaders, TMailStatus::pmsAddingMimeParts,
        TMailStatus::pmsLoginSMTP, TMailStatus::pmsStartSends, TMailStatus::pmsSendTo, TMailStatus::pmsSendCC,
        TMailStatus::pmsSendBCC, TMailStatus::pmsSendData, TMailStatus::pmsLogoutSMTP, TMailStatus::pmsDone};
    EXPECT_EQ(statuses, expected);

    const auto msgs = sink.messages();
    ASSERT_EQ(msgs.size(), 1);
    const auto& msg = msgs[0];
    EXPECT_TRUE(msg.mailFrom.startsWith("<loja@korvi.test> SIZE="));
    // Adding 5 skips "SIZE=". The size announced at MAIL must equal the bytes the server ends up
    // with, so it has to be taken from the finished message.
    EXPECT_EQ(msg.mailFrom.mid(msg.mailFrom.indexOf("SIZE=") + 5).toLongLong(), msg.data.size());
    // The envelope lists To, then CC, then BCC. A blind copy appears only here, so dropping it
    // from the envelope would lose that recipient without a trace in the message.
    EXPECT_EQ(msg.rcptTo, (QByteArrayList{"<gerente@korvi.test>", "<contador@korvi.test>", "<arquivo@korvi.test>"}));
    EXPECT_FALSE(msg.data.contains("arquivo@korvi.test"));  // blind copy stays out of the headers

    const MimeNode root = parseMime(msg.data);
    EXPECT_EQ(root.header("subject"), QStringLiteral("Relatório de fechamento — turno 3"));
    EXPECT_EQ(root.header("from"), QStringLiteral("Posto São João <loja@korvi.test>"));
    const auto txt = root.find("text/plain");
    // The message text comes first and the attached .txt second, as both are text/plain.
    ASSERT_EQ(txt.size(), 2);
    EXPECT_EQ(QString::fromUtf8(txt[0]->body), QStringLiteral("Olá\r\n"));
    EXPECT_EQ(txt[1]->fileName(), QStringLiteral("relatório_março.txt"));
    // The text file is labelled windows-1252, unlike the message text, which is read as UTF-8
    // above. Its bytes are passed on as they are.
    EXPECT_EQ(txt[1]->params.value("charset"), QStringLiteral("windows-1252"));
    EXPECT_EQ(txt[1]->body, report);
    const auto zips = root.find("application/zip");
    ASSERT_EQ(zips.size(), 1);
    EXPECT_EQ(zips[0]->fileName(), QStringLiteral("notas_ção.zip"));
    EXPECT_EQ(zips[0]->body, zip);

    // The message is consumed; the settings stay.
    EXPECT_TRUE(m->Subject.isEmpty());
    EXPECT_TRUE(m->MIMEMess().Header.ToList.isEmpty());
    EXPECT_TRUE(m->BCC.isEmpty());
    EXPECT_EQ(m->Attachments().Count(), 0);
    EXPECT_EQ(m->Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(m->From, QStringLiteral("loja@korvi.test"));
}

TEST(KvMailSmtp, AuthenticatesWithEachMechanismWithoutTracingThePassword)
{
    const QByteArray password = "s3cr3t-Senha";
    for (const QByteArray mech : {"PLAIN", "LOGIN", "CRAM-MD5"}) {
        SCOPED_TRACE(mech.constData());
        SmtpSinkOptions o;
        o.user = "caixa01";
        o.password = password;
        // With a single mechanism on offer the client has no other to fall back on, so each round
        // really uses the one it names.
        o.authMechanisms = {mech};
        SmtpSink sink(o);
        auto m = mailTo(sink);
        m->Username = QStringLiteral("caixa01");
        m->Password = QString::fromLatin1(password);
        QStringList trace;
        // Must be set before the send, since the login is the part of the dialogue under test.
        m->SMTP().OnTrace = [&](const QString& l) { trace << l; };
        ASSERT_EQ(sendError(*m), QString());
        ASSERT_EQ(sink.messages().size(), 1);
        EXPECT_EQ(sink.messages()[0].authUser, "caixa01");
        const QString all = trace.join(QLatin1Char('\n'));
        // Proves that the trace recorded the login. On an empty trace the checks for the password
        // would pass without testing anything.
        EXPECT_TRUE(all.contains(QLatin1String("AUTH")));
        EXPECT_FALSE(all.contains(QString::fromLatin1(password)));
        // Base64 is an encoding anyone can reverse, and LOGIN sends the password in that form, so
        // it must stay out of the trace too.
        EXPECT_FALSE(all.contains(QString::fromLatin1(password.toBase64())));
        EXPECT_FALSE(all.contains(QString::fromLatin1(("\0caixa01\0" + password).toBase64())));
    }
}

TEST(KvMailSmtp, FailedStepsRetryAndCollectTheReplies)
{
    {
        SCOPED_TRACE("wrong password: every try refused");
        SmtpSinkOptions o;
        o.user = "caixa01";
        o.password = "certa";
        SmtpSink sink(o);
        auto m = mailTo(sink);
        m->Username = QStringLiteral("caixa01");
        m->Password = QStringLiteral("errada");
        QList<TMailStatus> statuses;
        m->OnMailProcess = [&](TKvMail*, TMailStatus s) { statuses << s; };
        const QString err = sendError(*m);
        // All three tries got the same 535 reply, but the error lists it once: repeated replies
        // are collected only the first time.
        EXPECT_EQ(err, QStringLiteral("SMTP Error: Unable to Login.\r\n535 5.7.8 Authentication credentials invalid"));
        EXPECT_EQ(m->GetLastSmtpError(), err);
        // Three is the default number of tries, as this mail never calls SetAttempts. Each try
        // opens a new session.
        EXPECT_EQ(sink.sessions(), 3);
        EXPECT_EQ(statuses.last(), TMailStatus::pmsError);
        // A failed send consumes the message as a successful one does, so a caller cannot simply
        // call Send again.
        EXPECT_TRUE(m->Subject.isEmpty());
    }
    {
        SCOPED_TRACE("two refusals, then the login goes through");
        SmtpSinkOptions o;
        o.user = "caixa01";
        o.password = "certa";
        o.authMechanisms = {"PLAIN"};
        // Two refusals are the most that the default three tries can absorb; the third login
        // succeeds.
        o.refuseFirstLogins = 2;
        SmtpSink sink(o);
        auto m = mailTo(sink);
        m->Username = QStringLiteral("caixa01");
        m->Password = QStringLiteral("certa");
        ASSERT_EQ(sendError(*m), QString());
        EXPECT_EQ(sink.messages().size(), 1);
    }
    {
        SCOPED_TRACE("replies of a retried login appear in a later failure");
        SmtpSinkOptions o;
        o.user = "caixa01";
        o.password = "certa";
        o.authMechanisms = {"PLAIN"};
        o.refuseFirstLogins = 2;
        o.refusedRecipients = {"ninguem@korvi.test"};
        SmtpSink sink(o);
        auto m = mailTo(sink);
        m->Username = QStringLiteral("caixa01");
        m->Password = QStringLiteral("certa");
        // Added after the valid address from mailTo, which the server accepts. One refused
        // recipient is enough to stop the message for all of them.
        m->AddAddress(QStringLiteral("ninguem@korvi.test"));
        // The 535 from the earlier logins is still in the list although the login succeeded in the
        // end, again once for two refusals. The reply that caused the failure comes last.
        EXPECT_EQ(sendError(*m), QStringLiteral("SMTP Error: Unable to send MailTo.\r\n"
                                                "535 5.7.8 Authentication credentials invalid\r\n"
                                                "550 5.1.1 <ninguem@korvi.test>: Recipient address rejected: User unknown"));
        EXPECT_TRUE(sink.messages().isEmpty());
    }
}

TEST(KvMailSmtp, RefusalsAndDroppedConnectionsFailTheSend)
{
    struct Case {
        const char* name;
        QByteArray dropAt;
        QString refusedCc;
        QString prefix;
    };
    // Only the start of each error is fixed, since the text after it depends on the reply or on
    // how the connection ended. A connection lost after the data but before the server's answer
    // counts as a failure, as nothing confirms the delivery.
    const QList<Case> cases = {
        {"refused copy", {}, QStringLiteral("fora@korvi.test"), QStringLiteral("SMTP Error: Unable to send CC list.\r\n550 5.1.1")},
        {"dropped before greeting", "CONNECT", {}, QStringLiteral("SMTP Error: Unable to Login.\r\n")},
        {"dropped at MAIL", "MAIL", {}, QStringLiteral("SMTP Error: Unable to send MailFrom.")},
        {"dropped at DATA", "DATA", {}, QStringLiteral("SMTP Error: Unable to send Mail data.")},
        {"dropped after the data", "BODY", {}, QStringLiteral("SMTP Error: Unable to send Mail data.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpSinkOptions o;
        o.dropAt = c.dropAt;
        if (!c.refusedCc.isEmpty())
            o.refusedRecipients = {c.refusedCc.toLatin1()};
        SmtpSink sink(o);
        auto m = mailTo(sink);
        if (!c.refusedCc.isEmpty())
            m->AddCC(c.refusedCc);
        const QString err = sendError(*m);
        EXPECT_TRUE(err.startsWith(c.prefix)) << err.toStdString();
        EXPECT_TRUE(sink.messages().isEmpty());
    }
    {
        SCOPED_TRACE("dropped at QUIT after delivery");
        SmtpSinkOptions o;
        o.dropAt = "QUIT";
        SmtpSink sink(o);
        auto m = mailTo(sink);
        // The send reports an error although the message has been delivered, as the next check
        // shows. A caller that resends after every failure would deliver this one twice.
        EXPECT_TRUE(sendError(*m).startsWith(QLatin1String("SMTP Error: Unable to Logout.")));
        EXPECT_EQ(sink.messages().size(), 1);
    }
}

TEST(KvMailSmtp, AddressesCannotAddCommandsOrHeaders)
{
    // One sink serves all the senders below, so its command list gathers their sessions and can be
    // checked once after the loop.
    SmtpSink sink;
    // A malformed sender is refused before anything of it reaches the server.
    for (const char* from : {"loja@korvi.test>\r\nRCPT TO:<intruso@fora.test", "loja@korvi.test> SIZE=1",
                             "<loja@korvi.test>", "loja@@korvi.test", "loja korvi@test", "@korvi.test"}) {
        SCOPED_TRACE(from);
        auto m = mailTo(sink);
        m->From = QString::fromLatin1(from);
        const QString err = sendError(*m);
        EXPECT_TRUE(err.startsWith(QLatin1String("SMTP Error: Unable to send MailFrom."))) << err.toStdString();
        // This text comes from the client's own check of the address and not from a server reply.
        EXPECT_TRUE(err.contains(QStringLiteral("Endereço de remetente inválido"))) << err.toStdString();
    }
    // The other commands of the session may be there; what must not appear is a MAIL or an
    // injected RCPT command.
    for (const QByteArray& c : sink.commands()) {
        EXPECT_FALSE(c.startsWith("MAIL FROM")) << c.constData();
        EXPECT_FALSE(c.startsWith("RCPT TO:<intruso")) << c.constData();
    }
    EXPECT_TRUE(sink.messages().isEmpty());

    auto m = mailTo(sink);
    // The line break must not start a new header line. The send still succeeds, with neither an
    // extra recipient in the envelope nor a Bcc header in the message.
    m->Subject = QStringLiteral("Oi\r\nBcc: intruso@fora.test");
    ASSERT_EQ(sendError(*m), QString());
    ASSERT_EQ(sink.messages().size(), 1);
    EXPECT_EQ(sink.messages()[0].rcptTo, QByteArrayList{"<gerente@korvi.test>"});
    EXPECT_FALSE(parseMime(sink.messages()[0].data).has("bcc"));
}

TEST(KvMailSmtp, ServerMissingOrUnreachable)
{
    TKvMail m;
    m.Host.clear();
    // The missing host is reported before any connection is tried, with an error of its own
    // instead of the login one.
    EXPECT_EQ(sendError(m), QStringLiteral("SMTP Error: Server not informed"));

    quint16 closedPort;
    {
        // The sink is given a port and releases it at the end of this block, so nothing is
        // listening there when the mail connects. A fixed number might be in use on some machine.
        SmtpSink gone;
        closedPort = gone.port();
    }
    m.Host = QStringLiteral("127.0.0.1");
    m.Port = QString::number(closedPort);
    m.SetAttempts(2);
    m.AddAddress(QStringLiteral("a@b.c"));
    const QString err = sendError(m);
    // When no server answers, the socket error takes the place of the reply: its number, then its
    // text. 111 is connection refused on Linux, so the expected value is tied to that platform.
    EXPECT_TRUE(err.startsWith(QStringLiteral("SMTP Error: Unable to Login.\r\n111 - "))) << err.toStdString();
}

TEST(KvMailSmtp, DeliveryStatusNotificationNeedsTheServerExtension)
{
    {
        SmtpSink sink;
        auto m = mailTo(sink);
        m->DeliveryConfirmation = true;
        // The default sink does not offer the extension. The send then fails as a whole instead of
        // delivering without the notification that was asked for.
        EXPECT_EQ(sendError(*m), QStringLiteral("SMTP Error: The SMTP Server does not support Delivery Status Notification"));
        EXPECT_TRUE(sink.messages().isEmpty());
    }
    SmtpSinkOptions o;
    o.offerDsn = true;
    SmtpSink sink(o);
    auto m = mailTo(sink);
    m->DeliveryConfirmation = true;
    ASSERT_EQ(sendError(*m), QString());
    ASSERT_EQ(sink.messages().size(), 1);
    // The request goes with each recipient in the envelope. The Return-Receipt-To header checked
    // below is added as well and does not replace it.
    EXPECT_EQ(sink.messages()[0].rcptTo, QByteArrayList{"<gerente@korvi.test> NOTIFY=SUCCESS,FAILURE"});
    EXPECT_TRUE(parseMime(sink.messages()[0].data).has("return-receipt-to"));
}

// --- worker thread ------------------------------------------------------------------

namespace {

// done tells a failed send from one that never reported: after a timeout it stays false and ok
// means nothing. Tests therefore assert done before they look at the rest.
struct ThreadResult {
    bool done = false;
    bool ok = false;
    QString error;
};

ThreadResult sendInThread(TKvMail& m)
{
    ThreadResult r;
    QEventLoop loop;
    // Connected before the send starts, so even an immediate failure is not missed. With loop as
    // the context object the lambda runs in the loop's thread, which makes it fine to write r
    // without a lock, and the connection ends when loop is destroyed.
    QObject::connect(&m, &TKvMail::MailThreadFinished, &loop, [&](bool ok, const QString& error) {
        r = {true, ok, error};
        loop.quit();
    });
    QTimer guard;  // bounds a broken run; a working one ends long before
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(20000);
    m.Send(true);
    // Send(true) returns while the worker is still busy. This loop also delivers the calls the
    // worker queues for the main thread; without it neither progress nor result would arrive.
    loop.exec();
    return r;
}

} // namespace

TEST(KvMailThreadSend, ReportsProgressOnTheMainThreadAndKeepsTheContent)
{
    SmtpSink sink;
    auto m = mailTo(sink);
    QList<TMailStatus> statuses;
    bool allOnMain = true;
    m->OnMailProcess = [&](TKvMail*, TMailStatus s) {
        statuses << s;
        // Once false it stays false, so a single call from the worker thread is enough to fail the
        // check.
        allOnMain = allOnMain && QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    const ThreadResult r = sendInThread(*m);
    ASSERT_TRUE(r.done);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(allOnMain);
    // value() gives a default for an index out of range, so an empty list fails the comparison,
    // where last() would not be allowed.
    EXPECT_EQ(statuses.value(statuses.size() - 1), TMailStatus::pmsDone);
    EXPECT_EQ(sink.messages().size(), 1);
    EXPECT_EQ(m->Subject, QStringLiteral("Teste"));  // the copy was sent, not this one
    EXPECT_EQ(m->MIMEMess().Header.ToList.size(), 1);
}

TEST(KvMailThreadSend, FailureIsReportedWithOrWithoutAHandler)
{
    SmtpSinkOptions o;
    // Refuses the only recipient mailTo adds, so both sends below fail at the same step, once the
    // login has gone through.
    o.refusedRecipients = {"gerente@korvi.test"};
    SmtpSink sink(o);
    {
        SCOPED_TRACE("no handler");
        auto m = mailTo(sink);
        const ThreadResult r = sendInThread(*m);
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(QLatin1String("SMTP Error: Unable to send MailTo.\r\n550"))) << r.error.toStdString();
        // The worker sends a copy, so its error has to be brought back to the mail the caller
        // holds.
        EXPECT_EQ(m->GetLastSmtpError(), r.error);
    }
    {
        SCOPED_TRACE("handler on the main thread");
        auto m = mailTo(sink);
        QString seen;
        bool onMain = false;
        m->OnMailException = [&](TKvMail*, const std::exception& e, bool& ThrowIt) {
            seen = QString::fromUtf8(e.what());
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            // In a threaded send the flag arrives already false, as there is no caller left to
            // throw to. In a direct call it is the handler that clears it.
            EXPECT_FALSE(ThrowIt);
        };
        const ThreadResult r = sendInThread(*m);
        ASSERT_TRUE(r.done);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(onMain);
        // The handler must have run by the time the finished signal ends the loop, and both must
        // carry the same text.
        EXPECT_EQ(seen, r.error);
    }
    EXPECT_TRUE(sink.messages().isEmpty());
}
