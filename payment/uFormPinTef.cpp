/*
 * Runs card transactions and administrative card functions through a service called over HTTP.
 * FormShow sends the station's settings to the service and then shows the start page. A start
 * button sets pFuncao and calls ExecutaTransacao; continuar then handles one reply at a time,
 * asking the operator where needed, until concluir confirms or drops the function. Buttons and the
 * option box leave their answers in shared fields such as pBuffer, pContinua and FFechar, which a
 * later step reads. Steps are chained through agendar, one pending at a time, so clicks are served
 * between the blocking calls.
 */
#include "payment/uFormPinTef.h"
#include "core/ArquivosEstacao.h"

#include "payment/RespostaPinTef.h"

#include "core/OperatorSeam.h"
#include "core/uFuncoes.h"
#include "platform/Clock.h"
#include "platform/HttpTransport.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "platform/Timer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

namespace {

QPushButton* botao(QWidget* pai, const char* nome, const QString& texto)
{
    auto* b = new QPushButton(texto, pai);
    b->setObjectName(QLatin1String(nome));
    // In a dialogue an auto-default button is pressed by Enter; switched off so that Enter in a
    // field cannot start or close anything.
    b->setAutoDefault(false);
    return b;
}

// The option box of the waiting page: cash or instalments, then the number
// of instalments. It answers into the dialogue's fields and closes.
class TFormOpcaoPinTef : public QDialog {
public:
    // pagina picks the question: 0 for cash or instalments, 1 for the number of instalments. The
    // widgets of both pages exist either way, and the answer reaches dono through its handlers,
    // not through the result of the box.
    TFormOpcaoPinTef(TFormPinTef* dono, int pagina, const QString& titulo) : QDialog(dono)
    {
        setObjectName(QStringLiteral("pnlOpcao"));
        setWindowTitle(titulo);
        auto* v = new QVBoxLayout(this);
        auto* rotulo = new QLabel(titulo, this);
        rotulo->setObjectName(QStringLiteral("LabelOpcao"));
        v->addWidget(rotulo);
        auto* paginas = new QStackedWidget(this);
        auto* p0 = new QWidget;
        auto* h0 = new QHBoxLayout(p0);
        QPushButton* vista = botao(p0, "BtnVista", QStringLiteral("1 - À Vista"));
        QPushButton* prazo = botao(p0, "BtnPrazo", QStringLiteral("2 - Parcelado"));
        h0->addWidget(vista);
        h0->addWidget(prazo);
        auto* p1 = new QWidget;
        auto* h1 = new QHBoxLayout(p1);
        auto* parcela = new QLineEdit(p1);
        parcela->setObjectName(QStringLiteral("EditParcela"));
        QPushButton* ok = botao(p1, "BtnOK", QStringLiteral("OK"));
        h1->addWidget(parcela);
        h1->addWidget(ok);
        paginas->addWidget(p0);
        paginas->addWidget(p1);
        paginas->setCurrentIndex(pagina);
        v->addWidget(paginas);
        auto* h = new QHBoxLayout;
        QPushButton* voltar = botao(this, "btnVoltar", QStringLiteral("F3 - Voltar"));
        QPushButton* fechar = botao(this, "btnFechar", QStringLiteral("Fechar"));
        h->addWidget(voltar);
        h->addWidget(fechar);
        v->addLayout(h);
        // The handler runs before accept, so the answer already stands in dono when the modal call
        // in perguntar returns.
        connect(vista, &QPushButton::clicked, this, [this, dono] { dono->BtnVistaClick(); accept(); });
        connect(prazo, &QPushButton::clicked, this, [this, dono] { dono->BtnPrazoClick(); accept(); });
        connect(ok, &QPushButton::clicked, this, [this, dono, parcela] { dono->BtnOKClick(parcela->text()); accept(); });
        connect(voltar, &QPushButton::clicked, this, [this, dono] { dono->btnVoltarClick(); reject(); });
        // Sets just the flag instead of calling btnFecharClick: the function is still running, and
        // continuar drops it at its next step before the screen closes.
        connect(fechar, &QPushButton::clicked, this, [this, dono] { dono->FFechar = true; reject(); });
    }
};

} // namespace

TFormPinTef::TFormPinTef(QWidget* parent) : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormPinTef"));
    setWindowTitle(QStringLiteral("Transação Via PinTEF"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, 600));
    LabelTitulo->setText(windowTitle());
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    TabInicio = new QWidget;
    TabInicio->setObjectName(QStringLiteral("TabInicio"));
    auto* li = new QVBoxLayout(TabInicio);
    li->addWidget(new QLabel(QStringLiteral("Escolha o Tipo da Transação:"), TabInicio));
    btnCartaoCredito = botao(TabInicio, "btnCartaoCredito", QStringLiteral("Cartão de Crédito"));
    btnCartaoDebto = botao(TabInicio, "btnCartaoDebto", QStringLiteral("Cartão de Débito"));
    li->addWidget(btnCartaoCredito);
    li->addWidget(btnCartaoDebto);

    TabAdm = new QWidget;
    TabAdm->setObjectName(QStringLiteral("TabAdm"));
    auto* la = new QVBoxLayout(TabAdm);
    la->addWidget(new QLabel(QStringLiteral("Funções administrativas no terminal de cartão:"), TabAdm));
    btnAdmMenu = botao(TabAdm, "btnAdmMenu", QStringLiteral("Menu Administrativo"));
    btnAdmCancelamento = botao(TabAdm, "btnAdmCancelamento", QStringLiteral("Cancelamento de Transação"));
    btnAdmReimpressao = botao(TabAdm, "btnAdmReimpressao", QStringLiteral("Reimpressão de Comprovante"));
    for (QPushButton* b : {btnAdmMenu, btnAdmCancelamento, btnAdmReimpressao})
        la->addWidget(b);

    TabErro = new QWidget;
    TabErro->setObjectName(QStringLiteral("TabErro"));
    auto* le = new QVBoxLayout(TabErro);
    le->addWidget(new QLabel(QStringLiteral("Erro:"), TabErro));
    auto* lblErro = new QLabel(QStringLiteral("Módulo PinTef.exe Não Está em Execussão."), TabErro);
    lblErro->setObjectName(QStringLiteral("LabelErro"));
    le->addWidget(lblErro);

    TabAguarde = new QWidget;
    TabAguarde->setObjectName(QStringLiteral("TabAguarde"));
    auto* lw = new QVBoxLayout(TabAguarde);
    lw->addWidget(new QLabel(QStringLiteral("Aguardando"), TabAguarde));
    LabelStatus = new QLabel(TabAguarde);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    lw->addWidget(LabelStatus);
    btnVoltar = botao(TabAguarde, "btnVoltar", QStringLiteral("F3 - Voltar"));
    lw->addWidget(btnVoltar);

    // The pages were created without a parent; the stack takes ownership of them here.
    for (QWidget* p : {TabInicio, TabAdm, TabErro, TabAguarde})
        PageControl1->addWidget(p);
    v->addWidget(PageControl1);
    // Stands outside the stack, so closing is possible on each page, including the error page,
    // which has no button of its own.
    btnFechar = botao(this, "btnFechar", QStringLiteral("Fechar"));
    v->addWidget(btnFechar);

    connect(btnCartaoCredito, &QPushButton::clicked, this, &TFormPinTef::btnCartaoCreditoClick);
    connect(btnCartaoDebto, &QPushButton::clicked, this, &TFormPinTef::btnCartaoDebtoClick);
    connect(btnAdmMenu, &QPushButton::clicked, this, [this] { btnAdmClick(QLatin1String(FuncaoAdmMenu)); });
    connect(btnAdmCancelamento, &QPushButton::clicked, this,
            [this] { btnAdmClick(QLatin1String(FuncaoAdmCancelamento)); });
    connect(btnAdmReimpressao, &QPushButton::clicked, this,
            [this] { btnAdmClick(QLatin1String(FuncaoAdmReimpressao)); });
    connect(btnVoltar, &QPushButton::clicked, this, &TFormPinTef::btnVoltarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TFormPinTef::btnFecharClick);

    TimerPiscar = new kv::Timer(this);
    TimerPiscar->setInterval(500);
    connect(TimerPiscar, &kv::Timer::timeout, this, [this] {
        // The style sheet itself holds the blink state: empty or black turns red, red turns black,
        // every 500 ms. Another style set on LabelStatus would be overwritten at the next tick.
        const bool vermelho = LabelStatus->styleSheet().contains(QLatin1String("red"));
        LabelStatus->setStyleSheet(vermelho ? QStringLiteral("color: black;") : QStringLiteral("color: red;"));
    });
    TimerPasso = new kv::Timer(this);
    TimerPasso->setSingleShot(true);
    connect(TimerPasso, &kv::Timer::timeout, this, [this] {
        // passo_ is emptied before the step runs, because the step may call agendar and store its
        // successor there. The local copy keeps the running function alive meanwhile, and ocupado
        // does not mistake a finished step for a pending one.
        if (auto passo = std::exchange(passo_, nullptr))
            passo();
    });
}

// There is room for one step only: a second call before the timer fires replaces the first.
// Callers therefore schedule as their last action, or when nothing else is pending.
void TFormPinTef::agendar(int ms, std::function<void()> passo)
{
    passo_ = std::move(passo);
    TimerPasso->start(ms);
}

// Locks the buttons of both start pages together, so it works whichever page vModo selects.
void TFormPinTef::bloquearInicio(bool bloqueia)
{
    for (QPushButton* b : {btnCartaoCredito, btnCartaoDebto, btnAdmMenu, btnAdmCancelamento, btnAdmReimpressao})
        b->setEnabled(!bloqueia);
}

void TFormPinTef::status(const QString& s) { LabelStatus->setText(s); }

void TFormPinTef::FormShow()
{
    TFormPadrao::FormShow();
    // Cleared at each showing; a flag left from an earlier close would make continuar drop the
    // next function at its first intermediate reply.
    FFechar = false;
    TExec::ArredondaComponentes(PageControl1);
    const kv::config::TArquivoEstacao ini(kv::config::Arquivo::TEF);
    const QString cfg = QStringLiteral("CONFIG");
    const QString modo = ini.Texto(cfg, QStringLiteral("MODO_TEF"), QStringLiteral("0")).trimmed();
    bool ok = false;
    const int nModo = modo.toInt(&ok);
    // Text that is no integer ends the screen before the service is contacted. Otherwise zero
    // means Desenv and any other number Producao: "1" and "2" both give Producao, "abc" is
    // refused.
    if (!ok) {
        TExec::ShowMess(QStringLiteral("'%1' não é um valor inteiro válido").arg(modo), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
        done(QDialog::Rejected);
        return;
    }
    pModo = nModo != 0 ? QStringLiteral("Producao") : QStringLiteral("Desenv");
    pCanal = ini.Texto(cfg, QStringLiteral("CANAL_TEF"));
    pLoja = ini.Texto(cfg, QStringLiteral("LOJA_TEF"), QStringLiteral("00000000"));
    pTerminal = ini.Texto(cfg, QStringLiteral("TERMINAL_TEF"));
    pOperador = ini.Texto(cfg, QStringLiteral("OPERADOR_TEF"));
    pReservado.clear();
    pDadosAdicionais.clear();
    pDadosAdic.clear();
    // Taken once here because IniciaFuncao and FinalizaFuncao must send the same stamp for one
    // function; reading the clock in each call would give two different values.
    pDataHoraFiscal = kv::clock().now().toString(QStringLiteral("yyyyMMddHHmmss"));
    TimerPiscar->start();

    // Must follow the assignments above, since the request is built from those fields. The result
    // is kept in r and decides the page only after the pause.
    const int r = ConfiguraServico();
    // The service settles before a function may start.
    bloquearInicio(true);
    agendar(500, [this, r] {
        bloquearInicio(false);
        if (r != 0)
            PageControl1->setCurrentWidget(TabErro);
        else if (vModo == QLatin1String("ADM"))
            PageControl1->setCurrentWidget(TabAdm);
        else
            PageControl1->setCurrentWidget(TabInicio);
    });
}

// Posts the fields as a form and returns the service's code. A failed transport or an error text
// in the reply is shown to the operator here and becomes -1, so callers need to handle only the
// number.
int TFormPinTef::chamar(const QString& caminho, const QList<std::pair<QString, QString>>& campos)
{
    QByteArray corpo;
    for (const auto& [k, v] : campos) {
        if (!corpo.isEmpty())
            corpo += '&';
        // Keys and values are encoded one by one, so a separator inside a value stays data: "a&b"
        // travels as a%26b and does not start a new field.
        corpo += QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v);
    }
    kv::HttpRequest req;
    req.method = "POST";
    req.url = URLServico + caminho;
    req.body = corpo;
    req.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                   {"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                   {"Accept-Charset", "UTF-8, *;q=0.8"}};
    kv::HttpOptions opt;
    opt.timeoutMs = TimeoutMs;
    const kv::HttpResponse resp = kv::httpPerform(req, opt);
    QString erro;
    int codigo = -1;
    // The raw body is kept beside the parsed reply because ExtrairComprovante works on the bytes.
    // Resposta is reset first, so a failed call leaves no fields of the previous reply behind.
    RespostaTexto = resp.body;
    Resposta = {};
    if (!resp.ok()) {
        erro = resp.errorText.isEmpty() ? QStringLiteral("Sem resposta do serviço") : resp.errorText;
    } else {
        Resposta = kv::pintef::LerResposta(resp.body);
        erro = Resposta.erro;
        codigo = Resposta.codigo;
    }
    if (!erro.isEmpty()) {
        TExec::ShowMess(QStringLiteral("Erro: ") + erro, QStringLiteral("Aviso"), {QStringLiteral("OK")},
                        TExec::MessAviso);
        return -1;
    }
    return codigo;
}

int TFormPinTef::ConfiguraServico()
{
    return chamar(QStringLiteral("ConfiguraTEF"),
                  {{QStringLiteral("Modo"), pModo},
                   {QStringLiteral("Canal"), pCanal},
                   {QStringLiteral("Loja"), pLoja},
                   {QStringLiteral("Terminal"), pTerminal},
                   {QStringLiteral("Reservado"), pReservado},
                   {QStringLiteral("DadosAdicionais"), pDadosAdicionais}});
}

// pValor and pCupomFiscal are not filled by the card buttons; they must be set before a sale
// transaction starts.
int TFormPinTef::IniciaFuncao()
{
    return chamar(QStringLiteral("IniciaFuncaoTEF"),
                  {{QStringLiteral("Funcao"), pFuncao},
                   {QStringLiteral("Valor"), pValor},
                   {QStringLiteral("CupomFiscal"), pCupomFiscal},
                   {QStringLiteral("DataHoraFiscal"), pDataHoraFiscal},
                   {QStringLiteral("Operador"), pOperador},
                   {QStringLiteral("DadosAdicionais"), pDadosAdicionais}});
}

int TFormPinTef::ContinuaFuncao()
{
    return chamar(QStringLiteral("ContinuaFuncaoTEF"),
                  {{QStringLiteral("Buffer"), pBuffer}, {QStringLiteral("Continua"), pContinua}});
}

int TFormPinTef::FinalizaFuncao()
{
    return chamar(QStringLiteral("FinalizaFuncaoTEF"),
                  {{QStringLiteral("Confirma"), pConfirma},
                   {QStringLiteral("CupomFiscal"), pCupomFiscal},
                   {QStringLiteral("DataHoraFiscal"), pDataHoraFiscal},
                   {QStringLiteral("DadosAdic"), pDadosAdic}});
}

// Ends the running function: "1" confirms it, "0" drops it. executando_ and the locked buttons are
// released only after the 500 ms pause, just before fim, so no new function can start while the
// service is finishing this one.
void TFormPinTef::concluir(const QString& confirma, std::function<void()> fim)
{
    pConfirma = confirma;
    FinalizaFuncao();
    agendar(500, [this, fim = std::move(fim)] {
        executando_ = false;
        bloquearInicio(false);
        fim();
    });
}

QString TFormPinTef::ExtrairComprovante(const QByteArray& resposta, int tipocampo)
{
    return kv::pintef::ExtrairComprovante(resposta, tipocampo);
}

void TFormPinTef::perguntar(int pagina)
{
    // The box takes its question from LabelStatus, so status must be called before perguntar.
    TFormOpcaoPinTef caixa(this, pagina, LabelStatus->text());
    kv::execModal(&caixa);
}

void TFormPinTef::ExecutaTransacao()
{
    if (ocupado())
        return;
    passou = false;
    // Nothing has to be finalised on this path: executando_ is still false and the screen simply
    // closes as rejected.
    if (IniciaFuncao() != 0) {
        TExec::ShowMess(QStringLiteral("Não Foi Possivel Iniciar Transação Tente Novamente."), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
        done(QDialog::Rejected);
        return;
    }
    // Clears the answer and the cancel mark of an earlier function; a "-1" left in pContinua would
    // drop this one at its first intermediate reply.
    pBuffer.clear();
    pContinua = QStringLiteral("0");
    // Set only once the service has accepted the start. From here on each ending in continuar goes
    // through concluir, which clears it again; a new exit must do the same or the screen stays
    // busy.
    executando_ = true;
    bloquearInicio(true);
    PageControl1->setCurrentWidget(TabAguarde);
    // Shown before the blocking call below; nothing else is served here.
    PageControl1->repaint();
    continuar(ContinuaFuncao());
}

// Handles one reply code: 0 means finished and is confirmed, 10000 means the function goes on, and
// anything else drops it with an error. The -1 that chamar returns for a failed call falls into
// the last group.
void TFormPinTef::continuar(int r)
{
    if (r == 0) {
        concluir(QStringLiteral("1"), [this] { done(1); });
        return;
    }
    if (r != 10000) {
        concluir(QStringLiteral("0"), [this] {
            TExec::ShowMess(QStringLiteral("Transação não foi finalizada corretamente."), QStringLiteral("Erro"),
                            {QStringLiteral("OK")}, TExec::MessError);
            FFechar = true;
            done(QDialog::Rejected);
        });
        return;
    }
    passou = false;
    // Checked only for 10000: a function that has already ended is settled by its own result.
    // Voltar leads back to the start page for another try, while Fechar also closes the screen.
    if (pContinua == QLatin1String("-1") || FFechar) {
        // The service is told to drop the function: left alone it stays
        // mid-transaction and refuses the next one.
        concluir(QStringLiteral("0"), [this] {
            PageControl1->setCurrentWidget(paginaInicial());
            if (FFechar)
                done(QDialog::Rejected);
        });
        return;
    }
    const QString buffer = Resposta.buffer;
    // tipo and cmd refer into Resposta, which the next call to the service overwrites; the whole
    // reply must be used before ContinuaFuncao below.
    const QString& tipo = Resposta.tipocampo;
    const QString& cmd = Resposta.cmd;
    // The reply is told apart by tipocampo and, further down, by cmd as well. With type 30,
    // "insira o cartao" appears as "INSIRA O CARTAO"; an empty buffer leaves the previous text
    // standing.
    if (!buffer.isEmpty() && tipo == QLatin1String("30"))
        status(buffer.toUpper());
    if (!buffer.isEmpty() && tipo == QLatin1String("5058"))
        status(buffer.toUpper());
    if (buffer == QLatin1String("Selecione opcao") && tipo == QLatin1String("-1") && cmd == QLatin1String("3")
        && !passou) {
        // The text is set first because the box shows it as its title. perguntar blocks until the
        // box closes, so the choice is in pBuffer before ContinuaFuncao sends it.
        status(buffer.toUpper());
        perguntar(0);
    }
    if (buffer == QLatin1String("PARCELAS") && tipo == QLatin1String("-1") && cmd == QLatin1String("30") && !passou) {
        status(buffer.toUpper());
        perguntar(1);
    }
    if (!buffer.isEmpty() && tipo == QLatin1String("-1") && cmd == QLatin1String("3"))
        status(buffer.toUpper());
    if (!buffer.isEmpty() && tipo == QLatin1String("1") && cmd == QLatin1String("3"))
        status(buffer.toUpper());
    // Extracted from the raw body, not from the parsed buffer, and kept in a field because the
    // next reply replaces both.
    if (!buffer.isEmpty() && tipo == QLatin1String("121") && cmd == QLatin1String("0"))
        Comprovante1 = ExtrairComprovante(RespostaTexto, 121);
    if (!buffer.isEmpty() && tipo == QLatin1String("122") && cmd == QLatin1String("0"))
        Comprovante2 = ExtrairComprovante(RespostaTexto, 122);

    // The next reply is fetched at once but handled 300 ms later. In that gap the event loop
    // serves Voltar and Fechar, whose marks the next continuar sees; going through the timer also
    // keeps the steps from nesting inside each other.
    const int proximo = ContinuaFuncao();
    agendar(300, [this, proximo] { continuar(proximo); });
}

bool TFormPinTef::ocupado() const
{
    // A function already on its way (or the service still settling): a
    // second one would cross the first in the service.
    return executando_ || passo_;
}

void TFormPinTef::btnCartaoCreditoClick()
{
    // ExecutaTransacao tests this too; testing it here as well keeps pFuncao unchanged while a
    // function is running.
    if (ocupado())
        return;
    pFuncao = QStringLiteral("3");
    ExecutaTransacao();
}

void TFormPinTef::btnCartaoDebtoClick()
{
    if (ocupado())
        return;
    pFuncao = QStringLiteral("2");
    ExecutaTransacao();
}

void TFormPinTef::btnAdmClick(const QString& funcao)
{
    if (vModo != QLatin1String("ADM") || ocupado())
        return;
    // No amount goes with an administrative function.
    pFuncao = funcao;
    pValor.clear();
    ExecutaTransacao();
}

QWidget* TFormPinTef::paginaInicial() const
{
    return vModo == QLatin1String("ADM") ? TabAdm : TabInicio;
}

void TFormPinTef::BtnVistaClick()
{
    // Matches the number on the button, "1 - À Vista"; BtnPrazoClick sends "2" in the same way.
    // The value leaves with the next ContinuaFuncao.
    pBuffer = QStringLiteral("1");
    passou = true;
}

void TFormPinTef::BtnPrazoClick()
{
    pBuffer = QStringLiteral("2");
    passou = true;
}

void TFormPinTef::BtnOKClick(const QString& parcelas)
{
    pBuffer = parcelas;
    passou = true;
}

// Only marks the wish to go back. The function is dropped when continuar next sees an intermediate
// reply, and the start buttons stay locked until concluir has finished, although their page is
// already showing.
void TFormPinTef::btnVoltarClick()
{
    pContinua = QStringLiteral("-1");
    PageControl1->setCurrentWidget(paginaInicial());
}

void TFormPinTef::btnFecharClick()
{
    FFechar = true;
    if (executando_)
        return; // the pending step undoes the function and closes
    // With no function running, a step may still wait from FormShow; it is removed so that it
    // cannot act on a closed screen. Stopping the timer is not enough, because ocupado looks at
    // passo_ and would go on reporting busy.
    TimerPasso->stop();
    passo_ = nullptr;
    done(QDialog::Rejected);
}
