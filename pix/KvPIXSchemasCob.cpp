/*
 * Builds, checks, copies and serializes immediate Pix charges and the blocks they are made of. A
 * message is filled by setters, INI text or JSON. Its DoWriteToJSon puts its own fields into the
 * given JSON object, calls the parent's DoWriteToJSon for the inherited ones, and passes that
 * object to the nested blocks through WriteToJSon; reading mirrors this. Checking setters raise
 * EKvPixException before they store, while the JSON readers here store values without those
 * checks. INI loading does not clear first, so a reused object needs Clear() before another load.
 */
#include "pix/KvPIXSchemasCob.h"

#include "pix/KvJSON.h"
#include "platform/IniFile.h"
#include "services/KvValidador.h"

namespace {
// Turns a validator's answer into an exception: the Validar functions return an error text, and an
// empty text means the value passed. Callers run it before they assign, so a rejected value leaves
// the old field in place.
void checar(const QString& msg)
{
    if (!msg.isEmpty())
        throw EKvPixException(msg);
}
// Casting the pointer rather than the reference gives null on a type mismatch instead of
// std::bad_cast. The AssignSchema methods test that result, so assigning an unrelated schema
// changes nothing.
template <class T>
const T* como(const TKvPIXSchema& s)
{
    return dynamic_cast<const T*>(&s);
}
} // namespace

// ---------------------------------------------------------------- calendario

TKvPIXCalendarioCobBase::TKvPIXCalendarioCobBase(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

void TKvPIXCalendarioCobBase::Clear()
{
    criacao = fApresentacao = QDateTime();
    // The biases have to go back to 0 together with the dates, because IsEmpty looks at them too.
    // A leftover bias of -180 would make a cleared calendar count as filled.
    criacao_Bias = fApresentacao_Bias = 0;
    expiracao = 0;
}

bool TKvPIXCalendarioCobBase::IsEmpty() const
{
    return !criacao.isValid() && !fApresentacao.isValid() && criacao_Bias == 0 && fApresentacao_Bias == 0 && expiracao == 0;
}

// The cast is to the base class, so a requested calendar can be copied into a generated one and
// the other way round.
void TKvPIXCalendarioCobBase::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXCalendarioCobBase>(s)) {
        criacao = o->criacao;
        criacao_Bias = o->criacao_Bias;
        fApresentacao = o->fApresentacao;
        fApresentacao_Bias = o->fApresentacao_Bias;
        expiracao = o->expiracao;
    }
}

// An invalid date is left out instead of being sent as empty text. The false argument on expiracao
// drops that pair at 0, in contrast to revisao in TKvPIXCobGerada, which is wanted at 0 as well.
void TKvPIXCalendarioCobBase::DoWriteToJSon(TKvJSONObject& js) const
{
    if (criacao.isValid())
        js.AddPair("criacao", KvPixDataHoraZona(criacao, criacao_Bias));
    if (fApresentacao.isValid())
        js.AddPair("apresentacao", KvPixDataHoraZona(fApresentacao, fApresentacao_Bias));
    js.AddPair("expiracao", expiracao, false);
}

void TKvPIXCalendarioCobBase::DoReadFromJSon(TKvJSONObject& js)
{
    // Each call fills a date and its bias together, the same two values that KvPixDataHoraZona
    // joins again on writing.
    KvPixLerDataHoraZona(js.GetAsString("criacao"), criacao, criacao_Bias);
    KvPixLerDataHoraZona(js.GetAsString("apresentacao"), fApresentacao, fApresentacao_Bias);
    expiracao = js.GetAsInteger("expiracao");
}

// ---------------------------------------------------------------- devedor / recebedor

namespace {
// Position links the two arrays: entry i names fCampos[i], and the accessors in the header use the
// same fixed numbers. Index 7, for instance, is cep here, in cep() and in Setcep. Inserting or
// moving a name without adjusting the accessors, the array size and the loop bounds of 9 would put
// values under the wrong key.
const char* const kNomesDevedor[9] = {"cnpj", "cpf", "nome", "nomeFantasia", "email", "logradouro", "cidade", "cep", "uf"};
}

TKvPIXDevedorRecebedorBase::TKvPIXDevedorRecebedorBase(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

// Compares the reduced form with the stored one first, so setting the same number again skips
// validation. An empty result bypasses ValidarCNPJ and clears the field.
void TKvPIXDevedorRecebedorBase::Setcnpj(const QString& v)
{
    const QString d = KvPixSoDigitos(v);
    if (d == fCampos[0])
        return;
    if (!d.isEmpty())
        checar(ValidarCNPJ(d));
    fCampos[0] = d;
}

void TKvPIXDevedorRecebedorBase::Setcpf(const QString& v)
{
    // Same steps as Setcnpj. Neither setter touches the other's field, so a caller that turns a
    // company into a person has to empty cnpj itself, or both pairs are written.
    const QString d = KvPixSoDigitos(v);
    if (d == fCampos[1])
        return;
    if (!d.isEmpty())
        checar(ValidarCPF(d));
    fCampos[1] = d;
}

void TKvPIXDevedorRecebedorBase::Setemail(const QString& v)
{
    // Text made only of spaces trims to empty, which clears the field without calling
    // ValidarEmail.
    const QString t = v.trimmed();
    if (!t.isEmpty())
        checar(ValidarEmail(t));
    fCampos[4] = t;
}

void TKvPIXDevedorRecebedorBase::Setcep(const QString& v)
{
    QString d = KvPixSoDigitos(v);
    // Brings a non-empty code to exactly 8 characters: 1310100 is padded on the left to 01310100,
    // and a longer one keeps its first 8. The empty case is excluded because padding would turn it
    // into 00000000 and the field could no longer be cleared.
    if (!d.isEmpty())
        d = d.size() > 8 ? d.left(8) : d.rightJustified(8, '0');
    fCampos[7] = d;
}

void TKvPIXDevedorRecebedorBase::Setuf(const QString& v)
{
    // Upper-casing comes before the check, so " sp " is validated and stored as "SP".
    const QString t = v.trimmed().toUpper();
    if (!t.isEmpty())
        checar(ValidarUF(t));
    fCampos[8] = t;
}

void TKvPIXDevedorRecebedorBase::Clear()
{
    for (auto& c : fCampos)
        c.clear();
}

bool TKvPIXDevedorRecebedorBase::IsEmpty() const
{
    for (const auto& c : fCampos)
        if (!c.isEmpty())
            return false;
    return true;
}

void TKvPIXDevedorRecebedorBase::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXDevedorRecebedorBase>(s))
        for (int i = 0; i < 9; ++i)
            fCampos[i] = o->fCampos[i];
}

void TKvPIXDevedorRecebedorBase::DoWriteToJSon(TKvJSONObject& js) const
{
    for (int i = 0; i < 9; ++i)
        js.AddPair(QLatin1String(kNomesDevedor[i]), fCampos[i], false);
}

// Fills the array directly, past the setters, so no cutting, padding or validation takes place. A
// cep received with 7 digits stays at 7 until Setcep is called.
void TKvPIXDevedorRecebedorBase::DoReadFromJSon(TKvJSONObject& js)
{
    for (int i = 0; i < 9; ++i)
        fCampos[i] = js.GetAsString(QLatin1String(kNomesDevedor[i]));
}

// ---------------------------------------------------------------- location

TKvPIXLocationBase::TKvPIXLocationBase(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

void TKvPIXLocationBase::SettxId(const QString& v)
{
    const QString t = v.trimmed();
    // The identifier is checked, with the length limits 35 and 26, only while IsBacen() holds;
    // otherwise it is just trimmed. The answer counts at the moment of the call, since a value
    // already stored is not checked again.
    if (!t.isEmpty() && IsBacen())
        checar(ValidarTxId(t, 35, 26));
    fTxId = t;
}

void TKvPIXLocationBase::Clear()
{
    id = 0;
    tipoCob = tcoNenhuma;
    criacao = QDateTime();
    criacao_Bias = 0;
    fTxId.clear();
    location.clear();
}

bool TKvPIXLocationBase::IsEmpty() const
{
    return id == 0 && tipoCob == tcoNenhuma && !criacao.isValid() && criacao_Bias == 0 && fTxId.isEmpty() && location.isEmpty();
}

void TKvPIXLocationBase::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXLocationBase>(s)) {
        id = o->id;
        tipoCob = o->tipoCob;
        criacao = o->criacao;
        criacao_Bias = o->criacao_Bias;
        fTxId = o->fTxId;
        location = o->location;
    }
}

void TKvPIXLocationBase::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("id", id, false);
    // The charge type travels as text, and DoReadFromJSon converts it back with
    // TextoParaTipoCobranca, so a new type has to be known to both conversions.
    js.AddPair("tipoCob", TipoCobrancaParaTexto(tipoCob), false);
    if (criacao.isValid())
        js.AddPair("criacao", KvPixDataHoraZona(criacao, criacao_Bias));
    js.AddPair("txid", fTxId, false);
    js.AddPair("location", location, false);
}

void TKvPIXLocationBase::DoReadFromJSon(TKvJSONObject& js)
{
    id = js.GetAsInt64("id");
    fTxId = js.GetAsString("txid");
    location = js.GetAsString("location");
    tipoCob = TextoParaTipoCobranca(js.GetAsString("tipoCob"));
    KvPixLerDataHoraZona(js.GetAsString("criacao"), criacao, criacao_Bias);
}

// ---------------------------------------------------------------- info adicional

void TKvPIXInfoAdicional::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXInfoAdicional>(s)) {
        fNome = o->fNome;
        fValor = o->fValor;
    }
}

void TKvPIXInfoAdicional::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("nome", fNome);
    js.AddPair("valor", fValor);
}

void TKvPIXInfoAdicional::DoReadFromJSon(TKvJSONObject& js)
{
    fNome = js.GetAsString("nome");
    fValor = js.GetAsString("valor");
}

// Linear search that ignores case and returns the first match, so a later entry with the same name
// is not reached. Callers must expect nullptr when no name matches.
TKvPIXInfoAdicional* TKvPIXInfoAdicionalArray::Find(const QString& ANome) const
{
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->nome().compare(ANome, Qt::CaseInsensitive) == 0)
            return GetItem(i);
    return nullptr;
}

// ---------------------------------------------------------------- retirada / valor

TKvPIXRetirada::TKvPIXRetirada(const QString& ObjectName) : TKvPIXSchema(ObjectName) { Clear(); }

void TKvPIXRetirada::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXRetirada>(s)) {
        saque.AssignSchema(o->saque);
        troco.AssignSchema(o->troco);
    }
}

void TKvPIXRetirada::DoWriteToJSon(TKvJSONObject& js) const
{
    // The two blocks exclude each other in the output. When both are filled, saque is written and
    // troco is left out; troco gets its turn only if saque is empty.
    if (!saque.IsEmpty())
        saque.WriteToJSon(js);
    else
        troco.WriteToJSon(js);
}

void TKvPIXRetirada::DoReadFromJSon(TKvJSONObject& js)
{
    // Both blocks are read, because the choice made on writing is not recorded anywhere else in
    // the object.
    saque.ReadFromJSon(js);
    troco.ReadFromJSon(js);
}

TKvPIXCobValor::TKvPIXCobValor(const QString& ObjectName) : TKvPIXSchema(ObjectName) { Clear(); }

void TKvPIXCobValor::Clear()
{
    original = 0;
    modalidadeAlteracao = false;
    retirada.Clear();
}

void TKvPIXCobValor::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXCobValor>(s)) {
        original = o->original;
        modalidadeAlteracao = o->modalidadeAlteracao;
        retirada.AssignSchema(o->retirada);
    }
}

void TKvPIXCobValor::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("original", FormatarValorPIX(original));
    // The flag is written as the number 1 or not at all. DoReadFromJSon accepts only 1 as true, so
    // 0 and other numbers all give false.
    if (modalidadeAlteracao)
        js.AddPair("modalidadeAlteracao", 1);
    retirada.WriteToJSon(js);
}

void TKvPIXCobValor::DoReadFromJSon(TKvJSONObject& js)
{
    original = js.GetAsCurrency("original");
    modalidadeAlteracao = js.GetAsInteger("modalidadeAlteracao") == 1;
    retirada.ReadFromJSon(js);
}

// ---------------------------------------------------------------- cob base

TKvPIXCobBase::TKvPIXCobBase(const QString& ObjectName) : TKvPIXSchema(ObjectName) {}

// An unchanged key returns before validation. An empty text is not exempt as it is in the other
// checking setters: on an object without a key it returns early as equal, but on one that has a
// key it goes to ValidarChavePix. Clear() empties the key without that check.
void TKvPIXCobBase::Setchave(const QString& v)
{
    if (v == fChave)
        return;
    checar(ValidarChavePix(v));
    fChave = v;
}

void TKvPIXCobBase::Clear()
{
    fChave.clear();
    fSolicitacaoPagador.clear();
    fInfo.Clear();
}

bool TKvPIXCobBase::IsEmpty() const { return fChave.isEmpty() && fSolicitacaoPagador.isEmpty() && fInfo.IsEmpty(); }

void TKvPIXCobBase::AssignSchema(const TKvPIXSchema& s)
{
    if (auto* o = como<TKvPIXCobBase>(s)) {
        fChave = o->fChave;
        fSolicitacaoPagador = o->fSolicitacaoPagador;
        fInfo.Assign(o->fInfo);
    }
}

void TKvPIXCobBase::DoWriteToJSon(TKvJSONObject& js) const
{
    js.AddPair("chave", fChave, false);
    js.AddPair("solicitacaoPagador", fSolicitacaoPagador, false);
    fInfo.WriteToJSon(js);
}

void TKvPIXCobBase::DoReadFromJSon(TKvJSONObject& js)
{
    fChave = js.GetAsString("chave");
    fSolicitacaoPagador = js.GetAsString("solicitacaoPagador");
    fInfo.ReadFromJSon(js);
}

void TKvPIXCobBaseCopiaCola::Clear()
{
    TKvPIXCobBase::Clear();
    pixCopiaECola.clear();
}

bool TKvPIXCobBaseCopiaCola::IsEmpty() const { return TKvPIXCobBase::IsEmpty() && pixCopiaECola.isEmpty(); }

void TKvPIXCobBaseCopiaCola::AssignSchema(const TKvPIXSchema& s)
{
    // The parent copies its fields from any TKvPIXCobBase. If the source has no pixCopiaECola, the
    // cast below fails and this object keeps its old text.
    TKvPIXCobBase::AssignSchema(s);
    if (auto* o = como<TKvPIXCobBaseCopiaCola>(s))
        pixCopiaECola = o->pixCopiaECola;
}

void TKvPIXCobBaseCopiaCola::DoWriteToJSon(TKvJSONObject& js) const
{
    TKvPIXCobBase::DoWriteToJSon(js);
    js.AddPair("pixCopiaECola", pixCopiaECola, false);
}

void TKvPIXCobBaseCopiaCola::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXCobBase::DoReadFromJSon(js);
    pixCopiaECola = js.GetAsString("pixCopiaECola");
}

// ---------------------------------------------------------------- solicitada / revisada

TKvPIXCobSolicitada::TKvPIXCobSolicitada(const QString& ObjectName) : TKvPIXCobBase(ObjectName) { TKvPIXCobSolicitada::Clear(); }

void TKvPIXCobSolicitada::Clear()
{
    TKvPIXCobBase::Clear();
    calendario.Clear();
    devedor.Clear();
    loc.Clear();
    valor.Clear();
}

bool TKvPIXCobSolicitada::IsEmpty() const
{
    return TKvPIXCobBase::IsEmpty() && calendario.IsEmpty() && devedor.IsEmpty() && loc.IsEmpty() && valor.IsEmpty();
}

void TKvPIXCobSolicitada::AssignSchema(const TKvPIXSchema& s)
{
    // Runs before the cast so that other charge kinds can serve as a source. From a
    // TKvPIXCobGerada, for example, chave, solicitacaoPagador and infoAdicionais are taken over,
    // while calendario, devedor, loc and valor stay as they were.
    TKvPIXCobBase::AssignSchema(s);
    if (auto* o = como<TKvPIXCobSolicitada>(s)) {
        calendario.AssignSchema(o->calendario);
        devedor.AssignSchema(o->devedor);
        loc.AssignSchema(o->loc);
        valor.AssignSchema(o->valor);
    }
}

void TKvPIXCobSolicitada::DoWriteToJSon(TKvJSONObject& js) const
{
    calendario.WriteToJSon(js);
    devedor.WriteToJSon(js);
    loc.WriteToJSon(js);
    valor.WriteToJSon(js);
    // Calls the Do method, not WriteToJSon, because the base fields belong in the same JSON object
    // as the blocks above and not in a nested one.
    TKvPIXCobBase::DoWriteToJSon(js);
}

void TKvPIXCobSolicitada::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXCobBase::DoReadFromJSon(js);
    calendario.ReadFromJSon(js);
    devedor.ReadFromJSon(js);
    loc.ReadFromJSon(js);
    valor.ReadFromJSon(js);
}

void KvPixEscreverStatusRevisao(TKvJSONObject& js, TKvPIXStatusCobranca status)
{
    js.AddPair("status", StatusCobrancaParaTexto(status), false);
}

TKvPIXStatusCobranca KvPixLerStatusRevisao(TKvJSONObject& js) { return TextoParaStatusCobranca(js.GetAsString("status")); }

// Used by SettxId of both generated charge kinds. A failed check throws, so nothing is returned
// and the caller's fTxId keeps its value; an empty text comes back empty and clears it.
QString KvPixTxIdCobranca(const QString& v, bool bacen)
{
    const QString t = v.trimmed();
    if (!t.isEmpty() && bacen)
        checar(ValidarTxId(t, 35, 26));
    return t;
}

// ---------------------------------------------------------------- gerada / completa

TKvPIXCobGerada::TKvPIXCobGerada(const QString& ObjectName) : TKvPIXCobBaseCopiaCola(ObjectName) { TKvPIXCobGerada::Clear(); }

void TKvPIXCobGerada::SettxId(const QString& v) { fTxId = KvPixTxIdCobranca(v, IsBacen()); }

void TKvPIXCobGerada::Clear()
{
    TKvPIXCobBaseCopiaCola::Clear();
    calendario.Clear();
    devedor.Clear();
    loc.Clear();
    valor.Clear();
    fTxId.clear();
    fRevisao = 0;
    location.clear();
    status = stcNENHUM;
}

bool TKvPIXCobGerada::IsEmpty() const
{
    return TKvPIXCobBaseCopiaCola::IsEmpty() && calendario.IsEmpty() && devedor.IsEmpty() && loc.IsEmpty() &&
           valor.IsEmpty() && fTxId.isEmpty() && fRevisao == 0 && location.isEmpty() && status == stcNENHUM;
}

void TKvPIXCobGerada::AssignSchema(const TKvPIXSchema& s)
{
    TKvPIXCobBaseCopiaCola::AssignSchema(s);
    if (auto* o = como<TKvPIXCobGerada>(s)) {
        calendario.AssignSchema(o->calendario);
        devedor.AssignSchema(o->devedor);
        loc.AssignSchema(o->loc);
        valor.AssignSchema(o->valor);
        fTxId = o->fTxId;
        fRevisao = o->fRevisao;
        location = o->location;
        status = o->status;
    }
}

void TKvPIXCobGerada::DoWriteToJSon(TKvJSONObject& js) const
{
    TKvPIXCobBaseCopiaCola::DoWriteToJSon(js);
    calendario.WriteToJSon(js);
    devedor.WriteToJSon(js);
    loc.WriteToJSon(js);
    valor.WriteToJSon(js);
    js.AddPair("txid", fTxId, false);
    js.AddPair("revisao", fRevisao); // required by the API, also at 0
    js.AddPair("location", location, false);
    js.AddPair("status", StatusCobrancaParaTexto(status), false);
}

void TKvPIXCobGerada::DoReadFromJSon(TKvJSONObject& js)
{
    TKvPIXCobBaseCopiaCola::DoReadFromJSon(js);
    calendario.ReadFromJSon(js);
    devedor.ReadFromJSon(js);
    loc.ReadFromJSon(js);
    valor.ReadFromJSon(js);
    // txid and revisao are stored directly, without the check in SettxId or the lower bound in
    // Setrevisao, so they stay as received.
    fTxId = js.GetAsString("txid");
    fRevisao = js.GetAsInteger("revisao");
    location = js.GetAsString("location");
    status = TextoParaStatusCobranca(js.GetAsString("status"));
}

// ---------------------------------------------------------------- INI form

void KvPixLerInfoAdicionaisIni(const kv::IniFile& ini, TKvPIXInfoAdicionalArray& lista)
{
    // The number is padded to three digits: 1 gives infoAdicionais001 and 12 gives
    // infoAdicionais012. The first missing section ends the loop, so with 001, 002 and 004 present
    // the last one is not read.
    for (int n = 1;; ++n) {
        const QString sec = QStringLiteral("infoAdicionais%1").arg(n, 3, 10, QLatin1Char('0'));
        if (!ini.sectionExists(sec))
            break;
        auto* i = lista.New();
        // Going through the setters applies the usual limits of 50 characters for nome and 200 for
        // valor.
        i->Setnome(ini.readString(sec, QStringLiteral("nome")));
        i->Setvalor(ini.readString(sec, QStringLiteral("valor")));
    }
}

void TKvPIXCobSolicitada::LerIni(const kv::IniFile& ini, const QString& sec)
{
    fChave = ini.readString(sec, QStringLiteral("chave"));
    fSolicitacaoPagador = ini.readString(sec, QStringLiteral("solicitacaoPagador"));
    // A missing entry becomes 3600 here, whereas Clear() leaves 0, which DoWriteToJSon omits.
    calendario.expiracao = ini.readInteger(sec, QStringLiteral("expiracao"), 3600);
    valor.original = ini.readFloat(sec, QStringLiteral("valorOriginal"), 0);
    valor.modalidadeAlteracao = ini.readBool(sec, QStringLiteral("modalidadeAlteracao"), false);
    // Setcpf and Setcnpj can throw. The fields above have then already been replaced, while the
    // name and the additional information have not been read, so a caller that catches the
    // exception holds a partly loaded object.
    devedor.Setcpf(ini.readString(sec, QStringLiteral("devedorCPF")));
    devedor.Setcnpj(ini.readString(sec, QStringLiteral("devedorCNPJ")));
    devedor.Setnome(ini.readString(sec, QStringLiteral("devedorNome")));
    KvPixLerInfoAdicionaisIni(ini, fInfo);
}

bool TKvPIXCobSolicitada::LoadFromIni(const QString& aIniStr)
{
    // arq has to stay in scope for the whole load, because LerIni reads through arq.ini().
    const TKvPIXIni arq(aIniStr);
    LerIni(arq.ini(), QStringLiteral("CobSolicitada"));
    return false;
}

bool TKvPIXCobRevisada::LoadFromIni(const QString& aIniStr)
{
    const TKvPIXIni arq(aIniStr);
    LerIni(arq.ini(), QStringLiteral("CobRevisada"));
    // LerIni knows nothing of the status, so the revision reads it separately from the same
    // section. The INI form holds the number of the enum value, while the JSON form holds its
    // text.
    status = static_cast<TKvPIXStatusCobranca>(arq.ini().readInteger(QStringLiteral("CobRevisada"), QStringLiteral("status"), 0));
    return false;
}
