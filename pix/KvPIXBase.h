#pragma once
// Base of the Pix message objects, the Pix error classes, the enumerations
// of the central bank's Pix API with their wire texts, and the small checks
// (key kind, txid, end-to-end id, ISPB) shared by schemas, BR Code and PSPs.
#include "services/KvHTTP.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <vector>

class TKvJSONObject;
class QTemporaryDir;
namespace kv {
class IniFile;
}

// The argument of the LoadFromIni readers: INI text or the path of an INI file.
class TKvPIXIni {
public:
    explicit TKvPIXIni(const QString& aIniStr);
    ~TKvPIXIni();
    const kv::IniFile& ini() const { return *fIni; }

private:
    std::unique_ptr<QTemporaryDir> fPasta;
    std::unique_ptr<kv::IniFile> fIni;
};

class EKvPixException : public EKvException {
public:
    explicit EKvPixException(const QString& msg) : EKvException(msg) {}
    virtual const char* ClassName() const { return "EKvPixException"; }
};

enum TKvPIXAPIVersion { verNenhuma, verPropria, ver200, ver210, ver211, ver212, ver220, ver221, ver222, ver230,
                        ver250, ver260, ver261, ver262 };
enum TKvPIXTipoChave { tchNenhuma, tchEmail, tchCPF, tchCNPJ, tchCelular, tchAleatoria };
enum TKvPIXStatusCobranca { stcNENHUM, stcATIVA, stcCONCLUIDA, stcREMOVIDA_PELO_USUARIO_RECEBEDOR, stcREMOVIDA_PELO_PSP };
enum TKvPIXStatusDevolucao { stdNENHUM, stdEM_PROCESSAMENTO, stdDEVOLVIDO, stdNAO_REALIZADO };
enum TKvPIXNaturezaDevolucao { ndNENHUMA, ndORIGINAL, ndRETIRADA };
enum TKvPIXModalidadeAgente { maNENHUM, maAGTEC, maAGTOT, maAGPSS };
enum TKvPIXTipoCobranca { tcoNenhuma, tcoCob, tcoCobV };

QString StatusCobrancaParaTexto(TKvPIXStatusCobranca s);
TKvPIXStatusCobranca TextoParaStatusCobranca(const QString& s);
QString StatusDevolucaoParaTexto(TKvPIXStatusDevolucao s);
TKvPIXStatusDevolucao TextoParaStatusDevolucao(const QString& s);
QString NaturezaDevolucaoParaTexto(TKvPIXNaturezaDevolucao s);
TKvPIXNaturezaDevolucao TextoParaNaturezaDevolucao(const QString& s);
QString ModalidadeAgenteParaTexto(TKvPIXModalidadeAgente s);
TKvPIXModalidadeAgente TextoParaModalidadeAgente(const QString& s);
QString TipoCobrancaParaTexto(TKvPIXTipoCobranca s);
TKvPIXTipoCobranca TextoParaTipoCobranca(const QString& s);

TKvPIXTipoChave IdentificarTipoChavePix(const QString& chave);
QString ValidarChavePix(const QString& chave);
bool ValidarChaveAleatoria(const QString& s);
QString GerarTxIdAleatorio();
QString FormatarGUID(const QString& s);
// Compares a method, route or status text, case aside.
bool MesmoTexto(const QString& a, const char* b);
QString ValidarTxId(const QString& txid, int maxLen, int minLen);
QString ValidarISPB(qint64 ispb);
QString ValidarEndToEndId(const QString& e2e);
QString FormatarValorPIX(double valor);

// Reduces Latin-1 letters to their base letter and anything else outside
// printable ASCII to a space (names and cities in BR Codes).
QString KvPixRemoverAcentos(const QString& s);

class TKvPIXSchema {
public:
    explicit TKvPIXSchema(const QString& ObjectName = {});
    virtual ~TKvPIXSchema() = default;
    TKvPIXSchema(const TKvPIXSchema&) = delete;
    TKvPIXSchema& operator=(const TKvPIXSchema&) = delete;

    QString ObjectName() const { return fObjectName; }
    bool IsBacen() const { return fIsBacen; }
    void SetIsBacen(bool v) { fIsBacen = v; }

    virtual QString AsJSON() const;
    virtual void SetAsJSON(const QString& AJSON);
    virtual void AssignSchema(const TKvPIXSchema& ASource);
    virtual void DoWriteToJSon(TKvJSONObject& AJSon) const;
    virtual void DoReadFromJSon(TKvJSONObject& AJSon);
    virtual void Clear();
    virtual bool IsEmpty() const;
    virtual const char* ClassName() const { return "TKvPIXSchema"; }

    void WriteToJSon(TKvJSONObject& AJSon) const;
    void ReadFromJSon(TKvJSONObject& AJSon);

protected:
    [[noreturn]] void NaoImplementado(const char* metodo) const;

private:
    QString fObjectName;
    bool fIsBacen = false;
};

class TKvPIXSchemaArray {
public:
    explicit TKvPIXSchemaArray(const QString& ArrayName);
    virtual ~TKvPIXSchemaArray() = default;
    TKvPIXSchemaArray(const TKvPIXSchemaArray&) = delete;
    TKvPIXSchemaArray& operator=(const TKvPIXSchemaArray&) = delete;

    QString ArrayName() const { return fArrayName; }
    int Count() const { return static_cast<int>(fItems.size()); }
    TKvPIXSchema* Schema(int i) const { return fItems.at(static_cast<size_t>(i)).get(); }

    virtual void Clear() { fItems.clear(); }
    virtual TKvPIXSchema* NewSchema();
    virtual bool IsEmpty() const { return fItems.empty(); }
    virtual void Assign(const TKvPIXSchemaArray& ASource);
    virtual void WriteToJSon(TKvJSONObject& AJSon) const;
    virtual void ReadFromJSon(TKvJSONObject& AJSon);
    virtual const char* ClassName() const { return "TKvPIXSchemaArray"; }

    QString AsJSON() const;
    void SetAsJSON(const QString& AJSON);

protected:
    void AddSchema(std::unique_ptr<TKvPIXSchema> s) { fItems.push_back(std::move(s)); }
    void InsertSchema(int i, std::unique_ptr<TKvPIXSchema> s);
    void SetSchema(int i, std::unique_ptr<TKvPIXSchema> s);

private:
    QString fArrayName;
    std::vector<std::unique_ptr<TKvPIXSchema>> fItems;
};

// Typed list of schemas; NewSchema appends an empty T.
template <class T>
class TKvPIXSchemaList : public TKvPIXSchemaArray {
public:
    using TKvPIXSchemaArray::TKvPIXSchemaArray;
    virtual int Limite() const { return 0; }
    virtual QString MensagemLimite() const { return {}; }
    T* New()
    {
        auto item = std::make_unique<T>(QString());
        T* p = item.get();
        Add(std::move(item));
        return p;
    }
    void Add(std::unique_ptr<T> item)
    {
        if (Limite() > 0 && Count() >= Limite())
            throw EKvPixException(MensagemLimite());
        AddSchema(std::move(item));
    }
    void Insert(int i, std::unique_ptr<T> item)
    {
        if (Limite() > 0 && Count() >= Limite())
            throw EKvPixException(MensagemLimite());
        InsertSchema(i, std::move(item));
    }
    T* GetItem(int i) const { return static_cast<T*>(Schema(i)); }
    void SetItem(int i, std::unique_ptr<T> item) { SetSchema(i, std::move(item)); }
    T* operator[](int i) const { return GetItem(i); }
    TKvPIXSchema* NewSchema() override { return New(); }
};

// Value forms shared by the Pix schemas.
// Zoned date-time: bias in minutes, UTC = local + bias (180 is UTC-03:00).
QString KvPixDataHoraZona(const QDateTime& dt, int bias);
// Reads by character positions; leaves dt and bias untouched for an empty text.
void KvPixLerDataHoraZona(const QString& s, QDateTime& dt, int& bias);
// Money read leniently: point or comma, the last one being the decimal separator.
double KvPixValorLeniente(const QString& s);
QString KvPixSoDigitos(const QString& s);
