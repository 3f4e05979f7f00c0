#pragma once
// Reading the card-terminal service's replies: a JSON object with the
// result code and the text, kind and command of the prompt, and the frame
// around a receipt copy. Needs nothing but QtCore.
#include <QByteArray>
#include <QString>

namespace kv::pintef {

struct TRespostaPinTef {
    int codigo = -1; // "response"; -1 when the reply could not be read
    QString buffer, tipocampo, cmd;
    QString erro; // why the reply could not be read; empty when it could
};

TRespostaPinTef LerResposta(const QByteArray& corpo);
// Text of a receipt reply of kind 121 or 122 (its "buffer" member, JSON
// escapes decoded); empty when the reply is not a receipt of that kind.
QString ExtrairComprovante(const QByteArray& resposta, int tipocampo);

} // namespace kv::pintef
