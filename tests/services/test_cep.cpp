/*
 * Checks the postal code lookup TKvCEP service by service against a local HTTP stub: which request
 * goes out, how each answer format becomes addresses, and what is refused or reported as an error.
 * Tests that need answers register them on the stub, then call Fixture::start to point the
 * services at it, then select a service, set its credentials and search. Results are compared as
 * one text line per address, and a counter shows how often the search notice fired. The last test
 * needs no stub, as it only looks at settings and the address list.
 */
#include "services/KvCEP.h"

#include "sim/httpstub/HttpStub.h"
#include "support_httpstub_print.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// Shared by the wsKingHost test and the wsRepublicaVirtual case. It declares iso-8859-1 but holds
// plain ASCII, so neither test depends on the charset.
const char* const kWebCepXml = R"(<?xml version="1.0" encoding="iso-8859-1"?>
<webservicecep>
<quantidade>1</quantidade>
<resultado>1</resultado>
<resultado_txt>sucesso - cep completo</resultado_txt>
<uf>SP</uf>
<cidade>Sao Paulo</cidade>
<bairro>Bela Vista</bairro>
<tipo_logradouro>Avenida</tipo_logradouro>
<logradouro>Paulista</logradouro>
<complemento>lado par</complemento>
</webservicecep>
)";

// "CEP|Tipo|Logradouro|Complemento|Bairro|Municipio|UF|IBGE|Alt|Lat|Lng"
QString linha(const TKvCEPEndereco* e)
{
    // An empty field still leaves its bar, so a value in the wrong column shows up: "SP||||" means
    // no city code, altitude, latitude or longitude, and "SP|3550308|||" means only the city code
    // is known.
    return QStringList{e->CEP,       e->Tipo_Logradouro, e->Logradouro,     e->Complemento,
                       e->Bairro,    e->Municipio,       e->UF,             e->IBGE_Municipio,
                       e->Altitude,  e->Latitude,        e->Longitude}
        .join('|');
}

QStringList linhas(TKvCEP& cep)
{
    QStringList l;
    for (int i = 0; i < cep.Enderecos().Count(); ++i)
        l << linha(cep.Enderecos()[i]);
    return l;
}

// The city list for state 35. The wsCorreiosSIGEP answer carries no city code, yet its expected
// address has 3550308, which is the id given here for São Paulo.
std::string cidadesSP()
{
    return R"([{"id":3550308,"nome":"São Paulo","microrregiao":{"mesorregiao":{"UF":{"id":35,"sigla":"SP"}}}}])";
}

// Links the abbreviation SP to the id 35, the number that appears in the path of the city list.
std::string estados()
{
    return R"([{"id":35,"sigla":"SP","nome":"São Paulo","regiao":{"sigla":"SE","nome":"Sudeste"}}])";
}

struct Fixture {
    kvtest::TestStation st;
    kvsim::HttpStub stub;
    TKvCEP cep;
    int avisos = 0;
    // The callback holds the address of this fixture, so a Fixture must not be copied or moved:
    // the copy's searches would count on the old object.
    Fixture() { cep.OnBuscaEfetuada = [this](void*) { ++avisos; }; }
    // Kept apart from the constructor so that a test can register its routes before the server
    // runs.
    void start()
    {
        stub.start();
        // Relies on the enumerators from wsBuscarCep to wsBrasilAPI being consecutive. A service
        // added outside that range would keep its own address and its test would not reach the
        // stub.
        for (int ws = wsBuscarCep; ws <= wsBrasilAPI; ++ws)
            cep.SetBaseURL(TKvCEPWebService(ws), stub.url());
        cep.URLIBGE = stub.url();
    }
    // Gives the message of an EKvException, or an empty string when the call went through. Any
    // other exception type passes on and fails the test.
    QString erro(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const EKvException& e) {
            return e.Message();
        }
        return {};
    }
};

} // namespace

TEST(KvCEP, RefusalsBeforeAnyRequest)
{
    Fixture f;
    f.start();
    // The input has no digit, so it counts as an empty postal code and not as a malformed one.
    EXPECT_EQ(f.erro([&] { f.cep.BuscarPorCEP(" - abc "); }), "CEP é obrigatório e deve ser informado!");
    // No service is selected yet, so the base adapter answers, and the message names its class.
    // The code itself is valid, which leaves the missing service as the only reason to refuse.
    EXPECT_EQ(f.erro([&] { f.cep.BuscarPorCEP("01310-100"); }),
              "WebService TKvCEPWSClass não implementa o método: BuscarPorCEP");
    f.cep.SetWebService(wsKingHost);
    EXPECT_EQ(f.erro([&] { f.cep.BuscarPorLogradouro("São Paulo", "Avenida", "Paulista", "SP", ""); }),
              "WebService TKvWSKingHost não implementa o método: BuscarPorLogradouro");

    // Each row leaves out one thing the service needs, or asks for a search it does not offer. The
    // street searches that set a key do so to get past the key check and reach the check of the
    // address fields.
    const struct {
        TKvCEPWebService ws;
        std::function<void(TKvCEP&)> call;
        QString message;
    } cases[] = {
        {wsBuscarCep, [](TKvCEP& c) { c.BuscarPorCEP("01310100"); }, "Chave de Autenticação é obrigatório e deve ser informado!"},
        {wsDevMedia, [](TKvCEP& c) { c.BuscarPorCEP("01310100"); }, "Chave de Autenticação é obrigatório e deve ser informado!"},
        {wsByJG, [](TKvCEP& c) { c.BuscarPorCEP("01310100"); }, "Usuario é obrigatório e deve ser informado!"},
        {wsByJG, [](TKvCEP& c) { c.Usuario = "ana"; c.BuscarPorCEP("01310100"); }, "Senha é obrigatório e deve ser informado!"},
        {wsBuscarCep, [](TKvCEP& c) { c.ChaveAcesso = "k"; c.BuscarPorLogradouro("", "", "Paulista", "SP", ""); },
         "Logradouro, Cidade e UF é obrigatório e deve ser informado!"},
        {wsCepLivre, [](TKvCEP& c) { c.ChaveAcesso = "k"; c.BuscarPorLogradouro("", "", "Paulista", "SP", ""); },
         "Cidade e Logradouro devem ser informados"},
        {wsViaCep, [](TKvCEP& c) { c.BuscarPorLogradouro("Campinas", "", "", "SP", ""); },
         "Logradouro é obrigatório e deve ser informado!"},
        {wsCepAberto, [](TKvCEP& c) { c.ChaveAcesso = "k"; c.BuscarPorLogradouro("Campinas", "", "", "", ""); },
         "UF é obrigatório e deve ser informado!"},
        {wsOpenCep, [](TKvCEP& c) { c.BuscarPorLogradouro("Campinas", "", "x", "SP", ""); },
         "WebService TKvWSOpenCEP não implementa o método: BuscarPorLogradouro"},
    };
    for (const auto& c : cases) {
        // A new object for each row keeps credentials set by one call from satisfying the check of
        // another: the row that expects the Senha message gets that far only because it sets
        // Usuario itself.
        TKvCEP cep;
        cep.SetWebService(c.ws);
        EXPECT_EQ(f.erro([&] { c.call(cep); }), c.message);
    }
    EXPECT_EQ(f.stub.count(), 0u);
    EXPECT_EQ(f.avisos, 0);
}

TEST(KvCEP, KingHostAsOnTheCustomerForm)
{
    Fixture f;
    // Three kinds of answer by postal code: a full address, a well-formed reply with resultado 0,
    // and a page that is not the expected XML. The last two must both end as "nothing found", not
    // as an error.
    f.stub.server().Get("/web_cep.php", [](const httplib::Request& req, httplib::Response& res) {
        const std::string cep = req.get_param_value("cep");
        if (cep == "01310100")
            res.set_content(kWebCepXml, "text/xml");
        else if (cep == "99999999")
            res.set_content("<webservicecep><resultado>0</resultado></webservicecep>", "text/xml");
        else
            res.set_content("<html>erro</html>", "text/html");
    });
    f.start();
    f.cep.SetWebService(wsKingHost);
    // The outer blanks must go, while case, slash and dot have to reach the query unchanged: the
    // request below carries auth=AbC/12.x.
    f.cep.ChaveAcesso = " AbC/12.x ";

    EXPECT_EQ(f.cep.BuscarPorCEP("01310-100"), 1);
    EXPECT_EQ(f.stub.last().target, "/web_cep.php?auth=AbC/12.x&formato=xml&cep=01310100");
    EXPECT_EQ(linhas(f.cep), QStringList{"01310100|Avenida|Paulista|lado par|Bela Vista|Sao Paulo|SP||||"});
    EXPECT_EQ(f.avisos, 1);

    // Runs after the successful search on the same object, so there is an address in the list to
    // be cleared.
    for (const char* semResultado : {"99999999", "11111111"}) {
        EXPECT_EQ(f.cep.BuscarPorCEP(semResultado), 0);
        EXPECT_EQ(f.cep.Enderecos().Count(), 0) << "the previous address is cleared";
    }
    // One notice from the search that found an address plus one from each of the two empty ones.
    EXPECT_EQ(f.avisos, 3) << "the notice comes also when nothing was found";
}

TEST(KvCEP, EveryServiceReadsItsOwnFormat)
{
    Fixture f;
    auto& s = f.stub;
    // Two records, one per line. The second has resultado=0 and must be skipped, so only 01310100
    // is expected.
    s.answer("/", 200,
             "&cep=01310100&resultado=1&uf=SP&cidade=Sao Paulo&bairro=Bela Vista&tipo_logradouro=Avenida"
             "&logradouro=Paulista&complemento=&ibge_municipio_verificador=3550308\n"
             "&cep=01310200&resultado=0&uf=SP");
    // The columns are read by position: the first is the street type, the third the name and the
    // eighth the city code, while the abbreviation "Av." is not used. The second line has too few
    // columns and must not become an address.
    s.answer("/consultar/cep/K2/01310-100/csv", 200,
             "\"Avenida\",\"Av.\",\"Paulista\",\"Bela Vista\",\"São Paulo\",\"SP\",\"35\",\"3550308\",\"01310-100\"\n"
             "\"sem\",\"cep\"",
             "text/csv; charset=utf-8");
    s.answer("/web_cep.php", 200, kWebCepXml, "text/xml");
    // An answer without any address element: the case expects an empty list and, unlike an empty
    // wsKingHost result, no notice.
    s.answer("/wscep.php", 200, "<soap>qualquer</soap>", "text/xml");
    // Two dado elements give two addresses in the order sent. The street arrives in one piece, so
    // the type column stays empty and "Avenida Paulista" is kept whole.
    s.answer("/wsRN.php", 200,
             "<?xml version=\"1.0\"?>\n<dados>\n<dado><cep>01310100</cep><endereco>Avenida Paulista</endereco>"
             "<complemento/><bairro>Bela Vista</bairro><cidade>Sao Paulo</cidade><uf>SP</uf></dado>\n"
             "<dado><cep>01310200</cep><endereco>Avenida Paulista</endereco><complemento>impar</complemento>"
             "<bairro>Bela Vista</bairro><cidade>Sao Paulo</cidade><uf>SP</uf></dado>\n</dados>",
             "text/xml");
    // One text field has to be taken apart: "Avenida Paulista - lado par" becomes type Avenida,
    // street Paulista and complement "lado par"; the remaining comma-separated values are
    // district, city, state and city code.
    s.answer("/site/webservice.php/ws/cep", 200, "OK|Avenida Paulista - lado par, Bela Vista, São Paulo, SP, 3550308",
             "text/plain; charset=utf-8");
    s.answer("/SigepMasterJPA/AtendeClienteService/AtendeCliente", 200,
             "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
             "<ns2:consultaCEPResponse xmlns:ns2=\"http://cliente.bean.master.sigep.bsb.correios.com.br/\"><return>"
             "<bairro>Bela Vista</bairro><cep>01310100</cep><cidade>São Paulo</cidade>"
             "<complemento2>- lado par</complemento2><end>Avenida Paulista</end><uf>SP</uf>"
             "</return></ns2:consultaCEPResponse></soap:Body></soap:Envelope>",
             "text/xml; charset=utf-8");
    s.answer("/api/v1/localidades/estados/", 200, estados(), "application/json;charset=UTF-8");
    s.answer("/api/v1/localidades/estados/35/municipios", 200, cidadesSP(), "application/json;charset=UTF-8");
    s.answer("/api/cep/service/", 200,
             "<root><resultado_txt>sucesso</resultado_txt><tipo_logradouro>Avenida</tipo_logradouro>"
             "<logradouro>Paulista</logradouro><complemento></complemento><bairro>Bela Vista</bairro>"
             "<cidade>Sao Paulo</cidade><uf>SP</uf><codigomunicipio>3550308</codigomunicipio></root>",
             "text/xml");
    // The city is written with an HTML entity that XML itself does not define, and must still come
    // out as São Paulo. The hyphen in the postal code is kept as sent.
    s.answer("/ws/01310100/xml", 200,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n  <cep>01310-100</cep>\n"
             "  <logradouro>Avenida Paulista</logradouro>\n  <complemento>de 612 a 1510 - lado par</complemento>\n"
             "  <bairro>Bela Vista</bairro>\n  <localidade>S&atilde;o Paulo</localidade>\n  <uf>SP</uf>\n"
             "  <ibge>3550308</ibge>\n</xmlcep>",
             "text/xml; charset=utf-8");
    // The altitude is a JSON number and 760.0 must come out as "760"; latitude and longitude are
    // strings and pass unchanged.
    s.answer("/api/v3/cep", 200,
             R"({"altitude":760.0,"cep":"01310100","latitude":"-23.56","longitude":"-46.65","logradouro":"Avenida Paulista",)"
             R"("bairro":"Bela Vista","cidade":{"ddd":11,"ibge":"3550308","nome":"São Paulo"},"estado":{"sigla":"SP"}})",
             "application/json; charset=utf-8");
    // The root element and the postal code element are both named cep, so the reader has to take
    // the inner one to get 01310100.
    s.answer("/cep", 200,
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cep>\r\n<cep>01310100</cep>\r\n"
             "<logradouro>Avenida Paulista</logradouro>\r\n<bairro>Bela Vista</bairro>\r\n<cidade>Sao Paulo</cidade>\r\n"
             "<uf>SP</uf>\r\n<cod_ibge_municipio>3550308</cod_ibge_municipio>\r\n<alt>760</alt>\r\n<lat>-23.5</lat>\r\n"
             "<lng>-46.6</lng>\r\n<estado>SP</estado>\r\n</cep>\r\n",
             "text/xml");
    s.answer("/v1/01310100", 200,
             R"({"cep":"01310-100","logradouro":"Avenida Paulista","complemento":"lado par","bairro":"Bela Vista",)"
             R"("localidade":"S&atilde;o Paulo","uf":"SP","ibge":"3550308"})",
             "application/json; charset=utf-8");
    // Longitude comes before latitude here, so the two must be read by name. There is no city code
    // or altitude, which gives the run of empty columns in "SP|||-23.56|-46.65".
    s.answer("/api/cep/v2/01310100", 200,
             R"({"cep":"01310100","state":"SP","city":"São Paulo","neighborhood":"Bela Vista","street":"Avenida Paulista",)"
             R"("service":"x","location":{"type":"Point","coordinates":{"longitude":"-46.65","latitude":"-23.56"}}})",
             "application/json; charset=utf-8");
    f.start();

    // Some keys have blanks around them to show that they are trimmed, as " K2 " appears in the
    // path as K2. A service without a key has an empty one.
    const struct {
        TKvCEPWebService ws;
        const char* chave;
        std::string target;
        QStringList enderecos;
        int avisos;
    } cases[] = {
        {wsBuscarCep, "K1", "/?cep=01310100&formato=string&chave=K1",
         {"01310100|Avenida|Paulista||Bela Vista|Sao Paulo|SP|3550308|||"}, 1},
        {wsCepLivre, " K2 ", "/consultar/cep/K2/01310-100/csv",
         {"01310-100|Avenida|Paulista||Bela Vista|São Paulo|SP|3550308|||"}, 1},
        {wsRepublicaVirtual, "", "/web_cep.php?cep=01310100&formato=xml",
         {"01310100|Avenida|Paulista|lado par|Bela Vista|Sao Paulo|SP||||"}, 1},
        {wsBases4you, "K4", "/wscep.php", {}, 0},
        {wsRNSolucoes, " K3 ", "/wsRN.php?type=xml&userkey=K3&method=RetornaInfoCEP&orig=KV&cep=01310100",
         {"01310100||Avenida Paulista||Bela Vista|Sao Paulo|SP||||",
          "01310200||Avenida Paulista|impar|Bela Vista|Sao Paulo|SP||||"},
         1},
        {wsByJG, "", "/site/webservice.php/ws/cep?httpmethod=obterlogradouroauth&cep=01310100&usuario=ana&senha=s%26nha",
         {"01310100|Avenida|Paulista|lado par|Bela Vista|São Paulo|SP|3550308|||"}, 1},
        {wsCorreiosSIGEP, "", "/SigepMasterJPA/AtendeClienteService/AtendeCliente?wsdl",
         {"01310100||Avenida Paulista| - lado par|Bela Vista|São Paulo|SP|3550308|||"}, 1},
        {wsDevMedia, "K5", "/api/cep/service/?cep=01310100&chave=K5&formato=xml",
         {"01310100|Avenida|Paulista||Bela Vista|Sao Paulo|SP|3550308|||"}, 1},
        {wsViaCep, "", "/ws/01310100/xml",
         {"01310-100||Avenida Paulista|de 612 a 1510 - lado par|Bela Vista|São Paulo|SP|3550308|||"}, 1},
        {wsCepAberto, "K6", "/api/v3/cep?cep=01310100",
         {"01310100||Avenida Paulista||Bela Vista|São Paulo|SP|3550308|760|-23.56|-46.65"}, 1},
        {wsWSCep, "K7", "/cep?key=K7&val=01310100",
         {"01310100||Avenida Paulista||Bela Vista|Sao Paulo|SP|3550308|760|-23.5|-46.6"}, 1},
        {wsOpenCep, "", "/v1/01310100", {"01310-100||Avenida Paulista|lado par|Bela Vista|São Paulo|SP|3550308|||"}, 1},
        {wsBrasilAPI, "", "/api/cep/v2/01310100", {"01310100||Avenida Paulista||Bela Vista|São Paulo|SP|||-23.56|-46.65"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.ws));
        f.avisos = 0;
        f.cep.SetWebService(c.ws);
        f.cep.ChaveAcesso = QString::fromLatin1(c.chave);
        f.cep.Usuario = "ana";
        // The ampersand would end the parameter if sent as it is; the wsByJG target expects
        // s%26nha.
        f.cep.Senha = "s&nha";
        // Empties the log so that entry 0 is the first request of this case. The first is compared
        // and not the last, because a lookup of the city code may follow the postal code request.
        s.clearRequests();
        EXPECT_EQ(f.cep.BuscarPorCEP("01310-100"), c.enderecos.size());
        EXPECT_EQ(s.requests().at(0).target, c.target);
        EXPECT_EQ(linhas(f.cep), c.enderecos);
        EXPECT_EQ(f.avisos, c.avisos);
    }
}

TEST(KvCEP, RequestDetailsOfTheSoapAndKeyedServices)
{
    Fixture f;
    // The answers in this test hold no address, since only the requests matter. An empty cep
    // element and a JSON null must both count as nothing found.
    f.stub.answer("/wscep.php", 200, "");
    f.stub.answer("/SigepMasterJPA/AtendeClienteService/AtendeCliente", 200, "<return><cep></cep></return>");
    f.stub.answer("/api/v3/cep", 200, R"({"cep":null})", "application/json");
    f.start();

    f.cep.SetWebService(wsBases4you);
    f.cep.ChaveAcesso = " chave ";
    f.cep.BuscarPorCEP("01310100");
    auto r = f.stub.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("SoapAction"), "\"urn:cepwsdl#ConsultaCEP\"");
    EXPECT_NE(r.body.find("<mns:ConsultaCEP xmlns:mns=\"urn:cepwsdl\""), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<userkey xsi:type=\"xsd:string\">chave</userkey><cep xsi:type=\"xsd:string\">01310100</cep>"),
              std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the body begins with the XML declaration.
    EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>", 0), 0u);

    // wsCorreios is served by the same adapter as wsCorreiosSIGEP, but WebService() must go on
    // reporting the value that was chosen.
    f.cep.SetWebService(wsCorreios);
    EXPECT_EQ(f.cep.WebService(), wsCorreios);
    EXPECT_EQ(f.cep.Adapter()->ClassName(), "TKvWSCorreiosSIGEP");
    EXPECT_EQ(f.cep.BuscarPorCEP("01310100"), 0);
    r = f.stub.last();
    EXPECT_NE(r.body.find("<soapenv:Header/><soapenv:Body><cli:consultaCEP><cep>01310100</cep></cli:consultaCEP>"),
              std::string::npos)
        << r.body;

    f.cep.SetWebService(wsCepAberto);
    f.cep.ChaveAcesso = "abc123";
    EXPECT_EQ(f.cep.BuscarPorCEP("01310100"), 0);
    EXPECT_EQ(f.stub.last().header("Authorization"), "Token token=abc123\"");
    EXPECT_EQ(f.stub.last().header("Accept-Charset"), "utf-8;q=*;q=0.7");
}

TEST(KvCEP, ServiceErrorsAndSecrets)
{
    Fixture f;
    f.stub.server().Post("/SigepMasterJPA/AtendeClienteService/AtendeCliente",
                         [](const httplib::Request& req, httplib::Response& res) {
                             // Both outcomes arrive as status 500, so the adapter can tell an
                             // unknown postal code from a real failure only by the fault text. The
                             // first gives a short message, the second keeps the HTTP error under
                             // a heading.
                             res.status = 500;
                             const bool naoAchou = req.body.find("<cep>00000000</cep>") != std::string::npos;
                             res.set_content(naoAchou ? "<soap:Fault><faultstring>CEP NAO ENCONTRADO</faultstring></soap:Fault>"
                                                      : "<soap:Fault><faultstring>Erro interno</faultstring></soap:Fault>",
                                             "text/xml");
                         });
    // Status 200 is not enough for wsDevMedia: a resultado_txt other than success becomes the
    // error message itself.
    f.stub.answer("/api/cep/service/", 200, "<root><resultado_txt>CEP inválido</resultado_txt></root>",
                  "text/xml; charset=utf-8");
    f.stub.answer("/wsRN.php", 503, "fora do ar");
    f.stub.answer("/v1/01310100", 200, "isto não é json");
    f.start();

    f.cep.SetWebService(wsCorreiosSIGEP);
    EXPECT_EQ(f.erro([&] { f.cep.BuscarPorCEP("00000-000"); }), "CEP Não foi encontrado.");
    const QString outro = f.erro([&] { f.cep.BuscarPorCEP("01310100"); });
    EXPECT_TRUE(outro.startsWith("Ocorreu o seguinte erro ao consumir o WebService dos correios:\r\n  - Erro HTTP: 500"))
        << outro.toStdString();

    f.cep.SetWebService(wsDevMedia);
    f.cep.ChaveAcesso = "Segredo99";
    EXPECT_EQ(f.erro([&] { f.cep.BuscarPorCEP("01310100"); }), "CEP inválido");
    EXPECT_EQ(f.cep.Enderecos().Count(), 0);

    f.cep.SetWebService(wsRNSolucoes);
    const QString rn = f.erro([&] { f.cep.BuscarPorCEP("01310100"); });
    EXPECT_TRUE(rn.startsWith("Erro HTTP: 503")) << rn.toStdString();
    // This service takes its key in the query string, so an error text that quoted the full
    // address would expose it.
    EXPECT_FALSE(rn.contains("Segredo99")) << "keys never show in error texts";

    // Here the key is part of the path, not of the query. No route is registered for it, hence the
    // 404.
    f.cep.SetWebService(wsCepLivre);
    const QString livre = f.erro([&] { f.cep.BuscarPorCEP("01310100"); });
    EXPECT_TRUE(livre.startsWith("Erro HTTP: 404"));
    EXPECT_FALSE(livre.contains("Segredo99"));

    f.cep.SetWebService(wsOpenCep);
    EXPECT_TRUE(f.erro([&] { f.cep.BuscarPorCEP("01310100"); }).startsWith("Erro ao ler JSON"));
    EXPECT_EQ(f.avisos, 0) << "no notice for failed requests or unreadable answers";
}

TEST(KvCEP, StreetSearches)
{
    Fixture f;
    // The pattern accepts any path below /ws/sp/, so the exact path is checked afterwards on the
    // recorded request.
    f.stub.server().Get(R"(/ws/sp/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xmlcep>\n<enderecos>\n"
                        "<endereco><cep>01310-100</cep><logradouro>Avenida Paulista</logradouro><bairro>Bela Vista</bairro>"
                        "<localidade>São Paulo</localidade><uf>SP</uf><ibge>3550308</ibge></endereco>\n"
                        "<endereco><cep>01310-200</cep><logradouro>Avenida Paulista</logradouro><bairro>Bela Vista</bairro>"
                        "<localidade>São Paulo</localidade><uf>SP</uf><ibge>3550308</ibge></endereco>\n"
                        "</enderecos>\n</xmlcep>",
                        "text/xml; charset=utf-8");
    });
    // The record starting with 00000000 ends the list, so two addresses are expected although the
    // header announces 3.
    f.stub.answer("/site/webservice.php/ws/cep", 200,
                  "OK|3|01310100, Avenida Paulista - lado par, Bela Vista, São Paulo, SP, 3550308|"
                  "01310200, Avenida Paulista - lado ímpar, Bela Vista, São Paulo, SP, 3550308|"
                  "00000000, fim, , , ,",
                  "text/plain; charset=utf-8");
    f.stub.answer("/", 200, "&cep=01311000&resultado=1&logradouro=Paulista&cidade=Sao Paulo&uf=SP");
    f.stub.answer("/api/v3/address", 200, R"({"cep":"01310100","logradouro":"Avenida Paulista"})", "application/json");
    f.start();

    f.cep.SetWebService(wsViaCep);
    EXPECT_EQ(f.cep.BuscarPorLogradouro("São Paulo", "", "Av Paulista", "SP", ""), 2);
    // For this service city and street go into the path in lower case and without accents: "São
    // Paulo" becomes sao%20paulo.
    EXPECT_EQ(f.stub.last().target, "/ws/sp/sao%20paulo/av%20paulista/xml");

    f.cep.SetWebService(wsByJG);
    f.cep.Usuario = "ana";
    f.cep.Senha = "x";
    EXPECT_EQ(f.cep.BuscarPorLogradouro("São Paulo", "Avenida", "Paulista", "SP", ""), 2) << "stops at 00000000";
    // Here accents are kept and escaped as Latin-1 bytes: ã is %E3, where UTF-8 would give %C3%A3.
    EXPECT_EQ(f.stub.last().target, "/site/webservice.php/ws/cep?httpmethod=obterCEPAuth&logradouro=Avenida%20Paulista"
                                    "&localidade=S%E3o%20Paulo&UF=SP&usuario=ana&senha=x");
    EXPECT_EQ(linha(f.cep.Enderecos()[1]), "01310200|Avenida|Paulista|lado ímpar|Bela Vista|São Paulo|SP|3550308|||");

    f.cep.SetWebService(wsBuscarCep);
    f.cep.ChaveAcesso = "K";
    // The only search in this test with a district, which must appear in the query as bairro.
    EXPECT_EQ(f.cep.BuscarPorLogradouro("São Paulo", "Avenida", "Paulista", "SP", "Bela Vista"), 1);
    EXPECT_EQ(f.stub.last().target, "/?logradouro=Paulista&cidade=S%E3o%20Paulo&uf=SP&tipo_logradouro=Avenida"
                                    "&bairro=Bela%20Vista&formato=string&chave=K");

    f.cep.SetWebService(wsCepAberto);
    EXPECT_EQ(f.cep.BuscarPorLogradouro("São Paulo", "", "Paulista", "SP", ""), 1);
    EXPECT_EQ(f.stub.last().target, "/api/v3/address?estado=SP&cidade=S%E3o%20Paulo&logradouro=Paulista");
}

TEST(KvCEP, AdapterSettingsAndAddressList)
{
    TKvCEP cep;
    // The order of the rows matters, since one object goes through them all. wsKingHost leaves
    // ParseText as it finds it: false after wsWSCep, true after wsBrasilAPI. The other rows, from
    // the second on, differ from the value before them, so each is seen to set the flag itself.
    const struct {
        TKvCEPWebService ws;
        bool parseText;
    } cases[] = {{wsBases4you, true},  {wsRNSolucoes, false}, {wsViaCep, true},  {wsCorreios, false},
                 {wsOpenCep, true},    {wsCepAberto, false},  {wsBrasilAPI, true}, {wsWSCep, false},
                 {wsKingHost, false},  {wsBrasilAPI, true},   {wsKingHost, true}};
    for (const auto& c : cases) {
        cep.SetWebService(c.ws);
        EXPECT_EQ(cep.ParseText, c.parseText) << int(c.ws);
    }
    // wsKingHost is still selected from the last row of the table, which makes the next call a
    // repeated choice.
    TKvCEPWSClass* atual = cep.Adapter();
    cep.SetWebService(wsKingHost);
    EXPECT_EQ(cep.Adapter(), atual) << "the same value keeps the adapter";
    // No base address was set on this object, so this is the service's own default.
    EXPECT_TRUE(cep.URL().startsWith("https://")) << "a service that takes a key is asked over HTTPS";

    TKvCEPEndereco e;
    e.IBGE_Municipio = "3550308";
    // The first two digits of a city code are its state, 35 for 3550308; an empty code must give
    // an empty state.
    EXPECT_EQ(e.IBGE_UF(), "35");
    e.IBGE_Municipio.clear();
    EXPECT_EQ(e.IBGE_UF(), "");
    // No search ran on this object, so the list is empty and index 0 is already out of range.
    EXPECT_THROW(cep.Enderecos().GetObject(0), std::out_of_range);
}
