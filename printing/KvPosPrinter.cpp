/*
 * Builds receipt jobs for a POS printer and sends them to the device: text gathers in Buffer,
 * Imprimir encodes it, unifies line feeds, has tags translated through callbacks and hands the
 * bytes to EnviarStringDevice. Printer-specific bytes come from the class behind FPosPrinter,
 * which setModelo, setModeloExterno or Ativar can replace. Direct commands pass through
 * ImprimirCmd, which flushes waiting text first so paper order follows call order. FonteStatus,
 * Alinhamento and the Config objects carry what tags have set into later commands. FAtivo marks an
 * activated printer, while FInicializada tracks whether the initialisation bytes still have to go
 * out.
 */
#include "printing/KvPosPrinter.h"
#include "printing/KvDeviceWinUSB.h"
#include "printing/KvEscMarcas.h"
#include "printing/KvEscPosEpson.h"
#include "printing/KvEspera.h"
#include "printing/KvLog.h"
#include "printing/KvImage.h"

#include "platform/Clock.h"
#include "platform/StationPaths.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <cmath>

namespace {

// The return after the switch serves pcNone and values outside the enum, so a caller gets a usable
// codec name in those cases too.
QByteArray nomeCodePage(TKvPosPaginaCodigo pc)
{
    switch (pc) {
    case pc437: return "CP437";
    case pc850: return "CP850";
    case pc852: return "CP852";
    case pc860: return "CP860";
    case pc1252: return "CP1252";
    case pcUTF8: return "UTF-8";
    case pcNone: break;
    }
    return "CP1252";
}

// Bytes C0..FF of the ANSI code page without their accents.
const char kSemAcento[] = "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbBaaaaaaaceeeeiiiionooooo/0uuuuyby";

// Tag contents arrive as free text, so a value that doesn't parse leaves the setting as it was:
// with atual 5, " 7 " gives 7, while "7x" and an empty string give 5.
int numero(const QByteArray& s, int atual)
{
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : atual;
}

// Accepts true and false in upper or lower case, or a number where nonzero means true. Other text
// returns atual, so a malformed tag doesn't change the setting.
bool booleano(const QByteArray& s, bool atual)
{
    const QByteArray t = s.trimmed().toLower();
    if (t == "true")
        return true;
    if (t == "false")
        return false;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v != 0 : atual;
}

// Keeps the accepted bytes in their order and drops the rest. The cast to uchar matters because
// char may be signed: without it a byte from 0x80 up could be negative and pass a test such as c
// <= 0x7F.
QByteArray somente(const QByteArray& s, const std::function<bool(uchar)>& aceita)
{
    QByteArray r;
    for (char c : s)
        if (aceita(uchar(c)))
            r += c;
    return r;
}

QByteArray digitos(const QByteArray& s)
{
    return somente(s, [](uchar c) { return c >= '0' && c <= '9'; });
}

// Gives exactly n bytes: short input is filled on the left, long input keeps its first n bytes.
// With n = 12, the 13 digits 7891234567895 become 789123456789, so a supplied last digit is
// dropped.
QByteArray padEsquerda(const QByteArray& s, int n, char c)
{
    if (s.size() >= n)
        return s.left(n);
    return QByteArray(n - s.size(), c) + s;
}

// A negative width counts as zero and gives an empty line.
QByteArray linhaDivisoria(int n, char c)
{
    return QByteArray(std::max(0, n), c);
}

} // namespace

// The names are indexed by the enum's number, so their order must follow the enum. A number
// outside the list is returned as digits, which keeps log lines usable for odd settings.
QString nomeModelo(TKvPosPrinterModelo m)
{
    static const char* const nomes[] = {"ppTexto",     "ppEscPosEpson", "ppEscBematech", "ppEscDaruma", "ppEscVox",
                                        "ppEscDiebold", "ppEscEpsonP2", "ppCustomPos",   "ppEscPosStar", "ppEscZJiang",
                                        "ppEscGPrinter", "ppEscDatecs", "ppEscSunmi",    "ppExterno"};
    if (int(m) < 0 || int(m) > int(ppExterno))
        return QString::number(int(m));
    return QString::fromLatin1(nomes[int(m)]);
}

// Indexes without a range check, so s must be one of the listed statuses. The loop in
// LerStatusImpressora keeps to this by running from stErro to stBOF.
QString nomeStatus(TKvPosTipoStatus s)
{
    static const char* const nomes[] = {"stErro",         "stApenasEscrita", "stPoucoPapel", "stSemPapel",
                                        "stGavetaAberta", "stImprimindo",    "stOffLine",    "stTampaAberta",
                                        "stErroLeitura",  "stSlip",          "stMICR",       "stAguardandoSlip",
                                        "stTOF",          "stBOF"};
    return QString::fromLatin1(nomes[int(s)]);
}

// Starts with a base class instance so that FPosPrinter can be used before a model is chosen. Both
// width ratios are 1.0 there, which gives condensed and expanded text the same column count as
// normal text.
TKvPosPrinter::TKvPosPrinter()
{
    FDevice.Name = QStringLiteral("KvDevice");
    FDevice.setTimeOutMilissegundos(300);
    FDevice.WinUSB().setHardwareType(htPOSPrinter);
    FPosPrinterProprio = std::make_unique<TKvPosPrinterClass>(this);
    FPosPrinterProprio->RazaoColunaFonte.Condensada = 1.0;
    FPosPrinterProprio->RazaoColunaFonte.Expandida = 1.0;
    FPosPrinter = FPosPrinterProprio.get();
    RegistrarTags();
    // The callbacks capture this and look up FPosPrinter when they run, not now, so tags go to the
    // current model after a switch. They also tie the tag processor to this object's address.
    FTagProcessor.OnTraduzirTag = [this](const QByteArray& tag, QByteArray& r) { r = TraduzirTagPrinter(tag); };
    FTagProcessor.OnTraduzirTagBloco = [this](const QByteArray& tag, const QByteArray& conteudo, QByteArray& r) {
        r = TraduzirTagBlocoPrinter(tag, conteudo);
    };
    FTagProcessor.OnAdicionarBlocoResposta = [this](const QByteArray& b) { FPosPrinter->AdicionarBlocoResposta(b); };
}

TKvPosPrinter::~TKvPosPrinter() = default;

// ---- model ----

void TKvPosPrinter::setModelo(TKvPosPrinterModelo modelo)
{
    // A number outside the list (a station setting) is the text model.
    if (int(modelo) < 0 || int(modelo) > int(ppExterno))
        modelo = ppTexto;
    if (modelo == FModelo)
        return;
    // An open printer is closed before its model is swapped, and it stays inactive afterwards: the
    // caller or a print with ControlePorta has to activate it again.
    if (FAtivo)
        Desativar();
    GravarLog("SetModelo(" + nomeModelo(modelo).toLatin1() + ")");
    if (modelo == ppExterno && !FModeloExterno)
        throw EPosPrinterException(QStringLiteral("Nenhum Modelo Externo atribuído"));

    // The new class is created before the old one is released. If creation throws, the pointers
    // and FModelo still describe the former model.
    std::unique_ptr<TKvPosPrinterClass> nova = KvCriarClasseModelo(modelo, this);
    FPosPrinterProprio = std::move(nova);
    FPosPrinter = modelo == ppExterno ? FModeloExterno : FPosPrinterProprio.get();
    FModelo = modelo;
}

// The external class is held as a plain pointer and is not owned here, so it must outlive its use
// or be withdrawn by passing null. Setting one also selects ppExterno and frees the built-in
// class.
void TKvPosPrinter::setModeloExterno(TKvPosPrinterClass* classe)
{
    if (classe == FModeloExterno)
        return;
    GravarLog("SetModeloExterno()");
    if (!classe) {
        FModeloExterno = nullptr;
        if (FModelo == ppExterno) {
            // With FModelo already at ppTexto, setModelo would return early and leave FPosPrinter
            // on the withdrawn class.
            FModelo = ppEscPosEpson; // anything but ppTexto, so the switch below runs
            setModelo(ppTexto);
        }
        return;
    }
    if (FAtivo)
        Desativar();
    FModeloExterno = classe;
    FPosPrinterProprio.reset();
    FPosPrinter = classe;
    FModelo = ppExterno;
    FPosPrinter->Configurar();
}

namespace {
// The ratio is the width of a character against a normal one, so narrower characters give more
// columns: 48 columns at 0.75 give 64, and at 1.4 they give 34 after the fraction is cut. A ratio
// of zero or less falls back to the normal count, which also avoids dividing by zero.
int colunasPorRazao(int normal, double razao)
{
    return razao > 0 ? int(normal / razao) : normal;
}
} // namespace

int TKvPosPrinter::ColunasFonteCondensada() const
{
    return colunasPorRazao(ColunasFonteNormal, FPosPrinter->RazaoColunaFonte.Condensada);
}

int TKvPosPrinter::ColunasFonteExpandida() const
{
    return colunasPorRazao(ColunasFonteNormal, FPosPrinter->RazaoColunaFonte.Expandida);
}

// Condensed wins when both fonts are on. Divider lines and aligned blocks take their width from
// here, so their length depends on the font tags translated before them.
int TKvPosPrinter::Colunas() const
{
    if (FonteStatus.contains(ftCondensado))
        return ColunasFonteCondensada();
    if (FonteStatus.contains(ftExpandido))
        return ColunasFonteExpandida();
    return ColunasFonteNormal;
}

// ---- activation ----

void TKvPosPrinter::ZerarCapacidades()
{
    FTemGuilhotina = FTemCheque = FTemAutenticacao = FTemMICR = -2;
}

// Settles the model before opening the port, since a DLL hook or a detected USB protocol can
// replace the configured one. The log header is written earlier and so names the model from before
// that. Calling it on an active printer does nothing.
void TKvPosPrinter::Ativar()
{
    if (FAtivo)
        return;
    const QByteArray traco(80, '-');
    QByteArray log = "\r\n" + traco + "\r\n" + "ATIVAR - " +
                     kv::clock().now().toString(QStringLiteral("dd/MM/yy hh:mm:ss:zzz")).toLatin1() + "\r\n" +
                     "  - Modelo.: " + FPosPrinter->ModeloStr.toUtf8() + "\r\n" +
                     "  - TimeOut: " + QByteArray::number(FDevice.TimeOutMilissegundos()) + " milissegundos\r\n" +
                     "  - Porta..: " + FDevice.Porta().toUtf8() + "\r\n" +
                     "  - Tipo...: " + nomeDeviceType(FDevice.DeviceType()).mid(2).toUtf8();
    if (FDevice.IsSerialPort())
        log += "\r\n  - Params.: " + FDevice.DeviceToString(false).toUtf8();
    log += "\r\n" + traco + "\r\n";
    GravarLog(log, false, false);

    // A DLL port gets its model number from the hook, and setModelo turns a number outside the
    // list into ppTexto. For other port kinds the hook is detached.
    if (FDevice.IsDLLPort()) {
        KvLigarHook(FDevice, FHook);
        setModelo(TKvPosPrinterModelo(FHook->PosPrinterModel()));
    } else {
        KvDesligarHook(FDevice, FHook);
    }
    // These starting values mean a POS printer with no known protocol, so if detection leaves them
    // alone, both tests below pass and the configured model stays.
    int tipoHardware = htPOSPrinter;
    int protocolo = 0;
    FDevice.DetectarTipoEProtocoloDispositivoUSB(tipoHardware, protocolo);
    if (tipoHardware > htPOSPrinter)
        throw EPosPrinterException(
            QStringLiteral("Porta: %1 não está conectada a uma Impressora").arg(FDevice.Porta()));
    if (protocolo > 0)
        setModelo(TKvPosPrinterModelo(protocolo));

    // FAtivo is set after the port opens, so a failed open leaves the printer inactive. Configurar
    // must follow the setModelo calls above to reach the class that will be used. The cleared flag
    // makes the first send carry the initialisation.
    FDevice.Ativar();
    FAtivo = true;
    FPosPrinter->Configurar();
    FInicializada = false;
    ZerarCapacidades();
}

// Forgets the capabilities as well, since another printer may be on the port at the next
// activation. FAtivo is cleared after the device closes.
void TKvPosPrinter::Desativar()
{
    if (!FAtivo)
        return;
    const QByteArray traco(80, '-');
    GravarLog("\r\n" + traco + "\r\nDESATIVAR - " +
                  kv::clock().now().toString(QStringLiteral("dd/MM/yy hh:mm:ss:zzz")).toLatin1() + "\r\n" + traco +
                  "\r\n",
              false, false);
    FDevice.Desativar();
    FAtivo = false;
    FInicializada = false;
    ZerarCapacidades();
}

// Returns true when this call opened the port. The reading methods use that answer to close just
// what they opened themselves.
bool TKvPosPrinter::AbrirPorta()
{
    if (FDevice.Ativo())
        return false;
    GravarLog("Ativando a porta: " + FDevice.Porta().toUtf8());
    FDevice.Ativar();
    return true;
}

// Closes the port but leaves FAtivo set, so the next send can reopen it without a new activation.
// Except on a serial port, the printer counts as uninitialised afterwards, and the next send puts
// the initialisation bytes in front again.
void TKvPosPrinter::FecharPorta()
{
    if (!FDevice.Ativo())
        return;
    GravarLog("Desativando a porta: " + FDevice.Porta().toUtf8());
    FDevice.Desativar();
    if (!FDevice.IsSerialPort())
        FInicializada = false;
}

// Files, parallel ports and the raw print queue are treated as write-only. Status reads on them
// report stApenasEscrita instead of waiting for a reply.
bool TKvPosPrinter::PodeLerDaPorta() const
{
    const TKvDeviceType t = FDevice.DeviceType();
    return t != dtFile && t != dtParallel && t != dtRawPrinter;
}

// ---- printing ----

QByteArray TKvPosPrinter::CodificarPaginaDeCodigo(const QString& texto) const
{
    if (PaginaDeCodigo == pcUTF8)
        return texto.toUtf8();
    if (PaginaDeCodigo != pcNone)
        return kv::fromUnicode(texto, nomeCodePage(PaginaDeCodigo));
    QByteArray b = kv::fromUnicode(texto, "CP1252");
    for (char& ch : b) {
        uchar c = uchar(ch);
        if (c >= 0xC0)
            c = uchar(kSemAcento[c - 0xC0]);
        if (!(c == 0x08 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)))
            c = ' ';
        ch = char(c);
    }
    return b;
}

// LinhasBuffer is the number of lines that may wait, and zero or less means no limit. With 10, the
// eleventh line triggers a print that takes the whole buffer.
void TKvPosPrinter::AdicionarLinhaBuffer(const QString& linha)
{
    Buffer << linha;
    if (LinhasBuffer > 0 && Buffer.size() > LinhasBuffer) {
        GravarLog("Esvaziando Buffer: " + QByteArray::number(Buffer.size()) + " linhas");
        Imprimir();
    }
}

void TKvPosPrinter::Imprimir(const QString& AString, bool PulaLinha, bool DecodificarTags, bool CodificarPagina,
                             int Copias)
{
    // The waiting lines are taken out before a step that can fail, so after an exception they are
    // no longer in Buffer and the next print doesn't repeat them.
    const QStringList linhas = Buffer;
    Buffer.clear();

    // An inactive printer is activated on demand only under ControlePorta. Otherwise the caller
    // has to call Ativar first.
    if (!FAtivo) {
        if (!ControlePorta)
            throw EPosPrinterException(QStringLiteral("Não está Ativo"));
        Ativar();
    }
    // A write-only port yields just stApenasEscrita, which matches none of these tests, so
    // printing goes on there. When several states are present, the first one tested decides the
    // message.
    if (VerificarImpressora) {
        const TKvPosPrinterStatus st = LerStatusImpressora(1);
        if (st.contains(stTampaAberta))
            throw EPosPrinterException(QStringLiteral("Impressora com Tampa Aberta"));
        if (st.contains(stSemPapel))
            throw EPosPrinterException(QStringLiteral("Impressora Sem Papel"));
        if (st.contains(stOffLine))
            throw EPosPrinterException(QStringLiteral("Impressora Desligada"));
        if (st.contains(stErro))
            throw EPosPrinterException(QStringLiteral("Impressora em Erro"));
    }

    // Taken after Ativar because activation can replace the object behind FPosPrinter, and a
    // reference obtained earlier would then point into a destroyed class.
    const TKvPosComandos& cmd = FPosPrinter->Cmd;
    QString texto = linhas.join(QString::fromLatin1(cmd.PuloDeLinha));
    texto += AString;

    if (!ArqLOG.isEmpty() || OnGravarLog) {
        GravarLog("Imprimir, Copias:" + QByteArray::number(Copias) +
                  ", DecodificarTags:" + (DecodificarTags ? "SIM" : "NAO") +
                  ", TraduzirTags:" + (TraduzirTags() ? "SIM" : "NAO"));
        GravarLog(texto.toUtf8(), true);
    }

    // Without code page conversion each character up to 0xFF becomes the byte of the same value.
    // ImprimirCmd relies on this to carry command bytes in a QString.
    QByteArray dados = CodificarPagina ? CodificarPaginaDeCodigo(texto) : texto.toLatin1();

    // Every CR LF, lone CR and lone LF becomes the model's line feed.
    const QByteArray& pulo = cmd.PuloDeLinha;
    // The pass is skipped when the data has no CR and LF already is the model's feed. A CR LF pair
    // counts as one break: with a feed of LF, "a CR LF b" becomes "a LF b".
    if (dados.contains('\r') || (pulo != "\n" && dados.contains('\n'))) {
        QByteArray r;
        r.reserve(dados.size());
        for (qsizetype i = 0; i < dados.size(); ++i) {
            const char c = dados[i];
            if (c == '\r') {
                if (i + 1 < dados.size() && dados[i + 1] == '\n')
                    ++i;
                r += pulo;
            } else if (c == '\n') {
                r += pulo;
            } else {
                r += c;
            }
        }
        dados = r;
    }
    if (PulaLinha)
        dados += pulo;

    // Tags are translated once, before the copies are sent, so the fonts, alignment and settings
    // they change are updated once whatever the number of copies. The model gets the data before
    // and after the translation.
    if (DecodificarTags) {
        FPosPrinter->AntesDecodificar(dados);
        dados = FTagProcessor.DecodificarTagsFormatacao(dados);
        FPosPrinter->DepoisDecodificar(dados);
    }

    // Zero or negative Copias sends nothing. Under ControlePorta the port is opened and closed
    // again for each copy.
    for (int i = 0; i < Copias; ++i)
        EnviarStringDevice(dados);
}

// Last step before the device. It opens the port if needed, adds the initialisation when it is
// due, and under ControlePorta closes the port after success and failure alike. Empty data returns
// before the port is touched.
void TKvPosPrinter::EnviarStringDevice(const QByteArray& dadosIn)
{
    if (dadosIn.isEmpty())
        return;
    QByteArray dados = dadosIn;
    try {
        AbrirPorta();
        if (!FInicializada) {
            const QByteArray ini = FPosPrinter->ComandoInicializa();
            // Data that already holds the initialisation is not given a second one. A bare Zera
            // goes out as it is and leaves the flag unset, so the initialisation follows with the
            // next send instead of preceding the reset. Other data gets the bytes in front.
            if (ini.isEmpty() || dados.contains(ini)) {
                FInicializada = true;
            } else if (dados != FPosPrinter->Cmd.Zera) {
                GravarLog("EnviarStringDevice - Inicializando: " + ini, true);
                dados.prepend(ini);
                FInicializada = true;
            }
        }
        bool tratado = false;
        // A handler that sets tratado takes over the sending, and the device gets nothing. The
        // port has already been opened by then.
        if (OnEnviarStringDevice)
            OnEnviarStringDevice(dados, tratado);
        if (tratado) {
            GravarLog("OnEnviarStringDevice(" + dados + ")", true);
        } else {
            GravarLog("EnviarStringDevice(" + dados + ")", true);
            FDevice.EnviaString(dados);
        }
    } catch (...) {
        if (ControlePorta)
            FecharPorta();
        throw;
    }
    if (ControlePorta)
        FecharPorta();
}

// Waiting text is printed first, with tags and code page, so that a cut or drawer command can't
// overtake it. The command itself then goes without tag translation, because its bytes could look
// like tags or accented text. An empty command still flushes the buffer.
void TKvPosPrinter::ImprimirCmd(const QByteArray& AString)
{
    if (!Buffer.isEmpty())
        Imprimir({}, false, true, true, 1);
    if (!AString.isEmpty())
        Imprimir(QString::fromLatin1(AString), false, false, false, 1);
}

// Sends the reset and the initialisation as two jobs. Clearing the flag between them records that
// the reset undid the earlier setup, and Inicializar sets it again. Of the font states, just
// ftNormal is carried over.
void TKvPosPrinter::Zerar()
{
    GravarLog("Zerar");
    ImprimirCmd(FPosPrinter->Cmd.Zera);
    FInicializada = false;
    FonteStatus = FonteStatus.contains(ftNormal) ? TKvPosFonte{ftNormal} : TKvPosFonte{};
    Inicializar();
}

// The flag is set even when the model has no initialisation bytes, since nothing is then left to
// send.
void TKvPosPrinter::Inicializar()
{
    GravarLog("Inicializar");
    ImprimirCmd(FPosPrinter->ComandoInicializa());
    FInicializada = true;
}

// Unlike Zerar, this doesn't send the initialisation. The flag stays false, so a later send adds
// it. The normal font and font B choices survive while the other styles are cleared.
void TKvPosPrinter::Reset()
{
    GravarLog("Reset");
    ImprimirCmd(FPosPrinter->Cmd.Zera);
    FInicializada = false;
    const bool normal = FonteStatus.contains(ftNormal);
    const bool fonteB = FonteStatus.contains(ftFonteB);
    FonteStatus = TKvPosFonte{};
    FonteStatus.set(ftNormal, normal);
    FonteStatus.set(ftFonteB, fonteB);
}

void TKvPosPrinter::CortarPapel(bool Parcial)
{
    GravarLog(QByteArray("CortarPapel(") + (Parcial ? "Parcial" : "Total") + ")");
    ImprimirCmd(Parcial ? FPosPrinter->Cmd.CorteParcial : FPosPrinter->Cmd.CorteTotal);
    // Blocks the caller for half a second after the cut is sent, as AbrirGaveta does after the
    // drawer pulse.
    kvprint::pausa(500);
}

void TKvPosPrinter::AbrirGaveta(int NumGaveta)
{
    GravarLog("AbrirGaveta");
    ImprimirCmd(FPosPrinter->ComandoGaveta(NumGaveta));
    kvprint::pausa(500);
}

// Zero stands for the configured gap between receipts, LinhasEntreCupons, not for no feed.
void TKvPosPrinter::PularLinhas(int NumLinhas)
{
    const int n = NumLinhas == 0 ? LinhasEntreCupons : NumLinhas;
    GravarLog("PularLinhas(" + QByteArray::number(n) + ")");
    ImprimirCmd(FPosPrinter->ComandoPuloLinhas(n));
}

// ---- status and identification ----

TKvPosPrinterStatus TKvPosPrinter::LerStatusImpressora(int Tentativas)
{
    const int n = Tentativas < 2 ? 1 : Tentativas;
    GravarLog("LerStatusImpressora( " + QByteArray::number(n) + " )");
    TKvPosPrinterStatus status;
    if (!PodeLerDaPorta()) {
        status.add(stApenasEscrita);
    } else {
        const bool eraAtivo = FAtivo;
        bool abriu = false;
        // A printer that was inactive is deactivated again. One that was active keeps FAtivo, and
        // its port is closed only if it was opened here and ControlePorta is on. If activation
        // failed before FAtivo was set, Desativar simply returns.
        auto restaurar = [&] {
            if (!eraAtivo)
                Desativar();
            else if (abriu && ControlePorta)
                FecharPorta();
        };
        try {
            Ativar();
            abriu = AbrirPorta() || !eraAtivo;
            for (int i = 0; i < n; ++i) {
                // Starts each attempt from an empty set, so flags from a failed reading don't mix
                // with the next one.
                status = TKvPosPrinterStatus{};
                FPosPrinter->LerStatus(status);
                if (!status.contains(stErroLeitura))
                    break;
            }
            // Some drawers are wired the other way round, so the sensor bit is flipped once, after
            // the last attempt.
            if (ConfigGaveta.SinalInvertido)
                status.toggle(stGavetaAberta);
        } catch (...) {
            restaurar();
            throw;
        }
        restaurar();
    }
    if (!status.isEmpty()) {
        QByteArray nomes;
        for (int s = stErro; s <= stBOF; ++s)
            if (status.contains(TKvPosTipoStatus(s)))
                nomes += nomeStatus(TKvPosTipoStatus(s)).toLatin1() + ", ";
        GravarLog("   " + nomes);
    }
    return status;
}

// Uses the same open and restore steps as LerStatusImpressora, but a write-only port is an error
// here, as there would be no text to return.
QString TKvPosPrinter::LerInfoImpressora()
{
    GravarLog("LerInfoImpressora");
    if (!PodeLerDaPorta())
        throw EPosPrinterException(QStringLiteral("Leitura de Informações não disponível na porta: %1")
                                       .arg(nomeDeviceType(FDevice.DeviceType())));
    const bool eraAtivo = FAtivo;
    bool abriu = false;
    auto restaurar = [&] {
        if (!eraAtivo)
            Desativar();
        else if (abriu && ControlePorta)
            FecharPorta();
    };
    QString info;
    try {
        Ativar();
        abriu = AbrirPorta() || !eraAtivo;
        info = FPosPrinter->LerInfo();
    } catch (...) {
        restaurar();
        throw;
    }
    if (!info.isEmpty())
        GravarLog("   " + info.toUtf8());
    restaurar();
    return info;
}

// One read of the printer's text fills the four values. A line must begin with the name followed
// directly by an equals sign; a missing name or a value that isn't a number gives 0.
void TKvPosPrinter::LerCapacidades()
{
    if (!PodeLerDaPorta()) {
        FTemGuilhotina = FTemCheque = FTemAutenticacao = FTemMICR = -1;
        return;
    }
    // The read must come before the assignments: if it had to activate the printer itself, the
    // deactivation afterwards sets the four values back to -2.
    const QStringList linhas = LerInfoImpressora().split(u'\n');
    auto valor = [&](const QString& nome) {
        for (const QString& l : linhas)
            if (l.startsWith(nome + u'='))
                return l.mid(nome.size() + 1).trimmed().toInt();
        return 0;
    };
    FTemGuilhotina = valor(QStringLiteral("Guilhotina"));
    FTemCheque = valor(QStringLiteral("Cheque"));
    FTemAutenticacao = valor(QStringLiteral("Autenticacao"));
    FTemMICR = valor(QStringLiteral(" MICR"));
}

// Reads the printer on the first question and answers from the stored value after that, until
// Ativar or Desativar clears it. The other three queries share the same read. The result is -1 on
// a write-only port.
int TKvPosPrinter::TemGuilhotina()
{
    if (FTemGuilhotina == -2)
        LerCapacidades();
    return FTemGuilhotina;
}

int TKvPosPrinter::TemCheque()
{
    if (FTemCheque == -2)
        LerCapacidades();
    return FTemCheque;
}

int TKvPosPrinter::TemAutenticacao()
{
    if (FTemAutenticacao == -2)
        LerCapacidades();
    return FTemAutenticacao;
}

int TKvPosPrinter::TemMICR()
{
    if (FTemMICR == -2)
        LerCapacidades();
    return FTemMICR;
}

// Sends a command and returns the reply, with timeout and byte interval changed for this exchange
// and put back on both ways out. It doesn't open the port, so that must be done before. With
// WaitForTerminator, BytesToRead is not a count but the code of the byte that ends the reply.
QByteArray TKvPosPrinter::TxRx(const QByteArray& ACmd, uint8_t BytesToRead, int ATimeOut, bool WaitForTerminator)
{
    FDevice.Limpar();
    GravarLog("TX -> " + ACmd, true);
    // Zero means the device's own timeout. TCP gets at least 1500 ms: the 300 set in the
    // constructor, or a requested 500, is raised to that.
    int timeout = ATimeOut == 0 ? FDevice.TimeOutMilissegundos() : ATimeOut;
    if (FDevice.IsTCPPort())
        timeout = std::max(timeout, 1500);
    const int timeoutAnterior = FDevice.TimeOutMilissegundos();
    const int intervaloAnterior = FDevice.SendBytesInterval;
    QByteArray resposta;
    try {
        FDevice.setTimeOutMilissegundos(timeout);
        // An empty command skips the sending, which lets a caller read further bytes of an earlier
        // reply.
        if (!ACmd.isEmpty()) {
            FDevice.SendBytesInterval = 0;
            FDevice.EnviaString(ACmd);
            kvprint::pausa(10);
        }
        if (WaitForTerminator)
            resposta = FDevice.LeString(timeout, 0, QByteArray(1, char(BytesToRead)));
        else
            resposta = FDevice.LeString(timeout, BytesToRead, {});
    } catch (...) {
        FDevice.setTimeOutMilissegundos(timeoutAnterior);
        FDevice.SendBytesInterval = intervaloAnterior;
        throw;
    }
    FDevice.setTimeOutMilissegundos(timeoutAnterior);
    FDevice.SendBytesInterval = intervaloAnterior;
    GravarLog("RX <- " + resposta, true);
    return resposta;
}

// ---- helpers ----

int TKvPosPrinter::CalcularAlturaTexto(int ALinhas) const
{
    return ALinhas * ((EspacoEntreLinhas == 0 ? 60 : EspacoEntreLinhas) + 2);
}

// Rounds to the nearest whole line, and in the default rounding mode halves go to the even number.
// With a spacing of 30, a height of 80 is 2.5 lines and gives 2, while 112 is 3.5 and gives 4.
int TKvPosPrinter::CalcularLinhasAltura(int AAltura) const
{
    return int(std::nearbyint(double(AAltura) / (EspacoEntreLinhas + 2)));
}

// Finds the first limit above the text length and sizes the symbol from its index: version 1 has
// 21 modules a side and each further version 4 more. Thirty characters stop at index 1, giving (25
// + 10) * 8 = 280. A length equal to a limit moves on to the next size, and 600 or more throws.
int TKvPosPrinter::CalcularAlturaQRCodeAlfaNumM(const QString& QRCodeData) const
{
    static const int limites[] = {20, 38, 61, 90, 122, 154, 178, 221, 262, 311, 366, 419, 483, 528, 600};
    const qsizetype L = QRCodeData.size();
    for (int i = 0; i < 15; ++i)
        if (L < limites[i])
            return (21 + 4 * i + 10) * 8;
    throw EPosPrinterException(QStringLiteral("QRCode muito grande"));
}

// An empty path or a file that can't be opened is answered with false, not an exception. Just the
// first 64 bytes are read, so the decision rests on the header and not on the pixels.
bool TKvPosPrinter::ValidaLogoBmp(const QString& APathLogo) const
{
    const QString p = APathLogo.trimmed();
    if (p.isEmpty())
        return false;
    QFile f(kv::mapWindowsPath(p));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return StreamEhBMPMonocromatico(f.read(64), true);
}

// Returns tag text for the caller to print and changes nothing itself. The mp_ blocks merely store
// their values when translated, so the closing mp_configurar tag, which produces the command, has
// to come last.
QString TKvPosPrinter::ConfigurarRegiaoModoPagina(int AEsquerda, int ATopo, int AAltura, int ALargura,
                                                 TKvPosDirecao ADirecao) const
{
    auto b = [](const char* nome, int v) {
        return QStringLiteral("<%1>%2</%1>").arg(QString::fromLatin1(nome)).arg(v);
    };
    return b("mp_direcao", int(ADirecao)) + b("mp_esquerda", AEsquerda) + b("mp_topo", ATopo) +
           b("mp_altura", AAltura) + b("mp_largura", ALargura) + b("mp_espaco", EspacoEntreLinhas) +
           QStringLiteral("</mp_configurar>");
}

// Reduces the content to what the symbology can carry before the model encodes it. Fixed-length
// codes are zero-filled and cut to 11, 12 or 7 digits, without the check digit. The result is
// limited to 255 bytes, and tags not listed pass their content otherwise unchanged.
QByteArray TKvPosPrinter::AjustarCodBarras(const QByteArray& ACodigo, const QByteArray& ATag)
{
    QByteArray r;
    if (ATag == "<upca>")
        r = padEsquerda(digitos(ACodigo), 11, '0');
    else if (ATag == "<upce>" || ATag == "<code128c>" || ATag == "<std>" || ATag == "<code11>" || ATag == "<msi>")
        r = digitos(ACodigo);
    else if (ATag == "<ean13>")
        r = padEsquerda(digitos(ACodigo), 12, '0');
    else if (ATag == "<ean8>")
        r = padEsquerda(digitos(ACodigo), 7, '0');
    else if (ATag == "<inter>") {
        // Interleaved codes hold digits in pairs, so an odd count gets a leading zero: 12345
        // becomes 012345.
        r = digitos(ACodigo);
        if (r.size() % 2)
            r.prepend('0');
    } else if (ATag == "<code39>")
        r = somente(ACodigo, [](uchar c) {
            // Lower-case letters are outside this set and are removed, not converted.
            return c == ' ' || c == '$' || c == '%' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/' ||
                   (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
        });
    else if (ATag == "<code93>")
        r = somente(ACodigo, [](uchar c) { return c <= 0x7F; });
    else if (ATag == "<codabar>")
        r = somente(ACodigo, [](uchar c) {
            return c == '$' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || (c >= '0' && c <= '9') ||
                   (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd');
        });
    else
        r = ACodigo;
    return r.left(255);
}

QString TKvPosPrinter::PortaImpressaoTexto()
{
    return kv::stationPath(QStringLiteral("Impressao.txt"));
}

QString TKvPosPrinter::Escapar(const QString& texto) const
{
    // Control bytes never pass, whatever the tag setting: they would drive the printer.
    return TraduzirTags() ? TKvTagProcessor::EscaparTexto(texto) : TKvTagProcessor::TrocarControles(texto);
}

// Prints the list of tags as a sheet. The ignorar_tags pair keeps the listed tags from being
// carried out, and the cut stands after it so that it still works. The list replaces Buffer, so
// lines waiting there are not printed.
void TKvPosPrinter::ImprimirTags()
{
    QStringList tags;
    RetornarTags(tags, true);
    Buffer = tags;
    Buffer.prepend(QStringLiteral("</zera><c><ignorar_tags>"));
    Buffer << QStringLiteral("</ignorar_tags>") << QStringLiteral("</corte_total>");
    Imprimir();
}

// The event handler sees the line first, without the time stamp, and can set tratado to keep it
// out of the file. Traduz is for lines with printer bytes, which pass through KvTraduzirBytes
// before they are logged.
void TKvPosPrinter::GravarLog(const QByteArray& AString, bool Traduz, bool AdicionaTempo)
{
    if (ArqLOG.isEmpty() && !OnGravarLog)
        return;
    const QByteArray linha = Traduz ? KvTraduzirBytes(AString) : AString;
    bool tratado = false;
    if (OnGravarLog)
        OnGravarLog(linha, tratado);
    if (tratado || ArqLOG.isEmpty())
        return;
    QByteArray saida;
    if (AdicionaTempo)
        saida = "-- " + kv::clock().now().toString(QStringLiteral("dd/MM hh:mm:ss:zzz")).toLatin1() + " - ";
    kvprint::anexarLog(ArqLOG, saida + linha + "\r\n");
}

// ---- tags ----

QByteArray TKvPosPrinter::TraduzirTagPrinter(const QByteArray& ATag)
{
    if (FPosPrinter->TagsNaoSuportadas.contains(QString::fromLatin1(ATag)))
        return {};
    QByteArray r;
    if (FPosPrinter->TraduzirTag(ATag, r))
        return r;

    TKvPosPrinterClass& c = *FPosPrinter;
    const TKvPosComandos& cmd = c.Cmd;
    struct Fonte {
        const char* tag;
        TKvPosTipoFonte tipo;
        bool ligar;
    };
    static const Fonte fontes[] = {
        {"<e>", ftExpandido, true},   {"</e>", ftExpandido, false},   {"<a>", ftAlturaDupla, true},
        {"</a>", ftAlturaDupla, false}, {"<n>", ftNegrito, true},     {"</n>", ftNegrito, false},
        {"<s>", ftSublinhado, true},  {"</s>", ftSublinhado, false},  {"<c>", ftCondensado, true},
        {"</c>", ftCondensado, false}, {"<i>", ftItalico, true},      {"</i>", ftItalico, false},
        {"<in>", ftInvertido, true},  {"</in>", ftInvertido, false},  {"</fa>", ftFonteB, false},
        {"</fb>", ftFonteB, true},
    };
    bool achou = false;
    for (const Fonte& f : fontes) {
        if (ATag == f.tag) {
            // The command is built while FonteStatus still shows the fonts from before the tag, so
            // the model can compare old and new state. AtualizarFonte records the change
            // afterwards.
            r = c.ComandoFonte(f.tipo, f.ligar);
            AtualizarFonte(f.tipo, f.ligar);
            achou = true;
            break;
        }
    }
    auto limparFonte = [this] {
        const bool normal = FonteStatus.contains(ftNormal);
        const bool fonteB = FonteStatus.contains(ftFonteB);
        FonteStatus = TKvPosFonte{};
        FonteStatus.set(ftNormal, normal);
        FonteStatus.set(ftFonteB, fonteB);
    };
    // The feed between receipts is produced even with CortaPapel off, so the text still moves
    // clear of the next receipt when no cut follows.
    auto corte = [&](const QByteArray& comando) {
        return c.ComandoPuloLinhas(LinhasEntreCupons) + (CortaPapel ? comando : QByteArray());
    };
    // Font tags are already done at this point. The empty branch keeps them out of the chain
    // below.
    if (achou) {
    } else if (ATag == "</ae>") {
        r = cmd.AlinhadoEsquerda;
        Alinhamento = alEsquerda;
    } else if (ATag == "</ad>") {
        r = cmd.AlinhadoDireita;
        Alinhamento = alDireita;
    } else if (ATag == "</ce>") {
        r = cmd.AlinhadoCentro;
        Alinhamento = alCentro;
    } else if (ATag == "</fn>") {
        r = cmd.FonteNormal;
        FonteStatus = FonteStatus.contains(ftNormal) ? TKvPosFonte{ftNormal} : TKvPosFonte{};
    } else if (ATag == "</zera>") {
        r = cmd.Zera + c.ComandoInicializa();
        // The bytes just built include the initialisation, so EnviarStringDevice must not add
        // another. The reset tag carries only Zera and therefore clears the flag.
        FInicializada = true;
        limparFonte();
    } else if (ATag == "</reset>") {
        r = cmd.Zera;
        FInicializada = false;
        limparFonte();
    } else if (ATag == "</linha_simples>") {
        r = linhaDivisoria(Colunas(), '-');
    } else if (ATag == "</linha_dupla>") {
        r = linhaDivisoria(Colunas(), '=');
    } else if (ATag == "</pular_linhas>") {
        r = c.ComandoPuloLinhas(LinhasEntreCupons);
    } else if (ATag == "</corte_parcial>" || (ATag == "</corte>" && TipoCorte == ctParcial)) {
        r = corte(cmd.CorteParcial);
    } else if (ATag == "</corte_total>" || ATag == "</corte>") {
        r = corte(cmd.CorteTotal);
    } else if (ATag == "</abre_gaveta>") {
        r = c.ComandoGaveta(1);
    } else if (ATag == "</beep>") {
        r = cmd.Beep;
    } else if (ATag == "</logo>") {
        r = ConfigLogo.IgnorarLogo ? QByteArray() : c.ComandoLogo();
    } else if (ATag == "</lf>") {
        r = c.ComandoPuloLinhas(1);
    } else if (ATag == "</cr>") {
        r = QByteArray(1, '\r');
    } else if (ATag == "<mp>") {
        r = cmd.LigaModoPagina;
        ModoPagina = true;
    } else if (ATag == "</mp>") {
        // The page is printed before page mode is left, in this order within one command string.
        r = cmd.ImprimePagina + cmd.DesligaModoPagina;
        ModoPagina = false;
    } else if (ATag == "</mp_imprimir>") {
        r = cmd.ImprimePagina;
    } else if (ATag == "</mp_configurar>") {
        r = c.ComandoConfiguraModoPagina();
    }
    if (!ArqLOG.isEmpty() || OnGravarLog)
        GravarLog("TraduzirTag(" + ATag + ") -> " + r, true);
    return r;
}

// Tells three kinds of content apart by their bytes: rows of 0 and 1, base64 image data, or a file
// path. The order matters, because digits are also valid base64. Blank content or an unusable
// raster yields no command.
QByteArray TKvPosPrinter::ComandoBmp(const QByteArray& conteudoIn)
{
    const QByteArray conteudo = conteudoIn.trimmed();
    if (conteudo.isEmpty())
        return {};
    const QByteArray inicio = conteudo.left(10);
    // Ten leading characters of 0 and 1 are taken as proof of a drawn image, so its first row must
    // be at least that wide.
    bool ascii = inicio.size() == 10;
    for (char ch : inicio)
        ascii = ascii && (ch == '0' || ch == '1');
    if (ascii) {
        QStringList linhas;
        for (const QByteArray& l : conteudo.split('\n'))
            linhas << QString::fromLatin1(l).trimmed();
        int w = 0, h = 0;
        QByteArray raster;
        AscIIParaRaster(linhas, w, h, raster);
        if (raster.isEmpty() || w <= 0 || h <= 0)
            return {};
        return FPosPrinter->ComandoImprimirImagemRasterStr(raster, w, h);
    }
    // Base64 needs a length divisible by 4, at most two closing equals signs and no byte outside
    // its alphabet. The name logo.bmp has 8 characters and passes the length test, but its dot
    // rules it out and it is read as a path.
    bool base64 = conteudo.size() % 4 == 0;
    if (base64) {
        qsizetype fim = conteudo.size();
        int iguais = 0;
        while (fim > 0 && conteudo[fim - 1] == '=' && iguais < 2) {
            --fim;
            ++iguais;
        }
        for (qsizetype i = 0; i < fim && base64; ++i) {
            const char ch = conteudo[i];
            base64 = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
                     ch == '/';
        }
    }
    if (base64)
        return FPosPrinter->ComandoImprimirImagemStream(QByteArray::fromBase64(conteudo));
    // The content was already converted to the printer's code page, so the path is converted back
    // with the same page before the file is looked up.
    const QString caminho = PaginaDeCodigo == pcNone ? QString::fromLatin1(conteudo)
                                                     : kv::toUnicode(conteudo, nomeCodePage(PaginaDeCodigo));
    return FPosPrinter->ComandoImprimirImagemArquivo(caminho);
}

// Starts from the content itself, so text in an unsupported or unknown block is still printed,
// without its tags. Setting blocks store their value and clear the result, or the number would
// appear on the receipt.
QByteArray TKvPosPrinter::TraduzirTagBlocoPrinter(const QByteArray& ATag, const QByteArray& ConteudoBloco)
{
    QByteArray r = ConteudoBloco;
    if (FPosPrinter->TagsNaoSuportadas.contains(QString::fromLatin1(ATag)))
        return r;
    if (FPosPrinter->TraduzirTagBloco(ATag, ConteudoBloco, r))
        return r;

    TKvPosPrinterClass& c = *FPosPrinter;
    const int col = Colunas();
    const QByteArray& s = ConteudoBloco;
    static const QList<QByteArray> barras = {"<ean8>",  "<ean13>", "<std>",   "<inter>", "<code11>",
                                             "<code39>", "<code93>", "<code128>", "<upca>", "<upce>",
                                             "<codabar>", "<msi>", "<code128a>", "<code128b>", "<code128c>"};
    if (ATag == "<ae>") {
        r = s.size() >= col ? s.left(col) : s + QByteArray(col - s.size(), ' ');
    } else if (ATag == "<ad>") {
        r = s.size() >= col ? s.left(col) : QByteArray(col - s.size(), ' ') + s;
    } else if (ATag == "<ce>") {
        if (s.size() >= col) {
            r = s.left(col);
        } else {
            // The left side gets the smaller half and the second step fills up to the full width:
            // 5 characters in 48 columns get 21 spaces before and 22 after.
            r = QByteArray((col - s.size()) / 2, ' ') + s;
            r += QByteArray(col - r.size(), ' ');
        }
    } else if (ATag == "<abre_gaveta>") {
        r = c.ComandoGaveta(numero(s, 1));
    } else if (ATag == "<qrcode_tipo>") {
        ConfigQRCode.setTipo(numero(s, ConfigQRCode.Tipo()));
        r.clear();
    } else if (ATag == "<qrcode_largura>") {
        ConfigQRCode.setLarguraModulo(numero(s, ConfigQRCode.LarguraModulo()));
        r.clear();
    } else if (ATag == "<qrcode_error>") {
        ConfigQRCode.setErrorLevel(numero(s, ConfigQRCode.ErrorLevel()));
        r.clear();
    } else if (ATag == "<qrcode>") {
        r = c.ComandoQrCode(s);
    } else if (ATag == "<bmp>") {
        r = ComandoBmp(s);
    } else if (ATag == "<mp_direcao>") {
        const int d = numero(s, 0);
        // An unreadable number becomes 0 here, and values outside 0 to 3 fall back to left to
        // right, so the cast can't produce a direction outside the enum.
        ConfigModoPagina.Direcao = d >= 0 && d <= 3 ? TKvPosDirecao(d) : dirEsquerdaParaDireita;
        r.clear();
    } else if (ATag == "<mp_esquerda>") {
        ConfigModoPagina.Esquerda = numero(s, ConfigModoPagina.Esquerda);
        r.clear();
    } else if (ATag == "<mp_topo>") {
        ConfigModoPagina.Topo = numero(s, ConfigModoPagina.Topo);
        r.clear();
    } else if (ATag == "<mp_largura>") {
        ConfigModoPagina.Largura = numero(s, ConfigModoPagina.Largura);
        r.clear();
    } else if (ATag == "<mp_altura>") {
        ConfigModoPagina.Altura = numero(s, ConfigModoPagina.Altura);
        r.clear();
    } else if (ATag == "<mp_espaco>") {
        ConfigModoPagina.EspacoEntreLinhas = uint8_t(numero(s, ConfigModoPagina.EspacoEntreLinhas));
        r.clear();
    } else if (ATag == "<mp_pos>") {
        // Expects x and y separated by a comma: "100,50" gives the point (100, 50). Without a
        // comma the whole text is x and y is 0.
        const qsizetype v = s.indexOf(',');
        const int x = numero(v < 0 ? s : s.left(v), 0);
        const int y = v < 0 ? 0 : numero(s.mid(v + 1), 0);
        r = c.ComandoPosicionaModoPagina(QPoint(x, y));
    } else if (ATag == "<barra_mostrar>") {
        ConfigBarras.MostrarCodigo = booleano(s, ConfigBarras.MostrarCodigo);
        r.clear();
    } else if (ATag == "<barra_largura>") {
        ConfigBarras.LarguraLinha = numero(s, ConfigBarras.LarguraLinha);
        r.clear();
    } else if (ATag == "<barra_altura>") {
        ConfigBarras.Altura = numero(s, ConfigBarras.Altura);
        r.clear();
    } else if (ATag == "<logo_imprimir>") {
        // The tag says whether to print while the field says whether to ignore, hence both
        // negations. They also make unreadable content keep the present setting.
        ConfigLogo.IgnorarLogo = !booleano(s, !ConfigLogo.IgnorarLogo);
        r.clear();
    } else if (ATag == "<logo_kc1>") {
        ConfigLogo.KeyCode1 = uint8_t(numero(s, ConfigLogo.KeyCode1));
        r.clear();
    } else if (ATag == "<logo_kc2>") {
        ConfigLogo.KeyCode2 = uint8_t(numero(s, ConfigLogo.KeyCode2));
        r.clear();
    } else if (ATag == "<logo_fatorx>") {
        ConfigLogo.FatorX = uint8_t(numero(s, ConfigLogo.FatorX));
        r.clear();
    } else if (ATag == "<logo_fatory>") {
        ConfigLogo.FatorY = uint8_t(numero(s, ConfigLogo.FatorY));
        r.clear();
    } else if (barras.contains(ATag)) {
        // The same tag selects the clean-up rule and then the symbology, so a new barcode tag has
        // to be added to the list above and, if its content needs filtering, to AjustarCodBarras.
        r = c.ComandoCodBarras(ATag, AjustarCodBarras(s, ATag));
    }
    if (!ArqLOG.isEmpty() || OnGravarLog)
        GravarLog("TraduzirTagBloco(" + ATag + ", " + ConteudoBloco + ") -> " + r, true);
    return r;
}

// ---- images and logos ----

void TKvPosPrinter::SetarKeyCodes(int kc1, int kc2, int fx, int fy)
{
    if (kc1 >= 0)
        ConfigLogo.KeyCode1 = uint8_t(kc1);
    if (kc2 >= 0)
        ConfigLogo.KeyCode2 = uint8_t(kc2);
    if (fx >= 0)
        ConfigLogo.FatorX = uint8_t(fx);
    if (fy >= 0)
        ConfigLogo.FatorY = uint8_t(fy);
}

// The model turns the image into a command before ImprimirCmd runs, so an exception while building
// it leaves the waiting text in Buffer.
void TKvPosPrinter::ImprimirImagemStream(const QByteArray& ABMPStream)
{
    GravarLog("ImprimirImagemStream( " + QByteArray::number(ABMPStream.size()) + " bytes )");
    ImprimirCmd(FPosPrinter->ComandoImprimirImagemStream(ABMPStream));
}

// A file that fails the check is logged and skipped without an exception, so the caller isn't told
// that no image was printed. Text waiting in Buffer isn't flushed in that case.
void TKvPosPrinter::ImprimirImagemArquivo(const QString& ArquivoBMP)
{
    if (!ValidaLogoBmp(ArquivoBMP)) {
        GravarLog("ImprimirImagemArquivo( " + ArquivoBMP.toUtf8() + " ) é inválido");
        return;
    }
    GravarLog("ImprimirImagemArquivo( " + ArquivoBMP.toUtf8() + " )");
    ImprimirCmd(FPosPrinter->ComandoImprimirImagemArquivo(ArquivoBMP));
}

void TKvPosPrinter::ImprimirImagemRasterStr(const QByteArray& ARasterStr, int AWidth, int AHeight)
{
    GravarLog("ImprimirImagemRasterStr( " + QByteArray::number(ARasterStr.size()) + " bytes, " +
              QByteArray::number(AWidth) + ", " + QByteArray::number(AHeight) + " )");
    ImprimirCmd(FPosPrinter->ComandoImprimirImagemRasterStr(ARasterStr, AWidth, AHeight));
}

// The codes and factors must be stored first because ComandoLogo takes no arguments. Passing -1
// for one of them uses the value already set.
void TKvPosPrinter::ImprimirLogo(int AKC1, int AKC2, int AFatorX, int AFatorY)
{
    GravarLog("ImprimirLogo( " + QByteArray::number(AKC1) + ", " + QByteArray::number(AKC2) + ", " +
              QByteArray::number(AFatorX) + ", " + QByteArray::number(AFatorY) + " )");
    SetarKeyCodes(AKC1, AKC2, AFatorX, AFatorY);
    ImprimirCmd(FPosPrinter->ComandoLogo());
}

// The two -1 arguments leave the print scale in ConfigLogo alone, as storing a logo just needs its
// key codes.
void TKvPosPrinter::GravarLogoStream(const QByteArray& ABMPStream, int AKC1, int AKC2)
{
    GravarLog("GravarLogoStream( " + QByteArray::number(ABMPStream.size()) + " bytes, " + QByteArray::number(AKC1) +
              ", " + QByteArray::number(AKC2) + " )");
    SetarKeyCodes(AKC1, AKC2, -1, -1);
    ImprimirCmd(FPosPrinter->ComandoGravarLogoStream(ABMPStream));
}

void TKvPosPrinter::GravarLogoArquivo(const QString& ArquivoBMP, int AKC1, int AKC2)
{
    GravarLog("GravarLogoArquivo( " + ArquivoBMP.toUtf8() + ", " + QByteArray::number(AKC1) + ", " +
              QByteArray::number(AKC2) + " )");
    SetarKeyCodes(AKC1, AKC2, -1, -1);
    ImprimirCmd(FPosPrinter->ComandoGravarLogoArquivo(ArquivoBMP));
}

// The key codes choose the logo to erase and remain set afterwards, so a later logo tag without
// its own codes refers to them.
void TKvPosPrinter::ApagarLogo(int AKC1, int AKC2)
{
    GravarLog("ApagarLogo( " + QByteArray::number(AKC1) + ", " + QByteArray::number(AKC2) + " )");
    SetarKeyCodes(AKC1, AKC2, -1, -1);
    ImprimirCmd(FPosPrinter->ComandoApagarLogo());
}
