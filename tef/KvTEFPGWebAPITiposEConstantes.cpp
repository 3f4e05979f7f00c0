/*
 * Turns the numbers and raw records of the PayGo Web library into readable text, mainly for logs.
 * Constant tables pair codes with names, and two lookup templates serve the converters, which fall
 * back to prefix plus number when a code is not listed. Return codes take a separate path through
 * runs of consecutive values. DescreverPWGetData sits on top: it decodes a record's text fields,
 * names its codes and passes its initial value through the masking rule before listing it line by
 * line. Nothing here changes after it is built, so calls may come in any order.
 */
#include "tef/KvTEFPGWebAPITiposEConstantes.h"

#include "platform/TextCodec.h"

#include <cstring>

namespace kv::tef {

namespace {

// One row of a code table. The code is held as long long so that the same row type fits the 8, 16
// and 32 bit codes of the converters without narrowing.
struct Nome {
    long long codigo;
    const char* nome;
};

// Besides naming items, this table decides what PWINFOTemNome answers and what PWINFOCodigos
// lists, so a row added here reaches all three. Codes must stay within 16 bits, because
// PWINFOCodigos narrows them to uint16_t; the largest at present is 65500. The numbering has gaps,
// and a code that falls in one, such as 1, is printed as PWINFO_1.
const Nome kPWINFO[] = {
    {0, "PWINFO_RET"}, {2, "PWINFO_OPERATION"}, {3, "PWINFO_PPPPWD"}, {9, "PWINFO_LOCALIP"},
    {10, "PWINFO_GATEWAY"}, {11, "PWINFO_SUBNETMASK"}, {12, "PWINFO_SSID"}, {17, "PWINFO_POSID"},
    {21, "PWINFO_AUTNAME"}, {22, "PWINFO_AUTVER"}, {23, "PWINFO_AUTDEV"}, {27, "PWINFO_DESTTCPIP"},
    {28, "PWINFO_MERCHCNPJCPF"}, {36, "PWINFO_AUTCAP"}, {37, "PWINFO_TOTAMNT"}, {38, "PWINFO_CURRENCY"},
    {39, "PWINFO_CURREXP"}, {40, "PWINFO_FISCALREF"}, {41, "PWINFO_CARDTYPE"}, {42, "PWINFO_PRODUCTNAME"},
    {49, "PWINFO_DATETIME"}, {50, "PWINFO_REQNUM"}, {53, "PWINFO_AUTHSYST"}, {54, "PWINFO_VIRTMERCH"},
    {56, "PWINFO_AUTMERCHID"}, {58, "PWINFO_PHONEFULLNO"}, {59, "PWINFO_FINTYPE"}, {60, "PWINFO_INSTALLMENTS"},
    {61, "PWINFO_INSTALLMDATE"}, {62, "PWINFO_PRODUCTID"}, {66, "PWINFO_RESULTMSG"}, {67, "PWINFO_CNFREQ"},
    {68, "PWINFO_AUTLOCREF"}, {69, "PWINFO_AUTEXTREF"}, {70, "PWINFO_AUTHCODE"}, {71, "PWINFO_AUTRESPCODE"},
    {72, "PWINFO_AUTDATETIME"}, {73, "PWINFO_DISCOUNTAMT"}, {74, "PWINFO_CASHBACKAMT"}, {75, "PWINFO_CARDNAME"},
    {76, "PWINFO_ONOFF"}, {77, "PWINFO_BOARDINGTAX"}, {78, "PWINFO_TIPAMOUNT"}, {79, "PWINFO_INSTALLM1AMT"},
    {80, "PWINFO_INSTALLMAMNT"}, {82, "PWINFO_RCPTFULL"}, {83, "PWINFO_RCPTMERCH"}, {84, "PWINFO_RCPTCHOLDER"},
    {85, "PWINFO_RCPTCHSHORT"}, {87, "PWINFO_TRNORIGDATE"}, {88, "PWINFO_TRNORIGNSU"}, {89, "PWINFO_SALDOVOUCHER"},
    {96, "PWINFO_TRNORIGAMNT"}, {98, "PWINFO_TRNORIGAUTH"}, {108, "PWINFO_LANGUAGE"}, {111, "PWINFO_PROCESSMSG"},
    {114, "PWINFO_TRNORIGREQNUM"}, {115, "PWINFO_TRNORIGTIME"}, {116, "PWINFO_CNCDSPMSG"}, {117, "PWINFO_CNCPPMSG"},
    {120, "PWINFO_TRNORIGLOCREF"}, {135, "PWINFO_AUTHSYSTEXTENDED"}, {192, "PWINFO_CARDENTMODE"},
    {193, "PWINFO_CARDFULLPAN"}, {194, "PWINFO_CARDEXPDATE"}, {196, "PWINFO_CARDNAMESTD"},
    {197, "PWINFO_PRODNAMEDESC"}, {200, "PWINFO_CARDPARCPAN"}, {207, "PWINFO_CHOLDVERIF"},
    {214, "PWINFO_EMVRESPCODE"}, {216, "PWINFO_AID"}, {233, "PWINFO_BARCODENTMODE"}, {234, "PWINFO_BARCODE"},
    {240, "PWINFO_MERCHADDDATA1"}, {241, "PWINFO_MERCHADDDATA2"}, {242, "PWINFO_MERCHADDDATA3"},
    {243, "PWINFO_MERCHADDDATA4"}, {244, "PWINFO_RCPTPRN"}, {245, "PWINFO_AUTHMNGTUSER"},
    {246, "PWINFO_AUTHTECHUSER"}, {250, "PWINFO_MERCHNAMERCPT"}, {251, "PWINFO_PRODESTABRCPT"},
    {252, "PWINFO_PRODCLIRCPT"}, {253, "PWINFO_EMVCRYPTTYPE"}, {254, "PWINFO_TRNORIGAUTHCODE"},
    {7969, "PWINFO_PAYMNTTYPE"}, {7990, "PWINFO_GRAPHICRCPHEADER"}, {7991, "PWINFO_GRAPHICRCPFOOTER"},
    {7992, "PWINFO_CHOLDERNAME"}, {7993, "PWINFO_MERCHNAMEPDC"}, {8000, "PWINFO_TRANSACDESCRIPT"},
    {8001, "PWINFO_ARQC"}, {8002, "PWINFO_DEFAULTCARDPARCPAN"}, {8003, "PWINFO_SOFTDESCRIPTOR"},
    {8004, "PWINFO_RCPTADDINFOESTABCLI"}, {8005, "PWINFO_RCPTADDINFOCLI"}, {8006, "PWINFO_RCPTADDINFOESTAB"},
    {8025, "PWINFO_SPLITPAYMENT"}, {8055, "PWINFO_AUTHPOSQRCODE"}, {8065, "PWINFO_WALLETUSERIDTYPE"},
    {8081, "PWINFO_RCPTECVID"}, {32513, "PWINFO_USINGPINPAD"}, {32514, "PWINFO_PPCOMMPORT"},
    {32516, "PWINFO_IDLEPROCTIME"}, {32517, "PWINFO_PNDAUTHSYST"}, {32518, "PWINFO_PNDVIRTMERCH"},
    {32519, "PWINFO_PNDREQNUM"}, {32520, "PWINFO_PNDAUTLOCREF"}, {32521, "PWINFO_PNDAUTEXTREF"},
    {32522, "PWINFO_LOCALINFO1"}, {32523, "PWINFO_SERVERPND"}, {32533, "PWINFO_PPINFO"},
    {32534, "PWINFO_RESULTID"}, {32535, "PWINFO_DSPCHECKOUT1"}, {32536, "PWINFO_DSPCHECKOUT2"},
    {32537, "PWINFO_DSPCHECKOUT3"}, {32538, "PWINFO_DSPCHECKOUT4"}, {32539, "PWINFO_DSPCHECKOUT5"},
    {32540, "PWINFO_CTLSCAPTURE"}, {32541, "PWINFO_CHOLDERGRARCP"}, {32542, "PWINFO_MERCHGRARCP"},
    {32543, "PWINFO_AUTADDRESS"}, {32544, "PWINFO_APN"}, {32545, "PWINFO_LIBVERSION"},
    {32560, "PWINFO_TSTKEYTYPE"}, {32562, "PWINFO_TKPINDUKPT3DES"}, {32563, "PWINFO_TKPINMK3DES"},
    {32564, "PWINFO_TKPINMKDES"}, {32565, "PWINFO_TKDADOSDUKPT3DES"}, {32566, "PWINFO_TKDADOSMK3DES"},
    {32567, "PWINFO_TKDADOSMKDES"}, {32568, "PWINFO_DSPTESTKEY"}, {32569, "PWINFO_GETKSNPIN"},
    {32576, "PWINFO_GETKSNDATA"}, {32577, "PWINFO_PINDUKPT3DESNAME"}, {32578, "PWINFO_PINMK3DESNAME"},
    {32579, "PWINFO_PINMKDESNAME"}, {32580, "PWINFO_DATADUKPT3DESNAME"}, {32581, "PWINFO_DATAMK3DESNAME"},
    {32582, "PWINFO_DATAMKDESNAME"}, {32583, "PWINFO_SERNUM"}, {32584, "PWINFO_MACADDR"}, {32585, "PWINFO_IMEI"},
    {32586, "PWINFO_IPADDRESS"}, {32587, "PWINFO_SSID_IDX"}, {32588, "PWINFO_DNSSERVER_P"},
    {32589, "PWINFO_DNSSERVER_S"}, {32590, "PWINFO_OSVERSION"}, {32591, "PWINFO_APPDOWNLOADVER"},
    {32592, "PWINFO_DSPQRPREF"}, {32593, "PWINFO_SELFATT"}, {40722, "PWINFO_GRAPHICRCP"},
    {40727, "PWINFO_OPERATIONORIG"}, {48902, "PWINFO_DUEAMNT"}, {48905, "PWINFO_READJUSTEDAMNT"},
    {48909, "PWINFO_TRNORIGDATETIME"}, {48910, "PWINFO_DATETIMERCPT"}, {49040, "PWINFO_UNIQUEID"},
    {65500, "PWINFO_CONFTRANSIDENT"},
};

// Operation codes fit in one byte, the width PWOPERToString accepts. Gaps are expected: 24 has no
// row and comes out as PWOPER_24.
const Nome kPWOPER[] = {
    {0, "PWOPER_NULL"}, {1, "PWOPER_INSTALL"}, {2, "PWOPER_PARAMUPD"}, {16, "PWOPER_REPRINT"},
    {17, "PWOPER_RPTTRUNC"}, {18, "PWOPER_RPTDETAIL"}, {19, "PWOPER_REPRNTNTRANSACTION"}, {20, "PWOPER_COMMTEST"},
    {21, "PWOPER_RPTSUMMARY"}, {22, "PWOPER_TRANSACINQ"}, {23, "PWOPER_ROUTINGINQ"}, {32, "PWOPER_ADMIN"},
    {33, "PWOPER_SALE"}, {34, "PWOPER_SALEVOID"}, {35, "PWOPER_PREPAID"}, {36, "PWOPER_CHECKINQ"},
    {37, "PWOPER_RETBALINQ"}, {38, "PWOPER_CRDBALINQ"}, {39, "PWOPER_INITIALIZ"}, {40, "PWOPER_SETTLEMNT"},
    {41, "PWOPER_PREAUTH"}, {42, "PWOPER_PREAUTVOID"}, {43, "PWOPER_CASHWDRWL"}, {44, "PWOPER_LOCALMAINT"},
    {45, "PWOPER_FINANCINQ"}, {46, "PWOPER_ADDRVERIF"}, {47, "PWOPER_SALEPRE"}, {48, "PWOPER_LOYCREDIT"},
    {49, "PWOPER_LOYCREDVOID"}, {50, "PWOPER_LOYDEBIT"}, {51, "PWOPER_LOYDEBVOID"}, {52, "PWOPER_BILLPAYMENT"},
    {53, "PWOPER_DOCPAYMENTQ"}, {54, "PWOPER_LOGON"}, {55, "PWOPER_SRCHPREAUTH"}, {56, "PWOPER_ADDPREAUTH"},
    {57, "PWOPER_VOID"}, {64, "PWOPER_STATISTICS"}, {65, "PWOPER_CARDPAYMENT"}, {68, "PWOPER_CARDPAYMENTVOID"},
    {69, "PWOPER_CASHWDRWLVOID"}, {70, "PWOPER_CARDUNLOCK"}, {72, "PWOPER_UPDATEDCHIP"},
    {73, "PWOPER_RPTPROMOTIONAL"}, {74, "PWOPER_SALESUMMARY"}, {75, "PWOPER_STATISTICSAUTHORIZER"},
    {76, "PWOPER_OTHERADMIN"}, {78, "PWOPER_BILLPAYMENTVOID"}, {240, "PWOPER_TSTKEY"}, {241, "PWOPER_EXPORTLOGS"},
    {250, "PWOPER_COMMONDATA"}, {251, "PWOPER_SHOWPDC"}, {252, "PWOPER_VERSION"}, {253, "PWOPER_CONFIG"},
    {254, "PWOPER_MAINTENANCE"},
};

// These codes need 32 bits: 78129 and the larger ones would be cut by a 16 bit parameter and then
// match no row or the wrong one.
const Nome kPWCNF[] = {
    {289, "PWCNF_CNF_AUTO"}, {12833, "PWCNF_CNF_MANU_AUT"}, {12849, "PWCNF_REV_MANU_AUT"},
    {78129, "PWCNF_REV_PRN_AUT"}, {143665, "PWCNF_REV_DISP_AUT"}, {209201, "PWCNF_REV_COMM_AUT"},
    {274737, "PWCNF_REV_ABORT"}, {471345, "PWCNF_REV_OTHER_AUT"}, {536881, "PWCNF_REV_PWR_AUT"},
    {602417, "PWCNF_REV_FISC_AUT"},
};

// Codes with no row here, such as 4 or 15, still give a usable log line through the numeric
// fallback, PWDAT_4 or PWDAT_15.
const Nome kPWDAT[] = {
    {1, "PWDAT_MENU"}, {2, "PWDAT_TYPED"}, {3, "PWDAT_CARDINF"}, {5, "PWDAT_PPENTRY"}, {6, "PWDAT_PPENCPIN"},
    {9, "PWDAT_CARDOFF"}, {10, "PWDAT_CARDONL"}, {11, "PWDAT_PPCONF"}, {12, "PWDAT_BARCODE"},
    {13, "PWDAT_PPREMCRD"}, {14, "PWDAT_PPGENCMD"}, {16, "PWDAT_PPDATAPOSCNF"}, {17, "PWDAT_USERAUTH"},
    {18, "PWDAT_DSPCHECKOUT"}, {19, "PWDAT_TSTKEY"}, {20, "PWDAT_DSPQRCODE"},
};

// Names for the validation rule a record asks for on typed data. They are used for display, and
// the rules themselves are not applied here.
const Nome kPWVAL[] = {
    {0, "PWVAL_Nenhuma"}, {1, "PWVAL_NaoVazio"}, {2, "PWVAL_Modulo10"}, {3, "PWVAL_CPF_CNPJ"},
    {4, "PWVAL_MMAA"}, {5, "PWVAL_DDMMAA"}, {6, "PWVAL_DuplaDigitacao"},
};

// The lookup compares the whole value and does not split it into bits, so 4, 5 and 6 are shown as
// PWTYP_4, PWTYP_5 and PWTYP_6.
const Nome kPWTYP[] = {
    {0, "PWTYP_ReadOnly"}, {1, "PWTYP_Numerico"}, {2, "PWTYP_Alfabetico"}, {3, "PWTYP_AlfaNume"},
    {7, "PWTYP_AlfaNumEsp"},
};

// Numbering starts at 1, so a zero is not a listed prompt and prints as PWDPIN_0.
const Nome kPWDPIN[] = {
    {1, "PWDPIN_DIGITE_O_DDD"}, {2, "PWDPIN_REDIGITE_O_DDD"}, {3, "PWDPIN_DIGITE_O_TELEFONE"},
    {4, "PWDPIN_REDIGITE_O_TELEFONE"}, {5, "PWDPIN_DIGITE_DDD_TELEFONE"}, {6, "PWDPIN_REDIGITE_DDD_TELEFONE"},
    {7, "PWDPIN_DIGITE_O_CPF"}, {8, "PWDPIN_REDIGITE_O_CPF"}, {9, "PWDPIN_DIGITE_O_RG"},
    {10, "PWDPIN_REDIGITE_O_RG"}, {11, "PWDPIN_DIGITE_OS_4_ULTIMOS_DIGITOS"},
    {12, "PWDPIN_DIGITE_CODIGO_DE_SEGURANCA"}, {13, "PWDPIN_DIGITE_O_CNPJ"}, {14, "PWDPIN_REDIGITE_O_CNPJ"},
};

// Return codes come in runs of consecutive values, listed from the most
// negative upward.
struct Sequencia {
    // Code of the first name; the name at index i stands for inicio + i.
    int inicio;
    // Position carries the meaning, so a name inserted or dropped in the middle shifts every later
    // name of the run to a different code. A gap in the numbering calls for a new run, not for an
    // empty entry: a null pointer or empty text here would be returned as the name.
    std::vector<const char*> nomes;
};

// Gives the table of return-code runs by reference, so callers share one copy. The runs do not
// overlap, which means a code matches one run at most and the order of the runs does not affect
// the result.
const std::vector<Sequencia>& sequenciasPWRET()
{
    // Built on the first call, because the vectors need run-time construction; this also makes it
    // ready for a caller that runs during static initialization elsewhere. For an example of the
    // layout, the second run starts at -2499 and has 23 names, so it ends at -2477. The next
    // begins at -2475, leaving -2476 without a name.
    static const std::vector<Sequencia> s = {
        {-2599,
         {"PWRET_FROMHOSTPENDTRN", "PWRET_FROMHOSTPOSAUTHERR", "PWRET_FROMHOSTUSRAUTHERR", "PWRET_FROMHOST",
          "PWRET_TLVERR", "PWRET_SRVINVPARAM", "PWRET_REQPARAM", "PWRET_HOSTCONNUNK", "PWRET_INTERNALERR",
          "PWRET_BLOCKED", "PWRET_FROMHOSTTRNNFOUND", "PWRET_PARAMSFILEERR", "PWRET_NOCARDENTMODE",
          "PWRET_INVALIDVIRTMERCH", "PWRET_HOSTTIMEOUT", "PWRET_CONFIGREQUIRED", "PWRET_HOSTCONNERR",
          "PWRET_HOSTCONNLOST", "PWRET_FILEERR", "PWRET_PINPADERR", "PWRET_MAGSTRIPEERR", "PWRET_PPCRYPTERR",
          "PWRET_SSLCERTERR", "PWRET_SSLNCONN", "PWRET_GPRSATTACHFAILED", "PWRET_EMVDENIEDCARD",
          "PWRET_EMVDENIEDHOST", "PWRET_NOLINE", "PWRET_NOANSWER", "PWRET_SYNCERROR", "PWRET_CRCERR",
          "PWRET_DECOMPERR", "PWRET_PROTERR", "PWRET_NOSIM", "PWRET_SIMERROR", "PWRET_SIMBLOCKED",
          "PWRET_PPPNEGFAILED", "PWRET_WIFICONNERR", "PWRET_WIFINOTFOUND", "PWRET_COMPERR", "PWRET_INVALIDCPFCNPJ",
          "PWRET_APNERROR", "PWRET_WIFIAUTHERROR", "PWRET_QRCODEERR", "PWRET_QRCODENOTSUPPORTED",
          "PWRET_QRCODENOTFOUND", "PWRET_DEFAULT_COMM_ERROR", "PWRET_CTLSMAGSTRIPENOTALLOW",
          "PWRET_PARAMSFILEERRSIZE", "PWRET_EXPLOGMEMERR", "PWRET_EXPLOGPOSTERR", "PWRET_EXPLOGCONFIGERR"}},
        {-2499,
         {"PWRET_INVPARAM", "PWRET_NOTINST", "PWRET_MOREDATA", "PWRET_NODATA", "PWRET_DISPLAY", "PWRET_INVCALL",
          "PWRET_NOTHING", "PWRET_BUFOVFLW", "PWRET_CANCEL", "PWRET_TIMEOUT", "PWRET_PPNOTFOUND",
          "PWRET_TRNNOTINIT", "PWRET_DLLNOTINIT", "PWRET_FALLBACK", "PWRET_WRITERR", "PWRET_PPCOMERR",
          "PWRET_NOMANDATORY", "PWRET_INVALIDTRN", "PWRET_OFFINVCAP", "PWRET_OFFNOCARDENTMODE",
          "PWRET_OFFINVCARDENTMODE", "PWRET_OFFNOTABLECARDRANGE", "PWRET_OFFNOTABLEPRODUCT"}},
        {-2475,
         {"PWRET_OFFNOCARDFULLPAN", "PWRET_OFFINVCARDEXPDT", "PWRET_OFFCARDEXP", "PWRET_OFFNOTRACKS",
          "PWRET_OFFTRACKERR", "PWRET_OFFCHIPMANDATORY", "PWRET_OFFINVCARD", "PWRET_OFFINVCURR",
          "PWRET_OFFINVAMOUNT", "PWRET_OFFGREATERAMNT", "PWRET_OFFLOWERAMNT", "PWRET_OFFGREATERINST",
          "PWRET_OFFLOWERINST", "PWRET_OFFINVCARDTYPE", "PWRET_OFFINVFINTYPE", "PWRET_OFFINVINST",
          "PWRET_OFFGREATERINSTNUM", "PWRET_OFFLOWERINSTNUM", "PWRET_OFFMANDATORYCVV", "PWRET_OFFINVLASTFOUR",
          "PWRET_OFFNOAID", "PWRET_OFFNOFALLBACK", "PWRET_OFFNOPINPAD", "PWRET_OFFNOAPOFF", "PWRET_OFFTRNNEEDPP",
          "PWRET_OFFCARDNACCEPT", "PWRET_OFFTABLEERR", "PWOFF_OFFMAXTABERR", "PWRET_OFFINTERNAL1",
          "PWRET_OFFINTERNAL2", "PWRET_OFFINTERNAL3", "PWRET_OFFINTERNAL4", "PWRET_OFFINTERNAL5",
          "PWRET_OFFINTERNAL6", "PWRET_OFFINTERNAL7", "PWRET_OFFINTERNAL8", "PWRET_OFFINTERNAL9",
          "PWRET_OFFINTERNAL10", "PWRET_OFFINTERNAL11", "PWRET_OFFNOPRODUCT", "PWRET_OFFINTERNAL12",
          "PWRET_OFFINTERNAL13", "PWRET_OFFINTERNAL14", "PWRET_NOPINPAD", "PWRET_OFFINTERNAL15",
          "PWRET_OFFINTERNAL16", "PWRET_ABECSERRCOM", "PWRET_OFFCFGNOCARDRANGE", "PWRET_OFFCFGNOPRODUCT",
          "PWRET_OFFCFGNOTRANSACTION", "PWRET_OFFINTERNAL17", "PWRET_OFFINTERNAL18", "PWRET_PPABORT",
          "PWRET_OFFINTERNAL19", "PWRET_PPERRTREATMENT", "PWRET_INVPAYMENTMODE", "PWRET_OFFINVALIDOPER",
          "PWRET_OFFINTERNAL20", "PWRET_OFFINTERNAL21"}},
        {-2200, {"PWRET_PPS_XXX"}},
        {-2185,
         {"PWRET_PPS_CTLSSAPPNAUT", "PWRET_PPS_CTLSSAPPNAV", "PWRET_PPS_CTLSSPROBLEMS", "PWRET_PPS_CTLSSINVALIDAT",
          "PWRET_PPS_CTLSSCOMMERR", "PWRET_PPS_CTLSSMULTIPLE"}},
        {-2176,
         {"PWRET_PPS_ERRFALLBACK", "PWRET_PPS_VCINVCURR", "PWRET_PPS_CARDNOTEFFECT", "PWRET_PPS_LIMITEXC",
          "PWRET_PPS_NOBALANCE", "PWRET_PPS_CARDAPPNAUT", "PWRET_PPS_CARDAPPNAV", "PWRET_PPS_CARDINVDATA",
          "PWRET_PPS_CARDPROBLEMS", "PWRET_PPS_CARDINVALIDAT", "PWRET_PPS_CARDERRSTRUCT", "PWRET_PPS_CARDEXPIRED",
          "PWRET_PPS_CARDNAUTH", "PWRET_PPS_CARDBLOCKED", "PWRET_PPS_CARDINV", "PWRET_PPS_ERRCARD",
          "PWRET_PPS_DUMBCARD"}},
        {-2152, {"PWRET_PPS_SAMINV", "PWRET_PPS_NOSAM", "PWRET_PPS_SAMERR"}},
        {-2144, {"PWRET_PPS_PINBUSY", "PWRET_PPS_NOCARD", "PWRET_PPS_ERRPIN", "PWRET_PPS_MCDATAERR", "PWRET_PPS_INTERR"}},
        {-2134,
         {"PWRET_PPS_COMMTOUT", "PWRET_PPS_RSPERR", "PWRET_PPS_UNKNOWNSTAT", "PWRET_PPS_COMMERR", "PWRET_PPS_PORTERR"}},
        {-2122, {"PWRET_PPS_NOAPPSLIC", "PWRET_PPS_TABERR", "PWRET_PPS_TABEXP"}},
        {-2118,
         {"PWRET_PPS_NOFUNC", "PWRET_PPS_INVMODEL", "PWRET_PPS_EXECERR", "PWRET_PPS_NOTOPEN", "PWRET_PPS_ALREADYOPEN",
          "PWRET_PPS_CANCEL", "PWRET_PPS_TIMEOUT", "PWRET_PPS_INVPARM", "PWRET_PPS_INVCALL"}},
        {-2108, {"PWRET_PPS_BACKSP", "PWRET_PPS_F4", "PWRET_PPS_F3", "PWRET_PPS_F2", "PWRET_PPS_F1"}},
        {-2102, {"PWRET_PPS_NOTIFY", "PWRET_PPS_PROCESSING", "PWRET_PPS_OK"}},
        {-402, {"PWRET_PPS_CANCEL2"}},
        {-400, {"PWRET_PPS_TIMEOUT2"}},
        {0, {"PWRET_OK"}},
    };
    return s;
}

// Linear search shared by the code tables; the array size is deduced, so no count has to be kept
// in step with the rows. If a code were listed twice, the first row would win. The pointer
// returned refers to a string literal and stays valid for the whole run of the program.
template <std::size_t N> const char* procurar(const Nome (&t)[N], long long codigo)
{
    for (const Nome& n : t)
        if (n.codigo == codigo)
            return n.nome;
    // Null means "not listed"; nomeOu and PWINFOTemNome both depend on telling this apart from a
    // name.
    return nullptr;
}

// Looks the code up and, when it has no row, builds a name from the prefix and the decimal number,
// so the result is never empty and an unknown code can still be identified in a log. The prefix
// should match the one used in the table: operation 33 gives PWOPER_SALE, while 24 gives
// PWOPER_24.
template <std::size_t N> QString nomeOu(const Nome (&t)[N], long long codigo, const char* prefixo)
{
    if (const char* n = procurar(t, codigo))
        return QLatin1String(n);
    return QLatin1String(prefixo) + QString::number(codigo);
}

} // namespace

// The converters differ only in table, prefix and parameter width. The width follows the codes of
// each table, so a wider value passed in is narrowed before the search and could then match
// another row.
QString PWINFOToString(uint16_t c) { return nomeOu(kPWINFO, c, "PWINFO_"); }
QString PWOPERToString(uint8_t c) { return nomeOu(kPWOPER, c, "PWOPER_"); }
QString PWCNFToString(uint32_t c) { return nomeOu(kPWCNF, c, "PWCNF_"); }
QString PWDATToString(uint8_t c) { return nomeOu(kPWDAT, c, "PWDAT_"); }
QString PWVALToString(uint8_t c) { return nomeOu(kPWVAL, c, "PWVAL_"); }
QString PWTYPToString(uint8_t c) { return nomeOu(kPWTYP, c, "PWTYP_"); }
QString PWDPINToString(uint16_t c) { return nomeOu(kPWDPIN, c, "PWDPIN_"); }

// Finds the run that contains the code and uses the distance from its start as the index. For
// -2497 the first run gives 102, past its 52 names; the second, starting at -2499, gives 2, which
// is PWRET_MOREDATA.
QString PWRETToString(int16_t c)
{
    for (const Sequencia& s : sequenciasPWRET()) {
        // The subtraction is done in int, so it cannot overflow for a 16 bit code. It is negative
        // when the code lies below the run.
        const int i = c - s.inicio;
        // Both bounds are needed before indexing. The size is cast to int so that the comparison
        // stays signed.
        if (i >= 0 && i < int(s.nomes.size()))
            return QLatin1String(s.nomes[std::size_t(i)]);
    }
    // Reached by codes in the gaps and by positive ones: -2476 becomes PWRET_-2476, with the sign
    // kept, and 5 becomes PWRET_5.
    return QStringLiteral("PWRET_") + QString::number(c);
}

// Tells a listed item from one that PWINFOToString would only number. The text alone does not show
// this clearly, since the fallback also starts with PWINFO_.
bool PWINFOTemNome(uint16_t c) { return procurar(kPWINFO, c) != nullptr; }

// Lists the known item codes in the order of the table, for callers that need to go through them.
// The reference is to a vector that lives until the program ends, so it can be kept without a
// copy.
const std::vector<uint16_t>& PWINFOCodigos()
{
    // The lambda fills the vector once, on first use; later calls return the same one. Deriving it
    // from kPWINFO avoids a second list that could drift from the names.
    static const std::vector<uint16_t> v = [] {
        std::vector<uint16_t> r;
        for (const Nome& n : kPWINFO)
            r.push_back(uint16_t(n.codigo));
        return r;
    }();
    return v;
}

// Maps the short currency index to the ISO 4217 number: 0 to 986 (real), 1 to 840 (US dollar) and
// 2 to 978 (euro). Any other value is passed through unchanged rather than rejected.
uint16_t MoedaToISO4217(uint8_t moeda)
{
    switch (moeda) {
    case 0: return 986;
    case 1: return 840;
    case 2: return 978;
    default: return moeda;
    }
}

// Inverse of MoedaToISO4217 for the three mapped currencies, so the two switches must be changed
// together. Values from 3 to 255 also survive a trip through both functions, as each returns them
// as they are.
uint8_t ISO4217ToMoeda(uint16_t iso)
{
    switch (iso) {
    case 986: return 0;
    case 840: return 1;
    case 978: return 2;
    default: return uint8_t(iso & 0xFF);
    }
}

// Items whose value must not be logged in clear. Receipts are not part of this answer:
// PWINFOValorParaLog deals with them by itself, so a caller that asks only here does not learn
// about them.
bool PWINFOSensivel(uint16_t c)
{
    return c == PWINFO_CARDFULLPAN || c == PWINFO_CARDEXPDATE || c == PWINFO_CHOLDERNAME;
}

// Gives the form of an item's value that goes into the log. The decision rests on the item code
// alone, so the caller must pass the code the value belongs to; a value under an unlisted item is
// returned as it came.
QString PWINFOValorParaLog(uint16_t c, const QString& valor)
{
    // An empty value stays empty, so the log still shows that nothing was there instead of a mask
    // that suggests hidden data.
    if (valor.isEmpty())
        return valor;
    // Receipts print the holder's name: they are printed, not logged.
    if (c >= PWINFO_RCPTFULL && c <= PWINFO_RCPTCHSHORT)
        return QStringLiteral("***");
    // This test has to come after the receipt range. Receipt items are not in PWINFOSensivel, so
    // they would leave here in clear.
    if (!PWINFOSensivel(c))
        return valor;
    // The card number keeps its last four digits, as the receipt prints it.
    if (c == PWINFO_CARDFULLPAN && valor.size() > 4)
        return QString(valor.size() - 4, QLatin1Char('*')) + valor.right(4);
    // Expiry date and holder's name end here, and so does a card number of four characters or
    // fewer, which the last-four rule would show whole. The mask has a fixed length, so it does
    // not reveal the size of the value. A ten-character card number, 1234567890, takes the branch
    // above and is logged as ******7890.
    return QStringLiteral("***");
}

// Reads a fixed-size text field of a library record. The caller gives the field's full size, and
// the text ends at the first zero byte or, when the field is filled to the last byte, at its end.
QString TextoCampoPW(const char* campo, std::size_t tamanho)
{
    // The search is limited to the field, unlike strlen, which would run on into the next field
    // when no terminator is present.
    const void* fim = std::memchr(campo, 0, tamanho);
    // With a 10 byte field holding ABC and a zero, n is 3; with no zero among the 10 bytes, n is
    // 10. A field that begins with zero gives 0 and an empty text.
    const std::size_t n = fim ? std::size_t(static_cast<const char*>(fim) - campo) : tamanho;
    // The bytes are Windows-1252, so accented letters would be wrong if they were taken as UTF-8.
    return kv::toUnicode(QByteArray(campo, qsizetype(n)), "CP1252");
}

// Limits the option count the library reports to 40. Loops over the menu arrays should use this
// and not the raw field, because a larger count would lead them past that limit.
int NumOpcoesMenuPW(const PW_GetData& d) { return d.bNumOpcoesMenu > 40 ? 40 : d.bNumOpcoesMenu; }

// Builds the log description of one record, one text line per field. There are 30 fixed lines plus
// two for each menu option, so a record with three options gives 36. The index given is only
// printed, to tell apart the records of one request.
QStringList DescreverPWGetData(const PW_GetData& d, int indice)
{
    QStringList l;
    // QString::number promotes the one-byte fields to int, so they are printed as numbers and not
    // as characters.
    auto n = [](auto v) { return QString::number(v); };
    l << QStringLiteral(" PW_GetData: ") + n(indice)
      << QStringLiteral("  wIdentificador: ") + PWINFOToString(d.wIdentificador)
      << QStringLiteral("  bTipoDeDado: ") + PWDATToString(d.bTipoDeDado)
      << QStringLiteral("  szPrompt: ") + TextoCampoPW(d.szPrompt)
      << QStringLiteral("  bNumOpcoesMenu: ") + n(d.bNumOpcoesMenu);
    // The raw count was listed just above, while this loop uses the limited one: a record that
    // reports 45 options shows 45 there and then lists options 0 to 39.
    for (int i = 0; i < NumOpcoesMenuPW(d); ++i)
        l << QStringLiteral("  vszTextoMenu_") + n(i) + QStringLiteral(": ") + TextoCampoPW(d.vszTextoMenu[i])
          << QStringLiteral("  vszValorMenu_") + n(i) + QStringLiteral(": ") + TextoCampoPW(d.vszValorMenu[i]);
    // Codes with a table are shown by name and the rest as plain numbers. The initial value is the
    // one field that goes through PWINFOValorParaLog, under the record's own item code, because
    // the library may fill it in advance with card data. A new field that can carry such data
    // needs the same treatment.
    l << QStringLiteral("  szMascaraDeCaptura: ") + TextoCampoPW(d.szMascaraDeCaptura)
      << QStringLiteral("  bTiposEntradaPermitidos: ") + PWTYPToString(d.bTiposEntradaPermitidos)
      << QStringLiteral("  bTamanhoMinimo: ") + n(d.bTamanhoMinimo)
      << QStringLiteral("  bTamanhoMaximo: ") + n(d.bTamanhoMaximo)
      << QStringLiteral("  ulValorMinimo: ") + n(d.ulValorMinimo)
      << QStringLiteral("  ulValorMaximo: ") + n(d.ulValorMaximo)
      << QStringLiteral("  bOcultarDadosDigitados: ") + n(d.bOcultarDadosDigitados)
      << QStringLiteral("  bValidacaoDado: ") + PWVALToString(d.bValidacaoDado)
      << QStringLiteral("  bAceitaNulo: ") + n(d.bAceitaNulo)
      << QStringLiteral("  szValorInicial: ") + PWINFOValorParaLog(d.wIdentificador, TextoCampoPW(d.szValorInicial))
      << QStringLiteral("  bTeclasDeAtalho: ") + n(d.bTeclasDeAtalho)
      << QStringLiteral("  szMsgValidacao: ") + TextoCampoPW(d.szMsgValidacao)
      << QStringLiteral("  szMsgConfirmacao: ") + TextoCampoPW(d.szMsgConfirmacao)
      << QStringLiteral("  szMsgDadoMaior: ") + TextoCampoPW(d.szMsgDadoMaior)
      << QStringLiteral("  szMsgDadoMenor: ") + TextoCampoPW(d.szMsgDadoMenor)
      << QStringLiteral("  bCapturarDataVencCartao: ") + n(d.bCapturarDataVencCartao)
      << QStringLiteral("  ulTipoEntradaCartao: ") + n(d.ulTipoEntradaCartao)
      << QStringLiteral("  bItemInicial: ") + n(d.bItemInicial)
      << QStringLiteral("  bNumeroCapturas: ") + n(d.bNumeroCapturas)
      << QStringLiteral("  szMsgPrevia: ") + TextoCampoPW(d.szMsgPrevia)
      << QStringLiteral("  bTipoEntradaCodigoBarras: ") + n(d.bTipoEntradaCodigoBarras)
      << QStringLiteral("  bOmiteMsgAlerta: ") + n(d.bOmiteMsgAlerta)
      << QStringLiteral("  bIniciaPelaEsquerda: ") + n(d.bIniciaPelaEsquerda)
      << QStringLiteral("  bNotificarCancelamento: ") + n(d.bNotificarCancelamento)
      << QStringLiteral("  bAlinhaPelaDireita: ") + n(d.bAlinhaPelaDireita);
    return l;
}

} // namespace kv::tef
