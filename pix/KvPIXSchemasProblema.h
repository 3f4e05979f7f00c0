/*
 * Declares the data classes that hold an error reply and the answers to the Pix and charge list
 * queries. The concrete schemas keep their values in plain fields or in nested schemas held by
 * value, and override the TKvPIXSchema methods that clear, copy, write and read them. A list reply
 * pairs the echoed query parameters with the array of results. Both parameter blocks derive from
 * one base with the period, the document and the pagination, and add the filters of their own
 * query.
 */
#pragma once
#include <optional>
// Error reply of the Pix API, pagination and the list-query replies.
#include "pix/KvPIXSchemasCob.h"

// One entry of TKvPIXViolacoes. It counts as empty only when all three texts are empty.
class TKvPIXViolacao : public TKvPIXSchema {
public:
    explicit TKvPIXViolacao(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString razao, propriedade, valor;
    void Clear() override { razao.clear(); propriedade.clear(); valor.clear(); }
    bool IsEmpty() const override { return razao.isEmpty() && propriedade.isEmpty() && valor.isEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXViolacao"; }
};

// Only supplies the default array name, so a member declared without arguments already uses
// "violacoes".
class TKvPIXViolacoes : public TKvPIXSchemaList<TKvPIXViolacao> {
public:
    explicit TKvPIXViolacoes(const QString& ArrayName = QStringLiteral("violacoes")) : TKvPIXSchemaList(ArrayName) {}
};

class TKvPIXProblema : public TKvPIXSchema {
public:
    explicit TKvPIXProblema(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    QString type_uri, title, detail, correlationId;
    // 0 stands for no status: IsEmpty treats it as unset and Clear returns to it.
    int status = 0;
    TKvPIXViolacoes violacoes;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXProblema"; }
};

class TKvPIXPaginacao : public TKvPIXSchema {
public:
    explicit TKvPIXPaginacao(const QString& ObjectName = QStringLiteral("paginacao")) : TKvPIXSchema(ObjectName) {}
    // One non-zero counter is enough to make the block non-empty: itensPorPagina 100 with the
    // other three at 0 already counts as content.
    int itensPorPagina = 0, paginaAtual = 0, quantidadeDePaginas = 0, quantidadeTotalDeItens = 0;
    void Clear() override { itensPorPagina = paginaAtual = quantidadeDePaginas = quantidadeTotalDeItens = 0; }
    bool IsEmpty() const override { return !itensPorPagina && !paginaAtual && !quantidadeDePaginas && !quantidadeTotalDeItens; }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXPaginacao"; }
};

// Document filters shared by both parameter blocks.
class TKvPIXParametrosDocumento : public TKvPIXSchema {
public:
    using TKvPIXSchema::TKvPIXSchema;
    // An invalid QDateTime means that this end of the period is not set.
    QDateTime inicio, fim;
    QString cpf() const { return fCpf; }
    // Raises EKvPixException when the digits fail the CPF check and then keeps the former value.
    void Setcpf(const QString& v);
    QString cnpj() const { return fCnpj; }
    void Setcnpj(const QString& v);
    TKvPIXPaginacao paginacao;

protected:
    // What both query echoes share: the period, the document, the pagination.
    void LimparComuns();
    void CopiarComuns(const TKvPIXParametrosDocumento& o);
    // The period and the document are written by separate helpers so that a derived class can
    // place its own pairs between them, as the Pix query does with txid.
    void EscreverPeriodo(TKvJSONObject& js) const;
    void EscreverDocumento(TKvJSONObject& js) const;
    void LerPeriodo(TKvJSONObject& js);
    void LerDocumento(TKvJSONObject& js);
    // Digits only when they come from the setters, but as received when they come from JSON. A
    // comparison between the two has to allow for punctuation.
    QString fCpf, fCnpj;
};

class TKvPIXParametrosConsultaPix : public TKvPIXParametrosDocumento {
public:
    explicit TKvPIXParametrosConsultaPix(const QString& ObjectName = QStringLiteral("parametros"));
    QString txid() const { return fTxid; }
    void Settxid(const QString& v);
    // Filters the provider echoes; unset ones are not written.
    std::optional<bool> txIdPresente, devolucaoPresente;
    void Clear() override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXParametrosConsultaPix"; }

private:
    QString fTxid;
};

class TKvPIXConsultados : public TKvPIXSchema {
public:
    explicit TKvPIXConsultados(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    TKvPIXParametrosConsultaPix parametros;
    TKvPIXArray pix;
    void Clear() override { parametros.Clear(); pix.Clear(); }
    bool IsEmpty() const override { return parametros.IsEmpty() && pix.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXConsultados"; }
};

class TKvPIXParametrosConsultaCob : public TKvPIXParametrosDocumento {
public:
    explicit TKvPIXParametrosConsultaCob(const QString& ObjectName = QStringLiteral("parametros"));
    // nullopt means the filter was not given, which is not the same as false.
    std::optional<bool> locationPresente;
    QString status;
    void Clear() override;
    bool IsEmpty() const override;
    void AssignSchema(const TKvPIXSchema& s) override;
    void DoWriteToJSon(TKvJSONObject& js) const override;
    void DoReadFromJSon(TKvJSONObject& js) override;
    const char* ClassName() const override { return "TKvPIXParametrosConsultaCob"; }
};

// TArray has to offer Clear, IsEmpty, Assign, WriteToJSon and ReadFromJSon. The bodies stay in the
// header because the compiler needs them to instantiate the template for an array type.
template <class TArray>
class TKvPIXCobsConsultadasBase : public TKvPIXSchema {
public:
    explicit TKvPIXCobsConsultadasBase(const QString& ObjectName = {}) : TKvPIXSchema(ObjectName) {}
    TArray cobs;
    TKvPIXParametrosConsultaCob parametros;
    void Clear() override { cobs.Clear(); parametros.Clear(); }
    bool IsEmpty() const override { return cobs.IsEmpty() && parametros.IsEmpty(); }
    void AssignSchema(const TKvPIXSchema& s) override
    {
        // Inside the template the class name means this same instantiation, so a reply built on
        // another TArray does not match and nothing is copied.
        if (auto* o = dynamic_cast<const TKvPIXCobsConsultadasBase*>(&s)) {
            cobs.Assign(o->cobs);
            parametros.AssignSchema(o->parametros);
        }
    }
    void DoWriteToJSon(TKvJSONObject& js) const override
    {
        parametros.WriteToJSon(js);
        cobs.WriteToJSon(js);
    }
    void DoReadFromJSon(TKvJSONObject& js) override
    {
        parametros.ReadFromJSon(js);
        cobs.ReadFromJSon(js);
    }
};

// Binds the template to the array of complete charges; the constructors are inherited and only the
// class name is new.
class TKvPIXCobsConsultadas : public TKvPIXCobsConsultadasBase<TKvPIXCobCompletaArray> {
public:
    using TKvPIXCobsConsultadasBase::TKvPIXCobsConsultadasBase;
    const char* ClassName() const override { return "TKvPIXCobsConsultadas"; }
};
