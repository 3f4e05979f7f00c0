#pragma once
// Golden-file comparison for printed texts and reports.
#include <QString>

namespace kvtest {

// Expects `obtido` to equal the file at `caminho`. With KV_ATUALIZAR_GOLDEN=1
// in the environment the file is rewritten from `obtido` instead.
void compararGolden(const QString& obtido, const QString& caminho);

} // namespace kvtest
