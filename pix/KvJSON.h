#pragma once
// Thin JSON layer the Pix messages are written and read through. Members come
// out in the order they were first written (the providers' examples and our
// golden texts depend on it), which is why it sits on nlohmann's ordered form
// rather than on Qt's JSON object.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <vector>

using TKvJSONValue = nlohmann::ordered_json;

// Parse, type and index failures of the facade.
class EKvJSONException : public std::runtime_error {
public:
    explicit EKvJSONException(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString Mensagem() const { return QString::fromStdString(what()); }
};

// Four-decimal fixed point amount, kept as a double rounded to 1/10000.
double KvArredondarCurrency(double v);

class TKvJSON {
public:
    virtual ~TKvJSON() = default;
    virtual QString ToJSON() const = 0;
};

class TKvJSONArray;

class TKvJSONObject : public TKvJSON {
public:
    TKvJSONObject();
    explicit TKvJSONObject(TKvJSONValue* AJSONObject);
    ~TKvJSONObject() override;
    TKvJSONObject(const TKvJSONObject&) = delete;
    TKvJSONObject& operator=(const TKvJSONObject&) = delete;

    static TKvJSONObject* Parse(const QString& AJSONString);

    QString ToJSON() const override;
    bool OwnerJSON() const { return fOwner; }
    void SetOwnerJSON(bool v) { fOwner = v; }
    TKvJSONValue& Json() { return *fJSON; }
    const TKvJSONValue& Json() const { return *fJSON; }

    TKvJSONObject& AddPair(const QString& AName, bool AValue);
    TKvJSONObject& AddPair(const QString& AName, const QString& AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, const char* AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, int AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, qint64 AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, double AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, const QStringList& AValue);
    // Takes the wrapper over (see the class notes); its content is copied in.
    TKvJSONObject& AddPair(const QString& AName, TKvJSONArray* AValue, bool AddEmpty = true);
    TKvJSONObject& AddPair(const QString& AName, TKvJSONObject* AValue);
    // Written as UTC with "Z" (a local value is converted, so query windows are
    // not shifted by the station's offset).
    TKvJSONObject& AddPairISODateTime(const QString& AName, const QDateTime& AValue, bool AddEmpty = true);
    TKvJSONObject& AddPairISODate(const QString& AName, const QDate& AValue, bool AddEmpty = true);
    TKvJSONObject& AddPairISOTime(const QString& AName, const QTime& AValue, bool AddEmpty = true);
    TKvJSONObject& AddPairJSONObject(const QString& AName, const QString& AJSONText);
    TKvJSONObject& AddPairJSONArray(const QString& AName, const QString& AJSONText);

    const TKvJSONValue* GetAsValue(const QString& AName) const; // nullptr: missing or null
    bool ValueExists(const QString& AName) const;
    bool IsJSONArray(const QString& AName) const;
    bool IsJSONObject(const QString& AName) const;
    QString GetAsString(const QString& AName) const;
    bool GetAsBoolean(const QString& AName) const;
    int GetAsInteger(const QString& AName) const;
    qint64 GetAsInt64(const QString& AName) const;
    double GetAsFloat(const QString& AName) const;
    double GetAsCurrency(const QString& AName) const;
    QDateTime GetAsISODateTime(const QString& AName) const;
    QDate GetAsISODate(const QString& AName) const;
    QTime GetAsISOTime(const QString& AName) const;
    QDate GetAsDateTimeBr(const QString& AName) const;
    QStringList GetAsSplitResult(const QString& AName) const;
    TKvJSONObject* GetAsJSONObject(const QString& AName);
    TKvJSONArray* GetAsJSONArray(const QString& AName);

    TKvJSONObject& Value(const QString& AName, bool& v) { v = GetAsBoolean(AName); return *this; }
    TKvJSONObject& Value(const QString& AName, int& v) { v = GetAsInteger(AName); return *this; }
    TKvJSONObject& Value(const QString& AName, qint64& v) { v = GetAsInt64(AName); return *this; }
    TKvJSONObject& Value(const QString& AName, double& v) { v = GetAsFloat(AName); return *this; }
    TKvJSONObject& Value(const QString& AName, QString& v) { v = GetAsString(AName); return *this; }
    TKvJSONObject& Value(const QString& AName, QStringList& v) { v = GetAsSplitResult(AName); return *this; }
    TKvJSONObject& ValueCurrency(const QString& AName, double& v) { v = GetAsCurrency(AName); return *this; }
    TKvJSONObject& ValueISODate(const QString& AName, QDate& v) { v = GetAsISODate(AName); return *this; }
    TKvJSONObject& ValueISODateTime(const QString& AName, QDateTime& v) { v = GetAsISODateTime(AName); return *this; }
    TKvJSONObject& ValueISOTime(const QString& AName, QTime& v) { v = GetAsISOTime(AName); return *this; }

private:
    void Adopt(TKvJSON* child) { fChildren.push_back(child); }
    TKvJSONValue* fJSON;
    bool fOwner;
    std::vector<TKvJSON*> fChildren;
};

class TKvJSONArray : public TKvJSON {
public:
    TKvJSONArray();
    explicit TKvJSONArray(TKvJSONValue* AJSONArray);
    ~TKvJSONArray() override;
    TKvJSONArray(const TKvJSONArray&) = delete;
    TKvJSONArray& operator=(const TKvJSONArray&) = delete;

    static TKvJSONArray* Parse(const QString& AJSONString);

    QString ToJSON() const override;
    bool OwnerJSON() const { return fOwner; }
    void SetOwnerJSON(bool v) { fOwner = v; }
    TKvJSONValue& Json() { return *fJSON; }
    const TKvJSONValue& Json() const { return *fJSON; }

    void AddElement(const QString& AValue);
    void AddElementJSONString(const QString& AValue);
    void AddElementJSON(TKvJSONObject* AValue);
    void Clear();
    int Count() const;
    QString GetItems(int AIndex) const;
    TKvJSONObject* GetItemAsJSONObject(int AIndex);

private:
    void CheckIndex(int AIndex) const;
    TKvJSONValue* fJSON;
    bool fOwner;
    std::vector<TKvJSON*> fChildren;
};

// ISO date-time read by character positions (zone ignored); throws on a bad
// year, month or day. Shared with the Pix schemas.
QDateTime KvLerISODateTime(const QString& s);
