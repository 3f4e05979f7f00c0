/*
 * Runs the shared lookups and the stock snapshot on the store connection, and writes the log on
 * the audit connection. The server's date is kept as text by AtualizaDataHora and turned into a
 * date by DataHoje, so the first has to run before the second; GetCaixaAbertoDia sees to that
 * itself. Snapshots pass through UmaVezPorDia, which repeats them after a database error and
 * therefore needs work that skips rows already stored. Log entries and stock rows carry the fiscal
 * date, not the server's.
 */
#include "core/ServicosLoja.h"
#include <QFileInfo>
#include <QDir>
#include "platform/Database.h"
#include "platform/StationPaths.h"
#include "platform/IniFile.h"

#include "platform/Clock.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSqlRecord>

// Both connections and the date are kept as references: they must outlive this object, and a new
// fiscal date takes effect without a call here.
TServicosLoja::TServicosLoja(kv::db::Connection& loja, kv::db::Connection& auditoria, const QDate& dataECF)
    : loja_(loja)
    , auditoria_(auditoria)
    , dataECF_(dataECF)
{
}

// Qt reads a two-digit year as 19yy, so "15/03/24" becomes 1924 and the added century makes it
// 2024. Before the first AtualizaDataHora the text is empty and the date invalid.
QDate TServicosLoja::DataHoje() const
{
    return QDate::fromString(sqlDataHoje, QStringLiteral("dd/MM/yy")).addYears(100);
}

void TServicosLoja::AtualizaDataHora()
{
    const auto linhas = loja_.rows(QStringLiteral("select ") + loja_.sqlDateText() + QStringLiteral(" as DATA, ")
                                   + loja_.sqlNow() + QStringLiteral(" as HORA"));
    // Thrown before either field is assigned, so the previous date and time stay together.
    if (linhas.empty())
        throw kv::db::DbError("o servidor não informou a data e a hora");
    sqlDataHoje = linhas.front().value(0).toString();
    sqlHoraHoje = linhas.front().value(1).toDateTime();
}

// Draws the next key of a table from its NUMERADOR row. The three names tested here move the
// counter by 2 a call and other names by 1; the comparison is exact, including upper case.
int TServicosLoja::CreateID(const QString& vTabela)
{
    const bool dois = vTabela == QLatin1String("TNOTADUPLICATA") || vTabela == QLatin1String("CF_DESPESAS")
                      || vTabela == QLatin1String("CF_BANDEIRAS_FPG");
    // One atomic step, so that two stations never draw the same key.
    return int(loja_.advanceCounter(QStringLiteral("NUMERADOR"), QStringLiteral("tabela"), QStringLiteral("SEQUENCIAL"),
                                    vTabela, dois ? 2 : 1));
}

// Looks for an open shift of any date, unlike GetCaixaAbertoDia; 0 means there is none.
int TServicosLoja::GetCaixaAberto(int idUsuario)
{
    return loja_.scalar(QStringLiteral("select ID from CAIXA where ID_USUARIO = :u and DATA_FECHA is null"),
                        {{QStringLiteral("u"), idUsuario}})
        .toInt();
}

// Asks the server for the date first, so a station left running past midnight does not search
// under yesterday. As a side effect sqlDataHoje and sqlHoraHoje change as well.
int TServicosLoja::GetCaixaAbertoDia(int idUsuario)
{
    AtualizaDataHora();
    return loja_.scalar(QStringLiteral("select ID from CAIXA where ID_USUARIO = :u and DATA = :d and DATA_FECHA is null"),
                        {{QStringLiteral("u"), idUsuario}, {QStringLiteral("d"), DataHoje()}})
        .toInt();
}

QDate TServicosLoja::GetCaixaAbertoData(int idUsuario)
{
    const QVariant v = loja_.scalar(QStringLiteral("select DATA from CAIXA where ID_USUARIO = :u and DATA_FECHA is null"),
                                    {{QStringLiteral("u"), idUsuario}});
    // No open shift gives a null date, which callers can test with isNull.
    return v.isNull() ? QDate() : v.toDate();
}

int TServicosLoja::GetVendedorVinculadoID(int idUsuario)
{
    return loja_.scalar(QStringLiteral("select ID_VENDEDOR from USUARIO where ID = :u"), {{QStringLiteral("u"), idUsuario}})
        .toInt();
}

// The join drops a user without a linked salesperson, and the name is then empty.
QString TServicosLoja::GetVendedorVinculadoNOME(int idUsuario)
{
    return loja_
        .scalar(QStringLiteral("select V.NOME from USUARIO U join VENDEDOR V on V.ID = U.ID_VENDEDOR where U.ID = :u"),
                {{QStringLiteral("u"), idUsuario}})
        .toString();
}

// DATA is the fiscal date and HORA the current moment of kv::clock(), so the two can name
// different days when the fiscal date lags behind.
void TServicosLoja::Log(const QString& funcao, int idFuncao, const QString& nomeUsuario, int idUsuario)
{
    auditoria_.exec(QStringLiteral("insert into LOG (FUNCAO, ID_FUNCAO, ID_USUARIO, NOMEUSUARIO, DATA, HORA) "
                                   "values (:f, :idf, :idu, :nome, :data, :hora)"),
                    {{QStringLiteral("f"), funcao},
                     {QStringLiteral("idf"), idFuncao},
                     {QStringLiteral("idu"), idUsuario},
                     {QStringLiteral("nome"), nomeUsuario},
                     {QStringLiteral("data"), dataECF_},
                     {QStringLiteral("hora"), kv::clock().now()}});
}

// The day's snapshots are taken by whichever station starts first. Stations
// starting together all see one missing; the loser's rows collide with the
// winner's on the unique key and roll back, and the next pass finds the
// winner's rows there and writes only what is still absent.
void TServicosLoja::UmaVezPorDia(const std::function<void()>& tirar)
{
    // Failures of passes 1 to 3 are swallowed and the fourth reaches the caller. Any DbError
    // counts, not just a collision, so a lasting fault is tried four times before it shows; other
    // exceptions leave at once.
    constexpr int kPassadas = 4;
    for (int n = 1;; ++n) {
        try {
            tirar();
            return;
        } catch (const kv::db::DbError&) {
            if (n == kPassadas)
                throw;
        }
    }
}

void TServicosLoja::SalvarEstoque()
{
    UmaVezPorDia([this] { fotoEstoque(); });
}

// Writes one row for each variant of a product, or a single one with COD_GRADE "0" when it has
// none: product 7 with variants 1 and 2 gives codes "1" and "2". The not-exists test builds the
// code the same way as the insert below; if they differed, stored rows would be taken for missing
// and collide.
void TServicosLoja::fotoEstoque()
{
    // The left join keeps products without variants, and a null INATIVO counts as active.
    const auto linhas = loja_.rows(
        QStringLiteral(
            "select P.ID, P.DESCRICAO, G.DESCRICAO as DESC_GRADE, G.ID_GRADE, G.ESTOQUE as ESTOQUE_GRADE, G.VALOR as VALOR_GRADE, "
            "P.ESTOQUE, P.QTD_DEPOSITO, P.VALOR_VENDA, P.VALOR_CUSTO "
            "from PRODUTOS P left join PRODUTOS_GRADE G on G.ID_PRODUTO = P.ID "
            "where coalesce(P.INATIVO, 'N') <> 'S' and not exists (select 1 from PRODUTOS_MES M where M.DATA = :data "
            "and M.ID_PRODUTO = P.ID and M.COD_GRADE = coalesce(cast(G.ID_GRADE as varchar(20)), '0'))"),
        {{QStringLiteral("data"), dataECF_}});
    // One bulk load for the whole snapshot: a row per product variant.
    kv::db::BulkInsert foto(loja_, QStringLiteral("PRODUTOS_MES"),
                            {QStringLiteral("DATA"), QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"),
                             QStringLiteral("QTD_ESTOQUE"), QStringLiteral("QTD_DEPOSITO"), QStringLiteral("VALOR_VENDA"),
                             QStringLiteral("COD_GRADE"), QStringLiteral("VALOR_CUSTO")});
    for (const QSqlRecord& r : linhas) {
        // A null ID_GRADE is how the left join shows a product without variants; stock, price and
        // code are chosen on it.
        const bool temGrade = !r.value(QStringLiteral("ID_GRADE")).isNull();
        // A variant's own price counts when above 0: VALOR_GRADE 0 with VALOR_VENDA 12.50 stores
        // 12.50.
        const double valorGrade = r.value(QStringLiteral("VALOR_GRADE")).toDouble();
        // The values must stand in the order of the column list given to foto, since nothing here
        // names them.
        foto.add(QVariantList{dataECF_, r.value(QStringLiteral("ID")),
                              r.value(QStringLiteral("DESCRICAO")).toString() + QLatin1Char(' ')
                                  + r.value(QStringLiteral("DESC_GRADE")).toString(),
                              temGrade ? r.value(QStringLiteral("ESTOQUE_GRADE")) : r.value(QStringLiteral("ESTOQUE")),
                              r.value(QStringLiteral("QTD_DEPOSITO")),
                              temGrade && valorGrade > 0 ? r.value(QStringLiteral("VALOR_GRADE"))
                                                         : r.value(QStringLiteral("VALOR_VENDA")),
                              temGrade ? r.value(QStringLiteral("ID_GRADE")).toString() : QStringLiteral("0"),
                              r.value(QStringLiteral("VALOR_CUSTO"))});
    }
    foto.finish();
}

// Tries the configured name, then a network address, then loopback, so the result is never empty.
QString TServicosLoja::GetTerminal(const QString& pasta)
{
    // Several stations on one host tell the forecourt apart by the name set
    // in each station folder.
    const QString arquivo = QDir(pasta.isEmpty() ? kv::stationFolder() : pasta).filePath(QStringLiteral("ConfigGeral.ini"));
    if (QFileInfo::exists(arquivo)) {
        const QString proprio =
            kv::IniFile(arquivo).readString(QStringLiteral("POSTO"), QStringLiteral("TERMINAL")).trimmed();
        if (!proprio.isEmpty())
            return proprio;
    }
    // With several network cards the answer follows the order in which Qt lists them, so a host
    // that needs a steady name should have TERMINAL set.
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}
