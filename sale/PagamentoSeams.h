#pragma once
// What the tender screen asks of the card, wallet, discount, account-charge,
// cheque and credit-note screens. Those screens register an implementation at
// start-up; until one is registered the tender screen's button tells the
// operator that the function is not available in this build.
//
// The tender screen checks the amount and the customer threshold before it
// calls, disables itself while the call runs, and records what comes back:
// the payment line goes through EfetuaPagamento and the record, when there is
// one, is posted into the sale's dataset of that tender.
#include <QString>
#include <QVariantMap>
#include <optional>

class QWidget;
class TControladorVenda;
class TVenda;
namespace kv::db { class Connection; }

// The open sale as the tender screen hands it over.
struct TContextoPagamento {
    TVenda* venda = nullptr; // datasets, FDesconto, FCupom, FSubTotal
    double valor = 0;        // the amount typed in the value box
    double saldo = 0;        // still due (FSaldo)
    double total = 0;        // sale total after the adjustment (FTotal)
    int idUsuario = 0;
    QString nomeUsuario;
    QString idCliente;       // the identified customer ("" none yet, "0" no customer)
    QWidget* tela = nullptr; // parent of the tender's dialogs
};

// An accepted tender.
struct TPagamentoAceito {
    double valor = 0;        // handed over by the customer (pValor)
    double valorOK = 0;      // applied to the sale (pValorOK); the rest is change
    // Fields of the row to post: cdsBandeiras (card), cdsCarteiras (wallet),
    // cdsDuplicatas (account charge); empty posts nothing.
    QVariantMap registro;
};

// Card tender (payment kind "3").
class ICartaoPagamento {
public:
    virtual ~ICartaoPagamento() = default;
    // Runs the card payment of ctx.valor; nothing when declined or cancelled.
    virtual std::optional<TPagamentoAceito> PagarCartao(const TContextoPagamento& ctx) = 0;
};

// Digital wallet and Pix tender (payment kind "5").
class ICarteiraPagamento {
public:
    virtual ~ICarteiraPagamento() = default;
    // Runs the wallet or Pix payment of ctx.valor; nothing when not paid.
    virtual std::optional<TPagamentoAceito> PagarCarteira(const TContextoPagamento& ctx) = 0;
};

// Sale-level discount and surcharge of the tender screen's buttons.
class IDescontoPagamento {
public:
    virtual ~IDescontoPagamento() = default;
    // Asks and applies a discount; leaves the signed result in ctx.venda->FDesconto.
    virtual void Desconto(const TContextoPagamento& ctx) = 0;
    // Asks and applies a surcharge; leaves the signed result in ctx.venda->FDesconto.
    virtual void Acrescimo(const TContextoPagamento& ctx) = 0;
};

// Customer identification and the charge to a customer's account (kind "2").
class IValePagamento {
public:
    virtual ~IValePagamento() = default;
    // Identifies the customer ("&Cliente") or the consumer ("Consumidor"); the id, 0 for a
    // consumer, -1 when nobody was identified (the dialog was cancelled).
    virtual int IdentificarCliente(const TContextoPagamento& ctx, bool consumidor) = 0;
    // Charges ctx.valor to the customer's account; the record goes into cdsDuplicatas.
    virtual std::optional<TPagamentoAceito> PagarVale(const TContextoPagamento& ctx) = 0;
};

// Cheque tender (kind "4").
class IChequePagamento {
public:
    virtual ~IChequePagamento() = default;
    // Takes the cheque(s) for ctx.valor; nothing when cancelled.
    virtual std::optional<TPagamentoAceito> PagarCheque(const TContextoPagamento& ctx) = 0;
};

// Credit-note tender (kind "6").
class ICreditoPagamento {
public:
    virtual ~ICreditoPagamento() = default;
    // Applies credit notes up to ctx.valor; nothing when cancelled.
    virtual std::optional<TPagamentoAceito> PagarNotaTroca(const TContextoPagamento& ctx) = 0;
};

// What the delivery dialog answered when it closed with OK.
struct TEntregaVenda {
    int tag = 0;          // 0 back, 1 cash, 2 card
    QString observacao;   // the receipt observation of this delivery
    double trocoPara = 0; // what the customer will pay with ("TROCO PARA")
};

// The delivery data of the tender screen's "* DELIVERY" button.
class IEntregaPagamento {
public:
    virtual ~IEntregaPagamento() = default;
    // Shows the delivery dialog for the sale open on venda, with the total as
    // the tender screen shows it; nothing when it was closed without OK.
    virtual std::optional<TEntregaVenda> Entrega(TControladorVenda& venda, const QString& total, QWidget* pai) = 0;
};

// A tender whose store rows belong to the closing (a consumed credit note,
// a cheque): written inside the closing's one transaction.
class IGravacaoFechamento {
public:
    virtual ~IGravacaoFechamento() = default;
    // Writes this tender's rows for the sale; throwing undoes the whole closing.
    virtual void GravarFechamento(TVenda& venda, kv::db::Connection& loja) = 0;
    // The closing was undone (rolled back): the sale stays open and may close again.
    virtual void FechamentoDesfeito(TVenda& venda) { (void)venda; }
    // The open sale was given up before closing: let go of what was
    // taken or changed for it.
    virtual void VendaAbandonada(TVenda& venda) { (void)venda; }
};

namespace kv::pagamento {
// Not owned; nullptr unregisters.
void registrarCartao(ICartaoPagamento* s);
void registrarCarteira(ICarteiraPagamento* s);
void registrarDesconto(IDescontoPagamento* s);
void registrarVale(IValePagamento* s);
void registrarCheque(IChequePagamento* s);
void registrarCredito(ICreditoPagamento* s);
void registrarEntrega(IEntregaPagamento* s);
ICartaoPagamento* cartao();
ICarteiraPagamento* carteira();
IDescontoPagamento* desconto();
IValePagamento* vale();
IChequePagamento* cheque();
ICreditoPagamento* credito();
IEntregaPagamento* entrega();

// Several tenders may write at the closing; each registers once.
void adicionarGravacaoFechamento(IGravacaoFechamento* g);
void removerGravacaoFechamento(IGravacaoFechamento* g);
// Tells every registered writer that the open sale was given up.
void vendaAbandonada(TVenda& venda);
// Inside the closing's transaction: every registered writer writes its rows.
void gravarFechamento(TVenda& venda, kv::db::Connection& loja);
// The closing was rolled back: every registered writer is told.
void fechamentoDesfeito(TVenda& venda);
} // namespace kv::pagamento
