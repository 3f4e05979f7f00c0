#pragma once
// The sales-by-period report: every receipt of a period, grouped by price
// table (wholesale, retail), written to Rel.txt in the station folder and
// opened with the desktop's viewer for text files.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/PecasEstacao.h"
struct TVendaPeriodo;

class TRelatorioDetalhado {
public:
    explicit TRelatorioDetalhado(const TPecasEstacao& pecas);

    // Opens a file with the desktop's default program (never a shell).
    std::function<void(const QString& arquivo)> AbrirArquivo;
    // The folder of Rel.txt.
    QString Pasta;

    // Asks the dates, writes Rel.txt and opens it.
    void btnRelDetClick();

    static QStringList Montar(const QString& empresa, const QString& inicio, const QString& fim,
                              const std::vector<TVendaPeriodo>& vendas);

private:
    TPecasEstacao pecas_;
};
