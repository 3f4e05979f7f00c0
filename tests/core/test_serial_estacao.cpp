// Each station's own serial: kept in its folder, registered in the store
// under the station holding it, refused to a second station.
#include "core/ArquivosEstacao.h"
#include "core/SerialEstacao.h"
#include "db/StoreSchema.h"
#include "support/DbTestSupport.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

using kv::db::Engine;
using namespace kv::estacao;

namespace {

// Fixture over one store and a root folder of its own. A station is just a subfolder of pastas, so
// two folders holding one serial play two machines on the same store.
class SerialEstacaoTest : public kvtest::StoreTest {
protected:
    QTemporaryDir pastas;
    // A fixed moment handed to every registration, so no result here hangs on the machine's clock.
    QDateTime agora{QDate(2026, 12, 17), QTime(8, 0)};

    void SetUp() override
    {
        kvtest::StoreTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns only from that call, so it has to be
        // asked for here before db() is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        kv::storedb::applyStoreSchema(db());
    }
    QString estacao(const QString& nome, const QString& serial)
    {
        const QString p = QDir(pastas.path()).filePath(nome);
        QDir().mkpath(p);
        // With an empty serial nothing is written, which leaves a folder without a serial of its
        // own.
        if (!serial.isEmpty())
            kv::config::TArquivoEstacao(kv::config::Arquivo::Params, p)
                .GravarTexto(QStringLiteral("CONFIG"), QStringLiteral("SERIAL"), serial);
        return p;
    }
    // Starts the station in folder p: its serial, registered; the refusal's text otherwise.
    QString iniciar(const QString& p, QString* serial = nullptr)
    {
        // Finding the serial and registering it are separate steps, so the caller gets the serial
        // even when the registration is then refused.
        const QString s = SerialDaEstacao(db(), p);
        if (serial)
            *serial = s;
        // An empty result means the serial was registered. Only ESerialEmUso becomes text; another
        // exception leaves the helper and fails the test.
        try {
            RegistrarSerial(db(), s, IdentidadeEstacao(p), agora);
            return {};
        } catch (const ESerialEmUso& e) {
            return QString::fromUtf8(e.what());
        }
    }
};

TEST_P(SerialEstacaoTest, EachStationStartsUnderItsOwnSerialAndASecondHolderIsRefused)
{
    db().exec(QStringLiteral("insert into CHAVES (SERIAL) values ('LOJA-ANTIGO')"));
    const QString a = estacao(QStringLiteral("caixa1"), QStringLiteral("PDV-A"));
    const QString b = estacao(QStringLiteral("caixa2"), QStringLiteral("PDV-B"));
    const QString copia = estacao(QStringLiteral("caixa3"), QStringLiteral("PDV-A"));

    QString serial;
    EXPECT_EQ(iniciar(a, &serial), QString());
    EXPECT_EQ(serial, QStringLiteral("PDV-A")); // the folder's, not the store's CHAVES
    EXPECT_EQ(iniciar(b), QString());
    EXPECT_EQ(iniciar(a), QString()); // the same station starting again
    const QString recusa = iniciar(copia);
    EXPECT_TRUE(recusa.contains(QStringLiteral("O serial PDV-A já pertence a outra estação"))) << recusa.toStdString();
    EXPECT_TRUE(recusa.contains(IdentidadeEstacao(a))) << recusa.toStdString();

    // Four starts from three folders leave two rows: the refused copy neither added one nor took
    // over PDV-A. Sorting by SERIAL puts PDV-A at index 0 and PDV-B at 1.
    const auto rows = db().rows(QStringLiteral("select SERIAL, ESTACAO, TIPO from ECF order by SERIAL"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].value(1).toString(), IdentidadeEstacao(a));
    EXPECT_EQ(rows[1].value(1).toString(), IdentidadeEstacao(b));
    EXPECT_EQ(rows[0].value(2).toString(), QStringLiteral("NFC-E"));
}

TEST_P(SerialEstacaoTest, AStationWithoutItsOwnSerialTakesTheStoresAndOnlyOneMayHoldIt)
{
    db().exec(QStringLiteral("insert into CHAVES (SERIAL) values ('LOJA-ANTIGO')"));
    // The ECF row of a station from before serials had holders.
    db().exec(QStringLiteral("insert into ECF (SERIAL, TIPO, MARCA) values ('LOJA-ANTIGO', 'NFC-E', 'EPSON')"));
    const QString velha = estacao(QStringLiteral("velha"), {});
    const QString outra = estacao(QStringLiteral("outra"), {});
    QString serial;
    EXPECT_EQ(iniciar(velha, &serial), QString());
    EXPECT_EQ(serial, QStringLiteral("LOJA-ANTIGO"));
    EXPECT_EQ(db().scalar(QStringLiteral("select ESTACAO from ECF where SERIAL = 'LOJA-ANTIGO'")).toString(),
              IdentidadeEstacao(velha));
    // EPSON still being there shows that the old row was claimed in place, not deleted and written
    // anew.
    EXPECT_EQ(db().scalar(QStringLiteral("select MARCA from ECF where SERIAL = 'LOJA-ANTIGO'")).toString(),
              QStringLiteral("EPSON"));
    // velha holds the serial by now, so a second folder falling back on the same CHAVES value is
    // refused.
    EXPECT_FALSE(iniciar(outra).isEmpty());
}

TEST(SerialEstacao, NewSerialsAreDistinctAndFitTheColumn)
{
    QSet<QString> vistos;
    for (int i = 0; i < 200; ++i) {
        // The prefix PDV- and 12 more characters make the 16. One repeated serial would leave the
        // set short of 200.
        const QString s = NovoSerial();
        EXPECT_TRUE(s.startsWith(QStringLiteral("PDV-")));
        EXPECT_EQ(s.size(), 16);
        vistos.insert(s);
    }
    EXPECT_EQ(vistos.size(), 200);
}

INSTANTIATE_TEST_SUITE_P(Engines, SerialEstacaoTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         kvtest::engineName);

} // namespace
