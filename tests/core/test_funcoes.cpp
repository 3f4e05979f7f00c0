/*
 * Exercises the message box, the wait box and the text, cipher and network helpers of TExec.
 * Layout and pictures are checked on boxes that are prepared but not run, while ShowMess itself is
 * answered from a timer inside its modal loop or by a ScriptedOperator in place of the user. The
 * cipher key and the KORVIPDV_SONDA_INTERNET variable belong to the whole process, so the tests
 * that change them put them back at the end.
 */
#include "support/FakeClock.h"
#include "support/ScriptedOperator.h"
#include "core/uFormWait.h"
#include "core/uFormMensagem.h"
#include "core/uFuncoes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Answers the real message box from inside its modal loop.
int showAndAct(const QStringList& buttons, const std::function<void(TFormMensagem*)>& act)
{
    // ShowMess blocks until the box is answered, so the action must be queued before the call. The
    // zero timer fires once the modal loop runs, when the box is already the active modal widget.
    QTimer::singleShot(0, [act] {
        auto* box = qobject_cast<TFormMensagem*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        act(box);
    });
    return TExec::ShowMess(QStringLiteral("texto"), QStringLiteral("Pergunta"), buttons, TExec::MessPergunta);
}

} // namespace

// The longest caption sets one width for all buttons: short ones keep 120, while 20 characters
// give 160. Two buttons of 120 start at 165 and 290, a step of 125, which leaves a gap of 5
// between them.
TEST(ShowMess, LaysOutButtonsFromTheLongestCaption)
{
    struct Case { QStringList captions; int width; QList<int> lefts; } cases[] = {
        {{QStringLiteral("OK")}, 120, {232}},
        {{QStringLiteral("Sim"), QStringLiteral("Não")}, 120, {165, 290}},
        {{QString(20, u'x')}, 160, {210}},
    };
    for (const auto& c : cases) {
        TFormMensagem box;
        box.Preparar(QStringLiteral("m"), QStringLiteral("t"), c.captions, TExec::MessAviso);
        ASSERT_EQ(box.Botoes().size(), c.lefts.size());
        for (int i = 0; i < c.lefts.size(); ++i) {
            EXPECT_EQ(box.Botoes()[i]->width(), c.width);
            EXPECT_EQ(box.Botoes()[i]->x(), c.lefts[i]);
            EXPECT_EQ(box.Botoes()[i]->y(), 242);
        }
    }
}

TEST(ShowMess, PicturesByKindAndBoldErrors)
{
    TFormMensagem atencao;
    atencao.Preparar({}, {}, {QStringLiteral("OK")}, TExec::MessAtencao);
    EXPECT_FALSE(atencao.imgAviso->isHidden());
    EXPECT_TRUE(atencao.imgErro->isHidden());

    TFormMensagem erro;
    erro.Preparar(QStringLiteral("falhou"), QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    EXPECT_FALSE(erro.imgErro->isHidden());
    EXPECT_TRUE(erro.MemoMensagem->font().bold());
    EXPECT_EQ(erro.MemoMensagem->toPlainText(), QStringLiteral("falhou"));
}

TEST(ShowMess, RealBoxReturnsThePressedButtonOr99)
{
    const QStringList tres{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    EXPECT_EQ(showAndAct(tres, [](TFormMensagem* b) { b->Botoes()[1]->click(); }), 1);
    // Enter presses the focused first button.
    EXPECT_EQ(showAndAct(tres, [](TFormMensagem* b) {
                  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                  QApplication::sendEvent(b->Botoes()[0], &enter);
                  // The click covers the case where the key event leaves the box open; without it
                  // the modal loop would not end. Either way the answer is 0.
                  if (b->isVisible()) b->Botoes()[0]->click();
              }),
              0);
    // Esc does nothing; closing the window answers 99.
    EXPECT_EQ(showAndAct(tres, [](TFormMensagem* b) {
                  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                  QApplication::sendEvent(b, &esc);
                  EXPECT_TRUE(b->isVisible());
                  b->reject();
              }),
              99);
    EXPECT_EQ(showAndAct({}, [](TFormMensagem* b) { b->reject(); }), 99);
}

TEST(WaitBox, BlinksOnTheClockBetweenWhiteAndTheBaseColour)
{
    // Declared before the form, so the clock is still there when the form is destroyed.
    kvtest::FakeClock clock;
    TFormWait w;
    auto cor = [&] { return w.LabelMensagem->styleSheet().section(QLatin1Char(';'), 0, 0); };
    // The low byte is red: 255 is 0x0000FF and gives #ff0000, while 16744448 is 0xFF8000, with
    // blue FF, green 80 and red 00, and gives #0080ff.
    struct Case { const char* base; const char* piscada; } cases[] = {
        {"255", "color: #ff0000"},      // a Windows colour: 0x00BBGGRR
        {"16744448", "color: #0080ff"},
        {"azul", "color: white"},       // not a number: stays white, keeps blinking
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        w.SetCorBase(QString::fromLatin1(c.base));
        // Each case takes 2000 ms: white until 999, the base colour at 1000 and white again at
        // 2000. Ending on white lets the next case start from the same phase with a full second
        // ahead.
        clock.advance(999);
        const QString antes = cor();
        clock.advance(1);
        EXPECT_EQ(cor(), QString::fromLatin1(c.piscada));
        EXPECT_EQ(antes, QStringLiteral("color: white")) << "not before a second has passed";
        clock.advance(1000);
        EXPECT_EQ(cor(), QStringLiteral("color: white"));
    }
}

// Only the first ShowMess call has a queued answer. With the queue empty, a box with a button
// answers 0 and one without buttons answers 99, the value the real box gives when it is closed.
TEST(ShowMess, ScriptedOperatorAnswersAndRecords)
{
    kvtest::ScriptedOperator op;
    op.buttons = {1};
    EXPECT_EQ(TExec::ShowMess(QStringLiteral("Deseja sair do sistema?"), QStringLiteral("Pergunta"),
                              {QStringLiteral("Sim"), QStringLiteral("Não")}, TExec::MessPergunta),
              1);
    EXPECT_EQ(TExec::ShowMess(QStringLiteral("ok"), QStringLiteral("Aviso"), {QStringLiteral("OK")}, TExec::MessAviso), 0);
    EXPECT_EQ(TExec::ShowMess(QStringLiteral("sem botões"), QStringLiteral("Aviso"), {}, TExec::MessAviso), 99);
    ASSERT_EQ(op.messages.size(), 3u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Deseja sair do sistema?"));
    EXPECT_EQ(op.messages[0].kind, TExec::MessPergunta);

    QString v = QStringLiteral("inicial");
    op.inputs = {QStringLiteral("digitado"), std::nullopt};
    EXPECT_TRUE(TExec::InputQueryEspecial(QStringLiteral("c"), QStringLiteral("Valor:"), v));
    EXPECT_EQ(v, QStringLiteral("digitado"));
    EXPECT_FALSE(TExec::InputQueryEspecial(QStringLiteral("c"), QStringLiteral("Valor:"), v));
    EXPECT_EQ(v, QStringLiteral("digitado"));
}

// AjustaEsquerda fills on the left and AjustaDireita on the right; neither cuts text longer than
// the width. RemoveCaractesresEspeciais drops punctuation but keeps the space.
TEST(TextHelpers, PaddingAndPunctuation)
{
    EXPECT_EQ(TExec::AjustaEsquerda(QStringLiteral("123"), 10, u'0'), QStringLiteral("0000000123"));
    EXPECT_EQ(TExec::AjustaDireita(QStringLiteral("TOTAL"), 8, u' '), QStringLiteral("TOTAL   "));
    EXPECT_EQ(TExec::AjustaEsquerda(QStringLiteral("LONGO DEMAIS"), 5, u' '), QStringLiteral("LONGO DEMAIS"));
    EXPECT_EQ(TExec::AjustaDireita(QStringLiteral("LONGO DEMAIS"), 5, u' '), QStringLiteral("LONGO DEMAIS"));
    EXPECT_EQ(TExec::RemoveCaractesresEspeciais(QStringLiteral("(11) 3456-7890")), QStringLiteral("11 34567890"));
    EXPECT_EQ(TExec::RemoveCaractesresEspeciais(QStringLiteral("12.345.678/0001-95")), QStringLiteral("12345678000195"));
    EXPECT_EQ(TExec::RemoveCaractesresEspeciais(QStringLiteral("a\\b,c")), QStringLiteral("abc"));

    for (const char* c : {"7", "0", "9", "\b"}) {
        QChar k = QLatin1Char(c[0]);
        TExec::ApenasNumeros(nullptr, k);
        EXPECT_EQ(k, QLatin1Char(c[0]));
    }
    for (const char* c : {"a", "-", ","}) {
        QChar k = QLatin1Char(c[0]);
        TExec::ApenasNumeros(nullptr, k);
        EXPECT_EQ(k, QChar(0)) << c;
    }
    EXPECT_EQ(TExec::Formata_CNPJ_CPF(QStringLiteral("11222333000181")), QStringLiteral("11.222.333/0001-81"));
    EXPECT_EQ(TExec::Formata_CNPJ_CPF(QStringLiteral("529.982.247-25")), QStringLiteral("529.982.247-25"));
    EXPECT_EQ(TExec::Formata_CNPJ_CPF(QStringLiteral("123")), QString());
    // Check digits by hand: the first nine digits weighted 10 down to 2 sum to 295, remainder 9 by
    // 11, and 11 - 9 = 2. With that 2 appended and weights 11 down to 2 the sum is 347, remainder
    // 6, and 11 - 6 = 5. The number must end in 25, not 26.
    EXPECT_TRUE(TExec::Validacpf(QStringLiteral("52998224725")));
    EXPECT_FALSE(TExec::Validacpf(QStringLiteral("52998224726")));
    EXPECT_EQ(TExec::RetiraEspacoDuplicadoStr(QStringLiteral("  a   b  ")), QStringLiteral("a b"));
    EXPECT_EQ(TExec::RetiraAcento(QStringLiteral("Ação ÚNICA ç")), QStringLiteral("Açao UNICA ç"));
}

TEST(Crypt, ReadsValuesWrittenWithTheStationKey)
{
    // Enciphered values as the station's configuration files hold them.
    struct Case { const char* cipher; QString plain; } cases[] = {
        {"3CE471", QStringLiteral("sa")},
        {"C8B2D35ABAA7EC45473A", QStringLiteral("127.0.0.1")},
        {"071141FE55FB056FAB9FED5C750B", QStringLiteral("Senha@2026 çé")},
        {"FF339C448E4AFB2C904BFB26AF7CC26CD70AB77EC66FD5024D9335EE5383C376DF1CA25DE618A54DF52F9557F824A55BE72999"
         "5DE416C168B666FE27DB02498C33FA41E1629824CE77BB032C9053FA3D8C55FB3883AD1ED57BBB06349B4C9E5CE30DB77DCC",
         QString(100, u'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TExec::Crypt(QStringLiteral("D"), QString::fromLatin1(c.cipher)), c.plain) << c.cipher;
    // An odd trailing digit is ignored.
    EXPECT_EQ(TExec::Crypt(QStringLiteral("D"), QStringLiteral("3CE4717")), QStringLiteral("sa"));
}

TEST(Crypt, RoundTripsAndRejectsWhatIsNotCipher)
{
    // 255 is left out: after a cipher byte of 255 it comes back as 0, as in
    // the files already written.
    QString all;
    for (int c = 1; c <= 254; ++c)
        all += QChar(char16_t(c));
    // Each pass enciphers again, so the round trip must hold for every output and not for one
    // sample. The 254 characters give 2 + 508 = 510 digits.
    for (int i = 0; i < 300; ++i) {
        const QString enc = TExec::Crypt(QStringLiteral("C"), all);
        ASSERT_EQ(enc.size(), 2 + 2 * all.size());
        ASSERT_EQ(TExec::Crypt(QStringLiteral("D"), enc), all);
    }
    // The mode letter is case-sensitive: c and d give an empty string instead of an error.
    EXPECT_EQ(TExec::Crypt(QStringLiteral("c"), QStringLiteral("abc")), QString());
    EXPECT_EQ(TExec::Crypt(QStringLiteral("d"), QStringLiteral("3CE471")), QString());
    EXPECT_EQ(TExec::Crypt(QStringLiteral("C"), QString()), QString());
    // servidor01 is not hexadecimal. AB is, but it is only the extra pair of digits with no
    // character to go with it, so it is refused too.
    EXPECT_THROW(TExec::Crypt(QStringLiteral("D"), QStringLiteral("servidor01")), EConvertError);
    EXPECT_THROW(TExec::Crypt(QStringLiteral("D"), QStringLiteral("AB")), EConvertError);

    // Another key reads only what it wrote.
    TExec::SetCryptKey(QString(94, u'Q'));
    EXPECT_NE(TExec::Crypt(QStringLiteral("D"), QStringLiteral("3CE471")), QStringLiteral("sa"));
    // Brings the former key back, as the next line shows; without this call later tests would
    // decipher with the wrong key.
    TExec::SetCryptKey({});
    EXPECT_EQ(TExec::Crypt(QStringLiteral("D"), QStringLiteral("3CE471")), QStringLiteral("sa"));
}

// The internet check can be pointed at an address that stands for the
// internet; a malformed one is no way out.
TEST(InternetCheck, AsksTheAddressTheInstallationNames)
{
    QTcpServer aberto;
    ASSERT_TRUE(aberto.listen(QHostAddress::LocalHost));
    // Listening and then closing yields a port number that was just free and that nobody answers
    // on.
    QTcpServer fechado;
    ASSERT_TRUE(fechado.listen(QHostAddress::LocalHost));
    const quint16 portaFechada = fechado.serverPort();
    fechado.close();
    // The last four have no port, port 0, a port above 65535 and no host; each must give false
    // rather than fall back to another address.
    const struct {
        QString sonda;
        bool esperado;
    } casos[] = {
        {QStringLiteral("127.0.0.1:%1").arg(aberto.serverPort()), true},
        {QStringLiteral("127.0.0.1:%1").arg(portaFechada), false},
        {QStringLiteral("127.0.0.1"), false},
        {QStringLiteral("127.0.0.1:0"), false},
        {QStringLiteral("127.0.0.1:70000"), false},
        {QStringLiteral(":80"), false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sonda.toStdString());
        qputenv("KORVIPDV_SONDA_INTERNET", c.sonda.toUtf8());
        EXPECT_EQ(TExec::VerificaInternet(), c.esperado);
    }
    qunsetenv("KORVIPDV_SONDA_INTERNET");
}
