#pragma once
// Rules of the charge to a customer's account: the credit limit with the open
// balance and the charges pending in this sale, the next instalment number,
// the amount a charge may take, and the city code of the identification.
#include "payment/ServicosPagamento.h"
#include "sale/PagamentoSeams.h"
#include "sale/CupomVenda.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TFormConfirmaPG;

struct TLimiteVale {
    double disponivel = 0; // limit − open, to show
    double restante = 0;   // limit − (charge + open + pending)
    bool excede() const { return restante < 0; }
};

TLimiteVale CalculaLimiteVale(double limite, double aberto, double pendente, double valor);

// The next instalment after the stored numbers, compared as numbers (text
// that is not a number is left out).
int ProximaParcela(const QStringList& numeros);

// A charge is never larger than what is due: the customer's account must not
// turn into cash change.
double ValorCobradoVale(double valor, double saldo);

// City code of the identification dialog: blank is 0, text that is not a
// number is refused (nothing).
std::optional<int> CodigoMunicipio(const QString& texto);

// What the identification dialog holds after OK, with the registered
// customer's voucher number, due day and term.
struct TIdentificacaoVale : TDadosCliente {
    QString VALE;
    int FDiaVenc = 0;
    int FDIAS = 0;
};

enum class TModoIdentificacao { Vale, Cliente, Consumidor };

// The charge to a customer's account ("Vale - F2") and the identification of
// the sale's buyer ("&Cliente", "Consumidor"): the checks, the coupon row and
// the customer's price table. The charge itself waits in the sale's
// cdsDuplicatas until the closing writes it.
class TValeVenda : public IValePagamento {
public:
    kv::db::Connection* Loja = nullptr;
    // The customer's price table (the station's discount service).
    IPagamentoVenda* Tabela = nullptr;
    std::function<QString()> Serial;
    std::function<QDate()> DataVenda;
    // Shows the dialog prepared for the mode; nothing when it was not confirmed.
    std::function<std::optional<TIdentificacaoVale>(TModoIdentificacao modo)> Identificar;
    // Clears the dialog's fields and its chosen customer.
    std::function<void()> LimparDialogo;
    // 'S' flags of the company row (FLAG_LIMITE, FLAG_DEVEDOR).
    std::function<bool(const QString& flag)> FlagEmpresa;
    // 'S' flags of the profile of a user (FLAG_LIBERALIM, FLAG_LIBERADEV).
    std::function<bool(int idUsuario, const QString& flag)> FlagPerfil;
    // Login of another user: whether that user's profile has the flag;
    // nothing when the login was cancelled.
    std::function<std::optional<bool>(const QString& flag)> LiberacaoOutroUsuario;
    std::function<void(const QString& msg, const QString& titulo, bool erro)> Mensagem;
    // The amount still due after the totals were recomputed (the value box
    // follows it).
    std::function<double()> SaldoAtual;

    // IValePagamento. The id of the identified customer (0 for a consumer
    // or none); -1 when nobody was identified (the dialog was cancelled or
    // its city code is not a number).
    int IdentificarCliente(const TContextoPagamento& ctx, bool consumidor) override;
    std::optional<TPagamentoAceito> PagarVale(const TContextoPagamento& ctx) override;

    // Writes the buyer into the sale's coupon row.
    void AtualizarCupom(const TVenda& venda, const TIdentificacaoVale& c, bool consumidor, int codMun);

private:
    void aviso(const QString& msg, bool erro = false);
    // Asks for a release when the operator's profile lacks the flag; false
    // when it was refused (the operator has been told).
    bool Liberar(int idUsuario, const QString& flag, const QString& motivo);
    // Plate text, coupon row and price table; false when the city code is
    // not a number (the operator has been told).
    bool Aplicar(TVenda& venda, const TIdentificacaoVale& c, bool consumidor);
};

// Wires the account charge to the identification dialog, the data module
// and the tender screen, and registers it with the tender.
void RegistrarValeVenda(const TServicosPagamento& s, TFormConfirmaPG* tela);
