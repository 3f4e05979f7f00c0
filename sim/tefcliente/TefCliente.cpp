/*
 * Plays the far side of a file exchange: the timer drives poll(), which reads a request, deletes
 * and records it, and picks its behaviour from the script or the default. The status file goes out
 * first; if an answer is owed, the request is parked in pendente_ and responder() works on it.
 * While that slot is active, polls go to responder() and new request files are left alone. Output
 * passes through escreve(), and kv::clock() decides when a late answer is due.
 */
#include "sim/tefcliente/TefCliente.h"
#include "platform/ExclusiveWait.h"

#include "platform/Clock.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kv::sim {

TefCliente::TefCliente(const QString& arqReq, const QString& arqResp, const QString& arqSTS, QObject* parent)
    : QObject(parent), arqReq_(arqReq), arqResp_(arqResp), arqSTS_(arqSTS)
{
    // escreve() gives up silently when it cannot open its file, so the folders are made up front.
    QDir().mkpath(QFileInfo(arqReq).absolutePath());
    QDir().mkpath(QFileInfo(arqResp).absolutePath());
    QDir().mkpath(QFileInfo(arqSTS).absolutePath());
    kv::ExclusiveWait::setExternal(timer_); // a program of its own: the gateway's waits do not hold it
    connect(&timer_, &kv::Timer::timeout, this, [this] { poll(); });
}

QStringList TefCliente::headers() const
{
    QStringList r;
    for (const auto& q : requisicoes)
        r << q.header;
    return r;
}

void TefCliente::start(int pollMs)
{
    timer_.start(pollMs);
}

void TefCliente::stop()
{
    timer_.stop();
}

void TefCliente::escreve(const QString& arquivo, const QStringList& linhas)
{
    // Written under another name and renamed, as the gateway reads the file
    // as soon as it exists.
    const QString tmp = arquivo + QStringLiteral(".part");
    QFile f(tmp);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(kv::fromUnicode(linhas.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"), "CP1252"));
    f.close();
    // QFile::rename does not replace an existing file, so the old one has to go first.
    QFile::remove(arquivo);
    QFile::rename(tmp, arquivo);
}

bool TefCliente::poll()
{
    if (pendente_.ativo) {
        responder();
        return true;
    }
    QFile f(arqReq_);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QString texto = kv::toUnicode(f.readAll(), "CP1252");
    f.close();
    Requisicao r;
    for (QString l : texto.split(QLatin1Char('\n'))) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty())
            continue;
        r.linhas << l;
        if (l.startsWith(QLatin1String("000-000 = ")))
            r.header = l.mid(10);
        else if (l.startsWith(QLatin1String("001-000 = ")))
            r.id = l.mid(10).toInt();
    }
    QFile::remove(arqReq_);
    requisicoes.push_back(r);

    Modo m = modo;
    // Any request uses up an entry, even one that gets no answer: with roteiro {Recusar}, an ATV
    // arriving first takes it and the next request falls back to modo.
    if (!roteiro.empty()) {
        m = roteiro.front();
        roteiro.pop_front();
    }
    if (m == Modo::SemStatus || semStatusPara.contains(r.header))
        return true;
    escreve(arqSTS_, {QStringLiteral("000-000 = ") + r.header, QStringLiteral("001-000 = ") + QString::number(r.id),
                      QStringLiteral("999-999 = 0")});
    const bool esperaResposta = r.header != QLatin1String("ATV") && r.header != QLatin1String("CNF")
                                && r.header != QLatin1String("NCN");
    if (!esperaResposta || m == Modo::Silencio)
        return true;
    // With the clock at 2000 and atrasoMs 500, prontoEm is 2500. The other modes are due at once,
    // so responder() can answer within this same poll.
    pendente_ = {true, r, m, kv::clock().elapsedMs() + (m == Modo::Atrasado ? atrasoMs : 0), 0};
    responder();
    return true;
}

void TefCliente::responder()
{
    Pendente& p = pendente_;
    if (p.modo == Modo::Atrasado && kv::clock().elapsedMs() < p.prontoEm) {
        // Still working: the status file is written again.
        if (!QFile::exists(arqSTS_))
            escreve(arqSTS_, {QStringLiteral("000-000 = ") + p.req.header,
                              QStringLiteral("001-000 = ") + QString::number(p.req.id), QStringLiteral("999-999 = 0")});
        else {
            // The time comes from kv::clock(), so the file's age also follows a fake clock.
            // setFileTime needs the file open.
            QFile f(arqSTS_);
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(kv::clock().now(), QFileDevice::FileModificationTime);
        }
        return;
    }
    // pendente_ stays active here, so the next poll tries again.
    if (QFile::exists(arqResp_))
        return; // the gateway has not taken the last one yet
    // Request 7 first gets an answer with id 8. errados is then 1 and the slot stays active, so
    // the answer with id 7 follows in a later poll, once the wrong one has been taken.
    if (p.modo == Modo::IdErrado && p.errados == 0) {
        ++p.errados;
        escreve(arqResp_, {QStringLiteral("000-000 = ") + p.req.header,
                           QStringLiteral("001-000 = ") + QString::number(p.req.id + 1), QStringLiteral("009-000 = 0"),
                           QStringLiteral("999-999 = 0")});
        return;
    }
    QStringList l;
    l << QStringLiteral("000-000 = ") + p.req.header << QStringLiteral("001-000 = ") + QString::number(p.req.id);
    for (const QString& x : p.req.linhas)
        if (x.startsWith(QLatin1String("002-000")) || x.startsWith(QLatin1String("003-000")))
            l << x;
    if (p.modo == Modo::Recusar) {
        l << QStringLiteral("009-000 = 5") << QStringLiteral("030-000 = Transação negada");
    } else {
        // Counts approvals alone; a decline uses up no number. It is appended as text: nsuBase
        // "1000" and the first approval give 10001.
        ++contador_;
        l << QStringLiteral("009-000 = 0") << QStringLiteral("010-000 = ") + rede
          << QStringLiteral("010-004 = 476173") << QStringLiteral("011-000 = 10")
          << QStringLiteral("012-000 = ") + nsuBase + QString::number(contador_)
          << QStringLiteral("013-000 = AUT") + QString::number(contador_)
          << QStringLiteral("027-000 = FIN") + QString::number(contador_);
        // 028-000 carries the lines of one copy, while the 029 numbers run on across copies: 3
        // lines and 2 copies give 028-000 = 3 and 029-001 to 029-006.
        const int n = int(comprovante.size());
        if (n > 0 && vias > 0) {
            l << QStringLiteral("028-000 = ") + QString::number(n);
            int k = 1;
            for (int v = 0; v < vias; ++v)
                for (const QString& c : comprovante)
                    l << QStringLiteral("029-%1 = \"%2\"").arg(k++, 3, 10, QLatin1Char('0')).arg(c);
        }
        l << QStringLiteral("040-000 = VISA");
    }
    l << QStringLiteral("999-999 = 0");
    // Puts the fields in number order as plain text, which works because the numbers are
    // zero-padded; 999-999 stays last.
    std::sort(l.begin(), l.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    escreve(arqResp_, l);
    p.ativo = false;
}

} // namespace kv::sim
