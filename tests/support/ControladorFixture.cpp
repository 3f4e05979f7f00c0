/*
 * Builds the parts of a sale controller step by step, so that a test can run a sale without a
 * screen. abrirLoja prepares the store and the data module, criarVenda puts the sale on top of
 * them, and criarControlador joins both through callbacks; ligarEnvioNFCe comes last, as it needs
 * the sale and the controller. The parts live in the fixture's members and refer to one another,
 * so TearDown frees them in a fixed order.
 */
#include "support/ControladorFixture.h"

#include "sale/EnvioNFCe.h"
#include "sale/ImpressoraVenda.h"

#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/Venda.h"

namespace {
} // namespace

// Defined here because the header only forward-declares the types its unique_ptr members own, and
// deleting them needs the complete types.
ControladorFixture::ControladorFixture() = default;
ControladorFixture::~ControladorFixture() = default;

bool ControladorFixture::abrirLoja()
{
    store = kvtest::TestStore::forTest(GetParam());
    if (!store)
        return false;
    d = std::make_unique<Tdm>(nullptr);
    d->Conexoes().Conexao.open(store->settings());
    kv::db::Connection& loja = d->Conexoes().Conexao;
    kv::storedb::applyStoreSchema(loja);
    kv::storedb::fillDemoStore(loja);
    d->Valores().vCaminho = st.path();
    d->Valores().FSerie = kv::storedb::demoStationSerial();
    d->Tabelas().CONTRIBUINTE.open(loja, S("select * from CONTRIBUINTE"));
    d->Tabelas().QryECF.open(loja, S("select * from ECF"));
    usuario = loja.scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
    empresa = d->Tabelas().CONTRIBUINTE.value(0, S("ID")).toInt();
    // Deleting before inserting leaves exactly one row at 0, whether or not the demo data had one.
    loja.execute(S("delete from NUMERADOR where TABELA = 'TNOTADUPLICATA'"));
    loja.execute(S("insert into NUMERADOR (TABELA, SEQUENCIAL) values ('TNOTADUPLICATA', 0)"));
    d->Servicos().AtualizaDataHora();
    // The till row and vDataECF take the same DataHoje, so the open till matches the fiscal date.
    loja.execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"),
                 {{S("u"), usuario}, {S("d"), d->Servicos().DataHoje()}});
    d->Valores().vDataECF = d->Servicos().DataHoje();
    return true;
}

void ControladorFixture::criarVenda()
{
    venda = std::make_unique<TVenda>(st.path());
    venda->CriarDataSetsVenda();
    comp = std::make_unique<TComprovantesVenda>(*venda, d->Pecas());
    comp->FIDUsuario = usuario;
}

void ControladorFixture::criarControlador(IImpressaoVenda& impressao, bool naoFiscal)
{
    TEstacaoVenda e = EstacaoVenda(d->Pecas());
    e.loja = &d->Conexoes().Conexao;
    e.CreateID = [this](const QString& t) { return d->Servicos().CreateID(t); };
    // The callbacks that capture this read the fixture when called, so it must outlive the
    // controller. Only the company and naoFiscal are copied now, and later changes to them go
    // unseen.
    e.CaixaAberto = [this](int u) { return d->Servicos().GetCaixaAbertoDia(u); };
    e.Serial = [this] { return d->Valores().FSerie; };
    const int emp = empresa;
    e.Empresa = [emp] { return emp; };
    e.DataECF = [this] { return d->Valores().vDataECF; };
    e.Usuario = [this] { return usuario; };
    e.NomeUsuario = [] { return S("CAIXA"); };
    e.NaoFiscal = [naoFiscal] { return naoFiscal; };
    c = std::make_unique<TControladorVenda>(*venda, par, std::move(e), impressao, op);
}

void ControladorFixture::ligarEnvioNFCe(TImpressoraVenda& imp)
{
    envio = std::make_unique<TEnvioNFCe>(d->Conexoes().Conexao, par, imp);
    envio->Serial = d->Valores().FSerie;
    envio->Venda = venda.get();
    envio->tmpCadastro.Abrir();
    c->EnviarNFCe = [this](int coo, bool imprimir, const QString&, TControladorVenda::FimNFCe fim) {
        // fim goes in twice: as the normal ending and, captured by copy, inside the callback that
        // reports NaoEnviada.
        envio->EnviarNFCeVenda(coo, imprimir, fim, [fim] { fim.NaoEnviada(); });
        return true;
    };
}

void ControladorFixture::TearDown()
{
    // The controller goes first because its callbacks use envio and d; the store goes last, after
    // the data module connected to it. After a skipped set-up the pointers are empty and reset
    // does nothing.
    c.reset();
    envio.reset();
    comp.reset();
    venda.reset();
    d.reset();
    store.reset();
}

void ControladorFixture::concluir()
{
    for (int i = 0; i < 600 && c->Ocupado(); ++i)
        relogio.advance(100);
    // A failed ASSERT leaves only this function; the calling test goes on.
    ASSERT_FALSE(c->Ocupado());
}
