#include "support/ControladorFixture.h"

#include "core/udmPrincipal.h"
#include "db/DemoStore.h"
#include "db/StoreSchema.h"
#include "platform/DataSet.h"
#include "sale/ComprovantesVenda.h"
#include "sale/ControladorVenda.h"
#include "sale/Venda.h"

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
} // namespace

ControladorFixture::ControladorFixture() = default;
ControladorFixture::~ControladorFixture() = default;

bool ControladorFixture::abrirLoja()
{
    store = kvtest::TestStore::forTest(GetParam());
    if (!store)
        return false;
    d = std::make_unique<Tdm>(nullptr);
    d->Conexao.open(store->settings());
    kv::db::Connection& loja = d->Conexao;
    kv::storedb::applyStoreSchema(loja);
    kv::storedb::fillDemoStore(loja);
    d->vCaminho = st.path();
    d->FSerie = kv::storedb::demoStationSerial();
    d->CONTRIBUINTE.open(loja, S("select * from CONTRIBUINTE"));
    d->QryECF.open(loja, S("select * from ECF"));
    usuario = loja.scalar(S("select ID from USUARIO where NOMEUSUARIO = 'CAIXA'")).toInt();
    empresa = d->CONTRIBUINTE.value(0, S("ID")).toInt();
    loja.execute(S("delete from NUMERADOR where TABELA = 'TNOTADUPLICATA'"));
    loja.execute(S("insert into NUMERADOR (TABELA, SEQUENCIAL) values ('TNOTADUPLICATA', 0)"));
    d->AtualizaDataHora();
    loja.execute(S("insert into CAIXA (ID_USUARIO, DATA) values (:u, :d)"), {{S("u"), usuario}, {S("d"), d->DataHoje()}});
    d->vDataECF = d->DataHoje();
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
    e.loja = &d->Conexao;
    e.CreateID = [this](const QString& t) { return d->CreateID(t); };
    e.CaixaAberto = [this](int u) { return d->GetCaixaAbertoDia(u); };
    e.Serial = [this] { return d->FSerie; };
    const int emp = empresa;
    e.Empresa = [emp] { return emp; };
    e.DataECF = [this] { return d->vDataECF; };
    e.Usuario = [this] { return usuario; };
    e.NomeUsuario = [] { return S("CAIXA"); };
    e.NaoFiscal = [naoFiscal] { return naoFiscal; };
    c = std::make_unique<TControladorVenda>(*venda, par, std::move(e), impressao, op);
}

void ControladorFixture::TearDown()
{
    c.reset();
    comp.reset();
    venda.reset();
    d.reset();
    store.reset();
}

void ControladorFixture::concluir()
{
    for (int i = 0; i < 600 && c->Ocupado(); ++i)
        relogio.advance(100);
    ASSERT_FALSE(c->Ocupado());
}
