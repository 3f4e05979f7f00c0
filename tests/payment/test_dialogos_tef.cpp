// The TEF operator dialogs, answered through the operator seam.
#include "sale/frExibeMensagem.h"
#include "sale/frMenuTEF.h"
#include "sale/frObtemCampo.h"

#include "core/OperatorSeam.h"
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {

// sendEvent delivers the key before it returns, so a test can check the dialog on its next line
// without running an event loop.
void tecla(QWidget* w, int key, const QString& texto = {})
{
    QKeyEvent p(QEvent::KeyPress, key, Qt::NoModifier, texto);
    QApplication::sendEvent(w, &p);
}

// A digit gets its own key code, Key_0 plus its value. Another character goes as Key_A, and what
// it really is travels in the event's text.
void digita(QWidget* w, const QString& s)
{
    for (QChar c : s)
        tecla(w, c.isDigit() ? Qt::Key_0 + c.digitValue() : Qt::Key_A, QString(c));
}

template <class W> W* acha(QDialog* d, const char* nome)
{
    return d->findChild<W*>(QLatin1String(nome));
}

} // namespace

// A handler queued in op.modals plays the operator during execModal, and the value it returns
// becomes the result of execModal.
TEST(DialogosTEF, MenuWithNumberedOptionsPicksByDigit)
{
    kvtest::ScriptedOperator op;
    int escolhido = -1;
    op.modals.push_back([&](QDialog* d) {
        d->show();
        tecla(acha<QListWidget>(d, "lbOpcoes"), Qt::Key_2, QStringLiteral("2"));
        escolhido = static_cast<TFormMenuTEF*>(d)->ItemSelecionado();
        return d->result();
    });
    TFormMenuTEF m;
    m.Operacao = QStringLiteral("O");
    m.setWindowTitle(QStringLiteral("Operação via PayGoWeb"));
    m.setTitulo(QStringLiteral("Escolha"));
    m.setOpcoes({QStringLiteral("1 - Crédito"), QStringLiteral("2 - Débito"), QStringLiteral("3 - Voucher")});
    m.btVoltar->setEnabled(false);
    // The digit shortcut has to be switched on, here because the first option starts with "1 - ".
    // Key 2 then picks at once, with index 1 and result 1. The second menu leaves it off: the same
    // key keeps the menu open, and F7 ends it with 4.
    m.UsaTeclasDeAtalho = m.Opcoes().first().startsWith(QStringLiteral("1 - "));
    EXPECT_EQ(kv::execModal(&m), 1);
    EXPECT_EQ(escolhido, 1);
    EXPECT_EQ(op.modalNames.back(), QStringLiteral("FormMenuTEF"));

    // Options not numbered that way: a digit only moves the selection.
    TFormMenuTEF n;
    n.setOpcoes({QStringLiteral("A"), QStringLiteral("2 B")});
    op.modals.push_back([&](QDialog* d) {
        d->show();
        auto* l = acha<QListWidget>(d, "lbOpcoes");
        tecla(l, Qt::Key_2, QStringLiteral("2"));
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(l->currentRow(), 1);
        tecla(d, Qt::Key_F7);
        return d->result();
    });
    EXPECT_EQ(kv::execModal(&n), 4);
}

// In this mode the OK button is disabled and F9 runs OnCancelar without closing the window, so
// closing it is left to the code that showed it.
TEST(DialogosTEF, MessageWindowCancelSetsTheSaleFlag)
{
    TFormMenuTEF m;
    bool cancelado = false;
    m.Operacao = QStringLiteral("M");
    m.OnCancelar = [&] { cancelado = true; };
    m.MemoMen->setText(QStringLiteral("Insira o cartão"));
    m.show();
    EXPECT_FALSE(acha<QPushButton>(&m, "btOK")->isEnabled());
    EXPECT_TRUE(acha<QPushButton>(&m, "btCancelar")->isEnabled());
    tecla(&m, Qt::Key_F9);
    EXPECT_TRUE(cancelado);
    EXPECT_TRUE(m.isVisible());
}

// Currency and decimal entries take the last two digits as cents: "1234" is 12.34, and "12345678",
// cut to six digits, is 1234.56. The numeric kind drops letters; the alphabetic one drops digits
// and turns to capitals. A maximum of 0 sets no limit.
TEST(DialogosTEF, FieldPromptKindsMasksAndLimits)
{
    kvtest::ScriptedOperator op;
    struct Caso {
        TTipoCampo tipo;
        const char* mascara;
        int maximo;
        const char* digitado;
        const char* resposta;
    } casos[] = {
        {tcoCurrency, "", 6, "12345678", "1234.56"},
        {tcoDecimal, "", 0, "1234", "12.34"},
        {tcoString, "@@/@@", 0, "1226", "1226"},
        {tcoNumeric, "", 0, "1a2b", "12"},
        {tcoAlfa, "", 0, "ab1c", "ABC"},
    };
    for (const auto& c : casos) {
        TFormObtemCampo f;
        f.TipoCampo = c.tipo;
        f.setMascara(QString::fromUtf8(c.mascara));
        f.TamanhoMaximo = c.maximo;
        QString visto;
        op.modals.push_back([&](QDialog* d) {
            d->show();
            auto* e = acha<QLineEdit>(d, "edtResposta");
            digita(e, QString::fromUtf8(c.digitado));
            // Read before F8 because the shown text carries the formatting that Resposta leaves
            // out.
            visto = e->text();
            tecla(e, Qt::Key_F8);
            return d->result();
        });
        EXPECT_EQ(kv::execModal(&f), 1) << c.digitado;
        EXPECT_EQ(f.Resposta(), QString::fromUtf8(c.resposta)) << c.digitado;
        if (c.tipo == tcoCurrency) {
            EXPECT_EQ(visto, QStringLiteral("R$ 1.234,56"));
        }
        if (QString::fromUtf8(c.mascara) == QLatin1String("@@/@@")) {
            EXPECT_EQ(visto, QStringLiteral("12/26"));
            // The case wrote 0 to TamanhoMaximo after setting the mask, yet it reads 4 now: the
            // four @ positions of the mask decide both limits.
            EXPECT_EQ(f.TamanhoMinimo, 4);
            EXPECT_EQ(f.TamanhoMaximo, 4);
        }
    }
}

// Below the minimum, Return is ignored in silence and F8 explains the refusal, hence one message
// from two attempts. The typed "12" survives both, so "34" completes it.
TEST(DialogosTEF, FieldBelowMinimumStaysOpen)
{
    kvtest::ScriptedOperator op;
    TFormObtemCampo f;
    f.TamanhoMinimo = 4;
    op.modals.push_back([&](QDialog* d) {
        d->show();
        auto* e = acha<QLineEdit>(d, "edtResposta");
        digita(e, QStringLiteral("12"));
        tecla(e, Qt::Key_Return); // ignored below the minimum
        EXPECT_TRUE(d->isVisible());
        tecla(e, Qt::Key_F8);
        EXPECT_TRUE(d->isVisible());
        digita(e, QStringLiteral("34"));
        tecla(e, Qt::Key_F8);
        return d->result();
    });
    EXPECT_EQ(kv::execModal(&f), 1);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("O Tamanho Mínimo para este campo e: 4"));
    EXPECT_EQ(f.Resposta(), QStringLiteral("1234"));
}

// Time moves when relogio.advance is called. After 1000 of the 5000 ms the button shows 4 seconds
// left, and after 4000 more the dialog closes itself with the same result as OK. A click on the
// message stops the countdown: 10000 more do not close it, and the counter leaves the button.
TEST(DialogosTEF, MessageCountsDownAndAClickKeepsItOpen)
{
    kvtest::FakeClock relogio;
    kvtest::ScriptedOperator op;
    TFormExibeMensagem m;
    m.setMensagem(QStringLiteral("Retire o cartão"));
    m.TempoEspera = 5000;
    QString primeiro;
    op.modals.push_back([&](QDialog* d) {
        d->show();
        relogio.advance(1000);
        primeiro = acha<QPushButton>(d, "btOK")->text();
        relogio.advance(4000);
        return d->result();
    });
    EXPECT_EQ(kv::execModal(&m), 1);
    EXPECT_EQ(primeiro, QStringLiteral("OK (4)"));

    TFormExibeMensagem n;
    n.TempoEspera = 5000;
    op.modals.push_back([&](QDialog* d) {
        d->show();
        relogio.advance(1000);
        QMouseEvent clique(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(acha<QLabel>(d, "lMensagem"), &clique);
        relogio.advance(10000);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(acha<QPushButton>(d, "btOK")->text(), QStringLiteral("OK"));
        acha<QPushButton>(d, "btOK")->click();
        return d->result();
    });
    EXPECT_EQ(kv::execModal(&n), 1);
}

TEST(DialogosTEF, LibraryTextsShowAsWritten)
{
    // A text from the card library is never read as markup (no picture or
    // link of its own on the operator's screen).
    const QString texto = QStringLiteral("<img src=\"/etc/passwd\"><b>APROVADO</b>");
    TFormExibeMensagem m;
    m.setMensagem(texto);
    TFormMenuTEF menu;
    menu.setTitulo(texto);
    menu.setWindowTitle(texto);
    menu.MemoMen->setText(texto);
    TFormObtemCampo campo;
    campo.setTitulo(texto);
    campo.setWindowTitle(texto);
    const std::pair<QWidget*, const char*> rotulos[] = {
        {&m, "lMensagem"},    {&menu, "pnlTitulo"}, {&menu, "MemoMen"},
        {&campo, "lTitulo"},  {&m, "lblTituloForm"}, {&menu, "lblTituloForm"}, {&campo, "lblTituloForm"}};
    for (const auto& [tela, nome] : rotulos) {
        auto* l = tela->findChild<QLabel*>(QLatin1String(nome));
        ASSERT_NE(l, nullptr) << nome;
        // The format is checked because text() returns the same string in either format. A QLabel
        // starts in Qt::AutoText, which would render tags such as these.
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << tela->objectName().toStdString() << " " << nome;
    }
    EXPECT_EQ(m.findChild<QLabel*>(QStringLiteral("lMensagem"))->text(), texto);
}
