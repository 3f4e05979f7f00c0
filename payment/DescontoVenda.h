#pragma once
// Sale-level discount and surcharge within the operator's profile limits, and
// the re-pricing of the sale by a customer's or a card brand's price table.
#include "payment/ServicosPagamento.h"
#include "sale/PagamentoSeams.h"
#include "sale/CupomVenda.h"

#include <QString>
#include <functional>
#include <optional>

class TVenda;
class TFormConfirmaPG;
namespace kv::db { class Connection; }

// Reads an amount typed in Brazilian format. "." groups thousands, but a
// lone "." followed by one or two digits and no "," is a decimal point, so
// "10.5" is ten and a half and not 105. Nothing when it is not a number.
std::optional<double> LerValorAjuste(const QString& texto);

// Whether an adjustment of 'valor' fits 'limite' percent of 'subtotal',
// both compared to the cent as the money display rounds.
bool AjusteDentroDoLimite(double valor, double subtotal, double limite);

class TDescontoVenda : public IPagamentoVenda, public IDescontoPagamento, public IGravacaoFechamento {
public:
    TDescontoVenda() = default;

    // The open sale (FSubTotal, FDesconto, cdsItem); the store for the tables.
    TVenda* Venda = nullptr;
    std::function<TVenda*()> VendaAtual; // when set, looked up at each call
    kv::db::Connection* Loja = nullptr;
    int Empresa = 0;
    // The operator's own percentage of the profile field ("DESCONTOCF" or
    // "ACRESCIMOCF"); when that is 0 the release login of another user.
    std::function<double(const QString& campo)> LimiteOperador;
    // Login of another user: that user's percentage, nothing when cancelled.
    std::function<std::optional<double>(const QString& campo)> LiberacaoOutroUsuario;
    std::function<void(const QString& msg)> Aviso;
    std::function<void()> AtualizaSaldo;
    // The tender buttons' questions: type ("%" or "$") and the typed text.
    std::function<std::optional<QString>()> PerguntarTipo;
    std::function<std::optional<QString>(const QString& caption, const QString& prompt)> PerguntarValor;

    // IPagamentoVenda
    double RetornaDescontoAcrescimo(int idCliente) override;
    void GeraAcrescimo(const QString& valor, const QString& tipo, int liberacao) override;
    void GeraDesconto(const QString& valor, const QString& tipo, int liberacao) override;
    // The card brand's table by its description; totals not recomputed.
    double RetornaDescontoAcrescimoCart(const QString& nomeTabela) override;

    // IDescontoPagamento
    void Desconto(const TContextoPagamento& ctx) override;
    void Acrescimo(const TContextoPagamento& ctx) override;

    // Puts back the fuel prices a price table rewrote in this sale (the sale
    // was abandoned); forgets them after a closing.
    void RestaurarPrecosCombustivel();
    // Only those of that coupon: a sale closed by a road that does not tell
    // this service must not get its fuelings' prices changed afterwards.
    void RestaurarPrecosCombustivel(int cupom);
    void EsquecerPrecosCombustivel()
    {
        precosOriginais_.clear();
        fechando_.clear();
    }

    // IGravacaoFechamento: a closed sale keeps its table prices; an
    // abandoned one gets the fuelings' own prices back.
    void GravarFechamento(TVenda& venda, kv::db::Connection& loja) override;
    void FechamentoDesfeito(TVenda& venda) override;
    void VendaAbandonada(TVenda& venda) override;

private:
    void Gerar(const QString& valor, const QString& tipo, bool autorizado, bool desconto);
    void PerguntarEGerar(const TContextoPagamento& ctx, bool desconto);
    double Reprecificar(int tabela);
    void RestaurarPrecos(std::optional<int> cupom);

    struct PrecoOriginal {
        QString id;
        QVariant preco, precoHist;
        int cupom = 0; // the sale whose table rewrote it
    };
    std::vector<PrecoOriginal> precosOriginais_;
    // Held while the closing's transaction runs: an undone closing leaves
    // the sale open, and abandoning it later must still restore them.
    std::vector<PrecoOriginal> fechando_;
};

// Wires the station's discount service to the sale form, the data module and
// the tender screen, and registers it with the tender, the item entry and
// the closing.
void RegistrarDescontoVenda(const TServicosPagamento& s, TFormConfirmaPG* tela);
TDescontoVenda& DescontoVendaEstacao();
