#pragma once
// The documents the NF-e component holds: each item wraps one NF-e/NFC-e
// model with the XML it was read from and its authorisation state.
#include "fiscal/dfNFe.h"
#include "fiscal/dfNFeR.h"

#include <QString>

#include <memory>
#include <vector>

class QIODevice;

namespace kv {

class TKvNFe;
class TConfiguracoesNFe;
class TNotasFiscais;

class NotaFiscal {
public:
    explicit NotaFiscal(TNotasFiscais& dono);
    NotaFiscal(const NotaFiscal&) = delete;
    NotaFiscal& operator=(const NotaFiscal&) = delete;

    TNFe& NFe() { return FNFe; }
    const TNFe& NFe() const { return FNFe; }

    // Reads an XML text into the model; the reader's errors propagate.
    bool LerXML(const QString& AXML);

    const QString& XML() const { return XMLOriginal(); }
    void setXML(const QString& xml) { LerXML(xml); }
    // The document's XML, beginning with an XML declaration (decoded text).
    const QString& XMLOriginal() const;
    void setXMLOriginal(const QString& xml);
    // The original XML when it holds a signature; empty otherwise.
    const QString& XMLAssinado() const;
    void setXMLAssinado(const QString& xml);

    bool Confirmada() const;
    bool Processada() const;
    bool Cancelada() const;
    int cStat() const { return FNFe.procNFe.cStat; }
    QString Msg() const { return FNFe.procNFe.xMotivo; }
    // Digits of the document Id: the access key when the Id is well formed.
    QString NumID() const;

    const QString& Alertas() const { return FAlertas; }
    const QString& ErroValidacao() const { return FErroValidacao; }
    const QString& ErroValidacaoCompleto() const { return FErroValidacaoCompleto; }
    const QString& ErroRegrasdeNegocios() const { return FErroRegrasdeNegocios; }
    const QString& NomeArq() const { return FNomeArq; }
    void setNomeArq(const QString& nome) { FNomeArq = nome; }

    // Prints this document on the component's DANFE printer.
    void Imprimir();
    void ImprimirPDF();
    bool ImprimirPDF(QIODevice& AStream);

private:
    void exigirDANFE() const;

    TNotasFiscais& FDono;
    TNFe FNFe;
    TNFeR FNFeR;
    // The declaration and the signature check wait for the first reader of
    // the XML: printing a document read from a file or a coupon's row reads
    // neither, and both cost a pass over the whole text.
    mutable QString FXMLAssinado;
    mutable QString FXMLOriginal;
    mutable bool FFaltaDeclaracao = false;
    mutable bool FAssinadoPendente = false;
    QString FAlertas;
    QString FErroValidacao;
    QString FErroValidacaoCompleto;
    QString FErroRegrasdeNegocios;
    QString FNomeArq;
};

class TNotasFiscais {
public:
    // Throws EKvNFeException without an owning component.
    explicit TNotasFiscais(TKvNFe* AOwner);
    ~TNotasFiscais();
    TNotasFiscais(const TNotasFiscais&) = delete;
    TNotasFiscais& operator=(const TNotasFiscais&) = delete;

    TKvNFe& KvNFe() const { return *FKvNFe; }
    TConfiguracoesNFe& Configuracoes() const;

    int Count() const { return int(FItens.size()); }
    // Throws std::out_of_range outside 0..Count()-1.
    NotaFiscal& GetItem(int Index) const;
    NotaFiscal& operator[](int Index) const { return GetItem(Index); }
    NotaFiscal& Add();
    NotaFiscal& Insert(int Index);
    void Clear() { FItens.clear(); }
    QString GetNamePath() const { return QStringLiteral("NotaFiscal"); }

    // Splits the text into documents and appends one item each; true when
    // the collection holds any item afterwards. Generating the XML again
    // (AGerarNFe) needs the document writer, which this build lacks.
    bool LoadFromString(const QString& AXMLString, bool AGerarNFe = false);
    bool LoadFromFile(const QString& CaminhoArquivo, bool AGerarNFe = false);
    bool LoadFromStream(QIODevice& AStream, bool AGerarNFe = false);

    void Imprimir();
    void ImprimirCancelado();
    void ImprimirResumido();
    void ImprimirPDF();
    void ImprimirPDF(QIODevice& AStream);
    void ImprimirResumidoPDF();
    void ImprimirResumidoPDF(QIODevice& AStream);

private:
    bool carregar(const QString& texto, bool AGerarNFe);
    // Splits the decoded text (declaration removed) into its documents.
    bool repartir(QString texto);
    void exigirDANFE() const;

    TKvNFe* FKvNFe;
    std::vector<std::unique_ptr<NotaFiscal>> FItens;
};

// Text helpers of the XML loading.
namespace dfTextoXML {
// Its first 50 characters declare the UTF-8 encoding, or it opens with an
// XML declaration that names no encoding (UTF-8 by default).
bool DeclaraUtf8(const QString& texto);
// A text held one byte per character that is valid UTF-8 is decoded;
// anything else stays as it was.
QString DecodificarUtf8(const QString& texto);
// Bytes held one per character read as Windows-1252; text that already
// holds decoded characters stays.
QString LerCp1252(const QString& texto);
// Character references the tag reader does not know (accented letters,
// "&apos;", "&#45;"), replaced in one pass; "&amp;", "&lt;" and the other
// predefined ones are left for the reader, which decodes each field once.
QString SubstituirReferencias(const QString& texto);
// Elements written with a prefix bound to the namespace uri ("<nfe:NFe
// xmlns:nfe=...>") lose the prefix and its declaration, so that the reader
// finds them by their plain names.
QString RemoverPrefixosNamespace(const QString& texto, const QString& uri);
} // namespace dfTextoXML

} // namespace kv
