/*
 * Keeps the tax rates in memory and turns an emission answer into a document ready to print. The
 * table is opened and filled row by row first; then CarregarRetornoNFCe loads the XML, has
 * MontarTributosAproximados total the taxes against the table, appends the text and sets the
 * emission type.
 */
#include "sale/RetornoNFCe.h"

#include "fiscal/KvNFe.h"
#include "fiscal/dfNFe.h"
#include "fiscal/dfNotasFiscais.h"
#include "platform/BrNumbers.h"

#include <cmath>
#include <stdexcept>

void TTabelaIBPTVenda::Abrir()
{
    // Dropping the old rows first keeps a reopened table from mixing two rate files.
    Fechar();
    Erro.clear();
    aberta_ = true;
}

void TTabelaIBPTVenda::Fechar()
{
    aberta_ = false;
    linhas_.clear();
    indice_.clear();
}

void TTabelaIBPTVenda::Adicionar(const TAliquotaIBPT& a)
{
    const QString chave = a.NCM.trimmed().toUpper();
    // The first row of a code wins: a repeated NCM is stored and counted, but Procurar does not
    // reach it.
    if (!indice_.contains(chave))
        indice_.insert(chave, int(linhas_.size()));
    linhas_.push_back(a);
}

const TAliquotaIBPT* TTabelaIBPTVenda::Procurar(const QString& ncm) const
{
    const auto it = indice_.constFind(ncm.trimmed().toUpper());
    // Points into the vector, so it holds only until the next Adicionar or Fechar.
    return it == indice_.cend() ? nullptr : &linhas_[size_t(*it)];
}

TTributosAproximados MontarTributosAproximados(const kv::TNFe& nfe, const TTabelaIBPTVenda& tabela)
{
    if (!tabela.Aberta())
        throw std::runtime_error(
            (QStringLiteral("Tabela IBPT não carregada: os tributos aproximados não podem ser calculados") +
             (tabela.Erro.isEmpty() ? QString() : QStringLiteral(" (") + tabela.Erro + QLatin1Char(')')))
                .toStdString());
    TTributosAproximados t;
    for (int i = 0; i < nfe.Det.Count(); ++i) {
        const kv::TProd& p = nfe.Det[i].Prod;
        const TAliquotaIBPT* a = tabela.Procurar(p.NCM);
        // An item whose code has no rate adds nothing to the totals.
        if (!a)
            continue;
        // Goods of 100.00 less 10.00 discount plus 5.00 other charges give a base of 95.00; at 10
        // % that is 9.50.
        const double base = p.vProd - p.vDesc + p.vOutro;
        t.Federal += base * a->AliqFederal / 100;
        t.Estadual += base * a->AliqEstadual / 100;
        t.Municipal += base * a->AliqMunicipal / 100;
    }
    // Rounds to four decimals (1.23456 gives 1.2346); the printed total adds the three rounded
    // values.
    const auto moeda = [](double v) { return std::round(v * 10000) / 10000; };
    t.Federal = moeda(t.Federal);
    t.Estadual = moeda(t.Estadual);
    t.Municipal = moeda(t.Municipal);
    const auto F = [](double v) { return kv::formatMoney(v); };
    const QChar CR(u'\r');
    t.Texto = QStringLiteral("Trib aprox R$ ") + F(t.Federal) + QStringLiteral(" Federal, R$ ") + F(t.Estadual) +
              QStringLiteral(" Estadual e R$ ") + F(t.Municipal) + QStringLiteral(" Municipal") + CR + CR +
              QStringLiteral("Fonte IBPT ") + tabela.ChaveArquivo + CR + tabela.Fonte + CR + CR +
              QStringLiteral("Tributos Totais Incidentes (Lei Federal 12.741/12): R$ ") +
              F(t.Federal + t.Estadual + t.Municipal);
    return t;
}

TTributosAproximados CarregarRetornoNFCe(kv::TKvNFe& nfe, const QString& xml, const QString& protocolo,
                                        const TTabelaIBPTVenda& tabela)
{
    kv::TNotasFiscais& notas = nfe.NotasFiscais();
    notas.Clear();
    notas.LoadFromString(xml, false);
    if (notas.Count() == 0)
        throw std::runtime_error("O XML devolvido pelo emissor não contém uma NFC-e");
    // One coupon, one document: printing more would hand the customer
    // receipts that are not his.
    if (notas.Count() > 1)
        throw std::runtime_error("O XML devolvido pelo emissor contém mais de uma NFC-e");
    kv::TNFe& doc = notas[0].NFe();
    TTributosAproximados t = MontarTributosAproximados(doc, tabela);
    doc.InfAdic.infCpl += QStringLiteral("\r\n") + t.Texto;
    // A protocol of blanks counts as none.
    const auto tipo = protocolo.trimmed().isEmpty() ? kv::TdfTipoEmissao::teOffLine : kv::TdfTipoEmissao::teNormal;
    doc.Ide.tpEmis = tipo;
    nfe.Configuracoes().Geral().setFormaEmissao(tipo);
    return t;
}
