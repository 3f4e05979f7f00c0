#pragma once
// One sale from the first item to the NFC-e answer, without a screen. Every
// screen that rings, tenders, closes or gives up a sale drives it here:
//
//   TControladorVenda c(venda, parametros, estacao, impressao, operador);
//   c.AdicionarItem("7890000000700", 2);        // item entry's rules apply
//   c.AdicionarPagamento(1, 10);                // 1 cash, 2 account ... 6 credit note
//   if (c.Situacao() == TPagamento::Resultado::Fechar) c.Fechar();
//   // fechada(coo), then nfceRespondida(coo, texto), then livre()
//
// Fechar writes the closing in one transaction; what follows the commit (the
// hand-off, the receipts and slips, clearing the sale) runs as steps on the
// clock's timers, so no wait is a nested event loop. While those steps run
// Ocupado() is true and the sale takes no item, tender or closing. Questions
// go through the operator given at construction; what happened goes out as
// signals.
#include "sale/CobrancaPix.h"
#include "sale/CupomVenda.h"
#include "sale/EntradaItem.h"
#include "sale/EstacaoVenda.h"
#include "sale/Pagamento.h"
#include "sale/PagamentoSeams.h"

#include <QObject>
#include <QDate>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class TVenda;
class TFechamentoVenda;
class TComprovantesVenda;
class TImpressoraVenda;
struct TParametrosVenda;
namespace kv { class OperatorResponder; class Timer; }
namespace kv::db { class Connection; }

// The receipt printer as the closing prints on it.
class IImpressaoVenda {
public:
    virtual ~IImpressaoVenda() = default;
    // One free-text report; throws when it does not print.
    virtual void ImprimirTexto(const QStringList& linhas) = 0;
    virtual void AbrirGaveta() {}
    // The builders of the non-fiscal receipt, kitchen ticket and slips.
    virtual TComprovantesVenda& Comprovantes() = 0;
};

// The station's receipt printer driven straight, for a sale run with no
// screen (benchmarks, the soak stations).
class TImpressaoDireta : public IImpressaoVenda {
public:
    TImpressaoDireta(TImpressoraVenda& impressora, TComprovantesVenda& comprovantes)
        : impressora_(impressora), comprovantes_(comprovantes)
    {
    }
    void ImprimirTexto(const QStringList& linhas) override;
    TComprovantesVenda& Comprovantes() override { return comprovantes_; }

private:
    TImpressoraVenda& impressora_;
    TComprovantesVenda& comprovantes_;
};

class TControladorVenda : public QObject {
    Q_OBJECT
public:
    TControladorVenda(TVenda& venda, TParametrosVenda& parametros, TEstacaoVenda estacao, IImpressaoVenda& impressao,
                      kv::OperatorResponder& operador, QObject* parent = nullptr);
    ~TControladorVenda() override;

    // The program's own operator: the message and input boxes of TExec.
    static kv::OperatorResponder& OperadorPrograma();

    TVenda& Venda() { return venda_; }
    TEstacaoVenda& Estacao() { return estacao_; }
    TParametrosVenda& Parametros() { return par_; }
    bool NaoFiscal() const { return naoFiscal(); }
    TCupomVenda& Cupom() { return *cupom_; }
    TEntradaItem& Entrada() { return *entrada_; }
    TFechamentoVenda& Fechamento() { return *fechamento_; }

    // ---- settings the screens set ----
    bool NaoImprimir = false; // "não imprime" ticked on the sale screen
    int ModoPreco = 0;        // 0 retail, 1 wholesale (FLAG_SIS of the coupon)
    // What the hand-off tells the closing of its coupon. Once, the end: the
    // answer (the result text, "" for an authorisation) or an error; before
    // it, possibly, that the request has not gone out yet (another send holds
    // the emission service): the closing then keeps waiting. Called as
    // fim(resultado, erro) it is the end, an error when erro is not empty.
    class FimNFCe {
    public:
        enum class Tipo { Resposta, Erro, NaoEnviada };
        FimNFCe() = default;
        explicit FimNFCe(std::function<void(Tipo, const QString&)> f)
            : f_(std::make_shared<std::function<void(Tipo, const QString&)>>(std::move(f)))
        {}
        void operator()(const QString& resultado, const QString& erro) const
        {
            if (erro.isEmpty())
                Resposta(resultado);
            else
                Erro(erro);
        }
        void Resposta(const QString& resultado) const { avisar(Tipo::Resposta, resultado); }
        void Erro(const QString& erro) const { avisar(Tipo::Erro, erro); }
        void NaoEnviada() const { avisar(Tipo::NaoEnviada, {}); }

    private:
        void avisar(Tipo t, const QString& texto) const
        {
            if (f_ && *f_)
                (*f_)(t, texto);
        }
        std::shared_ptr<std::function<void(Tipo, const QString&)>> f_;
    };
    // The NFC-e hand-off: asks the emission service about coupon `cupom` and
    // tells fim (later, or at once). False when nothing was sent (then fim
    // is not called).
    std::function<bool(int cupom, bool imprimir, const QString& obs, FimNFCe fim)> EnviarNFCe;
    // Card transactions of the closing; nullptr: the registered card controller.
    std::function<class ITefVenda*()> Tef;

    // ---- the sale ----
    enum class Estado { Livre, Aberta, Concluindo };
    Estado Situacao() const;
    bool Ocupado() const { return estado_ == Estado::Concluindo; }
    // Opens the coupon of a new sale (it also opens with the first item);
    // false when there is no till open or a closing is still finishing.
    bool AbrirVenda();
    // Item entry with this code (or scale label), quantity and, when above
    // 0, the total price typed for the item.
    TEntradaItem::Resultado AdicionarItem(const QString& codigo, double qtd = 1, double precoTotal = 0);
    // Cancels the item of row `linha` (from 0); false when there is none or it was cancelled already.
    bool CancelarItem(int linha);
    // An item the caller fills itself (a fueling, a nozzle sale): preencher
    // appends the row to the items and sets it; the post runs item entry's
    // checks. On a failure the row is dropped and the error goes on. False
    // while a closing is finishing.
    bool LancarItem(const std::function<void(kv::DataSet& itens)>& preencher);
    // The customer of the coupon (written into its row when it exists).
    void DefinirCliente(const TDadosCliente& cliente);
    // The salesperson of the sale (vendedor tells the screens).
    void DefinirVendedor(int id, const QString& nome);
    // True when the station takes one salesperson per coupon and an item
    // of the sale belongs to another than `id`.
    bool OutroVendedor(int id) const;

    // ---- tenders ----
    // One payment line of kind `forma` (1..6); valor is what was handed over,
    // the line takes what is due at most (the rest is change in cash; any
    // other kind above the balance is refused).
    TPagamento::Resultado AdicionarPagamento(int forma, double valor);
    // A tender accepted by its own dialog: its record (card, wallet or
    // account charge) posted to the sale, then its payment line.
    TPagamento::Resultado AdicionarPagamento(int forma, const TPagamentoAceito& aceito);
    // The same on a bare payment: the record goes into `ds` (where its kind
    // goes; none for cash, cheque, credit note), then the payment line.
    static void LancarPagamento(TPagamento& pagamento, int forma, const TPagamentoAceito& aceito, kv::DataSet* ds);
    // Removes payment line `item` (ITEM of the line) before the closing.
    bool RemoverPagamento(int item);
    TPagamento& Pagamento() { return *pagamento_; }
    double Saldo();

    // ---- closing ----
    // Writes the closing in one transaction and starts what follows it. True
    // when the sale was recorded; false when a write failed: the operator was
    // told and the sale is open as before.
    bool Fechar(bool abastecAuto = false);
    // What follows a recorded closing: the coupon completion (inside the
    // transaction when it is still open), then on the timers the hand-off,
    // receipts and slips, and clearing the sale.
    void ConcluirFechamento(const QString& xObs, bool xImprime);
    // A sale the station was stopped in (found in the mirror at start). In
    // a closing, the store says whether it committed: committed, what
    // follows the commit runs as after any closing (the NFC-e asked for
    // once); rolled back, the sale stays open as before the closing. Outside
    // a closing the sale simply goes on. The operator is told which.
    enum class Retomada { Nenhuma, Recuperada, Concluida, Reaberta };
    Retomada RetomarFechamento();
    // A Pix charge the wallet screen was waiting for when the station
    // stopped, found in the journal: asked of its provider after the
    // closing's recovery. Paid, the payment goes into the reopened sale
    // (once, however many stops); not paid, it is cancelled at the provider;
    // provider not reached, the charge stays kept for the next start. The
    // operator is told which.
    enum class RetomadaPix { Nenhuma, Paga, Cancelada, Mantida };
    RetomadaPix RetomarCobrancaPix();
    // The provider holding charges made at provider `psp` (PIX_TIPOPSP).
    std::function<std::unique_ptr<ICobrancaPix>(int psp)> ProvedorPix;
    // Gives the sale up: undoes what the tenders took, releases its fuelings
    // and clears it.
    void Desistir();
    // The operator's cancel of the sale in progress: asked for confirmation,
    // told of approved electronic payments it does not undo, then given up.
    // False when there was nothing to cancel or the operator kept the sale.
    bool CancelarVenda();
    // A write that belongs to the closing of the coupon open now (an order
    // linked to it, a board number): run inside the closing transaction, just
    // before the observation is built, so it commits or rolls back with the
    // sale. Registered again under the same name, it replaces the earlier
    // one; a sale given up or a later coupon never runs it.
    using AoFecharVenda = std::function<void(kv::db::Connection& loja, int cupom, const QString& serial)>;
    void NoFechamento(const QString& nome, AoFecharVenda f);
    // Prints again the last non-fiscal receipt or, for an NFC-e, asks the
    // screens (nfceReimprimir) to print its DANFE again.
    void Reimprimir();
    // Runs f once no closing is finishing (at once when none is).
    void AoLiberar(std::function<void()> f);
    // Runs the tasks one after the other, each once the closing the one
    // before started has finished, then fim (several coupons in a row).
    void EmSequencia(std::vector<std::function<void()>> tarefas, std::function<void()> fim = {});

signals:
    void itemAdicionado(int linha);
    void itemCancelado(int linha);
    void totaisAlterados();
    void fechada(int cupom);
    void nfceRespondida(int cupom, const QString& resultado);
    void nfceReimprimir(int cupom);
    void falha(const QString& texto);
    // Texts of the sale's display and of the wait box ("" hides it).
    void display(const QString& texto);
    // Text of the salesperson line.
    void vendedor(const QString& texto);
    void aguarde(const QString& texto);
    // The sale was cleared (after a closing, a calibration or giving up).
    void limpa();
    // A closing finished all it had to do.
    void livre();

private:
    struct Passo {
        int esperaMs = 0;
        std::function<void()> f;
    };
    int pergunta(const QString& texto, const QString& titulo, const QStringList& botoes, int tipo);
    void imprimir(const QStringList& rel, const char* oque);
    void seguir(std::vector<Passo> passos);
    void proximo();
    void executar();
    void limpar();
    void passosAposGravar(const QString& xObs, bool xImprime, bool pedirNFCe);
    void passosNaoFiscal(const QString& xObs);
    void passosCartoes();
    void passosComanda(const QString& xObs);
    void passosVales();
    void passosCarteiras();
    void fim();
    void prepararFechamento();
    int usuario() const { return estacao_.Usuario ? estacao_.Usuario() : 0; }
    bool naoFiscal() const { return estacao_.NaoFiscal && estacao_.NaoFiscal(); }

    TVenda& venda_;
    TParametrosVenda& par_;
    TEstacaoVenda estacao_;
    IImpressaoVenda& impressao_;
    kv::OperatorResponder& operador_;
    std::unique_ptr<TCupomVenda> cupom_;
    std::unique_ptr<TEntradaItem> entrada_;
    std::unique_ptr<TFechamentoVenda> fechamento_;
    std::unique_ptr<TPagamento> pagamento_;
    kv::Timer* passo_ = nullptr;
    std::deque<Passo> passos_;
    std::vector<std::function<void()>> aoLiberar_;
    Estado estado_ = Estado::Livre;
    bool aguardandoNFCe_ = false;
    bool executando_ = false;
    int cupomFechado_ = 0;
    QStringList ultimoNaoFiscal_;
    struct Gancho {
        QString nome;
        int cupom = 0;
        AoFecharVenda f;
    };
    std::vector<Gancho> ganchos_;
};
