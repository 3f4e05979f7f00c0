// kv-station: prepares a station folder's configuration files.
//   kv-station crypt [TEXT]        enciphers TEXT (or a line read from stdin)
//                                  as the station's configuration files hold it
//   kv-station init FOLDER [options]
//       writes ConfigGeral.ini, Config.ini and params.ini for a station; the
//       connection values are enciphered. Existing files are kept unless --force.
//       An embedded (SQLite) store and its audit file are created when missing.
//       The folder is made private to its owner (0700, files 0600), and the
//       station gets an administrator access code of its own unless it has one.
//   kv-station --help              lists the commands and the options of init
#include "db/StoreSchema.h"
#include "platform/Database.h"
#include "platform/IniFile.h"
#include "platform/StationPaths.h"
#include "core/ArquivosEstacao.h"
#include "core/SerialEstacao.h"
#include "core/uFuncoes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTextStream>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>

namespace {

// Enciphers with the key that main hands to SetCryptKey, so it must not be called before that.
QString cifra(const QString& s) { return TExec::Crypt(QStringLiteral("C"), s); }

// args still holds the word crypt, so the text is args[1] and anything after it is ignored: "crypt
// a b" enciphers "a", and a text with spaces needs quotes. Without a text, one line is read from
// standard input and its line end is dropped.
int crypt(const QStringList& args)
{
    QString text;
    if (args.size() > 1) {
        text = args.at(1);
    } else {
        QTextStream in(stdin);
        text = in.readLine();
    }
    QTextStream(stdout) << cifra(text) << Qt::endl;
    return 0;
}

// Makes one ini file by running fill on it. Without force an existing file is left alone, fill is
// not called and the result is still true, so a repeated init can go on. Otherwise the result says
// whether the file exists after fill.
bool write(const QString& file, bool force, const std::function<void(kv::IniFile&)>& fill)
{
    if (QFileInfo::exists(file) && !force) {
        QTextStream(stdout) << "kept " << file << Qt::endl;
        return true;
    }
    // Starting from no file keeps old keys that fill does not write, such as a former
    // [ATUALIZACAO] section, from surviving a --force.
    QFile::remove(file);
    kv::IniFile ini(file);
    fill(ini);
    return ini.fileExists();
}

// The prefix of the administrator access code: six digits, drawn for each
// station from the system's random source.
QString novoCodigoAdm()
{
    // The draw runs from 0 to 999999 and is padded with zeros to six places: 4217 becomes
    // "004217", which codigoAdmValido accepts.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10, QLatin1Char('0'));
}

bool codigoAdmValido(const QString& c)
{
    if (c.size() != 6)
        return false;
    // Compared with '0' to '9' directly, because QChar::isDigit would also accept the digits of
    // other scripts.
    for (const QChar ch : c)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
    return true;
}

// Kept in upper case because init converts the option before the lookup; the matching entry is
// also what goes into MOTOR.
const QStringList kMotores = {QStringLiteral("SQLITE"), QStringLiteral("POSTGRESQL"), QStringLiteral("SQLSERVER")};

const char* const kUso =
    "usage: kv-station crypt [TEXT]          enciphers TEXT (or a line read from standard input)\n"
    "       kv-station init FOLDER [options] writes ConfigGeral.ini, Config.ini and params.ini\n"
    "       kv-station --help\n";

// Passwords may come from the environment so that they stay out of the
// process list: KORVIPDV_API_PASSWORD, KORVIPDV_DB_PASSWORD, KORVIPDV_UPDATE_PASSWORD.
QString senha(const QCommandLineParser& p, const QCommandLineOption& o, const char* env)
{
    // An option on the command line wins over the environment even when its value is empty; with
    // neither set, the result is empty text.
    return p.isSet(o) ? p.value(o) : qEnvironmentVariable(env);
}

// Checks the arguments before touching the folder, so a refused one (exit code 2) leaves nothing
// behind. Then it writes the three files, settles the access code, narrows the permissions and,
// for SQLite, creates the store. ok links the file steps: after a failure the later ones are
// skipped and the exit code is 1. Files already written stay, and another run without --force
// keeps them and carries on.
int init(QCoreApplication& app, bool ajuda)
{
    QCommandLineParser p;
    p.setApplicationDescription(QString::fromLatin1(kUso));
    p.addPositionalArgument(QStringLiteral("init"), QStringLiteral("command"));
    p.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("station folder"));
    const QCommandLineOption force(QStringLiteral("force"), QStringLiteral("overwrite existing files"));
    const QCommandLineOption srvHost(QStringLiteral("server-host"), QStringLiteral("station server host"), QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption srvPort(QStringLiteral("server-port"), QStringLiteral("station server port"), QStringLiteral("port"), QStringLiteral("8082"));
    const QCommandLineOption apiUser(QStringLiteral("api-user"), QStringLiteral("station server login"), QStringLiteral("user"), QStringLiteral("korvi"));
    const QCommandLineOption apiPass(QStringLiteral("api-password"), QStringLiteral("station server password (or $KORVIPDV_API_PASSWORD)"), QStringLiteral("password"));
    const QCommandLineOption engine(QStringLiteral("engine"), QStringLiteral("sqlite, postgresql or sqlserver"), QStringLiteral("engine"), QStringLiteral("sqlite"));
    const QCommandLineOption dbHost(QStringLiteral("db-host"), QStringLiteral("database server"), QStringLiteral("host"));
    const QCommandLineOption dbPort(QStringLiteral("db-port"), QStringLiteral("database port"), QStringLiteral("port"));
    const QCommandLineOption dbUser(QStringLiteral("db-user"), QStringLiteral("database user"), QStringLiteral("user"));
    const QCommandLineOption dbPass(QStringLiteral("db-password"), QStringLiteral("database password (or $KORVIPDV_DB_PASSWORD)"), QStringLiteral("password"));
    const QCommandLineOption dbName(QStringLiteral("database"), QStringLiteral("store database (SQLite: file in the station folder)"), QStringLiteral("name"), QStringLiteral("KorviPDV.db"));
    const QCommandLineOption updHost(QStringLiteral("update-host"), QStringLiteral("update server host"), QStringLiteral("host"));
    const QCommandLineOption updPort(QStringLiteral("update-port"), QStringLiteral("update server port"), QStringLiteral("port"), QStringLiteral("8083"));
    const QCommandLineOption updUser(QStringLiteral("update-user"), QStringLiteral("update server login"), QStringLiteral("user"));
    const QCommandLineOption updPass(QStringLiteral("update-password"), QStringLiteral("update server password (or $KORVIPDV_UPDATE_PASSWORD)"), QStringLiteral("password"));
    const QCommandLineOption updPlain(QStringLiteral("update-plain"), QStringLiteral("allow the update server without TLS"));
    const QCommandLineOption atividade(QStringLiteral("atividade"), QStringLiteral("business kind: 1 shop, 2 fuel station, 3 restaurant, 4 workshop, 5 pharmacy"), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption serialOpt(QStringLiteral("serial"), QStringLiteral("this station's serial, unique in the store (default: a new one)"), QStringLiteral("serial"));
    const QCommandLineOption admCode(QStringLiteral("admin-code"),
                                     QStringLiteral("six-digit prefix of the administrator access code (or $KORVIPDV_ADMIN_CODE; default: the one the station has, else a new random one)"),
                                     QStringLiteral("digits"));
    p.addOptions({serialOpt, admCode, force, srvHost, srvPort, apiUser, apiPass, engine, dbHost, dbPort, dbUser, dbPass, dbName, updHost, updPort,
                  updUser, updPass, updPlain, atividade});
    // Help is printed once the options are known, so that helpText can list them, and before
    // process(), which would reject --help because the parser was not given that option.
    if (ajuda) {
        QTextStream(stdout) << p.helpText();
        return 0;
    }
    // process() ends the program itself on an unknown option or a missing value, so the code below
    // sees only arguments that could be parsed.
    p.process(app);
    const QStringList pos = p.positionalArguments();
    // The word init counts as the first positional argument and the folder as the second.
    if (pos.size() != 2) {
        QTextStream(stderr) << "usage: kv-station init FOLDER [options] (kv-station --help lists them)\n";
        return 2;
    }
    // The station reads any other engine name as SQLite and any other kind
    // as a shop: refuse them here instead of writing a station that is not
    // what was asked for.
    const QString motor = p.value(engine).trimmed().toUpper();
    if (!kMotores.contains(motor)) {
        QTextStream(stderr) << "kv-station: unknown engine \"" << p.value(engine)
                            << "\" (sqlite, postgresql or sqlserver)\n";
        return 2;
    }
    bool numero = false;
    const int tipo = p.value(atividade).trimmed().toInt(&numero);
    // Both tests are needed: "abc" fails the conversion, while 0 and 6 convert but lie outside the
    // known kinds.
    if (!numero || tipo < 1 || tipo > 5) {
        QTextStream(stderr) << "kv-station: unknown business kind \"" << p.value(atividade)
                            << "\" (1 shop, 2 fuel station, 3 restaurant, 4 workshop, 5 pharmacy)\n";
        return 2;
    }
    // The length is taken after trimming because the trimmed text is what gets stored. Leaving the
    // option out is accepted and leads to a new serial where one is needed.
    if (p.isSet(serialOpt) && (p.value(serialOpt).trimmed().isEmpty() || p.value(serialOpt).trimmed().size() > 50)) {
        QTextStream(stderr) << "kv-station: the serial must have 1 to 50 characters\n";
        return 2;
    }
    // Empty text means that no code was asked for, so a variable that is set but empty is treated
    // like a missing one instead of being refused.
    const QString codigoPedido = senha(p, admCode, "KORVIPDV_ADMIN_CODE").trimmed();
    if (!codigoPedido.isEmpty() && !codigoAdmValido(codigoPedido)) {
        QTextStream(stderr) << "kv-station: the administrator access code must be six digits\n";
        return 2;
    }
    const QDir dir(pos.at(1));
    // mkpath also succeeds on a folder that already exists, which lets init run again on a
    // station. The folder is closed to others before the files with the connection values are
    // written into it.
    if (!QDir().mkpath(dir.path()) || !kv::makeOwnerOnly(dir.path())) {
        QTextStream(stderr) << "kv-station: cannot create " << dir.path() << "\n";
        return 1;
    }
    const bool f = p.isSet(force);
    const QString d = QStringLiteral("DADOS");
    const QString geral = dir.filePath(QStringLiteral("ConfigGeral.ini"));
    const QString pdv = QStringLiteral("PDV");
    const QString acessoAdm = QStringLiteral("ACESSOADM");
    // A code the station already has outlives a --force: its people know it.
    const QString codigoAntes = kv::IniFile(geral).readString(pdv, acessoAdm);
    bool ok = write(geral, f, [&](kv::IniFile& ini) {
        ini.writeString(QStringLiteral("PDV"), QStringLiteral("NAOFISCAL"), QStringLiteral("N"));
        ini.writeString(QStringLiteral("PDV"), QStringLiteral("IMPMODELO"), QStringLiteral("0"));
        ini.writeString(d, QStringLiteral("SERVIDOR"), cifra(p.value(srvHost)));
        ini.writeString(d, QStringLiteral("PORTA"), cifra(p.value(srvPort)));
        ini.writeString(d, QStringLiteral("API_U"), cifra(p.value(apiUser)));
        ini.writeString(d, QStringLiteral("API_S"), cifra(senha(p, apiPass, "KORVIPDV_API_PASSWORD")));
        // The update section depends on --update-host alone; the other update options have no
        // effect without it.
        if (p.isSet(updHost)) {
            const QString a = QStringLiteral("ATUALIZACAO");
            ini.writeString(a, QStringLiteral("SERVIDOR"), cifra(p.value(updHost)));
            ini.writeString(a, QStringLiteral("PORTA"), cifra(p.value(updPort)));
            ini.writeString(a, QStringLiteral("USUARIO"), cifra(p.value(updUser)));
            ini.writeString(a, QStringLiteral("SENHA"), cifra(senha(p, updPass, "KORVIPDV_UPDATE_PASSWORD")));
            ini.writeString(a, QStringLiteral("SEMTLS"), p.isSet(updPlain) ? QStringLiteral("S") : QStringLiteral("N"));
        }
    });
    ok = ok && write(dir.filePath(QStringLiteral("Config.ini")), f, [&](kv::IniFile& ini) {
        ini.writeString(d, QStringLiteral("MOTOR"), motor);
        ini.writeString(d, QStringLiteral("SERVIDOR"), cifra(p.value(dbHost)));
        ini.writeString(d, QStringLiteral("USUARIO"), cifra(p.value(dbUser)));
        ini.writeString(d, QStringLiteral("SENHA"), cifra(senha(p, dbPass, "KORVIPDV_DB_PASSWORD")));
        ini.writeString(d, QStringLiteral("BANCO"), cifra(p.value(dbName)));
        // The port is written only when given and, unlike the connection values above, as plain
        // text.
        if (p.isSet(dbPort))
            ini.writeString(d, QStringLiteral("PORTA"), p.value(dbPort));
    });
    // params.ini is written through its settings model, as the menu writes it.
    ok = ok && [&] {
        // The path uses the file name known to the settings model, so the existence test and the
        // model look at the same file.
        const QString params = dir.filePath(kv::config::TArquivoEstacao::NomeArquivo(kv::config::Arquivo::Params));
        if (QFileInfo::exists(params) && !f) {
            QTextStream(stdout) << "kept " << params << Qt::endl;
            try {
                // A station set up before serials were kept per folder gets its own now.
                kv::config::TArquivoEstacao kept(kv::config::Arquivo::Params, dir.absolutePath());
                // A serial already stored wins: --serial is not applied to a kept params.ini that
                // has one.
                if (kept.Texto(QStringLiteral("CONFIG"), QStringLiteral("SERIAL")).trimmed().isEmpty()) {
                    const QString serial = p.isSet(serialOpt) ? p.value(serialOpt).trimmed() : kv::estacao::NovoSerial();
                    kept.GravarTexto(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"), serial);
                    QTextStream(stdout) << "serial " << serial << Qt::endl;
                }
                return true;
            } catch (const kv::config::EGravacaoConfig&) {
                return false;
            }
        }
        // Settings of the former file are dropped, its serial included, so --force without
        // --serial gives the station a new one.
        QFile::remove(params);
        // The settings model reports a failed write by throwing; the handler turns that into false
        // so that ok can carry it on.
        try {
            kv::config::TArquivoEstacao params(kv::config::Arquivo::Params, dir.absolutePath());
            params.GravarInteiro(QStringLiteral("CONFIG"), QStringLiteral("ATIVIDADE"), tipo);
            // Each station gets its own serial here; the store refuses a
            // second station starting under one already held.
            const QString serial = p.isSet(serialOpt) ? p.value(serialOpt).trimmed() : kv::estacao::NovoSerial();
            params.GravarTexto(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"), serial);
            QTextStream(stdout) << "serial " << serial << Qt::endl;
            return true;
        } catch (const kv::config::EGravacaoConfig&) {
            return false;
        }
    }();
    // Runs after ConfigGeral.ini was written or kept, so both cases share this code. The requested
    // code comes first, then the one the station had, then a new one.
    ok = ok && [&] {
        kv::IniFile ini(geral);
        const QString onde = geral + QStringLiteral(" [PDV] ACESSOADM");
        // A requested code replaces the stored one even when the file was kept without --force.
        if (!codigoPedido.isEmpty()) {
            QTextStream(stdout) << "administrator access code set in " << onde << Qt::endl;
            return ini.writeString(pdv, acessoAdm, cifra(codigoPedido));
        }
        if (!codigoAntes.isEmpty()) {
            QTextStream(stdout) << "administrator access code kept in " << onde << Qt::endl;
            // In a kept file the code is still there and no write is needed. After --force it is
            // gone and the saved text is put back as read; passing it through cifra would encipher
            // it twice.
            return ini.readString(pdv, acessoAdm) == codigoAntes || ini.writeString(pdv, acessoAdm, codigoAntes);
        }
        const QString novo = novoCodigoAdm();
        // This is the only message that shows the code in plain digits; the file holds it
        // enciphered.
        QTextStream(stdout) << "administrator access code: " << novo
                            << " followed by the day of the month (enciphered in " << onde << ")" << Qt::endl;
        return ini.writeString(pdv, acessoAdm, cifra(novo));
    }();
    // Kept files are included, because the umask set in main affects only files created from then
    // on.
    for (const char* nome : {"ConfigGeral.ini", "Config.ini", "params.ini"})
        ok = ok && kv::makeOwnerOnly(dir.filePath(QLatin1String(nome)));
    if (!ok) {
        QTextStream(stderr) << "kv-station: cannot write the configuration files in " << dir.path() << "\n";
        return 1;
    }
    // The embedded store is made here, when the station is set up; the
    // program itself refuses to start on a store file that is not there.
    if (motor == QLatin1String("SQLITE")) {
        // filePath leaves an absolute name as it is, so --database may point outside the station
        // folder; a relative name is placed inside it.
        const QString loja = QDir(dir.absolutePath()).filePath(p.value(dbName));
        // The audit file goes beside the store, wherever that is, and not necessarily into the
        // station folder.
        const QString auditoria = QFileInfo(loja).absoluteDir().filePath(kv::storedb::auditFileName());
        try {
            // Existing store files are kept even under --force. Each file is tested on its own, so
            // a missing audit file is created next to a store that is already there.
            if (!QFileInfo::exists(loja)) {
                kv::db::Connection c;
                kv::storedb::openSqliteStore(c, loja, {});
                QTextStream(stdout) << "created " << loja << Qt::endl;
            }
            if (!QFileInfo::exists(auditoria)) {
                kv::db::Connection c;
                kv::storedb::openSqliteAudit(c, auditoria, {});
                QTextStream(stdout) << "created " << auditoria << Qt::endl;
            }
            // Applies to files that were already there as well. The exception leads to the handler
            // below, so this failure ends with exit code 1 like a failed creation.
            if (!kv::makeOwnerOnly(loja) || !kv::makeOwnerOnly(auditoria))
                throw std::runtime_error("cannot make the store files private");
        } catch (const std::exception& e) {
            QTextStream(stderr) << "kv-station: cannot create the store: " << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}

} // namespace

// Chooses the command and returns its exit code: 0 for success, 1 when something could not be
// written or created, 2 for wrong usage.
int main(int argc, char** argv)
{
    // What this tool creates (files, the store, its journals) is its owner's alone.
    ::umask(077);
    QCoreApplication app(argc, argv);
    // Must come before both commands, since crypt and init encipher with this key.
    TExec::SetCryptKey(qEnvironmentVariable("KORVIPDV_CHAVE_CIFRA"));
    const QStringList args = app.arguments().mid(1);
    // The help switches count anywhere, so "init FOLDER --help" prints the help and writes
    // nothing; the bare word help counts only in first place.
    const bool ajuda = args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))
                       || (!args.isEmpty() && args.first() == QLatin1String("help"));
    // crypt does not go through the option parser, so a text that begins with a dash is enciphered
    // as it stands, except for the two help switches.
    if (!args.isEmpty() && args.first() == QLatin1String("crypt") && !ajuda)
        return crypt(args);
    if (ajuda || (!args.isEmpty() && args.first() == QLatin1String("init")))
        return init(app, ajuda);
    QTextStream(stderr) << kUso;
    return 2;
}
