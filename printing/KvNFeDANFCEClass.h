#pragma once
// Base of the NFC-e DANFE printers: paper and item presentation switches,
// the change amount and the text of one payment line.
#include "printing/KvDFeReport.h"
#include "printing/KvPosTypes.h"

enum class TDescricaoPagamento { icaTipo, icaBandeira, icaAutorizacao };
using TDescricaoPagamentos = KvSet<TDescricaoPagamento>;

class TKvNFeDANFCEClass : public TKvDFeDANFeReport {
public:
    int LarguraBobina = 302;
    bool ImprimeDescAcrescItem = true;
    bool ImprimeItens = true;
    bool ImprimeQRCodeLateral = false;
    bool ImprimeLogoLateral = false;
    int EspacoFinal = 38;
    TDescricaoPagamentos DescricaoPagamentos{TDescricaoPagamento::icaTipo, TDescricaoPagamento::icaBandeira};
    bool FormularioContinuo = false;
    double vTroco = 0;
    bool ViaConsumidor = false;

    // Never both true: switching one on switches the other off.
    bool ImprimeEmUmaLinha() const { return FImprimeEmUmaLinha; }
    void setImprimeEmUmaLinha(bool v);
    bool ImprimeEmDuasLinhas() const { return FImprimeEmDuasLinhas; }
    void setImprimeEmDuasLinhas(bool v);

    virtual QString ManterDescricaoPagamentos(const kv::TpagCollectionItem& aPagto);

private:
    bool FImprimeEmUmaLinha = false;
    bool FImprimeEmDuasLinhas = false;
};
