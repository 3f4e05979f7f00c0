/*
 * Builds the station's services around one shared set of connections, values and tables, then
 * wires them to each other and to the screens. The constructor makes the objects and ties the
 * fuel-station callbacks to the shared services; DataModuleCreate then hands over to the start-up
 * object. Pecas and ServicosLogin give out pointers into this module, so whatever they return must
 * not outlive it.
 */
#include "core/udmPrincipal.h"

#include "core/AssinaturaEAD.h"
#include "core/AtualizacaoOnline.h"
#include "core/CarteiraDigital.h"
#include "core/ConexoesEstacao.h"
#include "core/EmpresaStore.h"
#include "core/InicioEstacao.h"
#include "core/Permissoes.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/TrocaFidelidade.h"
#include "services/KvIBPTax.h"

// Members are built in the order the header declares them, not the order written here. valores_,
// tabelas_ and conexoes_ must stay declared first, because the later services take parts of them.
// inicio_ receives *this while atualizacao_ and ibpt_ are not yet set.
Tdm::Tdm(TdmAtualiza* atualiza, QObject* parent)
    : QObject(parent), tabelas_(std::make_unique<TTabelasTrabalho>()), conexoes_(std::make_unique<TConexoesEstacao>()),
      servicos_(std::make_unique<TServicosLoja>(conexoes_->Conexao, conexoes_->ConnAuditoria, valores_.vDataECF)),
      permissoes_(std::make_unique<TPermissoes>(conexoes_->Conexao)),
      posto_(std::make_unique<TPostoDados>(conexoes_->Conexao, valores_.vDataECF)),
      carteira_(std::make_unique<TCarteiraDigital>(conexoes_->Conexao, valores_.vCaminho)),
      ead_(std::make_unique<TAssinaturaEAD>(this)),
      fidelidade_(std::make_unique<TTrocaFidelidade>([this] { return servicos_->CreateID(QStringLiteral("SAC")); })),
      inicio_(std::make_unique<TInicioEstacao>(*this, atualiza)),
      atualizacao_(std::make_unique<TAtualizacaoOnline>(conexoes_->Conexao, valores_, *inicio_, atualiza)),
      ibpt_(new TKvIBPTax(this))
{
    setObjectName(QStringLiteral("dm"));
    ibpt_->setObjectName(QStringLiteral("KvIBPTax1"));
    permissoes_->Login = ServicosLogin();
    posto_->CaixaAbertoDia = [this](int u) { return servicos_->GetCaixaAbertoDia(u); };
    posto_->CaixaAberto = [this](int u) { return servicos_->GetCaixaAberto(u); };
    posto_->Terminal = [this] { return TServicosLoja::GetTerminal(valores_.vCaminho); };
    posto_->Empresa = [this] { return IdEmpresa(tabelas_->CONTRIBUINTE); };
}

// Defined here, where the service types are complete: the header only forward-declares them, and
// unique_ptr needs the full type to delete.
Tdm::~Tdm() = default;

TServicosLogin Tdm::ServicosLogin()
{
    return {&conexoes_->Conexao, &valores_, &tabelas_->CONTRIBUINTE, servicos_.get()};
}

TPecasEstacao Tdm::Pecas()
{
    TPecasEstacao p;
    p.loja = &conexoes_->Conexao;
    p.servidor = &conexoes_->RESTDataBase;
    p.valores = &valores_;
    p.servicos = servicos_.get();
    p.permissoes = permissoes_.get();
    p.posto = posto_.get();
    p.carteira = carteira_.get();
    p.contribuinte = &tabelas_->CONTRIBUINTE;
    p.ecf = &tabelas_->QryECF;
    p.abastecimentos = &tabelas_->sqlAbastec;
    p.ibpt = ibpt_;
    // The start-up may have learnt the automation host after the channel
    // was made: the address is taken at each connect.
    p.conectaPosto = [this](bool testar) {
        posto_->vPostoIP = valores_.vPostoIP;
        return posto_->ConectaPosto(testar);
    };
    // The order matters: the clock is refreshed first, vDataECF is taken from it, and only then
    // are the two stock saves run, so they run with the new day in place.
    p.renovarDia = [this] {
        servicos_->AtualizaDataHora();
        valores_.vDataECF = servicos_->DataHoje();
        servicos_->SalvarEstoque();
        posto_->SalvarEstoqueCombustivel();
    };
    // The signature text read back is dropped here; callers of this hook want only the file
    // signed.
    p.AssinarEAD = [this](const QString& arquivo) {
        QString ead;
        ead_->assinatura_digital(arquivo, 0, ead);
    };
    p.DefinirOperador = [this](std::function<int()> operador) { posto_->OperadorAtual = std::move(operador); };
    p.AutenticarCarteira = [this] { carteira_->AutenticaShipay(); };
    return p;
}

bool Tdm::DataModuleCreate()
{
    return inicio_->DataModuleCreate();
}
