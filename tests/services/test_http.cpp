#include "services/KvHTTP.h"

#include "sim/httpstub/HttpStub.h"
#include "support_httpstub_print.h"
#include "support/HttpsStub.h"
#include "support/TestStation.h"
#include "support/TlsTestCA.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

using kvsim::HttpStub;

namespace {

// /r/N redirects to /r/N-1 until /r/0, which answers "fim".
void addRedirectChain(HttpStub& stub, int status = 302)
{
    stub.server().Get(R"(/r/(\d+))", [status](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0) {
            res.set_content("fim", "text/plain");
            return;
        }
        res.status = status;
        res.set_header("Location", "/r/" + std::to_string(n - 1));
    });
}

QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EKvHTTPError& e) {
        return e.Message();
    }
    return {};
}

} // namespace

TEST(KvHTTP, FollowsElevenRedirectsAndRefusesTheTwelfth)
{
    HttpStub stub;
    addRedirectChain(stub);
    stub.start();

    TKvHTTP http;
    http.HTTPGet(stub.url("/r/11"));
    EXPECT_EQ(http.RespHTTP(), QStringList{"fim"});
    EXPECT_EQ(http.URL(), stub.url("/r/0"));
    EXPECT_EQ(stub.count(), 12u);

    const QString msg = errorOf([&] { http.HTTPGet(stub.url("/r/12")); });
    EXPECT_TRUE(msg.startsWith("Erro HTTP: 302 Found\r\n")) << msg.toStdString();
    EXPECT_TRUE(msg.contains("URL: " + stub.url("/r/12") + "\r\n")) << "the caller's address, not the last one";
}

TEST(KvHTTP, RedirectMethodRules)
{
    HttpStub stub;
    for (int code : {301, 302, 303, 307}) {
        stub.server().Post("/post" + std::to_string(code), [code](const httplib::Request&, httplib::Response& res) {
            res.status = code;
            res.set_header("Location", "/alvo");
        });
    }
    stub.server().Get("/alvo", [](const httplib::Request&, httplib::Response& res) { res.set_content("get", "text/plain"); });
    stub.server().Post("/alvo", [](const httplib::Request&, httplib::Response& res) { res.set_content("post", "text/plain"); });
    stub.start();

    struct Case {
        int code;
        const char* method;
    } cases[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        stub.clearRequests();
        TKvHTTP http;
        http.HTTPSend().Clear();
        http.HTTPSend().Headers << "X-Kv: 1";
        http.HTTPSend().Document = "corpo";
        http.HTTPPost(stub.url(QStringLiteral("/post%1").arg(c.code)));
        EXPECT_EQ(http.RespHTTP().value(0), QString::fromLatin1(c.method).toLower());
        const auto reqs = stub.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].body, "corpo");
        EXPECT_EQ(reqs[1].method, c.method);
        EXPECT_EQ(reqs[1].body, "") << "the body is not sent again";
        EXPECT_EQ(reqs[1].header("X-Kv"), "1") << "request headers are sent again";
        EXPECT_EQ(reqs[1].header("Accept-Charset"), "utf-8;q=*;q=0.7");
    }
}

TEST(KvHTTP, RelativeLocationWithParameterAndAbsoluteHttps)
{
    kvtest::HttpsStub tls;
    tls.answer("/seguro", 200, "ok tls");
    tls.server().Get("/desce", [](const httplib::Request& req, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", req.get_param_value("para"));
    });
    tls.start();

    HttpStub stub;
    stub.answer("/pasta/pagina", 302, "", "text/plain", {{"Location", "destino.html; x=1"}});
    stub.answer("/pasta/destino.html", 200, "destino");
    stub.answer("/sobe", 302, "", "text/plain", {{"Location", tls.url("/seguro").toStdString()}});
    stub.start();

    TKvHTTP http;
    http.HTTPGet(stub.url("/pasta/pagina"));
    EXPECT_EQ(http.URL(), stub.url("/pasta/destino.html"));
    EXPECT_EQ(http.RespHTTP(), QStringList{"destino"});

    http.HTTPGet(stub.url("/sobe"));
    EXPECT_EQ(http.URL(), tls.url("/seguro"));
    EXPECT_EQ(http.RespHTTP(), QStringList{"ok tls"});

    // From HTTPS down to plain HTTP: refused, nothing asked of the HTTP peer.
    stub.clearRequests();
    const QString msg = errorOf([&] { http.HTTPGet(tls.url("/desce?para=" + stub.url("/pasta/destino.html"))); });
    EXPECT_TRUE(msg.contains("HTTPS para HTTP")) << msg.toStdString();
    EXPECT_EQ(stub.count(), 0u);
}

TEST(KvHTTP, TlsPeerMustBeTrusted)
{
    QTemporaryDir dir;
    kvtest::TlsTestCA ca(dir.path() + "/a");
    kvtest::TlsTestCA other(dir.path() + "/b");
    HttpStub tls(ca.serverCertFile, ca.serverKeyFile);
    tls.answer("/x", 200, "ok");
    tls.start();

    TKvHTTP http;
    http.HTTPSend().Options.caFile = other.caCertFile;
    const QString msg = errorOf([&] { http.HTTPGet(tls.url("/x")); });
    EXPECT_TRUE(msg.startsWith("Erro HTTP: 0")) << msg.toStdString();
    EXPECT_EQ(tls.count(), 0u);

    http.HTTPSend().Options.caFile = ca.caCertFile;
    http.HTTPGet(tls.url("/x"));
    EXPECT_EQ(http.RespHTTP(), QStringList{"ok"});
}

TEST(KvHTTP, DecodesTheAnswerInTheRightCharset)
{
    const std::string utf8 = "a\xc3\xa7\xc3\xa3o";  // ação
    const std::string ansi = "a\xe7\xe3o";
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        bool isUtf8;
        QString expected;
    } cases[] = {
        {"utf-8 header", "text/plain; charset=UTF-8", utf8, false, "ação"},
        {"no charset is ANSI", "text/plain", ansi, false, "ação"},
        {"invalid utf-8 falls back", "text/plain; charset=utf-8", ansi, false, "ação"},
        {"IsUTF8 forces", "text/plain", utf8, true, "ação"},
        {"html quoted meta", "text/html", "<HTML><HEAD><META charset=\"UTF-8\"></HEAD>" + utf8, false,
         "<HTML><HEAD><META charset=\"UTF-8\"></HEAD>ação"},
        {"html unquoted meta is ANSI", "text/html", "<html><head><meta charset=utf-8></head>" + utf8, false,
         QString::fromUtf8("<html><head><meta charset=utf-8></head>aÃ§Ã£o")},
        {"xhtml declaration", "application/xhtml+xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + utf8, false,
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>ação"},
    };
    HttpStub stub;
    int i = 0;
    for (const auto& c : cases)
        stub.answer("/c" + std::to_string(i++), 200, c.body, c.contentType);
    stub.start();
    i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TKvHTTP http;
        http.IsUTF8 = c.isUtf8;
        http.HTTPGet(stub.url(QStringLiteral("/c%1").arg(i++)));
        EXPECT_EQ(http.RespHTTP().join("\n"), c.expected);
    }
}

TEST(KvHTTP, ParseTextReplacesEntitiesInOrder)
{
    HttpStub stub;
    stub.answer("/e", 200, "S&atilde;o Jo&atilde;o &amp;lt; &#39;x&#39; &#45; &Ccedil;\r\nlinha2", "text/plain");
    stub.start();
    TKvHTTP http;
    http.HTTPGet(stub.url("/e"));
    EXPECT_EQ(http.RespHTTP().value(0), "S&atilde;o Jo&atilde;o &amp;lt; &#39;x&#39; &#45; &Ccedil;");
    http.ParseText = true;
    http.HTTPGet(stub.url("/e"));
    // "&amp;" goes first, so "&amp;lt;" ends as "<".
    EXPECT_EQ(http.RespHTTP(), (QStringList{"São João < 'x' - Ç", "linha2"}));
}

TEST(KvHTTP, AjustaParam)
{
    const struct {
        QString in, out;
    } cases[] = {
        {"  a+b/ç  ", "a%2Bb%2F%E7"},
        {"   ", ""},
        {"Rua das Flores", "Rua%20das%20Flores"},
        {"a&b=c?d#e@f:g;h", "a%26b%3Dc%3Fd%23e%40f%3Ag%3Bh"},
        {"x-y_z.~*", "x-y_z.~*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TKvHTTP::AjustaParam(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(TKvHTTP::EncodeURL("/ws/sp/são paulo/av. paulista/xml"), "/ws/sp/s%E3o%20paulo/av.%20paulista/xml");
}

TEST(KvHTTP, ErrorTextShowsTwentyLinesOfTheAnswer)
{
    std::string body;
    for (int i = 1; i <= 50; ++i)
        body += "linha " + std::to_string(i) + "\r\n";
    body += std::string(170, 'x');
    HttpStub stub;
    stub.answer("/falha", 404, body);
    stub.answer("/longa", 500, std::string(170, 'y'));
    stub.start();

    TKvHTTP http;
    const QString url = stub.url("/falha?a=1");
    const QString msg = errorOf([&] { http.HTTPGet(url); });
    const QString head = "Erro HTTP: 404 Not Found\r\nSocket Error: 0 \r\nURL: " + url + "\r\n\r\nResposta HTTP:\r\n";
    ASSERT_TRUE(msg.startsWith(head)) << msg.toStdString();
    const QStringList shown = msg.mid(head.size()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(shown.size(), 20);
    EXPECT_EQ(shown.last(), "linha 20");
    EXPECT_EQ(http.RespHTTP().size(), 51) << "the answer stays readable whole";

    const QString longMsg = errorOf([&] { http.HTTPGet(stub.url("/longa")); });
    const QStringList wrapped = longMsg.mid(longMsg.indexOf("Resposta HTTP:\r\n") + 16).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(wrapped, (QStringList{QString(80, 'y'), QString(80, 'y'), QString(10, 'y')}));
}

TEST(KvHTTP, TimeOutAndRefusedConnectionRaise)
{
    kvsim::SilentPeer silent;
    TKvHTTP http;
    http.TimeOut = 300;
    QElapsedTimer t;
    t.start();
    const QString msg = errorOf([&] { http.HTTPGet(silent.url("/nunca")); });
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_TRUE(msg.startsWith("Erro HTTP: 0 \r\nSocket Error: 28 ")) << msg.toStdString();

    // A port nobody listens on: the connection failure is an HTTP error too.
    int freePort;
    {
        HttpStub probe;
        probe.start();
        freePort = probe.port();
    }
    const QString refused = errorOf([&] { http.HTTPGet(QStringLiteral("http://127.0.0.1:%1/").arg(freePort)); });
    EXPECT_TRUE(refused.startsWith("Erro HTTP: 0 \r\nSocket Error: 7 ")) << refused.toStdString();
}

TEST(KvHTTP, HookMayChangeTheAddressAndHeaderLookup)
{
    HttpStub stub;
    stub.answer("/novo", 200, "novo", "text/plain", {{"X-Valor", "  abc "}});
    stub.start();
    TKvHTTP http;
    http.OnAntesAbrirHTTP = [&](QString& url) { url = stub.url("/novo"); };
    http.HTTPGet("http://127.0.0.1:1/velho");
    EXPECT_EQ(http.URL(), stub.url("/novo"));
    EXPECT_EQ(http.GetHeaderValue("X-Valor:"), "abc");
    EXPECT_EQ(http.GetHeaderValue("X-Nada:"), "");
    EXPECT_TRUE(http.HTTPSend().Headers.value(0).startsWith("HTTP/1.1 200"));
}

TEST(KvHTTP, ProxySettingsFromTheEnvironment)
{
    qputenv("http_proxy", "http://ana:s%40nha@proxy.loja:3128/");
    TKvHTTP http;
    http.LerConfiguracoesProxy();
    qunsetenv("http_proxy");
    EXPECT_EQ(http.ProxyHost(), "proxy.loja");
    EXPECT_EQ(http.ProxyPort(), "3128");
    EXPECT_EQ(http.ProxyUser(), "ana");
    EXPECT_EQ(http.ProxyPass(), "s@nha");
}

TEST(KvHTTP, PostAfterAnAnswerDoesNotResendItsLength)
{
    HttpStub stub;
    stub.answer("/primeira", 200, "resposta com doze+");
    stub.server().Post("/eco", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    stub.start();
    TKvHTTP http;
    http.TimeOut = 5000;
    http.HTTPGet(stub.url("/primeira"));
    // The client still holds the previous answer's headers, as callers expect.
    http.HTTPSend().Document = "abc";
    http.HTTPPost(stub.url("/eco"));
    EXPECT_EQ(http.RespHTTP(), QStringList{"abc"});
}

TEST(KvHTTP, CredentialsStayWithTheirPeerAcrossRedirects)
{
    HttpStub outro;
    outro.answer("/fim", 200, "fora");
    outro.start();
    HttpStub stub;
    stub.answer("/mesmo", 302, "", "text/plain", {{"Location", "/fim"}});
    stub.answer("/fim", 200, "dentro");
    stub.answer("/fora", 302, "", "text/plain", {{"Location", outro.url("/fim").toStdString()}});
    stub.start();

    auto pedir = [&](const QString& caminho) {
        TKvHTTP http;
        http.HTTPSend().Headers << "Authorization: Token token=segredo" << "X-Api-Key: k1" << "Cookie: s=1"
                                << "Proxy-Authorization: Basic eA==" << "X-Kv: 1";
        http.HTTPMethod(QStringLiteral("GET"), stub.url(caminho));
        return http.RespHTTP();
    };
    // Same scheme, host and port: every header goes again.
    EXPECT_EQ(pedir("/mesmo"), QStringList{"dentro"});
    auto reqs = stub.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("Authorization"), "Token token=segredo");
    EXPECT_EQ(reqs[1].header("X-Api-Key"), "k1");

    // Another peer (here another port): credentials and secrets stay behind.
    EXPECT_EQ(pedir("/fora"), QStringList{"fora"});
    const auto fora = outro.requests();
    ASSERT_EQ(fora.size(), 1u);
    for (const char* h : {"Authorization", "X-Api-Key", "Cookie", "Proxy-Authorization"})
        EXPECT_EQ(fora[0].header(h), "") << h;
    EXPECT_EQ(fora[0].header("X-Kv"), "1");
    EXPECT_EQ(fora[0].header("Accept-Charset"), "utf-8;q=*;q=0.7");
}

TEST(KvHTTP, HeaderValuesWithLineBreaksAreRefused)
{
    HttpStub stub;
    stub.answer("/x", 200, "ok");
    stub.start();
    for (const char* h : {"X-Kv: a\r\nX-Plantado: 1", "X-Kv: a\nX-Plantado: 1", "X-Kv: a\rb", "X Kv: a"}) {
        SCOPED_TRACE(h);
        TKvHTTP http;
        http.HTTPSend().Headers << QString::fromLatin1(h);
        const QString msg = errorOf([&] { http.HTTPMethod(QStringLiteral("GET"), stub.url("/x")); });
        EXPECT_TRUE(msg.contains(QStringLiteral("Cabeçalho HTTP inválido"))) << msg.toStdString();
    }
    EXPECT_EQ(stub.count(), 0u);
}

// A peer that sends more than any answer the station reads is cut off with a
// clear error, whether it declares the length first or streams without end;
// nothing of it is kept.
TEST(KvHTTP, AnAnswerPastTheSizeLimitIsCutOffWithAClearError)
{
    HttpStub stub;
    stub.server().Get("/sem-fim", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
            static const std::string bloco(64 * 1024, 'x');
            return sink.write(bloco.data(), bloco.size());
        });
    });
    stub.answer("/declarada", 200, std::string(std::size_t(kv::kMaxHttpBodyBytes) + 1, 'y'));
    stub.answer("/mil", 200, std::string(1000, 'z'));
    stub.start();

    const struct {
        const char* caminho;
        qint64 limite; // 0: the default
        bool cortada;
    } casos[] = {
        {"/sem-fim", 0, true},
        {"/declarada", 0, true},
        {"/mil", 1000, false},
        {"/mil", 999, true},
    };
    for (const auto& c : casos) {
        kv::HttpRequest req;
        req.url = stub.url(QString::fromLatin1(c.caminho));
        kv::HttpOptions o;
        if (c.limite > 0)
            o.maxBodyBytes = c.limite;
        const kv::HttpResponse r = kv::httpPerform(req, o);
        EXPECT_EQ(r.tooLarge, c.cortada) << c.caminho << " " << c.limite;
        EXPECT_EQ(r.ok(), !c.cortada) << c.caminho << " " << c.limite;
        if (c.cortada) {
            EXPECT_TRUE(r.body.isEmpty());
            EXPECT_EQ(r.errorText, kv::httpBodyTooLargeText(o.maxBodyBytes));
        } else {
            EXPECT_EQ(r.body.size(), 1000);
        }
    }
    EXPECT_EQ(kv::httpBodyTooLargeText(kv::kMaxHttpBodyBytes),
              QStringLiteral("A resposta do servidor passou do limite de 16 MB e foi descartada."));

    // The lookups' helper raises it as an HTTP error.
    TKvHTTP http;
    const QString msg = errorOf([&] { http.HTTPGet(stub.url("/sem-fim")); });
    EXPECT_TRUE(msg.contains(QStringLiteral("passou do limite de 16 MB"))) << msg.toStdString();
}
