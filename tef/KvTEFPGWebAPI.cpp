/*
 * Drives card payments through PGWebLib, a shared library loaded at run time, and keeps the calls
 * to it in order. Inicializar loads and starts the library, IniciarTransacao opens a transaction
 * and sends its parameters, and ExecutarTransacao calls the library in a loop while ObterDados
 * answers the records it asks for from settings, the operator's handlers or the PIN-pad. The
 * results are gathered in dadosDaTransacao_ before the transaction is closed. These steps share
 * the table of entry points f_ and the flags inicializada_ and emTransacao_; itemOculto_ tells the
 * log what to hide.
 */
#include "tef/KvTEFPGWebAPI.h"

#include "platform/Texto.h"
#include "tef/KvTEFCliSiTefComum.h"
#include "tef/KvTEFD.h"

#include "services/KvValidador.h"

#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"
#include "platform/Timer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>

namespace kv::tef {

// The file name is fixed: settings and environment choose the folder, and CalcularCaminhoLib
// appends this name to it.
const char* const NomeBibliotecaPGWeb = "libPGWebLib.so";
// Compared through versaoComparavel, so the zeros that pad the fields here make no difference.
const char* const VersaoMinimaPGWebLib = "0004.0000.0082.0003";

namespace {

// The library is told this size while the buffers are allocated one byte longer and filled with
// zeros, so a text that uses the whole size still ends in a zero byte. The display buffers follow
// the same rule.
constexpr uint32_t kTamanhoInfo = 10240;
constexpr int kTamanhoDisplay = 512;
// In milliseconds: five minutes, the longest wait the idle timer is set to.
constexpr int kIntervaloOcioso = 300000;
// Pause between two polls after PWRET_NOTHING, so that the loops of ExecutarTransacao and
// AguardarOperacaoPinPad do not spin.
constexpr int kEsperaNothing = 300;

const QString kMsgNaoInicializada = QStringLiteral("Biblioteca PGWebLib não foi inicializada");
const QString kMsgInstalacao = QStringLiteral("É necessário efetuar uma transação de Instalação");
const QString kMsgSemTransacao = QStringLiteral("Não foi iniciada uma Transação");
const QString kMsgPinPadCom = QStringLiteral("Falha na comunicação com o PIN-pad.");
const QString kMsgUiIndex =
    QStringLiteral("O valor de uiIndex informado não corresponde a uma captura de dados deste tipo.");

QString tf(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QByteArray ansi(const QString& s) { return kv::fromUnicode(s, "CP1252"); }
QString deAnsi(const char* s, std::size_t max) { return TextoCampoPW(s, max); }

// "A.B.C.D" with every field as a number of nine digits, so that the texts
// compare as the versions do.
QString versaoComparavel(const QString& v)
{
    QStringList r;
    for (const QString& f : v.split(QLatin1Char('.')))
        r << f.trimmed().rightJustified(9, QLatin1Char('0'));
    return r.join(QLatin1Char('.'));
}

template <std::size_t N> void escreverCampo(char (&campo)[N], const QString& s)
{
    // Fills the whole field with zeros first, then copies at most N - 1 bytes, so the text stays
    // terminated. The cut is made after the conversion to CP1252, where one character is one byte.
    std::memset(campo, 0, N);
    const QByteArray b = ansi(s).left(qsizetype(N) - 1);
    std::memcpy(campo, b.constData(), std::size_t(b.size()));
}

// Indexed by the numeric value of the operation, so the order here must follow the enum; a new
// operation needs its name at the same position.
const char* nomeOperacaoPinPad[] = {"ppGetCard", "ppGetPIN", "ppGetData", "ppGoOnChip", "ppFinishChip",
                                    "ppConfirmData", "ppGenericCMD", "ppDataConfirmation", "ppDisplay",
                                    "ppGetUserData", "ppWaitEvent", "ppRemoveCard", "ppGetPINBlock", "ppTestKey",
                                    "ppLerQRCode"};

} // namespace

QString NomeOperacaoPinPad(TKvTEFPGWebAPIOperacaoPinPad op) { return QLatin1String(nomeOperacaoPinPad[int(op)]); }

QString NomeTerminalMensagem(TKvTEFPGWebAPITerminalMensagem t)
{
    switch (t) {
    case TKvTEFPGWebAPITerminalMensagem::tmTodas: return QStringLiteral("tmTodas");
    case TKvTEFPGWebAPITerminalMensagem::tmOperador: return QStringLiteral("tmOperador");
    case TKvTEFPGWebAPITerminalMensagem::tmCliente: return QStringLiteral("tmCliente");
    }
    return {};
}

// ---- the entry points ------------------------------------------------------

struct TKvTEFPGWebAPI::Funcoes {
    using FTexto = int16_t (*)(const char*);
    using FGetResult = int16_t (*)(int16_t, char*, uint32_t);
    using FNewTransac = int16_t (*)(uint8_t);
    using FAddParam = int16_t (*)(uint16_t, const char*);
    using FExecTransac = int16_t (*)(PW_GetData*, int16_t*);
    using FConfirmation = int16_t (*)(uint32_t, const char*, const char*, const char*, const char*, const char*);
    using FSemArgs = int16_t (*)();
    using FEventLoop = int16_t (*)(char*, uint32_t);
    using FIndice = int16_t (*)(uint16_t);
    using FGetUserData = int16_t (*)(uint16_t, uint8_t, uint8_t, int16_t, char*);
    using FCommTest = int16_t (*)(char*, uint16_t, uint8_t*);

    // Entries that are called have a typed signature; those kept as void* are only looked up when
    // the library is loaded. A null entry means not loaded or not offered by this library, and the
    // callers test for it and use PWRET_DLLNOTINIT or an error path instead of calling it.
    FTexto PW_iInit = nullptr;
    FGetResult PW_iGetResult = nullptr;
    FNewTransac PW_iNewTransac = nullptr;
    FAddParam PW_iAddParam = nullptr;
    FExecTransac PW_iExecTransac = nullptr;
    FConfirmation PW_iConfirmation = nullptr;
    FSemArgs PW_iIdleProc = nullptr;
    void* PW_iGetOperations = nullptr;
    FEventLoop PW_iPPEventLoop = nullptr;
    FSemArgs PW_iPPAbort = nullptr;
    FIndice PW_iPPGetCard = nullptr, PW_iPPGetPIN = nullptr, PW_iPPGetData = nullptr, PW_iPPGoOnChip = nullptr,
            PW_iPPFinishChip = nullptr, PW_iPPConfirmData = nullptr, PW_iPPGenericCMD = nullptr;
    FTexto PW_iPPDisplay = nullptr;
    FGetUserData PW_iPPGetUserData = nullptr;
    void* PW_iPPWaitEvent = nullptr;
    FSemArgs PW_iPPRemoveCard = nullptr;
    void* PW_iTransactionInquiry = nullptr;
    void* PW_iPPGetPINBlock = nullptr;
    FCommTest PW_iPPCommTest = nullptr;
    FIndice PW_iPPDataConfirmation = nullptr, PW_iPPTestKey = nullptr;
    void* PW_iWaitConfirmation = nullptr;
    void* PW_iGetOperationsEx = nullptr;
    FSemArgs PW_End = nullptr;
};

// ---- life cycle ------------------------------------------------------------

TKvTEFPGWebAPI::TKvTEFPGWebAPI() : timerOcioso_(std::make_unique<kv::Timer>()), f_(std::make_unique<Funcoes>())
{
    // The timer is prepared but not started: TratarTempoOcioso starts it once the library has
    // named a time. The connected lambda holds this object's address, which is why the destructor
    // stops the timer.
    timerOcioso_->setInterval(kIntervaloOcioso);
    QObject::connect(timerOcioso_.get(), &kv::Timer::timeout, [this] { OnTimerOcioso(); });
}

TKvTEFPGWebAPI::~TKvTEFPGWebAPI()
{
    // Cleared first so that the shutdown below does not call a log handler whose owner may already
    // be going away.
    OnGravarLog = nullptr;
    // A destructor must not throw; the library is unloaded next either way.
    try {
        DesInicializar();
    } catch (...) {
    }
    // Not redundant with DesInicializar: ObterInfo can load the library without initialising it,
    // and in that case DesInicializar returns at once and leaves it loaded.
    UnLoadDLLFunctions();
    timerOcioso_->stop();
}

bool TKvTEFPGWebAPI::TimerOciosoAtivo() const { return timerOcioso_->isActive(); }
int TKvTEFPGWebAPI::IntervaloTimerOcioso() const { return timerOcioso_->interval(); }

void TKvTEFPGWebAPI::setPathLib(const QString& s)
{
    if (s == pathLib_)
        return;
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.SetPathLib( ") + s + QStringLiteral(" )"));
    // The library has been loaded from the old folder by now, so a new one could not take effect;
    // DesInicializar must come first.
    if (inicializada_)
        Erro(QStringLiteral("Biblioteca PGWebLib já foi inicializada"));
    const QString mapeado = s.trimmed().isEmpty() ? QString() : kv::mapWindowsPath(s.trimmed());
    // Only the part up to the last slash is kept. After mapping, "/opt/tef/x.so" gives
    // "/opt/tef/", while "/opt/tef" gives "/opt/", so a folder must be passed with its final
    // slash. A text without a slash leaves the path empty, and the environment is then consulted
    // if that is enabled.
    const qsizetype p = mapeado.lastIndexOf(QLatin1Char('/'));
    QString pasta = p < 0 ? QString() : mapeado.left(p + 1).trimmed();
    if (!pasta.isEmpty() && !pasta.endsWith(QLatin1Char('/')))
        pasta += QLatin1Char('/');
    pathLib_ = pasta;
}

void TKvTEFPGWebAPI::setDiretorioTrabalho(const QString& s)
{
    if (s == diretorio_)
        return;
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.SetDiretorioTrabalho( ") + s + QStringLiteral(" )"));
    // PW_iInit receives the folder once, during Inicializar, so a change after that would leave
    // this object and the library with different folders.
    if (inicializada_)
        Erro(QStringLiteral("Biblioteca PGWebLib já foi inicializada"));
    diretorio_ = s;
}

void TKvTEFPGWebAPI::setCNPJEstabelecimento(const QString& s)
{
    if (s == cnpj_)
        return;
    // Punctuation is dropped before the check and the digits alone are stored. An empty number is
    // accepted and clears the setting. The environment copy is made by Inicializar, so a later
    // change does not reach it until the next initialisation.
    const QString d = kv::soDigitos(s);
    if (!d.isEmpty()) {
        const QString erro = ValidarCNPJ(d);
        if (!erro.isEmpty())
            Erro(QStringLiteral("SetCNPJEstabelecimento: ") + erro);
    }
    cnpj_ = d;
}

void TKvTEFPGWebAPI::setPontoCaptura(const QString& s)
{
    // Keeps the digits only, and the first eleven of them at most; longer input is cut without an
    // error.
    pontoCaptura_ = kv::soDigitos(s).left(11);
}

void TKvTEFPGWebAPI::setInicializada(bool b)
{
    if (b == inicializada_)
        return;
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.SetInicializada( ") + tf(b) + QStringLiteral(" )"));
    // The flag is changed inside the two methods, not here, so when Inicializar fails before the
    // library has started the property still reads false.
    if (b)
        Inicializar();
    else
        DesInicializar();
}

void TKvTEFPGWebAPI::DoException(const QString& msg) const
{
    // A blank message returns without throwing, so code that must stop on a failure calls Erro
    // instead.
    if (msg.trimmed().isEmpty())
        return;
    const_cast<TKvTEFPGWebAPI*>(this)->GravarLog(QStringLiteral("EKvTEFPayGoWeb: ") + msg);
    throw EKvTEFPayGoWeb(msg);
}

// Does not return: it throws in either case. The switches in this class rely on that, since their
// cases that call it have no break and would otherwise fall into the next one.
void TKvTEFPGWebAPI::Erro(const QString& msg) const
{
    DoException(msg);
    // An empty message must not let a failure pass as success.
    throw EKvTEFPayGoWeb(QStringLiteral("Erro na biblioteca PGWebLib"));
}

void TKvTEFPGWebAPI::GravarLog(const QString& linha, bool traduz)
{
    // Without a handler no text is built at all, so logging costs nothing when it is off.
    if (!OnGravarLog)
        return;
    QString texto = linha;
    if (traduz) {
        texto.clear();
        // Works on the CP1252 bytes, not on the characters, so the log shows what travels to and
        // from the library. Control bytes get their names and other bytes outside 32 to 126 their
        // number: a letter stored as byte 227 is logged as "[227]".
        const QByteArray b = ansi(linha);
        for (unsigned char c : b) {
            switch (c) {
            case 0: texto += QStringLiteral("[NUL]"); break;
            case 1: texto += QStringLiteral("[SOH]"); break;
            case 2: texto += QStringLiteral("[STX]"); break;
            case 3: texto += QStringLiteral("[ETX]"); break;
            case 5: texto += QStringLiteral("[ENQ]"); break;
            case 6: texto += QStringLiteral("[ACK]"); break;
            case 8: texto += QStringLiteral("[BS]"); break;
            case 9: texto += QStringLiteral("[TAB]"); break;
            case 10: texto += QStringLiteral("[LF]"); break;
            case 12: texto += QStringLiteral("[FF]"); break;
            case 13: texto += QStringLiteral("[CR]"); break;
            case 17: texto += QStringLiteral("[WAK]"); break;
            case 21: texto += QStringLiteral("[NAK]"); break;
            case 27: texto += QStringLiteral("[ESC]"); break;
            case 28: texto += QStringLiteral("[FS]"); break;
            case 29: texto += QStringLiteral("[GS]"); break;
            default:
                if (c >= 32 && c <= 126)
                    texto += QLatin1Char(char(c));
                else
                    texto += QLatin1Char('[') + QString::number(c) + QLatin1Char(']');
            }
        }
    }
    // Whatever reaches a log keeps card numbers masked.
    texto = MascararCartao(texto);
    bool tratado = false;
    OnGravarLog(texto, tratado);
}

// ---- the library -------------------------------------------------------------

QString TKvTEFPGWebAPI::GetPathPGWebLib() const { return qEnvironmentVariable("PathPGWebLib").trimmed(); }

bool TKvTEFPGWebAPI::GetPGWebLibAtualiza() const
{
    // An unset variable reads as empty and therefore as false; upper and lower case are equal.
    return qEnvironmentVariable("PGWebLibAtualiza").trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

bool TKvTEFPGWebAPI::SetPGWebLibPermiteAtualiza(bool permite)
{
    // Changes the environment of the whole process, not just of this object. The result tells
    // whether the variable could be set.
    return qputenv("PGWebLibPermiteAtualiza", permite ? QByteArray("True") : QByteArray("False"));
}

QString TKvTEFPGWebAPI::CalcularCaminhoLib() const
{
    // The configured folder wins over the environment. If neither gives one, the bare file name is
    // returned, which LoadDLLFunctions refuses because it is not absolute.
    if (!pathLib_.isEmpty())
        return pathLib_ + QLatin1String(NomeBibliotecaPGWeb);
    if (UsarPathPGWebLibDoAmbiente) {
        // The variable names where the library lies; the file name is ours.
        const QString v = GetPathPGWebLib();
        if (!v.isEmpty()) {
            const QString m = kv::mapWindowsPath(v);
            // The variable may name a folder or a file. A path that is an existing folder is used
            // whole; otherwise its last part is taken for a file name and replaced, so
            // "/opt/pg/other.so" leads to "/opt/pg/" and the fixed name. A value without a slash
            // gives the bare name.
            QString pasta = QFileInfo(m).isDir() ? m : m.left(m.lastIndexOf(QLatin1Char('/')) + 1);
            if (!pasta.isEmpty() && !pasta.endsWith(QLatin1Char('/')))
                pasta += QLatin1Char('/');
            return pasta + QLatin1String(NomeBibliotecaPGWeb);
        }
    }
    return QLatin1String(NomeBibliotecaPGWeb);
}

void TKvTEFPGWebAPI::LoadDLLFunctions()
{
    // Makes repeated calls harmless, which lets ObterInfo call this before each query.
    if (carregada_)
        return;
    const QString arq = CalcularCaminhoLib();
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.LoadDLLFunctions - ") + arq);
    // Never a bare name for the system's search: only a configured absolute
    // path is loaded.
    if (!QFileInfo(arq).isAbsolute())
        Erro(QStringLiteral("Caminho da biblioteca PGWebLib não configurado: %1").arg(arq));
    if (!biblioteca_) {
        // RTLD_NOW resolves the library's own dependencies here, so an incomplete installation
        // fails at this point and not in the middle of a payment. RTLD_LOCAL keeps its symbols
        // from being used by libraries loaded later.
        biblioteca_ = ::dlopen(QFile::encodeName(arq).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!biblioteca_)
            Erro(QStringLiteral("Erro ao carregar a biblioteca: %1").arg(arq));
    }
    // Looks up one entry point and stores it under the pointer type of its field. A missing
    // optional one stays null and is noted in the log.
    auto liga = [&](auto& entrada, const char* nome, bool requerida) {
        if (entrada)
            return;
        GravarLog(QStringLiteral("   ") + QLatin1String(nome));
        entrada = reinterpret_cast<std::remove_reference_t<decltype(entrada)>>(::dlsym(biblioteca_, nome));
        if (entrada)
            return;
        if (requerida) {
            // Must come before Erro, which throws: otherwise a half-filled table would remain. The
            // reference f stays valid, because unloading resets the table in place and does not
            // replace the object.
            UnLoadDLLFunctions();
            Erro(QStringLiteral("Erro ao carregar a função: %1 de: %2").arg(QLatin1String(nome), arq));
        }
        GravarLog(QStringLiteral("     Função não requerida: %1 não encontrada em: %2").arg(QLatin1String(nome), arq));
    };
    Funcoes& f = *f_;
    liga(f.PW_iInit, "PW_iInit", true);
    liga(f.PW_iGetResult, "PW_iGetResult", true);
    liga(f.PW_iNewTransac, "PW_iNewTransac", true);
    liga(f.PW_iAddParam, "PW_iAddParam", true);
    liga(f.PW_iExecTransac, "PW_iExecTransac", true);
    liga(f.PW_iConfirmation, "PW_iConfirmation", true);
    liga(f.PW_iIdleProc, "PW_iIdleProc", true);
    liga(f.PW_iGetOperations, "PW_iGetOperations", true);
    liga(f.PW_iPPEventLoop, "PW_iPPEventLoop", true);
    liga(f.PW_iPPAbort, "PW_iPPAbort", true);
    liga(f.PW_iPPGetCard, "PW_iPPGetCard", true);
    liga(f.PW_iPPGetPIN, "PW_iPPGetPIN", true);
    liga(f.PW_iPPGetData, "PW_iPPGetData", true);
    liga(f.PW_iPPGoOnChip, "PW_iPPGoOnChip", true);
    liga(f.PW_iPPFinishChip, "PW_iPPFinishChip", true);
    liga(f.PW_iPPConfirmData, "PW_iPPConfirmData", true);
    liga(f.PW_iPPGenericCMD, "PW_iPPGenericCMD", true);
    liga(f.PW_iPPDisplay, "PW_iPPDisplay", true);
    liga(f.PW_iPPGetUserData, "PW_iPPGetUserData", true);
    liga(f.PW_iPPWaitEvent, "PW_iPPWaitEvent", true);
    liga(f.PW_iPPRemoveCard, "PW_iPPRemoveCard", true);
    liga(f.PW_iTransactionInquiry, "PW_iTransactionInquiry", true);
    // From here on the functions are optional, so a library without them still loads; the methods
    // that need one find the null pointer when they are used.
    liga(f.PW_iPPGetPINBlock, "PW_iPPGetPINBlock", false);
    liga(f.PW_iPPCommTest, "PW_iPPCommTest", false);
    liga(f.PW_iPPDataConfirmation, "PW_iPPDataConfirmation", false);
    liga(f.PW_iPPTestKey, "PW_iPPTestKey", false);
    liga(f.PW_iWaitConfirmation, "PW_iWaitConfirmation", false);
    liga(f.PW_iGetOperationsEx, "PW_iGetOperationsEx", false);
    liga(f.PW_End, "PW_End", false);
    // Set last, so a load that failed halfway is not taken for a finished one.
    carregada_ = true;
}

void TKvTEFPGWebAPI::UnLoadDLLFunctions()
{
    // The table is emptied along with the handle, since its pointers lead into code that is no
    // longer mapped. Calls made afterwards find null and end in an error instead of a crash.
    if (biblioteca_)
        ::dlclose(biblioteca_);
    biblioteca_ = nullptr;
    carregada_ = false;
    *f_ = Funcoes();
}

void TKvTEFPGWebAPI::Inicializar()
{
    if (inicializada_)
        return;
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.Inicializar"));
    // A transaction may need these four handlers at a moment when the library is waiting for an
    // answer, so their absence is reported before anything is loaded. The QR code handler is
    // optional.
    const std::pair<bool, const char*> eventos[] = {{bool(OnObtemCampo), "OnObtemCampo"},
                                                    {bool(OnExibeMenu), "OnExibeMenu"},
                                                    {bool(OnExibeMensagem), "OnExibeMensagem"},
                                                    {bool(OnAguardaPinPad), "OnAguardaPinPad"}};
    for (const auto& [atribuido, nome] : eventos)
        if (!atribuido)
            Erro(QStringLiteral("Evento %1 não atribuido").arg(QLatin1String(nome)));
    // Without a handler the checkout cannot draw the code, so the preference moves to the PIN-pad.
    // This must happen before the first transaction, because AdicionarDadosObrigatorios sends the
    // preference and the capabilities derived from it.
    if (!OnExibeQRCode && ExibicaoQRCode == TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoCheckOut)
        ExibicaoQRCode = TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoPinPad;
    if (diretorio_.isEmpty())
        diretorio_ = kv::stationPath(QStringLiteral("TEF/PGWeb"));
    if (!QDir(diretorio_).exists())
        QDir().mkpath(diretorio_);

    // This variable and the two below are put into the process environment before the library is
    // loaded and started, so they are in place when its code first runs. Updating stays forbidden
    // while the library is in use; DesInicializar sets the permission again from the
    // configuration.
    SetPGWebLibPermiteAtualiza(false);
    if (!pontoCaptura_.isEmpty())
        qputenv("PontoDeCaptura", pontoCaptura_.toLatin1());
    if (!cnpj_.isEmpty())
        qputenv("CPFCNPJ", cnpj_.toLatin1());

    LoadDLLFunctions();
    GravarLog(GetPGWebLibAtualiza() ? QStringLiteral("Atualização disponível para PGWebLib")
                                    : QStringLiteral("PGWebLib sem atualização"));
    GravarLog(QStringLiteral("PW_iInit( ") + diretorio_ + QStringLiteral(" )"));
    const int16_t ret = f_->PW_iInit(ansi(diretorio_).constData());
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    // Told apart from other failures so that the message can name the folder that could not be
    // written.
    if (ret == PWRET_WRITERR)
        Erro(QStringLiteral("Falha de gravação no diretório %1").arg(diretorio_));
    // PWRET_INVCALL is not treated as a failure here: initialisation goes on as it does after
    // PWRET_OK.
    if (ret != PWRET_INVCALL)
        VerificarOK(ret, "PW_iInit");
    // Must be set before the version is read: VersaoLib calls Inicializar while the flag is false,
    // which would recurse, and setEmTransacao ignores changes until it is true.
    inicializada_ = true;

    // The version comes from a real transaction with the library, so the message handler can
    // already be called while Inicializar is running.
    const QString versao = VersaoLib();
    if (versaoComparavel(versao) < versaoComparavel(QLatin1String(VersaoMinimaPGWebLib)))
        Erro(QStringLiteral("Biblioteca %1 tem versão %2, inferior a %3")
                 .arg(CalcularCaminhoLib(), versao, QLatin1String(VersaoMinimaPGWebLib)));
}

void TKvTEFPGWebAPI::DesInicializar()
{
    if (!inicializada_)
        return;
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.DesInicializar"));
    timerOcioso_->stop();
    // Called while the library is still loaded; after the unload below the pointer is null. The
    // function is optional, hence the test.
    if (f_->PW_End)
        f_->PW_End();
    UnLoadDLLFunctions();
    SetPGWebLibPermiteAtualiza(AtualizaPGWebLibAutomaticamente);
    inicializada_ = false;
    // Assigned directly and not through setEmTransacao, which would query the unloaded library for
    // its idle time and call the message handler.
    emTransacao_ = false;
}

QString TKvTEFPGWebAPI::ObterUltimoRetorno()
{
    // Used while another failure is being reported, so an error in fetching the text must not take
    // the place of the first one. Callers turn the empty result into the name of the return code.
    try {
        return ObterInfo(PWINFO_RESULTMSG);
    } catch (const EKvTEFErro&) {
        return {};
    }
}

// Returns only for PWRET_OK; for other codes it throws, preferring the library's own message to
// the name of the code.
void TKvTEFPGWebAPI::VerificarOK(int16_t ret, const char*)
{
    if (ret == PWRET_OK)
        return;
    switch (ret) {
    case PWRET_NOTINST: Erro(kMsgInstalacao);
    case PWRET_DLLNOTINIT: Erro(kMsgNaoInicializada);
    default: {
        const QString m = ObterUltimoRetorno();
        Erro(m.trimmed().isEmpty() ? PWRETToString(ret) : m);
    }
    }
}

QString TKvTEFPGWebAPI::ObterInfo(uint16_t iINFO)
{
    // Allows a query before Inicializar: the library is loaded if needed and then answers with its
    // own code for not being initialised.
    LoadDLLFunctions();
    GravarLog(QStringLiteral("PW_iGetResult( ") + PWINFOToString(iINFO) + QStringLiteral(" )"));
    QByteArray buf(qsizetype(kTamanhoInfo) + 1, '\0');
    const int16_t ret = f_->PW_iGetResult(int16_t(iINFO), buf.data(), kTamanhoInfo);
    if (ret == PWRET_OK) {
        const QString texto = deAnsi(buf.constData(), kTamanhoInfo);
        GravarLog(QStringLiteral("  ") + PWINFOValorParaLog(iINFO, texto), true);
        return texto;
    }
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    switch (ret) {
    case PWRET_NOTINST: Erro(kMsgInstalacao);
    // An item without data is a normal answer and gives an empty text; the other failures throw. A
    // caller therefore cannot tell a missing item from an empty one.
    case PWRET_NODATA: return {};
    case PWRET_BUFOVFLW: Erro(QStringLiteral("O valor da informação solicitada não cabe no Buffer alocado"));
    case PWRET_TRNNOTINIT: Erro(kMsgSemTransacao);
    case PWRET_DLLNOTINIT: Erro(kMsgNaoInicializada);
    default: Erro(PWRETToString(ret));
    }
}

void TKvTEFPGWebAPI::AdicionarParametro(uint16_t iINFO, const QByteArray& aValor)
{
    // The library gets the bytes as they were passed; the decoded text serves the log and the
    // error message.
    const QString valor = kv::toUnicode(aValor, "CP1252");
    QString log = PWINFOValorParaLog(iINFO, valor);
    // The item being captured as secret is replaced by asterisks even where the general log rule
    // for its code would show it. An empty value stays visible as empty.
    if (iINFO == itemOculto_ && !valor.isEmpty())
        log = QStringLiteral("***");
    GravarLog(QStringLiteral("PW_iAddParam( ") + PWINFOToString(iINFO) + QStringLiteral(", ") + log
              + QStringLiteral(" )"));
    const int16_t ret = f_->PW_iAddParam ? f_->PW_iAddParam(iINFO, aValor.constData()) : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    switch (ret) {
    case PWRET_OK: return;
    // Uses the log form of the value, not the value itself, so a refused password does not
    // reappear in the exception text.
    case PWRET_INVPARAM: Erro(QStringLiteral("Valor %1 Inválido para parâmetro %2").arg(log, PWINFOToString(iINFO)));
    case PWRET_TRNNOTINIT: Erro(kMsgSemTransacao);
    default: VerificarOK(ret, "PW_iAddParam");
    }
}

void TKvTEFPGWebAPI::AdicionarParametro(const QString& linha)
{
    // Splits at the first equals sign only: "123=a=b" sends the value "a=b" for item 123. Lines
    // without a code, with a code that is not a number or with one above 65535, such as "70000=x",
    // are skipped without an error.
    const qsizetype p = linha.indexOf(QLatin1Char('='));
    if (p <= 0)
        return;
    bool ok = false;
    const uint codigo = linha.left(p).trimmed().toUInt(&ok);
    if (!ok || codigo > 0xFFFF)
        return;
    AdicionarParametro(uint16_t(codigo), ansi(linha.mid(p + 1)));
}

void TKvTEFPGWebAPI::setEmTransacao(bool b)
{
    if (!inicializada_ || b == emTransacao_)
        return;
    // Changed before the idle time is handled, because OnTimerOcioso refuses to run while a
    // transaction is open.
    emTransacao_ = b;
    if (b) {
        // Opening a transaction discards the previous one's data, so whoever needs it must read it
        // before the next IniciarTransacao.
        dadosDaTransacao_.clear();
        usouPinPad_ = false;
        return;
    }
    try {
        TratarTempoOcioso();
    } catch (const EKvTEFErro&) {
        // The idle time is asked for again after the next transaction.
    }
    // An empty text is sent to both displays whenever a transaction ends, whether it succeeded or
    // not.
    DoExibeMensagem({}, TKvTEFPGWebAPITerminalMensagem::tmTodas, -1);
}

int TKvTEFPGWebAPI::CalcularCapacidadesDaAutomacao() const
{
    // A sum of distinct powers of two, one for each supported feature, on top of a fixed 4. With
    // withdrawal, discount and a QR code preference set it is 4 + 1 + 2 + 256 = 263.
    int c = 4;
    if (SuportaSaque) c += 1;
    if (SuportaDesconto) c += 2;
    if (SuportaViasDiferenciadas) c += 8;
    if (ImprimeViaClienteReduzida) c += 16;
    if (UtilizaSaldoTotalVoucher) c += 32;
    if (RemocaoCartaoPinPad) c += 64;
    if (ExibeMensagemCheckout) c += 128;
    if (ExibicaoQRCode != TKvTEFPGWebAPIExibicaoQRCode::qreNaoSuportado) c += 256;
    return c;
}

void TKvTEFPGWebAPI::AdicionarDadosObrigatorios()
{
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.AdicionarDadosObrigatorios"));
    // These items identify the application and are sent again for each transaction, right after
    // PW_iNewTransac and ahead of the caller's own parameters.
    AdicionarParametro(PWINFO_AUTNAME, ansi(nomeAplicacao_));
    AdicionarParametro(PWINFO_AUTVER, ansi(versaoAplicacao_));
    AdicionarParametro(PWINFO_AUTDEV, ansi(softwareHouse_));
    AdicionarParametro(PWINFO_AUTCAP, QByteArray::number(CalcularCapacidadesDaAutomacao()));
    AdicionarParametro(PWINFO_MERCHADDDATA4, "KvTEFPGWebAPI 1.0.1");
    // With QR codes not supported neither branch applies and the preference is not sent at all.
    if (ExibicaoQRCode == TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoPinPad)
        AdicionarParametro(PWINFO_DSPQRPREF, "1");
    else if (ExibicaoQRCode == TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoCheckOut)
        AdicionarParametro(PWINFO_DSPQRPREF, "2");
}

void TKvTEFPGWebAPI::IniciarTransacao(uint8_t iOPER, const TKvTEFParametros& extras)
{
    // One transaction at a time: a second start is refused before the library is touched, so the
    // open one is not disturbed.
    if (emTransacao_)
        Erro(QStringLiteral("Já foi iniciada uma Transação"));
    GravarLog(QStringLiteral("PW_iNewTransac( ") + PWOPERToString(iOPER) + QStringLiteral(" )"));
    const int16_t ret = f_->PW_iNewTransac ? f_->PW_iNewTransac(iOPER) : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    VerificarOK(ret, "PW_iNewTransac");
    // Set as soon as the library has accepted the start, so that a failure in the parameters below
    // can be undone as an open transaction.
    setEmTransacao(true);
    try {
        AdicionarDadosObrigatorios();
        // Copied and cleared before sending, so the additional parameters serve this transaction
        // alone and are not carried into the next one even if the library refuses one of them.
        const TKvTEFParametros adicionais = parametrosAdicionais_;
        parametrosAdicionais_.clear();
        for (const QString& l : adicionais)
            AdicionarParametro(l);
        for (const QString& l : extras)
            AdicionarParametro(l);
    } catch (const EKvTEFErro& e) {
        const QString msg = e.message();
        try {
            // The flag is still true at this point, which the reversal needs: it returns at once
            // when no transaction is open. A failure here is logged only, so the caller receives
            // the original message.
            EstornarTransacaoEmAndamento();
        } catch (const EKvTEFErro& e2) {
            GravarLog(QStringLiteral("Estorno falhou: ") + e2.message());
        }
        // The transaction the library refused is over for this side too.
        setEmTransacao(false);
        Erro(msg);
    }
}

bool TKvTEFPGWebAPI::ExecutarTransacao()
{
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.ExecutarTransacao"));
    ultimoQRCode_.clear();
    usouPinPad_ = false;
    // Starts as a cancellation so that an error before the first call to PW_iExecTransac, such as
    // ObterInfo failing below, is not taken for an approval.
    int16_t ret = PWRET_CANCEL;
    QString erro;
    bool concluido = false;

    auto finalizar = [&] {
        // The return code below is what decides; the data only completes it.
        try {
            ObterDadosDaTransacao();
        } catch (const EKvTEFErro& e) {
            GravarLog(QStringLiteral("ObterDadosDaTransacao falhou: ") + e.message());
        }
        // Written after the data is gathered, because ObterDadosDaTransacao clears the list first.
        // The library's results are also read before the transaction is marked as closed.
        dadosDaTransacao_.setValueInfo(PWINFO_RET, QString::number(ret));
        setEmTransacao(false);
    };

    try {
        try {
            const QString processando = ObterInfo(PWINFO_PROCESSMSG).trimmed();
            if (!processando.isEmpty())
                DoExibeMensagem(processando, TKvTEFPGWebAPITerminalMensagem::tmCliente, -1);

            auto registros = std::make_unique<PW_GetData[]>(PWGetDataRegistros);
            ret = PWRET_OK;
            // PWRET_OK has two meanings here. From ObterDados it says that the requested data was
            // supplied and the library must be called again; from PW_iExecTransac it says that the
            // transaction is finished, and the break below leaves the loop. A cancel or timeout
            // from ObterDados ends the loop as the final result.
            while (ret == PWRET_OK || ret == PWRET_NOTHING || ret == PWRET_MOREDATA) {
                // Carries the capacity in and the number of records out, so it has to be set again
                // on each round.
                int16_t num = PWGetDataRegistros - 1;
                // Clears the records of the previous round: fields the library leaves untouched
                // then read as empty texts and zeros, and a data type of 0 asks for nothing.
                std::memset(static_cast<void*>(registros.get()), 0, sizeof(PW_GetData) * PWGetDataRegistros);
                GravarLog(QStringLiteral("PW_iExecTransac()"));
                ret = f_->PW_iExecTransac ? f_->PW_iExecTransac(registros.get(), &num) : PWRET_DLLNOTINIT;
                GravarLog(QStringLiteral("  ") + PWRETToString(ret) + QStringLiteral(", NumParams: ")
                          + QString::number(num));
                if (ret == PWRET_MOREDATA) {
                    // Never more records than the array holds.
                    ret = ObterDados(registros.get(), std::clamp<int>(num, 0, PWGetDataRegistros));
                } else if (ret == PWRET_NOTHING) {
                    kv::sleepExclusive(kEsperaNothing);
                } else if (ret == PWRET_OK) {
                    break;
                }
            }
            // The code is of no use once the loop has ended, so the handler is given an empty text
            // in its place.
            if (!ultimoQRCode_.isEmpty()) {
                ultimoQRCode_.clear();
                DoExibeQRCode({});
            }
            switch (ret) {
            case PWRET_OK: break;
            case PWRET_NOMANDATORY: erro = QStringLiteral("Parâmetros obrigatórios não informados"); break;
            case PWRET_DLLNOTINIT: erro = kMsgNaoInicializada; break;
            case PWRET_NOTINST: erro = kMsgInstalacao; break;
            // A cancellation has a display message of its own; the codes without a case below use
            // the general result message, or their name if that is blank.
            case PWRET_CANCEL: erro = ObterInfo(PWINFO_CNCDSPMSG); break;
            case PWRET_TRNNOTINIT: erro = kMsgSemTransacao; break;
            default:
                erro = ObterUltimoRetorno();
                if (erro.trimmed().isEmpty())
                    erro = PWRETToString(ret);
            }
        } catch (const EKvTEFErro& e) {
            erro = e.message();
            if (erro.trimmed().isEmpty())
                erro = PWRETToString(ret);
        }

        if (!erro.trimmed().isEmpty()) {
            DoExibeMensagem(erro, TKvTEFPGWebAPITerminalMensagem::tmOperador, 5000);
            const QString pp = ObterInfo(PWINFO_CNCPPMSG);
            if (!pp.isEmpty()) {
                // Calls the entry point directly instead of ExibirMensagemPinPad, which throws on
                // failure: a PIN-pad that cannot show the text must not keep the reversal below
                // from running.
                GravarLog(QStringLiteral("xPW_iPPDisplay( ") + pp + QStringLiteral(" )"));
                const int16_t r = f_->PW_iPPDisplay ? f_->PW_iPPDisplay(ansi(pp).constData()) : PWRET_DLLNOTINIT;
                GravarLog(QStringLiteral("  ") + PWRETToString(r));
            }
            // Has to run before finalizar, which closes the transaction and would turn the
            // reversal into a no-op.
            EstornarTransacaoEmAndamento();
            // An error raised after the library had approved, for instance by the QR code handler,
            // must not be returned as success, since the reversal has just been requested.
            if (ret == PWRET_OK)
                ret = PWRET_INVCALL;
        }
        concluido = true;
    } catch (...) {
        // Also covers exceptions from the error handling above, such as a failed reversal, so the
        // object does not stay inside a transaction and refuse the next one.
        finalizar();
        throw;
    }
    if (concluido)
        finalizar();
    // The pending transaction reported here is an earlier one. It is resolved after finalizar,
    // because its identifiers are looked up in the data gathered there.
    if (ret == PWRET_FROMHOSTPENDTRN)
        TratarTransacaoPendente();
    return ret == PWRET_OK;
}

void TKvTEFPGWebAPI::ObterDadosDaTransacao()
{
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.ObterDadosDaTransacao"));
    dadosDaTransacao_.clear();
    QString ocioso;
    bool temOcioso = false;
    // Calls the library directly and not through ObterInfo: most failures would throw there, while
    // here an item that cannot be read is simply left out.
    if (f_->PW_iGetResult) {
        QByteArray buf(qsizetype(kTamanhoInfo) + 1, '\0');
        for (uint16_t codigo : PWINFOCodigos()) {
            if (codigo < 2 || codigo > 49040 || codigo == PWINFO_PPINFO)
                continue;
            buf.fill('\0');
            if (f_->PW_iGetResult(int16_t(codigo), buf.data(), kTamanhoInfo) != PWRET_OK)
                continue;
            // Looks for the terminator within the buffer only. Without one the full size is taken,
            // so the length never exceeds what the library was allowed to write.
            const char* fim = static_cast<const char*>(std::memchr(buf.constData(), 0, kTamanhoInfo));
            const QByteArray bruto(buf.constData(), fim ? qsizetype(fim - buf.constData()) : qsizetype(kTamanhoInfo));
            // Values are stored in encoded form, one "code=value" line for each item; readers such
            // as VersaoLib must pass them through DecodificarValorBiblioteca.
            const QString valor = CodificarValorBiblioteca(bruto);
            GravarLog(QStringLiteral("  ") + PWINFOToString(codigo) + QLatin1Char('=')
                      + PWINFOValorParaLog(codigo, valor));
            dadosDaTransacao_ << QString::number(codigo) + QLatin1Char('=') + valor;
            if (codigo == PWINFO_IDLEPROCTIME) {
                ocioso = valor;
                temOcioso = true;
            }
        }
    }
    // The transaction is still open here, so a time that has already passed is noted but not acted
    // on; setEmTransacao(false) comes back to it.
    if (temOcioso)
        TratarTempoOcioso(ocioso, true);
}

void TKvTEFPGWebAPI::FinalizarTransacao(uint32_t Status, const QString& pszReqNum, const QString& pszLocRef,
                                        const QString& pszExtRef, const QString& pszVirtMerch,
                                        const QString& pszAuthSyst)
{
    // The transaction is identified by the five texts and not by the open state, so one from an
    // earlier run can be confirmed or reversed too. Status decides which of the two happens.
    GravarLog(QStringLiteral("PW_iConfirmation( ") + PWCNFToString(Status) + QStringLiteral(", ")
              + QStringList{pszReqNum, pszLocRef, pszExtRef, pszVirtMerch, pszAuthSyst}.join(QStringLiteral(", "))
              + QStringLiteral(" )"));
    // The converted texts are temporaries that live until the call has returned, so the pointers
    // are valid during the call but not afterwards.
    const int16_t ret = f_->PW_iConfirmation
                            ? f_->PW_iConfirmation(Status, ansi(pszReqNum).constData(), ansi(pszLocRef).constData(),
                                                   ansi(pszExtRef).constData(), ansi(pszVirtMerch).constData(),
                                                   ansi(pszAuthSyst).constData())
                            : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    if (ret == PWRET_INVALIDTRN)
        Erro(QStringLiteral("A transação informada para confirmação não existe ou já foi confirmada anteriormente"));
    VerificarOK(ret, "PW_iConfirmation");
}

void TKvTEFPGWebAPI::EstornarTransacaoEmAndamento()
{
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.EstornarTransacaoEmAndamento"));
    // Nothing is reversed unless a transaction is open and the library answers "1" to whether it
    // awaits confirmation. This makes the method usable after any failure, including one that came
    // before the authorisation.
    if (!emTransacao_ || ObterInfo(PWINFO_CNFREQ).trimmed() != QLatin1String("1"))
        return;
    const QString req = ObterInfo(PWINFO_REQNUM).trimmed();
    const QString loc = ObterInfo(PWINFO_AUTLOCREF).trimmed();
    const QString ext = ObterInfo(PWINFO_AUTEXTREF).trimmed();
    const QString virt = ObterInfo(PWINFO_VIRTMERCH).trimmed();
    const QString aut = ObterInfo(PWINFO_AUTHSYST).trimmed();
    FinalizarTransacao(PWCNF_REV_ABORT, req, loc, ext, virt, aut);
}

void TKvTEFPGWebAPI::TratarTransacaoPendente()
{
    auto valor = [this](uint16_t codigo) {
        // Prefers what was gathered at the end of the transaction and asks the library only for an
        // item that is missing or empty there.
        const QString v = dadosDaTransacao_.ValueInfo(codigo);
        if (!v.isEmpty())
            return kv::toUnicode(DecodificarValorBiblioteca(v), "CP1252").trimmed();
        return ObterInfo(codigo).trimmed();
    };
    const QString aut = valor(PWINFO_PNDAUTHSYST);
    const QString virt = valor(PWINFO_PNDVIRTMERCH);
    const QString req = valor(PWINFO_PNDREQNUM);
    const QString loc = valor(PWINFO_PNDAUTLOCREF);
    const QString ext = valor(PWINFO_PNDAUTEXTREF);
    // The choice starts as confirmation. A handler, when assigned, decides alone and the setting
    // is not consulted; without one, the setting can turn the choice into a reversal. A status of
    // 0 sends nothing and leaves the transaction pending.
    uint32_t status = PWCNF_CNF_MANU_AUT;
    if (OnAvaliarTransacaoPendente)
        OnAvaliarTransacaoPendente(status, req, loc, ext, virt, aut);
    else if (!ConfirmarTransacoesPendentesNoHost)
        status = PWCNF_REV_MANU_AUT;
    if (status != 0)
        FinalizarTransacao(status, req, loc, ext, virt, aut);
}

int16_t TKvTEFPGWebAPI::AbortarTransacao()
{
    GravarLog(QStringLiteral("PW_iPPAbort"));
    const int16_t ret = f_->PW_iPPAbort ? f_->PW_iPPAbort() : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    if (ret == PWRET_PPCOMERR)
        Erro(kMsgPinPadCom);
    VerificarOK(ret, "PW_iPPAbort");
    // Success is reported as a cancellation, so callers that abort can return this value directly
    // as the result of the capture.
    return PWRET_CANCEL;
}

void TKvTEFPGWebAPI::ExibirMensagemPinPad(const QString& Mensagem)
{
    QString m = Mensagem;
    // The vertical bar is the caller's line separator: "AB|CD" reaches the PIN-pad as two texts
    // parted by a carriage return.
    m.replace(QLatin1Char('|'), QLatin1Char('\r'));
    GravarLog(QStringLiteral("PW_iPPDisplay( ") + m + QStringLiteral(" )"));
    const int16_t ret = f_->PW_iPPDisplay ? f_->PW_iPPDisplay(ansi(m).constData()) : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    if (ret != PWRET_OK) {
        const QString u = ObterUltimoRetorno();
        Erro(u.trimmed().isEmpty() ? PWRETToString(ret) : u);
    }
}

QString TKvTEFPGWebAPI::ObterDadoPinPad(uint16_t iMessageId, uint8_t MinLen, uint8_t MaxLen, int16_t TimeOutSec)
{
    GravarLog(QStringLiteral("PW_iPPGetUserData( ") + PWDPINToString(iMessageId) + QStringLiteral(", ")
              + QString::number(MinLen) + QStringLiteral(", ") + QString::number(MaxLen) + QStringLiteral(", ")
              + QString::number(TimeOutSec) + QStringLiteral(" )"));
    // Room for at least 50 characters even when fewer are asked for: a maximum of 11 gives a
    // buffer of 51 bytes with its terminator, a maximum of 60 gives 61.
    const int tamanho = std::max<int>(MaxLen, 50);
    QByteArray buf(tamanho + 1, '\0');
    const int16_t ret = f_->PW_iPPGetUserData
                            ? f_->PW_iPPGetUserData(iMessageId, MinLen, MaxLen, TimeOutSec, buf.data())
                            : PWRET_DLLNOTINIT;
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    switch (ret) {
    case PWRET_OK: {
        const QString t = deAnsi(buf.constData(), std::size_t(tamanho));
        // A customer's document or phone: its size is enough for the log.
        GravarLog(QStringLiteral("  (") + QString::number(t.size()) + QStringLiteral(" caracteres)"));
        return t;
    }
    // A customer who cancels or lets the time run out is not an error: the result is empty, and
    // the caller cannot tell the two apart.
    case PWRET_CANCEL:
    case PWRET_TIMEOUT:
    case PWRET_PPS_CANCEL:
    case PWRET_PPS_TIMEOUT:
    case PWRET_PPS_CANCEL2:
    case PWRET_PPS_TIMEOUT2: return {};
    case PWRET_INVCALL: Erro(QStringLiteral("Não é possível capturar dados em um PIN-pad não ABECS"));
    case PWRET_PPCOMERR: Erro(kMsgPinPadCom);
    default: VerificarOK(ret, "PW_iPPGetUserData");
    }
    return {};
}

QString TKvTEFPGWebAPI::VersaoLib()
{
    if (!inicializada_)
        Inicializar();
    // Asking for the version uses up a complete transaction, so it fails while another one is open
    // and it replaces dadosDaTransacao_. The text is taken from the result message.
    IniciarTransacao(PWOPER_VERSION);
    ExecutarTransacao();
    return kv::toUnicode(DecodificarValorBiblioteca(dadosDaTransacao_.ValueInfo(PWINFO_RESULTMSG)), "CP1252");
}

uint8_t TKvTEFPGWebAPI::VerificarPresencaPinPad()
{
    QByteArray buf(kTamanhoDisplay + 1, '\0');
    int16_t ret = PWRET_NOTHING;
    uint8_t resultado = 0;
    // PWRET_NOTHING means that the test is still running: its progress text goes to the operator
    // and the library is asked again. The function is optional, and without it the loop ends after
    // one round with the error for a library that is not initialised.
    while (ret == PWRET_NOTHING) {
        GravarLog(QStringLiteral("PW_iPPCommTest"));
        buf.fill('\0');
        ret = f_->PW_iPPCommTest ? f_->PW_iPPCommTest(buf.data(), kTamanhoDisplay, &resultado) : PWRET_DLLNOTINIT;
        const QString texto = deAnsi(buf.constData(), kTamanhoDisplay);
        GravarLog(QStringLiteral("  ") + PWRETToString(ret) + QStringLiteral(", ") + texto + QStringLiteral(", ")
                  + QString::number(resultado));
        if (ret == PWRET_NOTHING)
            DoExibeMensagem(texto, TKvTEFPGWebAPITerminalMensagem::tmOperador, -1);
    }
    if (ret == PWRET_INVPARAM)
        Erro(kMsgUiIndex);
    VerificarOK(ret, "PW_iPPCommTest");
    return resultado;
}

void TKvTEFPGWebAPI::DoExibeMensagem(const QString& msg, TKvTEFPGWebAPITerminalMensagem t, int ms)
{
    GravarLog(QStringLiteral("  OnExibeMensagem( ") + msg + QStringLiteral(", ") + NomeTerminalMensagem(t)
                  + QStringLiteral(", ") + QString::number(ms) + QStringLiteral(" )"),
              true);
    QString m = msg;
    // Drops one leading carriage return from what the handler gets; the log line above keeps the
    // text as it came.
    if (m.startsWith(QLatin1Char('\r')))
        m.remove(0, 1);
    if (OnExibeMensagem)
        OnExibeMensagem(m, t, ms);
}

void TKvTEFPGWebAPI::DoExibeQRCode(const QString& dados)
{
    GravarLog(QStringLiteral("  OnExibeQRCode( ") + dados + QStringLiteral(" )"));
    if (OnExibeQRCode)
        OnExibeQRCode(dados);
}

void TKvTEFPGWebAPI::DoAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad op, bool& cancelar)
{
    GravarLog(QStringLiteral("  OnAguardaPinPad( ") + NomeOperacaoPinPad(op) + QStringLiteral(" )"));
    // Reset before the handler runs, so a value left by the caller cannot cancel; without a
    // handler the wait goes on until the library ends it.
    cancelar = false;
    if (OnAguardaPinPad)
        OnAguardaPinPad(op, cancelar);
    GravarLog(QStringLiteral("    Cancelado: ") + tf(cancelar));
}

// ---- idle procedure ------------------------------------------------------------

void TKvTEFPGWebAPI::TratarTempoOcioso(const QString& tempo, bool informado)
{
    const QDateTime agora = kv::clock().now();
    QString texto = tempo;
    if (!informado) {
        // As long as the stored time lies ahead there is no need to query the library again.
        if (tempoOcioso_.isValid() && agora < tempoOcioso_)
            return;
        texto = ObterInfo(PWINFO_IDLEPROCTIME);
    }
    texto = texto.trimmed();
    if (texto.isEmpty())
        return;
    // Exactly twelve digits are accepted: two each for year, month, day, hour, minute and second.
    // Other texts are ignored and leave the timer as it was.
    if (texto.size() != 12 || kv::soDigitos(texto) != texto)
        return;
    auto n = [&](int pos) { return texto.mid(pos, 2).toInt(); };
    // The year has two digits, so the current century is added: in a year from 2000 to 2099 the
    // division gives 2000, and "31" becomes 2031.
    const int seculo = agora.date().year() / 100 * 100;
    const QDate d(seculo + n(0), n(2), n(4));
    const QTime h(n(6), n(8), n(10));
    if (!d.isValid() || !h.isValid())
        return;
    const QDateTime quando(d, h);
    // A time already reached runs the idle procedure at once instead of arming the timer. It is
    // stored first, so the next check sees it as past and asks the library for a new one.
    if (quando <= agora) {
        tempoOcioso_ = quando;
        OnTimerOcioso();
        return;
    }
    // The same time given again leaves a running timer alone; restarting it would push the call
    // further away.
    if (quando != tempoOcioso_) {
        timerOcioso_->stop();
        // Limited to five minutes: a time one hour ahead, 3600000 ms, still sets 300000. The limit
        // is applied before the conversion to int, so a distant date cannot overflow.
        timerOcioso_->setInterval(int(std::min<qint64>(agora.msecsTo(quando), kIntervaloOcioso)));
        timerOcioso_->start();
    }
    tempoOcioso_ = quando;
}

void TKvTEFPGWebAPI::OnTimerOcioso()
{
    timerOcioso_->stop();
    // Never in the middle of a transaction: leaving it checks the time again.
    if (!inicializada_ || emTransacao_ || !f_->PW_iIdleProc)
        return;
    GravarLog(QStringLiteral("PW_iIdleProc"));
    const int16_t ret = f_->PW_iIdleProc();
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
}

// ---- data capture ---------------------------------------------------------------

TKvTEFPGWebAPIDefinicaoCampo PWGetDataToDefinicaoCampo(const PW_GetData& d)
{
    TKvTEFPGWebAPIDefinicaoCampo c;
    c.Titulo = TextoCampoPW(d.szPrompt).trimmed();
    c.MascaraDeCaptura = TextoCampoPW(d.szMascaraDeCaptura).trimmed();
    // Out-of-range codes are brought back to known ones: input types above 7 become 7, and
    // validations above 6 become 0.
    c.TiposEntradaPermitidos = d.bTiposEntradaPermitidos > 7 ? 7 : d.bTiposEntradaPermitidos;
    c.TamanhoMinimo = d.bTamanhoMinimo;
    c.TamanhoMaximo = d.bTamanhoMaximo;
    c.ValorMinimo = d.ulValorMinimo;
    c.ValorMaximo = d.ulValorMaximo;
    c.OcultarDadosDigitados = d.bOcultarDadosDigitados == 1;
    c.ValidacaoDado = d.bValidacaoDado > 6 ? 0 : d.bValidacaoDado;
    c.AceitaNulo = d.bAceitaNulo == 1;
    c.ValorInicial = TextoCampoPW(d.szValorInicial).trimmed();
    c.bTeclasDeAtalho = d.bTeclasDeAtalho == 1;
    c.MsgValidacao = TextoCampoPW(d.szMsgValidacao).trimmed();
    c.MsgConfirmacao = TextoCampoPW(d.szMsgConfirmacao).trimmed();
    c.MsgDadoMaior = TextoCampoPW(d.szMsgDadoMaior).trimmed();
    c.MsgDadoMenor = TextoCampoPW(d.szMsgDadoMenor).trimmed();
    c.TipoEntradaCodigoBarras = d.bTipoEntradaCodigoBarras;
    c.OmiteMsgAlerta = d.bOmiteMsgAlerta == 1;
    // Password items override what the record says. Validation codes 100 and 101 lie outside the
    // range let through above, so a handler can recognise them without confusing them with one
    // sent by the library. The title is supplied only when the record has none.
    if (d.wIdentificador == PWINFO_AUTHMNGTUSER || d.wIdentificador == PWINFO_AUTHTECHUSER) {
        const bool gerente = d.wIdentificador == PWINFO_AUTHMNGTUSER;
        c.ValidacaoDado = gerente ? 100 : 101;
        c.TiposEntradaPermitidos = 7;
        c.OcultarDadosDigitados = true;
        if (c.Titulo.isEmpty())
            c.Titulo = gerente ? QStringLiteral("INFORME A SENHA DO GERENTE") : QStringLiteral("INFORME A SENHA TÉCNICA");
    }
    return c;
}

void TKvTEFPGWebAPI::LogPWGetData(const PW_GetData& d, int indice)
{
    GravarLog(DescreverPWGetData(d, indice).join(QStringLiteral("\r\n")));
}

int16_t TKvTEFPGWebAPI::ObterDados(PW_GetData* arr, int n)
{
    GravarLog(QStringLiteral("TKvTEFPGWebAPI.ObterDados( ") + QString::number(n) + QStringLiteral(" )"));
    int16_t ret = PWRET_OK;
    // Records are answered in the order they came, and the first result other than PWRET_OK ends
    // the batch and becomes the result of ExecutarTransacao's loop.
    for (int i = 0; i < n && ret == PWRET_OK; ++i) {
        const PW_GetData& d = arr[i];
        LogPWGetData(d, i);
        // A value known beforehand is sent without showing the record's message or asking anyone.
        if (PreencherDadoAutomatico(d))
            continue;
        const QString previa = TextoCampoPW(d.szMsgPrevia).trimmed();
        if (!previa.isEmpty())
            DoExibeMensagem(previa, TKvTEFPGWebAPITerminalMensagem::tmOperador, 5000);
        // A capture count of 0 still means one capture.
        const int vezes = std::max<int>(1, d.bNumeroCapturas);
        for (int k = 0; k < vezes && ret == PWRET_OK; ++k) {
            using Op = TKvTEFPGWebAPIOperacaoPinPad;
            switch (d.bTipoDeDado) {
            case 0: break;
            case PWDAT_MENU: ret = ObterDadoMenu(d); break;
            case PWDAT_TYPED:
            case PWDAT_USERAUTH: ret = ObterDadoDigitado(d); break;
            // The PIN-pad captures pass on the record's position in the array, because the
            // library's functions take that index and not the record itself.
            case PWDAT_CARDINF: ret = ObterDadoCartao(d, i); break;
            case PWDAT_PPENTRY: ret = RealizarOperacaoPinPad(i, Op::ppGetData); break;
            case PWDAT_PPENCPIN: ret = RealizarOperacaoPinPad(i, Op::ppGetPIN); break;
            case PWDAT_CARDOFF: ret = RealizarOperacaoPinPad(i, Op::ppGoOnChip); break;
            case PWDAT_CARDONL: ret = RealizarOperacaoPinPad(i, Op::ppFinishChip); break;
            case PWDAT_PPCONF: ret = RealizarOperacaoPinPad(i, Op::ppConfirmData); break;
            case PWDAT_BARCODE: ret = ObterDadoCodBarras(d); break;
            case PWDAT_PPREMCRD:
                // The request to take the card out is shown only if a PIN-pad operation has taken
                // place in this transaction.
                if (usouPinPad_) {
                    DoExibeMensagem(QStringLiteral("REMOVER O CARTAO"), TKvTEFPGWebAPITerminalMensagem::tmTodas, -1);
                    usouPinPad_ = false;
                }
                ret = RealizarOperacaoPinPad(i, Op::ppRemoveCard);
                break;
            case PWDAT_PPGENCMD: ret = RealizarOperacaoPinPad(i, Op::ppGenericCMD); break;
            case PWDAT_PPDATAPOSCNF: ret = RealizarOperacaoPinPad(i, Op::ppDataConfirmation); break;
            case PWDAT_DSPCHECKOUT: ret = ExibirCheckout(d); break;
            case PWDAT_TSTKEY: ret = RealizarOperacaoPinPad(i, Op::ppTestKey); break;
            case PWDAT_DSPQRCODE: {
                const QString qr = ObterInfo(PWINFO_AUTHPOSQRCODE);
                // The library may ask for the same code in several rounds; the handler is called
                // only when the text has changed, and the wait in ExibirCheckout still takes place
                // each time.
                if (qr != ultimoQRCode_) {
                    ultimoQRCode_ = qr;
                    DoExibeQRCode(qr);
                }
                ret = ExibirCheckout(d);
                break;
            }
            // A type without a case cannot be answered, so the exception stops the transaction
            // through the error path of ExecutarTransacao.
            default: Erro(QStringLiteral("Não sei tratar Tipo de Dado: %1").arg(int(d.bTipoDeDado)));
            }
        }
    }
    return ret;
}

int16_t TKvTEFPGWebAPI::ExibirCheckout(const PW_GetData& d)
{
    const QString prompt = TextoCampoPW(d.szPrompt).trimmed();
    if (!prompt.isEmpty())
        DoExibeMensagem(prompt, TKvTEFPGWebAPITerminalMensagem::tmCliente, -1);
    bool cancelar = false;
    DoAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad::ppLerQRCode, cancelar);
    // The operator gets one chance to cancel for each record; without a cancel the record is
    // answered and the library decides in the next round whether to go on waiting.
    if (cancelar)
        return AbortarTransacao();
    // The record still needs an answer, so its item is sent with an empty value.
    AdicionarParametro(d.wIdentificador, QByteArray());
    return PWRET_OK;
}

bool TKvTEFPGWebAPI::PreencherDadoAutomatico(const PW_GetData& d)
{
    // Card, PIN-pad and display records are left to their own steps; only data a person would
    // choose or type can be filled in from settings.
    if (d.bTipoDeDado != PWDAT_MENU && d.bTipoDeDado != PWDAT_TYPED && d.bTipoDeDado != PWDAT_USERAUTH)
        return false;
    QString valor;
    bool tem = false;
    // The equals sign is part of the prefix, so a search for item 12 does not stop at a line for
    // item 123. An explicit line counts as an answer even when its value is empty, unlike the
    // settings below.
    const QString nome = QString::number(d.wIdentificador) + QLatin1Char('=');
    for (const QString& l : parametrosAdicionais_) {
        if (l.startsWith(nome)) {
            valor = l.mid(nome.size());
            tem = true;
            break;
        }
    }
    if (!tem) {
        switch (d.wIdentificador) {
        case PWINFO_POSID: valor = pontoCaptura_; break;
        case PWINFO_DESTTCPIP:
            if (!enderecoIP_.isEmpty()) {
                if (portaTCP_.isEmpty())
                    portaTCP_ = QStringLiteral("17502");
                valor = enderecoIP_ + QLatin1Char(':') + portaTCP_;
            }
            break;
        case PWINFO_MERCHCNPJCPF: valor = kv::soDigitos(cnpj_); break;
        case PWINFO_MERCHNAMEPDC: valor = nomeEstabelecimento_; break;
        // A negative port means that no PIN-pad is in use; 0 is a valid setting.
        case PWINFO_USINGPINPAD: valor = PortaPinPad >= 0 ? QStringLiteral("1") : QStringLiteral("0"); break;
        case PWINFO_PPCOMMPORT: valor = QString::number(PortaPinPad); break;
        default: break;
        }
        // A setting left empty is asked of the operator instead.
        tem = !valor.isEmpty();
    }
    if (!tem)
        return false;
    GravarLog(QStringLiteral("  ParametrosAdicionais"));
    const int opcoes = NumOpcoesMenuPW(d);
    if (opcoes > 0) {
        bool valido = false;
        // A value for a menu must equal one of the option values exactly, not the text shown
        // beside it. Typed fields have no options and skip this check.
        for (int i = 0; i < opcoes && !valido; ++i)
            valido = TextoCampoPW(d.vszValorMenu[i]) == valor;
        if (!valido)
            Erro(QStringLiteral("ParametrosAdicionais: Valor %1 é inválido para %2")
                     .arg(valor, PWINFOToString(d.wIdentificador)));
    }
    AdicionarParametro(d.wIdentificador, ansi(valor));
    return true;
}

int16_t TKvTEFPGWebAPI::ObterDadoMenu(const PW_GetData& d)
{
    const int n = NumOpcoesMenuPW(d);
    QStringList opcoes;
    for (int i = 0; i < n; ++i) {
        QString t = TextoCampoPW(d.vszTextoMenu[i]).trimmed();
        // Shortcut labels count from 1 while the handler's answer counts from 0: item 0 is shown
        // as "1 - ".
        if (d.bTeclasDeAtalho == 1)
            t = QString::number(i + 1) + QStringLiteral(" - ") + t;
        opcoes << t;
    }
    const QString titulo = TextoCampoPW(d.szPrompt).trimmed();
    GravarLog(QStringLiteral("  OnExibeMenu( ") + titulo + QStringLiteral(" )"), true);
    int item = d.bItemInicial;
    bool cancelado = false;
    if (OnExibeMenu)
        OnExibeMenu(titulo, opcoes, item, cancelado);
    else
        cancelado = true;
    GravarLog(QStringLiteral("    Resposta: ") + QString::number(item) + QStringLiteral(", Cancelado: ") + tf(cancelado));
    // An index outside the list is handled as a cancellation, which also protects the array access
    // below. With an empty menu every index falls in this case.
    if (cancelado || item < 0 || item >= n)
        return PWRET_CANCEL;
    // The option's value goes to the library, not the text that was displayed.
    AdicionarParametro(d.wIdentificador, ansi(TextoCampoPW(d.vszValorMenu[item])));
    return PWRET_OK;
}

bool TKvTEFPGWebAPI::ObterCampo(const PW_GetData& d, QString& resposta)
{
    TKvTEFPGWebAPIDefinicaoCampo def = PWGetDataToDefinicaoCampo(d);
    // Decides what the log may show of an answer: asterisks for hidden fields and the card's
    // expiry, the masked form for a card number. It depends on itemOculto_, which the calling
    // method sets before the capture.
    auto paraLog = [&](const QString& r) {
        if (r.isEmpty())
            return r;
        if (def.OcultarDadosDigitados || itemOculto_ == PWINFO_CARDEXPDATE)
            return QStringLiteral("***");
        if (itemOculto_ == PWINFO_CARDFULLPAN)
            return PWINFOValorParaLog(PWINFO_CARDFULLPAN, r);
        return r;
    };
    resposta = def.ValorInicial;
    QString primeira;
    bool temPrimeira = false;
    // The handler can end the capture in two ways: cancelled returns false, and validated accepts
    // the answer as it stands. If it sets neither, the answer is checked here and, when refused,
    // the handler is called again with the refused text, so the operator can correct it.
    for (;;) {
        GravarLog(QStringLiteral("  OnObtemCampo"));
        bool validado = false, cancelado = false;
        if (OnObtemCampo)
            OnObtemCampo(def, resposta, validado, cancelado);
        else
            cancelado = true;
        GravarLog(QStringLiteral("    Resposta: ") + paraLog(resposta) + QStringLiteral(", Valido: ") + tf(validado)
                  + QStringLiteral(", Cancelado: ") + tf(cancelado));
        if (cancelado)
            return false;
        if (validado)
            return true;
        resposta = resposta.trimmed();
        QString erro;
        if (def.ValidacaoDado == PWVAL_DuplaDigitacao) {
            // The first typing is put aside and the same field is asked again under the
            // confirmation title. Later typings are compared with that first one, which is not
            // replaced, so an operator who mistyped it has to cancel.
            if (!temPrimeira) {
                primeira = resposta;
                temPrimeira = true;
                def.Titulo = def.MsgConfirmacao;
                resposta = def.ValorInicial;
                continue;
            }
            if (resposta == primeira)
                return true;
            // Two different typings never pass, even without a message.
            erro = def.MsgValidacao;
            if (!erro.isEmpty() && !def.OmiteMsgAlerta)
                DoExibeMensagem(erro, TKvTEFPGWebAPITerminalMensagem::tmOperador, 5000);
            resposta = def.ValorInicial;
            continue;
        }
        erro = ValidarRespostaCampo(resposta, def);
        if (erro.isEmpty())
            return true;
        if (!def.OmiteMsgAlerta)
            DoExibeMensagem(erro, TKvTEFPGWebAPITerminalMensagem::tmOperador, 5000);
    }
}

// Returns the text to show the operator, where an empty result makes ObterCampo accept the answer.
// The answer is passed by reference because some checks also rewrite it.
QString TKvTEFPGWebAPI::ValidarRespostaCampo(QString& resposta, const TKvTEFPGWebAPIDefinicaoCampo& def) const
{
    const QString msg = def.MsgValidacao.trimmed();
    const int seculo = kv::clock().now().date().year() / 100 * 100;
    bool ok = true;
    switch (def.ValidacaoDado) {
    case PWVAL_Modulo10:
    case PWVAL_CPF_CNPJ:
    case PWVAL_MMAA:
    case PWVAL_DDMMAA:
        // For these four checks the answer itself is reduced to digits, so the library receives it
        // without the separators the operator typed.
        resposta = kv::soDigitos(resposta);
        if (def.ValidacaoDado == PWVAL_Modulo10) {
            ok = !resposta.isEmpty();
            if (ok) {
                // The usual mod-10 check digit: weights 2 and 1 alternating
                // from the right, products above 9 folded into their digits.
                TKvCalcDigito calc;
                calc.CalculoPadrao();
                calc.setMultiplicadorInicial(2);
                calc.setMultiplicadorFinal(1);
                calc.setFormulaDigito(frModulo10);
                calc.setDocumento(resposta.chopped(1));
                calc.Calcular();
                // For "59" the 5 is doubled to 10 and folded to 1, which asks for a check digit of
                // 9, so the number passes.
                ok = calc.DigitoFinal() == resposta.right(1).toInt();
            }
        } else if (def.ValidacaoDado == PWVAL_CPF_CNPJ) {
            ok = ValidarCNPJouCPF(resposta).isEmpty();
        } else if (def.ValidacaoDado == PWVAL_MMAA) {
            // Month and year, checked as the first day of that month: "1231" is December and
            // passes, "1331" has no month 13 and fails.
            ok = resposta.size() == 4
                 && QDate(seculo + resposta.mid(2, 2).toInt(), resposta.left(2).toInt(), 1).isValid();
        } else {
            // Day, month and year must form a real date: "310231" fails because February has no
            // day 31.
            ok = resposta.size() == 6
                 && QDate(seculo + resposta.mid(4, 2).toInt(), resposta.mid(2, 2).toInt(), resposta.left(2).toInt())
                        .isValid();
        }
        break;
    default:
        if (def.ValidacaoDado == PWVAL_NaoVazio)
            ok = !resposta.isEmpty();
        if (ok && def.TiposEntradaPermitidos == PWTYP_Numerico) {
            bool num = false;
            qint64 v = resposta.toLongLong(&num);
            // Text that is not a whole number counts as -1, so it falls below a minimum that is
            // set. A limit of 0 means no limit. With limits 10 and 50, "60" returns the message
            // for too large and "abc" the one for too small.
            if (!num)
                v = -1;
            if (def.ValorMaximo > 0 && qint64(def.ValorMaximo) < v)
                return def.MsgDadoMaior;
            if (def.ValorMinimo > 0 && qint64(def.ValorMinimo) > v)
                return def.MsgDadoMenor;
        }
        break;
    }
    return ok ? QString() : msg;
}

int16_t TKvTEFPGWebAPI::ObterDadoDigitado(const PW_GetData& d)
{
    QString r;
    // Marks the item as secret for AdicionarParametro's log as well, not just for the capture. The
    // value 0xFFFF stands for nothing hidden.
    itemOculto_ = d.bOcultarDadosDigitados == 1 || d.wIdentificador == PWINFO_AUTHMNGTUSER
                          || d.wIdentificador == PWINFO_AUTHTECHUSER
                      ? d.wIdentificador
                      : uint16_t(0xFFFF);
    // Resets the mark on each way out, exceptions included. It must still be set when the
    // parameter is sent, so the reset is tied to the end of the method and not to the end of the
    // capture.
    struct Limpa {
        uint16_t& v;
        ~Limpa() { v = 0xFFFF; }
    } limpa{itemOculto_};
    if (!ObterCampo(d, r))
        return PWRET_CANCEL;
    if (d.wIdentificador == PWINFO_MERCHCNPJCPF)
        r = kv::soDigitos(r);
    AdicionarParametro(d.wIdentificador, ansi(r));
    return PWRET_OK;
}

int16_t TKvTEFPGWebAPI::ObterDadoCodBarras(const PW_GetData& d)
{
    QString r;
    if (!ObterCampo(d, r))
        return PWRET_CANCEL;
    // The code is sent under a fixed item and not under the record's own identifier, and a second
    // parameter repeats the entry mode that the record asked for.
    AdicionarParametro(PWINFO_BARCODE, ansi(r));
    AdicionarParametro(PWINFO_BARCODENTMODE, QByteArray::number(d.bTipoEntradaCodigoBarras));
    return PWRET_OK;
}

int16_t TKvTEFPGWebAPI::ObterDadoCartao(const PW_GetData& d, int indice)
{
    using Op = TKvTEFPGWebAPIOperacaoPinPad;
    bool digitado = false;
    int16_t r = PWRET_OK;
    // Type 1 is typed only. Type 2 uses the PIN-pad and turns to typing if the library reports a
    // fallback. The remaining types also offer typing after a cancelled reading, when the setting
    // allows it; with type 2 the same cancel is returned as it is.
    if (d.ulTipoEntradaCartao == 1) {
        digitado = true;
    } else if (d.ulTipoEntradaCartao == 2) {
        r = RealizarOperacaoPinPad(indice, Op::ppGetCard);
        digitado = r == PWRET_FALLBACK;
    } else {
        r = RealizarOperacaoPinPad(indice, Op::ppGetCard);
        digitado = r == PWRET_FALLBACK || (r == PWRET_CANCEL && PerguntarCartaoDigitadoAposCancelarLeitura);
    }
    return digitado ? ObterDadoCartaoDigitado(d) : r;
}

int16_t TKvTEFPGWebAPI::ObterDadoCartaoDigitado(const PW_GetData& d)
{
    // Works on a copy because the same record is rewritten below to ask the second question, while
    // the library's own record must stay as it was.
    auto copia = std::make_unique<PW_GetData>(d);
    if (copia->bTiposEntradaPermitidos == 0)
        copia->bTiposEntradaPermitidos = PWTYP_Numerico;
    struct Limpa {
        uint16_t& v;
        ~Limpa() { v = 0xFFFF; }
    } limpa{itemOculto_};
    // The card number and its expiry never reach the log in clear.
    itemOculto_ = PWINFO_CARDFULLPAN;
    QString r;
    if (!ObterCampo(*copia, r))
        return PWRET_CANCEL;
    AdicionarParametro(PWINFO_CARDFULLPAN, ansi(r));
    // A value other than 0 means that the number alone is enough; 0 asks for the expiry as well.
    if (d.bCapturarDataVencCartao != 0)
        return PWRET_OK;
    escreverCampo(copia->szPrompt, QStringLiteral("VENCIMENTO CARTAO"));
    escreverCampo(copia->szMascaraDeCaptura, QStringLiteral("@@/@@"));
    escreverCampo(copia->szValorInicial, QString());
    copia->bValidacaoDado = PWVAL_MMAA;
    // Switched before the second question, since both the capture log and AdicionarParametro look
    // at it: the expiry is then hidden entirely, while the number was shown in masked form.
    itemOculto_ = PWINFO_CARDEXPDATE;
    if (!ObterCampo(*copia, r))
        return PWRET_CANCEL;
    AdicionarParametro(PWINFO_CARDEXPDATE, ansi(r));
    return PWRET_OK;
}

int16_t TKvTEFPGWebAPI::RealizarOperacaoPinPad(int indice, TKvTEFPGWebAPIOperacaoPinPad op)
{
    using Op = TKvTEFPGWebAPIOperacaoPinPad;
    // Noted even if the start fails below; ObterDados uses it to decide whether to ask for the
    // card to be removed.
    usouPinPad_ = true;
    Funcoes::FIndice fn = nullptr;
    const char* nome = "";
    switch (op) {
    case Op::ppGetCard: fn = f_->PW_iPPGetCard; nome = "PW_iPPGetCard"; break;
    case Op::ppGetPIN: fn = f_->PW_iPPGetPIN; nome = "PW_iPPGetPIN"; break;
    case Op::ppGetData: fn = f_->PW_iPPGetData; nome = "PW_iPPGetData"; break;
    case Op::ppGoOnChip: fn = f_->PW_iPPGoOnChip; nome = "PW_iPPGoOnChip"; break;
    case Op::ppFinishChip: fn = f_->PW_iPPFinishChip; nome = "PW_iPPFinishChip"; break;
    case Op::ppConfirmData: fn = f_->PW_iPPConfirmData; nome = "PW_iPPConfirmData"; break;
    case Op::ppGenericCMD: fn = f_->PW_iPPGenericCMD; nome = "PW_iPPGenericCMD"; break;
    case Op::ppDataConfirmation: fn = f_->PW_iPPDataConfirmation; nome = "PW_iPPDataConfirmation"; break;
    case Op::ppTestKey: fn = f_->PW_iPPTestKey; nome = "PW_iPPTestKey"; break;
    case Op::ppRemoveCard: nome = "PW_iPPRemoveCard"; break;
    default: break;
    }
    // Remains in force when the entry point is missing or the operation has no case above. The
    // switch below has no case for it, so this ends in an exception and not in a silent cancel.
    int16_t ret = PWRET_CANCEL;
    if (op == Op::ppRemoveCard) {
        GravarLog(QLatin1String(nome));
        if (f_->PW_iPPRemoveCard)
            ret = f_->PW_iPPRemoveCard();
    } else {
        GravarLog(QLatin1String(nome) + QStringLiteral("( ") + QString::number(indice) + QStringLiteral(" )"));
        if (fn)
            ret = fn(uint16_t(indice));
    }
    GravarLog(QStringLiteral("  ") + PWRETToString(ret));
    switch (ret) {
    // Starting only opens the operation on the PIN-pad; its outcome comes from the wait that
    // follows.
    case PWRET_OK: return AguardarOperacaoPinPad(op);
    case PWRET_INVPARAM: Erro(kMsgUiIndex);
    case PWRET_DLLNOTINIT: Erro(kMsgNaoInicializada);
    default: {
        const QString u = ObterUltimoRetorno();
        Erro(u.trimmed().isEmpty() ? PWRETToString(ret) : u);
    }
    }
}

int16_t TKvTEFPGWebAPI::AguardarOperacaoPinPad(TKvTEFPGWebAPIOperacaoPinPad op)
{
    QByteArray buf(kTamanhoDisplay + 1, '\0');
    bool cancelado = false;
    // Polls an operation that was already started; with none in progress the library answers
    // PWRET_INVCALL and this throws. Success, cancel, timeout and fallback are results for the
    // caller, while a display text or nothing new continues the loop.
    while (!cancelado) {
        GravarLog(QStringLiteral("PW_iPPEventLoop"));
        buf.fill('\0');
        const int16_t ret = f_->PW_iPPEventLoop ? f_->PW_iPPEventLoop(buf.data(), kTamanhoDisplay) : PWRET_DLLNOTINIT;
        GravarLog(QStringLiteral("  ") + PWRETToString(ret));
        switch (ret) {
        case PWRET_OK:
        case PWRET_CANCEL:
        case PWRET_TIMEOUT:
        case PWRET_FALLBACK: return ret;
        case PWRET_DISPLAY:
            DoExibeMensagem(deAnsi(buf.constData(), kTamanhoDisplay), TKvTEFPGWebAPITerminalMensagem::tmTodas, -1);
            break;
        case PWRET_NOTHING: kv::sleepExclusive(kEsperaNothing); break;
        case PWRET_INVCALL: Erro(QStringLiteral("Não há captura de dados no PIN-pad em curso."));
        case PWRET_DLLNOTINIT: Erro(kMsgNaoInicializada);
        case PWRET_PPCOMERR: Erro(kMsgPinPadCom);
        default: {
            const QString u = ObterUltimoRetorno();
            Erro(u.trimmed().isEmpty() ? PWRETToString(ret) : u);
        }
        }
        // Reached after each round without a result, which gives the operator a chance to cancel
        // between two polls.
        DoAguardaPinPad(op, cancelado);
    }
    // The library still has the operation open when the operator cancels, so it is aborted there
    // before the cancellation is returned.
    return AbortarTransacao();
}

} // namespace kv::tef
