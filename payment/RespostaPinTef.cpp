/*
 * Reads replies of the card-terminal service without throwing. LerResposta reports an unreadable
 * reply through erro, while ExtrairComprovante reports it with an empty text. Both pass members
 * through texto, so a number and its quoted form are treated alike.
 */
#include "payment/RespostaPinTef.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace kv::pintef {

namespace {

QString texto(const QJsonValue& v)
{
    // toString would give an empty text for a JSON number; this way 121 and "121" both read as
    // "121".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace

TRespostaPinTef LerResposta(const QByteArray& corpo)
{
    TRespostaPinTef r;
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(corpo, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject()) {
        r.erro = QStringLiteral("Resposta inválida do serviço");
        return r;
    }
    const QJsonObject o = doc.object();
    // Filled before the code is checked, so the prompt's members are available even when erro is
    // set.
    r.buffer = o.value(QStringLiteral("buffer")).toString();
    r.tipocampo = texto(o.value(QStringLiteral("tipocampo")));
    r.cmd = texto(o.value(QStringLiteral("cmd")));
    bool ok = false;
    const int c = texto(o.value(QStringLiteral("response"))).trimmed().toInt(&ok);
    // codigo stays -1 here; since a reply could itself carry -1, erro is what tells the two apart.
    if (!ok) {
        r.erro = QStringLiteral("Resposta sem código de retorno");
        return r;
    }
    r.codigo = c;
    return r;
}

QString ExtrairComprovante(const QByteArray& resposta, int tipocampo)
{
    // The receipt is the "buffer" member of a reply of its own kind; a reply
    // that is not such an object yields no receipt.
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(resposta, &pe);
    if (pe.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    const QJsonObject o = doc.object();
    // A reply of another kind may also have a "buffer", so the kind is compared before that text
    // is taken as a receipt.
    if (texto(o.value(QStringLiteral("tipocampo"))) != QString::number(tipocampo))
        return {};
    return o.value(QStringLiteral("buffer")).toString();
}

} // namespace kv::pintef
