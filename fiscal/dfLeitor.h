#pragma once
// Tag reader of the fiscal XML readers. It does not parse a tree: a reader
// cuts a group out of the text of the level above with rExtrai, then reads
// that group's fields with rCampo and rAtributo. What is absent reads as an
// empty value (empty text, 0, or a null date).
#include "fiscal/dfConversao.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

namespace kv {

class TLeitor {
public:
    TLeitor() = default;
    // The tag index points into the reader's own text.
    TLeitor(const TLeitor&) = delete;
    TLeitor& operator=(const TLeitor&) = delete;

    const QString& Arquivo() const { return FNivel[0]; }
    void setArquivo(const QString& arquivo);
    const QString& Grupo() const { return FGrupo; }
    void setGrupo(const QString& grupo);

    // Decimal kinds read a digit string whose last n digits are the decimals.
    bool FloatIsIntString = false;

    // Loads a file (UTF-8) into Arquivo, lines joined by CR LF; throws
    // EKvFiscalErro when the file cannot be read.
    bool CarregarArquivo(const QString& caminhoArquivo);

    // Cuts the item-th group TagInicio..TagFim out of the group of level
    // nivel-1 (level 0 is Arquivo); sets level nivel and Grupo to it.
    QString rExtrai(int nivel, const QString& TagInicio, const QString& TagFim = {}, int item = 1);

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

    // Typed shorthands of rCampo.
    QString rStr(const QString& TAG, const QString& TAGparada = {});
    int rInt(const QString& TAG, const QString& TAGparada = {});
    qint64 rInt64(const QString& TAG, const QString& TAGparada = {});
    double rDbl(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada = {});
    QDateTime rDataHora(TdfTipoCampo Tipo, const QString& TAG, const QString& TAGparada = {});

    static int PosLast(const QString& SubStr, const QString& s);

    void GroupStore();
    void GroupRestore(bool ARemoveLast);

private:
    void definirNivel(int nivel, const QString& texto);
    const QString& grupoMaiusculo();
    // 1-based position of the first "<tag>" in the upper-cased group, 0 when absent.
    qsizetype posMarca(QStringView tag);
    QString conteudo(const QString& N, const QString& TAGparada);

    // Level 0 holds Arquivo; level n the group last extracted at level n.
    std::array<QString, 12> FNivel;
    std::array<quint64, 12> FGeracao{};
    quint64 FProximaGeracao = 1;
    QString FGrupo;
    QString FGrupoMaiusculo;
    bool FMaiusculoValido = false;
    // First position of every "<...>" text of the upper-cased group, so that
    // reading many fields of one group does not rescan it for each field.
    QHash<QStringView, qsizetype> FMarcas;
    bool FMarcasValidas = false;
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
