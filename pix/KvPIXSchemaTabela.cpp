/*
 * Carries out clearing, emptiness tests, copying, JSON writing and JSON reading for messages that
 * describe themselves as a table of members. Each operation has ListaMembros build the table
 * afresh through the class's Membros, then switches on the member's kind and casts its untyped
 * pointer back to the real type. Nested messages and lists are handed to their own methods, so an
 * operation descends through the whole message. Enum members pass through integer getters and
 * setters, and two code-list functions translate those integers to and from wire texts. The table
 * holds addresses inside the message, so it must not outlive it.
 */
#include "pix/KvPIXSchemaTabela.h"

#include "pix/KvJSON.h"

namespace {

using M = TKvMembro;
using E = TKvEscrita;
constexpr E SEMPRE = E::Sempre;
constexpr E SE_NAO_VAZIO = E::SeNaoVazio;

QString textoListaInterno(const TKvListaCodigos& l, int v)
{
    // Both bounds matter: with quantidade 4, values 1 to 3 index the array, while 0, 4 and
    // negatives give an empty text.
    return v > 0 && v < l.quantidade ? QLatin1String(l.textos[v]) : QString();
}

int valorListaInterno(const TKvListaCodigos& l, const QString& s)
{
    // The text is upper-cased here and the alias comparison below is exact, so an alias in
    // apelidos has to be stored in upper case to match. The regular texts are compared without
    // regard to case and may be stored either way; they are tried first and win over an alias.
    const QString t = s.trimmed().toUpper();
    if (t.isEmpty())
        return 0;
    for (int i = 1; i < l.quantidade; ++i)
        if (t.compare(QLatin1String(l.textos[i]), Qt::CaseInsensitive) == 0)
            return i;
    for (const auto& [texto, v] : l.apelidos)
        if (t == QLatin1String(texto))
            return v;
    return 0;
}

// "yyyy-mm-dd", also when the provider sends a whole date-time.
QDate lerData(const TKvJSONObject& js, const QString& nome)
{
    // "2024-03-05T10:20:30" has 19 characters and a T at index 10, so it is cut to "2024-03-05".
    // The size test must come before s[10] is read.
    QString s = js.GetAsString(nome).trimmed();
    if (s.size() > 10 && (s[10] == QLatin1Char('T') || s[10] == QLatin1Char(' ')))
        s.truncate(10);
    // Empty text gives an invalid QDate, which IsEmpty counts as not set. Text that is present but
    // no real date, such as "2024-02-30", throws instead.
    if (s.isEmpty())
        return {};
    const QDate d = QDate::fromString(s, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        throw EKvJSONException(QStringLiteral("'%1' is not a valid date").arg(s));
    return d;
}

} // namespace

QString KvTextoCodigo(const TKvListaCodigos& l, int v) { return textoListaInterno(l, v); }
int KvValorCodigo(const TKvListaCodigos& l, const QString& s) { return valorListaInterno(l, s); }

// ---------------------------------------------------------------- member list

TKvMembro& TKvMembros::Novo(M::Tipo t, const char* json, void* p, E e)
{
    M m;
    m.tipo = t;
    m.json = QLatin1String(json);
    m.p = p;
    m.escrita = e;
    fV.push_back(std::move(m));
    // The reference points into the vector, and the next member added may move its storage. Adjust
    // the returned member (contaVazio, padrao, jsonLeitura) before listing another one.
    return fV.back();
}

TKvMembro& TKvMembros::Texto(const char* json, QString& v, E e) { return Novo(M::Texto, json, &v, e); }
TKvMembro& TKvMembros::Inteiro(const char* json, int& v, E e) { return Novo(M::Inteiro, json, &v, e); }
TKvMembro& TKvMembros::Inteiro64(const char* json, qint64& v, E e) { return Novo(M::Inteiro64, json, &v, e); }
TKvMembro& TKvMembros::Numero(const char* json, double& v, E e) { return Novo(M::Numero, json, &v, e); }
TKvMembro& TKvMembros::Dinheiro(const char* json, double& v, E e) { return Novo(M::Dinheiro, json, &v, e); }
TKvMembro& TKvMembros::Booleano(const char* json, bool& v, E e) { return Novo(M::Booleano, json, &v, e); }
TKvMembro& TKvMembros::ListaTexto(const char* json, QStringList& v)
{
    return Novo(M::ListaTexto, json, &v, SE_NAO_VAZIO);
}
TKvMembro& TKvMembros::Data(const char* json, QDate& v, E e) { return Novo(M::Data, json, &v, e); }
TKvMembro& TKvMembros::DataHora(const char* json, QDateTime& v, E e) { return Novo(M::DataHora, json, &v, e); }

TKvMembro& TKvMembros::Objeto(TKvPIXSchema& o)
{
    // The address stored is that of the TKvPIXSchema base, the same type ref later casts back to;
    // storing a derived pointer could break that cast. The name comes from the object itself and
    // serves to pair members in AssignSchema, since the object reads and writes itself.
    TKvMembro& m = Novo(M::Objeto, "", static_cast<void*>(&o), SE_NAO_VAZIO);
    m.json = o.ObjectName();
    return m;
}

TKvMembro& TKvMembros::Lista(TKvPIXSchemaArray& l)
{
    TKvMembro& m = Novo(M::Lista, "", static_cast<void*>(&l), SE_NAO_VAZIO);
    m.json = l.ArrayName();
    return m;
}

// ---------------------------------------------------------------- base

namespace {

// Nothing checks T here: it must be exactly the type whose address was stored, which is why each
// switch picks it from tipo. A new kind needs a case in all five switches.
template <class T>
T& ref(const M& m)
{
    return *static_cast<T*>(m.p);
}

} // namespace

std::vector<TKvMembro> TKvPIXSchemaTabela::ListaMembros() const
{
    std::vector<TKvMembro> v;
    TKvMembros m(v);
    // Membros is not const because it collects writable pointers. The const callers, IsEmpty and
    // DoWriteToJSon, must therefore only read through the table.
    const_cast<TKvPIXSchemaTabela*>(this)->Membros(m);
    return v;
}

void TKvPIXSchemaTabela::Clear()
{
    for (const M& m : ListaMembros()) {
        switch (m.tipo) {
        case M::Texto: ref<QString>(m).clear(); break;
        case M::Inteiro: ref<int>(m) = 0; break;
        case M::Inteiro64: ref<qint64>(m) = 0; break;
        case M::Numero:
        case M::Dinheiro: ref<double>(m) = 0; break;
        // A flag returns to its padrao, which may be true, rather than to false.
        case M::Booleano: ref<bool>(m) = m.padrao; break;
        case M::Codigo: m.gravar(0); break;
        case M::ListaTexto: ref<QStringList>(m).clear(); break;
        case M::Data: ref<QDate>(m) = QDate(); break;
        case M::DataHora: ref<QDateTime>(m) = QDateTime(); break;
        case M::Objeto: ref<TKvPIXSchema>(m).Clear(); break;
        case M::Lista: ref<TKvPIXSchemaArray>(m).Clear(); break;
        }
    }
}

bool TKvPIXSchemaTabela::IsEmpty() const
{
    for (const M& m : ListaMembros()) {
        // A flag counts as filled whenever it is true, even if that is its padrao. Such a member
        // needs contaVazio false for a cleared message to be empty.
        if (!m.contaVazio)
            continue;
        bool vazio = true;
        switch (m.tipo) {
        case M::Texto: vazio = ref<QString>(m).isEmpty(); break;
        case M::Inteiro: vazio = ref<int>(m) == 0; break;
        case M::Inteiro64: vazio = ref<qint64>(m) == 0; break;
        case M::Numero:
        case M::Dinheiro: vazio = ref<double>(m) == 0; break;
        case M::Booleano: vazio = !ref<bool>(m); break;
        case M::Codigo: vazio = m.ler() == 0; break;
        case M::ListaTexto: vazio = ref<QStringList>(m).isEmpty(); break;
        case M::Data: vazio = !ref<QDate>(m).isValid(); break;
        case M::DataHora: vazio = !ref<QDateTime>(m).isValid(); break;
        case M::Objeto: vazio = ref<TKvPIXSchema>(m).IsEmpty(); break;
        case M::Lista: vazio = ref<TKvPIXSchemaArray>(m).IsEmpty(); break;
        }
        if (!vazio)
            return false;
    }
    return true;
}

void TKvPIXSchemaTabela::AssignSchema(const TKvPIXSchema& ASource)
{
    // A source of an unrelated class is ignored silently and the target stays as it was. The check
    // also has to precede the static_cast below.
    if (&ASource == this || !MesmaClasse(ASource))
        return;
    const auto& src = static_cast<const TKvPIXSchemaTabela&>(ASource);
    const std::vector<M> origem = src.ListaMembros();
    for (const M& m : ListaMembros()) {
        // Members are paired by kind and name, not position, because a descendant's table may hold
        // more of them. The search stops at the first match, so that pair should be unique within
        // a class. A member without a partner keeps its present value.
        const M* o = nullptr;
        for (const M& c : origem)
            if (c.tipo == m.tipo && c.json == m.json) {
                o = &c;
                break;
            }
        if (!o)
            continue;
        switch (m.tipo) {
        case M::Texto: ref<QString>(m) = ref<QString>(*o); break;
        case M::Inteiro: ref<int>(m) = ref<int>(*o); break;
        case M::Inteiro64: ref<qint64>(m) = ref<qint64>(*o); break;
        case M::Numero:
        case M::Dinheiro: ref<double>(m) = ref<double>(*o); break;
        case M::Booleano: ref<bool>(m) = ref<bool>(*o); break;
        case M::Codigo: m.gravar(o->ler()); break;
        case M::ListaTexto: ref<QStringList>(m) = ref<QStringList>(*o); break;
        case M::Data: ref<QDate>(m) = ref<QDate>(*o); break;
        case M::DataHora: ref<QDateTime>(m) = ref<QDateTime>(*o); break;
        case M::Objeto: ref<TKvPIXSchema>(m).AssignSchema(ref<TKvPIXSchema>(*o)); break;
        case M::Lista: ref<TKvPIXSchemaArray>(m).Assign(ref<TKvPIXSchemaArray>(*o)); break;
        }
    }
}

void TKvPIXSchemaTabela::DoWriteToJSon(TKvJSONObject& js) const
{
    for (const M& m : ListaMembros()) {
        const bool sempre = m.escrita == SEMPRE;
        switch (m.tipo) {
        case M::Texto: js.AddPair(m.json, ref<QString>(m), sempre); break;
        case M::Inteiro: js.AddPair(m.json, ref<int>(m), sempre); break;
        case M::Inteiro64: js.AddPair(m.json, ref<qint64>(m), sempre); break;
        case M::Numero: js.AddPair(m.json, ref<double>(m), sempre); break;
        // Rounding applies to the written value; the member keeps its full precision.
        case M::Dinheiro: js.AddPair(m.json, KvArredondarCurrency(ref<double>(m)), sempre); break;
        case M::Booleano: {
            const bool v = ref<bool>(m);
            // SeFalso writes false and leaves out true, SeVerdadeiro does the reverse. SeNaoVazio
            // matches neither test, so a flag listed with it is not written.
            if (sempre || (m.escrita == E::SeVerdadeiro && v) || (m.escrita == E::SeFalso && !v))
                js.AddPair(m.json, v);
            break;
        }
        case M::Codigo: js.AddPair(m.json, KvTextoCodigo(*m.lista, m.ler()), sempre); break;
        case M::ListaTexto:
            if (!ref<QStringList>(m).isEmpty())
                js.AddPair(m.json, ref<QStringList>(m));
            break;
        case M::Data: {
            const QDate& d = ref<QDate>(m);
            if (d.isValid())
                js.AddPair(m.json, d.toString(QStringLiteral("yyyy-MM-dd")));
            else if (sempre)
                js.AddPair(m.json, QString());
            break;
        }
        case M::DataHora: {
            // Written as the ISO text it is read back from.
            const QDateTime& d = ref<QDateTime>(m);
            if (d.isValid())
                js.AddPair(m.json, d.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z'));
            else if (sempre)
                js.AddPair(m.json, QString());
            break;
        }
        // The member's escrita is not consulted for nested messages and lists; their own
        // WriteToJSon decides what appears.
        case M::Objeto: ref<TKvPIXSchema>(m).WriteToJSon(js); break;
        case M::Lista: ref<TKvPIXSchemaArray>(m).WriteToJSon(js); break;
        }
    }
}

void TKvPIXSchemaTabela::DoReadFromJSon(TKvJSONObject& js)
{
    for (const M& m : ListaMembros()) {
        // The alternative name is used when the reply has it, otherwise json. Writing uses json
        // alone, so a value read under the alternative name goes out under the main one.
        const QString nome = !m.jsonLeitura.isEmpty() && js.ValueExists(m.jsonLeitura) ? m.jsonLeitura : m.json;
        switch (m.tipo) {
        case M::Texto: ref<QString>(m) = js.GetAsString(nome); break;
        case M::Inteiro: ref<int>(m) = js.GetAsInteger(nome); break;
        case M::Inteiro64: ref<qint64>(m) = js.GetAsInt64(nome); break;
        case M::Numero: ref<double>(m) = js.GetAsFloat(nome); break;
        case M::Dinheiro: ref<double>(m) = js.GetAsCurrency(nome); break;
        case M::Booleano:
            // A flag the reply leaves out keeps its starting value.
            if (js.ValueExists(nome))
                ref<bool>(m) = js.GetAsBoolean(nome);
            break;
        // An unknown or empty text stores 0, replacing the earlier value, unlike a flag.
        case M::Codigo: m.gravar(KvValorCodigo(*m.lista, js.GetAsString(nome))); break;
        case M::ListaTexto: ref<QStringList>(m) = js.GetAsSplitResult(nome); break;
        // An invalid date throws from here, leaving the members listed earlier already updated and
        // the later ones untouched.
        case M::Data: ref<QDate>(m) = lerData(js, nome); break;
        case M::DataHora: ref<QDateTime>(m) = js.GetAsISODateTime(nome); break;
        case M::Objeto: ref<TKvPIXSchema>(m).ReadFromJSon(js); break;
        case M::Lista: ref<TKvPIXSchemaArray>(m).ReadFromJSon(js); break;
        }
    }
}

