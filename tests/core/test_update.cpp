// Online update at start-up against the update-server stand-in: remote SQL
// with VERSOES and FTP, files over HTTPS signed by a throw-away CA.
#include "support/StationFixture.h"

#include "platform/FileTransfer.h"
#include "platform/HttpTransport.h"
#include "services/KvIBPTax.h"
#include "support/HttpsStub.h"
#include "sim/updateserver/UpdateServer.h"
#include "core/uFuncoes.h"
#include "core/udmAtualiza.h"
#include "core/AtualizacaoOnline.h"
#include "core/udmPrincipal.h"
#include "core/InicioEstacao.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <zip.h>

#include <map>

namespace {

// Encrypts a setting the way the station expects to find it in ConfigGeral.ini.
QString cifra(const QString& s) { return TExec::Crypt(QStringLiteral("C"), s); }

// Password of the download account, distinctive enough that semSenha can search for it in whatever
// was shown without chance matches.
const QString kSenhaConta = QStringLiteral("Cont@Download-7781");
// The texts are compared whole, so a change of wording in the program, line breaks and spaces
// included, has to be repeated here.
const QString kPergunta = QStringLiteral("Existe uma Nova versão do sistema disponível.\n\n"
                                         "É recomendado sempre realizar a atualização. \n\nDeseja Atualizar?");
const QString kConcluida = QStringLiteral("Atualização concluída com sucesso. A aplicação será reiniciada.");
const QByteArray kProgramaAntigo = "programa antigo";

// A zip archive holding the files given (names may carry folders).
QByteArray zipCom(const std::map<QString, QByteArray>& arquivos)
{
    // libzip writes to a path, so the archive is built in a temporary folder, closed, and read
    // back as bytes; the folder goes away on return.
    QTemporaryDir dir;
    const QByteArray caminho = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int erro = 0;
    zip_t* z = zip_open(caminho.constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    EXPECT_NE(z, nullptr);
    std::vector<QByteArray> guardados; // libzip reads the buffers at close
    // The sources point into these arrays and the last argument 0 tells libzip not to free them,
    // so the vector has to live until zip_close has returned.
    guardados.reserve(arquivos.size());
    for (const auto& [nome, dados] : arquivos) {
        guardados.push_back(dados);
        zip_source_t* src = zip_source_buffer(z, guardados.back().constData(), zip_uint64_t(guardados.back().size()), 0);
        EXPECT_GE(zip_file_add(z, nome.toUtf8().constData(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written only here, so reading the file before this call would find nothing
    // complete.
    EXPECT_EQ(zip_close(z), 0);
    QFile f(QString::fromLocal8Bit(caminho));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray aleatorio(int n)
{
    // Left uninitialised because the loop fills every byte. The seed is fixed, so each run gets
    // the same content, and random bytes hardly compress: a zip of them stays about n bytes long,
    // which the progress and interruption tests depend on.
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(12345);
    for (char& c : b)
        c = char(g.bounded(256));
    return b;
}

// The table for SP, the state that SetUp gives to the company. The remote path and the local file
// in the IBPT folder share the file name.
const QString kRemotoTabela = QStringLiteral("atualizacao/ibpt/TabelaIBPTaxSP.csv");
// A header and one record, enough to load the table and look up code 22021000.
const QByteArray kTabelaIBPT =
    "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n"
    "22021000;;0;Aguas minerais;13,45;15,45;18,00;0,00;01/07/2026;31/12/2026;A1B2C3;26.1.C;IBPT\r\n";

} // namespace

// A station with its own store, talking to a real update server on this machine. SetUp leaves the
// program and the tax table at the published versions, so a plain start offers nothing; each test
// then publishes something newer or breaks one piece.
class UpdateFixture : public StationFixture {
protected:
    std::unique_ptr<kvtest::TrustedCA> ca; // trusted by the HTTP transport while it lives
    std::unique_ptr<kvsim::UpdateServer> atualiza;
    // Paths the program asked to have started. The hook set in SetUp only records them, so a test
    // never launches a process.
    QStringList iniciados;
    QString arquivoPrograma;
    // 300 KiB that do not compress, so the download is long enough to report progress more than
    // once and to be cut in the middle.
    QByteArray programaNovo = aleatorio(300 * 1024); // several progress steps

    // The order matters: the store must exist before loja() runs statements on it, the CA before
    // configServidor(true) takes its certificate files, and the server must be started before
    // configurarAtualizacao() writes its port to the settings.
    void SetUp() override
    {
        StationFixture::SetUp();
        criarLoja();
        ca = std::make_unique<kvtest::TrustedCA>(st.file(QStringLiteral("ca")));
        atualiza = std::make_unique<kvsim::UpdateServer>(configServidor(true));
        ASSERT_TRUE(atualiza->start());
        configurarAtualizacao();
        // The company's tax table and the running version, both current.
        loja(QStringLiteral("insert into CONTRIBUINTE (ID, UF) values (1, 'SP')"));
        atualiza->publicar(QStringLiteral("TABELAIBPT"), QStringLiteral("26.1.0.0"), kRemotoTabela, kTabelaIBPT);
        atualiza->publicarVersao(QStringLiteral("korvipdv"), QStringLiteral("1.0.0.0"), QString());
        st.write(QStringLiteral("IBPT/TabelaIBPTaxSP.csv"), kTabelaIBPT);
        // Version rows carry the station's name, so the row is written under the name the program
        // will use for this machine.
        loja(QStringLiteral("insert into VERSOES (APP, VERSAO, ESTACAO) values ('TABELAIBPT', '26.1.0.0', '%1')")
                 .arg(TExec::NomePC()));
        arquivoPrograma = st.file(QStringLiteral("bin/korvipdv"));
        st.write(QStringLiteral("bin/korvipdv"), kProgramaAntigo);
        // Points the update at a scratch file, so a swap never touches the running test program.
        TAtualizacaoOnline::vArquivoPrograma = arquivoPrograma;
        // The hook is static and captures this fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        TAtualizacaoOnline::IniciarPrograma = [this](const QString& p) { iniciados << p; };
    }

    // Stops the server first, then clears the static path and hook, which would otherwise carry
    // over into the next test. The CA goes before the base class ends the station that holds its
    // files.
    void TearDown() override
    {
        atualiza.reset();
        TAtualizacaoOnline::vArquivoPrograma.clear();
        TAtualizacaoOnline::IniciarPrograma = [](const QString&) {};
        ca.reset();
        StationFixture::TearDown();
    }

    // Two separate accounts: one for the SQL side, one for file downloads. Without tls no
    // certificate is set and the files are served over plain HTTP; with it, ca must already exist.
    kvsim::UpdateServerSettings configServidor(bool tls)
    {
        kvsim::UpdateServerSettings s;
        s.folder = st.file(QStringLiteral("servidor/arquivos"));
        s.database = st.file(QStringLiteral("servidor/atualiza.db"));
        s.sqlUser = QStringLiteral("atualiza");
        s.sqlPassword = QStringLiteral("segredo-atualiza");
        s.fileUser = QStringLiteral("download");
        s.filePassword = kSenhaConta;
        if (tls) {
            s.certFile = ca->ca().serverCertFile;
            s.keyFile = ca->ca().serverKeyFile;
        }
        return s;
    }

    // Needs a started server, because the port is read from it. Call it again after replacing the
    // server. extra lands at the end of the ATUALIZACAO section, so keys such as SEMTLS need no
    // header of their own.
    void configurarAtualizacao(const QString& extra = {})
    {
        writeConfigGeral(QStringLiteral("[ATUALIZACAO]\r\nSERVIDOR=%1\r\nPORTA=%2\r\nUSUARIO=%3\r\nSENHA=%4\r\n")
                             .arg(cifra(QStringLiteral("127.0.0.1")), cifra(QString::number(atualiza->sqlPort())),
                                  cifra(QStringLiteral("atualiza")), cifra(QStringLiteral("segredo-atualiza")))
                         + extra);
    }

    // publicar also records the digest of the archive, so this alone gives an update that
    // installs. Tests that want a missing or wrong digest call publicarVersao afterwards.
    void publicarPrograma(const QString& versao, const QByteArray& zip)
    {
        atualiza->publicar(QStringLiteral("korvipdv"), versao, QStringLiteral("atualizacao/KorviPDV.zip"), zip);
    }
    // The program sits in a folder and the text file at the top, so an installation shows that
    // folders inside the archive are dropped.
    QByteArray zipDoPrograma()
    {
        return zipCom({{QStringLiteral("KorviPDV/korvipdv"), programaNovo}, {QStringLiteral("LEIAME.txt"), "novidades"}});
    }

    // Runs a statement on the station's store.
    QVariant loja(const QString& sql)
    {
        // Holds the first column of the first row. Statements that return no rows leave it
        // invalid, which reads as an empty string.
        QVariant v;
        {
            // The connection has a name of its own, apart from those of the program. The inner
            // block makes the query and the database handle go away before removeDatabase, which
            // must not find them in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("teste-loja"));
            db.setDatabaseName(st.file(QStringLiteral("loja.db")));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
            if (q.next())
                v = q.value(0);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("teste-loja"));
        return v;
    }
    // Empty when the station has no row for the application, which the tax table test uses to
    // prove that no version was recorded.
    QString versaoLocal(const QString& app = QStringLiteral("korvipdv"))
    {
        return loja(QStringLiteral("select VERSAO from VERSOES where APP = '%1'").arg(app)).toString();
    }

    // Nothing the operator saw or the splash showed carries the account's password.
    void semSenha(const std::unique_ptr<TPrograma>& p)
    {
        for (const auto& m : op.messages)
            EXPECT_FALSE(m.text.contains(kSenhaConta)) << m.text.toStdString();
        // The data module may be missing, and then there are no splash texts to search.
        if (p->dm) {
            for (const QString& t : p->dm->Inicio().TextosEtapa)
                EXPECT_FALSE(t.contains(kSenhaConta)) << t.toStdString();
        }
    }
};

TEST_F(UpdateFixture, NewerVersionIsDownloadedWithProgressInstalledAndRestarted)
{
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    // A leftover settings file that the update has to delete; its absence is checked further down.
    st.write(QStringLiteral("KorviPDVFTP.ini"), "[FTP]\r\n");
    op.buttons = {0}; // "SIM"

    auto p = programa();
    // Encerrado, because the new program takes over. Starts that install nothing end in Pronto,
    // even when the update failed.
    EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);

    // A station without a version row starts at 1.0.0.0 and is asked.
    ASSERT_GE(op.messages.size(), 2u) << op.lastText().toStdString();
    EXPECT_EQ(op.messages[0].text, kPergunta);
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Pergunta"));
    EXPECT_EQ(op.messages[0].kind, TExec::MessPergunta);
    EXPECT_EQ(op.messages[0].buttons, (QStringList{QStringLiteral("SIM"), QStringLiteral("NÃO")}));
    EXPECT_EQ(op.messages[1].text, kConcluida);
    EXPECT_EQ(op.messages[1].title, QStringLiteral("Aviso"));

    const QStringList& t = p->dm->Inicio().TextosEtapa;
    // The splash texts are kept in order, so what lies between these two entries is exactly the
    // progress of the download. indexOf gives -1 for a missing text, and the two ASSERT lines stop
    // the test before such a value is used as a position.
    const auto baixando = t.indexOf(QStringLiteral("Baixando Atualização..."));
    const auto fim = t.indexOf(QStringLiteral("Finalizado o Download..."));
    ASSERT_GE(baixando, 0);
    ASSERT_GT(fim, baixando);
    QStringList progresso;
    for (auto i = baixando + 1; i < fim; ++i)
        progresso << t.at(i);
    // At least two steps show that progress is reported along the way and not only at the end; it
    // also keeps last() below from running on an empty list.
    ASSERT_GE(progresso.size(), 2) << t.join(u'|').toStdString();
    for (const QString& s : progresso)
        EXPECT_TRUE(s.startsWith(QStringLiteral("Baixando ")) && s.contains(QStringLiteral(" KBs - "))) << s.toStdString();
    EXPECT_TRUE(progresso.last().endsWith(QStringLiteral(" - 100%"))) << progresso.last().toStdString();
    EXPECT_GT(t.indexOf(QStringLiteral("Trocando Executável...")), fim);
    EXPECT_TRUE(t.contains(QStringLiteral("Apagando antigo ini...")));
    EXPECT_TRUE(t.contains(QStringLiteral("Atualização Finalizada...")));
    // The later stages still ran in this copy.
    EXPECT_EQ(t.last(), QStringLiteral("Abrindo..."));

    // Program swapped, previous one kept, other files beside it, folders dropped.
    EXPECT_EQ(st.read(QStringLiteral("bin/korvipdv")), programaNovo);
    EXPECT_EQ(st.read(QStringLiteral("bin/korvipdv_Backup")), kProgramaAntigo);
    EXPECT_EQ(st.read(QStringLiteral("bin/LEIAME.txt")), QByteArray("novidades"));
    EXPECT_TRUE(QFileInfo(arquivoPrograma).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("KorviPDVFTP.ini"))));
    EXPECT_EQ(versaoLocal(), QStringLiteral("1.0.0.1"));

    // Restart: the same program file, and this copy asked to end.
    EXPECT_EQ(iniciados, QStringList{arquivoPrograma});
    EXPECT_TRUE(p->dm->Inicio().ReinicioSolicitado);
    EXPECT_TRUE(p->dm->FimSolicitado);
    semSenha(p);

    // Next start: same version on both sides, nothing asked.
    p.reset();
    // Cleared so that the check below speaks only of the second start.
    op.messages.clear();
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    // The single download is the program archive of the first start; the tax table was current
    // both times.
    EXPECT_EQ(atualiza->downloads(), 1);
}

TEST_F(UpdateFixture, ArchiveThatDoesNotMatchItsVersionIsRefused)
{
    const QByteArray bom = zipDoPrograma();
    // The prefix tells which check refused the archive: the digest cases fail as download errors,
    // the content cases as errors of the swap.
    const QString prefixoDownload = QStringLiteral("Erro ao baixar a atualização: ");
    const QString prefixoTroca = QStringLiteral("Erro ao trocar o executável: ");
    // publicar prepares the server for one case. In the last one the archive also holds a valid
    // korvipdv, so the refusal can come only from the other entry, whose name would be \"..\" once
    // its folder is dropped.
    struct Case {
        const char* name;
        std::function<void()> publicar;
        QString mensagem;
    } cases[] = {
        {"digest of another file",
         [&] {
             publicarPrograma(QStringLiteral("1.0.0.1"), bom);
             // Replaces the digest recorded with the archive while the archive itself stays as
             // published.
             atualiza->publicarVersao(QStringLiteral("korvipdv"), QStringLiteral("1.0.0.1"),
                                      QString::fromLatin1(QCryptographicHash::hash("outro", QCryptographicHash::Sha256).toHex()));
         },
         prefixoDownload + QStringLiteral("o arquivo baixado não confere com o resumo SHA-256 publicado")},
        {"no digest published",
         [&] {
             publicarPrograma(QStringLiteral("1.0.0.1"), bom);
             atualiza->publicarVersao(QStringLiteral("korvipdv"), QStringLiteral("1.0.0.1"), QString());
         },
         prefixoDownload + QStringLiteral("a versão publicada não traz o resumo SHA-256 do arquivo")},
        {"archive without the program",
         [&] { publicarPrograma(QStringLiteral("1.0.0.1"), zipCom({{QStringLiteral("LEIAME.txt"), "x"}})); },
         prefixoTroca + QStringLiteral("o arquivo de atualização não contém korvipdv")},
        {"not a zip", [&] { publicarPrograma(QStringLiteral("1.0.0.1"), "isto não é um zip"); },
         prefixoTroca + QStringLiteral("o arquivo de atualização não é um zip válido")},
        {"entry escaping by name", [&] { publicarPrograma(QStringLiteral("1.0.0.1"), zipCom({{QStringLiteral("a/.."), "x"}, {QStringLiteral("korvipdv"), "y"}})); },
         prefixoTroca + QStringLiteral("nome de arquivo inválido no arquivo de atualização")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.publicar();
        op.messages.clear();
        op.buttons = {0};
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
        ASSERT_EQ(op.messages.size(), 2u) << op.lastText().toStdString();
        EXPECT_EQ(op.messages[1].text, c.mensagem);
        EXPECT_EQ(op.messages[1].title, QStringLiteral("Erro"));
        EXPECT_EQ(op.messages[1].kind, TExec::MessError);
        const QStringList& t = p->dm->Inicio().TextosEtapa;
        // The digest, too, is checked under this stage, so its text is present in all the cases
        // here, unlike after an interrupted transfer.
        EXPECT_EQ(t.at(t.indexOf(QStringLiteral("Trocando Executável...")) + 1), QStringLiteral("ERRO"));
        EXPECT_FALSE(t.contains(QStringLiteral("Atualização Finalizada...")));
        EXPECT_EQ(st.read(QStringLiteral("bin/korvipdv")), kProgramaAntigo);
        EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("bin/LEIAME.txt"))));
        EXPECT_EQ(versaoLocal(), QStringLiteral("1.0.0.0"));
        EXPECT_TRUE(iniciados.isEmpty());
        EXPECT_FALSE(p->dm->FimSolicitado);
        // No unpacking leftovers beside the program.
        EXPECT_EQ(QDir(st.file(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
                  QFileInfo::exists(st.file(QStringLiteral("bin/korvipdv_Backup"))) ? 2 : 1);
    }
}

TEST_F(UpdateFixture, NoBackupOfTheRunningProgramNoSwap)
{
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    // The backup's place is taken by something that cannot be removed.
    st.write(QStringLiteral("bin/korvipdv_Backup/preso"), "x");
    // Accepts the offer, so the update gets as far as the swap.
    op.buttons = {0};
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    ASSERT_EQ(op.messages.size(), 2u) << op.lastText().toStdString();
    EXPECT_EQ(op.messages[1].text, QStringLiteral("Erro ao trocar o executável: não foi possível apagar a cópia de segurança anterior ")
                                       + st.file(QStringLiteral("bin/korvipdv_Backup")));
    EXPECT_EQ(op.messages[1].kind, TExec::MessError);
    // The refusal comes before anything is replaced: the program is untouched, no other file from
    // the archive appears, and the version row stays, so the next start offers the update again.
    EXPECT_EQ(st.read(QStringLiteral("bin/korvipdv")), kProgramaAntigo);
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("bin/LEIAME.txt"))));
    EXPECT_EQ(versaoLocal(), QStringLiteral("1.0.0.0"));
    EXPECT_TRUE(iniciados.isEmpty());
    EXPECT_FALSE(p->dm->FimSolicitado);
}

TEST_F(UpdateFixture, InterruptedDownloadLeavesProgramAndVersion)
{
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    // The archive holds 300 KiB of random bytes, so a cut after 100 KiB always falls inside the
    // transfer.
    atualiza->setCorteApos(100 * 1024);
    op.buttons = {0};
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    ASSERT_EQ(op.messages.size(), 2u);
    EXPECT_TRUE(op.messages[1].text.startsWith(QStringLiteral("Erro ao baixar a atualização: "))) << op.messages[1].text.toStdString();
    const QStringList& t = p->dm->Inicio().TextosEtapa;
    // The swap stage is never announced, because the transfer fails before there is a whole file
    // to check.
    EXPECT_FALSE(t.contains(QStringLiteral("Trocando Executável...")));
    // The partial archive must not stay behind in the station's folder.
    EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("KorviPDV.zip"))));
    EXPECT_EQ(st.read(QStringLiteral("bin/korvipdv")), kProgramaAntigo);
    EXPECT_EQ(versaoLocal(), QStringLiteral("1.0.0.0"));
    EXPECT_TRUE(iniciados.isEmpty());
    semSenha(p);
}

TEST_F(UpdateFixture, OfferFollowsPartByPartComparisonAndOperatorsAnswer)
{
    publicarPrograma(QStringLiteral("2.0.0.0"), zipDoPrograma());
    // Parts are compared one by one: 1 is below 2, so the offer is made although the second part
    // is 10 against 0.
    loja(QStringLiteral("insert into VERSOES (APP, VERSAO, ESTACAO) values ('korvipdv', '1.10.0.0', '%1')").arg(TExec::NomePC()));
    // "NÃO": nothing downloaded, asked again at the next start.
    for (int vez = 0; vez < 2; ++vez) {
        op.messages.clear();
        // The answer is the position of the button, so 1 is the second one.
        op.buttons = {1};
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, kPergunta);
    }
    // Two refusals, and neither start fetched anything, the tax table included, since it is
    // current.
    EXPECT_EQ(atualiza->downloads(), 0);

    // A station ahead of the server is not offered the older version.
    loja(QStringLiteral("update VERSOES set VERSAO = '2.0.0.10' where APP = 'korvipdv'"));
    op.messages.clear();
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    // Nothing published for the program: said so, no offer.
    p.reset();
    atualiza->executar(QStringLiteral("delete from VERSOES where APP = 'korvipdv'"));
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Sem versão online para esta aplicação"));
}

TEST_F(UpdateFixture, DownloadNeedsAVerifiedServerUnlessPlainIsAllowed)
{
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    // The version row and the download both need a verified server: an
    // unverified one is refused when the update server is first asked.
    struct Case {
        // conecta tells whether the station should reach the point of offering the update. Two
        // rules are covered: allowing plain HTTP does not make an unknown certificate acceptable,
        // and only a capital S allows it, since a lowercase s is refused.
        const char* name;
        bool tls;
        bool confiaCA;
        const char* semTls;
        bool conecta;
    } cases[] = {
        {"https, trusted", true, true, "N", true},
        {"https, unknown CA", true, false, "N", false},
        {"https, unknown CA, plain allowed", true, false, "S", false},
        {"plain http", false, true, "N", false},
        {"plain http, setting lowercase", false, true, "s", false},
        {"plain http allowed", false, true, "S", true},
    };
    const QString semServidor = QStringLiteral("Não foi possivel conectar ao Servidor de Atualização");
    // A CA that did not sign the server's certificate.
    const kvtest::TlsTestCA outraCA(st.file(QStringLiteral("outra-ca")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The old server is closed before the new one opens the same folder and database. What was
        // published stays there, so the update need not be published again.
        atualiza.reset();
        atualiza = std::make_unique<kvsim::UpdateServer>(configServidor(c.tls));
        ASSERT_TRUE(atualiza->start());
        configurarAtualizacao(QStringLiteral("SEMTLS=%1\r\n").arg(QLatin1String(c.semTls)));
        // This setting is global to the process, so every case sets it anew instead of inheriting
        // that of the case before.
        kv::setDefaultHttpCaFile(c.confiaCA ? ca->ca().caCertFile : outraCA.caCertFile);
        op.messages.clear();
        // Declines the offer, so the cases that connect also end with a single message and no
        // download.
        op.buttons = {1};
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
        ASSERT_EQ(op.messages.size(), 1u);
        if (c.conecta)
            EXPECT_EQ(op.messages[0].kind, TExec::MessPergunta);
        else
            EXPECT_EQ(op.messages[0].text, semServidor);
        EXPECT_FALSE(p->dm->Inicio().TextosEtapa.contains(QStringLiteral("Baixando Atualização...")));
    }
}

TEST_F(UpdateFixture, WrongDownloadAccountIsAnErrorWithoutShowingThePassword)
{
    // The station gets its download account from the server, and this row now carries a password
    // the file side does not accept. The wrong one contains the right one, so semSenha would find
    // either if it were shown.
    atualiza->publicarConta(atualiza->fileAddress(), QStringLiteral("download"), kSenhaConta + QStringLiteral("x"));
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    const QStringList& t = p->dm->Inicio().TextosEtapa;
    EXPECT_TRUE(t.contains(QStringLiteral("Erro ao Atualizar..."))) << t.join(u'|').toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Erro ao Atualizar IBPT...")));
    // This failure is reported only on the splash: no message to confirm and no offer, and the
    // start still ends in Pronto.
    EXPECT_TRUE(op.messages.empty());
    semSenha(p);

    // No account at all: the same.
    p.reset();
    atualiza->executar(QStringLiteral("delete from FTP"));
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    EXPECT_TRUE(p->dm->Inicio().TextosEtapa.contains(QStringLiteral("Erro ao Atualizar...")));
}

TEST_F(UpdateFixture, TaxTableIsFetchedWhenMissingAndRefreshedWhenOlder)
{
    const QString remoto = kRemotoTabela;
    // Both the file and all version rows go, so the start meets a station that has neither the
    // table nor a record of it.
    QFile::remove(st.file(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")));
    loja(QStringLiteral("delete from VERSOES"));

    // Missing: downloaded without comparing or recording a version.
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    QStringList t = p->dm->Inicio().TextosEtapa;
    EXPECT_TRUE(t.contains(QStringLiteral("Criando Tabela IBPT..."))) << t.join(u'|').toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("Inicializando o programa...")));
    EXPECT_EQ(st.read(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")), kTabelaIBPT);
    // Finding the code shows that the downloaded file was also loaded, not only saved.
    EXPECT_NE(p->dm->IBPT().Procurar(QStringLiteral("22021000"), QString(), tabNCM), nullptr);
    EXPECT_TRUE(versaoLocal(QStringLiteral("TABELAIBPT")).isEmpty());

    // Present: versions compared, the newer one fetched and recorded.
    p.reset();
    // Same code, different description, so the content of the file tells which of the two tables
    // is in place.
    const QByteArray nova = QByteArray(kTabelaIBPT).replace("Aguas minerais", "Aguas gaseificadas");
    atualiza->publicar(QStringLiteral("TABELAIBPT"), QStringLiteral("26.2.0.0"), remoto, nova);
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    t = p->dm->Inicio().TextosEtapa;
    EXPECT_TRUE(t.contains(QStringLiteral("Atualizando Tabela IBPT...")));
    EXPECT_TRUE(t.contains(QStringLiteral("Atualização IBPT Finalizada...")));
    EXPECT_EQ(st.read(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")), nova);
    EXPECT_EQ(versaoLocal(QStringLiteral("TABELAIBPT")), QStringLiteral("26.2.0.0"));

    // A broken transfer keeps the table in use, which still loads.
    p.reset();
    // The extra 200 KiB make the file long enough for the cut at 50 KiB to hit it.
    atualiza->publicar(QStringLiteral("TABELAIBPT"), QStringLiteral("26.3.0.0"), remoto, nova + aleatorio(200 * 1024));
    atualiza->setCorteApos(50 * 1024);
    op.messages.clear();
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    t = p->dm->Inicio().TextosEtapa;
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Erro ao baixar a atualização: ")));
    // The file in use is replaced only after a complete and verified transfer, so the older table
    // is still there byte for byte.
    EXPECT_EQ(st.read(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")), nova);
    EXPECT_TRUE(t.contains(QStringLiteral("Inicializando o programa..."))) << t.join(u'|').toStdString();
    // The recorded version stays behind the published one, so the next start tries the download
    // again.
    EXPECT_EQ(versaoLocal(QStringLiteral("TABELAIBPT")), QStringLiteral("26.2.0.0"));

    // A table that does not match its published digest is not taken either.
    p.reset();
    // 0 lifts the cut, so the transfer completes and the digest is what refuses the file.
    atualiza->setCorteApos(0);
    // 64 hex digits, the right length for SHA-256, so the refusal comes from the comparison and
    // not from a missing digest.
    atualiza->publicarVersao(QStringLiteral("TABELAIBPT"), QStringLiteral("26.3.0.0"), QString(64, QLatin1Char('0')));
    op.messages.clear();
    p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    EXPECT_EQ(op.lastText(), QStringLiteral("Erro ao baixar a atualização: o arquivo baixado não confere com o resumo SHA-256 publicado"));
    EXPECT_EQ(st.read(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")), nova);
    EXPECT_EQ(versaoLocal(QStringLiteral("TABELAIBPT")), QStringLiteral("26.2.0.0"));
}

TEST(UpdateVersions, ComparedPartByPartAsNumbers)
{
    struct Case {
        const char* a;
        const char* b;
        int esperado;
    } cases[] = {
        {"1.10.0.0", "2.0.0.0", -1},  // the old digit-joining read this as 11000 > 2000
        {"1.9.0.0", "1.10.0.0", -1},
        {"1.0.0.0", "1.0.0.1", -1},
        {"1.2.10.3", "1.2.9.30", 1},
        {"1.0", "1.0.0.0", 0},
        {"1.0.0.1", "1.0", 1},
        {"01.002.0.0", "1.2.0.0", 0},
        {"99999999999999999999.0", "99999999999999999998.9", 1}, // beyond 64 bits
        {"", "1.0.0.0", -1},          // not a version: counts as 0
        {"1.a.0.0", "0", 0},
        {"1..0", "0.0", 0},
        {" 1.0.0.2 ", "1.0.0.1", 1},
        {"0", "0", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TdmAtualiza::CompararVersao(QLatin1String(c.a), QLatin1String(c.b)), c.esperado) << c.a << " vs " << c.b;
        // The same pair swapped must give the opposite sign, and equal versions 0 both ways.
        EXPECT_EQ(TdmAtualiza::CompararVersao(QLatin1String(c.b), QLatin1String(c.a)), -c.esperado) << c.b << " vs " << c.a;
    }
}

TEST(UpdateProgress, TextShowsMegabytesAndPercentWithTheDecimalComma)
{
    Tdm dmTeste(nullptr);
    // 10 times 1048576. The number shown is the bytes divided by 1048576 with three decimals:
    // 1572864 gives 1,500, and 1572864 of 10485760 gives 15%.
    dmTeste.Atualizacao().FnTamanhoTotal = 10485760;
    struct Case {
        qint64 bytes;
        const char* texto;
    } cases[] = {
        {5242880, "Baixando 5,000 KBs - 50%"},
        {0, "Baixando 0,000 KBs - 0%"},
        {10485760, "Baixando 10,000 KBs - 100%"},
        {1572864, "Baixando 1,500 KBs - 15%"},
    };
    for (const auto& c : cases) {
        // Called directly, as the download does for each step, with no server or transfer behind
        // it. The counts go down as well as up, so the text has to follow the argument of each
        // call.
        dmTeste.Atualizacao().IdFTP1Work(c.bytes);
        EXPECT_EQ(dmTeste.Inicio().TextosEtapa.last(), QString::fromUtf8(c.texto));
    }
    // Size not told by the server: no percentage, no division by zero.
    dmTeste.Atualizacao().FnTamanhoTotal = 0;
    dmTeste.Atualizacao().IdFTP1Work(1048576);
    EXPECT_EQ(dmTeste.Inicio().TextosEtapa.last(), QStringLiteral("Baixando 1,000 KBs"));
}

TEST_F(UpdateFixture, StationVersionThatCannotBeRecordedCountsAsZero)
{
    publicarPrograma(QStringLiteral("1.0.0.1"), zipDoPrograma());
    // Refuses every insert into VERSOES from here on. The tax table row was written in SetUp, so
    // only the missing row of the program is affected.
    loja(QStringLiteral("create trigger SEM_VERSAO before insert on VERSOES begin select raise(abort, 'recusado'); end"));
    // Answers are used in the order the boxes appear: the error about the version row comes first,
    // the offer second.
    op.buttons = {0, 1}; // "OK", then "NÃO"
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
    ASSERT_EQ(op.messages.size(), 2u) << op.lastText().toStdString();
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Erro ao Inserir Versão"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(op.messages[0].kind, TExec::MessError);
    EXPECT_EQ(op.messages[1].text, kPergunta);
    EXPECT_TRUE(p->dm->Inicio().TextosEtapa.contains(QStringLiteral("ERRO")));
}
