/*
 * Clears, copies and converts to and from JSON the received payments, their refunds and their
 * amount components. Setters that check a value do so before storing it and throw EKvPixException
 * on refusal, whereas the JSON and INI readers and the copy methods write the fields directly.
 * AssignSchema casts its source and leaves the target alone when the type does not match.
 * Composite messages hand their JSON object on to their members, so the nesting follows the
 * structure of the classes.
 */
#include "pix/KvPIXSchemasPix.h"

#include "pix/KvJSON.h"
#include "platform/IniFile.h"

namespace {
// The Validar functions answer with a message, and an empty one means accepted. Setters call this
// ahead of the assignment, so a refused value leaves the field as it was.
void checar(const QString& msg)
{
    if (!msg.isEmpty())
        throw EKvPixException(msg);
}
} // namespace

// ---------------------------------------------------------------- horario

TKvPIXHorario::TKvPIXHorario(const QString& ObjectName) : TKvPIXSchema(ObjectName) { Clear(); }

void TKvPIXHorario::Clear()
{
    solicitacao = liquidacao = QDateTime();
    solicitacao_Bias = liquidacao_Bias = 0;
}

bool TKvPIXHorario::IsEmpty() const
{
    // A bias other than 0 counts as content even when both times are invalid, so code that resets
    // the times has to reset the biases too.
    return !solicitacao.isValid() && !liquidacao.isValid() && solicitacao_Bias == 0 && liquidacao_Bias == 0;
}

void TKvPIXHorario::Assign(const TKvPIXHorario& o)
{
    solicitacao = o.solicitacao;
    solicitacao_Bias = o.solicitacao_Bias;
    liquidacao = o.liquidacao;
    liquidacao_Bias = o.liquidacao_Bias;
}

void TKvPIXHorario::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXHorario*>(&s))
        Assign(*o);
}

void TKvPIXHorario::DoWriteToJSon(TKvJSONObject& js) const
{
    // A refund not yet settled has no settlement time: none is written.
    if (solicitacao.isValid())
        js.AddPair("solicitacao", KvPixDataHoraZona(solicitacao, solicitacao_Bias));
    if (liquidacao.isValid())
        js.AddPair("liquidacao", KvPixDataHoraZona(liquidacao, liquidacao_Bias));
}

void TKvPIXHorario::DoReadFromJSon(TKvJSONObject& js)
{
    // Each call fills a time and its bias from one text, and the two have to stay together: the
    // writer needs both to rebuild the same text with its zone.
    KvPixLerDataHoraZona(js.GetAsString("solicitacao"), solicitacao, solicitacao_Bias);
    KvPixLerDataHoraZona(js.GetAsString("liquidacao"), liquidacao, liquidacao_Bias);
}

// ---------------------------------------------------------------- devolucao solicitada

TKvPIXDevolucaoSolicitada::TKvPIXDevolucaoSolicitada(const QString& ObjectName) : TKvPIXSchema(ObjectName)
{
    // The qualified name shows what happens anyway: during this constructor a virtual call cannot
    // reach TKvPIXDevolucao, whose members do not exist yet. That class therefore calls its own
    // Clear in its own constructor.
    TKvPIXDevolucaoSolicitada::Clear();
}

void TKvPIXDevolucaoSolicitada::Clear()
{
    fDescricao.clear();
    natureza = ndNENHUMA;
    valor = 0;
}

bool TKvPIXDevolucaoSolicitada::IsEmpty() const { return fDescricao.isEmpty() && natureza == ndNENHUMA && valor == 0; }

void TKvPIXDevolucaoSolicitada::Assign(const TKvPIXDevolucaoSolicitada& o)
{
    fDescricao = o.fDescricao;
    natureza = o.natureza;
    valor = o.valor;
}

void TKvPIXDevolucaoSolicitada::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXDevolucaoSolicitada*>(&s))
        Assign(*o);
}

void TKvPIXDevolucaoSolicitada::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("descricao", fDescricao, false);
    js.AddPair("natureza", NaturezaDevolucaoParaTexto(natureza), false);
    // An amount of 0 means not given and is left out of the message.
    if (valor != 0)
        js.AddPair("valor", FormatarValorPIX(valor));
}

void TKvPIXDevolucaoSolicitada::DoReadFromJSon(TKvJSONObject& js)
{
    // Stored as it arrives; the cut to 140 characters belongs to Setdescricao and is not applied
    // here.
    fDescricao = js.GetAsString("descricao");
    natureza = TextoParaNaturezaDevolucao(js.GetAsString("natureza"));
    valor = js.GetAsCurrency("valor");
}

// ---------------------------------------------------------------- devolucao

TKvPIXDevolucao::TKvPIXDevolucao(const QString& ObjectName) : TKvPIXDevolucaoSolicitada(ObjectName) { Clear(); }

void TKvPIXDevolucao::Setid(const QString& v)
{
    const QString t = v.trimmed();
    // An empty id passes without a check, which lets the caller reset the field. Other ids are
    // checked only when IsBacen() holds, with the limits 35 and 1, where the txid of a payment
    // uses 35 and 26.
    if (!t.isEmpty() && IsBacen())
        checar(ValidarTxId(t, 35, 1));
    fId = t;
}

void TKvPIXDevolucao::Clear()
{
    // The inherited description, nature and amount are reset here; without this call they would
    // survive from the previous refund.
    TKvPIXDevolucaoSolicitada::Clear();
    fId.clear();
    fMotivo.clear();
    rtrId.clear();
    status = stdNENHUM;
    fHorario.Clear();
}

bool TKvPIXDevolucao::IsEmpty() const
{
    return TKvPIXDevolucaoSolicitada::IsEmpty() && fId.isEmpty() && fMotivo.isEmpty() && rtrId.isEmpty() &&
           status == stdNENHUM && fHorario.IsEmpty();
}

void TKvPIXDevolucao::Assign(const TKvPIXDevolucao& o)
{
    // The qualification is needed. Assign is not virtual and this overload hides the base one, so
    // an unqualified call would choose this method again and recurse without end.
    TKvPIXDevolucaoSolicitada::Assign(o);
    fId = o.fId;
    fMotivo = o.fMotivo;
    rtrId = o.rtrId;
    status = o.status;
    fHorario.Assign(o.fHorario);
}

void TKvPIXDevolucao::AssignSchema(const TKvPIXSchema& s)
{
    // The direction matters: a plain TKvPIXDevolucaoSolicitada is not a TKvPIXDevolucao, so
    // assigning one here copies nothing. The reverse assignment works and takes the three shared
    // fields.
    if (auto* o = dynamic_cast<const TKvPIXDevolucao*>(&s))
        Assign(*o);
}

void TKvPIXDevolucao::DoWriteToJSon(TKvJSONObject& js) const
{
    // The base writes its pairs straight into this object, so the request fields and the refund
    // fields end up side by side. The times below go through WriteToJSon instead, as they form an
    // object of their own.
    TKvPIXDevolucaoSolicitada::DoWriteToJSon(js);
    js.AddPair("id", fId, false);
    js.AddPair("motivo", fMotivo, false);
    js.AddPair("rtrId", rtrId, false);
    js.AddPair("status", StatusDevolucaoParaTexto(status), false);
    fHorario.WriteToJSon(js);
}

void TKvPIXDevolucao::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXDevolucaoSolicitada::DoReadFromJSon(js);
    fId = js.GetAsString("id");
    fMotivo = js.GetAsString("motivo");
    rtrId = js.GetAsString("rtrId");
    status = TextoParaStatusDevolucao(js.GetAsString("status"));
    fHorario.ReadFromJSon(js);
}

// ---------------------------------------------------------------- valor

TKvPIXValor::TKvPIXValor(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

void TKvPIXValor::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIXValor*>(&s))
        valor = o->valor;
}

void TKvPIXValor::DoWriteToJSon(TKvJSONObject& js) const { js.AddPair("valor", FormatarValorPIX(valor)); }

// Read as text and parsed by the lenient helper, whereas refund and payment amounts use
// GetAsCurrency.
void TKvPIXValor::DoReadFromJSon(TKvJSONObject& js) { valor = KvPixValorLeniente(js.GetAsString("valor")); }

// ---------------------------------------------------------------- saque / troco

TKvPIXSaqueTroco::TKvPIXSaqueTroco(const QString& ObjectName, const QString& NomePrestador, bool ComModalidadeAlteracao)
    : TKvPIXSchema(ObjectName), fNomePrestador(NomePrestador), fComModalidadeAlteracao(ComModalidadeAlteracao)
{
}

void TKvPIXSaqueTroco::SetprestadorDoServicoDeSaque(int v)
{
    // Lets an unset provider be set to -1 again without a check. Once a provider is stored, -1 is
    // a change and goes to ValidarISPB like other numbers; Clear is the way to unset it.
    if (v == fPrestador)
        return;
    checar(ValidarISPB(v));
    fPrestador = v;
}

void TKvPIXSaqueTroco::Clear()
{
    // Both -1 values mean not given, because 0 is a usable amount and a usable ISPB. Zero in their
    // place would make the writer emit them.
    valor = -1;
    modalidadeAlteracao = false;
    modalidadeAgente = maNENHUM;
    fPrestador = -1;
}

void TKvPIXSaqueTroco::AssignSchema(const TKvPIXSchema& s)
{
    // The provider's JSON key and the modalidadeAlteracao switch are left out on purpose of the
    // copy: they describe where the target sits in its message, and a copied key would make it
    // write under the wrong name.
    if (auto* o = dynamic_cast<const TKvPIXSaqueTroco*>(&s)) {
        valor = o->valor;
        modalidadeAlteracao = o->modalidadeAlteracao;
        modalidadeAgente = o->modalidadeAgente;
        fPrestador = o->fPrestador;
    }
}

void TKvPIXSaqueTroco::DoWriteToJSon(TKvJSONObject& js) const
{
    // Zero is written and -1 is not, so a withdrawal or change of nothing can still be stated.
    if (valor >= 0)
        js.AddPair("valor", FormatarValorPIX(valor));
    if (fComModalidadeAlteracao)
        js.AddPair("modalidadeAlteracao", modalidadeAlteracao ? 1 : 0);
    js.AddPair("modalidadeAgente", ModalidadeAgenteParaTexto(modalidadeAgente), false);
    // An ISPB has eight digits, and the integer has lost its leading zeros: 12345 is written as
    // "00012345" and 0 as "00000000".
    if (fPrestador >= 0)
        js.AddPair(fNomePrestador, QString::number(fPrestador).rightJustified(8, '0'));
}

void TKvPIXSaqueTroco::DoReadFromJSon(TKvJSONObject& js)
{
    valor = KvPixValorLeniente(js.GetAsString("valor"));
    // Only 1 gives true; other numbers give false. It is read whatever fComModalidadeAlteracao
    // says, as that switch governs writing alone.
    modalidadeAlteracao = js.GetAsInteger("modalidadeAlteracao") == 1;
    modalidadeAgente = TextoParaModalidadeAgente(js.GetAsString("modalidadeAgente"));
    bool ok = false;
    // toInt works in base 10, so leading zeros are harmless: "00012345" gives 12345. Empty or
    // non-numeric text clears ok and the provider becomes -1, which keeps a real ISPB of 0 apart
    // from a failed reading.
    const int p = js.GetAsString(fNomePrestador).toInt(&ok);
    fPrestador = ok ? p : -1;
}

// ---------------------------------------------------------------- componentes

TKvPIXComponentesValor::TKvPIXComponentesValor(const QString& ObjectName) : TKvPIXSchema(ObjectName) { Clear(); }

void TKvPIXComponentesValor::Clear()
{
    // The parts have different classes, so the list type is spelled out to treat them through base
    // pointers. A new part has to be added here and in the test, copy, write and read methods
    // below.
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{&original, &saque, &troco, &juros, &multa, &abatimento, &desconto})
        s->Clear();
}

bool TKvPIXComponentesValor::IsEmpty() const
{
    return original.IsEmpty() && saque.IsEmpty() && troco.IsEmpty() && juros.IsEmpty() && multa.IsEmpty() &&
           abatimento.IsEmpty() && desconto.IsEmpty();
}

void TKvPIXComponentesValor::AssignSchema(const TKvPIXSchema& s)
{
    auto* o = dynamic_cast<const TKvPIXComponentesValor*>(&s);
    if (!o)
        return;
    // Each part copies only its values and keeps the JSON name it was built with.
    original.AssignSchema(o->original);
    saque.AssignSchema(o->saque);
    troco.AssignSchema(o->troco);
    juros.AssignSchema(o->juros);
    multa.AssignSchema(o->multa);
    abatimento.AssignSchema(o->abatimento);
    desconto.AssignSchema(o->desconto);
}

void TKvPIXComponentesValor::DoWriteToJSon(TKvJSONObject& js) const
{
    // Every part gets the same parent object and writes itself under its own name. Writing the
    // fields directly with DoWriteToJSon would make the parts collide on the key "valor". The list
    // order is the order of writing.
    for (const TKvPIXSchema* s : std::initializer_list<const TKvPIXSchema*>{&original, &saque, &troco, &juros, &multa, &abatimento, &desconto})
        s->WriteToJSon(js);
}

void TKvPIXComponentesValor::DoReadFromJSon(TKvJSONObject& js)
{
    // The original amount is accepted in two shapes: an object such as
    // {"original":{"valor":"10.00"}}, or the bare amount {"original":"10.00"}. Both leave 10 in
    // original.valor. Writing uses the object's own writer.
    if (js.IsJSONObject("original"))
        original.ReadFromJSon(js);
    else
        original.valor = KvPixValorLeniente(js.GetAsString("original"));
    for (TKvPIXSchema* s : std::initializer_list<TKvPIXSchema*>{&saque, &troco, &juros, &multa, &abatimento, &desconto})
        s->ReadFromJSon(js);
}

// ---------------------------------------------------------------- pix

TKvPIX::TKvPIX(const QString& ObjectName) : TKvPIXSchema(ObjectName) { Clear(); }

void TKvPIX::SetendToEndId(const QString& v)
{
    if (v == fEndToEndId)
        return;
    // The text is neither trimmed nor exempted when empty, unlike the txid: replacing a stored id
    // with empty text is also checked when IsBacen() holds.
    if (IsBacen())
        checar(ValidarEndToEndId(v));
    fEndToEndId = v;
}

void TKvPIX::Settxid(const QString& v)
{
    if (v == fTxid)
        return;
    // In Pix QR codes "***" stands for no txid. It is stored as empty text before the length
    // check, which it could not pass.
    if (v == QLatin1String("***")) {
        fTxid.clear();
        return;
    }
    const QString t = v.trimmed();
    if (!t.isEmpty() && IsBacen())
        checar(ValidarTxId(t, 35, 26));
    fTxid = t;
}

void TKvPIX::Setchave(const QString& v)
{
    if (v == fChave)
        return;
    // Keys are checked whether or not IsBacen() holds, unlike the two identifiers above.
    checar(ValidarChavePix(v));
    fChave = v;
}

void TKvPIX::Clear()
{
    fEndToEndId.clear();
    fTxid.clear();
    valor = 0;
    fComponentes.Clear();
    fChave.clear();
    horario = QDateTime();
    horario_Bias = 0;
    fInfoPagador.clear();
    fDevolucoes.Clear();
}

bool TKvPIX::IsEmpty() const
{
    return fEndToEndId.isEmpty() && fTxid.isEmpty() && valor == 0 && fComponentes.IsEmpty() && fChave.isEmpty() &&
           !horario.isValid() && horario_Bias == 0 && fInfoPagador.isEmpty() && fDevolucoes.IsEmpty();
}

void TKvPIX::Assign(const TKvPIX& o)
{
    // Fields are copied directly instead of through the setters, so copying a payment read from
    // JSON cannot fail on a validation that the reader did not apply.
    fEndToEndId = o.fEndToEndId;
    fTxid = o.fTxid;
    valor = o.valor;
    fComponentes.AssignSchema(o.fComponentes);
    fChave = o.fChave;
    horario = o.horario;
    horario_Bias = o.horario_Bias;
    fInfoPagador = o.fInfoPagador;
    fDevolucoes.Assign(o.fDevolucoes);
}

void TKvPIX::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = dynamic_cast<const TKvPIX*>(&s))
        Assign(*o);
}

void TKvPIX::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("endToEndId", fEndToEndId);
    js.AddPair("txid", fTxid, false);
    // Written even when it is 0, whereas a refund request leaves such an amount out.
    js.AddPair("valor", FormatarValorPIX(valor));
    fComponentes.WriteToJSon(js);
    js.AddPair("chave", fChave, false);
    if (horario.isValid())
        js.AddPair("horario", KvPixDataHoraZona(horario, horario_Bias));
    js.AddPair("infoPagador", fInfoPagador);
    fDevolucoes.WriteToJSon(js);
}

void TKvPIX::DoReadFromJSon(TKvJSONObject& js)
{
    fEndToEndId = js.GetAsString("endToEndId");
    // Settxid is not involved, so a received "***" stays in the field as that text.
    fTxid = js.GetAsString("txid");
    valor = js.GetAsCurrency("valor");
    fChave = js.GetAsString("chave");
    KvPixLerDataHoraZona(js.GetAsString("horario"), horario, horario_Bias);
    fInfoPagador = js.GetAsString("infoPagador");
    fDevolucoes.ReadFromJSon(js);
    fComponentes.ReadFromJSon(js);
}

bool TKvPIXDevolucaoSolicitada::LoadFromIni(const QString& aIniStr)
{
    const TKvPIXIni arq(aIniStr);
    const kv::IniFile& ini = arq.ini();
    const QString sec = QStringLiteral("DevolucaoSolicitada");
    fDescricao = ini.readString(sec, QStringLiteral("descricao"));
    // The INI holds the enum's number, under another key than the JSON, which holds a text under
    // "natureza". Reordering the enum would change the meaning of existing INI files.
    natureza = static_cast<TKvPIXNaturezaDevolucao>(ini.readInteger(sec, QStringLiteral("naturezaDevolucao"), 0));
    // A missing key gives 0 and does not keep the amount set earlier.
    valor = ini.readFloat(sec, QStringLiteral("valor"), 0);
    return false;
}
