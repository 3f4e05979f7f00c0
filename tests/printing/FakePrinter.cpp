#include "FakePrinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace kvtest {

FakePrinter::FakePrinter()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 8) != 0)
        throw std::runtime_error("FakePrinter: cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    status_ = {{1, 0x16}, {2, 0x12}, {4, 0x12}, {5, 0x12}, {8, 0x12}};
    thread_ = std::thread([this] { run(); });
}

FakePrinter::~FakePrinter()
{
    stop_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
}

void FakePrinter::setStatus(int n, unsigned char value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    status_[n] = value;
}

void FakePrinter::setInfo(int n, const QByteArray& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    info_[n] = text;
}

void FakePrinter::setCapacidades(unsigned char value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    capacidades_ = value;
}

QByteArray FakePrinter::received() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void FakePrinter::clearReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

QByteArray FakePrinter::waitReceived(qsizetype n, int maxMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return received_.size() >= n; });
    return received_;
}

bool FakePrinter::waitClosed(int maxMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(maxMs), [&] { return open_ == 0 && connections_ > 0; });
}

void FakePrinter::run()
{
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++connections_;
            ++open_;
        }
        serve(fd);
        ::close(fd);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --open_;
        }
        cv_.notify_all();
    }
}

void FakePrinter::serve(int fd)
{
    QByteArray ultimos; // tail of the stream, to spot requests split over reads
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
                const char c = buf[i];
                received_ += c;
                ultimos += c;
                if (ultimos.size() > 4)
                    ultimos.remove(0, ultimos.size() - 4);
                if (silent_)
                    continue;
                const qsizetype k = ultimos.size();
                auto fim = [&](std::initializer_list<int> seq) {
                    if (k < qsizetype(seq.size()))
                        return false;
                    qsizetype j = k - qsizetype(seq.size());
                    for (int v : seq)
                        if (uchar(ultimos[j++]) != v)
                            return false;
                    return true;
                };
                if (fim({0x10, 0x04, 0x08, 0x01}))
                    resposta += char(status_[8]);
                else if (k >= 3 && uchar(ultimos[k - 3]) == 0x10 && uchar(ultimos[k - 2]) == 0x04 &&
                         uchar(ultimos[k - 1]) != 0x08)
                    resposta += char(status_[uchar(ultimos[k - 1])]);
                else if (fim({0x1D, 0x49, 0x32}))
                    resposta += char(capacidades_);
                else if (k >= 3 && uchar(ultimos[k - 3]) == 0x1D && uchar(ultimos[k - 2]) == 0x49 &&
                         info_.count(uchar(ultimos[k - 1])))
                    resposta += "_" + info_[uchar(ultimos[k - 1])] + '\0';
            }
        }
        cv_.notify_all();
        if (!resposta.isEmpty())
            ::send(fd, resposta.constData(), size_t(resposta.size()), MSG_NOSIGNAL);
    }
}

} // namespace kvtest
