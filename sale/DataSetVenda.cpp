/*
 * Holds rows as lists of variants, one per declared field, and changes one row at a time through
 * an edit buffer. Append or Edit fills the buffer, SetValor converts values into it, and Post
 * stores it, sorts the rows again and finds the posted one, so the calls must come in that order.
 * SaveToFile and LoadFromFile turn the whole set into a checksummed block of bytes and back.
 * Loading builds the new rows aside and swaps them in only after everything has been read.
 */
#include "sale/DataSetVenda.h"

#include <QDataStream>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <zlib.h>

using kv::venda::EDataSetVenda;
using kv::venda::TipoCampo;

// Static, so one hook serves all datasets of the process. While it is empty, a save skips the
// extra flush in the middle.
std::function<void(const QString&, qint64)> TDataSetVenda::GanchoGravacao;

namespace {
// The array holds a sixth byte, the closing zero; only the first five are written and compared.
const char kMagic[] = "KVCDS";
// LoadFromFile accepts exactly this number, so raising it makes files already on disk unreadable.
constexpr quint32 kVersao = 1;

[[noreturn]] void falha(const QString& texto) { throw EDataSetVenda(texto.toStdString()); }

quint32 crc(const QByteArray& b)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}
} // namespace

TDataSetVenda::TDataSetVenda(const QString& nome, QVector<DefCampo> campos, QObject* parent)
    : QObject(parent), nome_(nome), campos_(std::move(campos))
{
    setObjectName(nome);
    // Converter cuts text to this size, so a 0 left here would empty every value.
    for (DefCampo& c : campos_)
        if (c.tipo == TipoCampo::String && c.tamanho <= 0)
            c.tamanho = 20;
}

void TDataSetVenda::SetIndexFieldNames(const QString& campos)
{
    // Names are resolved to positions once, so sorting needs no lookups. An empty list leaves the
    // rows in the order they have at that moment.
    indice_.clear();
    for (const QString& n : campos.split(u';', Qt::SkipEmptyParts))
        indice_.append(FieldIndex(n.trimmed()));
    Ordenar();
}

int TDataSetVenda::FieldIndex(const QString& nome) const
{
    for (int i = 0; i < campos_.size(); ++i)
        if (campos_[i].nome.compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    falha(QStringLiteral("%1: Campo '%2' não encontrado").arg(nome_, nome));
}

bool TDataSetVenda::HasField(const QString& nome) const
{
    for (const DefCampo& c : campos_)
        if (c.nome.compare(nome, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QVariant TDataSetVenda::Valor(const QString& campo) const
{
    // The name is resolved first, so an unknown field throws even when there is no current row.
    const int i = FieldIndex(campo);
    // Lets a BeforePost handler read the values about to be stored.
    if (estado_ != dsBrowse)
        return buffer_.value(i);
    if (Eof())
        return {};
    return linhas_[atual_].value(i);
}

// Reads stored rows only, never the edit buffer; a row out of range gives an empty value.
QVariant TDataSetVenda::Valor(int linha, const QString& campo) const
{
    const int i = FieldIndex(campo);
    if (linha < 0 || linha >= linhas_.size())
        return {};
    return linhas_[linha].value(i);
}

QVariant TDataSetVenda::Converter(int campo, const QVariant& v) const
{
    // Empty stays empty, so it remains distinct from 0 or a blank text.
    if (!v.isValid() || v.isNull())
        return {};
    const DefCampo& c = campos_[campo];
    switch (c.tipo) {
    case TipoCampo::Integer: return QVariant(v.toInt());
    case TipoCampo::Float: return QVariant(v.toDouble());
    // Four decimals: 2.34567 becomes 23456.7, rounds to 23457 and is kept as 2.3457.
    case TipoCampo::Currency: return QVariant(std::round(v.toDouble() * 10000.0) / 10000.0);
    case TipoCampo::String: return QVariant(v.toString().left(c.tamanho));
    case TipoCampo::Date: return QVariant(v.toDate());
    case TipoCampo::DateTime: return QVariant(v.toDateTime());
    }
    return v;
}

void TDataSetVenda::Append()
{
    // A row still being edited is posted, with its events, before the new one starts.
    if (estado_ != dsBrowse)
        Post();
    buffer_ = QVariantList();
    for (int i = 0; i < campos_.size(); ++i)
        buffer_.append(QVariant());
    // Set before the event, because SetValor throws in browse state and the handler may fill
    // defaults.
    estado_ = dsInsert;
    if (AfterInsert)
        AfterInsert(*this);
}

void TDataSetVenda::Edit()
{
    // A second Edit keeps the changes already in the buffer.
    if (estado_ != dsBrowse)
        return;
    if (Eof())
        falha(QStringLiteral("%1: nenhum registro para editar").arg(nome_));
    buffer_ = linhas_[atual_];
    estado_ = dsEdit;
}

void TDataSetVenda::SetValor(const QString& campo, const QVariant& v)
{
    if (estado_ == dsBrowse)
        falha(QStringLiteral("%1: o registro não está em edição").arg(nome_));
    const int i = FieldIndex(campo);
    buffer_[i] = Converter(i, v);
}

void TDataSetVenda::Post()
{
    if (estado_ == dsBrowse)
        return;
    // Runs while the row is still in edit, so the handler can change it. If it throws, nothing is
    // stored and the row stays in the buffer.
    if (BeforePost)
        BeforePost(*this);
    const QVariantList linha = buffer_;
    if (estado_ == dsInsert) {
        linhas_.append(linha);
        atual_ = int(linhas_.size()) - 1;
    } else {
        linhas_[atual_] = linha;
    }
    // Back to browse before AfterPost, so that handler reads the stored row and may start another
    // edit.
    estado_ = dsBrowse;
    buffer_.clear();
    if (!indice_.isEmpty()) {
        // Keep the posted row current after sorting.
        const QVariantList posta = linhas_[atual_];
        Ordenar();
        // Among identical rows the last is taken; after an insert that is the new one, since the
        // sort is stable.
        for (int i = int(linhas_.size()) - 1; i >= 0; --i)
            if (linhas_[i] == posta) {
                atual_ = i;
                break;
            }
    }
    if (AfterPost)
        AfterPost(*this);
}

void TDataSetVenda::Cancel()
{
    estado_ = dsBrowse;
    buffer_.clear();
}

void TDataSetVenda::Delete()
{
    if (estado_ != dsBrowse)
        Cancel();
    if (Eof())
        return;
    linhas_.remove(atual_);
    // Removing the last of three rows moves the position from 2 to 1; removing the only row leaves
    // -1.
    if (atual_ >= linhas_.size())
        atual_ = int(linhas_.size()) - 1;
}

void TDataSetVenda::EmptyDataSet()
{
    Cancel();
    linhas_.clear();
    atual_ = -1;
}

int TDataSetVenda::Comparar(const QVariantList& a, const QVariantList& b) const
{
    for (int i : indice_) {
        const QVariant& x = a[i];
        const QVariant& y = b[i];
        // Empty values sort before filled ones.
        if (x.isNull() != y.isNull())
            return x.isNull() ? -1 : 1;
        if (x.isNull())
            continue;
        // Values that cannot be ordered count as a tie, and the next index field decides.
        const QPartialOrdering o = QVariant::compare(x, y);
        if (o == QPartialOrdering::Less)
            return -1;
        if (o == QPartialOrdering::Greater)
            return 1;
    }
    return 0;
}

// Leaves atual_ alone; Post and LoadFromFile set the position again after the sort.
void TDataSetVenda::Ordenar()
{
    if (indice_.isEmpty())
        return;
    std::stable_sort(linhas_.begin(), linhas_.end(),
                     [this](const QVariantList& a, const QVariantList& b) { return Comparar(a, b) < 0; });
}

void TDataSetVenda::SaveToFile(const QString& arquivo) const
{
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        s << nome_ << qint32(campos_.size());
        for (const DefCampo& c : campos_)
            s << c.nome << qint32(c.tipo) << qint32(c.tamanho);
        s << qint32(linhas_.size());
        for (const QVariantList& l : linhas_)
            for (int i = 0; i < campos_.size(); ++i)
                s << l.value(i);
    }
    QByteArray dados;
    {
        QDataStream s(&dados, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        // Written raw, without the length prefix QDataStream would add, as LoadFromFile reads it
        // raw.
        s.writeRawData(kMagic, 5);
        s << kVersao << payload << crc(payload);
    }

    const QString temp = arquivo + QStringLiteral(".tmp");
    QFile f(temp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        falha(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(arquivo, f.errorString()));
    // Split so that the hook can run between the halves: 101 bytes go out as 50 and 51.
    const qint64 metade = dados.size() / 2;
    bool ok = f.write(dados.constData(), metade) == metade;
    if (ok && GanchoGravacao) {
        f.flush();
        GanchoGravacao(temp, metade);
    }
    ok = ok && f.write(dados.constData() + metade, dados.size() - metade) == dados.size() - metade;
    // The bytes must be on the disk before the rename, or the final name could point at incomplete
    // content.
    ok = ok && f.flush() && ::fsync(f.handle()) == 0;
    f.close();
    if (!ok || f.error() != QFileDevice::NoError) {
        QFile::remove(temp);
        falha(QStringLiteral("Não foi possível gravar o arquivo %1: %2").arg(arquivo, f.errorString()));
    }
    // Replaces an existing target in one step, which QFile::rename refuses to do.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(arquivo).constData()) != 0) {
        QFile::remove(temp);
        falha(QStringLiteral("Não foi possível gravar o arquivo %1").arg(arquivo));
    }
}

void TDataSetVenda::LoadFromFile(const QString& arquivo)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        falha(QStringLiteral("Não foi possível ler o arquivo %1: %2").arg(arquivo, f.errorString()));
    const QByteArray dados = f.readAll();
    QDataStream s(dados);
    s.setVersion(QDataStream::Qt_6_0);
    char magic[5] = {};
    quint32 versao = 0, soma = 0;
    QByteArray payload;
    if (s.readRawData(magic, 5) != 5 || memcmp(magic, kMagic, 5) != 0)
        falha(QStringLiteral("Arquivo %1 inválido").arg(arquivo));
    s >> versao >> payload >> soma;
    if (s.status() != QDataStream::Ok || versao != kVersao || crc(payload) != soma)
        falha(QStringLiteral("Arquivo %1 inválido ou incompleto").arg(arquivo));

    QDataStream p(payload);
    p.setVersion(QDataStream::Qt_6_0);
    QString nome;
    qint32 nCampos = 0;
    p >> nome >> nCampos;
    // Keeps a nonsense count from driving the loop below.
    if (nCampos < 0 || nCampos > 10000)
        falha(QStringLiteral("Arquivo %1 inválido").arg(arquivo));
    // Fields are matched by name, so a file written before a field was added
    // still loads (the new field stays empty).
    QVector<int> destino;
    for (int i = 0; i < nCampos; ++i) {
        QString n;
        qint32 tipo = 0, tamanho = 0;
        p >> n >> tipo >> tamanho;
        destino.append(HasField(n) ? FieldIndex(n) : -1);
    }
    qint32 nLinhas = 0;
    p >> nLinhas;
    if (p.status() != QDataStream::Ok || nLinhas < 0)
        falha(QStringLiteral("Arquivo %1 inválido").arg(arquivo));
    QVector<QVariantList> linhas;
    linhas.reserve(nLinhas);
    for (int r = 0; r < nLinhas; ++r) {
        QVariantList l;
        for (int i = 0; i < campos_.size(); ++i)
            l.append(QVariant());
        for (int i = 0; i < nCampos; ++i) {
            QVariant v;
            // Read even when the field is unknown here, to keep the stream in step.
            p >> v;
            // Converted again, so the field's present type and size apply to old files.
            if (destino[i] >= 0)
                l[destino[i]] = Converter(destino[i], v);
        }
        linhas.append(l);
    }
    if (p.status() != QDataStream::Ok)
        falha(QStringLiteral("Arquivo %1 inválido").arg(arquivo));
    // Up to here the dataset is untouched, so a failed load keeps its old rows.
    Cancel();
    linhas_ = std::move(linhas);
    Ordenar();
    First();
}
