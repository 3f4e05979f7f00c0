// Closing a sale of 300 items: the closing's store writes in its one
// transaction (payment forms, apportioned discount, the items, the coupon
// completion) beside the bare inserts of the same rows in one transaction.
#include "core/udmPrincipal.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "sale/CupomVenda.h"
#include "sale/FechamentoVenda.h"
#include "sale/Venda.h"
#include "support/LojaBench.h"
#include "support/ScriptedOperator.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times the closing of a 300-item sale through TFechamentoVenda and TCupomVenda, then the same
// kind of rows written by hand-made SQL, so that the gap is the cost of the sale code over the
// store. Each benchmark builds its own Loja and takes a new coupon number from novoCupom in every
// iteration, with the clock paused. The closing runs in a fixed order: Iniciar, the payment forms,
// the discount apportionment, SalvarItens, CompletarCupom and Confirmar.
constexpr int kItens = 300;

// Read twice by the bare benchmark, once to build the column list and once to bind nulls, so one
// array keeps SQL and parameters in step. Its 34 names follow eight fixed columns, giving 42; a
// name present in both groups would appear twice in the insert.
const char* const kColunasItem[] = {
    "QTD",        "VALOR",      "DESCONTO",      "ACRESCIMO",     "VALOR_LIQ",     "VL_TOTAL_PROD",  "UNIDADE",
    "STB",        "IAT",        "IPPT",          "ECF_CAIXA",     "ECF_LOJA",      "TANQUE",         "BOMBA",
    "BICO",       "EI",         "EF",            "IDF_CLIENTE",   "IDF_VENDEDOR",  "DESCRICAO",      "DESCRICAO_ADIC",
    "DATA_ABAST", "HORA_ABAST", "SEQ_ABAST",     "ID_GRADE",      "SERIAL_PRODUTO", "CANCELADO",     "ID_CAIXA",
    "FLAG_AFERICAO", "DESCONTO_RAT", "ACRESCIMO_RAT", "QTD_I",    "QTD_F",         "VL_CUSTO"};

struct Loja : kvbench::LojaBench {
    int coo = 0;
    Loja()
    {
        // The same serial goes into the ECF row, the coupon rows and fech.Serial; changing one
        // means changing them all.
        d->Valores().FSerie = S("SERIE01");
        kv::db::Connection& c = d->Conexoes().Conexao;
        c.execute(S("insert into CONTRIBUINTE (ID, NOMEFANTASIA, CIDADE, UF) values (1, 'LOJA', 'CAMPINAS', 'SP')"));
        c.execute(S("insert into ECF (SERIAL, TIPO, ECF_CAIXA, ECF_LOJA) values ('SERIE01', 'NFC-E', 1, '001')"));
        // Opened after the inserts, so that the two queries find the rows just written.
        d->Tabelas().CONTRIBUINTE.open(c, S("select * from CONTRIBUINTE"));
        d->Tabelas().QryECF.open(c, S("select * from ECF"));
    }
    // A coupon row for the next sale.
    int novoCupom()
    {
        // Incremented before use, so the first coupon is 1. A fresh number per iteration keeps the
        // payment and item rows of one sale apart from those of earlier ones left in the store.
        ++coo;
        d->Conexoes().Conexao.execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, VALOR, CANCELADO) "
                                        "values (:coo, 'SERIE01', 1, 0, 'N')"),
                                      {{S("coo"), coo}});
        return coo;
    }
};

// The sale of 300 items paid by two forms, in memory.
void montarVenda(TVenda& v, int coo)
{
    // One TVenda serves all iterations, so the clearing must come before the 300 appends.
    v.LimparVenda();
    v.FCupom = coo;
    kv::DataSet& i = *v.cdsItem;
    for (int n = 1; n <= kItens; ++n) {
        i.append();
        i.setValue(S("ID"), n);
        i.setValue(S("DESCRICAO"), S("PRODUTO %1").arg(n).toUpper());
        i.setValue(S("ITEM"), n);
        i.setValue(S("QTD"), 1.0);
        // The price cycles through 1 to 10: n = 9 gives 10.00 and n = 10 gives 1.00. Ten items add
        // up to 55.00, so 300 items make 1650.00; less the discount of 10 this is the 1640.00 that
        // formas pays.
        i.setValue(S("VALOR"), 1.0 + n % 10);
        i.setValue(S("VALOR_LIQ"), 1.0 + n % 10);
        i.setValue(S("VL_TOTAL_PROD"), 1.0 + n % 10);
        i.setValue(S("CANCELADO"), S("N"));
        i.setValue(S("CUPOM"), coo);
        i.post();
    }
}

void formas(TVenda& v, int coo)
{
    // Kept apart from montarVenda because these rows belong after Iniciar, inside the measured
    // time: 1000.00 in cash and 640.00 by card.
    v.cdsForma->appendRecord({coo, S("SERIE01"), 1, 1000.0, S("1"), S("DINHEIRO"), S("N"), 1, 0});
    v.cdsForma->appendRecord({coo, S("SERIE01"), 2, 640.0, S("3"), S("CARTAO"), S("N"), 1, 1});
}

void BM_CloseSale300Items(benchmark::State& state)
{
    Loja loja;
    kvtest::ScriptedOperator op;
    TVenda venda(loja.dir.path());
    venda.CriarDataSetsVenda();
    TFechamentoVenda fech(venda, loja.d->Conexoes().Conexao);
    fech.Serial = S("SERIE01");
    fech.Empresa = 1;
    // The handler holds fech by reference and is stored in venda, which outlives fech, so it must
    // not fire once fech is gone.
    venda.OnGravarForma = [&](kv::DataSet& ds) { fech.GravarForma(ds); };
    TCupomVenda cupom(venda, loja.d->Conexoes().Conexao, EstacaoVenda(loja.d->Pecas()));
    cupom.PararNoErro = true;
    for (auto _ : state) {
        state.PauseTiming();
        montarVenda(venda, loja.novoCupom());
        state.ResumeTiming();
        fech.Iniciar();
        formas(venda, venda.FCupom);
        {
            // The inner block limits lote to the apportionment: Concluir is called and lote
            // destroyed before SalvarItens starts.
            TVenda::EspelhoAdiado lote(venda);
            TFechamentoVenda::RateioDescontoICMS(*venda.cdsItem, false, -10);
            lote.Concluir();
        }
        cupom.SalvarItens();
        fech.CompletarCupom(S("OBS"), 0, 0);
        fech.Confirmar();
    }
    state.counters["itens"] = kItens;
}
BENCHMARK(BM_CloseSale300Items)->Unit(benchmark::kMillisecond);

// The same rows (every column the closing writes) as bare statements in one
// transaction.
void BM_BareInsertsOf300Items(benchmark::State& state)
{
    Loja loja;
    kv::db::Connection& c = loja.d->Conexoes().Conexao;
    // Every column the closing writes for an item.
    QStringList cols{S("COO"), S("SERIAL"), S("ITEM"), S("ID_CONTRIBUINTE"), S("ID_DEPOSITO"), S("ID_PRODUTO"), S("ALIQ"),
                     S("ID_VENDEDOR")};
    for (const char* col : kColunasItem)
        cols << S(col);
    QStringList marcas;
    for (const QString& col : cols)
        marcas << S(":") + col;
    const QString sqlItem =
        S("insert into CF_CUPOM_ITEM (%1) values (%2)").arg(cols.join(S(", ")), marcas.join(S(", ")));
    for (auto _ : state) {
        state.PauseTiming();
        const int coo = loja.novoCupom();
        state.ResumeTiming();
        // Opened after the clock resumes, so the cost of the transaction and its commit counts, as
        // Iniciar and Confirmar do in the other benchmark.
        kv::db::Transaction t(c);
        for (int n = 1; n <= 2; ++n)
            c.execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, ID_CAIXA, INDICE, DESCRICAO, "
                        "ID_CONTRIBUINTE, TIPO_CART) values (:coo, 'SERIE01', :item, 10, 'N', 1, '1', 'DINHEIRO', 1, 0)"),
                      {{S("coo"), coo}, {S("item"), n}});
        for (int n = 1; n <= kItens; ++n) {
            kv::db::Params p{{S("COO"), coo}, {S("SERIAL"), S("SERIE01")}, {S("ITEM"), n}, {S("ID_CONTRIBUINTE"), 1},
                             {S("ID_DEPOSITO"), 0}, {S("ID_PRODUTO"), n}, {S("ALIQ"), 0.0}, {S("ID_VENDEDOR"), S("0")}};
            // Nulls go in first and the few real values after them; the reverse order would wipe
            // the values out.
            for (const char* col : kColunasItem)
                p.insert(S(col), QVariant());
            p.insert(S("QTD"), 1.0);
            p.insert(S("VALOR"), 2.0);
            p.insert(S("VALOR_LIQ"), 2.0);
            p.insert(S("VL_TOTAL_PROD"), 2.0);
            // About the share of one item when 10 is spread over 300 (0.033).
            p.insert(S("DESCONTO_RAT"), 0.03);
            p.insert(S("DESCRICAO"), S("PRODUTO %1").arg(n));
            p.insert(S("CANCELADO"), S("N"));
            c.execute(sqlItem, p);
        }
        c.execute(S("update CF_CUPOM set VALOR = 0, INFADICIONALNFCE = 'OBS', FLAG_SIS = '0' where COO = :coo and "
                    "SERIAL = 'SERIE01'"),
                  {{S("coo"), coo}});
        t.commit();
    }
    state.counters["itens"] = kItens;
}
BENCHMARK(BM_BareInsertsOf300Items)->Unit(benchmark::kMillisecond);

} // namespace
