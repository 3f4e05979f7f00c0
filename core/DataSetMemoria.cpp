#include "core/DataSetMemoria.h"

#include "platform/BrNumbers.h"

#include <QSqlField>
#include <QSqlRecord>

namespace {

TFieldType tipoDoDriver(QMetaType t)
{
    switch (t.id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar: return ftSmallint;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return ftInteger;
    case QMetaType::Double:
    case QMetaType::Float: return ftFloat;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::QByteArray: return ftBlob;
    case QMetaType::QString: return ftString;
    default: return ftUnknown;
    }
}

} // namespace

QVariant TField::Value() const
{
    if (!dataSet_ || dataSet_->Eof())
        return {};
    return dataSet_->Valor(dataSet_->LinhaVisivel(dataSet_->RecNo()), indice_);
}

QDateTime TField::DataHora(int linha) const
{
    const QVariant v = dataSet_->Valor(linha, indice_);
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    // Engines that keep dates as text (SQLite) hand over ISO text.
    const QString s = v.toString().trimmed();
    QDateTime d = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!d.isValid())
        d = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!d.isValid()) {
        const QDate soData = QDate::fromString(s.left(10), Qt::ISODate);
        if (soData.isValid() && s.size() == 10)
            d = QDateTime(soData, QTime(0, 0));
    }
    if (d.isValid() && DataType == ftDate)
        d.setTime(QTime(0, 0));
    return d;
}

QString TField::Texto(int linha) const
{
    const QVariant v = dataSet_->Valor(linha, indice_);
    if (v.isNull())
        return {};
    switch (DataType) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return DisplayFormat.isEmpty() ? kv::floatToStrBr(v.toDouble()) : kv::formatFloat(DisplayFormat, v.toDouble());
    case ftDate: {
        const QDateTime d = DataHora(linha);
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : v.toString();
    }
    case ftDateTime: {
        const QDateTime d = DataHora(linha);
        return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : v.toString();
    }
    default: return v.toString();
    }
}

TDataSetMemoria::TDataSetMemoria(QObject* parent)
    : QObject(parent)
{
}

TDataSetMemoria::~TDataSetMemoria() = default;

void TDataSetMemoria::Abrir(kv::db::Connection& c, const QString& sql, const kv::db::Params& params)
{
    QSqlQuery q = c.exec(sql, params);
    campos_.clear();
    linhas_.clear();
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        AddField(r.fieldName(i), tipoDoDriver(r.field(i).metaType()));
    while (q.next()) {
        QVariantList l;
        l.reserve(r.count());
        for (int i = 0; i < r.count(); ++i)
            l << q.value(i);
        linhas_.push_back(std::move(l));
    }
    ativo_ = true;
    Refiltrar();
}

void TDataSetMemoria::Fechar()
{
    linhas_.clear();
    ativo_ = false;
    Refiltrar();
}

TField* TDataSetMemoria::AddField(const QString& nome, TFieldType tipo)
{
    auto f = std::make_unique<TField>();
    f->FieldName = nome;
    f->DataType = tipo;
    f->dataSet_ = this;
    f->indice_ = int(campos_.size());
    campos_.push_back(std::move(f));
    return campos_.back().get();
}

void TDataSetMemoria::Append(const QVariantList& valores)
{
    linhas_.push_back(valores);
    ativo_ = true;
    Refiltrar();
}

TField* TDataSetMemoria::FieldByName(const QString& nome) const
{
    for (const auto& f : campos_)
        if (f->FieldName.compare(nome, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

void TDataSetMemoria::SetFiltro(TFiltro f)
{
    filtro_ = std::move(f);
    if (filtrado_)
        Refiltrar();
}

void TDataSetMemoria::SetFiltered(bool on)
{
    filtrado_ = on;
    Refiltrar();
}

void TDataSetMemoria::SetRecNo(int i)
{
    atual_ = (i >= 0 && i < visiveis_.size()) ? i : -1;
    emit LinhaAtualMudou(atual_);
}

QVariant TDataSetMemoria::Valor(int linha, int campo) const
{
    if (linha < 0 || linha >= int(linhas_.size()))
        return {};
    const QVariantList& l = linhas_[std::size_t(linha)];
    return campo >= 0 && campo < l.size() ? l[campo] : QVariant();
}

void TDataSetMemoria::Refiltrar()
{
    visiveis_.clear();
    for (int i = 0; i < int(linhas_.size()); ++i)
        if (!filtrado_ || !filtro_ || filtro_(*this, i))
            visiveis_.append(i);
    emit Alterado();
    First();
}
