// Replacing a file whole: a failed step is reported and leaves the old
// file; a writer killed at any moment leaves the old content or the new.
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include "QtPrinters.h"
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray ler(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<ausente>");
}

void gravar(const QString& path, const QByteArray& data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// What the folder holds besides the given names.
QStringList sobras(const QTemporaryDir& dir, const QStringList& esperados)
{
    QStringList r = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : esperados)
        r.removeAll(e);
    return r;
}

} // namespace

TEST(AtomicFile, ReplacesTheContentAndKeepsThePermissions)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("Config.ini"));
    gravar(arq, "velho, e mais longo que o novo");
    ASSERT_TRUE(QFile::setPermissions(arq, QFile::ReadOwner | QFile::WriteOwner));

    QString erro;
    ASSERT_TRUE(kv::writeFileAtomic(arq, "novo", &erro)) << erro.toStdString();
    EXPECT_EQ(ler(arq), QByteArray("novo"));
    // Owner, group and others (the "user" bits depend on who runs the test).
    EXPECT_EQ(QFile::permissions(arq) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_TRUE(sobras(dir, {QStringLiteral("Config.ini")}).isEmpty());

    // A file that did not exist; an empty content is a content.
    const QString vazio = dir.filePath(QStringLiteral("vazio.txt"));
    ASSERT_TRUE(kv::writeFileAtomic(vazio, QByteArray(), &erro)) << erro.toStdString();
    EXPECT_TRUE(QFile::exists(vazio));
    EXPECT_EQ(ler(vazio), QByteArray());
}

// A peer watching the folder sees only the temporary name it expects, then
// the final name with the whole request; a stale temporary from an
// interrupted write is overwritten.
TEST(AtomicFile, UsesTheTemporaryNameAPeerExpects)
{
    QTemporaryDir dir;
    const QString req = dir.filePath(QStringLiteral("IntPos.001"));
    const QString tmp = dir.filePath(QStringLiteral("IntPos.tmp"));
    gravar(tmp, "restos de um pedido interrompido, bem mais longos");
    QString erro;
    ASSERT_TRUE(kv::writeFileAtomic(req, "000-000 = CRT\r\n999-999 = 0\r\n", &erro, tmp)) << erro.toStdString();
    EXPECT_EQ(ler(req), QByteArray("000-000 = CRT\r\n999-999 = 0\r\n"));
    EXPECT_FALSE(QFile::exists(tmp));
}

TEST(AtomicFile, AFailedStepIsReportedAndTheOldFileStays)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("fechamento.json"));
    gravar(arq, "antigo");

    struct Caso {
        const char* nome;
        QString destino;
        QString temp; // empty: a fresh name
        QByteArray antes; // what the destination holds after the failure
    };
    // The rename fails: a non-empty folder sits where the file goes.
    const QString pasta = dir.filePath(QStringLiteral("ocupado"));
    ASSERT_TRUE(QDir().mkpath(pasta + QStringLiteral("/dentro")));
    // The temporary cannot be created: a folder holds its name.
    const QString tempOcupado = dir.filePath(QStringLiteral("fechamento.json.tmp"));
    ASSERT_TRUE(QDir().mkpath(tempOcupado + QStringLiteral("/x")));
    const Caso casos[] = {
        {"rename over a folder", pasta, {}, "<ausente>"},
        {"rename over a folder, named temporary", pasta, dir.filePath(QStringLiteral("ocupado.tmp")), "<ausente>"},
        {"temporary not creatable", arq, tempOcupado, "antigo"},
        {"missing folder", dir.filePath(QStringLiteral("nao/existe.json")), {}, "<ausente>"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        QString erro;
        EXPECT_FALSE(kv::writeFileAtomic(c.destino, "novo", &erro, c.temp));
        EXPECT_FALSE(erro.isEmpty());
        EXPECT_EQ(ler(c.destino), c.antes);
    }
    EXPECT_EQ(ler(arq), QByteArray("antigo"));
    EXPECT_TRUE(QDir(pasta + QStringLiteral("/dentro")).exists());
    // Nothing half-written is left behind.
    EXPECT_EQ(sobras(dir, {QStringLiteral("fechamento.json"), QStringLiteral("ocupado"),
                           QStringLiteral("fechamento.json.tmp")}),
              QStringList());

    // Moving a file written elsewhere: a failed rename removes it and says why.
    const QString pronto = dir.filePath(QStringLiteral("pronto.tmp"));
    gravar(pronto, "novo");
    QString erro;
    EXPECT_FALSE(kv::replaceFileAtomic(pronto, pasta, &erro));
    EXPECT_FALSE(erro.isEmpty());
    EXPECT_FALSE(QFile::exists(pronto));
    EXPECT_FALSE(kv::replaceFileAtomic(dir.filePath(QStringLiteral("sumiu.tmp")), arq, &erro));
    EXPECT_EQ(ler(arq), QByteArray("antigo"));
    gravar(pronto, "novo");
    ASSERT_TRUE(kv::replaceFileAtomic(pronto, arq, &erro)) << erro.toStdString();
    EXPECT_EQ(ler(arq), QByteArray("novo"));
}

// A writer killed at some moment of a large write: whatever the moment, the
// file holds the old content or the new, whole.
TEST(AtomicFile, AKilledWriterLeavesTheOldContentOrTheNew)
{
    QTemporaryDir dir;
    const QString arq = dir.filePath(QStringLiteral("espelho.cds"));
    gravar(arq, QByteArray(1 << 20, 'v'));
    for (int rodada = 0; rodada < 6; ++rodada) {
        SCOPED_TRACE(rodada);
        // Sizes and bytes differ per round, so the kill falls at different
        // steps and each content is told apart.
        const QByteArray novo((1 << 16) << rodada, char('a' + rodada));
        const QByteArray antes = ler(arq);
        int canal[2];
        ASSERT_EQ(::pipe(canal), 0);
        const pid_t filho = ::fork();
        ASSERT_GE(filho, 0);
        if (filho == 0) {
            ::close(canal[0]);
            const char c = 'x';
            if (::write(canal[1], &c, 1) != 1)
                ::_exit(2);
            ::_exit(kv::writeFileAtomic(arq, novo) ? 0 : 1);
        }
        ::close(canal[1]);
        char c = 0;
        ASSERT_EQ(::read(canal[0], &c, 1), 1);
        ::close(canal[0]);
        ::kill(filho, SIGKILL);
        int estado = 0;
        ASSERT_EQ(::waitpid(filho, &estado, 0), filho);
        if (WIFEXITED(estado)) {
            EXPECT_EQ(WEXITSTATUS(estado), 0);
        }
        const QByteArray agora = ler(arq);
        EXPECT_TRUE(agora == antes || agora == novo) << "size " << agora.size();
    }
    // The next write still works beside whatever temporary a kill left.
    ASSERT_TRUE(kv::writeFileAtomic(arq, "fim"));
    EXPECT_EQ(ler(arq), QByteArray("fim"));
}
