/*
 * Parses INI text into sections and answers lookups over them. setTexto does the parsing once and
 * stores each key both as written and in upper case; the query methods fold the requested name the
 * same way and scan the lists in order. Until setTexto has run, and after Clear, each query gives
 * its answer for an absent section.
 */
#include "fiscal/dfIniMemoria.h"

namespace kv {

void TIniMemoria::setTexto(const QString& texto)
{
    FSecoes.clear();
    Secao* atual = nullptr;
    QString limpo = texto;
    if (limpo.startsWith(QChar(0xFEFF)))
        limpo.remove(0, 1);
    const QStringList linhas = limpo.split(QLatin1Char('\n'));
    for (QString linha : linhas) {
        linha = linha.trimmed();
        if (linha.isEmpty() || linha.startsWith(QLatin1Char(';')))
            continue;
        // Text after the first ']' is ignored, and a line with '[' but no ']' goes on to be read
        // as a key.
        if (linha.startsWith(QLatin1Char('[')) && linha.contains(QLatin1Char(']'))) {
            const QString nome = linha.mid(1, linha.indexOf(QLatin1Char(']')) - 1).trimmed();
            const QString chave = nome.toUpper();
            atual = nullptr;
            for (Secao& s : FSecoes) {
                if (s.chaveNome == chave) {
                    atual = &s;
                    break;
                }
            }
            // push_back may move the sections in memory, so atual is taken afresh from the vector
            // after each insertion.
            if (!atual) {
                FSecoes.push_back(Secao{nome, chave, {}, {}});
                atual = &FSecoes.back();
            }
            continue;
        }
        // Keys ahead of the first section header belong to no section and are dropped.
        if (!atual)
            continue;
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        const QString nome = (igual < 0 ? linha : linha.left(igual)).trimmed();
        if (nome.isEmpty())
            continue;
        const QString maiusc = nome.toUpper();
        bool repetida = false;
        for (const QString& k : atual->chavesMaiusculas) {
            if (k == maiusc) {
                repetida = true;
                break;
            }
        }
        if (repetida)
            continue;
        // Both lists grow together: ReadString relies on index i meaning the same key in each.
        atual->valores.emplace_back(nome, igual < 0 ? QString() : linha.mid(igual + 1).trimmed());
        atual->chavesMaiusculas.push_back(maiusc);
    }
}

const TIniMemoria::Secao* TIniMemoria::achar(const QString& secao) const
{
    const QString chave = secao.trimmed().toUpper();
    for (const Secao& s : FSecoes) {
        if (s.chaveNome == chave)
            return &s;
    }
    return nullptr;
}

bool TIniMemoria::SectionExists(const QString& secao) const
{
    return achar(secao) != nullptr;
}

bool TIniMemoria::ValueExists(const QString& secao, const QString& chave) const
{
    const Secao* s = achar(secao);
    if (!s)
        return false;
    const QString k = chave.trimmed().toUpper();
    for (const QString& c : s->chavesMaiusculas) {
        if (c == k)
            return true;
    }
    return false;
}

// padrao is returned only for an absent section or key; a key present without a value gives an
// empty string.
QString TIniMemoria::ReadString(const QString& secao, const QString& chave, const QString& padrao) const
{
    const Secao* s = achar(secao);
    if (!s)
        return padrao;
    const QString k = chave.trimmed().toUpper();
    for (size_t i = 0; i < s->chavesMaiusculas.size(); ++i) {
        if (s->chavesMaiusculas[i] == k)
            return s->valores[i].second;
    }
    return padrao;
}

QStringList TIniMemoria::ReadSection(const QString& secao) const
{
    QStringList r;
    if (const Secao* s = achar(secao)) {
        for (const auto& [nome, valor] : s->valores)
            r << nome;
    }
    return r;
}

} // namespace kv
