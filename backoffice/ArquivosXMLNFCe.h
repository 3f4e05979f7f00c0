#pragma once
// The NFC-e XML documents as files: the per-day export of every station's
// coupons, the zip archive of a period, and the check and write of an
// authorised XML taken in for a coupon whose answer never reached the store.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace kv::db {
class Connection;
}

// One exported coupon.
struct TXmlNFCeDia {
    int Numero = 0;
    QString Serial;
    bool Cancelada = false; // the cancellation event of a cancelled one (its authorised XML comes apart)
    QString Xml;
};

// What an imported document is checked against.
struct TCupomImportacao {
    int Coo = 0;
    QString Chave;  // CHAVENFCE as stored
    QString Cnpj;   // the issuing company's
    int Numero = 0; // NUMERONFCE
    int Serie = 0;  // SERIENFCE
    double Total = 0;
};

// What the import writes.
struct TAutorizacaoImportada {
    QString Protocolo;
    QString Xml;
    QDateTime DataSaida;
    QString Mensagem;
};

class TArquivosXMLNFCe {
public:
    TArquivosXMLNFCe(kv::db::Connection& conexao, const QString& serial);

    // Coupons of every station of one day that have items and are fiscal;
    // a cancelled one twice: its authorised XML and its cancellation event.
    std::vector<TXmlNFCeDia> Dia(const QDate& dia);
    // "NFCE_<number>_<serial>.xml" or "...-Cancelada.xml"; the serial made
    // safe for a file name (two stations never share a file).
    static QString NomeArquivo(const TXmlNFCeDia& x);
    // Writes the day's files into `pasta`, each replaced whole; the full
    // names written, in order. A file that cannot be written raises.
    QStringList GravarDia(const QString& pasta, const QDate& dia);
    // "XMLs_NFCE_<trade name>_<ddmmyyyy>_<ddmmyyyy>.zip" with the trade name
    // reduced to letters, digits, '-' and '_'.
    static QString NomeArquivoZip(const QString& nomeFantasia, const QDate& inicio, const QDate& fim);
    // Adds the files (deflated, under their bare names) to the archive,
    // creating it when missing. Raises when the archive cannot be written.
    static void Compactar(const QString& arquivoZip, const QStringList& arquivos);
    // Deletes these files only (those an export wrote).
    static void Limpar(const QStringList& arquivos);

    // The current coupon as the import checks it.
    TCupomImportacao Cupom(int coo);
    // Loads an authorised XML and checks it against the coupon: the layout of
    // an authorised NFC-e, key, issuer CNPJ, number, series and total, an
    // authorisation protocol (status 100 or 150) of that key tied to the
    // signature, and the signature over the document. The message naming the
    // first field that fails, or empty when all hold. The file that is not an
    // NF-e XML gives "Arquivo XML Inválido".
    static QString Conferir(const QString& xml, const TCupomImportacao& cupom, TAutorizacaoImportada& a);
    // The first part of the document outside the authorised NFC-e layout
    // (nfeProc > NFe > infNFe, infNFeSupl, Signature; protNFe > infProt,
    // Signature), a comment, an instruction or CDATA outside the QR code;
    // empty when there is none.
    static QString ForaDoLeiaute(const QString& xml);
    // Largest file the import reads: an NFC-e with the most items the
    // layout allows stays far below it.
    static constexpr qint64 TamanhoMaximoImportacao = 10 * 1024 * 1024;
    // Marks the coupon authorised with what the document carries.
    void GravarAutorizacao(int coo, const TAutorizacaoImportada& a);
    // What the operator is told once the coupon is marked authorised.
    static QString MensagemImportada(const TAutorizacaoImportada& a);

    static QString NomeSeguro(const QString& texto);

private:
    kv::db::Connection& conexao_;
    QString serial_;
};
