/*
 * Turns the receipts of a date range into a fixed-width text report, saves it and opens it. The
 * click handler collects and checks two dates, loads the rows and passes them to Montar, which
 * touches neither disk nor database and only returns lines. Montar breaks groups by comparing
 * neighbouring rows, so it relies on receipts of one price table arriving together.
 */
#include "backoffice/RelatorioDetalhado.h"

#include "backoffice/DadosFechamento.h"
#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <stdexcept>

namespace {

QString pad(const QString& t, int n)
{
    return TExec::AjustaDireita(t, n, u' ');
}

const QString kTracos(119, u'-');

// One instance sums the current group and another the whole report. colunas uses the same widths
// as the receipt rows (9, 9, 10 and 11), so totals stand under their columns.
struct Somas {
    double bruto = 0, desconto = 0, acrescimo = 0, liquido = 0;
    void add(const TVendaPeriodo& v)
    {
        bruto += v.bruto;
        desconto += v.desconto;
        acrescimo += v.acrescimo;
        liquido += v.liquido;
    }
    QString colunas() const
    {
        return pad(kv::formatMoney(bruto), 9) + u' ' + pad(kv::formatMoney(desconto), 9) + u' '
               + pad(kv::formatMoney(acrescimo), 10) + u' ' + pad(kv::formatMoney(liquido), 11);
    }
};

// Text that is not a real date, such as 31/02/2024, yields an invalid QDate, which the click
// handler tests for.
QDate lerData(const QString& t)
{
    return QDate::fromString(t.trimmed(), S("dd/MM/yyyy"));
}

} // namespace

TRelatorioDetalhado::TRelatorioDetalhado(const TPecasEstacao& pecas)
    : AbrirArquivo([](const QString& arquivo) { QDesktopServices::openUrl(QUrl::fromLocalFile(arquivo)); })
    , Pasta(kv::stationFolder())
    , pecas_(pecas)
{
}

// Types A, A, B give heading A, two rows, total A, heading B, one row, total B. An empty list
// still gives one heading without a type and a zero grand total.
QStringList TRelatorioDetalhado::Montar(const QString& empresa, const QString& inicio, const QString& fim,
                                        const std::vector<TVendaPeriodo>& vendas)
{
    QStringList l;
    l << empresa;
    l << S("RELATÓRIO DE VENDAS POR PERÍODO de ") + inicio + S(" até ") + fim;
    l << QString() << QString();
    const auto cabecalho = [&](const QString& tipo) {
        l << S("TABELA DE PREÇO: ") + tipo;
        l << S("SEQ.   DATA             NOME                                     VL. BRUTO $DESCONTO $ACRESCIMO "
               "VL. LIQUIDO FORMA PAGTO");
        l << kTracos;
    };
    // The label takes 65 columns because a row spends 6+1+16+1+40+1 before its first amount.
    const auto totalGrupo = [&](const Somas& s) { l << kTracos << pad(S("TOTAIS"), 65) + s.colunas(); };

    // Starting from the first row's type keeps the loop from closing a group before anything was
    // listed.
    QString grupo = vendas.empty() ? QString() : vendas.front().tipo;
    cabecalho(grupo);
    Somas doGrupo, geral;
    for (const TVendaPeriodo& v : vendas) {
        // The old total must be printed before the sums are cleared for the new group.
        if (v.tipo != grupo) {
            totalGrupo(doGrupo);
            l << QString();
            cabecalho(v.tipo);
            grupo = v.tipo;
            doGrupo = Somas();
        }
        // Receipt 123 prints as 000123. The name is cut to 40 characters so a long one cannot push
        // the amounts out of line.
        l << QString::number(v.coo).rightJustified(6, u'0') + u' ' + v.dataHora.toString(S("dd/MM/yyyy hh:mm")) + u' '
                 + pad(v.nome.left(40), 40) + u' ' + pad(kv::formatMoney(v.bruto), 9) + u' '
                 + pad(kv::formatMoney(v.desconto), 9) + u' ' + pad(kv::formatMoney(v.acrescimo), 10) + u' '
                 + pad(kv::formatMoney(v.liquido), 11) + u' ' + pad(v.forma, 15);
        doGrupo.add(v);
        geral.add(v);
    }
    // The last group shows its total whatever its net value (a group of
    // cancelled receipts nets 0 and still had receipts listed).
    if (!vendas.empty())
        totalGrupo(doGrupo);
    l << QString() << kTracos << pad(S("**TOTAIS VAREJO+ATACADO***"), 65) + geral.colunas();
    return l;
}

void TRelatorioDetalhado::btnRelDetClick()
{
    const QString hoje = kv::clock().now().date().toString(S("dd/MM/yyyy"));
    QString inicio = hoje, fim = hoje;
    if (!TExec::InputQueryEspecial(S("Informe a Data inicial"), S("Informe a Data Inicial"), inicio))
        return;
    if (!TExec::InputQueryEspecial(S("*Informe a Data Final"), S("Informe a *Data Final"), fim))
        return;
    // The parsed dates drive the query, while the text as typed goes into the report title.
    const QDate d1 = lerData(inicio), d2 = lerData(fim);
    if (!d1.isValid() || !d2.isValid()) {
        TExec::ShowMess(S("Data inválida."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }
    if (d1 > d2) {
        TExec::ShowMess(S("Data Inicial menor que Data Final."), S("Aviso"), {S("OK")}, TExec::MessAviso);
        return;
    }

    const auto vendas = TDadosVendasPeriodo(*pecas_.loja).Vendas(d1, d2);
    QString empresa;
    if (pecas_.contribuinte->active() && !pecas_.contribuinte->isEmpty())
        empresa = pecas_.contribuinte->value(0, S("RAZAOSOCIAL")).toString();
    const QStringList linhas = Montar(empresa, inicio, fim, vendas);

    const QString arquivo = QDir(Pasta).filePath(S("Rel.txt"));
    QString erro;
    // A failed write throws here, so an older Rel.txt is not opened as if it were the new report.
    if (!kv::writeFileAtomic(arquivo, (linhas.join(S("\r\n")) + S("\r\n")).toUtf8(), &erro))
        throw std::runtime_error(("Erro ao gravar " + arquivo + ": " + erro).toStdString());
    if (AbrirArquivo)
        AbrirArquivo(arquivo);
}
