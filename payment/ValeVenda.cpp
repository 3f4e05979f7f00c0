#include "payment/ValeVenda.h"

#include "payment/Pagamento.h"

#include <algorithm>

TLimiteVale CalculaLimiteVale(double limite, double aberto, double pendente, double valor)
{
    TLimiteVale r;
    r.disponivel = TPagamento::Centavos(limite - aberto);
    r.restante = TPagamento::Centavos(limite - (valor + aberto + pendente));
    return r;
}

int ProximaParcela(const QStringList& numeros)
{
    int maior = 0;
    for (const QString& n : numeros) {
        bool ok = false;
        const int v = n.trimmed().toInt(&ok);
        if (ok)
            maior = std::max(maior, v);
    }
    return maior + 1;
}

double ValorCobradoVale(double valor, double saldo)
{
    return TPagamento::Centavos(valor) <= TPagamento::Centavos(saldo) ? valor : std::max(0.0, saldo);
}

std::optional<int> CodigoMunicipio(const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}
