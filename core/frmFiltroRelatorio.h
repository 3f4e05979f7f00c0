#pragma once
// Base of the page reports: a filter panel that each report fills, a
// read-only grid over the report's query and the output buttons; the report
// itself is a page template headed by the company letterhead.
#include "core/uFormPadrao.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableView;
class QWidget;
class TKvRelatorioPreparado;
struct TKvFonteDados;

namespace kv {
class DataSet;
class DataSetModel;
}

class TfrmFiltroRelatorio : public TFormPadrao {
    Q_OBJECT
public:
    // empresa: the company row of the letterhead (may be null: blank
    // letterhead); logoEmpresa: its picture file, when there is one.
    explicit TfrmFiltroRelatorio(const kv::DataSet* empresa, const QString& logoEmpresa = {}, QWidget* parent = nullptr);
    ~TfrmFiltroRelatorio() override;

    // "V" preview, "P" printer, "PDF" file: the output of the last button.
    QString xpTipo;
    bool bVerifMes = false;
    // Print dialog before printing; the preview and print buttons switch it on.
    bool MostrarDialogoImpressao = false;
    // Report title, set by the derived report.
    QString QrTitulo;
    // The letterhead and title head every page, not only the first.
    bool TimbrePorPagina = false;
    // Company logo of the letterhead (empty when the file is missing).
    QImage pplogo2;

    QWidget* pFiltro = nullptr;
    QSplitter* Splitter2 = nullptr;
    QWidget* pDados = nullptr;
    QTableView* gDados = nullptr;
    QStatusBar* sbStatusGrid = nullptr;
    QLabel* sbPainel0 = nullptr;
    QLabel* sbPainel1 = nullptr;
    QFrame* SeSkinPanel1 = nullptr;
    QPushButton* btnImprimir = nullptr;
    QPushButton* btnVisualizar = nullptr;
    QPushButton* btnExportar = nullptr;
    QPushButton* btnFechar = nullptr;

    // The report's data; derived reports open it with their own statement.
    kv::DataSet& sqlRelatorio() const { return *FsqlRelatorio; }
    kv::DataSetModel* DataSource1 = nullptr;

    // Produces the report on the device xpTipo names; raises
    // std::runtime_error "Não existe informação para este relatório" when
    // there is no row.
    virtual void Imprimir();
    virtual void Habilitabotoes(bool Value);

    // Letterhead texts from the company row.
    QString ppLabelEmpresaGetText() const;
    QString ppLabel42GetText() const;
    QString ppLabel43GetText() const;
    QString ppLabel44GetText() const;
    QString ppLabel45GetText() const;

    // The last PDF written ("RelPDF.pdf" in the program folder).
    static QString ArquivoPDF();
    // Opens a written PDF with the desktop's viewer; tests replace it.
    static std::function<void(const QString&)> AbrirArquivo;

public slots:
    void btnVisualizarClick();
    void btnImprimirClick();
    void btnExportarClick();
    void btnFecharClick();

protected:
    void FormShow() override;
    // The page template; derived reports give their own (the letterhead
    // fields stay available to them under "Empresa").
    virtual QString ModeloRelatorio() const;
    // The datasets, pictures and switches the template reads.
    virtual void PrepararFonte(TKvFonteDados& fonte);
    // Sends the prepared report to the device of xpTipo.
    void Produzir(TKvRelatorioPreparado& rel);

private:
    void executar(const QString& tipo);
    std::unique_ptr<kv::DataSet> FsqlRelatorio;
    std::unique_ptr<kv::DataSet> FEmpresa;
    const kv::DataSet* contribuinte_ = nullptr;
    QString campoEmpresa(const char* nome) const;
};
