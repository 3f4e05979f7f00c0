/*
 * Collects the data of a cheque in a fixed-size dialog and stores it through GravarCheque, closing
 * with result 1 once that has succeeded. Without change, btnOK stores FValor at once. With change,
 * btnDin and btnCheque hand parts of it to Troco, and when Troco reports Concluido the cheque is
 * stored for FTotalCheque. Troco, FCupom, FIdUsuario and FValor must be filled before the dialog
 * is shown, because FormShow picks the buttons from Troco.FTroco and gravar reads the rest.
 */
#include "payment/uFormCheque.h"

#include "core/ClienteStore.h"
#include "core/OperatorSeam.h"
#include "core/ServicosLoja.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/Texto.h"
#include "sale/Pagamento.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>
#include <stdexcept>

namespace {} // namespace

TFormCheque::TFormCheque(TServicosPagamento servicos, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint), s_(std::move(servicos))
{
    setObjectName(S("FormCheque"));
    setWindowTitle(S("Informações do Cheque"));
    setFixedSize(520, 430);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 520);

    const auto rotulo = [this](const QString& t, int x, int y, int w) {
        auto* l = new QLabel(t, this);
        l->setGeometry(x, y, w, 18);
        rotulos_ << l;
        return l;
    };
    const auto edit = [this](const char* nome, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(S(nome));
        e->setGeometry(x, y, w, 28);
        return e;
    };
    const auto botao = [this](const char* nome, const QString& t, int x, int y, int w) {
        auto* b = new QPushButton(t, this);
        b->setObjectName(S(nome));
        // In a QDialog, Enter presses an auto-default button; with this off, Enter in a field does
        // not store the cheque or give a part of the change.
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, 34);
        return b;
    };

    rotulo(S("Cliente"), 10, 40, 80);
    EditCliente = edit("EditCliente", 10, 60, 90);
    SpeedButton1 = botao("SpeedButton1", S("..."), 104, 58, 32);
    // Without focus of its own, a click on the search button leaves the focus in EditCliente, so
    // editingFinished does not look up a half-typed code before the search opens.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    NomeCliente = rotulo(QString(), 142, 66, 370);
    NomeCliente->setObjectName(S("NomeCliente"));
    AdvGlowButton1 = botao("AdvGlowButton1", S("Informar Manual"), 380, 58, 130);
    AdvGlowButton1->hide();

    rotulo(S("Banco"), 10, 96, 80);
    EditBanco = edit("EditBanco", 10, 116, 80);
    rotulo(S("Agência"), 100, 96, 80);
    EditAgencia = edit("EditAgencia", 100, 116, 80);
    rotulo(S("Conta"), 190, 96, 120);
    EditConta = edit("EditConta", 190, 116, 120);
    rotulo(S("Cheque N°"), 320, 96, 100);
    EditNumero = edit("EditNumero", 320, 116, 100);
    EditChequeCliente = edit("EditChequeCliente", 430, 116, 80);
    EditChequeCliente->hide();
    for (QLineEdit* e : {EditBanco, EditAgencia, EditConta, EditNumero, EditChequeCliente})
        e->setMaxLength(20);

    rotulo(S("Valor do Cheque"), 10, 152, 140);
    ValorPag = edit("ValorPag", 10, 172, 140);
    ValorPag->setAlignment(Qt::AlignRight);

    opTipo = new QGroupBox(S("Origem do Lançamento"), this);
    opTipo->setObjectName(S("opTipo"));
    opTipo->setGeometry(170, 150, 340, 56);
    opPDV = new QRadioButton(S("PDV"), opTipo);
    opPDV->setObjectName(S("opPDV"));
    opEscritorio = new QRadioButton(S("Escritório"), opTipo);
    opEscritorio->setObjectName(S("opEscritorio"));
    auto* h = new QHBoxLayout(opTipo);
    h->addWidget(opPDV);
    h->addWidget(opEscritorio);
    // Neither option starts checked, so origem() returns Nenhuma until the cashier chooses one.
    auto* grupo = new QButtonGroup(opTipo);
    grupo->addButton(opPDV, 0);
    grupo->addButton(opEscritorio, 1);

    rotulo(S("TOTAL"), 10, 220, 160);
    LabelTotal = rotulo(QString(), 10, 240, 160);
    LabelTotal->setObjectName(S("LabelTotal"));
    rotulo(S("PAGO"), 180, 220, 160);
    LabelPago = rotulo(QString(), 180, 240, 160);
    LabelPago->setObjectName(S("LabelPago"));
    rotulo(S("SALDO"), 350, 220, 160);
    LabelSaldo = rotulo(QString(), 350, 240, 160);
    LabelSaldo->setObjectName(S("LabelSaldo"));

    btnOK = botao("btnOK", S("OK"), 10, 380, 160);
    btnDin = botao("btnDin", S("&DINHEIRO"), 180, 380, 160);
    btnCheque = botao("btnCheque", S("CHEQUE"), 350, 380, 160);

    connect(btnOK, &QPushButton::clicked, this, &TFormCheque::btnIncluirClick);
    connect(btnDin, &QPushButton::clicked, this, &TFormCheque::btnDinClick);
    connect(btnCheque, &QPushButton::clicked, this, &TFormCheque::btnChequeClick);
    // editingFinished fires on Enter as well as when the field loses focus, so the name is looked
    // up in both cases.
    connect(EditCliente, &QLineEdit::editingFinished, this, &TFormCheque::EditClienteExit);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormCheque::SpeedButton1Click);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TFormCheque::AdvGlowButton1Click);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormCheque::btnFecharTelaClick);
}

TFormCheque::~TFormCheque() = default;

void TFormCheque::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    if (s_.valores) {
        const QString base = CorHtml(s_.valores->vCorBase);
        const QString texto = CorHtml(s_.valores->vCorTexto);
        if (!base.isEmpty())
            setStyleSheet(S("TFormCheque { background: %1; }").arg(base));
        if (!texto.isEmpty())
            for (QLabel* l : {LabelTotal, LabelPago, LabelSaldo})
                l->setStyleSheet(S("color: %1;").arg(texto));
    }
    // OK and the two change buttons exclude each other: while change is due, the path that stores
    // FValor without it cannot be clicked.
    btnOK->setVisible(!Troco.FTroco);
    btnDin->setVisible(Troco.FTroco);
    btnCheque->setVisible(Troco.FTroco);
    mostrarTotais();
    EditCliente->setFocus();
}

void TFormCheque::FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift)
{
    // F2 in the customer code searches (EditClienteKeyDown).
    if (Key == Qt::Key_F2 && focusWidget() == EditCliente) {
        // The key is zeroed through the reference so that the caller sees it as used, and the
        // return keeps the base form from handling it too.
        Key = 0;
        SpeedButton1Click();
        return;
    }
    TFormPadrao::FormKeyDown(Sender, Key, Shift);
}

void TFormCheque::mostrarTotais()
{
    // The total is rebuilt from its two parts: with FSaldo 30.00 and FPago 20.00 it shows 50.00.
    LabelTotal->setText(kv::formatMoney(Troco.FSaldo + Troco.FPago));
    LabelPago->setText(kv::formatMoney(Troco.FPago));
    LabelSaldo->setText(kv::formatMoney(Troco.FSaldo));
}

TChequeTroco::Origem TFormCheque::origem() const
{
    if (opPDV->isChecked())
        return TChequeTroco::Origem::PDV;
    if (opEscritorio->isChecked())
        return TChequeTroco::Origem::Escritorio;
    return TChequeTroco::Origem::Nenhuma;
}

double TFormCheque::valorDigitado() const { return ValorChequeDigitado(ValorPag->text()); }

void TFormCheque::avisar(const QString& texto, QWidget* foco)
{
    // The focus moves before the message opens, so the cursor is already in the field to correct
    // when the message is closed. A null foco leaves it where it is.
    if (foco)
        foco->setFocus();
    TExec::ShowMess(texto, S("Aviso"), {S("OK")}, TExec::MessAviso);
}

// Keeps NomeCliente in step with the typed code: an empty or unknown code clears the name, a known
// one shows it. Without a store connection the name stays as it was.
void TFormCheque::EditClienteExit()
{
    const QString codigo = EditCliente->text().trimmed();
    if (codigo.isEmpty()) {
        NomeCliente->clear();
        return;
    }
    if (!s_.loja)
        return;
    const std::optional<QString> nome = TClienteStore(*s_.loja).RazaoSocial(CodigoClienteCheque(codigo));
    if (!nome) {
        NomeCliente->clear();
        avisar(S("Código do cliente não encontrado!"), EditCliente);
        return;
    }
    NomeCliente->setText(*nome);
    EditCliente->selectAll();
}

void TFormCheque::SpeedButton1Click()
{
    if (!s_.loja)
        return;
    // The dataset is declared before the search form, which holds a pointer to it: locals are
    // destroyed in reverse order, so the form goes first.
    kv::DataSet ds;
    TClienteStore clientes(*s_.loja);
    clientes.Todos(ds);
    const std::unique_ptr<TFormPesquisaPadrao> f(new TFormPesquisaPadrao(nullptr, s_.valores));
    f->setWindowTitle(S("Pesquisa de Clientes"));
    f->dsPesquisa = &ds;
    for (const char* c : {"RAZAOSOCIAL", "ID"})
        if (kv::Field* fld = ds.findField(S(c)))
            f->ListaField().Add(fld);
    kv::execModal(f.get());
    // The dataset's current row is taken as the choice, and eof covers a list without rows.
    // setText does not emit editingFinished, so the name is filled here as well.
    if (f->Confirma() && !ds.eof()) {
        EditCliente->setText(ds.findField(S("ID"))->asString());
        NomeCliente->setText(ds.findField(S("RAZAOSOCIAL"))->asString());
    }
}

void TFormCheque::AdvGlowButton1Click()
{
    QString nome;
    if (TExec::InputQueryEspecial(S("Informe o nome do cliente"), S("Nome do Cliente"), nome))
        NomeCliente->setText(nome);
}

void TFormCheque::btnFecharTelaClick() { close(); }

// Throws on failure instead of showing a message, because parteDeTroco has to catch the error and
// take its part back; btnIncluirClick only reports it.
void TFormCheque::gravar(double valor, bool comTroco)
{
    if (!s_.ok())
        throw std::runtime_error("Banco de dados não conectado");
    TDadosCheque d;
    d.coo = FCupom;
    d.serial = s_.Serie();
    d.banco = EditBanco->text();
    d.agencia = EditAgencia->text();
    d.conta = EditConta->text();
    // With change, EditNumero serves the store cheques and is cleared after a cash part, so the
    // number of the customer's own cheque comes from Troco.
    d.numero = comTroco ? Troco.NumeroCheque : EditNumero->text();
    d.chequeOrig = EditChequeCliente->text();
    d.valor = valor;
    d.idCaixa = s_.servicos->GetCaixaAbertoDia(FIdUsuario);
    d.idCliente = CodigoClienteCheque(EditCliente->text());
    d.nome = NomeCliente->text();
    d.origem = origem();
    if (comTroco) {
        d.valorTroco = Troco.FXSaldo;
        d.formaTroco = Troco.FormaTroco;
    }
    d.empresa = s_.IdEmpresa();
    // The station's vDataECF dates the sale when it is valid; otherwise today's date is used.
    d.dataVenda = s_.valores->vDataECF.isValid() ? s_.valores->vDataECF : kv::clock().now().date();
    std::vector<int> ids;
    // The callback notes each id it creates, so DespesasGravadas can list them afterwards. A
    // cheque without change passes an empty expense list.
    GravarCheque(*s_.loja, d, comTroco ? Troco.Despesas : std::vector<TChequeTroco::Despesa>{},
                 [&ids, this](const QString& t) {
                     const int id = s_.servicos->CreateID(t);
                     ids.push_back(id);
                     return id;
                 });
    // Set only after GravarCheque has returned; an exception leaves both fields and the dialog's
    // result untouched.
    SerialGravado = d.serial;
    DespesasGravadas = std::move(ids);
    done(1);
}

void TFormCheque::btnIncluirClick()
{
    try {
        gravar(FValor, false);
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

void TFormCheque::depoisDaParte(TChequeTroco::Passo passo)
{
    // The field to focus is found by comparing the message text, so these literals must stay
    // identical to the texts Troco sets. A message that matches neither sends the cashier to
    // ValorPag.
    if (passo == TChequeTroco::Passo::Recusado) {
        QWidget* foco = Troco.Mensagem == S("Favor informar o numero do documento!") ? EditNumero
                        : Troco.Mensagem == S("Favor informar a Origem do troco!")   ? static_cast<QWidget*>(opTipo)
                                                                                      : ValorPag;
        avisar(Troco.Mensagem, foco);
        return;
    }
    if (passo == TChequeTroco::Passo::Concluido) {
        gravar(Troco.FTotalCheque, true);
        return;
    }
    // The change is not complete yet, so the remainder is proposed as the next part: with 50.00
    // due and 20.00 given, the box shows 30,00.
    ValorPag->setText(kv::formatMoney(Troco.FSaldo));
    mostrarTotais();
    EditNumero->setFocus();
}

void TFormCheque::parteDeTroco(bool dinheiro)
{
    // A full copy, taken before Dinheiro or Cheque changes Troco, is what the catch block restores
    // when storing fails.
    const TChequeTroco antes = Troco;
    try {
        const TChequeTroco::Passo p = dinheiro ? Troco.Dinheiro(valorDigitado(), origem())
                                               : Troco.Cheque(EditNumero->text(), valorDigitado(), origem());
        // After an accepted cash part the number is emptied, so a store cheque for the remainder
        // needs its own. A refused part leaves it as typed.
        if (dinheiro && p != TChequeTroco::Passo::Recusado)
            EditNumero->clear();
        depoisDaParte(p);
    } catch (const std::exception& e) {
        // Nothing was written: the last part is taken back so that it can
        // be given again, and the dialog stays open.
        Troco = antes;
        mostrarTotais();
        TExec::ShowMess(QString::fromUtf8(e.what()), S("Erro"), {S("OK")}, TExec::MessError);
    }
}

void TFormCheque::btnDinClick() { parteDeTroco(true); }

void TFormCheque::btnChequeClick() { parteDeTroco(false); }
