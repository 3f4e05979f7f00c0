/*
 * Builds the statement as a list of text lines, leaving the printing to the caller. The figures
 * come from TDadosFrentista; fuel (F) and goods (P) are totalled while their lines are written,
 * and their sum is then set against the amount from LinhasInformadas.
 */
#include "forecourt/ExtratoFrentista.h"

#include "forecourt/DadosFrentista.h"
#include "forecourt/TextoFrentista.h"

#include <cmath>

using namespace kv::frentista;

QStringList TExtratoFrentista::Montar(int idCaixa, int idVendedor, const QDateTime& agora)
{
    const QString regua(40, u'-');
    TDadosFrentista dados(c_);
    const TDadosFrentista::Cadastro frentista = dados.Frentista(idVendedor);
    QStringList l;
    l << QString() << QStringLiteral("DATA: ") + agora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))
      << QStringLiteral("IMPRESSAO PARA SIMPLES CONFERENCIA") << QString()
      << QStringLiteral("FRENTISTA: ") + frentista.nome << QStringLiteral("COMBUSTIVEL          LITROS     TOTAL     ")
      << regua;
    double L = 0, F = 0;
    for (const TCombustivelFrentista& c : dados.Combustivel(idCaixa, idVendedor)) {
        l << LinhaProduto(c.produto, c.litros, c.valor);
        L += c.litros;
        F += c.valor;
    }
    l << regua;

    // Without fuel sold there is nothing to settle with the attendant: the
    // statement goes straight to the signature.
    if (std::llround(F * 100) > 0) {
        l << LinhaTotal(QStringLiteral("TOTAL"), L, F);
        double P = 0;
        const auto produtos = dados.Produtos(idCaixa, idVendedor);
        // Without goods the section is left out and P stays 0, so the difference rests on fuel
        // alone.
        if (!produtos.empty()) {
            l << QString() << QStringLiteral("PRODUTO            QTD        TOTAL     ") << regua;
            for (const TValorFrentista& p : produtos) {
                l << LinhaProduto(p.descricao, p.qtd, p.valor);
                P += p.valor;
            }
            l << regua << LinhaTotal(QStringLiteral("TOTAL PRODUTOS"), P);
        }

        l << QString() << QStringLiteral("[CAIXA FISICO]") << QStringLiteral("DESCRICAO                  TOTAL        ")
          << regua;
        // The second operand below is what the attendant answers for: fuel of 500 and goods of 80
        // give 580.
        const double I = LinhasInformadas(dados, idCaixa, idVendedor, false, l);
        LinhasDiferenca(I, F + P, l);
    }

    l << QString() << QString() << QStringLiteral("    --------------------------------")
      << QStringLiteral("    ") + frentista.nome;
    // A document holding only spaces gets no line.
    if (!frentista.cpf.trimmed().isEmpty())
        l << QStringLiteral("    CPF: ") + frentista.cpf;
    if (!frentista.rg.trimmed().isEmpty())
        l << QStringLiteral("    RG: ") + frentista.rg;
    l << QString() << QString();
    return l;
}
