/*
 * Gathers the tax figures of an item as plain value records, with TImposto holding one record of
 * each kind. The records compute nothing: TNFeR::lerImposto assigns their fields one after
 * another, and a group that it does not find keeps the initial values given here. Amounts and
 * rates begin at 0, while most enum fields begin at an ordinary member. Nothing records whether a
 * group was present, so code that uses these types has to judge by the values.
 */
#pragma once
// Taxes of one NF-e/NFC-e item (the imposto group of a det).
#include "fiscal/dfConversao.h"
#include "fiscal/dfConversaoNFe.h"

namespace kv {

// Money, rates and most quantities: kept to four decimal places.
using Currency = double;

// One object for every ICMS situation; CST or CSOSN tells which.
struct TICMS {
    TdfOrigemMercadoria orig = TdfOrigemMercadoria::oeNacional;
    TdfCSTIcms CST = TdfCSTIcms::cst00;
    // CST begins at cst00 and CSOSN at csosnVazio, so a new object stands for CST 00 until a
    // reader sets either field.
    TdfCSOSNIcms CSOSN = TdfCSOSNIcms::csosnVazio;
    TdfDeterminacaoBaseIcms modBC = TdfDeterminacaoBaseIcms::dbiMargemValorAgregado;
    Currency pRedBC = 0;
    Currency vBC = 0;
    Currency pICMS = 0;
    Currency vICMS = 0;
    TdfDeterminacaoBaseIcmsST modBCST = TdfDeterminacaoBaseIcmsST::dbisPrecoTabelado;
    Currency pMVAST = 0;
    Currency pRedBCST = 0;
    Currency vBCST = 0;
    Currency pICMSST = 0;
    Currency vICMSST = 0;
    QString UFST;
    Currency pBCOp = 0;
    Currency vBCSTRet = 0;
    Currency vICMSSTRet = 0;
    TdfMotivoDesoneracaoICMS motDesICMS = TdfMotivoDesoneracaoICMS::mdiTaxi;
    Currency pCredSN = 0;
    Currency vCredICMSSN = 0;
    Currency vBCSTDest = 0;
    Currency vICMSSTDest = 0;
    Currency vICMSDeson = 0;
    Currency vICMSOp = 0;
    Currency pDif = 0;
    Currency vICMSDif = 0;
    Currency vBCFCP = 0;
    Currency pFCP = 0;
    Currency vFCP = 0;
    Currency vBCFCPST = 0;
    Currency pFCPST = 0;
    Currency vFCPST = 0;
    Currency vBCFCPSTRet = 0;
    Currency pFCPSTRet = 0;
    Currency vFCPSTRet = 0;
    Currency pST = 0;
    Currency pRedBCEfet = 0;
    Currency vBCEfet = 0;
    Currency pICMSEfet = 0;
    Currency vICMSEfet = 0;
    Currency vICMSSubstituto = 0;
    Currency vICMSSTDeson = 0;
    TdfMotivoDesoneracaoICMS motDesICMSST = TdfMotivoDesoneracaoICMS::mdiTaxi;
    Currency pFCPDif = 0;
    Currency vFCPDif = 0;
    Currency vFCPEfet = 0;
    Currency adRemICMS = 0;
    Currency vICMSMono = 0;
    Currency qBCMono = 0;
    Currency adRemICMSReten = 0;
    Currency vICMSMonoReten = 0;
    Currency qBCMonoReten = 0;
    Currency pRedAdRem = 0;
    TmotRedAdRem motRedAdRem = TmotRedAdRem::motTranspColetivo;
    Currency vICMSMonoOp = 0;
    Currency vICMSMonoDif = 0;
    Currency adRemICMSRet = 0;
    Currency vICMSMonoRet = 0;
    Currency qBCMonoRet = 0;
    TIndicador indDeduzDeson = TIndicador::tiNao;
};

// CST depends on more than its own tag: for an IPI group with neither IPITrib nor IPINT,
// lerImposto sets ipi03 or ipi53 by the direction of the document. The ipi00 below therefore stays
// untouched only where no IPI group was read.
struct TIPI {
    QString clEnq;
    QString CNPJProd;
    QString cSelo;
    int qSelo = 0;
    QString cEnq;
    TdfCstIpi CST = TdfCstIpi::ipi00;
    Currency vBC = 0;
    Currency qUnid = 0;
    Currency vUnid = 0;
    Currency pIPI = 0;
    Currency vIPI = 0;
};

struct TII {
    Currency vBc = 0;
    Currency vDespAdu = 0;
    Currency vII = 0;
    Currency vIOF = 0;
};

// Has room for both ways of charging: vBC with the rate pPIS, or the quantity qBCProd with the
// amount per unit vAliqProd. The result vPIS is stored as read and is not worked out from the
// others.
struct TPIS {
    TdfCstPis CST = TdfCstPis::pis01;
    Currency vBC = 0;
    Currency pPIS = 0;
    Currency vPIS = 0;
    Currency qBCProd = 0;
    Currency vAliqProd = 0;
};

// Kept apart from TPIS because its group repeats tag names such as vBC and vPIS; sharing one
// record would let one group overwrite the other.
struct TPISST {
    Currency vBc = 0;
    Currency pPis = 0;
    Currency qBCProd = 0;
    Currency vAliqProd = 0;
    Currency vPIS = 0;
    TIndSomaPISST indSomaPISST = TIndSomaPISST::ispNenhum;
};

struct TCOFINS {
    TdfCstCofins CST = TdfCstCofins::cof01;
    Currency vBC = 0;
    Currency pCOFINS = 0;
    Currency vCOFINS = 0;
    Currency vBCProd = 0;
    Currency vAliqProd = 0;
    Currency qBCProd = 0;
};

struct TCOFINSST {
    Currency vBC = 0;
    Currency pCOFINS = 0;
    Currency qBCProd = 0;
    Currency vAliqProd = 0;
    Currency vCOFINS = 0;
    TIndSomaCOFINSST indSomaCOFINSST = TIndSomaCOFINSST::iscNenhum;
};

struct TISSQN {
    Currency vBC = 0;
    Currency vAliq = 0;
    Currency vISSQN = 0;
    int cMunFG = 0;
    QString cListServ;
    TdfISSQNcSitTrib cSitTrib = TdfISSQNcSitTrib::ISSQNcSitTribVazio;
    Currency vDeducao = 0;
    Currency vOutro = 0;
    Currency vDescIncond = 0;
    Currency vDescCond = 0;
    TdfindISSRet indISSRet = TdfindISSRet::iirSim;
    Currency vISSRet = 0;
    TdfindISS indISS = TdfindISS::iiExigivel;
    QString cServico;
    int cMun = 0;
    int cPais = 0;
    QString nProcesso;
    TdfindIncentivo indIncentivo = TdfindIncentivo::iiSim;
};

struct TICMSUFDest {
    Currency vBCUFDest = 0;
    Currency vBCFCPUFDest = 0;
    Currency pFCPUFDest = 0;
    Currency pICMSUFDest = 0;
    Currency pICMSInter = 0;
    Currency pICMSInterPart = 0;
    Currency vFCPUFDest = 0;
    Currency vICMSUFDest = 0;
    Currency vICMSUFRemet = 0;
};

// The members are values and not pointers, so none needs a null check, and copying a TImposto
// copies every group in it.
struct TImposto {
    Currency vTotTrib = 0;
    TICMS ICMS;
    TIPI IPI;
    TII II;
    TPIS PIS;
    TPISST PISST;
    TCOFINS COFINS;
    TCOFINSST COFINSST;
    TISSQN ISSQN;
    TICMSUFDest ICMSUFDest;
};

} // namespace kv
