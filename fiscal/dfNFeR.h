#pragma once
// Reader of one NF-e/NFC-e XML (layouts 2.00, 3.10 and 4.00) into a TNFe.
// Put the XML text into Leitor.Arquivo, then call LerXml.
#include "fiscal/dfLeitor.h"
#include "fiscal/dfNFe.h"

namespace kv {

class TNFeR {
public:
    explicit TNFeR(TNFe& nfe) : NFe(nfe) {}

    TLeitor Leitor;
    TNFe& NFe;  // not owned

    // Returns true; throws EKvNFeException when the Id or the version is
    // missing and EConvertError for a malformed date or item number. What was
    // read before the failure stays in the model.
    bool LerXml();

private:
    void lerIde(double versao);
    void lerEmitDest(double versao);
    void lerLocal(TLocal& local);
    void lerEndereco(TEndereco& endereco);
    void lerItens(double versao);
    void lerItem(TDetCollectionItem& item, double versao);
    void lerCombustivel(TComb& comb);
    void lerImposto(TDetCollectionItem& item);
    void lerTotais(double versao);
    void lerTransporte();
    void lerCobranca();
    void lerPagamentos(double versao);
    void lerPagamento(TpagCollectionItem& pagamento);
    void lerInfAdic();
    void lerDiversos();

    QChar FAspas = QLatin1Char('"');
    // The items' text in Leitor.Arquivo: from the first "<det nItem=" to the
    // first "<total" (line breaks removed); -1 when absent.
    qsizetype FInicioItens = -1;
    qsizetype FFimItens = -1;
};

} // namespace kv
