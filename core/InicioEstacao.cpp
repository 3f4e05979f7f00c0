#include "core/InicioEstacao.h"

#include "core/ArquivosEstacao.h"
#include "platform/DataSet.h"

#include "core/AtualizacaoOnline.h"
#include "core/ConexoesEstacao.h"
#include "core/ErroOperador.h"
#include "core/SerialEstacao.h"
#include "core/uFormSplash.h"
#include "core/udmAtualiza.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/TcpLineClient.h"
#include "services/KvIBPTax.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

namespace {

const QString kConfigGeral = QStringLiteral("ConfigGeral.ini");
const QString kConfig = QStringLiteral("Config.ini");

// The cause of a failure in the operator's words.
QString causaDe(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const EFalhaInicio*>(&e))
        return f->causa();
    return kv::textoErroOperador(QString::fromUtf8(e.what()));
}

} // namespace

TInicioEstacao::TInicioEstacao(Tdm& dm, TdmAtualiza* atualiza)
    : dm_(dm)
    , dmAtualiza_(atualiza)
{
}

void TInicioEstacao::Etapa(const QString& texto)
{
    dm_.TextosEtapa << texto;
    if (splash_) {
        splash_->Label1->setText(texto);
        splash_->repaint();
    }
}

bool TInicioEstacao::PararComErro(const QString& mensagem, const QString& causa)
{
    Etapa(QStringLiteral("ERRO"));
    // The end is requested whichever way the box closes: going on without
    // the connections would only fail later, further from the cause.
    TExec::ShowMess(causa.isEmpty() ? mensagem : mensagem + QLatin1Char('\n') + causa, QStringLiteral("Erro"),
                    {QStringLiteral("OK")}, TExec::MessError);
    dm_.FimSolicitado = true;
    return false;
}

bool TInicioEstacao::DataModuleCreate()
{
    {
        kv::IniFile ini(kv::stationPath(kConfigGeral));
        dm_.vCorBase = ini.readString(QStringLiteral("CORES"), QStringLiteral("ESTRUTURA"));
        dm_.vCorTexto = ini.readString(QStringLiteral("CORES"), QStringLiteral("TEXTO"));
        dm_.vCaminhoLogo = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGO"));
        dm_.vCaminhoLogoEmp = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGOEST"));
    }
    {
        const kv::config::TArquivoEstacao params(kv::config::Arquivo::Params);
        dm_.vTipoEmpresa = params.Inteiro(QStringLiteral("CONFIG"), QStringLiteral("ATIVIDADE")) - 1;
    }

    TFormSplash splash;
    splash_ = &splash;
    static const char* const figuras[] = {"SplashLoja.jpg", "SplashPosto.jpg", "SplashRest.jpg", "SplashOfic.jpg",
                                          "SplashFarm.jpg"};
    if (dm_.vTipoEmpresa >= 0 && dm_.vTipoEmpresa < 5) {
        QPixmap fig(kv::stationPath(QStringLiteral("Imagens/") + QLatin1String(figuras[dm_.vTipoEmpresa])));
        if (!fig.isNull())
            splash.Image1->setPixmap(fig);
    }
    splash.FormShow(dm_.vCaminhoLogo, dm_.vCorBase);
    splash.show();
    splash.GCont->setMaximum(100);
    splash.GCont->setValue(0);
    Etapa(QStringLiteral("Iniciando..."));
    dm_.vNomeEstacao = TExec::NomePC();

    for (int n = 0; n <= 100; ++n) {
        splash.repaint();
        const int pos = splash.GCont->value();
        if (pos == 15 || pos == 30 || pos == 45 || pos == 60 || pos == 75 || pos == 90 || pos == 98) {
            // Each stage runs once, in the step after the gauge reached it.
            if (!ExecutarEtapa(pos)) {
                splash_ = nullptr;
                return false;
            }
        }
        if (dm_.PausaPassoMs > 0)
            kv::sleepExclusive(dm_.PausaPassoMs);
        splash.GCont->setValue(n);
    }
    splash.hide();
    splash_ = nullptr;
    return true;
}

bool TInicioEstacao::ExecutarEtapa(int numero)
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

bool TInicioEstacao::EtapaConfiguracao()
{
    Etapa(QStringLiteral("Carregando Configurações..."));
    try {
        TConexoesEstacao::VerificarArquivo(kv::stationPath(kConfigGeral));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possivel abrir arquivo de configuração, favor contactar o suporte."),
                            causaDe(e));
    }
    return true;
}

bool TInicioEstacao::EtapaConexoes()
{
    TConexoesEstacao& c = dm_.Conexoes();
    Etapa(QStringLiteral("Conectando com o Servidor..."));
    try {
        c.ConectarServidor(kv::stationPath(kConfigGeral));
        dm_.vCaminho = kv::stationFolder();
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Servidor"), causaDe(e));
    }

    Etapa(QStringLiteral("Conectando com o Banco de Dados..."));
    try {
        c.ConectarBanco(kv::stationPath(kConfig));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Banco de Dados"), causaDe(e));
    }

    Etapa(QStringLiteral("Conectando com o Banco de Auditoria..."));
    try {
        c.ConectarAuditoria(kv::stationPath(kConfig));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possivel conectar ao Banco de Auditoria"), causaDe(e));
    }
    return true;
}

void TInicioEstacao::EtapaAtualizacao()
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
        if (!dm_.ConectarFTP()) {
            Etapa(QStringLiteral("Erro ao Atualizar..."));
            return;
        }
        if (splash_)
            splash_->repaint();
        if (TdmAtualiza::CompararVersao(dm_.VersaoLocal(), dm_.VersaoOnline()) >= 0)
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
        const QString programa = dm_.ArquivoPrograma();
        dm_.BaixarAtualizacao();
        dm_.TrocarExecutavel();
        dm_.GravarVersao();
        TExec::ShowMess(QStringLiteral("Atualização concluída com sucesso. A aplicação será reiniciada."), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        // The remaining stages still run; the program body then ends this copy.
        Tdm::IniciarPrograma(programa);
        dm_.ReinicioSolicitado = true;
        dm_.FimSolicitado = true;
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

bool TInicioEstacao::EtapaValidacao()
{
    Etapa(QStringLiteral("Validando Base de Dados..."));
    try {
        dm_.CONTRIBUINTE.open(dm_.Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        dm_.AtualizaDataHora();
        if (!dm_.vDataECF.isValid())
            dm_.vDataECF = dm_.DataHoje();
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possível validar a base de dados: ") + causaDe(e));
    }
    // Two stations under one serial would take each other's coupons: a
    // start whose serial another station holds stops here.
    try {
        const QString pasta = dm_.vCaminho.isEmpty() ? kv::stationFolder() : dm_.vCaminho;
        const QString serial = kv::estacao::SerialDaEstacao(dm_.Conexao, pasta);
        if (!serial.isEmpty()) {
            kv::estacao::RegistrarSerial(dm_.Conexao, serial, kv::estacao::IdentidadeEstacao(pasta),
                                         QDateTime(dm_.DataHoje(), QTime()));
            dm_.FSerie = serial;
        }
    } catch (const kv::estacao::ESerialEmUso& e) {
        return PararComErro(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possível registrar o serial da estação: ") + causaDe(e));
    }
    return true;
}

void TInicioEstacao::EtapaTerminal()
{
    Etapa(QStringLiteral("Configurando Terminal..."));
    try {
        const QString arquivo = dm_.vCaminho + QStringLiteral("/") + kConfigGeral;
        kv::IniFile ini(arquivo);
        dm_.FIdentFID = ini.readString(QStringLiteral("POSTO"), QStringLiteral("IDENTFID"), QStringLiteral("N")) == QLatin1String("S");
        // The pump-automation channel gives up after these limits (ms).
        kv::TcpLineClient& canal = dm_.IdTCPClient1();
        canal.connectTimeoutMs = ini.readInteger(QStringLiteral("POSTO"), QStringLiteral("TEMPOCONEXAO"), kv::TcpLineClient::kDefaultConnectMs);
        canal.readTimeoutMs = ini.readInteger(QStringLiteral("POSTO"), QStringLiteral("TEMPOLEITURA"), kv::TcpLineClient::kDefaultReadMs);
        dm_.FServidor = TConexoesEstacao::Decifrar(arquivo, QStringLiteral("DADOS"), QStringLiteral("SERVIDOR"),
                                                   ini.readString(QStringLiteral("DADOS"), QStringLiteral("SERVIDOR")));
        if (!dm_.FServidor.isEmpty()) {
            dm_.ServidorNfce = true;
            dm_.vPostoIP = dm_.FServidor;
        }
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

void TInicioEstacao::EtapaTabelas()
{
    Etapa(QStringLiteral("Abrindo Tabelas..."));
    try {
        dm_.Forma_pag.open(dm_.Conexao, QStringLiteral("select * from TIPOS_PAG"));
        dm_.QryECF.open(dm_.Conexao, QStringLiteral("select * from ECF"));
        dm_.Bicos.open(dm_.Conexao, QStringLiteral("select * from BICOS order by NRBICO"));
        dm_.Tanques.open(dm_.Conexao, QStringLiteral("select * from TANQUES order by NRTANQUE"));
        dm_.sqlAbastec.open(dm_.Conexao, QStringLiteral("select * from BICOSABAST where coalesce(CUPOM,'')='' order by ID desc"));
        dm_.SHOUSE.open(dm_.Conexao, QStringLiteral("select * from SHOUSE"));
        dm_.Inutilizar.open(dm_.Conexao, QStringLiteral("select * from INUTILIZAR_NFCE"));
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

void TInicioEstacao::EtapaIBPT()
{
    // Any failure here is shown on the splash and the start-up goes on: a
    // station without its tax table still sells.
    try {
        const QString pasta = dm_.vCaminho + QStringLiteral("/IBPT");
        if (!QDir(pasta).exists())
            QDir().mkpath(pasta);
        Etapa(QStringLiteral("Verificando Tabela IBPT..."));
        const QString arquivo = TKvIBPTax::ArquivoTabela(UFEmpresa());
        bool conectado = false;
        try {
            // Without the update server there is no account to ask for.
            conectado = dmAtualiza_ && dmAtualiza_->RESTDataBase.isConnected() && dm_.ConectarFTP();
        } catch (const std::exception&) {
            conectado = false;
        }
        if (conectado) {
            try {
                if (QFileInfo::exists(arquivo)) {
                    if (splash_)
                        splash_->repaint();
                    if (TdmAtualiza::CompararVersao(dm_.VersaoLocalIBPT(), dm_.VersaoOnlineIBPT()) < 0) {
                        Etapa(QStringLiteral("Atualizando Tabela IBPT..."));
                        dm_.BaixarTabelaIBPT();
                        dm_.GravarVersaoIBPT();
                    }
                } else {
                    Etapa(QStringLiteral("Criando Tabela IBPT..."));
                    dm_.BaixarTabelaIBPT();
                }
            } catch (const std::exception&) {
                // The table already in place (if any) is still loaded below.
                Etapa(QStringLiteral("ERRO"));
            }
        } else {
            Etapa(QStringLiteral("Erro ao Atualizar IBPT..."));
        }
        Etapa(QStringLiteral("Carregando Tabela IBPT..."));
        if (!dm_.KvIBPTax1->AbrirTabela(arquivo))
            throw std::runtime_error("tabela IBPT não carregada");
        Etapa(QStringLiteral("Inicializando o programa..."));
    } catch (...) {
        Etapa(QStringLiteral("ERRO"));
    }
}


QString TInicioEstacao::UFEmpresa() const
{
    return dm_.CONTRIBUINTE.isEmpty()
               ? QString()
               : dm_.CONTRIBUINTE.value(0, QStringLiteral("UF")).toString().trimmed();
}
