#pragma once
// The receipt tag language engine: splits a byte string into plain pieces and
// "<tag>"s, finds block tags with their content, and asks its events for the
// bytes of each tag. It knows names and the block flag only.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TKvTag {
public:
    QString Nome() const { return nome_; }
    void setNome(const QString& nome);
    QString Ajuda;
    bool EhBloco = false;
    int Sequencia = 0;
    int Tamanho() const { return int(nome_.size()); }

private:
    QString nome_;
};

class TKvTags {
public:
    TKvTag* New();
    int Add(std::unique_ptr<TKvTag> tag);
    const TKvTag* AcharTag(const QString& nomeTag) const;
    int Count() const { return int(tags_.size()); }
    const TKvTag* at(int i) const { return tags_[size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<TKvTag>> tags_;
};

using TKvTagOnTraduzirTag = std::function<void(const QByteArray& ATag, QByteArray& result)>;
using TKvTagOnTraduzirTagBloco =
    std::function<void(const QByteArray& ATag, const QByteArray& ConteudoBloco, QByteArray& result)>;
using TKvTagOnAdicionarBlocoResposta = std::function<void(const QByteArray& ConteudoBloco)>;

class TKvTagProcessor {
public:
    TKvTags Tags;
    bool TraduzirTags = true;
    bool IgnorarTags = false;
    TKvTagOnTraduzirTag OnTraduzirTag;
    TKvTagOnTraduzirTagBloco OnTraduzirTagBloco;
    TKvTagOnAdicionarBlocoResposta OnAdicionarBlocoResposta;

    void AddTags(const QStringList& ArrayTags, const QStringList& ArrayHelpTags, bool TagEhBloco);
    QByteArray DecodificarTagsFormatacao(const QByteArray& ABinaryString);
    QByteArray TraduzirTag(const QByteArray& ATag);
    QByteArray TraduzirTagBloco(const QByteArray& ATag, const QByteArray& ConteudoBloco);
    void RetornarTags(QStringList& AStringList, bool IncluiAjuda) const;
    int Chamada() const { return FChamada; }

    // Makes text from outside (database, XML, operator) safe to print: every
    // "<" prints as itself, so no tag, block or image can be smuggled in, and
    // control bytes other than line breaks become blanks.
    static QByteArray EscaparTexto(const QByteArray& texto);
    static QString EscaparTexto(const QString& texto);
    // Control bytes (all but line breaks) as blanks, tags left as they are:
    // for text printed with tag translation off.
    static QString TrocarControles(const QString& texto);

private:
    // Finds the next "<...>" at or after pos; returns false when none.
    static bool LocalizarProximaTag(const QByteArray& s, qsizetype pos, qsizetype& inicio, QByteArray& tag);
    int FChamada = 0;
};
