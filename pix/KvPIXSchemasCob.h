/*
 * Models the messages as classes with nested blocks as plain members, all under the Clear,
 * IsEmpty, AssignSchema and JSON contract of TKvPIXSchema. TKvPIXCobBase holds what the charge
 * messages have in common, the request and the generated charge add their blocks, and two
 * templates layer a revision status or received payments on top of either charge kind. A field
 * added to a class has to be handled in all five overrides, or it survives a Clear, is lost in a
 * copy or is missing from the JSON. Some setters cut or check their value; public members are
 * stored as given.
 */
#pragma once
// Immediate charge ("cob") messages and the blocks the due-date charge
// shares: calendar, debtor/receiver, location, additional information.
#include "pix/KvPIXSchemasPix.h"

// The JSON calls receive only the parent object, so the key of a nested block has to come from its
// ObjectName. The default argument is that key for a calendar inside a charge.
class TKvPIXCalendarioCobBase : public TKvPIXSchema {
public:
    explicit TKvPIXCalendarioCobBase(const QString& ObjectName = QStringLiteral("calendario"));
    QDateTime criacao;
    // Belongs to criacao: the two are combined into one text on writing, so code that sets a new
    // date has to set the matching bias as well.
    int criacao_Bias = 0;
    // Lifetime of the charge in seconds, as Pix defines it; 3600 is one hour. 0 counts as not set
    // in IsEmpty and is not written.
    int expiracao = 0;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCalendarioCobBase"; }

protected:
    // Handled like criacao throughout: cleared, compared, copied, and written only when valid.
    QDateTime fApresentacao;
    int fApresentacao_Bias = 0;
};
class TKvPIXCalendarioCobSolicitada : public TKvPIXCalendarioCobBase {
public:
    using TKvPIXCalendarioCobBase::TKvPIXCalendarioCobBase;
};
class TKvPIXCalendarioCobGerada : public TKvPIXCalendarioCobBase {
public:
    using TKvPIXCalendarioCobBase::TKvPIXCalendarioCobBase;
};

// Keeps its nine texts in one array, so that clearing, comparing, copying and the JSON conversion
// are loops instead of nine statements each. The classes derived from it add no data; they give
// the roles distinct types and, for the receiver, another default name.
class TKvPIXDevedorRecebedorBase : public TKvPIXSchema {
public:
    explicit TKvPIXDevedorRecebedorBase(const QString& ObjectName = QStringLiteral("devedor"));
    QString cnpj() const { return fCampos[0]; }
    void Setcnpj(const QString& v);
    QString cpf() const { return fCampos[1]; }
    void Setcpf(const QString& v);
    QString nome() const { return fCampos[2]; }
    // Cuts silently and does not trim: a name of 230 characters loses its last 30, and leading
    // spaces count towards the 200.
    void Setnome(const QString& v) { fCampos[2] = v.left(200); }
    QString nomeFantasia() const { return fCampos[3]; }
    void SetnomeFantasia(const QString& v) { fCampos[3] = v.left(200); }
    QString email() const { return fCampos[4]; }
    void Setemail(const QString& v);
    QString logradouro() const { return fCampos[5]; }
    void Setlogradouro(const QString& v) { fCampos[5] = v.left(200); }
    QString cidade() const { return fCampos[6]; }
    void Setcidade(const QString& v) { fCampos[6] = v.left(200); }
    QString cep() const { return fCampos[7]; }
    void Setcep(const QString& v);
    QString uf() const { return fCampos[8]; }
    void Setuf(const QString& v);
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXDevedorRecebedorBase"; }

private:
    // The order is fixed by kNomesDevedor in the source file, and the accessors above rely on it
    // by number.
    QString fCampos[9];
};
class TKvPIXDevedor : public TKvPIXDevedorRecebedorBase {
public:
    using TKvPIXDevedorRecebedorBase::TKvPIXDevedorRecebedorBase;
};
class TKvPIXDadosDevedor : public TKvPIXDevedor {
public:
    using TKvPIXDevedor::TKvPIXDevedor;
};
class TKvPIXDadosRecebedor : public TKvPIXDevedor {
public:
    // Declares its own constructor instead of inheriting one, because the default name must
    // differ. With the inherited default, a receiver placed beside a debtor in one message would
    // use the key devedor as well.
    explicit TKvPIXDadosRecebedor(const QString& ObjectName = QStringLiteral("recebedor")) : TKvPIXDevedor(ObjectName) {}
};

// Where the charge payload is found, plus the charge it is tied to. Its txId is separate from the
// one in TKvPIXCobGerada: they sit at different levels of the JSON, and setting one does not
// change the other.
class TKvPIXLocationBase : public TKvPIXSchema {
public:
    explicit TKvPIXLocationBase(const QString& ObjectName = QStringLiteral("loc"));
    qint64 id = 0;
    // tcoNenhuma means not set; Clear returns to it and IsEmpty tests for it.
    TKvPIXTipoCobranca tipoCob = tcoNenhuma;
    QDateTime criacao;
    int criacao_Bias = 0;
    QString txId() const { return fTxId; }
    void SettxId(const QString& v);
    QString location;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXLocationBase"; }

private:
    QString fTxId;
};
class TKvPIXLocationCobSolicitada : public TKvPIXLocationBase {
public:
    using TKvPIXLocationBase::TKvPIXLocationBase;
};
class TKvPIXLocationCompleta : public TKvPIXLocationBase {
public:
    using TKvPIXLocationBase::TKvPIXLocationBase;
};

class TKvPIXInfoAdicional : public TKvPIXSchema {
public:
    explicit TKvPIXInfoAdicional(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString nome() const { return fNome; }
    // Trims before it cuts, so three leading spaces followed by 50 characters keep all 50. The
    // other way round, the spaces would use up part of the limit.
    void Setnome(const QString& v) { fNome = v.trimmed().left(50); }
    QString valor() const { return fValor; }
    void Setvalor(const QString& v) { fValor = v.left(200); }
    void Clear() override { fNome.clear(); fValor.clear(); }
    bool IsEmpty() const override { return fNome.isEmpty() && fValor.isEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXInfoAdicional"; }

private:
    QString fNome, fValor;
};

class TKvPIXInfoAdicionalArray : public TKvPIXSchemaList<TKvPIXInfoAdicional> {
public:
    explicit TKvPIXInfoAdicionalArray(const QString& ArrayName = QStringLiteral("infoAdicionais")) : TKvPIXSchemaList(ArrayName) {}
    // The same number is spelled out in MensagemLimite, so the two have to be changed together.
    int Limite() const override { return 50; }
    QString MensagemLimite() const override { return QStringLiteral("Limite de infoAdicionais atingido (50)"); }
    TKvPIXInfoAdicional* Find(const QString& ANome) const;
};

class TKvPIXRetirada : public TKvPIXSchema {
public:
    explicit TKvPIXRetirada(const QString& ObjectName = QStringLiteral("retirada"));
    // Both blocks are of one type and share the second name; only the first name, which tells them
    // apart in the JSON, differs.
    TKvPIXSaqueTroco saque{QStringLiteral("saque"), QStringLiteral("prestadorDoServicoDeSaque")};
    TKvPIXSaqueTroco troco{QStringLiteral("troco"), QStringLiteral("prestadorDoServicoDeSaque")};
    void Clear() override { saque.Clear(); troco.Clear(); }
    bool IsEmpty() const override { return saque.IsEmpty() && troco.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXRetirada"; }
};

class TKvPIXCobValor : public TKvPIXSchema {
public:
    explicit TKvPIXCobValor(const QString& ObjectName = QStringLiteral("valor"));
    // IsEmpty treats exactly 0 as no amount. DoWriteToJSon does not repeat that test and formats
    // whatever value is here, 0 included.
    double original = 0;
    bool modalidadeAlteracao = false;
    TKvPIXRetirada retirada;
    void Clear() override;
    bool IsEmpty() const override { return original == 0 && retirada.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCobValor"; }
};

namespace kv {
// A forward declaration is enough because this header uses the class only by reference; the source
// files include its full definition.
class IniFile;
}
// The numbered "infoAdicionais001"... sections, appended to the list.
void KvPixLerInfoAdicionaisIni(const kv::IniFile& ini, TKvPIXInfoAdicionalArray& lista);

// Common part of the charge messages: the key, the text for the payer and the additional
// information. It has no calendar, amount or debtor, since the types of those blocks depend on the
// message.
class TKvPIXCobBase : public TKvPIXSchema {
public:
    explicit TKvPIXCobBase(const QString& ObjectName = {});
    // INI text or the path of an INI file; always false.
    virtual bool LoadFromIni(const QString&) { return false; }
    QString chave() const { return fChave; }
    void Setchave(const QString& v);
    QString solicitacaoPagador() const { return fSolicitacaoPagador; }
    // Keeps the first 140 characters and drops the rest without an error.
    void SetsolicitacaoPagador(const QString& v) { fSolicitacaoPagador = v.left(140); }
    // Hands out the list itself, so entries are added or changed in place. The const overload lets
    // the const methods of a message read the same list.
    TKvPIXInfoAdicionalArray& infoAdicionais() { return fInfo; }
    const TKvPIXInfoAdicionalArray& infoAdicionais() const { return fInfo; }
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;

protected:
    QString fChave, fSolicitacaoPagador;
    // Protected because the LerIni methods of derived messages pass the list straight to
    // KvPixLerInfoAdicionaisIni.
    TKvPIXInfoAdicionalArray fInfo;
};

// Adds one text to the common part. The generated immediate charge builds on this class, while
// TKvPIXCobSolicitada derives from TKvPIXCobBase directly and so does not carry the field.
class TKvPIXCobBaseCopiaCola : public TKvPIXCobBase {
public:
    using TKvPIXCobBase::TKvPIXCobBase;
    QString pixCopiaECola;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

class TKvPIXCobSolicitada : public TKvPIXCobBase {
public:
    explicit TKvPIXCobSolicitada(const QString& ObjectName = {});
    TKvPIXCalendarioCobSolicitada calendario;
    TKvPIXDevedor devedor;
    TKvPIXLocationCobSolicitada loc;
    TKvPIXCobValor valor;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    bool LoadFromIni(const QString& aIniStr) override;
    const char* ClassName() const override { return "TKvPIXCobSolicitada"; }

protected:
    // Takes the section name as a parameter so that the request and its revision can share one
    // reader. It is protected because TKvPIXCobRevisada calls it too.
    void LerIni(const kv::IniFile& ini, const QString& secao);
};

// The status member of a revision, written last (when not none).
void KvPixEscreverStatusRevisao(TKvJSONObject& js, TKvPIXStatusCobranca status);
TKvPIXStatusCobranca KvPixLerStatusRevisao(TKvJSONObject& js);
// The txid of a generated charge: trimmed, checked for the central bank's providers.
QString KvPixTxIdCobranca(const QString& v, bool bacen);

// A charge request plus the status a revision sets (both charge kinds).
template <class TSolicitada>
class TKvPIXRevisao : public TSolicitada {
public:
    // TSolicitada needs a constructor that takes the object name, besides the overrides called
    // below. During that constructor a virtual Clear() would not reach this class, so status gets
    // its starting value from its own initializer.
    explicit TKvPIXRevisao(const QString& ObjectName = {}) : TSolicitada(ObjectName) {}
    TKvPIXStatusCobranca status = stcNENHUM;
    void Clear() override
    {
        TSolicitada::Clear();
        status = stcNENHUM;
    }
    bool IsEmpty() const override { return TSolicitada::IsEmpty() && status == stcNENHUM; }
    void AssignSchema(const TKvPIXSchema& s) override
    {
        TSolicitada::AssignSchema(s);
        // The cast succeeds only for a revision of the same charge kind. Assigning a plain request
        // therefore updates the request part and keeps the present status.
        if (auto* o = dynamic_cast<const TKvPIXRevisao*>(&s))
            status = o->status;
    }
    void DoWriteToJSon(TKvJSONObject& js) const override
    {
        TSolicitada::DoWriteToJSon(js);
        KvPixEscreverStatusRevisao(js, status);
    }
    void DoReadFromJSon(TKvJSONObject& js) override
    {
        TSolicitada::DoReadFromJSon(js);
        status = KvPixLerStatusRevisao(js);
    }
};

// Gets its data handling from the template and adds only what differs per charge kind: the INI
// section and the class name.
class TKvPIXCobRevisada : public TKvPIXRevisao<TKvPIXCobSolicitada> {
public:
    using TKvPIXRevisao::TKvPIXRevisao;
    bool LoadFromIni(const QString& aIniStr) override;
    const char* ClassName() const override { return "TKvPIXCobRevisada"; }
};

// The charge as the provider returns it: the blocks of the request plus identifier, revision
// number, location and status. It is not derived from TKvPIXCobSolicitada, so a cast between the
// two fails and AssignSchema copies just their TKvPIXCobBase part.
class TKvPIXCobGerada : public TKvPIXCobBaseCopiaCola {
public:
    explicit TKvPIXCobGerada(const QString& ObjectName = {});
    TKvPIXCalendarioCobGerada calendario;
    TKvPIXDevedor devedor;
    TKvPIXLocationCompleta loc;
    TKvPIXCobValor valor;
    QString txId() const { return fTxId; }
    void SettxId(const QString& v);
    int revisao() const { return fRevisao; }
    // Negative numbers are raised to 0, so -3 is stored as 0.
    void Setrevisao(int v) { fRevisao = v < 0 ? 0 : v; }
    QString location;
    TKvPIXStatusCobranca status = stcNENHUM;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCobGerada"; }

private:
    QString fTxId;
    int fRevisao = 0;
};

// A charge as generated plus the payments it received (immediate and
// due-date charges alike).
template <class TGerada>
class TKvPIXCobComPix : public TGerada {
public:
    explicit TKvPIXCobComPix(const QString& ObjectName = {}) : TGerada(ObjectName) {}
    TKvPIXArray pix{QStringLiteral("pix")};
    void Clear() override
    {
        TGerada::Clear();
        pix.Clear();
    }
    bool IsEmpty() const override { return TGerada::IsEmpty() && pix.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override
    {
        TGerada::AssignSchema(s);
        // A source without payments, such as a plain generated charge, leaves the list untouched.
        // Call Clear() first if payments already held must not remain beside the new charge data.
        if (auto* o = dynamic_cast<const TKvPIXCobComPix*>(&s))
            pix.Assign(o->pix);
    }
    void DoWriteToJSon(TKvJSONObject& js) const override
    {
        TGerada::DoWriteToJSon(js);
        pix.WriteToJSon(js);
    }
    void DoReadFromJSon(TKvJSONObject& js) override
    {
        TGerada::DoReadFromJSon(js);
        pix.ReadFromJSon(js);
    }
};

class TKvPIXCobCompleta : public TKvPIXCobComPix<TKvPIXCobGerada> {
public:
    using TKvPIXCobComPix::TKvPIXCobComPix;
    const char* ClassName() const override { return "TKvPIXCobCompleta"; }
};

class TKvPIXCobCompletaArray : public TKvPIXSchemaList<TKvPIXCobCompleta> {
public:
    // Reads and writes the charges under the key cobs unless the caller gives another array name.
    explicit TKvPIXCobCompletaArray(const QString& ArrayName = QStringLiteral("cobs")) : TKvPIXSchemaList(ArrayName) {}
};
