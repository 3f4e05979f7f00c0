/*
 * Turns coupon data into lists of receipt lines and into the nozzle text, without printing or
 * reading the store itself. The credit and wallet receipts open with the caller's company header,
 * then add fixed labels and values from the till data; the card receipt only wraps a text it is
 * given. Layout tags are written bare while free text goes through E, so the code that prints
 * these lists must not escape them again.
 */
#include "backoffice/ReimpressaoNFCe.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "printing/KvPosPrinter.h"

namespace {

const QString kD46(46, u'-');
// Tags must stay out of E, since escaping would make them print as plain text.
const QString kCentro = QStringLiteral("</fn></ce>");
const QString kEsquerda = QStringLiteral("</fn></ae>");

QString E(const QString& t)
{
    return TKvPosPrinter::EscaparTexto(t);
}

// A totalizer or quantity as the tax authority's text wants it: three
// decimals, no grouping mark, zeros in front up to ten characters.
QString numeroEncerrante(double v)
{
    // 1234.5 is 8 characters long once its grouping mark is gone, so it gets two zeros in front. A
    // number already longer than ten characters is kept whole, not cut.
    return kv::formatFloat(QStringLiteral("###,###,###0.000"), v).remove(u'.').rightJustified(10, u'0');
}

QString linhaCaixa(const TDadosComprovanteNFCe& d)
{
    return d.DataHora.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) + QStringLiteral(" CAIXA: ") +
           QString::number(d.IdCaixa) + u'-' + E(d.NomeUsuario);
}

void cabecalho(const TDadosComprovanteNFCe& d, QStringList& l)
{
    // Calling an unset std::function throws, so a receipt without a company header depends on this
    // test. The lines are added as they come and must arrive already escaped.
    if (d.Cabecalho)
        d.Cabecalho(l);
}

} // namespace

QString MontarInfoEncerrantes(const kv::DataSet& itens)
{
    QString texto;
    int linhas = 0;
    // The limit counts lines written, not items read, so skipped items do not use up the four
    // places.
    for (int i = 0; i < itens.recordCount() && linhas < 4; ++i) {
        const auto v = [&](const char* c) { return itens.value(i, QString::fromLatin1(c)); };
        // Only N, after trimming, passes: an empty or null CANCELADO drops the item just as a
        // cancelled one.
        if (v("CANCELADO").toString().trimmed() != QLatin1String("N") || v("SEQ_ABAST").toString().isEmpty())
            continue;
        // The break goes before each line except the first, so the text never ends with one.
        if (!texto.isEmpty())
            texto += QStringLiteral("\r\n");
        // mid(1, 2) drops the first character of BICO and keeps the next two: 104 gives 04, but 12
        // gives only 2.
        texto += QStringLiteral("#CF:B") + v("BICO").toString().mid(1, 2) + QStringLiteral(" EI") +
                 numeroEncerrante(v("EI").toDouble()) + QStringLiteral(" EF") + numeroEncerrante(v("EF").toDouble()) +
                 QStringLiteral(" V") + numeroEncerrante(v("QTD").toDouble());
        ++linhas;
    }
    return texto;
}

// Valor Devido prints valor as the caller gave it, while the totals below are summed from the
// items, so the two need not be equal.
QStringList ComprovanteCreditoNFCe(const TDadosComprovanteNFCe& d, double valor, const QString& identificacao,
                                   const kv::DataSet& itens)
{
    QStringList l{kCentro};
    cabecalho(d, l);
    l << kD46 << QString() << QStringLiteral("<n>REIMPRESSÃO</n>") << QString() << kD46
      << QStringLiteral("C O M P R O V A N T E") << QStringLiteral("CREDITO CLIENTE") << kD46 << kEsquerda
      << linhaCaixa(d) << QStringLiteral("ID    : ") + E(identificacao)
      << QStringLiteral("COO   : ") + QString::number(d.Coo).rightJustified(6, u'0')
      << QStringLiteral("ECF   : ") + E(d.Serial) << QStringLiteral("CPF   : ") + E(d.CpfCnpj)
      << QStringLiteral("PLACA : ") + E(d.Placa) << QStringLiteral("KM    : ") + E(d.Hodometro)
      << QStringLiteral("Valor Devido : <n>") + kv::formatMoney(valor) + QStringLiteral("</n>") << kCentro << kD46
      << QString() << QStringLiteral("PRODUTO            BICO      QTD        TOTAL") << kD46;
    double bruto = 0, desconto = 0, acrescimo = 0, liquido = 0;
    for (int i = 0; i < itens.recordCount(); ++i) {
        const auto v = [&](const char* c) { return itens.value(i, QString::fromLatin1(c)); };
        if (v("CANCELADO").toString().trimmed() != QLatin1String("N"))
            continue;
        // The columns take 18 + 1 + 4 + 1 + 10 + 1 + 10 = 45 characters, one less than the ruler.
        // Padding is done before escaping, so characters added by the escape do not shift the
        // columns.
        l << E(TExec::AjustaDireita(v("DESCRICAO").toString().left(18), 18, u' ') + u' '
               + TExec::AjustaDireita(v("BICO").toString().left(4), 4, u' ') + u' '
               + TExec::AjustaEsquerda(kv::formatMoney(v("QTD").toDouble()), 10, u' ') + u' '
               + TExec::AjustaEsquerda(kv::formatMoney(v("VALOR_LIQ").toDouble()), 10, u' '));
        bruto += v("VALOR").toDouble() * v("QTD").toDouble();
        desconto += v("DESCONTO").toDouble() + v("DESCONTO_RAT").toDouble();
        acrescimo += v("ACRESCIMO").toDouble() + v("ACRESCIMO_RAT").toDouble();
        // The net total adds up the stored VALOR_LIQ; it is not worked out from bruto, desconto
        // and acrescimo.
        liquido += v("VALOR_LIQ").toDouble();
    }
    l << kD46;
    // Without DescontoVale the single TOTAL is the net value, not the gross one.
    if (d.DescontoVale)
        l << QStringLiteral("TOTAL                          = ") + kv::formatMoney(bruto)
          << QStringLiteral("DESCONTO                       - ") + kv::formatMoney(desconto)
          << QStringLiteral("ACRESCIMO                      + ") + kv::formatMoney(acrescimo)
          << QStringLiteral("TOTAL LIQUIDO                  = ") + kv::formatMoney(liquido);
    else
        l << QStringLiteral("TOTAL                          = ") + kv::formatMoney(liquido);
    // The debt notice is one list entry wider than the ruler; it is not wrapped here.
    l << QString() << QString()
      << QStringLiteral("Esta dívida estará sujeita à inscrição do nome  nos serviços de proteção ao crédito "
                        "(SPC/SERASA) após a data de vencimento.")
      << QString() << QStringLiteral("RECONHECO E PAGAREI A DIVIDA") << QStringLiteral("AQUI REPRESENTADA") << QString()
      << QString() << QString() << QString(31, u'-') << E(d.Nome) << QString() << QString() << QString()
      << QString(48, u'-') << QString() << QString();
    return l;
}

// Builds a single copy, so printing both takes two calls with a different via.
QStringList ComprovanteCarteiraNFCe(const TDadosComprovanteNFCe& d, const QString& carteira, double valor, int via)
{
    QStringList l{kCentro};
    cabecalho(d, l);
    l << kD46 << QStringLiteral("<n>REIMPRESSÃO</n>") << kD46 << QStringLiteral("C O M P R O V A N T E")
      << QStringLiteral("CARTEIRA DIGITAL")
      << (via == 1 ? QStringLiteral("************* Via Cliente **************")
                   : QStringLiteral("************* Via Lojista **************"))
      << kD46 << kEsquerda << linhaCaixa(d) << QString() << QStringLiteral("Carteira: ") + E(carteira)
      << QStringLiteral("Valor: <n>") + kv::formatMoney(valor) + QStringLiteral("</n>") << QString() << kD46
      << QString() << QString();
    return l;
}

QStringList ComprovanteCartaoNFCe(int via, const QString& texto)
{
    // The text stays one list entry even if it holds line breaks, and no company header or layout
    // tag is added around it.
    return {QString(), QStringLiteral("************* REIMPRESSÃO **************"),
            via == 1 ? QStringLiteral("************* Via Cliente **************")
                     : QStringLiteral("************* Via Lojista **************"),
            QString(), E(texto), QString()};
}
