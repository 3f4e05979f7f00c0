#include "support/TlsTestCA.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The helper's certificates must really chain, or every TLS test built on
// them would fail for the wrong reason.
TEST(TlsTestCA, ServerCertificateVerifiesAgainstTheCA)
{
    QTemporaryDir dir;
    kvtest::TlsTestCA ca(dir.path());
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("verify"), QStringLiteral("-CAfile"), ca.caCertFile,
                                        QStringLiteral("-verify_ip"), QStringLiteral("127.0.0.1"), ca.serverCertFile});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString() << p.readAllStandardOutput().toStdString();
}
