/*
 * Models a received payment with its refunds and the breakdown of its amount, as messages that
 * convert to and from JSON. TKvPIX owns the breakdown and the refund list by value and hands out
 * references, so callers fill them in place and their lifetime ends with the payment. Values with
 * a length or format rule sit behind setters, and the others are public fields. A refund extends
 * the refund request, so the request's fields and their JSON handling are reused.
 */
#pragma once
// Received Pix, refunds and the amount components of a received Pix.
#include "pix/KvPIXBase.h"

#include <QDateTime>

class TKvPIXHorario : public TKvPIXSchema {
public:
    explicit TKvPIXHorario(const QString& ObjectName = QStringLiteral("horario"));
    QDateTime solicitacao;
    // Zone offset belonging to the time above it. The pair is read, written and copied together;
    // changing one alone alters the moment that is sent.
    int solicitacao_Bias = 0;
    QDateTime liquidacao;
    int liquidacao_Bias = 0;
    void Clear() override;
    bool IsEmpty() const override;
    void Assign(const TKvPIXHorario& o);
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXHorario"; }
};

class TKvPIXDevolucaoSolicitada : public TKvPIXSchema {
public:
    explicit TKvPIXDevolucaoSolicitada(const QString& ObjectName = {});
    QString descricao() const { return fDescricao; }
    // Longer text is cut without notice: of 150 characters the first 140 remain. The count is in
    // QString's UTF-16 units, so an emoji takes two.
    void Setdescricao(const QString& v) { fDescricao = v.left(140); }
    TKvPIXNaturezaDevolucao natureza = ndNENHUMA;
    double valor = 0;
    void Clear() override;
    bool IsEmpty() const override;
    // Copies from a source whose type is known at compile time and is not virtual. AssignSchema is
    // the entry for a base reference and ends up here after its cast.
    void Assign(const TKvPIXDevolucaoSolicitada& o);
    // Section "DevolucaoSolicitada" of INI text or an INI file; always false.
    bool LoadFromIni(const QString& aIniStr);
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXDevolucaoSolicitada"; }

protected:
    QString fDescricao;
};

class TKvPIXDevolucao : public TKvPIXDevolucaoSolicitada {
public:
    explicit TKvPIXDevolucao(const QString& ObjectName = {});
    QString id() const { return fId; }
    void Setid(const QString& v);
    QString motivo() const { return fMotivo; }
    void Setmotivo(const QString& v) { fMotivo = v.left(140); }
    QString rtrId;
    TKvPIXStatusDevolucao status = stdNENHUM;
    // Gives access to the refund's own times, which are changed in place; the reference must not
    // outlive the refund.
    TKvPIXHorario& horario() { return fHorario; }
    const TKvPIXHorario& horario() const { return fHorario; }
    void Clear() override;
    bool IsEmpty() const override;
    void Assign(const TKvPIXDevolucao& o);
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXDevolucao"; }

private:
    QString fId, fMotivo;
    TKvPIXHorario fHorario;
};

class TKvPIXDevolucoes : public TKvPIXSchemaList<TKvPIXDevolucao> {
public:
    explicit TKvPIXDevolucoes(const QString& ArrayName = QStringLiteral("devolucoes")) : TKvPIXSchemaList(ArrayName) {}
    const char* ClassName() const override { return "TKvPIXDevolucoes"; }
};

class TKvPIXValor : public TKvPIXSchema {
public:
    // The name has no default because this one class serves five components, from the original
    // amount to the discount, and the name alone tells them apart.
    explicit TKvPIXValor(const QString& ObjectName);
    double valor = 0;
    void Clear() override { valor = 0; }
    bool IsEmpty() const override { return valor == 0; }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXValor"; }
};

class TKvPIXSaqueTroco : public TKvPIXSchema {
public:
    // A charge's withdrawal or change carries "modalidadeAlteracao"; the
    // components of a received payment do not.
    TKvPIXSaqueTroco(const QString& ObjectName, const QString& NomePrestador, bool ComModalidadeAlteracao = true);
    // Starts at -1 for not given, since 0 is an amount that gets written.
    double valor = -1;
    bool modalidadeAlteracao = false;
    TKvPIXModalidadeAgente modalidadeAgente = maNENHUM;
    int prestadorDoServicoDeSaque() const { return fPrestador; }
    void SetprestadorDoServicoDeSaque(int v);
    void Clear() override;
    // The agent modality alone decides: an amount of 10 with maNENHUM still counts as empty, so
    // the modality has to be set for the rest to matter.
    bool IsEmpty() const override { return modalidadeAgente == maNENHUM; }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXSaqueTroco"; }

private:
    QString fNomePrestador;
    bool fComModalidadeAlteracao = true;
    // Held as a number, with -1 for none; the writer pads it back to eight digits.
    int fPrestador = -1;
};

class TKvPIXComponentesValor : public TKvPIXSchema {
public:
    explicit TKvPIXComponentesValor(const QString& ObjectName = QStringLiteral("componentesValor"));
    TKvPIXValor original{QStringLiteral("original")};
    // Here the key reads "prestadorDeServicoDeSaque", with "De" where the accessor has "Do". It is
    // passed as text, so renaming the accessor does not affect the JSON. The false keeps
    // modalidadeAlteracao out of the output.
    TKvPIXSaqueTroco saque{QStringLiteral("saque"), QStringLiteral("prestadorDeServicoDeSaque"), false};
    TKvPIXSaqueTroco troco{QStringLiteral("troco"), QStringLiteral("prestadorDeServicoDeSaque"), false};
    TKvPIXValor juros{QStringLiteral("juros")};
    TKvPIXValor multa{QStringLiteral("multa")};
    TKvPIXValor abatimento{QStringLiteral("abatimento")};
    TKvPIXValor desconto{QStringLiteral("desconto")};
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXComponentesValor"; }
};

class TKvPIX : public TKvPIXSchema {
public:
    explicit TKvPIX(const QString& ObjectName = {});
    QString endToEndId() const { return fEndToEndId; }
    // May throw and then keeps the earlier id, as do the txid and key setters.
    void SetendToEndId(const QString& v);
    QString txid() const { return fTxid; }
    void Settxid(const QString& v);
    double valor = 0;
    TKvPIXComponentesValor& componentesValor() { return fComponentes; }
    const TKvPIXComponentesValor& componentesValor() const { return fComponentes; }
    QString chave() const { return fChave; }
    void Setchave(const QString& v);
    // A single time, written as text under "horario". In a refund the same key holds an object
    // with two times, so the two are not interchangeable.
    QDateTime horario;
    int horario_Bias = 0;
    QString infoPagador() const { return fInfoPagador; }
    // Cuts to the first 140 characters, as the refund texts do; text read from JSON is kept whole.
    void SetinfoPagador(const QString& v) { fInfoPagador = v.left(140); }
    TKvPIXDevolucoes& devolucoes() { return fDevolucoes; }
    const TKvPIXDevolucoes& devolucoes() const { return fDevolucoes; }

    void Clear() override;
    bool IsEmpty() const override;
    void Assign(const TKvPIX& o);
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIX"; }

private:
    QString fEndToEndId, fTxid, fChave, fInfoPagador;
    // Held by value, so clearing or copying a payment has to pass the call on to it and to the
    // refund list; neither is shared between two payments.
    TKvPIXComponentesValor fComponentes;
    TKvPIXDevolucoes fDevolucoes;
};

class TKvPIXArray : public TKvPIXSchemaList<TKvPIX> {
public:
    // The default name "pix" is the JSON key of the list; a message that uses another key has to
    // pass it here.
    explicit TKvPIXArray(const QString& ArrayName = QStringLiteral("pix")) : TKvPIXSchemaList(ArrayName) {}
    const char* ClassName() const override { return "TKvPIXArray"; }
};
