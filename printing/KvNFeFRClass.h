#pragma once
// Data of the template DANFE: the datasets the report templates read, filled
// from the NF-e model, the stored event or the voiding answer, and the
// preparation of the DANFE, event and voiding reports.
#include "fiscal/dfExcecoes.h"

#include <QString>

#include <memory>
#include <vector>

class TKvDFeDANFeReport;
class TKvNFeDANFCEClass;
class TKvRelatorioPreparado;
struct TKvFonteDados;

namespace kv {
class DataSet;
class TNFe;
class TEventoNFe;
struct TRetInutNFe;
}

// Refusals of the template DANFE.
class EKvNFeDANFEFR : public kv::EKvFiscalErro {
public:
    using kv::EKvFiscalErro::EKvFiscalErro;
};

enum class TfrxPrintMode { pmDefault, pmSplit, pmJoin, pmScale };
enum class TfrxZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };

// Letters and digits in capitals without accents; anything else a blank.
QString NormalizarTexto(const QString& texto);

class TKvNFeFRClass {
public:
    // The owner must be given (EKvNFeException otherwise).
    explicit TKvNFeFRClass(TKvDFeDANFeReport* AOwner);
    ~TKvNFeFRClass();
    TKvNFeFRClass(const TKvNFeFRClass&) = delete;
    TKvNFeFRClass& operator=(const TKvNFeFRClass&) = delete;

    TKvDFeDANFeReport* DANFEClassOwner() const { return FOwner; }

    kv::TNFe* NFe = nullptr;
    kv::TEventoNFe* Evento = nullptr;
    const kv::TRetInutNFe* Inutilizacao = nullptr;

    QString FastFile;
    QString FastFileEvento;
    QString FastFileInutilizacao;
    TfrxPrintMode PrintMode = TfrxPrintMode::pmDefault;
    int PrintOnSheet = 0;
    bool ExibeCaptionButton = false;
    TfrxZoomMode ZoomModePadrao = TfrxZoomMode::zmDefault;
    bool IncorporarBackgroundPdf = true;
    bool IncorporarFontesPdf = true;
    bool OtimizaImpressaoPdf = true;
    bool ThreadSafe = false;
    // Printed where Sistema is empty.
    QString CreditoPadrao = QStringLiteral("Korvi PDV - Documentos fiscais eletrônicos");
    // National NF-e portal named under the access key.
    QString PortalNacional = QStringLiteral("www.nfe.fazenda.gov.br/portal");

    // The 18 datasets, in the order the templates see them.
    kv::DataSet& Conjunto(const QString& nome) const;
    const std::vector<std::unique_ptr<kv::DataSet>>& Conjuntos() const { return FConjuntos; }

    // Each returns whether something was prepared; the prepared report stays
    // until the next preparation (nullptr before the first or after a failure).
    bool PrepareReport(kv::TNFe* ANFe = nullptr);
    bool PrepareReportEvento(kv::TNFe* ANFe = nullptr);
    bool PrepareReportInutilizacao();
    TKvRelatorioPreparado* frxReport() const { return FRelatorio.get(); }
    QString PossuiNFe() const { return FPossuiNFe; }

    // Loads every dataset of one document (also used by tests).
    void CarregarDadosNFe(kv::TNFe& ANFe);
    void CarregarEventos();
    void CarregarInutilizacao();
    void CarregarParametros();

private:
    void criarConjuntos();
    QString lerModelo(const QString& arquivo, const QString& oQue, const QString& artigo) const;
    TKvFonteDados fonte() const;
    TKvNFeDANFCEClass* nfce() const;

    void carregarIdentificacao();
    void carregarEmitente();
    void carregarDestinatario();
    void carregarDadosProdutos();
    void carregarCalculoImposto();
    void carregarTransportador();
    void carregarVeiculo();
    void carregarVolumes();
    void carregarISSQN();
    void carregarLocal(kv::DataSet& ds, bool retirada);
    void carregarPagamento();
    void carregarInformacoesAdicionais();

    TKvDFeDANFeReport* FOwner;
    std::vector<std::unique_ptr<kv::DataSet>> FConjuntos;
    std::unique_ptr<TKvRelatorioPreparado> FRelatorio;
    QString FPossuiNFe;
};
