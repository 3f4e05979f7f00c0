/*
 * Keeps the one-line and two-line item layouts exclusive and builds the payment text from the
 * parts chosen in DescricaoPagamentos.
 */
#include "printing/KvNFeDANFCEClass.h"

#include "fiscal/dfNFe.h"

void TKvNFeDANFCEClass::setImprimeEmUmaLinha(bool v)
{
    FImprimeEmUmaLinha = v;
    // Only switching on touches the other flag, so switching off can leave both false.
    if (v)
        FImprimeEmDuasLinhas = false;
}

void TKvNFeDANFCEClass::setImprimeEmDuasLinhas(bool v)
{
    FImprimeEmDuasLinhas = v;
    if (v)
        FImprimeEmUmaLinha = false;
}

QString TKvNFeDANFCEClass::ManterDescricaoPagamentos(const kv::TpagCollectionItem& aPagto)
{
    // Built outside the try because it is also the fallback: if the lookups below throw, the
    // payment form alone is returned, whatever parts were chosen.
    const QString forma = kv::FormaPagamentoToDescricao(aPagto.tPag, aPagto.xPag) + u' ';
    try {
        const QString bandeira = kv::BandeiraCartaoToDescricao(aPagto.tBand);
        const QString autorizacao = aPagto.cAut.isEmpty() ? QString() : QStringLiteral("- Aut: ") + aPagto.cAut;
        QString r;
        if (DescricaoPagamentos.contains(TDescricaoPagamento::icaTipo))
            r = forma;
        if (DescricaoPagamentos.contains(TDescricaoPagamento::icaBandeira))
            r += bandeira + u' ';
        if (DescricaoPagamentos.contains(TDescricaoPagamento::icaAutorizacao))
            r += autorizacao;
        return r;
    } catch (const std::exception&) {
        return forma;
    }
}
