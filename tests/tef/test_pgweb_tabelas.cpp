// The PayGo Web code tables, the currency conversions, the capture record
// layout and the mapping of the library's results into the response.
#include "tef/KvTEFDPayGoWeb.h"
#include "tef/KvTEFPGWebAPITiposEConstantes.h"
#include "tef/KvTEFPayGoRedes.h"

#include "support/FakeClock.h"
#include "support/TestStation.h"

#include <gtest/gtest.h>
#include <cstddef>

using namespace kv::tef;

// Checks the lookup tables and the response mapping of the PayGo Web gateway. The first three
// tests need no fixture: code to name, currency to currency, and the byte offsets of PW_GetData.
// The others run on Mapeamento, where numbered lines go into r.Conteudo and ConteudoToProperty
// turns them into the properties compared. One r serves several cases in a test, so Clear has to
// come before the first line of a case and the conversion after its last. Acquirer data also
// depends on the network table behind TabelaRedesPayGo().
TEST(PGWebTabelas, NamesOfEachFamilyWithTheirFallback)
{
    struct Caso {
        QString obtido, esperado;
    };
    // A code without a name comes back as the prefix of its family plus the number, so callers get
    // a readable text either way. Unknown codes sit close to known ones to catch a range that is
    // too wide: -2548 has a name, -2547 becomes PWRET_-2547. The prefix is not the same through
    // the whole PWRET family, as -2448 gives PWOFF_OFFMAXTABERR.
    const Caso casos[] = {
        {PWINFOToString(65500), QStringLiteral("PWINFO_CONFTRANSIDENT")},
        {PWINFOToString(4), QStringLiteral("PWINFO_4")},
        {PWINFOToString(0), QStringLiteral("PWINFO_RET")},
        {PWINFOToString(32533), QStringLiteral("PWINFO_PPINFO")},
        {PWINFOToString(49040), QStringLiteral("PWINFO_UNIQUEID")},
        {PWRETToString(-2497), QStringLiteral("PWRET_MOREDATA")},
        {PWRETToString(-2476), QStringLiteral("PWRET_-2476")},
        {PWRETToString(-2599), QStringLiteral("PWRET_FROMHOSTPENDTRN")},
        {PWRETToString(-2548), QStringLiteral("PWRET_EXPLOGCONFIGERR")},
        {PWRETToString(-2547), QStringLiteral("PWRET_-2547")},
        {PWRETToString(-2477), QStringLiteral("PWRET_OFFNOTABLEPRODUCT")},
        {PWRETToString(-2448), QStringLiteral("PWOFF_OFFMAXTABERR")},
        {PWRETToString(-2417), QStringLiteral("PWRET_OFFINTERNAL21")},
        {PWRETToString(-2200), QStringLiteral("PWRET_PPS_XXX")},
        {PWRETToString(-2160), QStringLiteral("PWRET_PPS_DUMBCARD")},
        {PWRETToString(-2113), QStringLiteral("PWRET_PPS_CANCEL")},
        {PWRETToString(-2100), QStringLiteral("PWRET_PPS_OK")},
        {PWRETToString(-402), QStringLiteral("PWRET_PPS_CANCEL2")},
        {PWRETToString(-401), QStringLiteral("PWRET_-401")},
        {PWRETToString(0), QStringLiteral("PWRET_OK")},
        {PWRETToString(1), QStringLiteral("PWRET_1")},
        {PWCNFToString(12833), QStringLiteral("PWCNF_CNF_MANU_AUT")},
        {PWCNFToString(1), QStringLiteral("PWCNF_1")},
        {PWCNFToString(602417), QStringLiteral("PWCNF_REV_FISC_AUT")},
        {PWOPERToString(33), QStringLiteral("PWOPER_SALE")},
        {PWOPERToString(254), QStringLiteral("PWOPER_MAINTENANCE")},
        {PWOPERToString(3), QStringLiteral("PWOPER_3")},
        {PWDATToString(20), QStringLiteral("PWDAT_DSPQRCODE")},
        {PWDATToString(4), QStringLiteral("PWDAT_4")},
        {PWVALToString(6), QStringLiteral("PWVAL_DuplaDigitacao")},
        {PWVALToString(7), QStringLiteral("PWVAL_7")},
        {PWTYPToString(7), QStringLiteral("PWTYP_AlfaNumEsp")},
        {PWTYPToString(4), QStringLiteral("PWTYP_4")},
        {PWDPINToString(14), QStringLiteral("PWDPIN_REDIGITE_O_CNPJ")},
        {PWDPINToString(15), QStringLiteral("PWDPIN_15")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(c.obtido, c.esperado);
    // Pins the size of the list, so a code added or dropped is noticed even if no row above uses
    // it.
    EXPECT_EQ(PWINFOCodigos().size(), 159u);
}

TEST(PGWebTabelas, CurrencyConversions)
{
    // Three currencies have a short code; a value without a pair, such as 7, passes through
    // unchanged.
    const std::pair<uint8_t, uint16_t> ida[] = {{0, 986}, {1, 840}, {2, 978}, {7, 7}};
    // The cast matters for the failure text: a uint8_t would be streamed as a character.
    for (auto [moeda, iso] : ida)
        EXPECT_EQ(MoedaToISO4217(moeda), iso) << int(moeda);
    // The way back narrows 16 bits to 8. 32 has no pair but fits, so it survives; 0x1234 does not
    // fit and keeps its low byte, 0x34. Apart from the three known currencies, a code above 255
    // therefore cannot be recovered.
    const std::pair<uint16_t, uint8_t> volta[] = {{986, 0}, {840, 1}, {978, 2}, {32, 32}, {0x1234, 0x34}};
    for (auto [iso, moeda] : volta)
        EXPECT_EQ(ISO4217ToMoeda(iso), moeda) << iso;
}

TEST(PGWebTabelas, CaptureRecordKeepsTheLibraryLayout)
{
    // Offsets in bytes from the start of the record. They depend on the size and order of every
    // member before the one named, so a member inserted, resized or padded differently shifts the
    // later ones: szPrompt must fill 3 to 86 for bNumOpcoesMenu to land on 87. With a shifted
    // layout the program would read the library's data from the wrong place.
    const std::pair<std::size_t, std::size_t> campos[] = {
        {offsetof(PW_GetData, bTipoDeDado), 2},          {offsetof(PW_GetData, szPrompt), 3},
        {offsetof(PW_GetData, bNumOpcoesMenu), 87},      {offsetof(PW_GetData, vszTextoMenu), 88},
        {offsetof(PW_GetData, vszValorMenu), 1728},      {offsetof(PW_GetData, szMascaraDeCaptura), 11968},
        {offsetof(PW_GetData, ulValorMinimo), 12012},    {offsetof(PW_GetData, bOcultarDadosDigitados), 12020},
        {offsetof(PW_GetData, szValorInicial), 12023},   {offsetof(PW_GetData, szMsgDadoMenor), 12317},
        {offsetof(PW_GetData, ulTipoEntradaCartao), 12404}, {offsetof(PW_GetData, szMsgPrevia), 12410},
        {offsetof(PW_GetData, bAlinhaPelaDireita), 12498},
    };
    for (auto [obtido, esperado] : campos)
        EXPECT_EQ(obtido, esperado);
}

// ---- response mapping -----------------------------------------------------------

namespace {

// Holds one response object and the helper that fills it. The station is declared first, so it is
// built before the clock and the response and destroyed after them.
struct Mapeamento : ::testing::Test {
    kvtest::TestStation st;
    kvtest::FakeClock relogio;
    TKvTEFDRespPayGoWeb r;
    // The table is reached through a function and outlives the fixture; resetting its file name
    // keeps a file chosen by an earlier test from changing the acquirer data expected here.
    void SetUp() override { TabelaRedesPayGo().setFileName(QString()); }
    // Runs a whole answer through the mapping: empties r, stores each pair under index 0 and
    // converts once at the end. A second call in the same test starts from a clean response, so a
    // property that is expected to be empty really was not filled by the new lines.
    void linhas(const QList<std::pair<int, QString>>& l)
    {
        r.Clear();
        for (const auto& [codigo, valor] : l)
            r.Conteudo.GravaInformacao(codigo, 0, valor);
        r.ConteudoToProperty();
    }
};

} // namespace

TEST_F(Mapeamento, AmountsNetworkAndCardData)
{
    linhas({{0, QStringLiteral("0")},
            {37, QStringLiteral("1000")},
            {38, QStringLiteral("986")},
            {41, QStringLiteral("2")},
            {49, QStringLiteral("20260102093000")},
            {50, QStringLiteral("4711")},
            {53, QStringLiteral("REDE")},
            {54, QStringLiteral("LOJA01")},
            {67, QStringLiteral("1")},
            {69, QStringLiteral("123456")},
            {75, QStringLiteral("VISA")},
            {193, QStringLiteral("4111111111111111")},
            {200, QStringLiteral("411111******9999")},
            {66, QStringLiteral("\\x0DAPROVADA")}});
    EXPECT_TRUE(r.Sucesso);
    EXPECT_DOUBLE_EQ(r.ValorTotal, 10.00);
    EXPECT_EQ(r.Moeda, 0);
    EXPECT_TRUE(r.Debito);
    EXPECT_FALSE(r.Credito);
    EXPECT_EQ(r.NumeroLoteTransacao, 4711);
    EXPECT_EQ(r.Estabelecimento, QStringLiteral("LOJA01"));
    EXPECT_TRUE(r.Confirmar);
    EXPECT_EQ(r.NSU, QStringLiteral("123456"));
    EXPECT_EQ(r.NFCeSAT.Autorizacao, QStringLiteral("123456"));
    EXPECT_EQ(r.NFCeSAT.CNPJCredenciadora, QStringLiteral("01.425.787/0001-04"));
    EXPECT_EQ(r.NFCeSAT.CodCredenciadora, QStringLiteral("025"));
    EXPECT_EQ(r.NFCeSAT.Bandeira, QStringLiteral("REDE"));
    EXPECT_EQ(r.NFCeSAT.UltimosQuatroDigitos, QStringLiteral("1111"));
    // The carriage return in front of the text is gone, not just decoded.
    EXPECT_EQ(r.TextoEspecialOperador, QStringLiteral("APROVADA"));
    EXPECT_EQ(r.DataHoraTransacaoLocal, QDateTime(QDate(2026, 1, 2), QTime(9, 30)));

    // The standard card name decides the brand; an unknown network leaves
    // the acquirer data alone; a stray blank of the table never reaches it.
    linhas({{53, QStringLiteral("NAOEXISTE")}, {75, QStringLiteral("VISA")}, {196, QStringLiteral("VISA CREDITO")}});
    EXPECT_EQ(r.NFCeSAT.Bandeira, QStringLiteral("VISA CREDITO"));
    // The REDE answer above had filled these two, so they also show that Clear empties the
    // acquirer data.
    EXPECT_TRUE(r.NFCeSAT.CNPJCredenciadora.isEmpty());
    EXPECT_TRUE(r.NFCeSAT.CodCredenciadora.isEmpty());
    EXPECT_FALSE(r.Sucesso) << "no result line is no approval";
    linhas({{53, QStringLiteral("IZPAY")}});
    EXPECT_EQ(r.NFCeSAT.CNPJCredenciadora, QStringLiteral("24.734.420/0001-60"));
    EXPECT_EQ(r.NFCeSAT.CodCredenciadora, QStringLiteral("999"));
}

TEST_F(Mapeamento, ReceiptCopies)
{
    struct Caso {
        const char* nome;
        QList<std::pair<int, QString>> linhas;
        bool reduzida;
        QStringList cliente, loja;
    };
    // The escaped line break separates two receipt lines, so this text becomes a list of two
    // entries.
    const QString full = QStringLiteral("FULL 1\\x0D\\x0AFULL 2");
    const Caso casos[] = {
        {"nothing but the full receipt", {{82, full}}, false, {"FULL 1", "FULL 2"}, {"FULL 1", "FULL 2"}},
        {"customer copy only, no merchant text", {{244, "1"}, {82, full}, {84, "CLI"}}, false, {"CLI"}, {}},
        {"merchant text prints even when only 1 is asked",
         {{244, "1"}, {83, "LOJA"}, {84, "CLI"}},
         false,
         {"CLI"},
         {"LOJA"}},
        {"short customer copy", {{84, "CLI"}, {85, "CURTA"}}, true, {"CURTA"}, {}},
        {"short copy missing: the full one", {{84, "CLI"}, {83, "L"}}, true, {"CLI"}, {"L"}},
        {"establishment only", {{244, "2"}, {82, full}, {84, "CLI"}}, false, {}, {"FULL 1", "FULL 2"}},
    };
    for (const Caso& c : casos) {
        r.Clear();
        // Set between Clear and the conversion, which is why this loop does not go through
        // linhas(): the choice must be in place when the receipt lines are read.
        r.ViaClienteReduzida = c.reduzida;
        for (const auto& [codigo, valor] : c.linhas)
            r.Conteudo.GravaInformacao(codigo, 0, valor);
        r.ConteudoToProperty();
        EXPECT_EQ(r.ImagemComprovante1aVia, c.cliente) << c.nome;
        EXPECT_EQ(r.ImagemComprovante2aVia, c.loja) << c.nome;
        // The longer copy decides the count, so an empty copy does not bring it to zero: CLI alone
        // gives 1.
        EXPECT_EQ(r.QtdLinhasComprovante, std::max(c.cliente.size(), c.loja.size())) << c.nome;
    }
}

TEST_F(Mapeamento, InstalmentsAndOperationKinds)
{
    // 100.00 in three parts gives 33.33 twice, and the last part takes the odd cent, 33.34, so
    // that the sum still matches. Due dates step by 30 days from the transaction date, not by
    // calendar month: 2 January, then 1 February, 3 March and 2 April.
    linhas({{37, QStringLiteral("10000")}, {49, QStringLiteral("20260102100000")}, {60, QStringLiteral("3")},
            {59, QStringLiteral("2")}, {69, QStringLiteral("777")}});
    // Fatal on purpose, since the loop below indexes the list.
    ASSERT_EQ(r.Parcelas.size(), 3u);
    const double valores[] = {33.33, 33.33, 33.34};
    const QDate vencimentos[] = {QDate(2026, 2, 1), QDate(2026, 3, 3), QDate(2026, 4, 2)};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.Parcelas[std::size_t(i)].Valor, valores[i], 1e-9);
        EXPECT_EQ(r.Parcelas[std::size_t(i)].Vencimento.date(), vencimentos[i]);
        EXPECT_EQ(r.Parcelas[std::size_t(i)].NSUParcela, QStringLiteral("777"));
    }
    EXPECT_EQ(r.ParceladoPor, TKvTEFRespParceladoPor::parcADM);
    EXPECT_EQ(r.TipoOperacao, TKvTEFRespTipoOperacao::opParcelado);

    // First instalment and regular amount given.
    linhas({{37, QStringLiteral("10000")}, {60, QStringLiteral("3")}, {61, QStringLiteral("10022026")},
            {79, QStringLiteral("4000")}, {80, QStringLiteral("2500")}});
    ASSERT_EQ(r.Parcelas.size(), 3u);
    EXPECT_NEAR(r.Parcelas[0].Valor, 40.00, 1e-9);
    EXPECT_NEAR(r.Parcelas[1].Valor, 25.00, 1e-9);
    // The last instalment is what remains, 100.00 - 40.00 - 25.00 = 35.00, not the regular 25.00.
    EXPECT_NEAR(r.Parcelas[2].Valor, 35.00, 1e-9);
    EXPECT_EQ(r.Parcelas[0].Vencimento.date(), QDate(2026, 2, 10));

    const std::pair<const char*, bool> predatado[] = {{"8", true}, {"4", false}, {"16", false}};
    for (auto [tipo, mantem] : predatado) {
        linhas({{59, QLatin1String(tipo)}, {61, QStringLiteral("10022026")}});
        EXPECT_EQ(r.DataPreDatado.isValid(), mantem) << tipo;
    }

    // A result other than 0 is no approval, and with no text in the answer a default message is
    // put in place.
    linhas({{0, QStringLiteral("-2491")}});
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.TextoEspecialOperador, QStringLiteral("TRANSACAO FINALIZADA"));
    linhas({{0, QStringLiteral("-2491")}, {116, QStringLiteral("CANCELADA PELO OPERADOR")}, {66, QStringLiteral("X")}});
    EXPECT_EQ(r.TextoEspecialOperador, QStringLiteral("CANCELADA PELO OPERADOR"));
}
