#pragma once
// The life cycle of a fueling over BICOSABAST and its lasting copy
// BICOSABASTHIST: pending, selected by one station, in a sale, calibrated,
// gone. Every change by ID is made to both tables in one transaction, except
// the selection flag, which lives in BICOSABAST alone.
//
// A station claims a fueling with one conditional update, so when two
// stations tick the same fueling at once exactly one of them gets it. The
// claims won through this object are remembered, so a station sharing its
// address with another one (TERMINAL is the address) still lists only its
// own.
#include <QDate>
#include <QSet>
#include <QString>
#include <vector>

namespace kv::db { class Connection; }

class TAbastecimentos {
public:
    enum class Estado { Pendente, Selecionado, EmVenda, Afericao, Inexistente };

    // terminal: this station's address (TPecasEstacao::Terminal).
    TAbastecimentos(kv::db::Connection& loja, const QString& terminal) : loja_(loja), terminal_(terminal) {}

    const QString& Terminal() const { return terminal_; }
    Estado EstadoDe(int id);

    // Claims a pending fueling for this station; false when another station
    // got it first or it is no longer pending.
    bool Selecionar(int id);
    // Gives back one claim of this station (TERMINAL stays as it was).
    void Desmarcar(int id);
    // Gives back every claim of this station, TERMINAL cleared.
    void DesmarcarTodos();
    // The forecourt screen's closing: every selection of every station.
    void LiberarSelecoes();
    // IDs this station holds selected, oldest first.
    std::vector<int> Selecionados();

    // Taken by a sale: CUPOM = the ID as text, with the item's values and
    // the till, in both tables.
    void Vender(int id, double desconto, double acrescimo, double liquido, int idCaixa);
    // Taken by a calibration: CUPOM "F", in both tables.
    void Aferir(int id, int idCaixa);
    // Back to pending after an undo: no coupon, no discount or surcharge,
    // net value = amount due, unit price = delivered price; both tables.
    // Returns the rows changed in BICOSABAST.
    int Liberar(int id);

    // The periodic clean-up, one transaction: fuelings without value leave
    // both tables, and taken fuelings older than two days before the working
    // date leave BICOSABAST (the history keeps them). Returns the rows
    // deleted from BICOSABAST.
    int Limpar(const QDate& dataTrabalho);

private:
    kv::db::Connection& loja_;
    QString terminal_;
    QSet<int> meus_;
};
