#pragma once
// The station's own settings files, params.ini and TEF.ini: every section and
// key with its kind and the default a reader takes when it is absent. Every
// reader and writer of the two files goes through here, so a switch is on
// only when it holds exactly "S", a decimal is read and written with the
// decimal comma, and a secret never sits in the file in clear.
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {
class IniFile;
}

namespace kv::config {

enum class Arquivo { Params, TEF };
enum class Tipo { Chave, Inteiro, Decimal, Texto, Segredo };

struct TChave {
    Arquivo arquivo;
    const char* secao;
    const char* nome;
    Tipo tipo;
    const char* padrao;  // what a reader takes when the key is absent
    const char* legenda; // caption of the check box or field that writes it
};

// A write the file system refused (read-only folder, full disk).
class EGravacaoConfig : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TArquivoEstacao {
public:
    // pasta: the station folder (kv::stationFolder() when empty).
    explicit TArquivoEstacao(Arquivo arquivo, const QString& pasta = {});
    // The same format kept under another file name (a copy, a test file).
    TArquivoEstacao(Arquivo arquivo, const QString& pasta, const QString& nomeArquivo);
    ~TArquivoEstacao();
    TArquivoEstacao(const TArquivoEstacao&) = delete;
    TArquivoEstacao& operator=(const TArquivoEstacao&) = delete;

    static QString NomeArquivo(Arquivo a); // "params.ini" / "TEF.ini"
    QString Caminho() const;

    // Every key of the file's format, in the order of its settings screen.
    static const std::vector<TChave>& Chaves(Arquivo a);
    // Null for a key the format does not have.
    static const TChave* Procurar(Arquivo a, const QString& secao, const QString& nome);

    // Readers. The default is the format's unless one is given; a key the
    // format lacks is a programming error (std::logic_error).
    bool Ligado(const QString& secao, const QString& nome) const;
    QString Texto(const QString& secao, const QString& nome) const;
    QString Texto(const QString& secao, const QString& nome, const QString& padrao) const;
    int Inteiro(const QString& secao, const QString& nome) const;
    int Inteiro(const QString& secao, const QString& nome, int padrao) const;
    double Decimal(const QString& secao, const QString& nome) const;
    // The deciphered text; empty when absent. A stored text the cipher cannot
    // read gives empty and sets *ilegivel.
    QString Segredo(const QString& secao, const QString& nome, bool* ilegivel = nullptr) const;

    // Writers: each one key at once; EGravacaoConfig when the file cannot be written.
    void GravarLigado(const QString& secao, const QString& nome, bool ligado); // "S" / "N"
    void GravarTexto(const QString& secao, const QString& nome, const QString& valor);
    void GravarInteiro(const QString& secao, const QString& nome, int valor);
    void GravarDecimal(const QString& secao, const QString& nome, double valor);
    // Enciphered; an empty text is stored empty.
    void GravarSegredo(const QString& secao, const QString& nome, const QString& valor);

    // Re-reads the file (another writer may have changed it).
    void Recarregar();

private:
    const TChave& chave(const QString& secao, const QString& nome) const;
    void gravar(const QString& secao, const QString& nome, const QString& valor);

    Arquivo arquivo_;
    std::unique_ptr<kv::IniFile> ini_;
};

} // namespace kv::config
