/*
 * Sends a text line over a blocking socket and waits for the first non-blank line back.
 * TcpLineClient owns the socket and the time limits, while LineReplyReader knows nothing of the
 * socket and only turns arriving bytes into a State. connectToHost() must succeed before a line is
 * sent or read, and failures surface as TcpLineError. Each reply gets a new reader, so blank
 * counts and partial lines do not carry over between exchanges.
 */
#include "platform/TcpLineClient.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace kv {

// Limits that are too small are raised, to 1 line and 16 bytes, so a zero or negative argument
// still gives a working reader.
LineReplyReader::LineReplyReader(int maxLines, int maxLineBytes)
    : maxLines_(maxLines < 1 ? 1 : maxLines), maxLineBytes_(maxLineBytes < 16 ? 16 : maxLineBytes)
{
}

LineReplyReader::State LineReplyReader::takeLine(const QByteArray& line)
{
    // Trimming also removes the CR that precedes the LF, so a line holding just "\r" counts as
    // blank.
    const QString text = QString::fromLatin1(line).trimmed();
    if (!text.isEmpty()) {
        reply_ = text;
        return state_ = State::Reply;
    }
    // With maxLines_ = 3 the first two blank lines leave NeedMore and the third ends in
    // TooManyBlank.
    if (++blank_ >= maxLines_)
        return state_ = State::TooManyBlank;
    return state_;
}

LineReplyReader::State LineReplyReader::feed(const QByteArray& bytes)
{
    // Once a reply or an error is reached the state is final, and later bytes are ignored.
    if (state_ != State::NeedMore)
        return state_;
    pending_ += bytes;
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = pending_.indexOf('\n', start);
        if (lf < 0)
            break;
        // The LF is left out but a CR is still in the line, and it counts towards maxLineBytes_.
        QByteArray line = pending_.mid(start, lf - start);
        start = lf + 1;
        if (line.size() > maxLineBytes_)
            return state_ = State::LineTooLong;
        if (takeLine(line) != State::NeedMore) {
            pending_.clear();
            return state_;
        }
    }
    // Only the unfinished tail is kept for the next call. Its size is checked too, as a peer that
    // never sends LF would otherwise make it grow without end.
    pending_.remove(0, start);
    if (pending_.size() > maxLineBytes_)
        return state_ = State::LineTooLong;
    return state_;
}

LineReplyReader::State LineReplyReader::finish()
{
    if (state_ != State::NeedMore)
        return state_;
    // "OK" without a line end becomes the reply here. A blank tail counts as one more blank line,
    // so the state may still be NeedMore, which readReply() treats as no answer.
    if (!pending_.isEmpty()) {
        const QByteArray line = pending_;
        pending_.clear();
        takeLine(line);
    }
    return state_;
}

// Defined here, where QTcpSocket is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TcpLineClient::TcpLineClient() = default;
TcpLineClient::~TcpLineClient() = default;

namespace {
QString endereco(const QString& host, quint16 port) { return host + QLatin1Char(':') + QString::number(port); }
int limite(int ms, int padrao) { return ms > 0 ? ms : padrao; }
} // namespace

void TcpLineClient::connectToHost()
{
    disconnect();
    if (host.trimmed().isEmpty())
        throw TcpLineError("Endereço da automação não configurado");
    socket_ = std::make_unique<QTcpSocket>();
    const int ms = limite(connectTimeoutMs, kDefaultConnectMs);
    socket_->connectToHost(host.trimmed(), port);
    if (!socket_->waitForConnected(ms)) {
        // The error and its text must be read before reset() destroys the socket.
        const bool tempo = socket_->error() == QAbstractSocket::SocketTimeoutError;
        const QString erro = tempo ? QStringLiteral("Tempo de conexão esgotado (%1 ms) em %2").arg(ms).arg(endereco(host, port))
                                   : QStringLiteral("Não foi possível conectar em %1: %2")
                                         .arg(endereco(host, port), socket_->errorString());
        socket_.reset();
        throw TcpLineError(erro.toStdString());
    }
}

void TcpLineClient::disconnect()
{
    leftover_.clear();
    if (!socket_)
        return;
    // abort() closes at once and discards unsent bytes, so disconnecting does not wait for the
    // peer.
    socket_->abort();
    socket_.reset();
}

bool TcpLineClient::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void TcpLineClient::sendLine(const QString& line)
{
    if (!isConnected())
        throw TcpLineError("Conexão com a automação não está aberta");
    const QByteArray bytes = line.toLatin1() + "\r\n";
    // One deadline, taken from the read limit, covers the whole write, so a peer that accepts
    // bytes slowly does not restart the clock.
    QDeadlineTimer prazo(limite(readTimeoutMs, kDefaultReadMs));
    if (socket_->write(bytes) != bytes.size())
        throw TcpLineError(QStringLiteral("Falha ao enviar à automação: %1").arg(socket_->errorString()).toStdString());
    while (socket_->bytesToWrite() > 0) {
        // An expired deadline gives 0, raised here to a last 1 ms wait; the value must not turn
        // negative, since Qt takes -1 as no time limit.
        if (!socket_->waitForBytesWritten(int(qMax<qint64>(1, prazo.remainingTime()))))
            throw TcpLineError(QStringLiteral("Falha ao enviar à automação: %1").arg(socket_->errorString()).toStdString());
    }
}

QString TcpLineClient::readReply(int maxLines)
{
    if (!socket_)
        throw TcpLineError("Conexão com a automação não está aberta");
    const int ms = limite(readTimeoutMs, kDefaultReadMs);
    QDeadlineTimer prazo(ms);
    LineReplyReader leitor(maxLines);
    // Bytes after the reply line belong to no request: they are dropped.
    leftover_.clear();
    // Bytes already buffered are read first, because waitForReadyRead() waits for new data and
    // would not report them.
    LineReplyReader::State st = leitor.feed(socket_->readAll());
    while (st == LineReplyReader::State::NeedMore) {
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0) {
            st = leitor.finish();
            if (st == LineReplyReader::State::NeedMore)
                throw TcpLineError("A automação encerrou a conexão sem responder");
            break;
        }
        // Each wait gets what is left of the single limit: with 10000 ms and a blank line after
        // 4000, the next wait lasts at most 6000.
        const qint64 resta = prazo.remainingTime();
        if (resta <= 0 || !socket_->waitForReadyRead(int(resta))) {
            // A failed wait can mean a closed connection as well as silence. On a close, the last
            // bytes are drained and a line without its LF is still accepted before giving up.
            if (socket_->state() != QAbstractSocket::ConnectedState || socket_->error() == QAbstractSocket::RemoteHostClosedError) {
                st = leitor.feed(socket_->readAll());
                if (st == LineReplyReader::State::NeedMore)
                    st = leitor.finish();
                if (st == LineReplyReader::State::NeedMore)
                    throw TcpLineError("A automação encerrou a conexão sem responder");
                break;
            }
            if (prazo.hasExpired())
                throw TcpLineError(QStringLiteral("A automação não respondeu em %1 ms").arg(ms).toStdString());
            // The wait ended early with time left and the connection open, so it is tried again.
            continue;
        }
        st = leitor.feed(socket_->readAll());
    }
    switch (st) {
    case LineReplyReader::State::Reply:
        return leitor.reply();
    case LineReplyReader::State::TooManyBlank:
        throw TcpLineError(QStringLiteral("A automação respondeu %1 linhas vazias").arg(leitor.blankLines()).toStdString());
    case LineReplyReader::State::LineTooLong:
        throw TcpLineError("Resposta da automação longa demais");
    // The loop above does not end in this state; the case keeps the switch complete, and the throw
    // below closes the path.
    case LineReplyReader::State::NeedMore:
        break;
    }
    throw TcpLineError("A automação não respondeu");
}

QString TcpLineClient::request(const QString& line, int maxLines)
{
    sendLine(line);
    return readReply(maxLines);
}

} // namespace kv
