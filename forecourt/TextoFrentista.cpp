/*
 * Formats the fixed-width text of an attendant's settlement and adds up the amounts it lists.
 * Lines with two number columns measure 18 + 1 + 10 + 1 + 10 = 40 characters, and lines with a
 * single amount 26 + 1 + 10 = 37. The functions that take a list append to it without clearing it,
 * so the caller decides the order of the blocks.
 */
#include "forecourt/TextoFrentista.h"

#include "core/uFuncoes.h"
#include "forecourt/DadosFrentista.h"
#include "platform/BrNumbers.h"

#include <cmath>

namespace kv::frentista {

namespace {
QString esq(const QString& t, int n) { return TExec::AjustaDireita(t, n, u' '); }
QString dir(const QString& t, int n) { return TExec::AjustaEsquerda(t, n, u' '); }
} // namespace

QString Dinheiro(double v)
{
    return kv::formatMoney(v);
}

QString LinhaProduto(const QString& nome, double qtd, double valor)
{
    // The quantity goes through the money format too, so it prints with two decimals.
    return LinhaTotal(nome.left(18), qtd, valor);
}

QString LinhaTotal(const QString& rotulo, double qtd, double valor)
{
    return esq(rotulo, 18) + u' ' + dir(Dinheiro(qtd), 10) + u' ' + dir(Dinheiro(valor), 10);
}

QString LinhaTotal(const QString& rotulo, double valor)
{
    return esq(rotulo, 18) + u' ' + dir(QString(), 10) + u' ' + dir(Dinheiro(valor), 10);
}

QString LinhaInformada(const QString& rotulo, double valor) { return esq(rotulo, 26) + u' ' + dir(Dinheiro(valor), 10); }

double LinhasInformadas(TDadosFrentista& dados, int idCaixa, int idVendedor, bool cartaoNoDia, QStringList& l)
{
    double soma = 0;
    for (const TValorFrentista& d : dados.Despesas(idCaixa, idVendedor)) {
        l << LinhaInformada(d.descricao, d.valor);
        soma += d.valor;
    }
    // The braces run all four queries, in this order, before the first of these lines is appended.
    for (const auto& grupo : {dados.Prazo(idCaixa, idVendedor), dados.Cheques(idCaixa, idVendedor),
                              dados.Cartoes(idCaixa, idVendedor, cartaoNoDia), dados.Carteiras(idCaixa, idVendedor)})
        for (const TValorFrentista& t : grupo) {
            // LinhaInformada does not cut its label, so the cut here keeps a long description from
            // pushing the value out of its column.
            l << LinhaInformada(t.descricao.left(26), t.valor);
            soma += t.valor;
        }
    return soma;
}

void LinhasDiferenca(double informado, double calculado, QStringList& l)
{
    l << QString(40, u'-') << LinhaInformada(QStringLiteral("TOTAL INFORMADO"), informado)
      << LinhaInformada(QStringLiteral("TOTAL CALCULADO"), calculado);
    // Positive means money is missing: 95 handed in against 100 calculated gives 5, or 500 cents,
    // and prints FALTA. A difference of 0.004 rounds to 0 cents and prints as zero.
    const double dif = calculado - informado;
    // Compared in cents: sums of floating-point money rarely meet exactly.
    const long long centavos = std::llround(dif * 100);
    if (centavos > 0)
        l << LinhaInformada(QStringLiteral("=DIFERENCA FALTA"), dif);
    else if (centavos < 0)
        l << LinhaInformada(QStringLiteral("=DIFERENCA SOBRA"), -dif);
    else
        l << LinhaInformada(QStringLiteral("=DIFERENCA"), 0);
}

} // namespace kv::frentista
