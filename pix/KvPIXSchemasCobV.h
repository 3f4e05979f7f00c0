/*
 * Declares the messages of a charge that falls due on a date, each able to clear, copy and convert
 * itself to and from JSON. TKvPIXCobVValor gathers the original amount with its rebate, discount,
 * interest and fine rules, and both the requested and the generated charge hold it by value beside
 * their calendar, debtor and location. Calls on a charge are meant to reach these nested members,
 * since each carries its own state and JSON name. The revised, complete and list types add little
 * here and take their behaviour from shared templates.
 */
#pragma once
// Due-date charge ("cobv") messages: calendar with due date, fine, interest,
// rebate and discount rules, and the charge as requested, generated and
// complete. The rule classes are also the bases of gateway messages.
#include "pix/KvPIXSchemasProblema.h"

// The no-modality value has to stay first, at 0, in this enum and in the interest one:
// TKvPIXRegraValor clears to M(0) and compares with M(0) to find out whether a rule is set.
enum TKvPIXValoresModalidade { pvmNenhum, pvmValorFixo, pvmPercentual };
enum TKvPIXJurosModalidade { pjmNenhum, pjmValorDiasCorridos, pjmPercentualDiaDiasCorridos, pjmPercentualMesDiasCorridos,
                             pjmPercentualAnoDiasCorridos, pjmValorDiasUteis, pjmPercentualDiaDiasUteis,
                             pjmPercentualMesDiasUteis, pjmPercentualAnoDiasUteis };
enum TKvPIXDescontoModalidade { pdmNenhum, pdmValorFixo, pdmPercentual, pdmValorDiaCorrido, pdmValorDiaUtil,
                                pdmPercentualDiaCorrido, pdmPercentualDiaUtil };

class TKvPIXCalendarioCobVBase : public TKvPIXSchema {
public:
    explicit TKvPIXCalendarioCobVBase(const QString& ObjectName = QStringLiteral("calendario"));
    QDateTime criacao;
    int criacao_Bias = 0;
    QDate dataDeVencimento() const { return fVencimento; }
    void SetdataDeVencimento(const QDate& v) { fVencimento = v; }
    // Keeps the calendar day and drops the time, without converting between time zones: 23:30 on
    // the 10th is stored as the 10th. A null QDateTime gives a null due date.
    void SetdataDeVencimento(const QDateTime& v) { fVencimento = v.date(); }
    int validadeAposVencimento = 0;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCalendarioCobVBase"; }

protected:
    QDate fVencimento;
};
// This level and the next add no fields and do not override ClassName, so both report
// "TKvPIXCalendarioCobVBase". They exist as distinct types for the requested and the generated
// charge.
class TKvPIXCalendarioCobVSolicitada : public TKvPIXCalendarioCobVBase {
public:
    using TKvPIXCalendarioCobVBase::TKvPIXCalendarioCobVBase;
};
class TKvPIXCalendarioCobVGerada : public TKvPIXCalendarioCobVSolicitada {
public:
    using TKvPIXCalendarioCobVSolicitada::TKvPIXCalendarioCobVSolicitada;
};

// A rule of a modality and a value or percentage (fine, rebate, interest).
template <class M>
class TKvPIXRegraValor : public TKvPIXSchema {
public:
    using TKvPIXSchema::TKvPIXSchema;
    M modalidade = M(0);
    double valorPerc = 0;
    void Clear() override { modalidade = M(0); valorPerc = 0; }
    // Both parts must be unset. A percentage modality with a value of 0 still counts as content,
    // and so does a value of 2 without a modality.
    bool IsEmpty() const override { return modalidade == M(0) && valorPerc == 0; }
    void AssignSchema(const TKvPIXSchema& s) override
    {
        // The cast matches on the modality enum, not on the role of the rule. A fine can be
        // assigned from a rebate, since both use TKvPIXValoresModalidade, but an interest rule
        // passed to a fine leaves it unchanged.
        if (auto* o = dynamic_cast<const TKvPIXRegraValor*>(&s)) {
            modalidade = o->modalidade;
            valorPerc = o->valorPerc;
        }
    }
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
};

class TKvPIXModalidadeValor : public TKvPIXRegraValor<TKvPIXValoresModalidade> {
public:
    // The default name suits a fine only. A rebate of this same type has to pass its own name, as
    // TKvPIXCobVValor does.
    explicit TKvPIXModalidadeValor(const QString& ObjectName = QStringLiteral("multa")) : TKvPIXRegraValor(ObjectName) {}
    const char* ClassName() const override { return "TKvPIXModalidadeValor"; }
};
class TKvPIXJuros : public TKvPIXRegraValor<TKvPIXJurosModalidade> {
public:
    explicit TKvPIXJuros(const QString& ObjectName = QStringLiteral("juros")) : TKvPIXRegraValor(ObjectName) {}
    const char* ClassName() const override { return "TKvPIXJuros"; }
};

class TKvPIXDescontoDataFixa : public TKvPIXSchema {
public:
    explicit TKvPIXDescontoDataFixa(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QDate data;
    double valorPerc = 0;
    void Clear() override { data = QDate(); valorPerc = 0; }
    // One missing half is enough to make the entry empty, unlike TKvPIXRegraValor: a date with a
    // value of 0 is empty, and so is a value of 5 without a valid date.
    bool IsEmpty() const override { return !data.isValid() || valorPerc == 0; }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXDescontoDataFixa"; }
};

class TKvPIXDescontosDataFixa : public TKvPIXSchemaList<TKvPIXDescontoDataFixa> {
public:
    explicit TKvPIXDescontosDataFixa(const QString& ArrayName = QStringLiteral("descontoDataFixa")) : TKvPIXSchemaList(ArrayName) {}
    // The same 3 is written out in the message of MensagemLimite, so the two have to change
    // together.
    int Limite() const override { return 3; }
    QString MensagemLimite() const override { return QStringLiteral("Limite de descontoDataFixa atingido (3)"); }
    const char* ClassName() const override { return "TKvPIXDescontosDataFixa"; }
};

class TKvPIXDesconto : public TKvPIXSchema {
public:
    explicit TKvPIXDesconto(const QString& ObjectName = QStringLiteral("desconto"));
    TKvPIXDescontoModalidade modalidade = pdmNenhum;
    double valorPerc = 0;
    // Dereferences fLista without a test, so the pointer must be set before either accessor is
    // used. The reference is good only until TrocarLista replaces the list.
    TKvPIXDescontosDataFixa& descontosDataFixa() { return *fLista; }
    const TKvPIXDescontosDataFixa& descontosDataFixa() const { return *fLista; }
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXDesconto"; }

protected:
    // A derived message may hold its fixed-date list in a class of its own.
    void TrocarLista(std::unique_ptr<TKvPIXDescontosDataFixa> l) { fLista = std::move(l); }
    // Sole owner of the list; TrocarLista destroys the previous one together with its entries. The
    // unique_ptr also makes this class non-copyable, and with it TKvPIXCobVValor and the charges
    // that hold one, so copies have to go through AssignSchema.
    std::unique_ptr<TKvPIXDescontosDataFixa> fLista;
};

class TKvPIXCobVValor : public TKvPIXSchema {
public:
    explicit TKvPIXCobVValor(const QString& ObjectName = QStringLiteral("valor"));
    double original = 0;
    // Rebate and fine share one type, so the name given here is what keeps them apart in the JSON.
    TKvPIXModalidadeValor abatimento{QStringLiteral("abatimento")};
    TKvPIXDesconto desconto{QStringLiteral("desconto")};
    TKvPIXJuros juros{QStringLiteral("juros")};
    TKvPIXModalidadeValor multa{QStringLiteral("multa")};
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCobVValor"; }
};

class TKvPIXCobVSolicitada : public TKvPIXCobBaseCopiaCola {
public:
    explicit TKvPIXCobVSolicitada(const QString& ObjectName = {});
    TKvPIXCalendarioCobVSolicitada calendario;
    TKvPIXDadosDevedor devedor;
    TKvPIXLocationCobSolicitada loc;
    TKvPIXCobVValor valor;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    bool LoadFromIni(const QString& aIniStr) override;
    const char* ClassName() const override { return "TKvPIXCobVSolicitada"; }

protected:
    void LerIni(const kv::IniFile& ini, const QString& secao);
};

class TKvPIXCobVRevisada : public TKvPIXRevisao<TKvPIXCobVSolicitada> {
public:
    using TKvPIXRevisao::TKvPIXRevisao;
    bool LoadFromIni(const QString& aIniStr) override;
    const char* ClassName() const override { return "TKvPIXCobVRevisada"; }
};

// Derives from the same base as the requested charge, not from that charge, so one cannot stand in
// for the other by reference. It adds the receiver and holds the complete location in place of the
// requested one.
class TKvPIXCobVGerada : public TKvPIXCobBaseCopiaCola {
public:
    explicit TKvPIXCobVGerada(const QString& ObjectName = {});
    TKvPIXCalendarioCobVGerada calendario;
    TKvPIXDadosDevedor devedor;
    TKvPIXDadosRecebedor recebedor;
    TKvPIXLocationCompleta loc;
    TKvPIXCobVValor valor;
    QString txId() const { return fTxId; }
    void SettxId(const QString& v);
    int revisao() const { return fRevisao; }
    // A revision is never negative: -3 is stored as 0, without an exception.
    void Setrevisao(int v) { fRevisao = v < 0 ? 0 : v; }
    QString location; // the payload address without scheme
    TKvPIXStatusCobranca status = stcNENHUM;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXCobVGerada"; }

private:
    QString fTxId;
    int fRevisao = 0;
};

class TKvPIXCobVCompleta : public TKvPIXCobComPix<TKvPIXCobVGerada> {
public:
    using TKvPIXCobComPix::TKvPIXCobComPix;
    const char* ClassName() const override { return "TKvPIXCobVCompleta"; }
};

class TKvPIXCobVCompletaArray : public TKvPIXSchemaList<TKvPIXCobVCompleta> {
public:
    // The default array name is "cobs", without a "v", although the items are charges with a due
    // date.
    explicit TKvPIXCobVCompletaArray(const QString& ArrayName = QStringLiteral("cobs")) : TKvPIXSchemaList(ArrayName) {}
};

class TKvPIXCobsVConsultadas : public TKvPIXCobsConsultadasBase<TKvPIXCobVCompletaArray> {
public:
    using TKvPIXCobsConsultadasBase::TKvPIXCobsConsultadasBase;
    const char* ClassName() const override { return "TKvPIXCobsVConsultadas"; }
};
