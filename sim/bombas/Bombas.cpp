/*
 * Serves the line protocol over loopback TCP and records fuelings in the store. start() runs a
 * listener thread, which starts one servir() thread per connection; these cut the stream into
 * lines, log them, and answer through responder() or as the current mode dictates. The threads
 * share the mode, the canned replies and the prices taken under mx_, while parar_ is polled to end
 * them. The price a line leaves in precos_ comes back through precoBico(), which a caller can pass
 * to AbastecerQualquer() so that the next fueling uses it.
 */
#include "sim/bombas/Bombas.h"

#include "platform/BrNumbers.h"
#include "platform/Database.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <cmath>
#include <future>

namespace kvsim {

Bombas::Bombas() = default;

// Destroying a std::thread that is still joinable ends the program, so both the listener and the
// connection threads are joined first.
Bombas::~Bombas() { stop(); }

namespace {

// Hands each accepted connection's descriptor to the stand-in, which serves
// it on a thread of its own.
class ServidorBombas : public QTcpServer {
public:
    explicit ServidorBombas(std::function<void(qintptr)> nova) : nova_(std::move(nova)) {}

protected:
    // Runs inside waitForNewConnection() on the listener thread. Only the raw descriptor is passed
    // on, so the socket object is created by the thread that uses it.
    void incomingConnection(qintptr descritor) override { nova_(descritor); }

private:
    std::function<void(qintptr)> nova_;
};

} // namespace

int Bombas::start(quint16 port)
{
    // A second start() first ends the earlier listener. parar_ is cleared after that, since stop()
    // leaves it true and the new loops would end at once.
    stop();
    parar_ = false;
    std::promise<int> pronto;
    auto futuro = pronto.get_future();
    thread_ = std::thread([this, port, &pronto] {
        // Like the automation box, every station gets its own connection at
        // once: one station waiting on a reply holds up no other.
        ServidorBombas srv([this](qintptr descritor) {
            std::lock_guard<std::mutex> g(mxConexoes_);
            conexoes_.emplace_back([this, descritor] { servir(descritor); });
        });
        if (!srv.listen(QHostAddress::LocalHost, port)) {
            pronto.set_value(-1);
            return;
        }
        // With port 0 the system picks the port, so the real number is known only after listen().
        // start() blocks on the future until this value, or -1, arrives.
        pronto.set_value(srv.serverPort());
        // No event loop runs here; the short wait accepts connections and bounds how long a stop
        // goes unnoticed to about 20 ms.
        while (!parar_)
            srv.waitForNewConnection(20);
    });
    port_ = futuro.get();
    if (port_ < 0 && thread_.joinable())
        thread_.join();
    return port_;
}

void Bombas::servir(qintptr descritor)
{
    QTcpSocket sock;
    if (!sock.setSocketDescriptor(descritor))
        return;
    QTcpSocket* s = &sock;
    QByteArray buf;
    bool aberto = true;
    while (aberto && !parar_) {
        // A timeout and a dropped connection both return false, so the state tells them apart:
        // still connected means look at parar_ and wait again.
        if (s->bytesAvailable() == 0 && !s->waitForReadyRead(20)) {
            if (s->state() != QAbstractSocket::ConnectedState)
                break;
            continue;
        }
        buf += s->readAll();
        qsizetype lf;
        // TCP may split or join lines. A read of "CONEXAO\r\n|P|0" yields one line now, trimmed of
        // its CR, and "|P|0" stays in buf until the rest arrives.
        while (aberto && (lf = buf.indexOf('\n')) >= 0) {
            const QString linha = QString::fromLatin1(buf.left(lf)).trimmed();
            buf.remove(0, lf + 1);
            Modo modo;
            int atraso;
            QString lixo;
            {
                // The settings are copied so that mx_ is free during socket writes and waits.
                // responder() takes the same non-recursive mutex, so calling it with the lock held
                // would deadlock.
                std::lock_guard<std::mutex> g(mx_);
                linhas_ << linha;
                modo = modo_;
                atraso = atrasoMs_;
                lixo = lixo_;
            }
            switch (modo) {
            case Modo::Silencio:
                break;
            case Modo::Fechar:
                s->disconnectFromHost();
                aberto = false;
                break;
            case Modo::Lixo:
                s->write(lixo.toLatin1() + "\r\n");
                break;
            case Modo::Vazias:
                s->write(QByteArray("\r\n").repeated(12));
                break;
            case Modo::Atrasado: {
                const QByteArray r = responder(linha).toLatin1() + "\r\n";
                // A delay of 0 gives -1, a deadline that never expires; such a reply waits for
                // liberar(), a mode change, a stop or a lost connection. The delay is the one
                // copied when the line arrived, so a later setModo() does not alter it.
                QDeadlineTimer prazo(atraso > 0 ? atraso : -1);
                for (;;) {
                    {
                        std::lock_guard<std::mutex> g(mx_);
                        // Leaves the waiting loop, not the switch, so the held reply is still
                        // written below if the station is connected.
                        if (liberar_ || modo_ != Modo::Atrasado)
                            break;
                    }
                    if (parar_ || (atraso > 0 && prazo.hasExpired()))
                        break;
                    // The station may give up and drop the line meanwhile.
                    if (!s->waitForReadyRead(10) && s->state() != QAbstractSocket::ConnectedState)
                        break;
                }
                if (s->state() == QAbstractSocket::ConnectedState)
                    s->write(r);
                break;
            }
            case Modo::Normal:
                s->write(responder(linha).toLatin1() + "\r\n");
                break;
            }
            // Without an event loop, written bytes may stay in Qt's buffer until a wait call
            // pushes them out.
            if (aberto && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0)
                s->waitForBytesWritten(1000);
        }
    }
    s->abort();
}

void Bombas::stop()
{
    parar_ = true;
    if (thread_.joinable())
        thread_.join();
    // The listener is the only one that adds to conexoes_, and it has been joined by now, so the
    // swap takes every connection thread. Joining the local vector keeps mxConexoes_ free
    // meanwhile.
    std::vector<std::thread> conexoes;
    {
        std::lock_guard<std::mutex> g(mxConexoes_);
        conexoes.swap(conexoes_);
    }
    for (std::thread& t : conexoes)
        if (t.joinable())
            t.join();
    port_ = -1;
}

void Bombas::setModo(Modo m, int atrasoMs)
{
    std::lock_guard<std::mutex> g(mx_);
    modo_ = m;
    atrasoMs_ = atrasoMs;
    // A release lasts until the next setModo(): after liberar(), further lines in Atrasado mode
    // are answered without delay too. Setting the mode again rearms the hold.
    liberar_ = false;
}

void Bombas::liberar()
{
    std::lock_guard<std::mutex> g(mx_);
    liberar_ = true;
}

void Bombas::setRespostaPreco(const QString& nrBico, const QString& resposta)
{
    std::lock_guard<std::mutex> g(mx_);
    respostaPreco_[nrBico] = resposta;
}

void Bombas::setEncerrante(const QString& nrBicoConcentrador, const QString& resposta)
{
    std::lock_guard<std::mutex> g(mx_);
    encerrantes_[nrBicoConcentrador] = resposta;
}

void Bombas::setTextoLixo(const QString& t)
{
    std::lock_guard<std::mutex> g(mx_);
    lixo_ = t;
}

QStringList Bombas::linhas() const
{
    std::lock_guard<std::mutex> g(mx_);
    return linhas_;
}

QMap<QString, QString> Bombas::precos() const
{
    std::lock_guard<std::mutex> g(mx_);
    return precos_;
}

double Bombas::precoBico(const QString& nrBico) const
{
    QString texto;
    {
        std::lock_guard<std::mutex> g(mx_);
        // Looks under the plain nozzle key, so prices taken by level, such as "1/03", do not count
        // here.
        texto = precos_.value(nrBico);
    }
    bool ok = false;
    const double v = kv::strToFloatBr(texto, &ok);
    return ok && v > 0 ? v : 0;
}

QString Bombas::responder(const QString& linha)
{
    if (linha == QLatin1String("CONEXAO"))
        return QStringLiteral("OK");
    const QStringList f = linha.split(QLatin1Char('|'));
    // "|X|a|b|c|" splits into "", X, a, b, c, "".
    if (f.size() < 4 || !f.front().isEmpty() || !f.back().isEmpty())
        return QStringLiteral("COMANDO INVALIDO");
    std::lock_guard<std::mutex> g(mx_);
    const QString cmd = f.at(1);
    // "|E|07|L|" splits into five fields and returns the reply set for "07", or "0" when none was
    // set.
    if (cmd == QLatin1String("E") && f.size() == 5 && f.at(3) == QLatin1String("L"))
        return encerrantes_.value(f.at(2), QStringLiteral("0"));
    const bool nivel = cmd == QLatin1String("1") || cmd == QLatin1String("2");
    if ((cmd == QLatin1String("P") || nivel) && f.size() == 6) {
        const QString bico = f.at(2);
        const QString resposta = respostaPreco_.value(bico, QStringLiteral("NONE"));
        // Only an accepting reply stores the price; any other text is returned and the earlier
        // price stays. "|P|03|5,89|0|" stores "5,89" under "03", and "|1|03|5,89|0|" stores it
        // under "1/03".
        if (resposta.trimmed().compare(QLatin1String("NONE"), Qt::CaseInsensitive) == 0)
            precos_[nivel ? cmd + QLatin1Char('/') + bico : bico] = f.at(3);
        return resposta;
    }
    return QStringLiteral("COMANDO INVALIDO");
}

qint64 GravadorAbastecimentos::Abastecer(const QString& nrBico, double litros, double preco, const QDateTime& quando,
                                         const QString& cartao)
{
    const double anterior = loja_.scalar(QStringLiteral("select max(ENCERRANTE) from BICOSABASTHIST where NRBICO = :b"),
                                         {{"b", nrBico}})
                                .toDouble();
    // Rounds to cents: 10.5 litres at 5.899 make 61.9395, stored as 61.94.
    const double total = std::round(litros * preco * 100.0) / 100.0;
    kv::db::Params p{{"NRBICO", nrBico},
                     {"DATA", QDateTime(quando.date(), QTime(0, 0))},
                     {"HORA", quando},
                     {"TOTAL_LITROS", litros},
                     {"TOTAL_LITROS_AJUSTADO", litros},
                     {"PRECO_UNITARIO", preco},
                     {"PRECO_UNITARIO_A", preco},
                     {"TOTAL_PAGAR", total},
                     {"TOTAL_LIQUIDO", total},
                     {"ENCERRANTE_ANTERIOR", anterior},
                     {"ENCERRANTE", anterior + litros},
                     {"CARTAO", cartao},
                     {"CUPOM_SN", 0},
                     {"INTEGRIDADE", 0},
                     {"CHECKSUM", 1},
                     {"RESULTADO", 1},
                     {"ST_FULL", QStringLiteral("ABASTECIMENTO CONCLUIDO")}};
    QStringList cols = p.keys();
    // Column names and placeholders come from the same key list, so a field added to p reaches
    // both tables without touching the SQL.
    const auto inserir = [&](const QString& tabela, const kv::db::Params& v) {
        QStringList c = v.keys(), m;
        for (const QString& k : c)
            m << QLatin1Char(':') + k;
        loja_.execute(QStringLiteral("insert into %1 (%2) values (%3)").arg(tabela, c.join(QLatin1Char(',')), m.join(QLatin1Char(','))), v);
    };
    kv::db::Transaction tr(loja_);
    inserir(QStringLiteral("BICOSABAST"), p);
    // The identity is read right after the first insert and added to p, so the history row carries
    // the same ID. The commit comes only after both rows are written.
    const qint64 id = loja_.lastIdentity(QStringLiteral("BICOSABAST"), QStringLiteral("ID"));
    p.insert(QStringLiteral("ID"), id);
    inserir(QStringLiteral("BICOSABASTHIST"), p);
    tr.commit();
    return id;
}

qint64 GravadorAbastecimentos::AbastecerQualquer(int n, const QDateTime& quando,
                                                 const std::function<double(const QString&)>& precoTomado)
{
    const auto bicos = loja_.rows(QStringLiteral("select b.NRBICO, p.VALOR_VENDA from BICOS b join PRODUTOS p on p.ID = b.CODIGO "
                                                 "order by b.NRBICO"));
    if (bicos.empty())
        return 0;
    const QSqlRecord& b = bicos.at(std::size_t(n) % bicos.size());
    const QString nrBico = b.value(0).toString();
    // Repeatable amounts from 5 to just under 45 litres: n = 45 gives 5 + 315 % 40 + 0.045 =
    // 40.045.
    const double litros = 5.0 + double((n * 7) % 40) + double(n % 1000) / 1000.0;
    // The pump sells at the price it last took over the channel.
    const double tomado = precoTomado ? precoTomado(nrBico) : 0;
    return Abastecer(nrBico, litros, tomado > 0 ? tomado : b.value(1).toDouble(), quando);
}

} // namespace kvsim
