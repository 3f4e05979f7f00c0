#pragma once
// Cancelling an item or the whole sale in progress. Items live in memory
// until the sale is paid, so cancelling writes only the fuelings: a
// fueling whose item is cancelled goes back to the forecourt's pending list,
// in both fuelings tables, in one transaction.
//
// The fueling number of an item comes from the sale's mirror file, which
// lives on the station's disk; it is read as a number and a fueling is
// released only while it is marked as taken by a sale and no live item of
// another coupon carries it.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kv::db { class Connection; }

class TVenda;

class TCancelamentoVenda {
public:
    // serial: the station's serial (coupons are keyed by number and serial).
    TCancelamentoVenda(TVenda& venda, kv::db::Connection& loja, const QString& serial)
        : venda_(venda), loja_(loja), serial_(serial)
    {
    }

    // Warnings for the operator (a fueling that could not be released).
    std::function<void(const QString&)> OnAviso;

    enum class ResultadoItem { Cancelado, JaCancelado, SemItem };
    // Cancels the current item row: marks it cancelled and releases its
    // fueling. When the store refuses, the row is left as it was and the
    // error goes on to the caller.
    ResultadoItem CancelarItem();

    // Releases the fuelings of the item rows (cancelled ones included) that
    // were not written as items of the coupon FCupom; one transaction.
    // The caller clears the sale afterwards.
    void LiberarAbastecimentos();
    // The sale given up: its fuelings released as above and, when no closing
    // recorded it, the coupon row its first item opened marked cancelled, in
    // one transaction. The caller clears the sale afterwards.
    void Desistir();

    // "Cartão R$ 10,00", "Pix R$ 5,00"...: payments of the sale taken through
    // a card or wallet/Pix that a cancellation does not undo.
    QStringList PagamentosEletronicos() const;

    // The fueling number of an item's SEQ_ABAST; nullopt when it is empty
    // or not a plain positive number.
    static std::optional<int> IdAbastecimento(const QString& seqAbast);

    // Undoing a closed coupon (its NFC-e cancelled): releases fueling `id`
    // in both fuelings tables, inside the caller's transaction. A fueling
    // that a live item of another coupon carries stays taken. Rows changed.
    static int LiberarAbastecimentoDoCupom(kv::db::Connection& loja, int id, int coo, const QString& serial);

private:
    void liberarAbastecimentos();
    // Releases one fueling inside the caller's transaction.
    void Liberar(const QString& seqAbast);

    TVenda& venda_;
    kv::db::Connection& loja_;
    QString serial_;
};
