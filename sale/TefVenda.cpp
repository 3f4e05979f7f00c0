/*
 * Ties the card payment controller KvTEFD1 to the sale screen. The constructor wires its events to
 * the methods here, CarregaTEF reads the station's settings and starts the enabled gateways, and
 * during a payment the controller calls back to show messages, ask for data, print slips and learn
 * the state of a simulated receipt printer. The operator's cancel travels through
 * venda_.fCancelado, set by the button or ESC and consumed by the waiting callbacks. CarregaTEF
 * must run before gateway messages can appear, as it creates their window.
 */
#include "sale/TefVenda.h"
#include "core/ArquivosEstacao.h"
#include "platform/DataSet.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/ExclusiveWait.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "printing/KvPosPrinter.h"
#include "sale/PagamentoSeams.h"
#include "sale/frExibeMensagem.h"
#include "sale/frMenuTEF.h"
#include "sale/frObtemCampo.h"
#include "tef/KvTEFDCliDTEF.h"
#include "tef/KvTEFDCliSiTef.h"
#include "tef/KvTEFDPayGoWeb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>

using namespace kv::tef;

namespace {

// The name is picked by the enum's numeric value, so the list must keep the enum's order; a new
// state needs its name at the matching position.
QString nomeEstadoReq(TKvTEFDReqEstado e)
{
    static const char* const n[] = {"reqNenhum", "reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                                    "reqConferindoResposta", "reqFinalizada"};
    return QString::fromLatin1(n[int(e)]);
}

QString nomeEstadoResp(TKvTEFDRespEstado e)
{
    static const char* const n[] = {"respNenhum", "respAguardandoResposta", "respProcessando", "respConcluida"};
    return QString::fromLatin1(n[int(e)]);
}

// Quantity or value with three implied decimals ("1,5" -> "1500").
QString tresDecimais(double v)
{
    // QString::number writes a point in any locale, so removing it is enough; 0.25 becomes "0.250"
    // and then "0250", with the leading zero kept.
    return QString::number(v, 'f', 3).remove(QLatin1Char('.'));
}

} // namespace

// The event handlers capture this, so the object must stay at one address and outlive any exchange
// the controller runs. Handlers specific to a gateway are attached only when the controller hands
// out that gateway's object.
TTefVenda::TTefVenda(TVenda& venda, QWidget* janela, const TValoresEstacao* cores)
    : venda_(venda), janela_(janela), cores_(cores)
{
    cbxGP = ListaGerenciadores();
    KvTEFD1.OnExibeMsg = [this](TKvTEFDOperacaoMensagem op, const QString& m, int& r) { KvTEFD1ExibeMsg(op, m, r); };
    KvTEFD1.OnComandaECF = [this](TKvTEFDOperacaoECF op, TKvTEFDResp* resp, int& r) { KvTEFD1ComandaECF(op, resp, r); };
    KvTEFD1.OnComandaECFAbreVinculado = [this](const QString& coo, const QString& i, double v, int& r) {
        KvTEFD1ComandaECFAbreVinculado(coo, i, v, r);
    };
    KvTEFD1.OnComandaECFImprimeVia = [this](TKvTEFDTipoRelatorio t, int via, const QStringList& l, int& r) {
        KvTEFD1ComandaECFImprimeVia(t, via, l, r);
    };
    KvTEFD1.OnInfoECF = [this](TKvTEFDInfoECF op, QString& r) { KvTEFD1InfoECF(op, r); };
    KvTEFD1.OnAguardaResp = [this](const QString& a, int s, bool& i) { KvTEFD1AguardaResp(a, s, i); };
    KvTEFD1.OnComandaECFSubtotaliza = [this](double d, int& r) { KvTEFD1ComandaECFSubtotaliza(d, r); };
    KvTEFD1.OnComandaECFPagamento = [this](const QString& i, double v, int& r) { KvTEFD1ComandaECFPagamento(i, v, r); };
    KvTEFD1.OnBloqueiaMouseTeclado = [this](bool b, bool& t) { KvTEFD1BloqueiaMouseTeclado(b, t); };
    KvTEFD1.OnRestauraFocoAplicacao = [this](bool& t) { KvTEFD1RestauraFocoAplicacao(t); };
    KvTEFD1.OnAntesFinalizarRequisicao = [this](TKvTEFDReq& r) { KvTEFD1AntesFinalizarRequisicao(r); };
    KvTEFD1.OnDepoisConfirmarTransacoes = [this](TKvTEFDRespostasPendentes& p) { KvTEFD1DepoisConfirmarTransacoes(p); };
    KvTEFD1.OnAntesCancelarTransacao = [this](TKvTEFDResp& r) { KvTEFD1AntesCancelarTransacao(r); };
    KvTEFD1.OnDepoisCancelarTransacoes = [this](TKvTEFRespostas& p) { KvTEFD1DepoisCancelarTransacoes(p); };
    KvTEFD1.OnMudaEstadoReq = [this](TKvTEFDReqEstado e) { KvTEFD1MudaEstadoReq(e); };
    KvTEFD1.OnMudaEstadoResp = [this](TKvTEFDRespEstado e) { KvTEFD1MudaEstadoResp(e); };
    if (TKvTEFDCliSiTef* si = KvTEFD1.TEFCliSiTef()) {
        si->OnExibeMenu = [this](const QString& t, const QStringList& o, int& i, bool& v) {
            KvTEFD1CliSiTefExibeMenu(t, o, i, v);
        };
        si->OnObtemCampo = [this](const QString& t, int mi, int ma, int, TKvTEFDCliSiTefOperacaoCampo, QString& r,
                                  bool& d, bool& v) { KvTEFD1CliSiTefObtemCampo(t, mi, ma, r, d, v); };
    }
    if (TKvTEFDPayGoWeb* pgw = KvTEFD1.TEFPayGoWeb()) {
        pgw->OnExibeMenu() = [this](const QString& t, const QStringList& o, int& i, bool& c) {
            KvTEFD1PayGoWebExibeMenu(t, o, i, c);
        };
        pgw->OnObtemCampo() = [this](const TKvTEFPGWebAPIDefinicaoCampo& d, QString& r, bool& v, bool& c) {
            KvTEFD1PayGoWebObtemCampo(d, r, v, c);
        };
        pgw->OnExibeMensagem() = [this](const QString& m, TKvTEFPGWebAPITerminalMensagem t, int ms) {
            KvTEFD1PayGoWebExibeMensagem(m, t, ms);
        };
        pgw->OnAguardaPinPad() = [this](TKvTEFPGWebAPIOperacaoPinPad op, bool& c) { KvTEFD1PayGoWebAguardaPinPad(op, c); };
        pgw->OnAvaliarTransacaoPendente = [this](uint32_t& st, const QString& m, TKvTEFDResp& r) {
            KvTEFD1PayGoWebAvaliarTransacaoPendente(st, m, r);
        };
    }
    if (TKvTEFDCliDTEF* d = KvTEFD1.TEFCliDTEF()) {
        d->OnExibeMenu = [this](const QString& t, const QStringList& o, int& i, bool& v) {
            KvTEFD1CliDTEFExibeMenu(t, o, i, v);
        };
        d->OnObtemInformacao = [this](int& i) { KvTEFD1CliDTEFObtemInformacao(i); };
    }

    KvTEFD1.Identificacao.NomeAplicacao = QStringLiteral("Korvi PDV");
    KvTEFD1.Identificacao.VersaoAplicacao = QStringLiteral("1.0.0.0");
    KvTEFD1.Identificacao.SoftwareHouse = QStringLiteral("KORVI SISTEMAS");
    KvTEFD1.Identificacao.RazaoSocial = QStringLiteral("KORVI SISTEMAS LTDA");
    KvTEFD1.setMultiplosCartoes(true);
    // Starting values. CarregaTEF later replaces the automatic start, the waits and the pin pad
    // port with the station's settings and its own defaults (a sleep of 250 instead of 500), and
    // SetNumVias replaces the zero copies.
    KvTEFD1.setAutoAtivarGP(false);
    KvTEFD1.ExibirMsgAutenticacao = false;
    KvTEFD1.setAutoFinalizarCupom(false);
    KvTEFD1.setNumVias(0);
    KvTEFD1.setEsperaSTS(7);
    KvTEFD1.setEsperaSleep(500);
    KvTEFD1.CHQEmGerencial = true;
    KvTEFD1.ConfirmarAntesDosComprovantes = true;
    if (TKvTEFDCliSiTef* si = KvTEFD1.TEFCliSiTef()) {
        si->ExibirErroRetorno = true;
        si->PortaPinPad = 5;
    }
    if (TKvTEFDPayGoWeb* pgw = KvTEFD1.TEFPayGoWeb()) {
        pgw->setSuportaViasDiferenciadas(true);
        pgw->setUtilizaSaldoTotalVoucher(false);
        pgw->setConfirmarTransacoesPendentes(true);
        pgw->setPerguntarCartaoDigitadoAposCancelarLeitura(false);
    }
}

TTefVenda::~TTefVenda()
{
    // Unregisters only itself: if another controller has registered since, clearing the slot would
    // cut off the one now in use. The card payment below follows the same rule.
    if (kv::venda::tef() == this)
        kv::venda::registrarTef(nullptr);
    if (Cartao && kv::pagamento::cartao() == Cartao.get())
        kv::pagamento::registrarCartao(nullptr);
    // Still null when CarregaTEF never ran, which delete accepts.
    delete FormMenuTEFMSG;
}

// The blank entry holds position 0, so gpCliSiTef is 4 and gpPayGoWeb is 18. A name put in the
// middle would shift those after it and break the match with the register.
QStringList TTefVenda::ListaGerenciadores()
{
    // The brand register's gateway column uses the same order.
    return {QString(),
            QStringLiteral("gpTefDial"),
            QStringLiteral("gpTefDisc"),
            QStringLiteral("gpHiperTef"),
            QStringLiteral("gpCliSiTef"),
            QStringLiteral("gpTefGpu"),
            QStringLiteral("gpVeSPague"),
            QStringLiteral("gpBanese"),
            QStringLiteral("gpTefAuttar"),
            QStringLiteral("gpGoodCard"),
            QStringLiteral("gpFoxWin"),
            QStringLiteral("gpCliDTEF"),
            QStringLiteral("gpPetrocard"),
            QStringLiteral("gpCrediShop"),
            QStringLiteral("gpTicketCar"),
            QStringLiteral("gpConvCard"),
            QStringLiteral("gpCappta"),
            QStringLiteral("gpPayGo"),
            QStringLiteral("gpPayGoWeb"),
            QStringLiteral("gpCliSiTefModular"),
            QStringLiteral("gpTefDirecao"),
            QStringLiteral("gpTefDialScopeGetcard"),
            QStringLiteral("GP_PinTef")};
}

void TTefVenda::status(const QString& s) const
{
    if (OnStatus)
        OnStatus(s);
}

// The gateway's waits call back here while its library or client program
// works; this is where the operator's "Cancelar TEF" (or ESC) reaches it.
// Nothing else may run inside the exchange: no other click, no timer.
void TTefVenda::ouvirOperador()
{
    const kv::ExclusiveWait espera(EntradaNaEspera());
    QApplication::processEvents();
}

// Builds the test that decides, event by event, what gets through while an exchange runs. It lets
// in the windows the exchange itself opens, turns ESC into a cancel, and otherwise admits just the
// cancel control and the message window.
kv::ExclusiveWait::Allow TTefVenda::EntradaNaEspera()
{
    // antes is the modal window already open when the wait begins, such as the screen that started
    // the payment. It must stay shut out, so only a different modal counts as part of the
    // exchange. The QPointer turns null if that window is destroyed meanwhile.
    return [this, antes = QPointer<QWidget>(QApplication::activeModalWidget())](QObject* o, QEvent* e) {
        QWidget* w = nullptr;
        // An event may be aimed at an object that is not a widget; its nearest widget ancestor
        // stands for it. With none, w stays null and the event is refused further down unless it
        // is ESC.
        for (QObject* p = o; p && !w; p = p->parent())
            if (p->isWidgetType())
                w = static_cast<QWidget*>(p);
        // The menus, prompts and messages of the exchange itself.
        QWidget* modal = QApplication::activeModalWidget();
        if (w && modal && modal != antes && w->window() == modal)
            return true;
        if (e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
            if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
                if (e->type() == QEvent::ShortcutOverride)
                    e->accept(); // no shortcut takes it: the key press follows
                else if (e->type() == QEvent::KeyPress && CancelarVisivel && CancelarVisivel())
                    bCancelarRespClick();
                // ESC is not passed on to the screen, whether or not it cancelled. It cancels only
                // while the cancel button is visible, and in a dialog of the exchange it was
                // already let through above, so there it acts on the dialog.
                return false;
            }
        }
        const auto dentro = [w](const QWidget* c) { return w && c && (c == w || c->isAncestorOf(w)); };
        return dentro(ControleCancelar) || dentro(FormMenuTEFMSG);
    };
}

// Tells which gateways show their messages in the message window as well as on the status line.
// gpCliDTEF is not among them, so its messages go to the status line alone and its waits take the
// file branch of KvTEFD1AguardaResp.
bool TTefVenda::gatewayDLL() const
{
    const TKvTEFDTipo g = KvTEFD1.GPAtual();
    return g == TKvTEFDTipo::gpCliSiTef || g == TKvTEFDTipo::gpVeSPague || g == TKvTEFDTipo::gpPayGoWeb;
}

// Reads the station's card settings, hands them to the gateway objects and starts the enabled
// gateways. It can run again: the message window is created once and a library path already set is
// kept, while switches, ports, paths and waits are read anew.
void TTefVenda::CarregaTEF()
{
    const kv::config::TArquivoEstacao ini(kv::config::Arquivo::TEF);
    const auto sw = [&](const char* chave) {
        return ini.Ligado(QStringLiteral("TEF"), QLatin1String(chave));
    };
    TEf_dial = sw("DIAL");
    Tef_discado = sw("DISCADO");
    Tef_tk = sw("TICKETCAR");
    Tef_pc = sw("PETROCARD");
    tef_go = sw("GOODCARD");
    Tef_Si = sw("SITEF");
    Tef_PGW = sw("PGW");
    Tef_PG = sw("PG");
    tef_SITEFD = sw("SITEFD");
    TEF_PinTef = sw("PINTEF");

    const QString cfg = QStringLiteral("CONFIG");
    MsgPinPad = ini.Texto(cfg, QStringLiteral("TEXTOPINPAD"));
    // A missing key gives 0, which replaces the port set in the constructor.
    const int porta = ini.Inteiro(cfg, QStringLiteral("PORTAPINPAD"), 0);
    if (TKvTEFDCliSiTef* si = KvTEFD1.TEFCliSiTef()) {
        si->CodigoLoja = ini.Texto(cfg, QStringLiteral("LOJA_TEF"), QStringLiteral("00000000"));
        si->EnderecoIP = ini.Texto(cfg, QStringLiteral("SERVIDOR_TEF"));
        si->NumeroTerminal = ini.Texto(cfg, QStringLiteral("TERMINAL_TEF"), QStringLiteral("SE000001"));
        si->Operador = ini.Texto(cfg, QStringLiteral("OPERADOR_TEF"));
        si->PortaPinPad = porta;
        // CNPJ is an optional callback; without it the gateway receives an empty text.
        si->CNPJEstabelecimento = CNPJ ? CNPJ() : QString();
        si->CNPJSoftwareHouse = CNPJSoftwareHouse;
    }
    if (TKvTEFDPayGoWeb* pgw = KvTEFD1.TEFPayGoWeb()) {
        // Takes the same key as the SiTef terminal, so a station with both gateways has one value
        // for the two.
        pgw->setPontoCaptura(ini.Texto(cfg, QStringLiteral("TERMINAL_TEF"), QStringLiteral("SE000001")));
        pgw->setPortaPinPad(porta);
        pgw->setCNPJEstabelecimento(CNPJ ? CNPJ() : QString());
        pgw->setExibicaoQRCode(TKvTEFPGWebAPIExibicaoQRCode::qreExibirNoPinPad);
    }
    // The vendor libraries are loaded only from an absolute path; unless one
    // was set, that is the program folder, where the installer puts them.
    const QString pastaPrograma = QDir(kv::stationFolder()).absolutePath() + QLatin1Char('/');
    if (TKvTEFDCliSiTef* si = KvTEFD1.TEFCliSiTef(); si && si->PathDLL().trimmed().isEmpty())
        si->setPathDLL(pastaPrograma);
    if (TKvTEFDPayGoWeb* pgw = KvTEFD1.TEFPayGoWeb(); pgw && pgw->PathDLL().isEmpty())
        pgw->setPathDLL(pastaPrograma + QLatin1String(NomeBibliotecaPGWeb)); // the folder is taken from it
    KvTEFD1.setEsperaSleep(ini.Inteiro(cfg, QStringLiteral("SLEEP_TEF"), 250));
    KvTEFD1.setEsperaSTS(ini.Inteiro(cfg, QStringLiteral("ESPERASTS_TEF"), 7));

    if (!FormMenuTEFMSG) {
        FormMenuTEFMSG = new TFormMenuTEF(janela_, cores_);
        FormMenuTEFMSG->setObjectName(QStringLiteral("FormMenuTEFMSG"));
        FormMenuTEFMSG->Operacao = QStringLiteral("M");
        // Cancelling in the window takes the same path as the screen's button and ESC: it raises
        // the flag, and the next wait callback acts on it.
        FormMenuTEFMSG->OnCancelar = [this] { bCancelarRespClick(); };
    }

    // With the default folder the request is c:\TEF_DIAL\req\intpos.001 and the answer
    // c:\TEF_DIAL\resp\intpos.001. The setting is joined as it stands, so it should carry no
    // backslash at the end.
    const QString caminho = ini.Texto(cfg, QStringLiteral("CAMINHO_TEF"), QStringLiteral("c:\\TEF_DIAL"));
    if (TKvTEFDDial* dial = KvTEFD1.TEFDial()) {
        dial->setArqReq(caminho + QStringLiteral("\\req\\intpos.001"));
        dial->setArqResp(caminho + QStringLiteral("\\resp\\intpos.001"));
        dial->setArqSTS(caminho + QStringLiteral("\\resp\\intpos.sts"));
        dial->setArqTemp(caminho + QStringLiteral("\\req\\intpos.tmp"));
        dial->setGPExeName(ini.Texto(cfg, QStringLiteral("GP_TEFDIAL"), QStringLiteral("C:\\TEF_DIAL\\tef_dial.exe")));
    }
    KvTEFD1.setAutoAtivarGP(ini.Ligado(cfg, QStringLiteral("AtivaGPAuto")));

    // A new load starts with no cancel pending and the simulated printer free, whatever an earlier
    // sale left behind.
    venda_.fCancelado = false;
    cbxGP = ListaGerenciadores();
    KvTEFD1.setAutoEfetuarPagamento(false);
    KvTEFD1.setAutoFinalizarCupom(false);
    venda_.estadoSimuladoEcf = tpsLivre;

    // The order matters: each enabled gateway is selected and then started in turn, so the last
    // one switched on is the last selected. With DIAL and PGW both on, gpTefDial comes first and
    // gpPayGoWeb last.
    const std::pair<bool, TKvTEFDTipo> ordem[] = {
        {TEf_dial, TKvTEFDTipo::gpTefDial},   {Tef_discado, TKvTEFDTipo::gpTefDisc},
        {Tef_tk, TKvTEFDTipo::gpTicketCar},   {Tef_pc, TKvTEFDTipo::gpPetrocard},
        {tef_go, TKvTEFDTipo::gpGoodCard},    {Tef_Si, TKvTEFDTipo::gpCliSiTef},
        {Tef_PG, TKvTEFDTipo::gpPayGo},       {Tef_PGW, TKvTEFDTipo::gpPayGoWeb},
        {tef_SITEFD, TKvTEFDTipo::gpCliDTEF}};
    for (const auto& [ligado, gp] : ordem) {
        if (!ligado)
            continue;
        KvTEFD1.setGPAtual(gp);
        // If this throws, the gateways after it in the list are not started and OnEstadoECF is not
        // called; the caller shows the error.
        KvTEFD1.Inicializar(gp);
        if (gp == TKvTEFDTipo::gpCliSiTef || gp == TKvTEFDTipo::gpPayGoWeb)
            KvTEFD1.ExibirMensagemPinPad(MsgPinPad);
    }
    cbxGPIndex = 0;
    if (OnEstadoECF)
        OnEstadoECF();
}

void TTefVenda::SetNumVias(int vias)
{
    ViasCartao = vias;
    KvTEFD1.setNumVias(vias);
}

void TTefVenda::ConfirmarTransacoesPendentes(bool apagarRespostas)
{
    // Held for the whole call, because the callbacks made from inside it may open dialogs or serve
    // events. Those dialogs pass the filter, being newer than the modal window noted when the wait
    // began.
    const kv::ExclusiveWait espera(EntradaNaEspera());
    KvTEFD1.ConfirmarTransacoesPendentes(apagarRespostas);
}

void TTefVenda::ImprimirTransacoesPendentes()
{
    const kv::ExclusiveWait espera(EntradaNaEspera());
    KvTEFD1.ImprimirTransacoesPendentes();
}

void TTefVenda::ExibirMensagemPinPad()
{
    const kv::ExclusiveWait espera(EntradaNaEspera());
    // The idle text is sent for these two gateways only; with another one current the call does
    // nothing.
    if (KvTEFD1.GPAtual() == TKvTEFDTipo::gpCliSiTef || KvTEFD1.GPAtual() == TKvTEFDTipo::gpPayGoWeb)
        KvTEFD1.ExibirMensagemPinPad(MsgPinPad);
}

// Shows or hides the message window. vOp counts only when both texts are empty, and then "F" hides
// the window; with a text the window is shown whatever vOp says. When both texts are given, the
// customer's replaces the operator's at once and is the one left on screen.
void TTefVenda::MensagemTEF(const QString& MsgOperador, const QString& MsgCliente, const QString& vOp)
{
    const auto mostrar = [this](const QString& texto) {
        if (!FormMenuTEFMSG)
            return;
        FormMenuTEFMSG->Operacao = QStringLiteral("M");
        if (KvTEFD1.GPAtual() == TKvTEFDTipo::gpCliSiTef)
            FormMenuTEFMSG->setWindowTitle(QStringLiteral("Operação via SiTef"));
        else if (KvTEFD1.GPAtual() == TKvTEFDTipo::gpPayGoWeb)
            FormMenuTEFMSG->setWindowTitle(QStringLiteral("Operação via PayGoWeb"));
        FormMenuTEFMSG->MemoMen->setText(texto);
        FormMenuTEFMSG->show();
        // Painted now: the gateway may block before the next event is served.
        FormMenuTEFMSG->repaint();
    };
    if (!MsgOperador.isEmpty())
        mostrar(MsgOperador);
    if (!MsgCliente.isEmpty())
        mostrar(MsgCliente);
    if (MsgOperador.isEmpty() && MsgCliente.isEmpty() && vOp == QLatin1String("F") && FormMenuTEFMSG)
        FormMenuTEFMSG->hide();
}

// Only raises a flag: the gateway is in the middle of its exchange here, and KvTEFD1AguardaResp or
// KvTEFD1PayGoWebAguardaPinPad passes the request on when next called.
void TTefVenda::bCancelarRespClick() { venda_.fCancelado = true; }

void TTefVenda::KvTEFD1AguardaResp(const QString& arquivo, int segundos, bool& interromper)
{
    if (gatewayDLL()) {
        // For these gateways the cancel button is offered only when arquivo is "23" and it is not
        // visible yet, which spares repeating the setup on each poll. The keyboard lock has to go
        // first, or the operator could not press ESC.
        if (arquivo == QLatin1String("23") && CancelarVisivel && !CancelarVisivel()) {
            if (KvTEFD1.TecladoBloqueado())
                KvTEFD1.BloquearMouseTeclado(false);
            status(QStringLiteral("Tecle \"ESC\" para cancelar."));
            if (MostrarCancelar)
                MostrarCancelar(true);
        }
    } else {
        status(QStringLiteral("Aguardando: ") + arquivo + QLatin1Char(' ') + QString::number(segundos));
    }
    // Events are served before the flag is read, so a click taken in this very call interrupts at
    // once. The flag is then cleared, or the same click would also stop the next wait.
    ouvirOperador();
    if (venda_.fCancelado)
        interromper = true;
    venda_.fCancelado = false;
}

// Routes the controller's messages by kind. Only the OK and yes/no kinds write modalResult; the
// others leave the caller's value alone.
void TTefVenda::KvTEFD1ExibeMsg(TKvTEFDOperacaoMensagem op, const QString& msg, int& modalResult)
{
    switch (op) {
    case TKvTEFDOperacaoMensagem::opmOK:
        // PayGoWeb notices go to the timed window, here for 5000 milliseconds, instead of the
        // dialog the other gateways use. The result is mrOk either way.
        if (KvTEFD1.GPAtual() == TKvTEFDTipo::gpPayGoWeb) {
            KvTEFD1PayGoWebExibeMensagem(msg, TKvTEFPGWebAPITerminalMensagem::tmOperador, 5000);
            modalResult = mrOk;
            break;
        }
        TExec::ShowMess(msg, QStringLiteral("Informação"), {QStringLiteral("OK")}, TExec::MessAviso);
        modalResult = mrOk;
        break;
    case TKvTEFDOperacaoMensagem::opmYesNo:
        // ShowMess returns the position of the button: 0, "Sim", becomes mrYes and any other
        // result becomes 7.
        modalResult = TExec::ShowMess(msg, QStringLiteral("Confirmação"), {QStringLiteral("Sim"), QStringLiteral("Não")},
                                      TExec::MessPergunta) == 0
                          ? mrYes
                          : 7;
        break;
    case TKvTEFDOperacaoMensagem::opmExibirMsgOperador:
        if (gatewayDLL())
            MensagemTEF(msg, {}, QStringLiteral("M"));
        status(msg);
        break;
    case TKvTEFDOperacaoMensagem::opmExibirMsgCliente:
        if (gatewayDLL())
            MensagemTEF({}, msg, QStringLiteral("M"));
        status(msg);
        break;
    case TKvTEFDOperacaoMensagem::opmRemoverMsgOperador:
    case TKvTEFDOperacaoMensagem::opmRemoverMsgCliente:
        // Both texts empty with "F" is the combination that makes MensagemTEF hide the window.
        if (gatewayDLL())
            MensagemTEF({}, {}, QStringLiteral("F"));
        status(msg);
        break;
    case TKvTEFDOperacaoMensagem::opmDestaqueVia: {
        const QString anterior = StatusAtual ? StatusAtual() : QString();
        status(msg);
        // The status line must be put back and the window hidden on both ways out, so the handler
        // repeats the cleanup before passing the exception on.
        try {
            // The controller prints the next copy when this returns: the
            // count runs inside its exchange and serves nothing meanwhile.
            const qint64 fim = kv::clock().elapsedMs() + 3000;
            // Shows the whole seconds left, refreshed about every 200 milliseconds: with 2800
            // milliseconds to go it prints 2, and under 1000 it prints 0. The max keeps a late
            // last pass from showing a negative number.
            do {
                kv::clock().sleep(200, kv::Clock::Wait::Block);
                status(msg + QLatin1Char(' ')
                       + QString::number(std::max<qint64>(0, (fim - kv::clock().elapsedMs()) / 1000)));
            } while (kv::clock().elapsedMs() <= fim);
        } catch (...) {
            status(anterior);
            MensagemTEF({}, {}, QStringLiteral("F"));
            throw;
        }
        status(anterior);
        MensagemTEF({}, {}, QStringLiteral("F"));
        break;
    }
    }
}

void TTefVenda::KvTEFD1BloqueiaMouseTeclado(bool bloqueia, bool& tratado)
{
    // The controller asks for a lock and the screen takes an enable, hence the negation. tratado
    // goes back false, so the controller is told the request was not handled here.
    if (HabilitarTela)
        HabilitarTela(!bloqueia);
    tratado = false;
}

void TTefVenda::KvTEFD1RestauraFocoAplicacao(bool& tratado)
{
    if (MostrarCancelar)
        MostrarCancelar(false);
    if (OnRestaurarFoco)
        OnRestaurarFoco();
    tratado = false;
}

// Answers printer commands without a fiscal printer: each known command just moves the simulated
// state or lets a little time pass. retorno is 1 for success; an exception, for instance from
// OnFecharEspera, becomes 0 and does not reach the controller.
void TTefVenda::KvTEFD1ComandaECF(TKvTEFDOperacaoECF op, TKvTEFDResp*, int& retorno)
{
    try {
        switch (op) {
        case TKvTEFDOperacaoECF::opeAbreGerencial:
        case TKvTEFDOperacaoECF::opePulaLinhas:
        case TKvTEFDOperacaoECF::opeSubTotalizaCupom:
        case TKvTEFDOperacaoECF::opeImprimePagamentos:
            // The time a printer command takes, inside the controller's exchange.
            kv::clock().sleep(100, kv::Clock::Wait::Block);
            break;
        case TKvTEFDOperacaoECF::opeFechaCupom:
            venda_.estadoSimuladoEcf = tpsLivre;
            break;
        case TKvTEFDOperacaoECF::opeFechaGerencial:
        case TKvTEFDOperacaoECF::opeFechaVinculado:
            // The state is freed before the callback, so it is already tpsLivre even if
            // OnFecharEspera fails and the command reports 0.
            venda_.estadoSimuladoEcf = tpsLivre;
            if (OnFecharEspera)
                OnFecharEspera();
            break;
        case TKvTEFDOperacaoECF::opeCancelaCupom:
            break;
        }
        retorno = 1;
    } catch (...) {
        retorno = 0;
    }
}

void TTefVenda::KvTEFD1ComandaECFSubtotaliza(double, int& retorno)
{
    // Subtotalling moves the simulated printer to payment and the payment command frees it again,
    // so KvTEFD1InfoECF answers "P" between the two and "L" afterwards.
    venda_.estadoSimuladoEcf = tpsPagamento;
    retorno = 1;
}

void TTefVenda::KvTEFD1ComandaECFPagamento(const QString&, double, int& retorno)
{
    retorno = 1;
    venda_.estadoSimuladoEcf = tpsLivre;
}

// There is no linked receipt to open, so the command just reports success; the slip's text goes
// out later in KvTEFD1ComandaECFImprimeVia.
void TTefVenda::KvTEFD1ComandaECFAbreVinculado(const QString&, const QString&, double, int& retorno) { retorno = 1; }

void TTefVenda::KvTEFD1ComandaECFImprimeVia(TKvTEFDTipoRelatorio, int, const QStringList& linhas, int& retorno)
{
    // Slip lines come from the card gateway: nothing in them may act as a tag.
    QStringList texto = TKvPosPrinter::EscaparTexto(linhas);
    // The search uses the lines as received, in this exact upper case, and the line breaks keep
    // the word from forming across two lines. A match adds the store's trade name at the end,
    // escaped like the rest.
    if (linhas.join(QLatin1Char('\n')).contains(QLatin1String("CIELO")))
        texto << TKvPosPrinter::EscaparTexto(NomeFantasia ? NomeFantasia() : QString());
    // A slip that did not come out is not printed: the controller offers
    // the operator to try again instead of confirming a receipt nobody has.
    try {
        // An absent print function takes the same path as a printer failure: logged, and reported
        // with 0.
        if (!Imprimir)
            throw std::runtime_error("Impressora não configurada");
        Imprimir(texto);
        retorno = 1;
    } catch (const std::exception& e) {
        KvTEFD1.GravaLog(QStringLiteral("Falha ao imprimir o comprovante: ") + QString::fromUtf8(e.what()));
        retorno = 0;
    }
}

void TTefVenda::KvTEFD1InfoECF(TKvTEFDInfoECF op, QString& resposta)
{
    const QLocale br(QLocale::Portuguese, QLocale::Brazil);
    switch (op) {
    case TKvTEFDInfoECF::ineSubTotal: {
        // The subtotal reported is the sale's plus its discount, plus the pending card amounts.
        // With FSubTotal 90.50, FDesconto 10.00 and 30.00 pending it is 130.5, written "130,5"
        // because the answer uses the Brazilian decimal comma.
        double s = 0;
        TKvTEFDRespostasPendentes& p = KvTEFD1.RespostasPendentes();
        for (int i = 0; i < p.Count(); ++i)
            s += p.Item(i)->ValorTotal;
        const double v = TVenda::Trunk(TVenda::Trunk(venda_.FSubTotal + venda_.FDesconto, 2) + s, 2);
        resposta = br.toString(v, 'g', 15);
        break;
    }
    case TKvTEFDInfoECF::ineEstadoECF:
        // This letter is how the controller sees the state that the command callbacks set; a state
        // outside the four listed is reported as "O".
        switch (venda_.estadoSimuladoEcf) {
        case tpsLivre: resposta = QStringLiteral("L"); break;
        case tpsVenda: resposta = QStringLiteral("V"); break;
        case tpsPagamento: resposta = QStringLiteral("P"); break;
        case tpsRelatorio: resposta = QStringLiteral("R"); break;
        default: resposta = QStringLiteral("O"); break;
        }
        break;
    case TKvTEFDInfoECF::ineTotalAPagar:
        resposta = QStringLiteral("0");
        break;
    }
}

void TTefVenda::KvTEFD1AntesFinalizarRequisicao(TKvTEFDReq& req)
{
    // Only a "CRT" request on gpPetrocard carries the item list; other requests leave here
    // untouched, as does a sale with no item data set.
    if (req.Header() != QLatin1String("CRT") || KvTEFD1.GPAtual() != TKvTEFDTipo::gpPetrocard || !venda_.cdsItem)
        return;
    req.GravaInformacao(990, 0, QStringLiteral("D"));
    kv::DataSet& it = *venda_.cdsItem;
    double total = 0;
    int k = 0;
    for (int r = 0; r < it.recordCount(); ++r) {
        const QString sac = it.value(r, QStringLiteral("COD_SAC")).toString();
        // Cancelled items and those without a COD_SAC are left out of both the list and the total.
        // k advances only for items written, so a cancelled row between two good ones still gives
        // them indexes 0 and 1, with code and quantity under the same index.
        if (sac.isEmpty() || it.value(r, QStringLiteral("CANCELADO")).toString() == QLatin1String("S"))
            continue;
        req.GravaInformacao(997, k, sac);
        req.GravaInformacao(998, k, tresDecimais(it.value(r, QStringLiteral("QTD")).toDouble()));
        total += it.value(r, QStringLiteral("VALOR_LIQ")).toDouble();
        ++k;
    }
    if (total > 0) {
        // Cents: the third decimal is dropped, not rounded.
        QString t = tresDecimais(total);
        // A total of 10.999 becomes "10999" and then "1099". With nothing listed the total is 0
        // and field 3 is not written here.
        t.chop(1);
        req.GravaInformacao(3, 0, t);
    }
}

QString TTefVenda::ArquivoLogTransacao() const
{
    return QDir(kv::stationPath(QStringLiteral("TEF")))
        .filePath((Serial ? Serial() : QString()) + QString::number(venda_.FCupom)
                  + kv::clock().now().toString(QStringLiteral("ddMMyyyyHHmmss")) + QStringLiteral(".txt"));
}

void TTefVenda::KvTEFD1DepoisConfirmarTransacoes(TKvTEFDRespostasPendentes& pendentes)
{
    // The folder must exist before the first file is written; mkpath does nothing when it is
    // already there.
    QDir().mkpath(kv::stationPath(QStringLiteral("TEF")));
    for (int i = 0; i < pendentes.Count(); ++i) {
        // The log keeps what the card answer says, with the card data masked.
        const QString arquivo = ArquivoLogTransacao();
        QString erro;
        // The transactions are already confirmed at this point, so a file that cannot be written
        // is only noted in the controller's log and the loop goes on to the next one.
        if (!kv::writeFileAtomic(arquivo, ConteudoParaLog(pendentes.Item(i)->Conteudo).toUtf8(), &erro))
            KvTEFD1.GravaLog(QStringLiteral("Não foi possível gravar ") + arquivo + QStringLiteral(": ") + erro);
    }
    if (gatewayDLL()) {
        if (MostrarCancelar)
            MostrarCancelar(false);
        MensagemTEF({}, {}, QStringLiteral("F"));
    }
}

void TTefVenda::KvTEFD1AntesCancelarTransacao(TKvTEFDResp&) {}

// Brings the screen back after a cancellation on a library gateway: the idle text returns to the
// pin pad where it is used, then the window and the cancel button go away. Other gateways showed
// neither through this class's messages.
void TTefVenda::KvTEFD1DepoisCancelarTransacoes(TKvTEFRespostas&)
{
    if (!gatewayDLL())
        return;
    if (KvTEFD1.GPAtual() == TKvTEFDTipo::gpCliSiTef || KvTEFD1.GPAtual() == TKvTEFDTipo::gpPayGoWeb)
        KvTEFD1.ExibirMensagemPinPad(MsgPinPad);
    MensagemTEF({}, {}, QStringLiteral("F"));
    if (MostrarCancelar)
        MostrarCancelar(false);
}

void TTefVenda::KvTEFD1MudaEstadoReq(TKvTEFDReqEstado e)
{
    status(nomeEstadoReq(e));
    // A cancel asked for in the previous stage must not stop the new one, so each change of
    // request state clears it.
    venda_.fCancelado = false;
}

void TTefVenda::KvTEFD1MudaEstadoResp(TKvTEFDRespEstado e)
{
    status(nomeEstadoResp(e));
    if (MostrarCancelar)
        MostrarCancelar(e == TKvTEFDRespEstado::respAguardandoResposta);
}

// The dialog's result decides: 1 takes the selected item, 4 goes back, and anything else leaves
// item as it came with voltar false.
void TTefVenda::KvTEFD1CliSiTefExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& voltar)
{
    TFormMenuTEF f(janela_, cores_);
    f.Operacao = QStringLiteral("O");
    f.setWindowTitle(QStringLiteral("Operação via SiTef"));
    f.setTitulo(titulo);
    f.setOpcoes(opcoes);
    const int r = kv::execModal(&f);
    voltar = r == 4;
    if (r == 1)
        item = f.ItemSelecionado();
}

void TTefVenda::KvTEFD1CliSiTefObtemCampo(const QString& titulo, int tamMin, int tamMax, QString& resposta,
                                          bool& digitado, bool& voltar)
{
    TFormObtemCampo f(janela_, cores_);
    f.setTitulo(titulo);
    f.TamanhoMinimo = tamMin;
    f.TamanhoMaximo = tamMax;
    f.setResposta(resposta);
    const int r = kv::execModal(&f);
    // Only a confirmed entry counts as typed and replaces resposta; on going back or closing, the
    // initial text passed in is left as it was.
    digitado = r == 1;
    voltar = r == 4;
    if (digitado)
        resposta = f.Resposta();
}

void TTefVenda::KvTEFD1PayGoWebExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& cancelado)
{
    // A menu without options cannot be answered, so it counts as cancelled and no window opens;
    // the first option read further down also relies on this.
    if (opcoes.isEmpty()) {
        cancelado = true;
        return;
    }
    TFormMenuTEF f(janela_, cores_);
    f.Operacao = QStringLiteral("O");
    f.setWindowTitle(QStringLiteral("Operação via PayGoWeb"));
    f.setTitulo(titulo);
    f.setOpcoes(opcoes);
    f.btVoltar->setEnabled(false);
    // Shortcut keys are switched on only when the options come numbered, judged by the first one
    // starting with "1 - ". Going back is disabled because this callback can report just a choice
    // or a cancel.
    f.UsaTeclasDeAtalho = opcoes.first().startsWith(QLatin1String("1 - "));
    f.setItemSelecionado(item);
    if (kv::execModal(&f) == 1) {
        item = f.ItemSelecionado();
        cancelado = false;
    } else {
        cancelado = true;
    }
}

void TTefVenda::KvTEFD1PayGoWebObtemCampo(const TKvTEFPGWebAPIDefinicaoCampo& d, QString& resposta, bool&,
                                          bool& cancelado)
{
    TFormObtemCampo f(janela_, cores_);
    f.setTitulo(d.Titulo);
    f.TamanhoMaximo = d.TamanhoMaximo;
    f.TamanhoMinimo = d.TamanhoMinimo;
    f.setResposta(d.ValorInicial);
    f.setOcultar(d.OcultarDadosDigitados);
    f.setMascara(d.MascaraDeCaptura);
    f.btVoltar->setEnabled(false);
    const QString& m = d.MascaraDeCaptura;
    // A field is money when its mask carries one of these patterns. This is tested before the
    // permitted kinds, so a money mask wins over them.
    const bool dinheiro = m.contains(QLatin1String("R$")) || m.contains(QLatin1String("@.@@@,@@"))
                          || m.contains(QLatin1String("@@@@@@,@@"));
    if (dinheiro) {
        f.TipoCampo = tcoCurrency;
    } else {
        switch (d.TiposEntradaPermitidos) {
        // Kind 0 permits no typing, so the operator can just read the initial value and confirm or
        // cancel. For kind 1 the mask settles whether decimals are accepted.
        case 0: f.edtResposta->setReadOnly(true); break;
        case 1: f.TipoCampo = m.contains(QLatin1String("@,@@")) ? tcoDecimal : tcoNumeric; break;
        case 2: f.TipoCampo = tcoAlfa; break;
        case 3: f.TipoCampo = tcoAlfaNum; break;
        default: f.TipoCampo = tcoString; break;
        }
    }
    cancelado = kv::execModal(&f) != 1;
    // Filled in even when cancelled, so the caller must look at cancelado before using it.
    resposta = f.Resposta();
    if (dinheiro)
        resposta.remove(QRegularExpression(QStringLiteral("[^0-9]")));
}

void TTefVenda::KvTEFD1PayGoWebExibeMensagem(const QString& msg, TKvTEFPGWebAPITerminalMensagem terminal,
                                             int milissegundos)
{
    // Each audience is found by excluding the other, so a value that is neither tmOperador nor
    // tmCliente addresses both. The operator's text is then sent second and stays on screen.
    const bool cliente = terminal != TKvTEFPGWebAPITerminalMensagem::tmOperador;
    const bool operador = terminal != TKvTEFPGWebAPITerminalMensagem::tmCliente;
    if (msg.isEmpty()) {
        // The window stays on screen, blanked.
        if (cliente)
            MensagemTEF({}, QStringLiteral(" "), QStringLiteral("F"));
        if (operador)
            MensagemTEF(QStringLiteral(" "), {}, QStringLiteral("F"));
    } else if (milissegundos < 0) {
        if (cliente)
            MensagemTEF({}, msg, QStringLiteral("M"));
        if (operador)
            MensagemTEF(msg, {}, QStringLiteral("M"));
    } else {
        TFormExibeMensagem f(janela_, cores_);
        f.setMensagem(msg);
        f.TempoEspera = milissegundos;
        kv::execModal(&f);
    }
}

void TTefVenda::KvTEFD1PayGoWebAguardaPinPad(TKvTEFPGWebAPIOperacaoPinPad, bool& cancelar)
{
    // The flag is read before events are served, so a click taken by ouvirOperador below cancels
    // on the next call. Consuming it here keeps one click from cancelling twice.
    if (venda_.fCancelado) {
        venda_.fCancelado = false;
        cancelar = true;
    } else if (CancelarVisivel && !CancelarVisivel()) {
        if (MostrarCancelar)
            MostrarCancelar(true);
        // The button has just been offered, so an older request must not count against this wait.
        venda_.fCancelado = false;
    }
    ouvirOperador();
}

// Inside this method status is the output parameter, which hides the method of the same name; the
// value it comes in with is overwritten unread.
void TTefVenda::KvTEFD1PayGoWebAvaliarTransacaoPendente(uint32_t& status, const QString&, TKvTEFDResp&)
{
    // The automation confirms every pending transaction it is asked about.
    status = PWCNF_CNF_MANU_AUT;
}

void TTefVenda::KvTEFD1CliDTEFExibeMenu(const QString& titulo, const QStringList& opcoes, int& item, bool& voltar)
{
    TFormMenuTEF f(janela_, cores_);
    f.Operacao = QStringLiteral("O");
    f.setWindowTitle(QStringLiteral("Operação via D-TEF"));
    f.setTitulo(titulo);
    f.setOpcoes(opcoes);
    const int r = kv::execModal(&f);
    voltar = r == 4;
    if (r == 1)
        item = f.ItemSelecionado();
}

void TTefVenda::KvTEFD1CliDTEFObtemInformacao(int& item)
{
    // The library's functions of a card payment by kind.
    static const int funcoes[] = {1, 2, 3, 10};
    TFormMenuTEF f(janela_, cores_);
    f.Operacao = QStringLiteral("O");
    f.setWindowTitle(QStringLiteral("Operação via D-TEF"));
    f.setTitulo(QStringLiteral("Tipo do Cartão"));
    f.setOpcoes({QStringLiteral("1 - Crédito"), QStringLiteral("2 - Débito"), QStringLiteral("3 - Voucher"),
                 QStringLiteral("4 - Frota")});
    f.UsaTeclasDeAtalho = true;
    f.btVoltar->setEnabled(false);
    if (kv::execModal(&f) == 1 && f.ItemSelecionado() >= 0 && f.ItemSelecionado() < 4)
        item = funcoes[f.ItemSelecionado()];
}
