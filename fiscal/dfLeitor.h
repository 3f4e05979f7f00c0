#pragma once
// Tag reader of the fiscal XML readers. It does not parse a tree: a reader
// cuts a group out of the text of the level above with rExtrai, then reads
// that group's fields with rCampo and rAtributo. What is absent reads as an
// empty value (empty text, 0, or a null date).
#include "fiscal/dfConversao.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <utility>
#include <vector>

namespace kv {

// Where every "<name" of a text stands, by name (upper-cased), so that a
// search for "<x>", "<x ", "<x:" or "</x>" in any part of the text is a
// lookup instead of a scan. A name runs from after the "<" up to the first
// ">", blank, ":" or "<".
class TIndiceMarcas {
public:
    void construir(QStringView texto);
    // Key of the markups named nome (compared upper-cased; with barra, "/"
    // followed by nome); -1 when no markup has that name.
    qsizetype chave(QStringView nome, bool barra) const;
    // Key of the closing markups of a name's key; -1 when none.
    qsizetype fechamento(qsizetype chave) const { return chave < 0 ? -1 : FChaves[size_t(chave)].fecha; }
    // Whether a closing name may stand without its opening one.
    bool fechamentoSemAbertura() const { return FFechamentoSemAbertura; }
    // Number of this build of the index, unique in the process.
    quint64 geracao() const { return FGeracao; }
    // Positions of the "<" of every markup of a key, in text order.
    std::pair<const qsizetype*, const qsizetype*> posicoes(qsizetype chave) const;
    std::pair<const qsizetype*, const qsizetype*> posicoes(QStringView nome, bool barra) const
    {
        return posicoes(chave(nome, barra));
    }
    // The first of a key's positions at or after a (the end of its
    // positions when none). Searches near the last answer first: a document
    // is read front to back.
    const qsizetype* primeiraApos(qsizetype chave, qsizetype a) const;

private:
    struct Chave {
        quint32 hash = 0;
        qsizetype pos = 0;  // the name's first occurrence in the text
        qsizetype tam = 0;
        qsizetype inicio = 0;  // its first entry in FPosicoes
        qsizetype conta = 0;
        qsizetype fecha = -1;  // the key of "/" followed by this name
        mutable qsizetype dica = 0;  // where primeiraApos last stopped
    };
    qsizetype acharChave(quint32 hash, QStringView nome, bool barra) const;

    QStringView FTexto;
    std::vector<Chave> FChaves;
    std::vector<qint32> FTabela;  // open addressing: key number, -1 free
    std::vector<qsizetype> FPosicoes;
    bool FFechamentoSemAbertura = false;  // some "</x" has no "<x" in the text
    quint64 FGeracao = 0;
};

class TLeitor {
public:
    TLeitor() = default;
    // The indexes point into the reader's own texts.
    TLeitor(const TLeitor&) = delete;
    TLeitor& operator=(const TLeitor&) = delete;

    const QString& Arquivo() const { return FArquivo.texto; }
    void setArquivo(const QString& arquivo);
    // The current group's text (made on demand: the reader keeps the group
    // as a part of Arquivo).
    const QString& Grupo() const;
    void setGrupo(const QString& grupo);

    // Decimal kinds read a digit string whose last n digits are the decimals.
    bool FloatIsIntString = false;

    // Loads a file (UTF-8) into Arquivo, lines joined by CR LF; throws
    // EKvFiscalErro when the file cannot be read.
    bool CarregarArquivo(const QString& caminhoArquivo);

    // Cuts the item-th group TagInicio..TagFim out of the group of level
    // nivel-1 (level 0 is Arquivo); sets level nivel and Grupo to it.
    QString rExtrai(int nivel, const QString& TagInicio, const QString& TagFim = {}, int item = 1);
    // The same cut without copying the group out; true when it was found.
    bool rExtraiGrupo(int nivel, QStringView TagInicio, QStringView TagFim = {}, int item = 1);
    // Level 0 becomes the part [inicio, fim) of Arquivo, as if Arquivo held
    // only that part (one item of a document read item by item).
    void LimitarArquivo(qsizetype inicio, qsizetype fim);
    // First position in [de, ate) of Arquivo where marca (a text beginning
    // with "<" and a name) stands as written; -1 when absent. What
    // QStringView::indexOf finds, through the markup index.
    qsizetype ProximaMarca(QStringView marca, qsizetype de, qsizetype ate);

    // Field of the current group converted by kind: QString, int, qint64,
    // double, QDateTime (dates; null when empty) or QTime (times; null when
    // empty). Throws EConvertError for a malformed date or time and
    // EKvFiscalErro for a kind that is not read.
    QVariant rCampo(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada = {});
    // CNPJ, or CPF when the CNPJ is empty.
    QString rCampoCNPJCPF(const QString& TAGparada = {});
    // Attribute value of the current group, searched at or after the first
    // occurrence of Tag's text; empty when absent.
    QString rAtributo(const QString& Atributo, const QString& Tag = {});

    // Typed shorthands of rCampo (no variant in between).
    QString rStr(const QString& TAG, const QString& TAGparada = {});
    int rInt(const QString& TAG, const QString& TAGparada = {});
    qint64 rInt64(const QString& TAG, const QString& TAGparada = {});
    double rDbl(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada = {});
    QDateTime rDataHora(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada = {});

    static int PosLast(const QString& SubStr, const QString& s);

    void GroupStore();
    void GroupRestore(bool ARemoveLast);

private:
    struct Texto {
        QString texto;
        TIndiceMarcas indice;
        bool indexado = false;
        const TIndiceMarcas& marcas()
        {
            if (!indexado)
                indexar();
            return indice;
        }
        void indexar();
    };
    struct Faixa {
        qsizetype ini = 0;
        qsizetype fim = 0;
    };

    // A markup name looked up once in base's index and searched with
    // several endings; plano when the index cannot hold it (a name with a
    // blank, ":" ...) and the text is searched instead.
    struct Nome {
        QStringView nome;
        bool barra = false;
        bool plano = false;
        qsizetype chave = -1;
    };
    static Nome resolver(Texto& base, QStringView nome, bool barra);
    // The closing name ("/" followed by aberta's name).
    static Nome fechamentoDe(Texto& base, const Nome& aberta);
    // First position in [a, b) of the text of base where "<", "/" when
    // barra, nome and termo stand whole; -1 when absent. Upper-cased
    // comparison unless exato.
    static qsizetype buscarMarca(Texto& base, qsizetype a, qsizetype b, const Nome& nome, QChar termo, bool exato);
    void definirNivel(int nivel, Faixa faixa);
    void definirGrupo(bool outro, Faixa faixa);
    Texto& baseGrupo() { return FGrupoOutro ? FOutro : FArquivo; }
    QStringView grupoView() const;
    QStringView conteudo(QStringView TAG, QStringView TAGparada);
    template <class R>
    R converter(TdfTipoCampo Tipo, QStringView TAG, QStringView c) const;

    Texto FArquivo;
    Texto FOutro;  // a group set from a text of its own
    // Level 0 is Arquivo (or the part LimitarArquivo gave); level n the group
    // last extracted at level n. Groups are parts of Arquivo.
    std::array<Faixa, 12> FNivel{};
    std::array<quint64, 12> FGeracao{};
    quint64 FProximaGeracao = 1;
    bool FGrupoOutro = false;
    Faixa FGrupo;
    mutable QString FGrupoTexto;
    mutable bool FGrupoTextoValido = true;
    std::vector<QString> FGroup;

    // Where the text of a level continues after k closing tags, so that
    // reading item after item does not rescan from the start every time.
    struct Salto {
        quint64 geracao = 0;
        QString tagFim;
        std::vector<qsizetype> inicios;  // inicios[k]: offset after k skipped groups
    };
    std::array<Salto, 12> FSaltos;
};

} // namespace kv
