#pragma once
// INI document held in memory over a text: sections and keys match without
// regard to letter case, keys keep their file order, the first of duplicate
// keys wins and a section written twice reads as one. Lines starting with ';'
// are comments.
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

class TIniMemoria {
public:
    explicit TIniMemoria(const QString& nome = {}) : FNome(nome) {}

    const QString& Nome() const { return FNome; }
    void setNome(const QString& nome) { FNome = nome; }

    void setTexto(const QString& texto);
    void Clear() { FSecoes.clear(); }

    bool SectionExists(const QString& secao) const;
    bool ValueExists(const QString& secao, const QString& chave) const;
    QString ReadString(const QString& secao, const QString& chave, const QString& padrao = {}) const;
    // Key names of a section, in file order.
    QStringList ReadSection(const QString& secao) const;

private:
    struct Secao {
        QString nome;
        QString chaveNome;  // upper case, for matching
        std::vector<std::pair<QString, QString>> valores;  // name as written, value
        std::vector<QString> chavesMaiusculas;
    };
    const Secao* achar(const QString& secao) const;

    QString FNome;
    std::vector<Secao> FSecoes;
};

} // namespace kv
