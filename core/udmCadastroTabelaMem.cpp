/*
 * Keeps a table in memory as rows of QVariant, with one current row and one edit buffer. Append or
 * Edit fills the buffer, SetValor converts values into it, and Post copies it to the rows once
 * BeforePost has let it through; Cancel throws it away. While an edit is open Valor reads the
 * buffer, otherwise the current row. CriarCampos, called directly or through CarregarJson, must
 * open the table before Append is accepted.
 */
#include "core/udmCadastroTabelaMem.h"

#include "platform/BrNumbers.h"

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>

void TTabelaMem::CriarCampos(const QVector<TCampo>& campos)
{
    campos_ = campos;
    linhas_.clear();
    buffer_.clear();
    atual_ = -1;
    estado_ = dsBrowse;
}

void TTabelaMem::Fechar()
{
    campos_.clear();
    linhas_.clear();
    buffer_.clear();
    atual_ = -1;
    estado_ = dsInactive;
}

void TTabelaMem::EsvaziarTabela()
{
    linhas_.clear();
    buffer_.clear();
    atual_ = -1;
    if (estado_ != dsInactive)
        estado_ = dsBrowse;
}

QStringList TTabelaMem::Campos() const
{
    QStringList r;
    for (const auto& c : campos_)
        r << c.nome;
    return r;
}

const TTabelaMem::TCampo* TTabelaMem::Campo(const QString& nome) const
{
    const int i = indice(nome);
    return i < 0 ? nullptr : &campos_[i];
}

// The first column whose name matches without regard to case wins, so "id" finds "ID"; -1 means no
// match.
int TTabelaMem::indice(const QString& nome) const
{
    for (int i = 0; i < campos_.size(); ++i)
        if (campos_[i].nome.compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TTabelaMem::indiceOuErro(const QString& nome) const
{
    const int i = indice(nome);
    if (i < 0)
        throw EDatabaseError(Nome + QStringLiteral(": Campo '") + nome + QStringLiteral("' não encontrado"));
    return i;
}

// An open edit is posted before the move, so a refusal by BeforePost also stops the move. The
// upper bound is the row count, not the last row: with 3 rows, Next from index 2 gives 3, and that
// is how Eof turns true.
void TTabelaMem::SetRecNo(int i)
{
    if (estado_ == dsEdit || estado_ == dsInsert)
        Post();
    atual_ = linhas_.isEmpty() ? -1 : std::clamp(i, 0, int(linhas_.size()));
}

void TTabelaMem::Append()
{
    if (estado_ == dsInactive)
        throw EDatabaseError(Nome + QStringLiteral(": Tabela fechada"));
    if (estado_ == dsEdit || estado_ == dsInsert)
        Post();
    // One null value per column. atual_ stays where it was, so Cancel returns to the same row and
    // only Post moves to the new one at the end.
    buffer_ = QVariantList(campos_.size());
    estado_ = dsInsert;
}

void TTabelaMem::Edit()
{
    if (estado_ == dsEdit || estado_ == dsInsert)
        return;
    if (Eof())
        throw EDatabaseError(Nome + QStringLiteral(": Nenhum registro"));
    buffer_ = linhas_[atual_];
    estado_ = dsEdit;
}

void TTabelaMem::Post()
{
    if (estado_ != dsEdit && estado_ != dsInsert)
        return;
    // The state is still edit or insert here, so the hook works on the buffer through Valor and
    // SetValor. If it throws, no row has been touched yet.
    if (BeforePost)
        BeforePost(*this); // a refusal leaves the state as it was
    if (estado_ == dsInsert) {
        linhas_.append(buffer_);
        atual_ = int(linhas_.size()) - 1;
    } else {
        linhas_[atual_] = buffer_;
    }
    buffer_.clear();
    estado_ = dsBrowse;
}

void TTabelaMem::Cancel()
{
    if (estado_ == dsEdit || estado_ == dsInsert) {
        buffer_.clear();
        estado_ = dsBrowse;
    }
}

void TTabelaMem::Delete()
{
    Cancel();
    if (Eof())
        return;
    linhas_.remove(atual_);
    // After the removal atual_ already points at the following row. It steps back only when the
    // last row went: deleting index 2 of 3 rows gives 1, and deleting the sole row gives -1.
    if (atual_ >= linhas_.size())
        atual_ = int(linhas_.size()) - 1;
}

QVariant TTabelaMem::Valor(const QString& campo) const
{
    const int i = indiceOuErro(campo);
    if (estado_ == dsEdit || estado_ == dsInsert)
        return buffer_[i];
    return Eof() ? QVariant() : linhas_[atual_][i];
}

// Null stays null whatever the column type, so an empty number does not turn into 0. Text is cut
// to tamanho: with 3, "ABCDE" is stored as "ABC".
QVariant TTabelaMem::converter(int campo, const QVariant& v) const
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    const TCampo& c = campos_[campo];
    switch (c.tipo) {
    case ftInteger:
        return v.toInt();
    case ftFloat:
    case ftCurrency:
        return v.toDouble();
    case ftBoolean:
        return v.toBool();
    case ftDateTime:
        return v.toDateTime();
    case ftString: {
        const QString s = v.toString();
        return c.tamanho > 0 ? s.left(c.tamanho) : s;
    }
    }
    return v;
}

void TTabelaMem::SetValor(const QString& campo, const QVariant& valor)
{
    const int i = indiceOuErro(campo);
    if (estado_ != dsEdit && estado_ != dsInsert)
        throw EDatabaseError(Nome + QStringLiteral(": Tabela não está em edição"));
    buffer_[i] = converter(i, valor);
}

QString TTabelaMem::Texto(const QString& campo) const
{
    // Valor raises for an unknown name, so the pointer from Campo on the next line cannot be null.
    const QVariant v = Valor(campo);
    const TCampo* c = Campo(campo);
    if (!v.isNull() && (c->tipo == ftFloat || c->tipo == ftCurrency) && !c->DisplayFormat.isEmpty())
        return kv::formatFloat(c->DisplayFormat, v.toDouble());
    return v.toString();
}

// Blank input leaves the table as it is, and malformed JSON throws before CriarCampos, so the old
// rows survive both cases.
void TTabelaMem::CarregarJson(const QByteArray& json)
{
    if (json.trimmed().isEmpty())
        return;
    QJsonParseError erro{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError)
        throw EDatabaseError(Nome + QStringLiteral(": JSON inválido: ") + erro.errorString());
    QJsonArray objetos;
    if (doc.isObject())
        objetos.append(doc.object());
    else
        objetos = doc.array();

    QVector<TCampo> campos;
    QStringList nomes;
    // Columns follow the order of first appearance: [{"b":1},{"a":2,"b":3}] gives b, then a, and
    // the first row holds null for a.
    for (const auto& o : objetos)
        for (const QString& k : o.toObject().keys())
            if (!nomes.contains(k)) {
                nomes << k;
                campos.append({k, ftString, 0, {}});
            }
    CriarCampos(campos);
    for (const auto& item : objetos) {
        const QJsonObject o = item.toObject();
        QVariantList linha(campos.size());
        for (int i = 0; i < nomes.size(); ++i) {
            // The columns are all text, so 2.50 is kept as "2.5" and true as "true". A missing or
            // null member stays a null QVariant.
            const QJsonValue v = o.value(nomes[i]);
            if (v.isObject())
                linha[i] = QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            else if (v.isArray())
                linha[i] = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            else if (v.isDouble())
                linha[i] = QString::number(v.toDouble(), 'g', 15);
            else if (v.isBool())
                linha[i] = v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
            else if (!v.isNull() && !v.isUndefined())
                linha[i] = v.toString();
        }
        // Loaded rows go straight into the list, so BeforePost does not run for them.
        linhas_.append(linha);
    }
    atual_ = linhas_.isEmpty() ? -1 : 0;
}
