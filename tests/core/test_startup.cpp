/*
 * Starts the station program in a temporary folder, against a local test server and SQLite files,
 * and checks how the start ends: ready, refused as a second copy, or stopped with a message. A
 * test shapes the ini, store and tax files first, because Iniciar reads them. Messages and dialogs
 * go to a scripted operator, which records the messages and answers dialogs from a queue. Tests
 * that start more than once destroy the program before changing its files. The last test leaves
 * the station aside and drives event delivery alone.
 */
#include "support/StationFixture.h"

#include "core/ConexoesEstacao.h"
#include "core/PecasEstacao.h"
#include "core/Permissoes.h"
#include "core/uFormPesquisaPadrao.h"
#include "core/uFormSenha.h"
#include "core/uFuncoes.h"
#include "core/udmPrincipal.h"
#include "core/InicioEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "platform/DataSet.h"
#include "platform/SingleInstance.h"
#include "sale/EntradaItem.h"
#include "sale/uFormPrincipal.h"
#include "services/KvIBPTax.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <unistd.h>

namespace {
const QString kUpdateMsg = QStringLiteral("Não foi possivel conectar ao Servidor de Atualização");
}

TEST_F(StationFixture, StartsAndRunsEveryStageInOrder)
{
    auto p = programa();
    // The later checks read through dm, so a start that is not ready ends the test here, with the
    // operator's last message as the explanation.
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    ASSERT_NE(p->dm, nullptr);
    // ERRO belongs to the update check just before it, and the IBPT update fails too; both are
    // stages the start passes over, so they are part of the expected run and not a sign of a
    // broken fixture.
    const QStringList esperado{
        QStringLiteral("Iniciando..."),
        QStringLiteral("Carregando Configurações..."),
        QStringLiteral("Conectando com o Servidor..."),
        QStringLiteral("Conectando com o Banco de Dados..."),
        QStringLiteral("Conectando com o Banco de Auditoria..."),
        QStringLiteral("Verificando Atualizações da Aplicação..."),
        QStringLiteral("ERRO"),
        QStringLiteral("Validando Base de Dados..."),
        QStringLiteral("Configurando Terminal..."),
        QStringLiteral("Abrindo Tabelas..."),
        QStringLiteral("Verificando Tabela IBPT..."),
        QStringLiteral("Erro ao Atualizar IBPT..."),
        QStringLiteral("Carregando Tabela IBPT..."),
    };
    // Only the first 13 texts are pinned to this order, plus the last one below. Stages between
    // them may change without failing this test.
    EXPECT_EQ(p->dm->Inicio().TextosEtapa.mid(0, esperado.size()), esperado);
    EXPECT_EQ(p->dm->Inicio().TextosEtapa.last(), QStringLiteral("Abrindo..."));
    // Without an update server the check says so and the start goes on.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, kUpdateMsg);
    EXPECT_EQ(op.messages[0].kind, TExec::MessError);

    EXPECT_TRUE(p->dm->Conexoes().Conexao.isOpen());
    EXPECT_TRUE(p->dm->Conexoes().ConnAuditoria.isOpen());
    EXPECT_TRUE(p->dm->Conexoes().RESTDataBase.isConnected());
    EXPECT_TRUE(p->dm->Valores().ServidorNfce);
    EXPECT_EQ(p->dm->Valores().vPostoIP, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(p->dm->Tabelas().Forma_pag.active());
    EXPECT_TRUE(p->dm->Tabelas().sqlAbastec.active());
    EXPECT_TRUE(p->dm->Servicos().DataHoje().isValid());
    // Date and time come from one reading of the server's clock.
    EXPECT_EQ(p->dm->Servicos().DataHoje(), p->dm->Servicos().sqlHoraHoje.date());
    EXPECT_EQ(p->dm->Valores().vTipoEmpresa, 0);
    EXPECT_TRUE(QDir(st.file(QStringLiteral("IBPT"))).exists());
    ASSERT_NE(p->FormVenda, nullptr);
    EXPECT_EQ(p->Titulo, QStringLiteral("Korvi PDV"));
}

// The program makes one salesperson password dialog on its store; the sale
// screen (its item entry too), the forecourt's pieces and the permission
// login all get that one.
TEST_F(StationFixture, OnePasswordDialogOnTheStoreServesEveryScreen)
{
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    // The expected dialog is taken from the program's pieces, and the checks below compare
    // addresses: an equal but separate dialog in a screen would fail.
    TPasswordDlg* dlg = p->Pecas().senhaVendedor;
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(dlg->objectName(), QStringLiteral("PasswordDlg"));
    auto* venda = qobject_cast<TFormVenda*>(p->FormVenda);
    ASSERT_NE(venda, nullptr);
    EXPECT_EQ(venda->Servicos().senhaVendedor, dlg);
    EXPECT_EQ(venda->Servicos().Login().senhaVendedor, dlg);
    EXPECT_EQ(p->Pecas().permissoes->Login.senhaVendedor, dlg);

    kv::db::Connection& loja = p->dm->Conexoes().Conexao;
    loja.exec(QStringLiteral("insert into VENDEDOR (ID, NOME, SENHA) values (5, 'ANA', 'ABC1')"));
    // The salesperson is also linked to the company the program runs for, with the id taken from
    // the running program instead of a fixed number.
    loja.exec(QStringLiteral("insert into VENDEDOR_EMPRESA (ID_VENDEDOR, ID_CONTRIBUINTE) values (5, :e)"),
              {{QStringLiteral("e"), p->Pecas().IdEmpresa()}});
    op.messages.clear();
    // Runs one choice of salesperson. Two answers are queued before EscolherVendedor because it
    // opens its dialogs while it runs: the search grid first, where a double click takes the
    // current row, then the password dialog.
    const auto vendedor = [&](const QString& senha) {
        op.modals.push_back([](QDialog* d) {
            auto* f = qobject_cast<TFormPesquisaPadrao*>(d);
            EXPECT_NE(f, nullptr);
            // EXPECT_NE does not leave the function, so the null form has to be turned away by
            // hand before it is used.
            if (!f)
                return 0;
            f->show();
            f->GridPesquisaDblClick();
            return f->result();
        });
        // The password is captured by value, since an answer that no dialog takes stays in the
        // queue after this call has returned.
        op.modals.push_back([&, senha](QDialog* d) {
            // The dialog that really opens must be the shared one, not merely the one the screens
            // point to.
            EXPECT_EQ(d, dlg);
            dlg->Password->setText(senha);
            dlg->btnOK->click();
            return dlg->result();
        });
        return venda->Entrada->EscolherVendedor();
    };
    // Checked against the program's store.
    EXPECT_EQ(vendedor(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(op.lastText(), QStringLiteral("Usuário ou senha inválido!"));
    EXPECT_EQ(vendedor(QStringLiteral("abc1")), std::make_optional(std::make_pair(5, QStringLiteral("ANA"))));
    // Two calls queued four answers. An empty queue shows that both calls opened the grid and the
    // password dialog, the refused one included.
    EXPECT_TRUE(op.modals.empty());
}

TEST_F(StationFixture, SecondCopyUnderTheSameTitleIsRefused)
{
    // Of these values only a capital S on its own changes the title. A small s and SIM keep the
    // fiscal one, so they meet the fiscal lock.
    struct Case { const char* naoFiscal; QString titulo; } cases[] = {
        {"N", QStringLiteral("Korvi PDV")},
        {"s", QStringLiteral("Korvi PDV")},
        {"SIM", QStringLiteral("Korvi PDV")},
        {"S", QStringLiteral("Korvi PDV Não Fiscal")},
    };
    for (const auto& c : cases) {
        st.write(QStringLiteral("ConfigGeral.ini"), QStringLiteral("[PDV]\nNAOFISCAL=%1\n").arg(QLatin1String(c.naoFiscal)).toUtf8());
        // The lock name is the prefix followed by the title, and a lock object held in this same
        // process is enough to play the other copy. It is declared before p, so it outlives the
        // program it must block.
        kv::SingleInstanceLock outra(prefixo + c.titulo);
        ASSERT_TRUE(outra.tryAcquire());
        op.messages.clear();
        auto p = programa();
        EXPECT_EQ(p->Iniciar(), TPrograma::JaEmUso) << c.naoFiscal;
        // The refusal comes before the data module is made, unlike a failed stage, which leaves dm
        // in place.
        EXPECT_EQ(p->dm, nullptr);
        ASSERT_EQ(op.messages.size(), 1u);
        EXPECT_EQ(op.messages[0].text, c.titulo + QStringLiteral(" Já Está em Uso!"));
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Atenção"));
        EXPECT_EQ(op.messages[0].buttons, QStringList{QStringLiteral("OK")});
    }
    // A fiscal and a non-fiscal copy hold different locks.
    kv::SingleInstanceLock naoFiscal(prefixo + QStringLiteral("Korvi PDV Não Fiscal"));
    ASSERT_TRUE(naoFiscal.tryAcquire());
    // The last case left NAOFISCAL=S in the file. It is replaced so that this start asks for the
    // fiscal title, which is free while the non-fiscal lock is held.
    writeConfigGeral();
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Pronto);
}

TEST_F(StationFixture, StoppingFailuresShowTheirTextAndTheCauseAndEnd)
{
    criarLoja();
    // The bytes of both stores are kept in memory, because cases below delete or overwrite the
    // files and the next case needs them whole.
    const QByteArray loja = st.read(QStringLiteral("loja.db"));
    const QByteArray auditoria = st.read(QStringLiteral("KorviAuditoria.db"));
    const QString kConfig = QStringLiteral("Não foi possivel abrir arquivo de configuração, favor contactar o suporte.");
    const QString kServidor = QStringLiteral("Não foi possivel conectar ao Servidor");
    const QString kBanco = QStringLiteral("Não foi possivel conectar ao Banco de Dados");
    const QString kAuditoria = QStringLiteral("Não foi possivel conectar ao Banco de Auditoria");
    // Enciphered with a key other than the station's. The stored format has no
    // check value, so a wrong key shows only as text that cannot be read; a
    // short value now and then deciphers to readable text by chance, and the
    // random salt would make the case flaky. Draw until the wrong key shows.
    const auto outraChave = [](const QString& v) {
        for (;;) {
            // The other key is in force for the Crypt call alone. It has to be changed back before
            // Decifrar: under the same key the value would decipher well, nothing would be thrown
            // and the loop would not end.
            TExec::SetCryptKey(QString(94, QLatin1Char('k')));
            const QString c = TExec::Crypt(QStringLiteral("C"), v);
            TExec::SetCryptKey({});
            try {
                TConexoesEstacao::Decifrar(QStringLiteral("x.ini"), QStringLiteral("S"), QStringLiteral("K"), c);
            } catch (const EFalhaInicio&) {
                return c;
            }
        }
    };
    // One way to break the station and the two lines it must produce: message is the whole first
    // line, cause the beginning of the second. prepare captures by reference and runs inside the
    // loop, after the station was put back, not when the table is built.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        QString message;
        QString cause; // the start of the second line
    } cases[] = {
        {"no ConfigGeral.ini", [&] { QFile::remove(st.file(QStringLiteral("ConfigGeral.ini"))); }, kConfig,
         QStringLiteral("Arquivo não encontrado: ") + st.file(QStringLiteral("ConfigGeral.ini"))},
        {"port not a number", [&] { writeConfigGeral({}, QStringLiteral("80a")); }, kServidor,
         QStringLiteral("A porta do servidor ([DADOS] PORTA de ConfigGeral.ini) não é um número")},
        {"plain port value", [&] {
             // Both values are plain here, yet the cause names SERVIDOR: the first unreadable
             // value is the one reported, so PORTA is not mentioned.
             st.write(QStringLiteral("ConfigGeral.ini"), QStringLiteral("[DADOS]\nSERVIDOR=127.0.0.1\nPORTA=8082\n").toUtf8());
         },
         kServidor, QStringLiteral("O valor [DADOS] SERVIDOR de ConfigGeral.ini não está cifrado")},
        {"ConfigGeral.ini of another cipher key", [&] {
             // Both values are enciphered with the wrong key, which must be told apart from the
             // plain values of the case above: the cause speaks of the key, not of a missing
             // cipher.
             st.write(QStringLiteral("ConfigGeral.ini"),
                      QStringLiteral("[DADOS]\nSERVIDOR=%1\nPORTA=%2\n")
                          .arg(outraChave(QStringLiteral("127.0.0.1")), outraChave(QString::number(serverPort)))
                          .toUtf8());
         },
         kServidor, QStringLiteral("A chave de cifra não confere com a do arquivo ConfigGeral.ini")},
        {"station server down", [&] { server->stop(); }, kServidor, QStringLiteral("O servidor não respondeu")},
        {"no Config.ini", [&] { QFile::remove(st.file(QStringLiteral("Config.ini"))); }, kBanco,
         QStringLiteral("Arquivo não encontrado: ") + st.file(QStringLiteral("Config.ini"))},
        {"garbage Config.ini", [&] { st.write(QStringLiteral("Config.ini"), QByteArray("\x01\xff\x00garbage\x7f", 12)); },
         kBanco, QStringLiteral("O banco de dados não está informado em ") + st.file(QStringLiteral("Config.ini"))},
        {"Config.ini of another cipher key", [&] {
             // Only BANCO is given, so the wrong key shows on the store's own file and the server
             // stages before it still pass.
             st.write(QStringLiteral("Config.ini"),
                      QStringLiteral("[DADOS]\nBANCO=%1\n").arg(outraChave(QStringLiteral("loja.db"))).toUtf8());
         },
         kBanco, QStringLiteral("A chave de cifra não confere com a do arquivo Config.ini")},
        {"store file not there", [&] { writeConfig(QStringLiteral("outra-loja.db")); }, kBanco,
         QStringLiteral("Arquivo da loja não encontrado: ") + st.file(QStringLiteral("outra-loja.db"))},
        {"store in a missing folder", [&] { writeConfig(QStringLiteral("pasta/que/nao/existe/loja.db")); }, kBanco,
         QStringLiteral("Arquivo da loja não encontrado: ") + st.file(QStringLiteral("pasta/que/nao/existe/loja.db"))},
        {"corrupt store", [&] { st.write(QStringLiteral("loja.db"), QByteArray(8192, 'x')); }, kBanco,
         QStringLiteral("O arquivo da loja está danificado ou não é um banco de dados: ") + st.file(QStringLiteral("loja.db"))},
        {"audit store missing", [&] { QFile::remove(st.file(QStringLiteral("KorviAuditoria.db"))); }, kAuditoria,
         QStringLiteral("Arquivo de auditoria não encontrado: ") + st.file(QStringLiteral("KorviAuditoria.db"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        op.messages.clear();
        auto p = programa();
        // Encerrado is checked without stopping the test, so the message compared below can still
        // tell which stage really failed.
        EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
        ASSERT_EQ(op.messages.size(), 1u);
        const QStringList linhas = op.messages[0].text.split(QLatin1Char('\n'));
        EXPECT_EQ(linhas.at(0), c.message);
        // The second line is read by index, so its existence is asserted first. A message without
        // a cause ends the test here and prints its text.
        ASSERT_GE(linhas.size(), 2) << op.messages[0].text.toStdString();
        EXPECT_TRUE(linhas.at(1).startsWith(c.cause)) << linhas.at(1).toStdString();
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(op.messages[0].kind, TExec::MessError);
        EXPECT_EQ(op.messages[0].buttons, QStringList{QStringLiteral("OK")});
        // The data module is still there after a failed stage, so the stage list can be read: ERRO
        // is its last entry and Abrindo... was not reached.
        EXPECT_EQ(p->dm->Inicio().TextosEtapa.last(), QStringLiteral("ERRO"));
        EXPECT_TRUE(p->dm->FimSolicitado);
        EXPECT_EQ(p->FormVenda, nullptr);
        // Nothing is made in place of a missing store.
        EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("outra-loja.db"))));
        EXPECT_FALSE(QFileInfo::exists(st.file(QStringLiteral("pasta"))));
        // Put the station back for the next case.
        p.reset();
        // One case stops the server. It comes back on the same port because the configuration
        // written next has to lead to it.
        server->start(serverPort);
        writeConfigGeral();
        writeConfig();
        // Written back whole, which undoes a deleted file as well as a corrupt one.
        st.write(QStringLiteral("loja.db"), loja);
        st.write(QStringLiteral("KorviAuditoria.db"), auditoria);
    }
}

TEST_F(StationFixture, ReadOnlyStoreStopsTheStartWithItsCause)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to read-only files";
    const QString loja = st.file(QStringLiteral("loja.db"));
    ASSERT_TRUE(QFile::setPermissions(loja, QFileDevice::ReadOwner));
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
    // Write permission returns right after the start and before the text is compared, so the
    // folder is left usable whichever way the comparison goes.
    QFile::setPermissions(loja, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(op.lastText(), QStringLiteral("Não foi possivel conectar ao Banco de Dados\nO arquivo da loja está somente para leitura: ") + loja);
}

TEST_F(StationFixture, StoreWithoutCompanyTableFailsValidation)
{
    {
        // The inner block ends the life of db before removeDatabase is called. Qt warns about a
        // connection still in use if a QSqlDatabase copy is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("semtabelas"));
        db.setDatabaseName(st.file(QStringLiteral("outra.db")));
        ASSERT_TRUE(db.open());
        // One unrelated table makes the file a real SQLite database. It passes the checks for a
        // missing or damaged store and fails later, when validation asks for a table it lacks.
        QSqlQuery(db).exec(QStringLiteral("create table X (A int)"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("semtabelas"));
    // SQLite takes a file of zero bytes as an empty database, so the audit stage has something to
    // open and the start gets as far as validation.
    st.write(QStringLiteral("KorviAuditoria.db"), {});
    writeConfig(QStringLiteral("outra.db"));
    auto p = programa();
    EXPECT_EQ(p->Iniciar(), TPrograma::Encerrado);
    ASSERT_FALSE(op.messages.empty());
    EXPECT_TRUE(op.lastText().startsWith(QStringLiteral("Não foi possível validar a base de dados: "))) << op.lastText().toStdString();
    // The driver's English text is only the detail.
    EXPECT_EQ(op.lastText().section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("Não foi possível validar a base de dados: Uma tabela esperada não existe na base de dados"));
    EXPECT_TRUE(op.lastText().section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("Detalhe: "))) << op.lastText().toStdString();
}

TEST_F(StationFixture, PassedOverFailuresLetTheStartGoOn)
{
    criarLoja();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("quebra"));
        db.setDatabaseName(st.file(QStringLiteral("loja.db")));
        ASSERT_TRUE(db.open());
        // Dropping a single table from a complete store makes the opening of tables fail partway,
        // with some opened before it and others still to come.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("drop table BICOS")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("quebra"));
    // ATIVIDADE=2 has to come out as vTipoEmpresa 1, where the plain station of the first test
    // gives 0. It also shows that the configuration is kept although the tables failed.
    st.write(QStringLiteral("params.ini"), "[CONFIG]\nATIVIDADE=2\n");
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    const QStringList& t = p->dm->Inicio().TextosEtapa;
    const auto i = t.indexOf(QStringLiteral("Abrindo Tabelas..."));
    // indexOf gives -1 for a missing stage, and i + 1 would then point at the first entry and
    // mislead the next check.
    ASSERT_GE(i, 0);
    EXPECT_EQ(t.at(i + 1), QStringLiteral("ERRO"));
    // The tables before the failing one stay open, the ones after it closed.
    EXPECT_TRUE(p->dm->Tabelas().Forma_pag.active());
    EXPECT_FALSE(p->dm->Tabelas().Tanques.active());
    EXPECT_EQ(p->dm->Valores().vTipoEmpresa, 1);
}

TEST_F(StationFixture, LoadsTheTaxTableOfTheCompanyState)
{
    criarLoja();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("empresa"));
        db.setDatabaseName(st.file(QStringLiteral("loja.db")));
        ASSERT_TRUE(db.open());
        // The state in this row picks the file: SP leads to TabelaIBPTaxSP.csv, written below
        // under that name.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("insert into CONTRIBUINTE (ID, UF) values (1, 'SP')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("empresa"));
    // A heading and one product, split by semicolons and with decimal commas, as in 13,45. The
    // code 22021000 is the one looked up after the start.
    st.write(QStringLiteral("IBPT/TabelaIBPTaxSP.csv"),
             "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;vigenciafim;chave;versao;fonte\r\n"
             "22021000;;0;Aguas minerais;13,45;15,45;18,00;0,00;01/07/2026;31/12/2026;A1B2C3;26.1.C;IBPT\r\n");
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto);
    const QStringList& t = p->dm->Inicio().TextosEtapa;
    EXPECT_TRUE(t.contains(QStringLiteral("Inicializando o programa..."))) << t.join(u'|').toStdString();
    // Finding the code shows that the rows were really loaded; the stage text alone would not
    // prove it.
    EXPECT_NE(p->dm->IBPT().Procurar(QStringLiteral("22021000"), QString(), tabNCM), nullptr);

    // Without the file the stage shows the error and the start goes on.
    p.reset();
    QFile::remove(st.file(QStringLiteral("IBPT/TabelaIBPTaxSP.csv")));
    // programa() is evaluated before the assignment lets go of the old value. Without the reset
    // above, two programs would exist for a moment.
    p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto);
    const QStringList& t2 = p->dm->Inicio().TextosEtapa;
    const auto i = t2.indexOf(QStringLiteral("Carregando Tabela IBPT..."));
    ASSERT_GE(i, 0);
    // The error must stand directly after its own stage. ERRO also appears for the update check,
    // so looking for it anywhere in the list would prove nothing.
    EXPECT_EQ(t2.at(i + 1), QStringLiteral("ERRO"));
}

TEST_F(StationFixture, ModuleFailureAfterTheStagesIsShownInPortuguese)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("semvendedor"));
        db.setDatabaseName(st.file(QStringLiteral("loja.db")));
        ASSERT_TRUE(db.open());
        // Start-up validation does not stop on this table, so Iniciar still answers Pronto and the
        // failure surfaces as a message from a module.
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("drop table VENDEDOR")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("semvendedor"));
    auto p = programa();
    ASSERT_EQ(p->Iniciar(), TPrograma::Pronto);
    // The update check leaves a message of its own, so the wanted one is searched for by the table
    // name instead of by position.
    const auto it = std::find_if(op.messages.begin(), op.messages.end(),
                                 [](const auto& m) { return m.text.contains(QStringLiteral("VENDEDOR")); });
    ASSERT_NE(it, op.messages.end());
    EXPECT_TRUE(it->text.startsWith(QStringLiteral("Uma tabela esperada não existe na base de dados\nDetalhe: ")))
        << it->text.toStdString();
}

TEST(StationSetUp, InitMakesTheEmbeddedStoreTheStartUpAccepts)
{
    // The station fixture is not used here: its ready-made store would hide what init creates. The
    // folder is filled by the real station program, run as a separate process.
    kvtest::TestStation st;
    kvsim::StationServerSettings s;
    s.database = st.file(QStringLiteral("KorviPDV.db"));
    s.user = QStringLiteral("api");
    s.password = QStringLiteral("segredo");
    kvsim::StationServer server(s);
    const int porta = server.start();
    ASSERT_GT(porta, 0);
    // Runs init against the test server, waiting up to 30 seconds. It is called twice with the
    // same arguments, --force included.
    const auto init = [&] {
        QProcess kv;
        kv.start(QStringLiteral(KV_STATION_BIN),
                 {QStringLiteral("init"), st.path(), QStringLiteral("--force"), QStringLiteral("--server-port"),
                  QString::number(porta), QStringLiteral("--api-user"), QStringLiteral("api"), QStringLiteral("--api-password"),
                  QStringLiteral("segredo")});
        EXPECT_TRUE(kv.waitForFinished(30000));
        EXPECT_EQ(kv.exitCode(), 0) << kv.readAllStandardError().toStdString();
    };
    init();
    ASSERT_TRUE(QFileInfo::exists(st.file(QStringLiteral("KorviPDV.db"))));
    ASSERT_TRUE(QFileInfo::exists(st.file(QStringLiteral("KorviAuditoria.db"))));
    {
        // The connection lives in its own block, so it is gone before the second init works on the
        // same file.
        kv::db::Connection c;
        kv::db::ConnectionSettings cs;
        cs.database = st.file(QStringLiteral("KorviPDV.db"));
        c.open(cs);
        c.exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, 'LOJA')"));
    }
    // Setting up again keeps the store and what it holds.
    init();
    kvtest::ScriptedOperator op;
    TProgramaOpcoes o;
    // A random prefix gives this start lock names of its own, so another copy running on the
    // machine cannot make it answer JaEmUso.
    o.prefixoTrava = QUuid::createUuid().toString(QUuid::WithoutBraces);
    o.pausaPassoMs = 0;
    TPrograma p(o);
    ASSERT_EQ(p.Iniciar(), TPrograma::Pronto) << op.lastText().toStdString();
    // The one company row was inserted between the two runs, so a count of 1 shows that init with
    // --force did not make the store anew.
    EXPECT_EQ(p.dm->Tabelas().CONTRIBUINTE.recordCount(), 1);
}

namespace {

// A screen's object whose handler of some event fails the first time.
class FalhaNoEvento : public QObject {
public:
    std::function<void()> falha;
    int servidos = 0;
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // The count goes up before falha throws, so the failed delivery is counted too and the
        // second one returns true.
        if (++servidos == 1)
            falha();
        return true;
    }
};

} // namespace

// What an event handler throws is shown under "Erro", and the next event
// is served: the program does not end.
TEST(ApplicationObject, AFailingEventHandlerIsShownAndTheProgramGoesOn)
{
    kvtest::ScriptedOperator op;
    // A standard exception is translated and keeps its own text as the detail. A thrown int
    // carries no text at all and gets the general message.
    const struct {
        std::function<void()> falha;
        QString texto;
    } casos[] = {
        {[] { throw std::runtime_error("no such table: VENDEDOR"); },
         QStringLiteral("Uma tabela esperada não existe na base de dados\nDetalhe: no such table: VENDEDOR")},
        {[] { throw 42; }, QStringLiteral("Erro inesperado.")},
    };
    for (const auto& c : casos) {
        op.messages.clear();
        FalhaNoEvento alvo;
        alvo.setObjectName(QStringLiteral("alvo"));
        alvo.falha = c.falha;
        // Makes a fresh event for each delivery and hands the call to Entregar as a function, so
        // that what the handler throws passes through Entregar.
        const auto entregar = [&alvo] {
            QEvent e(QEvent::User);
            return TAplicacao::Entregar(&alvo, [&] { return QCoreApplication::instance()->notify(&alvo, &e); });
        };
        // False is the answer for a handler that threw. The second delivery answers true and adds
        // no message, so servidos ends at 2 and the message count stays at 1.
        EXPECT_FALSE(entregar());
        ASSERT_EQ(op.messages.size(), 1u) << c.texto.toStdString();
        EXPECT_EQ(op.messages[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(op.messages[0].text, c.texto);
        EXPECT_TRUE(entregar());
        EXPECT_EQ(alvo.servidos, 2);
        EXPECT_EQ(op.messages.size(), 1u);
    }
}
