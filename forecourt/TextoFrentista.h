#pragma once
// The 40-column lines the attendant conference and the closing report's
// attendant blocks share: product and total lines, the money the attendant
// handed in or that customers paid in other tenders, and the difference.
#include <QString>
#include <QStringList>

class TDadosFrentista;

namespace kv::frentista {

QString Dinheiro(double v); // "###,###,##0.00"
// Name cut to 18, quantity and value right-aligned in 10.
QString LinhaProduto(const QString& nome, double qtd, double valor);
QString LinhaTotal(const QString& rotulo, double qtd, double valor);
// Without a quantity (ten blanks in its place).
QString LinhaTotal(const QString& rotulo, double valor);
// Label left-aligned in 26 (not cut), value right-aligned in 10.
QString LinhaInformada(const QString& rotulo, double valor);

// The attendant's cash movements and the account, cheque, card and wallet
// tenders of the attendant's coupons, one line each; returns their sum.
double LinhasInformadas(TDadosFrentista& dados, int idCaixa, int idVendedor, bool cartaoNoDia, QStringList& l);
// The rule, "TOTAL INFORMADO", "TOTAL CALCULADO" and the difference line.
void LinhasDiferenca(double informado, double calculado, QStringList& l);

} // namespace kv::frentista
