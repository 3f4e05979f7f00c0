/*
 * Runs the goods-return dialog: it searches an earlier sale by order or receipt number, lets the
 * operator edit the lines in a grid and records a credit note for the value agreed. The lines sit
 * in the dataset of an order module that the form owns; the grid model and the TTrocaMercadoria
 * object are both built on that dataset. The opener must fill the public fields before showing the
 * form, because FormShow and Troca read them. Once the note is written and its slip is built,
 * printing and file errors are only reported and the dialog still accepts.
 */
#include "sale/uFormTroca.h"

#include "core/OperatorSeam.h"
#include "core/ValoresEstacao.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFuncoes.h"
#include "core/udmPedido.h"
#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"
#include "platform/StationPaths.h"
#include "sale/TrocaMercadoria.h"
#include "sale/uFormPrincipal.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <cmath>
#include <stdexcept>

namespace {

void aviso(const QString& texto)
{
    TExec::ShowMess(texto, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
}

void erro(const QString& texto)
{
    TExec::ShowMess(texto, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
}

// Rounds to cents, so 10.004 becomes 1000.4, then 1000, then 10.00. The total and the typed value
// both pass through here, which keeps binary leftovers from making equal amounts compare as
// different.
double r2(double v) { return std::round(v * 100.0) / 100.0; }

// A number typed by the operator: digits only, 0 when it is not one.
int inteiro(const QString& t)
{
    // toInt fails on "12a" and on numbers beyond the int range; both end up as 0, the same as an
    // empty field.
    bool ok = false;
    const int n = t.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Grid columns: caption and the field shown.
struct Coluna {
    // Captions hold accented UTF-8 text and are read with fromUtf8; the field names are plain
    // ASCII.
    const char* titulo;
    const char* campo;
};
// The order here is the column order of the grid. The constructor stretches column 3, "Descrição",
// by its index, so moving rows means adjusting that index too.
const Coluna kColunas[] = {{"Canc.", "CANCELADO"},
                           {"Item", "ITEM"},
                           {"Cód.", "ID_PRODUTO"},
                           {"Descrição", "DESCRICAO"},
                           {"Complemento", "DESCRICAO_ADIC"},
                           {"Qtd.", "QTD"},
                           {"Valor Troca", "TOTAL"}};

} // namespace

// Both pointers are kept without ownership and must outlive the form; either may be null. The
// order module is created in here as well, through the first call of Item().
TFormTroca::TFormTroca(kv::db::Connection* loja, const TValoresEstacao* valores, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint), loja_(loja), valores_(valores)
{
    setObjectName(QStringLiteral("FormTroca"));
    setWindowTitle(QStringLiteral("Devolução / Troca de Mercadoria"));
    setFixedSize(860, 560);
    CriarBarraTitulo(LabelTitulo, SpeedButton1, 860);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));

    const auto rotulo = [this](const char* nome, const QString& t, int x, int y, int w) {
        auto* l = new QLabel(t, this);
        l->setObjectName(QString::fromLatin1(nome));
        l->setGeometry(x, y, w, 18);
        return l;
    };
    const auto edit = [this](const char* nome, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nome));
        e->setGeometry(x, y, w, 28);
        return e;
    };
    const auto botao = [this](const char* nome, const QString& t, int x, int y, int w) {
        auto* b = new QPushButton(t, this);
        b->setObjectName(QString::fromLatin1(nome));
        // Qt lets Enter in a dialog press an auto-default button. Turned off so that Enter in a
        // field cannot start a search or a save.
        b->setAutoDefault(false);
        b->setGeometry(x, y, w, 32);
        return b;
    };
    Label1 = rotulo("Label1", QStringLiteral("Nº do Pedido"), 8, 40, 120);
    pNumero = edit("pNumero", 8, 60, 120);
    Label2 = rotulo("Label2", QStringLiteral("Nº da NFC-e"), 136, 40, 120);
    pCOO = edit("pCOO", 136, 60, 120);
    Label3 = rotulo("Label3", QStringLiteral("Série"), 264, 40, 60);
    pECF = edit("pECF", 264, 60, 60);
    Label4 = rotulo("Label4", QStringLiteral("Cliente"), 332, 40, 100);
    EditCliente = edit("EditCliente", 332, 60, 90);
    SpeedButton3 = botao("SpeedButton3", QStringLiteral("..."), 424, 58, 32);
    SpeedButton3->setToolTip(QStringLiteral("Efetuar Pesquisa"));
    NomeCliente = rotulo("NomeCliente", QString(), 460, 66, 260);
    BtnPesquisar = botao("BtnPesquisar", QStringLiteral("Pesquisar"), 728, 58, 124);
    // Ten characters can still exceed an int: 9999999999 comes out of inteiro as 0.
    for (QLineEdit* e : {pNumero, pCOO, pECF, EditCliente})
        e->setMaxLength(10);

    // The captions are stored on the dataset fields, while the model gets the field names in the
    // same order.
    QStringList campos;
    for (const Coluna& c : kColunas) {
        campos << QString::fromLatin1(c.campo);
        Item().fieldByName(campos.last()).displayLabel = QString::fromUtf8(c.titulo);
    }
    grade_ = new kv::DataSetModel(&Item(), campos, this);
    grade_->setFormatter(QStringLiteral("QTD"),
                         [](const QVariant& v) { return kv::formatFloat(QStringLiteral("##0.000"), v.toDouble()); });
    // Dots count as thousands marks and the comma as the decimal one: "1.234,5" becomes "1234,5"
    // and then 1234.5. Text that does not parse is refused with an exception instead of being
    // stored as zero.
    grade_->setEditable(QStringLiteral("QTD"), [](const QString& texto) {
        bool ok = false;
        const double qtd = kv::strToFloatBr(QString(texto).remove(u'.'), &ok);
        if (!ok)
            throw kv::DataSetError(QStringLiteral("'%1' não é uma quantidade válida.").arg(texto));
        return QVariant(qtd);
    });
    // Longer text is cut to 100 characters without a message.
    grade_->setEditable(QStringLiteral("DESCRICAO_ADIC"),
                        [](const QString& texto) { return QVariant(texto.left(100)); });
    GridTroca = new QTableView(this);
    GridTroca->setObjectName(QStringLiteral("GridTroca"));
    GridTroca->setGeometry(8, 100, 844, 400);
    GridTroca->setModel(grade_);
    GridTroca->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    GridTroca->verticalHeader()->hide();

    btnExportar = botao("btnExportar", QStringLiteral("Gravar"), 8, 516, 200);
    btnFechar = botao("btnFechar", QStringLiteral("Fechar"), 652, 516, 200);

    connect(BtnPesquisar, &QPushButton::clicked, this, &TFormTroca::BtnPesquisarClick);
    connect(EditCliente, &QLineEdit::returnPressed, this, &TFormTroca::EditClienteKeyPress);
    connect(SpeedButton3, &QPushButton::clicked, this, &TFormTroca::SpeedButton3Click);
    connect(btnExportar, &QPushButton::clicked, this, &TFormTroca::btnExportarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TFormTroca::btnFecharClick);
    connect(SpeedButton1, &QPushButton::clicked, this, &TFormTroca::SpeedButton1Click);
    // The refusal text goes straight to aviso; passing the form as context ends the connection
    // when the form goes.
    connect(grade_, &kv::DataSetModel::editRefused, this, aviso);
}

TFormTroca::~TFormTroca()
{
    // The grid's model reads the order module's dataset, which goes with the
    // members, before the view and the model (children) are deleted.
    GridTroca->setModel(nullptr);
    // Deleting the model by hand also takes it off the form's list of children, so Qt does not
    // delete it a second time.
    delete grade_;
}

// Creates the order module on the first call and runs its set-up once. The module is never
// replaced afterwards, so the reference stays valid for the life of the form.
kv::DataSet& TFormTroca::Item()
{
    if (!pedido_) {
        pedido_ = std::make_unique<Tdmpedido>();
        pedido_->DataModuleCreate();
    }
    return pedido_->Item;
}

TTrocaMercadoria& TFormTroca::Troca()
{
    // Without a connection there is nothing to search or write, so this throws before the object
    // is built; callers get a reference and never a null.
    if (!loja_)
        throw std::runtime_error("Banco de dados não conectado");
    if (!troca_)
        troca_ = std::make_unique<TTrocaMercadoria>(*loja_, Item());
    // Copied on every call and not just at creation, so a change of the public fields also reaches
    // an object that already exists.
    troca_->NAOFISCAL = NAOFISCAL;
    troca_->pTipoPedido = pTipoPedido;
    return *troca_;
}

void TFormTroca::AplicarCores()
{
    if (!valores_)
        return;
    // An empty colour text leaves the current style alone. The class selector below keeps the
    // background off the fields and buttons inside the form.
    const QString base = CorHtml(valores_->vCorBase);
    const QString texto = CorHtml(valores_->vCorTexto);
    if (!base.isEmpty())
        setStyleSheet(QStringLiteral("TFormTroca { background: %1; }").arg(base));
    if (!texto.isEmpty())
        for (QLabel* l : {Label1, Label2, Label3, Label4, NomeCliente})
            l->setStyleSheet(QStringLiteral("color: %1;").arg(texto));
}

void TFormTroca::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
    AplicarCores();
    // Decided here and not in the constructor, because the opener sets NAOFISCAL after building
    // the form. Without fiscal receipts there is no series, so its label and field are hidden.
    Label2->setText(NAOFISCAL ? QStringLiteral("Nº do Cupom") : QStringLiteral("Nº da NFC-e"));
    Label3->setVisible(!NAOFISCAL);
    pECF->setVisible(!NAOFISCAL);
    // Each showing starts with no lines, so nothing from an earlier search can be recorded by
    // mistake.
    Item().emptyDataSet();
}

void TFormTroca::FormKeyPress(QObject*, QChar&)
{
    // Enter stays in the field and Esc does not close this screen.
}

// The customer is optional: an empty code passes and leaves the shown name as it is. Text that is
// not a number is looked up as code 0. An unknown code clears the name, so an old name never
// stands beside a new code.
bool TFormTroca::conferirCliente()
{
    const QString codigo = EditCliente->text().trimmed();
    if (codigo.isEmpty())
        return true;
    const auto nome = Troca().NomeCliente(inteiro(codigo));
    if (!nome) {
        NomeCliente->clear();
        aviso(QStringLiteral("Código do cliente não encontrado!"));
        EditCliente->setFocus();
        return false;
    }
    NomeCliente->setText(*nome);
    return true;
}

void TFormTroca::EditClienteKeyPress()
{
    if (EditCliente->text().trimmed().isEmpty())
        return;
    // The code stays selected after a hit, so typing the next one replaces it.
    if (conferirCliente())
        EditCliente->selectAll();
}

void TFormTroca::SpeedButton3Click()
{
    QString id, nome;
    // The fields change only when the search returns true; otherwise the earlier customer remains.
    if (loja_ && PesquisarClienteVenda(*loja_, id, nome, valores_)) {
        EditCliente->setText(id);
        NomeCliente->setText(nome);
    }
}

void TFormTroca::BtnPesquisarClick()
{
    // The receipt number wins when both are filled, and the order number is cleared so the screen
    // shows which one was used.
    if (!pCOO->text().trimmed().isEmpty() && !pNumero->text().trimmed().isEmpty())
        pNumero->clear();
    const QString numero = pCOO->text().trimmed();
    // A fiscal receipt needs its series as well: number 123 with an empty series stops here. In
    // non-fiscal mode the field is hidden, and an empty one is passed on as 0.
    if (!NAOFISCAL && !numero.isEmpty() && pECF->text().trimmed().isEmpty()) {
        aviso(QStringLiteral("Favor preencher o número de série ex: 1"));
        pECF->setFocus();
        return;
    }
    if (numero.isEmpty() && pNumero->text().trimmed().isEmpty()) {
        aviso(QStringLiteral("Favor preencher o Número do Pedido ou Número da NFC-e"));
        pCOO->setFocus();
        return;
    }
    // Checked before loading, so an unknown customer leaves the current lines untouched.
    if (!conferirCliente())
        return;
    TTrocaMercadoria& troca = Troca();
    // An empty result means the sale was loaded; any other text is the reason it was not and is
    // shown as it is.
    const QString falha = !numero.isEmpty() ? troca.CarregarPorCupom(inteiro(numero), inteiro(pECF->text()))
                                            : troca.CarregarPorPedido(inteiro(pNumero->text()));
    if (!falha.isEmpty())
        aviso(falha);
}

void TFormTroca::btnExportarClick()
{
    // ShowMess returns the position of the chosen button, so 0 is "SIM" and anything else cancels.
    if (TExec::ShowMess(QStringLiteral("Confirma a devolução dos itens?"), QStringLiteral("Pergunta"),
                        {QStringLiteral("SIM"), QStringLiteral("NÃO")}, TExec::MessPergunta) != 0)
        return;
    TTrocaMercadoria& troca = Troca();
    const double total = r2(troca.Total());
    if (total <= 0) {
        aviso(QStringLiteral("Valor não pode ser menor 0(zero)!"));
        return;
    }
    // The full total is offered as the answer and the operator may lower it. The same variable
    // carries the typed text back.
    QString resposta = kv::formatMoney(total);
    if (!TExec::InputQueryEspecial(QStringLiteral("Informe o valor a ser devolvido"),
                                   QStringLiteral("Valor a ser devolvido"), resposta))
        return;
    bool ok = false;
    // As in the grid, dots are dropped first: "1.234,50" becomes 1234.5. The check of ok must come
    // before valor is compared with anything.
    const double valor = r2(kv::strToFloatBr(QString(resposta).remove(u'.').trimmed(), &ok));
    if (!ok) {
        // The lines the operator set stay on the screen for another try.
        erro(QStringLiteral("Erro ao devolver venda: '%1' não é um valor válido.").arg(resposta));
        return;
    }
    if (valor > total) {
        aviso(QStringLiteral("Valor não pode ser maior que o vendido!"));
        return;
    }
    if (valor <= 0) {
        // A note of nothing would only give the customer a useless slip.
        aviso(QStringLiteral("Valor a ser devolvido deve ser maior que 0(zero)!"));
        return;
    }

    // Customer 0 stands for no customer given.
    const QString codigo = EditCliente->text().trimmed();
    const int cliente = codigo.isEmpty() ? 0 : inteiro(codigo);
    int idNota = 0;
    QStringList rel;
    // Gravar comes first because the slip carries the number of the note it returns. The header
    // callback is optional; without it the slip is built with an empty header.
    try {
        idNota = troca.Gravar(valor, cliente, FIDUsuario);
        QStringList cabecalho;
        if (Impressora.ImprimirCabecalho)
            Impressora.ImprimirCabecalho(cabecalho);
        rel = troca.Comprovante(cabecalho, idNota, cliente);
    } catch (const std::exception& e) {
        erro(QStringLiteral("Erro ao devolver venda: ") + QString::fromUtf8(e.what()));
        reject();
        return;
    }
    // The return is recorded from here on: a printing failure must not read
    // as a failed return, or the operator would take the goods back twice.
    try {
        // With no printer component set, printing is skipped without a message.
        if (Impressora.KvECF1)
            Impressora.Imprimir(rel);
    } catch (const std::exception& e) {
        erro(QStringLiteral("Devolução gravada na nota Nº %1, mas o comprovante não foi impresso: ").arg(idNota) +
             QString::fromUtf8(e.what()));
    }
    // Written even when printing failed or was skipped, so the slip text is still available on the
    // station. Lines are joined with CR LF.
    const QString arquivo = kv::stationPath(QStringLiteral("ImpressaoNaoFiscal.txt"));
    if (QString motivo; !kv::writeFileAtomic(arquivo, rel.join(QStringLiteral("\r\n")).toUtf8(), &motivo))
        erro(QStringLiteral("Devolução gravada na nota Nº %1, mas o arquivo %2 não foi gravado: %3")
                 .arg(idNota)
                 .arg(arquivo, motivo));
    // Accepts even after a printing or file error, since the note already exists.
    accept();
}

void TFormTroca::btnFecharClick() { reject(); }

void TFormTroca::SpeedButton1Click() { reject(); }

void TFormVenda::acTrocaExecute(QObject*)
{
    // The form has no parent, so the unique_ptr is what frees it after the modal run. The fields
    // are set before execModal because showing the form reads them.
    const std::unique_ptr<TFormTroca> f(new TFormTroca(servicos_.loja, servicos_.valores));
    f->NAOFISCAL = NAOFISCAL;
    f->FIDUsuario = FIDUsuario;
    f->Impressora = ImpressoraCaixa();
    kv::execModal(f.get());
}
