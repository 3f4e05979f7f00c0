/*
 * Reads and edits the tank, pump and nozzle tables through one generic path. A Registro value
 * picks the table, the columns, the key and the required fields, and Linhas, Gravar and Excluir
 * build their SQL from those pieces. The statements are tied to the company given at construction.
 * AtualizarPosicoes then copies the stored nozzles into BICOSAP, so nozzle edits show there only
 * after it is called.
 */
#include "forecourt/AutomacaoPosto.h"

#include "platform/BrNumbers.h"
#include "platform/Database.h"
#include "platform/RowStatement.h"
#include "platform/Texto.h"

#include <QDateTime>
#include <stdexcept>

namespace {

using Registro = TAutomacaoPosto::Registro;

QString tabela(Registro r)
{
    switch (r) {
    case Registro::Tanques: return S("TANQUES");
    case Registro::Bombas: return S("BOMBAS");
    case Registro::Bicos: return S("BICOS");
    }
    return {};
}

// Columns the store itself refuses empty.
QStringList obrigatorias(Registro r)
{
    switch (r) {
    case Registro::Tanques: return {S("NRTANQUE")};
    case Registro::Bombas: return {S("NRBOMBA")};
    // A nozzle also needs its tank and CODIGO, the product id it is joined on; its pump may stay
    // empty.
    case Registro::Bicos: return {S("NRBICO"), S("NRTANQUE"), S("CODIGO")};
    }
    return {};
}

enum class Tipo { Texto, Inteiro, Decimal, DataHora };

// A column not listed here counts as text. A new numeric or date column must be added, or its cell
// skips the checks and goes to the database as typed.
Tipo tipo(const QString& coluna)
{
    static const QStringList inteiros{S("ID_PRODUTO"), S("TIPO_MEDICAO"), S("CODIGO"), S("POSICAO_ST_CONCENTRADOR"), S("MIL")};
    static const QStringList decimais{S("VOLUME"), S("QTD_ESTOQUE"), S("ENCERRANTE_MIL")};
    if (inteiros.contains(coluna))
        return Tipo::Inteiro;
    if (decimais.contains(coluna))
        return Tipo::Decimal;
    if (coluna == S("DT_APLICACAO"))
        return Tipo::DataHora;
    return Tipo::Texto;
}

// Being noreturn, it can end a switch case without a break or return: control never runs on into
// the code after the call.
[[noreturn]] void recusar(const QString& texto) { throw std::runtime_error(texto.toStdString()); }

// Converts one grid cell to the type of its column. A blank cell, or one with only spaces, gives
// an invalid QVariant, which stands for NULL. Integers take no decimal part, so "12,5" is refused
// in MIL but is a valid figure for VOLUME.
QVariant valorDaCelula(const QString& coluna, const QVariant& celula)
{
    const QString t = celula.toString().trimmed();
    if (t.isEmpty())
        return {};
    bool ok = false;
    switch (tipo(coluna)) {
    case Tipo::Texto:
        return t;
    case Tipo::Inteiro: {
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            recusar(S("'%1' não é um valor inteiro válido para o campo '%2'.").arg(t, coluna));
        return v;
    }
    case Tipo::Decimal: {
        const double v = kv::strToFloatBr(t, &ok);
        if (!ok)
            recusar(S("'%1' não é um valor numérico válido para o campo '%2'.").arg(t, coluna));
        return v;
    }
    case Tipo::DataHora: {
        // Each format must match the whole text, so the list is tried in turn: a value without
        // seconds fails the first and is caught by the second. A date alone gets midnight as its
        // time.
        for (const char* f : {"dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm", "dd/MM/yyyy", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"}) {
            const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
            if (d.isValid())
                return d;
        }
        recusar(S("'%1' não é uma data válida para o campo '%2'.").arg(t, coluna));
    }
    }
    return t;
}
} // namespace

// This list is both the select list of Linhas and the set of fields Gravar accepts, so a column
// added here becomes readable and writable at once. ID_CONTRIBUINTE is absent, which makes Gravar
// refuse it when it comes from the grid.
QStringList TAutomacaoPosto::Colunas(Registro r)
{
    switch (r) {
    case Registro::Tanques:
        return {S("NRTANQUE"), S("DESCRICAO"), S("ID_PRODUTO"), S("VOLUME"), S("QTD_ESTOQUE")};
    case Registro::Bombas:
        return {S("NRBOMBA"), S("SERIE"), S("NOME_FABRICANTE"), S("MODELO"), S("NUM_LACRE"), S("DT_APLICACAO"),
                S("TIPO_MEDICAO")};
    case Registro::Bicos:
        return {S("NRTANQUE"), S("NRBOMBA"), S("NRBICO"), S("NRBICO_CONCENTRADOR"), S("POSICAO_ST_CONCENTRADOR"),
                S("CODIGO"), S("NOME"), S("TABELA_PRECO"), S("ENCERRANTE_MIL"), S("MIL")};
    }
    return {};
}

QString TAutomacaoPosto::Chave(Registro r)
{
    switch (r) {
    case Registro::Tanques: return S("NRTANQUE");
    case Registro::Bombas: return S("NRBOMBA");
    case Registro::Bicos: return S("NRBICO");
    }
    return {};
}

// Conversion and required-field checks all come before the insert or update, so a refused row
// leaves the table untouched.
void TAutomacaoPosto::Gravar(Registro r, const QVariant& chave, const QVariantMap& valores)
{
    const QStringList colunas = Colunas(r);
    kv::db::RowStatement linha(tabela(r), colunas + QStringList{S("ID_CONTRIBUINTE")});
    for (auto it = valores.cbegin(); it != valores.cend(); ++it) {
        if (!colunas.contains(it.key()))
            recusar(S("O campo '%1' não pertence a %2.").arg(it.key(), tabela(r)));
        linha.set(it.key(), valorDaCelula(it.key(), it.value()));
    }
    // A key of spaces only counts as empty and leads to an insert.
    const bool novo = chave.toString().trimmed().isEmpty();
    for (const QString& c : obrigatorias(r)) {
        // An update that leaves a column out keeps its stored value.
        const bool informado = valores.contains(c);
        // A new nozzle without CODIGO is refused, as is an update that sends CODIGO blank. An
        // update that sends only NOME passes, since CODIGO is neither new nor given.
        if ((novo || informado) && (!informado || valores.value(c).toString().trimmed().isEmpty()))
            recusar(S("O campo '%1' precisa ser preenchido.").arg(c));
    }
    // The row belongs to the station's company, whatever it was before.
    linha.set(S("ID_CONTRIBUINTE"), empresa_);
    if (novo) {
        linha.insert(loja_);
        return;
    }
    // The row is found by its old key while the values may carry a new one, so a tank can be
    // renumbered. The company condition keeps the same number in another company out of reach.
    linha.where(Chave(r), chave).where(S("ID_CONTRIBUINTE"), empresa_);
    // A count of zero means the row was deleted or renumbered since the grid loaded it; raising
    // here keeps the edit from being lost silently.
    if (linha.update(loja_) != 1)
        recusar(S("O registro %1 de %2 não existe mais.").arg(chave.toString(), tabela(r)));
}

// The number of deleted rows is not checked, so removing a row that is already gone passes
// quietly.
void TAutomacaoPosto::Excluir(Registro r, const QVariant& chave)
{
    // Names come from this class, never from the grid.
    loja_.execute(S("delete from %1 where %2 = :k and ID_CONTRIBUINTE = :e").arg(tabela(r), Chave(r)),
                  {{S("k"), chave}, {S("e"), empresa_}});
}

TAutomacaoPosto::TAutomacaoPosto(kv::db::Connection& loja, int empresa)
    : loja_(loja)
    , empresa_(empresa)
{
}

std::vector<QSqlRecord> TAutomacaoPosto::Linhas(Registro r) const
{
    return loja_.rows(S("select %1 from %2 where ID_CONTRIBUINTE = :e order by %3")
                          .arg(Colunas(r).join(S(", ")), tabela(r), Chave(r)),
                      {{S("e"), empresa_}});
}

std::vector<QSqlRecord> TAutomacaoPosto::Tanques() const { return Linhas(Registro::Tanques); }
std::vector<QSqlRecord> TAutomacaoPosto::Bombas() const { return Linhas(Registro::Bombas); }
std::vector<QSqlRecord> TAutomacaoPosto::Bicos() const { return Linhas(Registro::Bicos); }

void TAutomacaoPosto::AtualizarPosicoes()
{
    // The delete and the insert belong together: commit is reached only when both succeeded, so a
    // failed insert does not leave the company without positions.
    kv::db::Transaction t(loja_);
    loja_.execute(S("delete from BICOSAP where ID_CONTRIBUINTE = :e"), {{S("e"), empresa_}});
    // The two column lists pair up by position: the closing null, 0, 0 fill STATUS, PRECO_LITRO
    // and LITRAGEM. A column added to one list needs its partner at the same place in the other.
    loja_.execute(S("insert into BICOSAP (NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, POSICAO_ST_CONCENTRADOR, "
                    "NRBOMBA, TABELA_PRECO, ID_CONTRIBUINTE, STATUS, PRECO_LITRO, LITRAGEM) "
                    "select NRTANQUE, NRBICO, CODIGO, NOME, NRBICO_CONCENTRADOR, POSICAO_ST_CONCENTRADOR, NRBOMBA, "
                    "TABELA_PRECO, ID_CONTRIBUINTE, null, 0, 0 from BICOS where ID_CONTRIBUINTE = :e"),
                  {{S("e"), empresa_}});
    t.commit();
}
