/*
 * Gathers static helpers used across the program: message and input boxes, text padding and
 * clean-up, CPF and CNPJ handling, widget styling, a connection probe and a text cipher. The boxes
 * first look for an operator responder and open a window only when there is none. The cipher key
 * is the one piece of state shared here; a mutex guards it, and each run works on its own copy.
 * The text helpers return new strings and leave their input as it was.
 */
#include "core/uFuncoes.h"
#include "core/OperatorSeam.h"
#include "core/VigiaLoja.h"
#include "core/uFormInputquery.h"
#include "core/uFormMensagem.h"

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QRegion>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTextEdit>
#include <QUrl>
#include <QWidget>
#include <malloc.h>

namespace {

// The key the stations' existing configuration files were enciphered with.
const QString kChavePadrao = QStringLiteral(
    "K7Q2M9X4B8R1T6W3Z5N0P2L7V9C4H8J1D6F3G5S0A2Y7U9E4I8O1KORVI PDV3M6Q2X8B5R0T7W4Z1N9P6L3V8C5H2J7XZ");

// Guards g_chave, which SetCryptKey writes and chave() reads.
QMutex g_chaveMutex;
// Must stay below kChavePadrao: globals in one source file are initialised in the order they are
// written.
QString g_chave = kChavePadrao;

// Returns a copy made under the lock, so a cipher run keeps one key to its end even if SetCryptKey
// is called meanwhile.
QString chave()
{
    QMutexLocker l(&g_chaveMutex);
    return g_chave;
}

const QString kHex = QStringLiteral("0123456789ABCDEF");

// Writes the low 8 bits as two upper-case digits: 10 gives "0A".
QString hex2(int v)
{
    return QString(kHex.at((v >> 4) & 0xF)) + kHex.at(v & 0xF);
}

// Reads the two digits at pos or throws EConvertError. Near the end mid() returns fewer
// characters, and a lone digit would still convert, so the length is tested too.
int lerHex2(const QString& s, int pos)
{
    bool ok = false;
    const int v = s.mid(pos, 2).toInt(&ok, 16);
    if (!ok || s.mid(pos, 2).size() != 2)
        throw EConvertError(QStringLiteral("'%1' não é um valor hexadecimal válido").arg(s.mid(pos, 2)).toStdString());
    return v;
}

// Writes the starting offset as the first pair, then one pair per character, so 5 characters
// become 12 digits. Each result is the offset for the next character, which makes equal letters
// differ along the text.
QString cifrar(const QString& src, int off)
{
    const QString k = chave();
    const int L = int(k.size());
    QString out = hex2(off);
    int p = 0;
    for (const QChar c : src) {
        // p counts key positions from 1 to L and starts again at 1. SetCryptKey never stores an
        // empty key, so the position exists.
        p = p < L ? p + 1 : 1;
        // The offset is added modulo 255 before the key is mixed in: with character 65 and offset
        // 200 the sum is 265, which becomes 10.
        const int v = ((c.unicode() + off) % 255) ^ k.at(p - 1).unicode();
        out += hex2(v);
        off = v;
    }
    return out;
}

// Reverses cifrar with the same key: the first pair is the offset, and each enciphered pair then
// serves as the offset for the next. A single digit left at the end is ignored.
QString decifrar(const QString& src)
{
    const QString k = chave();
    const int L = int(k.size());
    int off = lerHex2(src, 0);
    int pos = 2;
    int p = 0;
    QString out;
    // Reads a pair before testing the length, so "AB" alone is an error too.
    do {
        const int e = lerHex2(src, pos);
        p = p < L ? p + 1 : 1;
        const int t = e ^ k.at(p - 1).unicode();
        // Undoes the sum modulo 255: 10 with offset 200 is not above the offset, so 10 + 255 - 200
        // gives back 65.
        out += QChar(char16_t(t <= off ? t + 255 - off : t - off));
        off = e;
        pos += 2;
    } while (pos + 1 < src.size());
    return out;
}

} // namespace

// Tries three ways in order: the store watcher may absorb the message, then the responder may
// answer it, and only then a modal box opens. An absorbed message returns 0 with nothing shown.
int TExec::ShowMess(const QString& Mensagem, const QString& Titulo, const QStringList& Botoes, TipoMensagem TipoMess)
{
    // While the store is away its one message stands for every failing step.
    if (TVigiaLoja* vigia = TVigiaLoja::Atual(); vigia && vigia->Absorver(Mensagem))
        return 0;
    if (auto* r = kv::operatorResponder())
        return r->answerMessage({Mensagem, Titulo, Botoes, int(TipoMess)});
    TFormMensagem box(QApplication::activeWindow());
    box.Preparar(Mensagem, Titulo, Botoes, TipoMess);
    box.exec();
    const int result = box.Tag();
    box.FadeOut->start();
    return result;
}

// Value is both the initial text and the result, and it is left unchanged when the operator
// cancels. Desabilita and password affect only the box, not the responder.
bool TExec::InputQueryEspecial(const QString& ACaption, const QString& APrompt, QString& Value, bool Desabilita,
                               bool password)
{
    if (auto* r = kv::operatorResponder()) {
        const auto answer = r->answerInput(ACaption, APrompt, Value);
        if (!answer)
            return false;
        Value = *answer;
        return true;
    }
    TFormInputQuery box(QApplication::activeWindow());
    box.setWindowTitle(ACaption);
    box.LabelTitulo->setText(APrompt);
    box.Edit1->setText(Value);
    box.Edit1->setEnabled(!Desabilita);
    if (password)
        box.Edit1->setEchoMode(QLineEdit::Password);
    if (box.exec() != QDialog::Accepted)
        return false;
    Value = box.Edit1->text();
    return true;
}

// Pads on the left, so "7" at width 3 with '0' gives "007". A longer text comes back whole, never
// cut.
QString TExec::AjustaEsquerda(const QString& value, int Space, QChar Caracter)
{
    if (value.size() >= Space)
        return value;
    return QString(Space - value.size(), Caracter) + value;
}

// Pads on the right under the same rule: "AB" at width 4 with a space gains two spaces.
QString TExec::AjustaDireita(const QString& value, int Space, QChar Caracter)
{
    if (value.size() >= Space)
        return value;
    return value + QString(Space - value.size(), Caracter);
}

// Removes the seven punctuation marks listed and nothing else, so spaces and letters stay.
QString TExec::RemoveCaractesresEspeciais(const QString& valor)
{
    QString r = valor;
    for (const QChar c : {u'(', u')', u',', u'.', u'/', u'\\', u'-'})
        r.remove(c);
    return r;
}

void TExec::ArredondaComponentes(QWidget* Control)
{
    if (!Control)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(Control->rect()), 10, 10);
    // The mask is made from the present size and does not follow a resize; call this again after
    // the widget changes size.
    Control->setMask(QRegion(path.toFillPolygon().toPolygon()));
    if (auto* e = qobject_cast<QLineEdit*>(Control))
        e->setTextMargins(5, 5, 5, 5);
    Control->update();
}

// Reports whether a TCP connection opens within 3 seconds, and blocks the caller until then. The
// argument is not used.
bool TExec::VerificaInternet(const QString&)
{
    static const char* const sites[] = {
        "www.google.com", "www.bing.com", "www.wikipedia.org", "www.debian.org", "www.mozilla.org",
        "www.cloudflare.com", "www.apache.org", "www.kernel.org", "www.gnu.org",
    };
    // One site is drawn at random per call, so the probes are spread over the list.
    QString host = QString::fromLatin1(sites[QRandomGenerator::global()->bounded(int(std::size(sites)))]);
    quint16 porta = 80;
    // An installation without a way out (the demo beside its stand-ins)
    // names the address that stands for the internet: "host:port".
    if (const QString sonda = qEnvironmentVariable("KORVIPDV_SONDA_INTERNET"); !sonda.isEmpty()) {
        // The last colon splits host from port, and the host may not be empty. A missing or
        // invalid port, such as 0 or 70000, counts as no connection; the sites are not tried
        // instead.
        const qsizetype dois = sonda.lastIndexOf(u':');
        bool ok = false;
        const uint p = dois > 0 ? sonda.mid(dois + 1).toUInt(&ok) : 0;
        if (!ok || p == 0 || p > 65535)
            return false;
        host = sonda.left(dois);
        porta = quint16(p);
    }
    QTcpSocket s;
    s.connectToHost(host, porta);
    const bool ok = s.waitForConnected(3000);
    // Drops the connection at once; the probe sends no data of its own.
    s.abort();
    return ok;
}

QString TExec::NomePC()
{
    // The Windows computer name holds at most 15 characters.
    return QSysInfo::machineHostName().left(15);
}

void TExec::TrimAppMemorySize()
{
    // Asks the C library to give free heap memory back to the system, keeping no extra room at the
    // top.
    malloc_trim(0);
}

void TExec::ApenasNumeros(QObject*, QChar& Key)
{
    // Character 8 is Backspace, which must pass for editing to work. Other keys that are not 0 to
    // 9 become 0, meaning no key.
    if (Key != QChar(8) && !(Key >= u'0' && Key <= u'9'))
        Key = QChar(0);
}

// Applies to widgets at any depth below Formulario whose "Tag" property equals Tag. Read-only is
// set on the three text editors, while the colour goes to every match.
void TExec::Controle(bool value, QWidget* Formulario, int Tag, const QColor& cor)
{
    if (!Formulario)
        return;
    for (QWidget* w : Formulario->findChildren<QWidget*>()) {
        const QVariant t = w->property("Tag");
        // A missing property would convert to 0 and match Tag 0, so it is ruled out first.
        if (!t.isValid() || t.toInt() != Tag)
            continue;
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setReadOnly(value);
        else if (auto* m = qobject_cast<QTextEdit*>(w))
            m->setReadOnly(value);
        else if (auto* pm = qobject_cast<QPlainTextEdit*>(w))
            pm->setReadOnly(value);
        QPalette pal = w->palette();
        // Base is the background of text fields and Window that of other widgets, so both are set.
        pal.setColor(QPalette::Base, cor);
        pal.setColor(QPalette::Window, cor);
        w->setPalette(pal);
    }
}

// "C" enciphers and "D" deciphers; another action, or an empty text, gives an empty result.
// Deciphering text that is not in hexadecimal pairs throws EConvertError.
QString TExec::Crypt(const QString& Action, const QString& Src)
{
    if (Src.isEmpty())
        return {};
    if (Action == QLatin1String("C"))
        return cifrar(Src, int(QRandomGenerator::global()->bounded(256)));
    if (Action == QLatin1String("D"))
        return decifrar(Src);
    return {};
}

// An empty key restores the default one. Text enciphered under one key must be read under the same
// key.
void TExec::SetCryptKey(const QString& key)
{
    QMutexLocker l(&g_chaveMutex);
    g_chave = key.isEmpty() ? kChavePadrao : key;
}

QString TExec::DefaultCryptKey() { return kChavePadrao; }

// Replaces one character by a text of any length, even an empty one: "1,5" with "," and "." gives
// "1.5". When ValorAtual is not exactly one character, the text comes back unchanged.
QString TExec::TrocaValorString(const QString& sTexto, const QString& ValorAtual, const QString& ValorNovo)
{
    QString r;
    for (const QChar c : sTexto)
        r += (ValorAtual.size() == 1 && c == ValorAtual.at(0)) ? ValorNovo : QString(c);
    return r;
}

QString TExec::RetiraAcento(const QString& sValor)
{
    static const QString com = QStringLiteral("áàéèíìóòúùãõüÁÀÉÈÍÌÓÒÚÙÃÕÜ");
    // Matches the line above position by position, so the two must keep the same length and order.
    // A letter missing from them, such as "ç", stays as it is.
    static const QString sem = QStringLiteral("aaeeiioouuaouAAEEIIOOUUAOU");
    QString r = sValor;
    for (QChar& c : r) {
        const auto i = com.indexOf(c);
        if (i >= 0)
            c = sem.at(i);
    }
    return r;
}

QString TExec::RetiraEspacoDuplicadoStr(const QString& sValor)
{
    QString r;
    for (int i = 0; i < sValor.size(); ++i) {
        // Skips a space that another space follows, so the last of a run remains: "a   b" becomes
        // "a b".
        if (sValor.at(i) == u' ' && i + 1 < sValor.size() && sValor.at(i + 1) == u' ')
            continue;
        r += sValor.at(i);
    }
    return r.trimmed();
}

// Codes are matched exactly, upper case included; an unknown one gives an empty text.
QString TExec::ValidaSituacao(const QString& s)
{
    if (s == QLatin1String("AF")) return QStringLiteral("Aprov. Final");
    if (s == QLatin1String("AM")) return QStringLiteral("Aprov. Média");
    if (s == QLatin1String("R")) return QStringLiteral("Reprovado");
    if (s == QLatin1String("DS")) return QStringLiteral("Dispensado");
    if (s == QLatin1String("RP")) return QStringLiteral("Reposição");
    if (s == QLatin1String("TR")) return QStringLiteral("Trabalho");
    return {};
}

// Knows fewer codes than ValidaSituacao, so "RP" and "TR" give an empty text here, and "AM" reads
// simply "Aprovado".
QString TExec::ValidaSituacaoAprovado(const QString& s)
{
    if (s == QLatin1String("AF")) return QStringLiteral("Aprov Final");
    if (s == QLatin1String("AM")) return QStringLiteral("Aprovado");
    if (s == QLatin1String("R")) return QStringLiteral("Reprovado");
    if (s == QLatin1String("DS")) return QStringLiteral("Dispensado");
    return {};
}

// Takes the bare 11 digits; a number with dots and a dash fails on its length.
bool TExec::Validacpf(const QString& num)
{
    if (num.size() != 11)
        return false;
    for (const QChar c : num)
        if (!c.isDigit())
            return false;
    // Computes a check digit from the first n digits, with weights falling from n + 1 to 2. For
    // 111444777 the sum is 162, the remainder by 11 is 8, and the digit is 3. Remainders 0 and 1
    // give 0, since 11 minus them would not fit one digit.
    auto digito = [&](int n) {
        int soma = 0;
        for (int i = 0; i < n; ++i)
            soma += num.at(i).digitValue() * (n + 1 - i);
        const int resto = soma % 11;
        return resto < 2 ? 0 : 11 - resto;
    };
    // The second check digit covers the first one as well, hence 9 and then 10 digits.
    return digito(9) == num.at(9).digitValue() && digito(10) == num.at(10).digitValue();
}

QString TExec::Formata_CNPJ_CPF(const QString& Texto)
{
    // Old punctuation goes first, so a text already formatted comes out the same. The length alone
    // then picks the format: 14 for CNPJ, 11 for CPF, as in "12345678901" to "123.456.789-01";
    // another length gives an empty text.
    const QString d = RemoveCaractesresEspeciais(Texto);
    if (d.size() == 14)
        return d.left(2) + u'.' + d.mid(2, 3) + u'.' + d.mid(5, 3) + u'/' + d.mid(8, 4) + u'-' + d.mid(12, 2);
    if (d.size() == 11)
        return d.left(3) + u'.' + d.mid(3, 3) + u'.' + d.mid(6, 3) + u'-' + d.mid(9, 2);
    return {};
}

QString TExec::RetornaZeros(int value)
{
    // 3 gives "000"; zero or a negative count gives an empty text.
    return value > 0 ? QString(value, u'0') : QString();
}
