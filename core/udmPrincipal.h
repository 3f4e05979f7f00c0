#pragma once
// Main data module: the values every screen shares and the working tables.
// The work itself lives in owned services (connections, start-up, shared
// database services, online update, permissions, wallet gateway, EAD keys,
// loyalty exchange); the members below keep the names the screens use and
// hand over to them.
#include "core/PecasEstacao.h"
#include "core/ServicosLogin.h"
#include "core/ValoresEstacao.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QSqlRecord>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv::db { class Connection; }

class TdmAtualiza;
class TKvIBPTax;
class TKvEAD;
class TConexoesEstacao;
class TInicioEstacao;
class TServicosLoja;
class TAtualizacaoOnline;
class TPermissoes;
class TCarteiraDigital;
class TAssinaturaEAD;
class TTrocaFidelidade;
struct TResultadoSac;
class TPostoDados;
namespace kv { class DataSet; class RemoteSqlClient; class TcpLineClient; }

// Raised after an update step showed its message: the remaining steps of
// the update do not run.
class EAtualizacaoAbortada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Download account of the update server, set by ConectarFTP.
struct TContaDownload {
    QString endereco;
    QString usuario;
    QString senha; // never shown, never logged
    bool conectado = false;
};

class Tdm : public QObject {
    Q_OBJECT
    // The services come first: the forwarding members below refer into them.
    TValoresEstacao valores_;
    std::unique_ptr<TConexoesEstacao> conexoes_;
    std::unique_ptr<TServicosLoja> servicos_;
    std::unique_ptr<TPermissoes> permissoes_;
    std::unique_ptr<TAtualizacaoOnline> atualizacao_;
    std::unique_ptr<TCarteiraDigital> carteira_;
    std::unique_ptr<TAssinaturaEAD> ead_;
    std::unique_ptr<TTrocaFidelidade> fidelidade_;
    std::unique_ptr<TInicioEstacao> inicio_;
    std::unique_ptr<TPostoDados> posto_;

public:
    explicit Tdm(TdmAtualiza* atualiza, QObject* parent = nullptr);
    ~Tdm() override;

    TConexoesEstacao& Conexoes() { return *conexoes_; }
    TInicioEstacao& Inicio() { return *inicio_; }
    TServicosLoja& Servicos() { return *servicos_; }
    TAtualizacaoOnline& Atualizacao() { return *atualizacao_; }
    TPermissoes& Permissoes() { return *permissoes_; }
    TCarteiraDigital& Carteira() { return *carteira_; }
    TAssinaturaEAD& EAD() { return *ead_; }
    TTrocaFidelidade& Fidelidade() { return *fidelidade_; }
    TPostoDados& Posto() { return *posto_; }
    TValoresEstacao& Valores() { return valores_; }
    TServicosLogin ServicosLogin() { return {&Conexao, &valores_, &CONTRIBUINTE, servicos_.get()}; }
    // The pieces the screens take, pointing into this module.
    TPecasEstacao Pecas();

    // ---- Start-up (TInicioEstacao) -------------------------------------
    // Runs the start-up stages behind the splash. False when a stopping
    // failure asked the program to end.
    bool DataModuleCreate();
    // Set when a stage asked for the end of the program.
    bool FimSolicitado = false;
    // Pause at each gauge step (the splash's pacing); tests and the start-up
    // benchmark set it to 0.
    int PausaPassoMs = 60;
    // Every text the splash showed, in order.
    QStringList TextosEtapa;

    // Values set by the start-up (kept in Valores(), which screens take).
    QString& vCorBase = valores_.vCorBase;
    QString& vCorTexto = valores_.vCorTexto;
    QString& vCaminhoLogo = valores_.vCaminhoLogo;
    QString& vCaminhoLogoEmp = valores_.vCaminhoLogoEmp;
    int& vTipoEmpresa = valores_.vTipoEmpresa;
    QString& vNomeEstacao = valores_.vNomeEstacao;
    QString& vCaminho = valores_.vCaminho;
    bool& FIdentFID = valores_.FIdentFID;
    QString& FServidor = valores_.FServidor;
    bool& ServidorNfce = valores_.ServidorNfce;
    QString& vPostoIP = valores_.vPostoIP;
    QDate& vDataECF = valores_.vDataECF;
    QString& FSerie = valores_.FSerie;

    // ---- Connections (TConexoesEstacao) ----------------------------------
    kv::db::Connection& Conexao;
    kv::db::Connection& ConnAuditoria;
    kv::RemoteSqlClient& RESTDataBase;
    TKvIBPTax* KvIBPTax1 = nullptr; // owned by the module

    // Working tables opened at start-up (rows of a table read into memory).
    // Held behind the module so that its includers need not know the dataset.
private:
    struct TTabelasTrabalho;
    std::unique_ptr<TTabelasTrabalho> tabelas_;

public:
    kv::DataSet& CONTRIBUINTE;
    kv::DataSet& Forma_pag;
    kv::DataSet& QryECF;
    kv::DataSet& Bicos;
    kv::DataSet& Tanques;
    kv::DataSet& sqlAbastec;
    kv::DataSet& SHOUSE;
    kv::DataSet& Inutilizar;

    // ---- Shared database services (TServicosLoja) ------------------------
    // The server's date and time, refreshed by AtualizaDataHora.
    QString& sqlDataHoje; // "dd/mm/yy"
    QDateTime& sqlHoraHoje;
    QDate DataHoje() const;
    int CreateID(const QString& vTabela);
    int GetCaixaAberto(int idUsuario);
    int GetCaixaAbertoDia(int idUsuario);
    QDate GetCaixaAbertoData(int idUsuario);
    int GetVendedorVinculadoID(int idUsuario);
    QString GetVendedorVinculadoNOME(int idUsuario);
    void AtualizaDataHora();
    void Log(const QString& funcao, int idFuncao, const QString& nomeUsuario, int idUsuario);
    void SalvarEstoque();
    QString GetTerminal();

    // ---- Online update (TAtualizacaoOnline) -------------------------------
    TContaDownload& IdFTP1;
    // Size of the file being downloaded, from the server, before the transfer.
    qint64& FnTamanhoTotal;
    // Set after an installed update, with the end of the program requested.
    bool ReinicioSolicitado = false;
    // The program file that an update replaces; empty: the running program
    // (tests point it at a file of their own).
    static QString& vArquivoPrograma;
    QString ArquivoPrograma() const;
    // Starts the program file again once this copy is gone. Tests replace it
    // so that no process starts.
    static std::function<void(const QString& programa)>& IniciarPrograma;

    bool ConectarFTP();
    // Version texts, compared with TdmAtualiza::CompararVersao; "0" when
    // there is none.
    QString VersaoLocal();
    QString VersaoOnline();
    QString VersaoLocalIBPT();
    QString VersaoOnlineIBPT();
    // These three show their own message and then throw EAtualizacaoAbortada.
    void BaixarAtualizacao();
    void TrocarExecutavel();
    void BaixarTabelaIBPT();
    void GravarVersao();
    void GravarVersaoIBPT();

    // ---- Functions, permissions and releases (TPermissoes) --------------
    int& xPerfil = valores_.xPerfil;
    int& vLoginWidth = valores_.vLoginWidth;
    int& vLoginHeight = valores_.vLoginHeight;

    // Inserts the function when it is not registered yet (tag 0: nothing).
    void CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao);
    // Profile 1 may run everything; others only with an "S" row.
    bool VerificaFuncao(int pTag, int pPerfil);
    void SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo);
    void SalvarTecla(int pTag, int pTecla, const QString& sCtrl);
    // ID_PERFIL of the user; 0 when none.
    int RetornaPerfilUsuario(int vID);
    // The limit column vCampo of PERFIL for the profile; when it is not above
    // 0, asks another user's login and answers that user's value (the user
    // goes out in the last two arguments).
    double ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib);

    // ---- Wallet gateway (TCarteiraDigital) ---------------------------------
    // Tokens of the last wallet-gateway login; the wallet payments send
    // FToken_Ace as their bearer token.
    QString& FToken_Ace;
    QString& FToken_Ref;
    // Logs in to the wallet gateway and switches the sale form's wallet
    // indicator and check timer on or off. A connection failure raises
    // EKvHTTPError.
    void AutenticaShipay();

    // ---- EAD keys and signature (TAssinaturaEAD) ---------------------------
    // Key handlers of KvEAD1: the installation's key pair (ConfigGeral.ini
    // [EAD] CHAVEPRIVADA / CHAVEPUBLICA, PEM files).
    TKvEAD* KvEAD1(); // created on first use, owned by the module
    // Signs the file with EAD (an earlier record is replaced) and returns the
    // record read back.
    void assinatura_digital(const QString& Arquivo, int Flag, QString& Retorno);

    // ---- Loyalty exchange (TTrocaFidelidade) -------------------------------
    // Loyalty transaction with the outside client program through request and
    // response files (ConfigGeral.ini [SAC] PASTA, PROGRAMA).
    // The outcome reaches fim once the answer is read (see TTrocaFidelidade).
    bool ADM_SAC(const QString& Operacao, const QStringList& Produtos, const QStringList& Litros, const QString& Hora,
                 const QString& Data, const QString& Identificacao, const QString& NSU, const QString& Total,
                 const QStringList& Cupom, const QString& FormaPag, std::function<void(const TResultadoSac&)> fim);

    // ---- Fuel station (TPostoDados) -----------------------------------------
    // Overrides vPostoIP as the pump-automation host when set.
    QString vPostoHOST;
    // The operator logged in on the sale form (the sale form sets it).
    std::function<int()> OperadorVenda;
    // The pump-automation channel's client (port 5088).
    kv::TcpLineClient& IdTCPClient1();
    double GetPrecoBico(const QString& nrBico);
    int GetProdutoBico(const QString& nrBico);
    void AtualizaCaixaPost(int idAbast);
    void SalvarEstoqueCombustivel();
    // Never throws: true with an empty text on success, else the failure's text.
    bool ConectaPosto(bool vtesta, QString& erro);
};

