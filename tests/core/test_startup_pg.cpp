/*
 * Points the station's Config.ini at two PostgreSQL databases and starts the program on them. The
 * schemas go in first, since the start expects to find its tables. With the program running, a
 * numbered id and a log entry are checked against the databases themselves. The program is then
 * dropped and started again with an audit database that does not exist.
 */
#include "support/StationFixture.h"

#include "support/DbTestSupport.h"
#include "db/StoreSchema.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"

// A station whose store and audit databases live on a shared PostgreSQL server.
TEST_F(StationFixture, StartsAgainstASharedPostgresStore)
{
    KV_TEST_STORE(loja, kv::db::Engine::PostgreSQL);
    KV_TEST_STORE(auditoria, kv::db::Engine::PostgreSQL);
    // Store and audit are separate databases with separate schemas, so applying one does not serve
    // the other.
    kv::storedb::applyStoreSchema(*loja->connect());
    kv::storedb::applyAuditSchema(*auditoria->connect());
    const auto& s = loja->settings();
    auto c = [](const QString& v) { return TExec::Crypt(QStringLiteral("C"), v); };
    // Server, user, password and store name are written enciphered, while MOTOR, PORTA and
    // BANCOAUDITORIA stay plain. For a login without a password the space is only a filler: the
    // file is written again below without its SENHA line.
    st.write(QStringLiteral("Config.ini"),
             QStringLiteral("[DADOS]\nMOTOR=POSTGRESQL\nSERVIDOR=%1\nUSUARIO=%2\nSENHA=%3\nBANCO=%4\nPORTA=%5\nBANCOAUDITORIA=%6\n")
                 .arg(c(s.host), c(s.user), c(s.password.isEmpty() ? QStringLiteral(" ") : s.password), c(s.database))
                 .arg(s.port)
                 .arg(auditoria->settings().database)
                 .toUtf8());
    if (s.password.isEmpty()) // an empty value enciphers to nothing; keep the login password-less
        st.write(QStringLiteral("Config.ini"),
                 QStringLiteral("[DADOS]\nMOTOR=POSTGRESQL\nSERVIDOR=%1\nUSUARIO=%2\nBANCO=%3\nPORTA=%4\nBANCOAUDITORIA=%5\n")
                     .arg(c(s.host), c(s.user), c(s.database))
                     .arg(s.port)
                     .arg(auditoria->settings().database)
                     .toUtf8());

    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    EXPECT_EQ(p->dm->Conexoes().Conexao.engine(), kv::db::Engine::PostgreSQL);
    // The counter is set to a known 41, after removing a row that may be there already, so the
    // next id must be 42.
    p->dm->Conexoes().Conexao.exec(QStringLiteral("delete from NUMERADOR where TABELA = 'SAC'"));
    p->dm->Conexoes().Conexao.exec(QStringLiteral("insert into NUMERADOR (TABELA, SEQUENCIAL) values ('SAC', 41)"));
    EXPECT_EQ(p->dm->Servicos().CreateID(QStringLiteral("SAC")), 42);
    p->dm->Servicos().Log(QStringLiteral("teste"), 7, QStringLiteral("ADMIN"), 1);
    // Read through a connection of the test's own, so the entry must have reached the audit
    // database and not just the program's side.
    EXPECT_EQ(auditoria->connect()->scalar(QStringLiteral("select count(*) from LOG where ID_FUNCAO = 7")).toInt(), 1);

    // A missing audit database stops the start with its message.
    st.write(QStringLiteral("Config.ini"),
             QStringLiteral("[DADOS]\nMOTOR=POSTGRESQL\nSERVIDOR=%1\nUSUARIO=%2\nBANCO=%3\nPORTA=%4\nBANCOAUDITORIA=nao_existe_adt\n")
                 .arg(c(s.host), c(s.user), c(s.database))
                 .arg(s.port)
                 .toUtf8());
    p.reset();
    op.messages.clear();
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
    // The first two lines are the stage and the translated cause. The driver's wording follows
    // Detalhe and is left unchecked, as it may vary.
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Não foi possivel conectar ao Banco de Auditoria\n"
                                                        "A base de dados não existe no servidor\nDetalhe: ")))
        << op.lastText().toStdString();
}
