#include "payment/RespostaPinTef.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>

namespace kv::pintef {

namespace {

QString texto(const QJsonValue& v)
{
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
    r.buffer = o.value(QStringLiteral("buffer")).toString();
    r.tipocampo = texto(o.value(QStringLiteral("tipocampo")));
    r.cmd = texto(o.value(QStringLiteral("cmd")));
    bool ok = false;
    const int c = texto(o.value(QStringLiteral("response"))).trimmed().toInt(&ok);
    if (!ok) {
        r.erro = QStringLiteral("Resposta sem código de retorno");
        return r;
    }
    r.codigo = c;
    return r;
}

QString ExtrairComprovante(const QByteArray& resposta, int tipocampo)
{
    QString t = QString::fromUtf8(resposta);
    t.remove(QStringLiteral("{\"buffer\":\""));
    t.remove(QStringLiteral("\",\"cmd\":0,\"tipocampo\":%1,\"response\":10000}").arg(tipocampo));
    t.replace(QStringLiteral("\\r\\n"), QStringLiteral("\r\n"));
    return t;
}

} // namespace kv::pintef
