// Replies of the pump-automation program: any bytes, cut into pieces as the
// network may deliver them, read as a reply line and then taken as a price
// answer and as a totalizer reading.
#include "forecourt/ProtocoloAutomacao.h"
#include "platform/TcpLineClient.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the piece size; the rest is the stream.
    const size_t passo = 1 + data[0] % 64;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    kv::LineReplyReader leitor;
    for (qsizetype i = 0; i < bytes.size() && leitor.state() == kv::LineReplyReader::State::NeedMore; i += qsizetype(passo))
        leitor.feed(bytes.mid(i, qsizetype(passo)));
    leitor.finish();
    if (leitor.state() != kv::LineReplyReader::State::Reply)
        return 0;
    const QString r = leitor.reply();
    if (r.isEmpty() || r != r.trimmed())
        std::abort();
    ProtocoloAutomacao::PrecoAceito(r);
    const double v = ProtocoloAutomacao::LerEncerrante(r, data[0] % 3);
    if (std::isnan(v) || v < 0)
        std::abort();
    return 0;
}
