#pragma once
// DANFE NFC-e, cancellation and voiding receipts and free-text reports on a
// thermal receipt printer. It only fills the receipt printer's buffer with
// tagged lines and has the printer decode and send them.
#include "printing/KvNFeDANFCEClass.h"

#include <QStringList>

class TKvPosPrinter;

namespace kv {
class TEventoNFe;
}

class TKvNFeDANFeESCPOS : public TKvNFeDANFCEClass {
public:
    // The printer is not owned; whoever destroys it clears this link first.
    TKvPosPrinter* PosPrinter() const { return FPosPrinter; }
    void setPosPrinter(TKvPosPrinter* printer) { FPosPrinter = printer; }
    bool SuportaCondensado = true;

    QString NomeClasse() const override { return QStringLiteral("TKvNFeDANFeESCPOS"); }

    void ImprimirDANFE(kv::TNFe* NFe = nullptr) override;
    void ImprimirDANFECancelado(kv::TNFe* NFe = nullptr) override;
    void ImprimirDANFEResumido(kv::TNFe* NFe = nullptr) override;
    void ImprimirEVENTO(kv::TNFe* NFe = nullptr) override;
    void ImprimirINUTILIZACAO(kv::TNFe* NFe = nullptr) override;

    // Reset, optional stored logo, the caller's tagged lines and a cut (or
    // a paper feed), the whole sent AVias times.
    void ImprimirRelatorio(const QStringList& ATexto, int AVias = 1, bool ACortaPapel = true, bool ALogo = true);

protected:
    // Hands the filled buffer to the printer; tests look at the tagged text here.
    virtual void EnviarBuffer(bool PulaLinha, int Copias);

private:
    TKvPosPrinter& exigirPosPrinter() const;
    void ativarImpressora();
    kv::TNFe& documentoDANFE(kv::TNFe* NFe);
    void imprimirDANFECompleto(kv::TNFe* NFe);

    QString C() const;
    int W() const;
    bool lateralPossivel() const;
    QString E(const QString& texto) const;
    QString spread(const QString& texto) const;
    void add(const QString& linha);

    void montarCabecalho();
    void montarTitulo();
    void montarItens();
    void montarTotais();
    void montarPagamentos();
    void montarConsulta();
    QString textoQRCode();
    QString blocoQRCode(const QString& Q) const;
    void montarRodapeQRCode(const QString& Q);
    void montarObservacoes();
    void montarTributos();
    void montarRodape();

    QString blocoConsumidor(int w) const;
    QString blocoIdentificacao(int w, bool lateral) const;
    QString blocoMensagemFiscal() const;
    QString blocoAvisos(bool comPreenchimento, QChar preenchimento) const;

    TKvPosPrinter* FPosPrinter = nullptr;
    kv::TNFe* FpNFe = nullptr;
    kv::TEventoNFe* FpEvento = nullptr;
};
