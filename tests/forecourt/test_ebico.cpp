// The nozzle dialog in both modes: the nozzle looked up by its number, the
// value and litres it hands back, and the refusals that keep it open.
#include "PostoFixture.h"

#include "forecourt/AcoesPosto.h"
#include "forecourt/uFormEBico.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>

// Runs the nozzle dialog in two ways: through EscolherBicoVenda, where a handler queued in
// op.modals types, presses and returns the modal result, and as a TFormEBico built on the stack
// and fed key events directly. The first way checks the struct handed back and the last message
// against a table of inputs. The second reads the form's widgets and its NrBico, Valor and Litros.
// Each table starts its rows afresh except the one of the price mode, where a single form lives
// through all rows and their order matters.
class EBico : public PostoFixture {};

TEST_F(EBico, ManualSaleModeHandsBackNozzleValueAndLitres)
{
    // One typed input and its outcome. nrbico, v and l are compared only when ok is true. Either
    // figure alone is enough, but zero and negative count as none, so "0" with "-2" gets the same
    // message as two empty boxes, while "abc" gets its own.
    struct Caso {
        const char* bico;
        const char* valor;
        const char* litros;
        bool ok;
        const char* nrbico;
        double v, l;
        const char* mensagem; // the message shown, "" when none
    } casos[] = {
        {"1", "50,00", "", true, "001", 50, 0, ""},
        {"004", "", "12,5", true, "004", 0, 12.5, ""},
        {" 2 ", "1.234,56", "3", true, "002", 1234.56, 3, ""},
        {"9", "50", "", false, "", 0, 0, "Aviso: Bico não encontrado."},
        {"x1", "50", "", false, "", 0, 0, "Aviso: Bico não encontrado."},
        {"1", "", "", false, "", 0, 0, "Aviso: Favor informar o valor"},
        {"1", "0", "-2", false, "", 0, 0, "Aviso: Favor informar o valor"},
        {"1", "abc", "", false, "", 0, 0, "Aviso: Valor inválido."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.bico) + " / " + c.valor + " / " + c.litros);
        // An accepted row expects no message at all, so what the row before showed must be gone.
        op.messages.clear();
        QString titulo, produto;
        bool litrosVisiveis = false;
        // The dialog belongs to the function under test and cannot be reached once that returns,
        // so the handler copies out the title, the visibility and the product label while it is
        // still open.
        op.modals = {[&](QDialog* dlg) {
            titulo = dlg->windowTitle();
            litrosVisiveis = !widget<QLineEdit>(dlg, "editLitros")->isHidden();
            const int r = escolherBico(QString::fromLatin1(c.bico), QString::fromUtf8(c.valor), QString::fromLatin1(c.litros))(dlg);
            produto = widget<QLabel>(dlg, "LabelProduto")->text();
            return r;
        }};
        kv::posto::BicoEscolhido e;
        EXPECT_EQ(kv::posto::EscolherBicoVenda(nullptr, servicosPosto(), e), c.ok);
        EXPECT_EQ(titulo, QStringLiteral("Venda Manual Bico"));
        EXPECT_TRUE(litrosVisiveis);
        EXPECT_EQ(textos().isEmpty() ? QString() : textos().back(), QString::fromUtf8(c.mensagem));
        if (c.ok) {
            EXPECT_EQ(e.nrbico, QString::fromLatin1(c.nrbico));
            EXPECT_DOUBLE_EQ(e.valor, c.v);
            EXPECT_DOUBLE_EQ(e.litros, c.l);
            EXPECT_NE(produto, QStringLiteral("..."));
        } else if (QString::fromUtf8(c.mensagem).contains(QStringLiteral("Bico"))) {
            EXPECT_EQ(produto, QStringLiteral("..."));
        }
    }
    // Closed with "Voltar": nothing chosen.
    op.modals = {[](QDialog* dlg) {
        widget<QPushButton>(dlg, "btnCancelar")->click();
        return dlg->result();
    }};
    kv::posto::BicoEscolhido e;
    EXPECT_FALSE(kv::posto::EscolherBicoVenda(nullptr, servicosPosto(), e));
}

TEST_F(EBico, LeavingTheNozzleShowsItsNameAndInThePriceModeItsPrice)
{
    TFormEBico f(servicosPosto());
    f.SetPreco(true);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Troca Preço Bico"));
    EXPECT_TRUE(f.editLitros->isHidden());
    EXPECT_TRUE(f.labellitros->isHidden());
    EXPECT_EQ(f.LabelProduto->text(), QStringLiteral("..."));
    // The rows build on each other: the blank number expects "ETANOL 1" because "003" left it
    // there, and "77" then puts the label back to "...".
    struct Caso {
        const char* bico;
        const char* produto;
        const char* valor;
    } casos[] = {
        {"2", "GASOLINA 2", "6,090"},
        {"003", "ETANOL 1", "0,000"},
        {"", "ETANOL 1", "0,000"}, // a blank number leaves everything as it was
        {"77", "...", "0,000"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.bico);
        f.EditBico->setText(QString::fromLatin1(c.bico));
        f.EditBicoExit();
        EXPECT_EQ(f.LabelProduto->text(), QString::fromLatin1(c.produto));
        EXPECT_EQ(f.EditValor->text(), QString::fromLatin1(c.valor));
    }
    // One message for four rows: only "77" warns, so the blank number has to pass silently.
    EXPECT_EQ(textos(), QStringList{QStringLiteral("Aviso: Bico não encontrado.")});

    // Enter in the value box confirms once a value and a nozzle are there.
    f.EditBico->setText(QStringLiteral("1"));
    // EditBicoExit is not called for this nozzle, so confirming has to look up "1" itself to hand
    // back "001".
    f.EditValor->setText(QStringLiteral("5,5"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(f.EditValor, &enter);
    EXPECT_EQ(f.result(), int(QDialog::Accepted));
    EXPECT_EQ(f.NrBico(), QStringLiteral("001"));
    EXPECT_DOUBLE_EQ(f.Valor(), 5.5);
    EXPECT_DOUBLE_EQ(f.Litros(), 0);
}

TEST_F(EBico, EnterConfirmsOnlyWithAFigureAndEscCloses)
{
    struct Caso {
        const char* valor;
        const char* litros;
        const char* campo; // where Enter is pressed
        int resultado;
    } casos[] = {
        {"0", "", "EditValor", -1},       // no value: moves on, stays open
        {"0", "8", "editLitros", QDialog::Accepted},
        {"0", "0", "editLitros", -1},
        {"20", "", "EditValor", QDialog::Accepted},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campo + std::string(" ") + c.valor + "/" + c.litros);
        TFormEBico f(servicosPosto());
        // A new QDialog already has result 0, which equals Rejected. Starting from -1 tells a
        // dialog that stayed open from one that was closed.
        f.setResult(-1);
        f.EditBico->setText(QStringLiteral("4"));
        f.EditValor->setText(QString::fromLatin1(c.valor));
        f.editLitros->setText(QString::fromLatin1(c.litros));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(f.findChild<QLineEdit*>(QString::fromLatin1(c.campo)), &enter);
        EXPECT_EQ(f.result(), c.resultado);
        if (c.resultado == QDialog::Accepted) {
            EXPECT_EQ(f.NrBico(), QStringLiteral("004"));
        }
    }
    TFormEBico f(servicosPosto());
    f.setResult(-1);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&f, &esc);
    EXPECT_EQ(f.result(), int(QDialog::Rejected));
    // op.messages is not cleared in this test, so this covers the table rows as well as Esc.
    EXPECT_TRUE(op.messages.empty());
}
