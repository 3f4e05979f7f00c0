// A whole sale through the sale controller with no screen: 10 items rung up
// by code, two tenders (account charge and cash), the closing, the hand-off
// to the emission stand-in (it answers on its first poll) and the receipt
// printed to a file; beside it the bare inserts of the same store rows in
// one transaction. The clock is the tests' one, so the closing's pauses
// between printouts cost nothing and only the work is measured.
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"
#include "sale/ParametrosVenda.h"
#include "sale/Venda.h"
#include "sim/emissor/Emissor.h"
#include "support/FakeClock.h"
#include "support/LojaBench.h"
#include "support/ScriptedOperator.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Both benchmarks and the product rows in Loja run from 1 to this count, so the controller's sale
// and the bare inserts stay comparable when it changes.
constexpr int kItens = 10;

// The bench store made ready to sell: demo rows, products, an open till and a printer
// configuration. The two ids are read back from the demo rows and later answered by the station
// callbacks.
struct Loja : kvbench::LojaBench {
    int usuario = 0;
    int empresa = 0;
    Loja()
    {
        kv::db::Connection& c = d->Conexoes().Conexao;
        kv::storedb::fillDemoStore(c);
        d->Valores().FSerie = kv::storedb::demoStationSerial();
        d->Tabelas().CONTRIBUINTE.open(c, S("select * from CONTRIBUINTE"));
        d->Tabelas().QryECF.open(c, S("select * from ECF"));
        empresa = d->Tabelas().CONTRIBUINTE.value(0, S("ID")).toInt();
        usuario = c.scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
        kv::db::Transaction t(c);
        // Product n gets ID and EAN 990000 + n and costs 1 + n: the first is 990001 at 2.00, the
        // tenth 990010 at 11.00, and one of each comes to 65.00. The stock of 1,000,000 leaves
        // room for many iterations.
        for (int n = 1; n <= kItens; ++n)
            c.execute(S("insert into PRODUTOS (ID, EAN, NCM, DESCRICAO, UNIDADE, TIPO, VALOR_VENDA, VALOR_CUSTO, "
                        "ESTOQUE, ICMS_STB, ICMS_ALIQ, ICMS_IAT, ICMS_IPPT, INATIVO) values (:id, :ean, '61091000', "
                        ":d, 'UN', '0', :v, 1, 1000000, 'T', 18, 'A', 'T', 'N')"),
                      {{S("id"), 990000 + n}, {S("ean"), QString::number(990000 + n)},
                       {S("d"), S("PRODUTO %1").arg(n)}, {S("v"), 1.0 + n}});
        // Deleting first leaves exactly one counter row for this table, starting at 0, whatever
        // the demo store put there.
        c.execute(S("delete from NUMERADOR where TABELA = 'TNOTADUPLICATA'"));
        c.execute(S("insert into NUMERADOR (TABELA, SEQUENCIAL) values ('TNOTADUPLICATA', 0)"));
        t.commit();
        d->Servicos().AtualizaDataHora();
        // The till is opened for the same date that vDataECF receives below, both taken after
        // AtualizaDataHora, so the user, the till and the fiscal date agree.
        c.execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
                  {{S("u"), usuario}, {S("d"), d->Servicos().DataHoje()}});
        d->Valores().vDataECF = d->Servicos().DataHoje();
        // The local QFile is flushed and closed when the constructor ends, which is before the
        // benchmark hands this directory to ConfigurarImpressora.
        QFile ini(dir.filePath(S("ConfigGeral.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write((S("[PDV]\nTIPOIMP=2\nIMPMODELO=1\nIMPPORTA=") + dir.filePath(S("impressora.txt")) + u'\n').toUtf8());
    }
};

// Builds the account charge tender: the amount goes into valor, valorOK and NVALOR alike, and coo
// ties the receivable to its coupon.
TPagamentoAceito conta(double valor, int coo)
{
    TPagamentoAceito a;
    a.valor = valor;
    a.valorOK = valor;
    a.registro = {{S("CNUMERO"), S("1/1")}, {S("NVALOR"), valor}, {S("FK_CLIENTE"), 15},
                  {S("IMPRESSAO"), S("S")}, {S("VALE"), S("V-1")},  {S("COO"), coo}};
    return a;
}

void BM_WholeSaleThroughTheController(benchmark::State& state)
{
    // Declared first, so the fake clock is in place before anything is built that may read the
    // time, and is destroyed last.
    kvtest::FakeClock relogio;
    Loja loja;
    kvtest::ScriptedOperator op;
    TParametrosVenda par;
    par.PERGUNTAIMP = true;
    TImpressoraVenda imp;
    imp.ConfigurarImpressora(loja.dir.path(), 0, {});
    TVenda venda(loja.dir.path());
    venda.CriarDataSetsVenda();
    TComprovantesVenda comp(venda, loja.d->Pecas());
    TImpressaoDireta impressao(imp, comp);
    TEnvioNFCe envio(loja.d->Conexoes().Conexao, par, imp);
    envio.Serial = loja.d->Valores().FSerie;
    envio.Venda = &venda;
    envio.tmpCadastro.Abrir();
    Tdm& d = *loja.d;
    TEstacaoVenda e = EstacaoVenda(d.Pecas());
    e.loja = &d.Conexoes().Conexao;
    // The callbacks hold references to d and loja, both of which outlive the controller that
    // receives them.
    e.CreateID = [&d](const QString& t) { return d.Servicos().CreateID(t); };
    e.CaixaAberto = [&d](int u) { return d.Servicos().GetCaixaAbertoDia(u); };
    e.Serial = [&d] { return d.Valores().FSerie; };
    e.Empresa = [&loja] { return loja.empresa; };
    e.DataECF = [&d] { return d.Valores().vDataECF; };
    e.Usuario = [&loja] { return loja.usuario; };
    e.NomeUsuario = [] { return S("CAIXA"); };
    e.NaoFiscal = [] { return false; };
    // e is moved from here, so every callback has to be set above this line.
    TControladorVenda c(venda, par, std::move(e), impressao, op);
    // Returns at once; the outcome comes later through fim, which is moved into the asynchronous
    // send. That is why the loop below has to wait on Ocupado().
    c.EnviarNFCe = [&envio](int coo, bool imprimir, const QString&, TControladorVenda::FimNFCe fim) {
        envio.EnviarNFCeAssincrono(coo, imprimir, false, std::move(fim));
        return true;
    };
    kvsim::EmissorSettings s;
    s.store.engine = kv::db::Engine::SQLite;
    s.store.database = loja.dir.filePath(S("loja.db"));
    // Equal to the step of relogio.advance(100) in the sale loop, so one step covers one interval.
    s.intervaloMs = 100;
    s.nfce.csc = S("KORVI0TESTE0CSC000000000000000000001");
    s.nfce.idCSC = S("000001");
    kvsim::Emissor emissor(s);
    emissor.start();

    int vendas = 0;
    for (auto _ : state) {
        for (int n = 1; n <= kItens; ++n)
            if (c.AdicionarItem(QString::number(990000 + n)) != TEntradaItem::Resultado::Adicionado) {
                // SkipWithError only records the error and does not leave the function, hence the
                // return.
                state.SkipWithError("item recusado");
                return;
            }
        // FCupom is read after the items are in, so the charge carries the current coupon's
        // number. The tenders of 10 and 100 more than cover the 65.00 of goods.
        c.AdicionarPagamento(2, conta(10, venda.FCupom));
        c.AdicionarPagamento(1, 100);
        if (!c.Fechar()) {
            state.SkipWithError("fechamento recusado");
            return;
        }
        // Nothing sleeps here: fake time moves on 100 ms per turn until the controller has
        // finished, so the next sale starts from an idle one.
        while (c.Ocupado())
            relogio.advance(100);
        ++vendas;
    }
    // A sale that made the controller speak to the operator is not the plain path being measured,
    // so one message fails the run and its text is reported.
    if (!op.messages.empty())
        state.SkipWithError(op.lastText().toStdString().c_str());
    state.counters["itens"] = kItens;
}
BENCHMARK(BM_WholeSaleThroughTheController)->Unit(benchmark::kMillisecond);

// The store rows of that sale as bare statements: the coupon, its items,
// the two payment forms, the receivable and the coupon's completion.
void BM_BareInsertsOfTheSameSale(benchmark::State& state)
{
    Loja loja;
    kv::db::Connection& c = loja.d->Conexoes().Conexao;
    const QString serial = loja.d->Valores().FSerie;
    // Raised before use, so the first coupon is 100001. Rows stay in the store between iterations,
    // and a fresh number keeps their keys apart.
    int coo = 100000;
    for (auto _ : state) {
        ++coo;
        const kv::db::Params chave{{S("coo"), coo}, {S("s"), serial}};
        // The coupon goes in before the transaction opens; the items, payments, receivable and
        // completion below commit together.
        c.execute(S("insert into CF_CUPOM (COO, SERIAL, ID_CONTRIBUINTE, VALOR, CANCELADO) values (:coo, :s, 1, 0, 'N')"),
                  chave);
        kv::db::Transaction t(c);
        for (int n = 1; n <= kItens; ++n) {
            // A copy, because chave is used again unchanged by the statements after the loops.
            kv::db::Params p = chave;
            p.insert(S("item"), n);
            p.insert(S("id"), 990000 + n);
            c.execute(S("insert into CF_CUPOM_ITEM (COO, SERIAL, ITEM, ID_PRODUTO, ID_CONTRIBUINTE, QTD, VALOR, VALOR_LIQ, "
                        "VL_TOTAL_PROD, DESCRICAO, UNIDADE, STB, ALIQ, CANCELADO, ID_CAIXA) values (:coo, :s, :item, :id, "
                        "1, 1, 2, 2, 2, 'PRODUTO', 'UN', 'T', 18, 'N', 1)"),
                      p);
        }
        for (int n = 1; n <= 2; ++n) {
            kv::db::Params p = chave;
            p.insert(S("item"), n);
            c.execute(S("insert into CF_CUPOM_FPG (COO, SERIAL, ITEM, VALOR, CANCELADO, ID_CAIXA, INDICE, DESCRICAO, "
                        "ID_CONTRIBUINTE, TIPO_CART) values (:coo, :s, :item, 10, 'N', 1, '1', 'DINHEIRO', 1, 0)"),
                      p);
        }
        // The coupon number serves as HANDLE too, which spares this side the numbering through
        // NUMERADOR.
        c.execute(S("insert into TNOTADUPLICATA (HANDLE, CNUMERO, NVALOR, FK_CLIENTE, TIPO, N_CUPOM, SERIAL, SALDO) "
                    "values (:coo, '1/1', 10, 15, 'V', :coo, :s, 10)"),
                  chave);
        c.execute(S("update CF_CUPOM set VALOR = 0, INFADICIONALNFCE = 'OBS', FLAG_SIS = '0', FLAG_ENVIAR = 'S' "
                    "where COO = :coo and SERIAL = :s"),
                  chave);
        t.commit();
    }
    state.counters["itens"] = kItens;
}
BENCHMARK(BM_BareInsertsOfTheSameSale)->Unit(benchmark::kMillisecond);

} // namespace
