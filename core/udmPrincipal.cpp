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
#include "core/TrocaFidelidade.h"
#include "platform/DataSet.h"
#include "services/KvIBPTax.h"

struct Tdm::TTabelasTrabalho {
    kv::DataSet CONTRIBUINTE{QStringLiteral("CONTRIBUINTE")};
    kv::DataSet Forma_pag{QStringLiteral("TIPOS_PAG")};
    kv::DataSet QryECF{QStringLiteral("ECF")};
    kv::DataSet Bicos{QStringLiteral("BICOS")};
    kv::DataSet Tanques{QStringLiteral("TANQUES")};
    kv::DataSet sqlAbastec{QStringLiteral("BICOSABAST")};
    kv::DataSet SHOUSE{QStringLiteral("SHOUSE")};
    kv::DataSet Inutilizar{QStringLiteral("INUTILIZAR_NFCE")};
};

QString& Tdm::vArquivoPrograma = TAtualizacaoOnline::vArquivoPrograma;
std::function<void(const QString&)>& Tdm::IniciarPrograma = TAtualizacaoOnline::IniciarPrograma;

Tdm::Tdm(TdmAtualiza* atualiza, QObject* parent)
    : QObject(parent)
    , conexoes_(std::make_unique<TConexoesEstacao>())
    , servicos_(std::make_unique<TServicosLoja>(conexoes_->Conexao, conexoes_->ConnAuditoria, valores_.vDataECF))
    , permissoes_(std::make_unique<TPermissoes>(conexoes_->Conexao))
    , atualizacao_(std::make_unique<TAtualizacaoOnline>(*this, atualiza))
    , carteira_(std::make_unique<TCarteiraDigital>(conexoes_->Conexao, valores_.vCaminho))
    , ead_(std::make_unique<TAssinaturaEAD>(this))
    , fidelidade_(std::make_unique<TTrocaFidelidade>([this] { return CreateID(QStringLiteral("SAC")); }))
    , inicio_(std::make_unique<TInicioEstacao>(*this, atualiza))
    , Conexao(conexoes_->Conexao)
    , ConnAuditoria(conexoes_->ConnAuditoria)
    , RESTDataBase(conexoes_->RESTDataBase)
    , tabelas_(std::make_unique<TTabelasTrabalho>())
    , CONTRIBUINTE(tabelas_->CONTRIBUINTE)
    , Forma_pag(tabelas_->Forma_pag)
    , QryECF(tabelas_->QryECF)
    , Bicos(tabelas_->Bicos)
    , Tanques(tabelas_->Tanques)
    , sqlAbastec(tabelas_->sqlAbastec)
    , SHOUSE(tabelas_->SHOUSE)
    , Inutilizar(tabelas_->Inutilizar)
    , sqlDataHoje(servicos_->sqlDataHoje)
    , sqlHoraHoje(servicos_->sqlHoraHoje)
    , IdFTP1(atualizacao_->IdFTP1)
    , FnTamanhoTotal(atualizacao_->FnTamanhoTotal)
    , FToken_Ace(carteira_->FToken_Ace)
    , FToken_Ref(carteira_->FToken_Ref)
{
    setObjectName(QStringLiteral("dm"));
    KvIBPTax1 = new TKvIBPTax(this);
    KvIBPTax1->setObjectName(QStringLiteral("KvIBPTax1"));
    permissoes_->Login = ServicosLogin();
    posto_ = std::make_unique<TPostoDados>(conexoes_->Conexao, vDataECF);
    posto_->OperadorAtual = [this] { return OperadorVenda ? OperadorVenda() : 0; };
    posto_->CaixaAbertoDia = [this](int u) { return GetCaixaAbertoDia(u); };
    posto_->CaixaAberto = [this](int u) { return GetCaixaAberto(u); };
    posto_->Terminal = [this] { return TServicosLoja::GetTerminal(vCaminho); };
    posto_->Empresa = [this] { return IdEmpresa(CONTRIBUINTE); };
}

Tdm::~Tdm() = default;

TPecasEstacao Tdm::Pecas()
{
    TPecasEstacao p;
    p.loja = &Conexao;
    p.servidor = &RESTDataBase;
    p.valores = &valores_;
    p.servicos = servicos_.get();
    p.permissoes = permissoes_.get();
    p.posto = posto_.get();
    p.carteira = carteira_.get();
    p.contribuinte = &CONTRIBUINTE;
    p.ecf = &QryECF;
    p.abastecimentos = &sqlAbastec;
    p.ibpt = KvIBPTax1;
    p.conectaPosto = [this](bool testar) {
        QString erro;
        ConectaPosto(testar, erro);
        return erro;
    };
    p.renovarDia = [this] {
        AtualizaDataHora();
        vDataECF = DataHoje();
        SalvarEstoque();
        SalvarEstoqueCombustivel();
    };
    p.AssinarEAD = [this](const QString& arquivo) {
        QString ead;
        assinatura_digital(arquivo, 0, ead);
    };
    p.DefinirOperador = [this](std::function<int()> operador) { OperadorVenda = std::move(operador); };
    p.AutenticarCarteira = [this] { AutenticaShipay(); };
    return p;
}

bool Tdm::DataModuleCreate() { return inicio_->DataModuleCreate(); }

// Shared database services.
QDate Tdm::DataHoje() const { return servicos_->DataHoje(); }
int Tdm::CreateID(const QString& vTabela) { return servicos_->CreateID(vTabela); }
int Tdm::GetCaixaAberto(int idUsuario) { return servicos_->GetCaixaAberto(idUsuario); }
int Tdm::GetCaixaAbertoDia(int idUsuario) { return servicos_->GetCaixaAbertoDia(idUsuario); }
QDate Tdm::GetCaixaAbertoData(int idUsuario) { return servicos_->GetCaixaAbertoData(idUsuario); }
int Tdm::GetVendedorVinculadoID(int idUsuario) { return servicos_->GetVendedorVinculadoID(idUsuario); }
QString Tdm::GetVendedorVinculadoNOME(int idUsuario) { return servicos_->GetVendedorVinculadoNOME(idUsuario); }
void Tdm::AtualizaDataHora() { servicos_->AtualizaDataHora(); }
void Tdm::Log(const QString& funcao, int idFuncao, const QString& nomeUsuario, int idUsuario)
{
    servicos_->Log(funcao, idFuncao, nomeUsuario, idUsuario);
}
void Tdm::SalvarEstoque() { servicos_->SalvarEstoque(); }
QString Tdm::GetTerminal() { return TServicosLoja::GetTerminal(vCaminho); }

// Online update.
QString Tdm::ArquivoPrograma() const { return atualizacao_->ArquivoPrograma(); }
bool Tdm::ConectarFTP() { return atualizacao_->ConectarFTP(); }
QString Tdm::VersaoLocal() { return atualizacao_->VersaoLocal(); }
QString Tdm::VersaoOnline() { return atualizacao_->VersaoOnline(); }
QString Tdm::VersaoLocalIBPT() { return atualizacao_->VersaoLocalIBPT(); }
QString Tdm::VersaoOnlineIBPT() { return atualizacao_->VersaoOnlineIBPT(); }
void Tdm::BaixarAtualizacao() { atualizacao_->BaixarAtualizacao(); }
void Tdm::TrocarExecutavel() { atualizacao_->TrocarExecutavel(); }
void Tdm::BaixarTabelaIBPT() { atualizacao_->BaixarTabelaIBPT(); }
void Tdm::GravarVersao() { atualizacao_->GravarVersao(); }
void Tdm::GravarVersaoIBPT() { atualizacao_->GravarVersaoIBPT(); }

// Functions, permissions and releases.
void Tdm::CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao)
{
    permissoes_->CadastrarFuncao(pTag, pGrupo, pDescricao);
}
bool Tdm::VerificaFuncao(int pTag, int pPerfil) { return permissoes_->VerificaFuncao(pTag, pPerfil); }
void Tdm::SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo) { permissoes_->SalvarFuncao(pTag, pPerfil, sAtivo); }
void Tdm::SalvarTecla(int pTag, int pTecla, const QString& sCtrl) { permissoes_->SalvarTecla(pTag, pTecla, sCtrl); }
int Tdm::RetornaPerfilUsuario(int vID) { return permissoes_->RetornaPerfilUsuario(vID); }
double Tdm::ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib)
{
    return permissoes_->ValidaLiberacao(vCampo, vPerfil, FIDUsuarioLib, FUsuarioLib);
}

// Wallet gateway, EAD and loyalty exchange.
void Tdm::AutenticaShipay() { carteira_->AutenticaShipay(); }
TKvEAD* Tdm::KvEAD1() { return ead_->KvEAD1(); }
void Tdm::assinatura_digital(const QString& Arquivo, int Flag, QString& Retorno)
{
    ead_->assinatura_digital(Arquivo, Flag, Retorno);
}
bool Tdm::ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros, const QString& Hora,
                  const QString& Data, const QString& Identificacao, const QString& NSU, const QString& Total,
                  const QStringList& Cupom, const QString& FormaPag, std::function<void(const TResultadoSac&)> fim)
{
    return fidelidade_->ADM_SAC(Operacao, Produtos, Litros, Hora, Data, Identificacao, NSU, Total, Cupom, FormaPag,
                                std::move(fim));
}

// Fuel station.
kv::TcpLineClient& Tdm::IdTCPClient1() { return posto_->IdTCPClient1; }
double Tdm::GetPrecoBico(const QString& nrBico) { return posto_->GetPrecoBico(nrBico); }
int Tdm::GetProdutoBico(const QString& nrBico) { return posto_->GetProdutoBico(nrBico); }
void Tdm::AtualizaCaixaPost(int idAbast) { posto_->AtualizaCaixaPost(idAbast); }
void Tdm::SalvarEstoqueCombustivel() { posto_->SalvarEstoqueCombustivel(); }
bool Tdm::ConectaPosto(bool vtesta, QString& erro)
{
    posto_->vPostoIP = vPostoIP;
    posto_->vPostoHOST = vPostoHOST;
    erro = posto_->ConectaPosto(vtesta);
    return erro.isEmpty();
}
