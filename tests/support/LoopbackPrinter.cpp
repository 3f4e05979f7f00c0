/*
 * Plays a network printer for tests on a loopback TCP port. The constructor binds, learns the port
 * and starts a thread, where run accepts one peer at a time and serve reads it until it closes or
 * the server stops. Received bytes and the open count are shared under one mutex, and the
 * condition variable wakes tests waiting on either.
 */
#include "support/LoopbackPrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kvtest {

LoopbackPrinter::LoopbackPrinter(Answer answer) : answer_(std::move(answer))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one; getsockname below reads which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("test printer: cannot listen on loopback");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

LoopbackPrinter::~LoopbackPrinter()
{
    // The flag goes up before the join, and both loops look at it at least every 50 ms when idle.
    // The listening socket is closed only after the thread has ended, since run still polls it.
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

QByteArray LoopbackPrinter::received() const
{
    std::lock_guard<std::mutex> l(mutex_);
    return received_;
}

void LoopbackPrinter::clearReceived()
{
    std::lock_guard<std::mutex> l(mutex_);
    received_.clear();
}

QByteArray LoopbackPrinter::waitReceived(const std::function<bool(const QByteArray&)>& pronto, int maxMs) const
{
    std::unique_lock<std::mutex> l(mutex_);
    // The predicate runs with the mutex held, so it must not call received() or lock(). On timeout
    // the bytes so far are returned all the same.
    cv_.wait_for(l, std::chrono::milliseconds(maxMs), [&] { return pronto(received_); });
    return received_;
}

bool LoopbackPrinter::waitClosed(int maxMs) const
{
    std::unique_lock<std::mutex> l(mutex_);
    // The open count is also zero before the first peer arrives, hence the second condition.
    return cv_.wait_for(l, std::chrono::milliseconds(maxMs), [&] { return open_ == 0 && connections_ > 0; });
}

void LoopbackPrinter::run()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> l(mutex_);
            ++connections_;
            ++open_;
        }
        serve(fd);
        ::close(fd);
        {
            std::lock_guard<std::mutex> l(mutex_);
            --open_;
        }
        cv_.notify_all();
    }
}

void LoopbackPrinter::serve(int fd)
{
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
            // Answers are gathered under the lock but sent after it is released, so a slow peer
            // does not hold up the waiting tests.
            std::lock_guard<std::mutex> l(mutex_);
            const int conexao = connections_;
            for (ssize_t i = 0; i < n; ++i) {
                received_ += buf[i];
                resposta += answer_(conexao, buf[i]);
            }
        }
        cv_.notify_all();
        // Without MSG_NOSIGNAL, a peer that had already gone would raise SIGPIPE and end the test
        // process.
        if (!resposta.isEmpty())
            ::send(fd, resposta.constData(), size_t(resposta.size()), MSG_NOSIGNAL);
    }
}

} // namespace kvtest
