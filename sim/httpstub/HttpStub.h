#pragma once
// In-process HTTP(S) stand-in for tests: a cpp-httplib server on 127.0.0.1
// (any free port) in its own thread, which records every request it gets.
// Tests register their answers on server() before start().
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Only the stand-in's .cpp includes the (very heavy) server library; a test
// that registers its own handlers through server() includes <httplib.h>.
namespace httplib {
class Server;
class SSLServer;
struct Request;
struct Response;
} // namespace httplib

namespace kvsim {

// Header names compare without case, as HTTP has them.
struct HeaderNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using Headers = std::multimap<std::string, std::string, HeaderNameLess>;

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query string as sent
    std::string path;
    std::string body;
    Headers headers;
    std::string header(const std::string& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpStub {
public:
    HttpStub();
    HttpStub(const QString& certFile, const QString& keyFile);
    // Mutual TLS: every connection must present a certificate signed by the
    // CA in clientCaFile.
    HttpStub(const QString& certFile, const QString& keyFile, const QString& clientCaFile);
    ~HttpStub();
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    httplib::Server& server() { return *server_; }
    bool valid() const;

    void start();
    void stop();

    int port() const { return port_; }
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("%1://127.0.0.1:%2%3").arg(QString::fromLatin1(scheme_)).arg(port_).arg(path);
    }

    // Answers every method on a path (exact match) with a fixed response.
    void answer(const std::string& path, int status, const std::string& body,
                const std::string& contentType = "text/plain", const Headers& extra = {});

    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    RecordedRequest last() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.empty() ? RecordedRequest{} : requests_.back();
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_.size();
    }
    void clearRequests()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.clear();
    }

    static std::string escapeRegex(const std::string& s);

private:
    std::unique_ptr<httplib::Server> server_;
    const char* scheme_;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

// A peer that takes connections but never answers (time-out tests): the
// kernel completes the handshake from the backlog; nobody ever reads.
class SilentPeer {
public:
    SilentPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~SilentPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    int port() const { return port_; }
    QString url(const QString& path = QString()) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace kvsim
