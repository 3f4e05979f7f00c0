#pragma once
// What the order screens (lookup, order, quick touch sale, delivery) need of
// the station. The sale itself is the sale controller's: items are posted to
// its list, the tender screen receives it, and writes that belong to the
// closing go in through its closing hook.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class TControladorVenda;

struct TServicosPedido {
    TControladorVenda* Venda = nullptr;
    // The company header of receipts.
    std::function<void(QStringList&)> ImprimirCabecalho;
    // A conference slip on the receipt printer: 3 lines between receipts,
    // one copy with cut and logo, a full cut, then 5 lines again.
    std::function<void(const QStringList&)> ImprimirConferencia;
    // Shows the tender screen for the sale open on the controller (modal).
    std::function<void()> Receber;
    // The sale screen's cancel actions; true when they ran.
    std::function<bool()> CancelarItem;
    std::function<bool()> CancelarVenda;
    // The sale screen's menu ("Menu Fiscal").
    std::function<void()> Menu;
    // The customer search ("Pesquisa de Clientes"); true with the chosen
    // customer's code and name.
    std::function<bool(QString& id, QString& nome)> PesquisarCliente;
    bool IdentCliente = false;
    int LoginWidth = 0, LoginHeight = 0;
    QString CorBase, CorTexto;
};
