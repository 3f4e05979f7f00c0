#pragma once
// The side of a DANFE printer that the NF-e component sees. The printing
// library derives its receipt printers from this class, so the fiscal
// library never depends on printing. The two-way link with TKvNFe is kept
// here: after any change exactly the linked printer points back.
#include "fiscal/dfConversao.h"

#include <QString>

class QIODevice;

namespace kv {

class TKvNFe;
class TNFe;

class TKvDFeDANFeReportBase {
public:
    TKvDFeDANFeReportBase() = default;
    // Unlinks itself from the NF-e component.
    virtual ~TKvDFeDANFeReportBase();
    TKvDFeDANFeReportBase(const TKvDFeDANFeReportBase&) = delete;
    TKvDFeDANFeReportBase& operator=(const TKvDFeDANFeReportBase&) = delete;

    TKvNFe* KvNFe() const { return FKvNFe; }
    void setKvNFe(TKvNFe* nfe);

    TdfTipoImpressao TipoDANFE() const { return FTipoDANFE; }
    virtual void setTipoDANFE(TdfTipoImpressao tipo) { FTipoDANFE = tipo; }
    // True only while ImprimirDANFECancelado runs.
    bool Cancelada() const { return FCancelada; }

    // Class name shown in the "not implemented" messages.
    virtual QString NomeClasse() const = 0;

    // A null document means the documents of the linked NF-e component.
    // Each operation a printer does not override refuses with an exception.
    virtual void ImprimirDANFE(TNFe* NFe = nullptr);
    virtual void ImprimirDANFECancelado(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEResumido(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEPDF(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEPDF(QIODevice& AStream, TNFe* NFe = nullptr);
    virtual void ImprimirDANFEResumidoPDF(TNFe* NFe = nullptr);
    virtual void ImprimirDANFEResumidoPDF(QIODevice& AStream, TNFe* NFe = nullptr);
    virtual void ImprimirEVENTO(TNFe* NFe = nullptr);
    virtual void ImprimirEVENTOPDF(TNFe* NFe = nullptr);
    virtual void ImprimirEVENTOPDF(QIODevice& AStream, TNFe* NFe = nullptr);
    virtual void ImprimirINUTILIZACAO(TNFe* NFe = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(TNFe* NFe = nullptr);
    virtual void ImprimirINUTILIZACAOPDF(QIODevice& AStream, TNFe* NFe = nullptr);

protected:
    [[noreturn]] void naoImplementado(const char* operacao) const;

private:
    TKvNFe* FKvNFe = nullptr;
    TdfTipoImpressao FTipoDANFE = TdfTipoImpressao::tiRetrato;
    bool FCancelada = false;
};

} // namespace kv
