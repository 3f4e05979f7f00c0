/*
 * Talks to the PixPDV service: the first half maps its messages to and from JSON, and the second
 * half is the adapter that sends them. Each Post or Get method checks its arguments, prepares the
 * query and passes through Executar, which restores that query after the HTTP setup, sends the
 * body and parses a 200 reply into the message given. Other codes go into Error and then to
 * ErroHttp. Requests and replies are members of the adapter, so a result lasts until the next call
 * that writes or clears it. The Get methods clear them all first, including a request that was
 * filled in but not yet sent.
 */
#include "pix/KvPIXPSPPixPDV.h"

#include "pix/KvJSON.h"

namespace {

// Indexed by the numeric value of TPixPDVQrStatusTipo, so the order here must follow the enum,
// with the empty text at 0 for pqsNone. Adding or moving a status means changing both.
const char* const kStatus[] = {"",        "APPROVED", "CREATED", "REFUNDED",   "REJECTED",   "CANCELING",
                               "CANCELED", "PARTIAL",  "EXPIRED", "TIMEOUT",    "OVERFILLED", "UNFINISHED",
                               "ERROR",    "FATAL_ERROR", "AUTHORIZED", "CAPTURED"};

// An invalid date gives an empty string, as QDate::toString does.
QString dataBR(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Blank text becomes an invalid QDateTime without reaching the parser, so a missing date does not
// count as a malformed one.
QDateTime lerISO(const QString& s) { return s.trimmed().isEmpty() ? QDateTime() : KvLerISODateTime(s.trimmed()); }

// 1.234,56
QString valorBR(double v)
{
    // The sign is set aside so that it is not counted as a digit when grouping: "-123" would
    // otherwise become "-.123". 1234567.5 gives "1234567.50", then points go in at positions 4 and
    // 1, and the result is "1.234.567,50".
    const QString s = QString::number(v < 0 ? -v : v, 'f', 2);
    QString inteiro = s.left(s.size() - 3);
    // Runs from right to left, so an inserted point does not shift the positions still to come.
    // The test i > 0 avoids a leading point when the length is a multiple of three.
    for (int i = inteiro.size() - 3; i > 0; i -= 3)
        inteiro.insert(i, QLatin1Char('.'));
    return (v < 0 ? QStringLiteral("-") : QString()) + inteiro + QLatin1Char(',') + s.right(2);
}

} // namespace

// Indexes the table directly, so s must be one of the enum's values.
QString PixPDVQrStatusTipoToString(TPixPDVQrStatusTipo s) { return QLatin1String(kStatus[s]); }

// Ignores case and surrounding blanks. An unknown text gives pqsNone, the same as an empty one, so
// the caller cannot tell the two apart.
TPixPDVQrStatusTipo StringToPixPDVQrStatusTipo(const QString& s)
{
    const QString t = s.trimmed().toUpper();
    if (t.isEmpty())
        return pqsNone;
    // Starts at 1 because entry 0 is the empty text, and ends at pqsCaptured, which has to remain
    // the last status of the enum for the whole table to be searched.
    for (int i = 1; i <= pqsCaptured; ++i)
        if (t == QLatin1String(kStatus[i]))
            return static_cast<TPixPDVQrStatusTipo>(i);
    return pqsNone;
}

QString PixPDVTipoDataToString(TKvPSPPIXPDVTipoData t)
{
    switch (t) {
    case tpdtEmissao:
        return QStringLiteral("emissao");
    case tpdtRecebimento:
        return QStringLiteral("recebimento");
    case tpdtVencimento:
        return QStringLiteral("vencimento");
    }
    // Reached just with a number outside the enum; GetQrResumo refuses those beforehand.
    return {};
}

// ---------------------------------------------------------------- messages

void TPixPDVError::DoWriteToJSon(TKvJSONObject& js) const
{
    // A code of zero or less means that there is none, so it is left out.
    if (Code > 0)
        js.AddPair("code", Code);
    js.AddPair("description", Description, false);
}

void TPixPDVError::DoReadFromJSon(TKvJSONObject& js)
{
    Code = js.GetAsInteger("code");
    Description = js.GetAsString("description");
}

void TPixPDVStatusTokenDados::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("cnpj", Cnpj).AddPair("nome", Nome).AddPair("fantasia", Fantasia);
}

void TPixPDVStatusTokenDados::DoReadFromJSon(TKvJSONObject& js)
{
    Cnpj = js.GetAsString("cnpj");
    Nome = js.GetAsString("nome");
    Fantasia = js.GetAsString("fantasia");
}

void TPixPDVQrDinamico::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("valor", Valor);
    // Zero minutes means that no lifetime was chosen, and the field is omitted instead of being
    // sent as 0.
    if (Minutos > 0)
        js.AddPair("minutos", Minutos);
    js.AddPair("mensagem", Mensagem, false);
    if (Imagem)
        js.AddPair("imagem", true);
}

void TPixPDVQrDinamico::DoReadFromJSon(TKvJSONObject& js)
{
    Valor = js.GetAsCurrency("valor");
    Minutos = js.GetAsInteger("minutos");
    Mensagem = js.GetAsString("mensagem");
    Imagem = js.GetAsBoolean("imagem");
}

void TPixPDVJuros::DoWriteToJSon(TKvJSONObject& js) const
{
    // Without a kind of interest nothing is written, not even a value that was filled in. The kind
    // travels as the number of the enum, so renumbering TKvPIXJurosModalidade would change what is
    // sent.
    if (modalidade == pjmNenhum)
        return;
    js.AddPair("tipo", static_cast<int>(modalidade)).AddPair("valor", valorPerc);
}

void TPixPDVJuros::DoReadFromJSon(TKvJSONObject& js)
{
    // The number is cast without a range check, so a value outside the enum is kept as it came.
    modalidade = static_cast<TKvPIXJurosModalidade>(js.GetAsInteger("tipo"));
    valorPerc = js.GetAsCurrency("valor");
}

void TPixPDVMulta::DoWriteToJSon(TKvJSONObject& js) const
{
    // Follows the same rule as the interest: no kind, no fields, and the enum's number is what
    // goes out.
    if (modalidade == pvmNenhum)
        return;
    js.AddPair("tipo", static_cast<int>(modalidade)).AddPair("valor", valorPerc);
}

void TPixPDVMulta::DoReadFromJSon(TKvJSONObject& js)
{
    modalidade = static_cast<TKvPIXValoresModalidade>(js.GetAsInteger("tipo"));
    valorPerc = js.GetAsCurrency("valor");
}

TPixPDVDesconto::TPixPDVDesconto(const QString& ObjectName) : TKvPIXDesconto(ObjectName)
{
    // Replaces the list created by the base class with one of this service's own type, so entries
    // made by New() come from that type.
    TrocarLista(std::make_unique<TPixPDVDescontosDataFixa>());
}

// Gives the discount value that is really sent. The fixed value and percentage kinds keep it in
// the first dated entry, and the others keep it in valorPerc. With a dated kind and an empty list
// the result is 0, even if valorPerc is filled, and PostQrCobranca rejects that.
double TPixPDVDesconto::ValorEfetivo() const
{
    if (modalidade == pdmValorFixo || modalidade == pdmPercentual)
        return fLista->Count() > 0 ? fLista->GetItem(0)->valorPerc : 0;
    return valorPerc;
}

void TPixPDVDesconto::DoWriteToJSon(TKvJSONObject& js) const
{
    if (modalidade == pdmNenhum)
        return;
    js.AddPair("tipo", static_cast<int>(modalidade)).AddPair("valor", ValorEfetivo());
    // The message has room for one date, so just the first entry is sent and further ones are
    // ignored.
    if ((modalidade == pdmValorFixo || modalidade == pdmPercentual) && fLista->Count() > 0)
        js.AddPair("data", dataBR(fLista->GetItem(0)->data));
}

void TPixPDVDesconto::DoReadFromJSon(TKvJSONObject& js)
{
    modalidade = static_cast<TKvPIXDescontoModalidade>(js.GetAsInteger("tipo"));
    const double v = js.GetAsCurrency("valor");
    if (modalidade == pdmValorFixo || modalidade == pdmPercentual) {
        // The entry is appended, while ValorEfetivo and DoWriteToJSon look at entry 0. The list
        // must therefore be empty before reading for the new values to be the ones used.
        auto* e = fLista->New();
        e->valorPerc = v;
        e->data = QDate::fromString(js.GetAsString("data"), QStringLiteral("dd/MM/yyyy"));
    } else {
        valorPerc = v;
    }
}

// Resets each field that IsEmpty tests. A field added to the class belongs in both, or a cleared
// object may not count as empty.
void TPixPDVQrCobranca::Clear()
{
    Valor = 0;
    Vencimento = QDate();
    Expira = 0;
    Mensagem.clear();
    Imagem = false;
    Documento.clear();
    Pagador.Clear();
    Juros.Clear();
    Multa.Clear();
    Desconto.Clear();
}

// One filled field is enough to make the charge non-empty, even the image flag alone.
bool TPixPDVQrCobranca::IsEmpty() const
{
    return Valor == 0 && !Vencimento.isValid() && Expira == 0 && Mensagem.isEmpty() && !Imagem && Documento.isEmpty() &&
           Pagador.IsEmpty() && Juros.IsEmpty() && Multa.IsEmpty() && Desconto.IsEmpty();
}

void TPixPDVQrCobranca::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("documento", Documento, false);
    if (Expira > 0)
        js.AddPair("expira", Expira);
    if (Imagem)
        js.AddPair("imagem", true);
    js.AddPair("mensagem", Mensagem, false);
    if (Valor > 0)
        js.AddPair("valor", Valor);
    if (Vencimento.isValid())
        js.AddPair("vencimento", dataBR(Vencimento));
    // The payer is built as a separate object and handed to js below; it is not deleted here.
    auto* p = new TKvJSONObject();
    p->AddPair("nome", Pagador.nome(), false);
    p->AddPair("fantasia", Pagador.nomeFantasia(), false);
    // The service has one field for both documents. The CNPJ wins when it is filled, otherwise the
    // CPF goes.
    p->AddPair("cpf_cnpj", Pagador.cnpj().isEmpty() ? Pagador.cpf() : Pagador.cnpj(), false);
    p->AddPair("endereco", Pagador.logradouro(), false);
    p->AddPair("bairro", Pagador.Bairro, false);
    p->AddPair("cidade", Pagador.cidade(), false);
    p->AddPair("estado", Pagador.uf(), false);
    p->AddPair("cep", Pagador.cep(), false);
    p->AddPair("email", Pagador.email(), false);
    p->AddPair("telefone", Pagador.Telefone, false);
    js.AddPair("pagador", p);
    Juros.WriteToJSon(js);
    Multa.WriteToJSon(js);
    Desconto.WriteToJSon(js);
}

// Reads what DoWriteToJSon writes: the payer from "pagador", its one
// document by length, dates as written.
void TPixPDVQrCobranca::DoReadFromJSon(TKvJSONObject& js)
{
    Documento = js.GetAsString("documento");
    Expira = js.GetAsInteger("expira");
    Imagem = js.GetAsBoolean("imagem");
    Mensagem = js.GetAsString("mensagem");
    Valor = js.GetAsCurrency("valor");
    Vencimento = QDate::fromString(js.GetAsString("vencimento"), QStringLiteral("dd/MM/yyyy"));
    if (js.IsJSONObject("pagador")) {
        TKvJSONObject* p = js.GetAsJSONObject("pagador");
        Pagador.Setnome(p->GetAsString("nome"));
        Pagador.SetnomeFantasia(p->GetAsString("fantasia"));
        // Punctuation is removed before measuring, because a formatted CPF has 14 characters, as
        // many as the digits of a CNPJ. After that, 11 digits or fewer are a CPF and more are a
        // CNPJ; an empty document goes to the CPF.
        const QString doc = KvPixSoDigitos(p->GetAsString("cpf_cnpj"));
        if (doc.size() > 11)
            Pagador.Setcnpj(doc);
        else
            Pagador.Setcpf(doc);
        Pagador.Setlogradouro(p->GetAsString("endereco"));
        Pagador.Bairro = p->GetAsString("bairro");
        Pagador.Setcidade(p->GetAsString("cidade"));
        Pagador.Setuf(p->GetAsString("estado"));
        Pagador.Setcep(p->GetAsString("cep"));
        Pagador.Setemail(p->GetAsString("email"));
        Pagador.Telefone = p->GetAsString("telefone");
    }
    Juros.ReadFromJSon(js);
    Multa.ReadFromJSon(js);
    Desconto.ReadFromJSon(js);
}

void TPixPDVQrGerado::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("qrcodeId", QrCodeId, false)
        .AddPair("qrcode", QrCode, false)
        .AddPair("qrcodeBase64", QrCodeBase64, false)
        .AddPair("url", Url, false);
}

void TPixPDVQrGerado::DoReadFromJSon(TKvJSONObject& js)
{
    QrCodeId = js.GetAsString("qrcodeId");
    QrCode = js.GetAsString("qrcode");
    QrCodeBase64 = js.GetAsString("qrcodeBase64");
    Url = js.GetAsString("url");
}

void TPixPDVQrStatusSender::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("nome", Nome, false).AddPair("cpf_cnpj", Cpf_Cnpj, false);
    // Just the day is written; the time of the payment is left out.
    if (Data.isValid())
        js.AddPair("data", dataBR(Data.date()));
    if (Valor > 0)
        js.AddPair("valor", Valor);
}

void TPixPDVQrStatusSender::DoReadFromJSon(TKvJSONObject& js)
{
    Nome = js.GetAsString("nome");
    Cpf_Cnpj = js.GetAsString("cpf_cnpj");
    Data = lerISO(js.GetAsString("data"));
    Valor = js.GetAsCurrency("valor");
}

void TPixPDVQrStatus::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("status", PixPDVQrStatusTipoToString(Status), false);
    js.AddPair("endToEndId", EndToEndId, false).AddPair("identificadorId", IdentificadorId, false);
    Sender.WriteToJSon(js);
}

void TPixPDVQrStatus::DoReadFromJSon(TKvJSONObject& js)
{
    // A status that is not in the table is read as pqsNone, and the original text is not kept.
    Status = StringToPixPDVQrStatusTipo(js.GetAsString("status"));
    EndToEndId = js.GetAsString("endToEndId");
    IdentificadorId = js.GetAsString("identificadorId");
    Sender.ReadFromJSon(js);
}

void TPixPDVQrRefund::DoWriteToJSon(TKvJSONObject& js) const { js.AddPair("refundId", QrRefundId, false); }
void TPixPDVQrRefund::DoReadFromJSon(TKvJSONObject& js) { QrRefundId = js.GetAsString("refundId"); }

void TPixPDVQrResumoItem::Clear()
{
    Status = pqsNone;
    TransacaoId.clear();
    TransacaoTipo.clear();
    Expirou = QDateTime();
    Mensagem.clear();
    EndToEndId.clear();
    IdentificadorId.clear();
    Sender.Clear();
}

// Copies from another summary item. If s is of any other type the cast gives null and this object
// stays as it was, without an error.
void TPixPDVQrResumoItem::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TPixPDVQrResumoItem*>(&s)) {
        Status = o->Status;
        TransacaoId = o->TransacaoId;
        TransacaoTipo = o->TransacaoTipo;
        Expirou = o->Expirou;
        Mensagem = o->Mensagem;
        EndToEndId = o->EndToEndId;
        IdentificadorId = o->IdentificadorId;
        Sender.Nome = o->Sender.Nome;
        Sender.Cpf_Cnpj = o->Sender.Cpf_Cnpj;
        Sender.Data = o->Sender.Data;
        Sender.Valor = o->Sender.Valor;
    }
}

// The status decides which fields exist: the expiry time goes with an expired item, and the
// message, identifiers and payer go with an approved one. Other statuses carry just the first
// three fields.
void TPixPDVQrResumoItem::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("status", PixPDVQrStatusTipoToString(Status)).AddPair("transacaoId", TransacaoId).AddPair("transacaoTipo", TransacaoTipo);
    if (Status == pqsExpired)
        js.AddPairISODateTime("expirou", Expirou);
    if (Status == pqsApproved) {
        js.AddPair("mensagem", Mensagem).AddPair("endToEndId", EndToEndId).AddPair("identificadorId", IdentificadorId);
        Sender.WriteToJSon(js);
    }
}

void TPixPDVQrResumoItem::DoReadFromJSon(TKvJSONObject& js)
{
    // Must be read first, since the conditions below depend on it. Fields that do not belong to
    // this status keep their previous content.
    Status = StringToPixPDVQrStatusTipo(js.GetAsString("status"));
    TransacaoId = js.GetAsString("transacaoId");
    TransacaoTipo = js.GetAsString("transacaoTipo");
    if (Status == pqsExpired)
        Expirou = lerISO(js.GetAsString("expirou"));
    if (Status == pqsApproved) {
        Mensagem = js.GetAsString("mensagem");
        EndToEndId = js.GetAsString("endToEndId");
        IdentificadorId = js.GetAsString("identificadorId");
        Sender.ReadFromJSon(js);
    }
}

void TPixPDVSaldo::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("total", Total).AddPair("disponivel", Disponivel).AddPair("bloqueado", Bloqueado);
}

void TPixPDVSaldo::DoReadFromJSon(TKvJSONObject& js)
{
    Total = js.GetAsCurrency("total");
    Disponivel = js.GetAsCurrency("disponivel");
    Bloqueado = js.GetAsCurrency("bloqueado");
}

namespace {
// The JSON names, in the same order as the pointer arrays in DoWriteToJSon and DoReadFromJSon. The
// three lists are matched by position, so swapping two entries in one of them would silently
// exchange fields such as agency and account.
const char* const kRetirada[] = {"transacaoId", "endToEndId", "pspId", "pspNome", "agencia", "conta", "contaNome", "contaTipo"};
}

// The order does not matter here or in IsEmpty, but a new field has to be added to both lists.
void TPixPDVRetirada::Clear()
{
    for (QString* c : {&TransacaoId, &EndToEndId, &PspId, &PspNome, &Agencia, &Conta, &ContaNome, &ContaTipo})
        c->clear();
}

bool TPixPDVRetirada::IsEmpty() const
{
    for (const QString* c : {&TransacaoId, &EndToEndId, &PspId, &PspNome, &Agencia, &Conta, &ContaNome, &ContaTipo})
        if (!c->isEmpty())
            return false;
    return true;
}

void TPixPDVRetirada::DoWriteToJSon(TKvJSONObject& js) const
{
    const QString* c[] = {&TransacaoId, &EndToEndId, &PspId, &PspNome, &Agencia, &Conta, &ContaNome, &ContaTipo};
    // The bound 8 is the length of both arrays; it must grow with them here and in the reading
    // loop.
    for (int i = 0; i < 8; ++i)
        js.AddPair(QLatin1String(kRetirada[i]), *c[i]);
}

void TPixPDVRetirada::DoReadFromJSon(TKvJSONObject& js)
{
    QString* c[] = {&TransacaoId, &EndToEndId, &PspId, &PspNome, &Agencia, &Conta, &ContaNome, &ContaTipo};
    for (int i = 0; i < 8; ++i)
        *c[i] = js.GetAsString(QLatin1String(kRetirada[i]));
}

void TPixPDVExtratoItem::Clear()
{
    TransacaoId.clear();
    TransacaoTipo.clear();
    Descricao.clear();
    Data = QDateTime();
    Valor = 0;
    Tipo.clear();
}

// As in the summary item, a schema of another type is ignored.
void TPixPDVExtratoItem::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TPixPDVExtratoItem*>(&s)) {
        TransacaoId = o->TransacaoId;
        TransacaoTipo = o->TransacaoTipo;
        Descricao = o->Descricao;
        Data = o->Data;
        Valor = o->Valor;
        Tipo = o->Tipo;
    }
}

void TPixPDVExtratoItem::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("transacaoId", TransacaoId).AddPair("transacaoTipo", TransacaoTipo).AddPair("descricao", Descricao);
    // The key is written even without a valid date, then with an empty text.
    js.AddPair("data", Data.isValid() ? dataBR(Data.date()) : QString());
    // The amount goes out as text in Brazilian format: 1234.5 becomes "1.234,50".
    js.AddPair("valor", valorBR(Valor)).AddPair("tipo", Tipo);
}

void TPixPDVExtratoItem::DoReadFromJSon(TKvJSONObject& js)
{
    TransacaoId = js.GetAsString("transacaoId");
    TransacaoTipo = js.GetAsString("transacaoTipo");
    Descricao = js.GetAsString("descricao");
    Data = lerISO(js.GetAsString("data"));
    Valor = js.GetAsCurrency("valor");
    Tipo = js.GetAsString("tipo");
}

// ---------------------------------------------------------------- adapter

TKvPSPPixPDV::TKvPSPPixPDV() = default;

// Anything other than production goes to the "/api-h/v1" path of the same host.
QString TKvPSPPixPDV::ObterURLAmbiente(TKvPixCDAmbiente a)
{
    return URLHost + (a == ambProducao ? QStringLiteral("/api/v1") : QStringLiteral("/api-h/v1"));
}

void TKvPSPPixPDV::ConfigurarAutenticacao(const QString& Method, const QString& EndPoint)
{
    TKvPSP::ConfigurarAutenticacao(Method, EndPoint);
    // Runs after the base so that the CNPJ and token replace the user and password it may have
    // set. Without a token, the base's choice stands.
    if (!Token.isEmpty()) {
        fHttpUser = CNPJ;
        fHttpPassword = Token;
    }
}

// Signs the body with HMAC-SHA256, keyed with the client secret. The hash covers the exact bytes
// in ReqBody(), so the body has to be in place before the headers are built and must not change
// afterwards. Requests without a body, such as the queries, carry no Json-Hash.
void TKvPSPPixPDV::ConfigurarHeaders(const QString& Method, const QString& AURL)
{
    TKvPSP::ConfigurarHeaders(Method, AURL);
    ReqHeaders() << QStringLiteral("X-PoweredBy: Projeto Kv");
    if (!ReqBody().isEmpty()) {
        TKvOpenSSLUtils ssl;
        ReqHeaders() << QStringLiteral("Json-Hash: ") +
                            QString::fromLatin1(ssl.HMACFromString(ReqBody(), ClientSecret().toLatin1(), algSHA256));
    }
}

// Empties requests as well as replies. The Get methods call it, so QrDinamico or QrCobranca has to
// be filled after a query, not before it.
void TKvPSPPixPDV::Clear()
{
    TKvPSP::Clear();
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{&Error, &StatusTokenDados, &QrDinamico, &QrCobranca, &QrGerado,
                                                                 &QrStatus, &QrRefund, &QrResumo, &Saldo, &Retirada, &Extrato})
        s->Clear();
}

// Callers go straight on after this call without a return, so they depend on the exception to stop
// the request.
void TKvPSPPixPDV::Parametro(const QString& nome)
{
    DispararExcecao(EKvPixException(QStringLiteral("Parâmetros %1 inválido ou não informado").arg(nome)));
}

// The common path of all requests. Resposta is written just on a 200; on failure it keeps its
// content, which is why the methods that generate a QR code clear QrGerado beforehand.
void TKvPSPPixPDV::Executar(const QString& Method, const QString& EndPoint, const QByteArray& Body, TKvPIXSchema& Resposta,
                            bool DecodificarUTF8)
{
    TKvQueryParams guardada = URLQueryParams(); // set by the caller before PrepararHTTP clears it
    PrepararHTTP();
    URLQueryParams() = guardada;
    // Set after PrepararHTTP and before AcessarEndPoint, so that ConfigurarHeaders finds the body
    // it has to sign.
    ReqBody() = Body;
    ReqContentType() = QStringLiteral("application/json");
    QByteArray resp;
    int rc = 0;
    AcessarEndPoint(Method, EndPoint, resp, rc);
    if (rc == 200) {
        // Latin-1 maps every byte to a character, so this reading cannot fail and serves as the
        // fallback.
        QString texto = QString::fromLatin1(resp);
        if (DecodificarUTF8) {
            const QString u = QString::fromUtf8(resp);
            // The text is accepted as UTF-8 if encoding it again gives the same bytes. C3 A7
            // decodes to "ç" and returns as C3 A7, so it is UTF-8. A lone E7 becomes the
            // replacement character, returns as EF BF BD and is therefore kept as Latin-1.
            if (u.toUtf8() == resp)
                texto = u;
        }
        Resposta.SetAsJSON(texto);
        return;
    }
    Error.Clear();
    try {
        Error.SetAsJSON(QString::fromUtf8(resp));
    } catch (const std::exception&) {
        Error.Clear(); // not JSON: the HTTP error below says what happened
    }
    // The address reported is rebuilt from the environment and endpoint, without the query
    // parameters.
    ErroHttp(rc, Method, ObterURLAmbiente(KvPixCD()->Ambiente) + EndPoint);
}

void TKvPSPPixPDV::PostStatusToken()
{
    if (CNPJ.isEmpty())
        Parametro(QStringLiteral("CNPJ"));
    TKvJSONObject js;
    js.AddPair("cnpj", CNPJ);
    URLQueryParams().Clear();
    Executar(QStringLiteral("POST"), QStringLiteral("/statustoken"), js.ToJSON().toUtf8(), StatusTokenDados);
}

void TKvPSPPixPDV::PostQrDinamico()
{
    // The body is produced first because an unfilled object gives an empty text, which gets its
    // own message. An object with just a message gives a non-empty body and is stopped by the
    // check on Valor.
    const QString body = QrDinamico.AsJSON();
    if (body.isEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("/qrdinamico"))));
    if (QrDinamico.Valor == 0)
        Parametro(QStringLiteral("Valor"));
    // Cleared before sending so that a failed call cannot leave the previous QR code looking like
    // the new one.
    QrGerado.Clear();
    URLQueryParams().Clear();
    Executar(QStringLiteral("POST"), QStringLiteral("/qrdinamico"), body.toUtf8(), QrGerado);
}

void TKvPSPPixPDV::PostQrCobranca()
{
    const QString body = QrCobranca.AsJSON();
    if (body.isEmpty())
        DispararExcecao(EKvPixException(QStringLiteral("Objeto %1 não preenchido").arg(QStringLiteral("/qrcobranca"))));
    // A kind of interest or fine without a value is refused here, because DoWriteToJSon would send
    // it with 0.
    if (QrCobranca.Juros.modalidade != pjmNenhum && QrCobranca.Juros.valorPerc == 0)
        Parametro(QStringLiteral("Valor/Percentual de Juros"));
    if (QrCobranca.Multa.modalidade != pvmNenhum && QrCobranca.Multa.valorPerc == 0)
        Parametro(QStringLiteral("Valor/Percentual de Multa"));
    const TPixPDVDesconto& d = QrCobranca.Desconto;
    if (d.modalidade != pdmNenhum) {
        // The value checked is the one that is sent.
        if (d.ValorEfetivo() == 0)
            Parametro(QStringLiteral("Valor/Percentual de Desconto"));
        // Dated kinds also need a valid day, since an invalid one would be written as an empty
        // text. A percentage of 5 without a date passes the value check and stops here. Kinds
        // without a date skip this test.
        if ((d.modalidade == pdmValorFixo || d.modalidade == pdmPercentual) &&
            (d.descontosDataFixa().Count() == 0 || !d.descontosDataFixa()[0]->data.isValid()))
            Parametro(QStringLiteral("Data do Desconto"));
    }
    QrGerado.Clear();
    URLQueryParams().Clear();
    Executar(QStringLiteral("POST"), QStringLiteral("/qrcobranca"), body.toUtf8(), QrGerado);
}

void TKvPSPPixPDV::PostQrRefund(const QString& QrCodeId)
{
    if (QrCodeId.isEmpty())
        Parametro(QStringLiteral("QRCode_ID"));
    TKvJSONObject js;
    js.AddPair("qrcodeId", QrCodeId);
    URLQueryParams().Clear();
    Executar(QStringLiteral("POST"), QStringLiteral("/qrrefund"), js.ToJSON().toUtf8(), QrRefund);
}

void TKvPSPPixPDV::PostQrSimulaPagar(const QString& QrCodeId)
{
    if (QrCodeId.isEmpty())
        Parametro(QStringLiteral("QRCode_ID"));
    TKvJSONObject js;
    js.AddPair("qrcodeId", QrCodeId);
    URLQueryParams().Clear();
    // The reply is read into StatusTokenDados, so it replaces what an earlier PostStatusToken left
    // there.
    Executar(QStringLiteral("POST"), QStringLiteral("/qrsimulateapproved"), js.ToJSON().toUtf8(), StatusTokenDados);
}

void TKvPSPPixPDV::PostRetirada(double Valor)
{
    // Checked before anything is sent; the withdrawal data of the reply go into Retirada.
    if (Valor == 0)
        Parametro(QStringLiteral("Valor"));
    TKvJSONObject js;
    js.AddPair("valor", Valor);
    URLQueryParams().Clear();
    Executar(QStringLiteral("POST"), QStringLiteral("/retirada"), js.ToJSON().toUtf8(), Retirada);
}

void TKvPSPPixPDV::GetQrStatus(const QString& QrCodeId)
{
    if (QrCodeId.trimmed().isEmpty())
        Parametro(QStringLiteral("QrCodeId"));
    // Clears after the check, so a refused argument leaves earlier results alone, and before the
    // query is set for this request.
    Clear();
    URLQueryParams().SetValue(QStringLiteral("qrcodeid"), QrCodeId);
    Executar(QStringLiteral("GET"), QStringLiteral("/qrstatus"), {}, QrStatus);
}

void TKvPSPPixPDV::GetQrResumo(const QDateTime& Inicio, const QDateTime& Fim, TKvPSPPIXPDVTipoData Tipo)
{
    // Compares against the first and last kinds, which relies on their order in the enum. It
    // catches numbers cast from outside, for which PixPDVTipoDataToString would give an empty
    // text.
    if (Tipo < tpdtEmissao || Tipo > tpdtVencimento)
        Parametro(QStringLiteral("Tipo"));
    Clear();
    // Query dates are sent as year-month-day, unlike the dd/MM/yyyy of the message bodies, and the
    // time of day is dropped: 5 March 2024 at 18:30 goes as "2024-03-05".
    URLQueryParams().SetValue(QStringLiteral("inicio"), Inicio.toString(QStringLiteral("yyyy-MM-dd")));
    URLQueryParams().SetValue(QStringLiteral("fim"), Fim.toString(QStringLiteral("yyyy-MM-dd")));
    URLQueryParams().SetValue(QStringLiteral("tipo"), PixPDVTipoDataToString(Tipo));
    // The last argument turns off UTF-8 detection, so this reply is read as Latin-1 whatever its
    // bytes are.
    Executar(QStringLiteral("GET"), QStringLiteral("/qrresumo"), {}, QrResumo, false);
}

void TKvPSPPixPDV::GetSaldo()
{
    Clear();
    Executar(QStringLiteral("GET"), QStringLiteral("/saldo"), {}, Saldo);
}

void TKvPSPPixPDV::GetExtrato(const QDateTime& Inicio, const QDateTime& Fim)
{
    Clear();
    URLQueryParams().SetValue(QStringLiteral("inicio"), Inicio.toString(QStringLiteral("yyyy-MM-dd")));
    URLQueryParams().SetValue(QStringLiteral("fim"), Fim.toString(QStringLiteral("yyyy-MM-dd")));
    // Read as Latin-1 too, like the summary.
    Executar(QStringLiteral("GET"), QStringLiteral("/extrato"), {}, Extrato, false);
}
