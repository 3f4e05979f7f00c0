/*
 * Builds the papers of a sale as lists of text lines: the non-fiscal coupon, the comanda, the
 * customer credit receipt and the wallet receipt. Each is appended to the caller's list with the
 * company header near its top; sending it to the printer is left to the caller. Items come from
 * the sale in memory, while the till number and product types are looked up as the lines are
 * built. The customer and operator fields are only read here, so they must be filled before a
 * paper that shows them is requested.
 */
#include "sale/ComprovantesVenda.h"

#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/PecasEstacao.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/DataSet.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/Database.h"
#include "printing/KvPosPrinter.h"
#include "sale/Venda.h"

#include <stdexcept>

// The four pieces taken from the station must be non-null, since they are dereferenced here.
TComprovantesVenda::TComprovantesVenda(TVenda& venda, const TPecasEstacao& pecas)
    : TComprovantesVenda(venda, *pecas.loja, *pecas.servicos, *pecas.valores, *pecas.contribuinte)
{
}

namespace {

// The full line width of the non-fiscal coupon; its item, total and payment fields are sized to
// add up to these 48 columns.
const QString kTraco48(48, u'-');
const QString kD46(46, u'-');
const QString kFormatoHora = QStringLiteral("dd/MM/yyyy hh:mm:ss");

// Callers pad and cut a column first and escape the finished line last, so widths are counted on
// the text itself and a cut cannot fall inside an escape sequence.
QString Esc(const QString& texto)
{
    return TKvPosPrinter::EscaparTexto(texto);
}

QString dir(const QString& v, int n, QChar c = u' ')
{
    return TExec::AjustaEsquerda(v, n, c);
}

QString esq(const QString& v, int n)
{
    return TExec::AjustaDireita(v, n, u' ');
}

// Pads but does not cut: 7 in 3 places gives "007", while 1234 in 3 places stays "1234".
QString zeros(int v, int n)
{
    return QString::number(v).rightJustified(n, u'0');
}

} // namespace

// The check comes before the first line is added, so a closed or empty company row throws with rel
// unchanged. Only row 0 is read.
void TComprovantesVenda::ImprimirCabecalho(QStringList& rel)
{
    if (!contribuinte_.active() || contribuinte_.isEmpty())
        throw std::runtime_error("Dados da empresa (CONTRIBUINTE) não estão abertos");
    auto f = [&](const char* campo) { return contribuinte_.value(0, QString::fromLatin1(campo)).toString(); };
    rel << Esc(f("NOMEFANTASIA")) << Esc(f("RAZAOSOCIAL"))
        << Esc(QStringLiteral("CNPJ: ") + f("CNPJ") + QStringLiteral("  IE:") + f("IE"))
        << Esc(f("ENDERECO") + QStringLiteral(", ") + f("NUMERO") + u' ' + f("COMPLEMENTO"))
        << Esc(f("BAIRRO") + u'-' + f("CIDADE") + u'-' + f("UF")) << Esc(QStringLiteral("FONE: ") + f("FONE1"));
}

void TComprovantesVenda::ImprimirCupomNaoFiscal(QStringList& rel, int cupom, const QString& obs)
{
    ImprimirCabecalho(rel);
    // Called before sqlHoraHoje is read below, so the coupon shows the time just obtained.
    servicos_.AtualizaDataHora();
    rel << kTraco48 << kTraco48;
    rel << QStringLiteral("DATA/HORA: ") + servicos_.sqlHoraHoje.toString(kFormatoHora) + QString(8, u' ') +
               dir(QStringLiteral("COO: "), 7) + dir(QString::number(cupom), 2);
    rel << QStringLiteral("                SEM VALOR FISCAL                ");
    rel << kTraco48 << kTraco48;
    rel << QStringLiteral("CODIGO            DESCRICAO                     ")
        << QStringLiteral("QTD               PRECO                    TOTAL") << kTraco48;

    const kv::DataSet& it = *venda_.cdsItem;
    double subtotal = 0, desconto = 0, total = 0;
    int itens = 0;
    for (int i = 0; i < it.recordCount(); ++i) {
        auto v = [&](const char* campo) { return it.value(i, QString::fromLatin1(campo)); };
        // Only an exact 'S' leaves a row out; a blank flag counts as live.
        if (v("CANCELADO").toString() == QLatin1String("S"))
            continue;
        const double qtd = v("QTD").toDouble(), valor = v("VALOR").toDouble(), liq = v("VALOR_LIQ").toDouble();
        // The description is cut to 41 characters because 6 for the code, 1 space and 41 make 48.
        // The quantity line does the same sum with 17, 15 and 14 plus two spaces.
        rel << Esc(dir(v("ID").toString(), 6, u'0') + u' ' + v("DESCRICAO").toString().left(41));
        const QString adic = v("DESCRICAO_ADIC").toString();
        if (!adic.isEmpty())
            rel << Esc(QStringLiteral("  ") + adic);
        rel << esq(kv::formatMoney(qtd), 17) + u' ' + esq(kv::formatMoney(valor), 15) + u' '
                   + dir(kv::formatMoney(liq), 14);
        // The total is summed from VALOR_LIQ rather than worked out from the other two. Two units
        // at 5,00 with 1,00 off add 10 to the subtotal, 1 to the discount and, from a VALOR_LIQ of
        // 9, 9 to the total.
        subtotal += qtd * valor;
        desconto += v("DESCONTO").toDouble() + v("DESCONTO_RAT").toDouble();
        total += liq;
        ++itens;
    }
    rel << kTraco48;
    // The label takes 9 columns and the amount 39, which again makes 48; the other total lines
    // keep the same split.
    rel << QStringLiteral("SUBTOTAL ") + dir(kv::formatMoney(subtotal), 39);
    rel << QStringLiteral("DESCONTO ") + dir(kv::formatMoney(desconto), 39);
    rel << QStringLiteral("TOTAL    ") + dir(kv::formatMoney(total), 39);
    rel << QString() << QStringLiteral("QTD ITENS") + dir(QString::number(itens), 39) << QString();
    rel << QStringLiteral("FORMA DE PAGAMENTO                         VALOR") << kTraco48;
    try {
        const kv::DataSet& fp = *venda_.cdsForma;
        for (int i = 0; i < fp.recordCount(); ++i)
            rel << Esc(esq(fp.value(i, QStringLiteral("DESCRICAO")).toString().left(24), 24) + u' '
                       + dir(kv::formatMoney(fp.value(i, QStringLiteral("VALOR")).toDouble()), 23));
    } catch (const std::exception&) {
        // A payment list that cannot be read ends the list; the receipt still prints.
    }
    rel << QString();
    if (venda_.vTroco > 0)
        rel << esq(QStringLiteral("TROCO"), 24) + u' ' + dir(kv::formatMoney(venda_.vTroco), 23);
    rel << kTraco48;
    if (!obs.isEmpty())
        rel << QStringLiteral("Obs:") + QString(34, u' ') << Esc(obs) << kTraco48 << kTraco48;
    rel << QString() << QString();
}

// Counts the coupons of this serial dated today, so numbering starts again each day and runs
// separately per station. Cancelled coupons count too. The current coupon is included once its row
// is stored: after 4 earlier ones it gets 5.
int TComprovantesVenda::NumeroComanda()
{
    servicos_.AtualizaDataHora();
    return loja_
        .scalar(QStringLiteral("select count(*) from CF_CUPOM where DATA_MOVIMENTO = :d and SERIAL = :s"),
                {{QStringLiteral("d"), servicos_.DataHoje()}, {QStringLiteral("s"), valores_.FSerie}})
        .toInt();
}

// The time comes from kv::clock(), not from the service time the non-fiscal coupon prints. The
// till number is looked up for FIDUsuario on every call.
QString TComprovantesVenda::linhaCaixa()
{
    return kv::clock().now().toString(kFormatoHora) + QStringLiteral(" CAIXA: ")
           + QString::number(servicos_.GetCaixaAbertoDia(FIDUsuario)) + u'-' + Esc(FNomeUsuario);
}

// An unknown product gives an empty string, which matches no type. Trimming removes the blanks a
// fixed-width column would leave, which would otherwise break the comparison with "8".
QString TComprovantesVenda::tipoProduto(const QVariant& id)
{
    return loja_.scalar(QStringLiteral("select TIPO from PRODUTOS where ID = :id"), {{QStringLiteral("id"), id}})
        .toString()
        .trimmed();
}

void TComprovantesVenda::ImprimirComanda(QStringList& rel, const QString& obs, int cupom)
{
    const kv::DataSet& it = *venda_.cdsItem;
    // The search stops at the first flagged item. With neither a flagged item nor a note, the
    // method returns before any query and adds nothing to rel.
    bool cozinha = false;
    for (int i = 0; i < it.recordCount() && !cozinha; ++i)
        cozinha = it.value(i, QStringLiteral("FLAG_COZINHA")).toString() == QLatin1String("S");
    if (!cozinha && obs.isEmpty())
        return;

    const int numero = NumeroComanda();
    // Lines are gathered apart and joined to rel only at the end, so an exception from the header
    // or from a query leaves the caller's list untouched.
    QStringList linhas;
    ImprimirCabecalho(linhas);
    linhas << kD46 << QStringLiteral("<n>C O M A N D A: ") + zeros(numero, 3) + QStringLiteral("</n>") << kD46;
    linhas << linhaCaixa() << QStringLiteral("COO   : ") + zeros(cupom, 6) << QString()
           << QStringLiteral("PRODUTO") + QString(39, u' ') << kD46;
    double total = 0;
    for (int i = 0; i < it.recordCount(); ++i) {
        auto v = [&](const char* campo) { return it.value(i, QString::fromLatin1(campo)); };
        const QString tipo = tipoProduto(v("ID"));
        const QString inicio = esq(v("ID").toString(), 8) + esq(v("DESCRICAO").toString().left(29), 29) + u' ';
        // The note picks the layout. With one, rows show their net value and are summed for the
        // total line; without one, rows show the quantity, and only those marked 'N' whose product
        // type is "8" are listed.
        if (!obs.isEmpty()) {
            linhas << Esc(inicio + dir(kv::formatMoney(v("VALOR_LIQ").toDouble()), 6));
            total += v("VALOR_LIQ").toDouble();
        } else if (v("CANCELADO").toString() == QLatin1String("N") && tipo == QLatin1String("8")) {
            linhas << Esc(inicio + dir(kv::formatMoney(v("QTD").toDouble()), 6));
        }
    }
    linhas << kD46;
    if (!obs.isEmpty())
        linhas << QStringLiteral("TOTAL LIQUIDO                  = ") + kv::formatMoney(total) << kD46 << Esc(obs);
    rel << linhas;
}

// `valor` is printed as given and is not compared with the items, so a sale only partly on credit
// can show 50,00 owed above items that add up to 80,00.
void TComprovantesVenda::ImprimirComprovanteCredito(QStringList& rel, double valor, const QString& identificacao,
                                                    int cupom)
{
    QStringList l;
    l << QStringLiteral("</fn></ce>");
    ImprimirCabecalho(l);
    l << kD46 << QStringLiteral("C O M P R O V A N T E") << QStringLiteral("CREDITO CLIENTE") << kD46
      << QStringLiteral("</fn></ae>");
    l << linhaCaixa();
    l << QStringLiteral("ID    : ") + Esc(identificacao);
    l << QStringLiteral("COO   : ") + zeros(cupom, 6) << QStringLiteral("ECF   : ") + Esc(valores_.FSerie);
    l << QStringLiteral("CPF   : ") + Esc(Cliente.CNPJ)
      << QStringLiteral("PLACA : ") + Esc(TExec::RemoveCaractesresEspeciais(Cliente.Placa))
      << QStringLiteral("KM    : ") + Esc(Cliente.Hodometro);
    l << QStringLiteral("Valor Devido : <n>") + kv::formatMoney(valor) + QStringLiteral("</n>");
    l << QStringLiteral("</fn></ce>") << kD46 << QString() << QStringLiteral("PRODUTO            BICO      QTD        TOTAL")
      << kD46;
    const kv::DataSet& it = *venda_.cdsItem;
    double bruto = 0, desconto = 0, acrescimo = 0, liquido = 0;
    for (int i = 0; i < it.recordCount(); ++i) {
        auto v = [&](const char* campo) { return it.value(i, QString::fromLatin1(campo)); };
        if (v("CANCELADO").toString() != QLatin1String("N"))
            continue;
        l << Esc(esq(v("DESCRICAO").toString().left(18), 18) + u' ' + esq(v("BICO").toString().left(4), 4) + u' '
                 + dir(kv::formatMoney(v("QTD").toDouble()), 10) + u' '
                 + dir(kv::formatMoney(v("VALOR_LIQ").toDouble()), 10));
        // The gross value is quantity times price, before discount and surcharge; the net value is
        // taken ready from VALOR_LIQ. Both the item's own and the apportioned (_RAT) amounts go
        // into the discount and surcharge sums.
        bruto += v("QTD").toDouble() * v("VALOR").toDouble();
        desconto += v("DESCONTO").toDouble() + v("DESCONTO_RAT").toDouble();
        acrescimo += v("ACRESCIMO").toDouble() + v("ACRESCIMO_RAT").toDouble();
        liquido += v("VALOR_LIQ").toDouble();
    }
    l << kD46;
    // Chooses between the breakdown and the net total alone. A gross of 10,00 with 1,00 discount
    // and 0,50 surcharge prints four lines ending in 9,50; with the flag off, only the 9,50
    // appears, labelled TOTAL.
    if (FDescontoVale) {
        l << QStringLiteral("TOTAL                          = ") + kv::formatMoney(bruto)
          << QStringLiteral("DESCONTO                       - ") + kv::formatMoney(desconto)
          << QStringLiteral("ACRESCIMO                      + ") + kv::formatMoney(acrescimo)
          << QStringLiteral("TOTAL LIQUIDO                  = ") + kv::formatMoney(liquido);
    } else {
        l << QStringLiteral("TOTAL                          = ") + kv::formatMoney(liquido);
    }
    l << QString() << QString()
      << QStringLiteral("Esta dívida estará sujeita à inscrição do nome  nos serviços de proteção ao crédito "
                        "(SPC/SERASA) após a data de vencimento.")
      << QString() << QStringLiteral("RECONHECO E PAGAREI A DIVIDA") << QStringLiteral("AQUI REPRESENTADA") << QString()
      << QString() << QString() << QString(31, u'-') << Esc(Cliente.Nome) << QString() << QString() << QString()
      << QString(48, u'-') << QString() << QString();
    rel << l;
}

// Makes one copy per call, so two copies take two calls. A `via` of 1 is the customer's copy and
// any other value is the shop's.
void TComprovantesVenda::ImprimirComprovanteCarteira(QStringList& rel, const QString& carteira, double valor, int via)
{
    QStringList l;
    l << QStringLiteral("</fn></ce>");
    ImprimirCabecalho(l);
    l << kD46 << QStringLiteral("C O M P R O V A N T E") << QStringLiteral("CARTEIRA DIGITAL");
    l << (via == 1 ? QStringLiteral("************* Via Cliente **************")
                   : QStringLiteral("************* Via Lojista **************"));
    l << kD46 << QStringLiteral("</fn></ae>") << linhaCaixa() << QString();
    // The wallet name is escaped because it is data, while the <n> tags stay outside Esc so that
    // they still reach the printer as formatting.
    l << QStringLiteral("Carteira: ") + Esc(carteira)
      << QStringLiteral("Valor: <n>") + kv::formatMoney(valor) + QStringLiteral("</n>") << QString() << kD46
      << QString() << QString();
    rel << l;
}
