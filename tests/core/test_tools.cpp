// The command-line tools of the station and of the demo's stand-ins, run as
// the user runs them.
#include "platform/IniFile.h"
#include "core/uFuncoes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// What one child process left behind. codigo keeps -1 when the process failed to start or ran out
// of time, so a test that expects 0 or 2 fails on it, with both texts empty.
struct Saida {
    int codigo = -1;
    QString out;
    QString err;
};

// Runs a tool to its end and blocks the test for up to 30 seconds. env replaces the whole
// environment of the child, so callers that want one variable more or less copy
// systemEnvironment() and change the copy. Good only for programs that end by themselves; a server
// needs a QProcess of its own.
Saida rodar(const QString& exe, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(exe, args);
    Saida s;
    // False on a timeout and also when the executable could not be started. Returning here
    // destroys the QProcess, which kills a child still running.
    if (!p.waitForFinished(30000))
        return s;
    s.codigo = p.exitCode();
    s.out = QString::fromUtf8(p.readAllStandardOutput());
    s.err = QString::fromUtf8(p.readAllStandardError());
    return s;
}

// Turns a value stored encrypted in an ini file back into plain text, so tests can compare it with
// what was given to init.
QString decifra(const QString& s) { return TExec::Crypt(QStringLiteral("D"), s); }

// The permission bits of a file or folder, as ls shows them.
unsigned modo(const QString& path)
{
    // The mask keeps the setuid, setgid and sticky bits beside the usual nine, so a comparison
    // with 0700 also fails when one of them is set. 0xFFFF lies outside the mask, so a path that
    // cannot be read never equals an expected mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0xFFFFu;
}

} // namespace

TEST(KvStation, HelpListsEveryOptionOfInit)
{
    for (const QString& arg : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const Saida s = rodar(QStringLiteral(KV_STATION_EXE), {arg});
        ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
        for (const char* o : {"crypt", "init", "--force", "--server-host", "--server-port", "--api-user", "--api-password",
                              "--engine", "--db-host", "--db-port", "--db-user", "--db-password", "--database",
                              "--update-host", "--update-port", "--update-user", "--update-password", "--update-plain",
                              "--atividade", "--admin-code"})
            EXPECT_TRUE(s.out.contains(QLatin1String(o))) << o;
    }
}

TEST(KvStation, InitRefusesUnknownEnginesAndBusinessKindsAndWritesNothing)
{
    // 0 and 6 are refused as business kinds while the next test has 5 accepted, which pins the
    // upper limit. The second case passes an empty argument after --engine, not a missing one. For
    // words that are no known value the message has to quote the word itself.
    const struct {
        QStringList args;
        const char* mensagem;
    } casos[] = {
        {{QStringLiteral("--engine"), QStringLiteral("oracle")}, "oracle"},
        {{QStringLiteral("--engine"), QString()}, "engine"},
        {{QStringLiteral("--atividade"), QStringLiteral("0")}, "business kind"},
        {{QStringLiteral("--atividade"), QStringLiteral("6")}, "business kind"},
        {{QStringLiteral("--atividade"), QStringLiteral("posto")}, "posto"},
    };
    for (const auto& c : casos) {
        QTemporaryDir dir;
        // A path that does not exist yet inside the temporary folder, so its absence afterwards
        // proves that init checked the arguments before creating anything.
        const QString pasta = dir.filePath(QStringLiteral("estacao"));
        const Saida s = rodar(QStringLiteral(KV_STATION_EXE), QStringList{QStringLiteral("init"), pasta} + c.args);
        EXPECT_EQ(s.codigo, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(s.err.contains(QLatin1String(c.mensagem))) << s.err.toStdString();
        EXPECT_FALSE(QDir(pasta).exists()) << c.args.join(' ').toStdString();
    }
}

TEST(KvStation, InitWritesKnownValuesAndTakesPasswordsFromTheEnvironment)
{
    QTemporaryDir dir;
    // Three different passwords, none of them on the command line. Each is later looked up in its
    // own file and key, so a mix-up between the API, database and update passwords would show.
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVIPDV_API_PASSWORD"), QStringLiteral("api-segredo"));
    env.insert(QStringLiteral("KORVIPDV_DB_PASSWORD"), QStringLiteral("db-segredo"));
    env.insert(QStringLiteral("KORVIPDV_UPDATE_PASSWORD"), QStringLiteral("upd-segredo"));
    // The folder exists already here, and init must accept that. The engine is given in mixed case
    // and expected back in capitals.
    const Saida s = rodar(QStringLiteral(KV_STATION_EXE),
                          {QStringLiteral("init"), dir.path(), QStringLiteral("--engine"), QStringLiteral("PostgreSQL"),
                           QStringLiteral("--atividade"), QStringLiteral("5"), QStringLiteral("--update-host"),
                           QStringLiteral("127.0.0.1")},
                          env);
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    kv::IniFile config(dir.filePath(QStringLiteral("Config.ini")));
    EXPECT_EQ(config.readString(QStringLiteral("DADOS"), QStringLiteral("MOTOR")), QStringLiteral("POSTGRESQL"));
    EXPECT_EQ(decifra(config.readString(QStringLiteral("DADOS"), QStringLiteral("SENHA"))), QStringLiteral("db-segredo"));
    kv::IniFile geral(dir.filePath(QStringLiteral("ConfigGeral.ini")));
    EXPECT_EQ(decifra(geral.readString(QStringLiteral("DADOS"), QStringLiteral("API_S"))), QStringLiteral("api-segredo"));
    EXPECT_EQ(decifra(geral.readString(QStringLiteral("ATUALIZACAO"), QStringLiteral("SENHA"))), QStringLiteral("upd-segredo"));
    kv::IniFile params(dir.filePath(QStringLiteral("params.ini")));
    EXPECT_EQ(params.readInteger(QStringLiteral("CONFIG"), QStringLiteral("ATIVIDADE")), 5);

    // Every station set up gets a serial of its own, or the one given.
    const QString primeiro = params.readString(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"));
    EXPECT_TRUE(primeiro.startsWith(QStringLiteral("PDV-"))) << primeiro.toStdString();
    QTemporaryDir outra, dada;
    // Only the folder is given, so this serial is generated too and has to differ from the first
    // one.
    ASSERT_EQ(rodar(QStringLiteral(KV_STATION_EXE), {QStringLiteral("init"), outra.path()}, env).codigo, 0);
    const QString segundo = kv::IniFile(outra.filePath(QStringLiteral("params.ini")))
                                .readString(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"));
    EXPECT_FALSE(segundo.isEmpty());
    EXPECT_NE(segundo, primeiro);
    ASSERT_EQ(rodar(QStringLiteral(KV_STATION_EXE),
                    {QStringLiteral("init"), dada.path(), QStringLiteral("--serial"), QStringLiteral("CAIXA-07")}, env)
                  .codigo,
              0);
    EXPECT_EQ(kv::IniFile(dada.filePath(QStringLiteral("params.ini"))).readString(QStringLiteral("CONFIG"), QStringLiteral("SERIAL")),
              QStringLiteral("CAIXA-07"));
}

// A station is set up private to its owner, with an administrator access
// code of its own that a later init never replaces unless asked to.
TEST(KvStation, InitMakesTheFolderPrivateAndGivesEachStationItsOwnAdministratorCode)
{
    QTemporaryDir raiz;
    auto env = QProcessEnvironment::systemEnvironment();
    // A code set in the shell that runs the tests would reach both stations and make their codes
    // equal.
    env.remove(QStringLiteral("KORVIPDV_ADMIN_CODE"));
    // Opens the file again on each call, so it returns what the latest init wrote and not an
    // earlier reading.
    auto codigo = [](const QString& pasta) {
        return decifra(kv::IniFile(QDir(pasta).filePath(QStringLiteral("ConfigGeral.ini")))
                           .readString(QStringLiteral("PDV"), QStringLiteral("ACESSOADM")));
    };
    const QString a = raiz.filePath(QStringLiteral("a"));
    const QString b = raiz.filePath(QStringLiteral("b"));
    for (const QString& pasta : {a, b}) {
        const Saida s = rodar(QStringLiteral(KV_STATION_EXE), {QStringLiteral("init"), pasta}, env);
        ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
        // Exactly six digits, leading zeros included, which is why the code is handled as text.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(codigo(pasta)).hasMatch()) << codigo(pasta).toStdString();
        // Says where it is, and what it is, once.
        EXPECT_TRUE(s.out.contains(QStringLiteral("administrator access code: ") + codigo(pasta))) << s.out.toStdString();
        EXPECT_TRUE(s.out.contains(QStringLiteral("[PDV] ACESSOADM"))) << s.out.toStdString();
        // The folder is open to its owner only, and each file inside is readable and writable by
        // the owner alone, the two databases included.
        EXPECT_EQ(modo(pasta), 0700u) << pasta.toStdString();
        for (const char* nome : {"ConfigGeral.ini", "Config.ini", "params.ini", "KorviPDV.db", "KorviAuditoria.db"}) {
            EXPECT_EQ(modo(QDir(pasta).filePath(QLatin1String(nome))), 0600u) << nome;
        }
    }
    EXPECT_NE(codigo(a), codigo(b)); // one in a million they meet

    // Kept by a plain init and by --force; replaced only when given.
    const QString antes = codigo(a);
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--force")}}) {
        const Saida s = rodar(QStringLiteral(KV_STATION_EXE), QStringList{QStringLiteral("init"), a} + extra, env);
        ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
        EXPECT_EQ(codigo(a), antes) << extra.join(' ').toStdString();
        // The output shows a code only in the run that creates it; later runs that keep it must
        // not print it.
        EXPECT_FALSE(s.out.contains(antes)) << "a kept code is not shown again";
    }
    auto dado = env;
    // Starts with a zero on purpose: stored as a number it would come back with five digits and
    // the comparison below would fail.
    dado.insert(QStringLiteral("KORVIPDV_ADMIN_CODE"), QStringLiteral("031415"));
    ASSERT_EQ(rodar(QStringLiteral(KV_STATION_EXE), {QStringLiteral("init"), a}, dado).codigo, 0);
    EXPECT_EQ(codigo(a), QStringLiteral("031415"));
    // One digit short, one too many, and the right length with a letter. Each ends with code 2 and
    // leaves the code set just before in place.
    for (const QString& errado : {QStringLiteral("12345"), QStringLiteral("1234567"), QStringLiteral("12a456")}) {
        const Saida s = rodar(QStringLiteral(KV_STATION_EXE), {QStringLiteral("init"), a, QStringLiteral("--admin-code"), errado}, env);
        EXPECT_EQ(s.codigo, 2) << errado.toStdString();
        EXPECT_EQ(codigo(a), QStringLiteral("031415"));
    }

    // A folder an older set-up left open to everyone is closed by the next init.
    ::chmod(QFile::encodeName(b).constData(), 0755);
    ::chmod(QFile::encodeName(QDir(b).filePath(QStringLiteral("Config.ini"))).constData(), 0644);
    // The files exist already with wider modes, so init has to tighten them itself; the modes it
    // uses when creating files would not help here.
    ASSERT_EQ(rodar(QStringLiteral(KV_STATION_EXE), {QStringLiteral("init"), b}, env).codigo, 0);
    EXPECT_EQ(modo(b), 0700u);
    EXPECT_EQ(modo(QDir(b).filePath(QStringLiteral("Config.ini"))), 0600u);
}

// The demo's stand-ins take their passwords from the environment or a file,
// never from the command line, and report the free port they took.
TEST(StandIns, PasswordsStayOffTheCommandLineAndPortZeroTakesAFreePort)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("loja.db"));
    const QString exe = QStringLiteral(KV_STATIONSERVER_EXE);

    Saida s = rodar(exe, {QStringLiteral("--store"), store, QStringLiteral("--user"), QStringLiteral("korvi"),
                          QStringLiteral("--password"), QStringLiteral("segredo")});
    EXPECT_NE(s.codigo, 0);
    // Without this, a variable set in the shell of the tester would supply the password and the
    // server would start instead of refusing.
    auto semSenha = QProcessEnvironment::systemEnvironment();
    semSenha.remove(QStringLiteral("KV_STATIONSERVER_PASSWORD"));
    s = rodar(exe, {QStringLiteral("--store"), store, QStringLiteral("--user"), QStringLiteral("korvi")}, semSenha);
    EXPECT_EQ(s.codigo, 2);
    // The refusal has to name the variable, so the user learns where the password is expected.
    EXPECT_TRUE(s.err.contains(QLatin1String("KV_STATIONSERVER_PASSWORD"))) << s.err.toStdString();
    s = rodar(QStringLiteral(KV_UPDATESERVER_EXE),
              {QStringLiteral("--folder"), dir.path(), QStringLiteral("--store"), store, QStringLiteral("--sql-user"),
               QStringLiteral("korvi"), QStringLiteral("--sql-password"), QStringLiteral("segredo")});
    EXPECT_NE(s.codigo, 0);

    QFile arquivo(dir.filePath(QStringLiteral("senha")));
    ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
    arquivo.write("segredo\n");
    // Closing flushes the text to disk before the server is started and reads it.
    arquivo.close();
    QProcess p;
    // This server keeps running, so it cannot go through rodar, which waits for the end of the
    // process. Port 0 asks the system for any free port, and the real number is known only from
    // the output.
    p.start(exe, {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--store"), store, QStringLiteral("--user"),
                  QStringLiteral("korvi"), QStringLiteral("--password-file"), arquivo.fileName()});
    QString linha;
    // The line may arrive in pieces, so they are joined until a line break is seen. The loop also
    // ends when 30 seconds pass without output or the process dies; the match below then fails and
    // prints the error text.
    while (!linha.contains(QLatin1Char('\n')) && p.waitForReadyRead(30000))
        linha += QString::fromUtf8(p.readAllStandardOutput());
    const auto m = QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)")).match(linha);
    EXPECT_TRUE(m.hasMatch()) << linha.toStdString() << p.readAllStandardError().toStdString();
    // Without a match captured(1) is empty and toInt() gives 0, so this fails as well.
    EXPECT_GT(m.captured(1).toInt(), 0);
    // Asks the server to end, and the next line requires it to obey within 30 seconds.
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(30000));
}
