// The sale state without a screen: totals, clearing, the checks other
// screens call, the rounding routines and the mirror reload.
#include "VendaFixture.h"
#include "platform/DataSet.h"

#include <QFile>
#include <QFileInfo>

using namespace vendatest;


// Each post recomputes the totals, writes the journal and calls the callbacks. A row with an empty
// cancel mark then shows where the recomputation and the reload differ.
TEST_F(VendaFixture, PostedItemsKeepTheRunningTotalsAndTheMirror)
{
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    QStringList visor;
    std::vector<int> piscar;
    v.OnItemPostado = [&](bool cancelado) { visor << (cancelado ? QStringLiteral("C") : QStringLiteral("L")); };
    v.OnPiscarTotal = [&](int ms) { piscar.push_back(ms); };

    postarItem(v, {10, QStringLiteral("ARROZ"), 2, 5.25, 0.5, 0.2, 3});
    // FQtdItens counts rows and not units: a quantity of 2 on one row gives 1.
    EXPECT_DOUBLE_EQ(v.FQtdItens, 1);
    // 2 x 5.25 is 10.50, less 0.50 discount plus 0.20 surcharge gives 10.20.
    EXPECT_DOUBLE_EQ(v.FSubTotal, 10.2);
    EXPECT_DOUBLE_EQ(v.FDesconto, 0.5);
    EXPECT_DOUBLE_EQ(v.FAcrescimo, 0.2);
    EXPECT_EQ(v.cdsItem->value(0, QStringLiteral("FLAG_AFERICAO")).toString(), QStringLiteral("N"));
    EXPECT_GT(QFileInfo(st.file(TVenda::ArqDiario)).size(), 0);
    EXPECT_EQ(piscar, std::vector<int>{800});

    // Cancelling the item is posting it again as "S".
    v.cdsItem->first();
    v.cdsItem->edit();
    v.cdsItem->setValue(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    v.cdsItem->post();
    EXPECT_EQ(visor, (QStringList{"L", "C"}));
    EXPECT_DOUBLE_EQ(v.FQtdItens, 0);
    EXPECT_DOUBLE_EQ(v.FSubTotal, 0);
    EXPECT_DOUBLE_EQ(v.FDesconto, 0);

    // The recomputation counts only "N" rows; apportioned shares count too.
    postarItem(v, {11, QStringLiteral("FEIJAO"), 1, 7.99});
    // The null last argument leaves the row marked neither "N" nor "S".
    postarItem(v, {12, QStringLiteral("SEM MARCA"), 1, 3, 0, 0, 0, QString()});
    // Record numbers start at 0, so 1 is FEIJAO. On the cancelled ARROZ row at 0 the share below
    // would not count.
    v.cdsItem->setRecNo(1);
    v.cdsItem->edit();
    v.cdsItem->setValue(QStringLiteral("DESCONTO_RAT"), 0.99);
    v.cdsItem->post();
    EXPECT_DOUBLE_EQ(v.FQtdItens, 1);
    // The apportioned 0.99 goes into FDesconto but does not lower the subtotal, which stays at
    // 7.99.
    EXPECT_DOUBLE_EQ(v.FSubTotal, 7.99);
    EXPECT_DOUBLE_EQ(v.FDesconto, 0.99);
    EXPECT_TRUE(v.cdsItem->eof()); // the walk ends after the last row

    // The reload counts every row that is not "S" (the empty one too).
    TVenda outra(st.path());
    // A second TVenda on the same folder acts as a restarted program: it creates its datasets
    // first, then fills them from the files.
    outra.CriarDataSetsVenda();
    EXPECT_TRUE(outra.RecarregarEspelho());
    EXPECT_DOUBLE_EQ(outra.FQtdItens, 2);
    // FEIJAO at 7.99 plus the unmarked row at 3.00; the cancelled ARROZ stays out.
    EXPECT_DOUBLE_EQ(outra.FSubTotal, 10.99);
    EXPECT_DOUBLE_EQ(outra.FDesconto, 0.99);
    EXPECT_EQ(outra.FCupom, 77);
}

TEST_F(VendaFixture, ClearingTheSaleLeavesFiveEmptyMirrorFilesAndResetsTheFields)
{
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    std::vector<int> piscar;
    v.OnPiscarTotal = [&](int ms) { piscar.push_back(ms); };
    v.FCupom = 15;
    postarItem(v, {1, QStringLiteral("A"), 1, 10});
    postarPago(v, QStringLiteral("1"), 10);
    postarForma(v, QStringLiteral("1"), 10);
    postarBandeira(v, QStringLiteral("123"), 10);
    postarCarteira(v, QStringLiteral("PIX1"), 10);
    // The fields get values other than their defaults, so the checks after LimparVenda prove a
    // reset and not just an untouched start.
    v.FIDVendedor = 4;
    v.FNomeVendedor = QStringLiteral("ANA");
    v.FOBS = QStringLiteral("obs");
    v.vplaca = QStringLiteral("ABC1234");
    v.vTroco = 2;
    v.estadoSimuladoEcf = tpsPagamento;
    v.cdsLista->append();
    v.cdsLista->post();

    v.LimparVenda();
    EXPECT_EQ(v.FCupom, 0);
    EXPECT_EQ(v.FIDVendedor, 0);
    EXPECT_TRUE(v.FNomeVendedor.isEmpty() && v.FOBS.isEmpty() && v.vplaca.isEmpty());
    EXPECT_DOUBLE_EQ(v.FSubTotal + v.FTotalPago + v.vTroco + v.FQtdItens + v.FDesconto + v.FAcrescimo, 0);
    EXPECT_EQ(v.estadoSimuladoEcf, tpsLivre);
    EXPECT_TRUE(v.cdsLista->isEmpty());
    EXPECT_EQ(piscar.back(), 0);
    // The journal is emptied and no whole-dataset file is left.
    EXPECT_EQ(QFileInfo(st.file(TVenda::ArqDiario)).size(), 0);
    for (const QString* a : {&TVenda::ArqItens, &TVenda::ArqForma, &TVenda::ArqPagos, &TVenda::ArqBandeiras,
                             &TVenda::ArqCarteiras})
        EXPECT_FALSE(QFileInfo::exists(st.file(*a))) << a->toStdString();
    {
        // Reading the folder with a fresh object shows that nothing of the sale survives on disk,
        // not only in memory. The return value is left unchecked because only the resulting state
        // matters here.
        TVenda lida(st.path());
        lida.CriarDataSetsVenda();
        lida.RecarregarEspelho();
        EXPECT_TRUE(lida.cdsItem->isEmpty() && lida.cdsForma->isEmpty() && lida.cdspagos->isEmpty() &&
                    lida.cdsBandeiras->isEmpty() && lida.cdsCarteiras->isEmpty());
        EXPECT_EQ(lida.FCupom, 0);
        EXPECT_DOUBLE_EQ(lida.FSubTotal, 0);
    }
}

TEST_F(VendaFixture, ReloadBringsBackItemsTendersCardsAndWallets)
{
    {
        // This object is destroyed at the end of the block, so the next one can know the sale only
        // from the files.
        TVenda v(st.path());
        v.CriarDataSetsVenda();
        v.FCupom = 321;
        postarItem(v, {1, QStringLiteral("GASOLINA"), 10.5, 6.299, 0.01}, 321);
        postarItem(v, {2, QStringLiteral("OLEO"), 1, 30}, 321);
        postarPago(v, QStringLiteral("3"), 50);
        postarPago(v, QStringLiteral("5"), 10);
        postarForma(v, QStringLiteral("3"), 50);
        postarBandeira(v, QStringLiteral("000123"), 50);
        postarCarteira(v, QStringLiteral("E2E-1"), 10);
        // While the sale is live, the total paid is the sum of the cdspagos rows, 50 + 10.
        EXPECT_DOUBLE_EQ(v.FTotalPago, 60);
    }
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    int totais = 0;
    v.OnTotais = [&] { ++totais; };
    ASSERT_TRUE(v.RecarregarEspelho());
    // One notification for the whole load, not one for each row.
    EXPECT_EQ(totais, 1);
    EXPECT_EQ(v.FCupom, 321);
    EXPECT_DOUBLE_EQ(v.FQtdItens, 2);
    // 10.5 x 6.299 is 66.1395, less 0.01 is 66.1295, cut to 66.12; with 30 added the subtotal is
    // 96.12. Rounding instead of cutting would give 66.13 for the first item.
    EXPECT_DOUBLE_EQ(v.FSubTotal, TVenda::Trunk(TVenda::Trunk(10.5 * 6.299 - 0.01, 2) + 30, 2));
    EXPECT_DOUBLE_EQ(v.FDesconto, 0.01);
    // After a reload the total comes from the single cdsForma row of 50, although both cdspagos
    // rows come back as well.
    EXPECT_DOUBLE_EQ(v.FTotalPago, 50); // the saved tenders
    EXPECT_EQ(v.cdspagos->recordCount(), 2);
    ASSERT_EQ(v.cdsBandeiras->recordCount(), 1);
    // The NSU is text, so its leading zeros have to survive the round trip.
    EXPECT_EQ(v.cdsBandeiras->value(0, QStringLiteral("NSU")).toString(), QStringLiteral("000123"));
    EXPECT_EQ(v.cdsBandeiras->value(0, QStringLiteral("COMPROVANTE1")).toString().size(), 3000);
    EXPECT_EQ(v.cdsBandeiras->value(0, QStringLiteral("DTHORA_TEF")).toDateTime(),
              QDateTime(QDate(2026, 1, 2), QTime(10, 30, 15)));
    ASSERT_EQ(v.cdsCarteiras->recordCount(), 1);
    EXPECT_EQ(v.cdsCarteiras->value(0, QStringLiteral("ID_VENDA")).toString(), QStringLiteral("E2E-1"));

    // No mirror at all: nothing to continue.
    kvtest::TestStation vazia;
    TVenda nova(vazia.path());
    nova.CriarDataSetsVenda();
    // A missing mirror is an ordinary false, unlike an unreadable one, which throws.
    EXPECT_FALSE(nova.RecarregarEspelho());
    EXPECT_EQ(nova.FCupom, 0);
}

TEST_F(VendaFixture, UnreadableMirrorRaisesAndAFailedWriteBreaksOffAfterThePost)
{
    st.write(TVenda::ArqItens, QByteArray("lixo"));
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    EXPECT_THROW(v.RecarregarEspelho(), kv::DataSetError);

    // The folder does not exist, yet creating the datasets works because it needs no file; the
    // failure comes with the first write.
    TVenda semPasta(st.file(QStringLiteral("nao-existe")));
    semPasta.CriarDataSetsVenda();
    bool piscou = false;
    semPasta.OnPiscarTotal = [&](int) { piscou = true; };
    EXPECT_THROW(postarItem(semPasta, {1, QStringLiteral("A"), 1, 2}), kv::DataSetError);
    EXPECT_EQ(semPasta.cdsItem->recordCount(), 1); // posted in memory; item entry takes it out again
    // This fixes the order inside a post: the row goes into memory, then the mirror is written,
    // then the callback runs. The exception breaks off before the last step.
    EXPECT_FALSE(piscou);
}

TEST_F(VendaFixture, PaidSaleInCacheBlocksAndOneSalespersonPerCoupon)
{
    TVenda v(st.path());
    v.CriarDataSetsVenda();
    // Both checks return true to block, and an empty sale gives neither a reason to.
    EXPECT_FALSE(v.ValidaVendaAberta());
    EXPECT_FALSE(v.ValidaCupomFrentista(true, 5));

    postarItem(v, {1, QStringLiteral("A"), 1, 1.0, 0, 0, 5});
    // What is left is rounded to cents, not cut: 1.00 - 0.995 leaves 0.005, which becomes 0.01,
    // while 0.996 leaves 0.004, which becomes 0.00.
    v.FTotalPago = 0.995; // still 0.01 to pay
    EXPECT_FALSE(v.ValidaVendaAberta());
    v.FTotalPago = 0.996; // rounds to nothing left
    EXPECT_TRUE(v.ValidaVendaAberta());
    // Exactly one message shows that the earlier calls, which returned false, stayed silent.
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].text, QStringLiteral("Existe uma venda finalizada em cache, Favor contactar o suporte"));
    EXPECT_EQ(op.messages[0].title, QStringLiteral("Aviso"));

    // Only cancelled rows: no sale to protect.
    v.cdsItem->first();
    v.cdsItem->edit();
    v.cdsItem->setValue(QStringLiteral("CANCELADO"), QStringLiteral("S"));
    v.cdsItem->post();
    v.FTotalPago = 5;
    EXPECT_FALSE(v.ValidaVendaAberta());

    // Cancelled rows still count for the salesperson rule.
    EXPECT_FALSE(v.ValidaCupomFrentista(true, 5));
    // The only row carries salesperson 5, so 6 conflicts with it. With false as the first argument
    // the same number passes.
    EXPECT_TRUE(v.ValidaCupomFrentista(true, 6));
    EXPECT_FALSE(v.ValidaCupomFrentista(false, 6));
}

TEST(VendaArredondamento, TrunkCutsTheFifteenDigitText)
{
    struct Caso {
        double valor;
        int casas;
        double esperado;
    };
    // 2.675 is cut and not rounded, and negatives are cut toward zero. 0.29 * 100 is stored as
    // slightly under 29 but reads 29 with fifteen digits, where truncating the double itself would
    // give 28.
    const Caso casos[] = {{2.675, 2, 2.67}, {-1.239, 2, -1.23}, {5, 2, 5},          {0.1 + 0.2, 2, 0.3},
                          {1.999, 0, 1},   {10.5, 3, 10.5},    {123456.789, 1, 123456.7}, {1.5e-7, 2, 0},
                          {0.29 * 100, 0, 29}};
    for (const Caso& c : casos)
        EXPECT_DOUBLE_EQ(TVenda::Trunk(c.valor, c.casas), c.esperado) << c.valor << " " << c.casas;
}

TEST(VendaArredondamento, FormatarDecimalCutsWithoutFillingUp)
{
    // Dots are dropped as thousands separators and the comma starts the decimals. A short fraction
    // is left as it is, so "1.234,5" gives "1234,5", but a text without a comma gets one plus
    // zeros, so "12" gives "12,000". With 0 places the comma remains.
    const std::tuple<const char*, int, const char*> casos[] = {
        {"1.234,5", 2, "1234,5"}, {"12", 3, "12,000"}, {"3,14159", 2, "3,14"}, {"0,1", 0, "0,"}, {"1.000.000", 2, "1000000,00"}};
    for (const auto& [texto, casas, esperado] : casos)
        EXPECT_EQ(TVenda::FormatarDecimal(QString::fromLatin1(texto), casas), QString::fromLatin1(esperado)) << texto;
}

TEST_F(VendaFixture, MirrorWrittenWithFewerFieldsLoadsIntoTheFullItemList)
{
    // A mirror left by an earlier version of the program, without most fields.
    kv::DataSet antigo;
    antigo.createDataSet({kv::FieldDef("ITEM", kv::FieldType::Integer), kv::FieldDef("DESCRICAO", kv::FieldType::String, 200),
                          kv::FieldDef("VALOR_LIQ", kv::FieldType::Float), kv::FieldDef("CANCELADO", kv::FieldType::String, 1),
                          kv::FieldDef("CUPOM", kv::FieldType::Integer), kv::FieldDef("SOBRA", kv::FieldType::String)});
    // Item 2 is saved before item 1, so the order check after the reload can tell sorting by ITEM
    // from plain file order.
    antigo.appendRecord({2, QStringLiteral("B"), 4.5, QStringLiteral("N"), 90, QStringLiteral("x")});
    antigo.appendRecord({1, QStringLiteral("A"), 1.25, QStringLiteral("N"), 90, QStringLiteral("y")});
    antigo.saveToFile(st.file(TVenda::ArqItens));

    TVenda v(st.path());
    v.CriarDataSetsVenda();
    const QStringList campos = v.cdsItem->fieldNames();
    int posts = 0;
    // A successful post calls OnPiscarTotal, so counting its calls reveals any post made during
    // the load.
    v.OnPiscarTotal = [&](int) { ++posts; };
    ASSERT_TRUE(v.RecarregarEspelho());
    EXPECT_EQ(posts, 0); // loading posts nothing and writes nothing
    // The list keeps the fields CriarDataSetsVenda gave it, whatever the file holds; a field the
    // file lacks reads as null.
    EXPECT_EQ(v.cdsItem->fieldNames(), campos);
    EXPECT_EQ(v.cdsItem->value(0, QStringLiteral("DESCRICAO")).toString(), QStringLiteral("A")); // in ITEM order
    EXPECT_TRUE(v.cdsItem->value(0, QStringLiteral("VL_TOTAL_PROD")).isNull());
    // 4.50 + 1.25, summed from VALOR_LIQ alone, since the file has no quantity or unit price.
    EXPECT_DOUBLE_EQ(v.FSubTotal, 5.75);
    EXPECT_EQ(v.FCupom, 90);
    // The loaded list must still take a complete new row, as when an interrupted sale goes on.
    postarItem(v, {3, QStringLiteral("C"), 1, 1});
    EXPECT_EQ(v.cdsItem->recordCount(), 3);
}
