/*
 * Keeps the payment lines of an open sale and decides whether it can close. EfetuaPagamento
 * appends a line to the sale's cdspagos, and Recalcular then sums those lines against the adjusted
 * total. The caller has to run Recalcular after a payment or discount, because FSaldo, FTotal and
 * FPago are stored results, and LimiteAtendido relies on FTotal.
 */
#include "sale/Pagamento.h"

#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/Venda.h"

#include <stdexcept>

namespace {

// Adds the field over the rows by index, without rounding; an empty dataset gives 0.
double soma(const kv::DataSet& ds, const char* campo)
{
    double t = 0;
    for (int i = 0; i < ds.recordCount(); ++i)
        t += ds.value(i, S(campo)).toDouble();
    return t;
}
} // namespace

QString TPagamento::DescricaoForma(int codigo)
{
    switch (codigo) {
    case 1: return S("DINHEIRO");
    case 2: return S("VALE");
    case 3: return S("CARTAO");
    case 4: return S("CHEQUE");
    case 5: return S("CARTEIRA DIGITAL");
    case 6: return S("NOTA TROCA");
    default: return {};
    }
}

void TPagamento::EfetuaPagamento(const QString& CodForma, double pValor, double pDesconto, double pSaque,
                                 double pValorOK)
{
    bool ok = false;
    const int codigo = CodForma.trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(QStringLiteral("'%1' não é um código de forma de pagamento válido").arg(CodForma).toStdString());
    QString indice = CodForma;
    QString descricao = DescricaoForma(codigo);
    // An unknown number is stored as cash: code "9" becomes INDICE "1" with "Dinheiro". Text that
    // is not a number has already thrown, before a row was added.
    if (descricao.isEmpty()) {
        indice = S("1");
        descricao = S("Dinheiro");
    }
    const kv::DataSet& cartoes = *venda_.cdsBandeiras;
    // The card type comes from the current row of cdsBandeiras, whatever the payment kind; 0 when
    // there is no current row.
    const int tipoCart = cartoes.isEmpty() || cartoes.recNo() < 0 ? 0 : cartoes.value(S("TIPO_CART")).toInt();
    kv::DataSet& pagos = *venda_.cdspagos;
    const int item = pagos.recordCount() + 1;
    pagos.append();
    try {
        pagos.setValue(S("INDICE"), indice);
        pagos.setValue(S("DESCRICAO"), descricao);
        pagos.setValue(S("ITEM"), item);
        pagos.setValue(S("VALOR"), pValorOK);
        pagos.setValue(S("DESCONTO"), pDesconto);
        pagos.setValue(S("SAQUE"), pSaque);
        // Change is what was handed over less what was applied: 50.00 given with 42.50 applied
        // stores 7.50.
        pagos.setValue(S("TROCO"), pValor - pValorOK);
        pagos.setValue(S("TIPO_CART"), tipoCart);
        pagos.post();
    } catch (...) {
        // Drops the half-filled row so that later sums do not count it, then passes the error on.
        if (pagos.editing())
            pagos.cancel();
        throw;
    }
}

double TPagamento::SomaPagos() const { return soma(*venda_.cdspagos, "VALOR"); }
double TPagamento::SomaTroco() const { return soma(*venda_.cdspagos, "TROCO"); }
double TPagamento::SomaFormas() const { return soma(*venda_.cdsForma, "VALOR"); }

double TPagamento::Centavos(double v) { return TVenda::Centavos(v); }

TPagamento::Resultado TPagamento::Recalcular()
{
    // A discount or surcharge just set (a price table's too) reaches the mirror.
    venda_.EspelharCabecalho();
    const double pagos = SomaPagos();
    // FDesconto is signed, a discount being negative: 100 with -10 and 90 paid gives a total of 90
    // and a balance of 0.
    FSaldo = venda_.FSubTotal + venda_.FDesconto - pagos;
    FTotal = venda_.FSubTotal + venda_.FDesconto;
    FPago = pagos;
    if (SomaFormas() <= 0) {
        // Rounding to cents keeps a floating-point remainder such as 0.0000001 from holding a paid
        // sale open. Overpayment closes it too.
        if (Centavos(venda_.FSubTotal + venda_.FDesconto - pagos) <= 0) {
            venda_.vTroco = SomaTroco();
            return Resultado::Fechar;
        }
        return Resultado::Aberto;
    }
    // What is due counts the sale's adjustment here too: with a discount the
    // payments never reach the bare item total.
    return Centavos(venda_.FSubTotal + venda_.FDesconto - venda_.FTotalPago) <= 0 ? Resultado::ConfirmarTEF
                                                                                   : Resultado::Aberto;
}

bool TPagamento::LimiteAtendido(bool naoFiscal, bool naoMil, double limite) const
{
    // The limit itself already needs a customer: with 900 and a total of 900 the last test is
    // false. An id of "0" is not empty, so it passes.
    return naoFiscal || naoMil || !xIDCliente.isEmpty() || limite > FTotal;
}

QString TPagamento::MensagemLimite(double limite)
{
    return S("Venda Igual ou Maior que R$ ") + kv::formatMoney(limite) +
           S(" Reais, Por Favor Informe um Cliente ou Consumidor!");
}
