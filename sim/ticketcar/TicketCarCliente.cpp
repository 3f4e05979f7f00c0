/*
 * Handles a waiting request completely within one poll: it is read, recorded in requisicoes,
 * answered as modo says and deleted. Nothing is carried to the next poll except contador_, which
 * numbers the generated answers. A decline or a missing answer is told through the status file
 * alone; the other answering modes write both files.
 */
#include "sim/ticketcar/TicketCarCliente.h"
#include "platform/ExclusiveWait.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>

namespace kv::sim {

TicketCarCliente::TicketCarCliente(const QString& pasta, QObject* parent)
    : QObject(parent), req_(QDir(pasta).filePath(QStringLiteral("TX/INTTCS.001"))),
      resp_(QDir(pasta).filePath(QStringLiteral("RX/INTTCS.001"))),
      sts_(QDir(pasta).filePath(QStringLiteral("RX/INTTCS.RET")))
{
    QDir().mkpath(QDir(pasta).filePath(QStringLiteral("TX")));
    QDir().mkpath(QDir(pasta).filePath(QStringLiteral("RX")));
    kv::ExclusiveWait::setExternal(timer_); // a program of its own: the gateway's waits do not hold it
    connect(&timer_, &kv::Timer::timeout, this, [this] { poll(); });
}

void TicketCarCliente::start(int pollMs) { timer_.start(pollMs); }

void TicketCarCliente::escreve(const QString& arquivo, const QStringList& linhas)
{
    const QString tmp = arquivo + QStringLiteral(".part");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(kv::fromUnicode(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), "CP1252"));
    f.close();
    // The rename needs the target name to be free.
    QFile::remove(arquivo);
    QFile::rename(tmp, arquivo);
}

bool TicketCarCliente::poll()
{
    QFile f(req_);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    QStringList linhas;
    for (QString l : kv::toUnicode(f.readAll(), "CP1252").split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (!l.isEmpty())
            linhas << l;
    }
    f.close();
    // The gateway deletes the request itself once it has the status.
    requisicoes.push_back(linhas);
    const bool adm = linhas.contains(QStringLiteral("500-000 = ADM"));

    switch (modo) {
    // The request is used up and recorded, yet the result is false, so a caller polling until
    // something is answered keeps waiting.
    case Modo::Silencio:
        QFile::remove(req_);
        return false;
    case Modo::Recusar:
        escreve(sts_, {QStringLiteral("517-000 = 5"), QStringLiteral("517-001 = ") + textoRecusa});
        QFile::remove(req_);
        return true;
    case Modo::SemResposta:
        escreve(sts_, {QStringLiteral("517-000 = 0")});
        QFile::remove(req_);
        return true;
    default: break;
    }
    ++contador_;
    QStringList r;
    r << QStringLiteral("100-000 = 01") << QStringLiteral("101-000 = CREDITO FROTA")
      << QStringLiteral("105-000 = ") + kv::clock().now().toString(QStringLiteral("yyyyMMddHHmmss"))
      << QStringLiteral("131-000 = TICKET CAR");
    // An ADM request gets neither authorisation, sequence number nor card line, whereas
    // SemAutorizacao drops just the 133-000 line.
    if (modo != Modo::SemAutorizacao && !adm)
        r << QStringLiteral("133-000 = AUT%1").arg(contador_);
    // Joined as text, not added: nsuBase "77" and a counter of 1 give 771.
    if (!adm)
        r << QStringLiteral("134-000 = ") + nsuBase + QString::number(contador_)
          << QStringLiteral("516-000 = 6062821234567890");
    r << QStringLiteral("514-000 = ") + QString::number(comprovante.size());
    // Numbered from 001, so three receipt lines become 515-001 to 515-003, matching the count in
    // 514-000.
    for (int k = 0; k < comprovante.size(); ++k)
        r << QStringLiteral("515-%1 = [%2]").arg(k + 1, 3, 10, QLatin1Char('0')).arg(comprovante[k]);
    // The status is written last because it is the signal: whoever reacts to it must already find
    // the complete answer file.
    escreve(resp_, r);
    escreve(sts_, {QStringLiteral("517-000 = 0")});
    QFile::remove(req_);
    return true;
}

} // namespace kv::sim
