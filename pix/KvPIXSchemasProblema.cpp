/*
 * Turns the error reply of the Pix API, its pagination block and the replies of the list queries
 * into JSON and back. A reply hands its JSON object on to the nested blocks, and the two parameter
 * blocks build on shared helpers for the period, the document and the pagination. Values given to
 * the document and txid setters are checked first, while values read from JSON go straight into
 * the fields. AssignSchema leaves the target untouched when the source is of another class.
 */
#include "pix/KvPIXSchemasProblema.h"

#include "pix/KvJSON.h"
#include "services/KvValidador.h"

namespace {
// The validators answer with a message, so an empty one means the value passed; any other text is
// thrown as an EKvPixException.
void checar(const QString& msg)
{
    if (!msg.isEmpty())
        throw EKvPixException(msg);
}
// Query date-time: the value followed by "Z", as the list filters are echoed.
QString dataConsulta(const QDateTime& dt)
{
    // An invalid date gives an empty text. A valid one is not converted to UTC: 08:30 ends in
    // T08:30:00.000Z whatever zone the value holds.
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z') : QString();
}
QDateTime lerDataConsulta(const TKvJSONObject& js, const char* nome)
{
    // A blank text gives an invalid QDateTime, the same value that dataConsulta writes as empty,
    // so an unset end of the period survives a round trip.
    const QString s = js.GetAsString(QLatin1String(nome)).trimmed();
    return s.isEmpty() ? QDateTime() : KvLerISODateTime(s);
}
} // namespace

void TKvPIXViolacao::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXViolacao*>(&s)) {
        razao = o->razao;
        propriedade = o->propriedade;
        valor = o->valor;
    }
}

void TKvPIXViolacao::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("razao", razao, false);
    js.AddPair("propriedade", propriedade, false);
    js.AddPair("valor", valor, false);
}

void TKvPIXViolacao::DoReadFromJSon(TKvJSONObject& js)
{
    razao = js.GetAsString("razao");
    propriedade = js.GetAsString("propriedade");
    valor = js.GetAsString("valor");
}

// Resets the same fields that IsEmpty tests. A new field has to join both, and the copy, write and
// read methods too, or old data would survive when the object is used again.
void TKvPIXProblema::Clear()
{
    type_uri.clear();
    title.clear();
    status = 0;
    detail.clear();
    correlationId.clear();
    violacoes.Clear();
}

bool TKvPIXProblema::IsEmpty() const
{
    return type_uri.isEmpty() && title.isEmpty() && status == 0 && detail.isEmpty() && correlationId.isEmpty() &&
           violacoes.IsEmpty();
}

void TKvPIXProblema::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXProblema*>(&s)) {
        type_uri = o->type_uri;
        title = o->title;
        status = o->status;
        detail = o->detail;
        correlationId = o->correlationId;
        violacoes.Assign(o->violacoes);
    }
}

void TKvPIXProblema::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("type", type_uri);
    js.AddPair("title", title);
    js.AddPair("status", status);
    js.AddPair("detail", detail, false);
    js.AddPair("correlationId", correlationId, false);
    // No name is passed: the list brings its own, "violacoes" unless it was constructed with
    // another.
    violacoes.WriteToJSon(js);
}

void TKvPIXProblema::DoReadFromJSon(TKvJSONObject& js)
{
    type_uri = js.GetAsString("type");
    title = js.GetAsString("title");
    status = js.GetAsInteger("status");
    detail = js.GetAsString("detail");
    correlationId = js.GetAsString("correlationId");
    violacoes.ReadFromJSon(js);
}

void TKvPIXPaginacao::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXPaginacao*>(&s)) {
        itensPorPagina = o->itensPorPagina;
        paginaAtual = o->paginaAtual;
        quantidadeDePaginas = o->quantidadeDePaginas;
        quantidadeTotalDeItens = o->quantidadeTotalDeItens;
    }
}

void TKvPIXPaginacao::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("itensPorPagina", itensPorPagina);
    js.AddPair("paginaAtual", paginaAtual);
    js.AddPair("quantidadeDePaginas", quantidadeDePaginas);
    js.AddPair("quantidadeTotalDeItens", quantidadeTotalDeItens);
}

void TKvPIXPaginacao::DoReadFromJSon(TKvJSONObject& js)
{
    itensPorPagina = js.GetAsInteger("itensPorPagina");
    paginaAtual = js.GetAsInteger("paginaAtual");
    quantidadeDePaginas = js.GetAsInteger("quantidadeDePaginas");
    quantidadeTotalDeItens = js.GetAsInteger("quantidadeTotalDeItens");
}

namespace {
// Keeps three states apart: an absent pair gives nullopt, while a present false stays false.
// Reading the boolean directly would merge the two, and the write methods could no longer leave
// out a filter that was not used.
std::optional<bool> lerBooleano(TKvJSONObject& js, const char* nome)
{
    if (!js.ValueExists(QLatin1String(nome)))
        return std::nullopt;
    return js.GetAsBoolean(QLatin1String(nome));
}
} // namespace

// Accepts a formatted CPF and keeps its digits. A text without digits clears the field unchecked.
// checar throws before the assignment, so a refused value leaves the earlier one in place; fCnpj
// is not touched.
void TKvPIXParametrosDocumento::Setcpf(const QString& v)
{
    const QString d = KvPixSoDigitos(v);
    if (!d.isEmpty())
        checar(ValidarCPF(d));
    fCpf = d;
}

void TKvPIXParametrosDocumento::Setcnpj(const QString& v)
{
    const QString d = KvPixSoDigitos(v);
    if (!d.isEmpty())
        checar(ValidarCNPJ(d));
    fCnpj = d;
}

// Called by Clear of both parameter blocks, which then reset the fields of their own.
void TKvPIXParametrosDocumento::LimparComuns()
{
    inicio = fim = QDateTime();
    fCpf.clear();
    fCnpj.clear();
    paginacao.Clear();
}

void TKvPIXParametrosDocumento::CopiarComuns(const TKvPIXParametrosDocumento& o)
{
    inicio = o.inicio;
    fim = o.fim;
    fCpf = o.fCpf;
    fCnpj = o.fCnpj;
    paginacao.AssignSchema(o.paginacao);
}

// An end of the period that is not set is passed on as an empty text.
void TKvPIXParametrosDocumento::EscreverPeriodo(TKvJSONObject& js) const
{
    js.AddPair("inicio", dataConsulta(inicio));
    js.AddPair("fim", dataConsulta(fim));
}

void TKvPIXParametrosDocumento::EscreverDocumento(TKvJSONObject& js) const
{
    js.AddPair("cpf", fCpf, false);
    js.AddPair("cnpj", fCnpj, false);
}

void TKvPIXParametrosDocumento::LerPeriodo(TKvJSONObject& js)
{
    inicio = lerDataConsulta(js, "inicio");
    fim = lerDataConsulta(js, "fim");
}

// Bypasses Setcpf and Setcnpj: the echoed document is kept as received, punctuation included, and
// a malformed one does not raise while a reply is being read.
void TKvPIXParametrosDocumento::LerDocumento(TKvJSONObject& js)
{
    fCpf = js.GetAsString("cpf");
    fCnpj = js.GetAsString("cnpj");
}

TKvPIXParametrosConsultaPix::TKvPIXParametrosConsultaPix(const QString& ObjectName) : TKvPIXParametrosDocumento(ObjectName) {}

void TKvPIXParametrosConsultaPix::Settxid(const QString& v)
{
    const QString t = v.trimmed();
    // Only a non-empty txid is checked, and only when IsBacen() is true; otherwise the trimmed
    // text is stored as given. A failed check throws before fTxid changes.
    if (!t.isEmpty() && IsBacen())
        checar(ValidarTxId(t, 35, 1));
    fTxid = t;
}

void TKvPIXParametrosConsultaPix::Clear()
{
    LimparComuns();
    fTxid.clear();
    txIdPresente.reset();
    devolucaoPresente.reset();
}

void TKvPIXParametrosConsultaPix::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXParametrosConsultaPix*>(&s)) {
        CopiarComuns(*o);
        fTxid = o->fTxid;
        txIdPresente = o->txIdPresente;
        devolucaoPresente = o->devolucaoPresente;
    }
}

void TKvPIXParametrosConsultaPix::DoWriteToJSon(TKvJSONObject& js) const
{
    EscreverPeriodo(js);
    js.AddPair("txid", fTxid, false);
    // The test is on presence, not on the value, so a filter set to false is still written.
    if (txIdPresente)
        js.AddPair("txIdPresente", *txIdPresente);
    if (devolucaoPresente)
        js.AddPair("devolucaoPresente", *devolucaoPresente);
    EscreverDocumento(js);
    paginacao.WriteToJSon(js);
}

void TKvPIXParametrosConsultaPix::DoReadFromJSon(TKvJSONObject& js)
{
    LerPeriodo(js);
    fTxid = js.GetAsString("txid");
    txIdPresente = lerBooleano(js, "txIdPresente");
    devolucaoPresente = lerBooleano(js, "devolucaoPresente");
    LerDocumento(js);
    paginacao.ReadFromJSon(js);
}

void TKvPIXConsultados::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXConsultados*>(&s)) {
        parametros.AssignSchema(o->parametros);
        pix.Assign(o->pix);
    }
}

void TKvPIXConsultados::DoWriteToJSon(TKvJSONObject& js) const
{
    parametros.WriteToJSon(js);
    pix.WriteToJSon(js);
}

void TKvPIXConsultados::DoReadFromJSon(TKvJSONObject& js)
{
    parametros.ReadFromJSon(js);
    pix.ReadFromJSon(js);
}

TKvPIXParametrosConsultaCob::TKvPIXParametrosConsultaCob(const QString& ObjectName) : TKvPIXParametrosDocumento(ObjectName) {}

void TKvPIXParametrosConsultaCob::Clear()
{
    LimparComuns();
    locationPresente.reset();
    status.clear();
}

bool TKvPIXParametrosConsultaCob::IsEmpty() const
{
    return fCpf.isEmpty() && fCnpj.isEmpty() && status.isEmpty() && !inicio.isValid() && !fim.isValid() && paginacao.IsEmpty();
}

void TKvPIXParametrosConsultaCob::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXParametrosConsultaCob*>(&s)) {
        CopiarComuns(*o);
        locationPresente = o->locationPresente;
        status = o->status;
    }
}

void TKvPIXParametrosConsultaCob::DoWriteToJSon(TKvJSONObject& js) const
{
    EscreverPeriodo(js);
    EscreverDocumento(js);
    if (locationPresente)
        js.AddPair("locationPresente", *locationPresente);
    js.AddPair("status", status, false);
    paginacao.WriteToJSon(js);
}

void TKvPIXParametrosConsultaCob::DoReadFromJSon(TKvJSONObject& js)
{
    LerPeriodo(js);
    LerDocumento(js);
    locationPresente = lerBooleano(js, "locationPresente");
    status = js.GetAsString("status");
    paginacao.ReadFromJSon(js);
}
