/*
 * Exercises the store services and the terminal name through the data module that the fixture
 * provides as d. The tests put rows straight into the tables with exec, call Servicos() or
 * Pecas(), and check either the returned value or the rows read back through Conexoes(). Valores()
 * is shared state: vDataECF has to be set before Log and SalvarEstoque, and vCaminho before
 * Terminal() is expected to find a station name. Lookups that find nothing are expected to answer
 * 0, an invalid date or an empty string rather than throw.
 */
#include "platform/Database.h"
#include "support/SaleScreenFixture.h"

#include "core/ServicosLoja.h"
#include "core/udmPrincipal.h"
#include "core/ConexoesEstacao.h"
#include "platform/IniFile.h"

#include <QHostAddress>
#include <QTemporaryDir>

namespace {

class DmServices : public SaleScreenFixture {};

} // namespace

TEST_F(DmServices, CreateIdAdvancesByTwoForThePairedCounters)
{
    // Emptied first, so the counters below are the known rows and SEM_LINHA surely has none.
    exec(QStringLiteral("delete from NUMERADOR"));
    // Every counter starts at 10, so the first answer shows its step: 12 means a step of two, 11 a
    // step of one.
    for (const char* t : {"CF_DESPESAS", "SAC", "TNOTADUPLICATA", "CF_BANDEIRAS_FPG", "VENDA_PIC"})
        exec(QStringLiteral("insert into NUMERADOR (TABELA, SEQUENCIAL) values (:t, 10)"), {{QStringLiteral("t"), QString::fromLatin1(t)}});
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("CF_DESPESAS")), 12);
    // The second call continues from the stored 12, which shows that the first call saved its
    // result.
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("CF_DESPESAS")), 14);
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("TNOTADUPLICATA")), 12);
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("CF_BANDEIRAS_FPG")), 12);
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("SAC")), 11);
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("VENDA_PIC")), 11);
    // A counter without a row answers 0 and raises nothing, so callers can't take 0 for a usable
    // number.
    EXPECT_EQ(d->Servicos().CreateID(QStringLiteral("SEM_LINHA")), 0);
    // The row keeps the last number handed out, not the next one: 10, then 12, then 14.
    EXPECT_EQ(d->Conexoes()
                  .Conexao.scalar(QStringLiteral("select SEQUENCIAL from NUMERADOR where TABELA = 'CF_DESPESAS'"))
                  .toInt(),
              14);
}

TEST_F(DmServices, TillAndSalespersonLookupsAnswerNoneWithoutRaising)
{
    // Both tills are dated from the service's own idea of today, so the test does not depend on
    // the day it runs.
    const QDate hoje = d->Servicos().DataHoje();
    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (5, :ontem)"), {{QStringLiteral("ontem"), hoje.addDays(-1)}});
    const int idOntem = d->Conexoes().Conexao.scalar(QStringLiteral("select max(ID) from CAIXA")).toInt();
    // A till left open since yesterday is found by GetCaixaAberto, while GetCaixaAbertoDia accepts
    // today's tills and answers 0. GetCaixaAbertoData tells from which day the open till is.
    EXPECT_EQ(d->Servicos().GetCaixaAberto(5), idOntem);
    EXPECT_EQ(d->Servicos().GetCaixaAbertoDia(5), 0);
    EXPECT_EQ(d->Servicos().GetCaixaAbertoData(5), hoje.addDays(-1));

    // There is no where clause, so every till is closed and the one inserted next is the only open
    // one.
    exec(QStringLiteral("update CAIXA set DATA_FECHA = :d"), {{QStringLiteral("d"), hoje}});
    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (5, :hoje)"), {{QStringLiteral("hoje"), hoje}});
    const int idHoje = d->Conexoes().Conexao.scalar(QStringLiteral("select max(ID) from CAIXA")).toInt();
    EXPECT_EQ(d->Servicos().GetCaixaAbertoDia(5), idHoje);
    EXPECT_EQ(d->Servicos().GetCaixaAberto(99), 0);
    EXPECT_FALSE(d->Servicos().GetCaixaAbertoData(99).isValid());

    exec(QStringLiteral("insert into VENDEDOR (ID, NOME) values (3, 'Joana Vendas')"));
    exec(QStringLiteral("insert into USUARIO (NOMEUSUARIO, ID_VENDEDOR) values ('joana', 3)"));
    // The insert gave no ID, so the one the database assigned is read back by user name.
    const int idUsuario
        = d->Conexoes().Conexao.scalar(QStringLiteral("select ID from USUARIO where NOMEUSUARIO = 'joana'")).toInt();
    EXPECT_EQ(d->Servicos().GetVendedorVinculadoID(idUsuario), 3);
    EXPECT_EQ(d->Servicos().GetVendedorVinculadoNOME(idUsuario), QStringLiteral("Joana Vendas"));
    EXPECT_EQ(d->Servicos().GetVendedorVinculadoID(12345), 0);
    EXPECT_EQ(d->Servicos().GetVendedorVinculadoNOME(12345), QString());
}

TEST_F(DmServices, LogRowGoesToTheAuditDatabase)
{
    // The clock is on the 16th and vDataECF on the 15th, so the assertions can tell which of them
    // fills each column: DATA takes the 15th, HORA takes 09:30:15 from the clock.
    clock.setNow(QDateTime(QDate(2026, 12, 16), QTime(9, 30, 15)));
    d->Valores().vDataECF = QDate(2026, 12, 15);
    d->Servicos().Log(QStringLiteral("FUNÇÃO AUTORIZADA: Cancelar Item"), 0, QStringLiteral("MARIA"), 2);
    const auto rows = d->Conexoes().ConnAuditoria.rows(
        QStringLiteral("select FUNCAO, ID_FUNCAO, ID_USUARIO, NOMEUSUARIO, DATA, HORA from LOG"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].value(0).toString(), QStringLiteral("FUNÇÃO AUTORIZADA: Cancelar Item"));
    EXPECT_EQ(rows[0].value(1).toInt(), 0);
    EXPECT_EQ(rows[0].value(2).toInt(), 2);
    EXPECT_EQ(rows[0].value(3).toString(), QStringLiteral("MARIA"));
    EXPECT_EQ(rows[0].value(4).toDate(), QDate(2026, 12, 15));
    // The time alone is compared; the date part of HORA is left open.
    EXPECT_EQ(rows[0].value(5).toDateTime().time(), QTime(9, 30, 15));
}

// Product 1 has two variants and gives one row for each but none for itself, product 2 has none
// and gives a single row, and product 3 is inactive and gives nothing: three rows in all.
TEST_F(DmServices, StockSnapshotOncePerDayAndVariant)
{
    exec(QStringLiteral("delete from PRODUTOS_GRADE"));
    exec(QStringLiteral("delete from PRODUTOS"));
    exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, ESTOQUE, QTD_DEPOSITO, VALOR_VENDA, VALOR_CUSTO, INATIVO) "
                        "values (1, 'CAMISETA', 50, 4, 39.9, 20, 'N')"));
    // A null INATIVO counts as active, so this product must appear in the snapshot.
    exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, ESTOQUE, VALOR_VENDA, INATIVO) values (2, 'ARROZ 5KG', 12, 24.5, null)"));
    exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, ESTOQUE, VALOR_VENDA, INATIVO) values (3, 'FORA DE LINHA', 1, 1, 'S')"));
    exec(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE) values (1, '10', 'P', 0, 7)"));
    exec(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE) values (1, '11', 'G', 44.9, 9)"));
    d->Valores().vDataECF = QDate(2026, 12, 16);
    d->Servicos().SalvarEstoque();
    // The repeated call must add nothing; without the check for existing rows there would be six
    // instead of three.
    d->Servicos().SalvarEstoque();
    const auto rows
        = d->Conexoes().Conexao.rows(QStringLiteral("select ID_PRODUTO, COD_GRADE, DESCRICAO, QTD_ESTOQUE, VALOR_VENDA "
                                                    "from PRODUTOS_MES order by ID_PRODUTO, COD_GRADE"));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value(1).toString(), QStringLiteral("10"));
    EXPECT_EQ(rows[0].value(2).toString(), QStringLiteral("CAMISETA P"));
    // The quantity is the variant's own 7, not the 50 stored on the product.
    EXPECT_DOUBLE_EQ(rows[0].value(3).toDouble(), 7);
    EXPECT_DOUBLE_EQ(rows[0].value(4).toDouble(), 39.9); // variant without its own price
    EXPECT_DOUBLE_EQ(rows[1].value(4).toDouble(), 44.9);
    // A product without variants is stored under grade code 0.
    EXPECT_EQ(rows[2].value(1).toString(), QStringLiteral("0"));
    // The description is the product's, a space and the variant's, so an empty variant leaves the
    // trailing space.
    EXPECT_EQ(rows[2].value(2).toString(), QStringLiteral("ARROZ 5KG "));
    EXPECT_DOUBLE_EQ(rows[2].value(3).toDouble(), 12);

    // A variant added later in the day gets its row at the next call.
    exec(QStringLiteral("insert into PRODUTOS_GRADE (ID_PRODUTO, ID_GRADE, DESCRICAO, VALOR, ESTOQUE) values (1, '12', 'GG', 0, 1)"));
    d->Servicos().SalvarEstoque();
    EXPECT_EQ(d->Conexoes().Conexao.scalar(QStringLiteral("select count(*) from PRODUTOS_MES")).toInt(), 4);
}

TEST_F(DmServices, TerminalAddressIsAnIpv4Address)
{
    QHostAddress a;
    // setAddress returns false for text that is no address, but it also accepts IPv6, hence the
    // separate protocol check.
    ASSERT_TRUE(a.setAddress(d->Pecas().Terminal()));
    EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol);
}

TEST_F(DmServices, ForecourtTerminalIsTheStationFoldersNameWhenSet)
{
    QTemporaryDir outra;
    kv::IniFile(outra.filePath(QStringLiteral("ConfigGeral.ini")))
        .writeString(QStringLiteral("POSTO"), QStringLiteral("TERMINAL"), QStringLiteral("CAIXA-2"));
    // The station folder has no terminal name yet, so the first call falls back to the host
    // address.
    d->Valores().vCaminho = st.path();
    EXPECT_EQ(d->Pecas().Terminal(), TServicosLoja::GetTerminal()); // none set: the host address
    st.write(QStringLiteral("ConfigGeral.ini"), "[POSTO]\nTERMINAL=CAIXA-1\n");
    // The name written after the first call is picked up at once, so Terminal() must not cache its
    // earlier answer.
    EXPECT_EQ(d->Pecas().Terminal(), QStringLiteral("CAIXA-1"));
    // Given a folder, the static call reads that folder's file and ignores the station's own.
    EXPECT_EQ(TServicosLoja::GetTerminal(outra.path()), QStringLiteral("CAIXA-2"));
}
