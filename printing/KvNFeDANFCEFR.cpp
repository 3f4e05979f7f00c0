/*
 * Prints, previews or exports receipts, events and number voidings through the report held by the
 * FdmDanfe data module. A printing call first has the module prepare the report and stops quietly
 * if that returns false. Then saida() sends it to the preview or the printer, or exportar() writes
 * the PDF. Both read frxReport(), so the preparation has to come first.
 */
#include "printing/KvNFeDANFCEFR.h"

#include "printing/KvRelatorioModelo.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfEventoNFe.h"
#include "fiscal/dfNFe.h"

#include <QDir>

TKvNFeDANFCEFR::TKvNFeDANFCEFR() : FdmDanfe(std::make_unique<TKvNFeFRClass>(this)) {}

TKvNFeDANFCEFR::~TKvNFeDANFCEFR() = default;

TKvRelatorioPreparado* TKvNFeDANFCEFR::PreparedReport()
{
    // Callers have one failure value to test: an empty template path, a false result and a
    // standard exception all end as nullptr.
    if (FastFile().trimmed().isEmpty())
        return nullptr;
    try {
        return FdmDanfe->PrepareReport() ? FdmDanfe->frxReport() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

TKvRelatorioPreparado* TKvNFeDANFCEFR::PreparedReportEvento()
{
    if (FastFileEvento().trimmed().isEmpty())
        return nullptr;
    try {
        return FdmDanfe->PrepareReportEvento() ? FdmDanfe->frxReport() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

TKvRelatorioPreparado* TKvNFeDANFCEFR::PreparedReportInutilizacao()
{
    if (FastFileInutilizacao().trimmed().isEmpty())
        return nullptr;
    try {
        return FdmDanfe->PrepareReportInutilizacao() ? FdmDanfe->frxReport() : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

void TKvNFeDANFCEFR::saida()
{
    TKvRelatorioPreparado* rel = FdmDanfe->frxReport();
    if (!rel)
        return;
    // Printer name, copies and the setup switch are passed on only when printing directly; the
    // preview opens without them.
    if (MostraPreview)
        rel->Preview();
    else
        rel->Imprimir(Impressora, NumCopias(), MostraSetup);
}

void TKvNFeDANFCEFR::ImprimirDANFE(kv::TNFe* NFe)
{
    if (FdmDanfe->PrepareReport(NFe))
        saida();
}

void TKvNFeDANFCEFR::ImprimirDANFEResumido(kv::TNFe* NFe) { ImprimirDANFE(NFe); }

void TKvNFeDANFCEFR::ImprimirEVENTO(kv::TNFe*)
{
    // The event report shows the first loaded document, whatever was asked.
    if (FdmDanfe->PrepareReportEvento(nullptr))
        saida();
}

void TKvNFeDANFCEFR::ImprimirINUTILIZACAO(kv::TNFe*)
{
    if (FdmDanfe->PrepareReportInutilizacao())
        saida();
}

void TKvNFeDANFCEFR::exportar(const QString& titulo, const QString& nomePadrao)
{
    TKvRelatorioPreparado* rel = FdmDanfe->frxReport();
    // Cleared before the early return and the throw, and set again only after ExportarPDF returns,
    // so a non-empty path means the export came to its end.
    FArquivoPDF.clear();
    if (!rel)
        return;
    QString pasta = PathPDF();
    // Either slash counts as an ending, so a folder that already has one is not given a second
    // before the file name is appended.
    if (!pasta.endsWith(u'/') && !pasta.endsWith(u'\\'))
        pasta += u'/';
    if (!QDir().mkpath(pasta))
        throw EKvNFeDANFEFR(QStringLiteral("Não foi possível criar a pasta \"%1\".").arg(pasta));
    QString nome = NomeDocumento().trimmed();
    if (nome.isEmpty())
        nome = nomePadrao;
    const QString arquivo = pasta + nome;
    TKvRelatorioPreparado::PropriedadesPDF props;
    props.Autor = Sistema;
    props.Criador = Sistema;
    props.Titulo = titulo;
    rel->ExportarPDF(arquivo, props);
    FArquivoPDF = arquivo;
}

void TKvNFeDANFCEFR::ImprimirDANFEPDF(kv::TNFe* NFe)
{
    FArquivoPDF.clear();
    if (!FdmDanfe->PrepareReport(NFe))
        return;
    // Read from the module after the preparation, because NFe may be nullptr while the module
    // holds a document.
    const kv::TNFe* doc = FdmDanfe->NFe;
    exportar(QStringLiteral("Nota Fiscal Eletrônica"),
             (doc ? SomenteDigitos(doc->infNFe.ID) : QString()) + QStringLiteral("-nfe.pdf"));
}

void TKvNFeDANFCEFR::ImprimirEVENTOPDF(kv::TNFe* NFe)
{
    FArquivoPDF.clear();
    if (!FdmDanfe->PrepareReportEvento(NFe))
        return;
    const kv::TEventoNFe* ev = FdmDanfe->Evento;
    // The count is tested before indexing; with no event the id is simply empty.
    const QString id = ev && ev->Evento.Count() > 0 ? ev->Evento[0].InfEvento.id : QString();
    exportar(QStringLiteral("Eventos Nota Fiscal Eletrônica"), SomenteDigitos(id) + QStringLiteral("-procEventoNFe.pdf"));
}

void TKvNFeDANFCEFR::ImprimirINUTILIZACAOPDF(kv::TNFe*)
{
    FArquivoPDF.clear();
    if (!FdmDanfe->PrepareReportInutilizacao())
        return;
    const kv::TRetInutNFe* r = FdmDanfe->Inutilizacao;
    exportar(QStringLiteral("Inutilização de Numeração"),
             SomenteDigitos(r ? r->Id : QString()) + QStringLiteral("-procInutNFe.pdf"));
}
