/*
 * Looks up nozzle prices and products, binds fuelings to a till, copies the day's tank stock and
 * opens the automation channel. The fiscal date is held by reference, so a date changed by its
 * owner is what the next call uses. Both routines that write to the database open a transaction
 * after their reads and early returns, and commit last. Operator, tills, company and terminal come
 * from callbacks that may be unset; the code then works with 0 or leaves the field as it is. The
 * dataset handlers fill fields of the row they are handed.
 */
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "platform/Database.h"

#include "platform/DataSet.h"

namespace {
// Blanks around the number would defeat the equality test on NRBICO, so " 03 " is searched as
// "03"; the stored column is compared as it stands.
QString nozzle(const QString& nr) { return nr.trimmed(); }
} // namespace

// Reads the nozzle's row first, then one of two prices: a nozzle with TABELA_PRECO "2" and CODIGO
// 15 gets VALOR of product 15 in table 2, while one with a blank table gets VALOR_VENDA of product
// 15.
double TPostoDados::GetPrecoBico(const QString& nrBico)
{
    const auto bico = loja_.rows(QStringLiteral("select TABELA_PRECO, CODIGO from BICOS where NRBICO = :b"), {{"b", nozzle(nrBico)}});
    if (bico.empty())
        return 0;
    // A null column turns into empty text here, so null and blanks alike choose the sale price.
    const QString tabela = bico.front().value(0).toString().trimmed();
    const QVariant produto = bico.front().value(1);
    if (!tabela.isEmpty()) {
        // A table without a row for the product gives 0: no fall-back to the sale price.
        bool ok = false;
        // Text that is no whole number, such as "A1", ends in 0 as well, not in the sale price.
        const int idTabela = tabela.toInt(&ok);
        if (!ok)
            return 0;
        return loja_.scalar(QStringLiteral("select VALOR from TABELA_PRECO_PROD where ID_PRODUTO = :p and ID_TABELA = :t"),
                            {{"p", produto}, {"t", idTabela}})
            .toDouble();
    }
    return loja_.scalar(QStringLiteral("select VALOR_VENDA from PRODUTOS where ID = :p"), {{"p", produto}}).toDouble();
}

// The join asks for the product row too: a nozzle whose CODIGO has no match in PRODUTOS is treated
// like an unknown nozzle.
int TPostoDados::GetProdutoBico(const QString& nrBico)
{
    return loja_.scalar(QStringLiteral("select p.ID from PRODUTOS p join BICOS b on b.CODIGO = p.ID where b.NRBICO = :b"),
                        {{"b", nozzle(nrBico)}})
        .toInt();
}

// Chooses the till first and the fuelings after. With idAbast 0 and a fiscal date of 10 March,
// rows dated before 11 March 00:00 are bound; with idAbast 57, row 57 is bound whatever its date
// or present till.
void TPostoDados::AtualizaCaixaPost(int idAbast)
{
    const int usuario = OperadorAtual ? OperadorAtual() : 0;
    int caixa = CaixaAbertoDia ? CaixaAbertoDia(usuario) : 0;
    // The till of the day has priority; the wider lookup is asked when the first gave 0, the value
    // for "none".
    if (caixa == 0 && CaixaAberto)
        caixa = CaixaAberto(usuario);
    if (idAbast < 1) {
        // With several operators open on the same date, loose fuelings stay loose.
        const int abertos = loja_.scalar(QStringLiteral("select count(*) from CAIXA where DATA = :d and DATA_FECHA is null"),
                                         {{"d", dataECF_}})
                                .toInt();
        if (abertos >= 2)
            return;
    }
    // DATA carries a time: "up to the fiscal date" is "before the next day".
    const QDateTime ate(dataECF_.addDays(1), QTime(0, 0));
    // Both tables change under one commit, so the live and the history rows of a fueling do not
    // end up with different tills.
    kv::db::Transaction tr(loja_);
    if (idAbast < 1) {
        loja_.execute(QStringLiteral("update BICOSABAST set ID_CAIXA = :c where ID_CAIXA is null and DATA < :ate"),
                      {{"c", caixa}, {"ate", ate}});
        // The history also takes rows that hold 0, where the statement above takes null ones.
        loja_.execute(QStringLiteral("update BICOSABASTHIST set ID_CAIXA = :c where (ID_CAIXA is null or ID_CAIXA = 0) and DATA < :ate"),
                      {{"c", caixa}, {"ate", ate}});
    } else {
        // A table name cannot be a bound parameter, so it is put into the text from this fixed
        // list; the values stay bound.
        for (const char* t : {"BICOSABAST", "BICOSABASTHIST"})
            loja_.execute(QStringLiteral("update %1 set ID_CAIXA = :c where ID = :id").arg(QLatin1String(t)),
                          {{"c", caixa}, {"id", idAbast}});
    }
    tr.commit();
}

// The snapshot is handed over as a function because it may run again after a database error;
// fotoTanques repeats its query on each run and so sees what another station wrote meanwhile.
void TPostoDados::SalvarEstoqueCombustivel()
{
    TServicosLoja::UmaVezPorDia([this] { fotoTanques(); });
}

// Copies tanks that have no row yet for the date, product and tank number: with three tanks and
// one already stored, two rows are inserted, and a second call that day inserts none.
void TPostoDados::fotoTanques()
{
    const auto tanques = loja_.rows(
        QStringLiteral("select t.NRTANQUE, t.ID_PRODUTO, t.DESCRICAO, t.QTD_ESTOQUE, t.VOLUME, p.VALOR_VENDA, p.VALOR_CUSTO "
                       "from TANQUES t join PRODUTOS p on p.ID = t.ID_PRODUTO "
                       "where not exists (select 1 from TANQUES_ESTOQUE e where e.DATA = :d and e.ID_PRODUTO = t.ID_PRODUTO "
                       "and e.NRTANQUE = t.NRTANQUE)"),
        {{"d", dataECF_}});
    if (tanques.empty())
        return;
    kv::db::Transaction tr(loja_);
    // All tanks go in under one transaction, so a collision on one leaves no partial set behind
    // for the next pass.
    for (const QSqlRecord& r : tanques)
        loja_.execute(QStringLiteral("insert into TANQUES_ESTOQUE (DATA, NRTANQUE, ID_PRODUTO, DESCRICAO, QTD_ESTOQUE, "
                                     "VALOR_VENDA, VALOR_CUSTO, VOLUME) values (:d, :t, :p, :desc, :q, :vv, :vc, :vol)"),
                      {{"d", dataECF_},
                       {"t", r.value(QStringLiteral("NRTANQUE")).toString()},
                       {"p", r.value(QStringLiteral("ID_PRODUTO"))},
                       {"desc", r.value(QStringLiteral("DESCRICAO"))},
                       {"q", r.value(QStringLiteral("QTD_ESTOQUE"))},
                       {"vv", r.value(QStringLiteral("VALOR_VENDA"))},
                       {"vc", r.value(QStringLiteral("VALOR_CUSTO"))},
                       {"vol", r.value(QStringLiteral("VOLUME"))}});
    tr.commit();
}

// Closes the channel before anything else, so it can be called again to reconnect. When both are
// filled, vPostoHOST wins over vPostoIP because it is assigned later; when both are empty, the
// host already set stays.
QString TPostoDados::ConectaPosto(bool vtesta)
{
    try {
        IdTCPClient1.disconnect();
        if (!vPostoIP.isEmpty())
            IdTCPClient1.host = vPostoIP;
        if (!vPostoHOST.isEmpty())
            IdTCPClient1.host = vPostoHOST;
        if (IdTCPClient1.port == 0)
            IdTCPClient1.port = 5088;
        IdTCPClient1.connectToHost();
        if (vtesta)
            IdTCPClient1.request(QStringLiteral("CONEXAO")); // any non-blank answer will do
        return {};
    } catch (const std::exception& e) {
        // A probe can fail after the connection was made, so the channel is closed here too. An
        // exception without text gets a fixed message, because an empty result means success to
        // the caller.
        IdTCPClient1.disconnect();
        const QString t = QString::fromUtf8(e.what());
        return t.isEmpty() ? QStringLiteral("Falha na conexão com a automação") : t;
    }
}

// The terminal is stamped on rows whose CUPOM_SN is 1; others keep the value they have.
void TPostoDados::sqlAbastecBeforePost(kv::DataSet& ds)
{
    if (ds.asInteger(QStringLiteral("CUPOM_SN")) == 1 && Terminal)
        ds.setValue(QStringLiteral("TERMINAL"), Terminal());
}

// Runs one query for each row calculated.
void TPostoDados::sqlAbastecCalcFields(kv::DataSet& ds)
{
    ds.setValue(QStringLiteral("DESCRICAO"),
                loja_.scalar(QStringLiteral("select p.DESCRICAO from PRODUTOS p join BICOS b on b.CODIGO = p.ID where b.NRBICO = :b"),
                             {{"b", ds.asString(QStringLiteral("NRBICO")).trimmed()}})
                    .toString());
}

void TPostoDados::CAIXA_BICOSAfterInsert(kv::DataSet& ds)
{
    ds.setValue(QStringLiteral("ID_CONTRIBUINTE"), Empresa ? Empresa() : 0);
}

// With EI 1000, EF 1250, AFERICAO 20 and VENDAS 225, FALTA is 250 - 245 = 5. When EF is not above
// EI, as with a closing reading not yet typed, it is 0 instead of a negative figure.
void TPostoDados::CAIXA_BICOSCalcFields(kv::DataSet& ds)
{
    const double giro = ds.asFloat(QStringLiteral("EF")) - ds.asFloat(QStringLiteral("EI"));
    ds.setValue(QStringLiteral("FALTA"),
                giro <= 0 ? 0.0 : giro - (ds.asFloat(QStringLiteral("AFERICAO")) + ds.asFloat(QStringLiteral("VENDAS"))));
}

// QTD_A 5000, VENDAS 1200 and ENTRADA 3000 give QTD_F 6800. A QTD_FISICO of 6750 then gives PERDAS
// -50: a shortage is negative, a surplus positive.
void TPostoDados::CAIXA_TANQUESBeforePost(kv::DataSet& ds)
{
    const double f = ds.asFloat(QStringLiteral("QTD_A")) - ds.asFloat(QStringLiteral("VENDAS")) + ds.asFloat(QStringLiteral("ENTRADA"));
    ds.setValue(QStringLiteral("QTD_F"), f);
    ds.setValue(QStringLiteral("PERDAS"), ds.asFloat(QStringLiteral("QTD_FISICO")) - f);
}
