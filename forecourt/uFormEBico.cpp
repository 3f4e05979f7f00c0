/*
 * Asks for a nozzle number with a value and, in a manual sale, litres, and accepts only a nozzle
 * found in the station's table. Leaving the nozzle box or pressing Enter in it runs EditBicoExit,
 * which looks the number up and, in the price mode, fills in the current price. Enter then walks
 * through the boxes until there is enough to confirm, and Confirmar repeats the lookup, checks the
 * figures and stores the number for NrBico(). The flag validando_ is shared by both routes and
 * keeps a warning's own focus change from starting another check.
 */
#include "forecourt/uFormEBico.h"

#include "core/uFuncoes.h"
#include "core/PostoDados.h"
#include "forecourt/CadastroPosto.h"
#include "platform/BrNumbers.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlRecord>
#include <QVBoxLayout>

namespace {
// The price mode shows three decimals, as the pumps take them.
const QString kFormatoPreco = QStringLiteral("###,###,##0.000;-###,###,##0.000");

// A blank text counts as 0.
bool valido(const QLineEdit* e)
{
    const QString t = e->text().trimmed();
    bool ok = t.isEmpty();
    if (!ok)
        kv::strToFloatBr(t, &ok);
    return ok;
}

// The parse result is not reported here. Confirmar runs valido() on the same boxes before it
// relies on these figures.
double numero(const QLineEdit* e) { return kv::strToFloatBr(e->text().trimmed()); }

void avisoBico(const QString& texto)
{
    TExec::ShowMess(texto, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
}
} // namespace

TFormEBico::TFormEBico(TServicosPosto servicos, QWidget* parent)
    : QDialog(parent), s_(std::move(servicos))
{
    setObjectName(QStringLiteral("FormEBico"));
    setWindowTitle(QStringLiteral("Selecionar Bico"));

    auto* grade = new QGridLayout;
    grade->addWidget(new QLabel(QStringLiteral("Bico"), this), 0, 0);
    EditBico = new QLineEdit(this);
    EditBico->setObjectName(QStringLiteral("EditBico"));
    grade->addWidget(EditBico, 0, 1);
    LabelProduto = new QLabel(QStringLiteral("..."), this);
    LabelProduto->setObjectName(QStringLiteral("LabelProduto"));
    grade->addWidget(LabelProduto, 1, 0, 1, 2);
    grade->addWidget(new QLabel(QStringLiteral("Valor"), this), 2, 0);
    EditValor = new QLineEdit(this);
    EditValor->setObjectName(QStringLiteral("EditValor"));
    EditValor->setAlignment(Qt::AlignRight);
    grade->addWidget(EditValor, 2, 1);
    labellitros = new QLabel(QStringLiteral("Litros"), this);
    labellitros->setObjectName(QStringLiteral("labellitros"));
    grade->addWidget(labellitros, 3, 0);
    editLitros = new QLineEdit(this);
    editLitros->setObjectName(QStringLiteral("editLitros"));
    editLitros->setAlignment(Qt::AlignRight);
    grade->addWidget(editLitros, 3, 1);

    btnpadrao = new QPushButton(QStringLiteral("Confirmar"), this);
    btnpadrao->setObjectName(QStringLiteral("btnpadrao"));
    btnpadrao->setAutoDefault(false);
    btnCancelar = new QPushButton(QStringLiteral("Voltar"), this);
    btnCancelar->setObjectName(QStringLiteral("btnCancelar"));
    btnCancelar->setAutoDefault(false);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnpadrao);
    botoes->addWidget(btnCancelar);

    auto* v = new QVBoxLayout(this);
    v->addLayout(grade);
    v->addLayout(botoes);

    connect(btnpadrao, &QPushButton::clicked, this, &TFormEBico::btnpadraoClick);
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    for (QLineEdit* e : {EditBico, EditValor, editLitros})
        e->installEventFilter(this);
    // The mode sets the title and hides or shows the litres widgets, so it can run only after they
    // have been created.
    SetPreco(false);
}

void TFormEBico::SetPreco(bool preco)
{
    FPreco = preco;
    setWindowTitle(preco ? QStringLiteral("Troca Preço Bico") : QStringLiteral("Venda Manual Bico"));
    labellitros->setVisible(!preco);
    editLitros->setVisible(!preco);
}

// A negative figure comes out as 0, so it counts as not filled in.
double TFormEBico::Valor() const { return std::max(0.0, numero(EditValor)); }

// In the price mode this is 0 whatever text the hidden box still holds, so only the value decides
// in Confirmar.
double TFormEBico::Litros() const { return FPreco ? 0.0 : std::max(0.0, numero(editLitros)); }

QString TFormEBico::Localizar()
{
    bool ok = false;
    const int n = EditBico->text().trimmed().toInt(&ok);
    // Accepts whole numbers from 0 to 999 and pads them to the three digits compared with NRBICO:
    // "7" becomes "007", while "1000" and "7a" give an empty text.
    if (!ok || n < 0 || n > 999)
        return {};
    const QString nr = QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0'));
    if (!s_.ok())
        return {};
    // The nozzle table is read once; a nozzle registered since then is
    // found after one fresh read.
    for (int leitura = 0; leitura < 2; ++leitura) {
        // The first pass reuses the open table and the second always reads it again, so a number
        // that exists nowhere costs one more read before the empty answer.
        if (!bicos_.active() || leitura == 1)
            TCadastroPosto(*s_.loja).AbrirBicos(bicos_);
        const kv::DataSet& bicos = bicos_;
        for (int i = 0; i < bicos.recordCount(); ++i) {
            if (bicos.value(i, QStringLiteral("NRBICO")).toString().compare(nr, Qt::CaseInsensitive) == 0) {
                LabelProduto->setText(bicos.value(i, QStringLiteral("NOME")).toString());
                return nr;
            }
        }
    }
    return {};
}

void TFormEBico::SelecionarBico()
{
    EditBico->setFocus();
    EditBico->selectAll();
}

void TFormEBico::EditBicoExit()
{
    // An empty box is left without a warning, so the operator can move on or cancel. While
    // validando_ is set, the FocusOut caused by a message box returns here at once.
    if (validando_ || EditBico->text().trimmed().isEmpty())
        return;
    validando_ = true;
    LabelProduto->setText(QStringLiteral("..."));
    const QString nr = Localizar();
    if (nr.isEmpty()) {
        // The focus goes back before the message opens, with the text selected so that the next
        // digits replace the wrong number.
        SelecionarBico();
        avisoBico(QStringLiteral("Bico não encontrado."));
    } else if (FPreco) {
        EditValor->setText(kv::formatFloat(kFormatoPreco, s_.posto->GetPrecoBico(nr)));
    }
    validando_ = false;
}

bool TFormEBico::Confirmar()
{
    LabelProduto->setText(QStringLiteral("..."));
    const QString nr = Localizar();
    if (nr.isEmpty()) {
        avisoBico(QStringLiteral("Bico não encontrado."));
        SelecionarBico();
        return false;
    }
    if (!valido(EditValor) || (!FPreco && !valido(editLitros))) {
        avisoBico(QStringLiteral("Valor inválido."));
        EditValor->setFocus();
        return false;
    }
    // Either figure is enough: a manual sale of 0 in value and 20 litres passes, and so does 50 in
    // value with no litres.
    if (Valor() <= 0 && Litros() <= 0) {
        avisoBico(QStringLiteral("Favor informar o valor"));
        EditValor->setFocus();
        return false;
    }
    // The number is stored only when every check has passed, so a refused confirmation leaves
    // NrBico() as it was.
    nrBico_ = nr;
    accept();
    return true;
}

void TFormEBico::btnpadraoClick()
{
    btnpadrao->setEnabled(false);
    validando_ = true; // the messages below take the focus away from EditBico
    Confirmar();
    validando_ = false;
    btnpadrao->setEnabled(true);
}

bool TFormEBico::eventFilter(QObject* o, QEvent* e)
{
    // The event is not consumed: it goes on to the base filter below, and the box still handles
    // its own loss of focus.
    if (o == EditBico && e->type() == QEvent::FocusOut)
        EditBicoExit();
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    const int k = static_cast<QKeyEvent*>(e)->key();
    if (k != Qt::Key_Return && k != Qt::Key_Enter)
        return QDialog::eventFilter(o, e);
    const bool temBico = !EditBico->text().trimmed().isEmpty();
    if (o == EditBico) {
        EditBicoExit();
        EditValor->setFocus();
        EditValor->selectAll();
    } else if (o == EditValor) {
        // Enter confirms as soon as a positive value and a nozzle number are there, which skips
        // the litres box. Without a value the focus moves on instead.
        if (Valor() > 0 && temBico)
            btnpadraoClick();
        else if (FPreco)
            EditBico->setFocus(); // the litres box is hidden in the price mode
        else
            editLitros->setFocus();
    } else if (o == editLitros) {
        if (Litros() > 0 && temBico)
            btnpadraoClick();
        else
            EditBico->setFocus();
    }
    // Enter is consumed here, so the dialog does not act on the same key a second time.
    return true;
}

void TFormEBico::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}
