/*
 * Takes the payment of an open sale: the cashier enters an amount and picks a tender, the accepted
 * payment is posted to the sale, and the sale is closed once it is covered. FormShow builds pag_
 * from the current sale, and the payment handlers depend on it. A tender button looks up its
 * service at the click, checks the amount, runs inside Tender and ends in AtualizaSaldo, which
 * recalculates the balance and decides whether to go on, confirm TEF transactions or close. While
 * a closing finishes, concluindo_ keeps the screen disabled until the sale is released.
 */
#include "payment/uFormConfirmaPG.h"

#include "core/OperatorSeam.h"
#include "core/ValoresEstacao.h"
#include "core/uFuncoes.h"
#include "payment/CarteiraVenda.h"
#include "payment/ChequeVenda.h"
#include "payment/DescontoVenda.h"
#include "payment/ValeVenda.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/ControladorVenda.h"
#include "sale/CupomVenda.h"
#include "sale/FinalizaVenda.h"
#include "sale/Pagamento.h"
#include "sale/PagamentoSeams.h"
#include "sale/ParametrosVenda.h"
#include "sale/ServicosVenda.h"
#include "sale/Venda.h"
#include "sale/VendaTela.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

namespace {

void avisoPG(const QString& texto)
{
    TExec::ShowMess(texto, S("Aviso"), {S("OK")}, TExec::MessAviso);
}

// Keys of the value box: digits, one comma, the editing keys.
class FiltroValor : public QObject {
public:
    // The form is the filter's QObject parent, so it owns the filter and f_ stays valid for as
    // long as the filter exists.
    FiltroValor(TFormConfirmaPG* f) : QObject(f), f_(f) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        // Keys that produce no text, such as arrows and function keys, go on to the field
        // untouched.
        if (k->text().isEmpty())
            return false;
        QChar c = k->text().at(0);
        f_->ValorPagKeyPress(c);
        // ValorPagKeyPress refuses a key by turning it into the null character, and returning true
        // then swallows the event. A "5" reaches the field; an "a" does not.
        return c.isNull();
    }

private:
    TFormConfirmaPG* f_;
};
// The most a money column of the store holds (NUMERIC(15,2)).
constexpr double kValorMaximoPG = 9999999999999.99;

// Why the amount in the box cannot be taken, or empty when it can.
QString recusaValorPG(double valor)
{
    // Text that cannot be read as a number arrives here as 0 through ValorDigitado, so it gets
    // this message too.
    if (valor <= 0)
        return S("Favor informar o Valor!");
    if (valor > kValorMaximoPG)
        return S("Valor informado inválido");
    return {};
}

} // namespace

// Registers a creator instead of a screen: the services are fetched when the sale asks for the
// screen, so they are those of that moment. An empty function yields default services.
void TFormConfirmaPG::Registrar(std::function<TServicosPagamento()> servicos)
{
    // The sale keeps the screen once made: it registers itself.
    kv::venda::registrarCriadorTelaPagamento([servicos = std::move(servicos)]() -> ITelaPagamento* {
        TServicosPagamento s = servicos ? servicos() : TServicosPagamento{};
        // The parent is read before s is moved into the constructor. With the sale window as
        // parent, Qt destroys the screen together with it.
        QWidget* pai = s.venda ? s.venda->Janela() : nullptr;
        return new TFormConfirmaPG(std::move(s), pai);
    });
}

TFormConfirmaPG::TFormConfirmaPG(TServicosPagamento servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint), s_(std::move(servicos))
{
    setObjectName(S("FormConfirmaPG"));
    setWindowTitle(S("Receber Pagamento"));
    setFixedSize(830, 545);
    CriarTela();
    kv::venda::registrarTelaPagamento(this);
    // The services are passed on from s_, because the constructor's parameter has already been
    // moved from.
    RegistrarDescontoVenda(s_, this);
    RegistrarValeVenda(s_, this);
    RegistrarChequeCredito(s_);
    RegistrarCarteiraVenda(s_);
}

TFormConfirmaPG::~TFormConfirmaPG()
{
    // The registration is withdrawn only if it still points here; a screen registered later keeps
    // its place.
    if (kv::venda::telaPagamento() == this)
        kv::venda::registrarTelaPagamento(nullptr);
}

// Builds the widgets and wires their signals. It reads width() and height(), so the constructor
// has to fix the size first.
void TFormConfirmaPG::CriarTela()
{
    auto* barra = CriarBarraTitulo(LabelTitulo, btnFecharTela, width());
    btnMinimizar = new QPushButton(QStringLiteral("─"), barra);
    btnMinimizar->setObjectName(S("btnMinimizar"));
    btnMinimizar->setFlat(true);
    btnMinimizar->setFocusPolicy(Qt::NoFocus);
    btnMinimizar->setFixedSize(40, 30);
    btnMinimizar->setStyleSheet(S("color: white; border: none;"));
    if (auto* h = qobject_cast<QBoxLayout*>(barra->layout()))
        h->insertWidget(1, btnMinimizar);

    const auto botao = [this](QWidget* pai, const char* nome, const QString& texto) {
        auto* b = new QPushButton(texto, pai);
        b->setObjectName(S(nome));
        b->setAutoDefault(false);
        b->setMinimumHeight(40);
        return b;
    };
    const auto rotulo = [](QWidget* pai, const char* nome, const QString& texto) {
        auto* l = new QLabel(texto, pai);
        l->setObjectName(S(nome));
        return l;
    };

    pnlEsquerdo = new QFrame(this);
    pnlEsquerdo->setObjectName(S("pnlEsquerdo"));
    // The side panels start below the 30 pixel title bar: 545 - 30 leaves a height of 515. On the
    // right, 580 + 250 ends exactly at the fixed width of 830.
    pnlEsquerdo->setGeometry(0, 30, 250, height() - 30);
    auto* esq = new QVBoxLayout(pnlEsquerdo);
    btnCliente = botao(pnlEsquerdo, "btnCliente", S("&Cliente"));
    btnConsumidor = botao(pnlEsquerdo, "btnConsumidor", S("Consumidor"));
    btnOBS = botao(pnlEsquerdo, "btnOBS", S("&Observação"));
    btnDesconto = botao(pnlEsquerdo, "btnDesconto", S("Desconto"));
    btnAcrescimo = botao(pnlEsquerdo, "btnAcrescimo", S("Acrescimo"));
    btnInfValor = botao(pnlEsquerdo, "btnInfValor", S("Inf. Valor"));
    for (QPushButton* b : {btnCliente, btnConsumidor, btnOBS, btnDesconto, btnAcrescimo, btnInfValor})
        esq->addWidget(b);
    auto* totais = new QGridLayout;
    const auto total = [&](int linha, const QString& titulo, const char* nome) {
        totais->addWidget(new QLabel(titulo, pnlEsquerdo), linha, 0);
        QLabel* l = rotulo(pnlEsquerdo, nome, S("0,00"));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        totais->addWidget(l, linha, 1);
        return l;
    };
    LabelTotalBruto = total(0, S("TOTAL"), "LabelTotalBruto");
    lTotalPago = total(1, S("PAGO"), "lTotalPago");
    TotalRestante = total(2, S("FALTA"), "TotalRestante");
    LabelTroco = total(3, S("TROCO"), "LabelTroco");
    esq->addLayout(totais);

    auto* meio = new QFrame(this);
    meio->setGeometry(260, 150, 300, 120);
    auto* m = new QVBoxLayout(meio);
    m->addWidget(new QLabel(S("VALOR"), meio));
    ValorPag = new QLineEdit(meio);
    ValorPag->setObjectName(S("ValorPag"));
    ValorPag->setAlignment(Qt::AlignRight);
    ValorPag->setStyleSheet(S("font-size: 28px;"));
    ValorPag->installEventFilter(new FiltroValor(this));
    m->addWidget(ValorPag);

    spMenu = new QFrame(this);
    spMenu->setObjectName(S("spMenu"));
    spMenu->setGeometry(580, 30, 250, height() - 30);
    auto* dir = new QVBoxLayout(spMenu);
    btnDinheiro = botao(spMenu, "btnDinheiro", S("&Dinheiro"));
    btnCartaoCredito = botao(spMenu, "btnCartaoCredito", S("Cartão - F11"));
    btnPagCheque = botao(spMenu, "btnPagCheque", S("Cheque - F3"));
    btnPagVale = botao(spMenu, "btnPagVale", S("Vale - F2"));
    btnNotaTroca = botao(spMenu, "btnNotaTroca", S("&Nota de Troca"));
    btnCartDigital = botao(spMenu, "btnCartDigital", S("Car&teira Digital"));
    for (QPushButton* b : {btnDinheiro, btnCartaoCredito, btnPagCheque, btnPagVale, btnNotaTroca, btnCartDigital})
        dir->addWidget(b);
    btnVoltar = botao(spMenu, "btnVoltar", S("&Voltar ESC"));
    AdvOfficeCheckBox1 = new QCheckBox(S("$"), spMenu);
    AdvOfficeCheckBox1->setObjectName(S("AdvOfficeCheckBox1"));
    AdvGlowButton5 = botao(spMenu, "AdvGlowButton5", S("* DELIVERY"));
    // These three start hidden, and a hidden widget takes no room in the layout; they are wired
    // below like the others.
    for (QWidget* w : std::initializer_list<QWidget*>{btnVoltar, AdvOfficeCheckBox1, AdvGlowButton5}) {
        dir->addWidget(w);
        w->hide();
    }

    // Drops the checked argument of clicked(), so handlers without parameters can be connected
    // through one member pointer type.
    const auto ligar = [this](QPushButton* b, void (TFormConfirmaPG::*h)()) {
        connect(b, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    };
    connect(btnDinheiro, &QPushButton::clicked, this, [this] { btnDinheiroClick(btnDinheiro); });
    ligar(btnCartaoCredito, &TFormConfirmaPG::btnCartaoCreditoClick);
    ligar(btnPagCheque, &TFormConfirmaPG::btnPagChequeClick);
    ligar(btnPagVale, &TFormConfirmaPG::btnPagValeClick);
    ligar(btnNotaTroca, &TFormConfirmaPG::btnNotaTrocaClick);
    ligar(btnCartDigital, &TFormConfirmaPG::btnCartDigitalClick);
    ligar(btnCliente, &TFormConfirmaPG::btnClienteClick);
    ligar(btnConsumidor, &TFormConfirmaPG::btnConsumidorClick);
    ligar(btnDesconto, &TFormConfirmaPG::btnDescontoClick);
    ligar(btnAcrescimo, &TFormConfirmaPG::btnAcrescimoClick);
    ligar(btnInfValor, &TFormConfirmaPG::btnInfValorClick);
    ligar(btnOBS, &TFormConfirmaPG::btnOBSClick);
    ligar(btnMinimizar, &TFormConfirmaPG::btnMinimizarClick);
    ligar(btnFecharTela, &TFormConfirmaPG::btnFecharTelaClick);
    ligar(btnVoltar, &TFormConfirmaPG::btnVoltarClick);
    ligar(AdvGlowButton5, &TFormConfirmaPG::AdvGlowButton5Click);
    // clicked() answers only to the user or to click(), so a setChecked() from code does not
    // change the sale's fiscal mode.
    connect(AdvOfficeCheckBox1, &QCheckBox::clicked, this, [this] { AdvOfficeCheckBox1Click(); });
}

void TFormConfirmaPG::Receber()
{
    kv::execModal(this);
}

// The balance, the totals and the sums read as 0 until FormShow has found an open sale.
double TFormConfirmaPG::FSaldo() const { return pag_ ? pag_->FSaldo : 0; }
double TFormConfirmaPG::FTotal() const { return pag_ ? pag_->FTotal : 0; }
double TFormConfirmaPG::FPago() const { return pag_ ? pag_->FPago : 0; }

double TFormConfirmaPG::ValorDigitado() const { return kv::strToFloatBrDef(ValorPag->text(), 0); }

// Needs pag_ to exist, unlike the sums below, so callers check it first.
void TFormConfirmaPG::EfetuaPagamento(const QString& CodForma, double pValor, double pDesconto, double pSaque,
                                      double pValorOK)
{
    pag_->EfetuaPagamento(CodForma, pValor, pDesconto, pSaque, pValorOK);
}

double TFormConfirmaPG::SomaPagos() { return pag_ ? pag_->SomaPagos() : 0; }
double TFormConfirmaPG::SomaTroco() { return pag_ ? pag_->SomaTroco() : 0; }
double TFormConfirmaPG::SomaFormas() { return pag_ ? pag_->SomaFormas() : 0; }

// Prepares the screen afresh for each showing. Without a sale it stops early and makes no new
// pag_.
void TFormConfirmaPG::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    if (s_.valores) {
        const QString cor = CorHtml(s_.valores->vCorBase);
        if (!cor.isEmpty())
            pnlEsquerdo->setStyleSheet(S("QFrame#pnlEsquerdo { background: %1; }").arg(cor));
    }
    TControladorVenda* venda = s_.venda ? s_.venda->Controle() : nullptr;
    if (!venda)
        return;
    // A screen that is shown again must not keep the disabled state of an earlier closing.
    // Clearing the flag also makes a release callback still pending from then do nothing.
    concluindo_ = false;
    setEnabled(true);
    pag_ = std::make_unique<TPagamento>(venda->Venda());
    pag_->xIDCliente.clear();
    if (s_.renovarDia)
        s_.renovarDia();
    TVenda& v = pag_->Venda();
    // The flag is read and cleared in one step, so a resumed adjustment is kept for this showing
    // only; the next one starts again from zero discount and surcharge.
    if (std::exchange(v.AjusteRetomado, false)) {
        // The station stopped while this screen was open: the sale goes on
        // with the adjustment (a buyer's price table too) and the buyer it
        // had then.
        pag_->xIDCliente = venda->Pagamento().xIDCliente;
    } else {
        v.FDesconto = 0;
        v.FAcrescimo = 0;
    }
    v.AjustePagamento = true;
    v.vTroco = 0;
    LabelTroco->setText(S("0,00"));
    // Runs after the adjustments are settled, since the totals depend on them.
    AtualizaSaldo();
    // AtualizaSaldo may already have closed or disabled the screen, so the focus is set only if
    // the box can still be used.
    if (isVisible() && ValorPag->isEnabled()) {
        ValorPag->setFocus();
        ValorPag->selectAll();
    }
}

void TFormConfirmaPG::MostrarTotais()
{
    // The open balance becomes the proposed amount, replacing whatever was typed, so the remainder
    // can be paid without typing it.
    ValorPag->setText(kv::formatMoney(pag_->FSaldo));
    LabelTotalBruto->setText(kv::formatMoney(pag_->FTotal));
    lTotalPago->setText(kv::formatMoney(pag_->FPago));
    TotalRestante->setText(kv::formatMoney(pag_->FSaldo));
}

// The common end of the payment and adjustment handlers: recalculates, shows the totals and acts
// on the result. A result other than Fechar or ConfirmarTEF leaves the screen open for the next
// payment.
void TFormConfirmaPG::AtualizaSaldo()
{
    if (!pag_)
        return;
    const TPagamento::Resultado r = pag_->Recalcular();
    MostrarTotais();
    // A card table applied inside the card tender recomputes the totals; the
    // sale closes when that tender has returned, never in the middle of it.
    if (emCartao_)
        return;
    if (r == TPagamento::Resultado::Fechar) {
        LabelTroco->setText(kv::formatMoney(pag_->Venda().vTroco));
        TControladorVenda& venda = *s_.venda->Controle();
        // Runs with the totals and the change already on display. False means that the sale was
        // not closed.
        if (!FinalizaVenda(venda, FAbastecAuto)) {
            // A sale whose closing was undone stays open on the sale screen
            // and "Receber" closes it again.
            done(QDialog::Rejected);
            return;
        }
        // The change stays in front of the cashier while the closing
        // finishes (NFC-e, receipts, slips); the screen goes once the sale
        // is cleared, before the next one can start. Nothing is taken
        // meanwhile.
        concluindo_ = true;
        // Only the result is set here; the screen stays visible until the callback calls done().
        setResult(QDialog::Accepted);
        setEnabled(false);
        // The release may come after the screen has been destroyed; QPointer then turns null and
        // the callback does nothing.
        QPointer<TFormConfirmaPG> tela(this);
        venda.AoLiberar([tela] {
            if (!tela || !tela->concluindo_)
                return;
            // The flag and the enabled state are restored before done(), so the same object can be
            // shown again for the next sale.
            tela->concluindo_ = false;
            tela->setEnabled(true);
            tela->done(QDialog::Accepted);
        });
    } else if (r == TPagamento::Resultado::ConfirmarTEF) {
        // The TEF service is optional; without it only the window is brought to the front.
        if (ITefVenda* tef = kv::venda::tef())
            tef->ConfirmarTransacoesPendentes(true);
        raise();
    }
}

// Runs one tender with the screen locked. Errors derived from std::exception are shown here and do
// not escape into Qt's event loop, so the unlocking below is reached after a failure too.
void TFormConfirmaPG::Tender(QPushButton* botao, const std::function<void()>& f)
{
    setEnabled(false);
    if (botao)
        botao->setEnabled(false);
    // Shown disabled before the tender blocks; no event is served here, so a
    // queued click or timer cannot start another tender inside this one.
    repaint();
    try {
        f();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
    // A sale that is closing keeps the screen disabled until it goes.
    if (!concluindo_)
        setEnabled(true);
    // While the sale is closing this has no visible effect: a child of a disabled window stays
    // disabled until the window is enabled.
    if (botao)
        botao->setEnabled(true);
}

// Gate for cash, card, wallet and cheque: the amount is checked first, then the sale's limit rule.
// A refusal explains itself and returns the focus to the box.
bool TFormConfirmaPG::PodePagar()
{
    if (!pag_)
        return false;
    if (const QString recusa = recusaValorPG(ValorDigitado()); !recusa.isEmpty()) {
        avisoPG(recusa);
        ValorPag->setFocus();
        return false;
    }
    const TParametrosVenda& par = s_.venda->ParametrosVenda();
    if (!pag_->LimiteAtendido(s_.venda->NaoFiscal(), par.NAOMIL, par.ValidaValorCupom)) {
        avisoPG(TPagamento::MensagemLimite(par.ValidaValorCupom));
        ValorPag->setFocus();
        return false;
    }
    return true;
}

// A snapshot for the tender services: amount, balance and total are copied as they stand now,
// while venda points to the live sale. Needs both pag_ and s_.venda.
TContextoPagamento TFormConfirmaPG::Contexto() const
{
    TContextoPagamento c;
    c.venda = &pag_->Venda();
    c.valor = ValorDigitado();
    c.saldo = pag_->FSaldo;
    c.total = pag_->FTotal;
    c.idUsuario = s_.venda->IdOperador();
    c.nomeUsuario = s_.venda->NomeOperador();
    c.idCliente = pag_->xIDCliente;
    // The method is const, but the services need a window they can use as a parent, hence the
    // cast.
    c.tela = const_cast<TFormConfirmaPG*>(this);
    return c;
}

// Posts an accepted payment under its tender code: "2" vale, "3" card, "4" cheque, "5" wallet, "6"
// exchange note; cash goes through EfetuaPagamento with "1". The balance is not refreshed here, so
// callers follow with AtualizaSaldo.
void TFormConfirmaPG::RegistrarPagamento(const QString& codigo, const TPagamentoAceito& aceito, kv::DataSet* ds)
{
    // The sale posts the tender's record where its kind goes (ds) and its line.
    if (TControladorVenda* venda = s_.venda ? s_.venda->Controle() : nullptr) {
        venda->AdicionarPagamento(codigo.toInt(), aceito);
        return;
    }
    // Only this path without a controller uses ds; the controller above is given just the code and
    // the payment.
    TControladorVenda::LancarPagamento(*pag_, codigo.toInt(), aceito, ds);
}

void TFormConfirmaPG::btnDinheiroClick(QObject* Sender)
{
    if (!PodePagar())
        return;
    // A Sender that is not a button becomes null, which Tender accepts.
    auto* botao = qobject_cast<QPushButton*>(Sender);
    Tender(botao, [this] {
        const double valor = ValorDigitado();
        // The second argument is the amount handed over and the last one is capped at the balance.
        // With 80.00 open, 100.00 in the box passes 100.00 and 80.00, while 50.00 passes 50.00
        // twice.
        if (valor <= pag_->FSaldo)
            EfetuaPagamento(S("1"), valor, 0, 0, valor);
        else
            EfetuaPagamento(S("1"), valor, 0, 0, pag_->FSaldo);
        AtualizaSaldo();
    });
}

// Pays in cash without the checks of PodePagar and without the cap at the balance. An empty or
// zero box is first filled with the sale's subtotal.
void TFormConfirmaPG::Afericao()
{
    if (!pag_)
        return;
    if (ValorDigitado() == 0)
        ValorPag->setText(kv::formatMoney(pag_->Venda().FSubTotal));
    const double valor = ValorDigitado();
    EfetuaPagamento(S("1"), valor, 0, 0, valor);
    AtualizaSaldo();
}

void TFormConfirmaPG::btnCartaoCreditoClick()
{
    ICartaoPagamento* s = kv::pagamento::cartao();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!PodePagar())
        return;
    Tender(btnCartaoCredito, [this, s] {
        std::optional<TPagamentoAceito> r;
        {
            emCartao_ = true;
            // The guard clears emCartao_ even when PagarCartao throws; left set, it would make
            // AtualizaSaldo return before any closing. Its scope ends before the payment is
            // posted, so the refresh below can close the sale.
            struct Fim {
                bool& f;
                ~Fim() { f = false; }
            } fim{emCartao_};
            r = s->PagarCartao(Contexto());
        }
        if (r)
            RegistrarPagamento(S("3"), *r, pag_->Venda().cdsBandeiras);
        // Runs for a declined card as well, since the totals may have changed inside the tender.
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnCartDigitalClick()
{
    ICarteiraPagamento* s = kv::pagamento::carteira();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!PodePagar())
        return;
    Tender(btnCartDigital, [this, s] {
        // The 0.001 margin absorbs floating-point noise and stays below one cent. With 50.00 open
        // and the wallet off, 50.00 leads to the login, but 60.00 still goes to the wallet tender.
        const TContextoPagamento ctx = Contexto();
        // The sale screen shows the gateway's login lost: log in again
        // instead of opening the wallet screen (an amount above the balance
        // is refused by the wallet tender first).
        if (ctx.valor <= ctx.saldo + 0.001 && s_.venda->CabecalhoTela().carteira == QLatin1String("CARTEIRA OFF")) {
            avisoPG(S("Carteira desconectada, Tente Novamente."));
            if (s_.AutenticarCarteira)
                s_.AutenticarCarteira();
        } else if (const auto r = s->PagarCarteira(ctx)) {
            RegistrarPagamento(S("5"), *r, pag_->Venda().cdsCarteiras);
        }
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnPagChequeClick()
{
    IChequePagamento* s = kv::pagamento::cheque();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!PodePagar())
        return;
    Tender(btnPagCheque, [this, s] {
        // An empty result means no cheque was accepted, so nothing is posted. There is no dataset
        // to pass for this kind, hence the null.
        if (const auto r = s->PagarCheque(Contexto()))
            RegistrarPagamento(S("4"), *r, nullptr);
        AtualizaSaldo();
    });
}

// Checks only the amount, not the limit rule of PodePagar. pag_ is tested first because Contexto
// dereferences it.
void TFormConfirmaPG::btnPagValeClick()
{
    IValePagamento* s = kv::pagamento::vale();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return avisoPG(S("Favor informar o Valor!"));
    if (const QString recusa = recusaValorPG(ValorDigitado()); !recusa.isEmpty())
        return avisoPG(recusa);
    Tender(btnPagVale, [this, s] {
        if (const auto r = s->PagarVale(Contexto()))
            RegistrarPagamento(S("2"), *r, pag_->Venda().cdsDuplicatas);
        AtualizaSaldo();
    });
}

// Follows the same checks as the vale: a sale in progress and a valid amount, without the limit
// rule.
void TFormConfirmaPG::btnNotaTrocaClick()
{
    ICreditoPagamento* s = kv::pagamento::credito();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return avisoPG(S("Favor informar o Valor!"));
    if (const QString recusa = recusaValorPG(ValorDigitado()); !recusa.isEmpty())
        return avisoPG(recusa);
    Tender(btnNotaTroca, [this, s] {
        if (const auto r = s->PagarNotaTroca(Contexto()))
            RegistrarPagamento(S("6"), *r, nullptr);
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnClienteClick()
{
    IValePagamento* s = kv::pagamento::vale();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return;
    Tender(btnCliente, [this, s] {
        // Nobody identified (dialog cancelled): the threshold stays unmet.
        const int id = s->IdentificarCliente(Contexto(), false);
        // A negative id stands for a cancelled dialog and keeps the buyer set before; 0 counts as
        // identified.
        if (id >= 0)
            pag_->xIDCliente = QString::number(id);
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnConsumidorClick()
{
    IValePagamento* s = kv::pagamento::vale();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return;
    // Differs from btnClienteClick only in the flag passed to IdentificarCliente.
    Tender(btnConsumidor, [this, s] {
        // Nobody identified (dialog cancelled): the threshold stays unmet.
        const int id = s->IdentificarCliente(Contexto(), true);
        if (id >= 0)
            pag_->xIDCliente = QString::number(id);
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnDescontoClick()
{
    IDescontoPagamento* s = kv::pagamento::desconto();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return;
    // The amount in the box is not checked, as no payment is taken; the service adjusts the sale
    // and the refresh shows the new balance.
    Tender(btnDesconto, [this, s] {
        s->Desconto(Contexto());
        AtualizaSaldo();
    });
}

void TFormConfirmaPG::btnAcrescimoClick()
{
    IDescontoPagamento* s = kv::pagamento::desconto();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return;
    Tender(btnAcrescimo, [this, s] {
        s->Acrescimo(Contexto());
        AtualizaSaldo();
    });
}

// Lets the cashier name the final value and turns the gap to the subtotal into a surcharge or a
// discount. With a subtotal of 100.00, typing 110 adds 10.00 and typing 95 takes off 5.00.
void TFormConfirmaPG::btnInfValorClick()
{
    if (!pag_)
        return;
    QString texto;
    if (!TExec::InputQueryEspecial(S("Informe o valor desejado"), S("Informe o valor desejado"), texto))
        return;
    bool ok = false;
    const double valor = kv::strToFloatBr(texto, &ok);
    // fabs applies the limit to negative input too. Text that is not a number is refused with the
    // same message.
    if (!ok || std::fabs(valor) > kValorMaximoPG) {
        avisoPG(S("Valor informado inválido"));
        return;
    }
    const double sub = pag_->Venda().FSubTotal;
    // A value equal to the subtotal leaves nothing to adjust, so it is refused.
    if (valor == sub) {
        avisoPG(S("Valor informado inválido"));
        return;
    }
    IPagamentoVenda* s = kv::venda::pagamento();
    if (!s)
        return kv::venda::avisarNaoDisponivel();
    if (valor > sub)
        s->GeraAcrescimo(kv::floatToStrBr(valor - sub), S("$"), 0);
    else
        s->GeraDesconto(kv::floatToStrBr(sub - valor), S("$"), 0);
    AtualizaSaldo();
}

void TFormConfirmaPG::btnOBSClick()
{
    if (!pag_)
        return;
    // The dialog starts with the current note and edits a copy, so cancelling leaves the sale's
    // note unchanged.
    QString obs = pag_->Venda().FOBS;
    if (TExec::InputQueryEspecial(S("Informa a observação"), S("Observação do cupom"), obs))
        pag_->Venda().FOBS = obs;
}

void TFormConfirmaPG::btnMinimizarClick()
{
    // Both windows have to go: the active one, normally this dialog, and the sale window behind
    // it.
    if (QWidget* w = QApplication::activeWindow())
        w->showMinimized();
    if (QWidget* w = s_.venda ? s_.venda->Janela() : nullptr)
        w->showMinimized();
}

void TFormConfirmaPG::btnFecharTelaClick() { done(QDialog::Rejected); }

void TFormConfirmaPG::btnVoltarClick() { done(QDialog::Rejected); }

void TFormConfirmaPG::AdvOfficeCheckBox1Click()
{
    // clicked() arrives after the box has changed, so isChecked() is already the new state.
    if (s_.venda)
        s_.venda->DefinirNaoFiscal(AdvOfficeCheckBox1->isChecked());
}

void TFormConfirmaPG::AdvGlowButton5Click()
{
    IEntregaPagamento* s = kv::pagamento::entrega();
    TControladorVenda* venda = s_.venda ? s_.venda->Controle() : nullptr;
    if (!s || !venda)
        return kv::venda::avisarNaoDisponivel();
    if (!pag_)
        return;
    const auto r = s->Entrega(*venda, LabelTotalBruto->text(), this);
    // No answer, or a tag of 0 or less, leaves the amount and the note as they were.
    if (!r || r->tag <= 0)
        return;
    // The full total replaces the proposed balance, and the delivery's text overwrites any earlier
    // note.
    ValorPag->setText(kv::formatMoney(pag_->FTotal));
    pag_->Venda().FOBS = r->observacao;
    // Tag 1 pays in cash and tag 2 by card. For a total of 45.00 with trocoPara 50.00, the box
    // shows 50,00 before the cash button is clicked.
    if (r->tag == 1) {
        if (r->trocoPara > 0)
            ValorPag->setText(kv::formatMoney(r->trocoPara));
        // click() takes the same route as the cashier, including PodePagar, and does nothing while
        // the button is disabled.
        btnDinheiro->click();
    } else if (r->tag == 2) {
        btnCartaoCredito->click();
    }
}

// Filters one typed character; a Key set to null tells FiltroValor to swallow it. Control
// characters below 32, such as Backspace and Enter, pass.
void TFormConfirmaPG::ValorPagKeyPress(QChar& Key)
{
    // Only an amount: digits and one decimal comma. Enter moves on through
    // this screen's own focus chain (the base form's key handling).
    if (Key.isDigit() || Key.unicode() < 32)
        return;
    // A point counts as a comma. A second comma is dropped unless the selection about to be
    // replaced holds the first: in "12,50" it is ignored, but with all the text selected it
    // replaces everything.
    if (Key == u',' || Key == u'.') {
        if (!ValorPag->text().contains(u',') || ValorPag->selectedText().contains(u','))
            ValorPag->insert(S(","));
        // The comma is already inserted, so letting the key through would add a second character.
        Key = QChar(0);
        return;
    }
    Key = QChar(0);
}

void TFormConfirmaPG::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    // The base form goes first; a key it has zeroed matches none of the cases below.
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
    const auto clicar = [&Key](QPushButton* b) {
        // Tender disables its button, so a shortcut pressed during a tender does nothing and the
        // key is not marked as used.
        if (b->isEnabled()) {
            Key = 0;
            b->click();
        }
    };
    // D and T can act as shortcuts even with the cursor in the value box, because letters are
    // refused there. Modifiers are not looked at.
    switch (Key) {
    case Qt::Key_D: clicar(btnDinheiro); break;
    case Qt::Key_F11: clicar(btnCartaoCredito); break;
    case Qt::Key_F2: clicar(btnPagVale); break;
    case Qt::Key_T: clicar(btnCartDigital); break;
    case Qt::Key_F3: clicar(btnPagCheque); break;
    default: break;
    }
}
