// A station stopped dead in the middle of a sale, or in the middle of
// writing the mirror, finds the sale as it was when it starts again. The
// stop is a child process (this test program run again with one test
// selected) that kills itself, or is stopped by the kernel's file-size
// limit in the middle of a write.
#include "VendaFixture.h"

#include "platform/DataSet.h"
#include "platform/StationPaths.h"
#include "sale/DiarioVenda.h"
#include "sale/uFormPrincipal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <csignal>
#include <sys/resource.h>

using namespace vendatest;

namespace {

const char kPasta[] = "KV_SALE_CHILD_DIR";
const char kParada[] = "KV_SALE_CHILD_STOP";

// The sale both sides build: three items (one cancelled), tenders, a card
// and a wallet payment.
void vendaAteAParada(TVenda& v)
{
    v.FCupom = 4711;
    postarItem(v, {101, QStringLiteral("CAFÉ 500G"), 2, 18.9, 1.0, 0, 7}, 4711);
    postarItem(v, {102, QStringLiteral("AÇÚCAR 1KG"), 1, 4.79, 0, 0.1, 7}, 4711);
    postarItem(v, {103, QStringLiteral("LEITE"), 3, 5.49, 0, 0, 7}, 4711);
    v.cdsItem->setRecNo(1);
    v.cdsItem->edit();
    v.cdsItem->setValue(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    v.cdsItem->post();
    postarPago(v, QStringLiteral("3"), 30);
    postarForma(v, QStringLiteral("3"), 30);
    postarBandeira(v, QStringLiteral("998877"), 30);
    postarPago(v, QStringLiteral("5"), 8);
    postarCarteira(v, QStringLiteral("E2E-XYZ"), 8);
}

void postarQuarto(TVenda& v) { postarItem(v, {104, QStringLiteral("PÃO"), 1, 0.75, 0, 0, 7}, 4711); }

void mesmasLinhas(const kv::DataSet& a, const kv::DataSet& b)
{
    ASSERT_EQ(a.recordCount(), b.recordCount()) << a.name().toStdString();
    ASSERT_EQ(a.fieldNames(), b.fieldNames());
    for (int r = 0; r < a.recordCount(); ++r)
        for (int c = 0; c < a.fieldCount(); ++c)
            EXPECT_EQ(a.value(r, c), b.value(r, c))
                << a.name().toStdString() << " row " << r << " " << a.field(c)->name().toStdString();
}

void mesmaVenda(const TVenda& a, const TVenda& b)
{
    mesmasLinhas(*a.cdsItem, *b.cdsItem);
    mesmasLinhas(*a.cdsForma, *b.cdsForma);
    mesmasLinhas(*a.cdspagos, *b.cdspagos);
    mesmasLinhas(*a.cdsBandeiras, *b.cdsBandeiras);
    mesmasLinhas(*a.cdsCarteiras, *b.cdsCarteiras);
    EXPECT_EQ(a.FCupom, b.FCupom);
    EXPECT_DOUBLE_EQ(a.FQtdItens, b.FQtdItens);
    EXPECT_DOUBLE_EQ(a.FSubTotal, b.FSubTotal);
    EXPECT_DOUBLE_EQ(a.FDesconto, b.FDesconto);
    EXPECT_DOUBLE_EQ(a.FAcrescimo, b.FAcrescimo);
}

// Runs the child and returns once it is gone; true when it died by a signal.
bool executarFilho(const QString& pasta, const QString& parada)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPasta), pasta);
    env.insert(QString::fromLatin1(kParada), parada);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SaleChild.StopsDead")});
    EXPECT_TRUE(p.waitForStarted(-1));
    EXPECT_TRUE(p.waitForFinished(-1));
    return p.exitStatus() == QProcess::CrashExit;
}

} // namespace

// Child side; does nothing in a normal run.
TEST(SaleChild, StopsDead)
{
    const QString pasta = qEnvironmentVariable(kPasta);
    if (pasta.isEmpty())
        GTEST_SKIP() << "runs only as the child of the crash tests";
    const QString parada = qEnvironmentVariable(kParada);
    TVenda v(pasta);
    v.CriarDataSetsVenda();
    vendaAteAParada(v);
    if (parada == QLatin1String("gravacao")) {
        // The next write may not grow the journal past 16 bytes more than it
        // holds now: the kernel stops the process (SIGXFSZ) in the middle
        // of writing the record of the fourth item.
        rlimit semCore{0, 0};
        setrlimit(RLIMIT_CORE, &semCore);
        const rlim_t limite = rlim_t(QFileInfo(v.Arquivo(TVenda::ArqDiario)).size() + 16);
        rlimit tamanho{limite, limite};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tamanho), 0);
    }
    postarQuarto(v);
    std::raise(SIGKILL);
}

TEST_F(VendaFixture, StationKilledMidSaleFindsTheSaleAsItWasOnTheNextStart)
{
    ASSERT_TRUE(executarFilho(st.path(), QStringLiteral("venda")));

    kvtest::TestStation referencia;
    TVenda esperada(referencia.path());
    esperada.CriarDataSetsVenda();
    vendaAteAParada(esperada);
    postarQuarto(esperada);
    kv::setStationFolder(st.path());

    // The next start: the sale form reloads the mirror when it is created.
    TFormVenda f(TServicosFormVenda{});
    mesmaVenda(*f.Venda, esperada);
    EXPECT_EQ(f.Venda->cdsBandeiras->recordCount(), 1);
    EXPECT_EQ(f.Venda->cdsCarteiras->recordCount(), 1);
    EXPECT_DOUBLE_EQ(f.Venda->FTotalPago, 30);
    EXPECT_EQ(f.LabelTotal->text(), QStringLiteral("R$ 54,02"));
    EXPECT_EQ(f.LabelQtdItens->text(), QStringLiteral("3,00"));
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_FALSE(f.ValidaVendaAberta()); // still something to pay: the sale goes on
}

TEST_F(VendaFixture, StationKilledWhileWritingTheMirrorKeepsTheLastWholeState)
{
    ASSERT_TRUE(executarFilho(st.path(), QStringLiteral("gravacao")));
    // The journal ends in a record cut short.
    QFile diario(st.file(TVenda::ArqDiario));
    ASSERT_TRUE(diario.open(QIODevice::ReadOnly));
    qint64 inteiros = 0;
    TDiarioVenda::Registros(diario.readAll(), &inteiros);
    EXPECT_EQ(diario.size() - inteiros, 16);
    diario.close();

    kvtest::TestStation referencia;
    TVenda esperada(referencia.path());
    esperada.CriarDataSetsVenda();
    vendaAteAParada(esperada);
    kv::setStationFolder(st.path());

    TFormVenda f(TServicosFormVenda{});
    mesmaVenda(*f.Venda, esperada);
    EXPECT_EQ(f.Venda->cdsItem->recordCount(), 3);
    EXPECT_TRUE(op.messages.empty()) << op.lastText().toStdString();

    // The sale goes on: the cut record was dropped, so the next one is read.
    postarQuarto(*f.Venda);
    TVenda depois(st.path());
    depois.CriarDataSetsVenda();
    depois.RecarregarEspelho();
    EXPECT_EQ(depois.cdsItem->recordCount(), 4);
}

// A stop at any byte of the last record's write: the restart finds the sale
// as it was before that change, and the change once the record is whole.
TEST_F(VendaFixture, AJournalCutAtAnyByteOfItsLastRecordLosesOnlyThatChange)
{
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    vendaAteAParada(v);
    const QString arquivo = v.Arquivo(TVenda::ArqDiario);
    const qint64 antes = QFileInfo(arquivo).size();
    postarQuarto(v);
    QFile f(arquivo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray inteiro = f.readAll();
    ASSERT_GT(inteiro.size(), antes + 8);

    kvtest::TestStation referencia;
    TVenda semAUltima(referencia.path());
    semAUltima.CriarDataSetsVenda();
    vendaAteAParada(semAUltima);

    for (qint64 corte = antes; corte <= inteiro.size(); ++corte) {
        SCOPED_TRACE(corte);
        kvtest::TestStation parada;
        parada.write(TVenda::ArqDiario, inteiro.left(corte));
        TVenda lida(parada.path());
        lida.CriarDataSetsVenda();
        ASSERT_TRUE(lida.RecarregarEspelho());
        mesmaVenda(lida, corte == inteiro.size() ? v : semAUltima);
        if (HasFailure())
            return;
        // The cut tail is gone, so what is written next is read back.
        if (corte == antes + 1 || corte == inteiro.size() - 1) {
            postarQuarto(lida);
            TVenda depois(parada.path());
            depois.CriarDataSetsVenda();
            depois.RecarregarEspelho();
            mesmaVenda(depois, v);
        }
    }
}
