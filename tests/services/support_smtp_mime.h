#pragma once
// Reads back a message the SMTP stand-in received: headers (unfolded, RFC 2047
// words decoded), parameters (RFC 2231 values decoded) and the tree of parts
// with their bodies decoded from base64 or quoted-printable. Independent of
// the sender's own encoder, so tests see what a mail reader would.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace kvtest {

struct MimeNode {
    QList<QPair<QByteArray, QByteArray>> rawHeaders;  // names lower-case, values unfolded
    QByteArray type;                     // "multipart/mixed", lower-case
    QMap<QByteArray, QString> params;    // of Content-Type and Content-Disposition
    QByteArray disposition;              // "inline", "attachment" or empty
    QByteArray body;                     // decoded
    QList<MimeNode> parts;

    bool has(const QByteArray& name) const;
    QString header(const QByteArray& name) const;       // decoded text
    QByteArray rawHeader(const QByteArray& name) const;
    QString fileName() const;
    // Parts (this one included) of a type, depth first.
    QList<const MimeNode*> find(const QByteArray& type) const;
};

MimeNode parseMime(const QByteArray& message);
QString decodeEncodedWords(const QByteArray& value);

} // namespace kvtest
