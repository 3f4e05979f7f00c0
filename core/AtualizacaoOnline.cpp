/*
 * Brings the station's program and its tax table up to the versions held on the update server. The
 * version queries leave the last online row in sqlVerVersaoOn of the shared TdmAtualiza, and the
 * later steps take the digest, the application name and the version to record from that row.
 * ConectarFTP fills the account that the downloads use, so it has to run before them. For the
 * program the order is version query, download, swap, recording; a step that fails through Abortar
 * shows its message and throws, which keeps the following steps from running. Progress goes to the
 * start-up splash when there is one.
 */
#include "core/AtualizacaoOnline.h"

#include "core/ErroOperador.h"
#include "core/InicioEstacao.h"
#include "core/ValoresEstacao.h"
#include "platform/DataSet.h"
#include "platform/Database.h"

#include "platform/AtomicFile.h"
#include "platform/BrNumbers.h"
#include "platform/Clock.h"
#include "platform/FileTransfer.h"
#include "services/KvIBPTax.h"
#include "core/uFormSplash.h"
#include "core/udmAtualiza.h"
#include "core/uFuncoes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <climits>
#include <system_error>

namespace {

const QString kArquivoAtualizacao = QStringLiteral("KorviPDV.zip");
const QString kRemotoAtualizacao = QStringLiteral("atualizacao/KorviPDV.zip");
const QString kAppIBPT = QStringLiteral("TABELAIBPT");
const QString kErroDownload = QStringLiteral("Erro ao baixar a atualização: ");
const QString kErroTroca = QStringLiteral("Erro ao trocar o executável: ");

// The new copy starts when the application object goes away, after the
// program body has released the single-instance lock; started earlier it
// would find this copy still holding it.
void iniciarAoSair(const QString& programa)
{
    // The text is static because the exit routine runs long after this call has returned. The
    // routine is registered once and reads the text only then, so a second call just changes which
    // program starts and never starts two.
    static QString pendente;
    static bool agendado = false;
    pendente = programa;
    if (agendado)
        return;
    agendado = true;
    qAddPostRoutine([] { QProcess::startDetached(pendente, {}); });
}

// The execute bits are added to the permissions the file already has, since setPermissions
// replaces the whole set.
bool tornarExecutavel(const QString& arquivo)
{
    return QFile::setPermissions(arquivo, QFile::permissions(arquivo) | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                              | QFileDevice::ExeOther);
}

// Removes a file; true when it is gone (or never was there).
bool apagar(const QString& arquivo)
{
    // exists() follows a symbolic link, so a link whose target is gone counts as absent; the
    // isSymLink test makes sure such a link is still removed.
    const QFileInfo fi(arquivo);
    if (!fi.exists() && !fi.isSymLink())
        return true;
    return QFile::remove(arquivo);
}

// Unpacks every file of a zip archive, without its folders, into 'destino'.
// Returns the file names, or throws with the reason.
QStringList descompactar(const QString& arquivo, const QString& destino)
{
    int erro = 0;
    zip_t* z = zip_open(QFile::encodeName(arquivo).constData(), ZIP_RDONLY, &erro);
    if (!z)
        throw std::runtime_error("o arquivo de atualização não é um zip válido");
    // Releases the archive on every way out, the throws below included. zip_discard closes it
    // without writing anything back.
    struct Fecha {
        zip_t* z;
        ~Fecha() { zip_discard(z); }
    } fecha{z};

    // The names, stripped of folders, are both the result and the duplicate check: the list keeps
    // the archive's order and the set answers the lookups.
    QStringList nomes;
    QSet<QString> vistos;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw std::runtime_error("o arquivo de atualização está danificado");
        QString nome = QString::fromUtf8(st.name);
        if (nome.endsWith(QLatin1Char('/')) || nome.endsWith(QLatin1Char('\\')))
            continue; // a folder entry
        nome.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Only the part after the last separator is kept: "bin\x\a.dll" becomes "bin/x/a.dll" and
        // then "a.dll". Every file therefore lands directly in destino, whatever path its entry
        // carries.
        nome = nome.section(QLatin1Char('/'), -1);
        if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String(".."))
            throw std::runtime_error("nome de arquivo inválido no arquivo de atualização");
        // Without folders, "a/x.dll" and "b/x.dll" would be the same file, and the second would
        // overwrite the first. The whole archive is refused instead.
        if (vistos.contains(nome))
            throw std::runtime_error(("arquivo repetido no arquivo de atualização: " + nome).toStdString());
        vistos.insert(nome);

        zip_file_t* zf = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (!zf)
            throw std::runtime_error("o arquivo de atualização está danificado");
        QFile out(QDir(destino).filePath(nome));
        if (!out.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            throw std::runtime_error(("não foi possível gravar " + nome).toStdString());
        }
        char buf[64 * 1024];
        zip_int64_t lidos = 0;
        bool ok = true;
        // A damaged entry (CRC) makes the last read fail.
        while ((lidos = zip_fread(zf, buf, sizeof buf)) > 0)
            if (out.write(buf, lidos) != lidos) {
                ok = false;
                break;
            }
        // The entry is closed before any error is thrown, as nothing else releases it. The flush
        // brings out write errors still held in the buffer, such as a full disk. After the loop,
        // lidos is 0 at a normal end and negative when the read failed.
        zip_fclose(zf);
        if (ok && !out.flush())
            ok = false;
        out.close();
        if (!ok || lidos < 0 || out.error() != QFileDevice::NoError)
            throw std::runtime_error(("não foi possível extrair " + nome).toStdString());

        // For entries made on Unix the upper 16 bits of the attributes hold the file mode. A mode
        // of 0755 gives 0111 under the mask and the file is made executable; 0644 gives 0 and it
        // is left alone. Entries from other systems skip this.
        zip_uint8_t sistema = 0;
        zip_uint32_t atributos = 0;
        if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &sistema, &atributos) == 0
            && sistema == ZIP_OPSYS_UNIX && ((atributos >> 16) & 0111) && !tornarExecutavel(out.fileName()))
            throw std::runtime_error(("não foi possível marcar " + nome + " como executável").toStdString());
        nomes << nome;
    }
    return nomes;
}

} // namespace

std::function<void(const QString&)> TAtualizacaoOnline::IniciarPrograma = iniciarAoSair;
QString TAtualizacaoOnline::vArquivoPrograma;

// The connection, the station values and the start-up are held by reference and must outlive this
// object. The TdmAtualiza pointer is used without a null test by the queries and the transfers.
TAtualizacaoOnline::TAtualizacaoOnline(kv::db::Connection& loja, const TValoresEstacao& valores, TInicioEstacao& inicio,
                                       TdmAtualiza* atualiza)
    : loja_(loja), valores_(valores), inicio_(inicio), dmAtualiza_(atualiza)
{
}

void TAtualizacaoOnline::Etapa(const QString& texto)
{
    inicio_.Etapa(texto);
}

QString TAtualizacaoOnline::ArquivoPrograma() const
{
    return vArquivoPrograma.isEmpty() ? QCoreApplication::applicationFilePath() : vArquivoPrograma;
}

// This name is the APP key of the program's rows in VERSOES, local and online. Only the last
// suffix is dropped: "Loja.exe" gives "Loja" and "Loja.2.exe" gives "Loja.2".
QString TAtualizacaoOnline::NomeAplicacao() const
{
    return QFileInfo(ArquivoPrograma()).completeBaseName();
}

// Never returns, and the callers count on it: they go on after a failed test without a return of
// their own.
void TAtualizacaoOnline::Abortar(const QString& mensagem)
{
    TExec::ShowMess(mensagem, QStringLiteral("Erro"), {QStringLiteral("OK")}, TExec::MessError);
    throw EAtualizacaoAbortada(mensagem.toStdString());
}

bool TAtualizacaoOnline::ConectarFTP()
{
    // An error reading the account reaches the caller's stage.
    const kv::RemoteSqlResult conta = dmAtualiza_->RESTDataBase.query(QStringLiteral(" select * from FTP "));
    // Cleared before the test, so that an empty answer does not leave the account of an earlier
    // connection in place.
    IdFTP1 = {};
    if (conta.isEmpty())
        return false;
    IdFTP1.endereco = conta.value(0, QStringLiteral("ENDERECO")).toString().trimmed();
    IdFTP1.usuario = conta.value(0, QStringLiteral("USUARIO")).toString();
    IdFTP1.senha = conta.value(0, QStringLiteral("SENHA")).toString();
    kv::FileTransferSettings s;
    s.address = IdFTP1.endereco;
    s.user = IdFTP1.usuario;
    s.password = IdFTP1.senha;
    s.allowPlain = dmAtualiza_->PermitirSemTLS;
    IdFTP1.conectado = kv::FileTransfer(s).probe();
    return IdFTP1.conectado;
}

QString TAtualizacaoOnline::VersaoLocalApp(const QString& app)
{
    const QString sql = QStringLiteral("select VERSAO from VERSOES where APP = :app and ESTACAO = :estacao");
    const kv::db::Params chave{{QStringLiteral("app"), app}, {QStringLiteral("estacao"), valores_.vNomeEstacao}};
    auto linhas = loja_.rows(sql, chave);
    if (!linhas.empty())
        return linhas.front().value(0).toString();
    try {
        const QDate hoje = kv::clock().now().date();
        loja_.execute(QStringLiteral("insert into VERSOES (APP, VERSAO, DATA_VERSAO, DATA_ATUALIZACAO, ESTACAO) "
                                     "values (:app, :versao, :data, :data, :estacao)"),
                      {{QStringLiteral("app"), app},
                       {QStringLiteral("versao"), QStringLiteral("1.0.0.0")},
                       {QStringLiteral("data"), hoje},
                       {QStringLiteral("estacao"), valores_.vNomeEstacao}});
        linhas = loja_.rows(sql, chave);
    } catch (const std::exception&) {
        Etapa(QStringLiteral("ERRO"));
        TExec::ShowMess(QStringLiteral("Erro ao Inserir Versão"), QStringLiteral("Erro"), {QStringLiteral("OK")},
                        TExec::MessError);
        return QStringLiteral("0");
    }
    return linhas.empty() ? QStringLiteral("0") : linhas.front().value(0).toString();
}

// The row is kept in sqlVerVersaoOn and not just returned. Each call replaces it, so asking for
// the table's version between the program's query and its swap would put the wrong digest and name
// in front of the later steps.
QString TAtualizacaoOnline::VersaoOnlineApp(const QString& app)
{
    dmAtualiza_->sqlVerVersaoOn = dmAtualiza_->RESTDataBase.query(QStringLiteral(" select * from VERSOES  where APP = :APP "),
                                                                  {{QStringLiteral("APP"), app}});
    if (dmAtualiza_->sqlVerVersaoOn.isEmpty()) {
        TExec::ShowMess(QStringLiteral("Sem versão online para esta aplicação"), QStringLiteral("Erro"),
                        {QStringLiteral("OK")}, TExec::MessError);
        return QStringLiteral("0");
    }
    return dmAtualiza_->sqlVerVersaoOn.value(0, QStringLiteral("VERSAO")).toString();
}

QString TAtualizacaoOnline::VersaoLocal() { return VersaoLocalApp(NomeAplicacao()); }
QString TAtualizacaoOnline::VersaoOnline() { return VersaoOnlineApp(NomeAplicacao()); }
QString TAtualizacaoOnline::VersaoLocalIBPT() { return VersaoLocalApp(kAppIBPT); }
QString TAtualizacaoOnline::VersaoOnlineIBPT() { return VersaoOnlineApp(kAppIBPT); }

// Needs the account set by ConectarFTP. A negative size from the server becomes 0, which
// IdFTP1Work takes as unknown and shows no percentage. IdFTP1WorkEnd runs before the result is
// tested, so the progress bar is hidden on failure too, before the message appears.
void TAtualizacaoOnline::Baixar(const QString& remoto, const QString& local, const QByteArray& sha256, const QString& prefixoErro)
{
    kv::FileTransferSettings s;
    s.address = IdFTP1.endereco;
    s.user = IdFTP1.usuario;
    s.password = IdFTP1.senha;
    s.allowPlain = dmAtualiza_->PermitirSemTLS;
    const kv::FileTransfer ft(s);
    FnTamanhoTotal = std::max<qint64>(0, ft.remoteSize(remoto));
    IdFTP1WorkBegin();
    const auto r = ft.download(remoto, local, [this](qint64 bytes) { IdFTP1Work(bytes); }, sha256);
    IdFTP1WorkEnd();
    if (!r.ok)
        Abortar(prefixoErro + kv::textoErroOperador(ft.mask(r.error)));
}

// The earlier archive goes first, so that a failed download cannot leave an old one to be
// unpacked. No digest is passed here; TrocarExecutavel compares it before unpacking.
void TAtualizacaoOnline::BaixarAtualizacao()
{
    Etapa(QStringLiteral("Baixando Atualização..."));
    const QString arquivo = valores_.vCaminho + QLatin1Char('/') + kArquivoAtualizacao;
    if (!apagar(arquivo))
        Abortar(kErroDownload + QStringLiteral("não foi possível apagar o arquivo anterior ") + arquivo);
    Baixar(kRemotoAtualizacao, arquivo, {}, kErroDownload);
}

void TAtualizacaoOnline::TrocarExecutavel()
{
    Etapa(QStringLiteral("Trocando Executável..."));
    const QString arquivo = valores_.vCaminho + QLatin1Char('/') + kArquivoAtualizacao;

    // Nothing is unpacked unless the archive is the one the version published.
    const QByteArray esperado =
        dmAtualiza_->sqlVerVersaoOn.value(0, QStringLiteral("SHA256")).toString().trimmed().toLower().toLatin1();
    // An archive refused here goes; one that cannot go is named, so nobody
    // takes it for a checked one.
    const auto recusar = [&](const QString& motivo) {
        Abortar(kErroDownload + motivo
                + (apagar(arquivo) ? QString() : QStringLiteral("\nNão foi possível apagar ") + arquivo));
    };
    if (esperado.isEmpty())
        recusar(QStringLiteral("a versão publicada não traz o resumo SHA-256 do arquivo"));
    // The comparison is byte for byte, which is why the published digest was trimmed and put in
    // lower case above.
    if (kv::sha256OfFile(arquivo) != esperado)
        recusar(QStringLiteral("o arquivo baixado não confere com o resumo SHA-256 publicado"));

    const QFileInfo programa(ArquivoPrograma());
    const QString pasta = programa.absolutePath();
    // Unpacked beside the program first, so that each file then moves into
    // place with one atomic rename on the same disk.
    QTemporaryDir temp(pasta + QStringLiteral("/.atualizacao-XXXXXX"));
    if (!temp.isValid())
        Abortar(kErroTroca + temp.errorString());
    QStringList arquivos;
    try {
        arquivos = descompactar(arquivo, temp.path());
    } catch (const std::exception& e) {
        Abortar(kErroTroca + QString::fromUtf8(e.what()));
    }
    // The name must match the program file's exactly, case included. Without this test an archive
    // lacking the program would replace the other files and leave the old program among them.
    if (!arquivos.contains(programa.fileName()))
        Abortar(kErroTroca + QStringLiteral("o arquivo de atualização não contém ") + programa.fileName());

    // The suffix stays last: "Loja.exe" is kept as "Loja_Backup.exe", and a program without a
    // suffix as "Loja_Backup".
    const QString backup = pasta + QLatin1Char('/') + programa.completeBaseName() + QStringLiteral("_Backup")
                           + (programa.suffix().isEmpty() ? QString() : QLatin1Char('.') + programa.suffix());
    // A copy, not a rename: the program file never goes missing. Without a
    // backup there is no way back, so the old program stays.
    if (!apagar(backup))
        Abortar(kErroTroca + QStringLiteral("não foi possível apagar a cópia de segurança anterior ") + backup);
    // QFile::copy does not overwrite an existing file, so the earlier backup had to be removed
    // first.
    if (QFile origem(programa.absoluteFilePath()); !origem.copy(backup))
        Abortar(kErroTroca + QStringLiteral("não foi possível fazer a cópia de segurança ") + backup
                + QStringLiteral(": ") + origem.errorString());
    // The new program is executable before it takes the old one's place.
    if (!tornarExecutavel(QDir(temp.path()).filePath(programa.fileName())))
        Abortar(kErroTroca + QStringLiteral("não foi possível marcar o novo programa como executável"));

    // The program file last: when another file fails, the old program stays.
    arquivos.removeAll(programa.fileName());
    // Removed and appended again, the program's name moves to the end of the list whatever its
    // place in the archive.
    arquivos << programa.fileName();
    for (const QString& nome : arquivos) {
        if (QString motivo; !kv::replaceFileAtomic(QDir(temp.path()).filePath(nome), QDir(pasta).filePath(nome), &motivo))
            Abortar(kErroTroca + nome + QStringLiteral(": ") + motivo);
    }
}

// The application comes from the online row, so the same update serves the program and the tax
// table. It only changes an existing row, the one VersaoLocalApp finds or inserts for this
// station.
void TAtualizacaoOnline::GravarVersaoApp()
{
    const kv::RemoteSqlResult& on = dmAtualiza_->sqlVerVersaoOn;
    loja_.execute(QStringLiteral("update VERSOES set VERSAO = :versao where APP = :app and ESTACAO = :estacao"),
                  {{QStringLiteral("versao"), on.value(0, QStringLiteral("VERSAO")).toString()},
                   {QStringLiteral("app"), on.value(0, QStringLiteral("APP")).toString()},
                   {QStringLiteral("estacao"), valores_.vNomeEstacao}});
}

// Belongs after TrocarExecutavel: recorded earlier, a failed swap would leave the station listed
// with a version it does not run.
void TAtualizacaoOnline::GravarVersao()
{
    GravarVersaoApp();
    for (const QString& nome : {QStringLiteral("KorviPDVFTP.ini"), QStringLiteral("KorviPDVLocal.ini")}) {
        const QString ini = valores_.vCaminho + QLatin1Char('/') + nome;
        if (QFileInfo::exists(ini)) {
            Etapa(QStringLiteral("Apagando antigo ini..."));
            // The program is already in place: the leftover is only reported.
            if (!apagar(ini))
                TExec::ShowMess(QStringLiteral("Não foi possível apagar ") + ini, QStringLiteral("Erro"),
                                {QStringLiteral("OK")}, TExec::MessError);
        }
    }
    Etapa(QStringLiteral("Atualização Finalizada..."));
}

void TAtualizacaoOnline::BaixarTabelaIBPT()
{
    Etapa(QStringLiteral("Baixando Tabela IBPT..."));
    const QString uf = inicio_.UFEmpresa();
    // The table is checked too when its version row publishes a digest.
    const kv::RemoteSqlResult& on = dmAtualiza_->sqlVerVersaoOn;
    // The row may still be the program's, whose digest would never match the table. The digest is
    // taken only when the row's APP is the table's; otherwise an empty one is passed.
    const QByteArray sha256 = on.value(0, QStringLiteral("APP")).toString() == kAppIBPT
                                  ? on.value(0, QStringLiteral("SHA256")).toString().trimmed().toLatin1()
                                  : QByteArray();
    // The table in use is replaced only by a complete download.
    Baixar(QStringLiteral("atualizacao/ibpt/TabelaIBPTax") + uf + QStringLiteral(".csv"), TKvIBPTax::ArquivoTabela(uf), sha256,
           kErroDownload);
}

void TAtualizacaoOnline::GravarVersaoIBPT()
{
    GravarVersaoApp();
    Etapa(QStringLiteral("Atualização IBPT Finalizada..."));
}

void TAtualizacaoOnline::IdFTP1WorkBegin()
{
    TFormSplash* splash = inicio_.Splash();
    if (!splash)
        return;
    // The bar counts in int, so sizes above INT_MAX are clamped, here and in IdFTP1Work. An
    // unknown size gives a maximum of 0, which Qt shows as a busy bar when the minimum is 0 too.
    splash->ProgressDownload->setMaximum(int(std::min<qint64>(FnTamanhoTotal, INT_MAX)));
    splash->ProgressDownload->setValue(0);
    splash->ProgressDownload->show();
}

void TAtualizacaoOnline::IdFTP1Work(qint64 bytes)
{
    if (TFormSplash* splash = inicio_.Splash())
        splash->ProgressDownload->setValue(int(std::min<qint64>(bytes, INT_MAX)));
    // Units of 1,048,576 bytes under the name "KBs": the text operators know.
    QString texto = QStringLiteral("Baixando ") + kv::formatFloat(QStringLiteral("0.000"), double(bytes) / 1048576.0)
                    + QStringLiteral(" KBs");
    // With 5,242,880 of 10,485,760 bytes the text shows 5 units and 50%. The test also keeps an
    // unknown size of 0 out of the division.
    if (FnTamanhoTotal > 0)
        texto += QStringLiteral(" - ") + kv::formatFloat(QStringLiteral("0"), double(bytes) * 100.0 / double(FnTamanhoTotal))
                 + QLatin1Char('%');
    Etapa(texto);
}

void TAtualizacaoOnline::IdFTP1WorkEnd()
{
    if (TFormSplash* splash = inicio_.Splash())
        splash->ProgressDownload->hide();
    Etapa(QStringLiteral("Finalizado o Download..."));
}
