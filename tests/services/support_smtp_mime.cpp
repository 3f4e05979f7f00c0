/*
 * Turns the raw text of a mail into a tree of MimeNode. parseMime hands the message to parseNode,
 * which splits head from body, unfolds the headers, reads the parameters and then either calls
 * itself for the pieces of a multipart body or undoes the transfer encoding of a single part.
 * Bodies stay bytes: a caller that wants text must apply the charset parameter itself.
 */
#include "support_smtp_mime.h"

#include <QRegularExpression>

namespace kvtest {

namespace {

QString decodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray c = charset.toLower();
    if (c == "iso-8859-1" || c == "windows-1252" || c == "us-ascii")
        return QString::fromLatin1(bytes);
    return QString::fromUtf8(bytes);
}

QByteArray unquote(QByteArray v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) {
        v = v.mid(1, v.size() - 2);
        v.replace("\\\"", "\"").replace("\\\\", "\\");
    }
    return v;
}

// "type/sub; a=b; c="d;e"" -> value and parameters.
QByteArray splitParams(const QByteArray& header, QMap<QByteArray, QString>& params)
{
    QList<QByteArray> pieces;
    QByteArray cur;
    bool quoted = false;
    // Quotes stay in the piece for unquote to remove; here they only keep a semicolon inside them
    // from ending it, so name="a;b.pdf" remains one parameter.
    for (char ch : header) {
        if (ch == '"')
            quoted = !quoted;
        if (ch == ';' && !quoted) {
            pieces << cur;
            cur.clear();
        } else {
            cur += ch;
        }
    }
    pieces << cur;
    for (int i = 1; i < pieces.size(); ++i) {
        const int eq = pieces[i].indexOf('=');
        if (eq < 0)
            continue;
        QByteArray name = pieces[i].left(eq).trimmed().toLower();
        const QByteArray value = unquote(pieces[i].mid(eq + 1));
        // A starred name holds charset'language'text: filename*=utf-8''a%20b splits into three and
        // stores "a b" under filename. It overwrites a plain value, while a plain one never
        // replaces an existing entry, so the extended form wins in either order.
        if (name.endsWith('*')) {
            name.chop(1);
            const QList<QByteArray> p = value.split('\'');
            params[name] = p.size() == 3 ? decodeCharset(QByteArray::fromPercentEncoding(p[2]), p[0])
                                         : QString::fromUtf8(QByteArray::fromPercentEncoding(value));
        } else if (!params.contains(name)) {
            params[name] = decodeEncodedWords(value);
        }
    }
    return pieces.value(0).trimmed().toLower();
}

QByteArray decodeQP(const QByteArray& in)
{
    QByteArray out;
    for (int i = 0; i < in.size(); ++i) {
        // An equals sign before CR LF is a soft line break and yields nothing; before two hex
        // digits it yields one byte. The break is tested first, or its CR LF would be read as
        // digits.
        if (in[i] == '=' && i + 2 < in.size() + 0 && in[i + 1] == '\r' && in[i + 2] == '\n') {
            i += 2;
        } else if (in[i] == '=' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

MimeNode parseNode(const QByteArray& text)
{
    MimeNode n;
    int sep = text.indexOf("\r\n\r\n");
    const QByteArray head = sep < 0 ? text : text.left(sep + 2);
    const QByteArray body = sep < 0 ? QByteArray() : text.mid(sep + 4);
    QByteArray cur;
    for (const QByteArray& line : head.split('\n')) {
        QByteArray l = line;
        if (l.endsWith('\r'))
            l.chop(1);
        if (l.isEmpty())
            continue;
        if ((l.startsWith(' ') || l.startsWith('\t')) && !cur.isEmpty()) {
            cur += ' ' + l.trimmed();
            continue;
        }
        // A header is stored only when the next one starts, since folded lines may still extend
        // it; the last one is stored after the loop.
        if (!cur.isEmpty()) {
            const int c = cur.indexOf(':');
            n.rawHeaders.append({cur.left(c).trimmed().toLower(), cur.mid(c + 1).trimmed()});
        }
        cur = l;
    }
    if (!cur.isEmpty()) {
        const int c = cur.indexOf(':');
        n.rawHeaders.append({cur.left(c).trimmed().toLower(), cur.mid(c + 1).trimmed()});
    }
    n.type = n.has("content-type") ? splitParams(n.rawHeader("content-type"), n.params) : QByteArray("text/plain");
    if (n.has("content-disposition"))
        n.disposition = splitParams(n.rawHeader("content-disposition"), n.params);

    if (n.type.startsWith("multipart/")) {
        const QByteArray b = "--" + n.params.value("boundary").toLatin1();
        int pos = body.indexOf(b);
        while (pos >= 0) {
            int start = pos + b.size();
            if (body.mid(start, 2) == "--")
                break;
            start = body.indexOf('\n', start) + 1;
            // The CR LF before a delimiter belongs to the delimiter and is left out of the part.
            // The search then resumes two bytes further, on the dashes, so one delimiter ends a
            // part and opens the next.
            int next = body.indexOf("\r\n" + b, start);
            if (next < 0)
                break;
            n.parts << parseNode(body.mid(start, next - start));
            pos = next + 2;
        }
        return n;
    }
    const QByteArray cte = n.rawHeader("content-transfer-encoding").toLower();
    if (cte == "base64")
        n.body = QByteArray::fromBase64(QByteArray(body).replace("\r\n", ""));
    else if (cte == "quoted-printable")
        n.body = decodeQP(body);
    else
        n.body = body;
    return n;
}

} // namespace

QString decodeEncodedWords(const QByteArray& value)
{
    static const QRegularExpression word(QStringLiteral("=\\?([^?]+)\\?([bBqQ])\\?([^?]*)\\?="));
    const QString v = QString::fromLatin1(value);
    QString out;
    int last = 0;
    auto it = word.globalMatch(v);
    while (it.hasNext()) {
        const auto m = it.next();
        const QString between = v.mid(last, m.capturedStart() - last);
        if (last == 0 || !between.trimmed().isEmpty())
            out += between;  // blanks between two encoded words are dropped
        const QByteArray data = m.captured(3).toLatin1();
        // In the Q form an underscore means a space. It is replaced before decoding so that a real
        // underscore, sent as =5F, survives.
        const QByteArray raw = m.captured(2).toUpper() == QLatin1String("B")
            ? QByteArray::fromBase64(data) : decodeQP(QByteArray(data).replace('_', ' '));
        out += decodeCharset(raw, m.captured(1).toLatin1());
        last = m.capturedEnd();
    }
    out += v.mid(last);
    return out;
}

bool MimeNode::has(const QByteArray& name) const
{
    for (const auto& h : rawHeaders)
        if (h.first == name)
            return true;
    return false;
}

// The first of repeated headers wins. The name must be given in lower case, as parseNode stores
// it; a missing header gives an empty value.
QByteArray MimeNode::rawHeader(const QByteArray& name) const
{
    for (const auto& h : rawHeaders)
        if (h.first == name)
            return h.second;
    return {};
}

QString MimeNode::header(const QByteArray& name) const
{
    return decodeEncodedWords(rawHeader(name));
}

QString MimeNode::fileName() const
{
    if (params.contains("filename"))
        return params.value("filename");
    return params.value("name");
}

// The pointers lead into this tree, so the root must outlive them and its parts must stay
// unchanged meanwhile.
QList<const MimeNode*> MimeNode::find(const QByteArray& t) const
{
    QList<const MimeNode*> r;
    if (type == t)
        r << this;
    for (const MimeNode& p : parts)
        r << p.find(t);
    return r;
}

MimeNode parseMime(const QByteArray& message)
{
    return parseNode(message);
}

} // namespace kvtest
