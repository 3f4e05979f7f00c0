/*
 * Turns pump fuelings into a calibration receipt. Aferir walks a list of fueling ids, such as
 * Selecionados gives, and for each row still present it adds a text block, writes a log line and
 * passes the id with the till number to TAbastecimentos::Aferir. The caller's header opens the
 * text and a signature area closes it. The text helpers touch no data, so the database work stays
 * in Selecionados and Aferir.
 */
#include "forecourt/AfericaoPosto.h"

#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/uFuncoes.h"
#include "forecourt/Abastecimentos.h"
#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "printing/KvPosPrinter.h"

namespace {
const QString kTraco(48, QLatin1Char('-'));

// Litres and totalizer readings share this format: three decimals, then fitted to ten characters
// with '0' as the filler.
QString litros10(double v)
{
    return TExec::AjustaEsquerda(kv::formatFloat(QStringLiteral("###,###,##0.000"), v), 10, QLatin1Char('0'));
}
} // namespace

TAfericaoPosto::TAfericaoPosto(const TPecasEstacao& pecas, int idUsuario, const QString& nomeUsuario)
    : pecas_(pecas)
    , idUsuario_(idUsuario)
    , nomeUsuario_(nomeUsuario)
{
}

std::vector<int> TAfericaoPosto::Selecionados(const TPecasEstacao& pecas, TAbastecimentos* abastecimentos)
{
    // Claims held by the object win: when it is given, the table is not queried here at all.
    if (abastecimentos)
        return abastecimentos->Selecionados();
    std::vector<int> ids;
    // A pending row may hold CUPOM as null or as an empty string, so both are tested. Ordering by
    // ID also fixes the order of the receipt blocks.
    for (const QSqlRecord& r : pecas.loja->rows(QStringLiteral("select ID from BICOSABAST where CUPOM_SN = 1 and TERMINAL = :t "
                                                              "and (CUPOM is null or CUPOM = '') order by ID"),
                                               {{QStringLiteral("t"), pecas.Terminal()}}))
        ids.push_back(r.value(0).toInt());
    return ids;
}

QString TAfericaoPosto::TextoLog(const QString& nrBico, double totalPagar)
{
    return QStringLiteral("AFERIÇÃO BICO=") + nrBico + QStringLiteral(", VALOR=")
        + kv::formatMoney(totalPagar);
}

QStringList TAfericaoPosto::Bloco(int idProduto, const QString& descricao, const QString& nrBico, double litros,
                                  double encerranteAnterior, double encerrante)
{
    // Register texts print as text: a tag in them drives nothing.
    const auto t = [](const QString& v) { return TKvPosPrinter::EscaparTexto(v); };
    QStringList l;
    l << QStringLiteral("COD. PRODUTO: ") + QString::number(idProduto);
    l << QStringLiteral("COMBUSTIVEL: ") + t(descricao);
    l << QStringLiteral("LITROS: ") + litros10(litros);
    l << QStringLiteral("BICO: ") + t(nrBico);
    // The totalizer line takes the second and third characters of the nozzle number, so "012"
    // prints as "#AB:B12". EI is the reading before the fueling, EF the one after it, V the
    // litres.
    l << QStringLiteral("#AB:B") + t(nrBico.mid(1, 2)) + QStringLiteral(" EI") + litros10(encerranteAnterior)
            + QStringLiteral(" EF") + litros10(encerrante) + QStringLiteral(" V") + litros10(litros);
    l << QString();
    return l;
}

QStringList TAfericaoPosto::Aferir(const std::vector<int>& ids, const QStringList& cabecalho,
                                   TAbastecimentos& abastecimentos)
{
    QStringList rel = cabecalho;
    rel << kTraco << QString() << QStringLiteral("        COMPROVANTE DE AFERIÇÃO DE BICOS") << kTraco;
    // Read once before the loop, so all fuelings of one receipt are bound to the same till.
    const int caixa = pecas_.servicos->GetCaixaAbertoDia(idUsuario_);
    for (const int id : ids) {
        pecas_.posto->AtualizaCaixaPost(id);
        // Left joins keep a fueling whose nozzle or product row is missing: its block then shows
        // product 0 and an empty description instead of the fueling being skipped.
        const auto linhas = pecas_.loja->rows(
            QStringLiteral("select a.NRBICO, a.TOTAL_LITROS, a.ENCERRANTE_ANTERIOR, a.ENCERRANTE, a.TOTAL_PAGAR, "
                           "p.ID, p.DESCRICAO from BICOSABAST a left join BICOS b on b.NRBICO = a.NRBICO "
                           "left join PRODUTOS p on p.ID = b.CODIGO where a.ID = :id"),
            {{QStringLiteral("id"), id}});
        if (linhas.empty())
            continue; // gone meanwhile (the clean-up of another station)
        const QSqlRecord& r = linhas.front();
        const QString bico = r.value(0).toString();
        rel << Bloco(r.value(5).toInt(), r.value(6).toString(), bico, r.value(1).toDouble(), r.value(2).toDouble(),
                     r.value(3).toDouble());
        pecas_.servicos->Log(TextoLog(bico, r.value(4).toDouble()), 0, nomeUsuario_, idUsuario_);
        abastecimentos.Aferir(id, caixa);
    }
    rel << kTraco << QString() << QStringLiteral("          RESPONSÁVEL PELA AFERIÇÃO") << QString() << QString()
        << QStringLiteral("         ----------------------------") << QStringLiteral("                  Assinatura")
        << QString() << kTraco;
    return rel;
}
