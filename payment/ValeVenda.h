#pragma once
// Rules of the charge to a customer's account: the credit limit with the open
// balance and the charges pending in this sale, the next instalment number,
// the amount a charge may take, and the city code of the identification.
#include <QString>
#include <QStringList>
#include <optional>

struct TLimiteVale {
    double disponivel = 0; // limit − open, to show
    double restante = 0;   // limit − (charge + open + pending)
    bool excede() const { return restante < 0; }
};

TLimiteVale CalculaLimiteVale(double limite, double aberto, double pendente, double valor);

// The next instalment after the stored numbers, compared as numbers (text
// that is not a number is left out).
int ProximaParcela(const QStringList& numeros);

// A charge is never larger than what is due: the customer's account must not
// turn into cash change.
double ValorCobradoVale(double valor, double saldo);

// City code of the identification dialog: blank is 0, text that is not a
// number is refused (nothing).
std::optional<int> CodigoMunicipio(const QString& texto);
