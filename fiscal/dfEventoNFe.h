#pragma once
// NF-e/NFC-e events (cancellation, correction letter, acknowledgements...):
// the event model, the reader of a stored event (procEventoNFe, evento or
// the authority's answer) and the list the NF-e component keeps.
#include "fiscal/dfColecao.h"
#include "fiscal/dfConversaoNFe.h"
#include "fiscal/dfGerador.h"
#include "fiscal/dfLeitor.h"

#include <QDateTime>
#include <QString>

namespace kv {

struct TDestinatario {
    QString UF;
    QString CNPJCPF;
    QString idEstrangeiro;
    QString IE;
};

struct TitemPedidoCollectionItem {
    int numItem = 0;
    double qtdeItem = 0;
};
using TitemPedidoCollection = TColecao<TitemPedidoCollectionItem>;

struct TautXMLEventoItem {
    QString CNPJCPF;
};
using TautXMLEventoCollection = TColecao<TautXMLEventoItem>;

class TDetEvento {
public:
    QString versao;
    QString descEvento;
    QString xCorrecao;
    QString nProt;
    QString xJust;
    QString verAplic;
    QString chNFeRef;
    QString IE;
    QString idPedidoCancelado;
    QString nDoc;
    QString xNome;
    QString hashComprovante;
    QString nProtEvento;
    int cOrgaoAutor = 0;
    TdfTipoAutor tpAutor = TdfTipoAutor::taEmpresaEmitente;
    TdfTipoNFe tpNF = TdfTipoNFe::tnEntrada;
    TAutorizacao tpAutorizacao = TAutorizacao::taNaoPermite;
    QDateTime dhEmi;
    QDateTime dhEntrega;
    QDateTime dhHashComprovante;
    double vNF = 0;
    double vICMS = 0;
    double vST = 0;
    double latGPS = 0;
    double longGPS = 0;
    TDestinatario dest;
    TitemPedidoCollection itemPedido;
    TautXMLEventoCollection autXML;

    const QString& xCondUso() const { return FxCondUso; }
    // An empty text stores the correction letter's condition of use.
    void setxCondUso(const QString& texto);

private:
    QString FxCondUso;
};

class TInfEvento {
public:
    QString id;
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taProducao;
    QString CNPJ;
    QString chNFe;
    QDateTime dhEvento;
    TdfTpEvento tpEvento = TdfTpEvento::teNaoMapeado;
    int nSeqEvento = 0;
    QString versaoEvento;
    TDetEvento detEvento;

    // The stored value, or the state code of the access key when it is 0.
    int cOrgao() const;
    void setcOrgao(int v) { FcOrgao = v; }
    QString DescEvento() const;
    QString TipoEvento() const;
    static QString DescricaoTipoEvento(TdfTpEvento tipo);

private:
    int FcOrgao = 0;
};

struct TChavePendItem {
    QString ChavePend;
};
using TRetchNFePendCollection = TColecao<TChavePendItem>;

struct TRetInfEvento {
    QString Id;
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    QString chNFe;
    TdfTpEvento tpEvento = TdfTpEvento::teNaoMapeado;
    QString xEvento;
    int nSeqEvento = 0;
    QString CNPJDest;
    QString emailDest;
    int cOrgaoAutor = 0;
    QDateTime dhRegEvento;
    QString nProt;
    QString NomeArquivo;
    QString XML;  // the answer group with a UTF-8 declaration in front
    TRetchNFePendCollection chNFePend;
};

struct TRetInfEventoCollectionItem {
    TRetInfEvento RetInfEvento;
};
using TRetInfEventoCollection = TColecao<TRetInfEventoCollectionItem>;

struct TInfEventoCollectionItem {
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEvento RetInfEvento;
    QString XML;  // the text the item was read from
};
using TInfEventoCollection = TColecao<TInfEventoCollectionItem>;

// Reader of one stored event: put the text into Leitor, then LerXml.
class TRetEventoNFe {
public:
    TLeitor Leitor;
    qint64 idLote = 0;
    QString versao;
    TdfTipoAmbiente tpAmb = TdfTipoAmbiente::taProducao;
    QString verAplic;
    int cOrgao = 0;
    int cStat = 0;
    QString xMotivo;
    TInfEvento InfEvento;
    TSignature signature;
    TRetInfEventoCollection retEvento;
    QString XML;

    // True when the event or the answer part was read; a malformed value
    // stops the reading there (what was read stays) and gives false.
    bool LerXml();

private:
    void lerEvento();
    bool lerRetorno();
};

class TEventoNFe {
public:
    TGerador Gerador;
    qint64 idLote = 0;
    TInfEventoCollection Evento;
    QString Versao;

    // Reads one stored event and appends it to Evento (also when it is no
    // event: then the item only holds the text and the result is false).
    bool LerXMLFromString(const QString& AXML);
    // Loads the file (UTF-8, or CP1252 when it is not valid UTF-8).
    bool LerXML(const QString& CaminhoArquivo);
};

} // namespace kv
