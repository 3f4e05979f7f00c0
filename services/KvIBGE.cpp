/*
 * Looks up Brazilian states and cities, with area and population, from a web service backed by a
 * local cache. The Buscar methods clear FCidades, have the needed cities loaded into
 * FListaCidades, and copy the hits, so results are separate objects. Loading passes through
 * ObterUFs, which reads the cache before asking the service, and the CidadesCarregadas flag of a
 * state keeps its cities from being fetched again. Lists are sorted on demand by code or by name
 * key, so a search may reorder them and an index must not be kept across searches.
 */
#include "services/KvIBGE.h"

#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/StationPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <stdexcept>
#include <zip.h>
#include <zlib.h>

namespace {

const QString kLinhaUF = QStringLiteral("Linha de UF inválida: %1");
const QString kLinhaCidade = QStringLiteral("Linha de Cidade inválida: %1");

// Writes up to 15 significant digits with a point as separator, a form that LerDecimal reads back:
// 1234.5 becomes "1234.5".
QString numero(double v)
{
    return QString::number(v, 'g', 15);
}

// Throws on malformed JSON and on any root that is not an array. Callers parse before touching
// their lists, so a bad answer leaves the loaded data as it was.
QJsonArray lerArray(const QString& json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        throw EKvIBGEException(QStringLiteral("Erro ao ler JSON: %1").arg(err.errorString()));
    if (!doc.isArray())
        throw EKvIBGEException(QStringLiteral("Erro ao ler JSON: não é uma lista"));
    return doc.array();
}

// Accepts a code sent either as a JSON number or as text, so 35 and "35" both give 35. Missing,
// null or non-numeric values give 0.
int inteiro(const QJsonValue& v)
{
    if (v.isDouble())
        return int(v.toDouble());
    bool ok = false;
    const int n = v.toString().trimmed().toInt(&ok);
    return ok ? n : 0;
}

// The value of the last period of a statistics result, cut to its integer part.
qint64 ultimoValor(const QJsonObject& res)
{
    if (res.isEmpty())
        return 0;
    // keys() comes sorted, so the last key is the latest period when periods are years: with
    // "2010" holding "12.9" and "2021" holding "15.7" the result is 15. Text that is no number
    // gives 0.
    const QJsonValue v = res.value(res.keys().last());
    // Fixed notation avoids an exponent, which the cut at the point would misread.
    QString s = v.isDouble() ? QString::number(v.toDouble(), 'f', 6) : v.toString().trimmed();
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s = s.left(dot);
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    return ok ? n : 0;
}

} // namespace

namespace kvhttp {

QByteArray Descompactar(const QByteArray& bytes)
{
    // The format is judged by the first bytes of the body, not by the answer's headers. A body
    // matching none of the three signatures is returned unchanged, so plain JSON can pass through
    // here as well.
    const bool gzip = bytes.startsWith("\x1F\x8B\x08");
    const bool zlib = bytes.startsWith("\x78\x9C");
    const bool zipf = bytes.startsWith("PK\x03\x04");
    if (gzip || zlib) {
        z_stream zs{};
        // Adding 16 to the window bits makes zlib expect a gzip wrapper; without it, it expects a
        // zlib header.
        if (inflateInit2(&zs, gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK)
            throw EKvException(QStringLiteral("Erro ao descompactar a resposta"));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
        zs.avail_in = uInt(bytes.size());
        QByteArray out;
        char buf[65536];
        int rc = Z_OK;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                // The inflate state owns memory, so it has to be released before the exception
                // leaves.
                inflateEnd(&zs);
                throw EKvException(QStringLiteral("Erro ao descompactar a resposta"));
            }
            out.append(buf, qsizetype(sizeof buf - zs.avail_out));
        } while (rc != Z_STREAM_END && zs.avail_in > 0);
        inflateEnd(&zs);
        return out;
    }
    if (zipf) {
        zip_error_t ze;
        zip_error_init(&ze);
        // The 0 tells libzip not to free the buffer. The archive reads straight from bytes, which
        // therefore has to stay alive until zip_close.
        zip_source_t* src = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &ze);
        zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
        if (!za) {
            // An opened archive takes over the source and frees it on close. When opening fails
            // the source still belongs to this function and must be freed here.
            if (src)
                zip_source_free(src);
            zip_error_fini(&ze);
            throw EKvException(QStringLiteral("Erro ao descompactar a resposta"));
        }
        QByteArray out;
        zip_stat_t st;
        zip_file_t* f = nullptr;
        // Just the first entry is unpacked. An archive without entries, or one whose first entry
        // cannot be opened, gives an empty result and no exception.
        if (zip_get_num_entries(za, 0) > 0 && zip_stat_index(za, 0, 0, &st) == 0 && (f = zip_fopen_index(za, 0, 0))) {
            char buf[65536];
            zip_int64_t n;
            while ((n = zip_fread(f, buf, sizeof buf)) > 0)
                out.append(buf, qsizetype(n));
            zip_fclose(f);
        }
        zip_close(za);
        zip_error_fini(&ze);
        return out;
    }
    return bytes;
}

} // namespace kvhttp

// --- states and cities ---------------------------------------------------

QString TKvIBGEUF::AsString() const
{
    return QStringList{QString::number(CodUF), UF, Nome, CodRegiao, Regiao, numero(Area), QString::number(Populacao)}
        .join(QLatin1Char('|'));
}

void TKvIBGEUF::SetAsString(const QString& line)
{
    // The field count is checked before anything is assigned, so a rejected line leaves the object
    // unchanged. A "|" inside a name would also change the count and have the line refused.
    const QStringList f = line.split(QLatin1Char('|'));
    if (f.size() != 7)
        throw EKvIBGEException(kLinhaUF.arg(line));
    CodUF = f.at(0).trimmed().toInt();
    UF = f.at(1);
    Nome = f.at(2);
    CodRegiao = f.at(3);
    Regiao = f.at(4);
    Area = kvhttp::LerDecimal(f.at(5));
    Populacao = f.at(6).trimmed().toInt();
}

// Name and search key are set together, because sorting and searching by name use the key. Without
// an owner the key is the name itself; with one, NomeIdx decides whether case and accents count.
void TKvIBGECidade::SetMunicipio(const QString& nome)
{
    FMunicipio = nome;
    FMunicipioIdx = FOwner ? FOwner->NomeIdx(nome) : nome;
}

QString TKvIBGECidade::AsString() const
{
    return QStringList{QString::number(CodMunicipio), FMunicipio, QString::number(CodUF), UF, numero(Area),
                       QString::number(Populacao)}
        .join(QLatin1Char('|'));
}

void TKvIBGECidade::SetAsString(const QString& line)
{
    const QStringList f = line.split(QLatin1Char('|'));
    if (f.size() != 6)
        throw EKvIBGEException(kLinhaCidade.arg(line));
    CodMunicipio = f.at(0).trimmed().toInt();
    SetMunicipio(f.at(1));
    CodUF = f.at(2).trimmed().toInt();
    UF = f.at(3);
    Area = kvhttp::LerDecimal(f.at(4));
    Populacao = f.at(5).trimmed().toInt();
}

// The name goes through SetMunicipio so that the key is rebuilt under this object's own owner. The
// owner itself is not copied.
void TKvIBGECidade::Assign(const TKvIBGECidade& o)
{
    CodMunicipio = o.CodMunicipio;
    CodUF = o.CodUF;
    UF = o.UF;
    Area = o.Area;
    Populacao = o.Populacao;
    SetMunicipio(o.FMunicipio);
}

void TKvIBGEUFs::SortCodUF()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->CodUF < b->CodUF; });
    FSort = TKvIBGESortOrder::ByCode;
}

void TKvIBGEUFs::SortNome()
{
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& a, const auto& b) { return a->Nome < b->Nome; });
    FSort = TKvIBGESortOrder::ByName;
}

// The binary search needs the list in code order, so this may sort it first, and positions
// obtained earlier may then point to other states. An unknown code gives -1.
int TKvIBGEUFs::Find(int ACodUF)
{
    if (FSort != TKvIBGESortOrder::ByCode)
        SortCodUF();
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), ACodUF,
                                     [](const auto& a, int v) { return a->CodUF < v; });
    return it != FItems.end() && (*it)->CodUF == ACodUF ? int(it - FItems.begin()) : -1;
}

// A linear search that leaves the order alone. AUF is upper-cased but not trimmed, so "sp" finds
// "SP" while " sp" finds nothing.
int TKvIBGEUFs::Find(const QString& AUF) const
{
    const QString up = AUF.toUpper();
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)]->UF == up)
            return i;
    return -1;
}

int TKvIBGEUFs::UFToCodUF(const QString& AUF) const
{
    const int i = Find(AUF);
    return i < 0 ? -1 : FItems[size_t(i)]->CodUF;
}

// Replaces the whole list with new objects, so marks such as CidadesCarregadas are lost; ObterUFs
// notes them beforehand and sets them again.
void TKvIBGEUFs::AddFromJSonStr(const QString& AJSon)
{
    const QJsonArray arr = lerArray(AJSon);
    Clear();
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        auto uf = std::make_unique<TKvIBGEUF>();
        uf->CodUF = inteiro(o.value(QStringLiteral("id")));
        uf->UF = o.value(QStringLiteral("sigla")).toString();
        uf->Nome = o.value(QStringLiteral("nome")).toString();
        const QJsonObject reg = o.value(QStringLiteral("regiao")).toObject();
        uf->CodRegiao = reg.value(QStringLiteral("sigla")).toString();
        uf->Regiao = reg.value(QStringLiteral("nome")).toString();
        Add(std::move(uf));
    }
}

// Each indicator holds a "res" array with one entry for each place, and that entry holds its own
// "res" object of values by period. Places not in the list are skipped, and other indicators are
// ignored.
void TKvIBGEUFs::ParseJSonStat(const QString& AJSon)
{
    const QJsonArray arr = lerArray(AJSon);
    for (const QJsonValue& ind : arr) {
        const QJsonObject io = ind.toObject();
        const int id = inteiro(io.value(QStringLiteral("id")));
        for (const QJsonValue& r : io.value(QStringLiteral("res")).toArray()) {
            const QJsonObject ro = r.toObject();
            const int i = Find(inteiro(ro.value(QStringLiteral("localidade"))));
            if (i < 0)
                continue;
            const qint64 v = ultimoValor(ro.value(QStringLiteral("res")).toObject());
            if (id == 48980)
                GetObject(i)->Area = double(v);
            else if (id == 48985)
                GetObject(i)->Populacao = int(v);
        }
    }
}

int TKvIBGECidades::Copy(const TKvIBGECidade& c)
{
    auto n = std::make_unique<TKvIBGECidade>(FOwner);
    n->Assign(c);
    return Add(std::move(n));
}

void TKvIBGECidades::SortByCodMunicipio()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->CodMunicipio < b->CodMunicipio; });
    FSort = TKvIBGESortOrder::ByCode;
}

// Sorts by the search key, not by the displayed name, because Find compares keys. With accents
// ignored, "Águas" is ordered as "aguas".
void TKvIBGECidades::SortByMunicipio()
{
    std::stable_sort(FItems.begin(), FItems.end(),
                     [](const auto& a, const auto& b) { return a->MunicipioIdx() < b->MunicipioIdx(); });
    FSort = TKvIBGESortOrder::ByName;
}

// Without Exact the result is the first city whose code is equal or higher, which BuscarPorcUF
// uses to reach the start of a state. It is -1 when all codes are lower.
int TKvIBGECidades::Find(int ACodMunicipio, bool Exact)
{
    if (FSort != TKvIBGESortOrder::ByCode)
        SortByCodMunicipio();
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), ACodMunicipio,
                                     [](const auto& a, int v) { return a->CodMunicipio < v; });
    if (it == FItems.end())
        return -1;
    if (Exact && (*it)->CodMunicipio != ACodMunicipio)
        return -1;
    return int(it - FItems.begin());
}

// AMunicipio must already be in key form, as NomeIdx gives it. Without Exact it is a prefix: among
// "santos", "sao carlos" and "sao paulo", the text "sao" lands on "sao carlos", the first key not
// below it.
int TKvIBGECidades::Find(const QString& AMunicipio, bool Exact)
{
    if (FItems.empty() || AMunicipio.isEmpty())
        return -1;
    if (FSort != TKvIBGESortOrder::ByName)
        SortByMunicipio();
    const auto it = std::lower_bound(FItems.begin(), FItems.end(), AMunicipio,
                                     [](const auto& a, const QString& v) { return a->MunicipioIdx() < v; });
    if (it == FItems.end())
        return -1;
    const bool ok = Exact ? (*it)->MunicipioIdx() == AMunicipio : (*it)->MunicipioIdx().startsWith(AMunicipio);
    return ok ? int(it - FItems.begin()) : -1;
}

// Appends without clearing, so cities can be loaded state by state; a caller that reloads the
// whole country clears the list first. If a level of the nested region objects is absent, the
// state code ends up 0.
void TKvIBGECidades::AddFromJSonStr(const QString& AJSon)
{
    const QJsonArray arr = lerArray(AJSon);
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        auto c = std::make_unique<TKvIBGECidade>(FOwner);
        c->CodMunicipio = inteiro(o.value(QStringLiteral("id")));
        c->SetMunicipio(o.value(QStringLiteral("nome")).toString());
        const QJsonObject uf = o.value(QStringLiteral("microrregiao"))
                                   .toObject()
                                   .value(QStringLiteral("mesorregiao"))
                                   .toObject()
                                   .value(QStringLiteral("UF"))
                                   .toObject();
        c->CodUF = inteiro(uf.value(QStringLiteral("id")));
        c->UF = uf.value(QStringLiteral("sigla")).toString();
        Add(std::move(c));
    }
}

void TKvIBGECidades::ParseJSonStat(const QString& AJSon)
{
    const QJsonArray arr = lerArray(AJSon);
    for (const QJsonValue& ind : arr) {
        const QJsonObject io = ind.toObject();
        const int id = inteiro(io.value(QStringLiteral("id")));
        for (const QJsonValue& r : io.value(QStringLiteral("res")).toArray()) {
            const QJsonObject ro = r.toObject();
            const int loc = inteiro(ro.value(QStringLiteral("localidade")));
            const qint64 v = ultimoValor(ro.value(QStringLiteral("res")).toObject());
            for (const auto& c : FItems) {
                // The statistics identify a city without the last digit of its code, so 3550308 is
                // compared as 355030.
                if (c->CodMunicipio / 10 != loc)
                    continue;
                if (id == 29167)
                    c->Area = double(v);
                else if (id == 29171)
                    c->Populacao = int(v);
            }
        }
    }
}

// --- the component -------------------------------------------------------

TKvIBGE::TKvIBGE(QObject* AOwner)
    : TKvHTTP(AOwner), FListaUFs(this), FListaCidades(this), FCidades(this)
{
    // Setting this once is enough, since THTTPSend::Clear leaves Options alone between requests.
    HTTPSend().Options.tls12Minimum = true;
}

TKvIBGE::~TKvIBGE() = default;

// A bare file name is placed in the station folder and the full path is stored back, so this
// happens once. A name with a slash or backslash is used as it is, and an empty one means no cache
// file.
QString TKvIBGE::CacheArquivo()
{
    if (!FCacheArquivo.isEmpty() && !FCacheArquivo.contains(QLatin1Char('\\'))
        && !FCacheArquivo.contains(QLatin1Char('/')))
        FCacheArquivo = kv::stationFolder() + QLatin1Char('/') + FCacheArquivo;
    return FCacheArquivo;
}

void TKvIBGE::SetIgnorarCaixaEAcentos(bool v)
{
    if (v == FIgnorarCaixaEAcentos)
        return;
    FIgnorarCaixaEAcentos = v;
    // Keys of loaded cities were built under the old setting. Having the cache read again rebuilds
    // them for the cities it holds.
    FCacheLido = false;
}

// Works on CP1252 bytes, one output character for each byte, so "São" (bytes 83, 227, 111) becomes
// "Sao". Bytes that no branch covers, such as 128 to 191, become a space.
QString TKvIBGE::TirarAcentos(const QString& s)
{
    const QByteArray b = kvhttp::StringToAnsi(s);
    QString out;
    out.reserve(b.size());
    for (const char ch : b) {
        const int c = static_cast<unsigned char>(ch);
        char r = ' ';
        if (c == 8 || c == 10 || c == 13 || (c >= 32 && c <= 126))
            r = ch;
        else if (c >= 192 && c <= 198) r = 'A';
        else if (c == 199) r = 'C';
        else if (c >= 200 && c <= 203) r = 'E';
        else if (c >= 204 && c <= 207) r = 'I';
        else if (c == 208) r = 'D';
        else if (c == 209) r = 'N';
        else if (c >= 210 && c <= 214) r = 'O';
        else if (c == 215) r = 'x';
        else if (c == 216) r = '0';
        else if (c >= 217 && c <= 220) r = 'U';
        else if (c == 221) r = 'Y';
        else if (c == 222) r = 'b';
        else if (c == 223) r = 'B';
        else if (c >= 224 && c <= 230) r = 'a';
        else if (c == 231) r = 'c';
        else if (c >= 232 && c <= 235) r = 'e';
        else if (c >= 236 && c <= 239) r = 'i';
        else if (c == 240) r = 'o';
        else if (c == 241) r = 'n';
        else if (c >= 242 && c <= 246) r = 'o';
        else if (c == 247) r = '/';
        else if (c == 248) r = '0';
        else if (c >= 249 && c <= 252) r = 'u';
        else if (c == 253) r = 'y';
        else if (c == 254) r = 'b';
        else if (c == 255) r = 'y';
        out += QLatin1Char(r);
    }
    return out;
}

QString TKvIBGE::NomeIdx(const QString& nome) const
{
    return FIgnorarCaixaEAcentos ? TirarAcentos(nome).toLower() : nome;
}

// HTTPGet would clear the Accept-Encoding header, so the compressed case prepares the request
// itself. The text is built from the raw body, because the lines in RespHTTP were decoded before
// unpacking. A status other than 200 leaves as an exception from HTTPMethod.
QString TKvIBGE::Pedir(const QString& APath, bool compactado)
{
    const QString url = URLServico + APath;
    if (compactado) {
        HTTPSend().Clear();
        HTTPSend().Headers << QStringLiteral("Accept-Encoding: deflate, gzip");
        HTTPMethod(QStringLiteral("GET"), url);
    } else {
        HTTPGet(url);
    }
    const QByteArray body = kvhttp::Descompactar(RespBody());
    if (GetHeaderValue(QStringLiteral("Content-Type:")).toLower().contains(QLatin1String("utf-8")))
        return kvhttp::Utf8OrAnsi(body);
    return kvhttp::AnsiToString(body);
}

void TKvIBGE::Disparar()
{
    if (OnBuscaEfetuada)
        OnBuscaEfetuada(this);
}

void TKvIBGE::ObterUFs()
{
    if (!FCacheLido)
        CarregarCache();
    // The 27 are the 26 states and the Federal District. A cache written after loading a single
    // state holds fewer, so the list is then requested.
    if (FListaUFs.Count() >= 27)
        return;
    // States whose cities we already hold (from the cache) stay loaded.
    QString notadas;
    // Collects for example "SP,RJ,". The comma ends each entry, and the flags are set again from
    // this text once AddFromJSonStr has replaced the objects.
    for (int i = 0; i < FListaUFs.Count(); ++i)
        if (FListaUFs.GetObject(i)->CidadesCarregadas)
            notadas += FListaUFs.GetObject(i)->UF + QLatin1Char(',');
    const QString json = Pedir(QStringLiteral("/api/v1/localidades/estados/"), true);
    FListaUFs.AddFromJSonStr(json);
    if (!notadas.isEmpty())
        for (int i = 0; i < FListaUFs.Count(); ++i) {
            TKvIBGEUF* uf = FListaUFs.GetObject(i);
            uf->CidadesCarregadas = notadas.contains(uf->UF + QLatin1Char(','));
        }
}

void TKvIBGE::ObterCidades()
{
    ObterUFs();
    bool falta = false;
    for (int i = 0; i < FListaUFs.Count(); ++i)
        falta = falta || !FListaUFs.GetObject(i)->CidadesCarregadas;
    if (!falta)
        return;
    // AddFromJSonStr appends, so cities already loaded for single states would otherwise appear
    // twice.
    FListaCidades.Clear();
    FListaCidades.AddFromJSonStr(Pedir(QStringLiteral("/api/v1/localidades/municipios"), false));
    for (int i = 0; i < FListaUFs.Count(); ++i)
        FListaUFs.GetObject(i)->CidadesCarregadas = true;
    SalvarCache();
}

// Loads one state's cities and appends them to those in memory. The flag check stops a second call
// from adding them again, and an unknown code throws before any city request is made.
void TKvIBGE::ObterCidades(int ACodUF)
{
    ObterUFs();
    const int i = FListaUFs.Find(ACodUF);
    if (i < 0)
        throw EKvIBGEException(QStringLiteral("Código da UF: %1 inválido").arg(ACodUF));
    TKvIBGEUF* uf = FListaUFs.GetObject(i);
    if (uf->CidadesCarregadas)
        return;
    const QString path = QStringLiteral("/api/v1/localidades/estados/%1/municipios").arg(ACodUF, 2, 10, QLatin1Char('0'));
    FListaCidades.AddFromJSonStr(Pedir(path, false));
    uf->CidadesCarregadas = true;
    SalvarCache();
}

void TKvIBGE::ObterCidades(const QString& AUF)
{
    if (FListaUFs.Count() == 0)
        ObterUFs();
    const int cod = FListaUFs.UFToCodUF(AUF);
    if (cod <= 0)
        throw EKvIBGEException(QStringLiteral("UF: %1 inválida").arg(AUF));
    ObterCidades(cod);
}

int TKvIBGE::UFToCodUF(const QString& AUF)
{
    if (FListaUFs.Count() == 0)
        ObterUFs();
    return FListaUFs.UFToCodUF(AUF);
}

int TKvIBGE::BuscarPorNome(const QString& ACidade, const QString& AUF, bool Exata)
{
    FCidades.Clear();
    if (ACidade.trimmed().isEmpty())
        throw EKvIBGEException(QStringLiteral("Nome do Município deve ser informado"));
    int codUF = 0;
    if (!AUF.trimmed().isEmpty()) {
        codUF = UFToCodUF(AUF.trimmed());
        if (codUF == -1)
            throw EKvIBGEException(QStringLiteral("UF %1 não encontrada").arg(AUF));
        ObterCidades(codUF);
    } else {
        ObterCidades();
    }
    // The text needs the same form as the keys: with accents ignored, "São" is searched as "sao".
    const QString texto = FIgnorarCaixaEAcentos ? NomeIdx(ACidade) : ACidade;
    int i = FListaCidades.Find(texto, Exata);
    if (i >= 0) {
        // The list is in key order, so matches are adjacent and the first mismatch ends the walk.
        // Cities of other states may lie between them and are skipped, not taken as the end. An
        // exact search yields at most one city.
        for (; i < FListaCidades.Count(); ++i) {
            const TKvIBGECidade* c = FListaCidades.GetObject(i);
            const bool combina = Exata ? c->MunicipioIdx() == texto : c->MunicipioIdx().startsWith(texto);
            if (!combina)
                break;
            if (codUF == 0 || c->CodUF == codUF) {
                FCidades.Copy(*c);
                if (Exata)
                    break;
            }
        }
    }
    Disparar();
    return FCidades.Count();
}

int TKvIBGE::BuscarPorCodigo(int ACodMun)
{
    FCidades.Clear();
    if (ACodMun == 0)
        throw EKvIBGEException(QStringLiteral("Código do Município deve ser informado"));
    // The first two digits of a city code are its state's: 3550308 loads state 35. A prefix that
    // is no state code makes ObterCidades throw.
    ObterCidades(QString::number(ACodMun).left(2).toInt());
    const int i = FListaCidades.Find(ACodMun, true);
    if (i >= 0)
        FCidades.Copy(*FListaCidades.GetObject(i));
    Disparar();
    return FCidades.Count();
}

int TKvIBGE::BuscarPorcUF(int AcUF)
{
    FCidades.Clear();
    ObterCidades(AcUF);
    // For state 35 the search starts at 3500000, below its city codes. In code order a state's
    // cities are adjacent, so the loop can stop at the first one from elsewhere.
    int i = FListaCidades.Find(AcUF * 100000, false);
    for (; i >= 0 && i < FListaCidades.Count(); ++i) {
        const TKvIBGECidade* c = FListaCidades.GetObject(i);
        if (c->CodUF != AcUF)
            break;
        FCidades.Copy(*c);
    }
    Disparar();
    return FCidades.Count();
}

int TKvIBGE::BuscarPorUF(const QString& AUF)
{
    // An unknown abbreviation arrives as -1, which ObterCidades then rejects with an exception.
    return BuscarPorcUF(UFToCodUF(AUF.trimmed()));
}

void TKvIBGE::CarregarCache()
{
    // Set before reading, so a missing, expired or empty cache is not tried again on each lookup.
    FCacheLido = true;
    const QString nome = CacheArquivo();
    if (nome.isEmpty() && !OnLerCache)
        return;
    QStringList linhas;
    bool tratado = false;
    if (OnLerCache)
        OnLerCache(linhas, tratado);
    // The handler has priority: with tratado set the file is not read. Otherwise an existing file
    // replaces any lines the handler supplied.
    if (!tratado && !nome.isEmpty() && QFileInfo::exists(nome)) {
        const QFileInfo info(nome);
        // Age is counted in calendar days: with a validity of 30, a file 30 days old is still used
        // and one of 31 days is deleted. Zero or less switches expiry off.
        if (CacheDiasValidade > 0
            && info.lastModified().date().daysTo(kv::clock().now().date()) > CacheDiasValidade) {
            QFile::remove(nome);
            return;
        }
        QFile f(nome);
        if (f.open(QIODevice::ReadOnly))
            linhas = kvhttp::SplitLines(kvhttp::AnsiToString(f.readAll()));
    }
    if (linhas.isEmpty())
        return;
    FListaUFs.Clear();
    FListaCidades.Clear();
    for (const QString& l : std::as_const(linhas)) {
        try {
            // State codes have two digits, so "35|SP|" has its bar at index 2, while "3550308|"
            // does not. A state in the cache counts as loaded, because SalvarCidades writes its
            // line just ahead of its cities.
            if (l.indexOf(QLatin1Char('|')) == 2) {
                auto uf = std::make_unique<TKvIBGEUF>();
                uf->SetAsString(l);
                uf->CidadesCarregadas = true;
                FListaUFs.Add(std::move(uf));
            } else {
                auto c = std::make_unique<TKvIBGECidade>(this);
                c->SetAsString(l);
                FListaCidades.Add(std::move(c));
            }
        } catch (const EKvIBGEException&) {
            // a damaged line costs only itself
        }
    }
}

void TKvIBGE::SalvarCidades(QStringList& ALista)
{
    ALista.clear();
    // Code order brings each state's cities together, so one change of CodUF is enough to emit the
    // state line before them. States without loaded cities are not written.
    FListaCidades.SortByCodMunicipio();
    int ufAnterior = -1;
    for (int i = 0; i < FListaCidades.Count(); ++i) {
        const TKvIBGECidade* c = FListaCidades.GetObject(i);
        if (c->CodUF != ufAnterior) {
            const int u = FListaUFs.Find(c->CodUF);
            if (u >= 0)
                ALista << FListaUFs.GetObject(u)->AsString();
            ufAnterior = c->CodUF;
        }
        ALista << c->AsString();
    }
}

void TKvIBGE::SalvarCidades(QIODevice& AStream)
{
    QStringList l;
    SalvarCidades(l);
    QString t;
    for (const QString& s : std::as_const(l))
        t += s + QStringLiteral("\r\n");
    // CP1252 with CR LF is the form CarregarCache decodes and splits again.
    AStream.write(kvhttp::StringToAnsi(t));
}

namespace {
// Writes through writeFileAtomic and raises its error text as an EKvException together with the
// file name.
void gravarLinhas(const QString& arquivo, const QStringList& linhas)
{
    QString t;
    for (const QString& s : linhas)
        t += s + QStringLiteral("\r\n");
    QString erro;
    if (!kv::writeFileAtomic(arquivo, kvhttp::StringToAnsi(t), &erro))
        throw EKvException(QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(arquivo, erro));
}
} // namespace

void TKvIBGE::SalvarCidades(const QString& AFile, bool Overwrite)
{
    if (AFile.trimmed().isEmpty())
        throw EKvIBGEException(QStringLiteral("Nome do Arquivo não informado"));
    if (!Overwrite && QFileInfo::exists(AFile))
        throw EKvIBGEException(QStringLiteral("Arquivo %1 já existente").arg(AFile));
    QStringList l;
    SalvarCidades(l);
    gravarLinhas(AFile, l);
}

// Does nothing when neither a file nor a handler is set. Otherwise it throws on an empty table, so
// an existing cache is not overwritten with nothing. A handler that sets tratado takes the place
// of the file.
void TKvIBGE::SalvarCache()
{
    const QString nome = CacheArquivo();
    if (nome.isEmpty() && !OnGravarCache)
        return;
    if (FListaUFs.Count() == 0)
        throw EKvIBGEException(QStringLiteral("Tabelas de UF não está na memória"));
    if (FListaCidades.Count() == 0)
        throw EKvIBGEException(QStringLiteral("Tabelas de Cidades não está na memória"));
    QStringList l;
    SalvarCidades(l);
    bool tratado = false;
    if (OnGravarCache)
        OnGravarCache(l, tratado);
    if (!tratado && !nome.isEmpty())
        gravarLinhas(nome, l);
}

// ListaMunicipios holds codes separated by "|". Values reach just the cities already in
// FListaCidades, and the final SalvarCache throws if a cache is configured while the tables are
// empty.
void TKvIBGE::ObterEstatisticasCidades(const QString& ListaMunicipios)
{
    const QString json =
        Pedir(QStringLiteral("/api/v1/pesquisas/indicadores/29167|29171/resultados/") + ListaMunicipios, true);
    FListaCidades.ParseJSonStat(json);
    SalvarCache();
}

void TKvIBGE::ObterEstatisticasCidade(int ACodMunicipio)
{
    ObterEstatisticasCidades(QString::number(ACodMunicipio));
}

void TKvIBGE::ObterEstatisticasCidadesUF(int ACodUF)
{
    ObterCidades(ACodUF);
    const QString guardado = FCacheArquivo;
    // Each batch ends in SalvarCache, so the file name is blanked to write the file once at the
    // end. An OnGravarCache handler still runs for each batch. The name must be restored on the
    // exception path too, or later saves would skip the file.
    FCacheArquivo.clear();
    QString lote;
    int n = 0;
    try {
        // SalvarCidades sorts by code as well, so taking that order now keeps i valid while
        // batches are saved inside the loop.
        FListaCidades.SortByCodMunicipio();
        for (int i = 0; i < FListaCidades.Count(); ++i) {
            const TKvIBGECidade* c = FListaCidades.GetObject(i);
            if (c->CodUF != ACodUF)
                continue;
            lote += QString::number(c->CodMunicipio) + QLatin1Char('|');
            // Limits a request to 25 cities: 60 cities go out as 25, 25 and, after the loop, 10.
            if (++n == 25) {
                ObterEstatisticasCidades(lote);
                lote.clear();
                n = 0;
            }
        }
        if (n > 0)
            ObterEstatisticasCidades(lote);
    } catch (...) {
        FCacheArquivo = guardado;
        throw;
    }
    FCacheArquivo = guardado;
    SalvarCache();
}

// An unknown abbreviation returns silently here, whereas ObterCidades with the same text throws.
void TKvIBGE::ObterEstatisticasCidadesUF(const QString& AUF)
{
    const int cod = UFToCodUF(AUF);
    if (cod <= 0)
        return;
    ObterEstatisticasCidadesUF(cod);
}

// Asks for the states in memory and does not load them, so ObterUFs has to run first. The values
// stay in memory until a later SalvarCache writes them.
void TKvIBGE::ObterEstatisticasUF()
{
    QString ufs;
    for (int i = 0; i < FListaUFs.Count(); ++i)
        ufs += QStringLiteral("%1|").arg(FListaUFs.GetObject(i)->CodUF, 2, 10, QLatin1Char('0'));
    const QString json = Pedir(QStringLiteral("/api/v1/pesquisas/indicadores/48980|48985/resultados/") + ufs, true);
    FListaUFs.ParseJSonStat(json);
}
