#pragma once
// The code families of the PayGo Web library, their names (used in every log
// line and in some operator messages), the currency conversions and the
// layout of one data-capture record as the library writes it.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace kv::tef {

// Return codes the wrapper checks.
constexpr int16_t PWRET_OK = 0;
constexpr int16_t PWRET_FROMHOSTPENDTRN = -2599;
constexpr int16_t PWRET_INVPARAM = -2499;
constexpr int16_t PWRET_NOTINST = -2498;
constexpr int16_t PWRET_MOREDATA = -2497;
constexpr int16_t PWRET_NODATA = -2496;
constexpr int16_t PWRET_DISPLAY = -2495;
constexpr int16_t PWRET_INVCALL = -2494;
constexpr int16_t PWRET_NOTHING = -2493;
constexpr int16_t PWRET_BUFOVFLW = -2492;
constexpr int16_t PWRET_CANCEL = -2491;
constexpr int16_t PWRET_TIMEOUT = -2490;
constexpr int16_t PWRET_TRNNOTINIT = -2488;
constexpr int16_t PWRET_DLLNOTINIT = -2487;
constexpr int16_t PWRET_FALLBACK = -2486;
constexpr int16_t PWRET_WRITERR = -2485;
constexpr int16_t PWRET_PPCOMERR = -2484;
constexpr int16_t PWRET_NOMANDATORY = -2483;
constexpr int16_t PWRET_INVALIDTRN = -2482;
constexpr int16_t PWRET_PPS_CANCEL = -2113;
constexpr int16_t PWRET_PPS_TIMEOUT = -2112;
constexpr int16_t PWRET_PPS_CANCEL2 = -402;
constexpr int16_t PWRET_PPS_TIMEOUT2 = -400;

// Operations.
constexpr uint8_t PWOPER_NULL = 0;
constexpr uint8_t PWOPER_ADMIN = 32;
constexpr uint8_t PWOPER_SALE = 33;
constexpr uint8_t PWOPER_SALEVOID = 34;
constexpr uint8_t PWOPER_PREPAID = 35;
constexpr uint8_t PWOPER_CHECKINQ = 36;
constexpr uint8_t PWOPER_VERSION = 252;

// Confirmation statuses.
constexpr uint32_t PWCNF_CNF_AUTO = 289;
constexpr uint32_t PWCNF_CNF_MANU_AUT = 12833;
constexpr uint32_t PWCNF_REV_MANU_AUT = 12849;
constexpr uint32_t PWCNF_REV_ABORT = 274737;
constexpr uint32_t PWCNF_REV_PWR_AUT = 536881;
constexpr uint32_t PWCNF_REV_FISC_AUT = 602417;

// Data-capture kinds.
constexpr uint8_t PWDAT_MENU = 1;
constexpr uint8_t PWDAT_TYPED = 2;
constexpr uint8_t PWDAT_CARDINF = 3;
constexpr uint8_t PWDAT_PPENTRY = 5;
constexpr uint8_t PWDAT_PPENCPIN = 6;
constexpr uint8_t PWDAT_CARDOFF = 9;
constexpr uint8_t PWDAT_CARDONL = 10;
constexpr uint8_t PWDAT_PPCONF = 11;
constexpr uint8_t PWDAT_BARCODE = 12;
constexpr uint8_t PWDAT_PPREMCRD = 13;
constexpr uint8_t PWDAT_PPGENCMD = 14;
constexpr uint8_t PWDAT_PPDATAPOSCNF = 16;
constexpr uint8_t PWDAT_USERAUTH = 17;
constexpr uint8_t PWDAT_DSPCHECKOUT = 18;
constexpr uint8_t PWDAT_TSTKEY = 19;
constexpr uint8_t PWDAT_DSPQRCODE = 20;

// Validation rules and accepted characters of a typed field.
constexpr uint8_t PWVAL_Nenhuma = 0;
constexpr uint8_t PWVAL_NaoVazio = 1;
constexpr uint8_t PWVAL_Modulo10 = 2;
constexpr uint8_t PWVAL_CPF_CNPJ = 3;
constexpr uint8_t PWVAL_MMAA = 4;
constexpr uint8_t PWVAL_DDMMAA = 5;
constexpr uint8_t PWVAL_DuplaDigitacao = 6;
constexpr uint8_t PWTYP_ReadOnly = 0;
constexpr uint8_t PWTYP_Numerico = 1;
constexpr uint8_t PWTYP_AlfaNumEsp = 7;

// Pin-pad prompts.
constexpr uint16_t PWDPIN_DIGITE_O_TELEFONE = 3;
constexpr uint16_t PWDPIN_DIGITE_O_CPF = 7;
constexpr uint16_t PWDPIN_DIGITE_O_CNPJ = 13;

// Information items.
constexpr uint16_t PWINFO_RET = 0;
constexpr uint16_t PWINFO_POSID = 17;
constexpr uint16_t PWINFO_AUTNAME = 21;
constexpr uint16_t PWINFO_AUTVER = 22;
constexpr uint16_t PWINFO_AUTDEV = 23;
constexpr uint16_t PWINFO_DESTTCPIP = 27;
constexpr uint16_t PWINFO_MERCHCNPJCPF = 28;
constexpr uint16_t PWINFO_AUTCAP = 36;
constexpr uint16_t PWINFO_TOTAMNT = 37;
constexpr uint16_t PWINFO_CURRENCY = 38;
constexpr uint16_t PWINFO_CURREXP = 39;
constexpr uint16_t PWINFO_FISCALREF = 40;
constexpr uint16_t PWINFO_CARDTYPE = 41;
constexpr uint16_t PWINFO_DATETIME = 49;
constexpr uint16_t PWINFO_REQNUM = 50;
constexpr uint16_t PWINFO_AUTHSYST = 53;
constexpr uint16_t PWINFO_VIRTMERCH = 54;
constexpr uint16_t PWINFO_AUTMERCHID = 56;
constexpr uint16_t PWINFO_FINTYPE = 59;
constexpr uint16_t PWINFO_INSTALLMENTS = 60;
constexpr uint16_t PWINFO_INSTALLMDATE = 61;
constexpr uint16_t PWINFO_RESULTMSG = 66;
constexpr uint16_t PWINFO_CNFREQ = 67;
constexpr uint16_t PWINFO_AUTLOCREF = 68;
constexpr uint16_t PWINFO_AUTEXTREF = 69;
constexpr uint16_t PWINFO_AUTHCODE = 70;
constexpr uint16_t PWINFO_INSTALLM1AMT = 79;
constexpr uint16_t PWINFO_INSTALLMAMNT = 80;
constexpr uint16_t PWINFO_RCPTFULL = 82;
constexpr uint16_t PWINFO_RCPTMERCH = 83;
constexpr uint16_t PWINFO_RCPTCHOLDER = 84;
constexpr uint16_t PWINFO_RCPTCHSHORT = 85;
constexpr uint16_t PWINFO_TRNORIGDATE = 87;
constexpr uint16_t PWINFO_TRNORIGNSU = 88;
constexpr uint16_t PWINFO_TRNORIGAMNT = 96;
constexpr uint16_t PWINFO_TRNORIGAUTH = 98;
constexpr uint16_t PWINFO_PROCESSMSG = 111;
constexpr uint16_t PWINFO_TRNORIGREQNUM = 114;
constexpr uint16_t PWINFO_TRNORIGTIME = 115;
constexpr uint16_t PWINFO_CNCDSPMSG = 116;
constexpr uint16_t PWINFO_CNCPPMSG = 117;
constexpr uint16_t PWINFO_TRNORIGLOCREF = 120;
constexpr uint16_t PWINFO_CARDFULLPAN = 193;
constexpr uint16_t PWINFO_CARDEXPDATE = 194;
constexpr uint16_t PWINFO_CARDPARCPAN = 200;
constexpr uint16_t PWINFO_BARCODENTMODE = 233;
constexpr uint16_t PWINFO_BARCODE = 234;
constexpr uint16_t PWINFO_MERCHADDDATA4 = 243;
constexpr uint16_t PWINFO_RCPTPRN = 244;
constexpr uint16_t PWINFO_AUTHMNGTUSER = 245;
constexpr uint16_t PWINFO_AUTHTECHUSER = 246;
constexpr uint16_t PWINFO_TRNORIGAUTHCODE = 254;
constexpr uint16_t PWINFO_CHOLDERNAME = 7992;
constexpr uint16_t PWINFO_MERCHNAMEPDC = 7993;
constexpr uint16_t PWINFO_AUTHPOSQRCODE = 8055;
constexpr uint16_t PWINFO_USINGPINPAD = 32513;
constexpr uint16_t PWINFO_PPCOMMPORT = 32514;
constexpr uint16_t PWINFO_IDLEPROCTIME = 32516;
constexpr uint16_t PWINFO_PNDAUTHSYST = 32517;
constexpr uint16_t PWINFO_PNDVIRTMERCH = 32518;
constexpr uint16_t PWINFO_PNDREQNUM = 32519;
constexpr uint16_t PWINFO_PNDAUTLOCREF = 32520;
constexpr uint16_t PWINFO_PNDAUTEXTREF = 32521;
constexpr uint16_t PWINFO_PPINFO = 32533;
constexpr uint16_t PWINFO_DSPQRPREF = 32592;

QString PWINFOToString(uint16_t iINFO);
QString PWOPERToString(uint8_t iOPER);
QString PWCNFToString(uint32_t iCNF);
QString PWRETToString(int16_t iRET);
QString PWDATToString(uint8_t bTipoDeDado);
QString PWVALToString(uint8_t bValidacaoDado);
QString PWTYPToString(uint8_t bTiposEntradaPermitidos);
QString PWDPINToString(uint16_t iDPIN);
// Whether the PWINFO code has a name of its own (the items read back after
// a transaction are those).
bool PWINFOTemNome(uint16_t iINFO);
// Every named PWINFO code, ascending.
const std::vector<uint16_t>& PWINFOCodigos();

uint16_t MoedaToISO4217(uint8_t moeda);
uint8_t ISO4217ToMoeda(uint16_t iso);

// Items whose value is card data or the holder: never logged in clear.
bool PWINFOSensivel(uint16_t iINFO);
// A value of such an item as it may reach a log.
QString PWINFOValorParaLog(uint16_t iINFO, const QString& valor);

// One data-capture request, as the library lays it out (12500 bytes).
#pragma pack(push, 1)
struct PW_GetData {
    uint16_t wIdentificador;
    uint8_t bTipoDeDado;
    char szPrompt[84];
    uint8_t bNumOpcoesMenu;
    char vszTextoMenu[40][41];
    char vszValorMenu[40][256];
    char szMascaraDeCaptura[41];
    uint8_t bTiposEntradaPermitidos;
    uint8_t bTamanhoMinimo;
    uint8_t bTamanhoMaximo;
    uint32_t ulValorMinimo;
    uint32_t ulValorMaximo;
    uint8_t bOcultarDadosDigitados;
    uint8_t bValidacaoDado;
    uint8_t bAceitaNulo;
    char szValorInicial[41];
    uint8_t bTeclasDeAtalho;
    char szMsgValidacao[84];
    char szMsgConfirmacao[84];
    char szMsgDadoMaior[84];
    char szMsgDadoMenor[84];
    uint8_t bCapturarDataVencCartao;
    uint8_t alinhamento1[2];
    uint32_t ulTipoEntradaCartao;
    uint8_t bItemInicial;
    uint8_t bNumeroCapturas;
    char szMsgPrevia[84];
    uint8_t bTipoEntradaCodigoBarras;
    uint8_t bOmiteMsgAlerta;
    uint8_t bIniciaPelaEsquerda;
    uint8_t bNotificarCancelamento;
    uint8_t bAlinhaPelaDireita;
    uint8_t alinhamento2;
};
#pragma pack(pop)
static_assert(sizeof(PW_GetData) == 12500, "PW_GetData must keep the library's layout");

// Room of the capture array handed to PW_iExecTransac.
constexpr int PWGetDataRegistros = 11;

// A fixed text field of a record: up to its first zero byte or its size,
// whichever comes first (the library's texts are single-byte ANSI).
QString TextoCampoPW(const char* campo, std::size_t tamanho);
template <std::size_t N> QString TextoCampoPW(const char (&campo)[N]) { return TextoCampoPW(campo, N); }
// The number of menu options a record really carries (at most 40).
int NumOpcoesMenuPW(const PW_GetData& d);

// The lines of the log dump of one record.
QStringList DescreverPWGetData(const PW_GetData& d, int indice);

} // namespace kv::tef
