#include "support/ScriptedPrinter.h"

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kvtest {

ScriptedPrinter::ScriptedPrinter()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0)
        throw std::runtime_error("ScriptedPrinter: cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedPrinter::~ScriptedPrinter()
{
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

QString ScriptedPrinter::portString() const
{
    return QStringLiteral("TCP:127.0.0.1:%1").arg(port_);
}

void ScriptedPrinter::responder(const QByteArray& pedido, const QByteArray& resposta)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& r : respostas_) {
        if (r.first == pedido) {
            r.second = resposta;
            return;
        }
    }
    respostas_.append({pedido, resposta});
}

QByteArray ScriptedPrinter::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void ScriptedPrinter::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

bool ScriptedPrinter::aguardar(const QByteArray& trecho, int maxMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return received_.contains(trecho); });
}

void ScriptedPrinter::run()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void ScriptedPrinter::serve(int fd)
{
    QByteArray desdeResposta; // bytes since the last answer, so one request answers once
    char buf[4096];
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        QByteArray resposta;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (ssize_t i = 0; i < n; ++i) {
                received_ += buf[i];
                desdeResposta += buf[i];
                // The longest request wins: "1D 05" is not answered as "05".
                const std::pair<QByteArray, QByteArray>* achado = nullptr;
                for (const auto& r : respostas_)
                    if (desdeResposta.endsWith(r.first) && (!achado || r.first.size() > achado->first.size()))
                        achado = &r;
                if (achado) {
                    resposta += achado->second;
                    desdeResposta.clear();
                }
            }
        }
        cv_.notify_all();
        if (!resposta.isEmpty())
            ::send(fd, resposta.constData(), size_t(resposta.size()), MSG_NOSIGNAL);
    }
}

} // namespace kvtest
