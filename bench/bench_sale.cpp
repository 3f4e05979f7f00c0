// Opening the sale screen (creation, settings, login, till state) against a
// store of 100,000 products, with a sale left in the local mirror to reload.
#include "support/ScriptedOperator.h"
#include "core/uFormLogin.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/StationPaths.h"
#include "sale/uFormPrincipal.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_OpenSaleScreen(benchmark::State& state)
{
    QTemporaryDir dir;
    kv::setStationFolder(dir.path());
    auto d = std::make_unique<Tdm>(nullptr);
    dm = d.get();
    kv::db::ConnectionSettings s;
    s.engine = kv::db::Engine::SQLite;
    s.database = dir.filePath(QStringLiteral("loja.db"));
    d->Conexao.open(s);
    kv::storedb::applyStoreSchema(d->Conexao);
    d->vCaminho = dir.path();
    {
        kv::db::Transaction t(d->Conexao);
        d->Conexao.execute(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA, CIDADE, UF) values (1, 'LOJA', 'CAMPINAS', 'SP')"));
        d->Conexao.execute(QStringLiteral("insert into PERFIL (DESCRICAO) values ('ADMINISTRADOR')"));
        d->Conexao.execute(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) "
                                          "values (1, 'ADMIN', 'adm1', 'ADMIN', 1)"));
        for (int i = 1; i <= int(state.range(0)); ++i)
            d->Conexao.execute(QStringLiteral("insert into PRODUTOS (ID, EAN, DESCRICAO, VALOR_VENDA, ESTOQUE, INATIVO) "
                                              "values (:id, :ean, :d, :v, 10, 'N')"),
                               {{QStringLiteral("id"), i},
                                {QStringLiteral("ean"), QStringLiteral("789%1").arg(i, 9, 10, QLatin1Char('0'))},
                                {QStringLiteral("d"), QStringLiteral("PRODUTO %1").arg(i)},
                                {QStringLiteral("v"), 1.0 + i % 100}});
        t.commit();
    }
    d->CONTRIBUINTE.Abrir(d->Conexao, QStringLiteral("select * from CONTRIBUINTE"));
    {
        // A sale of 40 items left in the mirror.
        TVenda v(dir.path());
        v.CriarDataSetsVenda();
        for (int i = 1; i <= 40; ++i)
            v.cdsItem->appendRecord({});
    }

    kvtest::ScriptedOperator op;
    for (auto _ : state) {
        op.modals.push_back([](QDialog* dlg) {
            auto* f = qobject_cast<TFormLogin*>(dlg);
            f->edtUsuario->setText(QStringLiteral("ADMIN"));
            f->edtSenha->setText(QStringLiteral("adm1"));
            f->btnEntrar->click();
            return f->result();
        });
        TFormVenda f;
        f.show();
        if (f.FIDUsuario != 1) {
            state.SkipWithError("login failed");
            break;
        }
        f.FimPrograma = true;
        benchmark::DoNotOptimize(f.Venda->FQtdItens);
    }
    dm = nullptr;
    kv::setStationFolder({});
}
BENCHMARK(BM_OpenSaleScreen)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
