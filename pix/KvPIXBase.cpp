/*
 * Converts Pix values to their wire texts and back, checks keys and identifiers, and moves message
 * objects in and out of JSON. Schemas and schema arrays share one pattern: the public read and
 * write methods take care of clearing, naming and nesting, then hand the right JSON node to the
 * concrete class. Validators that return a text use the empty string for "accepted", while broken
 * structure is reported by exceptions. The INI reader takes inline text or a path and works from a
 * file in both cases.
 */
#include "pix/KvPIXBase.h"

#include "pix/KvJSON.h"
#include "platform/IniFile.h"
#include "platform/Texto.h"
#include "services/KvValidador.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace {

// Enum value 0 means "none", so value 1 maps to textos[0]. Zero, negative and too large values
// give an empty text: with the two entries of kNatureza, 2 gives "RETIRADA" and 3 gives nothing.
template <size_t N>
QString paraTexto(const std::array<const char*, N>& textos, int v)
{
    if (v <= 0 || v > static_cast<int>(N))
        return {};
    return QString::fromLatin1(textos[static_cast<size_t>(v - 1)]);
}

// Reverse of paraTexto, ignoring case and outer blanks: " devolvido " matches index 1 of
// kStatusDev and returns 2, which is stdDEVOLVIDO. An unknown text returns 0, the "none" value, so
// callers get no error for a status they don't know.
template <size_t N>
int deTexto(const std::array<const char*, N>& textos, const QString& s)
{
    const QString u = s.trimmed().toUpper();
    for (size_t i = 0; i < N; ++i)
        if (u == QString::fromLatin1(textos[i]).toUpper())
            return static_cast<int>(i) + 1;
    return 0;
}

// The entries of these tables must keep the order of their enums in the header, without the
// leading "none" member, because the conversion is pure index arithmetic. A new enum member needs
// its text at the same position.
constexpr std::array<const char*, 4> kStatusCob = {"ATIVA", "CONCLUIDA", "REMOVIDA_PELO_USUARIO_RECEBEDOR",
                                                   "REMOVIDA_PELO_PSP"};
constexpr std::array<const char*, 3> kStatusDev = {"EM_PROCESSAMENTO", "DEVOLVIDO", "NAO_REALIZADO"};
constexpr std::array<const char*, 2> kNatureza = {"ORIGINAL", "RETIRADA"};
constexpr std::array<const char*, 3> kModalidade = {"AGTEC", "AGTOT", "AGPSS"};
constexpr std::array<const char*, 2> kTipoCob = {"cob", "cobv"};

// Compares against ASCII ranges on purpose: QChar's own letter test would also accept accented
// letters.
bool letraOuDigito(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// An empty text returns false, so a blank key is not taken for a number.
bool soDigitos(const QString& s)
{
    for (const QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
    return !s.isEmpty();
}

} // namespace

QString StatusCobrancaParaTexto(TKvPIXStatusCobranca s) { return paraTexto(kStatusCob, s); }
TKvPIXStatusCobranca TextoParaStatusCobranca(const QString& s) { return TKvPIXStatusCobranca(deTexto(kStatusCob, s)); }
QString StatusDevolucaoParaTexto(TKvPIXStatusDevolucao s) { return paraTexto(kStatusDev, s); }
TKvPIXStatusDevolucao TextoParaStatusDevolucao(const QString& s) { return TKvPIXStatusDevolucao(deTexto(kStatusDev, s)); }
QString NaturezaDevolucaoParaTexto(TKvPIXNaturezaDevolucao s) { return paraTexto(kNatureza, s); }
TKvPIXNaturezaDevolucao TextoParaNaturezaDevolucao(const QString& s) { return TKvPIXNaturezaDevolucao(deTexto(kNatureza, s)); }
QString ModalidadeAgenteParaTexto(TKvPIXModalidadeAgente s) { return paraTexto(kModalidade, s); }
TKvPIXModalidadeAgente TextoParaModalidadeAgente(const QString& s) { return TKvPIXModalidadeAgente(deTexto(kModalidade, s)); }
QString TipoCobrancaParaTexto(TKvPIXTipoCobranca s) { return paraTexto(kTipoCob, s); }
TKvPIXTipoCobranca TextoParaTipoCobranca(const QString& s) { return TKvPIXTipoCobranca(deTexto(kTipoCob, s)); }

// Checks the 8-4-4-4-12 layout of a GUID with its dashes. Any ASCII letter passes, not just the
// hexadecimal ones.
bool ValidarChaveAleatoria(const QString& s)
{
    const QString t = s.trimmed();
    if (t.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash ? t[i] != QLatin1Char('-') : !letraOuDigito(t[i]))
            return false;
    }
    return true;
}

// The order of the tests decides the kind. A text made up of digits can be a CPF (11) or a CNPJ
// (14) and nothing else, so a phone number without its prefix is judged as a CPF. The validators
// return an empty text on success, hence the isEmpty() tests.
TKvPIXTipoChave IdentificarTipoChavePix(const QString& chave)
{
    const QString k = chave.trimmed();
    if (soDigitos(k)) {
        if (k.size() == 11)
            return ValidarCPF(k).isEmpty() ? tchCPF : tchNenhuma;
        if (k.size() == 14)
            return ValidarCNPJ(k).isEmpty() ? tchCNPJ : tchNenhuma;
        return tchNenhuma;
    }
    // "+55" plus 11 digits makes 14 characters. The plus sign has already kept such a key out of
    // the digits branch, where length 14 means CNPJ.
    if (k.size() == 14 && k.startsWith(QLatin1String("+55")) && soDigitos(k.mid(3)))
        return tchCelular;
    if (k.contains(QLatin1Char('@')))
        return ValidarEmail(k).isEmpty() ? tchEmail : tchNenhuma;
    if (ValidarChaveAleatoria(k))
        return tchAleatoria;
    return tchNenhuma;
}

QString ValidarChavePix(const QString& chave)
{
    if (IdentificarTipoChavePix(chave) == tchNenhuma)
        return QStringLiteral("Chave Inválida: %1").arg(chave);
    return {};
}

// Id128 prints the GUID without braces or dashes, giving 32 hexadecimal characters that pass
// letraOuDigito. An empty result means no GUID could be created.
QString GerarTxIdAleatorio()
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return {};
    return id.toString(QUuid::Id128).toUpper();
}

bool MesmoTexto(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Inserts from right to left so that each dash leaves the positions still to come unchanged; 32
// characters become groups of 8, 4, 4, 4 and 12. A text under 20 characters is returned as it
// came.
QString FormatarGUID(const QString& s)
{
    QString r = s;
    if (r.size() >= 20) {
        r.insert(20, QLatin1Char('-'));
        r.insert(16, QLatin1Char('-'));
        r.insert(12, QLatin1Char('-'));
        r.insert(8, QLatin1Char('-'));
    }
    return r;
}

// Both limits are inclusive and apply to the trimmed text, so outer blanks do not count. With
// minLen 0 an empty txid is accepted.
QString ValidarTxId(const QString& txid, int maxLen, int minLen)
{
    const QString t = txid.trimmed();
    if (t.size() < minLen)
        return QStringLiteral("Chave TxId inferior a %1 Caracteres").arg(minLen);
    if (t.size() > maxLen)
        return QStringLiteral("Chave TxId excede %1 Caracteres").arg(maxLen);
    for (const QChar c : t)
        if (!letraOuDigito(c))
            return QStringLiteral("Caracteres inválidos no TxId");
    return {};
}

QString ValidarISPB(qint64 ispb)
{
    if (ispb < 0 || ispb > 99999999)
        return QStringLiteral("Código ISPB fora da Faixa, 0-99999999");
    return {};
}

// An empty id is accepted here; a caller that requires one has to test for that itself, as
// ConsultarPix does.
QString ValidarEndToEndId(const QString& e2e)
{
    const QString t = e2e.trimmed();
    if (t.isEmpty())
        return {};
    bool ok = t.size() == 32;
    for (const QChar c : t)
        ok = ok && letraOuDigito(c);
    return ok ? QString() : QStringLiteral("EndToEndIdentification deve ser 32 caracteres alfanuméricos");
}

QString FormatarValorPIX(double valor)
{
    // Round the fixed-point value first, so 0.005 style ties follow the amount.
    const double v = std::round(KvArredondarCurrency(valor) * 100.0) / 100.0;
    // Format 'f' with two decimals uses a point and no thousands separator: 1234.5 gives
    // "1234.50".
    return QString::number(v, 'f', 2);
}

QString KvPixRemoverAcentos(const QString& s)
{
    static const char* const mapa =
        // 0xC0..0xFF
        "AAAAAAACEEEEIIII"  // C0-CF
        "DNOOOOOx0UUUUYbB"  // D0-DF
        "aaaaaaaceeeeiiii"  // E0-EF
        "onooooo/0uuuuyby"; // F0-FF
    // Accents stored decomposed (a base letter followed by its combining mark)
    // are dropped with their mark instead of each mark becoming a space.
    QString semMarcas;
    semMarcas.reserve(s.size());
    // Form D splits a letter such as "ç" into "c" and its mark, and dropping the mark leaves the
    // plain letter. The table above is therefore needed for Latin-1 characters that have no
    // decomposition.
    for (const QChar c : s.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            semMarcas += c;
    QString r;
    r.reserve(semMarcas.size());
    for (const QChar c : semMarcas.normalized(QString::NormalizationForm_C)) {
        // Each remaining UTF-16 unit yields exactly one character, so the table needs one entry
        // for each code from 0xC0 to 0xFF. Backspace, line feed and carriage return pass through
        // unchanged.
        const ushort u = c.unicode();
        if (u >= 0xC0 && u <= 0xFF)
            r += QLatin1Char(mapa[u - 0xC0]);
        else if ((u >= 0x20 && u <= 0x7E) || u == 0x08 || u == 0x0A || u == 0x0D)
            r += c;
        else
            r += QLatin1Char(' ');
    }
    return r;
}

// ---------------------------------------------------------------- schema

TKvPIXSchema::TKvPIXSchema(const QString& ObjectName) : fObjectName(ObjectName) {}

// ClassName() is virtual, so the message names the concrete class that lacks the method.
void TKvPIXSchema::NaoImplementado(const char* metodo) const
{
    throw EKvPixException(QStringLiteral("Método %1 não implementado para Classe %2")
                              .arg(QLatin1String(metodo), QLatin1String(ClassName())));
}

// These defaults throw at run time instead of being pure virtual, so a schema can leave out an
// operation it does not use. IsEmpty() defaults to false, which makes WriteToJSon write a schema
// that does not override it.
void TKvPIXSchema::AssignSchema(const TKvPIXSchema&) { NaoImplementado("AssignSchema"); }
void TKvPIXSchema::DoWriteToJSon(TKvJSONObject&) const { NaoImplementado("DoWriteToJSon"); }
void TKvPIXSchema::DoReadFromJSon(TKvJSONObject&) { NaoImplementado("DoReadFromJSon"); }
void TKvPIXSchema::Clear() { NaoImplementado("Clear"); }
bool TKvPIXSchema::IsEmpty() const { return false; }

// An empty schema adds nothing, not even its name. A named schema writes into a member of that
// name, reusing an existing object and replacing a value of another type; an unnamed one writes
// straight into AJSon, which is how array elements are stored.
void TKvPIXSchema::WriteToJSon(TKvJSONObject& AJSon) const
{
    if (IsEmpty())
        return;
    if (fObjectName.isEmpty()) {
        DoWriteToJSon(AJSon);
        return;
    }
    TKvJSONValue& root = AJSon.Json();
    const std::string name = fObjectName.toStdString();
    if (!root.contains(name) || !root[name].is_object())
        root[name] = TKvJSONValue::object();
    TKvJSONObject child(&root[name]);
    DoWriteToJSon(child);
}

void TKvPIXSchema::ReadFromJSon(TKvJSONObject& AJSon)
{
    Clear();
    if (fObjectName.isEmpty()) {
        DoReadFromJSon(AJSon);
        return;
    }
    TKvJSONValue& root = AJSon.Json();
    const std::string name = fObjectName.toStdString();
    // A missing or null member is created as an empty object in the caller's JSON, so
    // DoReadFromJSon still runs and finds no fields. A member of another type throws, with this
    // schema already cleared.
    if (!root.contains(name) || root[name].is_null())
        root[name] = TKvJSONValue::object();
    if (!root[name].is_object())
        throw EKvJSONException(QStringLiteral("Member %1 is not an object").arg(fObjectName));
    TKvJSONObject child(&root[name]);
    DoReadFromJSon(child);
}

QString TKvPIXSchema::AsJSON() const
{
    TKvJSONObject js;
    WriteToJSon(js);
    return js.ToJSON();
}

void TKvPIXSchema::SetAsJSON(const QString& AJSON)
{
    // Cleared before parsing, so a text that fails to parse leaves an empty object rather than the
    // previous data.
    Clear();
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(AJSON));
    ReadFromJSon(*js);
}

// ---------------------------------------------------------------- array

TKvPIXSchemaArray::TKvPIXSchemaArray(const QString& ArrayName) : fArrayName(ArrayName) {}

TKvPIXSchema* TKvPIXSchemaArray::NewSchema()
{
    throw EKvPixException(QStringLiteral("Método %1 não implementado para Classe %2")
                              .arg(QStringLiteral("NewSchema"), QLatin1String(ClassName())));
}

void TKvPIXSchemaArray::InsertSchema(int i, std::unique_ptr<TKvPIXSchema> s)
{
    // A position outside the list is moved to the nearest end: negative inserts first, beyond
    // Count() appends.
    i = std::clamp(i, 0, Count());
    fItems.insert(fItems.begin() + i, std::move(s));
}

void TKvPIXSchemaArray::SetSchema(int i, std::unique_ptr<TKvPIXSchema> s)
{
    // Unlike InsertSchema, a bad index throws std::out_of_range; a negative one becomes a huge
    // size_t and fails the same check.
    fItems.at(static_cast<size_t>(i)) = std::move(s);
}

void TKvPIXSchemaArray::Assign(const TKvPIXSchemaArray& ASource)
{
    // Without this test, assigning a list to itself would clear the source before copying it.
    if (&ASource == this)
        return;
    Clear();
    // Copies element by element into new objects, since each list owns its items. A list limit
    // enforced by NewSchema applies here too.
    for (int i = 0; i < ASource.Count(); ++i)
        NewSchema()->AssignSchema(*ASource.Schema(i));
}

void TKvPIXSchemaArray::WriteToJSon(TKvJSONObject& AJSon) const
{
    if (IsEmpty())
        return;
    TKvJSONValue arr = TKvJSONValue::array();
    for (const auto& item : fItems) {
        TKvJSONObject js;
        item->WriteToJSon(js);
        arr.push_back(js.Json());
    }
    AJSon.Json()[fArrayName.toStdString()] = std::move(arr);
}

void TKvPIXSchemaArray::ReadFromJSon(TKvJSONObject& AJSon)
{
    // A bad element throws in the middle of the loop, leaving the elements read before it in the
    // list.
    Clear();
    TKvJSONArray* arr = AJSon.GetAsJSONArray(fArrayName);
    for (int i = 0; i < arr->Count(); ++i) {
        TKvJSONValue& e = arr->Json()[static_cast<size_t>(i)];
        if (!e.is_object())
            throw EKvJSONException(QStringLiteral("Element %1 of %2 is not an object").arg(i).arg(fArrayName));
        TKvJSONObject item(&e);
        NewSchema()->ReadFromJSon(item);
    }
}

QString TKvPIXSchemaArray::AsJSON() const
{
    TKvJSONObject js;
    WriteToJSon(js);
    return js.ToJSON();
}

void TKvPIXSchemaArray::SetAsJSON(const QString& AJSON)
{
    Clear();
    std::unique_ptr<TKvJSONObject> js(TKvJSONObject::Parse(AJSON));
    ReadFromJSon(*js);
}

// The sign is the opposite of the bias: 180 prints "-03:00" and -330 prints "+05:30". An invalid
// date is written as 1899-12-30 at midnight.
QString KvPixDataHoraZona(const QDateTime& dt, int bias)
{
    const QDateTime v = dt.isValid() ? dt : QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QString s = v.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    if (bias == 0)
        return s + QLatin1Char('Z');
    const int a = std::abs(bias);
    return s + (bias > 0 ? QLatin1Char('-') : QLatin1Char('+')) + QStringLiteral("%1:%2")
                                                                       .arg(a / 60, 2, 10, QLatin1Char('0'))
                                                                       .arg(a % 60, 2, 10, QLatin1Char('0'));
}

void KvPixLerDataHoraZona(const QString& s, QDateTime& dt, int& bias)
{
    const QString t = s.trimmed();
    if (t.isEmpty())
        return;
    dt = KvLerISODateTime(t);
    bias = 0;
    if (t.endsWith(QLatin1Char('Z'), Qt::CaseInsensitive))
        return;
    // The last six characters are sign, two hour digits, colon and two minute digits: "-03:00"
    // gives a bias of 180. The colon test matters because a bare date such as 2024-01-15 ends in
    // "-01-15", which also starts with a sign.
    const QString zona = t.right(6);
    if (zona.size() == 6 && (zona[0] == QLatin1Char('+') || zona[0] == QLatin1Char('-')) && zona[3] == QLatin1Char(':')) {
        const int m = zona.mid(1, 2).toInt() * 60 + zona.mid(4, 2).toInt();
        bias = zona[0] == QLatin1Char('+') ? -m : m;
    }
}

double KvPixValorLeniente(const QString& s)
{
    QString t = s.trimmed();
    // The last separator becomes the decimal point and the earlier ones are dropped: "1.234,56"
    // becomes 1234.56. A lone separator is taken as decimal, so "1.234" is not read as a thousand.
    // Unreadable text gives 0.
    const int ultimo = std::max(t.lastIndexOf(QLatin1Char('.')), t.lastIndexOf(QLatin1Char(',')));
    if (ultimo >= 0) {
        QString inteiro = t.left(ultimo);
        inteiro.remove(QLatin1Char('.'));
        inteiro.remove(QLatin1Char(','));
        t = inteiro + QLatin1Char('.') + t.mid(ultimo + 1);
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? KvArredondarCurrency(v) : 0;
}

QString KvPixSoDigitos(const QString& s)
{
    return kv::soDigitos(s);
}

// ---------------------------------------------------------------- INI argument

TKvPIXIni::TKvPIXIni(const QString& aIniStr)
{
    const QString t = aIniStr.trimmed();
    // A line break or a leading bracket marks the argument as INI text; otherwise it is taken as a
    // path.
    if (t.contains(QLatin1Char('\n')) || t.startsWith(QLatin1Char('['))) {
        if (!t.contains(QLatin1Char('[')) || !t.contains(QLatin1Char(']')))
            throw EKvPixException(QStringLiteral("String INI informada não é válida."));
        // IniFile is opened by path, so inline text goes to a temporary folder. The member keeps
        // that folder alive as long as fIni, which is declared after it and so destroyed first.
        fPasta = std::make_unique<QTemporaryDir>();
        const QString caminho = fPasta->filePath(QStringLiteral("pix.ini"));
        QFile f(caminho);
        if (!f.open(QIODevice::WriteOnly))
            throw EKvPixException(QStringLiteral("String INI informada não é válida."));
        f.write(t.toUtf8());
        f.close();
        fIni = std::make_unique<kv::IniFile>(caminho);
        return;
    }
    if (t.isEmpty())
        throw EKvPixException(QStringLiteral("String INI informada não é válida."));
    if (!QFile::exists(t))
        throw EKvPixException(QStringLiteral("Arquivo: %1 não encontrado.").arg(t));
    fIni = std::make_unique<kv::IniFile>(t);
}

// Defined here because the header only forward-declares the types held by the unique_ptr members,
// and deleting them needs the full types.
TKvPIXIni::~TKvPIXIni() = default;
