/*
 * Declares the shared vocabulary for fields of fiscal documents: scoped enumerations held in one
 * byte, and the converters that carry them to and from text. Reading goes from text through a
 * StrTo function, which reports success in ok and hands back a member; writing goes from a member
 * through a ToStr function. Behind the code tables stand two untyped functions that work on plain
 * int ordinals, so one engine serves enumerations of different types. Event codes also have a
 * route by document kind: a converter is registered under a document name first and looked up by
 * that name afterwards.
 */
#pragma once
// Coded fields of the fiscal documents and the tables that turn them into the
// code texts of the XML and back.
//
// Every table follows one engine: a code lookup ignores letter case but not
// blanks, scans every entry (the last match wins) and yields the first
// entry's member with ok=false when nothing matches; a member without an entry
// prints as the empty code. Three enumerations (DeterminacaoBaseIcmsST,
// MotivoDesoneracaoICMS, BandeiraCartao) carry a "not informed" ordinal 255
// that pairs with the empty code.
#include <QString>

#include <cstdint>
#include <functional>
#include <span>

namespace kv {

// One entry of a code table: a code text and the member's ordinal.
struct TdfCodigo {
    // Held as a bare pointer, so the text must outlive the table; string literals meet this
    // because they last for the whole program.
    const char* codigo;
    // Kept as int so that tables of different enumerations share one entry type. The caller casts
    // back, so the ordinal must belong to the enumeration the table is used for.
    int membro;
};

// Ordinal stored for a field that the document leaves empty.
constexpr int kNaoInformado = 255;

// ok is an output and has to be read before the result is used, since a failed lookup still
// returns an ordinal that looks valid. That fallback is whatever stands first in tabela, so moving
// the first entry changes what unknown text turns into. With the codes 55 and 65 at ordinals 0 and
// 1, the text 65 gives 1 and ok=true, while 99 gives 0 and ok=false.
int StrToEnumerado(bool& ok, const QString& s, std::span<const TdfCodigo> tabela);
QString EnumeradoToStr(int membro, std::span<const TdfCodigo> tabela);

// ---- field kinds and options of the generic reader and writer ----
enum class TdfTipoCampo : uint8_t {
    // The order is not numeric: tcDe10 comes straight after tcDe8 and tcDe1 stands near the end,
    // so the digit in a name cannot be worked out from the ordinal.
    tcStr, tcInt, tcDat, tcDatHor, tcEsp, tcDe2, tcDe3, tcDe4, tcDe5, tcDe6, tcDe7, tcDe8,
    tcDe10, tcHor, tcDatCFe, tcHorCFe, tcDatVcto, tcDatHorCFe, tcBoolStr, tcStrOrig,
    tcNumStr, tcInt64, tcDe1, tcDatBol
};
enum class TDetFormato : uint8_t { tdetInteger, tdetMascara };
enum class TdfFormatoGravacao : uint8_t { fgXML, fgTXT };
enum class TdfTagAssinatura : uint8_t { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };
// The yes member has ordinal 0 here, so a value-initialised field means iirSim; a field that
// should start as no must be set to iirNao explicitly.
enum class TdfindISSRet : uint8_t { iirSim, iirNao };
enum class TForcarGeracaoTag : uint8_t { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };
// Member names are sch followed by the leading part of a schema file name, as StrToSchemaDFe takes
// it: procNFe pairs with schprocNFe. Keep the spelling and letter case when adding a member, so
// that the pairing still holds.
enum class TSchemaDFe : uint8_t {
    schresNFe, schresEvento, schprocNFe, schprocEventoNFe, schresCTe, schprocCTe, schprocCTeOS,
    schprocEventoCTe, schresMDFe, schprocMDFe, schprocEventoMDFe, schresBPe, schprocBPe,
    schprocEventoBPe, schprocGTVe
};

// ---- enumerations with code tables ----
enum class TdfIndicadorPagamento : uint8_t { ipVista, ipPrazo, ipOutras, ipNenhum };
enum class TdfTipoImpressao : uint8_t { tiSemGeracao, tiRetrato, tiPaisagem, tiSimplificado, tiNFCe, tiMsgEletronica };
enum class TdfTipoEmissao : uint8_t { teNormal, teContingencia, teSCAN, teDPEC, teFSDA, teSVCAN, teSVCRS, teSVCSP, teOffLine };
enum class TdfTipoAmbiente : uint8_t { taProducao, taHomologacao };
enum class TdfProcessoEmissao : uint8_t { peAplicativoContribuinte, peAvulsaFisco, peAvulsaContribuinte, peContribuinteAplicativoFisco };
enum class TdfTipoNFe : uint8_t { tnEntrada, tnSaida };
enum class TdfDestinoOperacao : uint8_t { doInterna, doInterestadual, doExterior };
enum class TdfConsumidorFinal : uint8_t { cfNao, cfConsumidorFinal };
enum class TdfPresencaComprador : uint8_t {
    pcNao, pcPresencial, pcInternet, pcTeleatendimento, pcEntregaDomicilio, pcPresencialForaEstabelecimento, pcOutros
};
enum class TdfCRT : uint8_t { crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal };
enum class TdfindIEDest : uint8_t { inContribuinte, inIsento, inNaoContribuinte };
enum class TdfECFModRef : uint8_t { ECFModRefVazio, ECFModRef2B, ECFModRef2C, ECFModRef2D };
enum class TdfOrigemMercadoria : uint8_t {
    // oeVazio comes last, with ordinal 10, so a value-initialised field reads as oeNacional and
    // not as empty. Code that means empty has to assign oeVazio.
    oeNacional, oeEstrangeiraImportacaoDireta, oeEstrangeiraAdquiridaBrasil, oeNacionalConteudoImportacaoSuperior40,
    oeNacionalProcessosBasicos, oeNacionalConteudoImportacaoInferiorIgual40, oeEstrangeiraImportacaoDiretaSemSimilar,
    oeEstrangeiraAdquiridaBrasilSemSimilar, oeNacionalConteudoImportacaoSuperior70, oeReservadoParaUsoFuturo, oeVazio
};
enum class TdfCSTIcms : uint8_t {
    // Ordinals are positions and have no arithmetic link to the digits in the names: cst60 has
    // ordinal 9 and cst02 has 21. Members are not sorted by number, so compare them by name and
    // never with < or >. The empty member cstVazio has ordinal 17; a value-initialised field is
    // cst00.
    cst00, cst10, cst20, cst30, cst40, cst41, cst45, cst50, cst51, cst60, cst70, cst80, cst81, cst90,
    cstPart10, cstPart90, cstRep41, cstVazio, cstICMSOutraUF, cstICMSSN, cstRep60, cst02, cst15, cst53,
    cst61, cst01, cst12, cst13, cst14, cst21, cst72, cst73, cst74
};
enum class TdfCSOSNIcms : uint8_t {
    // Here the empty member does come first, so a value-initialised field is csosnVazio, unlike
    // the cst00 that TdfCSTIcms starts with.
    csosnVazio, csosn101, csosn102, csosn103, csosn201, csosn202, csosn203, csosn300, csosn400, csosn500, csosn900
};
enum class TdfDeterminacaoBaseIcms : uint8_t { dbiMargemValorAgregado, dbiPauta, dbiPrecoTabelado, dbiValorOperacao, dbiNenhum };
// Ordinals 0 to 6 run in sequence and then jump to 255, the largest value the uint8_t base can
// hold. Code that loops over ordinals or indexes an array by member has to treat 255 apart.
enum class TdfDeterminacaoBaseIcmsST : uint8_t {
    dbisPrecoTabelado, dbisListaNegativa, dbisListaPositiva, dbisListaNeutra, dbisMargemValorAgregado, dbisPauta,
    dbisValordaOperacao, NaoInformado = 255
};
// A value-initialised field is mdiTaxi, a real reason, so an absent reason must be stored as
// NaoInformado. The name can appear in several enumerations without a clash because they are
// scoped.
enum class TdfMotivoDesoneracaoICMS : uint8_t {
    mdiTaxi, mdiDeficienteFisico, mdiProdutorAgropecuario, mdiFrotistaLocadora, mdiDiplomaticoConsular,
    mdiAmazoniaLivreComercio, mdiSuframa, mdiVendaOrgaosPublicos, mdiOutros, mdiDeficienteCondutor,
    mdiDeficienteNaoCondutor, mdiOrgaoFomento, mdiOlimpiadaRio2016, mdiSolicitadoFisco, NaoInformado = 255
};
// tiSim has ordinal 0 and tiNao has 1, the reverse of the usual bool values; casting a bool to
// this type would swap the meaning.
enum class TIndicador : uint8_t { tiSim, tiNao };
enum class TdfCstIpi : uint8_t {
    // Four members stand ahead of the numeric run: ipi99 has ordinal 3 and ipi01 has 4. A table
    // built by position has to follow this order rather than the sorted codes.
    ipi00, ipi49, ipi50, ipi99, ipi01, ipi02, ipi03, ipi04, ipi05, ipi51, ipi52, ipi53, ipi54, ipi55
};
enum class TdfCstPis : uint8_t {
    // The numbers leap from 09 to 49 and from 56 to 60, so pis49 has ordinal 9 and pis50 has 10;
    // the digits cannot be used as an index.
    pis01, pis02, pis03, pis04, pis05, pis06, pis07, pis08, pis09, pis49, pis50, pis51, pis52, pis53, pis54,
    pis55, pis56, pis60, pis61, pis62, pis63, pis64, pis65, pis66, pis67, pis70, pis71, pis72, pis73, pis74,
    pis75, pis98, pis99
};
enum class TdfCstCofins : uint8_t {
    // Lists the same numbers in the same order as TdfCstPis, so equal numbers share an ordinal, as
    // pis49 and cof49 do at 9. A number inserted in just one of the two lists would end that
    // match.
    cof01, cof02, cof03, cof04, cof05, cof06, cof07, cof08, cof09, cof49, cof50, cof51, cof52, cof53, cof54,
    cof55, cof56, cof60, cof61, cof62, cof63, cof64, cof65, cof66, cof67, cof70, cof71, cof72, cof73, cof74,
    cof75, cof98, cof99
};
enum class TIndSomaPISST : uint8_t { ispNenhum, ispPISSTNaoCompoe, ispPISSTCompoe };
enum class TIndSomaCOFINSST : uint8_t { iscNenhum, iscCOFINSSTNaoCompoe, iscCOFINSSTCompoe };
enum class TdfISSQNcSitTrib : uint8_t {
    ISSQNcSitTribVazio, ISSQNcSitTribNORMAL, ISSQNcSitTribRETIDA, ISSQNcSitTribSUBSTITUTA, ISSQNcSitTribISENTA
};
enum class TdfindISS : uint8_t {
    iiExigivel, iiNaoIncidencia, iiIsencao, iiExportacao, iiImunidade, iiExigSuspDecisaoJudicial, iiExigSuspProcessoAdm
};
// As in TIndicador, yes is ordinal 0. TdfConsumidorFinal has it the other way round, with cfNao at
// 0, so defaults cannot be carried over from one field to another.
enum class TdfindIncentivo : uint8_t { iiSim, iiNao };
enum class TdfRegTribISSQN : uint8_t {
    RTISSMicroempresaMunicipal, RTISSEstimativa, RTISSSociedadeProfissionais, RTISSCooperativa, RTISSMEI,
    RTISSMEEPP, RTISSNenhum
};
enum class TdfIndicadorTotal : uint8_t { itSomaTotalNFe, itNaoSomaTotalNFe };
enum class TdfTipoViaTransp : uint8_t {
    tvMaritima, tvFluvial, tvLacustre, tvAerea, tvPostal, tvFerroviaria, tvRodoviaria, tvConduto,
    tvMeiosProprios, tvEntradaSaidaFicta, tvCourier, tvEmMaos, tvPorReboque
};
enum class TdfTipoIntermedio : uint8_t { tiContaPropria, tiContaOrdem, tiEncomenda };
enum class TdfFormaPagamento : uint8_t {
    fpDinheiro, fpCheque, fpCartaoCredito, fpCartaoDebito, fpCreditoLoja, fpValeAlimentacao, fpValeRefeicao,
    fpValePresente, fpValeCombustivel, fpDuplicataMercantil, fpBoletoBancario, fpDepositoBancario,
    fpPagamentoInstantaneo, fpTransfBancario, fpProgramaFidelidade, fpSemPagamento, fpRegimeEspecial, fpOutro
};
// The not-informed member is an ordinary ordinal 0 here, unlike the 255 of TdfBandeiraCartao;
// testing this type against kNaoInformado would never match a named member.
enum class TtpIntegra : uint8_t { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
enum class TdfBandeiraCartao : uint8_t {
    bcVisa, bcMasterCard, bcAmericanExpress, bcSorocred, bcDinersClub, bcElo, bcHipercard, bcAura, bcCabal,
    bcAlelo, bcBanesCard, bcCalCard, bcCredz, bcDiscover, bcGoodCard, bcGreenCard, bcHiper, bcJcB, bcMais,
    bcMaxVan, bcPolicard, bcRedeCompras, bcSodexo, bcValeCard, bcVerocheque, bcVR, bcTicket, bcOutros,
    NaoInformado = 255
};
enum class TdfIndicadorProcesso : uint8_t { ipSEFAZ, ipJusticaFederal, ipJusticaEstadual, ipSecexRFB, ipCONFAZ, ipOutros };
enum class TdfTipoAutor : uint8_t { taEmpresaEmitente, taEmpresaDestinataria, taEmpresa, taFisco, taRFB, taOutros };
enum class TdfIndOperacao : uint8_t { ioConsultaCSC, ioNovoCSC, ioRevogaCSC };
enum class TSituacaoDFe : uint8_t { snAutorizado, snDenegado, snCancelado, snEncerrado };
enum class TpcteModal : uint8_t { mdRodoviario, mdAereo, mdAquaviario, mdFerroviario, mdDutoviario, mdMultimodal };

// One list serves several document kinds, which is why near twins exist: teComprEntrega,
// teComprEntregaNFe and teComprEntregaCTe are separate events with their own codes. teNaoMapeado
// has ordinal 0, so a value-initialised event counts as unmapped.
enum class TdfTpEvento : uint8_t {
    teNaoMapeado, teCCe, teCancelamento, teManifDestConfirmacao, teManifDestCiencia, teManifDestDesconhecimento,
    teManifDestOperNaoRealizada, teEncerramento, teEPEC, teInclusaoCondutor, teMultiModal, teRegistroPassagem,
    teRegistroPassagemBRId, teEPECNFe, teRegistroCTe, teRegistroPassagemNFeCancelado, teRegistroPassagemNFeRFID,
    teCTeCancelado, teMDFeCancelado, teVistoriaSuframa, tePedProrrog1, tePedProrrog2, teCanPedProrrog1,
    teCanPedProrrog2, teEventoFiscoPP1, teEventoFiscoPP2, teEventoFiscoCPP1, teEventoFiscoCPP2,
    teRegistroPassagemNFe, teConfInternalizacao, teCTeAutorizado, teMDFeAutorizado, tePrestDesacordo, teGTV,
    teMDFeAutorizado2, teNaoEmbarque, teMDFeCancelado2, teMDFeAutorizadoComCTe, teRegPasNfeProMDFe,
    teRegPasNfeProMDFeCte, teRegPasAutMDFeComCte, teCancelamentoMDFeAutComCTe, teAverbacaoExportacao,
    teAutCteComplementar, teCancCteComplementar, teCTeSubstituicao, teCTeAnulacao, teLiberacaoEPEC,
    teLiberacaoPrazoCanc, teAutorizadoRedespacho, teautorizadoRedespIntermed, teAutorizadoSubcontratacao,
    teautorizadoServMultimodal, teCancSubst, teAlteracaoPoltrona, teComprEntrega, teCancComprEntrega,
    teInclusaoDFe, teAutorizadoSubstituicao, teAutorizadoAjuste, teLiberacaoPrazoCancelado, tePagamentoOperacao,
    teExcessoBagagem, teEncerramentoFisco, teComprEntregaNFe, teCancComprEntregaNFe, teAtorInteressadoNFe,
    teComprEntregaCTe, teCancComprEntregaCTe, teConfirmaServMDFe, teAlteracaoPagtoServMDFe, teCancPrestDesacordo,
    teInsucessoEntregaCTe, teCancInsucessoEntregaCTe
};

// Declares StrTo<Stem>(ok, text) and <Stem>ToStr(member) for one table.
#define KV_DF_CONVERSAO(Stem, Tipo)                   \
    Tipo StrTo##Stem(bool& ok, const QString& s);     \
    QString Stem##ToStr(Tipo membro);

// Produces StrToIndicadorPagamento and IndicadorPagamentoToStr. The stem is pasted as written,
// letter case included, so the stem indISS yields StrToindISS and indISSToStr. The macro is not
// undefined at the end, so it stays visible to whatever includes this header.
KV_DF_CONVERSAO(IndicadorPagamento, TdfIndicadorPagamento)
KV_DF_CONVERSAO(TipoImpressao, TdfTipoImpressao)
KV_DF_CONVERSAO(TipoEmissao, TdfTipoEmissao)
KV_DF_CONVERSAO(TipoAmbiente, TdfTipoAmbiente)
KV_DF_CONVERSAO(ProcessoEmissao, TdfProcessoEmissao)
KV_DF_CONVERSAO(TipoNFe, TdfTipoNFe)
KV_DF_CONVERSAO(DestinoOperacao, TdfDestinoOperacao)
KV_DF_CONVERSAO(ConsumidorFinal, TdfConsumidorFinal)
KV_DF_CONVERSAO(PresencaComprador, TdfPresencaComprador)
KV_DF_CONVERSAO(CRT, TdfCRT)
KV_DF_CONVERSAO(indIEDest, TdfindIEDest)
KV_DF_CONVERSAO(ECFModRef, TdfECFModRef)
KV_DF_CONVERSAO(OrigemMercadoria, TdfOrigemMercadoria)
KV_DF_CONVERSAO(CSTIcms, TdfCSTIcms)
KV_DF_CONVERSAO(CSOSNIcms, TdfCSOSNIcms)
KV_DF_CONVERSAO(DeterminacaoBaseIcms, TdfDeterminacaoBaseIcms)
KV_DF_CONVERSAO(DeterminacaoBaseIcmsST, TdfDeterminacaoBaseIcmsST)
KV_DF_CONVERSAO(MotivoDesoneracaoICMS, TdfMotivoDesoneracaoICMS)
KV_DF_CONVERSAO(Indicador, TIndicador)
KV_DF_CONVERSAO(CstIpi, TdfCstIpi)
KV_DF_CONVERSAO(CstPis, TdfCstPis)
KV_DF_CONVERSAO(CstCofins, TdfCstCofins)
KV_DF_CONVERSAO(IndSomaPISST, TIndSomaPISST)
KV_DF_CONVERSAO(IndSomaCOFINSST, TIndSomaCOFINSST)
KV_DF_CONVERSAO(ISSQNcSitTrib, TdfISSQNcSitTrib)
KV_DF_CONVERSAO(indISS, TdfindISS)
KV_DF_CONVERSAO(indIncentivo, TdfindIncentivo)
KV_DF_CONVERSAO(RegTribISSQN, TdfRegTribISSQN)
KV_DF_CONVERSAO(IndicadorTotal, TdfIndicadorTotal)
KV_DF_CONVERSAO(TipoViaTransp, TdfTipoViaTransp)
KV_DF_CONVERSAO(TipoIntermedio, TdfTipoIntermedio)
KV_DF_CONVERSAO(FormaPagamento, TdfFormaPagamento)
KV_DF_CONVERSAO(tpIntegra, TtpIntegra)
KV_DF_CONVERSAO(BandeiraCartao, TdfBandeiraCartao)
KV_DF_CONVERSAO(IndicadorProcesso, TdfIndicadorProcesso)
KV_DF_CONVERSAO(TipoAutor, TdfTipoAutor)
KV_DF_CONVERSAO(IndOperacao, TdfIndOperacao)

// Code to member only.
TSituacaoDFe StrToSituacaoDFe(bool& ok, const QString& s);
// There is no ToStr partner, so a value read this way cannot be written back through a function
// declared here.
TpcteModal StrToModal(bool& ok, const QString& s);

// Member to text only, for the document writer.
QString CSOSNIcmsToStrTagPos(TdfCSOSNIcms membro);  // suffix of the ICMSSN group element

// Printed descriptions.
QString FormaPagamentoToDescricao(TdfFormaPagamento membro, const QString& xPag);
QString BandeiraCartaoToDescricao(TdfBandeiraCartao membro);
QString IndicadorProcessoToDescricao(TdfIndicadorProcesso membro);

// State abbreviation of an IBGE state code, empty when unknown.
QString CodigoUFToUF(int codigo);

// Event types: fixed code and plain name (used as a folder name).
QString TpEventoToStr(TdfTpEvento membro);
// Because the text serves as a folder name, changing it moves where files for that event are
// placed, and it must hold only characters that a path allows.
QString TpEventoToNome(TdfTpEvento membro);

// Schema of a distribution answer by its file name ("procNFe_v4.00" gives
// schprocNFe); throws EKvFiscalErro for a name that no member carries.
TSchemaDFe StrToSchemaDFe(const QString& s);

// Event-code converters per document kind.
using TStrToTpEvento = std::function<TdfTpEvento(bool& ok, const QString& s)>;
// Ties a converter to the document name it answers for. The converter is a std::function, so a
// plain function or a lambda with matching parameters will do.
struct TStrToTpEventoDFe {
    TStrToTpEvento StrToTpEventoMethod;
    QString NomeDFe;
};
// Must run before an event code of that document kind is read, since StrToTpEventoPorDFe can use
// only converters that have been handed over here.
void RegistrarConversorTpEvento(TStrToTpEvento conversor, const QString& nomeDFe);
// The name is needed because code tables differ between document kinds, so text alone does not
// settle the member. nomeDFe has to be the name used at registration.
TdfTpEvento StrToTpEventoPorDFe(bool& ok, const QString& s, const QString& nomeDFe);

} // namespace kv
