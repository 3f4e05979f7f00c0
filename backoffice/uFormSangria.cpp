/*
 * Takes one withdrawal amount per payment form, records each positive amount at the till and
 * prints its receipt twice. The constructor fills an in-memory dataset with one blank row per
 * form, and the grid edits its VALOR column. A click on Confirmar runs confirmar, which first
 * checks all the rows for negative amounts and then takes them in order: wait for the printer,
 * record, print. Rows already recorded are kept in gravados_ by row number, so a confirmation cut
 * short can be repeated while the dialog stays open. The dialog is accepted once the last row has
 * been handled.
 */
#include "backoffice/uFormSangria.h"

#include "core/uFuncoes.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/DataSet.h"
#include "platform/DataSetModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableView>

namespace {

// The amount cell takes only what an amount is typed with (digits, the
// thousands dots and one decimal comma): a letter would be read as 0 and the
// payment form skipped without a word.
class TDelegateValorSangria : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base class chooses the editor. The validator is added just when that editor is a line
    // edit, which owns it, so both go away together when the edit ends.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // Takes "1.234,56", "50" and an empty cell; refuses "12,3,4" and "-5", as a second
            // comma or a minus sign has no place in the pattern.
            static const QRegularExpression valorSangria(QStringLiteral("[0-9.]*(,[0-9]*)?"));
            e->setValidator(new QRegularExpressionValidator(valorSangria, e));
        }
        return w;
    }
};

} // namespace

// The position in this list is also the dataset row and the key in gravados_, so the rows must
// stay in this order while the dialog is open.
const QStringList& TFormSangria::Formas()
{
    static const QStringList f{QStringLiteral("DINHEIRO"), QStringLiteral("CHEQUE"),
                               QStringLiteral("DESPESAS"), QStringLiteral("VALE"),
                               QStringLiteral("CTF"),      QStringLiteral("MOEDAS"),
                               QStringLiteral("TRANSFERENCIA / PIX"), QStringLiteral("NOTAS PAGAS"),
                               QStringLiteral("RECARGA CELULAR")};
    return f;
}

// The till is held by reference and must outlive the form; the printer callbacks are held as a
// copy. The text of LabelVendedor is left blank here and is printed on the receipts as it stands
// at confirmation.
TFormSangria::TFormSangria(TCaixaVenda& caixa, const TImpressoraCaixa& impressora, int usuario, QWidget* parent)
    : TFormPadrao(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , caixa_(caixa)
    , impressora_(impressora)
    , usuario_(usuario)
{
    setObjectName(QStringLiteral("FormSangria"));
    setWindowTitle(QStringLiteral("Sangria"));
    setFixedSize(360, 314);
    CriarBarraTitulo(LabelTitulo, btnFecharTela, 360);
    btnFecharTela->setToolTip(QStringLiteral("Fechar"));
    LabelTitulo->setText(windowTitle());

    LabelVendedor = new QLabel(this);
    LabelVendedor->setObjectName(QStringLiteral("LabelVendedor"));
    LabelVendedor->setGeometry(8, 34, 344, 20);

    valores_ = new kv::DataSet(QStringLiteral("cdsSangria"), this);
    valores_->createDataSet({kv::FieldDef(QStringLiteral("DESCRICAO")), kv::FieldDef(QStringLiteral("VALOR"))});
    valores_->fieldByName(QStringLiteral("DESCRICAO")).displayLabel = QStringLiteral("DESCRIÇÃO");
    for (const QString& forma : Formas())
        valores_->appendRecord({forma, QString()});
    valores_->first();
    auto* modelo = new kv::DataSetModel(valores_, {}, this);
    modelo->setEditable(QStringLiteral("VALOR"));
    // The amount on record can no longer be changed in this opening.
    modelo->setEditableRows([this](int linha) { return !gravados_.contains(linha); });
    Lista = new QTableView(this);
    Lista->setObjectName(QStringLiteral("Lista"));
    Lista->setGeometry(8, 58, 344, 210);
    Lista->setModel(modelo);
    Lista->verticalHeader()->hide();
    Lista->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 1 is VALOR, the second field of the dataset. The view does not own a column delegate,
    // so the parent given here is what frees it.
    Lista->setItemDelegateForColumn(1, new TDelegateValorSangria(Lista));

    btnOK = new QPushButton(QStringLiteral("Confirmar"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(8, 276, 170, 30);
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setGeometry(182, 276, 170, 30);
    connect(btnOK, &QPushButton::clicked, this, &TFormSangria::btnOKClick);
    connect(btnCancelar, &QPushButton::clicked, this, &TFormSangria::btnCancelarClick);
    connect(btnFecharTela, &QPushButton::clicked, this, &TFormSangria::btnFecharTelaClick);
}

TFormSangria::~TFormSangria() = default;

void TFormSangria::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
}

void TFormSangria::btnCancelarClick() { reject(); }

void TFormSangria::btnFecharTelaClick() { reject(); }

// Polls until the printer reports ready; without a status callback it counts as not ready. The
// caller's falhas runs on from one payment form to the next, so the limit covers the whole
// confirmation: 30 failed polls are allowed, and the 31st, after about 6.2 s of waiting in all,
// shows the message and returns false.
bool TFormSangria::aguardarImpressora(int& falhas)
{
    while (!impressora_.StatusImpressora || !impressora_.StatusImpressora()) {
        kv::clock().sleep(200);
        if (++falhas > kMaxFalhasImpressora) {
            TExec::ShowMess(QStringLiteral("Tempo excedido!"), QStringLiteral("Aviso"), {QStringLiteral("OK")},
                            TExec::MessAviso);
            return false;
        }
    }
    return true;
}

void TFormSangria::btnOKClick()
{
    // Off while the amounts are recorded and printed, so a second click can't start another
    // confirmation. Exceptions are shown below instead of leaving the slot, and the button comes
    // back on.
    btnOK->setEnabled(false);
    try {
        confirmar();
    } catch (const std::exception& e) {
        TExec::ShowMess(QString::fromUtf8(e.what()), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    }
    btnOK->setEnabled(true);
}

void TFormSangria::confirmar()
{
    const auto valor = [this](int linha) {
        return kv::strToFloatBrDef(valores_->value(linha, QStringLiteral("VALOR")).toString(), 0);
    };
    // A negative amount would add money to the till through a withdrawal:
    // refused before anything is recorded.
    for (int i = 0; i < valores_->recordCount(); ++i) {
        // Recorded rows are passed over here. The whole list is checked before the second loop, so
        // a negative amount in the last row also keeps the earlier rows from being recorded.
        if (!gravados_.contains(i) && valor(i) < 0) {
            TExec::ShowMess(QStringLiteral("Valor negativo não é permitido na sangria: ") + Formas().at(i),
                            QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
            return;
        }
    }
    int falhas = 0;
    for (int i = 0; i < valores_->recordCount(); ++i) {
        const bool gravado = gravados_.contains(i);
        // A recorded row takes the amount from its record and not from the grid, so a reprint
        // shows what was recorded.
        const double v = gravado ? gravados_.value(i).VALOR : valor(i);
        if (v <= 0)
            continue;
        if (!aguardarImpressora(falhas))
            return;
        // Recorded before printing, so a failure in print leaves the row marked. With row 0 done
        // and a time-out on row 1, the next confirmation prints row 0 again from gravados_ and
        // records just row 1. If GravarSangria throws, nothing is inserted and the row stays open
        // for editing.
        if (!gravado) {
            gravados_.insert(i, caixa_.GravarSangria(usuario_, Formas().at(i), v, vVendedor));
        }
        const TMovimentoCaixa& m = gravados_[i];
        QStringList cabecalho;
        if (impressora_.ImprimirCabecalho)
            impressora_.ImprimirCabecalho(cabecalho);
        impressora_.Imprimir(TCaixaVenda::ComprovanteSangria(cabecalho, m, LabelVendedor->text(), 1));
        kv::clock().sleep(200);
        impressora_.Imprimir(TCaixaVenda::ComprovanteSangria(cabecalho, m, LabelVendedor->text(), 2));
        kv::clock().sleep(200);
    }
    accept();
}
