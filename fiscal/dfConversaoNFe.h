/*
 * Defines the scoped enums that hold the coded fields, layouts, schemas and working states of NF-e
 * and NFC-e documents, and declares the functions that convert them. Each KV_DF_CONVERSAO line
 * binds one enum to a name; StrToAutorizacao, which the event reader calls, carries the name given
 * there. The two version enums have functions of their own, to text and to double. Functions that
 * read a text or a number report through a leading ok flag, so a caller can tell an unknown code
 * from a known one.
 */
#pragma once
// Code tables of the NF-e and NFC-e documents, on the engine of dfConversao.h.
#include "fiscal/dfConversao.h"

namespace kv {

// The enumerators count from 0 and are not the document's codes: the NF-e writes a normal issue as
// finNFe 1, while fnNormal is 0. Convert, do not cast.
enum class TdfFinalidadeNFe : uint8_t { fnNormal, fnComplementar, fnAjuste, fnDevolucao };
enum class TdfTipoOperacao : uint8_t { toVendaConcessionaria, toFaturamentoDireto, toVendaDireta, toOutros };
enum class TdfCondicaoVeiculo : uint8_t { cvAcabado, cvInacabado, cvSemiAcabado };
enum class TdfTipoArma : uint8_t { taUsoPermitido, taUsoRestrito };
enum class TdfIndEscala : uint8_t { ieRelevante, ieNaoRelevante, ieNenhum };
// Position and code part ways at the end: mfSemFrete has the value 5 here, but the NF-e code for
// no freight is 9.
enum class TdfModalidadeFrete : uint8_t {
    mfContaEmitente, mfContaDestinatario, mfContaTerceiros, mfProprioRemetente, mfProprioDestinatario, mfSemFrete
};
enum class TindIntermed : uint8_t { iiSemOperacao, iiOperacaoSemIntermediador, iiOperacaoComIntermediador };
enum class TtpAto : uint8_t {
    taNenhum, taTermoAcordo, taRegimeEspecial, taAutorizacaoEspecifica, taAjusteSNIEF, taConvenioICMS
};
enum class TindImport : uint8_t { iiNacional, iiImportado };
enum class TmotRedAdRem : uint8_t { motTranspColetivo, motOutros };
enum class TAutorizacao : uint8_t { taNaoPermite, taPermite };

enum class TdfModeloDF : uint8_t { moNFe, moNFCe };
// Kept in ascending order, so that comparing two enumerators gives the same result as comparing
// the version numbers; a new version belongs at its numeric place.
enum class TdfVersaoDF : uint8_t { ve200, ve300, ve310, ve400 };
enum class TdfVersaoQrCode : uint8_t { veqr000, veqr100, veqr200 };
enum class TLayOut : uint8_t {
    LayNfeRecepcao, LayNfeRetRecepcao, LayNfeCancelamento, LayNfeInutilizacao, LayNfeConsulta,
    LayNfeStatusServico, LayNfeCadastro, LayNFeCCe, LayNFeEvento, LayNFeEventoAN, LayNFeConsNFeDest,
    LayNFeDownloadNFe, LayNfeAutorizacao, LayNfeRetAutorizacao, LayAdministrarCSCNFCe, LayDistDFeInt,
    LayNFCeEPEC
};

// schErro stands first, so a zero-initialised schema reads as an error and not as a real schema.
enum class TSchemaNFe : uint8_t {
    schErro, schNfe, schcancNFe, schInutNFe, schEnvCCe, schEnvEventoCancNFe, schEnvConfRecebto, schEnvEPEC,
    schconsReciNFe, schconsSitNFe, schconsStatServ, schconsCad, schenvEvento, schconsNFeDest, schdownloadNFe,
    schretEnviNFe, schadmCscNFCe, schdistDFeInt, scheventoEPEC, schCancSubst, schPedProrrog1, schPedProrrog2,
    schCanPedProrrog1, schCanPedProrrog2, schManifDestConfirmacao, schManifDestCiencia,
    schManifDestDesconhecimento, schManifDestOperNaoRealizada, schCompEntrega, schCancCompEntrega,
    schAtorInteressadoNFe
};

enum class TStatusKvNFe : uint8_t {
    stIdle, stNFeStatusServico, stNFeRecepcao, stNFeRetRecepcao, stNFeConsulta, stNFeCancelamento,
    stNFeInutilizacao, stNFeRecibo, stNFeCadastro, stNFeEmail, stNFeCCe, stNFeEvento, stConsNFeDest,
    stDownloadNFe, stAdmCSCNFCe, stDistDFeInt, stEnvioWebService
};

KV_DF_CONVERSAO(FinalidadeNFe, TdfFinalidadeNFe)
KV_DF_CONVERSAO(TipoOperacao, TdfTipoOperacao)
KV_DF_CONVERSAO(CondicaoVeiculo, TdfCondicaoVeiculo)
KV_DF_CONVERSAO(TipoArma, TdfTipoArma)
KV_DF_CONVERSAO(IndEscala, TdfIndEscala)
KV_DF_CONVERSAO(ModalidadeFrete, TdfModalidadeFrete)
KV_DF_CONVERSAO(indIntermed, TindIntermed)
KV_DF_CONVERSAO(tpAto, TtpAto)
KV_DF_CONVERSAO(indImport, TindImport)
KV_DF_CONVERSAO(motRedAdRem, TmotRedAdRem)
KV_DF_CONVERSAO(Autorizacao, TAutorizacao)
KV_DF_CONVERSAO(ModeloDF, TdfModeloDF)
KV_DF_CONVERSAO(LayOut, TLayOut)

QString VersaoDFToStr(TdfVersaoDF membro);
QString VersaoQrCodeToStr(TdfVersaoQrCode membro);

// Printed freight modality; layout 4.00 names the first two by the sender and recipient.
QString ModalidadeFreteToDescricao(TdfModalidadeFrete membro, TdfVersaoDF versao);

TdfVersaoDF DblToVersaoDF(bool& ok, double versao);
double VersaoDFToDbl(TdfVersaoDF membro);
double VersaoQrCodeToDbl(TdfVersaoQrCode membro);

// "NFCe" or "NFe".
QString ModeloDFToPrefixo(TdfModeloDF membro);

// One layout gives one schema. The event schemas are finer than the event layouts (schEnvCCe,
// schEnvEPEC and schCancSubst are all events), so the layout alone cannot tell which event is
// meant.
TSchemaNFe LayOutToSchema(TLayOut layout);
QString SchemaNFeToStr(TSchemaNFe schema);
QString SchemaEventoToStr(TSchemaNFe schema);

// Event code read in an NF-e ("110112" is the cancellation by substitution).
TdfTpEvento StrToTpEventoNFe(bool& ok, const QString& s);

} // namespace kv
