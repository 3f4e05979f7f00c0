#pragma once
// Online update of the program and of the tax-burden table: versions on the
// update server and in the store, the download account, the transfer with
// its progress on the splash, the checked swap of the program file.
#include <QString>
#include <functional>
#include <stdexcept>

class TdmAtualiza;
class TInicioEstacao;
struct TValoresEstacao;
namespace kv::db {
class Connection;
}

// Raised after an update step showed its message: the remaining steps of
// the update do not run.
class EAtualizacaoAbortada : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Download account of the update server, set by ConectarFTP.
struct TContaDownload {
    QString endereco;
    QString usuario;
    QString senha; // never shown, never logged
    bool conectado = false;
};

class TAtualizacaoOnline {
public:
    // The update reports its steps and the download's progress through the
    // start-up (its splash).
    TAtualizacaoOnline(kv::db::Connection& loja, const TValoresEstacao& valores, TInicioEstacao& inicio,
                       TdmAtualiza* atualiza);

    TContaDownload IdFTP1;
    // Size of the file being downloaded, from the server, before the transfer.
    qint64 FnTamanhoTotal = 0;
    // The program file that an update replaces; empty: the running program
    // (tests point it at a file of their own).
    static QString vArquivoPrograma;
    // Starts the program file again once this copy is gone. Tests replace it
    // so that no process starts.
    static std::function<void(const QString& programa)> IniciarPrograma;
    QString ArquivoPrograma() const;

    bool ConectarFTP();
    // Version texts, compared with TdmAtualiza::CompararVersao; "0" when
    // there is none.
    QString VersaoLocal();
    QString VersaoOnline();
    QString VersaoLocalIBPT();
    QString VersaoOnlineIBPT();
    // These three show their own message and then throw EAtualizacaoAbortada.
    void BaixarAtualizacao();
    void TrocarExecutavel();
    void BaixarTabelaIBPT();
    void GravarVersao();
    void GravarVersaoIBPT();
    void IdFTP1WorkBegin();
    void IdFTP1Work(qint64 bytes);
    void IdFTP1WorkEnd();

private:
    QString NomeAplicacao() const;
    QString VersaoLocalApp(const QString& app);
    QString VersaoOnlineApp(const QString& app);
    void GravarVersaoApp();
    void Baixar(const QString& remoto, const QString& local, const QByteArray& sha256, const QString& prefixoErro);
    [[noreturn]] void Abortar(const QString& mensagem);
    void Etapa(const QString& texto);

    kv::db::Connection& loja_;
    const TValoresEstacao& valores_;
    TInicioEstacao& inicio_;
    TdmAtualiza* dmAtualiza_;
};
