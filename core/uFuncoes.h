#pragma once
// Shared helpers of every screen: the message box, receipt column padding,
// document punctuation, the configuration cipher and a few system probes.
#include <QString>
#include <QStringList>
#include <stdexcept>

class QWidget;
class QObject;
class QColor;

// Raised when a text that should hold a number (an enciphered value, a colour)
// does not.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TExec {
public:
    enum TipoMensagem { MessAviso = 0, MessAtencao = 1, MessPergunta = 2, MessConfirma = 3, MessError = 4 };

    // Index of the pressed button from 0, or 99 when the box closes without one.
    static int ShowMess(const QString& Mensagem, const QString& Titulo, const QStringList& Botoes,
                        TipoMensagem TipoMess);
    // Input box: true and Value set on "OK".
    static bool InputQueryEspecial(const QString& ACaption, const QString& APrompt, QString& Value,
                                   bool Desabilita = false, bool password = false);

    static QString AjustaEsquerda(const QString& value, int Space, QChar Caracter);
    static QString AjustaDireita(const QString& value, int Space, QChar Caracter);
    static QString RemoveCaractesresEspeciais(const QString& valor);
    static void ArredondaComponentes(QWidget* Control);
    static bool VerificaInternet(const QString& Host = {});
    static QString NomePC();
    static void TrimAppMemorySize();
    // Key filter of digit-only edits: anything but digits and backspace becomes 0.
    static void ApenasNumeros(QObject* Sender, QChar& Key);
    // Sets read-only and colour on the children of Formulario whose "Tag" property equals Tag.
    static void Controle(bool value, QWidget* Formulario, int Tag, const QColor& cor);

    // Reversible cipher of the enciphered configuration values: "C" enciphers,
    // "D" deciphers (raises EConvertError on a text that is not hex pairs).
    static QString Crypt(const QString& Action, const QString& Src);
    // The cipher key: 94 characters. Defaults to the key the station's files
    // were written with; a station may set another.
    static void SetCryptKey(const QString& key);
    static QString DefaultCryptKey();

    static QString TrocaValorString(const QString& sTexto, const QString& ValorAtual, const QString& ValorNovo);
    static QString RetiraAcento(const QString& sValor);
    static QString RetiraEspacoDuplicadoStr(const QString& sValor);
    static QString ValidaSituacao(const QString& sValor);
    static QString ValidaSituacaoAprovado(const QString& sValor);
    static bool Validacpf(const QString& num);
    static QString Formata_CNPJ_CPF(const QString& Texto);
    static QString RetornaZeros(int value);
};
