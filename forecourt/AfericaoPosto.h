#pragma once
// Pump calibration: the selected fuelings leave the sale (CUPOM "F" in both
// fueling tables, bound to the operator's till), each leaves a LOG row, and
// one receipt with a block per fueling is built for the person responsible.
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/PecasEstacao.h"
class TAbastecimentos;

class TAfericaoPosto {
public:
    TAfericaoPosto(const TPecasEstacao& pecas, int idUsuario, const QString& nomeUsuario);

    // The pending fuelings this station holds selected: the claims won by the
    // forecourt's own TAbastecimentos when given, else the rows marked with
    // this station's address. Never another station's.
    static std::vector<int> Selecionados(const TPecasEstacao& pecas, TAbastecimentos* abastecimentos);

    // Calibrates the fuelings and returns the whole receipt text, starting
    // with 'cabecalho' (the receipt header).
    QStringList Aferir(const std::vector<int>& ids, const QStringList& cabecalho, TAbastecimentos& abastecimentos);

    // The block of one fueling: product, litres, nozzle, the totalizer line
    // and an empty line.
    static QStringList Bloco(int idProduto, const QString& descricao, const QString& nrBico, double litros,
                             double encerranteAnterior, double encerrante);
    static QString TextoLog(const QString& nrBico, double totalPagar);

private:
    TPecasEstacao pecas_;
    int idUsuario_;
    QString nomeUsuario_;
};
