/*
 * Answers status and identification requests byte by byte: the loopback server calls responderByte
 * for what arrives, and the bytes returned are the reply. The setters take the server's lock
 * because that callback reads the same members.
 */
#include "FakePrinter.h"

#include <initializer_list>

namespace kvtest {

FakePrinter::FakePrinter()
    : status_{{1, 0x16}, {2, 0x12}, {4, 0x12}, {5, 0x12}, {8, 0x12}},
      server_([this](int conexao, char c) { return responderByte(conexao, c); })
{
}

void FakePrinter::setStatus(int n, unsigned char value)
{
    const auto l = server_.lock();
    status_[n] = value;
}

void FakePrinter::setInfo(int n, const QByteArray& text)
{
    const auto l = server_.lock();
    info_[n] = text;
}

void FakePrinter::setCapacidades(unsigned char value)
{
    const auto l = server_.lock();
    capacidades_ = value;
}

QByteArray FakePrinter::waitReceived(qsizetype n, int maxMs) const
{
    return server_.waitReceived([n](const QByteArray& r) { return r.size() >= n; }, maxMs);
}

QByteArray FakePrinter::responderByte(int conexao, char c)
{
    // A new connection starts with an empty tail, so halves of requests from two connections never
    // join.
    if (conexao != conexao_) {
        conexao_ = conexao;
        ultimos_.clear();
    }
    ultimos_ += c;
    // Four bytes hold the longest request recognised below.
    if (ultimos_.size() > 4)
        ultimos_.remove(0, ultimos_.size() - 4);
    if (silent_)
        return {};
    const qsizetype k = ultimos_.size();
    auto fim = [&](std::initializer_list<int> seq) {
        if (k < qsizetype(seq.size()))
            return false;
        qsizetype j = k - qsizetype(seq.size());
        for (int v : seq)
            if (uchar(ultimos_[j++]) != v)
                return false;
        return true;
    };
    // This request has a fourth byte, which is why the three-byte rule below leaves out 0x08.
    if (fim({0x10, 0x04, 0x08, 0x01}))
        return QByteArray(1, char(status_[8]));
    if (k >= 3 && uchar(ultimos_[k - 3]) == 0x10 && uchar(ultimos_[k - 2]) == 0x04 && uchar(ultimos_[k - 1]) != 0x08)
        return QByteArray(1, char(status_[uchar(ultimos_[k - 1])]));
    if (fim({0x1D, 0x49, 0x32}))
        return QByteArray(1, char(capacidades_));
    // Without a text set for that number, the request stays unanswered.
    if (k >= 3 && uchar(ultimos_[k - 3]) == 0x1D && uchar(ultimos_[k - 2]) == 0x49 && info_.count(uchar(ultimos_[k - 1])))
        return "_" + info_[uchar(ultimos_[k - 1])] + '\0';
    return {};
}

} // namespace kvtest
