/*
 * Turns technical error text from drivers and libcurl into a sentence for the operator.
 * descricaoErro tries the rules in order, then lets through text that looks Portuguese already,
 * and otherwise falls back to a general sentence. textoErroOperador calls it and adds the original
 * text as a Detalhe line when that says something more. The rule list is built once and only read
 * afterwards.
 */
#include "core/ErroOperador.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>

namespace kv {

namespace {

struct Regra {
    QRegularExpression padrao;
    QString descricao;
};

// Known driver (SQLite, PostgreSQL, ODBC) and libcurl texts; the first match wins.
const QList<Regra>& regras()
{
    // Given rule by rule: the three rules for a lost store connection go without it and match
    // their text in exact case.
    static const auto ci = QRegularExpression::CaseInsensitiveOption;
    // Order matters because patterns overlap, so a specific rule has to stand above a general one.
    // "returned error: 401" stops at the refused-login rule and "returned error: 503" at the 5xx
    // rule, which leaves the rule for any status number with the rest, such as 400. In the same
    // way "Failed to connect: Connection timed out" is told as a timeout, since that rule stands
    // above the one for refused connections.
    static const QList<Regra> r{
        // A lost store server, as the connection reports it (driver text in the detail).
        {QRegularExpression(QStringLiteral("transação em curso foi interrompida")),
         QStringLiteral("A conexão com o banco de dados caiu durante a gravação; nada dela foi gravado")},
        {QRegularExpression(QStringLiteral("ainda não disse se ela foi gravada")),
         QStringLiteral("A conexão com o banco de dados caiu ao confirmar a gravação; ela será conferida quando o "
                        "banco voltar")},
        {QRegularExpression(QStringLiteral("sem conexão com o servidor do banco de dados")),
         QStringLiteral("O banco de dados da loja está inacessível; a estação continua tentando reconectar")},
        {QRegularExpression(QStringLiteral("readonly database|read-only|read only"), ci),
         QStringLiteral("A loja está somente para leitura (sem permissão de gravação)")},
        {QRegularExpression(QStringLiteral("file is not a database|disk image is malformed|file is encrypted"), ci),
         QStringLiteral("A loja está danificada ou não é um banco de dados")},
        {QRegularExpression(QStringLiteral("unable to open database|could not open file"), ci),
         QStringLiteral("Não foi possível abrir o arquivo da loja")},
        {QRegularExpression(QStringLiteral("database is locked|database table is locked|deadlock"), ci),
         QStringLiteral("A loja está ocupada por outra operação; tente novamente")},
        {QRegularExpression(QStringLiteral("disk is full|no space left|database or disk is full"), ci),
         QStringLiteral("Não há espaço em disco para gravar")},
        {QRegularExpression(QStringLiteral("database .* does not exist|cannot open database"), ci),
         QStringLiteral("A base de dados não existe no servidor")},
        {QRegularExpression(QStringLiteral("no such table|relation .* does not exist|invalid object name"), ci),
         QStringLiteral("Uma tabela esperada não existe na base de dados")},
        {QRegularExpression(QStringLiteral("no such column|column .* does not exist|invalid column name"), ci),
         QStringLiteral("Uma coluna esperada não existe na base de dados")},
        {QRegularExpression(QStringLiteral("unique constraint|duplicate key|violation of primary key"), ci),
         QStringLiteral("O registro já existe")},
        {QRegularExpression(QStringLiteral("password authentication failed|login failed|authentication failed|"
                                           "login denied|access denied|(returned error|respondeu):? 401"),
                            ci),
         QStringLiteral("Usuário ou senha recusados pelo servidor")},
        {QRegularExpression(QStringLiteral("resolve host|name or service not known|host not found|"
                                           "could not translate host"),
                            ci),
         QStringLiteral("Endereço do servidor não encontrado")},
        {QRegularExpression(QStringLiteral("(returned error|respondeu):? 404|404 not found"), ci),
         QStringLiteral("O arquivo ou endereço não foi encontrado no servidor")},
        {QRegularExpression(QStringLiteral("(returned error|respondeu):? 5\\d\\d"), ci),
         QStringLiteral("O servidor está com problemas e não atendeu o pedido")},
        {QRegularExpression(QStringLiteral("(returned error|respondeu):? \\d+"), ci),
         QStringLiteral("O servidor recusou o pedido")},
        {QRegularExpression(QStringLiteral("timed out|timeout|time-out"), ci),
         QStringLiteral("Tempo de espera esgotado: o servidor não respondeu")},
        {QRegularExpression(QStringLiteral("\\b(ssl|tls)\\b|certificate"), ci),
         QStringLiteral("Falha na conexão segura com o servidor (certificado ou TLS)")},
        {QRegularExpression(QStringLiteral("connection refused|couldn't connect|could not connect|failed to connect|"
                                           "connection reset|server closed the connection|network"),
                            ci),
         QStringLiteral("O servidor não respondeu (sem conexão)")},
    };
    return r;
}

// Words that show a text is already written for the operator.
bool emPortugues(const QString& t)
{
    // Only the start of a word is anchored, so inválid covers inválido and inválida. Unicode
    // properties make accented letters count as word characters; without them \b would see a new
    // word starting right after one.
    static const QRegularExpression pt(
        QStringLiteral("\\b(não|nao|erro|arquivo|servidor respondeu|usuário|senha|foi possível|inválid)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pt.match(t).hasMatch();
}

} // namespace

QString descricaoErro(const QString& tecnico)
{
    const QString t = tecnico.trimmed();
    // The rules come before the language test, so a Portuguese text that carries a status, such as
    // "Servidor respondeu 404", still gets the rule's sentence.
    for (const Regra& r : regras())
        if (r.padrao.match(t).hasMatch())
            return r.descricao;
    if (emPortugues(t))
        return t;
    // A caller that uses only this result loses the technical text; textoErroOperador keeps it.
    return t.isEmpty() ? QStringLiteral("Erro desconhecido") : QStringLiteral("Erro de comunicação ou do banco de dados");
}

QString textoErroOperador(const QString& tecnico)
{
    const QString d = descricaoErro(tecnico);
    const QString t = tecnico.trimmed();
    // Equality means descricaoErro handed the text itself back, so a detail line would repeat it.
    // That result is trimmed, so t has to be trimmed too or an outer space would defeat the test.
    if (t.isEmpty() || t == d)
        return d;
    // "database is locked" becomes the busy-store sentence, a line break and "Detalhe: database is
    // locked".
    return d + QStringLiteral("\nDetalhe: ") + t;
}

} // namespace kv
