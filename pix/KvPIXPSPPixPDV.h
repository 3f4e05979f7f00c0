/*
 * Declares the message objects exchanged with the gateway and the client class that holds one of
 * each. The messages derive from the shared schema base and mostly come as a set of overrides:
 * Clear, IsEmpty, a JSON writer and a JSON reader, which have to be kept in step when a field is
 * added. The client's Post methods that take no argument leave request data to members such as
 * QrDinamico and QrCobranca, so those are filled before the call. Private Executar takes the
 * answer object by reference, which lets one routine serve operations with different answers.
 */
#pragma once
// PixPDV gateway: its own operations (dynamic QR, collection charge, status,
// summary, refund, balance, statement, withdrawal) with their messages. Every
// request carries HTTP Basic (CNPJ and token) and, when it has a body, the
// body's HMAC-SHA256 under the client secret in "Json-Hash".
#include "pix/KvPIXCD.h"
#include "pix/KvPIXSchemasCobV.h"

// pqsNone comes first and doubles as "no status": the status messages below start with it, return
// to it in Clear and test for it in IsEmpty. A new value also needs its text in both conversion
// functions.
enum TPixPDVQrStatusTipo { pqsNone, pqsApproved, pqsCreated, pqsRefunded, pqsRejected, pqsCanceling, pqsCanceled,
                           pqsPartial, pqsExpired, pqsTimeOut, pqsOverFilled, pqsUnfinished, pqsError, pqsFatalError,
                           pqsAuthorized, pqsCaptured };
// Chooses which date the period of GetQrResumo is measured on. A conversion to text is declared
// for it but none back, so it serves requests and not answers.
enum TKvPSPPIXPDVTipoData { tpdtEmissao, tpdtRecebimento, tpdtVencimento };

QString PixPDVQrStatusTipoToString(TPixPDVQrStatusTipo s);
// Opposite direction of PixPDVQrStatusTipoToString; the two have to agree on each text, or a
// status written to JSON would not read back as the same value.
TPixPDVQrStatusTipo StringToPixPDVQrStatusTipo(const QString& s);
QString PixPDVTipoDataToString(TKvPSPPIXPDVTipoData t);

// Error report with a number and a text. Either one is enough to make it non-empty, so code 0 with
// a description still counts as an error that was filled in.
class TPixPDVError : public TKvPIXSchema {
public:
    explicit TPixPDVError(const QString& ObjectName = QStringLiteral("error")) : TKvPIXSchema(ObjectName) {}
    int Code = 0;
    QString Description;
    void Clear() override { Code = 0; Description.clear(); }
    bool IsEmpty() const override { return Code == 0 && Description.isEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVError"; }
};

class TPixPDVStatusTokenDados : public TKvPIXSchema {
public:
    explicit TPixPDVStatusTokenDados(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    QString Cnpj, Nome, Fantasia;
    void Clear() override { Cnpj.clear(); Nome.clear(); Fantasia.clear(); }
    bool IsEmpty() const override { return Cnpj.isEmpty() && Nome.isEmpty() && Fantasia.isEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVStatusTokenDados"; }
};

// Request for a dynamic QR code. IsEmpty compares each field with its default, so even a request
// with nothing but Imagem set to true counts as filled; a new field belongs in both Clear and
// IsEmpty.
class TPixPDVQrDinamico : public TKvPIXSchema {
public:
    explicit TPixPDVQrDinamico(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    double Valor = 0;
    int Minutos = 0;
    QString Mensagem;
    bool Imagem = false;
    void Clear() override { Valor = 0; Minutos = 0; Mensagem.clear(); Imagem = false; }
    bool IsEmpty() const override { return Valor == 0 && Minutos == 0 && Mensagem.isEmpty() && !Imagem; }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrDinamico"; }
};

// Extends the common payer with two fields. Clear and IsEmpty call the base first, because the
// base knows nothing of Bairro and Telefone and this class does not repeat the base's fields. The
// JSON conversion is inherited unchanged.
class TPixPDVPagador : public TKvPIXDevedorRecebedorBase {
public:
    explicit TPixPDVPagador(const QString& ObjectName = QStringLiteral("pagador")) : TKvPIXDevedorRecebedorBase(ObjectName) {}
    QString Bairro, Telefone;
    void Clear() override { TKvPIXDevedorRecebedorBase::Clear(); Bairro.clear(); Telefone.clear(); }
    bool IsEmpty() const override { return TKvPIXDevedorRecebedorBase::IsEmpty() && Bairro.isEmpty() && Telefone.isEmpty(); }
    const char* ClassName() const override { return "TPixPDVPagador"; }
};

// Keeps the data, Clear and IsEmpty of the common interest type and replaces just the two JSON
// hooks, so the values are handled as elsewhere while the written form is this gateway's own.
class TPixPDVJuros : public TKvPIXJuros {
public:
    explicit TPixPDVJuros(const QString& ObjectName = QStringLiteral("juros")) : TKvPIXJuros(ObjectName) {}
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};
// Same arrangement as TPixPDVJuros, for the fine: inherited values, own JSON form.
class TPixPDVMulta : public TKvPIXModalidadeValor {
public:
    explicit TPixPDVMulta(const QString& ObjectName = QStringLiteral("multa")) : TKvPIXModalidadeValor(ObjectName) {}
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};
// A fixed-date entry that takes part in no JSON of its own: both hooks are deliberately empty
// bodies. Its value reaches the gateway through TPixPDVDesconto::ValorEfetivo, which reads the
// first entry.
class TPixPDVDescontoDataFixa : public TKvPIXDescontoDataFixa {
public:
    using TKvPIXDescontoDataFixa::TKvPIXDescontoDataFixa;
    void DoWriteToJSon(TKvJSONObject&) const override {}
    void DoReadFromJSon(TKvJSONObject&) override {}
};
class TPixPDVDescontosDataFixa : public TKvPIXDescontosDataFixa {
public:
    using TKvPIXDescontosDataFixa::TKvPIXDescontosDataFixa;
};
// Discount that is sent as one effective value instead of a list of dated entries. Entries after
// the first therefore have no influence on ValorEfetivo.
class TPixPDVDesconto : public TKvPIXDesconto {
public:
    explicit TPixPDVDesconto(const QString& ObjectName = QStringLiteral("desconto"));
    // The value the gateway gets: the first fixed-date entry's for the
    // fixed-date modalities, the discount's own for the others.
    double ValorEfetivo() const;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

// Request for a charge with a due date, made of plain fields and four nested messages held by
// value. Clear and IsEmpty are defined out of line because they have to cover the nested objects
// as well as the fields here.
class TPixPDVQrCobranca : public TKvPIXSchema {
public:
    explicit TPixPDVQrCobranca(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    double Valor = 0;
    // A date without time of day. A default QDate is null and invalid, which is how "no due date"
    // is told from a real one.
    QDate Vencimento;
    int Expira = 0;
    QString Mensagem;
    bool Imagem = false;
    QString Documento;
    TPixPDVPagador Pagador;
    TPixPDVJuros Juros;
    TPixPDVMulta Multa;
    TPixPDVDesconto Desconto;
    void Clear() override;
    bool IsEmpty() const override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrCobranca"; }
};

// The generated code in its different forms. One filled field is enough for it to count as
// non-empty, so callers that need a particular form must test that field.
class TPixPDVQrGerado : public TKvPIXSchema {
public:
    explicit TPixPDVQrGerado(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    QString QrCodeId, QrCode, QrCodeBase64, Url;
    void Clear() override { QrCodeId.clear(); QrCode.clear(); QrCodeBase64.clear(); Url.clear(); }
    bool IsEmpty() const override { return QrCodeId.isEmpty() && QrCode.isEmpty() && QrCodeBase64.isEmpty() && Url.isEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrGerado"; }
};

// Payer details within a status. An unset Data is an invalid QDateTime, which is why IsEmpty asks
// isValid instead of comparing with a date.
class TPixPDVQrStatusSender : public TKvPIXSchema {
public:
    explicit TPixPDVQrStatusSender(const QString& ObjectName = QStringLiteral("sender")) : TKvPIXSchema(ObjectName) {}
    QString Nome, Cpf_Cnpj;
    QDateTime Data;
    double Valor = 0;
    void Clear() override { Nome.clear(); Cpf_Cnpj.clear(); Data = QDateTime(); Valor = 0; }
    bool IsEmpty() const override { return Nome.isEmpty() && Cpf_Cnpj.isEmpty() && !Data.isValid() && Valor == 0; }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrStatusSender"; }
};

// State of one QR code. Clear and IsEmpty descend into Sender, so no payer of an earlier query
// stays behind and an answer with payer data alone is not taken for empty.
class TPixPDVQrStatus : public TKvPIXSchema {
public:
    explicit TPixPDVQrStatus(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    TPixPDVQrStatusTipo Status = pqsNone;
    QString EndToEndId, IdentificadorId;
    TPixPDVQrStatusSender Sender;
    void Clear() override { Status = pqsNone; EndToEndId.clear(); IdentificadorId.clear(); Sender.Clear(); }
    bool IsEmpty() const override { return Status == pqsNone && EndToEndId.isEmpty() && IdentificadorId.isEmpty() && Sender.IsEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrStatus"; }
};

class TPixPDVQrRefund : public TKvPIXSchema {
public:
    explicit TPixPDVQrRefund(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    QString QrRefundId;
    void Clear() override { QrRefundId.clear(); }
    bool IsEmpty() const override { return QrRefundId.isEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrRefund"; }
};

// One line of the summary. IsEmpty looks at the status and the two transaction fields and at
// nothing else: an item with an EndToEndId and a Sender, but status pqsNone and no transaction
// data, counts as empty.
class TPixPDVQrResumoItem : public TKvPIXSchema {
public:
    explicit TPixPDVQrResumoItem(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    TPixPDVQrStatusTipo Status = pqsNone;
    QString TransacaoId, TransacaoTipo;
    QDateTime Expirou;
    QString Mensagem, EndToEndId, IdentificadorId;
    TPixPDVQrStatusSender Sender;
    void Clear() override;
    bool IsEmpty() const override { return Status == pqsNone && TransacaoId.isEmpty() && TransacaoTipo.isEmpty(); }
    // The argument has the base type, so an implementation must establish that it really is a
    // summary item before it can copy the fields declared here. A field added to the class has to
    // be copied there too.
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVQrResumoItem"; }
};
class TPixPDVQrResumoItemArray : public TKvPIXSchemaList<TPixPDVQrResumoItem> {
public:
    explicit TPixPDVQrResumoItemArray(const QString& ArrayName = QStringLiteral("resumo")) : TKvPIXSchemaList(ArrayName) {}
};
// Envelope around the item list, with no data of its own. Both JSON hooks pass the envelope's
// object on to Itens, so the array is written to and read from that object under the list's own
// name, "resumo" by default.
class TPixPDVQrResumo : public TKvPIXSchema {
public:
    explicit TPixPDVQrResumo(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    TPixPDVQrResumoItemArray Itens;
    void Clear() override { Itens.Clear(); }
    bool IsEmpty() const override { return Itens.IsEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override { Itens.WriteToJSon(js); }
    void DoReadFromJSon(TKvJSONObject& js) override { Itens.ReadFromJSon(js); }
    const char* ClassName() const override { return "TPixPDVQrResumo"; }
};

// Answer without fields. It exists as a type because Executar needs a schema object to receive the
// reply; clearing and JSON handling stay those of the base.
class TPixPDVQrSimulaPagar : public TKvPIXSchema {
public:
    explicit TPixPDVQrSimulaPagar(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    const char* ClassName() const override { return "TPixPDVQrSimulaPagar"; }
};

// Account balance. IsEmpty is not overridden here, so the three amounts play no part in that test
// and a caller should look at them directly.
class TPixPDVSaldo : public TKvPIXSchema {
public:
    explicit TPixPDVSaldo(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    double Total = 0, Disponivel = 0, Bloqueado = 0;
    void Clear() override { Total = Disponivel = Bloqueado = 0; }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVSaldo"; }
};

class TPixPDVRetirada : public TKvPIXSchema {
public:
    explicit TPixPDVRetirada(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    QString TransacaoId, EndToEndId, PspId, PspNome, Agencia, Conta, ContaNome, ContaTipo;
    void Clear() override;
    bool IsEmpty() const override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVRetirada"; }
};

// One statement line. Only the transaction id and type decide whether it is empty: an item with
// Valor 10 and a Descricao but neither of those two counts as empty.
class TPixPDVExtratoItem : public TKvPIXSchema {
public:
    explicit TPixPDVExtratoItem(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString TransacaoId, TransacaoTipo, Descricao;
    QDateTime Data;
    double Valor = 0;
    QString Tipo;
    void Clear() override;
    bool IsEmpty() const override { return TransacaoId.isEmpty() && TransacaoTipo.isEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TPixPDVExtratoItem"; }
};
class TPixPDVExtratoItemArray : public TKvPIXSchemaList<TPixPDVExtratoItem> {
public:
    explicit TPixPDVExtratoItemArray(const QString& ArrayName = QStringLiteral("extrato")) : TKvPIXSchemaList(ArrayName) {}
};
// Envelope for the statement, built like TPixPDVQrResumo: Itens reads and writes its array,
// "extrato" by default, inside this object.
class TPixPDVExtrato : public TKvPIXSchema {
public:
    explicit TPixPDVExtrato(const QString& ObjectName = QStringLiteral("data")) : TKvPIXSchema(ObjectName) {}
    TPixPDVExtratoItemArray Itens;
    void Clear() override { Itens.Clear(); }
    bool IsEmpty() const override { return Itens.IsEmpty(); }
    void DoWriteToJSon(TKvJSONObject& js) const override { Itens.WriteToJSon(js); }
    void DoReadFromJSon(TKvJSONObject& js) override { Itens.ReadFromJSon(js); }
    const char* ClassName() const override { return "TPixPDVExtrato"; }
};

// Client for the gateway. The message members belong to the object and are reused from call to
// call, so a result must be read or copied before the next operation of the same kind replaces it.
class TKvPSPPixPDV : public TKvPSP {
public:
    TKvPSPPixPDV();
    const char* ClassName() const override { return "TKvPSPPixPDV"; }
    // The gateway host; production and homologation differ only in the path.
    QString URLHost = QStringLiteral("https://pixpdv.com.br");
    QString CNPJ;
    QString Token;

    TPixPDVError Error;
    TPixPDVStatusTokenDados StatusTokenDados;
    TPixPDVQrDinamico QrDinamico;
    TPixPDVQrCobranca QrCobranca;
    TPixPDVQrGerado QrGerado;
    TPixPDVQrStatus QrStatus;
    TPixPDVQrRefund QrRefund;
    TPixPDVQrResumo QrResumo;
    TPixPDVQrSimulaPagar QrSimulaPagar;
    TPixPDVSaldo Saldo;
    TPixPDVRetirada Retirada;
    TPixPDVExtrato Extrato;

    QString ObterURLAmbiente(TKvPixCDAmbiente Ambiente) override;
    void ConfigurarHeaders(const QString& Method, const QString& AURL) override;
    void ConfigurarAutenticacao(const QString& Method, const QString& EndPoint) override;
    void Clear() override;

    void PostStatusToken();
    void PostQrDinamico();
    void PostQrCobranca();
    void PostQrRefund(const QString& QrCodeId);
    void PostQrSimulaPagar(const QString& QrCodeId);
    void PostRetirada(double Valor);
    void GetQrStatus(const QString& QrCodeId);
    void GetQrResumo(const QDateTime& Inicio, const QDateTime& Fim, TKvPSPPIXPDVTipoData Tipo);
    void GetSaldo();
    void GetExtrato(const QDateTime& Inicio, const QDateTime& Fim);

private:
    // Marked noreturn, so it must end in an exception: callers may go on after a failed check
    // without an else branch, and an implementation that returned would be undefined behaviour.
    [[noreturn]] void Parametro(const QString& nome);
    // Takes the body as bytes and not as text because the HMAC depends on the exact bytes;
    // encoding them again after hashing could make hash and body disagree.
    void Executar(const QString& Method, const QString& EndPoint, const QByteArray& Body, TKvPIXSchema& Resposta,
                  bool DecodificarUTF8 = true);
};
