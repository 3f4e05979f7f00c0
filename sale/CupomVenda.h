#pragma once
// The coupon of the sale in the store: its row in CF_CUPOM, opened with the
// first item under a number drawn atomically from the company's counter, and
// its item rows in CF_CUPOM_ITEM, written when the sale is paid.
#include "platform/DatabaseFwd.h"
#include "sale/EstacaoVenda.h"

#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

class TVenda;

// The customer as the identification dialog holds it.
struct TDadosCliente {
    int ID_CLIENTE = 0;
    QString CPF_CNPJ;
    QString NOME;
    QString ENDERECO, NUMERO, COMPLEMENTO, BAIRRO, CEP, UF, CIDADE, CODMUN;
    QString PLACA;
    QString HODOMETRO;
    bool Vazio() const { return CPF_CNPJ.trimmed().isEmpty(); }
};

// The customer identification dialog, registered by the screen that owns it.
class IIdentificaCliente {
public:
    virtual ~IIdentificaCliente() = default;
    // Shows the dialog with the voucher, odometer and plate fields; true on OK.
    virtual bool Identificar() = 0;
    virtual TDadosCliente Dados() const = 0;
    // Clears the fields and the chosen customer.
    virtual void LimparCampos() = 0;
};

// What the coupon asks of the tender screen: the customer's price table.
class IPagamentoVenda {
public:
    virtual ~IPagamentoVenda() = default;
    // Net difference of re-pricing the sale by the customer's table
    // (above 0 a surcharge, below 0 a discount, 0 nothing).
    virtual double RetornaDescontoAcrescimo(int idCliente) = 0;
    // Amount as text with the decimal comma, kind "%" or "$", release flag.
    virtual void GeraAcrescimo(const QString& valor, const QString& tipo, int liberacao) = 0;
    virtual void GeraDesconto(const QString& valor, const QString& tipo, int liberacao) = 0;
    // The same difference for the price table of that description (a card
    // brand's), without recomputing the totals.
    virtual double RetornaDescontoAcrescimoCart(const QString& nomeTabela)
    {
        (void)nomeTabela;
        return 0;
    }
};

namespace kv::venda {
// Not owned; nullptr unregisters.
void registrarIdentificaCliente(IIdentificaCliente* c);
void registrarPagamento(IPagamentoVenda* p);
IIdentificaCliente* identificaCliente();
IPagamentoVenda* pagamento();
} // namespace kv::venda

// An item that must not enter the sale; the operator has been told why.
class EItemRecusado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCupomVenda {
public:
    TCupomVenda(TVenda& venda, kv::db::Connection& loja, TEstacaoVenda estacao = {})
        : venda_(venda), loja_(loja), estacao_(std::move(estacao))
    {
    }

    // Station values the rows carry (the form keeps them current).
    int FIDUsuario = 0;
    bool NAOFISCAL = false;
    int FDeposito = 0;
    QString MarcaImpressora; // ECF_MARCA by the receipt printer model
    // Refreshes the till state on the screen (after "no till open").
    std::function<void()> OnEstadoECF;

    // Opens the coupon of the sale in progress when it has none. False when
    // the operator has no till open today: then nothing is opened and the
    // item must stay out of the sale.
    bool AbreCupom(bool vConsumidor, bool vRz);
    // Makes sure the coupon row exists; creates it under a new number.
    // Throws when the row cannot be written (the number is not used up).
    void SalvarVendaCF();
    // Writes the live items as rows of the coupon FCupom and the coupon's
    // totals; an item that fails is reported and the others still go.
    void SalvarItens();
    // Set by the closing: an item that fails makes SalvarItens throw (the
    // closing then undoes everything) instead of going on without it.
    bool PararNoErro = false;

    // The customer of the sale: into the coupon row when it exists, else
    // into the row opened with the first item.
    void DefinirCliente(const TDadosCliente& c);

    // Marks the fueling of a fuel item as sold, in both fuelings tables.
    void MarcarAbastecimento(const QString& seqAbast, double desconto, double acrescimo, double liquido);

    // Printer brand written into ECF_MARCA for a receipt printer model.
    static QString MarcaPorModelo(int modelo);

private:
    void AtualizarCliente(const TDadosCliente& c);
    kv::db::Params ParametrosCliente(const TDadosCliente& c) const;
    int Empresa() const;
    QVariant terminal(const char* coluna) const;
    QString serie() const;
    int caixa() const { return estacao_.CaixaAberto ? estacao_.CaixaAberto(FIDUsuario) : 0; }

    TVenda& venda_;
    kv::db::Connection& loja_;
    TEstacaoVenda estacao_;
    // The customer confirmed before the coupon row existed: it goes into the row.
    std::optional<TDadosCliente> clienteConfirmado_;
};
