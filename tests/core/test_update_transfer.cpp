// The download transport of the update: which addresses it accepts, that
// FTP without TLS never carries the account unless allowed, masking.
#include "platform/FileTransfer.h"

#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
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
