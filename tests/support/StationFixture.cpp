/*
 * Lays out what the program needs to start: two INI files with enciphered values, a SQLite store
 * with its audit file, and a station server over that same store. The server starts first because
 * its port goes into ConfigGeral.ini. programa() only builds the program; the caller runs
 * Iniciar().
 */
#include "support/StationFixture.h"

#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "payment/PagamentoCartao.h"
#include "platform/Database.h"
#include "sale/uFormPrincipal.h"

#include <gtest/gtest.h>

namespace {
// The program body makes the sale form as the main window, its card
// controller carrying the tender screen's card button, as the real program does.
struct RegistroFormVenda : ::testing::Environment {
    void SetUp() override
    {
        TFormVenda::Registrar();
        RegistrarCartaoVenda();
    }
};
// GoogleTest owns the environment and runs it once, ahead of the tests.
const auto* registro = ::testing::AddGlobalTestEnvironment(new RegistroFormVenda);
QString cifra(const QString& s) { return TExec::Crypt(QStringLiteral("C"), s); }
}

void StationFixture::SetUp()
{
    kvsim::StationServerSettings s;
    s.database = st.file(QStringLiteral("loja.db"));
    s.user = QStringLiteral("api");
    // User and password must stay equal to the pair writeConfigGeral() enciphers.
    s.password = QStringLiteral("segredo");
    server = std::make_unique<kvsim::StationServer>(s);
    serverPort = server->start();
    ASSERT_GT(serverPort, 0);
    writeConfigGeral();
    writeConfig();
    // The store and its audit file, as setting up the station makes them.
    kv::db::Connection loja, auditoria;
    kv::storedb::openSqliteStore(loja, st.file(QStringLiteral("loja.db")), {});
    kv::storedb::openSqliteAudit(auditoria, st.file(QStringLiteral("KorviAuditoria.db")), {});
}

// The folder still exists here: st removes it only when the fixture is destroyed.
void StationFixture::TearDown() { server.reset(); }

void StationFixture::writeConfigGeral(const QString& extra, const QString& porta)
{
    // An empty porta means the running server's port. The extra text follows the [DADOS] keys, so
    // lines in it without a section header of their own belong to [DADOS].
    const QString text = QStringLiteral("[PDV]\r\nNAOFISCAL=N\r\n[DADOS]\r\nSERVIDOR=%1\r\nPORTA=%2\r\nAPI_U=%3\r\nAPI_S=%4\r\n")
                             .arg(cifra(QStringLiteral("127.0.0.1")),
                                  cifra(porta.isEmpty() ? QString::number(serverPort) : porta),
                                  cifra(QStringLiteral("api")), cifra(QStringLiteral("segredo")))
                         + extra;
    st.write(QStringLiteral("ConfigGeral.ini"), text.toUtf8());
}

void StationFixture::writeConfig(const QString& banco)
{
    st.write(QStringLiteral("Config.ini"),
             QStringLiteral("[DADOS]\r\nMOTOR=SQLITE\r\nBANCO=%1\r\n").arg(cifra(banco)).toUtf8());
}

std::unique_ptr<TPrograma> StationFixture::programa()
{
    TProgramaOpcoes o;
    o.prefixoTrava = prefixo;
    o.pausaPassoMs = 0;
    return std::make_unique<TPrograma>(o);
}

void StationFixture::criarLoja()
{
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    op.messages.clear();
}
