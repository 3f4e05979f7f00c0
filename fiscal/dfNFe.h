/*
 * Holds one fiscal document as nested values: small structs form the groups, and the groups are
 * members of the document class at the end. SetXMLString fills the tree through a reader, and
 * other code then reads and writes the public fields directly. The structs here compute and check
 * nothing, so totals, lists and codes agree only as far as whoever fills them makes them agree.
 * Since the groups are held by value, assigning a document copies the tree, which Assign relies
 * on.
 */
#pragma once
// Document model of one NF-e (model 55) or NFC-e (model 65): a tree of plain
// values mirroring the XML groups. Every group exists from construction on;
// an absent XML group leaves its defaults. Collections own their items.
// Amounts are doubles kept to four decimals; a null QDateTime means no date.
#include "fiscal/dfGerador.h"
#include "fiscal/dfNFeItem.h"

#include <QByteArray>

namespace kv {

// Keeps the version as it was set and applies the fallback on reading, so VersaoStr of an
// untouched object gives versao="2.00".
class TInfNFe {
public:
    QString ID;  // "NFe" followed by the 44-digit key, as written

    // Layout version; an unset (0 or negative) version reads as 2.
    double Versao() const { return FVersao <= 0 ? 2.0 : FVersao; }
    // Stores the value unchecked; 0 or a negative number puts the object back in the unset state.
    void setVersao(double versao) { FVersao = versao; }
    // versao="4.00": two decimals with a point, whatever the locale.
    QString VersaoStr() const;

private:
    // Raw value, where 0 means unset; read it through Versao() to get the fallback.
    double FVersao = 0;
};

struct TRefNF {
    int cUF = 0;
    // Kept as text so that a leading zero survives: "0512" as a number would become 512.
    QString AAMM;
    QString CNPJ;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
};

// Close to TRefNF but not interchangeable with it: modelo is text here and a number there, and the
// taxpayer field takes a CPF as well as a CNPJ.
struct TRefNFP {
    int cUF = 0;
    QString AAMM;
    QString CNPJCPF;
    QString IE;
    QString modelo;
    int serie = 0;
    int nNF = 0;
};

struct TRefECF {
    TdfECFModRef modelo = TdfECFModRef::ECFModRefVazio;
    QString nECF;
    QString nCOO;
};

// One referenced document. The possible kinds of reference sit side by side with no field saying
// which one is in use; that shows only in which of them differ from their defaults.
struct TNFrefCollectionItem {
    QString refNFe;
    QString refNFeSig;
    QString refCTe;
    TRefNF RefNF;
    TRefNFP RefNFP;
    TRefECF RefECF;
};
using TNFrefCollection = TColecao<TNFrefCollectionItem>;

// Several defaults are real codes, such as tnEntrada, taProducao and teNormal, so an untouched
// group looks like a normal production entry note. The values alone do not tell an absent field
// from one that was read. modelo starts at 0, which is neither 55 nor 65.
struct TIde {
    int cUF = 0;
    // As a number it loses leading zeros: "00001234" is held as 1234, so code that needs a fixed
    // width has to pad it again.
    int cNF = 0;
    QString natOp;
    TdfIndicadorPagamento indPag = TdfIndicadorPagamento::ipVista;
    int modelo = 0;
    int serie = 0;
    int nNF = 0;
    QDateTime dEmi;
    QDateTime dSaiEnt;
    // The time of day apart from dSaiEnt; a default QTime is null, which differs from midnight.
    QTime hSaiEnt;
    TdfTipoNFe tpNF = TdfTipoNFe::tnEntrada;
    TdfDestinoOperacao idDest = TdfDestinoOperacao::doInterna;
    int cMunFG = 0;
    TNFrefCollection NFref;
    TdfTipoImpressao tpImp = TdfTipoImpressao::tiSemGeracao;
    TdfTipoEmissao tpEmis = TdfTipoEmissao::teNormal;
    int cDV = 0;
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taProducao;
    TdfFinalidadeNFe finNFe = TdfFinalidadeNFe::fnNormal;
    TdfConsumidorFinal indFinal = TdfConsumidorFinal::cfNao;
    TdfPresencaComprador indPres = TdfPresencaComprador::pcNao;
    TindIntermed indIntermed = TindIntermed::iiSemOperacao;
    TdfProcessoEmissao procEmi = TdfProcessoEmissao::peAplicativoContribuinte;
    QString verProc;
    QDateTime dhCont;
    QString xJust;
};

// One type serves both issuer and recipient through the aliases below, so a field added here
// appears in both.
struct TEndereco {
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    // A number, so the postal code "01001000" is held as 1001000 and needs padding back to eight
    // digits when written.
    int CEP = 0;
    // Country code and name default as a pair; when one is changed, the other has to follow.
    int cPais = 1058;
    QString xPais = QStringLiteral("BRASIL");
    QString fone;
};
using TenderEmit = TEndereco;
using TenderDest = TEndereco;

struct TEmit {
    QString CNPJCPF;
    QString xNome;
    QString xFant;
    TenderEmit EnderEmit;
    QString IE;
    QString IEST;
    QString IM;
    QString CNAE;
    TdfCRT CRT = TdfCRT::crtRegimeNormal;
};

struct TAvulsa {
    QString CNPJ;
    QString xOrgao;
    QString matr;
    QString xAgente;
    QString fone;
    QString UF;
    QString nDAR;
    QDateTime dEmi;
    Currency vDAR = 0;
    QString repEmi;
    QDateTime dPag;
};

struct TDest {
    QString CNPJCPF;
    QString idEstrangeiro;
    QString xNome;
    TenderDest EnderDest;
    TdfindIEDest indIEDest = TdfindIEDest::inContribuinte;
    QString IE;
    QString ISUF;
    QString IM;
    QString Email;
};

// Pickup and delivery places are this same type. Unlike TEndereco it presumes no country: the code
// starts at 0 and the name empty.
struct TLocal {
    QString CNPJCPF;
    QString xNome;
    QString xLgr;
    QString nro;
    QString xCpl;
    QString xBairro;
    int cMun = 0;
    QString xMun;
    QString UF;
    int CEP = 0;
    int cPais = 0;
    QString xPais;
    QString fone;
    QString Email;
    QString IE;
};
using TRetirada = TLocal;
using TEntrega = TLocal;

struct TautXMLCollectionItem {
    QString CNPJCPF;
};
using TautXMLCollection = TColecao<TautXMLCollectionItem>;

// Each total is stored on its own. Changing vProd or vDesc does not alter vNF, and nothing here
// sums the items. The qBCMono fields share the Currency type although they are quantities.
struct TICMSTot {
    Currency vBC = 0;
    Currency vICMS = 0;
    Currency vICMSDeson = 0;
    Currency vFCPUFDest = 0;
    Currency vICMSUFDest = 0;
    Currency vICMSUFRemet = 0;
    Currency vFCP = 0;
    Currency vBCST = 0;
    Currency vST = 0;
    Currency vFCPST = 0;
    Currency vFCPSTRet = 0;
    Currency vProd = 0;
    Currency vFrete = 0;
    Currency vSeg = 0;
    Currency vDesc = 0;
    Currency vII = 0;
    Currency vIPI = 0;
    Currency vIPIDevol = 0;
    Currency vPIS = 0;
    Currency vCOFINS = 0;
    Currency vOutro = 0;
    Currency vNF = 0;
    Currency vTotTrib = 0;
    Currency vICMSMono = 0;
    Currency vICMSMonoReten = 0;
    Currency vICMSMonoRet = 0;
    Currency qBCMono = 0;
    Currency qBCMonoReten = 0;
    Currency qBCMonoRet = 0;
};

struct TISSQNtot {
    Currency vServ = 0;
    Currency vBC = 0;
    Currency vISS = 0;
    Currency vPIS = 0;
    Currency vCOFINS = 0;
    QDateTime dCompet;
    Currency vDeducao = 0;
    Currency vOutro = 0;
    Currency vDescIncond = 0;
    Currency vDescCond = 0;
    Currency vISSRet = 0;
    TdfRegTribISSQN cRegTrib = TdfRegTribISSQN::RTISSMicroempresaMunicipal;
};

struct TretTrib {
    Currency vRetPIS = 0;
    Currency vRetCOFINS = 0;
    Currency vRetCSLL = 0;
    Currency vBCIRRF = 0;
    Currency vIRRF = 0;
    Currency vBCRetPrev = 0;
    Currency vRetPrev = 0;
};

struct TTotal {
    TICMSTot ICMSTot;
    TISSQNtot ISSQNtot;
    TretTrib retTrib;
};

struct TTransporta {
    QString CNPJCPF;
    QString xNome;
    QString IE;
    QString xEnder;
    QString xMun;
    QString UF;
};

struct TretTransp {
    Currency vServ = 0;
    Currency vBCRet = 0;
    Currency pICMSRet = 0;
    Currency vICMSRet = 0;
    QString CFOP;
    int cMunFG = 0;
};

// Describes the towing vehicle and, through the alias below, each trailer in Reboque.
struct TveicTransp {
    QString placa;
    QString UF;
    QString RNTC;
};
using TreboqueCollectionItem = TveicTransp;
using TreboqueCollection = TColecao<TreboqueCollectionItem>;

struct TLacresCollectionItem {
    QString nLacre;
};
using TLacresCollection = TColecao<TLacresCollectionItem>;

// Each volume owns its seals, so copying a volume copies its Lacres too.
struct TVolCollectionItem {
    int qVol = 0;
    QString esp;
    QString marca;
    QString nVol;
    Currency pesoL = 0;
    Currency pesoB = 0;
    TLacresCollection Lacres;
};
using TVolCollection = TColecao<TVolCollectionItem>;

struct TTransp {
    TdfModalidadeFrete modFrete = TdfModalidadeFrete::mfContaEmitente;
    TTransporta Transporta;
    TretTransp retTransp;
    TveicTransp veicTransp;
    TVolCollection Vol;
    TreboqueCollection Reboque;
    QString vagao;
    QString balsa;
};

struct TFat {
    QString nFat;
    Currency vOrig = 0;
    Currency vDesc = 0;
    Currency vLiq = 0;
};

struct TDupCollectionItem {
    QString nDup;
    // Null until set, so check it before comparing or formatting due dates.
    QDateTime dVenc;
    Currency vDup = 0;
};
using TDupCollection = TColecao<TDupCollectionItem>;

struct TCobr {
    TFat Fat;
    TDupCollection Dup;
};

struct TpagCollectionItem {
    // Starts as ipNenhum, while the field of the same name in TIde starts as ipVista; the two are
    // independent.
    TdfIndicadorPagamento indPag = TdfIndicadorPagamento::ipNenhum;
    // A new item already counts as cash, so adding one without setting tPag records a cash
    // payment.
    TdfFormaPagamento tPag = TdfFormaPagamento::fpDinheiro;
    QString xPag;
    Currency vPag = 0;
    TtpIntegra tpIntegra = TtpIntegra::tiNaoInformado;
    QString CNPJ;
    TdfBandeiraCartao tBand = TdfBandeiraCartao::NaoInformado;  // no brand given
    QString cAut;
    QDateTime dPag;
    QString CNPJPag;
    QString UFPag;
    QString CNPJReceb;
    QString idTermPag;
};

// Derives from the collection because the change belongs to the whole payment list, not to one
// payment. Copying it into a plain TColecao of the items would drop vTroco, and the base's own
// operations do not know of it.
struct TpagCollection : TColecao<TpagCollectionItem> {
    Currency vTroco = 0;  // change given to the customer
};

struct TinfIntermed {
    QString CNPJ;
    QString idCadIntTran;
};

struct TobsContCollectionItem {
    QString xCampo;
    QString xTexto;
};
using TobsContCollection = TColecao<TobsContCollectionItem>;
using TobsFiscoCollectionItem = TobsContCollectionItem;
using TobsFiscoCollection = TColecao<TobsFiscoCollectionItem>;

struct TprocRefCollectionItem {
    QString nProc;
    TdfIndicadorProcesso indProc = TdfIndicadorProcesso::ipSEFAZ;
    // taNenhum stands for no act type, whereas indProc above starts on a real origin.
    TtpAto tpAto = TtpAto::taNenhum;
};
using TprocRefCollection = TColecao<TprocRefCollectionItem>;

struct TInfAdic {
    QString infAdFisco;
    QString infCpl;
    TobsContCollection obsCont;
    TobsFiscoCollection obsFisco;
    TprocRefCollection procRef;
};

struct TExporta {
    QString UFembarq;
    QString xLocEmbarq;
    QString UFSaidaPais;
    QString xLocExporta;
    QString xLocDespacho;
};

struct TCompra {
    QString xNEmp;
    QString xPed;
    QString xCont;
};

struct TForDiaCollectionItem {
    int dia = 0;
    Currency qtde = 0;
};
using TForDiaCollection = TColecao<TForDiaCollectionItem>;

struct TDeducCollectionItem {
    QString xDed;
    Currency vDed = 0;
};
using TDeducCollection = TColecao<TDeducCollectionItem>;

// Daily supplies and deductions are lists, with their totals in separate fields; adding to fordia
// or deduc leaves qTotMes, vTotDed and vLiqFor as they were.
struct TCana {
    QString safra;
    QString ref;
    TForDiaCollection fordia;
    double qTotMes = 0;
    double qTotAnt = 0;
    double qTotGer = 0;
    TDeducCollection deduc;
    Currency vFor = 0;
    Currency vTotDed = 0;
    Currency vLiqFor = 0;
};

struct TinfNFeSupl {
    QString qrCode;  // without CDATA markers
    QString urlChave;
};

struct TinfRespTec {
    QString CNPJ;
    QString xContato;
    QString email;
    QString fone;
    int idCSRT = 0;
    QString hashCSRT;
};

// Authorisation protocol (protNFe).
struct TProcNFe {
    TGerador Gerador;
    QString PathNFe;
    QString PathRetConsReciNFe;
    QString PathRetConsSitNFe;
    // Starts as production even when no protocol was read, so look at cStat before relying on it.
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taProducao;
    QString verAplic;
    // Text because a 44-digit key does not fit a 64-bit integer, which ends at 19 digits.
    QString chNFe;
    QDateTime dhRecbto;
    QString nProt;
    QString digVal;
    int cStat = 0;  // 0 while no protocol was read
    QString xMotivo;
    QString Versao;
    int cMsg = 0;
    QString xMsg;
    QString XML_NFe;
    QString XML_prot;
};

// Has no constructor or destructor of its own, and copying relies on the members' own assignment.
// A raw pointer added to any group would be shared between copies after Assign instead of
// duplicated.
class TNFe {
public:
    TInfNFe infNFe;
    TIde Ide;
    TEmit Emit;
    TAvulsa Avulsa;
    TDest Dest;
    TRetirada Retirada;
    TEntrega Entrega;
    TautXMLCollection autXML;
    TDetCollection Det;
    TTotal Total;
    TTransp Transp;
    TCobr Cobr;
    TpagCollection pag;
    TinfIntermed infIntermed;
    TInfAdic InfAdic;
    TExporta exporta;
    TCompra compra;
    TCana cana;
    TinfNFeSupl infNFeSupl;
    TSignature signature;
    // Part of the document value, so Assign carries the protocol over together with the note.
    TProcNFe procNFe;
    TinfRespTec infRespTec;

    // Reads an XML text (UTF-8) into this document; throws on a malformed one.
    void SetXMLString(const QByteArray& xml);
    // Copies every value of another document, collections included; an
    // unset version is copied as the 2 it reads.
    void Assign(const TNFe& origem);
};

} // namespace kv
