#pragma once
// The NFC-e (model 65, layout 4.00) the emission stand-in issues for a coupon:
// access key, XML signed with the stand-in's test certificate and the
// version-2 QR code, authorisation protocol, signed cancellation event and
// number voiding answer.
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace kvsim {

struct EmitenteNFCe {
    QString cnpj, razao, fantasia, ie, endereco, numero, complemento, bairro, cidade, uf, cep, fone;
    int codMun = 0;
    int regime = 1; // 1 Simples Nacional
};

struct ItemNFCe {
    QString codigo, ean, descricao, ncm, unidade;
    double qtd = 0, valor = 0, vProd = 0, vDesc = 0, vOutro = 0;
};

struct PagamentoNFCe {
    QString tPag; // two digits
    double valor = 0;
};

struct CupomNFCe {
    EmitenteNFCe emitente;
    QString cpfCnpjDest, nomeDest;
    std::vector<ItemNFCe> itens;
    std::vector<PagamentoNFCe> pagamentos;
    double troco = 0;
    QString infCpl;
    QDateTime emissao;
    int serie = 1;
    int numero = 0;
    bool contingencia = false;
};

struct ConfigNFCe {
    int ambiente = 2; // 1 production, 2 homologation
    QString idCSC = QStringLiteral("1");
    QString csc;
    // Where the signing certificate is kept (certificadoEmissor); empty: the
    // process's own, in memory.
    QString pastaCertificado;
};

struct NFCeMontada {
    QString chave;  // 44 digits
    QString xml;    // <NFe> with its signature group and infNFeSupl
    QString qrCode;
    QString urlChave;
    QString digest; // base64 SHA-1 of the canonical infNFe, as signed
    double vNF = 0;
};

// Code of a state ("SP" -> 35); 0 when unknown.
int codigoUF(const QString& uf);
// Payment kind code of the station (1 cash .. 6 credit note) and card type
// to the NFC-e payment means.
QString meioPagamento(int indice, int tipoCartao);

// An answer of the tax authority refusing a note: its status code and text.
struct Rejeicao {
    int cStat = 0;
    QString xMotivo;
};

// The authority's consistency checks on an NFC-e as sent (the NFe element or
// an nfeProc): access key and its check digit, each item total against
// quantity times unit price (one cent of tolerance), the products total
// against the items, the note total against products less discounts plus
// the other additions, and the payments less the change against the note
// total. The first rule broken, or nothing.
std::optional<Rejeicao> validarNFCe(const QString& xml);
// The authority's text of a rejection code this stand-in answers with.
QString motivoRejeicao(int cStat);
// A 44-digit access key with its check digit right.
bool chaveValida(const QString& chave);

// Throws std::runtime_error when the emitter or the items cannot make an NFC-e.
NFCeMontada montarNFCe(const CupomNFCe& c, const ConfigNFCe& cfg);
// The authorised document: nfeProc with the NFe and its protocol.
QString protocolarNFCe(const QString& xmlNFe, const QString& chave, const QString& protocolo, const QString& digest,
                       const QDateTime& quando, int ambiente);
// The NFe element of an issued document (nfeProc or bare NFe); empty when absent.
QString extrairNFe(const QString& xml);
// The processed cancellation event, its request signed with the certificate
// kept in pastaCertificado (see ConfigNFCe). justificativa is the operator's
// reason; an empty one (a station that sends none) takes the usual text.
QString eventoCancelamento(const QString& chave, const QString& cnpj, const QString& protNFe,
                           const QString& protEvento, const QDateTime& quando, int ambiente,
                           const QString& pastaCertificado = {}, const QString& justificativa = {});
QString retornoInutilizacao(int ano, const QString& cnpj, int cUF, int serie, int ini, int fim,
                            const QString& protocolo, const QDateTime& quando, int ambiente);
// The DigestValue of a signed document (the first signature's); empty when none.
QString digestAssinatura(const QString& xml);
// Date and time as the layout writes them, with the Brasília offset.
QString dataHoraNFe(const QDateTime& t);

} // namespace kvsim
