/*
 * Asks for a history, an amount and an optional customer, and gives them back as one entry without
 * recording anything. The caller sets the caption and customer list, runs the dialog and, once it
 * is accepted, reads Entrada. Confirming goes through the same Entrada, so the amount checked is
 * parsed exactly as the one the caller receives.
 */
#include "backoffice/uFormDespesa.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFormDespesa::TFormDespesa(QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormDespesa"));
    setFixedSize(442, 310);
    // Has to come before the tooltip and DefinirTitulo, which dereference the label and button
    // pointers that start out null.
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 442);
    btnFecharTela->setToolTip(QStringLiteral("Fechar"));
    DefinirTitulo(QStringLiteral("Lançar Despesa"));

    LabelVendedor = new QLabel(this);
    LabelVendedor->setObjectName(QStringLiteral("LabelVendedor"));
    LabelVendedor->setGeometry(8, 36, 426, 20);
    const auto rotulo = [this](const QString& t, int y) {
        auto* l = new QLabel(t, this);
        l->setGeometry(8, y, 426, 18);
    };
    rotulo(QStringLiteral("Histórico"), 62);
    EditHistorico = new QLineEdit(this);
    EditHistorico->setObjectName(QStringLiteral("EditHistorico"));
    EditHistorico->setMaxLength(100);
    EditHistorico->setGeometry(8, 82, 426, 28);
    rotulo(QStringLiteral("Valor"), 116);
    EditValor = new QLineEdit(this);
    EditValor->setObjectName(QStringLiteral("EditValor"));
    EditValor->setGeometry(8, 136, 160, 28);
    rotulo(QStringLiteral("Cliente"), 170);
    cbCliente = new QComboBox(this);
    cbCliente->setObjectName(QStringLiteral("cbCliente"));
    cbCliente->setGeometry(8, 190, 426, 28);
    // The blank entry carries id 0, so the dialog works with no customer even if CarregarClientes
    // is never called.
    cbCliente->addItem(QString(), 0);

    btnConfirma = new QPushButton(QStringLiteral("Lançar"), this);
    btnConfirma->setObjectName(QStringLiteral("btnConfirma"));
    btnConfirma->setGeometry(8, 268, 211, 34);
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(223, 268, 211, 34);
    connect(btnConfirma, &QPushButton::clicked, this, &TFormDespesa::btnConfirmaClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormDespesa::btnCancelarClick);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormDespesa::btnFecharTelaClick);
}

TFormDespesa::~TFormDespesa() = default;

void TFormDespesa::DefinirTitulo(const QString& titulo)
{
    setWindowTitle(titulo);
    LabelTitulo->setText(titulo);
}

void TFormDespesa::CarregarClientes(const std::vector<std::pair<int, QString>>& clientes)
{
    // Clearing also drops the blank entry, so it is put back first and stays the default choice.
    // Calling this again replaces the list.
    cbCliente->clear();
    cbCliente->addItem(QString(), 0);
    for (const auto& [id, nome] : clientes)
        cbCliente->addItem(nome, id);
}

TEntradaDespesa TFormDespesa::Entrada() const
{
    // Built afresh from the widgets on each call. Text that is not a number gives Valor 0.
    TEntradaDespesa e;
    e.Historico = EditHistorico->text();
    e.Valor = kv::strToFloatBrDef(EditValor->text(), 0);
    e.Cliente = cbCliente->currentData().toInt();
    // The name is filled only for a real customer: picking id 7 gives Cliente 7 and its name,
    // while the blank entry gives 0 and an empty name.
    if (e.Cliente > 0)
        e.NomeCliente = cbCliente->currentText();
    return e;
}

void TFormDespesa::FormShow()
{
    TFormPadrao::FormShow();
    // Copies the window title again, so a caption set through setWindowTitle alone also reaches
    // the drawn title bar.
    LabelTitulo->setText(windowTitle());
}

void TFormDespesa::btnConfirmaClick()
{
    // The direction of a movement comes from its kind: a negative amount
    // would turn a supply into a withdrawal on the closing report.
    if (Entrada().Valor < 0) {
        TExec::ShowMess(QStringLiteral("O valor não pode ser negativo."), QStringLiteral("Aviso"),
                        {QStringLiteral("OK")}, TExec::MessAviso);
        EditValor->setFocus();
        // Returns without accepting, so the dialog stays open with the typed data. Zero, and
        // therefore a blank amount, passes this check.
        return;
    }
    accept();
}

void TFormDespesa::btnCancelarClick() { reject(); }

void TFormDespesa::btnFecharTelaClick() { reject(); }
