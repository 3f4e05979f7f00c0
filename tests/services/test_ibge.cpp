/*
 * Runs TKvIBGE against an HTTP stub that plays the localities and statistics service, and checks
 * what searches return, which requests they cost and what the cache file holds. The helpers build
 * the JSON answers, Servico registers them and starts the stub, and a test then points URLServico
 * at it before the first search. A path missing from the recorded requests means that the data
 * came from memory or from the cache. Lists are reused between searches on one component, so the
 * order of the calls within a test decides the paths it expects.
 */
#include "services/KvIBGE.h"

#include "sim/httpstub/HttpStub.h"
#include "support_httpstub_print.h"
#include "support/TestStation.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>
#include <zlib.h>

namespace {

// Code and abbreviation of the 27 states, in ascending code order. The number matters to the cache
// tests: with fewer than 27 states cached, the list of states is asked for again.
const char* const kUFs[27][2] = {
    {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
    {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
    {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
    {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"},
};

// All states share one region, and only SP gets a name of its own, with an accent; RO becomes
// "Estado RO". The accented name lets the cache test check the encoding of a state line.
std::string estadosJson()
{
    QJsonArray a;
    for (const auto& uf : kUFs) {
        const QString sigla = QString::fromLatin1(uf[1]);
        a.append(QJsonObject{{"id", QString::fromLatin1(uf[0]).toInt()},
                             {"sigla", sigla},
                             {"nome", sigla == "SP" ? QStringLiteral("São Paulo") : "Estado " + sigla},
                             {"regiao", QJsonObject{{"id", 3}, {"sigla", "SE"}, {"nome", "Sudeste"}}}});
    }
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

struct Cidade {
    int id;
    const char* nome;
};

// Nests the state under microrregiao, mesorregiao and UF for each city. Nothing ties the ids to
// codUF, so callers keep the first two digits equal to it, as 3550308 with 35; a search by code
// takes the state from those digits.
std::string cidadesJson(int codUF, const char* sigla, std::initializer_list<Cidade> cidades)
{
    QJsonArray a;
    for (const auto& c : cidades)
        a.append(QJsonObject{
            {"id", c.id},
            {"nome", QString::fromUtf8(c.nome)},
            {"microrregiao",
             QJsonObject{{"mesorregiao",
                          QJsonObject{{"UF", QJsonObject{{"id", codUF}, {"sigla", QString::fromLatin1(sigla)}}}}}}}});
    return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

std::string zlibDe(const std::string& s)
{
    uLongf n = compressBound(uLong(s.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(s.data()), uLong(s.size()), 6);
    // compress2 has lowered n from the worst-case size to the bytes really written; uncut, zero
    // bytes would trail the stream.
    out.resize(n);
    return out;
}

// Builds the archive as a file in a temporary directory and reads it back; the directory goes away
// with dir on return.
std::string zipDe(const std::string& s)
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + "/a.zip").toLocal8Bit();
    int err = 0;
    zip_t* z = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // The final 0 leaves the buffer with the caller: libzip does not free it, and s has to stay
    // alive and unchanged until zip_close reads it.
    zip_source_t* src = zip_source_buffer(z, s.data(), s.size(), 0);
    zip_file_add(z, "municipios.json", src, ZIP_FL_OVERWRITE);
    zip_close(z);
    QFile f(QString::fromLocal8Bit(path));
    f.open(QIODevice::ReadOnly);
    return f.readAll().toStdString();
}

const char* const kJson = "application/json;charset=UTF-8";

// The localities service: states gzip-compressed by the server on request,
// SP plain, MG zlib, BA zipped, all cities plain.
struct Servico {
    kvsim::HttpStub stub;
    // Routes are registered first and the stub is started last. The zlib and zip bodies carry the
    // same content type as the plain ones, so the type does not tell the component what it has
    // received.
    Servico()
    {
        const auto sp = cidadesJson(35, "SP", {{3550308, "São Paulo"}, {3509502, "Campinas"}, {3509007, "Caieiras"},
                                               {3510609, "Carapicuíba"}, {3557006, "Votorantim"}});
        const auto mg = cidadesJson(31, "MG", {{3157807, "Santa Luzia"}, {3106200, "Belo Horizonte"}, {3110004, "Caeté"}});
        const auto ba = cidadesJson(29, "BA", {{2928208, "Santa Luzia"}, {2927408, "Salvador"}});
        stub.answer("/api/v1/localidades/estados/", 200, estadosJson(), kJson);
        stub.answer("/api/v1/localidades/estados/35/municipios", 200, sp, kJson);
        stub.answer("/api/v1/localidades/estados/31/municipios", 200, zlibDe(mg), kJson);
        stub.answer("/api/v1/localidades/estados/29/municipios", 200, zipDe(ba), kJson);
        stub.answer("/api/v1/localidades/municipios", 200,
                    cidadesJson(35, "SP", {{3550308, "São Paulo"}, {3509502, "Campinas"}}),
                    kJson);
        // Statistics: area and population of a city, population of a state.
        stub.server().Get(R"(/api/v1/pesquisas/indicadores/([^/]+)/resultados/(.+))",
                          [](const httplib::Request& req, httplib::Response& res) {
                              // The city figures come under localidade 355030, which is 3550308
                              // without its last digit, so the component has to match the shorter
                              // code. Any other indicator pair gets the state answer, which holds
                              // SP alone.
                              if (req.matches[1] == "29167|29171")
                                  res.set_content(R"([{"id":29167,"res":[{"localidade":"355030","res":)"
                                                  R"({"2010":"1521.11","2022":"1521.202"}}]},)"
                                                  R"({"id":29171,"res":[{"localidade":"355030","res":)"
                                                  R"({"2021":"12396372"}}]}])",
                                                  kJson);
                              else
                                  res.set_content(R"([{"id":48985,"res":[{"localidade":"35","res":)"
                                                  R"({"2021":"46649132"}}]}])",
                                                  kJson);
                          });
        stub.start();
    }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> p;
        for (const auto& r : stub.requests())
            p.push_back(r.path);
        return p;
    }
};

// Lists the result of the last search as "code name" and keeps its order, so comparing the list
// checks the sorting too.
QStringList codigos(TKvIBGE& ibge)
{
    QStringList l;
    for (int i = 0; i < ibge.Cidades().Count(); ++i)
        l << QString::number(ibge.Cidades().GetObject(i)->CodMunicipio) + " " + ibge.Cidades().GetObject(i)->Municipio();
    return l;
}

// Gives an empty text when f does not throw, so a comparison with an expected message fails then
// as well. An exception of another type passes through and fails the test.
QString erroDe(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EKvException& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(KvIBGE, SearchesByNameWithAndWithoutAccentFolding)
{
    kvtest::TestStation st;
    Servico svc;
    TKvIBGE ibge;
    ibge.URLServico = svc.stub.url();
    int eventos = 0;
    ibge.OnBuscaEfetuada = [&](QObject* s) {
        EXPECT_EQ(s, &ibge);
        ++eventos;
    };

    // Case and accents significant (the default).
    EXPECT_EQ(ibge.BuscarPorNome("SAO PAULO", "SP", true), 0);
    EXPECT_EQ(ibge.BuscarPorNome("São Paulo", "SP", true), 1);
    EXPECT_EQ(eventos, 2) << "fired also when nothing was found";

    ibge.SetIgnorarCaixaEAcentos(true);
    EXPECT_EQ(ibge.BuscarPorNome("SAO PAULO", "SP", true), 1);
    EXPECT_EQ(codigos(ibge), QStringList{"3550308 São Paulo"});
    EXPECT_EQ(ibge.Cidades().GetObject(0)->UF, "SP");

    // First letters, one state, in search-name order.
    EXPECT_EQ(ibge.BuscarPorNome("CA", "SP", false), 3);
    EXPECT_EQ(codigos(ibge), (QStringList{"3509007 Caieiras", "3509502 Campinas", "3510609 Carapicuíba"}));
    EXPECT_EQ(ibge.BuscarPorNome("xyz", "SP", false), 0);

    // The same name in two states: the state asked for only (zlib and zip answers).
    EXPECT_EQ(ibge.BuscarPorNome("santa luzia", "BA", true), 1);
    EXPECT_EQ(codigos(ibge), QStringList{"2928208 Santa Luzia"});
    EXPECT_EQ(ibge.BuscarPorNome("Santa Luzia", "mg", true), 1);
    EXPECT_EQ(codigos(ibge), QStringList{"3157807 Santa Luzia"});
    EXPECT_EQ(ibge.BuscarPorNome("caete", "MG", true), 1);

    // The state follows from the first two digits, 31, whose cities are in memory by now, so no
    // request is added.
    EXPECT_EQ(ibge.BuscarPorCodigo(3106200), 1);
    EXPECT_EQ(codigos(ibge), QStringList{"3106200 Belo Horizonte"});

    // Each state's cities once. Switching the folding re-reads the cache,
    // which held SP only, so the list of states is asked a second time.
    EXPECT_EQ(svc.paths(), (std::vector<std::string>{"/api/v1/localidades/estados/",
                                                     "/api/v1/localidades/estados/35/municipios",
                                                     "/api/v1/localidades/estados/",
                                                     "/api/v1/localidades/estados/29/municipios",
                                                     "/api/v1/localidades/estados/31/municipios"}));
    EXPECT_EQ(svc.stub.requests()[0].header("Accept-Encoding"), "deflate, gzip");
}

TEST(KvIBGE, InputErrorsBeforeAnyRequest)
{
    kvtest::TestStation st;
    Servico svc;
    TKvIBGE ibge;
    ibge.URLServico = svc.stub.url();
    bool disparou = false;
    ibge.OnBuscaEfetuada = [&](QObject*) { disparou = true; };
    EXPECT_EQ(erroDe([&] { ibge.BuscarPorNome("  ", "SP"); }), "Nome do Município deve ser informado");
    EXPECT_EQ(erroDe([&] { ibge.BuscarPorCodigo(0); }), "Código do Município deve ser informado");
    // A blank name and code zero are refused before the network is touched. The count is taken
    // here because the calls below are not held to that.
    EXPECT_EQ(svc.stub.count(), 0u);
    EXPECT_EQ(erroDe([&] { ibge.BuscarPorNome("Campinas", "XX"); }), "UF XX não encontrada");
    EXPECT_EQ(erroDe([&] { ibge.BuscarPorCodigo(9912345); }), "Código da UF: 99 inválido");
    EXPECT_EQ(erroDe([&] { ibge.ObterCidades(QStringLiteral("ZZ")); }), "UF: ZZ inválida");
    // A failed search fires no event, unlike one that ends with no match.
    EXPECT_FALSE(disparou);
}

TEST(KvIBGE, CacheFileWrittenAndReadBack)
{
    kvtest::TestStation st;
    Servico svc;
    {
        // The block ends this component before the next one is made, so the second has only the
        // file to start from.
        TKvIBGE ibge;
        ibge.URLServico = svc.stub.url();
        ASSERT_EQ(ibge.BuscarPorNome("Campinas", "SP", true), 1);
        EXPECT_EQ(ibge.CacheArquivo(), st.path() + "/KvIBGE.txt");
    }
    // One state line and its cities in code order, CP1252, CR LF.
    EXPECT_EQ(kvhttp::AnsiToString(st.read("KvIBGE.txt")),
              "35|SP|São Paulo|SE|Sudeste|0|0\r\n"
              "3509007|Caieiras|35|SP|0|0\r\n"
              "3509502|Campinas|35|SP|0|0\r\n"
              "3510609|Carapicuíba|35|SP|0|0\r\n"
              "3550308|São Paulo|35|SP|0|0\r\n"
              "3557006|Votorantim|35|SP|0|0\r\n");
    // One "ã" is in the state's name and one in the city's. In UTF-8 it would be the bytes C3 A3,
    // and the count would be 0.
    EXPECT_EQ(st.read("KvIBGE.txt").count("\xe3"), 2) << "written in the ANSI code page";

    svc.stub.clearRequests();
    TKvIBGE ibge;
    ibge.URLServico = svc.stub.url();
    ibge.SetIgnorarCaixaEAcentos(true);
    EXPECT_EQ(ibge.BuscarPorNome("carapicuiba", "SP", true), 1);
    // Fewer than 27 states cached: the list of states is asked again, the
    // cached state's cities are not.
    EXPECT_EQ(svc.paths(), std::vector<std::string>{"/api/v1/localidades/estados/"});

    // A search without a state needs every state's cities.
    EXPECT_EQ(ibge.BuscarPorNome("campinas", "", true), 1);
    EXPECT_EQ(svc.paths().back(), "/api/v1/localidades/municipios");
}

TEST(KvIBGE, CacheExpiryBadLinesAndFileName)
{
    kvtest::TestStation st;
    Servico svc;
    st.write("KvIBGE.txt",
             kvhttp::StringToAnsi("35|SP|São Paulo|SE|Sudeste|248219.48|46024937\r\n"
                                  "3509007|Caieiras|35|SP|96,1|0\r\n"
                                  "3509502|Campinas|35\r\n"
                                  "3557006|Votorantim|35|SP|0|0\r\n"));
    {
        TKvIBGE ibge;
        ibge.URLServico = svc.stub.url();
        EXPECT_EQ(ibge.BuscarPorNome("Votorantim", "SP", true), 1);
        // The service does offer Campinas, so finding nothing proves that SP's cities came from
        // the file.
        EXPECT_EQ(ibge.BuscarPorNome("Campinas", "SP", true), 0) << "the bad line alone is lost";
        EXPECT_EQ(ibge.BuscarPorCodigo(3509007), 1);
        EXPECT_DOUBLE_EQ(ibge.Cidades().GetObject(0)->Area, 96.1);
        EXPECT_EQ(svc.paths(), std::vector<std::string>{"/api/v1/localidades/estados/"});
    }

    // Older than the days of validity: deleted and downloaded again.
    QFile f(st.file("KvIBGE.txt"));
    // setFileTime needs an open file; ReadWrite opens it without emptying it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-10), QFileDevice::FileModificationTime));
    f.close();
    {
        TKvIBGE ibge;
        ibge.URLServico = svc.stub.url();
        ibge.CacheDiasValidade = 30;
        EXPECT_EQ(ibge.BuscarPorNome("Campinas", "SP", true), 0) << "still valid at 10 days";
    }
    // Dated back once more, so that the file is 10 days old whatever the block above did to it.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addDays(-10), QFileDevice::FileModificationTime));
    f.close();
    svc.stub.clearRequests();
    {
        TKvIBGE ibge;
        ibge.URLServico = svc.stub.url();
        // Ten days exceed these five, so the file is dropped and Campinas comes back from the
        // service.
        ibge.CacheDiasValidade = 5;
        EXPECT_EQ(ibge.BuscarPorNome("Campinas", "SP", true), 1);
        EXPECT_EQ(svc.paths().back(), "/api/v1/localidades/estados/35/municipios");
    }
    EXPECT_TRUE(kvhttp::AnsiToString(st.read("KvIBGE.txt")).contains("3509502|Campinas|35|SP|0|0\r\n"));

    TKvIBGE nomes;
    nomes.SetCacheArquivo("/var/tmp/outro/KvIBGE.txt");
    EXPECT_EQ(nomes.CacheArquivo(), "/var/tmp/outro/KvIBGE.txt");
    nomes.SetCacheArquivo("Cache.txt");
    EXPECT_EQ(nomes.CacheArquivo(), st.path() + "/Cache.txt");
}

TEST(KvIBGE, CacheHandlersReplaceTheFile)
{
    kvtest::TestStation st;
    Servico svc;
    TKvIBGE ibge;
    ibge.URLServico = svc.stub.url();
    QStringList gravado;
    // Setting tratado tells the component that the handler has stored the lines itself, so no file
    // is written.
    ibge.OnGravarCache = [&](QStringList& l, bool& tratado) {
        gravado = l;
        tratado = true;
    };
    ibge.BuscarPorNome("Campinas", "SP", true);
    // One line for SP and five for its cities.
    EXPECT_EQ(gravado.size(), 6);
    EXPECT_FALSE(QFile::exists(st.file("KvIBGE.txt")));

    TKvIBGE outro;
    outro.URLServico = svc.stub.url();
    outro.OnLerCache = [&](QStringList& l, bool& tratado) {
        l = gravado;
        tratado = true;
    };
    svc.stub.clearRequests();
    EXPECT_EQ(outro.BuscarPorNome("Votorantim", "SP", true), 1);
    // The list of states is asked for because only SP was cached; the cities came from the
    // handler.
    EXPECT_EQ(svc.paths(), std::vector<std::string>{"/api/v1/localidades/estados/"});
}

// Each character gives exactly one, so the length stays the same: "Æ" becomes a single "A", "Ø"
// the digit 0 and "ß" a "B". In the last text the tab and the degree sign each turn into a space.
TEST(KvIBGE, AccentStripping)
{
    EXPECT_EQ(TKvIBGE::TirarAcentos("ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß"), "AAAAAAACEEEEIIIIDNOOOOOx0UUUUYbB");
    EXPECT_EQ(TKvIBGE::TirarAcentos("àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ"), "aaaaaaaceeeeiiiionooooo/0uuuuyby");
    EXPECT_EQ(TKvIBGE::TirarAcentos("Itaú-Mirim\t°"), "Itau-Mirim  ");
}

TEST(KvIBGE, StatisticsFillAreaAndPopulation)
{
    kvtest::TestStation st;
    Servico svc;
    TKvIBGE ibge;
    ibge.URLServico = svc.stub.url();
    ASSERT_EQ(ibge.BuscarPorCodigo(3550308), 1);
    ibge.ObterEstatisticasCidade(3550308);
    EXPECT_EQ(svc.stub.last().path, "/api/v1/pesquisas/indicadores/29167|29171/resultados/3550308");
    const int i = ibge.ListaCidades().Find(3550308, true);
    ASSERT_GE(i, 0);
    // The fetched area is kept without decimals: 1521.11 and 1521.202 in the answer both come to
    // 1521. An area read from the cache file keeps them, as 96.1 above.
    EXPECT_DOUBLE_EQ(ibge.ListaCidades().GetObject(i)->Area, 1521);
    EXPECT_EQ(ibge.ListaCidades().GetObject(i)->Populacao, 12396372);
    EXPECT_TRUE(kvhttp::AnsiToString(st.read("KvIBGE.txt")).contains("3550308|São Paulo|35|SP|1521|12396372\r\n"));

    ibge.ObterEstatisticasUF();
    const int sp = ibge.ListaUFs().Find(35);
    EXPECT_EQ(ibge.ListaUFs().GetObject(sp)->Populacao, 46649132);
    // Searching backwards from position 0 serves as a starts-with test; the rest of the long code
    // list is not compared.
    EXPECT_TRUE(svc.stub.last().path.rfind("/api/v1/pesquisas/indicadores/48980|48985/resultados/11|12|", 0) == 0);
}
