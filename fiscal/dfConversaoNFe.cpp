/*
 * Holds the code tables of the NF-e and NFC-e documents and the functions that read and print
 * their fields. Each table is built on first use and then shared by both directions of a
 * conversion, which pass it to the common lookup engine and cast the ordinal to or from the
 * enumeration. Apart from the tables, switches and a name array turn members into printed
 * descriptions, numeric versions, file prefixes and schema names. Most tables pair codes with
 * members by position alone, so the order of a list and of its enumeration must change together.
 */
#include "fiscal/dfConversaoNFe.h"

#include <initializer_list>
#include <vector>

namespace kv {

namespace {

// Numbers the codes by position: {"55", "65"} becomes the pairs 55 with 0 and 65 with 1. Only the
// pointers are copied, so pass string literals and no temporary buffers.
std::vector<TdfCodigo> seq(std::initializer_list<const char*> codigos)
{
    std::vector<TdfCodigo> t;
    int i = 0;
    for (const char* c : codigos)
        t.push_back({c, i++});
    return t;
}

// The function-local static is filled once, on the first call, and lives until the program ends,
// so the returned reference and a span over it stay valid. The variadic part lets an initialiser
// contain commas.
#define KV_TABELA(nome, ...)                                 \
    const std::vector<TdfCodigo>& nome()                     \
    {                                                        \
        static const std::vector<TdfCodigo> t = __VA_ARGS__; \
        return t;                                            \
    }

// In tables built by seq the codes follow member order and must not be sorted: in tTipoOperacao
// "0" has ordinal 3, and in tModalidadeFrete "9" has 5. tLayOut repeats RecepcaoEvento at ordinals
// 7, 8 and 9; the three print alike, but reading that text gives 9, the last match.
KV_TABELA(tFinalidadeNFe, seq({"1", "2", "3", "4"}))
KV_TABELA(tTipoOperacao, seq({"1", "2", "3", "0"}))
KV_TABELA(tCondicaoVeiculo, seq({"1", "2", "3"}))
KV_TABELA(tTipoArma, seq({"0", "1"}))
KV_TABELA(tIndEscala, seq({"S", "N", ""}))
KV_TABELA(tModalidadeFrete, seq({"0", "1", "2", "3", "4", "9"}))
KV_TABELA(tindIntermed, seq({"", "0", "1"}))
KV_TABELA(ttpAto, seq({"", "08", "10", "12", "14", "15"}))
KV_TABELA(tindImport, seq({"0", "1"}))
KV_TABELA(tmotRedAdRem, seq({"1", "9"}))
KV_TABELA(tAutorizacao, seq({"0", "1"}))
KV_TABELA(tModeloDF, seq({"55", "65"}))
KV_TABELA(tVersaoDF, seq({"2.00", "3.00", "3.10", "4.00"}))
KV_TABELA(tVersaoQrCode, seq({"0", "1", "2"}))
KV_TABELA(tLayOut, seq({"NfeRecepcao", "NfeRetRecepcao", "NfeCancelamento", "NfeInutilizacao",
                        "NfeConsultaProtocolo", "NfeStatusServico", "NfeConsultaCadastro", "RecepcaoEvento",
                        "RecepcaoEvento", "RecepcaoEvento", "NfeConsultaDest", "NfeDownloadNF", "NfeAutorizacao",
                        "NfeRetAutorizacao", "AdministrarCSCNFCe", "NFeDistribuicaoDFe", "EventoEPEC"}))

using E = TdfTpEvento;
// Ordinals are given by name because this table covers just part of TdfTpEvento and in another
// order. teNaoMapeado must stay first: a failed lookup returns the first entry, so an unknown code
// arrives as unmapped with ok=false. The extra parentheses keep the commas of the braces inside
// one macro argument.
KV_TABELA(tTpEventoNFe,
          (std::vector<TdfCodigo>{{"-99999", int(E::teNaoMapeado)},
                                  {"110110", int(E::teCCe)},
                                  {"110111", int(E::teCancelamento)},
                                  {"110112", int(E::teCancSubst)},
                                  {"110140", int(E::teEPECNFe)},
                                  {"111500", int(E::tePedProrrog1)},
                                  {"111501", int(E::tePedProrrog2)},
                                  {"111502", int(E::teCanPedProrrog1)},
                                  {"111503", int(E::teCanPedProrrog2)},
                                  {"210200", int(E::teManifDestConfirmacao)},
                                  {"210210", int(E::teManifDestCiencia)},
                                  {"210220", int(E::teManifDestDesconhecimento)},
                                  {"210240", int(E::teManifDestOperNaoRealizada)},
                                  {"610600", int(E::teRegistroCTe)},
                                  {"610614", int(E::teMDFeAutorizadoComCTe)},
                                  {"790700", int(E::teAverbacaoExportacao)},
                                  {"990900", int(E::teVistoriaSuframa)},
                                  {"990910", int(E::teConfInternalizacao)},
                                  {"110180", int(E::teComprEntrega)},
                                  {"610554", int(E::teRegPasAutMDFeComCte)},
                                  {"610510", int(E::teRegPasNfeProMDFe)},
                                  {"610615", int(E::teCancelamentoMDFeAutComCTe)},
                                  {"610610", int(E::teMDFeAutorizado)},
                                  {"110130", int(E::teComprEntregaNFe)},
                                  {"110131", int(E::teCancComprEntregaNFe)},
                                  {"110150", int(E::teAtorInteressadoNFe)},
                                  {"610130", int(E::teComprEntregaCTe)},
                                  {"610131", int(E::teCancComprEntregaCTe)},
                                  {"610601", int(E::teCTeCancelado)}}))

#undef KV_TABELA

} // namespace

// The cast to Tipo is unchecked, so a table with more codes than the enumeration has members would
// give values without a name. Both directions use the same table, and a code that occurs once
// there reads back as the member it was printed from.
#define KV_DF_CONVERSAO_IMPL(Stem, Tipo, tabela)                                                   \
    Tipo StrTo##Stem(bool& ok, const QString& s) { return Tipo(StrToEnumerado(ok, s, tabela())); } \
    QString Stem##ToStr(Tipo membro) { return EnumeradoToStr(int(membro), tabela()); }

KV_DF_CONVERSAO_IMPL(FinalidadeNFe, TdfFinalidadeNFe, tFinalidadeNFe)
KV_DF_CONVERSAO_IMPL(TipoOperacao, TdfTipoOperacao, tTipoOperacao)
KV_DF_CONVERSAO_IMPL(CondicaoVeiculo, TdfCondicaoVeiculo, tCondicaoVeiculo)
KV_DF_CONVERSAO_IMPL(TipoArma, TdfTipoArma, tTipoArma)
KV_DF_CONVERSAO_IMPL(IndEscala, TdfIndEscala, tIndEscala)
KV_DF_CONVERSAO_IMPL(ModalidadeFrete, TdfModalidadeFrete, tModalidadeFrete)
KV_DF_CONVERSAO_IMPL(indIntermed, TindIntermed, tindIntermed)
KV_DF_CONVERSAO_IMPL(tpAto, TtpAto, ttpAto)
KV_DF_CONVERSAO_IMPL(indImport, TindImport, tindImport)
KV_DF_CONVERSAO_IMPL(motRedAdRem, TmotRedAdRem, tmotRedAdRem)
KV_DF_CONVERSAO_IMPL(Autorizacao, TAutorizacao, tAutorizacao)
KV_DF_CONVERSAO_IMPL(ModeloDF, TdfModeloDF, tModeloDF)
KV_DF_CONVERSAO_IMPL(LayOut, TLayOut, tLayOut)

QString VersaoDFToStr(TdfVersaoDF membro)
{
    return EnumeradoToStr(int(membro), tVersaoDF());
}

QString VersaoQrCodeToStr(TdfVersaoQrCode membro)
{
    return EnumeradoToStr(int(membro), tVersaoQrCode());
}

// Only the wording for codes 0 and 1 depends on the layout version; code 0 gives REMETENTE for
// ve400 and EMITENTE for the others.
QString ModalidadeFreteToDescricao(TdfModalidadeFrete membro, TdfVersaoDF versao)
{
    switch (membro) {
    case TdfModalidadeFrete::mfContaEmitente:
        return versao == TdfVersaoDF::ve400 ? QStringLiteral("0 - REMETENTE") : QStringLiteral("0 - EMITENTE");
    case TdfModalidadeFrete::mfContaDestinatario:
        return versao == TdfVersaoDF::ve400 ? QStringLiteral("1 - DESTINATARIO") : QStringLiteral("1 - DEST/REM");
    case TdfModalidadeFrete::mfContaTerceiros:
        return QStringLiteral("2 - TERCEIROS");
    case TdfModalidadeFrete::mfProprioRemetente:
        return QStringLiteral("3 - PROP/REMT");
    case TdfModalidadeFrete::mfProprioDestinatario:
        return QStringLiteral("4 - PROP/DEST");
    case TdfModalidadeFrete::mfSemFrete:
        return QStringLiteral("9 - SEM FRETE");
    }
    // Reached only when the value matches none of the cases, for example after a cast from an
    // unknown number; the text is then empty.
    return {};
}

TdfVersaoDF DblToVersaoDF(bool& ok, double versao)
{
    // Success is reported for every input, because a number outside the known versions is rounded
    // down to one of them or lands on the lowest.
    ok = true;
    // 3.10 is not exact in binary; compare on hundredths.
    const double centesimos = versao * 100.0 + 1e-6;
    // Tested from the highest threshold down, since a lower one tested first would also catch the
    // newer versions. 3.05 becomes 305 and gives ve300, 5.00 gives ve400, and 1.00, negative
    // numbers and NaN pass all three tests by and end at ve200.
    if (centesimos >= 400.0)
        return TdfVersaoDF::ve400;
    if (centesimos >= 310.0)
        return TdfVersaoDF::ve310;
    if (centesimos >= 300.0)
        return TdfVersaoDF::ve300;
    return TdfVersaoDF::ve200;
}

double VersaoDFToDbl(TdfVersaoDF membro)
{
    switch (membro) {
    case TdfVersaoDF::ve200:
        return 2.00;
    case TdfVersaoDF::ve300:
        return 3.00;
    case TdfVersaoDF::ve310:
        return 3.10;
    case TdfVersaoDF::ve400:
        return 4.00;
    }
    return 0;
}

// Returns whole numbers, 1 and 2; 0 stands for the remaining members as well as for unknown
// values.
double VersaoQrCodeToDbl(TdfVersaoQrCode membro)
{
    switch (membro) {
    case TdfVersaoQrCode::veqr100:
        return 1;
    case TdfVersaoQrCode::veqr200:
        return 2;
    default:
        return 0;
    }
}

QString ModeloDFToPrefixo(TdfModeloDF membro)
{
    // Only moNFCe is tested, so any other value, an invalid one included, gets the NFe prefix.
    return membro == TdfModeloDF::moNFCe ? QStringLiteral("NFCe") : QStringLiteral("NFe");
}

// Several layouts can share a schema, so the mapping cannot be reversed: LayNfeRecepcao and
// LayNfeAutorizacao both give schNfe.
TSchemaNFe LayOutToSchema(TLayOut layout)
{
    using L = TLayOut;
    using S = TSchemaNFe;
    switch (layout) {
    case L::LayNfeRecepcao:
    case L::LayNfeAutorizacao:
        return S::schNfe;
    case L::LayNfeRetRecepcao:
        return S::schconsReciNFe;
    case L::LayNfeCancelamento:
        return S::schcancNFe;
    case L::LayNfeInutilizacao:
        return S::schInutNFe;
    case L::LayNfeConsulta:
        return S::schconsSitNFe;
    case L::LayNfeStatusServico:
        return S::schconsStatServ;
    case L::LayNfeCadastro:
        return S::schconsCad;
    // The three event layouts use one envelope schema; the schema of the particular event comes
    // from SchemaEventoToStr.
    case L::LayNFeCCe:
    case L::LayNFeEvento:
    case L::LayNFeEventoAN:
        return S::schenvEvento;
    case L::LayNFeConsNFeDest:
        return S::schconsNFeDest;
    case L::LayNFeDownloadNFe:
        return S::schdownloadNFe;
    case L::LayNfeRetAutorizacao:
        return S::schretEnviNFe;
    case L::LayAdministrarCSCNFCe:
        return S::schadmCscNFCe;
    case L::LayDistDFeInt:
        return S::schdistDFeInt;
    case L::LayNFCeEPEC:
        return S::scheventoEPEC;
    }
    // With no default label, a compiler that checks switches can point out a new TLayOut member
    // lacking a case; until it has one, it ends here.
    return S::schErro;
}

QString SchemaNFeToStr(TSchemaNFe schema)
{
    // Indexed by the ordinal of TSchemaNFe, so the names must keep the order of that enumeration;
    // a member inserted without its name here shifts the texts after it.
    static const char* const nomes[] = {
        "schErro", "schNfe", "schcancNFe", "schInutNFe", "schEnvCCe", "schEnvEventoCancNFe", "schEnvConfRecebto",
        "schEnvEPEC", "schconsReciNFe", "schconsSitNFe", "schconsStatServ", "schconsCad", "schenvEvento",
        "schconsNFeDest", "schdownloadNFe", "schretEnviNFe", "schadmCscNFCe", "schdistDFeInt", "scheventoEPEC",
        "schCancSubst", "schPedProrrog1", "schPedProrrog2", "schCanPedProrrog1", "schCanPedProrrog2",
        "schManifDestConfirmacao", "schManifDestCiencia", "schManifDestDesconhecimento",
        "schManifDestOperNaoRealizada", "schCompEntrega", "schCancCompEntrega", "schAtorInteressadoNFe"};
    const auto i = size_t(schema);
    // Adding 3 skips the sch prefix, so schNfe prints as Nfe. The bound is checked before the
    // array is read, and an ordinal past the end gives an empty text.
    return i < std::size(nomes) ? QString::fromLatin1(nomes[i] + 3) : QString();
}

// The result is the letter e and the event code, with the same digits that tTpEventoNFe holds:
// schEnvCCe gives e110110, and 110110 there is teCCe. A code changed in one place must change in
// the other.
QString SchemaEventoToStr(TSchemaNFe schema)
{
    using S = TSchemaNFe;
    switch (schema) {
    case S::schEnvCCe: return QStringLiteral("e110110");
    case S::schcancNFe: return QStringLiteral("e110111");
    case S::schCancSubst: return QStringLiteral("e110112");
    case S::schEnvEPEC: return QStringLiteral("e110140");
    case S::schPedProrrog1: return QStringLiteral("e111500");
    case S::schPedProrrog2: return QStringLiteral("e111501");
    case S::schCanPedProrrog1: return QStringLiteral("e111502");
    case S::schCanPedProrrog2: return QStringLiteral("e111503");
    case S::schManifDestConfirmacao: return QStringLiteral("e210200");
    case S::schManifDestCiencia: return QStringLiteral("e210210");
    case S::schManifDestDesconhecimento: return QStringLiteral("e210220");
    case S::schManifDestOperNaoRealizada: return QStringLiteral("e210240");
    case S::schCompEntrega: return QStringLiteral("e110130");
    case S::schCancCompEntrega: return QStringLiteral("e110131");
    case S::schAtorInteressadoNFe: return QStringLiteral("e110150");
    // Schemas that have no event of their own, such as schNfe or the general schenvEvento, give an
    // empty text, which the caller has to expect.
    default: return {};
    }
}

// The parameters and result fit TStrToTpEvento, so this function can be registered as the
// converter for its document kind.
TdfTpEvento StrToTpEventoNFe(bool& ok, const QString& s)
{
    return TdfTpEvento(StrToEnumerado(ok, s, tTpEventoNFe()));
}

} // namespace kv

#undef KV_DF_CONVERSAO_IMPL
