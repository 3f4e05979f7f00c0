/*
 * Keeps a printer and its NF-e component pointing at each other, and supplies refusing defaults
 * for the print operations. A derived printer overrides what it supports; the rest throw with its
 * class name.
 */
#include "fiscal/KvDFeDANFeReportBase.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfExcecoes.h"

namespace kv {

TKvDFeDANFeReportBase::~TKvDFeDANFeReportBase()
{
    setKvNFe(nullptr);
}

// The field is set before the other side is called, so when setDANFE calls back the equality test
// ends the recursion. Relinking first frees the old component, if it still points here, and then
// claims the new one.
void TKvDFeDANFeReportBase::setKvNFe(TKvNFe* nfe)
{
    if (nfe == FKvNFe)
        return;
    TKvNFe* antigo = FKvNFe;
    FKvNFe = nfe;
    if (antigo && antigo->DANFE() == this)
        antigo->setDANFE(nullptr);
    if (nfe && nfe->DANFE() != this)
        nfe->setDANFE(this);
}

void TKvDFeDANFeReportBase::naoImplementado(const char* operacao) const
{
    throw EKvNFeException(QString::fromLatin1(operacao) + QString::fromUtf8(" não implementado em: ") + NomeClasse());
}

void TKvDFeDANFeReportBase::ImprimirDANFE(TNFe*)
{
    naoImplementado("ImprimirDANFE");
}

// Prints through the overridden ImprimirDANFE, which can read Cancelada(). The flag is cleared on
// an exception too, or the next normal print would come out as cancelled.
void TKvDFeDANFeReportBase::ImprimirDANFECancelado(TNFe* NFe)
{
    FCancelada = true;
    try {
        ImprimirDANFE(NFe);
    } catch (...) {
        FCancelada = false;
        throw;
    }
    FCancelada = false;
}

void TKvDFeDANFeReportBase::ImprimirDANFEResumido(TNFe*)
{
    naoImplementado("ImprimirDANFEResumido");
}

void TKvDFeDANFeReportBase::ImprimirDANFEPDF(TNFe*)
{
    naoImplementado("ImprimirDANFEPDF");
}

void TKvDFeDANFeReportBase::ImprimirDANFEPDF(QIODevice&, TNFe*)
{
    naoImplementado("ImprimirDANFEPDF");
}

void TKvDFeDANFeReportBase::ImprimirDANFEResumidoPDF(TNFe*)
{
    naoImplementado("ImprimirDANFEResumidoPDF");
}

void TKvDFeDANFeReportBase::ImprimirDANFEResumidoPDF(QIODevice&, TNFe*)
{
    naoImplementado("ImprimirDANFEResumidoPDF");
}

void TKvDFeDANFeReportBase::ImprimirEVENTO(TNFe*)
{
    naoImplementado("ImprimirEVENTO");
}

void TKvDFeDANFeReportBase::ImprimirEVENTOPDF(TNFe*)
{
    naoImplementado("ImprimirEVENTOPDF");
}

void TKvDFeDANFeReportBase::ImprimirEVENTOPDF(QIODevice&, TNFe*)
{
    naoImplementado("ImprimirEVENTOPDF");
}

void TKvDFeDANFeReportBase::ImprimirINUTILIZACAO(TNFe*)
{
    naoImplementado("ImprimirINUTILIZACAO");
}

void TKvDFeDANFeReportBase::ImprimirINUTILIZACAOPDF(TNFe*)
{
    naoImplementado("ImprimirINUTILIZACAOPDF");
}

void TKvDFeDANFeReportBase::ImprimirINUTILIZACAOPDF(QIODevice&, TNFe*)
{
    naoImplementado("ImprimirINUTILIZACAOPDF");
}

} // namespace kv
