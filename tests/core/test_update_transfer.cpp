// The download transport of the update: which addresses it accepts, that
// FTP without TLS never carries the account unless allowed, masking, and
// that a download replaces its file only whole.
#include "platform/FileTransfer.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An FTP server that speaks just enough for a login and knows no TLS: it
// refuses AUTH and records every command it got.
class PlainFtpPeer {
public:
    PlainFtpPeer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PlainFtpPeer()
    {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> l(m_);
        return commands_;
    }

private:
    void serve()
    {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0)
            return;
        auto send = [c](const std::string& s) { (void)!::write(c, s.data(), s.size()); };
        send("220 pronto\r\n");
        std::string buf;
        char ch;
        while (::read(c, &ch, 1) == 1) {
            if (ch != '\n') {
                buf += ch;
                continue;
            }
            if (!buf.empty() && buf.back() == '\r')
                buf.pop_back();
            {
                std::lock_guard<std::mutex> l(m_);
                commands_.push_back(buf);
            }
            const std::string verb = buf.substr(0, buf.find(' '));
            buf.clear();
            if (verb == "AUTH")
                send("502 sem TLS\r\n");
            else if (verb == "USER")
                send("331 senha\r\n");
            else if (verb == "PASS")
                send("230 ok\r\n");
            else if (verb == "PWD")
                send("257 \"/\"\r\n");
            else if (verb == "QUIT") {
                send("221 tchau\r\n");
                break;
            } else
                send("200 ok\r\n");
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex m_;
    std::vector<std::string> commands_;
};

// A file server over plain HTTP: "tabela.csv" whole, "cortada.csv" ending
// before the length it announced, "grande.csv" (1 MiB) in pieces.
class ServidorArquivos {
public:
    static inline const std::string kTabela = "nova tabela;1;2\n";
    ServidorArquivos()
    {
        srv_.Get("/tabela.csv", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kTabela, "text/csv");
        });
        srv_.Get("/cortada.csv", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/csv", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("so o comeco", 11);
                return false; // the connection drops
            });
        });
        srv_.Get("/grande.csv", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(size_t(1) << 20, "text/csv", [](size_t offset, size_t length, httplib::DataSink& sink) {
                const std::string bloco(std::min<size_t>(length, 65536), 'x');
                (void)offset;
                return sink.write(bloco.data(), bloco.size());
            });
        });
        port_ = srv_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { srv_.listen_after_bind(); });
        while (!srv_.is_running())
            std::this_thread::yield();
    }
    ~ServidorArquivos()
    {
        srv_.stop();
        thread_.join();
    }
    int port() const { return port_; }

private:
    httplib::Server srv_;
    int port_ = 0;
    std::thread thread_;
};

bool contemComando(const std::vector<std::string>& cmds, const std::string& verbo)
{
    for (const auto& c : cmds)
        if (c.rfind(verbo, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(FileTransfer, AddressPicksAVerifiedTransportAndRefusesTheRest)
{
    struct Case {
        const char* endereco;
        const char* remoto;
        bool semTls;
        const char* url; // nullptr: refused
    } cases[] = {
        {"ftp.korvi.com.br", "atualizacao/KorviPDV.zip", false, "ftp://ftp.korvi.com.br/atualizacao/KorviPDV.zip"},
        {"ftp.korvi.com.br:2121", "atualizacao/KorviPDV.zip", false, "ftp://ftp.korvi.com.br:2121/atualizacao/KorviPDV.zip"},
        {"ftps://ftp.korvi.com.br", "atualizacao/ibpt/TabelaIBPTaxSP.csv", false,
         "ftps://ftp.korvi.com.br/atualizacao/ibpt/TabelaIBPTaxSP.csv"},
        {"HTTPS://Arquivos.Korvi.com.br:8443/pdv/", "atualizacao/KorviPDV.zip", false,
         "https://arquivos.korvi.com.br:8443/pdv/atualizacao/KorviPDV.zip"},
        // Credentials written into the address are not used from there.
        {"ftp://conta:segredo@ftp.korvi.com.br", "a.zip", false, "ftp://ftp.korvi.com.br/a.zip"},
        {"http://arquivos.korvi.com.br", "a.zip", false, nullptr},
        {"http://arquivos.korvi.com.br", "a.zip", true, "http://arquivos.korvi.com.br/a.zip"},
        {"file:///etc", "passwd", true, nullptr},
        {"sftp://ftp.korvi.com.br", "a.zip", true, nullptr},
        {"", "a.zip", false, nullptr},
        {"ftp.korvi.com.br", "atualizacao/../../etc/passwd", false, nullptr},
        {"ftp.korvi.com.br", "", false, nullptr},
        {"ftp.korvi.com.br", "atualizacao\\ibpt\\x.csv", false, "ftp://ftp.korvi.com.br/atualizacao/ibpt/x.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endereco + std::string(" + ") + c.remoto);
        kv::FileTransferSettings s;
        s.address = QString::fromUtf8(c.endereco);
        s.allowPlain = c.semTls;
        const kv::FileTransfer ft(s);
        if (c.url)
            EXPECT_EQ(ft.url(QString::fromUtf8(c.remoto)).toStdString(), c.url);
        else
            EXPECT_THROW(ft.url(QString::fromUtf8(c.remoto)), kv::FileTransferError);
    }
}

TEST(FileTransfer, FtpWithoutTlsNeverSendsTheAccountUnlessAllowed)
{
    {
        PlainFtpPeer peer;
        kv::FileTransferSettings s;
        s.address = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        s.user = QStringLiteral("download");
        s.password = QStringLiteral("segredo-ftp");
        s.connectTimeoutMs = 5000;
        QString erro;
        EXPECT_FALSE(kv::FileTransfer(s).probe(&erro));
        const auto cmds = peer.commands();
        EXPECT_TRUE(contemComando(cmds, "AUTH"));
        EXPECT_FALSE(contemComando(cmds, "USER"));
        EXPECT_FALSE(contemComando(cmds, "PASS"));
        EXPECT_FALSE(erro.contains(QStringLiteral("segredo-ftp")));
    }
    {
        PlainFtpPeer peer;
        kv::FileTransferSettings s;
        s.address = QStringLiteral("127.0.0.1:%1").arg(peer.port());
        s.user = QStringLiteral("download");
        s.password = QStringLiteral("segredo-ftp");
        s.allowPlain = true;
        s.connectTimeoutMs = 5000;
        QString erro;
        EXPECT_TRUE(kv::FileTransfer(s).probe(&erro)) << erro.toStdString();
        const auto cmds = peer.commands();
        // TLS is still tried first.
        ASSERT_FALSE(cmds.empty());
        EXPECT_EQ(cmds.front().rfind("AUTH", 0), 0u);
        EXPECT_TRUE(contemComando(cmds, "PASS"));
    }
}

TEST(FileTransfer, MaskHidesThePasswordPlainAndEncoded)
{
    kv::FileTransferSettings s;
    s.password = QStringLiteral("p@ss w/rd");
    const kv::FileTransfer ft(s);
    EXPECT_EQ(ft.mask(QStringLiteral("falhou p@ss w/rd e p%40ss%20w%2Frd")), QStringLiteral("falhou **** e ****"));
    EXPECT_EQ(kv::FileTransfer({}).mask(QStringLiteral("nada")), QStringLiteral("nada"));
}

TEST(FileTransfer, FailedDownloadLeavesTheFileInPlace)
{
    QTemporaryDir dir;
    const QString destino = dir.filePath(QStringLiteral("tabela.csv"));
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("tabela em uso");
    f.close();
    kv::FileTransferSettings s;
    s.address = QStringLiteral("https://127.0.0.1:1"); // nobody listens there
    s.connectTimeoutMs = 2000;
    const auto r = kv::FileTransfer(s).download(QStringLiteral("t.csv"), destino);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("tabela em uso"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

TEST(FileTransfer, DownloadReplacesTheFileOnlyWholeAndLeavesNoTemporary)
{
    ServidorArquivos servidor;
    const QByteArray nova = QByteArray::fromStdString(ServidorArquivos::kTabela);
    const QByteArray resumo = QCryptographicHash::hash(nova, QCryptographicHash::Sha256).toHex();
    const QByteArray antiga("tabela em uso");
    struct Caso {
        const char* nome;
        const char* remoto;
        QByteArray sha256;
        bool interromper; // the progress handler gives up half-way
        bool antes;       // a file was there before
        bool ok;
    } casos[] = {
        {"whole", "tabela.csv", {}, false, true, true},
        {"whole, new file", "tabela.csv", {}, false, false, true},
        {"digest matches", "tabela.csv", resumo.toUpper(), false, true, true},
        {"digest differs", "tabela.csv", QByteArray(64, 'a'), false, true, false},
        {"cut short", "cortada.csv", {}, false, true, false},
        {"cut short, no file before", "cortada.csv", {}, false, false, false},
        {"not on the server", "sumiu.csv", {}, false, true, false},
        {"cancelled", "grande.csv", {}, true, true, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        QTemporaryDir dir;
        const QString destino = dir.filePath(QStringLiteral("tabela.csv"));
        const QFile::Permissions permissoes = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        if (c.antes) {
            QFile f(destino);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(antiga);
            f.close();
            ASSERT_TRUE(f.setPermissions(permissoes));
        }
        kv::FileTransferSettings s;
        s.address = QStringLiteral("http://127.0.0.1:%1").arg(servidor.port());
        s.allowPlain = true;
        s.connectTimeoutMs = 5000;
        const auto progresso = [&c](qint64 bytes) {
            if (c.interromper && bytes > 0)
                throw std::runtime_error("cancelado");
        };
        const auto r = kv::FileTransfer(s).download(QString::fromUtf8(c.remoto), destino, progresso, c.sha256);
        EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
        EXPECT_EQ(r.error.isEmpty(), c.ok);
        QFile f(destino);
        if (c.ok) {
            EXPECT_EQ(r.sha256, resumo);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), nova);
            if (c.antes) {
                EXPECT_EQ(f.permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner), permissoes);
            }
        } else if (c.antes) {
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), antiga);
        }
        // Nothing but the file itself (or nothing at all) is left in the folder.
        const QStringList arquivos = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(arquivos.join(QLatin1Char(' ')).toStdString(), (c.ok || c.antes) ? "tabela.csv" : "");
    }
}
