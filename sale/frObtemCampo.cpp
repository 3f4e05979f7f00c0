/*
 * Asks the operator for one value and holds the typing to a field type, a mask and length limits.
 * Key presses reach eventFilter before the edit; an accepted character is inserted, formatar
 * rewrites the whole text, and Resposta strips that decoration again for the length checks and for
 * the caller. Buttons and function keys end in done, which refuses to confirm an answer of the
 * wrong length. Type, mask and limits must be set before the dialog is shown, because showEvent
 * derives the starting text and the missing limits from them.
 */
#include "sale/frObtemCampo.h"

#include "core/uFuncoes.h"
#include "core/ValoresEstacao.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

TFormObtemCampo::TFormObtemCampo(QWidget* parent, const TValoresEstacao* cores) : QDialog(parent), cores_(cores)
{
    setObjectName(QStringLiteral("FormObtemCampo"));
    setWindowTitle(QStringLiteral("Entre com a Informação"));
    auto* lay = new QVBoxLayout(this);
    lblCaption_ = new QLabel(this);
    lblCaption_->setTextFormat(Qt::PlainText); // texts of the card libraries, never markup
    lblCaption_->setObjectName(QStringLiteral("lblTituloForm"));
    lay->addWidget(lblCaption_);
    pnlCentral_ = new QFrame(this);
    pnlCentral_->setObjectName(QStringLiteral("pnlCentral"));
    auto* lc = new QVBoxLayout(pnlCentral_);
    lTitulo = new QLabel(pnlCentral_);
    lTitulo->setTextFormat(Qt::PlainText);
    lTitulo->setObjectName(QStringLiteral("lTitulo"));
    lTitulo->setWordWrap(true);
    edtResposta = new QLineEdit(pnlCentral_);
    edtResposta->setObjectName(QStringLiteral("edtResposta"));
    // The filter sees keys before the edit does, so it can refuse a character instead of removing
    // it afterwards.
    edtResposta->installEventFilter(this);
    lc->addWidget(lTitulo);
    lc->addWidget(edtResposta);
    lay->addWidget(pnlCentral_);
    auto* botoes = new QHBoxLayout;
    auto* btOK = new QPushButton(QStringLiteral("F8 - Confirma"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btVoltar = new QPushButton(QStringLiteral("F7 - Voltar"), this);
    btVoltar->setObjectName(QStringLiteral("btVoltar"));
    auto* btCancelar = new QPushButton(QStringLiteral("F9 - Cancelar"), this);
    btCancelar->setObjectName(QStringLiteral("btCancelar"));
    for (auto* b : {btOK, btVoltar, btCancelar}) {
        // Otherwise Enter could click a button by itself; eventFilter decides what Enter does.
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    lay->addLayout(botoes);
    // The caller tells the ways out apart by the result: 1 confirmed, 2 cancelled, 4 back.
    connect(btOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btVoltar, &QPushButton::clicked, this, [this] { done(4); });
    connect(btCancelar, &QPushButton::clicked, this, [this] { done(2); });
    // Backspace is left to the edit itself, so this signal is what reformats the text after a
    // deletion.
    connect(edtResposta, &QLineEdit::textEdited, this, [this] { formatar(); });
}

QString TFormObtemCampo::Titulo() const { return lTitulo->text(); }

void TFormObtemCampo::setTitulo(const QString& t)
{
    lTitulo->setText(t);
    // Each line break makes the form one text line taller.
    const int linhas = int(t.count(QLatin1Char('\r')));
    // A title with two carriage returns asks for 120 pixels plus two line heights; a lone line
    // feed is not counted.
    setMinimumHeight(120 + linhas * QFontMetrics(font()).height());
}

void TFormObtemCampo::setMascara(const QString& m)
{
    mascara_ = m;
    // Both signs mark a position to be typed; keeping one of them lets the other methods test for
    // '*' alone.
    mascara_.replace(QLatin1Char('@'), QLatin1Char('*'));
}

void TFormObtemCampo::setOcultar(bool o)
{
    ocultar_ = o;
    edtResposta->setEchoMode(o ? QLineEdit::Password : QLineEdit::Normal);
}

void TFormObtemCampo::setResposta(const QString& r) { edtResposta->setText(r); }

// Drops every character that occurs as a literal in the mask, wherever it stands: with **.**-* the
// text 12.34-5 gives 12345. A literal therefore cannot be part of the answer itself.
QString TFormObtemCampo::semMascara(const QString& s) const
{
    QString fixos;
    for (QChar c : mascara_)
        if (c != QLatin1Char('*') && !fixos.contains(c))
            fixos += c;
    QString r;
    for (QChar c : s)
        if (!fixos.contains(c))
            r += c;
    return r;
}

QString TFormObtemCampo::Resposta() const
{
    const QString t = edtResposta->text();
    if (TipoCampo == tcoCurrency || TipoCampo == tcoDecimal) {
        QString d;
        for (QChar c : t)
            if (c.isDigit())
                d += c;
        // The digits are read as cents, so R$ 1.234,56 gives 1234.56, with a decimal point
        // whatever the locale. An empty text, or more digits than a qint64 holds, reads as 0 and
        // gives 0.00.
        const qint64 n = d.toLongLong();
        return QString::number(double(n) / 100.0, 'f', 2);
    }
    if (!mascara_.isEmpty())
        return semMascara(t);
    return t;
}

void TFormObtemCampo::formatar()
{
    if (formatando_)
        return;
    formatando_ = true;
    const QString t = edtResposta->text();
    if (TipoCampo == tcoCurrency || TipoCampo == tcoDecimal) {
        QString d;
        for (QChar c : t)
            if (c.isDigit())
                d += c;
        // Digits shift in from the right: 5 typed after R$ 0,00 leaves the digits 0005 and shows
        // R$ 0,05; a following 1 shows R$ 0,51.
        const double v = double(d.toLongLong()) / 100.0;
        const QLocale br(QLocale::Portuguese, QLocale::Brazil);
        QString s = br.toString(v, 'f', 2);
        if (TipoCampo == tcoDecimal)
            s.remove(QLatin1Char('.'));
        else
            s = QStringLiteral("R$ ") + s;
        edtResposta->setText(s);
        edtResposta->setCursorPosition(int(s.size()));
    } else if (!mascara_.isEmpty()) {
        const QString chars = semMascara(t);
        QString r;
        int k = 0;
        for (QChar m : mascara_) {
            // Stopping when the characters run out leaves no trailing literal: with **.** the text
            // 12 stays 12, and a further 3 makes it 12.3. A literal added at once would come back
            // after each Backspace.
            if (k >= chars.size())
                break;
            if (m == QLatin1Char('*'))
                r += chars.at(k++);
            else
                r += m;
        }
        edtResposta->setText(r);
        edtResposta->setCursorPosition(int(r.size()));
    }
    formatando_ = false;
}

// Upper-cases a to z in place for the two letter types, so the caller must insert c and not the
// key's own text. Other letters, such as ç, are accepted as typed.
bool TFormObtemCampo::aceitaCaractere(QChar& c) const
{
    switch (TipoCampo) {
    case tcoNumeric:
    case tcoCurrency:
    case tcoDecimal:
        return c.isDigit();
    case tcoAlfa:
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = c.toUpper();
        return c.isLetter();
    case tcoAlfaNum:
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = c.toUpper();
        return c.isDigit() || c.isLetter();
    case tcoString:
        return true;
    }
    return true;
}

void TFormObtemCampo::showEvent(QShowEvent* e)
{
    lblCaption_->setText(windowTitle());
    if (cores_ && !cores_->vCorBase.isEmpty())
        setStyleSheet(QStringLiteral("QDialog, QPushButton { background: %1; color: %2; }")
                          .arg(cores_->vCorBase, cores_->vCorTexto.isEmpty() ? QStringLiteral("black") : cores_->vCorTexto));
    TExec::ArredondaComponentes(pnlCentral_);
    // Amounts start from zero, replacing any text set earlier with setResposta. The cursor goes to
    // the end because new digits must enter there.
    if (TipoCampo == tcoCurrency || TipoCampo == tcoDecimal) {
        const QString s = TipoCampo == tcoCurrency ? QStringLiteral("R$ 0,00") : QStringLiteral("0,00");
        edtResposta->setText(s);
        edtResposta->setCursorPosition(int(s.size()));
        if (TamanhoMaximo > 0)
            ++TamanhoMaximo;
    } else if (!mascara_.isEmpty()) {
        // Limits left at 0 take the number of open positions, so **.**-* demands exactly 5
        // characters.
        const int n = int(mascara_.count(QLatin1Char('*')));
        if (TamanhoMaximo == 0)
            TamanhoMaximo = n;
        if (TamanhoMinimo == 0)
            TamanhoMinimo = n;
    }
    edtResposta->setFocus();
    QDialog::showEvent(e);
}

void TFormObtemCampo::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_F8: done(1); return;
    case Qt::Key_F9: done(2); return;
    case Qt::Key_F7:
        // Disabling the button turns off its key too.
        if (btVoltar->isEnabled())
            done(4);
        return;
    // Keeps QDialog from rejecting on Escape, which would return a code other than 1, 2 or 4.
    case Qt::Key_Escape: e->ignore(); return;
    default: QDialog::keyPressEvent(e);
    }
}

bool TFormObtemCampo::eventFilter(QObject* o, QEvent* e)
{
    if (o != edtResposta || e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
        keyPressEvent(k);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Too short an answer makes Enter do nothing, without a message; F8 goes on to done and
        // gets the warning.
        if (TamanhoMinimo > 0 && Resposta().size() < TamanhoMinimo)
            return true;
        done(1);
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return false;
    default: break;
    }
    const QString t = k->text();
    // Keys without printable text, such as the arrows, go on to the edit.
    if (t.isEmpty() || !t.at(0).isPrint())
        return false;
    QChar c = t.at(0);
    if (!aceitaCaractere(c))
        return true;
    // Measured on the bare answer before the new character goes in, so mask literals do not use up
    // the limit.
    if (TamanhoMaximo > 0 && Resposta().size() >= TamanhoMaximo)
        return true;
    edtResposta->insert(QString(c));
    formatar();
    return true;
}

// Only result 1 is checked; cancel and back close whatever was typed. A failed check returns
// without calling QDialog::done, which keeps the dialog open for a correction.
void TFormObtemCampo::done(int r)
{
    if (r == 1) {
        const QString resp = Resposta();
        QString erro;
        if (TamanhoMinimo > 0 && resp.size() < TamanhoMinimo)
            erro = QStringLiteral("O Tamanho Mínimo para este campo e: %1").arg(TamanhoMinimo);
        else if (TamanhoMaximo > 0 && resp.size() > TamanhoMaximo)
            erro = QStringLiteral("O Tamanho Maximo para este campo e: %1").arg(TamanhoMaximo);
        if (!erro.isEmpty()) {
            TExec::ShowMess(erro, QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso);
            edtResposta->setFocus();
            return;
        }
    }
    QDialog::done(r);
}
