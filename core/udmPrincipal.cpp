#include "core/udmPrincipal.h"

#include "platform/Clock.h"
#include "services/KvIBPTax.h"
#include "core/OperatorSeam.h"
#include "core/uFormLogin.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "db/StoreSchema.h"
#include "core/uFormSplash.h"
#include "core/udmAtualiza.h"
#include "core/uFuncoes.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QNetworkInterface>
#include <QPixmap>
#include <QProgressBar>
#include <QSqlField>


Tdm* dm = nullptr;

namespace {

const QString kConfigGeral = QStringLiteral("ConfigGeral.ini");
const QString kConfig = QStringLiteral("Config.ini");
const QString kParams = QStringLiteral("params.ini");

QString decifra(const kv::IniFile& ini, const QString& secao, const QString& chave)
{
    return TExec::Crypt(QStringLiteral("D"), ini.readString(secao, chave));
}

// Database settings of Config.ini: the four enciphered values of the store
// plus the engine, which stations of this program add in plain text.
kv::db::ConnectionSettings lerConfiguracaoBanco(const kv::IniFile& ini)
{
    const QString s = QStringLiteral("DADOS");
    kv::db::ConnectionSettings c;
    const QString motor = ini.readString(s, QStringLiteral("MOTOR"), QStringLiteral("SQLITE")).toUpper();
    if (motor == QLatin1String("POSTGRESQL"))
        c.engine = kv::db::Engine::PostgreSQL;
    else if (motor == QLatin1String("SQLSERVER"))
        c.engine = kv::db::Engine::SqlServer;
    else
        c.engine = kv::db::Engine::SQLite;
    c.host = decifra(ini, s, QStringLiteral("SERVIDOR"));
    c.user = decifra(ini, s, QStringLiteral("USUARIO"));
    c.password = decifra(ini, s, QStringLiteral("SENHA"));
    c.database = decifra(ini, s, QStringLiteral("BANCO"));
    c.port = ini.readInteger(s, QStringLiteral("PORTA"), 0);
    c.odbcDriver = ini.readString(s, QStringLiteral("DRIVERODBC"), QStringLiteral("FreeTDS"));
    if (c.engine == kv::db::Engine::SQLite && !c.database.isEmpty())
        c.database = kv::mapWindowsPath(c.database);
    return c;
}

QString nomeBancoAuditoria(const kv::IniFile& ini, const kv::db::ConnectionSettings& loja)
{
    if (loja.engine == kv::db::Engine::SQLite) {
        const QString nome = ini.readString(QStringLiteral("DADOS"), QStringLiteral("BANCOAUDITORIA"), QStringLiteral("KorviAuditoria.db"));
        return QFileInfo(nome).isAbsolute() ? nome : QFileInfo(loja.database).absoluteDir().filePath(nome);
    }
    return ini.readString(QStringLiteral("DADOS"), QStringLiteral("BANCOAUDITORIA"), QStringLiteral("KORVI_ADT"));
}

} // namespace

void TTabelaMemoria::Abrir(kv::db::Connection& c, const QString& sql, const kv::db::Params& p)
{
    registros = c.rows(sql, p);
    aberta = true;
}

void TTabelaMemoria::Fechar()
{
    registros.clear();
    aberta = false;
}

Tdm::Tdm(TdmAtualiza* atualiza, QObject* parent)
    : QObject(parent)
    , dmAtualiza_(atualiza)
{
    setObjectName(QStringLiteral("dm"));
    RESTDataBase.poolerName = QStringLiteral("TDmPrincipal.RESTDWPoolerDB1");
    RESTDataBase.connectTimeoutMs = 3000;
    RESTDataBase.requestTimeoutMs = 10000;
    KvIBPTax1 = new TKvIBPTax(this);
    KvIBPTax1->setObjectName(QStringLiteral("KvIBPTax1"));
}

Tdm::~Tdm()
{
    if (dm == this)
        dm = nullptr;
}

void Tdm::Etapa(const QString& texto)
{
    TextosEtapa << texto;
    if (splash_) {
        splash_->Label1->setText(texto);
        QCoreApplication::processEvents();
    }
}

bool Tdm::PararComErro(const QString& mensagem)
{
    Etapa(QStringLiteral("ERRO"));
    // The end is requested whichever way the box closes: going on without
    // the connections would only fail later, further from the cause.
    TExec::ShowMess(mensagem, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    FimSolicitado = true;
    return false;
}

bool Tdm::DataModuleCreate()
{
    {
        kv::IniFile ini(kv::stationPath(kConfigGeral));
        vCorBase = ini.readString(QStringLiteral("CORES"), QStringLiteral("ESTRUTURA"));
        vCorTexto = ini.readString(QStringLiteral("CORES"), QStringLiteral("TEXTO"));
        vCaminhoLogo = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGO"));
        vCaminhoLogoEmp = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGOEST"));
    }
    {
        kv::IniFile params(kv::stationPath(kParams));
        vTipoEmpresa = params.readInteger(QStringLiteral("CONFIG"), QStringLiteral("ATIVIDADE"), 1) - 1;
    }

    TFormSplash splash;
    splash_ = &splash;
    static const char* const figuras[] = {"SplashLoja.jpg", "SplashPosto.jpg", "SplashRest.jpg", "SplashOfic.jpg",
                                          "SplashFarm.jpg"};
    if (vTipoEmpresa >= 0 && vTipoEmpresa < 5) {
        QPixmap fig(kv::stationPath(QStringLiteral("Imagens/") + QLatin1String(figuras[vTipoEmpresa])));
        if (!fig.isNull())
            splash.Image1->setPixmap(fig);
    }
    splash.FormShow(vCaminhoLogo, vCorBase);
    splash.show();
    splash.GCont->setMaximum(100);
    splash.GCont->setValue(0);
    Etapa(QStringLiteral("Iniciando..."));
    vNomeEstacao = TExec::NomePC();

    for (int n = 0; n <= 100; ++n) {
        QCoreApplication::processEvents();
        const int pos = splash.GCont->value();
        if (pos == 15 || pos == 30 || pos == 45 || pos == 60 || pos == 75 || pos == 90 || pos == 98) {
            // Each stage runs once, in the step after the gauge reached it.
            if (!ExecutarEtapa(pos)) {
                splash_ = nullptr;
                return false;
            }
        }
        if (PausaPassoMs > 0)
            kv::sleepProcessing(PausaPassoMs);
        splash.GCont->setValue(n);
    }
    splash.hide();
    splash_ = nullptr;
    return true;
}

bool Tdm::ExecutarEtapa(int numero)
{
    switch (numero) {
    case 15: return EtapaConfiguracao();
    case 30: return EtapaConexoes();
    case 45: EtapaAtualizacao(); return true;
    case 60:
        if (!EtapaValidacao())
            return false;
        EtapaTerminal();
        return true;
    case 75: EtapaTabelas(); return true;
    case 90: EtapaIBPT(); return true;
    case 98: Etapa(QStringLiteral("Abrindo...")); return true;
    default: return true;
    }
}

bool Tdm::EtapaConfiguracao()
{
    Etapa(QStringLiteral("Carregando Configurações..."));
    if (!QFileInfo(kv::stationPath(kConfigGeral)).isFile())
        return PararComErro(QStringLiteral("Não foi possivel abrir arquivo de configuração, favor contactar o suporte."));
    return true;
}

bool Tdm::EtapaConexoes()
{
    Etapa(QStringLiteral("Conectando com o Servidor..."));
    try {
        kv::IniFile ini(kv::stationPath(kConfigGeral));
        const QString s = QStringLiteral("DADOS");
        RESTDataBase.host = decifra(ini, s, QStringLiteral("SERVIDOR"));
        bool ok = false;
        RESTDataBase.port = decifra(ini, s, QStringLiteral("PORTA")).toInt(&ok);
        if (!ok)
            throw EConvertError("porta inválida");
        RESTDataBase.user = decifra(ini, s, QStringLiteral("API_U"));
        RESTDataBase.password = decifra(ini, s, QStringLiteral("API_S"));
        if (!RESTDataBase.isConnected() && !RESTDataBase.connect())
            throw kv::RemoteSqlError(RESTDataBase.lastError().toStdString());
        vCaminho = kv::stationFolder();
    } catch (const std::exception&) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Servidor"));
    }

    Etapa(QStringLiteral("Conectando com o Banco de Dados..."));
    const kv::IniFile config(kv::stationPath(kConfig));
    kv::db::ConnectionSettings loja;
    bool novo = false;
    try {
        loja = lerConfiguracaoBanco(config);
        if (loja.database.isEmpty())
            throw kv::db::DbError("banco de dados não configurado");
        novo = loja.engine == kv::db::Engine::SQLite && !QFileInfo::exists(loja.database);
        Conexao.open(loja, QStringLiteral("Conexao"));
        if (novo)
            kv::storedb::applyStoreSchema(Conexao);
    } catch (const std::exception&) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Banco de Dados"));
    }

    Etapa(QStringLiteral("Conectando com o Banco de Auditoria..."));
    try {
        kv::db::ConnectionSettings adt = loja;
        adt.database = nomeBancoAuditoria(config, loja);
        if (adt.engine == kv::db::Engine::SqlServer && adt.port == 0)
            adt.port = 1433;
        // An embedded audit file is made only along with a new store; a
        // store whose audit file went missing is a configuration fault.
        if (adt.engine == kv::db::Engine::SQLite && !novo && !QFileInfo::exists(adt.database))
            throw kv::db::DbError("banco de auditoria não encontrado");
        ConnAuditoria.open(adt, QStringLiteral("ConnAuditoria"));
        if (novo)
            kv::storedb::applyAuditSchema(ConnAuditoria);
    } catch (const std::exception&) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Banco de Auditoria"));
    }
    return true;
}

void Tdm::EtapaAtualizacao()
{
    Etapa(QStringLiteral("Verificando Atualizações da Aplicação..."));
    try {
        if (dmAtualiza_ && !dmAtualiza_->RESTDataBase.isConnected()) {
            if (dmAtualiza_->RESTDataBase.host.isEmpty() || !dmAtualiza_->Conectar()) {
                Etapa(QStringLiteral("ERRO"));
                TExec::ShowMess(QStringLiteral("Não foi possivel conectar ao Servidor de Atualização"), QStringLiteral("Erro"),
                                {QStringLiteral("OK")}, TExec::MessError);
            }
        }
        if (!dmAtualiza_ || !dmAtualiza_->RESTDataBase.isConnected())
            return;
        if (!ConectarFTP()) {
            Etapa(QStringLiteral("Erro ao Atualizar..."));
            return;
        }
        QCoreApplication::processEvents();
        if (TdmAtualiza::CompararVersao(VersaoLocal(), VersaoOnline()) >= 0)
            return;
        const int resposta = TExec::ShowMess(QStringLiteral("Existe uma Nova versão do sistema disponível.\n\n"
                                                            "É recomendado sempre realizar a atualização. \n\n"
                                                            "Deseja Atualizar?"),
                                             QStringLiteral("Pergunta"), {QStringLiteral("SIM"), QStringLiteral("NÃO")},
                                             TExec::MessPergunta);
        if (resposta != 0)
            return;
        // Taken before the swap: afterwards the running file's own path
        // names the replaced copy.
        const QString programa = ArquivoPrograma();
        BaixarAtualizacao();
        TrocarExecutavel();
        GravarVersao();
        TExec::ShowMess(QStringLiteral("Atualização concluída com sucesso. A aplicação será reiniciada."), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        // The remaining stages still run; the program body then ends this copy.
        IniciarPrograma(programa);
        ReinicioSolicitado = true;
        FimSolicitado = true;
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

bool Tdm::EtapaValidacao()
{
    Etapa(QStringLiteral("Validando Base de Dados..."));
    try {
        CONTRIBUINTE.Abrir(Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        AtualizaDataHora();
        if (!vDataECF.isValid())
            vDataECF = DataHoje();
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possível validar a base de dados: ") + QString::fromUtf8(e.what()));
    }
    return true;
}

void Tdm::EtapaTerminal()
{
    Etapa(QStringLiteral("Configurando Terminal..."));
    try {
        kv::IniFile ini(vCaminho + QStringLiteral("/") + kConfigGeral);
        FIdentFID = ini.readString(QStringLiteral("POSTO"), QStringLiteral("IDENTFID"), QStringLiteral("N")) == QLatin1String("S");
        FServidor = decifra(ini, QStringLiteral("DADOS"), QStringLiteral("SERVIDOR"));
        if (!FServidor.isEmpty()) {
            ServidorNfce = true;
            vPostoIP = FServidor;
        }
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

void Tdm::EtapaTabelas()
{
    Etapa(QStringLiteral("Abrindo Tabelas..."));
    try {
        Forma_pag.Abrir(Conexao, QStringLiteral("select * from TIPOS_PAG"));
        QryECF.Abrir(Conexao, QStringLiteral("select * from ECF"));
        Bicos.Abrir(Conexao, QStringLiteral("select * from BICOS order by NRBICO"));
        Tanques.Abrir(Conexao, QStringLiteral("select * from TANQUES order by NRTANQUE"));
        sqlAbastec.Abrir(Conexao, QStringLiteral("select * from BICOSABAST where coalesce(CUPOM,'')='' order by ID desc"));
        SHOUSE.Abrir(Conexao, QStringLiteral("select * from SHOUSE"));
        Inutilizar.Abrir(Conexao, QStringLiteral("select * from INUTILIZAR_NFCE"));
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

void Tdm::EtapaIBPT()
{
    // Any failure here is shown on the splash and the start-up goes on: a
    // station without its tax table still sells.
    try {
        const QString pasta = vCaminho + QStringLiteral("/IBPT");
        if (!QDir(pasta).exists())
            QDir().mkpath(pasta);
        Etapa(QStringLiteral("Verificando Tabela IBPT..."));
        const QString arquivo = TKvIBPTax::ArquivoTabela(UFEmpresa());
        bool conectado = false;
        try {
            // Without the update server there is no account to ask for.
            conectado = dmAtualiza_ && dmAtualiza_->RESTDataBase.isConnected() && ConectarFTP();
        } catch (const std::exception&) {
            conectado = false;
        }
        if (conectado) {
            try {
                if (QFileInfo::exists(arquivo)) {
                    QCoreApplication::processEvents();
                    if (TdmAtualiza::CompararVersao(VersaoLocalIBPT(), VersaoOnlineIBPT()) < 0) {
                        Etapa(QStringLiteral("Atualizando Tabela IBPT..."));
                        BaixarTabelaIBPT();
                        GravarVersaoIBPT();
                    }
                } else {
                    Etapa(QStringLiteral("Criando Tabela IBPT..."));
                    BaixarTabelaIBPT();
                }
            } catch (const std::exception&) {
                // The table already in place (if any) is still loaded below.
                Etapa(QStringLiteral("ERRO"));
            }
        } else {
            Etapa(QStringLiteral("Erro ao Atualizar IBPT..."));
        }
        Etapa(QStringLiteral("Carregando Tabela IBPT..."));
        if (!KvIBPTax1->AbrirTabela(arquivo))
            throw std::runtime_error("tabela IBPT não carregada");
        Etapa(QStringLiteral("Inicializando o programa..."));
    } catch (...) {
        Etapa(QStringLiteral("ERRO"));
    }
}

QDate Tdm::DataHoje() const
{
    return QDate::fromString(sqlDataHoje, QStringLiteral("dd/MM/yy")).addYears(100);
}

void Tdm::AtualizaDataHora()
{
    sqlDataHoje = Conexao.scalar(QStringLiteral("select ") + Conexao.sqlDateText() + QStringLiteral(" as data")).toString();
    sqlHoraHoje = Conexao.scalar(QStringLiteral("select ") + Conexao.sqlNow() + QStringLiteral(" as hora")).toDateTime();
}

int Tdm::CreateID(const QString& vTabela)
{
    const bool dois = vTabela == QLatin1String("TNOTADUPLICATA") || vTabela == QLatin1String("CF_DESPESAS")
                      || vTabela == QLatin1String("CF_BANDEIRAS_FPG");
    // One atomic step, so that two stations never draw the same key.
    return int(Conexao.advanceCounter(QStringLiteral("NUMERADOR"), QStringLiteral("tabela"), QStringLiteral("SEQUENCIAL"),
                                      vTabela, dois ? 2 : 1));
}

int Tdm::GetCaixaAberto(int idUsuario)
{
    return Conexao.scalar(QStringLiteral("select ID from CAIXA where ID_USUARIO = :u and DATA_FECHA is null"),
                          {{QStringLiteral("u"), idUsuario}})
        .toInt();
}

int Tdm::GetCaixaAbertoDia(int idUsuario)
{
    AtualizaDataHora();
    return Conexao.scalar(QStringLiteral("select ID from CAIXA where ID_USUARIO = :u and DATA = :d and DATA_FECHA is null"),
                          {{QStringLiteral("u"), idUsuario}, {QStringLiteral("d"), DataHoje()}})
        .toInt();
}

QDate Tdm::GetCaixaAbertoData(int idUsuario)
{
    const QVariant v = Conexao.scalar(QStringLiteral("select DATA from CAIXA where ID_USUARIO = :u and DATA_FECHA is null"),
                                      {{QStringLiteral("u"), idUsuario}});
    return v.isNull() ? QDate() : v.toDate();
}

int Tdm::GetVendedorVinculadoID(int idUsuario)
{
    return Conexao.scalar(QStringLiteral("select ID_VENDEDOR from USUARIO where ID = :u"), {{QStringLiteral("u"), idUsuario}})
        .toInt();
}

QString Tdm::GetVendedorVinculadoNOME(int idUsuario)
{
    return Conexao
        .scalar(QStringLiteral("select V.NOME from USUARIO U join VENDEDOR V on V.ID = U.ID_VENDEDOR where U.ID = :u"),
                {{QStringLiteral("u"), idUsuario}})
        .toString();
}

void Tdm::Log(const QString& funcao, int idFuncao, const QString& nomeUsuario, int idUsuario)
{
    ConnAuditoria.exec(QStringLiteral("insert into LOG (FUNCAO, ID_FUNCAO, ID_USUARIO, NOMEUSUARIO, DATA, HORA) "
                                      "values (:f, :idf, :idu, :nome, :data, :hora)"),
                       {{QStringLiteral("f"), funcao},
                        {QStringLiteral("idf"), idFuncao},
                        {QStringLiteral("idu"), idUsuario},
                        {QStringLiteral("nome"), nomeUsuario},
                        {QStringLiteral("data"), vDataECF},
                        {QStringLiteral("hora"), kv::clock().now()}});
}

void Tdm::SalvarEstoque()
{
    const auto linhas = Conexao.rows(
        QStringLiteral(
            "select P.ID, P.DESCRICAO, G.DESCRICAO as DESC_GRADE, G.ID_GRADE, G.ESTOQUE as ESTOQUE_GRADE, G.VALOR as VALOR_GRADE, "
            "P.ESTOQUE, P.QTD_DEPOSITO, P.VALOR_VENDA, P.VALOR_CUSTO "
            "from PRODUTOS P left join PRODUTOS_GRADE G on G.ID_PRODUTO = P.ID "
            "where coalesce(P.INATIVO, 'N') <> 'S' and not exists (select 1 from PRODUTOS_MES M where M.DATA = :data "
            "and M.ID_PRODUTO = P.ID and M.COD_GRADE = coalesce(cast(G.ID_GRADE as varchar(20)), '0'))"),
        {{QStringLiteral("data"), vDataECF}});
    // One bulk load for the whole snapshot: a row per product variant.
    kv::db::BulkInsert foto(Conexao, QStringLiteral("PRODUTOS_MES"),
                            {QStringLiteral("DATA"), QStringLiteral("ID_PRODUTO"), QStringLiteral("DESCRICAO"),
                             QStringLiteral("QTD_ESTOQUE"), QStringLiteral("QTD_DEPOSITO"), QStringLiteral("VALOR_VENDA"),
                             QStringLiteral("COD_GRADE"), QStringLiteral("VALOR_CUSTO")});
    for (const QSqlRecord& r : linhas) {
        const bool temGrade = !r.value(QStringLiteral("ID_GRADE")).isNull();
        const double valorGrade = r.value(QStringLiteral("VALOR_GRADE")).toDouble();
        foto.add(QVariantList{vDataECF, r.value(QStringLiteral("ID")),
                              r.value(QStringLiteral("DESCRICAO")).toString() + QLatin1Char(' ')
                                  + r.value(QStringLiteral("DESC_GRADE")).toString(),
                              temGrade ? r.value(QStringLiteral("ESTOQUE_GRADE")) : r.value(QStringLiteral("ESTOQUE")),
                              r.value(QStringLiteral("QTD_DEPOSITO")),
                              temGrade && valorGrade > 0 ? r.value(QStringLiteral("VALOR_GRADE"))
                                                         : r.value(QStringLiteral("VALOR_VENDA")),
                              temGrade ? r.value(QStringLiteral("ID_GRADE")).toString() : QStringLiteral("0"),
                              r.value(QStringLiteral("VALOR_CUSTO"))});
    }
    foto.finish();
}

QString Tdm::GetTerminal()
{
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    return QStringLiteral("127.0.0.1");
}

// ----------------------------------------------------------------------
// Functions, permissions and releases
// ----------------------------------------------------------------------

void Tdm::CadastrarFuncao(int pTag, int pGrupo, const QString& pDescricao)
{
    if (pTag == 0)
        return;
    const kv::db::Params p{{QStringLiteral("tag"), pTag}};
    if (Conexao.scalar(QStringLiteral("select TAG from FUNCOES where TAG = :tag"), p).isValid())
        return;
    try {
        Conexao.exec(QStringLiteral("insert into FUNCOES (TAG, DESCRICAO, ID_GRUPO) values (:tag, :descricao, :grupo)"),
                     {{QStringLiteral("tag"), pTag}, {QStringLiteral("descricao"), pDescricao}, {QStringLiteral("grupo"), pGrupo}});
    } catch (const kv::db::DbError&) {
        // Another station may have registered it in between.
        if (!Conexao.scalar(QStringLiteral("select TAG from FUNCOES where TAG = :tag"), p).isValid())
            throw;
    }
}

bool Tdm::VerificaFuncao(int pTag, int pPerfil)
{
    if (pPerfil == 1)
        return true;
    const QVariant ativo = Conexao.scalar(QStringLiteral("select Ativo from PERFIL_FUNCAO where ID_PERFIL = :perfil and ID_FUNCAO = :tag"),
                                          {{QStringLiteral("perfil"), pPerfil}, {QStringLiteral("tag"), pTag}});
    return ativo.isValid() && ativo.toString() == QLatin1String("S");
}

void Tdm::SalvarFuncao(int pTag, int pPerfil, const QString& sAtivo)
{
    Conexao.exec(QStringLiteral("update PERFIL_FUNCAO set Ativo = :ativo where ID_PERFIL = :perfil and ID_FUNCAO = :tag"),
                 {{QStringLiteral("ativo"), sAtivo}, {QStringLiteral("perfil"), pPerfil}, {QStringLiteral("tag"), pTag}});
}

void Tdm::SalvarTecla(int pTag, int pTecla, const QString& sCtrl)
{
    Conexao.exec(QStringLiteral("update FUNCOES set Chave = :chave, Ctrl = :ctrl where TAG = :tag"),
                 {{QStringLiteral("chave"), pTecla}, {QStringLiteral("ctrl"), sCtrl}, {QStringLiteral("tag"), pTag}});
}

int Tdm::RetornaPerfilUsuario(int vID)
{
    return Conexao.scalar(QStringLiteral("select ID_PERFIL from USUARIO where ID = :id"), {{QStringLiteral("id"), vID}}).toInt();
}

namespace {
// The limit columns of PERFIL; the column name goes into the statement, so
// only these are accepted.
const QStringList kLimitesPerfil{QStringLiteral("DESCONTOITEM"), QStringLiteral("DESCONTOCF"), QStringLiteral("VALORLIMITE"),
                                 QStringLiteral("ACRESCIMOITEM"), QStringLiteral("ACRESCIMOCF")};
}

double Tdm::ValidaLiberacao(const QString& vCampo, int vPerfil, int& FIDUsuarioLib, QString& FUsuarioLib)
{
    FUsuarioLib.clear();
    FIDUsuarioLib = 0;
    const QString campo = vCampo.trimmed().toUpper();
    if (!kLimitesPerfil.contains(campo))
        throw std::invalid_argument("ValidaLiberacao: coluna de limite desconhecida");
    const QString sql = QStringLiteral("select ") + campo + QStringLiteral(" from PERFIL where CODIGO = :perfil");
    double valor = Conexao.scalar(sql, {{QStringLiteral("perfil"), vPerfil}}).toDouble();
    if (valor > 0)
        return valor;

    const std::unique_ptr<TFormLogin> login(new TFormLogin(nullptr));
    if (kv::execModal(login.get()) == QDialog::Accepted) {
        FUsuarioLib = login->sqlUsuario.value(QStringLiteral("NOMEUSUARIO")).toString();
        FIDUsuarioLib = login->sqlUsuario.value(QStringLiteral("ID")).toInt();
        valor = Conexao.scalar(sql, {{QStringLiteral("perfil"), login->sqlUsuario.value(QStringLiteral("ID_PERFIL")).toInt()}}).toDouble();
        if (!(valor > 0))
            TExec::ShowMess(QStringLiteral("Acesso negado!"), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
    }
    return valor;
}
