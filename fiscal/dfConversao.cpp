/*
 * Translates fiscal-document codes to enum members and back, and turns members into display names.
 * Coded values go through two table searches, StrToEnumerado and EnumeradoToStr, over tables built
 * on first use; a macro writes the function pairs that share one table for both directions. The
 * description and event functions index arrays laid out in enum order, so enum and array have to
 * change together. Event codes repeat between document kinds, so reading them goes through a
 * mutex-guarded registry of converters keyed by kind. Failed code reads are reported through ok,
 * while StrToSchemaDFe throws.
 */
#include "fiscal/dfConversao.h"

#include "fiscal/dfConversaoNFe.h"
#include "fiscal/dfExcecoes.h"

#include <QStringList>

#include <array>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace kv {

namespace {

// Whether an ASCII text equals a code, upper and lower case alike: what
// QString::compare without case finds for such a text, without its cost
// (a document reads a code table a hundred times an item).
bool igualAscii(QStringView s, const char* codigo)
{
    // The raw UTF-16 units are compared directly. The caller must rule out a null codigo first,
    // since it is read without a test.
    const char16_t* d = reinterpret_cast<const char16_t*>(s.utf16());
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(codigo[i]);
        // A zero byte means the code is shorter than the text; stopping here also keeps the next
        // round from reading past the terminator. Bytes from 0x80 up are refused because the
        // folding below covers A to Z alone.
        if (c == 0 || c >= 0x80)
            return false;
        char16_t a = d[i];
        char16_t b = c;
        // In ASCII a lower-case letter lies 32 above its capital, so "10PART" and "10part" compare
        // equal.
        if (a >= u'A' && a <= u'Z')
            a += 32;
        if (b >= u'A' && b <= u'Z')
            b += 32;
        if (a != b)
            return false;
    }
    // The text is used up, so the code must end here too: "1" against "10" leaves '0' and fails.
    return codigo[i] == '\0';
}

// Decides which comparison StrToEnumerado may use. Unicode case folding can turn a non-ASCII
// letter into an ASCII one, so texts holding such letters need the full QString comparison. An
// empty text counts as ASCII.
bool ascii(QStringView s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

} // namespace

// Looks up the member for a code. On failure ok is false but the result is still a usable member,
// the one in the table's first entry, so callers have to test ok to tell a default from a real
// match. For tCRT the first entry is {"", 2}, so the unknown text "9" gives 2 with ok false.
int StrToEnumerado(bool& ok, const QString& s, std::span<const TdfCodigo> tabela)
{
    // -1 marks "nothing found", so no table entry may use -1 as a member that has to be
    // recognised.
    int resultado = -1;
    // Worked out once per call, since the answer is the same for each table entry.
    const bool textoAscii = ascii(s);
    for (const TdfCodigo& e : tabela) {
        // An absent field reads empty: only an empty code matches it.
        const bool igual =
            s.isEmpty()  ? (!e.codigo || e.codigo[0] == '\0')
            : textoAscii ? (e.codigo && igualAscii(s, e.codigo))
                         : QString::compare(s, QLatin1StringView(e.codigo), Qt::CaseInsensitive) == 0;
        // The search goes on after a hit, so the last of several equal codes wins.
        if (igual)
            resultado = e.membro;
    }
    ok = resultado != -1;
    // An empty table has no first entry to fall back on, hence ordinal 0.
    if (!ok)
        resultado = tabela.empty() ? 0 : tabela.front().membro;
    return resultado;
}

// Looks up the code for a member; a member missing from the table gives a null string. As in
// reading, the last match wins, which tCRT depends on: member 2 is listed with "" and then with
// "3", so it is written as "3". Swapping those entries would write an empty code.
QString EnumeradoToStr(int membro, std::span<const TdfCodigo> tabela)
{
    QString resultado;
    for (const TdfCodigo& e : tabela) {
        if (e.membro == membro)
            resultado = QLatin1StringView(e.codigo);
    }
    return resultado;
}

namespace {

// Codes given in member order: entry i holds ordinal i.
std::vector<TdfCodigo> seq(std::initializer_list<const char*> codigos, bool naoInformado = false)
{
    std::vector<TdfCodigo> t;
    int i = 0;
    for (const char* c : codigos)
        t.push_back({c, i++});
    // This entry stands outside the position rule: empty text maps to kNaoInformado however long
    // the list is. A table with neither this entry nor an empty code of its own, such as
    // tTipoAmbiente, rejects empty text.
    if (naoInformado)
        t.push_back({"", kNaoInformado});
    return t;
}

// Defines an accessor around a function-local static. The table is built at the first call, which
// C++ makes thread-safe, and then lives until program exit, so spans over it stay valid.
#define KV_TABELA(nome, ...)                                     \
    const std::vector<TdfCodigo>& nome()                         \
    {                                                            \
        static const std::vector<TdfCodigo> t = __VA_ARGS__;     \
        return t;                                                \
    }

// In the seq tables a code's position is its ordinal, not its numeric value: in tPresencaComprador
// "9" is ordinal 6, and in tIndicador "1" is 0 and "0" is 1. Inserting a code in the middle shifts
// all later members. Where codes and enum order differ, as in tRegTribISSQN with "0" as 6, the
// pairs are spelled out, and the entry placed first also decides the fallback for unknown text.
KV_TABELA(tIndicadorPagamento, seq({"0", "1", "2", ""}))
KV_TABELA(tTipoImpressao, seq({"0", "1", "2", "3", "4", "5"}))
KV_TABELA(tTipoEmissao, seq({"1", "2", "3", "4", "5", "6", "7", "8", "9"}))
KV_TABELA(tTipoAmbiente, seq({"1", "2"}))
KV_TABELA(tProcessoEmissao, seq({"0", "1", "2", "3"}))
KV_TABELA(tTipoNFe, seq({"0", "1"}))
KV_TABELA(tDestinoOperacao, seq({"1", "2", "3"}))
KV_TABELA(tConsumidorFinal, seq({"0", "1"}))
KV_TABELA(tPresencaComprador, seq({"0", "1", "2", "3", "4", "5", "9"}))
KV_TABELA(tCRT, (std::vector<TdfCodigo>{{"", 2}, {"1", 0}, {"2", 1}, {"3", 2}}))
KV_TABELA(tindIEDest, seq({"1", "2", "9"}))
KV_TABELA(tECFModRef, seq({"", "2B", "2C", "2D"}))
KV_TABELA(tOrigemMercadoria, seq({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ""}))
KV_TABELA(tCSOSNIcms, seq({"", "101", "102", "103", "201", "202", "203", "300", "400", "500", "900"}))
KV_TABELA(tDeterminacaoBaseIcms, seq({"0", "1", "2", "3", ""}))
KV_TABELA(tDeterminacaoBaseIcmsST, seq({"0", "1", "2", "3", "4", "5", "6"}, true))
KV_TABELA(tMotivoDesoneracaoICMS,
          seq({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "16", "90"}, true))
KV_TABELA(tIndicador, seq({"1", "0"}))
KV_TABELA(tCstIpi, seq({"00", "49", "50", "99", "01", "02", "03", "04", "05", "51", "52", "53", "54", "55"}))
#define KV_CST_PIS_COFINS                                                                              \
    seq({"01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52", "53", "54", "55", \
         "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74", "75", "98", "99"})
KV_TABELA(tCstPis, KV_CST_PIS_COFINS)
KV_TABELA(tCstCofins, KV_CST_PIS_COFINS)
#undef KV_CST_PIS_COFINS
KV_TABELA(tIndSomaPISST, seq({"", "0", "1"}))
KV_TABELA(tIndSomaCOFINSST, seq({"", "0", "1"}))
KV_TABELA(tISSQNcSitTrib, seq({"", "N", "R", "S", "I"}))
KV_TABELA(tindISS, seq({"1", "2", "3", "4", "5", "6", "7"}))
KV_TABELA(tindIncentivo, seq({"1", "2"}))
KV_TABELA(tRegTribISSQN,
          (std::vector<TdfCodigo>{{"0", 6}, {"1", 0}, {"2", 1}, {"3", 2}, {"4", 3}, {"5", 4}, {"6", 5}}))
KV_TABELA(tIndicadorTotal, (std::vector<TdfCodigo>{{"0", 1}, {"1", 0}}))
KV_TABELA(tTipoViaTransp, seq({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13"}))
KV_TABELA(tTipoIntermedio, seq({"1", "2", "3"}))
KV_TABELA(tFormaPagamento, seq({"01", "02", "03", "04", "05", "10", "11", "12", "13", "14", "15", "16", "17",
                                "18", "19", "90", "98", "99"}))
KV_TABELA(ttpIntegra, seq({"", "1", "2"}))
KV_TABELA(tBandeiraCartao, seq({"01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14",
                                "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "99"},
                               true))
KV_TABELA(tIndicadorProcesso, seq({"0", "1", "2", "3", "4", "9"}))
KV_TABELA(tTipoAutor, seq({"1", "2", "3", "5", "6", "9"}))
KV_TABELA(tIndOperacao, seq({"1", "2", "3"}))
KV_TABELA(tSituacaoDFe, seq({"1", "2", "3", "4"}))
KV_TABELA(tModal, seq({"01", "02", "03", "04", "05", "06"}))

using C = TdfCSTIcms;
// Lets the two CST tables name their members, so their entries need not follow the enum's order.
constexpr int o(C c) { return int(c); }

// Reading: "90" is always cst90; the partition and substitution groups have
// codes of their own.
KV_TABELA(tCSTIcmsLeitura,
          (std::vector<TdfCodigo>{
              {"", o(C::cstVazio)},      {"00", o(C::cst00)},        {"10", o(C::cst10)},
              {"20", o(C::cst20)},       {"30", o(C::cst30)},        {"40", o(C::cst40)},
              {"41", o(C::cst41)},       {"45", o(C::cst45)},        {"50", o(C::cst50)},
              {"51", o(C::cst51)},       {"60", o(C::cst60)},        {"70", o(C::cst70)},
              {"80", o(C::cst80)},       {"81", o(C::cst81)},        {"90", o(C::cst90)},
              {"91", o(C::cstICMSOutraUF)}, {"SN", o(C::cstICMSSN)}, {"10part", o(C::cstPart10)},
              {"90part", o(C::cstPart90)}, {"41rep", o(C::cstRep41)}, {"60rep", o(C::cstRep60)},
              {"02", o(C::cst02)},       {"15", o(C::cst15)},        {"53", o(C::cst53)},
              {"61", o(C::cst61)}}))

// Writing: partition and substitution members print their plain CST.
KV_TABELA(tCSTIcmsEscrita,
          (std::vector<TdfCodigo>{
              {"", o(C::cstVazio)},      {"00", o(C::cst00)},        {"10", o(C::cst10)},
              {"20", o(C::cst20)},       {"30", o(C::cst30)},        {"40", o(C::cst40)},
              {"41", o(C::cst41)},       {"45", o(C::cst45)},        {"50", o(C::cst50)},
              {"51", o(C::cst51)},       {"60", o(C::cst60)},        {"70", o(C::cst70)},
              {"80", o(C::cst80)},       {"81", o(C::cst81)},        {"90", o(C::cst90)},
              {"90", o(C::cstICMSOutraUF)}, {"SN", o(C::cstICMSSN)}, {"10", o(C::cstPart10)},
              {"90", o(C::cstPart90)},   {"41", o(C::cstRep41)},     {"60", o(C::cstRep60)},
              {"02", o(C::cst02)},       {"15", o(C::cst15)},        {"53", o(C::cst53)},
              {"61", o(C::cst61)}}))

KV_TABELA(tCSOSNTagPos, seq({"", "101", "102", "102", "201", "202", "202", "102", "102", "500", "900"}))

#undef KV_TABELA

} // namespace

// Writes both directions from one table, so a code that is read is written back the same unless
// the table repeats a code or a member. Types that read and write through different tables, or
// need one direction, are written by hand below.
#define KV_DF_CONVERSAO_IMPL(Stem, Tipo, tabela)                                              \
    Tipo StrTo##Stem(bool& ok, const QString& s) { return Tipo(StrToEnumerado(ok, s, tabela())); } \
    QString Stem##ToStr(Tipo membro) { return EnumeradoToStr(int(membro), tabela()); }

KV_DF_CONVERSAO_IMPL(IndicadorPagamento, TdfIndicadorPagamento, tIndicadorPagamento)
KV_DF_CONVERSAO_IMPL(TipoImpressao, TdfTipoImpressao, tTipoImpressao)
KV_DF_CONVERSAO_IMPL(TipoEmissao, TdfTipoEmissao, tTipoEmissao)
KV_DF_CONVERSAO_IMPL(TipoAmbiente, TdfTipoAmbiente, tTipoAmbiente)
KV_DF_CONVERSAO_IMPL(ProcessoEmissao, TdfProcessoEmissao, tProcessoEmissao)
KV_DF_CONVERSAO_IMPL(TipoNFe, TdfTipoNFe, tTipoNFe)
KV_DF_CONVERSAO_IMPL(DestinoOperacao, TdfDestinoOperacao, tDestinoOperacao)
KV_DF_CONVERSAO_IMPL(ConsumidorFinal, TdfConsumidorFinal, tConsumidorFinal)
KV_DF_CONVERSAO_IMPL(PresencaComprador, TdfPresencaComprador, tPresencaComprador)
KV_DF_CONVERSAO_IMPL(CRT, TdfCRT, tCRT)
KV_DF_CONVERSAO_IMPL(indIEDest, TdfindIEDest, tindIEDest)
KV_DF_CONVERSAO_IMPL(ECFModRef, TdfECFModRef, tECFModRef)
KV_DF_CONVERSAO_IMPL(OrigemMercadoria, TdfOrigemMercadoria, tOrigemMercadoria)
KV_DF_CONVERSAO_IMPL(CSOSNIcms, TdfCSOSNIcms, tCSOSNIcms)
KV_DF_CONVERSAO_IMPL(DeterminacaoBaseIcms, TdfDeterminacaoBaseIcms, tDeterminacaoBaseIcms)
KV_DF_CONVERSAO_IMPL(DeterminacaoBaseIcmsST, TdfDeterminacaoBaseIcmsST, tDeterminacaoBaseIcmsST)
KV_DF_CONVERSAO_IMPL(MotivoDesoneracaoICMS, TdfMotivoDesoneracaoICMS, tMotivoDesoneracaoICMS)
KV_DF_CONVERSAO_IMPL(Indicador, TIndicador, tIndicador)
KV_DF_CONVERSAO_IMPL(CstIpi, TdfCstIpi, tCstIpi)
KV_DF_CONVERSAO_IMPL(CstPis, TdfCstPis, tCstPis)
KV_DF_CONVERSAO_IMPL(CstCofins, TdfCstCofins, tCstCofins)
KV_DF_CONVERSAO_IMPL(IndSomaPISST, TIndSomaPISST, tIndSomaPISST)
KV_DF_CONVERSAO_IMPL(IndSomaCOFINSST, TIndSomaCOFINSST, tIndSomaCOFINSST)
KV_DF_CONVERSAO_IMPL(ISSQNcSitTrib, TdfISSQNcSitTrib, tISSQNcSitTrib)
KV_DF_CONVERSAO_IMPL(indISS, TdfindISS, tindISS)
KV_DF_CONVERSAO_IMPL(indIncentivo, TdfindIncentivo, tindIncentivo)
KV_DF_CONVERSAO_IMPL(RegTribISSQN, TdfRegTribISSQN, tRegTribISSQN)
KV_DF_CONVERSAO_IMPL(IndicadorTotal, TdfIndicadorTotal, tIndicadorTotal)
KV_DF_CONVERSAO_IMPL(TipoViaTransp, TdfTipoViaTransp, tTipoViaTransp)
KV_DF_CONVERSAO_IMPL(TipoIntermedio, TdfTipoIntermedio, tTipoIntermedio)
KV_DF_CONVERSAO_IMPL(FormaPagamento, TdfFormaPagamento, tFormaPagamento)
KV_DF_CONVERSAO_IMPL(tpIntegra, TtpIntegra, ttpIntegra)
KV_DF_CONVERSAO_IMPL(BandeiraCartao, TdfBandeiraCartao, tBandeiraCartao)
KV_DF_CONVERSAO_IMPL(IndicadorProcesso, TdfIndicadorProcesso, tIndicadorProcesso)
KV_DF_CONVERSAO_IMPL(TipoAutor, TdfTipoAutor, tTipoAutor)
KV_DF_CONVERSAO_IMPL(IndOperacao, TdfIndOperacao, tIndOperacao)

TdfCSTIcms StrToCSTIcms(bool& ok, const QString& s)
{
    // The suffixed codes pick the special groups: "41rep" gives cstRep41 while "41" gives cst41.
    // Unknown text falls back to cstVazio, the table's first entry, with ok false.
    return TdfCSTIcms(StrToEnumerado(ok, s, tCSTIcmsLeitura()));
}

QString CSTIcmsToStr(TdfCSTIcms membro)
{
    // Writing loses the group: cstPart10 becomes "10", which reads back as cst10, and
    // cstICMSOutraUF becomes "90", which reads back as cst90. Code that needs the group must keep
    // the member rather than its text.
    return EnumeradoToStr(int(membro), tCSTIcmsEscrita());
}

TSituacaoDFe StrToSituacaoDFe(bool& ok, const QString& s)
{
    // Codes "1" to "4" give ordinals 0 to 3; anything else gives ordinal 0 with ok false.
    return TSituacaoDFe(StrToEnumerado(ok, s, tSituacaoDFe()));
}

TpcteModal StrToModal(bool& ok, const QString& s)
{
    return TpcteModal(StrToEnumerado(ok, s, tModal()));
}

// Gives the code of the group a CSOSN shares, not its own code: 103, 300 and 400 give "102", and
// 203 gives "202". The table is matched by position with tCSOSNIcms, so a code added there needs
// an entry at the same place here. Use CSOSNIcmsToStr for the value itself.
QString CSOSNIcmsToStrTagPos(TdfCSOSNIcms membro)
{
    return EnumeradoToStr(int(membro), tCSOSNTagPos());
}

QString FormaPagamentoToDescricao(TdfFormaPagamento membro, const QString& xPag)
{
    // Runs parallel to tFormaPagamento, 18 entries each. Code "17" is ordinal 12 and so picks the
    // PIX name; a payment form added to one list has to be added at the same place in the other.
    static const char* const nomes[] = {
        "Dinheiro", "Cheque", "Cartão de Crédito", "Cartão de Débito", "Crédito Loja", "Vale Alimentação",
        "Vale Refeição", "Vale Presente", "Vale Combustível", "Duplicata Mercantil", "Boleto Bancário",
        "Deposito Bancário", "Pagamento Instantâneo (PIX)", "Transferência Bancária", "Programa Fidelidade",
        "Sem Pagamento", "Regime Especial NFF", "Outro"};
    // The free text replaces the name for fpOutro alone; for other members xPag is ignored, and an
    // empty xPag leaves the plain "Outro".
    if (membro == TdfFormaPagamento::fpOutro && !xPag.isEmpty())
        return xPag;
    // Converting to size_t turns a negative ordinal into a huge number, so the single upper-bound
    // test covers both ends and gives a null string.
    const auto i = size_t(membro);
    // Read as UTF-8 because the names hold accented letters; the plain ASCII lists in this code
    // use fromLatin1.
    return i < std::size(nomes) ? QString::fromUtf8(nomes[i]) : QString();
}

QString BandeiraCartaoToDescricao(TdfBandeiraCartao membro)
{
    // Follows the 28 numbered codes of tBandeiraCartao: "99" is ordinal 27, the last name. The
    // table's extra not-informed entry has no name here.
    static const char* const nomes[] = {
        "Visa", "MasterCard", "AmericanExpress", "Sorocred", "Diners Club", "Elo", "Hipercard", "Aura", "Cabal",
        "Alelo", "BanesCard", "CalCard", "Credz", "Discover", "GoodCard", "GreenCard", "Hiper", "JcB", "Mais",
        "MaxVan", "Policard", "RedeCompras", "Sodexo", "ValeCard", "Verocheque", "VR", "Ticket", "Outros"};
    const auto i = size_t(membro);
    return i < std::size(nomes) ? QString::fromLatin1(nomes[i]) : QString();
}

QString IndicadorProcessoToDescricao(TdfIndicadorProcesso membro)
{
    // Ordered by ordinal, not by code: the code "9" is ordinal 5 and gives "OUTROS".
    static const char* const nomes[] = {"SEFAZ", "JUSTIÇA FEDERAL", "JUSTIÇA ESTADUAL", "SECEX / RFB", "CONFAZ",
                                        "OUTROS"};
    const auto i = size_t(membro);
    return i < std::size(nomes) ? QString::fromUtf8(nomes[i]) : QString();
}

// Finds the state abbreviation for a numeric state code, for example 35 gives "SP". A code outside
// the 27 pairs gives a null string, with no other sign of failure.
QString CodigoUFToUF(int codigo)
{
    static const std::pair<int, const char*> ufs[] = {
        {12, "AC"}, {27, "AL"}, {16, "AP"}, {13, "AM"}, {29, "BA"}, {23, "CE"}, {53, "DF"}, {32, "ES"}, {52, "GO"},
        {21, "MA"}, {51, "MT"}, {50, "MS"}, {31, "MG"}, {15, "PA"}, {25, "PB"}, {41, "PR"}, {26, "PE"}, {22, "PI"},
        {33, "RJ"}, {24, "RN"}, {43, "RS"}, {11, "RO"}, {14, "RR"}, {42, "SC"}, {35, "SP"}, {28, "SE"}, {17, "TO"}};
    for (const auto& [c, uf] : ufs) {
        if (c == codigo)
            return QString::fromLatin1(uf);
    }
    return {};
}

namespace {

// One event: its position in kEventos is the member's ordinal. Codes are not unique there;
// "110112" belongs to both teEncerramento and teCancSubst. A code alone therefore cannot name a
// member, which is why reading asks for the document kind.
struct EventoInfo {
    const char* codigo;
    const char* nome;  // member name; the plain name drops the "te" prefix
};

// In ordinal order of TdfTpEvento.
const EventoInfo kEventos[] = {
    {"-99999", "teNaoMapeado"}, {"110110", "teCCe"}, {"110111", "teCancelamento"},
    {"210200", "teManifDestConfirmacao"}, {"210210", "teManifDestCiencia"},
    {"210220", "teManifDestDesconhecimento"}, {"210240", "teManifDestOperNaoRealizada"},
    {"110112", "teEncerramento"}, {"110113", "teEPEC"}, {"110114", "teInclusaoCondutor"},
    {"110160", "teMultiModal"}, {"310620", "teRegistroPassagem"}, {"510620", "teRegistroPassagemBRId"},
    {"110140", "teEPECNFe"}, {"610600", "teRegistroCTe"}, {"610501", "teRegistroPassagemNFeCancelado"},
    {"610550", "teRegistroPassagemNFeRFID"}, {"610601", "teCTeCancelado"}, {"610611", "teMDFeCancelado"},
    {"990900", "teVistoriaSuframa"}, {"111500", "tePedProrrog1"}, {"111501", "tePedProrrog2"},
    {"111502", "teCanPedProrrog1"}, {"111503", "teCanPedProrrog2"}, {"411500", "teEventoFiscoPP1"},
    {"411501", "teEventoFiscoPP2"}, {"411502", "teEventoFiscoCPP1"}, {"411503", "teEventoFiscoCPP2"},
    {"610500", "teRegistroPassagemNFe"}, {"990910", "teConfInternalizacao"}, {"000000", "teCTeAutorizado"},
    {"610610", "teMDFeAutorizado"}, {"610110", "tePrestDesacordo"}, {"110170", "teGTV"},
    {"310610", "teMDFeAutorizado2"}, {"110115", "teNaoEmbarque"}, {"310611", "teMDFeCancelado2"},
    {"610614", "teMDFeAutorizadoComCTe"}, {"610510", "teRegPasNfeProMDFe"}, {"610514", "teRegPasNfeProMDFeCte"},
    {"610554", "teRegPasAutMDFeComCte"}, {"610615", "teCancelamentoMDFeAutComCTe"},
    {"790700", "teAverbacaoExportacao"}, {"240130", "teAutCteComplementar"}, {"240131", "teCancCteComplementar"},
    {"240140", "teCTeSubstituicao"}, {"240150", "teCTeAnulacao"}, {"240160", "teLiberacaoEPEC"},
    {"240170", "teLiberacaoPrazoCanc"}, {"440130", "teAutorizadoRedespacho"},
    {"440140", "teautorizadoRedespIntermed"}, {"440150", "teAutorizadoSubcontratacao"},
    {"440160", "teautorizadoServMultimodal"}, {"110112", "teCancSubst"}, {"110116", "teAlteracaoPoltrona"},
    {"110180", "teComprEntrega"}, {"110181", "teCancComprEntrega"}, {"110115", "teInclusaoDFe"},
    {"240140", "teAutorizadoSubstituicao"}, {"240150", "teAutorizadoAjuste"},
    {"240170", "teLiberacaoPrazoCancelado"}, {"110116", "tePagamentoOperacao"}, {"110117", "teExcessoBagagem"},
    {"310112", "teEncerramentoFisco"}, {"110130", "teComprEntregaNFe"}, {"110131", "teCancComprEntregaNFe"},
    {"110150", "teAtorInteressadoNFe"}, {"610130", "teComprEntregaCTe"}, {"610131", "teCancComprEntregaCTe"},
    {"110117", "teConfirmaServMDFe"}, {"110118", "teAlteracaoPagtoServMDFe"}, {"610111", "teCancPrestDesacordo"},
    {"110190", "teInsucessoEntregaCTe"}, {"110191", "teCancInsucessoEntregaCTe"}};
// Stops the build when an entry is added or dropped without updating the number. It checks the
// count alone; two swapped entries would pass and give wrong codes, so order has to be checked by
// hand against the enum.
static_assert(std::size(kEventos) == 74);

} // namespace

QString TpEventoToStr(TdfTpEvento membro)
{
    // teNaoMapeado, at position 0, gives "-99999"; an ordinal past the table gives a null string
    // instead.
    const auto i = size_t(membro);
    return i < std::size(kEventos) ? QString::fromLatin1(kEventos[i].codigo) : QString();
}

// Gives an event's plain name. Most come from the table by dropping two letters, so "teCCe"
// becomes "CCe"; the switch holds the members whose name cannot be made that way or that have
// none.
QString TpEventoToNome(TdfTpEvento membro)
{
    using E = TdfTpEvento;
    switch (membro) {
    // These two table names go on in lower case after "te", so cutting the prefix would give
    // "autorizadoRedespIntermed" without its capital.
    case E::teautorizadoRedespIntermed:
        return QStringLiteral("AutorizadoRedespIntermed");
    case E::teautorizadoServMultimodal:
        return QStringLiteral("AutorizadoServMultimodal");
    // Cutting the prefix would give just "CancSubst"; this event uses a longer name.
    case E::teCancSubst:
        return QStringLiteral("CancelamentoPorSubstituicao");
    // These nine members give a null string although kEventos lists them, so a caller must allow
    // for an empty name on a valid event.
    case E::teComprEntrega:
    case E::teCancComprEntrega:
    case E::teInclusaoDFe:
    case E::teAutorizadoSubstituicao:
    case E::teAutorizadoAjuste:
    case E::teLiberacaoPrazoCancelado:
    case E::tePagamentoOperacao:
    case E::teConfirmaServMDFe:
    case E::teAlteracaoPagtoServMDFe:
        return {};
    default:
        break;
    }
    const auto i = size_t(membro);
    // Skipping two characters relies on each name in the table starting with "te"; a new entry
    // without that prefix would lose its first two letters.
    return i < std::size(kEventos) ? QString::fromLatin1(kEventos[i].nome + 2) : QString();
}

// Finds the schema member from a schema name, with or without the "sch" prefix and with anything
// from the first underscore on ignored. "procNFe_v4.00" is cut to "procNFe", becomes "schprocNFe"
// and gives ordinal 2. Unlike the code conversions it has no fallback member.
TSchemaDFe StrToSchemaDFe(const QString& s)
{
    // The position is returned as the member, so this list must keep the order of TSchemaDFe.
    static const char* const nomes[] = {
        "schresNFe", "schresEvento", "schprocNFe", "schprocEventoNFe", "schresCTe", "schprocCTe",
        "schprocCTeOS", "schprocEventoCTe", "schresMDFe", "schprocMDFe", "schprocEventoMDFe", "schresBPe",
        "schprocBPe", "schprocEventoBPe", "schprocGTVe"};
    // Without an underscore the whole text is the name. One at the very start leaves an empty
    // name, which becomes "sch", matches nothing and throws.
    const qsizetype p = s.indexOf(QLatin1Char('_'));
    QString nome = p >= 0 ? s.left(p) : s;
    if (!nome.startsWith(QLatin1String("sch")))
        nome.prepend(QLatin1String("sch"));
    for (size_t i = 0; i < std::size(nomes); ++i) {
        if (QString::compare(nome, QLatin1StringView(nomes[i]), Qt::CaseInsensitive) == 0)
            return TSchemaDFe(i);
    }
    // The message shows the name as it was searched, cut and prefixed, rather than the caller's
    // original text.
    throw EKvFiscalErro(QLatin1Char('"') + nome + QLatin1Char('"') +
                        QString::fromUtf8(" não é um valor TSchemaDFe válido."));
}

namespace {

// Adds a converter unless its document kind already has one; the first registration stays and
// later ones are dropped without notice. It takes no lock, so callers must hold the registry's
// mutex or, like the Registro constructor, run before others can reach the list.
void registrarSemTrava(std::vector<TStrToTpEventoDFe>& itens, TStrToTpEvento conversor, const QString& nomeDFe)
{
    // Stored in upper case so that lookups, which also upper-case their argument, can compare
    // exactly: "NFe" and "nfe" are the same kind.
    const QString nome = nomeDFe.toUpper();
    for (const auto& item : itens) {
        if (item.NomeDFe == nome)
            return;
    }
    itens.push_back({std::move(conversor), nome});
}

// The converter list with its lock. The constructor body may already fill itens, since members are
// built before it runs, and it needs no lock because the object is not yet visible to other
// threads.
struct Registro {
    // The NF-e converter is there from the first use on, as if registered at start-up.
    Registro() { registrarSemTrava(itens, &StrToTpEventoNFe, QStringLiteral("NFe")); }
    // Guards itens; registration and lookup both take it.
    std::mutex mutex;
    std::vector<TStrToTpEventoDFe> itens;
};

Registro& registro()
{
    // Built at first use, so a registration made while other static objects are being initialised
    // still finds a ready registry.
    static Registro r;
    return r;
}

} // namespace

// Registers the event converter of a document kind and may be called from several threads.
// Registering "NFe" in any letter case has no effect, as that kind is taken when the registry is
// built.
void RegistrarConversorTpEvento(TStrToTpEvento conversor, const QString& nomeDFe)
{
    Registro& r = registro();
    std::lock_guard trava(r.mutex);
    registrarSemTrava(r.itens, std::move(conversor), nomeDFe);
}

// Reads an event code by the rules of one document kind. The converter for that kind sets ok and
// the result.
TdfTpEvento StrToTpEventoPorDFe(bool& ok, const QString& s, const QString& nomeDFe)
{
    Registro& r = registro();
    // Matching converters are copied out so they can run after the lock is released. std::mutex is
    // not recursive, so a converter that used the registry itself under the lock would block, and
    // a slow one would hold up other threads.
    std::vector<TStrToTpEvento> conversores;
    {
        std::lock_guard trava(r.mutex);
        const QString nome = nomeDFe.toUpper();
        for (const auto& item : r.itens) {
            // Registration keeps kinds unique, so this finds one converter at most.
            if (item.NomeDFe == nome)
                conversores.push_back(item.StrToTpEventoMethod);
        }
    }
    // Set before the loop because an unregistered kind runs no converter at all: the caller then
    // gets teNaoMapeado with ok false.
    ok = false;
    TdfTpEvento resultado = TdfTpEvento::teNaoMapeado;
    for (const auto& c : conversores)
        resultado = c(ok, s);
    return resultado;
}

} // namespace kv

#undef KV_DF_CONVERSAO_IMPL
