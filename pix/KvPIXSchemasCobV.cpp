/*
 * Implements the charge with a due date: its calendar, the rules for rebate, discount, interest
 * and fine, and the request, revision and generated messages around them. The amount block
 * delegates to one object per rule, and each rule decides from its modalidade or value what it
 * writes. Requests can be loaded from an INI section, where an unreadable date raises an
 * exception, whereas an unreadable date in JSON just becomes an invalid QDate. Fields common with
 * the immediate charge are left to TKvPIXCobBaseCopiaCola, whose methods run first in each
 * override of the messages.
 */
#include "pix/KvPIXSchemasCobV.h"

#include "pix/KvJSON.h"
#include "platform/IniFile.h"

namespace {
template <class T>
const T* como(const TKvPIXSchema& s)
{
    return dynamic_cast<const T*>(&s);
}
// Keeps the first 10 characters after trimming, so text in the form yyyy-MM-ddThh:mm:ss is reduced
// to its date part before parsing. Empty or malformed text gives an invalid QDate and no
// exception.
QDate lerData(const QString& s)
{
    return s.trimmed().isEmpty() ? QDate() : QDate::fromString(s.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}
} // namespace

// ---------------------------------------------------------------- calendar

TKvPIXCalendarioCobVBase::TKvPIXCalendarioCobVBase(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

void TKvPIXCalendarioCobVBase::Clear()
{
    criacao = QDateTime();
    criacao_Bias = 0;
    fVencimento = QDate();
    validadeAposVencimento = 0;
}

bool TKvPIXCalendarioCobVBase::IsEmpty() const
{
    return !criacao.isValid() && criacao_Bias == 0 && !fVencimento.isValid() && validadeAposVencimento == 0;
}

// Copies the date with its bias, so the source's zone is kept on the next write.
void TKvPIXCalendarioCobVBase::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXCalendarioCobVBase>(s)) {
        criacao = o->criacao;
        criacao_Bias = o->criacao_Bias;
        fVencimento = o->fVencimento;
        validadeAposVencimento = o->validadeAposVencimento;
    }
}

void TKvPIXCalendarioCobVBase::DoWriteToJSon(TKvJSONObject& js) const
{
    if (criacao.isValid())
        js.AddPair("criacao", KvPixDataHoraZona(criacao, criacao_Bias));
    // QDate::toString gives an empty string for an invalid date, so without this test the key
    // would go out with no date in it.
    if (fVencimento.isValid())
        js.AddPair("dataDeVencimento", fVencimento.toString(QStringLiteral("yyyy-MM-dd")));
    // 0 is a real value here and is written; only a negative number suppresses the pair. A caller
    // can thus set -1 to leave it out.
    if (validadeAposVencimento >= 0)
        js.AddPair("validadeAposVencimento", validadeAposVencimento);
}

void TKvPIXCalendarioCobVBase::DoReadFromJSon(TKvJSONObject& js)
{
    KvPixLerDataHoraZona(js.GetAsString("criacao"), criacao, criacao_Bias);
    fVencimento = lerData(js.GetAsString("dataDeVencimento"));
    validadeAposVencimento = js.GetAsInteger("validadeAposVencimento");
}

// ---------------------------------------------------------------- rules

template <class M>
void TKvPIXRegraValor<M>::DoWriteToJSon(TKvJSONObject& js) const
{
    // The enum goes out as its number, and the false argument drops it at 0. valorPerc is written
    // only above 0, so a rule that was never filled adds neither pair.
    js.AddPair("modalidade", static_cast<int>(modalidade), false);
    if (valorPerc > 0)
        js.AddPair("valorPerc", FormatarValorPIX(valorPerc));
}

template <class M>
void TKvPIXRegraValor<M>::DoReadFromJSon(TKvJSONObject& js)
{
    modalidade = static_cast<M>(js.GetAsInteger("modalidade"));
    valorPerc = js.GetAsCurrency("valorPerc");
}

// The two template methods above are defined in this source file, so other files cannot
// instantiate them. These lines generate the code for both enum types; a rule with a further enum
// type needs its own line, or linking fails.
template class TKvPIXRegraValor<TKvPIXValoresModalidade>;
template class TKvPIXRegraValor<TKvPIXJurosModalidade>;

void TKvPIXDescontoDataFixa::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXDescontoDataFixa>(s)) {
        data = o->data;
        valorPerc = o->valorPerc;
    }
}

// Adds both pairs without a condition, so an entry of the list keeps its date and its value
// together even when the value is 0.
void TKvPIXDescontoDataFixa::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("data", data.toString(QStringLiteral("yyyy-MM-dd")));
    js.AddPair("valorPerc", FormatarValorPIX(valorPerc));
}

void TKvPIXDescontoDataFixa::DoReadFromJSon(TKvJSONObject& js)
{
    data = lerData(js.GetAsString("data"));
    valorPerc = js.GetAsCurrency("valorPerc");
}

// The list is created here together with the object, which is why the other methods use fLista
// without testing it for null.
TKvPIXDesconto::TKvPIXDesconto(const QString& ObjectName)
    : TKvPIXSchema(ObjectName), fLista(std::make_unique<TKvPIXDescontosDataFixa>())
{
}

void TKvPIXDesconto::Clear()
{
    modalidade = pdmNenhum;
    valorPerc = 0;
    fLista->Clear();
}

bool TKvPIXDesconto::IsEmpty() const { return modalidade == pdmNenhum && valorPerc == 0 && fLista->IsEmpty(); }

void TKvPIXDesconto::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXDesconto>(s)) {
        modalidade = o->modalidade;
        valorPerc = o->valorPerc;
        // Copies the contents into this object's own list. The pointer itself is not passed on, so
        // source and target do not share one list.
        fLista->Assign(*o->fLista);
    }
}

void TKvPIXDesconto::DoWriteToJSon(TKvJSONObject& js) const
{
    // Without a modalidade the block adds nothing, even if valorPerc or the list still holds data.
    if (modalidade == pdmNenhum)
        return;
    js.AddPair("modalidade", static_cast<int>(modalidade));
    // Depends on the order of the enum: values after pdmPercentual carry a single valorPerc, while
    // those up to and including it carry the list of dated discounts. A new enum value has to be
    // placed on the proper side of pdmPercentual, and DoReadFromJSon makes the same comparison.
    if (modalidade > pdmPercentual)
        js.AddPair("valorPerc", FormatarValorPIX(valorPerc));
    else
        fLista->WriteToJSon(js);
}

void TKvPIXDesconto::DoReadFromJSon(TKvJSONObject& js)
{
    // Has to be read first, because it decides which of the two forms is looked for next.
    modalidade = static_cast<TKvPIXDescontoModalidade>(js.GetAsInteger("modalidade"));
    if (modalidade > pdmPercentual)
        valorPerc = js.GetAsCurrency("valorPerc");
    else
        fLista->ReadFromJSon(js);
}

// ---------------------------------------------------------------- amount

TKvPIXCobVValor::TKvPIXCobVValor(const QString& ObjectName) : TKvPIXSchema(ObjectName) { TKvPIXCobVValor::Clear(); }

// Resets the amount and all four rules, since IsEmpty counts a single filled rule as content even
// when original is 0.
void TKvPIXCobVValor::Clear()
{
    original = 0;
    abatimento.Clear();
    desconto.Clear();
    juros.Clear();
    multa.Clear();
}

bool TKvPIXCobVValor::IsEmpty() const
{
    return original == 0 && abatimento.IsEmpty() && desconto.IsEmpty() && juros.IsEmpty() && multa.IsEmpty();
}

void TKvPIXCobVValor::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXCobVValor>(s)) {
        original = o->original;
        abatimento.AssignSchema(o->abatimento);
        desconto.AssignSchema(o->desconto);
        juros.AssignSchema(o->juros);
        multa.AssignSchema(o->multa);
    }
}

void TKvPIXCobVValor::DoWriteToJSon(TKvJSONObject& js) const
{
    // The amount is written here without a test for 0. The rules follow through WriteToJSon, each
    // in its own nested block.
    js.AddPair("original", FormatarValorPIX(original));
    abatimento.WriteToJSon(js);
    desconto.WriteToJSon(js);
    juros.WriteToJSon(js);
    multa.WriteToJSon(js);
}

void TKvPIXCobVValor::DoReadFromJSon(TKvJSONObject& js)
{
    original = js.GetAsCurrency("original");
    abatimento.ReadFromJSon(js);
    desconto.ReadFromJSon(js);
    juros.ReadFromJSon(js);
    multa.ReadFromJSon(js);
}

// ---------------------------------------------------------------- request / revision

TKvPIXCobVSolicitada::TKvPIXCobVSolicitada(const QString& ObjectName) : TKvPIXCobBaseCopiaCola(ObjectName)
{
    // Names the class explicitly because a virtual call in a constructor does not go to a derived
    // override. A derived class has to initialize its additional fields itself.
    TKvPIXCobVSolicitada::Clear();
}

void TKvPIXCobVSolicitada::Clear()
{
    TKvPIXCobBaseCopiaCola::Clear();
    calendario.Clear();
    devedor.Clear();
    loc.Clear();
    valor.Clear();
}

bool TKvPIXCobVSolicitada::IsEmpty() const
{
    return TKvPIXCobBaseCopiaCola::IsEmpty() && calendario.IsEmpty() && devedor.IsEmpty() && loc.IsEmpty() && valor.IsEmpty();
}

void TKvPIXCobVSolicitada::AssignSchema(const TKvPIXSchema& s)
{
    // Works with other charge kinds as far as they share a base. From a TKvPIXCobSolicitada just
    // the TKvPIXCobBase fields arrive, since that class has no pixCopiaECola, and the blocks below
    // remain unchanged.
    TKvPIXCobBaseCopiaCola::AssignSchema(s);
    if (auto* o = como<TKvPIXCobVSolicitada>(s)) {
        calendario.AssignSchema(o->calendario);
        devedor.AssignSchema(o->devedor);
        loc.AssignSchema(o->loc);
        valor.AssignSchema(o->valor);
    }
}

void TKvPIXCobVSolicitada::DoWriteToJSon(TKvJSONObject& js) const
{
    TKvPIXCobBaseCopiaCola::DoWriteToJSon(js);
    calendario.WriteToJSon(js);
    devedor.WriteToJSon(js);
    loc.WriteToJSon(js);
    valor.WriteToJSon(js);
}

void TKvPIXCobVSolicitada::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXCobBaseCopiaCola::DoReadFromJSon(js);
    calendario.ReadFromJSon(js);
    devedor.ReadFromJSon(js);
    loc.ReadFromJSon(js);
    valor.ReadFromJSon(js);
}

// ---------------------------------------------------------------- generated / complete

TKvPIXCobVGerada::TKvPIXCobVGerada(const QString& ObjectName) : TKvPIXCobBaseCopiaCola(ObjectName) { TKvPIXCobVGerada::Clear(); }

// Uses the same rule as the immediate charge, so the identifier is checked only while IsBacen()
// holds.
void TKvPIXCobVGerada::SettxId(const QString& v) { fTxId = KvPixTxIdCobranca(v, IsBacen()); }

void TKvPIXCobVGerada::Clear()
{
    TKvPIXCobBaseCopiaCola::Clear();
    calendario.Clear();
    devedor.Clear();
    // recebedor exists only in the generated charge and not in the request, so it has to be
    // handled separately in each override of this class.
    recebedor.Clear();
    loc.Clear();
    valor.Clear();
    fTxId.clear();
    fRevisao = 0;
    location.clear();
    status = stcNENHUM;
}

bool TKvPIXCobVGerada::IsEmpty() const
{
    return TKvPIXCobBaseCopiaCola::IsEmpty() && calendario.IsEmpty() && devedor.IsEmpty() && recebedor.IsEmpty() &&
           loc.IsEmpty() && valor.IsEmpty() && fTxId.isEmpty() && fRevisao == 0 && location.isEmpty() &&
           status == stcNENHUM;
}

void TKvPIXCobVGerada::AssignSchema(const TKvPIXSchema& s)
{
    TKvPIXCobBaseCopiaCola::AssignSchema(s);
    if (auto* o = como<TKvPIXCobVGerada>(s)) {
        calendario.AssignSchema(o->calendario);
        devedor.AssignSchema(o->devedor);
        recebedor.AssignSchema(o->recebedor);
        loc.AssignSchema(o->loc);
        valor.AssignSchema(o->valor);
        fTxId = o->fTxId;
        fRevisao = o->fRevisao;
        location = o->location;
        status = o->status;
    }
}

void TKvPIXCobVGerada::DoWriteToJSon(TKvJSONObject& js) const
{
    TKvPIXCobBaseCopiaCola::DoWriteToJSon(js);
    calendario.WriteToJSon(js);
    devedor.WriteToJSon(js);
    recebedor.WriteToJSon(js);
    loc.WriteToJSon(js);
    valor.WriteToJSon(js);
    // Unlike in TKvPIXCobGerada, txid and status are added without the false argument, as is
    // revisao, so these pairs do not depend on the value being filled. Only location is left out
    // when empty.
    js.AddPair("txid", fTxId);
    js.AddPair("revisao", fRevisao);
    js.AddPair("location", location, false);
    js.AddPair("status", StatusCobrancaParaTexto(status));
}

void TKvPIXCobVGerada::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXCobBaseCopiaCola::DoReadFromJSon(js);
    calendario.ReadFromJSon(js);
    devedor.ReadFromJSon(js);
    recebedor.ReadFromJSon(js);
    loc.ReadFromJSon(js);
    valor.ReadFromJSon(js);
    // Goes through the setters, in contrast to the immediate charge. A negative revisao becomes 0,
    // and a txid that fails the check throws in the middle of reading, when the blocks above are
    // already filled but location and status are not.
    SettxId(js.GetAsString("txid"));
    Setrevisao(js.GetAsInteger("revisao"));
    location = js.GetAsString("location");
    status = TextoParaStatusCobranca(js.GetAsString("status"));
}

// ---------------------------------------------------------------- INI form

namespace {
// Empty text and "0" both mean no date and give an invalid QDateTime, which the calendar later
// leaves out of the JSON. Any other text must fit one of the formats below or it raises an
// exception that quotes it.
QDateTime lerDataHoraIni(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty() || t == QLatin1String("0"))
        return {};
    // A format has to match the whole text, so a plain date fails the first three and is taken by
    // one of the last two, with the time at midnight. With slashes the day comes first: 03/04 is
    // the third of April.
    for (const char* f : {"yyyy-MM-ddThh:mm:ss", "yyyy-MM-dd hh:mm:ss", "dd/MM/yyyy hh:mm:ss", "dd/MM/yyyy", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    throw EKvPixException(QStringLiteral("'%1' is not a valid date and time").arg(t));
}
} // namespace

// Shared by request and revision, which pass different section names. The values are stored one by
// one, so an exception from the key, a date or a document number leaves the earlier fields
// replaced and the later ones as they were.
void TKvPIXCobVSolicitada::LerIni(const kv::IniFile& ini, const QString& sec)
{
    Setchave(ini.readString(sec, QStringLiteral("chave")));
    SetsolicitacaoPagador(ini.readString(sec, QStringLiteral("solicitacaoPagador")));
    calendario.criacao = lerDataHoraIni(ini.readString(sec, QStringLiteral("criacao")));
    calendario.criacao_Bias = ini.readInteger(sec, QStringLiteral("criacaoBias"), 0);
    calendario.SetdataDeVencimento(lerDataHoraIni(ini.readString(sec, QStringLiteral("dataDeVencimento"))));
    calendario.validadeAposVencimento = ini.readInteger(sec, QStringLiteral("validadeAposVencimento"), 0);
    valor.original = ini.readFloat(sec, QStringLiteral("valorOriginal"), 0);
    // The rules are given in the INI as the numbers of their enum values, with 0 as the default,
    // and not as texts.
    valor.multa.modalidade = static_cast<TKvPIXValoresModalidade>(ini.readInteger(sec, QStringLiteral("multaModalidade"), 0));
    valor.multa.valorPerc = ini.readFloat(sec, QStringLiteral("multaValorPercentual"), 0);
    valor.juros.modalidade = static_cast<TKvPIXJurosModalidade>(ini.readInteger(sec, QStringLiteral("jurosModalidade"), 0));
    valor.juros.valorPerc = ini.readFloat(sec, QStringLiteral("jurosValorPercentual"), 0);
    valor.abatimento.modalidade = static_cast<TKvPIXValoresModalidade>(ini.readInteger(sec, QStringLiteral("abatimentoModalidade"), 0));
    valor.abatimento.valorPerc = ini.readFloat(sec, QStringLiteral("abatimentoValorPercentual"), 0);
    valor.desconto.modalidade = static_cast<TKvPIXDescontoModalidade>(ini.readInteger(sec, QStringLiteral("descontoModalidade"), 0));
    valor.desconto.valorPerc = ini.readFloat(sec, QStringLiteral("descontoValorPercentual"), 0);
    devedor.Setcpf(ini.readString(sec, QStringLiteral("devedorCPF")));
    devedor.Setcnpj(ini.readString(sec, QStringLiteral("devedorCNPJ")));
    devedor.Setnome(ini.readString(sec, QStringLiteral("devedorNome")));
    // Appends to fInfo, so loading twice into one object without Clear() in between doubles the
    // entries.
    KvPixLerInfoAdicionaisIni(ini, fInfo);
}

bool TKvPIXCobVSolicitada::LoadFromIni(const QString& aIniStr)
{
    const TKvPIXIni arq(aIniStr);
    LerIni(arq.ini(), QStringLiteral("CobVSolicitada"));
    return false;
}

bool TKvPIXCobVRevisada::LoadFromIni(const QString& aIniStr)
{
    const TKvPIXIni arq(aIniStr);
    LerIni(arq.ini(), QStringLiteral("CobVRevisada"));
    // Read after LerIni from the same section, because the shared reader does not cover the status
    // that only a revision has.
    status = static_cast<TKvPIXStatusCobranca>(arq.ini().readInteger(QStringLiteral("CobVRevisada"), QStringLiteral("status"), 0));
    return false;
}
