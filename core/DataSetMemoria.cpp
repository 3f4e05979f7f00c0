/*
 * Keeps query or hand-added rows in a kv::DataSet and puts typed fields, a current row and a
 * replaceable filter over them. Two row numbers are in use: Valor, DataHora and Texto take a
 * stored row, while RecNo counts visible rows and LinhaVisivel turns it into a stored one. Opening
 * rebuilds the field list from the data. AddField goes the other way and only marks the structure
 * as pending; AjustarEstrutura brings the data in line before the next append or refilter.
 */
#include "core/DataSetMemoria.h"

#include "platform/BrNumbers.h"


namespace {

TFieldType tipoDoCampo(kv::FieldType t)
{
    switch (t) {
    case kv::FieldType::String: return ftString;
    case kv::FieldType::Integer: return ftInteger;
    case kv::FieldType::Float: return ftFloat;
    case kv::FieldType::Currency: return ftCurrency;
    case kv::FieldType::Boolean: return ftBoolean;
    case kv::FieldType::Date: return ftDate;
    case kv::FieldType::DateTime: return ftDateTime;
    case kv::FieldType::Blob: return ftBlob;
    }
    return ftUnknown;
}

// Not an exact inverse of tipoDoCampo: several types share one storage type, so ftSmallint becomes
// Integer and would come back as ftInteger. The TField keeps its own DataType, which is what Texto
// formats by.
kv::FieldType tipoDosDados(TFieldType t)
{
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftAutoInc: return kv::FieldType::Integer;
    case ftBCD:
    case ftFloat: return kv::FieldType::Float;
    case ftCurrency: return kv::FieldType::Currency;
    case ftDate: return kv::FieldType::Date;
    case ftDateTime: return kv::FieldType::DateTime;
    case ftBoolean: return kv::FieldType::Boolean;
    case ftBlob: return kv::FieldType::Blob;
    case ftUnknown:
    case ftString: return kv::FieldType::String;
    }
    return kv::FieldType::String;
}

} // namespace

QVariant TField::Value() const
{
    // No current row gives an invalid QVariant, which AsInteger turns into 0 and AsString into
    // empty text.
    if (!dataSet_ || dataSet_->Eof())
        return {};
    // If the filter shows stored rows 2 and 5, RecNo 1 reads row 5.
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
        // The length test keeps a date with an unparsed tail from passing as a plain date:
        // 2024-03-05 is taken, 2024-03-05 abc stays invalid.
        if (soData.isValid() && s.size() == 10)
            d = QDateTime(soData, QTime(0, 0));
    }
    // A DataType set to ftDate after opening takes effect here: the text 2024-03-05 14:30:00 comes
    // out as midnight of that day.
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
        // Text that does not parse as a date is shown as it is stored, rather than as a blank
        // cell.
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
    // The rows' own filter asks whatever filter is set here.
    dados_.setFilter([this](const kv::DataSet&, int linha) { return !filtro_ || filtro_(*this, linha); });
    // Rows arriving from a lazy open that do not extend the first ones
    // replace them: the current row starts over.
    connect(&dados_, &kv::DataSet::resetDone, this, [this] {
        emit Alterado();
        if (atual_ >= RecordCount())
            First();
    });
}

TDataSetMemoria::~TDataSetMemoria() = default;

void TDataSetMemoria::CamposDosDados()
{
    // The TField objects are replaced here, so pointers from FieldByName or AddField, and any
    // label, width or format set on them, do not survive an open.
    campos_.clear();
    for (int i = 0; i < dados_.fieldCount(); ++i) {
        const kv::Field* d = dados_.field(i);
        auto f = std::make_unique<TField>();
        f->FieldName = d->name();
        f->DataType = tipoDoCampo(d->type());
        f->dataSet_ = this;
        f->indice_ = i;
        campos_.push_back(std::move(f));
    }
    estruturaPendente_ = false;
}

void TDataSetMemoria::Abrir(kv::db::Connection& c, const QString& sql, const kv::db::Params& params)
{
    dados_.open(c, sql, params);
    CamposDosDados();
    ativo_ = true;
    First();
}

void TDataSetMemoria::Abrir(const std::function<void(kv::DataSet&)>& ler)
{
    ler(dados_);
    CamposDosDados();
    ativo_ = true;
    First();
}

void TDataSetMemoria::AbrirLista(kv::db::Connection& c, const QString& sql, const kv::db::Params& params, int primeiras)
{
    dados_.openLazily(c, sql, params, primeiras);
    CamposDosDados();
    ativo_ = true;
    First();
}

void TDataSetMemoria::Fechar()
{
    // campos_ is kept, so field pointers stay valid after closing.
    dados_.emptyDataSet();
    ativo_ = false;
    First();
}

void TDataSetMemoria::AjustarEstrutura()
{
    if (!estruturaPendente_)
        return;
    QVector<kv::FieldDef> defs;
    for (const auto& f : campos_)
        defs.append(kv::FieldDef(f->FieldName, tipoDosDados(f->DataType)));
    // Rows held before a field was added keep their values; the new one is null.
    std::vector<QVariantList> antigas;
    const int n = dados_.fieldCount();
    // Counts the stored rows, not the visible ones, so that rows hidden by the filter are carried
    // over as well.
    for (int r = 0; r < dados_.storedCount(); ++r) {
        QVariantList l;
        for (int i = 0; i < n; ++i)
            l << dados_.rowValue(r, i);
        antigas.push_back(std::move(l));
    }
    dados_.createDataSet(defs);
    estruturaPendente_ = false;
    for (const QVariantList& l : antigas)
        dados_.appendRecord(l);
}

TField* TDataSetMemoria::AddField(const QString& nome, TFieldType tipo)
{
    auto f = std::make_unique<TField>();
    f->FieldName = nome;
    f->DataType = tipo;
    f->dataSet_ = this;
    f->indice_ = int(campos_.size());
    campos_.push_back(std::move(f));
    // The data is not rebuilt yet: five AddField calls in a row cost one rebuild, at the next
    // Append or refilter.
    estruturaPendente_ = true;
    // The pointer stays good while more fields are added, because a growing vector moves the
    // unique_ptr and not the TField.
    return campos_.back().get();
}

void TDataSetMemoria::Append(const QVariantList& valores)
{
    AjustarEstrutura();
    // One row in, tested against the filter alone and announced as one
    // insert: the cost does not grow with the rows held.
    dados_.appendRecord(valores);
    ativo_ = true;
    // The current row moves only when there was none: the first visible row takes it from -1 to 0,
    // a row the filter drops leaves it at -1, and later appends do not disturb it.
    if (atual_ < 0 || atual_ >= RecordCount())
        First();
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
    // With filtering off the function is only stored; SetFiltered(true) puts it to use.
    if (filtrado_)
        Refiltrar(true);
}

void TDataSetMemoria::EstreitarFiltro(TFiltro f)
{
    if (!filtrado_) {
        SetFiltro(std::move(f));
        return;
    }
    filtro_ = std::move(f);
    // Rows already hidden are not tested again, so the caller must be sure the new filter is
    // stricter: going from MAR to MARIA fits, going back to MAR needs SetFiltro.
    dados_.narrowFilter([this](const kv::DataSet&, int linha) { return !filtro_ || filtro_(*this, linha); });
    First();
}

void TDataSetMemoria::SetFiltered(bool on)
{
    filtrado_ = on;
    Refiltrar(on);
}

void TDataSetMemoria::SetRecNo(int i)
{
    // An index outside the visible rows means no current row, not an error. The signal goes out
    // even when the position is unchanged.
    atual_ = (i >= 0 && i < RecordCount()) ? i : -1;
    emit LinhaAtualMudou(atual_);
}

QVariant TDataSetMemoria::Valor(int linha, int campo) const { return dados_.rowValue(linha, campo); }

void TDataSetMemoria::Refiltrar(bool ligar)
{
    // Done before filtering, as the filter may read a field added by hand that the data does not
    // have yet.
    AjustarEstrutura();
    if (ligar || dados_.filtered()) {
        dados_.setFiltered(ligar); // tells the grids itself
    } else {
        emit Alterado(); // nothing to undo; a lazy load goes on
    }
    First();
}
