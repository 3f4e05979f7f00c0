#pragma once
// MIME message tree of the mail sender: a header, a tree of parts and the
// encoder that turns them into the lines sent with DATA (CR LF line ends,
// base64 bodies, RFC 2047 words for non-ASCII header texts).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

enum class TMimeChar { ISO_8859_1, ISO_8859_2, ISO_8859_15, CP1250, CP1252, CP437, CP850, UTF_8, US_ASCII };

enum class TMessPriority { MP_unknown, MP_low, MP_normal, MP_high };

namespace kvmime {

// Name declared in charset parameters and encoded words ("UTF-8", "windows-1252").
QByteArray charsetName(TMimeChar c);
// Text to the bytes of a charset; characters it lacks become '?'.
QByteArray encodeText(const QString& text, TMimeChar c);
// A header text as it goes on the wire: as it is when plain ASCII, otherwise
// base64 encoded words in the charset, folded so no line gets too long.
QByteArray encodeHeaderText(const QString& text, TMimeChar c);
// An address entry ("Name" <a@b> or a@b) with only its name part encoded.
QByteArray encodeAddress(const QString& entry, TMimeChar c);
// One mailbox as the mail standards write it: the display name as a quoted
// string (its quotes and backslashes escaped) when plain ASCII, otherwise in
// encoded words, then the address in angle brackets; the bare address when
// there is no name. Whatever the name holds, it names one mailbox.
QByteArray mailbox(const QString& name, const QString& address, TMimeChar c);
// A new Message-ID value (without the angle brackets): unique left part,
// the domain of 'address' (or a local one) on the right.
QString newMessageId(const QString& address);
// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(const QByteArray& bytes);
// Content type for a file name's extension ("application/octet-stream" when unknown).
QString contentTypeForFile(const QString& fileName);

} // namespace kvmime

struct TMessHeader {
    QString From;
    QStringList ToList;
    QStringList CCList;
    QString Subject;
    QString Organization;
    QStringList CustomHeaders;  // whole "Name: value" lines
    QString ReplyTo;
    QString XMailer;
    QDateTime Date;             // invalid: the time of encoding
    QString MessageID;
    TMessPriority Priority = TMessPriority::MP_unknown;
    TMimeChar CharsetCode = TMimeChar::UTF_8;

    void Clear();
};

class TMimePart {
public:
    QString Primary = QStringLiteral("text");   // "text", "multipart", "application"...
    QString Secondary = QStringLiteral("plain");
    QString Description;
    QString Disposition;       // "inline", "attachment" or empty
    QString ContentID;
    QString FileName;          // without folders
    TMimeChar Charset = TMimeChar::UTF_8;
    bool DeclareCharset = true;
    QByteArray Content;        // bytes as they are to be delivered

    bool IsMultipart() const { return Primary.compare(QLatin1String("multipart"), Qt::CaseInsensitive) == 0; }
    TMimePart* AddSubPart();
    const std::vector<std::unique_ptr<TMimePart>>& SubParts() const { return FSubParts; }
    void Clear();

    // Header lines (with their CR LF), a blank line and the body.
    QByteArray Encode() const;
    QByteArray EncodeHeaders(QByteArray& boundary) const;

private:
    std::vector<std::unique_ptr<TMimePart>> FSubParts;
};

class TMimeMess {
public:
    TMimeMess();
    TMessHeader Header;
    TMimePart& MessagePart() { return *FMessagePart; }
    // The encoded message of the last EncodeMessage.
    const QByteArray& Lines() const { return FLines; }

    void Clear();
    void EncodeMessage();

private:
    std::unique_ptr<TMimePart> FMessagePart;
    QByteArray FLines;
};
