#pragma once
// Pix messages described by a member table: each class lists its members
// once (name on the wire, kind, when written) and this base derives
// clearing, emptiness, copying, writing and reading from that list.
#include "pix/KvPIXBase.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <vector>

// One code list: the wire texts in value order, the first (none) empty.
struct TKvListaCodigos {
    const char* const* textos;
    int quantidade;
    // Texts also read as a value (older spellings the provider still sends).
    std::vector<std::pair<const char*, int>> apelidos;
};

// The value's text (none and values outside the list: empty) and the value
// of a text (blanks around and letter case ignored; unknown: none).
QString KvTextoCodigo(const TKvListaCodigos& l, int v);
int KvValorCodigo(const TKvListaCodigos& l, const QString& s);

enum class TKvEscrita { Sempre, SeNaoVazio, SeVerdadeiro, SeFalso };

// One member of a message as the shared base handles it.
struct TKvMembro {
    enum Tipo { Texto, Inteiro, Inteiro64, Numero, Dinheiro, Booleano, Codigo, ListaTexto, Data, DataHora, Objeto, Lista };
    Tipo tipo = Texto;
    QString json;
    void* p = nullptr;
    TKvEscrita escrita = TKvEscrita::Sempre;
    bool contaVazio = true;   // false: IsEmpty does not look at it
    bool padrao = false;      // value of a boolean after Clear
    QString jsonLeitura;      // read from another member name first (then json)
    const TKvListaCodigos* lista = nullptr;
    std::function<int()> ler;
    std::function<void(int)> gravar;
};

class TKvMembros {
public:
    explicit TKvMembros(std::vector<TKvMembro>& v) : fV(v) {}
    TKvMembro& Texto(const char* json, QString& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& Inteiro(const char* json, int& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& Inteiro64(const char* json, qint64& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& Numero(const char* json, double& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& Dinheiro(const char* json, double& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& Booleano(const char* json, bool& v, TKvEscrita e = TKvEscrita::Sempre);
    TKvMembro& ListaTexto(const char* json, QStringList& v);
    // "yyyy-mm-dd"; Sempre writes the empty text while not set.
    TKvMembro& Data(const char* json, QDate& v, TKvEscrita e = TKvEscrita::SeNaoVazio);
    // ISO 8601 date-time text, "Z" after the value's own clock reading (the
    // reader ignores the zone, so a value comes back as it was written).
    TKvMembro& DataHora(const char* json, QDateTime& v, TKvEscrita e = TKvEscrita::SeNaoVazio);
    TKvMembro& Objeto(TKvPIXSchema& o);
    TKvMembro& Lista(TKvPIXSchemaArray& l);
    template <class E>
    TKvMembro& Codigo(const char* json, E& v, const TKvListaCodigos& lista, TKvEscrita e = TKvEscrita::Sempre)
    {
        TKvMembro& m = Novo(TKvMembro::Codigo, json, &v, e);
        m.lista = &lista;
        m.ler = [&v] { return static_cast<int>(v); };
        m.gravar = [&v](int x) { v = static_cast<E>(x); };
        return m;
    }

private:
    TKvMembro& Novo(TKvMembro::Tipo t, const char* json, void* p, TKvEscrita e);
    std::vector<TKvMembro>& fV;
};

class TKvPIXSchemaTabela : public TKvPIXSchema {
public:
    using TKvPIXSchema::TKvPIXSchema;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& ASource) override;
    void DoWriteToJSon(TKvJSONObject& AJSon) const override;
    void DoReadFromJSon(TKvJSONObject& AJSon) override;
    void Assign(const TKvPIXSchemaTabela& ASource) { AssignSchema(ASource); }
    const char* ClassName() const override { return "TKvPIXSchemaTabela"; }

protected:
    // The members in the order they are written; a class that extends another
    // lists its base's members first.
    virtual void Membros(TKvMembros& m) = 0;
    // True when ASource is of this class or a descendant.
    virtual bool MesmaClasse(const TKvPIXSchema& ASource) const = 0;
    std::vector<TKvMembro> ListaMembros() const;
};

#define KV_SCHEMA_CLASSE(Nome)                                                                                         \
public:                                                                                                                \
    const char* ClassName() const override { return #Nome; }                                                           \
                                                                                                                       \
protected:                                                                                                             \
    bool MesmaClasse(const TKvPIXSchema& s) const override { return dynamic_cast<const Nome*>(&s) != nullptr; }      \
                                                                                                                       \
public:

// Typed list of table-described messages.
template <class T>
class TKvPIXSchemaTabelaArray : public TKvPIXSchemaList<T> {
public:
    using TKvPIXSchemaList<T>::TKvPIXSchemaList;
    // Throws std::out_of_range for an index outside the list.
    T* Items(int i) const { return this->GetItem(i); }
};

// Every class starts cleared; a constructor calls Clear after its members exist.
#define KV_SCHEMA_CONSTRUTOR(Nome, Base)                                                                               \
    explicit Nome(const QString& aObjectName = {}) : Base(aObjectName) { Clear(); }

