/*
 * Runs an httplib server, plain or TLS, on a free loopback port and keeps a copy of each request
 * it has routed. Answers are registered first, start() then binds the port and hands the listening
 * loop to a thread of its own, and stop() ends that loop and joins the thread. The recorded list
 * is filled on the server's side and read from the test's, so a mutex guards it.
 */
#include "sim/httpstub/HttpStub.h"

#include <httplib.h>

#include <strings.h>

namespace kvsim {

bool HeaderNameLess::operator()(const std::string& a, const std::string& b) const
{
    // Names differing only in case compare as equivalent, so a lookup of "content-type" finds
    // "Content-Type".
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

HttpStub::HttpStub() : server_(std::make_unique<httplib::Server>()), scheme_("http") {}

HttpStub::HttpStub(const QString& certFile, const QString& keyFile)
    : server_(
        std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData())),
      scheme_("https")
{}

HttpStub::HttpStub(const QString& certFile, const QString& keyFile, const QString& clientCaFile)
    : server_(std::make_unique<httplib::SSLServer>(
        certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData(), clientCaFile.toLocal8Bit().constData())),
      scheme_("https")
{}

HttpStub::~HttpStub()
{
    stop();
}

bool HttpStub::valid() const
{
    return server_->is_valid();
}

void HttpStub::start()
{
    // After routing: the body has been read by then.
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(
            {req.method, req.target, req.path, req.body, Headers(req.headers.begin(), req.headers.end())});
    });
    // Binding before the thread starts makes the port number known to the caller once start()
    // returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works on a running server; the socket already listens.
    while (!server_->is_running())
        std::this_thread::yield();
}

void HttpStub::stop()
{
    // Makes a second call harmless, as when the destructor follows an explicit stop().
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void HttpStub::answer(const std::string& path, int status, const std::string& body, const std::string& contentType,
                      const Headers& extra)
{
    // Captured by value, because the handler outlives this call's arguments.
    auto h = [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        for (const auto& [k, v] : extra)
            res.set_header(k, v);
        res.set_content(body, contentType.c_str());
    };
    // The server reads patterns as regular expressions; "/a.b" is registered as "/a\.b".
    const std::string pattern = escapeRegex(path);
    server_->Get(pattern, h);
    server_->Post(pattern, h);
    server_->Put(pattern, h);
}

std::string HttpStub::escapeRegex(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace kvsim
