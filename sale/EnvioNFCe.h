#pragma once
// The NFC-e hand-off: the station marks the coupon row for the outside
// emission service, polls for its answer, reads the returned XML into the
// NF-e component and prints the DANFE through the configured printer; the
// approximate-tax rate table; and the two tasks that send again the coupons
// that came back without a protocol (the idle robot, the periodic resend).
//
// Only one send runs at a time: the sale's, the robot's, the resend's and
// the management screen's sends poll on the clock's timers, so a timer may
// fire in the middle of a send. A send asked for meanwhile is never refused:
// it waits for the one under way and runs after it, the sale's before any
// other. The robot lets its tick go; the resend holds the service for one
// coupon at a time and lets every waiting send go before its next one.
#include "fiscal/KvNFe.h"
#include "sale/RetornoNFCe.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace kv::db { class Connection; }
struct TParametrosVenda;
class TImpressoraVenda;
class TVenda;
class TTimerForm;
class TKvIBPTax;
namespace kv { class Timer; }

class TEnvioNFCe {
public:
    TEnvioNFCe(kv::db::Connection& conexao, TParametrosVenda& parametros, TImpressoraVenda& impressora);
    ~TEnvioNFCe();
    TEnvioNFCe(const TEnvioNFCe&) = delete;
    TEnvioNFCe& operator=(const TEnvioNFCe&) = delete;

    // The station's serial: every request and selection is of its own rows.
    QString Serial;
    // The sale in progress (change, observation and plate, item list).
    TVenda* Venda = nullptr;
    // Unattended fuel station: the hand-off shows no message.
    bool AUTOPOSTO = false;
    // The NF-e component the answer is loaded into (shared with the NFC-e
    // management screens).
    kv::TKvNFe KvNFe1;
    // The approximate-tax rates (built by CarregarTabelaIBPT).
    TTabelaIBPTVenda tmpCadastro;
    // The robot's and the resend's timers (may be absent).
    TTimerForm* TimerRobo = nullptr;
    TTimerForm* TimerNotificacao = nullptr;

    // The screen's side; empty ones do nothing.
    std::function<void(const QString&)> OnDisplay;         // LabelDisplay
    std::function<void(const QString&)> OnAguarde;         // wait box text
    std::function<void()> OnFimAguarde;                    // wait box closed
    std::function<void()> OnAtualizaDataHora;              // server date and time
    std::function<void(const QString& caption, const QString& hint)> OnRobo; // LabelRobo
    std::function<void(const QString&)> OnRoboCont;        // LabelRoboCont
    std::function<void()> OnTrazerFrente;
    std::function<void()> OnFecharPosto;
    std::function<void()> OnAbrirPosto;
    // Clock milliseconds of the operator's last key or mouse input.
    std::function<qint64()> UltimaEntradaMs;

    static const QString kExcedida; // "Tentativa de envio de NFC-e excedida"
    static const QString kRejeicaoValorItem;
    static constexpr int kTentativas = 40;
    static constexpr int kIntervaloMs = 500;

    bool Enviando() const { return enviando_; }
    // Sends asked for and waiting for the one under way.
    int Aguardando() const { return int(espera_.size()); }
    // Requests the send of (vCupom, Serial) without waiting here: the answer
    // is polled on the clock's timers, the DANFE copies are printed on them
    // too, and then fim gets the result: empty when answered (anything but
    // "E"), MSG_RETORNO for "E", kExcedida without an answer; or the text of
    // an error in erro (the store, the XML, the approximate taxes). reevio:
    // silent. While another send holds the service this one waits its turn,
    // after the sales' sends waiting.
    using FimEnvio = std::function<void(const QString& resultado, const QString& erro)>;
    void EnviarNFCeAssincrono(int vCupom, bool vimprimir, bool reevio, FimEnvio fim);
    // The closing sale's own send, as above, not silent: when another send
    // holds the service it goes first in line after it, and naFila is told
    // at once that the request has not gone out yet.
    void EnviarNFCeVenda(int vCupom, bool vimprimir, FimEnvio fim, std::function<void()> naFila = {});

    // Builds tmpCadastro from <station>/IBPT/TabelaIBPTax<UF>.csv with the
    // tax-burden component; its errors (a missing file) are raised.
    void CarregarTabelaIBPT(TKvIBPTax& ibpt, const QString& uf);

    // Seconds since the operator's last input.
    qint64 Inativo() const;
    // The idle robot, every second while it is on. Its send waits on the
    // clock's timers (Enviando() meanwhile) with its timer stopped.
    void TimerRoboTimer();
    // The periodic resend: this station's coupons without an answer, one
    // after the other on the clock's timers (typing goes on meanwhile); a
    // coupon answered in the meantime is not asked again.
    void TimerNotificacaoTimer();
    bool Reenviando() const { return !fila_.empty() || reenviando_; }

    // The selections of the robot (:serial) and of the resend (:serial,
    // :inicio, :hoje; :serial, :msg).
    static QString SqlRobo();
    static QString SqlPendentes();
    static QString SqlRejeitados();

private:
    struct Resposta {
        QString flag, msg, xml, protocolo, infAdicional;
        double valor = 0;
    };
    // Marks the request; with a condition, only while the row still meets it
    // (false: it no longer does and nothing was asked).
    bool pedir(int cupom, const QString& condicao = {});
    struct Pedido {
        int cupom = 0;
        bool imprimir = false;
        bool reenvio = false;
        FimEnvio fim;
        QString condicao;
    };
    // Starts p now, or queues it behind the send under way (the sale's
    // before the others).
    void pedirVez(Pedido p, bool daVenda, const std::function<void()>& naFila);
    void iniciar(Pedido p);
    // A send ended: the service goes to the next send waiting, then fim is
    // told, then the resend's next coupon if nobody else wants the service.
    void terminar(FimEnvio fim, const QString& resultado, const QString& erro);
    void proximaDaFila();
    void proximoReenvio();
    void fimRobo(const QString& resultado, const QString& erro);
    void retomarRobo();
    // What the answer means, its messages and its printing.
    QString concluir(const Resposta& r, bool vimprimir, bool reevio);
    void limparEnvio();
    void passoAssincrono();
    void proximaCopia();
    Resposta ler(int cupom);
    void imprimirRetorno(const Resposta& r, bool vimprimir, bool umaVia);
    void imprimirDanfe();
    void corrigirValorItens(int cupom);

    kv::db::Connection& conexao_;
    TParametrosVenda& parametros_;
    TImpressoraVenda& impressora_;
    bool enviando_ = false;
    struct Assincrono;
    std::unique_ptr<Assincrono> assincrono_;
    struct ItemReenvio {
        int cupom = 0;
        bool rejeitado = false; // refused for the item values: corrected first
    };
    std::vector<ItemReenvio> fila_;
    bool reenviando_ = false;
    bool noReenvio_ = false;
    std::deque<Pedido> espera_;
    int esperaVenda_ = 0; // the sales' sends at the front of espera_
    bool naFilaEspera_ = false;
};
