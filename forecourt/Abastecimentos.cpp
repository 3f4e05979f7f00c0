/*
 * Moves a fueling through its life by updating rows of BICOSABAST and BICOSABASTHIST. A claim sets
 * CUPOM_SN and TERMINAL, then CUPOM marks the row as taken by a sale or a calibration, and Liberar
 * clears it again. The claims won here are also kept in meus_, and Selecionados lists an ID only
 * when both the table and that set agree. Changes to several rows or tables run in one
 * transaction, and meus_ is adjusted only after the commit.
 */
#include "forecourt/Abastecimentos.h"

#include "platform/Database.h"
#include "platform/RowStatement.h"

#include <algorithm>

namespace {
// BICOSABAST must stay first: Liberar compares with kTabelas[0] to pick the row count it returns.
const QString kTabelas[] = {QStringLiteral("BICOSABAST"), QStringLiteral("BICOSABASTHIST")};
}

TAbastecimentos::Estado TAbastecimentos::EstadoDe(int id)
{
    const auto linhas = loja_.rows(QStringLiteral("select CUPOM, CUPOM_SN from BICOSABAST where ID = :id"), {{"id", id}});
    if (linhas.empty())
        return Estado::Inexistente;
    // CUPOM is judged before the flag, because Vender leaves CUPOM_SN untouched. A sold row with
    // CUPOM "57" and CUPOM_SN 1 is EmVenda, not Selecionado.
    const QString cupom = linhas.front().value(0).toString().trimmed();
    if (cupom == QLatin1String("F"))
        return Estado::Afericao;
    if (!cupom.isEmpty())
        return Estado::EmVenda;
    return linhas.front().value(1).toInt() == 1 ? Estado::Selecionado : Estado::Pendente;
}

bool TAbastecimentos::Selecionar(int id)
{
    // One statement decides: only a row still free matches, so of two
    // stations racing for it the second changes nothing.
    const int n = loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 1, TERMINAL = :t where ID = :id and "
                                               "coalesce(CUPOM_SN, 0) = 0 and (CUPOM is null or CUPOM = '')"),
                                {{"t", terminal_}, {"id", id}});
    // Zero rows means the fueling is unknown, taken or already claimed, even by this same station,
    // so nothing is remembered.
    if (n == 1)
        meus_.insert(id);
    return n == 1;
}

void TAbastecimentos::Desmarcar(int id)
{
    // The TERMINAL condition keeps a claim held under another address from being undone.
    loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0 where ID = :id and CUPOM_SN = 1 and TERMINAL = :t"),
                  {{"id", id}, {"t", terminal_}});
    meus_.remove(id);
}

void TAbastecimentos::DesmarcarTodos()
{
    // The loop leaves meus_ unchanged and clears it after the commit, so an exception on the way
    // keeps the claims remembered.
    kv::db::Transaction tr(loja_);
    for (const int id : std::as_const(meus_))
        loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0, TERMINAL = null where ID = :id and "
                                     "CUPOM_SN <> 0 and TERMINAL = :t"),
                      {{"id", id}, {"t", terminal_}});
    tr.commit();
    meus_.clear();
}

void TAbastecimentos::LiberarSelecoes()
{
    // No TERMINAL condition here, so claims of other stations fall too.
    loja_.execute(QStringLiteral("update BICOSABAST set CUPOM_SN = 0, TERMINAL = null where CUPOM_SN <> 0"));
    meus_.clear();
}

std::vector<int> TAbastecimentos::Selecionados()
{
    std::vector<int> ids;
    for (const QSqlRecord& r : loja_.rows(QStringLiteral("select ID from BICOSABAST where CUPOM_SN = 1 and TERMINAL = :t "
                                                         "and (CUPOM is null or CUPOM = '') order by ID"),
                                          {{"t", terminal_}})) {
        const int id = r.value(0).toInt();
        // Another station with the same address passes the query as well; the set filters its
        // claims out.
        if (meus_.contains(id))
            ids.push_back(id);
    }
    return ids;
}

// Writing CUPOM is what takes the row out of Selecionados, whose query wants it empty.
void TAbastecimentos::Vender(int id, double desconto, double acrescimo, double liquido, int idCaixa)
{
    kv::db::Transaction tr(loja_);
    for (const QString& t : kTabelas)
        kv::db::RowStatement(t)
            .set(QStringLiteral("CUPOM"), QString::number(id))
            .set(QStringLiteral("DESCONTO"), desconto)
            .set(QStringLiteral("ACRESCIMO"), acrescimo)
            .set(QStringLiteral("TOTAL_LIQUIDO"), liquido)
            .set(QStringLiteral("ID_CAIXA"), idCaixa)
            .where(QStringLiteral("ID"), id)
            .update(loja_);
    tr.commit();
    meus_.remove(id);
}

void TAbastecimentos::Aferir(int id, int idCaixa)
{
    kv::db::Transaction tr(loja_);
    for (const QString& t : kTabelas)
        kv::db::RowStatement(t)
            .set(QStringLiteral("CUPOM"), QStringLiteral("F"))
            .set(QStringLiteral("CUPOM_SN"), 0)
            .set(QStringLiteral("ID_CAIXA"), idCaixa)
            .where(QStringLiteral("ID"), id)
            .update(loja_);
    tr.commit();
    meus_.remove(id);
}

int TAbastecimentos::Liberar(int id)
{
    kv::db::Transaction tr(loja_);
    int n = 0;
    for (const QString& t : kTabelas) {
        // The amounts are restored from columns of the same row, so undoing needs no values from
        // the caller.
        const int k = loja_.execute(QStringLiteral("update %1 set CUPOM = null, CUPOM_SN = 0, DESCONTO = null, ACRESCIMO = null, "
                                                   "TOTAL_LIQUIDO = TOTAL_PAGAR, PRECO_UNITARIO = PRECO_UNITARIO_A where ID = :id")
                                        .arg(t),
                                    {{"id", id}});
        // The history's count is dropped: the result is 0 when the ID has already left BICOSABAST,
        // even if its history row was restored.
        if (t == kTabelas[0])
            n = k;
    }
    tr.commit();
    meus_.remove(id);
    return n;
}

int TAbastecimentos::Limpar(const QDate& dataTrabalho)
{
    kv::db::Transaction tr(loja_);
    // A fueling without value goes from both tables at once: left in the
    // history it would count in reports and totalizer queries.
    int n = loja_.execute(QStringLiteral("delete from BICOSABAST where TOTAL_PAGAR is null or TOTAL_PAGAR = 0"));
    loja_.execute(QStringLiteral("delete from BICOSABASTHIST where TOTAL_PAGAR is null or TOTAL_PAGAR = 0"));
    // With working date the 10th the limit is the 9th at 00:00, so a taken fueling of the 8th at
    // 23:59 goes and one of the 9th stays. Pending ones stay whatever their age.
    n += loja_.execute(QStringLiteral("delete from BICOSABAST where DATA < :limite and CUPOM is not null and CUPOM <> ''"),
                       {{"limite", QDateTime(dataTrabalho.addDays(-1), QTime(0, 0))}});
    tr.commit();
    return n;
}
