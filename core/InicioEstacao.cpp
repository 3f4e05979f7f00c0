/*
 * Takes a station from its configuration files to open tables, while a splash shows a gauge and
 * the current stage. DataModuleCreate moves the gauge and ExecutarEtapa maps seven of its
 * positions to stages, which work on the shared Tdm. Their order matters: the connections feed the
 * validation, which opens the company row the tax table stage needs for its state. Failures in the
 * configuration, connection and validation stages go through PararComErro and end the start; the
 * update, terminal, table and tax stages only show their trouble and let it continue.
 */
#include "core/InicioEstacao.h"

#include "core/ArquivosEstacao.h"
#include "platform/DataSet.h"

#include "core/AtualizacaoOnline.h"
#include "core/ConexoesEstacao.h"
#include "core/ErroOperador.h"
#include "core/SerialEstacao.h"
#include "core/ServicosLoja.h"
#include "core/PostoDados.h"
#include "core/TabelasTrabalho.h"
#include "core/uFormSplash.h"
#include "core/udmAtualiza.h"
#include "core/udmPrincipal.h"
#include "core/uFuncoes.h"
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

const QString kConfig = QStringLiteral("Config.ini");

// The cause of a failure in the operator's words.
QString causaDe(const std::exception& e)
{
    if (const auto* f = dynamic_cast<const EFalhaInicio*>(&e))
        return f->causa();
    return kv::textoErroOperador(QString::fromUtf8(e.what()));
}

} // namespace

// atualiza may be null: the update stage then only shows its text, and the tax table is loaded
// from disk without a download.
TInicioEstacao::TInicioEstacao(Tdm& dm, TdmAtualiza* atualiza)
    : dm_(dm)
    , dmAtualiza_(atualiza)
{
}

// The text is recorded even with no splash. The repaint is immediate because the stages block the
// event loop, and a queued paint would come too late to show the stage.
void TInicioEstacao::Etapa(const QString& texto)
{
    TextosEtapa << texto;
    if (splash_) {
        splash_->Label1->setText(texto);
        splash_->repaint();
    }
}

// Always returns false, so that a stage can stop with a single return statement. An empty causa
// leaves the message alone, without a second line.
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

// True does not mean the program may go on: after an installed update the gauge still runs to the
// end and this returns true with FimSolicitado set, so the caller has to look at that flag too.
bool TInicioEstacao::DataModuleCreate()
{
    TValoresEstacao& v = dm_.Valores();
    {
        kv::IniFile ini(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        v.vCorBase = ini.readString(QStringLiteral("CORES"), QStringLiteral("ESTRUTURA"));
        v.vCorTexto = ini.readString(QStringLiteral("CORES"), QStringLiteral("TEXTO"));
        v.vCaminhoLogo = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGO"));
        v.vCaminhoLogoEmp = ini.readString(QStringLiteral("CORES"), QStringLiteral("LOGOEST"));
    }
    {
        const kv::config::TArquivoEstacao params(kv::config::Arquivo::Params);
        // ATIVIDADE counts from 1 and figuras from 0: a value of 2 becomes 1 and picks
        // SplashPosto.jpg, while 0 becomes -1 and, like 6 or more, leaves the splash's own
        // picture.
        v.vTipoEmpresa = params.Inteiro(QStringLiteral("CONFIG"), QStringLiteral("ATIVIDADE")) - 1;
    }

    TFormSplash splash;
    // splash lives on this stack frame, so both returns below clear the pointer before it goes;
    // Etapa skips the window once it is null.
    splash_ = &splash;
    static const char* const figuras[] = {"SplashLoja.jpg", "SplashPosto.jpg", "SplashRest.jpg", "SplashOfic.jpg",
                                          "SplashFarm.jpg"};
    if (v.vTipoEmpresa >= 0 && v.vTipoEmpresa < 5) {
        QPixmap fig(kv::stationPath(QStringLiteral("Imagens/") + QLatin1String(figuras[v.vTipoEmpresa])));
        if (!fig.isNull())
            splash.Image1->setPixmap(fig);
    }
    splash.FormShow(v.vCaminhoLogo, v.vCorBase);
    splash.show();
    splash.GCont->setMaximum(100);
    splash.GCont->setValue(0);
    Etapa(QStringLiteral("Iniciando..."));
    v.vNomeEstacao = TExec::NomePC();

    for (int n = 0; n <= 100; ++n) {
        splash.repaint();
        // pos is the value set by the previous pass. Stage 15 runs when n is 16, and the following
        // pass already reads 16, so no stage repeats. A stage placed at 100 would never run, as
        // the last pass reads 99.
        const int pos = splash.GCont->value();
        if (pos == 15 || pos == 30 || pos == 45 || pos == 60 || pos == 75 || pos == 90 || pos == 98) {
            // Each stage runs once, in the step after the gauge reached it.
            if (!ExecutarEtapa(pos)) {
                splash_ = nullptr;
                return false;
            }
        }
        // A full run takes this pause 101 times, so 20 ms adds about two seconds to the start.
        if (dm_.PausaPassoMs > 0)
            kv::sleepExclusive(dm_.PausaPassoMs);
        splash.GCont->setValue(n);
    }
    splash.hide();
    splash_ = nullptr;
    return true;
}

// The cases have to match the positions tested in DataModuleCreate; a number missing there never
// gets here. Only 15, 30 and 60 can return false, and the terminal is configured only once the
// validation has passed.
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
        TConexoesEstacao::VerificarArquivo(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possivel abrir arquivo de configuração, favor contactar o suporte."),
                            causaDe(e));
    }
    return true;
}

// Connects the server, the shop database and the audit database in that order. The first failure
// stops the start and leaves the later connections untried, with a message naming the one that
// failed.
bool TInicioEstacao::EtapaConexoes()
{
    TConexoesEstacao& c = dm_.Conexoes();
    Etapa(QStringLiteral("Conectando com o Servidor..."));
    try {
        c.ConectarServidor(kv::stationPath(QStringLiteral("ConfigGeral.ini")));
        // Set only after the server step has succeeded. The validation, terminal and tax table
        // stages build their paths from it.
        dm_.Valores().vCaminho = kv::stationFolder();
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
    TAtualizacaoOnline& atualizacao = dm_.Atualizacao();
    Etapa(QStringLiteral("Verificando Atualizações da Aplicação..."));
    try {
        // An open connection is reused. An empty host counts as a failure without an attempt to
        // connect, and the operator is told in both cases.
        if (dmAtualiza_ && !dmAtualiza_->RESTDataBase.isConnected()) {
            if (dmAtualiza_->RESTDataBase.host.isEmpty() || !dmAtualiza_->Conectar()) {
                Etapa(QStringLiteral("ERRO"));
                TExec::ShowMess(QStringLiteral("Não foi possivel conectar ao Servidor de Atualização"), QStringLiteral("Erro"),
                                {QStringLiteral("OK")}, TExec::MessError);
            }
        }
        // Checked again because the message above does not leave the stage; this also covers a
        // null dmAtualiza_.
        if (!dmAtualiza_ || !dmAtualiza_->RESTDataBase.isConnected())
            return;
        if (!atualizacao.ConectarFTP()) {
            Etapa(QStringLiteral("Erro ao Atualizar..."));
            return;
        }
        if (splash_)
            splash_->repaint();
        if (TdmAtualiza::CompararVersao(atualizacao.VersaoLocal(), atualizacao.VersaoOnline()) >= 0)
            return;
        const int resposta = TExec::ShowMess(QStringLiteral("Existe uma Nova versão do sistema disponível.\n\n"
                                                            "É recomendado sempre realizar a atualização. \n\n"
                                                            "Deseja Atualizar?"),
                                             QStringLiteral("Pergunta"), {QStringLiteral("SIM"), QStringLiteral("NÃO")},
                                             TExec::MessPergunta);
        // The answer is the index of the button: 0 is SIM. Anything else, a closed box included,
        // leaves the program as it is.
        if (resposta != 0)
            return;
        // Taken before the swap: afterwards the running file's own path
        // names the replaced copy.
        const QString programa = atualizacao.ArquivoPrograma();
        // The order matters if a step throws: the version is written only after the swap has
        // returned, and the end of this copy is requested only after the call that starts the new
        // one.
        atualizacao.BaixarAtualizacao();
        atualizacao.TrocarExecutavel();
        atualizacao.GravarVersao();
        TExec::ShowMess(QStringLiteral("Atualização concluída com sucesso. A aplicação será reiniciada."), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        // The remaining stages still run; the program body then ends this copy.
        TAtualizacaoOnline::IniciarPrograma(programa);
        ReinicioSolicitado = true;
        dm_.FimSolicitado = true;
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

bool TInicioEstacao::EtapaValidacao()
{
    TValoresEstacao& v = dm_.Valores();
    kv::db::Connection& loja = dm_.Conexoes().Conexao;
    Etapa(QStringLiteral("Validando Base de Dados..."));
    try {
        dm_.Tabelas().CONTRIBUINTE.open(loja, QStringLiteral("select * from CONTRIBUINTE"));
        dm_.Servicos().AtualizaDataHora();
        // The clock is refreshed first, so DataHoje is read after it. A date that vDataECF already
        // holds is kept.
        if (!v.vDataECF.isValid())
            v.vDataECF = dm_.Servicos().DataHoje();
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possível validar a base de dados: ") + causaDe(e));
    }
    // Two stations under one serial would take each other's coupons: a
    // start whose serial another station holds stops here.
    try {
        const QString pasta = v.vCaminho.isEmpty() ? kv::stationFolder() : v.vCaminho;
        const QString serial = kv::estacao::SerialDaEstacao(loja, pasta);
        // A station without a serial passes: nothing is registered and FSerie keeps its value.
        if (!serial.isEmpty()) {
            // A null QTime with a valid date gives midnight, so the registration carries the day
            // alone. FSerie is set after the call, so a serial that was refused never reaches it.
            kv::estacao::RegistrarSerial(loja, serial, kv::estacao::IdentidadeEstacao(pasta),
                                         QDateTime(dm_.Servicos().DataHoje(), QTime()));
            v.FSerie = serial;
        }
    } catch (const kv::estacao::ESerialEmUso& e) {
        // Shown without causaDe, since this exception's text is the whole message. Its handler
        // stands before the std::exception one, which would otherwise take it.
        return PararComErro(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return PararComErro(QStringLiteral("Não foi possível registrar o serial da estação: ") + causaDe(e));
    }
    return true;
}

void TInicioEstacao::EtapaTerminal()
{
    TValoresEstacao& v = dm_.Valores();
    Etapa(QStringLiteral("Configurando Terminal..."));
    try {
        const QString arquivo = v.vCaminho + QStringLiteral("/") + QStringLiteral("ConfigGeral.ini");
        kv::IniFile ini(arquivo);
        v.FIdentFID = ini.readString(QStringLiteral("POSTO"), QStringLiteral("IDENTFID"), QStringLiteral("N"))
                      == QLatin1String("S");
        // The pump-automation channel gives up after these limits (ms).
        kv::TcpLineClient& canal = dm_.Posto().IdTCPClient1;
        canal.connectTimeoutMs = ini.readInteger(QStringLiteral("POSTO"), QStringLiteral("TEMPOCONEXAO"), kv::TcpLineClient::kDefaultConnectMs);
        canal.readTimeoutMs = ini.readInteger(QStringLiteral("POSTO"), QStringLiteral("TEMPOLEITURA"), kv::TcpLineClient::kDefaultReadMs);
        v.FServidor = TConexoesEstacao::Decifrar(arquivo, QStringLiteral("DADOS"), QStringLiteral("SERVIDOR"),
                                                 ini.readString(QStringLiteral("DADOS"), QStringLiteral("SERVIDOR")));
        // An empty FServidor leaves ServidorNfce and vPostoIP as they were.
        if (!v.FServidor.isEmpty()) {
            v.ServidorNfce = true;
            v.vPostoIP = v.FServidor;
        }
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

// The tables share one try block, so the first that fails leaves those after it unopened, and the
// start still goes on.
void TInicioEstacao::EtapaTabelas()
{
    TTabelasTrabalho& t = dm_.Tabelas();
    kv::db::Connection& loja = dm_.Conexoes().Conexao;
    Etapa(QStringLiteral("Abrindo Tabelas..."));
    try {
        t.Forma_pag.open(loja, QStringLiteral("select * from TIPOS_PAG"));
        t.QryECF.open(loja, QStringLiteral("select * from ECF"));
        t.Bicos.open(loja, QStringLiteral("select * from BICOS order by NRBICO"));
        t.Tanques.open(loja, QStringLiteral("select * from TANQUES order by NRTANQUE"));
        // coalesce keeps the rows whose CUPOM is null, which a plain comparison would drop; the
        // newest ID comes first.
        t.sqlAbastec.open(loja,
                          QStringLiteral("select * from BICOSABAST where coalesce(CUPOM,'')='' order by ID desc"));
        t.SHOUSE.open(loja, QStringLiteral("select * from SHOUSE"));
        t.Inutilizar.open(loja, QStringLiteral("select * from INUTILIZAR_NFCE"));
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
    }
}

// Refreshing the table and loading it are kept apart: the two inner try blocks absorb connection
// and download failures, so the load from disk is still attempted after either.
void TInicioEstacao::EtapaIBPT()
{
    TAtualizacaoOnline& atualizacao = dm_.Atualizacao();
    // Any failure here is shown on the splash and the start-up goes on: a
    // station without its tax table still sells.
    try {
        const QString pasta = dm_.Valores().vCaminho + QStringLiteral("/IBPT");
        if (!QDir(pasta).exists())
            QDir().mkpath(pasta);
        Etapa(QStringLiteral("Verificando Tabela IBPT..."));
        const QString arquivo = TKvIBPTax::ArquivoTabela(UFEmpresa());
        bool conectado = false;
        try {
            // Without the update server there is no account to ask for.
            conectado = dmAtualiza_ && dmAtualiza_->RESTDataBase.isConnected() && atualizacao.ConectarFTP();
        } catch (const std::exception&) {
            conectado = false;
        }
        if (conectado) {
            try {
                // An existing file is replaced only when its version is behind the online one; a
                // missing file is downloaded without comparing.
                if (QFileInfo::exists(arquivo)) {
                    if (splash_)
                        splash_->repaint();
                    if (TdmAtualiza::CompararVersao(atualizacao.VersaoLocalIBPT(), atualizacao.VersaoOnlineIBPT())
                        < 0) {
                        Etapa(QStringLiteral("Atualizando Tabela IBPT..."));
                        atualizacao.BaixarTabelaIBPT();
                        atualizacao.GravarVersaoIBPT();
                    }
                } else {
                    Etapa(QStringLiteral("Criando Tabela IBPT..."));
                    atualizacao.BaixarTabelaIBPT();
                }
            } catch (const std::exception&) {
                // The table already in place (if any) is still loaded below.
                Etapa(QStringLiteral("ERRO"));
            }
        } else {
            Etapa(QStringLiteral("Erro ao Atualizar IBPT..."));
        }
        Etapa(QStringLiteral("Carregando Tabela IBPT..."));
        // AbrirTabela reports failure by returning false; the throw sends it to the same handler
        // as the exceptions, past the final text.
        if (!dm_.IBPT().AbrirTabela(arquivo))
            throw std::runtime_error("tabela IBPT não carregada");
        Etapa(QStringLiteral("Inicializando o programa..."));
    } catch (...) {
        Etapa(QStringLiteral("ERRO"));
    }
}


QString TInicioEstacao::UFEmpresa() const
{
    const kv::DataSet& empresa = dm_.Tabelas().CONTRIBUINTE;
    return empresa.isEmpty() ? QString() : empresa.value(0, QStringLiteral("UF")).toString().trimmed();
}
