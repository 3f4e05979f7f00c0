#pragma once
// The tender arithmetic of the open sale, without a screen: the payment
// lines, the sums over them, the balance and the closing test.
#include <QString>

class TVenda;

class TPagamento {
public:
    explicit TPagamento(TVenda& venda) : venda_(venda) {}
    TVenda& Venda() { return venda_; }

    double FSaldo = 0; // still due
    double FTotal = 0; // sale total after the adjustment
    double FPago = 0;  // sum of the payment lines
    // "" until a customer button was used; then the customer's id ("0" none).
    QString xIDCliente;

    // Appends and posts one payment line. CodForma must be numeric text;
    // 1 to 6 are the payment kinds, any other number is cash.
    void EfetuaPagamento(const QString& CodForma, double pValor, double pDesconto, double pSaque, double pValorOK);
    static QString DescricaoForma(int codigo); // "" for a code that is not 1..6

    double SomaPagos() const;  // VALOR of the payment lines
    double SomaTroco() const;  // TROCO of the payment lines
    double SomaFormas() const; // VALOR of the saved payment forms

    // What the recomputation found.
    enum class Resultado {
        Aberto,        // something is still due
        Fechar,        // paid: the closing runs now
        ConfirmarTEF,  // the forms were already saved and the sale is paid
    };
    // Recomputes FSaldo, FTotal, FPago and applies the closing test; on
    // Fechar sets the sale's change (vTroco).
    Resultado Recalcular();

    // Cents rounded as the screens do: the value formatted with two decimals.
    static double Centavos(double v);
    // True when a tender may go without an identified customer.
    bool LimiteAtendido(bool naoFiscal, bool naoMil, double limite) const;
    static QString MensagemLimite(double limite);

private:
    TVenda& venda_;
};
