// Defaults, ownership and copies of the document model.
#include "fiscal/dfNFe.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(DocumentModel, NewDocumentDefaults)
{
    TNFe nfe;
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 2.0);
    // The attribute text has two decimals, so 2.0 appears as 2.00 and 3.1 as 3.10.
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"2.00\"");
    EXPECT_EQ(nfe.Emit.EnderEmit.xPais, "BRASIL");
    EXPECT_EQ(nfe.Emit.EnderEmit.cPais, 1058);
    EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
    // Unlike the emitter and recipient addresses, the pickup place starts without a country code,
    // so code filling it has to set one.
    EXPECT_EQ(nfe.Retirada.cPais, 0);
    EXPECT_EQ(nfe.Emit.CRT, TdfCRT::crtRegimeNormal);
    EXPECT_EQ(nfe.pag.vTroco, 0);
    EXPECT_EQ(nfe.procNFe.cStat, 0);
    EXPECT_TRUE(nfe.procNFe.nProt.isEmpty());
    // An unset date is invalid instead of today's date, which lets callers detect it.
    EXPECT_FALSE(nfe.Ide.dEmi.isValid());

    nfe.infNFe.setVersao(3.1);
    EXPECT_DOUBLE_EQ(nfe.infNFe.Versao(), 3.1);
    EXPECT_EQ(nfe.infNFe.VersaoStr(), "versao=\"3.10\"");
}

TEST(DocumentModel, NewItemAndPaymentDefaults)
{
    TNFe nfe;
    TDetCollectionItem& item = nfe.Det.New();
    EXPECT_EQ(item.Prod.indEscala, TdfIndEscala::ieNenhum);
    EXPECT_EQ(item.Prod.nItem, 0);
    // Counts can't be negative, so a zero sum shows that each of these lists is empty.
    EXPECT_EQ(item.Prod.NVE.Count() + item.Prod.DI.Count() + item.Prod.detExport.Count() +
                  item.Prod.rastro.Count() + item.Prod.med.Count() + item.Prod.arma.Count() +
                  item.Prod.comb.origComb.Count(),
              0);
    EXPECT_EQ(item.Imposto.ICMS.indDeduzDeson, TIndicador::tiNao);
    EXPECT_EQ(item.Imposto.ICMS.CST, TdfCSTIcms::cst00);
    EXPECT_EQ(item.Imposto.ICMS.CSOSN, TdfCSOSNIcms::csosnVazio);
    EXPECT_EQ(item.Imposto.IPI.CST, TdfCstIpi::ipi00);
    EXPECT_EQ(item.Imposto.vTotTrib, 0);

    TpagCollectionItem& pg = nfe.pag.New();
    // The cast compares the number behind the enumeration value.
    EXPECT_EQ(int(pg.tBand), 255);
    EXPECT_EQ(pg.indPag, TdfIndicadorPagamento::ipNenhum);
}

TEST(DocumentModel, CollectionsIndexAndOwnership)
{
    TNFe nfe;
    // The reference is held across 100 additions. Storage that moved its elements while growing
    // would leave it dangling, and code keeping the result of New() depends on this.
    TDetCollectionItem& primeiro = nfe.Det.New();
    primeiro.Prod.cProd = "A";
    for (int i = 0; i < 100; ++i)
        nfe.Det.Add().Prod.nItem = i + 2;
    // Items keep their address while others are added.
    EXPECT_EQ(&nfe.Det.GetItem(0), &primeiro);
    EXPECT_THROW(nfe.Det.GetItem(nfe.Det.Count()), std::out_of_range);
    EXPECT_THROW(nfe.Det.GetItem(-1), std::out_of_range);

    TDetCollectionItem outro;
    outro.Prod.cProd = "B";
    // SetItem copies the content into the list, so outro stays an independent object.
    nfe.Det.SetItem(0, outro);
    EXPECT_EQ(nfe.Det[0].Prod.cProd, "B");

    int soma = 0;
    for (const auto& item : nfe.Det)
        soma += item.Prod.nItem;
    // The loop numbers its items 2 to 101, and the replaced first item still has 0, so the sum is
    // 103 * 100 / 2 = 5150.
    EXPECT_EQ(soma, (2 + 101) * 100 / 2);
}

TEST(DocumentModel, AssignCopiesDeeply)
{
    TNFe a;
    a.Ide.nNF = 77;
    a.Det.New().Prod.rastro.New().nLote = "L1";
    a.pag.New().vPag = 10;
    a.pag.vTroco = 2.5;

    TNFe b;
    // The target starts with two items of its own, so a count of 1 afterwards shows that Assign
    // replaces the list instead of appending to it.
    b.Det.New();
    b.Det.New();
    b.Assign(a);
    EXPECT_EQ(b.Ide.nNF, 77);
    EXPECT_DOUBLE_EQ(b.infNFe.Versao(), 2.0);
    ASSERT_EQ(b.Det.Count(), 1);
    EXPECT_EQ(b.Det[0].Prod.rastro[0].nLote, "L1");
    EXPECT_DOUBLE_EQ(b.pag.vTroco, 2.5);

    // Changing the source after the copy proves that even the nested batch list is not shared.
    a.Det[0].Prod.rastro[0].nLote = "L2";
    EXPECT_EQ(b.Det[0].Prod.rastro[0].nLote, "L1");
}

TEST(DocumentModel, FuelTypeDescription)
{
    // A single digit is padded before the lookup, so 3 and 03 agree. Codes without a description,
    // such as 19, X or an empty text, come back unchanged.
    const std::pair<const char*, const char*> casos[] = {
        {"3", "03 - DIESEL"}, {"03", "03 - DIESEL"}, {"18", "18 - GASOLINA/ELETRICO"},
        {"19", "19"},         {"X", "X"},            {"", ""}};
    TveicProd v;
    for (const auto& [codigo, texto] : casos) {
        v.tpComb = codigo;
        EXPECT_EQ(v.CombDescricao(), texto) << codigo;
    }
}
