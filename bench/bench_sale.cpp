// Opening the sale screen (creation, settings, login, till state) against a
// store of 100,000 products, with a sale left in the local mirror to reload;
// ringing one item up in that store (scan to row posted and mirrored) beside
// the bare indexed SELECT of the same product, and the description search
// that runs per key press.
#include "platform/DataSet.h"
#include "platform/RemoteSqlClient.h"
#include "support/LojaBench.h"
#include "support/ScriptedOperator.h"
#include "core/uFormLogin.h"
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/StationPaths.h"
#include "sale/CupomVenda.h"
#include "sale/EntradaItem.h"
#include "sale/uFormPrincipal.h"
#include "core/uFuncoes.h"
#include "sim/stationserver/StationServer.h"

#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

// ---- the store --------------------------------------------------------------------

constexpr int kProdutos = 100000;

QString ean(int i) { return QStringLiteral("789%1").arg(i, 10, 10, QLatin1Char('0')); }

// One store of 100,000 products for the benchmarks, made once: company, an
// administrator, a cashier with the till open today, terminal record.
struct LojaItens : kvbench::LojaBench {
    LojaItens()
    {
        d->Valores().FSerie = QStringLiteral("SERIE01");
        kv::db::Connection& c = d->Conexoes().Conexao;
        c.execute(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA, CIDADE, UF) values (1, 'LOJA', 'CAMPINAS', 'SP')"));
        c.execute(QStringLiteral("insert into PERFIL (DESCRICAO) values ('ADMINISTRADOR')"));
        c.execute(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) values (1, 'ADMIN', 'adm1', 'ADMIN', 1)"));
        c.execute(QStringLiteral("insert into USUARIO (ID, NOMEUSUARIO, PASSWORD, NOMECOMPLETO, ID_PERFIL) values (2, 'CAIXA', 'cx2', 'CAIXA', 1)"));
        c.execute(QStringLiteral("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
        c.execute(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA) values (2, ") + c.sqlToday() + QStringLiteral(")"));
        kv::db::BulkInsert b(c, QStringLiteral("PRODUTOS"),
                             {QStringLiteral("ID"), QStringLiteral("EAN"), QStringLiteral("DESCRICAO"), QStringLiteral("UNIDADE"),
                              QStringLiteral("TIPO"), QStringLiteral("VALOR_VENDA"), QStringLiteral("ESTOQUE"),
                              QStringLiteral("ICMS_STB"), QStringLiteral("ICMS_ALIQ"), QStringLiteral("INATIVO")});
        for (int i = 1; i <= kProdutos; ++i)
            b.add(QVariantList{i, ean(i), QStringLiteral("PRODUTO %1").arg(i), QStringLiteral("UN"), QStringLiteral("0"),
                               1.0 + i % 100, 1000.0, QStringLiteral("T"), 18.0, QStringLiteral("N")});
        b.finish();
        d->Tabelas().CONTRIBUINTE.open(c, QStringLiteral("select * from CONTRIBUINTE"));
        d->Tabelas().QryECF.open(c, QStringLiteral("select * from ECF"));
    }
    static LojaItens& instancia()
    {
        // Freed with the application, while Qt is still up.
        static LojaItens* loja = [] {
            qAddPostRoutine([] { delete loja_; });
            return loja_ = new LojaItens;
        }();
        return *loja;
    }
    static inline LojaItens* loja_ = nullptr;
};

// The login the sale screen opens with, answered as the administrator.
int entrarComoAdmin(QDialog* dlg)
{
    auto* f = qobject_cast<TFormLogin*>(dlg);
    f->edtUsuario->setText(QStringLiteral("ADMIN"));
    f->edtSenha->setText(QStringLiteral("adm1"));
    f->btnEntrar->click();
    return f->result();
}

void BM_OpenSaleScreen(benchmark::State& state)
{
    LojaItens& loja = LojaItens::instancia();
    QTemporaryDir dir;
    kv::setStationFolder(dir.path());
    loja.d->Valores().vCaminho = dir.path();
    {
        // A sale of 40 items left in the mirror.
        TVenda v(dir.path());
        v.CriarDataSetsVenda();
        for (int i = 1; i <= 40; ++i)
            v.cdsItem->appendRecord({});
    }

    kvtest::ScriptedOperator op;
    for (auto _ : state) {
        op.modals.push_back(entrarComoAdmin);
        TFormVenda f(loja.d->Pecas());
        f.show();
        if (f.FIDUsuario != 1) {
            state.SkipWithError("login failed");
            break;
        }
        f.FimPrograma = true;
        benchmark::DoNotOptimize(f.Venda->FQtdItens);
    }
    loja.d->Valores().vCaminho = loja.dir.path();
    kv::setStationFolder(loja.dir.path());
}
BENCHMARK(BM_OpenSaleScreen)->Unit(benchmark::kMillisecond);


double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One sale being rung up in a folder of its own, through item entry.
struct VendaAberta {
    QTemporaryDir dir;
    TParametrosVenda par;
    TVenda venda{dir.path()};
    std::unique_ptr<TCupomVenda> cupom;
    std::unique_ptr<TEntradaItem> entrada;
    int n = 0;
    explicit VendaAberta(LojaItens& loja)
    {
        venda.CriarDataSetsVenda();
        cupom = std::make_unique<TCupomVenda>(venda, loja.d->Conexoes().Conexao, EstacaoVenda(loja.d->Pecas()));
        cupom->FIDUsuario = 2;
        entrada = std::make_unique<TEntradaItem>(venda, *cupom, loja.d->Conexoes().Conexao, par, 1,
                                                 EstacaoVenda(loja.d->Pecas()));
        entrada->FIDUsuario = 2;
        venda.cdsItemBeforePost = [this](kv::DataSet& ds) { entrada->cdsItemBeforePost(ds); };
    }
    bool vender() { return entrada->Vender(ean(1 + (n++ * 7919) % kProdutos)) == TEntradaItem::Resultado::Adicionado; }
};

// Ringing up item 5 against item 300 of a sale, taken in pairs side by side
// (each timed item is taken out again, untimed): a change to the sale should
// cost the same whatever its size. Prints both medians and their ratio.
void BM_ItemEntryGrowth(benchmark::State& state)
{
    LojaItens& loja = LojaItens::instancia();
    kvtest::ScriptedOperator op;
    VendaAberta pequena(loja), grande(loja);
    for (int i = 0; i < 4; ++i)
        pequena.vender();
    for (int i = 0; i < 299; ++i)
        grande.vender();
    std::vector<double> t5, t300;
    const auto medir = [&](VendaAberta& v, std::vector<double>& t) {
        QElapsedTimer relogio;
        relogio.start();
        const bool ok = v.vender();
        t.push_back(double(relogio.nsecsElapsed()) / 1000.0);
        state.PauseTiming();
        v.venda.cdsItem->last();
        v.venda.cdsItem->remove();
        v.venda.AtualizarTotais();
        state.ResumeTiming();
        return ok;
    };
    for (auto _ : state) {
        if (!medir(pequena, t5) || !medir(grande, t300)) {
            state.SkipWithError(("item refused: " + op.lastText()).toStdString().c_str());
            break;
        }
    }
    state.counters["item5_us"] = mediana(t5);
    state.counters["item300_us"] = mediana(t300);
    state.counters["ratio_300_5"] = mediana(t5) > 0 ? mediana(t300) / mediana(t5) : 0;
    pequena.venda.LimparVenda();
    grande.venda.LimparVenda();
}
BENCHMARK(BM_ItemEntryGrowth)->Unit(benchmark::kMicrosecond)->Iterations(60);

// Opening the sale screen with a 40-item sale in the mirror against an empty
// mirror, in pairs side by side. Prints both medians and their ratio.
void BM_ReopenSaleGrowth(benchmark::State& state)
{
    LojaItens& loja = LojaItens::instancia();
    kvtest::ScriptedOperator op;
    VendaAberta quarenta(loja);
    for (int i = 0; i < 40; ++i)
        quarenta.vender();
    QTemporaryDir vazia;
    std::vector<double> tVazia, t40;
    bool falhou = false;
    const auto abrir = [&](const QString& pasta, std::vector<double>& t, int itens) {
        kv::setStationFolder(pasta);
        loja.d->Valores().vCaminho = pasta;
        // The two folders take turns with one serial: each opens as a newly
        // set-up station would, not as one refused for another's serial.
        loja.d->Conexoes().Conexao.execute(QStringLiteral("update ECF set ESTACAO = null"));
        op.modals.push_back(entrarComoAdmin);
        QElapsedTimer relogio;
        relogio.start();
        {
            TFormVenda f(loja.d->Pecas());
            f.show();
            t.push_back(double(relogio.nsecsElapsed()) / 1e6);
            falhou = falhou || f.FIDUsuario != 1 || f.Venda->cdsItem->recordCount() != itens;
            f.FimPrograma = true;
        }
    };
    for (auto _ : state) {
        abrir(vazia.path(), tVazia, 0);
        abrir(quarenta.dir.path(), t40, 40);
        if (falhou) {
            state.SkipWithError("login failed or the sale was not reloaded");
            break;
        }
    }
    state.counters["empty_ms"] = mediana(tVazia);
    state.counters["items40_ms"] = mediana(t40);
    state.counters["ratio_40_empty"] = mediana(tVazia) > 0 ? mediana(t40) / mediana(tVazia) : 0;
    loja.d->Valores().vCaminho = loja.dir.path();
    kv::setStationFolder(loja.dir.path());
}
BENCHMARK(BM_ReopenSaleGrowth)->Unit(benchmark::kMillisecond)->Iterations(10);

// Scan of a bar code to the item row posted and mirrored; a sale is closed
// off every 50 items (outside the timing) so the mirror keeps a sale's size.
void itemEntry(benchmark::State& state, bool comSondagem)
{
    LojaItens& loja = LojaItens::instancia();
    std::unique_ptr<kvsim::StationServer> servidor;
    kv::RemoteSqlClient cliente;
    const QString config = QDir(loja.dir.path()).filePath(QStringLiteral("ConfigGeral.ini"));
    if (comSondagem) {
        kvsim::StationServerSettings s;
        s.database = loja.dir.filePath(QStringLiteral("loja.db"));
        s.user = QStringLiteral("api");
        s.password = QStringLiteral("segredo");
        servidor = std::make_unique<kvsim::StationServer>(s);
        const int porta = servidor->start();
        const auto cifra = [](const QString& v) { return TExec::Crypt(QStringLiteral("C"), v); };
        QFile f(config);
        if (porta <= 0 || !f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("station server stand-in did not start");
            return;
        }
        f.write(QStringLiteral("[DADOS]\r\nSERVIDOR=%1\r\nPORTA=%2\r\nAPI_U=%3\r\nAPI_S=%4\r\n")
                    .arg(cifra(QStringLiteral("127.0.0.1")), cifra(QString::number(porta)), cifra(QStringLiteral("api")),
                         cifra(QStringLiteral("segredo")))
                    .toUtf8());
    }
    kvtest::ScriptedOperator op;
    TParametrosVenda par;
    TVenda venda(loja.dir.path());
    venda.CriarDataSetsVenda();
    TCupomVenda cupom(venda, loja.d->Conexoes().Conexao, EstacaoVenda(loja.d->Pecas()));
    cupom.FIDUsuario = 2;
    TEntradaItem entrada(venda, cupom, loja.d->Conexoes().Conexao, par, 1, EstacaoVenda(loja.d->Pecas()));
    entrada.FIDUsuario = 2;
    venda.cdsItemBeforePost = [&](kv::DataSet& ds) { entrada.cdsItemBeforePost(ds); };
    int n = 0;
    for (auto _ : state) {
        const QString codigo = ean(1 + (n * 7919) % kProdutos);
        if (comSondagem && !TEntradaItem::ValidaConexao(cliente, config)) {
            state.SkipWithError("station server did not answer");
            break;
        }
        if (entrada.Vender(codigo) != TEntradaItem::Resultado::Adicionado) {
            state.SkipWithError(("item refused: " + op.lastText()).toStdString().c_str());
            break;
        }
        if (++n % 50 == 0) {
            state.PauseTiming();
            venda.LimparVenda();
            state.ResumeTiming();
        }
    }
    venda.LimparVenda();
}

void BM_ItemEntry(benchmark::State& state) { itemEntry(state, false); }
BENCHMARK(BM_ItemEntry)->Unit(benchmark::kMicrosecond);

// The same, with the station-server probe every Enter runs first.
void BM_ItemEntryWithServerProbe(benchmark::State& state) { itemEntry(state, true); }
BENCHMARK(BM_ItemEntryWithServerProbe)->Unit(benchmark::kMicrosecond);

// The bare indexed lookup of the same products.
void BM_IndexedSelectOfTheProduct(benchmark::State& state)
{
    LojaItens& loja = LojaItens::instancia();
    int n = 0;
    for (auto _ : state) {
        const auto r = loja.d->Conexoes().Conexao.rows(QStringLiteral("select * from PRODUTOS where EAN = :ean"),
                                                       {{QStringLiteral("ean"), ean(1 + (n++ * 7919) % kProdutos)}});
        if (r.size() != 1) {
            state.SkipWithError("product not found");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_IndexedSelectOfTheProduct)->Unit(benchmark::kMicrosecond);

// The description search of one key press ("PRODUTO 12" matches 1,111 rows).
void BM_DescriptionSearchPerKey(benchmark::State& state)
{
    LojaItens& loja = LojaItens::instancia();
    TBuscaProduto busca(loja.d->Conexoes().Conexao, 1);
    kv::DataSet ds;
    TBuscaProduto::CriarPesquisa(ds);
    for (auto _ : state) {
        busca.Pesquisar(ds, QStringLiteral("PRODUTO 12"));
        benchmark::DoNotOptimize(ds.recordCount());
    }
}
BENCHMARK(BM_DescriptionSearchPerKey)->Unit(benchmark::kMicrosecond);

} // namespace
