// Plans of the sale's and the NFC-e screen's statements on a large embedded
// store that nobody ever analysed, as a shop's is: SQLite then plans without
// statistics, and a wrong pick among the coupon table's indexes walks a
// whole station's coupons instead of one day's.
#include "backoffice/NotasNFCe.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "sale/EnvioNFCe.h"
#include "support/TestStation.h"

#include <QDate>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlRecord>
#include <cstdio>
#include <gtest/gtest.h>

using namespace kv::storedb;

namespace {

constexpr int kCuponsLojaGrande = 1000000;
constexpr int kDiasLojaGrande = 500;
const QDate kPrimeiroDiaLoja(2025, 1, 1);
const QString kSerialLoja = QStringLiteral("PDV-A");

// Two stations, one item per coupon, 500 days; nearly all authorised, one
// in ten still without a protocol, one in a hundred non-fiscal.
class PlanosLojaGrande : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        station_ = new kvtest::TestStation;
        QElapsedTimer t;
        t.start();
        const QString file = station_->file(storeFileName());
        {
            // The coupon tables first, filled, then the rest of the schema
            // with its indexes (as an older store is completed): building an
            // index over a full table sorts once, where filling an indexed
            // table updates every index per row.
            kv::db::Connection c;
            kv::db::ConnectionSettings s;
            s.engine = kv::db::Engine::SQLite;
            s.database = file;
            c.open(s, QStringLiteral("planos-carga"));
            // A fixture nobody else reads while it is built: no journal, no syncs.
            c.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
            c.exec(QStringLiteral("PRAGMA synchronous=OFF"));
            for (const char* t : {"CF_CUPOM", "CF_CUPOM_ITEM"})
                c.execute(createTableSql(*storeSchema().table(QString::fromLatin1(t)), kv::db::Engine::SQLite));
            kv::db::Transaction tx(c);
            // Generated inside SQLite: a million rows built one by one in
            // the test would cost most of its time.
            const kv::db::Params p{{QStringLiteral("n"), kCuponsLojaGrande}, {QStringLiteral("dias"), kDiasLojaGrande},
                                   {QStringLiteral("inicio"), kPrimeiroDiaLoja}, {QStringLiteral("serial"), kSerialLoja}};
            c.execute(QStringLiteral(
                          "insert into CF_CUPOM (COO, SERIAL, DATA_MOVIMENTO, ID_CAIXA, ECF_TIPO, CANCELADO, NAOFISCAL, "
                          "FLAG_ENVIAR, FLAG_RETORNO, PROTOCOLONFCE, NUMERONFCE) "
                          "with recursive n(i) as (select 0 union all select i + 1 from n where i + 1 < :n) "
                          "select i / 2 + 1, case when i % 2 = 1 then 'PDV-B' else :serial end, "
                          "date(:inicio, '+' || (i * :dias / :n) || ' days'), (i * :dias / :n) * 2 + i % 2, "
                          "case when i % 100 = 0 then 'NAO FISCAL' else 'NFC-E' end, 'N', "
                          "case when i % 100 = 0 then 'S' else 'N' end, 'N', "
                          "case when i % 100 = 0 or i % 10 = 1 then null else 'P' end, "
                          "case when i % 100 = 0 or i % 10 = 1 then null else '135250000' || i end, "
                          "case when i % 100 = 0 then null else i / 2 + 1 end from n"),
                      p);
            c.execute(QStringLiteral("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, VALOR_LIQ, CANCELADO) "
                                     "select COO, SERIAL, 1, 10, 'N' from CF_CUPOM"));
            tx.commit();
            applyStoreSchema(c);
        }
        // Opened as a station opens its store.
        c_ = new kv::db::Connection;
        openSqliteStore(*c_, file, QStringLiteral("planos"));
        std::printf("1,000,000-coupon store built in %lld ms\n", static_cast<long long>(t.elapsed()));
    }

    static void TearDownTestSuite()
    {
        delete c_;
        c_ = nullptr;
        delete station_;
        station_ = nullptr;
    }

    static QString plano(const QString& sql, const kv::db::Params& p)
    {
        QString out;
        for (const QSqlRecord& r : c_->rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql, p))
            out += r.value(QStringLiteral("detail")).toString() + u'\n';
        return out;
    }

    static kv::db::Connection* c_;
    static kvtest::TestStation* station_;
};

kv::db::Connection* PlanosLojaGrande::c_ = nullptr;
kvtest::TestStation* PlanosLojaGrande::station_ = nullptr;

// Every read of the coupon or item table is a search through an index whose
// constraint holds the statement's selective column: never a scan, never
// a walk of one station's coupons by the serial alone.
void esperaLeiturasIndexadas(const QString& nome, const QString& plano, const QStringList& seletivas)
{
    static const QRegularExpression leitura(
        QStringLiteral("^.*\\b(SCAN|SEARCH) (CF_CUPOM|CF_CUPOM_ITEM|C|I|X)\\b(.*)$"),
        QRegularExpression::MultilineOption);
    int cupom = 0;
    for (auto m = leitura.globalMatch(plano); m.hasNext();) {
        const auto linha = m.next();
        const QString alvo = linha.captured(2);
        const QString resto = linha.captured(3);
        if (!resto.contains(QLatin1String("INDEX")) && alvo == QLatin1String("X"))
            continue; // the rows of a sub-select, already chosen
        EXPECT_EQ(linha.captured(1), QStringLiteral("SEARCH")) << nome.toStdString() << "\n" << plano.toStdString();
        const bool item = alvo == QLatin1String("CF_CUPOM_ITEM") || resto.contains(QLatin1String("CF_CUPOM_ITEM"));
        if (item) {
            EXPECT_TRUE(resto.contains(QLatin1String("(COO=? AND SERIAL=?"))) << nome.toStdString() << "\n"
                                                                               << plano.toStdString();
            continue;
        }
        ++cupom;
        bool algum = false;
        for (const QString& col : seletivas)
            algum = algum || resto.contains(col);
        EXPECT_TRUE(algum) << nome.toStdString() << ": the coupon table is read without "
                           << seletivas.join(QStringLiteral(" / ")).toStdString() << "\n"
                           << plano.toStdString();
    }
    EXPECT_GT(cupom, 0) << nome.toStdString() << "\n" << plano.toStdString();
}

TEST_F(PlanosLojaGrande, SaleAndNfceScreenStatementsReadTheRowsAskedFor)
{
    const QDate dia = kPrimeiroDiaLoja.addDays(250);
    const struct {
        const char* nome;
        QString sql;
        kv::db::Params p;
        QStringList seletivas;
    } casos[] = {
        // The kitchen-ticket number the closing of a restaurant's sale prints.
        {"kitchen-ticket count", QStringLiteral("select count(*) from CF_CUPOM where DATA_MOVIMENTO = :d and SERIAL = :s"),
         {{QStringLiteral("d"), dia}, {QStringLiteral("s"), kSerialLoja}},
         {QStringLiteral("DATA_MOVIMENTO=")}},
        // The goods return finds the sold items by the coupon's NFC-e number.
        {"goods return by NFC-e number",
         QStringLiteral("select I.COO, I.ITEM, I.QTD from CF_CUPOM_ITEM I join CF_CUPOM C on C.COO = I.COO and "
                        "C.SERIAL = I.SERIAL where coalesce(I.CANCELADO, 'N') <> 'S' and C.NUMERONFCE = :numero "
                        "and C.SERIENFCE = :serie order by I.SERIAL, I.COO, I.ITEM"),
         {{QStringLiteral("numero"), 4321}, {QStringLiteral("serie"), 1}},
         {QStringLiteral("NUMERONFCE=")}},
        {"robot", TEnvioNFCe::SqlRobo(), {{QStringLiteral("serial"), kSerialLoja}}, {QStringLiteral("PROTOCOLONFCE")}},
        {"resend of the unsent", TEnvioNFCe::SqlPendentes(),
         {{QStringLiteral("serial"), kSerialLoja}, {QStringLiteral("inicio"), dia.addMonths(-3)},
          {QStringLiteral("hoje"), dia}},
         {QStringLiteral("PROTOCOLONFCE")}},
        {"resend of the rejected", TEnvioNFCe::SqlRejeitados(),
         {{QStringLiteral("serial"), kSerialLoja}, {QStringLiteral("msg"), TEnvioNFCe::kRejeicaoValorItem}},
         {QStringLiteral("FLAG_RETORNO=")}},
    };
    for (const auto& k : casos)
        esperaLeiturasIndexadas(QString::fromLatin1(k.nome), plano(k.sql, k.p), k.seletivas);

    // The NFC-e screen's search, by each situation and search kind.
    TNotasNFCe notas(*c_, kSerialLoja);
    const struct {
        const char* situacao;
        const char* pesquisa;
        const char* texto;
        const char* seletiva;
    } buscas[] = {
        {"TODOS", "TODOS", "", "DATA_MOVIMENTO>"},
        {"AUTORIZADO", "TODOS", "", "DATA_MOVIMENTO>"},
        {"PENDENTE", "TODOS", "", "DATA_MOVIMENTO>"},
        {"CANCELADO", "TODOS", "", "DATA_MOVIMENTO>"},
        {"TODOS", "SEQUÊNCIAL", "1234", "COO=?"},
        {"TODOS", "NUMERO NFCE", "1234", "DATA_MOVIMENTO>"},
        {"PENDENTE", "CHAVE NFCE", "NFe3525", "DATA_MOVIMENTO>"},
    };
    for (const auto& k : buscas) {
        TFiltroNFCe f;
        f.Inicio = f.Fim = dia;
        f.Situacao = QString::fromUtf8(k.situacao);
        f.Pesquisa = QString::fromUtf8(k.pesquisa);
        f.Texto = QString::fromLatin1(k.texto);
        QVariantMap p;
        const QString sql = notas.SqlPesquisa(f, p);
        esperaLeiturasIndexadas(QStringLiteral("%1 / %2").arg(f.Situacao, f.Pesquisa), plano(sql, p),
                                {QString::fromLatin1(k.seletiva)});
    }
    // And the search returns that day's coupons of this station.
    kv::DataSet lista;
    TFiltroNFCe umDia;
    umDia.Inicio = umDia.Fim = dia;
    notas.Pesquisar(lista, umDia);
    EXPECT_EQ(lista.recordCount(), kCuponsLojaGrande / kDiasLojaGrande / 2 - kCuponsLojaGrande / kDiasLojaGrande / 100);
}

} // namespace
