/*
 * Turns a byte string of text mixed with tags into output bytes, in one pass from left to right.
 * Tags are registered first through AddTags; DecodificarTagsFormatacao then finds each tag, looks
 * it up and hands it to TraduzirTag or, with its content, to TraduzirTagBloco, which ask the
 * events for the bytes. Block content goes through the same decoding again, so FChamada counts the
 * nesting depth. Outside text has to pass through EscaparTexto before it is joined to tagged text,
 * since the decoder cannot tell its tags from intended ones.
 */
#include "printing/KvTagProcessor.h"

void TKvTag::setNome(const QString& nome)
{
    // Names are kept in lower case with both brackets, the form AcharTag compares: " N " becomes
    // "<n>".
    QString n = nome.trimmed().toLower();
    if (!n.startsWith(u'<'))
        n.prepend(u'<');
    if (!n.endsWith(u'>'))
        n.append(u'>');
    nome_ = n;
}

TKvTag* TKvTags::New()
{
    auto tag = std::make_unique<TKvTag>();
    // The list owns the tag. It stores pointers, so this one stays valid when the vector grows.
    TKvTag* p = tag.get();
    Add(std::move(tag));
    return p;
}

int TKvTags::Add(std::unique_ptr<TKvTag> tag)
{
    tags_.push_back(std::move(tag));
    // Sequencia counts from 1 but the returned index from 0: the first tag gets 1 and returns 0.
    tags_.back()->Sequencia = int(tags_.size());
    return int(tags_.size()) - 1;
}

const TKvTag* TKvTags::AcharTag(const QString& nomeTag) const
{
    // Only the case is evened out here, so callers must pass the brackets. Among duplicate names
    // the first one added wins.
    const QString probe = nomeTag.toLower();
    for (const auto& t : tags_)
        if (t->Nome() == probe)
            return t.get();
    return nullptr;
}

void TKvTagProcessor::AddTags(const QStringList& ArrayTags, const QStringList& ArrayHelpTags, bool TagEhBloco)
{
    for (int i = 0; i < ArrayTags.size(); ++i) {
        TKvTag* t = Tags.New();
        t->setNome(ArrayTags[i]);
        // A help list shorter than the tag list leaves the remaining tags without help text.
        if (i < ArrayHelpTags.size())
            t->Ajuda = ArrayHelpTags[i];
        t->EhBloco = TagEhBloco;
    }
}

bool TKvTagProcessor::LocalizarProximaTag(const QByteArray& s, qsizetype pos, qsizetype& inicio, QByteArray& tag)
{
    const qsizetype lt = s.indexOf('<', pos);
    if (lt < 0)
        return false;
    const qsizetype gt = s.indexOf('>', lt + 1);
    if (gt < 0)
        return false;
    // With several "<" before the ">", the tag starts at the last one.
    inicio = s.lastIndexOf('<', gt);
    // In "a<b<n>" the first "<" is at 1 and the ">" at 5, so inicio becomes 3 and "a<b" stays
    // plain text.
    tag = s.mid(inicio, gt - inicio + 1).toLower();
    return true;
}

QByteArray TKvTagProcessor::DecodificarTagsFormatacao(const QByteArray& ABinaryString)
{
    if (!TraduzirTags)
        return ABinaryString;

    // The destructor lowers the count on every way out, so the depth stays right even if an event
    // throws.
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth(FChamada);

    QByteArray result;
    result.reserve(ABinaryString.size());
    auto append = [&](const QByteArray& piece) {
        if (piece.isEmpty())
            return;
        result += piece;
        // Pieces of nested calls are not reported: they return inside the block's output, which
        // the outer call reports.
        if (FChamada == 1 && OnAdicionarBlocoResposta)
            OnAdicionarBlocoResposta(piece);
    };

    qsizetype pos = 0;
    qsizetype inicio = 0;
    QByteArray tag;
    while (LocalizarProximaTag(ABinaryString, pos, inicio, tag)) {
        append(ABinaryString.mid(pos, inicio - pos));
        qsizetype fim = inicio + tag.size();
        QByteArray saida;
        const TKvTag* reg = Tags.AcharTag(QString::fromLatin1(tag));
        if (!reg) {
            // An unregistered tag goes out as text, in the lower case the search gave it.
            saida = tag;
        } else if (!reg->EhBloco) {
            saida = TraduzirTag(tag);
        } else {
            const QByteArray fecha = "</" + tag.mid(1);
            qsizetype p = fim;
            qsizetype ini2 = 0;
            QByteArray t2;
            bool achou = false;
            // The first matching close tag ends the block, so a block cannot contain another of
            // its own name. Without a close tag, saida stays empty and the scan resumes right
            // after the opening tag.
            while (LocalizarProximaTag(ABinaryString, p, ini2, t2)) {
                if (t2 == fecha) {
                    achou = true;
                    break;
                }
                p = ini2 + t2.size();
            }
            if (achou) {
                // For "<n>ab</n>c", fim is 3 and ini2 is 5: the content is "ab", and the scan goes
                // on at 9, the "c".
                saida = TraduzirTagBloco(tag, ABinaryString.mid(fim, ini2 - fim));
                fim = ini2 + t2.size();
            }
        }
        append(saida);
        pos = fim;
    }
    append(ABinaryString.mid(pos));
    return result;
}

QByteArray TKvTagProcessor::TraduzirTag(const QByteArray& ATag)
{
    QByteArray result;
    if (ATag.isEmpty() || IgnorarTags || !OnTraduzirTag)
        return result;
    OnTraduzirTag(ATag, result);
    return result;
}

QByteArray TKvTagProcessor::TraduzirTagBloco(const QByteArray& ATag, const QByteArray& ConteudoBloco)
{
    // The raw content is the default result: it is what ignorar_tags returns, and what remains if
    // the event leaves result alone.
    QByteArray result = ConteudoBloco;
    if (!ATag.isEmpty() && !IgnorarTags && ATag != "<ignorar_tags>") {
        const QByteArray decodificado = DecodificarTagsFormatacao(ConteudoBloco);
        if (OnTraduzirTagBloco)
            OnTraduzirTagBloco(ATag, decodificado, result);
    }
    return result;
}

void TKvTagProcessor::RetornarTags(QStringList& AStringList, bool IncluiAjuda) const
{
    AStringList.clear();
    for (int i = 0; i < Tags.Count(); ++i) {
        const TKvTag* t = Tags.at(i);
        QString linha = t->Nome();
        if (IncluiAjuda) {
            if (t->EhBloco)
                linha += QStringLiteral(" - Bloco");
            linha += QStringLiteral(" - ") + t->Ajuda;
        }
        AStringList << linha;
    }
}

namespace {

// Control bytes in outside text could drive the printer directly (ESC p
// opens the drawer): all but the line breaks print as a blank.
template <typename Ch>
bool controle(Ch c)
{
    // A tab counts as a control too. Values from 0x80 up pass, which keeps accented letters.
    const auto v = unsigned(c);
    return (v < 0x20 && v != '\n' && v != '\r') || v == 0x7F;
}

} // namespace

QByteArray TKvTagProcessor::EscaparTexto(const QByteArray& texto)
{
    QByteArray r;
    r.reserve(texto.size());
    for (char c : texto) {
        // The decoder takes the last "<" before a ">", so the lone "<" stays content and the close
        // tag is still found. This relies on ignorar_tags being registered as a block.
        if (c == '<')
            r += "<ignorar_tags><</ignorar_tags>"; // a one-character raw block
        else if (controle(uchar(c)))
            r += ' ';
        else
            r += c;
    }
    return r;
}

QString TKvTagProcessor::EscaparTexto(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    for (QChar c : texto) {
        if (c == u'<')
            r += QStringLiteral("<ignorar_tags><</ignorar_tags>");
        else if (controle(c.unicode()))
            r += u' ';
        else
            r += c;
    }
    return r;
}

QString TKvTagProcessor::TrocarControles(const QString& texto)
{
    QString r = texto;
    for (QChar& c : r)
        if (controle(c.unicode()))
            c = u' ';
    return r;
}
