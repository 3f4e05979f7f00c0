/*
 * Starts the program to its sale form on top of the station folder and server, keeps borrowed
 * pointers into it for the tests, and frees it before that server goes.
 */
#include "support/SaleScreenFixture.h"

#include "core/udmPrincipal.h"
#include "core/ConexoesEstacao.h"
#include "platform/Database.h"
#include "sale/uFormPrincipal.h"

void SaleScreenFixture::SetUp()
{
    StationFixture::SetUp();
    if (!HasFatalFailure() && iniciarNoSetUp)
        iniciar();
}

void SaleScreenFixture::TearDown()
{
    venda = nullptr;
    d = nullptr;
    p.reset();
    StationFixture::TearDown();
}

void SaleScreenFixture::iniciar(const QString& configExtra)
{
    venda = nullptr;
    d = nullptr;
    // A restart frees the running program before the next is built; the borrowed pointers are
    // cleared first so none dangles.
    p.reset();
    writeConfigGeral(configExtra);
    p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    d = p->dm;
    venda = qobject_cast<TFormVenda*>(p->FormVenda);
    ASSERT_NE(venda, nullptr) << "the main window is not the sale form";
    op.messages.clear();
}

void SaleScreenFixture::exec(const QString& sql, const kv::db::Params& params)
{
    d->Conexoes().Conexao.exec(sql, params);
}
