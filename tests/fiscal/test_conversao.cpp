// Code tables of the fiscal documents: every table both ways, the engine's
// rules (case, blanks, last match, default member) and the asymmetric cases.
#include "fiscal/dfConversao.h"
#include "fiscal/dfConversaoNFe.h"
#include "fiscal/dfExcecoes.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace kv;

namespace {

// One row describes one enum table in a neutral form: the converters are wrapped to speak in int,
// so tables of unrelated enum types fit in one vector and share the same test loops.
struct Tabela {
    const char* nome;
    std::function<int(bool&, const QString&)> ler;
    std::function<QString(int)> escrever;  // empty when the table reads only
    // Codes in ordinal order; nullptr marks a member without a code.
    std::vector<const char*> codigos;
    // The default is an ordinal, not a code. For CRT it is 2, the member that writes "3"; for
    // CSTIcms it is 17, the member with the empty code.
    int padrao;  // ordinal that an unlisted code yields
};

// Stem is pasted into both converter names and also becomes the trace label, so a wrong stem fails
// to compile. The code list contains commas, which the preprocessor would take as argument
// separators; that is why it comes last as __VA_ARGS__, although the field order puts it before
// padrao.
#define KV_TAB(Stem, Tipo, padrao, ...)                                                  \
    Tabela{#Stem, [](bool& ok, const QString& s) { return int(StrTo##Stem(ok, s)); },   \
           [](int m) { return Stem##ToStr(Tipo(m)); }, __VA_ARGS__, int(padrao)}

using F = TdfFormaPagamento;

// The rows tie each code to the enum's declaration order, so inserting or moving an enum member
// shifts the ordinals and breaks the row. An empty string is a real entry, a member whose code is
// empty, whereas nullptr leaves the member out of the round trip.
std::vector<Tabela> tabelas()
{
    // Position and code often differ: in PresencaComprador the code "9" stands at ordinal 6, and
    // Indicador lists "1" before "0". In LayOut the ordinals 7 and 8 are nullptr because their
    // members write the same service name as ordinal 9, which is the one that reading returns.
    return {
        KV_TAB(IndicadorPagamento, TdfIndicadorPagamento, 0, {"0", "1", "2", ""}),
        KV_TAB(TipoImpressao, TdfTipoImpressao, 0, {"0", "1", "2", "3", "4", "5"}),
        KV_TAB(TipoEmissao, TdfTipoEmissao, 0, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}),
        KV_TAB(TipoAmbiente, TdfTipoAmbiente, 0, {"1", "2"}),
        KV_TAB(ProcessoEmissao, TdfProcessoEmissao, 0, {"0", "1", "2", "3"}),
        KV_TAB(TipoNFe, TdfTipoNFe, 0, {"0", "1"}),
        KV_TAB(DestinoOperacao, TdfDestinoOperacao, 0, {"1", "2", "3"}),
        KV_TAB(ConsumidorFinal, TdfConsumidorFinal, 0, {"0", "1"}),
        KV_TAB(PresencaComprador, TdfPresencaComprador, 0, {"0", "1", "2", "3", "4", "5", "9"}),
        KV_TAB(CRT, TdfCRT, 2, {"1", "2", "3"}),
        KV_TAB(indIEDest, TdfindIEDest, 0, {"1", "2", "9"}),
        KV_TAB(ECFModRef, TdfECFModRef, 0, {"", "2B", "2C", "2D"}),
        KV_TAB(OrigemMercadoria, TdfOrigemMercadoria, 0, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ""}),
        KV_TAB(CSOSNIcms, TdfCSOSNIcms, 0,
               {"", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"}),
        KV_TAB(DeterminacaoBaseIcms, TdfDeterminacaoBaseIcms, 0, {"0", "1", "2", "3", ""}),
        KV_TAB(DeterminacaoBaseIcmsST, TdfDeterminacaoBaseIcmsST, 0, {"0", "1", "2", "3", "4", "5", "6"}),
        KV_TAB(MotivoDesoneracaoICMS, TdfMotivoDesoneracaoICMS, 0,
               {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "90"}),
        KV_TAB(Indicador, TIndicador, 0, {"1", "0"}),
        KV_TAB(CstIpi, TdfCstIpi, 0,
               {"00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}),
        KV_TAB(CstPis, TdfCstPis, 0,
               {"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55", "56",
                "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"}),
        KV_TAB(CstCofins, TdfCstCofins, 0,
               {"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55", "56",
                "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"}),
        KV_TAB(IndSomaPISST, TIndSomaPISST, 0, {"", "0", "1"}),
        KV_TAB(IndSomaCOFINSST, TIndSomaCOFINSST, 0, {"", "0", "1"}),
        KV_TAB(ISSQNcSitTrib, TdfISSQNcSitTrib, 0, {"", "N", "R", "S", "I"}),
        KV_TAB(indISS, TdfindISS, 0, {"1", "2", "3", "4", "5", "6", "7"}),
        KV_TAB(indIncentivo, TdfindIncentivo, 0, {"1", "2"}),
        KV_TAB(RegTribISSQN, TdfRegTribISSQN, 6, {"1", "2", "3", "4", "5", "6", "0"}),
        KV_TAB(IndicadorTotal, TdfIndicadorTotal, 1, {"1", "0"}),
        KV_TAB(TipoViaTransp, TdfTipoViaTransp, 0,
               {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}),
        KV_TAB(TipoIntermedio, TdfTipoIntermedio, 0, {"1", "2", "3"}),
        KV_TAB(FormaPagamento, TdfFormaPagamento, 0,
               {"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "90", "98",
                "99"}),
        KV_TAB(tpIntegra, TtpIntegra, 0, {"", "1", "2"}),
        KV_TAB(BandeiraCartao, TdfBandeiraCartao, 0,
               {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
                "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "99"}),
        KV_TAB(IndicadorProcesso, TdfIndicadorProcesso, 0, {"0", "1", "2", "3", "4", "9"}),
        KV_TAB(TipoAutor, TdfTipoAutor, 0, {"1", "2", "3", "5", "6", "9"}),
        KV_TAB(IndOperacao, TdfIndOperacao, 0, {"1", "2", "3"}),
        KV_TAB(CSTIcms, TdfCSTIcms, 17,
               {"00", "10", "20", "30", "40", "41", "45", "50", "51", "60", "70", "80", "81", "90",
                // partition/substitution members read from their own codes (see below)
                nullptr, nullptr, nullptr, "", nullptr, "SN", nullptr, "02", "15", "53", "61",
                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}),
        // NF-e tables
        KV_TAB(FinalidadeNFe, TdfFinalidadeNFe, 0, {"1", "2", "3", "4"}),
        KV_TAB(TipoOperacao, TdfTipoOperacao, 0, {"1", "2", "3", "0"}),
        KV_TAB(CondicaoVeiculo, TdfCondicaoVeiculo, 0, {"1", "2", "3"}),
        KV_TAB(TipoArma, TdfTipoArma, 0, {"0", "1"}),
        KV_TAB(IndEscala, TdfIndEscala, 0, {"S", "N", ""}),
        KV_TAB(ModalidadeFrete, TdfModalidadeFrete, 0, {"0", "1", "2", "3", "4", "9"}),
        KV_TAB(indIntermed, TindIntermed, 0, {"", "0", "1"}),
        KV_TAB(tpAto, TtpAto, 0, {"", "08", "10", "12", "14", "15"}),
        KV_TAB(indImport, TindImport, 0, {"0", "1"}),
        KV_TAB(motRedAdRem, TmotRedAdRem, 0, {"1", "9"}),
        KV_TAB(Autorizacao, TAutorizacao, 0, {"0", "1"}),
        KV_TAB(ModeloDF, TdfModeloDF, 0, {"55", "65"}),
        KV_TAB(LayOut, TLayOut, 0,
               {"NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento", "NfeInutilizacao", "NfeConsultaProtocolo",
                "NfeStatusServico", "NfeConsultaCadastro", nullptr, nullptr, "RecepcaoEvento", "NfeConsultaDest",
                "NfeDownloadNF", "NfeAutorizacao", "NfeRetAutorizacao", "AdministrarCSCNFCe",
                "NFeDistribuicaoDFe", "EventoEPEC"}),
    };
}

} // namespace

// Both directions are checked against the listed code itself. Comparing just write-then-read would
// miss a pair of converters that agree with each other on a wrong code.
TEST(CodeTables, EveryMemberReadsItsCodeAndWritesItBack)
{
    for (const Tabela& t : tabelas()) {
        SCOPED_TRACE(t.nome);
        for (size_t ordinal = 0; ordinal < t.codigos.size(); ++ordinal) {
            const char* codigo = t.codigos[ordinal];
            // A member without a code has to be skipped here: fromLatin1 of nullptr gives a null
            // QString, which compares equal to "", so it would be mistaken for the member with the
            // empty code.
            if (!codigo)
                continue;
            SCOPED_TRACE(codigo);
            // The flag starts as false and is renewed for each code, so success must be reported
            // by this very call.
            bool ok = false;
            EXPECT_EQ(t.ler(ok, QString::fromLatin1(codigo)), int(ordinal));
            EXPECT_TRUE(ok);
            EXPECT_EQ(t.escrever(int(ordinal)), QString::fromLatin1(codigo));
        }
    }
}

// A failed lookup still returns a usable member, the table default, so callers have to look at ok
// to tell a bad code from a good one.
TEST(CodeTables, UnlistedCodeYieldsTheTableDefaultWithOkFalse)
{
    for (const Tabela& t : tabelas()) {
        SCOPED_TRACE(t.nome);
        // The samples must stay absent from every table: a new table that lists "77", for
        // instance, would break this loop. The blanks and the zeros show that codes are compared
        // as text: "001" is not "1".
        for (const char* desconhecido : {"77", "x", " 1", "1 ", "001"}) {
            SCOPED_TRACE(desconhecido);
            // The flag starts as true here, so a converter that leaves it untouched on failure is
            // caught.
            bool ok = true;
            EXPECT_EQ(t.ler(ok, QString::fromLatin1(desconhecido)), t.padrao);
            EXPECT_FALSE(ok);
        }
        // An ordinal outside the table writes the empty code.
        EXPECT_EQ(t.escrever(200), QString());
    }
}

TEST(CodeTables, LookupIgnoresCaseButNotBlanks)
{
    bool ok = false;
    EXPECT_EQ(StrToCSTIcms(ok, "sn"), TdfCSTIcms::cstICMSSN);
    EXPECT_TRUE(ok);
    // The suffixed codes are matched without regard to case as well. They are the way to reach the
    // partition members, since plain "10" reads as another member.
    EXPECT_EQ(StrToCSTIcms(ok, "10PART"), TdfCSTIcms::cstPart10);
    EXPECT_EQ(StrToECFModRef(ok, "2b"), TdfECFModRef::ECFModRef2B);
    EXPECT_EQ(StrToIndEscala(ok, "s"), TdfIndEscala::ieRelevante);
    EXPECT_TRUE(ok);
    // The blank makes " 1" unknown, yet the default teNormal is also what "1" would give. The
    // returned member looks right, and only the flag shows the failure.
    EXPECT_EQ(StrToTipoEmissao(ok, " 1"), TdfTipoEmissao::teNormal);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToTipoEmissao(ok, "9"), TdfTipoEmissao::teOffLine);
}

TEST(CodeTables, AsymmetricAndDefaultEntries)
{
    bool ok = false;
    // CST: the partition and substitution members print their plain code.
    EXPECT_EQ(StrToCSTIcms(ok, "90"), TdfCSTIcms::cst90);
    // Three members write "90", but reading "90" gives cst90. Writing and reading back therefore
    // loses the distinction, and code that needs it must keep the member itself.
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cstICMSOutraUF), "90");
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cstPart90), "90");
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cstPart10), "10");
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cstRep41), "41");
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cstRep60), "60");
    EXPECT_EQ(CSTIcmsToStr(TdfCSTIcms::cst72), "");
    // The member is read from "91" but writes "90", so its reading code does not appear in the
    // output.
    EXPECT_EQ(StrToCSTIcms(ok, "91"), TdfCSTIcms::cstICMSOutraUF);
    EXPECT_EQ(StrToCSTIcms(ok, "90part"), TdfCSTIcms::cstPart90);
    EXPECT_EQ(StrToCSTIcms(ok, "41REP"), TdfCSTIcms::cstRep41);
    EXPECT_EQ(StrToCSTIcms(ok, "60rep"), TdfCSTIcms::cstRep60);
    // The member cst72 exists, but "72" is not a readable code and the member writes an empty one.
    // The lookup ends at the default, with ok false.
    EXPECT_EQ(StrToCSTIcms(ok, "72"), TdfCSTIcms::cstVazio);
    EXPECT_FALSE(ok);
    // The same cstVazio comes back as for "72", but here the empty code is listed, so ok is true.
    EXPECT_EQ(StrToCSTIcms(ok, ""), TdfCSTIcms::cstVazio);
    EXPECT_TRUE(ok);

    // CRT: the empty code reads as the normal regime, which writes "3".
    EXPECT_EQ(StrToCRT(ok, ""), TdfCRT::crtRegimeNormal);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CRTToStr(TdfCRT::crtRegimeNormal), "3");

    // The last match wins: three layouts share the event service name.
    EXPECT_EQ(StrToLayOut(ok, "RecepcaoEvento"), TLayOut::LayNFeEventoAN);
    // Writing has no such ambiguity: LayNFeCCe gives the shared name, but reading that name
    // returns LayNFeEventoAN. This is why such members are left out of the LayOut row above.
    EXPECT_EQ(LayOutToStr(TLayOut::LayNFeCCe), "RecepcaoEvento");
}

// For some tables the empty code is valid and means that nothing was informed. It is returned as
// ordinal 255, outside the declared members, and writes back as an empty string, so the missing
// value survives a round trip.
TEST(CodeTables, NotInformedOrdinal255)
{
    bool ok = false;
    EXPECT_EQ(int(StrToBandeiraCartao(ok, "")), 255);
    EXPECT_TRUE(ok);
    EXPECT_EQ(BandeiraCartaoToStr(TdfBandeiraCartao(255)), "");
    EXPECT_EQ(BandeiraCartaoToDescricao(TdfBandeiraCartao(255)), "");
    // An unlisted code is not the same as a missing one: "28" falls to the first member, bcVisa,
    // with ok false, whereas "" gives 255 with ok true.
    EXPECT_EQ(StrToBandeiraCartao(ok, "28"), TdfBandeiraCartao::bcVisa);
    EXPECT_FALSE(ok);
    EXPECT_EQ(int(StrToDeterminacaoBaseIcmsST(ok, "")), 255);
    EXPECT_EQ(int(StrToMotivoDesoneracaoICMS(ok, "")), 255);
    EXPECT_EQ(MotivoDesoneracaoICMSToStr(TdfMotivoDesoneracaoICMS(255)), "");
}

TEST(CodeTables, ReadOnlyTables)
{
    bool ok = false;
    EXPECT_EQ(StrToSituacaoDFe(ok, "3"), TSituacaoDFe::snCancelado);
    // The default applies here too: "0" is not listed, so the result is snAutorizado, and just the
    // flag says that the situation was not recognised.
    EXPECT_EQ(StrToSituacaoDFe(ok, "0"), TSituacaoDFe::snAutorizado);
    EXPECT_FALSE(ok);
    EXPECT_EQ(StrToModal(ok, "06"), TpcteModal::mdMultimodal);
    // Several CSOSN codes share one XML group, and this function returns the code that names the
    // group: 300 goes under 102 and 203 under 202, while 900 has its own.
    EXPECT_EQ(CSOSNIcmsToStrTagPos(TdfCSOSNIcms::csosn300), "102");
    EXPECT_EQ(CSOSNIcmsToStrTagPos(TdfCSOSNIcms::csosn203), "202");
    EXPECT_EQ(CSOSNIcmsToStrTagPos(TdfCSOSNIcms::csosn900), "900");
}

TEST(Descriptions, PaymentFormsBrandsAndProcesses)
{
    // The free description counts for fpOutro alone. If it is empty the fixed text "Outro" is
    // used, and for a cheque the given text is ignored.
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpOutro, "Pix da loja"), "Pix da loja");
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpOutro, ""), "Outro");
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpCheque, "qualquer"), "Cheque");
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpCartaoCredito, ""), "Cartão de Crédito");
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpPagamentoInstantaneo, ""), "Pagamento Instantâneo (PIX)");
    EXPECT_EQ(FormaPagamentoToDescricao(F::fpRegimeEspecial, ""), "Regime Especial NFF");
    // The cast makes an ordinal past the last payment form; the description is then empty and no
    // error is raised.
    EXPECT_EQ(FormaPagamentoToDescricao(F(40), ""), "");
    EXPECT_EQ(BandeiraCartaoToDescricao(TdfBandeiraCartao::bcDinersClub), "Diners Club");
    EXPECT_EQ(BandeiraCartaoToDescricao(TdfBandeiraCartao::bcTicket), "Ticket");
    EXPECT_EQ(BandeiraCartaoToDescricao(TdfBandeiraCartao::bcOutros), "Outros");
    EXPECT_EQ(IndicadorProcessoToDescricao(TdfIndicadorProcesso::ipJusticaEstadual), "JUSTIÇA ESTADUAL");
    // The 9 is an ordinal, not a code. Code "9" belongs to ordinal 5, so ordinal 9 lies outside
    // the table and has no description.
    EXPECT_EQ(IndicadorProcessoToDescricao(TdfIndicadorProcesso(9)), "");
}

TEST(Descriptions, StateCodes)
{
    // The state is looked up by its numeric code. Numbers without a state, such as 0, 90 and 99,
    // give an empty text, so the caller has to handle that case.
    const std::pair<int, const char*> casos[] = {{35, "SP"}, {12, "AC"}, {53, "DF"}, {17, "TO"}, {43, "RS"},
                                                 {99, ""},   {0, ""},    {90, ""}};
    for (const auto& [codigo, uf] : casos)
        EXPECT_EQ(CodigoUFToUF(codigo), QString::fromLatin1(uf)) << codigo;
}

TEST(EventTypes, CodesNamesAndNFeConverter)
{
    using E = TdfTpEvento;
    EXPECT_EQ(TpEventoToStr(E::teCancelamento), "110111");
    // The unmapped member has a code of its own, "-99999", so it can be told from an ordinal
    // outside the table, which writes an empty string.
    EXPECT_EQ(TpEventoToStr(E::teNaoMapeado), "-99999");
    EXPECT_EQ(TpEventoToStr(E::teCancInsucessoEntregaCTe), "110191");
    EXPECT_EQ(TpEventoToStr(E::teCancSubst), "110112");
    // 74 is the first ordinal past the range that the loop at the end of this test walks through.
    EXPECT_EQ(TpEventoToStr(E(74)), "");
    EXPECT_EQ(TpEventoToNome(E::teCancelamento), "Cancelamento");
    EXPECT_EQ(TpEventoToNome(E::teCancSubst), "CancelamentoPorSubstituicao");
    EXPECT_EQ(TpEventoToNome(E::teautorizadoRedespIntermed), "AutorizadoRedespIntermed");
    // A member may have a code and still no name; an empty name is therefore no sign of an invalid
    // event.
    EXPECT_EQ(TpEventoToNome(E::tePagamentoOperacao), "");
    EXPECT_EQ(TpEventoToNome(E::teInsucessoEntregaCTe), "InsucessoEntregaCTe");

    bool ok = false;
    EXPECT_EQ(StrToTpEventoNFe(ok, "110111"), E::teCancelamento);
    EXPECT_EQ(StrToTpEventoNFe(ok, "110112"), E::teCancSubst);
    // Unlike tables that list an empty code, the event converter treats "" as unknown: the result
    // is teNaoMapeado and ok is false.
    EXPECT_EQ(StrToTpEventoNFe(ok, ""), E::teNaoMapeado);
    EXPECT_FALSE(ok);

    // Every code the NF-e converter reads is the code the member writes.
    for (int m = 0; m < 74; ++m) {
        // The enum covers events of several document kinds, so codes foreign to the NF-e are
        // skipped by way of ok. Codes are compared instead of members, which lets a code come back
        // as a different member that writes the same code.
        const QString codigo = TpEventoToStr(E(m));
        const E lido = StrToTpEventoNFe(ok, codigo);
        if (ok) {
            EXPECT_EQ(TpEventoToStr(lido), codigo);
        }
    }
}

TEST(EventTypes, ConverterRegistryByDocumentKind)
{
    bool ok = false;
    // The event code alone is ambiguous, so the document kind selects the converter, regardless of
    // case. The NF-e converter is found without being registered in this test.
    EXPECT_EQ(StrToTpEventoPorDFe(ok, "110112", "nfe"), TdfTpEvento::teCancSubst);
    EXPECT_TRUE(ok);
    // No converter answers for CTe with this code, so the result is unmapped with ok false. It
    // does not fall back to the NF-e meaning of 110112.
    EXPECT_EQ(StrToTpEventoPorDFe(ok, "110112", "CTe"), TdfTpEvento::teNaoMapeado);
    EXPECT_FALSE(ok);

    // A converter has to follow the contract of the built-in ones: set the flag in both outcomes
    // and return teNaoMapeado when the code is not its own.
    RegistrarConversorTpEvento(
        [](bool& ok2, const QString& s) {
            ok2 = s == "110112";
            return ok2 ? TdfTpEvento::teEncerramento : TdfTpEvento::teNaoMapeado;
        },
        "mdfe");
    // A second converter under the same name is ignored.
    RegistrarConversorTpEvento([](bool& ok2, const QString&) { ok2 = true; return TdfTpEvento::teGTV; }, "MDFe");
    // The result tells the two converters apart: teEncerramento comes from the first, teGTV would
    // come from the second. It also shows 110112 meaning something else than under "nfe", where it
    // is teCancSubst.
    EXPECT_EQ(StrToTpEventoPorDFe(ok, "110112", "MDFE"), TdfTpEvento::teEncerramento);
    EXPECT_TRUE(ok);
}

TEST(Schemas, DistributionFileNames)
{
    // The version after the underscore is dropped and the prefix "sch" is added when absent, so
    // "procNFe_v4.00" is looked up as schprocNFe. A name that already has the prefix does not get
    // it twice.
    EXPECT_EQ(StrToSchemaDFe("procNFe_v4.00"), TSchemaDFe::schprocNFe);
    EXPECT_EQ(StrToSchemaDFe("resNFe"), TSchemaDFe::schresNFe);
    EXPECT_EQ(StrToSchemaDFe("schresEvento_v1.01"), TSchemaDFe::schresEvento);
    // This converter has no ok flag; an unknown name raises an exception. The FAIL after the call
    // is needed because otherwise a call that returned normally would let the test pass.
    try {
        StrToSchemaDFe("nada_v1");
        FAIL() << "no exception";
    } catch (const EKvFiscalErro& e) {
        // The message quotes the name after normalisation: "nada_v1" has lost its version and
        // gained the prefix.
        EXPECT_EQ(e.Mensagem(), "\"schnada\" não é um valor TSchemaDFe válido.");
    }
    EXPECT_EQ(SchemaNFeToStr(TSchemaNFe::schErro), "Erro");
    // The two functions chain: the layout picks the schema member, and the member's name without
    // "sch" gives the base of the schema's file name.
    EXPECT_EQ(SchemaNFeToStr(LayOutToSchema(TLayOut::LayNfeConsulta)), "consSitNFe");
    EXPECT_EQ(LayOutToSchema(TLayOut::LayNFeEventoAN), TSchemaNFe::schenvEvento);
    // Event schemas are named by "e" and the event code, 110111 for a cancellation. A schema that
    // is no event gives an empty text.
    EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schcancNFe), "e110111");
    EXPECT_EQ(SchemaEventoToStr(TSchemaNFe::schNfe), "");
}

TEST(NFeTables, VersionsFreightAndModel)
{
    // A number maps to the newest version that does not exceed it: 3.99 gives ve310 and 4.01 gives
    // ve400. Below the lowest entry it is raised, so 1.10 gives ve200. The flag is true even for
    // these inexact numbers.
    struct {
        double numero;
        TdfVersaoDF versao;
    } versoes[] = {{1.10, TdfVersaoDF::ve200}, {2.00, TdfVersaoDF::ve200}, {3.00, TdfVersaoDF::ve300},
                   {3.10, TdfVersaoDF::ve310}, {3.99, TdfVersaoDF::ve310}, {4.00, TdfVersaoDF::ve400},
                   {4.01, TdfVersaoDF::ve400}};
    for (const auto& c : versoes) {
        bool ok = false;
        EXPECT_EQ(DblToVersaoDF(ok, c.numero), c.versao) << c.numero;
        EXPECT_TRUE(ok);
    }
    EXPECT_DOUBLE_EQ(VersaoDFToDbl(TdfVersaoDF::ve310), 3.10);
    EXPECT_EQ(VersaoDFToStr(TdfVersaoDF::ve400), "4.00");
    EXPECT_DOUBLE_EQ(VersaoQrCodeToDbl(TdfVersaoQrCode::veqr200), 2);
    EXPECT_DOUBLE_EQ(VersaoQrCodeToDbl(TdfVersaoQrCode::veqr000), 0);

    using M = TdfModalidadeFrete;
    // The text depends on the layout version as well as on the member: the same mfContaEmitente
    // prints EMITENTE for 3.10 and REMETENTE for 4.00.
    EXPECT_EQ(ModalidadeFreteToDescricao(M::mfContaEmitente, TdfVersaoDF::ve310), "0 - EMITENTE");
    EXPECT_EQ(ModalidadeFreteToDescricao(M::mfContaEmitente, TdfVersaoDF::ve400), "0 - REMETENTE");
    EXPECT_EQ(ModalidadeFreteToDescricao(M::mfContaDestinatario, TdfVersaoDF::ve400), "1 - DESTINATARIO");
    EXPECT_EQ(ModalidadeFreteToDescricao(M::mfSemFrete, TdfVersaoDF::ve400), "9 - SEM FRETE");
    EXPECT_EQ(ModalidadeFreteToDescricao(M(20), TdfVersaoDF::ve400), "");

    EXPECT_EQ(ModeloDFToPrefixo(TdfModeloDF::moNFCe), "NFCe");
    EXPECT_EQ(ModeloDFToPrefixo(TdfModeloDF::moNFe), "NFe");
    bool ok = true;
    // Model 59 is not in this table, so the lookup returns moNFe, the default. A caller that
    // ignores ok would treat such a document as model 55.
    EXPECT_EQ(StrToModeloDF(ok, "59"), TdfModeloDF::moNFe);
    EXPECT_FALSE(ok);
}
