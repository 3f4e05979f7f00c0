// The spooler port: the printer-finding rules on a given list, and raw jobs
// through a CUPS scheduler started here in a temporary folder, whose queues
// hand each job to a small backend that writes it into a pipe the test reads.
#include "printing/KvDevice.h"
#include "printing/KvDeviceRaw.h"
#include "AjudaImpressao.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where CUPS must be present, this turns the skip of the scheduler test into a failure. An unset
// variable reads as empty, so the default is to skip.
bool cupsObrigatorio()
{
    return qgetenv("KV_REQUIRE_CUPS") == "1";
}

// A private scheduler on a socket of its own, with two raw queues:
// "Caixa" (the default, printing into a pipe) and "Recusa" (not accepting).
class Escalonador {
public:
    // Writes the whole configuration before starting cupsd, which reads it at startup. On the
    // failures it checks for, it stores a reason and returns with pronto_ still false, so a caller
    // has to ask pronto() before using the queues.
    Escalonador()
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd"))) {
            motivo_ = QStringLiteral("cupsd não instalado");
            return;
        }
        const QString d = dir_.path();
        // QTemporaryDir creates its folder for the owner alone. When the test runs as root the
        // backend runs as "lp" and must be able to pass through it.
        chmod(QFile::encodeName(d).constData(), 0755);
        for (const char* sub : {"out", "sb/backend", "log", "tmp"})
            QDir().mkpath(d + u'/' + QString::fromLatin1(sub));
        // Open to all, as the backend's user may differ from the one running the test.
        chmod(QFile::encodeName(d + QStringLiteral("/out")).constData(), 0777);
        // ServerBin points at sb, so the installed helper programs are linked in there. The
        // backend folder is a real one instead, holding just the script below.
        for (const char* x : {"daemon", "filter", "cgi-bin", "driver", "monitor", "notifier"})
            QFile::link(QStringLiteral("/usr/lib/cups/") + QString::fromLatin1(x),
                        d + QStringLiteral("/sb/") + QString::fromLatin1(x));
        // Called without arguments, the script announces its device, as CUPS expects when it lists
        // backends. With a job, it strips the scheme from the URI, so
        // "kvarquivo:/x/out/caixa.fifo" gives the path to append to. The data comes from the file
        // in the sixth argument or, without one, from standard input.
        escrever(QStringLiteral("sb/backend/kvarquivo"),
                 "#!/bin/sh\n"
                 "[ $# -eq 0 ] && { echo 'direct kvarquivo \"Unknown\" \"KV\"'; exit 0; }\n"
                 "f=\"${DEVICE_URI#kvarquivo:}\"\n"
                 "if [ -n \"$6\" ]; then cat \"$6\" >> \"$f\"; else cat >> \"$f\"; fi\n",
                 0755);

        // Used when running as root, and kept as a fallback should a lookup below find no entry.
        QByteArray usuario = "lp", grupo = "lp";
        if (geteuid() != 0) {
            // Without root the scheduler runs its backends as whoever runs the test.
            if (const passwd* pw = getpwuid(geteuid()))
                usuario = pw->pw_name;
            if (const group* gr = getgrgid(getegid()))
                grupo = gr->gr_name;
        }
        const QByteArray db = QFile::encodeName(d);
        sock_ = d + QStringLiteral("/cups.sock");
        // Listens on the socket alone, with no network port, and asks for no authentication, so
        // the test can send jobs without a password prompt.
        escrever(QStringLiteral("cupsd.conf"),
                 "Listen " + QFile::encodeName(sock_) + "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                 "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
                 0644);
        // Puts spool, cache, state, temporary files and logs under the temporary folder, so the
        // run leaves the machine's own scheduler and queues alone. ErrorLog goes to stderr, which
        // is sent to a file further down.
        escrever(QStringLiteral("cups-files.conf"),
                 "FileDevice No\nServerRoot " + db + "\nServerBin " + db + "/sb\nRequestRoot " + db +
                     "/spool\nCacheDir " + db + "/cache\nStateDir " + db + "/state\nTempDir " + db +
                     "/tmp\nErrorLog stderr\nAccessLog " + db + "/log/access_log\nPageLog " + db +
                     "/log/page_log\nPrintcap " + db + "/printcap\nUser " + usuario + "\nGroup " + grupo + "\n",
                 0644);
        fifo_ = d + QStringLiteral("/out/caixa.fifo");
        // Neither queue has a driver file, which makes both raw: data passes through unconverted.
        // DefaultPrinter is what makes "Caixa" the answer for the port "*".
        escrever(QStringLiteral("printers.conf"),
                 "<DefaultPrinter Caixa>\nDeviceURI kvarquivo:" + QFile::encodeName(fifo_) +
                     "\nState Idle\nAccepting Yes\n</DefaultPrinter>\n"
                     "<Printer Recusa>\nDeviceURI kvarquivo:" + db + "/out/recusa.prn\nState Idle\n"
                     "Accepting No\n</Printer>\n",
                 0600);

        // The pipe the backend writes into; the test keeps a writer open too,
        // so waiting on it never sees an end of file between jobs.
        if (mkfifo(QFile::encodeName(fifo_).constData(), 0666) != 0) {
            motivo_ = QStringLiteral("mkfifo falhou");
            return;
        }
        // The mode given to mkfifo is cut by the umask: under 022, 0666 becomes 0644 and a backend
        // running as another user could not write. chmod is not subject to it.
        chmod(QFile::encodeName(fifo_).constData(), 0666);
        // The reading end has to come first: opening a pipe for writing with O_NONBLOCK fails
        // while it has no reader.
        leitura_ = open(QFile::encodeName(fifo_).constData(), O_RDONLY | O_NONBLOCK);
        escrita_ = open(QFile::encodeName(fifo_).constData(), O_WRONLY | O_NONBLOCK);

        cupsd_.setStandardOutputFile(d + QStringLiteral("/log/saida"));
        cupsd_.setStandardErrorFile(d + QStringLiteral("/log/error_log"));
        // -f keeps cupsd in the foreground. Otherwise it would detach, and the process held here
        // would end at once, leaving nothing to watch or stop.
        cupsd_.start(QStringLiteral("/usr/sbin/cupsd"),
                     {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                      QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        if (!cupsd_.waitForStarted(10000)) {
            motivo_ = QStringLiteral("cupsd não iniciou");
            return;
        }
        // Ready once its socket takes a connection; between tries the wait
        // ends early should the scheduler give up.
        const QByteArray s = QFile::encodeName(sock_);
        QElapsedTimer t;
        t.start();
        bool aceita = false;
        // Ends on a connection, after 20 seconds, or as soon as cupsd exits. Testing for the
        // socket file first avoids trying to connect before it is there.
        while (!aceita && t.elapsed() < 20000 && cupsd_.state() == QProcess::Running) {
            if (QFile::exists(sock_)) {
                if (http_t* h = httpConnect2(s.constData(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                             1000, nullptr)) {
                    httpClose(h);
                    aceita = true;
                    break;
                }
            }
            // Doubles as the pause between tries. No event loop runs here, so this call is also
            // what lets QProcess notice an exit and update state().
            cupsd_.waitForFinished(50);
        }
        if (!aceita) {
            // The tail of the log goes into the reason, so a failed or skipped run says why the
            // scheduler did not come up. Cutting at 2000 bytes keeps the message readable.
            QFile log(d + QStringLiteral("/log/error_log"));
            log.open(QIODevice::ReadOnly);
            motivo_ = QStringLiteral("cupsd não ficou pronto: ") + QString::fromLocal8Bit(log.readAll().right(2000));
            return;
        }
        // Points the CUPS library at this socket, so printing code called from this thread reaches
        // the private scheduler without being told about it. Done last, when the scheduler is
        // known to answer.
        cupsSetServer(QFile::encodeName(sock_).constData());
        pronto_ = true;
    }

    // Gives the CUPS library back its default server, then stops the scheduler: a polite request
    // with 10 seconds to comply, then a kill. It waits for the end so that cupsd is gone before
    // its folder is removed.
    ~Escalonador()
    {
        cupsSetServer(nullptr);
        if (cupsd_.state() != QProcess::NotRunning) {
            cupsd_.terminate();
            if (!cupsd_.waitForFinished(10000))
                cupsd_.kill();
            cupsd_.waitForFinished(5000);
        }
        if (leitura_ >= 0)
            close(leitura_);
        if (escrita_ >= 0)
            close(escrita_);
    }

    bool pronto() const { return pronto_; }
    QString motivo() const { return motivo_; }

    // What the queue printed, waiting for readiness up to ms for n bytes.
    QByteArray impresso(qsizetype n, int ms = 20000)
    {
        QByteArray r;
        QElapsedTimer t;
        t.start();
        while (r.size() < n) {
            const int resta = ms - int(t.elapsed());
            pollfd p{leitura_, POLLIN, 0};
            if (resta <= 0 || poll(&p, 1, resta) <= 0)
                break;
            char buf[4096];
            const ssize_t k = read(leitura_, buf, sizeof buf);
            // An empty or failed read does not end the loop, unlike a poll that times out: the
            // loop goes on until n bytes came or the time is spent. What arrived so far is
            // returned even if short.
            if (k > 0)
                r.append(buf, k);
        }
        return r;
    }

private:
    // Closes before setting the mode, so the content is on disk under its final permissions. chmod
    // gives exactly the mode asked for, whatever the umask.
    void escrever(const QString& rel, const QByteArray& conteudo, int modo)
    {
        const QString nome = dir_.path() + u'/' + rel;
        QFile f(nome);
        if (f.open(QIODevice::WriteOnly))
            f.write(conteudo);
        f.close();
        chmod(QFile::encodeName(nome).constData(), mode_t(modo));
    }

    // Declared first, so destroyed last: the folder goes away after the QProcess that works inside
    // it.
    QTemporaryDir dir_{QStringLiteral("/tmp/kv-cups-XXXXXX")};
    QProcess cupsd_;
    QString sock_;
    QString fifo_;
    int leitura_ = -1;
    int escrita_ = -1;
    bool pronto_ = false;
    QString motivo_;
};

class SpoolerRules : public ::testing::Test {
protected:
    // Both hooks are static and the tests give them lambdas that capture locals by reference. Left
    // in place, they would be called after those locals are gone.
    void TearDown() override
    {
        TKvDevice::setListaImpressoras(nullptr);
        TKvDeviceRaw::setImpressoraPadrao(nullptr);
    }
};

} // namespace

TEST_F(SpoolerRules, FindingThePrinter)
{
    QStringList lista{QStringLiteral("EPSON TM-T20"), QStringLiteral("\\\\SERVIDOR\\CAIXA")};
    QString padrao;
    // Captured by reference, so later changes to lista and padrao count at the next lookup without
    // setting the hooks again.
    TKvDevice::setListaImpressoras([&] { return lista; });
    TKvDeviceRaw::setImpressoraPadrao([&] { return padrao; });
    TKvDevice d;
    // Runs just the lookup: Conectar finds the printer and GetPrinterIndex tells its place in the
    // list, with no activation and no job. The cast relies on the port having been recognised as
    // raw, which is checked first.
    const auto indice = [&](const char* porta) {
        d.setPorta(QString::fromLatin1(porta));
        EXPECT_TRUE(d.IsRawPort()) << porta;
        auto& raw = static_cast<TKvDeviceRaw&>(d.DeviceAtivo());
        raw.Conectar(d.Porta(), 0);
        return raw.GetPrinterIndex();
    };
    EXPECT_EQ(indice("RAW:epson tm-t20"), 0);
    EXPECT_EQ(indice("epson tm-t20"), 0); // the bare name deduces this kind
    EXPECT_EQ(indice("RAW:caixa"), 1);    // the share name of a network printer
    EXPECT_EQ(indice("*"), 0);            // no default: the first printer
    // With a default named, "*" follows it: index 1 now, where the same port gave 0 while padrao
    // was empty.
    padrao = lista[1];
    EXPECT_EQ(indice("RAW:*"), 1);

    // The message shows the name without its "RAW:" prefix.
    d.setPorta(QStringLiteral("RAW:OUTRA"));
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Impressora não encontrada [OUTRA]"));
    EXPECT_FALSE(d.Ativo());
    // padrao still names the network printer, yet with no printers listed "*" finds none and
    // activation fails.
    lista.clear();
    d.setPorta(QStringLiteral("*"));
    EXPECT_EQ(mensagemDe([&] { d.Ativar(); }), QStringLiteral("Erro Nenhuma impressora Padrão foi detectada"));
    EXPECT_FALSE(d.Ativo());

    QStringList portas;
    lista = {QStringLiteral("A"), QStringLiteral("B")};
    d.AcharPortasRAW(portas);
    EXPECT_EQ(portas, (QStringList{QStringLiteral("RAW:A"), QStringLiteral("RAW:B")}));
}

TEST(SpoolerPort, RawJobsThroughAScheduler)
{
    // Declared before the devices, so it is destroyed after them and the scheduler outlives
    // whatever they still hold.
    Escalonador cups;
    if (!cups.pronto()) {
        if (cupsObrigatorio())
            FAIL() << "sem escalonador de impressão (KV_REQUIRE_CUPS=1): " << cups.motivo().toStdString();
        GTEST_SKIP() << cups.motivo().toStdString();
    }
    EXPECT_TRUE(TKvDevice::ImpressorasInstaladas().contains(QStringLiteral("Caixa")));

    TKvDevice d;
    // Written in lower case on purpose: the queue is "Caixa", and the lookup ignores case here as
    // it does on the scripted list.
    d.setPorta(QStringLiteral("RAW:caixa"));
    ASSERT_TRUE(d.IsRawPort());
    d.Ativar();
    // Holds a zero byte, 0xFF and control codes, which a text conversion on the way would alter or
    // cut. The length is given because the literal contains a zero.
    const QByteArray recibo = QByteArray("\x1B@Cupom\n\x00\xFF\x1DV\x01", 13);
    d.EnviaString(recibo);
    EXPECT_EQ(cups.impresso(recibo.size()), recibo); // raw: every byte as sent
    // A second send on the same activation comes out while the device is still active, so data is
    // not held back until Desativar.
    d.EnviaString("segundo");
    EXPECT_EQ(cups.impresso(7), QByteArray("segundo"));
    d.Desativar();

    TKvDevice padrao;
    padrao.setPorta(QStringLiteral("*"));
    padrao.Ativar();
    padrao.EnviaString("padrao");
    EXPECT_EQ(cups.impresso(6), QByteArray("padrao"));

    TKvDevice semPrefixo;
    semPrefixo.setPorta(QStringLiteral("Caixa"));
    EXPECT_TRUE(semPrefixo.IsRawPort());

    // A queue that refuses jobs: reported, not lost in silence.
    TKvDevice recusa;
    recusa.setPorta(QStringLiteral("RAW:Recusa"));
    // Activation succeeds, as the queue exists. The refusal shows up when a job is sent, which is
    // why the exception is expected from EnviaString.
    recusa.Ativar();
    const QString msg = mensagemDe([&] { recusa.EnviaString("perdido?"); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Impressora Recusa recusou o trabalho: "))) << msg.toStdString();

    TKvDevice ausente;
    ausente.setPorta(QStringLiteral("RAW:NaoHa"));
    EXPECT_EQ(mensagemDe([&] { ausente.Ativar(); }), QStringLiteral("Impressora não encontrada [NaoHa]"));
}
