#pragma once
// Database-driver and transport failures as the operator reads them: a
// Portuguese description first, the technical text only as detail.
#include <QString>

namespace kv {

// What went wrong, in the operator's words ("a loja está somente para
// leitura", "o servidor não respondeu"...), from the driver's or the
// transport's own text. A text already in Portuguese comes back as it is.
QString descricaoErro(const QString& tecnico);

// The description and, on the next line, "Detalhe: " and the technical text
// (left out when it adds nothing).
QString textoErroOperador(const QString& tecnico);

} // namespace kv
