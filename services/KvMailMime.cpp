/*
 * Builds the bytes of a MIME message from a header and a tree of parts. TMimeMess::EncodeMessage
 * writes the message header and appends the root TMimePart, which encodes itself and its sub-parts
 * recursively. The kvmime helpers bring the texts into wire form: line breaks removed, characters
 * converted to the chosen charset, base64 words where plain ASCII is not enough. Bodies of
 * non-multipart parts go out as base64, whatever bytes they hold. Encoding leaves the tree
 * unchanged, and its result stays in FLines until the next EncodeMessage or Clear.
 */
#include "services/KvMailMime.h"

#include "platform/Clock.h"

#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QUuid>

#include <cerrno>
#include <iconv.h>

namespace kvmime {

namespace {

// These names are for iconv_open, while charsetName gives the labels that mail readers see. Both
// tables must mean the same charset for a value, or the declared charset would not match the
// bytes.
const char* iconvName(TMimeChar c)
{
    switch (c) {
    case TMimeChar::ISO_8859_1: return "ISO-8859-1";
    case TMimeChar::ISO_8859_2: return "ISO-8859-2";
    case TMimeChar::ISO_8859_15: return "ISO-8859-15";
    case TMimeChar::CP1250: return "CP1250";
    case TMimeChar::CP1252: return "CP1252";
    case TMimeChar::CP437: return "CP437";
    case TMimeChar::CP850: return "CP850";
    case TMimeChar::UTF_8: return "UTF-8";
    case TMimeChar::US_ASCII: return "ASCII";
    }
    return "UTF-8";
}

// Tab is the one control character let through. A false result sends the text to encoded words or,
// for file names, to the RFC 2231 form.
bool isPlainAscii(const QString& s)
{
    for (QChar ch : s)
        if (ch.unicode() >= 0x7F || (ch.unicode() < 0x20 && ch != QLatin1Char('\t')))
            return false;
    return true;
}

// One encoded word of at most 75 characters per chunk of text.
QByteArray encodedWords(const QString& text, TMimeChar c)
{
    const QByteArray prefix = "=?" + charsetName(c) + "?B?";
    // The limit counts encoded bytes, not characters. In UTF-8 "é" takes two bytes, so 22 of them
    // (44 bytes) fill a word and the 23rd starts the next one.
    const int maxRaw = 45;  // 60 base64 characters, well inside 75
    QByteArray out;
    QString chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        // Further words go on a folded line. Readers drop the white space between two adjacent
        // encoded words, so the text joins up again without a gap.
        if (!out.isEmpty())
            out += "\r\n ";
        out += prefix + encodeText(chunk, c).toBase64() + "?=";
        chunk.clear();
    };
    for (int i = 0; i < text.size(); ++i) {
        QString piece = text.mid(i, 1);
        // A surrogate pair moves as one piece, because half of it cannot be converted and a
        // character must not be split between two words.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            piece = text.mid(i++, 2);
        if (encodeText(chunk + piece, c).size() > maxRaw)
            flush();
        chunk += piece;
    }
    flush();
    return out;
}

QByteArray quotedParam(const QByteArray& v)
{
    QByteArray q = v;
    // Backslashes are doubled first; in the other order the ones just added before quotes would be
    // doubled too. a"b becomes "a\"b".
    q.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + q + '"';
}

// RFC 2231 form of a parameter value: charset''percent-encoded.
QByteArray extendedParam(const QString& v)
{
    return "UTF-8''" + v.toUtf8().toPercentEncoding();
}

QByteArray newBoundary()
{
    // "_" is not in the base64 alphabet, so no encoded body line can look like this boundary. The
    // random part keeps nested multiparts apart from each other.
    QByteArray b = "=_KvMail_";
    for (int i = 0; i < 4; ++i)
        b += QByteArray::number(QRandomGenerator::system()->generate(), 16);
    return b;
}

QByteArray rfc2822Date(const QDateTime& when)
{
    const QDateTime t = when.isValid() ? when : kv::clock().now();
    const int off = t.offsetFromUtc();
    // The sign is split off so that hours and minutes are computed from a positive number: -10800
    // seconds gives "-0300" and 19800 gives "+0530".
    const int a = off < 0 ? -off : off;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(off < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(a / 3600, 2, 10, QLatin1Char('0'))
                             .arg((a % 3600) / 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps day and month names in English, as the mail date format demands, whatever
    // the system language is.
    return (QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

// Header lines may carry no line breaks of their own.
QString oneLine(const QString& s)
{
    QString r = s;
    r.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return r;
}

} // namespace

QByteArray charsetName(TMimeChar c)
{
    switch (c) {
    case TMimeChar::ISO_8859_1: return "ISO-8859-1";
    case TMimeChar::ISO_8859_2: return "ISO-8859-2";
    case TMimeChar::ISO_8859_15: return "ISO-8859-15";
    case TMimeChar::CP1250: return "windows-1250";
    case TMimeChar::CP1252: return "windows-1252";
    case TMimeChar::CP437: return "IBM437";
    case TMimeChar::CP850: return "IBM850";
    case TMimeChar::UTF_8: return "UTF-8";
    case TMimeChar::US_ASCII: return "US-ASCII";
    }
    return "UTF-8";
}

QByteArray encodeText(const QString& text, TMimeChar c)
{
    QByteArray in = text.toUtf8();
    if (c == TMimeChar::UTF_8 || in.isEmpty())
        return in;
    iconv_t cd = iconv_open(iconvName(c), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    QByteArray out;
    out.reserve(in.size());
    // iconv moves src and lowers srcLeft as it consumes input, so each round continues where the
    // last one stopped, with an empty buf.
    char* src = in.data();
    size_t srcLeft = size_t(in.size());
    char buf[512];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, int(dst - buf));
        if (r == size_t(-1) && errno == EILSEQ) {
            // Skip the whole UTF-8 sequence the charset cannot hold.
            out += '?';
            int len = 1;
            const unsigned char lead = static_cast<unsigned char>(*src);
            // The lead byte tells the length of the sequence, so a lost character leaves one "?"
            // and not one per byte. "€" in ISO-8859-1 starts with 0xE2: three bytes are skipped
            // for a single "?".
            if (lead >= 0xF0) len = 4;
            else if (lead >= 0xE0) len = 3;
            else if (lead >= 0xC0) len = 2;
            len = qMin<int>(len, int(srcLeft));
            src += len;
            srcLeft -= size_t(len);
        } else if (r == size_t(-1) && errno != E2BIG) {
            break;
        }
    }
    iconv_close(cd);
    return out;
}

QByteArray encodeHeaderText(const QString& text, TMimeChar c)
{
    // Line breaks go first, since a CR LF inside the value would end the header and turn the rest
    // into a new line of it.
    const QString t = oneLine(text);
    if (isPlainAscii(t))
        return t.toLatin1();
    return encodedWords(t, c);
}

QByteArray encodeAddress(const QString& entry, TMimeChar c)
{
    const QString e = oneLine(entry).trimmed();
    if (isPlainAscii(e))
        return e.toLatin1();
    // Only the name may become encoded words; the part from "<" on has to stay readable as an
    // address. An entry without "<" is treated as plain header text.
    const int lt = e.indexOf(QLatin1Char('<'));
    if (lt < 0)
        return encodeHeaderText(e, c);
    QString name = e.left(lt).trimmed();
    // The surrounding quotes are dropped because encoded words are not recognised inside a quoted
    // string, and the quotes would otherwise show up as part of the name.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return encodeHeaderText(name, c) + ' ' + encodeHeaderText(e.mid(lt), c);
}

QByteArray mailbox(const QString& name, const QString& address, TMimeChar c)
{
    const QString n = oneLine(name).trimmed();
    const QByteArray addr = oneLine(address).trimmed().toUtf8();
    if (n.isEmpty())
        return addr;
    QByteArray phrase;
    if (isPlainAscii(n)) {
        // The quotes keep a comma in the name from splitting an address list: Silva, Ana becomes
        // "Silva, Ana" before the address.
        phrase = '"' + n.toLatin1().replace('\\', "\\\\").replace('"', "\\\"") + '"';
    } else {
        phrase = encodedWords(n, c);
    }
    return phrase + " <" + addr + '>';
}

QString newMessageId(const QString& address)
{
    // Without an "@" lastIndexOf gives -1 and the whole text lands here, which is why ok also asks
    // for the "@". An entry such as Name <a@b> leaves "b>", whose bracket fails the check and
    // leads to the local name.
    QString dominio = address.mid(address.lastIndexOf(QLatin1Char('@')) + 1).trimmed();
    // Only what a domain may hold; anything else gives a local name.
    bool ok = address.contains(QLatin1Char('@')) && !dominio.isEmpty();
    for (const QChar ch : dominio)
        ok = ok && ch.unicode() < 128 && (ch.isLetterOrNumber() || ch == u'.' || ch == u'-');
    if (!ok)
        dominio = QStringLiteral("korvipdv.localdomain");
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + dominio;
}

QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray b = bytes.toBase64();
    QByteArray out;
    // Room for the text plus two bytes of line end per 76 characters. 100 bytes give 136
    // characters, sent as lines of 76 and 60; empty input gives no line.
    out.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (int i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

QString contentTypeForFile(const QString& fileName)
{
    // This table is asked before Qt's MIME database, so these common types do not depend on what
    // the system has installed.
    static const QHash<QString, QString> known = {
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("htm"), QStringLiteral("text/html")},
        {QStringLiteral("html"), QStringLiteral("text/html")},
        {QStringLiteral("csv"), QStringLiteral("text/csv")},
        {QStringLiteral("xml"), QStringLiteral("text/xml")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
    };
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext.isEmpty())
        return QStringLiteral("application/octet-stream");
    const auto it = known.constFind(ext);
    if (it != known.constEnd())
        return *it;
    // MatchExtension judges by the name alone, so the file need not exist and is not opened.
    const QMimeType t = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (t.isValid() && !t.isDefault())
        return t.name();
    return QStringLiteral("application/octet-stream");
}

} // namespace kvmime

// Assigning a fresh object restores the defaults declared in the class, so the priority returns to
// MP_unknown and the charset to UTF-8.
void TMessHeader::Clear()
{
    *this = TMessHeader();
}

// The part keeps ownership. Its children are held by pointer, so a returned pointer stays valid
// while more sub-parts are added, until this part is cleared or destroyed.
TMimePart* TMimePart::AddSubPart()
{
    FSubParts.push_back(std::make_unique<TMimePart>());
    return FSubParts.back().get();
}

void TMimePart::Clear()
{
    *this = TMimePart();
}

// boundary is set only for a multipart and is new on every call, so the body must use the value
// from the same call that wrote the headers.
QByteArray TMimePart::EncodeHeaders(QByteArray& boundary) const
{
    QByteArray h = "Content-Type: " + Primary.toLatin1() + '/' + Secondary.toLatin1();
    if (DeclareCharset)
        h += "; charset=" + kvmime::charsetName(Charset);
    if (IsMultipart()) {
        boundary = kvmime::newBoundary();
        h += ";\r\n\tboundary=\"" + boundary + '"';
    } else if (!FileName.isEmpty()) {
        h += ";\r\n\tname=" + kvmime::quotedParam(kvmime::encodeHeaderText(FileName, TMimeChar::UTF_8));
    }
    h += "\r\n";
    // A multipart has no encoded body of its own; each sub-part states its own transfer encoding.
    if (!IsMultipart())
        h += "Content-Transfer-Encoding: base64\r\n";
    if (!Disposition.isEmpty()) {
        h += "Content-Disposition: " + Disposition.toLatin1();
        if (!FileName.isEmpty()) {
            const QString f = kvmime::oneLine(FileName);
            // A plain name fits a quoted string. Others take the "filename*" form with
            // percent-encoded UTF-8: "ç.txt" becomes UTF-8''%C3%A7.txt.
            if (kvmime::isPlainAscii(f))
                h += ";\r\n\tfilename=" + kvmime::quotedParam(f.toLatin1());
            else
                h += ";\r\n\tfilename*=" + kvmime::extendedParam(f);
        }
        h += "\r\n";
    }
    if (!Description.isEmpty())
        h += "Content-Description: " + kvmime::encodeHeaderText(Description, Charset) + "\r\n";
    if (!ContentID.isEmpty())
        h += "Content-ID: <" + kvmime::encodeHeaderText(ContentID, Charset) + ">\r\n";
    return h;
}

QByteArray TMimePart::Encode() const
{
    QByteArray boundary;
    QByteArray out = EncodeHeaders(boundary);
    out += "\r\n";
    // A multipart writes its sub-parts and ignores Content. The CR LF before each "--" belongs to
    // the delimiter, not to the part above it, and the trailing "--" closes the list.
    if (IsMultipart()) {
        out += "This is a multi-part message in MIME format.\r\n";
        for (const auto& p : FSubParts)
            out += "\r\n--" + boundary + "\r\n" + p->Encode();
        out += "\r\n--" + boundary + "--\r\n";
    } else {
        out += kvmime::base64Lines(Content);
    }
    return out;
}

TMimeMess::TMimeMess() : FMessagePart(std::make_unique<TMimePart>()) {}

// The part tree is replaced, so references from MessagePart and pointers to its sub-parts are no
// longer valid after this.
void TMimeMess::Clear()
{
    Header.Clear();
    FMessagePart = std::make_unique<TMimePart>();
    FLines.clear();
}

void TMimeMess::EncodeMessage()
{
    using namespace kvmime;
    const TMimeChar c = Header.CharsetCode;
    auto addressList = [&](const QStringList& list) {
        QByteArray v;
        for (const QString& e : list) {
            // Blank entries are skipped so that the list has no empty element between two commas;
            // each further address starts on a folded line.
            if (e.trimmed().isEmpty())
                continue;
            if (!v.isEmpty())
                v += ",\r\n\t";
            v += encodeAddress(e, c);
        }
        return v;
    };

    QByteArray h;
    if (!Header.From.isEmpty())
        h += "From: " + encodeAddress(Header.From, c) + "\r\n";
    if (!Header.ToList.isEmpty())
        h += "To: " + addressList(Header.ToList) + "\r\n";
    if (!Header.CCList.isEmpty())
        h += "CC: " + addressList(Header.CCList) + "\r\n";
    h += "Subject: " + encodeHeaderText(Header.Subject, c) + "\r\n";
    h += "Date: " + rfc2822Date(Header.Date) + "\r\n";
    if (!Header.ReplyTo.isEmpty())
        h += "Reply-To: " + addressList(Header.ReplyTo.split(QLatin1Char(';'))) + "\r\n";
    if (!Header.Organization.isEmpty())
        h += "Organization: " + encodeHeaderText(Header.Organization, c) + "\r\n";
    if (!Header.MessageID.isEmpty())
        h += "Message-ID: <" + oneLine(Header.MessageID).toLatin1() + ">\r\n";
    // Only low and high priority write a line; normal and unknown look the same in the message.
    if (Header.Priority == TMessPriority::MP_low)
        h += "X-Priority: 5 (Lowest)\r\n";
    else if (Header.Priority == TMessPriority::MP_high)
        h += "X-Priority: 1 (Highest)\r\n";
    if (!Header.XMailer.isEmpty())
        h += "X-Mailer: " + encodeHeaderText(Header.XMailer, c) + "\r\n";
    for (const QString& line : Header.CustomHeaders) {
        // A line needs a name before its colon, otherwise it is left out. The value is encoded
        // like an address, so an address in angle brackets stays legible beside a non-ASCII name.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        h += oneLine(line.left(colon)).toLatin1() + ": "
            + encodeAddress(line.mid(colon + 1).trimmed(), c) + "\r\n";
    }
    h += "MIME-Version: 1.0\r\n";
    // The root part's headers continue this block and Encode adds the blank line that ends it. A
    // blank line here would push Content-Type into the body.
    FLines = h + FMessagePart->Encode();
}
