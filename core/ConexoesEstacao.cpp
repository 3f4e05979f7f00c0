/*
 * Opens the station's server, store and audit connections from the ini files, and reports what
 * stops a step as an EFalhaInicio whose text the operator can read. Enciphered values pass through
 * Decifrar before they reach the connection settings, and embedded database files are checked on
 * disk before they are opened. ConectarBanco leaves the settings it opened with in loja_, and
 * ConectarAuditoria starts from a copy of them, so the store has to be connected before the audit
 * database. ConectarServidor depends on neither.
 */
#include "core/ConexoesEstacao.h"

#include "core/ErroOperador.h"
#include "core/VigiaLoja.h"
#include "core/uFuncoes.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

EFalhaInicio::EFalhaInicio(const QString& causa)
    : std::runtime_error(causa.toStdString())
{
}

// The text went into runtime_error as UTF-8 through toStdString, so it has to be read back as
// UTF-8 or the accents are lost.
QString EFalhaInicio::causa() const { return QString::fromUtf8(what()); }

namespace {

const QString kDados = QStringLiteral("DADOS");

// Text a right key gives back: no control characters.
bool legivel(const QString& s)
{
    for (const QChar c : s) {
        // Accepts Latin-1 without its two control ranges: ç (0xE7) passes, while 0x85 and anything
        // above 0xFF, such as € (0x20AC), fail the whole text. Empty text passes, so an empty
        // value is not mistaken for a wrong key.
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u > 0xFF)
            return false;
    }
    return true;
}

QString lerCifrado(const kv::IniFile& ini, const QString& arquivo, const QString& secao, const QString& chave)
{
    return TConexoesEstacao::Decifrar(arquivo, secao, chave, ini.readString(secao, chave));
}

// An embedded database file that the start-up may open: there, readable,
// writable (with its folder, where SQLite keeps its journal).
void verificarArquivoBanco(const QString& arquivo, const QString& qual)
{
    const QFileInfo fi(arquivo);
    // SQLite by default creates a missing file when it opens one, so absence has to be caught
    // here, before abrirBanco runs.
    if (!fi.exists())
        throw EFalhaInicio(QStringLiteral("Arquivo %1 não encontrado: %2\n"
                                          "O banco é criado somente na preparação da estação (kv-station init).")
                               .arg(qual, fi.absoluteFilePath()));
    if (!fi.isFile())
        throw EFalhaInicio(QStringLiteral("O caminho %1 não é um arquivo: %2").arg(qual, fi.absoluteFilePath()));
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw EFalhaInicio(QStringLiteral("Sem permissão para ler o arquivo %1: %2").arg(qual, fi.absoluteFilePath()));
    f.close();
    if (!fi.isWritable() || !QFileInfo(fi.absolutePath()).isWritable())
        throw EFalhaInicio(QStringLiteral("O arquivo %1 está somente para leitura: %2").arg(qual, fi.absoluteFilePath()));
}

// Opens and reads the file's header, so a damaged or foreign file is told
// apart from a missing table later on.
void abrirBanco(kv::db::Connection& c, const kv::db::ConnectionSettings& s, const QString& nome, const QString& qual)
{
    try {
        c.open(s, nome);
        // SQLite does not read the file until the first statement, so this query on its own
        // catalogue makes a bad header fail here.
        if (s.engine == kv::db::Engine::SQLite)
            c.scalar(QStringLiteral("select count(*) from sqlite_master"));
    } catch (const kv::db::DbError& e) {
        c.close();
        const QString tecnico = QString::fromUtf8(e.what());
        static const QRegularExpression danificado(QStringLiteral("not a database|malformed|encrypted"),
                                                   QRegularExpression::CaseInsensitiveOption);
        // Only SQLite texts that match get the damaged-file message with the path; other database
        // errors go through textoErroOperador, which picks its own wording.
        if (s.engine == kv::db::Engine::SQLite && danificado.match(tecnico).hasMatch())
            throw EFalhaInicio(QStringLiteral("O arquivo %1 está danificado ou não é um banco de dados: %2\nDetalhe: %3")
                                   .arg(qual, QFileInfo(s.database).absoluteFilePath(), tecnico));
        throw EFalhaInicio(kv::textoErroOperador(tecnico));
    }
}

} // namespace

// Vigia gets the addresses of Conexao and ConnAuditoria. The class declares both before Vigia, so
// they are built first and destroyed after it; changing that order would leave it holding pointers
// to dead connections.
TConexoesEstacao::TConexoesEstacao()
    : Vigia(std::make_unique<TVigiaLoja>(std::vector<kv::db::Connection*>{&Conexao, &ConnAuditoria}))
{
    RESTDataBase.poolerName = QStringLiteral("TDmPrincipal.RESTDWPoolerDB1");
    RESTDataBase.connectTimeoutMs = 3000;
    RESTDataBase.requestTimeoutMs = 10000;
}

// Defined here, where TVigiaLoja is a complete type, because unique_ptr needs that to delete it;
// the header only forward-declares the class.
TConexoesEstacao::~TConexoesEstacao() = default;

QString TConexoesEstacao::Decifrar(const QString& arquivo, const QString& secao, const QString& chave, const QString& valor)
{
    const QString nome = QFileInfo(arquivo).fileName();
    QString texto;
    try {
        texto = TExec::Crypt(QStringLiteral("D"), valor);
    } catch (const EConvertError&) {
        throw EFalhaInicio(QStringLiteral("O valor [%1] %2 de %3 não está cifrado (arquivo danificado ou editado à mão): %4")
                               .arg(secao, chave, nome, arquivo));
    }
    // A wrong key can decipher without a conversion error and still give garbage, so the
    // characters are the second test.
    if (!legivel(texto))
        throw EFalhaInicio(QStringLiteral("A chave de cifra não confere com a do arquivo %1 (valor [%2] %3): %4")
                               .arg(nome, secao, chave, arquivo));
    return texto;
}

void TConexoesEstacao::VerificarArquivo(const QString& arquivo)
{
    const QFileInfo fi(arquivo);
    if (!fi.exists())
        throw EFalhaInicio(QStringLiteral("Arquivo não encontrado: %1").arg(fi.absoluteFilePath()));
    QFile f(arquivo);
    if (!fi.isFile() || !f.open(QIODevice::ReadOnly))
        throw EFalhaInicio(QStringLiteral("Sem permissão para ler o arquivo: %1").arg(fi.absoluteFilePath()));
}

void TConexoesEstacao::ConectarServidor(const QString& configGeral)
{
    VerificarArquivo(configGeral);
    const kv::IniFile ini(configGeral);
    RESTDataBase.host = lerCifrado(ini, configGeral, kDados, QStringLiteral("SERVIDOR"));
    bool ok = false;
    const QString porta = lerCifrado(ini, configGeral, kDados, QStringLiteral("PORTA"));
    // toInt reports empty or non-numeric text through ok and returns 0, so ok is what tells a bad
    // PORTA from a real 0.
    RESTDataBase.port = porta.toInt(&ok);
    if (!ok)
        throw EFalhaInicio(QStringLiteral("A porta do servidor ([DADOS] PORTA de %1) não é um número")
                               .arg(QFileInfo(configGeral).fileName()));
    RESTDataBase.user = lerCifrado(ini, configGeral, kDados, QStringLiteral("API_U"));
    RESTDataBase.password = lerCifrado(ini, configGeral, kDados, QStringLiteral("API_S"));
    // An existing connection is kept: the new values are stored in RESTDataBase, but connect is
    // not called again.
    if (!RESTDataBase.isConnected() && !RESTDataBase.connect())
        throw EFalhaInicio(kv::textoErroOperador(RESTDataBase.lastError()));
}

void TConexoesEstacao::ConectarBanco(const QString& config)
{
    VerificarArquivo(config);
    const kv::IniFile ini(config);
    kv::db::ConnectionSettings c;
    // A file without MOTOR means SQLite. Case and outer spaces do not matter, so " sqlserver "
    // selects SqlServer, but an unknown name throws.
    const QString motor = ini.readString(kDados, QStringLiteral("MOTOR"), QStringLiteral("SQLITE")).trimmed().toUpper();
    if (motor == QLatin1String("POSTGRESQL"))
        c.engine = kv::db::Engine::PostgreSQL;
    else if (motor == QLatin1String("SQLSERVER"))
        c.engine = kv::db::Engine::SqlServer;
    else if (motor == QLatin1String("SQLITE"))
        c.engine = kv::db::Engine::SQLite;
    else
        throw EFalhaInicio(QStringLiteral("Motor de banco desconhecido em %1 ([DADOS] MOTOR): %2").arg(config, motor));
    c.host = lerCifrado(ini, config, kDados, QStringLiteral("SERVIDOR"));
    c.user = lerCifrado(ini, config, kDados, QStringLiteral("USUARIO"));
    c.password = lerCifrado(ini, config, kDados, QStringLiteral("SENHA"));
    c.database = lerCifrado(ini, config, kDados, QStringLiteral("BANCO"));
    // Unlike the server's PORTA in ConectarServidor, this one is stored in plain text; 0 means
    // none was given.
    c.port = ini.readInteger(kDados, QStringLiteral("PORTA"), 0);
    c.odbcDriver = ini.readString(kDados, QStringLiteral("DRIVERODBC"), QStringLiteral("FreeTDS"));
    if (c.database.isEmpty())
        throw EFalhaInicio(QStringLiteral("O banco de dados não está informado em %1 ([DADOS] BANCO)").arg(config));
    if (c.engine == kv::db::Engine::SQLite) {
        // Mapped before the check, so that the check, the open and the copy kept in loja_ use the
        // same path.
        c.database = kv::mapWindowsPath(c.database);
        verificarArquivoBanco(c.database, QStringLiteral("da loja"));
    }
    abrirBanco(Conexao, c, QStringLiteral("Conexao"), QStringLiteral("da loja"));
    // Reached only after the open succeeded; a failed ConectarBanco leaves the previous loja_
    // untouched.
    loja_ = c;
}

void TConexoesEstacao::ConectarAuditoria(const QString& config)
{
    const kv::IniFile ini(config);
    // Host, user, password and driver stay the store's; the database changes, and for SQL Server
    // possibly the port. Before ConectarBanco has run, this copies nothing but defaults.
    kv::db::ConnectionSettings adt = loja_;
    if (adt.engine == kv::db::Engine::SQLite) {
        const QString nome = ini.readString(kDados, QStringLiteral("BANCOAUDITORIA"), QStringLiteral("KorviAuditoria.db"));
        // A relative name is placed in the store file's folder, not the working directory: with
        // the store at /dados/loja.db, KorviAuditoria.db becomes /dados/KorviAuditoria.db.
        adt.database = QFileInfo(nome).isAbsolute() ? nome : QFileInfo(loja_.database).absoluteDir().filePath(nome);
        verificarArquivoBanco(adt.database, QStringLiteral("de auditoria"));
    } else {
        adt.database = ini.readString(kDados, QStringLiteral("BANCOAUDITORIA"), QStringLiteral("KORVI_ADT"));
        // 1433 is SQL Server's standard port, used when the store's settings leave it at 0;
        // PostgreSQL keeps the 0.
        if (adt.engine == kv::db::Engine::SqlServer && adt.port == 0)
            adt.port = 1433;
    }
    abrirBanco(ConnAuditoria, adt, QStringLiteral("ConnAuditoria"), QStringLiteral("de auditoria"));
}
