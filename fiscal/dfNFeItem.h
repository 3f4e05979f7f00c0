/*
 * Models an item as a tree of value records whose root is TDetCollectionItem, with the product
 * under Prod and the taxes under Imposto. Groups that may repeat are TColecao lists, which the
 * reader empties with Clear and fills through the reference that New returns. Groups that occur at
 * most once are plain members and keep their initial values when the document lacks them. Since
 * the records contain each other by value, each type has to be declared before the one that holds
 * it.
 */
#pragma once
// Items of an NF-e/NFC-e (the det groups): the product line, its optional
// details and the item's taxes.
#include "fiscal/dfColecao.h"
#include "fiscal/dfNFeImposto.h"

#include <QDateTime>

namespace kv {

struct TNVECollectionItem {
    QString NVE;
};
using TNVECollection = TColecao<TNVECollectionItem>;

struct TAdiCollectionItem {
    int nAdicao = 0;
    int nSeqAdi = 0;
    QString cFabricante;
    Currency vDescDI = 0;
    QString nDraw;
};
using TAdiCollection = TColecao<TAdiCollectionItem>;

// Holds a list of its own, adi, so an item has lists two deep: DI inside the product and adi
// inside each DI.
struct TDICollectionItem {
    QString nDi;
    QDateTime dDi;
    QString xLocDesemb;
    QString UFDesemb;
    QDateTime dDesemb;
    TdfTipoViaTransp tpViaTransp = TdfTipoViaTransp::tvMaritima;
    Currency vAFRMM = 0;
    TdfTipoIntermedio tpIntermedio = TdfTipoIntermedio::tiContaPropria;
    QString CNPJ;
    QString UFTerceiro;
    QString cExportador;
    TAdiCollection adi;
};
using TDICollection = TColecao<TDICollectionItem>;

// nRE, chNFe and qExport come from the exportInd group nested in detExport; the two levels are
// flattened into one record here.
struct TdetExportCollectionItem {
    QString nDraw;
    QString nRE;
    QString chNFe;
    Currency qExport = 0;
};
using TdetExportCollection = TColecao<TdetExportCollectionItem>;

struct TRastroCollectionItem {
    QString nLote;
    Currency qLote = 0;
    QDateTime dFab;
    QDateTime dVal;
    QString cAgreg;
};
using TRastroCollection = TColecao<TRastroCollectionItem>;

// Most codes and measures stay as text, so that they keep the form in which they were written;
// only the fields declared as int lose leading zeros.
struct TveicProd {
    TdfTipoOperacao tpOP = TdfTipoOperacao::toVendaConcessionaria;
    QString chassi;
    QString cCor;
    QString xCor;
    QString pot;
    QString Cilin;
    QString pesoL;
    QString pesoB;
    QString nSerie;
    QString tpComb;
    QString nMotor;
    QString CMT;
    QString dist;
    int anoMod = 0;
    int anoFab = 0;
    QString tpPint;
    int tpVeic = 0;
    int espVeic = 0;
    QString VIN;
    TdfCondicaoVeiculo condVeic = TdfCondicaoVeiculo::cvAcabado;
    QString cMod;
    QString cCorDENATRAN;
    int lota = 0;
    int tpRest = 0;

    // Printed name of the fuel-type code; an unknown code prints as it stands.
    QString CombDescricao() const;
};

struct TmedCollectionItem {
    QString cProdANVISA;
    QString xMotivoIsencao;
    QString nLote;
    Currency qLote = 0;
    QDateTime dFab;
    QDateTime dVal;
    Currency vPMC = 0;
};
using TmedCollection = TColecao<TmedCollectionItem>;

struct TarmaCollectionItem {
    TdfTipoArma tpArma = TdfTipoArma::taUsoPermitido;
    QString nSerie;
    QString nCano;
    QString descr;
};
using TarmaCollection = TColecao<TarmaCollectionItem>;

struct TCIDE {
    Currency qBCProd = 0;
    Currency vAliqProd = 0;
    Currency vCIDE = 0;
};

struct TICMSComb {
    Currency vBCICMS = 0;
    Currency vICMS = 0;
    Currency vBCICMSST = 0;
    Currency vICMSST = 0;
};

struct TICMSInter {
    Currency vBCICMSSTDest = 0;
    Currency vICMSSTDest = 0;
};

struct TICMSCons {
    Currency vBCICMSSTCons = 0;
    Currency vICMSSTCons = 0;
    QString UFcons;
};

struct Tencerrante {
    int nBico = 0;
    int nBomba = 0;
    int nTanque = 0;
    Currency vEncIni = 0;
    Currency vEncFin = 0;
};

struct TorigCombCollectionItem {
    TindImport indImport = TindImport::iiNacional;
    int cUFOrig = 0;
    Currency pOrig = 0;
};
using TorigCombCollection = TColecao<TorigCombCollectionItem>;

struct TComb {
    // The reader fills UFcons here and ICMSCons.UFcons from two spellings of the tag, and a
    // separate ICMSCons group then replaces the second one.
    int cProdANP = 0;
    Currency pMixGN = 0;
    QString descANP;
    Currency pGLP = 0;
    Currency pGNn = 0;
    Currency pGNi = 0;
    Currency vPart = 0;
    QString CODIF;
    Currency qTemp = 0;
    QString UFcons;
    TCIDE CIDE;
    TICMSComb ICMS;
    TICMSInter ICMSInter;
    TICMSCons ICMSCons;
    Tencerrante encerrante;
    Currency pBio = 0;
    TorigCombCollection origComb;
};

struct TProd {
    QString cProd;
    // Taken from the nItem attribute of the det element and not from a tag inside prod.
    int nItem = 0;
    QString cEAN;
    QString cBarra;
    QString xProd;
    QString NCM;
    TNVECollection NVE;
    QString EXTIPI;
    QString CFOP;
    QString uCom;
    Currency qCom = 0;
    // vUnCom and vUnTrib are declared double instead of Currency because unit prices are read with
    // up to ten decimals and are not rounded to four.
    double vUnCom = 0;
    Currency vProd = 0;
    QString cEANTrib;
    QString cBarraTrib;
    QString uTrib;
    Currency qTrib = 0;
    double vUnTrib = 0;
    Currency vFrete = 0;
    Currency vSeg = 0;
    Currency vDesc = 0;
    Currency vOutro = 0;
    TdfIndicadorTotal IndTot = TdfIndicadorTotal::itSomaTotalNFe;
    TDICollection DI;
    QString xPed;
    QString nItemPed;
    TdetExportCollection detExport;
    TRastroCollection rastro;
    TveicProd veicProd;
    TmedCollection med;
    TarmaCollection arma;
    TComb comb;
    QString nRECOPI;
    QString nFCI;
    QString CEST;
    TdfIndEscala indEscala = TdfIndEscala::ieNenhum;
    QString CNPJFab;
    QString cBenef;
};

struct TobsItem {
    QString xCampo;
    QString xTexto;
};

struct TDetCollectionItem {
    TProd Prod;
    TImposto Imposto;
    // pDevol and vIPIDevol come from the impostoDevol group, which stands beside imposto in the
    // item, hence their place here and not in TImposto.
    Currency pDevol = 0;
    Currency vIPIDevol = 0;
    QString infAdProd;
    TobsItem obsCont;
    TobsItem obsFisco;
};
using TDetCollection = TColecao<TDetCollectionItem>;

} // namespace kv
