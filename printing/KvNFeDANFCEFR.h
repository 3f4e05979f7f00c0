/*
 * Presents the report data module as a printer class: settings pass straight through to the
 * module, and the print and PDF overrides drive its preparation and output. The module is created
 * in the constructor and owned by this object, so the accessors use it without a null check.
 */
#pragma once
// NFC-e DANFE, cancellation events and number voidings printed through page
// report templates (printing/KvRelatorioModelo.h) on any printer, a preview
// window or a PDF file. The data and the preparation live in TKvNFeFRClass.
#include "printing/KvNFeDANFCEClass.h"
#include "printing/KvNFeFRClass.h"

#include <QSet>

class TKvRelatorioPreparado;

enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = QSet<TBorderIcon>;

// Cannot be copied, because the data module is held by a unique_ptr. Settings changed through the
// accessors and through FR() are the same values, not two sets.
class TKvNFeDANFCEFR : public TKvNFeDANFCEClass {
public:
    TKvNFeDANFCEFR();
    ~TKvNFeDANFCEFR() override;

    QString NomeClasse() const override { return QStringLiteral("TKvNFeDANFCEFR"); }

    // The reference is valid only while this object lives.
    TKvNFeFRClass& FR() const { return *FdmDanfe; }

    // Settings kept in the data module.
    QString FastFile() const { return FdmDanfe->FastFile; }
    void setFastFile(const QString& v) { FdmDanfe->FastFile = v; }
    QString FastFileEvento() const { return FdmDanfe->FastFileEvento; }
    void setFastFileEvento(const QString& v) { FdmDanfe->FastFileEvento = v; }
    QString FastFileInutilizacao() const { return FdmDanfe->FastFileInutilizacao; }
    void setFastFileInutilizacao(const QString& v) { FdmDanfe->FastFileInutilizacao = v; }
    TfrxPrintMode PrintMode() const { return FdmDanfe->PrintMode; }
    void setPrintMode(TfrxPrintMode v) { FdmDanfe->PrintMode = v; }
    int PrintOnSheet() const { return FdmDanfe->PrintOnSheet; }
    void setPrintOnSheet(int v) { FdmDanfe->PrintOnSheet = v; }
    bool ExibeCaptionButton() const { return FdmDanfe->ExibeCaptionButton; }
    void setExibeCaptionButton(bool v) { FdmDanfe->ExibeCaptionButton = v; }
    TfrxZoomMode ZoomModePadrao() const { return FdmDanfe->ZoomModePadrao; }
    void setZoomModePadrao(TfrxZoomMode v) { FdmDanfe->ZoomModePadrao = v; }
    bool IncorporarBackgroundPdf() const { return FdmDanfe->IncorporarBackgroundPdf; }
    void setIncorporarBackgroundPdf(bool v) { FdmDanfe->IncorporarBackgroundPdf = v; }
    bool IncorporarFontesPdf() const { return FdmDanfe->IncorporarFontesPdf; }
    void setIncorporarFontesPdf(bool v) { FdmDanfe->IncorporarFontesPdf = v; }
    bool OtimizaImpressaoPdf() const { return FdmDanfe->OtimizaImpressaoPdf; }
    void setOtimizaImpressaoPdf(bool v) { FdmDanfe->OtimizaImpressaoPdf = v; }
    bool ThreadSafe() const { return FdmDanfe->ThreadSafe; }
    void setThreadSafe(bool v) { FdmDanfe->ThreadSafe = v; }
    // Stored in this object, unlike the forwarded settings before it.
    TBorderIcons BorderIcon{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};

    // The prepared report, or nullptr when the template path is empty or the
    // preparation fails.
    TKvRelatorioPreparado* PreparedReport();
    // The three variants hand back the module's frxReport(), so finish with one result before
    // preparing another.
    TKvRelatorioPreparado* PreparedReportEvento();
    TKvRelatorioPreparado* PreparedReportInutilizacao();

    void ImprimirDANFE(kv::TNFe* NFe = nullptr) override;
    void ImprimirDANFEResumido(kv::TNFe* NFe = nullptr) override;
    // Overriding one overload hides the base overloads of the same name; the using declarations
    // after this group make them callable again on this class.
    void ImprimirDANFEPDF(kv::TNFe* NFe = nullptr) override;
    void ImprimirEVENTO(kv::TNFe* NFe = nullptr) override;
    void ImprimirEVENTOPDF(kv::TNFe* NFe = nullptr) override;
    void ImprimirINUTILIZACAO(kv::TNFe* NFe = nullptr) override;
    void ImprimirINUTILIZACAOPDF(kv::TNFe* NFe = nullptr) override;
    using TKvNFeDANFCEClass::ImprimirDANFEPDF;
    using TKvNFeDANFCEClass::ImprimirEVENTOPDF;
    using TKvNFeDANFCEClass::ImprimirINUTILIZACAOPDF;

private:
    // Expects a prepared report and does nothing when there is none. MostraPreview chooses between
    // window and printer.
    void saida();
    // nomePadrao is used only when NomeDocumento() is blank. Creates the target folder if needed
    // and raises EKvNFeDANFEFR when that fails.
    void exportar(const QString& titulo, const QString& nomePadrao);

    // Receives this object in its constructor, so the two have to live and die together.
    std::unique_ptr<TKvNFeFRClass> FdmDanfe;
};
