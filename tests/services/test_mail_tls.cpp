// Mail sender over TLS: STARTTLS and TLS from the first byte against the
// stand-in with a throw-away CA; the server certificate is checked unless
// the host is named as not verified.
#include "services/KvMail.h"
#include "sim/smtp/SmtpSink.h"
#include "support_smtp_mime.h"
#include "support/TestStation.h"
#include "support/TlsTestCA.h"

#include <QEventLoop>
#include <gtest/gtest.h>

using kvsim::SmtpSink;
using kvsim::SmtpSinkOptions;

namespace {

// Fixture for the tests of encrypted sending. Members are built in declaration order, so station
// has to stay above ca, whose directory comes from station.file().
class KvMailTls : public ::testing::Test {
protected:
    kvtest::TestStation station;
    kvtest::TlsTestCA ca{station.file(QStringLiteral("tls"))};

    // Exactly one of the two TLS modes is switched on. The user and password have to stay equal to
    // those set in mail(), otherwise a login fails for a reason unrelated to TLS.
    SmtpSinkOptions tlsOptions(bool implicit) const
    {
        SmtpSinkOptions o;
        o.implicitTls = implicit;
        o.offerStartTls = !implicit;
        o.certFile = ca.serverCertFile;
        o.keyFile = ca.serverKeyFile;
        o.user = "caixa01";
        o.password = "Senha#1";
        // PLAIN carries the password merely base64-encoded, so TLS is the one thing that hides it
        // on the wire.
        o.authMechanisms = {"PLAIN"};
        return o;
    }

    // Builds a client in the mode matching tlsOptions(). SSLCACertFile is left unset, so each test
    // decides for itself whether the test CA is trusted.
    static std::unique_ptr<TKvMail> mail(const SmtpSink& sink, bool implicit)
    {
        auto m = std::make_unique<TKvMail>();
        m->Port = QString::number(sink.port());
        m->SetSSL = implicit;
        m->SetTLS = !implicit;
        m->Username = QStringLiteral("caixa01");
        m->Password = QStringLiteral("Senha#1");
        m->From = QStringLiteral("loja@korvi.test");
        m->TimeOut = 5000;
        m->SetAttempts(1);
        m->Subject = QStringLiteral("Fechamento");
        m->AltBody << QStringLiteral("Relatório");
        m->AddAddress(QStringLiteral("gerente@korvi.test"));
        return m;
    }

    // Turns the outcome into text: empty means that Send returned normally, anything else is the
    // exception's message. Other exception types pass through and fail the test.
    static QString send(TKvMail& m)
    {
        try {
            m.Send(false);
        } catch (const EKvMailException& e) {
            return e.Message();
        }
        return {};
    }
};

} // namespace

TEST_F(KvMailTls, DeliversOverVerifiedTls)
{
    for (bool implicit : {false, true}) {
        SCOPED_TRACE(implicit ? "SSL from the first byte" : "STARTTLS");
        // A new sink for each mode starts with empty message and command lists, so the counts
        // below belong to one send.
        SmtpSink sink(tlsOptions(implicit));
        auto m = mail(sink, implicit);
        m->SSLCACertFile = ca.caCertFile;
        ASSERT_EQ(send(*m), QString());
        ASSERT_EQ(sink.messages().size(), 1);
        EXPECT_TRUE(sink.messages()[0].tls);
        EXPECT_EQ(sink.messages()[0].authUser, "caixa01");
        // Nothing but the greeting and EHLO went over the wire in clear.
        if (!implicit) {
            const QByteArrayList cmds = sink.commands();
            const int tlsAt = cmds.indexOf("STARTTLS");
            // indexOf gives -1 when the command is absent. Zero is refused too, because something
            // such as EHLO has to come before STARTTLS.
            ASSERT_GT(tlsAt, 0);
            for (int i = 0; i < tlsAt; ++i)
                EXPECT_FALSE(cmds[i].startsWith("AUTH")) << cmds[i].constData();
        }
    }
}

TEST_F(KvMailTls, UntrustedCertificateIsRefusedUnlessTheHostIsExempted)
{
    for (bool implicit : {false, true}) {
        SCOPED_TRACE(implicit ? "SSL from the first byte" : "STARTTLS");
        SmtpSink sink(tlsOptions(implicit));
        {
            auto m = mail(sink, implicit);  // the test CA is not trusted
            const QString err = send(*m);
            EXPECT_TRUE(err.startsWith(QLatin1String("SMTP Error: Unable to Login."))) << err.toStdString();
            EXPECT_TRUE(err.contains(QLatin1String("certificate"), Qt::CaseInsensitive)) << err.toStdString();
            EXPECT_TRUE(sink.messages().isEmpty());
            // The refusal has to come before authentication: no AUTH command may have reached the
            // sink, in clear or encrypted.
            for (const QByteArray& c : sink.commands())
                EXPECT_FALSE(c.startsWith("AUTH")) << c.constData();
        }
        {
            auto m = mail(sink, implicit);
            m->SSLNoVerifyHosts << QStringLiteral("smtp.other.test");
            EXPECT_FALSE(send(*m).isEmpty());  // another host's exemption does not apply
        }
        auto m = mail(sink, implicit);
        m->SSLNoVerifyHosts << QStringLiteral("127.0.0.1");
        ASSERT_EQ(send(*m), QString());
        // The sink is shared by all three attempts, so a count of 1 also shows that the second one
        // delivered nothing.
        EXPECT_EQ(sink.messages().size(), 1);
    }
}

TEST_F(KvMailTls, NoCredentialsInClearWhenStartTlsIsMissing)
{
    // The server (or someone between) offers no STARTTLS although TLS is asked for.
    SmtpSinkOptions o = tlsOptions(false);
    // With implicitTls false as well, this sink has no way to reach TLS, while the client below
    // still asks for it.
    o.offerStartTls = false;
    SmtpSink sink(o);
    {
        auto m = mail(sink, false);
        m->SSLCACertFile = ca.caCertFile;
        const QString err = send(*m);
        EXPECT_TRUE(err.startsWith(QLatin1String("SMTP Error: Unable to Login."))) << err.toStdString();
        EXPECT_TRUE(err.contains(QLatin1String("STARTTLS"))) << err.toStdString();
        EXPECT_TRUE(sink.messages().isEmpty());
        for (const QByteArray& c : sink.commands())
            EXPECT_FALSE(c.startsWith("AUTH")) << c.constData();
    }

    // Plain text only when the settings allow it, on the client itself.
    TKvSmtpSend smtp;
    smtp.TargetPort = QString::number(sink.port());
    smtp.AutoTLS = true;
    smtp.UserName = QStringLiteral("caixa01");
    smtp.Password = QStringLiteral("Senha#1");
    smtp.Timeout = 5000;
    // AllowPlainTextAuth has not been touched yet, so this login shows that the default refuses.
    // The socket is then closed before the same object tries again.
    EXPECT_FALSE(smtp.Login());
    smtp.CloseSocket();
    smtp.AllowPlainTextAuth = true;
    EXPECT_TRUE(smtp.Login()) << smtp.ResultString.toStdString();
    // Confirms that the login really went through unencrypted, not through a TLS session that
    // happened to be set up.
    EXPECT_FALSE(smtp.TLSActive);
    smtp.Logout();
}

TEST_F(KvMailTls, ThreadedSendKeepsTheTlsSettings)
{
    SmtpSink sink(tlsOptions(false));
    auto m = mail(sink, false);
    m->SSLCACertFile = ca.caCertFile;
    bool ok = false, done = false;
    QEventLoop loop;
    // The lambda writes to locals by reference. Passing loop as the context object makes a signal
    // from another thread run here, inside the event loop, and ends the connection together with
    // the loop.
    QObject::connect(m.get(), &TKvMail::MailThreadFinished, &loop, [&](bool success, const QString&) {
        ok = success;
        done = true;
        loop.quit();
    });
    m->Send(true);
    // If the signal already arrived during Send, its quit() had no running loop to stop, and
    // exec() would then wait forever.
    if (!done)
        loop.exec();
    EXPECT_TRUE(ok) << m->GetLastSmtpError().toStdString();
    ASSERT_EQ(sink.messages().size(), 1);
    EXPECT_TRUE(sink.messages()[0].tls);
}
