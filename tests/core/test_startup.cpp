#include "support/StationFixture.h"

#include "platform/SingleInstance.h"
#include "core/udmPrincipal.h"
#include "services/KvIBPTax.h"
#include "core/uFuncoes.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
const QString kUpdateMsg = QStringLiteral("Não foi possivel conectar ao Servidor de Atualização");
}

TEST_F(StationFixture, StartsAndRunsEveryStageInOrder)
{
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    ASSERT_NE(p->dm, nullptr);
    const QStringList esperado{
        QStringLiteral("Iniciando..."),
        QStringLiteral("Carregando Configurações..."),
        QStringLiteral("Conectando com o Servidor..."),
        QStringLiteral("Conectando com o Banco de Dados..."),
        QStringLiteral("Conectando com o Banco de Auditoria..."),
        QStringLiteral("Verificando Atualizações da Aplicação..."),
        QStringLiteral("ERRO"),
        QStringLiteral("Validando Base de Dados..."),
        QStringLiteral("Configurando Terminal..."),
        QStringLiteral("Abrindo Tabelas..."),
        QStringLiteral("Verificando Tabela IBPT..."),
        QStringLiteral("Erro ao Atualizar IBPT..."),
        QStringLiteral("Carregando Tabela IBPT..."),
    };
    EXPECT_EQ(p->dm->TextosEtapa.mid(0, esperado.size()), esperado);
    EXPECT_EQ(p->dm->TextosEtapa.last(), QStringLiteral("Abrindo..."));
    // Without an update server the check says so and the start goes on.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, kUpdateMsg);
    EXPECT_EQ(op.messages[0].kind, TExec::MessError);

    EXPECT_TRUE(p->dm->Conexao.isOpen());
    EXPECT_TRUE(p->dm->ConnAuditoria.isOpen());
    EXPECT_TRUE(p->dm->RESTDataBase.isConnected());
    EXPECT_TRUE(p->dm->ServidorNfce);
    EXPECT_EQ(p->dm->vPostoIP, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(p->dm->Forma_pag.aberta);
    EXPECT_TRUE(p->dm->sqlAbastec.aberta);
    EXPECT_TRUE(p->dm->DataHoje().isValid());
    EXPECT_EQ(p->dm->vTipoEmpresa, 0);
    EXPECT_TRUE(QDir(st.file(QStringLiteral("IBPT"))).exists());
    ASSERT_NE(p->FormVenda, nullptr);
    EXPECT_EQ(p->Titulo, QStringLiteral("Korvi PDV"));
}

TEST_F(StationFixture, SecondCopyUnderTheSameTitleIsRefused)
{
    struct Case { const char* naoFiscal; QString titulo; } cases[] = {
        {"N", QStringLiteral("Korvi PDV")},
        {"s", QStringLiteral("Korvi PDV")},
        {"SIM", QStringLiteral("Korvi PDV")},
        {"S", QStringLiteral("Korvi PDV Não Fiscal")},
    };
    for (const auto& c : cases) {
        st.write(QStringLiteral("ConfigGeral.ini"), QStringLiteral("[PDV]\nNAOFISCAL=%1\n").arg(QLatin1String(c.naoFiscal)).toUtf8());
        kv::SingleInstanceLock outra(prefixo + c.titulo);
        ASSERT_TRUE(outra.tryAcquire());
        op.messages.clear();
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::JaEmUso) << c.naoFiscal;
        EXPECT_EQ(p->dm, nullptr);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, c.titulo + QStringLiteral(" Já Está em Uso!"));
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Atenção"));
        EXPECT_EQ(op.messages[0].buttons, QStringList{QStringLiteral("OK")});
    }
    // A fiscal and a non-fiscal copy hold different locks.
    kv::SingleInstanceLock naoFiscal(prefixo + QStringLiteral("Korvi PDV Não Fiscal"));
    ASSERT_TRUE(naoFiscal.tryAcquire());
    writeConfigGeral();
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
}

TEST_F(StationFixture, StoppingFailuresShowTheirTextAndEnd)
{
    criarLoja();
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString message;
    } cases[] = {
        {"no ConfigGeral.ini", [&] { QFile::remove(st.file(QStringLiteral("ConfigGeral.ini"))); },
         QStringLiteral("Não foi possivel abrir arquivo de configuração, favor contactar o suporte.")},
        {"port not a number", [&] { writeConfigGeral({}, QStringLiteral("80a")); },
         QStringLiteral("Não foi possivel conectar ao Servidor")},
        {"plain port value", [&] {
             st.write(QStringLiteral("ConfigGeral.ini"), QStringLiteral("[DADOS]\nSERVIDOR=127.0.0.1\nPORTA=8082\n").toUtf8());
         },
         QStringLiteral("Não foi possivel conectar ao Servidor")},
        {"station server down", [&] { server->stop(); },
         QStringLiteral("Não foi possivel conectar ao Servidor")},
        {"no Config.ini", [&] { QFile::remove(st.file(QStringLiteral("Config.ini"))); },
         QStringLiteral("Não foi possivel conectar ao Banco de Dados")},
        {"store cannot be opened", [&] { writeConfig(QStringLiteral("pasta/que/nao/existe/loja.db")); },
         QStringLiteral("Não foi possivel conectar ao Banco de Dados")},
        {"audit store missing", [&] { QFile::remove(st.file(QStringLiteral("KorviAuditoria.db"))); },
         QStringLiteral("Não foi possivel conectar ao Banco de Auditoria")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        op.messages.clear();
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, c.message);
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(op.messages[0].kind, TExec::MessError);
        EXPECT_EQ(op.messages[0].buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(p->dm->TextosEtapa.last(), QStringLiteral("ERRO"));
        EXPECT_TRUE(p->dm->FimSolicitado);
        EXPECT_EQ(p->FormVenda, nullptr);
        // Put the station back for the next case.
        p.reset();
        server->start(serverPort);
        writeConfigGeral();
        writeConfig();
    }
}

TEST_F(StationFixture, StoreWithoutCompanyTableFailsValidation)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("semtabelas"));
        db.setDatabaseName(st.file(QStringLiteral("outra.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("create table X (A int)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("semtabelas"));
    st.write(QStringLiteral("KorviAuditoria.db"), {});
    writeConfig(QStringLiteral("outra.db"));
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
    ASSERT_FALSE(op.messages.empty());
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Não foi possível validar a base de dados: "))) << op.lastText().toStdString();
    EXPECT_GT(op.lastText().size(), QStringLiteral("Não foi possível validar a base de dados: ").size());
}

TEST_F(StationFixture, PassedOverFailuresLetTheStartGoOn)
{
    criarLoja();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("quebra"));
        db.setDatabaseName(st.file(QStringLiteral("loja.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("drop table BICOS")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("quebra"));
    st.write(QStringLiteral("params.ini"), "[CONFIG]\nATIVIDADE=2\n");
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    const QStringList& t = p->dm->TextosEtapa;
    const auto i = t.indexOf(QStringLiteral("Abrindo Tabelas..."));
    ASSERT_GE(i, 0);
    EXPECT_EQ(t.at(i + 1), QStringLiteral("ERRO"));
    // The tables before the failing one stay open, the ones after it closed.
    EXPECT_TRUE(p->dm->Forma_pag.aberta);
    EXPECT_FALSE(p->dm->Tanques.aberta);
    EXPECT_EQ(p->dm->vTipoEmpresa, 1);
}

TEST_F(StationFixture, LoadsTheTaxTableOfTheCompanyState)
{
    criarLoja();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("empresa"));
        db.setDatabaseName(st.file(QStringLiteral("loja.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("insert into CONTRIBUINTE (ID, UF) values (1, 'SP')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("empresa"));
    st.write(QStringLiteral("IBPT/TabelaIBPTaxSP.csv"),
             "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n"
             "22021000;;0;Aguas minerais;13,45;15,45;18,00;0,00;01/07/2026;31/12/2026;A1B2C3;26.1.C;IBPT\r\n");
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto);
    const QStringList& t = p->dm->TextosEtapa;
    EXPECT_TRUE(t.contains(QStringLiteral("Inicializando o programa..."))) << t.join(u'|').toStdString();
    EXPECT_NE(p->dm->KvIBPTax1->Procurar(QStringLiteral("22021000"), QString(), tabNCM), nullptr);

    // Without the file the stage shows the error and the start goes on.
    p.reset();
    QFile::remove(st.file(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")));
    p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto);
    const QStringList& t2 = p->dm->TextosEtapa;
    const auto i = t2.indexOf(QStringLiteral("Carregando Tabela IBPT..."));
    ASSERT_GE(i, 0);
    EXPECT_EQ(t2.at(i + 1), QStringLiteral("ERRO"));
}
